// Test support for the combined flash buffers of the dual-image families:
// a family's combiner over its preset's adapter on the virtual clock in
// UTC, so that the stamp the layout table gets is known; the components
// read back by entry; and the case walks the families share (which entries
// are combined and counted, entries that reach past the image, layout
// tables that do not describe it).
#pragma once

#include "k4xoptionrom_internal.h"

#include "brenik/timeseam.h"
#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace combinehost {

using flashfix::Bytes;
using flashfix::FamilyPreset;
using flashfix::slice;

// A layout-table record: the header, each region entry and the time stamp.
inline constexpr std::size_t kRecord = 32;

inline std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

inline bool all_zero(const Bytes& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// The bytes of `b` where `image`'s entry `index` places its component.
inline Bytes component_of(const Bytes& b, const Bytes& image, std::size_t index) {
    return flashfix::ilt_component(b, image, index);
}

// The preset's image with entry `index` (its region code changed to `code`
// unless 0) reaching one byte past the image.
inline Bytes entry_past_the_image(FamilyPreset p, std::size_t index, std::uint16_t code) {
    if (code != 0) p.table.regions[index].code = code;
    Bytes image = flashfix::family_image(p);
    const std::uint32_t offset = flashfix::ilt_entry_offset(image, index);
    flashfix::set_ilt_entry(image, index, offset, static_cast<std::uint32_t>(image.size() - offset + 1));
    return image;
}

using Combiner = std::uint16_t (*)(std::uint8_t*, std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint16_t,
                                   std::uint16_t, std::uint16_t, SAdapterImageInfo);
// The same walk over spans.
using SpanCombiner = std::uint16_t (*)(std::span<std::uint8_t>, std::span<const std::uint8_t>, std::uint16_t,
                                       std::uint16_t, const SAdapterImageInfo&);

// The entry whose card type, chip revision and region code the walk is
// tried with, and what the family's rows need beside it.
struct EntryRules {
    std::size_t changed;           // the entry rewritten
    std::size_t unchanged;         // an entry copied all the same
    std::uint16_t code;            // the changed entry's region code
    std::uint16_t other_revision;  // a chip revision not the adapter's
    std::uint16_t swap_revision;   // the chip revision of the swap-bit row
};

// A region code the combiner does not know, which counts but is copied
// nowhere.
struct UnknownCode {
    const char* name;
    std::uint16_t code;
};

// One row of an entry-rule table: entry `changed` rewritten to `code` (0:
// the preset's), `card_type` and `chip_revision`, the count the walk
// answers and whether the component is copied.
struct EntryRow {
    const char* name;
    std::size_t changed;
    std::uint16_t code;
    std::uint16_t card_type;
    std::uint16_t chip_revision;
    std::size_t expected;
    bool copied;
};

// An entry (its region code changed to `code` unless 0) whose component
// reaches past the image, and the failure code the walk ends with.
struct FailingEntry {
    const char* name;
    std::size_t index;
    std::uint16_t code;
    std::uint16_t expected;
};

// What the components before a failing entry hold once the walk stopped.
enum class Earlier {
    AsTheImage,    // the image's bytes
    AsAWholeWalk,  // what a walk over the undamaged image leaves there
    NotZero,       // something: fitted components differ from the image's
};

// A layout table whose counts or length do not describe the image.
struct DamagedTable {
    const char* name;
    std::optional<std::uint16_t> stored_entries;
    std::optional<std::uint16_t> stored_length;
    std::size_t cut_to;      // 0: the whole image
    bool length_past_image;  // the stored length must lie past the image
};

// Where an image is cut inside its table.
inline constexpr std::size_t kCutInsideTheTable = 100;

inline const std::vector<DamagedTable>& damaged_tables() {
    static const std::vector<DamagedTable> cases = {
        {"entry count 0xFFFF", 0xFFFF, std::nullopt, 0, false},
        {"entry count 0: no time-stamp entry", 0, std::nullopt, 0, false},
        {"table length past the image", std::nullopt, 0xFFFF, 0, true},
        {"image shorter than the table", std::nullopt, std::nullopt, kCutInsideTheTable, false},
        {"image shorter than the header", std::nullopt, std::nullopt, 10, false},
    };
    return cases;
}

class CombineTest : public ::testing::Test {
protected:
    CombineTest(Combiner combiner, SpanCombiner span_combiner) : combiner_(combiner), span_combiner_(span_combiner) {}

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        brenik::timeseam::enable_virtual(brenik::timeseam::kVirtualEpochSeconds);
    }

    // `p` and the record of its adapter, whose subsystem vendor is not the
    // image's, so the fitting shows.
    void use_adapter(const FamilyPreset& p, const char* model) {
        preset = p;
        info = SAdapterImageInfo{};
        info.SSVID = 0x1F2A;
        info.SSDID = preset.subsystem_device;
        info.PciDeviceId = preset.device_id;
        info.ChipRevision = preset.chip_revision;
        info.RequestRegion = 0xFF;
        std::strncpy(info.Model, model, sizeof info.Model - 1);
    }

    struct Combined {
        std::uint16_t result;
        Bytes flash;
    };

    // The updater's buffer: zero-filled, of the image's size unless given.
    Combined combine(const Bytes& image, std::optional<std::size_t> flash_size = std::nullopt) const {
        Combined c{0, Bytes(flash_size.value_or(image.size()), 0)};
        c.result = combiner_(c.flash.data(), size_of(c.flash), image.data(), size_of(image), 99,
                             flashfix::kPresetCardType, preset.chip_revision, info);
        return c;
    }

    // A walk over every entry of `image` (as it was `before`): the image
    // untouched, the table stamped in front of `regions` entries, and the
    // span form the same walk (the count and the buffer of `c`).
    void expect_complete_walk(const Bytes& image, const Bytes& before, const Combined& c, std::size_t regions) const {
        EXPECT_EQ(image, before);
        expect_stamped_table(c.flash, image, regions);
        Bytes flash(image.size(), 0);
        EXPECT_EQ(span_combiner_(flash, image, flashfix::kPresetCardType, preset.chip_revision, info), c.result);
        EXPECT_EQ(flash, c.flash);
    }

    // The table in the flash buffer: the image's, with the clock's time in
    // its time-stamp entry and a checksum over it that adds up.
    void expect_stamped_table(const Bytes& flash, const Bytes& image, std::size_t regions) const {
        const std::size_t length = flashfix::ilt_table_length(image);
        const std::size_t at = flashfix::timestamp_at(regions);
        EXPECT_EQ(flashfix::get16(flash, at + 6), 2023);
        EXPECT_EQ(flash[at + 8], 11);
        EXPECT_EQ(flash[at + 9], 14);
        EXPECT_EQ(flash[at + 10], 22);
        EXPECT_EQ(flash[at + 11], 13);
        EXPECT_EQ(flashfix::ilt_word_sum(flash, length), 0);
        for (std::size_t i = 0; i < length; ++i) {
            if (i == 8 || i == 9 || (i >= at + 6 && i < at + 14)) continue;
            ASSERT_EQ(flash[i], image[i]) << "table byte " << i;
        }
    }

    // Which entries the walk takes: the rest of the preset's `regions`
    // entries always combine, entry `rules.changed` is rewritten as each
    // row has it (an unknown code, another adapter's card type or chip
    // revision, the values that apply to every adapter, the swap bit, the
    // extended MPI firmware): the count answered, whether the component is
    // copied.
    void expect_entry_rules(const EntryRules& rules, std::initializer_list<UnknownCode> unknown,
                            std::size_t regions) const {
        const std::uint16_t ours = flashfix::kPresetCardType;
        std::vector<EntryRow> rows;
        for (const UnknownCode& u : unknown) rows.push_back({u.name, rules.changed, u.code, ours, 0, regions, false});
        rows.insert(rows.end(),
                    {
                        {"card type of another adapter", rules.changed, rules.code, 0x0004, 0, regions - 1, false},
                        {"chip revision of another adapter", rules.changed, rules.code, ours, rules.other_revision,
                         regions - 1, false},
                        {"card type 0 and chip revision 0 apply to every adapter", rules.changed, rules.code, 0, 0,
                         regions, true},
                        {"the swap bit takes no part", rules.changed, rules.code,
                         static_cast<std::uint16_t>(ours | 0x8000), rules.swap_revision, regions, true},
                        {"extended MPI firmware is copied and counted", rules.changed, 0xE1, ours, 0, regions, true},
                    });
        expect_entry_rows(rows, rules.unchanged, regions);
    }

    // Each row's entry rewritten in the preset: the walk's count, the
    // component copied or left zero, entry `unchanged` copied all the same,
    // the table stamped in front of `regions` entries, and `also` (when
    // given) on the image and the count.
    void expect_entry_rows(std::span<const EntryRow> rows, std::size_t unchanged, std::size_t regions,
                           const std::function<void(const Bytes&, std::uint16_t)>& also = {}) const {
        for (const EntryRow& c : rows) {
            SCOPED_TRACE(c.name);
            FamilyPreset p = preset;
            if (c.code != 0) p.table.regions[c.changed].code = c.code;
            p.table.regions[c.changed].card_type = c.card_type;
            p.table.regions[c.changed].chip_revision = c.chip_revision;
            const Bytes image = flashfix::family_image(p);
            const Combined r = combine(image);
            EXPECT_EQ(r.result, c.expected);
            if (also) also(image, r.result);
            const Bytes got = component_of(r.flash, image, c.changed);
            if (c.copied)
                EXPECT_EQ(got, component_of(image, image, c.changed));
            else
                EXPECT_TRUE(all_zero(got));
            EXPECT_EQ(component_of(r.flash, image, unchanged), component_of(image, image, unchanged));
            expect_stamped_table(r.flash, image, regions);
        }
    }

    // An image whose table has only the time-stamp entry: nothing combined,
    // the table still stamped.
    void expect_only_time_stamp_entry() const {
        FamilyPreset p = preset;
        p.table.regions.clear();
        p.components.clear();
        const Bytes image = flashfix::family_image(p);
        const Combined c = combine(image);
        EXPECT_EQ(c.result, 0);
        expect_stamped_table(c.flash, image, 0);
    }

    // A second entry of region `code` for the card type, with a 16-byte
    // component of its own, added to the preset's `regions`; when
    // `over_first` it is pointed at entry `first`'s component (`length`
    // bytes of it, 0: all), so its own bytes are copied nowhere. Both count,
    // the first is copied.
    void expect_twin_entry(std::uint16_t code, std::size_t first, std::size_t regions, bool over_first = true,
                           std::uint32_t length = 16) const {
        FamilyPreset p = preset;
        p.table.regions.push_back(flashfix::ilt_region(code, flashfix::kPresetCardType));
        p.components.push_back(flashfix::component(16, 0x90));
        Bytes image = flashfix::family_image(p);
        const std::size_t twin = regions;
        const std::size_t own_place = flashfix::ilt_entry_offset(image, twin);
        if (over_first)
            flashfix::set_ilt_entry(image, twin, flashfix::ilt_entry_offset(image, first),
                                    length != 0 ? length : flashfix::ilt_entry_length(image, first));
        const Combined c = combine(image);
        EXPECT_EQ(c.result, regions + 1);
        EXPECT_EQ(component_of(c.flash, image, first), component_of(image, image, first));
        if (over_first)
            EXPECT_TRUE(all_zero(slice(c.flash, own_place, 16)));
        else
            EXPECT_EQ(slice(c.flash, own_place, 16), flashfix::component(16, 0x90));
        expect_stamped_table(c.flash, image, regions + 1);
    }

    struct Walked {
        Bytes image;
        Combined r;
    };

    // The preset with entry `index`'s boot code unfit (its first image no
    // expansion-ROM image): the walk answers `expected` and the unfitted
    // bytes stay copied; when that is a failure code, entry `after` is not
    // combined and no table is written.
    Walked expect_unfittable_boot_code(std::size_t index, std::uint16_t expected, std::size_t after,
                                       std::size_t regions) const {
        FamilyPreset p = preset;
        p.components[index][0] = 0x00;
        Walked w{flashfix::family_image(p), {}};
        w.r = combine(w.image);
        EXPECT_EQ(w.r.result, expected);
        EXPECT_EQ(component_of(w.r.flash, w.image, index), component_of(w.image, w.image, index));
        if (expected != regions) {
            EXPECT_TRUE(all_zero(component_of(w.r.flash, w.image, after)));
            expect_no_table(w.r.flash);
        }
        return w;
    }

    // The boot code at `at` of `flash` carries the adapter's identity.
    void expect_fitted_bios(const Bytes& flash, std::size_t at) const {
        EXPECT_EQ(flashfix::get16(flash, at + flashfix::kBiosSvidAt), info.SSVID);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(&flash[at + flashfix::kBiosModelAt]), std::strlen(info.Model)),
            info.Model);
    }

    // No table at the start of the buffer.
    static void expect_no_table(const Bytes& flash) { EXPECT_TRUE(all_zero(slice(flash, 0, kRecord * 2))); }

    // A walk that stopped at entry `failed` of the first `regions`: those
    // before it hold what `earlier` (a buffer laid out as `image`; none:
    // anything but zero) holds, those after it are zero, and no table is at
    // the start. The `unchecked` entries are left out.
    void expect_stopped_at(const Combined& r, const Bytes& image, std::size_t failed, std::size_t regions,
                           const Bytes* earlier, std::initializer_list<std::size_t> unchecked = {}) const {
        for (std::size_t i = 0; i < regions; ++i) {
            if (i == failed || std::find(unchecked.begin(), unchecked.end(), i) != unchecked.end()) continue;
            const Bytes got = component_of(r.flash, image, i);
            if (i >= failed)
                EXPECT_TRUE(all_zero(got)) << "region " << i;
            else if (earlier != nullptr)
                EXPECT_EQ(got, component_of(*earlier, image, i)) << "region " << i;
            else
                EXPECT_FALSE(all_zero(got)) << "region " << i;
        }
        expect_no_table(r.flash);
    }

    // Each entry reaching one byte past the image ends the walk with its
    // region's code, which the updater cannot take for its count of
    // `regions` components; the walk stopped there (see expect_stopped_at).
    void expect_entries_past_the_image_fail(std::initializer_list<FailingEntry> cases, std::size_t regions,
                                            Earlier earlier, std::initializer_list<std::size_t> unchecked = {}) const {
        Combined whole{0, {}};
        if (earlier == Earlier::AsAWholeWalk) {
            whole = combine(flashfix::family_image(preset));
            ASSERT_EQ(whole.result, regions);
        }
        for (const FailingEntry& c : cases) {
            SCOPED_TRACE(c.name);
            const Bytes image = entry_past_the_image(preset, c.index, c.code);
            const Combined r = combine(image);
            EXPECT_EQ(r.result, c.expected);
            EXPECT_NE(r.result, regions);
            const Bytes* before = earlier == Earlier::AsTheImage     ? &image
                                  : earlier == Earlier::AsAWholeWalk ? &whole.flash
                                                                     : nullptr;
            expect_stopped_at(r, image, c.index, regions, before, unchecked);
        }
    }

    // The walk over the preset with its table damaged as `c` has it (when
    // the stored length must lie past the image and `smaller` is given, the
    // preset made small enough first): the answer, with no table written in
    // the first `cleared` bytes.
    std::uint16_t combine_damaged(const DamagedTable& c, std::size_t cleared,
                                  const std::function<void(FamilyPreset&)>& smaller = {}) const {
        FamilyPreset p = preset;
        const bool shrink = c.length_past_image && smaller;
        if (shrink) smaller(p);
        p.table.stored_entries = c.stored_entries;
        p.table.stored_length = c.stored_length;
        Bytes image = flashfix::family_image(p);
        if (shrink) {
            EXPECT_LT(image.size(), std::size_t{0xFFFF});
        }
        if (c.cut_to != 0) image.resize(c.cut_to);
        const Combined r = combine(image);
        EXPECT_TRUE(all_zero(flashfix::slice(r.flash, 0, std::min<std::size_t>(r.flash.size(), cleared))));
        return r.result;
    }

    // The shared damaged tables: the walk stays within both buffers,
    // `expect_result` judges its answer, and no table is written.
    void expect_damaged_tables_fail(const std::function<void(std::uint16_t)>& expect_result) const {
        for (const DamagedTable& c : damaged_tables()) {
            SCOPED_TRACE(c.name);
            expect_result(combine_damaged(c, kRecord));
        }
    }

    FamilyPreset preset;
    SAdapterImageInfo info{};

private:
    Combiner combiner_;
    SpanCombiner span_combiner_;
};

}  // namespace combinehost

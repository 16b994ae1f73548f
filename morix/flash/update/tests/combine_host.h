// Test support for the combined flash buffers of the dual-image families:
// a family's combiner over its preset's adapter on the virtual clock in
// UTC, so that the stamp the layout table gets is known; the components
// read back by entry; and the case walks the families share (which entries
// are combined and counted, entries that reach past the image, layout
// tables that do not describe it).
#pragma once

#include "morix/k4xoptionrom.h"

#include "brenik/timeseam.h"
#include "flashfix/bytes.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <initializer_list>
#include <span>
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

class CombineTest : public ::testing::Test {
protected:
    CombineTest(Combiner combiner, SpanCombiner span_combiner)
        : combiner_(combiner), span_combiner_(span_combiner) {}

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        brenik::timeseam::enable_virtual(brenik::timeseam::kVirtualEpochSeconds);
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
    void expect_complete_walk(const Bytes& image, const Bytes& before, const Combined& c,
                              std::size_t regions) const {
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
        struct Case {
            const char* name;
            std::uint16_t code;
            std::uint16_t card_type;
            std::uint16_t chip_revision;
            std::size_t expected;
            bool copied;
        };
        const std::uint16_t ours = flashfix::kPresetCardType;
        std::vector<Case> cases;
        for (const UnknownCode& u : unknown) cases.push_back({u.name, u.code, ours, 0, regions, false});
        cases.insert(cases.end(),
                     {
                         {"card type of another adapter", rules.code, 0x0004, 0, regions - 1, false},
                         {"chip revision of another adapter", rules.code, ours, rules.other_revision, regions - 1,
                          false},
                         {"card type 0 and chip revision 0 apply to every adapter", rules.code, 0, 0, regions, true},
                         {"the swap bit takes no part", rules.code, static_cast<std::uint16_t>(ours | 0x8000),
                          rules.swap_revision, regions, true},
                         {"extended MPI firmware is copied and counted", 0xE1, ours, 0, regions, true},
                     });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            FamilyPreset p = preset;
            p.table.regions[rules.changed].code = c.code;
            p.table.regions[rules.changed].card_type = c.card_type;
            p.table.regions[rules.changed].chip_revision = c.chip_revision;
            const Bytes image = flashfix::family_image(p);
            const Combined r = combine(image);
            EXPECT_EQ(r.result, c.expected);
            const Bytes got = component_of(r.flash, image, rules.changed);
            if (c.copied)
                EXPECT_EQ(got, component_of(image, image, rules.changed));
            else
                EXPECT_TRUE(all_zero(got));
            EXPECT_EQ(component_of(r.flash, image, rules.unchanged), component_of(image, image, rules.unchanged));
            expect_stamped_table(r.flash, image, regions);
        }
    }

    // Tables whose counts or length do not describe the image: the walk
    // stays within both buffers, `expect_result` judges its answer, and no
    // table is written.
    void expect_damaged_tables_fail(const std::function<void(std::uint16_t)>& expect_result) const {
        struct Case {
            const char* name;
            std::optional<std::uint16_t> stored_entries;
            std::optional<std::uint16_t> stored_length;
            std::size_t cut_to;  // 0: the whole image
        };
        const Case cases[] = {
            {"entry count 0xFFFF", 0xFFFF, std::nullopt, 0},
            {"entry count 0: no time-stamp entry", 0, std::nullopt, 0},
            {"table length past the image", std::nullopt, 0xFFFF, 0},
            {"image shorter than the table", std::nullopt, std::nullopt, 100},
            {"image shorter than the header", std::nullopt, std::nullopt, 10},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            FamilyPreset p = preset;
            p.table.stored_entries = c.stored_entries;
            p.table.stored_length = c.stored_length;
            Bytes image = flashfix::family_image(p);
            if (c.cut_to != 0) image.resize(c.cut_to);
            const Combined r = combine(image);
            expect_result(r.result);
            EXPECT_TRUE(all_zero(flashfix::slice(r.flash, 0, std::min<std::size_t>(r.flash.size(), kRecord))));
        }
    }

    FamilyPreset preset;
    SAdapterImageInfo info{};

private:
    Combiner combiner_;
    SpanCombiner span_combiner_;
};

}  // namespace combinehost

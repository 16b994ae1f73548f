// The Pelko combined flash buffer over the family's fixture image: which
// entries are combined and counted, the boot code fitted to the adapter,
// the layout table stamped at the start, each region's failure code with
// no table written after it, and damaged tables that must not lead the walk
// outside the image.
#include "morix/k4xoptionrom.h"

#include "morix/biosutils.h"
#include "morix/flashversions.h"
#include "morix/iltentry.h"

#include "brenik/timeseam.h"
#include "flashfix/bios.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::Family;
using flashfix::FamilyPreset;

constexpr std::size_t kRecord = 32;

// The preset's regions, in table order.
enum Index : std::size_t { kSignature, kBootCode, kMpi, kDuvFw, kDuvSoftRom, kTrunkingDuv, kRisc, kRegions };

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

std::size_t entry_offset(const Bytes& image, std::size_t index) {
    const std::size_t at = (index + 1) * kRecord;
    return HLPR_GetDoubleWord(flashfix::get16(image, at + 6), flashfix::get16(image, at + 8));
}

std::size_t entry_length(const Bytes& image, std::size_t index) {
    const std::size_t at = (index + 1) * kRecord;
    return HLPR_GetDoubleWord(flashfix::get16(image, at + 10), flashfix::get16(image, at + 12));
}

// Rewrites an entry of a built image (the table's checksum is not the
// combiner's concern).
void set_entry(Bytes& image, std::size_t index, std::uint64_t offset, std::uint64_t length) {
    const std::size_t at = (index + 1) * kRecord;
    flashfix::put16(image, at + 6, static_cast<std::uint16_t>(offset & 0xFFFF));
    flashfix::put16(image, at + 8, static_cast<std::uint16_t>(offset >> 16));
    flashfix::put16(image, at + 10, static_cast<std::uint16_t>(length & 0xFFFF));
    flashfix::put16(image, at + 12, static_cast<std::uint16_t>(length >> 16));
}

Bytes component_in(const Bytes& b, std::size_t offset, std::size_t length) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
                 b.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

Bytes component_of(const Bytes& b, const Bytes& image, std::size_t index) {
    return component_in(b, entry_offset(image, index), entry_length(image, index));
}

bool all_zero(const Bytes& b) {
    for (const std::uint8_t x : b)
        if (x != 0) return false;
    return true;
}

// The Pelko adapter of the preset on the virtual clock in UTC, so that the
// stamp the table gets is known.
class PelkoCombine : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        brenik::timeseam::enable_virtual(brenik::timeseam::kVirtualEpochSeconds);
        preset = flashfix::family_preset(Family::Pelko);
        info.SSVID = 0x1F2A;  // not the image's, so the fitting shows
        info.SSDID = preset.subsystem_device;
        info.PciDeviceId = preset.device_id;
        info.ChipRevision = preset.chip_revision;
        info.RequestRegion = 0xFF;
        std::strncpy(info.Model, "FGQ-2P ADAPTER", sizeof info.Model - 1);
    }

    struct Combined {
        std::uint16_t result;
        Bytes flash;
    };

    // The updater's buffer: zero-filled, of the image's size unless given.
    Combined combine(const Bytes& image, std::optional<std::size_t> flash_size = std::nullopt) const {
        Combined c{0, Bytes(flash_size.value_or(image.size()), 0)};
        c.result = CombinePelkoImageComponentsInBuffer(c.flash.data(), size_of(c.flash), image.data(),
                                                       size_of(image), 99, flashfix::kPresetCardType,
                                                       preset.chip_revision, info);
        return c;
    }

    // The table in the flash buffer: the image's, with the clock's time in
    // its time-stamp entry and a checksum over it that adds up.
    void expect_stamped_table(const Bytes& flash, const Bytes& image, std::size_t regions) const {
        const std::size_t length = flashfix::get16(image, 6);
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

    FamilyPreset preset;
    SAdapterImageInfo info{};
};

TEST_F(PelkoCombine, EveryComponentOfTheAdapterLandsAtItsOffsetBehindAStampedTable) {
    const Bytes image = flashfix::family_image(preset);
    const Bytes before = image;
    const Combined c = combine(image);
    EXPECT_EQ(c.result, kRegions);
    for (std::size_t i = 0; i < kRegions; ++i) {
        if (i == kBootCode) continue;
        EXPECT_EQ(component_of(c.flash, image, i), component_of(image, image, i)) << "region " << i;
    }
    // The boot code carries the adapter's identity; the image keeps the file's.
    const std::size_t boot = entry_offset(image, kBootCode);
    EXPECT_EQ(flashfix::get16(c.flash, boot + flashfix::kBiosSvidAt), info.SSVID);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.flash[boot + flashfix::kBiosModelAt]),
                          std::strlen(info.Model)),
              info.Model);
    EXPECT_EQ(image, before);
    expect_stamped_table(c.flash, image, kRegions);
    // The span form is the same walk.
    Bytes flash(image.size(), 0);
    EXPECT_EQ(morix::combine_pelko_components(flash, image, flashfix::kPresetCardType, preset.chip_revision, info),
              kRegions);
    EXPECT_EQ(flash, c.flash);
}

// Which entries the walk takes: the rest of the preset always combines, the
// entry under test is changed.
TEST_F(PelkoCombine, EntriesAreCombinedAndCountedByCardTypeChipRevisionAndRegion) {
    struct Case {
        const char* name;
        std::uint16_t code;
        std::uint16_t card_type;
        std::uint16_t chip_revision;
        std::uint16_t expected;
        bool copied;
    };
    const std::uint16_t ours = flashfix::kPresetCardType;
    const Case cases[] = {
        {"region the combiner does not know counts, copied nowhere", 0x67, ours, 0, kRegions, false},
        {"another unknown region", 0x11, ours, 0, kRegions, false},
        {"card type of another adapter", 0x66, 0x0004, 0, kRegions - 1, false},
        {"chip revision of another adapter", 0x66, ours, 0x02, kRegions - 1, false},
        {"card type 0 and chip revision 0 apply to every adapter", 0x66, 0, 0, kRegions, true},
        {"the swap bit takes no part", 0x66, static_cast<std::uint16_t>(ours | 0x8000), 0x01, kRegions, true},
        {"extended MPI firmware", 0xE1, ours, 0, kRegions, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        p.table.regions[kTrunkingDuv].code = c.code;
        p.table.regions[kTrunkingDuv].card_type = c.card_type;
        p.table.regions[kTrunkingDuv].chip_revision = c.chip_revision;
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, c.expected);
        const Bytes got = component_of(r.flash, image, kTrunkingDuv);
        if (c.copied)
            EXPECT_EQ(got, component_of(image, image, kTrunkingDuv));
        else
            EXPECT_TRUE(all_zero(got));
        EXPECT_EQ(component_of(r.flash, image, kRisc), component_of(image, image, kRisc));
        expect_stamped_table(r.flash, image, kRegions);
    }
}

TEST_F(PelkoCombine, TwoEntriesOfOneRegionAreBothCopiedAndCounted) {
    FamilyPreset p = preset;
    // A second firmware entry over the first's place: its own bytes in the
    // image are then copied nowhere.
    p.table.regions.push_back(flashfix::ilt_region(0x01, flashfix::kPresetCardType));
    p.components.push_back(flashfix::component(16, 0x90));
    Bytes image = flashfix::family_image(p);
    const std::size_t second = kRegions;
    const std::size_t own_place = entry_offset(image, second);
    const std::size_t first_place = entry_offset(image, kRisc);
    set_entry(image, second, first_place, 16);
    const Combined c = combine(image);
    EXPECT_EQ(c.result, kRegions + 1);
    EXPECT_EQ(component_of(c.flash, image, kRisc), component_of(image, image, kRisc));
    EXPECT_TRUE(all_zero(component_in(c.flash, own_place, 16)));
    expect_stamped_table(c.flash, image, kRegions + 1);
}

TEST_F(PelkoCombine, OnlyTheTimeStampEntryCombinesNothingAndStillStampsTheTable) {
    FamilyPreset p = preset;
    p.table.regions.clear();
    p.components.clear();
    const Bytes image = flashfix::family_image(p);
    const Combined c = combine(image);
    EXPECT_EQ(c.result, 0);
    expect_stamped_table(c.flash, image, 0);
}

// A writer that fails ends the walk with its region's code: the components
// before it are in the buffer, nothing after, and no table at the start.
TEST_F(PelkoCombine, AFailingWriterGivesItsRegionsCodeAndNoTable) {
    struct Case {
        const char* name;
        std::size_t index;
        std::uint16_t code;  // the entry's region code, 0: the preset's
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"adapter signature", kSignature, 0, PELKO_COMBINE_SIGNATURE_FAILED},
        {"FC boot code", kBootCode, 0, PELKO_COMBINE_BOOT_CODE_FAILED},
        {"MPI firmware", kMpi, 0, PELKO_COMBINE_FAILED},
        {"Duv firmware", kDuvFw, 0, PELKO_COMBINE_DUV_FIRMWARE_FAILED},
        {"Duv soft ROM", kDuvSoftRom, 0, PELKO_COMBINE_DUV_SOFTROM_FAILED},
        {"trunking Duv firmware", kTrunkingDuv, 0, PELKO_COMBINE_TRUNKING_DUV_FAILED},
        {"extended MPI firmware", kTrunkingDuv, 0xE1, PELKO_COMBINE_FAILED},
        {"FC RISC firmware", kRisc, 0, PELKO_COMBINE_RISC_FIRMWARE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        if (c.code != 0) p.table.regions[c.index].code = c.code;
        Bytes image = flashfix::family_image(p);
        // The component runs one byte past the image.
        const std::size_t offset = entry_offset(image, c.index);
        set_entry(image, c.index, offset, image.size() - offset + 1);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, c.expected);
        // The updaters compare the result with their count of components.
        EXPECT_NE(r.result, kRegions);
        for (std::size_t i = 0; i < kRegions; ++i) {
            // The boot code is fitted, not equal; the failing entry reaches
            // past the image.
            if (i == kBootCode || i == c.index) continue;
            const Bytes got = component_of(r.flash, image, i);
            if (i < c.index)
                EXPECT_EQ(got, component_of(image, image, i)) << "region " << i;
            else
                EXPECT_TRUE(all_zero(got)) << "region " << i;
        }
        EXPECT_TRUE(all_zero(component_in(r.flash, 0, kRecord * 2)));
    }
}

TEST_F(PelkoCombine, AFlashBufferShorterThanTheImageFailsTheComponentItCannotHold) {
    const Bytes image = flashfix::family_image(preset);
    const Combined r = combine(image, image.size() - 1);
    EXPECT_EQ(r.result, PELKO_COMBINE_RISC_FIRMWARE_FAILED);
    EXPECT_EQ(component_of(r.flash, image, kTrunkingDuv), component_of(image, image, kTrunkingDuv));
    EXPECT_TRUE(all_zero(component_in(r.flash, 0, kRecord * 2)));
}

TEST_F(PelkoCombine, BootCodeThatCannotBeFittedGivesE5AndNoTable) {
    FamilyPreset p = preset;
    p.components[kBootCode][0] = 0x00;  // the first image is no expansion-ROM image
    const Bytes image = flashfix::family_image(p);
    const Combined r = combine(image);
    EXPECT_EQ(r.result, PELKO_COMBINE_BOOT_CODE_FAILED);
    // The signature before it is combined, the unfitted bytes stay copied.
    EXPECT_EQ(component_of(r.flash, image, kSignature), component_of(image, image, kSignature));
    EXPECT_EQ(component_of(r.flash, image, kBootCode), component_of(image, image, kBootCode));
    EXPECT_TRUE(all_zero(component_of(r.flash, image, kMpi)));
    EXPECT_TRUE(all_zero(component_in(r.flash, 0, kRecord * 2)));
}

// Tables whose counts or length do not describe the image: the walk stays
// within both buffers and never answers a count.
TEST_F(PelkoCombine, DamagedTablesFailWithoutLeavingTheImage) {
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
        EXPECT_GE(r.result, PELKO_COMBINE_RISC_FIRMWARE_FAILED);
        EXPECT_LE(r.result, PELKO_COMBINE_FAILED);
        EXPECT_TRUE(all_zero(component_in(r.flash, 0, std::min<std::size_t>(r.flash.size(), kRecord))));
    }
}

TEST_F(PelkoCombine, OneEntryThroughTheExportedCombiner) {
    const Bytes image = flashfix::family_image(preset);
    const ILT_Region_t* entry = ILT_Region_GetRegionByIndex(image.data(), size_of(image), kDuvFw);
    ASSERT_NE(entry, nullptr);
    Bytes flash(image.size(), 0);
    EXPECT_EQ(CombinePelkoImage(flash.data(), size_of(flash), entry, image.data(), size_of(image), info), 0);
    EXPECT_EQ(component_of(flash, image, kDuvFw), component_of(image, image, kDuvFw));
    // Only that component.
    EXPECT_TRUE(all_zero(component_of(flash, image, kDuvSoftRom)));
    EXPECT_TRUE(all_zero(component_in(flash, 0, kRecord)));

    EXPECT_EQ(CombinePelkoImage(nullptr, size_of(flash), entry, image.data(), size_of(image), info),
              PELKO_COMBINE_FAILED);
    EXPECT_EQ(CombinePelkoImage(flash.data(), size_of(flash), nullptr, image.data(), size_of(image), info),
              PELKO_COMBINE_FAILED);
    EXPECT_EQ(CombinePelkoImageComponentsInBuffer(flash.data(), size_of(flash), nullptr, size_of(image), 0,
                                                  flashfix::kPresetCardType, preset.chip_revision, info),
              PELKO_COMBINE_FAILED);
}

}  // namespace

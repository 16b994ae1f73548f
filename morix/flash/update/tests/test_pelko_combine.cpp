// The Pelko combined flash buffer over the family's fixture image: which
// entries are combined and counted, the boot code fitted to the adapter,
// the layout table stamped at the start, each region's failure code with
// no table written after it, and damaged tables that must not lead the walk
// outside the image.
#include "morix/k4xoptionrom.h"

#include "morix/biosutils.h"
#include "morix/flashversions.h"
#include "morix/iltentry.h"

#include "flashfix/bios.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include "combine_host.h"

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

using namespace combinehost;
using flashfix::ilt_entry_offset;

// The preset's regions, in table order.
enum Index : std::size_t { kSignature, kBootCode, kMpi, kDuvFw, kDuvSoftRom, kTrunkingDuv, kRisc, kRegions };

// The Pelko adapter of the preset.
class PelkoCombine : public combinehost::CombineTest {
protected:
    PelkoCombine() : CombineTest(CombinePelkoImageComponentsInBuffer, morix::combine_pelko_components) {}

    void SetUp() override {
        CombineTest::SetUp();
        preset = flashfix::family_preset(Family::Pelko);
        info.SSVID = 0x1F2A;  // not the image's, so the fitting shows
        info.SSDID = preset.subsystem_device;
        info.PciDeviceId = preset.device_id;
        info.ChipRevision = preset.chip_revision;
        info.RequestRegion = 0xFF;
        std::strncpy(info.Model, "FGQ-2P ADAPTER", sizeof info.Model - 1);
    }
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
    const std::size_t boot = ilt_entry_offset(image, kBootCode);
    EXPECT_EQ(flashfix::get16(c.flash, boot + flashfix::kBiosSvidAt), info.SSVID);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.flash[boot + flashfix::kBiosModelAt]),
                          std::strlen(info.Model)),
              info.Model);
    expect_complete_walk(image, before, c, kRegions);
}

// Which entries the walk takes: the rest of the preset always combines, the
// entry under test is changed.
TEST_F(PelkoCombine, EntriesAreCombinedAndCountedByCardTypeChipRevisionAndRegion) {
    expect_entry_rules({kTrunkingDuv, kRisc, 0x66, 0x02, 0x01},
                       {{"region the combiner does not know counts, copied nowhere", 0x67},
                        {"another unknown region", 0x11}},
                       kRegions);
}

TEST_F(PelkoCombine, TwoEntriesOfOneRegionAreBothCopiedAndCounted) {
    FamilyPreset p = preset;
    // A second firmware entry over the first's place: its own bytes in the
    // image are then copied nowhere.
    p.table.regions.push_back(flashfix::ilt_region(0x01, flashfix::kPresetCardType));
    p.components.push_back(flashfix::component(16, 0x90));
    Bytes image = flashfix::family_image(p);
    const std::size_t second = kRegions;
    const std::size_t own_place = ilt_entry_offset(image, second);
    const std::size_t first_place = ilt_entry_offset(image, kRisc);
    flashfix::set_ilt_entry(image, second, first_place, 16);
    const Combined c = combine(image);
    EXPECT_EQ(c.result, kRegions + 1);
    EXPECT_EQ(component_of(c.flash, image, kRisc), component_of(image, image, kRisc));
    EXPECT_TRUE(all_zero(slice(c.flash, own_place, 16)));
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
        // The component runs one byte past the image.
        const Bytes image = combinehost::entry_past_the_image(preset, c.index, c.code);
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
        EXPECT_TRUE(all_zero(slice(r.flash, 0, kRecord * 2)));
    }
}

TEST_F(PelkoCombine, AFlashBufferShorterThanTheImageFailsTheComponentItCannotHold) {
    const Bytes image = flashfix::family_image(preset);
    const Combined r = combine(image, image.size() - 1);
    EXPECT_EQ(r.result, PELKO_COMBINE_RISC_FIRMWARE_FAILED);
    EXPECT_EQ(component_of(r.flash, image, kTrunkingDuv), component_of(image, image, kTrunkingDuv));
    EXPECT_TRUE(all_zero(slice(r.flash, 0, kRecord * 2)));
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
    EXPECT_TRUE(all_zero(slice(r.flash, 0, kRecord * 2)));
}

// Tables whose counts or length do not describe the image: the walk stays
// within both buffers and never answers a count.
TEST_F(PelkoCombine, DamagedTablesFailWithoutLeavingTheImage) {
    expect_damaged_tables_fail([](std::uint16_t result) {
        EXPECT_GE(result, PELKO_COMBINE_RISC_FIRMWARE_FAILED);
        EXPECT_LE(result, PELKO_COMBINE_FAILED);
    });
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
    EXPECT_TRUE(all_zero(slice(flash, 0, kRecord)));

    EXPECT_EQ(CombinePelkoImage(nullptr, size_of(flash), entry, image.data(), size_of(image), info),
              PELKO_COMBINE_FAILED);
    EXPECT_EQ(CombinePelkoImage(flash.data(), size_of(flash), nullptr, image.data(), size_of(image), info),
              PELKO_COMBINE_FAILED);
    EXPECT_EQ(CombinePelkoImageComponentsInBuffer(flash.data(), size_of(flash), nullptr, size_of(image), 0,
                                                  flashfix::kPresetCardType, preset.chip_revision, info),
              PELKO_COMBINE_FAILED);
}

}  // namespace

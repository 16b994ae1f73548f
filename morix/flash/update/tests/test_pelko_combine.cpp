// The Pelko combined flash buffer over the family's fixture image: which
// entries are combined and counted, the boot code fitted to the adapter,
// the layout table stamped at the start, each region's failure code with
// no table written after it, and damaged tables that must not lead the walk
// outside the image.
#include "k4xoptionrom_internal.h"

#include "biosutils_internal.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"

#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include "combine_host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

using flashfix::Family;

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
        use_adapter(flashfix::family_preset(Family::Pelko), "FGQ-2P ADAPTER");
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
    expect_fitted_bios(c.flash, ilt_entry_offset(image, kBootCode));
    expect_complete_walk(image, before, c, kRegions);
}

// Which entries the walk takes: the rest of the preset always combines, the
// entry under test is changed.
TEST_F(PelkoCombine, EntriesAreCombinedAndCountedByCardTypeChipRevisionAndRegion) {
    expect_entry_rules(
        {kTrunkingDuv, kRisc, 0x66, 0x02, 0x01},
        {{"region the combiner does not know counts, copied nowhere", 0x67}, {"another unknown region", 0x11}},
        kRegions);
}

// A second firmware entry over the first's place: its own bytes in the
// image are then copied nowhere.
TEST_F(PelkoCombine, TwoEntriesOfOneRegionAreBothCopiedAndCounted) { expect_twin_entry(0x01, kRisc, kRegions); }

TEST_F(PelkoCombine, OnlyTheTimeStampEntryCombinesNothingAndStillStampsTheTable) { expect_only_time_stamp_entry(); }

// A writer that fails ends the walk with its region's code: the components
// before it are in the buffer, nothing after, and no table at the start.
// The boot code is fitted, not equal, so it is left out.
TEST_F(PelkoCombine, AFailingWriterGivesItsRegionsCodeAndNoTable) {
    expect_entries_past_the_image_fail(
        {
            {"adapter signature", kSignature, 0, PELKO_COMBINE_SIGNATURE_FAILED},
            {"FC boot code", kBootCode, 0, PELKO_COMBINE_BOOT_CODE_FAILED},
            {"MPI firmware", kMpi, 0, PELKO_COMBINE_FAILED},
            {"Duv firmware", kDuvFw, 0, PELKO_COMBINE_DUV_FIRMWARE_FAILED},
            {"Duv soft ROM", kDuvSoftRom, 0, PELKO_COMBINE_DUV_SOFTROM_FAILED},
            {"trunking Duv firmware", kTrunkingDuv, 0, PELKO_COMBINE_TRUNKING_DUV_FAILED},
            {"extended MPI firmware", kTrunkingDuv, 0xE1, PELKO_COMBINE_FAILED},
            {"FC RISC firmware", kRisc, 0, PELKO_COMBINE_RISC_FIRMWARE_FAILED},
        },
        kRegions, Earlier::AsTheImage, {kBootCode});
}

TEST_F(PelkoCombine, AFlashBufferShorterThanTheImageFailsTheComponentItCannotHold) {
    const Bytes image = flashfix::family_image(preset);
    const Combined r = combine(image, image.size() - 1);
    EXPECT_EQ(r.result, PELKO_COMBINE_RISC_FIRMWARE_FAILED);
    EXPECT_EQ(component_of(r.flash, image, kTrunkingDuv), component_of(image, image, kTrunkingDuv));
    expect_no_table(r.flash);
}

TEST_F(PelkoCombine, BootCodeThatCannotBeFittedGivesE5AndNoTable) {
    const Walked w = expect_unfittable_boot_code(kBootCode, PELKO_COMBINE_BOOT_CODE_FAILED, kMpi, kRegions);
    // The signature before it is combined.
    EXPECT_EQ(component_of(w.r.flash, w.image, kSignature), component_of(w.image, w.image, kSignature));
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

// The Drusa combined flash buffer over the family's fixture image: the
// boot code fitted for the family's own NIC, FCoE and iSCSI functions, the
// reset sequence and mini-dump templates copied as they stand, the FCoE
// firmware combined, FC components of other families counted but copied
// nowhere, which entries the walk takes, each region's failure code with no
// table written after it, and damaged tables or buffers that must not lead
// the walk outside them.
#include "drusacombine_internal.h"

#include "flashversions_internal.h"
#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"

#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include "combine_host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

using flashfix::Family;
using flashfix::ImageKind;

using namespace combinehost;
using flashfix::ilt_entry_offset;

// The preset's regions, in table order.
enum Index : std::size_t {
    kNicBoot,       // 0x2E
    kFcoeBoot,      // 0xA2
    kIscsiBoot,     // 0x4F, of the adapter's chip revision
    kCrbInit,       // 0x70
    kBootLoader,    // 0x72
    kVarnick,       // 0x73
    kFirmware,      // 0x97
    kFcFirmware,    // 0x01: no Drusa region
    kFcoeFirmware,  // 0xA4
    kVpd,           // 0x81: not a component the combiner knows
    kMiniDump,      // 0xA3
    kReset,         // 0xB1
    kRegions
};

constexpr std::uint8_t kFailed = DRUSA_COMBINE_FAILED;

class DrusaCombine : public combinehost::CombineTest {
protected:
    DrusaCombine() : CombineTest(CombineDrusaImageComponentsInBuffer, morix::combine_drusa_components) {}

    void SetUp() override {
        CombineTest::SetUp();
        use_adapter(flashfix::family_preset(Family::Drusa), "FGN-2P ADAPTER");
        // Not one of the functions the boot code is fitted for: the
        // combiner names those itself.
        info.PciDeviceId = 0x8041;
    }

    // Component `index` of `image` as the writer puts it into a buffer of
    // its own for PCI device `device`.
    Bytes written_for(const Bytes& image, std::size_t index, morix::ComponentWriter writer,
                      std::uint16_t device) const {
        const ILT_Region_t* entry =
            ILT_Region_GetRegionByIndex(image.data(), size_of(image), static_cast<std::uint16_t>(index));
        EXPECT_NE(entry, nullptr);
        if (entry == nullptr) return {};
        Bytes flash(image.size(), 0);
        EXPECT_EQ(morix::write_image_component(writer, flash, image, *entry, device, info), COMPONENT_WRITTEN);
        return component_of(flash, image, index);
    }
};

TEST_F(DrusaCombine, EveryComponentOfTheAdapterLandsAtItsOffsetBehindAStampedTable) {
    const Bytes image = flashfix::family_image(preset);
    const Bytes before = image;
    const Combined c = combine(image);
    EXPECT_EQ(c.result, kRegions);
    // Copied as they stand: the reset sequence, the mini-dump templates, the
    // FCoE firmware the update never writes, and the NIC boot code, which
    // is handed over without fitting.
    for (const std::size_t i : {kNicBoot, kCrbInit, kBootLoader, kVarnick, kFirmware, kFcoeFirmware, kMiniDump, kReset})
        EXPECT_EQ(component_of(c.flash, image, i), component_of(image, image, i)) << "region " << i;
    // FC firmware and the VPD count, but land nowhere.
    EXPECT_TRUE(all_zero(component_of(c.flash, image, kFcFirmware)));
    EXPECT_TRUE(all_zero(component_of(c.flash, image, kVpd)));
    expect_complete_walk(image, before, c, kRegions);
}

// The boot code is fitted for the family's functions, not for the port's
// device ID: the FCoE chain for 0x8044, the iSCSI chain for 0x8042. Chains
// built for another chip show which device each writer was given.
TEST_F(DrusaCombine, BootCodeIsFittedForTheFamilysOwnFunctions) {
    FamilyPreset p = preset;
    p.components[kFcoeBoot] =
        flashfix::boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8031, 0x0403);
    p.components[kIscsiBoot] = flashfix::boot_chain({ImageKind::Pxe, ImageKind::Efi}, 0x8032, 0x0406);
    p.components[kNicBoot] = flashfix::boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8030, 0x0401);
    const Bytes image = flashfix::family_image(p);
    const Combined c = combine(image);
    ASSERT_EQ(c.result, kRegions);
    struct Case {
        const char* name;
        std::size_t index;
        morix::ComponentWriter writer;
        std::uint16_t device;
    };
    const Case cases[] = {
        {"FCoE boot code", kFcoeBoot, morix::ComponentWriter::CNAFCoEBootCode, DRUSA_FCOE_DEVICE_ID},
        {"iSCSI boot code", kIscsiBoot, morix::ComponentWriter::CNAiSCSIBootCode, DRUSA_ISCSI_DEVICE_ID},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Bytes fitted = written_for(image, k.index, k.writer, k.device);
        EXPECT_EQ(component_of(c.flash, image, k.index), fitted);
        // The device matters: the port's own ID fits the chain otherwise.
        EXPECT_NE(written_for(image, k.index, k.writer, info.PciDeviceId), fitted);
        EXPECT_NE(fitted, component_of(image, image, k.index));
    }
    // The NIC boot code is handed over unfitted: its bytes are the file's,
    // though its chain names another chip.
    EXPECT_EQ(component_of(c.flash, image, kNicBoot), component_of(image, image, kNicBoot));
}

// Which entries the walk takes: the rest of the preset always combines; the
// reset-sequence entry is rewritten as each row has it.
TEST_F(DrusaCombine, EntriesAreCombinedAndCountedByCardTypeChipRevisionAndRegion) {
    const std::uint16_t ours = flashfix::kPresetCardType;
    const std::uint16_t rev = preset.chip_revision;
    const EntryRow rows[] = {
        {"reset sequence copied byte for byte", kReset, 0xB1, ours, 0, kRegions, true},
        {"mini-dump templates copied byte for byte", kReset, 0xA3, ours, 0, kRegions, true},
        {"FCoE firmware combined", kReset, 0xA4, ours, 0, kRegions, true},
        {"FC boot code counts, copied nowhere", kReset, 0x07, ours, 0, kRegions, false},
        {"FC firmware counts, copied nowhere", kReset, 0x01, ours, 0, kRegions, false},
        {"region the combiner does not know counts, copied nowhere", kReset, 0x99, ours, 0, kRegions, false},
        {"card type of another adapter", kReset, 0xB1, 0x0004, 0, kRegions - 1, false},
        {"chip revision of another adapter", kReset, 0xB1, ours, 0x05, kRegions - 1, false},
        {"card type 0 and chip revision 0 apply to every adapter", kReset, 0xB1, 0, 0, kRegions, true},
        {"the adapter's chip revision", kReset, 0xB1, ours, rev, kRegions, true},
        {"the swap bit takes no part", kReset, 0xB1, static_cast<std::uint16_t>(ours | 0x8000), rev, kRegions, true},
        {"CRBInit of chip revision 0", kReset, 0x70, ours, 0, kRegions, true},
        {"CRBInit of the adapter's chip revision", kReset, 0x70, ours, rev, kRegions, true},
        {"CRBInit of another chip revision", kReset, 0x70, ours, 0x05, kRegions - 1, false},
    };
    expect_entry_rows(rows, kMiniDump, kRegions);
}

// The entry rule of CRBInit holds for one entry too, against the record's
// chip revision: another revision gives 0 and copies nothing.
TEST_F(DrusaCombine, OneCrbInitEntryIsTakenOnlyForRevisionZeroOrTheAdapters) {
    struct Case {
        const char* name;
        std::uint16_t chip_revision;
        bool copied;
    };
    const Case cases[] = {
        {"revision 0", 0, true},
        {"the adapter's revision", preset.chip_revision, true},
        {"another revision", 0x05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        p.table.regions[kCrbInit].chip_revision = c.chip_revision;
        const Bytes image = flashfix::family_image(p);
        const ILT_Region_t* entry = ILT_Region_GetRegionByIndex(image.data(), size_of(image), kCrbInit);
        ASSERT_NE(entry, nullptr);
        Bytes flash(image.size(), 0);
        EXPECT_EQ(CombineDrusaImage(flash.data(), size_of(flash), entry, image.data(), size_of(image), info), 0);
        if (c.copied)
            EXPECT_EQ(component_of(flash, image, kCrbInit), component_of(image, image, kCrbInit));
        else
            EXPECT_TRUE(all_zero(flash));
    }
}

// A second reset sequence over the first's place: its own bytes in the
// image are then copied nowhere.
TEST_F(DrusaCombine, TwoEntriesOfOneRegionAreBothCopiedAndCounted) { expect_twin_entry(0xB1, kReset, kRegions); }

TEST_F(DrusaCombine, OnlyTheTimeStampEntryCombinesNothingAndStillStampsTheTable) { expect_only_time_stamp_entry(); }

// A writer that fails ends the walk with its region's code: the components
// before it are in the buffer as a whole walk leaves them, nothing after,
// and no table at the start. The reset sequence and the mini-dump templates
// fail too when their component lies outside the image.
TEST_F(DrusaCombine, AFailingWriterGivesItsRegionsCodeAndNoTable) {
    expect_entries_past_the_image_fail(
        {
            {"NIC boot code", kNicBoot, 0, DRUSA_COMBINE_NIC_FAILED},
            {"FCoE boot code", kFcoeBoot, 0, DRUSA_COMBINE_FCOE_BOOT_CODE_FAILED},
            {"iSCSI boot code", kIscsiBoot, 0, DRUSA_COMBINE_ISCSI_BOOT_CODE_FAILED},
            {"CRBInit", kCrbInit, 0, DRUSA_COMBINE_NIC_FAILED},
            {"boot loader", kBootLoader, 0, DRUSA_COMBINE_NIC_FAILED},
            {"Varnick", kVarnick, 0, DRUSA_COMBINE_NIC_FAILED},
            {"NIC/CNA firmware", kFirmware, 0, DRUSA_COMBINE_FIRMWARE_FAILED},
            {"FCoE firmware", kFcoeFirmware, 0, DRUSA_COMBINE_FIRMWARE_FAILED},
            {"mini-dump templates", kMiniDump, 0, DRUSA_COMBINE_MINI_DUMP_FAILED},
            {"reset sequence", kReset, 0, DRUSA_COMBINE_RESET_SEQUENCE_FAILED},
        },
        kRegions, Earlier::AsAWholeWalk);
}

TEST_F(DrusaCombine, BootCodeThatCannotBeFittedGivesItsRegionsCode) {
    struct Case {
        const char* name;
        std::size_t index;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"FCoE boot code", kFcoeBoot, DRUSA_COMBINE_FCOE_BOOT_CODE_FAILED},
        {"iSCSI boot code", kIscsiBoot, DRUSA_COMBINE_ISCSI_BOOT_CODE_FAILED},
        // Not fitted, so nothing in it can fail.
        {"NIC boot code", kNicBoot, kRegions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_unfittable_boot_code(c.index, c.expected, kReset, kRegions);
    }
}

TEST_F(DrusaCombine, AFlashBufferOneByteShortFailsTheComponentItCannotHold) {
    const Bytes image = flashfix::family_image(preset);
    // The reset sequence is the image's last component.
    ASSERT_EQ(ilt_entry_offset(image, kReset) + flashfix::ilt_entry_length(image, kReset), image.size());
    const Combined r = combine(image, image.size() - 1);
    EXPECT_EQ(r.result, DRUSA_COMBINE_RESET_SEQUENCE_FAILED);
    EXPECT_EQ(component_of(r.flash, image, kMiniDump), component_of(image, image, kMiniDump));
    EXPECT_TRUE(all_zero(slice(r.flash, ilt_entry_offset(image, kReset), preset.components[kReset].size() - 1)));
    expect_no_table(r.flash);
}

// Tables whose counts or length do not describe the image: the walk stays
// within both buffers and never answers a count.
TEST_F(DrusaCombine, DamagedTablesFailWithoutLeavingTheImage) {
    expect_damaged_tables_fail([](std::uint16_t result) {
        EXPECT_GE(result, DRUSA_COMBINE_MINI_DUMP_FAILED);
        EXPECT_LE(result, kFailed);
    });
}

// The two copy-only writers of the family, through their exported forms.
TEST_F(DrusaCombine, ResetSequenceAndMiniDumpWritersCopyWithinBothBuffers) {
    using Writer = int (*)(std::uint8_t*, std::uint32_t, const std::uint8_t*, std::uint32_t, const ILT_Region_t*);
    struct Case {
        const char* name;
        Writer writer;
        std::size_t index;
    };
    const Case cases[] = {
        {"UpdateResetSequence", UpdateResetSequence, kReset},
        {"UpdateMiniDumpTemplates", UpdateMiniDumpTemplates, kMiniDump},
    };
    const Bytes image = flashfix::family_image(preset);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ILT_Region_t* found =
            ILT_Region_GetRegionByIndex(image.data(), size_of(image), static_cast<std::uint16_t>(c.index));
        ASSERT_NE(found, nullptr);
        ILT_Region_t entry = *found;
        const std::uint32_t offset = ilt_entry_offset(image, c.index);
        const std::uint32_t length = flashfix::ilt_entry_length(image, c.index);

        Bytes flash(image.size(), 0);
        EXPECT_EQ(c.writer(flash.data(), size_of(flash), image.data(), size_of(image), &entry), COMPONENT_WRITTEN);
        EXPECT_EQ(component_of(flash, image, c.index), component_of(image, image, c.index));
        // Only the component.
        EXPECT_TRUE(all_zero(slice(flash, 0, offset)));

        // A flash buffer that ends one byte before the component does.
        Bytes short_flash(offset + length - 1, 0);
        EXPECT_EQ(c.writer(short_flash.data(), size_of(short_flash), image.data(), size_of(image), &entry),
                  COMPONENT_FAILED);
        EXPECT_TRUE(all_zero(short_flash));

        // A length of 0 copies nothing and succeeds.
        entry.lengthLow = 0;
        entry.lengthHigh = 0;
        Bytes untouched(image.size(), 0);
        EXPECT_EQ(c.writer(untouched.data(), size_of(untouched), image.data(), size_of(image), &entry),
                  COMPONENT_WRITTEN);
        EXPECT_TRUE(all_zero(untouched));

        EXPECT_EQ(c.writer(nullptr, size_of(flash), image.data(), size_of(image), found), COMPONENT_FAILED);
        EXPECT_EQ(c.writer(flash.data(), size_of(flash), nullptr, size_of(image), found), COMPONENT_FAILED);
        EXPECT_EQ(c.writer(flash.data(), size_of(flash), image.data(), size_of(image), nullptr), COMPONENT_FAILED);
    }
}

TEST_F(DrusaCombine, OneEntryThroughTheExportedCombiner) {
    const Bytes image = flashfix::family_image(preset);
    const ILT_Region_t* entry = ILT_Region_GetRegionByIndex(image.data(), size_of(image), kMiniDump);
    ASSERT_NE(entry, nullptr);
    Bytes flash(image.size(), 0);
    EXPECT_EQ(CombineDrusaImage(flash.data(), size_of(flash), entry, image.data(), size_of(image), info), 0);
    EXPECT_EQ(component_of(flash, image, kMiniDump), component_of(image, image, kMiniDump));
    // Only that component.
    EXPECT_TRUE(all_zero(component_of(flash, image, kReset)));
    EXPECT_TRUE(all_zero(slice(flash, 0, kRecord)));

    EXPECT_EQ(CombineDrusaImage(nullptr, size_of(flash), entry, image.data(), size_of(image), info), kFailed);
    EXPECT_EQ(CombineDrusaImage(flash.data(), size_of(flash), nullptr, image.data(), size_of(image), info), kFailed);
    EXPECT_EQ(CombineDrusaImage(flash.data(), size_of(flash), entry, nullptr, size_of(image), info), kFailed);
    EXPECT_EQ(CombineDrusaImageComponentsInBuffer(flash.data(), size_of(flash), nullptr, size_of(image), 0,
                                                  flashfix::kPresetCardType, preset.chip_revision, info),
              kFailed);
    EXPECT_EQ(CombineDrusaImageComponentsInBuffer(nullptr, size_of(flash), image.data(), size_of(image), 0,
                                                  flashfix::kPresetCardType, preset.chip_revision, info),
              kFailed);
}

}  // namespace

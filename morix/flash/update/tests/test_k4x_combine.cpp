// The K4X combined flash buffer over the family's fixture image: which
// entries are combined and counted (by card type only, so both firmware
// components and CRBInit of any chip revision), the boot code fitted for
// the PCI function it boots whatever the port's own device ID, the layout
// locator each K4X boot code needs behind its chain, each region's failure
// code with no table written after it, and damaged tables and short
// buffers that must not lead the walk outside the image.
#include "k4xcombine_internal.h"

#include "flashversions_internal.h"
#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"

#include "flashfix/bios.h"
#include "flashfix/bootimage.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"

#include "combine_host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

using flashfix::Family;
using flashfix::ImageKind;

using namespace combinehost;
using flashfix::ilt_entry_offset;

// The preset's regions, in table order.
enum Index : std::size_t {
    kNicBoot,
    kFcoeBoot,
    kIscsiBoot,
    kCrbInit,
    kBootLoader,
    kVarnick,
    kFw74,
    kFw97,
    kBoardConfig,
    kVpd,
    kRegions
};

// The port the update runs through is the NIC function, so a boot-code
// writer handed the port's device ID instead of its own shows.
constexpr std::uint16_t kPortDevice = 0x8020;

// The bounded C walk and the span walk, in the shapes the shared fixture
// calls (the K4X walk takes no count and no chip revision).
std::uint16_t k4x_walk(std::uint8_t* flash, std::uint32_t flash_size, const std::uint8_t* image,
                       std::uint32_t image_size, std::uint16_t /*count*/, std::uint16_t card_type,
                       std::uint16_t /*chip_revision*/, SAdapterImageInfo info) {
    return CombineK4XImageComponentsInBuffer(flash, flash_size, image, image_size, card_type, info);
}

std::uint16_t k4x_span_walk(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image, std::uint16_t card_type,
                            std::uint16_t /*chip_revision*/, const SAdapterImageInfo& info) {
    return morix::combine_k4x_components(flash, image, card_type, info);
}

// Where the second image of the chain at `at` starts.
std::size_t second_image_at(const Bytes& b, std::size_t at) { return at + std::size_t{b[at + 2]} * 512; }

// The chain's last four locator bytes made no locator signature.
Bytes without_locator(Bytes chain) {
    std::memcpy(chain.data() + chain.size() - flashfix::kFltLocatorSize, "ZFLX", 4);
    return chain;
}

class K4XCombine : public combinehost::CombineTest {
protected:
    K4XCombine() : CombineTest(k4x_walk, k4x_span_walk) {}

    void SetUp() override {
        CombineTest::SetUp();
        use_revision(0x54);
    }

    void use_revision(std::uint16_t revision) {
        use_adapter(flashfix::family_preset(Family::K4X, revision), "K4X-CNA 2P");
        info.PciDeviceId = kPortDevice;
    }
};

TEST_F(K4XCombine, EveryComponentOfTheCardTypeLandsAtItsOffsetBehindAStampedTable) {
    // Both firmware components are combined whatever the adapter's revision:
    // the update picks the one it writes.
    for (const std::uint16_t revision : {std::uint16_t{0x54}, std::uint16_t{0x58}}) {
        SCOPED_TRACE(revision);
        use_revision(revision);
        const Bytes image = flashfix::family_image(preset);
        const Bytes before = image;
        const Combined c = combine(image);
        EXPECT_EQ(c.result, kRegions);
        for (const std::size_t i : {kNicBoot, kCrbInit, kBootLoader, kVarnick, kFw74, kFw97, kBoardConfig})
            EXPECT_EQ(component_of(c.flash, image, i), component_of(image, image, i)) << "region " << i;
        // The VPD region is no component: counted, copied nowhere.
        EXPECT_TRUE(all_zero(component_of(c.flash, image, kVpd)));
        // The FCoE boot code's BIOS carries the adapter's identity; the
        // iSCSI chain (PXE and EFI) has no BIOS to fit.
        expect_fitted_bios(c.flash, ilt_entry_offset(image, kFcoeBoot));
        EXPECT_EQ(component_of(c.flash, image, kIscsiBoot), component_of(image, image, kIscsiBoot));
        expect_complete_walk(image, before, c, kRegions);
    }
}

// Which entries the walk takes: the rest of the preset always combines,
// one entry is changed as each row has it. Only the card type decides;
// an entry's chip revision never does.
TEST_F(K4XCombine, EntriesAreCombinedByCardTypeAloneAndUnknownCodesCount) {
    const std::uint16_t ours = flashfix::kPresetCardType;
    const EntryRow rows[] = {
        {"card type of another adapter", kBootLoader, 0, 0x0004, 0, kRegions - 1, false},
        {"card type 0 applies to every adapter", kBootLoader, 0, 0, 0, kRegions, true},
        {"the swap bit takes no part", kBootLoader, 0, static_cast<std::uint16_t>(ours | 0x8000), 0, kRegions, true},
        {"a card type among others", kBootLoader, 0, static_cast<std::uint16_t>(ours | 0x0004), 0, kRegions, true},
        {"CRBInit of another chip revision", kCrbInit, 0, ours, 0x99, kRegions, true},
        {"firmware 0x74 of revision 0x58", kFw74, 0, ours, 0x58, kRegions, true},
        {"firmware 0x97 of revision 0x54", kFw97, 0, ours, 0x54, kRegions, true},
        {"unknown region code counts, copied nowhere", kBootLoader, 0x75, ours, 0, kRegions, false},
        {"the Vint firmware code is no K4X component", kBootLoader, 0x01, ours, 0, kRegions, false},
        {"an unknown code of another card type is not counted", kBootLoader, 0x75, 0x0004, 0, kRegions - 1, false},
    };
    expect_entry_rows(rows, kVarnick, kRegions);
}

// Each boot-code writer fits the chain for the PCI function the region
// boots (FCoE 0x8021, iSCSI 0x8022), not for the port the update runs
// through; the NIC writers leave the chain as it is.
TEST_F(K4XCombine, BootCodeIsFittedForTheFunctionItBoots) {
    struct Case {
        const char* name;
        std::uint16_t code;
        ImageKind first;
        std::uint16_t efi_device;  // the EFI image's device ID after combining
    };
    const Case cases[] = {
        {"FCoE boot code", 0x07, ImageKind::StandardBios, 0x8021},
        {"function 6 (FCoE)", 0x7E, ImageKind::StandardBios, 0x8021},
        {"function 7 (FCoE)", 0x7F, ImageKind::StandardBios, 0x8021},
        {"iSCSI boot code", 0x4F, ImageKind::Pxe, 0x8022},
        {"function 4 (iSCSI)", 0x7C, ImageKind::Pxe, 0x8022},
        {"function 5 (iSCSI)", 0x7D, ImageKind::Pxe, 0x8022},
        {"function 0 (NIC), not fitted", 0x78, ImageKind::StandardBios, 0x8020},
        {"function 1 (NIC), not fitted", 0x79, ImageKind::StandardBios, 0x8020},
        {"function 2 (NIC partition), not fitted", 0x7A, ImageKind::StandardBios, 0x8020},
        {"function 3 (NIC partition), not fitted", 0x7B, ImageKind::StandardBios, 0x8020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        p.table.regions[kFcoeBoot].code = c.code;
        // The EFI image names the NIC function in the file.
        p.components[kFcoeBoot] = flashfix::chain_with_locator(
            {flashfix::chain_spec(c.first, c.efi_device), flashfix::chain_spec(ImageKind::Efi, 0x8020, true)});
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, kRegions);
        const std::size_t at = ilt_entry_offset(image, kFcoeBoot);
        EXPECT_EQ(flashfix::image_device_id(r.flash, second_image_at(r.flash, at)), c.efi_device);
        const bool fitted = c.efi_device != 0x8020;
        if (!fitted)
            EXPECT_EQ(component_of(r.flash, image, kFcoeBoot), component_of(image, image, kFcoeBoot));
        else if (c.first == ImageKind::StandardBios)
            expect_fitted_bios(r.flash, at);
        // The file's bytes stay the file's.
        EXPECT_EQ(flashfix::image_device_id(image, second_image_at(image, at)), 0x8020);
    }
}

// Every K4X boot code but the NIC partitions' must be followed by the flash
// layout table locator; without it the walk ends with the region's code,
// the boot code copied and no table at the start.
TEST_F(K4XCombine, BootCodeWithoutTheLayoutLocatorBehindItEndsTheWalk) {
    struct Case {
        const char* name;
        std::size_t index;   // the preset's boot code of that kind
        std::uint16_t code;  // 0: the preset's
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"NIC boot code", kNicBoot, 0, K4X_COMBINE_COMPONENT_FAILED},
        {"function 0 (NIC)", kNicBoot, 0x78, K4X_COMBINE_BOOT_CODE_FAILED},
        {"function 1 (NIC)", kNicBoot, 0x79, K4X_COMBINE_BOOT_CODE_FAILED},
        {"function 2 (NIC partition) needs none", kNicBoot, 0x7A, kRegions},
        {"function 3 (NIC partition) needs none", kNicBoot, 0x7B, kRegions},
        {"FCoE boot code", kFcoeBoot, 0, K4X_COMBINE_BOOT_CODE_FAILED},
        {"function 6 (FCoE)", kFcoeBoot, 0x7E, K4X_COMBINE_BOOT_CODE_FAILED},
        {"iSCSI boot code", kIscsiBoot, 0, K4X_COMBINE_ISCSI_BOOT_CODE_FAILED},
        {"function 5 (iSCSI)", kIscsiBoot, 0x7D, K4X_COMBINE_BOOT_CODE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        if (c.code != 0) p.table.regions[c.index].code = c.code;
        p.components[c.index] = without_locator(p.components[c.index]);
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, c.expected);
        if (c.expected == kRegions) {
            expect_stamped_table(r.flash, image, kRegions);
            continue;
        }
        // The chain is in the buffer (fitted where it is fitted), the
        // entries after it are not, nor is the table.
        if (c.index == kNicBoot)
            EXPECT_EQ(component_of(r.flash, image, c.index), component_of(image, image, c.index));
        else
            EXPECT_FALSE(all_zero(component_of(r.flash, image, c.index)));
        EXPECT_TRUE(all_zero(component_of(r.flash, image, kCrbInit)));
        expect_no_table(r.flash);
    }
}

// A writer that fails ends the walk with its region's code: the components
// before it are in the buffer, nothing after, and no table at the start.
TEST_F(K4XCombine, AComponentPastTheImageGivesItsRegionsCodeAndNoTable) {
    struct Case {
        std::uint16_t code;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {0x07, K4X_COMBINE_BOOT_CODE_FAILED},       {0x2E, K4X_COMBINE_COMPONENT_FAILED},
        {0x4F, K4X_COMBINE_ISCSI_BOOT_CODE_FAILED}, {0x70, K4X_COMBINE_COMPONENT_FAILED},
        {0x71, K4X_COMBINE_COMPONENT_FAILED},       {0x72, K4X_COMBINE_COMPONENT_FAILED},
        {0x73, K4X_COMBINE_COMPONENT_FAILED},       {0x74, K4X_COMBINE_FIRMWARE_FAILED},
        {0x78, K4X_COMBINE_BOOT_CODE_FAILED},       {0x79, K4X_COMBINE_BOOT_CODE_FAILED},
        {0x7A, K4X_COMBINE_BOOT_CODE_FAILED},       {0x7B, K4X_COMBINE_BOOT_CODE_FAILED},
        {0x7C, K4X_COMBINE_BOOT_CODE_FAILED},       {0x7D, K4X_COMBINE_BOOT_CODE_FAILED},
        {0x7E, K4X_COMBINE_BOOT_CODE_FAILED},       {0x7F, K4X_COMBINE_BOOT_CODE_FAILED},
        {0x97, K4X_COMBINE_FIRMWARE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "region 0x" << std::hex << c.code);
        // The board config entry, made this region, runs one byte past the image.
        const Bytes image = combinehost::entry_past_the_image(preset, kBoardConfig, c.code);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, c.expected);
        // The updater compares the result with its count of components.
        EXPECT_NE(r.result, kRegions);
        for (const std::size_t i : {kNicBoot, kCrbInit, kBootLoader, kVarnick, kFw74, kFw97})
            EXPECT_EQ(component_of(r.flash, image, i), component_of(image, image, i)) << "region " << i;
        expect_fitted_bios(r.flash, ilt_entry_offset(image, kFcoeBoot));
        EXPECT_TRUE(all_zero(slice(r.flash, ilt_entry_offset(image, kBoardConfig), 64)));
        expect_no_table(r.flash);
    }
    // A region code the combiner does not know copies nothing, so it cannot
    // reach past the image: it counts.
    const Bytes unknown = combinehost::entry_past_the_image(preset, kBoardConfig, 0x81);
    EXPECT_EQ(combine(unknown).result, kRegions);
}

TEST_F(K4XCombine, AFlashBufferShorterThanTheImageFailsOnlyTheComponentItCannotHold) {
    const Bytes image = flashfix::family_image(preset);
    // The VPD component ends the image and is copied nowhere.
    const std::size_t vpd_length = flashfix::ilt_entry_length(image, kVpd);
    ASSERT_EQ(ilt_entry_offset(image, kVpd) + vpd_length, image.size());
    struct Case {
        const char* name;
        std::size_t short_by;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"one byte short: only the VPD component lies there", 1, kRegions},
        {"one byte short of the board config", vpd_length + 1, K4X_COMBINE_COMPONENT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Combined r = combine(image, image.size() - c.short_by);
        EXPECT_EQ(r.result, c.expected);
        EXPECT_EQ(component_of(r.flash, image, kFw97), component_of(image, image, kFw97));
        if (c.expected == kRegions)
            expect_stamped_table(r.flash, image, kRegions);
        else
            expect_no_table(r.flash);
    }
}

TEST_F(K4XCombine, OnlyTheTimeStampEntryCombinesNothingAndStillStampsTheTable) { expect_only_time_stamp_entry(); }

// Entries of one region code are each copied and counted, in table order:
// a later copy-only entry over fitted boot code leaves the file's bytes.
TEST_F(K4XCombine, TwinEntriesAreBothCombinedInTableOrder) {
    {
        SCOPED_TRACE("two firmware entries");
        FamilyPreset p = preset;
        p.table.regions.push_back(flashfix::ilt_region(0x74, flashfix::kPresetCardType, 0x54));
        p.components.push_back(flashfix::component(32, 0x90));
        const Bytes image = flashfix::family_image(p);
        const Combined c = combine(image);
        EXPECT_EQ(c.result, kRegions + 1);
        EXPECT_EQ(component_of(c.flash, image, kFw74), component_of(image, image, kFw74));
        EXPECT_EQ(component_of(c.flash, image, kRegions), component_of(image, image, kRegions));
        expect_stamped_table(c.flash, image, kRegions + 1);
    }
    {
        SCOPED_TRACE("a NIC partition entry over the FCoE boot code");
        FamilyPreset p = preset;
        p.table.regions.push_back(flashfix::ilt_region(0x7A, flashfix::kPresetCardType));
        p.components.push_back(flashfix::component(16, 0x90));
        Bytes image = flashfix::family_image(p);
        const std::uint32_t boot = ilt_entry_offset(image, kFcoeBoot);
        flashfix::set_ilt_entry(image, kRegions, boot, flashfix::ilt_entry_length(image, kFcoeBoot));
        const Combined c = combine(image);
        EXPECT_EQ(c.result, kRegions + 1);
        EXPECT_EQ(component_of(c.flash, image, kFcoeBoot), component_of(image, image, kFcoeBoot));
        EXPECT_NE(flashfix::get16(c.flash, boot + flashfix::kBiosSvidAt), info.SSVID);
    }
}

// Tables whose counts or length do not describe the image: the walk stays
// within both buffers, never answers a count and writes no table. The K4X
// image is longer than the longest table length a header can state, so the
// table reaching past it is tried on an image of only the board config and
// VPD components.
TEST_F(K4XCombine, DamagedTablesFailWithoutLeavingTheImage) {
    const auto board_config_and_vpd = [](FamilyPreset& p) {
        p.table.regions = {p.table.regions[kBoardConfig], p.table.regions[kVpd]};
        p.components = {p.components[kBoardConfig], p.components[kVpd]};
    };
    std::vector<DamagedTable> cases = damaged_tables();
    cases.push_back({"table length short of the time-stamp entry", std::nullopt, 64, 0, false});
    for (const DamagedTable& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t result = combine_damaged(c, kRecord * 2, board_config_and_vpd);
        if (c.cut_to == kCutInsideTheTable) {
            // Cut inside the table, the walk may stop at any of the family's writers.
            EXPECT_GE(result, K4X_COMBINE_ISCSI_BOOT_CODE_FAILED);
            EXPECT_LE(result, K4X_COMBINE_FAILED);
        } else {
            EXPECT_EQ(result, K4X_COMBINE_FAILED);
        }
    }
}

TEST_F(K4XCombine, OneEntryThroughTheExportedCombiner) {
    const Bytes image = flashfix::family_image(preset);
    Bytes flash(image.size(), 0);
    const auto one = [&](std::size_t index) {
        const ILT_Region_t* entry =
            ILT_Region_GetRegionByIndex(image.data(), size_of(image), static_cast<std::uint16_t>(index));
        EXPECT_NE(entry, nullptr);
        return entry;
    };
    EXPECT_EQ(CombineK4XImage(flash.data(), size_of(flash), one(kFw97), image.data(), size_of(image), info), 0);
    EXPECT_EQ(component_of(flash, image, kFw97), component_of(image, image, kFw97));
    EXPECT_EQ(CombineK4XImage(flash.data(), size_of(flash), one(kFcoeBoot), image.data(), size_of(image), info), 0);
    expect_fitted_bios(flash, ilt_entry_offset(image, kFcoeBoot));
    // Only those components.
    EXPECT_TRUE(all_zero(component_of(flash, image, kFw74)));
    EXPECT_TRUE(all_zero(slice(flash, 0, kRecord)));
    // The span form is the same combiner.
    Bytes spanned(image.size(), 0);
    EXPECT_EQ(morix::combine_k4x_image(spanned, *one(kFw97), image, info), 0);
    EXPECT_EQ(component_of(spanned, image, kFw97), component_of(image, image, kFw97));

    EXPECT_EQ(CombineK4XImage(nullptr, size_of(flash), one(kFw97), image.data(), size_of(image), info),
              K4X_COMBINE_FAILED);
    EXPECT_EQ(CombineK4XImage(flash.data(), size_of(flash), nullptr, image.data(), size_of(image), info),
              K4X_COMBINE_FAILED);
    EXPECT_EQ(CombineK4XImage(flash.data(), size_of(flash), one(kFw97), nullptr, size_of(image), info),
              K4X_COMBINE_FAILED);
    EXPECT_EQ(CombineK4XImageComponentsInBuffer(nullptr, size_of(flash), image.data(), size_of(image),
                                                flashfix::kPresetCardType, info),
              K4X_COMBINE_FAILED);
    EXPECT_EQ(CombineK4XImageComponentsInBuffer(flash.data(), size_of(flash), nullptr, size_of(image),
                                                flashfix::kPresetCardType, info),
              K4X_COMBINE_FAILED);
}

}  // namespace

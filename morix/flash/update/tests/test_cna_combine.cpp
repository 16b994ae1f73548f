// The first converged family's combined flash buffer over the family's
// fixture image: which entries are combined and counted (card type alone,
// any chip revision), the FCoE boot code fitted for function 0x8001 whatever
// the record names, the locator behind both boot codes, the layout table
// stamped at the start, each region's failure code with no table written
// after it, and damaged tables or a short flash buffer that must not lead
// the walk outside either buffer.
#include "cnacombine_internal.h"

#include "familyvalidation_internal.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"

#include "flashfix/bios.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"

#include "combine_host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

namespace {

using flashfix::Family;
using flashfix::ImageKind;

using namespace combinehost;
using flashfix::ilt_entry_offset;

// The preset's regions, in table order.
enum Index : std::size_t { kNicBoot, kFcoeBoot, kMpiConfig, kMpiFirmware, kEdcFirmware, kRisc, kRegions };

// The fixture's walks take a chip revision; this family has no rule for it.
std::uint16_t combine_c(std::uint8_t* flash, std::uint32_t flash_size, const std::uint8_t* image,
                        std::uint32_t image_size, std::uint16_t count, std::uint16_t card_type,
                        std::uint16_t /*chip_revision*/, SAdapterImageInfo info) {
    return CombineImageComponentsInBuffer(flash, flash_size, image, image_size, count, card_type, info);
}

std::uint16_t combine_span(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image, std::uint16_t card_type,
                           std::uint16_t /*chip_revision*/, const SAdapterImageInfo& info) {
    return morix::combine_cna_components(flash, image, card_type, info);
}

// The count the update compares the walk's answer with.
std::uint16_t validated_count(const Bytes& image) {
    return HowManyImagesForCardType(image.data(), size_of(image), flashfix::kPresetCardType);
}

// `images` and a locator with `signature` behind them (none when null).
Bytes chain_and_locator(std::initializer_list<flashfix::ChainImageSpec> images, const char* signature) {
    if (signature == nullptr) return flashfix::chain(images);
    flashfix::LocatorSpec where;
    std::memcpy(where.signature.data(), signature, where.signature.size());
    return flashfix::chain_with_locator(images, 0, where);
}

// A chain of images for `device`, the last one flagged as last unless
// `ends` is false, and a locator with `signature` behind it (none when
// null).
Bytes nic_chain(std::uint16_t device, bool ends, const char* signature) {
    return chain_and_locator(
        {flashfix::chain_spec(ImageKind::StandardBios, device), flashfix::chain_spec(ImageKind::Efi, device, ends)},
        signature);
}

Bytes fcoe_chain(bool ends, const char* signature) {
    return chain_and_locator({flashfix::chain_spec(ImageKind::StandardBios, CNA_FCOE_DEVICE_ID),
                              flashfix::chain_spec(ImageKind::FCode, CNA_FCOE_DEVICE_ID),
                              flashfix::chain_spec(ImageKind::Efi, CNA_FCOE_DEVICE_ID, ends)},
                             signature);
}

// The first converged adapter of the preset; its record leaves the PCI
// device ID and chip revision unset, as the family's update does.
class CnaCombine : public combinehost::CombineTest {
protected:
    CnaCombine() : CombineTest(combine_c, combine_span) {}

    void SetUp() override {
        CombineTest::SetUp();
        use_adapter(flashfix::family_preset(Family::Dervaan), "CNA-2P ADAPTER");
        // The family's update leaves these unset.
        info.PciDeviceId = 0;
        info.ChipRevision = 0;
    }

    // The components before `failed` in the buffer as the image has them
    // (the FCoE boot code fitted, so not compared), those after it zero, and
    // no table at the start.
    void expect_stopped_at(const Combined& r, const Bytes& image, std::size_t failed) const {
        CombineTest::expect_stopped_at(r, image, failed, kRegions, &image, {kFcoeBoot});
    }
};

TEST_F(CnaCombine, EveryComponentOfTheAdapterLandsAtItsOffsetBehindAStampedTable) {
    const Bytes image = flashfix::family_image(preset);
    const Bytes before = image;
    const Combined c = combine(image);
    EXPECT_EQ(c.result, kRegions);
    EXPECT_EQ(c.result, validated_count(image));
    for (std::size_t i = 0; i < kRegions; ++i) {
        if (i == kFcoeBoot) continue;
        // The NIC boot code is copied as it is, not fitted.
        EXPECT_EQ(component_of(c.flash, image, i), component_of(image, image, i)) << "region " << i;
    }
    // The FCoE boot code carries the adapter's identity; the image keeps the file's.
    const std::size_t boot = ilt_entry_offset(image, kFcoeBoot);
    expect_fitted_bios(c.flash, boot);
    EXPECT_NE(flashfix::get16(image, boot + flashfix::kBiosSvidAt), info.SSVID);
    expect_complete_walk(image, before, c, kRegions);
}

// Which entries the walk takes: the rest of the preset always combines, the
// management firmware entry is rewritten as each row has it. Every answer
// is also the count the validation gives, so the update's comparison holds.
TEST_F(CnaCombine, EntriesAreTakenByCardTypeAloneAndUnknownCodesCountUncopied) {
    const std::uint16_t ours = flashfix::kPresetCardType;
    const EntryRow rows[] = {
        {"card type of another adapter", kMpiFirmware, 0x40, 0x0004, 0, kRegions - 1, false},
        {"card type sharing a bit with the adapter's", kMpiFirmware, 0x40, static_cast<std::uint16_t>(ours | 0x0004), 0,
         kRegions, true},
        {"card type 0 applies to every adapter", kMpiFirmware, 0x40, 0, 0, kRegions, true},
        {"the swap bit takes no part", kMpiFirmware, 0x40, static_cast<std::uint16_t>(ours | 0x8000), 0, kRegions,
         true},
        {"only the swap bit set is card type 0", kMpiFirmware, 0x40, 0x8000, 0, kRegions, true},
        {"any chip revision is combined", kMpiFirmware, 0x40, ours, 0x58, kRegions, true},
        {"unknown region code counts, copied nowhere", kMpiFirmware, 0x2F, ours, 0, kRegions, false},
        {"extended MPI firmware is no component of this family", kMpiFirmware, 0xE1, ours, 0, kRegions, false},
        {"FC VPD is no component of this family", kMpiFirmware, 0x14, ours, 0, kRegions, false},
        {"unknown code of card type 0 counts", kMpiFirmware, 0x4F, 0, 0, kRegions, false},
        {"unknown code of another adapter is not counted", kMpiFirmware, 0x4F, 0x0004, 0, kRegions - 1, false},
    };
    expect_entry_rows(rows, kRisc, kRegions,
                      [](const Bytes& image, std::uint16_t result) { EXPECT_EQ(result, validated_count(image)); });
}

// A second entry over the first's place: its own bytes in the image are
// then copied nowhere.
TEST_F(CnaCombine, TwinEntriesOfOneRegionAreBothCopiedAndCounted) {
    struct Case {
        const char* name;
        std::uint16_t code;
        std::size_t first;
    };
    const Case cases[] = {
        {"FCoE firmware", 0x01, kRisc},
        {"NIC boot code", 0x2E, kNicBoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_twin_entry(c.code, c.first, kRegions, true, 0);
    }
}

TEST_F(CnaCombine, OnlyTheTimeStampEntryCombinesNothingAndStillStampsTheTable) { expect_only_time_stamp_entry(); }

// The FCoE boot code is fitted for function 0x8001 whatever device ID the
// record holds (the update leaves it unset); another device fits it
// otherwise.
TEST_F(CnaCombine, TheFcoeBootCodeIsFittedForFunction8001WhateverTheRecordNames) {
    const Bytes image = flashfix::family_image(preset);
    const Combined reference = combine(image);
    ASSERT_EQ(reference.result, kRegions);
    for (const std::uint16_t recorded : {std::uint16_t{0}, std::uint16_t{0x8021}, std::uint16_t{0x8000}}) {
        SCOPED_TRACE(recorded);
        info.PciDeviceId = recorded;
        const Combined r = combine(image);
        EXPECT_EQ(r.result, kRegions);
        EXPECT_EQ(r.flash, reference.flash);
    }
    const ILT_Region_t* entry = ILT_Region_GetRegionByIndex(image.data(), size_of(image), kFcoeBoot);
    ASSERT_NE(entry, nullptr);
    Bytes as_8001(image.size(), 0);
    Bytes as_other(image.size(), 0);
    EXPECT_EQ(UpdateFCoEBootCode(as_8001.data(), size_of(as_8001), image.data(), size_of(image), entry,
                                 CNA_FCOE_DEVICE_ID, info),
              COMPONENT_WRITTEN);
    EXPECT_EQ(component_of(as_8001, image, kFcoeBoot), component_of(reference.flash, image, kFcoeBoot));
    UpdateFCoEBootCode(as_other.data(), size_of(as_other), image.data(), size_of(image), entry, 0x8021, info);
    EXPECT_NE(component_of(as_other, image, kFcoeBoot), component_of(reference.flash, image, kFcoeBoot));
}

// Both boot codes need the flash layout table locator behind a chain that
// ends; a chain without a last image passes the NIC check but cannot be
// fitted as FCoE boot code.
TEST_F(CnaCombine, BootCodeLocatorsAndChainsDecideTheBootCodeCodes) {
    struct Case {
        const char* name;
        std::size_t index;
        Bytes component;
        std::uint16_t expected;
        bool copied_as_is;  // the component in the buffer as the image has it
    };
    Bytes not_a_rom = preset.components[kFcoeBoot];
    not_a_rom[0] = 0x00;
    const Case cases[] = {
        {"NIC chain with its locator", kNicBoot, nic_chain(0x8000, true, "ZFLT"), kRegions, true},
        {"NIC chain with other bytes behind it", kNicBoot, nic_chain(0x8000, true, "XFLT"),
         CNA_COMBINE_NIC_BOOT_CODE_FAILED, true},
        {"NIC chain without a last image is not checked", kNicBoot, nic_chain(0x8000, false, nullptr), kRegions, true},
        {"FCoE chain with other bytes behind it", kFcoeBoot, fcoe_chain(true, "ZFLX"),
         CNA_COMBINE_FCOE_BOOT_CODE_FAILED, false},
        {"FCoE chain without a last image", kFcoeBoot, fcoe_chain(false, nullptr), CNA_COMBINE_FCOE_BOOT_CODE_FAILED,
         false},
        {"FCoE boot code whose first image is no expansion ROM", kFcoeBoot, not_a_rom,
         CNA_COMBINE_FCOE_BOOT_CODE_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        p.components[c.index] = c.component;
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, c.expected);
        if (c.copied_as_is) {
            EXPECT_EQ(component_of(r.flash, image, c.index), component_of(image, image, c.index));
        }
        if (c.expected == kRegions)
            expect_stamped_table(r.flash, image, kRegions);
        else
            expect_stopped_at(r, image, c.index);
    }
}

// A writer that cannot place its component ends the walk with its region's
// code: the components before it are in the buffer, nothing after, and no
// table at the start. The plain copies, which cannot fail on a sound image,
// must not count a component that was never copied.
TEST_F(CnaCombine, AComponentPastTheImageGivesItsRegionsCodeAndNoTable) {
    struct Case {
        const char* name;
        std::size_t index;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"NIC boot code", kNicBoot, CNA_COMBINE_NIC_BOOT_CODE_FAILED},
        {"FCoE boot code", kFcoeBoot, CNA_COMBINE_FCOE_BOOT_CODE_FAILED},
        {"MPI config params", kMpiConfig, CNA_COMBINE_FAILED},
        {"MPI firmware", kMpiFirmware, CNA_COMBINE_FAILED},
        {"EDC PHY firmware", kEdcFirmware, CNA_COMBINE_FAILED},
        {"FCoE firmware", kRisc, CNA_COMBINE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The component runs one byte past the image.
        const Bytes image = combinehost::entry_past_the_image(preset, c.index, 0);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, c.expected);
        EXPECT_NE(r.result, validated_count(image));
        expect_stopped_at(r, image, c.index);
    }
}

TEST_F(CnaCombine, AFlashBufferOneByteShortFailsTheComponentItCannotHold) {
    const Bytes image = flashfix::family_image(preset);
    const Combined r = combine(image, image.size() - 1);
    EXPECT_EQ(r.result, CNA_COMBINE_FAILED);
    expect_stopped_at(r, image, kRisc);
}

// Tables whose counts or length do not describe the image: the walk stays
// within both buffers and never answers a count.
TEST_F(CnaCombine, DamagedTablesFailWithoutLeavingTheImage) {
    expect_damaged_tables_fail([](std::uint16_t result) {
        EXPECT_TRUE(result == CNA_COMBINE_FAILED || result == CNA_COMBINE_NIC_BOOT_CODE_FAILED ||
                    result == CNA_COMBINE_FCOE_BOOT_CODE_FAILED)
            << result;
    });
}

TEST_F(CnaCombine, OneEntryAndOneWriterThroughTheExportedRoutines) {
    const Bytes image = flashfix::family_image(preset);
    const auto entry_of = [&](std::size_t index) {
        return ILT_Region_GetRegionByIndex(image.data(), size_of(image), static_cast<std::uint16_t>(index));
    };
    Bytes flash(image.size(), 0);
    EXPECT_EQ(CombineImage(flash.data(), size_of(flash), entry_of(kEdcFirmware), image.data(), size_of(image), info),
              0);
    EXPECT_EQ(component_of(flash, image, kEdcFirmware), component_of(image, image, kEdcFirmware));
    // Only that component, and no table.
    EXPECT_TRUE(all_zero(component_of(flash, image, kMpiFirmware)));
    EXPECT_TRUE(all_zero(slice(flash, 0, kRecord)));

    using Writer = int (*)(std::uint8_t*, std::uint32_t, const std::uint8_t*, std::uint32_t, const ILT_Region_t*);
    struct WriterCase {
        const char* name;
        Writer writer;
        std::size_t index;
    };
    const WriterCase writers[] = {
        {"UpdateFirmware", UpdateFirmware, kRisc},
        {"UpdateMPIConfigParams", UpdateMPIConfigParams, kMpiConfig},
        {"UpdateNICBootCode", UpdateNICBootCode, kNicBoot},
    };
    for (const WriterCase& w : writers) {
        SCOPED_TRACE(w.name);
        Bytes out(image.size(), 0);
        EXPECT_EQ(w.writer(out.data(), size_of(out), image.data(), size_of(image), entry_of(w.index)),
                  COMPONENT_WRITTEN);
        EXPECT_EQ(component_of(out, image, w.index), component_of(image, image, w.index));
        // One byte short of the component's end: nothing copied.
        Bytes shorter(ilt_entry_offset(image, w.index) + flashfix::ilt_entry_length(image, w.index) - 1, 0);
        EXPECT_EQ(w.writer(shorter.data(), size_of(shorter), image.data(), size_of(image), entry_of(w.index)),
                  COMPONENT_FAILED);
        EXPECT_TRUE(all_zero(shorter));
        EXPECT_EQ(w.writer(nullptr, size_of(out), image.data(), size_of(image), entry_of(w.index)), COMPONENT_FAILED);
        EXPECT_EQ(w.writer(out.data(), size_of(out), image.data(), size_of(image), nullptr), COMPONENT_FAILED);
    }

    EXPECT_EQ(CombineImage(nullptr, size_of(flash), entry_of(kRisc), image.data(), size_of(image), info),
              CNA_COMBINE_FAILED);
    EXPECT_EQ(CombineImage(flash.data(), size_of(flash), nullptr, image.data(), size_of(image), info),
              CNA_COMBINE_FAILED);
    EXPECT_EQ(CombineImageComponentsInBuffer(flash.data(), size_of(flash), nullptr, size_of(image), 0,
                                             flashfix::kPresetCardType, info),
              CNA_COMBINE_FAILED);
    EXPECT_EQ(CombineImageComponentsInBuffer(nullptr, size_of(flash), image.data(), size_of(image), 0,
                                             flashfix::kPresetCardType, info),
              CNA_COMBINE_FAILED);
}

}  // namespace

// The Wenna combined flash buffer over the family's fixture image: which
// entries are combined and counted (card types, chip revisions, the CRBInit
// rule, unknown codes, twin entries), each boot code fitted for its own PCI
// function, the layout table stamped at the start, each region's failure
// code with no table written after it, and damaged tables and short buffers
// that must not lead the walk outside the image.
#include "wennacombine_internal.h"

#include "biosutils_internal.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"

#include "flashfix/bootimage.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include "combine_host.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using flashfix::Family;
using flashfix::ImageKind;

using namespace combinehost;
using flashfix::ilt_entry_offset;

// The preset's regions, in table order.
enum Index : std::size_t {
    kFcBoot,      // 0x07
    kNicBoot,     // 0x2E
    kFcoeBoot,    // 0xA2
    kIscsiBoot,   // 0x4F, of the adapter's chip revision
    kCrbInit,     // 0x70
    kBootLoader,  // 0x72
    kVarnick,     // 0x73
    kNicFw,       // 0x97
    kFcFw,        // 0x01
    kFcoeFw,      // 0xA4
    kVpd,         // 0x81: no component of the combiner, counted and copied nowhere
    kRegions
};

bool fitted(std::size_t i) { return i == kFcBoot || i == kFcoeBoot || i == kIscsiBoot; }

// The PCI device ID of every image in the chain at `at` of `b`.
std::vector<std::uint16_t> chain_devices(const Bytes& b, std::size_t at) {
    std::vector<std::uint16_t> ids;
    for (std::size_t o = at; o + flashfix::kDataOffsetAt + 2 <= b.size() && ids.size() < 8;) {
        const std::size_t pcir = o + flashfix::pcir_offset(b, o);
        if (pcir + flashfix::kDataIndicatorAt >= b.size()) break;
        ids.push_back(flashfix::image_device_id(b, o));
        if ((b[pcir + flashfix::kDataIndicatorAt] & 0x80) != 0) break;
        o += std::size_t{flashfix::get16(b, pcir + flashfix::kDataImageUnitsAt)} * 512;
    }
    return ids;
}

// The Wenna adapter of the preset.
class WennaCombine : public combinehost::CombineTest {
protected:
    WennaCombine() : CombineTest(CombineWennaImageComponentsInBuffer, morix::combine_wenna_components) {}

    void SetUp() override {
        CombineTest::SetUp();
        use_adapter(flashfix::family_preset(Family::Wenna), "FGW-2P ADAPTER");
    }

    // The walk with the chip revision given to it and the record's apart.
    Combined combine_with(const Bytes& image, std::uint16_t walk_revision, std::uint16_t record_revision) const {
        SAdapterImageInfo record = info;
        record.ChipRevision = record_revision;
        Combined c{0, Bytes(image.size(), 0)};
        c.result = CombineWennaImageComponentsInBuffer(c.flash.data(), size_of(c.flash), image.data(), size_of(image),
                                                       0, flashfix::kPresetCardType, walk_revision, record);
        return c;
    }
};

TEST_F(WennaCombine, EveryComponentOfTheAdapterLandsAtItsOffsetBehindAStampedTable) {
    const Bytes image = flashfix::family_image(preset);
    const Bytes before = image;
    const Combined c = combine(image);
    EXPECT_EQ(c.result, kRegions);
    for (std::size_t i = 0; i < kVpd; ++i) {
        if (fitted(i)) continue;
        EXPECT_EQ(component_of(c.flash, image, i), component_of(image, image, i)) << "region " << i;
    }
    // The VPD region is no component of the family: counted, copied nowhere.
    EXPECT_TRUE(all_zero(component_of(c.flash, image, kVpd)));
    // The boot code carries the adapter's identity; the image keeps the file's.
    for (const std::size_t i : {kFcBoot, kFcoeBoot}) {
        SCOPED_TRACE(testing::Message() << "region " << i);
        expect_fitted_bios(c.flash, ilt_entry_offset(image, i));
    }
    expect_complete_walk(image, before, c, kRegions);
}

// Each boot code is fitted for the PCI function it boots, whatever device
// its images were built for; the NIC boot code is copied as it is.
TEST_F(WennaCombine, EachBootCodeIsFittedForItsOwnFunction) {
    constexpr std::uint16_t kForeign = 0x8000;
    const auto chain = [](std::initializer_list<ImageKind> kinds) {
        return flashfix::boot_chain(kinds, kForeign, 0x0301);
    };
    struct Case {
        const char* name;
        std::size_t index;
        Bytes chain;
        std::vector<std::uint16_t> expected;  // the combined chain's device IDs
    };
    const Case cases[] = {
        {"FC boot code through the FCoE writer, for 0x2031",
         kFcBoot,
         chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}),
         {kForeign, WENNA_FC_DEVICE_ID, WENNA_FC_DEVICE_ID}},
        {"FCoE boot code, for 0x8031",
         kFcoeBoot,
         chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}),
         {kForeign, WENNA_FCOE_DEVICE_ID, WENNA_FCOE_DEVICE_ID}},
        {"iSCSI boot code, for 0x8032 (PXE left alone)",
         kIscsiBoot,
         chain({ImageKind::Pxe, ImageKind::Efi}),
         {kForeign, WENNA_ISCSI_DEVICE_ID}},
        {"NIC boot code, copied as it is",
         kNicBoot,
         chain({ImageKind::StandardBios, ImageKind::Efi}),
         {kForeign, kForeign}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        p.components[c.index] = c.chain;
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image);
        ASSERT_EQ(r.result, kRegions);
        const std::size_t at = ilt_entry_offset(image, c.index);
        EXPECT_EQ(chain_devices(image, at), std::vector<std::uint16_t>(c.expected.size(), kForeign));
        EXPECT_EQ(chain_devices(r.flash, at), c.expected);
        if (c.index == kNicBoot) {
            EXPECT_EQ(component_of(r.flash, image, c.index), c.chain);
        }
    }
}

// Which entries the walk takes: the rest of the preset always combines, the
// Varnick entry (or the CRBInit entry) is changed as each row has it.
TEST_F(WennaCombine, EntriesAreCombinedAndCountedByCardTypeChipRevisionAndRegion) {
    const std::uint16_t ours = flashfix::kPresetCardType;
    const std::uint16_t rev = preset.chip_revision;
    const EntryRow rows[] = {
        {"unknown region 0x74 (K4X firmware) counts, copied nowhere", kVarnick, 0x74, ours, 0, kRegions, false},
        {"unknown region 0xE1 counts, copied nowhere", kVarnick, 0xE1, ours, 0, kRegions, false},
        {"unknown region 0x71 of the adapter's revision counts", kVarnick, 0x71, ours, rev, kRegions, false},
        {"card type of another adapter", kVarnick, 0x73, 0x0004, 0, kRegions - 1, false},
        {"chip revision of another adapter", kVarnick, 0x73, ours, 0x05, kRegions - 1, false},
        {"card type 0 applies to every adapter", kVarnick, 0x73, 0, 0, kRegions, true},
        {"card type 0 with the adapter's revision", kVarnick, 0x73, 0, rev, kRegions, true},
        {"the swap bit takes no part", kVarnick, 0x73, static_cast<std::uint16_t>(ours | 0x8000), rev, kRegions, true},
        {"a card type naming ours among others", kVarnick, 0x73, static_cast<std::uint16_t>(ours | 0x0004), 0, kRegions,
         true},
        {"CRBInit of revision 0", kCrbInit, 0x70, ours, 0, kRegions, true},
        {"CRBInit of the adapter's revision", kCrbInit, 0x70, ours, rev, kRegions, true},
        {"CRBInit of another revision", kCrbInit, 0x70, ours, 0x05, kRegions - 1, false},
    };
    expect_entry_rows(rows, kNicFw, kRegions);
}

// CRBInit of revision 0 is combined for every adapter revision; one of a
// given revision only when the record names it, even when the walk was
// given that revision: it then counts, copied nowhere.
TEST_F(WennaCombine, CrbInitFollowsTheRecordsChipRevision) {
    struct Case {
        const char* name;
        std::uint16_t entry_revision;
        std::uint16_t walk_revision;
        std::uint16_t record_revision;
        bool copied;
    };
    const Case cases[] = {
        {"revision 0 on revision 0x01", 0, 0x01, 0x01, true},
        {"revision 0 on revision 0x02", 0, 0x02, 0x02, true},
        {"revision 0 on revision 0x7F", 0, 0x7F, 0x7F, true},
        {"revision 0 on a record apart from the walk", 0, 0x01, 0x03, true},
        {"the walk's revision but not the record's", 0x03, 0x03, 0x02, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        p.table.regions[kCrbInit].chip_revision = c.entry_revision;
        // The iSCSI entry would follow the walk's revision: make it fit any.
        p.table.regions[kIscsiBoot].chip_revision = 0;
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine_with(image, c.walk_revision, c.record_revision);
        EXPECT_EQ(r.result, kRegions);
        const Bytes got = component_of(r.flash, image, kCrbInit);
        if (c.copied)
            EXPECT_EQ(got, component_of(image, image, kCrbInit));
        else
            EXPECT_TRUE(all_zero(got));
        EXPECT_EQ(component_of(r.flash, image, kBootLoader), component_of(image, image, kBootLoader));
        expect_stamped_table(r.flash, image, kRegions);
    }
}

// Two NIC firmware entries for the card type: both are copied, each to its
// offset, and both count; a second one over the first's place leaves its
// own bytes in the image copied nowhere.
TEST_F(WennaCombine, TwoEntriesOfOneRegionAreBothCopiedAndCounted) {
    for (const bool same_place : {false, true}) {
        SCOPED_TRACE(same_place ? "over the first's place" : "each at its own place");
        expect_twin_entry(0x97, kNicFw, kRegions, same_place);
    }
}

TEST_F(WennaCombine, OnlyTheTimeStampEntryCombinesNothingAndStillStampsTheTable) { expect_only_time_stamp_entry(); }

// A writer that fails ends the walk with its region's code: the components
// before it are in the buffer, nothing after, and no table at the start.
TEST_F(WennaCombine, AComponentPastTheImageGivesItsRegionsCodeAndNoTable) {
    expect_entries_past_the_image_fail(
        {
            {"FC boot code", kFcBoot, 0, 0xEC},
            {"NIC boot code", kNicBoot, 0, 0xEF},
            {"FCoE boot code", kFcoeBoot, 0, 0xEC},
            {"iSCSI boot code", kIscsiBoot, 0, 0xE9},
            {"CRBInit", kCrbInit, 0, 0xEF},
            {"boot loader", kBootLoader, 0, 0xEF},
            {"Varnick", kVarnick, 0, 0xEF},
            {"NIC/CNA firmware", kNicFw, 0, 0xEB},
            {"FC firmware", kFcFw, 0, 0xEB},
            {"FCoE firmware", kFcoeFw, 0, 0xEB},
        },
        kRegions, Earlier::NotZero, {kVpd});
}

// Entries the combiner never copies do not fail the walk even when they
// reach past the image: an unknown code, and a CRBInit entry of a revision
// the walk was given but the record does not name, both count.
TEST_F(WennaCombine, EntriesLeftOutAreNotCopiedEvenWhenPastTheImage) {
    struct Case {
        const char* name;
        std::size_t index;
        std::uint16_t chip_revision;  // the entry's and the walk's
    };
    const Case cases[] = {{"VPD region 0x81", kVpd, 0x02}, {"CRBInit of another revision", kCrbInit, 0x05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        p.table.regions[c.index].chip_revision = c.chip_revision;
        p.table.regions[kIscsiBoot].chip_revision = 0;
        const Bytes image = combinehost::entry_past_the_image(p, c.index, 0);
        const Combined r = combine_with(image, c.chip_revision, preset.chip_revision);
        EXPECT_EQ(r.result, kRegions);
        EXPECT_TRUE(all_zero(slice(r.flash, ilt_entry_offset(image, c.index), 16)));
        EXPECT_EQ(component_of(r.flash, image, kFcoeFw), component_of(image, image, kFcoeFw));
        expect_stamped_table(r.flash, image, kRegions);
    }
}

// Nothing after unfit boot code is combined.
TEST_F(WennaCombine, BootCodeThatCannotBeFittedGivesItsCodeAndNoTable) {
    struct Case {
        const char* name;
        std::size_t index;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"FC boot code", kFcBoot, WENNA_COMBINE_FCOE_FAILED},
        {"FCoE boot code", kFcoeBoot, WENNA_COMBINE_FCOE_FAILED},
        {"iSCSI boot code", kIscsiBoot, WENNA_COMBINE_ISCSI_FAILED},
        // The NIC boot code is copied, never fitted: a broken chain still combines.
        {"NIC boot code", kNicBoot, kRegions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_unfittable_boot_code(c.index, c.expected, c.index + 1, kRegions);
    }
}

// A flash buffer one byte short fails the component it cannot hold; when
// the last byte belongs to a component the family never copies, the walk
// completes.
TEST_F(WennaCombine, AFlashBufferOneByteShort) {
    {
        SCOPED_TRACE("the last component is firmware");
        FamilyPreset p = preset;
        p.table.regions.pop_back();
        p.components.pop_back();
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image, image.size() - 1);
        EXPECT_EQ(r.result, WENNA_COMBINE_FIRMWARE_FAILED);
        EXPECT_EQ(component_of(r.flash, image, kFcFw), component_of(image, image, kFcFw));
        expect_no_table(r.flash);
    }
    {
        SCOPED_TRACE("the last component is the VPD region, copied nowhere");
        const Bytes image = flashfix::family_image(preset);
        const Combined r = combine(image, image.size() - 1);
        EXPECT_EQ(r.result, kRegions);
        EXPECT_EQ(component_of(r.flash, image, kFcoeFw), component_of(image, image, kFcoeFw));
        expect_stamped_table(r.flash, image, kRegions);
    }
}

// Tables whose counts or length do not describe the image: the walk stays
// within both buffers and never answers a count.
TEST_F(WennaCombine, DamagedTablesFailWithoutLeavingTheImage) {
    expect_damaged_tables_fail([](std::uint16_t result) {
        EXPECT_GE(result, WENNA_COMBINE_ISCSI_FAILED);
        EXPECT_LE(result, WENNA_COMBINE_FAILED);
    });
}

TEST_F(WennaCombine, OneEntryThroughTheExportedCombiner) {
    const Bytes image = flashfix::family_image(preset);
    const ILT_Region_t* entry = ILT_Region_GetRegionByIndex(image.data(), size_of(image), kFcFw);
    ASSERT_NE(entry, nullptr);
    Bytes flash(image.size(), 0);
    EXPECT_EQ(CombineWennaImage(flash.data(), size_of(flash), entry, image.data(), size_of(image), info), 0);
    EXPECT_EQ(component_of(flash, image, kFcFw), component_of(image, image, kFcFw));
    // Only that component.
    EXPECT_TRUE(all_zero(component_of(flash, image, kNicFw)));
    EXPECT_TRUE(all_zero(component_of(flash, image, kFcoeFw)));
    EXPECT_TRUE(all_zero(slice(flash, 0, kRecord)));

    EXPECT_EQ(CombineWennaImage(nullptr, size_of(flash), entry, image.data(), size_of(image), info),
              WENNA_COMBINE_FAILED);
    EXPECT_EQ(CombineWennaImage(flash.data(), size_of(flash), nullptr, image.data(), size_of(image), info),
              WENNA_COMBINE_FAILED);
    EXPECT_EQ(CombineWennaImage(flash.data(), size_of(flash), entry, nullptr, size_of(image), info),
              WENNA_COMBINE_FAILED);
    EXPECT_EQ(CombineWennaImageComponentsInBuffer(flash.data(), size_of(flash), nullptr, size_of(image), 0,
                                                  flashfix::kPresetCardType, preset.chip_revision, info),
              WENNA_COMBINE_FAILED);
    EXPECT_EQ(CombineWennaImageComponentsInBuffer(nullptr, size_of(flash), image.data(), size_of(image), 0,
                                                  flashfix::kPresetCardType, preset.chip_revision, info),
              WENNA_COMBINE_FAILED);
}

}  // namespace

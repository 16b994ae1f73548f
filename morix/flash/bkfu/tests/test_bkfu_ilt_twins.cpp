// Where the library's layout-table and component operations part from the
// tool engine's of the same names: each case runs through both, and both
// answers are checked, so that a shared body that lost one side's rule
// shows on that side.
#include "morix/bkfuilt.h"

#include "components_internal.h"
#include "familyvalidation_internal.h"
#include "flashversions_internal.h"
#include "flt_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"

#include "test_bkfu_ilt_tables.h"

#include "flashfix/components.h"
#include "flashfix/flt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using namespace bkfu_ilt_test;
using flashfix::CardList;
using flashfix::ilt_region;
using flashfix::IltRegion;
using flashfix::IltSpec;

class BkfuIltTwins : public LibraryLog {};

// The entry takes its subsystem ids vendor first, but the compare functions take the adapter's
// subsystem device before its vendor. An entry built from (kSsvid, kSsdid) is thus matched by
// passing kSsdid, then kSsvid.
ILT_CardTypeList_Entry_t card(std::uint16_t device, std::uint16_t ssvid, std::uint16_t ssdid) {
    return ILT_CardTypeList_Entry_t{0x1E6B, device, ssvid, ssdid};
}

// A table whose last list, of card type 2, names the adapter after
// `others` lists of card type 1 (or, with `in_one_list`, after `others`
// entries of its own list) that name another adapter.
Bytes late_card_table(std::size_t others, bool in_one_list) {
    IltSpec t = adapter_table({ilt_region(0x97)});
    // This entry must not match the adapter. In the one-list form every entry shares card type 2,
    // so an early match would give the expected answer without the walk getting as far as the last
    // entry.
    const flashfix::CardEntry other = entry(0x8020, kSsvid, 0x0999);
    // The lists that `adapter_table` brings go first; if one of them named the adapter, it would
    // be found ahead of the late one.
    t.lists.clear();
    if (in_one_list) {
        // The parentheses ask for `others` copies of the entry. With 299 of them the adapter lands
        // at index 299, the 300th entry.
        CardList list{2, std::vector<flashfix::CardEntry>(others, other), {}};
        list.entries.push_back(entry(kK4X));
        t.lists.push_back(list);
    } else {
        t.lists.assign(others, CardList{1, {other}, {}});
        t.lists.push_back(CardList{2, {entry(kK4X)}, {}});
    }
    return flashfix::ilt_table(t);
}

// 230 regions, the firmware of revision 0x58 the last of them.
Bytes wide_region_image() {
    // The firmware sits at index 229, behind entries of another code, so a walk that gives up
    // early or refuses the table does not find it. No components are supplied, as the table alone
    // is what the wide row asks about.
    std::vector<IltRegion> regions(229, ilt_region(0x72));
    regions.push_back(ilt_region(0x97, 0, 0x58));
    return flashfix::ilt_image(adapter_table(regions), {});
}

// A layout-table image around one component of region `code`.
struct OneComponent {
    Bytes image;
    // The region is looked up on each call and not stored, so the answer belongs to the `image`
    // the struct holds at that moment, even after the struct was copied or moved. Index 0 is the
    // single region that `one_component` puts in.
    const ILT_Region_t* region() const { return bkfuILT_Region_GetRegionByIndex(image.data(), size32(image), 0); }
};

OneComponent one_component(std::uint16_t code, std::uint16_t chip_revision, const Bytes& component) {
    return {flashfix::ilt_image(adapter_table({ilt_region(code, 0, chip_revision)}), {component})};
}

TEST_F(BkfuIltTwins, EachDifferenceHoldsOnBothSides) {
    // Both sides are wrapped in closures without arguments, because the twins differ in parameters
    // and return types: several library functions take a device id the tool's lack, and some tool
    // functions take a chip revision the library's lack. Results are widened to 32 bits so that
    // one row type fits them.
    struct Row {
        const char* name;
        std::function<std::uint32_t()> library;
        std::uint32_t library_result;
        std::function<std::uint32_t()> tool;
        std::uint32_t tool_result;
    };

    flashfix::LocatorSpec lower;
    lower.signature = {'z', 'f', 'l', 't'};
    const Bytes lower_locator = flashfix::locator(lower);
    flashfix::LocatorSpec odd_offset;
    // Only the low byte, 0x80, is unusual here; the rest is that of the table offset 0x003F1000.
    odd_offset.offset = 0x003F1080;
    const Bytes odd_locator = flashfix::locator(odd_offset);

    // The library reads 0xFFFF in both subsystem ids as any subsystem on a Wenna adapter, but not
    // on a K4X one. The tool is given no device id and compares the ids as plain numbers: 0xFFFF
    // against 0x1234 fails, 0xFFFF against 0xFFFF matches.
    const ILT_CardTypeList_Entry_t wenna_any = card(0x8031, 0xFFFF, 0xFFFF);
    // The wildcard is on the adapter's side here: a subsystem device of 0xFFFF matches the entry's
    // 0x1234 in the library although the device ids, 0x8044 and 0x8041, differ too. The vendor,
    // 0x1E6B, is the same on both.
    const ILT_CardTypeList_Entry_t drusa = card(0x8041, 0x1E6B, 0x1234);
    const ILT_CardTypeList_Entry_t fc = card(0x2532, kSsvid, kSsdid);

    IltSpec default_first = adapter_table({ilt_region(0x97)});
    // Both lists name the adapter, so the answer shows which one the walk stopped at: 0 for the
    // default list, 4 for the one after it.
    default_first.lists = {CardList{0, {entry(kK4X)}, {}}, CardList{4, {entry(kK4X)}, {}}};
    const Bytes default_then_4 = flashfix::ilt_table(default_first);

    const Bytes version3 = flashfix::ilt_image(adapter_table({ilt_region(0x97)}, 3), {flashfix::component(64)});
    // 299 foreign lists or entries put the adapter in place 300, which an 8-bit counter cannot
    // reach.
    const Bytes many_lists = late_card_table(299, false);
    const Bytes long_list = late_card_table(299, true);
    const Bytes wide = wide_region_image();

    flashfix::TrailerSpec broken = flashfix::bootloader_spec();
    broken.sum = flashfix::Sum::Wrong;
    // The region's revision, 0x50, is the one the tool is later called with, and there the tool
    // passes the component despite its wrong sum. The library's function has no revision
    // parameter, so the sum decides.
    const OneComponent old_revision_bootloader = one_component(0x72, 0x50, flashfix::trailer_component(broken));
    flashfix::TrailerSpec small = flashfix::bootloader_spec();
    small.length = 4096;
    const OneComponent small_bootloader = one_component(0x72, 0, flashfix::trailer_component(small));
    flashfix::NicFirmwareSpec bad_firmware;
    bad_firmware.sum = flashfix::Sum::Wrong;
    // The wrong sum makes a skipped check visible: the tool, asked for revision 0x50, returns 1
    // for this 0x58 entry, and the library, which gets no revision, returns 0.
    const OneComponent other_revision_firmware = one_component(0x97, 0x58, flashfix::nic_firmware(bad_firmware));

    // The component rows share these two records. That does no harm because the rows compare
    // return values only and read no version back.
    SBkfuImageVersions library_record{};
    SCnaFlashImageVersions tool_record{};
    const std::uint16_t none = ILT_CARD_TYPE_NONE;

    // Building the array calls nothing; the closures hold references to the locals above and run
    // in the loop below, so those locals must stay in this function.
    const Row rows[] = {
        {"locator \"zflt\": the library compares exactly",
         [&] { return bkfuValidateFLTLocator(lower_locator.data(), 16); }, 0,
         [&] { return ValidateFLTLocator(lower_locator.data(), 16); }, 1},
        {"locator with a non-zero offset low byte: the library does not read it",
         [&] { return bkfuValidateFLTLocator(odd_locator.data(), 16); }, 1,
         [&] { return ValidateFLTLocator(odd_locator.data(), 16); }, 0},
        {"Wenna entry of any subsystem, Wenna FC adapter",
         [&] { return bkfuILT_CardTypeList_CompareSignature(&wenna_any, 0x2031, 0x1234, 0x5678); }, 1,
         [&] { return ILT_CardTypeList_CompareSignature(&wenna_any, 0x1234, 0x5678); }, 0},
        {"Wenna entry, K4X adapter of subsystem ids 0xFFFF",
         [&] { return bkfuILT_CardTypeList_CompareSignature(&wenna_any, kK4X, 0xFFFF, 0xFFFF); }, 0,
         [&] { return ILT_CardTypeList_CompareSignature(&wenna_any, 0xFFFF, 0xFFFF); }, 1},
        {"Drusa entry, adapter subsystem device 0xFFFF",
         [&] { return bkfuILT_CardTypeList_CompareSignature(&drusa, 0x8044, 0xFFFF, 0x1E6B); }, 1,
         [&] { return ILT_CardTypeList_CompareSignature(&drusa, 0xFFFF, 0x1E6B); }, 0},
        {"entry of an FC device id with the adapter's subsystem ids",
         [&] { return bkfuILT_CardTypeList_CompareSignature(&fc, 0x2532, kSsdid, kSsvid); }, 0,
         [&] { return ILT_CardTypeList_CompareSignature(&fc, kSsdid, kSsvid); }, 1},
        {"default list, then card type 4: the K4X walk takes default lists",
         [&] {
             return bkfuILT_K4XCardTypeList_GetMyCardTypeFromCardList(default_then_4.data(), size32(default_then_4),
                                                                      kK4X, kSsdid, kSsvid);
         },
         0,
         [&] {
             return ILT_K4XCardTypeList_GetMyCardTypeFromCardList(default_then_4.data(), size32(default_then_4), kSsdid,
                                                                  kSsvid);
         },
         4},
        {"table version 3",
         [&] { return bkfuValidateILTImageHeader(kK4X, kSsdid, kSsvid, version3.data(), size32(version3)); },
         BKFU_ERR_NO_ILT, [&] { return ValidateILTImageHeader(kSsdid, kSsvid, version3.data(), size32(version3), 0); },
         0},
        {"the adapter in the 300th list",
         [&] {
             return bkfuILT_CardTypeList_GetMyCardTypeFromCardList(many_lists.data(), size32(many_lists), kK4X, kSsdid,
                                                                   kSsvid);
         },
         2,
         [&] {
             return ILT_CardTypeList_GetMyCardTypeFromCardList(many_lists.data(), size32(many_lists), kSsdid, kSsvid);
         },
         none},
        {"the adapter the 300th entry of a list",
         [&] {
             return bkfuILT_K4XCardTypeList_GetMyCardTypeFromCardList(long_list.data(), size32(long_list), kK4X, kSsdid,
                                                                      kSsvid);
         },
         2,
         [&] {
             return ILT_K4XCardTypeList_GetMyCardTypeFromCardList(long_list.data(), size32(long_list), kSsdid, kSsvid);
         },
         none},
        {"230 regions, the firmware last: taken by the library, refused by the tool's walk",
         [&] { return bkfuValidateILTChipVersion(0x58, wide.data(), size32(wide)); }, BKFU_SUCCESS,
         [&] {
             // The walk gives an optional, mapped here to 1 for entries and 0 for a refusal. The
             // two columns of this row do not share a scale: BKFU_SUCCESS is a status, while the
             // tool's 0 means that it refused the table.
             return morix::walked_region_entries(wide.data(), size32(wide), "twins", morix::tool_region_walk)
                            .has_value()
                        ? 1u
                        : 0u;
         },
         0},
        {"image header size", [] { return std::uint32_t{bkfuILT_Header_GetImageHeaderSize()}; }, 32,
         [] { return std::uint32_t{ILT_Header_GetImageHeaderSize()}; }, 22},
        {"bootloader of revision 0x50 with a wrong sum: the library checks every entry it is given",
         [&] {
             return bkfuValidateBootloaderImage(old_revision_bootloader.image.data(),
                                                size32(old_revision_bootloader.image), old_revision_bootloader.region(),
                                                &library_record);
         },
         0,
         [&] {
             return ValidateBootloaderImage(old_revision_bootloader.image.data(), size32(old_revision_bootloader.image),
                                            old_revision_bootloader.region(), &tool_record, 0x50);
         },
         1},
        {"bootloader of 4 KiB: the library takes the entry's length",
         [&] {
             return bkfuValidateBootloaderImage(small_bootloader.image.data(), size32(small_bootloader.image),
                                                small_bootloader.region(), &library_record);
         },
         1,
         [&] {
             // The region's revision is 0, not one that differs from the 0x58 passed here, so the
             // tool's 0 comes from the 4096-byte length and not from a revision rule.
             return ValidateBootloaderImage(small_bootloader.image.data(), size32(small_bootloader.image),
                                            small_bootloader.region(), &tool_record, 0x58);
         },
         0},
        {"K4X firmware of revision 0x58 on an adapter of 0x50",
         [&] {
             return bkfuValidateK4XFirmwareImage(other_revision_firmware.image.data(),
                                                 size32(other_revision_firmware.image),
                                                 other_revision_firmware.region(), &library_record);
         },
         0,
         [&] {
             return ValidateK4XFirmwareImage(other_revision_firmware.image.data(),
                                             size32(other_revision_firmware.image), other_revision_firmware.region(),
                                             &tool_record, 0x50);
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // These are EXPECT checks, so when the library's side fails, the tool's answer is still
        // compared and the log tells which side moved.
        EXPECT_EQ(row.library(), row.library_result);
        EXPECT_EQ(row.tool(), row.tool_result);
    }
}

}  // namespace

// The library's own layout-table checks: the table bounds, the header and
// chip-version checks, card-type matching by device family, and the
// component checks into the library's version record.
#include "morix/bkfuilt.h"

#include "test_bkfu_ilt_tables.h"

#include "flashfix/components.h"
#include "flashfix/firmware.h"
#include "flashfix/flt.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace bkfu_ilt_test;
using flashfix::CardList;
using flashfix::ilt_region;
using flashfix::IltRegion;
using flashfix::IltSpec;

// Builds layout tables and images in memory from flashfix specs, damages one property at a time,
// and compares the library's answer with the expected status, match, card type or version record.
// Most tests run rows through one loop: a spec becomes bytes, the bytes and a size go to a bkfu
// call, and SCOPED_TRACE names the row that failed. The fixture inherits a log callback that
// gathers lines in one static vector, emptied at each test's start, so a log check can see lines
// from earlier calls in the same test. Where a size is passed apart from the buffer, a smaller one
// stands for a truncated image.
class BkfuIlt : public LibraryLog {};

// --- table bounds -------------------------------------------------------------

// A table of `regions` regions and one list of `entries` entries.
Bytes bounded_table(std::size_t regions, std::size_t entries) {
    // The time stamp takes one more entry slot after the regions, so 255 regions make the 256
    // entries that the bounds rows talk about, and 256 regions make 257.
    IltSpec t;
    t.regions.assign(regions, ilt_region(0x97));
    // The list has card type 1, and its last member is left empty so that no stored entry count is
    // forced. Tests that need a lying count set that member instead.
    CardList list{1, {}, {}};
    list.entries.assign(entries, entry(kK4X));
    t.lists = {list};
    return flashfix::ilt_table(t);
}

// A header counting no entries, then the card-type header (no lists).
Bytes empty_count_table() {
    // Offset 10 holds the entry count. With a count of 0 neither regions nor a time stamp follow,
    // so the card-type header moves up to offset 32, directly behind the table header. Cutting at
    // 40 leaves just its 8 bytes, and the zero at 32 says that no lists follow.
    Bytes b = flashfix::ilt_table(IltSpec{});
    flashfix::put16(b, 10, 0);
    b.resize(40);
    flashfix::put16(b, 32, 0);
    return b;
}

// Both limits are tested on each side: 256 entries pass and 257 fail, 1024 entries in a list pass
// and 1025 fail. The size rows then cut the table inside one structure after another, and the log
// line shows which step refused, since the return value is 0 for all of them.
TEST_F(BkfuIlt, TableBoundsTakeOnlyWholeTablesWithinTheLimits) {
    struct Row {
        const char* name;
        Bytes table;
        std::optional<std::uint32_t> size;  // default: the whole table
        std::uint32_t expected;
        const char* log;  // the failing step's line
    };
    // Two list entries put an entry at the very end of the table, so a size one byte short cuts
    // the last one and the walk has to notice it there, not at a header.
    const Bytes exact = bounded_table(255, 2);
    const Bytes no_lists = [] {
        Bytes b = bounded_table(1, 1);
        // Only the count is changed. The walk accepts the one list present, then looks for the
        // second list's header where the table has already ended.
        flashfix::put16(b, flashfix::card_header_at(1), 3);  // three lists, one there
        return b;
    }();
    // The cut sizes follow from 32-byte slots. With three regions the header and regions end at
    // 128: a size of 112 stops halfway through the third region, 136 leaves 8 bytes of the time
    // stamp, and 164 leaves 4 bytes of the card-type header at 160. In the table counting 0 that
    // header spans 32 to 39, so a size of 39 misses its last byte.
    const Row rows[] = {
        {"256 entries, buffer exactly the table", exact, {}, 1, nullptr},
        {"256 entries, a byte short", exact, size32(exact) - 1, 0, "missing ILT_CardTypeList_Entry_t"},
        {"257 entries", bounded_table(256, 1), {}, 0, "invalid ILT Region count"},
        {"1024 entries in a list", bounded_table(1, 1024), {}, 1, nullptr},
        {"1025 entries in a list", bounded_table(1, 1025), {}, 0, "invalid ILT Region count"},
        {"no region entries at all", bounded_table(3, 1), 32 + 2 * 32 + 16, 0, "missing ILT_Region_t"},
        {"no time stamp", bounded_table(3, 1), 4 * 32 + 8, 0, "no ILT_Timestamp_t"},
        {"no card-type header", bounded_table(3, 1), 5 * 32 + 4, 0, "no ILT_CardTypeHeader_t"},
        {"a list header missing", no_lists, {}, 0, "no ILT_CardTypeList_t header"},
        {"count 0: card-type header at 32", empty_count_table(), {}, 1, nullptr},
        {"count 0, card-type header cut", empty_count_table(), 39, 0, "no ILT_CardTypeHeader_t"},
        {"31 bytes", exact, 31, 0, "no ILT_Header_t"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, because two rows can expect the same message and a line left by an
        // earlier row would satisfy the check.
        lines.clear();
        EXPECT_EQ(bkfuILT_ValidateILTHeader(row.table.data(), row.size.value_or(size32(row.table))), row.expected);
        if (row.log != nullptr) {
            EXPECT_TRUE(logged(row.log));
        }
    }
    // The size given is plausible, so the null pointer alone has to cause the 0.
    EXPECT_EQ(bkfuILT_ValidateILTHeader(nullptr, 4096), 0u);
}

// --- header check -------------------------------------------------------------

Bytes k4x_image(std::uint16_t version = 2) {
    // The smallest image that the K4X adapter accepts: one 0x97 region with a 64-byte component
    // behind the table. Versions 1 and 2 pass the header check, while 0 and 3 are used to make it
    // fail.
    return flashfix::ilt_image(adapter_table({ilt_region(0x97)}, version), {flashfix::component(64)});
}

// The status tells which step refused. A null image gives BKFU_ERR_FAILED, a size under 32 bytes
// BKFU_ERR_NO_CARD_TYPE, a bad signature its own code, and a bad version, count, length or
// component range BKFU_ERR_NO_ILT. An adapter that no typed list names shares
// BKFU_ERR_NO_CARD_TYPE with the short size, so that code alone does not tell the two apart.
TEST_F(BkfuIlt, HeaderCheckAnswersPerStep) {
    struct Row {
        const char* name;
        Bytes image;
        std::uint32_t device;
        std::uint32_t image_size;  // 0: the whole image
        BkfuStatus expected;
    };
    // Changes the spec before the image is built. The cases below that write into finished bytes
    // are for values placed directly at an offset.
    const auto with = [](const std::function<void(IltSpec&)>& change) {
        IltSpec t = adapter_table({ilt_region(0x97)});
        change(t);
        return flashfix::ilt_image(t, {flashfix::component(64)});
    };
    // A component pointed past the image: 0xFFFF0000 + 0x20000 wraps in 32
    // bits.
    const Bytes far_entry = [] {
        // The first region entry starts at 32. Its component offset is at +6 and its size at +10,
        // each stored as two 16-bit halves with the low half first, giving 0xFFFF0000 and
        // 0x00020000. The checksum is not recomputed after these writes, which does not decide the
        // result because a wrong sum is only logged.
        Bytes b = k4x_image();
        flashfix::put16(b, 32 + 6, 0x0000);
        flashfix::put16(b, 32 + 8, 0xFFFF);
        flashfix::put16(b, 32 + 10, 0x0000);
        flashfix::put16(b, 32 + 12, 0x0002);
        return b;
    }();
    const Bytes long_table = [] {
        // The buffer is larger than the small table copied into it, and the rest stays zero.
        // Offset 6 holds the table length, which now claims 65,534 bytes where 100 exist, so the
        // length must be compared with the image size before anything relies on it.
        Bytes b(100, 0);
        IltSpec t = adapter_table({});
        t.lists.clear();
        const Bytes table = flashfix::ilt_table(t);
        std::memcpy(b.data(), table.data(), table.size());
        flashfix::put16(b, 6, 0xFFFE);
        return b;
    }();
    const Bytes short_length = [] {
        Bytes b = k4x_image();
        // The value is 62, less than the 64 bytes that the header and a single entry need. The
        // buffer itself is whole, so the stored length is what fails.
        flashfix::put16(b, 6, 2 * 32 - 2);  // under (N + 1) x 32
        return b;
    }();
    const Bytes wide_count = [] {
        Bytes b = flashfix::ilt_table(adapter_table({}));
        // Only the header is left, so any entry the count promises lies outside the buffer.
        b.resize(32);
        flashfix::put16(b, 10, 0xFFFF);
        return b;
    }();
    // Two card rows set the matching rule. Adapter 0x8020 passes with an entry for 0x8021, as both
    // belong to the K4X family. When the type-1 entry carries another subsystem device, the
    // default list still names the adapter, yet the check fails: a match in the default list alone
    // is not enough here.
    const Row rows[] = {
        {"version 2", k4x_image(2), kK4X, 0, BKFU_SUCCESS},
        {"version 1", k4x_image(1), kK4X, 0, BKFU_SUCCESS},
        {"version 2, wrong checksum: only logged", with([](IltSpec& t) { t.sum = flashfix::Sum::Wrong; }), kK4X, 0,
         BKFU_SUCCESS},
        {"version 0", k4x_image(0), kK4X, 0, BKFU_ERR_NO_ILT},
        {"31 bytes", k4x_image(), kK4X, 31, BKFU_ERR_NO_CARD_TYPE},
        {"signature ZILt", with([](IltSpec& t) {
             t.signature = {'Z', 'I', 'L', 't'};
         }),
         kK4X, 0, BKFU_ERR_ILT_SIGNATURE},
        {"first layout ZFIM", with([](IltSpec& t) {
             t.signature = {'Z', 'F', 'I', 'M'};
         }),
         kK4X, 0, BKFU_SUCCESS},
        {"adapter of another family", k4x_image(), 0x8031, 0, BKFU_ERR_NO_CARD_TYPE},
        {"only the default list names the adapter",
         with([](IltSpec& t) { t.lists[1].entries = {entry(kK4X, kSsvid, 0x0999)}; }), kK4X, 0, BKFU_ERR_NO_CARD_TYPE},
        {"K4X entry, another K4X function", k4x_image(), 0x8020, 0, BKFU_SUCCESS},
        {"32-byte ZILT counting 0xFFFF entries", wide_count, kK4X, 0, BKFU_ERR_NO_ILT},
        {"table length 0xFFFE in 100 bytes", long_table, kK4X, 0, BKFU_ERR_NO_ILT},
        {"table length under its entries", short_length, kK4X, 0, BKFU_ERR_NO_ILT},
        {"component at 0xFFFF0000 of 0x20000 bytes", far_entry, kK4X, 0, BKFU_ERR_NO_ILT},
        {"image cut inside a component", k4x_image(), kK4X, size32(k4x_image()) - 1, BKFU_ERR_NO_ILT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::uint32_t size = row.image_size != 0 ? row.image_size : size32(row.image);
        EXPECT_EQ(bkfuValidateILTImageHeader(row.device, kSsdid, kSsvid, row.image.data(), size), row.expected);
    }
    // A null image is answered apart from a short one: BKFU_ERR_FAILED, not the
    // BKFU_ERR_NO_CARD_TYPE of the 31-byte row.
    EXPECT_EQ(bkfuValidateILTImageHeader(kK4X, kSsdid, kSsvid, nullptr, 4096), BKFU_ERR_FAILED);
}

// A wrong sum leaves a 16-bit total of 0xFFFF, logged in decimal as 65535, and the image is still
// accepted. An unsupported version is logged in hex and does stop the check.
TEST_F(BkfuIlt, HeaderCheckLogsAWrongChecksumAndAnUnsupportedVersion) {
    IltSpec t = adapter_table({ilt_region(0x97)});
    t.sum = flashfix::Sum::Wrong;
    const Bytes wrong_sum = flashfix::ilt_image(t, {flashfix::component(64)});
    EXPECT_EQ(bkfuValidateILTImageHeader(kK4X, kSsdid, kSsvid, wrong_sum.data(), size32(wrong_sum)), BKFU_SUCCESS);
    EXPECT_TRUE(logged("ILT Buffer Checksum is 65535, instead of zero"));

    const Bytes v3 = k4x_image(3);
    EXPECT_EQ(bkfuValidateILTImageHeader(kK4X, kSsdid, kSsvid, v3.data(), size32(v3)), BKFU_ERR_NO_ILT);
    EXPECT_TRUE(logged("bkfuValidateILTImageHeader: Unsupported ILT tableVersion=0x3"));
}

// --- chip-version check ---------------------------------------------------------

TEST_F(BkfuIlt, ChipVersionNeedsTheFirmwareRegionOfTheRevision) {
    // The third argument of ilt_region is the chip revision a region is meant for, and leaving it
    // out gives a region without one.
    struct Row {
        const char* name;
        std::uint16_t revision;
        std::vector<IltRegion> regions;
        BkfuStatus expected;
    };
    // Revision 0x54 takes its firmware from region 0x74, the other nonzero revisions here from
    // 0x97. Once a region in the table carries a revision, the 0x97 region has to carry the chip's
    // own: for 0x5C a plain 0x97 passes next to a plain 0x72, but fails when that 0x72 is marked
    // 0x58.
    const Row rows[] = {
        {"0x54: firmware in 0x74", 0x54, {ilt_region(0x74)}, BKFU_SUCCESS},
        {"0x54: only 0x97", 0x54, {ilt_region(0x97)}, BKFU_ERR_NO_FIRMWARE_REGION},
        {"0x58: 0x97 of 0x58", 0x58, {ilt_region(0x97, 0, 0x58)}, BKFU_SUCCESS},
        {"0x58: 0x97 of 0x54 and 0x5C only",
         0x58,
         {ilt_region(0x97, 0, 0x54), ilt_region(0x97, 0, 0x5C)},
         BKFU_ERR_NO_FIRMWARE_REGION},
        {"0x58: only 0x74", 0x58, {ilt_region(0x74)}, BKFU_ERR_NO_FIRMWARE_REGION},
        {"0x5C: 0x97 without revisions", 0x5C, {ilt_region(0x72), ilt_region(0x97)}, BKFU_SUCCESS},
        {"0x5C: revisions elsewhere, none its own",
         0x5C,
         {ilt_region(0x97), ilt_region(0x72, 0, 0x58)},
         BKFU_ERR_NO_FIRMWARE_REGION},
        {"0x01: any other revision takes 0x97", 0x01, {ilt_region(0x97)}, BKFU_SUCCESS},
        {"0: never a firmware region", 0, {ilt_region(0x74), ilt_region(0x97)}, BKFU_ERR_NO_FIRMWARE_REGION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No components are supplied and rows still succeed, so the answer rests on the table's
        // region entries and not on firmware bytes.
        const Bytes image = flashfix::ilt_image(adapter_table(row.regions), {});
        EXPECT_EQ(bkfuValidateILTChipVersion(row.revision, image.data(), size32(image)), row.expected);
    }
    // The lines are not cleared between rows, so this finds the message of the last row, whose
    // revision 0 is printed as two hex digits.
    EXPECT_TRUE(logged("bkfuValidateILTChipVersion: chipRevision 0x00 not found in image"));
}

// The table steps answer with the same codes as in the header check and come before the region
// search. If the search ran first, a damaged image could be reported as
// BKFU_ERR_NO_FIRMWARE_REGION, or its regions read from beyond the buffer.
TEST_F(BkfuIlt, ChipVersionChecksTheTableFirst) {
    const Bytes image = k4x_image();
    EXPECT_EQ(bkfuValidateILTChipVersion(0x58, image.data(), 31), BKFU_ERR_NO_CARD_TYPE);
    Bytes foreign = image;
    // One changed signature byte is enough, and the size stays valid so that the signature step is
    // the one that answers.
    foreign[0] = 'X';
    EXPECT_EQ(bkfuValidateILTChipVersion(0x58, foreign.data(), size32(foreign)), BKFU_ERR_ILT_SIGNATURE);
    EXPECT_EQ(bkfuValidateILTChipVersion(0x58, image.data(), size32(image) - 1), BKFU_ERR_NO_ILT);
    Bytes wide = image;
    flashfix::put16(wide, 10, 0xFFFF);
    EXPECT_EQ(bkfuValidateILTChipVersion(0x58, wide.data(), size32(wide)), BKFU_ERR_NO_ILT);
    EXPECT_EQ(bkfuValidateILTChipVersion(0x58, nullptr, 100), BKFU_ERR_FAILED);
}

// --- card types ------------------------------------------------------------------

TEST_F(BkfuIlt, CardEntriesMatchWithinADeviceFamily) {
    struct Row {
        const char* name;
        flashfix::CardEntry entry;
        // The adapter columns run device, subsystem device, subsystem vendor, the order of the
        // call. The entry's braces put the subsystem vendor before the subsystem device, so equal
        // pairs look swapped within a row.
        std::uint32_t device, ssdid, ssvid;
        std::uint32_t expected;
    };
    // An entry matches when its vendor is 0x1E6B, both device ids are in one family and the
    // subsystem ids agree. 0xFFFF in the entry accepts any subsystem id, and 0xFFFF as the
    // adapter's subsystem device does too, but the subsystem vendor must still agree: the two
    // 0x8044 rows differ in that alone. Equal device ids do not suffice, as 0x2532 against 0x2532
    // gives 0.
    const Row rows[] = {
        {"Wenna entry, any subsystem, Wenna FC adapter", {0x1E6B, 0x8031, 0xFFFF, 0xFFFF}, 0x2031, 0x1234, 0x5678, 1},
        {"Wenna entry, K4X adapter", {0x1E6B, 0x8031, 0xFFFF, 0xFFFF}, 0x8021, 0x1234, 0x5678, 0},
        {"Drusa entry, adapter subsystem device 0xFFFF", {0x1E6B, 0x8041, 0x1E6B, 0x1234}, 0x8044, 0xFFFF, 0x1E6B, 1},
        {"Drusa entry, other subsystem vendor", {0x1E6B, 0x8041, 0x1E6B, 0x1234}, 0x8044, 0xFFFF, 0x1234, 0},
        {"Dervaan pair", {0x1E6B, 0x8000, 0x1E6B, 0x0100}, 0x8001, 0x0100, 0x1E6B, 1},
        {"K4X 0x8023 entry, 0x8020 adapter", {0x1E6B, 0x8023, 0x1E6B, 0x0241}, 0x8020, 0x0241, 0x1E6B, 1},
        {"K4X entry, other subsystem device", {0x1E6B, 0x8021, 0x1E6B, 0x0241}, 0x8021, 0x0242, 0x1E6B, 0},
        {"FC device id entry never matches", {0x1E6B, 0x2532, 0x1E6B, 0x0241}, 0x2532, 0x0241, 0x1E6B, 0},
        {"another vendor", {0x1077, 0x8021, 0xFFFF, 0xFFFF}, 0x8021, 0x0241, 0x1E6B, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ILT_CardTypeList_Entry_t e{row.entry.vendor, row.entry.device, row.entry.subsystem_vendor,
                                         row.entry.subsystem_device};
        EXPECT_EQ(bkfuILT_CardTypeList_CompareSignature(&e, row.device, row.ssdid, row.ssvid), row.expected);
    }
    // The wildcard ids would suit many entries, so the 0 comes from the missing entry.
    EXPECT_EQ(bkfuILT_CardTypeList_CompareSignature(nullptr, 0x8021, 0xFFFF, 0xFFFF), 0u);
}

// Card type 0 marks the default list. The K4X walk returns the first list that names the adapter,
// default or not. The general walk prefers a typed list and falls back to 0 only when the default
// list alone matches.
TEST_F(BkfuIlt, CardTypeWalksTreatDefaultListsPerVariant) {
    IltSpec t = adapter_table({ilt_region(0x97)});
    // The adapter is in list 0 and also second in list 4, behind an entry with another subsystem
    // device. The K4X walk therefore answers 0 and the general walk 4, which also shows that a
    // mismatch does not end the search of a list.
    t.lists = {CardList{0, {entry(kK4X)}, {}}, CardList{4, {entry(0x8020, kSsvid, 0x0999), entry(kK4X)}, {}}};
    const Bytes both = flashfix::ilt_table(t);
    EXPECT_EQ(bkfuILT_K4XCardTypeList_GetMyCardTypeFromCardList(both.data(), size32(both), kK4X, kSsdid, kSsvid), 0);
    EXPECT_EQ(bkfuILT_CardTypeList_GetMyCardTypeFromCardList(both.data(), size32(both), kK4X, kSsdid, kSsvid), 4);
    EXPECT_EQ(bkfuILT_CardTypeList_SearchSignatureInDefaultCardList(both.data(), size32(both), kK4X, kSsdid, kSsvid),
              1u);

    t.lists = {CardList{0, {entry(kK4X)}, {}}};
    const Bytes alone = flashfix::ilt_table(t);
    EXPECT_EQ(bkfuILT_CardTypeList_GetMyCardTypeFromCardList(alone.data(), size32(alone), kK4X, kSsdid, kSsvid), 0);

    // With the adapter in a typed list only, the default-list search must answer 0, so it may not
    // count a match found elsewhere.
    t.lists = {CardList{2, {entry(kK4X)}, {}}};
    const Bytes typed_only = flashfix::ilt_table(t);
    EXPECT_EQ(bkfuILT_CardTypeList_SearchSignatureInDefaultCardList(typed_only.data(), size32(typed_only), kK4X, kSsdid,
                                                                    kSsvid),
              0u);
    EXPECT_EQ(
        bkfuILT_CardTypeList_GetMyCardTypeFromCardList(typed_only.data(), size32(typed_only), 0x8031, kSsdid, kSsvid),
        ILT_CARD_TYPE_NONE);
}

TEST_F(BkfuIlt, CardTypeWalksStopAtTheBufferEnd) {
    // Counts far beyond the table: the walk ends where the buffer does.
    IltSpec t = adapter_table({ilt_region(0x97)});
    // The one real entry must not match, otherwise the walk would return before it reached the
    // false counts. Its subsystem device 0x0999 differs from the adapter's 0x0241.
    t.lists = {CardList{2, {entry(0x8020, kSsvid, 0x0999)}, 0xFFFF}};
    // The number of lists is overstated as well, so neither the loop over lists nor the one over
    // entries can rely on its count to stop in time.
    t.stored_list_count = 0xFFFF;
    const Bytes table = flashfix::ilt_table(t);
    for (const auto walk :
         {bkfuILT_CardTypeList_GetMyCardTypeFromCardList, bkfuILT_K4XCardTypeList_GetMyCardTypeFromCardList}) {
        EXPECT_EQ(walk(table.data(), size32(table), kK4X, kSsdid, kSsvid), ILT_CARD_TYPE_NONE);
    }
}

// --- component checks -------------------------------------------------------------

struct ComponentRow {
    const char* name;
    Bytes component;
    std::uint16_t code;
    std::array<std::uint8_t, 3> region_version;
    // One call shape for all checks, so that a row can hold the RISC check, which takes an extra
    // chip-support argument, beside the others.
    std::function<std::uint32_t(const Bytes&, const ILT_Region_t*, SBkfuImageVersions*)> check;
    std::uint32_t expected;
    // Left empty when the check must leave the record untouched. A failing row can still set it,
    // because some checks store the version before they refuse the component.
    std::optional<std::size_t> recorded_at;  // record byte of the major version
    std::array<std::uint8_t, 3> recorded;
};

// A filled version is no proof of a valid component; only the return value is. RISC, EDC, MPI
// firmware and MPI configuration keep the version in the failing rows here, while the trailer and
// K4X rows that fail leave the record at zero.
TEST_F(BkfuIlt, ComponentChecksRecordTheirVersionInTheLibraryRecord) {
    const auto risc = [](std::uint32_t chip_support) {
        // Captured by value, since the returned function is stored in the row and called after the
        // outer call and its parameter are gone.
        return [=](const Bytes& image, const ILT_Region_t* region, SBkfuImageVersions* v) {
            return bkfuValidateRiscFirmwareImage(image.data(), size32(image), region, v, chip_support);
        };
    };
    const auto image_check = [](auto check) {
        return [=](const Bytes& image, const ILT_Region_t* region, SBkfuImageVersions* v) {
            return check(image.data(), size32(image), region, v);
        };
    };
    flashfix::FirmwareHeaderSpec risc_header;
    risc_header.chip_support = 0x20;
    flashfix::Header36Spec edc_cookie = flashfix::edc_firmware_spec();
    edc_cookie.cookie = 0x5555AAAA;
    flashfix::TrailerSpec small_bootloader = flashfix::bootloader_spec();
    small_bootloader.length = 4096;
    flashfix::TrailerSpec crb_as_varnick = flashfix::crbinit_spec();
    // The rest stays a valid CRBinit trailer, so the signature decides. It is one that the Varnick
    // check accepts, which shows that each check wants its own.
    crb_as_varnick.signature = flashfix::kVarnickSignature;
    flashfix::TrailerSpec bad_sum_varnick = flashfix::varnick_spec();
    bad_sum_varnick.sum = flashfix::Sum::Wrong;
    flashfix::NicFirmwareSpec huge_length;
    // Adding 16 or more to this length passes 32 bits and starts again at 0, so a bounds test on a
    // 32-bit sum could take it for a small one.
    huge_length.stored_length = 0xFFFFFFF0;
    flashfix::MpiConfigSpec long_config;
    long_config.length = 70000;
    flashfix::MpiConfigSpec bad_config_sum;
    bad_config_sum.sum = flashfix::Sum::Wrong;

    // The region's version is compared for MPI firmware: 2.7.1 in the component fails against
    // 2.7.2 in the region. Bootloader, CRBinit, Varnick, K4X firmware and MPI configuration pass
    // with a region version of 1.2.3 that differs from their own, and it is the component's
    // version that gets recorded.
    const ComponentRow rows[] = {
        {"RISC firmware", flashfix::risc_component(risc_header), 0x01, {9, 1, 4}, risc(0x20), 1, 51, {9, 1, 4}},
        {"RISC firmware of another chip: version kept",
         flashfix::risc_component(risc_header),
         0x01,
         {9, 1, 4},
         risc(8),
         0,
         51,
         {9, 1, 4}},
        {"EDC firmware",
         flashfix::header36_component(flashfix::edc_firmware_spec()),
         0x75,
         {2, 7, 1},
         image_check(bkfuValidateEdcFirmwareImage),
         1,
         69,
         {2, 7, 1}},
        {"EDC firmware with the configuration cookie",
         flashfix::header36_component(edc_cookie),
         0x75,
         {2, 7, 1},
         image_check(bkfuValidateEdcFirmwareImage),
         0,
         69,
         {2, 7, 1}},
        {"MPI firmware",
         flashfix::header36_component(flashfix::mpi_firmware_spec()),
         0x76,
         {2, 7, 1},
         image_check(bkfuValidateMpiFirmwareImage),
         1,
         63,
         {2, 7, 1}},
        {"MPI firmware, other region version",
         flashfix::header36_component(flashfix::mpi_firmware_spec()),
         0x76,
         {2, 7, 2},
         image_check(bkfuValidateMpiFirmwareImage),
         0,
         63,
         {2, 7, 1}},
        {"bootloader of 4 KiB",
         flashfix::trailer_component(small_bootloader),
         0x72,
         {1, 2, 3},
         image_check(bkfuValidateBootloaderImage),
         1,
         offsetof(SBkfuImageVersions, BootLoaderVersion) + 3,
         {1, 4, 2}},
        {"CRBinit",
         flashfix::trailer_component(flashfix::crbinit_spec()),
         0x70,
         {1, 2, 3},
         image_check(bkfuValidateCRBinitImage),
         1,
         offsetof(SBkfuImageVersions, CrbInitVersion) + 3,
         {1, 4, 2}},
        {"CRBinit signed as Varnick",
         flashfix::trailer_component(crb_as_varnick),
         0x70,
         {1, 2, 3},
         image_check(bkfuValidateCRBinitImage),
         0,
         {},
         {}},
        {"Varnick",
         flashfix::trailer_component(flashfix::varnick_spec()),
         0x73,
         {1, 2, 3},
         image_check(bkfuValidateVarnickImage),
         1,
         offsetof(SBkfuImageVersions, VarnickVersion) + 3,
         {1, 4, 2}},
        {"Varnick with a wrong sum",
         flashfix::trailer_component(bad_sum_varnick),
         0x73,
         {1, 2, 3},
         image_check(bkfuValidateVarnickImage),
         0,
         {},
         {}},
        {"16-byte trailer component",
         flashfix::component(16),
         0x72,
         {1, 2, 3},
         image_check(bkfuValidateBootloaderImage),
         0,
         {},
         {}},
        {"K4X firmware",
         flashfix::nic_firmware({}),
         0x97,
         {1, 2, 3},
         image_check(bkfuValidateK4XFirmwareImage),
         1,
         offsetof(SBkfuImageVersions, NicFwVersion) + 3,
         {5, 3, 11}},
        {"K4X firmware of length 0xFFFFFFF0",
         flashfix::nic_firmware(huge_length),
         0x97,
         {1, 2, 3},
         image_check(bkfuValidateK4XFirmwareImage),
         0,
         {},
         {}},
        {"MPI configuration",
         flashfix::mpi_config({}),
         0x78,
         {1, 2, 3},
         image_check(bkfuValidateMpiConfigParamImage),
         1,
         81,
         {1, 3, 7}},
        {"MPI configuration, wrong checksum: version kept",
         flashfix::mpi_config(bad_config_sum),
         0x78,
         {1, 2, 3},
         image_check(bkfuValidateMpiConfigParamImage),
         0,
         81,
         {1, 3, 7}},
        {"MPI configuration of 70,000 bytes",
         flashfix::mpi_config(long_config),
         0x78,
         {1, 2, 3},
         image_check(bkfuValidateMpiConfigParamImage),
         0,
         81,
         {1, 3, 7}},
    };
    for (const ComponentRow& row : rows) {
        SCOPED_TRACE(row.name);
        IltRegion region = ilt_region(row.code);
        region.version = row.region_version;
        const Bytes image = flashfix::ilt_image(adapter_table({region}), {row.component});
        // The result points into the image's own bytes, so the image has to outlive every use of
        // the entry.
        const ILT_Region_t* entry = bkfuILT_Region_GetRegionByIndex(image.data(), size32(image), 0);
        ASSERT_NE(entry, nullptr);
        SBkfuImageVersions versions{};
        EXPECT_EQ(row.check(image, entry, &versions), row.expected);
        // The whole record is compared, not just the three version bytes, so a check that writes
        // into another component's field fails as well. For RISC firmware bytes 51, 52 and 53 must
        // be 9, 1 and 4 and all others zero.
        std::uint8_t expected[sizeof(SBkfuImageVersions)] = {};
        if (row.recorded_at) std::memcpy(expected + *row.recorded_at, row.recorded.data(), 3);
        EXPECT_EQ(std::memcmp(&versions, expected, sizeof expected), 0);
    }
}

// Both ways of having no usable component are tried: a region whose last byte lies past the given
// size, and no region at all. The shared record must still be zero at the end, so a check has to
// settle the range before it stores a version.
TEST_F(BkfuIlt, ComponentsOutsideTheImageFailEveryCheck) {
    IltRegion region = ilt_region(0x72);
    const Bytes image = flashfix::ilt_image(adapter_table({region}), {flashfix::component(4096)});
    const ILT_Region_t* entry = bkfuILT_Region_GetRegionByIndex(image.data(), size32(image), 0);
    ASSERT_NE(entry, nullptr);
    // The whole image but the component's last byte.
    const std::uint32_t cut = size32(image) - 1;
    SBkfuImageVersions versions{};
    for (const auto check :
         {bkfuValidateBootloaderImage, bkfuValidateCRBinitImage, bkfuValidateVarnickImage, bkfuValidateEdcFirmwareImage,
          bkfuValidateMpiFirmwareImage, bkfuValidateK4XFirmwareImage, bkfuValidateMpiConfigParamImage}) {
        EXPECT_EQ(check(image.data(), cut, entry, &versions), 0u);
        EXPECT_EQ(check(image.data(), size32(image), nullptr, &versions), 0u);
    }
    // Called on its own because the extra chip-support argument gives it a different function type
    // from those in the list above.
    EXPECT_EQ(bkfuValidateRiscFirmwareImage(image.data(), cut, entry, &versions, 8), 0u);
    const SBkfuImageVersions untouched{};
    EXPECT_EQ(std::memcmp(&versions, &untouched, sizeof versions), 0);
}

// This check has a third answer besides 1 and 0. The out-of-memory status is not zero, so a caller
// has to compare with 1 rather than test for nonzero. The record stays empty, unlike after a wrong
// checksum, so the buffer is obtained before the version is stored.
TEST_F(BkfuIlt, MpiConfigurationWithoutItsWorkBufferIsStatus4) {
    const Bytes image = flashfix::ilt_image(adapter_table({ilt_region(0x78)}), {flashfix::mpi_config({})});
    const ILT_Region_t* entry = bkfuILT_Region_GetRegionByIndex(image.data(), size32(image), 0);
    ASSERT_NE(entry, nullptr);
    SBkfuImageVersions versions{};
    morix::bkfu::fail_nth_allocation(1);
    EXPECT_EQ(bkfuValidateMpiConfigParamImage(image.data(), size32(image), entry, &versions), BKFU_ERR_NO_MEMORY);
    // Turns the forced failure off again. The setting lives outside the fixture, which does not
    // reset it, so leaving it on would reach into later calls and tests.
    morix::bkfu::fail_nth_allocation(0);
    EXPECT_TRUE(logged("bkfuValidateMpiConfigParamImage: ERROR_MEMORY_ALLOC_FAILURE"));
    const SBkfuImageVersions untouched{};
    EXPECT_EQ(std::memcmp(&versions, &untouched, sizeof versions), 0);
    // The same image passes once memory is available, which rules out the image as the cause of
    // the earlier answer.
    EXPECT_EQ(bkfuValidateMpiConfigParamImage(image.data(), size32(image), entry, &versions), 1u);
}

// The second argument is the buffer's size and the last one the component's length. Equal values
// pass, while a buffer 4 bytes shorter than the length fails. The region may be null here, unlike
// in the image checks.
TEST_F(BkfuIlt, TrailerChecksTakeTheLengthWithinTheBuffer) {
    const Bytes bootloader = flashfix::trailer_component(flashfix::bootloader_spec());
    SBkfuImageVersions versions{};
    EXPECT_EQ(bkfuValidateBootloader(bootloader.data(), size32(bootloader), nullptr, &versions, size32(bootloader)),
              1u);
    EXPECT_EQ(bkfuValidateBootloader(bootloader.data(), size32(bootloader) - 4, nullptr, &versions, size32(bootloader)),
              0u);
    // The K4X firmware check on a bare buffer keeps its version to itself.
    const Bytes firmware = flashfix::nic_firmware({});
    EXPECT_EQ(bkfuValidateK4XFirmwareBuffer(firmware.data(), size32(firmware)), 1u);
    EXPECT_EQ(bkfuValidateK4XFirmwareBuffer(firmware.data(), 15), 0u);
}

// --- locator -------------------------------------------------------------------------

TEST_F(BkfuIlt, LocatorNeedsItsSignatureItsSumAndSixteenBytes) {
    const Bytes good = flashfix::locator({});
    EXPECT_EQ(bkfuValidateFLTLocator(good.data(), size32(good)), 1u);
    EXPECT_EQ(bkfuValidateFLTLocator(good.data(), 15), 0u);
    flashfix::LocatorSpec bad_sum;
    bad_sum.sum = flashfix::Sum::Wrong;
    const Bytes wrong = flashfix::locator(bad_sum);
    EXPECT_EQ(bkfuValidateFLTLocator(wrong.data(), size32(wrong)), 0u);
    EXPECT_TRUE(logged("ValidateFLTLocator: Checksum Failed!"));
    EXPECT_EQ(bkfuValidateFLTLocator(nullptr, 16), 0u);
}

}  // namespace

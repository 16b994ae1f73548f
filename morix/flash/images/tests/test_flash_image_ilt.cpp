// The image layout table of multi-boot images: header accessors, region
// indexing, time stamp, build date, version texts, card-type lists and the
// matching rules, the component copy, and tables whose counts and lengths
// reach past the buffer that holds them.
#include "biosutils_internal.h"
#include "flashversions_internal.h"
#include "ilt_internal.h"

#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::CardEntry;
using flashfix::CardList;
using Region = flashfix::IltRegion;
using Table = flashfix::IltSpec;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// A table of `regions` region entries and nothing else of note.
Table with_regions(std::size_t regions) {
    // Region codes count up from 0x10, so a test can tell by the code which entry it got: index 1
    // has 0x11. The stored entry count comes out one higher than `regions`, because it includes
    // the time stamp.
    Table t;
    for (std::size_t i = 0; i < regions; ++i) t.regions.push_back(Region{static_cast<std::uint16_t>(0x10 + i)});
    return t;
}

// Only the exact signatures "ZILT" and "ZFIM" count, and unlike the flash layout locator this
// check does not fold case. "ZFLT" joins the first half of one to the second half of the other, so
// comparing the halves separately would wrongly accept it.
TEST(IltHeader, SignatureEitherLayoutExactly) {
    struct Case {
        const char* name;
        std::array<char, 4> signature;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"second layout", {'Z', 'I', 'L', 'T'}, 1},     {"first layout", {'Z', 'F', 'I', 'M'}, 1},
        {"lower case second", {'z', 'i', 'l', 't'}, 0}, {"lower case first", {'z', 'f', 'i', 'm'}, 0},
        {"second, byte 0", {'Y', 'I', 'L', 'T'}, 0},    {"second, byte 3", {'Z', 'I', 'L', 'U'}, 0},
        {"first, byte 1", {'Z', 'G', 'I', 'M'}, 0},     {"first, byte 2", {'Z', 'F', 'J', 'M'}, 0},
        {"mixed layouts", {'Z', 'F', 'L', 'T'}, 0},     {"zero bytes", {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        Table t;
        t.signature = c.signature;
        const Bytes b = flashfix::ilt_table(t);
        EXPECT_EQ(ILT_Header_CompareSignature(b.data(), size_of(b)), c.expected) << c.name;
    }
}

TEST(IltHeader, FieldsAndVersionLimit) {
    Table t = with_regions(2);
    t.version = 5;
    const Bytes b = flashfix::ilt_table(t);
    // The reported header size is 22, yet the first region starts at byte 32. Region positions
    // must therefore not be derived from this value.
    EXPECT_EQ(ILT_Header_GetImageHeaderSize(), 22);
    EXPECT_EQ(ILT_Header_GetTableVersion(b.data(), size_of(b)), 5);
    EXPECT_EQ(ILT_Header_GetTableLength(b.data(), size_of(b)), b.size());
    EXPECT_EQ(ILT_Header_GetTableCheckSum(b.data(), size_of(b)), flashfix::get16(b, 8));
    // Two regions plus the time stamp entry.
    EXPECT_EQ(ILT_Header_GetNumOfRegionEntries(b.data(), size_of(b)), 3);
    // The stored checksum is the one the word sums check the table with.
    EXPECT_EQ(CalculateChksum(b.data(), size_of(b) / 2), 0);

    struct Case {
        std::uint16_t version;
        std::uint32_t matched;
    };
    // The limit is inclusive and there is no lower bound: 0 to 5 match, 6 does not. 0xFFFF catches
    // a signed 16-bit comparison, in which it would be -1 and pass.
    for (const Case c : {Case{0, 1}, Case{4, 1}, Case{5, 1}, Case{6, 0}, Case{0xFFFF, 0}}) {
        Table v;
        v.version = c.version;
        const Bytes vb = flashfix::ilt_table(v);
        EXPECT_EQ(ILT_Header_IsTableVersionMatched(vb.data(), size_of(vb), ILT_MAX_TABLE_VERSION), c.matched)
            << c.version;
    }
}

TEST(IltHeader, AbsentHeaderReadsAsNothing) {
    Table t;
    t.version = 0;  // a short buffer must not pass the version check as version 0
    const Bytes b = flashfix::ilt_table(t);
    // The header takes 32 bytes. With 4 bytes the signature is complete but the header is not, and
    // 31 is one byte short; both must read as if no table were there, just like an empty buffer.
    for (const std::uint32_t size : {0u, 4u, 31u}) {
        // A copy of exactly `size` bytes, so a read past it is caught.
        const Bytes cut(b.begin(), b.begin() + size);
        EXPECT_EQ(ILT_Header_CompareSignature(cut.data(), size), 0) << size;
        // The limit 5 would admit version 0, so a reader that returned 0 for a short header and
        // compared only that would answer 1. The presence of the header must be checked
        // separately.
        EXPECT_EQ(ILT_Header_IsTableVersionMatched(cut.data(), size, 5), 0) << size;
        EXPECT_EQ(ILT_Header_GetNumOfRegionEntries(cut.data(), size), 0) << size;
        EXPECT_EQ(ILT_Header_GetTableLength(cut.data(), size), 0) << size;
    }
    EXPECT_EQ(ILT_Header_CompareSignature(nullptr, 64), 0);
    const Bytes whole(b.begin(), b.begin() + 32);
    // At exactly 32 bytes the header counts as present, although the region entries are cut off.
    // The signature check does not look at the stored table length.
    EXPECT_EQ(ILT_Header_CompareSignature(whole.data(), 32), 1);
}

TEST(IltHeader, BuildDateOnlyFromATable) {
    Table t;
    t.build_month = 7;
    t.build_day = 31;
    t.build_year = 2025;
    const Bytes good = flashfix::ilt_table(t);
    // The struct starts zeroed, so the nonzero month, day and year below can only come from the
    // table.
    SCnaFlashImageVersions versions{};
    EXPECT_EQ(GetILTImageBuildDate(good.data(), size_of(good), &versions), 0);
    EXPECT_EQ(versions.BuildMonth, 7);
    EXPECT_EQ(versions.BuildDay, 31);
    EXPECT_EQ(versions.BuildYear, 2025);

    t.signature = {'Z', 'I', 'L', 'X'};
    const Bytes bad = flashfix::ilt_table(t);
    SCnaFlashImageVersions untouched;
    // Every byte is set to a pattern and then copied, padding included, so that the memcmp below
    // can compare the whole struct. Any field written before the signature was checked would show.
    std::memset(&untouched, 0xA5, sizeof untouched);
    SCnaFlashImageVersions before;
    std::memcpy(&before, &untouched, sizeof before);
    EXPECT_EQ(GetILTImageBuildDate(bad.data(), size_of(bad), &untouched), ILT_STATUS_SIGNATURE_MISMATCH);
    // The table is good, but 31 bytes do not hold its header. Too short a buffer is reported with
    // the same status as a wrong signature.
    EXPECT_EQ(GetILTImageBuildDate(good.data(), 31, &untouched), ILT_STATUS_SIGNATURE_MISMATCH);
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    // A null destination also gives the mismatch status, even with a good table, so the status
    // alone does not prove that the signature was wrong.
    EXPECT_EQ(GetILTImageBuildDate(good.data(), size_of(good), nullptr), ILT_STATUS_SIGNATURE_MISMATCH);
}

// The version texts write into a buffer followed by guard bytes: what
// lands there must be exactly the expected bytes, and nothing past the
// size handed over.
TEST(IltHeader, VersionTextsKeepToTheirSize) {
    // `size` is handed to both functions, which use it differently. The dotted text reserves one
    // byte for its terminator: "03.01.09" has 8 characters and needs 9 bytes, and with 8 it ends
    // as "03.01.0". The digits fill the full size: "030109" fits in 6 bytes, and 5 give "03010".
    // Numbers are padded to at least two digits, and 255 takes three.
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> version;
        std::size_t size;
        std::string dotted;  // what GetImageVersion leaves, terminator not counted
        std::string digits;  // the bytes GetImageVersionNoSeparator writes
    };
    const Case cases[] = {
        {"plain", {3, 1, 9}, 16, "03.01.09", "030109"},
        {"exact room", {3, 1, 9}, 9, "03.01.09", "030109"},
        {"one short", {3, 1, 9}, 8, "03.01.0", "030109"},
        {"digits exact", {3, 1, 9}, 6, "03.01", "030109"},
        {"digits short", {3, 1, 9}, 5, "03.0", "03010"},
        {"one byte", {3, 1, 9}, 1, "", "0"},
        {"bytes 255 into 9", {255, 255, 255}, 9, "255.255.", "255255255"},
        {"bytes 255 into 8", {255, 255, 255}, 8, "255.255", "25525525"},
    };
    constexpr std::size_t kGuard = 8;
    for (const Case& c : cases) {
        Table t;
        t.image_version = c.version;
        const Bytes b = flashfix::ilt_table(t);

        std::vector<char> text(c.size + kGuard, '#');
        // The returned pointer is the caller's own buffer, so the call can be used directly as a
        // text argument.
        EXPECT_EQ(ILT_Header_GetImageVersion(b.data(), size_of(b), text.data(), c.size), text.data()) << c.name;
        EXPECT_EQ(std::string(text.data()), c.dotted) << c.name;
        // The guard starts right after the size handed over, so a terminator written at text[size]
        // instead of text[size - 1] would replace the first '#'.
        EXPECT_EQ(std::string(text.begin() + c.size, text.end()), std::string(kGuard, '#')) << c.name;

        std::vector<char> digits(c.size + kGuard, '\0');
        EXPECT_EQ(ILT_Header_GetImageVersionNoSeparator(b.data(), size_of(b), digits.data(), c.size), 0u) << c.name;
        // The comparison goes by length and not by terminator, because digits that fill the
        // buffer, as with size 6, leave no room for one.
        EXPECT_EQ(std::string(digits.data(), c.digits.size()), c.digits) << c.name;
        EXPECT_EQ(std::string(digits.begin() + c.size, digits.end()), std::string(kGuard, '\0')) << c.name;
    }
    // Size 0 and an absent header leave the text alone or empty.
    const Bytes b = flashfix::ilt_table(Table{});
    char untouched[4] = {'#', '#', '#', '#'};
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    ILT_Header_GetImageVersion(b.data(), size_of(b), untouched, 0);
    ILT_Header_GetImageVersionNoSeparator(b.data(), size_of(b), untouched, 0);
    EXPECT_EQ(std::string(untouched, 4), "####");
    char empty[4] = {'#', '#', '#', '#'};
    // 20 bytes hold no full header. The dotted text then becomes an empty string, so a caller that
    // prints the buffer does not show old contents.
    ILT_Header_GetImageVersion(b.data(), 20, empty, sizeof empty);
    EXPECT_EQ(empty[0], '\0');
}

// Every position follows from N, the stored entry count, in steps of 32 bytes. Region i is at (i +
// 1) x 32, the time stamp at N x 32 and the card header at (N + 1) x 32, followed 8 bytes later by
// the first list. With N = 3 that gives 32 and 64, 96, 128 and 136.
TEST(IltRegions, IndexTimeStampAndCardHeaderPositions) {
    Table t = with_regions(2);  // N = 3
    t.lists = {CardList{0, {}}};
    const Bytes b = flashfix::ilt_table(t);
    ASSERT_EQ(ILT_Header_GetNumOfRegionEntries(b.data(), size_of(b)), 3);
    const auto* r0 = ILT_Region_GetRegionByIndex(b.data(), size_of(b), 0);
    const auto* r1 = ILT_Region_GetRegionByIndex(b.data(), size_of(b), 1);
    ASSERT_NE(r0, nullptr);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(r0) - b.data(), 32);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(r1) - b.data(), 64);
    EXPECT_EQ(r1->regionCode, 0x11);
    // Index 2 would land on the time stamp at byte 96, which lies inside the buffer. It is refused
    // because valid region indexes end at N - 2, here 1, so the buffer bound alone would not be
    // enough.
    EXPECT_EQ(ILT_Region_GetRegionByIndex(b.data(), size_of(b), 2), nullptr);
    EXPECT_EQ(ILT_Region_GetRegionByIndex(b.data(), size_of(b), 0xFFFF), nullptr);

    // The time stamp accessor takes a pointer to writable bytes, so it gets a copy of the const
    // table.
    Bytes writable = b;
    const auto* ts = ILT_Region_GetTimeStampEntry(writable.data(), size_of(writable));
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(ts) - writable.data(), 96);
    const auto* card = ILT_CardType_Header_GetCardListHeader(b.data(), size_of(b));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(card) - b.data(), 128);
    const auto* list = ILT_CardTypeList_GetCardTypeListByIndex(b.data(), size_of(b), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(list) - b.data(), 136);
}

TEST(IltRegions, FieldsReadBackAsBuilt) {
    Table t;
    // Both halves of the offset and of the length are nonzero and different: 0x00012345 is stored
    // as low 0x2345 and high 0x0001. Swapped halves would read back as 0x23450001.
    t.regions = {Region{0x2E, 3, {9, 8, 7}, 0x00012345, 0x00020010, 0x8003, 0x54},
                 Region{0x01, 0, {0, 0, 0}, 0, 0, 0, 0}};
    // The five values all differ, so two exchanged fields cannot go unnoticed.
    t.timestamp = {2024, 2, 29, 23, 59};
    Bytes b = flashfix::ilt_table(t);
    const auto* r = ILT_Region_GetRegionByIndex(b.data(), size_of(b), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->regionCode, 0x2E);
    EXPECT_EQ(r->regionVerMajor, 9);
    EXPECT_EQ(r->regionVerMinor, 8);
    EXPECT_EQ(r->regionVerSubMinor, 7);
    EXPECT_EQ(HLPR_GetDoubleWord(r->offsetLow, r->offsetHigh), 0x00012345u);
    EXPECT_EQ(HLPR_GetDoubleWord(r->lengthLow, r->lengthHigh), 0x00020010u);
    EXPECT_EQ(r->swapModeCardType, 0x8003);
    EXPECT_EQ(r->chipRevision, 0x54);
    const auto* ts = ILT_Region_GetTimeStampEntry(b.data(), size_of(b));
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->year, 2024);
    EXPECT_EQ(ts->month, 2);
    EXPECT_EQ(ts->day, 29);
    EXPECT_EQ(ts->hour, 23);
    EXPECT_EQ(ts->minute, 59);
    EXPECT_EQ(ts->zero, 0);
    // The year field holds the full 2024, and the century is stored beside it as 20; the year must
    // not be added to century x 100.
    EXPECT_EQ(ts->century, 20);
}

TEST(IltRegions, EntryCountsWithoutRegions) {
    struct Case {
        std::uint16_t entries;
        bool timestamp;
    };
    // N counts the time stamp: with N 0 or 1 no region index is valid, and
    // N 0 has no time stamp (at N x 32 it would be the header).
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        Table t;
        // This sets the count in the header apart from the regions actually built. With 1 the time
        // stamp is at 1 x 32, directly after the header.
        t.stored_entries = c.entries;
        Bytes b = flashfix::ilt_table(t);
        EXPECT_EQ(ILT_Region_GetRegionByIndex(b.data(), size_of(b), 0), nullptr) << c.entries;
        EXPECT_EQ(ILT_Region_GetTimeStampEntry(b.data(), size_of(b)) != nullptr, c.timestamp) << c.entries;
    }
}

// Every record is taken only when it lies wholly within the buffer: each
// bound at its edge (present) and one byte short of it (absent), on a copy
// of exactly that many bytes.
TEST(IltBounds, RecordsAtTheEdgeOfTheBuffer) {
    // One list with one entry makes the table end at 152 bytes. Each record's end is its start
    // plus its size: 64 + 32 = 96 for the last region, 96 + 32 = 128 for the time stamp, 128 + 8 =
    // 136 for the card header, 136 + 8 = 144 for the list header and 144 + 8 = 152 for its entry.
    Table t = with_regions(2);
    t.lists = {CardList{2, {CardEntry{0x1E6B, 0x2261, 0x1E6B, 0x0101}}}};
    const Bytes full = flashfix::ilt_table(t);
    struct Case {
        const char* name;
        std::size_t needed;  // bytes the record needs from the table start
        std::function<bool(const std::uint8_t*, std::uint32_t)> present;
    };
    const Case cases[] = {
        {"last region", 96,
         [](const std::uint8_t* p, std::uint32_t n) { return ILT_Region_GetRegionByIndex(p, n, 1) != nullptr; }},
        {"time stamp", 128,
         [](const std::uint8_t* p, std::uint32_t n) {
             // The cast only satisfies the accessor's parameter type; the underlying bytes belong
             // to a non-const vector.
             return ILT_Region_GetTimeStampEntry(const_cast<std::uint8_t*>(p), n) != nullptr;
         }},
        {"card header", 136,
         [](const std::uint8_t* p, std::uint32_t n) {
             // Pointer and count are checked together, since the count is read from the same 8
             // bytes and must also be refused when they are cut.
             return ILT_CardType_Header_GetCardListHeader(p, n) != nullptr &&
                    ILT_CardType_Header_GetNumOfCardTypeList(p, n) == 1;
         }},
        {"first list", 144,
         [](const std::uint8_t* p, std::uint32_t n) {
             return ILT_CardTypeList_GetCardTypeListByIndex(p, n, 0) != nullptr;
         }},
        {"list entry", 152,
         [](const std::uint8_t* p, std::uint32_t n) {
             // One byte short, the list header is still whole and claims one entry, but that entry
             // is cut off. The lookup must then not return card type 2.
             return ILT_CardTypeList_GetMyCardTypeFromCardList(p, n, 0x0101, 0x1E6B) == 2;
         }},
    };
    for (const Case& c : cases) {
        for (const bool whole : {true, false}) {
            const std::size_t size = whole ? c.needed : c.needed - 1;
            // The vector holds exactly `size` bytes, so an accessor that reads past the bound is
            // caught as well as one that returns the wrong answer.
            Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_EQ(c.present(cut.data(), static_cast<std::uint32_t>(size)), whole) << c.name << " in " << size;
        }
    }
}

TEST(IltBounds, CountsOfAllOnesInA64ByteBuffer) {
    // N = 0xFFFF: one region fits, nothing past it is read.
    Table t;
    // The stored count is far larger than what the buffer holds, so the buffer size has to be the
    // limit that decides.
    t.stored_entries = 0xFFFF;
    Bytes b = flashfix::ilt_table(t);
    b.resize(64);
    EXPECT_NE(ILT_Region_GetRegionByIndex(b.data(), 64, 0), nullptr);
    EXPECT_EQ(ILT_Region_GetRegionByIndex(b.data(), 64, 1), nullptr);
    // 0xFFFD is N - 2, the highest region index this count allows. The index check passes, and
    // only the byte position, 65534 x 32 = 2,097,088, rules it out.
    EXPECT_EQ(ILT_Region_GetRegionByIndex(b.data(), 64, 0xFFFD), nullptr);
    EXPECT_EQ(ILT_Region_GetTimeStampEntry(b.data(), 64), nullptr);
    EXPECT_EQ(ILT_CardType_Header_GetCardListHeader(b.data(), 64), nullptr);
    EXPECT_EQ(ILT_CardType_Header_GetNumOfCardTypeList(b.data(), 64), 0);
    // Without a card header there are no lists, and the answer is ILT_CARD_TYPE_NONE rather than
    // card type 0, which is a valid answer.
    EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(b.data(), 64, 1, 1), ILT_CARD_TYPE_NONE);

    // N = 0: the card header right after the header, list count 0xFFFF and
    // one list claiming 0xFFFF entries, all in 64 bytes.
    Bytes lists(64, 0);
    // The layout is written by hand. The entry count stays 0, which puts the card header at (0 +
    // 1) x 32 = 32, the first list at 40 and its entries at 48 and 56. The adapter's entry fills
    // the last 8 bytes of the buffer.
    std::memcpy(lists.data(), "ZILT", 4);
    flashfix::put16(lists, 32, 0xFFFF);  // list count
    flashfix::put16(lists, 40, 3);       // card type
    flashfix::put16(lists, 42, 0xFFFF);  // entries claimed
    const CardEntry adapter{0x1E6B, 0x2261, 0x1E6B, 0x0202};
    flashfix::put16(lists, 56, adapter.vendor);
    flashfix::put16(lists, 58, adapter.device);
    flashfix::put16(lists, 60, adapter.subsystem_vendor);
    flashfix::put16(lists, 62, adapter.subsystem_device);
    // The count is reported as stored and not cut to what fits, so callers must bound their own
    // walk by the buffer.
    EXPECT_EQ(ILT_CardType_Header_GetNumOfCardTypeList(lists.data(), 64), 0xFFFF);
    // Counts past 255 name no card type, whatever the bytes inside hold.
    EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(lists.data(), 64, 0x0202, 0x1E6B), ILT_CARD_TYPE_NONE);
    EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(lists.data(), 64, 0x0303, 0x1E6B), ILT_CARD_TYPE_NONE);
    EXPECT_EQ(ILT_CardTypeList_SearchSignatureInDefaultCardList(lists.data(), 64, 0x0202, 0x1E6B), 0);
    EXPECT_NE(ILT_CardTypeList_GetCardTypeListByIndex(lists.data(), 64, 0), nullptr);
    // List 1 would start after the 65,535 entries claimed by list 0, at 48 + 65535 x 8 = 524,328.
    // Index 0 stays reachable because only its own 8-byte header has to fit.
    EXPECT_EQ(ILT_CardTypeList_GetCardTypeListByIndex(lists.data(), 64, 1), nullptr);
    EXPECT_EQ(ILT_CardTypeList_GetCardTypeListByIndex(lists.data(), 64, 0xFFFE), nullptr);
}

TEST(IltCardLists, IndexWalksOverEachListsEntries) {
    Table t = with_regions(2);
    // Lists vary in length, so a list is found only by walking over those before it. A list takes
    // 8 bytes plus 8 per entry: the first takes 24 and the empty one 8, which puts the others at
    // +24 and +32.
    t.lists = {CardList{0, {CardEntry{}, CardEntry{}}}, CardList{1, {}}, CardList{2, {CardEntry{}}}};
    const Bytes b = flashfix::ilt_table(t);
    const std::size_t first = flashfix::first_list_at(2);
    const std::ptrdiff_t expected[] = {static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(first + 24),
                                       static_cast<std::ptrdiff_t>(first + 32)};
    for (std::uint16_t i = 0; i < 3; ++i) {
        const auto* list = ILT_CardTypeList_GetCardTypeListByIndex(b.data(), size_of(b), i);
        ASSERT_NE(list, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(list) - b.data(), expected[i]) << i;
        // Each list was given its own index as card type, so this confirms the content found as
        // well as the position.
        EXPECT_EQ(list->cardType, i) << i;
    }
    // The table ends after the third list, and index 3 equals the list count; the first index past
    // the end must give null.
    EXPECT_EQ(ILT_CardTypeList_GetCardTypeListByIndex(b.data(), size_of(b), 3), nullptr);

    // Index 0 is the first list position even when no list is counted.
    Table none = with_regions(2);
    none.lists = {CardList{5, {}}};
    // The list is in the bytes, but the stored count denies it. Index 1 is refused below because
    // of that count.
    none.stored_list_count = 0;
    const Bytes n = flashfix::ilt_table(none);
    const auto* list0 = ILT_CardTypeList_GetCardTypeListByIndex(n.data(), size_of(n), 0);
    ASSERT_NE(list0, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(list0) - n.data(), static_cast<std::ptrdiff_t>(first));
    EXPECT_EQ(ILT_CardTypeList_GetCardTypeListByIndex(n.data(), size_of(n), 1), nullptr);
}

TEST(IltCardLists, EntryMatchRules) {
    // 0xFFFF in a subsystem id matches any adapter only if the entry's vendor is 0x1E6B and its
    // device is one of the K4X or Dervaan ids below. Each id is judged alone, so one can be a
    // wildcard while the other must be equal. Elsewhere 0xFFFF is an ordinary value. The Wenna
    // rule knows no wildcard at all and compares both subsystem ids for equality.
    struct Case {
        const char* name;
        CardEntry entry;
        // The adapter is given as device first, then vendor, while the entry stores vendor first.
        // The "ids swapped" case fails if the two orders are mixed up.
        std::uint16_t adapter_device;  // subsystem device id
        std::uint16_t adapter_vendor;  // subsystem vendor id
        std::uint32_t general;         // ILT_CardTypeList_CompareSignature
        std::uint32_t wenna;           // ILT_WennaCardTypeList_CompareSignature
    };
    const Case cases[] = {
        {"K4X wildcard, any adapter", {0x1E6B, 0x8020, 0xFFFF, 0xFFFF}, 0x1234, 0x5678, 1, 0},
        {"K4X 0x8021 wildcard", {0x1E6B, 0x8021, 0xFFFF, 0xFFFF}, 0x0001, 0x0002, 1, 0},
        {"Dervaan 0x8000 wildcard", {0x1E6B, 0x8000, 0xFFFF, 0xFFFF}, 0x0001, 0x0002, 1, 0},
        {"Dervaan 0x8001 wildcard", {0x1E6B, 0x8001, 0xFFFF, 0xFFFF}, 0x0001, 0x0002, 1, 0},
        {"wildcard device only", {0x1E6B, 0x8020, 0x1E6B, 0xFFFF}, 0x4444, 0x1E6B, 1, 0},
        {"wildcard device only, vendor differs", {0x1E6B, 0x8020, 0x1E6B, 0xFFFF}, 0x4444, 0x1000, 0, 0},
        {"wildcard vendor only", {0x1E6B, 0x8001, 0xFFFF, 0x0042}, 0x0042, 0x9999, 1, 0},
        {"wildcard vendor only, device differs", {0x1E6B, 0x8001, 0xFFFF, 0x0042}, 0x0043, 0x9999, 0, 0},
        {"Wenna 0xFFFF is no wildcard", {0x1E6B, 0x8030, 0xFFFF, 0xFFFF}, 0x1234, 0x5678, 0, 0},
        {"Wenna 0xFFFF matches all-ones adapter", {0x1E6B, 0x8030, 0xFFFF, 0xFFFF}, 0xFFFF, 0xFFFF, 1, 1},
        {"K4X device of another vendor", {0x1000, 0x8020, 0xFFFF, 0xFFFF}, 0x1234, 0x5678, 0, 0},
        {"exact match", {0x1E6B, 0x2261, 0x1E6B, 0x0101}, 0x0101, 0x1E6B, 1, 1},
        {"exact, device differs", {0x1E6B, 0x2261, 0x1E6B, 0x0101}, 0x0102, 0x1E6B, 0, 0},
        {"exact, vendor differs", {0x1E6B, 0x2261, 0x1E6B, 0x0101}, 0x0101, 0x1E6C, 0, 0},
        {"ids swapped", {0x1E6B, 0x2261, 0x0101, 0x1E6B}, 0x0101, 0x1E6B, 0, 0},
        {"vendor and device not compared", {0x0000, 0x0000, 0x1E6B, 0x0101}, 0x0101, 0x1E6B, 1, 1},
    };
    for (const Case& c : cases) {
        // The initializer follows the order of the record's fields: vendor, device, subsystem
        // vendor, subsystem device.
        const ILT_CardTypeList_Entry_t e{c.entry.vendor, c.entry.device, c.entry.subsystem_vendor,
                                         c.entry.subsystem_device};
        EXPECT_EQ(ILT_CardTypeList_CompareSignature(&e, c.adapter_device, c.adapter_vendor), c.general) << c.name;
        EXPECT_EQ(ILT_WennaCardTypeList_CompareSignature(&e, c.adapter_device, c.adapter_vendor), c.wenna) << c.name;
    }
    // The ids are both 0 here, which a null entry read as zeros would match; null must give no
    // match.
    EXPECT_EQ(ILT_CardTypeList_CompareSignature(nullptr, 0, 0), 0);
    EXPECT_EQ(ILT_WennaCardTypeList_CompareSignature(nullptr, 0, 0), 0);
}

// Lists of card type 0 are default lists, the others typed. The first typed list naming the
// adapter, in table order, decides the answer. If the table has typed lists but none names it, the
// answer is ILT_CARD_TYPE_NONE even when a default list does. Only a table without typed lists
// answers 0 for an adapter in a default list.
TEST(IltCardLists, CardTypeOfTheAdapter) {
    const CardEntry adapter{0x1E6B, 0x2261, 0x1E6B, 0x0101};
    // It differs from the adapter only in the subsystem device, so a match on vendor and device
    // ids alone would be noticed.
    const CardEntry other{0x1E6B, 0x2261, 0x1E6B, 0x0999};
    const CardEntry k4x_any{0x1E6B, 0x8020, 0xFFFF, 0xFFFF};
    const CardEntry wenna_all_ones{0x1E6B, 0x8031, 0xFFFF, 0xFFFF};
    struct Case {
        const char* name;
        std::vector<CardList> lists;
        // Card type 0 is a real answer, distinct from ILT_CARD_TYPE_NONE, so callers must not test
        // the result for zero to learn whether the adapter was found.
        std::uint16_t card_type;
        // This is independent of the card type: an adapter can be in a default list and still have
        // no card type, or have one without being in a default list. All default lists are
        // searched, not just the first.
        std::uint32_t in_default;
    };
    const Case cases[] = {
        {"default only", {{0, {adapter}}}, 0, 1},
        {"default only, not listed", {{0, {other}}}, ILT_CARD_TYPE_NONE, 0},
        {"default and typed", {{0, {adapter}}, {2, {other, adapter}}}, 2, 1},
        {"default lists, typed does not", {{0, {adapter}}, {2, {other}}}, ILT_CARD_TYPE_NONE, 1},
        {"typed only", {{4, {adapter}}}, 4, 0},
        {"first typed list wins", {{0, {adapter}}, {1, {other}}, {8, {adapter}}, {2, {adapter}}}, 8, 1},
        {"second default list", {{0, {other}}, {0, {adapter}}, {2, {adapter}}}, 2, 1},
        {"swap bit kept in the answer", {{0x8002, {adapter}}}, 0x8002, 0},
        {"K4X wildcard family", {{0, {k4x_any}}, {3, {k4x_any}}}, 3, 1},
        {"Wenna device, no wildcard", {{0, {wenna_all_ones}}, {3, {wenna_all_ones}}}, ILT_CARD_TYPE_NONE, 0},
        {"no lists", {}, ILT_CARD_TYPE_NONE, 0},
        {"empty typed list", {{0, {adapter}}, {5, {}}}, ILT_CARD_TYPE_NONE, 1},
    };
    for (const Case& c : cases) {
        Table t = with_regions(1);
        t.lists = c.lists;
        const Bytes b = flashfix::ilt_table(t);
        EXPECT_EQ(ILT_CardTypeList_GetMyCardTypeFromCardList(b.data(), size_of(b), 0x0101, 0x1E6B), c.card_type)
            << c.name;
        // The K4X variant must give the same answer as the general lookup for each of these
        // tables, including those with Wenna entries.
        EXPECT_EQ(ILT_K4XCardTypeList_GetMyCardTypeFromCardList(b.data(), size_of(b), 0x0101, 0x1E6B), c.card_type)
            << c.name;
        EXPECT_EQ(ILT_CardTypeList_SearchSignatureInDefaultCardList(b.data(), size_of(b), 0x0101, 0x1E6B), c.in_default)
            << c.name;
    }
}

// Card types are compared as bit masks after the swap bit, 0x8000, is taken off. 0x0003 and 0x8002
// share bit 1 and match; 0x0004 and 0x0003 share none and do not. A region left with 0 accepts
// every adapter, but an adapter left with 0 matches only such a region.
TEST(IltMatch, CardTypeAndChipRevision) {
    struct CardCase {
        std::uint16_t region;
        std::uint16_t adapter;
        std::uint32_t expected;
    };
    const CardCase card_cases[] = {
        {0x8000, 0x0004, 1},  // only the swap bit set in the region: every card type
        {0x0003, 0x8002, 1}, {0x0001, 0x0000, 0}, {0x0000, 0x0000, 1},
        {0x0004, 0x0003, 0}, {0x4000, 0x4000, 1}, {0x8001, 0x8000, 0},  // adapter of swap bit only is card type 0
        {0x7FFF, 0x0100, 1},
    };
    for (const CardCase c : card_cases)
        EXPECT_EQ(CardTypeComapre(c.region, c.adapter), c.expected) << std::hex << c.region << " " << c.adapter;

    // The adapter comes first here, while the card type comparison takes the region first. Both
    // arguments are 16-bit numbers, so the compiler does not notice an exchange. A region revision
    // of 0 accepts any adapter, otherwise the two must be equal; an adapter revision of 0 is no
    // wildcard, as {0, 0x54} shows.
    struct RevCase {
        std::uint16_t adapter;
        std::uint16_t region;
        std::uint32_t expected;
    };
    for (const RevCase c :
         {RevCase{0x54, 0, 1}, RevCase{0x54, 0x54, 1}, RevCase{0x54, 0x58, 0}, RevCase{0, 0x54, 0}, RevCase{0, 0, 1}})
        EXPECT_EQ(HwRevComapre(c.adapter, c.region), c.expected) << std::hex << c.adapter << " " << c.region;

    // 0xC001 has bits 15, 14 and 0 set. Only bit 15 may go, which leaves 0x4001.
    std::uint16_t type = 0xC001;
    ResetSwapBit(&type);
    EXPECT_EQ(type, 0x4001);
    // Null is accepted and does nothing.
    ResetSwapBit(nullptr);
}

TEST(IltComponent, CopiesTheRegionsComponent) {
    Table t = with_regions(2);
    const Bytes first = flashfix::component(100, 1);
    // 70000 is 0x11170, so the low half alone would give a length of 4464 bytes, and the copy
    // would stop early.
    const Bytes second = flashfix::component(70000, 7);  // its end needs the high half of the length
    const Bytes image = flashfix::ilt_image(t, {first, second});
    for (std::uint16_t i = 0; i < 2; ++i) {
        const Bytes& expected = i == 0 ? first : second;
        const auto* r = ILT_Region_GetRegionByIndex(image.data(), size_of(image), i);
        ASSERT_NE(r, nullptr);
        // Four extra bytes follow the size that is handed over; they must still hold 0xEE after
        // the copy.
        Bytes out(expected.size() + 4, 0xEE);
        EXPECT_EQ(GetSpecificImageComponentInBuffer(out.data(), size_of(expected), image.data(), size_of(image), r),
                  0u);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << i;
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0xEE)) << i;
    }
}

// Offset and length come from the table and are checked against both buffers before anything is
// copied. For offset 0xFFFFFFF0 and length 0x20 a 32-bit sum wraps to 0x10, which looks as if it
// lay inside the image. An empty component may start at the image's end, 4096, but not at 4097.
TEST(IltComponent, RefusedPastTheImageOrTheDestination) {
    constexpr std::uint32_t kImage = 4096;
    // One more than a 16-bit number can hold. A length of 65,537 has the low half 1, so a check
    // that looked only at that half would let it through. Those cases use a 70,000-byte image, so
    // that only the destination can be the reason for refusal.
    constexpr std::uint32_t kDestination = 65536;
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t image_size;
        std::uint32_t destination_size;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"ends at the image end", kImage - 16, 16, kImage, kDestination, 0},
        {"one byte past the image", kImage - 16, 17, kImage, kDestination, ILT_COMPONENT_REFUSED},
        {"starts at the image end, empty", kImage, 0, kImage, kDestination, 0},
        {"starts past the image", kImage + 1, 0, kImage, kDestination, ILT_COMPONENT_REFUSED},
        {"offset plus length wraps 32 bits", 0xFFFFFFF0u, 0x20, kImage, kDestination, ILT_COMPONENT_REFUSED},
        {"length halves all ones", 0, 0xFFFFFFFFu, kImage, kDestination, ILT_COMPONENT_REFUSED},
        {"fills the destination", 0, 64, kImage, 64, 0},
        {"one longer than the destination", 0, 65, kImage, 64, ILT_COMPONENT_REFUSED},
        {"65,537 bytes into 65,536", 0, 65537, 70000, kDestination, ILT_COMPONENT_REFUSED},
        {"65,536 bytes into 65,536", 0, 65536, 70000, kDestination, 0},
    };
    for (const Case& c : cases) {
        const Bytes image = flashfix::component(c.image_size, 3);
        const Bytes rec = flashfix::region_record(Region{0x2E, 3, {1, 0, 0}, c.offset, c.length});
        ILT_Region_t region;
        // The record is copied into a real ILT_Region_t instead of casting the byte buffer, which
        // gives the call a properly aligned object.
        std::memcpy(&region, rec.data(), sizeof region);
        // The destination is exactly its stated size, so a copy past it is caught.
        Bytes out(c.destination_size, 0xEE);
        EXPECT_EQ(
            GetSpecificImageComponentInBuffer(out.data(), c.destination_size, image.data(), c.image_size, &region),
            c.expected)
            << c.name;
        // Refusal means that the destination is untouched, not filled in part: a copy cut to what
        // fits would also fail here.
        if (c.expected == ILT_COMPONENT_REFUSED) {
            EXPECT_EQ(out, Bytes(c.destination_size, 0xEE)) << c.name << ": nothing copied";
        } else {
            // Only the first `length` bytes are compared, starting at the region's offset in the
            // image. For the empty component both ranges are empty, and the status is the real
            // check.
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.length, image.begin() + c.offset)) << c.name;
        }
    }
    Bytes out(16);
    const Bytes image(16);
    // A null region, which is what the region lookup returns for a bad index, is refused, so its
    // result can be passed on directly.
    EXPECT_EQ(GetSpecificImageComponentInBuffer(out.data(), 16, image.data(), 16, nullptr), ILT_COMPONENT_REFUSED);
}

}  // namespace

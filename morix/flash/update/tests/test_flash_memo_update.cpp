// Writing the Flash Memo Block: the fill of a region buffer (fresh and kept
// blocks, byte order, activation level, the tool's stamp), the region each
// writer chooses by chip type and image set, the write and its read-back,
// and what a later process reads of the block.
#include "flashversions_internal.h"
#include "imagesets_internal.h"
#include "memoblock_internal.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "xml_report_internal.h"

#include "flash_versions_host.h"
#include "sd_region_doubles.h"

#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;
using fvtest::MemoSpec;

// Checks a 48-byte block with a word checksum at three depths: the fill of a buffer in memory, two
// writers that put the block into a simulated adapter's flash, and a second process that reads it
// back. The fill tests build an input with reseal, run the fill and compare bytes by offset. The
// region tests run on a host whose adapters carry blocks with differing MBI versions, so a changed
// MBI shows which region was written. Results are mostly read straight from the simulated flash by
// serial number, which keeps them independent of the library's own reader. Tool number, tool
// version and time zone are set inside a test body before the calls whose stamp is checked.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint8_t kCimProvider = 10;

// The virtual clock's start, 1,700,000,000 s, in UTC.
constexpr std::array<std::uint8_t, 7> kVirtualStamp = {0xE7, 0x07, 11, 14, 22, 13, 20};

// The entry under test stamps local time, so without a fixed zone the expected hour, and near
// midnight the day, would depend on the machine. tzset makes the C library take up the new TZ
// value at once.
void use_utc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// Reads four bytes as a little-endian word. Widening to 32 bits before the shift keeps a top byte
// of 0x80 or more out of the sign bit of an int. The caller must make sure that at + 3 lies inside
// the buffer.
std::uint32_t word_at(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

// Adds the words modulo 2^32. A sealed block sums to 0 over its length, because the checksum word
// at offset 12 is part of the sum; that is why the tests compare the result with 0.
std::uint32_t word_sum(const Bytes& b, std::size_t words) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words; ++i) sum += word_at(b, 4 * i);
    return sum;
}

// A new checksum over `words` words after a test changed the block.
void reseal(Bytes& b, std::size_t words) {
    // The old checksum has to be zeroed first, or it would be counted in the new sum. With the
    // other words adding up to S, the word stored next is 2^32 - S, and the total wraps to 0.
    bktest::put32(b, 12, 0);
    bktest::put32(b, 12, 0u - word_sum(b, words));
}

// Copies n bytes from offset at without a bounds check, so the range must lie inside the buffer.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// A readable form of the version record. The defaults are the values expect_image_fields looks
// for, so a test that uses that helper must leave mbi, ffv and the date alone. With the default
// layout table version 4, level 2 is not carried into a version 3 block that has no level yet.
struct RecordSpec {
    std::array<std::uint8_t, 3> mbi{7, 8, 9};
    std::array<std::uint8_t, 4> ffv{4, 5, 6, 7};  // major, minor, subminor, build
    std::uint16_t year = 2026;
    std::uint8_t month = 1;
    std::uint8_t day = 15;
    std::uint8_t level = 2;
    std::uint16_t ilt = 4;
};

// Builds the library's record from the spec, starting from zeros so that members not set here hold
// no stray values.
SCnaFlashImageVersions record_of(const RecordSpec& s) {
    SCnaFlashImageVersions r{};
    std::copy(s.mbi.begin(), s.mbi.end(), r.MbiVersion.New);
    // The record keeps major, minor, build, subminor.
    r.NewFfvVersion[0] = s.ffv[0];
    r.NewFfvVersion[1] = s.ffv[1];
    r.NewFfvVersion[2] = s.ffv[3];
    r.NewFfvVersion[3] = s.ffv[2];
    r.BuildYear = s.year;
    r.BuildMonth = s.month;
    r.BuildDay = s.day;
    r.ActCompLevel = s.level;
    r.IltVersion = s.ilt;
    return r;
}

// Works on its own copy of the block and returns it with another table version and level. Both
// bytes lie under the checksum, hence the new seal over the block's stored length; an unsealed
// change would turn a kept block into a rejected one.
Bytes with_level(Bytes b, std::uint32_t table_version, std::uint8_t level) {
    bktest::put32(b, 8, table_version);
    b[43] = level;
    reseal(b, word_at(b, 4) & 0xFF);
    return b;
}

// The image's fields as the fill puts them: FFV 4.5.6.7, MBI 7.8.9,
// "20260115".
void expect_image_fields(const Bytes& after) {
    // Offsets 16 to 19 hold the family firmware version, 20 to 22 the MBI version and 24 to 31 the
    // build date as eight digits without a terminator, which is why the string is built from a
    // range.
    EXPECT_EQ(slice(after, 16, 4), (Bytes{4, 5, 6, 7}));
    EXPECT_EQ(slice(after, 20, 3), (Bytes{7, 8, 9}));
    EXPECT_EQ(std::string(after.begin() + 24, after.begin() + 32), "20260115");
}

// Holds for tool number 10, version text 01:02:03:04 and the virtual start time. The time takes
// seven bytes from offset 36, with the year in two bytes, low byte first: 0xE7, 0x07 is 0x07E7, or
// 2023.
void expect_stamp(const Bytes& after) {
    EXPECT_EQ(std::string(after.begin() + 32, after.begin() + 36), "BKCP");
    EXPECT_EQ(slice(after, 44, 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(slice(after, 36, 7), Bytes(kVirtualStamp.begin(), kVirtualStamp.end()));
}

// The virtual clock's start as UTC broken-down time.
std::tm virtual_start_utc() {
    // gmtime_r keeps the result free of the zone setting, so the fill cases that pass this time
    // directly need no use_utc.
    const std::time_t start = brenik::timeseam::kVirtualEpochSeconds;
    std::tm t{};
    ::gmtime_r(&start, &t);
    return t;
}

json one_adapter_host() { return bktest::host(json::array({fvtest::adapter("FILL25", 0x2261, {1})})); }

// ---- the fill ---------------------------------------------------------------

// The fill with the stamp the C entry gathers (tool number, version text,
// local time) given directly, so that every tool number and version text
// can be tried in one process.
TEST(FlashMemoFill, EdgeCasesOfTheFill) {
    // 16 words are 64 bytes, four words more than the fill itself writes, so the block has a tail
    // that must survive.
    Bytes sixteen = fvtest::memo_block({.length = 16, .size = 0x100});
    // The tail gets the values 0xD0 to 0xDF, which differ from one another and from erased flash,
    // so a lost, shifted or cleared byte shows up.
    for (std::size_t i = 48; i < 64; ++i) sixteen[i] = static_cast<std::uint8_t>(0xA0 + i);
    reseal(sixteen, 16);
    Bytes big_endian_version = fvtest::memo_block({});
    // Stores the bytes 0, 0, 0, 3, which read low byte first give 0x03000000. The seal that
    // follows still sums little-endian words; just this one field is turned round.
    bktest::put32be(big_endian_version, 8, 3);
    reseal(big_endian_version, 12);
    // Two records for the level rules. level5 comes with a layout table that has a level;
    // level_any has table version 1, so its level 7 can reach the block solely through what the
    // block already holds.
    const RecordSpec level5{.level = 2, .ilt = 5};
    const RecordSpec level_any{.level = 7, .ilt = 1};

    // One fill. An empty record becomes a null pointer, and check gets the region as it was and as
    // the fill left it, so a case can state both what changed and what stayed.
    struct Case {
        const char* name;
        Bytes region;
        std::optional<RecordSpec> record;
        std::uint8_t tool;
        const char* tool_version;
        std::function<void(const Bytes& before, const Bytes& after)> check;
    };
    const Case cases[] = {
        {"fresh block from an erased region", Bytes(0x100, 0xFF), RecordSpec{}, kCimProvider, "01:02:03:04",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "FMBS");
             EXPECT_EQ(word_at(after, 4), 12u);
             EXPECT_EQ(word_at(after, 8), 3u);
             // The stored checksum is right exactly when the 12 words, itself included, add up to
             // 0.
             EXPECT_EQ(word_sum(after, 12), 0u);
             // Byte 23 lies between the MBI version and the date and is not filled, so a fresh
             // block shows erased flash there.
             EXPECT_EQ(after[23], 0xFF);
             // The record's layout table version is 4, so its level 2 is not taken over and the
             // byte stays erased.
             EXPECT_EQ(after[43], 0xFF);
             EXPECT_EQ(slice(after, 48, 0x100 - 48), Bytes(0x100 - 48, 0xFF));
             expect_image_fields(after);
             expect_stamp(after);
         }},
        {"16 words: length kept, all 16 summed, bytes 48-63 kept", sixteen, RecordSpec{}, kCimProvider, "01:02:03:04",
         [](const Bytes& before, const Bytes& after) {
             EXPECT_EQ(word_at(after, 4), 16u);
             // Summing 12 words here would leave the tail out: the seal has to follow the kept
             // length, or the next check would reject the block.
             EXPECT_EQ(word_sum(after, 16), 0u);
             EXPECT_EQ(slice(after, 48, 16), slice(before, 48, 16));
             expect_image_fields(after);
         }},
        {"length stored big-endian reads as 12", fvtest::memo_block({.big_endian_length = true}), RecordSpec{},
         kCimProvider, "01:02:03:04",
         [](const Bytes& before, const Bytes& after) {
             // The fill rewrites the length low byte first, so a block that came in with the other
             // byte order leaves in the usual one.
             EXPECT_EQ(word_at(after, 4), 12u);
             EXPECT_EQ(word_sum(after, 12), 0u);
             // A kept block, not a fresh one: its bytes past the block stay.
             EXPECT_EQ(slice(after, 48, 16), slice(before, 48, 16));
         }},
        {"table version stored big-endian reads as 3", big_endian_version, RecordSpec{}, kCimProvider, "",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(word_at(after, 8), 3u);
             EXPECT_EQ(after[43], 0xFF);  // table version 4 in the record: no level
         }},
        {"length 0: kept, checksum 0", fvtest::memo_block({.length = 0, .good_sum = false}), RecordSpec{}, kCimProvider,
         "01:02:03:04",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(word_at(after, 4), 0u);
             // With a length of 0 no word is summed, and the checksum comes out as 0 although the
             // image's fields have been written.
             EXPECT_EQ(word_at(after, 12), 0u);
             expect_image_fields(after);
         }},
        {"version 3, no level, layout table 4: level not recorded", fvtest::memo_block({}), RecordSpec{}, kCimProvider,
         "",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(after[43], 0xFF);
             EXPECT_EQ(word_at(after, 8), 3u);
         }},
        {"version 3, no level, layout table 5: level 2 and version 4", fvtest::memo_block({}), level5, kCimProvider, "",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(after[43], 2);
             // Storing a level in a version 3 block that had none raises its table version to 4.
             // Level and version belong together here, and the checksum has to be made after both.
             EXPECT_EQ(word_at(after, 8), 4u);
             EXPECT_EQ(word_sum(after, 12), 0u);
         }},
        {"version 3, level 0: as no level", with_level(fvtest::memo_block({}), 3, 0), RecordSpec{}, kCimProvider, "",
         [](const Bytes&, const Bytes& after) {
             // A level of 0 counts as not set: the record's level 2 is refused just as with 0xFF,
             // and the byte keeps its 0 instead of becoming 0xFF.
             EXPECT_EQ(after[43], 0);
             EXPECT_EQ(word_at(after, 8), 3u);
         }},
        {"version 4 takes any record's level", with_level(fvtest::memo_block({}), 4, 0xFF), level_any, kCimProvider, "",
         [](const Bytes&, const Bytes& after) {
             // The record's layout table version is 1, yet its 7 is taken: a block already at
             // version 4 has a level field, so the record's table version is not asked.
             EXPECT_EQ(after[43], 7);
             EXPECT_EQ(word_at(after, 8), 4u);
         }},
        {"version 3 with a level takes the record's", with_level(fvtest::memo_block({}), 3, 1), level_any, kCimProvider,
         "",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(after[43], 7);
             // An existing level of 1 opens the field to the record's 7, but the table version
             // stays at 3. It goes up just where a level enters a block that had none.
             EXPECT_EQ(word_at(after, 8), 3u);
         }},
        {"tool 0 and an empty version keep a fresh block's 0xFF", Bytes(0x100, 0xFF), RecordSpec{}, 0, "",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(slice(after, 32, 4), Bytes(4, 0xFF));
             EXPECT_EQ(slice(after, 44, 4), Bytes(4, 0xFF));
             EXPECT_EQ(word_sum(after, 12), 0u);
         }},
        {"tool 0 and an empty version keep a block's identifier and version", fvtest::memo_block({}), RecordSpec{}, 0,
         "",
         [](const Bytes& before, const Bytes& after) {
             EXPECT_EQ(std::string(after.begin() + 32, after.begin() + 36), "TEST");
             EXPECT_EQ(slice(after, 44, 4), slice(before, 44, 4));
         }},
        {"a short tool version replaces only its parts", Bytes(0x100, 0xFF), RecordSpec{}, 11, "09:08",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(std::string(after.begin() + 32, after.begin() + 36), "BKCL");
             // Two parts give two bytes. The other two keep what the block held, here the 0xFF of
             // a fresh one, and are not set to 0.
             EXPECT_EQ(slice(after, 44, 4), (Bytes{9, 8, 0xFF, 0xFF}));
         }},
        {"a tool without identifier keeps the field", fvtest::memo_block({}), RecordSpec{}, 12, "",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(std::string(after.begin() + 32, after.begin() + 36), "TEST");
         }},
        {"no record: the image's fields stay", fvtest::memo_block({.ffv = {1, 2, 3, 4}, .mbi = {2, 1, 11}}),
         std::nullopt, kCimProvider, "01:02:03:04",
         [](const Bytes& before, const Bytes& after) {
             // Bytes 16 to 31 cover firmware version, MBI version, byte 23 and date in one
             // comparison. The tool's stamp starts right after them at 32 and is still written.
             EXPECT_EQ(slice(after, 16, 16), slice(before, 16, 16));
             expect_stamp(after);
             EXPECT_EQ(word_sum(after, 12), 0u);
         }},
        {"checksum wrong: a fresh block", fvtest::memo_block({.good_sum = false}), RecordSpec{}, 0, "",
         [](const Bytes&, const Bytes& after) {
             EXPECT_EQ(slice(after, 32, 4), Bytes(4, 0xFF));  // "TEST" gone with the old block
             // A rejected block takes the bytes behind it along: the fresh fill leaves 48 to 63
             // erased, where a kept block's would have stayed.
             EXPECT_EQ(slice(after, 48, 16), Bytes(16, 0xFF));
         }},
        {"length past the region: a fresh block of 12 words", fvtest::memo_block({.length = 13, .size = 48}),
         RecordSpec{}, kCimProvider, "",
         [](const Bytes&, const Bytes& after) {
             // 13 words are 52 bytes and the region has 48, so the stored length cannot be used. A
             // fresh block of 12 words fits to the byte.
             EXPECT_EQ(word_at(after, 4), 12u);
             EXPECT_EQ(word_sum(after, 12), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill works in place, so it gets a copy and c.region stays as the "before" side of
        // the comparison.
        Bytes after = c.region;
        std::optional<SCnaFlashImageVersions> record;
        // The optional lives outside the call because the fill is given a pointer into it; a
        // temporary would be gone too early.
        if (c.record) record = record_of(*c.record);
        const morix::FlashMemoStamp stamp{c.tool, c.tool_version, virtual_start_utc()};
        ASSERT_EQ(morix::fill_flash_memo_block(after, record ? &*record : nullptr, stamp), 0u);
        EXPECT_EQ(after.size(), c.region.size());
        // Whatever the input was, the result must pass the library's own check, or the next update
        // would throw the block away.
        EXPECT_EQ(isCorrectFlashMemoBlockSignature(after.data(), static_cast<std::uint32_t>(after.size())), 1);
        c.check(c.region, after);
    }
}

// The C entry gathers the tool's number, its version text and the local
// time itself.
TEST(FlashMemoFill, TheEntryStampsTheRunningToolAndTheLocalTime) {
    fvtest::on_host(one_adapter_host(), [] {
        use_utc();
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const SCnaFlashImageVersions record = record_of({});
        // Before the tool has set its number and version, their fields stay.
        Bytes unset(0x100, 0xFF);
        // Has to run ahead of the two setters below, since the entry reads the tool's number and
        // version at the time of the call.
        ASSERT_EQ(UpdateFlashMemoBlockData(port, unset.data(), 0x100, &record), 0u);
        EXPECT_EQ(slice(unset, 32, 4), Bytes(4, 0xFF));
        EXPECT_EQ(slice(unset, 44, 4), Bytes(4, 0xFF));
        // The time does not depend on the tool being known: it is stamped even while identifier
        // and version stay erased.
        EXPECT_EQ(slice(unset, 36, 7), Bytes(kVirtualStamp.begin(), kVirtualStamp.end()));

        CoreSetToolId(kCimProvider);
        CoreSetToolVersion(1, 2, 3, 4);
        Bytes region(0x100, 0xFF);
        EXPECT_EQ(UpdateFlashMemoBlockData(port, region.data(), static_cast<std::uint32_t>(region.size()), &record),
                  0u);
        expect_image_fields(region);
        expect_stamp(region);
        EXPECT_EQ(word_sum(region, 12), 0u);

        struct Failure {
            const char* name;
            SDMDevice* device;
            std::uint8_t* buffer;
            std::uint32_t size;
            std::uint32_t status;
        };
        // One byte less than the 48 of a block, the largest size that must be refused.
        Bytes small(47, 0xFF);
        const Failure failures[] = {
            {"no adapter", nullptr, region.data(), 0x100, FLASH_MEMO_FILL_FAILED},
            {"no buffer", port, nullptr, 0x100, MORIX_TOOL_OUT_OF_MEMORY},
            {"size 0", port, region.data(), 0, MORIX_TOOL_OUT_OF_MEMORY},
            {"a region smaller than the block", port, small.data(), 47, MORIX_TOOL_OUT_OF_MEMORY},
        };
        // A missing adapter has a status of its own; a null buffer and the two sizes that are too
        // small share another.
        for (const Failure& f : failures) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(UpdateFlashMemoBlockData(f.device, f.buffer, f.size, &record), f.status);
        }
        // A refused call must not have touched the buffer, not even the part that would have
        // fitted.
        EXPECT_EQ(small, Bytes(47, 0xFF));
    });
}

// Bad blocks in buffers just the block's size and larger: nothing is read
// or written past the buffer, and the result is a valid fresh block.
TEST(FlashMemoFill, LengthsPastTheBufferGiveAFreshBlock) {
    // At 48 bytes there is no room behind the block, so a read or write based on the stored length
    // would leave the buffer; 4096 tries the same with room to spare.
    for (const std::size_t size : {std::size_t{48}, std::size_t{4096}}) {
        // The second length is the smallest that does not fit: 48 / 4 + 1 is 13 words, and 4096 /
        // 4 + 1 is 1025.
        for (const std::uint32_t length : {0x00FF00FFu, static_cast<std::uint32_t>(size / 4 + 1)}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, length word " + std::to_string(length));
            Bytes block = fvtest::memo_block({.size = size});
            bktest::put32(block, 4, length);
            // Seals 12 words whatever the length field claims, because summing the claimed length
            // would run this helper itself past the buffer.
            reseal(block, 12);
            // This stamp has no local time, and the fill must still succeed without one.
            const morix::FlashMemoStamp stamp{kCimProvider, "01:02:03:04", std::nullopt};
            EXPECT_EQ(morix::fill_flash_memo_block(block, nullptr, stamp), 0u);
            EXPECT_EQ(word_at(block, 4), 12u);
            EXPECT_EQ(isCorrectFlashMemoBlockSignature(block.data(), static_cast<std::uint32_t>(block.size())), 1);
            EXPECT_FALSE(
                morix::flash_memo_block_lines(std::span<const std::uint8_t, 48>(block.data(), 48), 0, false).empty());
        }
    }
}

// ---- the region by chip type and image set ------------------------------------

struct Adapter {
    // The serial number addresses the adapter's flash in the simulator, while the host number is
    // what finds its port in the library. Both must differ between the adapters of a host, or a
    // write could be looked for in the wrong place.
    const char* serial;
    int device_id;
    std::uint32_t host;
};

constexpr Adapter k24{"UPD24", 0x2031, 1};
constexpr Adapter k21{"UPD21", 0x8031, 2};
constexpr Adapter k25{"UPD25", 0x2261, 3};
constexpr Adapter k17{"UPD17", 0x8021, 4};
// The four adapters from here share a device id and differ in their image-status records, which
// writers_host supplies; the names tell the outcome those records should give.
constexpr Adapter k27Set1{"UPD27A", 0x2281, 5};
constexpr Adapter k27Set2{"UPD27B", 0x2281, 6};
constexpr Adapter k27Neither{"UPD27C", 0x2281, 7};
constexpr Adapter k27Erased{"UPD27D", 0x2281, 8};
constexpr Adapter k25NoRegion{"UPD25N", 0x2261, 9};
constexpr Adapter k26{"UPD26", 0x8044, 10};

// Larger than the 48-byte block, so reads of a region also return the bytes behind it.
constexpr std::uint32_t kMemoSize = 0x100;
// Two free places in the flash of each adapter: its last quarter on the
// 4 MiB flashes, beyond the second firmware on the 8 MiB ones.
std::uint32_t place_a(const Adapter& a) { return a.device_id == 0x2261 || a.device_id == 0x2281 ? 0x600000 : 0x300000; }
// 0x1000 above place_a, while a region takes 0x100 bytes: 0x600000 to 0x6000FF and 0x601000 to
// 0x6010FF do not overlap.
std::uint32_t place_b(const Adapter& a) { return place_a(a) + 0x1000; }

// Puts a valid block into a region. The MBI version is its mark: as long as it reads back, the
// region has not been rewritten.
json memo_at(std::uint32_t code, std::uint32_t start, std::array<std::uint8_t, 3> mbi) {
    return fvtest::region(code, start, kMemoSize, fvtest::memo_block({.mbi = mbi, .size = kMemoSize}));
}

json image_status(std::uint32_t code, json contents) { return {{"code", code}, {"contents", std::move(contents)}}; }
// A mask of 1 marks the set as active. The generation number alone does not: with masks 0 and 0
// and generations 1 and 2, the tests expect neither set to count as active.
json status_record(int mask, int gen) { return {{"image_status", {{"mask", mask}, {"gen_num", gen}}}}; }

json adapter_with(const Adapter& a, json regions) {
    return fvtest::adapter(a.serial, a.device_id, {a.host}, {{"flash", {{"regions", std::move(regions)}}}});
}

// The Wenna/Pelko writer's adapters hold a block in 0x89 (MBI 1.0.0) and
// one in 0xDF (MBI 2.0.0); the dual-image adapters one in 0xDF (5.0.0) and
// one in 0x124 (6.0.0) and their image-status records.
json chip27(const Adapter& a, json primary, json secondary) {
    // 0x95 holds the primary status record and 0x96 the secondary. Both block regions exist
    // whichever set is active, so a wrong choice by the writer would succeed and show up in the
    // MBI versions.
    return adapter_with(a,
                        json::array({image_status(0x95, std::move(primary)), image_status(0x96, std::move(secondary)),
                                     memo_at(0xDF, place_a(a), {5, 0, 0}), memo_at(0x124, place_b(a), {6, 0, 0})}));
}

json writers_host() {
    // These adapters get both candidate regions for the same reason: with one missing, a wrong
    // choice would end as a failed write and not as a block in the wrong region.
    const auto pair = [](const Adapter& a) {
        return adapter_with(a,
                            json::array({memo_at(0x89, place_a(a), {1, 0, 0}), memo_at(0xDF, place_b(a), {2, 0, 0})}));
    };
    return bktest::host(json::array({
        pair(k24),
        pair(k21),
        pair(k25),
        pair(k17),
        chip27(k27Set1, status_record(1, 1), status_record(0, 0)),
        chip27(k27Set2, status_record(0, 1), status_record(1, 2)),
        chip27(k27Neither, status_record(0, 1), status_record(0, 2)),
        chip27(k27Erased, "erased", status_record(1, 2)),
        adapter_with(k25NoRegion, json::array()),
        fvtest::adapter(k26.serial, k26.device_id, {k26.host}),
    }));
}

// Reads past the library, straight from the simulated flash. A region that is not in the layout
// gives an empty result, which callers have to expect.
Bytes memo_bytes(const Adapter& a, std::uint32_t region) {
    const auto place = bksim::flash_region(a.serial, static_cast<std::uint16_t>(region));
    if (!place) return {};
    return bksim::flash_read(a.serial, place->start, kMemoSize);
}

std::array<int, 3> mbi_at(const Adapter& a, std::uint32_t region) {
    const Bytes b = memo_bytes(a, region);
    // The MBI version ends at byte 22, so 23 bytes are needed. The answer for less is -1 in ints,
    // a value no flash byte can have, so it cannot pass for a version.
    if (b.size() < 23) return {-1, -1, -1};
    return {b[20], b[21], b[22]};
}

SDMDevice* port(const Adapter& a) { return fvtest::port_of(a.host); }

TEST(FlashMemoRegion, TheWennaWriterChoosesTheRegionByChipType) {
    fvtest::on_host(writers_host(), [] {
        use_utc();
        CoreSetToolId(kCimProvider);
        CoreSetToolVersion(1, 2, 3, 4);
        const SCnaFlashImageVersions record = record_of({});
        // Names both regions of an adapter, the one to be written and the one to be left alone,
        // with the mark the latter must still carry.
        struct Case {
            const char* name;
            Adapter adapter;
            std::uint32_t written;
            std::uint32_t kept;
            std::array<int, 3> kept_mbi;
        };
        const Case cases[] = {
            {"chip type 24: 0x89", k24, 0x89, 0xDF, {2, 0, 0}},
            {"chip type 21: 0x89", k21, 0x89, 0xDF, {2, 0, 0}},
            {"chip type 25: 0xDF", k25, 0xDF, 0x89, {1, 0, 0}},
            {"chip type 17: 0xDF", k17, 0xDF, 0x89, {1, 0, 0}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A null port would make the writer answer that there is no adapter, which would look
            // like a wrong choice of region.
            ASSERT_NE(port(c.adapter), nullptr);
            EXPECT_EQ(UpdateFlashMemoBlockRegion(port(c.adapter), &record), 0u);
            EXPECT_EQ(mbi_at(c.adapter, c.written), (std::array<int, 3>{7, 8, 9}));
            EXPECT_EQ(mbi_at(c.adapter, c.kept), c.kept_mbi);
            const Bytes written = memo_bytes(c.adapter, c.written);
            EXPECT_EQ(isCorrectFlashMemoBlockSignature(written.data(), kMemoSize), 1);
        }
    });
}

TEST(FlashMemoRegion, TheVintWriterWritesTheSetThatIsNotRunning) {
    fvtest::on_host(writers_host(), [] {
        use_utc();
        SFlashComponentsVersion image{};
        // 7.8.9 occurs in none of the seeded blocks, which carry 5.0.0 and 6.0.0, so finding it
        // proves the write.
        image.MbiVersion[0] = 7;
        image.MbiVersion[1] = 8;
        image.MbiVersion[2] = 9;
        struct Case {
            const char* name;
            Adapter adapter;
            std::uint32_t status;
            std::uint32_t written;  // 0: nothing written
        };
        const Case cases[] = {
            {"set 1 active: 0x124", k27Set1, 0, 0x124},
            {"set 2 active: 0xDF", k27Set2, 0, 0xDF},
            {"neither record active: 0x124", k27Neither, 0, 0x124},
            {"primary record unreadable: its status", k27Erased, IMAGE_SET_INFO_INVALID, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(port(c.adapter), nullptr);
            EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(c.adapter), &image), c.status);
            const std::array<int, 3> written{7, 8, 9};
            // Comparing two truth values checks both directions: the chosen region must carry the
            // new version and the other must not. With written at 0, neither may.
            EXPECT_EQ(mbi_at(c.adapter, 0xDF) == written, c.written == 0xDF);
            EXPECT_EQ(mbi_at(c.adapter, 0x124) == written, c.written == 0x124);
        }
        // The reader follows the running set: after set 1's update it
        // still reads 0xDF.
        SFlashMemoBlock block{};
        // Relies on the loop above having written 0x124 of this adapter. The status records have
        // not changed, so set 1 still runs and its block still says 5.
        ASSERT_EQ(GetAdapterFlashMemoBlock(port(k27Set1), &block), 0u);
        EXPECT_EQ(block.MbiVersion[0], 5);
        // Set 2 runs from 0x124; the block written into 0xDF shows after the switch.
        ASSERT_EQ(GetAdapterFlashMemoBlock(port(k27Set2), &block), 0u);
        EXPECT_EQ(block.MbiVersion[0], 6);
        EXPECT_EQ(UpdateVintFlashMemoBlockRegion(nullptr, &image), MORIX_TOOL_ADAPTER_NOT_FOUND);
        // An adapter of another chip type is refused with the same status as a null one, although
        // its 0xDF region exists.
        EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(k24), &image), MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

// The validated image's family firmware version keeps its order in the
// block; its activation level counts only with a layout table that has one.
TEST(FlashMemoRegion, TheVintWriterTakesTheValidatedImagesFields) {
    fvtest::on_host(writers_host(), [] {
        use_utc();
        CoreSetToolId(kCimProvider);
        CoreSetToolVersion(1, 2, 3, 4);
        // The order 4, then 5 matters, since both passes write the same region. The first leaves a
        // version 3 block without a level; the second stores level 3 and raises the version to 4.
        // The other way round, the second pass would meet a version 4 block, which takes a level
        // from any record.
        for (const std::uint16_t ilt : {std::uint16_t{4}, std::uint16_t{5}}) {
            SCOPED_TRACE("layout table version " + std::to_string(ilt));
            SFlashComponentsVersion image{};
            const std::uint8_t mbi[] = {7, 8, 9}, ffv[] = {4, 5, 6, 7};
            std::memcpy(image.MbiVersion, mbi, 3);
            std::memcpy(image.FamilyFwVersion, ffv, 4);
            image.BuildYear = 2026;
            image.BuildMonth = 1;
            image.BuildDay = 15;
            image.ActCompLevel = 3;
            image.IltVersion = ilt;
            ASSERT_EQ(UpdateVintFlashMemoBlockRegion(port(k27Set1), &image), 0u);
            const Bytes b = memo_bytes(k27Set1, 0x124);
            expect_image_fields(b);
            expect_stamp(b);
            // The image's level 3 is dropped with layout table 4, leaving the byte erased, and
            // stored with 5.
            EXPECT_EQ(b[43], ilt == 5 ? 3 : 0xFF);
            EXPECT_EQ(word_at(b, 8), ilt == 5 ? 4u : 3u);
        }
    });
}

// ---- writing, verifying and failing --------------------------------------------

TEST(FlashMemoRegion, AWriteIsVerifiedAndTold) {
    fvtest::on_host(writers_host(), [] {
        const SCnaFlashImageVersions record = record_of({});
        // Runs the call and joins the pieces console_of returns, so the expected text can be
        // compared as one string, order included.
        const auto all_sinks = [](const std::function<void()>& call) {
            std::string text;
            for (const std::string& piece : vhtest::console_of(call)) text += piece;
            return text;
        };
        EXPECT_EQ(all_sinks([&] { EXPECT_EQ(UpdateFlashMemoBlockRegion(port(k25), &record), 0u); }),
                  "Updating Adapter Flash Memo Block... Success\nVerifying Adapter Flash Memo Block... Success\n");
        // The failure is told on the update line and no verify line follows: without a region
        // there is nothing to read back.
        EXPECT_EQ(all_sinks([&] {
                      EXPECT_EQ(UpdateFlashMemoBlockRegion(port(k25NoRegion), &record), FLASH_MEMO_NOT_UPDATED);
                  }),
                  "Updating Adapter Flash Memo Block... Failed\n");
        EXPECT_EQ(UpdateFlashMemoBlockRegion(nullptr, &record), MORIX_TOOL_ADAPTER_NOT_FOUND);

        SFlashComponentsVersion image{};
        // The verify line is worded differently from the other writer's, so the two expected texts
        // cannot be shared.
        EXPECT_EQ(all_sinks([&] { EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(k27Set1), &image), 0u); }),
                  "Updating Adapter Flash Memo Block... Success\nVerifying Flash Memo Block data... Success\n");

        // In XML mode only the diagnostic line of the Wenna writer remains.
        bXmlOutPut = 1;
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(UpdateFlashMemoBlockRegion(port(k25), &record), 0u); }), "");
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(k27Set1), &image), 0u); }), "");
        // The flag is a global, so it goes back to 0 for whatever runs after these two calls.
        bXmlOutPut = 0;
    });
}

// A write the library takes with the reset disabled has reached the flash:
// it is verified as any other.
TEST(FlashMemoRegion, AResetDisabledAnswerIsVerifiedLikeSuccess) {
    fvtest::on_host(writers_host(), [] {
        const SCnaFlashImageVersions record = record_of({});
        sdregion::ex2().clear();
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(UpdateFlashMemoBlockRegion(port(k25), &record), 0u);
        // The scripted answer replaces the status, not the write: the new version is in the flash
        // although the library did not report success.
        EXPECT_EQ(mbi_at(k25, 0xDF), (std::array<int, 3>{7, 8, 9}));
        // One recorded call since the clear above shows that this answer is not followed by a
        // second write.
        EXPECT_EQ(sdregion::ex2().reset_words().size(), 1u);

        SFlashComponentsVersion image{};
        // 3 differs from the 6 seeded in 0x124, so the check below cannot be met by the old block.
        image.MbiVersion[0] = 3;
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(k27Set1), &image), 0u);
        EXPECT_EQ(mbi_at(k27Set1, 0x124)[0], 3);

        // Any other answer is a failed write.
        sdregion::ex2().script({0x20000001u});
        EXPECT_EQ(UpdateFlashMemoBlockRegion(port(k25), &record), FLASH_MEMO_NOT_UPDATED);
        sdregion::ex2().script({0x20000001u});
        EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(k27Set1), &image), FLASH_MEMO_NOT_UPDATED);
        sdregion::ex2().clear();
    });
}

TEST(FlashMemoRegion, AReadBackThatDiffersIsNoUpdate) {
    fvtest::on_host(writers_host(), [] {
        const SCnaFlashImageVersions record = record_of({});
        // Replaces what flash reads return and leaves the write itself to succeed, so the failure
        // can come solely from comparing the read-back.
        bksim::override_bytes(k25.host, kCbReadFlash, "data", {0x5A});
        EXPECT_EQ(UpdateFlashMemoBlockRegion(port(k25), &record), FLASH_MEMO_NOT_UPDATED);
        bksim::clear_injections();

        // Every read of the dual-image adapter answers its primary record
        // (set 1 active), so the choice of the region still works and the
        // block region reads back as that record.
        const auto primary = bksim::flash_region(k27Set1.serial, 0x95);
        ASSERT_TRUE(primary);
        // Has to be fetched before the override is set up, as it supplies the bytes the override
        // returns.
        const Bytes record_bytes = bksim::flash_read(k27Set1.serial, primary->start, 16);
        bksim::override_bytes(k27Set1.host, kCbReadFlash, "data", record_bytes);
        SFlashComponentsVersion image{};
        // This writer reports a differing read-back as -21, turned into 0xFFFFFFEB by the unsigned
        // return type, where the other writer answers FLASH_MEMO_NOT_UPDATED.
        EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(k27Set1), &image), static_cast<std::uint32_t>(-21));
        bksim::clear_injections();
    });
}

// The size query reads the region once; an empty region fails there and
// the dual-image writer hands that status back.
TEST(FlashMemoRegion, TheVintWriterPassesTheRegionStepsStatusOn) {
    json host = writers_host();
    // Host number 11 is free: writers_host uses 1 to 10.
    constexpr Adapter kEmpty{"UPD27E", 0x2281, 11};
    // Set 1 is active, which leads the writer to 0x124, listed here with a size of 0. The status
    // records themselves are readable, so the failure comes from the region and not from the
    // choice.
    host["adapters"].push_back(
        adapter_with(kEmpty, json::array({image_status(0x95, status_record(1, 1)),
                                          image_status(0x96, status_record(0, 0)),
                                          {{"code", 0x124}, {"start", place_b(kEmpty)}, {"size", 0}}})));
    fvtest::on_host(host, [&] {
        SFlashComponentsVersion image{};
        EXPECT_EQ(UpdateVintFlashMemoBlockRegion(port(kEmpty), &image), REGION_READ_FAILED);
        // The failures are tied to region 0x124, so the status records still read and the writer
        // gets as far as the block region. 30 of them use up the read's 30 attempts; with 29 the
        // last attempt would succeed.
        bksim::inject_region_status(k27Set1.serial, 0x124, kCbReadFlash, 6, 30);
        std::uint32_t status = 0;
        // The attempts are a second apart, and the virtual clock lets them pass without real
        // waiting. The elapsed time is not needed here, just the status.
        brenik::testing::seconds_with_clock([&] { status = UpdateVintFlashMemoBlockRegion(port(k27Set1), &image); });
        EXPECT_EQ(status, REGION_READ_FAILED);
        bksim::clear_injections();
    });
}

// ---- what a later process reads ---------------------------------------------------

TEST(FlashMemoRegion, ALaterProcessReadsTheWrittenBlock) {
    // Kept in a variable because both processes have to be given the same host.
    const json host = writers_host();
    fvtest::on_host(host, [] {
        use_utc();
        CoreSetToolId(kCimProvider);
        CoreSetToolVersion(1, 2, 3, 4);
        // Layout table 5 makes the level count, so the later process should find level 2 together
        // with table version 4.
        const SCnaFlashImageVersions record = record_of({.level = 2, .ilt = 5});
        ASSERT_EQ(UpdateFlashMemoBlockRegion(port(k25), &record), 0u);
    });
    // Sets neither tool nor zone: identifier, version and time must come out of the flash, not
    // from state of the process that reads.
    fvtest::in_later_process(host, [] {
        SFlashMemoBlock block{};
        ASSERT_EQ(GetAdapterFlashMemoBlock(port(k25), &block), 0u);
        EXPECT_EQ(std::string(block.Signature, 4), "FMBS");
        EXPECT_EQ(block.Length, 12u);
        EXPECT_EQ(block.TableVersion, 4u);
        EXPECT_EQ(Bytes(block.FamilyFwVersion, block.FamilyFwVersion + 4), (Bytes{4, 5, 6, 7}));
        EXPECT_EQ(Bytes(block.MbiVersion, block.MbiVersion + 3), (Bytes{7, 8, 9}));
        EXPECT_EQ(std::string(block.bld_time, 8), "20260115");
        EXPECT_EQ(std::string(block.ToolId, 4), "BKCP");
        EXPECT_EQ(Bytes(block.ToolVersion, block.ToolVersion + 4), (Bytes{1, 2, 3, 4}));
        // The reader hands the year back as one number, put together from its two bytes; the time
        // is the virtual clock's start in UTC, the zone in force when the block was written.
        EXPECT_EQ(block.UpdateYear, 2023);
        EXPECT_EQ(block.UpdateMonth, 11);
        EXPECT_EQ(block.UpdateDay, 14);
        EXPECT_EQ(block.UpdateHour, 22);
        EXPECT_EQ(block.UpdateMinute, 13);
        EXPECT_EQ(block.UpdateSecond, 20);
        EXPECT_EQ(block.actcomplevel, 2);
        EXPECT_EQ(block.Reserved, 0xFF);
        // The block of the other region was not touched.
        ASSERT_EQ(GetAdapterFlashMemoBlock(port(k24), &block), 0u);
        EXPECT_EQ(block.MbiVersion[0], 1);
    });
}

}  // namespace

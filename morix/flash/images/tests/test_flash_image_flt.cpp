// The flash layout table as the engine reads it from a 4 KiB block, its
// locator after the boot code, and the shared region buffer of the
// firmware-table readers. Buffers are sized exactly, so that a read past
// their end shows under the address sanitizer.
#include "morix/flashtable.h"
#include "flt_internal.h"

#include "flashfix/flt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

namespace {

using flashfix::Bytes;

// The pointer is a view into the vector: it carries no size and is valid only as long as `b`
// lives. It is formed even for blocks shorter than a header, so each call below passes the true
// byte count beside it.
const bk_flt_header* header_of(const Bytes& b) { return reinterpret_cast<const bk_flt_header*>(b.data()); }
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Two regions, as an adapter lists its boot code and firmware.
flashfix::FltSpec two_regions() {
    // Region lookups compare the low byte of a code, here 0x07 and 0x70. The higher bits of
    // 0x00040007 are set so that a comparison of the whole code with 0x07 would miss the entry.
    // Each entry takes 16 bytes after the 8-byte header, so the two start at bytes 8 and 24.
    flashfix::FltSpec s;
    s.version = 0x0102;
    s.entries = {{0x00040007, 0x40000, 0x0}, {0x00000170, 0x80000, 0x100000}};
    return s;
}

// Each case builds a table and may then change one byte, to find where the summed range ends. Two
// entries give 8 + 32 = 40 bytes, or 20 words: byte 39 is the last that counts and byte 40 the
// first that does not. Without entries the range shrinks to the 8 header bytes.
TEST(FlashLayoutTable, ChecksumCoversHeaderAndEntriesOnly) {
    struct Case {
        const char* name;
        flashfix::FltSpec spec;
        std::size_t poke;  // byte changed after building (npos: none)
        bool valid;
    };
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    flashfix::FltSpec empty;
    flashfix::FltSpec bad = two_regions();
    bad.sum = flashfix::Sum::Wrong;
    const Case cases[] = {
        {"two entries, 20 words", two_regions(), none, true},
        {"bytes after the entries do not take part", two_regions(), 8 + 32, true},
        {"last byte of the second entry takes part", two_regions(), 8 + 31, false},
        {"header takes part", two_regions(), 6, false},
        {"wrong checksum", bad, none, false},
        {"no entries: 4 header words", empty, none, true},
        {"no entries: byte 8 does not take part", empty, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = flashfix::flt_table(c.spec);
        // XOR with a nonzero value changes the byte whatever it held, so a poke inside the summed
        // range cannot leave the table as it was.
        if (c.poke != none) b[c.poke] ^= 0x5A;
        EXPECT_EQ(ValidateFlashLayout(header_of(b), size_of(b)), c.valid ? 1u : 0u);
    }
    // A plausible size does not make up for a null pointer; the pointer has to be tested by
    // itself.
    EXPECT_EQ(ValidateFlashLayout(nullptr, 4096), 0u);
}

TEST(FlashLayoutTable, EntryByRegionCode) {
    const Bytes b = flashfix::flt_table(two_regions());
    // The query 0x170 finds the entry whose code[0] is 0x70, so the bits of the query above the
    // low byte do not take part either.
    const bk_flash_region* entry = GetFlashLayoutEntryByRegionCode(header_of(b), size_of(b), 0x170);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(entry), b.data() + 8 + 16);  // region 0x70, not a copy
    EXPECT_EQ(entry->code[0], 0x70u);
    const bk_flash_region* first = GetFlashLayoutEntryByRegionCode(header_of(b), size_of(b), 0x07);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(first), b.data() + 8);
    EXPECT_EQ(GetFlashLayoutEntryByRegionCode(header_of(b), size_of(b), 0x71), nullptr);
    EXPECT_EQ(GetFlashLayoutEntryByRegionCode(nullptr, 4096, 0x70), nullptr);

    // Only byte 0 of an entry's code names its region; the first match wins.
    flashfix::FltSpec twice = two_regions();
    // The new entry goes between the other two, at byte 24, and pushes 0x170 to byte 40. Both have
    // low byte 0x70, so the result tells a search from the front (24) from one that keeps the last
    // match (40).
    twice.entries.insert(twice.entries.begin() + 1, {0x00000270, 0x1000, 0x200000});
    const Bytes t = flashfix::flt_table(twice);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(GetFlashLayoutEntryByRegionCode(header_of(t), size_of(t), 0x70)),
              t.data() + 8 + 16);

    flashfix::FltSpec bad = two_regions();
    bad.sum = flashfix::Sum::Wrong;
    const Bytes f = flashfix::flt_table(bad);
    // The entry is present in the bytes, but the lookup depends on the checksum: a table that
    // fails it yields no entry, so callers need no validation call of their own first.
    EXPECT_EQ(GetFlashLayoutEntryByRegionCode(header_of(f), size_of(f), 0x70), nullptr);
}

TEST(FlashLayoutTable, VersionIsReturnedWhateverTheSum) {
    flashfix::FltSpec bad = two_regions();
    bad.sum = flashfix::Sum::Wrong;
    const Bytes good = flashfix::flt_table(two_regions());
    const Bytes failed = flashfix::flt_table(bad);
    EXPECT_EQ(GetFlashLayoutVersion(header_of(good), size_of(good)), 0x0102u);
    EXPECT_EQ(GetFlashLayoutVersion(header_of(failed), size_of(failed)), 0x0102u);
    EXPECT_EQ(GetFlashLayoutVersion(nullptr, 4096), 0u);
}

// The block read bounds the table: a `length` whose entries reach past it is
// no table (no entry), while its version is still reported.
TEST(FlashLayoutTable, LengthBoundByTheBlockRead) {
    // `block` is the number of bytes handed over and `length` the entry bytes the header claims.
    // The table fits when 8 + length <= block: 8 + 4088 = 4096 fits, 8 + 4089 does not, and 8 + 16
    // needs all 24 bytes.
    struct Case {
        const char* name;
        std::size_t block;
        std::uint16_t length;
        bool valid;
    };
    const Case cases[] = {
        {"entries end at the block's last byte", 4096, 4088, true},
        {"entries end one byte past the block", 4096, 4089, false},
        {"length 0xFFFF in 4 KiB", 4096, 0xFFFF, false},
        {"block of exactly the header and one entry", 24, 16, true},
        {"block one byte short of the entry", 23, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::FltSpec s;
        s.version = 0x0203;
        s.block = c.block;
        s.length = c.length;
        // The entries follow from the claimed length, at least one: 4088 / 16 gives 255. All carry
        // region 0x70, so whenever the table is accepted the lookup below has something to find.
        s.entries.assign((c.length / 16) == 0 ? 1 : c.length / 16, {0x00000070, 0x1000, 0x0});
        const Bytes b = flashfix::flt_table(s);
        EXPECT_EQ(ValidateFlashLayout(header_of(b), size_of(b)), c.valid ? 1u : 0u);
        // Lookup and validation must agree on the bound. Were only validation to check it, a
        // lookup could still walk entries beyond the block.
        EXPECT_EQ(GetFlashLayoutEntryByRegionCode(header_of(b), size_of(b), 0x70) != nullptr, c.valid);
        EXPECT_EQ(GetFlashLayoutVersion(header_of(b), size_of(b)), 0x0203u);
    }
}

// The version needs only the first two bytes, while validation and lookup need the full 8-byte
// header. With 7 or 2 bytes the version 1 is still returned; with 1 byte it is 0.
TEST(FlashLayoutTable, HeaderCutShort) {
    const Bytes full = flashfix::flt_table(flashfix::FltSpec{});
    const Bytes seven(full.begin(), full.begin() + 7);
    const Bytes two(full.begin(), full.begin() + 2);
    const Bytes one(full.begin(), full.begin() + 1);
    EXPECT_EQ(ValidateFlashLayout(header_of(seven), size_of(seven)), 0u);
    EXPECT_EQ(GetFlashLayoutEntryByRegionCode(header_of(seven), size_of(seven), 0), nullptr);
    EXPECT_EQ(GetFlashLayoutVersion(header_of(seven), size_of(seven)), 1u);
    EXPECT_EQ(GetFlashLayoutVersion(header_of(two), size_of(two)), 1u);
    EXPECT_EQ(GetFlashLayoutVersion(header_of(one), size_of(one)), 0u);
}

TEST(FlashLayoutTable, DestroyReleasesAndClears) {
    const Bytes b = flashfix::flt_table(two_regions());
    // The table is copied into malloc storage because DestroyFlashLayout releases what it is
    // given, and the vector's own storage belongs to the vector. The address of the pointer is
    // passed so that the call can set it to null, which is what makes a second call harmless.
    auto* table = static_cast<bk_flt_header*>(std::malloc(b.size()));
    ASSERT_NE(table, nullptr);
    std::memcpy(table, b.data(), b.size());
    DestroyFlashLayout(&table);
    EXPECT_EQ(table, nullptr);
    DestroyFlashLayout(&table);  // already released: nothing
    DestroyFlashLayout(nullptr);
}

TEST(FlashLayoutLocator, SignatureAndChecksum) {
    // Each altered spec departs from the default in one field, so a refusal points to that field.
    struct Case {
        const char* name;
        flashfix::LocatorSpec spec;
        bool valid;
    };
    flashfix::LocatorSpec lower;
    lower.signature = {'z', 'f', 'l', 't'};
    flashfix::LocatorSpec mixed;
    mixed.signature = {'Z', 'f', 'L', 't'};
    flashfix::LocatorSpec offset_low_byte;
    offset_low_byte.offset = 0x3F1080;
    flashfix::LocatorSpec bad_sum;
    bad_sum.sum = flashfix::Sum::Wrong;
    flashfix::LocatorSpec other;
    other.signature = {'Z', 'F', 'L', 'X'};
    flashfix::LocatorSpec high_bit;  // 'Z' | 0x80 is no letter of "ZFLT"
    // Folding case by masking with 0x5F would turn 0xDA into 0x5A, which is 'Z', and accept this
    // signature; the comparison must keep bit 7.
    high_bit.signature = {0xDA, 'F', 'L', 'T'};
    flashfix::LocatorSpec zero_offset;
    zero_offset.offset = 0;
    const Case cases[] = {
        {"upper case", flashfix::LocatorSpec{}, true},
        {"lower case", lower, true},
        {"mixed case", mixed, true},
        {"table offset 0", zero_offset, true},
        {"offset low byte not 0", offset_low_byte, false},
        {"wrong checksum", bad_sum, false},
        {"other letters", other, false},
        {"high bit set", high_bit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = flashfix::locator(c.spec);
        EXPECT_EQ(ValidateFLTLocator(b.data(), size_of(b)), c.valid ? 1u : 0u);
    }
}

TEST(FlashLayoutLocator, BoundByItsBuffer) {
    const Bytes good = flashfix::locator(flashfix::LocatorSpec{});
    // The locator is 16 bytes long, so 15 bytes must be refused even though the signature at the
    // front is intact.
    const Bytes short_one(good.begin(), good.end() - 1);
    EXPECT_EQ(ValidateFLTLocator(short_one.data(), size_of(short_one)), 0u);
    EXPECT_EQ(ValidateFLTLocator(nullptr, 16), 0u);

    // No zero byte anywhere: the text test stops at byte 4.
    Bytes no_zero(16, 'Z');
    EXPECT_EQ(ValidateFLTLocator(no_zero.data(), size_of(no_zero)), 0u);
    // The right letters and nothing after them: matching the signature is not enough to go on and
    // read the checksum.
    const Bytes four = {'Z', 'F', 'L', 'T'};
    EXPECT_EQ(ValidateFLTLocator(four.data(), size_of(four)), 0u);
}

// The locator lies directly after the boot-code chain; the chain's end comes
// from the chain walker.
TEST(FlashLayoutLocator, AfterTheBootCode) {
    // The end of the chain is passed in as a number, so plain filler can stand for the boot code
    // here.
    const Bytes chain(1024, 0x11);
    const Bytes loc = flashfix::locator(flashfix::LocatorSpec{});
    Bytes image = flashfix::concat({chain, loc});
    struct Case {
        const char* name;
        std::size_t image_size;
        std::uint64_t end;
        std::uint32_t expected;
    };
    // The image is 1024 + 16 = 1040 bytes. An end of 1016 leaves enough room but starts the
    // locator in the filler. For the largest 64-bit end, adding 16 wraps to 15, which would pass a
    // check of the form end + 16 <= size; the room has to be judged without that sum.
    const Case cases[] = {
        {"locator fills the last 16 bytes", image.size(), 1024, 1},
        {"15 bytes after the end", image.size() - 1, 1024, 0},
        {"end at the image's end", image.size(), image.size(), 0},
        {"end past the image", image.size(), image.size() + 1, 0},
        {"end far past 32 bits", image.size(), std::numeric_limits<std::uint64_t>::max(), 0},
        {"end not at the locator", image.size(), 1016, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sized(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.image_size));
        EXPECT_EQ(morix::locator_after_boot_code(std::span<const std::uint8_t>(sized), c.end), c.expected);
    }
}

class RegionBuffer : public ::testing::Test {
protected:
    // The buffer is process-wide state, so it is released before and after each test; neither a
    // leftover from another test nor an early exit by ASSERT can change the next result.
    void SetUp() override { FreeOptionRomRegionBuffer(); }
    void TearDown() override { FreeOptionRomRegionBuffer(); }
};

TEST_F(RegionBuffer, AllocatedOnceAndReleased) {
    EXPECT_EQ(GetOptionRomRegionBuffer(), nullptr);
    // A request for zero bytes allocates nothing, and the request for 100 that follows still
    // works.
    EXPECT_EQ(AllocateOptionRomRegionBuffer(0), nullptr);
    std::uint8_t* buffer = AllocateOptionRomRegionBuffer(100);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(GetOptionRomRegionBuffer(), buffer);
    EXPECT_EQ(g_ptrOptionROMData, buffer);
    EXPECT_EQ(g_OptionROMDataSize, 100u);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], 0u) << i;
    // The last requested byte must be writable, which the address sanitizer checks here.
    buffer[99] = 0x42;
    // A later reader keeps the buffer and learns its size from beside it.
    EXPECT_EQ(AllocateOptionRomRegionBuffer(200), buffer);
    EXPECT_EQ(g_OptionROMDataSize, 100u);
    // Pointer and size are cleared together. A stale size beside a null pointer would mislead
    // readers that take their bound from g_OptionROMDataSize.
    FreeOptionRomRegionBuffer();
    EXPECT_EQ(GetOptionRomRegionBuffer(), nullptr);
    EXPECT_EQ(g_OptionROMDataSize, 0u);
    FreeOptionRomRegionBuffer();  // twice in a row: harmless
    EXPECT_EQ(g_ptrOptionROMData, nullptr);
}

}  // namespace

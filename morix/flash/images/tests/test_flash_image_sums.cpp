// The 16-bit word sums and the byte routines behind the flash formats'
// checksums and split fields.
#include "biosutils_internal.h"

#include "bk_flash_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace {

using bktest::Bytes;

// Sizes the buffer at two bytes a word before writing, so each put16 lands inside it. An empty
// list gives an empty buffer.
Bytes words16(std::initializer_list<std::uint16_t> words) {
    Bytes b(2 * words.size());
    std::size_t at = 0;
    for (const std::uint16_t w : words) {
        bktest::put16(b, at, w);
        at += 2;
    }
    return b;
}

// Both routines run over the same words, and HLPR_Sum16 is the 16-bit negation of CalculateChksum:
// 0x1234 gives 0x10000 - 0x1234 = 0xEDCC. A plain sum of 0 negates to 0, so both agree there.
TEST(FlashSums, Sum16AndPlainSumByWords) {
    struct Case {
        const char* name;
        Bytes buffer;
        // Counted in 16-bit words, not bytes.
        std::uint32_t count;
        std::uint16_t sum16;  // HLPR_Sum16: the two's complement
        std::uint16_t plain;  // CalculateChksum: the plain sum
    };
    const Case cases[] = {
        {"words that cancel", words16({0x0001, 0xFFFF}), 2, 0x0000, 0x0000},
        {"one word", words16({0x0001}), 1, 0xFFFF, 0x0001},
        {"read little-endian", Bytes{0x34, 0x12}, 1, 0xEDCC, 0x1234},
        {"no words", words16({0x1234}), 0, 0x0000, 0x0000},
        {"words beyond the count are not added", words16({0x0001, 0xFFFF, 0x0005}), 2, 0x0000, 0x0000},
        {"carry out of 16 bits is dropped", words16({0x8000, 0x8000, 0x0007}), 3, 0xFFF9, 0x0007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HLPR_Sum16(c.buffer.data(), c.count), c.sum16);
        EXPECT_EQ(CalculateChksum(c.buffer.data(), c.count), c.plain);
    }
}

TEST(FlashSums, StoredChecksumMakesTheAreaCheck) {
    // Field at word 2 set to 0, summed, then the two's complement stored.
    Bytes area = words16({0xBEEF, 0xDEAD, 0x0000, 0x0102, 0xF00D});
    // The other four words add up to 0x28EAB, which keeps 0x8EAB in 16 bits; the stored complement
    // is 0x7155, and 0x8EAB + 0x7155 wraps to 0.
    bktest::put16(area, 4, HLPR_Sum16(area.data(), 5));
    EXPECT_EQ(CalculateChksum(area.data(), 5), 0u);
    EXPECT_EQ(HLPR_Sum16(area.data(), 5), 0u);
    // The sum starts at whatever byte it is given, aligned or not.
    Bytes shifted = area;
    shifted.insert(shifted.begin(), 0xAA);
    EXPECT_EQ(CalculateChksum(shifted.data() + 1, 5), 0u);
}

// A null buffer with a count must not answer 0, because 0 is what an intact area sums to. A count
// of 0 is answered first, so null is then harmless.
TEST(FlashSums, NothingReadIsNoGoodSum) {
    EXPECT_NE(HLPR_Sum16(nullptr, 1), 0u);
    EXPECT_NE(CalculateChksum(nullptr, 1), 0u);
    EXPECT_EQ(HLPR_Sum16(nullptr, 0), 0u);
    EXPECT_EQ(CalculateChksum(nullptr, 0), 0u);
}

// The low half comes first in the argument list, the high half second.
TEST(FlashBytes, DoubleWordJoinsHalves) {
    EXPECT_EQ(HLPR_GetDoubleWord(16, 2), 2u * 65536u + 16u);
    EXPECT_EQ(HLPR_GetDoubleWord(0xFFFF, 0xFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(HLPR_GetDoubleWord(0x1000, 0), 0x1000u);
}

TEST(FlashBytes, ByteExtraction) {
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    // The value is 0x01020304, so byte 3 is the first byte in memory and byte 0 the last.
    const std::uint32_t value = HLPR_BEndian4(bytes);
    EXPECT_EQ(HLPR_GetByte3(value), 1u);
    EXPECT_EQ(HLPR_GetByte2(value), 2u);
    EXPECT_EQ(HLPR_GetByte1(value), 3u);
    EXPECT_EQ(HLPR_GetByte0(value), 4u);
    EXPECT_EQ(HLPR_GetByte3(0xFF000000u), 0xFFu);
    // The bits above the lowest eight must be masked off.
    EXPECT_EQ(HLPR_GetByte0(0x000001FFu), 0xFFu);
}

}  // namespace

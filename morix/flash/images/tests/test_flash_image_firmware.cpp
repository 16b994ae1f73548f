// The byte and checksum routines of the flash formats and the multi-boot
// version block: sums over little-endian words, the big-endian read, the
// block's signature test and the version it gives the engine's record.
#include "morix/biosutils.h"
#include "morix/firmware.h"
#include "morix/flashversions.h"

#include "bk_flash_images.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using bktest::Bytes;

Bytes words_le(std::initializer_list<std::uint32_t> words) {
    Bytes b(4 * words.size());
    std::size_t at = 0;
    for (const std::uint32_t w : words) {
        bktest::put32(b, at, w);
        at += 4;
    }
    return b;
}

TEST(FlashBytes, BigEndianRead) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 0xFF};
    EXPECT_EQ(HLPR_BEndian4(bytes), 0x01020304u);
    EXPECT_EQ(HLPR_BEndian4(bytes + 1), 0x020304FFu);
}

TEST(FlashBytes, Sum32ByWords) {
    struct Case {
        const char* name;
        Bytes buffer;
        std::uint32_t count;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"words that cancel", words_le({0x00000001, 0xFFFFFFFF}), 2, 0},
        {"one word", words_le({0x00000001}), 1, 0xFFFFFFFF},
        {"read little-endian", words_le({0x12345678}), 1, 0xEDCBA988},
        {"no words", words_le({0x12345678}), 0, 0},
        {"words beyond the count are not added", words_le({0x00000001, 0xFFFFFFFF, 0x5}), 2, 0},
        {"carry out of 32 bits is dropped", words_le({0x80000000, 0x80000000, 0x7}), 3, 0xFFFFFFF9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HLPR_Sum32(c.buffer.data(), c.count), c.expected);
    }
    // A checksum stored the conventional way makes the area check.
    Bytes area = words_le({0xDEADBEEF, 0, 0x01020304, 0xCAFEF00D});
    bktest::put32(area, 4, HLPR_Sum32(area.data(), 4));
    EXPECT_EQ(HLPR_Sum32(area.data(), 4), 0u);
    // Nothing read is no good sum.
    EXPECT_NE(HLPR_Sum32(nullptr, 4), 0u);
    EXPECT_EQ(HLPR_Sum32(nullptr, 0), 0u);
}

Bytes block(const char* signature, std::uint8_t major, std::uint8_t minor, std::uint8_t sub) {
    Bytes b(MB_VERSION_BLOCK_SIZE, 0x5A);
    std::memcpy(b.data(), signature, 4);
    b[4] = major;
    b[5] = minor;
    b[6] = sub;
    return b;
}

TEST(MultiBootBlock, SignatureTest) {
    struct Case {
        const char* name;
        Bytes buffer;
        std::uint32_t size;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"signature", block("ZMBV", 4, 2, 9), MB_VERSION_BLOCK_SIZE, 1},
        {"other signature", block("ZMBX", 4, 2, 9), MB_VERSION_BLOCK_SIZE, 0},
        {"lower case", block("zmbv", 4, 2, 9), MB_VERSION_BLOCK_SIZE, 0},
        {"signature needs four bytes", block("ZMBV", 4, 2, 9), 3, 0},
        {"four bytes suffice", block("ZMBV", 4, 2, 9), 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes held(c.buffer.begin(), c.buffer.begin() + c.size);
        EXPECT_EQ(isCorrectFirmwareMBImage(held.data(), c.size), c.expected);
    }
    EXPECT_EQ(isCorrectFirmwareMBImage(nullptr, MB_VERSION_BLOCK_SIZE), FIRMWARE_NOT_FOR_CHIP);
}

TEST(MultiBootBlock, VersionIntoTheRecord) {
    struct Case {
        const char* name;
        Bytes block;
        std::uint32_t size;
        std::uint8_t major, minor, sub;
    };
    const Case cases[] = {
        {"signed block", block("ZMBV", 4, 2, 9), MB_VERSION_BLOCK_SIZE, 4, 2, 9},
        {"no signature", block("ZMBX", 4, 2, 9), MB_VERSION_BLOCK_SIZE, 0, 0, 0},
        {"version bytes just held", block("ZMBV", 2, 1, 11), 7, 2, 1, 11},
        {"block cut before the sub-minor byte", block("ZMBV", 2, 1, 11), 6, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes held(c.block.begin(), c.block.begin() + c.size);
        SCnaFlashImageVersions record;
        std::memset(&record, 0xEE, sizeof record);
        EXPECT_EQ(getMBImageVersionInFirmware(held.data(), c.size, &record), 0u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
        EXPECT_EQ(bytes[72], c.major);
        EXPECT_EQ(bytes[73], c.minor);
        EXPECT_EQ(bytes[74], c.sub);
        // Nothing else of the record changes, the new side included.
        for (std::size_t i = 0; i < sizeof record; ++i) {
            if (i < 72 || i > 74) {
                ASSERT_EQ(bytes[i], 0xEE) << "byte " << i;
            }
        }
    }
    // No block: the record stays as it was.
    SCnaFlashImageVersions record;
    std::memset(&record, 0xEE, sizeof record);
    EXPECT_EQ(getMBImageVersionInFirmware(nullptr, MB_VERSION_BLOCK_SIZE, &record), 0u);
    EXPECT_EQ(record.MbiVersion.Existing[0], 0xEE);
    const Bytes signed_block = block("ZMBV", 4, 2, 9);
    EXPECT_EQ(getMBImageVersionInFirmware(signed_block.data(), MB_VERSION_BLOCK_SIZE, nullptr), 0u);
}

}  // namespace

// The byte and checksum routines of the flash formats and the firmware
// images: sums over little-endian words, the big-endian read, the RISC
// firmware check, the FCoE-engine image and its version, the multi-boot
// version block's signature test and the version it gives the engine's
// record. Images are handed over in buffers of exactly their size, so that
// a read past the end is caught by the address sanitizer.
#include "biosutils_internal.h"
#include "morix/firmware.h"
#include "flashversions_internal.h"

#include "flashfix/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;

// Packs the words through the fixture's put32, four bytes each, so a test can state its input as
// numbers and still hand over bytes. The buffer has no padding: two words give exactly 8 bytes.
Bytes words_le(std::initializer_list<std::uint32_t> words) {
    Bytes b(4 * words.size());
    std::size_t at = 0;
    for (const std::uint32_t w : words) {
        flashfix::put32(b, at, w);
        at += 4;
    }
    return b;
}

TEST(FlashBytes, BigEndianRead) {
    // Five bytes let the second read start at offset 1, which is not word-aligned, and still end
    // on the last element. The 0xFF lands in the low byte, where a sign-extended byte would spoil
    // the three above it.
    const std::uint8_t bytes[] = {1, 2, 3, 4, 0xFF};
    EXPECT_EQ(HLPR_BEndian4(bytes), 0x01020304u);
    EXPECT_EQ(HLPR_BEndian4(bytes + 1), 0x020304FFu);
}

// The expected values are the negated sum modulo 2^32, not the sum itself: 0x12345678 gives
// 0x100000000 - 0x12345678 = 0xEDCBA988. In the carry case the two 0x80000000 words cancel,
// leaving 7, which negates to 0xFFFFFFF9.
TEST(FlashBytes, Sum32ByWords) {
    struct Case {
        const char* name;
        Bytes buffer;
        // Counts 32-bit words, not bytes, and may be smaller than the buffer to show that the rest
        // is left out.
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
    // The slot at byte 4 has to be 0 while the sum is taken. The other three words add up to
    // 0xAAAEB200, so 0x55514E00 is stored and the second pass comes to 0.
    flashfix::put32(area, 4, HLPR_Sum32(area.data(), 4));
    EXPECT_EQ(HLPR_Sum32(area.data(), 4), 0u);
    // Nothing read is no good sum.
    EXPECT_NE(HLPR_Sum32(nullptr, 4), 0u);
    // With a null pointer the count decides: asking for four words must not look like a good area,
    // while asking for none is the ordinary empty sum.
    EXPECT_EQ(HLPR_Sum32(nullptr, 0), 0u);
}

// Builds a version block: four signature bytes, then major, minor and sub-minor at offsets 4, 5
// and 6. The 0x5A filler differs from the version numbers used here, so a read from a later offset
// shows up. The signature must have at least four characters, since memcpy takes four without
// looking for a terminator.
Bytes block(const char* signature, std::uint8_t major, std::uint8_t minor, std::uint8_t sub) {
    Bytes b(MB_VERSION_BLOCK_SIZE, 0x5A);
    std::memcpy(b.data(), signature, 4);
    b[4] = major;
    b[5] = minor;
    b[6] = sub;
    return b;
}

// The result here is 1 for a match and 0 for a mismatch, the reverse of isOrvelFirmwareImage,
// where 0 means accepted. A null image gives a status code instead. Four bytes are enough, because
// the signature test does not need the version behind it.
TEST(MultiBootBlock, SignatureTest) {
    struct Case {
        const char* name;
        Bytes buffer;
        // Number of leading bytes handed over; it must not exceed the buffer, because the loop
        // copies that many from its start.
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
        // A fresh copy cut to the stated size, so that in the three-byte case a four-byte compare
        // would leave the allocation and not quietly read the rest of the full block.
        const Bytes held(c.buffer.begin(), c.buffer.begin() + c.size);
        EXPECT_EQ(isCorrectFirmwareMBImage(held.data(), c.size), c.expected);
    }
    EXPECT_EQ(isCorrectFirmwareMBImage(nullptr, MB_VERSION_BLOCK_SIZE), FIRMWARE_NOT_FOR_CHIP);
}

// The version needs 7 bytes, 4 of signature and 3 of numbers. With 6 bytes all three numbers
// become 0, not 2.1.0, so a cut version is never taken in part. The return value is 0 in every
// case, which means a caller can tell the outcome from the record alone.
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
        // The 0xEE fill tells a written 0 from a byte that was not touched; without it the 0.0.0
        // cases would prove nothing.
        std::memset(&record, 0xEE, sizeof record);
        EXPECT_EQ(getMBImageVersionInFirmware(held.data(), c.size, &record), 0u);
        // Looking at raw bytes fixes the record's layout as well as its values: the three numbers
        // must stand at offsets 72 to 74, so moving a field ahead of them breaks this test.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
        EXPECT_EQ(bytes[72], c.major);
        EXPECT_EQ(bytes[73], c.minor);
        EXPECT_EQ(bytes[74], c.sub);
        // Nothing else of the record changes, the new side included.
        for (std::size_t i = 0; i < sizeof record; ++i) {
            if (i < 72 || i > 74) {
                // ASSERT ends the test at the first changed byte; EXPECT would report each byte of
                // the record on its own if the whole of it were overwritten.
                ASSERT_EQ(bytes[i], 0xEE) << "byte " << i;
            }
        }
    }
    // No block: the record stays as it was.
    SCnaFlashImageVersions record;
    std::memset(&record, 0xEE, sizeof record);
    EXPECT_EQ(getMBImageVersionInFirmware(nullptr, MB_VERSION_BLOCK_SIZE, &record), 0u);
    // A null block differs from an unsigned or cut one: those write 0.0.0 into the record, this
    // leaves the old bytes in place.
    EXPECT_EQ(record.MbiVersion.Existing[0], 0xEE);
    const Bytes signed_block = block("ZMBV", 4, 2, 9);
    // The block is good here, so the call gets as far as having a version to store and must still
    // cope with having no record.
    EXPECT_EQ(getMBImageVersionInFirmware(signed_block.data(), MB_VERSION_BLOCK_SIZE, nullptr), 0u);
}

// A heap copy of exactly the image's bytes: nothing past them is readable.
class Exact {
public:
    // For empty input make_unique still yields a non-null pointer to zero bytes. The "nothing"
    // cases therefore test length 0 by itself, apart from the null-pointer checks. The bytes are
    // copied, so a temporary may be passed in.
    explicit Exact(const Bytes& bytes) : size_(bytes.size()), data_(std::make_unique<std::uint8_t[]>(bytes.size())) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    // The pointer belongs to this object and is valid for as long as it lives.
    const std::uint8_t* data() const { return data_.get(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// Builds a RISC image from the default spec, after letting the caller change it. An empty function
// tests false and leaves the defaults, so each case names just the fields in which it departs from
// a good image. Edits happen before the image is built; damage to finished bytes has to be patched
// in afterwards.
Bytes risc(std::function<void(flashfix::RiscSpec&)> edit = {}) {
    flashfix::RiscSpec spec;
    if (edit) edit(spec);
    return flashfix::risc_image(spec);
}

// An image is two segments back to back, each holding its own length, in words, in its word 3. The
// second length can be found only through the first. Both segments have to sum to 0, a length of 0
// is a bad structure, and any length or length word that reaches past the buffer is reported as
// too short.
TEST(RiscFirmware, SegmentSums) {
    const flashfix::RiscSpec defaults;
    // Size in bytes of both segments together. The cases write the default lengths as 64 and 32,
    // which makes 4 * 96 = 384; those literals have to follow if the defaults change.
    const std::size_t whole = 4 * std::size_t{defaults.l1 + defaults.l2};
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t expected;
    };
    // Overwrites the second segment's length in a finished image, leaving the other bytes as
    // built. With a first length of 64 the word has index 67, at byte 268, and is stored
    // big-endian.
    const auto set_second_length = [](std::uint32_t value) {
        Bytes b = risc();
        flashfix::put32be(b, 4 * (flashfix::RiscSpec{}.l1 + 3), value);
        return b;
    };
    // The short cases walk the cut down through the image: 383 and 380 bytes lose the end of the
    // second segment, 272 keeps its length word but not the words it claims, 271 cuts that length
    // word, and 15 cuts the first one, which ends at byte 16.
    const Case cases[] = {
        {"both segments sum to 0", risc(), FIRMWARE_VALID},
        {"bytes after the second segment", risc([](auto& s) { s.length = 4 * (64 + 32) + 100; }), FIRMWARE_VALID},
        {"second segment ends at its length word", risc([](auto& s) { s.l2 = 4; }), FIRMWARE_VALID},
        {"first segment off, second right", risc([](auto& s) { s.first_sum = flashfix::Sum::Wrong; }),
         FIRMWARE_BAD_STRUCTURE},
        {"second segment off", risc([](auto& s) { s.second_sum = flashfix::Sum::Wrong; }), FIRMWARE_BAD_STRUCTURE},
        {"first length 0", risc([](auto& s) { s.word3 = 0; }), FIRMWARE_BAD_STRUCTURE},
        {"second length 0", set_second_length(0), FIRMWARE_BAD_STRUCTURE},
        {"word 3 claims more words than the buffer", risc([](auto& s) { s.word3 = 64 + 32; }), FIRMWARE_TOO_SHORT},
        {"second length word is the last whole word", risc([&](auto& s) { s.length = 4 * (64 + 4); }),
         FIRMWARE_TOO_SHORT},
        {"second segment one word short", risc([&](auto& s) { s.length = whole - 4; }), FIRMWARE_TOO_SHORT},
        {"second segment one byte short", risc([&](auto& s) { s.length = whole - 1; }), FIRMWARE_TOO_SHORT},
        {"second length word cut", risc([](auto& s) { s.length = 4 * (64 + 3) + 3; }), FIRMWARE_TOO_SHORT},
        {"word 3 cut", risc([](auto& s) { s.length = 15; }), FIRMWARE_TOO_SHORT},
        {"nothing", Bytes{}, FIRMWARE_TOO_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact image(c.image);
        EXPECT_EQ(computeFirmwareChecksum(image.data(), image.size()), c.expected);
    }
    EXPECT_EQ(computeFirmwareChecksum(nullptr, 4096), FIRMWARE_TOO_SHORT);
}

// The marker carries the first two digits of the chip number, so YDQ2532 looks for "25". Letter
// case counts in the marker, one position takes any character, and the text may stand at any
// offset up to the last one where it still fits whole. A chip name too short to give two digits
// matches nothing.
TEST(RiscFirmware, MarkerForTheChip) {
    struct Case {
        const char* name;
        std::string chip;
        Bytes image;
        std::uint32_t expected;
    };
    // Zeros with a text in them and no segments at all. That such a buffer is accepted shows
    // isCorrectFirmwareImage looks for the marker alone; the sums are left to
    // computeFirmwareChecksum.
    const auto with_text = [](std::size_t length, std::size_t at, const std::string& text) {
        Bytes b(length, 0);
        flashfix::put_text(b, at, text);
        return b;
    };
    const std::string marker25 = flashfix::risc_marker("25");
    const Case cases[] = {
        {"0x2532 image", "YDQ2532", risc(), FIRMWARE_VALID},
        {"0x2432 image for the 0x2532 chip", "YDQ2532", risc([](auto& s) { s.marker_digits = "24"; }),
         FIRMWARE_NOT_FOR_CHIP},
        {"0x2432 image for its chip", "YDQ2432", risc([](auto& s) { s.marker_digits = "24"; }), FIRMWARE_VALID},
        {"0x8001 image", "YDQ8001", risc([](auto& s) { s.marker_digits = "80"; }), FIRMWARE_VALID},
        {"no marker", "YDQ2532", risc([](auto& s) { s.marker_at.reset(); }), FIRMWARE_NOT_FOR_CHIP},
        {"any free character", "YDQ2532", with_text(64, 7, flashfix::risc_marker("25", '-')), FIRMWARE_VALID},
        {"upper-case x", "YDQ2532", with_text(64, 7, "YDQ25XX Firmware"), FIRMWARE_NOT_FOR_CHIP},
        {"marker is the whole buffer", "YDQ2532", with_text(marker25.size(), 0, marker25), FIRMWARE_VALID},
        {"marker ends the buffer", "YDQ2532", with_text(100, 100 - marker25.size(), marker25), FIRMWARE_VALID},
        {"marker cut by the end", "YDQ2532", with_text(99, 99 - marker25.size() + 1, marker25.substr(0, 15)),
         FIRMWARE_NOT_FOR_CHIP},
        {"chip name without digits", "YDQ2", risc(), FIRMWARE_NOT_FOR_CHIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact image(c.image);
        EXPECT_EQ(isCorrectFirmwareImage(image.data(), image.size(), c.chip.c_str()), c.expected);
    }
    EXPECT_EQ(isCorrectFirmwareImage(nullptr, 4096, "YDQ2532"), FIRMWARE_NOT_FOR_CHIP);
    const Bytes image = risc();
    EXPECT_EQ(isCorrectFirmwareImage(image.data(), static_cast<std::uint32_t>(image.size()), nullptr),
              FIRMWARE_NOT_FOR_CHIP);
}

// An image passes when the request is 1, the whole chip name is one of the four accepted ones in
// either letter case, the marker fits the chip and both segments sum to 0. YDQ2312 and YDQ8432
// come with markers of their own digits, so it is the chip name that turns them down. The codes of
// the marker and sum checks come through unchanged.
TEST(RiscFirmware, ValidateForUpdate) {
    struct Case {
        const char* name;
        std::string chip;
        std::uint32_t request;
        Bytes image;
        std::uint32_t expected;
    };
    const auto digits = [](const char* d) { return risc([d](auto& s) { s.marker_digits = d; }); };
    const Case cases[] = {
        {"0x2422", "YDQ2422", 1, digits("24"), FIRMWARE_VALID},
        {"0x2432", "YDQ2432", 1, digits("24"), FIRMWARE_VALID},
        {"0x2532", "YDQ2532", 1, digits("25"), FIRMWARE_VALID},
        {"0x8001", "YDQ8001", 1, digits("80"), FIRMWARE_VALID},
        {"chip name in lower case", "ydq2532", 1, digits("25"), FIRMWARE_VALID},
        {"0x2422 without a firmware request", "YDQ2422", 0, digits("24"), FIRMWARE_NOT_FOR_CHIP},
        {"0x2432 without a firmware request", "YDQ2432", 0, digits("24"), FIRMWARE_NOT_FOR_CHIP},
        {"0x2532 without a firmware request", "YDQ2532", 0, digits("25"), FIRMWARE_NOT_FOR_CHIP},
        {"0x8001 without a firmware request", "YDQ8001", 0, digits("80"), FIRMWARE_NOT_FOR_CHIP},
        {"another request type", "YDQ2532", 2, digits("25"), FIRMWARE_NOT_FOR_CHIP},
        {"chip not checked", "YDQ2312", 1, digits("23"), FIRMWARE_NOT_FOR_CHIP},
        {"longer chip name", "YDQ25320", 1, digits("25"), FIRMWARE_NOT_FOR_CHIP},
        {"FCoE-engine chip", "YDQ8432", 1, digits("84"), FIRMWARE_NOT_FOR_CHIP},
        {"other chip's image", "YDQ2532", 1, digits("24"), FIRMWARE_NOT_FOR_CHIP},
        {"bad sum", "YDQ2532", 1, risc([](auto& s) { s.second_sum = flashfix::Sum::Wrong; }), FIRMWARE_BAD_STRUCTURE},
        {"cut image", "YDQ2532", 1, risc([](auto& s) { s.length = 4 * 80; }), FIRMWARE_TOO_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact image(c.image);
        EXPECT_EQ(validateFirmware(image.data(), image.size(), c.chip.c_str(), c.request), c.expected);
    }
    const Exact image(risc());
    EXPECT_EQ(validateFirmware(image.data(), image.size(), nullptr, 1), FIRMWARE_NOT_FOR_CHIP);
    // The null image is "not for chip" here, although computeFirmwareChecksum alone calls it too
    // short.
    EXPECT_EQ(validateFirmware(nullptr, 4096, "YDQ2532", 1), FIRMWARE_NOT_FOR_CHIP);
}

// Lengths from outside that would carry a 32-bit sum past the buffer or
// back inside it, and markers that run off the end.
TEST(RiscFirmware, BadInputStaysInside) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t expected;
    };
    Bytes wrapping = risc();
    flashfix::put32be(wrapping, 4 * (64 + 3), 0xFFFFFFF0u);  // 64 + this wraps to 48 in 32 bits
    Bytes huge_second = risc();
    // This one wraps as well: 64 + 0xFFFFFFFF is 63 in 32 bits, again less than the 96 words
    // present, so a 32-bit comparison would let the sum run far past the end.
    flashfix::put32be(huge_second, 4 * (64 + 3), 0xFFFFFFFFu);
    // For word 3 the danger is the index of the second length word, L1 + 3. In 32 bits 0xFFFFFFFF
    // + 3 is 2 and 0xFFFFFFFD + 3 is 0, both inside the buffer, so the lookup would find a wrong
    // word and carry on.
    const Case cases[] = {
        {"word 3 = 0xFFFFFFFF", risc([](auto& s) { s.word3 = 0xFFFFFFFFu; }), FIRMWARE_TOO_SHORT},
        {"word 3 = 0xFFFFFFFD", risc([](auto& s) { s.word3 = 0xFFFFFFFDu; }), FIRMWARE_TOO_SHORT},
        {"L1 + L2 over 2^32", wrapping, FIRMWARE_TOO_SHORT},
        {"L2 = 0xFFFFFFFF", huge_second, FIRMWARE_TOO_SHORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact image(c.image);
        EXPECT_EQ(computeFirmwareChecksum(image.data(), image.size()), c.expected);
        // The damaged lengths leave the marker intact, so the full check gets past the chip test
        // and must give the same code as the sums alone.
        EXPECT_EQ(validateFirmware(image.data(), image.size(), "YDQ2532", 1), c.expected);
    }
    // Every cut of a marker standing at the end is no marker.
    const std::string marker = flashfix::risc_marker("25");
    // The buffer grows with the piece, so the text always ends on the last byte. With 15 of the 16
    // characters kept it is 55 bytes long, and comparing a whole marker from offset 40 would read
    // one byte too many.
    for (std::size_t keep = 0; keep < marker.size(); ++keep) {
        SCOPED_TRACE(keep);
        Bytes b(40, 0);
        b.resize(40 + keep);
        flashfix::put_text(b, 40, marker.substr(0, keep));
        const Exact image(b);
        EXPECT_EQ(isCorrectFirmwareImage(image.data(), image.size(), "YDQ2532"), FIRMWARE_NOT_FOR_CHIP);
    }
}

// The counterpart of risc for the FCoE-engine image: default spec, optional edit, then the
// finished bytes.
Bytes orvel(std::function<void(flashfix::OrvelSpec&)> edit = {}) {
    flashfix::OrvelSpec spec;
    if (edit) edit(spec);
    return flashfix::orvel_image(spec);
}

// The image needs the engine name, which ends at byte 86, and the word "Firmware" starting
// anywhere from offset 1 to 128. At 128 its eight letters end at 136, so 136 bytes pass and 135 do
// not. Unlike the RISC check, a cut image is reported as not for the chip, not as too short.
TEST(OrvelFirmware, ImageCheck) {
    struct Case {
        const char* name;
        std::string chip;
        std::uint32_t request;
        Bytes image;
        std::uint32_t expected;
    };
    // The default length of 256 holds the word whole at every offset tried, so those cases turn on
    // the position alone; the others shorten the buffer to test the cut.
    const auto firmware_at = [](std::size_t at, std::size_t length = 256) {
        return orvel([=](auto& s) {
            s.firmware_at = at;
            s.length = length;
        });
    };
    const Case cases[] = {
        {"engine image", "YDQ8432", 1, orvel(), 0},
        {"chip name in lower case", "ydq8432", 1, orvel(), 0},
        {"no firmware request", "YDQ8432", 0, orvel(), FIRMWARE_NOT_FOR_CHIP},
        {"other chip", "YDQ8001", 1, orvel(), FIRMWARE_NOT_FOR_CHIP},
        {"other engine name", "YDQ8432", 1, orvel([](auto& s) { s.name = "Orvex"; }), FIRMWARE_NOT_FOR_CHIP},
        {"no \"Firmware\" in the first 129 bytes", "YDQ8432", 1, orvel([](auto& s) { s.firmware_at.reset(); }),
         FIRMWARE_NOT_FOR_CHIP},
        {"\"Firmware\" at 0 only", "YDQ8432", 1, firmware_at(0), FIRMWARE_NOT_FOR_CHIP},
        {"\"Firmware\" at 1", "YDQ8432", 1, firmware_at(1), 0},
        {"\"Firmware\" at 128", "YDQ8432", 1, firmware_at(128), 0},
        {"\"Firmware\" at 129", "YDQ8432", 1, firmware_at(129), FIRMWARE_NOT_FOR_CHIP},
        {"\"Firmware\" at 128 ending the buffer", "YDQ8432", 1, firmware_at(128, 136), 0},
        {"\"Firmware\" at 128 cut by the end", "YDQ8432", 1, firmware_at(128, 135), FIRMWARE_NOT_FOR_CHIP},
        {"87 bytes", "YDQ8432", 1, firmware_at(1, 87), 0},
        {"86 bytes: the name is cut", "YDQ8432", 1, firmware_at(1, 86), FIRMWARE_NOT_FOR_CHIP},
        {"nothing", "YDQ8432", 1, Bytes{}, FIRMWARE_NOT_FOR_CHIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact image(c.image);
        EXPECT_EQ(validateOrvelFirmware(image.data(), image.size(), c.chip.c_str(), c.request), c.expected);
    }
    // The chip name plays no part in the image test itself.
    const Exact image(orvel());
    EXPECT_EQ(isOrvelFirmwareImage(image.data(), image.size(), nullptr), 0u);
    EXPECT_EQ(isOrvelFirmwareImage(image.data(), image.size(), "YDQ2532"), 0u);
    EXPECT_EQ(isOrvelFirmwareImage(nullptr, 256, "YDQ8432"), FIRMWARE_NOT_FOR_CHIP);
    // The same good image is refused here, since validateOrvelFirmware, unlike the image test,
    // does need the chip name.
    EXPECT_EQ(validateOrvelFirmware(image.data(), image.size(), nullptr, 1), FIRMWARE_NOT_FOR_CHIP);
}

// The version word takes bytes 8 to 11, so 12 bytes are enough and 11 give "0.0.0". Its lower
// three bytes are printed in hexadecimal without leading zeros: 0x00020B05 becomes "2.b.5". The
// call returns 0 even when no version could be read, so the text is the caller's only sign.
TEST(OrvelFirmware, VersionText) {
    struct Case {
        const char* name;
        Bytes image;
        const char* expected;
    };
    const auto version = [](std::uint32_t v, std::size_t length = 256) {
        return orvel([=](auto& s) {
            s.version = v;
            s.length = length;
        });
    };
    const Case cases[] = {
        {"hexadecimal numbers", version(0x00020B05), "2.b.5"},
        {"top byte not read", version(0xAB010203), "1.2.3"},
        {"largest text", version(0x00FFFFFF), "ff.ff.ff"},
        {"version word ends the buffer", version(0x00010203, 12), "1.2.3"},
        {"version word cut", version(0x00010203, 11), "0.0.0"},
        {"nothing", Bytes{}, "0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact image(c.image);
        // Exactly the documented text size, with guard bytes behind it.
        char text[ORVEL_VERSION_TEXT_SIZE + 4];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(GetOrvelFirmwareVersionFromImage(image.data(), image.size(), text), 0u);
        EXPECT_STREQ(text, c.expected);
        for (std::size_t i = ORVEL_VERSION_TEXT_SIZE; i < sizeof text; ++i) EXPECT_EQ(text[i], '#');
    }
    // The earlier content shows that "0.0.0" is really written for a null image;
    // getMBImageVersionInFirmware, by contrast, leaves its output alone in that case.
    char text[ORVEL_VERSION_TEXT_SIZE] = "kept";
    EXPECT_EQ(GetOrvelFirmwareVersionFromImage(nullptr, 256, text), 0u);
    EXPECT_STREQ(text, "0.0.0");
    const Exact image(orvel());
    EXPECT_EQ(GetOrvelFirmwareVersionFromImage(image.data(), image.size(), nullptr), 0u);
}

// Takes the block from its place inside a whole firmware region. The caller adds the offset,
// because the function expects a pointer to the block itself and not to the region.
TEST(MultiBootBlock, VersionFromTheFirmwareRegion) {
    const Bytes region = flashfix::firmware_region_with_block({});
    SCnaFlashImageVersions record;
    // Zero is none of the expected numbers 4, 2 and 9, so a record left unwritten fails the checks
    // below.
    std::memset(&record, 0, sizeof record);
    EXPECT_EQ(getMBImageVersionInFirmware(region.data() + MB_VERSION_BLOCK_IN_FIRMWARE, MB_VERSION_BLOCK_SIZE, &record),
              0u);
    EXPECT_EQ(record.MbiVersion.Existing[0], 4);
    EXPECT_EQ(record.MbiVersion.Existing[1], 2);
    EXPECT_EQ(record.MbiVersion.Existing[2], 9);
}

}  // namespace

// x86 BIOS boot images: which common images fit which adapter, the patchers
// that fit a common image to an adapter, the 8-bit checksum, and images that
// claim more than the buffer holds.
#include "morix/bios.h"

#include "flashfix/bios.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using flashfix::BiosSpec;
using flashfix::Bytes;
using Checksum = flashfix::Sum;
using flashfix::common_bios;
using flashfix::kBiosChipDigitsAt;
using flashfix::kBiosDeviceIdAt;
using flashfix::kBiosModelAt;
using flashfix::kBiosSvidAt;
using flashfix::kBiosTypeCodeAt;
using flashfix::standard_bios;

// Statuses shared by the validator and the patchers. In these tests 9, 10 and 12 depend on what
// the image or chip name says. The patchers answer 22 when the image head does not fit the buffer,
// while Validate reports the same condition as 10.
constexpr std::uint32_t kOk = 0, kUnknownChip = 9, kNotForAdapter = 10, kBadChecksum = 12, kOutside = 22;

// The routines under test take 32-bit sizes, so the vector's size is narrowed here once. The
// largest buffer built below is 128 KiB and one byte, far under the limit.
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// The addition binds tighter than the shift and the shift tighter than the OR, so the second byte
// becomes the high half: 0x32 then 0x25 reads as 0x2532. Out-of-range positions throw through at()
// instead of reading past the vector.
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); }

// Takes exactly n bytes, zeros included, so padding after a text can be compared too. Nothing is
// bounds-checked: at + n must not exceed the buffer's size.
std::string text_at(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Checks an image that starts at byte 0. The hardware type is handed on as it is, null included,
// which NullArguments relies on.
std::uint32_t validate(const Bytes& b, const char* hw_type) { return Validate(b.data(), size_of(b), hw_type, 0); }

// A common image carrying type code C, checked against hardware type H:
// every rule, with a code it accepts and one it refuses.
TEST(BiosValidate, CommonImageRules) {
    struct Case {
        const char* hw_type;
        std::uint8_t code;
        std::uint32_t expected;
    };
    // The order of the rules matters, because a text can match several and the first match
    // decides. "2322" also contains "23", and rule 3 would take code 0x1A as it does for "2312";
    // the exact match of rule 2 comes first and refuses it.
    const Case cases[] = {
        // 1: the OEM board's text, either case of the suffix: 0x21 only.
        {"2322S", 0x21, kOk},
        {"2322s", 0x21, kOk},
        {"2322S", 0x1D, kNotForAdapter},
        // 2: exactly 0x2322: 0x1F or 0x1D only.
        {"2322", 0x1F, kOk},
        {"2322", 0x1D, kOk},
        {"2322", 0x21, kNotForAdapter},
        {"2322", 0x1A, kNotForAdapter},
        // 3: contains 23: any but 0x1F, 0x20.
        {"2312", 0x1F, kNotForAdapter},
        {"2312", 0x20, kNotForAdapter},
        {"2312", 0x1A, kOk},
        {"2300", 0x15, kOk},
        // 4: contains 24 or 54.
        {"2432", 0x25, kOk},
        {"5422", 0x29, kOk},
        {"2422", 0x31, kNotForAdapter},
        {"5432", 0x1D, kNotForAdapter},
        // 5: contains 63: 0x1F or 0x20 only.
        {"6312", 0x1F, kOk},
        {"6322", 0x20, kOk},
        {"6322", 0x1D, kNotForAdapter},
        // 6: contains 25.
        {"2532", 0x2F, kOk},
        {"2532", 0x25, kNotForAdapter},
        {"2532", 0x31, kNotForAdapter},
        // 7: contains 84: 0x31 is taken here.
        {"8432", 0x31, kOk},
        {"8432", 0x2F, kOk},
        {"8432", 0x22, kNotForAdapter},
        // 8: 8001: not 0x2F any more.
        {"8001", 0x32, kOk},
        {"8001", 0x2F, kNotForAdapter},
        // 9: 8021, 8022: not 0x32 either.
        {"8021", 0x33, kOk},
        {"8022", 0x35, kOk},
        {"8021", 0x32, kNotForAdapter},
        // 10: 2031, 8031, 8032: any code.
        {"2031", 0x1F, kOk},
        {"8031", 0x40, kOk},
        {"8032", 0x15, kOk},
        // 11: 8041, 8044, 8042: not 0x33 or 0x40.
        {"8041", 0x41, kOk},
        {"8044", 0x44, kOk},
        {"8042", 0x40, kNotForAdapter},
        {"8044", 0x33, kNotForAdapter},
        // 12: the newer chips; 2371, 2381 and 2389 pass rule 3 by.
        {"2071", 0x40, kOk},
        {"2A61", 0x40, kOk},
        {"2371", 0x40, kOk},
        {"2389", 0x40, kOk},
        {"2371", 0x1F, kNotForAdapter},
        {"2281", 0x33, kNotForAdapter},
        {"2189", 0x32, kNotForAdapter},
        // 13: anything else is unknown.
        {"1111", 0x40, kNotForAdapter},
        {"", 0x15, kNotForAdapter},
        {"ZZZZ", 0x00, kNotForAdapter},
    };
    for (const Case& c : cases) {
        // The code appears in decimal in a failure message, so 0x21 is shown as "code 33".
        SCOPED_TRACE(std::string(c.hw_type) + " code " + std::to_string(c.code));
        EXPECT_EQ(validate(common_bios(c.code), c.hw_type), c.expected);
        // An accepted code goes on to the checksum; a refused one never
        // gets there.
        const std::uint32_t with_bad_sum = c.expected == kOk ? kBadChecksum : c.expected;
        // The second run changes nothing but the checksum, which shows the order of the checks:
        // "2322S" with 0x21 goes from 0 to 12, while "2322S" with 0x1D stays at 10.
        EXPECT_EQ(validate(common_bios(c.code, Checksum::Wrong), c.hw_type), with_bad_sum);
    }
}

// For a standard image Validate neither applies the type-code rules nor looks at the checksum. The
// chip digits in the image are compared with the first four characters of the hardware type, and
// that alone decides.
TEST(BiosValidate, StandardImageComparesChipDigitsOnly) {
    struct Case {
        const char* name;
        Bytes image;
        const char* hw_type;
        std::uint32_t expected;
    };
    // Each chip is tried with a right and a wrong checksum and the answer stays the same. "2322S"
    // matches because its fifth character is not compared; "23" fails because two matching
    // characters are not enough.
    const Case cases[] = {
        {"own chip", standard_bios(0x2432), "2432", kOk},
        {"own chip, wrong checksum", standard_bios(0x2432, Checksum::Wrong), "2432", kOk},
        {"other chip", standard_bios(0x2432), "2422", kNotForAdapter},
        {"other chip, wrong checksum", standard_bios(0x2432, Checksum::Wrong), "2422", kNotForAdapter},
        {"first four characters of the OEM text", standard_bios(0x2322), "2322S", kOk},
        {"shorter text", standard_bios(0x2322), "23", kNotForAdapter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate(c.image, c.hw_type), c.expected);
    }
}

// Code 0x2F is one that "2532" accepts, so the image passes the type-code rule and the answer 12
// can only come from the checksum step. The 512 bytes are really there; it is the size stated in
// the image that is 0.
TEST(BiosValidate, CommonImageOfSizeZeroHasNoGoodChecksum) {
    BiosSpec s;
    s.common = true;
    s.type_code = 0x2F;
    s.units = 0;
    s.length = 512;
    const Bytes b = flashfix::bios_image(s);
    EXPECT_EQ(validate(b, "2532"), kBadChecksum);
}

// Mode 0 of ComputeChecksum verifies and mode 1 stores. The image has 2 units, 1024 bytes, so the
// checksum belongs in byte 1023, and verification has to fail before the store and succeed after
// it.
TEST(BiosChecksum, StoredChecksumVerifiesAndSkipsTheBeforeLastByte) {
    Bytes b = common_bios(0x2F, Checksum::Unset, 2);
    EXPECT_EQ(ComputeChecksum(0, b.data(), size_of(b), 0), 0u);
    EXPECT_EQ(ComputeChecksum(1, b.data(), size_of(b), 0), 1u);
    // The expected value comes from the fixture's own calculation, so an error in ComputeChecksum
    // cannot confirm itself, as it could if only its own verify mode were asked.
    EXPECT_EQ(b[1023], flashfix::bios_checksum(b, 0, 1024));
    EXPECT_EQ(ComputeChecksum(0, b.data(), size_of(b), 0), 1u);

    // Byte size - 2 lies outside the sum.
    b[1022] = static_cast<std::uint8_t>(b[1022] + 0x37);
    EXPECT_EQ(ComputeChecksum(0, b.data(), size_of(b), 0), 1u);
    // Byte size - 3 does not.
    b[1021] = static_cast<std::uint8_t>(b[1021] + 1);
    EXPECT_EQ(ComputeChecksum(0, b.data(), size_of(b), 0), 0u);
}

// The image is placed at 1024 in a larger buffer. Its checksum byte is then 1024 + 511 = 1535, the
// one position that may change.
TEST(BiosChecksum, ImageAtAnOffsetAndBytesAfterItUntouched) {
    // The filler is not zero, so bytes around the image that were wrongly added to the sum, or
    // cleared by a stray write, would show up.
    Bytes b(4096, 0xC3);
    const Bytes image = common_bios(0x2F, Checksum::Wrong);
    std::copy(image.begin(), image.end(), b.begin() + 1024);
    const Bytes before = b;
    EXPECT_EQ(ComputeChecksum(1, b.data(), size_of(b), 1024), 1u);
    for (std::size_t i = 0; i < b.size(); ++i)
        if (i != 1024 + 511) {
            // An assertion rather than an expectation, so the loop stops at the first wrong byte
            // instead of reporting up to thousands of them.
            ASSERT_EQ(b[i], before[i]) << "byte " << i;
        }
    // Validate is given the same offset, which proves that the checksum was stored where the
    // validator looks for it and not relative to the start of the buffer.
    EXPECT_EQ(Validate(b.data(), size_of(b), "2532", 1024), kOk);
}

// Both values have the top bit set. Read as signed they would be -128 and -1 units; read as
// unsigned they give 128 * 512 = 65536 and 255 * 512 = 130560 bytes.
TEST(BiosChecksum, SizeByteIsUnsigned) {
    // 0x80 units is 64 KiB, not a negative size; 0xFF almost 128 KiB.
    for (std::uint8_t units : {std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(units);
        Bytes b = common_bios(0x2F, Checksum::Unset, units);
        // Widened to size_t before the multiplication, so the expected length does not depend on
        // how a byte is promoted.
        const std::size_t length = std::size_t{units} * 512;
        ASSERT_EQ(b.size(), length);
        b[length - 100] = 0x01;  // far past any signed reading of the size
        EXPECT_EQ(ComputeChecksum(1, b.data(), size_of(b), 0), 1u);
        EXPECT_EQ(b[length - 1], flashfix::bios_checksum(b, 0, length));
        // Changing the far byte after the store moves the sum by one, so verification must now
        // fail. If it still passed, the sum would not reach that far into the image.
        b[length - 100] = 0x02;
        EXPECT_EQ(ComputeChecksum(0, b.data(), size_of(b), 0), 0u);
    }
}

// With a length of 0 there is no last byte to hold a checksum. Store mode must answer 0 and leave
// the buffer alone, since a position worked out as length minus 1 would fall before the image.
TEST(BiosChecksum, InitializationSizeZeroIsNeverRight) {
    BiosSpec s;
    s.units = 0;
    s.length = 512;
    Bytes b = flashfix::bios_image(s);
    const Bytes before = b;
    EXPECT_EQ(ComputeChecksum(1, b.data(), size_of(b), 0), 0u);
    EXPECT_EQ(b, before);
}

// A size of exactly 0x20000 bytes, 128 KiB, is required; one byte more or less is refused. Unlike
// Validate on a standard image, isBIOSImage also wants a right checksum.
TEST(BiosImage, OnlyTheOlderAdaptersBootCodeSize) {
    const Bytes image = standard_bios(0x2312);
    struct Case {
        std::size_t size;
        bool expected;
    };
    for (const Case c :
         {Case{0x20000, true}, Case{0x1FFFF, false}, Case{0x20001, false}, Case{0x10000, false}, Case{512, false}}) {
        SCOPED_TRACE(c.size);
        Bytes b(c.size, 0);
        // The copy does not check its destination, so the image must be no longer than the
        // smallest case, 512 bytes. The rest of the buffer stays zero.
        std::copy(image.begin(), image.end(), b.begin());
        EXPECT_EQ(isBIOSImage(b.data(), size_of(b), 0), c.expected);
    }
    // This buffer has the one accepted size, so the refusal below is due to the checksum alone.
    Bytes wrong(0x20000, 0);
    const Bytes bad = standard_bios(0x2312, Checksum::Wrong);
    std::copy(bad.begin(), bad.end(), wrong.begin());
    EXPECT_FALSE(isBIOSImage(wrong.data(), size_of(wrong), 0));
    // The size is the accepted one here as well, so the null pointer itself has to be noticed
    // before anything is read.
    EXPECT_FALSE(isBIOSImage(nullptr, 0x20000, 0));
}

// The answer is a number, 1 or 0, not a bool. Changing byte 67, the last one before the model text
// at 68, is enough to lose the mark, so the whole mark is compared and not just its beginning.
TEST(BiosImage, CommonMark) {
    EXPECT_EQ(isCommonBIOSImage(common_bios(0x2F).data(), 512, 0), 1u);
    EXPECT_EQ(isCommonBIOSImage(standard_bios(0x2532).data(), 512, 0), 0u);
    Bytes almost = common_bios(0x2F);
    almost[67] = 'X';
    EXPECT_EQ(isCommonBIOSImage(almost.data(), size_of(almost), 0), 0u);
    EXPECT_EQ(isCommonBIOSImage(nullptr, 512, 0), 0u);
}

// A common image patched for one adapter: fields, then the caller's
// checksum and check.
class BiosPatch : public ::testing::Test {
protected:
    // Every test gets a fresh fixture and so a fresh image, but the patchers write into it in
    // place. Tests that loop over cases must rebuild it for each one, or a case would see the
    // fields of the one before.
    Bytes image = common_bios(0x15, Checksum::Wrong);
    // The defaults let a case vary the chip name alone. The patcher takes the model before the
    // chip, the reverse of the order used here.
    std::uint32_t update(const char* chip, const char* model = "BK2562", std::uint16_t svid = 0x1234) {
        return UpdateImage(0x0170, svid, image.data(), size_of(image), model, chip, 0);
    }
    // The same call for the iSCSI patcher, with a fixed model text so that the tests can look for
    // "BK8242 " in the image.
    std::uint32_t update_iscsi(const char* chip, std::uint16_t svid = 0x1234) {
        return UpdateiSCSIImage(0x0170, svid, image.data(), size_of(image), "BK8242", chip, 0);
    }
};

// Shows the order a caller has to keep: patch, store the checksum, validate. UpdateImage does not
// store a checksum itself, so validation between the first two steps still answers 12.
TEST_F(BiosPatch, ForAdapter2532ThenChecksumAndCheck) {
    EXPECT_EQ(update("YDQ2532", "BK2562", 0x1E6B), kOk);
    EXPECT_EQ(text_at(image, kBiosChipDigitsAt, 4), "2532");
    EXPECT_EQ(image[kBiosTypeCodeAt], 0x2F);
    // The device ID is stored low byte first, so 0x2532 is 0x32 followed by 0x25.
    EXPECT_EQ(image[kBiosDeviceIdAt], 0x32);
    EXPECT_EQ(image[kBiosDeviceIdAt + 1], 0x25);
    EXPECT_EQ(le16(image, kBiosSvidAt), 0x1E6B);
    // The explicit length keeps the zero inside the expected string: six characters, the blank and
    // one zero make 8 bytes. Without it the string would end at the zero and the lengths would
    // differ.
    EXPECT_EQ(text_at(image, kBiosModelAt, 8), std::string("BK2562 \0", 8));
    EXPECT_EQ(validate(image, "2532"), kBadChecksum);
    EXPECT_EQ(ComputeChecksum(1, image.data(), size_of(image), 0), 1u);
    EXPECT_EQ(validate(image, "2532"), kOk);
}

// The type code tells apart chips that share a device ID: YDQ2322 and YDQ2322S both get 0x2322,
// but 0x1D and 0x21.
TEST_F(BiosPatch, EveryTypeCodeRow) {
    struct Row {
        const char* chip;
        std::uint8_t code;
        std::uint16_t device;
    };
    const Row rows[] = {
        {"YDQ2300", 0x15, 0x2300}, {"YDQ2312", 0x1A, 0x2312}, {"YDQ2322", 0x1D, 0x2322}, {"YDQ2322S", 0x21, 0x2322},
        {"YDQ6312", 0x1F, 0x6312}, {"YDQ6322", 0x20, 0x6322}, {"YDQ2422", 0x22, 0x2422}, {"YDQ2432", 0x25, 0x2432},
        {"YDQ5422", 0x29, 0x5422}, {"YDQ5432", 0x28, 0x5432}, {"YDQ2532", 0x2F, 0x2532}, {"YDQ8432", 0x31, 0x8432},
        {"YDQ8001", 0x32, 0x8001}, {"YDQ8021", 0x33, 0x8021}, {"YDQ8041", 0x41, 0x8041}, {"YDQ8044", 0x44, 0x8044},
        {"YDQ2031", 0x40, 0x2031}, {"YDQ8031", 0x40, 0x8031}, {"YDQ2071", 0x40, 0x2071}, {"YDQ2171", 0x40, 0x2171},
        {"YDQ2271", 0x40, 0x2271}, {"YDQ2371", 0x40, 0x2371}, {"YDQ2871", 0x40, 0x2871}, {"YDQ2971", 0x40, 0x2971},
        {"YDQ2261", 0x40, 0x2261}, {"YDQ2A61", 0x40, 0x2A61}, {"YDQ2081", 0x40, 0x2081}, {"YDQ2181", 0x40, 0x2181},
        {"YDQ2281", 0x40, 0x2281}, {"YDQ2381", 0x40, 0x2381}, {"YDQ2089", 0x40, 0x2089}, {"YDQ2189", 0x40, 0x2189},
        {"YDQ2289", 0x40, 0x2289}, {"YDQ2389", 0x40, 0x2389},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chip);
        // Starts from type code 0x00, which no row expects, so a code that was never written
        // cannot pass for a right one.
        image = common_bios(0x00, Checksum::Wrong);
        EXPECT_EQ(update(r.chip), kOk);
        EXPECT_EQ(image[kBiosTypeCodeAt], r.code);
        EXPECT_EQ(le16(image, kBiosDeviceIdAt), r.device);
        EXPECT_EQ(text_at(image, kBiosChipDigitsAt, 4), std::string(r.chip + 3, 4));
        // What the patcher wrote, with its checksum, passes the check for
        // the adapter's own hardware type.
        EXPECT_EQ(ComputeChecksum(1, image.data(), size_of(image), 0), 1u);
        // Skips the three-letter prefix but keeps any suffix. For YDQ2322S this gives "2322S", the
        // text under which 0x21 is accepted; "2322" would refuse that code.
        const std::string hw_type = std::string(r.chip + 3);
        EXPECT_EQ(validate(image, hw_type.c_str()), kOk);
    }
}

// An unknown chip is not refused up front. The digits, the subsystem vendor ID and the model text
// are still written, the type code and device ID keep their old values, and the status is 9. A
// caller that gets 9 therefore holds a changed image.
TEST_F(BiosPatch, UnknownChipWritesWhatItCanAndAnswers9) {
    struct Case {
        const char* chip;
        const char* digits;  // written at 9, as far as the name goes
    };
    const Case cases[] = {
        {"YDQ2310", "2310"},   // a chip outside the table
        {"YDQ2322s", "2322"},  // the OEM suffix is upper case only
        {"2532", "2532"},      // no prefix: the whole name
        {"YDQ25", "25\xAA\xAA"}, {"", "\xAA\xAA\xAA\xAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        image = common_bios(0x15, Checksum::Wrong);
        // The filler shows how many digits were really written: "YDQ25" supplies two, so the other
        // two bytes must still be 0xAA.
        std::memset(image.data() + kBiosChipDigitsAt, 0xAA, 4);
        const Bytes before = image;
        EXPECT_EQ(update(c.chip, "NEWMODEL", 0x4321), kUnknownChip);
        EXPECT_EQ(text_at(image, kBiosChipDigitsAt, 4), c.digits);
        EXPECT_EQ(image[kBiosTypeCodeAt], before[kBiosTypeCodeAt]);
        EXPECT_EQ(le16(image, kBiosDeviceIdAt), le16(before, kBiosDeviceIdAt));
        EXPECT_EQ(le16(image, kBiosSvidAt), 0x4321);
        EXPECT_EQ(text_at(image, kBiosModelAt, 9), "NEWMODEL ");
    }
    // A null chip name gets the same status as an unknown one and must not be read.
    EXPECT_EQ(UpdateImage(0, 0x4321, image.data(), size_of(image), "M", nullptr, 0), kUnknownChip);
}

// The model field is 19 bytes, 68 to 86: at most 18 characters, then a blank, then zeros up to the
// end. A text of 18 characters or more fills it completely and leaves no room for a zero.
TEST_F(BiosPatch, ModelTextCutTo18CharactersThenBlankAndZeros) {
    struct Case {
        const char* name;
        std::vector<char> model;  // as the caller holds it
        std::string expected;     // bytes 68 to 86
    };
    const std::string zeros19(19, '\0');
    // The 25-character text is cut after R, the 18th letter. In the short case the two Z
    // characters follow the terminator and must not reach the image.
    const Case cases[] = {
        {"25 characters",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
          'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', '\0'},
         "ABCDEFGHIJKLMNOPQR "},
        {"18 characters",
         {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '\0'},
         "123456789012345678 "},
        {"short", {'B', 'K', '\0', 'Z', 'Z'}, std::string("BK ") + std::string(16, '\0')},
        {"empty", {'\0'}, std::string(" ") + std::string(18, '\0')},
        // No zero within 18 characters: the 18 are all that is read.
        {"unterminated", std::vector<char>(18, 'U'), std::string(18, 'U') + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image = common_bios(0x15, Checksum::Wrong);
        // Fills the field with 0x77 first, so that the zeros after a short text must have been
        // written and were not simply there already.
        std::memset(image.data() + kBiosModelAt, 0x77, 19);
        // The first byte after the field, 68 + 19 = 87, must survive even the longest text.
        const std::uint8_t after = image[87];
        EXPECT_EQ(update("YDQ2532", c.model.data()), kOk);
        EXPECT_EQ(text_at(image, kBiosModelAt, 19), c.expected);
        EXPECT_EQ(image[87], after);
    }
    image = common_bios(0x15, Checksum::Wrong);
    // A null model is treated like an empty one: the blank and 18 zeros, with status 0.
    EXPECT_EQ(UpdateImage(0, 1, image.data(), size_of(image), nullptr, "YDQ2532", 0), kOk);
    EXPECT_EQ(text_at(image, kBiosModelAt, 19), std::string(" ") + std::string(18, '\0'));
}

// The device ID and the type code come from separate lookups, and one can succeed without the
// other: YDQ8001 gets its device ID written but no type code, and the call still answers 9.
TEST_F(BiosPatch, IscsiTables) {
    struct Case {
        const char* chip;
        std::uint32_t expected;
        int code;    // byte 20 afterwards; -1: unchanged
        int device;  // bytes 42-43 afterwards; -1: unchanged
    };
    const Case cases[] = {
        {"YDQ8021", kOk, 0x33, 0x8021},
        {"YDQ8022", kOk, 0x35, 0x8022},
        {"YDQ8032", kOk, 0x40, 0x8032},
        {"YDQ8042", kOk, 0x42, 0x8042},
        // In the device list, not in the type-code table.
        {"YDQ8001", kUnknownChip, -1, 0x8001},
        // FC chips are not iSCSI functions.
        {"YDQ2532", kUnknownChip, -1, -1},
        {"YDQ8041", kUnknownChip, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        image = common_bios(0x15, Checksum::Wrong);
        const Bytes before = image;
        // The digits, the subsystem vendor ID and the model text are expected for every row, those
        // that answer 9 included, just as with UpdateImage.
        EXPECT_EQ(update_iscsi(c.chip, 0x1A2B), c.expected);
        EXPECT_EQ(image[kBiosTypeCodeAt], c.code < 0 ? before[kBiosTypeCodeAt] : c.code);
        EXPECT_EQ(le16(image, kBiosDeviceIdAt), c.device < 0 ? le16(before, kBiosDeviceIdAt) : c.device);
        EXPECT_EQ(text_at(image, kBiosChipDigitsAt, 4), std::string(c.chip + 3, 4));
        EXPECT_EQ(le16(image, kBiosSvidAt), 0x1A2B);
        EXPECT_EQ(text_at(image, kBiosModelAt, 7), "BK8242 ");
    }
}

// Every routine against an image that reaches past its buffer: the buffer
// ends exactly where the size says, so a read or write past it leaves the
// allocation.
TEST(BiosBounds, ImagesThatLeaveTheBuffer) {
    struct Case {
        const char* name;
        Bytes image;           // the buffer, cut to `size` bytes
        std::uint32_t offset;  // of the image
        // What each routine should answer for the same buffer: ComputeChecksum in store mode,
        // isCommonBIOSImage, Validate, and one status that both patchers must give.
        std::uint32_t checksum, common, validate, patch;
    };
    const Bytes image = common_bios(0x2F);
    // n must not exceed the size of b, since the end iterator is computed without a check.
    const auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
    // Places b in a zeroed buffer of `total` bytes and drops whatever does not fit. At offset 100
    // with a total of 611, the first 511 of 512 bytes remain and the checksum byte is lost.
    const auto at_offset = [](const Bytes& b, std::size_t offset, std::size_t total) {
        Bytes out(total, 0);
        for (std::size_t i = 0; i < b.size() && offset + i < total; ++i) out[offset + i] = b[i];
        return out;
    };
    Bytes claims_ff = common_bios(0x2F);  // byte 2 = 0xFF in 4 KiB
    claims_ff.resize(4096, 0);
    // The image now claims 255 * 512 = 130560 bytes while the buffer has 4096, so a routine that
    // took the claim at its word would run far past the end.
    claims_ff[2] = 0xFF;

    // Two limits are tested. The common mark and the patchers need the 87-byte head, so at offset
    // 100 a buffer of 187 bytes is enough and 186 is not. The checksum, and with it Validate on
    // this common image, needs all 512 claimed bytes, so 612 is enough and 611 is not. For offset
    // 0xFFFFFFF0, adding 87 or 512 in 32 bits would wrap to 71 or 496 and seem to lie inside the
    // buffer.
    const Case cases[] = {
        {"whole image", image, 0, 1, 1, kOk, kOk},
        {"head of 87 bytes, size 512 claimed", cut(image, 87), 0, 0, 1, kNotForAdapter, kOk},
        {"86 bytes", cut(image, 86), 0, 0, 0, kNotForAdapter, kOutside},
        {"3 bytes", cut(image, 3), 0, 0, 0, kNotForAdapter, kOutside},
        {"empty", Bytes{}, 0, 0, 0, kNotForAdapter, kOutside},
        {"checksum byte is the last of the buffer", at_offset(image, 100, 612), 100, 1, 1, kOk, kOk},
        {"checksum byte one past", at_offset(image, 100, 611), 100, 0, 1, kNotForAdapter, kOk},
        {"head ends at the buffer's end", at_offset(image, 100, 187), 100, 0, 1, kNotForAdapter, kOk},
        {"head one past", at_offset(image, 100, 186), 100, 0, 0, kNotForAdapter, kOutside},
        {"offset past the end", image, 513, 0, 0, kNotForAdapter, kOutside},
        {"offset wraps 32 bits", image, 0xFFFFFFF0u, 0, 0, kNotForAdapter, kOutside},
        {"byte 2 = 0xFF in 4 KiB", claims_ff, 0, 0, 1, kNotForAdapter, kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each routine on its own copy, held in an allocation of exactly the
        // buffer's size.
        std::vector<std::uint8_t> b = c.image;
        const std::uint32_t size = size_of(b);
        // The two calls that only look at the image come before ComputeChecksum, whose store mode
        // may write into this copy.
        EXPECT_EQ(isCommonBIOSImage(b.data(), size, c.offset), c.common);
        EXPECT_EQ(Validate(b.data(), size, "2532", c.offset), c.validate);
        EXPECT_EQ(ComputeChecksum(1, b.data(), size, c.offset), c.checksum);
        if (c.checksum == 0) {
            EXPECT_EQ(b, c.image) << "nothing stored";
        }
        b = c.image;
        EXPECT_EQ(UpdateImage(0, 0x1E6B, b.data(), size, "MODEL", "YDQ2532", c.offset), c.patch);
        // Here, unlike with an unknown chip, a refusal must leave every byte as it was: the bounds
        // are checked before the first field is written.
        if (c.patch == kOutside) {
            EXPECT_EQ(b, c.image) << "nothing written";
        }
        b = c.image;
        EXPECT_EQ(UpdateiSCSIImage(0, 0x1E6B, b.data(), size, "MODEL", "YDQ8021", c.offset), c.patch);
        if (c.patch == kOutside) {
            EXPECT_EQ(b, c.image) << "nothing written";
        }
    }
}

// Null has no status of its own: each routine gives the failure it uses for an image that does not
// fit its buffer, 0, 10 or 22.
TEST(BiosBounds, NullArguments) {
    EXPECT_EQ(ComputeChecksum(1, nullptr, 512, 0), 0u);
    EXPECT_EQ(isCommonBIOSImage(nullptr, 512, 0), 0u);
    EXPECT_EQ(Validate(nullptr, 512, "2532", 0), kNotForAdapter);
    EXPECT_EQ(UpdateImage(0, 0, nullptr, 512, "M", "YDQ2532", 0), kOutside);
    EXPECT_EQ(UpdateiSCSIImage(0, 0, nullptr, 512, "M", "YDQ8021", 0), kOutside);
    // No hardware type: unknown for a common image, no match for a standard.
    EXPECT_EQ(validate(common_bios(0x40), nullptr), kNotForAdapter);
    EXPECT_EQ(validate(standard_bios(0x2532), nullptr), kNotForAdapter);
}

}  // namespace

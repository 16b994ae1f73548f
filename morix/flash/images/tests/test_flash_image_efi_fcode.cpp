// EFI and FCode boot images: which chip types the common builds serve, the
// checks of an image against an adapter (PCI and SBus forms), the device-ID
// patchers, and reads that stop at the end of the buffer holding the image.
#include "morix/efi.h"
#include "bootimage.h"
#include "morix/fcode.h"

#include "flashfix/bootimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using flashfix::boot_image;
using flashfix::Bytes;
using flashfix::efi_image_spec;
using flashfix::fcode_image_spec;
using flashfix::image_device_id;

// Four upper-case hex digits with leading zeros, so 0x2A61 gives "2A61" and 0 gives "0000". A
// 16-bit value needs at most four digits, which with the terminator fit the eight bytes.
std::string hw_text(std::uint16_t id) {
    char t[8];
    std::snprintf(t, sizeof t, "%04X", id);
    return t;
}

// The patchers take the chip name with its prefix, while the checks take the bare digits: 0x2532
// is "YDQ2532" here and "2532" from hw_text.
std::string chip_name(std::uint16_t id) { return "YDQ" + hw_text(id); }

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// The size passed is that of the whole buffer, not what is left after the offset, so both count
// from the buffer's start. In the cases below 0 means the image fits, 11 that its device ID does
// not, and 23 that no complete image was found.
std::uint32_t validate_efi(const Bytes& b, const std::string& hw, std::uint32_t offset = 0) {
    return ValidateEFI(b.data(), size_of(b), hw.c_str(), offset);
}

// The fourth argument, 0 here and 1 in validate_sbus_fcode, selects the form of the check. The
// result codes are those of validate_efi.
std::uint32_t validate_pci_fcode(const Bytes& b, const std::string& hw, std::uint32_t offset = 0) {
    return validateFCode(b.data(), size_of(b), hw.c_str(), 0, offset);
}

std::uint32_t validate_sbus_fcode(const Bytes& b, const std::string& hw, std::uint32_t offset = 0) {
    return validateFCode(b.data(), size_of(b), hw.c_str(), 1, offset);
}

// Patches the buffer in place and returns 0 when the ID fits the chip afterwards, 9 for an unknown
// chip name and 22 for an image cut by the buffer. The two leading constants must not show up in
// the image: WritesOnlyTheImageAtTheOffset counts every changed byte.
std::uint32_t patch_efi(Bytes& b, const char* chip, std::uint32_t offset = 0) {
    return UpdateImageEFI(0x1234, 0x5678, b.data(), size_of(b), chip, offset);
}

// Same arguments and result codes as patch_efi, but with a smaller chip table and an exception for
// some +0x0400 IDs, which the patch tests below pin down.
std::uint32_t patch_fcode(Bytes& b, const char* chip, std::uint32_t offset = 0) {
    return updateImageFCode(0x1234, 0x5678, b.data(), size_of(b), chip, offset);
}

TEST(CommonBootImages, ListsOfChipTypesServed) {
    struct Case {
        const char* hw;
        std::uint32_t efi;
        std::uint32_t fcode;
    };
    // The two lists overlap without either containing the other, so each row states both answers.
    // A chip missing here can still be known to a patcher: 0x8020 is 0 in both columns, yet
    // patch_efi writes it.
    const Case cases[] = {
        // In both lists.
        {"2322", 1, 1},
        {"2422", 1, 1},
        {"2432", 1, 1},
        {"6322", 1, 1},
        {"5422", 1, 1},
        {"5432", 1, 1},
        {"2532", 1, 1},
        {"8432", 1, 1},
        {"8001", 1, 1},
        {"8021", 1, 1},
        {"8031", 1, 1},
        {"2071", 1, 1},
        {"2171", 1, 1},
        {"2271", 1, 1},
        {"2371", 1, 1},
        {"2261", 1, 1},
        {"2081", 1, 1},
        {"2281", 1, 1},
        {"2089", 1, 1},
        {"2289", 1, 1},
        // EFI only.
        {"2871", 1, 0},
        {"2971", 1, 0},
        {"2A61", 1, 0},
        // FCode only.
        {"8041", 0, 1},
        {"8044", 0, 1},
        {"2181", 0, 1},
        {"2189", 0, 1},
        // Neither, though patchers or neighbours know them.
        {"2312", 0, 0},
        {"2300", 0, 0},
        {"8020", 0, 0},
        {"8022", 0, 0},
        {"8032", 0, 0},
        {"2031", 0, 0},
        {"2381", 0, 0},
        {"2389", 0, 0},
        {"8042", 0, 0},
        {"0000", 0, 0},
        // Only the first four characters count, and digits by value.
        {"2322S", 1, 1},
        {"2532xyz", 1, 1},
        {"2a61", 1, 0},
        {"232", 0, 0},
        {"", 0, 0},
    };
    // data() of an empty vector may be null and must not be dereferenced, so a lookup that began
    // to read the image would misbehave here.
    const Bytes unread;  // the buffer is not looked at
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hw);
        EXPECT_EQ(isCommonEFIImage(unread.data(), c.hw), c.efi);
        EXPECT_EQ(isCommonFCodeImage(unread.data(), c.hw), c.fcode);
    }
    // A null hardware string is answered with 0, like an unknown chip.
    EXPECT_EQ(isCommonEFIImage(nullptr, nullptr), 0u);
    EXPECT_EQ(isCommonFCodeImage(nullptr, nullptr), 0u);
}

TEST(EfiImage, FitsWhenTheSecondDigitMatchesOrIsFive) {
    struct Case {
        std::uint16_t image;
        const char* hw;
        std::uint32_t expected;
    };
    // The rule is one-sided. Image 0x2532 has second digit 5 and fits "8021", but image 0x8021 on
    // "2532" compares 0 with 5 and gives 11. Digits compare by value, so "2a61" equals "2A61", and
    // a string too short to have a second digit fits nothing but a 5.
    const Case cases[] = {
        {0x2532, "2432", 0},  {0x2532, "8021", 0}, {0x2532, "2A61", 0},  {0x2532, "0000", 0}, {0x2432, "2532", 11},
        {0x2432, "2422", 0},  {0x8021, "2071", 0}, {0x8021, "2532", 11}, {0x2A61, "2A61", 0}, {0x2A61, "2a61", 0},
        {0x2A61, "2B61", 11}, {0x2432, "2", 11},   {0x2432, "", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hw_text(c.image) + " on " + c.hw);
        EXPECT_EQ(validate_efi(boot_image(efi_image_spec(c.image)), c.hw), c.expected);
    }
}

TEST(EfiImage, ChecksTheImageAtItsOffsetAndNeedsTheRomSignature) {
    const Bytes first = boot_image(efi_image_spec(0x2432));
    const Bytes second = boot_image(efi_image_spec(0x8021));
    // Each fixture image is 512 bytes long, so the second one starts at offset 512. The same
    // adapter "2432" then gets 0 at the first image and 11 at the second, whose digit is 0.
    const Bytes two = flashfix::concat({first, second});
    EXPECT_EQ(validate_efi(two, "2432", 0), 0u);
    EXPECT_EQ(validate_efi(two, "2432", 512), 11u);
    EXPECT_EQ(validate_efi(two, "8021", 512), 0u);

    auto spec = efi_image_spec(0x2532);
    // The device ID 0x2532 would fit, so 23 can come only from the changed second signature byte.
    spec.signature = {0x55, 0xAB};
    EXPECT_EQ(validate_efi(boot_image(spec), "2532"), 23u);
    EXPECT_EQ(ValidateEFI(nullptr, 512, "2532", 0), 23u);
}

TEST(FCodeImage, PciFormRules) {
    struct Case {
        const char* hw;
        std::uint16_t image;
        std::uint32_t expected;
    };
    // The special adapters come first because their rules override the second-digit rule. Image
    // 0x2210 on "2200" agrees in the second digit and is still refused, while 0x2332 on "2322"
    // passes with the same kind of agreement.
    const Case cases[] = {
        // Adapters beginning with 22 take only their own ID.
        {"2200", 0x2200, 0},
        {"2200", 0x2210, 11},
        {"2200", 0x2300, 11},
        {"2200", 0x2400, 11},
        {"2271", 0x2271, 0},
        {"2271", 0x2171, 11},
        {"2271", 0x2671, 11},
        // ... except these three, which go by the second digit and their +0x0400 ID.
        {"2261", 0x2261, 0},
        {"2261", 0x2661, 0},
        {"2261", 0x2361, 11},
        {"2281", 0x2281, 0},
        {"2281", 0x2681, 0},
        {"2281", 0x2481, 11},
        {"2289", 0x2289, 0},
        {"2289", 0x2689, 0},
        {"2289", 0x2789, 11},
        // 0x2300 and 0x2312 take only their own ID, where the second digit would pass.
        {"2300", 0x2300, 0},
        {"2300", 0x2312, 11},
        {"2312", 0x2312, 0},
        {"2312", 0x2322, 11},
        // 0x2310: all four digit characters must match.
        {"2310", 0x2310, 0},
        {"2310", 0x2311, 11},
        {"2310", 0x2312, 11},
        {"2310", 0x231E, 11},
        {"2310", 0x1E10, 11},
        // Everyone else: the second digit.
        {"2322", 0x2322, 0},
        {"2322", 0x2332, 0},
        {"2322", 0x2422, 11},
        {"2532", 0x2522, 0},
        {"2532", 0x2432, 11},
        {"2389", 0x2389, 0},
        {"2389", 0x2789, 0},
        {"2389", 0x2489, 11},
        {"2171", 0x2571, 11},  // +0x0400 only for the adapters that have it
        {"2a61", 0x2A61, 0},
        {"2a61", 0x2B61, 11},
        {"2322S", 0x2322, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hw_text(c.image) + " on " + c.hw);
        EXPECT_EQ(validate_pci_fcode(boot_image(fcode_image_spec(c.image)), c.hw), c.expected);
    }
}

TEST(FCodeImage, AdaptersAlsoTakeTheirIdPlus0400) {
    const std::uint16_t adapters[] = {0x2031, 0x2261, 0x2071, 0x2081, 0x2181, 0x2281,
                                      0x2381, 0x2089, 0x2189, 0x2289, 0x2389};
    // For 0x2031 the loop tries 0x2431, which is taken, and 0x2531, which is refused: its second
    // digit is 5 against 0, and it is not the +0x0400 ID either.
    for (const std::uint16_t id : adapters) {
        SCOPED_TRACE(hw_text(id));
        // The sum is computed as int, hence the cast back to the 16-bit type that the image spec
        // takes.
        const std::uint16_t plus = static_cast<std::uint16_t>(id + 0x0400);
        EXPECT_EQ(validate_pci_fcode(boot_image(fcode_image_spec(plus)), hw_text(id)), 0u);
        // The +0x0400 ID of another adapter of the group is no licence.
        const std::uint16_t other = static_cast<std::uint16_t>(id + 0x0500);
        EXPECT_EQ(validate_pci_fcode(boot_image(fcode_image_spec(other)), hw_text(id)), 11u);
    }
}

TEST(FCodeImage, PciFormNeedsTheRomSignatureAtTheOffset) {
    auto spec = fcode_image_spec(0x2532);
    // The two signature bytes in swapped order. The device ID matches the adapter, so the order
    // alone causes the refusal.
    spec.signature = {0xAA, 0x55};
    EXPECT_EQ(validate_pci_fcode(boot_image(spec), "2532"), 23u);
    // Offset 0 holds a well-formed EFI image for 0x2432, so the answer there is a mismatch, 11.
    // Offset 256 is the middle of that image and has no signature, which gives 23.
    const Bytes two = flashfix::concat({boot_image(efi_image_spec(0x2432)), boot_image(fcode_image_spec(0x2200))});
    EXPECT_EQ(validate_pci_fcode(two, "2200", 512), 0u);
    EXPECT_EQ(validate_pci_fcode(two, "2200", 0), 11u);
    EXPECT_EQ(validate_pci_fcode(two, "2200", 256), 23u);
}

TEST(FCodeImage, SbusForm) {
    struct Case {
        const char* name;
        const char* hw;
        // The chip digits stand in the image as characters, not as a binary ID as in the PCI form.
        std::array<char, 2> digits;
        std::uint8_t first;
        std::uint32_t expected;
    };
    // Adapters beginning with 23 need both digits: "2312" refuses '1','3'. Others look at the
    // second alone, so "2200" takes '9','2'. The last row has both faults and must report 11,
    // which fixes the order of the two checks.
    const Case cases[] = {
        {"23xx: both digits match", "2312", {'2', '3'}, 0xF1, 0},
        {"23xx: first digit differs", "2312", {'1', '3'}, 0xF1, 11},
        {"23xx: second digit differs", "2312", {'2', '4'}, 0xF1, 11},
        {"other: second digit alone counts", "2200", {'9', '2'}, 0xF1, 0},
        {"other: second digit differs", "2200", {'2', '3'}, 0xF1, 11},
        {"digits by value", "2a61", {'x', 'a'}, 0xF1, 0},
        {"no leading 0xF1", "2312", {'2', '3'}, 0xF0, 23},
        {"a mismatch is told before the leading byte", "2312", {'2', '4'}, 0xF0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = flashfix::sbus_fcode({c.first, c.digits});
        EXPECT_EQ(validate_sbus_fcode(b, c.hw), c.expected);
        // The offset is not used by the SBus form.
        EXPECT_EQ(validate_sbus_fcode(b, c.hw, 0x1000), c.expected);
    }
}

TEST(EfiFCodePatch, TheCasesOfThePatchers) {
    // An FCode image carrying 0x2471 stays as it is for the 0x2071 chip and
    // is rewritten for 0x2171.
    Bytes fcode = boot_image(fcode_image_spec(0x2471));
    // 0x2471 is 0x2071 + 0x0400, the ID this chip may keep. A result of 0 therefore does not imply
    // that the buffer was changed.
    EXPECT_EQ(patch_fcode(fcode, "YDQ2071"), 0u);
    EXPECT_EQ(image_device_id(fcode), 0x2471);
    // The buffer still carries 0x2471 from the step before. The +0x0400 ID of 0x2171 would be
    // 0x2571, so the exception does not apply and the ID is replaced.
    EXPECT_EQ(patch_fcode(fcode, "YDQ2171"), 0u);
    EXPECT_EQ(image_device_id(fcode), 0x2171);

    // 0x2A61: the EFI patcher knows it, the FCode patcher does not.
    Bytes efi = boot_image(efi_image_spec(0x2532));
    EXPECT_EQ(patch_efi(efi, "YDQ2A61"), 0u);
    // The PCI data structure starts at 0x1C in the fixture and holds the device ID at its offset
    // 6, low byte first: 0x61 at 0x22 and 0x2A at 0x23.
    EXPECT_EQ(efi[0x1C + 6], 0x61);
    EXPECT_EQ(efi[0x1C + 7], 0x2A);
    fcode = boot_image(fcode_image_spec(0x2532));
    const Bytes before = fcode;
    // An unknown chip must leave the image untouched, so the whole buffer is compared and not just
    // the ID.
    EXPECT_EQ(patch_fcode(fcode, "YDQ2A61"), 9u);
    EXPECT_EQ(fcode, before);
}

TEST(EfiFCodePatch, KeepsOnlyThePlus0400ImagesOfThreeChips) {
    struct Case {
        const char* chip;
        std::uint16_t carried;
        std::uint16_t after;
    };
    // The exception needs the chip's own +0x0400 ID: 0x2471 belongs to 0x2071, so on YDQ2031 it is
    // rewritten to 0x2031. The 0x2281 and 0x2389 chips are rewritten too, although validateFCode
    // would take their +0x0400 images as they are.
    const Case cases[] = {
        {"YDQ2031", 0x2431, 0x2431}, {"YDQ2261", 0x2661, 0x2661}, {"YDQ2071", 0x2471, 0x2471},
        {"YDQ2281", 0x2681, 0x2281}, {"YDQ2389", 0x2789, 0x2389}, {"YDQ2031", 0x2471, 0x2031},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Bytes fcode = boot_image(fcode_image_spec(c.carried));
        EXPECT_EQ(patch_fcode(fcode, c.chip), 0u);
        EXPECT_EQ(image_device_id(fcode), c.after);
        // The EFI patcher has no such exception.
        Bytes efi = boot_image(efi_image_spec(c.carried));
        EXPECT_EQ(patch_efi(efi, c.chip), 0u);
        // Where FCode kept the carried ID, EFI must hold the chip's base ID: 0x2431 - 0x0400 =
        // 0x2031. In the other rows the FCode result already is the chip's ID, so both patchers
        // must agree.
        EXPECT_EQ(image_device_id(efi), c.after == c.carried ? c.carried - 0x0400 : c.after);
    }
}

// The update validator's sequence for a common image: patch it for the
// adapter, then the check must pass. Every chip of each patcher's table.
TEST(EfiFCodePatch, EveryKnownChipIsWrittenAndThenFits) {
    // The FCode table below is this one without 0x8020, 0x8030, 0x8040, 0x2871, 0x2971 and 0x2A61.
    // A chip added to a patcher belongs in the matching array, or its round trip goes untested.
    const std::uint16_t efi_chips[] = {
        0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8020, 0x8021, 0x8022,
        0x8030, 0x8031, 0x8032, 0x2031, 0x8040, 0x8041, 0x8042, 0x8044, 0x2071, 0x2171, 0x2271, 0x2371,
        0x2871, 0x2971, 0x2261, 0x2A61, 0x2081, 0x2181, 0x2281, 0x2381, 0x2089, 0x2189, 0x2289, 0x2389,
    };
    const std::uint16_t fcode_chips[] = {
        0x2322, 0x2422, 0x2432, 0x6322, 0x5422, 0x5432, 0x2532, 0x8432, 0x8001, 0x8021,
        0x8022, 0x8031, 0x8032, 0x8041, 0x8042, 0x8044, 0x2071, 0x2171, 0x2271, 0x2371,
        0x2031, 0x2261, 0x2081, 0x2181, 0x2281, 0x2381, 0x2089, 0x2189, 0x2289, 0x2389,
    };
    for (const std::uint16_t id : efi_chips) {
        SCOPED_TRACE("EFI " + hw_text(id));
        // 0x1111 is in neither table, so finding the chip's ID afterwards proves that the patcher
        // wrote it.
        Bytes b = boot_image(efi_image_spec(0x1111));
        EXPECT_EQ(patch_efi(b, chip_name(id).c_str()), 0u);
        EXPECT_EQ(image_device_id(b), id);
        EXPECT_EQ(validate_efi(b, hw_text(id)), 0u);
    }
    for (const std::uint16_t id : fcode_chips) {
        SCOPED_TRACE("FCode " + hw_text(id));
        Bytes b = boot_image(fcode_image_spec(0x1111));
        EXPECT_EQ(patch_fcode(b, chip_name(id).c_str()), 0u);
        EXPECT_EQ(image_device_id(b), id);
        EXPECT_EQ(validate_pci_fcode(b, hw_text(id)), 0u);
    }
}

TEST(EfiFCodePatch, ChipNamesAreComparedExactly) {
    struct Case {
        const char* chip;
        std::uint32_t efi;
        std::uint32_t fcode;
        std::uint16_t written;  // when known
    };
    // The name must match as a whole: a missing prefix, lower case, a trailing blank or an
    // unexpected S all give 9. YDQ2322S is a name of its own that writes the plain ID 0x2322.
    const Case cases[] = {
        {"YDQ2322S", 0, 0, 0x2322}, {"YDQ2532S", 9, 9, 0},  // the S variant is the 0x2322 chip's alone
        {"2532", 9, 9, 0},                                  // no prefix
        {"ydq2532", 9, 9, 0},       {"YDQ2532 ", 9, 9, 0},     {"YDQ2312", 9, 9, 0},
        {"YDQ8020", 0, 9, 0x8020},  {"YDQ8030", 0, 9, 0x8030}, {"YDQ8040", 0, 9, 0x8040},
        {"YDQ2871", 0, 9, 0x2871},  {"YDQ2971", 0, 9, 0x2971}, {"", 9, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Bytes efi = boot_image(efi_image_spec(0x1111));
        Bytes fcode = boot_image(fcode_image_spec(0x1111));
        EXPECT_EQ(patch_efi(efi, c.chip), c.efi);
        EXPECT_EQ(patch_fcode(fcode, c.chip), c.fcode);
        // With code 9 the starting ID 0x1111 must still be there, so a refused name has written
        // nothing.
        EXPECT_EQ(image_device_id(efi), c.efi == 0 ? c.written : 0x1111);
        EXPECT_EQ(image_device_id(fcode), c.fcode == 0 ? c.written : 0x1111);
    }
    Bytes b = boot_image(efi_image_spec(0x1111));
    EXPECT_EQ(patch_efi(b, nullptr), 9u);
    EXPECT_EQ(patch_fcode(b, nullptr), 9u);
}

TEST(EfiFCodePatch, WritesOnlyTheImageAtTheOffset) {
    Bytes two = flashfix::concat({boot_image(fcode_image_spec(0x1111)), boot_image(efi_image_spec(0x1111))});
    const Bytes before = two;
    EXPECT_EQ(patch_efi(two, "YDQ2532", 512), 0u);
    EXPECT_EQ(image_device_id(two, 0), 0x1111);
    EXPECT_EQ(image_device_id(two, 512), 0x2532);
    // Going from 0x1111 to 0x2532 changes both bytes of the ID, so exactly two differences mean
    // that no vendor ID, checksum or neighbouring image was touched.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < two.size(); ++i) changed += two[i] != before[i] ? 1 : 0;
    EXPECT_EQ(changed, 2u);
}

// Images cut by the end of the buffer: every read stops at it. Each buffer
// is exactly as long as the case says, so a read past it is caught.
TEST(EfiFCodeBounds, WhatLiesOutsideTheBufferIsAbsent) {
    constexpr std::uint32_t kOff = 512;  // the image stands second in a chain
    const Bytes whole = flashfix::concat({boot_image(efi_image_spec(0x1111)), boot_image(efi_image_spec(0x2532))});
    // The ID ends 8 bytes into the data structure, so the shortest buffer that holds it is 512 +
    // 28 + 8 = 548 bytes. The cases try 547 and 548.
    const std::uint32_t device_end = kOff + 0x1C + 8;
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t offset;
        std::uint32_t check;  // ValidateEFI and the PCI FCode check
        std::uint32_t patch;  // both patchers
    };
    const auto cut = [&whole](std::size_t n) { return Bytes(whole.begin(), whole.begin() + n); };
    auto far = efi_image_spec(0x2532);
    far.data_offset = 0xFFFF;
    auto edge = efi_image_spec(0x2532);
    // The structure begins at 504 and its ID takes bytes 510 and 511, the last two of the image.
    // An exact fit must pass.
    edge.data_offset = 512 - 8;
    // The 16-bit pointer to the data structure sits at 0x18, so a header needs 26 bytes and 25 are
    // refused. An offset of 0xFFFFFFF0 plus 0x1C wraps to 0x0C in 32 bits, so a check on the plain
    // sum would take it for a place inside the buffer.
    const Case cases[] = {
        {"offset past the end", cut(kOff), kOff + 1, 23, 22},
        {"offset at the end", cut(kOff), kOff, 23, 22},
        {"signature cut", cut(kOff + 1), kOff, 23, 22},
        {"header one byte short", cut(kOff + 25), kOff, 23, 22},
        {"device ID one byte short", cut(device_end - 1), kOff, 23, 22},
        {"device ID at the very end", cut(device_end), kOff, 0, 0},
        {"data offset 0xFFFF", boot_image(far), 0, 23, 22},
        {"data structure at the last 8 bytes", boot_image(edge), 0, 0, 0},
        {"offset near 2^32", whole, 0xFFFFFFF0u, 23, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Device ID 0x2532 fits every adapter under the EFI rule and 2532
        // under the FCode rule.
        EXPECT_EQ(validate_efi(c.bytes, "2532", c.offset), c.check);
        // The images here are EFI images, and the PCI form of the FCode check takes them too: it
        // goes by signature and device ID, not by the kind of code.
        EXPECT_EQ(validate_pci_fcode(c.bytes, "2532", c.offset), c.check);
        Bytes efi = c.bytes;
        Bytes fcode = c.bytes;
        EXPECT_EQ(patch_efi(efi, "YDQ2432", c.offset), c.patch);
        EXPECT_EQ(patch_fcode(fcode, "YDQ2432", c.offset), c.patch);
        // A refused patch must not leave a half-written ID behind.
        if (c.patch != 0) {
            EXPECT_EQ(efi, c.bytes);
            EXPECT_EQ(fcode, c.bytes);
        }
    }
    // A null buffer with a plausible length: the patchers answer 22 and the check below 23, their
    // usual codes for an absent image.
    EXPECT_EQ(UpdateImageEFI(0, 0, nullptr, 512, "YDQ2432", 0), 22u);
    EXPECT_EQ(updateImageFCode(0, 0, nullptr, 512, "YDQ2432", 0), 22u);
    EXPECT_EQ(validateFCode(nullptr, 512, "2532", 0, 0), 23u);
}

TEST(EfiFCodeBounds, SbusFormNeedsItsChipDigitsInside) {
    // 0x1803A bytes is the smallest size taken, so the last byte needed has index 0x18039. Leading
    // byte and digits are right in all three sizes, which leaves the length as the cause of 23.
    for (const std::size_t size : {std::size_t{0x18039}, std::size_t{0x18038}, std::size_t{1}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(validate_sbus_fcode(flashfix::sbus_fcode({0xF1, {'2', '3'}, size}), "2312"), 23u);
    }
    EXPECT_EQ(validate_sbus_fcode(flashfix::sbus_fcode({0xF1, {'2', '3'}, 0x1803A}), "2312"), 0u);
    EXPECT_EQ(validateFCode(nullptr, 0x20000, "2312", 1, 0), 23u);
}

}  // namespace

// The library's boot-code operations run the tool engine's bodies with the
// library's profile. Every place where the two are meant to differ is one
// row below, run through both sides with both results checked, so a table
// slipping into the other profile shows on one side or the other. Then the
// inputs a walker or patcher must survive without leaving its buffer, and
// the library's log and null rules.
#include "morix/bios.h"
#include "bkflashupdate_internal.h"
#include "bkfubootcode_internal.h"
#include "morix/efi.h"
#include "bootimage.h"
#include "morix/fcode.h"
#include "pciheader_internal.h"

#include "test_bkfu_ilt_tables.h"

#include "flashfix/bios.h"
#include "flashfix/bootimage.h"
#include "flashfix/chains.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using Kind = flashfix::ImageKind;
using ImageSpec = flashfix::ChainImageSpec;

// Feeds option-ROM images built in memory to two sets of boot-code functions and compares the
// returned status, and often some bytes of the buffer, with fixed values. A Side is a table of
// function pointers, so one row's lambda can be run first against kTool and then against kLibrary,
// each time on a fresh image or copy. The helpers turn such a run into an Outcome, which the table
// test compares with the row's two expected ones. The later tests call the library functions
// directly on damaged chains, bad offsets, null pointers and a temporary file, and the log tests
// also look at the lines that were captured.
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// One side's operations: the tool engine's or the library's.
struct Side {
    const char* name;
    // The 0x1077 that lands in bytes 32-33 is the second argument here, but the first of the
    // matching pair in update_all and update_iscsi. The types are the same, so a swapped pair
    // compiles.
    uint32_t (*update_image)(uint16_t, uint16_t, uint8_t*, uint32_t, const char*, const char*, uint32_t);
    uint32_t (*update_iscsi_image)(uint16_t, uint16_t, uint8_t*, uint32_t, const char*, const char*, uint32_t);
    uint32_t (*validate)(const uint8_t*, uint32_t, const char*, uint32_t);
    uint32_t (*validate_efi)(const uint8_t*, uint32_t, const char*, uint32_t);
    // The fourth argument is 0 for PCI images and 1 for the SBus one; the offset comes last.
    uint32_t (*validate_fcode)(const uint8_t*, uint32_t, const char*, uint32_t, uint32_t);
    // Unlike the BIOS patchers, this one and update_fcode take no model text, and their first two
    // arguments are 32 bits wide.
    uint32_t (*update_efi)(uint32_t, uint32_t, uint8_t*, uint32_t, const char*, uint32_t);
    uint32_t (*update_fcode)(uint32_t, uint32_t, uint8_t*, uint32_t, const char*, uint32_t);
    // Takes no size. The rows pass a null image and still expect a yes for some chips, so the
    // answer has to come from the type digits.
    uint32_t (*common_efi)(const uint8_t*, const char*);
    uint32_t (*common_fcode)(const uint8_t*, const char*);
    uint32_t (*validate_nic)(const uint8_t*, uint32_t, uint16_t);
    uint32_t (*update_all)(uint8_t*, uint32_t, uint16_t, uint16_t, uint16_t, const char*);
    uint32_t (*update_iscsi)(uint8_t*, uint32_t, uint16_t, uint16_t, uint16_t, const char*);
    uint32_t (*is_this_pxe)(const uint8_t*, uint32_t);
};

// The initializers are positional and must follow the member order of Side. Neighbours such as
// Validate and ValidateEFI have the same signature, so swapping them compiles and shows up only as
// wrong results in the rows.
const Side kTool{"tool",
                 UpdateImage,
                 UpdateiSCSIImage,
                 Validate,
                 ValidateEFI,
                 validateFCode,
                 UpdateImageEFI,
                 updateImageFCode,
                 isCommonEFIImage,
                 isCommonFCodeImage,
                 ValidateNICPciHeaders,
                 UpdateAllPciHeaders,
                 UpdateiSCSIPciHeaders,
                 IsThisPXEImage};
const Side kLibrary{"library",
                    bkfuUpdateImage,
                    bkfuUpdateiSCSIImage,
                    bkfuValidate,
                    bkfuValidateEFI,
                    bkfuValidateFCode,
                    bkfuUpdateImageEFI,
                    bkfuUpdateImageFCode,
                    bkfuIsCommonEFIImage,
                    bkfuIsCommonFCodeImage,
                    bkfuValidateNICPciHeaders,
                    bkfuUpdateAllPciHeaders,
                    bkfuUpdateiSCSIPciHeaders,
                    bkfuIsThisPXEImage};

// What a row gives: the operation's result and the bytes the row looks at
// afterwards (empty when it writes nothing).
struct Outcome {
    std::uint32_t status;
    Bytes probe;
    // Compares status and probe together, so a right status with wrong bytes still fails the row.
    // EXPECT_EQ relies on it.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the same namespace as Outcome.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "status " << o.status << ", bytes";
    // Without the cast a uint8_t would print as a character. Switching back to std::dec keeps the
    // hex setting from leaking into whatever is written to the stream next.
    for (std::uint8_t b : o.probe) *os << ' ' << std::hex << static_cast<int>(b) << std::dec;
}

// Does no range check: the caller must make sure that at + n is not larger than b.size().
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// Copies the characters without a terminating zero; a row that expects one appends it itself.
Bytes text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A common BIOS image as a chain would carry it: "MODL", type code 0x2F,
// chip 2532, model "BRENIK COMMON", bytes 87 on the builder's fill 0x5A.
Bytes common_image(std::uint8_t type_code = 0x2F) { return flashfix::common_bios(type_code); }

// The patchers take the prefixed form, for example "YDQ8031" for 0x8031, while the validators take
// the bare digits "8031".
std::string chip(std::uint16_t id) { return "YDQ" + flashfix::hex_digits(id); }

// The BIOS patch fields a row looks at: chip digits 9-12, type code 20,
// subsystem vendor 32-33, device ID 42-43.
Bytes patch_fields(const Bytes& image) {
    // Gives nine bytes in a fixed order: four digits, the type code, then vendor and device ID as
    // they lie in the image. fields() must build the same order or each row that uses both fails.
    Bytes out = slice(image, 9, 4);
    out.push_back(image[20]);
    for (std::size_t at : {32u, 33u, 42u, 43u}) out.push_back(image[at]);
    return out;
}

// The image starts out with type code 0x2F and device 0x2532, so those values in an expected
// result mean that the field was not written. Bytes are returned even when the status is an error,
// which lets a row show a patch that wrote some fields and then answered 9.
Outcome patch_bios(const Side& s, bool iscsi, std::uint16_t device) {
    Bytes image = common_image();
    const auto patch = iscsi ? s.update_iscsi_image : s.update_image;
    const std::uint32_t status = patch(0x0100, 0x1077, image.data(), size_of(image), "M", chip(device).c_str(), 0);
    return {status, patch_fields(image)};
}

// Fields after a patch: digits of `device`, `code` at 20, svid 0x1077, then
// the device ID bytes.
Bytes fields(std::uint16_t device, std::uint8_t code, std::uint16_t written_id) {
    // The device and the written ID are separate because the digits can change while the ID stays.
    // For example, fields(0x2071, 0x2F, 0x2532) gives "2071", 2F, 77 10, 32 25: new digits, old
    // code and old ID.
    Bytes out = text_bytes(flashfix::hex_digits(device));
    out.push_back(code);
    for (std::uint8_t b : {0x77, 0x10}) out.push_back(b);
    // Low byte first, as the image stores it: 0x8031 becomes 31 80.
    out.push_back(static_cast<std::uint8_t>(written_id & 0xFF));
    out.push_back(static_cast<std::uint8_t>(written_id >> 8));
    return out;
}

// The probe stays empty because the validators take a const image and have nothing to write.
Outcome check_bios(const Side& s, std::uint8_t code, const char* hw_type) {
    const Bytes image = common_image(code);
    return {s.validate(image.data(), size_of(image), hw_type, 0), {}};
}

// Builds an image that carries one ID, patches it for another device and reads the ID back.
// Returning the ID beside the status tells a refused patch from one that reports success but
// writes some other value. The bytes are low first, so {0x32, 0x25} is 0x2532.
Outcome patch_device_id(const Side& s, bool fcode, std::uint16_t carried, std::uint16_t device) {
    Bytes image = flashfix::boot_image(fcode ? flashfix::fcode_image_spec(carried) : flashfix::efi_image_spec(carried));
    const auto patch = fcode ? s.update_fcode : s.update_efi;
    const std::uint32_t status = patch(0x0100, 0x1077, image.data(), size_of(image), chip(device).c_str(), 0);
    const std::uint16_t id = flashfix::image_device_id(image);
    return {status, {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8)}};
}

struct Row {
    const char* name;
    // Called once per side, so the callable must build or copy its image inside. A buffer shared
    // between the calls would hand the library what the tool had already patched.
    std::function<Outcome(const Side&)> run;
    Outcome tool;
    Outcome library;
};

std::vector<Row> difference_rows() {
    // The model text field after patching with a 21-character model: the
    // tool writes 18 characters and a blank and leaves 87-89; the library 17
    // characters, four blanks and a zero at 89.
    const std::string model = "ABCDEFGHIJKLMNOPQRSTU";
    // 18 characters and a blank fill bytes 68-86, and the three fill bytes stand for 87-89, which
    // makes the 22 bytes the row cuts out.
    Bytes tool_model = text_bytes(model.substr(0, 18) + " ");
    tool_model.insert(tool_model.end(), 3, 0x5A);
    // 17 characters and four blanks fill bytes 68-88; the zero below is byte 89, again 22 bytes in
    // total.
    Bytes library_model = text_bytes(model.substr(0, 17) + "    ");
    library_model.push_back(0);

    // The true in the second entry flags the last image. Each image takes 512 bytes, so the EFI
    // image starts at 512, where the chain row reads its device ID.
    const Bytes chain_2071 = flashfix::chain({{Kind::CommonBios, 0x2532}, {Kind::Efi, 0x2532, 1, true}});
    const Bytes pxe_only = flashfix::chain({{Kind::Pxe, 0x8021, 1, true}});
    // A BIOS image whose data structure starts at 87, past the tool's model
    // text but under the library's.
    flashfix::BiosSpec bios_87;
    bios_87.pcir_at = 87;
    // The flag is off so that the walk goes on to the EFI image appended below, which closes the
    // chain.
    bios_87.last = false;
    const Bytes chain_87 = [&bios_87] {
        Bytes c = flashfix::bios_image(bios_87);
        const Bytes efi = flashfix::chain({{Kind::Efi, 0x2532, 1, true}});
        c.insert(c.end(), efi.begin(), efi.end());
        return c;
    }();

    return {
        {"model text, bytes 68-89",
         [model](const Side& s) {
             Bytes image = common_image();
             const std::uint32_t st =
                 s.update_image(0, 0x1077, image.data(), size_of(image), model.c_str(), chip(0x2532).c_str(), 0);
             return Outcome{st, slice(image, 68, 22)};
         },
         {0, tool_model},
         {0, library_model}},
        {"0x8031 keeps byte 20 in the library",
         [](const Side& s) { return patch_bios(s, false, 0x8031); },
         {0, fields(0x8031, 0x40, 0x8031)},
         {0, fields(0x8031, 0x2F, 0x8031)}},
        {"0x2071: unknown to the library, fields it covers written",
         [](const Side& s) { return patch_bios(s, false, 0x2071); },
         {0, fields(0x2071, 0x40, 0x2071)},
         {9, fields(0x2071, 0x2F, 0x2532)}},
        {"iSCSI 0x8001 writes its ID and still answers 9",
         [](const Side& s) { return patch_bios(s, true, 0x8001); },
         {9, fields(0x8001, 0x2F, 0x8001)},
         {9, fields(0x8001, 0x2F, 0x8001)}},
        {"iSCSI 0x8032 keeps byte 20 in the library",
         [](const Side& s) { return patch_bios(s, true, 0x8032); },
         {0, fields(0x8032, 0x40, 0x8032)},
         {0, fields(0x8032, 0x2F, 0x8032)}},
        {"BIOS image of 89 bytes patched",
         [](const Side& s) {
             Bytes image = common_image();
             // The last index is now 88. The library's model field ends at byte 89 and no longer
             // fits, so it answers 22; the tool's text ends at 86 and still does.
             image.resize(89);
             const Bytes before = image;
             const std::uint32_t st =
                 s.update_image(0, 0x1077, image.data(), size_of(image), "M", chip(0x2532).c_str(), 0);
             // The probe is a flag, not image data: 1 means the buffer came back unchanged, 0 that
             // something was written.
             return Outcome{st, {static_cast<std::uint8_t>(image == before ? 1 : 0)}};
         },
         {0, {0}},
         {22, {1}}},
        {"rule 6: 2532 refuses 0x31", [](const Side& s) { return check_bios(s, 0x31, "2532"); }, {10, {}}, {10, {}}},
        {"rule 7: 8432 takes 0x31", [](const Side& s) { return check_bios(s, 0x31, "8432"); }, {0, {}}, {0, {}}},
        {"rule 9: 8021 refuses 0x32", [](const Side& s) { return check_bios(s, 0x32, "8021"); }, {10, {}}, {10, {}}},
        {"rule 9: 8021 takes 0x33", [](const Side& s) { return check_bios(s, 0x33, "8021"); }, {0, {}}, {0, {}}},
        {"rule 11: 8044 takes any code in the library",
         [](const Side& s) { return check_bios(s, 0x33, "8044"); },
         {10, {}},
         {0, {}}},
        {"rule 11 with a bad checksum reaches the checksum test",
         [](const Side& s) {
             // Two things are off for the tool here, code and checksum, and its 10 shows that the
             // code is judged first. The library accepts the code for 8044, so it gets as far as
             // the checksum and answers 12.
             const Bytes image = flashfix::common_bios(0x40, flashfix::Sum::Wrong);
             return Outcome{s.validate(image.data(), size_of(image), "8044", 0), {}};
         },
         {10, {}},
         {12, {}}},
        {"rule 12: no rule for 2261 in the library",
         [](const Side& s) { return check_bios(s, 0x40, "2261"); },
         {0, {}},
         {10, {}}},
        {"standard BIOS with a bad checksum",
         [](const Side& s) {
             // The counterpart of the row above: in a standard image, as opposed to a common one,
             // the wrong sum does not change the status on either side.
             const Bytes image = flashfix::standard_bios(0x2532, flashfix::Sum::Wrong);
             return Outcome{s.validate(image.data(), size_of(image), "2532", 0), {}};
         },
         {0, {}},
         {0, {}}},
        {"NIC FCode image of 0x8430 for 0x8030",
         [](const Side& s) {
             const Bytes c = flashfix::chain({{Kind::FCode, 0x8430, 1, true}});
             return Outcome{s.validate_nic(c.data(), size_of(c), 0x8030), {}};
         },
         {1, {}},
         {0, {}}},
        {"NIC BIOS image of 0x8430 for 0x8030",
         [](const Side& s) {
             const Bytes c = flashfix::chain({{Kind::StandardBios, 0x8430, 1, true}});
             return Outcome{s.validate_nic(c.data(), size_of(c), 0x8030), {}};
         },
         {1, {}},
         {0, {}}},
        {"EFI check without 0x55 0xAA",
         [](const Side& s) {
             Bytes image = flashfix::boot_image(flashfix::efi_image_spec(0x2532));
             image[0] = 0;
             return Outcome{s.validate_efi(image.data(), size_of(image), "2532", 0), {}};
         },
         {23, {}},
         {7, {}}},
        {"FCode check without 0x55 0xAA",
         [](const Side& s) {
             Bytes image = flashfix::boot_image(flashfix::fcode_image_spec(0x2532));
             image[1] = 0;
             return Outcome{s.validate_fcode(image.data(), size_of(image), "2532", 0, 0), {}};
         },
         {23, {}},
         {7, {}}},
        {"SBus FCode without 0xF1",
         [](const Side& s) {
             flashfix::SbusFCodeSpec spec;
             // Replaces the 0xF1 start byte, so the image fails on its signature before anything
             // else about it matters.
             spec.first_byte = 0;
             const Bytes image = flashfix::sbus_fcode(spec);
             return Outcome{s.validate_fcode(image.data(), size_of(image), "2312", 1, 0), {}};
         },
         {23, {}},
         {7, {}}},
        {"FCode check: 2031 against an image of 0x2431",
         [](const Side& s) {
             const Bytes image = flashfix::boot_image(flashfix::fcode_image_spec(0x2431));
             return Outcome{s.validate_fcode(image.data(), size_of(image), "2031", 0, 0), {}};
         },
         {0, {}},
         {11, {}}},
        {"EFI patch for 0x8020",
         [](const Side& s) { return patch_device_id(s, false, 0x2532, 0x8020); },
         {0, {0x20, 0x80}},
         {1, {0x32, 0x25}}},
        {"EFI patch for 0x2071",
         [](const Side& s) { return patch_device_id(s, false, 0x2532, 0x2071); },
         {0, {0x71, 0x20}},
         {1, {0x32, 0x25}}},
        {"FCode patch for 0x2031 over 0x2431",
         [](const Side& s) { return patch_device_id(s, true, 0x2431, 0x2031); },
         {0, {0x31, 0x24}},
         {0, {0x31, 0x20}}},
        {"FCode patch for 0x8022",
         [](const Side& s) { return patch_device_id(s, true, 0x2532, 0x8022); },
         {0, {0x22, 0x80}},
         {0, {0x22, 0x80}}},
        {"common EFI and FCode lists for 8021",
         [](const Side& s) {
             // Packs two yes/no answers into one status: 3 means both lists have the chip, 2 only
             // the EFI list, 1 only the FCode list and 0 neither.
             return Outcome{s.common_efi(nullptr, "8021") * 2 + s.common_fcode(nullptr, "8021"), {}};
         },
         {3, {}},
         {0, {}}},
        {"common EFI and FCode lists for 8001",
         [](const Side& s) {
             return Outcome{s.common_efi(nullptr, "8001") * 2 + s.common_fcode(nullptr, "8001"), {}};
         },
         {3, {}},
         {3, {}}},
        {"code type 0 as PXE",
         [](const Side& s) {
             const Bytes image = flashfix::standard_bios(0x8021);
             return Outcome{s.is_this_pxe(image.data(), size_of(image)), {}};
         },
         {0, {}},
         {1, {}}},
        {"chain patched for 0x2071",
         [chain_2071](const Side& s) {
             // The captured chain is const inside the lambda and serves both sides, so the patch
             // works on a copy.
             Bytes c = chain_2071;
             const std::uint32_t st = s.update_all(c.data(), size_of(c), 0x1077, 0x0100, 0x2071, "M");
             // Byte 20 belongs to the BIOS image, the other byte is the high half of the EFI
             // image's ID. 0x20 comes from 0x2071, so the tool reached the second image; 0x25 is
             // left from 0x2532, so the library stopped at the first.
             return Outcome{st, {c[20], static_cast<std::uint8_t>(flashfix::image_device_id(c, 512) >> 8)}};
         },
         {0, {0x40, 0x20}},
         {9, {0x2F, 0x25}}},
        {"chain whose BIOS data structure starts at 87",
         [chain_87](const Side& s) {
             Bytes c = chain_87;
             const std::uint32_t st = s.update_all(c.data(), size_of(c), 0x1077, 0x0100, 0x2532, "M");
             // Bytes 87-90 hold the structure's signature. The library's model field would run
             // over the first three of them, so it has to refuse before it writes; the signature
             // must survive on both sides.
             return Outcome{st, slice(c, 87, 4)};
         },
         {0, text_bytes("PCIR")},
         {22, text_bytes("PCIR")}},
        {"iSCSI chain with no BIOS, EFI or FCode image",
         [pxe_only](const Side& s) {
             Bytes c = pxe_only;
             return Outcome{s.update_iscsi(c.data(), size_of(c), 0x1077, 0x0100, 0x8021, "M"), {}};
         },
         {0, {}},
         {22, {}}},
    };
}

TEST(BkfuBootCodeTwins, EachDifferenceOnBothSides) {
    for (const Row& row : difference_rows()) {
        SCOPED_TRACE(row.name);
        // EXPECT rather than ASSERT, so a mismatch on the tool side still lets the library side
        // and the remaining rows run.
        EXPECT_EQ(row.run(kTool), row.tool) << "tool";
        EXPECT_EQ(row.run(kLibrary), row.library) << "library";
    }
}

// Chains a walker meets in a damaged file: each must end the walk inside the
// buffer (the vectors are exactly the chain's size) with the library's
// answer for a broken chain: checks 0, no end, patchers 22.
TEST(BkfuBootCodeChains, BrokenChainsStayInsideTheBuffer) {
    ImageSpec zero_length{Kind::Efi, 0x2532, 1, true};
    // A walker that steps by the image length would never move on from such an image.
    zero_length.breaker = flashfix::Break::LengthZero;
    struct Case {
        const char* name;
        Bytes chain;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"an image of length 0", flashfix::chain({{Kind::StandardBios, 0x2532}, zero_length})},
        {"no image flagged last", flashfix::chain({{Kind::StandardBios, 0x2532}, {Kind::Efi, 0x2532}})},
        {"last image's data structure cut",
         [] {
             Bytes c = flashfix::chain({{Kind::Efi, 0x2532, 1, true}});
             // Leaves 49 bytes. With the data structure at 0x1C, that keeps its bytes 0-20 and
             // cuts the indicator byte at offset 21, which holds the last-image flag. A walker
             // must check the size before it reads that flag.
             c.resize(0x1C + 21);
             return c;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null pointer even for the empty chain, so the size decides.
        Bytes chain = c.chain;
        // An empty vector may return null from data(), and the two patchers answer 1 for null, not
        // the 22 expected below. Copying a vector need not keep its capacity, so the reserve has
        // to be done on this copy. The size stays 0.
        chain.reserve(1);
        const std::uint32_t n = size_of(chain);
        EXPECT_EQ(bkfuValidateFCoEPciHeaders(chain.data(), n, 0x2532), 0u);
        EXPECT_EQ(bkfuValidateiSCSIPciHeaders(chain.data(), n, 0x2532), 0u);
        EXPECT_EQ(bkfuValidateNICPciHeaders(chain.data(), n, 0x2532), 0u);
        EXPECT_EQ(bkfuValidateNICPartitionPciHeaders(chain.data(), n, 0x2532), 0u);
        EXPECT_EQ(bkfuGetBootCodeEnd(chain.data(), n), nullptr);
        EXPECT_EQ(bkfuUpdateAllPciHeaders(chain.data(), n, 0x1077, 0x0100, 0x2532, "M"), 22u);
        EXPECT_EQ(bkfuUpdateiSCSIPciHeaders(chain.data(), n, 0x1077, 0x0100, 0x8021, "M"), 22u);
    }
}

// A complete chain: the checks pass, the end lies just past the last image
// and the patch reaches every image (PXE left alone).
TEST(BkfuBootCodeChains, CompleteChainIsWalkedToItsEnd) {
    Bytes chain = flashfix::chain(
        {{Kind::CommonBios, 0x2532}, {Kind::Pxe, 0x8021}, {Kind::Efi, 0x2532}, {Kind::FCode, 0x2532, 1, true}});
    // The padding makes the buffer longer than the chain, 2148 bytes against 2048, so the end
    // found below must come from the walk and not from the buffer size.
    chain.resize(chain.size() + 100, 0xFF);
    const std::uint32_t n = size_of(chain);
    EXPECT_EQ(bkfuValidateFCoEPciHeaders(chain.data(), n, 0x2532), 1u);
    EXPECT_EQ(bkfuValidateNICPartitionPciHeaders(chain.data(), n, 0x2532), 1u);
    EXPECT_EQ(bkfuGetBootCodeEnd(chain.data(), n), chain.data() + 4 * 512);

    const Bytes pxe_before = slice(chain, 512, 512);
    // An ASSERT, because the byte checks that follow mean nothing if the patch failed.
    ASSERT_EQ(bkfuUpdateAllPciHeaders(chain.data(), n, 0x1077, 0x0100, 0x8044, "QLE8442"), 0u);
    EXPECT_EQ(chain[20], 0x44);
    EXPECT_EQ(flashfix::get16(chain, 42), 0x8044);
    EXPECT_EQ(flashfix::get16(chain, 32), 0x1077);
    // The patch changed bytes that the checksum covers, so this check and the next pass only if
    // the checksum fits the new contents.
    EXPECT_EQ(bkfuComputeChecksum(0, chain.data(), n, 0), 1u);
    EXPECT_EQ(bkfuValidate(chain.data(), n, "8044", 0), 0u);
    EXPECT_EQ(slice(chain, 512, 512), pxe_before);
    // The EFI image is third in the chain, at 1024, and the FCode image fourth, at 1536.
    EXPECT_EQ(flashfix::image_device_id(chain, 2 * 512), 0x8044);
    EXPECT_EQ(flashfix::image_device_id(chain, 3 * 512), 0x8044);
}

// A failing image ends the patch with its status; the images before it stay
// patched.
TEST(BkfuBootCodeChains, PatchStopsAtTheFailingImage) {
    ImageSpec broken{Kind::FCode, 0x2532, 1, true};
    // Damages the second image only, so the walk has a good image to patch before it meets the bad
    // one.
    broken.breaker = flashfix::Break::NoPcir;
    Bytes chain = flashfix::chain({{Kind::Efi, 0x2532}, broken});
    EXPECT_EQ(bkfuUpdateAllPciHeaders(chain.data(), size_of(chain), 0x1077, 0x0100, 0x8021, "M"), 22u);
    // The image was built with 0x2532, so reading 0x8021 shows that the patch was written and not
    // rolled back.
    EXPECT_EQ(flashfix::image_device_id(chain, 0), 0x8021);
}

// An initialization size byte of 0xFF claims 127.5 KiB in a 4 KiB buffer:
// no checksum is read or stored past the buffer, and the image fits nothing.
TEST(BkfuBootCodeBios, InitSizeBeyondTheBuffer) {
    flashfix::BiosSpec spec;
    spec.common = true;
    // Eight units of 512 bytes give the 4096 asserted below.
    spec.units = 8;
    spec.last = true;
    Bytes image = flashfix::bios_image(spec);
    ASSERT_EQ(image.size(), 4096u);
    // Byte 2 counts units of 512 bytes: 255 * 512 = 130560, far more than the 4096 present.
    image[2] = 0xFF;
    const Bytes before = image;
    EXPECT_EQ(bkfuComputeChecksum(1, image.data(), size_of(image), 0), 0u);
    EXPECT_EQ(image, before);
    EXPECT_EQ(bkfuValidate(image.data(), size_of(image), "2532", 0), 10u);
    // The status is 10, the validator's answer for an image that does not fit, and not the 22 of a
    // broken chain.
    EXPECT_EQ(bkfuUpdateAllPciHeaders(image.data(), size_of(image), 0x1077, 0x0100, 0x2532, "M"), 10u);
}

// Offsets that would carry the image past the buffer (or wrap) count as no
// image at all.
TEST(BkfuBootCodeBios, OffsetsPastTheBuffer) {
    Bytes image = common_image();
    const std::uint32_t n = size_of(image);
    // The first offset leaves 89 bytes, one short of the 90 the library's BIOS patch needs, and
    // the second leaves none. The third wraps in 32 bits: 0xFFFFFFF0 + 90 is 74, which a plain
    // test of offset plus length against n would let through.
    for (std::uint32_t offset : {n - 89, n, 0xFFFFFFF0u}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(bkfuUpdateImage(0, 0x1077, image.data(), n, "M", "YDQ2532", offset), 22u);
        EXPECT_EQ(bkfuUpdateImageEFI(0, 0, image.data(), n, "YDQ2532", offset), 22u);
        EXPECT_EQ(bkfuValidateEFI(image.data(), n, "2532", offset), 7u);
        EXPECT_EQ(bkfuValidateFCode(image.data(), n, "2532", 0, offset), 7u);
        EXPECT_EQ(bkfuIsCommonBIOSImage(image.data(), n, offset), 0u);
    }
    // Compares with a newly built image to show that the refused patches wrote nothing at any of
    // the offsets.
    EXPECT_EQ(image, common_image());
}

// Null inputs: checks answer 0, operations that give a status 1.
TEST(BkfuBootCodeNull, ChecksZeroStatusesOne) {
    // The size is a plausible 512 throughout, so the null pointer alone must decide the answer.
    EXPECT_EQ(bkfuComputeChecksum(1, nullptr, 512, 0), 0u);
    EXPECT_EQ(bkfuIsCommonBIOSImage(nullptr, 512, 0), 0u);
    EXPECT_EQ(bkfuIsThisPciImage(nullptr, 512), 0u);
    EXPECT_EQ(bkfuIsPXEImage(nullptr), 0u);
    EXPECT_EQ(bkfuValidateFCoEPciHeaders(nullptr, 512, 0x2532), 0u);
    EXPECT_EQ(bkfuGetBootCodeEnd(nullptr, 512), nullptr);
    EXPECT_EQ(bkfuCompareSignature(nullptr, 4, "PCIR"), 0u);
    EXPECT_EQ(bkfuUpdateImage(0, 0, nullptr, 512, "M", "YDQ2532", 0), 1u);
    EXPECT_EQ(bkfuUpdateiSCSIImage(0, 0, nullptr, 512, "M", "YDQ8021", 0), 1u);
    EXPECT_EQ(bkfuValidate(nullptr, 512, "2532", 0), 1u);
    EXPECT_EQ(bkfuValidateEFI(nullptr, 512, "2532", 0), 1u);
    EXPECT_EQ(bkfuValidateFCode(nullptr, 512, "2532", 0, 0), 1u);
    EXPECT_EQ(bkfuUpdateImageEFI(0, 0, nullptr, 512, "YDQ2532", 0), 1u);
    EXPECT_EQ(bkfuUpdateImageFCode(0, 0, nullptr, 512, "YDQ2532", 0), 1u);
    EXPECT_EQ(bkfuUpdateAllPciHeaders(nullptr, 512, 0, 0, 0x2532, "M"), 1u);
    EXPECT_EQ(bkfuUpdateiSCSIPciHeaders(nullptr, 512, 0, 0, 0x8021, "M"), 1u);
}

// The signature compare and the byte-order reader stay inside what they are
// given.
TEST(BkfuBootCodeReaders, SignatureAndByteOrder) {
    const std::uint8_t bytes[] = {'P', 'C', 'I', 'R', 0x34, 0x12};
    EXPECT_EQ(bkfuCompareSignature(bytes, 4, "PCIR"), 1u);
    // Three bytes cannot hold a four-character signature, so the answer is no although those three
    // match.
    EXPECT_EQ(bkfuCompareSignature(bytes, 3, "PCIR"), 0u);
    // More bytes than the signature needs are allowed; the answer is no because the fourth
    // character differs.
    EXPECT_EQ(bkfuCompareSignature(bytes, 6, "PCIX"), 0u);
    EXPECT_EQ(bkfu_bkpci_chg_endian(bytes + 4, 2), 0x1234u);
    EXPECT_EQ(bkfu_bkpci_chg_endian(bytes + 4, 1), 0x34u);
    // Six bytes are there to read, so it is the count that is refused: five bytes do not fit a
    // 32-bit result.
    EXPECT_EQ(bkfu_bkpci_chg_endian(bytes, 5), 0u);
}

// The library's operations log through its own callback: the unknown chip
// at error level with the library's wording, the image records at debug.
class BkfuBootCodeLog : public bkfu_ilt_test::LibraryLog {};

TEST_F(BkfuBootCodeLog, UnknownChipAndImageRecordsReachTheLibraryLog) {
    Bytes image = common_image();
    // The BIOS patcher answers 9 for an unknown chip, while the FCode and EFI patchers below
    // answer 1.
    EXPECT_EQ(bkfuUpdateImage(0, 0x1077, image.data(), size_of(image), "M", "YDQ2071", 0), 9u);
    EXPECT_TRUE(logged("bkfuUpdateImage: Unknown hardware type (YDQ2071)!", BKFU_LOG_ERROR));

    // An unknown chip is an error for the FCode patcher; the EFI patcher
    // answers it without a word.
    Bytes fcode = flashfix::boot_image(flashfix::fcode_image_spec(0x2532));
    EXPECT_EQ(bkfuUpdateImageFCode(0, 0, fcode.data(), size_of(fcode), "YDQ2071", 0), 1u);
    EXPECT_TRUE(logged("bkfuUpdateImageFCode: ", BKFU_LOG_ERROR));
    Bytes efi = flashfix::boot_image(flashfix::efi_image_spec(0x2532));
    // Drops what the two calls above logged; otherwise the check for silence would fail on their
    // lines.
    lines.clear();
    EXPECT_EQ(bkfuUpdateImageEFI(0, 0, efi.data(), size_of(efi), "YDQ2071", 0), 1u);
    EXPECT_TRUE(lines.empty());

    const SPciRomHeader* header = nullptr;
    const SPciDataStructure* pcir = nullptr;
    // An ASSERT, because both pointers start out null and the print below needs them set.
    ASSERT_EQ(bkfuGetHeaderAndData(fcode.data(), size_of(fcode), &header, &pcir), 1u);
    // The 2 is just the image number to print and comes back in the first expected line; the image
    // itself stands alone in its buffer.
    bkfuPrintDataStructure(header, pcir, 2);
    EXPECT_TRUE(logged("PCI image 2 (Last)", BKFU_LOG_DEBUG));
    EXPECT_TRUE(logged("(PCI Open firmware)", BKFU_LOG_DEBUG));
}

// The file read logs its refusal to the library's log too.
TEST_F(BkfuBootCodeLog, FileImageHeaderWithoutSignature) {
    // The deleter closes the stream on each way out of the test, including a failed ASSERT, and
    // closing removes the temporary file. It is not run for a null pointer, so a failed tmpfile is
    // caught by the check below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_NE(file, nullptr);
    Bytes image = flashfix::boot_image(flashfix::efi_image_spec(0x2532));
    // The stream is left at its end and nothing here rewinds it, so the calls below must seek to
    // the offset they are given.
    ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), file.get()), image.size());
    std::uint8_t header[PCI_FILE_HEADER_READ];
    std::uint8_t pcir[PCI_FILE_HEADER_READ];
    EXPECT_EQ(bkfuGetFileImageHeader(file.get(), header, pcir, 0), 1u);
    // Starting one byte in, the header begins with 0xAA instead of 0x55 0xAA, so the read is
    // refused and logged.
    EXPECT_EQ(bkfuGetFileImageHeader(file.get(), header, pcir, 1), 0u);
    EXPECT_TRUE(logged("Failed to recognize header signature!", BKFU_LOG_ERROR));
}

}  // namespace

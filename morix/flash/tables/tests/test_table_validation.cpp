// Checks by table kind: the signature tests and checksums, the template
// check before a save (signature by region, chip type and offset, the
// template's character fields laid into the image), the data-file check
// before an update (ids, signature, stored checksum), and the images kept
// per thread for the version readers.
#include "morix/fwtableutils.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/tablevalidation.h"

#include "../../../foundation/tests/logtest.h"
#include "../../update/tests/flash_versions_host.h"
#include "tables_test_support.h"

#include "bksdm/sd_nvram.h"
#include "brenik/byteorder.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tablestest;

// ---- Signatures and checksums ---------------------------------------------

TEST(TableKinds, EachTestKnowsOnlyItsSignature) {
    // A kind pairs one signature test with the one value it must accept. The tests are plain
    // functions on a 32-bit word that return 1 or 0, so the table can hold them as pointers of one
    // type.
    struct Kind {
        const char* name;
        int (*test)(std::uint32_t);
        std::uint32_t value;
    };
    // The K4X DCBX and Wenna E-port rows share the value 0x58424344, so a signature alone does not
    // tell these two kinds apart. A new kind needs only a row here, and it is then checked against
    // all the others.
    const Kind kinds[] = {
        {"serdes", isSerdesImage, 0x5343465A},
        {"preload FC", isFirmwarePreloadFCImage, 0xCABA3821},
        {"preload FCoE", isFirmwarePreloadFCoEImage, 0xCABA4821},
        {"preload Wenna", isWennaFirmwarePreloadImage, 0xCABA8030},
        {"jump table Wenna", isWennaFJTableImage, 0x464A5400},
        {"preload Pelko", isPelkoFirmwarePreloadImage, 0x5445534B},
        {"serdes Pelko", isPelkoSerdesImage, 0x27534C55},
        {"Duv board config", isDUVBoardConfigImage, 0x5F4C545F},
        {"jump table Pelko", isPelkoFJTableImage, 0x504B474E},
        {"preload Vint", isVintFirmwarePreloadImage, 0x56494E4A},
        {"serdes Vint", isVintSerdesImage, 0x28534C55},
        {"MPI", isMPIImage, 0x5555AAAA},
        {"K4X DCBX", isK4XMPIImage, 0x58424344},
        {"Wenna E-port", isWennaEPortImage, 0x58424344},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // Each test is run on the values of all rows. The expected result compares values rather
        // than rows, because two rows hold the same value and each of their tests must accept the
        // other's.
        for (const Kind& other : kinds) EXPECT_EQ(k.test(other.value), other.value == k.value ? 1 : 0) << other.name;
        EXPECT_EQ(k.test(0), 0);
        // All zeros and all ones, which is what erased flash reads as, must not pass for a table
        // of any kind.
        EXPECT_EQ(k.test(0xFFFFFFFFu), 0);
    }
    // "ZFCS", "TESK" and "VINJ" as the tables hold them.
    const std::uint8_t zfcs[4] = {'Z', 'F', 'C', 'S'};
    // The bytes 5A 46 43 53 load little-endian as 0x5343465A, so the letters stand in reading
    // order in the image.
    EXPECT_EQ(isSerdesImage(brenik::le::load32(zfcs)), 1);
    // Here the letters are stored in reverse: 4B 53 45 54 loads as 0x5445534B, which spells TESK
    // only from its high byte down.
    const std::uint8_t tesk[4] = {'K', 'S', 'E', 'T'};
    EXPECT_EQ(isPelkoFirmwarePreloadImage(brenik::le::load32(tesk)), 1);
    // The preload test by chip type: none for chip types without one.
    EXPECT_EQ(isFirmwarePreloadImageOfChipType(21, 0xCABA8030), 1);
    // Chip type 24 accepts the same preload signature as chip type 21, while chip type 12 refuses
    // it.
    EXPECT_EQ(isFirmwarePreloadImageOfChipType(24, 0xCABA8030), 1);
    EXPECT_EQ(isFirmwarePreloadImageOfChipType(12, 0xCABA8030), 0);
    EXPECT_EQ(isFirmwarePreloadImageOfChipType(27, 0x56494E4A), 1);
    // The value is a genuine preload signature, accepted in the table above, so the 0 comes from
    // the chip type and not from a bad word.
    for (const int chip : {13, 14, 17, 26, 28}) EXPECT_EQ(isFirmwarePreloadImageOfChipType(chip, 0xCABA3821), 0);
}

TEST(TableKinds, Checksums) {
    const std::uint8_t words[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    // The checksum is the negated sum of the little-endian 32-bit words: 1 + 2 + 3 + 4 = 10, and 0
    // - 10 is 0xFFFFFFF6. Adding it to the words wraps the total to 0.
    EXPECT_EQ(Compute32BitsChecksum(words, 16), 0xFFFFFFF6u);
    const Bytes zeros(64, 0);
    EXPECT_EQ(Compute32BitsChecksum(zeros.data(), 64), 0u);
    EXPECT_EQ(Compute32BitsChecksum(nullptr, 16), 0u);

    // A quarter of the length: 16 bytes sum three 16-bit words and store the
    // checksum in the fourth; the bytes after it stay.
    std::uint8_t half[16] = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xEE, 0xEE,
                             0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00};
    // 16 / 4 gives four 16-bit words, the last of them the checksum's place. 1 + 2 + 3 = 6 and its
    // 16-bit negation is 0xFFFA; the old 0xEEEE in that place is not summed.
    EXPECT_EQ(Compute16BitsChecksum(half, 16), 0xFFFAu);
    EXPECT_EQ(brenik::le::load16(half + 6), 0xFFFAu);
    EXPECT_EQ(half[8], 0x05);
    std::uint8_t four[4] = {0x34, 0x12, 0xAA, 0xAA};
    EXPECT_EQ(Compute16BitsChecksum(four, 4), 0u);  // no word summed: 0 stored in the first
    EXPECT_EQ(brenik::le::load16(four), 0u);
    EXPECT_EQ(four[2], 0xAA);
    // With three bytes a quarter of the length is 0, so there is no word to sum and none to store
    // into; the result is still 0.
    EXPECT_EQ(Compute16BitsChecksum(four, 3), 0u);
    EXPECT_EQ(Compute16BitsChecksum(nullptr, 16), 0u);

    // The four extra bytes act as a guard: the routine takes no length, so a write past the image
    // shows only as a changed 0x5A at 4352.
    Bytes mpi(MPI_BLOCK_CHECKSUM_IMAGE_SIZE + 4, 0x5A);
    StoreMpiBlockChecksums(mpi.data());
    // The image is three blocks of 1280, 1536 and 1536 bytes, 4352 in all. Each must sum to 0 by
    // itself; one checksum over the whole image would not meet these three tests.
    EXPECT_EQ(word_sum(mpi, 0, 1280), 0u);
    EXPECT_EQ(word_sum(mpi, 1280, 2816), 0u);
    EXPECT_EQ(word_sum(mpi, 2816, 4352), 0u);
    EXPECT_EQ(mpi[4352], 0x5A);
}

// ---- Over the simulated host ------------------------------------------------

constexpr std::uint32_t kChip12 = 1;
// These constants number the ports of the simulated host and are not chip types. port_function
// gives the number to the port and fvtest::port_of finds the device by it, so each must stay
// distinct.
constexpr std::uint32_t kChip21 = 2;
constexpr std::uint32_t kChip25 = 3;
constexpr std::uint32_t kChip15Rev1 = 4;

// Builds one PCI function with a single physical port. The chip revision is 0 unless given, so
// only an adapter that asks for another one comes under a revision rule.
bktest::json port_function(int bus, std::uint32_t host, int revision = 0) {
    return bktest::function(bus, 0, 0, bktest::json::array({bktest::phys_port(host)}), {{"chip_revision", revision}});
}

// Every adapter sits on its own bus, 0x40 to 0x43, with a single port, so a port number picks out
// one adapter. VAL15 is the one with chip revision 1, which the cases about major version 4 and 3
// depend on.
bktest::json validation_host() {
    return bktest::host(bktest::json::array({
        bktest::adapter("VAL12", 0x2532, bktest::json::array({port_function(0x40, kChip12)})),
        bktest::adapter("VAL21", 0x8031, bktest::json::array({port_function(0x41, kChip21)})),
        bktest::adapter("VAL25", 0x2261, bktest::json::array({port_function(0x42, kChip25)})),
        bktest::adapter("VAL15", 0x8001, bktest::json::array({port_function(0x43, kChip15Rev1, 1)})),
    }));
}

// The expected ids are read from the device's current NVRAM and not written down as constants, so
// the tests hold whatever ids the simulated host gives its adapters.
std::uint16_t sub_vendor_of(SDMDevice* d) {
    return static_cast<std::uint16_t>(
        SDGetVariableValue(d->DeviceHandle, d->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1));
}
std::uint16_t sub_device_of(SDMDevice* d) {
    return static_cast<std::uint16_t>(
        SDGetVariableValue(d->DeviceHandle, d->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1));
}

// A 20-byte preload table: signature 0-3, reserved 4, version 5-7 (subminor
// first), checksum 8-11, reserved 12-15, ids 16-19. `checksum` empty: the
// right one; "none": no checksum field.
struct Preload {
    // The defaults describe a table that chip type 21 accepts, and a case overrides just the field
    // it is about. The ids are hexadecimal text without a prefix, since they go into the file as
    // they are and are also parsed in base 16.
    std::uint32_t signature = 0xCABA8030;
    std::string vendor = "0";
    std::string device = "FFFF";
    std::uint8_t major = 2;
    std::string checksum;
};

// The table is built twice, as bytes to work out the checksum and as text for the file. Both must
// describe the same fields at the same offsets, or the checksum written no longer fits the text.
std::string preload_file(const Preload& p) {
    Bytes image(20, 0);
    brenik::le::store32(image.data(), p.signature);
    // Subminor 3 and minor 1 are repeated as fixed text further down; change them in both places.
    image[5] = 3, image[6] = 1, image[7] = p.major;
    brenik::le::store16(image.data() + 16, static_cast<std::uint16_t>(std::stoul(p.vendor, nullptr, 16)));
    brenik::le::store16(image.data() + 18, static_cast<std::uint16_t>(std::stoul(p.device, nullptr, 16)));
    // Bytes 8-11 are still 0 here, so the sum leaves the checksum out. With the defaults the words
    // are CABA8030, 02010300, 0, 0 and FFFF0000; they add up to CCBA8330 after wrapping, and the
    // checksum is 33457CD0.
    const std::uint32_t right = 0u - word_sum(image, 0, 20);
    // A numeric field's range sets its width: FFh takes one byte, FFFFh two and FFFFFFFFh four.
    // The order of the lines therefore fixes every offset.
    std::string text = "; preload table\r\n[0-FFFFFFFFh] Table Signature = " + hex(p.signature) + "\r\n";
    text += "[0-FFh] Reserved = 0\r\n[0-FFh] File Version Subminor = 3\r\n[0-FFh] File Version Minor = 1\r\n";
    text += "[0-FFh] File Version Major = " + hex(p.major) + "\r\n";
    // The spare word has the width of the checksum it replaces, so the ids stay at 16-19 and the
    // missing field is the only difference.
    if (p.checksum == "none")
        text += "[0-FFFFFFFFh] Spare word = 0\r\n";
    else
        text += "[0-FFFFFFFFh] Checksum = " + (p.checksum.empty() ? hex(right) : p.checksum) + "\r\n";
    text += "[0-FFFFFFFFh] Reserved = 0\r\n";
    text += "[0-FFFFh] Subsystem Vendor ID = " + p.vendor + "\r\n[0-FFFFh] Subsystem Device ID = " + p.device + "\r\n";
    return text;
}

// A board-configuration (serdes-signature) file: a signature field at byte
// 0, 512-byte filler up to `at`, the serdes signature there, then the ids.
std::string board_config_file(std::uint32_t first, std::uint32_t at, std::uint32_t signature,
                              const std::string& vendor = "FFFF") {
    std::string text = "[0-FFFFFFFFh] Table Signature = " + hex(first) + "\r\n";
    std::uint32_t offset = 4;
    // Fillers are added while a whole one still fits before `at`, and the Rest field covers what
    // is left. For 2048 the offset goes 4, 516, 1028, 1540, and Rest takes 508 bytes; for 4608
    // eight fillers reach 4100, and Rest is again 508. `at` must be at least 4, or the unsigned
    // subtraction below wraps.
    while (offset + 512 <= at) {
        text += "[\"512\"] Filler = \"\"\r\n";
        offset += 512;
    }
    text += "[\"" + std::to_string(at - offset) + "\"] Rest = \"\"\r\n";
    text += "[0-FFFFFFFFh] Serdes Signature = " + hex(signature) + "\r\n";
    // The vendor id directly follows the signature, at `at` + 4, which is byte 2052 for a
    // signature at 2048.
    text += "[0-FFFFh] Subsystem Vendor ID = " + vendor + "\r\n";
    return text;
}

struct DataCase {
    const char* name;
    std::uint32_t host;
    std::uint32_t region;
    std::string data;
    std::uint32_t size;
    std::uint32_t status;
    // Runs after the status is compared, for cases that also look into the image. The default lets
    // the other rows leave it out.
    std::function<void(const Bytes&)> check = nullptr;
};

// The statuses expected here are 35 for a signature that is wrong or not found, 14 for a checksum
// that is absent or 0, 12 for one that does not match, 11 for a refused vendor id, 354 for a
// version refused on chip revision 1, 15 for a field past the image and 13 for an empty file. In
// the 16-byte case the ids at 16-19 are what no longer fits. A file of comments alone is not
// empty, so it gives 35.
std::vector<DataCase> data_cases() {
    return {
        {"chip type 21 preload with its signature", kChip21, 0x13, preload_file({}), 32, 0,
         [](const Bytes& image) {
             EXPECT_EQ(brenik::le::load32(image.data()), 0xCABA8030u);
             // The file states 33457CD0 in this field. The value is compared with the computed
             // checksum but not laid into the image.
             EXPECT_EQ(brenik::le::load32(image.data() + 8), 0u) << "checksum bytes left 0";
             EXPECT_EQ(image[7], 2);
             EXPECT_EQ(brenik::le::load16(image.data() + 18), 0xFFFFu) << "a wildcard id is left as it is";
         }},
        {"the same in the secondary region", kChip21, 0x107, preload_file({}), 32, 0},
        {"the same on chip type 12", kChip12, 0x13, preload_file({}), 32, 35},
        {"chip type 12 with its own signature", kChip12, 0x13, preload_file({.signature = 0xCABA3821}), 32, 0},
        {"stored checksum 0", kChip21, 0x13, preload_file({.checksum = "0"}), 32, 14},
        {"no checksum field", kChip21, 0x13, preload_file({.checksum = "none"}), 32, 14},
        {"stored checksum off by one", kChip21, 0x13, preload_file({.checksum = "1"}), 32, 12},
        {"vendor id of another maker", kChip21, 0x13, preload_file({.vendor = "1234"}), 32, 11},
        {"chip revision 1, major 4", kChip15Rev1, 0x13, preload_file({.signature = 0xCABA4821, .major = 4}), 32, 354},
        {"chip revision 1, major 3", kChip15Rev1, 0x13, preload_file({.signature = 0xCABA4821, .major = 3}), 32, 0},
        {"serdes file with another signature stops at that line", kChip21, 0x2B,
         "[0-FFFFFFFFh] Table Signature = CABA3821\r\n[0-FFh] Broken =\r\n", 32, 35},
        {"serdes file with its signature, no checksum needed", kChip21, 0x2B,
         "[0-FFFFFFFFh] Table Signature = 5343465A\r\n", 32, 0},
        {"serdes vendor FFFF in region 0x2B", kChip21, 0x2B,
         "[0-FFFFFFFFh] Table Signature = 5343465A\r\n[0-FFFFh] Subsystem Vendor ID = FFFF\r\n", 32, 11},
        {"serdes vendor FFFF in region 0xBA", kChip21, 0xBA, board_config_file(0, 2048, 0x5343465A), 4096, 0,
         [](const Bytes& image) { EXPECT_EQ(brenik::le::load16(image.data() + 2052), 0xFFFFu); }},
        {"serdes vendor 1234 in region 0xBA", kChip21, 0xBA, board_config_file(0, 2048, 0x5343465A, "1234"), 4096, 11},
        {"chip type 21 board config, wrong serdes signature at 2048", kChip21, 0x10B,
         board_config_file(0, 2048, 0x27534C55), 4096, 35},
        {"chip type 25 board config at 4608", kChip25, 0xBA, board_config_file(0, 4608, 0x27534C55), 8192, 0},
        {"chip type 25 board config, Vint's signature at 4608", kChip25, 0xBA, board_config_file(0, 4608, 0x28534C55),
         8192, 35},
        {"chip type 25 board config, signature elsewhere only", kChip25, 0xBA,
         board_config_file(0x27534C55, 2048, 0x27534C55), 8192, 35},
        {"a field past the image", kChip21, 0x13, preload_file({}), 16, 15},
        {"empty file", kChip21, 0x13, "", 32, 13},
        {"comments only", kChip21, 0x13, repeat(20, "; nothing\r\n"), 32, 35},
    };
}

// Differs from kGuard and from the zeros and values the tests expect, so a byte nobody wrote can
// be told from one that was.
constexpr std::uint8_t kFill = 0xEE;
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;

TEST(TableValidation, DataFilesCheckedAgainstTheAdapter) {
    fvtest::on_host(validation_host(), [] {
        for (const DataCase& c : data_cases()) {
            SCOPED_TRACE(c.name);
            SDMDevice* device = fvtest::port_of(c.host);
            // ASSERT_NE returns from the enclosing lambda, so a port that is not found ends the
            // remaining cases too.
            ASSERT_NE(device, nullptr);
            const std::string path = put_file("case.dat", c.data);
            Bytes image(c.size + kGuardBytes, kFill);
            // The image proper ends at c.size, the size passed to the routine. The bytes behind it
            // belong to the vector, so an overrun changes a guard byte instead of corrupting other
            // memory.
            std::fill(image.begin() + c.size, image.end(), kGuard);
            start_error_log();
            EXPECT_EQ(ValidateFirmwareDataFile(device, c.region, path.c_str(), image.data(), c.size), c.status);
            for (std::size_t i = c.size; i < image.size(); ++i) ASSERT_EQ(image[i], kGuard) << "guard " << i;
            // A refused file must log exactly one line and an accepted one none. A second message
            // on any failing path breaks this test even when the status is right.
            EXPECT_EQ(error_line_count(), c.status == 0 ? 0u : 1u);
            if (c.check) c.check(image);
        }
        Bytes image(32);
        // The answer is 8 and not the 1 of a file that cannot be found, so the missing adapter is
        // reported ahead of the file.
        EXPECT_EQ(ValidateFirmwareDataFile(nullptr, 0x13, "x", image.data(), 32), 8u);
        const std::string missing = scratch_path("missing.dat");
        // A missing file gives 1, kept apart from the 13 of a file that exists but is empty.
        EXPECT_EQ(ValidateFirmwareDataFile(fvtest::port_of(kChip21), 0x13, missing.c_str(), image.data(), 32), 1u);
    });
}

struct TemplateCase {
    const char* name;
    std::uint32_t host;
    std::uint32_t region;
    std::string text;
    std::uint32_t size;
    std::uint32_t status;
};

TEST(TableValidation, TemplatesCheckedBeforeASave) {
    // The fields fall at 0-3 (signature), 4-7 (Name), 8-9 (vendor id) and 10-12 (Odd, three bytes
    // declared for a text of seven). Vendor 1234, which a data file is refused for with 11, does
    // not matter in a template.
    const std::string named =
        "[0-FFFFFFFFh] Table Signature = CABA8030\r\n[\"4\"] Name = \"ABCD\"\r\n"
        "[0-FFFFh] Subsystem Vendor ID = 1234\r\n[\"3\"] Odd = \"toolong\"\r\n";
    // For chip type 25 the save check looks at the last word of the 65536-byte image, 65536 - 4 =
    // 65532, while the data-file check looks at 4608. The vendor id after that signature falls at
    // 65536, outside the image, and the result is still 0. A text field is bounded: with 6 bytes,
    // Name at 4-7 does not fit and gives 15.
    const TemplateCase cases[] = {
        {"chip type 21 preload template", kChip21, 0x13, named, 16, 0},
        {"the same template on chip type 12", kChip12, 0x107, named, 16, 35},
        {"serdes template", kChip21, 0x2B, "[0-FFFFFFFFh] Table Signature = 5343465A\r\n", 16, 0},
        {"serdes template with a preload signature", kChip21, 0x2B, "[0-FFFFFFFFh] Table Signature = CABA8030\r\n", 16,
         35},
        {"chip type 25 board config, tested at 65532", kChip25, 0xBA, board_config_file(0x12345678, 65532, 0x27534C55),
         65536, 0},
        {"chip type 25 board config, Vint's signature at 65532", kChip25, 0xBA,
         board_config_file(0x12345678, 65532, 0x28534C55), 65536, 35},
        {"chip type 25 board config, only the untested field at 0", kChip25, 0xBA,
         "[0-FFFFFFFFh] Table Signature = 27534C55\r\n", 65536, 35},
        {"template without a signature", kChip21, 0x13, "[0-FFh] Value = 1\r\n", 16, 35},
        {"character field past the image", kChip21, 0x13, named, 6, 15},
        {"empty template", kChip21, 0x13, "", 16, 13},
    };
    fvtest::on_host(validation_host(), [&] {
        for (const TemplateCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = put_file("template.dat", c.text);
            Bytes image(c.size + kGuardBytes, kFill);
            std::fill(image.begin() + c.size, image.end(), kGuard);
            EXPECT_EQ(ValidateFwAreaBufferForSaveToFileOperation(fvtest::port_of(c.host), path.c_str(), image.data(),
                                                                 c.size, c.region),
                      c.status);
            for (std::size_t i = c.size; i < image.size(); ++i) ASSERT_EQ(image[i], kGuard) << "guard " << i;
            // Numeric fields never touch the image.
            EXPECT_EQ(image[0], kFill);
        }
        // The template's texts land at their offsets, a text of another
        // length as zeros; the numbers between stay as the table has them.
        const std::string path = put_file("template.dat", named);
        Bytes image(16, kFill);
        ASSERT_EQ(
            ValidateFwAreaBufferForSaveToFileOperation(fvtest::port_of(kChip21), path.c_str(), image.data(), 16, 0x13),
            0u);
        // Name is written at 4-7, the vendor id's bytes 8-9 keep their fill, and Odd becomes three
        // zeros at 10-12 rather than a cut "too".
        EXPECT_EQ(Bytes(image.begin(), image.begin() + 13),
                  (Bytes{kFill, kFill, kFill, kFill, 'A', 'B', 'C', 'D', kFill, kFill, 0, 0, 0}));
        EXPECT_EQ(ValidateFwAreaBufferForSaveToFileOperation(nullptr, path.c_str(), image.data(), 16, 0x13), 8u);
        const std::string missing = scratch_path("missing.dat");
        EXPECT_EQ(ValidateFwAreaBufferForSaveToFileOperation(fvtest::port_of(kChip21), missing.c_str(), image.data(),
                                                             16, 0x13),
                  1u);
    });
}

// The offsets are 0 for the signature, 4 for the block checksum, 8 and 10 for the two ids and
// 12-15 for the tag. The text ends at byte 16, where a field appended by a caller lands.
std::string mpi_text(const std::string& signature, const std::string& ids) {
    return "[0-FFFFFFFFh] Table Signature = " + signature + "\r\n[0-FFFFFFFFh] Block Checksum = 0\r\n" +
           "[0-FFFFh] Subsystem Vendor ID = " + ids + "\r\n[0-FFFFh] Subsystem Device ID = " + ids +
           "\r\n[\"4\"] Tag = \"MPI1\"\r\n";
}

TEST(TableValidation, MpiTemplateTakesTheAdaptersIds) {
    fvtest::on_host(validation_host(), [] {
        SDMDevice* device = fvtest::port_of(kChip21);
        const std::uint16_t vendor = sub_vendor_of(device);
        const std::uint16_t dev = sub_device_of(device);
        // If the adapter's own vendor id were 0x1234, the comparison below could not tell the
        // adapter's id from the template's.
        ASSERT_NE(vendor, 0x1234);
        Bytes image(4352, 0x11);
        const std::string path = put_file("mpi_template.dat", mpi_text("5555AAAA", "1234"));
        ASSERT_EQ(ValidateMpiBufferForSaveToFileOperation(device, path.c_str(), image.data(), 4352, 0x41), 0u);
        EXPECT_EQ(brenik::le::load32(image.data()), 0x11111111u) << "the signature is the table's";
        // Ids are the exception among the numeric fields: they replace what the table holds, and
        // with the adapter's values, not the template's 1234.
        EXPECT_EQ(brenik::le::load16(image.data() + 8), vendor);
        EXPECT_EQ(brenik::le::load16(image.data() + 10), dev);
        EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 16), "MPI1");
        // The table started as all 0x11, whose blocks do not sum to 0, so the zeros show that the
        // checksums were stored, and after the ids and the tag were laid in.
        EXPECT_EQ(word_sum(image, 0, 1280), 0u);
        EXPECT_EQ(word_sum(image, 1280, 2816), 0u);
        EXPECT_EQ(word_sum(image, 2816, 4352), 0u);

        const std::string wrong = put_file("mpi_wrong.dat", mpi_text("AAAA5555", "1234"));
        EXPECT_EQ(ValidateMpiBufferForSaveToFileOperation(device, wrong.c_str(), image.data(), 4352, 0x41), 35u);
        // One byte short of the three checksummed blocks is already refused with 15, though every
        // field of the template would fit.
        EXPECT_EQ(ValidateMpiBufferForSaveToFileOperation(device, path.c_str(), image.data(), 4351, 0x41), 15u);
        EXPECT_EQ(ValidateMpiBufferForSaveToFileOperation(nullptr, path.c_str(), image.data(), 4352, 0x41), 8u);
        const std::string empty = put_file("mpi_empty.dat", "");
        EXPECT_EQ(ValidateMpiBufferForSaveToFileOperation(device, empty.c_str(), image.data(), 4352, 0x41), 13u);
        EXPECT_EQ(PreserveMpiData(image.data(), image.data()), 0u);
    });
}

// The images built from data files are kept until freed, replaced only by
// the next good build, and belong to the thread that built them.
TEST(TableValidation, KeptImagesPerThread) {
    fvtest::on_host(validation_host(), [] {
        SDMDevice* device = fvtest::port_of(kChip21);
        const std::string good = put_file("keep_good.dat", preload_file({}));
        // Major version 5 instead of 2 shows up in byte 7, which is how the checks below tell
        // which build is being kept.
        const std::string other = put_file("keep_other.dat", preload_file({.major = 5}));
        const std::string bad = put_file("keep_bad.dat", preload_file({.checksum = "0"}));
        // A size of 0 is refused with all ones before anything is kept, so the getter still
        // returns null.
        EXPECT_EQ(PopulateFwPreloadTableBufferReadFromFile(device, 0x13, 0, good.c_str()), 0xFFFFFFFFu);
        EXPECT_EQ(GetOptionRomBufferReadFromFile(), nullptr);
        ASSERT_EQ(PopulateFwPreloadTableBufferReadFromFile(device, 0x13, 0x100, good.c_str()), 0u);
        ASSERT_NE(GetOptionRomBufferReadFromFile(), nullptr);
        // The size is the one asked for, 0x100, not the 20 bytes the file describes.
        EXPECT_EQ(GetOptionRomBufferReadFromFileSize(), 0x100u);
        EXPECT_EQ(GetOptionRomBufferReadFromFile()[7], 2);
        EXPECT_EQ(PopulateFwPreloadTableBufferReadFromFile(device, 0x13, 0x100, bad.c_str()), 14u);
        EXPECT_EQ(GetOptionRomBufferReadFromFile()[7], 2) << "a failed build keeps the last image";
        ASSERT_EQ(PopulateFwPreloadTableBufferReadFromFile(device, 0x13, 0x100, other.c_str()), 0u);
        EXPECT_EQ(GetOptionRomBufferReadFromFile()[7], 5);
        // The new thread starts without an image, and its free call finds nothing to release.
        // Joining at once makes sure that call has run before this thread's image is looked at
        // again.
        std::thread([] {
            EXPECT_EQ(GetOptionRomBufferReadFromFile(), nullptr);
            FreeOptionRomBufferReadFromFile();
        }).join();
        EXPECT_NE(GetOptionRomBufferReadFromFile(), nullptr) << "another thread's free leaves this one's";
        FreeOptionRomBufferReadFromFile();
        EXPECT_EQ(GetOptionRomBufferReadFromFile(), nullptr);
        EXPECT_EQ(GetOptionRomBufferReadFromFileSize(), 0u);

        const std::string first = put_file("mpi_first.dat", mpi_text("5555AAAA", "FFFF"));
        // The extra field lands at byte 16, right behind the tag. Values are hexadecimal, so 42 is
        // stored as 0x42.
        const std::string second = put_file("mpi_second.dat", mpi_text("5555AAAA", "FFFF") + "[0-FFh] Extra = 42\r\n");
        ASSERT_EQ(PopulateMpiBufferReadFromFile(device, 0x41, 4352, first.c_str()), 0u);
        ASSERT_NE(GetMpiBufferReadFromFile(), nullptr);
        // An FFFF id in an MPI file becomes the adapter's own, whereas the preload image keeps its
        // FFFF.
        EXPECT_EQ(brenik::le::load16(GetMpiBufferReadFromFile() + 8), sub_vendor_of(device));
        // The first file describes bytes 0-15 only; the rest of the 4352-byte image is 0, which
        // makes the 0x42 of the second build visible.
        EXPECT_EQ(GetMpiBufferReadFromFile()[16], 0);
        ASSERT_EQ(PopulateMpiBufferReadFromFile(device, 0x41, 4352, second.c_str()), 0u);
        EXPECT_EQ(GetMpiBufferReadFromFile()[16], 0x42);
        EXPECT_EQ(GetMpiBufferReadFromFileSize(), 4352u);
        const std::string wrong = put_file("mpi_wrong.dat", mpi_text("AAAA5555", "FFFF"));
        EXPECT_EQ(PopulateMpiBufferReadFromFile(device, 0x41, 4352, wrong.c_str()), 35u);
        // The refused third file leaves the second image in place, as with the preload image
        // above.
        EXPECT_EQ(GetMpiBufferReadFromFile()[16], 0x42);
        EXPECT_EQ(PopulateMpiBufferReadFromFile(nullptr, 0x41, 4352, first.c_str()), 8u);
        FreeMpiBufferReadFromFile();
        EXPECT_EQ(GetMpiBufferReadFromFile(), nullptr);
    });
}

}  // namespace

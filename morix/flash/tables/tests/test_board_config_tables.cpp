// Board configuration, flash layout and on-board processor board config
// tables laid over an image read from the adapter: the byte placement of
// each field, the flash layout table's 16-bit checksum, the on-board
// processor table's id and signature rules with its 32-bit checksum, the
// chip type 27 table check after it, and refusals that leave the bytes past
// the image alone.
#include "morix/fwtableutils.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"

#include "../../../foundation/tests/logtest.h"
#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"

#include "brenik/byteorder.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tablestest;

// The rows in duv_cases spell this id as "123" and kSubVendor as "1E6B" in their file text, so a
// change to either constant must be carried into those strings.
constexpr std::uint16_t kSubSystem = 0x0123;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
// No test file writes this value, so an expected kFill byte shows that the builder left that place
// alone. It still counts in a checksum whose range reaches it.
constexpr std::uint8_t kFill = 0xEE;
// Differs from kFill, so that image bytes spilling over the end show up as a change.
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 32;

using BuildFn = std::uint32_t (*)(SDMDevice*, const char*, std::uint8_t*, std::uint32_t, std::uint32_t);

// One builder run over one file. The status also settles how many error lines are expected, so a
// row needs no field for that.
struct Case {
    const char* name;
    BuildFn build;
    std::string data;
    std::uint32_t image_size;
    std::uint32_t status;
    // run_case indexes the image with these offsets without a bounds check, so each run of bytes
    // has to end inside the image. An empty list checks no bytes.
    std::vector<std::pair<std::size_t, Bytes>> expect;  // bytes at offsets
    // The nullptr default lets a row stop after `expect`; run_case then skips the call.
    std::function<void(const Bytes&)> check = nullptr;
};

// Builds `c` over an image filled with kFill with guard bytes behind it:
// the status, the guards, the expected bytes, one error line per refusal.
void run_case(const Case& c) {
    // The cases share the assertions below, so a failure can be told apart just by this name.
    SCOPED_TRACE(c.name);
    SDMDevice* device = first_port();
    // A failed ASSERT returns from run_case alone; a loop over cases in the caller goes on with
    // its next row.
    ASSERT_NE(device, nullptr);
    const std::string path = put_file("board.dat", c.data);
    // A fresh image for each case keeps the bytes of one build from satisfying the expectations of
    // the next.
    Bytes image(c.image_size + kGuardBytes, kFill);
    std::fill(image.begin() + c.image_size, image.end(), kGuard);
    start_error_log();
    // The builder is told the size without the guards. The last argument stays 0x71 for every
    // builder, also for those whose null-device calls below pass 0x1C or 0xCF.
    EXPECT_EQ(c.build(device, path.c_str(), image.data(), c.image_size, 0x71), c.status);
    // ASSERT stops at the first damaged guard instead of reporting up to 32 of them.
    for (std::size_t i = c.image_size; i < image.size(); ++i) ASSERT_EQ(image[i], kGuard) << "guard " << i;
    // Refused builds are checked too: the row with 20 one-byte fields for 16 bytes expects status
    // 15 and all 16 bytes written, so a refusal does not undo earlier fields.
    for (const auto& [offset, bytes] : c.expect)
        for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(image[offset + i], bytes[i]) << "byte " << offset + i;
    if (c.check) c.check(Bytes(image.begin(), image.begin() + c.image_size));
    EXPECT_EQ(error_line_count(), c.status == 0 ? 0u : 1u);
}

// The fields take 2 + 2 + 1 bytes, low byte first: 02 01, the checksum at 2, then 05 at 4. In the
// flash layout row the last word also takes in the fill byte, giving EE05; with 0102 that makes
// EF07, so the checksum has to be 10F9 for a sum of 0.
const std::string kThreeFields =
    "; version, checksum and one byte\r\n"
    "[0-FFFFh] Major Version Number = 0102\r\n"
    "[0-FFFFh] Table checksum = 0\r\n"
    "[0-FFh] Port count = 5\r\n";

TEST(BoardConfigTables, FilesLaidOverTheRegionImage) {
    const BuildFn board = updateWennaBoardConfigBuffer;
    const BuildFn layout = updateFlashLayoutTableBuffer;
    // Half bytes fill from the low end, so 3 and then A give A3. Among the refusals, 13 stands for
    // a file without content and 15 for a field that cannot be placed or read, or a flash layout
    // without a checksum field. In the row with two checksum fields the first stays 0 and the
    // second must become EDCC to cancel 1234.
    const std::vector<Case> cases = {
        {"board config: fields as the file gives them, no checksum stored",
         board,
         kThreeFields,
         8,
         0,
         {{0, {0x02, 0x01, 0x00, 0x00, 0x05, kFill}}}},
        {"flash layout: the words up to the data's end add up to 0",
         layout,
         kThreeFields,
         8,
         0,
         {{0, {0x02, 0x01}}, {4, {0x05, kFill}}},
         [](const Bytes& image) { EXPECT_EQ(half_word_sum(image, 0, 6), 0u) << "byte 5 is the adapter's own"; }},
        {"two 4-bit fields fill one byte",
         board,
         "[0-Fh] Low nibble = 3\r\n[0-Fh] High nibble = A\r\n"
         "[0-FFh] Next byte = 77\r\n",
         4,
         0,
         {{0, {0xA3, 0x77, kFill}}}},
        {"comment, short and bracketless lines change nothing",
         board,
         "; [0-FFh] Hidden = 11\r\n[0-1]a=1\r\nno bracket here = 22\r\n[0-FFh] First = 33\r\n"
         "  ; [0-FFh] Indented = 44\r\n[0-FFh] Second = 55\r\n",
         4,
         0,
         {{0, {0x33, 0x55, kFill}}}},
        {"signature and ids written unchecked",
         board,
         "[0-FFFFFFFFh] Signature = 12345678\r\n[0-FFFFh] Subsystem Vendor ID = 1234\r\n"
         "[0-FFFFh] Subsystem Device ID = FFFF\r\n",
         8,
         0,
         {{0, {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF}}}},
        {"character field of its size and one of another",
         board,
         "[\"4\"] Name = \"ABCD\"\r\n[\"4\"] Other = \"ABC\"\r\n",
         8,
         0,
         {{0, {'A', 'B', 'C', 'D', 0, 0, 0, 0}}}},
        {"a trailing half byte is written",
         board,
         "[0-FFh] Byte = 12\r\n[0-Fh] Nibble = 3\r\n",
         4,
         0,
         {{0, {0x12, 0x03, kFill}}}},
        {"the last checksum field holds the checksum",
         layout,
         "[0-FFFFh] Checksum = 0\r\n[0-FFFFh] Word = 1234\r\n[0-FFFFh] Second checksum = 0\r\n",
         6,
         0,
         {{0, {0x00, 0x00}}},
         [](const Bytes& image) { EXPECT_EQ(half_word_sum(image, 0, 6), 0u); }},
        {"flash layout without a checksum field", layout, "[0-FFFFh] Word = 1234\r\n", 4, 15, {{0, {0x34, 0x12}}}},
        {"board config without a checksum field", board, "[0-FFFFh] Word = 1234\r\n", 4, 0, {{0, {0x34, 0x12}}}},
        {"empty file leaves the image", layout, "", 4, 13, {{0, Bytes(4, kFill)}}},
        {"an empty value", board, "[0-FFh] a = 1\r\n[0-FFh] b =\r\n", 4, 15, {{0, {0x01, kFill}}}},
        {"fields past the image", board, repeat(20, "[0-FFh] Byte = 77\r\n"), 16, 15, {{0, Bytes(16, 0x77)}}},
        {"a checksum field past the image", layout, "[0-FFh] Byte = 77\r\n[0-FFFFh] Checksum = 0\r\n", 2, 15, {}},
        {"character field above 512 bytes", board, "[\"600\"] Name = \"x\"\r\n", 1024, 15, {{0, {kFill}}}},
    };
    // All rows run on one simulated adapter, so just the file, the builder and the image size vary
    // between them.
    fvtest::on_host(famhost::config_table_description(0x8031, kSubSystem), [&] {
        for (const Case& c : cases) run_case(c);
        Bytes image(8, kFill);
        // Nothing prepares a file "x", yet the result is 8 and not the 1 of a missing file below,
        // so the device is checked before the file is opened.
        EXPECT_EQ(updateWennaBoardConfigBuffer(nullptr, "x", image.data(), 8, 0x71), 8u);
        EXPECT_EQ(updateFlashLayoutTableBuffer(nullptr, "x", image.data(), 8, 0x1C), 8u);
        // The path is formed but no file is put there; an absent file gives 1, where an empty one
        // gives 13.
        const std::string missing = scratch_path("missing.dat");
        EXPECT_EQ(updateWennaBoardConfigBuffer(first_port(), missing.c_str(), image.data(), 8, 0x71), 1u);
        EXPECT_EQ(updateFlashLayoutTableBuffer(first_port(), missing.c_str(), image.data(), 8, 0x1C), 1u);
    });
}

// ---- On-board processor board config ------------------------------------------

struct DuvSpec {
    // Hexadecimal text without a prefix, as the file format has it; expect_header looks for the
    // same number, so the default must match it.
    std::string signature = "5F4C545F";
    // With 0 the builder fills in the adapter's id. FFFF does the same for the device id but is
    // refused for the vendor id.
    std::string vendor = "0";
    std::string device = "0";
    bool checksum = true;
    // The quotes belong to the value, and the text between them has exactly the 12 characters that
    // the field declares.
    std::string name = "\"SAMPLE-BOARD\"";
};

// The table the table check of chip type 27 knows: signature 0, version
// 4-7, checksum 8, length in words 12, ids 16/18, data, the ids again
// (subsystem device first) at 264/266, 268 bytes in all.
std::string duv_file(const DuvSpec& s) {
    std::string text = "; on-board processor board config\r\n";
    text += "[0-FFFFFFFFh] Table Signature = " + s.signature + "\r\n";
    text += "[0-FFh] SubMinor Version Number = 3\r\n[0-FFh] Minor Version Number = 2\r\n";
    text += "[0-FFh] Major Version Number = 1\r\n[0-FFh] Reserved = 0\r\n";
    // The replacement name keeps the field's width, so dropping the checksum moves no later field
    // and the refusal can come from the missing name alone.
    text += std::string("[0-FFFFFFFFh] ") + (s.checksum ? "Checksum" : "Spare word") + " = 0\r\n";
    // The value is hexadecimal: 43h is 67 words, and 67 * 4 gives the 268 bytes of kDuvLength.
    // Adding or removing fields means changing both.
    text += "[0-FFFFFFFFh] Length in words = 43\r\n";
    text += "[0-FFFFh] Subsystem Vendor ID = " + s.vendor + "\r\n";
    text += "[0-FFFFh] Subsystem Device ID = " + s.device + "\r\n";
    // The first three fields take 3, 1 and 4 bits from the low end: 5 + (1 << 3) + (C << 4) is CD
    // at byte 20. The 24-bit spare then fills bytes 21 to 23, so that the name starts at 24.
    text += "[0-7] Lane mode = 5\r\n[0-1] Lane swap = 1\r\n[0-Fh] Lane count = C\r\n[0-FFFFFFh] Spare = 0\r\n";
    text += "[\"12\"] Board name = " + s.name + "\r\n";
    // The name ends at byte 36, and 57 fields of 4 bytes lead to 264, where the id copies must
    // start.
    text += repeat(57, "[0-FFFFFFFFh] Board data = 1234567\r\n");
    // Both copies are 0 in the file, so ids found here after a chip type 27 build can only have
    // been put in during that build.
    text += "[0-FFFFh] Board id copy A = 0\r\n[0-FFFFh] Board id copy B = 0\r\n";
    return text;
}

constexpr std::uint32_t kDuvLength = 268;

void expect_header(const Bytes& image) {
    EXPECT_EQ(brenik::le::load32(image.data()), 0x5F4C545Fu);
    EXPECT_EQ(image[4], 3);
    EXPECT_EQ(image[6], 1);
    // The default file gives 0 for both ids, so these two checks prove the replacement by the
    // adapter's ids.
    EXPECT_EQ(brenik::le::load16(image.data() + 16), kSubVendor);
    EXPECT_EQ(brenik::le::load16(image.data() + 18), kSubSystem);
    EXPECT_EQ(image[20], 0xCD) << "bit fields 5, 1, C";
    EXPECT_EQ(std::string(image.begin() + 24, image.begin() + 36), "SAMPLE-BOARD");
    // The sum stops at the table's end because the rest of the 512-byte image is fill. On chip
    // type 27 it also covers the ids set at 264 and 266, so a checksum made before them and not
    // renewed would fail here.
    EXPECT_EQ(word_sum(image, 0, kDuvLength), 0u);
}

// Taking the builder as an argument holds both entry points to the same rules. Unlike the board
// config builder, these drop a half byte left over at the end, and their character fields stop at
// 128 bytes rather than 512.
std::vector<Case> duv_cases(BuildFn build) {
    return {
        {"ids 0 take the adapter's", build, duv_file({}), 512, 0, {}, expect_header},
        {"device id FFFF takes the adapter's", build, duv_file({.device = "FFFF"}), 512, 0, {}, expect_header},
        {"the adapter's own ids", build, duv_file({.vendor = "1E6B", .device = "123"}), 512, 0, {}, expect_header},
        {"vendor id FFFF differs", build, duv_file({.vendor = "FFFF"}), 512, 11, {}},
        {"another device id", build, duv_file({.device = "4567"}), 512, 11, {}},
        {"another signature", build, duv_file({.signature = "5F4C5460"}), 512, 35, {{0, Bytes(4, kFill)}}},
        {"another signature further on",
         build,
         "[0-FFFFFFFFh] First = 1\r\n[0-FFFFFFFFh] Checksum = 0\r\n[0-FFFFFFFFh] Signature = 12345678\r\n",
         64,
         35,
         {}},
        {"no signature field",
         build,
         "[0-FFFFFFFFh] First = 1\r\n[0-FFFFFFFFh] Checksum = 0\r\n",
         64,
         0,
         {{0, {0x01, 0x00, 0x00, 0x00}}},
         [](const Bytes& image) { EXPECT_EQ(word_sum(image, 0, 8), 0u); }},
        {"no checksum field", build, duv_file({.checksum = false}), 512, 15, {}},
        {"a pending half byte at the end is not written",
         build,
         "[0-FFFFFFFFh] Checksum = 0\r\n[0-FFh] Byte = 12\r\n[0-Fh] Nibble = 3\r\n",
         64,
         0,
         {{4, {0x12, kFill}}}},
        {"a character field of 128 bytes",
         build,
         "[0-FFFFFFFFh] Checksum = 0\r\n[\"128\"] Name = \"" + std::string(128, 'n') + "\"\r\n",
         256,
         0,
         {{4, Bytes(128, 'n')}, {132, {kFill}}}},
        {"a character field above 128 bytes",
         build,
         "[0-FFFFFFFFh] Checksum = 0\r\n[\"129\"] Name = \"" + std::string(129, 'n') + "\"\r\n",
         256,
         15,
         {}},
        {"fields past the image", build, duv_file({}), 100, 15, {}},
        {"empty file", build, "", 64, 13, {{0, Bytes(4, kFill)}}},
    };
}

TEST(DuvBoardConfig, BuiltOnChipType25) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        // Without the table check of chip type 27 the two functions must agree on every row,
        // refusals included.
        for (const BuildFn build : {updateDUVBoardConfigBuffer, GetDUVBoardConfigBufferFromFile})
            for (const Case& c : duv_cases(build)) run_case(c);
        // A table the chip type 27 check would refuse passes: no such step.
        run_case({"a bad header is not looked at",
                  updateDUVBoardConfigBuffer,
                  "[0-FFFFFFFFh] Table tag = 12345678\r\n[0-FFFFFFFFh] Checksum = 0\r\n",
                  512,
                  0,
                  {}});
        Bytes image(64, kFill);
        EXPECT_EQ(updateDUVBoardConfigBuffer(nullptr, "x", image.data(), 64, 0xCF), 8u);
        EXPECT_EQ(GetDUVBoardConfigBufferFromFile(nullptr, "x", image.data(), 64, 0xCF), 8u);
    });
}

// On chip type 27 the table check decides: a good table gets the adapter's
// ids in both places and a sound checksum, a table without the board
// config signature first is refused with the check's 22.
TEST(DuvBoardConfig, Chip27HandsTheTableToItsCheck) {
    fvtest::on_host(famhost::config_table_description(0x2281, kSubSystem), [] {
        run_case({"good table", updateDUVBoardConfigBuffer, duv_file({}), 512, 0, {}, [](const Bytes& image) {
                      expect_header(image);
                      EXPECT_EQ(brenik::le::load16(image.data() + 264), kSubSystem);
                      EXPECT_EQ(brenik::le::load16(image.data() + 266), kSubVendor);
                  }});
        // Four words and 63 more make 268 bytes, the same length as a good table. The first field
        // is named a tag and not a signature, so the builder's own signature rule with its 35 does
        // not apply and the table gets as far as the check.
        const std::string untagged =
            "[0-FFFFFFFFh] Table tag = 12345678\r\n[0-FFFFFFFFh] Other = 0\r\n"
            "[0-FFFFFFFFh] Checksum = 0\r\n[0-FFFFFFFFh] Length in words = 43\r\n" +
            repeat(63, "[0-FFFFFFFFh] Board data = 0\r\n");
        run_case({"no board config signature first", updateDUVBoardConfigBuffer, untagged, 512, 22, {}});
        run_case({"the file reader runs no check",
                  GetDUVBoardConfigBufferFromFile,
                  untagged,
                  512,
                  0,
                  {},
                  [](const Bytes& image) {
                      // The same file that the other builder refuses with 22 comes through with
                      // its first word as given.
                      EXPECT_EQ(brenik::le::load32(image.data()), 0x12345678u);
                      EXPECT_EQ(brenik::le::load16(image.data() + 264), 0u) << "ids left as the file gives them";
                  }});
    });
}

}  // namespace

// The combined FC board config and serdes image built from a data file by
// its two builders, chip type by chip type: ids and their wildcards, the
// signature positions each builder tests, the serdes signature captured at
// the serdes start, both checksums, and the refusals that keep the bytes
// past the image alone. Then the flash jump table builder.
#include "morix/fwtableutils.h"
#include "morix/logmessage2.h"
#include "morix/regionaccess.h"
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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using namespace tablestest;
using BuildFn = std::uint32_t (*)(SDMDevice*, const char*, std::uint8_t*, std::uint32_t, std::uint32_t);

constexpr std::uint16_t kSubSystem = 0x0246;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
constexpr std::uint8_t kFill = 0xEE;
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

// Zero bytes from the cursor `from` up to `to`, as character fields whose
// text does not have their size.
std::string gap(std::uint32_t from, std::uint32_t to) {
    std::string text;
    while (from < to) {
        const std::uint32_t n = std::min<std::uint32_t>(512, to - from);
        text += "[\"" + std::to_string(n) + "\"] Reserved = \"\"\r\n";
        from += n;
    }
    return text;
}

// One chip type's combined image.
struct Family {
    const char* name;
    std::uint16_t device_id;
    int chip;
    std::uint32_t image_size;
    std::uint32_t serdes_start;
    std::uint32_t board_signature;  // the board config's own signature at byte 0
    std::uint32_t serdes_signature;
};

const Family kFamilies[] = {
    {"chip type 21", 0x8031, 21, 0x3000, 0x800, 0x42434647, 0x5343465A},
    {"chip type 24", 0x2031, 24, 0x3000, 0x800, 0x42434647, 0x5343465A},
    {"chip type 25", 0x2261, 25, 0x20000, 0x1200, 0x27464243, 0x27534C55},
    {"chip type 27", 0x2281, 27, 0x20000, 0x1200, 0x28464243, 0x28534C55},
};

// What a data file of the combined image holds. Layout: board signature 0,
// reserved 4, version 5-7 (subminor, minor, major), ids 8 and 10, board
// checksum 12, zeros, on chip types 25 and 27 the MPI signature at 0x100,
// zeros up to the serdes start; there the serdes signature, the serdes
// checksum at +4, the entry count at +0x0A (21, 24) or +0x16 (25, 27) and
// four entries.
struct Spec {
    std::string board_signature;  // empty: the family's
    bool board_signature_field = true;
    std::string vendor = "0";
    std::string device = "0";
    std::string major = "2";
    std::string serdes_signature;        // empty: the family's
    bool serdes_signature_field = true;  // else four one-byte fields
    int checksums = 2;
    bool serdes_part = true;  // the data reaches the serdes start
    std::string extra_board;  // lines placed at byte 16 instead of zeros
    std::uint32_t extra_board_bytes = 0;
    std::string serdes_lead;  // lines placed at the serdes start, before its signature
    std::uint32_t serdes_lead_bytes = 0;
    std::string tail;  // lines after the serdes entries
};

std::string combined_file(const Family& f, const Spec& s) {
    const std::string board_sig = s.board_signature.empty() ? hex(f.board_signature) : s.board_signature;
    const std::string serdes_sig = s.serdes_signature.empty() ? hex(f.serdes_signature) : s.serdes_signature;
    std::string text = "; combined FC board config and serdes image\r\n";
    text += std::string("[0-FFFFFFFFh] ") + (s.board_signature_field ? "Board config signature" : "Board tag") + " = " +
            board_sig + "\r\n";
    text += "[0-FFh] Reserved = 0\r\n[0-FFh] File version subminor = 3\r\n[0-FFh] File version minor = 4\r\n";
    text += "[0-FFh] File version major = " + s.major + "\r\n";
    text += "[0-FFFFh] Subsystem vendor id = " + s.vendor + "\r\n";
    text += "[0-FFFFh] Subsystem device id = " + s.device + "\r\n";
    text += std::string("[0-FFFFFFFFh] ") + (s.checksums > 0 ? "Board config checksum" : "Board spare") + " = 0\r\n";
    std::uint32_t at = 16;
    text += s.extra_board;
    at += s.extra_board_bytes;
    if (f.serdes_start == 0x1200) {
        text +=
            gap(at, 0x100) + "[0-FFFFFFFFh] MPI " + (s.board_signature_field ? "Signature" : "tag") + " = 4D50493A\r\n";
        at = 0x104;
    }
    if (!s.serdes_part) return text + gap(at, f.serdes_start - 8) + "[0-FFFFFFFFh] Serdes checksum = 0\r\n";
    text += gap(at, f.serdes_start) + s.serdes_lead;
    if (s.serdes_signature_field) {
        text += "[0-FFFFFFFFh] Serdes Signature = " + serdes_sig + "\r\n";
    } else {
        const std::uint32_t v = static_cast<std::uint32_t>(std::stoul(serdes_sig, nullptr, 16));
        for (int i = 0; i < 4; ++i) text += "[0-FFh] Serdes tag byte = " + hex((v >> (8 * i)) & 0xFF) + "\r\n";
    }
    text += std::string("[0-FFFFFFFFh] ") + (s.checksums > 1 ? "Serdes checksum" : "Serdes spare") + " = 0\r\n";
    const std::uint32_t count_at = f.serdes_start == 0x800 ? 0x0A : 0x16;
    text += gap(8 + s.serdes_lead_bytes, count_at) + "[0-FFFFh] No of Serdes Entries = 4\r\n";
    text += repeat(4, "[0-FFFFFFFFh] Serdes entry = 11223344\r\n") + s.tail;
    return text;
}

// The bytes the data's end reaches: entry count and four entries after it.
std::uint32_t data_end(const Family& f) { return f.serdes_start + (f.serdes_start == 0x800 ? 0x0C : 0x18) + 16; }

struct Case {
    std::string name;
    Spec spec;
    std::uint32_t serdes_status;
    std::uint32_t board_status;
    std::uint32_t image_size = 0;  // 0: the family's
};

void expect_built(const Family& f, const Spec& s, const Bytes& image) {
    EXPECT_EQ(brenik::le::load16(image.data() + 8), kSubVendor);
    EXPECT_EQ(brenik::le::load16(image.data() + 10), kSubSystem);
    EXPECT_EQ(image[7], std::stoul(s.major, nullptr, 16));
    EXPECT_EQ(image[6], 4);
    EXPECT_EQ(image[5], 3);
    EXPECT_EQ(brenik::le::load32(image.data() + f.serdes_start), f.serdes_signature);
    const std::uint32_t count_at = f.serdes_start + (f.serdes_start == 0x800 ? 0x0A : 0x16);
    EXPECT_EQ(brenik::le::load16(image.data() + count_at), 4);
    EXPECT_EQ(word_sum(image, 0, f.serdes_start), 0u) << "board config part";
    EXPECT_EQ(word_sum(image, f.serdes_start, data_end(f)), 0u) << "serdes part";
    EXPECT_NE(brenik::le::load32(image.data() + 12), 0u) << "a board config checksum is stored";
    EXPECT_EQ(image[data_end(f)], kFill) << "bytes past the data keep the image's";
}

// Builds the case with one builder over an image filled with kFill with
// guard bytes past it: the status, the guards, the image when built, one
// error line per refusal.
void run(const Family& f, const Case& c, BuildFn build, std::uint32_t status) {
    SCOPED_TRACE(c.name);
    const std::uint32_t size = c.image_size != 0 ? c.image_size : f.image_size;
    const std::string path = put_file("combined.dat", combined_file(f, c.spec));
    Bytes image(size + kGuardBytes, kFill);
    std::fill(image.begin() + size, image.end(), kGuard);
    start_error_log();
    EXPECT_EQ(build(first_port(), path.c_str(), image.data(), size, 0xBA), status);
    for (std::size_t i = size; i < image.size(); ++i) ASSERT_EQ(image[i], kGuard) << "guard " << i;
    if (status == 0) expect_built(f, c.spec, Bytes(image.begin(), image.begin() + size));
    EXPECT_EQ(error_line_count(), status == 0 ? 0u : 1u);
}

std::vector<Case> combined_cases(const Family& f) {
    const bool pelko = f.chip == 25;
    const bool vint = f.chip == 27;
    const bool wenna = !pelko && !vint;
    // The board config signature at byte 0: both builders test it on 25,
    // only the board config builder on 21, 24 and 27.
    const std::uint32_t bad_board_serdes = pelko ? 35 : 0;
    std::vector<Case> cases = {
        {"ids 0 take the adapter's", {}, 0, 0},
        {"vendor FFFF: board config builder only", {.vendor = "FFFF"}, 11, 0},
        {"the adapter's own ids", {.vendor = hex(kSubVendor), .device = hex(kSubSystem)}, 0, 0},
        {"device FFFF takes the adapter's", {.device = "FFFF"}, 0, 0},
        {"another vendor id", {.vendor = "1234"}, 11, 11},
        {"another device id", {.device = "4567"}, 11, 11},
        {"serdes signature field fails the chip's test", {.serdes_signature = "5343465B"}, 35, 35},
        {"board config signature wrong", {.board_signature = "12345678"}, bad_board_serdes, 35},
        {"no signature field: the captured serdes bytes pass",
         {.board_signature_field = false, .serdes_signature_field = false},
         0,
         0},
        {"no signature field: the captured serdes bytes fail",
         {.board_signature_field = false, .serdes_signature = "11223344", .serdes_signature_field = false},
         35,
         35},
        {"a major version above 3 is no matter here", {.major = "7"}, 0, 0},
        {"one checksum field", {.checksums = 1}, 15, 15},
        {"no checksum field", {.checksums = 0}, 15, 15},
        {"the data ends before the serdes start", {.serdes_part = false}, 15, 15},
        {"fields past the image", {.tail = gap(data_end(f), f.image_size + 16)}, 15, 15},
        {"a character field above 512 bytes", {.tail = "[\"600\"] Name = \"x\"\r\n"}, 15, 15},
        {"a checksum field of 16 bits", {.tail = "[0-FFFFh] Spare checksum = 0\r\n"}, 15, 15},
        // A one-byte field at the serdes start pushes the signature field to
        // start + 1: the serdes builder leaves it untested, and the bytes
        // captured at the start are no serdes signature.
        {"a signature field at serdes start + 1",
         {.board_signature_field = false, .serdes_lead = "[0-FFh] Lead = 5A\r\n", .serdes_lead_bytes = 1},
         35,
         35},
    };
    if (wenna) {
        // Elsewhere than at the serdes start the board config signature is
        // the board config builder's alone to test.
        cases.push_back({"signature at 0x10 other than BCFG",
                         {.extra_board = "[0-FFFFFFFFh] Signature = 1\r\n", .extra_board_bytes = 4},
                         0,
                         35});
        cases.push_back({"signature at 0x10 of BCFG",
                         {.extra_board = "[0-FFFFFFFFh] Signature = 42434647\r\n", .extra_board_bytes = 4},
                         0,
                         0});
    } else {
        cases.push_back({"signature at 0x20 is not tested",
                         {.extra_board = gap(16, 0x20) + "[0-FFFFFFFFh] Signature = 1\r\n", .extra_board_bytes = 0x14},
                         0,
                         0});
    }
    return cases;
}

TEST(FCBoardConfigBuilders, CombinedImageByChipType) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        fvtest::on_host(famhost::config_table_description(f.device_id, kSubSystem), [&] {
            for (const Case& c : combined_cases(f)) {
                run(f, c, updateWennaSerdesTableBuffer, c.serdes_status);
                run(f, c, updateWennaFCBoardCfgBuffer, c.board_status);
            }
        });
    }
}

// Chip type 15 has no combined image: no signature place, no serdes
// start; the serdes builder keeps the preload table's version rule.
TEST(FCBoardConfigBuilders, Chip15VersionRuleOfTheSerdesBuilder) {
    const Family layout{"chip type 15", 0x8001, 15, 0x3000, 0x800, 0x42434647, 0x5343465A};
    struct Rule {
        int revision;
        const char* major;
        std::uint32_t serdes_status;
    };
    for (const Rule& r : {Rule{1, "4", 354}, Rule{1, "3", 0}, Rule{2, "3", 354}, Rule{2, "4", 0}}) {
        SCOPED_TRACE(std::string("revision ") + std::to_string(r.revision) + " major " + r.major);
        fvtest::on_host(famhost::config_table_description(0x8001, kSubSystem, r.revision), [&] {
            const std::string path = put_file("chip15.dat", combined_file(layout, {.major = r.major}));
            for (const BuildFn build : {updateWennaSerdesTableBuffer, updateWennaFCBoardCfgBuffer}) {
                const std::uint32_t expected = build == updateWennaSerdesTableBuffer ? r.serdes_status : 0;
                Bytes image(layout.image_size, kFill);
                EXPECT_EQ(build(first_port(), path.c_str(), image.data(), layout.image_size, 0x2B), expected);
                if (expected != 0) continue;
                // Without a serdes start the board config checksum covers
                // nothing and the serdes checksum the whole data.
                EXPECT_EQ(brenik::le::load32(image.data() + 12), 0u);
                EXPECT_EQ(word_sum(image, 0, data_end(layout)), 0u);
            }
        });
    }
}

// ---- Flash jump table -----------------------------------------------------------

struct JumpSpec {
    std::string signature;
    std::string signature_prefix = "[0-FFFFFFFFh] FJT Signature = ";
    std::string vendor = "0";
    std::string device = "FFFF";
    std::string checksum = "[0-FFFFFFFFh] Table checksum = 0\r\n";
    std::string tail;
};

// Signature 0, versions 4-7, ids 8 and 10, checksum 12, name 16-23,
// entries 24-39.
std::string jump_file(const JumpSpec& s) {
    std::string text = "; flash jump table\r\n" + s.signature_prefix + s.signature + "\r\n";
    text += "[0-FFh] Minor Version Number = 1\r\n[0-FFh] SubMinor Version Number = 2\r\n";
    text += "[0-FFh] Major Version Number = 3\r\n[0-FFh] Test Version Number = 4\r\n";
    text += "[0-FFFFh] Subsystem Vendor ID = " + s.vendor + "\r\n";
    text += "[0-FFFFh] Subsystem Device ID = " + s.device + "\r\n";
    text += s.checksum.empty() ? "[0-FFFFFFFFh] Spare = 0\r\n" : s.checksum;
    text += "[\"8\"] Name = \"JUMPTABL\"\r\n" + repeat(4, "[0-FFFFFFFFh] Jump entry = 100000\r\n") + s.tail;
    return text;
}

constexpr std::uint32_t kJumpEnd = 40;

struct JumpCase {
    const char* name;
    JumpSpec spec;
    std::uint32_t status;
    std::uint32_t image_size = 64;
    std::uint8_t after_data = kFill;  // the byte past the data's end
};

void run_jump(const JumpCase& c) {
    SCOPED_TRACE(c.name);
    const std::string path = put_file("jump.dat", jump_file(c.spec));
    Bytes image(c.image_size + kGuardBytes, kFill);
    std::fill(image.begin() + c.image_size, image.end(), kGuard);
    start_error_log();
    EXPECT_EQ(updateFlashJumpTableBuffer(first_port(), path.c_str(), image.data(), c.image_size, 0xA5), c.status);
    for (std::size_t i = c.image_size; i < image.size(); ++i) ASSERT_EQ(image[i], kGuard) << "guard " << i;
    EXPECT_EQ(error_line_count(), c.status == 0 ? 0u : 1u);
    if (c.status != 0) return;
    EXPECT_EQ(brenik::le::load32(image.data()), static_cast<std::uint32_t>(std::stoul(c.spec.signature, nullptr, 16)));
    EXPECT_EQ(brenik::le::load32(image.data() + 4), 0x04030201u) << "versions in the file's order";
    EXPECT_EQ(brenik::le::load16(image.data() + 8), kSubVendor);
    EXPECT_EQ(brenik::le::load16(image.data() + 10), kSubSystem);
    EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 24), "JUMPTABL");
    EXPECT_EQ(word_sum(Bytes(image.begin(), image.begin() + kJumpEnd), 0, kJumpEnd), 0u)
        << "the checksum covers the replaced ids";
    EXPECT_EQ(image[kJumpEnd], c.after_data);
}

TEST(FlashJumpTable, BuiltByChipType) {
    struct Host {
        std::uint16_t device_id;
        const char* own;    // the chip type's jump table signature
        const char* other;  // the other family's
    };
    for (const Host& h : {Host{0x8031, "464A5400", "504B474E"}, Host{0x2031, "464A5400", "504B474E"},
                          Host{0x2261, "504B474E", "464A5400"}, Host{0x2281, "504B474E", "464A5400"}}) {
        SCOPED_TRACE(h.device_id);
        const std::vector<JumpCase> cases = {
            {"ids 0 and FFFF take the adapter's", {.signature = h.own}, 0},
            {"the adapter's own ids", {.signature = h.own, .vendor = hex(kSubVendor), .device = hex(kSubSystem)}, 0},
            {"vendor FFFF is no wildcard", {.signature = h.own, .vendor = "FFFF"}, 11},
            {"another device id", {.signature = h.own, .device = "1234"}, 11},
            {"the other family's signature", {.signature = h.other}, 35},
            {"the signature keyword needs its blank: written unchecked",
             {.signature = h.other, .signature_prefix = "[0-FFFFFFFFh] FJT Signature="},
             0},
            {"a three-byte signature", {.signature = h.own, .signature_prefix = "[0-FFFFFFh] FJT Signature = "}, 15},
            {"no checksum field", {.signature = h.own, .checksum = ""}, 15},
            {"a 16-bit checksum field",
             {.signature = h.own, .checksum = "[0-FFFFh] Checksum = 0\r\n[0-FFFFh] Pad = 0\r\n"},
             15},
            {"fields past the region", {.signature = h.own}, 15, 32},
            {"a character field above 512 bytes", {.signature = h.own, .tail = "[\"513\"] Name = \"x\"\r\n"}, 15, 1024},
            // Written as the board config overlays write it; the checksum
            // stops below it.
            {"a trailing half byte", {.signature = h.own, .tail = "[0-Fh] Nibble = 3\r\n"}, 0, 64, 0x03},
        };
        fvtest::on_host(famhost::config_table_description(h.device_id, kSubSystem), [&] {
            for (const JumpCase& c : cases) run_jump(c);
            Bytes image(64, kFill);
            EXPECT_EQ(updateFlashJumpTableBuffer(nullptr, "x", image.data(), 64, 0xA5), 8u);
        });
    }
    // A chip type without a jump table has no signature to pass.
    fvtest::on_host(famhost::config_table_description(0x2532, kSubSystem), [] {
        run_jump({"chip type 12", {.signature = "464A5400"}, 35});
    });
}

TEST(FlashJumpTable, LineTyping) {
    struct Typed {
        const char* line;
        int index;
        std::uint16_t type;
    };
    const Typed rows[] = {
        {"[0-FFh] SubMinor Version Number = 1\r\n", 1, FJ_TYPE_VERSION_MINOR_ID | FJ_TYPE_NUM},
        {"[0-FFh] Major Version Number = 1\r\n", 1, FJ_TYPE_VERSION_MAJOR_ID | FJ_TYPE_NUM},
        {"[0-FFh] Test Version Number = 1\r\n", 1, FJ_TYPE_VERSION_TEST_ID | FJ_TYPE_NUM},
        {" \t[0-FFFFh] SUBSYSTEM VENDOR ID = 0\r\n", 1, FJ_TYPE_VENDOR_ID | FJ_TYPE_NUM},
        {"[0-FFFFh] subsystem device id = 0\r\n", 1, FJ_TYPE_DEVICE_ID | FJ_TYPE_NUM},
        {"[0-FFFFFFFFh] FJT Signature = 1\r\n", 1, FJ_TYPE_SIGNATURE_ID | FJ_TYPE_NUM},
        {"[0-FFFFFFFFh] FJT Signature=1\r\n", 1, FJ_TYPE_NUM},
        {"[0-FFFFFFFFh] Signature checksum = 1\r\n", 1, FJ_TYPE_CHECKSUM | FJ_TYPE_NUM},
        {"[ \"8\"] Name = \"JUMPTABL\"\r\n", 2, FJ_TYPE_CHAR},
        {"FJT Signature = 464A5400\r\n", 0, FJ_TYPE_SIGNATURE_ID},
        {"  ; [0-FFh] Checksum = 0\r\n", 0, FJ_TYPE_UNKNOWN},
        {"[0-1]a=1\r\n", 0, FJ_TYPE_UNKNOWN},
    };
    for (const Typed& r : rows) {
        SCOPED_TRACE(r.line);
        std::string line = r.line;
        EXPECT_EQ(parseFJTableDataType(line.data()), r.index);
        EXPECT_EQ(getFwAreaDataType(), r.type);
    }
}

// ---- Shipped templates over the simulated tables --------------------------------

struct RoundTrip {
    const char* template_name;
    std::uint16_t device_id;
    std::uint32_t region;
    std::uint32_t serdes_start;  // 0: the serdes table of region 0x2B
    std::uint32_t data_end;      // the bytes the template describes
};

// A table read from the simulated adapter, written to a data file through
// its shipped template and built back over erased bytes gives the same
// bytes, both checksums included, with each builder that serves it.
TEST(FCBoardConfigBuilders, ShippedTemplatesRoundTripTheSimulatedTables) {
    const RoundTrip trips[] = {
        {"serdes_table.dat", 0x2532, 0x2B, 0, 0x120},
        {"serdes_table_32.dat", 0x2532, 0x2B, 0, 0x220},
        {"serdes_table_32.dat", 0x8001, 0x2B, 0, 0x220},
        {"serdes_table_wenna.dat", 0x8031, 0xBA, 0x800, 0x1000},
        {"serdes_table_wenna.dat", 0x2031, 0xBA, 0x800, 0x1000},
        {"fbc_t25.dat", 0x2261, 0xBA, 0x1200, 0xEE00},
        {"fbc_t27.dat", 0x2281, 0xBA, 0x1200, 0xEE00},
        {"fbc_t27.dat", 0x2281, 0x10B, 0x1200, 0xEE00},
    };
    for (const RoundTrip& t : trips) {
        SCOPED_TRACE(std::string(t.template_name) + " region " + hex(t.region) + " on " + hex(t.device_id));
        fvtest::on_host(famhost::config_table_description(t.device_id, kSubSystem), [&] {
            SDMDevice* port = first_port();
            const Bytes table = region_bytes(port, t.region);
            ASSERT_GE(table.size(), t.data_end);
            const std::string tmpl = brenik::testing::source_path("morix/nvramdefs") + "/" + t.template_name;
            const std::string saved = put_file("saved.dat", "");
            ASSERT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()), tmpl.c_str(),
                                              saved.c_str(), kSubSystem, kSubVendor),
                      0u);
            std::vector<BuildFn> builders = {updateWennaSerdesTableBuffer, updateWennaFCBoardCfgBuffer};
            if (t.serdes_start == 0) builders = {updateFwAreaBuffer};
            for (const BuildFn build : builders) {
                Bytes image = table;
                std::fill(image.begin(), image.begin() + t.data_end, 0xFF);
                EXPECT_EQ(build(port, saved.c_str(), image.data(), static_cast<std::uint32_t>(image.size()), t.region),
                          0u);
                EXPECT_TRUE(image == table) << "the rebuilt table differs";
                if (t.serdes_start == 0) continue;
                EXPECT_EQ(word_sum(image, 0, t.serdes_start), 0u);
                EXPECT_EQ(word_sum(image, t.serdes_start, t.data_end), 0u);
            }
        });
    }
}

}  // namespace

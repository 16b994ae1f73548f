// The definition-file packers over the simulated host: field packing, the
// subsystem id checks, checksums, serial-number programming, refusals of
// bad files, and the shipped default definitions over each chip type's
// simulated NVRAM image.
#include "nvrampack_internal.h"

#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/corenvram.h"
#include "morix/fwtableutils.h"
#include "novramprog_internal.h"

#include "../../../flash/update/tests/flash_versions_host.h"

#include "brenik/byteorder.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// The value differs from 0, with which the image area starts, so the area behind an image can be
// told from untouched image bytes.
constexpr std::uint8_t kGuard = 0xEE;
// Stored low byte first, so the first image byte is 0x59, the Y.
constexpr std::uint32_t kSignature = 0x20514459;  // "YDQ "

// A definition file under the test's root; comment lines pad it so that
// it is at least `at_least` bytes long.
std::string write_def(const std::string& name, const std::string& text, std::size_t at_least = 0) {
    // A path outside the real /tmp may come back from resolve, so callers use the path returned
    // here and do not build it themselves.
    const std::string dir = brenik::paths::resolve("/tmp/nvramdefs-test");
    std::filesystem::create_directories(dir);
    // Padding goes behind the definitions and only as whole comment lines, so it changes the
    // file's length without adding a field. The packers refuse a file shorter than the image with
    // result 6, and this keeps short definitions from stopping there.
    std::string body = text;
    while (body.size() < at_least) body += "; padding so the file is as long as the image\n";
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << body;
    return path;
}

// One numeric definition line. The width is not written as such: the tokenizer works it out again
// from the maximum, so width 8 gives "[0-255]" and width 3 gives "[0-7]". The value is text and is
// not checked, which lets tests pass an empty value or one such as "5Ah".
std::string num(unsigned width, const std::string& name, const std::string& value) {
    // Shifting a 64-bit value by 64 is undefined in C++, so that width takes all ones directly.
    const std::uint64_t max = width >= 64 ? ~0ull : (1ull << width) - 1;
    return "[0-" + std::to_string(max) + "] " + name + " = " + value + "\n";
}

// `count` reserved bytes as 8-bit lines.
std::string reserved(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += num(8, "Reserved byte", "0");
    return text;
}

// A 256-byte port image: `head` of `head_bytes` bytes, reserved bytes, and a
// last byte for the checksum.
std::string port256(const std::string& head, std::size_t head_bytes) {
    // The caller must state how many bytes the head packs to, at most 255, because nothing here
    // counts them. A head of 2 bytes gets 253 reserved bytes and the last byte, 256 in all; a
    // wrong count would move the last byte away from offset 255.
    return head + reserved(255 - head_bytes) + num(8, "Last byte", "0");
}

// The packer's image with guard bytes behind it, so that a write past the
// image shows.
struct Image {
    // The image part starts as zeros, and checks rely on that when they expect 0 in bytes the
    // packer must leave alone. Only the 64 bytes from offset n on hold the guard value.
    explicit Image(std::uint32_t n) : size(n), bytes(n + 64, 0) { std::fill(bytes.begin() + n, bytes.end(), kGuard); }
    std::uint8_t* data() { return bytes.data(); }
    bool guard_intact() const {
        return std::all_of(bytes.begin() + size, bytes.end(), [](std::uint8_t b) { return b == kGuard; });
    }
    std::uint32_t size;
    Bytes bytes;
};

// The sum wraps at 256, which is what the 256-byte images need: a valid one adds up to 0 in eight
// bits.
std::uint8_t byte_sum(const std::uint8_t* image, std::size_t n) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
    return sum;
}
// Adds little-endian 32-bit words modulo 2^32, the sum that comes to 0 for the 512-byte images.
// Bytes after the last whole word are left out, so n should be a multiple of 4.
std::uint32_t word_sum(const std::uint8_t* image, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= n; i += 4) sum += brenik::le::load32(image + i);
    return sum;
}

// The host has one adapter with the single host number 1, so first_port() can only mean that port.
json one_adapter_host(const std::string& serial = "S1", int device_id = 0x2532) {
    return bktest::host(json::array({fvtest::adapter(serial, device_id, {1})}));
}

// Looked up again at each use and not checked for null, so it may be called only inside a host
// body where at least one port was found.
SDMDevice* first_port() { return GetMyDeviceList()->Head; }

enum class Which { port, global, iscsi };

// One packer call and its expected outcome. The members with defaults come last so that a row may
// stop after its check; a row that needs a later one must spell out those before it, as the row
// with the skipped id check does with 0 and "".
struct Row {
    const char* what;
    Which packer;
    std::string text;
    std::uint32_t size;
    std::uint32_t expected;
    std::function<void(const Image&)> check;
    int program = 0;
    const char* serial = "";
    int skip_id = 0;
    bool pad = true;  // comment lines make the file as long as the image
};

// Writes the definition, then calls the chosen packer. The same file name serves every row, so a
// row must be packed before the next one is written. The iSCSI packer takes no serial number, and
// a row's program and skip_id have no effect there.
std::uint32_t run_row(SDMDevice* port, const Row& row, Image& image) {
    const std::string path = write_def("row.dat", row.text, row.pad ? row.size : 0);
    char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
    // The buffer starts as zeros and one byte is held back, so the text stays terminated even if
    // it fills the buffer. The packers get a writable buffer because they may store a serial
    // number in it.
    std::strncpy(serial, row.serial, sizeof serial - 1);
    switch (row.packer) {
    case Which::port:
        return updateNvramBuffer(port, path.c_str(), serial, image.data(), row.size, row.program, row.skip_id);
    case Which::global:
        return updateGlobalNvramBuffer(port, path.c_str(), serial, image.data(), row.size, row.program, row.skip_id);
    case Which::iscsi: return updateIscsiNvramBuffer(port, path.c_str(), image.data(), row.size, 0);
    }
    // Reached only with a value outside the enum; no row expects this result, so it would show as
    // a failure.
    return 0xFFFFFFFFu;
}

// A fresh image per row keeps bytes of one row out of the next. The expectations do not stop the
// loop, and the guard and the row's own check also run for refused files, which is how rows verify
// what a refusal leaves behind.
void run_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Image image(row.size);
        EXPECT_EQ(run_row(first_port(), row, image), row.expected);
        EXPECT_TRUE(image.guard_intact()) << "written past the image";
        if (row.check) row.check(image);
    }
}

// The serial field of a 256-byte image: a multi-port byte at 8, three
// reserved bytes, the three serial bytes at 12-14.
std::string serial_image(const std::string& serial_lines, std::size_t serial_bytes) {
    // Offsets add up as 4 for the signature, 4 reserved, 1 for the multi-port byte at 8 and 3
    // reserved, so the serial field starts at 12. The distance of four between the multi-port byte
    // and the serial number matters, since programming sets the byte found there.
    return port256(num(32, "NVRAM signature", std::to_string(kSignature)) + reserved(4) +
                       num(8, "Multi-port adapter", "0") + reserved(3) + serial_lines,
                   12 + serial_bytes);
}
std::string three_serial_bytes() {
    // The packers know the field by the start of these names, and consecutive lines form one
    // field, so its width is the number of lines.
    return num(8, "Adapter serial number byte 0", "0") + num(8, "Adapter serial number byte 1", "0") +
           num(8, "Adapter serial number byte 2", "0");
}

// Each row isolates one rule. In the row with widths 1, 3, 2 and 2, the values 1, 5, 2 and 3 land
// at bits 0, 1, 4 and 6: 1 + 10 + 32 + 192 = 235, or 0xEB. In the character row a text longer than
// its declared 4 bytes leaves the field at zero and is not cut to fit.
TEST(NvramPack, FieldsIdsAndChecksums) {
    const std::string checksum_words =
        [] {
            std::string t;
            // 127 words fill bytes 0 to 507, which puts the two checksum lines at 508 and 510.
            // Word i repeats the byte i four times, so a shifted field would show at once. The
            // checksum lines carry 0x1234 and 0x5678, not 0, so a correct sum proves that the
            // packer replaced them.
            for (int i = 0; i < 127; ++i) t += num(32, "Word", std::to_string(0x01010101u * static_cast<unsigned>(i)));
            return t;
        }() +
        num(16, "NVRAM checksum low", "4660") + num(16, "NVRAM checksum high", "22136");

    const std::vector<Row> rows = {
        {"lower-case id is a plain field", Which::port, port256(num(16, "subsystem vendor id", "4660"), 2), 256, 0,
         [](const Image& i) {
             // 4660 is 0x1234 and goes in low byte first. The name differs from the keyword in
             // case only, so no id comparison takes place although the value is not the port's.
             EXPECT_EQ(i.bytes[0], 0x34);
             EXPECT_EQ(i.bytes[1], 0x12);
         }},
        {"vendor id differs", Which::port, port256(num(16, "subsystem vendor ID", "4660"), 2), 256, 5, nullptr},
        {"vendor id differs, check skipped", Which::port, port256(num(16, "subsystem vendor ID", "4660"), 2), 256, 0,
         nullptr, 0, "", 1},
        {"vendor id matches", Which::port, port256(num(16, "subsystem vendor ID", "7787"), 2), 256, 0, nullptr},
        {"vendor id 0 outside a global update", Which::port, port256(num(16, "subsystem vendor ID", "0"), 2), 256, 5,
         nullptr},
        {"device id differs", Which::port, port256(num(16, "subsystem device ID", "2"), 2), 256, 5, nullptr},
        {"device id matches", Which::global,
         num(16, "subsystem device ID", "1") + reserved(2) +
             [] {
                 std::string t;
                 // The id and the reserved bytes make 4, these words 504 and the checksum 4, which
                 // is the 512 bytes of the global area.
                 for (int i = 0; i < 126; ++i) t += num(32, "Word", "0");
                 return t;
             }() +
             num(32, "Area checksum", "0"),
         512, 0, nullptr},
        {"iSCSI area checks no id", Which::iscsi, num(16, "subsystem vendor ID", "4660") + reserved(2), 4, 0, nullptr},
        {"1A packs as 1, 0x1A as 0, 5Ah as 5", Which::iscsi,
         num(8, "A", "1A") + num(8, "B", "0x1A") + num(8, "C", "5Ah") + num(8, "D", "255 "), 4, 0,
         [](const Image& i) {
             // Values are read as decimal up to the first character that is not a digit: "1A"
             // stops after 1, "0x1A" after 0 and "5Ah" after 5, while the blank behind 255 is
             // harmless.
             EXPECT_EQ(Bytes(i.bytes.begin(), i.bytes.begin() + 4), (Bytes{1, 0, 5, 255}));
         }},
        {"4294967295 sets all 32 bits", Which::iscsi, num(32, "All", "4294967295"), 4, 0,
         [](const Image& i) { EXPECT_EQ(brenik::le::load32(i.bytes.data()), 0xFFFFFFFFu); }},
        {"empty value", Which::iscsi, num(8, "A", "") + reserved(3), 4, 15, nullptr},
        {"bit fields 1,3,2,2 fill one byte from bit 0", Which::iscsi,
         num(1, "A", "1") + num(3, "B", "5") + num(2, "C", "2") + num(2, "D", "3") + reserved(3), 4, 0,
         [](const Image& i) { EXPECT_EQ(i.bytes[0], 0xEB); }},
        {"an incomplete last byte is never written", Which::iscsi, reserved(3) + num(4, "Half", "15"), 4, 13,
         [](const Image& i) { EXPECT_EQ(i.bytes[3], 0); }},
        {"512 bytes: two 16-bit checksum lines at 508", Which::port, checksum_words, 512, 0,
         [](const Image& i) {
             EXPECT_EQ(word_sum(i.bytes.data(), 512), 0u);
             EXPECT_EQ(i.bytes[4], 1);
         }},
        {"256 bytes: last byte makes the sum 0 whatever the names", Which::port,
         port256(num(32, "Signature", std::to_string(kSignature)) + num(8, "Odd", "77"), 5), 256, 0,
         [](const Image& i) {
             // No line here is named as a checksum. At this size the last byte takes the checksum
             // by its position, and the field at byte 4 must come through unchanged.
             EXPECT_EQ(byte_sum(i.bytes.data(), 256), 0);
             EXPECT_EQ(i.bytes[4], 77);
         }},
        {"file shorter than the image", Which::iscsi, std::string(300, ';') + "\n", 512, 6, nullptr, 0, "", 0, false},
        {"character field: text of the declared size", Which::iscsi,
         "[\"4\"] Name = \"ABCD\"\n[\"4\"] Other = \"TOO LONG\"\n", 8, 0,
         [](const Image& i) {
             EXPECT_EQ(std::string(i.bytes.begin(), i.bytes.begin() + 4), "ABCD");
             EXPECT_EQ(Bytes(i.bytes.begin() + 4, i.bytes.begin() + 8), Bytes(4, 0));
         }},
    };
    fvtest::on_host(one_adapter_host(), [&] { run_rows(rows); });
}

TEST(NvramPack, GlobalVendorIdZeroOnlyDuringGlobalUpdate) {
    // Two id bytes, two reserved, 126 words and the checksum word give 4 + 504 + 4 = 512 bytes, so
    // size cannot be the cause of the refusal below.
    std::string area = num(16, "subsystem vendor ID", "0") + reserved(2);
    for (int i = 0; i < 126; ++i) area += num(32, "Word", "0");
    area += num(32, "Area checksum", "0");
    fvtest::on_host(one_adapter_host(), [&] {
        const std::string path = write_def("global0.dat", area, 512);
        char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
        Image image(512);
        EXPECT_EQ(updateGlobalNvramBuffer(first_port(), path.c_str(), serial, image.data(), 512, 0, 0), 5u);
        // The packer reads this global switch itself; the same file, port and arguments go from
        // result 5 to 0 by it alone. It is put back to 0 so that it does not carry over into later
        // packing in this process.
        bUpdateGlobalNVRAM = 1;
        EXPECT_EQ(updateGlobalNvramBuffer(first_port(), path.c_str(), serial, image.data(), 512, 0, 0), 0u);
        bUpdateGlobalNVRAM = 0;
    });
}

// The global area's checksum field is cleared before the sum, so a file
// whose checksum line is not 0 still gives an area whose words add to 0.
TEST(NvramPack, GlobalChecksumIgnoresTheFilesValue) {
    std::string area = num(32, "Signature", std::to_string(kSignature));
    // Word 0 is the signature and words 1 to 125 bring the area to 504 bytes. The checksum
    // therefore lies at 504 to 507 and the tail word at 508, showing that the field is found by
    // its lines and not by a fixed place at the end.
    for (int i = 1; i < 126; ++i) area += num(32, "Word", std::to_string(i * 1000));
    area += num(16, "Area checksum low", "4660") + num(16, "Area checksum high", "22136") + num(32, "Tail", "99");
    fvtest::on_host(one_adapter_host(), [&] {
        const std::string path = write_def("global.dat", area, 512);
        char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
        Image image(512);
        ASSERT_EQ(updateGlobalNvramBuffer(first_port(), path.c_str(), serial, image.data(), 512, 0, 0), 0u);
        EXPECT_EQ(word_sum(image.data(), 512), 0u);
        EXPECT_EQ(brenik::le::load32(image.data() + 508), 99u) << "the field ends with the last checksum line";
        EXPECT_EQ(brenik::le::load32(image.data() + 4), 1000u);
    });
}

// The number is the letter's place from a = 0 times 100000, plus the five digits. b12345 gives
// 112345 = 0x01B6D9, stored as bits 16 to 20, then the low byte, then the middle byte: 01 D9 B6.
// u97151 gives 2097151 = 0x1FFFFF, the largest value of 21 bits. The three bits left in the first
// byte hold marks: multi-port adds 0x20 and a date code in range adds 0x80, so 0x01 becomes 0xA1.
TEST(NvramPack, SerialProgramming) {
    struct Case {
        const char* what;
        const char* serial;
        std::uint32_t multi_port;
        std::uint32_t date_code;
        std::uint32_t expected;
        Bytes serial_bytes;  // bytes 12-14
        std::uint8_t multi_port_byte;
    };
    const std::vector<Case> cases = {
        {"b12345", "b12345", 0, 0, 0, {0x01, 0xD9, 0xB6}, 0},
        {"last six characters taken, upper case", "XYZB12345", 0, 0, 0, {0x01, 0xD9, 0xB6}, 0},
        {"u97151 is the largest", "u97151", 0, 0, 0, {0x1F, 0xFF, 0xFF}, 0},
        {"multi-port and date code marks", "b12345", 1, 525, 0, {0xA1, 0xD9, 0xB6}, 1},
        {"date code above the range", "b12345", 0, 9700, 0, {0x01, 0xD9, 0xB6}, 0},
        {"u97152 too large", "u97152", 0, 0, 80, {0, 0, 0}, 0},
        {"v00001 letter out of range", "v00001", 0, 0, 80, {0, 0, 0}, 0},
        {"b1234x not digits", "b1234x", 0, 0, 80, {0, 0, 0}, 0},
    };
    fvtest::on_host(one_adapter_host(), [&] {
        const std::string path = write_def("serial.dat", serial_image(three_serial_bytes(), 3), 256);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The packer takes both marks from the global option table and not from its arguments,
            // so they must be set before the call and for each case, zeros included.
            NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value = c.multi_port;
            NOVRAMProgOptionTable[NOVRAM_OPTION_DATE_CODE].value = c.date_code;
            char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
            std::strncpy(serial, c.serial, sizeof serial - 1);
            Image image(256);
            ASSERT_EQ(updateNvramBuffer(first_port(), path.c_str(), serial, image.data(), 256, 1, 0), c.expected);
            // A refused number gives no image to compare, so the bytes listed for such a case are
            // not read.
            if (c.expected != 0) continue;
            EXPECT_EQ(Bytes(image.bytes.begin() + 12, image.bytes.begin() + 15), c.serial_bytes);
            EXPECT_EQ(image.bytes[8], c.multi_port_byte);
            EXPECT_EQ(byte_sum(image.data(), 256), 0);
        }
        // The table outlives this test body, and a value left here would add marks to serial
        // numbers programmed later in the process.
        NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value = 0;
        NOVRAMProgOptionTable[NOVRAM_OPTION_DATE_CODE].value = 0;
    });
}

// With no serial text, the whole VPD serial number is read and the six
// characters after its first seven are programmed.
TEST(NvramPack, SerialFromTheVpd) {
    // The adapter's serial number is 13 characters long: seven that are skipped, then b12345, the
    // number whose packed bytes are known from the cases above.
    fvtest::on_host(one_adapter_host("ABCDEFGb12345"), [&] {
        const std::string path = write_def("serial.dat", serial_image(three_serial_bytes(), 3), 256);
        char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
        Image image(256);
        ASSERT_EQ(updateNvramBuffer(first_port(), path.c_str(), serial, image.data(), 256, 1, 0), 0u);
        // The caller's buffer receives the whole serial number, not just the six characters that
        // are programmed.
        EXPECT_STREQ(serial, "ABCDEFGb12345");
        EXPECT_EQ(Bytes(image.bytes.begin() + 12, image.bytes.begin() + 15), (Bytes{0x01, 0xD9, 0xB6}));
    });
}

TEST(NvramPack, SerialFieldRoomAndShape) {
    // The field's first byte asks for 170, so the 0 expected there can only come from the packer
    // clearing it.
    const std::string four_bytes = num(8, "Adapter serial number byte 0", "170") + three_serial_bytes();
    // A field at byte 0 is refused for programming with 15, the same result as having no field,
    // yet the same file packs without error when no number is to be programmed.
    const std::string at_start = port256(three_serial_bytes(), 3);
    const std::vector<Row> rows = {
        {"no serial field: nothing programmed", Which::port, port256("", 0), 256, 15,
         [](const Image& i) { EXPECT_EQ(i.bytes[0], 0); }, 1, "b12345"},
        {"serial field at byte 0", Which::port, at_start, 256, 15,
         [](const Image& i) { EXPECT_EQ(Bytes(i.bytes.begin(), i.bytes.begin() + 3), Bytes(3, 0)); }, 1, "b12345"},
        {"serial field at byte 0 is kept when not programming", Which::port, at_start, 256, 0, nullptr},
        {"two-byte serial field", Which::port,
         serial_image(num(8, "Adapter serial number byte 0", "0") + num(8, "Adapter serial number byte 1", "0"), 2),
         256, 15, nullptr, 1, "b12345"},
        {"four-byte field: the first byte cleared, the number in the last three", Which::port,
         port256(reserved(8) + four_bytes, 12), 256, 0,
         [](const Image& i) {
             // With four bytes from offset 8, the number 112345 fills offsets 9 to 11, so it is
             // aligned to the field's end and not to its start.
             EXPECT_EQ(Bytes(i.bytes.begin() + 8, i.bytes.begin() + 12), (Bytes{0, 0x01, 0xD9, 0xB6}));
         },
         1, "b12345"},
        {"7-bit serial field", Which::port,
         port256(reserved(8) + num(7, "Adapter serial number bits", "0") + num(1, "Spare", "0"), 9), 256, 15, nullptr},
        {"iSCSI serial lines are plain fields", Which::iscsi,
         num(8, "Adapter serial number byte 0", "7") + num(7, "Adapter serial number bits", "1") + num(1, "Spare", "0"),
         2, 0,
         [](const Image& i) {
             // In the port image a 7-bit serial field gives 15. Here the same names have no
             // special meaning, so 7 is stored as it stands, and the 7-bit value 1 shares its byte
             // with the spare bit.
             EXPECT_EQ(Bytes(i.bytes.begin(), i.bytes.begin() + 2), (Bytes{7, 1}));
         }},
    };
    fvtest::on_host(one_adapter_host(), [&] { run_rows(rows); });
}

// Results seen here: 13 when the definitions do not come out at the image's size, and 15 for a
// line that cannot be used or a checksum field that is missing or sits at byte 0. The declared
// character size 5000 is limited to 80, so it overflows a 64-byte image but fits an 80-byte one
// exactly; its one-character text does not match that size and is not stored.
TEST(NvramPack, BadInput) {
    std::string past_512;
    // 150 words are 600 bytes, 88 more than the image. 286331153 is 0x11111111, so byte 508 shows
    // that the fields before the limit were still written, while the guard shows that nothing went
    // past it.
    for (int i = 0; i < 150; ++i) past_512 += num(32, "Word", "286331153");
    std::string checksum_first = num(32, "NVRAM checksum", "0");
    // The checksum word and 127 more make exactly 512 bytes, so only the field's position can
    // cause the refusal.
    for (int i = 1; i < 128; ++i) checksum_first += num(32, "Word", "0");
    std::string long_line = num(8, "Long", "1");
    // Inserted in front of the newline, the blanks lengthen this one line and do not start
    // another.
    long_line.insert(long_line.size() - 1, std::string(8000, ' '));
    const std::vector<Row> rows = {
        {"definitions past 512 bytes", Which::port, past_512, 512, 13,
         [](const Image& i) { EXPECT_EQ(i.bytes[508], 0x11); }},
        {"fields past the image stop at the first", Which::iscsi, reserved(4) + num(32, "Past", "1"), 4, 13, nullptr},
        {"a 5000-byte character size counts as 80", Which::iscsi, "[\"5000\"] Huge = \"short\"\n", 64, 13, nullptr},
        {"an 80-byte character field", Which::iscsi, "[\"5000\"] Huge = \"x\"\n", 80, 0,
         [](const Image& i) { EXPECT_EQ(i.bytes[0], 0); }},
        {"an 8000-character line", Which::iscsi, long_line + reserved(3), 4, 15, nullptr},
        {"a checksum line at byte 0", Which::port, checksum_first, 512, 15, nullptr},
        {"no checksum line in a 512-byte image", Which::port,
         [] {
             std::string t;
             // 128 words give the full 512 bytes, leaving the absent checksum line as the only
             // reason for 15.
             for (int i = 0; i < 128; ++i) t += num(32, "Word", "0");
             return t;
         }(),
         512, 15, nullptr},
    };
    fvtest::on_host(one_adapter_host(), [&] {
        run_rows(rows);
        char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
        Image image(256);
        EXPECT_EQ(updateNvramBuffer(first_port(), brenik::paths::resolve("/tmp/none.dat").c_str(), serial, image.data(),
                                    256, 0, 0),
                  1u);
        // Result 8 and not 1, the result for a file that cannot be opened, shows that the null
        // port is noticed before the path matters.
        EXPECT_EQ(updateNvramBuffer(nullptr, "x", serial, image.data(), 256, 0, 0), 8u);
    });
}

// The exported strips of both tokenizers drop the indentation and keep at
// most 255 characters of what follows; shorter text is left whole.
TEST(NvramPack, ExportedStripsCutTheTextAt255Characters) {
    using Strip = char* (*)(char*);
    // One table drives the three functions, since they must behave alike.
    const struct {
        const char* name;
        Strip strip;
    } strips[] = {
        {"skipWhiteSpace", skipWhiteSpace}, {"ignoreWhiteSpace", ignoreWhiteSpace}, {"ignoreSpace", ignoreSpace}};
    for (const auto& s : strips) {
        // The strips work in place: the text moves to the front of the caller's buffer and the
        // returned pointer is the one passed in. The buffer must therefore be writable.
        std::string long_line = " \t " + std::string(300, 'x');
        EXPECT_EQ(s.strip(long_line.data()), long_line.data()) << s.name;
        EXPECT_EQ(std::strlen(long_line.c_str()), 255u) << s.name;

        // Just at the limit: the tab does not count towards the 255 characters, so nothing is cut.
        std::string exact = "\t" + std::string(255, 'y');
        s.strip(exact.data());
        EXPECT_EQ(std::string(exact.c_str()), std::string(255, 'y')) << s.name;

        // Only leading blanks go; the newline at the end stays.
        char short_line[] = "  [0-7] x = 1\n";
        s.strip(short_line);
        EXPECT_STREQ(short_line, "[0-7] x = 1\n") << s.name;
        EXPECT_EQ(s.strip(nullptr), nullptr) << s.name;
    }
}

// The calls depend on each other. parseDataType strips the line and keeps the type for
// getDataType, its return value is the index the size functions start from, and getDataNumBufSize
// holds the value that getDataNum then copies out. Another line has to go through the same order.
TEST(NvramPack, TokenizerEntries) {
    char line[] = "  [0-65535] subsystem vendor ID = 4660h\n";
    const int index = parseDataType(line);
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(getDataType(), TYPE_NUM | TYPE_VENDOR_ID);
    EXPECT_EQ(getDataNumSize(line, index), 16);
    // The last two arguments are the bits carried over from earlier fields and how many there are.
    // None are pending here, and 16 bits fill two whole bytes, so no bits remain used afterwards.
    EXPECT_EQ(getDataNumBufSize(line, 16, 0, 0), 2u);
    EXPECT_EQ(getDataNumBufUsed(), 0u);
    std::uint8_t value[2] = {};
    getDataNum(value);
    EXPECT_EQ(value[0], 0x34);
    EXPECT_EQ(value[1], 0x12);

    char lower[] = "[0-7] subsystem device id = 3\n";
    EXPECT_GT(parseDataType(lower), 0);
    EXPECT_EQ(getDataType(), TYPE_NUM) << "keywords match in their exact case only";
    EXPECT_EQ(getDataNumSize(lower, 1), 3);
    // Three bits are already taken, holding 0x5. Three more make six, which still fit one byte,
    // and the count of six is what the next field in that byte has to be given.
    EXPECT_EQ(getDataNumBufSize(lower, 3, 0x5, 3), 1u);
    EXPECT_EQ(getDataNumBufUsed(), 6u);

    const struct {
        const char* max;
        int width;
    } widths[] = {{"1", 1}, {"255", 8}, {"256", 9}, {"4294967295", 32}, {"0", 0}};
    for (const auto& w : widths) {
        const std::string text = std::string("[0-") + w.max + "] Field = 1\n";
        EXPECT_EQ(getDataNumSize(text.c_str(), 1), w.width) << w.max;
    }
    char empty[] = "[0-255] Field =   \n";
    // A value of blanks only yields this marker in place of a byte count, so callers must test for
    // it before using the result as a size.
    EXPECT_EQ(getDataNumBufSize(empty, 8, 0, 0), 0xFFFFFFFFu);
    // The search begins at index 2, past the first match at 1, and returns a position counted from
    // the start of the text, not from where it began.
    EXPECT_EQ(indexOf("a=b=c", '=', 2), 3);
    EXPECT_EQ(indexOf("abc", '=', 0), -1);
    char chars[] = "[\"3\"] Name = \"abc\"\n";
    const int at = parseDataType(chars);
    EXPECT_EQ(getDataType(), TYPE_CHAR);
    EXPECT_EQ(getDataCharSize(chars, at), 3);
    // One byte more than the field and set to zero, so the three copied characters can be compared
    // as a terminated string.
    char out[4] = {};
    getDataChar(chars, 3, out);
    EXPECT_STREQ(out, "abc");
}

// Each shipped default definition packs over its chip type's simulated NVRAM
// image into a valid image: the same bytes apart from the port's own names
// and the checksum, which the packer computes.
TEST(NvramPack, ShippedDefaultsMatchTheAdapters) {
    // Device id of an adapter of the chip type, and the chip type's file.
    const std::map<int, std::pair<int, std::string>> by_chip = {
        {8, {0x5422, "nvram_t8a.dat"}},    {9, {0x5432, "nvram_t8b.dat"}},    {13, {0x8432, "nvram_t13.dat"}},
        {12, {0x2532, "nvram_t12.dat"}},   {15, {0x8001, "nvram_t15.dat"}},   {17, {0x8021, "nvram_t17.dat"}},
        {21, {0x8031, "nvram_t21fe.dat"}}, {24, {0x2031, "nvram_t24fc.dat"}}, {26, {0x8044, "nvram_t26fe.dat"}},
        {25, {0x2261, "nvram_t25fc.dat"}},
    };
    json adapters = json::array();
    std::uint32_t host_no = 1;
    // Every adapter gets its own host number and a serial number made from it, so the ports stay
    // distinct in the simulated host.
    for (const auto& entry : by_chip) {
        adapters.push_back(fvtest::adapter("D" + std::to_string(host_no), entry.second.first, {host_no}));
        ++host_no;
    }
    const std::string folder = brenik::testing::source_path("morix/nvramdefs") + "/default/";
    fvtest::on_host(bktest::host(adapters), [&] {
        std::set<int> checked;
        for (SDMDevice* port = first_port(); port != nullptr; port = port->Next) {
            // The file is chosen by the chip type worked out from the port, not by its place in
            // the list, so the test does not depend on the order in which ports are found.
            const auto found = by_chip.find(static_cast<int>(CoreGetYDQType(port)));
            if (found == by_chip.end()) continue;
            SCOPED_TRACE(found->second.second);
            const std::string path = folder + found->second.second;
            char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
            Image image(512);
            // The id check is on and no serial number is programmed, so the file's ids have to
            // suit the port and its serial field stays out of the comparison's way.
            ASSERT_EQ(updateNvramBuffer(port, path.c_str(), serial, image.data(), 512, 0, 0), 0u);
            EXPECT_EQ(CoreIsValidNvram(port, image.data(), 512), 1);
            // The comparison ends at 0x1FC = 508, where the four-byte checksum starts; the
            // validity check above covers that field. Bytes 0x14 to 0x23 are skipped because they
            // hold the names that differ from port to port.
            for (std::size_t i = 0; i < 0x1FC; ++i) {
                if (i >= 0x14 && i < 0x24) continue;
                EXPECT_EQ(image.bytes[i], port->DeviceCurrentNVRAM[i]) << "byte " << i;
            }
            checked.insert(found->first);
        }
        // Without this, a chip type whose port was not found would pass unnoticed, as the loop
        // above would never open its file.
        for (const auto& entry : by_chip)
            EXPECT_TRUE(checked.count(entry.first) == 1) << "no port of chip type " << entry.first;

        // These are definitions for 256-byte images, and no adapter above has such a chip type.
        // The first port only stands in as the device argument, so the check is on the signature
        // and the byte sum and not against a port's image.
        for (const char* file : {"nvram_t0.dat", "nvram_t1.dat", "nvram_t2.dat"}) {
            SCOPED_TRACE(file);
            char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
            Image image(256);
            ASSERT_EQ(updateNvramBuffer(first_port(), (folder + file).c_str(), serial, image.data(), 256, 0, 0), 0u);
            EXPECT_EQ(brenik::le::load32(image.data()), kSignature);
            EXPECT_EQ(byte_sum(image.data(), 256), 0);
            std::strcpy(serial, "c00042");
            ASSERT_EQ(updateNvramBuffer(first_port(), (folder + file).c_str(), serial, image.data(), 256, 1, 0), 0u);
            // c00042 is 2 x 100000 + 42 = 200042 = 0x030D6A, stored as high, low and middle byte:
            // 03 6A 0D. The serial field of these files starts at 0xF0.
            EXPECT_EQ(Bytes(image.bytes.begin() + 0xF0, image.bytes.begin() + 0xF3), (Bytes{0x03, 0x6A, 0x0D}));
        }
    });
}

}  // namespace

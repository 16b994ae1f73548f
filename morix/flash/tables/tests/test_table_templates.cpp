// The text form of the flash configuration tables: how lines are typed and
// measured, how a data file is laid over a table image (ids, signatures,
// versions, checksums, refusals that leave the bytes past the image alone),
// and how an image is written back through its template and read again.
#include "morix/fwtableutils.h"
#include "morix/logmessage2.h"

#include "../../../foundation/tests/logtest.h"
#include "../../update/tests/flash_versions_host.h"
#include "tables_test_support.h"

#include "brenik/byteorder.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tablestest;

// ---- Tokenizer -------------------------------------------------------------

TEST(TableTokenizer, LinesTypedAndMeasured) {
    // Picks the parse function and the getter that goes with it: fw and board leave their type
    // word for getFwAreaDataType, mpi leaves its own for getMpiDataType.
    enum Parser { fw, board, mpi };
    struct Case {
        const char* name;
        Parser parser;
        std::string line;
        bool typed;          // the parse answers a prefix index
        // Checked for untyped lines as well: a line without a bracket is not typed, yet its
        // keyword bit is still expected here.
        std::uint32_t type;  // the type word
        int width;           // numeric width or character size (-1: not asked)
    };
    // The width is the number of bits the maximum needs: 255 fits in 8, 256 takes 9, and a maximum
    // of 0 takes none. A maximum without the h suffix is decimal. The two short lines pin the
    // length limit: with \r\n counted, 11 characters are typed and 10 are not.
    const Case cases[] = {
        {"blanks and tabs before the field", fw, " \t  [0-FFh] Speed = 3\r\n", true, FA_TYPE_NUM, 8},
        {"indented comment", fw, "\t ; [0-FFh] Speed = 3\r\n", false, FA_TYPE_UNKNOWN, -1},
        {"ten characters and the line end", fw, "[0-1]ab=1\r\n", true, FA_TYPE_NUM, 1},
        {"nine characters and the line end", fw, "[0-1]a=1\r\n", false, FA_TYPE_UNKNOWN, -1},
        {"checksum before serial number", fw, "[0-FFh] Serial Number Checksum = 0\r\n", true,
         FA_TYPE_NUM | FA_TYPE_CHECKSUM, 8},
        {"keyword in any case", fw, "[0-FFFFh] SUBSYSTEM VENDOR ID = 1\r\n", true, FA_TYPE_NUM | FA_TYPE_VENDOR_ID, 16},
        {"16G training meets training first", fw, "[0-1] 16G Training enable = 1\r\n", true,
         FA_TYPE_NUM | FA_TYPE_FEC_TRAINING_ENABLE, 1},
        {"major version number is a version", board, "[0-FFh] Major Version Number = 1\r\n", true,
         FA_TYPE_NUM | BC_TYPE_VERSION, 8},
        {"MPI signature", mpi, "[0-FFFFFFFFh] Table Signature = 5555AAAA\r\n", true,
         FA_TYPE_NUM | MPI_TYPE_SIGNATURE_ID, 32},
        {"no bracket keeps only the keyword", fw, "Signature of the table = 1\r\n", false, FA_TYPE_SIGNATURE_ID, -1},
        {"0-1", fw, "[0-1] Field one = 0\r\n", true, FA_TYPE_NUM, 1},
        {"0-255", fw, "[0-255] Field one = 0\r\n", true, FA_TYPE_NUM, 8},
        {"0-256", fw, "[0-256] Field one = 0\r\n", true, FA_TYPE_NUM, 9},
        {"0-FFFFh", fw, "[0-FFFFh] Field one = 0\r\n", true, FA_TYPE_NUM, 16},
        {"0-FFFFFFFFh", fw, "[0-FFFFFFFFh] Field one = 0\r\n", true, FA_TYPE_NUM, 32},
        {"0-0", fw, "[0-0] Field one = 0\r\n", true, FA_TYPE_NUM, 0},
        {"upper-case H is not hexadecimal", fw, "[0-FFH] Field one = 0\r\n", true, FA_TYPE_NUM, 0},
        {"blanks after the minus", fw, "[0 - FFh] Field one = 0\r\n", true, FA_TYPE_NUM, 8},
        {"no minus sign", fw, "[FFh] Field one = 0\r\n", true, FA_TYPE_NUM, 0},
        {"character field", fw, "[\"16\"] Model name = \"x\"\r\n", true, FA_TYPE_CHAR, 16},
        {"character field, blank after the bracket", fw, "[ \"8\"] Model name = \"x\"\r\n", true, FA_TYPE_CHAR, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy gives the parsers a writable buffer, and the NUL pushed after it ends the
        // string they scan.
        std::vector<char> line(c.line.begin(), c.line.end());
        line.push_back('\0');
        const int index = c.parser == fw      ? parseFwAreaDataType(line.data())
                          : c.parser == board ? parseWennaBoardConfigDataType(line.data())
                                              : parseMpiDataType(line.data());
        // The type word is state left behind by the parse, so it has to be read after the parse
        // call above and through the getter that belongs to the parser used.
        const std::uint32_t type = c.parser == mpi ? getMpiDataType() : getFwAreaDataType();
        EXPECT_EQ(index > 0, c.typed);
        EXPECT_EQ(type, c.type);
        // Rows with -1 are untyped lines, which have no prefix index to measure from.
        if (c.width < 0) continue;
        // The character bit decides how the bracket is read: as a count of characters or as a
        // numeric range turned into bits. MPI lines are measured with the same two functions.
        const int measured = (type & FA_TYPE_CHAR) != 0 ? getFwAreaDataCharSize(line.data(), index)
                                                        : getFwAreaDataNumSize(line.data(), index);
        EXPECT_EQ(measured, c.width);
    }
}

TEST(TableTokenizer, ValuesReadAsHexadecimal) {
    struct Case {
        const char* value;
        std::uint32_t expected;
    };
    // Values are base 16 with or without the h, unlike the range in the bracket, so 255 gives
    // 0x255. Blanks between digits drop out, which makes "1 2" 0x12, while a 0x prefix yields 0.
    const Case cases[] = {{"5Ah", 0x5A}, {"5A", 0x5A},   {"5a", 0x5A},     {"10", 0x10},
                          {"0x10", 0},   {"255", 0x255}, {"  C3  ", 0xC3}, {"1 2", 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string line = std::string("[0-FFFFFFFFh] Value = ") + c.value + "\r\n";
        // This call parses the value, keeps it for getFwAreaDataNum and answers how many bytes
        // that will store. The check on 4 stops the test before a larger count could overrun out.
        ASSERT_EQ(getFwAreaDataNumBufSize(line.c_str(), 32, 0, 0), 4);
        std::uint8_t out[4] = {};
        getFwAreaDataNum(out);
        EXPECT_EQ(brenik::le::load32(out), c.expected);
    }
    // A value with no digits is an error and not a zero, and an h standing alone counts as no
    // digits.
    EXPECT_EQ(getFwAreaDataNumBufSize("[0-FFh] Value = \r\n", 8, 0, 0), FA_ERROR_CODE);
    EXPECT_EQ(getMpiDataNumBufSize("[0-FFh] Value =   h\r\n", 8, 0, 0), MPI_ERROR_CODE);
}

TEST(TableTokenizer, CarriedByteJoinsTheNextField) {
    // Three bits of 5 are pending; a five-bit field of 1A completes the byte.
    EXPECT_EQ(getFwAreaDataNumBufSize("[0-1Fh] b = 1A\r\n", 5, 0x05, 3), 1);
    // 0x1A << 3 is 0xD0, and the pending 5 in the low bits makes 0xD5. As 3 + 5 fills the byte
    // exactly, no bits are left to carry.
    EXPECT_EQ(getFwAreaDataNumBufUsed(), 0u);
    std::uint8_t out[2] = {};
    getFwAreaDataNum(out);
    EXPECT_EQ(out[0], 0xD5);
    // An eight-bit field after three pending bits spills into a second byte.
    EXPECT_EQ(getFwAreaDataNumBufSize("[0-FFh] b = FF\r\n", 8, 0x05, 3), 2);
    // 0xFF << 3 with 5 below it is 0x7FD, eleven bits: FD fills the first byte and 07 is the start
    // of the second. The returned size counts that partial byte, and the used count says that 3 of
    // its bits are taken.
    EXPECT_EQ(getFwAreaDataNumBufUsed(), 3u);
    getFwAreaDataNum(out);
    EXPECT_EQ(out[0], 0xFD);
    EXPECT_EQ(out[1], 0x07);
}

TEST(TableTokenizer, CharacterTextTakenOnlyAtItsSize) {
    char out[9] = {};
    // Seven characters in a field of eight: nothing is copied, not even the part that would fit,
    // so out keeps its zeros.
    getFwAreaDataChar("[\"8\"] Model = \"ABCDEFG\"\r\n", 8, out);
    EXPECT_EQ(std::string(out, 8), std::string(8, '\0'));
    getFwAreaDataChar("[\"8\"] Model = \"ABCDEFGH\"\r\n", 8, out);
    EXPECT_EQ(std::string(out, 8), "ABCDEFGH");
}

TEST(TableTokenizer, EachThreadKeepsItsOwnTypeAndValue) {
    // Runs the whole parse, measure, convert and fetch sequence many times on one line. The type
    // is read last, so it has to survive the calls between, and state shared by the threads would
    // show up as the other line's type or value.
    auto worker = [](const char* line, std::uint32_t expected_type, std::uint8_t expected) {
        bool ok = true;
        for (int i = 0; i < 2000 && ok; ++i) {
            std::string copy = line;
            const int index = parseFwAreaDataType(copy.data());
            const int width = getFwAreaDataNumSize(copy.c_str(), index);
            ok = getFwAreaDataNumBufSize(copy.c_str(), width, 0, 0) == 1;
            std::uint8_t out = 0;
            getFwAreaDataNum(&out);
            ok = ok && out == expected && getFwAreaDataType() == expected_type;
        }
        return ok;
    };
    // Each thread writes its own flag, and the flags are read after both joins, so they need no
    // lock.
    bool a = false;
    bool b = false;
    std::thread first([&] { a = worker("[0-FFh] Checksum = 11\r\n", FA_TYPE_NUM | FA_TYPE_CHECKSUM, 0x11); });
    std::thread second([&] { b = worker("[0-FFh] Signature = 22\r\n", FA_TYPE_NUM | FA_TYPE_SIGNATURE_ID, 0x22); });
    first.join();
    second.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
}

// ---- Writer ------------------------------------------------------------------

struct WriteCase {
    const char* name;
    // Supplies the comments, prefixes and names; the values written in it are replaced by those
    // taken from the image.
    std::string tmpl;
    Bytes image;
    // 0 for a written file, 11 for a template or image that the writer refuses.
    std::uint32_t status;
    std::string output;  // when status is 0
};

TEST(TableWriter, TemplateLinesWrittenWithImageValues) {
    // Fields take bits from the low end of each byte: D5 holds 5 in its low three bits and 1A in
    // the upper five, and C3 follows. A field of no bits leaves the position alone, so Next reads
    // the same byte 42. Bounds are compared as numbers: [100-255] is accepted, but 100h is 256 and
    // lies above FFh. In the case past the image, Two needs two bytes when one is left. The
    // 513-character field is refused although the image holds 600 bytes.
    const WriteCase cases[] = {
        {"comment and blank lines copied, indentation dropped",
         "; table\r\n\r\n   ; indented\r\n[0-FFh] Speed = 3\r\n",
         {0x1F},
         0,
         "; table\r\n\r\n; indented\r\n[0-FFh] Speed = 1F\r\n"},
        {"16- and 32-bit fields",
         "[0-FFFFh] Word = 0\n[0-FFFFFFFFh] Dword = 0\n",
         {0x34, 0x12, 0x78, 0x56, 0x34, 0x12},
         0,
         "[0-FFFFh] Word = 1234\r\n[0-FFFFFFFFh] Dword = 12345678\r\n"},
        {"bit fields 3, 5, 8",
         "[0-7] a field = 0\n[0-1Fh] b field = 0\n[0-FFh] c field = 0\n",
         {0xD5, 0xC3},
         0,
         "[0-7] a field = 5\r\n[0-1Fh] b field = 1A\r\n[0-FFh] c field = C3\r\n"},
        {"character field with a NUL inside",
         "[\"4\"] Name = \"xxxx\"\n",
         {0x41, 0x42, 0x00, 0x43},
         0,
         "[\"4\"] Name = \"AB C\"\r\n"},
        {"character field starting with NUL",
         "[\"4\"] Name = \"xxxx\"\n",
         {0x00, 0x41, 0x42, 0x43},
         0,
         "[\"4\"] Name = \"    \"\r\n"},
        {"zero value", "[0-FFh] Speed = 3\n", {0x00}, 0, "[0-FFh] Speed = 0\r\n"},
        {"short field line still written", "[0-1]a=1\n", {0x01}, 0, "[0-1]a= 1\r\n"},
        {"upper-case H field takes no bits",
         "[0-FFH] Mode = 7\n[0-FFh] Next = 0\n",
         {0x42},
         0,
         "[0-FFH] Mode = 0\r\n[0-FFh] Next = 42\r\n"},
        {"decimal minimum below the maximum", "[100-255] Level = 0\n", {0xC8}, 0, "[100-255] Level = C8\r\n"},
        {"minimum not below the maximum", "[5-5] Level = 0\n", {0x00}, 11, ""},
        {"hexadecimal minimum above the maximum", "[100h-FFh] Level = 0\n", {0x00}, 11, ""},
        {"empty template value", "[0-FFh] Speed =\n", {0x00}, 11, ""},
        {"line that is no field", "Speed = 3 and more\n", {0x00}, 11, ""},
        {"field past the image", "[0-FFh] One = 0\n[0-FFFFh] Two = 0\n", {0x01, 0x02}, 11, ""},
        {"character field above 512 bytes", "[\"513\"] Name = \"x\"\n", Bytes(600, 0x41), 11, ""},
        {"line longer than 4096 bytes", "; " + std::string(5000, 'x') + "\n[0-FFh] Speed = 3\n", {0x01}, 11, ""},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tmpl = put_file("w.tmpl", c.tmpl);
        const std::string out = scratch_dir() + "/w.dat";
        // Clears the file of the previous case; otherwise the check that a refused write creates
        // nothing would find it.
        std::filesystem::remove(out);
        EXPECT_EQ(WriteFwAreaBufferToFile(c.image.data(), static_cast<std::uint32_t>(c.image.size()), tmpl.c_str(),
                                          out.c_str(), 1, 0x1E6B),
                  c.status);
        if (c.status == 0) {
            EXPECT_EQ(file_text(out), c.output);
        } else {
            // Holds even when earlier template lines were good, as in the case whose second field
            // runs past the image.
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        // The MPI writer must answer the same status for the same input. Its text is not compared,
        // and on success it replaces the file written just before.
        EXPECT_EQ(WriteMpiBufferToFile(c.image.data(), static_cast<std::uint32_t>(c.image.size()), tmpl.c_str(),
                                       out.c_str(), 1, 0x1E6B),
                  c.status)
            << "the MPI copy";
    }
}

TEST(TableWriter, AFailedWriteLeavesTheOldFile) {
    const std::string out = put_file("old.dat", "old contents\r\n");
    // The first line is valid and the second has no value, so the refusal comes after a field has
    // already been handled.
    const std::string bad = put_file("bad.tmpl", "[0-FFh] One = 1\n[0-FFh] Two =\n");
    const Bytes image = {1, 2};
    EXPECT_EQ(WriteFwAreaBufferToFile(image.data(), 2, bad.c_str(), out.c_str(), 1, 0x1E6B), 11u);
    EXPECT_EQ(file_text(out), "old contents\r\n");
    // Nothing else was left in the folder.
    int entries = 0;
    // Counts every name that contains old.dat, so a temporary file named after the target would be
    // noticed too.
    for (const auto& e : std::filesystem::directory_iterator(scratch_dir()))
        if (e.path().filename().string().find("old.dat") != std::string::npos) ++entries;
    EXPECT_EQ(entries, 1);

    const std::string good = put_file("good.tmpl", "[0-FFh] One = 1\n");
    ::chmod(out.c_str(), 0600);
    // The mode was narrowed to 0600 just before, so the 0644 checked below has to come from the
    // write and not from the old file.
    EXPECT_EQ(WriteFwAreaBufferToFile(image.data(), 2, good.c_str(), out.c_str(), 1, 0x1E6B), 0u);
    EXPECT_EQ(file_text(out), "[0-FFh] One = 1\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(TableWriter, TargetThatIsNotARegularFile) {
    const std::string tmpl = put_file("one.tmpl", "[0-FFh] One = 1\n");
    const std::string dir = scratch_dir() + "/adir.dat";
    std::filesystem::create_directories(dir);
    const Bytes image = {1};
    // A target that is a directory and a template that does not exist both answer 1, apart from
    // the 11 given for template content that is refused.
    EXPECT_EQ(WriteFwAreaBufferToFile(image.data(), 1, tmpl.c_str(), dir.c_str(), 1, 0x1E6B), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(WriteFwAreaBufferToFile(image.data(), 1, (scratch_dir() + "/none.tmpl").c_str(),
                                      (scratch_dir() + "/x.dat").c_str(), 1, 0x1E6B),
              1u);
}

TEST(TableWriter, RefusalLogsOneErrorLine) {
    // Started before the write, so that the lines read back afterwards include the refusal.
    start_error_log();
    const std::string tmpl = put_file("log.tmpl", "; c\n[0-FFh] One = 1\nnot a field line\n");
    const Bytes image = {1};
    EXPECT_EQ(WriteFwAreaBufferToFile(image.data(), 1, tmpl.c_str(), (scratch_dir() + "/log.dat").c_str(), 1, 0x1E6B),
              11u);
    const auto lines = error_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("log.tmpl line 3"), std::string::npos) << lines[0];
}

TEST(TableCursor, AccessorsFollowTheBitNumbering) {
    // D5 is 11010101 in binary. Bits are counted from the low end, so after a step of 3 bits the
    // next five are D5 >> 3, which is 1A.
    const std::uint8_t image[3] = {0xD5, 0xC3, 0x80};
    FwAreaOffset cursor{};
    initialize_FwAreaOffset(&cursor);
    inc_FwAreaOffset(0, 3, &cursor);
    EXPECT_EQ(cursor.byteOffset, 0);
    EXPECT_EQ(cursor.bitOffset, 3);
    EXPECT_EQ(GetMpiData(image, &cursor, 0, 5, 0), 0x1Au);
    // Bit 3 plus 5 more reaches bit 8, which is reported as byte 1, bit 0. The cursor itself does
    // not move, as the reads below still start at bit 3.
    EXPECT_EQ(GetByteOffset(image, &cursor, 5), 1);
    EXPECT_EQ(GetBitOffset(image, &cursor, 5), 0);
    // The last argument selects the numbering within the byte. With 1, position 3 is counted from
    // the low end; with 0 it is counted from the high end, which is bit 7 - 3 = 4.
    EXPECT_EQ(RetrieveFwAreaData(image, &cursor, 0, 1), 0);  // bit 3 of D5
    EXPECT_EQ(RetrieveFwAreaData(image, &cursor, 0, 0), 1);  // bit 4 from the top of D5
    // One byte and five bits on from byte 0, bit 3: the bits add up to 8 and carry into a second
    // byte step.
    inc_MpiOffset(1, 5, &cursor);
    EXPECT_EQ(cursor.byteOffset, 2);
    EXPECT_EQ(cursor.bitOffset, 0);
    std::uint8_t out[3] = {0xFF, 0xFF, 0xFF};
    // The write starts at bit 2, so the low two bits of out[0] must survive. Ten bits from there
    // end at bit 3 of out[1], which leaves its upper four bits and all of out[2] as they were.
    FwAreaOffset at{0, 2};
    EXPECT_EQ(SetMpiData(out, 0x1A5, &at, 1, 2, 0), 0);  // ten bits: A5 stored, bits above 8 cleared
    EXPECT_EQ(out[0], static_cast<std::uint8_t>((0xA5 << 2) | 0x03));
    EXPECT_EQ(out[1], 0xF2);  // A5 >> 6 = 2 in bits 0-1, bits 2-3 cleared
    EXPECT_EQ(out[2], 0xFF);
}

// ---- Builders over the simulated host -----------------------------------------

constexpr std::uint32_t kHost12 = 1;
constexpr std::uint32_t kHost15Rev1 = 2;
constexpr std::uint32_t kHost15Rev2 = 3;

// One function with a single physical port. The host number is the key by which a build case finds
// its device, and the chip revision decides which major version a preload table may have.
bktest::json function_with_revision(int bus, std::uint32_t host, int revision) {
    return bktest::function(bus, 0, 0, bktest::json::array({bktest::phys_port(host)}), {{"chip_revision", revision}});
}

// Three simulated adapters on separate buses. The last two share the id 0x8001 and differ in chip
// revision, so a major version accepted on one and refused on the other is down to the revision.
bktest::json tables_host() {
    return bktest::host(bktest::json::array({
        bktest::adapter("TBL12", 0x2532, bktest::json::array({function_with_revision(0x40, kHost12, 0)})),
        bktest::adapter("TBL15A", 0x8001, bktest::json::array({function_with_revision(0x41, kHost15Rev1, 1)})),
        bktest::adapter("TBL15B", 0x8001, bktest::json::array({function_with_revision(0x42, kHost15Rev2, 2)})),
    }));
}

// The values as they are typed in the data file, in hexadecimal. The defaults give a file that
// builds for kHost12 in region 0x13; a case overrides just the fields it is about.
struct PreloadSpec {
    std::string signature = "CABA3821";
    // FFFF here and 0 for the device are placeholders in the preload region: the builder stores
    // the adapter's own 1E6B and 1 instead.
    std::string vendor = "FFFF";
    std::string device = "0";
    std::string major = "3";
    // When false, the last word stays but loses its keyword, so the layout is still 16 bytes and
    // only the checksum field is gone.
    bool checksum = true;
};

// A 16-byte preload table: signature 0-3, ids 4-7, major 8, minor 9,
// reserved 10-11, checksum 12-15.
std::string preload_file(const PreloadSpec& s) {
    // The order of the lines is the order of the bytes, since a field has no address of its own.
    // Moving or resizing a line shifts the fields after it and breaks the offsets the cases
    // expect.
    std::string text = "; firmware preload table\r\n";
    text += "[0-FFFFFFFFh] Table Signature = " + s.signature + "\r\n";
    text += "[0-FFFFh] Subsystem Vendor ID = " + s.vendor + "\r\n";
    text += "[0-FFFFh] Subsystem Device ID = " + s.device + "\r\n";
    text += "[0-FFh] File Version Major = " + s.major + "\r\n";
    text += "[0-FFh] File Version Minor = 1\r\n";
    text += "[0-FFFFh] Reserved = 0\r\n";
    text += std::string("[0-FFFFFFFFh] ") + (s.checksum ? "Checksum" : "Spare word") + " = 0\r\n";
    return text;
}

// Selects the update function that run_build calls. The hex32 cases build plain fields with no
// signature or checksum line, which suits the tests of layout and line handling.
enum class Build { fw_area, mpi, hex32 };

struct BuildCase {
    const char* name;
    std::uint32_t host;
    Build builder;
    std::uint32_t region;
    std::string data;
    // The size told to the builder. The buffer itself is longer by the guard bytes.
    std::uint32_t image_size;
    std::uint32_t status;
    // Bytes not listed are not compared. A listed kFill states that the builder must leave that
    // byte unwritten.
    std::vector<std::pair<std::size_t, Bytes>> expect;  // bytes at offsets
    // For conditions that fixed bytes cannot express, such as a checksum that brings a sum to
    // zero; skipped when empty.
    std::function<void(const Bytes&)> check = nullptr;
};

std::uint32_t run_build(Build b, SDMDevice* device, const std::string& path, std::uint8_t* image, std::uint32_t size,
                        std::uint32_t region) {
    switch (b) {
    case Build::fw_area: return updateFwAreaBuffer(device, path.c_str(), image, size, region);
    case Build::mpi: return updateMpiBuffer(device, path.c_str(), image, size, region);
    case Build::hex32: return updateBufferFromHex32File(device, path.c_str(), image, size, region);
    }
    // Each enumerator returns above; this gives the function a value on the remaining path.
    return 0;
}

std::string mpi_file(const std::string& signature) {
    // Places the signature at 0-3, the checksum at 4-7, the ids at 8-11 and the value at 12.
    // 5555AAAA is stored low byte first, as AA AA 55 55.
    return "[0-FFFFFFFFh] Table Signature = " + signature +
           "\r\n[0-FFFFFFFFh] Block Checksum = 0\r\n[0-FFFFh] Subsystem Vendor ID = FFFF\r\n"
           "[0-FFFFh] Subsystem Device ID = FFFF\r\n[0-FFh] Some value = 42\r\n";
}

// Fills the image before a build, so a byte that still holds it was not written. The guard value
// differs from it to keep the area past the image distinguishable.
constexpr std::uint8_t kFill = 0xEE;
constexpr std::uint8_t kGuard = 0xA5;
// Wide enough for the overruns the cases could cause: twenty one-byte fields, or a 20-character
// field, would pass a 16-byte image by 4 bytes.
constexpr std::size_t kGuardBytes = 32;

std::vector<BuildCase> build_cases() {
    // Repeats one line n times, for files with more fields than the image holds or with very many
    // lines.
    const auto lines = [](int n, const std::string& line) {
        std::string text;
        for (int i = 0; i < n; ++i) text += line;
        return text;
    };
    // Refusals by status: 35 for a wrong or absent signature, 11 for ids that do not fit the
    // adapter, 354 for a major version that does not fit the chip revision, 13 for an empty file,
    // and 15 for size, line, value or missing-checksum trouble. Bits gather until a byte is full,
    // so a last group of four is not stored. A value is not cut to its field: F in three bits puts
    // its top bit into the next field, giving 0F. Of an overlong value the low 32 bits remain.
    std::vector<BuildCase> cases = {
        {"preload ids FFFF and 0 take the adapter's",
         kHost12,
         Build::fw_area,
         0x13,
         preload_file({}),
         16,
         0,
         {{0, {0x21, 0x38, 0xBA, 0xCA, 0x6B, 0x1E, 0x01, 0x00, 0x03, 0x01, 0x00, 0x00}}},
         [](const Bytes& image) { EXPECT_EQ(word_sum(image, 0, 16), 0u) << "checksum stored"; }},
        {"preload in the secondary region", kHost12, Build::fw_area, 0x107, preload_file({}), 16, 0, {}},
        {"vendor 1234 in the preload region",
         kHost12,
         Build::fw_area,
         0x13,
         preload_file({.vendor = "1234"}),
         16,
         11,
         {}},
        {"vendor 1234 in the serdes region",
         kHost12,
         Build::fw_area,
         0x2B,
         preload_file({.signature = "5343465A", .vendor = "1234"}),
         16,
         11,
         {}},
        {"serdes device id FFFF is not replaced",
         kHost12,
         Build::fw_area,
         0x2B,
         preload_file({.signature = "5343465A", .device = "FFFF"}),
         16,
         11,
         {}},
        {"serdes with its signature",
         kHost12,
         Build::fw_area,
         0x2B,
         preload_file({.signature = "5343465A", .vendor = "1E6B", .device = "1"}),
         16,
         0,
         {{0, {0x5A, 0x46, 0x43, 0x53, 0x6B, 0x1E, 0x01, 0x00}}}},
        {"serdes with another signature stops at its line",
         kHost12,
         Build::fw_area,
         0x2B,
         preload_file({.signature = "CABA3821", .vendor = "1E6B", .device = "1"}),
         16,
         35,
         {{0, {kFill, kFill, kFill, kFill}}}},
        {"preload signature of another chip type",
         kHost12,
         Build::fw_area,
         0x13,
         preload_file({.signature = "CABA8030"}),
         16,
         35,
         {}},
        {"chip revision 1, major 4",
         kHost15Rev1,
         Build::fw_area,
         0x13,
         preload_file({.signature = "CABA4821", .major = "4"}),
         16,
         354,
         {}},
        {"chip revision 1, major 3",
         kHost15Rev1,
         Build::fw_area,
         0x13,
         preload_file({.signature = "CABA4821", .major = "3"}),
         16,
         0,
         {}},
        {"chip revision 2, major 3",
         kHost15Rev2,
         Build::fw_area,
         0x13,
         preload_file({.signature = "CABA4821", .major = "3"}),
         16,
         354,
         {}},
        {"chip revision 2, major 4",
         kHost15Rev2,
         Build::fw_area,
         0x13,
         preload_file({.signature = "CABA4821", .major = "4"}),
         16,
         0,
         {}},
        {"preload without a checksum field",
         kHost12,
         Build::fw_area,
         0x13,
         preload_file({.checksum = false}),
         16,
         15,
         {}},
        {"bit fields 3, 5, 8",
         kHost12,
         Build::hex32,
         0,
         "[0-7] a = 5\n[0-1Fh] b = 1A\n[0-FFh] c = C3\n",
         4,
         0,
         {{0, {0xD5, 0xC3, kFill}}}},
        {"a too wide value spills into the next field",
         kHost12,
         Build::hex32,
         0,
         "[0-7] a = F\n[0-1Fh] b = 0\n",
         4,
         0,
         {{0, {0x0F}}}},
        {"trailing four bits stay unwritten",
         kHost12,
         Build::hex32,
         0,
         "[0-FFh] a = 12\n[0-Fh] b = 3\n",
         4,
         0,
         {{0, {0x12, kFill}}}},
        {"character field of the declared size",
         kHost12,
         Build::hex32,
         0,
         "[\"4\"] Name = \"ABCD\"\n[\"4\"] Other = \"ABC\"\n",
         8,
         0,
         {{0, {'A', 'B', 'C', 'D', 0, 0, 0, 0}}}},
        {"MPI signature in the wrong byte order", kHost12, Build::mpi, 0x41, mpi_file("AAAA5555"), 4352, 35, {}},
        {"MPI block checksums",
         kHost12,
         Build::mpi,
         0x41,
         mpi_file("5555AAAA"),
         4352,
         0,
         {{0, {0xAA, 0xAA, 0x55, 0x55}}, {8, {0x6B, 0x1E, 0x01, 0x00, 0x42}}},
         [](const Bytes& image) {
             // The three ranges cover the 4352 bytes without a gap: 1280, then 1536 twice. Each
             // must sum to zero by itself, although the data file has a single checksum line.
             EXPECT_EQ(word_sum(image, 0, 1280), 0u);
             EXPECT_EQ(word_sum(image, 1280, 2816), 0u);
             EXPECT_EQ(word_sum(image, 2816, 4352), 0u);
         }},
        {"MPI image under 4352 bytes", kHost12, Build::mpi, 0x41, mpi_file("5555AAAA"), 4351, 15, {}},
        // Refusals decided for input the table cannot hold: nothing past the image.
        {"fields past a 16-byte image",
         kHost12,
         Build::hex32,
         0,
         lines(20, "[0-FFh] Byte = 77\n"),
         16,
         15,
         {{0, Bytes(16, 0x77)}}},
        {"a word across the image end", kHost12, Build::fw_area, 0x13, preload_file({}), 14, 15, {}},
        {"character field above 512 bytes",
         kHost12,
         Build::hex32,
         0,
         "[\"5000\"] Name = \"x\"\n",
         8192,
         15,
         {{0, {kFill, kFill}}}},
        {"character field past the image", kHost12, Build::hex32, 0, "[\"20\"] Name = \"x\"\n", 16, 15, {}},
        // Whole lines.
        {"a long comment with a field in its tail stays a comment",
         kHost12,
         Build::hex32,
         0,
         "; " + std::string(140, 'c') + " [0-FFh] Tail = 5\n[0-FFh] Real = 9\n",
         4,
         0,
         {{0, {0x09, kFill}}}},
        {"a 120-character value line keeps its value",
         kHost12,
         Build::hex32,
         0,
         "[0-FFFFFFFFh] Word" + std::string(90, ' ') + " = 12345678\n",
         4,
         0,
         {{0, {0x78, 0x56, 0x34, 0x12}}}},
        {"a 5000-character line",
         kHost12,
         Build::hex32,
         0,
         "; " + std::string(5000, 'x') + "\n[0-FFh] a = 1\n",
         4,
         15,
         {{0, {kFill}}}},
        // Bad input.
        {"a 4000-character value",
         kHost12,
         Build::hex32,
         0,
         "[0-FFFFFFFFh] Word = " + std::string(4000, '7') + "\n",
         4,
         0,
         {{0, {0x77, 0x77, 0x77, 0x77}}}},
        {"a maximum beyond 32 bits",
         kHost12,
         Build::hex32,
         0,
         "[0-FFFFFFFFFh] Wide = 1\n",
         4,
         0,
         {{0, {0x01, 0x00, 0x00, 0x00}}}},
        {"an empty value", kHost12, Build::hex32, 0, "[0-FFh] a = 1\n[0-FFh] b =\n", 4, 15, {{0, {0x01, kFill}}}},
        {"NUL bytes in a line",
         kHost12,
         Build::hex32,
         0,
         std::string("[0-FFh] a = 1\n[0-FFh] b") + '\0' + " = 2\n[0-FFh] c = 3\n",
         4,
         0,
         {{0, {0x01, 0x03, kFill}}}},
        {"CR-only line ends make one line",
         kHost12,
         Build::hex32,
         0,
         "[0-FFh] a = 1\r[0-FFh] b = 2\r",
         4,
         0,
         {{0, {0x00, kFill}}}},
        {"10,000 fields", kHost12, Build::hex32, 0, lines(10000, "[0-FFh] Byte = 5A\n"), 10000, 0, {{9999, {0x5A}}}},
        {"comments only", kHost12, Build::hex32, 0, lines(50, "; nothing here\n"), 4, 0, {{0, Bytes(4, kFill)}}},
        {"comments only, as a preload table", kHost12, Build::fw_area, 0x2B, lines(50, "; nothing here\n"), 4, 35, {}},
        {"empty file", kHost12, Build::hex32, 0, "", 4, 13, {}},
    };
    return cases;
}

TEST(TableBuilders, DataFilesLaidOverImages) {
    fvtest::on_host(tables_host(), [] {
        for (const BuildCase& c : build_cases()) {
            SCOPED_TRACE(c.name);
            // Looked up for each case, since the adapter and its chip revision decide which ids,
            // signatures and versions are accepted.
            SDMDevice* device = fvtest::port_of(c.host);
            ASSERT_NE(device, nullptr);
            const std::string path = put_file("case.dat", c.data);
            // The image and its guard are one allocation, so a write past the image lands in bytes
            // the test can inspect instead of in unrelated memory.
            Bytes image(c.image_size + kGuardBytes, kFill);
            std::fill(image.begin() + c.image_size, image.end(), kGuard);
            // Restarted for each case, so that the count below covers this build alone.
            start_error_log();
            EXPECT_EQ(run_build(c.builder, device, path, image.data(), c.image_size, c.region), c.status);
            // Checked for refused builds as well as good ones; ASSERT stops at the first changed
            // byte rather than reporting up to 32.
            for (std::size_t i = c.image_size; i < image.size(); ++i) ASSERT_EQ(image[i], kGuard) << "guard " << i;
            for (const auto& [offset, bytes] : c.expect)
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    EXPECT_EQ(image[offset + i], bytes[i]) << "byte " << offset + i;
            // The copy leaves the guard out, so a check sees the image alone.
            if (c.check) c.check(Bytes(image.begin(), image.begin() + c.image_size));
            const auto errors = error_lines();
            // A good build logs no error and a refused one logs exactly one, which is also what
            // makes errors[0] valid.
            ASSERT_EQ(errors.size(), c.status == 0 ? 0u : 1u);
            if (c.status != 0) {
                // Every refusal names the data file and a line, even those about the whole table,
                // such as a missing checksum or an empty file.
                EXPECT_NE(errors[0].find("case.dat line "), std::string::npos) << errors[0];
            }
        }
        Bytes image(16);
        // A null device has its own status, 8, while a data file that does not exist answers 1.
        EXPECT_EQ(updateFwAreaBuffer(nullptr, "x", image.data(), 16, 0x13), 8u);
        EXPECT_EQ(updateFwAreaBuffer(fvtest::port_of(kHost12), (scratch_dir() + "/missing.dat").c_str(), image.data(),
                                     16, 0x13),
                  1u);
        // Sixteen bytes are too few for an MPI image, which would give 15, yet the answer is 1:
        // the missing file is reported ahead of the size.
        EXPECT_EQ(
            updateMpiBuffer(fvtest::port_of(kHost12), (scratch_dir() + "/missing.dat").c_str(), image.data(), 16, 0x41),
            1u);
    });
}

// Writing an image through a template and building it back over an erased
// image gives the same bytes: whole bytes, runs of bit fields, a whole-byte
// field that starts mid-byte, a long character field, and the writer's
// decimal and upper-case-H prefixes.
TEST(TableBuilders, WrittenImagesLoadBackAlike) {
    fvtest::on_host(tables_host(), [] {
        SDMDevice* device = fvtest::port_of(kHost12);
        ASSERT_NE(device, nullptr);
        // The bit fields add up to whole bytes: 3 + 8 + 5 is 16, and 1 + 7 is 8. That matters,
        // because the builder does not store a last incomplete byte and the comparison would then
        // fail.
        const std::string tmpl = put_file("round.tmpl",
                                          "; round trip\r\n"
                                          "[0-FFFFFFFFh] First word = 0\r\n"
                                          "[0-7] Three bits = 0\r\n"
                                          "[0-FFh] Mid-byte byte = 0\r\n"
                                          "[0-1Fh] Five bits = 0\r\n"
                                          "[0-FFFFh] A word = 0\r\n"
                                          "[\"100\"] Long text = \"\"\r\n"
                                          "[100-255] Decimal range = 0\r\n"
                                          "[0-FFH] Takes no bits = 0\r\n"
                                          "[0-1] One bit = 0\r\n"
                                          "[0-7Fh] Seven bits = 0\r\n");
        // The terms follow the template: the first word, the 3-8-5 run, the 16-bit word, the text,
        // the decimal range, and the 1-7 pair. The field of no bits adds nothing.
        Bytes table(4 + 2 + 2 + 100 + 1 + 1);
        // Neighbouring bytes differ, so a field shifted by a byte would show. Bytes 4 and 5 become
        // 9F and C4, which the 3-8-5 run splits into 7, 93 and 18.
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 37 + 11);
        // The text field covers bytes 8 to 107 and gets letters, because the writer turns a NUL
        // into a blank and such a byte would not come back the same.
        for (std::size_t i = 8; i < 108; ++i) table[i] = static_cast<std::uint8_t>('A' + i % 26);
        const std::string out = scratch_dir() + "/round.dat";
        ASSERT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()), tmpl.c_str(),
                                          out.c_str(), 1, 0x1E6B),
                  0u);
        Bytes rebuilt(table.size() + kGuardBytes, 0xFF);
        std::fill(rebuilt.begin() + static_cast<std::ptrdiff_t>(table.size()), rebuilt.end(), kGuard);
        // Built with the hex32 function because this table has neither signature nor checksum. The
        // size passed leaves out the guard, and the data file is the one just written.
        ASSERT_EQ(
            updateBufferFromHex32File(device, out.c_str(), rebuilt.data(), static_cast<std::uint32_t>(table.size()), 0),
            0u);
        // The generated data file is printed on a mismatch, which shows whether the writer or the
        // builder got a field wrong.
        EXPECT_EQ(Bytes(rebuilt.begin(), rebuilt.begin() + static_cast<std::ptrdiff_t>(table.size())), table)
            << file_text(out);
        EXPECT_EQ(rebuilt.back(), kGuard);
    });
}

}  // namespace

// Saved NVRAM files and NVRAM loaded from files: the writer's text for bit,
// byte and character fields, character fields longer than 32 bytes, long
// lines, lines that are neither comments nor fields, refusals that keep an
// older file, the all-adapter names, the round trip save-then-load per chip
// type (256-byte chips too) read back by a later process, the all-ports
// load's result, the global NVRAM signature, and the one-port saves' and
// loads' XML status.
#include "morix/nvramfiles.h"
#include "nvrampack_internal.h"
#include "morix/savenvram.h"

#include "morix/chiptype.h"
#include "morix/nvramcommit.h"
#include "morix/optionstate.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "bksdm/sd_flash.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// The same name gives the same folder in a later process, which is how tests pass files along.
// Contents already there are kept.
std::string folder(const std::string& name) {
    const std::string dir = brenik::paths::resolve("/tmp/nvram-files/" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

// Binary mode keeps "\n" and "\r\n" exactly as given. The temporary stream closes at the end of
// the statement, so the file is complete when its path is returned.
std::string write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The width is expressed through the maximum: 4 gives [0-15], 32 gives [0-4294967295]. A width of
// 64 is handled apart because shifting a 64-bit value by 64 is undefined.
std::string num(unsigned width, const std::string& name, const std::string& value) {
    const std::uint64_t max = width >= 64 ? ~0ull : (1ull << width) - 1;
    return "[0-" + std::to_string(max) + "] " + name + " = " + value + "\n";
}

std::string chars(unsigned size, const std::string& name, const std::string& value) {
    return "[\"" + std::to_string(size) + "\"] " + name + " = \"" + value + "\"\n";
}

// An absent file reads as "<missing>", so a comparison can tell it from a file that exists but is
// empty.
std::string read_text(const std::string& path) { return brenik::files::read_file(path).value_or("<missing>"); }

// Bytes one test process leaves for a later one to compare against: the
// processes share the test's root, not their memory.
void leave_bytes(const std::string& path, const Bytes& bytes) { ASSERT_TRUE(brenik::files::write_atomic(path, bytes)); }

// An absent file gives an empty vector. Callers therefore assert the size before comparing, which
// also catches an earlier process that left nothing.
Bytes left_bytes(const std::string& path) {
    const std::string text = brenik::files::read_file(path).value_or("");
    return Bytes(text.begin(), text.end());
}

struct WriterCase {
    const char* name;
    // The values in these lines are placeholders. The writer takes names and widths from the
    // definition and the values from `image`.
    std::string definition;
    Bytes image;
    std::string saved;
};

// The writer over hand-built images: what each field shows and where the
// cursor goes next.
TEST(SavedNvramWriter, FieldValuesAndLines) {
    Bytes sixteen{'A', 'B', 'C', 'D', 'E', 'F', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes forty(40, 'x');
    // The byte after the forty characters is 42. The field named After shows it only if the cursor
    // moved by all 40 bytes.
    forty.push_back(0x2A);
    const std::string long_name(100, 'n');
    // Bits are taken from the lowest up. 0xA5 gives 5, then 10. In 0x3F 0xC2 the first field takes
    // 0xF; the 8-bit one takes 3 as its low half and 2 as its high half, 0x23 or 35; 0xC, 12, is
    // left. Field lines end in "\r\n", copied lines keep their "\n".
    const WriterCase cases[] = {
        {"two 4-bit fields read from the low and the high half of one byte",
         num(4, "Low", "0") + num(4, "High", "0"),
         {0xA5},
         "[0-15] Low = 5\r\n[0-15] High = 10\r\n"},
        {"bit fields of 1, 3, 2 and 2 bits",
         num(1, "A", "0") + num(3, "B", "0") + num(2, "C", "0") + num(2, "D", "0"),
         {0b10'01'101'1},
         "[0-1] A = 1\r\n[0-7] B = 5\r\n[0-3] C = 1\r\n[0-3] D = 2\r\n"},
        {"a 32-bit field with every bit set",
         num(32, "All", "0"),
         {0xFF, 0xFF, 0xFF, 0xFF},
         "[0-4294967295] All = 4294967295\r\n"},
        {"a whole-byte field after a 4-bit field reads its bits from the lowest up, as packed",
         num(4, "Nibble", "0") + num(8, "Byte", "0") + num(4, "Rest", "0"),
         {0x3F, 0xC2},
         "[0-15] Nibble = 15\r\n[0-255] Byte = 35\r\n[0-15] Rest = 12\r\n"},
        {"seven letters then zeros: the letters and nine blanks", chars(16, "Model", "x"), sixteen,
         "[\"16\"] Model = \"ABCDEFG         \"\r\n"},
        {"a first byte of 0: blanks only", chars(4, "Empty", "x"), {0, 'A', 'B', 'C'}, "[\"4\"] Empty = \"    \"\r\n"},
        {"a control byte between letters shows a blank in its place",
         chars(4, "Ctl", "x"),
         {'A', 0x07, 'B', 'C'},
         "[\"4\"] Ctl = \"A BC\"\r\n"},
        {"a 40-character field is written whole and the next field follows it",
         chars(40, "Forty", "x") + num(8, "After", "0"), forty,
         "[\"40\"] Forty = \"" + std::string(40, 'x') + "\"\r\n[0-255] After = 42\r\n"},
        {"comments lose their indentation, empty lines stay, a line that is no field is copied as it is",
         "   ; a comment\n\njust some words\n" + num(8, "B", "0"),
         {7},
         "; a comment\n\njust some words\n[0-255] B = 7\r\n"},
        {"a 120-character line is one field", num(8, long_name, "0"), {9}, "[0-255] " + long_name + " = 9\r\n"},
    };
    const std::string dir = folder("writer");
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string def = write_text(dir + "/def.dat", c.definition);
        const std::string out = dir + "/saved.dat";
        // The last argument turns the id comparison off, so the zeros passed as the adapter's ids
        // do not matter.
        ASSERT_EQ(DumpNVRAMtoFile(c.image.data(), static_cast<std::uint32_t>(c.image.size()), def.c_str(), out.c_str(),
                                  0, 0, 1),
                  0u);
        EXPECT_EQ(read_text(out), c.saved);
    }
}

struct RefusalCase {
    const char* name;
    std::string definition;
    std::uint32_t size;
    // 0 makes the writer compare the ids in the definition with the adapter's. The cases that are
    // not about ids set it to 1, so their 15 has its cause in the definition.
    int skip_ids;
    std::uint32_t status;
};

// A definition the writer cannot follow, or a target it must not replace:
// the older saved file stays as it was.
TEST(SavedNvramWriter, RefusalsKeepTheOlderFile) {
    // 4660 is 0x1234 and 22136 is 0x5678, the two little-endian values held by the four image
    // bytes below.
    const std::string ids = num(16, "subsystem vendor ID", "4660") + num(16, "subsystem device ID", "22136");
    const RefusalCase cases[] = {
        {"a vendor id other than the adapter's", ids, 4, 0, 15},
        {"a minimum not below the maximum", "[5-5] Odd = 1\n", 4, 1, 15},
        {"an empty value", "[0-255] Empty = \n", 4, 1, 15},
        {"a field past the image", num(32, "A", "0") + num(8, "B", "0"), 4, 1, 15},
        {"a line over 4096 bytes", num(8, std::string(5000, 'n'), "0"), 4, 1, 15},
    };
    const std::string dir = folder("refusals");
    const Bytes image{0x34, 0x12, 0x78, 0x56};
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/saved.dat";
        // Written anew for each case, so a file damaged by one refusal cannot hide or cause a
        // failure in the next.
        ASSERT_TRUE(brenik::files::write_atomic(out, std::string("older save\r\n")));
        const std::string def = write_text(dir + "/def.dat", c.definition);
        // The vendor id passed is 0x1235, one more than the definition's 0x1234, which is what the
        // first case is refused for. The device id comes before the vendor id in the argument
        // list.
        EXPECT_EQ(DumpNVRAMtoFile(image.data(), c.size, def.c_str(), out.c_str(), 0x5678, 0x1235, c.skip_ids),
                  c.status);
        EXPECT_EQ(read_text(out), "older save\r\n");
    }
    // The same ids pass when they are the adapter's.
    const std::string def = write_text(dir + "/ids.dat", ids);
    const std::string out = dir + "/ids-saved.dat";
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 4, def.c_str(), out.c_str(), 0x5678, 0x1234, 0), 0u);
    EXPECT_EQ(read_text(out), "[0-65535] subsystem vendor ID = 4660\r\n[0-65535] subsystem device ID = 22136\r\n");

    // A target that is a directory is answered with 1 and stays a directory; the writer must not
    // remove it to make room. An absent definition file gets the same status.
    std::filesystem::create_directories(dir + "/a-folder");
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 4, def.c_str(), (dir + "/a-folder").c_str(), 0x5678, 0x1234, 0), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/a-folder"));
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 4, (dir + "/no-such.dat").c_str(), out.c_str(), 0x5678, 0x1234, 0), 1u);
}

// 10,000 fields through the writer: 1-bit fields fill a 1250-byte image
// exactly; byte fields run past a 512-byte image and stop at the first one
// outside it, writing nothing.
TEST(SavedNvramWriter, TenThousandFields) {
    const std::string dir = folder("ten-thousand");
    std::string bits;
    std::string bytes;
    for (int i = 0; i < 10000; ++i) {
        bits += num(1, "B", "0");
        bytes += num(8, "Byte", "0");
    }
    // 1250 bytes hold exactly 10,000 bits, so the last one-bit field ends on the last bit of the
    // image and a bound wrong by one would refuse it.
    Bytes image(1250, 0);
    // Sets the highest bit of the last byte, the one the 10,000th field reads. Its line must say 1
    // while all the others say 0, which proves the cursor did not drift.
    image.back() = 0x80;
    const std::string out = dir + "/saved.dat";
    const std::string bit_def = write_text(dir + "/bits.dat", bits);
    ASSERT_EQ(DumpNVRAMtoFile(image.data(), 1250, bit_def.c_str(), out.c_str(), 0, 0, 1), 0u);
    const std::string saved = read_text(out);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = saved.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 10000u);
    // The tail compared, "[0-1] B = 1" with its line end, is 13 characters long.
    EXPECT_EQ(saved.substr(saved.size() - 13), "[0-1] B = 1\r\n");
    const std::string byte_def = write_text(dir + "/bytes.dat", bytes);
    // The 513th byte field is the first outside the image. By then 512 lines had been formed, yet
    // the older file must still hold the complete earlier save.
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 512, byte_def.c_str(), out.c_str(), 0, 0, 1), 15u);
    EXPECT_EQ(read_text(out), saved);
}

TEST(SavedNvramWriter, CursorAndBitAccess) {
    // Starts at values other than 0 so that the initialisation has something to clear.
    NVRAMOffset cursor{9, 9};
    initialize_NVRAMOffset(&cursor);
    EXPECT_EQ(cursor.byteOffset, 0u);
    EXPECT_EQ(cursor.bitOffset, 0u);
    inc_NVRAMOffset(1, 5, &cursor);
    // The bit offset carries into the byte offset: 5 + 6 is 11 bits, one byte and 3 bits, so the
    // cursor goes from byte 1, bit 5 to byte 2, bit 3.
    inc_NVRAMOffset(0, 6, &cursor);
    EXPECT_EQ(cursor.byteOffset, 2u);
    EXPECT_EQ(cursor.bitOffset, 3u);
    // Bit 3 of byte 2, where the cursor now stands, is the one bit set. Reading one bit there
    // gives 1, and reading none gives 0.
    const Bytes image{0x00, 0x00, 0b0000'1000};
    EXPECT_EQ(RetrieveData(image.data(), &cursor, 0, 1), 1u);
    EXPECT_EQ(RetrieveData(image.data(), &cursor, 0, 0), 0u);
    // The leading decimal digits are converted and the text behind them is ignored; a null pointer
    // gives 0.
    EXPECT_EQ(GetBitMask("42 bytes"), 42u);
    EXPECT_EQ(GetBitMask(nullptr), 0u);
}

struct PrefixReaderCase {
    const char* name;
    std::string definition;
    std::uint32_t status;
    std::string copied;  // what reached the saved file
    std::string prefix;  // currBuildStr after a field line
    std::uint8_t str_flag;
    // Has one 0xFF byte per counted byte: 0xFF for a count of 1, 0xFFFF for 2, 0xFFFFFFFF for 4.
    // It is compared after a successful read.
    std::uint32_t mask;
    std::string said;
};

// The rewind is needed because the reader starts at the current position, which is the end of the
// file after the text was put in.
std::FILE* text_stream(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    return f;
}

std::string stream_text(std::FILE* f) {
    // Going back to the start also satisfies the C rule that a stream must be repositioned or
    // flushed between writing and reading.
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// The older prefix reader: each case on a thread of its own, so its line
// counter starts at 0.
TEST(OlderLineReaders, PrefixReader) {
    // Here the number after the '-' is a byte count, not a maximum: [1-2] counts 2 and [0-1]
    // counts 1. 4294967297 is 2^32 + 1, which would turn into a valid 1 if kept in 32 bits. Status
    // 0 stands both for errors and for the end of the file, and the message tells most of them
    // apart.
    const PrefixReaderCase cases[] = {
        {"comment and empty lines copied, then a 2-byte numeric field", "  ; note\n\n[1-2] Speed = 4\n", 1,
         "; note\n\n", "[1-2] Speed = ", 0, 0xFFFFu, ""},
        {"a quote before the first '-': a character field of 4 bytes", "[\"-4\"] Name = \"ab\"\n", 1, "",
         "[\"-4\"] Name = ", 1, 0xFFFFFFFFu, ""},
        {"a count of 1", "; c\n[0-1] Flag = 1\n", 1, "; c\n", "[0-1] Flag = ", 0, 0xFFu, ""},
        {"a count of 0", "\n[1-0] Zero = 1\n", 0, "\n", "", 0, 0, "Error: Invalid source line number 2\n"},
        {"a count above 8 counts as 0", "[0-9] Nine = 1\n", 0, "", "", 0, 0, "Error: Invalid source line number 1\n"},
        {"a ten-digit count does not wrap to a small one", "[0-4294967297] Wide = 1\n", 0, "", "", 0, 0,
         "Error: Invalid source line number 1\n"},
        {"no '=' on the line", ";\n;\n[0-2] Nothing\n", 0, ";\n;\n", "", 0, 0, "Error: Invalid source line number 3\n"},
        {"only comments: the end of the file", "; a\n;b\n", 0, "; a\n;b\n", "", 0, 0, ""},
        {"a 5000-character field line is refused", "[0-2] " + std::string(5000, 'n') + " = 1\n", 0, "", "", 0, 0, ""},
    };
    for (const PrefixReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread is joined before the next case starts, so what it captures by reference stays
        // alive and no two cases run at once.
        std::thread([&] {
            std::FILE* def = text_stream(c.definition);
            std::FILE* saved = std::tmpfile();
            // Fetched inside the thread, because the reader running there leaves the prefix and
            // the character flag in that thread's state.
            auto& state = morix::nvram::writer_line_state();
            state.currBuildStr.clear();
            std::uint32_t mask = 0;
            std::uint32_t status = 9;
            const std::string said = fvtest::printed([&] { status = BuildPreFixStringFromDefFile(def, saved, &mask); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(said, c.said);
            EXPECT_EQ(stream_text(saved), c.copied);
            // On failure the prefix, the flag and the mask are not part of the result, so they are
            // compared for a status of 1 only.
            if (c.status == 1) {
                EXPECT_EQ(state.currBuildStr, c.prefix);
                EXPECT_EQ(state.strFlag, c.str_flag);
                EXPECT_EQ(mask, c.mask);
            }
            std::fclose(def);
            std::fclose(saved);
        }).join();
    }
}

// The prefix reader's counter goes on across calls: the second field line
// that fails is reported by its line number in the file.
TEST(OlderLineReaders, LineNumbersCountAcrossCalls) {
    std::thread([] {
        std::FILE* def = text_stream("; a\n[0-1] One = 1\n\n[0-0] Bad = 1\n");
        std::uint32_t mask = 0;
        // A null output stream is accepted: comments and empty lines are then read past without
        // being copied.
        EXPECT_EQ(BuildPreFixStringFromDefFile(def, nullptr, &mask), 1u);
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(BuildPreFixStringFromDefFile(def, nullptr, &mask), 0u); }),
                  "Error: Invalid source line number 4\n");
        std::fclose(def);
    }).join();
}

struct SuffixReaderCase {
    const char* name;
    // Tells the reader how to take the text after '=': 1 for a quoted character value, 0 for a
    // decimal number. It is put into the line state by hand, where the prefix reader would have
    // set it.
    std::uint8_t str_flag;
    std::string source;
    std::uint32_t status;
    std::uint32_t value;
    std::string said;
};

TEST(OlderLineReaders, SuffixReader) {
    // Characters are packed from the low byte up: 'A', 'B', 'C' are 0x41, 0x42, 0x43 and give
    // 0x434241. From "ABCDEFG" four fit, giving 0x44434241. Blanks and a carriage return after a
    // number do not disturb it.
    const SuffixReaderCase cases[] = {
        {"comments and empty lines skipped, a decimal value", 0, "; x\n\n[1-2] Speed = 1234 \r\n", 1, 1234, ""},
        {"a character value, first character in the low byte", 1, "[\"-4\"] Name = \"ABC\"\n", 1, 0x434241, ""},
        {"only the first four characters are packed", 1, "N = \"ABCDEFG\"\n", 1, 0x44434241, ""},
        {"an empty character value", 1, "N = \"\"\n", 1, 0, ""},
        {"a numeric line without a value", 0, ";\n[1-2] Speed = \n", 0, 77, "Error: Invalid source line number 2\n"},
        {"a character line without its closing quote", 1, "N = \"AB\n", 0, 77, "Error: Invalid source line number 1\n"},
        {"a line without '='", 0, "Speed 12\n", 0, 77, "Error: Invalid source line number 1\n"},
        {"only comments: the end of the file", 0, ";\n\n", 0, 77, ""},
    };
    for (const SuffixReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread([&] {
            std::FILE* source = text_stream(c.source);
            morix::nvram::writer_line_state().strFlag = c.str_flag;
            // 77 is what the failing cases expect back, so it shows that the reader leaves the
            // caller's value alone when it returns 0.
            std::uint32_t value = 77;
            std::uint32_t status = 9;
            EXPECT_EQ(fvtest::printed([&] { status = BuildSuffixStringFromDefFile(source, &value); }), c.said);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(value, c.value);
            std::fclose(source);
        }).join();
    }
}

TEST(GlobalNvramSignature, FourBytesDecide) {
    const Bytes good{'Y', 'D', 'Q', ' '};
    const Bytes bad{'Y', 'D', 'Q', 'X', 0, 0};
    EXPECT_EQ(isValidGlobalNVRAMSignature(good.data(), 4), 1u);
    // The stated size may be larger than the buffer, 1000 against 4 bytes here, so the check must
    // not look beyond the first four bytes. A size below 4 is answered as invalid.
    EXPECT_EQ(isValidGlobalNVRAMSignature(good.data(), 1000), 1u);
    EXPECT_EQ(isValidGlobalNVRAMSignature(bad.data(), 6), 0u);
    EXPECT_EQ(isValidGlobalNVRAMSignature(good.data(), 3), 0u);
    // A null buffer gets 27, which is non-zero like the answer for a valid signature. Callers have
    // to compare with 1 and not merely test for non-zero.
    EXPECT_EQ(isValidGlobalNVRAMSignature(nullptr, 4), 27u);
}

// ---- over the simulated host -------------------------------------------------

struct Chip {
    int chip;
    int device_id;
    std::uint32_t host_no;
};

// Host numbers run from 1 to 7 in table order, and tests below address single ports by them: host
// 4 is the chip type 24 port that the factory saves use.
const Chip kChips[] = {{12, 0x2532, 1}, {15, 0x8001, 2}, {21, 0x8031, 3}, {24, 0x2031, 4},
                       {25, 0x2261, 5}, {26, 0x8044, 6}, {27, 0x2281, 7}};

// Each adapter is named like "S12/..", with a slash and dots, so that file names made from its
// serial number or model have something to replace.
json chips_host() {
    json adapters = json::array();
    for (const Chip& c : kChips)
        adapters.push_back(fvtest::adapter("S" + std::to_string(c.chip) + "/..", c.device_id, {c.host_no}));
    return bktest::host(adapters);
}

// Saving looks up its definitions in the installation folder, so tests that save call this first.
// Existing files are overwritten, which makes a repeated call harmless.
void install_definitions() {
    const std::string to = std::string(TUVOGetInstallationDir()) + "/nvramdefs";
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// Saving a port's NVRAM and loading the saved file leaves the adapter's
// NVRAM as it was, for a process that comes later.
TEST(SavedNvramFiles, SaveThenLoadKeepsTheNvramPerChipType) {
    const json host = chips_host();
    const std::string dir = folder("round-trip");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        for (std::size_t i = 0; i < std::size(kChips); ++i) {
            const Chip& c = kChips[i];
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            ASSERT_EQ(CoreGetYDQType(port), c.chip);
            const std::uint32_t size = GetNvramImageSize(port);
            // Taken before the save and the load, since the load may change the port's record. It
            // goes to a file because the comparison happens in another process.
            leave_bytes(dir + "/chip" + std::to_string(c.chip) + ".before",
                        Bytes(port->DeviceCurrentNVRAM, port->DeviceCurrentNVRAM + size));
            const std::string path = dir + "/chip" + std::to_string(c.chip) + ".dat";
            const std::string said =
                fvtest::printed([&] { EXPECT_EQ(SaveSingleAdapterNVRAMToFile(port, path.c_str()), 0u); });
            EXPECT_NE(said.find("HBA Parameters saved successfully (HBA"), std::string::npos) << said;
            // Field lines end in "\r\n", so finding one shows that fields were written and not
            // just the definition's comments.
            EXPECT_NE(read_text(path).find("\r\n"), std::string::npos);
            EXPECT_EQ(UpdateAdapterNVRAMFromFile(port, path.c_str()), 0u);
        }
    });
    fvtest::in_later_process(host, [&] {
        for (std::size_t i = 0; i < std::size(kChips); ++i) {
            const Chip& c = kChips[i];
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            Bytes now(512);
            // Asks the adapter through the library instead of reading the port's record, so the
            // comparison is with what the adapter stores.
            ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
            const Bytes before = left_bytes(dir + "/chip" + std::to_string(c.chip) + ".before");
            ASSERT_EQ(before.size(), 512u);
            EXPECT_EQ(now, before);
        }
    });
}

// The all-adapter save names each file after the instance and the serial
// number, which an adapter may report with "/" or "..": the files land in
// the given name's folder, the serial's other characters become "_".
TEST(SavedNvramFiles, AllAdapterNamesStayInTheGivenFolder) {
    const json host = chips_host();
    const std::string dir = folder("all-adapters");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        char name[256] = {};
        // The base name is extended per adapter: the instance and serial number go in front of
        // "saved.dat", inside the same folder.
        std::snprintf(name, sizeof name, "%s/saved.dat", dir.c_str());
        fvtest::printed([&] { EXPECT_EQ(SaveAllHBAsNVRAMToFile(name), 0u); });
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string file = entry.path().filename().string();
            EXPECT_NE(file.find("_S"), std::string::npos) << file;
            EXPECT_EQ(file.find('/'), std::string::npos);
            // "S12/.." turns into "S12_..", and the given name follows after another underscore,
            // which yields this ending.
            EXPECT_NE(file.find("_.._saved.dat"), std::string::npos) << file;
            ++files;
        }
        // One file per adapter also proves that no two adapters got the same name and overwrote
        // each other.
        EXPECT_EQ(files, std::size(kChips));
        // folder("") is the parent of this test's folder, where a ".." taken as a path step would
        // have put the file.
        EXPECT_FALSE(std::filesystem::exists(folder("") + "/saved.dat"));

        // snprintf cuts the path to the 255 characters the buffer can hold. With no room left for
        // the instance and serial number, the save must answer 1.
        std::string too_long = dir + "/" + std::string(250, 'n');
        std::snprintf(name, sizeof name, "%s", too_long.c_str());
        fvtest::printed([&] { EXPECT_EQ(SaveAllHBAsNVRAMToFile(name), 1u); });
    });
}

// A load whose file fails for every port returns the last port's status;
// one whose commit fails anywhere returns 82; a file that fits loads.
TEST(NvramFileLoads, AllPortsResults) {
    const json host = chips_host();
    const std::string dir = folder("all-loads");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        const std::string missing = dir + "/missing.dat";
        // All seven ports fail on the same absent file, so the status returned by the walk is the
        // one a single port would give.
        std::string said = fvtest::printed([&] { EXPECT_EQ(DoRawNVRAMUpdateAll(missing.c_str()), 1u); });
        EXPECT_NE(said.find("Unable to open NVRAM file (" + missing + ")!"), std::string::npos) << said;
        // A single field line of 17 characters, far below the smallest NVRAM size. The one-port
        // load of the same file answers 6 as well.
        const std::string shorter = write_text(dir + "/short.dat", num(8, "Only", "1"));
        said = fvtest::printed([&] { EXPECT_EQ(DoRawNVRAMUpdateAll(shorter.c_str()), 6u); });
        EXPECT_NE(said.find("NVRAM file must be 256 or 512 bytes!"), std::string::npos) << said;
        said = fvtest::printed([&] {
            EXPECT_EQ(UpdateAdapterNVRAMFromFile(fvtest::port_of(1), shorter.c_str()), 6u);
            // A null port is refused with 8 even though the file is bad too. The global load on
            // the next line goes to host 4, chip type 24, and answers 5.
            EXPECT_EQ(UpdateAdapterNVRAMFromFile(nullptr, shorter.c_str()), 8u);
            EXPECT_EQ(UpdateAdapterGlobalNVRAMFromFile(fvtest::port_of(4), shorter.c_str()), 5u);
        });
        EXPECT_NE(said.find("Update aborted (Invalid file). Please select a different file for this HBA"),
                  std::string::npos)
            << said;
    });
}

// Two ports whose NVRAM goes through the driver's callbacks, where a write
// can be refused: any port whose commit fails makes the all-ports load 82.
TEST(NvramFileLoads, AnyFailedCommitFailsTheAllPortsLoad) {
    constexpr std::uint64_t kCbWriteNvram = 24;
    // Both adapters have the same device id, so the file saved from the first one fits both and
    // the commits are the one thing that can fail.
    const json host =
        bktest::host(json::array({fvtest::adapter("L1", 0x5422, {1}), fvtest::adapter("L2", 0x5422, {2})}));
    const std::string dir = folder("commit-results");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        const std::string file = dir + "/port.dat";
        // Saved before any failure is injected; each of the loads below reads this file.
        fvtest::printed([&] { ASSERT_EQ(SaveSingleAdapterNVRAMToFile(fvtest::port_of(1), file.c_str()), 0u); });
        struct Case {
            const char* name;
            std::vector<std::uint32_t> refused;  // hosts whose NVRAM write fails
            std::uint32_t result;
        };
        // Injected failures are not cleared between the cases, so the order matters: the set of
        // refused hosts grows from none to host 2 to both, and a failure left over from one case
        // is expected by the next.
        const Case cases[] = {{"every commit succeeds", {}, 0u},
                              {"one commit fails, the other succeeds", {2}, 82u},
                              {"every commit fails", {1, 2}, 82u}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const std::uint32_t h : c.refused) bksim::inject_status(h, kCbWriteNvram, 6);
            // Starts at 1, which no case expects, so a result that was not assigned cannot pass.
            std::uint32_t rc = 1;
            const std::string said = fvtest::printed([&] { rc = DoRawNVRAMUpdateAll(file.c_str()); });
            EXPECT_EQ(rc, c.result) << said;
            if (!c.refused.empty()) {
                EXPECT_NE(said.find("Failed to update HBA parameters of selected HBA"), std::string::npos) << said;
            }
        }
    });
}

// The factory save reads the NVRAM region itself through the FC fallback
// definition: the same text as the port's own save on chip type 24; a family
// that does not admit the chip type saves nothing; a region that cannot be
// read fails the walk with 82.
TEST(SavedNvramFiles, FactorySaves) {
    const json host = chips_host();
    const std::string dir = folder("factory");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        SDMDevice* port = fvtest::port_of(4);
        // The family codes used below depend on this type: code 3 admits chip type 24 and code 7
        // does not.
        ASSERT_EQ(CoreGetYDQType(port), 24);
        const std::string own = dir + "/own.dat";
        const std::string factory = dir + "/factory.dat";
        fvtest::printed([&] {
            // The port's own save comes first and serves as the reference text. The factory save
            // must reach the same text although it reads the NVRAM region itself.
            ASSERT_EQ(SaveNVRAMToFile(port, own.c_str()), 0u);
            EXPECT_EQ(FABWERKSaveAdapterNVRAMToFile(port, factory.c_str(), 0, 3), 0u);
            EXPECT_EQ(FABWERKSaveAdapterNVRAMToFile(port, (dir + "/not.dat").c_str(), 0, 7), 8u);
            EXPECT_EQ(FABWERKSaveAdapterNVRAMToFile(nullptr, factory.c_str(), 0, 3), 8u);
        });
        EXPECT_EQ(read_text(factory), read_text(own));
        EXPECT_FALSE(std::filesystem::exists(dir + "/not.dat"));

        // A folder of its own, because the files in it are counted below and the single saves
        // above would add to the number.
        const std::string all = folder("factory-all");
        std::uint32_t rc = 1;
        const std::string said =
            fvtest::printed([&] { rc = FABWERKSaveAllAdapterNVRAMToFiles((all + "/f.dat").c_str(), 0, 3); });
        // The converged port's FC NVRAM is not in a readable flash region:
        // that save fails, so the walk answers 82; the chip type 24 port is
        // saved under its model, whose "/" became "_".
        EXPECT_EQ(rc, 82u) << said;
        EXPECT_NE(said.find("Unable to read the NVRAM of HBA instance"), std::string::npos) << said;
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(all)) {
            EXPECT_NE(entry.path().filename().string().find("_f.dat"), std::string::npos);
            ++files;
        }
        // Of the seven adapters one is saved. The walk goes on after a failed port, and neither
        // the failed port nor the ports outside the family leave a file behind.
        EXPECT_EQ(files, 1u);
        // The name is made of the model with its slash replaced, the port's number and the given
        // file name, joined by underscores.
        EXPECT_TRUE(std::filesystem::exists(all + "/BK-S24_.._" + std::to_string(port->DeviceNumber) + "_f.dat"));
    });
}

TEST(SavedNvramFiles, FileCheckWritesAndReadsBack) {
    const std::string dir = folder("check");
    Bytes buffer{1, 2, 3, 4, 5};
    // The port is not needed for a successful check, so a null one is accepted. The file receives
    // the buffer's bytes as they are, with no text conversion.
    EXPECT_EQ(NVRAMFileCheck(nullptr, buffer.data(), 5, (dir + "/c.bin").c_str()), 0u);
    EXPECT_EQ(read_text(dir + "/c.bin"), std::string("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(NVRAMFileCheck(nullptr, buffer.data(), 5, dir.c_str()), 1u);
    // Looked at after a success and a failure: reading the file back must not alter the caller's
    // buffer.
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5}));
}

// A global NVRAM definition of 512 bytes: the signature, EDC status 3, zeros
// and a checksum the pack computes.
std::string global_definition_text() {
    // 542196825 is 0x20514459, stored low byte first as 'Y', 'D', 'Q' and a blank, the signature
    // that isValidGlobalNVRAMSignature accepts. With the reserved word and the status byte the
    // fields reach byte 9.
    std::string text = num(32, "Global signature", "542196825") + num(32, "Reserved", "0") + num(8, "EDC status", "3");
    // 499 filler bytes, 9 to 507, so that the 32-bit checksum starts at 508 and the fields end at
    // exactly 512.
    for (int i = 9; i < 508; ++i) text += num(8, "Reserved byte", "0");
    text += num(32, "Global checksum", "0");
    return text;
}

// The global NVRAM of a chip type 12 adapter from a definition file: the
// first 512 bytes of region 0x18 packed from the file, the rest of the
// region as it was, for a later process.
TEST(NvramFileLoads, GlobalNvramKeepsTheRestOfTheRegion) {
    const json host = famhost::config_table_description(0x2532, 0x0001);
    const std::string dir = folder("global");
    const std::string file = write_text(dir + "/global.dat", global_definition_text());
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        // The global loads below expect this chip type, so a wrong host description stops the test
        // here and not at a puzzling status later.
        ASSERT_EQ(CoreGetYDQType(port), 12);
        std::uint32_t rc = 1;
        const std::string said = fvtest::printed([&] { rc = UpdateAdapterGlobalNVRAMFromFile(port, file.c_str()); });
        // Both values count as a finished update. The completion message is checked as well, so a
        // bare status is not enough.
        EXPECT_TRUE(rc == 0u || rc == 0x20000100u) << said;
        EXPECT_NE(said.find("Global NVRAM update complete."), std::string::npos) << said;
        struct AllCase {
            const char* name;
            std::string file;
            int xml;
            std::uint32_t status;
            const char* said;
        };
        // Holds the signature field and nothing else, which is under 512 bytes of text, so it
        // fails on its size although the signature is right.
        const std::string short_file = write_text(dir + "/short.dat", num(32, "Global signature", "542196825"));
        const AllCase cases[] = {
            {"a good file", file, 0, 0, "Global NVRAM update complete."},
            {"a good file, XML", file, 1, 0, "<Status> 0 </Status>"},
            {"no such file", dir + "/none.dat", 0, 1, "Unable to open Global NVRAM file"},
            {"no such file, XML", dir + "/none.dat", 1, 1, "<Status> 1 </Status>"},
            {"a file shorter than the area", short_file, 0, 6, "Global NVRAM file must be 512 bytes!"},
        };
        for (const AllCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The XML switch is shared by the process. It is on just for the call and off again
            // before the checks.
            bXmlOutPut = c.xml;
            const std::string out = fvtest::printed([&] { rc = DoGlobalNVRAMUpdateAll(c.file.c_str()); });
            bXmlOutPut = 0;
            EXPECT_EQ(rc, c.status) << out;
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
        }
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        Bytes region(0x1000);
        ASSERT_EQ(SDGetOptionRomEx(port->DeviceHandle, 0, region.data(), 0x1000, 0x18), 0u);
        EXPECT_EQ(isValidGlobalNVRAMSignature(region.data(), 512), 1u);
        // Byte 8 is the status byte of the definition, after the 4-byte signature and the 4
        // reserved bytes.
        EXPECT_EQ(region[8], 3);
        // The definition holds 0 as its checksum. A zero sum over the 128 words therefore shows
        // that the load computed and stored the real one.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 512; i += 4) sum += brenik::le::load32(region.data() + i);
        EXPECT_EQ(sum, 0u);
        // The 3584 bytes behind the image still hold 0xFF, so the load wrote the rest of the
        // region back as it had read it.
        EXPECT_EQ(Bytes(region.begin() + 512, region.end()), Bytes(0x1000 - 512, 0xFF));
    });
}

// A region 0x18 shorter than the 512-byte image is refused before anything
// is written, by the one-port load and by the walk, with both sizes named.
TEST(NvramFileLoads, GlobalNvramRegionShorterThanTheImageIsRefused) {
    json host = famhost::config_table_description(0x2532, 0x0001);
    // Shrinks region 0x18 of the first adapter to 256 bytes and leaves the other regions as
    // described. The definition still packs to 512.
    for (json& region : host["adapters"][0]["flash"]["regions"])
        if (region["code"] == 0x18) region["size"] = 0x100;
    const std::string dir = folder("global-short");
    const std::string file = write_text(dir + "/global.dat", global_definition_text());
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        Bytes before(0x100);
        // The reads here ask for 0x100 bytes, the whole of the shortened region.
        ASSERT_EQ(SDGetOptionRomEx(port->DeviceHandle, 0, before.data(), 0x100, 0x18), 0u);
        const std::string named = "Failed to update Global Nvram of selected HBA " +
                                  std::to_string(port->DeviceNumber) +
                                  ": its region holds 256 bytes, the image 512 bytes!";
        // Both entry points have to give the same status and the same text, so they share the
        // checks below.
        const std::function<std::uint32_t()> loads[] = {
            [&] { return UpdateAdapterGlobalNVRAMFromFile(port, file.c_str()); },
            [&] { return DoGlobalNVRAMUpdateAll(file.c_str()); },
        };
        for (const auto& load : loads) {
            std::uint32_t rc = 0;
            const std::string said = fvtest::printed([&] { rc = load(); });
            EXPECT_EQ(rc, 36u) << said;
            EXPECT_NE(said.find(named), std::string::npos) << said;
            // The refusal must not be followed by a success message. The region is then read again
            // to prove that not even the part that would have fitted was written.
            EXPECT_EQ(said.find("update complete"), std::string::npos) << said;
            Bytes after(0x100);
            ASSERT_EQ(SDGetOptionRomEx(port->DeviceHandle, 0, after.data(), 0x100, 0x18), 0u);
            EXPECT_EQ(after, before);
        }
    });
}

// ---- 256-byte chips ----------------------------------------------------------

// Chip types below 8 over live ports whose NVRAM lives in the driver's store:
// the record takes a device id of the older chip, the engine's image is 256
// bytes over the library's 512-byte copy.
struct SmallChip {
    int chip;
    std::uint16_t device_id;
    std::uint32_t host_no;
    // The file name FindNVRAMDir has to end on for this chip type. The number in it is not the
    // chip type in each case: type 7 uses nvram_t2.dat.
    const char* definition;  // the shipped fallback it saves through
};

const SmallChip kSmallChips[] = {
    {0, 0x2100, 1, "nvram_t0.dat"}, {1, 0x2200, 2, "nvram_t1.dat"}, {7, 0x6322, 3, "nvram_t2.dat"}};

// The port's first 256 bytes with bytes 64-254 from `seed` and the byte
// checksum at 255, as a 256-byte adapter keeps its NVRAM.
Bytes small_image(const SDMDevice& port, unsigned seed) {
    // The vector is 512 bytes long, but the callers pass on 256 of them. Bytes 0-63 stay the
    // port's own; new contents start at 64.
    Bytes image(port.DeviceCurrentNVRAM, port.DeviceCurrentNVRAM + 512);
    // The product is cut to a byte: with seed 5, byte 64 is 323, which becomes 67. Callers use
    // different seeds to get different contents.
    for (std::size_t i = 64; i < 255; ++i) image[i] = static_cast<std::uint8_t>(i * seed + 3);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 255; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
    // The negated sum makes all 256 bytes add up to 0 modulo 256. It is computed last because
    // bytes 64-254 were just replaced.
    image[255] = static_cast<std::uint8_t>(0u - sum);
    return image;
}

Bytes adapter_small_image(const SDMDevice& port) {
    Bytes now(512);
    EXPECT_EQ(SDGetNVRam(port.DeviceHandle, 0, 1, now.data(), 512), 0u);
    // The library hands out 512 bytes even for these chips; the upper half is cut off so that
    // results compare with 256-byte images.
    now.resize(256);
    return now;
}

// Saving a 256-byte port and loading the saved file over other contents
// brings back the saved bytes, byte checksum included, for a later process.
TEST(SavedNvramFiles, SaveThenLoadKeepsA256ByteNvram) {
    json adapters = json::array();
    // The live adapters all have device id 0x5422. The older chip types come from changing the id
    // in a copy of the record.
    for (const SmallChip& c : kSmallChips)
        adapters.push_back(fvtest::adapter("L" + std::to_string(c.chip), 0x5422, {c.host_no}));
    const json host = bktest::host(adapters);
    const std::string dir = folder("round-trip-256");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        for (std::size_t i = 0; i < std::size(kSmallChips); ++i) {
            const SmallChip& c = kSmallChips[i];
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice* live = fvtest::port_of(c.host_no);
            ASSERT_NE(live, nullptr);
            // Working on a copy leaves the library's record with its real id. The handle is copied
            // too, so reads and writes still reach the live adapter.
            SDMDevice port = *live;
            port.DeviceChipProperty.DeviceID = c.device_id;
            ASSERT_EQ(CoreGetYDQType(&port), c.chip);
            // The size follows from the chip type, so this confirms that the changed device id is
            // what the engine goes by.
            ASSERT_EQ(GetNvramImageSize(&port), 256u);
            char definition[260] = {};
            // The subsystem ids are read from the current NVRAM, as FindNVRAMDir takes them as
            // arguments. It answers 1 and puts the path in the buffer.
            const std::uint16_t ssdid = static_cast<std::uint16_t>(
                SDGetVariableValue(port.DeviceHandle, port.DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1));
            const std::uint16_t ssvid = static_cast<std::uint16_t>(
                SDGetVariableValue(port.DeviceHandle, port.DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1));
            EXPECT_EQ(FindNVRAMDir(&port, definition, sizeof definition, ssdid, ssvid), 1u);
            EXPECT_EQ(std::filesystem::path(definition).filename().string(), c.definition);

            // The seeds are 5, 7 and 9 for the saved contents and 11, 13 and 15 for the contents
            // written later, so no port gets the same bytes twice.
            Bytes image = small_image(port, 5 + 2 * static_cast<unsigned>(i));
            ASSERT_EQ(updateNVRam(&port, image.data(), 256, 1, 1), 0u);
            const Bytes saved = adapter_small_image(port);
            // Confirms that the 256 bytes went in unchanged before they serve as the reference for
            // the save, the load and the later process.
            ASSERT_EQ(saved, Bytes(image.begin(), image.begin() + 256));
            leave_bytes(dir + "/chip" + std::to_string(c.chip) + ".saved", saved);

            const std::string path = dir + "/chip" + std::to_string(c.chip) + ".dat";
            const std::string said =
                fvtest::printed([&] { EXPECT_EQ(SaveSingleAdapterNVRAMToFile(&port, path.c_str()), 0u); });
            EXPECT_NE(said.find("HBA Parameters saved successfully (HBA"), std::string::npos) << said;
            const std::string text = read_text(path);
            // Spot checks of the saved text: the byte checksum at 255, and a 32-bit field at byte
            // 65, which does not start on a multiple of 4 and is still read low byte first.
            EXPECT_NE(text.find("[0-255] NVRAM checksum = " + std::to_string(saved[255]) + "\r\n"), std::string::npos)
                << text;
            EXPECT_NE(text.find("[0-4294967295] Reserved (byte 65) = " +
                                std::to_string(brenik::le::load32(saved.data() + 65)) + "\r\n"),
                      std::string::npos)
                << text;

            // Other contents on the adapter, then the saved file loaded back.
            Bytes other = small_image(port, 11 + 2 * static_cast<unsigned>(i));
            ASSERT_EQ(updateNVRam(&port, other.data(), 256, 1, 1), 0u);
            // Without this a load that did nothing would pass, because the adapter would still
            // hold the saved bytes.
            ASSERT_NE(adapter_small_image(port), saved);
            const std::string loaded =
                fvtest::printed([&] { EXPECT_EQ(UpdateAdapterNVRAMFromFile(&port, path.c_str()), 0u); });
            EXPECT_NE(loaded.find("HBA Parameters update complete."), std::string::npos) << loaded;
            EXPECT_EQ(adapter_small_image(port), saved);
            // The load must also bring the port record's own copy up to date, or later work with
            // this record would start from the overwritten contents.
            EXPECT_TRUE(std::equal(saved.begin(), saved.end(), port.DeviceCurrentNVRAM));
        }
    });
    fvtest::in_later_process(host, [&] {
        for (std::size_t i = 0; i < std::size(kSmallChips); ++i) {
            SCOPED_TRACE("chip type " + std::to_string(kSmallChips[i].chip));
            SDMDevice* port = fvtest::port_of(kSmallChips[i].host_no);
            ASSERT_NE(port, nullptr);
            const Bytes saved = left_bytes(dir + "/chip" + std::to_string(kSmallChips[i].chip) + ".saved");
            ASSERT_EQ(saved.size(), 256u);
            // The ports carry their real device id in this process. That does not matter here, as
            // the bytes are read through the handle and cut to 256.
            EXPECT_EQ(adapter_small_image(*port), saved);
        }
    });
}

// ---- XML output of the one-port saves and loads ----------------------------

// Switches the command line's XML output on for a scope.
class XmlOutputOn {
public:
    // The previous value is remembered instead of assuming 0, so nested use puts back what the
    // outer scope had set.
    XmlOutputOn() : previous_(bXmlOutPut) { bXmlOutPut = 1; }
    // Runs on every way out of the scope, an early return from a failed assertion included, so XML
    // output cannot leak into the next case.
    ~XmlOutputOn() { bXmlOutPut = previous_; }
    // A copy would restore the old value a second time when destroyed, possibly in the middle of
    // another scope.
    XmlOutputOn(const XmlOutputOn&) = delete;
    XmlOutputOn& operator=(const XmlOutputOn&) = delete;

private:
    std::int32_t previous_;
};

struct XmlCase {
    const char* name;
    // Deferred so that the call runs inside the XML scope and the captured output. It refers to
    // locals of the test, which outlive the table.
    std::function<std::uint32_t()> run;
    // A list because the global load may end with either of two codes that both count as success;
    // the status element is 0 for both.
    std::vector<std::uint32_t> results;  // any of these
    int status;
    std::string message;  // empty: no message element
    int reboot;
    bool in_port_element;  // the adapter's answer: framed by the port's element
};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Matches are counted without overlap. `what` must not be empty, since the position would then
    // stop moving and the loop would not end.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// With XML output each one-port save or load answers with one document
// holding one status element: status 0 or 1, the message, the reboot flag;
// what the adapter answered to a global load sits in the port's element;
// the text-mode progress lines stay out.
TEST(NvramFileXml, OnePortSavesAndLoadsReportOneStatusElement) {
    const json host = famhost::config_table_description(0x2532, 0x0001);
    const std::string dir = folder("xml");
    // The same layout as global_definition_text with a status byte of 1 in place of 3: 9 bytes,
    // 499 filler bytes and a 4-byte checksum, 512 in all.
    std::string global =
        num(32, "Global signature", "542196825") + num(32, "Reserved", "0") + num(8, "EDC status", "1");
    for (int i = 9; i < 508; ++i) global += num(8, "Reserved byte", "0");
    global += num(32, "Global checksum", "0");
    const std::string global_file = write_text(dir + "/global.dat", global);
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(CoreGetYDQType(port), 12);
        const std::string n = std::to_string(port->DeviceNumber);
        const std::string saved = dir + "/port.dat";
        const std::string missing = dir + "/missing.dat";
        std::filesystem::create_directories(dir + "/a-folder");
        // Order matters: the first case writes the file that the load case reads. The reboot flag
        // is 1 after the two loads that changed an adapter and 0 for saves and failures.
        const XmlCase cases[] = {
            {"a save", [&] { return SaveSingleAdapterNVRAMToFile(port, saved.c_str()); }, {0u}, 0, "", 0, false},
            {"a save over a folder",
             [&] { return SaveSingleAdapterNVRAMToFile(port, (dir + "/a-folder").c_str()); },
             {1u},
             1,
             "Cannot open default/template file!",
             0,
             false},
            {"a load",
             [&] { return UpdateAdapterNVRAMFromFile(port, saved.c_str()); },
             {0u},
             0,
             "HBA Parameters update complete. Changes have been saved to HBA " + n + ".",
             1,
             false},
            {"a load of a missing file",
             [&] { return UpdateAdapterNVRAMFromFile(port, missing.c_str()); },
             {1u},
             1,
             "Unable to open NVRAM file (" + missing + ")!",
             0,
             false},
            {"a global load",
             [&] { return UpdateAdapterGlobalNVRAMFromFile(port, global_file.c_str()); },
             {0u, 0x20000100u},
             0,
             "Global NVRAM update complete. Changes have been saved to HBA " + n + " and a reboot is required.",
             1,
             true},
            {"a global load of a missing file",
             [&] { return UpdateAdapterGlobalNVRAMFromFile(port, missing.c_str()); },
             {1u},
             1,
             "Unable to open NVRAM file (" + missing + ")!",
             0,
             false},
        };
        for (const XmlCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t rc = 9999;
            std::string out;
            {
                // Lives in a block of its own, so the switch is restored before the checks run.
                const XmlOutputOn xml;
                out = fvtest::printed([&] { rc = c.run(); });
            }
            EXPECT_NE(std::find(c.results.begin(), c.results.end(), rc), c.results.end()) << rc << "\n" << out;
            // Counting the opening and the closing tag separately catches both a second document
            // and one that was not closed.
            EXPECT_EQ(occurrences(out, "<Brenik>"), 1u) << out;
            EXPECT_EQ(occurrences(out, "</Brenik>"), 1u) << out;
            EXPECT_EQ(occurrences(out, "<Status>"), 1u) << out;
            EXPECT_NE(out.find("<Status> " + std::to_string(c.status) + " </Status>"), std::string::npos) << out;
            if (c.message.empty())
                EXPECT_EQ(out.find("<ErrorMsg>"), std::string::npos) << out;
            else
                EXPECT_NE(out.find("<ErrorMsg> " + c.message + " </ErrorMsg>"), std::string::npos) << out;
            EXPECT_NE(out.find("<Reboot> " + std::to_string(c.reboot) + " </Reboot>"), std::string::npos) << out;
            // The position of the one status element, used to tell whether it lies inside the
            // port's element.
            const std::size_t status_at = out.find("<Status>");
            if (c.in_port_element) {
                EXPECT_NE(out.find("<HBA Instance=\"" + n + "\""), std::string::npos) << out;
                EXPECT_LT(out.find("\t<HBA>"), status_at) << out;
                // An absent closing tag gives npos, which is larger than any position and would
                // pass this comparison, so the next check rules that out. An absent opening tag
                // already fails the comparison before this one.
                EXPECT_GT(out.find("\t</HBA>"), status_at) << out;
                EXPECT_NE(out.find("\t</HBA>"), std::string::npos) << out;
            } else {
                // Without the closing bracket the text matches both the plain element and the one
                // with an Instance attribute, so neither form may appear.
                EXPECT_EQ(out.find("<HBA"), std::string::npos) << out;
            }
            EXPECT_EQ(out.find("Please wait"), std::string::npos) << out;
            EXPECT_EQ(out.find("Saving current HBA Parameters"), std::string::npos) << out;
        }
        // A last look after all the cases: the scopes must have left the switch off.
        EXPECT_EQ(bXmlOutPut, 0);
    });
}

}  // namespace

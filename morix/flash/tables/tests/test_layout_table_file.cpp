// The test support's data files read by the tables' own builders: a file
// written field by field lands byte for byte where the writer says, a case
// that changes one line changes only that field, and the flash layout table
// the simulator keeps, given as a data file, is rebuilt unchanged by the
// flash layout builder; one entry changed rebuilds a table whose checksum
// still holds.
#include "morix/fwtableutils.h"
#include "morix/sdmdevice.h"

#include "../../update/tests/flash_versions_host.h"
#include "brenik/byteorder.h"
#include "brenik/testing/data_file.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using brenik::testing::DataFile;

// Checks generated data files by handing them to the table builders and comparing the bytes that
// come out. A DataFile collects field lines, its write() puts them in a scratch file, and
// overlaid() or build_layout() passes that path to a builder with an image filled in place. The
// first test overlays small variants on a prefilled buffer; the second reads region 0x1C of each
// simulated adapter, then rebuilds it from a file, whole and with one entry edited. Both helpers
// take their port from first_port(), so they are called inside an on_host block.
constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint8_t kFill = 0xEE;

// `file` built by the board configuration overlay (no keyword checked, no
// checksum stored) over `size` bytes of kFill.
Bytes overlaid(const DataFile& file, std::size_t size) {
    const std::string path = file.write(scratch_path("writer.dat"));
    // The fill differs from 0, so a byte the builder skipped can be told from one it wrote as
    // zero.
    Bytes image(size, kFill);
    // EXPECT rather than ASSERT: an ASSERT returns without a value and would not compile in a
    // function that returns Bytes.
    EXPECT_EQ(
        updateWennaBoardConfigBuffer(first_port(), path.c_str(), image.data(), static_cast<std::uint32_t>(size), 0x71),
        0u);
    return image;
}

TEST(DataFileWriter, FieldsLandWhereTheWriterSaysAndOneLineChangesOneField) {
    // Signature takes bytes 0-3, low byte first. Low and High share byte 4 with the first field in
    // the low bits: 0x3 and 0xA give 0xA3. Name takes bytes 5-10, to(16) pads 11-15 with zeros,
    // and Word ends the area at 18 bytes.
    DataFile base(DataFile::Radix::hexadecimal, "\r\n");
    base.comment("a test area")
        .num(32, "Signature ", 0x12345678)
        .num(4, "Low", 0x3)
        .num(4, "High", 0xA)
        .chars(6, "Name", "ABCDEF")
        .to(16)
        .num(16, "Word", 0xBEEF)
        .long_line(150, "; [0-FFh] not a field = 5 ");
    struct Case {
        const char* name;
        DataFile file;
        std::vector<std::pair<std::size_t, Bytes>> expect;  // bytes at offsets
    };
    // Each variant edits its own copy of base, so the cases don't build on each other and base is
    // still as built for the checks after the loop. The name "Signature " ends in a space, which
    // remove() has to be given too.
    const std::vector<Case> cases = {
        {"the file as built",
         base,
         {{0, {0x78, 0x56, 0x34, 0x12, 0xA3, 'A', 'B', 'C', 'D', 'E', 'F', 0, 0, 0, 0, 0, 0xEF, 0xBE, kFill}}}},
        {"a value set", DataFile(base).set("Word", 0x1234), {{16, {0x34, 0x12, kFill}}}},
        {"a value written as given", DataFile(base).set_value("High", "5h"), {{4, {0x53}}}},
        {"a text of another length is zeros", DataFile(base).set_text("Name", "ABC"), {{5, Bytes(6, 0)}}},
        {"a field removed moves the later ones", DataFile(base).remove("Signature "), {{0, {0xA3, 'A'}}}},
        {"a comment put before a field changes nothing",
         DataFile(base).insert_before("Word", "; [0-FFh] x = 1"),
         {{16, {0xEF, 0xBE, kFill}}}},
        {"a field line replaced", DataFile(base).replace("Word", "[0-FFh] Byte = 7"), {{16, {0x07, kFill}}}},
        {"the last line without its end", DataFile(base).without_final_line_end(), {{16, {0xEF, 0xBE}}}},
    };
    fvtest::on_host(famhost::config_table_description(0x8031, kSubSystem), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Bytes image = overlaid(c.file, 32);
            for (const auto& [offset, bytes] : c.expect)
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    EXPECT_EQ(image[offset + i], bytes[i]) << "byte " << offset + i;
        }
    });
    EXPECT_EQ(base.offset_of("Name"), 5u);
    // 32 bits of Signature plus 4 of Low put High at bit 36, the upper half of byte 4.
    EXPECT_EQ(base.bit_offset_of("High"), 36u);
    EXPECT_EQ(base.offset_of("Word"), 16u);
    EXPECT_EQ(base.bytes(), 18u);
    EXPECT_TRUE(base.has("Reserved (byte 15)"));
    EXPECT_FALSE(base.has("Reserved (byte 16)"));
    const std::string text = base.text();
    EXPECT_NE(text.find("[0-FFFFFFFFh] Signature  = 12345678\r\n[0-Fh] Low = 3\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[\"6\"] Name = \"ABCDEF\"\r\n"), std::string::npos) << text;
    // The prefix has 26 characters, so 124 fillers bring the line to the 150 asked for.
    EXPECT_NE(text.find("\r\n; [0-FFh] not a field = 5 " + std::string(124, 'x') + "\r\n"), std::string::npos);
    EXPECT_TRUE(DataFile(base).without_final_line_end().text().ends_with("xxx"));
    EXPECT_EQ(DataFile(DataFile::Radix::decimal).num(12, "Twelve", 300).text(), "[0-4095] Twelve = 300\n");
    // An unknown name throws, so a misspelt field can't leave a case silently unchanged.
    EXPECT_THROW(DataFile(base).set("No such field", 1), std::invalid_argument);
}

struct TableRow {
    std::uint16_t device_id;
    famhost::Place place;
};
const TableRow kRows[] = {{0x8021, famhost::kLayoutTablePlace},
                          {0x8031, famhost::kLayoutTablePlace},
                          {0x2281, famhost::kDualImageLayoutTablePlace}};

// The 16-bit word at offset 2 counts the bytes of the entries without the 8-byte header: 32 means
// two entries of 16 and a sum over 40 bytes. The sum wraps at 16 bits and is 0 when the stored
// checksum fits.
std::uint16_t header_and_entries_sum(const Bytes& table) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < std::size_t{brenik::le::load16(table, 2)} + 8; i += 2)
        sum = static_cast<std::uint16_t>(sum + brenik::le::load16(table, i));
    return sum;
}

// Builds `file` over `image` as the layout table writers do (region 0x1C).
std::uint32_t build_layout(const DataFile& file, Bytes& image) {
    const std::string path = file.write(scratch_path("layout.dat"));
    return updateFlashLayoutTableBuffer(first_port(), path.c_str(), image.data(),
                                        static_cast<std::uint32_t>(image.size()), 0x1C);
}

TEST(LayoutTableFile, TheSimulatorsTableIsRebuiltUnchangedAndOneEntryChangedKeepsItsChecksum) {
    for (const TableRow& row : kRows) {
        SCOPED_TRACE(row.device_id);
        fvtest::on_host(famhost::config_table_description(row.device_id, kSubSystem), [&] {
            const Bytes table = region_bytes(first_port(), 0x1C);
            // A failed ASSERT leaves just this lambda, so the remaining rows still run.
            ASSERT_EQ(table.size(), row.place.size);
            const DataFile file = famhost::layout_table_file(famhost::config_table_serial(row.device_id));
            const std::size_t described = std::size_t{brenik::le::load16(table, 2)} + 8;
            EXPECT_EQ(file.bytes(), described) << "header and every entry";
            EXPECT_EQ(file.text(), famhost::layout_table_file(table).text()) << "the same as from the bytes";

            // Header and entries overwritten: the file alone brings them back.
            Bytes image = table;
            // Bytes past the entries stay as read, so the comparison of whole images also shows
            // that the builder leaves them alone.
            std::fill(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(described), kFill);
            ASSERT_EQ(build_layout(file, image), 0u);
            EXPECT_EQ(image, table);

            // The entry of region 0x87 made smaller: that entry and the checksum change.
            std::size_t entry = 0;
            // Entries count from 1, as in the "Region N" field names, and entry n starts at 8 + 16
            // * (n - 1). That leaves 0 to mean not found; the bound admits whole entries only.
            for (std::size_t n = 1; 8 + 16 * n <= described; ++n)
                if (brenik::le::load32(table, 8 + 16 * (n - 1)) == 0x87) entry = n;
            ASSERT_NE(entry, 0u);
            const std::string name = "Region " + std::to_string(entry);
            const std::uint32_t start = brenik::le::load32(table, 8 + 16 * (entry - 1) + 8);
            image = table;
            // The end is inclusive, so size and end must change together: size 0x4000 gives start
            // + 0x3FFF.
            ASSERT_EQ(
                build_layout(DataFile(file).set(name + " size", 0x4000).set(name + " end", start + 0x3FFF), image), 0u);
            EXPECT_EQ(header_and_entries_sum(image), 0);
            std::size_t changed = 0;
            for (std::size_t i = 0; i < image.size(); ++i) changed += image[i] != table[i] ? 1 : 0;
            EXPECT_EQ(brenik::le::load32(image, 8 + 16 * (entry - 1) + 4), 0x4000u);
            EXPECT_EQ(brenik::le::load32(image, 8 + 16 * (entry - 1) + 12), start + 0x3FFF);
            // An upper bound, because a new byte may equal the old one: a size going from 0x8000
            // to 0x4000 changes one byte, not two.
            EXPECT_LE(changed, 6u) << "two bytes of the size, two of the end, the checksum";
            EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(described), image.end(),
                                   table.begin() + static_cast<std::ptrdiff_t>(described)))
                << "bytes past the entries as the adapter holds them";
        });
    }
}

}  // namespace

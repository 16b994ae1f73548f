// The DCBX tables the simulator makes: region 0x41 of the first converged
// family (the MPI configuration table with both ports' sections) and the
// E-port sections of the K4X, Wenna and Drusa families, byte for byte at the
// places the shipped templates describe, with valid checksums, and the
// regions' sizes as the description gives them.
#include "flash_test_util.h"

#include <algorithm>
#include <array>
#include <string>

using namespace flashtest;

namespace {

// Starts from an empty object, so a call without settings gives {} and not null. Assigning key by
// key keeps each setting a named member, whatever the shape of its value, such as the number array
// in group_bw. A key given twice keeps its last value.
json dcbx_port(std::initializer_list<std::pair<const char*, json>> settings) {
    json out = json::object();
    for (const auto& [key, value] : settings) out[key] = value;
    return out;
}

// test_config_tables.cpp has a function of the same name; the unnamed namespace keeps the two
// apart when the files are linked into one program.
json table_region(std::uint32_t code, std::uint32_t start, std::uint32_t size, const char* generator) {
    return {{"code", code}, {"start", start}, {"size", size}, {"contents", generator}};
}

json dcbx_host() {
    // The first port sets each field to a value that is easy to find in its packed byte. The
    // second leaves out enable, fcoe_priority, strict_mode and san_refresh, so the test also sees
    // those fields at 0.
    const json fifteen = {
        {"flash",
         {{"mpi_table_version", {3, 10, 5}},
          {"dcbx", list({dcbx_port({{"enable", 1},
                                    {"pause", 2},
                                    {"cos_mask", 0x0C},
                                    {"fcoe_priority", 5},
                                    {"strict_mode", 1},
                                    {"san_bw", 100},
                                    {"san_refresh", 1}}),
                         dcbx_port({{"pause", 1}, {"cos_mask", 0x08}, {"san_bw", 40}, {"lan_refresh", 1}})})},
          {"regions", list({table_region(0x41, 0x160000, 0x10000, "mpi_config")})}}},
        {"sub_vendor_id", "0x1E6B"}};
    // group_bw gives 99 for group 1 while san_bw is 40. The test expects 40 in that byte, which
    // shows that san_bw wins in this family. The second port's iscsi_priority 6 must leave no
    // trace, since its byte is expected to be 0.
    const json k4x = {{"flash",
                       {{"mpi_table_version", {1, 4, 2}},
                        {"dcbx", list({dcbx_port({{"willing", 1},
                                                  {"enable", 1},
                                                  {"pause", 2},
                                                  {"strict_mode", 1},
                                                  {"san_bw", 40},
                                                  {"san_refresh", 1},
                                                  {"fcoe_priority", 3},
                                                  {"group_bw", {10, 99, 10, 10, 10, 10, 5, 5}}}),
                                       dcbx_port({{"pause", 1}, {"lan_refresh", 1}, {"iscsi_priority", 6}})})},
                        {"regions", list({table_region(0x76, 0x160000, 0x400, "eport_section"),
                                          table_region(0x85, 0x161000, 0x400, "eport_section")})}}},
                      {"sub_vendor_id", "0x1E6B"}};
    // Four sections on a two-function adapter: 0x76 longer than its
    // section, 0x85 shorter.
    const json wenna = {
        {"flash",
         {{"mpi_table_version", {2, 0, 7}},
          {"dcbx", list({dcbx_port({{"willing", 1},
                                    {"enable", 1},
                                    {"pause", 2},
                                    {"strict_mode", 1},
                                    {"fcoe_priority", 3},
                                    {"iscsi_priority", 5},
                                    {"san_refresh", 1},
                                    {"group_bw", {20, 50, 10, 5, 5, 5, 5, 0}}}),
                         dcbx_port({{"enable", 1}, {"pause", 1}, {"iscsi_priority", 9}, {"lan_refresh", 1}}),
                         dcbx_port({{"willing", 1}, {"group_bw", {0, 0, 0, 0, 0, 0, 0, 100}}})})},
          {"regions", list({table_region(0x76, 0x160000, 0x1000, "eport_section"),
                            table_region(0x85, 0x161000, 0x200, "eport_section"),
                            table_region(0xA7, 0x162000, 0x400, "eport_section"),
                            table_region(0xA8, 0x163000, 0x400, "eport_section")})}}},
        {"sub_vendor_id", "0x1E6B"}};
    // The dcbx lists are indexed by section and not by PCI function: DX-21 has two functions,
    // three entries and four sections, and the last section has to fall back to zeros.
    return {{"adapters", list({adapter("DX-15", 0x8001, {function(0, {port(1)}), function(1, {port(2)})}, fifteen),
                               adapter("DX-17", 0x8021, {function(0, {port(3)}), function(1, {port(4)})}, k4x),
                               adapter("DX-21", 0x8031, {function(0, {port(5)}), function(1, {port(6)})}, wenna)})}};
}

// Hands dcbx_host() to the flash fixture, which the region_bytes() calls below then read from.
class DcbxImages : public FlashTest {
protected:
    json host() const override { return dcbx_host(); }
};

// Sums little-endian words with wraparound, so a block that includes its correct checksum gives 0.
// The range must be a multiple of 4 bytes long and lie inside b; the caller has to check the size
// first.
std::uint32_t word_sum(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < to; i += 4) sum += le32(b, i);
    return sum;
}

// The bytes in [from, to) that are not 0, leaving out `except`.
std::size_t set_bytes(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to,
                      std::initializer_list<std::size_t> except = {}) {
    // The offsets in except count from the start of b, not from from, so they can be written as
    // they appear in the layout.
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i)
        if (b[i] != 0 && std::find(except.begin(), except.end(), i) == except.end()) ++n;
    return n;
}

TEST_F(DcbxImages, MpiTableCarriesHeaderVersionBlockSumsAndBothPortSections) {
    const auto bytes = region_bytes("DX-15", 0x41);
    // Ends the test before any fixed offset is read if the region has another size than described.
    ASSERT_EQ(bytes.size(), 0x10000u);
    EXPECT_EQ(le32(bytes, 0), 0x5555AAAAu);
    EXPECT_EQ(le32(bytes, 8), 0x20u) << "header size";
    // The table is 4352 bytes long and the field leaves out the 32-byte header, giving 4320.
    EXPECT_EQ(le32(bytes, 12), 4352u - 32u) << "data size";
    // These offsets are also where the checksummed blocks below begin, so header and blocks must
    // change together.
    EXPECT_EQ(le32(bytes, 16), 1280u) << "port 0 area";
    EXPECT_EQ(le32(bytes, 20), 2816u) << "port 1 area";
    EXPECT_EQ(le16(bytes, 24), 0x1E6B);
    EXPECT_EQ(le16(bytes, 26), 0x0175);
    // One byte per version part, with the major number highest: 3 << 16 | 10 << 8 | 5 = 0x030A05.
    EXPECT_EQ(le32(bytes, 28), 0x030A05u) << "version 3.10.5";
    // The table is cut into the header block and two port blocks of 1536 bytes. Each has its own
    // checksum 4 bytes after its start, so a change in one port's settings leaves the other sums
    // valid.
    const std::array<std::array<std::size_t, 2>, 3> blocks = {{{0, 1280}, {1280, 2816}, {2816, 4352}}};
    for (const auto& [from, to] : blocks) {
        EXPECT_NE(le32(bytes, from + 4), 0u) << "checksum of the block at " << from;
        EXPECT_EQ(word_sum(bytes, from, to), 0u) << "over [" << from << ", " << to << ")";
    }
    struct Field {
        std::size_t at;
        std::uint8_t byte;
        const char* what;
    };
    // The port fields begin 8 bytes into each port block, behind the checksum: 1280 + 8 = 1288 and
    // 2816 + 8 = 2824. Several settings share a byte. Enable 1 with pause 2 is 1 | 2 << 1 = 0x05,
    // class 5 with strict mode is 5 | 8 = 0x0D, and bandwidth 100 with refresh is 0x64 | 0x80 =
    // 0xE4.
    const Field fields[] = {
        {1288, 0x00, "port 0 number"},
        {1289, 0x05, "port 0: enable bit 0, pause 2 in bits 1-2"},
        {1290, 0x0C, "port 0 CoS mask"},
        {1291, 0x0D, "port 0: strict class 5 in bits 0-2, strict mode bit 3"},
        {1292, 0xE4, "port 0: bandwidth 100 in bits 0-6, FCoE refresh bit 7"},
        {1293, 0x00, "port 0: NIC refresh off"},
        {2824, 0x01, "port 1 number"},
        {2825, 0x02, "port 1: disabled, pause 1"},
        {2826, 0x08, "port 1 CoS mask"},
        {2827, 0x00, "port 1: no strict priority"},
        {2828, 0x28, "port 1: bandwidth 40, FCoE refresh off"},
        {2829, 0x01, "port 1: NIC refresh on"},
    };
    for (const Field& f : fields) EXPECT_EQ(bytes[f.at], f.byte) << f.what;
    // Nothing else is set in the table, and the region's rest is zero.
    EXPECT_EQ(set_bytes(bytes, 32, 0x10000, {1284, 1285, 1286, 1287, 2820, 2821, 2822, 2823}),
              set_bytes(bytes, 1288, 1296) + set_bytes(bytes, 2824, 2832));
}

// The expected content of one E-port section, one row per region. The ids and header sizes are the
// same for all rows and are checked in the loop instead.
struct Section {
    const char* serial;
    std::uint16_t code;
    // The described size of the region, which may be longer or shorter than the 1024-byte section.
    std::size_t region_size;
    std::uint32_t version;
    // In order: port number, flags, FCoE class, iSCSI class, refresh bits, then eight bandwidth
    // shares.
    std::array<std::uint8_t, 13> fields;  // bytes 32-44
};

TEST_F(DcbxImages, EportSectionsCarryThePortsFieldsAndAZeroWordSum) {
    // The flags byte holds willing in bit 0, enable in bit 1, pause in bits 2-3 and strict mode in
    // bit 4: 1 | 2 | 2 << 2 | 16 = 0x1B, and enable with pause 1 gives 0x06. This differs from the
    // MPI table, where enable is bit 0. In the refresh byte san_refresh is bit 1 and lan_refresh
    // bit 0. Port numbers follow the region codes 0x76, 0x85, 0xA7 and 0xA8.
    const Section sections[] = {
        // K4X: the strict-mode bit is "FCoE Strict Pri Cos", group 1 holds
        // the SAN bandwidth, no iSCSI class.
        {"DX-17", 0x76, 0x400, 0x010402, {0, 0x1B, 3, 0, 0x02, 10, 40, 10, 10, 10, 10, 5, 5}},
        {"DX-17", 0x85, 0x400, 0x010402, {1, 0x04, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"DX-21", 0x76, 0x1000, 0x020007, {0, 0x1B, 3, 5, 0x02, 20, 50, 10, 5, 5, 5, 5, 0}},
        {"DX-21", 0x85, 0x200, 0x020007, {1, 0x06, 0, 9, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"DX-21", 0xA7, 0x400, 0x020007, {2, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100}},
        // No settings for the fourth port: its fields are 0.
        {"DX-21", 0xA8, 0x400, 0x020007, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Section& s : sections) {
        SCOPED_TRACE(std::string(s.serial) + " region " + std::to_string(s.code));
        const auto bytes = region_bytes(s.serial, s.code);
        ASSERT_EQ(bytes.size(), s.region_size);
        EXPECT_EQ(le32(bytes, 0), 0x58424344u);
        EXPECT_EQ(le32(bytes, 8), 0x20u);
        // The header gives the full section's data size, 992 bytes, even in the 0x200-byte region
        // that cannot hold it.
        EXPECT_EQ(le32(bytes, 12), 1024u - 32u);
        EXPECT_EQ(le16(bytes, 24), 0x1E6B);
        EXPECT_EQ(le16(bytes, 26), 0x0175);
        EXPECT_EQ(le32(bytes, 28), s.version);
        for (std::size_t i = 0; i < s.fields.size(); ++i) EXPECT_EQ(bytes[32 + i], s.fields[i]) << "byte " << 32 + i;
        // For the short region the check of the reserved bytes stops at the region's end, byte
        // 512, instead of reading past the vector.
        const std::size_t end = std::min<std::size_t>(bytes.size(), 1024);
        EXPECT_EQ(set_bytes(bytes, 45, end), 0u) << "reserved bytes";
        // Without this skip the sum below would read words past the 512 bytes, and a part of the
        // section does not add up to 0 by design.
        if (bytes.size() < 1024) continue;  // the short region holds the section's start only
        EXPECT_NE(le32(bytes, 4), 0u);
        EXPECT_EQ(word_sum(bytes, 0, 1024), 0u);
        std::size_t unerased = 0;
        // Runs just for a region longer than its section: DX-21's 0x76 has 4096 - 1024 = 3072
        // bytes here, a 0x400 region has none. These must be erased flash, unlike the rest of the
        // MPI table region, which is zero.
        for (std::size_t i = 1024; i < bytes.size(); ++i) unerased += bytes[i] != 0xFF;
        EXPECT_EQ(unerased, 0u) << "bytes past the section that do not read erased";
    }
}

// Checks validation alone, so no host is brought up.
TEST(DcbxFields, BadSettingsGiveOneErrorNamingTheField) {
    struct Case {
        json flash;
        std::string error;
    };
    const std::string at = "host.json: adapters[0].flash.";
    // Empty objects are valid ports, as the second row needs them to be: the error has to name
    // index 1 and not 0. The last dcbx row therefore fails on the number of ports alone. The row
    // for group_bw[1] ends at the colon and leaves the wording after it open.
    const Case cases[] = {
        {{{"dcbx", list({dcbx_port({{"pause", 3}})})}}, at + "dcbx[0].pause: must be 0, 1 or 2"},
        {{{"dcbx", list({json::object(), dcbx_port({{"enable", 2}})})}}, at + "dcbx[1].enable: must be 0 or 1"},
        {{{"dcbx", list({dcbx_port({{"san_bw", 101}})})}}, at + "dcbx[0].san_bw: must be at most 100"},
        {{{"dcbx", list({dcbx_port({{"group_bw", {1, 2, 3, 4, 5, 6, 7, 8, 9}}})})}},
         at + "dcbx[0].group_bw: must be an array of at most 8 numbers"},
        {{{"dcbx", list({dcbx_port({{"group_bw", {1, 256}}})})}}, at + "dcbx[0].group_bw[1]:"},
        {{{"dcbx", list({dcbx_port({{"priority", 1}})})}}, at + "dcbx[0].priority: unknown field"},
        {{{"dcbx", list({json::object(), json::object(), json::object(), json::object(), json::object()})}},
         at + "dcbx: must list at most 4 ports"},
        {{{"mpi_table_version", {1, 2, 3, 4}}}, at + "mpi_table_version: must be an array of at most 3 numbers"},
    };
    // Wraps the flash settings in a description with one adapter and one port that is otherwise
    // valid, so the error can come only from the settings under test.
    const auto error_of = [](const json& flash) {
        const json host = {{"adapters", list({adapter("DX", 0x8031, {function(0, {port(1)})}, {{"flash", flash}})})}};
        try {
            bksim::validate_description(host.dump(), "host.json");
        } catch (const bksim::DescriptionError& e) {
            return std::string(e.what());
        }
        return std::string("(accepted)");
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.flash);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.flash.dump();
    }
    // A bandwidth share of 255 is accepted although san_bw stops at 100. With 256 refused above,
    // the limit for a share is what fits its byte.
    EXPECT_EQ(error_of({{"dcbx", list({dcbx_port({{"pause", 2}, {"group_bw", {255}}})})}}), "(accepted)");
}

}  // namespace

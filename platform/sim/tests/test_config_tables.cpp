// The FC configuration tables the simulator makes: the serdes table, the
// combined FC board config and serdes image (both copies) and the flash jump
// table, byte for byte at the places the templates describe, with their
// checksums valid and erased flash after the described data.
#include "flash_test_util.h"

#include <optional>

using namespace flashtest;

namespace {

// Builds one entry of a "bbcr" list, one entry per port in port order. The count has to fit four
// bits: 15 is accepted and 16 is refused, as the settings test below shows.
json bb(bool enable, int count) { return {{"enable", enable}, {"count", count}}; }

// The "contents" text names the generator that fills the region, so the same code 0xBA can carry
// different layouts on different adapters. start and size are byte values within the flash.
json table_region(std::uint32_t code, std::uint32_t start, std::uint32_t size, const char* generator) {
    return {{"code", code}, {"start", start}, {"size", size}, {"contents", generator}};
}

// Takes both arguments by value and moves them into the result, so a caller's copies stay
// unchanged. A "regions" key already present in flash_fields would be replaced. The sub-vendor id
// set here is the value the table test reads back at byte 16.
json with_flash(json flash_fields, json regions) {
    flash_fields["regions"] = std::move(regions);
    return {{"flash", std::move(flash_fields)}, {"sub_vendor_id", "0x1E6B"}};
}

// One adapter of each chip type with FC configuration tables, at free places
// of their flash; sub_system_id 0x0175 on every one.
json config_host() {
    // The adapters differ in what they leave out, so that defaults are tested beside named values.
    // CT-15 names no serdes_entries and must come out with 16. CT-24 names no jump_table_version
    // and must come out with 1.0.0. CT-27 has two board-config regions, 0xBA and 0x10B, which take
    // their FEC bits and version from separate settings but share the BB credit and serdes
    // settings. Changing a value here means changing the expected bytes in the tests below.
    return {
        {"adapters", list({adapter("CT-12", 0x2532, {function(0, {port(1)}), function(1, {port(2)})},
                                   with_flash({{"serdes_entries", 20}, {"fc_board_config_version", {2, 5, 9}}},
                                              list({table_region(0x2B, 0x148000, 0x8000, "serdes_table")}))),
                           adapter("CT-15", 0x8001, {function(0, {port(3)})},
                                   with_flash({{"fc_board_config_version", {3, 1}}},
                                              list({table_region(0x2B, 0x148000, 0x8000, "serdes_table")}))),
                           adapter("CT-21", 0x8031, {function(0, {port(4)}), function(1, {port(5)})},
                                   with_flash({{"fec", {0, 1}}, {"jump_table_version", {4, 2, 1}}},
                                              list({table_region(0xBA, 0x140000, 0x3000, "fc_board_config"),
                                                    table_region(0xA5, 0x148000, 0x1000, "flash_jump_table")}))),
                           adapter("CT-24", 0x2031, {function(0, {port(6)}), function(1, {port(7)})},
                                   with_flash({{"fec", {1, 0}},
                                               {"bbcr", list({bb(true, 10), bb(false, 3)})},
                                               {"serdes_entries", 12},
                                               {"fc_board_config_version", {5, 0, 7}}},
                                              list({table_region(0xBA, 0x140000, 0x3000, "fc_board_config"),
                                                    table_region(0xA5, 0x148000, 0x1000, "flash_jump_table")}))),
                           adapter("CT-25", 0x2261, {function(0, {port(8)}), function(1, {port(9)})},
                                   with_flash({{"fec", {0, 1}}, {"bbcr", list({bb(true, 5), bb(true, 10)})}},
                                              list({table_region(0xBA, 0x140000, 0x20000, "fc_board_config"),
                                                    table_region(0xCE, 0x160000, 0x1000, "flash_jump_table")}))),
                           adapter("CT-27", 0x2281,
                                   {function(0, {port(10)}), function(1, {port(11)}), function(2, {port(12)}),
                                    function(3, {port(13)})},
                                   with_flash({{"fec", {1, 0, 1, 0}},
                                               {"secondary_fec", {0, 1, 0, 1}},
                                               {"bbcr", list({bb(true, 3), bb(false, 0), bb(true, 7), bb(false, 15)})},
                                               {"serdes_entries", 40},
                                               {"fc_board_config_version", {7, 1, 0}},
                                               {"secondary_fc_board_config_version", {7, 2, 5}}},
                                              list({table_region(0xBA, 0x160000, 0x20000, "fc_board_config"),
                                                    table_region(0x10B, 0x400000, 0x20000, "fc_board_config"),
                                                    table_region(0xA5, 0x420000, 0x1000, "flash_jump_table")})))})}};
}

// Hands config_host() to the flash fixture, so the serials and region codes passed to
// region_bytes() in the tests below refer to the adapters described there.
class ConfigTables : public FlashTest {
protected:
    json host() const override { return config_host(); }
};

// Adds little-endian 32-bit words with wraparound modulo 2^32. A valid block sums to 0 with its
// checksum included: if the other words add up to 5, the stored checksum is 0xFFFFFFFB. to - from
// must be a multiple of 4, or the last word would reach past to, and b must hold at least to
// bytes.
std::uint32_t word_sum(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < to; i += 4) sum += le32(b, i);
    return sum;
}

// What one region must hold. The members named after version parts are byte offsets, while version
// holds the values expected there, so a layout that stores its version in another order needs only
// other offsets.
struct TableCase {
    const char* serial;
    std::uint16_t code;
    // A region can hold several parts with a signature each: CT-21's 0xBA has one at 0 for the
    // board config and one at 0x800 for the serdes image behind it.
    std::vector<std::pair<std::size_t, std::uint32_t>> signatures;  // u32 at
    std::size_t major, minor;
    // Empty for the plain serdes table, where just two version bytes are checked. CT-12 describes
    // version 2.5.9, and its third number is then compared with nothing, which is why the row
    // carries 0 there.
    std::optional<std::size_t> subminor;
    std::array<std::uint8_t, 3> version;
    // Offset and expected value of the serdes entry count, counted from the start of the region
    // and not of the serdes part. Empty for the flash jump tables, which have no such count.
    std::optional<std::pair<std::size_t, std::uint16_t>> entries;  // u16 at
    // The checksum's own offset lies inside the range it covers, since the sum reaches 0 only with
    // the checksum counted in.
    std::vector<std::array<std::size_t, 3>> sums;                  // checksum at, over [from, to)
    // Also the least size the region must have, because the offsets used by a row lie below it.
    std::size_t end;                                               // 0xFF from here
};

TEST_F(ConfigTables, TablesCarryTheirSignaturesVersionsIdsAndValidChecksums) {
    // Offsets follow the layout of each family. In CT-24's 0xBA the serdes image starts at 0x800,
    // so its count of 12 stands at 0x80A and its checksum at 0x804. In CT-27's regions that image
    // starts at 0x1200, with the count at 0x1216 and the checksum at 0x1208. Both CT-27 copies
    // expect 40 entries but different versions, 7.1.0 and 7.2.5.
    const std::vector<TableCase> cases = {
        {"CT-12", 0x2B, {{0, 0x5343465A}}, 5, 4, std::nullopt, {2, 5, 0}, {{8, 20}}, {{12, 0, 0x220}}, 0x220},
        {"CT-15", 0x2B, {{0, 0x5343465A}}, 5, 4, std::nullopt, {3, 1, 0}, {{8, 16}}, {{12, 0, 0x220}}, 0x220},
        {"CT-21",
         0xBA,
         {{0, 0x42434647}, {0x800, 0x5343465A}},
         7,
         6,
         5,
         {1, 2, 3},
         {{0x80A, 16}},
         {{8, 0, 0x800}, {0x804, 0x800, 0x1000}},
         0x1000},
        {"CT-24",
         0xBA,
         {{0, 0x42434647}, {0x800, 0x5343465A}},
         7,
         6,
         5,
         {5, 0, 7},
         {{0x80A, 12}},
         {{8, 0, 0x800}, {0x804, 0x800, 0x1000}},
         0x1000},
        {"CT-25",
         0xBA,
         {{0, 0x27464243}, {0x100, 0x4D50493A}, {0x1200, 0x27534C55}},
         7,
         6,
         5,
         {1, 2, 3},
         {{0x1216, 16}},
         {{8, 0, 0x1200}, {0x1208, 0x1200, 0xEE00}},
         0xEE00},
        {"CT-27",
         0xBA,
         {{0, 0x28464243}, {0x1200, 0x28534C55}},
         7,
         6,
         5,
         {7, 1, 0},
         {{0x1216, 40}},
         {{8, 0, 0x1200}, {0x1208, 0x1200, 0xEE00}},
         0xEE00},
        {"CT-27",
         0x10B,
         {{0, 0x28464243}, {0x1200, 0x28534C55}},
         7,
         6,
         5,
         {7, 2, 5},
         {{0x1216, 40}},
         {{8, 0, 0x1200}, {0x1208, 0x1200, 0xEE00}},
         0xEE00},
        {"CT-21", 0xA5, {{0, 0x464A5400}}, 4, 5, 6, {4, 2, 1}, std::nullopt, {{8, 0, 0x100}}, 0x100},
        {"CT-24", 0xA5, {{0, 0x464A5400}}, 4, 5, 6, {1, 0, 0}, std::nullopt, {{8, 0, 0x100}}, 0x100},
        {"CT-25", 0xCE, {{0, 0x504B474E}}, 4, 5, 6, {1, 0, 0}, std::nullopt, {{8, 0, 0x100}}, 0x100},
        {"CT-27", 0xA5, {{0, 0x504B474E}}, 4, 5, 6, {1, 0, 0}, std::nullopt, {{8, 0, 0x100}}, 0x100},
    };
    for (const TableCase& c : cases) {
        // The region code appears in decimal in a failure: 0xBA reads as 186.
        SCOPED_TRACE(std::string(c.serial) + " region " + std::to_string(c.code));
        const auto bytes = region_bytes(c.serial, c.code);
        // Guards the indexed reads below. A region that is too short ends the whole test here, so
        // the rows after it are not checked.
        ASSERT_GE(bytes.size(), c.end);
        for (const auto& [at, value] : c.signatures) EXPECT_EQ(le32(bytes, at), value) << "signature at " << at;
        // The board-config and serdes layouts store the major number at the highest of the version
        // offsets, the jump tables at the lowest. CT-21's jump table 4.2.1 has 4, 2, 1 at bytes 4,
        // 5, 6, while its board config 1.2.3 has 3, 2, 1 at bytes 5, 6, 7.
        EXPECT_EQ(bytes[c.major], c.version[0]);
        EXPECT_EQ(bytes[c.minor], c.version[1]);
        if (c.subminor) {
            EXPECT_EQ(bytes[*c.subminor], c.version[2]);
        }
        if (c.entries) {
            EXPECT_EQ(le16(bytes, c.entries->first), c.entries->second);
        }
        // The three kinds of table keep the sub-vendor and sub-system ids at the same two places,
        // so these offsets are not part of the row.
        EXPECT_EQ(le16(bytes, 16), 0x1E6B);
        EXPECT_EQ(le16(bytes, 18), 0x0175);
        for (const auto& [at, from, to] : c.sums) {
            // A checksum field left at 0 would pass the sum check if the other words happened to
            // add up to 0, so the field itself must be set too.
            EXPECT_NE(le32(bytes, at), 0u) << "checksum at " << at;
            EXPECT_EQ(word_sum(bytes, from, to), 0u) << "over [" << from << ", " << to << ")";
        }
        // Counts the bytes instead of expecting each one, so a region filled wrongly gives one
        // failure with a number. CT-27's 0xBA has 0x20000 - 0xEE00 = 70144 bytes to look at.
        std::size_t unerased = 0;
        for (std::size_t i = c.end; i < bytes.size(); ++i) unerased += bytes[i] != 0xFF;
        EXPECT_EQ(unerased, 0u) << "bytes past the table that do not read erased";
    }
}

// Checks single bytes of the board config against the "fec", "secondary_fec" and "bbcr" lists in
// config_host(), where list index 0 belongs to port 1.
TEST_F(ConfigTables, FecAndBbCreditBitsStandAtEachPortsBytes) {
    struct Case {
        const char* serial;
        std::uint16_t code;
        std::size_t at;
        std::uint8_t byte;
        const char* what;
    };
    // A BB credit byte holds the count in bits 4-7 and enable in bit 3: count 10 enabled is 10 <<
    // 4 | 8 = 0xA8. CT-24 keeps FEC enable in a byte of its own, CT-25 puts it in bit 0 of the
    // credit byte (0xA9) and CT-27 in bit 7 (0x38 becomes 0xB8). Count 15 also sets bit 7, so
    // CT-27's port 4 reads 0xF0 with FEC off, and the host FEC byte at 0xE76 tells the two apart.
    // That byte is 0xFF for an absent port.
    const Case cases[] = {
        {"CT-24", 0xBA, 0x82, 0x01, "port 1 FEC enable, bit 0"},
        {"CT-24", 0xBA, 0x3FA, 0x02, "port 1 host FEC support, bit 1"},
        {"CT-24", 0xBA, 0x482, 0x00, "port 2 FEC off"},
        {"CT-24", 0xBA, 0x7FA, 0x00, "port 2 host FEC off"},
        {"CT-24", 0xBA, 0x332, 0xA8, "port 1 BB credit: enabled, count 10"},
        {"CT-24", 0xBA, 0x6F2, 0x30, "port 2 BB credit: disabled, count 3"},
        {"CT-21", 0xBA, 0x82, 0x00, "port 1 FEC off"},
        {"CT-21", 0xBA, 0x482, 0x01, "port 2 FEC enable"},
        {"CT-21", 0xBA, 0x7FA, 0x02, "port 2 host FEC support"},
        {"CT-21", 0xBA, 0x332, 0x00, "no BB credit settings"},
        {"CT-25", 0xBA, 0x332, 0x58, "port 1: BB credit 5 enabled, FEC off"},
        {"CT-25", 0xBA, 0x336, 0x00, "port 1 host FEC off"},
        {"CT-25", 0xBA, 0x6F2, 0xA9, "port 2: BB credit 10 enabled, FEC enable bit 0"},
        {"CT-25", 0xBA, 0x6F6, 0x02, "port 2 host FEC support"},
        {"CT-25", 0xBA, 0xAB6, 0xFF, "port 3 absent"},
        {"CT-25", 0xBA, 0xE76, 0xFF, "port 4 absent"},
        {"CT-25", 0xBA, 0xAB2, 0x00, "absent port 3's byte"},
        {"CT-27", 0xBA, 0x332, 0xB8, "port 1: FEC bit 7 over BB credit 3 enabled"},
        {"CT-27", 0xBA, 0x336, 0x02, "port 1 host FEC support"},
        {"CT-27", 0xBA, 0x6F2, 0x00, "port 2: FEC off, BB credit off"},
        {"CT-27", 0xBA, 0x6F6, 0x00, "port 2 host FEC off"},
        {"CT-27", 0xBA, 0xAB2, 0xF8, "port 3: FEC bit 7 over BB credit 7 enabled"},
        {"CT-27", 0xBA, 0xAB6, 0x02, "port 3 present, FEC on"},
        {"CT-27", 0xBA, 0xE72, 0xF0, "port 4: count 15, disabled, FEC off"},
        {"CT-27", 0xBA, 0xE76, 0x00, "port 4 present, FEC off"},
        {"CT-27", 0x10B, 0x332, 0x38, "second copy port 1: FEC off"},
        {"CT-27", 0x10B, 0x6F2, 0x80, "second copy port 2: FEC on"},
        {"CT-27", 0x10B, 0x6F6, 0x02, "second copy port 2 host FEC support"},
        {"CT-27", 0x10B, 0xAB6, 0x00, "second copy port 3 FEC off"},
        {"CT-27", 0x10B, 0xE76, 0x02, "second copy port 4 FEC on"},
    };
    for (const Case& c : cases) {
        const auto bytes = region_bytes(c.serial, c.code);
        // The offset must lie inside the region before the byte is read. A failure here stops the
        // remaining rows as well.
        ASSERT_GT(bytes.size(), c.at);
        EXPECT_EQ(bytes[c.at], c.byte) << c.serial << " region " << c.code << ": " << c.what;
    }
}

TEST_F(ConfigTables, FieldsNotNamedTakeTheirDefaults) {
    // CT-21 names only its FEC settings and the jump table's version: 16
    // entries, version 1.2.3, no BB credit settings.
    const auto bytes = region_bytes("CT-21", 0xBA);
    // The serdes image starts at 0x800 in this layout, and its entry count stands 0x0A bytes into
    // it.
    EXPECT_EQ(le16(bytes, 0x80A), 16);
    EXPECT_EQ(bytes[7], 1);
    EXPECT_EQ(bytes[6], 2);
    EXPECT_EQ(bytes[5], 3);
    std::size_t set = 0;
    // Starts at 0x20, behind the signature, version, checksum and ids, and stops where the serdes
    // image begins. The two offsets left out are port 2's FEC enable and host FEC bytes, set by
    // CT-21's {0, 1}. Each other nonzero byte adds 1, so a default that is not 0 shows up here.
    for (std::size_t i = 0x20; i < 0x800; ++i) set += bytes[i] != 0 && i != 0x482 && i != 0x7FA;
    EXPECT_EQ(set, 0u) << "board-config bytes besides the described fields and port 2's FEC bits";
}

// Turns the outcome into a text, so accepted and refused descriptions are compared in the same
// way. The name "host.json" is only a label that opens the message; the JSON is passed as text and
// no such file is needed. Other exception types are not caught and fail the test.
std::string description_error(const json& host) {
    try {
        bksim::validate_description(host.dump(), "host.json");
    } catch (const bksim::DescriptionError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Uses plain TEST because validation needs just the text, not a simulated host.
TEST(ConfigTableFields, BadSettingsGiveOneErrorNamingTheField) {
    struct Case {
        json flash;
        std::string error;
    };
    const std::string at = "host.json: adapters[0].flash.";
    // Each row breaks one rule, most of them right at the limit: count 16 against 15, 0x10000 =
    // 65536 against 65535, five ports against four. The five FEC values are all 0 or 1, so it is
    // the length that is refused. A lone number in place of the FEC array gives the same message
    // as an array that is too long, and enable must be a JSON boolean, not 1.
    const Case cases[] = {
        {{{"fec", {1, 2}}}, at + "fec[1]: must be 0 or 1"},
        {{{"fec", {1, 0, 0, 0, 1}}}, at + "fec: must be an array of at most 4 numbers, 0 or 1"},
        {{{"secondary_fec", 1}}, at + "secondary_fec: must be an array of at most 4 numbers, 0 or 1"},
        {{{"bbcr", list({bb(true, 16)})}}, at + "bbcr[0].count: must be at most 15"},
        {{{"bbcr", list({json{{"enable", 1}}})}}, at + "bbcr[0].enable: must be true or false"},
        {{{"bbcr", list({json{{"enabled", true}}})}}, at + "bbcr[0].enabled: unknown field"},
        {{{"bbcr", list({bb(true, 1), bb(true, 1), bb(true, 1), bb(true, 1), bb(true, 1)})}},
         at + "bbcr: must list at most 4 ports"},
        {{{"serdes_entries", 0x10000}}, at + "serdes_entries: must be at most 65535"},
        {{{"fc_board_config_version", {1, 2, 3, 4}}},
         at + "fc_board_config_version: must be an array of at most 3 numbers"},
    };
    for (const Case& c : cases) {
        const json host = {{"adapters", list({adapter("CT", 0x2281, {function(0, {port(1)})}, {{"flash", c.flash}})})}};
        const std::string error = description_error(host);
        // Compares the start of the message, so a row may leave out what follows. A message
        // shorter than the expected text still fails.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.flash.dump();
    }
    // The counterpart at the allowed limit, count 15. It names two FEC values for an adapter with
    // one port, so the list length is not tied to the number of ports described.
    const json good = {{"adapters", list({adapter("CT", 0x2281, {function(0, {port(1)})},
                                                  {{"flash", {{"fec", {1, 0}}, {"bbcr", list({bb(true, 15)})}}}})})}};
    EXPECT_EQ(description_error(good), "(accepted)");
}

}  // namespace

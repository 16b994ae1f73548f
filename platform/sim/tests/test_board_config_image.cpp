// The board configuration region 0x71 the simulator makes: the K4X layout
// (magic, identity dwords, memory type from `flash.memory_type`, MAC table
// at 2048, checksum dword 1023) and the Wenna and Drusa layout (personality
// change option in byte 64 from `flash.personality_option`, MAC table at
// 1024, "SSID 0"-"SSID 7", checksum dword 7), the MAC table from the
// adapter's `flash.macs` with the octets reversed, and the refusals of bad
// MAC lists.
#include "flash_test_util.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace flashtest;

namespace {

using Mac = std::array<std::uint8_t, 6>;

constexpr std::uint32_t kBoardStart = 0x1D0000;

json board_region(std::uint32_t size) {
    return {{"code", 0x71}, {"start", kBoardStart}, {"size", size}, {"contents", "board_config"}};
}

json board_flash(json macs, std::uint32_t size, json fields = json::object()) {
    json flash = {{"regions", list({board_region(size)})}};
    if (!macs.is_null()) flash["macs"] = std::move(macs);
    flash.update(fields);
    return {{"flash", std::move(flash)}, {"sub_vendor_id", "0x1E6B"}};
}

// One adapter of each family: K4X with three listed entries (both
// separators and the array form) and memory type 5, Wenna with none, the
// default change option and a region longer than its image, Drusa with the
// example entry of the ENode MAC at entry 2 and the change option off.
json board_host() {
    return {
        {"adapters",
         list({adapter("BC-17", 0x8021, {function(0, {port(1)}), function(1, {port(2)})},
                       board_flash(list({"00:11:22:33:44:55", "66-77-88-99-AA-bb", {1, 2, 3, 4, 5, 250}}), 0x1000,
                                   {{"memory_type", 5}})),
               adapter("BC-21", 0x8031, {function(0, {port(3)}), function(1, {port(4)})}, board_flash(json(), 0x6000)),
               adapter("BC-26", 0x8044, {function(0, {port(5)})},
                       board_flash(list({"00:00:00:00:00:00", "0a:0b:0c:0d:0e:0f", "11:22:33:44:55:66"}), 0x5000,
                                   {{"personality_option", false}}))})}};
}

class BoardConfigImage : public FlashTest {
protected:
    json host() const override { return board_host(); }
};

// The default of an entry the description does not list: 00:1e:6b, two
// bytes of the serial's FNV-1a hash, then a nibble of it and the entry.
Mac default_mac(const std::string& serial, std::size_t entry) {
    std::uint32_t h = 0x811C9DC5;
    for (const char c : serial) h = (h ^ static_cast<std::uint8_t>(c)) * 0x01000193;
    return {0x00,
            0x1E,
            0x6B,
            static_cast<std::uint8_t>(h >> 24),
            static_cast<std::uint8_t>(h >> 16),
            static_cast<std::uint8_t>(((h >> 8) & 0xF0) | entry)};
}

// Entry n of the MAC table at `table`, turned back into address order.
Mac entry_mac(const std::vector<std::uint8_t>& b, std::size_t table, std::size_t n) {
    Mac out{};
    for (std::size_t k = 0; k < 6; ++k) out[k] = b[table + 8 * n + 5 - k];
    return out;
}

std::string text(const Mac& m) {
    char t[32];
    std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

// Bytes in [0, to) that are not 0 and lie in none of `fields` ([from, to)).
std::size_t stray_bytes(const std::vector<std::uint8_t>& b, std::size_t to,
                        std::initializer_list<std::array<std::size_t, 2>> fields) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < to; ++i) {
        const bool known = std::any_of(fields.begin(), fields.end(),
                                       [i](const std::array<std::size_t, 2>& f) { return i >= f[0] && i < f[1]; });
        if (!known && b[i] != 0) ++n;
    }
    return n;
}

TEST_F(BoardConfigImage, K4xLayoutHoldsMagicIdsMacTableAndAZeroDwordSum) {
    const auto b = region_bytes("BC-17", 0x71);
    ASSERT_EQ(b.size(), 4096u);
    EXPECT_EQ(le32(b, 296), 0x12345678u) << "magic, dword 74";
    EXPECT_EQ(le32(b, 380), 0x01751E6Bu) << "identity dword 95";
    for (std::size_t d = 101; d <= 107; ++d) EXPECT_EQ(le32(b, 4 * d), 0x01751E6Bu) << "identity dword " << d;
    EXPECT_EQ(le16(b, 416), 0x1E6B) << "subsystem vendor id";
    EXPECT_EQ(le16(b, 418), 0x0175) << "subsystem device id";
    EXPECT_EQ(le32(b, 496), 5u) << "memory type, dword 124";
    // The listed entries, reversed in the table, then the defaults.
    const Mac listed[] = {
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}, {1, 2, 3, 4, 5, 250}};
    EXPECT_EQ(b[2048 + 5], 0x00);
    EXPECT_EQ(b[2048], 0x55) << "entry byte 0 is the address's last octet";
    for (std::size_t n = 0; n < 16; ++n) {
        const Mac want = n < 3 ? listed[n] : default_mac("BC-17", n);
        EXPECT_EQ(text(entry_mac(b, 2048, n)), text(want)) << "entry " << n;
        EXPECT_EQ(b[2048 + 8 * n + 6], 0) << "entry " << n;
        EXPECT_EQ(b[2048 + 8 * n + 7], 0) << "entry " << n;
    }
    // The validator's rule: a nonzero checksum dword, all 1024 dwords sum to 0.
    EXPECT_NE(le32(b, 4092), 0u);
    EXPECT_EQ(dword_sum(b, 0, 4096), 0u);
    EXPECT_EQ(stray_bytes(b, 4096, {{296, 300}, {380, 384}, {404, 432}, {496, 500}, {2048, 2176}, {4092, 4096}}), 0u);
}

struct WennaCase {
    const char* serial;
    std::size_t region_size;
    std::uint8_t option_byte;  // byte 64, bit 4 the personality change option
};

TEST_F(BoardConfigImage, WennaAndDrusaLayoutsHoldSsidsMacTableAndChecksumDword7) {
    for (const WennaCase& c : {WennaCase{"BC-21", 0x6000, 0x10}, WennaCase{"BC-26", 0x5000, 0}}) {
        SCOPED_TRACE(c.serial);
        const auto b = region_bytes(c.serial, 0x71);
        ASSERT_EQ(b.size(), c.region_size);
        for (std::size_t d = 1536; d <= 1543; ++d) EXPECT_EQ(le32(b, 4 * d), 0x01751E6Bu) << "SSID " << d - 1536;
        EXPECT_EQ(le16(b, 6160), 0x1E6B) << "SSID 4 low half: vendor";
        EXPECT_EQ(le16(b, 6162), 0x0175) << "SSID 4 high half: device";
        // Dword 7 is the two's complement of the other 5119 dwords' sum.
        const std::uint32_t stored = le32(b, 28);
        EXPECT_EQ(stored, 0u - (dword_sum(b, 0, 20480) - stored));
        EXPECT_EQ(dword_sum(b, 0, 20480), 0u);
        EXPECT_EQ(b[64], c.option_byte) << "personality change option";
        EXPECT_EQ(stray_bytes(b, 20480, {{28, 32}, {64, 65}, {1024, 1152}, {6144, 6176}}), 0u);
        EXPECT_EQ(std::count(b.begin() + 20480, b.end(), 0xFF), static_cast<std::ptrdiff_t>(c.region_size - 20480))
            << "erased past the image";
    }
    const auto wenna = region_bytes("BC-21", 0x71);
    for (std::size_t n = 0; n < 16; ++n)
        EXPECT_EQ(text(entry_mac(wenna, 1024, n)), text(default_mac("BC-21", n))) << "entry " << n;
    const auto drusa = region_bytes("BC-26", 0x71);
    const std::uint8_t example[] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_TRUE(std::equal(std::begin(example), std::end(example), drusa.begin() + 1024 + 16)) << "entry 2";
    EXPECT_EQ(text(entry_mac(drusa, 1024, 0)), "00:00:00:00:00:00") << "a listed all-zero entry stays zero";
    EXPECT_EQ(text(entry_mac(drusa, 1024, 3)), text(default_mac("BC-26", 3)));
}

TEST_F(BoardConfigImage, DefaultMacsDifferBetweenEntriesAndAdapters) {
    const auto wenna = region_bytes("BC-21", 0x71);
    const auto k4x = region_bytes("BC-17", 0x71);
    std::vector<std::string> seen;
    for (std::size_t n = 0; n < 16; ++n) seen.push_back(text(entry_mac(wenna, 1024, n)));
    for (std::size_t n = 3; n < 16; ++n) seen.push_back(text(entry_mac(k4x, 2048, n)));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a MAC address given twice";
    EXPECT_NE(text(entry_mac(wenna, 1024, 2)), "00:00:00:00:00:00") << "the even ports' ENode MAC";
}

// A region shorter than the image holds its start; a region of size 0 none.
TEST_F(BoardConfigImage, ShortRegionHoldsTheImagesStart) {
    json host = board_host();
    host["adapters"][1]["flash"]["regions"][0]["size"] = 100;
    host["adapters"][2]["flash"]["regions"][0]["size"] = 0;
    bksim::close_interface(simtest::kFc);
    bksim::reset_state();
    bksim::use_description(host.dump());
    ASSERT_EQ(bksim::open_interface(simtest::kFc), 0);
    const auto cut = region_bytes("BC-21", 0x71);
    ASSERT_EQ(cut.size(), 100u);
    EXPECT_EQ(stray_bytes(cut, 100, {{28, 32}, {64, 65}}), 0u)
        << "only the checksum dword and the change option before the MAC table";
    EXPECT_EQ(cut[64], 0x10);
    EXPECT_EQ(region("BC-26", 0x71).size, 0u);
    const auto empty = bksim::flash_read("BC-26", kBoardStart, 64);
    EXPECT_EQ(std::count(empty.begin(), empty.end(), 0xFF), 64) << "the empty region writes nothing";
}

TEST(BoardConfigMacs, BadListsGiveOneErrorNamingTheEntry) {
    const std::string at = "host.json: adapters[0].flash.macs";
    const std::string shape = ": must be a MAC address";
    json seventeen = json::array();
    for (int i = 0; i < 17; ++i) seventeen.push_back("00:11:22:33:44:55");
    struct Case {
        json macs;
        std::string error;
    };
    const Case cases[] = {
        {seventeen, at + ": must be a list of at most 16 MAC addresses"},
        {"00:11:22:33:44:55", at + ": must be a list of at most 16 MAC addresses"},
        {list({"00:11:22:33:44"}), at + "[0]" + shape},
        {list({"00:11:22:33:44:55", "00:11:22:33:44:5g"}), at + "[1]" + shape},
        {list({"00_11_22_33_44_55"}), at + "[0]" + shape},
        {list({"00:11:22:33:44:55:"}), at + "[0]" + shape},
        {list({{1, 2, 3, 4, 5}}), at + "[0]" + shape},
        {list({{1, 2, 3, 4, 5, 6, 7}}), at + "[0]" + shape},
        {list({{1, 2, 3, 4, 5, 256}}), at + "[0][5]: must be at most 255"},
        {list({{1, 2, 3, 4, -5, 6}}), at + "[0][4]: must not be negative"},
        {list({12345}), at + "[0]" + shape},
    };
    const auto error_of = [](const json& macs) {
        const json host = {
            {"adapters", list({adapter("DX", 0x8031, {function(0, {port(1)})}, {{"flash", {{"macs", macs}}}})})}};
        try {
            bksim::validate_description(host.dump(), "host.json");
        } catch (const bksim::DescriptionError& e) {
            return std::string(e.what());
        }
        return std::string("(accepted)");
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.macs);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.macs.dump();
    }
    json sixteen = json::array();
    for (int i = 0; i < 16; ++i) sixteen.push_back(i % 2 == 0 ? json("FF-ee-00:11:22:33") : json({0, 0, 0, 0, 0, i}));
    EXPECT_EQ(error_of(sixteen), "(accepted)");
    EXPECT_EQ(error_of(json::array()), "(accepted)");
}

}  // namespace

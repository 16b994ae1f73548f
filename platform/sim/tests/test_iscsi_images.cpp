// The iSCSI areas the simulator makes for the converged adapters: the
// factory defaults of region 0x6F (signature, ids, version, four IQNs named
// after the board configuration's MAC entries 4 and 5, a zero word sum,
// 0xFF elsewhere) and the parameters of region 0x65 (the same two MACs,
// the ports' flags words, a zero 16-bit word sum).
#include "flash_test_util.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace flashtest;

namespace {

using Mac = std::array<std::uint8_t, 6>;
using Bytes = std::vector<std::uint8_t>;

// The word sum covers this many bytes, not the whole region: two of the adapters have a 0x10000
// byte region, and the rest of it must read 0xFF.
constexpr std::size_t kDefaultsRecord = 6176;
// The 16-bit sum stops here although the region has 0x1000 bytes, so it covers the blocks of the
// first two ports at their 1024 byte stride.
constexpr std::size_t kParamsRecord = 2048;

json iscsi_flash(json macs, std::uint32_t board_size, std::uint32_t defaults_size) {
    json flash = {
        {"regions",
         list({{{"code", 0x71}, {"start", 0x1D0000}, {"size", board_size}, {"contents", "board_config"}},
               {{"code", 0x6F}, {"start", 0x380000}, {"size", defaults_size}, {"contents", "iscsi_factory_defaults"}},
               {{"code", 0x65}, {"start", 0x390000}, {"size", 0x1000}, {"contents", "iscsi_params"}}})}};
    // A null argument leaves the key out altogether, which is how a host asks for derived MACs.
    if (!macs.is_null()) flash["macs"] = std::move(macs);
    return {{"flash", std::move(flash)}, {"sub_vendor_id", "0x1E6B"}, {"sub_system_id", "0x0240"}};
}

// K4X with entries 4 and 5 listed, Wenna with the derived defaults, Drusa
// with a factory-defaults region no longer than the record.
json iscsi_host() {
    // Entries 4 and 5 have six different bytes each, so a reversed or shifted copy cannot pass for
    // the right one.
    const json listed = list({"00:00:00:00:00:00", "00:00:00:00:00:01", "00:00:00:00:00:02", "00:00:00:00:00:03",
                              "ab:cd:ef:12:34:56", "01:02:03:04:05:06"});
    return {
        {"adapters", list({adapter("IS-17", 0x8021, {function(0, {port(1)}), function(1, {port(2)})},
                                   iscsi_flash(listed, 0x1000, 0x10000)),
                           adapter("IS-21", 0x8031, {function(0, {port(3)}), function(1, {port(4)})},
                                   iscsi_flash(json(), 0x5000, 0x10000)),
                           adapter("IS-26", 0x8044, {function(0, {port(5)})}, iscsi_flash(json(), 0x5000, 0x1820))})}};
}

class IscsiImages : public FlashTest {
protected:
    json host() const override { return iscsi_host(); }
};

struct Adapter {
    const char* serial;
    std::size_t mac_table;  // in region 0x71
    std::size_t defaults_region;
};
// These rows must be kept in step with iscsi_host(): a board region of 0x1000 bytes goes with a
// MAC table at 2048, one of 0x5000 with a table at 1024, and the last column repeats the defaults
// size. 0x1820 is 6176, so on IS-26 nothing follows the record.
constexpr Adapter kAdapters[] = {{"IS-17", 2048, 0x10000}, {"IS-21", 1024, 0x10000}, {"IS-26", 1024, 0x1820}};

// Board configuration entry n in address order.
Mac board_entry(const Adapter& a, std::size_t n) {
    const Bytes b = region_bytes(a.serial, 0x71);
    Mac out{};
    // An entry takes 8 bytes and holds its MAC last byte first. For entry 4 of IS-17, out[0] comes
    // from 2048 + 32 + 5 = 2085 and out[5] from 2080.
    for (std::size_t k = 0; k < 6; ++k) out[k] = b[a.mac_table + 8 * n + 5 - k];
    return out;
}

std::string digits(const Mac& m) {
    // Twelve digits and the terminator need 13 of the 16 bytes.
    char t[16];
    std::snprintf(t, sizeof t, "%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

TEST_F(IscsiImages, FactoryDefaultsCarryIdsVersionIqnsAndAZeroWordSum) {
    for (const Adapter& a : kAdapters) {
        SCOPED_TRACE(a.serial);
        const Bytes b = region_bytes(a.serial, 0x6F);
        ASSERT_EQ(b.size(), a.defaults_region);
        EXPECT_EQ(le32(b, 0), 0x5555AAAAu);
        EXPECT_EQ(le16(b, 24), 0x1E6B);
        EXPECT_EQ(le16(b, 26), 0x0240);
        EXPECT_EQ(b[30], 1) << "version 1.0.0";
        EXPECT_EQ(b[29], 0);
        EXPECT_EQ(b[28], 0);
        // The value of this word is not pinned; it has to be non-zero, and the sum on the next
        // line ties it to the rest of the record.
        EXPECT_NE(le32(b, 4), 0u);
        EXPECT_EQ(dword_sum(b, 0, kDefaultsRecord), 0u);
        // Each MAC entry names two blocks, told apart by the "s" suffix.
        const std::pair<std::size_t, const char*> blocks[] = {{4, "4"}, {4, "4s"}, {5, "5"}, {5, "5s"}};
        std::size_t stray = 0;
        for (std::size_t n = 0; n < 4; ++n) {
            const std::size_t field = 32 + 768 * n + 256;
            const std::string want =
                "iqn.2000-04.com.brenik:cna." + digits(board_entry(a, blocks[n].first)) + "." + blocks[n].second;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[field])), want) << "block " << n;
            EXPECT_TRUE(std::all_of(b.begin() + static_cast<std::ptrdiff_t>(field + want.size()),
                                    b.begin() + static_cast<std::ptrdiff_t>(field + 224),
                                    [](auto c) { return c == 0; }))
                << "zero-padded field of block " << n;
        }
        // Bytes 0 to 7 were checked above. Byte 31 is not in the list, so it has to read 0xFF, as
        // do the parts of each block outside its 224 byte name field.
        for (std::size_t i = 8; i < b.size(); ++i) {
            const bool known = i == 24 || i == 25 || i == 26 || i == 27 || i == 28 || i == 29 || i == 30 ||
                               (i >= 32 && i < 32 + 4 * 768 && (i - 32) % 768 >= 256 && (i - 32) % 768 < 480);
            if (!known && b[i] != 0xFF) ++stray;
        }
        EXPECT_EQ(stray, 0u) << "bytes outside the fields are erased";
    }
    // Block 2 has its name at 32 + 768 * 2 + 256 = 1824. The literal text does not go through
    // board_entry(), so a byte order mistake shared by the board table and that helper would still
    // show here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&region_bytes("IS-17", 0x6F)[1824])),
              "iqn.2000-04.com.brenik:cna.010203040506.5")
        << "entry 5 as listed";
}

TEST_F(IscsiImages, ParametersCarryBothMacsZeroFlagsAndA16BitZeroSum) {
    for (const Adapter& a : kAdapters) {
        SCOPED_TRACE(a.serial);
        const Bytes b = region_bytes(a.serial, 0x65);
        ASSERT_EQ(b.size(), 0x1000u);
        const Mac port1 = board_entry(a, 4);
        const Mac port2 = board_entry(a, 5);
        // The MAC is stored here in address order, unlike in the board table. The second port's
        // copy lies one 1024 byte block further, at 464 + 1024 = 1488.
        EXPECT_TRUE(std::equal(port1.begin(), port1.end(), b.begin() + 464));
        EXPECT_TRUE(std::equal(port2.begin(), port2.end(), b.begin() + 1488));
        // With equal MACs the two checks above could not notice swapped ports.
        EXPECT_NE(digits(port1), digits(port2));
        // Four words are checked, at 944, 1968, 2992 and 4016; the last two lie behind the summed
        // 2048 bytes.
        for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(le16(b, 944 + 1024 * p), 0) << "flags of port " << p + 1;
        std::uint16_t sum = 0;
        // The cast keeps the sum modulo 65536. The word at 2046 may hold any value in the check
        // below, which leaves it free to bring the sum to zero.
        for (std::size_t i = 0; i < kParamsRecord; i += 2) sum = static_cast<std::uint16_t>(sum + le16(b, i));
        EXPECT_EQ(sum, 0);
        std::size_t stray = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            const bool known = (i >= 464 && i < 470) || (i >= 1488 && i < 1494) || i == 2046 || i == 2047;
            if (!known && b[i] != 0) ++stray;
        }
        EXPECT_EQ(stray, 0u);
    }
    // As with the names, this compares against literal bytes and not against what board_entry()
    // reads back.
    const Bytes k4x = region_bytes("IS-17", 0x65);
    const Mac listed = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), k4x.begin() + 464)) << "entry 4 as listed";
}

}  // namespace

// Every adapter whose library reads the VPD from flash regions (by PCI
// function; the dual-image adapters also from the alternate copies) finds
// them in its flash's layout table, at places no other region takes.
#include "flash_test_util.h"

#include <algorithm>

namespace {

using flashtest::json;

struct VpdRow {
    std::vector<std::uint16_t> ids;
    std::vector<std::uint16_t> regions;
};

const VpdRow kRows[] = {
    {{0x0101, 0x8001, 0x8021, 0x8044}, {0x14, 0x16}},
    {{0x2031, 0x2831, 0x2B61, 0x8031}, {0x14, 0x16}},
    {{0x2071, 0x2271, 0x2261, 0x2A61, 0x2871, 0x2971}, {0x14, 0x16, 0xD4, 0xD6}},
    {{0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289, 0x2381, 0x2389, 0x2881, 0x2981, 0x2989},
     {0x14, 0x16, 0xD4, 0xD6, 0x10C, 0x10E, 0x110, 0x112}},
};

std::string serial_of(std::uint16_t device_id) {
    char text[16];
    std::snprintf(text, sizeof text, "V-%04X", device_id);
    return text;
}

// Where the layout table sits on each of these adapters.
std::uint32_t table_address(std::uint16_t device_id) {
    if (device_id == 0x8001) return 0x361000;
    const auto& dual = kRows[3].ids;
    return std::find(dual.begin(), dual.end(), device_id) != dual.end() ? 0x11000 : 0x3F1000;
}

// One adapter of each id, one port each.
json vpd_host() {
    json adapters = json::array();
    std::uint32_t host_no = 1;
    for (const VpdRow& row : kRows)
        for (const std::uint16_t id : row.ids) {
            adapters.push_back(
                flashtest::adapter(serial_of(id), id, {flashtest::function(0, {flashtest::port(host_no)})}));
            ++host_no;
        }
    return {{"adapters", adapters}};
}

struct Place {
    std::uint32_t code;  // with the flag bits
    std::uint32_t start;
    std::uint32_t size;
};

// The table's regions, and the table itself as code 0.
std::vector<Place> layout(const std::string& serial, std::uint32_t address) {
    const auto table = bksim::flash_read(serial, address, 4096);
    const std::size_t length = flashtest::le16(table, 2);
    std::vector<Place> out{{0, address, static_cast<std::uint32_t>(8 + length)}};
    for (std::size_t e = 8; e + 16 <= std::min<std::size_t>(8 + length, table.size()); e += 16)
        out.push_back({flashtest::le32(table, e), flashtest::le32(table, e + 8), flashtest::le32(table, e + 4)});
    return out;
}

class VpdRegions : public flashtest::FlashTest {
protected:
    json host() const override { return vpd_host(); }
};

TEST_F(VpdRegions, EveryAdapterHasItsVpdRegionsWhereNothingElseIs) {
    for (const VpdRow& row : kRows)
        for (const std::uint16_t id : row.ids) {
            const std::string serial = serial_of(id);
            SCOPED_TRACE(serial);
            const std::vector<Place> places = layout(serial, table_address(id));
            for (const std::uint16_t region : row.regions) {
                const auto it = std::find_if(places.begin(), places.end(), [&](const Place& p) {
                    return p.code != 0 && (p.code & 0xFFFF) == region;
                });
                ASSERT_NE(it, places.end()) << "no region " << std::hex << region;
                EXPECT_GE(it->size, 0x200u) << "region " << std::hex << region;
            }
            for (std::size_t i = 0; i < places.size(); ++i)
                for (std::size_t j = i + 1; j < places.size(); ++j) {
                    const Place& a = places[i];
                    const Place& b = places[j];
                    EXPECT_TRUE(a.start + a.size <= b.start || b.start + b.size <= a.start)
                        << std::hex << "0x" << (a.code & 0xFFFF) << " and 0x" << (b.code & 0xFFFF) << " overlap";
                }
        }
}

}  // namespace

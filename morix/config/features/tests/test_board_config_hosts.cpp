// The converged rows of the configuration-table hosts the library tests
// share: region 0x71 sized by family, its short and empty variants, the FC
// NVRAM regions of the Wenna row and the added function.
#include "../../../../platform/sim/tests/flash_test_util.h"

#include "config_table_hosts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace flashtest;

namespace {

// The converged rows of the configuration-table hosts: region 0x71 by
// family size, its two variants, 0x8031's FC NVRAM regions, the added
// function.
class ConfigTableBoardConfig : public simtest::SimTest {
protected:
    std::string description() const override { return famhost::config_table_description(0x8031, 0x0175).dump(); }

    // Swaps the simulated host in mid-test: the interface is closed and the old state reset before
    // the new description goes in, and only the reopened interface serves it. ASSERT_EQ needs the
    // void return type.
    void load(const json& host) {
        bksim::close_interface(simtest::kFc);
        bksim::reset_state();
        bksim::use_description(host.dump());
        ASSERT_EQ(bksim::open_interface(simtest::kFc), 0);
    }
};

TEST_F(ConfigTableBoardConfig, RowsCarryRegion0x71AndVariantsResizeIt) {
    using famhost::ConfigTableVariant;
    struct Case {
        std::uint16_t device;
        ConfigTableVariant variant;
        std::uint32_t size;
    };
    const Case cases[] = {
        {0x8021, ConfigTableVariant::standard, 4096},        {0x8031, ConfigTableVariant::standard, 20480},
        {0x8044, ConfigTableVariant::standard, 20480},       {0x8031, ConfigTableVariant::short_board_config, 100},
        {0x8031, ConfigTableVariant::empty_board_config, 0},
    };
    const std::string wenna = famhost::config_table_serial(0x8031);
    // Read before the loop, while the host from description() is still in place, because load()
    // replaces that host on each pass.
    const auto whole = region_bytes(wenna, 0x71);
    for (const Case& c : cases) {
        // The device id prints in decimal, so 0x8031 with the short variant shows as "32817 size
        // 100".
        SCOPED_TRACE(std::to_string(c.device) + " size " + std::to_string(c.size));
        load(famhost::config_table_description(c.device, 0x0175, std::nullopt, std::nullopt, c.variant));
        const std::string serial = famhost::config_table_serial(c.device);
        ASSERT_EQ(region(serial, 0x71).size, c.size);
        const auto b = region_bytes(serial, 0x71);
        if (c.size == 4096) {
            EXPECT_EQ(le32(b, 296), 0x12345678u);
        }
        if (c.size == 20480) {
            EXPECT_EQ(dword_sum(b, 0, 20480), 0u);
        }
        // The empty variant has no bytes to compare. For the short one, std::equal walks the 100
        // bytes of b, so it checks that they are the start of the full region; whole must be at
        // least as long as b.
        if (c.device == 0x8031 && c.size > 0) {
            EXPECT_TRUE(std::equal(b.begin(), b.end(), whole.begin()));
        }
    }
}

TEST_F(ConfigTableBoardConfig, WennaRowHasFcNvramBesideFcoeNvramAndAThirdFunctionOnRequest) {
    const std::string serial = famhost::config_table_serial(0x8031);
    for (const std::uint16_t code : {0x15, 0x17, 0xAA, 0xAC}) {
        SCOPED_TRACE(code);
        const auto b = region_bytes(serial, code);
        ASSERT_EQ(b.size(), 512u);
        // Little-endian, so the bytes in the region are 59 44 51 20, the text "YDQ ".
        EXPECT_EQ(le32(b, 0), 0x20514459u) << "\"YDQ \"";
        EXPECT_EQ(dword_sum(b, 0, 512), 0u);
    }
    EXPECT_EQ(region_bytes(serial, 0x15), region_bytes(serial, 0xAA)) << "both NVRAM images of function 0";
    EXPECT_EQ(region_bytes(serial, 0x17), region_bytes(serial, 0xAC)) << "both NVRAM images of function 1";
    // Without this difference the two equalities above would also hold if all four regions carried
    // one image.
    EXPECT_NE(region_bytes(serial, 0x15), region_bytes(serial, 0x17));
    EXPECT_EQ(bksim::ports().size(), 4u);
    load(famhost::config_table_description(0x8021, 0x0175, std::nullopt, std::nullopt,
                                           famhost::ConfigTableVariant::third_function));
    std::vector<std::array<std::uint64_t, 2>> hosts;
    for (const bksim::PortInfo& p : bksim::ports()) hosts.push_back({p.host_no, p.pci_function});
    // Pairs of host number and PCI function, compared in port order; {3, 2} is the port of the
    // added function.
    EXPECT_EQ(hosts, (std::vector<std::array<std::uint64_t, 2>>{{1, 0}, {2, 1}, {3, 2}}));
}

}  // namespace

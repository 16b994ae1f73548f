// The ports' FCoE ENode MAC addresses read from the board configuration
// (region 0x71) of the K4X, Wenna and Drusa adapters of the simulated host,
// and the MAC table's log lines.
#include "brdcfg_internal.h"

#include "morix/adaptersubsystemid.h"
#include "morix/optionstate.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "config_table_hosts.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Mac = std::array<std::uint8_t, 6>;

constexpr std::uint16_t kSubSystem = 0x0240;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;
constexpr Mac kUntouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

// The MAC table planted through the adapter's "flash"/"macs": entry n is
// 02:1e:6b:<device id high>:<device id low>:n, so every entry of every
// adapter differs; entry 2 of the K4X adapter is the address 11:22:...:66.
Mac table_entry(std::uint16_t device_id, unsigned n) {
    if (device_id == 0x8021 && n == 2) return {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    return {0x02,
            0x1E,
            0x6B,
            static_cast<std::uint8_t>(device_id >> 8),
            static_cast<std::uint8_t>(device_id),
            static_cast<std::uint8_t>(n)};
}

std::string mac_text(const Mac& m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

json board_host(std::uint16_t device_id, famhost::ConfigTableVariant variant = famhost::ConfigTableVariant::standard) {
    json host = famhost::config_table_description(device_id, kSubSystem, std::nullopt, std::nullopt, variant);
    json macs = json::array();
    for (unsigned n = 0; n < BRDCFG_MAC_ENTRIES; ++n) macs.push_back(mac_text(table_entry(device_id, n)));
    host["adapters"][0]["flash"]["macs"] = std::move(macs);
    return host;
}

using Reader = uint32_t (*)(const SDMDevice*, uint8_t*);

struct Family {
    const char* name;
    std::uint16_t device_id;
    int ports;
    Reader reader;
};

const Family kFamilies[] = {
    {"K4X", 0x8021, 2, GetK4XENodeMacAddrFromBrdCfg},
    {"Wenna", 0x8031, 4, GetWennaENodeMacAddrFromBrdCfg},
    {"Drusa", 0x8044, 4, GetWennaENodeMacAddrFromBrdCfg},
};

std::string model_of(const SDMDevice& port) {
    const auto& model = port.DeviceNodeProperty.Model;
    return std::string(model, strnlen(model, sizeof model));
}

// The reader's status, the MAC it left and what it printed.
struct Outcome {
    uint32_t status;
    Mac mac;
    std::string said;
};

Outcome read_with(Reader reader, const SDMDevice* port) {
    Outcome out{0, kUntouched, ""};
    out.said = fvtest::printed([&] { out.status = reader(port, out.mac.data()); });
    return out;
}

TEST(ENodeMac, EachPortTakesTheEntryOfItsParity) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        fvtest::on_supported_host(board_host(family.device_id), [&] {
            for (int h = 1; h <= family.ports; ++h) {
                SCOPED_TRACE("port " + std::to_string(h));
                const SDMDevice* port = fvtest::port_of(static_cast<std::uint32_t>(h));
                ASSERT_NE(port, nullptr);
                ASSERT_EQ(GetPortIndex(port), h);
                const Outcome got = read_with(family.reader, port);
                EXPECT_EQ(got.status, 0u);
                // Port index h - 1: even takes entry 2, odd entry 3.
                EXPECT_EQ(got.mac, table_entry(family.device_id, h % 2 == 1 ? 2 : 3));
                EXPECT_EQ(got.said, "");
            }
        });
    }
}

// The refusals before any flash access: no record, a port of the other
// family (121), and a port the tool's adapter list does not enable (7).
TEST(ENodeMac, RefusesWhatItCannotServe) {
    fvtest::on_supported_host(board_host(0x8021), [] {
        const SDMDevice* k4x = fvtest::port_of(1);
        ASSERT_NE(k4x, nullptr);
        const std::string refused = "Operation not supported or disabled with current HBA " +
                                    std::to_string(k4x->DeviceNumber) + " (" + model_of(*k4x) + ")!\n";
        struct Case {
            const char* name;
            Reader reader;
            const SDMDevice* port;
            uint32_t status;
            std::string said;
        };
        const Case cases[] = {
            {"K4X reader, no record", GetK4XENodeMacAddrFromBrdCfg, nullptr, 8, "Adapter not found!\n"},
            {"Wenna reader, no record", GetWennaENodeMacAddrFromBrdCfg, nullptr, 8, "Adapter not found!\n"},
            {"Wenna reader on a K4X port", GetWennaENodeMacAddrFromBrdCfg, k4x, 121, refused},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome got = read_with(c.reader, c.port);
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.mac, kUntouched);
            EXPECT_EQ(got.said, c.said);
        }
    });
    fvtest::on_supported_host(board_host(0x8031), [] {
        const SDMDevice* wenna = fvtest::port_of(2);
        ASSERT_NE(wenna, nullptr);
        const Outcome got = read_with(GetK4XENodeMacAddrFromBrdCfg, wenna);
        EXPECT_EQ(got.status, 121u);
        EXPECT_EQ(got.mac, kUntouched);
        EXPECT_EQ(got.said, "Operation not supported or disabled with current HBA " +
                                std::to_string(wenna->DeviceNumber) + " (" + model_of(*wenna) + ")!\n");
    });
    // Without the installation's supported-adapter lines no port is enabled.
    fvtest::on_host(board_host(0x8044), [] {
        const SDMDevice* drusa = fvtest::port_of(1);
        ASSERT_NE(drusa, nullptr);
        const Outcome got = read_with(GetWennaENodeMacAddrFromBrdCfg, drusa);
        EXPECT_EQ(got.status, 7u);
        EXPECT_EQ(got.mac, kUntouched);
        EXPECT_EQ(got.said, "Operation is not supported with current HBA " + std::to_string(drusa->DeviceNumber) +
                                " (" + model_of(*drusa) + ")!\n");
    });
}

// A region that cannot hold the family's image hands out nothing: the
// caller's MAC stays as it was (the factory update then keeps its own).
TEST(ENodeMac, RegionWithoutWholeImageGives36) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        Reader reader;
        famhost::ConfigTableVariant variant;
        bool says;  // the short region is refused with the read message
    };
    using famhost::ConfigTableVariant;
    const Case cases[] = {
        {"Wenna, 100 bytes", 0x8031, GetWennaENodeMacAddrFromBrdCfg, ConfigTableVariant::short_board_config, true},
        {"K4X, 100 bytes", 0x8021, GetK4XENodeMacAddrFromBrdCfg, ConfigTableVariant::short_board_config, true},
        {"Drusa, size 0", 0x8044, GetWennaENodeMacAddrFromBrdCfg, ConfigTableVariant::empty_board_config, false},
        {"K4X, size 0", 0x8021, GetK4XENodeMacAddrFromBrdCfg, ConfigTableVariant::empty_board_config, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_supported_host(board_host(c.device_id, c.variant), [&] {
            const SDMDevice* port = fvtest::port_of(1);
            ASSERT_NE(port, nullptr);
            const Outcome got = read_with(c.reader, port);
            EXPECT_EQ(got.status, BRDCFG_REGION_UNREADABLE);
            EXPECT_EQ(got.mac, kUntouched);
            EXPECT_EQ(got.said, c.says ? "Unable to retrieve firmware area data of this HBA " +
                                             std::to_string(port->DeviceNumber) + " (" + model_of(*port) + ")!\n"
                                       : "");
        });
    }
}

TEST(ENodeMac, FailedReadLeavesTheMac) {
    fvtest::on_supported_host(board_host(0x8031), [] {
        const SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        bksim::inject_region_status(famhost::config_table_serial(0x8031), BRDCFG_REGION, kCbReadFlash, kDriverFailed,
                                    100);
        Outcome got{0, kUntouched, ""};
        brenik::testing::seconds_with_clock([&] { got = read_with(GetWennaENodeMacAddrFromBrdCfg, port); });
        EXPECT_EQ(got.status, REGION_READ_FAILED);
        EXPECT_EQ(got.mac, kUntouched);
        bksim::clear_injections();
        // The region itself was not harmed: the next read hands the address out.
        got = read_with(GetWennaENodeMacAddrFromBrdCfg, port);
        EXPECT_EQ(got.status, 0u);
        EXPECT_EQ(got.mac, table_entry(0x8031, 2));
    });
}

// A hand-built image of each layout: the table's octets are stored
// reversed, and the port index's parity alone picks the entry.
TEST(ENodeMac, AddressFromImageByParity) {
    struct Layout {
        const char* name;
        std::size_t size;
        std::size_t table;
        void (*enode)(uint8_t*, const uint8_t*, int);
    };
    const Layout layouts[] = {
        {"K4X", BRDCFG_K4X_IMAGE_SIZE, BRDCFG_K4X_MAC_TABLE, GetENodeMacAddress_K4X},
        {"Wenna", BRDCFG_WENNA_IMAGE_SIZE, BRDCFG_WENNA_MAC_TABLE, GetENodeMacAddress_wenna},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<std::uint8_t> image(layout.size, 0);
        const std::uint8_t even[8] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xAB, 0xCD};
        const std::uint8_t odd[8] = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xAB, 0xCD};
        std::memcpy(image.data() + layout.table + 2 * BRDCFG_MAC_ENTRY_SIZE, even, sizeof even);
        std::memcpy(image.data() + layout.table + 3 * BRDCFG_MAC_ENTRY_SIZE, odd, sizeof odd);
        for (const int index : {0, 1, 2, 3, 6, 7}) {
            SCOPED_TRACE(index);
            Mac mac = kUntouched;
            layout.enode(mac.data(), image.data(), index);
            EXPECT_EQ(mac, index % 2 == 0 ? (Mac{0x11, 0x22, 0x33, 0x44, 0x55, 0x66})
                                          : (Mac{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
        }
    }
}

// The core log lines of the MAC table and of the ENode address: the entries
// of the port's parity, numbers below 10 followed by a blank.
TEST(ENodeMac, PrintersLogTheParityEntries) {
    std::vector<std::uint8_t> image(BRDCFG_K4X_IMAGE_SIZE, 0);
    for (unsigned n = 0; n < BRDCFG_MAC_ENTRIES; ++n) {
        const Mac m = table_entry(0x8021, n);
        for (std::size_t i = 0; i < m.size(); ++i)
            image[BRDCFG_K4X_MAC_TABLE + n * BRDCFG_MAC_ENTRY_SIZE + i] = m[m.size() - 1 - i];
    }
    struct Case {
        const char* name;
        std::function<void()> print;
        std::string expected;
    };
    const auto lines = [](const char* fn, int port, unsigned first) {
        std::string text = std::string("Debug: ") + fn + ": port no=" + std::to_string(port) + "\n\n";
        for (unsigned n = first; n < BRDCFG_MAC_ENTRIES; n += 2)
            text += "Debug: Boad Config Mac Address " + std::to_string(n) + (n < 10 ? " " : "") + ": " +
                    mac_text(table_entry(0x8021, n)) + "\n";
        return text;
    };
    const Mac enode = {0x00, 0x1e, 0x6b, 0xa0, 0x0b, 0xff};
    const Case cases[] = {
        {"K4X, even port", [&] { PrintMacAddresses_K4X(image.data(), 0); }, lines("PrintMacAddresses_K4X", 0, 0)},
        {"K4X, odd port", [&] { PrintMacAddresses_K4X(image.data(), 3); }, lines("PrintMacAddresses_K4X", 3, 1)},
        {"ENode address", [&] { PrintENodeMacAddress(enode.data()); },
         "Debug: PrintENodeMacAddress: Nvram ENode Mac Address: 00:1e:6b:a0:0b:ff\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        c.print();
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected);
    }
    // The Wenna layout keeps its table at byte 1024 of its 20480 bytes.
    std::vector<std::uint8_t> wenna(BRDCFG_WENNA_IMAGE_SIZE, 0);
    std::memcpy(wenna.data() + BRDCFG_WENNA_MAC_TABLE, image.data() + BRDCFG_K4X_MAC_TABLE,
                BRDCFG_MAC_ENTRIES * BRDCFG_MAC_ENTRY_SIZE);
    ::testing::internal::CaptureStdout();
    PrintMacAddresses_wenna(wenna.data(), 2);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), lines("PrintMacAddresses_wenna", 2, 0));
}

// The command line's OEM type as the factory configuration updates read it.
TEST(OemTypeFromCmdLine, HandsBackTheSwitchValue) {
    const uint8_t kept = uOEMType;
    for (const uint8_t value : {uint8_t{0}, uint8_t{3}, uint8_t{255}}) {
        uOEMType = value;
        EXPECT_EQ(GetOEMTypeFromCmdLine(), uint32_t{value});
    }
    uOEMType = kept;
}

}  // namespace

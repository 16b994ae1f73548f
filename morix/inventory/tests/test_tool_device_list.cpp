// The tool device list: the order of two records, the F-code version test,
// the serial-number queries that need no adapter-entry list (over the
// simulated host's VPD and over hand-built records) and the list's copies
// of the core records.
#include "morix/sdmdevice.h"

#include "morix/rebuild.h"

#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "brenik/testing/gtest_child.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::expect_in_child;

constexpr std::uint64_t kCbReadVpd = 25;
constexpr std::uint16_t kChipType12 = 0x2532;
constexpr std::uint16_t kChipType7 = 0x6322;
const std::string kLongSerial = "L234567890123456789012345678901234567890";  // 40 characters

// What a serial-number query writes into a 32-byte buffer of 'X'.
std::string serial_by(void (*query)(const SDMDevice*, char*), const SDMDevice* device) {
    char buffer[32];
    std::memset(buffer, 'X', sizeof buffer);
    query(device, buffer);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string serial_no(const SDMDevice* device) { return serial_by(GetSerialNo, device); }
std::string serial_from_apis(const SDMDevice* device) { return serial_by(GetAdapterSerialNoFromAPIs, device); }

TEST(ToolDeviceList, FcodeVersionTexts) {
    struct Case {
        const char* text;
        int expected;
    };
    for (const Case& c : {Case{"4.02.01", 1}, Case{"4.02", 0}, Case{"4..02.01", 1}, Case{"1.2.3.4", 1},
                          Case{".4.02.", 0}, Case{"...", 0}, Case{"", 0}, Case{"40201", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isFcodeVersion(c.text), c.expected);
    }
    EXPECT_EQ(isFcodeVersion(nullptr), 0);
}

// A hand-built port: interface type, the last byte of its port name and of
// its port id.
SDMDevice record(std::uint16_t interface_type, std::uint8_t port, std::uint8_t id) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceNodeProperty.InterfaceType = interface_type;
    d.DevicePortProperty.WWN[0] = 0x21;
    d.DevicePortProperty.WWN[7] = port;
    d.DevicePortProperty.PortID[0] = 0x01;
    d.DevicePortProperty.PortID[2] = id;
    return d;
}

TEST(ToolDeviceList, SortOrderOfTwoRecords) {
    constexpr std::uint16_t kPhysical = 1, kVirtual = 3;
    struct Case {
        const char* what;
        SDMDevice a;
        SDMDevice b;
        int vmware;
        int sign;  // of the result: a after b when positive
    };
    const Case cases[] = {
        {"physical ports by name", record(kPhysical, 1, 9), record(kPhysical, 2, 1), 1, -1},
        {"physical ports by name, reversed", record(kPhysical, 2, 1), record(kPhysical, 1, 9), 0, 1},
        {"a virtual port under VMware: by port id", record(kPhysical, 1, 9), record(kVirtual, 2, 1), 1, 1},
        {"a virtual port first under VMware", record(kVirtual, 1, 9), record(kPhysical, 2, 1), 1, 1},
        {"a virtual port elsewhere: by name", record(kVirtual, 1, 9), record(kPhysical, 2, 1), 0, -1},
        {"same name", record(kPhysical, 3, 1), record(kPhysical, 3, 2), 1, 0},
        {"same port id under VMware", record(kVirtual, 3, 5), record(kVirtual, 4, 5), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = FindLocationInList(&c.a, &c.b, c.vmware);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    const SDMDevice any = record(kPhysical, 1, 1);
    EXPECT_EQ(FindLocationInList(nullptr, &any, 1), 0);
    EXPECT_EQ(FindLocationInList(&any, nullptr, 0), 0);
}

TEST(ToolDeviceList, SerialFromTheNodePropertyStaysInItsField) {
    EXPECT_EQ(serial_from_apis(nullptr), "N/A");
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    std::snprintf(d.DeviceNodeProperty.SerialNumber, sizeof d.DeviceNodeProperty.SerialNumber, "BKS1");
    EXPECT_EQ(serial_from_apis(&d), "BKS1");
    // A serial filling its 32 bytes without a terminator, a marker after it.
    std::memset(d.DeviceNodeProperty.SerialNumber, 'S', sizeof d.DeviceNodeProperty.SerialNumber);
    std::memset(d.DeviceNodeProperty.DriverVersion, '#', sizeof d.DeviceNodeProperty.DriverVersion);
    EXPECT_EQ(serial_from_apis(&d), std::string(31, 'S'));
    // Chip types up to 7 take the node property's serial too.
    d.DeviceChipProperty.DeviceID = kChipType7;
    EXPECT_EQ(serial_no(&d), std::string(31, 'S'));
    GetAdapterSerialNoFromAPIs(&d, nullptr);
    GetSerialNo(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Over the simulated host

// A VPD image of an identifier and one keyword, as hexadecimal pairs.
std::string vpd_with(const char (&keyword)[3], const std::string& value) {
    std::vector<std::uint8_t> image = {0x82, 2, 0, 'B', 'K', 0x90, 0, 0};
    image.insert(image.end(), {static_cast<std::uint8_t>(keyword[0]), static_cast<std::uint8_t>(keyword[1]),
                               static_cast<std::uint8_t>(value.size())});
    image.insert(image.end(), value.begin(), value.end());
    image.push_back(0x78);
    std::string hex;
    char pair[3];
    for (const std::uint8_t b : image) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

json one_port_adapter(const std::string& serial, std::uint32_t n, json extra = json::object()) {
    return bktest::adapter(
        serial, kChipType12,
        json::array({bktest::function(0x40 + static_cast<int>(n), 0, 0, json::array({bktest::phys_port(n)}))}),
        std::move(extra));
}

// Ports 1 to 3: a VPD "SN" other than the serial, a VPD without "SN", a
// 40-character serial (the VPD made from it).
json serial_host(json driver = json::object()) {
    return bktest::host(
        json::array({one_port_adapter("NODE1", 1, {{"vpd", vpd_with("SN", "VPDSN1")}}),
                     one_port_adapter("NOSN2", 2, {{"vpd", vpd_with("EC", "A")}}), one_port_adapter(kLongSerial, 3)}),
        std::move(driver));
}

SDMDevice* port_by_host(std::uint8_t host_no) {
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DevicePortProperty.WWN[7] == host_no) return d;
    ADD_FAILURE() << "no port " << int{host_no};
    return nullptr;
}

TEST(ToolSerial, VpdSerialAboveChipType7AndItsFallbacks) {
    expect_in_child([] {
        bktest::use_host(serial_host());
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        SDMDevice* vpd_port = port_by_host(1);
        SDMDevice* no_keyword = port_by_host(2);
        SDMDevice* long_serial = port_by_host(3);
        ASSERT_TRUE(vpd_port && no_keyword && long_serial);

        std::string serial;
        const auto reads = bktest::journal_calls(kCbReadVpd, [&] { serial = serial_no(vpd_port); });
        EXPECT_EQ(serial, "VPDSN1");
        EXPECT_EQ(reads.size(), 1u);
        EXPECT_EQ(serial_from_apis(vpd_port), "NODE1");
        bksim::inject_status(1, kCbReadVpd, 6);
        EXPECT_EQ(serial_no(vpd_port), "NODE1") << "the VPD read failed";
        EXPECT_EQ(serial_no(no_keyword), "NOSN2");

        // At most 31 characters, from the VPD or from the node property.
        const std::string kept = kLongSerial.substr(0, 31);
        EXPECT_EQ(serial_no(long_serial), kept);
        bksim::inject_status(3, kCbReadVpd, 6);
        EXPECT_EQ(serial_no(long_serial), kept);
        EXPECT_EQ(serial_from_apis(long_serial), kept);

        // The tool list is in serial order: "L234…", "NOSN2", "VPDSN1".
        std::vector<std::uint8_t> order;
        for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            order.push_back(d->DevicePortProperty.WWN[7]);
        EXPECT_EQ(order, (std::vector<std::uint8_t>{3, 2, 1}));
    });
}

TEST(ToolSerial, ChipType7NeverReadsTheVpd) {
    expect_in_child([] {
        bktest::use_host(serial_host());
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        // The FC library offers no chip type 7 port: a record made from a
        // live one, its handle still open.
        SDMDevice old_port = *port_by_host(1);
        old_port.DeviceChipProperty.DeviceID = kChipType7;
        std::string serial;
        const auto calls = bktest::journal_calls(0, [&] { serial = serial_no(&old_port); });
        EXPECT_EQ(serial, "NODE1");
        EXPECT_TRUE(calls.empty());
    });
}

TEST(ToolDeviceList, CopiesOfTheCoreRecords) {
    expect_in_child([] {
        bktest::use_host(serial_host());
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        SDMDeviceList* core = GetDeviceList();
        SDMDeviceList* tool = GetMyDeviceList();
        ASSERT_EQ(tool->Count, core->Count);
        for (SDMDevice* d = core->Head; d != nullptr; d = d->Next) {
            const SDMDevice* copy = FindDeviceInTUVODeviceList(d);
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, d);
            EXPECT_EQ(copy->DeviceNumber, d->DeviceNumber);
            EXPECT_EQ(copy->DeviceTargetList.Head, d->DeviceTargetList.Head);
        }
        SDMDevice stranger = *core->Head;
        stranger.DevicePortProperty.PortID[2] ^= 0xFF;
        EXPECT_EQ(FindDeviceInTUVODeviceList(&stranger), nullptr);
        EXPECT_EQ(FindDeviceInTUVODeviceList(nullptr), nullptr);
        EXPECT_EQ(DetectLinuxIOCTLModuleDriver(), 0);

        // Freeing the copies leaves the core records and their targets.
        EXPECT_EQ(RemoveAllDevicesFromMyDeviceList(), 0u);
        EXPECT_EQ(InitMyDeviceList(), 0u);
        EXPECT_EQ(tool->Count, 0u);
        EXPECT_EQ(tool->Head, nullptr);
        EXPECT_EQ(FindSDMAPIAdapterByWWPN(core->Head->DevicePortProperty.WWN), core->Head);
        EXPECT_EQ(DetectLinuxIOCTLModuleDriver(), 0);

        SDMDevice* chain = CloneCopySDMDeviceList(core);
        EXPECT_EQ(CloneFreeTUVODeviceList(chain), 0u);
        EXPECT_EQ(CloneFreeTUVODeviceList(nullptr), 0u);
        EXPECT_EQ(core->Count, 3u);
    });
}

TEST(ToolDeviceList, IoctlDriverIsDetected) {
    expect_in_child([] {
        bktest::use_host(serial_host({{"version", "2.1.90.0-ioctl"}}));
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        EXPECT_NE(DetectLinuxIOCTLModuleDriver(), 0);
    });
}

}  // namespace

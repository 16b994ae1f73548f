// The port beacon over the simulated host: which ports have one (chip type
// and adapter families, never asked of the driver when they have none), the
// state words as the driver reports them, the switch the unified API asks
// for with its refusals, the state persisted for the next process, and the
// command line's toggle and display with their texts and XML statuses.
#include "morix/flashadapterled.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;

constexpr std::uint64_t kCbBeacon = 42;
constexpr std::uint32_t kDriverFailure = 9;  // the library's 0x2000006d

constexpr std::uint32_t kNotSupported = 0x20000066;
constexpr std::uint32_t kNotRecognised = 0x20000075;
constexpr std::uint32_t kApiRequestTwo = 0x1ED0000;  // the unified API's request 2: neither on nor off

// Ports by host number.
constexpr std::uint32_t kPort = 1;       // 32 Gb FC, beacon off
constexpr std::uint32_t kVirtual = 2;    // an NPIV port of port 1
constexpr std::uint32_t kChipOne = 3;    // chip type 1: a stand-in record, see device()
constexpr std::uint32_t kMezzanine = 4;  // a mezzanine adapter's port
constexpr std::uint32_t kOddState = 5;   // the driver reports 5
constexpr std::uint32_t kMezzanineVendor = 0x193D;
constexpr std::uint32_t kMezzanineSubsystem = 0x100D;

json one_port_adapter(const std::string& serial, int device_id, const json& port, const json& extra = json::object()) {
    return bktest::adapter(
        serial, device_id,
        json::array({bktest::function(0x41 + port["host_no"].get<int>(), 0, 0, json::array({port}))}), extra);
}

json beacon_host() {
    const json off = {{"beacon_state", SDM_BEACON_OFF}};
    const json port = bktest::phys_port(kPort, off);
    const json npiv = bktest::virt_port(kVirtual, 1, {{"port_id", 0x010101}});
    return bktest::host(json::array({
        bktest::adapter("PB1", 0x2261, json::array({bktest::function(0x41, 0, 0, json::array({port, npiv}))})),
        one_port_adapter("MZ", 0x2261, bktest::phys_port(kMezzanine, off),
                         {{"sub_vendor_id", kMezzanineVendor}, {"sub_system_id", kMezzanineSubsystem}}),
        one_port_adapter("ODD", 0x2261, bktest::phys_port(kOddState, {{"beacon_state", 5}})),
    }));
}

// The library lists no adapter of chip type 1: its port is port 1's record
// with that chip's device id. Virtual ports are in the core list only.
constexpr std::uint16_t kChipOneDeviceId = 0x2200;
SDMDevice g_chip_one{};
SDMDevice& port(std::uint32_t host_no) {
    if (host_no == kVirtual) return vhtest::core_record(kVirtual);
    if (host_no != kChipOne) return vhtest::port(host_no);
    if (g_chip_one.DeviceChipProperty.DeviceID != kChipOneDeviceId) {
        g_chip_one = vhtest::port(kPort);
        g_chip_one.DeviceChipProperty.DeviceID = kChipOneDeviceId;
        g_chip_one.Next = g_chip_one.Prev = nullptr;
    }
    return g_chip_one;
}

// One beacon callback as the driver received it.
struct BeaconCall {
    bool get;
    std::uint32_t state;  // the word a set asked for
};

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) | static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

// Offsets of the beacon record: the state word and the read flag.
constexpr std::size_t kStateAt = 8;
constexpr std::size_t kIsGetAt = 32;

template <class Body>
std::vector<BeaconCall> beacon_calls(Body body) {
    std::vector<BeaconCall> calls;
    for (const bksim::JournalEntry& e : bktest::journal_calls(kCbBeacon, body))
        calls.push_back({le32(e.head, kIsGetAt) == 1, le32(e.head, kStateAt)});
    return calls;
}

std::vector<std::uint32_t> sets_of(const std::vector<BeaconCall>& calls) {
    std::vector<std::uint32_t> states;
    for (const BeaconCall& c : calls)
        if (!c.get) states.push_back(c.state);
    return states;
}

// The driver's state now, asked the way the unified API asks.
std::uint32_t driver_state(std::uint32_t host_no) {
    std::uint32_t state = 0;
    EXPECT_EQ(GetAdapterBeaconStatus(&port(host_no), &state), 0u);
    return state;
}

std::string wwpn_of(std::uint32_t host_no) {
    const std::uint8_t* w = port(host_no).DevicePortProperty.WWN;
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                  w[6], w[7]);
    return text;
}

std::string beacon_text(std::uint32_t host_no, const char* state) {
    return "HBA " + std::to_string(port(host_no).DeviceNumber) + " (WWPN " + wwpn_of(host_no) + ") Beacon: " + state;
}

std::string not_supported_text(std::uint32_t host_no) {
    return "Port beaconing is not supported with current HBA " + std::to_string(port(host_no).DeviceNumber) + " WWPN " +
           wwpn_of(host_no) + "!";
}

// ---- Which ports have a beacon ------------------------------------------------------

struct SupportCase {
    const char* name;
    std::uint32_t host_no;
    std::uint32_t status;
    std::uint32_t state;
    std::size_t driver_calls;
};

class BeaconSupport : public ::testing::TestWithParam<SupportCase> {};

// Chip types 0 and 1 answer "not supported" as a failure (8), the families
// without beacon as a success; neither is asked of the driver, nor is a
// switch passed to it. A word the driver reports besides on and off is
// "not recognised", and no switch is made from it.
TEST_P(BeaconSupport, StateAndSwitch) {
    const SupportCase c = GetParam();
    vhtest::on_view_host(beacon_host(), [&c] {
        SDMDevice& device = port(c.host_no);
        std::uint32_t state = 0;
        std::uint32_t status = 1;
        const auto reads = beacon_calls([&] { status = GetAdapterBeaconStatus(&device, &state); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(reads.size(), c.driver_calls);

        if (c.state == SDM_BEACON_OFF) return;
        for (const std::uint32_t mode : {SDM_BEACON_ON, SDM_BEACON_OFF}) {
            std::uint32_t result = 0;
            const auto calls = beacon_calls([&] { result = UpdateAdapterBeacon(&device, mode); });
            EXPECT_EQ(result, 243u);
            EXPECT_EQ(calls.size(), c.driver_calls) << "read only, never switched";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Ports, BeaconSupport,
                         ::testing::Values(SupportCase{"Supported", kPort, 0, SDM_BEACON_OFF, 1},
                                           SupportCase{"ChipTypeOne", kChipOne, 8, kNotSupported, 0},
                                           SupportCase{"Mezzanine", kMezzanine, 0, kNotSupported, 0},
                                           SupportCase{"VirtualPort", kVirtual, 0, kNotSupported, 0},
                                           SupportCase{"StateNotRecognised", kOddState, 0, kNotRecognised, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's ports are what the cases say they are.
TEST(BeaconSupport, TheHostsFamilies) {
    vhtest::on_view_host(beacon_host(), [] {
        EXPECT_EQ(CoreGetYDQType(&port(kChipOne)), 1);
        EXPECT_NE(isMezzHBA(&port(kMezzanine)), 0u);
        EXPECT_EQ(isMezzHBA(&port(kPort)), 0u);
        EXPECT_NE(isVirtualPortHBA(&port(kVirtual)), 0u);
    });
}

// No device: 8 and the caller's word untouched. A failed driver call gives
// its status and "not recognised".
TEST(BeaconState, NoDeviceAndDriverFailure) {
    vhtest::on_view_host(beacon_host(), [] {
        std::uint32_t state = 77;
        EXPECT_EQ(GetAdapterBeaconStatus(nullptr, &state), 8u);
        EXPECT_EQ(state, 77u);

        bksim::inject_status(kPort, kCbBeacon, kDriverFailure);
        EXPECT_EQ(GetAdapterBeaconStatus(&port(kPort), &state), 0x2000006du);
        EXPECT_EQ(state, kNotRecognised);
        // And a switch from a state that could not be read is refused.
        bksim::inject_status(kPort, kCbBeacon, kDriverFailure);
        EXPECT_EQ(UpdateAdapterBeacon(&port(kPort), SDM_BEACON_ON), 243u);
        EXPECT_EQ(driver_state(kPort), SDM_BEACON_OFF);
        EXPECT_EQ(UpdateAdapterBeacon(nullptr, SDM_BEACON_ON), 8u);
    });
}

// ---- The unified API's switch -------------------------------------------------------

// Off to on is one read and one set; on while on, off while off and a
// request that is neither read and change nothing.
TEST(BeaconSwitch, SwitchesOnlyTowardsTheOtherState) {
    vhtest::on_view_host(beacon_host(), [] {
        SDMDevice& device = port(kPort);
        struct Step {
            std::uint32_t mode;
            std::vector<std::uint32_t> sets;
            std::uint32_t after;
        };
        const Step steps[] = {
            {SDM_BEACON_OFF, {}, SDM_BEACON_OFF},
            {kApiRequestTwo, {}, SDM_BEACON_OFF},
            {SDM_BEACON_ON, {SDM_BEACON_ON}, SDM_BEACON_ON},
            {SDM_BEACON_ON, {}, SDM_BEACON_ON},
            {kApiRequestTwo, {}, SDM_BEACON_ON},
            {SDM_BEACON_OFF, {SDM_BEACON_OFF}, SDM_BEACON_OFF},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.mode);
            std::uint32_t result = 1;
            const auto calls = beacon_calls([&] { result = UpdateAdapterBeacon(&device, step.mode); });
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(sets_of(calls), step.sets);
            EXPECT_EQ(calls.size(), step.sets.size() + 1) << "one read each time";
            EXPECT_EQ(driver_state(kPort), step.after);
        }
    });
}

// A set the driver refuses: 242, the beacon as it was, the record too.
TEST(BeaconSwitch, RefusedSwitch) {
    vhtest::on_view_host(beacon_host(), [] {
        SDMDevice& device = port(kPort);
        bksim::on_call(kPort, kCbBeacon, 2, [] { bksim::inject_status(kPort, kCbBeacon, kDriverFailure); });
        EXPECT_EQ(UpdateAdapterBeacon(&device, SDM_BEACON_ON), 242u);
        EXPECT_EQ(driver_state(kPort), SDM_BEACON_OFF);
        EXPECT_EQ(device.DeviceBeaconState, SDM_BEACON_OFF);
    });
}

// The driver keeps the state for the next process: one switches it on, the
// next finds it on at discovery and when it asks.
TEST(BeaconSwitch, StateReachesTheNextProcess) {
    brenik::testing::expect_in_child([] {
        vhtest::load_view_host(beacon_host());
        EXPECT_EQ(UpdateAdapterBeacon(&port(kPort), SDM_BEACON_ON), 0u);
    });
    brenik::testing::expect_in_child([] {
        // The host as the first process left it: no reset of its state.
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", rbtest::kOtherRelease, "x86_64"});
        });
        bktest::use_host(beacon_host());
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        EXPECT_EQ(port(kPort).DeviceBeaconState, SDM_BEACON_ON);
        EXPECT_EQ(driver_state(kPort), SDM_BEACON_ON);
        EXPECT_EQ(driver_state(kVirtual), kNotSupported);
    });
}

// ---- The command line's toggle and display ---------------------------------------------

// Each toggle switches from the state the record holds, and the record
// follows a successful switch: two toggles switch on, then off again.
TEST(BeaconToggle, TwoTogglesSwitchTwice) {
    vhtest::on_view_host(beacon_host(), [] {
        SDMDevice& device = port(kPort);
        for (const std::uint32_t expected : {SDM_BEACON_ON, SDM_BEACON_OFF}) {
            SCOPED_TRACE(expected);
            std::uint32_t result = 1;
            std::vector<BeaconCall> calls;
            const vhtest::Lines printed =
                vhtest::printed_by([&] { calls = beacon_calls([&] { result = SetAdapterBeacon(&device); }); });
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(calls.size(), 1u) << "no read: the record's state is used";
            EXPECT_EQ(sets_of(calls), std::vector<std::uint32_t>{expected});
            const char* word = expected == SDM_BEACON_ON ? "ON" : "OFF";
            EXPECT_EQ(printed, vhtest::Lines{beacon_text(kPort, word)});
            EXPECT_EQ(device.DeviceBeaconState, expected);
            EXPECT_EQ(driver_state(kPort), expected);
            EXPECT_EQ(vhtest::printed_by([&] { EXPECT_EQ(DisplayBeaconStatusOfSingleHBA(&device), 0u); }),
                      vhtest::Lines{beacon_text(kPort, word)});
        }
    });
}

// A refused toggle prints its text and leaves the record's state.
TEST(BeaconToggle, RefusedToggle) {
    vhtest::on_view_host(beacon_host(), [] {
        SDMDevice& device = port(kPort);
        bksim::inject_status(kPort, kCbBeacon, kDriverFailure);
        std::uint32_t result = 0;
        const vhtest::Lines printed = vhtest::printed_by([&] { result = SetAdapterBeacon(&device); });
        EXPECT_EQ(result, 242u);
        EXPECT_EQ(printed, vhtest::Lines{"Unable to turn the adapter port beaconning on (HBA " +
                                         std::to_string(device.DeviceNumber) + " - WWPN " + wwpn_of(kPort) + ")!"});
        EXPECT_EQ(device.DeviceBeaconState, SDM_BEACON_OFF);

        // The next toggle tries on again, and the XML status carries the text.
        device.DeviceBeaconState = SDM_BEACON_ON;
        bksim::inject_status(kPort, kCbBeacon, kDriverFailure);
        const XmlOutput xml;
        const std::string report = console_text([&] { result = SetAdapterBeacon(&device); });
        EXPECT_EQ(result, 242u);
        EXPECT_NE(report.find("<Status> 1 </Status>"), std::string::npos) << report;
        EXPECT_NE(report.find("<ErrorMsg> Unable to turn the adapter port beaconning off (HBA"), std::string::npos)
            << report;
    });
}

struct ConsoleCase {
    const char* name;
    std::uint32_t host_no;  // 0: no device
    std::uint32_t stored;   // the record's state before (for a device)
    std::uint32_t result;
};

class BeaconConsole : public ::testing::TestWithParam<ConsoleCase> {};

// Display and toggle refuse a port without beaconing, a state the record
// holds that is neither on nor off, and no device, with their texts; the
// driver is never called. With XML output the status carries the text of a
// failure only.
TEST_P(BeaconConsole, Refusals) {
    const ConsoleCase c = GetParam();
    vhtest::on_view_host(beacon_host(), [&c] {
        SDMDevice* device = c.host_no == 0 ? nullptr : &port(c.host_no);
        if (device != nullptr) device->DeviceBeaconState = c.stored;
        const std::string text = device == nullptr ? "Adapter not found!" : not_supported_text(c.host_no);
        for (auto* command : {&DisplayBeaconStatusOfSingleHBA, &SetAdapterBeacon}) {
            std::uint32_t result = 0;
            vhtest::Lines printed;
            const auto calls = beacon_calls([&] { printed = vhtest::printed_by([&] { result = command(device); }); });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(printed, vhtest::Lines{text});
            EXPECT_TRUE(calls.empty());

            const XmlOutput xml;
            const std::string report = console_text([&] { command(device); });
            EXPECT_NE(report.find("<Status> 1 </Status>"), std::string::npos) << report;
            EXPECT_NE(report.find("<ErrorMsg> " + text + " </ErrorMsg>"), std::string::npos) << report;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Ports, BeaconConsole,
                         ::testing::Values(ConsoleCase{"NoDevice", 0, 0, 8},
                                           ConsoleCase{"VirtualPort", kVirtual, SDM_BEACON_OFF, 243},
                                           ConsoleCase{"ChipTypeOne", kChipOne, SDM_BEACON_OFF, 243},
                                           ConsoleCase{"StoredStateNotRecognised", kPort, 5, 243}),
                         [](const auto& info) { return std::string(info.param.name); });

// A successful display reports a bare success status in XML.
TEST(BeaconConsole, XmlSuccessHasNoText) {
    vhtest::on_view_host(beacon_host(), [] {
        const XmlOutput xml;
        const std::string report = console_text([] { EXPECT_EQ(DisplayBeaconStatusOfSingleHBA(&port(kPort)), 0u); });
        EXPECT_NE(report.find("<Status> 0 </Status>"), std::string::npos) << report;
        EXPECT_EQ(report.find("<ErrorMsg>"), std::string::npos) << report;
    });
}

}  // namespace

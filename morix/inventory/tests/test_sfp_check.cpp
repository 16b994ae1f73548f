// The SFP check over the simulated host: the transceiver text and result by
// the port's link-state words, the link status by status flags, port state
// and chip type, the identity block, a failed property read, the walk over
// every physical port, and the hand-over to the XML report. Each test runs
// in a fresh process with the inventory built.
#include "sfpcheck_internal.h"

#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "bk_test_host.h"
#include "view_host.h"
#include "bksim/control.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;

// The callback that delivers the port property. One test makes it fail to see what the check does
// without fresh link-state words.
constexpr std::uint64_t kCbPort = 19;

constexpr std::uint32_t kFirst = 1;    // 0x2261 (chip type 25), port 1 of two
constexpr std::uint32_t kSecond = 2;   // its port 2
constexpr std::uint32_t kVirtual = 3;  // a vPort behind kFirst
constexpr std::uint32_t kChip12 = 4;   // 0x2532
constexpr std::uint32_t kChip26 = 5;   // 0x8044, shows its ENode MAC

// The two functions of SFP25 share bus and device and differ in the function number, which makes
// them the two ports of one adapter. With one port each on SFP12 and SFP26 there are four physical
// ports, and the vPort behind the first must not count as a fifth.
json sfp_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        adapter("SFP25", 0x2261,
                json::array({function(0x41, 0, 0,
                                      json::array({phys_port(kFirst),
                                                   bktest::virt_port(kVirtual, 7, {{"port_id", 0x010101}})})),
                             function(0x41, 0, 1, json::array({phys_port(kSecond)}))}),
                {{"model", "BK2772"}, {"sub_system_id", 0x0123}}),
        adapter("SFP12", 0x2532, json::array({function(0x42, 0, 0, json::array({phys_port(kChip12)}))})),
        adapter("SFP26", 0x8044, json::array({function(0x43, 0, 0, json::array({phys_port(kChip26)}))})),
    }));
}

using vhtest::console_of;
using vhtest::port;

// Compares whole lines, so the text passed in must carry its line feed.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

void on_host(const std::function<void()>& body) { vhtest::on_view_host(sfp_host(), body); }

// The port online (port_state 0) or down (2) with these link-state words.
void set_link_words(std::uint32_t host_no, std::uint16_t driver_state, std::uint16_t ls2, std::uint16_t ls3) {
    bksim::set_port_state(host_no, {driver_state, 1, ls2, ls3}, false);
}

// Labels are padded to 31 characters before the colon, so the values line up. These two helpers
// must keep the same width as the printed lines.
std::string transceiver_line(const std::string& text) { return "Optics SFP Transceiver Status  : " + text + "\n"; }
std::string status_line(const std::string& text) { return "HBA Status                     : " + text + "\n"; }

TEST(SfpCheck, TransceiverTextAndResultByLinkStates) {
    struct Case {
        std::uint16_t ls2;
        std::uint16_t ls3;
        const char* text;  // null: no transceiver line
        std::uint32_t result;
    };
    // LinkState2 picks the text and the result; LinkState3 is consulted only for the value 6.
    // There 1, 2 and 3 name a cause, and any other value in the table gives the unknown error,
    // which shares result 416 with the access error. A LinkState2 outside the table, such as 10,
    // prints no transceiver line and gives 8.
    const Case cases[] = {
        {0, 0, "SFP N/A", 0},
        {1, 0, "SFP Not Present", 411},
        {2, 0, "4Gb SFP Present", 0},
        {3, 0, "8Gb SFP Present", 0},
        {4, 0, "4Gb SFP is present, but the requested data rate is 8 Gb", 412},
        {5, 0, "8Gb SFP is present, but the requested data rate is 1 Gb", 413},
        {6, 1, "SFP vendor validation failed!", 414},
        {6, 2, "SFP speed validation failed!", 415},
        {6, 3, "SFP access error!", 416},
        {6, 0, "SFP validation failed (Unknown error)!", 416},
        {6, 4, "SFP validation failed (Unknown error)!", 416},
        // The FEC bit is not a validation detail.
        {6, 0x8001, "SFP validation failed (Unknown error)!", 416},
        {7, 0, "16Gb SFP Present", 0},
        {8, 0, "32Gb SFP Present", 0},
        {9, 0, "64Gb SFP Present", 0},
        {10, 0, nullptr, 8},
        {0xFFFF, 0, nullptr, 8},
    };
    on_host([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "LinkState2 " << c.ls2 << " LinkState3 0x" << std::hex << c.ls3);
            // Sets the words at the simulated port after the inventory was built, so the check has
            // to read the property again to see them.
            set_link_words(kFirst, 0, c.ls2, c.ls3);
            std::uint32_t result = 0;
            const auto lines = console_of([&] { result = CheckAdapterSFPModule(&port(kFirst), 1, 1); });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(count_starting(lines, "Optics SFP Transceiver Status"), c.text != nullptr ? 1u : 0u);
            if (c.text != nullptr) {
                EXPECT_TRUE(has_line(lines, transceiver_line(c.text)));
            }
            // The status line is printed once in each case, even when the transceiver state is
            // unknown and its own line is missing.
            EXPECT_EQ(count_starting(lines, "HBA Status"), 1u);
            // The record holds the fresh property.
            EXPECT_EQ(port(kFirst).DevicePortProperty.LinkState2, c.ls2);
            EXPECT_EQ(port(kFirst).DevicePortProperty.LinkState3, c.ls3);
        }
    });
}

TEST(SfpCheck, LinkStatusByFlagsPortStateAndChipType) {
    struct Case {
        const char* name;
        std::uint32_t host;
        std::uint32_t flags;
        std::uint16_t driver_state;  // 0 online; 2 link down (PortState 3)
        std::uint16_t ls3;
        const char* status;
    };
    // The FEC suffix needs three things: the port is online, the 0x8000 bit is set in LinkState3
    // and the chip type supports it. Type 12 with the same bit shows plain "Online". A port that
    // is down, or a set status flag on an online port, gives "Link Down" whatever the bit says.
    const Case cases[] = {
        {"online", kFirst, 0, 0, 0, "Online"},
        {"FEC on chip type 25", kFirst, 0, 0, 0x8000, "Online (FEC)"},
        {"FEC bit on chip type 12", kChip12, 0, 0, 0x8000, "Online"},
        {"port down", kFirst, 0, 2, 0x8000, "Link Down"},
        {"status flags, port online", kFirst, 0x4, 0, 0x8000, "Link Down"},
    };
    on_host([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            set_link_words(c.host, c.driver_state, 7, c.ls3);
            // The flags are set in the list record itself, since the check takes them from there
            // and not from the property it reads again.
            port(c.host).DeviceStatusFlags = c.flags;
            std::uint32_t result = 99;
            const auto lines = console_of([&] { result = CheckAdapterSFPModule(&port(c.host), 0, 0); });
            EXPECT_TRUE(has_line(lines, status_line(c.status)));
            // The link status does not change the transceiver's result.
            EXPECT_EQ(result, 0u);
        }
    });
}

TEST(SfpCheck, IdentityBlockThenStatus) {
    on_host([] {
        set_link_words(kFirst, 0, 8, 0);
        const auto lines = console_of([] { EXPECT_EQ(CheckAdapterSFPModule(&port(kFirst), 0, 0), 0u); });
        const std::vector<std::string> expected = {
            "HBA Model                      : BK2772\n",
            "Serial Number                  : SFP25\n",
            "Number Of Ports                : 2\n",
            "HBA Port                       : 1\n",
            "HBA Instance                   : " + std::to_string(port(kFirst).DeviceNumber) + "\n",
            "Node Name                      : 20:00:00:1e:6b:00:00:01\n",
            "Port Name                      : 21:00:00:1e:6b:00:00:01\n",
            "Port ID                        : 01:01:00\n",
            "PCI Device ID                  : 0x2261\n",
            "Subsystem Device ID            : 0x0123\n",
            "Subsystem Vendor ID            : 0x1e6b\n",
            transceiver_line("32Gb SFP Present"),
            status_line("Online"),
        };
        // Comparing the complete lists fixes the order of the lines and also shows that nothing
        // else is printed, for example no MAC address for chip type 25.
        EXPECT_EQ(lines, expected);

        // Chip type 26 shows the ENode MAC address after the port name.
        SDMDevice& fcoe = port(kChip26);
        const std::uint8_t mac[6] = {0x0e, 0xfc, 0x00, 0x01, 0x05, 0xaa};
        // The MAC address is taken from byte 64 of the NVRAM copy in the device record, so the
        // test can place one there without going through the driver.
        std::memcpy(fcoe.DeviceCurrentNVRAM + 64, mac, sizeof mac);
        const auto fcoe_lines = console_of([&] { CheckAdapterSFPModule(&fcoe, 0, 0); });
        // Guards the two indexed reads below, which would go past the end of a shorter output.
        ASSERT_GT(fcoe_lines.size(), 8u);
        EXPECT_EQ(fcoe_lines[6], "Port Name                      : 21:00:00:1e:6b:00:00:05\n");
        EXPECT_EQ(fcoe_lines[7], "ENode MAC Address              : 0e:fc:00:01:05:aa\n");
        EXPECT_EQ(count_starting(lines, "ENode MAC Address"), 0u);
    });
}

TEST(SfpCheck, AFailedPropertyReadEndsAfterTheIdentityBlock) {
    on_host([] {
        // With a working read this state would give 411 and change the record. The 8 and the
        // unchanged record below therefore prove that the failed read ended the check.
        set_link_words(kFirst, 0, 1, 0);
        SDMDevice& d = port(kFirst);
        const DEVICEPORTPROPERTY before = d.DevicePortProperty;
        bksim::inject_status(kFirst, kCbPort, 9);
        std::uint32_t result = 0;
        const auto lines = console_of([&] { result = CheckAdapterSFPModule(&d, 0, 0); });
        EXPECT_EQ(result, 8u);
        // Eleven lines are the identity block alone: the full output has thirteen, the last two
        // being the transceiver and the status.
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines.back(), "Subsystem Vendor ID            : 0x1e6b\n");
        EXPECT_EQ(std::memcmp(&d.DevicePortProperty, &before, sizeof before), 0);

        EXPECT_EQ(console_of([] { EXPECT_EQ(CheckAdapterSFPModule(nullptr, 0, 0), 8u); }),
                  std::vector<std::string>{"Adapter not found!\n"});
    });
}

TEST(SfpCheck, AllPortsKeepTheLastProblemAndSkipVirtualPorts) {
    on_host([] {
        // Only the first port has a problem. SFP26 comes after it in the list and is fine, so a
        // result of 411 shows that a later success does not reset the value kept.
        set_link_words(kFirst, 0, 1, 0);   // no transceiver: 411
        set_link_words(kSecond, 0, 7, 0);  // 16 Gb: 0
        set_link_words(kChip12, 0, 3, 0);
        set_link_words(kChip26, 0, 3, 0);
        std::uint32_t result = 0;
        auto lines = console_of([&] { result = CheckAllAdaptersSFPModule(0, 0); });
        EXPECT_EQ(result, 411u);
        // One block for each of the four physical ports, each followed by an
        // empty line; the vPort gives none.
        EXPECT_EQ(count_starting(lines, "HBA Model"), 4u);
        // An empty line reaches the list as a lone line feed, so this counts one separator for
        // each physical port.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "\n"), 4);
        EXPECT_FALSE(has_line(lines, "Port Name                      : 21:00:00:1e:6b:00:00:03\n"));

        // The last problem in list order (by serial number: SFP12, SFP25,
        // SFP26) is the one kept.
        set_link_words(kChip26, 0, 6, 2);
        // Now two ports have problems, 411 on SFP25 and 415 on SFP26. The later one replaces the
        // earlier, so the result depends on list order and not on the size of the number.
        lines = console_of([&] { result = CheckAllAdaptersSFPModule(0, 0); });
        std::vector<std::string> order;
        for (const std::string& l : lines)
            if (l.starts_with("Port Name")) order.push_back(l);
        ASSERT_EQ(order.size(), 4u);
        EXPECT_EQ(order.back(), "Port Name                      : 21:00:00:1e:6b:00:00:05\n");
        EXPECT_EQ(result, 415u);

        set_link_words(kFirst, 0, 2, 0);
        set_link_words(kChip26, 0, 9, 0);
        // With the problems gone the result is 0 again, so nothing is carried over from the
        // previous walk.
        EXPECT_EQ(CheckAllAdaptersSFPModule(0, 0), 0u);
    });
}

TEST(SfpCheck, XmlOutputHandsTheCheckToTheReport) {
    on_host([] {
        set_link_words(kFirst, 0, 6, 3);
        // The other ports get a transceiver that is present and give 0, so the 416 of the walk can
        // come only from the first port.
        for (const std::uint32_t other : {kSecond, kChip12, kChip26}) set_link_words(other, 0, 3, 0);
        // This global switch, not an argument, selects the XML form. The result stays that of the
        // check, while the plain identity block and the transceiver line must disappear.
        bXmlOutPut = 1;
        std::uint32_t result = 0;
        auto lines = console_of([&] { result = CheckAdapterSFPModule(&port(kFirst), 1, 1); });
        EXPECT_EQ(result, 416u);
        EXPECT_EQ(count_starting(lines, "HBA Model"), 0u);
        EXPECT_EQ(count_starting(lines, "Optics SFP"), 0u);
        EXPECT_TRUE(has_line(lines, "\t\tOpticsSFPTransceiverStatus=\"SFP access error!\"\n"));

        lines = console_of([&] { result = CheckAllAdaptersSFPModule(1, 0); });
        EXPECT_EQ(result, 416u);
        // The XML walk covers the same four physical ports as the plain one and skips the vPort as
        // well.
        EXPECT_EQ(count_starting(lines, "\t\t<SFPModuleInfo "), 4u);
        EXPECT_EQ(count_starting(lines, "HBA Model"), 0u);
        bXmlOutPut = 0;
    });
}

TEST(SfpCheck, AnEmptyDeviceListGivesNoDevice) {
    brenik::testing::expect_in_child([] {
        bktest::use_host(bktest::host(json::array()));
        std::uint32_t result = 0;
        const auto lines = console_of([&] { result = CheckAllAdaptersSFPModule(0, 0); });
        // With no port to visit, the walk returns the same 8 as a null device, but it prints
        // nothing, not even the "Adapter not found!" line.
        EXPECT_EQ(result, 8u);
        EXPECT_TRUE(lines.empty());
    });
}

}  // namespace

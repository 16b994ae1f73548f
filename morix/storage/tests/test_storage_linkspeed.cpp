// Setting a target's link speed (iiDMA): the ceilings of each chip type, a
// setting the driver keeps for the next process, and the three commands
// that apply the target list's requested codes (selected targets, all
// targets of a port, all ports) with their messages, refusals and XML
// statuses.
#include "morix/targetbeacon.h"
#include "morix/targetlinkspeed.h"

#include "adapterviews_internal.h"
#include "morix/optionstate.h"
#include "morix/xml_report.h"
#include "utils_internal.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bk_test_host.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <stdexcept>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using disctest::numbered_target;
using Lines = std::vector<std::string>;

constexpr int kChip9 = 0x5432;
constexpr int kChip10 = 0x2422;  // 4 Gb
constexpr int kChip11 = 0x2432;  // 4 Gb
constexpr int kChip12 = 0x2532;  // 8 Gb
constexpr int kChip13 = 0x8432;  // 8 Gb converged combo
constexpr int kChip15 = 0x8001;  // converged FCoE function
constexpr int kChip21 = 0x8031;
constexpr int kChip24 = 0x2031;  // 16 Gb
constexpr int kChip25 = 0x2261;  // 32 Gb
constexpr int kChip27 = 0x2281;  // 64 Gb
constexpr int kK4X = 0x8021;
constexpr std::uint32_t kDefaultSpeed = 0x10;  // what the simulated driver starts each remote port with
// A 64 Gb port without the 64 Gb data rate (16 and 32 Gb only).
const json kWithout64G = {{"supported_speed", 0x60}};

struct PortSpec {
    int device_id;
    std::uint32_t host_no;
    std::vector<std::uint32_t> targets;  // numbered targets the port reaches
    json extra = json::object();
    bool virtual_port = false;
};

// One adapter per port, serials in port order (the tool list's order);
// a virtual port goes on the adapter before it.
json host_of(const std::vector<PortSpec>& specs) {
    json adapters = json::array();
    for (const PortSpec& spec : specs) {
        json remotes = json::array();
        for (std::uint32_t n : spec.targets) remotes.push_back(numbered_target(n));
        json extra = spec.extra;
        extra["remote_ports"] = remotes;
        if (spec.virtual_port) {
            extra["port_id"] = 0x010101;
            adapters.back()["functions"][0]["ports"].push_back(bktest::virt_port(spec.host_no, 1, extra));
            continue;
        }
        char serial[8];
        std::snprintf(serial, sizeof serial, "S%02u", spec.host_no);
        adapters.push_back(bktest::adapter(
            serial, spec.device_id,
            json::array({bktest::function(0x40 + static_cast<int>(spec.host_no), 0, 0,
                                          json::array({bktest::phys_port(spec.host_no, extra)}))})));
    }
    return bktest::host(adapters);
}

SDMTarget& target(std::uint32_t host_no, std::uint32_t n) {
    SDMTarget* t = disctest::target_named(vhtest::port(host_no), bktest::wwn_bytes(0x51, n));
    if (t == nullptr) throw std::runtime_error("no target " + std::to_string(n));
    return *t;
}

std::uint32_t speed_of(std::uint32_t host_no, std::uint32_t n) {
    std::uint32_t speed = 0xFFFF;
    EXPECT_EQ(GetFCTargetLinkSpeed(&vhtest::port(host_no), &target(host_no, n), &speed), 0);
    return speed;
}

std::string wwpn_text(std::uint32_t n) { return morix::colon_wwn(bktest::wwn_bytes(0x51, n).data()).data(); }
// Virtual ports are in the core list only.
constexpr std::uint32_t kVirtualPort = 7;
SDMDevice& record(std::uint32_t host_no) {
    return host_no == kVirtualPort ? vhtest::core_record(host_no) : vhtest::port(host_no);
}
unsigned hba(std::uint32_t host_no) { return record(host_no).DeviceNumber; }

std::string applied(unsigned gbps, std::uint32_t host_no, std::uint32_t n) {
    return "New iiDMA setting (" + std::to_string(gbps) + " Gbps) has been applied to target " + wwpn_text(n) +
           " (HBA  " + std::to_string(hba(host_no)) + ").";
}
std::string failed(unsigned gbps, std::uint32_t host_no, std::uint32_t n) {
    return "Failed to apply new iiDMA setting (" + std::to_string(gbps) + " Gbps) to target " + wwpn_text(n) +
           " (HBA " + std::to_string(hba(host_no)) + ")!";
}
std::string unsupported(unsigned gbps, std::uint32_t host_no, std::uint32_t n) {
    return "Unsupported iiDMA setting (" + std::to_string(gbps) + " Gbps) for target " + wwpn_text(n) + " (HBA " +
           std::to_string(hba(host_no)) + ")!";
}
std::string unsupported_all(unsigned gbps, std::uint32_t host_no) {
    return "Unsupported iiDMA setting (" + std::to_string(gbps) + " Gbps) for all target(s) on this HBA " +
           std::to_string(hba(host_no)) + ")!";
}
std::string not_all_applied(unsigned gbps, std::uint32_t host_no) {
    return "Unable to apply new iiDMA setting (" + std::to_string(gbps) + " Gbps) to all targets on this HBA " +
           std::to_string(hba(host_no)) + ")!";
}
std::string not_found(std::uint32_t host_no) {
    return "Configuration aborted. Unable to find specified target(s) on this HBA " + std::to_string(hba(host_no)) +
           ")!";
}
std::string family_refused(std::uint32_t host_no) {
    return morix::adapter_message("Operation not supported or disabled with current HBA %u (%s)!", record(host_no));
}
std::string chip_refused(std::uint32_t host_no) {
    return morix::adapter_message("Target link speed (iiDMA) option is unsupported with current HBA %u (%s)!",
                                  vhtest::port(host_no));
}
std::string ignored_virtual(std::uint32_t host_no) {
    return "Ignored virtual HBA (" +
           std::string(morix::colon_wwn(record(host_no).DevicePortProperty.WWN).data()) + ")!";
}
const std::string kNoAdapters = "No compatible HBA(s) found in current system !";

// Requested codes: target n (0: every target, an all-zero port name) with
// its value text.
using Entries = std::vector<std::pair<std::uint32_t, const char*>>;

void request(const Entries& entries) {
    FreeBeaconTargetList();
    std::uint16_t index = 0;
    for (const auto& [n, text] : entries) {
        const auto name = n == 0 ? std::array<std::uint8_t, 8>{} : bktest::wwn_bytes(0x51, n);
        ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, name.data(), text, index++, 0), 0u);
    }
}

// What an XML run wrote: whether it is one well-formed document, its
// statuses, error messages and reboot values in order.
struct XmlRun {
    bool well_formed = false;
    std::vector<int> statuses;
    Lines messages;
    std::vector<int> reboots;
};

XmlRun xml_of(const std::string& text) {
    XmlRun run;
    std::string errors;
    run.well_formed = xmltest::parse(text, &errors) != nullptr;
    EXPECT_TRUE(run.well_formed) << errors << text;
    const std::regex element("<(Status|ErrorMsg|Reboot)> (.*) </\\1>");
    for (std::sregex_iterator it(text.begin(), text.end(), element), end; it != end; ++it) {
        const std::string name = (*it)[1];
        const std::string value = (*it)[2];
        if (name == "Status") run.statuses.push_back(std::stoi(value));
        else if (name == "Reboot") run.reboots.push_back(std::stoi(value));
        else run.messages.push_back(value);
    }
    return run;
}

// A command run on the console: its result and the lines it printed.
std::pair<int, Lines> text_run(const std::function<int()>& command) {
    int result = -1;
    Lines lines = vhtest::printed_by([&] { result = command(); });
    return {result, lines};
}

// The same in XML mode: its result and the document.
std::pair<int, XmlRun> xml_run(const std::function<int()>& command) {
    int result = -1;
    std::string text;
    bXmlOutPut = 1;
    for (const std::string& piece : vhtest::console_of([&] { result = command(); }, vhtest::Sinks::print))
        text += piece;
    bXmlOutPut = 0;
    return {result, xml_of(text)};
}

// ---- Sets by chip type ------------------------------------------------------------

// The ports of the chip types the simulated driver keeps speeds for, one
// target each (target n on port n).
const std::vector<PortSpec> kChipPorts = {
    {kChip10, 10, {10}}, {kChip11, 11, {11}}, {kChip12, 12, {12}}, {kChip13, 13, {13}}, {kChip15, 15, {15}},
    {kChip21, 21, {21}}, {kChip24, 24, {24}}, {kChip25, 25, {25}}, {kChip27, 27, {27}},
    {kChip27, 28, {28}, kWithout64G},
};

TEST(TargetLinkSpeedSet, CeilingOfEachChipType) {
    struct Case {
        std::uint32_t port;  // also its target
        std::uint32_t code;
        int result;
    };
    const Case cases[] = {
        {10, 4, 0},     {10, 8, 233},    {11, 2, 0},      {11, 8, 233},    {12, 8, 0},     {12, 0x10, 233},
        {13, 4, 0},     {13, 8, 233},    {15, 0x10, 0},   {15, 0x16, 233}, {21, 0x16, 0},  {21, 0x10, 233},
        {21, 0x32, 233}, {24, 0x16, 0},  {24, 0x10, 233}, {24, 0x32, 233}, {25, 0x32, 0},  {25, 0x10, 233},
        {25, 0x64, 233}, {27, 0x64, 0},  {27, 0x10, 233}, {28, 0x32, 0},   {28, 0x64, 233}, {28, 0x10, 233},
    };
    vhtest::on_view_host(host_of(kChipPorts), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE("chip port " + std::to_string(c.port) + " code " + std::to_string(c.code));
            const std::uint32_t before = speed_of(c.port, c.port);
            int result = -1;
            const auto calls = bktest::journal_calls(
                0, [&] { result = SetFCTargetIIDMA(&vhtest::port(c.port), &target(c.port, c.port), c.code); });
            EXPECT_EQ(result, c.result);
            if (c.result == 0) {
                EXPECT_EQ(speed_of(c.port, c.port), c.code);
            } else {
                EXPECT_TRUE(calls.empty()) << "a refused code reaches no driver";
                EXPECT_EQ(speed_of(c.port, c.port), before);
            }
        }
    });
}

// Chip types without a ceiling let every code through to the FC library,
// which here cannot reach the port; an unknown chip counts as 8 Gb.
TEST(TargetLinkSpeedSet, ChipsWithoutCeilingAndMissingRecords) {
    struct Case {
        std::uint16_t device_id;
        std::uint32_t code;
        int result;
    };
    const Case cases[] = {
        {kChip9, 0x64, 231},  // chip types up to 9: no test in the set itself
        {0x8000, 0x64, 231},  // chip type 14
        {0x8033, 0x64, 231},  // chip type 23
        {0x1234, 0x16, 233},  // unknown: up to 8
        {0x1234, 8, 231},
    };
    for (const Case& c : cases) {
        SDMDevice device{};
        device.DeviceHandle = -1;
        device.DeviceChipProperty.DeviceID = c.device_id;
        SDMTarget target{};
        EXPECT_EQ(SetFCTargetIIDMA(&device, &target, c.code), c.result) << std::hex << c.device_id;
    }
    SDMDevice device{};
    SDMTarget target{};
    EXPECT_EQ(SetFCTargetIIDMA(nullptr, &target, 4), 8);
    EXPECT_EQ(SetFCTargetIIDMA(&device, nullptr, 4), 8);
}

// The driver keeps a set speed: a new process reads it back.
TEST(TargetLinkSpeedSet, ReadBackByANewProcess) {
    const json host = host_of({{kChip25, 1, {1, 2}}});
    vhtest::on_view_host(host, [] {
        EXPECT_EQ(speed_of(1, 2), kDefaultSpeed);
        EXPECT_EQ(SetFCTargetIIDMA(&vhtest::port(1), &target(1, 2), 0x32), 0);
    });
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", rbtest::kOtherRelease, "x86_64"});
        });
        bktest::use_host(host);  // the driver's state of the first process kept
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        EXPECT_EQ(speed_of(1, 2), 0x32u);
        EXPECT_EQ(speed_of(1, 1), kDefaultSpeed);
    });
}

// ---- The per-port commands ----------------------------------------------------------

// Port 1 (32 Gb): targets 1-3; port 2 (4 Gb): 21, 22; port 3 (K4X): 31;
// port 4 (chip type 9): 41; port 5 (32 Gb): none; port 6 (64 Gb without
// the 64 Gb rate): 61, 62; port 7: a virtual port of port 6's adapter.
const std::vector<PortSpec> kCommandPorts = {
    {kChip25, 1, {1, 2, 3}}, {kChip10, 2, {21, 22}}, {kK4X, 3, {31}},
    {kChip9, 4, {41}},       {kChip25, 5, {}},       {kChip27, 6, {61, 62}, kWithout64G},
    {kChip27, kVirtualPort, {71}, {}, true},
};

struct CommandCase {
    const char* what;
    std::uint32_t port;  // 0: no device
    Entries entries;
    int text_result;
    Lines text;
    int xml_result;
    std::string xml_message;  // the XML status's message; empty: none
    bool list_kept = false;  // a refusal before the walk leaves the requests
};

void run_command_cases(const std::function<int(SDMDevice*)>& command, const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        SDMDevice* device = c.port == 0 ? nullptr : &record(c.port);
        request(c.entries);
        const auto [result, lines] = text_run([&] { return command(device); });
        EXPECT_EQ(result, c.text_result);
        EXPECT_EQ(lines, c.text);
        EXPECT_EQ(g_BeaconTargetList != nullptr, c.list_kept && !c.entries.empty());

        request(c.entries);
        const auto [xml_result, xml] = xml_run([&] { return command(device); });
        EXPECT_EQ(xml_result, c.xml_result);
        ASSERT_FALSE(xml.statuses.empty());
        EXPECT_EQ(xml.statuses.back(), c.xml_result == 0 ? 0 : 1);
        if (c.xml_message.empty()) EXPECT_TRUE(xml.messages.empty());
        else EXPECT_EQ(xml.messages, Lines{c.xml_message});
        FreeBeaconTargetList();
    }
}

TEST(TargetLinkSpeedCommands, SelectedTargets) {
    vhtest::on_view_host(host_of(kCommandPorts), [] {
        const std::vector<CommandCase> cases = {
            {"two of three targets", 1, {{1, "16"}, {3, "32"}}, 0, {applied(16, 1, 1), applied(32, 1, 3)}, 0, ""},
            {"no requested target on the port", 1, {{99, "8"}}, 234, {not_found(1)}, 234, not_found(1)},
            {"no entry at all", 1, {}, 234, {not_found(1)}, 234, not_found(1)},
            {"0x10 refused on 32 Gb: the walk stops", 1, {{1, "16"}, {2, "10"}, {3, "16"}}, 233,
             {applied(16, 1, 1), unsupported_all(10, 1)}, 231, not_all_applied(10, 1)},
            {"the FC library refuses code 3", 2, {{21, "3"}}, 231, {failed(3, 2, 21)}, 231,
             not_all_applied(3, 2)},
            {"64 Gb without the 64 Gb rate", 6, {{61, "64"}}, 233, {unsupported(64, 6, 61)}, 231,
             not_all_applied(64, 6)},
            {"no device", 0, {{1, "4"}}, 8, {kNoAdapters}, 8, kNoAdapters, true},
            {"virtual port", 7, {{71, "4"}}, 286, {ignored_virtual(7)}, 286, ignored_virtual(7), true},
            {"K4X", 3, {{31, "4"}}, 121, {family_refused(3)}, 121, family_refused(3), true},
            {"chip type 9", 4, {{41, "4"}}, 232, {chip_refused(4)}, 232, chip_refused(4), true},
        };
        run_command_cases(SetFCTargetLinkSpeedSelectedTargets, cases);
        // The last run of each port's cases left its settings with the driver.
        EXPECT_EQ(speed_of(1, 1), 0x16u);
        EXPECT_EQ(speed_of(1, 2), kDefaultSpeed) << "refused";
        EXPECT_EQ(speed_of(1, 3), 0x32u) << "the walk stopped before its new code";
        EXPECT_EQ(speed_of(2, 21), kDefaultSpeed);
    });
}

TEST(TargetLinkSpeedCommands, SelectedTargetsSetOnlyTheRequested) {
    vhtest::on_view_host(host_of(kCommandPorts), [] {
        request({{1, "16"}, {3, "32"}});
        EXPECT_EQ(text_run([] { return SetFCTargetLinkSpeedSelectedTargets(&vhtest::port(1)); }).first, 0);
        EXPECT_EQ(speed_of(1, 1), 0x16u);
        EXPECT_EQ(speed_of(1, 2), kDefaultSpeed);
        EXPECT_EQ(speed_of(1, 3), 0x32u);
    });
}

TEST(TargetLinkSpeedCommands, AllTargets) {
    vhtest::on_view_host(host_of(kCommandPorts), [] {
        const std::vector<CommandCase> cases = {
            {"no entries: code 4 for every target", 1, {}, 0,
             {applied(4, 1, 1), applied(4, 1, 2), applied(4, 1, 3)}, 0, ""},
            {"an entry for every target and one of its own", 1, {{0, "8"}, {2, "16"}}, 0,
             {applied(8, 1, 1), applied(16, 1, 2), applied(8, 1, 3)}, 0, ""},
            {"code above the 4 Gb ceiling", 2, {{0, "8"}}, 233, {unsupported_all(8, 2)}, 231,
             not_all_applied(8, 2)},
            {"the FC library refuses code 3", 2, {{0, "3"}}, 231, {failed(3, 2, 21), failed(3, 2, 22)}, 231,
             not_all_applied(3, 2)},
            // The command's own test takes the 64 Gb rate for granted; the set refuses, the walk goes on.
            {"64 Gb without the 64 Gb rate", 6, {{0, "64"}}, 231, {unsupported(64, 6, 61), unsupported(64, 6, 62)},
             231, not_all_applied(64, 6)},
            {"no targets", 5, {{0, "4"}}, 8, {"No fabric attached devices on selected HBA " +
                                               std::to_string(hba(5)) + "!"},
             8, "No fabric attached devices on selected HBA " + std::to_string(hba(5)) + "!"},
            {"no device", 0, {{0, "4"}}, 8, {"Adapter not found!"}, 8, "Adapter not found!"},
            {"chip type 9", 4, {{0, "4"}}, 232, {chip_refused(4)}, 232, chip_refused(4)},
            {"virtual port", 7, {{0, "4"}}, 286, {ignored_virtual(7)}, 286, ignored_virtual(7), true},
            {"K4X", 3, {{0, "4"}}, 121, {family_refused(3)}, 121, family_refused(3), true},
        };
        run_command_cases(SetFCTargetLinkSpeedAllTargets, cases);
        EXPECT_EQ(speed_of(1, 1), 8u);
        EXPECT_EQ(speed_of(1, 2), 0x16u);
        EXPECT_EQ(speed_of(1, 3), 8u);
    });
}

// The document of one port: the adapter element holds the closing status.
TEST(TargetLinkSpeedCommands, AllTargetsXmlFrame) {
    vhtest::on_view_host(host_of(kCommandPorts), [] {
        request({});
        std::string text;
        bXmlOutPut = 1;
        for (const std::string& piece : vhtest::console_of(
                 [] { EXPECT_EQ(SetFCTargetLinkSpeedAllTargets(&vhtest::port(1)), 0); }, vhtest::Sinks::print))
            text += piece;
        bXmlOutPut = 0;
        const xmltest::Doc doc = xmltest::parse(text);
        ASSERT_NE(doc, nullptr) << text;
        const xmlNode* hba_wrapper = xmltest::find_element(xmlDocGetRootElement(doc.get()), "HBA");
        ASSERT_NE(hba_wrapper, nullptr);
        EXPECT_NE(xmltest::find_element(hba_wrapper->children, "Status"), nullptr) << text;
    });
}

// ---- All ports ------------------------------------------------------------------------

// Port 1 (32 Gb): targets 1, 2; port 2 (4 Gb): 21; port 3 (K4X): 31.
const std::vector<PortSpec> kAllPorts = {{kChip25, 1, {1, 2}}, {kChip10, 2, {21}}, {kK4X, 3, {31}}};

struct AllPortsRun {
    int text_result;
    Lines text;
    int xml_result;
    XmlRun xml;
};

AllPortsRun all_ports(const Entries& entries) {
    AllPortsRun run;
    bAllHBA = 1;
    request(entries);
    std::tie(run.text_result, run.text) = text_run(SetFCTargetLinkSpeedAllTargetsAllHBAs);
    EXPECT_EQ(g_BeaconTargetList, nullptr);
    request(entries);
    std::tie(run.xml_result, run.xml) = xml_run(SetFCTargetLinkSpeedAllTargetsAllHBAs);
    EXPECT_EQ(g_BeaconTargetList, nullptr);
    bAllHBA = 0;
    return run;
}

TEST(TargetLinkSpeedCommands, AllPorts) {
    vhtest::on_view_host(host_of(kAllPorts), [] {
        const Lines refused = {family_refused(3)};

        // Every port that takes the code completes.
        AllPortsRun run = all_ports({{0, "4"}});
        EXPECT_EQ(run.text_result, 0);
        EXPECT_EQ(run.text, (Lines{applied(4, 1, 1), applied(4, 1, 2), applied(4, 2, 21), family_refused(3)}));
        EXPECT_EQ(run.xml_result, 0);
        EXPECT_EQ(run.xml.statuses, (std::vector<int>{0, 0, 1, 0}));
        EXPECT_EQ(run.xml.messages, refused);
        EXPECT_EQ(run.xml.reboots.back(), 1);

        // The 4 Gb port refuses 8 Gb: one of three ports completed.
        run = all_ports({{0, "8"}});
        EXPECT_EQ(run.text_result, 233) << "the last port's run";
        EXPECT_EQ(run.xml_result, 231);
        EXPECT_EQ(run.xml.statuses.back(), 1);
        EXPECT_EQ(run.xml.messages.back(), "Failed to apply new iiDMA setting to all available targets (1 of 3 HBA "
                                           "completed)!");
        EXPECT_EQ(run.xml.reboots.back(), 1);

        // The FC library refuses code 3 everywhere: none completed.
        run = all_ports({{0, "3"}});
        EXPECT_EQ(run.text_result, 231);
        EXPECT_EQ(run.xml_result, 231);
        EXPECT_EQ(run.xml.messages.back(), "Failed to apply new iiDMA setting to all available targets (0 of 3 HBA "
                                           "completed)!");
        EXPECT_EQ(run.xml.reboots.back(), 0);
    });
}

TEST(TargetLinkSpeedCommands, AllPortsWithoutAdapters) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        ASSERT_EQ(GetMyDeviceList()->Head, nullptr);
        AllPortsRun run = all_ports({{0, "4"}});
        EXPECT_EQ(run.text_result, 8);
        EXPECT_EQ(run.text, Lines{kNoAdapters});
        EXPECT_EQ(run.xml_result, 8);
        EXPECT_EQ(run.xml.statuses, std::vector<int>{1});
        EXPECT_EQ(run.xml.messages, Lines{kNoAdapters});
    });
}

}  // namespace

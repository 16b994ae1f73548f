// The congestion view of one target and the congested-target list: its
// refusals in order, the choice by each driver interface, the records
// refreshed from the driver's entries of their own identity, the XML frame
// and menu pauses; the lane and throttling texts of both target views.
#include "morix/optionstate.h"
#include "morix/targetviews.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bk_nvram_param.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "target_view_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using tvtest::count_of;
using tvtest::line;
using tvtest::Lines;
using tvtest::printed;
using tvtest::written;

// Checks the congestion report of one target and the listing of congested targets by running them
// against a simulated host and comparing the printed lines or the parsed XML. A test loads a host
// description, retrieves the target summary so the device has a target list, then often edits the
// device and target records directly before it calls the view. Driver calls are counted through a
// journal where the number of reads matters. Output mode lives in the globals bMenu and
// bXmlOutPut, so it has to be switched back after use or it leaks into the next call.
constexpr int kChip9 = 0x5432;
constexpr int kChip25 = 0x2261;
constexpr int kChip24 = 0x2031;
constexpr int kChip27 = 0x2281;
// Bits of DeviceDriverProperty.Attributes that tell which interfaces the driver offers. They are
// unsigned because the throttling bit is the topmost of the 32, which a signed shift could not
// hold portably.
constexpr std::uint32_t kCongestionV1 = 1u << 23;
constexpr std::uint32_t kCongestionV2 = 1u << 26;
constexpr std::uint32_t kLanes = 1u << 30;
constexpr std::uint32_t kThrottling = 1u << 31;
// Call numbers: two of them pick which driver calls the journal returns, the third picks the
// simulated reply in which a counter is changed.
constexpr std::uint64_t kPortProperty = 19;
constexpr std::uint64_t kTableCallback = 34;
constexpr std::uint64_t kPortCongestionV2 = 71;
// Compared with a whole piece of console output, so the leading newline and the tabs are part of
// the match.
const std::string kPrompt = "\n\t\tPress <Enter> to continue: ";

class CongestionView : public disctest::DiscoveryTest {
protected:
    // The summary call is what fills DeviceTargetList, so the view tests need it after every load.
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void load_one(int chip) {
        load(disctest::one_port_host("S1", chip, json::array({disctest::numbered_target(1)})));
        ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
        ASSERT_EQ(device().DeviceTargetList.Count, 1u);
    }
    // Dereferences the list head without a check, so it may be used only after load_one has found
    // its one target. A later load replaces the records, so take the reference again then.
    SDMTarget& target() { return *device().DeviceTargetList.Head; }
};

// Needs no congested target: a null device gives 8, and an unsupported chip gives 121 even though
// one target is loaded.
TEST_F(CongestionView, RefusalsBeforeAnyTarget) {
    Lines lines = printed([&] { EXPECT_EQ(ListAdapterSanCongMgmtSlowDevices(nullptr, 1), 8); });
    EXPECT_EQ(lines, Lines{"No compatible HBA(s) found in current system !"});
    load_one(kChip9);
    lines = printed([&] { EXPECT_EQ(ListAdapterSanCongMgmtSlowDevices(&device(), 1), 121); });
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 is a prefix test. Only the start is fixed here, up to the bracket that
    // opens the model name.
    EXPECT_EQ(lines[0].rfind("Operation is not supported with current HBA 0 (", 0), 0u) << lines[0];
}

// With TargetAgentFlags at 0 the target is not online. Bit 0 of the multipath byte then decides
// the wording: 0x41 gives "Offline" twice, 0x40 gives state "Normal" with status "Unconfigured".
// The return value is 119 in both cases, yet the full view is still printed.
TEST_F(CongestionView, OfflineForms) {
    load_one(kChip25);
    struct Case {
        std::uint8_t multipath;
        const char* state;
        const char* status;
    };
    for (const Case c : {Case{0x41, "Offline", "Offline"}, Case{0x40, "Normal", "Unconfigured"}}) {
        SDMTarget& t = target();
        t.TargetAgentFlags = 0;
        t.TargetMultipathControl = c.multipath;
        // A non-zero count shows that the stored seconds are printed even for a target that is not
        // online.
        t.DiscTargetProperty.ScmSecsSinceLastEvent = 42;
        int result = -1;
        const Lines lines = printed([&] { result = SANCongestionTargetInfo(&device(), &t, 1); });
        EXPECT_EQ(result, 119);
        // Gives the index of the first equal line, or lines.size() when there is none, so a
        // missing left-hand line can't pass the "less than" checks below.
        const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
        EXPECT_LT(at(line("Path", "0")), at(line("Device ID", "N/A")));
        // The state line appears twice for such a target: first as "Unknown" among the congestion
        // details, then near the end with the text chosen for this case. The two values differ, so
        // each lookup finds its own line.
        EXPECT_LT(at(line("Congestion Current State", "Unknown")), at(line("Link Integrity Events", "")));
        EXPECT_LT(at(line("Link Integrity Events", "")), at(line("Seconds Since Last Event", "42")));
        EXPECT_LT(at(line("I/O Throttling", "None")), at(line("Congestion Current State", c.state)));
        // The tail is checked by distance from the end: state, status, then the rule of 60 dashes.
        EXPECT_EQ(lines.at(lines.size() - 3), line("Congestion Current State", c.state));
        EXPECT_EQ(lines.at(lines.size() - 2), line("Status", c.status));
        EXPECT_EQ(lines.back(), std::string(60, '-'));
    }
}

// The same target is shown twice, with and without the second interface's bit. Only the state line
// depends on that bit; the seconds since the last event stay in both outputs.
TEST_F(CongestionView, OnlineTargetWithEachDriverInterface) {
    load_one(kChip25);
    SDMTarget& t = target();
    // These two flag values together make the target count as online, which the "Status" line
    // below confirms.
    t.TargetAgentFlags = 0x2;
    t.TargetFlags = 0x1;
    t.DiscTargetProperty.ScmCurrentState = 1;
    // The view reduces this counter to a word: 2 events are shown as "Yes", not as a number.
    t.DiscTargetProperty.ScmTgtLinkIntegrityEvents = 2;
    t.DiscTargetProperty.ScmSecsSinceLastEvent = 7;
    device().DeviceDriverProperty.Attributes |= kCongestionV2;
    Lines lines = printed([&] { EXPECT_EQ(SANCongestionTargetInfo(&device(), &t, 0), 0); });
    EXPECT_EQ(lines.front().rfind("Product Vendor ", 0), 0u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("Congestion Current State", "Congested")), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("Link Integrity Events", "Yes")), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("Seconds Since Last Event", "7")), 1);
    EXPECT_EQ(lines.at(lines.size() - 2), line("Status", "Online"));

    // Clears just this bit and leaves the other attributes as loaded, so the difference in output
    // comes from the second interface alone.
    device().DeviceDriverProperty.Attributes &= ~kCongestionV2;
    lines = printed([&] { EXPECT_EQ(SANCongestionTargetInfo(&device(), &t, 0), 0); });
    // Matches by prefix rather than by whole line, so a state line with any value would be
    // counted.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Congestion Current State", 0) == 0; }),
              0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line("Seconds Since Last Event", "7")), 1);
    // A null target is no error for this view: it returns 0 and prints nothing.
    EXPECT_TRUE(printed([&] { EXPECT_EQ(SANCongestionTargetInfo(&device(), nullptr, 1), 0); }).empty());
}

// The text of the first element `name` of a parsed report without the
// blanks around it; "(none)" when there is none.
std::string element_text(const xmltest::Doc& doc, const char* name) {
    const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), name);
    // A missing element must stay distinct from an empty one: the tests expect "(none)" when no
    // message was written and "" for an element that holds only blanks.
    if (node == nullptr) return "(none)";
    // libxml2 allocates this text for the caller, so it is copied into the string before xmlFree
    // releases it.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    const auto first = text.find_first_not_of(" \t\n");
    const auto last = text.find_last_not_of(" \t\n");
    // For "\n 1\n" both positions are 2, so substr(2, 1) yields "1". Text of blanks alone has no
    // first position and becomes the empty string.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Target n with the driver's congestion state of each interface.
json congestion_target(std::uint32_t n, int events, int state) {
    // Both replies are given whatever the driver supports, so the attribute bits of the port
    // decide which of them counts.
    return disctest::numbered_target(
        n, {{"scm", {{"current_events", events}}}, {"scm_v2", {{"current_state", state}}}});
}

// Instance 0: the second interface; the driver's table has a null entry
// after target 1. Instance 1: the first interface only. Instance 2: chip
// type 24. Instance 3: the second interface without targets.
json list_host() {
    // Target 1 is congested only by its events, target 2 only by its state, target 3 by neither.
    // The two interfaces must therefore choose different targets from identical lists, which
    // exposes a mix-up between them.
    const json targets = json::array({congestion_target(1, 1, 0), congestion_target(2, 0, 1), congestion_target(3, 0, 0)});
    // Builds an adapter with a single function and a single port. The host numbers run from 1 to 4
    // while the device instances run from 0 to 3, so instance 3 is addressed as host 4 when its
    // counters are changed.
    const auto port = [](std::uint64_t host_no, int function_bus, const char* name, int chip, json extra) {
        return bktest::adapter(name, chip,
                               json::array({bktest::function(function_bus, 0, 0,
                                                             json::array({bktest::phys_port(host_no, extra)}))}));
    };
    // Non-zero connection flags let a device get past the fabric check; the refusal test sets them
    // to 0 to trigger it.
    const json v2_connected = {{"scm_fabric_connection_flags", 7}};
    return bktest::host(json::array({
        port(1, 0x41, "V2", kChip25,
             {{"attrib", kCongestionV1 | kCongestionV2}, {"scm_v2", v2_connected}, {"remote_ports", targets},
              {"target_table", tvtest::table_with_null_entry()}}),
        port(2, 0x42, "V1", kChip25,
             {{"attrib", kCongestionV1}, {"scm", {{"scm_fabric_connection_flags", 3}}}, {"remote_ports", targets}}),
        port(3, 0x43, "C24", kChip24, {{"remote_ports", json::array()}}),
        port(4, 0x44, "E", kChip25,
             {{"attrib", kCongestionV1 | kCongestionV2}, {"scm_v2", v2_connected}, {"remote_ports", json::array()}}),
    }));
}

class CongestionList : public CongestionView {
protected:
    // Resets both modes even when a failed ASSERT left a test between switching a mode on and off;
    // otherwise the following tests would print in the wrong form.
    void TearDown() override {
        bMenu = 0;
        bXmlOutPut = 0;
        CongestionView::TearDown();
    }
    void load_list_host() {
        load(list_host(), 4);
        // Retrieval succeeds for the ports without targets too, so an empty list is a normal
        // result and not an error.
        for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(RetrieveTargetSummaryForDevice(&device(i)), 0) << i;
        ASSERT_EQ(device(0).DeviceTargetList.Count, 3u);
        ASSERT_EQ(device(1).DeviceTargetList.Count, 3u);
    }
    // The device part of the messages, such as "3 (BK-E)" for device number 3 and model E. The
    // number is read from the record instead of being assumed equal to the index.
    std::string hba(std::size_t i, const char* model) {
        return std::to_string(device(i).DeviceNumber) + " (BK-" + model + ")";
    }
};

// Each step makes the next check pass, so every refusal shows in turn; the
// same refusal is the report's status 1 in XML mode.
TEST_F(CongestionList, RefusalsInTheirOrder) {
    load_list_host();
    // Kept as a reference because the steps below change this one record in turn, and the changes
    // add up from step to step.
    SDMDevice& empty = device(3);
    // The length is bounded by the size of the array, so a version that fills it without a
    // terminator is still read correctly.
    const std::string version(empty.DeviceNodeProperty.DriverVersion,
                              strnlen(empty.DeviceNodeProperty.DriverVersion, sizeof empty.DeviceNodeProperty.DriverVersion));
    ASSERT_FALSE(version.empty());
    // One refusal: arrange brings the device into the wanted state, then result and message are
    // expected from both output forms. The order of the entries matters, since a step undoes only
    // what caused the refusal before it.
    struct Step {
        const char* what;
        std::function<void()> arrange;
        SDMDevice* device;
        int result;
        std::string message;
    };
    const Step steps[] = {
        {"no port", [] {}, nullptr, 8, "No compatible HBA(s) found in current system !"},
        {"chip type 24", [] {}, &device(2), 121, "Operation is not supported with current HBA " + hba(2, "C24") + "!"},
        {"KPLM off",
         [&] {
             // Three conditions are set at once: disabled in NVRAM, no fabric flags, no driver
             // interface. The disabled feature must win. The later steps lift them one by one,
             // giving 261, then 120, and finally 119 because the list is empty.
             ASSERT_TRUE(bktest::set_nvram(&empty, {{NVRAMVarDisableScm, 1}}));
             bksim::set_counter(4, kPortCongestionV2, "scm_fabric_connection_flags", 0);
             empty.DeviceDriverProperty.Attributes = 0;
         },
         &empty, 267, "KPLM feature is currently disabled with HBA " + hba(3, "E") + "!"},
        {"fabric without congestion management",
         [&] { ASSERT_TRUE(bktest::set_nvram(&empty, {{NVRAMVarDisableScm, 0}})); }, &empty, 261,
         "Congestion Management not available on connected fabric"},
        {"driver without either interface",
         [&] { bksim::set_counter(4, kPortCongestionV2, "scm_fabric_connection_flags", 7); }, &empty, 120,
         "Command aborted! Please update existing driver(" + version + ") and try again."},
        {"no targets", [&] { empty.DeviceDriverProperty.Attributes = kCongestionV1; }, &empty, 119,
         "No fabric attached devices on selected HBA " + std::to_string(empty.DeviceNumber) + "!"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.arrange();
        int result = -1;
        Lines lines;
        // Only the text run is recorded; the XML run further down makes its own calls outside this
        // journal.
        const auto port_reads = bktest::journal_calls(kPortProperty, [&] {
            lines = printed([&] { result = ListAdapterSanCongMgmtSlowDevices(step.device, 1); });
        });
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(lines, Lines{step.message});
        // The chip is refused before the driver is asked anything.
        if (step.result == 121) {
            EXPECT_TRUE(port_reads.empty());
        }
        bXmlOutPut = 1;
        // Runs the refusal a second time on unchanged state, so the first run must not have
        // altered anything that the checks depend on.
        const std::string xml = written([&] { result = ListAdapterSanCongMgmtSlowDevices(step.device, 1); });
        bXmlOutPut = 0;
        EXPECT_EQ(result, step.result);
        std::string errors;
        const xmltest::Doc doc = xmltest::parse(xml, &errors);
        ASSERT_TRUE(doc) << errors << xml;
        // The report's status is just 1 for every refusal; the specific code, such as 267, is
        // found only in the return value.
        EXPECT_EQ(element_text(doc, "Status"), "1");
        EXPECT_EQ(element_text(doc, "ErrorMsg"), step.message);
    }
}

// A second-interface driver chooses by the current state, a first-interface
// one by the current events. The driver's table is read once; each record
// takes its own entry, past the null one.
TEST_F(CongestionList, EachInterfaceChoosesItsCongestedTargets) {
    load_list_host();
    // The expected reads are one callback per table entry: three targets plus the null entry make
    // 4 for instance 0, and three make 3 for instance 1. A second pass over the table would double
    // them.
    struct Case {
        std::size_t instance;
        std::uint32_t congested;
        std::size_t table_reads;
        const char* state_line;  // the second interface's state line, or null
    };
    for (const Case c : {Case{0, 2, 4, "Congested"}, Case{1, 1, 3, nullptr}}) {
        SCOPED_TRACE(c.instance);
        SDMDevice& d = device(c.instance);
        int result = -1;
        Lines lines;
        // Records the text run alone, so the XML run below doesn't add to the count.
        const auto calls = bktest::journal_calls(kTableCallback, [&] {
            lines = printed([&] { result = ListAdapterSanCongMgmtSlowDevices(&d, 1); });
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(calls.size(), c.table_reads);
        for (std::uint32_t n = 1; n <= 3; ++n) {
            // Only the congested target may be named, and exactly once: target 2 for instance 0,
            // target 1 for instance 1.
            const std::size_t shown = n == c.congested ? 1 : 0;
            EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x51, n))), shown) << n;
            EXPECT_EQ(count_of(lines, line("Node Name", bktest::wwn(0x50, n))), shown) << n;
            // All three records are checked, not just the one shown. If the null entry shifted the
            // matching, targets 2 and 3 would carry the names of a neighbour.
            const SDMTarget& record = *disctest::targets_of(d)[n - 1];
            EXPECT_EQ(disctest::wwn_of(record.DiscTargetProperty.NodeWWN), bktest::wwn_bytes(0x50, n));
            EXPECT_EQ(disctest::wwn_of(record.DiscTargetProperty.PortWWN), bktest::wwn_bytes(0x51, n));
        }
        EXPECT_EQ(count_of(lines, line("Status", "Online")), 1u);
        // The first interface has no current state to show, so its congested target is listed
        // without this line.
        EXPECT_EQ(count_of(lines, line("Congestion Current State", "Congested")), c.state_line != nullptr ? 1u : 0u);

        // XML: the congested target's element, status 0 without message.
        bXmlOutPut = 1;
        const std::string xml = written([&] { result = ListAdapterSanCongMgmtSlowDevices(&d, 1); });
        bXmlOutPut = 0;
        EXPECT_EQ(result, 0);
        const xmltest::Doc doc = xmltest::parse(xml);
        ASSERT_TRUE(doc) << xml;
        EXPECT_EQ(element_text(doc, "Status"), "0");
        EXPECT_EQ(element_text(doc, "ErrorMsg"), "(none)");
        for (std::uint32_t n = 1; n <= 3; ++n)
            EXPECT_EQ(xml.find(bktest::wwn(0x51, n)) != std::string::npos, n == c.congested) << n;
        // This port name belongs to none of the three targets, whose names all come from the 0x51
        // series.
        EXPECT_EQ(xml.find(bktest::wwn(0x52, 9)), std::string::npos);
    }
}

// Any selection but 1 chooses nothing: the message, and 0.
TEST_F(CongestionList, NothingChosenIsNotDetected) {
    // Device 0 does have a congested target, so an empty result here comes from the selection
    // value and not from the data.
    load_list_host();
    SDMDevice& d = device(0);
    int result = -1;
    const Lines lines = printed([&] { result = ListAdapterSanCongMgmtSlowDevices(&d, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lines, Lines{"Congestion not detected with HBA " + hba(0, "V2")});

    bXmlOutPut = 1;
    const std::string xml = written([&] { result = ListAdapterSanCongMgmtSlowDevices(&d, 2); });
    bXmlOutPut = 0;
    EXPECT_EQ(result, 0);
    std::string errors;
    const xmltest::Doc doc = xmltest::parse(xml, &errors);
    ASSERT_TRUE(doc) << errors << xml;
    // The element is still written as an open and close pair when nothing was chosen, so readers
    // of the report find it in either case.
    EXPECT_NE(xml.find("\t\t<Congestion>\n\t\t</Congestion>\n"), std::string::npos) << xml;
    EXPECT_EQ(element_text(doc, "Congestion"), "");
    EXPECT_EQ(element_text(doc, "Status"), "0");
    // Unlike the console text, the XML message does not name the HBA. The status stays 0, because
    // finding nothing is not a failure.
    EXPECT_EQ(element_text(doc, "ErrorMsg"), "Congestion not detected");
    EXPECT_EQ(xml.find(bktest::wwn(0x51, 1)), std::string::npos);
}

// Menu mode pauses after a shown target when five were walked since the
// start or the last pause, never after the last.
TEST_F(CongestionList, MenuPausesEveryFiveWalkedNeverAfterTheLast) {
    struct Case {
        std::uint32_t targets;
        std::size_t pauses;
    };
    // As every target here is shown, the pauses come to (targets - 1) / 5 in whole numbers: 5
    // gives 0, 6 and 10 give 1, 11 gives 2. The pairs 5 and 6, 10 and 11 sit on either side of the
    // point where a pause is added.
    for (const Case c : {Case{5, 0}, Case{6, 1}, Case{10, 1}, Case{11, 2}}) {
        SCOPED_TRACE(c.targets);
        json targets = json::array();
        // State 1 makes each target congested for the second interface, so the number walked
        // equals the number shown.
        for (std::uint32_t n = 1; n <= c.targets; ++n) targets.push_back(congestion_target(n, 0, 1));
        load(disctest::one_port_host("S1", kChip25, targets,
                                     {{"attrib", kCongestionV1 | kCongestionV2},
                                      {"scm_v2", {{"scm_fabric_connection_flags", 7}}}}));
        ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
        bMenu = 1;
        int result = -1;
        const Lines pieces = vhtest::console_of([&] { result = ListAdapterSanCongMgmtSlowDevices(&device(), 1); });
        bMenu = 0;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count_of(pieces, kPrompt), c.pauses);
        // Searches inside each piece, and confirms that the pauses neither drop nor repeat a
        // target.
        EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(),
                                [](const std::string& p) { return p.find("Status                         : Online") != std::string::npos; }),
                  static_cast<long>(c.targets));
    }
}

// The "Virtual Lane" and "I/O Throttling" texts of an online target, the
// same in the target view and the congestion view.
TEST_F(CongestionView, LaneAndThrottlingTextsInBothViews) {
    // Holds the inputs and the two expected texts. The lane text depends on the chip, the driver
    // bit, the mode and the state; the throttling text on the chip, its own driver bit and its
    // value.
    struct Row {
        int chip;
        std::uint32_t driver;
        std::uint8_t lane_mode, lane_state, throttling;
        const char *lane, *throttle;
    };
    constexpr std::uint32_t kBoth = kLanes | kThrottling;
    // In mode 1 states 0 to 3 each have a word and 4 is unknown; mode 2 knows only state 0; mode 0
    // ignores the state; mode 3 gives "N/A". A missing lane bit gives "N/A", but a missing
    // throttling bit gives "None", and only the chip can turn throttling into "N/A".
    const Row rows[] = {
        {kChip27, kBoth, 1, 0, 1, "Non-Operational", "None"},
        {kChip27, kBoth, 1, 1, 2, "Slow", "Active"},
        {kChip27, kBoth, 1, 2, 0, "Normal", "Disabled"},
        {kChip27, kBoth, 1, 3, 3, "Fast", "Disabled"},
        {kChip27, kBoth, 1, 4, 1, "Unknown", "None"},
        {kChip27, kBoth, 2, 0, 1, "Non-Operational", "None"},
        {kChip27, kBoth, 2, 1, 1, "Unknown", "None"},
        {kChip27, kBoth, 0, 3, 1, "Non-Operational", "None"},
        {kChip27, kBoth, 3, 1, 1, "N/A", "None"},
        // A driver without lanes or without throttling.
        {kChip27, kThrottling, 1, 1, 2, "N/A", "Active"},
        {kChip27, kLanes, 1, 1, 2, "Slow", "None"},
        // Chip type 25: throttling (feature 8) but no lanes (feature 7);
        // chip type 24: neither.
        {kChip25, kBoth, 1, 1, 2, "N/A", "Active"},
        {kChip24, kBoth, 1, 1, 2, "N/A", "N/A"},
    };
    // No chip has the value 0, so the first row loads a host. The rows are grouped by chip, which
    // keeps the loads down to three.
    int loaded_chip = 0;
    for (const Row& r : rows) {
        // The byte fields are widened to int because a stream would print them as characters.
        SCOPED_TRACE(::testing::Message() << "chip 0x" << std::hex << r.chip << " driver 0x" << r.driver << std::dec
                                          << " mode " << int{r.lane_mode} << " state " << int{r.lane_state}
                                          << " throttling " << int{r.throttling});
        if (r.chip != loaded_chip) {
            load_one(r.chip);
            loaded_chip = r.chip;
        }
        // Taken after the possible reload above, which replaces the records these references point
        // to.
        SDMDevice& d = device();
        SDMTarget& t = target();
        t.TargetAgentFlags = 0x2;
        t.TargetFlags = 0x1;
        // Assigned, not combined, so the driver has exactly the bits of this row and none left
        // from the row before. The other fields are rewritten for the same reason, as the rows of
        // one chip share the same records.
        d.DeviceDriverProperty.Attributes = r.driver;
        d.DevicePortProperty.VirtualLaneMode = r.lane_mode;
        t.DiscTargetProperty.VirtualLaneState = r.lane_state;
        t.DiscTargetProperty.IOThrottling = r.throttling;
        const Lines detail = printed([&] { EXPECT_EQ(PrintSingleTargetInformation(&d, &t, 1), 0); });
        const Lines congestion = printed([&] { EXPECT_EQ(SANCongestionTargetInfo(&d, &t, 1), 0); });
        for (const Lines* view : {&detail, &congestion}) {
            // Exactly one line per view: a missing text and a repeated one both fail.
            EXPECT_EQ(count_of(*view, line("Virtual Lane", r.lane)), 1u) << ::testing::PrintToString(*view);
            EXPECT_EQ(count_of(*view, line("I/O Throttling", r.throttle)), 1u);
        }
    }
}

}  // namespace

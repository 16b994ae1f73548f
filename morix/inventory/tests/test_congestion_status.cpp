// SAN congestion, virtual lane and I/O throttling views: the value texts and
// line sets of a port property, and the views over the simulated host (the
// checks they make, the results, the refreshed record, the texts they print
// through the capture hook). Each host test runs in a fresh process.
#include "congestion_internal.h"

#include "morix/discovery.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "bk_nvram_param.h"
#include "bk_test_host.h"
#include "view_host.h"
#include "bksim/control.h"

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

// ---- Value texts and line sets of a port property ------------------------

using TextOf = const char* (*)(unsigned);

// One row of the text table. The value is held as plain unsigned and narrowed by the row's
// function, so texts for 8-bit and 16-bit fields share one table.
struct TextCase {
    const char* field;
    TextOf text_of;
    unsigned value;
    const char* expected;
};

TEST(CongestionTexts, ValuesAndTheirFallbacks) {
    // These lambdas capture nothing, so they convert to the plain function pointer type TextOf,
    // and each one narrows the value to its function's parameter type. For severity the whole byte
    // counts: 0xF1 is "Warning", but 0x01 with the same low digit is "Reserved".
    const TextOf severity = [](unsigned v) { return morix::congestion_severity_text(static_cast<uint8_t>(v)); };
    // Bit 0 decides first: with it clear, as in 0x06, the text is "RDF Reject" whatever the other
    // bits say. With it set, bit 2 wins over bit 1, so 0x05 and 0x07 give the same text, 0x03
    // gives the other connected text and 0x01 alone gives "RDF Completed".
    const TextOf flags = [](unsigned v) { return morix::congestion_fabric_connection_text(static_cast<uint8_t>(v)); };
    const TextOf reason = [](unsigned v) { return morix::congestion_delivery_reason_text(static_cast<uint16_t>(v)); };
    // The 16-bit width matters here: 0x100 must reach the function whole and read as "Reserved".
    // Cut to 8 bits it would become 0 and read as "Unknown".
    const TextOf link = [](unsigned v) { return morix::congestion_link_event_type_text(static_cast<uint16_t>(v)); };
    const TextOf event = [](unsigned v) { return morix::congestion_event_type_text(static_cast<uint16_t>(v)); };
    const TextOf state = [](unsigned v) { return morix::congestion_current_state_text(static_cast<uint8_t>(v)); };
    const TextOf lane = [](unsigned v) { return morix::congestion_virtual_lane_text(static_cast<uint8_t>(v)); };
    const TextOf throttle = [](unsigned v) { return morix::congestion_io_throttling_text(static_cast<uint8_t>(v)); };
    const TextCase cases[] = {
        {"severity", severity, 0x00, "None"},
        {"severity", severity, 0xF1, "Warning"},
        {"severity", severity, 0xF7, "Alarm"},
        {"severity", severity, 0x05, "Reserved"},
        {"severity", severity, 0x01, "Reserved"},
        {"fabric flags", flags, 0x07, "RDF Connected (Tarvik)"},
        {"fabric flags", flags, 0x05, "RDF Connected (Tarvik)"},
        {"fabric flags", flags, 0x03, "RDF Connected (Lunwick)"},
        {"fabric flags", flags, 0x01, "RDF Completed"},
        {"fabric flags", flags, 0x06, "RDF Reject"},
        {"fabric flags", flags, 0x02, "RDF Reject"},
        {"fabric flags", flags, 0x00, "RDF Reject"},
        {"delivery reason", reason, 0, "Unknown"},
        {"delivery reason", reason, 2, "Unable to Route"},
        {"delivery reason", reason, 7, "Reserved"},
        {"delivery reason", reason, 15, "Device Specific"},
        {"link event type", link, 0, "Unknown"},
        {"link event type", link, 4, "Primitive Sequence Protocol Error"},
        {"link event type", link, 6, "Invalid CRC"},
        {"link event type", link, 7, "Reserved"},
        {"link event type", link, 15, "Device Specific"},
        {"link event type", link, 0x100, "Reserved"},
        {"congestion event type", event, 0, "Clear"},
        {"congestion event type", event, 3, "Oversubscription"},
        {"congestion event type", event, 4, "Reserved"},
        {"congestion event type", event, 15, "Device Specific"},
        {"current state", state, 0, "Healthy"},
        {"current state", state, 1, "Congested"},
        {"current state", state, 2, "Unknown"},
        {"virtual lane", lane, 0, "Disabled"},
        {"virtual lane", lane, 1, "Operational"},
        {"virtual lane", lane, 2, "Non-Operational"},
        {"virtual lane", lane, 3, "Disabled"},
        {"I/O throttling", throttle, 0, "Disabled"},
        {"I/O throttling", throttle, 1, "None"},
        {"I/O throttling", throttle, 2, "Active"},
    };
    for (const TextCase& c : cases) {
        // The value is traced in hex, the form used in the table for flags and severities, so a
        // failing row is easy to find.
        SCOPED_TRACE(::testing::Message() << c.field << " 0x" << std::hex << c.value);
        EXPECT_STREQ(c.text_of(c.value), c.expected);
    }
}

// Bits 0, 1 and 2 stand for congestion, delivery and link integrity, and the lines follow that
// order. 0x5 is bits 0 and 2, so it gives two lines with no delivery line between them.
TEST(CongestionTexts, OneEventLinePerSetBitInBitOrder) {
    using Texts = std::vector<std::string>;
    // Copies the result into strings, so the comparison is by content.
    const auto texts = [](uint16_t events) {
        const auto raw = morix::congestion_current_event_texts(events);
        return Texts(raw.begin(), raw.end());
    };
    EXPECT_EQ(texts(0x5), (Texts{"Congestion", "Link Integrity"}));
    EXPECT_EQ(texts(0x7), (Texts{"Congestion", "Delivery", "Link Integrity"}));
    EXPECT_EQ(texts(0x2), (Texts{"Delivery"}));
    // No bits set still gives one line, so the view always has a last-event entry to print.
    EXPECT_EQ(texts(0x0), (Texts{"None"}));
    // Bits the view does not know add no line of their own.
    EXPECT_EQ(texts(0xFFF9), (Texts{"Congestion"}));
}

// A property with a distinct value in nearly each field, so that a line built from the wrong field
// shows up in the expected lists.
DEVICEPORTPROPERTY sample_property() {
    DEVICEPORTPROPERTY p;
    std::memset(&p, 0, sizeof p);
    // Bits 0 and 2, which become two event lines in the first interface's set.
    p.ScmCurrentEvents = 0x5;
    p.ScmLinkEventType = 2;
    // Above 2147483647, the largest signed 32-bit value, so the line comes out right only if the
    // threshold is printed as unsigned.
    p.ScmLinkEventThreshold = 4000000000u;
    p.ScmDeliveryReason = 1;
    p.ScmCongestionEventType = 2;
    p.ScmCongestionEventPeriod = 250;
    p.ScmCongestionSeverity = 0xF7;
    p.ScmCurrentState = 1;
    p.ScmSecsSinceLastEvent = 42;
    // A count, but the second interface's lines show only whether it is zero: 3 reads "Yes" and
    // the 0 below reads "No".
    p.ScmLinkIntegrityEvents = 3;
    p.ScmDeliveryNotificationEvents = 0;
    return p;
}

using Lines = std::vector<std::string>;

// The boolean argument picks the interface: false for the first, true for the second. The same
// property gives two different line sets, because each interface shows its own fields. The
// expected lines are written out in full here, padding included, which the later tests do not do.
TEST(CongestionLines, FirstAndSecondInterfaceLineSets) {
    const DEVICEPORTPROPERTY p = sample_property();
    // Nine lines: one for each of the two event bits, then seven with a single value each.
    EXPECT_EQ(morix::congestion_state_lines(p, false),
              (Lines{"Last Event Notification        : Congestion", "Last Event Notification        : Link Integrity",
                     "Seconds Since Last Event       : 42", "Link Integrity Event Type      : Loss-of-Synchronization",
                     "Link Integrity Event Threshold : 4000000000", "Delivery Reason Code           : Timeout",
                     "Congestion Event Type          : Credit Stall", "Congestion Event Period (ms)   : 250",
                     "Congestion Severity            : Alarm"}));
    EXPECT_EQ(morix::congestion_state_lines(p, true),
              (Lines{"Congestion Current State       : Congested", "Congestion Severity            : Alarm",
                     "Link Integrity Events          : Yes", "Delivery Notification Events   : No",
                     "Seconds Since Last Event       : 42"}));
}

// The flags argument is passed beside the property and decides whether the held state is shown at
// all. The property is the same in each call, so every difference in the output comes from the
// flags and the interface choice.
TEST(CongestionLines, BlockWithoutFabricConnectionOrFeature) {
    const DEVICEPORTPROPERTY p = sample_property();
    // Connected: the state lines, then the flags.
    Lines connected = morix::congestion_state_lines(p, true);
    // Flags 0x01 have bit 0 set, which is enough to count as connected, so the block is the state
    // lines plus this one at the end.
    connected.push_back("Fabric Connection Flags        : RDF Completed");
    EXPECT_EQ(morix::congestion_block_lines(p, 0x01, true), connected);

    // Flags 0: nothing the driver holds is shown but the seconds.
    EXPECT_EQ(morix::congestion_block_lines(p, 0, true),
              (Lines{"Congestion Current State       : Unknown", "Congestion Severity            : Unknown",
                     "Link Integrity Events          : Unknown", "Delivery Notification Events   : Unknown",
                     "Seconds Since Last Event       : 42", "Fabric Connection Flags        : RDF Reject"}));
    // For the first interface the layout changes as well as the values: one event line instead of
    // one per bit, and the period comes after the severity with its label without "(ms)". The
    // values turn to "N/A", apart from the last event and the seconds.
    EXPECT_EQ(morix::congestion_block_lines(p, 0, false),
              (Lines{"Last Event Notification        : Unknown", "Seconds Since Last Event       : 42",
                     "Link Integrity Event Type      : N/A", "Link Integrity Event Threshold : N/A",
                     "Delivery Reason Code           : N/A", "Congestion Event Type          : N/A",
                     "Congestion Severity            : N/A", "Congestion Event Period        : N/A",
                     "Fabric Connection Flags        : RDF Reject"}));
    // Unlike the block for flags 0, this one has no last-event or seconds line, and its flags read
    // "Unknown" instead of "RDF Reject", because no flags were obtained at all.
    EXPECT_EQ(morix::congestion_unsupported_block_lines(),
              (Lines{"Link Integrity Event Type      : N/A", "Link Integrity Event Threshold : N/A",
                     "Delivery Reason Code           : N/A", "Congestion Event Type          : N/A",
                     "Congestion Severity            : N/A", "Congestion Event Period        : N/A",
                     "Fabric Connection Flags        : Unknown"}));
}

// ---- The views over the simulated host ------------------------------------

constexpr std::uint32_t kScm = 1u << 23;
// These masks go into a simulated port's "attrib" value and say what its driver offers. A port
// with the second interface carries both congestion bits, this one and the one above.
constexpr std::uint32_t kScmV2 = 1u << 26;
constexpr std::uint32_t kLanes = 1u << 30;
// The unsigned literal matters for bit 31, the top bit of a 32-bit value.
constexpr std::uint32_t kThrottling = 1u << 31;

constexpr std::uint32_t kV1Port = 1;       // chip type 25, first congestion interface, throttling
constexpr std::uint32_t kV2Port = 2;       // the same board, second interface, no throttling
constexpr std::uint32_t kChip24Port = 3;   // no congestion management
constexpr std::uint32_t kLanesPort = 4;    // chip type 27 with virtual lanes and throttling
constexpr std::uint32_t kNoLanesPort = 5;  // chip type 27, driver without virtual lanes
constexpr std::uint32_t kVirtualPort = 6;  // vPort 3 behind kV1Port

// The call code used both to make the port-property query fail and to record whether it was made.
constexpr std::uint64_t kCbPortProperty = 19;
constexpr std::uint32_t kDriverError = 9;

// Takes the extra settings by value, so adding the attributes leaves the caller's object alone. An
// "attrib" key already in them is overwritten.
json port_with(std::uint32_t host_no, std::uint32_t attributes, json extra = json::object()) {
    extra["attrib"] = attributes;
    return bktest::phys_port(host_no, extra);
}

// Builds three boards whose ports differ in chip type and in attribute bits, the two things the
// views check before they show anything. The first board holds one port of each interface plus the
// virtual port, so the interface is seen to be chosen per port and not per board.
json congestion_host() {
    using bktest::adapter;
    using bktest::function;
    // Values picked to be recognised in the output: events 5 give two event lines, severity 0xF1
    // is "Warning", delivery reason 7 is "Reserved" and connection flags 3 give the text for bits
    // 0 and 1.
    const json v1_counters = {
        {"current_events", 5},           {"link_integrity.event_type", 2},  {"link_integrity.event_threshold", 12},
        {"delivery.delivery_reason", 7}, {"congestion.event_type", 3},      {"congestion.event_period", 250},
        {"congestion.severity", 0xF1},   {"scm_fabric_connection_flags", 3}};
    // Here scm_events is a bit set: 0x4 leads to "Yes" for link integrity and "No" for delivery.
    // The severity of this port is given separately, in its "scm" settings.
    const json v2_counters = {
        {"scm_fabric_connection_flags", 7}, {"current_state", 1}, {"secs_since_last_event", 42}, {"scm_events", 0x4}};
    // Shared by both chip type 27 ports. The port without the lane and throttling bits has the
    // same mode 2 and state 2 behind it, so its "N/A" and "None" can come only from the missing
    // bits.
    const json lanes_counters = {{"scm_fabric_connection_flags", 1}, {"vl_mode", 2}, {"io_throttling", 2}};
    return bktest::host(json::array({
        adapter("C25", 0x2261,
                json::array({function(0x41, 0, 0,
                                      json::array({port_with(kV1Port, kScm | kThrottling, {{"scm", v1_counters}}),
                                                   bktest::virt_port(kVirtualPort, 3, {{"port_id", 0x010101}})})),
                             function(0x41, 0, 1,
                                      json::array({port_with(
                                          kV2Port, kScm | kScmV2,
                                          {{"scm", {{"congestion.severity", 0xF7}}}, {"scm_v2", v2_counters}})}))})),
        adapter(
            "C24", 0x2031,
            json::array({function(0x42, 0, 0, json::array({port_with(kChip24Port, kScm | kScmV2 | kThrottling)}))})),
        adapter("C27", 0x2281,
                json::array(
                    {function(0x43, 0, 0,
                              json::array({port_with(kLanesPort, kScm | kScmV2 | kLanes | kThrottling,
                                                     {{"scm_v2", lanes_counters}})})),
                     function(0x43, 0, 1,
                              json::array({port_with(kNoLanesPort, kScm | kScmV2, {{"scm_v2", lanes_counters}})}))})),
    }));
}

using vhtest::printed_by;

// Compares whole lines, so label, padding and value must all match.
bool has_line(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// In a fresh process: the host loaded, the inventory built; then `body`.
void on_host(const std::function<void()>& body) { vhtest::on_view_host(congestion_host(), body); }

// Gives the inventory's own record and not a copy, so edits made through it are seen by the view,
// and what the view refreshes can be read back. It belongs inside an on_host body, where the
// inventory has been built.
SDMDevice& port(std::uint32_t host_no) { return vhtest::core_record(host_no); }

// Builds the expected line with the same function the views use, so these tests check labels and
// values; the padding itself is pinned by the literal lines further up.
std::string line(const char* label, const std::string& value) { return morix::congestion_line(label, value); }

// Congestion fields that no port of the host reports.
void mark_congestion_fields(SDMDevice& d) {
    // Each value here differs from what kV1Port's driver reports, for instance events 0x2 against
    // 5 and period 77 against 250. A view's output therefore tells whether it printed refreshed
    // values or old ones.
    DEVICEPORTPROPERTY& p = d.DevicePortProperty;
    p.ScmCurrentEvents = 0x2;
    p.ScmLinkEventType = 6;
    p.ScmLinkEventThreshold = 99;
    p.ScmDeliveryReason = 15;
    p.ScmCongestionEventType = 1;
    p.ScmCongestionEventPeriod = 77;
    p.ScmCongestionSeverity = 0x05;
    p.ScmFabricConnectionFlags = 0x06;
    p.IOThrottling = 2;
}

TEST(CongestionView, FirstInterfaceFullView) {
    on_host([] {
        SDMDevice& d = port(kV1Port);
        // Old values go in before the view runs, so the expected output can appear only if the
        // view refreshes the record first.
        mark_congestion_fields(d);
        int result = -1;
        const Lines lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(&d); });
        EXPECT_EQ(result, 0);
        // Seven identity lines and twelve status lines. This must stop the test on failure,
        // because the iterators below step seven lines in.
        ASSERT_EQ(lines.size(), 19u) << ::testing::PrintToString(lines);
        const Lines identity(lines.begin(), lines.begin() + 7);
        EXPECT_EQ(identity, (Lines{line("HBA Model", "BK-C25"), line("HBA Instance", std::to_string(d.DeviceNumber)),
                                   line("HBA Port", "1"), line("Node Name", "20:00:00:1e:6b:00:00:01"),
                                   line("Port Name", "21:00:00:1e:6b:00:00:01"), line("Port ID", "01:01:00"),
                                   line("HBA Status", "Online")}));
        const Lines rest(lines.begin() + 7, lines.end());
        // The seconds read 0 because neither the driver's counters for this port nor the marking
        // above set them. Delivery reason 7 reads "Reserved", a named fallback rather than a
        // missing line.
        EXPECT_EQ(
            rest,
            (Lines{line("Last Event Notification", "Congestion"), line("Last Event Notification", "Link Integrity"),
                   line("Seconds Since Last Event", "0"), line("Link Integrity Event Type", "Loss-of-Synchronization"),
                   line("Link Integrity Event Threshold", "12"), line("Delivery Reason Code", "Reserved"),
                   line("Congestion Event Type", "Oversubscription"), line("Congestion Event Period (ms)", "250"),
                   line("Congestion Severity", "Warning"), line("Fabric Connection Flags", "RDF Connected (Lunwick)"),
                   // The first interface reports no throttling state.
                   line("I/O Throttling", "Disabled"),
                   // Chip type 25 has no virtual lanes.
                   line("Virtual Lane", "N/A")}));
        // The record holds what the driver reported.
        const DEVICEPORTPROPERTY& p = d.DevicePortProperty;
        // The view writes into the caller's record, so later readers of the record see the
        // refreshed state too.
        EXPECT_EQ(p.ScmCurrentEvents, 5);
        EXPECT_EQ(p.ScmLinkEventType, 2);
        EXPECT_EQ(p.ScmLinkEventThreshold, 12u);
        EXPECT_EQ(p.ScmDeliveryReason, 7);
        EXPECT_EQ(p.ScmCongestionEventType, 3);
        EXPECT_EQ(p.ScmCongestionEventPeriod, 250u);
        EXPECT_EQ(p.ScmCongestionSeverity, 0xF1);
        EXPECT_EQ(p.ScmFabricConnectionFlags, 3);
        // Marked as 2 before the view. The refresh clears it although this interface reports no
        // throttling state, so an old "Active" cannot remain.
        EXPECT_EQ(p.IOThrottling, 0);

        // A later change in the driver shows in the next view.
        bksim::set_counter(kV1Port, 68, "congestion.severity", 0xF7);
        // With no event bits left, the two event lines shrink to the single "None" line.
        bksim::set_counter(kV1Port, 68, "current_events", 0);
        const Lines again = printed_by([&] { DisplayAdapterSanCongMgmtStatus(&d); });
        EXPECT_TRUE(has_line(again, line("Congestion Severity", "Alarm")));
        EXPECT_TRUE(has_line(again, line("Last Event Notification", "None")));
        // The second view updated the record again; nothing was kept from the first call.
        EXPECT_EQ(d.DevicePortProperty.ScmCongestionSeverity, 0xF7);
    });
}

// The second interface has its own, shorter status part: eight lines after the seven identity
// lines, with a current state and yes or no answers in place of event types and codes.
TEST(CongestionView, SecondInterfaceFullView) {
    on_host([] {
        SDMDevice& d = port(kV2Port);
        int result = -1;
        const Lines lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(&d); });
        EXPECT_EQ(result, 0);
        ASSERT_EQ(lines.size(), 15u) << ::testing::PrintToString(lines);
        // The port number counts within the board, so the board's second function shows 2.
        EXPECT_EQ(lines[2], line("HBA Port", "2"));
        const Lines rest(lines.begin() + 7, lines.end());
        EXPECT_EQ(rest, (Lines{line("Congestion Current State", "Congested"), line("Congestion Severity", "Alarm"),
                               line("Link Integrity Events", "Yes"), line("Delivery Notification Events", "No"),
                               line("Seconds Since Last Event", "42"),
                               line("Fabric Connection Flags", "RDF Connected (Tarvik)"),
                               // Chip type 25 with a driver without throttling.
                               line("I/O Throttling", "None"), line("Virtual Lane", "N/A")}));
        // The current state and the seconds are fields that this interface fills and the first
        // one's counters do not set.
        EXPECT_EQ(d.DevicePortProperty.ScmCurrentState, 1);
        EXPECT_EQ(d.DevicePortProperty.ScmSecsSinceLastEvent, 42u);
    });
}

// A virtual port is identified by its vPort id, 3, and not by its host number, 6. The "Virtual
// Port" line stands in the place of "HBA Port" and does not come in addition to it.
TEST(CongestionView, VirtualPortShowsItsId) {
    on_host([] {
        SDMDevice& d = port(kVirtualPort);
        const Lines lines = printed_by([&] { DisplayAdapterSanCongMgmtStatus(&d); });
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], line("Virtual Port", "3"));
        EXPECT_FALSE(has_line(lines, line("HBA Port", "1")));
    });
}

// Each refusal prints one message and has its own return value: 8 for no device, 7 for a chip that
// does not support the feature and 267 for a feature switched off. Callers can tell the cases
// apart by these numbers.
TEST(CongestionView, RefusalsAndTheirMessages) {
    on_host([] {
        int result = -1;
        Lines lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(nullptr); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(lines, Lines{"No compatible HBA(s) found in current system !"});

        SDMDevice& chip24 = port(kChip24Port);
        // The simulated driver of this port announces both congestion interfaces and throttling,
        // yet the view refuses: the chip type is enough to rule it out.
        lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(&chip24); });
        EXPECT_EQ(result, 7);
        EXPECT_EQ(lines, Lines{"Operation not supported or disabled with current HBA " +
                               std::to_string(chip24.DeviceNumber) + " (BK-C24)!"});

        // Congestion management switched off in the NVRAM (parameter 137).
        SDMDevice& d = port(kV1Port);
        ASSERT_TRUE(bktest::set_nvram(&d, {{NVRAMVarDisableScm, 1}}));
        // Same port, same driver as in the full view; only the NVRAM setting differs, so the
        // refusal comes from that setting.
        lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(&d); });
        EXPECT_EQ(result, 267);
        EXPECT_EQ(lines, Lines{"KPLM feature is currently disabled with HBA " + std::to_string(d.DeviceNumber) +
                               " (BK-C25)!"});
        ASSERT_TRUE(bktest::set_nvram(&d, {{NVRAMVarDisableScm, 0}}));
        // Success after switching the setting back shows that it is read on each call and that the
        // refusal is not remembered.
        EXPECT_EQ(DisplayAdapterSanCongMgmtStatus(&d), 0);

        // The other views refuse no device the same way.
        for (auto view : {DisplayAdapterSCMInfo, DisplayAdapterVirtualLaneStatus, DisplayAdapterIOThrottlingStatus}) {
            // The three views have the same signature, so one list can hold them. The second
            // argument is 0 in every call to them in these tests.
            lines = printed_by([&] { result = view(nullptr, 0); });
            EXPECT_EQ(result, 8);
            EXPECT_EQ(lines, Lines{"No compatible HBA(s) found in current system !"});
        }
    });
}

// When the port-property query fails, the view neither refuses nor blanks its lines: it returns 0
// and shows what the record already held. The marked values make that visible, since the driver
// would have reported others.
TEST(CongestionView, FailedRefreshKeepsTheRecord) {
    on_host([] {
        SDMDevice& d = port(kV1Port);
        mark_congestion_fields(d);
        // Placed after the marking and before the view, so the refresh inside the view is the call
        // that meets the error.
        bksim::inject_status(kV1Port, kCbPortProperty, kDriverError, 100);
        int result = -1;
        const Lines lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(&d); });
        bksim::clear_injections();
        EXPECT_EQ(result, 0);
        // The record's own values are shown and kept.
        EXPECT_TRUE(has_line(lines, line("Last Event Notification", "Delivery")));
        // Link event type 6, from the marked record; the driver's own value 2 would read
        // "Loss-of-Synchronization".
        EXPECT_TRUE(has_line(lines, line("Link Integrity Event Type", "Invalid CRC")));
        EXPECT_TRUE(has_line(lines, line("Congestion Severity", "Reserved")));
        EXPECT_TRUE(has_line(lines, line("Congestion Event Period (ms)", "77")));
        EXPECT_TRUE(has_line(lines, line("I/O Throttling", "Active")));
        // The flags query answers 0 when it cannot read.
        EXPECT_TRUE(has_line(lines, line("Fabric Connection Flags", "RDF Reject")));
        EXPECT_EQ(d.DevicePortProperty.ScmCurrentEvents, 0x2);
        EXPECT_EQ(d.DevicePortProperty.ScmCongestionSeverity, 0x05);
        // The 0 from the flags query is used for display only and is not written over the record's
        // 0x06.
        EXPECT_EQ(d.DevicePortProperty.ScmFabricConnectionFlags, 0x06);
        EXPECT_EQ(d.DevicePortProperty.IOThrottling, 2);
    });
}

TEST(CongestionView, XmlOutputReplacesTheConsoleView) {
    on_host([] {
        // A global switch that the views read when they print. It has to be set before the view is
        // called, and it is put back at the end of the body.
        bXmlOutPut = 1;
        SDMDevice& d = port(kV1Port);
        int result = -1;
        Lines lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(&d); });
        EXPECT_EQ(result, 0);
        ASSERT_FALSE(lines.empty());
        // The XML declaration comes first and the closing root tag last, so one call prints one
        // complete document.
        EXPECT_EQ(lines.front(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
        EXPECT_EQ(lines.back(), "</Brenik>");
        EXPECT_TRUE(has_line(lines, "\t\t<FabricConnectionFlags>RDF Connected (Lunwick)</FabricConnectionFlags>"));
        // No console line may be mixed into the document; a single one would make it invalid XML.
        // The prefixes cover the identity part and both lines at the end of the console view.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("HBA Model") || l.starts_with("I/O Throttling") || l.starts_with("Virtual Lane");
        }));

        // Refusals become status documents.
        lines = printed_by([&] { result = DisplayAdapterSanCongMgmtStatus(&port(kChip24Port)); });
        EXPECT_EQ(result, 7);
        // The document's status is 1 while the function still returns 7. The specific reason is
        // carried by the return value and the message text.
        EXPECT_TRUE(has_line(lines, "    <Status> 1 </Status>"));
        EXPECT_TRUE(has_line(lines, "    <ErrorMsg> Operation not supported or disabled with current HBA " +
                                        std::to_string(port(kChip24Port).DeviceNumber) + " (BK-C24)! </ErrorMsg>"));
        EXPECT_EQ(lines.back(), "</Brenik>");
        bXmlOutPut = 0;
    });
}

// DisplayAdapterSCMInfo prints just the congestion block, for use inside a larger report. It
// returns 8 in the cases checked here, including those where the block was printed in full, so its
// result says nothing about success.
TEST(CongestionView, CongestionBlockOfTheGeneralInformation) {
    on_host([] {
        int result = -1;
        // Chip type 24: the "N/A" block, nothing asked of the driver.
        SDMDevice& chip24 = port(kChip24Port);
        Lines lines;
        // Records the port-property calls made while the view runs. An empty journal shows that
        // the chip type was checked before the driver was asked.
        const auto journal = bktest::journal_calls(
            kCbPortProperty, [&] { lines = printed_by([&] { result = DisplayAdapterSCMInfo(&chip24, 0); }); });
        EXPECT_EQ(result, 8);
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(lines, morix::congestion_unsupported_block_lines());

        // Connected: the state lines of the port's interface.
        SDMDevice& v2 = port(kV2Port);
        lines = printed_by([&] { result = DisplayAdapterSCMInfo(&v2, 0); });
        EXPECT_EQ(result, 8);
        // The expected lines are built from the record after the call, so this holds only if the
        // view refreshed the record and printed from it. 7 is the flags value that the simulated
        // driver reports for this port.
        EXPECT_EQ(lines, morix::congestion_block_lines(v2.DevicePortProperty, 7, true));
        EXPECT_EQ(lines.front(), line("Congestion Current State", "Congested"));

        // No fabric connection: "Unknown" in place of the driver's state.
        bksim::set_counter(kV2Port, 71, "scm_fabric_connection_flags", 0);
        // The flags are queried again on each call, so the change made in the driver shows at
        // once.
        lines = printed_by([&] { result = DisplayAdapterSCMInfo(&v2, 0); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(lines.front(), line("Congestion Current State", "Unknown"));
        EXPECT_EQ(lines.back(), line("Fabric Connection Flags", "RDF Reject"));
        // The seconds are the one value still taken from the driver's state when there is no
        // connection.
        EXPECT_TRUE(has_line(lines, line("Seconds Since Last Event", "42")));

        SDMDevice& v1 = port(kV1Port);
        // The first interface goes through its own layout for a missing connection, recognised
        // below by the period label without "(ms)".
        bksim::set_counter(kV1Port, 68, "scm_fabric_connection_flags", 0);
        lines = printed_by([&] { result = DisplayAdapterSCMInfo(&v1, 0); });
        EXPECT_EQ(lines.front(), line("Last Event Notification", "Unknown"));
        EXPECT_TRUE(has_line(lines, line("Congestion Event Period", "N/A")));
        // Only the display is blanked. The record still takes the driver's severity, although the
        // block prints "N/A" for it.
        EXPECT_EQ(v1.DevicePortProperty.ScmCongestionSeverity, 0xF1);
    });
}

// Shared by the lane and the throttling tables; in the second one the last field holds the
// throttling text.
struct LaneCase {
    const char* name;
    std::uint32_t host_no;
    int result;
    const char* lane;
};

// Showing a mode needs both a chip type that has lanes and a driver that announces them. Each row
// without one of the two gives 267 and "N/A".
TEST(CongestionView, VirtualLaneLine) {
    on_host([] {
        const LaneCase cases[] = {
            {"chip type 27, driver with lanes", kLanesPort, 0, "Non-Operational"},
            {"chip type 27, driver without lanes", kNoLanesPort, 267, "N/A"},
            {"chip type 25", kV1Port, 267, "N/A"},
            {"chip type 24", kChip24Port, 267, "N/A"},
        };
        // All rows run against one inventory in one process, so the order of the rows must not
        // matter to the views.
        for (const LaneCase& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice& d = port(c.host_no);
            int result = -1;
            const Lines lines = printed_by([&] { result = DisplayAdapterVirtualLaneStatus(&d, 0); });
            EXPECT_EQ(result, c.result);
            // Exactly one line is printed in every case. A caller gets a complete report line even
            // when the result is 267.
            EXPECT_EQ(lines, Lines{line("Virtual Lane", c.lane)});
        }
        // The mode is read afresh.
        bksim::set_counter(kLanesPort, 71, "vl_mode", 1);
        // The mode changed from 2 to 1 in the driver after the loop had already shown this port,
        // so "Operational" proves a new query.
        const Lines lines = printed_by([] { DisplayAdapterVirtualLaneStatus(&port(kLanesPort), 0); });
        EXPECT_EQ(lines, Lines{line("Virtual Lane", "Operational")});
        // The new mode is stored in the inventory's record as well as printed.
        EXPECT_EQ(port(kLanesPort).DevicePortProperty.VirtualLaneMode, 1);
    });
}

// Three different texts can mean that there is no active throttling: "Disabled" when the driver
// supports it and the state is 0, "None" when the driver lacks it on a capable chip, and "N/A"
// when the chip itself rules it out. Only the first comes with result 0.
TEST(CongestionView, IoThrottlingLine) {
    on_host([] {
        const LaneCase cases[] = {
            {"chip type 27, driver with throttling", kLanesPort, 0, "Active"},
            {"chip type 25, driver with throttling, no state", kV1Port, 0, "Disabled"},
            {"chip type 25, driver without throttling", kV2Port, 267, "None"},
            {"chip type 27, driver without throttling", kNoLanesPort, 267, "None"},
            {"chip type 24", kChip24Port, 267, "N/A"},
        };
        for (const LaneCase& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice& d = port(c.host_no);
            int result = -1;
            const Lines lines = printed_by([&] { result = DisplayAdapterIOThrottlingStatus(&d, 0); });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(lines, Lines{line("I/O Throttling", c.lane)});
        }
    });
}

}  // namespace

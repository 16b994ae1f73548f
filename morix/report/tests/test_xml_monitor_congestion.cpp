// The SAN congestion report of one adapter port over the simulated host:
// the document it writes for ports with and without congestion management,
// the I/O throttling and virtual lane elements by adapter and driver, the
// fabric connection texts and the refreshed record.
#include "morix/xml_monitor.h"

#include "morix/print.h"
#include "xml_report_internal.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Lines = std::vector<std::string>;

// Driver attribute bits the report decides by. kScmV2 selects the second-interface set of
// elements, and without it the first-interface set is written, even on an adapter that supports
// neither.
constexpr std::uint32_t kScm = 1u << 23;
constexpr std::uint32_t kScmV2 = 1u << 26;
constexpr std::uint32_t kLanes = 1u << 30;
// The unsigned literal is needed here: bit 31 does not fit a positive 32-bit int.
constexpr std::uint32_t kThrottling = 1u << 31;
constexpr std::uint32_t kAll = kScm | kScmV2 | kLanes | kThrottling;

constexpr std::uint32_t kFirstPort = 1;   // 0x2261, first-interface counters
constexpr std::uint32_t kSecondPort = 2;  // 0x2281, second-interface counters
// The report treats the three chips differently: 0x2031 gets N/A texts and a failed status, 0x2261
// gets congestion data and throttling but no virtual lanes, and 0x2281 gets all of them.
constexpr std::uint16_t kChip24 = 0x2031;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip27 = 0x2281;

json congestion_host() {
    using namespace bktest;
    // Codes that turn into texts in FirstInterfaceDocument: link integrity type 5 is Invalid
    // Transmission Word, delivery reason 2 is Unable to Route, congestion type 15 is Device
    // Specific and severity 0 is None. The threshold lies above the signed 32-bit range, so a
    // signed conversion would show as a negative number.
    const json v1 = {{"current_events", 3},
                     {"link_integrity.event_type", 5},
                     {"link_integrity.event_threshold", 4000000000u},
                     {"delivery.delivery_reason", 2},
                     {"congestion.event_type", 15},
                     {"congestion.event_period", 1000},
                     {"congestion.severity", 0},
                     {"scm_fabric_connection_flags", 1}};
    // Event value 2 stands for delivery and not for link integrity, so the report says Yes for the
    // one and No for the other. Throttling 2 reads Active and lane mode 1 reads Operational.
    const json v2 = {{"scm_fabric_connection_flags", 5},
                     {"current_state", 0},
                     {"secs_since_last_event", 3600},
                     {"scm_events", 0x2},
                     {"vl_mode", 1},
                     {"io_throttling", 2}};
    // The second port also has a first-interface block that holds just the severity, because the
    // second-interface values carry none. The report combines both: 0xF1 prints as Warning next to
    // the state from v2.
    return host(json::array(
        {adapter("X25", kChip25,
                 json::array(
                     {function(0x41, 0, 0, json::array({phys_port(kFirstPort, {{"attrib", kScm}, {"scm", v1}})}))})),
         adapter("X27", kChip27,
                 json::array({function(0x42, 0, 0,
                                       json::array({phys_port(kSecondPort, {{"attrib", kAll},
                                                                            {"scm", {{"congestion.severity", 0xF1}}},
                                                                            {"scm_v2", v2}})}))}))}));
}

// Four lines without line feeds, as emit() returns them. In the first format the adapter wrapper
// therefore starts at index 4 and its description is at index 5.
const Lines kHead = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<Brenik>",
                     "    <AppName>Vardonpanel FCAPI</AppName>", "    <AppVersion>v2.5.1 Build 7 </AppVersion>"};

class XmlCongestionTest : public bktest::OpenHostTest {
protected:
    void SetUp() override { open_host(congestion_host(), 2); }

    // A record of the simulated port `host_no` that claims these PCI and
    // driver properties: the report decides by the record, the driver
    // answers for the port.
    SDMDevice record(std::uint32_t host_no, std::uint16_t device_id, std::uint32_t attributes) const {
        SDMDevice d;
        // Clears the port property too, so any value found there after a report was put there by
        // the test or by the refresh.
        std::memset(&d, 0, sizeof d);
        // The handle leads to the real simulated port, whatever chip and attributes the record
        // claims. That is how one port can be reported as chip type 24, 25 or 27.
        d.DeviceHandle = ports_->by_host(host_no);
        d.DeviceNumber = host_no;
        d.DeviceChipProperty.DeviceID = device_id;
        d.DeviceChipProperty.SubVendorID = 0x1E6B;
        d.DeviceChipProperty.SubSystemID = 0x0001;
        d.DeviceChipProperty.PortNumber = 1;
        d.DeviceDriverProperty.Attributes = attributes;
        d.DeviceNodeProperty.InterfaceType = 1;
        // Copies six characters without a terminator; the zeros from the memset end the string.
        std::memcpy(d.DeviceNodeProperty.Model, "BK-XML", 6);
        return d;
    }

    // The lines the report writes and its result.
    Lines emit(SDMDevice* device, int with_header, int with_hba, int with_status, int* result = nullptr) {
        int r = 0;
        // Captures the output with the line feeds removed, which is why the expected lines in this
        // file have none.
        Lines lines = vhtest::console_of(
            [&] { r = XML_EmitSANCongestionHbaPortInfo(device, with_header, with_hba, with_status); },
            vhtest::Sinks::all, vhtest::Pieces::without_feed);
        if (result != nullptr) *result = r;
        return lines;
    }

    // Only the lines inside the Congestion element.
    static Lines congestion_of(const Lines& lines) {
        const auto open = std::find(lines.begin(), lines.end(), "\t<Congestion>");
        const auto close = std::find(lines.begin(), lines.end(), "\t</Congestion>");
        // A missing or reversed element gives an empty list. Without this check open + 1 could
        // step past the end, or the range could run backwards.
        if (open == lines.end() || close == lines.end() || close < open) return {};
        return Lines(open + 1, close);
    }
};

// Header, adapter and status are all requested, yet without a device nothing is written. Result 8
// is the sole sign of the failure.
TEST_F(XmlCongestionTest, NoDeviceWritesNothing) {
    int result = -1;
    EXPECT_TRUE(emit(nullptr, 1, 1, 1, &result).empty());
    EXPECT_EQ(result, 8);
}

TEST_F(XmlCongestionTest, FirstInterfaceDocument) {
    // The record lacks kLanes, so VirtualLane reads N/A. It has kThrottling, but the simulated
    // port sets no throttling value, and the report then says Disabled.
    SDMDevice d = record(kFirstPort, kChip25, kScm | kThrottling);
    int result = -1;
    const Lines lines = emit(&d, 1, 1, 1, &result);
    EXPECT_EQ(result, 0);
    // Guards the fixed positions used below: the first four lines, index 5 and the range from
    // index 6.
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), kHead);
    EXPECT_EQ(lines[4], "\t<HBA>");
    // Checks the start of the adapter line, since more attributes follow there that this test does
    // not compare.
    EXPECT_TRUE(lines[5].starts_with("\t<HBA Instance=\"1\" HBAModel=\"BK-XML\" ")) << lines[5];
    // Event value 3 has two bits set and gives two LastEventNotification elements, Congestion
    // before Delivery. The seconds read 0, as the simulated first-interface data holds no such
    // value.
    EXPECT_EQ(
        Lines(lines.begin() + 6, lines.end()),
        (Lines{"\t<Congestion>", "\t\t<LastEventNotification>Congestion</LastEventNotification>",
               "\t\t<LastEventNotification>Delivery</LastEventNotification>",
               "\t\t<SecondsSinceLastEvent>0</SecondsSinceLastEvent>",
               "\t\t<LinkIntegrityEventType>Invalid Transmission Word</LinkIntegrityEventType>",
               "\t\t<LinkIntegrityThreshold>4000000000</LinkIntegrityThreshold>",
               "\t\t<DeliveryReasonCode>Unable to Route</DeliveryReasonCode>",
               "\t\t<CongestionEventType>Device Specific</CongestionEventType>",
               "\t\t<CongestionEventPeriod>1000</CongestionEventPeriod>",
               "\t\t<CongestionSeverity>None</CongestionSeverity>",
               "\t\t<FabricConnectionFlags>RDF Completed</FabricConnectionFlags>",
               "\t\t<IOThrottling>Disabled</IOThrottling>", "\t\t<VirtualLane>N/A</VirtualLane>", "\t</Congestion>",
               "     </HBA> ", "    <Status> 0 </Status>", "    <Reboot> 0 </Reboot>", "</Brenik>"}));
    // The record holds the fresh property.
    EXPECT_EQ(d.DevicePortProperty.ScmCurrentEvents, 3);
    // record() left this at zero, so the value must have come from the driver during the report.
    EXPECT_EQ(d.DevicePortProperty.ScmLinkEventThreshold, 4000000000u);
    EXPECT_EQ(d.DevicePortProperty.ScmFabricConnectionFlags, 1);
}

TEST_F(XmlCongestionTest, NoEventsIsOneNoneElement) {
    // The event value is cleared in the simulated driver and not in the record, because the
    // refresh would overwrite the record before the text is chosen.
    bksim::set_counter(kFirstPort, 68, "current_events", 0);
    SDMDevice d = record(kFirstPort, kChip25, kScm);
    const Lines inner = congestion_of(emit(&d, 0, 0, 0));
    ASSERT_FALSE(inner.empty());
    EXPECT_EQ(std::count_if(inner.begin(), inner.end(),
                            [](const std::string& l) { return l.starts_with("\t\t<LastEventNotification>"); }),
              1);
    EXPECT_EQ(inner.front(), "\t\t<LastEventNotification>None</LastEventNotification>");
}

TEST_F(XmlCongestionTest, WithoutCongestionManagement) {
    struct Case {
        const char* name;
        std::uint32_t attributes;
        Lines state;
    };
    // Both cases claim an adapter without support and differ in kScmV2, which alone decides the
    // set of elements filled with N/A or zero. Both also claim kThrottling and kLanes, yet the
    // tail below expects N/A for each: the chip outweighs the driver bits.
    const Case cases[] = {
        {"second interface",
         kAll,
         {"\t\t<CurrentState>N/A</CurrentState>", "\t\t<CongestionSeverity>N/A</CongestionSeverity>",
          "\t\t<SecondsSinceLastEvent>0</SecondsSinceLastEvent>"}},
        {"first interface",
         kScm | kThrottling | kLanes,
         {"\t\t<LastEventNotification>N/A</LastEventNotification>",
          "\t\t<SecondsSinceLastEvent>0</SecondsSinceLastEvent>",
          "\t\t<LinkIntegrityEventType>Unknown</LinkIntegrityEventType>",
          "\t\t<LinkIntegrityThreshold>0</LinkIntegrityThreshold>", "\t\t<DeliveryReasonCode>N/A</DeliveryReasonCode>",
          "\t\t<CongestionEventType>N/A</CongestionEventType>", "\t\t<CongestionEventPeriod>0</CongestionEventPeriod>",
          "\t\t<CongestionSeverity>N/A</CongestionSeverity>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chip type 24 on the port whose driver reports congestion data.
        SDMDevice d = record(kSecondPort, kChip24, c.attributes);
        int result = -1;
        const Lines lines = emit(&d, 1, 1, 1, &result);
        // The call returns 0 although the document says status 1 with an error message, so a
        // caller cannot learn from the result that the adapter lacks support.
        EXPECT_EQ(result, 0);
        Lines expected = kHead;
        expected.push_back("\t<HBA>");
        // The adapter line is taken from the output itself, which leaves it out of the comparison.
        // The empty string keeps a short output from being read past its end, and the comparison
        // then fails as it should.
        expected.push_back(lines.size() > 5 ? lines[5] : "");
        expected.push_back("\t<Congestion>");
        expected.insert(expected.end(), c.state.begin(), c.state.end());
        for (const char* tail :
             {"\t\t<FabricConnectionFlags>RDF Reject</FabricConnectionFlags>", "\t\t<IOThrottling>N/A</IOThrottling>",
              "\t\t<VirtualLane>N/A</VirtualLane>", "\t</Congestion>", "     </HBA> ", "    <Status> 1 </Status>",
              "    <ErrorMsg> Command not supported with current HBA </ErrorMsg>", "    <Reboot> 0 </Reboot>",
              "</Brenik>"})
            expected.push_back(tail);
        EXPECT_EQ(lines, expected);
        // The property was refreshed all the same.
        EXPECT_EQ(d.DevicePortProperty.ScmSecsSinceLastEvent, 3600u);
    }
}

TEST_F(XmlCongestionTest, FramingFlags) {
    SDMDevice d = record(kSecondPort, kChip27, kAll);
    const Lines bare = emit(&d, 0, 0, 0);
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(bare.front(), "\t<Congestion>");
    EXPECT_EQ(bare.back(), "\t</Congestion>");

    // The status lines come after the Congestion element and need neither header nor adapter
    // wrapper.
    const Lines status_only = emit(&d, 0, 0, 1);
    EXPECT_EQ(Lines(status_only.end() - 2, status_only.end()),
              (Lines{"    <Status> 0 </Status>", "    <Reboot> 0 </Reboot>"}));
    EXPECT_EQ(congestion_of(status_only), congestion_of(bare));
}

TEST_F(XmlCongestionTest, SecondInterfaceState) {
    SDMDevice d = record(kSecondPort, kChip27, kAll);
    // State, events, seconds and flags come from the second-interface values and the severity from
    // the first block. Connection flags 5 have bits 0 and 2 set, which gives the Tarvik text even
    // without bit 1.
    EXPECT_EQ(congestion_of(emit(&d, 0, 0, 0)),
              (Lines{"\t\t<CongestionCurrentState>Healthy</CongestionCurrentState>",
                     "\t\t<CongestionSeverity>Warning</CongestionSeverity>",
                     "\t\t<LinkIntegrityEvents>No</LinkIntegrityEvents>",
                     "\t\t<DeliveryNotificationEvents>Yes</DeliveryNotificationEvents>",
                     "\t\t<SecondsSinceLastEvent>3600</SecondsSinceLastEvent>",
                     "\t\t<FabricConnectionFlags>RDF Connected (Tarvik)</FabricConnectionFlags>",
                     "\t\t<IOThrottling>Active</IOThrottling>", "\t\t<VirtualLane>Operational</VirtualLane>"}));
}

TEST_F(XmlCongestionTest, ThrottlingAndLanesByAdapterAndDriver) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t attributes;
        const char* throttling;
        const char* lanes;
    };
    // Virtual lanes need both chip type 27 and the driver bit, so the last case reads N/A despite
    // kAll. Throttling follows its driver bit on either chip; without the bit it reads None, not
    // the N/A of an unsupported adapter.
    const Case cases[] = {
        {"chip type 27, driver with both", kChip27, kAll, "Active", "Operational"},
        {"chip type 27, driver with neither", kChip27, kScm | kScmV2, "None", "N/A"},
        {"chip type 27, driver with lanes only", kChip27, kScm | kScmV2 | kLanes, "None", "Operational"},
        {"chip type 25, driver with both", kChip25, kAll, "Active", "N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDMDevice d = record(kSecondPort, c.device_id, c.attributes);
        const Lines inner = congestion_of(emit(&d, 0, 0, 0));
        // Also protects size() - 2 below, which would wrap around for a shorter list.
        ASSERT_GE(inner.size(), 2u);
        EXPECT_EQ(inner[inner.size() - 2], std::string("\t\t<IOThrottling>") + c.throttling + "</IOThrottling>");
        EXPECT_EQ(inner.back(), std::string("\t\t<VirtualLane>") + c.lanes + "</VirtualLane>");
    }
}

TEST_F(XmlCongestionTest, FabricConnectionFlags) {
    struct Case {
        std::uint64_t flags;
        const char* text;
    };
    // Bit 0 is required for any result but Reject, so 0x2 reads the same as 0x0. With bit 0 set,
    // bit 2 is looked at before bit 1: 0x7 gives Tarvik, 0x3 gives Lunwick and 0x1 alone gives
    // Completed.
    const Case cases[] = {{0x7, "RDF Connected (Tarvik)"},
                          {0x3, "RDF Connected (Lunwick)"},
                          {0x1, "RDF Completed"},
                          {0x2, "RDF Reject"},
                          {0x0, "RDF Reject"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Set before the report runs, since the text is chosen from the refreshed property and not
        // from what record() filled in.
        bksim::set_counter(kSecondPort, 71, "scm_fabric_connection_flags", c.flags);
        SDMDevice d = record(kSecondPort, kChip27, kAll);
        const Lines inner = congestion_of(emit(&d, 0, 0, 0));
        EXPECT_NE(std::find(inner.begin(), inner.end(),
                            std::string("\t\t<FabricConnectionFlags>") + c.text + "</FabricConnectionFlags>"),
                  inner.end());
    }
}

TEST_F(XmlCongestionTest, FailedRefreshUsesTheRecord) {
    SDMDevice d = record(kSecondPort, kChip27, kAll);
    // The three values differ from what the simulated port would answer, which is state 0, 3600
    // seconds and throttling 2. The output therefore tells which source was used.
    d.DevicePortProperty.ScmCurrentState = 1;
    d.DevicePortProperty.ScmSecsSinceLastEvent = 17;
    d.DevicePortProperty.IOThrottling = 1;
    bksim::inject_status(kSecondPort, 19, 9, 100);
    const Lines inner = congestion_of(emit(&d, 0, 0, 0));
    // Cleared before the first assertion that can leave the test, so the injected failure does not
    // remain active after it.
    bksim::clear_injections();
    ASSERT_FALSE(inner.empty());
    EXPECT_EQ(inner.front(), "\t\t<CongestionCurrentState>Congested</CongestionCurrentState>");
    EXPECT_NE(std::find(inner.begin(), inner.end(), "\t\t<SecondsSinceLastEvent>17</SecondsSinceLastEvent>"),
              inner.end());
    // Throttling value 1 reads None even though the driver bit is set. A successful refresh would
    // have shown Active.
    EXPECT_NE(std::find(inner.begin(), inner.end(), "\t\t<IOThrottling>None</IOThrottling>"), inner.end());
    // A failed refresh must leave the record as it was, not cleared or half filled.
    EXPECT_EQ(d.DevicePortProperty.ScmCurrentState, 1);
}

// The report has no second-format twin: its lines are the same in both
// formats, under the frame of the format chosen, and the documents parse.
TEST_F(XmlCongestionTest, SameElementUnderEitherFormatsFrame) {
    SDMDevice d = record(kFirstPort, kChip25, kScm | kThrottling);
    const Lines first = emit(&d, 1, 1, 1);
    bXmlOutPut2 = 1;
    const Lines second = emit(&d, 1, 1, 1);
    // The format switch is global, so the state is reset before any check can end the test early.
    xmltest::reset_report_state();
    for (const Lines* lines : {&first, &second}) {
        std::string text;
        // The capture removed the line feeds; they are put back so that parser errors point to
        // useful line numbers.
        for (const std::string& l : *lines) text += l + "\n";
        std::string errors;
        EXPECT_TRUE(xmltest::parse(text, &errors)) << errors << text;
    }
    EXPECT_EQ(congestion_of(first), congestion_of(second));
    ASSERT_GT(second.size(), 5u);
    // The second format adds this line right after the four header lines, so the frames differ
    // while the Congestion elements compared above are equal.
    EXPECT_EQ(second[4], "    <AppXmlVersion>2.0</AppXmlVersion>");
    EXPECT_EQ(std::count(first.begin(), first.end(), "    <AppXmlVersion>2.0</AppXmlVersion>"), 0);
}

}  // namespace

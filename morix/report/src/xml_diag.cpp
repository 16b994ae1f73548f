// The test and statistics result reports: each writes the result lines of
// one record or list under the report frame. A format-2 twin differs from
// its first form only in frame and adapter element, so both share one body
// that takes the format; the D-Port and congestion reports have no twin and
// write under the current format's frame.
#include "morix/xml_diag.h"

#include "morix/bitutils.h"
#include "morix/corefeature.h"
#include "morix/diagglobals.h"
#include "dportresult_internal.h"
#include "morix_boundary.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace xml = morix::xml;
using morix::diag::dport_adapter_power_dbm;
using morix::diag::dport_power_dbm;
using morix::diag::dport_refusal_message;
using morix::diag::dport_result_text;
using xml::Format;
using xml::Frame;
using xml::frame_of;

// Read afresh by the first-form entry points on each call, so a change of the flag takes effect
// with the next report. The XML_2_ functions pass Format::second themselves and do not look at it.
bool second_format() { return bXmlOutPut2 != 0; }

// What loopback and statistics return when they are given a device but no record. The report is
// still written and closed in that case.
constexpr int kNoRecord = -1;
// Has the same value as kNoRecord, but comes from read_write_buffer alone and means that the
// running error total is at least 1.
constexpr int kTestsFailed = -1;
// Returned by the D-Port report when the adapter refused the test. The XML has been written and
// closed by then, so this is not a sign of missing output.
constexpr int kDPortRefused = 71;
// ConnectionMode of a point-to-point port.
constexpr std::uint8_t kPointToPoint = 1;

// The precision of "%.*s" is read as an int from the variable arguments, so passing size()
// directly would be undefined behaviour. Printing by length also means the view needs no
// terminating null.
int width(std::string_view text) { return static_cast<int>(text.size()); }

// Decides between the Port and Loop forms of an element. Every mode other than 1 is reported as a
// loop.
bool point_to_point(const SDMDevice& device) { return device.DevicePortProperty.ConnectionMode == kPointToPoint; }

// Opens the document and the adapter wrapper as the flags ask; the wrapper
// call is made without device when withHBA is 0, and writes nothing then.
void open_report(const Frame& frame, const SDMDevice& device, int withHeader, int withHBA) {
    // The document header has to come before the adapter wrapper, because close_report ends the
    // two in the reverse order.
    if (withHeader != 0) frame.main_header();
    frame.hba_header_footer(withHBA != 0 ? &device : nullptr, withHBA, 0);
}

// Closes the adapter wrapper and ends the document with a status 0 footer.
void close_report(const Frame& frame, int withHeader, int withHBA) {
    // Here withHBA goes in the last place, where open_report passes 0. Both functions must get the
    // same flags, or the document ends up with an unmatched wrapper or header.
    frame.hba_header_footer(nullptr, 0, withHBA);
    // The last argument is 1 here. The D-Port report passes 0 instead and calls main_footer
    // itself.
    if (withHeader != 0) frame.status(0, nullptr, 0, 0, 1);
}

// ---- loopback ----

int loopback(Format format, const SDMDevice* device, const LoopbackTestResult* result, int withHeader, int withHBA) {
    // Checked before the first write, so a missing adapter leaves no partial document and does not
    // touch g_iDiagResult.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const Frame& frame = frame_of(format);
    open_report(frame, *device, withHeader, withHBA);
    const std::string id = xml::port_id_text(device->DevicePortProperty.PortID);
    // The start tag is left without its closing bracket, because the attributes follow on lines of
    // their own. Both paths below must therefore end with "/>".
    if (point_to_point(*device))
        xml::line("\t\t<Port ID=\"%s\"", id.c_str());
    else
        xml::line("\t\t<Loop ID=\"%s\"", id.c_str());
    // Stays -1 unless a record is present, so a caller can get -1 from a report that was written
    // in full.
    int code = kNoRecord;
    if (result != nullptr) {
        xml::line("\t\tCRCError=\"%d\"", static_cast<int>(result->CRCErrorCount));
        xml::line("\t\tDisparityError=\"%d\"", static_cast<int>(result->DisparityErrorCount));
        xml::line("\t\tFrameLengthError=\"%d\"", static_cast<int>(result->FrameLengthErrorCount));
        const std::string_view text = xml::field_text(result->StatusText);
        // Carries the "/>" that closes the element, so it has to remain the last attribute; a new
        // one belongs above it.
        xml::line("\t\tResult=\"%.*s\"/>", width(text), text.data());
        code = static_cast<int>(result->ResultCode);
        // Set only when there is a record. Without one, the global keeps the value of an earlier
        // test while this function returns -1.
        g_iDiagResult = code;
    } else {
        // Without a record the element still has to close for the document
        // to stay well formed; there is no test result to pass on.
        xml::write_line("\t\t/>");
    }
    close_report(frame, withHeader, withHBA);
    return code;
}

// ---- read/write buffer and its relatives ----

struct TestElement {
    // The value that test_element compares with the caller's kind.
    int kind;
    // Written as it stands, so it holds a whole tag with brackets, unlike the bare names in
    // SubTest.
    const char* open;
    const char* close;
};

// Searched in order by test_element. A new kind needs a row here, otherwise it is reported as a
// read/write buffer test.
constexpr TestElement kTestElements[] = {
    {XML_DIAG_KIND_FC_PING, "<FCPingTest>", "</FCPingTest>"},
    {XML_DIAG_KIND_CT_PING, "<CTPingTest>", "</CTPingTest>"},
    {XML_DIAG_KIND_CT_TRACE_ROUTE, "<CTFTRTest>", "</CTFTRTest>"},
};
// Kept out of the table because it is the fallback; its own kind value is never compared.
constexpr TestElement kRwBufferElement = {XML_DIAG_KIND_RW_BUFFER, "<RWBufferTest>", "</RWBufferTest>"};

// An unknown kind is not an error: it gets the RWBufferTest element. The returned reference points
// into constants with static lifetime, so it stays valid after the call.
const TestElement& test_element(int kind) {
    for (const TestElement& element : kTestElements)
        if (element.kind == kind) return element;
    return kRwBufferElement;
}

// Entry statuses that count as a target error of the test.
constexpr std::array<std::int32_t, 6> kCountedStatuses = {-7, -11, -12, -13, -14, -16};

// Matches exact values, not a range: -11 to -14 count, while -8, -15 and 0 do not.
bool counts_as_error(std::int32_t status) {
    for (std::int32_t counted : kCountedStatuses)
        if (status == counted) return true;
    return false;
}

// Writes one target of the list. The adapter's connection mode, not anything in the entry, chooses
// between the Port and Loop forms, so all targets of a report have the same form.
void target_entry(const SDMDevice& device, const MORIX_ReadWriteBufferTestResult& entry) {
    xml::write_line("<Target>");
    // A temporary returned by colon_wwn lives until the end of this statement, which covers the
    // call. Storing the data() pointer for later use would leave it dangling.
    xml::line("\t\t<WWNN>%s</WWNN>", morix::colon_wwn(entry.NodeName).data());
    xml::line("\t\t<WWPN>%s</WWPN>", morix::colon_wwn(entry.PortName).data());
    // In loop mode only the low byte is shown, padded to two digits: a PortOrLoopId of 0x0105 is
    // written as 0x05. The point-to-point form takes its id from the separate PortId field.
    if (point_to_point(device))
        xml::line("\t\t<Port ID=\"%s\"", xml::port_id_text(entry.PortId).c_str());
    else
        xml::line("\t\t<Loop ID=\"0x%02x\"", entry.PortOrLoopId & 0xFFu);
    xml::line("\t\tDataMiscompare=\"%d\"", entry.MisCompareCount);
    xml::line("\t\tLinkFailure=\"%d\"", entry.LinkFailureCount);
    xml::line("\t\tLossOfSync=\"%d\"", entry.LossOfSyncCount);
    xml::line("\t\tLossOfSignal=\"%d\"", entry.LossOfSignalCount);
    xml::line("\t\tInvalidCRC=\"%d\"", entry.InvalidCRCCount);
    const std::string_view text = xml::field_text(entry.StatusText);
    xml::line("\t\tResult=\"%.*s\"/>", width(text), text.data());
    xml::write_line("</Target>");
}

// Writes the whole list inside one test element, adds its failed entries to the process-wide
// total, and derives the result from that total rather than from this list alone.
int read_write_buffer(Format format, const SDMDevice* device, const MORIX_ReadWriteBufferTestResult* first, int kind,
                      int withHeader, int withHBA) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const Frame& frame = frame_of(format);
    open_report(frame, *device, withHeader, withHBA);
    const TestElement& element = test_element(kind);
    xml::write_line(element.open);
    // A null list is valid and gives an empty test element. The list is only read here; nothing in
    // it is freed or relinked.
    for (const MORIX_ReadWriteBufferTestResult* entry = first; entry != nullptr; entry = entry->Next) {
        target_entry(*device, *entry);
        // Adds one per entry with a counted status, whatever its miscompare or link counters say.
        // Two entries with statuses -7 and 0 raise the total by 1.
        if (counts_as_error(entry->Status)) ++g_iDiagTotalErrors;
    }
    xml::write_line(element.close);
    // The count spans every test of the process; the diagnostics code owns it.
    const int result = g_iDiagTotalErrors < 1 ? 0 : kTestsFailed;
    // Written on every call, even for an empty list. If an earlier test left the total at 2, a
    // list without errors still stores and returns -1.
    g_iDiagResult = result;
    close_report(frame, withHeader, withHBA);
    return result;
}

// ---- port statistics ----

int statistics(Format format, const SDMDevice* device, const HBAStatisticsResult* record, int withHeader, int withHBA) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const Frame& frame = frame_of(format);
    open_report(frame, *device, withHeader, withHBA);
    const std::string id = xml::port_id_text(device->DevicePortProperty.PortID);
    // Both forms use the Statistics element and differ only in the attribute name, unlike
    // loopback, where the element name changes. The tag stays open for the attributes below.
    if (point_to_point(*device))
        xml::line("\t\t<Statistics PortID=\"%s\"", id.c_str());
    else
        xml::line("\t\t<Statistics LoopID=\"%s\"", id.c_str());
    int result = kNoRecord;
    if (record != nullptr) {
        // The casts make each argument match %lld, whatever integer type the field has.
        xml::line("\t\tPortError=\"%lld\"", static_cast<long long>(record->PortErrorCount));
        xml::line("\t\tDeviceError=\"%lld\"", static_cast<long long>(record->DeviceErrorCount));
        xml::line("\t\tReset=\"%lld\"", static_cast<long long>(record->ResetCount));
        xml::line("\t\tIOCount=\"%lld\"", static_cast<long long>(record->IOCount));
        xml::line("\t\tIOPS=\"%lld\"", static_cast<long long>(record->IOPS));
        xml::line("\t\tBPS=\"%lld\"", static_cast<long long>(record->BPS));
        const std::string_view stamp = xml::field_text(record->TimeStamp);
        xml::line("\t\tTimeStamp=\"%.*s\"/>", width(stamp), stamp.data());
        // The record's own status is passed on unchanged. Unlike loopback, this report leaves
        // g_iDiagResult alone.
        result = record->Status;
    } else {
        // Without a record the start tag still has to close, or the lines
        // that follow would land inside it.
        xml::write_line("\t\t/>");
    }
    close_report(frame, withHeader, withHBA);
    return result;
}

// ---- link status ----

void link_status_entry(const MORIX_LinkStatus& entry) {
    // The device type and the port name share one attribute, in the form type(WWN), so a reader
    // that needs the WWN alone has to take it from the brackets.
    const std::string_view name = xml::field_text(entry.acDevType);
    xml::line("\t\t<LinkStatus PortName=\"%.*s(%s)\"", width(name), name.data(),
              morix::colon_wwn(entry.acPortWWN).data());
    xml::line("\t\tLinkFailure=\"%d\"", static_cast<int>(entry.lLinkFailureCount));
    xml::line("\t\tSyncLoss=\"%d\"", static_cast<int>(entry.lLossOfSyncCount));
    xml::line("\t\tSignalLoss=\"%d\"", static_cast<int>(entry.lLossOfSignalCount));
    xml::line("\t\tInvalidCRC=\"%d\"", static_cast<int>(entry.lInvalidCRCCount));
    // The time stamp is taken from acReservedStatus, despite that field's name. This line also
    // closes the element.
    const std::string_view stamp = xml::field_text(entry.acReservedStatus);
    xml::line("\t\tTimeStamp=\"%.*s\"/>", width(stamp), stamp.data());
}

// Returns 0 whenever a device is given, however high the counters are, and changes no diagnostics
// global. A null list leaves just the frame.
int link_status(Format format, const SDMDevice* device, const MORIX_LinkStatus* first, int withHeader, int withHBA) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const Frame& frame = frame_of(format);
    open_report(frame, *device, withHeader, withHBA);
    for (const MORIX_LinkStatus* entry = first; entry != nullptr; entry = entry->Next) link_status_entry(*entry);
    close_report(frame, withHeader, withHBA);
    return 0;
}

// ---- D-Port ----

struct SubTest {
    // The four names are bare, without brackets, because sub_test prints each of them in both a
    // start and an end tag.
    const char* element;
    const char* type_element;
    const char* result_element;
    const char* status_element;
    // Pointers to members let one function read a different pair of fields for each row of the
    // table.
    std::uint8_t DPortTestResult::*type;
    // Read twice by sub_test: once for the hex number and once for the status text.
    std::uint8_t DPortTestResult::*result;
};

// The row order is the order in the document. The names go out exactly as spelled, and the optical
// row has the HBA prefix only on its result and status names, so they cannot be built from a
// common stem.
constexpr SubTest kSubTests[] = {
    {"HBAElectricalLoopbackTest", "HBAElectricalLoopbackTestType", "HBAElectricalLoopbackTestResult",
     "HBAElectricalLoopbackTestStatus", &DPortTestResult::HBAElectricalLoopbackTestType,
     &DPortTestResult::HBAElectricalLoopbackTestResult},
    {"OpticalLoopbackTest", "OpticalLoopbackTestType", "HBAOpticalLoopbackTestResult", "HBAOpticalLoopbackTestStatus",
     &DPortTestResult::HBAOpticalLoopbackTestType, &DPortTestResult::HBAOpticalLoopbackTestResult},
    {"HBALinkTrafficTest", "HBALinkTrafficTestType", "HBALinkTrafficTestResult", "HBALinkTrafficTestStatus",
     &DPortTestResult::HBALinkTrafficTestType, &DPortTestResult::HBALinkTrafficTestResult},
};

// Writes one row of kSubTests for this record. Its dport_result_text call has to run before the
// one for the overall result, an order that test_ran relies on.
void sub_test(const DPortTestResult& data, const SubTest& test) {
    xml::line("\t\t\t<%s>", test.element);
    // The braces widen the byte to the unsigned that %X expects. The output is not padded, so 10
    // becomes 0xA.
    xml::line("\t\t\t\t<%s>0x%X</%s>", test.type_element, unsigned{data.*test.type}, test.type_element);
    xml::line("\t\t\t\t<%s>0x%X</%s>", test.result_element, unsigned{data.*test.result}, test.result_element);
    xml::line("\t\t\t\t<%s>%s</%s>", test.status_element, dport_result_text(data.*test.result).data(),
              test.status_element);
    xml::line("\t\t\t</%s>", test.element);
}

void power_pair(const char* element, double tx, double rx) {
    xml::line("\t\t\t\t<%s>", element);
    xml::line("\t\t\t\t\t<Tx>%lf</Tx>", tx);
    xml::line("\t\t\t\t\t<Rx>%lf</Rx>", rx);
    xml::line("\t\t\t\t\t<Diff>%lf</Diff>", tx - rx);
    xml::line("\t\t\t\t</%s>", element);
}

// The switch fields and the powers stay in the firmware's network order in
// the record; they are swapped where they are shown.
void power_block(const DPortTestResult& data) {
    // Swapped once here, since both the hex line and the dBm conversion below need the value in
    // host order.
    const std::uint16_t adapter_tx = swapshort(data.HBATxPower);
    const std::uint16_t adapter_rx = swapshort(data.HBARxPower);
    // The swap must be done on the integer, before the conversion to double. A swapped distance of
    // 1000 counts as 1 km and gives an allowable loss of 1 * 3 * 7/3, written as 7.000000.
    const double distance = static_cast<double>(swapint(data.SwLinkDistance));
    xml::write_line("\t\t\t<Power>");
    xml::line("\t\t\t\t<TxPower>0x%x</TxPower>", unsigned{adapter_tx});
    xml::line("\t\t\t\t<RxPower>0x%x</RxPower>", unsigned{adapter_rx});
    // The distance in kilometres times 3, times seven thirds.
    xml::line("\t\t\t\t<AllowablePowerLoss>%lf</AllowablePowerLoss>", distance * 0.001 * 3.0 * 2.3333333333333335);
    // Egress runs from the adapter to the switch, so the adapter's transmit power is paired with
    // the switch's receive power. The adapter and switch readings go through different conversion
    // functions, which must not be exchanged.
    power_pair("EgressPower", dport_adapter_power_dbm(adapter_tx), dport_power_dbm(swapshort(data.SwRxPower)));
    // The opposite direction: the switch transmits and the adapter receives, so the two conversion
    // functions change places as well.
    power_pair("IngressPower", dport_power_dbm(swapshort(data.SwTxPower)), dport_adapter_power_dbm(adapter_rx));
    xml::write_line("\t\t\t</Power>");
}

// Writes the body for a test that was not refused: the sub-tests, the overall result, the powers
// if supported, and the raw mailbox values.
void test_ran(const DPortTestResult& data, bool second_version) {
    for (const SubTest& test : kSubTests) sub_test(data, test);
    xml::write_line("\t\t\t<HBAOverAllTest>");
    xml::line("\t\t\t\t<HBAOveralTestResult>0x%X</HBAOveralTestResult>", unsigned{data.HBAOveralTestResult});
    // Last, so that the diagnostics result is the overall one.
    xml::line("\t\t\t\t<HBAOveralTestStatus>%s</HBAOveralTestStatus>",
              dport_result_text(data.HBAOveralTestResult).data());
    xml::write_line("\t\t\t</HBAOverAllTest>");
    // For a driver without D-Port version 2 support the Power element is left out altogether
    // rather than filled with zeros.
    if (second_version) power_block(data);
    xml::write_line("\t\t\t<Details>");
    // The mailbox values are printed without a byte swap, unlike the powers and the link distance.
    xml::line("\t\t\t\t<Mbx1>0x%x</Mbx1>", unsigned{data.Mbx1});
    xml::line("\t\t\t\t<Mbx2>0x%x</Mbx2>", unsigned{data.Mbx2});
    xml::write_line("\t\t\t</Details>");
}

// The port-test element; the adapter's refusal message, or null.
const char* port_test(const DPortTestResult& data, bool second_version) {
    xml::write_line("\t\t<DiagnosticsPortTest>");
    // Written before the refusal check, so the port is named even when the adapter refused.
    xml::line("\t\t\t<PhyPort>%u</PhyPort>", data.HBAPort);
    const char* refusal = nullptr;
    // Mbx1 alone decides the path; Mbx2 then selects the message. After a refusal the element
    // holds nothing but PhyPort, and the message travels back to the caller for the status footer.
    if (data.Mbx1 == DPORT_MBX1_COMMAND_FAILED)
        refusal = dport_refusal_message(data.Mbx2);
    else
        test_ran(data, second_version);
    // Reached on both paths, so the element is closed after a refusal too.
    xml::write_line("\t\t</DiagnosticsPortTest>");
    return refusal;
}

// ---- SAN congestion statistics ----

using ScmCounter = SD_UINT64 SCMSTATISTICS::*;

struct CounterLine {
    // A bare name, used for both the start and the end tag and independent of the field's name.
    const char* element;
    ScmCounter counter;
};

// Printed in this order for the adapter's own entry. The alarm and warning counts appear only in
// this table.
constexpr CounterLine kInitiatorCounters[] = {
    {"CongestionAlarmCount", &SCMSTATISTICS::CongestionAlarm},
    {"CongestionWarningCount", &SCMSTATISTICS::CongestionWarning},
    {"ClearedCongestionCount", &SCMSTATISTICS::ClearedCongestion},
    {"ThrottleUpCount", &SCMSTATISTICS::ThrottledUp},
    {"ThrottleDownCount", &SCMSTATISTICS::ThrottledDown},
    {"BottomOutCount", &SCMSTATISTICS::BottomedOut},
    {"ReturnedBusyCount", &SCMSTATISTICS::ReturnedBusy},
};

// The first five rows repeat the last five of the initiator's table; the link, delivery, peer
// congestion and PUN counts are reported for targets only.
constexpr CounterLine kTargetCounters[] = {
    {"ClearedCongestionCount", &SCMSTATISTICS::ClearedCongestion},
    {"ThrottleUpCount", &SCMSTATISTICS::ThrottledUp},
    {"ThrottleDownCount", &SCMSTATISTICS::ThrottledDown},
    {"BottomOutCount", &SCMSTATISTICS::BottomedOut},
    {"ReturnedBusyCount", &SCMSTATISTICS::ReturnedBusy},
    {"LinkFailure", &SCMSTATISTICS::LinkFailureCount},
    {"SyncLoss", &SCMSTATISTICS::LossOfSyncCount},
    {"SignalLoss", &SCMSTATISTICS::LossOfSignalCount},
    {"InvalidCRC", &SCMSTATISTICS::InvalidCRCCount},
    {"DeliveryFailureUnknownCount", &SCMSTATISTICS::DeliveryFailureUnknown},
    {"DeliveryTimeoutCount", &SCMSTATISTICS::DeliveryTimeout},
    {"DeliveryUnableToRouteCount", &SCMSTATISTICS::DeliveryUnableToRoute},
    {"DeliveryDeviceFailureSpecificCount", &SCMSTATISTICS::DeliveryFailureDeviceSpecific},
    {"PeerCongestionClearCount", &SCMSTATISTICS::PeerCongestionClear},
    {"PeerCongestionLostCreditCount", &SCMSTATISTICS::PeerCongestionLostCredit},
    {"PeerCongestionCreditStallCount", &SCMSTATISTICS::PeerCongestionCreditStall},
    {"PeerCongestionOversubcriptionCount", &SCMSTATISTICS::PeerCongestionOversubscription},
    {"PeerCongestionDeviceSpecificCount", &SCMSTATISTICS::PeerCongestionDeviceSpecific},
    {"PUNCount", &SCMSTATISTICS::PUNCount},
    {"PUNClearCount", &SCMSTATISTICS::PUNClear},
};

// N is deduced from the array, so the table of 7 and the table of 20 share this body, and adding a
// row needs no length to be updated.
template <std::size_t N>
void congestion_element(const MORIX_SANCONGTMGMTV2& entry, const char* element, bool target,
                        const CounterLine (&counters)[N]) {
    xml::line("\t\t\t<%s>", element);
    // A target's name stands one tab further in than the initiator's.
    const morix::ColonWwn name = morix::colon_wwn(entry.PortWWN);
    if (target)
        xml::line("\t\t\t\t<PortName>%s</PortName>", name.data());
    else
        xml::line("\t\t\t<PortName>%s</PortName>", name.data());
    const std::string_view stamp = xml::field_text(entry.TimeStamp);
    xml::line("\t\t\t\t<TimeStamp>%.*s</TimeStamp>", width(stamp), stamp.data());
    // The member pointer in each row picks the field from this entry's Statistics, so the table
    // decides both what is printed and in which order.
    for (const CounterLine& counter : counters)
        xml::line("\t\t\t\t<%s>%lld</%s>", counter.element, static_cast<long long>(entry.Statistics.*counter.counter),
                  counter.element);
    xml::line("\t\t\t</%s>", element);
}

// The reserved loop ID marks the entry of the adapter's port itself; an entry with any other value
// is written as a target. Position in the list plays no part.
void congestion_entry(const MORIX_SANCONGTMGMTV2& entry) {
    if (entry.LoopID == MORIX_PORT_ENTRY_LOOP_ID)
        congestion_element(entry, "Initiator", false, kInitiatorCounters);
    else
        congestion_element(entry, "Target", true, kTargetCounters);
}

}  // namespace

extern "C" {

// Uses the second format whatever bXmlOutPut2 holds, so it can be called directly as well as
// through the first form.
int XML_2_EmitHBALoopbackTestResult(const SDMDevice* device, const LoopbackTestResult* result, int withHeader,
                                    int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return loopback(Format::second, device, result, withHeader, withHBA); });
}
int XML_EmitHBALoopbackTestResult(const SDMDevice* device, const LoopbackTestResult* result, int withHeader,
                                  int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // The switch to the twin comes before anything is written, so only one of the two frames
        // reaches the output.
        if (second_format()) return XML_2_EmitHBALoopbackTestResult(device, result, withHeader, withHBA);
        return loopback(Format::first, device, result, withHeader, withHBA);
    });
}

// The kind is not checked here; test_element turns an unknown value into the read/write buffer
// element.
int XML_2_EmitHBAReadWriteBufferTestResult(const SDMDevice* device, const MORIX_ReadWriteBufferTestResult* first,
                                           int kind, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return read_write_buffer(Format::second, device, first, kind, withHeader, withHBA); });
}
// Both formats add to the same error total, so changing the format between calls does not restart
// the count.
int XML_EmitHBAReadWriteBufferTestResult(const SDMDevice* device, const MORIX_ReadWriteBufferTestResult* first,
                                         int kind, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (second_format()) return XML_2_EmitHBAReadWriteBufferTestResult(device, first, kind, withHeader, withHBA);
        return read_write_buffer(Format::first, device, first, kind, withHeader, withHBA);
    });
}

// Returns the record's Status, -1 without a record, or the adapter-not-found code for a null
// device.
int XML_2_EmitHBAStatisticsResult(const SDMDevice* device, const HBAStatisticsResult* record, int withHeader,
                                  int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return statistics(Format::second, device, record, withHeader, withHBA); });
}
int XML_EmitHBAStatisticsResult(const SDMDevice* device, const HBAStatisticsResult* record, int withHeader,
                                int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // The twin's result is returned as it is, so callers see the same codes in both formats.
        if (second_format()) return XML_2_EmitHBAStatisticsResult(device, record, withHeader, withHBA);
        return statistics(Format::first, device, record, withHeader, withHBA);
    });
}

// A return of 0 says only that the report was written, not that the link counters are zero.
int XML_2_EmitLinkStatusResult(const SDMDevice* device, const MORIX_LinkStatus* first, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return link_status(Format::second, device, first, withHeader, withHBA); });
}
int XML_EmitLinkStatusResult(const SDMDevice* device, const MORIX_LinkStatus* first, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // All arguments, including both frame flags, are handed on unchanged, so the twin opens
        // and closes the frame by itself.
        if (second_format()) return XML_2_EmitLinkStatusResult(device, first, withHeader, withHBA);
        return link_status(Format::first, device, first, withHeader, withHBA);
    });
}

// Writes the Diagnostics element and carries a refusal from port_test to two places: the status
// footer and the return value. It closes the frame step by step because close_report can only
// write a status of 0.
int XML_EmitDiagnosticsDPortTestResult(const SDMDevice* device, const DPortTestResult* data, int withHeader,
                                       int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Must come first, since the support query and open_report both use the device.
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const bool second_version = CoreIsDriverWithDPortV2Support(device) != 0;
        // The first-format frame operations follow the format chosen.
        const Frame& frame = frame_of(Format::first);
        open_report(frame, *device, withHeader, withHBA);
        xml::write_line("\t<Diagnostics>");
        // A null record leaves Diagnostics empty and counts as no refusal: the footer has status 0
        // and the call returns 0, not the -1 that loopback gives.
        const char* refusal = data != nullptr ? port_test(*data, second_version) : nullptr;
        xml::write_line("\t</Diagnostics>");
        frame.hba_header_footer(nullptr, 0, withHBA);
        // The refusal message is written only along with the header. When withHeader is 0, the
        // return value of 71 is the only sign of a refusal.
        if (withHeader != 0) {
            if (refusal != nullptr)
                frame.status(1, refusal, 0, 0, 0);
            else
                frame.status(0, nullptr, 0, 0, 0);
            // Needed because both status calls above pass 0 as their last argument; it has to
            // follow them so that the status lands inside the document.
            frame.main_footer();
        }
        // A refusal is recognised solely by a non-null message, the same test that picks the
        // footer above.
        return refusal != nullptr ? kDPortRefused : 0;
    });
}

// Walks the list and writes each entry as an initiator or a target. The counters do not affect the
// return value, which is 0 for any non-null device.
int XML_EmitSANCongestionV2StatsResult(const SDMDevice* device, const MORIX_SANCONGTMGMTV2* first, int withHeader,
                                       int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const Frame& frame = frame_of(Format::first);
        open_report(frame, *device, withHeader, withHBA);
        // Entries are written in list order and are not grouped by role. A null list gives a
        // report with an empty frame.
        for (const MORIX_SANCONGTMGMTV2* entry = first; entry != nullptr; entry = entry->Next) congestion_entry(*entry);
        close_report(frame, withHeader, withHBA);
        return 0;
    });
}

}  // extern "C"

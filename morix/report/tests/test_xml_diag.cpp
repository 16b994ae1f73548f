// The test and statistics result reports against golden files in both
// formats: loopback, read/write buffer and its relatives, port statistics,
// link status, D-Port and SAN congestion statistics; the diagnostics
// globals each report sets; hostile texts in every record text shown.
#include "xml_test.h"

#include "morix/diagglobals.h"
#include "morix/xml_diag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using xmltest::golden;

// Connection mode decides how a report names the port: in the tests below a loop port gets a Loop
// element, a point-to-point one a Port element.
constexpr std::uint8_t kLoop = 0;
constexpr std::uint8_t kPointToPoint = 1;
// Bit 29 of the driver attributes. With it set the D-Port report carries the Power block;
// adapter_record leaves it clear, so a test that wants powers must set it.
constexpr std::uint32_t kDPortV2Driver = 1u << 29;

// The record is zeroed first, so whatever is not assigned here reads as zero in the reports, the
// driver attributes included. The port ID bytes 01, 02, ef are what the tests look for as
// "01:02:ef".
SDMDevice adapter_record(std::uint8_t connection = kLoop) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceNumber = 4;
    // Nine characters without a terminator; the zero after them comes from the memset above.
    std::memcpy(d.DeviceNodeProperty.Model, "BK2692-FC", 9);
    const std::uint8_t node[8] = {0x20, 0, 0, 0x1e, 0x6b, 0, 0, 0x0a};
    const std::uint8_t port[8] = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 0xfb};
    std::memcpy(d.DeviceNodeProperty.WWN, node, 8);
    std::memcpy(d.DevicePortProperty.WWN, port, 8);
    d.DevicePortProperty.PortID[0] = 0x01;
    d.DevicePortProperty.PortID[1] = 0x02;
    d.DevicePortProperty.PortID[2] = 0xef;
    d.DevicePortProperty.ConnectionMode = connection;
    d.DeviceNodeProperty.NumberOfPorts = 3;
    d.DeviceChipProperty.PortNumber = 2;
    d.DeviceChipProperty.DeviceID = 0x2261;
    return d;
}

// Fills a fixed-size text field, whose size the compiler deduces from the array. At most N - 1
// characters are copied over zeroed bytes, so longer text is cut and the field stays terminated;
// the memset also removes what an earlier call left.
template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

const std::uint8_t kTargetPort[8] = {0x50, 0x06, 0x01, 0x68, 0x08, 0x20, 0x1a, 0x2b};

// The last argument ends both the node and the port name, so a list can hold targets that differ,
// such as 2b and 2c. Next is null after the memset, which makes each entry a list of one until a
// test links it.
MORIX_ReadWriteBufferTestResult rw_entry(std::int32_t status, std::uint8_t last = 0x2b) {
    MORIX_ReadWriteBufferTestResult e;
    std::memset(&e, 0, sizeof e);
    const std::uint8_t node[8] = {0x50, 0x06, 0x01, 0x60, 0x88, 0x20, 0x1a, last};
    std::uint8_t port[8];
    std::memcpy(port, kTargetPort, 8);
    port[7] = last;
    std::memcpy(e.NodeName, node, 8);
    std::memcpy(e.PortName, port, 8);
    e.Status = status;
    // Wider than one byte on purpose: only the low byte, 0xe8, is the loop ID, so printing the
    // whole value would show up in the output.
    e.PortOrLoopId = 0x1e8;
    e.PortId[0] = 0x0a;
    e.PortId[1] = 0x0b;
    e.PortId[2] = 0x0c;
    // The text does not follow the status argument. A test that wants another text for a failing
    // status has to set it itself.
    put_text(e.StatusText, "Success");
    return e;
}

// Reads exactly eight bytes from wwn. The counters start at zero and Next at null, so a test sets
// just the counters it cares about and chains entries by hand.
MORIX_LinkStatus link_entry(const char* type, const std::uint8_t* wwn) {
    MORIX_LinkStatus e;
    std::memset(&e, 0, sizeof e);
    put_text(e.acDevType, type);
    std::memcpy(e.acPortWWN, wwn, 8);
    put_text(e.acReservedStatus, "19:00:00");
    return e;
}

// A field the firmware delivers in network order, as its bytes lie.
std::uint16_t net16(std::uint16_t value) {
    // High byte first whatever the host's own order: 10000 is 0x2710 and lies in memory as 27 10.
    // A little-endian host reading the field directly would see 0x1027, so a report that forgets
    // to convert prints a wrong number.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    std::uint16_t field;
    std::memcpy(&field, bytes, 2);
    return field;
}
std::uint32_t net32(std::uint32_t value) {
    // The same for four bytes: 1000 is 0x3e8 and lies as 00 00 03 e8.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    std::uint32_t field;
    std::memcpy(&field, bytes, 4);
    return field;
}

// A run that was accepted and passed overall; tests copy it and change single fields to reach the
// failed and refused paths. The multi-byte switch and power values go through net16 and net32
// because the report expects them in network order, while the mailbox words are stored as host
// values.
DPortTestResult dport_passed() {
    DPortTestResult r;
    std::memset(&r, 0, sizeof r);
    r.HBAPort = 1;
    r.HBAElectricalLoopbackTestType = 1;
    r.HBAElectricalLoopbackTestResult = 1;
    r.HBAOpticalLoopbackTestType = 2;
    r.HBAOpticalLoopbackTestResult = 2;
    r.HBALinkTrafficTestType = 3;
    r.HBALinkTrafficTestResult = 1;
    r.HBAOveralTestResult = 1;
    r.Mbx1 = 0x0001;
    r.SwLinkDistance = net32(1000);
    // Powers count in units of a ten-thousandth of a milliwatt, so 10000 is 1 mW. The two zeros
    // here have no logarithm, so the golden files also pin what the report prints for a power of
    // zero.
    r.SwRxPower = net16(0);
    r.SwTxPower = net16(10000);
    r.HBATxPower = net16(0);
    r.HBARxPower = net16(1000);
    return r;
}

MORIX_SANCONGTMGMTV2 congestion_entry(std::uint32_t loop_id, const std::uint8_t* wwn, std::uint64_t base) {
    MORIX_SANCONGTMGMTV2 e;
    std::memset(&e, 0, sizeof e);
    e.LoopID = loop_id;
    std::memcpy(e.PortWWN, wwn, 8);
    put_text(e.TimeStamp, "12/15/2026 19:00:00");
    // Every counter its own value, in record order from 1.
    SD_UINT64* counters = &e.Statistics.CongestionAlarm;
    // Base 0 gives 1 to 26 and base 100 gives 101 to 126. As no value repeats, a counter printed
    // under the wrong name or in the wrong entry differs from the golden file.
    for (std::uint64_t i = 0; i < 26; ++i) counters[i] = base + i + 1;
    return e;
}

// The diagnostics result and the error total belong to the process and outlive a report, and the
// total even decides the result of later read/write buffer runs. Both are therefore zeroed before
// and after each test, so that test order does not matter.
class XmlDiagTest : public xmltest::XmlTest {
protected:
    void SetUp() override {
        XmlTest::SetUp();
        g_iDiagResult = 0;
        g_iDiagTotalErrors = 0;
    }
    void TearDown() override {
        g_iDiagResult = 0;
        g_iDiagTotalErrors = 0;
        XmlTest::TearDown();
    }
    // Runs one report in format 1 or 2 and leaves just its output in the capture, since earlier
    // text is cleared first. The switch goes back to 0 afterwards, so an emitter called without
    // this helper writes format 1.
    void run_in(int format, const std::function<void()>& emit) {
        clear();
        bXmlOutPut2 = format == 2 ? 1 : 0;
        emit();
        bXmlOutPut2 = 0;
    }
    void expect_golden(const std::string& name) {
        EXPECT_EQ(text(), golden(name));
        // An empty golden text would match an empty report, so the comparison above counts only
        // together with this check. Parsing then shows that the agreed text is also well-formed
        // XML.
        EXPECT_FALSE(golden(name).empty()) << name;
        EXPECT_TRUE(parsed());
    }
};

// ---- golden documents, both formats where a twin exists --------------------

TEST_F(XmlDiagTest, LoopbackPointToPointInBothFormats) {
    const SDMDevice device = adapter_record(kPointToPoint);
    LoopbackTestResult result;
    std::memset(&result, 0, sizeof result);
    result.CRCErrorCount = 3;
    result.FrameLengthErrorCount = 1;
    // An arbitrary non-zero code, which has to come back both as the return value and in
    // g_iDiagResult.
    result.ResultCode = 42;
    put_text(result.StatusText, "Failure");
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        // Reset for each format; otherwise the 42 left by the first round would satisfy the check
        // in the second.
        g_iDiagResult = 0;
        int code = 0;
        run_in(format, [&] { code = XML_EmitHBALoopbackTestResult(&device, &result, 1, 1); });
        expect_golden("diag_loopback_f" + std::to_string(format) + ".xml");
        EXPECT_EQ(code, 42);
        EXPECT_EQ(g_iDiagResult, 42);
    }
}

// The loopback report prints the adapter's own three-byte port ID as the loop ID, unlike the
// read/write buffer report, which takes the low byte of the target's PortOrLoopId.
TEST_F(XmlDiagTest, LoopbackOnALoopPortShowsThreeByteLoopId) {
    const SDMDevice device = adapter_record(kLoop);
    LoopbackTestResult result;
    std::memset(&result, 0, sizeof result);
    put_text(result.StatusText, "Success");
    EXPECT_EQ(XML_EmitHBALoopbackTestResult(&device, &result, 0, 0), 0);
    EXPECT_TRUE(has_line("\t\t<Loop ID=\"01:02:ef\""));
    EXPECT_TRUE(parsed());
}

// A missing record gives -1 but is no test result, so g_iDiagResult must keep the 5 it had. The
// start tag is already written by then and still has to be closed, or the output would not parse.
TEST_F(XmlDiagTest, LoopbackWithoutRecordClosesTheElementAndLeavesTheResult) {
    const SDMDevice device = adapter_record();
    g_iDiagResult = 5;
    EXPECT_EQ(XML_EmitHBALoopbackTestResult(&device, nullptr, 1, 1), -1);
    EXPECT_EQ(g_iDiagResult, 5);
    EXPECT_TRUE(has_line("\t\t/>"));
    EXPECT_TRUE(parsed());
}

// Same rule as for loopback: -1 for the caller, yet a complete document in either format.
TEST_F(XmlDiagTest, StatisticsWithoutRecordIsClosedInBothFormats) {
    const SDMDevice device = adapter_record(kLoop);
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        int code = 0;
        run_in(format, [&] { code = XML_EmitHBAStatisticsResult(&device, nullptr, 1, 1); });
        expect_golden("diag_statistics_norecord_f" + std::to_string(format) + ".xml");
        EXPECT_EQ(code, -1);
    }
}

TEST_F(XmlDiagTest, StatisticsRecordLinesAndResult) {
    const SDMDevice device = adapter_record(kPointToPoint);
    HBAStatisticsResult record{};
    record.PortErrorCount = 1;
    record.DeviceErrorCount = 2;
    record.ResetCount = 3;
    // Cut to 32 bits this would print as 705032704, so the expected line proves that the full
    // width is used.
    record.IOCount = 5000000000ull;  // beyond 32 bits
    record.IOPS = 5;
    record.BPS = 6;
    record.Status = 0;
    put_text(record.TimeStamp, "19:00:00");
    // With both trailing flags 0 the output is the bare element, so the complete list of lines can
    // be compared without head or status lines.
    EXPECT_EQ(XML_EmitHBAStatisticsResult(&device, &record, 0, 0), 0);
    const std::vector<std::string> expected = {"\t\t<Statistics PortID=\"01:02:ef\"\n",
                                               "\t\tPortError=\"1\"\n",
                                               "\t\tDeviceError=\"2\"\n",
                                               "\t\tReset=\"3\"\n",
                                               "\t\tIOCount=\"5000000000\"\n",
                                               "\t\tIOPS=\"5\"\n",
                                               "\t\tBPS=\"6\"\n",
                                               "\t\tTimeStamp=\"19:00:00\"/>\n"};
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(parsed());
    // The record's Status is handed through as the return value. The output is cleared first
    // because the capture would otherwise hold two elements.
    record.Status = 8;
    clear();
    EXPECT_EQ(XML_EmitHBAStatisticsResult(&device, &record, 0, 0), 8);
}

TEST_F(XmlDiagTest, LinkStatusInBothFormats) {
    const SDMDevice device = adapter_record();
    // The first entry carries the adapter's own port name and the second a target's, so the golden
    // file covers both kinds of entry in one list.
    MORIX_LinkStatus port = link_entry("Port", device.DevicePortProperty.WWN);
    port.lLinkFailureCount = 1;
    port.lLossOfSyncCount = 2;
    port.lLossOfSignalCount = 3;
    port.lInvalidCRCCount = 4;
    port.lPrimitiveSeqProtocolErrorCount = 9;  // not shown
    MORIX_LinkStatus target = link_entry("FCP Disk", kTargetPort);
    target.lInvalidCRCCount = 7;
    // The list is linked through locals of the test, so both entries must stay in scope for the
    // emitter calls in the loop.
    port.Next = &target;
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        // Starts at a value the emitter is not expected to give, so the 0 checked below must come
        // from the call.
        int code = -5;
        run_in(format, [&] { code = XML_EmitLinkStatusResult(&device, &port, 1, 0); });
        expect_golden("diag_linkstatus_f" + std::to_string(format) + ".xml");
        EXPECT_EQ(code, 0);
    }
}

// ---- read/write buffer and its relatives -------------------------------------

TEST_F(XmlDiagTest, FcPingGoldenOnALoopPort) {
    const SDMDevice device = adapter_record(kLoop);
    MORIX_ReadWriteBufferTestResult first = rw_entry(0);
    MORIX_ReadWriteBufferTestResult second = rw_entry(-1, 0x2c);
    // 0x1e4 has to appear as loop ID 0xe4.
    second.PortOrLoopId = 0x1e4;  // only the low byte is the loop id
    second.MisCompareCount = 2;
    second.LinkFailureCount = 1;
    second.InvalidCRCCount = 5;
    put_text(second.StatusText, "Data miscompare");
    first.Next = &second;
    // Kind 2 selects the FC ping element. The second target has status -1 and a miscompare, yet
    // the run returns 0: only certain statuses count as errors, and neither -1 nor the error
    // counters are among them.
    EXPECT_EQ(XML_EmitHBAReadWriteBufferTestResult(&device, &first, 2, 1, 0), 0);
    expect_golden("diag_rwbuffer_fcping_f1.xml");
    EXPECT_EQ(g_iDiagResult, 0);
}

TEST_F(XmlDiagTest, TestKindsChooseTheElement) {
    const SDMDevice device = adapter_record();
    struct Case {
        int kind;
        const char* open;
        const char* close;
    };
    // Kinds 1 to 4 have their own element names; 0 and 9 stand for values outside that range,
    // which fall back to the read/write buffer name.
    const Case cases[] = {{1, "<RWBufferTest>", "</RWBufferTest>"}, {2, "<FCPingTest>", "</FCPingTest>"},
                          {3, "<CTPingTest>", "</CTPingTest>"},     {4, "<CTFTRTest>", "</CTFTRTest>"},
                          {9, "<RWBufferTest>", "</RWBufferTest>"}, {0, "<RWBufferTest>", "</RWBufferTest>"}};
    for (const Case& c : cases) {
        for (const int format : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " format " << format);
            // An empty list: the test element and nothing inside it.
            run_in(format, [&] { XML_EmitHBAReadWriteBufferTestResult(&device, nullptr, c.kind, 0, 0); });
            // The expected lines are the same for both formats, and a null list is accepted here,
            // whereas loopback and statistics answer a null record with -1.
            const std::vector<std::string> expected = {std::string(c.open) + "\n", std::string(c.close) + "\n"};
            EXPECT_EQ(lines(), expected);
            EXPECT_TRUE(parsed());
        }
    }
}

TEST_F(XmlDiagTest, CountedStatusesFailTheTestAndAccumulate) {
    const SDMDevice device = adapter_record();
    struct Case {
        std::int32_t status;
        bool counted;
    };
    // The counted statuses are a set and not a range: -15 lies between -14 and -16 and -8 lies
    // next to -7, but neither counts. Positive values do not count either.
    const Case cases[] = {{-7, true}, {-11, true}, {-12, true},  {-13, true}, {-14, true}, {-16, true},
                          {0, false}, {-1, false}, {-15, false}, {-8, false}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The total grows across calls, so without this reset every case after the first counted
        // one would fail.
        g_iDiagTotalErrors = 0;
        // A value that is neither 0 nor -1, so the check below proves that the emitter writes the
        // result in passing runs too.
        g_iDiagResult = 99;
        // The failing target among passing ones.
        MORIX_ReadWriteBufferTestResult a = rw_entry(0), b = rw_entry(c.status), z = rw_entry(0);
        // The counted entry sits in the middle: the walk must go past the first entry, and the
        // passing entry after it must not turn the result back to 0.
        a.Next = &b;
        b.Next = &z;
        clear();
        const int result = XML_EmitHBAReadWriteBufferTestResult(&device, &a, 1, 0, 0);
        EXPECT_EQ(result, c.counted ? -1 : 0);
        EXPECT_EQ(g_iDiagResult, result);
        EXPECT_EQ(g_iDiagTotalErrors, c.counted ? 1 : 0);
        EXPECT_TRUE(parsed());
    }
    // An error counted by an earlier test of the process fails a clean run.
    g_iDiagTotalErrors = 1;
    // The return value follows the process-wide total and not this list alone: the entry has
    // status 0, the total is already 1, and the run gives -1 without raising the total.
    MORIX_ReadWriteBufferTestResult clean = rw_entry(0);
    EXPECT_EQ(XML_EmitHBAReadWriteBufferTestResult(&device, &clean, 1, 0, 0), -1);
    EXPECT_EQ(g_iDiagTotalErrors, 1);
}

// The ID must be the target's from the entry, 0a:0b:0c, and not the adapter's 01:02:ef.
TEST_F(XmlDiagTest, PointToPointShowsTheTargetsPortId) {
    const SDMDevice device = adapter_record(kPointToPoint);
    MORIX_ReadWriteBufferTestResult entry = rw_entry(0);
    XML_EmitHBAReadWriteBufferTestResult(&device, &entry, 1, 0, 0);
    EXPECT_TRUE(has_line("\t\t<Port ID=\"0a:0b:0c\""));
    EXPECT_TRUE(parsed());
}

// ---- D-Port -------------------------------------------------------------------

TEST_F(XmlDiagTest, DPortPassedSecondVersionWithPowers) {
    SDMDevice device = adapter_record();
    device.DeviceDriverProperty.Attributes = kDPortV2Driver;
    const DPortTestResult data = dport_passed();
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        // Preset so that the 0 expected afterwards shows an assignment and not a leftover.
        g_iDiagResult = 99;
        int code = -5;
        run_in(format, [&] { code = XML_EmitDiagnosticsDPortTestResult(&device, &data, 1, 0); });
        expect_golden("diag_dport_v2_passed_f" + std::to_string(format) + ".xml");
        EXPECT_EQ(code, 0);
        EXPECT_EQ(g_iDiagResult, 0);  // the overall result's
    }
}

// The same data as in the test above, but the attribute bit is clear. The driver attributes alone
// decide on the Power block, even when the record holds power values.
TEST_F(XmlDiagTest, DPortFirstVersionHasNoPowerBlock) {
    const SDMDevice device = adapter_record();
    const DPortTestResult data = dport_passed();
    EXPECT_EQ(XML_EmitDiagnosticsDPortTestResult(&device, &data, 0, 0), 0);
    EXPECT_TRUE(has_line("\t\t\t</HBAOverAllTest>"));
    EXPECT_FALSE(has_line("\t\t\t<Power>"));
    EXPECT_TRUE(parsed());
}

TEST_F(XmlDiagTest, DPortPowerConversions) {
    SDMDevice device = adapter_record();
    device.DeviceDriverProperty.Attributes = kDPortV2Driver;
    DPortTestResult data = dport_passed();
    // The report shows this power twice: raw in hexadecimal, where 10000 is 0x2710, and in
    // decibels relative to 1 mW, 10 * log10(1) = 0.
    data.HBATxPower = net16(10000);  // 1 mW
    // 10 * log10(0.1) = -10, and the difference from transmitter to receiver is 0 - (-10) = 10.
    // Both directions of the link now hold 10000 sent and 1000 received.
    data.SwRxPower = net16(1000);    // 0.1 mW
    data.SwLinkDistance = net32(3000);
    XML_EmitDiagnosticsDPortTestResult(&device, &data, 0, 1);
    EXPECT_TRUE(has_line("\t\t\t\t<TxPower>0x2710</TxPower>"));
    EXPECT_TRUE(has_line("\t\t\t\t<AllowablePowerLoss>21.000000</AllowablePowerLoss>"));
    EXPECT_TRUE(has_line("\t\t\t\t\t<Tx>0.000000</Tx>"));
    EXPECT_TRUE(has_line("\t\t\t\t\t<Rx>-10.000000</Rx>"));
    EXPECT_TRUE(has_line("\t\t\t\t\t<Diff>10.000000</Diff>"));
    EXPECT_TRUE(parsed());
}

// A failed test is still a report written in full, so the call returns 0 and the failure reaches
// the caller only as 71 in g_iDiagResult. A refused command, in the next test, returns 71 itself.
TEST_F(XmlDiagTest, DPortFailedOverallResultSetsTheDiagnosticsResult) {
    const SDMDevice device = adapter_record();
    DPortTestResult data = dport_passed();
    data.HBAOveralTestResult = 3;
    EXPECT_EQ(XML_EmitDiagnosticsDPortTestResult(&device, &data, 0, 0), 0);
    EXPECT_EQ(g_iDiagResult, 71);
    EXPECT_TRUE(has_line("\t\t\t\t<HBAOveralTestStatus>Failed</HBAOveralTestStatus>"));
}

TEST_F(XmlDiagTest, DPortRefusalGolden) {
    const SDMDevice device = adapter_record();
    DPortTestResult data = dport_passed();
    // This word in Mbx1 takes the refusal path, and Mbx2 then selects the message. The passed
    // results still in the record play no part.
    data.Mbx1 = 0x4005;
    data.Mbx2 = 0x8061;
    EXPECT_EQ(XML_EmitDiagnosticsDPortTestResult(&device, &data, 1, 0), 71);
    expect_golden("diag_dport_refused_f1.xml");
}

TEST_F(XmlDiagTest, DPortRefusalMessagesByMailboxWord) {
    const SDMDevice device = adapter_record();
    struct Case {
        std::uint16_t mbx2;
        const char* message;
    };
    // The words are given partly in decimal and partly in hexadecimal, so 96 and 0x60 are one
    // value and share a message. The last two, 5 and 0xFFFF, have no message of their own and get
    // the general one.
    const Case cases[] = {{7, "Firmware is not ready to execute request command"},
                          {21, "Invalid request"},
                          {58, "Mailbox command IOCB not allowed for this command"},
                          {71, "Incorrect state for this command"},
                          {96, "SFP not supported WRAP capability"},
                          {0x8061, "Command not support (HBA can't initiate the test)"},
                          {0x60, "SFP not supported WRAP capability"},
                          {5, "D_Port diagnostics failed"},
                          {0xFFFF, "D_Port diagnostics failed"}};
    for (const Case& c : cases) {
        for (const int format : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.mbx2 << " format " << format);
            DPortTestResult data = dport_passed();
            data.Mbx1 = 0x4005;
            data.Mbx2 = c.mbx2;
            int code = 0;
            run_in(format, [&] { code = XML_EmitDiagnosticsDPortTestResult(&device, &data, 1, 1); });
            EXPECT_EQ(code, 71);
            // The record still holds passed results, so this makes sure a refused test does not
            // show them.
            EXPECT_FALSE(has_line("\t\t\t<Details>"));
            xmltest::Doc doc = parsed();
            // Stops the test before the tree of a failed parse is used; the check on msg below
            // does the same for a missing element.
            ASSERT_TRUE(doc);
            const xmlNode* msg = xmltest::find_element(xmlDocGetRootElement(doc.get()), "ErrorMsg");
            ASSERT_NE(msg, nullptr);
            // The message stands between two blanks inside its element. Comparing the parsed
            // content leaves open whether the apostrophe in one of the messages was written as an
            // entity.
            EXPECT_EQ(std::string(" ") + c.message + " ", xmltest::content(msg));
        }
    }
}

// Missing data is no error for this report: it returns 0 and writes the Diagnostics pair with
// nothing inside.
TEST_F(XmlDiagTest, DPortWithoutDataWritesTheEmptyElement) {
    const SDMDevice device = adapter_record();
    EXPECT_EQ(XML_EmitDiagnosticsDPortTestResult(&device, nullptr, 0, 0), 0);
    const std::vector<std::string> expected = {"\t<Diagnostics>\n", "\t</Diagnostics>\n"};
    EXPECT_EQ(lines(), expected);
}

// ---- SAN congestion statistics ----------------------------------------------

TEST_F(XmlDiagTest, CongestionPortAndTargetEntries) {
    const SDMDevice device = adapter_record();
    // Port and target differ in loop ID (128 and 129), port name and counter base, so mixing up
    // the two entries changes the output.
    MORIX_SANCONGTMGMTV2 port = congestion_entry(128, device.DevicePortProperty.WWN, 0);
    MORIX_SANCONGTMGMTV2 target = congestion_entry(0x81, kTargetPort, 100);
    port.Next = &target;
    EXPECT_EQ(XML_EmitSANCongestionV2StatsResult(&device, &port, 1, 0), 0);
    expect_golden("diag_congestion_f1.xml");
}

// ---- no device ------------------------------------------------------------------

TEST_F(XmlDiagTest, NoDeviceWritesNothingAndGives8) {
    // The emitters take different argument lists, so each is wrapped in a function without
    // arguments. The flags are all 1, which shows that the device is checked before any head or
    // wrapper line is written.
    const std::vector<std::pair<const char*, std::function<int()>>> emitters = {
        {"loopback", [] { return XML_EmitHBALoopbackTestResult(nullptr, nullptr, 1, 1); }},
        {"rwbuffer", [] { return XML_EmitHBAReadWriteBufferTestResult(nullptr, nullptr, 1, 1, 1); }},
        {"statistics", [] { return XML_EmitHBAStatisticsResult(nullptr, nullptr, 1, 1); }},
        {"linkstatus", [] { return XML_EmitLinkStatusResult(nullptr, nullptr, 1, 1); }},
        {"dport", [] { return XML_EmitDiagnosticsDPortTestResult(nullptr, nullptr, 1, 1); }},
        {"congestion", [] { return XML_EmitSANCongestionV2StatsResult(nullptr, nullptr, 1, 1); }},
    };
    for (const auto& entry : emitters) {
        const std::function<int()>& emit = entry.second;
        for (const int format : {1, 2}) {
            SCOPED_TRACE(testing::Message() << entry.first << " format " << format);
            // Neither 0 nor the 8 returned, so any write to the global would be noticed.
            g_iDiagResult = 7;
            int code = 0;
            run_in(format, [&] { code = emit(); });
            EXPECT_EQ(code, 8);
            EXPECT_TRUE(lines().empty());
            EXPECT_EQ(g_iDiagResult, 7);
        }
    }
}

// ---- hostile texts --------------------------------------------------------------

const std::string kHostile = "A&B<C>\"D'E\t\n\x01\xE9";
// As the parser gives it back: escaped and restored, the control byte as
// '?', the ISO-8859-1 byte in UTF-8.
const std::string kHostileParsed = "A&B<C>\"D'E\t\n?\xC3\xA9";

// A missing element gives a text that matches none of the expected values, so the comparison fails
// with a readable message instead of following a null node.
std::string attribute_of(const xmltest::Doc& doc, const char* element, const char* name) {
    const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), element);
    return node == nullptr ? std::string("(missing)") : xmltest::attribute(node, name);
}

// Counterpart for texts a report writes as element content, as the congestion report does with its
// time stamp.
std::string content_of(const xmltest::Doc& doc, const char* element) {
    const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), element);
    if (node == nullptr) return "(missing)";
    return xmltest::content(node);
}

TEST_F(XmlDiagTest, HostileRecordTextsAreEscaped) {
    const SDMDevice device = adapter_record();
    // The text has 14 characters, so the cut at 16 keeps all of it. The port name check below
    // relies on that, as it expects kHostileParsed in full; a longer kHostile would need its own
    // expected text.
    const std::string short_hostile = kHostile.substr(0, 16);  // fits the 17-character port name text

    LoopbackTestResult loopback;
    std::memset(&loopback, 0, sizeof loopback);
    put_text(loopback.StatusText, kHostile);
    XML_EmitHBALoopbackTestResult(&device, &loopback, 1, 0);
    // A parser turns a literal tab or newline in an attribute value into a blank. They come back
    // unchanged only if the report wrote them as character references.
    EXPECT_EQ(attribute_of(parsed(), "Loop", "Result"), kHostileParsed);

    // Each report is a document of its own; without clearing, the next parse would see two in a
    // row.
    clear();
    MORIX_ReadWriteBufferTestResult entry = rw_entry(0);
    put_text(entry.StatusText, kHostile);
    XML_EmitHBAReadWriteBufferTestResult(&device, &entry, 1, 1, 0);
    EXPECT_EQ(attribute_of(parsed(), "Loop", "Result"), kHostileParsed);

    clear();
    HBAStatisticsResult record{};
    put_text(record.TimeStamp, kHostile);
    XML_EmitHBAStatisticsResult(&device, &record, 1, 0);
    EXPECT_EQ(attribute_of(parsed(), "Statistics", "TimeStamp"), kHostileParsed);

    clear();
    MORIX_LinkStatus link = link_entry(short_hostile.c_str(), kTargetPort);
    put_text(link.acReservedStatus, kHostile);
    XML_EmitLinkStatusResult(&device, &link, 1, 0);
    {
        const xmltest::Doc doc = parsed();
        EXPECT_EQ(attribute_of(doc, "LinkStatus", "TimeStamp"), kHostileParsed);
        // PortName joins the device type text and the port name in parentheses, so the hostile
        // part must be escaped while the suffix stays as it is.
        EXPECT_EQ(attribute_of(doc, "LinkStatus", "PortName"), kHostileParsed + "(50:06:01:68:08:20:1a:2b)");
    }

    clear();
    MORIX_SANCONGTMGMTV2 congestion = congestion_entry(128, kTargetPort, 0);
    put_text(congestion.TimeStamp, kHostile);
    XML_EmitSANCongestionV2StatsResult(&device, &congestion, 1, 0);
    EXPECT_EQ(content_of(parsed(), "TimeStamp"), kHostileParsed);
}

}  // namespace

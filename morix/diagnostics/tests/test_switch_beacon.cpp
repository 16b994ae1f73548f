// The switch port beacon: its option table (reset, switches, value checks,
// store, getters, display) and the Link Cable Beacon request over the
// simulated host: the request's bytes, the switch's answers and their
// reports on the console and in XML, failed requests and refused ports.
#include "morix/diagswitch.h"

#include "morix/logmessage2.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "seams.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using vhtest::Lines;
using Bytes = std::vector<std::uint8_t>;

// Host numbers of the two adapters that beacon_host() builds. vhtest::port() looks a device up by
// them, so they hold only inside an on_view_host body.
constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kMezzanine = 2;
constexpr std::uint32_t kFabricPort = 0xFFFFFE;
constexpr std::uint8_t kLcb = 0x81;
constexpr std::uint64_t kCbPassthru = 32;
// Offsets into the journalled record's head: the ELS opcode is the byte at 48, and the eight
// payload bytes run from 52 to 59.
constexpr std::size_t kOpcodeAt = 48;   // in the ELS pass-through record
constexpr std::size_t kPayloadAt = 52;
constexpr std::uint32_t kDriverFailure = 9;

// Returns a std::string so that EXPECT_EQ compares the text and not the addresses. The row is not
// checked; it must be 0 to SW_PORT_BEACON_ROWS - 1.
std::string value_of(int row) { return UserSwPortBeaconParam[row].Value; }

// ---- The table --------------------------------------------------------------------

TEST(SwitchBeaconTable, ResetValuesAndSwitches) {
    // Puts a value other than the default 6 in the frequency row first; otherwise a reset that
    // skipped this row could still pass.
    std::snprintf(UserSwPortBeaconParam[3].Value, SW_PORT_BEACON_VALUE_SIZE, "%s", "59");
    InitializUserSwPortBeaconTable(7);
    const std::vector<std::vector<std::string>> rows{{"-BC", "--BeaconCmd", "1"},
                                                     {"-FM", "--FlashMode", "1"},
                                                     {"-CP", "--Capability", "3"},
                                                     {"-FQ", "--Frequency", "6"},
                                                     {"-DR", "--Duration", "20"}};
    // The bound comes from the header, but rows has five entries. A row added to the table needs
    // an entry here too, or rows[i] reads past the end.
    for (int i = 0; i < SW_PORT_BEACON_ROWS; ++i) {
        EXPECT_EQ(UserSwPortBeaconParam[i].ShortSwitch, rows[i][0]);
        EXPECT_EQ(UserSwPortBeaconParam[i].LongSwitch, rows[i][1]);
        EXPECT_EQ(value_of(i), rows[i][2]);
        EXPECT_EQ(ValidateSwPortBeaconParamName(rows[i][0].c_str()), i);
        EXPECT_EQ(ValidateSwPortBeaconParamName(rows[i][1].c_str()), i);
    }
    // Names match in any case but only whole: "BC" lacks its dash, and "--Beacon" is merely the
    // start of "--BeaconCmd". Both give -1, as null does.
    EXPECT_EQ(ValidateSwPortBeaconParamName("--flashmode"), 1);
    EXPECT_EQ(ValidateSwPortBeaconParamName("-dr"), 4);
    EXPECT_EQ(ValidateSwPortBeaconParamName("BC"), -1);
    EXPECT_EQ(ValidateSwPortBeaconParamName("--Beacon"), -1);
    EXPECT_EQ(ValidateSwPortBeaconParamName(nullptr), -1);
}

// One call of the value check. The result is 0 for an accepted value, 244 for a bad value in a
// known row, and 60 for a row outside the table.
struct ValueCase {
    int row;
    std::int32_t value;
    std::uint32_t result;
    const char* message;  // null: accepted
};

TEST(SwitchBeaconTable, ValueChecks) {
    const char* const command = "Invalid beacon command input!";
    const char* const flash = "Invalid LED flash input. Valid value must be from 1-3 (Normal/Warning/Critical)!";
    const char* const capability = "Invalid capability input. Valid value must be from 0-3!";
    const char* const frequency = "Invalid frequency option. Valid value must be from 0-60!";
    const char* const duration = "Invalid duration input. Valid value must be from 0-120!";
    const char* const other = "Invalid diagnostics option (value)!";
    // The cases sit on the edges of each range: row 3 takes 60 and refuses 61, row 4 takes 120 and
    // refuses 121. Rows 5 and -1 lie just outside the table on either side.
    const std::vector<ValueCase> cases{
        {0, 1, 0, nullptr},        {0, 2, 0, nullptr},        {0, 0, 244, command},   {0, 3, 244, command},
        {1, 0, 244, flash},        {1, 1, 0, nullptr},        {1, 3, 0, nullptr},     {1, 4, 244, flash},
        {2, 0, 0, nullptr},        {2, 3, 0, nullptr},        {2, 4, 244, capability}, {2, -1, 244, capability},
        {3, 0, 0, nullptr},        {3, 60, 0, nullptr},       {3, 61, 244, frequency}, {4, 0, 0, nullptr},
        {4, 120, 0, nullptr},      {4, 121, 244, duration},   {5, 1, 60, other},      {-1, 1, 60, other},
    };
    for (const ValueCase& c : cases) {
        // Filled beforehand so that an accepted value can be seen to leave the caller's buffer
        // alone.
        char message[SW_PORT_BEACON_MESSAGE_SIZE] = "unchanged";
        EXPECT_EQ(ValidateSwPortBeaconParamVal(c.row, c.value, message, 0), c.result) << c.row << " " << c.value;
        EXPECT_STREQ(message, c.message == nullptr ? "unchanged" : c.message) << c.row << " " << c.value;
    }
    // The value 2 is within row 1's range of 1 to 3, so the 244 here comes from the null buffer
    // alone.
    EXPECT_EQ(ValidateSwPortBeaconParamVal(1, 2, nullptr, 0), 244u) << "no buffer";
}

// Switches in any case store in their row; "on" and "off" as 1 and 2; a
// value longer than the field is refused with the row's message and leaves
// the row; an unknown switch changes nothing.
TEST(SwitchBeaconTable, StoreAndGet) {
    // The logged() checks further down read the tool log, so it has to be on before the first
    // store.
    enable_tool_log();
    InitializUserSwPortBeaconTable(0);
    EXPECT_EQ(AddUserSwPortBeaconParam("--flashmode", "3"), 0u);
    EXPECT_EQ(value_of(1), "3");
    // Stores 2 between the two 3s. Without this step the row would already hold "3", and the
    // lower-case "-fm" store would prove nothing.
    EXPECT_EQ(AddUserSwPortBeaconParam("-FM", "2"), 0u);
    EXPECT_EQ(AddUserSwPortBeaconParam("-fm", "3"), 0u);
    EXPECT_EQ(value_of(1), "3");
    EXPECT_EQ(AddUserSwPortBeaconParam("--duration", "0"), 0u);
    EXPECT_EQ(value_of(4), "0");
    // "Off" goes first because the reset leaves this row at 1: the row moves to 2 and then back to
    // 1, so both conversions show.
    EXPECT_EQ(AddUserSwPortBeaconParam("-BC", "Off"), 0u);
    EXPECT_EQ(value_of(0), "2");
    EXPECT_EQ(AddUserSwPortBeaconParam("-BC", "ON"), 0u);
    EXPECT_EQ(value_of(0), "1");
    // The log line carries the stored "1", not the "ON" that was passed in.
    EXPECT_TRUE(logged("AddUserSwPortBeaconParam: Added [0]: -BC 1"));

    EXPECT_EQ(AddUserSwPortBeaconParam("-FQ", "0000000000000000012"), 0u) << "19 characters fit";
    // Leading zeros do not make the text octal: "0000000000000000012" reads as decimal 12, where
    // octal would give 10.
    EXPECT_EQ(GetUserSwPortBeaconParamValue("--Frequency"), 12u);
    // Twenty characters, one more than fits. The number itself, 5, is within 0 to 60, so only the
    // length causes the refusal, although the message speaks of the range.
    EXPECT_EQ(AddUserSwPortBeaconParam("-FQ", "00000000000000000005"), 244u);
    EXPECT_EQ(value_of(3), "0000000000000000012");
    EXPECT_TRUE(logged("AddUserSwPortBeaconParam: Invalid frequency option. Valid value must be from 0-60!"));
    // A known switch with a null value gives 244, like a bad value. An unknown or null switch
    // gives 60.
    EXPECT_EQ(AddUserSwPortBeaconParam("-FQ", nullptr), 244u);
    EXPECT_EQ(AddUserSwPortBeaconParam("-XX", "1"), 60u);
    EXPECT_EQ(AddUserSwPortBeaconParam(nullptr, "1"), 60u);

    // This 0 is the duration stored above. An unknown switch answers 0xFFFFFFFF, so the two can be
    // told apart.
    EXPECT_EQ(GetUserSwPortBeaconParamValue("-dr"), 0u);
    EXPECT_EQ(GetUserSwPortBeaconParamValue("-XX"), 0xFFFFFFFFu);
    // Storing does not check that the text is a number: "abc" is accepted, and the getter then
    // turns it into 0. A caller cannot tell that 0 from a stored "0".
    EXPECT_EQ(AddUserSwPortBeaconParam("-CP", "abc"), 0u);
    EXPECT_EQ(GetUserSwPortBeaconParamValue("-CP"), 0u) << "not a number";

    char out[SW_PORT_BEACON_VALUE_SIZE] = {};
    // Returns the length of the copied text, or -1 for an unknown switch or a null buffer. Unlike
    // the numeric getter, it does not take the long switch.
    EXPECT_EQ(GetUserSwPortBeaconParamStr("-FQ", out), 19);
    EXPECT_STREQ(out, "0000000000000000012");
    EXPECT_EQ(GetUserSwPortBeaconParamStr("--Frequency", out), -1) << "short switch only";
    EXPECT_EQ(GetUserSwPortBeaconParamStr("-XX", out), -1);
    EXPECT_EQ(GetUserSwPortBeaconParamStr("-FQ", nullptr), -1);
}

// The raw texts for rows 0 to 2 and the lines they should print. Rows 3 and 4 keep their defaults
// in every case.
struct DisplayCase {
    const char* command;
    const char* flash_mode;
    const char* capability;
    Lines lines;  // the three lines of these rows
};

TEST(SwitchBeaconTable, Display) {
    const std::string dashes(55, '-');
    // Spacing is part of the expected text: "LED Flash Mode" is followed by one space for mode 1,
    // two for modes 2 and 3, and three for an unknown mode.
    const std::vector<DisplayCase> cases{
        {"1", "1", "3",
         {"Active Command : 1 (Beacon on)", "LED Flash Mode : 1 (Normal)",
          "Capability     : 3 (Frequency/Duration options enabled)"}},
        {"2", "2", "0",
         {"Active Command : 2 (Beacon off)", "LED Flash Mode  : 2 (Warning)",
          "Capability     : 0 (Frequency/Duration options disabled)"}},
        {"on", "3", "1",
         {"Active Command : 1 (Beacon on)", "LED Flash Mode  : 3 (Critical)",
          "Capability     : 1 (Duration option enabled only)"}},
        {"OFF", "0", "2",
         {"Active Command : 2 (Beacon off)", "LED Flash Mode   : 0 (Unknown)",
          "Capability     : 2 (Frequency option enabled only)"}},
        {"5", "9", "4", {"Active Command : 5 (Unknown)", "LED Flash Mode   : 9 (Unknown)", "Capability     : 4 (Unknown)"}},
    };
    for (const DisplayCase& c : cases) {
        // Only the first three rows are written below, so this reset supplies the 6 blinks and 20
        // seconds expected in the last two lines.
        InitializUserSwPortBeaconTable(0);
        // Stored as typed, the way a caller of the table may leave them.
        std::snprintf(UserSwPortBeaconParam[0].Value, SW_PORT_BEACON_VALUE_SIZE, "%s", c.command);
        std::snprintf(UserSwPortBeaconParam[1].Value, SW_PORT_BEACON_VALUE_SIZE, "%s", c.flash_mode);
        std::snprintf(UserSwPortBeaconParam[2].Value, SW_PORT_BEACON_VALUE_SIZE, "%s", c.capability);
        Lines expected{dashes};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("Frequency      : 6 blinks/10 secs");
        expected.push_back("Duration       : 20 secs");
        EXPECT_EQ(vhtest::printed_by([] { EXPECT_EQ(DisplaySwPortBeaconConfig(nullptr, 0), 0); }), expected);
    }
}

// ---- Requests to the switch ----------------------------------------------------------

json beacon_host() {
    // The host number goes into both the port and the function's first argument (0x41 and 0x42),
    // which keeps the two adapters distinct.
    const auto port_adapter = [](const std::string& serial, std::uint32_t host_no, const json& extra) {
        return bktest::adapter(serial, 0x2261,
                               json::array({bktest::function(0x40 + static_cast<int>(host_no), 0, 0,
                                                             json::array({bktest::phys_port(host_no)}))}),
                               extra);
    };
    // Both adapters share the device id 0x2261. Besides serial and numbers, only the subsystem ids
    // set the second apart, and it is the one that Refusals expects to be turned away as a
    // mezzanine.
    return bktest::host(json::array({port_adapter("LCB1", kPort, json::object()),
                                     port_adapter("MZ", kMezzanine, {{"sub_vendor_id", 0x193D}, {"sub_system_id", 0x100D}})}));
}

// Appends the device number and the model in brackets, for instance "... HBA 1 (model)", so the
// text passed in must end with a space. The device is looked up on each call, which needs the
// simulated host to be up.
std::string about(const char* text, std::uint32_t host_no) {
    const SDMDevice& d = vhtest::port(host_no);
    return std::string(text) + std::to_string(d.DeviceNumber) + " (" + std::string(d.DeviceNodeProperty.Model) + ")";
}

std::string failed_text(std::uint32_t host_no) {
    return about("Failed to enable/disable switch port beacon from HBA ", host_no);
}

// The table's settings go out as the eight request bytes, the duration
// big-endian, to the fabric port.
TEST(SwitchBeaconRequest, RequestBytesFromTheTable) {
    vhtest::on_view_host(beacon_host(), [] {
        InitializUserSwPortBeaconTable(0);
        AddUserSwPortBeaconParam("-BC", "on");
        AddUserSwPortBeaconParam("-FM", "3");
        AddUserSwPortBeaconParam("-CP", "2");
        AddUserSwPortBeaconParam("-FQ", "10");
        // 258 is 0x0102, so its two bytes differ and a swapped order would show. It is above the
        // 120 that the value check allows, yet it reaches the request because storing does not
        // apply that check.
        AddUserSwPortBeaconParam("-DR", "258");
        bksim::script_els_answer(kPort, kFabricPort, kLcb, {1, 0, 0, 2, 3, 10, 1, 2});
        std::uint32_t result = 1;
        const auto calls = bktest::journal_calls(
            kCbPassthru, [&] { result = SendLinkCableBeaconFromAdapterToSwitch(&vhtest::port(kPort)); });
        EXPECT_EQ(result, 0u);
        // An ASSERT, because the lines below index calls[0].
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].head[kOpcodeAt], kLcb);
        // The payload order is not the table's: command 1, two zero bytes, capability 2, then
        // flash mode 3, frequency 10 and the duration in the last two bytes.
        EXPECT_EQ(Bytes(calls[0].head.begin() + kPayloadAt, calls[0].head.begin() + kPayloadAt + 8),
                  (Bytes{1, 0, 0, 2, 3, 10, 0x01, 0x02}));
    });
}

// An empty text stands for the failure text because that one names the device, which does not
// exist yet when the cases are instantiated.
struct AnswerCase {
    const char* name;
    Bytes answer;
    std::uint32_t result;
    std::string text;  // empty: the failure text
};

class SwitchBeaconAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Each answer's report on the console, and in XML a bare success status or
// a failure status with the text.
TEST_P(SwitchBeaconAnswer, Reported) {
    const AnswerCase c = GetParam();
    vhtest::on_view_host(beacon_host(), [&c] {
        SDMDevice& device = vhtest::port(kPort);
        const std::string text = c.text.empty() ? failed_text(kPort) : c.text;
        // The final 2 covers both sends below, the console run and the XML run.
        bksim::script_els_answer(kPort, kFabricPort, kLcb, c.answer, 2);
        std::uint32_t result = 1;
        // The request is the same for each case (mode 3, 10 blinks, 30 seconds), so a report of
        // "Warning" with 256 seconds shows that the text is built from the answer, not from what
        // was sent.
        EXPECT_EQ(vhtest::printed_by([&] { result = SendLCBCmdFromAdapterToSwitch(&device, 1, 3, 3, 10, 30); }),
                  Lines{text});
        EXPECT_EQ(result, c.result);

        // Switches the output to XML while it is in scope, so the console run has to come first.
        const XmlOutput xml;
        const std::string report = console_text([&] { result = SendLCBCmdFromAdapterToSwitch(&device, 1, 3, 3, 10, 30); });
        EXPECT_EQ(result, c.result);
        // The XML status is just 0 or 1. The code 105 appears only in the return value.
        EXPECT_NE(report.find(c.result == 0 ? "<Status> 0 </Status>" : "<Status> 1 </Status>"), std::string::npos)
            << report;
        EXPECT_EQ(report.find("<ErrorMsg>") != std::string::npos, c.result != 0) << report;
        if (c.result != 0) {
            EXPECT_NE(report.find("<ErrorMsg> " + text + " </ErrorMsg>"), std::string::npos) << report;
        }
    });
}

// Byte 0 decides the report: 1 is enabled, 2 is disabled, anything else fails with 105. Byte 4 is
// the mode, with 9 falling back to Normal, byte 5 the blinks, and bytes 6 and 7 the duration: {1,
// 0} gives 1 * 256 + 0 = 256 seconds.
INSTANTIATE_TEST_SUITE_P(
    Answers, SwitchBeaconAnswer,
    ::testing::Values(
        AnswerCase{"Critical", {1, 0, 0, 3, 3, 10, 0, 30}, 0,
                   "Switch port beacon (Critical) is enabled (10 blinks/10 secs for 30 secs)."},
        AnswerCase{"Warning", {1, 0, 0, 3, 2, 5, 1, 0}, 0,
                   "Switch port beacon (Warning) is enabled (5 blinks/10 secs for 256 secs)."},
        AnswerCase{"OtherModeIsNormal", {1, 0, 0, 3, 9, 6, 0, 20}, 0,
                   "Switch port beacon (Normal) is enabled (6 blinks/10 secs for 20 secs)."},
        AnswerCase{"Disabled", {2, 0, 0, 0, 0, 0, 0, 0}, 0, "Switch port beacon is disabled."},
        AnswerCase{"NeitherOnNorOff", {0, 0, 0, 3, 3, 10, 0, 30}, 105, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A rejected or failed request still reports the failure: 105.
TEST(SwitchBeaconRequest, FailedRequests) {
    vhtest::on_view_host(beacon_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        bksim::script_els_reject(kPort, kFabricPort, kLcb, 0x09, 0, 0, 1);
        // Starts at 0, the success code, so that the 105 must come from the call.
        std::uint32_t result = 0;
        EXPECT_EQ(vhtest::printed_by([&] { result = SendLCBCmdFromAdapterToSwitch(&device, 2, 1, 3, 6, 20); }),
                  Lines{failed_text(kPort)});
        EXPECT_EQ(result, 105u);

        // Here the driver call itself fails, whereas the case above had the switch reject the
        // request. Both end in the same text and code.
        bksim::inject_status(kPort, kCbPassthru, kDriverFailure);
        // The next send reads its settings from the table, which is shared by all tests, so it is
        // reset to known values first.
        InitializUserSwPortBeaconTable(0);
        EXPECT_EQ(vhtest::printed_by([&] { result = SendLinkCableBeaconFromAdapterToSwitch(&device); }),
                  Lines{failed_text(kPort)});
        EXPECT_EQ(result, 105u);

        // An answer shorter than the payload is no answer.
        const std::uint8_t short_answer[4] = {1, 0, 0, 3};
        // The first byte, 1, would mean enabled in a full answer, so the length has to be judged
        // before the contents.
        EXPECT_EQ(vhtest::printed_by([&] { result = CheckSwitchPortBeaconRetBuffer(&device, short_answer, 4); }),
                  Lines{failed_text(kPort)});
        EXPECT_EQ(result, 105u);
    });
}

// A mezzanine adapter and no device are refused without a request; the
// request record that cannot be allocated gives 115.
TEST(SwitchBeaconRequest, Refusals) {
    vhtest::on_view_host(beacon_host(), [] {
        const std::string no_adapter = "No compatible HBA(s) found in current system !";
        std::uint32_t result = 0;
        Lines printed;
        // The printed lines are captured inside the journal call, so a single send shows both the
        // message and that no request went out.
        auto calls = bktest::journal_calls(kCbPassthru, [&] {
            printed = vhtest::printed_by(
                [&] { result = SendLinkCableBeaconFromAdapterToSwitch(&vhtest::port(kMezzanine)); });
        });
        EXPECT_EQ(result, 7u);
        EXPECT_EQ(printed, Lines{about("This feature is not available with mezzanine HBA ", kMezzanine)});
        EXPECT_TRUE(calls.empty());

        // With no device the outer function prints the message and returns 8.
        // SendLCBCmdFromAdapterToSwitch, called directly, stays silent and returns 105.
        EXPECT_EQ(vhtest::printed_by([&] { result = SendLinkCableBeaconFromAdapterToSwitch(nullptr); }),
                  Lines{no_adapter});
        EXPECT_EQ(result, 8u);
        EXPECT_TRUE(vhtest::printed_by([&] { result = SendLCBCmdFromAdapterToSwitch(nullptr, 1, 1, 3, 6, 20); })
                        .empty());
        EXPECT_EQ(result, 105u);
        // The remaining bytes are zero, which makes this the valid "disabled" answer. The 105
        // therefore comes from the missing device.
        const std::uint8_t answer[8] = {2};
        EXPECT_EQ(vhtest::printed_by([&] { result = CheckSwitchPortBeaconRetBuffer(nullptr, answer, 8); }),
                  Lines{no_adapter});
        EXPECT_EQ(result, 105u);

        // Armed right before the send, so that the request record is the allocation that fails. An
        // allocation through the same seam placed in between would use up the failure.
        morix::seams::fail_nth_allocation(1);
        calls = bktest::journal_calls(
            kCbPassthru, [&] { result = SendLCBCmdFromAdapterToSwitch(&vhtest::port(kPort), 1, 1, 3, 6, 20); });
        // 115 sets this apart from the 105 of a failed request, and the empty journal shows that
        // it stopped before calling the driver.
        EXPECT_EQ(result, 115u);
        EXPECT_TRUE(calls.empty());
    });
}

}  // namespace

// The adapter views: the speed and supported-speed texts, the general
// information's lines by query result, the version and reboot routines, and
// over the simulated host the adapter list, the general information (what
// it refreshes, its temperature lines, the one-port commands), the FC-NVMe
// host identity and the adapter information's image versions.
#include "adapterviews_internal.h"
#include "morix/corefabric.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "xml_report_internal.h"

#include "../../flash/update/tests/flash_versions_host.h"
#include "view_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;

// ---- console capture ----------------------------------------------------------

// The console lines `body` printed, each without its line feed.
std::vector<std::string> lines_of(const std::function<void()> &body) {
    return vhtest::console_of(body, vhtest::Sinks::print, vhtest::Pieces::split);
}

// A match needs the whole line, so leading indentation and trailing blanks in the expected text
// count.
bool has_line(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The value of the first labelled line with this label, or "<none>".
std::string value_of(const std::vector<std::string> &lines, const std::string &label) {
    // Rebuilds the label column as the views print it: the label padded to 31 places, then a colon
    // and a blank. "HBA Status" thus gets 21 blanks before its colon, and "Flash Firmware" cannot
    // match a line labelled "Flash Firmware Version". The buffer bounds the prefix to 63
    // characters, ample for the labels used here.
    char padded[64];
    std::snprintf(padded, sizeof padded, "%-31s: ", label.c_str());
    for (const std::string &line : lines)
        if (line.rfind(padded, 0) == 0) return line.substr(std::strlen(padded));
    // The marker keeps a missing line apart from a line whose value is empty. The returned value
    // is not trimmed, which is why some expectations below end in a blank.
    return "<none>";
}

// The separator line of 80 dashes that the views print between blocks and at their end.
const std::string kDash(80, '-');

// A record of the given PCI device id as the FC library would fill it.
SDMDevice record_of(uint16_t device_id, const char *driver = "2.1.90.0") {
    // Zeroing the whole record first means each field a test does not set reads as 0, and strncpy
    // pads the rest of the text fields with zeros. The default driver version is one that
    // isDriverWithSupportedSpeed accepts for 0x2261; passing "1.0" instead gives a driver that
    // does not report its speeds.
    SDMDevice d{};
    d.DeviceChipProperty.DeviceID = device_id;
    d.DeviceChipProperty.PortNumber = 1;
    d.DeviceNodeProperty.InterfaceType = 1;
    std::strncpy(reinterpret_cast<char *>(d.DeviceNodeProperty.DriverVersion), driver,
                 sizeof d.DeviceNodeProperty.DriverVersion);
    std::strncpy(reinterpret_cast<char *>(d.DeviceNodeProperty.Model), "BK2772", sizeof d.DeviceNodeProperty.Model);
    return d;
}

std::vector<std::string> all_lines(const morix::GeneralInfoLines &lines) {
    // Joins the two parts in print order, so front() is the first line of the view and value_of
    // finds a label in either part.
    std::vector<std::string> all = lines.before_congestion;
    all.insert(all.end(), lines.after_congestion.begin(), lines.after_congestion.end());
    return all;
}

// ---- texts --------------------------------------------------------------------

TEST(AdapterViewTexts, PortSpeedCodesAreHexDigits) {
    // One speed code with its two expected texts: the console form and the form asked for with a
    // true second argument.
    struct Case {
        uint32_t code;
        const char *console;
        const char *report;
    };
    // The code's hex digits are read as if they were decimal, so 0x16 means 16 Gbps. The rows with
    // plain 16 and 22 prove it: 16 is 0x10 and gives "10 Gbps", 22 is 0x16 and gives "16 Gbps".
    // Auto, 128 and 256 have a text on the console only; the report form answers "Unknown" for
    // them.
    const Case cases[] = {
        {0x1, "1 Gbps", "1 Gbps"},      {0x3, "Auto", "Unknown"},       {0x10, "10 Gbps", "10 Gbps"},
        {0x16, "16 Gbps", "16 Gbps"},   {0x32, "32 Gbps", "32 Gbps"},   {0x64, "64 Gbps", "64 Gbps"},
        {0x128, "128 Gbps", "Unknown"}, {0x256, "256 Gbps", "Unknown"}, {16, "10 Gbps", "10 Gbps"},
        {22, "16 Gbps", "16 Gbps"},     {0x12, "Unknown", "Unknown"},   {0, "Unknown", "Unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(morix::port_speed_text(c.code, false), c.console);
        EXPECT_STREQ(morix::port_speed_text(c.code, true), c.report);
    }
}

TEST(AdapterViewTexts, SupportedSpeedBitsInBitOrder) {
    // 0xE0 sets bits 5, 6 and 7, which stand for 16, 32 and 64.
    EXPECT_EQ(morix::supported_speed_bits_text(0xE0), "16 32 64 Gbps");
    // Bit 4 is 8 Gb: 0x70 is 8, 16 and 32.
    EXPECT_EQ(morix::supported_speed_bits_text(0x70), "8 16 32 Gbps");
    // Bits 0 to 3 stand for 1, 2, 10 and 4, in that order. The text follows the bits and is not
    // sorted by speed, so 10 comes before 4.
    EXPECT_EQ(morix::supported_speed_bits_text(0x0F), "1 2 10 4 Gbps");
    // With no bit set only the unit is left, without a leading blank.
    EXPECT_EQ(morix::supported_speed_bits_text(0), "Gbps");
}

// Without a driver that reports speeds the text comes from a fixed choice by chip. An empty text
// and "Unknown" are different answers: 0x8020 and 0x8031 give the first, 0x8032 the second.
TEST(AdapterViewTexts, SupportedSpeedsByChipTypeWithoutTheDriversReport) {
    struct Case {
        uint16_t device_id;
        uint16_t sub_system;
        const char *text;
    };
    const Case cases[] = {
        {0x2100, 0, "1 Gbps"},
        {0x2312, 0, "1 2 Gbps"},
        {0x5422, 0, "2 Gbps"},
        {0x2432, 0, "1 2 4 Gbps"},
        {0x2532, 0, "2 4 8 Gbps"},
        {0x8432, 0, "4 Gbps"},
        {0x8001, 0, "10 Gbps"},
        {0x8021, 0, "10 Gbps"},
        {0x8020, 0, ""},
        {0x8031, 0, ""},
        {0x8032, 0, "Unknown"},
        {0x2031, 0, "4 8 16 Gbps"},
        {0x2261, 0, "8 16 32 Gbps"},
        {0x8044, 0, "4 8 16 Gbps"},
        {0x2281, 0, "16 32 64 Gbps"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device_id);
        SDMDevice d = record_of(c.device_id, "1.0");
        d.DeviceChipProperty.SubSystemID = c.sub_system;
        // All eight bits are set on purpose. If the bits were read after all, every row would show
        // the same long list starting "1 2 10 4", which matches none of the expected texts.
        d.DevicePortProperty.SupportedSpeed = 0xFF;
        // Guards the premise of the test: should "1.0" ever count as a reporting driver, the run
        // stops here instead of failing with misleading texts.
        ASSERT_EQ(isDriverWithSupportedSpeed(&d), 0);
        EXPECT_EQ(morix::supported_speeds_text(d), c.text);
    }
}

TEST(AdapterViewTexts, SupportedSpeedsFromAReportingDriver) {
    SDMDevice chip25 = record_of(0x2261);
    // The premise opposite to the test before: this driver does report, so for this chip the bits
    // decide and the fixed table does not.
    ASSERT_EQ(isDriverWithSupportedSpeed(&chip25), 1);
    // The same record is rendered twice with different bits. 0xE0 and 0x70 give different lists,
    // while the table alone would give "8 16 32 Gbps" both times.
    chip25.DevicePortProperty.SupportedSpeed = 0xE0;
    EXPECT_EQ(morix::supported_speeds_text(chip25), "16 32 64 Gbps");
    chip25.DevicePortProperty.SupportedSpeed = 0x70;
    EXPECT_EQ(morix::supported_speeds_text(chip25), "8 16 32 Gbps");
    // Chip type 24 keeps its table whatever the driver says.
    SDMDevice chip24 = record_of(0x2031);
    // Bit 0 alone would read "1 Gbps", so the table's answer below shows that the bits were
    // ignored.
    chip24.DevicePortProperty.SupportedSpeed = 0x01;
    EXPECT_EQ(morix::supported_speeds_text(chip24), "4 8 16 Gbps");
    // Chip type 12 has no bit reading: its table.
    SDMDevice chip12 = record_of(0x2532);
    chip12.DevicePortProperty.SupportedSpeed = 0x01;
    EXPECT_EQ(morix::supported_speeds_text(chip12), "2 4 8 Gbps");
}

// The chip is looked at as well as the result: 0x8432 and 0x2532 show "N/A" although the result is
// 0, and 0x2432 prints no line. For a chip that has the reading, 0 prints the number followed by a
// blank, and a code without a text of its own, such as 601, ends as "Unknown".
TEST(AdapterViewTexts, TemperatureLineByResult) {
    struct Case {
        uint16_t device_id;
        int result;
        const char *value;  // nullptr: no line
    };
    const Case cases[] = {
        {0x2261, 0, "-5 "},
        {0x2261, 121, "Unsupported Hardware"},
        {0x2261, 115, "Unknown (Memory Error)"},
        {0x2261, 603, "Firmware mailbox failed"},
        {0x2261, 604, "Firmware mailbox unsupported"},
        {0x2261, 601, "Unknown"},
        {0x8031, 0, "-5 "},    // chip type 21 reads it
        {0x8432, 0, "N/A"},    // chip type 13 does not
        {0x2532, 0, "N/A"},    // chip type 12 outside the Ferrow boards
        {0x2432, 0, nullptr},  // chip type 11: no line
    };
    for (const Case &c : cases) {
        // Shows the device id in hex and the result in decimal, so a failing row can be found in
        // the table as it is written there.
        SCOPED_TRACE(::testing::Message() << std::hex << c.device_id << std::dec << " " << c.result);
        morix::GeneralInfoFacts facts;
        facts.temperature_result = c.result;
        // A negative reading, so a temperature treated as unsigned on its way to the text would
        // fail here.
        facts.temperature = -5;
        const auto lines = all_lines(morix::general_info_lines(record_of(c.device_id), facts));
        // A row without a value expects the marker for a missing line, not an empty value.
        EXPECT_EQ(value_of(lines, "HBA Temperature (C)"), c.value != nullptr ? c.value : "<none>");
    }
}

// The three lockdown lines share their texts except for result 224, where the firmware update line
// names the inactive MPI firmware and the other two say "N/A". Result 121 gives "N/A" here, while
// the temperature line words the same code as "Unsupported Hardware".
TEST(AdapterViewTexts, LockdownLinesByResult) {
    struct Case {
        int result;
        uint8_t enabled;
        const char *config;
        const char *fw_update;
    };
    const Case cases[] = {
        {0, 1, "Enabled", "Enabled"},
        {0, 0, "Disabled", "Disabled"},
        {221, 0, "Unknown", "Unknown"},
        {222, 0, "Unsupported firmware", "Unsupported firmware"},
        {223, 0, "Unsupported driver", "Unsupported driver"},
        {224, 0, "N/A", "MPI Firmware not active"},
        {121, 0, "N/A", "N/A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        morix::GeneralInfoFacts facts;
        // All three entries get the same result and state, so this test checks the wording but not
        // which entry belongs to which line.
        facts.lockdown_result = {c.result, c.result, c.result};
        facts.lockdown_enabled = {c.enabled, c.enabled, c.enabled};
        facts.status = "Online";
        // Only the second part is taken, because the lockdown lines and the status that closes the
        // view both belong to it.
        const auto lines = morix::general_info_lines(record_of(0x2261), facts).after_congestion;
        EXPECT_EQ(value_of(lines, "Config Lockdown"), c.config);
        EXPECT_EQ(value_of(lines, "Firmware Update Lockdown"), c.fw_update);
        EXPECT_EQ(value_of(lines, "MPI Lockdown"), c.config);
        EXPECT_EQ(lines.back(), "HBA Status                     : Online");
    }
}

TEST(AdapterViewTexts, RunningAndFlashVersionsOfTheNewestChips) {
    SDMDevice d = record_of(0x2261);
    DEVICENODEPROPERTY &node = d.DeviceNodeProperty;
    // 255 in the first two bytes marks firmware that is not running; the view must print words for
    // it rather than "255.255.00".
    const uint8_t not_running[4] = {255, 255, 0, 0};
    std::memcpy(node.MpiFwVersion, not_running, 4);
    // The first byte is printed plainly and the next two with two digits: 1, 2, 3 becomes
    // "1.02.03", and 9, 12, 1 below becomes "9.12.01".
    const uint8_t duv[4] = {1, 2, 3, 0};
    std::memcpy(node.DuvFwVersion, duv, 4);
    const uint8_t fw[4] = {9, 12, 1, 0};
    std::memcpy(node.BIFwVersion, fw, 4);
    // Only the flash firmware is flagged as valid, so the FCode and MPI flash lines must answer
    // "N/A" instead of showing their zeroed bytes as versions.
    node.BIValid = SD_BIVALID_FLASH_FW;
    // The leading blank is dropped and the trailing one kept, hence the expected "3.65 ".
    std::strncpy(node.OptionRomVersion, " 3.65 ", sizeof node.OptionRomVersion);
    const auto lines = all_lines(morix::general_info_lines(d, {}));
    EXPECT_EQ(value_of(lines, "Running MPI Firmware Version"), "Not Running");
    EXPECT_EQ(value_of(lines, "Running DUV Firmware Version"), "1.02.03");
    EXPECT_EQ(value_of(lines, "Flash Firmware Version"), "9.12.01");
    EXPECT_EQ(value_of(lines, "Flash FCode Version"), "N/A");
    EXPECT_EQ(value_of(lines, "Flash MPI Firmware Version"), "N/A");
    EXPECT_EQ(value_of(lines, "BIOS Version"), "3.65 ");
    EXPECT_EQ(lines.front(), kDash);

    // Real version bytes replace the marker in the same record, which shows that "Not Running"
    // came from the 255 bytes and not from the chip.
    std::memcpy(node.MpiFwVersion, duv, 4);
    EXPECT_EQ(value_of(all_lines(morix::general_info_lines(d, {})), "Running MPI Firmware Version"), "1.02.03");
}

// Texts that fill their fields to the last byte stay inside them.
TEST(AdapterViewTexts, FieldsWithoutTerminatorStayBounded) {
    SDMDevice d = record_of(0x2261);
    // Filling the fields to the last byte leaves no zero to stop at. The expected lengths are
    // exact, so both a text cut short and one that runs on into the next field are caught.
    std::memset(d.DeviceNodeProperty.Model, 'M', sizeof d.DeviceNodeProperty.Model);
    std::memset(d.DeviceNodeProperty.DriverVersion, 'D', sizeof d.DeviceNodeProperty.DriverVersion);
    std::memset(d.DeviceNVMeHostInfo.HostNQN, 'N', sizeof d.DeviceNVMeHostInfo.HostNQN);
    const auto lines = all_lines(morix::general_info_lines(d, {}));
    EXPECT_EQ(value_of(lines, "HBA Model"), std::string(32, 'M'));
    EXPECT_EQ(value_of(lines, "Driver Version"), std::string(32, 'D'));
    EXPECT_EQ(value_of(lines, "Host NQN"), std::string(sizeof d.DeviceNVMeHostInfo.HostNQN, 'N'));
    // A long alias is shown whole, not cut at a line buffer's end.
    morix::GeneralInfoFacts facts;
    facts.port_alias = std::string(255, 'a');
    EXPECT_EQ(value_of(all_lines(morix::general_info_lines(d, facts)), "Port Alias"), facts.port_alias);
}

// The limit is 6.3, itself included, and the parts are compared as numbers: 6.10.1 passes because
// 10 is greater than 3, although it sorts before 6.3 as text. A missing minor counts as too low
// for "6" but does not matter for "7". Text without a number answers 0, and a suffix such as "-k"
// does no harm.
TEST(AdapterViewRoutines, FlashFixedLinuxVersionComparesAsAVersion) {
    struct Case {
        const char *text;
        int answer;
    };
    const Case cases[] = {{"6.3", 1}, {"6.2", 0}, {"6.10.1", 1}, {"7.1", 1}, {"7", 1},
                          {"5.9", 0}, {"6", 0},   {"", 0},       {"abc", 0}, {"8.07.00.38-k", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isFlashFixedLinuxVersion(c.text), c.answer);
    }
    // A null text is a permitted argument and answers like an old version.
    EXPECT_EQ(isFlashFixedLinuxVersion(nullptr), 0);
    // A writable array rather than a literal, so that splitting the text in place would show up as
    // a changed string in the comparison below.
    char text[] = "7.1.0";
    isFlashFixedLinuxVersion(text);
    EXPECT_STREQ(text, "7.1.0");  // the caller's text is kept
}

// User_NVRam_Entry is one table shared by the whole process. The fixture copies it before each
// test and puts it back afterwards, so values set here do not leak into tests that run later.
class RebootCheck : public ::testing::Test {
protected:
    void SetUp() override { std::memcpy(saved_, User_NVRam_Entry, sizeof saved_); }
    void TearDown() override { std::memcpy(User_NVRam_Entry, saved_, sizeof saved_); }
    // Finds a row by its name so the tests do not depend on the table's order. It answers -1 for
    // an unknown name, which callers must check before using it as an index.
    static int row_named(const char *name) {
        for (int i = 0; i < USER_NVRAM_ENTRY_COUNT; ++i)
            if (std::strcmp(User_NVRam_Entry[i].Name, name) == 0) return i;
        return -1;
    }
    UserNVRamEntry saved_[USER_NVRAM_ENTRY_COUNT];
};

TEST_F(RebootCheck, OnlyTheExecutionThrottleNeedsNoReboot) {
    // Starts from a table with nothing set. The steps below build on each other: each value stays
    // set for the checks that follow it.
    for (UserNVRamEntry &row : User_NVRam_Entry) row.Value = USER_NVRAM_NOT_SET;
    EXPECT_EQ(CheckForRebootMsg(nullptr, USER_NVRAM_ENTRY_COUNT), 0);
    const int et = row_named("ExecutionThrottle");
    ASSERT_GE(et, 0);
    User_NVRam_Entry[et].Value = 32;
    EXPECT_EQ(CheckForRebootMsg(nullptr, USER_NVRAM_ENTRY_COUNT), 0);
    const int rate = row_named("DataRate");
    ASSERT_GE(rate, 0);
    // The first set value other than the throttle, and it turns the answer to 1 while the throttle
    // is still set.
    User_NVRam_Entry[rate].Value = 2;
    EXPECT_EQ(CheckForRebootMsg(nullptr, USER_NVRAM_ENTRY_COUNT), 1);
    // Only the first `count` rows are walked, never past the table.
    EXPECT_EQ(CheckForRebootMsg(nullptr, static_cast<int16_t>(rate)), 0);
    // A count beyond the table is held to its end and still finds the data rate row; a negative
    // count walks no row and answers 0. With the count equal to the data rate's index, as above,
    // that row is just left out.
    EXPECT_EQ(CheckForRebootMsg(nullptr, 1000), 1);
    EXPECT_EQ(CheckForRebootMsg(nullptr, -1), 0);
}

// Both calls answer -1 in every case tried, and the single-adapter one does so even for a null
// device.
TEST(AdapterViewRoutines, MiniPortDriverDetectionIsNoOperation) {
    EXPECT_EQ(DetectMiniPortDriverType(), -1);
    EXPECT_EQ(DetectMiniPortDriverTypeForSingleAdapter(nullptr), -1);
}

// ---- over the simulated host ----------------------------------------------------

constexpr uint32_t kPortA1 = 1, kPortA2 = 2, kVportA = 3, kPortB = 4, kDown = 6;

// Three adapters with four physical ports: LISTA has two functions, the first of which also
// carries a virtual port, LISTB reports speed 0x8, and LISTD has its link down. Only LISTA names
// its model; the other two are expected as "BK-" and the serial number.
json list_host() {
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        bktest::adapter(
            "LISTA", 0x2261,
            json::array({function(0x41, 0, 0, json::array({phys_port(kPortA1), bktest::virt_port(kVportA, 7)})),
                         function(0x41, 0, 1, json::array({phys_port(kPortA2)}))}),
            {{"model", "BK2772-32G"}}),
        bktest::adapter("LISTB", 0x2532,
                        json::array({function(0x42, 0, 0, json::array({phys_port(kPortB, {{"speed", 0x8}})}))})),
        bktest::adapter("LISTD", 0x2532,
                        json::array({function(0x44, 0, 0, json::array({phys_port(kDown, {{"port_state", 2}})}))})),
    }));
}

// The list pads the instance to two places, so instance 3 appears as "(HBA instance  3)" with two
// blanks. The general information prints the same number without padding.
std::string instance_text(const SDMDevice *d) {
    char text[8];
    std::snprintf(text, sizeof text, "%2u", d->DeviceNumber);
    return text;
}

TEST(AdapterList, OneHeaderPerAdapterAndPortsFromOne) {
    fvtest::on_host(list_host(), [] {
        // The tool list holds the physical ports; a virtual port and an FCoE
        // function are made of two of them by hand.
        SDMDevice *as_vport = fvtest::port_of(kPortA2);
        SDMDevice *as_fcoe = fvtest::port_of(kPortB);
        ASSERT_TRUE(as_vport != nullptr && as_fcoe != nullptr);
        // Starts at a value the call is not expected to return, so the 0 checked below must come
        // from the call itself.
        int result = -1;
        auto lines = lines_of([&] { result = DisplayBrenikDevices(); });
        EXPECT_EQ(result, 0);
        // Counts by the start of the line, which lets the checks below leave out the status and
        // speed that follow.
        const auto count = [&](const std::string &prefix) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
        };
        const SDMDevice *a1 = fvtest::port_of(kPortA1);
        const SDMDevice *down = fvtest::port_of(kDown);
        ASSERT_TRUE(a1 != nullptr && down != nullptr);
        // The whole output is compared, so the order of adapters and ports counts too. Port
        // numbers start again at 1 under each header, and the total counts adapters, not ports.
        const std::vector<std::string> expected = {
            "HBA Model BK2772-32G (SN LISTA):",
            "  Port   1 WWPN " + bktest::wwn(0x21, kPortA1) + " (HBA instance " + instance_text(a1) + ") Online " +
                morix::port_speed_text(a1->DevicePortProperty.PortSpeed, false),
            "  Port   2 WWPN " + bktest::wwn(0x21, kPortA2) + " (HBA instance " + instance_text(as_vport) +
                ") Online " + morix::port_speed_text(as_vport->DevicePortProperty.PortSpeed, false),
            "HBA Model BK-LISTB (SN LISTB):",
            "  Port   1 WWPN " + bktest::wwn(0x21, kPortB) + " (HBA instance " + instance_text(as_fcoe) +
                ") Online 8 Gbps",
            "HBA Model BK-LISTD (SN LISTD):",
            // A port whose status is not well shows no speed.
            "  Port   1 WWPN " + bktest::wwn(0x21, kDown) + " (HBA instance " + instance_text(down) + ") Link Down ",
            kDash,
            // Four ports of three adapters.
            "Total Brenik HBA(s) : 3",
        };
        EXPECT_EQ(lines, expected);

        // The records changed here are the tool's own list entries, so the second display sees the
        // new types directly. Type 3 prints as a virtual port and takes its number, 7, from
        // NumberOfPorts; type 4 prints as an FCoE engine.
        as_vport->DeviceNodeProperty.InterfaceType = 3;
        as_vport->DeviceNodeProperty.NumberOfPorts = 7;
        as_fcoe->DeviceNodeProperty.InterfaceType = 4;
        lines = lines_of([&] { result = DisplayBrenikDevices(); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count("  vPort  7 WWPN " + bktest::wwn(0x21, kPortA2) + " (HBA instance " + instance_text(as_vport)),
                  1);
        EXPECT_TRUE(has_line(lines, "  FCoE Engine"));
        // LISTB keeps its header although its only function is now FCoE.
        EXPECT_EQ(count("HBA Model"), 3);
    });
}

TEST(AdapterList, EmptyListAndXmlMode) {
    fvtest::on_host(list_host(), [] {
        // The flag is global, so it has to go back to 0 before the console check below. In XML
        // mode this view prints nothing here and still returns 0.
        bXmlOutPut = 1;
        EXPECT_TRUE(lines_of([] { EXPECT_EQ(DisplayBrenikDevices(), 0); }).empty());
        bXmlOutPut = 0;
        SDMDeviceList *list = GetMyDeviceList();
        // Keeps a copy of the list's head structure so the entries can be hooked in again after
        // the empty case. An ASSERT between here and the restore would leave the function early
        // and keep the list empty.
        const SDMDeviceList kept = *list;
        *list = SDMDeviceList{};
        const auto lines = lines_of([] { EXPECT_EQ(DisplayBrenikDevices(), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"No compatible HBA(s) found in current system !"});
        *list = kept;
    });
}

// Port 1 sits on a fabric of one switch (domain 1), cabled to its F_Port.
json general_host() {
    // The fabric name given here has to equal the name of the entry under "fabrics" below. The
    // switch has a WWN of its own, and its port another, so the tests can tell the three names
    // apart.
    const json fabric_port = bktest::phys_port(1, {{"fabric_name", bktest::wwn(0x10, 0x99)}, {"topology", 8}});
    const json fabric_switch = {{"wwn", bktest::wwn(0x10, 9)},
                                {"domain_id", 1},
                                {"ports", json::array({{{"wwpn", bktest::wwn(0x22, 9)},
                                                        {"number", 1},
                                                        {"type", "0x81"},
                                                        {"attached", json::array({bktest::wwn(0x21, 1)})}}})}};
    // The four adapters cover the temperature outcomes: GEN25 gives a reading, GEN26 is hardware
    // without one, GEN65 runs firmware 6.5.0 that is refused, and GEN12 is a chip shown as "N/A".
    // GEN25 also carries the 255, 255 version of MPI firmware that is not running.
    json host = bktest::host(json::array({
        bktest::adapter("GEN25", 0x2261, json::array({bktest::function(0x41, 0, 0, json::array({fabric_port}))}),
                        {{"mpi_version", {255, 255, 0}}}),
        fvtest::adapter("GEN26", 0x8044, {2}),
        fvtest::adapter("GEN65", 0x2261, {3}, {{"firmware_version", "6.5.0"}}),
        fvtest::adapter("GEN12", 0x2532, {4}),
    }));
    host["fabrics"] = json::array({{{"name", bktest::wwn(0x10, 0x99)}, {"switches", json::array({fabric_switch})}}});
    return host;
}

TEST(GeneralInformation, RecordHoldsFreshPropertiesAndFabricNames) {
    fvtest::on_host(general_host(), [] {
        SDMDevice *port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        // Plants stale values in the model, the speed and the principal fabric name. Printing must
        // overwrite all three in the record itself, not just show fresh values on the console.
        std::memset(port->DeviceNodeProperty.Model, 'x', sizeof port->DeviceNodeProperty.Model);
        port->DevicePortProperty.PortSpeed = 0x999;
        std::memset(port->DevicePortProperty.PrincipalFabricWWN, 0xEE, 8);
        std::vector<std::string> lines;
        lines = lines_of([&] { EXPECT_EQ(PrintHBAGenInfos(port), 0); });

        // Reads the properties again straight from the library as a reference. The node property
        // is compared as a whole, the port property only by its speed, since the two fabric names
        // in the record are checked against the CoreGet calls instead.
        DEVICENODEPROPERTY node{};
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(port->DeviceHandle, &node), 0u);
        EXPECT_EQ(std::memcmp(&node, &port->DeviceNodeProperty, sizeof node), 0);
        DEVICEPORTPROPERTY fresh{};
        ASSERT_EQ(SDGetHbaDevicePortProperty(port->DeviceHandle, 0, &fresh), 0u);
        EXPECT_EQ(port->DevicePortProperty.PortSpeed, fresh.PortSpeed);
        uint8_t principal[8] = {}, adjacent[8] = {};
        CoreGetPrincipalFabricWWN(port, principal, 8);
        CoreGetAdjacentFabricWWN(port, adjacent, 8);
        EXPECT_EQ(std::memcmp(port->DevicePortProperty.PrincipalFabricWWN, principal, 8), 0);
        EXPECT_EQ(std::memcmp(port->DevicePortProperty.AdjacentFabricWWN, adjacent, 8), 0);
        // The principal name is the WWN of the switch, not the fabric name with 0x99, and the
        // adjacent name is that of the switch port the HBA is cabled to.
        EXPECT_EQ(value_of(lines, "Principal Fabric WWN"), bktest::wwn(0x10, 9));
        EXPECT_EQ(value_of(lines, "Adjacent Fabric WWN"), bktest::wwn(0x22, 9));
        // Eight bytes of two hex digits with seven separators make 16 + 7 = 23 characters.
        EXPECT_EQ(value_of(lines, "Principal Fabric WWN").size(), 23u);

        EXPECT_EQ(lines.front(), kDash);
        EXPECT_EQ(value_of(lines, "HBA Instance"), std::to_string(port->DeviceNumber));
        EXPECT_EQ(value_of(lines, "HBA Port"), "1");
        EXPECT_EQ(value_of(lines, "Port Name"), bktest::wwn(0x21, 1));
        EXPECT_EQ(value_of(lines, "Serial Number"), "GEN25");
        EXPECT_EQ(value_of(lines, "Running MPI Firmware Version"), "Not Running");
        EXPECT_EQ(value_of(lines, "Actual Data Rate"), morix::port_speed_text(fresh.PortSpeed, false));
        EXPECT_EQ(value_of(lines, "HBA Status"), "Online");
        for (const char *label : {"Config Lockdown", "Firmware Update Lockdown", "MPI Lockdown"})
            EXPECT_NE(value_of(lines, label), "<none>") << label;
    });
}

TEST(GeneralInformation, TemperatureLineByResultOverTheHost) {
    fvtest::on_host(general_host(), [] {
        // Prints the full view for one port and picks out the temperature line, so every check
        // below goes through a fresh query.
        const auto temperature = [](uint32_t host) {
            return value_of(lines_of([&] { PrintHBAGenInfos(fvtest::port_of(host)); }), "HBA Temperature (C)");
        };
        EXPECT_EQ(temperature(1), "45 ");
        EXPECT_EQ(temperature(2), "Unsupported Hardware");
        EXPECT_EQ(temperature(4), "N/A");
        std::string old_firmware;
        // Records the calls numbered 39 made while the port with firmware 6.5.0 is printed. The
        // empty journal shows that the refusal is decided without issuing that call.
        const auto asked = bktest::journal_calls(39, [&] { old_firmware = temperature(3); });
        EXPECT_EQ(old_firmware, "Firmware mailbox failed");
        EXPECT_TRUE(asked.empty());
        // Forces a failing status on port 1, which gave 45 above, so the changed text can only
        // come from the injected status. It stands last because the earlier checks need the good
        // reading.
        bksim::inject_status(1, 39, 27);
        EXPECT_EQ(temperature(1), "Firmware mailbox unsupported");
    });
}

TEST(GeneralInformation, AllPortsSkipFcoeFunctions) {
    fvtest::on_host(general_host(), [] {
        int result = -1;
        auto lines = lines_of([&] { result = DisplayAllHBAGeneralInfo(); });
        EXPECT_EQ(result, 0);
        // Four ports give four opening separators, and the closing one makes five.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kDash), 5);  // one per port and the closing one
        // Every port an FCoE function (built by hand): the separator alone, 8.
        for (SDMDevice *d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) d->DeviceNodeProperty.InterfaceType = 4;
        // With every function skipped the closing separator is still printed, but the result turns
        // to 8 because no port was shown.
        lines = lines_of([&] { result = DisplayAllHBAGeneralInfo(); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(lines, std::vector<std::string>{kDash});
    });
}

TEST(GeneralInformation, OnePortByNameOrInstance) {
    fvtest::on_host(general_host(), [] {
        SDMDevice *port = fvtest::port_of(4);
        ASSERT_NE(port, nullptr);
        // Held in a variable because the call gets only a pointer to its bytes, which must stay
        // alive until it returns.
        const auto wwpn = bktest::wwn_bytes(0x21, 4);
        auto lines = lines_of([&] { EXPECT_EQ(DisplayHBAGeneralInfoByDevWWPN(wwpn.data()), 0); });
        EXPECT_EQ(value_of(lines, "Serial Number"), "GEN12");
        EXPECT_EQ(lines.back(), kDash);
        lines = lines_of([&] { EXPECT_EQ(DisplayHBAGeneralInfoByDevNum(port->DeviceNumber), 0); });
        EXPECT_EQ(value_of(lines, "HBA Instance"), std::to_string(port->DeviceNumber));

        // A name that no adapter of the host has. The failure prints its message alone, without a
        // separator, and returns 8; the lookups by instance below do the same with their own
        // wording.
        const auto unknown = bktest::wwn_bytes(0x21, 77);
        lines = lines_of([&] { EXPECT_EQ(DisplayHBAGeneralInfoByDevWWPN(unknown.data()), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"Adapter not found (WWPN=" + bktest::wwn(0x21, 77) + ")!"});
        lines = lines_of([&] { EXPECT_EQ(DisplayHBAGeneralInfoByDevNum(999), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"Unable to locate the specified HBA (Instance 999)!"});
        lines = lines_of([&] { EXPECT_EQ(DisplayHBAGeneralInformation(999), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"Unable to locate the specified HBA (Instance 999)!"});

        // In XML mode the same failure becomes a complete document with status 1, while the
        // function still returns 8. The flag is cleared before the checks so that a failing one
        // cannot leave it set.
        bXmlOutPut = 1;
        lines = lines_of([&] { EXPECT_EQ(DisplayHBAGeneralInfoByDevNum(999), 8); });
        bXmlOutPut = 0;
        EXPECT_TRUE(has_line(lines, "    <Status> 1 </Status>"));
        EXPECT_TRUE(has_line(lines, "    <ErrorMsg> Unable to locate the specified HBA (Instance 999)! </ErrorMsg>"));
        EXPECT_EQ(lines.back(), "</Brenik>");
    });
}

// The second argument is a mask: 1 prints the NQN, 2 the host id, 3 both. A mask of 0 prints
// nothing and still counts as success, whereas a null port returns 8.
TEST(NvmeHostIdentity, ByMaskAndFailure) {
    json host = list_host();
    fvtest::on_host(host, [] {
        SDMDevice *port = fvtest::port_of(kPortA1);
        ASSERT_NE(port, nullptr);
        NVMEHOSTINFO info{};
        ASSERT_EQ(SDGetNVMeHostInfo(port->DeviceHandle, 0, &info), 0u);
        const std::string nqn = morix::host_nqn_text(info);
        const std::string id = morix::host_id_text(info);
        // An empty name would let the line comparison below pass without showing anything, so the
        // test insists on a real one first.
        ASSERT_FALSE(nqn.empty());
        EXPECT_EQ(lines_of([&] { EXPECT_EQ(DisplayNVMeHostInfo(port, 1), 0); }),
                  std::vector<std::string>{"Host NQN       : " + nqn});
        EXPECT_EQ(lines_of([&] { EXPECT_EQ(DisplayNVMeHostInfo(port, 2), 0); }),
                  std::vector<std::string>{"Host ID        : " + id});
        EXPECT_EQ(lines_of([&] { EXPECT_EQ(DisplayNVMeHostInfo(port, 3), 0); }).size(), 2u);
        EXPECT_TRUE(lines_of([&] { EXPECT_EQ(DisplayNVMeHostInfo(port, 0), 0); }).empty());
        EXPECT_EQ(DisplayNVMeHostInfo(nullptr, 3), 8);

        // A virtual port has no NVMe host identity.
        SDMDevice *vport = fvtest::port_of(kVportA);
        ASSERT_NE(vport, nullptr);
        // The failure shows only in the result: both lines are still printed, with "N/A" for the
        // name and 32 zero digits for the id.
        EXPECT_EQ(lines_of([&] { EXPECT_EQ(DisplayNVMeHostInfo(vport, 3), 8); }),
                  (std::vector<std::string>{"Host NQN       : N/A", "Host ID        : " + std::string(32, '0')}));
    });
}

// ---- adapter information ------------------------------------------------------

constexpr uint32_t kInfo25 = 1, kInfo21 = 2, kInfo12 = 3;
// Shared by the host description and the flash calls in the test, which find the adapter by its
// serial number.
constexpr char kSerial12[] = "INFO12";

// Each adapter keeps its image version in a different place: INFO25 in a memo block in flash
// region 0xDF, INFO21 in the "RM" field of its VPD, and INFO12 in its firmware region, where the
// test writes it later.
json information_host() {
    const json regions = json::array(
        {fvtest::region(0xDF, 0x604000, 0x100, fvtest::memo_block({.ffv = {0, 0, 0, 0}, .mbi = {8, 1, 2}}))});
    return bktest::host(json::array({
        fvtest::adapter("INFO25", 0x2261, {kInfo25}, {{"flash", {{"regions", regions}}}}),
        fvtest::adapter("INFO21", 0x8031, {kInfo21}, {{"vpd", fvtest::vpd_with({{"RM", "080102"}})}}),
        fvtest::adapter(kSerial12, 0x2532, {kInfo12}),
    }));
}

TEST(AdapterInformation, ImageVersionsByChipType) {
    fvtest::on_host(information_host(), [] {
        const auto firmware = bksim::flash_region(kSerial12, 0x01);
        ASSERT_TRUE(firmware);
        // Makes sure the write below stays inside the region: it starts at 0x3FFC0, which is 64
        // bytes before 0x40000, and is seven bytes long.
        ASSERT_GE(firmware->size, 0x40000u);
        // Four letters followed by the version bytes 2, 1 and 11, which are expected back as
        // "2.01.11". This has to happen before the view of INFO12 is printed.
        bksim::flash_write(kSerial12, firmware->start + 0x3FFC0, fvtest::Bytes{'Z', 'M', 'B', 'V', 2, 1, 11});

        const auto info = [](uint32_t host) {
            return lines_of([&] { EXPECT_EQ(PrintHBAInformation(fvtest::port_of(host)), 0); });
        };
        auto lines = info(kInfo25);
        EXPECT_EQ(value_of(lines, "Flash Image Version"), "8.01.02");
        EXPECT_EQ(value_of(lines, "Family Firmware Version"), "N/A");
        EXPECT_EQ(value_of(lines, "Device YDQ ID"), "YDQ2261");
        EXPECT_EQ(value_of(lines, "Serial Number"), "INFO25");
        EXPECT_EQ(lines.front(), kDash);
        const SDMDevice *p25 = fvtest::port_of(kInfo25);
        const CHIPPROPERTY &pci = p25->DeviceChipProperty;
        char location[96];
        // The slot number packs two values: the low three bits are the function and the five above
        // them the device. A slot number of 0x0A would read as device 1, function 2.
        std::snprintf(location, sizeof location, "PCI bus %d device %d function %d", pci.PciBusNumber,
                      (pci.PciSlotNumber >> 3) & 0x1F, pci.PciSlotNumber & 7);
        EXPECT_EQ(value_of(lines, "PCI Location"), location);

        lines = info(kInfo21);
        // The VPD holds the version as digits, so "080102" keeps its leading zero; the bytes 8, 1,
        // 2 of INFO25 give "8.01.02" instead.
        EXPECT_EQ(value_of(lines, "Flash Image Version"), "08.01.02");
        EXPECT_EQ(value_of(lines, "Family Firmware Version"), "N/A");

        lines = info(kInfo12);
        EXPECT_EQ(value_of(lines, "Flash Image Version"), "2.01.11");
        // This chip prints no family line at all, unlike the two above, which print one with
        // "N/A".
        EXPECT_EQ(value_of(lines, "Family Firmware Version"), "<none>");
        EXPECT_NE(value_of(lines, "Firmware Update Lockdown"), "<none>");

        // A null port is accepted and answers 0 here, while DisplayNVMeHostInfo returns 8 for it.
        EXPECT_EQ(PrintHBAInformation(nullptr), 0);
    });
}

}  // namespace

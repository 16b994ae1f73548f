// The SAN congestion management profile over the simulated host: the option
// checks and the settings they make, applying them to a port and to every
// port of an adapter (what reaches the driver, the refusals), the displays
// of a port's and an adapter's profile on the console and in XML, the NVRAM
// disable switch, and a profile read back by a new process.
#include "morix/sancongprofile.h"

#include "morix/corefeature.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "monitor_test_support.h"
#include "bk_nvram_param.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using consoletest::console_text;
using consoletest::XmlOutput;
using vhtest::on_view_host;

// Driver attribute words: congestion management v1, v2 and profiles, or
// congestion management without profiles.
constexpr std::uint32_t kProfiles = 0x16800000u;
// This bit is also part of kProfiles, so the two words differ only in the bits that profiles need
// on top.
constexpr std::uint32_t kScmOnly = 0x00800000u;

// Ports: 1 on chip type 24; 2 and 3 on one chip type 25 adapter with
// profile support, and virtual port 7 on port 2; 4 (congestion management
// without profiles) and 5 (neither) on another chip type 25 adapter.
constexpr std::uint32_t kChip24 = 1;
constexpr std::uint32_t kFirst = 2;
constexpr std::uint32_t kSecond = 3;
constexpr std::uint32_t kScmOnlyPort = 4;
constexpr std::uint32_t kNoScmPort = 5;
constexpr std::uint32_t kVirtual = 7;
using scmtest::kCbScmMgmt;
// The status the tests inject as a driver error. No test expects this number back: the functions
// turn it into their own results, such as -1 or 264.
constexpr std::uint32_t kDriverFailure = 6;

// The attribute word is all that differs between the physical ports, so a difference in behaviour
// comes from it or from the adapter's chip.
json port_with(std::uint32_t host_no, std::uint32_t attributes) {
    return bktest::phys_port(host_no, {{"attrib", attributes}});
}

// Two functions with the same first number, 0x42, put ports 2 and 3 on one adapter, which is what
// the commands for a whole adapter go by. The virtual port sits in the same function as port 2.
json profile_host() {
    // Given the same attributes as the profile ports, so a refusal of this port can only come from
    // its being virtual.
    const json virtual_port = bktest::virt_port(kVirtual, 1, {{"port_id", 0x010101}, {"attrib", kProfiles}});
    return bktest::host(json::array({
        bktest::adapter("F24", 0x2031,
                        json::array({bktest::function(0x41, 0, 0, json::array({port_with(kChip24, 0xF6800000u)}))}),
                        {{"model", "M24"}}),
        bktest::adapter("P25", 0x2261,
                        json::array({
                            bktest::function(0x42, 0, 0, json::array({port_with(kFirst, kProfiles), virtual_port})),
                            bktest::function(0x42, 0, 1, json::array({port_with(kSecond, kProfiles)})),
                        }),
                        {{"model", "M25"}}),
        bktest::adapter("Q25", 0x2261,
                        json::array({
                            bktest::function(0x43, 0, 0, json::array({port_with(kScmOnlyPort, kScmOnly)})),
                            bktest::function(0x43, 0, 1, json::array({port_with(kNoScmPort, 0)})),
                        }),
                        {{"model", "Q25"}}),
    }));
}

// The virtual port's record is looked up in another way than those of the physical ports; the
// tests can use either kind of number here.
SDMDevice& port(std::uint32_t host_no) {
    return host_no == kVirtual ? vhtest::core_record(kVirtual) : vhtest::port(host_no);
}

// The format must take the device number as %u and then the model as %s, and the text is cut at
// 255 characters. It reads the port's record, so it may be called only while a host is set up.
std::string about(const char* format, std::uint32_t host_no) {
    char text[256];
    std::snprintf(text, sizeof text, format, port(host_no).DeviceNumber,
                  port(host_no).DeviceNodeProperty.Model);
    return text;
}

// The options as the command line gives them, after a reset.
void give_options(const std::vector<std::pair<const char*, const char*>>& options) {
    // The options are kept for the whole process, so those of an earlier test or case would still
    // count without this reset. An empty list leaves no option given.
    InitializeScmrProfile();
    char message[SCMR_PROFILE_MESSAGE_SIZE] = {};
    for (const auto& [name, value] : options) {
        // Parsing only checks an option and fills in the message; the call below is what stores
        // it. Both are needed, in the order a command line would use.
        ASSERT_EQ(ParseScmrProfileParams(name, value, message), 0) << name << " " << value;
        ASSERT_EQ(AddScmrProfileParamValue(name, value), 0);
    }
}

bool has_line(const vhtest::Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- The options ---------------------------------------------------------------------

constexpr char kBadSetting[] = "Invalid/unsupported congestion management profile setting!";
constexpr char kRevertRefusal[] =
    "Unsupported congestion management profile setting! Valid input is 0 (driver default) or 1 (NVRAM)!";
constexpr char kActivationRefusal[] =
    "Unsupported congestion management profile setting! Valid input is 0 (Monitor only), 1 (Conservative), 2 "
    "(Moderate) or 3 (Aggressive)!";

TEST(ScmrProfileOptions, ParseChecksNamesAndValues) {
    struct Case {
        const char* name;
        const char* value;
        int result;
        const char* message;  // null: the buffer keeps its text
    };
    // Names match in short or long form and in either case of letters. A well-formed number out of
    // range, "4", gets the text that lists the valid values, whereas "-1", "x" and "2x" are not
    // taken as numbers and get the general text. 4294967298 is 2 to the power of 32, plus 2.
    const Case cases[] = {
        {"ac", "2", 0, nullptr},
        {"Activation", "3", 0, nullptr},
        {"rd", "0", 0, nullptr},
        {"REVERTTODRV", "", 0, nullptr},  // an empty value counts as 0
        {"AC", "4", 60, kActivationRefusal},
        {"AC", "-1", 60, kBadSetting},
        {"AC", "x", 60, kBadSetting},
        {"AC", "2x", 60, kBadSetting},
        // Beyond 32 bits: refused, not wrapped into 2.
        {"AC", "4294967298", 60, kBadSetting},
        {"RD", "1", 60, kRevertRefusal},
        {"Profile", "0", 60, kBadSetting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        // A short text left in the buffer does not cut the message.
        char message[SCMR_PROFILE_MESSAGE_SIZE] = "ab";
        EXPECT_EQ(ParseScmrProfileParams(c.name, c.value, message), c.result);
        // The old text "ab" must survive a success untouched and be replaced in full on a refusal.
        EXPECT_STREQ(message, c.message != nullptr ? c.message : "ab");
    }
    char message[SCMR_PROFILE_MESSAGE_SIZE] = {};
    // Null arguments answer -1, apart from the 60 for a bad name or value, and a caller can tell
    // the two.
    EXPECT_EQ(ParseScmrProfileParams(nullptr, "0", message), -1);
    EXPECT_EQ(ParseScmrProfileParams("AC", nullptr, message), -1);
    EXPECT_EQ(ParseScmrProfileParams("AC", "0", nullptr), -1);
    // This check takes the option by number, 0 for "RD" and 1 for "AC", the numbers
    // ValidateScmrProfileParamName gives. 2 names no option.
    EXPECT_EQ(ValidateScmrProfileParamValue(2, 0, message), 60);
    EXPECT_STREQ(message, kBadSetting);
    // The value 3 is valid for "AC", so the -1 comes from the missing buffer alone.
    EXPECT_EQ(ValidateScmrProfileParamValue(1, 3, nullptr), -1);
}

TEST(ScmrProfileOptions, StoreAndLookUp) {
    InitializeScmrProfile();
    // -1 means not given. It has to differ from 0, which is a real value for both options.
    EXPECT_EQ(GetScmrProfileParamValue("AC"), -1);
    // Stored under the long name in small letters and found below under another spelling and under
    // the short name: all spellings lead to one entry. "RD" stays unset.
    EXPECT_EQ(AddScmrProfileParamValue("activation", "2"), 0);
    EXPECT_EQ(GetScmrProfileParamValue("Activation"), 2);
    EXPECT_EQ(GetScmrProfileParamValue("ac"), 2);
    EXPECT_EQ(GetScmrProfileParamValue("RD"), -1);
    EXPECT_EQ(AddScmrProfileParamValue("Other", "1"), -1);
    EXPECT_EQ(AddScmrProfileParamValue(nullptr, "1"), -1);
    EXPECT_EQ(GetScmrProfileParamValue(nullptr), -1);
    EXPECT_EQ(ValidateScmrProfileParamName("rd"), 0);
    EXPECT_EQ(ValidateScmrProfileParamName("Ac"), 1);
    EXPECT_EQ(ValidateScmrProfileParamName(nullptr), -1);
    // The second reset shows that a stored value goes away, and leaves none behind for the tests
    // that follow.
    InitializeScmrProfile();
    EXPECT_EQ(GetScmrProfileParamValue("AC"), -1);
}

// The settings the options make: "RD" hands control to the driver with the
// conservative policy, "AC" activates an NVRAM policy and wins over "RD".
TEST(ScmrProfileOptions, SettingsFromTheOptions) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> options;
        int result;
        std::uint8_t control;
        std::uint8_t policy;
    };
    // "AC" sets control to 1 and its value becomes the policy; "RD" sets control to 0 and policy
    // to 1. "AC" wins in either order, and also with the value 0, since 0 counts as given: that
    // case yields control 1 and policy 0. With no option the answer is 265 and the settings keep
    // their bytes.
    const Case cases[] = {
        {{{"ac", "2"}}, 0, 1, 2},
        {{{"rd", "0"}}, 0, 0, 1},
        {{{"RD", "0"}, {"AC", "3"}}, 0, 1, 3},
        {{{"AC", "0"}, {"RD", "0"}}, 0, 1, 0},
        {{}, 265, 0xEE, 0xEE},
    };
    on_view_host(profile_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.options.size());
            give_options(c.options);
            // Filled with 0xEE, a value no case produces, so that fields left alone can be told
            // from fields set to 0.
            ScmrProfileSettings settings{0xEE, 0xEE, 0xEE};
            EXPECT_EQ(UpdateSCMRProfileUserSettings(&port(kFirst), &settings), c.result);
            EXPECT_EQ(settings.Control, c.control);
            EXPECT_EQ(settings.Policy, c.policy);
        }
        // From here on a valid option is given, so the refusals below are due to the port or the
        // null pointers. A port without profile support answers 265, the same as no option at all;
        // chip type 24 answers -1.
        give_options({{"ac", "1"}});
        ScmrProfileSettings settings{};
        EXPECT_EQ(UpdateSCMRProfileUserSettings(&port(kScmOnlyPort), &settings), 265);
        EXPECT_EQ(UpdateSCMRProfileUserSettings(&port(kChip24), &settings), -1);
        EXPECT_EQ(UpdateSCMRProfileUserSettings(nullptr, &settings), -1);
        EXPECT_EQ(UpdateSCMRProfileUserSettings(&port(kFirst), nullptr), -1);
    });
}

// ---- Applying the options ---------------------------------------------------------------

TEST(ScmrProfileConfigure, NoOptionSendsNothing) {
    on_view_host(profile_host(), [] {
        // Only resets, which leaves no option given.
        give_options({});
        int result = -2;
        vhtest::Lines printed;
        const auto journal = bktest::journal_calls(kCbScmMgmt, [&] {
            printed = vhtest::printed_by([&] { result = ConfigureHBAPortSCMRProfile(&port(kFirst)); });
        });
        EXPECT_EQ(result, 265);
        EXPECT_EQ(printed, vhtest::Lines{"Command aborted. No change in congestion management profile!"});
        // The command is dropped before the driver is asked anything, not even for the current
        // profile. The 265 is the same answer UpdateSCMRProfileUserSettings gives without options.
        EXPECT_TRUE(journal.empty());
    });
}

// A new profile reaches the driver and the NVRAM, and a new process reads
// it back.
TEST(ScmrProfileConfigure, AProfileSetIsReadByANewProcess) {
    on_view_host(profile_host(), [] {
        // "AC" with 3 should make control 1 and policy 3, the values the new process looks for
        // further down.
        give_options({{"AC", "3"}});
        int result = -2;
        vhtest::Lines printed;
        const auto journal = bktest::journal_calls(kCbScmMgmt, [&] {
            printed = vhtest::printed_by([&] { result = ConfigureHBAPortSCMRProfile(&port(kFirst)); });
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed,
                  vhtest::Lines{about("HBA %u (%s) configuration has been updated. System reboot not required.", kFirst)});
        // Set, then read back.
        ASSERT_EQ(journal.size(), 2u);
        EXPECT_EQ(journal[0].host_no, kFirst);
    });
    // The new process shares none of this one's options or device records, so a profile found
    // there must have been kept by the simulated host.
    brenik::testing::expect_in_child([] {
        // The same host without dropping what the first process kept.
        brenik::timeseam::enable_virtual();
        bktest::use_host(profile_host());
        // The devices are read only after the clock and the host are in place, and before the
        // first lookup of a port.
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        // The 0xEE bytes make sure that the control and policy checked below were really read.
        ScmrProfileSettings settings{0xEE, 0xEE, 0xEE};
        EXPECT_EQ(CoreGetSCMRProfile(&port(kFirst), &settings), 0);
        EXPECT_EQ(settings.Control, 1);
        EXPECT_EQ(settings.Policy, 3);
        const vhtest::Lines shown = vhtest::printed_by([] { DisplayHBAPortSCMRProfile(&port(kFirst), 0, 0); });
        EXPECT_TRUE(has_line(shown, "KPLM Profile Management        : NVRAM"));
        EXPECT_TRUE(has_line(shown, "KPLM Profile Activation        : Aggressive"));
        // The other port of the adapter kept its own.
        EXPECT_EQ(CoreGetSCMRProfile(&port(kSecond), &settings), 0);
        // Port 3 still has policy 0. The command for one port must not reach its neighbour on the
        // same adapter.
        EXPECT_EQ(settings.Policy, 0);
    });
}

TEST(ScmrProfileConfigure, Refusals) {
    struct Case {
        const char* name;
        std::uint32_t host_no;
        bool all_ports;  // through the adapter command
        int result;
        std::string message;
    };
    on_view_host(profile_host(), [] {
        // Built inside the host, as about() needs the port records. For chip type 24 the port
        // command answers 7 and the adapter command 121, each with its own text; for missing
        // profile support both give 120 and the same text.
        const Case cases[] = {
            {"chip type 24, port", kChip24, false, 7,
             about("Operation not supported or disabled with current HBA %u (%s)!", kChip24)},
            {"chip type 24, adapter", kChip24, true, 121,
             about("Congestion management is not supported with HBA %u (%s)", kChip24)},
            {"no profile support, port", kScmOnlyPort, false, 120, "Command aborted (Unsupported OS or driver)!"},
            {"no profile support, adapter", kScmOnlyPort, true, 120, "Command aborted (Unsupported OS or driver)!"},
        };
        // A valid option is stored first, or the commands could end with 265 for want of a change
        // rather than with the refusals under test.
        give_options({{"AC", "1"}});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int result = -2;
            const vhtest::Lines printed = vhtest::printed_by([&] {
                result = c.all_ports ? ConfigureAdapterSCMRProfile(&port(c.host_no), 1)
                                     : ConfigureHBAPortSCMRProfile(&port(c.host_no));
            });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(printed, vhtest::Lines{c.message});
        }
        EXPECT_EQ(ConfigureHBAPortSCMRProfile(nullptr), 8);
        EXPECT_EQ(ConfigureAdapterSCMRProfile(nullptr, 1), 8);
        // The virtual port is refused, naming its port name.
        const std::string text = "Option is not available with virtual port HBA (" +
                                 monitortest::colon_wwn(port(kVirtual).DevicePortProperty.WWN) + ")!";
        int result = -2;
        const vhtest::Lines printed =
            vhtest::printed_by([&] { result = ConfigureAdapterSCMRProfile(&port(kVirtual), 0); });
        EXPECT_EQ(result, 286);
        EXPECT_EQ(printed, vhtest::Lines{text});
    });
}

// Every physical port of the adapter is configured; the second port's
// status is the answer even when the first port failed, and the other way
// round.
TEST(ScmrProfileConfigure, AllPortsAnswerTheLastPort) {
    struct Case {
        std::uint32_t failing;
        int result;
    };
    // If port 2 fails, port 3 still succeeds and the answer is 0; if port 3 fails, the answer is
    // -1 although port 2 was set. A caller cannot conclude from 0 that every port took the
    // profile.
    for (const Case c : {Case{kFirst, 0}, Case{kSecond, -1}}) {
        SCOPED_TRACE(c.failing);
        on_view_host(profile_host(), [&] {
            give_options({{"ac", "2"}});
            // Injected for one port only, and after the options are stored, so the command meets
            // the failure at that port's set call.
            bksim::inject_status(c.failing, kCbScmMgmt, kDriverFailure);
            int result = -2;
            const auto journal = bktest::journal_calls(
                kCbScmMgmt, [&] { result = ConfigureAdapterSCMRProfile(&port(kFirst), 1); });
            EXPECT_EQ(result, c.result);
            std::vector<std::uint64_t> hosts;
            for (const auto& entry : journal) hosts.push_back(entry.host_no);
            // The other port's profile is set and read back; the failed
            // set (answered before the driver, so not in the journal) is
            // not read back; the virtual port is left out.
            const std::uint64_t other = c.failing == kFirst ? kSecond : kFirst;
            // Port 3 twice when port 2 fails, port 2 twice when port 3 fails. This also shows that
            // a failure at the first port does not stop the second from being configured.
            EXPECT_EQ(hosts, (std::vector<std::uint64_t>{other, other}));
        });
    }
}

// ---- The displays --------------------------------------------------------------------------

// The driver's control and policy as the display names them.
TEST(ScmrProfileDisplay, ControlAndPolicyNames) {
    struct Case {
        std::uint8_t control;
        std::uint8_t policy;
        const char* management;
        const char* activation;
    };
    // Control 1 and 3 both read "NVRAM", and 0 reads "Driver Settings". Policy 4 has a name
    // although the "AC" option accepts no more than 3; 5 and 0xFF are "Unknown".
    const Case cases[] = {
        {0, 0, "Driver Settings", "Monitor Only"}, {1, 1, "NVRAM", "Conservative"}, {1, 2, "NVRAM", "Moderate"},
        {1, 3, "NVRAM", "Aggressive"},            {1, 4, "NVRAM", "Defensive"},    {1, 5, "NVRAM", "Unknown"},
        {3, 0xFF, "NVRAM", "Unknown"},
    };
    on_view_host(profile_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.activation);
            // The order is a first field left at 0, then control, then policy. The settings go
            // straight to CoreSetSCMRProfile, past the option checks, which would refuse a policy
            // of 4 or more.
            const ScmrProfileSettings wanted{0, c.control, c.policy};
            ASSERT_EQ(CoreSetSCMRProfile(&port(kFirst), &wanted), 0);
            int result = -2;
            const vhtest::Lines shown =
                vhtest::printed_by([&] { result = DisplayHBAPortSCMRProfile(&port(kFirst), 0, 0); });
            EXPECT_EQ(result, 0);
            // Eleven lines with fixed places: the rule first, the three KPLM lines last. The
            // indexes below rely on this count.
            ASSERT_EQ(shown.size(), 11u);
            EXPECT_EQ(shown[0], std::string(60, '-'));
            EXPECT_EQ(shown[1], "HBA Model                      : M25");
            EXPECT_EQ(shown[8], "KPLM Configuration Status      : Enable");
            EXPECT_EQ(shown[9], std::string("KPLM Profile Management        : ") + c.management);
            EXPECT_EQ(shown[10], std::string("KPLM Profile Activation        : ") + c.activation);
        }
    });
}

// A driver with congestion management but no profiles: only the NVRAM's
// switch, and success.
TEST(ScmrProfileDisplay, WithoutProfileSupportOnlyTheSwitch) {
    // The console says "Enable" where the XML says "Enabled", so each case carries both words.
    struct Case {
        std::uint32_t disable;
        const char* console;
        const char* xml;
    };
    for (const Case c : {Case{0, "Enable", "Enabled"}, Case{1, "Disable", "Disabled"}}) {
        SCOPED_TRACE(c.console);
        on_view_host(profile_host(), [&] {
            // The NVRAM value is a disable switch: 1 must show as "Disable" and 0 as "Enable".
            ASSERT_TRUE(bktest::set_nvram(&port(kScmOnlyPort), {{NVRAMVarDisableScm, c.disable}}));
            int result = -2;
            const vhtest::Lines shown =
                vhtest::printed_by([&] { result = DisplayHBAPortSCMRProfile(&port(kScmOnlyPort), 0, 0); });
            EXPECT_EQ(result, 0);
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), std::string("KPLM Configuration Status      : ") + c.console);
            // Two fewer than the eleven lines of a port with profiles: the management and
            // activation lines are missing.
            EXPECT_EQ(shown.size(), 9u) << "no profile lines";

            // Created only after the console check, as output is XML for as long as this object
            // lives.
            const XmlOutput xml;
            const std::string text =
                console_text([&] { result = DisplayHBAPortSCMRProfile(&port(kScmOnlyPort), 1, 1); });
            EXPECT_EQ(result, 0);
            EXPECT_NE(text.find(std::string("\t<KPLM>\n\t\t<KPLMConfigurationStatus>") + c.xml +
                                "</KPLMConfigurationStatus>\n\t</KPLM>\n"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("ProfileManagement"), std::string::npos);
        });
    }
}

TEST(ScmrProfileDisplay, XmlProfileElements) {
    on_view_host(profile_host(), [] {
        const ScmrProfileSettings wanted{0, 1, 2};
        ASSERT_EQ(CoreSetSCMRProfile(&port(kFirst), &wanted), 0);
        // The switch is off while a profile is set. The report must give both, "Disabled" and the
        // profile's own names, as one does not hide the other.
        ASSERT_TRUE(bktest::set_nvram(&port(kFirst), {{NVRAMVarDisableScm, 1}}));
        const XmlOutput xml;
        int result = -2;
        const std::string text = console_text([&] { result = DisplayHBAPortSCMRProfile(&port(kFirst), 1, 1); });
        EXPECT_EQ(result, 0);
        // With profiles the status element is ConfigurationStatus; without them, in the test
        // above, it is KPLMConfigurationStatus. A program that reads the report has to know both.
        EXPECT_NE(text.find("\t<KPLM>\n\t\t<ConfigurationStatus>Disabled</ConfigurationStatus>\n"
                            "\t\t<ProfileManagement>NVRAM</ProfileManagement>\n"
                            "\t\t<ProfileActivation>Moderate</ProfileActivation>\n\t</KPLM>\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;
    });
}

TEST(ScmrProfileDisplay, ProfileThatCannotBeRead) {
    struct Case {
        const char* name;
        std::uint32_t host_no;
        // A format and not a finished text, because this table is built before the host exists and
        // about() can fill it in only afterwards.
        const char* format;
    };
    const Case cases[] = {
        {"chip type 24", kChip24, "Operation not supported or disabled with current HBA %u (%s)!"},
        {"no congestion management", kNoScmPort,
         "Unable to retrieve congestion management profile settings of HBA %u (%s)!"},
    };
    on_view_host(profile_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int result = -2;
            const vhtest::Lines shown =
                vhtest::printed_by([&] { result = DisplayHBAPortSCMRProfile(&port(c.host_no), 0, 0); });
            // Both ports answer 264, so it is the last printed line that tells an unsupported chip
            // from a profile that could not be read.
            EXPECT_EQ(result, 264);
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), about(c.format, c.host_no));
        }
        // The NVRAM cannot be read: the profile neither.
        bksim::inject_status(kFirst, 21, kDriverFailure);
        // This port has profile support and could be displayed in the tests above; the failed
        // NVRAM read alone is enough to make its display fail.
        EXPECT_EQ(DisplayHBAPortSCMRProfile(&port(kFirst), 0, 0), 264);
        const vhtest::Lines none = vhtest::printed_by([] { EXPECT_EQ(DisplayHBAPortSCMRProfile(nullptr, 0, 0), 8); });
        EXPECT_EQ(none, vhtest::Lines{"Adapter not found!"});
    });
}

// The adapter display: one port, or every port of the adapter with the
// last port's result; chip type 24 refused.
TEST(ScmrProfileDisplay, AdapterDisplay) {
    on_view_host(profile_host(), [] {
        int result = -2;
        std::string text = console_text([&] { result = DisplayAdapterSANCongMgmtOption(&port(kFirst), 0); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(consoletest::occurrences(text, "KPLM Profile Activation"), 1u);

        text = console_text([&] { result = DisplayAdapterSANCongMgmtOption(&port(kFirst), 1); });
        EXPECT_EQ(result, 0);
        // Two, not three: the virtual port on port 2 is not shown.
        EXPECT_EQ(consoletest::occurrences(text, "KPLM Profile Activation"), 2u);

        // The second port's read fails: its result is the adapter's.
        bksim::inject_status(kSecond, 21, kDriverFailure);
        text = console_text([&] { result = DisplayAdapterSANCongMgmtOption(&port(kFirst), 1); });
        EXPECT_EQ(result, 264);
        // The first port is still displayed in full. As the last port's result is the answer, a
        // failure there is reported even after a good first port.
        EXPECT_EQ(consoletest::occurrences(text, "KPLM Profile Activation"), 1u);

        {
            const XmlOutput xml;
            text = console_text([&] { result = DisplayAdapterSANCongMgmtOption(&port(kFirst), 1); });
            // Success again: the injected failure was used up by the display before, so no reset
            // is needed between the two.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(consoletest::occurrences(text, "<KPLM>"), 2u);
            // Each port has its own KPLM element, but the report for the adapter ends with one
            // status, not one per port.
            EXPECT_EQ(consoletest::occurrences(text, "<Status>"), 1u) << text;
        }

        const vhtest::Lines refused =
            vhtest::printed_by([&] { result = DisplayAdapterSANCongMgmtOption(&port(kChip24), 1); });
        EXPECT_EQ(result, 121);
        EXPECT_EQ(refused, vhtest::Lines{about("Congestion management is not supported with HBA %u (%s)", kChip24)});
        const vhtest::Lines none =
            vhtest::printed_by([&] { result = DisplayAdapterSANCongMgmtOption(nullptr, 1); });
        EXPECT_EQ(result, 8);
        // The result for a null device is 8, as in the port display, but the text is another one:
        // the port display prints "Adapter not found!".
        EXPECT_EQ(none, vhtest::Lines{"No compatible HBA(s) found in current system !"});
    });
}

// ---- The NVRAM switch ----------------------------------------------------------------------

TEST(ScmrProfileNvram, DisableSwitch) {
    on_view_host(profile_host(), [] {
        ASSERT_TRUE(bktest::set_nvram(&port(kFirst), {{NVRAMVarDisableScm, 1}}));
        // The answer is the switch itself, so 1 means that congestion management is disabled. Both
        // values are written and read back, which shows that the answer follows the NVRAM.
        EXPECT_EQ(GetAdapterNvramScmDisableOpt(&port(kFirst)), 1);
        ASSERT_TRUE(bktest::set_nvram(&port(kFirst), {{NVRAMVarDisableScm, 0}}));
        EXPECT_EQ(GetAdapterNvramScmDisableOpt(&port(kFirst)), 0);
        // Unreadable, or an older chip: disabled.
        bksim::inject_status(kFirst, 21, kDriverFailure);
        // The NVRAM still holds 0 from above, so this 1 comes from the failed read: when in doubt
        // the function answers disabled, and has no separate error value.
        EXPECT_EQ(GetAdapterNvramScmDisableOpt(&port(kFirst)), 1);
        // The NVRAM of this port is set to 0 on purpose. The answer is still 1, so it is decided
        // by the chip type and not by the stored value.
        ASSERT_TRUE(bktest::set_nvram(&port(kChip24), {{NVRAMVarDisableScm, 0}}));
        EXPECT_EQ(GetAdapterNvramScmDisableOpt(&port(kChip24)), 1);
        EXPECT_EQ(GetAdapterNvramScmDisableOpt(nullptr), 1);
    });
}

}  // namespace

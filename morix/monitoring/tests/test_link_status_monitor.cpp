// The console link status monitor on its worker thread, with a pseudo-
// terminal as standard input and the virtual clock moved whenever the
// monitor sleeps: its CSV logs (names, host lines, headers, a line per entry
// and pass, the FCoE port's four counters), its passes and waits, the keys
// that switch the baseline mode, the pass number every end leaves at 0, a
// stop from another thread during an interval, and a long run that keeps
// the heap; with the option table, the displays and the log writer.
#include "morix/linkstatus.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/ossimpl.h"
#include "morix/sdmdevice.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "monitor_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace ts = brenik::timeseam;
using bktest::json;
using vhtest::on_view_host;
using namespace consoletest;
using namespace monitortest;
using Fields = std::vector<std::string>;

constexpr std::uint32_t kPort = 1;
constexpr std::uint64_t kCbStatistics = 37;  // the port's and each target's counters
constexpr std::uint64_t kCbResetStatistics = 61;
constexpr std::uint32_t kTargetLinkFailures = 10;
constexpr std::uint32_t kPortLinkFailures = 100;
constexpr char kSixHeader[] =
    "Time,WWPN,Link Failure,Loss of Sync,Loss of Signal,Invalid CRC,Primity Sequence Protocol Error,Invalid Trans "
    "Word";

// Model M, serial ABC; port 1 counts its own link errors, each target 10
// link failures and a few other counters.
json monitored_host(int device_id = 0x2261, std::uint32_t targets = 1) {
    json remotes = json::array();
    for (std::uint32_t t = 1; t <= targets; ++t)
        remotes.push_back(scsi_target(t, {{"statistics",
                                           {{"TotalLinkFailures", kTargetLinkFailures},
                                            {"TotalLossOfSync", 2},
                                            {"TotalLossOfSignals", 3},
                                            {"PrimitiveSeqProtocolErrorCount", 4},
                                            {"InvalidTransmissionWordCount", 5},
                                            {"InvalidCRCCount", 6}}}}));
    const json counters = {{"TotalLinkFailures", kPortLinkFailures},
                           {"TotalLossOfSync", 11},
                           {"TotalLossOfSignals", 12},
                           {"PrimitiveSeqProtocolErrorCount", 13},
                           {"InvalidTransmissionWordCount", 14},
                           {"InvalidCRCCount", 15}};
    json port = bktest::phys_port(kPort, {{"statistics", counters}, {"remote_ports", remotes}});
    return adapter_host("ABC", {port}, device_id, {{"model", "M"}});
}

SDMDevice& port() { return vhtest::port(kPort); }

// The one file in `dir` whose name holds `part`; empty when there is none.
std::string log_in(const std::string& dir, const std::string& part) {
    for (const std::string& name : folder_entries(dir))
        if (name.find(part) != std::string::npos) return dir + "/" + name;
    return {};
}

struct ConsoleRun : ConsoleMonitorRun {
    ConsoleRun(const char* passes, const char* rate, const char* log_to = "run.log")
        : ConsoleMonitorRun("link_monitor", passes, rate, log_to, OptionTable::link_status) {}
    std::string port_log() const { return log_in(dir, "_port_"); }
    std::string targets_log() const { return log_in(dir, "_targets_"); }
};

// Runs the monitor through its creator, the clock following its sleeps (and
// `at_sleep` in each); the virtual seconds it took.
std::int64_t run_through_creator(SDMDevice* device, const std::function<void()>& at_sleep = {}) {
    return creator_run_seconds([device] { CreateThreadForLinkStatus(device); }, at_sleep);
}

// The first counter call of pass `pass` with `targets` targets: the port's
// reading, before the pass's keyboard poll.
int port_call_of(int pass, int targets = 1) { return (pass - 1) * (1 + targets) + 1; }

void type_at_pass(ConsoleRun& run, int pass, const char* keys) {
    bksim::on_call(kPort, kCbStatistics, port_call_of(pass), [&run, keys] { type_keys(run.pty, keys); });
}

// Every run leaves the monitor's state as the unified API needs it.
void expect_state_cleared() {
    EXPECT_EQ(g_iRunCount, 0);
    EXPECT_EQ(g_bStopLinkStatus.load(), 0);
    EXPECT_EQ(g_bResetStat, 0);
    EXPECT_EQ(g_bRefreshCurrent, 0);
    EXPECT_EQ(g_bRefreshTotal, 0);
    EXPECT_EQ(g_pLinkStatusList, nullptr);
    EXPECT_EQ(g_pLinkStatusSavedList, nullptr);
}

// ---- The log files ------------------------------------------------------------------------

// The Part's example: run.log on port 1 of model M, serial ABC, at 13:05:09
// on 2 March 2024: a port file and a targets file with the host lines, their
// heads and a line per entry and pass.
TEST(LinkStatusMonitor, LogsEachPassToThePortAndTargetsFiles) {
    on_view_host(monitored_host(0x2261, 2), [] {
        ConsoleRun run("2", "5");
        ASSERT_TRUE(run.pty.ok());
        ts::set_virtual_seconds(utc_seconds(2024, 3, 2, 13, 5, 9));
        ASSERT_EQ(GetPortIndex(&port()), 1);
        const std::int64_t seconds = run_through_creator(&port());
        EXPECT_EQ(seconds, 10) << "a wait after each of two passes";

        const std::string port_name = "run_M_ABC_port_1_03022024130509.csv";
        const std::string targets_name = "run_M_ABC_targets_03022024130509.csv";
        EXPECT_EQ(run.port_log(), run.dir + "/" + port_name);
        EXPECT_EQ(run.targets_log(), run.dir + "/" + targets_name);
        EXPECT_EQ(folder_entries(run.dir).size(), 2u);

        const std::string wwpn = colon_wwn(port().DevicePortProperty.WWN);
        Lines header = host_block("M", "ABC", 1, wwpn);
        header.push_back(kSixHeader);
        for (const std::string& file : {port_name, targets_name}) {
            SCOPED_TRACE(file);
            const Lines lines = lines_of(run.dir + "/" + file);
            ASSERT_GE(lines.size(), kHeaderLines);
            EXPECT_EQ(Lines(lines.begin(), lines.begin() + kHeaderLines), header);
        }
        const auto port_lines = data_lines(run.dir + "/" + port_name);
        ASSERT_EQ(port_lines.size(), 2u);
        EXPECT_EQ(port_lines[0], (Fields{"13:05:09", wwpn, "100", "11", "12", "15", "13", "14"}));
        EXPECT_EQ(port_lines[1][0], "13:05:14");

        // Both targets in each pass, in the port's target list order.
        const auto target_lines = data_lines(run.dir + "/" + targets_name);
        ASSERT_EQ(target_lines.size(), 4u);
        std::vector<std::string> order;
        for (const SDMTarget* t = port().DeviceTargetList.Head; t != nullptr; t = t->Next)
            order.push_back(colon_wwn(t->DiscTargetProperty.PortWWN));
        ASSERT_EQ(order.size(), 2u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(target_lines[i], (Fields{i < 2 ? "13:05:09" : "13:05:14", order[i % 2], "10", "2", "3", "6",
                                               "4", "5"}));
        }

        // The option now names the port file; the terminal was put back.
        char value[USER_HBA_STAT_VALUE_SIZE];
        GetLinkStatusUserConfig("LogToFile", value);
        EXPECT_EQ(value, port_name);
        EXPECT_EQ(run.runner.commands, std::vector<Argv>{kStty});
        expect_state_cleared();
    });
}

// An FCoE function's port file has the four FCoE counters (head and lines);
// its targets file keeps six.
TEST(LinkStatusMonitor, FcoePortFileHasFourCounters) {
    on_view_host(monitored_host(0x8031), [] {
        ConsoleRun run("1", "5", "fcoe");
        ASSERT_TRUE(run.pty.ok());
        ASSERT_NE(isFCoECNA(&port()), 0u);
        run_through_creator(&port());
        const Lines lines = lines_of(run.port_log());
        ASSERT_EQ(lines.size(), kHeaderLines + 1);
        EXPECT_EQ(lines[kHeaderLines - 1], "Time,WWPN,Link Failure,VirtLink Failure,Frame Check,Symbol Error");
        const Fields port_line = split(lines[kHeaderLines]);
        ASSERT_EQ(port_line.size(), 6u);
        // Link failures, virtual link failures, frame check errors, symbol
        // errors; the stamp on the twelve-hour clock.
        EXPECT_EQ(Fields(port_line.begin() + 2, port_line.end()), (Fields{"100", "11", "13", "15"}));
        EXPECT_NE(port_line[0].find('M'), std::string::npos) << port_line[0];

        EXPECT_EQ(lines_of(run.targets_log())[kHeaderLines - 1], kSixHeader);
        const auto target_lines = data_lines(run.targets_log());
        ASSERT_EQ(target_lines.size(), 1u);
        EXPECT_EQ(target_lines[0].size(), 8u);
    });
}

// On chip type 15 the FCoE counters need firmware that reports them; older
// firmware is monitored as an FC port.
TEST(LinkStatusMonitor, OlderFirmwareOfChipType15MonitorsFc) {
    struct Case {
        const char* firmware;
        const char* port_header;
    };
    for (const Case c : {Case{"4.2.1", kSixHeader},
                         Case{"9.12.1", "Time,WWPN,Link Failure,VirtLink Failure,Frame Check,Symbol Error"}}) {
        SCOPED_TRACE(c.firmware);
        json host = monitored_host(0x8001);
        host["adapters"][0]["firmware_version"] = c.firmware;
        on_view_host(host, [&] {
            ConsoleRun run("1", "5");
            ASSERT_TRUE(run.pty.ok());
            ASSERT_EQ(CoreGetYDQType(&port()), 15);
            run_through_creator(&port());
            const Lines lines = lines_of(run.port_log());
            ASSERT_GE(lines.size(), kHeaderLines);
            EXPECT_EQ(lines[kHeaderLines - 1], c.port_header);
        });
    }
}

TEST(LinkStatusMonitor, NoFilesUnlessAsked) {
    struct Case {
        const char* name;
        const char* log_to;
    };
    for (const Case c : {Case{"lower case n/a", "n/a"}, Case{"N/A and more words", "  N/A run.log"}}) {
        SCOPED_TRACE(c.name);
        on_view_host(monitored_host(), [&] {
            ConsoleRun run("2", "5", c.log_to);
            ASSERT_TRUE(run.pty.ok());
            run_through_creator(&port());
            EXPECT_TRUE(folder_entries(run.dir).empty());
            char value[USER_HBA_STAT_VALUE_SIZE];
            GetLinkStatusUserConfig("LF", value);
            EXPECT_STREQ(value, c.log_to) << "the option is kept";
        });
    }
}

// A port without targets gets no targets file.
TEST(LinkStatusMonitor, NoTargetsFileWithoutTargets) {
    on_view_host(monitored_host(0x2261, 0), [] {
        ConsoleRun run("1", "5");
        ASSERT_TRUE(run.pty.ok());
        run_through_creator(&port());
        EXPECT_EQ(folder_entries(run.dir).size(), 1u);
        EXPECT_EQ(data_lines(run.port_log()).size(), 1u);
    });
}

// ---- Passes and waits --------------------------------------------------------------

TEST(LinkStatusMonitor, PassesAndWaits) {
    struct Case {
        const char* name;
        const char* passes;
        const char* rate;
        std::size_t lines;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"one pass does not wait", "1", "5", 1, 0},
        {"AutoPoll 300 makes 256 passes", "300", "5", 256, 256 * 5},
        {"SetRate 0 never waits", "3", "0", 3, 0},
        {"a value without a number is 0 seconds", "2", "x", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(monitored_host(), [&] {
            ConsoleRun run(c.passes, c.rate);
            ASSERT_TRUE(run.pty.ok());
            EXPECT_EQ(run_through_creator(&port()), c.seconds);
            EXPECT_EQ(data_lines(run.port_log()).size(), c.lines);
            EXPECT_EQ(data_lines(run.targets_log()).size(), c.lines);
        });
    }
}

// ---- Keys ------------------------------------------------------------------------------

// Keys typed during a pass and what the target's link failures read in each
// pass: 10 absolute, 0 counted since its baseline of 10 (or, in reset mode,
// without a baseline). A key that sets a mode also resets the port's driver
// statistics.
struct KeyCase {
    const char* name;
    const char* passes;  // "0": non-stop, ended by the abort key after the last pass
    std::vector<std::pair<int, const char*>> keys;
    std::vector<std::string> target_link_failures;
    std::size_t driver_resets;
};

class LinkStatusMonitorKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LinkStatusMonitorKeys, SwitchTheBaselineMode) {
    const KeyCase& c = GetParam();
    on_view_host(monitored_host(), [&] {
        ConsoleRun run(c.passes, "5");
        ASSERT_TRUE(run.pty.ok());
        for (const auto& [pass, keys] : c.keys) type_at_pass(run, pass, keys);
        const int last = static_cast<int>(c.target_link_failures.size());
        if (std::strcmp(c.passes, "0") == 0) type_at_pass(run, last, kAbortKey);
        const auto resets = bktest::journal_calls(kCbResetStatistics, [&] { run_through_creator(&port()); });
        EXPECT_EQ(resets.size(), c.driver_resets);
        std::vector<std::string> read;
        for (const Fields& line : data_lines(run.targets_log())) read.push_back(line.at(2));
        EXPECT_EQ(read, c.target_link_failures);
        expect_state_cleared();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LinkStatusMonitorKeys,
    ::testing::Values(
        KeyCase{"NoKey", "4", {}, {"10", "10", "10", "10"}, 0},
        KeyCase{"ResetCurrent", "4", {{2, "r"}}, {"10", "10", "0", "0"}, 1},
        KeyCase{"UpperXResetsToo", "4", {{2, "X"}}, {"10", "10", "0", "0"}, 1},
        KeyCase{"UpperRDoesNothing", "4", {{2, "R"}}, {"10", "10", "10", "10"}, 0},
        KeyCase{"RefreshCurrentLastsOnePass", "4", {{2, "c"}}, {"10", "10", "0", "10"}, 1},
        KeyCase{"UpperC", "4", {{2, "C"}}, {"10", "10", "0", "10"}, 1},
        // Counted: the reset mode stays set after the refresh pass.
        KeyCase{"RefreshAfterResetCounted", "5", {{2, "r"}, {3, "c"}}, {"10", "10", "0", "0", "0"}, 2},
        // Non-stop: the refresh clears it.
        KeyCase{"RefreshAfterResetNonStop", "0", {{2, "r"}, {3, "c"}}, {"10", "10", "0", "0", "10"}, 2},
        // Refresh total reads absolute values and starts a new baseline.
        KeyCase{"RefreshTotal", "4", {{2, "t"}}, {"10", "10", "10", "10"}, 1},
        KeyCase{"AbortEndsACountedRun", "10", {{3, kAbortKey}}, {"10", "10", "10"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Refresh total drops the old baselines: after the target's counter moved
// from 10 to 15, counts since the new baseline are 0, not 5.
TEST(LinkStatusMonitor, RefreshTotalTakesANewBaseline) {
    for (const char* key : {"t", "T", ""}) {
        SCOPED_TRACE(key);
        on_view_host(monitored_host(), [&] {
            ConsoleRun run("4", "5");
            ASSERT_TRUE(run.pty.ok());
            const std::uint8_t* wwpn = port().DeviceTargetList.Head->DiscTargetProperty.PortWWN;
            std::array<std::uint8_t, 8> target{};
            std::memcpy(target.data(), wwpn, target.size());
            bksim::on_call(kPort, kCbStatistics, port_call_of(2),
                           [target] { bksim::set_remote_counter(kPort, target, kCbStatistics, "TotalLinkFailures", 15); });
            if (*key != '\0') type_at_pass(run, 2, key);
            type_at_pass(run, 3, "r");
            run_through_creator(&port());
            std::vector<std::string> read;
            for (const Fields& line : data_lines(run.targets_log())) read.push_back(line.at(2));
            const char* since = *key != '\0' ? "0" : "5";
            EXPECT_EQ(read, (std::vector<std::string>{"10", "15", "15", since}));
        });
    }
}

// With XML output a run writes one document: the adapter element with a
// LinkStatus element per entry of each pass and the closing status; no
// settings or console columns.
TEST(LinkStatusMonitor, XmlReport) {
    on_view_host(monitored_host(), [] {
        ConsoleRun run("2", "0", "N/A");
        ASSERT_TRUE(run.pty.ok());
        const XmlOutput xml;
        int result = -1;
        const std::string text = console_text([&] { result = StartGetLinkStatus(&port()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
        EXPECT_EQ(occurrences(text, "<?xml"), 1u) << text;
        EXPECT_EQ(occurrences(text, "<LinkStatus"), 4u) << text;
        EXPECT_EQ(text.find("Link Status Settings"), std::string::npos) << text;
        EXPECT_EQ(text.find("General keyboard shortcuts"), std::string::npos) << text;
    });
}

// ---- Ends --------------------------------------------------------------------------------

// A run without a device reports it and leaves the pass number at 0, so
// that the unified API's readings afterwards keep no baselines.
TEST(LinkStatusMonitor, RunWithoutADeviceLeavesNoFirstPass) {
    on_view_host(monitored_host(), [] {
        const ConsoleTerminal console;
        vhtest::Lines printed = vhtest::printed_by([] { run_through_creator(nullptr); });
        EXPECT_EQ(printed.front(), "Adapter not found!");
        EXPECT_EQ(console.runner.commands, std::vector<Argv>{kStty});
        EXPECT_EQ(StartGetLinkStatus(nullptr), 8);
        EXPECT_EQ(g_iRunCount, 0);
        for (int i = 0; i < 1000; ++i) {
            FreeLinkStatusResultList(GetLinkStatus(&port()));
            ASSERT_EQ(g_pLinkStatusList, nullptr) << "reading " << i;
        }
        expect_state_cleared();
    });
}

// The creator logs its terminal save under its name and the thread start
// without it; a thread that cannot start runs no pass.
TEST(LinkStatusMonitor, CreatorLogsAndAFailedStart) {
    on_view_host(monitored_host(), [] {
        ConsoleRun run("1", "0");
        ASSERT_TRUE(run.pty.ok());
        enable_tool_log();
        run_through_creator(&port());
        EXPECT_TRUE(logged("CreateThreadForLinkStatus: get_terminfo() returns"));
        EXPECT_TRUE(logged("pthread_create OK."));
        EXPECT_FALSE(logged("CreateThreadForLinkStatus: pthread_create OK."));
        EXPECT_TRUE(logged("StartGetLinkStatus: Ascii Abort Key=10"));
        EXPECT_TRUE(logged("StartGetLinkStatus: Finished 1 iterations in 0 second(s)..."));
        ASSERT_EQ(folder_entries(run.dir).size(), 2u);

        morix::diag::set_thread_starter([](pthread_t*, morix::diag::Worker, void*) { return 11; });
        AddUserDataForLinkStatus("LF", "second");
        const auto calls = bktest::journal_calls(kCbStatistics, [] { CreateThreadForLinkStatus(&port()); });
        morix::diag::set_thread_starter({});
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(logged("pthread_create failed (11) (insufficient resources)"));
        EXPECT_EQ(folder_entries(run.dir).size(), 2u) << "no log files of a run that did not start";
    });
}

// The stop flag set by another thread while the monitor waits ends it after
// that pass, counted or not.
TEST(LinkStatusMonitor, StopFromAnotherThreadDuringAnInterval) {
    for (const char* passes : {"0", "10"}) {
        SCOPED_TRACE(passes);
        on_view_host(monitored_host(), [&] {
            ConsoleRun run(passes, "5");
            ASSERT_TRUE(run.pty.ok());
            // Set in the first sleep after pass 3 read the port, before the
            // clock moves on.
            IntervalStop stop(g_bStopLinkStatus);
            stop.arm_at_call(kPort, kCbStatistics, port_call_of(3));
            run_through_creator(&port(), stop.step());
            EXPECT_TRUE(stop.stopped());
            EXPECT_EQ(data_lines(run.port_log()).size(), 3u);
            EXPECT_EQ(data_lines(run.targets_log()).size(), 3u);
            expect_state_cleared();
        });
    }
}

// ---- Long run --------------------------------------------------------------------------

// Two thousand passes of the non-stop monitor leave the heap as it was after
// pass 20; both files grow one line per entry and pass.
TEST(LinkStatusMonitorLongRun, TwoThousandPassesKeepTheHeap) {
    constexpr int kTargets = 2;
    on_view_host(monitored_host(0x2261, kTargets), [] {
        ConsoleRun run("0", "0");
        ASSERT_TRUE(run.pty.ok());
        const HeapAcrossRun heap(run.pty, kPort, kCbStatistics, port_call_of(21, kTargets),
                                 port_call_of(2000, kTargets));
        EXPECT_EQ(run_through_creator(&port()), 0);
        EXPECT_EQ(data_lines(run.port_log()).size(), 2000u);
        EXPECT_EQ(data_lines(run.targets_log()).size(), 2000u * kTargets);
        heap.expect_kept();
        expect_state_cleared();
    });
}

// ---- Options, displays and the log writer --------------------------------------------

TEST(LinkStatusOptions, NamesAliasesAndValues) {
    on_view_host(monitored_host(), [] {
        char value[USER_HBA_STAT_VALUE_SIZE];
        EXPECT_EQ(GetLinkStatusUserConfig("autopoll", value), 10);
        EXPECT_EQ(GetLinkStatusUserConfig("sr", value), 5);
        EXPECT_EQ(GetLinkStatusUserConfig("LogToFile", value), 0);
        EXPECT_STREQ(value, "N/A");
        EXPECT_EQ(GetLinkStatusUserConfig("DeviceFilter", value), -1);
        EXPECT_EQ(GetLinkStatusUserConfig("AP", nullptr), -1);

        // A value longer than the field is cut and stays terminated.
        const std::string long_value(400, '7');
        AddUserDataForLinkStatus("ap", long_value.c_str());
        GetLinkStatusUserConfig("AutoPoll", value);
        EXPECT_EQ(std::strlen(value), USER_HBA_STAT_VALUE_SIZE - 1);
        AddUserDataForLinkStatus("nothing", "1");
        AddUserDataForLinkStatus(nullptr, "1");

        const std::string shown = console_text([] { PrintUserDataForLinkStatus(); });
        EXPECT_NE(shown.find("Link Status Settings\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("SetRate (SR): 5\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("LogToFile (LF): N/A\n"), std::string::npos) << shown;
    });
}

// A reading of the port shown on the console: a line per entry; the FCoE
// display shows the port's four counters, then opens the targets' columns.
TEST(LinkStatusDisplays, ShowEachEntry) {
    on_view_host(monitored_host(), [] {
        MORIX_LinkStatus* list = GetLinkStatus(&port());
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->Next, nullptr);
        const std::string port_wwn = colon_wwn(list->acPortWWN);
        const std::string target_wwn = colon_wwn(list->Next->acPortWWN);

        const std::string fc = console_text([&] { PrintLinkStatusResult(&port(), list); });
        EXPECT_NE(fc.find("General keyboard shortcuts:"), std::string::npos) << fc;
        EXPECT_NE(fc.find(port_wwn + "      100       11       12       15        13            14\n"),
                  std::string::npos)
            << fc;
        EXPECT_NE(fc.find(target_wwn + "       10        2        3        6         4             5\n"),
                  std::string::npos)
            << fc;

        const std::string fcoe = console_text([&] { PrintFCoELinkStatusResult(&port(), list); });
        EXPECT_NE(fcoe.find(port_wwn + "      100       11        15        13\n"), std::string::npos) << fcoe;
        const std::size_t rule =
            fcoe.find("----------------------- -------- -------- -------- -------- ---------   -----------");
        ASSERT_NE(rule, std::string::npos) << fcoe;
        EXPECT_NE(fcoe.find(target_wwn + "       10        2         3        6          4          5\n", rule),
                  std::string::npos)
            << fcoe;

        EXPECT_EQ(console_text([&] { PrintLinkStatusResult(&port(), nullptr); }), "");
        FreeLinkStatusResultList(list);
    });
}

// The exports append to a file they cannot open nothing but a console
// message; the log writer writes its head and every entry.
TEST(LinkStatusLogs, ExportFailureAndTheLogWriter) {
    on_view_host(monitored_host(), [] {
        use_utc();
        const std::string dir = enter_fresh_folder("link_logs");
        MORIX_LinkStatus* list = GetLinkStatus(&port());
        ASSERT_NE(list, nullptr);
        const std::string missing = dir + "/no/such/folder.csv";
        EXPECT_EQ(vhtest::printed_by([&] { ExportFcTargetLinkStatusResultToCsvFile(list, missing.c_str()); }),
                  vhtest::Lines{"Unable to open log file (" + missing + ")!"});
        ExportFcHBALinkStatusResultToCsvFile(nullptr, "nothing.csv");
        ExportFcoeHBALinkStatusResultToCsvFile(list, nullptr);
        EXPECT_TRUE(folder_entries(dir).empty());

        const std::string saved = dir + "/saved.log";
        {
            FILE* file = std::fopen(saved.c_str(), "w");
            ASSERT_NE(file, nullptr);
            SaveLinkStatusToLogFile(list, file);
            SaveLinkStatusToLogFile(nullptr, file);
            std::fclose(file);
        }
        const Lines lines = lines_of(saved);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0],
                  "Time,fc-WWPN,fc-Link Failure Counts,fc-Loss of Sync,fc-Loss of Signal,fc-Invalid CRC,"
                  "fc-PrimSeqProtocol Error,fc-Invalid Trans Word,");
        EXPECT_EQ(split(lines[2]),
                  (Fields{list->Next->acLogTimeStamp, colon_wwn(list->Next->acPortWWN), "10", "2", "3", "6", "4", "5"}));
        FreeLinkStatusResultList(list);
    });
}

}  // namespace

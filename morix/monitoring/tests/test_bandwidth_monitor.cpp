// The bandwidth monitor over the simulated host: the option checks, a
// port's reading from its counters over virtual seconds (the rates, the
// response time, a failed read), the readings of a pass, the plotting
// program's path, and the console loop on its worker thread (passes and
// waits, the abort key, a stop from another thread during an interval, a
// long run that keeps the heap).
#include "morix/bandwidth.h"

#include "morix/hba.h"
#include "morix/hbatemperature.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "diagnostics_threads.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "monitor_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace ts = brenik::timeseam;
using bktest::json;
using vhtest::on_view_host;
using namespace monitortest;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kSecondPort = 2;
constexpr std::uint32_t kOtherAdapterPort = 3;
constexpr std::uint32_t kVirtual = 9;
constexpr std::uint64_t kCbStatistics = 37;
constexpr std::uint32_t kDriverFailure = 9;

// Port 1 counts 500 I/Os and 10 megabytes a second.
json rated_port(std::uint32_t host_no) {
    return bktest::phys_port(host_no, {{"statistics_rate", {{"TotalIoCount", 500}, {"TotalMBytes", 10}}}});
}

// Ports 1 and 2 (with virtual port 9 on port 1) on adapter "B1", port 3 on
// adapter "B2".
json bandwidth_host() {
    const json npiv = bktest::virt_port(kVirtual, 1, {{"port_id", 0x010101}});
    return bktest::host(json::array({
        bktest::adapter("B1", 0x2261,
                        json::array({bktest::function(0x41, 0, 0, json::array({rated_port(kPort), npiv})),
                                     bktest::function(0x41, 0, 1, json::array({rated_port(kSecondPort)}))}),
                        {{"model", "M1"}}),
        bktest::adapter("B2", 0x2261, json::array({bktest::function(0x42, 0, 0, json::array({rated_port(kOtherAdapterPort)}))}),
                        {{"model", "M2"}}),
    }));
}

json one_port_host() { return consoletest::adapter_host("B1", {rated_port(kPort)}, 0x2261, {{"model", "M1"}}); }

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// What `call` wrote to standard output.
std::string stdout_of(const std::function<void()>& call) {
    const std::string path = brenik::paths::resolve("/tmp/bandwidth_stdout_" + std::to_string(::getpid()));
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
    call();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return brenik::files::read_file(path).value_or("");
}

// ---- Options --------------------------------------------------------------------------

constexpr char kIntervalRefusal[] = "Monitoring interval must be 60 (1 minutes), 3600 (1 hour) or 86400 (1 days)!";

TEST(BandwidthOptions, ValueChecks) {
    struct Case {
        int index;
        std::uint32_t value;
        int result;
        const char* message;  // null: the buffer keeps its text
    };
    const Case cases[] = {
        {0, 1, 0, nullptr},
        {0, 0, 60, "Monitoring period must be 3600 (60 minutes),86400(24 hours) or 864000 (10 days)!"},
        {1, 45, 0, nullptr},
        {1, 86400, 0, nullptr},
        {1, 0, 60, kIntervalRefusal},
        {1, 86401, 60, kIntervalRefusal},
        {2, 1, 0, nullptr},
        {2, 2, 60, "Monitoring file setting must be 0 (Disable) or 1 (Enable)!"},
        {3, 0, 60, "Invalid diagnostics option (value)!"},
        {-1, 0, 60, "Invalid diagnostics option (value)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
        // A short leftover text does not cut the message.
        char message[USER_MONITORING_MESSAGE_SIZE] = "ab";
        EXPECT_EQ(ValidateUserMonitoringParamValue(c.index, c.value, message), c.result);
        EXPECT_STREQ(message, c.message != nullptr ? c.message : "ab");
    }
    EXPECT_EQ(ValidateUserMonitoringParamValue(1, 45, nullptr), -1);
}

TEST(BandwidthOptions, ParseNamesAndValueTexts) {
    struct Case {
        const char* name;
        const char* value;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"--Interval", "45", 0, nullptr},
        {"-i", "45", 0, nullptr},
        {"--period", "86400", 0, nullptr},
        {"-F", "0", 0, nullptr},
        {"--File", "2", 60, "Invalid/unsupported input!"},
        {"--Interval", "0", 60, "Invalid/unsupported input!"},
        {"--Interval", "4x", 60, "Invalid/unsupported input!"},
        {"--Interval", "-5", 60, "Invalid/unsupported input!"},
        // Beyond 32 bits: refused, not wrapped into an accepted interval.
        {"--Interval", "4294967297", 60, "Invalid/unsupported input!"},
        {"--ExportFile", "1", 60, "Invalid/unsupported option!"},
        {"--Size", "1", 60, "Invalid/unsupported option!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        char message[USER_MONITORING_MESSAGE_SIZE] = "ab";
        EXPECT_EQ(ParseUserMonitoringParams(c.name, c.value, message), c.result);
        EXPECT_STREQ(message, c.message != nullptr ? c.message : "ab");
    }
    char message[USER_MONITORING_MESSAGE_SIZE] = {};
    EXPECT_EQ(ParseUserMonitoringParams(nullptr, "1", message), -1);
    EXPECT_EQ(ParseUserMonitoringParams("-I", nullptr, message), -1);
    EXPECT_EQ(ParseUserMonitoringParams("-I", "1", nullptr), -1);
    EXPECT_EQ(ValidateUserMonitoringParamName("-p"), 0);
    EXPECT_EQ(ValidateUserMonitoringParamName("--INTERVAL"), 1);
    EXPECT_EQ(ValidateUserMonitoringParamName("--file"), 2);
    EXPECT_EQ(ValidateUserMonitoringParamName("--ExportFile"), -1);
    EXPECT_EQ(ValidateUserMonitoringParamName(nullptr), -1);
}

// The table as loaded names the file row "--ExportFile"; the reset renames
// it and enables the export.
TEST(BandwidthOptions, TableAtLoadAndAfterTheReset) {
    brenik::testing::expect_in_child([] {
        EXPECT_EQ(GetUserMonitoringParamValue("--Period"), 3600);
        EXPECT_EQ(GetUserMonitoringParamValue("-I"), 60);
        EXPECT_EQ(GetUserMonitoringParamValue("--ExportFile"), 0);
        EXPECT_EQ(GetUserMonitoringParamValue("--File"), -1);
        EXPECT_EQ(AddUserMonitoringParamValue("-i", "45"), 0);
        EXPECT_EQ(GetUserMonitoringParamValue("--interval"), 45);
        EXPECT_EQ(AddUserMonitoringParamValue("--Size", "1"), -1);
        EXPECT_EQ(AddUserMonitoringParamValue(nullptr, "1"), -1);
        InitializeUserMonitoringParams();
        EXPECT_EQ(GetUserMonitoringParamValue("-I"), 60);
        EXPECT_EQ(GetUserMonitoringParamValue("--File"), 1);
        EXPECT_EQ(GetUserMonitoringParamValue("--ExportFile"), -1);
        EXPECT_STREQ(UserMonitoringSettings[2].Name, "--File");
        EXPECT_EQ(GetUserMonitoringParamValue(nullptr), -1);
    });
}

// ---- One reading ------------------------------------------------------------------------

// The reading example: 10 seconds after the previous reading, 5000 I/Os and
// 100 megabytes later.
TEST(BandwidthReading, RatesAndResponseTime) {
    on_view_host(one_port_host(), [] {
        consoletest::use_utc();
        InitializeUserMonitoringParams();
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 9, 5, 1));
        BandwidthHistoryEntry* first = GetHBABandwidth(&port(kPort), nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Status, 0u);
        EXPECT_STREQ(first->Date, "12/13/2026");
        EXPECT_STREQ(first->Model, "M1");
        EXPECT_STREQ(first->SerialNumber, "B1");
        EXPECT_EQ(std::memcmp(first->PortWWN, port(kPort).DevicePortProperty.WWN, 8), 0);
        EXPECT_EQ(std::memcmp(first->NodeWWN, port(kPort).DeviceNodeProperty.WWN, 8), 0);

        ts::advance(std::chrono::seconds(10));
        // The caller's record is filled in place.
        BandwidthHistoryEntry* second = GetHBABandwidth(&port(kPort), first);
        EXPECT_EQ(second, first);
        EXPECT_EQ(second->Status, 0u);
        EXPECT_FLOAT_EQ(second->IOPS, 500.0f);
        EXPECT_FLOAT_EQ(second->Throughput, 10.48576f);
        EXPECT_FLOAT_EQ(second->ResponseTime, 12.0f);
        EXPECT_EQ(second->IOCount, port(kPort).DeviceStatistics.IOCount);
        EXPECT_EQ(port(kPort).LastPollTime, static_cast<std::uint32_t>(ts::now()));

        // Within the same second: no rates, the poll time moves on anyway.
        GetHBABandwidth(&port(kPort), first);
        EXPECT_FLOAT_EQ(first->IOPS, 0.0f);
        EXPECT_FLOAT_EQ(first->ResponseTime, 0.0f);
        FreeMonitoringBandwidthList(first);
    });
}

// Fewer I/Os than seconds: IOPS 0 and no response time; the megabytes
// still give a throughput.
TEST(BandwidthReading, FewerIosThanSeconds) {
    const json host =
        consoletest::adapter_host("B1", {bktest::phys_port(kPort, {{"statistics_rate", {{"TotalMBytes", 10}}}})});
    on_view_host(host, [] {
        InitializeUserMonitoringParams();
        BandwidthHistoryEntry* reading = GetHBABandwidth(&port(kPort), nullptr);
        ASSERT_NE(reading, nullptr);
        bksim::set_counter(kPort, kCbStatistics, "TotalIoCount", port(kPort).DeviceStatistics.IOCount + 7);
        ts::advance(std::chrono::seconds(10));
        GetHBABandwidth(&port(kPort), reading);
        EXPECT_EQ(reading->Status, 0u);
        EXPECT_FLOAT_EQ(reading->IOPS, 0.0f);
        EXPECT_FLOAT_EQ(reading->ResponseTime, 0.0f);
        EXPECT_FLOAT_EQ(reading->Throughput, 10.48576f);
        FreeMonitoringBandwidthList(reading);
    });
}

// A failed read gives no rates and keeps the previous reading, so that the
// next reading rates its counts over all the seconds since it.
TEST(BandwidthReading, FailedReadKeepsThePreviousReading) {
    on_view_host(one_port_host(), [] {
        InitializeUserMonitoringParams();
        BandwidthHistoryEntry* reading = GetHBABandwidth(&port(kPort), nullptr);
        ASSERT_NE(reading, nullptr);
        const std::uint32_t poll_time = port(kPort).LastPollTime;
        ts::advance(std::chrono::seconds(10));
        bksim::inject_status(kPort, kCbStatistics, kDriverFailure);
        GetHBABandwidth(&port(kPort), reading);
        EXPECT_EQ(reading->Status, 53u);
        EXPECT_FLOAT_EQ(reading->IOPS, 0.0f);
        EXPECT_FLOAT_EQ(reading->Throughput, 0.0f);
        EXPECT_EQ(port(kPort).LastPollTime, poll_time);
        ts::advance(std::chrono::seconds(10));
        GetHBABandwidth(&port(kPort), reading);
        EXPECT_EQ(reading->Status, 0u);
        EXPECT_FLOAT_EQ(reading->IOPS, 500.0f);
        EXPECT_FLOAT_EQ(reading->Throughput, 10.48576f);
        FreeMonitoringBandwidthList(reading);

        BandwidthHistoryEntry* none = GetHBABandwidth(nullptr, nullptr);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->Status, 8u);
        FreeMonitoringBandwidthList(none);
    });
}

// A pass reads every physical port of the tool device list once, in list
// order, and prints a line per reading.
TEST(BandwidthReading, APassReadsEveryPhysicalPort) {
    on_view_host(bandwidth_host(), [] {
        consoletest::use_utc();
        InitializeUserMonitoringParams();
        ts::set_virtual_seconds(utc_seconds(2026, 3, 2, 13, 5, 9));
        BandwidthHistoryEntry* list = MonitoringBandwidthAllAdapters();
        ASSERT_NE(list, nullptr);
        std::vector<std::string> wwpns;
        for (const BandwidthHistoryEntry* r = list; r != nullptr; r = r->Next) wwpns.push_back(colon_wwn(r->PortWWN));
        std::vector<std::string> listed;
        for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            listed.push_back(colon_wwn(d->DevicePortProperty.WWN));
        EXPECT_EQ(wwpns, listed);
        EXPECT_EQ(wwpns.size(), 3u);

        const std::string printed = stdout_of([&] { PrintBandwidthHistoryData(nullptr, list); });
        const Lines lines = text_lines(printed);
        ASSERT_EQ(lines.size(), 3u);
        char rates[64];
        std::snprintf(rates, sizeof rates, " %.3f %.3f %.3f", static_cast<double>(list->IOPS),
                      static_cast<double>(list->Throughput), static_cast<double>(list->ResponseTime));
        EXPECT_EQ(lines[0], "03/02/2026 " + listed[0] + " M1 B1" + rates);
        FreeMonitoringBandwidthList(list);
        EXPECT_TRUE(stdout_of([] { PrintBandwidthHistoryData(nullptr, nullptr); }).empty());
    });
}

// ---- The plotting program ---------------------------------------------------------------

TEST(BandwidthPlotTool, FoundWhenExecutable) {
    struct Case {
        const char* name;
        const char* config;  // the configuration file's text; null: none
        mode_t mode;         // of /usr/bin/gnuplot; 0: no file
        int result;
        const char* path;
    };
    const Case cases[] = {
        {"executable", "node.app.external.plot.path=/usr/bin\n", 0755, 0, "/usr/bin/gnuplot"},
        {"owner cannot execute", "node.app.external.plot.path=/usr/bin\n", 0655, -1, ""},
        {"no program", "node.app.external.plot.path=/usr/bin\n", 0, -1, ""},
        {"no key", "node.app.diag.ascii.abortkey=65\n", 0755, -1, ""},
        {"no configuration file", nullptr, 0755, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brenik::testing::expect_in_child([&] {
            const std::string dir = brenik::paths::resolve("/tmp/plot_" + std::to_string(::getpid()));
            brenik::paths::make_dirs(dir, false);
            TUVOSetInstallationDir((dir + "/").c_str());
            TUVOSetReferenceFile();
            if (c.config != nullptr) std::ofstream(dir + "/dornix.properties") << c.config;
            const std::string bin = brenik::paths::resolve("/usr/bin");
            brenik::paths::make_dirs(bin, false);
            const std::string program = bin + "/gnuplot";
            std::filesystem::remove(program);
            if (c.mode != 0) {
                std::ofstream(program) << "#!/bin/sh\n";
                ::chmod(program.c_str(), c.mode);
            }
            // Whatever was set before is gone after a search that fails.
            ASSERT_EQ(TUVOSetExternalPlotToolPath("/opt/old/gnuplot"), 0);
            EXPECT_EQ(TUVOFindExternalPlotToolPath(), c.result);
            EXPECT_STREQ(CoreGetExternalPlotToolPath(), c.path);
        });
    }
}

TEST(BandwidthPlotTool, SetPath) {
    EXPECT_EQ(TUVOSetExternalPlotToolPath("/usr/local/bin/gnuplot"), 0);
    EXPECT_STREQ(CoreGetExternalPlotToolPath(), "/usr/local/bin/gnuplot");
    EXPECT_EQ(TUVOSetExternalPlotToolPath(nullptr), -1);
    EXPECT_STREQ(CoreGetExternalPlotToolPath(), "/usr/local/bin/gnuplot");
    // A path the buffer cannot hold is not cut into another.
    const std::string long_path = "/" + std::string(259, 'p');
    EXPECT_EQ(TUVOSetExternalPlotToolPath(long_path.c_str()), -1);
    EXPECT_STREQ(CoreGetExternalPlotToolPath(), "");
    const std::string longest = "/" + std::string(258, 'p');
    EXPECT_EQ(TUVOSetExternalPlotToolPath(longest.c_str()), 0);
    EXPECT_EQ(std::string(CoreGetExternalPlotToolPath()), longest);
}

// ---- The console monitor ------------------------------------------------------------------

// What every console run here sets up: the terminal, the command log and
// the options.
struct ConsoleRun : ConsoleTerminal {
    ConsoleRun(const char* period, const char* interval) {
        InitializeUserMonitoringParams();
        AddUserMonitoringParamValue("--Period", period);
        AddUserMonitoringParamValue("--Interval", interval);
    }
};

// Runs the monitor through its creator with the clock following the
// worker (`at_sleep` in each of its sleeps); the virtual seconds it took.
std::int64_t run_through_creator(int& answer, const std::function<void()>& at_sleep = {}) {
    return creator_run_seconds([&] { answer = CreateThreadForMonitoringBandwidth(); }, at_sleep);
}

// Counts the passes: one statistics read of the only port each.
void count_passes(int& passes, int up_to) {
    for (int n = 1; n <= up_to; ++n) bksim::on_call(kPort, kCbStatistics, n, [&passes] { ++passes; });
}

// The period bounds the passes: period + 2 passes with a wait of the
// interval between each two; each pass prints its reading.
TEST(BandwidthMonitor, PeriodThreeMakesFivePasses) {
    on_view_host(one_port_host(), [] {
        ConsoleRun run("3", "7");
        ASSERT_TRUE(run.pty.ok());
        int passes = 0;
        count_passes(passes, 20);
        g_GetTemperatureResult = 0;
        int answer = -2;
        std::int64_t seconds = 0;
        const std::string printed = stdout_of([&] { seconds = run_through_creator(answer); });
        EXPECT_EQ(passes, 5);
        EXPECT_EQ(seconds, 4 * 7);
        EXPECT_EQ(answer, 0) << "the temperature result word";
        EXPECT_EQ(text_lines(printed).size(), 5u);
        EXPECT_EQ(run.runner.commands, std::vector<consoletest::Argv>{consoletest::kStty});
    });
}

TEST(BandwidthMonitor, AbortKeyEndsAfterThePass) {
    on_view_host(one_port_host(), [] {
        ConsoleRun run("100", "5");
        ASSERT_TRUE(run.pty.ok());
        int passes = 0;
        count_passes(passes, 20);
        bksim::on_call(kPort, kCbStatistics, 3, [&run] { consoletest::type_keys(run.pty, kAbortKey); });
        g_GetTemperatureResult = -1;
        int answer = -2;
        std::int64_t seconds = 0;
        stdout_of([&] { seconds = run_through_creator(answer); });
        EXPECT_EQ(passes, 3);
        EXPECT_EQ(seconds, 2 * 5);
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(g_bStopGetStat.load(), 0);
    });
}

// A stop another thread asks for while the monitor waits: the pass after
// the wait is the last.
TEST(BandwidthMonitor, StopFromAnotherThreadDuringAnInterval) {
    on_view_host(one_port_host(), [] {
        ConsoleRun run("100", "30");
        ASSERT_TRUE(run.pty.ok());
        int passes = 0;
        count_passes(passes, 20);
        // Set in the first interval; when it ends the worker wakes to its
        // last pass.
        IntervalStop stop(g_bStopGetStat);
        stop.arm();
        int answer = -2;
        stdout_of([&] { run_through_creator(answer, stop.step()); });
        EXPECT_TRUE(stop.stopped());
        EXPECT_EQ(passes, 2);
        EXPECT_EQ(g_bStopGetStat.load(), 0) << "cleared when the monitor ends";
    });
}

// ---- Long runs ----------------------------------------------------------------------------

// Two thousand passes leave the heap as it was after pass 20.
TEST(BandwidthMonitorLongRun, TwoThousandPassesKeepTheHeap) {
    on_view_host(bandwidth_host(), [] {
        ConsoleRun run("100000", "1");
        ASSERT_TRUE(run.pty.ok());
        const HeapAcrossRun heap(run.pty, kPort, kCbStatistics, 21, 2000);
        int passes = 0;
        bksim::on_call(kOtherAdapterPort, kCbStatistics, 2000, [&passes] { passes = 2000; });
        int answer = -2;
        std::int64_t seconds = 0;
        const std::string printed = stdout_of([&] { seconds = run_through_creator(answer); });
        EXPECT_EQ(passes, 2000);
        EXPECT_EQ(seconds, 1999);
        EXPECT_EQ(text_lines(printed).size(), 3u * 2000u) << "a line per port and pass";
        heap.expect_kept();
    });
}

}  // namespace

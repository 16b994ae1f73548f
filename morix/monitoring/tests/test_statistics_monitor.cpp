// The console statistics monitor on its worker thread, with a pseudo-
// terminal as standard input and the virtual clock moved whenever the
// monitor sleeps: its CSV log (name, host lines, header, a line per pass),
// its pass counts and waits, the keys, the stop flag and a name too long to
// form; long runs keep the heap and the link status baselines from growing.
#include "morix/adaptersubsystemid.h"
#include "morix/hba.h"
#include "morix/linkstatus.h"
#include "morix/ossimpl.h"

#include "morix/sdmdevice.h"
#include "diagnostics_threads.h"

#include "../../inventory/tests/view_host.h"
#include "../../diagnostics/tests/console_test_support.h"
#include "monitor_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/live_heap.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = brenik::timeseam;
using bktest::json;
using vhtest::on_view_host;
using namespace consoletest;
using namespace monitortest;

constexpr std::uint32_t kPort = 1;
constexpr std::uint64_t kCbStatistics = 37;
constexpr std::uint32_t kDriverFailure = 9;
constexpr std::uint32_t kIoPerSecond = 1000;
constexpr std::uint32_t kMegabytesPerSecond = 500;

// One port of an adapter whose model holds a folder separator.
json monitored_host() {
    const json rates = {{"TotalIoCount", kIoPerSecond}, {"TotalMBytes", kMegabytesPerSecond}};
    json port = bktest::phys_port(kPort, {{"statistics", {{"ControllerErrorCount", 2}}}, {"statistics_rate", rates}});
    return adapter_host("S1", {port}, 0x2261, {{"model", "M/1"}});
}

SDMDevice& port() { return vhtest::port(kPort); }

// The readings of the only log file in `dir`.
std::vector<Lines> readings(const std::string& dir) { return data_lines(only_file(dir)); }

struct ConsoleRun : ConsoleMonitorRun {
    ConsoleRun(const char* polls, const char* rate, const std::string& log_to = "report.txt")
        : ConsoleMonitorRun("stat_monitor", polls, rate, log_to) {}
};

// Runs the monitor through its creator; the virtual seconds it took.
std::int64_t run_through_creator(int& answer) {
    return creator_run_seconds([&] { answer = CreateThreadForHBAStatistics(&port()); });
}

// ---- The log file -------------------------------------------------------------------

// The Part's example with a model naming a folder: the name keeps the
// model's characters as file name characters, the file its host lines,
// header and a line per pass.
TEST(StatisticsMonitor, LogsEachPassToItsCsvFile) {
    on_view_host(monitored_host(), [] {
        ConsoleRun run("3", "5");
        ASSERT_TRUE(run.pty.ok());
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 9, 5, 1));
        int answer = -2;
        EXPECT_EQ(run_through_creator(answer), 10);
        EXPECT_EQ(answer, 0);

        const int index = GetPortIndex(&port());
        const std::string name = "report_M_1_S1_port_" + std::to_string(index) + "_12132026090501.csv";
        EXPECT_EQ(folder_entries(run.dir), std::vector<std::string>{name}) << "no folder of the model's text";
        const Lines lines = lines_of(run.dir + "/" + name);
        ASSERT_EQ(lines.size(), kHeaderLines + 3);
        Lines header = host_block("M/1", "S1", index, colon_wwn(port().DevicePortProperty.WWN));
        header.push_back("Time,HBA Port Errors,Device Errors,Reset,I/O Count,IOPS,BPS");
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + kHeaderLines), header);
        const auto data = readings(run.dir);
        ASSERT_EQ(data.size(), 3u);
        // The second reading waits SetRate within the first's second; the
        // third follows the monitor's own wait.
        const char* stamps[] = {"09:05:01", "09:05:06", "09:05:11"};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(data[i].size(), 7u);
            EXPECT_EQ(data[i][0], stamps[i]);
            EXPECT_EQ(data[i][1], "2");
            if (i == 0) continue;
            EXPECT_EQ(data[i][5], std::to_string(kIoPerSecond));
            EXPECT_EQ(data[i][6], std::to_string(std::uint64_t{kMegabytesPerSecond} * 1'048'576));
        }
        // The option now names the file; the terminal was put back.
        char value[USER_HBA_STAT_VALUE_SIZE];
        GetStatisticsUserConfig("LF", value);
        EXPECT_STREQ(value, name.c_str());
        EXPECT_EQ(run.runner.commands, std::vector<Argv>{kStty});
        EXPECT_EQ(gGetStatDataStatNewEntry, nullptr) << "the record is freed";
    });
}

// A name longer than 259 characters is refused, not cut: no file, and the
// failure reaches the creator's caller; one character less is written. The
// base names a folder, as a file name alone may not be that long.
TEST(StatisticsMonitor, ALogNameOver259CharactersWritesNoFile) {
    // "_M_1" "_S1" "_port_N_" the 14-digit stamp ".csv": 33 characters.
    struct Case {
        std::size_t base;
        int answer;
        std::size_t files;
    };
    const std::string folder(100, 'd');
    for (const Case c : {Case{227, -1, 0}, Case{226, 0, 1}}) {
        SCOPED_TRACE(c.base);
        on_view_host(monitored_host(), [&] {
            const std::string base = folder + "/" + std::string(c.base - folder.size() - 1, 'a');
            ConsoleRun run("1", "0", base);
            ASSERT_TRUE(run.pty.ok());
            const std::string logs = run.dir + "/" + folder;
            fs::create_directories(logs);
            int answer = -2;
            run_through_creator(answer);
            EXPECT_EQ(answer, c.answer);
            const auto names = folder_entries(logs);
            ASSERT_EQ(names.size(), c.files);
            if (c.files == 1) {
                EXPECT_EQ(folder.size() + 1 + names[0].size(), 259u);
            }
            // The stored name grows by a suffix each run: the next run's
            // name is too long either way.
            EXPECT_EQ(StartQueryHBAStatistics(&port()), -1);
            EXPECT_EQ(folder_entries(logs).size(), c.files);
        });
    }
}

TEST(StatisticsMonitor, NoDeviceIsReportedToTheCreatorsCaller) {
    on_view_host(monitored_host(), [] {
        const ConsoleTerminal console;
        g_HBAStatisticsResult = 0;  // an earlier reading's success
        vhtest::Lines printed;
        int answer = -2;
        printed = vhtest::printed_by([&] { answer = CreateThreadForHBAStatistics(nullptr); });
        EXPECT_EQ(answer, 8);
        EXPECT_EQ(printed, vhtest::Lines{"Adapter not found!"});
        EXPECT_EQ(console.runner.commands, std::vector<Argv>{kStty});
    });
}

// ---- Passes and waits -------------------------------------------------------------

TEST(StatisticsMonitor, PassesAndWaits) {
    struct Case {
        const char* name;
        const char* polls;
        const char* rate;
        std::size_t passes;
        std::int64_t seconds;
    };
    const Case cases[] = {
        // The second reading waits by itself, each later pass after its
        // predecessor, none after the last.
        {"AutoPoll 300 makes 256 passes", "300", "5", 256, 5 + 254 * 5},
        {"SetRate 0 never waits", "300", "0", 256, 0},
        {"one pass", "1", "5", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(monitored_host(), [&] {
            ConsoleRun run(c.polls, c.rate);
            ASSERT_TRUE(run.pty.ok());
            int answer = -2;
            EXPECT_EQ(run_through_creator(answer), c.seconds);
            EXPECT_EQ(readings(run.dir).size(), c.passes);
        });
    }
}

// ---- Keys and stops ------------------------------------------------------------------

// What happens as a pass reads the port's counters.
struct AtPass {
    int pass;
    enum { key, stop, failed_read } what;
    const char* keys = nullptr;
};

struct EndCase {
    const char* name;
    const char* polls;
    std::vector<AtPass> events;
    std::size_t lines;
};

class StatisticsMonitorEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(StatisticsMonitorEnds, AtTheExpectedPass) {
    const EndCase& c = GetParam();
    on_view_host(monitored_host(), [&] {
        ConsoleRun run(c.polls, "5");
        ASSERT_TRUE(run.pty.ok());
        for (const AtPass& e : c.events) {
            switch (e.what) {
            case AtPass::key:
                bksim::on_call(kPort, kCbStatistics, e.pass, [&run, keys = e.keys] { type_keys(run.pty, keys); });
                break;
            case AtPass::stop: bksim::on_call(kPort, kCbStatistics, e.pass, [] { g_bStopGetStat.store(1); }); break;
            case AtPass::failed_read: bksim::inject_status(kPort, kCbStatistics, kDriverFailure); break;
            }
        }
        int answer = -2;
        run_through_creator(answer);
        EXPECT_EQ(readings(run.dir).size(), c.lines);
        EXPECT_EQ(g_bStopGetStat.load(), 0) << "cleared when the monitor ends";
        EXPECT_EQ(run.runner.commands, std::vector<Argv>{kStty});
    });
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StatisticsMonitorEnds,
    ::testing::Values(EndCase{"AbortKeyEndsNonStop", "0", {{7, AtPass::key, kAbortKey}}, 7},
                      EndCase{"OtherKeysDoNot", "0", {{2, AtPass::key, "a"}, {4, AtPass::key, kAbortKey}}, 4},
                      EndCase{"StopFlagEndsNonStop", "0", {{5, AtPass::stop}}, 5},
                      EndCase{"AbortKeyEndsACountedRun", "10", {{4, AtPass::key, kAbortKey}}, 4},
                      EndCase{"StopFlagEndsACountedRun", "10", {{2, AtPass::stop}}, 2},
                      // The first reading fails: no line for it.
                      EndCase{"FailedReadLogsNothing", "3", {{1, AtPass::failed_read}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// 'r' or 'X' makes the next pass a counter reset: zeros with a twelve-hour
// stamp, and the port counting anew from it.
TEST(StatisticsMonitor, ResetKeyClearsTheNextPass) {
    for (const char* key : {"r", "X"}) {
        SCOPED_TRACE(key);
        on_view_host(monitored_host(), [&] {
            ConsoleRun run("4", "5");
            ASSERT_TRUE(run.pty.ok());
            ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 13, 5, 0));
            bksim::on_call(kPort, kCbStatistics, 2, [&run, key] { type_keys(run.pty, key); });
            int answer = -2;
            run_through_creator(answer);
            const auto data = readings(run.dir);
            ASSERT_EQ(data.size(), 4u);
            // Pass 2 waited 5 s for its reading; a key was waiting, so pass 3
            // followed at once.
            EXPECT_EQ(data[2], (std::vector<std::string>{"01:05:05 PM", "0", "0", "0", "0", "0", "0"}));
            // Five seconds after the reset the port has counted five seconds.
            EXPECT_EQ(data[3][4], std::to_string(5 * kIoPerSecond));
        });
    }
}

// ---- Long runs -----------------------------------------------------------------------------

// Five thousand passes of the non-stop monitor leave the heap as it was
// after pass 20.
TEST(StatisticsMonitorLongRun, FiveThousandPassesKeepTheHeap) {
    on_view_host(monitored_host(), [] {
        ConsoleRun run("0", "0");
        ASSERT_TRUE(run.pty.ok());
        const HeapAcrossRun heap(run.pty, kPort, kCbStatistics, 21, 5000);
        int answer = -2;
        EXPECT_EQ(run_through_creator(answer), 0);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(readings(run.dir).size(), 5000u);
        heap.expect_kept();
    });
}

std::size_t length(const MORIX_LinkStatus* list) {
    std::size_t n = 0;
    for (; list != nullptr; list = list->Next) ++n;
    return n;
}

json linked_host(std::uint32_t targets) {
    json remotes = json::array();
    for (std::uint32_t t = 0; t < targets; ++t)
        remotes.push_back(
            scsi_target(t + 1, {{"wwnn", bktest::wwn(0x20, 0x40 + t)}, {"statistics", {{"TotalLinkFailures", t}}}}));
    return adapter_host(
        "L1", {bktest::phys_port(kPort, {{"remote_ports", remotes}, {"statistics_rate", {{"TotalLinkFailures", 1}}}})});
}

// Link status passes as the monitor drives them (first pass, plain passes,
// refresh current, reset, refresh total after emptying the baselines) keep
// one baseline entry per device, and the heap with them.
// The live heap of this process without what another thread (the
// library's event thread) holds for a moment: the least of a few readings.
std::size_t settled_live_heap() {
    std::size_t least = brenik::testing::live_heap_bytes();
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        least = std::min(least, brenik::testing::live_heap_bytes());
    }
    return least;
}

TEST(StatisticsMonitorLongRun, LinkStatusBaselinesStayOnePerDevice) {
    constexpr std::uint32_t kTargets = 4;
    on_view_host(linked_host(kTargets), [] {
        SDMDevice& device = port();
        std::size_t heap_after_warm_up = 0;
        for (int pass = 1; pass <= 2000; ++pass) {
            g_iRunCount = pass;
            if (pass % 100 == 0) {
                DeleteAllDevicesInLinkStatusList();
                g_bRefreshTotal = 1;
            } else if (pass % 7 == 0) {
                g_bRefreshCurrent = 1;
            }
            g_bResetStat = pass % 300 >= 250 ? 1 : 0;
            ts::advance(std::chrono::seconds(1));
            FreeLinkStatusResultList(GetLinkStatus(&device));
            ASSERT_EQ(length(g_pLinkStatusList), kTargets + 1) << "pass " << pass;
            // A one-off allocation of the libraries' threads early in the
            // run (seen now and then: 257 KiB, held for good) is no growth:
            // the baseline comes after a warm-up.
            if (pass == 500) heap_after_warm_up = settled_live_heap();
        }
        g_bResetStat = 0;
        const auto grown =
            static_cast<long long>(settled_live_heap()) - static_cast<long long>(heap_after_warm_up);
        EXPECT_LE(grown, 4096);
        DeleteAllDevicesInLinkStatusList();
    });
}

}  // namespace

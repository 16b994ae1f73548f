// The credit-recovery monitor on its worker thread, with a pseudo-terminal
// as standard input and the virtual clock moved whenever the monitor
// sleeps: the adapters it accepts, its polls and waits, its log file with
// the host block only, the keys and the stop flag, its XML report, a stop
// from another thread during an interval and a long run that keeps the
// heap.
#include "morix/fwprivstats.h"
#include "morix/hba.h"
#include "morix/ossimpl.h"

#include "morix/sdmdevice.h"
#include "diagnostics_threads.h"

#include "../../inventory/tests/view_host.h"
#include "../../diagnostics/tests/console_test_support.h"
#include "monitor_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace ts = brenik::timeseam;
using bktest::json;
using vhtest::on_view_host;
using namespace consoletest;
using namespace monitortest;

constexpr std::uint64_t kCbPrivStats = 60;
constexpr std::uint32_t kDriverFailure = 9;

// Ports by host number: the chip type their adapter has.
constexpr std::uint32_t kChip25 = 1;       // 0x2261
constexpr std::uint32_t kChip27 = 2;       // 0x2281 with a chip revision
constexpr std::uint32_t kChip27NoRev = 3;  // 0x2281, chip revision 0
constexpr std::uint32_t kChip24 = 4;       // 0x2031

constexpr std::uint32_t kXmitLost = 0x2A;
constexpr std::uint32_t kRcvdLost = 0x17;

// The 62 words the driver delivers, the credit words set apart.
std::string private_stats_hex() {
    std::string text;
    for (std::uint32_t i = 0; i < 62; ++i) {
        std::uint32_t w = 0x100 + i;
        if (i == FW_PRIV_STATS_XMIT_CREDIT_LOST) w = kXmitLost;
        if (i == FW_PRIV_STATS_RCVD_CREDIT_LOST) w = kRcvdLost;
        for (int b = 0; b < 4; ++b) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", (w >> (8 * b)) & 0xFFu);
            text += pair;
        }
    }
    return text;
}

json one_port_adapter(const std::string& serial, int device_id, std::uint32_t host_no, int chip_revision) {
    json ports = json::array({bktest::phys_port(host_no, {{"private_stats", private_stats_hex()}})});
    json functions = json::array({bktest::function(static_cast<int>(0x40 + host_no), 0, 0, std::move(ports),
                                                   {{"chip_revision", chip_revision}})});
    return bktest::adapter(serial, device_id, std::move(functions), {{"model", "BK-" + serial}});
}

json credits_host() {
    return bktest::host(json::array({
        one_port_adapter("C25", 0x2261, kChip25, 1),
        one_port_adapter("C27", 0x2281, kChip27, 1),
        one_port_adapter("C27N", 0x2281, kChip27NoRev, 0),
        one_port_adapter("C24", 0x2031, kChip24, 1),
    }));
}

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

struct ConsoleRun : ConsoleMonitorRun {
    ConsoleRun(const char* polls, const char* rate, const char* log_to = "N/A")
        : ConsoleMonitorRun("bbcr_monitor", polls, rate, log_to) {}
};

struct MonitorRun {
    int answer = -2;
    std::int64_t seconds = 0;  // virtual
    std::size_t readings = 0;  // private statistics calls the driver served
    std::string console;
};

// Runs the monitor of `device` through its creator (`at_sleep` in each of
// its sleeps).
MonitorRun run_through_creator(SDMDevice* device, const std::function<void()>& at_sleep = {}) {
    MonitorRun run;
    run.console = console_text([&] {
        run.readings = bktest::journal_calls(kCbPrivStats, [&] {
                           run.seconds = creator_run_seconds(
                               [&] { run.answer = CreateGetBBCreditStatsThread(device); }, at_sleep);
                       }).size();
    });
    return run;
}

std::string credit_line(std::uint32_t host_no, const char* time) {
    char line[128];
    std::snprintf(line, sizeof line, "%3d %4d %12u %12u %11s\n", static_cast<int>(port(host_no).DeviceNumber),
                  GetPortIndex(&port(host_no)), kXmitLost, kRcvdLost, time);
    return line;
}

// ---- Adapters -----------------------------------------------------------------------

TEST(CreditMonitor, AcceptsChipType25And27WithARevisionOnly) {
    struct Case {
        const char* name;
        std::uint32_t host;  // 0: no device
        int answer;
        std::size_t readings;
        const char* text;  // a line the console shows
    };
    const Case cases[] = {
        {"chip type 25", kChip25, 0, 1, nullptr},
        {"chip type 27 with a revision", kChip27, 0, 1, nullptr},
        {"chip type 27 without one", kChip27NoRev, 136, 0, "Option is unsupported with selected HBA!\n"},
        {"chip type 24", kChip24, 136, 0, "Option is unsupported with selected HBA!\n"},
        {"no device", 0, 8, 0, "Adapter not found!\n"},
    };
    on_view_host(credits_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ConsoleRun console("1", "5");
            ASSERT_TRUE(console.pty.ok());
            // An earlier run's success must not answer for this one.
            g_HBAFwPrivateStatsResult = 0;
            const MonitorRun run = run_through_creator(c.host != 0 ? &port(c.host) : nullptr);
            EXPECT_EQ(run.answer, c.answer);
            EXPECT_EQ(g_HBAFwPrivateStatsResult, c.answer);
            EXPECT_EQ(run.readings, c.readings);
            if (c.text != nullptr) {
                EXPECT_NE(run.console.find(c.text), std::string::npos) << run.console;
            }
            EXPECT_EQ(console.runner.commands, std::vector<Argv>{kStty});
            EXPECT_EQ(gGetStatDataStatNewEntry, nullptr);
        }
        // The reading itself does not ask for the chip revision.
        std::vector<std::uint8_t> record(FW_PRIV_STATS_SIZE);
        EXPECT_EQ(GetAdapterFwPrivateStatsData(&port(kChip27NoRev), record.data(), FW_PRIV_STATS_SIZE), 0u);
    });
}

// ---- Polls and waits -----------------------------------------------------------------

TEST(CreditMonitor, PollsAndWaits) {
    struct Case {
        const char* name;
        const char* polls;
        const char* rate;
        std::size_t readings;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"AutoPoll 1: one reading, no sleep", "1", "5", 1, 0},
        // The second reading waits by itself within the first's second,
        // each later one after the monitor's wait; none after the last.
        {"three polls", "3", "5", 3, 10},
        {"AutoPoll 300 makes 256 polls", "300", "5", 256, 5 + 254 * 5},
        {"SetRate 0 never waits", "300", "0", 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(credits_host(), [&] {
            ConsoleRun console(c.polls, c.rate);
            ASSERT_TRUE(console.pty.ok());
            const MonitorRun run = run_through_creator(&port(kChip25));
            EXPECT_EQ(run.answer, 0);
            EXPECT_EQ(run.readings, c.readings);
            EXPECT_EQ(run.seconds, c.seconds);
            EXPECT_EQ(occurrences(run.console, "HBA BBC Recovery\n"), c.readings);
        });
    }
}

// Each reading shows the adapter, the monitor's heads and the port's line
// with the credits lost on transmit and receive and the time of the
// reading, the second it began in.
TEST(CreditMonitor, ShowsEachReading) {
    on_view_host(credits_host(), [] {
        ConsoleRun console("3", "5");
        ASSERT_TRUE(console.pty.ok());
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 21, 5, 1));
        const MonitorRun run = run_through_creator(&port(kChip25));
        // The second reading began in the first one's second and waited
        // SetRate there; the third followed the monitor's wait.
        EXPECT_EQ(occurrences(run.console, credit_line(kChip25, "09:05:01 PM")), 2u) << run.console;
        EXPECT_EQ(occurrences(run.console, credit_line(kChip25, "09:05:11 PM")), 1u) << run.console;
        EXPECT_EQ(occurrences(run.console, "HBA Port Transmitted  Received     Time\n"
                                           "No  No   Credit Lost  Credit Lost\n"
                                           "--- ---- ------------ ------------ -----------\n"),
                  3u);
    });
}

// ---- The log file ----------------------------------------------------------------------

TEST(CreditMonitor, LogFileHoldsTheHostBlockOnly) {
    struct Case {
        const char* word;
        const char* file;  // null: none
    };
    const Case cases[] = {
        {"bbcr", "bbcr.csv"},
        {"bbcr.log more words", "bbcr.logcsv"},
        {"BBCR.CSV", "BBCR.CSV"},
        {"n/a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        on_view_host(credits_host(), [&] {
            ConsoleRun console("3", "5", c.word);
            ASSERT_TRUE(console.pty.ok());
            const MonitorRun run = run_through_creator(&port(kChip25));
            EXPECT_EQ(run.answer, 0);
            EXPECT_EQ(run.readings, 3u);
            const auto names = folder_entries(console.dir);
            if (c.file == nullptr) {
                EXPECT_TRUE(names.empty());
                return;
            }
            ASSERT_EQ(names, std::vector<std::string>{c.file});
            EXPECT_EQ(lines_of(console.dir + "/" + c.file),
                      host_block("BK-C25", "C25", GetPortIndex(&port(kChip25)),
                                 colon_wwn(port(kChip25).DevicePortProperty.WWN)));
        });
    }
}

// A file that cannot be opened is told; the monitor goes on without it.
TEST(CreditMonitor, ALogFileThatCannotBeOpenedIsTold) {
    on_view_host(credits_host(), [] {
        ConsoleRun console("2", "5", "missing/bbcr");
        ASSERT_TRUE(console.pty.ok());
        const MonitorRun run = run_through_creator(&port(kChip25));
        EXPECT_NE(run.console.find("Unable to open log file (missing/bbcr.csv)!\n"), std::string::npos);
        EXPECT_EQ(run.readings, 2u);
        // The readings that followed succeeded: their status is the run's.
        EXPECT_EQ(run.answer, 0);
        EXPECT_TRUE(folder_entries(console.dir).empty());
    });
}

// ---- Failed readings ---------------------------------------------------------------------

TEST(CreditMonitor, AFailedReadingShowsNothingAndTheLastOneCounts) {
    struct Case {
        const char* name;
        int failing_pass;
        int answer;
    };
    for (const Case c : {Case{"an earlier reading failed", 1, 0}, Case{"the last reading failed", 3, 246}}) {
        SCOPED_TRACE(c.name);
        on_view_host(credits_host(), [&] {
            ConsoleRun console("3", "5");
            ASSERT_TRUE(console.pty.ok());
            bksim::on_call(kChip25, kCbPrivStats, c.failing_pass,
                           [] { bksim::inject_status(kChip25, kCbPrivStats, kDriverFailure); });
            const MonitorRun run = run_through_creator(&port(kChip25));
            EXPECT_EQ(run.answer, c.answer);
            EXPECT_EQ(occurrences(run.console, "HBA BBC Recovery\n"), 2u);
        });
    }
}

// ---- Keys and stops ----------------------------------------------------------------------

struct EndCase {
    const char* name;
    const char* polls;
    int pass;
    const char* keys;  // null: the stop flag is set
    std::size_t readings;
};

class CreditMonitorEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(CreditMonitorEnds, AtTheExpectedPoll) {
    const EndCase& c = GetParam();
    on_view_host(credits_host(), [&] {
        ConsoleRun console(c.polls, "5");
        ASSERT_TRUE(console.pty.ok());
        if (c.keys != nullptr)
            bksim::on_call(kChip25, kCbPrivStats, c.pass, [&console, keys = c.keys] { type_keys(console.pty, keys); });
        else
            bksim::on_call(kChip25, kCbPrivStats, c.pass, [] { g_bStopGetStat.store(1); });
        const MonitorRun run = run_through_creator(&port(kChip25));
        EXPECT_EQ(run.answer, 0);
        EXPECT_EQ(run.readings, c.readings);
        EXPECT_EQ(g_bStopGetStat.load(), 0) << "cleared when the monitor ends";
        EXPECT_EQ(console.runner.commands, std::vector<Argv>{kStty});
    });
}

INSTANTIATE_TEST_SUITE_P(Keys, CreditMonitorEnds,
                         ::testing::Values(EndCase{"AbortKeyEndsNonStop", "0", 7, kAbortKey, 7},
                                           EndCase{"OtherKeysDoNot", "5", 2, "a", 5},
                                           EndCase{"StopFlagEndsNonStop", "0", 5, nullptr, 5},
                                           EndCase{"AbortKeyEndsACountedRun", "10", 4, kAbortKey, 4},
                                           EndCase{"StopFlagEndsACountedRun", "10", 2, nullptr, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- XML -------------------------------------------------------------------------------------

TEST(CreditMonitor, XmlReportHasTheAdapterAndTheStatus) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        on_view_host(credits_host(), [&] {
            ConsoleRun console("1", "5");
            ASSERT_TRUE(console.pty.ok());
            const XmlOutput xml;
            if (fail) bksim::inject_status(kChip25, kCbPrivStats, kDriverFailure);
            const MonitorRun run = run_through_creator(&port(kChip25));
            EXPECT_EQ(run.console.rfind("<?xml", 0), 0u) << run.console;
            EXPECT_NE(run.console.find("C25"), std::string::npos) << run.console;
            EXPECT_NE(run.console.find(fail ? "<Status> 1 </Status>" : "<Status> 0 </Status>"), std::string::npos)
                << run.console;
            EXPECT_EQ(run.console.find("HBA BBC Recovery"), std::string::npos) << "no console display";
        });
    }
}

// ---- A stop from another thread -----------------------------------------------------------

// The stop flag set by another thread while the monitor sleeps between two
// polls makes the poll after the interval the last.
TEST(CreditMonitorThreads, AStopFromAnotherThreadDuringAnInterval) {
    on_view_host(credits_host(), [] {
        ConsoleRun console("0", "5");
        ASSERT_TRUE(console.pty.ok());
        IntervalStop stop(g_bStopGetStat);
        stop.arm();
        const MonitorRun run = run_through_creator(&port(kChip25), stop.step());
        EXPECT_TRUE(stop.stopped());
        EXPECT_EQ(run.answer, 0);
        EXPECT_EQ(run.readings, 2u) << "the first interval was the last";
        EXPECT_EQ(g_bStopGetStat.load(), 0);
    });
}

// ---- Long run -------------------------------------------------------------------------------------

// Two thousand polls of the non-stop monitor leave the heap as it was after
// poll 20; the log file keeps the host block only.
TEST(CreditMonitorLongRun, TwoThousandPollsKeepTheHeap) {
    on_view_host(credits_host(), [] {
        ConsoleRun console("0", "0", "bbcr");
        ASSERT_TRUE(console.pty.ok());
        const HeapAcrossRun heap(console.pty, kChip25, kCbPrivStats, 21, 2000);
        int answer = -2;
        creator_run_seconds([&] { answer = CreateGetBBCreditStatsThread(&port(kChip25)); });
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(lines_of(console.dir + "/bbcr.csv").size(), 5u);
        heap.expect_kept();
    });
}

}  // namespace

// The console beacon loop over the simulated host, with a pseudo-terminal
// as standard input and the virtual clock moved whenever the loop sleeps:
// the passes FlashCount asks for, the INQUIRYs each pass sends (from the
// driver's journal), the waits of the statistics options' SetRate and the
// pause at the end, the Enter key, failing INQUIRYs, the log file's name,
// what the loop leaves behind, its XML report, and the loop on its
// creator's worker thread.
#include "morix/targetbeacon.h"

#include "morix/hba.h"
#include "morix/osd.h"
#include "morix/xml_report.h"
#include "diagnostics_threads.h"

#include "../../inventory/tests/scsi_target_fixture.h"
#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace ts = brenik::timeseam;
using bktest::json;
using namespace consoletest;
using brenik::testing::Pty;
using Wwn = std::array<std::uint8_t, 8>;

constexpr std::uint64_t kCbScsi = 30;
constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kTargets = 2;
constexpr int kRate = 7;               // the statistics options' SetRate of most runs
constexpr std::int64_t kEndPause = 3;  // seconds at the end of every run
constexpr SDStatusCode kBusy = 0x20000067;

Wwn target_name(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }

json beacon_host() {
    json remotes = json::array();
    for (std::uint32_t t = 1; t <= kTargets + 1; ++t) remotes.push_back(scsi_target(t));
    return adapter_host("TB1", {bktest::phys_port(kPort, {{"remote_ports", remotes}})});
}

SDMDevice& port() { return vhtest::port(kPort); }

std::vector<std::uint32_t> flags() {
    std::vector<std::uint32_t> out;
    for (const SDMTarget* t = port().DeviceTargetList.Head; t != nullptr; t = t->Next)
        out.push_back(t->TargetBeaconState);
    return out;
}

// Types `keys` during the first INQUIRY of pass `pass`.
void type_in_pass(const Pty& pty, int pass, const std::string& keys) {
    bksim::on_call(kPort, kCbScsi, (pass - 1) * static_cast<int>(kTargets) + 1, [&pty, keys] { type_keys(pty, keys); });
}

// The targets each INQUIRY `body` sent went to (the last byte of the port
// name), in order.
std::vector<std::uint32_t> inquired(const std::function<void()>& body) {
    std::vector<std::uint32_t> out;
    for (const scsitest::ScsiCall& c : scsitest::scsi_calls(body)) {
        if (c.opcode() != scsitest::kInquiry) continue;
        EXPECT_EQ(c.lun, 0) << "LUN 0";
        out.push_back(c.wwpn[7]);
    }
    return out;
}

std::vector<std::uint32_t> passes_of_inquiries(int passes) {
    std::vector<std::uint32_t> out;
    for (int p = 0; p < passes; ++p)
        for (std::uint32_t t = 1; t <= kTargets; ++t) out.push_back(t);
    return out;
}

// The list as the command line fills it: targets 1 and 2 with `text`, then
// the flags and FlashCount from it; the waits from SetRate.
void list_targets(const char* text, const std::string& rate = std::to_string(kRate)) {
    for (std::uint32_t t = 1; t <= kTargets; ++t)
        ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(t).data(), text, static_cast<std::uint16_t>(t), 0),
                  0u);
    ASSERT_EQ(UpdateTargetBeaconControlFlag(&port()), 0u);
    AddUserDataForHBAStatistics("SetRate", rate.c_str(), 2);
}

// What a run answered, sent, showed and took.
struct LoopRun {
    int result = -1;
    std::vector<std::uint32_t> inquiries;
    std::string printed;    // zefxPrint
    std::string indicator;  // zefxDiagnosticsPrint
    std::int64_t seconds = 0;
};

// The loop run on a thread of its own, the clock following its sleeps.
LoopRun run_loop(SDMDevice* device) {
    LoopRun r;
    vhtest::g_console.clear();
    zefxSetCaptureHook(vhtest::capture_console);
    r.inquiries = inquired(
        [&] { r.seconds = brenik::testing::seconds_with_clock([&] { r.result = StartQueryTargetBeacon(device); }); });
    zefxSetCaptureHook(nullptr);
    for (const auto& [sink, text] : vhtest::g_console) (sink == ZEFX_SINK_PRINT ? r.printed : r.indicator) += text;
    vhtest::g_console.clear();
    return r;
}

// The loop's process: a pseudo-terminal as standard input, a fresh folder,
// the host commands recorded.
struct LoopContext {
    Pty& pty;
    CommandLog& runner;
    std::string dir;
};

void on_loop_host(const std::function<void(LoopContext&)>& body) {
    vhtest::on_view_host(beacon_host(), [&] {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        CommandLog runner;
        LoopContext context{pty, runner, enter_fresh_folder("target_beacon")};
        body(context);
    });
}

// ---- Passes and waits -------------------------------------------------------------

struct PassCase {
    const char* name;
    const char* flash_count;                        // the entries' value text
    std::vector<std::pair<int, std::string>> keys;  // typed during pass n
    int passes;                                     // passes that sent their INQUIRYs
    int waits;                                      // waits of the rate
    std::uint32_t flag;                             // the targets' beacon flag during the run
};

class BeaconPasses : public ::testing::TestWithParam<PassCase> {};

// "0" and "1" run until Enter, which ends the loop at once; "On" and
// "Preset" run 12 passes, any other text 6, Enter making its pass the last.
// A pass after which no key waits is followed by the rate (counted runs:
// but the first); another key is read and dropped.
TEST_P(BeaconPasses, CountsAndWaits) {
    const PassCase c = GetParam();
    on_loop_host([&c](LoopContext& ctx) {
        enable_tool_log();
        list_targets(c.flash_count);
        EXPECT_EQ(flags(), (std::vector<std::uint32_t>{c.flag, c.flag, 0}));
        for (const auto& [pass, keys] : c.keys) type_in_pass(ctx.pty, pass, keys);
        const LoopRun r = run_loop(&port());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.inquiries, passes_of_inquiries(c.passes));
        EXPECT_EQ(r.seconds, c.waits * kRate + kEndPause);
        EXPECT_EQ(kbhit(), 0) << "every key was read";
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});
        // The star blinked once per pass.
        EXPECT_EQ(r.indicator.size(), 2u * static_cast<std::size_t>(c.passes));
        EXPECT_EQ(r.indicator.substr(0, 6), "\b \b*\b ");
        // What the loop leaves: flags cleared, the list freed, the flag of
        // the endless loop's end cleared.
        EXPECT_EQ(flags(), (std::vector<std::uint32_t>{0, 0, 0}));
        EXPECT_EQ(g_BeaconTargetList, nullptr);
        EXPECT_EQ(g_bFlashBeaconDone, 0);
        EXPECT_TRUE(logged("StartResetTargetBeacon: Turn off beacon on target WWPN 50:00:00:1e:6b:00:00:01"));
    });
}

INSTANTIATE_TEST_SUITE_P(FlashCounts, BeaconPasses,
                         ::testing::Values(PassCase{"OneRunsUntilEnter", "1", {{4, "\n"}}, 4, 3, 1},
                                           PassCase{"ZeroRunsUntilEnter", "0", {{2, "x"}, {5, "\n"}}, 5, 3, 1},
                                           PassCase{"FiveRunsSix", "5", {}, 6, 5, 0},
                                           PassCase{"OnRunsTwelve", "On", {}, 12, 11, 1},
                                           PassCase{"PresetRunsTwelve", "preset", {}, 12, 11, 1},
                                           PassCase{"OffRunsSix", "Off", {{2, "x"}}, 6, 4, 0},
                                           PassCase{"EnterEndsACountedRun", "On", {{3, "\n"}}, 3, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The wait is the statistics options' SetRate: 0 never waits, a negative
// answer waits one second.
TEST(BeaconWaits, RateFromTheStatisticsOptions) {
    struct Case {
        const char* rate;
        std::int64_t seconds;  // of a six-pass run
    };
    for (const Case c : {Case{"12", 5 * 12 + kEndPause}, Case{"0", kEndPause}, Case{"-4", 5 + kEndPause}}) {
        SCOPED_TRACE(c.rate);
        on_loop_host([&c](LoopContext&) {
            list_targets("5", c.rate);
            EXPECT_EQ(run_loop(&port()).seconds, c.seconds);
        });
    }
}

// ---- Failing INQUIRYs ------------------------------------------------------------

// A failed INQUIRY ends its pass; the loop goes on, and its result is the
// last pass's status. No star for a failed pass.
TEST(BeaconFailures, AFailedInquiryEndsItsPass) {
    on_loop_host([](LoopContext&) {
        list_targets("5");
        // Pass 3's first INQUIRY fails.
        bksim::on_call(kPort, kCbScsi, 5, [] {
            bksim::script_scsi_inquiry(kPort, target_name(1), 0, bksim::kStandardInquiry, bksim::scsi_busy());
        });
        LoopRun r = run_loop(&port());
        EXPECT_EQ(r.result, 0);
        std::vector<std::uint32_t> expected = passes_of_inquiries(6);
        expected.erase(expected.begin() + 5);
        EXPECT_EQ(r.inquiries, expected);
        EXPECT_EQ(r.indicator.size(), 2u * 5);

        // Every pass fails: the loop's result is the failure.
        list_targets("5");
        bksim::script_scsi_inquiry(kPort, target_name(1), 0, bksim::kStandardInquiry, bksim::scsi_busy(),
                                   bksim::kAlways);
        r = run_loop(&port());
        EXPECT_EQ(static_cast<SDStatusCode>(r.result), kBusy);
        EXPECT_EQ(r.inquiries, std::vector<std::uint32_t>(6, 1));
        EXPECT_TRUE(r.indicator.empty());
        EXPECT_EQ(g_BeaconTargetList, nullptr);
        bksim::clear_scripts();
    });
}

// ---- The log file ------------------------------------------------------------------

// The LogFile option names a file the loop creates (or empties) and closes:
// "csv" is added unless the extension is csv already.
TEST(BeaconLogFile, Names) {
    struct Case {
        const char* option;
        const char* file;  // empty: none
    };
    const Case cases[] = {{"beacon.log", "beacon.logcsv"},
                          {"beacon", "beacon.csv"},
                          {"beacon.CSV", "beacon.CSV"},
                          {"  report.csv trailing words", "report.csv"},
                          {"n/a", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        on_loop_host([&c](LoopContext& ctx) {
            list_targets("5");
            AddUserDataForTargetBeacon("LogFile", c.option);
            if (c.file[0] != '\0') std::ofstream(ctx.dir + "/" + c.file) << "old lines\n";
            const LoopRun r = run_loop(&port());
            EXPECT_EQ(r.result, 0);
            if (c.file[0] == '\0') {
                EXPECT_TRUE(folder_entries(ctx.dir).empty());
                return;
            }
            EXPECT_EQ(folder_entries(ctx.dir), std::vector<std::string>{c.file});
            EXPECT_EQ(brenik::files::read_file(ctx.dir + "/" + c.file).value_or("?"), "") << "emptied";
            AddUserDataForTargetBeacon("LogFile", "N/A");
        });
    }
}

// A file that cannot be opened is said so; the loop runs without it.
TEST(BeaconLogFile, UnopenableFile) {
    on_loop_host([](LoopContext& ctx) {
        list_targets("5");
        AddUserDataForTargetBeacon("LogFile", "missing/beacon");
        const LoopRun r = run_loop(&port());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.inquiries, passes_of_inquiries(6));
        EXPECT_NE(r.printed.find("Unable to open log file (missing/beacon.csv)!\n"), std::string::npos) << r.printed;
        EXPECT_TRUE(folder_entries(ctx.dir).empty());
        AddUserDataForTargetBeacon("LogFile", "N/A");
    });
}

// ---- Screens and reports ------------------------------------------------------------

TEST(BeaconScreens, ConsoleHeaderAndTargets) {
    on_loop_host([](LoopContext&) {
        enable_tool_log();
        list_targets("5");
        const LoopRun r = run_loop(&port());
        const std::string header =
            "Target Beacon \n" + std::string(50, '-') + "\nPress <Enter> to abort\n" + std::string(50, '-') +
            "\nDevice Port Name           Beacon Status\n------------------------   -------------\n"
            "50:00:00:1e:6b:00:00:01    On - Active  \n"
            "50:00:00:1e:6b:00:00:02    On - Active  \n\n";
        ASSERT_GE(r.printed.size(), header.size());
        EXPECT_EQ(r.printed.substr(r.printed.size() - header.size()), header) << r.printed;
        EXPECT_EQ(r.printed.find("<?xml"), std::string::npos);
        EXPECT_TRUE(logged("StartQueryTargetBeacon: Finished 6 iterations in 35 second(s)..."));
    });
}

TEST(BeaconScreens, XmlReport) {
    on_loop_host([](LoopContext&) {
        list_targets("5");
        bXmlOutPut = 1;
        LoopRun r = run_loop(&port());
        EXPECT_EQ(r.printed.rfind("<?xml", 0), 0u) << r.printed;
        EXPECT_EQ(r.printed.find("Target Beacon"), std::string::npos) << r.printed;
        EXPECT_NE(r.printed.find("<Status> 0 </Status>"), std::string::npos) << r.printed;

        list_targets("5");
        bksim::script_scsi_inquiry(kPort, target_name(2), 0, bksim::kStandardInquiry, bksim::scsi_busy(),
                                   bksim::kAlways);
        r = run_loop(&port());
        EXPECT_NE(r.printed.find("<Status> 1 </Status>"), std::string::npos) << r.printed;
        EXPECT_EQ(r.printed.find("<ErrorMsg>"), std::string::npos) << r.printed;
        bksim::clear_scripts();
        bXmlOutPut = 0;
    });
}

// No device: said so, then the end of every run: the pause, the terminal.
TEST(BeaconScreens, NoDevice) {
    on_loop_host([](LoopContext& ctx) {
        const LoopRun r = run_loop(nullptr);
        EXPECT_EQ(r.result, 8);
        EXPECT_EQ(r.printed, "Adapter not found!\n\n");
        EXPECT_EQ(r.seconds, kEndPause);
        EXPECT_TRUE(r.inquiries.empty());
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty});

        bXmlOutPut = 1;
        const LoopRun xml = run_loop(nullptr);
        bXmlOutPut = 0;
        EXPECT_NE(xml.printed.find("<ErrorMsg> Adapter not found! </ErrorMsg>"), std::string::npos) << xml.printed;
    });
}

// ---- On the creator's worker thread -------------------------------------------------

// The creator answers 0 once the loop, run on its worker, has ended; its
// start line goes to the hidden debug print, not to the log.
TEST(BeaconCreator, RunsTheLoopOnItsWorker) {
    on_loop_host([](LoopContext& ctx) {
        enable_tool_log();
        list_targets("1");
        type_in_pass(ctx.pty, 3, "\n");
        int answer = -2;
        std::vector<std::uint32_t> targets;
        const std::int64_t start = ts::now();
        {
            const WorkerClock clock;
            targets = inquired([&] { answer = CreateThreadForTargetBeacon(&port()); });
        }
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(ts::now() - start, 2 * kRate + kEndPause);
        EXPECT_EQ(targets, passes_of_inquiries(3));
        EXPECT_NE(g_worker_tid.load(), 0);
        EXPECT_NE(g_worker_tid.load(), static_cast<int>(::gettid()));
        EXPECT_EQ(g_BeaconTargetList, nullptr);
        EXPECT_EQ(flags(), (std::vector<std::uint32_t>{0, 0, 0}));
        EXPECT_EQ(ctx.runner.commands, std::vector<Argv>{kStty}) << "the loop's own, none of the creator";
        EXPECT_FALSE(logged("pthread_create OK."));

        // No device: the loop ends at once after its pause; still 0.
        {
            const WorkerClock clock;
            answer = CreateThreadForTargetBeacon(nullptr);
        }
        EXPECT_EQ(answer, 0);
    });
}

// A worker that cannot be started is not waited for.
TEST(BeaconCreator, ThreadStartFails) {
    on_loop_host([](LoopContext& ctx) {
        list_targets("5");
        morix::diag::set_thread_starter([](pthread_t*, morix::diag::Worker, void*) { return EAGAIN; });
        EXPECT_EQ(CreateThreadForTargetBeacon(&port()), -1);
        morix::diag::set_thread_starter({});
        EXPECT_TRUE(ctx.runner.commands.empty());
        EXPECT_NE(g_BeaconTargetList, nullptr) << "nothing ran";
    });
}

}  // namespace

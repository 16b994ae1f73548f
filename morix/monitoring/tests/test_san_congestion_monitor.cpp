// The SAN congestion statistics on the console and in CSV files: the port's
// congestion state lines, the list displays, the CSV header and lines, and
// the three console monitors run on a thread of the test with a pseudo-
// terminal as standard input and the virtual clock moved whenever they
// sleep: their log files, pass counts, the abort key, a stop from another
// thread, refusals, the XML element and long runs that keep the heap.
#include "morix/sancongestion.h"

#include "sancongestion_internal.h"

#include "morix/hba.h"
#include "morix/sdmdevice.h"

#include "../../inventory/tests/view_host.h"
#include "../../diagnostics/tests/console_test_support.h"
#include "monitor_test_support.h"
#include "bk_nvram_param.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = brenik::timeseam;
using namespace consoletest;
using namespace monitortest;
using namespace scmtest;
using bktest::json;
using vhtest::on_view_host;


// The host the tests here run on. The fixed part gives alarm 1, warning 2 and a fabric connection
// flag of 1; the function adds the number it is called with to the counters, so t = 1 gives a
// throttle_cleared of 11 and a pun_count of 21, and mixed-up readings differ in value.
json congestion_host() {
    return scmtest::congestion_host(
        {{"scm_v2", {{"sev.cn_alarm", 1}, {"sev.cn_warning", 2}, {"scm_fabric_connection_flags", 1}}}},
        [](std::uint32_t t) {
            return json{{"scm_v2", {{"rstats.throttle_cleared", 10 + t}, {"stats.pun_count", 20 + t}}}};
        });
}

// The reference leads to the host's own record, so a test that writes through it, as to the driver
// attributes, changes what the displays and monitors then read.
SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// Built from the live record as number, then model in brackets, the form the refusal lines use.
// The tests therefore do not depend on which instance number a port gets.
std::string hba_of(const SDMDevice& device) {
    return std::to_string(device.DeviceNumber) + " (" + std::string(device.DeviceNodeProperty.Model) + ")";
}

// Runs a test body inside the simulated host. The call to use_utc comes first so that its setting
// already holds for everything the body does.
void on_host(const std::function<void()>& body) {
    on_view_host(congestion_host(), [&] {
        use_utc();
        body();
    });
}

// ---- The port's congestion state ---------------------------------------------------

TEST(ScmPortDisplay, StateLinesByDriverAndFabric) {
    // One row of the table: the attributes choose the driver generation, the callback names the
    // statistics block whose fields are set, and the state lines are those expected between the
    // HBA status and the closing rule.
    struct Case {
        const char* name;
        std::uint32_t attributes;
        std::uint64_t callback;
        std::vector<std::pair<const char*, std::uint64_t>> fields;
        Lines state;
    };
    // State 1 reads "Congested" only while the fabric flag is set; with the flag at 0 the same
    // state reads "Unknown", as does the unnamed state 7. A generation-1 driver reports events
    // instead: 5 is 4 + 1, two bits, hence two "Last Event" lines. These rows set the fabric flag
    // themselves, since the host above gives it in its scm_v2 part.
    const Case cases[] = {
        {"healthy", kScmV1 | kScmV2, kCbPortScmV2, {{"current_state", 0}}, {"Congestion Current State: Healthy"}},
        {"congested", kScmV1 | kScmV2, kCbPortScmV2, {{"current_state", 1}}, {"Congestion Current State: Congested"}},
        {"unknown state", kScmV1 | kScmV2, kCbPortScmV2, {{"current_state", 7}}, {"Congestion Current State: Unknown"}},
        {"no fabric",
         kScmV1 | kScmV2,
         kCbPortScmV2,
         {{"scm_fabric_connection_flags", 0}, {"current_state", 1}},
         {"Congestion Current State: Unknown"}},
        {"events",
         kScmV1,
         kCbPortScm,
         {{"scm_fabric_connection_flags", 1}, {"current_events", 5}},
         {"Last Event: Congestion", "Last Event: Link Integrity", "Seconds Since Last Event: 0 (sec)"}},
        {"no event",
         kScmV1,
         kCbPortScm,
         {{"scm_fabric_connection_flags", 1}, {"current_events", 0}},
         {"Last Event: None", "Seconds Since Last Event: 0 (sec)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A host is set up for each case, so the attributes and counters written below belong to
        // this case alone.
        on_host([&] {
            SDMDevice& device = port(kPort);
            device.DeviceDriverProperty.Attributes = c.attributes;
            // Counters go in before the display is called, as the display's lines are compared
            // with what the driver holds at that moment.
            for (const auto& [field, value] : c.fields) bksim::set_counter(kPort, c.callback, field, value);
            const Lines lines = vhtest::printed_by([&] { DisplayAdapterPortScmrStats(&device, 1); });
            const std::string rule(47, '-');
            Lines expected{rule,
                           "HBA Instance: " + std::to_string(device.DeviceNumber) + " (" +
                               std::string(device.DeviceNodeProperty.Model) + " port " +
                               std::to_string(GetPortIndex(&device)) + ")",
                           "Port Name: " + colon_wwn(device.DevicePortProperty.WWN), "PortID: 01:01:00",
                           "HBA Status: Online"};
            expected.insert(expected.end(), c.state.begin(), c.state.end());
            expected.push_back(rule);
            EXPECT_EQ(lines, expected);
            // With 0 as the second argument the same port prints nothing at all, so the block
            // above depends on the 1 passed there.
            EXPECT_TRUE(vhtest::printed_by([&] { DisplayAdapterPortScmrStats(&device, 0); }).empty());
        });
    }
}

// ---- The list displays ---------------------------------------------------------------

MORIX_SANCONGTMGMTV2 entry(std::uint32_t loop_id, std::uint8_t wwn_last, std::uint64_t first_value) {
    // Starts from zero, so Status is 0 and Next is null until a test links entries. Port name,
    // node name and port ID end in related but distinguishable bytes: entry(128, 1, 100) has a
    // port name ending in 01, a node name ending in 02 and port ID 00:00:01.
    MORIX_SANCONGTMGMTV2 e{};
    e.LoopID = loop_id;
    e.PortWWN[7] = wwn_last;
    e.NodeWWN[7] = static_cast<std::uint8_t>(wwn_last + 1);
    e.PortID[2] = wwn_last;
    std::snprintf(e.TimeStamp, sizeof e.TimeStamp, "03/02/2026 13:05:09");
    std::uint64_t value = first_value;
    // Walks the counter table through its member pointers and hands out consecutive values, so the
    // counter at index i holds first_value + i. Each counter has its own number, and a display
    // that takes the wrong one shows it: from 100, the throttled-down counter is 103 and the
    // throttled-up counter 104.
    for (const auto& counter : morix::monitoring::scm_counters()) e.Statistics.*counter.field = value++;
    return e;
}

TEST(ScmDisplays, PortAndTargetBlocks) {
    on_host([] {
        SDMDevice& device = port(kPort);
        MORIX_SANCONGTMGMTV2 p = entry(128, 1, 100);
        MORIX_SANCONGTMGMTV2 t = entry(0x81, 2, 200);
        // Loop ID 128 is what marks an entry as the port's own; 0x81 (129) is a target. The list
        // is port, target, and a last entry that carries 128 although it stands among the targets.
        MORIX_SANCONGTMGMTV2 looped = entry(128, 3, 300);  // a target on loop ID 128
        // The list links plain local variables, so they must outlive the calls that walk it.
        p.Next = &t;
        t.Next = &looped;

        const Lines ports = vhtest::printed_by([&] { PrintSANCongestionV2Stats(&device, &p, 0); });
        const std::string rule(42, '-');
        // The numbers are no mistake where they run out of order: the display shows throttled up
        // (104) before throttled down (103), and the device specific link events (114) before the
        // protocol errors (111). All 24 values from 100 to 123 appear once; the two PUN counters
        // that follow in the table are left out for a port.
        Lines first{"HBA WWNN   : 00:00:00:00:00:00:00:02",
                    "HBA WWPN   : 00:00:00:00:00:00:00:01",
                    "HBA PID    : 00:00:01",
                    "HBA Status : Online",
                    "Time       : 03/02/2026 13:05:09",
                    rule,
                    "Congestion Mitigation",
                    rule,
                    "Congestion Alarm Count: 100",
                    "Congestion Warning Count: 101",
                    "Cleared Congestion Count: 102",
                    "Throttled Up Count: 104",
                    "Throttled Down Count: 103",
                    "Bottom Out Count: 106",
                    "Returned Busy Count: 105",
                    rule,
                    "Rx Fabric Performance Impact Notifications",
                    rule,
                    "Link Failure Count: 107",
                    "Link Unknown Event Count: 108",
                    "Loss Of Sync Count: 109",
                    "Loss Of Signal Count: 110",
                    "Link Device Specific Event Count: 114",
                    "Primitive Seq Protocol Error Count: 111",
                    "Invalid Transmission Word Count: 112",
                    "Invalid CRC Count: 113",
                    "Delivery Failure Unknown Count: 115",
                    "Delivery Timeout Count: 116",
                    "Delivery Unable To Route Count: 117",
                    "Delivery Failure Device Specific Count: 118",
                    "Congestion Clear Count: 119",
                    "Congestion Lost Credit Count: 120",
                    "Congestion Credit Stall Count: 121",
                    "Congestion Oversubscription Count: 122",
                    "Congestion Device Specific Count: 123"};
        // Must be an ASSERT: the slice and the index below reach into the second block and need
        // both blocks to be there.
        ASSERT_EQ(ports.size(), 2 * first.size()) << "the looped target shows as a port";
        EXPECT_EQ(Lines(ports.begin(), ports.begin() + static_cast<long>(first.size())), first);
        // One past the first line of the second block, which is its port name; 03 shows that the
        // block comes from the last entry and that the target between them was skipped.
        EXPECT_EQ(ports[first.size() + 1], "HBA WWPN   : 00:00:00:00:00:00:00:03");

        // The same list from the same head. Only the entry on 0x81 prints, so the port name ends
        // in 02. Left out against the port block are the alarm and warning counts (200, 201) and
        // the delivery counts (215 to 218); the PUN count (225) is added, while 224, the PUN clear
        // count, shows only in the CSV file.
        const Lines targets = vhtest::printed_by([&] { PrintSANCongestionV2TargetStats(&device, &p, 0); });
        EXPECT_EQ(targets, (Lines{"Target WWPN: 00:00:00:00:00:00:00:02",
                                  "Target WWNN: 00:00:00:00:00:00:00:03",
                                  "Target PID : 00:00:02",
                                  "Time       : 03/02/2026 13:05:09",
                                  rule,
                                  "Congestion Mitigation",
                                  rule,
                                  "Cleared Congestion Count: 202",
                                  "Throttled Up Count: 204",
                                  "Throttled Down Count: 203",
                                  "Bottom Out Count: 206",
                                  "Returned Busy Count: 205",
                                  rule,
                                  "Rx Fabric Performance Impact Notifications",
                                  rule,
                                  "Link Failure Count: 207",
                                  "Link Unknown Event Count: 208",
                                  "Loss Of Sync Count: 209",
                                  "Loss Of Signal Count: 210",
                                  "Link Device Specific Event Count: 214",
                                  "Primitive Seq Protocol Error Count: 211",
                                  "Invalid Transmission Word Count: 212",
                                  "Invalid CRC Count: 213",
                                  "Congestion Clear Count: 219",
                                  "Congestion Lost Credit Count: 220",
                                  "Congestion Credit Stall Count: 221",
                                  "Congestion Oversubscription Count: 222",
                                  "Congestion Device Specific Count: 223",
                                  "PUN Count: 225"}));

        // A switched-off feature shows only why.
        MORIX_SANCONGTMGMTV2 off{};
        // The loop ID stays 0, neither the port's 128 nor that of a target used above, yet both
        // displays print the text: the status is what counts for such an entry, not its kind.
        off.Status = 267;
        std::snprintf(off.StatusText, sizeof off.StatusText, "KPLM feature is currently disabled");
        // One loop serves both displays because they have the same signature, from which the list
        // of function pointers gets its type.
        for (auto print : {PrintSANCongestionV2Stats, PrintSANCongestionV2TargetStats})
            EXPECT_EQ(vhtest::printed_by([&] { print(&device, &off, 0); }),
                      Lines{"KPLM feature is currently disabled"});
        // A list with valid entries still prints nothing when the device is null.
        EXPECT_TRUE(vhtest::printed_by([&] { PrintSANCongestionV2Stats(nullptr, &p, 0); }).empty());
    });
}

// ---- CSV -----------------------------------------------------------------------------

constexpr char kPortHeader[] =
    "\"Time\",\"WWPN\",\"CongestionAlarmCnt\",\"CongestionWarningCnt\",\"ClearedCnt\",\"ThrottledUpCnt\","
    "\"ThrottleDownCnt\",\"BottomedOutCnt\",\"ReturnedBusyCnt\",\"LinkFailureCnt\",\"LinkUnknownEventCnt\","
    "\"LossOfSyncCnt\",\"LossOfSignalCnt\",\"LinkDeviceSpecificEventCnt\",\"PrimSeqProtocolErrCnt\","
    "\"InvalidTransWordCnt\",\"InvalidCRCCnt\",\"DeliveryFailureUnknownCnt\",\"DeliveryTimeOutCnt\","
    "\"DeliveryUnableToRouteCnt\",\"DeliveryFailureDeviceSpecificCnt\",\"CongestionClearCnt\","
    "\"CongestionLostCreditCnt\",\"CongestionCreditStallCnt\",\"CongestionOversubscription\","
    "\"CongestionDeviceSpecificCnt\"";
// Also 26 columns: the alarm and warning counts are dropped and two PUN columns are added at the
// end. Since the number of columns is the same for both kinds of file, only the names tell the
// headers apart.
constexpr char kTargetHeader[] =
    "\"Time\",\"WWPN\",\"ClearedCongestionCnt\",\"ThrottledUpCnt\",\"ThrottleDownCnt\",\"BottomedOutCnt\","
    "\"ReturnedBusyCnt\",\"LinkFailureCnt\",\"LinkUnknownEventCnt\",\"LossOfSyncCnt\",\"LossOfSignalCnt\","
    "\"LinkDeviceSpecificEventCnt\",\"PrimSeqProtocolErrCnt\",\"InvalidTransWordCnt\",\"InvalidCRCCnt\","
    "\"DeliveryFailureUnknownCnt\",\"DeliveryTimeOutCnt\",\"DeliveryUnableToRouteCnt\","
    "\"DeliveryFailureDeviceSpecificCnt\",\"PeerCongestionClearCnt\",\"PeerCongestionLostCreditCnt\","
    "\"PeerCongestionCreditStallCnt\",\"PeerCongestionOversubscription\",\"PeerCongestionDeviceSpecificCnt\","
    "\"PUNCnt\",\"PUNClearCnt\"";

TEST(ScmCsv, HeadersAndLinesInColumnOrder) {
    using morix::monitoring::CsvFile;
    // The constants carry no line end, so the same text can be compared here with a newline added
    // and, in the monitor tests, with a line read back from a log.
    EXPECT_EQ(morix::monitoring::scm_csv_header(CsvFile::port), std::string(kPortHeader) + "\n");
    EXPECT_EQ(morix::monitoring::scm_csv_header(CsvFile::target), std::string(kTargetHeader) + "\n");
    // Time, port name and 24 counters. The monitor tests check their data lines against the same
    // 26.
    EXPECT_EQ(split(kPortHeader).size(), 26u);
    EXPECT_EQ(split(kTargetHeader).size(), 26u);

    // Counter n (from 1) holds 1000 + n - 1.
    const MORIX_SANCONGTMGMTV2 e = entry(128, 0xab, 1000);
    // Columns follow the header and not the counter table: the sixth column, ThrottledUpCnt, holds
    // 1004 and the seventh, ThrottleDownCnt, holds 1003. A change in either order has to be made
    // in the header and in the lines together.
    EXPECT_EQ(morix::monitoring::scm_csv_line(CsvFile::port, e),
              "03/02/2026 13:05:09,00:00:00:00:00:00:00:ab,1000,1001,1002,1004,1003,1006,1005,1007,1008,1009,1010,"
              "1014,1011,1012,1013,1015,1016,1017,1018,1019,1020,1021,1022,1023\n");
    // Begins at 1002, as a target line has no alarm or warning column, and ends with 1025 before
    // 1024: the PUN count stands before the PUN clear count, the reverse of their order in the
    // table.
    EXPECT_EQ(morix::monitoring::scm_csv_line(CsvFile::target, e),
              "03/02/2026 13:05:09,00:00:00:00:00:00:00:ab,1002,1004,1003,1006,1005,1007,1008,1009,1010,1014,1011,"
              "1012,1013,1015,1016,1017,1018,1019,1020,1021,1022,1023,1025,1024\n");
}

TEST(ScmCsv, ExportsAppendTheEntriesOfTheirKind) {
    on_host([] {
        // The exports below are given bare file names, and the files are then looked for in this
        // folder.
        const std::string dir = enter_fresh_folder("scm_export");
        MORIX_SANCONGTMGMTV2 p = entry(128, 1, 10);
        MORIX_SANCONGTMGMTV2 absent{};  // a target not present: zero counters
        // A nonzero status does not keep an entry out of the export. This one has loop ID 0x82, so
        // it belongs in the target file, with an empty time and zeros.
        absent.Status = 116;
        absent.LoopID = 0x82;
        MORIX_SANCONGTMGMTV2 looped = entry(128, 3, 30);
        p.Next = &absent;
        absent.Next = &looped;
        // The second round has to add to the files of the first. Two entries on loop ID 128 make 2
        // x 2 = 4 port lines, and the one target makes 2; no header is among them, as these
        // exports write entries only.
        for (int round = 0; round < 2; ++round) {
            ExportSANCongestionV2StatsToCSVFile("port.csv", &p, 0);
            ExportSANCongestionV2TargetStatsToCSVFile("target.csv", &p, 0);
        }
        const Lines ports = lines_of(dir + "/port.csv");
        ASSERT_EQ(ports.size(), 4u);
        EXPECT_EQ(split(ports[1])[1], "00:00:00:00:00:00:00:03") << "loop ID 128 exports as the port";
        const Lines targets = lines_of(dir + "/target.csv");
        ASSERT_EQ(targets.size(), 2u);
        std::string zeros;
        // The 24 counter columns, each with the comma before it; with time and port name they make
        // up the 26 columns.
        for (int i = 0; i < 24; ++i) zeros += ",0";
        // The line starts with a comma because the time stamp of the zeroed entry is empty.
        EXPECT_EQ(targets[0], "," + colon_wwn(absent.PortWWN) + zeros);
        // Nothing for a missing name, list or folder.
        ExportSANCongestionV2StatsToCSVFile(nullptr, &p, 0);
        ExportSANCongestionV2StatsToCSVFile("x.csv", nullptr, 0);
        ExportSANCongestionV2StatsToCSVFile("missing/x.csv", &p, 0);
        // Still just port.csv and target.csv: the null list did not leave an empty x.csv behind,
        // and the absent folder was not created.
        EXPECT_EQ(folder_entries(dir).size(), 2u);
    });
}

// ---- The monitors ----------------------------------------------------------------------

using MonitorFn = int (*)(SDMDevice*);

// Runs a monitor on a thread of the test, the virtual clock following its
// sleeps (`at_sleep` in each); the virtual seconds it took.
std::int64_t run_monitor(MonitorFn monitor, SDMDevice* device, int& answer,
                         const std::function<void()>& at_sleep = {}) {
    // Read before the thread starts and again after it has ended, so the difference is the virtual
    // time of the whole run and not the real time the test took.
    const std::int64_t start = ts::now();
    {
        // The clock lives exactly as long as this block: it is in place before the monitor can
        // sleep, and gone before the end time is read.
        const WorkerClock clock(at_sleep);
        std::thread runner([&] {
            // Has to be called on the new thread, since gettid answers for its caller. It is
            // stored before the monitor starts, so the id is known by the monitor's first sleep.
            g_worker_tid.store(static_cast<int>(::gettid()));
            answer = monitor(device);
        });
        // The answer is written by the other thread through a reference, and the join is what
        // makes it correct to read it afterwards.
        runner.join();
    }
    return ts::now() - start;
}

// What every monitor run here sets up besides a console run's: the
// application data folder without the logs of earlier runs.
struct MonitorRun : ConsoleMonitorRun {
    // The three settings are texts, as a user would type them: number of passes, seconds between
    // them, and where to log. The base class sets up its part first; the body then adds the log
    // folder.
    MonitorRun(const char* polls, const char* rate, const char* log_to)
        : ConsoleMonitorRun("scm_monitor", polls, rate, log_to) {
        // The tests read the folder under its resolved path, while the monitor's own messages name
        // it as /var/log, as the log failure test shows.
        app_data = brenik::paths::resolve("/var/log");
        fs::create_directories(app_data);
        // What earlier runs of this program logged there.
        for (const std::string& name : folder_entries(app_data))
            if (name.ends_with(".csv")) fs::remove(app_data + "/" + name);
    }
    std::string app_data;
};

// One naming rule to check: the word given as the log target, whether the file lands in the
// application data folder or in the run's own, and the exact file name. The lines per pass are not
// used for the generation-1 monitor, whose log is checked in another way.
struct NameCase {
    const char* name;
    MonitorFn monitor;
    const char* word;
    bool in_app_data;
    const char* file;
    std::size_t lines_per_pass;
};

class ScmMonitorLogs : public ::testing::TestWithParam<NameCase> {};

TEST_P(ScmMonitorLogs, NameFolderHeaderAndLines) {
    const NameCase& c = GetParam();
    on_host([&] {
        MonitorRun run("3", "5", c.word);
        // An ASSERT in this lambda leaves the lambda only, which ends the test here as nothing
        // follows the on_host call.
        ASSERT_TRUE(run.pty.ok());
        // None of the tests expects -2, so an answer that was never written cannot pass for a
        // result.
        int answer = -2;
        // Three passes at a rate of 5 have two waits between them, 5 + 5 = 10 virtual seconds; a
        // wait after the third pass would make it 15.
        EXPECT_EQ(run_monitor(c.monitor, &port(kPort), answer), 10) << "no wait after the last pass";
        EXPECT_EQ(answer, 0);
        const std::string folder = c.in_app_data ? run.app_data : run.dir;
        // The whole folder listing is compared, so a second or wrongly named file fails too. This
        // is why MonitorRun clears earlier CSV files out of the log folder.
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{c.file});
        const Lines lines = lines_of(folder + "/" + c.file);
        if (c.monitor == SANCongMgmtStatistics) {
            // The host block alone.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0].rfind("#Host Name: ", 0), 0u);
            // Looking at l[0] is valid even for an empty line: a std::string gives a null
            // character there, which is not '#', so a blank line fails the check.
            EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '#'; }));
        } else {
            // One header for the whole run and then the data of three passes: 1 + 3 x 1 = 4 lines
            // for the port, 1 + 3 x kTargets for the targets.
            ASSERT_EQ(lines.size(), 1 + 3 * c.lines_per_pass);
            EXPECT_EQ(lines[0], c.monitor == SANCongMgmtV2Statistics ? kPortHeader : kTargetHeader);
            for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(split(lines[i]).size(), 26u);
        }
        EXPECT_EQ(run.runner.commands, std::vector<Argv>{kStty});
        // The stop flag is shared by the monitors and has to be 0 again at the end, or it would
        // still be set when the next run starts.
        EXPECT_EQ(g_bStopGetSanCongMgmtStat.load(), 0);
    });
}

// A bare word goes to the application data folder and gets ".csv". A word with a dot goes to the
// run's folder; unless it already ends in the CSV suffix, in either case of letters, "csv" is
// added without a dot, so "stats.txt" becomes "stats.txtcsv". The target monitor puts its prefix
// before the name, and the generation-1 monitor keeps even a bare word in the run's folder.
INSTANTIATE_TEST_SUITE_P(
    Names, ScmMonitorLogs,
    ::testing::Values(NameCase{"PortWordInAppData", SANCongMgmtV2Statistics, "stats", true, "stats.csv", 1},
                      NameCase{"PortDottedWord", SANCongMgmtV2Statistics, "stats.txt", false, "stats.txtcsv", 1},
                      NameCase{"PortCsvKept", SANCongMgmtV2Statistics, "STATS.CSV", false, "STATS.CSV", 1},
                      NameCase{"TargetFile", SANCongMgmtV2TargetStatistics, "stats", true, "kplm_initiator_stats.csv",
                               kTargets},
                      NameCase{"Generation1", SANCongMgmtStatistics, "stats", false, "stats.csv", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A request for 300 passes is cut to 256, which the log shows as one header and 256 port lines.
// The rate of 0 leaves no interval between them.
TEST(ScmMonitor, AutoPoll300Makes256Passes) {
    on_host([] {
        MonitorRun run("300", "0", "stats");
        ASSERT_TRUE(run.pty.ok());
        int answer = -2;
        run_monitor(SANCongMgmtV2Statistics, &port(kPort), answer);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(lines_of(run.app_data + "/stats.csv").size(), 1u + 256);
    });
}

// The abort key ends a non-stop run after the pass it was typed in; other
// keys do not.
TEST(ScmMonitor, AbortKeyEndsANonStopRun) {
    on_host([] {
        MonitorRun run("0", "5", "stats");
        ASSERT_TRUE(run.pty.ok());
        // The driver call count serves as the timer. One pass makes kTargets calls, so 2 x
        // kTargets is the last call of pass 2. The key typed there is not the abort key, and the
        // run has to go on.
        bksim::on_call(kPort, kCbTargetScmV2, 2 * kTargets, [&run] { type_keys(run.pty, "a"); });
        bksim::on_call(kPort, kCbTargetScmV2, 4 * kTargets, [&run] { type_keys(run.pty, kAbortKey); });
        int answer = -2;
        run_monitor(SANCongMgmtV2TargetStatistics, &port(kPort), answer);
        EXPECT_EQ(answer, 0);
        // The abort key is typed during the last call of pass 4, and that pass is still logged in
        // full: four passes of target lines under the header.
        EXPECT_EQ(lines_of(run.app_data + "/kplm_initiator_stats.csv").size(), 1 + 4 * kTargets);
        EXPECT_EQ(g_bStopGetSanCongMgmtStat.load(), 0);
    });
}

// The test's thread asks the monitor to stop while it waits out its third
// interval: it ends when it wakes, without another pass.
TEST(ScmMonitor, StopFromAnotherThreadDuringAnInterval) {
    on_host([] {
        MonitorRun run("0", "60", "stats");
        ASSERT_TRUE(run.pty.ok());
        std::atomic<int> passes{0};
        // Four marks for three expected passes: if the monitor made another pass after the stop,
        // the fourth mark would raise the count to 4 and the check below would fail.
        for (std::size_t pass = 1; pass <= 4; ++pass)
            bksim::on_call(kPort, kCbTargetScmV2, pass * kTargets, [&passes] { ++passes; });
        IntervalStop stop(g_bStopGetSanCongMgmtStat);
        // Armed for the last target call of pass 3, so the stop falls into the wait that follows
        // it. The stop's step is handed to the clock and runs at the monitor's sleeps.
        stop.arm_at_call(kPort, kCbTargetScmV2, 3 * kTargets);
        int answer = -2;
        run_monitor(SANCongMgmtV2TargetStatistics, &port(kPort), answer, stop.step());
        EXPECT_TRUE(stop.stopped());
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(passes.load(), 3);
        EXPECT_EQ(lines_of(run.app_data + "/kplm_initiator_stats.csv").size(), 1 + 3 * kTargets);
        EXPECT_EQ(g_bStopGetSanCongMgmtStat.load(), 0) << "cleared when the monitor ends";
    });
}

TEST(ScmMonitor, Refusals) {
    on_host([] {
        MonitorRun run("1", "0", "N/A");
        SDMDevice& device = port(kPort);
        SDMDevice& chip24 = port(kChip24);
        struct Case {
            const char* name;
            MonitorFn monitor;
            SDMDevice* device;
            std::function<void()> setup;
            int result;
            std::string line;
        };
        // The texts are made when the table is built, but the setups run later, one before each
        // case. Result 268 stands for both a link that is down and a port without targets, so the
        // printed line is needed to tell these two apart.
        const Case cases[] = {
            {"no device", SANCongMgmtV2Statistics, nullptr, [] {}, 8, "Adapter not found!"},
            {"chip type 24", SANCongMgmtStatistics, &chip24, [] {}, 7,
             "Operation not supported or disabled with current HBA " + hba_of(chip24) + "!"},
            {"no driver generation", SANCongMgmtStatistics, &device,
             [&] { device.DeviceDriverProperty.Attributes = 0; }, 120, "Command aborted (Unsupported OS or driver)!"},
            {"feature off", SANCongMgmtV2Statistics, &device,
             [&] {
                 ASSERT_TRUE(bktest::set_nvram(&device, {{NVRAMVarDisableScm, 1}}));
             },
             267, "KPLM feature is currently disabled with HBA " + hba_of(device) + "!"},
            {"link down", SANCongMgmtV2TargetStatistics, &device, [] { bksim::set_link(kPort, false); }, 268,
             "Command aborted. HBA " + hba_of(device) + " link is currently down"},
            {"no targets", SANCongMgmtV2TargetStatistics, &port(kBare), [] {}, 268,
             "HBA " + hba_of(port(kBare)) + " has no connected storage devices"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // All cases share one host. The attributes are saved before the setup changes them,
            // and attributes, NVRAM switch and link are put back after the case; otherwise the
            // zeroed attributes would get the later cases refused for the wrong reason.
            const std::uint32_t kept = device.DeviceDriverProperty.Attributes;
            c.setup();
            int result = -1;
            // Called directly, without the thread and clock of run_monitor, as a refused monitor
            // ends before its first pass.
            const Lines printed = vhtest::printed_by([&] { result = c.monitor(c.device); });
            EXPECT_EQ(result, c.result);
            ASSERT_FALSE(printed.empty());
            EXPECT_EQ(printed[0], c.line);
            device.DeviceDriverProperty.Attributes = kept;
            ASSERT_TRUE(bktest::set_nvram(&device, {{NVRAMVarDisableScm, 0}}));
            bksim::set_link(kPort, true);
        }
    });
}

// A log file that cannot be opened is the run's result; so is a
// generation-1 log that cannot be written out when it closes.
TEST(ScmMonitor, LogFileFailures) {
    on_host([] {
        {
            // A word with a slash but no dot still counts as a name under the application data
            // folder. The subfolder does not exist and is not created, so the open fails and the
            // monitor answers 1.
            MonitorRun run("1", "0", "nofolder/stats");
            int answer = -2;
            Lines printed;
            printed = vhtest::printed_by([&] { run_monitor(SANCongMgmtV2Statistics, &port(kPort), answer); });
            EXPECT_EQ(answer, 1);
            EXPECT_NE(
                std::find(printed.begin(), printed.end(), "Unable to open log file (/var/log/nofolder/stats.csv)!"),
                printed.end());
        }
        {
            MonitorRun run("1", "0", "full.csv");
            // On Linux /dev/full opens normally but fails every write for lack of space, so the
            // error appears when the buffered text is written out and not when the log is opened.
            // The dot in the name keeps the log in the run's folder, where the link is.
            fs::create_symlink("/dev/full", run.dir + "/full.csv");
            int answer = -2;
            run_monitor(SANCongMgmtStatistics, &port(kPort), answer);
            EXPECT_EQ(answer, 4);
        }
    });
}

TEST(ScmMonitor, XmlReportHoldsTheCongestionStatisticsElement) {
    on_host([] {
        MonitorRun run("2", "0", "N/A");
        const XmlOutput xml;
        int answer = -2;
        const std::string text = console_text([&] { run_monitor(SANCongMgmtV2Statistics, &port(kPort), answer); });
        EXPECT_EQ(answer, 0);
        // Two passes but one element: it is opened once, ahead of the first "Initiator", and
        // closed once after the last pass.
        EXPECT_EQ(occurrences(text, "\t\t<CongestionStatistics>\n"), 1u);
        EXPECT_EQ(occurrences(text, "\t\t</CongestionStatistics>\n"), 1u);
        EXPECT_LT(text.find("<CongestionStatistics>"), text.find("Initiator"));
        EXPECT_EQ(occurrences(text, "<Status> 0 </Status>"), 1u);
        // Together with the line above, this proves that the single status is 0 and that no pass
        // adds one of its own.
        EXPECT_EQ(occurrences(text, "<Status>"), 1u);
    });
}

// ---- Long runs -----------------------------------------------------------------------------

struct LongRun {
    const char* name;
    MonitorFn monitor;
    std::uint64_t callback;
    // Turns passes into driver calls for the heap marks. It can differ from the lines logged: the
    // port monitor calls its callback three times a pass and logs one line.
    std::size_t calls_per_pass;  // of the callback
    std::size_t lines_per_pass;
    const char* file;
};

class ScmMonitorLongRun : public ::testing::TestWithParam<LongRun> {};

// Two thousand passes keep the heap as it was after pass 20.
TEST_P(ScmMonitorLongRun, TwoThousandPassesKeepTheHeap) {
    const LongRun& c = GetParam();
    on_host([&] {
        MonitorRun run("0", "0", "stats");
        ASSERT_TRUE(run.pty.ok());
        // The first mark is the last call of pass 21, which leaves the early passes time to make
        // their lasting allocations; the second is the last call of pass 2000. For the port that
        // is call 63 and call 6000. The run is set to non-stop and nothing else here ends it, so
        // it has to end at the second mark.
        const HeapAcrossRun heap(run.pty, kPort, c.callback, static_cast<int>(c.calls_per_pass * 21),
                                 static_cast<int>(c.calls_per_pass * 2000));
        int answer = -2;
        run_monitor(c.monitor, &port(kPort), answer);
        EXPECT_EQ(answer, 0);
        // Shows that the run really made its 2000 passes and stopped there, without which an
        // unchanged heap would prove little.
        EXPECT_EQ(lines_of(run.app_data + "/" + c.file).size(), 1 + 2000 * c.lines_per_pass);
        heap.expect_kept();
    });
}

INSTANTIATE_TEST_SUITE_P(Monitors, ScmMonitorLongRun,
                         ::testing::Values(LongRun{"Port", SANCongMgmtV2Statistics, kCbPortScmV2, 3, 1, "stats.csv"},
                                           LongRun{"Targets", SANCongMgmtV2TargetStatistics, kCbTargetScmV2, kTargets,
                                                   kTargets, "kplm_initiator_stats.csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// What the monitoring tests share on top of the console helpers: UTC times,
// files read into lines and fields, world-wide names as the logs show them,
// the host block of a monitor's log, a console monitor's run (its folder,
// terminal, command log and options), a creator's run under the virtual
// clock, a stop asked for by another thread during an interval, the live
// heap across a long run, and the SAN congestion tests' host.
#pragma once

#include "morix/hba.h"
#include "morix/linkstatus.h"
#include "morix/ossimpl.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/testing/live_heap.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace monitortest {

using Lines = std::vector<std::string>;

// No abort key configured: the line feed ends a run.
inline constexpr char kAbortKey[] = "\n";

// ---- times, files and names -------------------------------------------------------

// Seconds since the epoch of a UTC date and time.
inline std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return ::timegm(&t);
}

// `text` split at its line ends.
inline Lines text_lines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of the file at `path`; none when it cannot be read.
inline Lines lines_of(const std::string& path) { return text_lines(brenik::files::read_file(path).value_or("")); }

// `line` split at each `at`.
inline Lines split(const std::string& line, char at = ',') {
    Lines fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, at);) fields.push_back(field);
    return fields;
}

// The path of the only file in folder `dir`; empty when there is not
// exactly one.
inline std::string only_file(const std::string& dir) {
    const auto names = consoletest::folder_entries(dir);
    return names.size() == 1 ? dir + "/" + names[0] : std::string();
}

// An 8-byte world-wide name as the logs and displays show it,
// "aa:bb:cc:dd:ee:ff:00:11", written out here rather than by the library.
inline std::string colon_wwn(const std::uint8_t* w) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                  w[6], w[7]);
    return text;
}

// ---- a monitor's log file ---------------------------------------------------------

// The lines a monitor's log opens with: the host, the adapter's model and
// serial number, the port's index and WWPN.
inline Lines host_block(const std::string& model, const std::string& serial, int port_index, const std::string& wwpn) {
    return {std::string("#Host Name: ") + OSSGetHostName(), "#HBA Model: " + model, "#HBA Serial Number: " + serial,
            "#HBA Port: " + std::to_string(port_index), "#HBA WWPN: " + wwpn};
}

// The host block and the column heads: the lines before the first reading.
inline constexpr std::size_t kHeaderLines = 6;

// The readings of the CSV log at `path`, each split at its commas.
inline std::vector<Lines> data_lines(const std::string& path) {
    const Lines lines = lines_of(path);
    std::vector<Lines> out;
    for (std::size_t i = kHeaderLines; i < lines.size(); ++i) out.push_back(split(lines[i]));
    return out;
}

// ---- a console monitor's run ------------------------------------------------------

// A pseudo-terminal as standard input and the host commands logged: what a
// console monitor runs with.
struct ConsoleTerminal {
    brenik::testing::Pty pty;
    consoletest::CommandLog runner;
};

// The options table a monitor reads AutoPoll, SetRate and LogToFile from.
enum class OptionTable { statistics, link_status };

// What every console run of a monitor sets up: the terminal, UTC, a fresh
// working folder "/tmp/<folder>_<pid>" that takes the log files, and the
// monitor's AutoPoll, SetRate and LogToFile options.
struct ConsoleMonitorRun : ConsoleTerminal {
    ConsoleMonitorRun(const std::string& folder, const char* polls, const char* rate, const std::string& log_to,
                      OptionTable table = OptionTable::statistics) {
        consoletest::use_utc();
        dir = consoletest::enter_fresh_folder(folder);
        const char* values[][2] = {{"AutoPoll", polls}, {"SetRate", rate}, {"LogToFile", log_to.c_str()}};
        for (const auto& [name, value] : values) {
            if (table == OptionTable::link_status)
                AddUserDataForLinkStatus(name, value);
            else
                AddUserDataForHBAStatistics(name, value, 3);
        }
    }
    std::string dir;
};

// Runs a monitor's creator with the virtual clock following its worker
// (`at_sleep` as WorkerClock takes it) and expects the worker joined; the
// virtual seconds the run took.
inline std::int64_t creator_run_seconds(const std::function<void()>& create,
                                        const std::function<void()>& at_sleep = {}) {
    const std::int64_t start = brenik::timeseam::now();
    const std::size_t threads = consoletest::thread_count();
    {
        const consoletest::WorkerClock clock(at_sleep);
        create();
    }
    EXPECT_TRUE(consoletest::threads_back_to(threads)) << "the worker was joined";
    return brenik::timeseam::now() - start;
}

// A stop asked for by another thread while a monitor waits: once armed, the
// worker's next sleep sets `flag` from the clock's thread (at_sleep() as a
// WorkerClock's step) before the clock moves on.
class IntervalStop {
public:
    explicit IntervalStop(std::atomic<std::int32_t>& flag) : flag_(flag) {}
    IntervalStop(const IntervalStop&) = delete;
    IntervalStop& operator=(const IntervalStop&) = delete;

    void arm() { armed_.store(true); }
    // Arms it when the driver serves the `n`-th call of `callback` on port
    // `host_no`.
    void arm_at_call(std::uint32_t host_no, std::uint64_t callback, int n) {
        bksim::on_call(host_no, callback, n, [this] { arm(); });
    }
    void at_sleep() {
        if (!armed_.exchange(false)) return;
        flag_.store(1);
        stopped_.store(true);
    }
    std::function<void()> step() {
        return [this] { at_sleep(); };
    }
    bool stopped() const { return stopped_.load(); }

private:
    std::atomic<std::int32_t>& flag_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> stopped_{false};
};

// The live heap across a long run: read when the driver serves the warm-up
// call and the last call of `callback` on port `host_no`; the last call also
// types the abort key on `pty`, ending a non-stop run.
class HeapAcrossRun {
public:
    HeapAcrossRun(const brenik::testing::Pty& pty, std::uint32_t host_no, std::uint64_t callback, int warm_up_call,
                  int last_call) {
        bksim::on_call(host_no, callback, warm_up_call, [this] { after_warm_up_ = brenik::testing::live_heap_bytes(); });
        bksim::on_call(host_no, callback, last_call, [this, &pty] {
            at_last_ = brenik::testing::live_heap_bytes();
            consoletest::type_keys(pty, kAbortKey);
        });
    }
    HeapAcrossRun(const HeapAcrossRun&) = delete;
    HeapAcrossRun& operator=(const HeapAcrossRun&) = delete;

    // The heap at the last call no more than 4 KiB above the warm-up's.
    void expect_kept() const {
        ASSERT_NE(after_warm_up_, 0u) << "the warm-up call was reached";
        const auto grown = static_cast<long long>(at_last_) - static_cast<long long>(after_warm_up_);
        EXPECT_LE(grown, 4096) << after_warm_up_ << " -> " << at_last_;
    }

private:
    std::size_t after_warm_up_ = 0;
    std::size_t at_last_ = 0;
};

}  // namespace monitortest

namespace scmtest {

// The driver's SAN congestion calls: each generation's port and target
// records, and the management (profile) record.
inline constexpr std::uint64_t kCbPortScm = 68;
inline constexpr std::uint64_t kCbTargetScm = 69;
inline constexpr std::uint64_t kCbPortScmV2 = 71;
inline constexpr std::uint64_t kCbTargetScmV2 = 72;  // once per target and reading
inline constexpr std::uint64_t kCbScmMgmt = 73;

// The driver attributes of congestion management's two generations.
inline constexpr std::uint32_t kScmV1 = 1u << 23;
inline constexpr std::uint32_t kScmV2 = 1u << 26;

// The congestion host's ports: kPort with its targets and kBare without any
// on chip type 25 adapter "C25", kChip24 on chip type 24 adapter "C24".
inline constexpr std::uint32_t kPort = 1;
inline constexpr std::uint32_t kBare = 2;
inline constexpr std::uint32_t kChip24 = 3;
inline constexpr std::uint32_t kTargets = 3;

// The congestion host, every port with both generations: kPort's
// description gets `port_fields`, its target t (from 0) is SCSI target t + 1
// with `target_fields(t)`.
inline bktest::json congestion_host(const bktest::json& port_fields,
                                    const std::function<bktest::json(std::uint32_t)>& target_fields) {
    using bktest::json;
    json remotes = json::array();
    for (std::uint32_t t = 0; t < kTargets; ++t) remotes.push_back(consoletest::scsi_target(t + 1, target_fields(t)));
    json port_extra = {{"attrib", kScmV1 | kScmV2}, {"remote_ports", remotes}};
    port_extra.update(port_fields);
    const auto both_generations = [](std::uint32_t host_no) {
        return bktest::phys_port(host_no, {{"attrib", kScmV1 | kScmV2}});
    };
    return bktest::host(json::array({
        bktest::adapter("C25", 0x2261,
                        json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kPort, port_extra)})),
                                     bktest::function(0x41, 0, 1, json::array({both_generations(kBare)}))})),
        bktest::adapter("C24", 0x2031,
                        json::array({bktest::function(0x42, 0, 0, json::array({both_generations(kChip24)}))})),
    }));
}

}  // namespace scmtest

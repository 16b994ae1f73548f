// What the console tests of the diagnostics and the monitors share: the
// tool's message log, the host commands a run starts, what the console
// received, keys typed on a pseudo-terminal as standard input, a fresh
// working folder, the process's threads, the local time and a virtual clock that follows a
// creator's worker thread, and the simulated host's SCSI targets and
// adapters.
#pragma once

#include "diagnostics_threads.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/xml_report.h"
#include "seams.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace consoletest {

using Argv = std::vector<std::string>;

// ---- the tool's log and the host commands ---------------------------------------

// The message log on, every debug line written.
inline void enable_tool_log() {
    InitializeLogMessageFile();
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
}

inline bool logged(const std::string& line) {
    return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("").find(line) != std::string::npos;
}

// Records the host commands a run starts instead of running them.
struct CommandLog {
    CommandLog() {
        morix::seams::set_runner([this](const Argv& argv, morix::seams::Output) {
            commands.push_back(argv);
            return 0;
        });
    }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
    ~CommandLog() { morix::seams::set_runner({}); }
    std::vector<Argv> commands;
};

// The command every console loop ends with: the terminal back in canonical
// mode with echo.
inline const Argv kStty{"stty", "icanon", "echo"};

// ---- the console ------------------------------------------------------------------

// What the console sinks received while `call` ran, the pieces joined in
// order; with Sinks::print only what zefxPrint wrote.
inline std::string console_text(const std::function<void()>& call, vhtest::Sinks sinks = vhtest::Sinks::all) {
    std::string text;
    for (const std::string& piece : vhtest::console_of(call, sinks)) text += piece;
    return text;
}

// XML output on for as long as it lives.
struct XmlOutput {
    XmlOutput() { bXmlOutPut = 1; }
    ~XmlOutput() { bXmlOutPut = 0; }
    XmlOutput(const XmlOutput&) = delete;
    XmlOutput& operator=(const XmlOutput&) = delete;
};

// How often `what` stands in `text`, overlaps counted.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- the keyboard -----------------------------------------------------------------

// Types `keys` on the terminal: true once they reached standard input,
// false when they did not within the clock guard.
inline bool type_keys(const brenik::testing::Pty& pty, const std::string& keys) {
    pty.type(keys);
    pollfd input{0, POLLIN, 0};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(brenik::testing::kClockGuard);
    return ::poll(&input, 1, static_cast<int>(limit.count())) == 1;
}

// No keyboard: standard input reads end of file, which is no abort key.
inline void no_keyboard() {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::close(null_fd);
}

// ---- files ------------------------------------------------------------------------

// A fresh working folder "/tmp/<name>_<pid>" (resolved): the files a run
// writes by a plain name land in it.
inline std::string enter_fresh_folder(const std::string& name) {
    const std::string dir = brenik::paths::resolve("/tmp/" + name + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return dir;
}

// The names in folder `dir`.
inline std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// ---- threads ----------------------------------------------------------------------

inline std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A joined thread leaves the task list a moment after the join returns:
// true once the process is down to `count` threads again.
inline bool threads_back_to(std::size_t count) {
    return brenik::testing::spin_until([&] { return thread_count() == count; });
}

// ---- time -------------------------------------------------------------------------

// Local time is UTC from now on.
inline void use_utc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// The virtual clock's local time of day, as the statistics stamp it.
inline std::string local_clock() {
    const std::time_t now = brenik::timeseam::now();
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The worker thread of a creator run under a WorkerClock, started through
// the creator's thread start so that the clock can follow it: its thread
// id once it runs (0 before).
inline std::atomic<int> g_worker_tid{0};
inline morix::diag::Worker g_worker_entry = nullptr;

inline void* worker_with_tid(void* argument) {
    g_worker_tid.store(static_cast<int>(::gettid()));
    return g_worker_entry(argument);
}

// Moves the virtual clock to the next deadline whenever the creator's
// worker sleeps on it (and the periodic threads do), as long as it lives;
// `at_sleep` runs on the clock's thread in each such sleep before the clock
// moves on (a test's other thread acting while the worker waits).
class WorkerClock {
public:
    explicit WorkerClock(std::function<void()> at_sleep = {}) : at_sleep_(std::move(at_sleep)) {
        g_worker_tid.store(0);
        morix::diag::set_thread_starter([](pthread_t* handle, morix::diag::Worker entry, void* argument) {
            g_worker_entry = entry;
            return pthread_create(handle, nullptr, worker_with_tid, argument);
        });
        thread_ = std::thread([this] { follow(); });
    }
    ~WorkerClock() {
        stop_.store(true);
        brenik::timeseam::notify_clock_waiters();
        thread_.join();
        morix::diag::set_thread_starter({});
    }
    WorkerClock(const WorkerClock&) = delete;
    WorkerClock& operator=(const WorkerClock&) = delete;

private:
    void follow() {
        namespace ts = brenik::timeseam;
        while (!stop_.load()) {
            const bool ready = ts::wait_for_clock_event(
                [&] {
                    const int tid = g_worker_tid.load();
                    return stop_.load() || (tid != 0 && ts::periodic_threads_asleep() && ts::thread_asleep(tid));
                },
                brenik::testing::kClockGuard);
            if (stop_.load()) return;
            if (!ready) continue;
            if (at_sleep_) at_sleep_();
            ts::advance_to_next_deadline();
        }
    }

    const std::function<void()> at_sleep_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- the simulated host -----------------------------------------------------------

// SCSI target n of a port: WWNN 40:..:n, WWPN 50:..:n, port id 01:0a:n;
// `fields` adds to these or replaces them.
inline bktest::json scsi_target(std::uint32_t n, const bktest::json& fields = bktest::json::object()) {
    bktest::json target = {{"kind", "scsi_target"},
                           {"wwnn", bktest::wwn(0x40, n)},
                           {"wwpn", bktest::wwn(0x50, n)},
                           {"port_id", 0x010a00 + n}};
    target.update(fields);
    return target;
}

// One FC adapter (32 Gb unless `device_id` says otherwise) whose function k
// (from 0) carries `ports[k]`; `fields` adds to the adapter's description
// or replaces parts of it (its model, say).
inline bktest::json adapter_host(const std::string& serial, const std::vector<bktest::json>& ports,
                                 int device_id = 0x2261, const bktest::json& fields = bktest::json::object()) {
    bktest::json functions = bktest::json::array();
    for (std::size_t k = 0; k < ports.size(); ++k)
        functions.push_back(bktest::function(0x41, 0, static_cast<int>(k), bktest::json::array({ports[k]})));
    return bktest::host(bktest::json::array({bktest::adapter(serial, device_id, functions, fields)}));
}

}  // namespace consoletest

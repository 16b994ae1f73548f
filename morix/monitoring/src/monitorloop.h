// The pass loop the console monitors of a port share: a counted run or a
// non-stop one, the keyboard polled after each pass, the wait between
// passes, and the steps every run starts and ends with.
#pragma once

#include "morix/sdmdevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace morix::diag {
// What a poll of the keyboard found (diagnostics_threads.h).
enum class KeyKind;
}  // namespace morix::diag

namespace morix::monitoring {

// The most passes a counted run makes.
inline constexpr int kPassesAtMost = 256;

// Where the monitors' loops differ.
struct PassRules {
    // The flag a stop asked for from another thread sets; the abort key
    // sets it in a non-stop run.
    std::atomic<std::int32_t>& stop;
    // A counted run waits after its first pass too; without it the second
    // reading follows the first at once.
    bool wait_after_first = true;
    // The last pass of a counted run raises the stop flag.
    bool last_pass_stops = false;
};

// Runs `pass` `polls` times (at most kPassesAtMost), or until stopped when
// `polls` is 0, reading the keyboard with `keys` after each pass. A pass
// after which a key was waiting is not followed by the wait of `rate`
// seconds. A counted run ends on the abort key, a stop or its last pass,
// with no wait after that; a non-stop run ends on the abort key, which
// raises the stop flag, or on a stop.
void run_passes(int polls, int rate, const PassRules& rules, const std::function<void()>& pass,
                const std::function<diag::KeyKind()>& keys);

// The number the statistics option `name` holds, or `fallback` when it
// holds none.
int statistics_option(const char* name, int fallback);

// The debug line a run ends with, "<loop>: Finished <passes> iterations in
// <seconds> second(s)...", without the loop's name when it is empty.
void log_finished(std::string_view loop, int passes, std::int64_t start_ns);

// The XML report of a port monitor: the main header only for a whole
// report, then the adapter's element opened.
void open_port_report(const SDMDevice& device, bool whole_report);
// And its end in a whole report: the adapter's element closed and the
// status, failed or not, with `message` when there is one.
void close_port_report(bool failed, const char* message = nullptr);

// Whatever way a monitor ended, the terminal and its stop flag are put
// back for the next command. A failure of the run is what its creator
// answers through `result_global`, not an earlier reading's success.
int end_run(int result, std::atomic<std::int32_t>& stop, std::int32_t* result_global = nullptr);

}  // namespace morix::monitoring

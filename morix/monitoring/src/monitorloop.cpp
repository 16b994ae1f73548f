// The pass loop and the start and end steps of the console monitors.
#include "monitorloop.h"

#include "diagnostics_threads.h"

#include "brenik/timeseam.h"
#include "morix/hba.h"
#include "morix/logmessage.h"
#include "morix/ossimpl.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <array>

namespace morix::monitoring {

namespace {

using diag::KeyKind;

// A rate of zero or less means no sleep. The guard has to come before the cast, since -1 turned
// unsigned would ask for 4294967295 seconds.
void wait_seconds(int rate) {
    if (rate > 0) OSSSleep(static_cast<std::uint32_t>(rate));
}

// With polls 3, rate 5 and wait_after_first false, passes 1 and 2 run back to back, 5 seconds
// follow pass 2, and pass 3 returns at once. A polls of 400 is cut to 256, and a negative one runs
// no pass at all.
void counted(int polls, int rate, const PassRules& rules, const std::function<void()>& pass,
             const std::function<KeyKind()>& keys) {
    const int last = std::min(polls, kPassesAtMost);
    for (int number = 1; number <= last; ++number) {
        pass();
        // The flag goes up before the keyboard poll, so whatever watches it learns of the end
        // before that poll returns.
        if (number == last && rules.last_pass_stops) rules.stop.store(1);
        const KeyKind press = keys();
        if (press == KeyKind::abort || rules.stop.load() != 0 || number == last) return;
        if (press == KeyKind::none && (number > 1 || rules.wait_after_first)) wait_seconds(rate);
    }
}

// A stop set from elsewhere is noticed only after the pass and the key poll, so it can take a
// whole wait plus one more pass to act.
void non_stop(int rate, const PassRules& rules, const std::function<void()>& pass,
              const std::function<KeyKind()>& keys) {
    for (;;) {
        pass();
        const KeyKind press = keys();
        if (press == KeyKind::abort) {
            rules.stop.store(1);
            return;
        }
        if (rules.stop.load() != 0) return;
        if (press == KeyKind::none) wait_seconds(rate);
    }
}

}  // namespace

void run_passes(int polls, int rate, const PassRules& rules, const std::function<void()>& pass,
                const std::function<diag::KeyKind()>& keys) {
    if (polls == 0)
        non_stop(rate, rules, pass, keys);
    else
        counted(polls, rate, rules, pass, keys);
}

// Only a negative answer selects the fallback; a stored 0 is returned as 0.
int statistics_option(const char* name, int fallback) {
    std::array<char, USER_HBA_STAT_VALUE_SIZE> value{};
    const int number = GetStatisticsUserConfig(name, value.data());
    return number < 0 ? fallback : number;
}

void log_finished(std::string_view loop, int passes, std::int64_t start_ns) {
    const double seconds = static_cast<double>(brenik::timeseam::now_ns() - start_ns) / 1e9;
    if (loop.empty())
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Finished %d iterations in %.0f second(s)...", passes, seconds);
    else
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%.*s: Finished %d iterations in %.0f second(s)...",
                       static_cast<int>(loop.size()), loop.data(), passes, seconds);
}

void open_port_report(const SDMDevice& device, bool whole_report) {
    if (whole_report) XML_EmitMainHeader();
    XML_EmitHBAHeaderFooter(&device, whole_report ? 1 : 0, 0);
}

void close_port_report(bool failed, const char* message) {
    constexpr int kXmlSuccess = 0;
    constexpr int kXmlFailure = 1;
    XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    XML_EmitStatusMessage(failed ? kXmlFailure : kXmlSuccess, message, 0, 0, 1);
}

// The flag must be cleared here, or the next run would end after its first pass. A result of 0
// leaves the global as it was.
int end_run(int result, std::atomic<std::int32_t>& stop, std::int32_t* result_global) {
    diag::restore_console_mode();
    stop.store(0);
    if (result != 0 && result_global != nullptr) *result_global = result;
    return result;
}

}  // namespace morix::monitoring

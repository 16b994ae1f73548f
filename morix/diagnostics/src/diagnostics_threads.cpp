// Console loops on a worker thread: the creator that starts one and waits
// for its end, the thread start tests can make fail, the abort key the
// loops poll after each pass, and the messages of a console run.
#include "diagnostics_threads.h"

#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/osd.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_report.h"
#include "seams.h"
#include "xml_report_internal.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace morix::diag {
namespace {

constexpr int kLineFeed = 10;
constexpr int kStartLineLevel = 4;  // a debug-print level the output never shows

std::mutex g_starter_lock;
ThreadStarter g_starter;

// What the creator hands its worker thread. It lives on the creator's
// stack until the creator has joined the thread.
struct WorkerRun {
    Worker worker;
    void* argument;
    bool ended = false;  // under g_mainWaitConditionMutex
};

// The worker end rule: whatever way the loop returns (pthread_exit
// included), the flag is set under the mutex before the broadcast, so an
// end that comes before the creator waits is not lost.
class EndSignal {
public:
    explicit EndSignal(WorkerRun& run) : run_(run) {}
    EndSignal(const EndSignal&) = delete;
    EndSignal& operator=(const EndSignal&) = delete;
    ~EndSignal() {
        pthread_mutex_lock(&g_mainWaitConditionMutex);
        run_.ended = true;
        pthread_cond_broadcast(&g_mainWaitCondition);
        pthread_mutex_unlock(&g_mainWaitConditionMutex);
    }

private:
    WorkerRun& run_;
};

void* worker_entry(void* context) {
    auto& run = *static_cast<WorkerRun*>(context);
    const EndSignal end(run);
    return run.worker(run.argument);
}

// Others wake on the same condition (the front end, the event thread's
// creator): a wake-up without this run's flag waits again.
void wait_for_end(const WorkerRun& run) {
    pthread_mutex_lock(&g_mainWaitConditionMutex);
    while (!run.ended) pthread_cond_wait(&g_mainWaitCondition, &g_mainWaitConditionMutex);
    pthread_mutex_unlock(&g_mainWaitConditionMutex);
}

std::string prefix(const CreatorRow& row) { return row.prefixed ? std::string(row.name) + ": " : std::string(); }

const char* start_failure(int error) {
    switch (error) {
    case EAGAIN: return "insufficient resources";
    case EINVAL: return "invalid arguments";
    default: return "unknown error";
    }
}

void log_start(const CreatorRow& row, int error) {
    const std::string name = prefix(row);
    if (row.start_lines_to_debug_print) {
        if (error == 0)
            debugPrint(kStartLineLevel, "%spthread_create OK.", name.c_str());
        else
            debugPrint(kStartLineLevel, "%spthread_create failed (%d) (%s)", name.c_str(), error, start_failure(error));
    } else if (error == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%spthread_create OK.", name.c_str());
    } else {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%spthread_create failed (%d) (%s)", name.c_str(), error,
                       start_failure(error));
    }
}

void save_terminal(const CreatorRow& row) {
    const int saved = get_terminfo();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%.*s: get_terminfo() returns %d", static_cast<int>(row.name.size()),
                   row.name.data(), saved);
    if (saved != 0) TUVOLogMessage(MESSAGE_TYPE_WARNING, "%sUnable to get terminal attribute!", prefix(row).c_str());
}

int restore_terminal(const CreatorRow& row) {
    const int restored = restore_terminfo();
    if (restored != 0) {
        TUVOLogMessage(MESSAGE_TYPE_WARNING, "%sUnable to restore terminal attribute!", prefix(row).c_str());
        restore_console_mode();
    }
    return restored;
}

// A start that failed leaves no success behind: the row's result global
// says out of memory, the diagnostics state says the test has ended.
int answer_failed_start(const CreatorRow& row) {
    if (row.diagnostics) {
        g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY;
        g_DiagState.store(1);
    }
    switch (row.returns) {
    case CreatorReturn::diag_result: g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY; return MORIX_TOOL_OUT_OF_MEMORY;
    case CreatorReturn::diag_state: return MORIX_TOOL_OUT_OF_MEMORY;
    case CreatorReturn::global: *row.result_global = MORIX_TOOL_OUT_OF_MEMORY; return MORIX_TOOL_OUT_OF_MEMORY;
    case CreatorReturn::zero:
    case CreatorReturn::terminal_restore: break;
    }
    return -1;
}

int answer(const CreatorRow& row, int restored) {
    switch (row.returns) {
    case CreatorReturn::diag_result: return g_iDiagResult;
    case CreatorReturn::diag_state: return g_DiagState.load();
    case CreatorReturn::global: return *row.result_global;
    case CreatorReturn::terminal_restore: return restored;
    case CreatorReturn::zero: break;
    }
    return 0;
}

}  // namespace

int start_thread(pthread_t* handle, Worker entry, void* argument) {
    ThreadStarter starter;
    {
        std::lock_guard lock(g_starter_lock);
        starter = g_starter;
    }
    if (starter) return starter(handle, entry, argument);
    return pthread_create(handle, nullptr, entry, argument);
}

void set_thread_starter(ThreadStarter starter) {
    std::lock_guard lock(g_starter_lock);
    g_starter = std::move(starter);
}

int run_creator(const CreatorRow& row, void* argument) {
    if (row.terminal) save_terminal(row);
    WorkerRun run{row.worker, argument};
    if (row.diagnostics) g_DiagState.store(0);
    // The handle stays with this creator, which joins it: the shared
    // g_coreLoopThreadHandle is the event thread's, whose creator may be
    // waiting on the same condition meanwhile and joins what it holds.
    pthread_t thread{};
    const int error = start_thread(&thread, worker_entry, &run);
    log_start(row, error);
    if (error == 0) {
        wait_for_end(run);
        pthread_join(thread, nullptr);
    }
    const int restored = row.terminal ? restore_terminal(row) : 0;
    return error == 0 ? answer(row, restored) : answer_failed_start(row);
}

AbortKeyPoll::AbortKeyPoll(std::string_view loop) : key_(GetAsciiAbortConfigKey(nullptr)) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%.*s: Ascii Abort Key=%d", static_cast<int>(loop.size()), loop.data(), key_);
}

AbortKeyPoll AbortKeyPoll::line_feed() { return AbortKeyPoll(kLineFeed); }

KeyPress AbortKeyPoll::poll(std::string_view key_log) const {
    if (kbhit() == 0) return {};
    const int key = kb_getc();
    if (!key_log.empty())
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%.*s: Key press=0x%x (%d)", static_cast<int>(key_log.size()),
                       key_log.data(), static_cast<unsigned>(key), key);
    std::fflush(stdin);
    return {key == key_ ? KeyKind::abort : KeyKind::other, key};
}

int restore_console_mode() { return morix::seams::run_command({"stty", "icanon", "echo"}); }

bool xml_output() { return bXmlOutPut != 0; }

void show_run_message(const std::string& text) { morix::xml::status_or_line(1, text); }

}  // namespace morix::diag

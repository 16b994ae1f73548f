// The frame every console test and monitor runs in: the creator that runs a
// console loop on a worker thread and waits for its end, the abort-key
// polling the loops share, and the messages of a console run.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morix::diag {

// A console loop run on a worker thread: it takes the creator's argument;
// what it returns nobody reads.
using Worker = void* (*)(void*);

// What a creator answers once its worker has ended.
enum class CreatorReturn {
    diag_result,       // g_iDiagResult
    diag_state,        // g_DiagState
    zero,              // always 0
    terminal_restore,  // the status of the terminal restore
    global,            // the row's own result global
};

// One creator: its name (the log lines' prefix), its worker and what it
// answers. The creators are entries of the command line; each is one row.
struct CreatorRow {
    std::string_view name;
    Worker worker = nullptr;
    CreatorReturn returns = CreatorReturn::zero;
    std::int32_t* result_global = nullptr;  // for CreatorReturn::global
    // The diagnostics creators set g_DiagState to 0 before the start.
    bool diagnostics = false;
    // Saves the terminal attributes before and restores them after.
    bool terminal = true;
    // The name stands before the terminal warnings and the start lines.
    bool prefixed = true;
    // The start lines go to the debug print at level 4 instead of the log.
    bool start_lines_to_debug_print = false;
};

// Runs `row.worker(argument)` on a worker thread and waits until it has
// ended (completion flag under g_mainWaitConditionMutex, then joined), then
// answers the row's value. A start that fails is not waited for: the row's
// result global (g_iDiagResult for the diagnostics creators, with
// g_DiagState 1) becomes out of memory and so is the answer; a row without
// a result global answers -1. The shared condition and mutex are the
// process's own, never initialised or destroyed here.
int run_creator(const CreatorRow& row, void* argument);

// Starts a thread with default attributes: pthread_create's status.
using ThreadStarter = std::function<int(pthread_t* handle, Worker entry, void* argument)>;
int start_thread(pthread_t* handle, Worker entry, void* argument);
// Replaces the thread start (tests make it fail); an empty function
// restores pthread_create.
void set_thread_starter(ThreadStarter starter);

// What a poll of the keyboard found: no key waiting, the abort key, or
// another key (which one).
enum class KeyKind { none, abort, other };
struct KeyPress {
    KeyKind kind = KeyKind::none;
    int key = 0;
};

// The abort key of a console loop, polled after each pass.
class AbortKeyPoll {
public:
    // Reads the configured key once and logs it as "<loop>: Ascii Abort Key=%d".
    explicit AbortKeyPoll(std::string_view loop);
    // Polls for the line feed whatever the configuration says.
    static AbortKeyPoll line_feed();

    int key() const { return key_; }
    // Reads the key pending, if any, and flushes the input after it. Puts
    // standard input into non-canonical mode without echo. With a `key_log`
    // name the key read is logged as "<key_log>: Key press=0x%x (%d)".
    KeyPress poll(std::string_view key_log = {}) const;
    // True when the abort key was pending; any other key is dropped.
    bool pressed(std::string_view key_log = {}) const { return poll(key_log).kind == KeyKind::abort; }

private:
    explicit AbortKeyPoll(int key) : key_(key) {}
    int key_;
};

// Puts the terminal back into canonical mode with echo ("stty icanon
// echo"), as every console loop does when it ends: the command's status.
int restore_console_mode();

// A message of a console run (a refusal, a failure): with XML output a
// status element saying failure, else a console line.
void show_run_message(const std::string& text);

// The command line asked for XML output.
bool xml_output();

}  // namespace morix::diag

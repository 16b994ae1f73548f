// The tool core's start before a parsed command runs (command mode) or the
// menu starts (menu mode), and its stop when SIGINT, SIGHUP or SIGTERM
// comes after either start.
//
// The start blocks those signals in the calling thread, which every thread
// started later inherits, and one thread waits for them: the stop runs
// there, outside signal context. Before a start a signal acts as the system
// makes it (it ends the process); a signal ignored before the start stays
// ignored.
#pragma once

#include <atomic>
#include <cstdint>

namespace morix::cli {

// 1 once core start-up has finished; 0 while the menu's start-up runs.
extern std::atomic<int32_t> g_Initialized;
// 1 once the stop has started.
extern std::atomic<int32_t> g_signalHandlerInProgress;

// Command mode: signals, OS layer, core, discovery, the tool device list.
void CmdInit(int argc, char** argv);
// Menu mode: signals, OS layer, then the status thread and core start-up;
// returns &g_bIsIA64Host.
int32_t* initialize(int argc, char** argv);
// Starts the status thread (g_coreLoopThreadHandle) and runs core start-up
// in the calling thread.
void CreateInitializeStatusThread();
// The status thread: the event polling loop when "node.app.core.aen.enable"
// is on; returns null.
void* MenuInit(void* argument);
// The progress hook of the status thread; it shows nothing.
void ShowProgressBar();
// Logs the start of the OS layer; nothing calls it.
void TUVOOSSInitialize(int argc, char** argv);

// The stop for signal `sig`: asks a running loopback or read/write buffer
// test to stop, releases the tool core once, restores the terminal and
// ends the process by the signal. A second signal while it runs only
// restores the terminal and ends the process by that one.
[[noreturn]] void termination_handler(int sig);
// Releases the tool core, once; nothing after help, a parse error or the
// version.
void cleanup();

}  // namespace morix::cli

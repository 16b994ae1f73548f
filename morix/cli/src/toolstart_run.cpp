// The tool core's start in command and menu mode, and its stop on a
// termination signal.
#include "morix/toolstart.h"

#include "toolstart_internal.h"

#include "morix/aen.h"
#include "morix/api_services.h"
#include "morix/coreinit.h"
#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "morix/discovery.h"
#include "morix/edifpath.h"
#include "morix/host.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/osd.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/supportedversion.h"
#include "morix/targets.h"
#include "morix/tuvoprefs.h"
#include "morix_boundary.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace morix::cli {
std::atomic<int32_t> g_Initialized{0};
std::atomic<int32_t> g_signalHandlerInProgress{0};
}  // namespace morix::cli

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr std::array kTerminationSignals{SIGINT, SIGHUP, SIGTERM};
constexpr int32_t kTestRunning = 2;
constexpr int32_t kAbortRequested = 1;
constexpr int32_t kFinished = 3;

// ---- the stop ---------------------------------------------------------------

// The dispositions at the end: the system's own, so that the signal ends
// the process.
void restore_default_actions() {
    for (const int sig : kTerminationSignals) std::signal(sig, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
}

// Ends the process by `sig`, as a process that never caught it.
[[noreturn]] void end_by(int sig) {
    restore_default_actions();
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);
    // Not reached for the termination signals, which end a process.
    ::_exit(128 + sig);
}

[[noreturn]] void restore_terminal_and_end(int sig) {
    const int restored = restore_terminfo();
    TUVOLogMessage(kDebug, "termination_handler: exit %d.", restored);
    zefxPrint("\n");
    end_by(sig);
}

// A running loopback or read/write buffer test is asked to stop; the stop
// does not wait for it.
void stop_running_test() {
    if (bLoopBackTest == 0 && bReadWriteBufferTest == 0) return;
    TUVOLogMessage(kDebug, "Diagnostics test is running with status %d", g_DiagState.load());
    int32_t running = kTestRunning;
    if (g_DiagState.compare_exchange_strong(running, kAbortRequested))
        TUVOLogMessage(kDebug, "Diagnostics test status is set to %d", kAbortRequested);
    TUVOLogMessage(kDebug, "Loop: g_DiagState=%d", g_DiagState.load());
    g_DiagState.store(kFinished);
    TUVOLogMessage(kDebug, "g_DiagState set to %d", kFinished);
}

// The one thread that the termination signals reach. The stop runs on a
// thread of its own, so that a second signal is still taken here.
void wait_for_signals(sigset_t waited) {
    bool stopping = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&waited, &sig) != 0) continue;
        if (stopping) morix::cli::termination_handler(sig);
        stopping = true;
        try {
            std::thread(morix::cli::termination_handler, sig).detach();
        } catch (...) {
            morix::cli::termination_handler(sig);
        }
    }
}

// Once per process: SIGPIPE ignored, and the termination signals that are
// not ignored blocked and waited for by one thread.
void set_up_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        sigset_t waited{};
        sigemptyset(&waited);
        for (const int sig : kTerminationSignals) {
            struct sigaction current {};
            if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
            sigaddset(&waited, sig);
        }
        pthread_sigmask(SIG_BLOCK, &waited, nullptr);
        std::thread(wait_for_signals, waited).detach();
    });
}

// ---- the start --------------------------------------------------------------

// The signals, then the saved terminal attributes, with the start's own lines.
void start_signals_and_terminal(const char* returns_line, const char* warning) {
    set_up_signals();
    const int saved = get_terminfo();
    TUVOLogMessage(kDebug, returns_line, saved);
    if (saved != 0) TUVOLogMessage(MESSAGE_TYPE_WARNING, "%s", warning);
}

struct ThreadCreateResult {
    int error;
    const char* line;
};
constexpr ThreadCreateResult kThreadCreateResults[] = {
    {0, "pthread_create returns %d."},
    {EAGAIN, "pthread_create failed (%d) (insufficient resources)"},
    {EINVAL, "pthread_create failed (%d) (invalid arguments)"},
};

void log_thread_create(int error) {
    for (const ThreadCreateResult& result : kThreadCreateResults) {
        if (result.error != error) continue;
        TUVOLogMessage(kDebug, result.line, error);
        return;
    }
    TUVOLogMessage(kDebug, "pthread_create failed (%d) (unknown error)", error);
}

// The host type, the fabric scanning option, the tool device list and the
// targets' change baseline.
void build_tool_devices() {
    getHostSystemType();
    TUVOGetFabricScanningOption();
    BuildTUVODevices();
    TUVOLogMessage(kDebug, "BuildTUVODevices completed.");
    CoreInitializeTargets();
    TUVOLogMessage(kDebug, "CoreInitializeTargets completed.");
}

}  // namespace

namespace morix::cli {

void CmdInit(int argc, char** argv) {
    at_c_boundary<NoStatusOutcomes>([&] {
        TUVOLogMessage(kDebug, "CmdInit: Starting initialization...");
        start_signals_and_terminal("CmdInit: get_terminfo() returns %d", "CmdInit: Unable to get terminal attribute!");
        TUVOLogMessage(kDebug, "TUVOOSSInitialize: Starting initialization...");
        OSSInitialize(argc, argv);
        TUVOLogMessage(kDebug, "TUVOOSSInitialize: OSSInitialize completed.");
        CoreInitialize();
        TUVOLogMessage(kDebug, "TUVOOSSInitialize: CoreInitialize completed.");
        CoreInitializeDevices();
        TUVOLogMessage(kDebug, "CoreOSSInitializeDevices completed.");
        OSSPostInitializeDevices();
        TUVOLogMessage(kDebug, "OSSPostInitializeDevices completed.");
        OSSUpdateCoreDevices();
        TUVOLogMessage(kDebug, "OSSUpdateCoreDevices completed.");
        TUVOSetEDiffConfigPath();
        TUVOLogMessage(kDebug, "getHostSystemType()....");
        build_tool_devices();
        g_Initialized = 1;
        g_bIsIA64Host = isHostSystemType("ia64");
        TUVOLogMessage(kDebug, "CmdInit completed.");
    });
}

int32_t* initialize(int argc, char** argv) {
    at_c_boundary<NoStatusOutcomes>([&] {
        TUVOLogMessage(kDebug, "Starting initialization...");
        start_signals_and_terminal("initialize: get_terminfo() returns %d", "Unable to get terminal attribute!");
        OSSInitCorePollingLoop();
        OSSInitialize(argc, argv);
        TUVOSetEDiffConfigPath();
        // The wait condition and its mutex are the process's own, made once:
        // other loops wait on them, so the start neither makes nor destroys
        // them. The status thread waits for the mutex until core start-up
        // has finished.
        TUVOLogMessage(kDebug, "initialize: pthread_mutex_lock returns %d", pthread_mutex_lock(&g_mainWaitConditionMutex));
        CreateInitializeStatusThread();
        TUVOLogMessage(kDebug, "initialize: pthread_mutex_unlock returns %d", pthread_mutex_unlock(&g_mainWaitConditionMutex));
        g_bIsIA64Host = isHostSystemType("ia64");
    });
    return &g_bIsIA64Host;
}

void CreateInitializeStatusThread() {
    g_Initialized = 0;
    TUVOLogMessage(kDebug, "CreateInitializeStatusThread: Enter...");
    const int error = pthread_create(&g_coreLoopThreadHandle, nullptr, MenuInit, nullptr);
    log_thread_create(error);
    CoreInitialize();
    TUVOLogMessage(kDebug, "CoreInitialize completed.");
    CoreInitializeDevices();
    TUVOLogMessage(kDebug, "CoreInitializeDevices completed.");
    OSSPostInitializeDevices();
    TUVOLogMessage(kDebug, "OSSPostInitializeDevices completed.");
    build_tool_devices();
    g_Initialized = 1;
    TUVOLogMessage(kDebug, "g_Initialized=%d", g_Initialized.load());
}

void* MenuInit(void*) {
    if (CoreGetQuietMode() != 0) ShowProgressBar();
    if (TUVOPreferenceGetKeyValue("node.app.core.aen.enable", 0) != 0) startGetAenEvents(nullptr);
    return nullptr;
}

void ShowProgressBar() {}

void TUVOOSSInitialize(int, char**) {
    TUVOLogMessage(kDebug, "TUVOOSSInitialize: Starting initialization...");
    TUVOLogMessage(kDebug, "TUVOOSSInitialize: bOperateInQuietMode=%d", CoreGetQuietMode());
    TUVOLogMessage(kDebug, "TUVOOSSInitialize: CoreInitialize completed.");
}

void termination_handler(int sig) {
    TUVOLogMessage(MESSAGE_TYPE_INFO, "Signal (%d) caught...", sig);
    TUVOLogMessage(kDebug, "g_signalHandlerInProgress=%d", g_signalHandlerInProgress.load());
    if (g_signalHandlerInProgress.exchange(1) != 0) {
        TUVOLogMessage(kDebug, "Already raised signal (%d)...", sig);
        restore_terminal_and_end(sig);
    }
    TUVOLogMessage(kDebug, "Setting SignalHandlerInProcess to (%d).", 1);
    stop_running_test();
    TUVOLogMessage(kDebug, "Calling cleanup routine");
    if (g_ResourcesDeallocated == 0) {
        TUVOLogMessage(kDebug, "\nCTRL-C triggered - Cleanup() ...");
        cleanup();
    } else {
        TUVOLogMessage(kDebug, "CtrlHandler: already called cleanup()!");
    }
    restore_terminal_and_end(sig);
}

void cleanup() {
    if (bHelp != 0 || bParseErr != 0 || bGetAppVersion != 0) return;
    TUVOLogMessage(kDebug, "cleanup: g_ResourcesDeallocated = %d", g_ResourcesDeallocated);
    if (g_ResourcesDeallocated != 0) return;
    g_ResourcesDeallocated = 1;
    TUVOLogMessage(kDebug, "%s", "Shutting Down...");
    OSSStopCorePollingLoop();
    CoreUninitialize();
    CoreLogMessage(kDebug, "%s", "CoreUnintialize done...");
    OSSUninitialize();
    CoreLogMessage(kDebug, "%s", "OSSUninitialize done...");
    FreeMyDeviceList(1);
    CoreLogMessage(kDebug, "%s", "FreeMyDeviceList done...");
    TUVOUnInitializeLogFile();
    TUVOLogMessage(kDebug, "cleanup: g_ResourcesDeallocated = %d", g_ResourcesDeallocated);
}

}  // namespace morix::cli

// The tool's event thread: its own event sweep over the tool device list
// (the core's event decisions, the tool's console lines), the loop that
// sweeps every polling interval and reports changes, and its start.
#include "morix/aen.h"

#include "morix/corechange.h"
#include "morix/coreels.h"
#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "morix/logmessage.h"
#include "morix/osd.h"
#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bksdm/sd_api.h"

#include "brenik/timeseam.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "change_detection.h"
#include "field_text.h"
#include "morix_boundary.h"

extern "C" {
int g_ForceRebuildDB = 0;
int g_localConfigChange = 0;
pthread_t g_coreLoopThreadHandle{};
}

namespace {

using morix::change::kDportDiagnostics;
using morix::change::kEventsPerFetch;
using morix::inventory::field_text;

// The thread's names of the event codes; codes outside the table take row 0.
constexpr std::array<const char*, 10> eventText = {
    "**Unknown**",   "Lip Occurred",          "Link Up",     "Link Down",  "Lip Reset Occurred", "SCR Update",
    "Device Update", "Firmware Restart Done", "Diagnostics", "FEC Active",
};

const char* event_text(std::uint32_t code) { return eventText[code < eventText.size() ? code : 0]; }

// Until the loop's first turn ends no change is reported: what it finds was
// there before the tool looked. Only the loop's thread touches it.
int firstTimeThroughLoop = 1;

constexpr std::uint32_t kTurnSeconds = 1;
constexpr std::time_t kBeaconPauseSeconds = 5;
// The stamp: the first 24 characters of the standard text form of the time.
constexpr std::size_t kStampSize = 26;
constexpr int kStampLength = 24;
constexpr const char* kChangeNotice = "Change detected, please refresh current configuration.";

// Plain ints of the C interface, written by one thread and read by another.
std::atomic_ref<int> force_rebuild() { return std::atomic_ref(g_ForceRebuildDB); }
void flag_config_change() { std::atomic_ref(g_localConfigChange).store(1); }

// The port's model text as the lines name it.
struct Named {
    unsigned number;
    std::string_view model;
    int width() const { return static_cast<int>(model.size()); }
};

Named named(const SDMDevice& device) { return {device.DeviceNumber, field_text(device.DeviceNodeProperty.Model)}; }

// True when the port's events ask for a rebuild.
bool sweep_events(SDMDevice& device) {
    const Named port = named(device);
    if ((device.DeviceFlags & SDM_FLAG_EVENTS_ENABLED) == 0) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "handleAEN: Skipping Device [%d-%.*s] (AEN Unsupported)",
                       static_cast<int>(port.number), port.width(), port.model.data());
        return false;
    }
    // Cleared before every fetch: a record the library leaves without a
    // code reads 0, unknown.
    std::array<ASYNCEVENT, kEventsPerFetch> events{};
    SD_UINT32 count = 0;
    const SDStatusCode status = SDGetAen(device.DeviceHandle, events.data(), sizeof events, &count);
    if (status != SD_ERR_NONE) {
        zefxPrint("HBA %u-%.*s: Unable to complete query AEN (0x%x) (%s)\n", port.number, port.width(),
                  port.model.data(), status, SDGetErrorString(status));
        return false;
    }
    if (count > kEventsPerFetch) {
        count = kEventsPerFetch;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "handleAEN: Device [%d-%.*s] ajusted count to 64",
                       static_cast<int>(port.number), port.width(), port.model.data());
    }
    if (count != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "handleAEN: HBA %d [%.*s] has (%d) events", static_cast<int>(port.number),
                       port.width(), port.model.data(), static_cast<int>(count));
        zefxPrint("\n");
    }
    for (SD_UINT32 i = 0; i < count; ++i)
        zefxPrint("HBA %u-%.*s: Event[%u] (%s)\n", port.number, port.width(), port.model.data(), i,
                  event_text(events[i].EventCode));
    // The core's decision without the core's log lines; the tool raises no
    // alarm, it only keeps the word.
    const morix::change::Decision decision = morix::change::StatusDecisions(device.DeviceNumber, false, false)
                                                 .events(device.DeviceStatusFlags, events, count);
    if (!decision.alarms().empty()) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "handleAEN: Notification status Device[%d-%.*s] = [%04x]",
                       static_cast<int>(port.number), port.width(), port.model.data(), decision.alarms().front());
        device.DeviceStatusFlags = decision.word & ~kDportDiagnostics;
    }
    return decision.rebuild;
}

// The local time of `now` with the hour on a 12-hour clock (no AM or PM
// mark), or false when it cannot be formed.
bool twelve_hour_local(std::time_t now, std::tm& local) {
    if (localtime_r(&now, &local) == nullptr) return false;
    if (local.tm_hour > 12) local.tm_hour -= 12;
    if (local.tm_hour == 0) local.tm_hour = 12;
    return true;
}

void report_change(const std::tm* local) {
    if (local != nullptr) {
        std::array<char, kStampSize> stamp{};
        std::array<char, 64> text{};
        // The standard text form: weekday, month, day, time and year.
        if (std::strftime(text.data(), text.size(), "%a %b %e %H:%M:%S %Y", local) != 0) {
            std::string_view(text.data()).copy(stamp.data(), kStampLength);
            zefxPrint("\n%s: %s", stamp.data(), kChangeNotice);
        }
    }
    flag_config_change();
}

// One sweep pass: the events (unless skipped), the port states and the LUN
// paths; the event sweep's result.
int sweep_pass(const std::tm* local) {
    int events = 0;
    if (CoreGetSkipAen() != 0)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "pollingEvents: Skipping AEN");
    else
        events = handleAEN();
    const int32_t ports = CoreHandlePortStateChange();
    CoreHandleLunPathChange();
    CoreFOStopStatistics();
    if (firstTimeThroughLoop == 0 && (events == CORE_REBUILD_REQUESTED || ports == CORE_REBUILD_REQUESTED))
        report_change(local);
    return events;
}

void end_turn() {
    OSSPollingLoopSleep(kTurnSeconds);
    firstTimeThroughLoop = 0;
}

// The creator and the thread meet here: the thread marks its end under the
// mutex before it broadcasts, so the creator never waits for a broadcast
// that has already happened.
bool g_threadEnded = false;

void mark_thread_ended() {
    pthread_mutex_lock(&g_mainWaitConditionMutex);
    g_threadEnded = true;
    pthread_cond_broadcast(&g_mainWaitCondition);
    pthread_mutex_unlock(&g_mainWaitConditionMutex);
}

void wait_for_thread_end() {
    pthread_mutex_lock(&g_mainWaitConditionMutex);
    while (!g_threadEnded) pthread_cond_wait(&g_mainWaitCondition, &g_mainWaitConditionMutex);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateGetAenThread: mutex_unlock!");
    pthread_mutex_unlock(&g_mainWaitConditionMutex);
}

void log_create_result(int error) {
    switch (error) {
    case 0: TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateGetAenThread: pthread_create OK."); break;
    case EAGAIN:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateGetAenThread: pthread_create failed (%d) (insufficient resources)",
                       error);
        break;
    case EINVAL:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateGetAenThread: pthread_create failed (%d) (invalid arguments)", error);
        break;
    default:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateGetAenThread: pthread_create failed (%d) (unknown error)", error);
        break;
    }
}

void restore_terminal() {
    if (restore_terminfo() == 0) return;
    TUVOLogMessage(MESSAGE_TYPE_WARNING, "CreateGetAenThread: Unable to restore terminal attribute!");
    morix::seams::run_command({"stty", "icanon", "echo"});
}

}  // namespace

extern "C" {

int getRebuildDBRequest(void) { return force_rebuild().load(); }

int ClearSingleRefresh(void) {
    force_rebuild().store(0);
    return 0;
}

int forceSingleRefresh(void) {
    force_rebuild().store(1);
    return 0;
}

int handleAEN(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        bool rebuild = false;
        for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next)
            rebuild = sweep_events(*device) || rebuild;
        return rebuild ? CORE_REBUILD_REQUESTED : 0;
    });
}

int pollingEvents(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "pollingEvents: Enter");
        const std::time_t interval = CoreGetPollingInterval();
        std::time_t last_pass = 0;
        int events = 0;
        while (OSSContinueCorePollingLoop() != 0) {
            const std::time_t now = brenik::timeseam::now();
            std::tm local{};
            const bool known = twelve_hour_local(now, local);
            if (now - last_pass > kBeaconPauseSeconds) CoreHandleTargetBeacon();
            const int request = getRebuildDBRequest();
            if (request == 0 && now - last_pass <= interval) {
                end_turn();
                continue;
            }
            last_pass = now;
            if (request != 0) {
                // A forced request is a change by itself: no sweep, no notice.
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "pollingEvents: Forcing rebuild device database...");
                flag_config_change();
                ClearSingleRefresh();
            } else {
                events = sweep_pass(known ? &local : nullptr);
            }
            end_turn();
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "pollingEvents() ending %d...", events);
        return events;
    });
}

void* startGetAenEvents(void*) {
    return morix::at_c_boundary<morix::NullOutcomes<void>>([&]() -> void* {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "startGetAenEvents: Enter...");
        const int result = pollingEvents();
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "startGetAenEvents: exit...");
        mark_thread_ended();
        return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
    });
}

int CreateGetAenThread(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const int saved = get_terminfo();
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateGetAenThread: get_terminfo() returns %d", saved);
        if (saved != 0) TUVOLogMessage(MESSAGE_TYPE_WARNING, "CreateGetAenThread: Unable to get terminal attribute!");
        // The condition and its mutex are the foundation's, made once for the
        // process: the console loops' creators wait on them too, so no
        // creator makes or destroys them.
        pthread_mutex_lock(&g_mainWaitConditionMutex);
        g_threadEnded = false;
        pthread_mutex_unlock(&g_mainWaitConditionMutex);
        pthread_t thread{};
        const int error = pthread_create(&thread, nullptr, startGetAenEvents, nullptr);
        if (error == 0) g_coreLoopThreadHandle = thread;
        log_create_result(error);
        // Without a thread nothing would ever end the wait.
        if (error == 0) {
            wait_for_thread_end();
            pthread_join(thread, nullptr);  // it has ended its loop; reap it
        }
        restore_terminal();
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateGetAenThread: exit");
        return error == 0 ? 0 : -1;
    });
}

}  // extern "C"

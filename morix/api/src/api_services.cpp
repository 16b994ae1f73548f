/*
 * Defines the API's shared flags and alarm slots, with C entry points that work on them. Alarms go
 * synchronously to the filled slots, the event poll turns core rebuild requests into the
 * config-changed flag without rebuilding anything itself, and the access mutex id is created on
 * first request.
 */
#include "morix/api_services.h"
#include "api_state.h"
#include "morix_boundary.h"
#include "morix_entry.h"

#include "morix/corechange.h"
#include "morix/logmessage2.h"
#include "morix/morixAccessMutex.h"

#include <cstring>
#include <mutex>

std::atomic<int32_t> g_DiagState{0};

extern "C" {
uint8_t CustomizedDataPattern[8] = {};
MorixAlarmCallback gAlarmCallbacks[MORIX_ALARM_SLOTS] = {};
uint32_t guConfigChanged = 0;
int32_t bUpdateGlobalNVRAM = 0;
}

namespace {
std::mutex g_mutex_id_lock;
int g_mutex_id = -1;
}  // namespace

extern "C" {

int FC_GenerateHostNotificationAlarm(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra) {
    for (std::size_t slot = 0; slot < MORIX_ALARM_SLOTS; ++slot) {
        // One atomic load serves both test and call, so a slot cleared meanwhile cannot cause a
        // null call.
        if (const MorixAlarmCallback callback = morix::api::alarm_slot(slot).load())
            callback(instance, kind, status, extra);
    }
    return 0;
}

void FC_CorePollForAEN(void) {
    const bool events_ask = CoreHandleAEN() == CORE_REBUILD_REQUESTED;
    if (events_ask) LogDebug(__FILE__, __LINE__, "FC_CorePollForAEN: CoreHandleAEN() requests a DB rebuild");
    // Called even if events already asked, so port state changes are not left waiting.
    const bool ports_ask = CoreHandlePortStateChange() == CORE_REBUILD_REQUESTED;
    if (ports_ask) LogDebug(__FILE__, __LINE__, "FC_CorePollForAEN: CoreHandlePortStateChange() requests a DB rebuild");
    if (!events_ask && !ports_ask) return;
    LogDebug(__FILE__, __LINE__, "FC_CorePollForAEN: Rebuilding CoreDB - Notifying clients of change");
    morix::api::config_changed().store(1);
}

int ZEFX_GetEnterKeystroke(void) { return 0; }

int getMORIXMutexID(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const morix::api::ProfilerScope profiled("getMORIXMutexID");
        std::lock_guard lock(g_mutex_id_lock);
        // A negative creation result leaves this true, so the next call tries again; 0 or above is
        // reused.
        if (g_mutex_id < 0) {
            const auto* name = reinterpret_cast<const unsigned char*>(MORIX_MUTEX_NAME);
            g_mutex_id = morix_CreateAccessMutex(name, std::strlen(MORIX_MUTEX_NAME));
        }
        return g_mutex_id;
    });
}

}  // extern "C"

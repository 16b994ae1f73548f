// The core's life cycle around the device database: start-up and shutdown,
// the forced-single-refresh flag, the EDif configuration folder and the core
// polling loop.
#include "morix/coreinit.h"

#include "morix/corechange.h"
#include "morix/coreels.h"
#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "coreutil_internal.h"
#include "morix/discovery.h"
#include "edifpath_internal.h"
#include "ossimpl_internal.h"
#include "morix/prefs.h"
#include "morix/sdmdevice.h"

#include "brenik/timeseam.h"
#include "morix_boundary.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

extern "C" {
int g_configChange = 0;
}

namespace {

constexpr std::string_view kAgentPreferenceName = "agent.properties";
// The alarm kind a rebuild of the polling loop announces.
constexpr uint32_t kRebuildAlarmKind = 1;
// Between passes the beacon step runs on every turn more than this many
// seconds after the last pass.
constexpr std::time_t kBeaconPauseSeconds = 5;
constexpr uint32_t kTurnSeconds = 1;

char g_configurationFileName[CORE_PATH_SIZE] = "";
char g_hostEdiffConfigPath[CORE_PATH_SIZE] = "";
// Set by any thread that wants the database rebuilt, taken by the loop.
std::atomic<int> g_ForceSingleRefresh{0};
// Until the loop's first turn ends it neither tests for an empty list nor
// rebuilds on a sweep's request. Only the loop's thread touches it.
bool firstTimeThroughLoop = true;

// Copies `text` whole into `target`; false (target untouched) when it does
// not fit with its terminator.
template <std::size_t N>
bool copy_whole(char (&target)[N], std::string_view text) {
    if (text.size() >= N) return false;
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
    return true;
}

void name_configuration_file(const char* caller) {
    const char* folder = OSSGetConfigPath();
    const std::string name = std::string(folder == nullptr ? "" : folder) + std::string(kAgentPreferenceName);
    if (!copy_whole(g_configurationFileName, name)) {
        g_configurationFileName[0] = '\0';
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: configuration file name is longer than %d characters", caller,
                       CORE_PATH_SIZE - 1);
    }
}

using PreferenceStream = std::unique_ptr<FILE, decltype(&PrefClosePreferenceFile)>;

// The folder a preference key names when it resolves and holds the EDif
// configuration file; empty otherwise.
std::string edif_folder_of(FILE* preferences, const char* key) {
    const char* value = PrefGetProperty(preferences, key);
    if (value == nullptr) return {};
    std::string folder(value);  // the value lives in the reader's shared line
    if (CoreGetFullPathName(folder.c_str()) == nullptr || EDifFolderHoldsConfigFile(folder.c_str()) == 0) return {};
    return folder;
}

void build_device_database() {
    const morix::OssCriticalSection section;
    OSSPreInitializeDevices();
    CoreInitializeDevices();
    OSSPostInitializeDevices();
    OSSUpdateCoreDevices();
}

void rebuild(const char* announcement) {
    CoreLogMessage(MESSAGE_TYPE_INFO, "%s", announcement);
    CoreReinitializeDevices(kRebuildAlarmKind);
}

// A forced pass rebuilds without sweeping; in single-user mode the change
// waits for the end of the mode instead.
void forced_pass() {
    if (CoreInSingleUserMode() != 0) {
        g_configChange = 1;
        return;
    }
    rebuild("CorePollingLoop: Forcing rebuild of CoreDB - Notifying clients of change");
}

void sweep_pass(bool first_turn) {
    int32_t events = 0;
    if (CoreGetSkipAen() != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CorePollingLoop: Skipping AEN");
    else
        events = CoreHandleAEN();
    const int32_t ports = CoreHandlePortStateChange();
    CoreHandleLunPathChange();
    CoreFOStopStatistics();
    OSSOuterCorePollingLoop();
    // The first pass follows the initial build: what it finds is already in.
    if (!first_turn && (events == CORE_REBUILD_REQUESTED || ports == CORE_REBUILD_REQUESTED))
        rebuild("CorePollingLoop:  Rebuilding CoreDB - Notifying clients of change");
}

void pass(bool refresh, bool first_turn) {
    const morix::OssCriticalSection section;
    OSSInnerCorePollingLoop();
    if (refresh)
        forced_pass();
    else
        sweep_pass(first_turn);
    CoreClearSingleRefresh();
}

void end_turn() {
    OSSPollingLoopSleep(kTurnSeconds);
    firstTimeThroughLoop = false;
}

}  // namespace

extern "C" {

int CorePreInitialize(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        name_configuration_file("CorePreInitialize");
        g_ForceSingleRefresh = 0;
        CoreLoadPollingInterval();
        CoreFindEDiffConfigPath();
        return 0;
    });
}

int CoreInitialize(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        name_configuration_file("CoreInitialize");
        g_ForceSingleRefresh = 0;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreInitialize: g_configurationFileName is '%s' \n",
                       g_configurationFileName);
        CoreLoadPollingInterval();
        CoreGetFlashUpdateConfig();
        InitDeviceList();
        return 0;
    });
}

int CoreUninitialize(void) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Deallocating Core resources...");
    RemoveAllDevicesFromDeviceList();
    return 0;
}

const char* CoreGetConfigFileName(void) { return g_configurationFileName; }

int CoreDoSingleRefresh(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        { const morix::OssCriticalSection section; }  // a pass in progress ends first
        return g_ForceSingleRefresh.load();
    });
}

int CoreRequiresSingleRefresh(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const morix::OssCriticalSection section;
        if (GetDeviceList()->Head != nullptr) return 0;
        g_ForceSingleRefresh = 1;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "No Fibre Channel Adapters found need refresh.");
        return 1;
    });
}

int CoreClearSingleRefresh(void) {
    g_ForceSingleRefresh = 0;
    return 0;
}

int CoreForceSingleRefresh(void) {
    int expected = 0;
    return g_ForceSingleRefresh.compare_exchange_strong(expected, 1) ? 0 : -1;
}

int CorePollingLoop(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CorePollingLoop() starting...");
        build_device_database();
        OSSPreCorePollingLoop();
        std::time_t last_pass = 0;
        while (OSSContinueCorePollingLoop() != 0) {
            const std::time_t now = brenik::timeseam::now();
            int refresh = CoreDoSingleRefresh();
            if (refresh == 0 && !firstTimeThroughLoop) refresh = CoreRequiresSingleRefresh();
            if (now - last_pass > kBeaconPauseSeconds) {
                const morix::OssCriticalSection section;
                CoreHandleTargetBeacon();
            }
            if (refresh == 0 && now - last_pass <= CoreGetPollingInterval()) {
                end_turn();
                continue;
            }
            last_pass = now;
            pass(refresh != 0, firstTimeThroughLoop);
            end_turn();
        }
        OSSPostCorePollingLoop();
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CorePollingLoop() ending...");
        return 0;
    });
}

int CoreSetEDiffConfigPath(const char* path) {
    if (path == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>(
        [&]() -> int { return copy_whole(g_hostEdiffConfigPath, path) ? 0 : -1; });
}

int CoreFindEDiffConfigPath(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        g_hostEdiffConfigPath[0] = '\0';
        const PreferenceStream preferences(PrefOpenPreferenceFile(g_configurationFileName), &PrefClosePreferenceFile);
        if (!preferences) return -1;
        for (const char* key : morix::edif::kFolderKeys) {
            const std::string folder = edif_folder_of(preferences.get(), key);
            if (!folder.empty() && copy_whole(g_hostEdiffConfigPath, folder)) return 0;
        }
        return -1;
    });
}

const char* CoreGetEDiffConfigPath(void) { return g_hostEdiffConfigPath; }

}  // extern "C"

// The core's early set-up: configuration file name, polling interval, the
// EDif configuration directory and the single-refresh request.
#include "morix/coreinit.h"

#include "morix/corestruc.h"
#include "morix/ossimpl.h"

#include "brenik/paths.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>

extern "C" {
int g_configChange = 0;
}

namespace {

constexpr const char* kAgentPreferenceName = "agent.properties";
// Folders where the IKE daemon keeps the EDif security configuration, in the
// order they are tried.
constexpr const char* kEdifConfigDirectories[] = {"/etc/swanctl/conf.d", "/etc/strongswan/swanctl/conf.d"};

char g_coreConfigFileName[260] = "";
char g_edifConfigPath[260] = "";
std::atomic<int> g_singleRefreshRequested{0};

bool is_directory(const char* system_path) {
    struct stat st {};
    const std::string host_path = brenik::paths::resolve(system_path);
    return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void locate_edif_config_path() {
    g_edifConfigPath[0] = '\0';
    for (const char* directory : kEdifConfigDirectories) {
        if (is_directory(directory)) {
            std::snprintf(g_edifConfigPath, sizeof g_edifConfigPath, "%s", directory);
            return;
        }
    }
}

}  // namespace

extern "C" {

int CorePreInitialize(void) {
    const char* config_path = OSSGetConfigPath();
    std::snprintf(g_coreConfigFileName, sizeof g_coreConfigFileName, "%s%s", config_path ? config_path : "",
                  kAgentPreferenceName);
    g_singleRefreshRequested = 0;
    CoreLoadPollingInterval();
    locate_edif_config_path();
    return 0;
}

const char* CoreGetEDiffConfigPath(void) { return g_edifConfigPath; }

const char* CoreGetConfigFileName(void) { return g_coreConfigFileName; }

int CoreForceSingleRefresh(void) {
    int expected = 0;
    return g_singleRefreshRequested.compare_exchange_strong(expected, 1) ? 0 : -1;
}

int CoreTakeSingleRefresh(void) { return g_singleRefreshRequested.exchange(0); }

}  // extern "C"

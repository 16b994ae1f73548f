// The stand-in of the NIC device-management library, for the simulated
// host: its life in the process and the adapter count. The simulated host
// has no NIC functions, so the library finds no adapters, and has nothing
// to cache or to write to an event log: the cache and event-log settings
// are accepted while the library is loaded.
#include "corvnet/corvnet.h"

#include <mutex>

namespace {

std::mutex g_mutex;
unsigned g_loads = 0;

// The answer of a call that needs the library loaded.
CnaStatus loaded_or_not() {
    std::lock_guard lock(g_mutex);
    return g_loads == 0 ? CNA_STATUS_NOT_LOADED : CNA_STATUS_OK;
}

}  // namespace

extern "C" {

CnaStatus cnaLoadLibrary(void) {
    std::lock_guard lock(g_mutex);
    ++g_loads;
    return CNA_STATUS_OK;
}

CnaStatus cnaFreeLibrary(void) {
    std::lock_guard lock(g_mutex);
    if (g_loads == 0) return CNA_STATUS_NOT_LOADED;
    --g_loads;
    return CNA_STATUS_OK;
}

CnaStatus cnaSetCacheDataMode(uint32_t /*mode*/) { return loaded_or_not(); }
CnaStatus cnaRefreshCacheData(void) { return loaded_or_not(); }
CnaStatus cnaDeleteCacheData(void) { return loaded_or_not(); }

CnaStatus cnaSetEventLogFile(const char* path) {
    return path == nullptr ? CNA_STATUS_INVALID_ARGUMENT : loaded_or_not();
}

CnaStatus cnaSetEventLogFilter(uint32_t /*filter*/) { return loaded_or_not(); }

CnaStatus cnaGetNumberOfAdapters(uint32_t* count) {
    if (count == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const CnaStatus status = loaded_or_not();
    if (status == CNA_STATUS_OK) *count = 0;
    return status;
}

}  // extern "C"

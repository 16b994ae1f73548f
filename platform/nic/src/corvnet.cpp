// The stand-in of the NIC device-management library over the simulated
// host: its life in the process, its property cache and event log, and the
// way every call reaches the host.
#include "handles.h"
#include "host.h"

#include <cstdio>
#include <exception>
#include <mutex>

namespace corvnet {
namespace {

std::mutex g_mutex;
unsigned g_loads = 0;

}  // namespace

bool loaded() {
    const std::lock_guard lock(g_mutex);
    return g_loads != 0;
}

void count_load() {
    const std::lock_guard lock(g_mutex);
    ++g_loads;
}

bool count_unload() {
    const std::lock_guard lock(g_mutex);
    if (g_loads == 0) return false;
    if (--g_loads == 0) drop_handles();
    return true;
}

bksim::NicAnswer ask_host(const bksim::NicRequest& request) {
    if (!loaded()) return {.status = CNA_STATUS_NOT_LOADED};
    return ask_host_unloaded(request);
}

bksim::NicAnswer ask_host_unloaded(const bksim::NicRequest& request) {
    try {
        return bksim::nic_call(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvnet: %.*s: %s\n", static_cast<int>(request.call.size()), request.call.data(),
                     e.what());
        return {.status = CNA_STATUS_FAILED};
    }
}

}  // namespace corvnet

using corvnet::ask_host;

extern "C" {

CnaStatus cnaLoadLibrary(void) {
    // The host hears of the load (a test may make it fail) before it counts.
    corvnet::count_load();
    const CnaStatus status = ask_host({.call = "cnaLoadLibrary"}).status;
    if (status != CNA_STATUS_OK) corvnet::count_unload();
    return status;
}

CnaStatus cnaFreeLibrary(void) {
    const CnaStatus status = ask_host({.call = "cnaFreeLibrary"}).status;
    if (status != CNA_STATUS_OK) return status;
    return corvnet::count_unload() ? CNA_STATUS_OK : CNA_STATUS_NOT_LOADED;
}

CnaStatus cnaSetCacheDataMode(uint32_t mode) {
    return corvnet::ask_host_unloaded({.call = "cnaSetCacheDataMode", .value = mode}).status;
}
CnaStatus cnaRefreshCacheData(void) { return ask_host({.call = "cnaRefreshCacheData"}).status; }
CnaStatus cnaDeleteCacheData(void) { return ask_host({.call = "cnaDeleteCacheData"}).status; }

// The simulated host keeps no event log: the settings are accepted.
CnaStatus cnaSetEventLogFile(const char* path) {
    return path == nullptr ? CNA_STATUS_INVALID_ARGUMENT : ask_host({.call = "cnaSetEventLogFile"}).status;
}

CnaStatus cnaSetEventLogFilter(uint32_t filter) {
    return ask_host({.call = "cnaSetEventLogFilter", .value = filter}).status;
}

}  // extern "C"

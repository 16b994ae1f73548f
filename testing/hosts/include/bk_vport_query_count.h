// Counts this program's virtual-port queries (`SDVportGetinfo`) and hands
// each on to the FC library. The library answers them itself, without a
// driver call, so the call journal does not see them. Include it in one
// source file of a program.
#pragma once

#include "bksdm/sd_port.h"

#include <dlfcn.h>

#include <atomic>

namespace bktest {
inline std::atomic<long> g_vport_queries{0};
}  // namespace bktest

extern "C" SDStatusCode SDVportGetinfo(int Device, SD_UINT32 vp_id, VPORT_INFO* vport_info) {
    ++bktest::g_vport_queries;
    using Next = SDStatusCode (*)(int, SD_UINT32, VPORT_INFO*);
    static const auto next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "SDVportGetinfo"));
    return next == nullptr ? SD_ERR_NOT_SUPPORTED : next(Device, vp_id, vport_info);
}

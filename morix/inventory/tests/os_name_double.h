// The FC library answers the OS-name query with "Command not supported";
// this definition stands in front of it in a test program, so that a test
// can hand out a name and see what was asked, and forwards otherwise.
// Include it in one source file of the program.
#pragma once

#include "bksdm/sd_api.h"

#include <dlfcn.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scsitest {
inline std::optional<std::string> g_os_name;                     // the name handed out, or none: forward
inline std::vector<std::pair<SD_UINT16, SD_UINT16>> g_os_asked;  // (target id, LUN) of each query
}  // namespace scsitest

extern "C" SDStatusCode bka_get_os_device_name_by_handle(int Device, SD_UINT16 tgtid, SD_UINT16 lunid,
                                                         SD_INT8* devname) {
    scsitest::g_os_asked.emplace_back(tgtid, lunid);
    if (scsitest::g_os_name) {
        std::strcpy(devname, scsitest::g_os_name->c_str());
        return SD_ERR_NONE;
    }
    using Entry = SDStatusCode (*)(int, SD_UINT16, SD_UINT16, SD_INT8*);
    static const auto next = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "bka_get_os_device_name_by_handle"));
    return next(Device, tgtid, lunid, devname);
}

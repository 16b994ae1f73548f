// Forwarding definitions of the FC library's link-speed and udev-name
// reads for the target and LUN tests: while a test sets the answers here,
// the call is answered here; otherwise it reaches the FC library. Included
// by one source file of a test program.
#pragma once

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace driverdoubles {

inline constexpr SDStatusCode kBusy = 0x20000081u;

// Link-speed reads: `busy_answers` busy answers first; then `fixed_status`
// when it is not 0, `speed` when it is not 0, else the FC library's answer.
inline std::atomic<int> busy_answers{0};
inline std::atomic<SDStatusCode> fixed_status{0};
inline std::atomic<std::uint32_t> speed{0};
inline std::atomic<int> speed_calls{0};

// Udev-name reads: answered with `udev_status` and, on 0, `udev_name`,
// while `udev_answers` is set.
inline std::atomic<bool> udev_answers{false};
inline SDStatusCode udev_status = 0;
inline std::string udev_name;

inline void reset() {
    busy_answers = 0;
    fixed_status = 0;
    speed = 0;
    speed_calls = 0;
    udev_answers = false;
    udev_status = 0;
    udev_name.clear();
}

}  // namespace driverdoubles

extern "C" SDStatusCode SDGetTargetIDMALinkSpeed(int Device, SD_UINT16 port, DESTINATIONADDRESS* address,
                                                 SD_UINT32* speed) {
    using namespace driverdoubles;
    ++speed_calls;
    if (busy_answers > 0) {
        --busy_answers;
        return kBusy;
    }
    if (fixed_status != 0) return fixed_status;
    if (driverdoubles::speed != 0) {
        *speed = driverdoubles::speed;
        return SD_ERR_NONE;
    }
    static const auto next = reinterpret_cast<SDStatusCode (*)(int, SD_UINT16, DESTINATIONADDRESS*, SD_UINT32*)>(
        dlsym(RTLD_NEXT, "SDGetTargetIDMALinkSpeed"));
    return next(Device, port, address, speed);
}

extern "C" SDStatusCode SDGetLunUdevName(int Device, SD_UINT16 port, SD_UINT16 target, SD_UINT16 lun, SD_INT8* name) {
    using namespace driverdoubles;
    if (udev_answers) {
        if (udev_status == 0) std::memcpy(name, udev_name.data(), udev_name.size());
        return udev_status;
    }
    static const auto next = reinterpret_cast<SDStatusCode (*)(int, SD_UINT16, SD_UINT16, SD_UINT16, SD_INT8*)>(
        dlsym(RTLD_NEXT, "SDGetLunUdevName"));
    return next(Device, port, target, lun, name);
}

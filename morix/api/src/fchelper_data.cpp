// The FC back end's data reads of one port.
#include "fchelper.h"

#include "device_guard.h"

#include "morix/logmessage2.h"

#include "bksdm/sd_api.h"

namespace morix::api::fc {

SDStatusCode FC_GetVpd(std::uint32_t handle, std::uint16_t port, std::uint8_t* buffer, std::uint32_t* size) {
    const SharedDeviceAccess access;
    LogDebug(__FILE__, __LINE__, "FC_GetVpd() : SDGetVpd() Device = %u", handle);
    const SDStatusCode status = SDGetVpd(static_cast<int>(handle), port, buffer, size);
    if (status != SD_ERR_NONE)
        LogDebug(__FILE__, __LINE__, "FC_GetVpd(): SDGetVpd() call returned failure = %u", status);
    return status;
}

}  // namespace morix::api::fc

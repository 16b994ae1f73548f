// The LUN persistent-name reads the LUN reports use.
#include "morix/lunnames.h"

#include "morix/corelog.h"
#include "devicetypes_internal.h"

#include "bksdm/sd_api.h"

namespace {

constexpr SDStatusCode kNoUdevEntry = 0x20000078u;
constexpr int kStorageArrayController = 12;

}  // namespace

extern "C" {

int GetUdevLunName(const SDMDevice* device, uint16_t targetId, uint16_t lunId, char* buffer) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (buffer == nullptr) return static_cast<int>(SD_ERR_INVALID_PARAMETER);
    const SDStatusCode status =
        SDGetLunUdevName(device->DeviceHandle, 0, targetId, lunId, reinterpret_cast<SD_INT8*>(buffer));
    // The text is read as a C string later: it ends inside the buffer
    // whatever the driver wrote.
    buffer[UDEV_LUN_NAME_BUFFER_SIZE - 1] = '\0';
    if (status == SD_ERR_NONE || status == kNoUdevEntry) return 0;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetUdevLunName: SDGetLunUdevName() failed with error 0x%x (%s)!", status,
                   SDGetErrorString(status));
    return static_cast<int>(status);
}

int IsSupportedUDevLunType(const SDMLun* lun) {
    if (lun == nullptr) return 0;
    const int type = getDeviceType(lun->LunInquiryHeader[0]);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "IsSupportedUDevLunType: LUN %u device type %d", unsigned{lun->LunID}, type);
    return type != kStorageArrayController ? 1 : 0;
}

}  // extern "C"

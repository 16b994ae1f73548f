// Reading a target's link speed (iiDMA) from the FC driver.
#include "morix/targetlinkspeed.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/logmessage.h"
#include "ossimpl_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include <cstdint>
#include <cstring>

namespace {

// The driver answers this while the remote port is busy.
constexpr SDStatusCode kTargetGetFailed = 0x20000081u;
constexpr int kReadAttempts = 10;
constexpr std::uint32_t kBusyWaitSeconds = 5;

DESTINATIONADDRESS port_name_address(const SDMTarget& target) {
    DESTINATIONADDRESS address{};
    address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(address.AddressUsing.PortWWN, target.DiscTargetProperty.PortWWN, sizeof address.AddressUsing.PortWWN);
    address.LunNumber = 0;
    return address;
}

// Retries while the driver answers busy; the last status.
SDStatusCode read_with_retries(const SDMDevice& device, const SDMTarget& target, std::uint32_t& speed) {
    SDStatusCode status = kTargetGetFailed;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        status = GetFCTargetIIDMA(&device, &target, &speed);
        if (status != kTargetGetFailed) break;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetLinkSpeed: target busy (attempt %d), waiting %u seconds",
                       attempt + 1, kBusyWaitSeconds);
        OSSSleep(kBusyWaitSeconds);
    }
    return status;
}

void log_speed(const SDMTarget& target, std::uint32_t speed, int result) {
    const std::uint8_t* w = target.DiscTargetProperty.PortWWN;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "GetFCTargetLinkSpeed: target %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x iidma=0x%x Gbps", w[0], w[1],
                   w[2], w[3], w[4], w[5], w[6], w[7], speed);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetLinkSpeed: result %d speed 0x%x", result, speed);
}

}  // namespace

extern "C" {

uint32_t GetFCTargetIIDMA(const SDMDevice* device, const SDMTarget* target, uint32_t* speed) {
    if (device == nullptr || target == nullptr || speed == nullptr) return SD_ERR_NOT_SUPPORTED;
    DESTINATIONADDRESS address = port_name_address(*target);
    SD_UINT32 value = 0;
    const SDStatusCode status = SDGetTargetIDMALinkSpeed(device->DeviceHandle, 0, &address, &value);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetIIDMA: SDGetTargetIDMALinkSpeed() returned 0x%x (%s) speed 0x%x",
                   status, SDGetErrorString(status), value);
    if (status == SD_ERR_NONE) *speed = value;
    return status;
}

int GetFCTargetLinkSpeed(const SDMDevice* device, const SDMTarget* target, uint32_t* speed) {
    if (device == nullptr || speed == nullptr) return TARGET_LINK_SPEED_READ_FAILED;
    if (CoreGetYDQType(device) <= TARGET_LINK_SPEED_LAST_CHIP_WITHOUT) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetLinkSpeed: iiDMA not supported with HBA instance %d - %.*s",
                       static_cast<int>(device->DeviceNumber),
                       static_cast<int>(sizeof device->DeviceNodeProperty.Model), device->DeviceNodeProperty.Model);
        *speed = 0;
        return TARGET_LINK_SPEED_UNSUPPORTED;
    }
    if (target == nullptr) {
        *speed = 0;
        return TARGET_LINK_SPEED_NO_TARGET;
    }
    std::uint32_t value = 0;
    const SDStatusCode status = read_with_retries(*device, *target, value);
    const int result = status == SD_ERR_NONE ? 0 : TARGET_LINK_SPEED_READ_FAILED;
    *speed = result == 0 ? value : 0;
    log_speed(*target, *speed, result);
    return result;
}

}  // extern "C"

// Virtual ports (NPIV): the port-name test and the lookup by virtual-port id.
#include "morix/npivcli.h"

#include "bksdm/sd_port.h"
#include "morix/adapterlist.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

namespace {

constexpr std::size_t kWwpnSize = 8;
// Fillers that mark a port-name slot as unset.
constexpr uint8_t kUnsetFillers[] = {'0', 0x00, 0xFF};

bool filled_with(std::span<const uint8_t, kWwpnSize> wwpn, uint8_t filler) {
    return std::all_of(wwpn.begin(), wwpn.end(), [filler](uint8_t byte) { return byte == filler; });
}

}  // namespace

extern "C" {

int IsWwpnValid(const uint8_t* wwpn) {
    if (wwpn == nullptr) return 0;
    const std::span<const uint8_t, kWwpnSize> bytes(wwpn, kWwpnSize);
    for (const uint8_t filler : kUnsetFillers)
        if (filled_with(bytes, filler)) return 0;
    return 1;
}

VPORT_INFO* FindVPortByVPortID(uint32_t instance, uint32_t vPortId) {
    const SDMDevice* device = FindSDMDeviceInSDMDeviceList(instance);
    if (device == nullptr) return nullptr;
    morix::CoreBlock<VPORT_INFO> info(static_cast<VPORT_INFO*>(CoreZMalloc(sizeof(VPORT_INFO))));
    if (!info) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindVPortByVPortID: Unable allocated memory!");
        return nullptr;
    }
    for (uint32_t index = 0; index < MORIX_MAX_VPORTS; ++index) {
        std::memset(info.get(), 0, sizeof(VPORT_INFO));
        if (SDVportGetinfo(device->DeviceHandle, index, info.get()) != SD_ERR_NONE || info->id != vPortId) continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindVPortByVPortID: HBA %u vPort id %u found at index %u", instance,
                       vPortId, index);
        return info.release();
    }
    return nullptr;
}

}  // extern "C"

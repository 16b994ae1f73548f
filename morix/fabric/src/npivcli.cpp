// Virtual ports (NPIV): the port-name test, the lookups by virtual-port id
// and among the core device records, the virtual-port limit and the user's
// virtual-port request.
#include "morix/npivcli.h"

#include "bksdm/sd_port.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"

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

// Chip types whose NPIV ports may log in under another area than their
// physical port: only the domain has to agree.
constexpr CoreYdqType kDomainOnlyChipTypes[] = {15, 17, 21, 26};
constexpr std::size_t kSerialSize = 32;

bool same_fabric_address(const uint8_t* physical, const uint8_t* vport, bool domain_only) {
    return physical[0] == vport[0] && (domain_only || physical[1] == vport[1]);
}

// The VMware driver lists an NPIV port as a device record of its own: a
// virtual port of another instance, with its id in the node property, on the
// physical port's index and under the physical port's fabric address. The
// serial number (read last: it may take a VPD read) names the adapter.
bool is_vmware_vport_of(const SDMDevice& candidate, const SDMDevice& physical, const char* serial, uint32_t vPortIndex,
                        bool domain_only) {
    if (isVirtualPortHBA(&candidate) == 0 || candidate.DeviceNumber == physical.DeviceNumber) return false;
    if (GetVirtualPortID(&candidate) != vPortIndex) return false;
    if (static_cast<int>(candidate.DeviceChipProperty.PortNumber) != GetPortIndex(&physical)) return false;
    if (!same_fabric_address(physical.DevicePortProperty.PortID, candidate.DevicePortProperty.PortID, domain_only))
        return false;
    char candidate_serial[kSerialSize] = {};
    GetAdapterSerialNo(&candidate, candidate_serial);
    return striscmp(candidate_serial, serial) == 0;
}

}  // namespace

extern "C" {

UserVPortOption* g_UserVPortOption = nullptr;
int32_t g_MaxNoVPorts = MORIX_MAX_VPORTS;

void FreeUserVportOptions(void) {
    if (g_UserVPortOption == nullptr) return;
    CoreFree(g_UserVPortOption);
    g_UserVPortOption = nullptr;
}

int32_t GetMaxSupportedNoVports(void) { return g_MaxNoVPorts; }

void SetMaxSupportedNoVports(int32_t count) { g_MaxNoVPorts = count; }

void SetMaxSupportedVPortsByDriver(const SDMDevice* /*device*/, const char* /*driverVersion*/) {
    SetMaxSupportedNoVports(MORIX_DRIVER_MAX_VPORTS);
}

int32_t GetMaxVports(const SDMDevice* /*device*/) {
    const int32_t count = GetMaxSupportedNoVports();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxVports: Max vPorts=%d", count);
    return count;
}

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

SDMDevice* FindVMwareVirtualPort(const SDMDevice* physical, const char* serial, uint32_t vPortIndex) {
    if (physical == nullptr || serial == nullptr || isVirtualPortHBA(physical) != 0) return nullptr;
    const uint8_t* port_id = physical->DevicePortProperty.PortID;
    if (port_id[0] == 0 && port_id[1] == 0 && port_id[2] == 0) return nullptr;
    const CoreYdqType chip = CoreGetYDQType(physical);
    const bool domain_only = std::ranges::find(kDomainOnlyChipTypes, chip) != std::end(kDomainOnlyChipTypes);
    for (SDMDevice* candidate = GetDeviceList()->Head; candidate != nullptr; candidate = candidate->Next) {
        if (!is_vmware_vport_of(*candidate, *physical, serial, vPortIndex, domain_only)) continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindVMwareVirtualPort: HBA %u vPort %u is instance %u",
                       physical->DeviceNumber, vPortIndex, candidate->DeviceNumber);
        return candidate;
    }
    return nullptr;
}

}  // extern "C"

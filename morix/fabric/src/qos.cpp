// QoS of virtual ports and LUNs: line rates and bandwidth shares as rates,
// the QoS-capable virtual ports, the device build's consistency checks over a
// physical port's virtual ports, and the LUN QoS request list.
#include "morix/qos.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "morix/npivcli.h"
#include "utils_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct LineRate {
    uint32_t port_speed;  // Gb/s
    float rate;           // Gb/s available to QoS shares
};

constexpr LineRate kLineRates[] = {
    {1, 1.0625f}, {2, 2.125f},  {4, 4.25f},  {8, 8.5f},     {10, 10.52f},  {16, 14.025f},
    {20, 21.04f}, {32, 28.05f}, {64, 57.8f}, {128, 112.2f}, {256, 231.2f},
};
constexpr float kUnlistedLineRate = 21.04f;

constexpr uint16_t kQoSByBandwidth = 1;
constexpr uint16_t kQoSEnabled = 1;
constexpr uint32_t kMaxPercent = 100;

// Chip types below QoS: up to 11, and 13.
bool chip_without_qos(const SDMDevice* device) {
    const CoreYdqType chip = CoreGetYDQType(device);
    return chip <= 11 || chip == 13;
}

// Both tests read the one interface type, so no record passes both today;
// the rule stays so that an FCoE virtual port is never walked.
bool is_fcoe_vport(const SDMDevice* device) { return isFCOeHBA(device) != 0 && isVirtualPortHBA(device) != 0; }

// What a walk does at an empty virtual-port slot.
enum class EmptySlot { skip, end };

// Visits the adapter entries of the physical entry's virtual ports in slot
// order, passing over unset port names and ports without an entry. `visit`
// returns false to end the walk.
template <class Visit>
void for_each_vport(const AdapterListEntry& physical, EmptySlot at_empty, Visit visit) {
    for (const uint8_t* wwpn : physical.VPortWWPN) {
        if (wwpn == nullptr) {
            if (at_empty == EmptySlot::end) return;
            continue;
        }
        if (IsWwpnValid(wwpn) == 0) continue;
        AdapterListEntry* vport = FindAdapterInAdapterListByWWN(wwpn);
        if (vport != nullptr && !visit(*vport)) return;
    }
}

// The device build hands an over-budget virtual port back to the bandwidth
// allocation with its former share. That allocation is not part of the
// library yet: the port keeps the value 0 it was given and the missed
// re-application is logged as an error. No rebuild gets here (it needs a
// virtual port whose QoS setting is enabled), so a test build stops at once
// when anything does.
void ValidateQoSTypeAndValue(const uint8_t* wwpn, uint32_t type, uint16_t former) {
    TUVOLogMessage(MESSAGE_TYPE_ERROR,
                   "AddjustVirtualPortsQoS: Unable to re-apply QoS type %u value %u to vPort %s: no bandwidth "
                   "allocation available",
                   type, former, morix::colon_wwn(wwpn).data());
#ifdef MORIX_TEST_BUILD
    std::abort();
#endif
}

QoSLunRequest* find_lun_request(const uint8_t* wwpn, uint16_t lunId) {
    for (QoSLunRequest* request = gQoSLunList; request != nullptr; request = request->Next)
        if (request->LunID == lunId && std::memcmp(request->WWPN, wwpn, sizeof request->WWPN) == 0) return request;
    return nullptr;
}

}  // namespace

extern "C" {

QoSLunRequest* gQoSLunList = nullptr;

float GetQoSMaxLineRate(uint32_t portSpeed) {
    for (const LineRate& entry : kLineRates)
        if (entry.port_speed == portSpeed) return entry.rate;
    return kUnlistedLineRate;
}

float PercentageToSpeed(uint16_t percent, uint32_t portSpeed) {
    float rate = static_cast<float>(percent) * GetQoSMaxLineRate(portSpeed) / 100.0f;
    // A share below 1 Gb/s is scaled from a decimal to a binary thousand.
    if (rate < 1.0f) rate = rate * 1024.0f / 1000.0f;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PercentageToSpeed: %u%% of %u Gb/s = %f Gb/s", percent, portSpeed,
                   static_cast<double>(rate));
    return rate;
}

uint32_t GetDeviceMaxVportsSupportQOS(const SDMDevice* /*device*/) { return MORIX_QOS_MAX_VPORTS; }

uint32_t CheckVirtualPortsQoSType(const SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (is_fcoe_vport(device) || chip_without_qos(device)) return 0;
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    uint32_t type = 0;
    for_each_vport(*physical, EmptySlot::skip, [&](const AdapterListEntry& vport) {
        type = vport.QoSType;
        return type != kQoSByBandwidth;
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckVirtualPortsQoSType: return %u", type);
    return type;
}

uint32_t DetectQoSTypeInconsistenciesPerHBA(const SDMDevice* device) {
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    const AdapterListEntry* first = nullptr;
    uint32_t differs = 0;
    for_each_vport(*physical, EmptySlot::end, [&](const AdapterListEntry& vport) {
        if (first == nullptr) first = &vport;
        differs = vport.QoSType != first->QoSType ? 1 : 0;
        return differs == 0;
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DetectQoSTypeInconsistenciesPerHBA: return %u", differs);
    return differs;
}

uint32_t AddjustVirtualPortsQoS(const SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (is_fcoe_vport(device)) return 0;
    const uint32_t type = CheckVirtualPortsQoSType(device);
    if (chip_without_qos(device)) return 0;
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    const uint32_t max_vports = GetDeviceMaxVportsSupportQOS(device);
    uint32_t total = 0;
    for_each_vport(*physical, EmptySlot::skip, [&](AdapterListEntry& vport) {
        vport.PhysicalPort = physical->PhysicalPort;
        if (vport.vPortId < max_vports && vport.QoSSettingEnable == kQoSEnabled && type == kQoSByBandwidth)
            total += vport.QoSVal;
        if (total <= kMaxPercent) return true;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddjustVirtualPortsQoS: Max bandwith exceeded!");
        const uint16_t former = vport.QoSVal;
        if (former > 1) {
            // What is left of the budget, which is nothing once it is exceeded.
            AdapterListEntry reset = vport;
            reset.QoSVal = 0;
            reset.QoSType = static_cast<uint16_t>(type);
            UpdateAdapterEntryInAdapterList(&reset);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddjustVirtualPortsQoS: Setting vPort %s to default value iNewQoS=%d",
                           morix::colon_wwn(vport.WWPN).data(), 0);
        }
        ValidateQoSTypeAndValue(vport.WWPN, type, former);
        return true;
    });
    return 0;
}

void InitQoSLunList(void) { gQoSLunList = nullptr; }

QoSLunRequest* GetQoSLunList(void) { return gQoSLunList; }

uint32_t AddQoSLunToList(const uint8_t* wwpn, uint16_t lunId, uint8_t level) {
    if (wwpn == nullptr) return 0;
    if (QoSLunRequest* listed = find_lun_request(wwpn, lunId)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddQoSLunToList: Updating lun id %u QoS %u -> %u", lunId, listed->QoSLevel,
                       level);
        listed->QoSLevel = level;
        return 0;
    }
    auto* request = static_cast<QoSLunRequest*>(CoreZMalloc(sizeof(QoSLunRequest)));
    if (request == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddQoSLunToList: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    std::memcpy(request->WWPN, wwpn, sizeof request->WWPN);
    request->LunID = lunId;
    request->QoSLevel = level;
    QoSLunRequest** tail = &gQoSLunList;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = request;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddQoSLunToList: Added lun id %u QoS %u", lunId, level);
    return 0;
}

void FreeQoSLunList(void) {
    morix::free_chain(gQoSLunList, &QoSLunRequest::Next, [](const QoSLunRequest& request) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeQoSLunList: Freeing lun id %d...", request.LunID);
    });
}

}  // extern "C"

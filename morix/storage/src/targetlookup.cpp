// Target lookups over an adapter port's target list.
#include "morix/targetlookup.h"

#include "morix/logmessage.h"
#include "morix_boundary.h"
#include "sdmstruc.h"
#include "targetmatch.h"
#include "targetrefresh.h"
#include "utils_internal.h"

#include <cstdint>

namespace {

// The tool device list's ports in order.
template <class Visit>
void for_each_tool_port(Visit visit) {
    // A visitor has no way to stop this walk, so lookups that end at the first match loop over the
    // list themselves.
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) visit(*device);
}

}  // namespace

extern "C" {

SDMTarget* FindTargetInTargetListByPortID(SDMDevice* device, const uint8_t* portId) {
    if (device == nullptr || portId == nullptr) return nullptr;
    // Compares the IDs as the records hold them. Unlike the lookup by port name, nothing is
    // refreshed from the driver first.
    for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
        if (morix::inventory::same_port_id(target->DiscTargetProperty.PortID, portId)) return target;
    return nullptr;
}

SDMTarget* FindTargetInTargetListByWWPN(SDMDevice* device, const uint8_t* wwpn) {
    if (device == nullptr || wwpn == nullptr || device->DeviceTargetList.Count == 0) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<SDMTarget>>([&]() -> SDMTarget* {
        // The driver's table does not line up with the list by position (discovery
        // leaves entries out), so each record takes only its own entry.
        morix::inventory::DiscoveredTargetCursor table(*device);
        uint32_t position = 0;
        // The walk ends at the list's end or after Count records, whichever comes first.
        for (SDMTarget* target = device->DeviceTargetList.Head;
             target != nullptr && position < device->DeviceTargetList.Count; target = target->Next, ++position) {
            // The refresh has to come before the comparison, so that the name compared is the
            // driver's current one. Records behind the match keep their old data.
            table.refresh(*target);
            if (morix::inventory::same_wwn(target->DiscTargetProperty.PortWWN, wwpn)) return target;
        }
        return nullptr;
    });
}

SDMTarget* FindTargetInTargetListByWWNN(SDMDevice* device, const uint8_t* nodeName) {
    return FindTargetByWWNNInTargetList(device, nodeName);
}

SDMTarget* FindTargetInSpecificHBA(SDMDevice* device, const DISCTARGETPROPERTY* identity) {
    if (device == nullptr || identity == nullptr) return nullptr;
    for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
        if (morix::inventory::same_target_identity(target->DiscTargetProperty, *identity)) return target;
    return nullptr;
}

SDMTarget* FindTargetInAllDeviceList(const uint8_t* wwpn) {
    if (wwpn == nullptr) return nullptr;
    // The first port in list order that sees the name answers, whereas FindTarget lets the last
    // one win. Ports asked before the match have had their target records refreshed on the way.
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next)
        if (SDMTarget* target = FindTargetInTargetListByWWPN(device, wwpn)) return target;
    return nullptr;
}

SDMTarget* FindTarget(const uint8_t* nodeName, const uint8_t* portName) {
    if (nodeName == nullptr || portName == nullptr) return nullptr;
    // Every port is asked: the last one that sees the target answers.
    SDMTarget* found = nullptr;
    for_each_tool_port([&](SDMDevice& device) {
        // A port without the target leaves an earlier match standing, because found changes only
        // on a hit.
        if (SDMTarget* target = FindTargetByWWNNAndWWPNInTargetList(&device, nodeName, portName)) found = target;
    });
    return found;
}

SDMDevice* FindWhichHBAConnected(const SDMDevice* device, const DISCTARGETPROPERTY* identity) {
    if (identity == nullptr) return nullptr;
    for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindWhichHBAConnected: HBA %s\n",
                       morix::colon_wwn(port->DevicePortProperty.WWN).data());
        // The null check on device must stay ahead of same_port, which dereferences it. With a
        // null device the loop still logs each port's WWN and the result is null.
        if (device != nullptr && FindTargetInSpecificHBA(port, identity) != nullptr &&
            morix::inventory::same_port(*port, *device))
            return port;
    }
    return nullptr;
}

SDMTarget* FindFirstTargetFromDevice(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
        const SDMLun* first = target->TargetLunList.Head;
        if (first == nullptr) return nullptr;
        // A target qualifies by the head of its LUN list alone; LUNs further down are not looked
        // at.
        if (first->LunID == 0) return target;
    }
    return nullptr;
}

uint32_t GetDiscTargetCount(const SDMDevice* device) { return device != nullptr ? device->DeviceTargetList.Count : 0; }

uint32_t GetTotalTargetCount(void) {
    uint32_t total = 0;
    // Adds up the ports' list counts, so a target seen through two ports counts twice: ports with
    // 3, 0 and 4 targets give 7.
    for_each_tool_port([&](const SDMDevice& device) { total += GetDiscTargetCount(&device); });
    return total;
}

// A null target gives 0, which reads the same as a target whose ID is 0. The device plays no part.
uint16_t GetCurrentTargetID(const SDMDevice* /*device*/, const SDMTarget* target) {
    if (target == nullptr) return 0;
    const uint16_t id = target->DiscTargetProperty.TargetID;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Target ID=%d", id);
    return id;
}

// Goes by the flag alone, and a null target counts as not NVMe.
int IsNvmeTarget(const SDMTarget* target) {
    const int nvme = target != nullptr && (target->TargetFlags & SDM_TARGET_FLAG_NVME) != 0 ? 1 : 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "IsNvmeTarget: return %d", nvme);
    return nvme;
}

}  // extern "C"

// The targets the target-directed diagnostics leave out: the exclusion list
// of port names the command line fills, and the rule the tests apply to each
// target with it and with the port ids their parameters name.
#include "diagnostics_exclusion.h"

#include "coreutil_internal.h"
#include "morix/diagnostics.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/targetlookup.h"
#include "targetmatch.h"
#include "utils_internal.h"

#include <algorithm>
#include <cstring>

namespace morix::diag {
namespace {

using inventory::same_port_id;
using inventory::same_wwn;

constexpr std::uint8_t kExclusionMarker = 'D';

// The link that points at the first entry with `port_name` (the head
// pointer itself when that is the first), or null when none has it.
DisableDiagDeviceEntry** link_to(const std::uint8_t* port_name) {
    for (DisableDiagDeviceEntry** link = &g_SDMDisableDiagDeviceList; *link != nullptr; link = &(*link)->Next)
        if (same_wwn((*link)->PortName, port_name)) return link;
    return nullptr;
}

DisableDiagDeviceEntry** tail_link() {
    DisableDiagDeviceEntry** link = &g_SDMDisableDiagDeviceList;
    while (*link != nullptr) link = &(*link)->Next;
    return link;
}

// True when an entry of the exclusion list names `target`: each entry's
// port name is looked up among the adapter's targets (which refreshes the
// records passed) and the node name of the target found copied into the
// entry; the target is excluded when its port and node names both equal
// an entry's.
bool excluded_by_list(SDMDevice& adapter, const SDMTarget& target) {
    const DISCTARGETPROPERTY& own = target.DiscTargetProperty;
    for (DisableDiagDeviceEntry* entry = g_SDMDisableDiagDeviceList; entry != nullptr; entry = entry->Next) {
        // A name the user gave is learnt whole from the target that has it.
        if (const SDMTarget* found = FindTargetInTargetListByWWPN(&adapter, entry->PortName); found != nullptr)
            std::memcpy(entry->NodeName, found->DiscTargetProperty.NodeWWN, sizeof entry->NodeName);
        if (same_wwn(own.PortWWN, entry->PortName) && same_wwn(own.NodeWWN, entry->NodeName)) return true;
    }
    return false;
}

}  // namespace

std::vector<PortId> excluded_port_ids(const DiagTestParams& params) {
    std::vector<PortId> ids;
    if (params.ExclusionMarker != kExclusionMarker) return ids;
    // At most as many as the record has room for.
    for (const auto& id : params.ExcludedPortIds) {
        if (id[0] == 0 && id[1] == 0 && id[2] == 0) break;
        ids.push_back({id[0], id[1], id[2]});
    }
    return ids;
}

bool excluded(SDMDevice& adapter, const SDMTarget& target, const std::vector<PortId>& port_ids) {
    const bool by_port_id = std::any_of(port_ids.begin(), port_ids.end(), [&](const PortId& id) {
        return same_port_id(id.data(), target.DiscTargetProperty.PortID);
    });
    return by_port_id || excluded_by_list(adapter, target);
}

}  // namespace morix::diag

extern "C" {

uint32_t AddDeviceToDisableList(const uint8_t* portName, uint32_t entryNumber, uint32_t /*flag*/) {
    if (portName == nullptr) return MORIX_TOOL_INVALID_OPTION_VALUE;
    auto* entry = static_cast<DisableDiagDeviceEntry*>(CoreZMalloc(sizeof(DisableDiagDeviceEntry)));
    if (entry == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    std::memcpy(entry->PortName, portName, sizeof entry->PortName);
    entry->EntryNumber = entryNumber;
    *morix::diag::tail_link() = entry;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddDeviceToDisableList:: Entry %u: %s ", entryNumber,
                   morix::colon_wwn(portName).data());
    return 0;
}

DisableDiagDeviceEntry* FindDeviceInDisableDiagList(const uint8_t* portName) {
    if (portName == nullptr) return nullptr;
    DisableDiagDeviceEntry** link = morix::diag::link_to(portName);
    return link != nullptr ? *link : nullptr;
}

void DeleteDeviceFromDisableDiagList(const uint8_t* portName) {
    if (portName == nullptr) return;
    DisableDiagDeviceEntry** link = morix::diag::link_to(portName);
    if (link == nullptr) return;
    DisableDiagDeviceEntry* entry = *link;
    *link = entry->Next;
    CoreFree(entry);
}

void PrintDisableDiagDeviceList(void) {
    for (const DisableDiagDeviceEntry* entry = g_SDMDisableDiagDeviceList; entry != nullptr; entry = entry->Next) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintDisableDiagDeviceList: Entry %d WWPN=%s",
                       static_cast<int>(entry->EntryNumber), morix::colon_wwn(entry->PortName).data());
    }
}

uint32_t CountDisableDiagDeviceList(void) {
    uint32_t count = 0;
    for (const DisableDiagDeviceEntry* entry = g_SDMDisableDiagDeviceList; entry != nullptr; entry = entry->Next)
        ++count;
    return count;
}

}  // extern "C"

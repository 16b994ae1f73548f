// The binding list of one adapter port: loaded from the failover driver's
// persistent target data, searched by the port's binding key, emptied when
// a command is done with it.
#include "morix/targetitems.h"

#include "morix/bkfoapi.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/targetlookup.h"
#include "targetmatch.h"
#include "xml_report_internal.h"

#include <cstring>

namespace {

using morix::inventory::is_zero_wwn;
using morix::inventory::same_port_id;
using morix::inventory::same_wwn;

// Read results that mean "no persistent data yet": an empty list.
constexpr std::uint32_t kNoDataStatuses[] = {0x20000076u, 0x20000078u};

void append(TargetItem* item) {
    TargetItem** tail = &g_headtargetitemlist;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = item;
}

// The node of one persistent entry, or null when the entry is left out (bind
// by port ID and no discovered target has its port ID) or memory is short.
TargetItem* item_of(SDMDevice& device, FoPortSummaryEntry& entry, bool byPortName) {
    const std::uint8_t* portId = entry.PortId;
    if (byPortName) {
        if (const SDMTarget* t = FindTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName))
            portId = t->DiscTargetProperty.PortID;
    } else if (FindTargetInTargetListByPortID(&device, entry.PortId) == nullptr) {
        return nullptr;
    }
    auto* item = static_cast<TargetItem*>(CoreZMalloc(sizeof(TargetItem)));
    if (item == nullptr) return nullptr;
    std::memcpy(item->NodeName, entry.NodeName, sizeof item->NodeName);
    std::memcpy(item->PortName, entry.PortName, sizeof item->PortName);
    std::memcpy(item->PortId, portId, sizeof item->PortId);
    item->TargetId = entry.TargetId;
    item->Next = nullptr;
    return item;
}

}  // namespace

extern "C" {

TargetItem* g_headtargetitemlist = nullptr;

void FreeTargetItemList(void) {
    TargetItem* item = g_headtargetitemlist;
    while (item != nullptr) {
        TargetItem* next = item->Next;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Freeing node id %d...", static_cast<int>(item->TargetId));
        CoreFree(item);
        item = next;
    }
    g_headtargetitemlist = nullptr;
}

uint16_t GetTotalTargetInTargetItemList(void) {
    uint16_t count = 0;
    for (const TargetItem* item = g_headtargetitemlist; item != nullptr; item = item->Next) ++count;
    return count;
}

TargetItem* SearchTargetInTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                                         uint16_t /*targetId*/, uint32_t mode) {
    for (TargetItem* item = g_headtargetitemlist; item != nullptr; item = item->Next) {
        if (mode != 0) {
            if (nodeName != nullptr && portName != nullptr && same_wwn(item->NodeName, nodeName) &&
                same_wwn(item->PortName, portName))
                return item;
        } else if (portId != nullptr && same_port_id(item->PortId, portId)) {
            return item;
        }
    }
    return nullptr;
}

int GetTargetItemBindingListfromHBA(SDMDevice* device, uint32_t mode) {
    if (device == nullptr) {
        constexpr const char* kAdapterNotFound = "Adapter not found!";
        if (bXmlOutPut != 0)
            XML_EmitStatusMessage(1, kAdapterNotFound, 0, 1, 1);
        else
            zefxPrint("%s\n", kAdapterNotFound);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const FoAdapterKey key = morix::inventory::failover_key(*device, true);
    morix::CoreBlock<FoPortSummaryList> list(static_cast<FoPortSummaryList*>(CoreZMalloc(sizeof(FoPortSummaryList))));
    if (list == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    const std::uint32_t status =
        ISDFoGetTargetData(device->DeviceHandle, static_cast<std::uint16_t>(device->DeviceNumber), &key, list.get(), 1);
    bool empty = false;
    for (const std::uint32_t s : kNoDataStatuses) empty = empty || status == s;
    if (status != 0 && !empty) return TARGETITEM_PERSIST_UNREADABLE;
    if (empty) std::memset(list.get(), 0, sizeof(FoPortSummaryList));
    if (list->EntryCount == 0) return TARGETITEM_NO_PERSIST_DATA;

    // The list holds no more entries than its room, whatever its count says.
    const std::size_t entries = morix::inventory::failover_list_entries(list->EntryCount);
    for (std::size_t i = 0; i < entries; ++i) {
        FoPortSummaryEntry& entry = list->Entry[i];
        if (is_zero_wwn(entry.NodeName) || is_zero_wwn(entry.PortName)) continue;
        if (TargetItem* item = item_of(*device, entry, mode != 0)) append(item);
    }
    return 0;
}
}

// The binding list of one adapter port and the command-line list of binding
// requests: loaded from the failover driver's persistent target data,
// searched by the port's binding key, edited by the binding commands and
// checked for target IDs before every save.
#include "morix/targetitems.h"

#include "morix/bkfoapi.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/targetlookup.h"
#include "targetitems_internal.h"
#include "targetmatch.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include <cstring>

namespace {

using morix::colon_port_id;
using morix::colon_wwn;
using morix::inventory::is_zero_wwn;
using morix::inventory::same_port_id;
using morix::inventory::same_wwn;
using morix::storage::binding_list;
using morix::storage::command_line_list;
using morix::storage::is_target;

// The highest valid OS target ID.
constexpr std::uint16_t kMaxTargetId = 254;

// The binding key: node and port name (bind by port name) or port ID.
bool matches_key(const TargetItem& item, const std::uint8_t* nodeName, const std::uint8_t* portName,
                 const std::uint8_t* portId, bool byPortName) {
    // By port name both names must be given and equal, and the port ID is not looked at, so a
    // target that came back under a new port ID still matches. By port ID the names are ignored. A
    // missing key matches nothing in either mode.
    if (byPortName)
        return nodeName != nullptr && portName != nullptr && same_wwn(item.NodeName, nodeName) &&
               same_wwn(item.PortName, portName);
    return portId != nullptr && same_port_id(item.PortId, portId);
}

// The returned test holds copies of the pointers, not of the key bytes, so the caller's arrays
// must outlive the search it is used in. A nonzero mode selects the names, 0 the port ID.
auto key_of(const std::uint8_t* nodeName, const std::uint8_t* portName, const std::uint8_t* portId, uint32_t mode) {
    return [=](const TargetItem& item) { return matches_key(item, nodeName, portName, portId, mode != 0); };
}

auto carrying(std::uint16_t targetId) {
    return [targetId](const TargetItem& item) { return item.TargetId == targetId; };
}

// A null source leaves the destination bytes as they were; otherwise `size` bytes are read, so the
// caller's array must be at least that long.
void copy_key(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
    if (from != nullptr) std::memcpy(to, from, size);
}

void fill(TargetItem& item, const std::uint8_t* nodeName, const std::uint8_t* portName, const std::uint8_t* portId,
          std::uint16_t targetId) {
    copy_key(item.NodeName, nodeName, sizeof item.NodeName);
    copy_key(item.PortName, portName, sizeof item.PortName);
    copy_key(item.PortId, portId, sizeof item.PortId);
    item.TargetId = targetId;
}

// A new node at the tail of the list: 0, or 115 (the list unchanged).
int append_item(morix::storage::TargetItemChain list, const std::uint8_t* nodeName, const std::uint8_t* portName,
                const std::uint8_t* portId, std::uint16_t targetId) {
    // No test for an equal key or a taken ID is made here; callers that care must search the list
    // first.
    TargetItem* item = list.append_new();
    if (item == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    fill(*item, nodeName, portName, portId, targetId);
    return 0;
}

// Shares no key at all with the target: node name, port name and port ID
// all differ.
bool differs_in_every_key(const TargetItem& item, const std::uint8_t* nodeName, const std::uint8_t* portName,
                          const std::uint8_t* portId) {
    // A missing key counts as different, the reverse of matches_key. With all three keys null the
    // answer is therefore true for whatever node is passed.
    return (nodeName == nullptr || !same_wwn(item.NodeName, nodeName)) &&
           (portName == nullptr || !same_wwn(item.PortName, portName)) &&
           (portId == nullptr || !same_port_id(item.PortId, portId));
}

// Appends the binding-list node of one persistent entry, unless the entry
// is left out (bind by port ID and no discovered target has its port ID) or
// memory is short.
void load_entry(SDMDevice& device, const FoPortSummaryEntry& entry, bool byPortName) {
    // The stored port ID is the fallback. When binding by port name the names identify the target,
    // so a discovered target with both names supplies its present port ID instead, and an
    // undiscovered one keeps the stored value.
    const std::uint8_t* portId = entry.PortId;
    if (byPortName) {
        if (const SDMTarget* t = FindTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName))
            portId = t->DiscTargetProperty.PortID;
    } else if (FindTargetInTargetListByPortID(&device, entry.PortId) == nullptr) {
        return;
    }
    append_item(binding_list(), entry.NodeName, entry.PortName, portId, entry.TargetId);
}

}  // namespace

namespace morix::storage {

// Both readers below zero their buffer on these answers, and read_persistent_luns asks again
// because read_failover_luns hands the answer back unchanged.
bool is_no_data_status(std::uint32_t answer) {
    // Read results that mean "no persistent data yet": an empty list.
    constexpr std::uint32_t kNoDataStatuses[] = {0x20000076u, 0x20000078u};
    for (const std::uint32_t s : kNoDataStatuses)
        if (answer == s) return true;
    return false;
}

bool is_target(const TargetItem& item, const std::uint8_t* nodeName, const std::uint8_t* portName,
               const std::uint8_t* portId) {
    // Stricter than matches_key: a node whose names agree but whose port ID has changed is not
    // this target.
    return nodeName != nullptr && portName != nullptr && portId != nullptr && same_wwn(item.NodeName, nodeName) &&
           same_wwn(item.PortName, portName) && same_port_id(item.PortId, portId);
}

bool is_bound_entry(const FoPortSummaryEntry& entry) {
    // One zero name is enough to drop the entry: a node name without a port name does not count as
    // bound.
    return !is_zero_wwn(entry.NodeName) && !is_zero_wwn(entry.PortName);
}

// The span points into `list`, so it must not outlive this object, and `status` must be tested
// first: with no memory `list` is null.
std::span<const FoPortSummaryEntry> PersistentTargets::entries() const {
    // The list holds no more entries than its room, whatever its count says.
    return {list->Entry, morix::inventory::failover_list_entries(list->EntryCount)};
}

PersistentTargets read_persistent_targets(SDMDevice& device) {
    PersistentTargets read{CoreBlock<FoPortSummaryList>(
        static_cast<FoPortSummaryList*>(CoreZMalloc(sizeof(FoPortSummaryList))))};
    if (read.list == nullptr) {
        read.status = MORIX_TOOL_OUT_OF_MEMORY;
        return read;
    }
    // One key and one call fetch the whole table; what follows just sorts the answer into empty,
    // unreadable or usable.
    const FoAdapterKey key = morix::inventory::failover_key(device, true);
    read.answer = ISDFoGetTargetData(device.DeviceHandle, instance_of(device), &key, read.list.get(), 1);
    // After a "no data" answer the buffer is cleared, so EntryCount reads 0 whatever the call left
    // in it, and `status` stays 0. A caller then sees an ordinary empty list.
    if (is_no_data_status(read.answer))
        std::memset(read.list.get(), 0, sizeof(FoPortSummaryList));
    else if (read.answer != 0)
        read.status = MORIX_BINDING_PERSIST_UNREADABLE;
    return read;
}

// The "no data" answer is still returned as it came, not turned into 0, so a caller must check
// is_no_data_status before treating a nonzero answer as a failure. On other failures `list` keeps
// whatever the call left there.
std::uint32_t read_failover_luns(SDMDevice& device, TGT_LUN_DATA_LIST& list, bool persistent) {
    const FoAdapterKey key = morix::inventory::failover_key(device, true);
    const std::uint32_t answer =
        ISDFoGetLunData(device.DeviceHandle, instance_of(device), &key, &list, persistent ? 1 : 0);
    if (is_no_data_status(answer)) std::memset(&list, 0, sizeof list);
    return answer;
}

std::span<const TGT_LUN_DATA_ENTRY> PersistentLuns::entries() const {
    return {list->DataEntry, morix::inventory::failover_list_entries(list->EntryCount)};
}

PersistentLuns read_persistent_luns(SDMDevice& device) {
    PersistentLuns read{new_lun_list()};
    // This test has to come before the read, which takes the list by reference.
    if (read.list == nullptr) {
        read.status = MORIX_TOOL_OUT_OF_MEMORY;
        return read;
    }
    const std::uint32_t answer = read_failover_luns(device, *read.list, true);
    if (answer != 0 && !is_no_data_status(answer)) read.status = MORIX_BINDING_PERSIST_UNREADABLE;
    return read;
}

// On the console `status`, `reboot` and `framed` have no effect and the text is printed even for
// status 0. In XML `framed` drives the header and the footer flag together.
void binding_message(int status, const std::string& text, bool reboot, bool framed) {
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(status, status == 0 ? nullptr : text.c_str(), reboot ? 1 : 0, framed ? 1 : 0,
                              framed ? 1 : 0);
    else
        zefxPrint("%s\n", text.c_str());
}

// The message carries the general failure status 1, while the returned code names the reason, so a
// command can return this call's result directly.
int adapter_not_found(bool framed) {
    binding_message(1, morix::kAdapterNotFoundText, false, framed);
    return MORIX_TOOL_ADAPTER_NOT_FOUND;
}

}  // namespace morix::storage

extern "C" {

// Two separate lists: AddTargetItemToList works on the second one, while the other list functions
// here work on the first. Freeing the binding list leaves the command-line list alone.
TargetItem* g_headtargetitemlist = nullptr;
TargetItem* g_cmdtargetitemlist = nullptr;

int AddTargetItemToList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId, uint16_t targetId,
                        int keepId) {
    // Nodes are taken in list order: an earlier node of another target that
    // holds the ID decides before a later node of the same target.
    for (TargetItem* item = g_cmdtargetitemlist; item != nullptr; item = item->Next) {
        // The same target is tested before the ID, so asking again for a target already listed is
        // no conflict with itself. A nonzero `keepId` leaves its earlier ID in place and still
        // returns 0.
        if (is_target(*item, nodeName, portName, portId)) {
            if (keepId == 0) item->TargetId = targetId;
            return 0;
        }
        // With A holding 5 and B holding 7, a request for B with ID 5 stops at A and returns the
        // duplicate code; B is not reached and keeps 7.
        if (item->TargetId == targetId) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddTargetItemToList: Duplicate target ID %s %d - %d\n",
                           colon_wwn(item->NodeName).data(), static_cast<int>(item->TargetId),
                           static_cast<int>(targetId));
            return MORIX_BINDING_DUPLICATE_ID;
        }
    }
    return append_item(command_line_list(), nodeName, portName, portId, targetId);
}

void FreeTargetItemList(void) {
    binding_list().free([](const TargetItem& item) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Freeing node id %d...", static_cast<int>(item.TargetId));
    });
}

// The count is narrowed to 16 bits. A list that passes checkForInvalidAndDuplicateID has distinct
// IDs from 0 to 254, so at most 255 nodes.
uint16_t GetTotalTargetInTargetItemList(void) { return static_cast<uint16_t>(binding_list().count()); }

void PrintTargetItemList(void) {
    binding_list().for_each([](const TargetItem& item) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintTargetItemList: %s %s ID %d", colon_wwn(item.PortName).data(),
                       colon_port_id(item.PortId).data(), static_cast<int>(item.TargetId));
    });
}

// The result is the node itself, not a copy: writing through it changes the list, and it dangles
// once the node is deleted or the list freed. The target ID plays no part in the search.
TargetItem* SearchTargetInTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                                         uint16_t /*targetId*/, uint32_t mode) {
    return binding_list().first(key_of(nodeName, portName, portId, mode));
}

// Loaded nodes are appended to what the list already holds, so without FreeTargetItemList before
// it a second load adds the same targets again. Entries that are unbound or left out by load_entry
// do not change the result 0.
int GetTargetItemBindingListfromHBA(SDMDevice* device, uint32_t mode) {
    if (device == nullptr) return morix::storage::adapter_not_found();
    const morix::storage::PersistentTargets read = morix::storage::read_persistent_targets(*device);
    // This must precede entry_count(), which reads through the buffer pointer that is null when
    // memory was short.
    if (read.status != 0) return read.status;
    if (read.entry_count() == 0) return MORIX_BINDING_NO_PERSIST_DATA;
    for (const FoPortSummaryEntry& entry : read.entries())
        if (morix::storage::is_bound_entry(entry)) load_entry(*device, entry, mode != 0);
    return 0;
}

// The result is a position in the list, negative when no node has the key; 0 is the first node and
// not a success code. The target ID is just logged.
int FindLocationInTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                                 uint16_t targetId, uint32_t mode) {
    const int at = binding_list().position(key_of(nodeName, portName, portId, mode));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindLocationInTargetItemList: target id %d at %d", static_cast<int>(targetId),
                   at);
    return at;
}

int AddNewEntryToTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                                uint16_t targetId, uint32_t mode) {
    auto list = binding_list();
    // The holder is looked up before an ID changes. Searched for after the assignment below, the
    // target itself could be found and the swap would be lost.
    TargetItem* holder = list.first(carrying(targetId));
    if (FindLocationInTargetItemList(nodeName, portName, portId, targetId, mode) >= 0) {
        // A bound target takes the ID; its holder takes the target's old one.
        TargetItem* target = list.first(key_of(nodeName, portName, portId, mode));
        // With A on 3 and B on 5, binding A to 5 saves 3, gives A 5 and then gives B 3, so the two
        // IDs stay distinct. If A already carried 5 it is its own holder and nothing is swapped.
        const std::uint16_t previous = target->TargetId;
        target->TargetId = targetId;
        if (holder != nullptr && holder != target) holder->TargetId = previous;
        return 0;
    }
    // The target is not in the list yet. Its ID is refused when the holder is wholly unrelated; a
    // holder sharing even one key lets the new node in with the same ID, a pair that
    // checkForInvalidAndDuplicateID reports.
    if (holder != nullptr && differs_in_every_key(*holder, nodeName, portName, portId)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddNewEntryToTargetItemList: target id %d belongs to another target",
                       static_cast<int>(targetId));
        return MORIX_BINDING_DUPLICATE_ID;
    }
    return append_item(list, nodeName, portName, portId, targetId);
}

int UpdateTargetEntryInTargetItemList(const uint8_t* /*nodeName*/, const uint8_t* /*portName*/, const uint8_t* portId,
                                      uint16_t currentId, uint16_t newId, uint32_t mode) {
    auto list = binding_list();
    if (mode == 0) return list.position(key_of(nullptr, nullptr, portId, 0));
    // Here the node is found by the ID it carries now, and the names are ignored. Both searches
    // use the same test, so they reach the same first node, and its position is returned rather
    // than a status.
    const int at = list.position(carrying(currentId));
    if (at >= 0) list.first(carrying(currentId))->TargetId = newId;
    return at;
}

int DeleteEntryInTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                                uint16_t targetId) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeleteEntryInTargetItemList: target id %d", static_cast<int>(targetId));
    // All three keys must match, so a call with a null key deletes nothing and returns the
    // not-bound code. The ID is for the log and does not have to agree with the node's.
    const bool erased = binding_list().erase_first(
        [&](const TargetItem& item) { return is_target(item, nodeName, portName, portId); });
    return erased ? 0 : MORIX_BINDING_NOT_BOUND;
}

// Appends without looking for the target or its ID in the list, unlike
// AddNewEntryToTargetItemList; the caller answers for duplicates.
int AddConfiguredTargetItemToList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                                  uint16_t targetId, int /*flag*/) {
    return append_item(binding_list(), nodeName, portName, portId, targetId);
}

// Returns 1 when the ID may be used for this target: nobody holds it, or its first holder has the
// same node name or the same port name. One equal name is enough, and the port ID is not compared.
int isUniqueID(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* /*portId*/, uint16_t targetId) {
    const TargetItem* holder = binding_list().first(carrying(targetId));
    if (holder == nullptr) return 1;
    // The ID the target itself carries.
    if (nodeName != nullptr && same_wwn(holder->NodeName, nodeName)) return 1;
    if (portName != nullptr && same_wwn(holder->PortName, portName)) return 1;
    return 0;
}

int checkForInvalidAndDuplicateID(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // The first finding in node order decides.
    for (const TargetItem* item = g_headtargetitemlist; item != nullptr; item = item->Next) {
        // IDs 0 to 254 pass and 255 is refused. An empty list returns 0.
        if (item->TargetId > kMaxTargetId) return MORIX_BINDING_INVALID_ID;
        // Looking at later nodes is enough, since earlier pairs were compared in earlier rounds.
        // With IDs 3, 300, 3 the invalid 300 is met first and decides; with 3, 3, 300 the
        // duplicate is.
        for (const TargetItem* later = item->Next; later != nullptr; later = later->Next) {
            if (later->TargetId > kMaxTargetId) return MORIX_BINDING_INVALID_ID;
            if (later->TargetId == item->TargetId) return MORIX_BINDING_DUPLICATE_ID;
        }
    }
    return 0;
}

// `names` is one block holding the node name and, 8 bytes further on, the port name, so it must be
// at least 16 bytes long.
TargetItem* SearchPersistentDeviceInTargetItemList(const uint8_t* names) {
    if (names == nullptr) return nullptr;
    return binding_list().first(key_of(names, names + 8, nullptr, 1));
}

int SearchTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId, uint16_t targetId,
                         uint32_t mode) {
    // By port name this is a pure lookup: 1 if a node with these names already carries the ID,
    // otherwise 0. A node with another ID is logged and the walk goes on.
    if (mode != 0) {
        for (const TargetItem* item = g_headtargetitemlist; item != nullptr; item = item->Next) {
            if (!matches_key(*item, nodeName, portName, portId, true)) continue;
            if (item->TargetId == targetId) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SearchTargetItemList: target id %d has same id as previous",
                               static_cast<int>(targetId));
                return 1;
            }
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SearchTargetItemList: target id %d was bound as %d",
                           static_cast<int>(targetId), static_cast<int>(item->TargetId));
        }
        return 0;
    }
    // By port ID a node under another ID is reconciled and the walk goes on;
    // only the last node's reconciliation survives as the result.
    int result = 0;
    for (const TargetItem* item = g_headtargetitemlist; item != nullptr; item = item->Next) {
        result = 0;
        if (!matches_key(*item, nodeName, portName, portId, false)) continue;
        if (item->TargetId == targetId) return 1;
        // This call changes the persistent device list and may add to the command-line list, but
        // it neither adds nor removes nodes of the list being walked, so `item->Next` stays valid.
        result = FindTargetInTargetItemList(item->NodeName, item->PortName, item->PortId, item->TargetId, 0);
    }
    return result;
}

int FindTargetInTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                               uint16_t targetId, uint32_t mode) {
    const TargetItem* first = g_headtargetitemlist;
    // The first node's keys are needed further down, so an empty binding list ends the call before
    // a device is touched.
    if (first == nullptr) return 0;
    auto devices = morix::storage::persistent_device_list();
    // As in AddNewEntryToTargetItemList, the holder must be found while the IDs are still
    // unchanged.
    PersistentDevice* holder = devices.first([&](const PersistentDevice& d) { return d.TargetId == targetId; });
    PersistentDevice* entry = nullptr;
    if (mode == 0)
        entry = portId != nullptr ? SearchPersistentDeviceInPersistentDeviceListByPortId(portId) : nullptr;
    else if (nodeName != nullptr && portName != nullptr)
        entry = SearchPersistentDeviceInPersistentDeviceListByWWPN(portName, nodeName);
    if (entry == nullptr) return 0;
    // Binding by name, an entry that already has the ID needs no work and gives 0. By port ID the
    // call carries on and returns 1 even when the ID stays the same.
    if (mode != 0 && entry->TargetId == targetId) return 0;

    // With the entry on 4 and the holder on 9, asking for 9 gives the entry 9 and the holder 4,
    // and the holder is then entered in the command-line list with 4. The 0 passed there for
    // `keepId` lets a request already listed for it take the new ID.
    const std::uint16_t previous = entry->TargetId;
    entry->TargetId = targetId;
    FindAndUpdateTargetInTargetItemList(first->NodeName, first->PortName, first->PortId, previous);
    if (holder != nullptr) {
        holder->TargetId = previous;
        AddTargetItemToList(holder->NodeName, holder->PortName, holder->PortId, previous, 0);
    }
    return 1;
}

int FindAndUpdateTargetInTargetItemList(const uint8_t* nodeName, const uint8_t* portName, const uint8_t* portId,
                                        uint16_t targetId) {
    const TargetItem* holder = binding_list().first(carrying(targetId));
    // Returns 0 when the ID is free or its holder shares a key with the given target, and 1 when
    // the holder is unrelated. A missing key counts as not shared.
    if (holder == nullptr || !differs_in_every_key(*holder, nodeName, portName, portId)) return 0;
    // The node keeps the ID it carries: which one it should take is not
    // settled, so nothing is swapped.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Swapping %s ID: %d with ID %d", colon_wwn(holder->NodeName).data(),
                   static_cast<int>(holder->TargetId), static_cast<int>(targetId));
    return 1;
}

}  // extern "C"

// The lookups of one tool-list build, made once over the lists.
#include "build_indexes.h"

#include "morix/adaptersubsystemid.h"

#include <cstring>
#include <new>

namespace morix::inventory {
namespace {

// Null outside a build. Being thread-local, the pointers need no lock, and other threads go on
// walking the lists.
thread_local const VirtualPortIndex* t_vports = nullptr;
thread_local AdapterEntryIndex* t_entries = nullptr;

// The id is the node property's 16-bit NumberOfPorts: ids above it match no
// record.
constexpr uint32_t kLargestVportId = 0xFFFF;

uint64_t group_key(int port_index, uint32_t vport_id) {
    // Port index in the high half, id in the low: port 1 with id 2 gives 0x0000000100000002. The
    // cast to 32 bits keeps a negative index from spreading its sign.
    return uint64_t{static_cast<uint32_t>(port_index)} << 32 | vport_id;
}

}  // namespace

VirtualPortIndex::VirtualPortIndex(const SDMDeviceList& core) {
    try {
        for (SDMDevice* record = core.Head; record != nullptr; record = record->Next) {
            if (isVirtualPortHBA(record) == 0) continue;
            const int port_index = static_cast<int>(record->DeviceChipProperty.PortNumber);
            groups_[group_key(port_index, GetVirtualPortID(record))].push_back(record);
        }
    } catch (const std::bad_alloc&) {
        // A half-filled index would silently miss ports, so it is emptied and marked unusable.
        usable_ = false;
        groups_.clear();
    }
}

// An empty result also comes from an unusable index, so callers should get the index through
// current_virtual_port_index(). The span points into the index and ends with it.
std::span<SDMDevice* const> VirtualPortIndex::with(int port_index, uint32_t vport_id) const {
    if (vport_id > kLargestVportId) return {};
    const auto group = groups_.find(group_key(port_index, vport_id));
    if (group == groups_.end()) return {};
    return group->second;
}

AdapterEntryIndex::AdapterEntryIndex(const AdapterList& list) {
    // Stops as soon as add() gives up, since the rest could not make the index usable again.
    for (AdapterListEntry* entry = list.Head; entry != nullptr && usable_; entry = entry->Next) add(entry);
}

void AdapterEntryIndex::give_up() {
    usable_ = false;
    by_names_.clear();
}

AdapterEntryIndex::Names AdapterEntryIndex::names_of(const uint8_t* wwnn, const uint8_t* wwpn) {
    Names names{};
    // Node name first, then port name; lookups and insertions share this order.
    std::memcpy(names.data(), wwnn, ADAPTER_WWN_SIZE);
    std::memcpy(names.data() + ADAPTER_WWN_SIZE, wwpn, ADAPTER_WWN_SIZE);
    return names;
}

AdapterListEntry* AdapterEntryIndex::find(const uint8_t* wwnn, const uint8_t* wwpn) const {
    const auto found = by_names_.find(names_of(wwnn, wwpn));
    return found != by_names_.end() ? found->second : nullptr;
}

void AdapterEntryIndex::add(AdapterListEntry* entry) {
    if (!usable_) return;
    const auto not_above = [](const AdapterListEntry* low, const AdapterListEntry* high) {
        return low == nullptr || high == nullptr || std::memcmp(low->WWPN, high->WWPN, ADAPTER_WWN_SIZE) <= 0;
    };
    // Comparing with both neighbours is enough, as the other pairs were checked when they were
    // linked. Once false, it stays false until clear().
    ascending_ = ascending_ && not_above(entry->Prev, entry) && not_above(entry, entry->Next) &&
                 isK4XAdapter(entry) == 0 && isWennaAdapter(entry) == 0;
    try {
        // A name already present means one key would stand for two entries, so the whole index is
        // dropped.
        if (!by_names_.emplace(names_of(entry->WWNN, entry->WWPN), entry).second) give_up();
    } catch (const std::bad_alloc&) {
        give_up();
    }
}

void AdapterEntryIndex::remove(const AdapterListEntry* entry) {
    const auto found = by_names_.find(names_of(entry->WWNN, entry->WWPN));
    // The pointer is compared too, so removing an entry does not drop another one indexed under
    // the same name.
    if (found != by_names_.end() && found->second == entry) by_names_.erase(found);
}

const VirtualPortIndex* current_virtual_port_index() {
    return t_vports != nullptr && t_vports->usable() ? t_vports : nullptr;
}

AdapterEntryIndex* current_adapter_entry_index() {
    return t_entries != nullptr && t_entries->usable() ? t_entries : nullptr;
}

BuildIndexesScope::BuildIndexesScope()
    : vports_(*GetDeviceList()), entries_(*GetAdapterList()), previous_vports_(t_vports), previous_entries_(t_entries) {
    // Set only after both indexes are built; the previous pointers were saved before, so scopes
    // can nest.
    t_vports = &vports_;
    t_entries = &entries_;
}

BuildIndexesScope::~BuildIndexesScope() {
    // Puts back the outer scope's indexes, or null, before this scope's own are destroyed.
    t_vports = previous_vports_;
    t_entries = previous_entries_;
}

}  // namespace morix::inventory

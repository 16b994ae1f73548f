// Lookups that one build of the tool list repeats for every port, made once
// per build: the core list's virtual ports by port index and id, and the
// adapter-entry list's entries by name. A build keeps them in effect on its
// thread only while it runs; the core list does not change meanwhile, and the
// adapter-entry list changes only through its own operations, which keep the
// entry index with it. Outside a build the lookups walk the lists.
#pragma once

#include "morix/adapterlist.h"
#include "morix/sdmdevice.h"

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "sdmstruc.h"

namespace morix::inventory {

// An index that memory ran short for, or whose list it cannot follow, is
// not usable: the lookups then walk the list.

// The core list's virtual ports by the port index (the chip property's
// PortNumber) and virtual-port id (the node property's NumberOfPorts) their
// records carry; each group in list order.
class VirtualPortIndex {
public:
    explicit VirtualPortIndex(const SDMDeviceList& core);
    bool usable() const { return usable_; }
    // The virtual ports of this port index and id, in core-list order.
    std::span<SDMDevice* const> with(int port_index, uint32_t vport_id) const;

private:
    std::unordered_map<uint64_t, std::vector<SDMDevice*>> groups_;
    bool usable_ = true;
};

// The adapter-entry list's entries by node and port name. Both ways of
// adding an entry refuse a name already listed, so a name names one entry;
// a list that holds one twice (made by other means) is not indexed.
// It also knows whether the list stands in ascending port-name order with no
// entry of the converged families that sort the other way: a port added
// after all of them then goes at the tail without a walk.
class AdapterEntryIndex {
public:
    explicit AdapterEntryIndex(const AdapterList& list);
    bool usable() const { return usable_; }
    bool ascending() const { return ascending_; }
    AdapterListEntry* find(const uint8_t* wwnn, const uint8_t* wwpn) const;
    // After the entry was linked into the list.
    void add(AdapterListEntry* entry);
    void remove(const AdapterListEntry* entry);
    void clear() {
        by_names_.clear();
        ascending_ = true;
    }

private:
    using Names = std::array<uint8_t, 2 * ADAPTER_WWN_SIZE>;
    static Names names_of(const uint8_t* wwnn, const uint8_t* wwpn);
    void give_up();
    std::unordered_map<Names, AdapterListEntry*, ByteKeyHash<2 * ADAPTER_WWN_SIZE>> by_names_;
    bool usable_ = true;
    bool ascending_ = true;
};

// The usable indexes of the build running on this thread, or null.
const VirtualPortIndex* current_virtual_port_index();
AdapterEntryIndex* current_adapter_entry_index();

// Both indexes in effect on this thread for the scope's lifetime.
class BuildIndexesScope {
public:
    BuildIndexesScope();
    ~BuildIndexesScope();
    BuildIndexesScope(const BuildIndexesScope&) = delete;
    BuildIndexesScope& operator=(const BuildIndexesScope&) = delete;

private:
    VirtualPortIndex vports_;
    AdapterEntryIndex entries_;
    const VirtualPortIndex* previous_vports_;
    AdapterEntryIndex* previous_entries_;
};

}  // namespace morix::inventory

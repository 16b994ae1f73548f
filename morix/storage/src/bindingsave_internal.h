// The C++ side of "morix/bindingsave.h": what the binding commands of this
// folder share besides the lists: the bounded walk over a failover LUN
// list's entries, the binding display's rows and the save with its status
// framed or not.
#pragma once

#include "morix/bkfoapi.h"
#include "morix/sdmdevice.h"
#include "targetmatch.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morix::storage {

// The entries a failover LUN list really holds: at most its room, whatever
// its count says.
inline std::span<TGT_LUN_DATA_ENTRY> used_entries(TGT_LUN_DATA_LIST& list) {
    return {list.DataEntry, inventory::failover_list_entries(list.EntryCount)};
}
inline std::span<const TGT_LUN_DATA_ENTRY> used_entries(const TGT_LUN_DATA_LIST& list) {
    return {list.DataEntry, inventory::failover_list_entries(list.EntryCount)};
}

// The binding display: its heading lines, then one row per discovered
// target: "Yes" with the binding's port name, port ID and target ID, or "No"
// with the target's own port name and port ID.
void print_binding_heading();
struct BindingShown {
    const std::uint8_t* portName;
    const std::uint8_t* portId;
    std::uint16_t targetId;
};
void print_binding_row(const SDMTarget& target, std::optional<BindingShown> binding);
// "No target persistent binding configuration on HBA %u (WWPN ...)."
std::string no_binding_message(const SDMDevice& device);

// saveTargetData; `framed` false leaves the report's main header and footer
// of its status to a command that runs the save for several ports.
int save_target_data(SDMDevice* device, bool framed);

}  // namespace morix::storage

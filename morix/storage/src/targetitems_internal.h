// The C++ side of "morix/targetitems.h" and "morix/persistentdevice.h": the
// binding lists as chains, and what the binding commands of this folder
// share (the port's persistent target data, their messages).
#pragma once

#include "morix/bkfoapi.h"
#include "morix/persistentdevice.h"
#include "morix/sdmdevice.h"
#include "morix/targetitems.h"
#include "coreutil_internal.h"
#include "nodechain.h"
#include "targetmatch.h"

#include <cstdint>
#include <span>
#include <string>

namespace morix::storage {

// The binding commands' messages for a buffer that cannot be allocated and
// for persistent data that cannot be read.
inline constexpr char kNoMemory[] = "Unable to allocate memory!";
inline constexpr char kUnreadable[] = "Unable to read persistent data from persistent storage!";

using TargetItemChain = NodeChain<TargetItem>;
using PersistentDeviceChain = NodeChain<PersistentDevice>;

inline TargetItemChain binding_list() { return TargetItemChain(g_headtargetitemlist); }
inline TargetItemChain command_line_list() { return TargetItemChain(g_cmdtargetitemlist); }
inline PersistentDeviceChain persistent_device_list() { return PersistentDeviceChain(g_GetDevicePersisListWWNList); }

// The port's binding mode as the binding lists take it: 1 by port name, 0 by
// port ID.
inline std::uint32_t binding_mode(SDMDevice& device) { return inventory::binds_by_port_name(device) ? 1 : 0; }

// The port's instance in the failover layer's queries.
inline std::uint16_t instance_of(const SDMDevice& device) { return static_cast<std::uint16_t>(device.DeviceNumber); }

// Whether the node is the target of these three keys (node name, port name
// and port ID, all compared); a missing key matches nothing.
bool is_target(const TargetItem& item, const std::uint8_t* nodeName, const std::uint8_t* portName,
               const std::uint8_t* portId);

// A persistent entry stands for a bound target only with both names.
bool is_bound_entry(const FoPortSummaryEntry& entry);

// The failover layer's answers that mean "no persistent data yet".
bool is_no_data_status(std::uint32_t answer);

// The port's persistent failover target data. `status` is 0 (the layer's
// "no data yet" answers give an empty list), 114 unreadable or 115 no
// memory for the buffer; `answer` is the layer's own status of the read;
// `entries` never reaches past the buffer.
struct PersistentTargets {
    CoreBlock<FoPortSummaryList> list;
    int status = 0;
    std::uint32_t answer = 0;
    std::uint16_t entry_count() const { return list->EntryCount; }
    std::span<const FoPortSummaryEntry> entries() const;
};
PersistentTargets read_persistent_targets(SDMDevice& device);

// A zeroed failover LUN list (null when memory is short).
inline CoreBlock<TGT_LUN_DATA_LIST> new_lun_list() {
    return CoreBlock<TGT_LUN_DATA_LIST>(static_cast<TGT_LUN_DATA_LIST*>(CoreZMalloc(sizeof(TGT_LUN_DATA_LIST))));
}

// One read of the port's failover LUN data into `list`: the stored data
// (`persistent`) or the driver's current data. Returns the layer's answer;
// its "no data yet" answers leave `list` empty.
std::uint32_t read_failover_luns(SDMDevice& device, TGT_LUN_DATA_LIST& list, bool persistent);

// The port's persistent failover LUN data in a buffer of its own; `status`
// as for PersistentTargets, `entries` never reaches past the buffer.
struct PersistentLuns {
    CoreBlock<TGT_LUN_DATA_LIST> list;
    int status = 0;
    std::uint16_t entry_count() const { return list->EntryCount; }
    std::span<const TGT_LUN_DATA_ENTRY> entries() const;
};
PersistentLuns read_persistent_luns(SDMDevice& device);

// One message of a binding command: the console line, or in XML mode the
// status (with the reboot flag after a change that needs a driver reload);
// an XML success carries no text. `framed`: with the document's header and
// footer (a command run for every adapter leaves them to its caller).
void binding_message(int status, const std::string& text, bool reboot = false, bool framed = true);

// A binding command called without a device: "Adapter not found!" as its
// message (`framed` as for binding_message); 8.
int adapter_not_found(bool framed = true);

}  // namespace morix::storage

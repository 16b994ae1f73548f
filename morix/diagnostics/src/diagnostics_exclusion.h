// Which targets the target-directed diagnostics (read/write buffer, FC
// ping, CT ping and trace route) leave out: the port ids a test's
// parameters name, and the process-wide exclusion list of port names.
#pragma once

#include "morix/diagnostics.h"
#include "morix/sdmdevice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace morix::diag {

using PortId = std::array<std::uint8_t, 3>;

// The port ids that follow the exclusion marker 'D' of `params`: at most
// 20, ended early by three zero bytes; none without the marker.
std::vector<PortId> excluded_port_ids(const DiagTestParams& params);

// True when `target` has one of `port_ids`, or an entry of the exclusion
// list names it: each entry's port name is looked up among the adapter's
// targets (which refreshes the records passed) and the node name of the
// target found copied into the entry; the target is excluded when its port
// and node names both equal an entry's.
bool excluded(SDMDevice& adapter, const SDMTarget& target, const std::vector<PortId>& port_ids);

}  // namespace morix::diag

// Refreshing target records from the port's discovered-target table by
// identity. The driver's table and the target list do not line up by
// position (discovery leaves out null, failed and duplicate entries), so a
// record takes only the entry that names its own node name, port name and
// port ID; a record the table no longer lists keeps what it holds.
#pragma once

#include "morix/sdmdevice.h"

#include <span>
#include <vector>

namespace morix::inventory {

// The port's discovered-target table as the driver reports it now, read
// once; entries that cannot be read are left out.
std::vector<DISCTARGETPROPERTY> read_discovered_targets(const SDMDevice& device);

// Node name, port name and port ID equal.
bool same_target_identity(const DISCTARGETPROPERTY& a, const DISCTARGETPROPERTY& b);

// The record takes the table's entry with its own identity; false, and the
// record untouched, when the table has none.
bool refresh_from_table(SDMTarget& target, std::span<const DISCTARGETPROPERTY> table);

// Every target of the port refreshed from one read of the table.
void refresh_targets_by_identity(SDMDevice& device);

}  // namespace morix::inventory

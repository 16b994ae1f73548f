// Refreshing target records from the port's discovered-target table by
// identity. The driver's table and the target list do not line up by
// position (discovery leaves out null, failed and duplicate entries), so a
// record takes only the entry that names its own node name, port name and
// port ID; a record the table no longer lists keeps what it holds.
#pragma once

#include "morix/sdmdevice.h"

#include <cstdint>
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
// The same for a discovered-target property on its own (a copy's).
bool refresh_from_table(DISCTARGETPROPERTY& property, std::span<const DISCTARGETPROPERTY> table);

// Every target of the port refreshed from one read of the table.
void refresh_targets_by_identity(SDMDevice& device);

// The table read only as far as a lookup needs it: a record is refreshed
// from the entries read so far, and further entries are read, in index
// order, until one names the record's identity or the table ends. A walk
// that stops at the wanted target thus reads the entries from 0 up to that
// target's; with nothing left out by discovery, record p reads entry p.
class DiscoveredTargetCursor {
public:
    explicit DiscoveredTargetCursor(const SDMDevice& device);
    // The record takes the entry with its own identity; false, and the
    // record untouched, when the driver's table has none.
    bool refresh(SDMTarget& target);

private:
    const SDMDevice& device_;
    std::uint32_t next_index_ = 0;
    std::vector<DISCTARGETPROPERTY> read_;
};

}  // namespace morix::inventory

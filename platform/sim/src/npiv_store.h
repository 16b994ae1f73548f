// The driver's NPIV state that every process must see until a reset: the
// vPorts created since the description loaded, the described ones deleted,
// and each physical port's VSANs with their bound vPorts. Kept in one file
// per description under the state folder.
#pragma once

#include "host.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace bksim {

// One physical port's NPIV state.
struct PortNpiv {
    std::vector<CreatedVport> created;          // live, in creation order
    std::set<std::uint16_t> deleted;            // vp_ids of described vPorts
    std::map<std::uint32_t, std::set<std::uint32_t>> vsans;  // VSAN id -> bound vp_ids
    bool operator==(const PortNpiv&) const = default;
};

struct NpivState {
    // The highest host number a created vPort took, so that no two vPorts
    // ever share one (0: none yet).
    std::uint64_t last_host_no = 0;
    std::map<std::uint64_t, PortNpiv> ports;  // by physical host_no
    bool operator==(const NpivState&) const = default;
};

// The saved state (empty when nothing was saved under this description);
// the same object while the file is unchanged.
std::shared_ptr<const NpivState> load_npiv(std::uint64_t fingerprint);
// Applies `change` under the state lock and saves it when `change` returns
// true. Throws std::runtime_error when the state cannot be written.
void update_npiv(std::uint64_t fingerprint, const std::function<bool(NpivState&)>& change);

// Keeps the SloType and SloValue that callback 52 set on a created vPort
// (by its WWPN) with it; described vPorts keep theirs in the description.
void save_vport_slo(std::uint64_t fingerprint, std::uint64_t physical_host_no, const Wwn& wwpn,
                    std::uint16_t slo_type, std::uint16_t slo_value);

}  // namespace bksim

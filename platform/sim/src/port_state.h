// What a port's statistics and diagnostic callbacks changed and every
// process must see until a reset: counter resets, the congestion profile,
// the beacon, the EDC chip and the remote ports' link speeds. Kept in one
// file per description under the state folder (the bulky parts in side
// files of their own).
#pragma once

#include "bksim/control.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bksim {

// One entry of the QoS configuration the driver loaded from flash.
struct QosEntry {
    std::uint8_t type = 0;
    std::uint8_t val = 0;
    std::array<std::uint8_t, 8> wwpn{};
    bool operator==(const QosEntry&) const = default;
};

// The EDC chip: what tests see of it (its records apart: the record memory
// below holds them), and the transfer it is in the middle of (the
// boot-loader bytes seen in order, the record being reassembled).
struct EdcChipState {
    EdcState chip;
    std::size_t boot_sequence = 0;
    std::vector<std::uint8_t> partial;
};

// The size of an EDC download record.
constexpr std::size_t kEdcRecordSize = 68;

// The EDC chip's record memory: the records received since its last erase,
// 68 bytes each, in a file of their own beside the ports' state, so that a
// record costs an append rather than a rewrite of every port's state.
// Reset with the ports' state. Writers hold the state lock
// (update_port_state's change runs under it); throws std::runtime_error
// when the file cannot be written.
class EdcRecordMemory {
public:
    EdcRecordMemory(std::uint64_t fingerprint, std::uint64_t host_no);
    std::vector<std::vector<std::uint8_t>> records() const;
    void append(std::span<const std::uint8_t> record) const;
    void clear() const;

private:
    std::string path_;
};

// The link speeds callback 51 set on a port's remote ports, in a file of
// their own beside the ports' state: one fixed slot per remote port (its
// position in the port's description), so that a set or a read costs one
// slot whatever the size of the host. Reset with the ports' state. Throws
// std::runtime_error when the file cannot be read or written.
class TargetSpeedMemory {
public:
    TargetSpeedMemory(std::uint64_t fingerprint, std::uint64_t host_no);
    // The speed last set on the remote port at `slot`; none before a set.
    std::optional<std::uint16_t> speed(std::size_t slot) const;
    // Keeps `speed` for the remote port at `slot` (under the state lock).
    void set(std::size_t slot, std::uint16_t speed) const;

private:
    std::string path_;
};

struct PortDiagState {
    bool stats_zeroed = false;     // callback 61
    bool scm_v1_zeroed = false;    // callback 73, control 0x1
    bool scm_v2_zeroed = false;    // callback 73, control 0x2
    bool link_group_read = false;  // callback 63 option 1 was read
    bool fec_group_read = false;   // callback 63 option 4 was read
    std::uint8_t scmr_control_flags = 0;
    std::uint8_t scmr_profile = 0;
    std::optional<std::uint32_t> beacon;
    // Seam times (ns) the statistics rates count from: when the port's state
    // began (first needed) and its last counter reset (callback 61).
    std::optional<std::int64_t> began_ns;
    std::optional<std::int64_t> stats_reset_ns;
    // The QoS configuration the last reload took from flash (callback 27
    // sub-code 5); none before the first reload.
    std::optional<std::vector<QosEntry>> qos;
    // Per remote port (by WWPN text): LUN QoS data (64).
    std::map<std::string, std::vector<std::uint8_t>> lun_qos;
    // Persistent LUN names by "<target id>:<LUN>": the names joined by ';'.
    std::map<std::string, std::string> udev_names;
    // The EDC chip as it last changed (none: as described).
    std::optional<EdcChipState> edc;
};

// The port's state (all defaults when nothing was saved for it under this
// description). Throws std::runtime_error when the state cannot be read.
PortDiagState load_port_state(std::uint64_t fingerprint, std::uint64_t host_no);
// Applies `change` to the port's saved state under the state lock and saves
// it; returns the state as saved. Throws std::runtime_error on failure.
PortDiagState update_port_state(std::uint64_t fingerprint, std::uint64_t host_no,
                                const std::function<void(PortDiagState&)>& change);

}  // namespace bksim

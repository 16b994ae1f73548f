// The C++ side of "morix/cnadcbxparameters.h": what the FCoE general
// information takes from the FC library's records, apart from the reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace morix::monitoring {

// What the FCoE general information shows of a port.
struct FcoeGeneralInfo {
    std::uint32_t vlan = 0;
    std::uint32_t fabric = 0;
    std::array<std::uint8_t, 6> mac{};
    std::array<std::uint16_t, 3> mpi{};
    std::array<std::uint16_t, 3> edc{};
};

// The VLAN, fabric parameter and VN-port MAC of a converged-port record
// (its bytes, a 128-byte record or a shorter piece of one).
void take_port_identity(std::span<const std::uint8_t> record, FcoeGeneralInfo& info);

// The running MPI and EDC versions of a region version list (its bytes
// after the 8-byte header, `entries` entries at most): each entry logged,
// unknown regions too.
void take_running_versions(std::span<const std::uint8_t> entries_bytes, std::uint32_t entries, FcoeGeneralInfo& info);

}  // namespace morix::monitoring

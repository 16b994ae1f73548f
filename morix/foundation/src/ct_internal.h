/* The C++ side of "morix/ct.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_CT_INTERNAL_H
#define MORIX_CT_INTERNAL_H

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "morix/ct.h"

/* Decoders of CT replies, shared by the requests, the topology scan and the
 * fuzz targets. Counts a reply announces are clamped to the entries that fit
 * in `reply` (the buffer cut to the length the transport reported);
 * `dropped` says how many announced entries did not fit. */
namespace morix::ct {

using Wwn = std::array<uint8_t, 8>;

template <class T>
struct Decoded {
    std::vector<T> entries;
    uint32_t dropped = 0;
};

struct MgmtAddress {
    uint8_t length = 0;
    std::array<char, TOPO_MGMT_ADDRESS_SIZE> text{};
};

struct PortListEntry {
    Wwn name{};
    uint8_t moduleType = 0;
    uint8_t txType = 0;
    uint8_t portType = 0;
};

struct PathRecord {
    Wwn switchWwn{};
    std::array<uint8_t, 4> domainId{};
    Wwn ingressName{};
    uint32_t ingressNumber = 0;
    Wwn egressName{};
    uint32_t egressNumber = 0;
};

/* Request building, shared by every CT sender (the HBA API transport and
 * the FC library's pass-through). */
inline constexpr uint8_t kDirectoryService = 0xFC;
inline constexpr uint8_t kNameServer = 0x02;
inline constexpr uint8_t kManagementService = 0xFA;
inline constexpr uint8_t kConfigurationServer = 0x01;

/* Writes the CT header for `code` into the first 16 bytes of `request`. */
void put_header(std::span<uint8_t> request, uint8_t gsType, uint8_t gsSubtype, uint16_t code, uint32_t responseSize);
void put_be32(std::span<uint8_t> bytes, size_t offset, uint32_t value);

uint16_t response_code(std::span<const uint8_t> reply);
bool is_accept(std::span<const uint8_t> reply);
uint32_t be32(std::span<const uint8_t> bytes, size_t offset);

/* GIEL, GAPNL: 12-byte entries from 20, the name first. */
Decoded<Wwn> decode_names12(std::span<const uint8_t> reply);
Decoded<MgmtAddress> decode_gmal(std::span<const uint8_t> reply);
Decoded<PortListEntry> decode_port_list(std::span<const uint8_t> reply);
/* GPN_FT / GNN_FT: 16-byte entries from 16 up to the last-entry bit or 64. */
std::vector<Wwn> decode_name_list(std::span<const uint8_t> reply);
Decoded<PathRecord> decode_ftr_paths(std::span<const uint8_t> reply);

}  // namespace morix::ct

#endif

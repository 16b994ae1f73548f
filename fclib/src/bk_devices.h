// The one table of the PCI device ids the library knows: a row per device
// id, with a column for each device-dependent rule. Every device predicate
// of the library reads this table.
#pragma once

#include <cstdint>

namespace bk {

// Device groups: every device-dependent flash, NVRAM and version rule is
// stated with them.
enum class FlashGroup {
    legacy,     // every id the table gives no group (fixed layout, flash not read)
    e,          // 0x2532, 0x2533
    t,          // 0x2031, 0x2831, 0x2B61
    q,          // dual-image family with 0xFACEFADE image-status records
    d,          // dual-image family with 0xFACEFADF records and copies
    converged,  // 0x0101, 0x8021, 0x8044
    dev8001,
    dev8031,
};

// Where the node attributes find the adapter's VPD image.
enum class VpdImage {
    driver,          // asked of the driver
    even_odd,        // flash region by even or odd PCI function
    even_odd_ident,  // the same, the identifier text taken from the image
    by_function,     // flash region per PCI function
    active_copy,     // flash region of the active image copy
};

// Capability columns: each is one list of device ids that gates a rule.
// Lists that happen to hold the same ids today but gate different rules
// stay separate columns.
namespace cap {
inline constexpr std::uint32_t supported = 1u << 0;            // kept as a physical port at load
inline constexpr std::uint32_t frame_counters = 1u << 1;       // SNIA port statistics with frame counters
inline constexpr std::uint32_t congestion = 1u << 2;           // the congestion device set
inline constexpr std::uint32_t nvme = 1u << 3;                 // NVMe target information
inline constexpr std::uint32_t fcoe = 1u << 4;                 // converged (FCoE) adapter
inline constexpr std::uint32_t secure_port = 1u << 5;          // secure-port mailbox
inline constexpr std::uint32_t quad_port_reset = 1u << 6;      // "all ports" reset reaches ports 3 and 4
inline constexpr std::uint32_t vpd_version = 1u << 7;          // legacy VPD version refresh after a write
inline constexpr std::uint32_t vpd_refresh_refused = 1u << 8;  // VPD refresh refused
inline constexpr std::uint32_t idma = 1u << 9;                 // iIDMA port speed
inline constexpr std::uint32_t lun_qos_only = 1u << 10;        // LUN QoS besides the congestion set
inline constexpr std::uint32_t sd_qos = 1u << 11;              // SD QoS get and set
inline constexpr std::uint32_t lockdown_only = 1u << 12;       // lockdown besides the congestion set
inline constexpr std::uint32_t npiv_qos = 1u << 13;            // NPIV QoS of the OEM API
inline constexpr std::uint32_t dport = 1u << 14;               // D-port diagnostics
inline constexpr std::uint32_t loopback_extra = 1u << 15;      // loopback retry besides the D-port set
inline constexpr std::uint32_t temperature_extra = 1u << 16;   // board temperature besides the D-port set
inline constexpr std::uint32_t trace_buffer_extra = 1u << 17;  // trace buffer besides the D-port set
inline constexpr std::uint32_t serdes_params = 1u << 18;       // SerDes parameters
inline constexpr std::uint32_t serdes_ex = 1u << 19;           // extended SerDes registers
inline constexpr std::uint32_t flash_versions = 1u << 20;      // flash versions read from flash, not the driver
inline constexpr std::uint32_t adapter_versions = 1u << 21;    // adapter versions queried over the converged interface
inline constexpr std::uint32_t mpi_nic_versions = 1u << 22;    // MPI/EDC and NIC boot code versions queried as well
}  // namespace cap

// Whether the device id's row has every bit of `caps` (false when unknown).
bool device_has(std::uint16_t device_id, std::uint32_t caps);

// True for the PCI device ids of the congestion device set.
bool is_congestion_device(std::uint16_t device_id);
// True for the device ids the library supports on a physical port.
bool is_supported_device(std::uint16_t device_id);
bool is_lun_qos_device(std::uint16_t device_id);
bool is_idma_device(std::uint16_t device_id);
bool is_sd_qos_device(std::uint16_t device_id);
bool is_lockdown_device(std::uint16_t device_id);
bool is_npiv_qos_device(std::uint16_t device_id);
// True for the adapters whose driver does not report what their flash holds:
// the library reads the versions from the flash itself.
bool reads_flash_versions(std::uint16_t device_id);
// The legacy group for an id the table does not list.
FlashGroup flash_group(std::uint16_t device_id);
// The driver for an id the table does not list.
VpdImage vpd_image(std::uint16_t device_id);

// The device sets that gate the diagnostic entries.
enum class DiagSet { dport, loopback_retry, temperature, trace_buffer, serdes_params, serdes_ex };
bool in_diag_set(DiagSet set, std::uint16_t device_id);

}  // namespace bk

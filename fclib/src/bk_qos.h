// Port QoS (the driver's cached configuration and the flash QoS region) and
// NPIV QoS: the driver wrappers the SD and OEM entries share, and the pure
// steps of the SD entries.
#pragma once

#include "bk_api.h"
#include "bk_port_records.h"
#include "bksdm/sd_qos.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Wrappers: each returns the driver status, 17 when its record cannot be
// allocated, and 6 without a call when the size exceeds what the record
// carries. Data comes back only on status 0 (bkfcapi_get_qos: always).
std::uint32_t bkfcapi_enable_disable_qos(const bk_priv_db* pdb, std::uint8_t flag);
std::uint32_t bkfcapi_get_qos_config(const bk_priv_db* pdb, std::uint8_t* buf, std::uint32_t size);
std::uint32_t bkfcapi_set_qos_config(const bk_priv_db* pdb, const std::uint8_t* buf, std::uint32_t size);
// The NPIV records are cut to what the driver record holds (36 bytes of
// parameters, 48 of performance, 8200 of virtual-port list, 26 of port
// parameters).
std::uint32_t bkfcapi_get_npiv_qos_config(const bk_priv_db* pdb, bk::EXT_HOST_SIDE_QOS_PARAM* param,
                                          std::uint32_t size);
std::uint32_t bkfcapi_set_npiv_qos_config(const bk_priv_db* pdb, const bk::EXT_HOST_SIDE_QOS_PARAM* param,
                                          std::uint32_t size);
std::uint32_t bkfcapi_enable_disable_npiv_qos(const bk_priv_db* pdb, std::uint8_t flag);
std::uint32_t bkfcapi_get_npiv_qos_perf(const bk_priv_db* pdb, bk::EXT_HOST_SIDE_QOS_PERF* perf, std::uint32_t size);
std::uint32_t bkfcapi_get_npiv_qos_list(const bk_priv_db* pdb, bk::bk_vport_list* list, std::uint32_t size);
std::uint32_t bkfcapi_port_param(const bk_priv_db* pdb, bk::bk_update_port_param_data* param, std::uint32_t size);
// `config` starts with `num_entries` (the capacity); `size` bytes of the
// driver's configuration come back whatever the status (at most
// 4 + 32 x 8192).
std::uint32_t bkfcapi_get_qos(const bk_priv_db* pdb, void* config, std::uint32_t size);

namespace bk {

inline constexpr std::uint32_t kQosResetCode = 0x20262;
inline constexpr std::size_t kQosHeaderBytes = 16;
inline constexpr std::size_t kQosEntryBytes = 32;
inline constexpr std::size_t kQosReplyHeaderBytes = 4;

// The flash QoS region of a PCI function: by device id and function number.
std::uint32_t qos_region_code(std::uint16_t device_id, std::uint16_t pci_func);

// The port's QoS region as the layout table places it.
struct QosRegion {
    std::uint32_t code = 0;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};
// nullopt when the port has no PCI function or the layout lacks the region.
std::optional<QosRegion> find_qos_region(const bk_priv_db& pdb);
// Writes `data` from the region's start (6 when it is larger than the
// region): the library status of the flash transfer, which takes the flash
// semaphore.
std::uint64_t write_qos_region(bk_priv_db* pdb, const QosRegion& region, std::span<const std::uint8_t> data);

// The 16-bit two's complement of the sum of every little-endian word of
// `record` but the last (an odd last byte is not part of any word).
std::uint16_t qos_checksum(std::span<const std::uint8_t> record);
// The flash QoS record of `size` bytes (at least the header and every
// entry) holding `entries`, checksum stored.
std::vector<std::uint8_t> build_qos_flash_record(std::span<const SDM_QOS_ENTRY> entries, std::size_t size);

// Copies a QoS reply (`reply`: `num_entries`, `qos_vendor`, entries; as many
// as its length holds) into the caller's entries, at most `out.size()`;
// returns the number copied. The reserved bytes of `out` are not written.
std::size_t copy_qos_entries(std::span<const std::uint8_t> reply, std::span<SDM_QOS_ENTRY> out);

// The virtual ports of a list reply of `size` bytes: at most `NumOfEntries`,
// 256, and the entries the reply's size covers.
std::span<const EXT_VPORT_ENTRY> vport_entries(const bk_vport_list& list, std::size_t size);

}  // namespace bk

// The data model of the library: the port records, their PCI-function
// records and the flash and NVMe facts kept with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Header of the flash layout table as stored in flash (little-endian).
struct bk_flt_header {
    std::uint16_t version = 0;
    std::uint16_t length = 0;  // bytes of entries after the header
    std::uint16_t checksum = 0;
    std::uint16_t reserved = 0;
};
// One entry of the flash layout table: the low 16 bits of `code` are the
// region code; bit 16 read-only, bits 17 and 18 a reset is needed.
struct bk_flash_region {
    std::uint32_t code = 0;
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // last byte, inclusive
};
static_assert(sizeof(bk_flt_header) == 8 && sizeof(bk_flash_region) == 16);
// An NVMe controller of a target with its queue ids, lowest first.
struct bk_nvme_ctrl {
    std::uint16_t ctrl_no = 0;
    std::vector<std::uint16_t> qid_list;
};
// An NVMe target of a port, filled from the port summary at load: its
// controllers in the driver's order, the namespace ids of the last emulated
// REPORT LUNS, and its Identify Controller page once fetched.
struct bk_nvme_tgt {
    std::uint64_t tgt_no = 0;
    std::uint8_t wwnn[8] = {};
    std::uint8_t wwpn[8] = {};
    std::uint8_t port_id[4] = {};  // three id bytes and a zero byte
    std::vector<bk_nvme_ctrl> ctrl_list;
    std::vector<std::uint32_t> lun_list;
    bool is_pnic_valid = false;
    std::vector<std::uint8_t> pnic = std::vector<std::uint8_t>(4096);
};

// One PCI function (physical port); a virtual port shares its parent's.
struct bk_hw_info {
    std::uint32_t flash_block_size = 0;
    std::uint32_t flt_len = 0;
    std::uint16_t vendor_id = 0, device_id = 0, sub_vendor_id = 0, sub_system_id = 0;
    std::uint16_t pci_domain_num = 0, pci_bus_num = 0, pci_dev_num = 0, pci_func_num = 0;
    std::uint16_t chip_revision = 0;
    std::uint16_t pcie_link_cap = 0;
    std::uint16_t pcie_link_stat = 0;
    std::uint8_t port_num = 0;
    char serial_num[128] = {};
    char model[128] = {};
    bk_flt_header flt_header{};
    std::vector<bk_flash_region> flt;
    std::uint32_t fcoe_valid = 0;
    std::uint8_t mpi_running_ver[8] = {}, edc_running_ver[8] = {}, mpi_flash_ver[8] = {}, edc_flash_ver[8] = {};
    std::uint8_t nic_bios_ver[8] = {}, nic_fcode_ver[8] = {}, nic_efi_ver[8] = {};
    std::uint8_t active_image = 0;
    std::uint64_t new_fw_attributes = 0;
    std::uint32_t outage = 0;
    std::uint64_t running_fw_attributes = 0;
};

// One FC port the driver reports, physical or virtual.
struct bk_priv_db {
    std::uint64_t host_no = 0;
    std::uint32_t apihandle = 0;  // list position + 1 while open, else 0
    std::uint32_t open_cnt = 0;
    std::uint8_t wwnn[8] = {};
    std::uint8_t wwpn[8] = {};
    std::uint8_t port_id[4] = {};
    std::uint16_t port_type = 0, port_state = 0, topology = 0;  // at load time
    std::uint16_t interface_type = 0;                           // 1 physical, 3 virtual
    std::uint32_t features = 0;                                 // bit 0 events registered; see bk_features_*
    std::uint32_t port_flags = 0;
    char driver_version[128] = {};
    std::vector<bk_nvme_tgt> nvme_tgt_list;
    bk_hw_info* hw_info = nullptr;  // owned by the PCI-function list
    bk_priv_db* parent = nullptr;   // a virtual port's physical port
};

namespace bk {
inline constexpr std::uint16_t kInterfacePhysical = 1;
inline constexpr std::uint16_t kInterfaceVirtual = 3;
inline constexpr std::uint32_t kFeatureEvents = 0x1;
inline constexpr std::uint32_t kFeatureScm = 0x2;
inline constexpr std::uint32_t kFeatureScmV2 = 0x8;
// Ports above this count make the load fail rather than exhaust the host.
inline constexpr std::uint64_t kMaxPorts = 4096;

// `features` is read by the event thread while SD calls change bit 0.
inline std::uint32_t features_of(const bk_priv_db& pdb) {
    return std::atomic_ref<const std::uint32_t>(pdb.features).load();
}
inline void set_features(bk_priv_db& pdb, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t>(pdb.features).fetch_or(bits);
}
inline void clear_features(bk_priv_db& pdb, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t>(pdb.features).fetch_and(~bits);
}

// The AL_PA of an arbitrated-loop device from its loop id (0 to 126).
constexpr std::uint16_t kMaxLoopId = 126;
std::uint8_t alpa_of_loop_id(std::uint16_t loop_id);

// The port's SD handle for traces (0 without a port), and its PCI device id
// (0 without a PCI-function record).
inline std::uint32_t handle_of(const bk_priv_db* pdb) { return pdb != nullptr ? pdb->apihandle : 0; }
inline std::uint16_t device_id_of(const bk_priv_db& pdb) { return pdb.hw_info != nullptr ? pdb.hw_info->device_id : 0; }

}  // namespace bk

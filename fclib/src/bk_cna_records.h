// Driver records of the converged interface's port identity and DCBX
// callbacks (packed, little-endian) and their wrappers. The XGMAC block
// record and wrapper live with the statistics (bk_scm_records.h).
#pragma once

#include "bk_api.h"
#include "bk_scm_records.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace bk {

inline constexpr std::size_t kDcbxParamBytes = 4096;

#pragma pack(push, 1)

struct bk_cna_port {
    std::uint16_t vlan_id;
    std::uint8_t vn_port_mac_address[6];
    std::uint16_t fabric_param;
    std::uint16_t reserved0;
    std::uint32_t reserved[29];
};

struct bk_cna_port_cb {
    static constexpr CallbackId kCallback = kCnaCbQueryPort;
    static constexpr Interface kInterface = Interface::cna;
    std::uint64_t host_no;
    bk_cna_port cna_port;
    std::uint32_t status;
};

struct bk_cna_dcbx_param_cb {
    static constexpr CallbackId kCallback = kCnaCbDcbxParam;
    static constexpr Interface kInterface = Interface::cna;
    std::uint64_t host_no;
    std::uint8_t dcbx_param[kDcbxParamBytes];
    std::uint32_t status;
};

#pragma pack(pop)

static_assert(sizeof(bk_cna_port) == 128);
static_assert(offsetof(bk_cna_port, vn_port_mac_address) == 2 && offsetof(bk_cna_port, fabric_param) == 8);
static_assert(offsetof(bk_cna_port, reserved0) == 10 && offsetof(bk_cna_port, reserved) == 12);
static_assert(sizeof(bk_cna_port_cb) == 140);
static_assert(offsetof(bk_cna_port_cb, cna_port.vlan_id) == 8);
static_assert(offsetof(bk_cna_port_cb, cna_port.vn_port_mac_address) == 10);
static_assert(offsetof(bk_cna_port_cb, cna_port.fabric_param) == 16);
static_assert(offsetof(bk_cna_port_cb, cna_port.reserved) == 20);
static_assert(offsetof(bk_cna_port_cb, status) == 136);
static_assert(sizeof(bk_cna_dcbx_param_cb) == 4108);
static_assert(offsetof(bk_cna_dcbx_param_cb, dcbx_param) == 8 && offsetof(bk_cna_dcbx_param_cb, status) == 4104);
static_assert(sizeof(bk_cna_xgmac_stats_cb) == 4108 && offsetof(bk_cna_xgmac_stats_cb, xgmac_stats) == 8);

// The version list of a PCI function's `fcoe_valid` mask: 8 bytes of
// header and one 24-byte entry per valid version.
inline constexpr std::size_t kRegionVersionListHeader = 8;
inline constexpr std::size_t kRegionVersionEntry = 24;

}  // namespace bk

// Wrappers (driver statuses; 17 when the record cannot be allocated; on a
// non-zero status nothing is copied).
std::uint32_t bkfcapi_query_cnaport(const bk_priv_db* pdb, bk::bk_cna_port* pcna_port);
std::uint32_t bkfcapi_get_dcbx_param(const bk_priv_db* pdb, std::uint8_t* pdcbx_params,
                                     std::uint32_t* pdcbx_param_size);
std::uint8_t bkfcapi_get_number_of_bits_set(std::uint32_t value);
// Appends one entry per valid version of the PCI function to a version list
// the caller has cleared; entries that do not fit `list` are left out.
void bkfcapi_copy_fcoe_versions(const bk_hw_info& hw_info, std::span<std::uint8_t> list);

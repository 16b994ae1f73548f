// Flash access of libbksdm: device groups, transfers, the layout table,
// region resets, the option-ROM writers and the version readers.
#pragma once

#include "bk_api.h"

#include <cstdint>
#include <span>

namespace bk {

// Device groups: every device-dependent flash, NVRAM and version rule is
// stated with them.
enum class FlashGroup {
    legacy,     // every id not listed below (fixed layout, flash not read)
    e,          // 0x2532, 0x2533
    t,          // 0x2031, 0x2831, 0x2B61
    q,          // dual-image family with 0xFACEFADE image-status records
    d,          // dual-image family with 0xFACEFADF records and copies
    converged,  // 0x0101, 0x8021, 0x8044
    dev8001,
    dev8031,
};
FlashGroup flash_group(std::uint16_t device_id);
// The group of the port's PCI function (legacy when it has none).
FlashGroup flash_group(const bk_priv_db& pdb);

// Holds the flash semaphore for its lifetime: waited for at most
// kFlashSemWait of seam time; held() false when it could not be had.
class FlashLock {
public:
    FlashLock();
    FlashLock(const FlashLock&) = delete;
    FlashLock& operator=(const FlashLock&) = delete;
    ~FlashLock();
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// Transfers for a caller that already holds a FlashLock: the read-merge-write
// paths take the semaphore once around their read and their write.
std::uint64_t read_flash_held(bk_priv_db* pdb, std::span<std::uint8_t> out, std::uint64_t start_addr);
std::uint64_t write_flash_held(bk_priv_db* pdb, std::span<const std::uint8_t> data, std::uint64_t start_addr);

}  // namespace bk

// Transfers (library status: 0, 1 general failure, 6 invalid parameter, 17 no
// memory, or the driver's status word). Each takes the flash semaphore itself.
std::uint64_t bkfcapi_read_flash(bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint64_t size, std::uint64_t start_addr);
std::uint64_t bkfcapi_write_flash(bk_priv_db* pdb, const std::uint8_t* pbuffer, std::uint64_t size,
                                  std::uint64_t start_addr);

// Layout table.
std::uint64_t bkfcapi_set_flash_layout(bk_priv_db* pdb);
std::uint64_t bkfcapi_map_region(const bk_priv_db* pdb, std::uint32_t region, std::uint64_t* start_addr,
                                 std::uint64_t* region_size);
std::uint64_t bkfcapi_is_readonly_region(const bk_priv_db* pdb, std::uint32_t region);
std::uint64_t bkfcapi_is_region_reset_needed(const bk_priv_db* pdb, std::uint32_t region);

// Region resets.
std::int32_t bkfcapi_activate_region(bk_priv_db* pdb, std::uint32_t region);
std::uint32_t bkfcapi_reset_region(bk_priv_db* pdb, std::uint32_t Region);

// Option-ROM writers for a resolved port (SD statuses), so that other SD
// calls holding the port can write a region the same way.
SDStatusCode bkfcapi_update_option_rom_ex2(bk_priv_db* pdb, std::uint16_t DisableReset, const std::uint8_t* pBuffer,
                                           std::uint32_t BufferSize, std::uint32_t Region);
SDStatusCode bkfcapi_preserve_update_flash(bk_priv_db* pdb, std::uint8_t* pBuffer, std::uint32_t BufferSize,
                                           std::uint32_t region, std::uint32_t start_addr,
                                           std::uint32_t region_size);

// Versions kept in flash and reported by the driver.
struct bk_active_regions {
    std::uint8_t ActiveGlobalRegions;
    std::uint8_t ActiveBoardConfig;
    std::uint8_t ActiveVpdNvram;  // 1 primary copy, 2 secondary, 0 none
    std::uint8_t ActiveNpivConfig01;
    std::uint8_t ActiveNpivConfig23;
    std::uint8_t ActiveNVMeParameters;
    std::uint8_t Reserved[31];
};
static_assert(sizeof(bk_active_regions) == 37);

void bkfcapi_read_flash_versions(bk_priv_db* pdb, bk::bk_hba_node* phba_node);
void bkfcapi_get_flash_mpi_duv_versions(bk_priv_db* pdb, std::uint8_t* pmpi, std::uint8_t* pduv);
std::uint32_t bkfcapi_query_adapter_versions(bk_priv_db* pdb);
void bkfcapi_get_flash_mpi_edc_versions(bk_priv_db* pdb);
void bkfcapi_get_nic_bootcode_version(bk_priv_db* pdb);
void bkfcapi_get_active_image_set(bk_priv_db* pdb);
std::uint32_t bkfcapi_get_active_regions(bk_priv_db* pdb, bk_active_regions* active_regions);

// Flash access of libbksdm: device groups, transfers, the layout table,
// region resets, the option-ROM writers and the version readers.
#pragma once

#include "bk_api.h"
#include "bk_devices.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bk {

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
                                           std::uint32_t region, std::uint32_t start_addr, std::uint32_t region_size);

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

// ---------------------------------------------------------------------------
// Pure helpers over buffers and tables (also used by the tests and fuzzers).

namespace bk {

// Resets a region after a write: SD_ERR_NONE, or the driver's status
// translated, with "Reset failed for Region=" traced for `func`.
SDStatusCode reset_region(bk_priv_db* pdb, const char* func, std::uint32_t handle, std::uint32_t region);

inline std::uint16_t le16(const std::uint8_t* p) { return brenik::le::load16(p); }
inline std::uint32_t le32(const std::uint8_t* p) { return brenik::le::load32(p); }
inline std::uint32_t be32(const std::uint8_t* p) { return brenik::be::load32(p); }

// Bytes read from flash for a layout table: the header and up to 4088 bytes
// of entries.
inline constexpr std::size_t kLayoutReadBytes = 4096;
inline constexpr std::size_t kLayoutHeaderBytes = 8;

enum class LayoutCheck { ok, bad_length, bad_version, bad_checksum };
// Validates a layout table read from flash (kLayoutReadBytes bytes; a
// shorter buffer is judged by what it holds). A `length` reaching past the
// buffer is invalid.
LayoutCheck check_layout(std::span<const std::uint8_t> table);

// The fixed tables of the adapters whose flash holds none (or a bad one).
std::span<const bk_flash_region> quill_layout();
std::span<const bk_flash_region> vesk_layout();
// Flash address of the layout table of a group; 0 for the groups that use
// a fixed table only.
std::uint64_t layout_address(FlashGroup group);

// A transfer widened to whole flash blocks.
struct BlockSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};
// Rounds [start, start + size) out to multiples of `block`; nullopt when
// `block` is 0 or the span does not fit 64 bits.
std::optional<BlockSpan> block_span(std::uint64_t start, std::uint64_t size, std::uint64_t block);

// What resetting a region asks of the driver on a device.
struct ResetPlan {
    enum Kind { nothing, not_for_device, reset } kind = nothing;
    std::uint32_t code = 0;  // reset code for bkfcapi_activate_region
    bool all_ports = false;  // also the adapter's other PCI functions
};
ResetPlan reset_plan(std::uint32_t region, std::uint16_t device_id);
// Driver sub-code of a reset code; 0 for codes the driver does not know.
std::uint32_t reset_sub_code(std::uint32_t reset_code);

// Carries what the adapter keeps inside its x86 boot image (the subsystem id
// after "SVID" and the 512 bytes after the "MEYDQ " marker) from the
// region's current contents into a new boot-code image, recomputing the
// checksum of each image changed. Never reads or writes outside either
// buffer. Returns the number of images changed.
int preserve_boot_data(std::span<const std::uint8_t> current, std::span<std::uint8_t> image);

}  // namespace bk

// Expansion-ROM and RISC firmware images (walks stay inside `buffer`).
const std::uint8_t* bkfcapi_find_image(std::span<const std::uint8_t> buffer, std::uint8_t ctype,
                                       std::uint64_t* next_image);
std::uint32_t bkfcapi_get_bootcode_version(std::span<const std::uint8_t> buffer, std::uint8_t ctype, char* version,
                                           std::uint32_t version_size);
const std::uint8_t* bkfcapi_find_ombra_fw(std::span<const std::uint8_t> buffer, std::uint32_t region);
std::uint32_t bkfcapi_get_ombra_fw_version(std::span<const std::uint8_t> buffer, char* pvstr, std::uint32_t vstr_len,
                                           std::uint32_t* pret_len, std::uint32_t region);

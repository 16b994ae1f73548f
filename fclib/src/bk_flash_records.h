// Driver records of flash transfers, region resets, the active-region report
// and the converged adapter's versions (packed, little-endian).
#pragma once

#include "bk_flash.h"

#include <cstddef>
#include <cstdint>

namespace bk {

// One transfer chunk at most.
inline constexpr std::uint64_t kFlashChunkBytes = 2097152;

#pragma pack(push, 1)

// The data array has a fixed size, so even a transfer of a few bytes needs a record of 32 +
// 2097152 = 2097184 bytes. That is too much for an ordinary stack frame, so keep these records on
// the heap.
struct bk_flash_data {
    std::uint64_t region_len;  // the whole transfer
    std::uint64_t start_addr;  // where the whole transfer starts
    std::uint64_t offset;      // of this chunk from start_addr
    std::uint64_t len;         // of this chunk
    std::uint8_t data[kFlashChunkBytes];
};
// One shape serves reads and writes, hence two callback ids here where the other records name one.
// The status follows the full data array, so its offset does not change with len.
struct bk_flash_cb {
    static constexpr std::array<CallbackId, 2> kCallbacks{kCbReadFlash, kCbWriteFlash};
    std::uint64_t host_no;
    bk_flash_data flash;
    std::uint32_t status;
};

struct bk_reset_fw_cb {
    static constexpr CallbackId kCallback = kCbResetFw;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    std::uint32_t status;
};

// Packing puts status at 8 + 37 = 45, an unaligned offset, so access it through the packed type
// and not through a plain uint32_t pointer.
struct bk_get_active_regions_cb {
    static constexpr CallbackId kCallback = kCbActiveRegions;
    std::uint64_t hostNo;
    bk_active_regions activeRegions;
    std::uint32_t status;
};

// version_length comes from the driver and can exceed the 8 bytes of version; a reader must clamp
// it before copying.
struct bk_cna_region_version {
    std::uint16_t region;
    std::uint16_t sub_region;
    std::uint16_t location;
    std::uint16_t version_length;
    std::uint8_t version[8];
    std::uint8_t reserved[8];
};
// bkfcapi_query_adapter_versions takes entry 0 for MPI and entry 1 for EDC, and checks region and
// location before it trusts either.
struct bk_cna_adapter_versions {
    std::uint32_t length;
    std::uint32_t reserved;
    bk_cna_region_version entries[3];
};
struct bk_cna_adapter_versions_cb {
    static constexpr CallbackId kCallback = kCnaCbAdapterVersions;
    static constexpr Interface kInterface = Interface::cna;
    std::uint64_t host_no;
    bk_cna_adapter_versions versions;
    std::uint32_t status;
};

#pragma pack(pop)

// These checks pin the layout shared with the driver: a field added, resized or moved stops the
// build instead of shifting status.
static_assert(sizeof(bk_flash_data) == 2097184);
static_assert(sizeof(bk_flash_cb) == 2097196);
static_assert(offsetof(bk_flash_cb, flash.len) == 32 && offsetof(bk_flash_cb, flash.data) == 40);
static_assert(offsetof(bk_flash_cb, status) == 2097192);
static_assert(sizeof(bk_reset_fw_cb) == 16 && offsetof(bk_reset_fw_cb, status) == 12);
static_assert(sizeof(bk_get_active_regions_cb) == 49);
static_assert(offsetof(bk_get_active_regions_cb, activeRegions) == 8);
static_assert(offsetof(bk_get_active_regions_cb, status) == 45);
static_assert(sizeof(bk_cna_region_version) == 24);
static_assert(sizeof(bk_cna_adapter_versions_cb) == 92);
static_assert(offsetof(bk_cna_adapter_versions_cb, versions.entries) == 16);
static_assert(offsetof(bk_cna_adapter_versions_cb, status) == 88);

}  // namespace bk

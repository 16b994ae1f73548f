// Driver records of the NVRAM and VPD callbacks and of the online
// flash-update capabilities: packed little-endian wire format.
#pragma once

#include "bk_ofu.h"

#include <cstddef>
#include <cstdint>

namespace bk {

// Sub-codes of the flash-update capabilities callback.
inline constexpr std::uint32_t kCapsRead = 1;
inline constexpr std::uint32_t kCapsSend = 2;

// Bytes of data one NVRAM or VPD record carries.
inline constexpr std::size_t kNvramRecordData = 4096;

#pragma pack(push, 1)

// The `len`/`data` block of the NVRAM and VPD records.
struct bk_nvram_data {
    std::uint64_t len;  // bytes requested or supplied; a VPD read returns the bytes filled
    std::uint8_t data[kNvramRecordData];
};

struct bk_nvram_cb {
    static constexpr std::array<CallbackId, 2> kCallbacks{kCbReadNvram, kCbWriteNvram};
    std::uint64_t host_no;
    bk_nvram_data nvram;
    std::uint32_t status;
};

using bk_vpd_data = bk_nvram_data;
struct bk_vpd_cb {
    static constexpr std::array<CallbackId, 2> kCallbacks{kCbReadVpd, kCbWriteVpd};
    std::uint64_t host_no;
    bk_vpd_data vpd;
    std::uint32_t status;
};

struct bk_flash_update_caps_cb {
    static constexpr CallbackId kCallback = kCbFlashUpdateCaps;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    bk_flash_update_caps caps;
    std::uint32_t status;
};

#pragma pack(pop)

static_assert(sizeof(bk_nvram_data) == 4104);
static_assert(sizeof(bk_nvram_cb) == 4116);
static_assert(offsetof(bk_nvram_cb, nvram.len) == 8 && offsetof(bk_nvram_cb, nvram.data) == 16);
static_assert(offsetof(bk_nvram_cb, status) == 4112);
static_assert(sizeof(bk_vpd_cb) == 4116);
static_assert(offsetof(bk_vpd_cb, vpd.data) == 16 && offsetof(bk_vpd_cb, status) == 4112);
static_assert(sizeof(bk_flash_update_caps_cb) == 48);
static_assert(offsetof(bk_flash_update_caps_cb, sub_code) == 8);
static_assert(offsetof(bk_flash_update_caps_cb, caps) == 12);
static_assert(offsetof(bk_flash_update_caps_cb, caps.outage) == 20);
static_assert(offsetof(bk_flash_update_caps_cb, status) == 44);

}  // namespace bk

// Online flash update: capabilities, the update token files and activation.
#pragma once

#include "bk_api.h"

#include <cstdint>

// On while a port reported the online-update capability and no token ended.
extern std::uint8_t ofu_enabled;

struct bk_flash_update_caps {
    std::uint64_t capabilities;
    std::uint32_t outage;
    std::uint8_t reserved[20];
};
static_assert(sizeof(bk_flash_update_caps) == 32);

std::uint32_t bkfcapi_flash_update_capabilities(bk_priv_db* pdb, bk_flash_update_caps* pcaps, std::uint8_t flag);

// Token files (results as the names say; see bk_ofu.cpp).
std::uint32_t bkfcapi_get_fut(bk_priv_db* pdb, std::int32_t* ptoken);
std::uint32_t bkfcapi_is_fut_exist(bk_priv_db* pdb);
std::uint32_t bkfcapi_is_fut_expired(bk_priv_db* pdb, std::uint32_t token);
std::uint32_t bkfcapi_clear_fut(bk_priv_db* pdb, std::uint32_t token);

namespace bk {
// An update session's token file in one hold of the database semaphore:
// Start writes a new token (this process's id) unless a live one exists or
// anything but an expired file of ours stands at the path (0, 0x200000C0,
// or 0x20000075 when there is no path, no semaphore or no file to be had).
SDStatusCode start_fut(bk_priv_db* pdb, std::int32_t* ptoken);
// End removes a live token file holding `token` (0); 0x200000C1 when none is
// live, 0x20000075 when it holds another token or cannot be removed.
SDStatusCode end_fut(bk_priv_db* pdb, std::int32_t token);
}  // namespace bk

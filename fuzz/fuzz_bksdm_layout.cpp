// Fuzzes the check of a flash layout table read from flash and the region
// look-ups over what it accepts. Input: the bytes read from the table's
// flash address (the library reads 4096).
#include "bk_flash.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> table(data, size);
    if (bk::check_layout(table) != bk::LayoutCheck::ok) return 0;
    const std::uint16_t length = bk::le16(data + 2);
    bk_hw_info hw;
    hw.flt_len = length;
    for (std::size_t i = 0; i < length / 16; ++i) {
        const std::uint8_t* p = data + bk::kLayoutHeaderBytes + 16 * i;
        hw.flt.push_back({bk::le32(p), bk::le32(p + 4), bk::le32(p + 8), bk::le32(p + 12)});
    }
    bk_priv_db pdb;
    pdb.hw_info = &hw;
    for (const auto& e : hw.flt) {
        std::uint64_t start = 0, region_size = 0;
        const std::uint32_t code = e.code & 0xFFFF;
        if (bkfcapi_map_region(&pdb, code, &start, &region_size) == 0 && region_size == 0) __builtin_trap();
        (void)bkfcapi_is_readonly_region(&pdb, code);
        (void)bkfcapi_is_region_reset_needed(&pdb, code);
    }
    return 0;
}

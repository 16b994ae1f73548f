// Fuzzes the RISC firmware check and version text over a buffer of exactly
// the input's size, as a region buffer and as a whole-flash buffer.
#include "bk_flash.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> region(data, data + size);
    char text[16];
    std::uint32_t len = 0;
    if (bkfcapi_get_ombra_fw_version(region, text, sizeof text, &len, 0x01) == 1 && std::strlen(text) >= sizeof text)
        __builtin_trap();
    std::vector<std::uint8_t> whole(0x80000 + size, 0xFF);
    std::memcpy(whole.data() + 0x80000, data, size);
    (void)bkfcapi_find_ombra_fw(whole, 0xFF);
    return 0;
}

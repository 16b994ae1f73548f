// Fuzzes the expansion-ROM walkers and the boot-image preservation of the
// option-ROM writer. Input: [2 bytes little-endian split][current region
// contents ...][new boot-code image ...]; both parts are walked in buffers of
// exactly their size, so that any access past them is caught.
#include "bk_flash.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t split = std::min<std::size_t>(bk::le16(data), size - 2);
    const std::vector<std::uint8_t> current(data + 2, data + 2 + split);
    std::vector<std::uint8_t> image(data + 2 + split, data + size);
    for (const std::uint8_t type : {0, 1, 3}) {
        std::uint64_t next = 0;
        (void)bkfcapi_find_image(image, type, &next);
        char text[16];
        (void)bkfcapi_get_bootcode_version(current, type, text, sizeof text);
    }
    bk::preserve_boot_data(current, image);
    if (image.size() != size - 2 - split) __builtin_trap();
    return 0;
}

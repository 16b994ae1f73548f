// Any VPD image, any tag and any output size: the field reader stays inside
// the image (and its first 512 bytes) and the output buffer, answers found
// or not found, and leaves the output zeroed when not found.
//
// Input: byte 0 the tag length (low two bits), bytes 1-3 the tag, byte 4 the
// output size, the rest the image.
#include "bk_nvram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::size_t tag_size = data[0] & 3u;
    const std::vector<std::uint8_t> tag(data + 1, data + 1 + tag_size);
    std::vector<std::uint8_t> out(data[4], 0xEE);
    // An exact copy, so that any read past the image is caught.
    const std::vector<std::uint8_t> image(data + 5, data + size);

    const int found = bk::vpd_field(image, tag, out);
    if (found != 0 && found != 1) std::abort();
    if (found == 1) {
        for (const std::uint8_t b : out)
            if (b != 0) std::abort();
    } else if (out.empty()) {
        std::abort();
    }
    return 0;
}

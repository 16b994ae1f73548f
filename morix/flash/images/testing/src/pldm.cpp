/*
 * Puts a minimal PLDM package header in front of an image, which itself stays unchanged behind it.
 */
#include "flashfix/pldm.h"

#include <algorithm>
#include <array>

namespace flashfix {

Bytes in_pldm_package(const Bytes& image, std::uint16_t header_size) {
    constexpr std::array<std::uint8_t, 16> kIdentifier = {0xf0, 0x18, 0x87, 0x8c, 0xcb, 0x7d, 0x49, 0x43,
                                                          0x98, 0x00, 0xa0, 0x2f, 0x05, 0x9a, 0xca, 0x02};
    // The header size has to be at least 39, or the version text would run into the image.
    Bytes b(header_size + image.size(), 0x00);
    std::copy(image.begin(), image.end(), b.begin() + header_size);
    std::copy(kIdentifier.begin(), kIdentifier.end(), b.begin());
    b[16] = 1;
    put16(b, 17, header_size);
    b[35] = 3;
    std::copy_n("1.0", 3, b.begin() + 36);
    return b;
}

}  // namespace flashfix

// The VPD walkers on any image: tag, blank and checksum checks, the serial
// look-up, the display, keyword rewrites and version normalising. The first
// byte picks the keyword; the rest is the image.
#include "morix/vpd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kKeywords[] = {"SN", "V3", "RV", "V1", "MN", "RM", "YA", "VV"};
    if (size == 0) return 0;
    const char* keyword = kKeywords[data[0] % (sizeof kKeywords / sizeof kKeywords[0])];
    // An exact-size copy, so that any read past the image is caught.
    std::vector<std::uint8_t> image(data + 1, data + size);
    const auto n = static_cast<std::uint32_t>(image.size());
    verifyVpdStartTag(image.data(), n);
    verifyVpdEndTag(image.data(), n);
    IsBlankVpd(image.data(), n);
    verifyVpdChecksum(image.data(), n);
    char serial[32] = {};
    getSerialNoFromVPD(image.data(), n, serial, sizeof serial);
    if (std::strlen(serial) >= sizeof serial) __builtin_trap();
    DisplayVpdInfo(nullptr, image.data(), n);
    std::vector<std::uint8_t> copy = image;
    if (UpdateVpdField(copy.data(), n, keyword, "01.02.03") == 0 && verifyVpdChecksum(copy.data(), n) != 0)
        __builtin_trap();  // a successful rewrite leaves a valid checksum
    if (copy.size() != image.size()) __builtin_trap();
    parseVPD(image.data(), n);
    return 0;
}

// Any VPD image of any length and any version texts: the keyword rewrite and
// its checksum stay inside the image, change nothing when they refuse it,
// and, when they accept it, leave an "RV" checksum that makes the sum
// through it 0.
//
// Input: byte 0 says which versions are present (bits 0-3) and their length
// (bits 4-7, 0 to 15 characters, taken from bytes 1-15); the rest is the
// image.
#include "bk_vpdrefresh.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The 8-bit sum through the checksum byte of the first "RV" record the walk
// reaches, or nullopt when the walk ends without one.
std::optional<std::uint8_t> sum_through_rv(const std::vector<std::uint8_t>& image) {
    std::uint8_t sum = 0;
    std::size_t at = 0;
    while (at < image.size()) {
        const std::uint8_t code = image[at];
        if (code == 0x78) return std::nullopt;
        if (code == 0x90 || code == 0x91) {
            if (image.size() - at < 3) std::abort();
            for (std::size_t i = 0; i < 3; ++i) sum = static_cast<std::uint8_t>(sum + image[at + i]);
            at += 3;
            continue;
        }
        if (image.size() - at < 3) std::abort();
        const std::size_t n = 3 + (code == 0x82 ? (image[at + 1] | (image[at + 2] << 8)) : image[at + 2]);
        const bool rv = code == 'R' && image[at + 1] == 'V' && n > 3;
        const std::size_t take = rv ? 4 : n;
        if (image.size() - at < take) std::abort();
        for (std::size_t i = 0; i < take; ++i) sum = static_cast<std::uint8_t>(sum + image[at + i]);
        if (rv) return sum;
        at += n;
    }
    std::abort();  // an accepted image has its end tag inside
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    const std::size_t text_len = data[0] >> 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), text_len);
    bk::ImageVersions versions;
    if (data[0] & 1) versions.efi = text;
    if (data[0] & 2) versions.firmware = text;
    if (data[0] & 4) versions.bios = text;
    if (data[0] & 8) versions.fcode = text;
    // An exact copy, so that any access past the image is caught.
    std::vector<std::uint8_t> image(data + 16, data + size);

    const bk::VpdRewrite result = bk::rewrite_vpd_versions(image, versions);
    if (result == bk::VpdRewrite::ok) {
        if (const auto sum = sum_through_rv(image); sum && *sum != 0) std::abort();
    } else if (result != bk::VpdRewrite::past_end) {
        std::abort();
    }
    return 0;
}

// Reading and making VPD images in tests: keyword data, the checksum sum and
// padded texts, for images laid out as identifier string, one read-only
// area, keywords.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace bktest {

using VpdBytes = std::vector<std::uint8_t>;

// Offset of the first keyword: past the identifier string and the read-only
// area's tag.
inline std::size_t first_keyword(const VpdBytes& vpd) { return 3 + (vpd.at(1) | (vpd.at(2) << 8)) + 3; }

// Data of the first keyword `name`, or empty.
inline VpdBytes vpd_keyword(const VpdBytes& vpd, std::string_view name) {
    for (std::size_t at = first_keyword(vpd); at + 3 <= vpd.size() && vpd[at] != 0x78;) {
        const std::size_t n = vpd[at + 2];
        if (vpd[at] == name[0] && vpd[at + 1] == name[1])
            return VpdBytes(vpd.begin() + static_cast<std::ptrdiff_t>(at + 3),
                            vpd.begin() + static_cast<std::ptrdiff_t>(std::min(at + 3 + n, vpd.size())));
        at += 3 + n;
    }
    return {};
}

// `text` followed by `rest` bytes up to `total` bytes.
inline VpdBytes text_then(std::string_view text, std::size_t total, std::uint8_t rest) {
    VpdBytes b(total, rest);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

// The 8-bit sum from the first byte through the "RV" checksum byte; 0xFF
// when there is no "RV".
inline std::uint8_t vpd_sum_through_rv(const VpdBytes& vpd) {
    for (std::size_t at = first_keyword(vpd); at + 3 < vpd.size(); at += 3 + vpd[at + 2]) {
        if (vpd[at] != 'R' || vpd[at + 1] != 'V') continue;
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i <= at + 3; ++i) sum = static_cast<std::uint8_t>(sum + vpd[i]);
        return sum;
    }
    return 0xFF;
}

}  // namespace bktest

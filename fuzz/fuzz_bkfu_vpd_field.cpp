// Fuzzes the flash-update library's VPD buffer checks: blankness, the two tag
// searches and the field rewrite. The buffer is memory of exactly its length,
// so a read or write past it shows. The end tag's position is a 0x78 inside
// the buffer, and a rewrite that finds no field to rewrite (or is refused)
// changes nothing.
//
// Input: [keyword, 2 bytes][data length, 1 byte][data][buffer bytes].
#include "bkflashupdate_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const char keyword[3] = {static_cast<char>(data[0]), static_cast<char>(data[1] == 0 ? 'V' : data[1]), '\0'};
    const std::size_t wanted = data[2];
    const std::size_t available = size - 3;
    const std::size_t data_length = std::min(wanted, available);
    const std::vector<std::uint8_t> field(data + 3, data + 3 + data_length);
    const std::vector<std::uint8_t> original(data + 3 + data_length, data + size);
    const auto length = static_cast<std::uint32_t>(original.size());

    std::vector<std::uint8_t> buffer = original;
    const std::int32_t blank = bkfuIsBlankVpd(buffer.data(), length);
    require(blank == 0 || blank == 1);
    std::uint32_t position = 0xFFFFFFFF;
    if (bkfuVerifyVpdEndTag(buffer.data(), &position, length) == BKFU_SUCCESS) {
        require(position < length && buffer[position] == 0x78);
    }
    (void)bkfuVerifyVpdStartTag(buffer.data(), length);

    const BkfuStatus status =
        bkfuUpdateVpdField(buffer.data(), length, keyword, field.data(), static_cast<std::uint32_t>(field.size()));
    require(status == BKFU_SUCCESS || status == BKFU_ERR_VPD_TAG || status == BKFU_ERR_VPD_TOO_SMALL ||
            status == BKFU_ERR_VPD_KEYWORD || status == BKFU_ERR_FAILED);
    require(buffer.size() == original.size());
    if (status == BKFU_ERR_VPD_KEYWORD || status == BKFU_ERR_FAILED) require(buffer == original);
    return 0;
}

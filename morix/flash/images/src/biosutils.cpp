// Byte and checksum routines behind every checksum and split field of the
// flash formats.
#include "morix/biosutils.h"

#include "morix/logmessage.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>

namespace {

// Answered for a null buffer with words to sum: not a good sum.
constexpr uint32_t kUnreadSum = 0xFFFFFFFFu;

}  // namespace

extern "C" {

uint32_t HLPR_BEndian4(const uint8_t* bytes) { return bytes == nullptr ? 0 : brenik::be::load32(bytes); }

uint32_t HLPR_Sum32(const void* buffer, uint32_t count) {
    if (count == 0) return 0;
    if (buffer == nullptr) return kUnreadSum;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += brenik::le::load32(bytes + 4 * i);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "HLPR_Sum32: sum of %u words = 0x%08x", count, sum);
    return 0u - sum;
}

}  // extern "C"

// Byte and checksum routines behind every checksum and split field of the
// flash formats.
#include "biosutils_internal.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>

namespace {

// Answered for a null buffer with words to sum: not a good sum.
constexpr uint32_t kUnreadSum = 0xFFFFFFFFu;
constexpr uint16_t kUnreadSum16 = 0xFFFFu;

// The plain sum, modulo 2^16, of `count` little-endian 16-bit words.
uint16_t plain_sum16(const std::uint8_t* bytes, uint32_t count) {
    // Kept to 16 bits on every pass, so carries drop out: 0xFFFF plus 0x0002 gives 0x0001.
    uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + brenik::le::load16(bytes + 2 * i));
    return sum;
}

uint8_t byte_of(uint32_t value, unsigned index) { return static_cast<uint8_t>((value >> (8 * index)) & 0xFFu); }

}  // namespace

namespace morix {

uint32_t sum32(const void* buffer, uint32_t count, const LogSink& log) {
    // Tested before the null check, so a null buffer with no words gives 0 and not kUnreadSum.
    if (count == 0) return 0;
    if (buffer == nullptr) return kUnreadSum;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += brenik::le::load32(bytes + 4 * i);
    // The log shows the sum before negation: for the words 1 and 2 it shows 0x00000003, while the
    // caller gets 0xFFFFFFFD.
    log_to(log, LogLevel::debug, "HLPR_Sum32: sum of %u words = 0x%08x", count, sum);
    return 0u - sum;
}

uint16_t sum16(const void* buffer, uint32_t count, const LogSink& log) {
    if (count == 0) return 0;
    if (buffer == nullptr) return kUnreadSum16;
    const uint16_t sum = plain_sum16(static_cast<const std::uint8_t*>(buffer), count);
    log_to(log, LogLevel::debug, "HLPR_Sum16: sum of %u words = 0x%04x", count, static_cast<unsigned>(sum));
    // The subtraction runs in 32 bits and the cast keeps the low half: a sum of 0x0003 gives
    // 0xFFFD, and 0 stays 0. Words that already include their checksum therefore give 0.
    return static_cast<uint16_t>(0u - sum);
}

// Gives the sum itself, where sum16 gives its negative; over the same readable words the two
// results add up to 0 modulo 2^16.
uint16_t word_sum16(const void* buffer, uint32_t count, const LogSink& log) {
    if (count == 0) return 0;
    if (buffer == nullptr) return kUnreadSum16;
    const uint16_t sum = plain_sum16(static_cast<const std::uint8_t*>(buffer), count);
    log_to(log, LogLevel::debug, "CalculateChksum: sum of %u words = 0x%04x", count, static_cast<unsigned>(sum));
    return sum;
}

}  // namespace morix

extern "C" {

// The first byte is the highest: 12 34 56 78 gives 0x12345678. A null pointer gives 0, the same
// answer as four zero bytes.
uint32_t HLPR_BEndian4(const uint8_t* bytes) { return bytes == nullptr ? 0 : brenik::be::load32(bytes); }

uint32_t HLPR_Sum32(const void* buffer, uint32_t count) { return morix::sum32(buffer, count, morix::tool_log_sink); }

uint16_t HLPR_Sum16(const void* buffer, uint32_t count) { return morix::sum16(buffer, count, morix::tool_log_sink); }

uint16_t CalculateChksum(const void* buffer, uint32_t count) {
    return morix::word_sum16(buffer, count, morix::tool_log_sink);
}

// `high` is widened before the shift so that its top bit cannot land in a signed int's sign bit;
// the low half is then zero, so the addition never carries.
uint32_t HLPR_GetDoubleWord(uint16_t low, uint16_t high) { return (static_cast<uint32_t>(high) << 16) + low; }

// Byte 0 is the least significant: 0x12345678 gives 0x78, 0x56, 0x34 and 0x12 from the four
// functions in turn.
uint8_t HLPR_GetByte0(uint32_t value) { return byte_of(value, 0); }
uint8_t HLPR_GetByte1(uint32_t value) { return byte_of(value, 1); }
uint8_t HLPR_GetByte2(uint32_t value) { return byte_of(value, 2); }
uint8_t HLPR_GetByte3(uint32_t value) { return byte_of(value, 3); }

}  // extern "C"

// The fixed test patterns of the FC diagnostics; the frame builder lays
// them out (lead-in, bodies, trailer, fill and tail) by frame type.
#ifndef MORIX_DIAGNOSTICS_PATTERNS_H
#define MORIX_DIAGNOSTICS_PATTERNS_H

#include "morix/diagparams.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morix::diag {

// Pattern kinds of a test parameters record.
enum class PatternKind : uint32_t { Random = 0, Crpat = 1, Cjtpat = 2, Cspat = 3, Custom = 4, OneByte = 5 };

// The ELS ECHO command code as a little-endian word, the head of every echo
// frame, and the largest echo frame.
inline constexpr std::array<uint8_t, 4> kElsEchoCommand{0x10, 0x00, 0x00, 0x00};
inline constexpr std::size_t kElsEchoFrameSize = 252;

// An echo answer is good when it is the frame sent: its length and every
// byte. `answer` holds at least `answer_length` bytes.
inline bool echoed_intact(std::span<const uint8_t> request, std::span<const uint8_t> answer,
                          std::size_t answer_length) {
    return answer_length == request.size() && answer.size() >= request.size() &&
           std::equal(request.begin(), request.end(), answer.begin());
}

// CRPAT: the lead-in, a 12-byte body repeated, the trailer and 12 zero bytes.
inline constexpr std::array<uint8_t, 8> kCrpatLeadIn{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xD5};
inline constexpr std::array<uint8_t, 12> kCrpatBody{0xBE, 0xD7, 0x23, 0x47, 0x6B, 0x8F,
                                                    0xB3, 0x14, 0x5E, 0xFB, 0x35, 0x59};
inline constexpr std::array<uint8_t, 4> kCrpatTrailer{0xF8, 0x79, 0x05, 0x59};
inline constexpr std::size_t kCrpatZeroBytes = 12;
// The full CRPAT frame: lead-in, 124 bodies, trailer and zeros.
inline constexpr std::size_t kCrpatBodies = 124;
inline constexpr std::size_t kCrpatFrameSize =
    kCrpatLeadIn.size() + kCrpatBodies * kCrpatBody.size() + kCrpatTrailer.size() + kCrpatZeroBytes;
static_assert(kCrpatFrameSize == 1512);

// CJTPAT: fill bytes, then a 64-byte tail of 7E 7E 7E 74 7E AB, 51 bytes
// B5 and 5E 4A 7E 7E 7E 7E FE.
inline constexpr uint8_t kCjtpatFill = 0x7E;
inline constexpr std::array<uint8_t, 64> kCjtpatTail = [] {
    std::array<uint8_t, 64> tail{0x7E, 0x7E, 0x7E, 0x74, 0x7E, 0xAB};
    std::size_t at = 6;
    for (int i = 0; i < 51; ++i) tail[at++] = 0xB5;
    for (uint8_t byte : {0x5E, 0x4A, 0x7E, 0x7E, 0x7E, 0x7E, 0xFE}) tail[at++] = byte;
    return tail;
}();

// CSPAT: fill bytes only.
inline constexpr uint8_t kCspatFill = 0x7F;

// A random 8-byte pattern: the low bytes of GenerateRandomPattern's eight
// words.
inline std::array<uint8_t, 8> draw_random_pattern() {
    uint32_t words[8] = {};
    GenerateRandomPattern(words);
    std::array<uint8_t, 8> pattern{};
    std::transform(std::begin(words), std::end(words), pattern.begin(),
                   [](uint32_t word) { return static_cast<uint8_t>(word); });
    return pattern;
}

}  // namespace morix::diag

#endif

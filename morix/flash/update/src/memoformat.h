// The Flash Memo Block's layout as its reader, its writers and its display
// see it: where each field stands and how the two small numbers of the head
// are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morix::flash::memo {

constexpr std::size_t kSignature = 0;
constexpr std::size_t kLength = 4;
constexpr std::size_t kTableVersion = 8;
constexpr std::size_t kChecksum = 12;
constexpr std::size_t kHead = 16;  // signature, length, table version, checksum
constexpr std::size_t kFamilyFw = 16;
constexpr std::size_t kMbi = 20;
constexpr std::size_t kBuildTime = 24;
constexpr std::size_t kBuildTimeSize = 8;
constexpr std::size_t kToolId = 32;
constexpr std::size_t kToolIdSize = 4;
constexpr std::size_t kUpdateYear = 36;
constexpr std::size_t kUpdateMonth = 38;
constexpr std::size_t kUpdateDay = 39;
constexpr std::size_t kUpdateHour = 40;
constexpr std::size_t kUpdateMinute = 41;
constexpr std::size_t kUpdateSecond = 42;
constexpr std::size_t kActivationLevel = 43;
constexpr std::size_t kToolVersion = 44;
constexpr std::size_t kBlockSize = 48;

constexpr std::array<std::uint8_t, 4> kSignatureText = {'F', 'M', 'B', 'S'};
constexpr std::uint32_t kWrittenLength = 12;  // words
constexpr std::uint32_t kFirstTableVersion = 3;
constexpr std::uint32_t kLevelTableVersion = 4;
// Byte 43 holds no level while it is one of these.
constexpr std::uint8_t kNoLevel = 0x00;
constexpr std::uint8_t kErasedLevel = 0xFF;

// A small number stored in either byte order: the lowest byte, the highest
// byte and the second byte moved to bits 16-23, so any value below 256 reads
// the same whichever order wrote it.
inline std::uint32_t either_order(std::span<const std::uint8_t, 4> word) {
    return std::uint32_t{word[0]} | std::uint32_t{word[3]} | (std::uint32_t{word[1]} << 16);
}

inline std::uint32_t length_words(std::span<const std::uint8_t> block) {
    return either_order(block.subspan<kLength, 4>());
}

inline std::uint32_t table_version(std::span<const std::uint8_t> block) {
    return either_order(block.subspan<kTableVersion, 4>());
}

}  // namespace morix::flash::memo

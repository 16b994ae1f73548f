// The FC-NVMe boot parameters block as an adapter keeps it, laid out byte
// by byte (not through the library's record) for the tests that check it or
// plant it in flash.
#pragma once

#include "morix/bootdeviceutils.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace nvmeblock {

using Bytes = std::vector<std::uint8_t>;
using Name = std::array<std::uint8_t, 8>;

struct Drive {
    Name port{};
    Name node{};
    std::uint32_t namespace_id = 0;
    std::uint16_t controller_id = 0;
    std::uint8_t flags = 0;
    std::string nqn;
};

struct Block {
    std::string signature = "ZNVM";  // its first four characters
    std::uint32_t length = NVME_BOOT_BLOCK_SIZE;
    std::vector<Drive> drives;  // drive 0 first; the rest stay zero
    std::string host_nqn;
    // The bytes the checksum is computed over, and what the words then add
    // up to (0 for a good block).
    std::uint32_t checksum_span = NVME_BOOT_BLOCK_SIZE;
    std::uint32_t checksum_bias = 0;
};

inline constexpr std::size_t kDrives = 16;
inline constexpr std::size_t kDriveSize = 284;
inline constexpr std::size_t kHostNqn = 2288;
inline constexpr std::size_t kHostId = 2544;
inline constexpr std::size_t kTextWidth = 256;

// Version 2; host ID bytes 0xA0 to 0xAF.
inline Bytes bytes(const Block& spec) {
    Bytes b(NVME_BOOT_BLOCK_SIZE, 0);
    std::memcpy(b.data(), spec.signature.data(), 4);
    brenik::le::store32(b.data() + 4, 2);
    brenik::le::store32(b.data() + 8, spec.length);
    for (std::size_t n = 0; n < spec.drives.size() && n < NVME_BOOT_DRIVES; ++n) {
        const Drive& drive = spec.drives[n];
        std::uint8_t* d = b.data() + kDrives + n * kDriveSize;
        std::memcpy(d, drive.port.data(), drive.port.size());
        std::memcpy(d + 8, drive.node.data(), drive.node.size());
        brenik::le::store32(d + 16, drive.namespace_id);
        brenik::le::store16(d + 20, drive.controller_id);
        d[24] = drive.flags;
        std::memcpy(d + 28, drive.nqn.data(), std::min(drive.nqn.size(), kTextWidth));
    }
    std::memcpy(b.data() + kHostNqn, spec.host_nqn.data(), std::min(spec.host_nqn.size(), kTextWidth));
    for (std::size_t i = 0; i < 16; ++i) b[kHostId + i] = static_cast<std::uint8_t>(0xA0 + i);
    std::uint32_t sum = 0;
    for (std::uint32_t at = 0; at < spec.checksum_span; at += 4) sum += brenik::le::load32(b.data() + at);
    brenik::le::store32(b.data() + 12, spec.checksum_bias - sum);
    return b;
}

}  // namespace nvmeblock

// Good data files of the template-built configuration areas, made for a
// board, each with the bytes its fields lay down from byte 0 (every field on
// a byte boundary) so that a test compares what a later process reads with
// what the file held: the feature configuration area (a 256-byte template,
// its checksum at 252), the user-information area (512 bytes, its checksum
// at 4) and the active and default configuration areas (four port entries
// after the signature and the 16-bit checksum at 4). Their data bytes
// follow a pattern no simulator generator writes. A case changes one line
// of `file` (and the bytes it expects, where the change lands in flash).
#pragma once

#include "brenik/byteorder.h"
#include "brenik/testing/data_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace featurecfgtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kSubVendor = 0x1E6B;
inline constexpr std::uint16_t kSubSystem = 0x0240;

struct Image {
    brenik::testing::DataFile file;
    Bytes bytes;
    // The bytes the builder computes (the checksum field).
    std::size_t computed_at = 0;
    std::size_t computed_size = 0;

    Image& num(unsigned bits, const std::string& name, std::uint64_t value) {
        file.num(bits, name, value);
        for (unsigned b = 0; b < bits; b += 8) bytes.push_back(static_cast<std::uint8_t>(value >> b));
        return *this;
    }
    Image& checksum(unsigned bits, const std::string& name) {
        computed_at = bytes.size();
        computed_size = bits / 8;
        return num(bits, name, 0);
    }
    // One-byte fields "Data byte <offset>" up to `end`.
    Image& data_to(std::size_t end) {
        while (bytes.size() < end) num(8, "Data byte " + std::to_string(bytes.size()), (bytes.size() * 37 + 11) & 0xFF);
        return *this;
    }
    // Whether `area` starts with the file's bytes (the computed ones aside).
    bool laid_in(const Bytes& area) const {
        if (area.size() < bytes.size()) return false;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i >= computed_at && i < computed_at + computed_size) continue;
            if (area[i] != bytes[i]) return false;
        }
        return true;
    }
};

inline Image feature_file(std::uint16_t ssdid = kSubSystem) {
    Image i;
    i.file.comment("Feature configuration area");
    i.num(32, "FCFG Signature", 0x47434647)
        .num(8, "Major version", 1)
        .num(8, "Minor Version", 2)
        .num(8, "Update version", 3)
        .num(8, "Subminor Version", 4)
        .num(32, "Personality Control", 0x11)
        .num(16, "subsystem vendor ID", kSubVendor)
        .num(16, "subsystem device ID", ssdid)
        .data_to(252)
        .checksum(32, "checksum");
    return i;
}

inline Image user_info_file(std::uint16_t ssdid = kSubSystem) {
    Image i;
    i.file.comment("User information area");
    i.num(32, "Signature", 0x5A5A5A5A)
        .checksum(32, "Checksum")
        .num(16, "Subsystem vendor ID", kSubVendor)
        .num(16, "Subsystem device ID", ssdid)
        .num(8, "File Version Major", 1)
        .num(8, "File Version Minor", 2)
        .num(8, "File Version Subminor", 3)
        .data_to(512);
    return i;
}

// The area carries no ids: every board gets the same file.
inline Image config_area_file(std::uint16_t /*ssdid*/ = kSubSystem) {
    Image i;
    i.file.comment("Configuration area");
    i.num(32, "Signature", 0xFADEFADE).checksum(16, "Checksum");
    for (unsigned p = 1; p <= 4; ++p) {
        const std::string port = " (port " + std::to_string(p) + ")";
        i.num(8, "Config Bit Mask" + port, 0x80 + p)
            .num(8, "Port Number" + port, p)
            .num(8, "Max Bandwidth" + port, 90 + p)
            .num(8, "Min Bandwidth" + port, 10 + p)
            .num(16, "NPAR VLAN Tag" + port, 2000 + p);
    }
    return i.data_to(40);
}

// The areas' checksum rules over what a later process reads.
inline std::uint32_t sum32(const Bytes& b, std::size_t end) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= end && at + 4 <= b.size(); at += 4) sum += brenik::le::load32(b.data() + at);
    return sum;
}

inline std::uint16_t sum16(const Bytes& b, std::size_t end) {
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at + 2 <= end && at + 2 <= b.size(); at += 2)
        sum = static_cast<std::uint16_t>(sum + brenik::le::load16(b.data() + at));
    return sum;
}

// The 32-bit words below the end of the fields sum to 0.
inline bool words_sum_to_zero(const Bytes& area, const Image& file) { return sum32(area, file.bytes.size()) == 0; }
// K4X user information: the last word below the end is left out.
inline bool words_but_last_sum_to_zero(const Bytes& area, const Image& file) {
    return sum32(area, file.bytes.size() - 4) == 0;
}
// The 16-bit words up to the end of the checksum field sum to 0.
inline bool half_words_sum_to_zero(const Bytes& area, const Image& file) {
    return sum16(area, file.computed_at + file.computed_size) == 0;
}

}  // namespace featurecfgtest

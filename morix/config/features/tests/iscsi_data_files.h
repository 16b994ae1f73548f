// The iSCSI areas' manufacturing data files, made for a board: the factory
// defaults in the hex32 syntax (32-bit hexadecimal lines, the IQN fields as
// character fields) and the parameters in the NVRAM definition syntax
// (32-bit decimal lines). Each file comes with the bytes it describes, so a
// test can compare what was written with what the file held. The IQN and
// MAC fields never hold the board's values, and the checksum fields hold a
// wrong value, so that the update's own derivations show.
#pragma once

#include "morix/iscsiconfigs.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace iscsitest {

using Bytes = std::vector<std::uint8_t>;

// A data file and the image bytes it describes from byte 0.
struct DataFile {
    std::string text;
    Bytes bytes;
};

inline constexpr std::size_t kIqnField = 288;
inline constexpr std::size_t kFunctionBlock = 768;
// What the files put in the fields the update derives.
inline constexpr char kFileIqn[] = "iqn.1999-01.org.example:from-file";
inline constexpr std::uint8_t kFileMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A recognisable, never-erased byte for position `at`.
inline std::uint8_t pattern_byte(std::size_t at) {
    return static_cast<std::uint8_t>(0x40 + (at * 7 + at / 251) % 0x80);
}

inline std::string hex_line(std::uint32_t value) {
    char line[48];
    std::snprintf(line, sizeof line, "[0-FFFFFFFFh] Word = %X\n", value);
    return line;
}

// Factory defaults made for the subsystem ids, `bytes` long (at least the
// 32-byte head), version 3.2.1, every IQN field kFileIqn.
inline DataFile factory_defaults_file(std::uint16_t ssvid, std::uint16_t ssdid,
                                      std::size_t bytes = ISCSI_FACTORY_DEFAULTS_SIZE) {
    DataFile f;
    f.bytes.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) f.bytes[i] = pattern_byte(i);
    brenik::le::store32(f.bytes.data(), ISCSI_FACTORY_DEFAULTS_SIGNATURE);
    brenik::le::store32(f.bytes.data() + 4, 0x12345678);
    std::fill(f.bytes.begin() + 8, f.bytes.begin() + 24, 0);
    brenik::le::store16(f.bytes.data() + 24, ssvid);
    brenik::le::store16(f.bytes.data() + 26, ssdid);
    f.bytes[28] = 1;
    f.bytes[29] = 2;
    f.bytes[30] = 3;
    f.bytes[31] = 0;
    std::vector<bool> iqn_start(bytes, false);
    for (std::size_t block = 0; block < ISCSI_FUNCTION_BLOCKS; ++block) {
        const std::size_t at = kIqnField + block * kFunctionBlock;
        if (at + ISCSI_IQN_FIELD_SIZE > bytes) break;
        std::fill(f.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  f.bytes.begin() + static_cast<std::ptrdiff_t>(at + ISCSI_IQN_FIELD_SIZE), 0);
        std::copy(kFileIqn, kFileIqn + sizeof kFileIqn - 1, f.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        iqn_start[at] = true;
    }
    std::size_t at = 0;
    while (at < bytes) {
        if (iqn_start[at]) {
            f.text += "[\"" + std::to_string(ISCSI_IQN_FIELD_SIZE) + "\"] IQN = \"" + kFileIqn + "\"\n";
            at += ISCSI_IQN_FIELD_SIZE;
        } else if (at + 4 <= bytes) {
            f.text += hex_line(brenik::le::load32(f.bytes.data() + at));
            at += 4;
        } else {
            char line[32];
            std::snprintf(line, sizeof line, "[0-FFh] Byte = %X\n", f.bytes[at]);
            f.text += line;
            ++at;
        }
    }
    return f;
}

// Parameters `bytes` long (the region's size for a file the update takes:
// the parameters builder wants the whole image), with kFileMac at 464 and
// 1488, boot mode `mode` in each port's flags word at 944 + 1024 * (p - 1)
// where the file reaches it, and a wrong checksum.
inline DataFile parameters_file(std::size_t bytes, std::uint8_t mode = 2) {
    DataFile f;
    f.bytes.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) f.bytes[i] = pattern_byte(i);
    for (const std::size_t mac : {std::size_t{464}, std::size_t{1488}})
        if (mac + 6 <= bytes) std::copy(kFileMac, kFileMac + 6, f.bytes.begin() + static_cast<std::ptrdiff_t>(mac));
    for (std::size_t port = 0; port < 4; ++port) {
        const std::size_t flags = ISCSI_FLAGS_OFFSET + port * ISCSI_PORT_BLOCK_SIZE;
        if (flags + 2 <= bytes) brenik::le::store16(f.bytes.data() + flags, mode);
    }
    if (bytes >= ISCSI_PARAMETERS_SIZE) brenik::le::store16(f.bytes.data() + 2046, 0xBEEF);
    std::size_t at = 0;
    for (; at + 4 <= bytes; at += 4)
        f.text += "[0-4294967295] Word = " + std::to_string(brenik::le::load32(f.bytes.data() + at)) + "\n";
    for (; at < bytes; ++at) f.text += "[0-255] Byte = " + std::to_string(f.bytes[at]) + "\n";
    return f;
}

}  // namespace iscsitest

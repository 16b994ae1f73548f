// The host side of the unified API: the library's CRC-32, the key/value
// file reader and the operating-system name's two sources.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morix::api {

// The reflected CRC-32 (polynomial 0xEDB88320) of the bytes, the register
// starting at the complement of `seed` and returned complemented: with seed
// 0 the standard CRC-32. The library's own, not exported (zlib's crc32 of
// a process that loads both stays zlib's).
std::uint32_t crc32(std::uint32_t seed, const std::uint8_t* data, std::uint64_t length);

// The value of `key` (any case) in a file of "key<separator>value" lines:
// 1 copied (at most valueSize characters, without a terminator when it is
// that long), 0 no such key, -1 a null argument, -2 the file does not open.
int ReadKeyValue(const char* file, const char* key, char* value, std::uint32_t valueSize, char separator);

// "Linux - <distribution line> <hardware name>" from the SuSE or Red Hat
// release file: 0; 4 with the size the text needs; 0xFFFFFFFF without a
// release file.
std::uint32_t LinuxGetDistributionType(char* buffer, std::int64_t* size);
// Node name, system name and release, a blank and the hardware name: 0; 4
// with the size needed; 0xFFFFFFFF when the names cannot be read.
std::uint32_t GetOSNameUsingUname(char* buffer, std::int64_t* size);

}  // namespace morix::api

// The multi-boot version block of firmware regions and multi-boot image
// files: its signature test and its version.
#include "morix/firmware.h"

#include "morix/flashversions.h"
#include "morix/logmessage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kMbSignature[4] = {'Z', 'M', 'B', 'V'};
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kBytesRead = kVersionAt + 3;

}  // namespace

extern "C" {

uint32_t isCorrectFirmwareMBImage(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return FIRMWARE_NOT_FOR_CHIP;
    return size >= sizeof kMbSignature && std::memcmp(buffer, kMbSignature, sizeof kMbSignature) == 0 ? 1 : 0;
}

uint32_t getMBImageVersionInFirmware(const uint8_t* block, uint32_t size, SCnaFlashImageVersions* versions) {
    if (block == nullptr || versions == nullptr) return 0;
    std::uint8_t* version = versions->MbiVersion.Existing;
    std::memset(version, 0, sizeof versions->MbiVersion.Existing);
    if (size >= kBytesRead && isCorrectFirmwareMBImage(block, size) == 1)
        std::memcpy(version, block + kVersionAt, sizeof versions->MbiVersion.Existing);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getMBImageVersionInFirmware: MBI version %d.%02d.%02d", version[0], version[1],
                   version[2]);
    return 0;
}

}  // extern "C"

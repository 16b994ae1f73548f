// Fuzzes the firmware image checks: the RISC firmware check with its name
// marker and segment sums, the FCoE-engine firmware check and version text,
// and the multi-boot version block. Every routine sees the image in memory
// of exactly its length, so a read past it shows. The answers stay within
// their documented sets, the version text is always terminated within its
// nine bytes, and the multi-boot version is the block's or 0.00.00 (a missing block
// leaves it alone).
//
// Input: [chip, 1 byte][request, 1 byte][image bytes].
#include "morix/firmware.h"
#include "flashversions_internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeader = 2;

// The chips the checks know, then some they do not; upper and lower case.
constexpr const char* kChips[] = {"YDQ2422", "YDQ2432", "ydq2532", "YDQ8001", "YDQ8432",
                                  "ydq8432", "YDQ2312", "YDQ",     ""};

void require(bool ok) {
    if (!ok) __builtin_trap();
}

void check_risc(const std::vector<std::uint8_t>& image, const char* chip, std::uint32_t request) {
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t valid = validateFirmware(image.data(), size, chip, request);
    require(valid == FIRMWARE_VALID || valid == FIRMWARE_BAD_STRUCTURE || valid == FIRMWARE_TOO_SHORT ||
            valid == FIRMWARE_NOT_FOR_CHIP);
    const std::uint32_t marker = isCorrectFirmwareImage(image.data(), size, chip);
    require(marker == FIRMWARE_VALID || marker == FIRMWARE_NOT_FOR_CHIP);
    const std::uint32_t sums = computeFirmwareChecksum(image.data(), size);
    require(sums == FIRMWARE_VALID || sums == FIRMWARE_BAD_STRUCTURE || sums == FIRMWARE_TOO_SHORT);
    if (valid == FIRMWARE_VALID) require(marker == FIRMWARE_VALID && sums == FIRMWARE_VALID);
}

void check_orvel(const std::vector<std::uint8_t>& image, const char* chip, std::uint32_t request) {
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t valid = validateOrvelFirmware(image.data(), size, chip, request);
    require(valid == 0 || valid == FIRMWARE_NOT_FOR_CHIP);
    const std::uint32_t is_orvel = isOrvelFirmwareImage(image.data(), size, chip);
    require(is_orvel == 0 || is_orvel == FIRMWARE_NOT_FOR_CHIP);
    if (valid == 0) require(is_orvel == 0);
    std::array<char, ORVEL_VERSION_TEXT_SIZE> text;
    text.fill('\x7F');
    require(GetOrvelFirmwareVersionFromImage(image.data(), size, text.data()) == 0);
    require(std::memchr(text.data(), '\0', text.size()) != nullptr);
    if (size < 12) require(std::strcmp(text.data(), "0.0.0") == 0);
}

void check_mb(const std::vector<std::uint8_t>& image) {
    const auto size = static_cast<std::uint32_t>(image.size());
    const bool zmbv = size >= 4 && std::memcmp(image.data(), "ZMBV", 4) == 0;
    if (!image.empty()) require(isCorrectFirmwareMBImage(image.data(), size) == (zmbv ? 1u : 0u));
    SCnaFlashImageVersions record;
    std::memset(&record, 0xA5, sizeof record);
    SCnaFlashImageVersions before;
    std::memcpy(&before, &record, sizeof record);
    require(getMBImageVersionInFirmware(image.data(), size, &record) == 0);
    if (image.data() == nullptr) {
        // No block at all leaves the record as it was.
        require(std::memcmp(&record, &before, sizeof record) == 0);
        return;
    }
    std::array<std::uint8_t, 3> expected{};
    if (zmbv && size >= 7) std::copy_n(image.begin() + 4, 3, expected.begin());
    require(std::memcmp(record.MbiVersion.Existing, expected.data(), 3) == 0);
    // Nothing else of the record changes.
    std::memcpy(record.MbiVersion.Existing, before.MbiVersion.Existing, 3);
    require(std::memcmp(&record, &before, sizeof record) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const char* chip = kChips[data[0] % std::size(kChips)];
    const std::uint32_t request = data[1] & 0x80 ? data[1] & 0x7F : FIRMWARE_UPDATE_REQUEST;
    // The image in memory of exactly its length, so that a read past it shows.
    const std::vector<std::uint8_t> image(data + kHeader, data + size);
    check_risc(image, chip, request);
    check_orvel(image, chip, request);
    check_mb(image);
    return 0;
}

// The multi-boot image version of an adapter, read where its family keeps
// it: the version block of the firmware region (chip types 10-12), the VPD
// (13-24) or the Flash Memo Block (25 and up).
#include "morix/flashversions.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/firmware.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/vpd.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFirmwareRegion = 0x01;
constexpr int kFirstBlockChip = 10, kLastBlockChip = 12;
constexpr int kFirstVpdChip = 13, kFirstMemoChip = 25;
// VPD keywords that may hold the multi-boot version, in the order asked.
constexpr std::array<const char*, 3> kVpdKeywords = {"RM", "VV", "V9"};
constexpr uint32_t kVpdFieldSize = 256;

bool text_usable(const char* text, int size) { return text != nullptr && size >= 1; }

// Copies `value` into the caller's text, cut to size - 1 characters.
void put_text(char* text, int size, const std::string& value) {
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t n = std::min(room, value.size());
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
}

std::string three_parts(const char* format, const uint8_t* parts) {
    char text[16];
    std::snprintf(text, sizeof text, format, parts[0], parts[1], parts[2]);
    return text;
}

// The block when the region holds it, else the direct offset read that the
// library refuses on every adapter of this system.
uint32_t read_version_block(SDMDevice& device, SCnaFlashImageVersions& versions) {
    uint32_t size = 0;
    if (GetOptionROMRegionSize(&device, kFirmwareRegion, &size) != 0) {
        std::array<uint8_t, MB_VERSION_BLOCK_SIZE> block{};
        const SDStatusCode status =
            SDGetOptionRomOffset(device.DeviceHandle, 0, block.data(), block.size(), MB_VERSION_BLOCK_IN_FIRMWARE);
        if (status != SD_ERR_NONE) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getMBImageVersionInFirmwareFromAdapter: failed 0x%x (%s)", status,
                           SDGetErrorString(status));
            return FLASH_STATUS_OFFSET_READ_REFUSED;
        }
        getMBImageVersionInFirmware(block.data(), block.size(), &versions);
        return 0;
    }
    std::vector<uint8_t> region;
    try {
        region.assign(size, 0);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "getMBImageVersionInFirmwareFromAdapter: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    uint32_t read = size;
    const uint32_t status = GetOptionROMRegionData(&device, region.data(), kFirmwareRegion, &read);
    if (status != 0)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getMBImageVersionInFirmwareFromAdapter: reading region 0x%x failed (%u)",
                       kFirmwareRegion, status);
    morix::firmware_region_mbi_version(region, versions);
    return 0;
}

// The decimal digits of the first VPD keyword that can be read.
uint32_t vpd_mbi_text(const SDMDevice& device, std::string& text) {
    int status = 0;
    for (const char* keyword : kVpdKeywords) {
        std::array<char, kVpdFieldSize> value{};
        status = retrieveSpecificVpdField(&device, keyword, value.data(), value.size());
        if (status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveMBIVersionFromAdapter: VPD keyword %s not read (%d)", keyword,
                           status);
            continue;
        }
        const std::string_view read(value.data(), strnlen(value.data(), value.size()));
        for (const char c : read)
            if (std::isdigit(static_cast<unsigned char>(c)) != 0) text.push_back(c);
        return 0;
    }
    return static_cast<uint32_t>(status);
}

uint32_t memo_mbi_text(SDMDevice& device, std::string& text) {
    SFlashMemoBlock block{};
    const uint32_t status = GetAdapterFlashMemoBlock(&device, &block);
    if (status == 0) text = three_parts("%02d%02d%02d", block.MbiVersion);
    return status;
}

}  // namespace

namespace morix {

void firmware_region_mbi_version(std::span<const uint8_t> region, SCnaFlashImageVersions& versions) {
    const std::size_t at = std::min<std::size_t>(region.size(), MB_VERSION_BLOCK_IN_FIRMWARE);
    const std::span<const uint8_t> block = region.subspan(at, std::min<std::size_t>(region.size() - at,
                                                                                   MB_VERSION_BLOCK_SIZE));
    // An empty span may have no address; the block reader then takes 0.0.0
    // from a block of length 0.
    static constexpr uint8_t kNothing = 0;
    getMBImageVersionInFirmware(block.empty() ? &kNothing : block.data(), static_cast<uint32_t>(block.size()),
                                &versions);
}

}  // namespace morix

extern "C" {

uint32_t getMBImageVersionInFirmwareFromAdapter(SDMDevice* device, SCnaFlashImageVersions* versions) {
    if (device == nullptr || versions == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (isVirtualPortHBA(device) != 0) return FLASH_STATUS_VIRTUAL_PORT;
    const int chip = CoreGetYDQType(device);
    if (chip < kFirstBlockChip || chip > kLastBlockChip) return 0;
    return read_version_block(*device, *versions);
}

uint32_t RetrieveFirmwareMBImageVersionFromAdapter(SDMDevice* device, char* text, int size) {
    if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    std::memset(text, 0, static_cast<std::size_t>(size));
    SCnaFlashImageVersions versions{};
    const uint32_t status = getMBImageVersionInFirmwareFromAdapter(device, &versions);
    if (status != 0) return status;
    put_text(text, size, three_parts("%d.%02d.%02d", versions.MbiVersion.Existing));
    return 0;
}

uint32_t RetrieveMBIVersionFromAdapter(SDMDevice* device, char* text, int size) {
    if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const int chip = CoreGetYDQType(device);
    if (chip < kFirstVpdChip) return RetrieveFirmwareMBImageVersionFromAdapter(device, text, size);
    std::string value;
    const uint32_t status = chip >= kFirstMemoChip ? memo_mbi_text(*device, value) : vpd_mbi_text(*device, value);
    put_text(text, size, value);
    return status;
}

}  // extern "C"

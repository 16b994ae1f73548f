// The feature mask of the dual-personality converged adapters (chip types
// 21 and 24): whether the personality may be changed in the field; and the
// version of the on-board processor (Duv) board configuration.
#include "morix/brdcfg.h"

#include "morix/biosutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/tuvoprefs.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr uint32_t kUnsupported = 121;
constexpr std::array<CoreYdqType, 2> kDualPersonalityChips = {21, 24};

// The FeatureMask word of the region (little-endian) and its field.
constexpr std::size_t kFeatureMaskOffset = 12;
constexpr std::size_t kFeatureMaskEnd = kFeatureMaskOffset + 4;
constexpr uint32_t kFieldChangeableMask = 0x00C00000u;
constexpr unsigned kFieldChangeableShift = 22;

bool dual_personality(const SDMDevice& device) {
    return std::ranges::find(kDualPersonalityChips, CoreGetYDQType(&device)) != kDualPersonalityChips.end();
}

// The Duv board-config image: signature word, then the version bytes from
// build (byte 4) up to major (byte 7); the word sum covers 128 KiB.
namespace duv {
constexpr std::size_t kSignature = 0;
constexpr std::size_t kBuild = 4;
constexpr std::size_t kMajor = 7;
constexpr std::size_t kHead = kMajor + 1;
static_assert(kMajor - kBuild == 3, "four version bytes");
constexpr uint32_t kSumWords = DUV_BRDCFG_IMAGE_SIZE / 4;
}  // namespace duv

}  // namespace

namespace morix {

std::optional<std::array<uint8_t, 4>> duv_board_config_version(std::span<const uint8_t> image) {
    if (image.size() < duv::kHead) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterDuvBrdCfgVersion: image of %zu bytes holds no version",
                       image.size());
        return std::nullopt;
    }
    if (isDUVBoardConfigImage(brenik::le::load32(image.data() + duv::kSignature)) == 0) return std::nullopt;
    const uint32_t words = std::min<uint32_t>(duv::kSumWords, static_cast<uint32_t>(image.size() / 4));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterDuvBrdCfgVersion: 32-bit sum over %u words 0x%08X", words,
                   HLPR_Sum32(image.data(), words));
    std::array<uint8_t, 4> version{};
    for (std::size_t i = 0; i < version.size(); ++i) version[i] = image[duv::kMajor - i];
    return version;
}

}  // namespace morix

extern "C" {

uint32_t GetAdapterFeatureMask(const SDMDevice* device, uint8_t* mask) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!dual_personality(*device)) return kUnsupported;
    if (mask == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, BRDCFG_FEATURE_MASK_REGION, &size); status != 0)
        return status;
    // Zero-filled and at least as long as the word: a shorter region reads 0.
    std::vector<uint8_t> area;
    try {
        area.resize(std::max<std::size_t>(size, kFeatureMaskEnd));
    } catch (const std::bad_alloc&) {
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    uint32_t capacity = static_cast<uint32_t>(area.size());
    if (const uint32_t status = GetOptionROMRegionData(device, area.data(), BRDCFG_FEATURE_MASK_REGION, &capacity);
        status != 0)
        return status;
    const uint32_t word = brenik::le::load32(area.data() + kFeatureMaskOffset);
    *mask = static_cast<uint8_t>((word & kFieldChangeableMask) >> kFieldChangeableShift);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFeatureMask: HBA %u feature mask 0x%08x, field-changeable code %u",
                   device->DeviceNumber, word, static_cast<unsigned>(*mask));
    return 0;
}

uint32_t GetAdapterDuvBrdCfgVersion(const uint8_t* image, DuvBrdCfgVersionRecord* record, uint16_t revision) {
    return GetAdapterDuvBrdCfgVersionEx(image, DUV_BRDCFG_IMAGE_SIZE, record, revision);
}

uint32_t GetAdapterDuvBrdCfgVersionEx(const uint8_t* image, uint32_t size, DuvBrdCfgVersionRecord* record,
                                      uint16_t /*revision*/) {
    if (image == nullptr || record == nullptr) return 0;
    const auto version = morix::duv_board_config_version(std::span<const uint8_t>(image, size));
    if (!version) return DUV_BRDCFG_INVALID_IMAGE;
    std::ranges::copy(*version, record->AdapterVersion);
    return 0;
}

int FindMatchingPayloadFile(const char* name, char* path, uint32_t size, uint16_t ssdid, uint16_t ssvid) {
    if (name == nullptr || path == nullptr || size == 0) return 0;
    char folder[16];
    std::snprintf(folder, sizeof folder, "x%04Xx%04X", static_cast<unsigned>(ssvid), static_cast<unsigned>(ssdid));
    // The installation's own payload first, then one the operator keeps in
    // the folder the tool was started from.
    for (const char* base : {TUVOGetInstallationDir(), TUVOGetCurrentDir()}) {
        std::snprintf(path, size, "%s/%s/%s", base != nullptr ? base : "", folder, name);
        if (std::FILE* file = std::fopen(path, "r"); file != nullptr) {
            std::fclose(file);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindMatchingPayloadFile: found %s", path);
            return 1;
        }
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindMatchingPayloadFile: no %s in folder %s", name, folder);
    return 0;
}

}  // extern "C"

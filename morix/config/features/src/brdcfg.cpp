// The feature mask of the dual-personality converged adapters (chip types
// 21 and 24): whether the personality may be changed in the field.
#include "morix/brdcfg.h"

#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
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

}  // namespace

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

}  // extern "C"

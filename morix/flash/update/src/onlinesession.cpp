// The engine's side of an online flash update session: the capability check
// the dispatcher chooses by, the firmware attributes the FC library compares
// at activation, the activation with its waits while the chip resets, and the
// region layout queries of the dual-image families.
#include "onlinesession_internal.h"
#include "morix_boundary.h"

#include "regionlayout.h"

#include "morix/chiptype.h"
#include "components_internal.h"
#include "coreutil_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "regionretry.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <optional>
#include <span>

namespace {

// The capability words the check accepts; the library itself only ever
// sets the online-activation bit 0x4.
constexpr std::array<uint64_t, 3> kOnlineCapabilities{2, 4, 8};

constexpr CoreYdqType kFirstDualImageChip = 25;

// The activation is asked again while the chip or its management processor
// resets, 20 seconds apart.
constexpr morix::flash::RetryPolicy kActivationRetry{30, 20};

// Byte offsets of the big-endian words of the RISC firmware header.
namespace header {
constexpr std::size_t kAttributes = offsetof(SFirmwareHeader, attributesLow);
constexpr std::size_t kSupportedDevice = offsetof(SFirmwareHeader, chipSupport);
constexpr std::size_t kExtendedAttributes = offsetof(SFirmwareHeader, attributesHigh);
constexpr std::size_t kSize = sizeof(SFirmwareHeader);
static_assert(kAttributes == 28 && kSupportedDevice == 32 && kExtendedAttributes == 36 && kSize == 120);
}  // namespace header

void log_header(std::span<const uint8_t, header::kSize> bytes) {
    const uint8_t* p = bytes.data();
    for (std::size_t at = 0; at < header::kSize; at += 16) {
        const std::size_t words = std::min<std::size_t>(4, (header::kSize - at) / 4);
        uint32_t w[4] = {};
        for (std::size_t i = 0; i < words; ++i) w[i] = brenik::be::load32(p + at + 4 * i);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFirmwareAttribute: header[%zu] 0x%08x 0x%08x 0x%08x 0x%08x", at / 4,
                       w[0], w[1], w[2], w[3]);
    }
}

// The two layout queries; each answers the library's status.
struct LayoutQuery {
    SDStatusCode status;
    uint32_t regions;
};

LayoutQuery count_regions(const SDMDevice& device) {
    SDM_OPT_ROM_LAYOUT probe{};
    const SDStatusCode status = SDGetOptionRomLayout(device.DeviceHandle, 0, &probe);
    return {status, probe.NoOfRegions};
}

// The first entry with `region` among the `count` entries of the buffer.
std::optional<uint32_t> region_size(const SDM_OPT_ROM_LAYOUT& layout, uint32_t count, uint32_t region) {
    const auto* entries = reinterpret_cast<const SDM_OPT_ROM_REGION*>(reinterpret_cast<const uint8_t*>(&layout) +
                                                                      offsetof(SDM_OPT_ROM_LAYOUT, Region));
    return morix::flash::layout_region_size(std::span(entries, count), region);
}

struct LayoutAnswer {
    uint32_t status;
    std::optional<uint32_t> size;  // of the first entry with the code asked for
};

// Counts the regions, allocates room for exactly that many, stores the
// buffer in `out` and fills it.
LayoutAnswer fill_layout(const SDMDevice& device, SDM_OPT_ROM_LAYOUT*& out, uint32_t region) {
    const LayoutQuery count = count_regions(device);
    // The count comes from the driver: the size is taken in 64 bits, so
    // that a count near 2^29 cannot wrap into a small buffer the second
    // query would then overrun.
    const uint64_t bytes = (uint64_t{count.regions} + 1) * sizeof(SDM_OPT_ROM_REGION);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOptionRomRegionLayout: %u regions (0x%x), %llu bytes", count.regions,
                   count.status, static_cast<unsigned long long>(bytes));
    if (bytes > static_cast<uint64_t>(INT32_MAX)) return {REGION_LAYOUT_NOT_READ, std::nullopt};
    auto* buffer = static_cast<SDM_OPT_ROM_LAYOUT*>(CoreZMalloc(static_cast<std::size_t>(bytes)));
    if (buffer == nullptr) return {MORIX_TOOL_OUT_OF_MEMORY, std::nullopt};
    out = buffer;
    buffer->NoOfRegions = count.regions;
    if (const SDStatusCode status = SDGetOptionRomLayout(device.DeviceHandle, 0, buffer); status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetOptionRomRegionLayout: SDGetOptionRomLayout 0x%x (%s)", status,
                       SDGetErrorString(status));
        return {REGION_LAYOUT_NOT_READ, std::nullopt};
    }
    // Never more entries than the buffer has room for, whatever the second
    // answer says: the callers walk the count the record gives.
    buffer->NoOfRegions = std::min(buffer->NoOfRegions, count.regions);
    return {0, region_size(*buffer, buffer->NoOfRegions, region)};
}

}  // namespace

namespace morix {

std::optional<uint64_t> firmware_attributes(std::span<const uint8_t> firmware, uint32_t supported_device) {
    if (firmware.size() < header::kSize) return std::nullopt;
    if (brenik::be::load32(firmware.data() + header::kSupportedDevice) != supported_device) return std::nullopt;
    const uint64_t high = brenik::be::load32(firmware.data() + header::kExtendedAttributes);
    const uint64_t low = brenik::be::load32(firmware.data() + header::kAttributes);
    return high << 32 | low;
}

}  // namespace morix

extern "C" {

uint32_t CheckFlashUpdateCapabilities(SDMDevice* device, uint64_t* capability) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        SD_UINT64 word = 0;
        const SDStatusCode status = SDGetFlashUpdateCapabilities(device->DeviceHandle, 0, &word);
        const bool online = status == SD_ERR_NONE && std::find(kOnlineCapabilities.begin(), kOnlineCapabilities.end(),
                                                               word) != kOnlineCapabilities.end();
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckFlashUpdateCapabilities: status 0x%x (%s), capability 0x%llx", status,
                       SDGetErrorString(status), static_cast<unsigned long long>(word));
        if (capability != nullptr) *capability = word;
        return online ? 0 : ONLINE_UPDATE_UNAVAILABLE;
    });
}

uint32_t GetFirmwareAttribute(const uint8_t* firmware, uint32_t length, uint32_t supportedDevice,
                              uint64_t* attributes) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (firmware == nullptr || attributes == nullptr || length < header::kSize) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetFirmwareAttribute: no firmware header (%u bytes)",
                           firmware == nullptr ? 0u : length);
            return FIRMWARE_ATTRIBUTE_NO_HEADER;
        }
        const std::span<const uint8_t> bytes(firmware, length);
        log_header(bytes.first<header::kSize>());
        if (const auto value = morix::firmware_attributes(bytes, supportedDevice)) {
            *attributes = *value;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFirmwareAttribute: attributes 0x%016llx",
                           static_cast<unsigned long long>(*value));
        } else {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFirmwareAttribute: supported device 0x%08x is not 0x%08x",
                           brenik::be::load32(firmware + header::kSupportedDevice), supportedDevice);
        }
        return 0;
    });
}

SDStatusCode AppActivateOnlineFlashUpdate(SDMDevice* device) {
    return morix::at_c_boundary<brenik::StatusOutcomes<SDStatusCode, SD_ERR_OUT_OF_MEMORY, SD_ERR_UNKNOWN>>(
        [&]() -> SDStatusCode {
            if (device == nullptr) {
                TUVOLogMessage(MESSAGE_TYPE_ERROR, "AppActivateOnlineFlashUpdate: Adapter not found.");
                return SD_ERR_INVALID_PARAMETER;
            }
            const int handle = device->DeviceHandle;
            const SDStatusCode status = morix::flash::retry_while_resetting(
                kActivationRetry, [&](int) { return SDOnlineActivateFlashUpdate(handle); },
                [](SDStatusCode answer, int attempt) {
                    TUVOLogMessage(
                        MESSAGE_TYPE_DEBUG,
                        "AppActivateOnlineFlashUpdate: adapter resetting (0x%x - %s), attempt %d; waiting %u s", answer,
                        SDGetErrorString(answer), attempt, kActivationRetry.pause_seconds);
                });
            TUVOLogMessage(status == SD_ERR_NONE ? MESSAGE_TYPE_DEBUG : MESSAGE_TYPE_ERROR,
                           "AppActivateOnlineFlashUpdate: SDOnlineActivateFlashUpdate 0x%x (%s)", status,
                           SDGetErrorString(status));
            return status;
        });
}

uint32_t GetOptionRomRegionLayout(SDMDevice* device, SDM_OPT_ROM_LAYOUT** layout, uint32_t region, uint32_t* size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || layout == nullptr) return REGION_LAYOUT_NO_ADAPTER;
        const LayoutAnswer answer = fill_layout(*device, *layout, region);
        if (answer.size && size != nullptr) *size = *answer.size;
        return answer.status;
    });
}

uint32_t isSecuredFlashUpdateSupported(SDMDevice* device) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        if (device == nullptr || CoreGetYDQType(device) < kFirstDualImageChip) return 0;
        SDM_OPT_ROM_LAYOUT* raw = nullptr;
        const LayoutAnswer answer = fill_layout(*device, raw, BK_REGION_IMAGE_STATUS_PRIMARY);
        const morix::CoreBlock<SDM_OPT_ROM_LAYOUT> layout(raw);
        return answer.status == 0 && answer.size ? 1 : 0;
    });
}

}  // extern "C"

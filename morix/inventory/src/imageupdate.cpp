// Switching the active image set or one configuration component, and the
// two flash primitives that rest under it: a region write that rides out
// chip resets and a read-back compare.
#include "morix/imagestatus.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "regionretry.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imagestatus_io.h"
#include "morix_boundary.h"

namespace {

using namespace morix::imagestatus;

// The records are laid out little-endian and filled field by field.
static_assert(std::endian::native == std::endian::little);

// Bytes of each buffer shown when a read-back differs.
constexpr uint32_t kMiscompareDumpBytes = 256;

constexpr uint8_t kSetPrimary = 1;
constexpr uint8_t kSetSecondary = 2;

void log_reset_wait(SDStatusCode status, int) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Waiting for YDQ reset (0x%x) %s", status, SDGetErrorString(status));
}

// The next generation of a pair: one past the larger, in 16 bits. Neither
// 0 nor 0xFFFF is ever written: a wrapped 0 would lose to the old record
// whenever both masks are left set, and erased flash reads 0xFFFF.
uint16_t next_generation(uint16_t a, uint16_t b) {
    const auto next = static_cast<uint16_t>(std::max(a, b) + 1);
    return next == 0 || next == 0xFFFF ? 1 : next;
}

// The active-region bytes an update works from: fetched, or the first
// `count` bytes of the caller's record. 0, or the failure.
int active_bytes(SDMDevice* device, const SD_ACTIVE_REGIONS* given, int fetch, std::size_t count,
                 SD_ACTIVE_REGIONS& out) {
    out = SD_ACTIVE_REGIONS{};
    if (fetch != 0) return CoreGetActiveRegions(device, &out);
    if (given == nullptr) return -1;
    std::memcpy(&out, given, count);
    return 0;
}

void set_mask(bk_image_status& record, bool active) {
    record.mask = static_cast<uint8_t>(active ? (record.mask | 0x01u) : (record.mask & ~0x01u));
}

// Recomputes the record's checksum in its region buffer and verifies it.
bool reseal(StatusRegion& region, const char* caller) {
    CoreCalculateChecksum32(region.bytes.data(), sizeof(bk_image_status), offsetof(bk_image_status, checksum));
    if (CoreValidateChecksum32(region.bytes.data(), sizeof(bk_image_status)) != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: Checksum error!", caller);
        return false;
    }
    return true;
}

// Writes one record's region, with a read-back when asked; 0 or the failure.
int write_region(SDMDevice* device, StatusRegion& region, uint16_t& reset_word, bool read_back) {
    const uint32_t size = transfer_size(*device, region.region);
    if (const int r = CoreUpdateOptionRomEx(device, region.bytes.data(), region.region, size, &reset_word); r != 0)
        return r;
    if (!read_back) return 0;
    return CoreCheckOptionRomData(device, region.region, size, region.bytes.data(), size);
}

void log_active_bytes(const char* caller, const SD_ACTIVE_REGIONS& r) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: active regions %u %u %u %u %u %u", caller, r.ActiveGlobalRegions,
                   r.ActiveBoardConfig, r.ActiveVpdNvram, r.ActiveNpivConfig01, r.ActiveNpivConfig23,
                   r.ActiveNVMeParameters);
}

}  // namespace

extern "C" {

int CoreUpdateOptionRomEx(SDMDevice* device, uint8_t* buffer, uint32_t regionId, uint32_t size, uint16_t* resetWord) {
    if (device == nullptr || buffer == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        uint16_t own_word = 0;
        uint16_t& reset_word = resetWord != nullptr ? *resetWord : own_word;
        SD_UINT64 capabilities = 0;
        if (const SDStatusCode status = SDGetFlashUpdateCapabilities(device->DeviceHandle, 0, &capabilities);
            status != SD_ERR_NONE) {
            CoreLogMessage(MESSAGE_TYPE_ERROR,
                           "CoreUpdateOptionRomEx: Unable to get flash update capabilities (0x%x) %s", status,
                           SDGetErrorString(status));
            return -1;
        }
        const SDStatusCode status = morix::flash::retry_while_resetting(
            morix::flash::kRegionWriteRetry,
            [&](int) { return SDUpdateOptionRomEx2(device->DeviceHandle, reset_word, buffer, size, regionId); },
            log_reset_wait);
        if (status == SD_ERR_NONE) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "Region 0x%x updated", regionId);
            return 0;
        }
        if (status == SD_ERR_NOT_ACTIVATED) {
            // Written; the library holds the region's reset back from now on.
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "Region 0x%x updated (0x%x) %s", regionId, status,
                           SDGetErrorString(status));
            reset_word = 1;
            return 0;
        }
        if (morix::flash::adapter_resetting(status)) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Failed to update region 0x%x", regionId);
            return -1;
        }
        CoreLogMessage(MESSAGE_TYPE_ERROR, "Failed to update region 0x%x (0x%x) %s", regionId, status,
                       SDGetErrorString(status));
        return -1;
    });
}

int CoreCheckOptionRomData(SDMDevice* device, uint32_t regionId, uint32_t size, const uint8_t* expected,
                           uint32_t expectedSize) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        std::vector<uint8_t> read(size, 0);
        const SDStatusCode status = morix::flash::retry_while_resetting(
            morix::flash::kRegionReadRetry,
            [&](int) { return SDGetOptionRomEx(device->DeviceHandle, 0, read.data(), size, regionId); },
            log_reset_wait);
        if (status != SD_ERR_NONE || expectedSize != size || expected == nullptr || size == 0) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreCheckOptionRomData: Unable to read flash region 0x%x size 0x%x!",
                           regionId, size);
            return CORE_AREA_NOT_READABLE;
        }
        const auto difference = std::mismatch(read.begin(), read.end(), expected).first;
        if (difference == read.end()) return 0;
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreCheckOptionRomData: Data miscompared!");
        // The rows from the first difference on, of both buffers.
        const auto first = static_cast<uint32_t>(difference - read.begin()) & ~0x0Fu;
        const uint32_t shown = std::min(kMiscompareDumpBytes, size - first);
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreCheckOptionRomData: expected data from offset 0x%x:", first);
        CoreHexDump(expected + first, shown);
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreCheckOptionRomData: flash data from offset 0x%x:", first);
        CoreHexDump(read.data() + first, shown);
        return CORE_READ_BACK_DIFFERENT;
    });
}

int CoreUpdateImageStatus(SDMDevice* device, SD_ACTIVE_REGIONS* activeRegions, int fetch) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        constexpr const char* fn = "CoreUpdateImageStatus";
        if (device == nullptr) return CORE_NO_DEVICE;
        const CoreYdqType type = CoreGetYDQType(device);
        if (type < kFirstDualImageType) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateImageStatus: Command not supported with HBA %d (%s)",
                           static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
            return CORE_NOT_SUPPORTED;
        }
        SD_ACTIVE_REGIONS regions{};
        if (const int r = active_bytes(device, activeRegions, fetch, 5, regions); r != 0) return r;
        log_active_bytes(fn, regions);
        // The set that is not active now becomes the active one.
        const uint8_t set = regions.ActiveGlobalRegions == kSetPrimary ? kSetSecondary : kSetPrimary;

        StatusRegion primary;
        StatusRegion secondary;
        if (const int r = read_status_pair(*device, BK_REGION_IMAGE_STATUS_PRIMARY, BK_REGION_IMAGE_STATUS_SECONDARY,
                                           primary, secondary, -1);
            r != 0)
            return r;
        const auto signature = image_status_signature(type);
        const uint16_t new_generation =
            next_generation(facts_of(primary, signature).generation, facts_of(secondary, signature).generation);

        StatusRegion& updated = set == kSetPrimary ? primary : secondary;
        StatusRegion& other = set == kSetPrimary ? secondary : primary;
        bk_image_status record = updated.record();
        set_mask(record, true);
        record.gen_num = new_generation;
        updated.store(record);
        record = other.record();
        set_mask(record, false);
        other.store(record);
        if (!reseal(updated, fn) || !reseal(other, fn)) return -1;

        uint16_t reset_word = 0;
        if (const int r = write_region(device, updated, reset_word, true); r != 0) return r;
        if (const int r = write_region(device, other, reset_word, true); r != 0) return r;
        if (fetch != 0 && activeRegions != nullptr) *activeRegions = regions;
        return 0;
    });
}

int CoreUpdateAuxImageStatus(SDMDevice* device, SD_ACTIVE_REGIONS* activeRegions, int fetch,
                             uint32_t componentRequest) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        constexpr const char* fn = "CoreUpdateAuxImageStatus";
        if (device == nullptr) return CORE_NO_DEVICE;
        if (CoreGetYDQType(device) < kAuxRecordType) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateAuxImageStatus: Command not supported with HBA %d (%s)",
                           static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
            return CORE_NOT_SUPPORTED;
        }
        SD_ACTIVE_REGIONS regions{};
        if (const int r = active_bytes(device, activeRegions, fetch, 6, regions); r != 0) return r;
        log_active_bytes(fn, regions);
        // The lowest requested component; none means the board configuration.
        const uint32_t request = componentRequest & 0xFFu;
        const int bit = request == 0 ? 0 : std::countr_zero(request);
        // Bits 5 to 7 name no component: the bitmap is carried unchanged.
        const uint8_t flip = bit < 5 ? static_cast<uint8_t>(1u << bit) : 0;

        StatusRegion primary;
        StatusRegion secondary;
        if (const int r = read_status_pair(*device, BK_REGION_AUX_IMAGE_STATUS_PRIMARY,
                                           BK_REGION_AUX_IMAGE_STATUS_SECONDARY, primary, secondary, -1);
            r != 0)
            return r;
        const StatusFacts p = facts_of(primary, BK_AUX_IMAGE_STATUS_SIGNATURE);
        const StatusFacts s = facts_of(secondary, BK_AUX_IMAGE_STATUS_SIGNATURE);
        // The copy that is not active now is written; with no single active
        // copy, the secondary unless its generation is the higher.
        const bool primary_active = p.mask != s.mask ? p.mask == 1 : p.generation >= s.generation;
        const uint8_t set = primary_active ? kSetSecondary : kSetPrimary;

        StatusRegion& updated = set == kSetPrimary ? primary : secondary;
        StatusRegion& other = set == kSetPrimary ? secondary : primary;
        const bk_image_status in_use = other.record();
        bk_image_status record = updated.record();
        record.gen_num = next_generation(p.generation, s.generation);
        record.tool_id = CoreGetToolId();
        // Only the low byte of the bitmap is ours; the high byte is carried.
        record.components_bitmap = static_cast<uint16_t>(
            (record.components_bitmap & 0xFF00u) | static_cast<uint8_t>((in_use.components_bitmap & 0xFFu) ^ flip));
        set_mask(record, true);
        updated.store(record);
        record = in_use;
        set_mask(record, false);
        other.store(record);
        if (!reseal(updated, fn) || !reseal(other, fn)) return -1;

        // The pair is read back when the secondary record became the active one.
        const bool read_back = set == kSetSecondary;
        uint16_t reset_word = 0;
        if (const int r = write_region(device, updated, reset_word, read_back); r != 0) return r;
        if (const int r = write_region(device, other, reset_word, read_back); r != 0) return r;
        if (fetch != 0 && activeRegions != nullptr) *activeRegions = regions;
        return 0;
    });
}

}  // extern "C"

// Which copy of each dual flash region is active: asked of the driver,
// derived from the image-status records where the driver cannot answer, and
// the mappings of a region id to its active and alternate copies.
#include "morix/imagestatus.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "ossimpl_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "adapter_texts.h"
#include "imagestatus_io.h"
#include "morix_boundary.h"

namespace {

using namespace morix::imagestatus;

// With the pause of 8 after each failed attempt, the last one included, a chip that stays in reset
// holds the caller for about 8 x 8 = 64 seconds.
constexpr int kActiveRegionAttempts = 8;
constexpr uint32_t kResetPauseSeconds = 8;
// A second status that ends the asking at once, beside SD_ERR_NOT_SUPPORTED. Any other failure is
// taken for a reset in progress and retried.
constexpr uint32_t kDriverNotSupported = 0xFFFFFFFFu;

// Values of an active-region byte. A global byte of 0 is neither copy and makes
// CoreGetActiveRegions turn to the image-status records.
constexpr uint8_t kPrimary = 1;
constexpr uint8_t kSecondary = 2;

// Active-region bytes (index into the first six bytes of the record).
enum ActiveByte : uint8_t { kGlobal = 0, kBoardConfig = 1, kVpdNvram = 2, kNpiv01 = 3, kNpiv23 = 4, kNvme = 5 };

// Every pair of region copies the mappings know, with the byte deciding it.
struct RegionPair {
    uint32_t primary;
    uint32_t secondary;
    ActiveByte byte;
};
// Each id stands in one row only, so the order of the rows does not affect a lookup. A new row
// must keep that, because pair_of stops at its first match.
constexpr auto kRegionPairs = std::to_array<RegionPair>({
    {0x01, 0x02, kGlobal},
    {0x07, 0x09, kGlobal},
    {0x13, 0x107, kGlobal},
    {0x95, 0x96, kGlobal},
    {0x9E, 0x9F, kGlobal},
    {0xCF, 0x106, kGlobal},
    {0xD1, 0xF1, kGlobal},
    {0xD2, 0x105, kGlobal},
    {0xD3, 0xF0, kGlobal},
    {0xDF, 0x124, kGlobal},
    {0x101, 0x108, kGlobal},
    {0x102, 0x109, kGlobal},
    {0x103, 0x10A, kGlobal},
    {0x125, 0x126, kGlobal},
    {0xBA, 0x10B, kBoardConfig},
    // VPD of PCI functions 0 to 3, then their NVRAM.
    {0x14, 0x10C, kVpdNvram},
    {0x16, 0x10E, kVpdNvram},
    {0xD4, 0x110, kVpdNvram},
    {0xD6, 0x112, kVpdNvram},
    {0x15, 0x10D, kVpdNvram},
    {0x17, 0x10F, kVpdNvram},
    {0xD5, 0x111, kVpdNvram},
    {0xD7, 0x113, kVpdNvram},
    // NPIV configuration 0 and 1, then 2 and 3.
    {0x29, 0x11E, kNpiv01},
    {0x2A, 0x11F, kNpiv01},
    {0x50, 0x115, kNpiv01},
    {0x51, 0x116, kNpiv01},
    {0x52, 0x117, kNpiv01},
    {0x53, 0x118, kNpiv01},
    {0xD8, 0x119, kNpiv01},
    {0xD9, 0x11A, kNpiv01},
    {0xDA, 0x11B, kNpiv01},
    {0xDB, 0x11C, kNpiv01},
    {0x5E, 0x120, kNpiv23},
    {0x5F, 0x121, kNpiv23},
    {0x14E, 0x179, kNvme},
});

// Ids the active-copy mapping returns as they are.
constexpr auto kActiveUnchanged = std::to_array<uint32_t>({0x14, 0x16, 0xD4, 0xD6, 0x106, 0x9E, 0x9F});
// Further names of the boot-code pair.
constexpr auto kBootCodeAliases = std::to_array<uint32_t>({0x0A, 0x11});
// On chip type 25 these always name the primary copy.
constexpr auto kPrimaryOnlyType25 = std::to_array<uint32_t>({0x13, 0x107, 0xBA, 0xD2, 0x105, 0xD3, 0xDF, 0x124});
// Global primary ids whose alternate is the secondary while the primary set is active.
constexpr auto kGlobalPrimaries =
    std::to_array<uint32_t>({0x01, 0x07, 0x13, 0x95, 0x9E, 0xCF, 0xD1, 0xD2, 0xD3, 0xDF, 0x101, 0x102, 0x103, 0x125});

// Component bits of the auxiliary bitmap, in the order of the active-region
// bytes 1 to 5.
constexpr std::array<uint8_t, 5> kComponentBits = {0x01, 0x02, 0x04, 0x08, 0x10};

template <std::size_t N>
bool listed(const std::array<uint32_t, N>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Matches either member of a pair, so callers may pass the primary or the secondary id. An id
// outside the table gives no pair.
std::optional<RegionPair> pair_of(uint32_t region) {
    for (const RegionPair& pair : kRegionPairs)
        if (pair.primary == region || pair.secondary == region) return pair;
    return std::nullopt;
}

// Reads the record as raw bytes, so the ActiveByte values must follow the order of its first six
// one-byte fields.
uint8_t byte_of(const SD_ACTIVE_REGIONS& regions, ActiveByte which) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&regions);
    return bytes[which];
}

// The array order is that of kComponentBits; changing one without the other would assign a copy to
// the wrong component.
void set_components(FlashActiveRegionInfo& info, const std::array<uint8_t, 5>& bytes) {
    info.BoardConfig = bytes[0];
    info.VpdNvram = bytes[1];
    info.NpivConfig01 = bytes[2];
    info.NpivConfig23 = bytes[3];
    info.NVMeParameters = bytes[4];
}

// A set bit means the secondary copy, a clear one the primary. Bitmap 0x05 gives {2, 1, 2, 1, 1}:
// board configuration and NPIV 0/1 on the secondary copy, the rest on the primary.
std::array<uint8_t, 5> components_from_bitmap(uint8_t bitmap) {
    std::array<uint8_t, 5> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = (bitmap & kComponentBits[i]) != 0 ? kSecondary : kPrimary;
    return bytes;
}

// The driver's answer, asked while the chip may be resetting; the status
// that ended the asking.
SDStatusCode ask_driver(const SDMDevice& device, SD_ACTIVE_REGIONS& regions) {
    SDStatusCode status = SD_ERR_NONE;
    for (int attempt = 0; attempt < kActiveRegionAttempts; ++attempt) {
        // Cleared before each attempt so that nothing a failed call wrote is carried into the next
        // one.
        regions = SD_ACTIVE_REGIONS{};
        status = SDGetActiveRegions(device.DeviceHandle, 0, &regions);
        if (status == SD_ERR_NONE || status == SD_ERR_NOT_SUPPORTED) break;
        if (status == kDriverNotSupported) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetActiveRegions: Command not supported by driver");
            break;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetActiveRegions: Waiting for YDQ reset (0x%x) %s", status,
                       SDGetErrorString(status));
        OSSSleep(kResetPauseSeconds);
    }
    // After a failure the record is all zero, so the caller never sees a half-filled answer.
    if (status != SD_ERR_NONE) regions = SD_ACTIVE_REGIONS{};
    return status;
}

}  // namespace

extern "C" {

// Takes the driver's answer when it succeeds with a non-zero global byte, else derives the bytes
// from flash. Returns -1 without a device or for chips before the dual-image types, leaving the
// output record untouched.
int CoreGetActiveRegions(SDMDevice* device, SD_ACTIVE_REGIONS* activeRegions) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        if (CoreGetYDQType(device) < kFirstDualImageType) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetActiveRegions: Command not supported with HBA  %d(%s)",
                           static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
            return -1;
        }
        SD_ACTIVE_REGIONS regions{};
        const SDStatusCode status = ask_driver(*device, regions);
        // Stays empty while the driver's answer is used. Its value becomes the result only when
        // the caller passed no output record.
        std::optional<int> fallback;
        if (status != SD_ERR_NONE || regions.ActiveGlobalRegions == 0) {
            if (status == SD_ERR_NONE) CoreLogMessage(MESSAGE_TYPE_DEBUG, "Detected invalid active image status");
            FlashActiveRegionInfo info{};
            fallback = CoreGetAdapterFlashActiveRegions(device, &info);
            if (*fallback == 0) {
                // The derived values replace all six bytes, including any the driver filled beside
                // a zero global byte, so the record never mixes two sources after a successful
                // fallback.
                regions.ActiveGlobalRegions = info.ImageSet;
                regions.ActiveBoardConfig = info.BoardConfig;
                regions.ActiveVpdNvram = info.VpdNvram;
                regions.ActiveNpivConfig01 = info.NpivConfig01;
                regions.ActiveNpivConfig23 = info.NpivConfig23;
                regions.ActiveNVMeParameters = info.NVMeParameters;
            }
        }
        if (activeRegions == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetActiveRegions: Invalid parameter!");
            return fallback.value_or(-1);
        }
        // Copies only the bytes before Reserved; the caller's reserved bytes keep what they held.
        std::memcpy(activeRegions, &regions, offsetof(SD_ACTIVE_REGIONS, Reserved));
        return 0;
    });
}

// Works from the image-status records in flash, without the driver's active-region query. The
// result is built in a local record and stored at the end, so a failed read leaves the caller's
// info unchanged.
int CoreGetAdapterFlashActiveRegions(SDMDevice* device, FlashActiveRegionInfo* info) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        if (device == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetAdapterFlashActiveRegions: %s", morix::kAdapterNotFoundText);
            return CORE_NO_DEVICE;
        }
        const CoreYdqType type = CoreGetYDQType(device);
        if (type < kFirstDualImageType || info == nullptr) return -1;

        StatusRegion primary;
        StatusRegion secondary;
        if (const int r = read_status_pair(*device, BK_REGION_IMAGE_STATUS_PRIMARY, BK_REGION_IMAGE_STATUS_SECONDARY,
                                           primary, secondary, CORE_REGION_READ_FAILED);
            r != 0)
            return r;
        // The expected signature depends on the chip type, and both copies are judged against the
        // same one.
        const auto signature = image_status_signature(type);
        const StatusFacts p = facts_of(primary, signature);
        const StatusFacts s = facts_of(secondary, signature);

        FlashActiveRegionInfo result{};
        // One active copy decides; otherwise the newer generation does.
        const bool secondary_set = p.mask != s.mask ? s.mask == 1 : s.generation > p.generation;
        // With equal masks, generations 5 and 6 select the secondary copy; 6 and 6 keep the
        // primary, since only a strictly newer secondary wins. With masks 1 and 0 the primary is
        // chosen whatever the generations are.
        result.ImageSet = secondary_set ? kSecondary : kPrimary;
        result.GenerationNumber = secondary_set ? s.generation : p.generation;
        // Without auxiliary records every component is taken from the primary
        // copy, as the driver of these chips reports it.
        set_components(result, components_from_bitmap(0));

        // Only this one chip type has its auxiliary records read. A failed read here fails the
        // whole call, although the image set is already known.
        if (type == kAuxRecordType) {
            StatusRegion aux_primary;
            StatusRegion aux_secondary;
            if (const int r =
                    read_status_pair(*device, BK_REGION_AUX_IMAGE_STATUS_PRIMARY, BK_REGION_AUX_IMAGE_STATUS_SECONDARY,
                                     aux_primary, aux_secondary, CORE_REGION_READ_FAILED);
                r != 0)
                return r;
            const StatusFacts ap = facts_of(aux_primary, BK_AUX_IMAGE_STATUS_SIGNATURE);
            const StatusFacts as = facts_of(aux_secondary, BK_AUX_IMAGE_STATUS_SIGNATURE);
            // Exactly one active auxiliary copy supplies both the component bitmap and the tool
            // id.
            if (ap.mask == 1 && as.mask == 0) {
                set_components(result, components_from_bitmap(ap.bitmap));
                result.ToolId = ap.tool_id;
            } else if (ap.mask == 0 && as.mask == 1) {
                set_components(result, components_from_bitmap(as.bitmap));
                result.ToolId = as.tool_id;
            } else if (p.mask == s.mask && s.generation > p.generation) {
                // 0x1F has all five component bits set, so every component is reported on the
                // secondary copy.
                set_components(result, components_from_bitmap(0x1F));
                result.ToolId = as.tool_id;
            } else {
                set_components(result, components_from_bitmap(0));
                result.ToolId = ap.tool_id;
            }
        }
        *info = result;
        return 0;
    });
}

// Maps either id of a pair to the copy in use. Gives 0 without a device, and the id itself for
// chips before the dual-image types or for ids in no pair.
uint32_t CoreGetActiveRegion(SDMDevice* device, uint32_t regionId) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        if (device == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreGetActiveRegion: %s", morix::kAdapterNotFoundText);
            return 0;
        }
        const CoreYdqType type = CoreGetYDQType(device);
        if (type < kFirstDualImageType) return regionId;
        SD_ACTIVE_REGIONS regions{};
        CoreGetActiveRegions(device, &regions);

        // Must come before the pair lookup, as these ids are in the table too. Their partners are
        // still mapped: 0x10C becomes 0x14 when the VPD/NVRAM byte is 1, and 0xCF becomes 0x106
        // when the global set is secondary.
        if (listed(kActiveUnchanged, regionId)) return regionId;
        // Ids 0x0A and 0x11 are looked up as 0x07, so they yield 0x07 or 0x09 and not themselves.
        const uint32_t id = listed(kBootCodeAliases, regionId) ? 0x07 : regionId;
        const auto pair = pair_of(id);
        if (!pair) return regionId;
        // On type 25, 0x107 gives 0x13 whatever the global byte says, while 0xF0 is not listed and
        // still follows that byte.
        if (type == 25 && listed(kPrimaryOnlyType25, id)) return pair->primary;
        // Each pair follows its own byte, so components can be on different copies: 0x29 with an
        // NPIV 0/1 byte of 2 gives 0x11E even while the global byte is 1.
        return byte_of(regions, pair->byte) == kPrimary ? pair->primary : pair->secondary;
    });
}

// Asks no device: the answer depends only on the record passed in, so that must be current.
// Without a record the id comes back unchanged.
uint32_t CoreGetAlternateRegion(uint32_t regionId, const SD_ACTIVE_REGIONS* activeRegions) {
    if (activeRegions == nullptr) return regionId;
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        const bool global_primary = activeRegions->ActiveGlobalRegions == kPrimary;
        // The pair is used without a check, so each id in kGlobalPrimaries must also have a row in
        // kRegionPairs. With the primary set active 0x01 gives 0x02, otherwise it stays 0x01.
        if (listed(kGlobalPrimaries, regionId)) return global_primary ? pair_of(regionId)->secondary : regionId;
        switch (regionId) {
        // 0x11 and 0x0A have no row in the pair table, hence the literal ids.
        case 0x11: return global_primary ? 0x0A : regionId;
        case 0xBA: return activeRegions->ActiveBoardConfig == kPrimary ? 0x10B : regionId;
        // These three are secondary ids and map the other way, for example 0x96 to 0x95; they too
        // need their rows in the table.
        case 0x96:
        case 0x124:
        case 0x126: return global_primary ? pair_of(regionId)->primary : regionId;
        case 0x14E: return activeRegions->ActiveNVMeParameters == kPrimary ? 0x179 : regionId;
        // The two NVMe ids test for different values, so a byte of 0 leaves both unchanged.
        case 0x179: return activeRegions->ActiveNVMeParameters == kSecondary ? 0x14E : regionId;
        // VPD, NVRAM and NPIV ids end here and come back as they are, although the pair table
        // knows them.
        default: return regionId;
        }
    });
}

}  // extern "C"

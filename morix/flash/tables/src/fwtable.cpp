// The firmware preload table's version record: where each chip type keeps
// the version (and, for some, the subsystem ids) in its table image, and the
// one process-wide record that keeps the last adapter and file versions.
#include "morix/fwtable.h"

#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

namespace {

// Byte offsets of one chip type's version parts and, where the table holds
// them, of its subsystem vendor and device ids (u16 little-endian).
struct Place {
    std::size_t major, minor, subminor;
    std::optional<std::size_t> sub_vendor, sub_system;
};

constexpr Place kChip12{26, 25, 24, std::nullopt, std::nullopt};
constexpr Place kChip15{50, 49, 48, std::nullopt, std::nullopt};
constexpr Place kWenna{7, 6, 5, 0x29F8, 0x29FA};  // chip types 21 and 24
constexpr Place kNewer{7, 6, 5, 16, 18};          // chip types 25 and above

std::optional<Place> place_of(CoreYdqType chip) {
    switch (chip) {
    case 12: return kChip12;
    case 15: return kChip15;
    case 21:
    case 24: return kWenna;
    default: return chip >= 25 ? std::optional(kNewer) : std::nullopt;
    }
}

// Bytes an image needs for what one take reads: the ids are taken only on
// the adapter side.
std::size_t bytes_needed(const Place& place, bool from_file) {
    std::size_t end = std::max({place.major, place.minor, place.subminor}) + 1;
    if (!from_file) {
        if (place.sub_vendor) end = std::max(end, *place.sub_vendor + 2);
        if (place.sub_system) end = std::max(end, *place.sub_system + 2);
    }
    return end;
}

std::unique_ptr<SFwPreloadVersion> g_pFwPreloadVersion;

SFwPreloadVersion* record() {
    if (!g_pFwPreloadVersion) g_pFwPreloadVersion.reset(new (std::nothrow) SFwPreloadVersion{});
    return g_pFwPreloadVersion.get();
}

}  // namespace

bool morix::fw_preload_version_has_place(int chipType) {
    return place_of(static_cast<CoreYdqType>(chipType)).has_value();
}

extern "C" {

SFwPreloadVersion* GetFwPreloadVersion(void) { return g_pFwPreloadVersion.get(); }

void FreeFwPreloadVersion(void) { g_pFwPreloadVersion.reset(); }

uint32_t RetrieveFwPreloadVersion(const SDMDevice* device, const uint8_t* image, uint32_t size, uint32_t fromFile) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const bool from_file = fromFile != 0;
    const CoreYdqType chip = CoreGetYDQType(device);
    const std::optional<Place> place = place_of(chip);
    if (place && (image == nullptr || size < bytes_needed(*place, from_file))) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadVersion: a table of %u bytes holds no version (chip type %u)",
                       image == nullptr ? 0u : size, chip);
        return from_file ? FW_PRELOAD_NO_FILE_VERSION : FW_PRELOAD_NO_ADAPTER_VERSION;
    }
    SFwPreloadVersion* kept = record();
    if (kept == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    if (!place) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadVersion: no version place for chip type %u", chip);
        return 0;
    }
    uint8_t* version = from_file ? kept->FileVersion : kept->AdapterVersion;
    version[0] = image[place->major];
    version[1] = image[place->minor];
    version[2] = image[place->subminor];
    if (!from_file && place->sub_vendor && place->sub_system) {
        kept->SubVendorID = brenik::le::load16(image + *place->sub_vendor);
        kept->SubSystemID = brenik::le::load16(image + *place->sub_system);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadVersion: SSVID 0x%04x SSDID 0x%04x", kept->SubVendorID,
                       kept->SubSystemID);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadVersion: %s version %d.%d.%d", from_file ? "file" : "adapter",
                   version[0], version[1], version[2]);
    return 0;
}

}  // extern "C"

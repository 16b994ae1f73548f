// Per-LUN QoS: the driver keeps a table of 256 levels per target; this file
// checks the feature, reads and replaces one target's table and saves the
// tables of all targets of a port into the port's flash area.
#include "morix/lunqos.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"

#include "bksdm/sd_api.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "adapter_texts.h"
#include "lunqos_area.h"
#include "morix_boundary.h"

namespace morix::inventory::lunqos {

namespace {

// Any port index other than those named in its chip's rows.
constexpr int kOtherPort = 0;

// One row of the lookup made by area_offset. A row whose port index is kOtherPort is the chip
// type's fallback, so a chip type needs such a row if ports without one of their own are to have
// an area.
struct AreaPlace {
    CoreYdqType chip_type;
    int port_index;
    std::uint32_t offset;
};

// Within a chip type the offsets lie at least kAreaSize (0x20000) apart, so writing a whole area
// stays clear of the next one: for chip type 25 the area at 0x440000 ends at 0x45FFFF and the next
// starts at 0x460000. A new row has to keep that distance.
constexpr std::array<AreaPlace, 11> kAreaPlaces{{
    {24, 2, 0xFE0000},
    {24, kOtherPort, 0xFC0000},
    {25, 2, 0x460000},
    {25, 3, 0x480000},
    {25, 4, 0x4A0000},
    {25, kOtherPort, 0x440000},
    {26, 1, 0xD00000},
    {26, 2, 0xD20000},
    {26, 3, 0xD40000},
    {26, 4, 0xD60000},
    {26, kOtherPort, 0xCE0000},
}};
// Chip type 27 has the areas of 26.
constexpr CoreYdqType kSameAreasAs27 = 26;

}  // namespace

// The scan remembers the fallback row and returns at once on an exact one, so the order of the
// rows does not matter. Chip type 27 with port 3 is looked up as 26 and gives 0xD40000; chip type
// 25 with port 1 has no row of its own and gives 0x440000; chip type 23 matches no row and gives
// no offset.
std::optional<std::uint32_t> area_offset(CoreYdqType chipType, int portIndex) {
    const CoreYdqType chip = chipType == 27 ? kSameAreasAs27 : chipType;
    std::optional<std::uint32_t> other;
    for (const AreaPlace& place : kAreaPlaces) {
        if (place.chip_type != chip) continue;
        if (place.port_index == portIndex && portIndex != kOtherPort) return place.offset;
        if (place.port_index == kOtherPort) other = place.offset;
    }
    return other;
}

// Two targets need 16 + 272 x 2 = 560 bytes. A target without a table has its slot passed over,
// not written, so stale bytes in the buffer would end up in the saved area if the caller had not
// cleared it.
std::uint32_t build_area(const SDMDevice& device, std::span<std::uint8_t> area) {
    const std::uint32_t count = device.DeviceTargetList.Count & 0xFFFF;
    const std::size_t length = at::kFirstSlot + kSlotSize * count;
    // Tested before the first store, so a refused call leaves the buffer as it was. 481 targets
    // give 130848 bytes and fit into 131072; 482 would give 131120 and are refused.
    if (area.size() < length || length > kAreaSize) return 0;
    brenik::le::store16(area, at::kVersion, kVersion);
    brenik::le::store32(area, at::kLength, static_cast<std::uint32_t>(length));
    brenik::le::store16(area, at::kTargetCount, static_cast<std::uint16_t>(count));
    // A target's slot is its place in the list; one without LUNs, or whose
    // table cannot be read, keeps a zero slot.
    std::size_t slot = 0;
    // Both the list and the count end the loop: a list longer than the count cannot write past the
    // length, a shorter one leaves zero slots at the end. The slot advances in the loop header, so
    // a continue still uses up the target's place.
    for (const SDMTarget* target = device.DeviceTargetList.Head; target != nullptr && slot < count;
         target = target->Next, ++slot) {
        if (target->TargetLunList.Count == 0) continue;
        // A fresh zeroed record for each target keeps the previous target's levels out of this
        // slot.
        SD_LUN_QOS record{};
        std::memcpy(record.WWPN, target->DiscTargetProperty.PortWWN, sizeof record.WWPN);
        if (const SDStatusCode st = SDGetLunQos(device.DeviceHandle, 0, &record); st != SD_ERR_NONE) {
            CoreLogMessage(MESSAGE_TYPE_ERROR,
                           "CoreSaveTargetLunQoSConfig: SDGetLunQos failed for slot %zu (0x%x) (%s)", slot, st,
                           SDGetErrorString(st));
            continue;
        }
        std::memcpy(area.data() + at::kFirstSlot + kSlotSize * slot, &record, kSlotSize);
    }
    // Has to come last, because the sum covers the header fields and the slots; changing those
    // bytes afterwards would make it differ from 0. The length, 16 + 272 x count, is always even,
    // so no half word is left over.
    ComputeChecksum16(area.data(), static_cast<std::uint32_t>(length), at::kChecksum, 1);
    return static_cast<std::uint32_t>(length);
}

}  // namespace morix::inventory::lunqos

namespace {

namespace lunqos = morix::inventory::lunqos;

// The reference to an array of 8 holds callers to the length the fixed indexes rely on. The status
// may be SD_ERR_NONE: read_table passes it when the call worked but the name did not match.
void log_wwpn_failure(const char* caller, const char* what, const std::uint8_t (&wwpn)[8], SDStatusCode status) {
    CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: %s for WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x (0x%x) (%s)", caller,
                   what, wwpn[0], wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7], status,
                   SDGetErrorString(status));
}

// Reads the current table of the target `wwpn` names into `current`; false
// (logged) when the driver fails or answers for another port name.
bool read_table(const char* caller, const SDMDevice& device, const std::uint8_t (&wwpn)[8], SD_LUN_QOS& current) {
    // The record is request and answer in one: it goes in with just the port name set and comes
    // back with the table.
    current = SD_LUN_QOS{};
    std::memcpy(current.WWPN, wwpn, sizeof current.WWPN);
    if (const SDStatusCode st = SDGetLunQos(device.DeviceHandle, 0, &current); st != SD_ERR_NONE) {
        log_wwpn_failure(caller, "SDGetLunQos failed", wwpn, st);
        return false;
    }
    // CoreSetTargetLunQoSConfig sends this record back to the driver, so accepting another name
    // here would put the new levels on the wrong target.
    if (std::memcmp(current.WWPN, wwpn, sizeof current.WWPN) != 0) {
        log_wwpn_failure(caller, "SDGetLunQos answered another WWPN", wwpn, SD_ERR_NONE);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// 0 means enabled; the functions below hand a non-zero value on as their own result. A failed
// query and a disabled feature both give CORE_NOT_SUPPORTED, so only the log tells them apart.
int CoreIsLunQoSEnable(SDMDevice* device) {
    if (device == nullptr) return -1;
    std::uint8_t enabled = 0;
    if (const SDStatusCode st = SDGetLunQosEnable(device->DeviceHandle, 0, &enabled); st != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreIsLunQoSEnable: SDGetLunQosEnable failed (0x%x) (%s)", st,
                       SDGetErrorString(st));
        return CORE_NOT_SUPPORTED;
    }
    if (enabled == 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreIsLunQoSEnable: Glenwick QoS is not supported!");
        return CORE_NOT_SUPPORTED;
    }
    return 0;
}

// The caller sets WWPN to choose the target and gets back LunQosData alone. The driver's answer
// goes into a local record first, so a failed read leaves the caller's struct untouched.
int CoreGetTargetLunQoSData(SDMDevice* device, SD_LUN_QOS* lunQos) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        constexpr const char* kCaller = "CoreGetTargetLunQoSData";
        if (device == nullptr) return -1;
        if (const int enabled = CoreIsLunQoSEnable(device); enabled != 0) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreGetTargetLunQoSData: Glenwick QoS is not supported!");
            return enabled;
        }
        if (lunQos == nullptr) return -1;
        SD_LUN_QOS current{};
        if (!read_table(kCaller, *device, lunQos->WWPN, current)) return -1;
        std::memcpy(lunQos->LunQosData, current.LunQosData, sizeof lunQos->LunQosData);
        return 0;
    });
}

// The levels are replaced as a whole, not merged. To change one level, read the table with
// CoreGetTargetLunQoSData, alter that entry and pass the full table back.
int CoreSetTargetLunQoSConfig(SDMDevice* device, SD_LUN_QOS* lunQos) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        constexpr const char* kCaller = "CoreSetTargetLunQoSConfig";
        if (device == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreSetTargetLunQoSConfig: %s", morix::kAdapterNotFoundText);
            return -1;
        }
        if (const int enabled = CoreIsLunQoSEnable(device); enabled != 0) return enabled;
        if (lunQos == nullptr) return -1;
        SD_LUN_QOS table{};
        if (!read_table(kCaller, *device, lunQos->WWPN, table)) return -1;
        // Only the levels come from the caller; the rest of the record goes back as the driver
        // returned it.
        std::memcpy(table.LunQosData, lunQos->LunQosData, sizeof table.LunQosData);
        const SDStatusCode st = SDSetLunQos(device->DeviceHandle, 0, &table);
        if (st != SD_ERR_NONE) {
            log_wwpn_failure(kCaller, "SDSetLunQos failed", lunQos->WWPN, st);
            return -1;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDSetLunQos (0x%x) (%s)", kCaller, st, SDGetErrorString(st));
        return 0;
    });
}

// Saves what the driver holds at the time of the call, so new levels must have gone through
// CoreSetTargetLunQoSConfig before. Each stage has its own result code, and the flash is written
// only after the feature, offset, slot, memory and read checks have passed.
int CoreSaveTargetLunQoSConfig(SDMDevice* device, int portIndex) {
    return morix::at_c_boundary<morix::CoreOutcomes>(
        [&]() -> int {
            constexpr const char* kCaller = "CoreSaveTargetLunQoSConfig";
            if (device == nullptr) return -1;
            if (const int enabled = CoreIsLunQoSEnable(device); enabled != 0) return enabled;
            const CoreYdqType chip = CoreGetYDQType(device);
            const std::optional<std::uint32_t> offset = lunqos::area_offset(chip, portIndex);
            if (!offset) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: no LUN QoS area for chip type %u", kCaller,
                               static_cast<unsigned>(chip));
                return CORE_NOT_SUPPORTED;
            }
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: LUN QoS area begin 0x%x end 0x%x size 0x%x", kCaller, *offset,
                           *offset + lunqos::kAreaSize - 1, lunqos::kAreaSize);
            // The area holds 481 slots; a port with more targets is refused before
            // the flash is touched rather than saved in part.
            if (device->DeviceTargetList.Count > lunqos::kMaxSlots) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: %u targets do not fit the %u slots of the area", kCaller,
                               device->DeviceTargetList.Count, lunqos::kMaxSlots);
                return -1;
            }
            morix::CoreBlock<std::uint8_t> area(static_cast<std::uint8_t*>(CoreZMalloc(lunqos::kAreaSize)));
            if (!area) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreSaveTargetLunQoSConfig: Memory allocated error!");
                return CORE_NO_MEMORY;
            }
            if (const SDStatusCode st =
                    SDGetOptionRomOffset(device->DeviceHandle, 0, area.get(), lunqos::kAreaSize, *offset);
                st != SD_ERR_NONE) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: SDGetOptionRomOffset failed (0x%x) (%s)", kCaller, st,
                               SDGetErrorString(st));
                return CORE_AREA_NOT_READABLE;
            }
            // A save rebuilds the whole area: nothing read is kept.
            const std::span<std::uint8_t> bytes(area.get(), lunqos::kAreaSize);
            std::ranges::fill(bytes, std::uint8_t{0});
            // The result needs no test: the buffer has the full area size and the count is at most
            // 481, so the size check inside cannot fail.
            lunqos::build_area(*device, bytes);
            // Writes the full area, not just the built length, so slots left from an earlier save
            // with more targets are overwritten with zeros.
            if (const SDStatusCode st =
                    SDUpdateOptionRomOffset(device->DeviceHandle, 0, area.get(), lunqos::kAreaSize, *offset);
                st != SD_ERR_NONE) {
                CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: SDUpdateOptionRomOffset failed (0x%x) (%s)", kCaller, st,
                               SDGetErrorString(st));
                return CORE_FLASH_WRITE_FAILED;
            }
            return 0;
        },
        [] { CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreSaveTargetLunQoSConfig: Memory allocated error!"); });
}

}  // extern "C"

// The FC back end's port and target properties and per-target link speeds.
// A target is named by its TargetID: the driver's ids need not follow the
// list's order, and discovery leaves entries of the driver's table out.
#include "fchelper.h"

#include "device_guard.h"
#include "targetrefresh.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefabric.h"
#include "morix/logmessage2.h"
#include "morix/targetbeacon.h"
#include "morix/targetlinkspeed.h"

#include "bksdm/sd_api.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace morix::api::fc {
namespace {

// Used for the port property and for the single target entry that refresh_by_identity reads first.
// Both calls return the FC library's own status codes.
constexpr StatusRow kPropertyMap[] = {
    {SD_ERR_NONE, MORIX_SUCCESS},
    {SD_ERR_INVALID_HANDLE, MORIX_STATUS_INVALID_ARGUMENT},
    {SD_ERR_OUT_OF_MEMORY, MORIX_STATUS_LIBRARY_FAILED},
};

// GetFCTargetLinkSpeed returns its own TARGET_LINK_SPEED codes and the library's SD_ERR codes
// through one number, so both kinds share this table. A new row must not reuse a value that is
// already listed.
constexpr StatusRow kSpeedReadMap[] = {
    {0, MORIX_SUCCESS},
    {TARGET_LINK_SPEED_READ_FAILED, MORIX_STATUS_TARGET_SPEED_UNREAD},
    {TARGET_LINK_SPEED_NO_TARGET, MORIX_STATUS_TARGET_SPEED_NOT_SUPPORTED},
    {SD_ERR_INVALID_HANDLE, MORIX_STATUS_INVALID_ARGUMENT},
    {SD_ERR_OUT_OF_MEMORY, MORIX_STATUS_LIBRARY_FAILED},
};

// The speeds a chip type may be given, highest code first: a code above
// the ceiling is refused, and so is 10 Gb/s where it is not a step.
struct SpeedCeiling {
    // Unused places are filled with 0, which is why ceiling_of has to keep a chip type of 0 away
    // from the search.
    std::array<std::uint32_t, 3> chips;  // 0: no further chip type
    // Compared as a plain number with the requested code. The check relies on the order of the
    // SD_IDMA_SPEED codes, not on the speeds in their names.
    std::uint32_t highest;
    // Needed because 10 Gb/s can lie under the ceiling and still not be a speed the chip type
    // takes; the comparison with the highest code alone would let it pass.
    bool refuses_10g;
    // What the refusal logs after "<operation>: Invalid Input."; the single
    // target's form of the 10 Gb/s ceiling has no blank there.
    const char* message;
    bool single_without_blank = false;
};
// Each chip type stands in one row only, so the order of the rows doesn't matter to the search.
// Every message must hold exactly one %s, because it later becomes part of a format string that
// gets the target's port name.
constexpr SpeedCeiling kSpeedCeilings[] = {
    {{10, 11, 13}, SD_IDMA_SPEED_4G, false, "Max supported speed is 4 GBPS for target having wwpn = %s "},
    {{12, 0, 0}, SD_IDMA_SPEED_8G, false, "Max supported speed is 8 GBPS for target having wwpn = %s "},
    {{15, 17, 26}, SD_IDMA_SPEED_10G, false, "Max supported speed is 10 GBPS for target having wwpn = %s ", true},
    {{21, 24, 0},
     SD_IDMA_SPEED_16G,
     true,
     "Max supported speed is 16 GBPS and 10GBPS speed is not supported for target having wwpn = %s "},
    {{25, 0, 0},
     SD_IDMA_SPEED_32G,
     true,
     "Max supported speed is 32 GBPS and 10GBPS speed is not supported for target having wwpn = %s "},
    {{27, 0, 0},
     SD_IDMA_SPEED_64G,
     true,
     "Max supported speed is 64 GBPS and 10GBPS speed is not supported for target having wwpn = %s "},
};

// Chip type 17 finds the 10 Gb/s row. Type 14 is in no row and gives null, as does 0, which would
// otherwise match the filler in the rows with fewer than three types.
const SpeedCeiling* ceiling_of(int chip) {
    for (const SpeedCeiling& row : kSpeedCeilings)
        if (chip != 0 && std::ranges::find(row.chips, static_cast<std::uint32_t>(chip)) != row.chips.end())
            return &row;
    return nullptr;
}

// True when the chip type takes the speed; a refusal is logged under the
// operation's name.
bool speed_allowed(const char* operation, bool single, int chip, std::uint32_t speed, const SDMTarget& target) {
    const SpeedCeiling* row = ceiling_of(chip);
    // A chip type without a row has no ceiling here. The engine call in program_speed can still
    // refuse the code.
    if (row == nullptr) return true;
    // The ceiling itself is allowed: chip type 12 takes SD_IDMA_SPEED_8G. Chip type 25 is refused
    // SD_IDMA_SPEED_10G by the flag, whatever the comparison says.
    if (speed <= row->highest && !(row->refuses_10g && speed == SD_IDMA_SPEED_10G)) return true;
    // The line is built in two steps. The message goes in as an argument, so its own %s survives
    // and is filled by LogDebug with the port name. The longest result now is 143 characters; a
    // text beyond the array would be cut at its end, where the %s stands.
    std::array<char, 192> format{};
    std::snprintf(format.data(), format.size(), "%s: Invalid Input.%s%s", operation,
                  single && row->single_without_blank ? "" : " ", row->message);
    LogDebug(__FILE__, __LINE__, format.data(), wwn_text(target.DiscTargetProperty.PortWWN).data());
    return false;
}

// The first target whose TargetID is the number.
template <class Target>
Target* target_by_id(Target* first, std::uint16_t target_id) {
    // Returns null for an empty list or an unknown id. Being a template, it serves both the
    // caller's copy and the database record, whose target types differ.
    for (Target* t = first; t != nullptr; t = t->Next)
        if (t->DiscTargetProperty.TargetID == target_id) return t;
    return nullptr;
}

// Counts from 0, so the third target gives 2. A target that is not in the list gives the length of
// the list, so callers pass one they have just found there.
template <class Target>
std::uint32_t position_of(const Target* first, const Target* target) {
    std::uint32_t position = 0;
    for (const Target* t = first; t != nullptr && t != target; t = t->Next) ++position;
    return position;
}

// The driver's entry with the property's own identity into `property`: the
// entry at the target's list position first (where it is when discovery
// left nothing out), else the whole table. The FC library's status mapped;
// 139 when no entry has the identity.
MorixStatus refresh_by_identity(const SDMDevice& device, std::uint32_t position, DISCTARGETPROPERTY& property) {
    DISCTARGETPROPERTY entry{};
    // Saves reading the whole table in the usual case. Say the driver holds A, X, B and the list
    // has only A and B: B is at list position 1, where the driver has X. The identities differ,
    // and the table has to be searched.
    const SDStatusCode status = SDGetDiscTargetProperty(device.DeviceHandle, 0, position, 0, &entry);
    // An error from this first read ends the refresh with the property unchanged. The table is
    // tried only when the read worked but brought another target's entry.
    if (status != SD_ERR_NONE) return map_status(kPropertyMap, status);
    if (morix::inventory::same_target_identity(entry, property)) {
        property = entry;
        return MORIX_SUCCESS;
    }
    const std::vector<DISCTARGETPROPERTY> table = morix::inventory::read_discovered_targets(device);
    if (morix::inventory::refresh_from_table(property, table)) return MORIX_SUCCESS;
    return MORIX_STATUS_TARGET_NOT_FOUND;
}

// The target settings list is the engine's, shared with target beaconing;
// a set fills and empties it within its call.
std::mutex& target_settings_lock() {
    // Created on the first call and shared by both setters, so two threads setting speeds can't
    // fill and empty the one list at the same time.
    static std::mutex lock;
    return lock;
}

struct EmptiedSettings {
    // Empties the list on every way out of the scope, early returns included. The object must be
    // declared after the lock guard: locals are destroyed in reverse order, so the list is emptied
    // while the lock is still held.
    ~EmptiedSettings() { FreeBeaconTargetList(); }
};

// The target's entry of the settings list with the speed as its text: the
// speed to program, or none when no entry could be added.
std::optional<std::uint32_t> record_speed(const SDMDevice& device, const SDMTarget& target, std::uint32_t speed) {
    // The list keeps the speed as hexadecimal text without a prefix, so a speed of 16 is stored as
    // "10". A 32-bit value needs at most 8 digits and the ending zero, which fits.
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%x", speed);
    const std::uint8_t* name = target.DiscTargetProperty.PortWWN;
    // The port name is the key. When an earlier target of the same walk had the same name, its
    // entry is updated and no second one is added.
    if (FindTargetInBeaconList(&device, name) == nullptr) {
        if (AddTargetToBeaconTargetList(&device, name, text.data(), 0, 0) != 0) {
            LogDebug(__FILE__, __LINE__, "FC_SetTargetLinkSpeed: Failed to add in beacon list");
            return std::nullopt;
        }
    } else {
        UpdateEntryInBeaconTargetList(&device, name, text.data());
    }
    // Looked up again after the add or update, so that the returned speed is the one the list
    // holds. The callers check and program this value and not their own argument.
    const BeaconTargetEntry* entry = FindTargetInBeaconList(&device, name);
    if (entry == nullptr) return std::nullopt;
    return entry->Value;
}

// Programs the recorded speed: 0, 142 refused, 143 not set.
MorixStatus program_speed(const char* operation, const SDMDevice& device, const SDMTarget& target,
                          std::uint32_t speed) {
    const auto name = wwn_text(target.DiscTargetProperty.PortWWN);
    // The code TARGET_LINK_SPEED_CODE_REFUSED is kept apart from other failures, so the caller can
    // tell a speed that isn't accepted from one that couldn't be set.
    const int status = SetFCTargetIIDMA(&device, &target, speed);
    if (status == 0) {
        LogDebug(__FILE__, __LINE__, "%s: success in setting IIDMA speed for target having WWPN - %s", operation,
                 name.data());
        return MORIX_SUCCESS;
    }
    if (status == TARGET_LINK_SPEED_CODE_REFUSED) {
        LogDebug(__FILE__, __LINE__, "%s: Invalid  setting for IIDMA speed for target having WWPN - %s", operation,
                 name.data());
        return MORIX_STATUS_TARGET_SPEED_INVALID;
    }
    LogDebug(__FILE__, __LINE__, "%s: Failed to set IIDMA speed for target having WWPN - %s", operation, name.data());
    return MORIX_STATUS_TARGET_SPEED_NOT_SET;
}

// The refusals of both setters before any target is looked at; the port
// when it may be set.
struct SetterPort {
    // Null exactly when refusal holds an error. Both setters test this pointer and return the
    // refusal as it is.
    SDMDevice* device = nullptr;
    MorixStatus refusal = MORIX_SUCCESS;
};
SetterPort setter_port(const char* operation, const MORIX_SDMDevice* copy) {
    if (copy == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s: pDevice is NULL", operation);
        return {nullptr, MORIX_STATUS_NO_COMPATIBLE_DEVICE};
    }
    // The copy is exchanged for the database record here, and the checks below ask the record. The
    // pointer is used after this function returns, so the caller must already hold the device
    // access and keep it.
    SDMDevice* device = GetSDMDevice(copy);
    if (device == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s: Device not found", operation);
        return {nullptr, MORIX_STATUS_INVALID_ARGUMENT};
    }
    if (isVirtualPortHBA(device) != 0) {
        LogDebug(__FILE__, __LINE__, "%s: Not applicable to Virtual Port", operation);
        return {nullptr, MORIX_STATUS_VIRTUAL_PORT_REFUSED};
    }
    if (isK4XHBA(device) != 0 || isDrusaHBA(device) != 0) {
        LogDebug(__FILE__, __LINE__, "%s: Not applicable K4XHBA and Drusa HBA", operation);
        return {nullptr, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP};
    }
    // Compares the chip type as a number, so every type up to and including the constant is
    // refused. This comes after the adapter checks, which have statuses of their own.
    if (CoreGetYDQType(device) <= TARGET_LINK_SPEED_LAST_CHIP_WITHOUT) {
        LogDebug(__FILE__, __LINE__, "%s: IIDMA not supported on device", operation);
        return {nullptr, MORIX_STATUS_TARGET_SPEED_NOT_SUPPORTED};
    }
    return {device, MORIX_SUCCESS};
}

// The walk of every target; `stopped_at` the target it ended at.
struct AllTargetsWalk {
    // Starts as success, so a port with an empty target list leaves the walk with success too. The
    // recorded flag is what lets the caller tell that case apart.
    MorixStatus result = MORIX_SUCCESS;
    bool recorded = false;
    bool nvme_skipped = false;
    const SDMTarget* stopped_at = nullptr;
};

// Stops at the first target that fails. Targets before it keep the speed they were given, and
// those after it are not touched.
AllTargetsWalk set_every_target(const SDMDevice& device, std::uint32_t speed) {
    constexpr const char* kName = "FC_SetTargetLinkSpeedToAlltargets";
    AllTargetsWalk walk;
    const int chip = CoreGetYDQType(&device);
    for (const SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next) {
        // NVMe targets are passed over without an entry in the list and don't end the walk. The
        // flag is kept so that the caller can report that not every target was set.
        if ((t->TargetFlags & SDM_TARGET_FLAG_NVME) != 0) {
            walk.nvme_skipped = true;
            continue;
        }
        const std::optional<std::uint32_t> recorded = record_speed(device, *t, speed);
        if (!recorded) {
            walk.stopped_at = t;
            walk.result = MORIX_STATUS_TARGET_SPEED_NOT_SET;
            return walk;
        }
        // Set as soon as one target has an entry, before the speed is checked. A refused speed on
        // the first target is therefore reported as invalid and not as a missing target.
        walk.recorded = true;
        if (!speed_allowed(kName, false, chip, *recorded, *t)) {
            walk.stopped_at = t;
            walk.result = MORIX_STATUS_TARGET_SPEED_INVALID;
            return walk;
        }
        walk.result = program_speed(kName, device, *t, *recorded);
        if (walk.result != MORIX_SUCCESS) {
            walk.stopped_at = t;
            return walk;
        }
    }
    return walk;
}

}  // namespace

MorixStatus FC_UpdatePortProperty(MORIX_SDMDevice* device) {
    if (device == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    DEVICEPORTPROPERTY property{};
    // The property is read with the handle of the caller's copy, while the record found above
    // serves the two fabric name lookups.
    const SDStatusCode status = SDGetHbaDevicePortProperty(static_cast<int>(device->DeviceHandle), 0, &property);
    if (status == SD_ERR_NONE) {
        // Replaced only after a good read, so on failure the copy keeps its old values. The fabric
        // names are filled in afterwards because this assignment overwrites the whole property,
        // names included.
        device->DevicePortProperty = property;
        DEVICEPORTPROPERTY& fresh = device->DevicePortProperty;
        CoreGetPrincipalFabricWWN(d, fresh.PrincipalFabricWWN, sizeof fresh.PrincipalFabricWWN);
        CoreGetAdjacentFabricWWN(d, fresh.AdjacentFabricWWN, sizeof fresh.AdjacentFabricWWN);
    }
    return map_status(kPropertyMap, status);
}

MorixStatus FC_UpdateDiscTargetProperty(MORIX_SDMDevice* device, std::uint16_t target_id) {
    if (device == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // Searches the target list of the caller's copy, and the property refreshed below is the
    // copy's too. The record only supplies the handle to read with.
    MORIX_SDMTarget* target = target_by_id(device->TargetList.Head, target_id);
    if (target == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_UpdateDiscTargetProperty() : Target not found");
        return MORIX_STATUS_TARGET_NOT_FOUND;
    }
    // The position is counted in the copy's list and is just a first guess at the driver's entry;
    // refresh_by_identity compares identities before it takes anything over.
    return refresh_by_identity(*d, position_of(device->TargetList.Head, target), target->DiscTargetProperty);
}

MorixStatus FC_GetTargetLinkSpeed(const MORIX_SDMDevice* device, std::uint16_t target_id, std::uint32_t* speed) {
    if (speed == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // Searches the record's own list, unlike FC_UpdateDiscTargetProperty. A target that exists
    // only in the caller's copy is not found.
    const SDMTarget* target = target_by_id(d->DeviceTargetList.Head, target_id);
    if (target == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_GetTargetLinkSpeed : Target not found");
        return MORIX_STATUS_TARGET_NOT_FOUND;
    }
    return map_status(kSpeedReadMap, static_cast<std::uint32_t>(GetFCTargetLinkSpeed(d, target, speed)));
}

MorixStatus FC_SetTargetLinkSpeed(const MORIX_SDMDevice* device, std::uint16_t target_id, std::uint32_t speed) {
    constexpr const char* kName = "FC_SetTargetLinkSpeed";
    // The device access comes first and the settings lock second, in both setters. Keeping one
    // order means that two setters can't each wait for the lock the other holds.
    const SharedDeviceAccess access;
    const SetterPort port = setter_port(kName, device);
    if (port.device == nullptr) return port.refusal;
    const SDMDevice& d = *port.device;
    const std::lock_guard settings(target_settings_lock());
    const EmptiedSettings emptied;
    const SDMTarget* target = target_by_id(d.DeviceTargetList.Head, target_id);
    // An unknown id and a failed entry in the settings list both end up empty, so both are
    // reported as MORIX_STATUS_TARGET_NOT_FOUND.
    const std::optional<std::uint32_t> recorded =
        target == nullptr ? std::nullopt : record_speed(d, *target, speed);
    if (!recorded) {
        LogDebug(__FILE__, __LINE__, "FC_SetTargetLinkSpeed: target not found");
        return MORIX_STATUS_TARGET_NOT_FOUND;
    }
    // Checked on the recorded speed before the driver is called, so a refused code leaves the
    // target's speed as it was.
    if (!speed_allowed(kName, true, CoreGetYDQType(&d), *recorded, *target)) return MORIX_STATUS_TARGET_SPEED_INVALID;
    return program_speed(kName, d, *target, *recorded);
}

MorixStatus FC_SetTargetLinkSpeedToAlltargets(const MORIX_SDMDevice* device, std::uint32_t speed,
                                              std::uint8_t* failed, std::uint32_t failed_size) {
    const SharedDeviceAccess access;
    const SetterPort port = setter_port("FC_SetTargetLinkSpeedToAlltargets", device);
    if (port.device == nullptr) return port.refusal;
    AllTargetsWalk walk;
    {
        // The inner block empties the list and then releases the lock before the outcome is worked
        // out. The device access outlives it, which keeps walk.stopped_at usable below.
        const std::lock_guard settings(target_settings_lock());
        const EmptiedSettings emptied;
        walk = set_every_target(*port.device, speed);
    }
    // True for an empty list and for a port with NVMe targets only, but also when the first entry
    // could not be added. The failed buffer is not written in these cases.
    if (!walk.recorded) {
        LogDebug(__FILE__, __LINE__, "FC_SetTargetLinkSpeedToAlltargets: target not found");
        return MORIX_STATUS_TARGET_NOT_FOUND;
    }
    // Comes after the test above, so it needs at least one target that was set. Two targets set
    // and one NVMe target skipped give MORIX_STATUS_TARGET_SPEED_NOT_SET, with a zeroed buffer
    // because stopped_at is null.
    if (walk.result == MORIX_SUCCESS && walk.nvme_skipped) walk.result = MORIX_STATUS_TARGET_SPEED_NOT_SET;
    if (walk.result == MORIX_SUCCESS) return MORIX_SUCCESS;
    if (failed != nullptr) {
        std::fill_n(failed, failed_size, 0);
        // The port name is copied whole or not at all. A buffer too small for it holds only zeros,
        // which looks the same as a walk that no target stopped.
        if (walk.stopped_at != nullptr && failed_size >= sizeof walk.stopped_at->DiscTargetProperty.PortWWN)
            std::copy_n(walk.stopped_at->DiscTargetProperty.PortWWN, sizeof walk.stopped_at->DiscTargetProperty.PortWWN,
                        failed);
    }
    return walk.result;
}

MorixStatus FC_GetPortIndex(const MORIX_SDMDevice* device, std::uint32_t* index) {
    if (index == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *index = 0;
    // The index was set to 0 just before, so a caller that gets this or the next refusal reads 0.
    // That is no sign of success; only the status tells.
    if (device == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_GetPortIndex: pDevice is NULL");
        return MORIX_STATUS_NO_COMPATIBLE_DEVICE;
    }
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_GetPortIndex: Device not found");
        return MORIX_STATUS_INVALID_ARGUMENT;
    }
    *index = static_cast<std::uint32_t>(GetPortIndex(d));
    return MORIX_SUCCESS;
}

}  // namespace morix::api::fc

// The binding state of the device database written into the failover
// layer: the port's current failover lists merged with its configured
// targets and saved to the persistent store, the binding state written back
// to the driver or the store, every port applied followed by a rebuild, and
// one target of a port swapped for another.
#include "morix/persistconfig.h"

#include "persist_apply.h"
#include "target_commands.h"
#include "target_discovery.h"
#include "targetmatch.h"

#include "morix/bk_persist.h"
#include "morix/bkfoapi.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "morix/discovery.h"

#include "brenik/byteorder.h"
#include "bksdm/sd_api.h"
#include "morix_boundary.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

namespace morix::inventory::apply {
namespace {

constexpr std::uint16_t kCurrent = 0;     // the driver's lists
constexpr std::uint16_t kPersistent = 1;  // the persistent store
constexpr std::uint8_t kAllLunsEnabled = FO_LUN_ENABLED;
// The TargetBindingState value that keeps a target out of both merged lists, whatever its control
// bytes say.
constexpr std::uint32_t kUnbound = 1;
constexpr std::uint16_t kAgentReady = 0x1;
// Storage arrays whose LUNs a newly configured target starts without.
constexpr std::string_view kDisabledArrayVendor = "Jyv";
// Standard SCSI inquiry data carries the vendor identification from byte 8 on.
constexpr std::size_t kInquiryVendorAt = 8;

// The eight WWN bytes come first in the text and the two control bytes last, the order in which
// log_unconfigured passes them on. The unbound messages given to it further down must keep that
// order too.
const char* kUnconfiguredLun =
    "Not adding unconfigured/unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to FOLunDataList "
    "[mp=%02x, nmp=%02x]";
const char* kUnconfiguredTarget =
    "Not adding unconfigured/unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to FOPortSummaryList "
    "[mp=%02x, nmp=%02x]";

const std::uint8_t* port_name(const SDMTarget& target) { return target.DiscTargetProperty.PortWWN; }
// List entries store bus and target numbers in one byte, so higher bits are dropped: target ID
// 0x0102 is written as 0x02.
std::uint8_t low_byte(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

void log_unconfigured(const char* format, const SDMTarget& target) {
    log_with_wwn_first(MESSAGE_TYPE_DEBUG, format, port_name(target), target.TargetMultipathControl,
                       target.TargetNewMultipathControl);
}

// The target's own mask byte at each LUN number a LUN list can hold, or
// `disabled` 0 for every LUN; larger LUN numbers are logged and skipped.
void put_lun_masks(const SDMTarget& target, TGT_LUN_DATA_ENTRY& entry, bool disabled = false) {
    for (const SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next) {
        if (lun->LunID >= FO_MAX_LUNS) {
            log_with_wwn(MESSAGE_TYPE_DEBUG,
                         "LUN %u of target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) is beyond "
                         "the LUN masks; left out",
                         port_name(target), static_cast<unsigned>(lun->LunID));
            continue;
        }
        // Only LUN numbers that have a record are written. The other bytes keep what the caller
        // put there: the driver's masks for a copied entry, or "enabled" for a new one.
        entry.Data[lun->LunID] = disabled ? 0 : lun->LunNewData;
    }
}

bool has_own_masks(const SDMTarget& target) { return (target.TargetAgentFlags & kAgentOwnLunMasks) != 0; }

// True only for the step from configured to not configured. A target that already carried
// kNotConfigured is not being disabled, and update_lun_list then writes its own masks instead of
// zeros.
bool being_disabled(const SDMTarget& target) {
    return (target.TargetMultipathControl & kNotConfigured) == 0 &&
           (target.TargetNewMultipathControl & kNotConfigured) != 0;
}

// Whether a list of FO_LIST_ENTRIES holding `count` has room for the
// target's entry; a full list leaves it out, logged.
bool room_for(std::uint16_t count, const std::uint8_t* port, const char* list_name) {
    if (count < FO_LIST_ENTRIES) return true;
    log_with_wwn(MESSAGE_TYPE_WARNING, "%s is full; target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) left out", port,
                 list_name);
    return false;
}

bool names_match(const std::uint8_t* node, const std::uint8_t* port, const SDMTarget& target) {
    return same_wwn(node, target.DiscTargetProperty.NodeWWN) && same_wwn(port, target.DiscTargetProperty.PortWWN);
}

bool lun_list_has(const TGT_LUN_DATA_LIST& list, const SDMTarget& target) {
    const auto used = std::span(list.DataEntry, failover_list_entries(list.EntryCount));
    return std::any_of(used.begin(), used.end(),
                       [&](const TGT_LUN_DATA_ENTRY& e) { return names_match(e.NodeName, e.PortName, target); });
}

// The flag picks the identity that counts as "already listed". By name, node and port names must
// both match. Otherwise the port ID alone decides, so a target is taken as present when an entry
// has its port ID even if the names differ.
bool target_list_has(const FoPortSummaryList& list, const SDMTarget& target, bool by_port_name) {
    const auto used = std::span(list.Entry, failover_list_entries(list.EntryCount));
    return std::any_of(used.begin(), used.end(), [&](const FoPortSummaryEntry& e) {
        return by_port_name ? names_match(e.NodeName, e.PortName, target)
                            : same_port_id(e.PortId, target.DiscTargetProperty.PortID);
    });
}

// Every LUN starts enabled, and the target's own masks are laid over that. With own masks and
// records for LUNs 0 and 3, only Data[0] and Data[3] take their LunNewData; all other LUN numbers
// stay FO_LUN_ENABLED. Without kAgentOwnLunMasks the records are not consulted at all.
TGT_LUN_DATA_ENTRY new_lun_entry(const SDMTarget& target) {
    TGT_LUN_DATA_ENTRY entry{};
    std::memcpy(entry.NodeName, target.DiscTargetProperty.NodeWWN, kWwnSize);
    std::memcpy(entry.PortName, target.DiscTargetProperty.PortWWN, kWwnSize);
    entry.TargetId = low_byte(target.DiscTargetProperty.TargetID);
    std::memset(entry.Data, kAllLunsEnabled, sizeof entry.Data);
    if (has_own_masks(target)) put_lun_masks(target, entry);
    return entry;
}

// Bytes 0-1, 4-7 and 10-11 of a target entry carry no field of their own.
FoPortSummaryEntry new_target_entry(const SDMTarget& target) {
    FoPortSummaryEntry entry{};
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    entry.Reserved0[0] = entry.Reserved0[1] = 0xFF;
    entry.BusNumber = low_byte(p.BusNumber);
    entry.TargetId = low_byte(p.TargetID);
    // Stored least significant byte first whatever the host's byte order: flags 0x00000102 become
    // 02 01 00 00.
    brenik::le::store32(entry.Reserved4, target.TargetFlags);
    entry.Control = target.TargetNewMultipathControl;
    // The base LUN number begins one byte into Reserved9, which puts it at bytes 10-11 of the
    // entry.
    brenik::le::store16(entry.Reserved9 + 1, target.TargetBaseLunNumber);
    std::memcpy(entry.PortId, p.PortID, kPortIdSize);
    std::memcpy(entry.NodeName, p.NodeWWN, kWwnSize);
    std::memcpy(entry.PortName, p.PortWWN, kWwnSize);
    return entry;
}

// The storage-array rule: a newly configured target of such an array, not
// yet in the persistent store, starts with every LUN disabled when the
// host asks for it. The host information this system gathers carries no
// word for that (its record ends with the failover driver's version text),
// so no host asks yet.
bool host_disables_new_array_luns() { return false; }

void apply_array_rule(const SDMDevice& device, const SDMTarget& target, bool stored, TGT_LUN_DATA_ENTRY& entry) {
    InquiryData data{};
    SenseBuffer sense{};
    if (standard_inquiry(device, target, 0, data, sense) != SD_ERR_NONE) return;
    // Only as many characters as kDisabledArrayVendor has are compared, so padding or further text
    // in the vendor field does not prevent a match.
    const std::string_view vendor(reinterpret_cast<const char*>(data.data()) + kInquiryVendorAt,
                                  kDisabledArrayVendor.size());
    if (vendor != kDisabledArrayVendor || stored || !host_disables_new_array_luns()) return;
    log_with_wwn(MESSAGE_TYPE_DEBUG,
                 "Disabling luns for newly configured T8V2 (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) in D",
                 port_name(target));
    std::memset(entry.Data, 0, sizeof entry.Data);
}

}  // namespace

// Decides from the old control byte (mp) and the new one (nmp). An unconfigured target with no new
// setting is refused, and so is a configured one that is being turned off. A target with
// kNotConfigured in both bytes still passes unless nmp equals kUnset, and this is where the rule
// differs from configured_for_target_list.
bool configured_for_lun_list(const SDMTarget& target) {
    const std::uint8_t mp = target.TargetMultipathControl;
    const std::uint8_t nmp = target.TargetNewMultipathControl;
    if ((mp & kNotConfigured) != 0 && nmp == kUnset) return false;
    if ((mp & kNotConfigured) == 0 && (nmp & kNotConfigured) != 0) return false;
    return target.TargetBindingState != kUnbound;
}

bool configured_for_target_list(const SDMTarget& target) {
    const std::uint8_t mp = target.TargetMultipathControl;
    const std::uint8_t nmp = target.TargetNewMultipathControl;
    if ((mp & kNotConfigured) != 0 && nmp == kUnset) return false;
    // Stricter than the LUN list rule: a new control byte with kNotConfigured is refused whatever
    // the old byte was.
    if ((nmp & kNotConfigured) != 0) return false;
    return target.TargetBindingState != kUnbound;
}

// Works in two passes that only append to `fresh`, so its count must be valid on entry. The first
// keeps the driver's entries, in their order, whose target is known and configured; the second
// adds configured targets not yet listed. With driver entries A, B, C and database targets A, C,
// D, where C is unconfigured, B is dropped as unknown, C is refused in both passes, and `fresh`
// ends as A, D.
void merge_lun_lists(SDMDevice& device, const TGT_LUN_DATA_LIST& current, TGT_LUN_DATA_LIST& fresh) {
    for (std::size_t i = 0; i < failover_list_entries(current.EntryCount); ++i) {
        const TGT_LUN_DATA_ENTRY& entry = current.DataEntry[i];
        SDMTarget* target = FindTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName);
        if (target == nullptr) continue;
        if (!configured_for_lun_list(*target)) {
            log_unconfigured(kUnconfiguredLun, *target);
            continue;
        }
        if (!room_for(fresh.EntryCount, entry.PortName, "FOLunDataList")) continue;
        TGT_LUN_DATA_ENTRY& added = fresh.DataEntry[fresh.EntryCount++];
        // The whole driver entry is copied before the masks are laid over it, so its masks for LUN
        // numbers without a record survive.
        added = entry;
        if (has_own_masks(*target)) put_lun_masks(*target, added);
    }
    for_each_target(device, [&](SDMTarget& target) {
        // Tests the list as it grows, so entries kept by the first pass are not added again and
        // two records with the same names yield one entry.
        if (lun_list_has(fresh, target)) return;
        if (!configured_for_lun_list(target)) {
            log_unconfigured(kUnconfiguredLun, target);
            return;
        }
        log_with_wwn(MESSAGE_TYPE_DEBUG,
                     "Adding newly configured target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to FOLunDataList",
                     port_name(target));
        if (room_for(fresh.EntryCount, port_name(target), "FOLunDataList"))
            fresh.DataEntry[fresh.EntryCount++] = new_lun_entry(target);
    });
}

void merge_target_lists(SDMDevice& device, const FoPortSummaryList& current, FoPortSummaryList& fresh,
                        bool by_port_name) {
    for (std::size_t i = 0; i < failover_list_entries(current.EntryCount); ++i) {
        // Works on a copy because `current` is read-only. The control byte and target ID come from
        // the database; the other fields go over as the driver reported them.
        FoPortSummaryEntry entry = current.Entry[i];
        SDMTarget* target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device, entry.NodeName, entry.PortName, entry.PortId);
        if (target == nullptr) continue;
        if (!configured_for_target_list(*target)) {
            log_unconfigured(kUnconfiguredTarget, *target);
            continue;
        }
        entry.Control = target->TargetNewMultipathControl;
        entry.TargetId = low_byte(target->DiscTargetProperty.TargetID);
        if (room_for(fresh.EntryCount, entry.PortName, "FOPortSummaryList")) fresh.Entry[fresh.EntryCount++] = entry;
    }
    for_each_target(device, [&](SDMTarget& target) {
        // The lookup in the first pass accepts names or port ID, but this check uses just the
        // identity the port binds by, as chosen by the caller.
        if (target_list_has(fresh, target, by_port_name)) return;
        if (!configured_for_target_list(target)) {
            log_unconfigured(kUnconfiguredTarget, target);
            return;
        }
        log_with_wwn_first(MESSAGE_TYPE_DEBUG,
                           "Adding newly configured target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) with target "
                           "0x%x  to FOPortSummaryList",
                           port_name(target), static_cast<unsigned>(target.DiscTargetProperty.TargetID));
        if (room_for(fresh.EntryCount, port_name(target), "FOPortSummaryList"))
            fresh.Entry[fresh.EntryCount++] = new_target_entry(target);
    });
}

// Edits the driver's list in place and neither adds nor removes entries. An entry whose target is
// not in the database goes back unchanged. `stored` serves only to tell whether a port name
// already had persistent data.
void update_lun_list(SDMDevice& device, TGT_LUN_DATA_LIST& current, const TGT_LUN_DATA_LIST& stored) {
    for (std::size_t i = 0; i < failover_list_entries(current.EntryCount); ++i) {
        TGT_LUN_DATA_ENTRY& entry = current.DataEntry[i];
        SDMTarget* target = FindTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName);
        if (target == nullptr) continue;
        if (target->TargetBindingState == kUnbound) {
            // Changes the database record, not just the entry, and must happen before the tests
            // below read it. For an unbound target with mp clear, being_disabled then becomes
            // true, so its recorded LUNs are masked with 0 if it has own masks; newly_configured
            // is false for any unbound target.
            target->TargetNewMultipathControl = kNotConfigured;
            log_unconfigured(
                "LUN Not adding unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to "
                "FOPortSummaryList [mp=%02x, nmp=%02x]",
                *target);
        }
        const auto stored_used = std::span(stored.DataEntry, failover_list_entries(stored.EntryCount));
        const bool has_stored = std::any_of(stored_used.begin(), stored_used.end(), [&](const TGT_LUN_DATA_ENTRY& s) {
            // The port name alone decides; an entry stored under another node name still counts as
            // earlier data.
            return same_wwn(s.PortName, entry.PortName);
        });
        if (has_stored)
            log_with_wwn(MESSAGE_TYPE_DEBUG,
                         "Port (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) has previous persistent data...",
                         entry.PortName);
        entry.TargetId = low_byte(target->DiscTargetProperty.TargetID);
        if (has_own_masks(*target)) put_lun_masks(*target, entry, being_disabled(*target));
        // Limits the inquiry in apply_array_rule to targets going from unconfigured to configured,
        // so that other entries cost no command to the device.
        const bool newly_configured = (target->TargetAgentFlags & kAgentReady) != 0 &&
                                      (target->TargetMultipathControl & kNotConfigured) != 0 &&
                                      (target->TargetNewMultipathControl & kNotConfigured) == 0;
        if (newly_configured) apply_array_rule(device, *target, has_stored, entry);
    }
}

// Like update_lun_list, this edits in place and keeps the number of entries. Entries without a
// matching target are logged and written back as they were read.
void update_target_list(SDMDevice& device, FoPortSummaryList& list) {
    for (std::size_t i = 0; i < failover_list_entries(list.EntryCount); ++i) {
        FoPortSummaryEntry& entry = list.Entry[i];
        SDMTarget* target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device, entry.NodeName, entry.PortName, entry.PortId);
        if (target == nullptr) {
            log_with_wwn_first(MESSAGE_TYPE_DEBUG,
                               "Target Not found from FO data WWPN (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x), PID "
                               "(%02x:%02x:%02x)",
                               entry.PortName, entry.PortId[0], entry.PortId[1], entry.PortId[2]);
            continue;
        }
        if (target->TargetBindingState == kUnbound) {
            // Set directly in the entry, so an unbound target is turned off here even if
            // update_lun_list did not meet it and its record still holds another new control byte.
            entry.Control = kNotConfigured;
            log_unconfigured(
                "Target Not adding unbound target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) to "
                "FOPortSummaryList [mp=%02x, nmp=%02x]",
                *target);
        } else {
            entry.Control = target->TargetNewMultipathControl;
        }
        entry.TargetId = low_byte(target->DiscTargetProperty.TargetID);
    }
}

namespace {

// Gives the caller an owning block that must be tested for null before use. save_lun_lists relies
// on the zero fill: merge_lun_lists appends at fresh.EntryCount, which has to start at 0.
template <class T>
morix::CoreBlock<T> zeroed() {
    return morix::CoreBlock<T>(static_cast<T*>(CoreZMalloc(sizeof(T))));
}

// Logs a failed failover call as "<operation>: <what> (0x%x) (%s)".
void log_status(int type, const char* operation, const char* what, std::uint32_t status) {
    CoreLogMessage(type, "%s: %s (0x%x) (%s)", operation, what, status, SDGetErrorString(status));
}

// Bundles what each failover call needs for one port. The device is held by reference and must
// outlive the Port; the key is a copy owned here, because the calls take its address.
struct Port {
    SDMDevice& device;
    FoAdapterKey key;
    int handle() const { return device.DeviceHandle; }
    std::uint16_t instance() const { return static_cast<std::uint16_t>(device.DeviceNumber); }
};

// Reads the driver's list, merges it with the database and writes the result to the persistent
// store. The driver's own list is not written, and a failed read or allocation returns before
// anything is stored.
int save_lun_lists(Port& port) {
    constexpr const char* kOp = "SaveLinuxDeviceConfiguration";
    auto current = zeroed<TGT_LUN_DATA_LIST>();
    auto fresh = zeroed<TGT_LUN_DATA_LIST>();
    if (current == nullptr || fresh == nullptr) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to allocate memory for Lun data", kOp);
        return CORE_FAILURE;
    }
    if (const std::uint32_t s = ISDFoGetLunData(port.handle(), port.instance(), &port.key, current.get(), kCurrent);
        s != 0) {
        log_status(MESSAGE_TYPE_ERROR, kOp, "Unable to get lun data", s);
        return CORE_FAILURE;
    }
    merge_lun_lists(port.device, *current, *fresh);
    if (const std::uint32_t s = ISDFoSetLunData(port.handle(), port.instance(), &port.key, fresh.get(), kPersistent);
        s != 0) {
        log_status(MESSAGE_TYPE_ERROR, kOp, "Unable to update lun data -", s);
        return CORE_FAILURE;
    }
    return 0;
}

int save_target_lists(Port& port) {
    constexpr const char* kOp = "SaveLinuxDeviceConfiguration";
    FoPortSummaryList current{};
    FoPortSummaryList fresh{};
    if (const std::uint32_t s = ISDFoGetTargetData(port.handle(), port.instance(), &port.key, &current, kCurrent);
        s != 0) {
        // Logged as a warning only, yet it ends the save just like the errors do; nothing is
        // written to the store for the targets.
        log_status(MESSAGE_TYPE_WARNING, kOp, "Unable to get target data", s);
        return CORE_FAILURE;
    }
    merge_target_lists(port.device, current, fresh, binds_by_port_name(port.device));
    if (const std::uint32_t s = ISDFoSetTargetData(port.handle(), port.instance(), &port.key, &fresh, kPersistent);
        s != 0) {
        log_status(MESSAGE_TYPE_ERROR, kOp, "Unable to update target data -", s);
        return CORE_FAILURE;
    }
    return 0;
}

// The persistent store's answers for "nothing stored yet".
bool no_stored_configuration(std::uint32_t status) {
    return status == SD_ERR_OLD_OPTION_FORM || status == SD_ERR_PERSIST_DATA;
}

int update_lun_lists(Port& port, std::uint16_t persistent) {
    constexpr const char* kOp = "UpdateDeviceConfiguration";
    auto current = zeroed<TGT_LUN_DATA_LIST>();
    auto stored = zeroed<TGT_LUN_DATA_LIST>();
    if (current == nullptr || stored == nullptr) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to allocate memory for Lun data", kOp);
        return CORE_FAILURE;
    }
    std::uint32_t s = ISDFoGetLunData(port.handle(), port.instance(), &port.key, current.get(), kCurrent);
    // The second read runs only if the first succeeded, so a failure reading the driver's list is
    // not hidden by a later good status.
    if (s == 0) s = ISDFoGetLunData(port.handle(), port.instance(), &port.key, stored.get(), kPersistent);
    if (no_stored_configuration(s)) {
        // Clears whatever the unsuccessful read may have left behind. With a count of 0,
        // update_lun_list finds no earlier data for any port, and an empty store is not treated as
        // a failure.
        std::memset(stored.get(), 0, sizeof *stored);
        s = 0;
    }
    if (s != 0) {
        log_status(MESSAGE_TYPE_ERROR, kOp, "Unable to get lun data", s);
        return CORE_FAILURE;
    }
    update_lun_list(port.device, *current, *stored);
    // The list always starts from the driver's copy; `persistent` chooses only where it goes, with
    // 0 for the driver and 1 for the store.
    if (s = ISDFoSetLunData(port.handle(), port.instance(), &port.key, current.get(), persistent); s != 0) {
        log_status(MESSAGE_TYPE_ERROR, kOp, "Unable to update lun data -", s);
        return CORE_FAILURE;
    }
    return 0;
}

int update_target_lists(Port& port, std::uint16_t persistent) {
    constexpr const char* kOp = "UpdateDeviceConfiguration";
    FoPortSummaryList list{};
    if (const std::uint32_t s = ISDFoGetTargetData(port.handle(), port.instance(), &port.key, &list, kCurrent);
        s != 0) {
        log_status(MESSAGE_TYPE_WARNING, kOp, "Unable to get target data", s);
        return CORE_FAILURE;
    }
    update_target_list(port.device, list);
    if (const std::uint32_t s = ISDFoSetTargetData(port.handle(), port.instance(), &port.key, &list, persistent);
        s != 0) {
        log_status(MESSAGE_TYPE_ERROR, kOp, "Unable to update target data -", s);
        return CORE_FAILURE;
    }
    return 0;
}

// Builds the record handed to the driver for a swap. It takes the control byte now in force, not
// the new one that new_target_entry uses, and keeps bus and target numbers at the width of the
// property fields rather than cutting them to a byte.
DEVICEINFOENTRY describe(const SDMTarget& target) {
    DEVICEINFOENTRY entry{};
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    std::memcpy(entry.NodeWWN, p.NodeWWN, kWwnSize);
    std::memcpy(entry.PortWWN, p.PortWWN, kWwnSize);
    std::memcpy(entry.PortID, p.PortID, kPortIdSize);
    entry.ControlFlags = target.TargetMultipathControl;
    entry.TargetAddress.BusNumber = p.BusNumber;
    entry.TargetAddress.TargetID = p.TargetID;
    entry.DeviceFlags = target.TargetFlags;
    entry.LoopID = target.TargetLoopID;
    entry.BaseLunNumber = target.TargetBaseLunNumber;
    return entry;
}

}  // namespace
}  // namespace morix::inventory::apply

using namespace morix::inventory;
using namespace morix::inventory::apply;

extern "C" {

int SaveDeviceConfiguration(SDMDevice* device) { return SaveLinuxDeviceConfiguration(device); }

int SaveLinuxDeviceConfiguration(SDMDevice* device) {
    if (device == nullptr) return CORE_FAILURE;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        Port port{*device, failover_key(*device, true)};
        // The LUN lists are saved first, and a failure there leaves the target lists unsaved.
        // There is no rollback: if the target lists fail afterwards, the new LUN lists are already
        // in the store.
        if (save_lun_lists(port) != 0) return CORE_FAILURE;
        return save_target_lists(port);
    });
}

int UpdateDeviceConfiguration(SDMDevice* device, uint16_t persistent) {
    if (device == nullptr) return CORE_FAILURE;
    // A port without targets is a success, and no failover call is made for it.
    if (device->DeviceTargetList.Head == nullptr) return 0;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        Port port{*device, failover_key(*device, true)};
        if (update_lun_lists(port, persistent) != 0) return CORE_FAILURE;
        return update_target_lists(port, persistent);
    });
}

// Starts as a failure, so an empty device list returns CORE_FAILURE. The first port that fails
// ends the loop: with ports 1, 2 and 3 and a failure on 2, port 1 stays applied, 3 is not touched,
// and the failure is returned.
int ApplyDeviceConfiguration(void) {
    int result = CORE_FAILURE;
    for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next) {
        // Runs before the save, so targets found here can be picked up by the second pass of the
        // merges.
        CheckAndAddNewTargets(device);
        result = SaveDeviceConfiguration(device);
        // Saving comes first, so when this call reads the store back it already sees the list
        // merged a moment ago. kCurrent sends the updated lists to the driver.
        if (result == 0) result = UpdateDeviceConfiguration(device, kCurrent);
        if (result != 0) break;
    }
    // Runs after a failure as well, and stays outside the loop because the loop is still walking
    // the device list that the rebuild replaces.
    CoreReinitializeDevices(1);
    return result;
}

int CoreTargetDeviceReplacement(SDMDevice* device, const uint8_t* oldNodeName, const uint8_t* oldPortName,
                                const uint8_t* oldPortId, const uint8_t* newNodeName, const uint8_t* newPortName,
                                const uint8_t* newPortId) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        if (device == nullptr || oldNodeName == nullptr || oldPortName == nullptr || oldPortId == nullptr ||
            newNodeName == nullptr || newPortName == nullptr || newPortId == nullptr)
            return CORE_FAILURE;
        // Both targets must already be in the database, each found by its names or its port ID. If
        // either is missing, the function returns before the driver is asked for anything.
        const SDMTarget* old_target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, oldNodeName, oldPortName, oldPortId);
        if (old_target == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_WARNING, "CoreTargetDeviceReplacement: Unable to find old device");
            return CORE_FAILURE;
        }
        const SDMTarget* new_target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(device, newNodeName, newPortName, newPortId);
        if (new_target == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_WARNING, "CoreTargetDeviceReplacement: Unable to find new device");
            return CORE_FAILURE;
        }
        // The swap gets copies of both descriptions, so the call works on these entries and not on
        // the database records.
        DEVICEINFOENTRY old_entry = describe(*old_target);
        DEVICEINFOENTRY new_entry = describe(*new_target);
        if (const SDStatusCode s = SDSwapTargetDevice(device->DeviceHandle, &old_entry, &new_entry); s != SD_ERR_NONE) {
            CoreLogMessage(MESSAGE_TYPE_ERROR,
                           "CoreTargetDeviceReplacement: Failed to perform device replacement (0x%x) (%s)", s,
                           SDGetErrorString(s));
            return CORE_FAILURE;
        }
        // Only a successful swap triggers the rebuild. It comes last because old_target and
        // new_target point into the lists being rebuilt and must not be used after it.
        CoreReinitializeDevices(1);
        return 0;
    });
}

}  // extern "C"

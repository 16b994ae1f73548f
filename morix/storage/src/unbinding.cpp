// Removing persistent target bindings. One target leaves the binding list
// and the rest is saved; the all-targets commands have the device
// inventory delete the port's persistent entries and, under the driver
// feature command, rewrite the port's persistent LUN data from the driver's.
#include "morix/unbinding.h"

#include "bindingsave_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "targetitems_internal.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "morix/bindingsave.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/persistconfig.h"
#include "morix/print.h"
#include "morix/targetitems.h"
#include "morix/targetlookup.h"
#include "morix/xml_report.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace {

using namespace morix::storage;
using morix::colon_wwn;
using morix::inventory::format_message;
using morix::inventory::is_zero_wwn;
using morix::inventory::same_wwn;

// Names no adapter, unlike port_changed, because DeleteAllTargetPersistentBindingAllHBAs sends it
// once, after its loop over the whole device list.
constexpr const char* kAllChanged =
    "Configuration changed. Changes have been saved to persistent storage.\nYou must reload the BKA driver "
    "module/rebuild the RAM\ndisk in order for the saved configuration to become effective.";
// What rewrite_lun_data returns when the driver refuses the write. A failed read returns the
// driver's own status instead.
constexpr int kRewriteFailed = -1;

std::string port_changed(const SDMDevice& device) {
    return format_message(
        "Configuration changed on HBA %u (WWPN %s). Changes have been saved to persistent storage.\nYou must reload "
        "the BKA driver module/rebuild the RAM disk in order for the saved configuration to become effective.",
        device.DeviceNumber, colon_wwn(device.DevicePortProperty.WWN).data());
}
std::string not_deleted(const SDMDevice& device) {
    return format_message("Unable to delete existing target persistent data on this HBA %u)!", device.DeviceNumber);
}
std::string no_binding_data(const SDMDevice& device) {
    return format_message("Configuration aborted with this HBA %u). No persistent binding data found!",
                          device.DeviceNumber);
}

// The all-targets commands of one port leave the report's main header and
// footer to the all-adapters command.
bool framed_per_port() { return bAllHBA == 0; }

// The driver's current LUN data into `current`, then the persistent data
// into `stored`; "nothing stored" from the last read empties `stored`.
std::uint32_t read_lun_lists(SDMDevice& device, TGT_LUN_DATA_LIST& current, TGT_LUN_DATA_LIST& stored) {
    // The last argument picks the source: false for the driver's current data, true for the
    // persistent data. The no-data status has to be tested ahead of the general failure test,
    // which would otherwise hand it to the caller as an error.
    std::uint32_t status = read_failover_luns(device, current, false);
    if (is_no_data_status(status)) {
        // The driver has no LUN data: nothing of it to carry over.
        std::memset(&stored, 0, sizeof stored);
        // Returning here skips the persistent read. The caller sees success and goes on with the
        // zeroed `stored`.
        return 0;
    }
    if (status != 0) return status;
    status = read_failover_luns(device, stored, true);
    // A port that never had LUN data saved is a normal case, so it counts as success and the
    // rewrite goes ahead.
    return is_no_data_status(status) ? 0 : status;
}

// Every LUN of the port enabled; the driver's current LUN data written as
// the persistent data, each entry of a discovered target carrying the
// target's ID.
int rewrite_lun_data(SDMDevice& device) {
    // The OR sets the enabled bit and leaves the other bits of each selection as they were. It
    // runs before the lists are allocated and read, so the selections stay changed even when a
    // later step fails.
    for (SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next)
        for (SDMLun* lun = t->TargetLunList.Head; lun != nullptr; lun = lun->Next)
            lun->LunNewData = static_cast<std::uint8_t>(lun->LunNewData | FO_LUN_ENABLED);
    auto current = new_lun_list();
    auto stored = new_lun_list();
    if (current == nullptr || stored == nullptr) return 0;
    if (const std::uint32_t status = read_lun_lists(device, *current, *stored); status != 0)
        return static_cast<int>(status);
    // The previous entries serve only the debug line below; nothing of them goes into the data
    // that is written.
    const auto previous = used_entries(std::as_const(*stored));
    // Entries are taken by reference, so the target ID set below lands in `current`, the list
    // passed to the driver.
    for (TGT_LUN_DATA_ENTRY& entry : used_entries(*current)) {
        // Both names must match. An entry without a discovered target keeps the ID the driver gave
        // it and is still written with the rest.
        const SDMTarget* target = FindTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName);
        if (target == nullptr) continue;
        const std::uint8_t* port = target->DiscTargetProperty.PortWWN;
        for (const TGT_LUN_DATA_ENTRY& old : previous) {
            if (!same_wwn(old.PortName, port)) continue;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Port (%s) has previous persistent data...", colon_wwn(port).data());
            break;
        }
        // The entry holds one byte of the ID: target ID 5 is stored as 5, and 0x105 would be
        // stored as 5 too.
        entry.TargetId = static_cast<std::uint8_t>(target->DiscTargetProperty.TargetID & 0xFF);
    }
    const FoAdapterKey key = morix::inventory::failover_key(device, true);
    const std::uint32_t status = ISDFoSetLunData(device.DeviceHandle, instance_of(device), &key, current.get(), 1);
    if (status == 0) return 0;
    TUVOLogMessage(MESSAGE_TYPE_ERROR, "UpdateDeviceConfiguration: Unable to update lun data - (0x%x) (%s)", status,
                   SDGetErrorString(status));
    return kRewriteFailed;
}

// Steps 4 and 5 of the all-targets commands: delete the entries of the
// adapter port `portName`, report, and under the feature command rewrite
// the LUN data.
int delete_port_entries(SDMDevice& device, const std::uint8_t* portName) {
    // Read once, so the failure and the success message are framed alike.
    const bool framed = framed_per_port();
    // The deletion decides everything after it: when it fails, the port's LUN data is left alone
    // and no success is reported.
    if (ISDFoDeletePersistentDeviceEntry(portName) != 0) {
        binding_message(1, not_deleted(device), false, framed);
        return MORIX_BINDING_NOT_BOUND;
    }
    // Sent before the LUN rewrite, whose outcome reaches the caller only through the return value
    // and the log.
    binding_message(0, port_changed(device), true, framed);
    return bSetFeatures != 0 ? rewrite_lun_data(device) : 0;
}

// Loads the port's bindings into the shared target item list, takes one entry out and lets
// UnbindTargetByNodeName save what remains. The list must be loaded before the deletion and is
// still in use during the save, so freeing it is left to UnbindSingleTarget.
int unbind_single(SDMDevice& device, const std::uint8_t* nodeName) {
    const std::uint32_t mode = binding_mode(device);
    GetTargetItemBindingListfromHBA(&device, mode);
    PrintTargetItemList();
    // The name is looked up among the device's targets, not in the binding list. A bound target
    // that the device does not list therefore ends here, and its binding stays.
    SDMTarget* target = FindTargetInTargetListByWWNN(&device, nodeName);
    if (target == nullptr) {
        binding_message(1, format_message("Configuration aborted. Target %s is not found!", colon_wwn(nodeName).data()));
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    const DISCTARGETPROPERTY& p = target->DiscTargetProperty;
    // The caller gives only a node name; the other three keys come from the target record found. A
    // nonzero answer means the target is known but has no binding, so nothing is saved.
    if (DeleteEntryInTargetItemList(p.NodeWWN, p.PortWWN, p.PortID, p.TargetID) != 0) {
        binding_message(1, format_message("Configuration aborted. Target %s is not persistently bound!",
                                          colon_wwn(p.PortWWN).data()));
        return MORIX_BINDING_NOT_BOUND;
    }
    return UnbindTargetByNodeName(&device, target);
}

// The first of the 32 persistent device entries that names the port, or
// -1; every slot is logged.
int matching_slot(const SDMDevice& device, const std::uint8_t (&names)[PERSIST_ADAPTER_ENTRIES][8]) {
    int match = -1;
    for (std::size_t slot = 0; slot < PERSIST_ADAPTER_ENTRIES; ++slot) {
        const std::uint8_t* name = names[slot];
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UnbindAllTargetsSingleHBA: Configured HBA WWPN %s", colon_wwn(name).data());
        // The loop runs on after a match only for the log; `match >= 0` keeps the first hit, so a
        // port named in slots 2 and 7 gives 2. Zero names are skipped, so an empty slot can never
        // match.
        if (match >= 0 || is_zero_wwn(name) || !same_wwn(name, device.DevicePortProperty.WWN)) continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UnbindAllTargetsSingleHBA: Matched HBA WWPN %s", colon_wwn(name).data());
        match = static_cast<int>(slot);
    }
    return match;
}

int unbind_single_hba(SDMDevice& device) {
    using Names = std::uint8_t[PERSIST_ADAPTER_ENTRIES][8];
    morix::CoreBlock<Names> names(static_cast<Names*>(CoreZMalloc(sizeof(Names))));
    if (names == nullptr) {
        binding_message(1, kNoMemory, false, framed_per_port());
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // A failed read of the entry list and a list without this port both become -1, and both are
    // reported as no binding data.
    const int slot = ISDFoGetPersistentDeviceEntryList(*names) == 0 ? matching_slot(device, *names) : -1;
    if (slot < 0) {
        binding_message(1, no_binding_data(device), false, framed_per_port());
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    // The deletion gets the name as the matched slot stores it, copied out of the list.
    std::array<std::uint8_t, 8> matched{};
    std::memcpy(matched.data(), (*names)[slot], matched.size());
    return delete_port_entries(device, matched.data());
}

// Decides by the port's persistent targets, where unbind_single_hba searches the device entry
// list. Both end in delete_port_entries.
int unbind_specific_hba(SDMDevice& device) {
    const PersistentTargets read = read_persistent_targets(device);
    if (read.status != 0) {
        binding_message(1, read.status == MORIX_TOOL_OUT_OF_MEMORY ? kNoMemory : kUnreadable, false,
                        framed_per_port());
        // Running out of memory keeps its own code; every other read failure is returned as
        // unreadable persistent data.
        return read.status == MORIX_TOOL_OUT_OF_MEMORY ? read.status : MORIX_BINDING_PERSIST_UNREADABLE;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UnbindAllTargetsSpecificHBA: Total Entry = %d...",
                   static_cast<int>(read.entry_count()));
    // A readable but empty binding list stops here, so neither the deletion nor the LUN rewrite is
    // attempted.
    if (read.entry_count() == 0) {
        binding_message(1, no_binding_data(device), false, framed_per_port());
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    return delete_port_entries(device, device.DevicePortProperty.WWN);
}

}  // namespace

extern "C" {

int UnbindSingleTarget(SDMDevice* device, const uint8_t* nodeName) {
    if (device == nullptr) return adapter_not_found();
    // Returns without a message, unlike the missing adapter above.
    if (nodeName == nullptr) return MORIX_BINDING_NO_PERSIST_DATA;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        const int result = unbind_single(*device, nodeName);
        // Releases the item list whichever result unbind_single returned, since it loads the list
        // before its first return.
        FreeTargetItemList();
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UnbindSingleTarget: exit %d", result);
        return result;
    });
}

// Saves the binding list as it stands and ignores the target argument. The caller must already
// have removed the target's entry, as unbind_single does; called on its own, it removes nothing.
int UnbindTargetByNodeName(SDMDevice* device, SDMTarget* /*target*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        if (device == nullptr) return adapter_not_found();
        if (saveTargetPersistentData(device) != 0) {
            binding_message(1, not_deleted(*device));
            return MORIX_BINDING_NOT_BOUND;
        }
        binding_message(0, port_changed(*device), true);
        return 0;
    });
}

int UnbindAllTargetsSpecificHBA(SDMDevice* device, uint32_t /*flag*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        if (device == nullptr) return adapter_not_found(framed_per_port());
        return unbind_specific_hba(*device);
    });
}

int UnbindAllTargetsSingleHBA(SDMDevice* device, uint32_t /*flag*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        if (device == nullptr) return adapter_not_found(framed_per_port());
        return unbind_single_hba(*device);
    });
}

int UnbindAllTargetsAllHBAs(uint32_t flag) {
    // Header and footer enclose the messages of all ports. This relies on bAllHBA being nonzero by
    // now, since framed_per_port would otherwise have each port's message bring its own.
    if (bXmlOutPut != 0) XML_EmitMainHeader();
    // Stays the answer when the list is empty or holds only FCoE adapters, which the loop skips.
    int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (isFCOeHBA(d) == 0) result = UnbindAllTargetsSpecificHBA(d, flag);
    if (bXmlOutPut != 0) XML_EmitMainFooter();
    return result;
}

int removeAllTargetPersistentDataSpecificHBA(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        // Only tests that the persistent data can be read. The entry count is not looked at, so a
        // port without bindings goes on to the deletion as well.
        if (read_persistent_targets(*device).status != 0) {
            zefxPrint("%s\n", kUnreadable);
            return MORIX_BINDING_PERSIST_UNREADABLE;
        }
        // The library's status is returned unchanged; DeleteAllTargetPersistentBindingAllHBAs
        // tests it only for nonzero.
        const int status = static_cast<int>(ISDFoDeletePersistentDeviceEntry(device->DevicePortProperty.WWN));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "removeAllTargetPersistentDataSpecificHBA: return %d\n", status);
        return status;
    });
}

int DeleteAllTargetPersistentBindingAllHBAs(void) {
    if (GetMyDeviceList()->Head == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        // One failing adapter does not stop the others. Each failure overwrites the text, so if
        // the first and third adapters fail, the message names the third.
        std::string failure;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            if (removeAllTargetPersistentDataSpecificHBA(d) != 0) failure = not_deleted(*d);
        if (!failure.empty()) {
            binding_message(1, failure);
            return MORIX_BINDING_NOT_BOUND;
        }
        // Under the driver feature command, success is returned without a message here.
        if (bSetFeatures == 0) binding_message(0, kAllChanged, false);
        return 0;
    });
}

}  // extern "C"

// Saving an adapter port's binding list: the port's discovered targets are
// marked bound or unbound from the list, the IDs checked, the failover LUN
// data merged into the LUN records and the device inventory writes the
// persistent data. Also the display of a port's bindings and the fillers of
// the binding list (command line, boot settings).
#include "morix/bindingsave.h"

#include "bindingsave_internal.h"
#include "devicetypes_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "targetitems_internal.h"
#include "targetviews_internal.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "morix/adapterstatus.h"
#include "morix/autobinding.h"
#include "morix/bk_persist.h"
#include "morix/discovery.h"
#include "morix/hbaparamsinfo.h"
#include "morix/logmessage.h"
#include "morix/persistconfig.h"
#include "morix/persistentdevice.h"
#include "morix/print.h"
#include "morix/targetitems.h"
#include "morix/targetlookup.h"
#include "morix/utils.h"
#include "morix/xml_binding.h"
#include "morix/xml_report.h"

#include <array>
#include <cstring>

namespace morix::storage {

using inventory::format_message;

void print_binding_heading() {
    zefxPrint("%s\n", "Bind Type       Target Info               Port Name               Port ID  Target ID");
    zefxPrint("%s\n", "---- ---------- ------------------------- ----------------------- -------- ---------");
}

namespace {

// The vendor text, a blank and the product text, leading blanks and tabs
// removed.
std::string target_info(const SDMTarget& target) {
    // The buffer holds both fields plus the joining blank and a terminating zero, hence the + 2.
    // It starts zero-filled, so the copy needs no terminator of its own, but the two texts
    // together must not outgrow their fields, as the memcpy length is not checked here.
    const std::string joined = std::string(vendor_text(target)) + " " + std::string(product_text(target));
    std::array<char, sizeof target.TargetVendorId + sizeof target.TargetProductId + 2> text{};
    std::memcpy(text.data(), joined.data(), joined.size());
    Trim(text.data());
    return text.data();
}

}  // namespace

// With a binding, the port name, port ID and target ID come from the binding list, and the target
// supplies only the type and info text. Without one, the row shows the discovered names and leaves
// the Target ID column empty, so an ID the driver assigned is not mistaken for a persistent one.
void print_binding_row(const SDMTarget& target, std::optional<BindingShown> binding) {
    const std::string type = device_type_text(target);
    const std::string info = target_info(target);
    if (binding) {
        zefxPrint("%4s%12s%24s %s %s %d\n", "Yes", type.c_str(), info.c_str(), colon_wwn(binding->portName).data(),
                  colon_port_id(binding->portId).data(), static_cast<int>(binding->targetId));
    } else {
        const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
        zefxPrint("%4s%12s%24s %s %s\n", "No", type.c_str(), info.c_str(), colon_wwn(p.PortWWN).data(),
                  colon_port_id(p.PortID).data());
    }
}

std::string no_binding_message(const SDMDevice& device) {
    return format_message("No target persistent binding configuration on HBA %u (WWPN %s).", device.DeviceNumber,
                          colon_wwn(device.DevicePortProperty.WWN).data());
}

}  // namespace morix::storage

namespace {

using namespace morix::storage;
using morix::colon_wwn;
using morix::inventory::format_message;
using morix::inventory::is_zero_wwn;
using morix::inventory::same_wwn;

// mark_targets writes the control and state values in pairs: 0x00 with 0 for a bound target, 0x40
// with 1 for an unbound one. The 0x40 here goes into TargetNewMultipathControl and is unrelated to
// the two LUN flags below, which share its value but live in other fields.
constexpr std::uint8_t kBoundControl = 0x00;
constexpr std::uint8_t kUnconfiguredControl = 0x40;
constexpr std::uint32_t kBound = 0;
constexpr std::uint32_t kNotBound = 1;
// TargetAgentFlags: the target's LUN selection came from the driver's LUN data.
constexpr std::uint16_t kLunsFromDriverData = 0x40;
// NewLunData: the selection byte was taken from the driver's LUN data.
constexpr std::uint8_t kLunFromDriverData = 0x40;

// Step 3 of the save: each discovered target takes its binding from the
// list, or is marked unconfigured and unbound.
void mark_targets(SDMDevice& device, std::uint32_t mode) {
    // Every discovered target is marked anew on each save, so a binding is removed simply by
    // leaving it out of the binding list. An empty list marks the whole port unbound.
    for (SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next) {
        DISCTARGETPROPERTY& p = t->DiscTargetProperty;
        const TargetItem* item = SearchTargetInTargetItemList(p.NodeWWN, p.PortWWN, p.PortID, p.TargetID, mode);
        if (item != nullptr) {
            // The list's ID replaces the discovered one in memory. This happens before the ID
            // check, so a save that stops there returns with the new IDs and marks already set on
            // the targets. If the driver gave ID 3 and the list holds 7, the target carries 7 from
            // here on.
            p.TargetID = item->TargetId;
            t->TargetNewMultipathControl = kBoundControl;
            t->TargetBindingState = kBound;
        } else {
            t->TargetNewMultipathControl = kUnconfiguredControl;
            t->TargetBindingState = kNotBound;
        }
    }
}

// Step 5: the persistent LUN data, replaced by the driver's current data
// when the persistent read succeeds. "Nothing stored" leaves the list empty.
std::uint32_t read_lun_data(SDMDevice& device, TGT_LUN_DATA_LIST& list) {
    // The second read fills the same list, so it runs only once the first has succeeded. If the
    // first one reports an error or no data, the driver's current data is not asked for.
    std::uint32_t status = read_failover_luns(device, list, true);
    if (status == 0) status = read_failover_luns(device, list, false);
    // No stored data from either read counts as success, so a port without LUN data can still have
    // its bindings saved. Any other status is passed on and ends the save.
    return is_no_data_status(status) ? 0 : status;
}

// Step 6: each target the LUN data names takes its selection bytes. A LUN
// number past the data's 4096 bytes has no byte there and keeps its own.
void merge_lun_data(SDMDevice& device, const TGT_LUN_DATA_LIST& list) {
    for (const TGT_LUN_DATA_ENTRY& entry : used_entries(list)) {
        // Both names must match. Data for a target that was not discovered is skipped, since there
        // is no LUN record to take it.
        SDMTarget* target = FindTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName);
        if (target == nullptr) continue;
        // The flag is OR-ed in, so the target's other agent flags survive.
        target->TargetAgentFlags = static_cast<std::uint16_t>(target->TargetAgentFlags | kLunsFromDriverData);
        for (SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next) {
            // LunID indexes the entry's data directly, so this test must come before the access
            // below. With 4096 bytes, LUN 4095 is the last one merged, and LUN 4096 is logged and
            // keeps its LunNewData.
            if (lun->LunID >= FO_MAX_LUNS) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                               "saveTargetPersistentData: LUN %u of target %s is beyond the LUN data; kept",
                               static_cast<unsigned>(lun->LunID), colon_wwn(entry.PortName).data());
                continue;
            }
            // LunNewData is the selection to be saved, so LunData stays as it is. A data byte of
            // 0x01 is stored as 0x41: the selection plus the mark of where it came from.
            lun->LunNewData = static_cast<std::uint8_t>(entry.Data[lun->LunID] | kLunFromDriverData);
        }
    }
}

// The order matters: bindings are marked, IDs checked and LUN data merged before
// SaveLinuxDeviceConfiguration, which takes only the device and so depends on what the earlier
// steps left in its records. Each failure before that call returns without reaching the write.
int save_marked(SDMDevice& device) {
    mark_targets(device, binding_mode(device));
    // The specific reason goes only to the debug log. The caller gets the code, and report_save
    // turns it into the general failure message.
    if (const int check = checkForInvalidAndDuplicateID(&device); check != 0) {
        if (check == MORIX_BINDING_DUPLICATE_ID)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Configuration aborted. Duplicate target id!");
        else if (check == MORIX_BINDING_INVALID_ID)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Configuration aborted. Invalid target id!");
        return check;
    }
    const auto luns = new_lun_list();
    if (luns == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    // A failed read ends the save here, so selections are not written without the LUN data having
    // been merged. The SD status is logged, and callers see a single tool code for it.
    if (const std::uint32_t status = read_lun_data(device, *luns); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to get lun data (0x%x) (%s)", status, SDGetErrorString(status));
        return MORIX_BINDING_PERSIST_UNREADABLE;
    }
    merge_lun_data(device, *luns);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SaveLinuxDeviceConfiguration()...");
    const int result = SaveLinuxDeviceConfiguration(&device);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "saveTargetPersistentData exited with status=%d\n", result);
    return result;
}

// The outcome of a save on the console or as the report's status; unframed
// when a command over several ports frames the report itself.
void report_save(const SDMDevice& device, int result, bool framed) {
    const morix::ColonWwn wwpn = colon_wwn(device.DevicePortProperty.WWN);
    // Only zero or nonzero counts here. A duplicate ID, unreadable LUN data and a failed write all
    // give the same text, so callers that need the cause must use the returned code.
    if (result == 0)
        binding_message(0,
                        format_message("Configuration saved on HBA %u (WWPN %s). Changes have been saved to persistent "
                                      "storage.\nPlease reload the BKA driver module/rebuild the RAM disk for the "
                                      "saved configuration to take effect.",
                                      device.DeviceNumber, wwpn.data()),
                        true, framed);
    else
        binding_message(1,
                        format_message("Unable to save persistent binding configuration on HBA %u (WWPN %s)!",
                                      device.DeviceNumber, wwpn.data()),
                        false, framed);
}

// The format must take a string first and an int second, in that order, because the name and the
// value are passed through as they are.
void log_wwn(const char* format, const std::uint8_t* wwn, int value) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, format, colon_wwn(wwn).data(), value);
}

// Whether a command-line request names a discovered target of the port by
// port name.
bool request_names_target(SDMDevice& device) {
    // The walk over the requests has no early exit, but once one has matched, the short-circuit
    // skips further target lookups. One match is enough for the whole set of requests.
    bool named = false;
    command_line_list().for_each([&](TargetItem& request) {
        named = named || FindTargetInTargetListByWWPN(&device, request.PortName) != nullptr;
    });
    return named;
}

// This works on the process-wide binding list: whatever it held is dropped, the port's bindings
// are loaded, and the list is emptied again on both ways out. Do not call it between filling the
// list and saving it.
int show_bindings(SDMDevice& device) {
    const std::uint32_t mode = binding_mode(device);
    FreeTargetItemList();
    GetTargetItemBindingListfromHBA(&device, mode);
    const std::uint16_t count = GetTotalTargetInTargetItemList();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Total of currently bound device(s) for adapter %d: %d",
                   static_cast<int>(device.DeviceNumber), static_cast<int>(count));
    if (count == 0) {
        zefxPrint("%s\n", no_binding_message(device).c_str());
        FreeTargetItemList();
        return 0;
    }
    PrintHBAHeader(&device);
    print_binding_heading();
    // Rows follow the discovered targets, not the bindings. A binding whose target is not
    // discovered counts in the total above but gets no row, so a port with one such binding prints
    // the headings and only "No" rows.
    for (const SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next) {
        const DISCTARGETPROPERTY& p = t->DiscTargetProperty;
        const TargetItem* item = SearchTargetInTargetItemList(p.NodeWWN, p.PortWWN, p.PortID, p.TargetID, mode);
        if (item != nullptr)
            print_binding_row(*t, BindingShown{item->PortName, item->PortId, item->TargetId});
        else
            print_binding_row(*t, std::nullopt);
    }
    FreeTargetItemList();
    return 0;
}

// Moves the command-line requests into the binding list (the list already
// loaded); the last request's result.
int move_requests(std::uint32_t mode) {
    int result = 0;
    for (const TargetItem* r = g_cmdtargetitemlist; r != nullptr; r = r->Next) {
        result = AddNewEntryToTargetItemList(r->NodeName, r->PortName, r->PortId, r->TargetId, mode);
        // A duplicate or invalid ID ends the loop and becomes the result. Other codes do not stop
        // it, and the next request's result replaces them.
        if (result == MORIX_BINDING_DUPLICATE_ID || result == MORIX_BINDING_INVALID_ID) break;
    }
    // The requests are used up even when the loop broke off early, while the entries added before
    // the break stay in the binding list.
    command_line_list().free([](const TargetItem& node) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Freeing node id %d...", static_cast<int>(node.TargetId));
    });
    return result;
}

int bind_boot_target(SDMDevice& device, const HBAParamsInfo& record, std::uint32_t mode, int result) {
    // The incoming result passes through unchanged when selectable boot is off, no boot port name
    // is set or the boot target is not among the discovered ones. In these cases nothing is saved.
    if (record.EnableSelectableBoot == 0 || is_zero_wwn(record.BootPortName)) return result;
    SDMTarget* target = FindTargetInTargetListByWWPN(&device, record.BootPortName);
    if (target == nullptr) return result;
    const std::uint8_t* b = record.BootPortName;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateBindingEntryWithBootSettings: BootPortName=%02x%02x%02x%02x%02x%02x%02x%02x",
                   b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    const DISCTARGETPROPERTY& p = target->DiscTargetProperty;
    // The names and port ID come from the discovered target, but the target ID comes from the boot
    // record, so the binding gets the ID the boot settings expect.
    result = AddNewEntryToTargetItemList(p.NodeWWN, p.PortWWN, p.PortID, record.BootTargetId, mode);
    if (result != 0) return result;
    // Recording the ID keeps a later search for a free ID from handing it out again. The answer is
    // ignored, because an ID that is already recorded serves just as well.
    AddIDToUsedIDList(record.BootTargetId);
    // The save reads its bindings from the binding list, so it has to run before the caller
    // empties that list.
    return saveTargetData(&device);
}

}  // namespace

namespace morix::storage {

// The caller must have loaded the binding list with everything the port is to keep, because
// targets missing from it are saved as unbound. The list is not emptied here, so that is left to
// the caller as well.
int save_target_data(SDMDevice* device, bool framed) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "saveTargetData: enter...");
        if (device == nullptr) return adapter_not_found(framed);
        PrintTargetItemList();
        const int result = saveTargetPersistentData(device);
        report_save(*device, result, framed);
        return result;
    });
}

}  // namespace morix::storage

extern "C" {

// This is the save without any console or XML message; save_target_data and saveTargetDataOld add
// the report around it.
int saveTargetPersistentData(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return save_marked(*device); });
}

int saveTargetData(SDMDevice* device) { return morix::storage::save_target_data(device, true); }

// Unlike saveTargetData, this first merges the persistent device list into the bindings, so that
// list must be loaded beforehand. Only running out of memory or a duplicate ID stops it before the
// save. Another nonzero result, such as a failed mode query with an empty persistent list, does
// not.
int saveTargetDataOld(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "saveTargetDataOld: enter...");
        if (device == nullptr) return adapter_not_found();
        PrintPersistentDeviceList();
        PrintTargetItemList();
        const int merged = updateTargetPersistentBindingList(device);
        if (merged == MORIX_TOOL_OUT_OF_MEMORY) {
            binding_message(1, kNoMemory);
            return merged;
        }
        if (merged == MORIX_BINDING_DUPLICATE_ID) {
            binding_message(1, "Configuration aborted. Duplicate target id!");
            return merged;
        }
        FreePersistentDeviceList();
        const int result = saveTargetPersistentData(device);
        report_save(*device, result, true);
        return result;
    });
}

int updateTargetPersistentBindingList(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        std::uint32_t byPortName = 1;
        const SDStatusCode query = isBindByPortName(device, &byPortName);
        // A failed query falls back to binding by port name (1), and any nonzero answer is reduced
        // to 1, so the mode is 0 only when the driver clearly says so.
        const std::uint32_t mode = query == 0 ? (byPortName != 0 ? 1u : 0u) : 1u;
        // With an empty persistent list the loop never runs, and the query's status is what the
        // caller gets. Otherwise each added entry overwrites it.
        int result = static_cast<int>(query);
        PrintTargetItemList();
        for (const PersistentDevice* p = g_GetDevicePersisListWWNList; p != nullptr; p = p->Next) {
            const bool found = SearchTargetItemList(p->NodeName, p->PortName, p->PortId, p->TargetId, mode) != 0;
            if (mode != 0 && found) {
                log_wwn("updateTargetPersistentBindingList: %s id %d already bound", p->NodeName, p->TargetId);
                continue;
            }
            // Bind by port name adds only what the binding list lacks, keeping
            // its ID; bind by port ID re-requests a bound target with its ID.
            const int keepId = (mode != 0 || found) ? 1 : 0;
            result = AddTargetItemToList(p->NodeName, p->PortName, p->PortId, p->TargetId, keepId);
            // The first duplicate ends the merge, and entries added before it remain. The "Error:"
            // wording is used when the entry had to keep its ID; keepId is 0 only when binding by
            // port ID with an entry the list lacks.
            if (result == MORIX_BINDING_DUPLICATE_ID) {
                log_wwn(keepId != 0 ? "Error: Duplicate id  %s %d\n" : "Duplicate id  %s %d\n", p->NodeName,
                        p->TargetId);
                break;
            }
        }
        PrintTargetItemList();
        return result;
    });
}

int updateTargetPersistentList(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        const std::uint32_t mode = binding_mode(*device);
        const PersistentTargets read = read_persistent_targets(*device);
        // A failed read ends with 0 and adds nothing, so 0 does not prove that the port's stored
        // bindings were read.
        if (read.status != 0) return 0;
        for (const FoPortSummaryEntry& e : read.entries()) {
            // An entry without both names is an empty slot, not a binding.
            if (!is_bound_entry(e)) continue;
            if (SearchTargetItemList(e.NodeName, e.PortName, e.PortId, e.TargetId, mode) != 0) {
                log_wwn("updateTargetPersistentList: %s id %d already bound; not added", e.PortName, e.TargetId);
                continue;
            }
            // The final 1 asks for the stored ID to be kept, as keepId does in
            // updateTargetPersistentBindingList, so a target does not change its ID by being
            // loaded.
            const int added = AddTargetItemToList(e.NodeName, e.PortName, e.PortId, e.TargetId, 1);
            if (added == MORIX_BINDING_DUPLICATE_ID || added == MORIX_TOOL_OUT_OF_MEMORY) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                               "*UpdateTargetDeviceList: Duplicate Entry %s %s %d from persistent storage\n",
                               colon_wwn(e.PortName).data(), morix::colon_port_id(e.PortId).data(),
                               static_cast<int>(e.TargetId));
                return added;
            }
        }
        return 0;
    });
}

int retrieveTargetPersistentDataSpecificHBA(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        if (device == nullptr) return adapter_not_found();
        return show_bindings(*device);
    });
}

int DisplayTargetPersistBinding(SDMDevice* device) {
    // A given port is shown alone, and the output mode picks the writer. Without a port, XML mode
    // makes one call with a null device and returns 0 whatever that call answers, while the
    // console walks the ports itself.
    if (device != nullptr)
        return bXmlOutPut != 0 ? XML_EmitTargetPersistBinding(device, 1, 1)
                               : retrieveTargetPersistentDataSpecificHBA(device);
    if (bXmlOutPut != 0) {
        XML_EmitTargetPersistBinding(nullptr, 1, 1);
        return 0;
    }
    int result = 0;
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        if (isFCOeHBA(d) != 0) continue;
        // A later success does not clear an earlier failure: port results of 0, 8 and 0 return 8.
        if (const int shown = retrieveTargetPersistentDataSpecificHBA(d); shown != 0) result = shown;
    }
    return result;
}

// The binding list is not emptied first, unlike in show_bindings, and it stays filled on return so
// the caller can save it. The caller therefore has to empty it before and after.
int updateBindingEntriesFromCmdLine(SDMDevice* device, uint32_t mode) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        GetTargetItemBindingListfromHBA(device, mode);
        PrintTargetItemList();
        // When no request names a discovered target, none is applied, and the requests stay in
        // their own list, since only move_requests frees them.
        if (!request_names_target(*device)) return MORIX_BINDING_NO_PERSIST_DATA;
        return move_requests(mode);
    });
}

int UpdateBindingEntryWithBootSettings(SDMDevice* device, const HBAParamsInfo* record) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        const std::uint32_t mode = binding_mode(*device);
        int result = GetTargetItemBindingListfromHBA(device, mode);
        PrintTargetItemList();
        const std::uint16_t count = GetTotalTargetInTargetItemList();
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Total of currently bound device(s) for adapter %d: %d",
                       static_cast<int>(device->DeviceNumber), static_cast<int>(count));
        // A port without bindings gets no boot binding either: the function leaves before the
        // record is looked at. The list is empty at this point, so there is nothing to free.
        if (count == 0) return MORIX_BINDING_NO_PERSIST_DATA;
        // Without a record, the result of loading the bindings stands. With one, bind_boot_target
        // may replace it with the outcome of the add or the save.
        if (record != nullptr) result = bind_boot_target(*device, *record, mode, result);
        FreeTargetItemList();
        return result;
    });
}

int GetTargetIdFromFOPortSummaryPerAdapter(SDMDevice* device, SDMTarget* target, uint16_t* targetId) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (target == nullptr || targetId == nullptr) return MORIX_TOOL_NO_TARGETS;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        // The discovered ID is stored as the answer before the read, so the caller has a usable
        // value even when the read fails or no stored entry matches. The return value alone does
        // not tell a stored ID from the discovered one.
        const DISCTARGETPROPERTY& p = target->DiscTargetProperty;
        *targetId = p.TargetID;
        const PersistentTargets read = read_persistent_targets(*device);
        // Running out of memory keeps its own code. Other failures are logged with the driver's
        // answer and returned as unreadable data.
        if (read.status == MORIX_TOOL_OUT_OF_MEMORY) return read.status;
        if (read.status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                           "GetTargetIdFromFOPortSummaryPerAdapter: ISDFoGetTargetData() failed 0x%x (%s)", read.answer,
                           SDGetErrorString(read.answer));
            return MORIX_BINDING_PERSIST_UNREADABLE;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetTargetIdFromFOPortSummaryPerAdapter: Total Entry = %d",
                       static_cast<int>(read.entry_count()));
        for (const FoPortSummaryEntry& e : read.entries()) {
            if (!is_bound_entry(e)) continue;
            // Node name and port name must both match. The port ID is not compared, so a target
            // found under a new port ID still gets its stored target ID. The first matching entry
            // wins.
            if (same_wwn(e.NodeName, p.NodeWWN) && same_wwn(e.PortName, p.PortWWN)) {
                *targetId = e.TargetId;
                break;
            }
        }
        return 0;
    });
}

int runDynamicUpdate(SDMDevice* /*device*/, uint32_t /*flag*/) { return 0; }

}  // extern "C"

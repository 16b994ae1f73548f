// Selective LUNs: the failover driver presents only the LUNs whose selection
// byte in the port's persistent LUN data has bit 7 set. The commands merge
// requests into the device inventory's target and LUN records and hand them
// to its persistent save; the displays read the stored selection. Both
// failover buffers live for one operation only.
#include "morix/selectiveluns.h"

#include "devicetypes_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "nodechain.h"
#include "targetitems_internal.h"
#include "targetviews_internal.h"
#include "utils_internal.h"

#include "morix/adapterstatus.h"
#include "morix/discovery.h"
#include "morix/logmessage.h"
#include "morix/persistconfig.h"
#include "morix/print.h"
#include "morix/targetviews.h"
#include "morix/xml_binding.h"
#include "morix/xml_report.h"

#include <bitset>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace morix::storage;
using morix::colon_wwn;
using morix::inventory::format_message;
using morix::inventory::for_each_target;
using morix::inventory::lun_numbered;
using morix::inventory::same_wwn;

constexpr const char* kNoLunData = "Unable to get Target/LUN data!";
constexpr const char* kInvalidLun = "Configuration aborted. Invalid LUN number!";
constexpr const char* kNotBound = "Configuration aborted. Device(s) not currently bound!";
constexpr const char* kTitles =
    "Enable Type        Target/LUN Info         Port Name               LUN ID\n"
    "------ ----------- ----------------------- ----------------------- ------\n";

// TargetAgentFlags: this tool set the selection bytes of the target's LUNs.
constexpr std::uint16_t kSelectionFromTool = 0x40;
// newMultipathControl of a target without a persistent entry.
constexpr std::uint8_t kNotConfigured = 0x40;
// The bound state is the value zero, so a test of TargetBindingState for nonzero does not mean
// bound.
constexpr std::uint32_t kBound = 0;
// The two selection values that apply_selection acts on; requests carry them unchecked from the
// caller.
constexpr std::uint32_t kSelect = 1;
constexpr std::uint32_t kUnselect = 0;
// The displays list LUN numbers below this.
constexpr unsigned kShownLuns = 256;

using LunItemChain = NodeChain<LunItem>;
// The chain object holds just a reference to the head, so making a new one for each use is cheap,
// and all of them work on the same list.
LunItemChain request_list() { return LunItemChain(g_headlunitemlist); }

std::string saved_message(const SDMDevice& device) {
    return format_message(
        "Configuration saved on HBA %u (WWPN %s). LUN persistent data saved successfully.\nPlease reload the BKA "
        "driver module for the saved configuration to take effect.",
        device.DeviceNumber, colon_wwn(device.DevicePortProperty.WWN).data());
}
std::string not_available_message(const std::uint8_t* portName) {
    return format_message("Selective LUN configuration not available on selected target (WWPN %s)!",
                          colon_wwn(portName).data());
}
std::string invalid_lun_id_message(std::uint16_t lunId) {
    return format_message("Error: Specified LUN ID (%d) is invalid!", static_cast<int>(lunId));
}

// Both names must agree, because the ports of one target can share a node name and differ in the
// port name only.
bool names_match(const std::uint8_t* nodeA, const std::uint8_t* portA, const std::uint8_t* nodeB,
                 const std::uint8_t* portB) {
    return same_wwn(nodeA, nodeB) && same_wwn(portA, portB);
}
bool is_target_named(const SDMTarget& target, const std::uint8_t* nodeName, const std::uint8_t* portName) {
    return names_match(target.DiscTargetProperty.NodeWWN, target.DiscTargetProperty.PortWWN, nodeName, portName);
}

SDMTarget* target_named(SDMDevice& device, const std::uint8_t* nodeName, const std::uint8_t* portName) {
    return FindTargetByWWNNAndWWPNInTargetList(&device, nodeName, portName);
}

template <class Each>
void for_each_lun(SDMTarget& target, Each each) {
    // Visits the LUNs in chain order, which need not be numeric order; print_entry_rows sorts them
    // for display.
    for (SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next) each(*lun);
}

// A LUN's selection byte in an entry of the LUN data; a LUN numbered past
// the entry's bytes has none.
bool has_selection_byte(std::uint16_t lunId) { return lunId < FO_MAX_LUNS; }
bool is_selected(const TGT_LUN_DATA_ENTRY& entry, std::uint16_t lunId) {
    // The range test comes first so that the data array is not indexed past its end; such a LUN
    // counts as not selected. Only the enabled bit matters: 0x83 is selected, 0x03 is not.
    return has_selection_byte(lunId) && (entry.Data[lunId] & FO_LUN_ENABLED) != 0;
}

// Select keeps the byte's other bits; unselect clears it; any other
// selection value changes nothing.
void apply_selection(SDMLun& lun, std::uint32_t selection) {
    // For example, select turns 0x03 into 0x83, unselect turns 0x83 into 0x00, and a selection of
    // 2 leaves the byte as it was.
    if (selection == kSelect)
        lun.LunNewData = static_cast<std::uint8_t>(lun.LunNewData | FO_LUN_ENABLED);
    else if (selection == kUnselect)
        lun.LunNewData = 0;
}

// Every LUN of the target takes its stored selection byte; a LUN numbered
// past the stored bytes keeps its own, logged.
void take_stored_selection(const char* caller, SDMTarget& target, const TGT_LUN_DATA_ENTRY& entry) {
    // The caller name serves the log line only. Since the whole byte is copied, the stored bits
    // beside the enabled bit survive into the save.
    for_each_lun(target, [&](SDMLun& lun) {
        if (!has_selection_byte(lun.LunID)) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: LUN %u of target %s has no stored selection byte; kept", caller,
                           static_cast<unsigned>(lun.LunID), colon_wwn(entry.PortName).data());
            return;
        }
        lun.LunNewData = entry.Data[lun.LunID];
    });
}

void mark_from_tool(SDMTarget& target) {
    // The flag is added to the others already set. The cast is there because the OR is computed as
    // int and has to be narrowed back to 16 bits.
    target.TargetAgentFlags = static_cast<std::uint16_t>(target.TargetAgentFlags | kSelectionFromTool);
}
void mark_persistent(SDMTarget& target) {
    mark_from_tool(target);
    target.TargetBindingState = kBound;
}

// The target takes its persistent entry's ID and control byte.
void take_entry(SDMTarget& target, const FoPortSummaryEntry& entry) {
    // The stored ID replaces the discovered one in the inventory record, so the target is shown
    // and saved under its bound ID from here on.
    target.DiscTargetProperty.TargetID = entry.TargetId;
    target.TargetNewMultipathControl = entry.Control;
}

const FoPortSummaryEntry* entry_named(const PersistentTargets& targets, const std::uint8_t* nodeName,
                                      const std::uint8_t* portName) {
    // The pointer refers into the data held by targets and must not outlive it. When several
    // entries carry the same names, the first one is used.
    for (const FoPortSummaryEntry& e : targets.entries())
        if (names_match(e.NodeName, e.PortName, nodeName, portName)) return &e;
    return nullptr;
}

// --- Merging the request list ------------------------------------------------------

// Step 3: 116 when the request's target is not bound or not discovered,
// 118 when the target lacks its LUN, else 0.
int check_request(SDMDevice& device, const PersistentTargets& targets, const LunItem& request) {
    // The order of the tests fixes the result: a target that is both unbound and lacking the LUN
    // is reported as unbound. An unbound target and an undiscovered one give the same code.
    if (entry_named(targets, request.NodeName, request.PortName) == nullptr) return MORIX_BINDING_NO_PERSIST_DATA;
    SDMTarget* t = target_named(device, request.NodeName, request.PortName);
    if (t == nullptr) return MORIX_BINDING_NO_PERSIST_DATA;
    return lun_numbered(*t, request.LunID) == nullptr ? MORIX_LUN_NOT_FOUND : 0;
}

// The first failing request's result, or 0.
int check_requests(SDMDevice& device, const PersistentTargets& targets) {
    // Walks the chain by hand because it has to stop at the first failure, which for_each cannot
    // do. Requests are checked in the order they were added, and an empty list passes.
    for (const LunItem* r = g_headlunitemlist; r != nullptr; r = r->Next)
        if (const int result = check_request(device, targets, *r); result != 0) return result;
    return 0;
}

// Step 4: bound targets take their entry; the others become unconfigured.
void mark_from_summary(SDMDevice& device, const PersistentTargets& targets) {
    // Sets the tool flag but leaves the binding state alone; steps 6 and 7 set that for the
    // targets they reach.
    for_each_target(device, [&](SDMTarget& t) {
        const DISCTARGETPROPERTY& p = t.DiscTargetProperty;
        if (const FoPortSummaryEntry* e = entry_named(targets, p.NodeWWN, p.PortWWN)) {
            mark_from_tool(t);
            take_entry(t, *e);
            // Ends the work for this target only, as it returns from the callback; the walk goes
            // on with the next target.
            return;
        }
        t.TargetNewMultipathControl = kNotConfigured;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateLunPersistentList: Setting %s to unconfigured (0x%x)...",
                       colon_wwn(p.NodeWWN).data(), static_cast<unsigned>(kNotConfigured));
    });
}

// Step 6: the targets of the stored LUN data take their selection bytes.
void merge_stored_luns(SDMDevice& device, const PersistentLuns& stored) {
    for (const TGT_LUN_DATA_ENTRY& e : stored.entries()) {
        SDMTarget* t = target_named(device, e.NodeName, e.PortName);
        // Stored data may name a target that the port has not discovered; it has no record to
        // merge into and is passed over.
        if (t == nullptr) continue;
        mark_persistent(*t);
        take_stored_selection("updateLunPersistentList", *t, e);
    }
}

// Step 7: each request's LUN takes its new selection.
void apply_requests(SDMDevice& device) {
    // Must run after merge_stored_luns, which overwrites the LUN bytes. With LUNs 5 and 6 both
    // stored as 0x00 and a request to select LUN 5, LUN 5 ends as 0x80 and LUN 6 keeps 0x00.
    request_list().for_each([&](const LunItem& r) {
        SDMTarget* t = target_named(device, r.NodeName, r.PortName);
        if (t == nullptr) return;
        mark_persistent(*t);
        SDMLun* lun = lun_numbered(*t, r.LunID);
        if (lun == nullptr) return;
        // Works on the byte just taken from the store, so a select keeps the stored lower bits.
        apply_selection(*lun, r.Selection);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateLunPersistentList: Set LUN %d to 0x%x", static_cast<int>(r.LunID),
                       static_cast<unsigned>(lun->LunNewData));
    });
}

int merge_requests(SDMDevice& device) {
    const PersistentTargets targets = read_persistent_targets(device);
    if (targets.status != 0) return targets.status;
    // Every request is validated before the first inventory record is touched, so one bad request
    // stops the whole merge with the records unchanged.
    if (const int check = check_requests(device, targets); check != 0) return check;
    mark_from_summary(device, targets);
    {
        // The inner block ends the life of the stored LUN buffer before the save starts; by then
        // its bytes have been copied into the LUN records.
        const PersistentLuns stored = read_persistent_luns(device);
        if (stored.status != 0) return stored.status;
        merge_stored_luns(device, stored);
        apply_requests(device);
    }
    // The save works from the device record, so all marks, IDs and selection bytes must be in
    // place before this call. Its status is passed on as it is and chooses the text in
    // report_merge.
    const int result = SaveLinuxDeviceConfiguration(&device);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateLunPersistentList: return with status=%d", result);
    return result;
}

void report_merge(const SDMDevice& device, int result) {
    // The codes can come from either of the reads, from the request checks or from the save
    // itself. A code without a case here reaches the caller with no message, so a new failure code
    // needs its own line.
    switch (result) {
    case 0: binding_message(0, saved_message(device), true); break;
    case MORIX_BINDING_PERSIST_UNREADABLE: binding_message(1, kNoLunData); break;
    case MORIX_TOOL_OUT_OF_MEMORY: binding_message(1, kNoMemory); break;
    case MORIX_BINDING_NO_PERSIST_DATA:
        binding_message(1, format_message("Configuration aborted with this HBA %u). No persistent binding data found!",
                                          device.DeviceNumber));
        break;
    case MORIX_LUN_NOT_FOUND: binding_message(1, kInvalidLun); break;
    default: break;
    }
}

// --- One target, every target ------------------------------------------------------

// The persistent entry of the target in the port's binding mode: equal names
// (by port name), or the entry that the port-ID lookup resolves to the
// target (by port ID).
const FoPortSummaryEntry* entry_of(SDMDevice& device, const PersistentTargets& targets, bool byPortName,
                                   const std::uint8_t* nodeName, const std::uint8_t* portName) {
    // Name mode trusts only the stored names. In port-ID mode an entry whose stored names differ
    // from the target's can still belong to it: the lookup maps the entry to a discovered target,
    // and that target's names are compared with the ones asked for.
    if (byPortName) return entry_named(targets, nodeName, portName);
    for (const FoPortSummaryEntry& e : targets.entries()) {
        const SDMTarget* t = FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device, e.NodeName, e.PortName, e.PortId);
        if (t != nullptr && is_target_named(*t, nodeName, portName)) return &e;
    }
    return nullptr;
}

// The stored LUN data merged for the one-target command: every target the
// data names is marked; the requested one takes the selection, the others
// their stored bytes.
void merge_for_target(SDMDevice& device, const PersistentLuns& stored, const std::uint8_t* nodeName,
                      const std::uint8_t* portName, std::uint32_t selection) {
    for (const TGT_LUN_DATA_ENTRY& e : stored.entries()) {
        SDMTarget* t = target_named(device, e.NodeName, e.PortName);
        if (t == nullptr) continue;
        // Marked for every discovered target in the stored data, not just the requested one,
        // because the save covers the device as a whole.
        mark_persistent(*t);
        // The requested target's stored bytes are not copied. Its selection is applied to the
        // bytes already in the inventory, so the lower bits that a select keeps are the
        // inventory's, while the other targets get the stored ones.
        if (is_target_named(*t, nodeName, portName))
            for_each_lun(*t, [&](SDMLun& lun) { apply_selection(lun, selection); });
        else
            take_stored_selection("saveLunDataSpecificTarget", *t, e);
    }
}

// A save command's read of the persistent target data: 0, or the failure
// reported (no memory, or unreadable on the console) and its result.
int report_unread_targets(const PersistentTargets& targets) {
    // Handled first so that lack of memory keeps its own code; any other failure becomes the one
    // unreadable code, whatever the read returned.
    if (targets.status == MORIX_TOOL_OUT_OF_MEMORY) {
        binding_message(1, kNoMemory);
        return targets.status;
    }
    if (targets.status != 0) {
        zefxPrint("%s\n", kUnreadable);
        return MORIX_BINDING_PERSIST_UNREADABLE;
    }
    return 0;
}

// Checks come first and changes after: the persistent data, the binding mode, the target's entry
// and the presence of targets are all settled before any record is altered. Then every target
// takes its entry, the stored LUN bytes are merged, and the device is saved.
int save_one_target(SDMDevice& device, const std::uint8_t* nodeName, const std::uint8_t* portName,
                    std::uint32_t selection) {
    const PersistentTargets targets = read_persistent_targets(device);
    if (const int failed = report_unread_targets(targets); failed != 0) return failed;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SaveLunDataSpecificTarget: Port entry count: %d\n",
                   static_cast<int>(targets.entry_count()));
    // A nonzero mode means binding by port name. The value is used only if the query succeeds.
    std::uint32_t mode = 1;
    if (isBindByPortName(&device, &mode) != SD_ERR_NONE) {
        binding_message(1, kNoLunData);
        return MORIX_BINDING_PERSIST_UNREADABLE;
    }
    const bool byPortName = mode != 0;
    // The result is needed just as a yes or no here; the loop below looks up each target's entry
    // again to copy from it.
    if (entry_of(device, targets, byPortName, nodeName, portName) == nullptr) {
        binding_message(1, format_message("Configuration aborted. Target %s is not persistently bound!",
                                          colon_wwn(nodeName).data()));
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    // Not covered by the check above: in name mode that looks at persistent data alone, so a port
    // can hold an entry for the target while no target is discovered.
    if (device.DeviceTargetList.Head == nullptr) {
        binding_message(1, no_targets_message(device));
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    for_each_target(device, [&](SDMTarget& t) {
        const DISCTARGETPROPERTY& p = t.DiscTargetProperty;
        // Every discovered target is refreshed, not only the requested one, and the lookup follows
        // the port's binding mode, so an entry matched by port ID counts here as well.
        if (const FoPortSummaryEntry* e = entry_of(device, targets, byPortName, p.NodeWWN, p.PortWWN)) {
            mark_persistent(t);
            take_entry(t, *e);
        } else {
            t.TargetNewMultipathControl = kNotConfigured;
        }
    });
    {
        // As in merge_requests, the block releases the stored LUN data before the save. A failure
        // here leaves the records refreshed in memory but nothing written.
        const PersistentLuns stored = read_persistent_luns(device);
        if (stored.status != 0) {
            binding_message(1, stored.status == MORIX_TOOL_OUT_OF_MEMORY ? kNoMemory : kNoLunData);
            return stored.status;
        }
        merge_for_target(device, stored, nodeName, portName, selection);
    }
    // The save's own code is returned, unlike save_all_targets, which folds every save failure
    // into one code.
    if (const int saved = SaveLinuxDeviceConfiguration(&device); saved != 0) {
        binding_message(1, "Unable to save selective LUN configuration of selected target!");
        return saved;
    }
    binding_message(0, saved_message(device), true);
    return 0;
}

// Reads no stored LUN data, since one selection goes to all LUNs of the bound targets. The first
// pass applies it and finds out whether any bound target is discovered; the second settles every
// target's state and ID. Entries are matched by name whatever the port's binding mode.
int save_all_targets(SDMDevice& device, std::uint32_t selection) {
    const PersistentTargets targets = read_persistent_targets(device);
    if (const int failed = report_unread_targets(targets); failed != 0) return failed;
    bool bound = false;
    for (const FoPortSummaryEntry& e : targets.entries()) {
        SDMTarget* t = target_named(device, e.NodeName, e.PortName);
        if (t == nullptr) continue;
        mark_from_tool(*t);
        // Starts from the bytes in the inventory: a select adds the enabled bit to them, an
        // unselect clears them.
        for_each_lun(*t, [&](SDMLun& lun) { apply_selection(lun, selection); });
        bound = true;
    }
    // Must precede the test of bound, which is false on a port without targets as well; the other
    // order would report unbound devices instead of missing targets.
    if (device.DeviceTargetList.Head == nullptr) {
        binding_message(1, no_targets_message(device));
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    if (!bound) {
        binding_message(1, kNotBound);
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    for_each_target(device, [&](SDMTarget& t) {
        bool found = false;
        // The loop does not stop at a match, so if two entries name the same target with IDs 3 and
        // 7, it ends up with 7. entry_named, by contrast, takes the first.
        for (const FoPortSummaryEntry& e : targets.entries()) {
            if (!is_target_named(t, e.NodeName, e.PortName)) continue;
            mark_persistent(t);
            take_entry(t, e);
            found = true;
        }
        if (!found) t.TargetNewMultipathControl = kNotConfigured;
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "saveLunDataAll: Total FO Port entry count: %d\n",
                   static_cast<int>(targets.entry_count()));
    if (SaveLinuxDeviceConfiguration(&device) != 0) {
        binding_message(1, format_message("Unable to save selective LUN configuration of all targets on this HBA %u)!",
                                          device.DeviceNumber));
        return MORIX_SELECTIVE_LUN_SAVE_FAILED;
    }
    binding_message(0, saved_message(device), true);
    return 0;
}

// --- Displays ----------------------------------------------------------------------

// After which rows of a display the 80-dash line follows.
enum class RuleAfter { none, selected, unselected };

void print_titles() { zefxPrint("%s", kTitles); }

std::string_view shown_product(const SDMTarget& target) {
    std::string_view text = product_text(target);
    const std::size_t start = text.find_first_not_of(" \t");
    // A text of nothing but blanks and tabs has no start position, and substr would throw for it,
    // so it becomes an empty view.
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

void print_row(const SDMTarget& target, const TGT_LUN_DATA_ENTRY& entry, std::uint16_t lunId, RuleAfter rule) {
    const bool selected = is_selected(entry, lunId);
    const std::string type = morix::device_type_text(target);
    // Copied into a string because %s needs a terminated text and a view does not promise one.
    const std::string product(shown_product(target));
    // The widths are minimums: a product text longer than 24 characters is not cut but pushes the
    // port name and LUN number to the right.
    zefxPrint("%5s%9s%24s  %s %d\n", selected ? "Yes" : "No", type.c_str(), product.c_str(),
              colon_wwn(entry.PortName).data(), static_cast<int>(lunId));
    if ((rule == RuleAfter::selected && selected) || (rule == RuleAfter::unselected && !selected))
        zefxPrint("%s\n", std::string(80, '-').c_str());
}

// The rows of one entry: the LUN numbers below 256 that its target has, in
// ascending order. An entry whose target the port does not have shows none.
void print_entry_rows(SDMDevice& device, const TGT_LUN_DATA_ENTRY& entry, RuleAfter rule) {
    SDMTarget* t = target_named(device, entry.NodeName, entry.PortName);
    if (t == nullptr) return;
    // The set puts the numbers in order and drops repeats: a chain of 5, 0, 2 prints 0, 2, 5. The
    // test against kShownLuns is also what keeps set() from throwing on a number outside the set.
    std::bitset<kShownLuns> present;
    for_each_lun(*t, [&](const SDMLun& lun) {
        if (lun.LunID < kShownLuns) present.set(lun.LunID);
    });
    for (unsigned number = 0; number < kShownLuns; ++number)
        if (present.test(number)) print_row(*t, entry, static_cast<std::uint16_t>(number), rule);
}

// The first stored entry with both names decides the outcome, and each path through it returns.
// Most results describe the lookup and not the selection, which is only shown; menu_state is the
// variant that returns it.
int show_one_lun(SDMDevice& device, const std::uint8_t* nodeName, const std::uint8_t* portName, std::uint16_t lunId) {
    const PersistentLuns stored = read_persistent_luns(device);
    // Only lack of memory gets a text here; other read failures are left to the caller, who has
    // just the status.
    if (stored.status == MORIX_TOOL_OUT_OF_MEMORY) binding_message(1, kNoMemory);
    if (stored.status != 0) return stored.status;
    if (stored.entry_count() == 0) {
        binding_message(1, not_available_message(portName));
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    for (const TGT_LUN_DATA_ENTRY& e : stored.entries()) {
        if (!names_match(e.NodeName, e.PortName, nodeName, portName)) continue;
        SDMTarget* t = target_named(device, e.NodeName, e.PortName);
        if (t == nullptr) {
            binding_message(1, format_message("Device not found - %s!", colon_wwn(e.PortName).data()));
            return MORIX_BINDING_NO_PERSIST_DATA;
        }
        if (lun_numbered(*t, lunId) == nullptr) {
            binding_message(1, invalid_lun_id_message(lunId));
            // A LUN number the target lacks is reported to the user, yet the result is 0, so the
            // caller cannot detect it from the return value.
            return 0;
        }
        if (bXmlOutPut != 0) {
            if (is_selected(e, lunId))
                XML_EmitSelectiveSingleLunInfo(&device, t, &e, lunId, 1, 1, 1, 1);
            else
                XML_EmitUnSelectiveSingleLunInfo(&device, t, &e, lunId, 1, 0, 0, 1);
            return 0;
        }
        PrintHBAHeader(&device);
        print_titles();
        print_row(*t, e, lunId, RuleAfter::none);
        return 0;
    }
    // The port has LUN data but none for this target. The text is the one used for empty data,
    // while the result is 0 instead of the no-data code.
    binding_message(1, not_available_message(portName));
    return 0;
}

int show_target_xml(SDMDevice& device, const std::uint8_t* nodeName, const std::uint8_t* portName) {
    SDMTarget* t = target_named(device, nodeName, portName);
    if (t == nullptr) {
        const std::string text = format_message("Specified device not found (%s)!", colon_wwn(portName).data());
        // In XML mode the error has to be part of the XML output, so it goes through the emitter
        // and not through binding_message.
        XML_EmitErrorMessage(&device, nullptr, 1, text.c_str(), 0);
        return MORIX_TOOL_NO_TARGETS;
    }
    XML_EmitSelectiveLuns(&device, t, 1, 1, 1);
    return 0;
}

int show_target(SDMDevice& device, const std::uint8_t* nodeName, const std::uint8_t* portName) {
    const PersistentLuns stored = read_persistent_luns(device);
    if (stored.status != 0) return stored.status;
    // Tested before the header is printed, so a port without LUN data yields the message alone. A
    // port that has data for other targets only still gets its header and titles, with no rows
    // below.
    if (stored.entry_count() == 0) {
        zefxPrint("%s\n", not_available_message(portName).c_str());
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    PrintHBAHeader(&device);
    print_titles();
    for (const TGT_LUN_DATA_ENTRY& e : stored.entries())
        if (names_match(e.NodeName, e.PortName, nodeName, portName)) print_entry_rows(device, e, RuleAfter::selected);
    return 0;
}

int show_all(SDMDevice& device) {
    // Done ahead of the XML branch, so a port without targets gives the same message and code in
    // both output modes.
    if (device.DeviceTargetList.Head == nullptr) {
        binding_message(1, no_targets_message(device));
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    if (bXmlOutPut != 0) {
        XML_EmitSelectiveLuns(&device, nullptr, 1, 1, 1);
        return 0;
    }
    const PersistentLuns stored = read_persistent_luns(device);
    // Lack of memory goes to the log here and not to the user, unlike in show_one_lun; the status
    // is returned either way.
    if (stored.status == MORIX_TOOL_OUT_OF_MEMORY)
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "retrieveLunDataAll: memory allocation error\n");
    if (stored.status != 0) return stored.status;
    if (stored.entry_count() == 0) {
        binding_message(1, format_message("LUN configuration is disabled with this HBA %u. No persistent binding data!",
                                          device.DeviceNumber));
        return MORIX_BINDING_NO_PERSIST_DATA;
    }
    PrintHBAHeader(&device);
    print_titles();
    for (const TGT_LUN_DATA_ENTRY& e : stored.entries()) print_entry_rows(device, e, RuleAfter::none);
    return 0;
}

void show_this_target(SDMDevice& device, SDMTarget& target) {
    const PersistentLuns stored = read_persistent_luns(device);
    // There is no status to return, so a failed read simply shows nothing, not even the header.
    if (stored.status != 0) return;
    PrintTargetHeader(&device, &target);
    print_titles();
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    for (const TGT_LUN_DATA_ENTRY& e : stored.entries())
        if (names_match(e.NodeName, e.PortName, p.NodeWWN, p.PortWWN))
            print_entry_rows(device, e, RuleAfter::unselected);
}

// Follows the same search as show_one_lun but returns the state for a menu to act on. A result of
// 0 means that no state was found, either because no entry names the target or because the target
// lacks the LUN.
int menu_state(SDMDevice& device, const std::uint8_t* nodeName, const std::uint8_t* portName, std::uint16_t lunId) {
    const PersistentLuns stored = read_persistent_luns(device);
    if (stored.status == MORIX_TOOL_OUT_OF_MEMORY) binding_message(1, kNoMemory);
    if (stored.status != 0) return stored.status;
    if (stored.entry_count() == 0) return MORIX_BINDING_NO_PERSIST_DATA;
    for (const TGT_LUN_DATA_ENTRY& e : stored.entries()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "retrieveLunDataSpecificTargetSpecificLunOnMenu: entry %s %s",
                       colon_wwn(e.NodeName).data(), colon_wwn(e.PortName).data());
        if (!names_match(e.NodeName, e.PortName, nodeName, portName)) continue;
        SDMTarget* t = target_named(device, e.NodeName, e.PortName);
        // Silent, where show_one_lun prints a message for the same case; the caller sees only the
        // code.
        if (t == nullptr) return MORIX_BINDING_NO_PERSIST_DATA;
        if (lun_numbered(*t, lunId) == nullptr) {
            binding_message(1, invalid_lun_id_message(lunId));
            return 0;
        }
        return is_selected(e, lunId) ? MORIX_SELECTIVE_LUN_SELECTED : MORIX_SELECTIVE_LUN_NOT_SELECTED;
    }
    return 0;
}

}  // namespace

extern "C" {

// Head of the pending requests. AddLunItemToList fills the chain, the merge reads it without
// removing anything, and FreeLunItemList releases it.
LunItem* g_headlunitemlist = nullptr;

int AddLunItemToList(const uint8_t* nodeName, const uint8_t* portName, uint16_t lunId, uint32_t selection,
                     int keepExisting) {
    if (nodeName == nullptr || portName == nullptr) return MORIX_BINDING_NO_PERSIST_DATA;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        // LUN number and both names together identify a request, so the list holds at most one
        // node for each LUN of a target, and apply_requests never has to settle a conflict.
        LunItem* same = request_list().first([&](const LunItem& item) {
            return item.LunID == lunId && names_match(item.NodeName, item.PortName, nodeName, portName);
        });
        if (same != nullptr) {
            // With LUN 4 already requested as select, adding it as unselect replaces the 1 by 0
            // when keepExisting is 0 and changes nothing otherwise. Both cases return 0, so the
            // caller is not told which happened.
            if (keepExisting == 0) same->Selection = selection;
            return 0;
        }
        LunItem* item = request_list().append_new();
        if (item == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
        std::memcpy(item->NodeName, nodeName, sizeof item->NodeName);
        std::memcpy(item->PortName, portName, sizeof item->PortName);
        item->LunID = lunId;
        // Stored without a range check; a value other than 0 or 1 stays in the request and is
        // ignored when the selection is applied.
        item->Selection = selection;
        return 0;
    });
}

void FreeLunItemList(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([] { request_list().free(); });
}

int updateLunPersistentList(SDMDevice* device) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateLunPersistentList: enter...");
    // Returns the code without any message, unlike the commands below. The request list is left in
    // place here, so freeing it is up to the caller.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return merge_requests(*device); });
}

int saveLunDataSpecificTargetSpecificLun(SDMDevice* device) {
    if (device == nullptr) return adapter_not_found();
    const int result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        // The merge and its report are separate so that updateLunPersistentList can also be called
        // without any text for the user.
        const int merged = updateLunPersistentList(device);
        report_merge(*device, merged);
        return merged;
    });
    // Runs after success and failure alike, so rejected requests do not leak into the next
    // command. A null device returns earlier and leaves the list as it was.
    FreeLunItemList();
    return result;
}

int saveLunDataSpecificTarget(SDMDevice* device, const uint8_t* nodeName, const uint8_t* portName, uint32_t selection) {
    if (device == nullptr) return adapter_not_found();
    // The names are passed on to byte comparisons and to the message formatting, so they are
    // required here; a missing one returns the code without a message.
    if (nodeName == nullptr || portName == nullptr) return MORIX_BINDING_NO_PERSIST_DATA;
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return save_one_target(*device, nodeName, portName, selection); });
}

int saveLunDataAll(SDMDevice* device, uint32_t selection) {
    if (device == nullptr) return adapter_not_found();
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return save_all_targets(*device, selection); });
}

int retrieveLunDataSpecificTargetSpecificLun(SDMDevice* device, const uint8_t* nodeName, const uint8_t* portName,
                                             uint16_t lunId) {
    if (device == nullptr) {
        // Called for its message only; its result is dropped because this command has a
        // missing-adapter code of its own.
        adapter_not_found();
        return MORIX_SELECTIVE_LUN_NO_ADAPTER;
    }
    if (nodeName == nullptr || portName == nullptr) return MORIX_BINDING_NO_PERSIST_DATA;
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return show_one_lun(*device, nodeName, portName, lunId); });
}

int retrieveLunDataSpecificTarget(SDMDevice* device, const uint8_t* nodeName, const uint8_t* portName) {
    if (device == nullptr) return adapter_not_found();
    // Missing names give the same code that the XML display returns for a target it cannot find.
    if (nodeName == nullptr || portName == nullptr) return MORIX_TOOL_NO_TARGETS;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        if (bXmlOutPut != 0) return show_target_xml(*device, nodeName, portName);
        return show_target(*device, nodeName, portName);
    });
}

int retrieveLunDataAll(SDMDevice* device) {
    if (device == nullptr) {
        adapter_not_found();
        return MORIX_SELECTIVE_LUN_NO_ADAPTER;
    }
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return show_all(*device); });
}

void DisplaySelectiveLunsThisOneTarget(SDMDevice* device, SDMTarget* target) {
    // With no status to return, a missing device or target is ignored without a message.
    if (device == nullptr || target == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { show_this_target(*device, *target); });
}

int retrieveLunDataSpecificTargetSpecificLunOnMenu(SDMDevice* device, const uint8_t* nodeName, const uint8_t* portName,
                                                   uint16_t lunId) {
    if (device == nullptr) {
        adapter_not_found();
        return MORIX_SELECTIVE_LUN_NO_ADAPTER;
    }
    // Missing names give 0, the same answer as a target without an entry, so a menu can treat both
    // as having no state.
    if (nodeName == nullptr || portName == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return menu_state(*device, nodeName, portName, lunId); });
}

}  // extern "C"

// The persistent device list: the targets the failover driver keeps bound
// for one adapter port, rebuilt by each binding command; the text displays
// of a port's bindings, the removal of one target's binding, and whether the
// failover configuration is in use.
#include "morix/persistentdevice.h"

#include "bindingsave_internal.h"
#include "field_text.h"
#include "morix/adapterstatus.h"
#include "morix/logmessage.h"
#include "morix/persistconfig.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/targetlookup.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_binding.h"
#include "morix_boundary.h"
#include "targetitems_internal.h"
#include "targetmatch.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using morix::colon_port_id;
using morix::colon_wwn;
using morix::inventory::for_each_target;
using morix::inventory::format_message;
using morix::inventory::is_zero_wwn;
using morix::inventory::same_port_id;
using morix::inventory::same_wwn;
using morix::storage::adapter_not_found;
using morix::storage::binding_message;
using morix::storage::binding_mode;
using morix::storage::BindingShown;
using morix::storage::instance_of;
using morix::storage::no_binding_message;
using morix::storage::persistent_device_list;
using morix::storage::print_binding_heading;
using morix::storage::print_binding_row;

// The control-byte bit of a target bound by the failover configuration.
constexpr std::uint8_t kFailoverBound = 0x80;

// The persistent target entry list of every adapter: one node name a slot,
// an all-zero slot empty.
using TargetEntrySlots = std::array<std::uint8_t[8], PERSIST_TARGET_ENTRIES>;

// The target's node of the list by the binding key.
PersistentDevice* node_of(const SDMTarget& target, std::uint32_t mode) {
    // A nonzero mode looks the node up by port and node name together, so the port ID plays no
    // part in the match. Mode 0 uses the port ID alone and compares no names. The mode must be the
    // one the list was built with.
    const DISCTARGETPROPERTY& disc = target.DiscTargetProperty;
    if (mode != 0) return SearchPersistentDeviceInPersistentDeviceListByWWPN(disc.PortWWN, disc.NodeWWN);
    return SearchPersistentDeviceInPersistentDeviceListByPortId(disc.PortID);
}

// Expects the persistent device list to be built already for this device and mode. It walks the
// discovered targets rather than the list, so a binding whose target is not discovered gets no row
// here although it is counted in the list.
void show_bindings(SDMDevice& device, std::uint32_t mode) {
    PrintHBAHeader(&device);
    print_binding_heading();
    for_each_target(device, [mode](SDMTarget& target) {
        const PersistentDevice* node = node_of(target, mode);
        if (node == nullptr) {
            print_binding_row(target, std::nullopt);
            return;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeviceID=%d, PersistBindID=%d", target.DiscTargetProperty.TargetID,
                       node->TargetId);
        // The bound ID replaces the discovered one in the inventory record itself, not in a copy,
        // so whatever reads the device afterwards sees it too. With a discovered ID of 3 and a
        // node ID of 7, the log shows 3 and 7 before this line, then 7 and 7 after it.
        target.DiscTargetProperty.TargetID = node->TargetId;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       mode != 0 ? "DeviceID(Updated)=%d, PersistBindID=%d" : "DeviceID (Updated)=%d, PersistBindID=%d",
                       target.DiscTargetProperty.TargetID, node->TargetId);
        print_binding_row(target, BindingShown{node->PortName, node->PortId, node->TargetId});
    });
}

// The older display's row of a bound target: the first discovered target
// of the node's binding key takes its ID and is shown, else the node.
void show_bound_row_old(SDMDevice& device, const SDMTarget& target, const PersistentDevice& node,
                        std::uint32_t mode) {
    // The mode picks the same key that node_of used to find the node. The row then takes the port
    // name and port ID from the inventory record, whereas show_bindings shows the ones stored in
    // the node; in mode 0 the two port names can differ, because only the port ID was compared.
    SDMTarget* bound = mode != 0 ? FindTargetByWWNNAndWWPNInTargetList(&device, node.NodeName, node.PortName)
                                 : FindTargetInTargetListByPortID(&device, node.PortId);
    // Without a discovered match no inventory record is changed, and the stored values are all
    // there is to show.
    if (bound == nullptr) {
        print_binding_row(target, BindingShown{node.PortName, node.PortId, node.TargetId});
        return;
    }
    bound->DiscTargetProperty.TargetID = node.TargetId;
    print_binding_row(target, BindingShown{bound->DiscTargetProperty.PortWWN, bound->DiscTargetProperty.PortID,
                                           node.TargetId});
}

// The count comes from the shared list, so call this after the list is built and before it is
// freed; on an emptied list it logs 0.
void log_bound_count(const SDMDevice& device) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Total of currently bound device(s) for adapter %d: %d",
                   static_cast<int>(device.DeviceNumber), static_cast<int>(PersistentDeviceListCount()));
}

// Deletes the target's binding from the persistent store when a slot of the
// persistent target entry list holds its node name, and reports: 0 or 117.
// A name no slot holds deletes nothing and is a failure: the binding stays.
int delete_target_binding(const SDMDevice& device, const std::uint8_t* nodeName, bool logSlots) {
    // The slots start zeroed, and a zero slot counts as empty, so a slot that the read leaves
    // unfilled is skipped below.
    TargetEntrySlots slots{};
    bool deleted = false;
    // A null name skips the read of the store and ends in the same failure report as an unreadable
    // list.
    if (nodeName != nullptr && ISDFoGetPersistentTargetEntryList(slots.data()) == 0) {
        bool held = false;
        // The loop runs on after a match so that logSlots lists every occupied slot, not just
        // those up to the one wanted.
        for (const auto& slot : slots) {
            if (is_zero_wwn(slot)) continue;
            if (logSlots) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FO entry %s", colon_wwn(slot).data());
            held = held || same_wwn(slot, nodeName);
        }
        // The short-circuit keeps the delete call from being made at all for a name that no slot
        // holds.
        deleted = held && ISDFoDeletePersistentTargetEntry(nodeName) == 0;
    }
    // A null name, an unreadable list, an unknown name and a refused delete all share this one
    // message and result; a caller cannot tell them apart.
    if (!deleted) {
        binding_message(1, format_message("Unable to delete existing target persistent data on this HBA %u)!",
                                   instance_of(device)));
        return MORIX_BINDING_NOT_BOUND;
    }
    binding_message(0,
                    format_message("Configuration changed on HBA %u (WWPN %s). Changes have been saved to persistent "
                            "storage.\nYou must reload the BKA driver module/rebuild the RAM disk in order for the "
                            "saved configuration to become effective.",
                            instance_of(device), colon_wwn(device.DevicePortProperty.WWN).data()),
                    true);
    return 0;
}

void log_adding(const FoPortSummaryEntry& entry) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetPersistentDeviceListSpecificHBA: Adding WWNN:%s WWPN: %s %s ID %d to PB list",
                   colon_wwn(entry.NodeName).data(), colon_wwn(entry.PortName).data(),
                   colon_port_id(entry.PortId).data(), static_cast<int>(entry.TargetId));
}

}  // namespace

extern "C" {

PersistentDevice* g_GetDevicePersisListWWNList = nullptr;

// Adds to the list as it stands and does not empty it first, unlike GetPersistentDeviceList. The
// commands below therefore free the list when they finish. A failed read returns its status with
// the list unchanged.
int GetPersistentDeviceListSpecificHBA(SDMDevice* device, uint32_t mode) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return adapter_not_found();
        const morix::storage::PersistentTargets read = morix::storage::read_persistent_targets(*device);
        if (read.status != 0) return read.status;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetPersistentDeviceListSpecificHBA: Total FoPortSummaryEntry Count=%d",
                       static_cast<int>(read.entry_count()));
        if (read.entry_count() == 0) return MORIX_BINDING_NO_PERSIST_DATA;
        auto list = persistent_device_list();
        for (const FoPortSummaryEntry& entry : read.entries()) {
            if (!morix::storage::is_bound_entry(entry)) continue;
            // Port-ID mode admits only entries whose port ID a discovered target has now. In name
            // mode an entry of an undiscovered target still gets a node, so the node count can
            // exceed the number of bound rows displayed.
            if (mode == 0 && FindTargetInTargetListByPortID(device, entry.PortId) == nullptr) continue;
            // Logged ahead of the duplicate check, so the log can name an entry that gets no new
            // node.
            log_adding(entry);
            // One node per port and node name, however often the list is built.
            if (SearchPersistentDeviceInPersistentDeviceListByWWPN(entry.PortName, entry.NodeName) != nullptr) continue;
            // The node is linked in before its fields are set. It is zero-filled until the copies
            // below, so nothing should search the list in between.
            PersistentDevice* node = list.append_new();
            if (node == nullptr) continue;
            std::memcpy(node->NodeName, entry.NodeName, sizeof node->NodeName);
            std::memcpy(node->PortName, entry.PortName, sizeof node->PortName);
            std::memcpy(node->PortId, entry.PortId, sizeof node->PortId);
            node->TargetId = entry.TargetId;
        }
        return 0;
    });
}

// Builds the list from the persistent target entry list, which holds node names only. The nodes'
// port names and port IDs stay zero, so look these nodes up by node name or target ID; a search by
// a real port name or port ID cannot match them.
void GetPersistentDeviceList(void) {
    // Freeing first makes this a rebuild: if the read below fails, the list is left empty instead
    // of holding the previous nodes.
    FreePersistentDeviceList();
    TargetEntrySlots slots{};
    if (ISDFoGetPersistentTargetEntryList(slots.data()) != 0) return;
    auto list = persistent_device_list();
    std::uint16_t position = 0;
    for (const auto& slot : slots) {
        if (is_zero_wwn(slot)) continue;
        PersistentDevice* node = list.append_new();
        if (node == nullptr) return;
        std::memcpy(node->NodeName, slot, sizeof node->NodeName);
        // IDs count the occupied slots and are not slot indexes. Slots holding A, empty, B give A
        // the ID 0 and B the ID 1, because the empty slot is skipped before the increment.
        node->TargetId = position++;
    }
}

// Every node is logged while it still exists, then released. Pointers returned by earlier searches
// are invalid after this call.
void FreePersistentDeviceList(void) {
    persistent_device_list().free([](const PersistentDevice& node) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Deallocating Persistent id %d - %s", static_cast<int>(node.TargetId),
                       colon_wwn(node.NodeName).data());
    });
}

// Writes to the debug log, not to the console, so it is a trace of the list and not one of the
// user's displays.
void PrintPersistentDeviceList(void) {
    auto list = persistent_device_list();
    if (list.empty()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintPersistentDeviceList: No entry!");
        return;
    }
    list.for_each([](const PersistentDevice& node) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintPersistentDeviceList:: %s %s %d", colon_wwn(node.NodeName).data(),
                       colon_port_id(node.PortId).data(), static_cast<int>(node.TargetId));
    });
}

// Walks the whole chain on every call, as no count is kept beside the list.
uint32_t PersistentDeviceListCount(void) { return static_cast<uint32_t>(persistent_device_list().count()); }

// Node names can repeat in the list, since the per-adapter build keeps one node for each pair of
// port and node name. A target bound through two ports has two nodes, and this returns the one
// added first.
PersistentDevice* SearchPersistentDeviceInPersistentDeviceList(const uint8_t* nodeName) {
    if (nodeName == nullptr) return nullptr;
    return persistent_device_list().first([&](const PersistentDevice& d) { return same_wwn(d.NodeName, nodeName); });
}

// The name pair is the key that the per-adapter build uses to reject duplicates, so a change to
// this match also changes which entries get a node.
PersistentDevice* SearchPersistentDeviceInPersistentDeviceListByWWPN(const uint8_t* portName, const uint8_t* nodeName) {
    if (portName == nullptr || nodeName == nullptr) return nullptr;
    return persistent_device_list().first(
        [&](const PersistentDevice& d) { return same_wwn(d.PortName, portName) && same_wwn(d.NodeName, nodeName); });
}

PersistentDevice* SearchPersistentDeviceInPersistentDeviceListByPortId(const uint8_t* portId) {
    if (portId == nullptr) return nullptr;
    return persistent_device_list().first([&](const PersistentDevice& d) { return same_port_id(d.PortId, portId); });
}

// The key is one packed buffer: node name in bytes 0 to 7, port name in bytes 8 to 15, port ID
// from byte 16 on. All three must match, and the caller must supply the full length because it
// cannot be checked here.
PersistentDevice* SearchDeviceInPersistentDeviceList(const uint8_t* key) {
    if (key == nullptr) return nullptr;
    return persistent_device_list().first([&](const PersistentDevice& d) {
        return same_wwn(d.NodeName, key) && same_wwn(d.PortName, key + 8) && same_port_id(d.PortId, key + 16);
    });
}

// Answers whether the device may use the ID: 1 when nobody holds it or the named device itself
// does, 0 when another device does. If A holds ID 5, asking for A and 5 gives 1, B and 5 gives 0,
// and ID 6 held by nobody gives 1.
int SearchTargetIDInPersistentDeviceList(const uint8_t* names, uint16_t targetId) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SearchTargetIDInPersistentDeviceList: search for target id %d...",
                   static_cast<int>(targetId));
    // Only the first node with the ID counts.
    const PersistentDevice* holder =
        persistent_device_list().first([&](const PersistentDevice& d) { return d.TargetId == targetId; });
    if (holder == nullptr) return 1;
    // The names are packed as node name, then port name at offset 8. With null names any holder
    // counts as another device, so the result is 0.
    if (names != nullptr && same_wwn(holder->NodeName, names) && same_wwn(holder->PortName, names + 8)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Found matched device (%s) with target id %d.",
                       colon_wwn(holder->NodeName).data(), static_cast<int>(targetId));
        return 1;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Found Dupplicate target ID (%s %d)", colon_wwn(holder->NodeName).data(),
                   static_cast<int>(targetId));
    return 0;
}

int DetectFailOverConfigBySBMSpecificHBA(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return adapter_not_found();
        const morix::storage::PersistentTargets read = morix::storage::read_persistent_targets(*device);
        // Lack of memory goes back to the caller without text here; every other read failure is
        // printed and folded into a single code.
        if (read.status == MORIX_TOOL_OUT_OF_MEMORY) return read.status;
        if (read.status != 0) {
            zefxPrint("%s\n", morix::storage::kUnreadable);
            return MORIX_BINDING_PERSIST_UNREADABLE;
        }
        for (const FoPortSummaryEntry& entry : read.entries()) {
            if (is_zero_wwn(entry.NodeName)) continue;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DetectFailOverConfigBySBMSpecificHBA: pPSFoPortSummaryEntry %s 0x%04X",
                           colon_wwn(entry.NodeName).data(), static_cast<unsigned>(entry.Control));
            // One entry is enough. A control byte of 0x81 has the bit and gives 1, while 0x40 does
            // not and the search goes on.
            if ((entry.Control & kFailoverBound) != 0) return 1;
        }
        return 0;
    });
}

int DetectFailOverConfigBySBMAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const SDMDeviceList* devices = GetMyDeviceList();
        if (devices == nullptr || devices->Head == nullptr) {
            binding_message(1, morix::kNoAdaptersText);
            return MORIX_BINDING_PERSIST_UNREADABLE;
        }
        // This check asks for the driver type of each adapter and does not read persistent data,
        // unlike the single-adapter check above. The first adapter with the failover type decides.
        for (const SDMDevice* device = devices->Head; device != nullptr; device = device->Next)
            if (isCurrDriverType(device, "-fo") != 0) return 1;
        return 0;
    });
}

int GetTargetPersistentData(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return adapter_not_found();
        // XML output returns before the list is built, so there is nothing to free on this path.
        if (bXmlOutPut != 0) {
            XML_EmitTargetPersistBinding(device, 1, 1);
            return 0;
        }
        const std::uint32_t mode = binding_mode(*device);
        GetPersistentDeviceListSpecificHBA(device, mode);
        // The display depends on the node count alone, not on the status of the build, so leftover
        // nodes from an earlier command would count as bindings of this port.
        if (PersistentDeviceListCount() == 0) {
            zefxPrint("%s\n", no_binding_message(*device).c_str());
        } else {
            log_bound_count(*device);
            show_bindings(*device, mode);
        }
        // The next build appends to the same list, so it must be emptied here or this port's nodes
        // would turn up in another port's display.
        FreePersistentDeviceList();
        return 0;
    });
}

int retrieveTargetPersistentDataSpecificHBAOld(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return adapter_not_found();
        const std::uint32_t mode = binding_mode(*device);
        GetPersistentDeviceListSpecificHBA(device, mode);
        PrintPersistentDeviceList();
        log_bound_count(*device);
        if (PersistentDeviceListCount() == 0) {
            zefxPrint("%s\n", no_binding_message(*device).c_str());
        } else {
            PrintHBAHeader(device);
            print_binding_heading();
            // Every discovered target gets a row, bound or not; passing no binding to
            // print_binding_row marks the unbound ones.
            for_each_target(*device, [&](SDMTarget& target) {
                if (const PersistentDevice* node = node_of(target, mode))
                    show_bound_row_old(*device, target, *node, mode);
                else
                    print_binding_row(target, std::nullopt);
            });
        }
        FreePersistentDeviceList();
        return 0;
    });
}

// Works in two stages: the adapter's own list must know the node name, then delete_target_binding
// looks for it in the persistent target entry list. The result starts as not bound and becomes 0
// only if the second stage deletes the entry.
int removeTargetPersistentDataSpecificTarget3(SDMDevice* device, const uint8_t* nodeName) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return adapter_not_found();
        GetPersistentDeviceListSpecificHBA(device, binding_mode(*device));
        int result = MORIX_BINDING_NOT_BOUND;
        // A null name finds no node and lands here too, so the message falls back on eight zero
        // bytes to have a name to format.
        if (SearchPersistentDeviceInPersistentDeviceList(nodeName) == nullptr) {
            const std::array<std::uint8_t, 8> none{};
            binding_message(1, format_message("Configuration aborted. Target %s is not persistently bound!",
                                       colon_wwn(nodeName != nullptr ? nodeName : none.data()).data()));
        } else {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Found target %s", colon_wwn(nodeName).data());
            result = delete_target_binding(*device, nodeName, false);
        }
        // Reached by both branches, so the list is empty again whether or not the target was
        // bound.
        FreePersistentDeviceList();
        return result;
    });
}

// Skips the check against the adapter's list and relies on the stored slots alone, logging each
// occupied one. The list is not built here; freeing it drops nodes left from before the removal.
int unbindSpecificTargetPerHBA(SDMDevice* device, const uint8_t* nodeName) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return adapter_not_found();
        const int result = delete_target_binding(*device, nodeName, true);
        FreePersistentDeviceList();
        return result;
    });
}

}  // extern "C"

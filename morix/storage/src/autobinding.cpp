// Automatic persistent binding: every discovered target of an adapter port
// without a binding gets the lowest target ID still free and the port is
// saved. The used-ID list holds the port's existing IDs and every ID handed
// out during one port's pass.
#include "morix/autobinding.h"

#include "bindingsave_internal.h"
#include "coreutil_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bindingsave.h"
#include "morix/bootdeviceselection.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/persistentdevice.h"
#include "morix/sdmdevice.h"
#include "morix/targetitems.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "nodechain.h"
#include "targetitems_internal.h"
#include "targetmatch.h"
#include "targetrefresh.h"
#include "utils_internal.h"
#include "adapter_texts.h"

#include <cstdio>
#include <string>

extern "C" {
UsedTargetIdEntry* g_UsedTargetIDList = nullptr;
}

namespace {

// What the binding list reports for an empty list when asked for its last ID.
constexpr int kNoBindingId = 0xFFFF;

// The process-wide used-ID list: each ID at most once, in the order given.
class UsedIdList {
public:
    static bool holds(int id) {
        return chain().first([id](const UsedTargetIdEntry& e) { return e.TargetId == id; }) != nullptr;
    }
    // False when memory runs out (nothing recorded).
    static bool append(int id) {
        UsedTargetIdEntry* entry = chain().append_new();
        if (entry == nullptr) return false;
        entry->TargetId = id;
        return true;
    }
    static void free_all() {
        chain().free([](const UsedTargetIdEntry& e) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Freeing node id %d...", e.TargetId);
        });
    }

private:
    static morix::storage::NodeChain<UsedTargetIdEntry> chain() { return morix::storage::NodeChain(g_UsedTargetIDList); }
};

void log_persistent_entry(const PersistentDevice& entry) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddIDFromFOPortSumary: FOPortSumary entry: %s Target ID %d\n",
                   morix::colon_wwn(entry.PortName).data(), static_cast<int>(entry.TargetId));
}

// One failure message of the command: console, or an XML status document.
void report(const std::string& message) { morix::storage::binding_message(1, message); }

std::string port_message(const char* format, const SDMDevice& device) {
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(device.DeviceNumber),
                  morix::colon_wwn(device.DevicePortProperty.WWN).data());
    return text;
}

// The message of a pass that stopped before the save.
std::string pass_failure_message(int code, const SDMDevice& device) {
    struct Row {
        int code;
        const char* text;
    };
    static constexpr Row kMessages[] = {
        {MORIX_TOOL_NO_TARGETS,
         "No devices found on HBA %u (WWPN %s). Skipping target persistent\nbinding configuration."},
        {MORIX_BINDING_DUPLICATE_ID, "Configuration aborted. Duplicate target id!"},
        {MORIX_BINDING_INVALID_ID, "Configuration aborted. No available ID to set target persistent binding!"},
        {MORIX_TOOL_OUT_OF_MEMORY, morix::storage::kNoMemory},
    };
    constexpr const char* kOther = "Unable to save persistent binding configuration on HBA %u (WWPN %s)!";
    for (const Row& row : kMessages)
        if (row.code == code) return port_message(row.text, device);
    return port_message(kOther, device);
}

// 0 when no port runs the failover driver; else the command's refusal,
// reported.
int refuse_under_failover() {
    const int detected = DetectFailOverConfigBySBMAllHBAs();
    if (detected == 0) return 0;
    if (detected == 1) {
        report("Option is unsupported with failover driver!");
        return MORIX_BINDING_FAILOVER_DRIVER;
    }
    report(morix::storage::kUnreadable);
    return MORIX_BINDING_PERSIST_UNREADABLE;
}

// The binding list emptied and loaded with the port's bindings; the
// port's binding mode. A port without bindings starts from an empty list.
std::uint32_t load_bindings(SDMDevice& device) {
    FreeTargetItemList();
    const std::uint32_t mode = morix::storage::binding_mode(device);
    GetTargetItemBindingListfromHBA(&device, mode);
    return mode;
}

// Binds the port's unbound targets; the step's code.
int add_unbound_targets(SDMDevice& device, std::uint32_t mode) {
    int previous = AddIDFromTargetItemList();
    // The driver's table does not line up with the target list by position
    // (discovery leaves entries out), so each record takes only the entry
    // with its own identity.
    morix::inventory::DiscoveredTargetCursor table(device);
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        table.refresh(*target);
        DISCTARGETPROPERTY& t = target->DiscTargetProperty;
        if (SearchTargetInTargetItemList(t.NodeWWN, t.PortWWN, t.PortID, t.TargetID, mode) != nullptr) continue;
        const int id = GetAvailableIDFromTargetItemList(previous, AUTOBINDING_ID_LIMIT);
        if (id < 0) return MORIX_BINDING_INVALID_ID;
        if (const int added =
                AddNewEntryToTargetItemList(t.NodeWWN, t.PortWWN, t.PortID, static_cast<std::uint16_t>(id), mode);
            added != 0)
            return added;
        AddIDToUsedIDList(id);
        previous = id;
    }
    return 0;
}

}  // namespace

extern "C" {

int isUniqueTargetID(int id) { return UsedIdList::holds(id) ? 0 : 1; }

int AddIDToUsedIDList(int id) {
    if (UsedIdList::holds(id)) return MORIX_BINDING_DUPLICATE_ID;
    UsedIdList::append(id);
    return 0;
}

void FreeUsedTargetIDList(void) { UsedIdList::free_all(); }

void PrintUsedTargetIDList(void) {
    int number = 0;
    morix::storage::NodeChain(g_UsedTargetIDList).for_each([&number](const UsedTargetIdEntry& e) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%3d: Not available ID: %d", number++, e.TargetId);
    });
}

int GenRandomTargetID(int limit) {
    for (int id = 0; id < limit; ++id) {
        if (UsedIdList::holds(id)) continue;
        UsedIdList::append(id);  // a failed record still hands out the ID
        return id;
    }
    return -1;
}

int GetAvailableIDFromTargetItemList(int /*previousId*/, int limit) {
    const unsigned bound = GetTotalTargetInTargetItemList();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAvailableIDFromTargetItemList: %u bound, %u with the persistent list", bound,
                   bound + static_cast<unsigned>(PersistentDeviceListCount()));
    int found = -1;
    for (int id = 0; id <= limit; ++id) {
        if (isUniqueTargetID(id) == 0) continue;
        found = id;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAvailableIDFromTargetItemList: Bind ID=%d", id);
        break;
    }
    // Below the limit there is nothing free either; asked all the same.
    if (found < 0) found = GenRandomTargetID(limit);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAvailableIDFromTargetItemList: Target ID returns %d\n", found);
    return found;
}

int AddIDFromTargetItemList(void) {
    int last = kNoBindingId;
    morix::storage::binding_list().for_each([&last](const TargetItem& item) {
        last = item.TargetId;
        AddIDToUsedIDList(last);
    });
    return last;
}

int AddIDFromFOPortSumary(void) {
    int last = 0;
    morix::storage::persistent_device_list().for_each([&last](const PersistentDevice& entry) {
        log_persistent_entry(entry);
        last = entry.TargetId;
        AddIDToUsedIDList(last);
    });
    return last;
}

int FindNextAvailableIDFromFOPortSumary(void) {
    int next = 0;
    morix::storage::persistent_device_list().for_each([&next](const PersistentDevice& entry) {
        log_persistent_entry(entry);
        next = entry.TargetId + 1;
    });
    return next;
}

int AddDevicesToHBABindingList(SDMDevice* device, uint32_t mode) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, " AddDevicesToHBABindingList: enter...");
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    int status = MORIX_TOOL_NO_TARGETS;
    if (device->DeviceTargetList.Count != 0)
        status = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return add_unbound_targets(*device, mode); });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, " AddDevicesToHBABindingList: returns with status=%d", status);
    return status;
}

int AutoConfigureTargetPersistentBinding(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (const int refused = refuse_under_failover(); refused != 0) return refused;
    const std::uint32_t mode = load_bindings(*device);
    int result = AddDevicesToHBABindingList(device, mode);
    if (result == 0)
        result = saveTargetData(device);
    else
        report(pass_failure_message(result, *device));
    FreeTargetItemList();
    FreeUsedTargetIDList();
    return result;
}

int AutoConfigureTargetPersistentBindingAllHBAs(void) {
    if (const int refused = refuse_under_failover(); refused != 0) return refused;
    if (bXmlOutPut != 0) XML_EmitMainHeader();
    int result = 0;
    unsigned saved = 0;
    unsigned errors = 0;
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
        if (isFCOeHBA(device) != 0) continue;
        const std::uint32_t mode = load_bindings(*device);
        // Read as every pass does; the boot target is bound like any other.
        HBAParamsInfo boot{};
        GetAdapterBootDeviceInfo(device, &boot);
        result = AddDevicesToHBABindingList(device, mode);
        if (result == 0) {
            // This command frames the report: each port's status goes inside.
            result = morix::storage::save_target_data(device, false);
            if (result == 0) ++saved;
        } else {
            ++errors;
        }
        FreePersistentDeviceList();
        FreeUsedTargetIDList();
    }
    if (bXmlOutPut != 0) {
        if (saved == 0)
            XML_EmitStatusMessage(1, "Unable to save persistent binding configuration!", 0, 0, 1);
        else if (errors == 0)
            XML_EmitStatusMessage(0, nullptr, 1, 0, 1);
        else
            XML_EmitStatusMessage(1, "Configuration saved with some errors!", 1, 0, 1);
    }
    return result;
}

}  // extern "C"

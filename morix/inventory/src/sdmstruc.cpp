// The device database: the core list of adapter-port records with their
// targets and LUNs, the list operations and finders, the clone a rebuild
// keeps of the list, and the tool id, tool version and target/LUN discovery
// option kept beside it.
#include "morix/sdmdevice.h"

#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"

#include "bksdm/sd_api.h"

#include <cstdio>
#include <cstring>
#include <tuple>

#include "record_list.h"
#include "sdmstruc.h"

namespace {

using morix::inventory::append;
using morix::inventory::delete_all;
using morix::inventory::empty;
using morix::inventory::first_match;

// Holds one process-wide list of port records; each record carries its own target list, and each
// target its own LUN list. A caller makes a zero-filled record with a CreateNew call, fills it in
// and hands it to the matching Add call, which refuses nulls and identities already listed.
// Deletion runs from the top down: a device deletes its targets, and a target its LUNs, before its
// own memory goes back. The finders return the listed record itself, not a copy. Clones stand
// apart from this: they are bare record copies with a free call of their own.
SDMDeviceList g_DeviceList = {0, nullptr, nullptr};
uint8_t g_AuxToolId = 0;
char g_ToolVersion[32] = "";
uint8_t g_TargesLUNsDiscovery = 1;

constexpr std::size_t kWwnSize = 8;
constexpr std::size_t kPortIdSize = 3;
// The MAC takes bytes 64 to 69 of the NVRAM image. The assertion below keeps that range inside
// SDM_NVRAM_SIZE, which GetDeviceMacAddress depends on because it copies without a bounds check.
constexpr std::size_t kMacAt = 64;
constexpr std::size_t kMacSize = 6;
static_assert(kMacAt + kMacSize <= SDM_NVRAM_SIZE);

// Records are C records handed across the C ABI: zero-filled from
// CoreZMalloc, given back with CoreFree.
template <class Record>
Record* new_record() {
    // No constructor runs, so the zero fill is the whole initial state: links start null and
    // counts start at 0. The result is null when the allocation fails, and callers have to test
    // for that.
    return static_cast<Record*>(CoreZMalloc(sizeof(Record)));
}

bool same_bytes(const uint8_t* a, const uint8_t* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

// All three parts must agree. A target seen again under the same names but with another port id
// counts as a different target, so both can be listed.
bool same_target(const SDMTarget& a, const SDMTarget& b) {
    const DISCTARGETPROPERTY& x = a.DiscTargetProperty;
    const DISCTARGETPROPERTY& y = b.DiscTargetProperty;
    return same_bytes(x.NodeWWN, y.NodeWWN, kWwnSize) && same_bytes(x.PortWWN, y.PortWWN, kWwnSize) &&
           same_bytes(x.PortID, y.PortID, kPortIdSize);
}

// Port name, and node name when one is given.
bool target_named(const SDMTarget& target, const uint8_t* nodeName, const uint8_t* portName) {
    // The port id is left out, so a target is still found after its id changes. The port name must
    // not be null; both callers check it first.
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    return same_bytes(p.PortWWN, portName, kWwnSize) &&
           (nodeName == nullptr || same_bytes(p.NodeWWN, nodeName, kWwnSize));
}

// Acts only on a device whose flag says events are on. A failure is logged and not returned, so
// DeleteDevice carries on with the close and the free.
void disable_events(const SDMDevice& device) {
    if ((device.DeviceFlags & SDM_FLAG_EVENTS_ENABLED) == 0) return;
    const SDStatusCode status = SDDisableAen(device.DeviceHandle);
    if (status != SD_ERR_NONE)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "SDDisableAen: Failed on device[%d]: (0x%x) (%s)",
                       static_cast<int>(device.DeviceNumber), status, SDGetErrorString(status));
}

void close_handle(const SDMDevice& device) {
    const SDStatusCode status = SDCloseDevice(device.DeviceHandle);
    if (status != SD_ERR_NONE)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "SDCloseDevice: Unable to close device[%d]: (0x%x) (%s)",
                       static_cast<int>(device.DeviceNumber), status, SDGetErrorString(status));
}

}  // namespace

namespace morix::inventory {

// Without the port id this is looser than same_port: two records of one port taken under different
// port ids match here but not there.
bool same_names(const SDMDevice& a, const SDMDevice& b) {
    return same_bytes(a.DeviceNodeProperty.WWN, b.DeviceNodeProperty.WWN, kWwnSize) &&
           same_bytes(a.DevicePortProperty.WWN, b.DevicePortProperty.WWN, kWwnSize);
}

bool same_port(const SDMDevice& a, const SDMDevice& b) {
    return same_names(a, b) && same_bytes(a.DevicePortProperty.PortID, b.DevicePortProperty.PortID, kPortIdSize);
}

PortIdentity port_identity(const SDMDevice& device) {
    // 8 + 8 + 3 = 19 bytes: node name at 0, port name at 8, port id at 16. Two keys are equal
    // exactly when same_port holds, so a field added to one must be added to the other.
    static_assert(std::tuple_size_v<PortIdentity> == 2 * kWwnSize + kPortIdSize);
    PortIdentity identity{};
    std::memcpy(identity.data(), device.DeviceNodeProperty.WWN, kWwnSize);
    std::memcpy(identity.data() + kWwnSize, device.DevicePortProperty.WWN, kWwnSize);
    std::memcpy(identity.data() + 2 * kWwnSize, device.DevicePortProperty.PortID, kPortIdSize);
    return identity;
}

// Skips the search that AddDeviceToDeviceList does. A duplicate passed here would be listed twice,
// and the finders would only reach the first.
void append_unlisted_port(SDMDevice* device) { append(g_DeviceList, device); }

}  // namespace morix::inventory

using morix::inventory::same_port;

extern "C" {

// ---- devices ----

SDMDeviceList* GetDeviceList(void) { return &g_DeviceList; }

uint32_t InitDeviceList(void) {
    empty(g_DeviceList);
    return 0;
}

SDMDevice* CreateNewDevice(void) { return new_record<SDMDevice>(); }

uint32_t DeleteDevice(SDMDevice* device) {
    if (device == nullptr) return SDM_REFUSED;
    // The order matters. Targets hang off the record, and both driver calls need its handle, so
    // events go off while the handle is still open, the close follows, and the memory is freed
    // last.
    RemoveAllTargetsFromTargetList(device);
    disable_events(*device);
    close_handle(*device);
    CoreFree(device);
    return 0;
}

uint32_t AddDeviceToDeviceList(SDMDevice* device) {
    if (device == nullptr) return SDM_REFUSED;
    // On refusal the record is neither linked nor freed, so it stays with the caller, who must
    // still delete it.
    if (first_match(g_DeviceList, [&](const SDMDevice& d) { return same_port(d, *device); }) != nullptr)
        return SDM_REFUSED;
    morix::inventory::append_unlisted_port(device);
    return 0;
}

uint32_t RemoveAllDevicesFromDeviceList(void) {
    delete_all(g_DeviceList, DeleteDevice);
    return 0;
}

// The argument serves only as a search key: its two names and port id are compared, and the listed
// record comes back.
SDMDevice* FindDeviceInDeviceList(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    return first_match(*GetDeviceList(), [&](const SDMDevice& d) { return same_port(d, *device); });
}

SDMDevice* FindSDMAPIAdapterByWWPN(const uint8_t* wwpn) {
    if (wwpn == nullptr) return nullptr;
    // Matches on the port name alone and logs each record it compares, so a debug log shows how
    // far the search went.
    return first_match(*GetDeviceList(), [&](const SDMDevice& d) {
        const bool same = same_bytes(d.DevicePortProperty.WWN, wwpn, kWwnSize);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindSDMAPIAdapterByWWPN: instance %u %s", d.DeviceNumber,
                       same ? "matches" : "differs");
        return same;
    });
}

// ---- targets ----

uint32_t InitTargetList(SDMDevice* device) {
    if (device == nullptr) return SDM_REFUSED;
    empty(device->DeviceTargetList);
    return 0;
}

SDMTarget* CreateNewTarget(void) {
    SDMTarget* target = new_record<SDMTarget>();
    // Type 0 is a disk: a target no LUN has answered for must not read as one.
    if (target != nullptr) target->TargetType = SDM_TARGET_TYPE_UNKNOWN;
    return target;
}

uint32_t DeleteTarget(SDMTarget* target) {
    if (target == nullptr) return SDM_REFUSED;
    RemoveAllLunsFromLunList(target);
    CoreFree(target);
    return 0;
}

uint32_t AddTargetToTargetList(SDMDevice* device, SDMTarget* target) {
    // The null tests cannot be left to the finder: it returns null for null arguments too, which
    // would read here as "not listed yet" and lead on to the append.
    if (device == nullptr || target == nullptr || FindTargetInTargetList(device, target) != nullptr) return SDM_REFUSED;
    append(device->DeviceTargetList, target);
    return 0;
}

uint32_t RemoveAllTargetsFromTargetList(SDMDevice* device) {
    if (device == nullptr) return SDM_REFUSED;
    delete_all(device->DeviceTargetList, DeleteTarget);
    return 0;
}

SDMTarget* FindTargetInTargetList(SDMDevice* device, const SDMTarget* target) {
    if (device == nullptr || target == nullptr) return nullptr;
    return first_match(device->DeviceTargetList, [&](const SDMTarget& t) { return same_target(t, *target); });
}

SDMTarget* FindTargetByWWNNInTargetList(SDMDevice* device, const uint8_t* nodeName) {
    if (device == nullptr || nodeName == nullptr) return nullptr;
    // Targets that share a node name differ by port name or port id, so this yields the first of
    // them in list order.
    return first_match(device->DeviceTargetList, [&](const SDMTarget& t) {
        return same_bytes(t.DiscTargetProperty.NodeWWN, nodeName, kWwnSize);
    });
}

SDMTarget* FindTargetByWWNNAndWWPNInTargetList(SDMDevice* device, const uint8_t* nodeName, const uint8_t* portName) {
    if (device == nullptr || nodeName == nullptr || portName == nullptr) return nullptr;
    return first_match(device->DeviceTargetList,
                       [&](const SDMTarget& t) { return target_named(t, nodeName, portName); });
}

// Searches the targets of each listed port in turn. A target visible through two ports is returned
// from the earlier port's list. Unlike the finder above, it accepts a null node name, which then
// matches any node.
SDMTarget* FindTargetInTargetListPrim(const uint8_t* nodeName, const uint8_t* portName) {
    if (portName == nullptr) return nullptr;
    for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next) {
        SDMTarget* found = first_match(device->DeviceTargetList,
                                       [&](const SDMTarget& t) { return target_named(t, nodeName, portName); });
        if (found != nullptr) return found;
    }
    return nullptr;
}

// ---- LUNs ----

uint32_t InitLunList(SDMTarget* target) {
    if (target == nullptr) return SDM_REFUSED;
    empty(target->TargetLunList);
    return 0;
}

SDMLun* CreateNewLun(void) { return new_record<SDMLun>(); }

uint32_t DeleteLun(SDMLun* lun) {
    if (lun == nullptr) return SDM_REFUSED;
    CoreFree(lun);
    return 0;
}

uint32_t AddLunToLunList(SDMTarget* target, SDMLun* lun) {
    if (target == nullptr || lun == nullptr || FindLunInLunList(target, lun) != nullptr) return SDM_REFUSED;
    append(target->TargetLunList, lun);
    return 0;
}

uint32_t RemoveAllLunsFromLunList(SDMTarget* target) {
    if (target == nullptr) return SDM_REFUSED;
    delete_all(target->TargetLunList, DeleteLun);
    return 0;
}

SDMLun* FindLunInLunList(SDMTarget* target, const SDMLun* lun) {
    if (target == nullptr || lun == nullptr) return nullptr;
    // Only the LUN id counts, so ids are unique within one target, while LUN 0 can appear under
    // several targets.
    return first_match(target->TargetLunList, [&](const SDMLun& l) { return l.LunID == lun->LunID; });
}

// ---- clones ----

SDMDevice* CloneCopySDMDeviceList(const SDMDeviceList* list) {
    if (list == nullptr) return nullptr;
    SDMDevice* first = nullptr;
    SDMDevice* previous = nullptr;
    for (const SDMDevice* source = list->Head; source != nullptr; source = source->Next) {
        SDMDevice* copy = new_record<SDMDevice>();
        if (copy == nullptr) {
            // No partial chain goes back to the caller.
            CloneFreeSDMDeviceList(first);
            return nullptr;
        }
        // A shallow copy: the clone holds the same device handle and the same target list pointers
        // as its source. Targets and LUNs are not duplicated.
        std::memcpy(copy, source, sizeof(SDMDevice));
        // The copied links still point into the source list, so both are replaced to chain the
        // clones among themselves.
        copy->Next = nullptr;
        copy->Prev = previous;
        if (previous != nullptr)
            previous->Next = copy;
        else
            first = copy;
        previous = copy;
    }
    // Null means either an empty source list or a failed allocation; the caller cannot tell them
    // apart from the result.
    return first;
}

// Frees record memory only. Going through DeleteDevice instead would close handles and delete
// targets that the source records still use.
uint32_t CloneFreeSDMDeviceList(SDMDevice* first) {
    while (first != nullptr) {
        // The link is read before the record holding it is freed.
        SDMDevice* next = first->Next;
        CoreFree(first);
        first = next;
    }
    return 0;
}

// ---- tool state ----

void CoreSetToolId(uint8_t id) { g_AuxToolId = id; }

uint8_t CoreGetToolId(void) { return g_AuxToolId; }

uint32_t CoreSetToolVersion(uint8_t major, uint8_t minor, uint8_t build, uint8_t extra) {
    std::memset(g_ToolVersion, 0, sizeof g_ToolVersion);
    // 1, 2, 3, 4 gives "01:02:03:04". Two digits is a minimum width, so 255 prints three; the
    // longest text is 15 characters plus the terminator, well within the 32 bytes.
    std::snprintf(g_ToolVersion, sizeof g_ToolVersion, "%02hhu:%02hhu:%02hhu:%02hhu", major, minor, build, extra);
    return 0;
}

// Points at the shared buffer, so a later CoreSetToolVersion changes the text that earlier callers
// hold.
const char* CoreGetToolVersion(void) { return g_ToolVersion; }

uint32_t CoreSetTargestLUNDiscoveryOption(uint8_t option) {
    // Any value other than 0 or 1 leaves the current option in place, and the call still returns
    // 0.
    if (option == 0 || option == 1) g_TargesLUNsDiscovery = option;
    return 0;
}

uint8_t CoreGetTargestLUNDiscoveryOption(void) { return g_TargesLUNsDiscovery; }

int GetDeviceMacAddress(const SDMDevice* device, uint8_t* mac) {
    if (device == nullptr || mac == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Reads the NVRAM image kept in the record and does not query the device. On a null argument
    // the function has already returned, with the output untouched.
    std::memcpy(mac, device->DeviceCurrentNVRAM + kMacAt, kMacSize);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetDeviceMacAddress: MAC Address=%02x%02x%02x%02x%02x%02x", mac[0], mac[1],
                   mac[2], mac[3], mac[4], mac[5]);
    return 0;
}

}  // extern "C"

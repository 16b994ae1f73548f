// Virtual SANs: the tool's own list of user VSANs with their QoS levels and
// the virtual-port ids bound to each, and the driver's VSANs, reached under
// the OS layer's one critical section.
#include "morix/vsan.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"
#include "coreutil_internal.h"
#include "morix/bitutils.h"
#include "morix/logmessage.h"
#include "morix/npivcli.h"
#include "morix/print.h"
#include "morix/vsanrequests.h"
#include "ossimpl_internal.h"
#include "vsan_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

// Keeps two separate views of virtual SANs. The tool's own view is a singly linked list headed by
// g_UserVSANOption, and AddUserVSANParameters checks ranges before it appends to that list or
// changes a record. The driver's view is reached by bind, unbind, create, delete and query
// requests, which all pass through on_port_in_section to get a device handle while the critical
// section is held. A query turns driver records into chains of result records that free_vsan_info
// releases. The two views are not synchronised here: a driver request leaves the user list
// untouched, and the list functions take no lock.
constexpr int32_t kAccepted = 0;
constexpr int32_t kOutOfRange = -1;
constexpr int32_t kFailed = -1;
// The driver answers SDVsanGetinfo and SDVportGetinfo with this status for
// a fatal error.
constexpr SDStatusCode kFatalStatus = 1;
// Delete unbinds these virtual-port ids first (id 0 is never unbound).
constexpr uint32_t kFirstUnboundVPort = 1;
constexpr uint32_t kLastUnboundVPort = 125;

using Slots = std::span<int32_t, MORIX_VSAN_VPORT_SLOTS>;
using GivenIds = std::span<const int32_t, MORIX_VSAN_VPORT_SLOTS>;

// Linear search from the head. Ids stay unique in the list because AddUserVSANParameters appends
// only after this search has returned null.
UserVSAN* find_vsan(uint32_t vSANid) {
    for (UserVSAN* vsan = g_UserVSANOption; vsan != nullptr; vsan = vsan->next)
        if (vsan->vSANid == vSANid) return vsan;
    return nullptr;
}

int32_t append_vsan(uint32_t vSANid, uint32_t level) {
    auto* vsan = static_cast<UserVSAN*>(CoreZMalloc(sizeof(UserVSAN)));
    if (vsan == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "AddUserVSANParameters: Unable to allocate memory for vSAN %u!", vSANid);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    vsan->vSANid = vSANid;
    vsan->QoSLevel = level;
    // A free slot is recognised by its marker, so the slots are set explicitly rather than left to
    // the allocation's zero fill.
    std::ranges::fill(vsan->iVPortBoundIdList, MORIX_VSAN_FREE_SLOT);
    // Walking the links instead of the records makes an empty list no special case: tail then
    // points at g_UserVSANOption itself. The zero fill already left the new record's next null,
    // which ends the chain.
    UserVSAN** tail = &g_UserVSANOption;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = vsan;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Added vSAN %u, QoS level %u", vSANid, level);
    return kAccepted;
}

// Binds each given id in turn. An id the VSAN already holds, in any slot,
// ends the adding: that id and every later one stay out, and the result
// says so.
int32_t bind_ids(UserVSAN& vsan, GivenIds given) {
    // The span is a live view of the record, so an id repeated within the given list is also
    // caught. With 5 already bound and 3, 5, 7 given, 3 is bound, 5 sets VSAN_ALREADY_BOUND and 7
    // is left out; 3 stays bound although the result is not kAccepted.
    const Slots slots(vsan.iVPortBoundIdList);
    int32_t result = VSAN_NOT_ACCEPTED;
    bool duplicate_met = false;
    for (const int32_t id : given) {
        // Free markers must be skipped before the search below, which would otherwise match a free
        // slot and report a duplicate.
        if (id == MORIX_VSAN_FREE_SLOT) continue;
        if (std::ranges::find(slots, id) != slots.end()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: vPort %d is already bound to vSAN %u", id,
                           vsan.vSANid);
            result = VSAN_ALREADY_BOUND;
            duplicate_met = true;
            continue;
        }
        // The loop runs on after a duplicate only to log further ones. Binding here would
        // overwrite the VSAN_ALREADY_BOUND result with kAccepted.
        if (duplicate_met) continue;
        const auto free_slot = std::ranges::find(slots, MORIX_VSAN_FREE_SLOT);
        // With every slot taken the id is dropped and the result stays as it was, so it is
        // VSAN_NOT_ACCEPTED if nothing was bound before. Going on instead of stopping still lets a
        // later duplicate be reported.
        if (free_slot == slots.end()) continue;
        *free_slot = id;
        result = kAccepted;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Bound vPort %d to vSAN %u", id, vsan.vSANid);
    }
    return result;
}

// Unbinds only the first id the given list holds, from whichever slot of
// the VSAN holds it.
int32_t unbind_first_id(UserVSAN& vsan, GivenIds given) {
    // Leading free markers are passed over: for a list of free, 7, 9 the id sought is 7, logged as
    // position 1, and 9 is ignored.
    const auto first = std::ranges::find_if(given, [](int32_t id) { return id != MORIX_VSAN_FREE_SLOT; });
    if (first == given.end()) return VSAN_NOT_ACCEPTED;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Unbinding vPort %d (position %td) from vSAN %u", *first,
                   first - given.begin(), vsan.vSANid);
    const Slots slots(vsan.iVPortBoundIdList);
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Slot %zu holds vPort %d", slot, slots[slot]);
        // The first match is enough, since bind_ids never stores an id twice. Clearing a slot may
        // leave a gap in the middle, which bind_ids fills again because it takes the first free
        // slot.
        if (slots[slot] != *first) continue;
        slots[slot] = MORIX_VSAN_FREE_SLOT;
        return kAccepted;
    }
    return VSAN_NOTHING_UNBOUND;
}

// Runs only for a VSAN that is already listed; level matters to VSAN_CMD_SET_LEVEL alone, and
// vPortIds to the bind and unbind commands alone.
int32_t apply_command(UserVSAN& vsan, uint32_t level, const int32_t* vPortIds, uint32_t command) {
    switch (command) {
    // Creating a listed VSAN again succeeds without touching its level or bindings, so repeating a
    // create loses nothing.
    case VSAN_CMD_CREATE:
    case VSAN_CMD_CREATE_BUILTIN: return kAccepted;
    case VSAN_CMD_SET_LEVEL: vsan.QoSLevel = level; return kAccepted;
    case VSAN_CMD_BIND:
        // The fixed-size span trusts the pointer to lead to MORIX_VSAN_VPORT_SLOTS entries, so a
        // caller with fewer ids must pad the array with MORIX_VSAN_FREE_SLOT. Null is turned away
        // before the span is formed.
        return vPortIds == nullptr ? VSAN_NOT_ACCEPTED : bind_ids(vsan, GivenIds(vPortIds, MORIX_VSAN_VPORT_SLOTS));
    case VSAN_CMD_UNBIND:
        return vPortIds == nullptr ? VSAN_NOT_ACCEPTED
                                   : unbind_first_id(vsan, GivenIds(vPortIds, MORIX_VSAN_VPORT_SLOTS));
    default: return VSAN_NOT_ACCEPTED;
    }
}

// ---- Driver VSANs ----

// Runs `operation` with the SD handle of the request's physical port inside
// the critical section; -1 when the section cannot be taken or the port is
// not in the tool's device list, and the FC library is then not called.
template <class Operation>
int32_t on_port_in_section(const char* caller, const VSANRequest* request, Operation operation) {
    // Checked before anything else, so the operations passed in may dereference the request
    // without a test of their own.
    if (request == nullptr) return kFailed;
    // Held until this function returns. The device lookup, the whole operation and its logging
    // therefore all happen inside the section, and each early return leaves it too.
    const morix::OssCriticalSection section;
    if (!section.entered()) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to enter the critical section!", caller);
        return kFailed;
    }
    const SDMDevice* device = FindDeviceInDeviceListByDeviceNumber(request->Instance);
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: HBA %u is not in the device list!", caller, request->Instance);
        return kFailed;
    }
    return operation(device->DeviceHandle);
}

// The driver's code passes through unchanged, so a caller of bind, unbind or delete sees either
// that code or kFailed from the steps before the driver call.
int32_t as_result(SDStatusCode status) { return static_cast<int32_t>(status); }

// Bind and unbind: the FC library's `entry` for the request's VSAN and
// virtual port; a refusal is logged with `verb`.
using BindingEntry = SDStatusCode (*)(int device, SD_UINT32 vf_id, SD_UINT32 vp_id);
int32_t change_binding(const char* caller, const char* verb, BindingEntry entry, const VSANRequest* request) {
    return on_port_in_section(caller, request, [&](int handle) {
        const SDStatusCode status = entry(handle, request->vSANid, request->vPortId);
        if (status != SD_ERR_NONE)
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Failed to %s Vport %d to VSAN %d, error 0x%x (%s)", verb,
                           static_cast<int>(request->vPortId), static_cast<int>(request->vSANid), status,
                           SDGetErrorString(status));
        return as_result(status);
    });
}

// Appends a zero-filled record at the end of the chain that `link` starts;
// null when it cannot be allocated.
template <class T>
T* append_zeroed(T** link, T* T::*next) {
    while (*link != nullptr) link = &((*link)->*next);
    *link = static_cast<T*>(CoreZMalloc(sizeof(T)));
    // On failure the last link simply stays null, so the chain built so far remains intact and can
    // still be walked and freed.
    return *link;
}

// `entry` names the FC library entry, `what` the kind of id, `fatal_note`
// follows the entry's name in the fatal error's line.
void log_getinfo_failure(SDStatusCode status, const char* entry, const char* fatal_note, const char* what,
                         uint32_t index) {
    // The status only selects the wording. Both callers go on to the next index after either
    // message.
    if (status == kFatalStatus)
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Fatal error (%u) from %s call%s, %s ID: %d", status, entry, fatal_note,
                       what, static_cast<int>(index));
    else
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unknown error (%u) from %s call, %s ID: %d", status, entry, what,
                       static_cast<int>(index));
}

int32_t append_vport(uint32_t instance, RemoteVirtualSANInfo& rpc, const VPORT_INFO& sdm) {
    // Taken before the append, which changes the head; it only selects the message for a failed
    // allocation.
    const bool first = rpc.pVirtualPort == nullptr;
    RemoteHBAVirtualPortInfo* entry = append_zeroed(&rpc.pVirtualPort, &RemoteHBAVirtualPortInfo::pNextEntry);
    if (entry == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR,
                       first ? "CopySdmToRpcVSANInfo: Unable to allocate memory for pRpc->pVirtualPort!"
                             : "CopySdmToRpcVSANInfo: Unable to allocate memory for pRemoteHBAVirtualPortInfo "
                               "->pNextEntry!");
        return kFailed;
    }
    // The record is already linked when it is filled, so the chain owns it from the start and no
    // separate clean-up is needed.
    return CopySdmToRpcVPortInfo(instance, entry, &sdm);
}

// A VSAN's bound virtual ports, each looked up by its id. A driver may claim
// more ids than the record holds: only the record's are read.
int32_t copy_bound_vports(uint32_t instance, RemoteVirtualSANInfo& rpc, const VSAN_INFO& sdm) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "The Vport count is: %u", sdm.vp_count);
    rpc.Instance = instance;
    rpc.vSANid = sdm.id;
    rpc.Free = sdm.free;
    rpc.Used = sdm.used;
    // This is the driver's own count, not capped, while the chain below gets at most
    // MORIX_VSAN_VPORT_SLOTS records. Code that reads the ports should follow the chain to its
    // null end rather than count up to this number.
    rpc.vPortCount = sdm.vp_count;
    rpc.pVirtualPort = nullptr;
    const uint32_t count = std::min<uint32_t>(sdm.vp_count, MORIX_VSAN_VPORT_SLOTS);
    for (const uint32_t vPortId : std::span(sdm.vp_id).first(count)) {
        // The block owns the looked-up record for one pass of the loop and frees it at the end of
        // each, after append_vport has copied what it needs.
        const morix::CoreBlock<VPORT_INFO> vport(FindVPortByVPortID(instance, vPortId));
        if (!vport) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR,
                           "CopySdmToRpcVSANInfo: Error finding matching VPORT_INFO for VPort ID "
                           "(pSdm->vp_id[iter]): %u",
                           vPortId);
            // One id without a match ends the copying for this VSAN; the ports appended before it
            // stay in the chain.
            return kFailed;
        }
        if (append_vport(instance, rpc, *vport) != 0) return kFailed;
    }
    return 0;
}

// The port's virtual ports that no VSAN holds, as the fictitious VSAN 999.
int32_t copy_unbound_vports(uint32_t instance, RemoteVirtualSANInfo& rpc, VPORT_INFO& work) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Copying VPort Info for fake VSAN (999)...");
    // Free, Used and vPortCount are not set here, so they remain zero in a record that
    // append_vsan_record has just allocated.
    rpc.Instance = instance;
    rpc.vSANid = MORIX_VSAN_UNBOUND_ID;
    rpc.pVirtualPort = nullptr;
    const SDMDevice* device = FindDeviceInDeviceListByDeviceNumber(instance);
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "CopySdmToRpcVSANInfo: HBA %u is not in the device list!", instance);
        return kFailed;
    }
    for (uint32_t index = 0; index < MORIX_MAX_VPORTS; ++index) {
        // Cleared for each index so that nothing from the previous port can show through in the
        // next answer.
        work = VPORT_INFO{};
        const SDStatusCode status = SDVportGetinfo(device->DeviceHandle, index, &work);
        if (status != SD_ERR_NONE) {
            log_getinfo_failure(status, "SDVportGetinfo", " (fake)", "VPort", index);
            // An index that gives an error does not end the scan, so ports behind a gap in the
            // numbering are still found.
            continue;
        }
        // The field holds the id of the VSAN that has the port, and zero is read as unbound: a
        // port with 3 here is skipped, one with 0 joins the fictitious VSAN.
        if (work.bound != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CopySdmToRpcVSANInfo: VPort ID %u is bound to VSAN %u", work.id,
                           work.bound);
            continue;
        }
        if (append_vport(instance, rpc, work) != 0) return kFailed;
    }
    return 0;
}

// Appends one VSAN's record to the result and fills it; false when the
// record cannot be allocated (the result's status is then -1).
bool append_vsan_record(uint32_t instance, VSANInfoResult& result, const VSAN_INFO* sdm) {
    const bool first = result.pVirtualSAN == nullptr;
    RemoteVirtualSANInfo* record = append_zeroed(&result.pVirtualSAN, &RemoteVirtualSANInfo::next);
    if (record == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, first ? "Error allocating memory for RemoteVirtualSANInfo, returning!"
                                                 : "Error allocating memory for RemoteVirtualSANInfo, returning! (2)");
        return false;
    }
    // A failed copy is only logged. The record stays in the chain with whatever was filled in and
    // the function still returns true, so the result's status can be 0 although one VSAN is
    // incomplete.
    if (CopySdmToRpcVSANInfo(instance, record, sdm) != 0) {
        if (sdm != nullptr)
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Error copying from Sdm to Rpc for VSAN: %d", static_cast<int>(sdm->id));
        else
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Error copying from Sdm to Rpc for VSAN (fake): %d",
                           MORIX_VSAN_UNBOUND_ID);
    }
    return true;
}

// Fills the result (inside the critical section): 0, or -1 when memory ran
// out.
int32_t collect_vsans(uint32_t instance, int handle, VSANInfoResult& result) {
    // One block serves all indexes; each record copies its values out before the next query
    // overwrites them.
    const morix::CoreBlock<VSAN_INFO> work(static_cast<VSAN_INFO*>(CoreZMalloc(sizeof(VSAN_INFO))));
    if (!work) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetVirtualSANInfo: Unable to allocate memory for VSAN_INFO!");
        return kFailed;
    }
    bool any_vsan = false;
    for (uint32_t index = 0; index < MORIX_VSAN_VPORT_SLOTS; ++index) {
        *work = VSAN_INFO{};
        const SDStatusCode status = SDVsanGetinfo(handle, index, work.get());
        if (status != SD_ERR_NONE) {
            log_getinfo_failure(status, "SDVsanGetinfo", "", "VSAN", index);
            continue;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Call to _SDGetVSANInfo (VSAN: %d) returned %u.", static_cast<int>(index),
                       status);
        // Serves only the message after the loop; the fictitious VSAN is added either way.
        any_vsan = true;
        // Running out of memory ends the collection at once, without the fictitious VSAN, but the
        // records gathered so far stay in the result for free_vsan_info.
        if (!append_vsan_record(instance, result, work.get())) return kFailed;
    }
    if (!any_vsan) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "No VSAN found on HBA %d!\n", static_cast<int>(instance));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, result.pVirtualSAN == nullptr
                                           ? "bFirst = true; creating fictitious VSAN with ID 999"
                                           : "bFirst = false; creating fictitious VSAN with ID 999");
    // The unbound ports come last, after every VSAN the driver reported. If it answers for indexes
    // 0 and 2 only, the chain has three records: those two, then 999. With no VSAN at all, 999 is
    // the single record.
    return append_vsan_record(instance, result, nullptr) ? 0 : kFailed;
}

}  // namespace

namespace morix {

void free_vsan_info(VSANInfoResult* result) {
    if (result == nullptr) return;
    // The virtual-port chains go first, because the VSAN records hold the only pointers to them.
    for (RemoteVirtualSANInfo* vsan = result->pVirtualSAN; vsan != nullptr; vsan = vsan->next)
        free_chain(vsan->pVirtualPort, &RemoteHBAVirtualPortInfo::pNextEntry);
    free_chain(result->pVirtualSAN, &RemoteVirtualSANInfo::next);
    // Cleared only when it names this very result, so releasing an older result leaves the pointer
    // to a newer one alone.
    if (g_ptrGetVirtualSANInfo == result) g_ptrGetVirtualSANInfo = nullptr;
    CoreFree(result);
}

}  // namespace morix

extern "C" {

// Head of the user list, null while it is empty.
UserVSAN* g_UserVSANOption = nullptr;
// One block shared by all calls of CreateVirtualSAN, allocated at the first.
VSANCreateResult* g_ptrCreateVirtualSAN = nullptr;
// Names the latest result of GetVirtualSANInfo; earlier ones are not released when it moves on.
VSANInfoResult* g_ptrGetVirtualSANInfo = nullptr;

// Hands out the live list, not a copy: changes show through, and the pointer is no longer valid
// after FreeUservSANList.
UserVSAN* GetUserVSANList(void) { return g_UserVSANOption; }

int32_t GetTotalvSANCount(void) {
    int32_t count = 0;
    for (const UserVSAN* vsan = g_UserVSANOption; vsan != nullptr; vsan = vsan->next) ++count;
    return count;
}

int32_t DoesVSANExist(uint32_t vSANid) { return find_vsan(vSANid) != nullptr ? 1 : 0; }

int32_t AddUserVSANParameters(uint32_t vSANid, uint32_t level, const int32_t* vPortIds, uint32_t command) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Command %u, vSAN %u, QoS level %u", command, vSANid,
                   level);
    // Both limits are inclusive and hold for every command, so even a bind or unbind, which does
    // not use the level, needs one in range.
    if (vSANid > MORIX_VSAN_MAX_ID || level > MORIX_VSAN_MAX_LEVEL) return kOutOfRange;
    UserVSAN* vsan = find_vsan(vSANid);
    // An unlisted VSAN is appended whatever the command says, and the given ids are not looked at.
    // A bind for an unlisted VSAN 5 thus creates it with empty slots and returns 0; a second,
    // identical call does the binding.
    const int32_t result =
        vsan == nullptr ? append_vsan(vSANid, level) : apply_command(*vsan, level, vPortIds, command);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: return %d", result);
    return result;
}

void CreateUservSANs(void) {
    for (uint32_t id = 0; id < MORIX_BUILTIN_VSANS; ++id) {
        int32_t unbound[MORIX_VSAN_VPORT_SLOTS];
        std::ranges::fill(unbound, MORIX_VSAN_FREE_SLOT);
        // Two neighbouring ids share a level: 0 and 1 get level 0, 2 and 3 get level 1, 6 and 7
        // would get level 3. An id already in the list keeps the level it has.
        AddUserVSANParameters(id, id / 2, unbound, VSAN_CMD_CREATE_BUILTIN);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Total vSANs created: %d", GetTotalvSANCount());
}

void FreeUservSANList(void) {
    morix::free_chain(g_UserVSANOption, &UserVSAN::next, [](const UserVSAN& vsan) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeUservSANList: Freeing vSAN %u...", vsan.vSANid);
    });
}

// A separate chain of the same record type; the user list is not affected.
void FreeParsingvSANList(void) {
    morix::free_chain(g_ParsingVSANList, &UserVSAN::next, [](const UserVSAN& vsan) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeParsingvSANList: Freeing vSAN %u...", vsan.vSANid);
    });
}

int32_t DisplayUservSANInfo(uint32_t vSANid) {
    const UserVSAN* vsan = find_vsan(vSANid);
    bool any_bound = false;
    if (vsan != nullptr) {
        for (const int32_t id : vsan->iVPortBoundIdList) {
            if (id == MORIX_VSAN_FREE_SLOT) continue;
            zefxPrint("Bound to vPort %d\n", id);
            any_bound = true;
        }
    }
    // Printed both for a VSAN with no bindings and for an id that is not in the list; the return
    // value does not tell them apart.
    if (!any_bound) zefxPrint("No Bound vPorts\n");
    return 0;
}

int32_t PrintVSANInfo(const UserVSAN* vsan) {
    if (vsan == nullptr) return -1;
    zefxPrint("VF (%d), QoS %d\n", static_cast<int>(vsan->vSANid), static_cast<int>(vsan->QoSLevel));
    // Only the id is passed on, so the bindings shown are those of the user list's record, even if
    // the given record belongs to another chain.
    return DisplayUservSANInfo(vsan->vSANid);
}

int32_t ListAllvSANs(void) {
    TUVOMenuLogMessage(MESSAGE_TYPE_DEBUG, "ListAllvSANs: Listing %d vSANs\n", GetTotalvSANCount());
    // Remains 0 for an empty list; otherwise the last VSAN's result is returned.
    int32_t result = 0;
    for (const UserVSAN* vsan = g_UserVSANOption; vsan != nullptr; vsan = vsan->next) {
        TUVOMenuLogMessage(MESSAGE_TYPE_DEBUG, "ListAllvSANs: vSAN %u\n", vsan->vSANid);
        result = PrintVSANInfo(vsan);
    }
    return result;
}

int32_t BindHBAVportToVSAN(const VSANRequest* request) {
    return change_binding("BindHBAVportToVSAN", "bind", SDVsanBind, request);
}

int32_t UnbindHBAVportFromVSAN(const VSANRequest* request) {
    return change_binding("UnbindHBAVportFromVSAN", "unbind", SDVsanUnbind, request);
}

int32_t DeleteVirtualSAN(const VSANRequest* request) {
    // The unbind statuses are ignored, since ids that were not bound are expected among them, and
    // the delete alone decides the result. The unbindings are not undone if the driver then
    // refuses the delete.
    return on_port_in_section("DeleteVirtualSAN", request, [&](int handle) {
        // A VSAN with bound virtual ports cannot go: free them all first,
        // whether or not each was bound.
        for (uint32_t vPortId = kFirstUnboundVPort; vPortId <= kLastUnboundVPort; ++vPortId)
            SDVsanUnbind(handle, request->vSANid, vPortId);
        const SDStatusCode status = SDVsanDelete(handle, request->vSANid);
        if (status != SD_ERR_NONE)
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Failed to delete VSAN id %d, error 0x%x (%s)",
                           static_cast<int>(request->vSANid), status, SDGetErrorString(status));
        return as_result(status);
    });
}

// Every call returns the same block, so a caller must read or copy the values before the next call
// overwrites them. Null means only that this block could not be allocated; all other failures are
// told through Status.
VSANCreateResult* CreateVirtualSAN(const VSANRequest* request) {
    if (g_ptrCreateVirtualSAN == nullptr)
        g_ptrCreateVirtualSAN = static_cast<VSANCreateResult*>(CoreZMalloc(sizeof(VSANCreateResult)));
    if (g_ptrCreateVirtualSAN == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "CreateVirtualSAN: Unable to allocate memory for the result!");
        return nullptr;
    }
    VSANCreateResult& result = *g_ptrCreateVirtualSAN;
    const int32_t status = on_port_in_section("CreateVirtualSAN", request, [&](int handle) {
        const SDStatusCode created = SDVsanCreate(handle, request->vSANid);
        if (created != SD_ERR_NONE) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Failed to create VSAN id %d, error 0x%x (%s)",
                           static_cast<int>(request->vSANid), created, SDGetErrorString(created));
            // Leaves the id and counts as an earlier call set them, so they mean something only
            // when Status is 0.
            return as_result(created);
        }
        // The VSAN is read back to learn its counts. FindVSANByVSANID does not enter the critical
        // section itself, and this call is already inside it.
        const morix::CoreBlock<VSAN_INFO> vsan(FindVSANByVSANID(request->Instance, request->vSANid));
        // Here the driver has accepted the creation but the new VSAN could not be read back, so
        // kFailed does not prove that it is absent.
        if (!vsan) return kFailed;
        result.vSANid = vsan->id;
        result.FreeCount = vsan->free;
        result.UsedCount = vsan->used;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Available VSANs: %d, Used VSANs: %d\n", static_cast<int>(vsan->free),
                       static_cast<int>(vsan->used));
        return 0;
    });
    // Status is unsigned, so a kFailed of -1 is stored as 4294967295.
    result.Status = static_cast<uint32_t>(status);
    return &result;
}

// Returns an allocated record that the caller must free, or null when the port is not listed,
// memory runs out or no VSAN matches. The driver is queried by index, not by id, hence the search
// through all indexes.
VSAN_INFO* FindVSANByVSANID(uint32_t instance, uint32_t vSANid) {
    const SDMDevice* device = FindDeviceInDeviceListByDeviceNumber(instance);
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "FindVSANByVSANID: HBA %u is not in the device list!", instance);
        return nullptr;
    }
    morix::CoreBlock<VSAN_INFO> copy(static_cast<VSAN_INFO*>(CoreZMalloc(sizeof(VSAN_INFO))));
    if (!copy) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR,
                       "FindVSANByVSANID: Memory error allocating for pVirtualSANInfoStruct, returning!");
        return nullptr;
    }
    for (uint32_t index = 0; index < MORIX_VSAN_VPORT_SLOTS; ++index) {
        // Only an answered index counts: a cleared record reads as VSAN 0.
        *copy = VSAN_INFO{};
        if (SDVsanGetinfo(device->DeviceHandle, index, copy.get()) == SD_ERR_NONE && copy->id == vSANid)
            return copy.release();
    }
    TUVOLogMessage(MESSAGE_TYPE_WARNING,
                   "FindVSANByVSANID: Could not find a matching VSAN from SDVSANGetInfo call!");
    return nullptr;
}

// Allocates a fresh result for each call, to be released with free_vsan_info. A null request still
// yields a result, with a failed Status.
VSANInfoResult* GetVirtualSANInfo(const VSANRequest* request) {
    auto* result = static_cast<VSANInfoResult*>(CoreZMalloc(sizeof(VSANInfoResult)));
    if (result == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetVirtualSANInfo: Unable to allocate memory for the result!");
        return nullptr;
    }
    g_ptrGetVirtualSANInfo = result;
    const int32_t status = on_port_in_section("GetVirtualSANInfo", request, [&](int handle) {
        return collect_vsans(request->Instance, handle, *result);
    });
    result->Status = static_cast<uint32_t>(status);
    return result;
}

int32_t CopySdmToRpcVSANInfo(uint32_t instance, RemoteVirtualSANInfo* rpc, const VSAN_INFO* sdm) {
    if (rpc == nullptr) return kFailed;
    // Needed only for the unbound ports, yet failing to get it fails both kinds of copy.
    const morix::CoreBlock<VPORT_INFO> work(static_cast<VPORT_INFO*>(CoreZMalloc(sizeof(VPORT_INFO))));
    if (!work) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "CopySdmToRpcVSANInfo: Unable to allocate memory for pVirtualPortInfo!");
        return kFailed;
    }
    const int32_t result =
        sdm != nullptr ? copy_bound_vports(instance, *rpc, *sdm) : copy_unbound_vports(instance, *rpc, *work);
    if (rpc->pVirtualPort == nullptr)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "No VPorts returned on this physical HBA...\n");
    return result;
}

int32_t CopySdmToRpcVPortInfo(uint32_t instance, RemoteHBAVirtualPortInfo* rpc, const VPORT_INFO* sdm) {
    // A null on either side counts as success and copies nothing.
    if (rpc == nullptr || sdm == nullptr) return 0;
    rpc->Instance = instance;
    rpc->vPortId = sdm->id;
    rpc->Free = sdm->free;
    rpc->Used = sdm->used;
    // The destination's size sets the length, so the driver's name fields must be at least as long
    // as the record's.
    std::memcpy(rpc->NodeName, sdm->wwnn, sizeof(rpc->NodeName));
    std::memcpy(rpc->PortName, sdm->wwpn, sizeof(rpc->PortName));
    return 0;
}

}  // extern "C"

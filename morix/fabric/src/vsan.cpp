// Virtual SANs: the tool's own list of user VSANs with their QoS levels and
// the virtual-port ids bound to each.
#include "morix/vsan.h"

#include "coreutil_internal.h"
#include "morix/logmessage.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace {

constexpr int32_t kAccepted = 0;
constexpr int32_t kOutOfRange = -1;

using Slots = std::span<int32_t, MORIX_VSAN_VPORT_SLOTS>;
using GivenIds = std::span<const int32_t, MORIX_VSAN_VPORT_SLOTS>;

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
    std::ranges::fill(vsan->iVPortBoundIdList, MORIX_VSAN_FREE_SLOT);
    UserVSAN** tail = &g_UserVSANOption;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = vsan;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Added vSAN %u, QoS level %u", vSANid, level);
    return kAccepted;
}

// Binds each given id in turn. An id already bound at or after its own
// position in the given list ends the adding: that id and every later one
// stay out, and the result says so.
int32_t bind_ids(UserVSAN& vsan, GivenIds given) {
    const Slots slots(vsan.iVPortBoundIdList);
    int32_t result = VSAN_NOT_ACCEPTED;
    bool duplicate_met = false;
    for (std::size_t position = 0; position < given.size(); ++position) {
        const int32_t id = given[position];
        if (id == MORIX_VSAN_FREE_SLOT) continue;
        const auto rest = slots.subspan(position);
        if (std::ranges::find(rest, id) != rest.end()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: vPort %d is already bound to vSAN %u", id,
                           vsan.vSANid);
            result = VSAN_ALREADY_BOUND;
            duplicate_met = true;
            continue;
        }
        if (duplicate_met) continue;
        const auto free_slot = std::ranges::find(slots, MORIX_VSAN_FREE_SLOT);
        if (free_slot == slots.end()) continue;
        *free_slot = id;
        result = kAccepted;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Bound vPort %d to vSAN %u", id, vsan.vSANid);
    }
    return result;
}

// Unbinds only the first id the given list holds, searching the VSAN's
// slots from that id's position on.
int32_t unbind_first_id(UserVSAN& vsan, GivenIds given) {
    const auto first = std::ranges::find_if(given, [](int32_t id) { return id != MORIX_VSAN_FREE_SLOT; });
    if (first == given.end()) return VSAN_NOT_ACCEPTED;
    const auto position = static_cast<std::size_t>(first - given.begin());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Unbinding vPort %d (position %zu) from vSAN %u", *first,
                   position, vsan.vSANid);
    const Slots slots(vsan.iVPortBoundIdList);
    for (std::size_t slot = position; slot < slots.size(); ++slot) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Slot %zu holds vPort %d", slot, slots[slot]);
        if (slots[slot] != *first) continue;
        slots[slot] = MORIX_VSAN_FREE_SLOT;
        return kAccepted;
    }
    return VSAN_NOTHING_UNBOUND;
}

int32_t apply_command(UserVSAN& vsan, uint32_t level, const int32_t* vPortIds, uint32_t command) {
    switch (command) {
    case VSAN_CMD_CREATE:
    case VSAN_CMD_CREATE_BUILTIN: return kAccepted;
    case VSAN_CMD_SET_LEVEL: vsan.QoSLevel = level; return kAccepted;
    case VSAN_CMD_BIND:
        return vPortIds == nullptr ? VSAN_NOT_ACCEPTED : bind_ids(vsan, GivenIds(vPortIds, MORIX_VSAN_VPORT_SLOTS));
    case VSAN_CMD_UNBIND:
        return vPortIds == nullptr ? VSAN_NOT_ACCEPTED
                                   : unbind_first_id(vsan, GivenIds(vPortIds, MORIX_VSAN_VPORT_SLOTS));
    default: return VSAN_NOT_ACCEPTED;
    }
}

}  // namespace

extern "C" {

UserVSAN* g_UserVSANOption = nullptr;

UserVSAN* GetUserVSANList(void) { return g_UserVSANOption; }

int32_t AddUserVSANParameters(uint32_t vSANid, uint32_t level, const int32_t* vPortIds, uint32_t command) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: Command %u, vSAN %u, QoS level %u", command, vSANid,
                   level);
    if (vSANid > MORIX_VSAN_MAX_ID || level > MORIX_VSAN_MAX_LEVEL) return kOutOfRange;
    UserVSAN* vsan = find_vsan(vSANid);
    const int32_t result =
        vsan == nullptr ? append_vsan(vSANid, level) : apply_command(*vsan, level, vPortIds, command);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserVSANParameters: return %d", result);
    return result;
}

void CreateUservSANs(void) {
    for (uint32_t id = 0; id < MORIX_BUILTIN_VSANS; ++id) {
        int32_t unbound[MORIX_VSAN_VPORT_SLOTS];
        std::ranges::fill(unbound, MORIX_VSAN_FREE_SLOT);
        AddUserVSANParameters(id, id / 2, unbound, VSAN_CMD_CREATE_BUILTIN);
    }
    int count = 0;
    for (const UserVSAN* vsan = g_UserVSANOption; vsan != nullptr; vsan = vsan->next) ++count;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Total vSANs created: %d", count);
}

void FreeUservSANList(void) {
    morix::free_chain(g_UserVSANOption, &UserVSAN::next, [](const UserVSAN& vsan) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeUservSANList: Freeing vSAN %u...", vsan.vSANid);
    });
}

}  // extern "C"

// The deep copies of the device database's records that the tree's FC
// entries hold: a copy owns its targets and LUNs, so that it stays valid
// while the database is rebuilt.
#include "fchelper.h"

#include "fc_copy_layout.h"

#include "morix/coreutil.h"
#include "morix/logmessage2.h"

#include <cstring>

namespace morix::api::fc {
namespace {

// The copies take each record's leading fields whole: up to the device's
// final block, the target's links, the LUN's extended revision.
constexpr std::size_t kDevicePrefix = offsetof(SDMDevice, DeviceNVMeHostInfo);
constexpr std::size_t kTargetPrefix = offsetof(SDMTarget, Next);
constexpr std::size_t kLunPrefix = offsetof(SDMLun, NvmeLunRevision) + sizeof(SDMLun::NvmeLunRevision);

template <class Copy>
Copy* new_copy() {
    return static_cast<Copy*>(CoreZMalloc(sizeof(Copy)));
}

template <class List, class Copy>
void append_copy(List& list, Copy* copy) {
    copy->Next = nullptr;
    copy->Prev = list.Tail;
    if (list.Head == nullptr)
        list.Head = copy;
    else
        list.Tail->Next = copy;
    list.Tail = copy;
    ++list.Count;
}

}  // namespace

void FreeLunList(MORIX_SDMLunList& head) {
    for (MORIX_SDMLun* lun = head.Head; lun != nullptr;) {
        MORIX_SDMLun* next = lun->Next;
        CoreFree(lun);
        lun = next;
    }
    head = {};
}

void FreeTargetList(MORIX_SDMTargetList& head) {
    for (MORIX_SDMTarget* target = head.Head; target != nullptr;) {
        MORIX_SDMTarget* next = target->Next;
        FreeLunList(target->LunList);
        CoreFree(target);
        target = next;
    }
    head = {};
}

// A LUN or target that cannot be allocated is left out; the count is what
// was copied.
void CopyLunList(const SDMLunList& from, MORIX_SDMLunList& to) {
    FreeLunList(to);
    for (const SDMLun* lun = from.Head; lun != nullptr; lun = lun->Next) {
        auto* copy = new_copy<MORIX_SDMLun>();
        if (copy == nullptr) continue;
        std::memcpy(copy, lun, kLunPrefix);
        append_copy(to, copy);
    }
}

void CopyTargetList(const SDMTargetList& from, MORIX_SDMTargetList& to) {
    FreeTargetList(to);
    for (const SDMTarget* target = from.Head; target != nullptr; target = target->Next) {
        auto* copy = new_copy<MORIX_SDMTarget>();
        if (copy == nullptr) continue;
        std::memcpy(copy, target, kTargetPrefix);
        copy->LunList = {};
        append_copy(to, copy);
        CopyLunList(target->TargetLunList, copy->LunList);
    }
}

void CopyToMORIXSDMDevice(const SDMDevice* from, MORIX_SDMDevice* to) {
    if (from == nullptr || to == nullptr) return;
    FreeTargetList(to->TargetList);
    std::memset(to, 0, sizeof *to);
    LogDebug(__FILE__, __LINE__, "CopyToMORIXSDMDevice() Before pTo->DeviceChipProperty copy");
    std::memcpy(to, from, kDevicePrefix);
    to->TargetList = {};
    LogDebug(__FILE__, __LINE__, "CopyToMORIXSDMDevice() Before pTo->TargetList copy");
    CopyTargetList(from->DeviceTargetList, to->TargetList);
    LogDebug(__FILE__, __LINE__, "CopyToMORIXSDMDevice() Before pTo->DeviceExtraBlock copy");
    std::memcpy(&to->DeviceExtraBlock, &from->DeviceNVMeHostInfo, sizeof to->DeviceExtraBlock);
}

}  // namespace morix::api::fc

// What the failover driver knows of a port's targets, merged into the
// records discovery built: the LUN data byte of every LUN, each target's
// control byte with a fresh read of its addresses, and which LUNs have their
// current path through this port. Nothing is added or removed.
#include "morix/discovery.h"

#include "morix/bkfoapi.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "seams.h"

#include "bksdm/sd_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <type_traits>

#include "bk_persist_data.h"
#include "failover_paths.h"
#include "lun_discovery.h"
#include "target_discovery.h"
#include "morix_boundary.h"

namespace morix::inventory {
namespace {

constexpr std::uint16_t kCurrentData = 0;  // not the persistent store

// A zero-filled list for a query that fills the head of it, or nothing when
// it fails (as every failover query does where the channel is not
// available): its pages come zeroed from the system when first touched, so
// that a port's rebuild does not write a megabyte of zeros it never reads.
// Null when the system gives no memory.
template <class List>
class ZeroedList {
public:
    static_assert(std::is_trivially_copyable_v<List>);
    ZeroedList() {
#ifdef MORIX_TEST_BUILD
        if (morix::seams::allocation_refused()) return;
#endif
        void* pages = ::mmap(nullptr, sizeof(List), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) list_ = static_cast<List*>(pages);
    }
    ~ZeroedList() {
        if (list_ != nullptr) ::munmap(list_, sizeof(List));
    }
    ZeroedList(const ZeroedList&) = delete;
    ZeroedList& operator=(const ZeroedList&) = delete;

    List* get() const { return list_; }
    bool operator==(std::nullptr_t) const { return list_ == nullptr; }

private:
    List* list_ = nullptr;
};

template <class Visit>
void for_each_lun(SDMTarget& target, Visit visit) {
    for (SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next) visit(*lun);
}

// ---- LUN data ---------------------------------------------------------------

void merge_lun_data(SDMTarget& target, const TGT_LUN_DATA_ENTRY& entry) {
    const bool nvme = has_nvme_luns(target);
    for_each_lun(target, [&](SDMLun& lun) {
        if (in_lun_table(lun)) lun.LunData = entry.Data[lun.LunID];
        if (nvme) mark_nvme_lun(lun, target);
    });
    target.TargetAgentFlags |= kAgentFailoverMerged;
}

// 0, or -1 when an entry names no target of the port.
int merge_lun_list(SDMDevice& device, const TGT_LUN_DATA_LIST& list) {
    int result = 0;
    for (std::size_t i = 0; i < failover_list_entries(list.EntryCount); ++i) {
        const TGT_LUN_DATA_ENTRY& entry = list.DataEntry[i];
        if (morix::persist::is_zero(entry.PortName)) continue;
        SDMTarget* target = FindTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName);
        if (target == nullptr) {
            result = -1;
            log_with_wwn(MESSAGE_TYPE_INFO,
                         "Unable to find target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for lun data",
                         entry.PortName);
            continue;
        }
        merge_lun_data(*target, entry);
    }
    return result;
}

// ---- Target data ------------------------------------------------------------

// The entry's control byte, and the addresses the driver's table now gives
// for the target's number; the rest of the property stays.
void merge_target_data(const SDMDevice& device, SDMTarget& target, const FoPortSummaryEntry& entry) {
    target.TargetMultipathControl = entry.Control;
    target.TargetNewMultipathControl = 0;
    DISCTARGETPROPERTY fresh = target.DiscTargetProperty;
    if (SDGetDiscTargetProperty(device.DeviceHandle, 0, entry.TargetId, 0, &fresh) != SD_ERR_NONE) return;
    DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    property.BusNumber = fresh.BusNumber;
    property.LoopID = fresh.LoopID;
    property.PortType = fresh.PortType;
    property.PortState = fresh.PortState;
}

int merge_target_list(SDMDevice& device, const FoPortSummaryList& list) {
    int result = 0;
    for (std::size_t i = 0; i < failover_list_entries(list.EntryCount); ++i) {
        const FoPortSummaryEntry& entry = list.Entry[i];
        SDMTarget* target =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device, entry.NodeName, entry.PortName, entry.PortId);
        if (target == nullptr) {
            result = -1;
            log_with_wwn(MESSAGE_TYPE_DEBUG,
                         "Unable to find target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for target data",
                         entry.PortName);
            continue;
        }
        merge_target_data(device, *target, entry);
    }
    return result;
}

// ---- Paths ------------------------------------------------------------------

// Whether the LUN's current path runs through this port: no path recorded,
// or the recorded path is this adapter's to this target's port.
bool current_path_here(const FoPathInfo& paths, const SDMTarget& target, const SDMLun& lun) {
    const std::uint8_t index = paths.CurrentPath[lun.LunID];
    if (index == kNoCurrentPath) return true;
    static_assert(sizeof paths.Paths / sizeof paths.Paths[0] > 0xFE);
    const FoPathEntry& path = paths.Paths[index];
    return path.HbaInstance == paths.HbaInstance && same_wwn(path.PortName, target.DiscTargetProperty.PortWWN);
}

// 0, or -1 when the path query fails.
int merge_paths(const SDMDevice& device, SDMTarget& target, FoPathInfo& paths) {
    const FoPathAddress address = path_address(device, target);
    std::memset(&paths, 0, sizeof paths);
    const std::uint32_t status = ISDFoGetPaths(device.DeviceHandle, &address, &paths, 0);
    if (status != 0) {
        log_with_wwn_first(MESSAGE_TYPE_INFO,
                           "ISDFoGetPaths: Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for path "
                           "information (0x%x) (%s)",
                           target.DiscTargetProperty.NodeWWN, status, SDGetErrorString(status));
        return -1;
    }
    for_each_lun(target, [&](SDMLun& lun) {
        if (in_lun_table(lun) && current_path_here(paths, target, lun)) lun.LunCurrentPath = 1;
    });
    return 0;
}

// ---- Current lists ------------------------------------------------------------

template <class List>
using CurrentListQuery = std::uint32_t (*)(int, std::uint16_t, const FoAdapterKey*, List*, std::uint16_t);

// The failover driver's current list of one kind for the port, merged; -1
// when memory is short or the query fails (logged as `caller` unable to get
// `what`).
template <class List>
int merge_current_list(SDMDevice& device, CurrentListQuery<List> query, const char* caller, const char* what,
                       int (*merge)(SDMDevice&, const List&)) {
    const FoAdapterKey key = failover_key(device, true);
    const ZeroedList<List> list;
    if (list == nullptr) return -1;
    const std::uint32_t status =
        query(device.DeviceHandle, static_cast<std::uint16_t>(device.DeviceNumber), &key, list.get(), kCurrentData);
    if (status != 0) {
        CoreLogMessage(MESSAGE_TYPE_WARNING, "%s: Unable to get %s (0x%x) (%s)", caller, what, status,
                       SDGetErrorString(status));
        return -1;
    }
    return merge(device, *list.get());
}

}  // namespace
}  // namespace morix::inventory

using namespace morix::inventory;
using morix::CoreBlock;

extern "C" {

int RetrieveLunDataForTargets(SDMDevice* device) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        return merge_current_list(*device, ISDFoGetLunData, "RetrieveLunDataForTargets", "lun data", merge_lun_list);
    });
}

int RetrieveTargetDataForTargets(SDMDevice* device) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        return merge_current_list(*device, ISDFoGetTargetData, "RetrieveTargetDataForTargets", "target data",
                                  merge_target_list);
    });
}

int RetrievePathInfoForTargets(SDMDevice* device) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        CoreBlock<FoPathInfo> paths(static_cast<FoPathInfo*>(CoreZMalloc(sizeof(FoPathInfo))));
        if (paths == nullptr) return -1;
        int result = 0;
        for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
            if (asks_for_paths(*target) && merge_paths(*device, *target, *paths) != 0) result = -1;
        }
        return result;
    });
}

}  // extern "C"

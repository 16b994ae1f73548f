// Operations on targets and LUNs that already exist: the in-place refresh of
// one target and its LUNs, the OS device names after a device-database
// build, the finders of a target of one kind, and two string appenders.
#include "morix/discovery.h"

#include "morix/corelog.h"
#include "targetrefresh.h"

#include <cstring>

#include "lun_discovery.h"
#include "record_list.h"
#include "target_commands.h"
#include "target_discovery.h"
#include "morix_boundary.h"

namespace {

using namespace morix::inventory;

// Set at each refresh attempt by query_target, before the target is known to answer, so the bit
// alone does not mean the rest of the record is fresh.
constexpr std::uint32_t kAbilityRefreshed = 1u << 31;  // TargetAbilityFlags bit 31

// ---- the refresh ----

bool is_nvme_target(const SDMTarget& target) {
    return has_nvme_luns(target) || target.DiscTargetProperty.PortType == kPortTypeNvme;
}

// A target that is not NVMe gets its type and flag reset without any command. For an NVMe target
// the query fills a local first, so when it fails the type, the flag and NvmeTargetInfo all keep
// their earlier values together.
void refresh_kind(const SDMDevice& device, SDMTarget& target) {
    if (!is_nvme_target(target)) {
        target.DiscTargetProperty.TargetType = kDiscTypeFcp;
        target.TargetFlags &= ~kTargetNvme;
        return;
    }
    NVMETGTINFO info;
    if (query_nvme_target(device, target, info) != SD_ERR_NONE) return;
    target.DiscTargetProperty.TargetType = kDiscTypeNvme;
    target.TargetFlags |= kTargetNvme;
    target.NvmeTargetInfo = info;
}

// Sent to LUN 0 on behalf of the whole target. A failed command leaves the old inquiry fields and
// TargetType in place, unlike refresh_lun_inquiry, which blanks them.
void refresh_inquiry(const SDMDevice& device, SDMTarget& target) {
    InquiryData inquiry{};
    SenseBuffer sense{};
    if (standard_inquiry(device, target, 0, inquiry, sense) != SD_ERR_NONE) return;
    store_inquiry(target, inquiry);
    // The first inquiry byte packs a qualifier in its top three bits and the device type in the
    // lower five. 0x05 has qualifier 0 and type 5, while 0x7F has qualifier 3, so its type bits
    // are ignored and the target becomes SDM_TARGET_TYPE_UNKNOWN.
    target.TargetType = qualifier_zero(inquiry[0]) ? device_type(inquiry[0]) : SDM_TARGET_TYPE_UNKNOWN;
}

// One call of QueryLunsForNPIVTarget over the target's LUN records.
class LunRefresh {
public:
    LunRefresh(SDMDevice& device, SDMTarget& target, std::uint32_t limit)
        : device_(device), target_(target), limit_(limit) {}

    int run() {
        for (SDMLun* lun = target_.TargetLunList.Head; lun != nullptr; lun = lun->Next) refresh(*lun);
        return result_;
    }

private:
    void refresh(SDMLun& lun);
    void refresh_lun_inquiry(SDMLun& lun);
    void refresh_capacity(SDMLun& lun);

    SDMDevice& device_;
    SDMTarget& target_;
    std::uint32_t limit_;
    CapacityReader capacity_;
    // Stays true until one LUN has passed the ready check, so the target's serial number is asked
    // for once per run, through that LUN.
    bool first_lun_ = true;
    // Holds the outcome of the latest LUN that set it, not a sum over the list. A LUN that fails
    // only CheckLunReady leaves the value of the LUN before it; if no LUN gets further than that,
    // run() returns this initial -1.
    int result_ = -1;
};

void LunRefresh::refresh(SDMLun& lun) {
    const ReportLunsBuffer buffer(limit_);
    if (!buffer.allocated()) {
        result_ = -1;
        return;
    }
    // Only asked to see that the LUN still answers; the list is not used.
    if (report_luns(device_, target_, lun.LunID, buffer.bytes()) != SD_ERR_NONE) {
        result_ = -1;
        return;
    }
    // Comes before the ready check, so a LUN that answers but is not ready still gets new inquiry
    // data, while its path type and capacity stay as they were.
    refresh_lun_inquiry(lun);
    std::uint32_t passive = 0;
    if (CheckLunReady(&device_, &target_, lun.LunID, &passive) != 0) return;
    if (passive != 0) lun.LunPathType = 1;
    // Overwritten by each ready LUN, so after a run it names the last ready one in list order. If
    // LUNs 0, 2 and 5 are listed and 5 is not ready, it ends as 2.
    target_.TargetReadyLun = lun.LunID;
    result_ = RetrieveWWULunNumberForLun(&device_, &target_, &lun);
    if (first_lun_) {
        result_ = RetrieveSerialNumberForTarget(&device_, &target_, &lun);
        first_lun_ = false;
    }
    refresh_capacity(lun);
}

// The answer replaces the inquiry fields whatever the status: zeros when
// the command failed.
void LunRefresh::refresh_lun_inquiry(SDMLun& lun) {
    InquiryData inquiry{};
    SenseBuffer sense{};
    if (standard_inquiry(device_, target_, lun.LunID, inquiry, sense) != SD_ERR_NONE) inquiry.fill(0);
    store_inquiry(lun, inquiry);
    if (has_nvme_luns(target_)) mark_nvme_lun(lun, target_);
}

void LunRefresh::refresh_capacity(SDMLun& lun) {
    const SDStatusCode status = capacity_.read(device_, target_, lun.LunID);
    // The old capacity is dropped whatever the status, so a failed read leaves the LUN marked as
    // not read instead of showing a stale size.
    set_capacity_not_read(lun);
    if (status == SD_ERR_NONE) capacity_.store(lun);
}

int query_target(SDMDevice& device, SDMTarget& target) {
    target.TargetAgentFlags |= kAgentConfigured;
    // The ready flag is lowered first and raised again only after CheckTargetReady succeeds. A
    // target that does not answer therefore leaves here with the flag down, and its type, inquiry
    // and LUN data untouched.
    target.TargetFlags &= ~kTargetReady;
    target.TargetAbilityFlags |= kAbilityRefreshed | kAskIdentification;
    if (CheckTargetReady(&device, &target) != 0) return -1;
    target.TargetFlags |= kTargetReady;
    target.TargetLoopID = target.DiscTargetProperty.LoopID;
    refresh_kind(device, target);
    refresh_inquiry(device, target);
    UpdateTargetWithOEMParameters(&device, &target);
    const int result = QueryLunsForNPIVTarget(&device, &target);
    // A beacon that cannot be read is only logged; the caller still gets the result of the LUN
    // refresh.
    if (!read_target_beacon(device, target))
        CoreLogMessage(MESSAGE_TYPE_WARNING, "QueryNPIVTargetInformation: Unable to read persist target beacon");
    return result;
}

int query_luns(SDMDevice& device, SDMTarget& target) {
    target.TargetReadyLun = 0;
    const std::uint32_t limit = device.DeviceDriverProperty.LunsPerTarget;
    if (limit == 0) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "QueryLunsForNPIVTarget: current driver is missing supported IOCTLS.");
        return -1;
    }
    // An empty list counts as success here. LunRefresh::run() would return its initial -1 for it.
    if (target.TargetLunList.Head == nullptr) return 0;
    return LunRefresh(device, target, limit).run();
}

// ---- OS device names ----

constexpr std::uint8_t kLunConfigured = 0x80;               // LunData
// Either bit is enough to skip the target: 0x41 & 0xC0 gives 0x40, which is not zero. Skipped
// targets keep the LUN names they already had.
constexpr std::uint8_t kMultipathHidesNames = 0x40 | 0x80;  // TargetMultipathControl

void update_os_names(SDMDevice& device) {
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        if ((target->TargetMultipathControl & kMultipathHidesNames) != 0) continue;
        for (SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next) {
            if ((lun->LunData & kLunConfigured) == 0) continue;
            // A failed lookup clears the whole name, so a device name from an earlier build does
            // not linger on a LUN that no longer maps to one.
            if (GetSingleTargetsOSMapping(&device, target, lun->LunID, lun->LunOSDeviceName) != 0)
                std::memset(lun->LunOSDeviceName, 0, sizeof lun->LunOSDeviceName);
        }
    }
}

// ---- finders ----

bool is_fcp_kind(const SDMTarget& target) {
    // One matching field is enough, so a target whose TargetType says FCP while its PortType says
    // NVMe is found by both finders.
    return target.DiscTargetProperty.TargetType == kDiscTypeFcp || target.DiscTargetProperty.PortType == kPortTypeFcp;
}
bool is_nvme_kind(const SDMTarget& target) {
    return target.DiscTargetProperty.TargetType == kDiscTypeNvme || target.DiscTargetProperty.PortType == kPortTypeNvme;
}

// Returns the first target in list order whose two names and kind all match, or null when an
// argument is null. Both name buffers must hold as many bytes as the WWN arrays they are compared
// with.
template <class Kind>
SDMTarget* find_named(SDMDevice* device, const uint8_t* nodeName, const uint8_t* portName, Kind of_kind) {
    if (device == nullptr || nodeName == nullptr || portName == nullptr) return nullptr;
    return first_match(device->DeviceTargetList, [&](const SDMTarget& t) {
        const DISCTARGETPROPERTY& p = t.DiscTargetProperty;
        return std::memcmp(p.NodeWWN, nodeName, sizeof p.NodeWWN) == 0 &&
               std::memcmp(p.PortWWN, portName, sizeof p.PortWWN) == 0 && of_kind(t);
    });
}

}  // namespace

extern "C" {

int QueryNPIVTargetInformation(SDMDevice* device, SDMTarget* target) {
    if (device == nullptr || target == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int { return query_target(*device, *target); });
}

int QueryLunsForNPIVTarget(SDMDevice* device, SDMTarget* target) {
    if (device == nullptr || target == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int { return query_luns(*device, *target); });
}

int CoreUpdateLunOSDeviceName(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next) {
            // Has to run before the names are looked up, because update_os_names walks the target
            // list that this call refreshes.
            morix::inventory::refresh_targets_by_identity(*device);
            update_os_names(*device);
        }
        return 0;
    });
}

SDMTarget* FindFCPTargetByWWNNAndWWPNInTargetList(SDMDevice* device, const uint8_t* nodeName, const uint8_t* portName) {
    return morix::at_c_boundary<morix::NullOutcomes<SDMTarget>>(
        [&]() -> SDMTarget* { return find_named(device, nodeName, portName, is_fcp_kind); });
}

SDMTarget* FindNVMeTargetByWWNNAndWWPNInTargetList(SDMDevice* device, const uint8_t* nodeName,
                                                   const uint8_t* portName) {
    return morix::at_c_boundary<morix::NullOutcomes<SDMTarget>>(
        [&]() -> SDMTarget* { return find_named(device, nodeName, portName, is_nvme_kind); });
}

void s_strcat(char* destination, const char* source) {
    if (destination != nullptr && source != nullptr) std::strcat(destination, source);
}

// The count limits what is taken from the source, not the size of the destination. With count 3
// and source "abcdef", "abc" and a terminating zero are appended, so the destination needs count +
// 1 bytes free after its current text.
void s_strncat(char* destination, const char* source, uint32_t count) {
    if (destination != nullptr && source != nullptr && count != 0) std::strncat(destination, source, count);
}

}  // extern "C"

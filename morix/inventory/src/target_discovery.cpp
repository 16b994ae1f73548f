// Target discovery of one port: the driver's discovered-target table, the
// three views of its port database and the failover driver's persistent
// targets fill the port's target list; the persistent-binding mode of the
// adapter decides whether targets are matched by names or by port id.
#include "morix/discovery.h"

#include "morix/bkfoapi.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "morix/hba_features.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "bk_persist_data.h"
#include "feature_list.h"
#include "lun_discovery.h"
#include "record_list.h"
#include "target_commands.h"
#include "target_discovery.h"
#include "morix_boundary.h"

namespace morix::inventory {
namespace {

// A target record owned until the target list takes it.
struct TargetDeleter {
    void operator()(SDMTarget* target) const { DeleteTarget(target); }
};
using OwnedTarget = std::unique_ptr<SDMTarget, TargetDeleter>;

constexpr std::uint8_t kPortTypeNvme = 1;  // DiscTargetProperty.PortType of an NVMe target
constexpr std::uint8_t kUnconfiguredMultipath = 0x40;
// The TargetFlags of a target discovery lists but does not query.
constexpr std::uint32_t kUnconfiguredTargetFlags = 0x1;
constexpr std::uint16_t kNoAddress = 0xFFFF;
constexpr std::size_t kNvmeRevisionBytes = 4;
constexpr std::size_t kNvmeSerialBytes = 20;
static_assert(kNvmeSerialBytes <= sizeof(SDMTarget::TargetSerialNumber));
static_assert(kNvmeRevisionBytes <= sizeof(SDMTarget::TargetRevision));

// The feature list's binding-mode feature: its current value is 1 for
// binding by port name.
constexpr std::uint32_t kBindFeature = HBA_FEATURE_BIND_WWPN;

// ---- Feature list ----------------------------------------------------------

constexpr std::size_t kFeatureListHead = feature_list_bytes(0);

// The first entry of the binding feature among `count` records from
// `records` (they follow the list's count word unaligned).
const std::uint8_t* bind_entry(const std::uint8_t* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = records + i * sizeof(HbaFeatureEntry);
        std::uint32_t feature = 0;
        std::memcpy(&feature, entry + offsetof(HbaFeatureEntry, feature), sizeof feature);
        if (feature == kBindFeature) return entry;
    }
    return nullptr;
}

void take_bind_value(const std::uint8_t* records, std::size_t count, std::uint32_t* out) {
    const std::uint8_t* entry = bind_entry(records, count);
    if (entry != nullptr && out != nullptr) std::memcpy(out, entry + offsetof(HbaFeatureEntry, current), sizeof *out);
}

// The list again with room for the `needed` entries the first call asked for.
SDStatusCode read_full_feature_list(const SDMDevice& device, std::uint32_t needed, std::uint32_t* out) {
    // No adapter has more features than the table has slots.
    std::optional<FeatureListBuffer> list;
    if (needed <= HBA_FEATURE_TABLE_SLOTS) list.emplace(needed);
    if (!list || !list->allocated()) {
        CoreLogMessage(MESSAGE_TYPE_ERROR,
                       "GetFeatures: Unable to allocate memory for SDGetHbaSupportedFeatureList call.\n");
        return SD_ERR_OUT_OF_MEMORY;
    }
    const SDStatusCode status = SDGetHbaSupportedFeatureList(device.DeviceHandle, list->list());
    if (status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "GetFeatures: Second call to SDGetHbaSupportedFeatureList failed with error:  %d.\n",
                       static_cast<int>(status));
        return status;
    }
    take_bind_value(reinterpret_cast<const std::uint8_t*>(list->list()) + kFeatureListHead, needed, out);
    return status;
}

// ---- New targets -------------------------------------------------------------

void set_beacon_state(const SDMDevice& device, SDMTarget& target, const char* failure) {
    if (!read_target_beacon(device, target)) CoreLogMessage(MESSAGE_TYPE_WARNING, "%s", failure);
}

// Appends the target; the list refuses a duplicate, which is then deleted.
bool add_target(SDMDevice& device, OwnedTarget& target) {
    if (AddTargetToTargetList(&device, target.get()) != 0) {
        target.reset();
        return false;
    }
    target.release();
    return true;
}

// The NVMe controller data of a target at LUN 0 into its record.
bool read_nvme_info(const SDMDevice& device, SDMTarget& target) {
    NVMETGTINFO info;
    if (query_nvme_target(device, target, info) != SD_ERR_NONE) return false;
    target.NvmeTargetInfo = info;
    return true;
}

// The INQUIRY, identity data and LUNs of a target that answered ready; the
// result of the LUN discovery.
int query_ready_target(SDMDevice& device, SDMTarget& target) {
    target.TargetFlags |= kTargetReady;
    InquiryData inquiry;
    SenseBuffer sense;
    if (standard_inquiry(device, target, 0, inquiry, sense) == SD_ERR_NONE) store_inquiry(target, inquiry);
    UpdateTargetWithOEMParameters(&device, &target);
    return RetrieveLunsForTarget(&device, &target);
}

// ---- Discovered-target table ---------------------------------------------

bool is_null_node(const std::uint8_t* node) { return node[0] == 0 && node[4] == 0; }

// What a target of the table starts with before it is queried.
void fill_table_target(SDMTarget& target) {
    target.TargetAgentFlags = kAgentConfigured;
    target.TargetFlags &= ~kTargetReady;
    set_not_available_texts(target);
    target.TargetAbilityFlags |= kAbilityListed | kAskIdentification;
}

void query_table_target(SDMDevice& device, SDMTarget& target) {
    const DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    if (CheckTargetReady(&device, &target) != 0) {
        log_with_wwn(MESSAGE_TYPE_DEBUG,
                     "RetrieveTargetSummaryForDevice: Unable to query target "
                     "(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for inquiry/lun data",
                     property.PortWWN);
        return;
    }
    if (property.TargetType == kDiscTypeNvme || property.PortType == kPortTypeNvme) {
        if (read_nvme_info(device, target)) target.TargetFlags |= kTargetNvme;
    }
    query_ready_target(device, target);
    set_beacon_state(device, target, "RetrieveTargetSummaryForDevice: Unable to read persist target beacon");
}

// ---- Port database ---------------------------------------------------------

enum class ViewKind { configured, fabric, loop };

struct PortDatabaseView {
    std::uint16_t mode;  // SDGetPortDatabase's TypeMode
    const char* name;
    ViewKind kind;
};

// The views in the order they are read. New targets of the first are
// configured and queried at once; those of the others are only listed.
constexpr std::array<PortDatabaseView, 3> kPortDatabaseViews = {{
    {7, "Known/Visible/Hidden", ViewKind::configured},
    {8, "Fabric", ViewKind::fabric},
    {16, "Loop", ViewKind::loop},
}};

constexpr std::size_t kDeviceInfoHead = offsetof(DEVICEINFO, EntryList);
constexpr std::size_t kDeviceInfoEntry = sizeof(DEVICEINFOENTRY);
// The count query's buffer: the head and one entry.
constexpr std::size_t kCountQuerySize = sizeof(DEVICEINFO);
// The most entries the driver's port summary holds.
constexpr std::uint32_t kMostSummaryDevices = 1598;
constexpr std::uint32_t kDeviceNvme = 0x800;  // DEVICEINFOENTRY.DeviceFlags

bool is_nvme(const DEVICEINFOENTRY& entry) { return (entry.DeviceFlags & kDeviceNvme) != 0; }

// The entry's transport: FCP, or NVMe with its port type and the controller
// data read at LUN 0. False for an NVMe target whose data could not be read.
bool take_transport(const SDMDevice& device, SDMTarget& target, const DEVICEINFOENTRY& entry) {
    DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    if (!is_nvme(entry)) {
        property.TargetType = kDiscTypeFcp;
        return true;
    }
    property.TargetType = kDiscTypeNvme;
    property.PortType = kPortTypeNvme;
    return read_nvme_info(device, target);
}

// A known target takes the entry's addresses; it is sent no command.
void update_known_target(const SDMDevice& device, SDMTarget& target, const DEVICEINFOENTRY& entry,
                         const PortDatabaseView& view) {
    DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    property.LoopID = entry.LoopID;
    if (view.kind == ViewKind::configured) {
        target.TargetLoopID = entry.LoopID;
        target.TargetBaseLunNumber = entry.BaseLunNumber;
        target.TargetMultipathControl = entry.ControlFlags;
        property.TargetID = entry.TargetAddress.TargetID;
    }
    if (is_nvme(entry)) target.TargetFlags |= kTargetNvme;
    if (!take_transport(device, target, entry)) {
        // What the SCSI side knows of the controller stands in for its data.
        std::memcpy(target.NvmeTargetInfo.FWRevision, target.TargetRevision, kNvmeRevisionBytes);
        std::memcpy(target.NvmeTargetInfo.Serial, target.TargetSerialNumber, kNvmeSerialBytes);
    }
}

// The entry's names and addresses, as a configured target.
void fill_from_entry(SDMTarget& target, const DEVICEINFOENTRY& entry) {
    DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    target.TargetAgentFlags = kAgentConfigured;
    target.TargetMultipathControl = entry.ControlFlags;
    property.BusNumber = entry.TargetAddress.BusNumber;
    property.TargetID = entry.TargetAddress.TargetID;
    property.LoopID = entry.LoopID;
    target.TargetLoopID = entry.LoopID;
    target.TargetFlags = entry.DeviceFlags & ~kTargetReady;
    std::memcpy(property.NodeWWN, entry.NodeWWN, kWwnSize);
    std::memcpy(property.PortWWN, entry.PortWWN, kWwnSize);
    std::memcpy(property.PortID, entry.PortID, kPortIdSize);
}

// A target the fabric or loop view lists but discovery does not query.
void mark_unconfigured(SDMTarget& target, const PortDatabaseView& view) {
    target.TargetAgentFlags = kAgentUnconfigured;
    target.TargetMultipathControl = kUnconfiguredMultipath;
    target.TargetNewMultipathControl = kUnconfiguredMultipath;
    target.TargetFlags = kUnconfiguredTargetFlags;
    target.DiscTargetProperty.BusNumber = kNoAddress;
    target.DiscTargetProperty.TargetID = kNoAddress;
    if (view.kind == ViewKind::fabric) target.TargetLoopID = kNoAddress;
}

OwnedTarget new_summary_target(const SDMDevice& device, const DEVICEINFOENTRY& entry, const PortDatabaseView& view) {
    OwnedTarget target(CreateNewTarget());
    if (target == nullptr) return target;
    fill_from_entry(*target, entry);
    take_transport(device, *target, entry);
    target->TargetAbilityFlags |= kAbilityListed;
    if (view.kind != ViewKind::configured) mark_unconfigured(*target, view);
    target->TargetBaseLunNumber = entry.BaseLunNumber;
    set_beacon_state(device, *target,
                     "RetrievePortSummaryForDevice: Unable to read persist target beacon, may not exist");
    set_not_available_texts(*target);
    return target;
}

// Queries a configured new target; the result of its last query.
int query_summary_target(SDMDevice& device, SDMTarget& target) {
    if (CheckTargetReady(&device, &target) != 0) {
        log_with_wwn(MESSAGE_TYPE_INFO,
                     "Unable to query port (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for inquiry/lun data",
                     target.DiscTargetProperty.PortWWN);
        return -1;
    }
    return query_ready_target(device, target);
}

// One port-database view read into the target list; `result` takes what the
// view's failures and target queries report.
class PortDatabaseReader {
public:
    PortDatabaseReader(SDMDevice& device, const PortDatabaseView& view, int& result)
        : device_(device), view_(view), result_(result) {}

    void read() {
        const std::uint32_t total = count();
        if (total == 0) return;
        const std::size_t size = static_cast<std::size_t>(total) * kDeviceInfoEntry + kCountQuerySize;
        CoreBlock<DEVICEINFO> list(static_cast<DEVICEINFO*>(CoreZMalloc(size)));
        if (list == nullptr) {
            result_ = -1;
            CoreLogMessage(MESSAGE_TYPE_ERROR,
                           "RetrievePortSummaryForDevice: Unable to allocate memory for port database information");
            return;
        }
        const SDStatusCode status =
            SDGetPortDatabase(device_.DeviceHandle, view_.mode, list.get(), static_cast<SD_UINT32>(size));
        // More devices than at the count: this view is left for the next build.
        if (status == SD_ERR_BUFFER_TOO_SMALL) return;
        if (status != SD_ERR_NONE) {
            result_ = -1;
            CoreLogMessage(
                MESSAGE_TYPE_INFO,
                "RetrievePortSummaryForDevice: SDGetPortDatabase() Failed while querying information (0x%x) (%s)",
                status, SDGetErrorString(status));
            return;
        }
        const std::size_t fits = (size - kDeviceInfoHead) / kDeviceInfoEntry;
        const std::size_t entries = std::min<std::size_t>(list->ReturnListEntryCount, fits);
        for (std::size_t i = 0; i < entries; ++i) take_entry(list->EntryList[i]);
    }

private:
    // The view's device count; 0 skips the view.
    std::uint32_t count() {
        DEVICEINFO head{};
        const SDStatusCode status = SDGetPortDatabase(device_.DeviceHandle, view_.mode, &head, kCountQuerySize);
        if (status != SD_ERR_NONE && status != SD_ERR_BUFFER_TOO_SMALL) {
            result_ = -1;
            CoreLogMessage(MESSAGE_TYPE_WARNING,
                           "RetrievePortSummaryForDevice: SDGetPortDatabase() Returned non-standard error while "
                           "querying count (0x%x) (%s)",
                           status, SDGetErrorString(status));
            return 0;
        }
        if (head.TotalDevices == 0) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "RetrievePortSummaryForDevice: Query of **%s** port-summary yields none - skipping...",
                           view_.name);
            return 0;
        }
        // No driver lists more: a larger count is treated as a list that
        // grew past the count, and nothing is allocated for it.
        if (head.TotalDevices > kMostSummaryDevices) return 0;
        return head.TotalDevices;
    }

    void take_entry(const DEVICEINFOENTRY& entry) {
        const bool by_name = binds_by_port_name(device_);
        if (!by_name && entry.PortID[0] == 0 && entry.PortID[1] == 0 && entry.PortID[2] == 0) return;
        SDMTarget* known =
            FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device_, entry.NodeWWN, entry.PortWWN, entry.PortID);
        if (known != nullptr) {
            update_known_target(device_, *known, entry, view_);
            return;
        }
        if (is_null_node(entry.NodeWWN)) {
            log_with_wwn(
                MESSAGE_TYPE_DEBUG,
                "Skipping null port-summary recognized target [Node=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                entry.NodeWWN);
            return;
        }
        add_new_target(entry);
    }

    void add_new_target(const DEVICEINFOENTRY& entry) {
        OwnedTarget target = new_summary_target(device_, entry, view_);
        if (target == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to allocate memory for new target");
            return;
        }
        // A configured target's queries give the result from here on.
        if (target->TargetAgentFlags == kAgentConfigured)
            result_ = query_summary_target(device_, *target);
        else
            log_with_wwn(MESSAGE_TYPE_DEBUG,
                         "Port-summary target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) - UNCONFIGURED",
                         target->DiscTargetProperty.PortWWN);
        log_with_wwn(MESSAGE_TYPE_INFO,
                     "Adding port-summary recognized target [Port=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                     target->DiscTargetProperty.PortWWN);
        if (!add_target(device_, target))
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "*Not* adding duplicate target - shouldn't occur");
    }

    SDMDevice& device_;
    const PortDatabaseView& view_;
    int& result_;
};

// ---- Persistent failover data ----------------------------------------------

// A target of the failover driver's persistent data: named and bound, never
// queried.
void fill_persistent_target(SDMTarget& target, const FoPortSummaryEntry& entry) {
    DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    std::memcpy(property.NodeWWN, entry.NodeName, kWwnSize);
    std::memcpy(property.PortWWN, entry.PortName, kWwnSize);
    std::memcpy(property.PortID, entry.PortId, kPortIdSize);
    property.TargetID = entry.TargetId;
    set_not_available_texts(target);
    target.TargetMultipathControl = entry.Control;
    target.TargetAgentFlags = kAgentConfigured;
    target.TargetFlags &= ~kTargetReady;
    target.TargetAbilityFlags |= kAbilityListed | kAskIdentification;
}

void log_persistent_target(const FoPortSummaryEntry& entry) {
    const int id = entry.TargetId;
    log_with_wwn(MESSAGE_TYPE_INFO, "Adding Target (%d) [Node=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                 entry.NodeName, id);
    log_with_wwn(MESSAGE_TYPE_INFO, "Adding Target (%d) [Port=(%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)]",
                 entry.PortName, id);
    CoreLogMessage(MESSAGE_TYPE_INFO, "Adding Target (%d) [Port ID=(%02x:%02x:%02x)]", id, entry.PortId[0],
                   entry.PortId[1], entry.PortId[2]);
}

bool is_listed(SDMDevice& device, const FoPortSummaryEntry& entry) {
    return FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device, entry.NodeName, entry.PortName, entry.PortId) !=
           nullptr;
}

}  // namespace

bool binds_by_port_name(SDMDevice& device) {
    std::uint32_t by_name = 1;
    return isBindByPortName(&device, &by_name) != SD_ERR_NONE || by_name != 0;
}

FoAdapterKey failover_key(const SDMDevice& device, bool model) {
    FoAdapterKey key{};
    std::memcpy(key.NodeName, device.DeviceNodeProperty.WWN, sizeof key.NodeName);
    std::memcpy(key.PortName, device.DevicePortProperty.WWN, sizeof key.PortName);
    static_assert(sizeof key.Model == sizeof device.DeviceNodeProperty.Model);
    if (model) std::memcpy(key.Model, device.DeviceNodeProperty.Model, sizeof key.Model);
    return key;
}

}  // namespace morix::inventory

using namespace morix::inventory;
using morix::CoreBlock;

extern "C" {

int RetrieveTargetSummaryForDevice(SDMDevice* device) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        InitTargetList(device);
        const std::uint32_t count = device->DevicePortProperty.DiscTargetCount;
        for (std::uint32_t index = 0; index < count; ++index) {
            OwnedTarget target(CreateNewTarget());
            if (target == nullptr) return -1;
            const SDStatusCode status =
                SDGetDiscTargetProperty(device->DeviceHandle, 0, index, 0, &target->DiscTargetProperty);
            if (status != SD_ERR_NONE) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "Unable to query target (%d) - (0x%x) (%s)", static_cast<int>(index),
                               status, SDGetErrorString(status));
                continue;
            }
            if (is_null_node(target->DiscTargetProperty.NodeWWN)) continue;
            fill_table_target(*target);
            query_table_target(*device, *target);
            if (!add_target(*device, target))
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveTargetSummaryForDevice: *Not* adding duplicate target (%d)",
                               static_cast<int>(index));
        }
        return 0;
    });
}

int RetrievePortSummaryForDevice(SDMDevice* device) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        int result = 0;
        for (const PortDatabaseView& view : kPortDatabaseViews) PortDatabaseReader(*device, view, result).read();
        return result;
    });
}

int RetrieveTargetPersistForDevice(SDMDevice* device) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const FoAdapterKey key = failover_key(*device, false);
        CoreBlock<FoPortSummaryList> list(static_cast<FoPortSummaryList*>(CoreZMalloc(sizeof(FoPortSummaryList))));
        if (list == nullptr) return -1;
        if (ISDFoGetTargetData(device->DeviceHandle, static_cast<std::uint16_t>(device->DeviceNumber), &key, list.get(),
                               1) != 0)
            return 0;
        const std::size_t entries = failover_list_entries(list->EntryCount);
        for (std::size_t i = 0; i < entries; ++i) {
            const FoPortSummaryEntry& entry = list->Entry[i];
            if (morix::persist::is_zero(entry.NodeName) || morix::persist::is_zero(entry.PortName)) continue;
            if (is_listed(*device, entry)) continue;
            OwnedTarget target(CreateNewTarget());
            if (target == nullptr) return -1;
            fill_persistent_target(*target, entry);
            set_beacon_state(*device, *target, "RetrieveTargetPersistForDevice: Unable to read persist target beacon");
            log_persistent_target(entry);
            if (!add_target(*device, target))
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "*Not* adding duplicate target (%d)",
                               static_cast<int>(entry.TargetId));
        }
        return 0;
    });
}

SDStatusCode isBindByPortName(SDMDevice* device, uint32_t* bindByPortName) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        if (device == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "GetFeatures: Adapter not found.\n");
            return SD_ERR_INVALID_PARAMETER;
        }
        std::array<std::uint8_t, feature_list_bytes(1)> one{};
        const std::uint32_t room = 1;
        std::memcpy(one.data(), &room, sizeof room);
        auto* list = reinterpret_cast<HbaFeatureList*>(one.data());
        const SDStatusCode status = SDGetHbaSupportedFeatureList(device->DeviceHandle, list);
        if (status == SD_ERR_NONE) {
            take_bind_value(one.data() + kFeatureListHead, 1, bindByPortName);
            return status;
        }
        if (status == SD_ERR_BUFFER_TOO_SMALL) {
            std::uint32_t needed = 0;
            std::memcpy(&needed, one.data(), sizeof needed);
            return read_full_feature_list(*device, needed, bindByPortName);
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetFeatures: SDGetHbaSupportedFeatureList failed with error:  %d.\n",
                       static_cast<int>(status));
        return status;
    });
}

SDMTarget* FindTargetByWWNNAndWWPNOrPortIdInTargetList(SDMDevice* device, const uint8_t* nodeName,
                                                       const uint8_t* portName, const uint8_t* portId) {
    if (device == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<SDMTarget>>([&]() -> SDMTarget* {
        if (binds_by_port_name(*device)) {
            if (nodeName == nullptr || portName == nullptr) return nullptr;
            return first_match(device->DeviceTargetList, [&](const SDMTarget& t) {
                return same_wwn(t.DiscTargetProperty.NodeWWN, nodeName) &&
                       same_wwn(t.DiscTargetProperty.PortWWN, portName);
            });
        }
        if (portId == nullptr) return nullptr;
        return first_match(device->DeviceTargetList,
                           [&](const SDMTarget& t) { return same_port_id(t.DiscTargetProperty.PortID, portId); });
    });
}

}  // extern "C"

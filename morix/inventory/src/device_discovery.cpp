// Adapter discovery: one core record per FC port that the FC library opens,
// its property records read in a fixed order and, with target/LUN discovery
// on, its targets and LUNs; and the core rebuild, which replaces the whole
// core list while each port keeps two of its status bits.
#include "morix/discovery.h"

#include "morix/bkfoapi.h"
#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_diag.h"
#include "bksdm/sd_nvram.h"
#include "bksdm/sd_scsi.h"
#include "bksdm/sd_stats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "device_discovery.h"
#include "field_text.h"
#include "sdmstruc.h"
#include "target_discovery.h"
#include "morix_boundary.h"

namespace {

using morix::inventory::field_text;

constexpr std::uint32_t kInstanceCount = 4096;
// An instance whose driver speaks another command version: retried a while,
// since a driver that is still loading answers so too.
constexpr SDStatusCode kUnsupportedCommandVersion = 0x20000071;
// Retries of that answer, shared by every instance of one scan and renewed
// only when an instance opens.
constexpr int kOpenRetries = 6;
constexpr std::uint32_t kOpenRetryPauseSeconds = 5;

// Only these adapters report a failing beacon query: on the others it is the
// expected answer.
constexpr std::string_view kBeaconModelMark = "23";

constexpr std::uint32_t kInitialNvramMode = 2;
constexpr std::uint32_t kCurrentNvramMode = 1;

// The status bits of a port that outlive a core rebuild.
constexpr std::uint32_t kKeptStatusBits = 0x1001;

constexpr std::uint32_t kFailoverFlags = SDM_FLAG_TARGET_FAILOVER | SDM_FLAG_LUN_FAILOVER;

// The failover capability answers, the DeviceFlags bit each one sets and
// its text in the log. Row 0 stands for a failed query or an answer not
// listed: the bits are left as they are.
struct FailoverCapability {
    std::uint32_t code;
    std::uint32_t flag;
    const char* text;
};
constexpr std::array<FailoverCapability, 4> foCapText = {{
    {0, 0, "**Unknown**"},
    {FO_CAPABILITY_NONE, 0, "**No**"},
    {FO_CAPABILITY_TARGET, SDM_FLAG_TARGET_FAILOVER, "Target-Level"},
    {FO_CAPABILITY_LUN, SDM_FLAG_LUN_FAILOVER, "Lun-Level"},
}};

// Logs a failed query of a record's creation; true when it succeeded.
bool query_succeeded(const char* query, SDStatusCode status) {
    if (status == SD_ERR_NONE) return true;
    CoreLogMessage(MESSAGE_TYPE_INFO, "%s failed (0x%x) (%s)", query, status, SDGetErrorString(status));
    return false;
}

// A part of the record that its query failed to read stays zero.
template <class Part>
void keep_when_read(bool read, Part& part) {
    if (!read) std::memset(&part, 0, sizeof part);
}

void read_failover_capability(SDMDevice& device) {
    std::uint32_t code = 0;
    const FailoverCapability* row = foCapText.data();
    if (query_succeeded("ISDFoGetFoCapability", ISDFoGetFoCapability(device.DeviceHandle, &code))) {
        const auto known = std::span(foCapText).subspan(1);
        const auto found =
            std::find_if(known.begin(), known.end(), [code](const FailoverCapability& c) { return c.code == code; });
        if (found != known.end()) {
            row = &*found;
            device.DeviceFlags = (device.DeviceFlags & ~kFailoverFlags) | row->flag;
        }
    }
    CoreLogMessage(MESSAGE_TYPE_INFO, "HBA has %s failover capabilities...", row->text);
}

void read_properties(SDMDevice& device) {
    const int handle = device.DeviceHandle;
    keep_when_read(
        query_succeeded("SDGetHbaDeviceChipProperty", SDGetHbaDeviceChipProperty(handle, &device.DeviceChipProperty)),
        device.DeviceChipProperty);
    keep_when_read(query_succeeded("SDGetHbaDeviceDriverProperty",
                                   SDGetHbaDeviceDriverProperty(handle, &device.DeviceDriverProperty)),
                   device.DeviceDriverProperty);
    keep_when_read(
        query_succeeded("SDGetHbaDeviceNodeProperty", SDGetHbaDeviceNodeProperty(handle, &device.DeviceNodeProperty)),
        device.DeviceNodeProperty);
    keep_when_read(query_succeeded("SDGetHbaDevicePortProperty",
                                   SDGetHbaDevicePortProperty(handle, 0, &device.DevicePortProperty)),
                   device.DevicePortProperty);
}

void read_beacon(SDMDevice& device) {
    const SDStatusCode status = SDGetBeaconControl(device.DeviceHandle, &device.DeviceBeaconState);
    if (status == SD_ERR_NONE) return;
    device.DeviceBeaconState = 0;
    if (field_text(device.DeviceNodeProperty.Model).find(kBeaconModelMark) != std::string_view::npos)
        query_succeeded("SDGetBeaconControl", status);
}

void read_nvme_host(SDMDevice& device) {
    NVMEHOSTINFO host{};
    if (query_succeeded("SDGetNVMeHostInfo", SDGetNVMeHostInfo(device.DeviceHandle, 0, &host)))
        device.DeviceNVMeHostInfo = host;
}

void read_nvram(SDMDevice& device) {
    const int handle = device.DeviceHandle;
    keep_when_read(query_succeeded("SDGetNVRam",
                                   SDGetNVRam(handle, 0, kInitialNvramMode, device.DeviceInitialNVRAM, SDM_NVRAM_SIZE)),
                   device.DeviceInitialNVRAM);
    keep_when_read(query_succeeded("SDGetNVRam",
                                   SDGetNVRam(handle, 0, kCurrentNvramMode, device.DeviceCurrentNVRAM, SDM_NVRAM_SIZE)),
                   device.DeviceCurrentNVRAM);
}

// The port's targets and their LUNs; each step goes on whatever the one
// before it returned.
void discover_targets(SDMDevice& device) {
    RetrieveTargetSummaryForDevice(&device);
    RetrievePortSummaryForDevice(&device);
    if (!morix::inventory::binds_by_port_name(device)) RetrieveTargetPersistForDevice(&device);
    RetrieveLunDataForTargets(&device);
    RetrieveTargetDataForTargets(&device);
    RetrieveSecureInfoForTargets(&device);
    if ((device.DeviceFlags & SDM_FLAG_LUN_FAILOVER) != 0) RetrievePathInfoForTargets(&device);
}

// The identities of the core list's ports, kept beside it by a scan that
// adds many, so that each add asks them rather than the whole list. Without
// memory for them the scan asks the list.
class ListedPorts {
public:
    ListedPorts() {
        try {
            for (const SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next)
                identities_.insert(morix::inventory::port_identity(*device));
        } catch (const std::bad_alloc&) {
            give_up();
        }
    }

    // AddDeviceToDeviceList: false when the port is listed already.
    bool add(SDMDevice* device) {
        if (!kept_) return AddDeviceToDeviceList(device) == 0;
        try {
            if (!identities_.insert(morix::inventory::port_identity(*device)).second) return false;
        } catch (const std::bad_alloc&) {
            give_up();
            return AddDeviceToDeviceList(device) == 0;
        }
        morix::inventory::append_unlisted_port(device);
        return true;
    }

private:
    void give_up() {
        kept_ = false;
        identities_.clear();
    }

    bool kept_ = true;
    std::unordered_set<morix::inventory::PortIdentity, morix::inventory::PortIdentityHash> identities_;
};

// Lists the record, or deletes it (closing its handle) when the port is
// listed already; a listed port gets its events.
void add_to_core_list(SDMDevice* device, ListedPorts* listed) {
    const bool added = listed != nullptr ? listed->add(device) : AddDeviceToDeviceList(device) == 0;
    if (!added) {
        CoreLogMessage(MESSAGE_TYPE_WARNING, "Duplicate device found: Instance = (%d)",
                       static_cast<int>(device->DeviceNumber));
        DeleteDevice(device);
        return;
    }
    if (query_succeeded("SDEnableAen", SDEnableAen(device->DeviceHandle)))
        device->DeviceFlags |= SDM_FLAG_EVENTS_ENABLED;
    else
        device->DeviceFlags &= ~SDM_FLAG_EVENTS_ENABLED;
}

// CreateNewSDMDevice; a scan gives the identities it keeps of the listed
// ports.
void create_device(int handle, uint32_t instance, ListedPorts* listed) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        SDMDevice* device = CreateNewDevice();
        if (device == nullptr) return;
        device->DeviceHandle = handle;
        device->DeviceNumber = instance;
        device->DeviceOriginTag = 'U';
        device->DeviceFlags &= ~kFailoverFlags;
        read_failover_capability(*device);
        read_properties(*device);
        read_beacon(*device);
        keep_when_read(query_succeeded("SDGetStatistics", SDGetStatistics(handle, 0, &device->DeviceStatistics)),
                       device->DeviceStatistics);
        read_nvme_host(*device);
        device->DeviceFlashSequenceNumber = 0;
        device->DeviceFlashSequenceReserved = 0;
        read_nvram(*device);
        if (CoreGetTargestLUNDiscoveryOption() != 0) discover_targets(*device);
        add_to_core_list(device, listed);
    });
}

// One probe of the scan: what the instance answered decides the next.
class InstanceScan {
public:
    explicit InstanceScan(const morix::inventory::InstanceOpener& open) : open_(open) {}

    void run() {
        while (!ended_ && instance_ < kInstanceCount) probe();
    }

private:
    void probe() {
        int handle = -1;
        const SDStatusCode status = open_(instance_, &handle);
        if (status == SD_ERR_NONE)
            opened(handle);
        else if (status == kUnsupportedCommandVersion)
            unsupported();
        else if (status == SD_ERR_DEVICE_NOT_FOUND)
            ended_ = true;
        else
            failed(status);
    }

    void opened(int handle) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Found Brenik HBA - instance (%d)", instance());
        create_device(handle, instance_, &listed_);
        ++instance_;
        retries_ = 0;
    }

    void unsupported() {
        if (retries_ >= kOpenRetries) {
            CoreLogMessage(MESSAGE_TYPE_INFO,
                           "Found *UNSUPPORTED* Brenik HBA - instance (%d) -- Please check the README file for "
                           "supported adapters and driver versions.",
                           instance());
            ++instance_;
            return;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Retrying the open of Brenik HBA - instance (%d)", instance());
        ++retries_;
        OSSSleep(kOpenRetryPauseSeconds);
    }

    void failed(SDStatusCode status) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to open Brenik HBA - instance (%d) (0x%x) (%s) - skipping",
                       instance(), status, SDGetErrorString(status));
        ++instance_;
    }

    int instance() const { return static_cast<int>(instance_); }

    const morix::inventory::InstanceOpener& open_;
    ListedPorts listed_;
    std::uint32_t instance_ = 0;
    int retries_ = 0;
    bool ended_ = false;
};

// The clones' status bits go to the new records of the same ports: the
// first of each identity in list order, as FindDeviceInDeviceList finds it.
void carry_status_bits(const SDMDevice* clones) {
    std::unordered_map<morix::inventory::PortIdentity, SDMDevice*, morix::inventory::PortIdentityHash> by_identity;
    for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next)
        by_identity.emplace(morix::inventory::port_identity(*device), device);
    for (const SDMDevice* clone = clones; clone != nullptr; clone = clone->Next) {
        const auto found = by_identity.find(morix::inventory::port_identity(*clone));
        SDMDevice* device = found != by_identity.end() ? found->second : nullptr;
        if (device != nullptr)
            device->DeviceStatusFlags = clone->DeviceStatusFlags & kKeptStatusBits;
        else
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "DeviceStatePersist: Cannot find HBA - instance (%d) to maintain",
                           static_cast<int>(clone->DeviceNumber));
    }
}

// Frees a chain of clones however the rebuild ends.
struct ClonesFree {
    void operator()(SDMDevice* first) const { CloneFreeSDMDeviceList(first); }
};

// The tool list's copies share the targets the rebuild frees: it is emptied
// rather than left pointing into them.
void empty_tool_list() {
    const SDMDeviceList* tool = GetMyDeviceList();
    if (tool->Count == 0) return;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreReinitializeDevices: Emptying tool device list (%d devices)",
                   static_cast<int>(tool->Count));
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
}

}  // namespace

namespace morix::inventory {

int initialize_devices(const InstanceOpener& open) {
    InstanceScan(open).run();
    if (CoreGetTargestLUNDiscoveryOption() != 0) CoreUpdateLunOSDeviceName();
    return 0;
}

}  // namespace morix::inventory

extern "C" {

int CoreInitializeDevices(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>(
        [&]() -> int { return morix::inventory::initialize_devices(SDOpenDevice); });
}

void CreateNewSDMDevice(int handle, uint32_t instance) { create_device(handle, instance, nullptr); }

int CoreReinitializeDevices(uint32_t alarmKind) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const std::unique_ptr<SDMDevice, ClonesFree> clones(CloneCopySDMDeviceList(GetDeviceList()));
        empty_tool_list();
        RemoveAllDevicesFromDeviceList();
        CoreInitializeDevices();
        OSSUpdateCoreDevices();
        carry_status_bits(clones.get());
        const SDMDevice* first = GetDeviceList()->Head;
        if (first != nullptr) CoreGenerateHostNotificationAlarm(first->DeviceNumber, alarmKind, 0, 0);
        return 0;
    });
}

int CheckAndAddNewTargets(SDMDevice* /*device*/) { return 0; }

}  // extern "C"

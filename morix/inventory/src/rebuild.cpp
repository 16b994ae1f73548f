// The inventory rebuild: tear the core and every per-feature list down,
// rediscover the adapters, rebuild the tool device list and the
// adapter-entry list, and reset the LUN change baselines. Also the re-read
// of a port's node property after a flash update and the option-ROM version
// correction of one OEM pair.
#include "morix/rebuild.h"

#include "bksdm/sd_api.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "coreutil_internal.h"
#include "morix/coreinit.h"
#include "morix/diagnostics.h"
#include "morix/discovery.h"
#include "morix/driverparameters.h"
#include "morix/featurequery.h"
#include "morix/hba.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/npivcli.h"
#include "optionromfile_internal.h"
#include "ossimpl_internal.h"
#include "morix/persistentdevice.h"
#include "morix/print.h"
#include "morix/qos.h"
#include "morix/qosconsistency.h"
#include "morix/supportedversion.h"
#include "morix/targetbeacon.h"
#include "morix/targets.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "morix/vsan.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "build_indexes.h"
#include "device_copy.h"
#include "record_list.h"
#include "morix_boundary.h"

namespace {

constexpr uint32_t kNodePropertyNotRead = 9;
constexpr std::size_t kSerialSize = 32;
constexpr const char* kVirtualFabricsKey = "node.hba.virtual.vf.enable";
constexpr std::size_t kBiosFirmwareVersionBytes = 3;
constexpr int kPortIndexesSpreadingVersions[] = {1, 3};

using morix::inventory::pci_address;
using morix::inventory::PciAddress;

bool same_names(const SDMDevice& a, const SDMDevice& b) {
    return std::memcmp(a.DeviceNodeProperty.WWN, b.DeviceNodeProperty.WWN, sizeof a.DeviceNodeProperty.WWN) == 0 &&
           std::memcmp(a.DevicePortProperty.WWN, b.DevicePortProperty.WWN, sizeof a.DevicePortProperty.WWN) == 0;
}

// A version field without control characters; the field may be full and
// unterminated.
template <std::size_t N>
void copy_cleaned(const char (&source)[N], char (&destination)[N]) {
    std::array<char, N + 1> text{};
    std::memcpy(text.data(), source, N);
    std::array<char, N + 1> cleaned{};
    CleanStr(text.data(), cleaned.data());
    std::memcpy(destination, cleaned.data(), N);
}

void tear_down() {
    OSSStopCorePollingLoop();
    CoreUninitialize();
    FreeMyDeviceList(1);
    TUVOUnInitializeLogFile();
    g_ResourcesDeallocated = 1;
}

void build_up() {
    CorePreInitialize();
    CoreInitialize();
    CoreInitializeDevices();
    OSSPostInitializeDevices();
    getHostSystemType();
    TUVOGetFabricScanningOption();
    BuildTUVODevices();
    CoreInitializeTargets();
    g_ResourcesDeallocated = 0;
}

// The final chain becomes the tool list: its records are relinked one by one
// so that the head has no predecessor and every Prev is the record before.
void take_into_tool_list(SDMDevice* chain) {
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    SDMDeviceList& tool = *GetMyDeviceList();
    while (chain != nullptr) {
        SDMDevice* next = chain->Next;
        chain->Next = nullptr;
        chain->Prev = nullptr;
        morix::inventory::append(tool, chain);
        chain = next;
    }
}

void tidy_tool_list() {
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
        if (isVirtualPortHBA(device) == 0) {
            updateModelStrForSingleBIOSHBA(device);
            UpdateAdapterEntryList(device);
        }
        if (isSingleBIOSChipOEM(device) == ADAPTER_FAMILY_SINGLE_BIOS_OEM) UpdateHBAVersionForOEM(device);
        AddjustVirtualPortsQoS(device);
    }
}

// Copies of the chain's records with their adapter serial numbers.
struct SerialCopy {
    SDMDevice* device;
    std::array<char, kSerialSize> serial;
};

// Links the copies through Next and Prev; the first one is returned.
SDMDevice* link_chain(const std::vector<SerialCopy>& copies) {
    SDMDevice* previous = nullptr;
    for (const SerialCopy& copy : copies) {
        copy.device->Prev = previous;
        if (previous != nullptr) previous->Next = copy.device;
        previous = copy.device;
    }
    return copies.empty() ? nullptr : copies.front().device;
}

void free_copies(const std::vector<SerialCopy>& copies) {
    for (const SerialCopy& copy : copies) CoreFree(copy.device);
}

}  // namespace

extern "C" {

int32_t g_ResourcesDeallocated = 0;

int TUVOReinitializeDevices(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        zefxDiagnosticsPrint("Refreshing...\n");
        if (g_ResourcesDeallocated == 0) tear_down();
        build_up();
        zefxDiagnosticsPrint("Done.");
        return 0;
    });
}

int BuildTUVODevices(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // The build looks every port's virtual ports up for each of their
        // ids, and every port's entries, several times over.
        const morix::inventory::BuildIndexesScope indexes;
        UpdatePhysicalPortNumbers(nullptr);
        SDMDevice* by_port_name = SortAdapterList(GetDeviceList());
        SDMDevice* with_virtual_ports = AddVirtualPortsToAdapterList(by_port_name);
        take_into_tool_list(BuildTUVODeviceList(with_virtual_ports));
        CloneFreeTUVODeviceList(by_port_name);
        CloneFreeTUVODeviceList(with_virtual_ports);
        tidy_tool_list();
        // The virtual SANs report no status of their own: the build answers 0.
        if (TUVOPreferenceGetKeyValue(kVirtualFabricsKey, 0) != 0) CreateUservSANs();
        return 0;
    });
}

SDMDevice* BuildTUVODeviceList(SDMDevice* first) {
    return morix::at_c_boundary<morix::NullOutcomes<SDMDevice>>(
        [&]() -> SDMDevice* {
            // Room for every copy first: once a copy is made, nothing may throw
            // before it is in the list that frees it.
            std::size_t count = 0;
            for (const SDMDevice* source = first; source != nullptr; source = source->Next) ++count;
            std::vector<SerialCopy> copies;
            copies.reserve(count);
            for (const SDMDevice* source = first; source != nullptr; source = source->Next) {
                SDMDevice* copy = morix::inventory::copy_of(*source);
                if (copy == nullptr) {
                    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "BuildTUVODeviceList: Unable to allocate memory!");
                    free_copies(copies);
                    return nullptr;
                }
                SerialCopy& added = copies.emplace_back(SerialCopy{copy, {}});
                GetAdapterSerialNo(copy, added.serial.data());
            }
            // A record goes before the first one whose serial number compares
            // greater: equal serial numbers keep their order.
            std::stable_sort(copies.begin(), copies.end(), [](const SerialCopy& a, const SerialCopy& b) {
                return std::strcmp(a.serial.data(), b.serial.data()) < 0;
            });
            SDMDevice* sorted = link_chain(copies);
            RemoveAllAdaptersFromAdapterList();
            InitAdapterList();
            BuildAdapterEntryList(sorted);
            return sorted;
        },
        [] { TUVOLogMessage(MESSAGE_TYPE_DEBUG, "BuildTUVODeviceList: Unable to allocate memory!"); });
}

void FreeMyDeviceList(int32_t freeVportOptions) {
    DeleteAllDeviceFromDisableDiagList();
    FreePersistentDeviceList();
    FreeSetFeatureResultList();
    FreeGetFeatureResultList();
    FreeBeaconTargetList();
    FreeHBAStatisticList();
    FreeDiagLoopBackList();
    FreeDiagRWBufferList();
    FreeHBABoardTempList();
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    RemoveAllAdaptersFromAdapterList();
    if (freeVportOptions != 0) FreeUserVportOptions();
    FreeUservSANList();
    freeUserOptionROMReq();
    FreeQoSLunList();
}

int TUVOUpdateCoreDevices(void) {
    if (TUVOGetFabricScanningOption() == 1) OSSUpdateCoreDevices();
    return 0;
}

uint32_t UpdateHBADeviceNodeProperty(const SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        DEVICENODEPROPERTY fresh{};
        if (SDGetHbaDeviceNodeProperty(device->DeviceHandle, &fresh) != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Failed retrieving device node property of HBA (%d)",
                           static_cast<int>(device->DeviceNumber));
            return kNodePropertyNotRead;
        }
        uint32_t result = 0;
        for (SDMDevice* listed = GetMyDeviceList()->Head; listed != nullptr; listed = listed->Next) {
            if (!same_names(*listed, *device)) continue;
            DEVICENODEPROPERTY& node = listed->DeviceNodeProperty;
            std::memcpy(node.FirmwareVersion, fresh.FirmwareVersion, sizeof node.FirmwareVersion);
            std::memcpy(node.OptionRomVersion, fresh.OptionRomVersion, sizeof node.OptionRomVersion);
            std::memcpy(node.BIFwVersion, fresh.BIFwVersion, sizeof node.BIFwVersion);
            std::memcpy(node.BIEfiVersion, fresh.BIEfiVersion, sizeof node.BIEfiVersion);
            std::memcpy(node.BIFCodeVersion, fresh.BIFCodeVersion, sizeof node.BIFCodeVersion);
            if (Get4GbAnd8GbYDQType(listed) <= 0 || GetNumberOfPortsOnThisHBA(listed) < 2) continue;
            const int index = GetPortIndex(listed);
            for (const int spreading : kPortIndexesSpreadingVersions)
                if (index == spreading) result = UpdateOtherPortDeviceNodeProperty(device, &fresh);
        }
        return result;
    });
}

uint32_t UpdateHBAVersionForOEM(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Only function 0 of this OEM pair shows the versions of function 1.
        const PciAddress pci = pci_address(*device);
        if (isMorrCorrasineHBA(device) == 0 || pci.function != 0) return 0;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "HBA port %d: bus=%d, pci slot=%d, funct=%d",
                       static_cast<int>(device->DeviceNumber), pci.bus, pci.device, pci.function);
        for (const SDMDevice* other = GetMyDeviceList()->Head; other != nullptr; other = other->Next) {
            const PciAddress other_pci = pci_address(*other);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "HBA iter port %d: bus=%d, pci slot=%d, funct=%d",
                           static_cast<int>(other->DeviceNumber), other_pci.bus, other_pci.device, other_pci.function);
            if (other_pci.bus != pci.bus || other_pci.device != pci.device || other_pci.function != 1) continue;
            DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
            copy_cleaned(other->DeviceNodeProperty.OptionRomVersion, node.OptionRomVersion);
            std::memcpy(node.BIFwVersion, other->DeviceNodeProperty.BIFwVersion, kBiosFirmwareVersionBytes);
            break;
        }
        return 0;
    });
}

}  // extern "C"

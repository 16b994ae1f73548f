/*
 * Answers CIM requests for adapter cards, with one instance for each adapter and its serial number
 * as the key. Both enumerations walk adapter_entries() and hand each adapter to
 * makePath_NICAdapter or makeInstance_NICAdapter, while the get finds one adapter by key and
 * builds its instance the same way. The class and namespace names in an answer are taken from the
 * request's path. Method calls go through a table of rows to serve_method, which shares the
 * handler name with the flash options. The adapter data is read afresh for each request; the
 * upload book is the state that outlives a call.
 */
#include "nic_adapter_class.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "flash_methods.h"
#include "provider_log.h"

#include <cstring>

namespace {

using namespace provider::adapters;
using Log = Brenik_NIC_Utils;

constexpr const char* kHandler = "invokeMethod_NICAdapter";
constexpr const char* kImageFile = "bkflash.bin";

// Stands before kNICAdapterFlash because that object's initialiser names it, and objects in one
// source file are initialised in the order of their definitions. At namespace scope it keeps its
// contents from one method call to the next.
provider::upload::UploadBook g_nic_adapter_uploads;

const FlashOptions kNICAdapterFlash{kHandler, g_nic_adapter_uploads, false, kImageFile, FcChoice::last_found, false};

// Builds the status but does not raise it; the caller throws it. The handler name goes to the log
// line alone, and the client gets just the key text as its message.
CmpiStatus no_match(const char* handler, const std::string& key) {
    Log::LogError("%s: Error no matching instance found, KeyValue=%s!", handler, key.c_str());
    return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, key);
}

}  // namespace

// The return leaves both loops at once, so a card whose ports hold iSCSI, NIC A and NIC B in that
// order gives A. The pointer leads into the adapter's own list: the caller must not free it or
// keep it longer than the adapter.
const _morix_protocol_t* GetNICProtocolObject(const _morix_adapter_t* adapter) {
    if (adapter == nullptr) return nullptr;
    for (const _morix_phy_port_t* port : entries<_morix_phy_port_t>(adapter->PhyPortList))
        for (const _morix_protocol_t* entry : entries<_morix_protocol_t>(port->ProtocolList))
            if (entry->ProtocolType == MORIX_PROTOCOL_NIC) return entry;
    return nullptr;
}

CmpiObjectPath NICAdapterClass::makePath_NICAdapter(const char* className, const char* nameSpace,
                                                    const _morix_adapter_t& adapter) const {
    // The key is the same field text that makeInstance_NICAdapter sets as InstanceID, so a path
    // and its instance agree. Change both together.
    CmpiObjectPath path = broker_.newObjectPath(nameSpace, className);
    path.setKey("InstanceID", field_text(adapter.SerialNumber));
    return path;
}

CmpiStatus NICAdapterClass::enumInstanceNames_NICAdapter(const CmpiContext&, CmpiResult& result,
                                                         const CmpiObjectPath& path) const {
    Log::DebugPrint("Entering enumInstanceNames_NICAdapter");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstanceNames_NICAdapter", path, failed);
    // On failure the status filled in by the reader is returned as it is, before any adapter is
    // handed over and without the exit line in the log.
    if (!names) return failed;
    for (const _morix_adapter_t* adapter : adapter_entries())
        result.returnData(makePath_NICAdapter(names->class_name.c_str(), names->name_space.c_str(), *adapter));
    Log::DebugPrint("Exiting  enumInstanceNames_NICAdapter");
    return CmpiStatus();
}

CmpiInstance NICAdapterClass::makeInstance_NICAdapter(const char* className, const char* nameSpace,
                                                      const char** properties, const _morix_adapter_t& adapter) const {
    Log::DebugPrint("Entering makeInstance_NICAdapter");
    CmpiInstance instance = broker_.newInstance(makePath_NICAdapter(className, nameSpace, adapter));
    // The filter takes a null-terminated key list and keeps InstanceID even if the client did not
    // ask for it. It has to be set before the properties, since CMPI applies it to the setProperty
    // calls that follow.
    static const char* keys[] = {"InstanceID", nullptr};
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    // May be null on a card without a NIC function. DeviceID, ChipModel and DriverVersion are then
    // left out of the instance rather than sent as zero or empty.
    const _morix_protocol_t* nic = GetNICProtocolObject(&adapter);
    // Tests capability, not whether partitioning is switched on. Without it ManagementFunctionName
    // and the two masks are absent.
    const bool npar = adapter.npar_mgmt.NparCapable != 0;
    const std::string serial = field_text(adapter.SerialNumber);
    instance.setProperty("InstanceID", serial);
    instance.setProperty("SerialNumber", serial);
    // The bus number becomes decimal text, so bus 0x1a is reported as "26".
    instance.setProperty("PCIBusID", std::to_string(adapter.PciBusNumber));
    instance.setProperty("AdapterModel", field_text(adapter.AdapterModel));
    if (npar) instance.setProperty("ManagementFunctionName", field_text(adapter.npar_mgmt.MgmtFuncIfName));
    if (nic != nullptr) instance.setProperty("DeviceID", CMPIUint16{nic->NICInfo.AdapterProps.DeviceID});
    instance.setProperty("ChipRevision", CMPIUint32{adapter.ChipRevision});
    // Carries the same value as DeviceID above.
    if (nic != nullptr) instance.setProperty("ChipModel", CMPIUint16{nic->NICInfo.AdapterProps.DeviceID});
    instance.setProperty("SubSystemID", CMPIUint16{adapter.SubSystemID});
    instance.setProperty("VendorID", CMPIUint16{adapter.VendorID});
    instance.setProperty("SubVendorID", CMPIUint16{adapter.SubVendorID});
    // A missing port list counts as 0 ports instead of being dereferenced.
    instance.setProperty("PhysicalPortCount",
                         CMPIUint32{adapter.PhyPortList == nullptr ? 0u : adapter.PhyPortList->Count});
    if (nic != nullptr) instance.setProperty("DriverVersion", field_text(nic->NICInfo.AdapterProps.DriverVersion));
    instance.setProperty("FlashBIOSVersion", field_text(adapter.FlashBIOSVersion));
    instance.setProperty("FlashFirmwareVersion", field_text(adapter.FlashFirmwareVersion));
    instance.setProperty("ActiveFirmwareVersion", field_text(adapter.FirmwareVersion));
    instance.setProperty("FlashMultiBootVersion", field_text(adapter.FlashMultiBootVersion));
    if (npar) {
        instance.setProperty("FeatureMask", CMPIUint32{adapter.npar_mgmt.FeatureMask});
        instance.setProperty("ExclusivityMask", CMPIUint32{adapter.npar_mgmt.ExclusivityMask});
    }
    Log::DebugPrint("Exiting  makeInstance_NICAdapter");
    return instance;
}

CmpiStatus NICAdapterClass::enumInstances_NICAdapter(const CmpiContext&, CmpiResult& result,
                                                     const CmpiObjectPath& path, const char** properties) const {
    Log::DebugPrint("Entering enumInstances_NICAdapter");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstances_NICAdapter", path, failed);
    if (!names) return failed;
    for (const _morix_adapter_t* adapter : adapter_entries())
        result.returnData(
            makeInstance_NICAdapter(names->class_name.c_str(), names->name_space.c_str(), properties, *adapter));
    Log::DebugPrint("Exiting  enumInstances_NICAdapter");
    return CmpiStatus();
}

CmpiStatus NICAdapterClass::getInstance_NICAdapter(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                                   const char** properties, bool returnInstance) const {
    Log::DebugPrint("Entering getInstance_NICAdapter");
    CmpiStatus failed;
    const auto key = provider::read_handler_key("getInstance_NICAdapter", path, "InstanceID", failed);
    if (!key) return failed;
    const _morix_adapter_t* adapter = find_adapter(*key, false);
    // An unknown key is thrown, whereas unreadable keys and names are returned as a status. The
    // lookup comes before the names are read, so an unknown key wins over a path with unreadable
    // names.
    if (adapter == nullptr) throw no_match("getInstance_NICAdapter", *key);
    const auto names = provider::read_handler_names("getInstance_NICAdapter", path, failed);
    if (!names) return failed;
    // Without returnInstance the call merely confirms that the adapter exists: success, with no
    // data.
    if (returnInstance)
        result.returnData(
            makeInstance_NICAdapter(names->class_name.c_str(), names->name_space.c_str(), properties, *adapter));
    Log::DebugPrint("Exiting  getInstance_NICAdapter");
    return CmpiStatus();
}

CmpiStatus NICAdapterClass::invokeMethod_NICAdapter(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                                    const char* method, const CmpiArgs& in, CmpiArgs& out) const {
    // Built anew for each call because the flash row captures this request's path, arguments and
    // result holder by reference; the rows must not be kept after the call returns. The two
    // partitioning rows differ just in the last argument, true to enable and false to disable, and
    // ignore the failure value that the flash row passes on.
    const MethodRow rows[] = {
        {"UpdateFlashFromImageBuffer", "UPDATE_FLASH_FROM_IMAGE_BUFFER",
         [&](CMPIUint32& failure_value) {
             return UpdateFlashFromImageBuffer(kNICAdapterFlash, broker_, path, in, out, failure_value);
         }},
        {"EnableNICPartitioning", "ENABLE_NPAR", [&](CMPIUint32&) { return SwitchNICPartitioning(kHandler, path, true); }},
        {"DisableNICPartitioning", "DISABLE_NPAR",
         [&](CMPIUint32&) { return SwitchNICPartitioning(kHandler, path, false); }},
    };
    return serve_method(kHandler, method, rows, result, false);
}

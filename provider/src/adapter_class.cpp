/*
 * Answers CMPI requests for adapters by turning entries of the list from MORIX_GetAdapterList into
 * object paths and instances. The handlers read the names or the key from the request path first
 * and return the failure status if that does not work. Both instance handlers build through
 * makeInstance_Adapter, which takes its path from makePath_Adapter, so the serial number is the
 * InstanceID in every answer. Plain properties come from a table of small source functions;
 * BIValid, the NPAR masks and the SR-IOV state follow in code, since they depend on ports,
 * capabilities or further library calls.
 */
#include "adapter_class.h"

#include "adapter_tree.h"
#include "class_handlers.h"
#include "fc_chip_types.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

using Log = Brenik_NIC_Utils;
using provider::equal_ignoring_case;
using provider::read_handler_key;
using provider::read_handler_names;

// Goes to setPropertyFilter beside the requested properties. CMPI name lists end with a null
// pointer.
const char* kAdapterKeys[] = {"InstanceID", nullptr};

// Maps 1, 2 and 3 to 0, 1 and 2, and everything else, 0 included, to 3.
CMPIUint32 adapter_type(std::uint32_t function_type) {
    switch (function_type) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return 3;
    }
}

// Decides whether the management function name and the two NPAR masks are set at all.
bool npar_capable(const _morix_adapter_t& adapter) { return adapter.npar_mgmt.NparCapable != 0; }

using Source = std::optional<CmpiData> (*)(const _morix_adapter_t&);

// The field is a template argument, so each use in the table is an ordinary function that fits the
// Source pointer without carrying any state.
template <auto Field>
std::optional<CmpiData> text_of(const _morix_adapter_t& adapter) {
    return field_text(adapter.*Field);
}
// Cim fixes the CMPI type the value is stored as. The braces make the compiler reject a field type
// that could lose bits in it.
template <auto Field, class Cim>
std::optional<CmpiData> number_of(const _morix_adapter_t& adapter) {
    return Cim{adapter.*Field};
}
std::optional<CmpiData> type_of(const _morix_adapter_t& adapter) { return adapter_type(adapter.AdapterType); }
// Gives the bus number as decimal text: bus 0x41 becomes "65".
std::optional<CmpiData> bus_id_of(const _morix_adapter_t& adapter) { return std::to_string(adapter.PciBusNumber); }
// No value here means that the property stays unset on an adapter without NPAR, and not that it is
// an empty text.
std::optional<CmpiData> management_function_of(const _morix_adapter_t& adapter) {
    if (!npar_capable(adapter)) return std::nullopt;
    return field_text(adapter.npar_mgmt.MgmtFuncIfName);
}
// An adapter without a port list counts as having 0 ports, so this property is always set.
std::optional<CmpiData> port_count_of(const _morix_adapter_t& adapter) {
    return CMPIUint32{adapter.PhyPortList == nullptr ? 0u : adapter.PhyPortList->Count};
}

// One row per property, set in table order. A source that returns no value makes
// makeInstance_Adapter skip the row.
struct AdapterProperty {
    const char* name;
    CMPIType type;
    Source source;   // no value: not set for this adapter
    // May be true only where the source yields text, because the log line reads the value as
    // std::string.
    bool log_value;  // a version text, shown in its "Setting" line
};

using A = _morix_adapter_t;

// The properties set first, in their order; BIValid, the NPAR masks and
// the SR-IOV state follow.
const AdapterProperty kAdapterProperties[] = {
    {"InstanceID", CMPI_string, text_of<&A::SerialNumber>, false},
    {"SerialNumber", CMPI_string, text_of<&A::SerialNumber>, false},
    {"AdapterType", CMPI_uint32, type_of, false},
    {"PCIBusID", CMPI_string, bus_id_of, false},
    {"ManagementFunctionName", CMPI_string, management_function_of, false},
    {"AdapterModel", CMPI_string, text_of<&A::AdapterModel>, false},
    {"ChipRevision", CMPI_uint32, number_of<&A::ChipRevision, CMPIUint32>, false},
    {"SubSystemID", CMPI_uint16, number_of<&A::SubSystemID, CMPIUint16>, false},
    {"VendorID", CMPI_uint16, number_of<&A::VendorID, CMPIUint16>, false},
    {"SubVendorID", CMPI_uint16, number_of<&A::SubVendorID, CMPIUint16>, false},
    {"PhysicalPortCount", CMPI_uint32, port_count_of, false},
    {"PXEVersion", CMPI_string, text_of<&A::PXEVersion>, true},
    {"FCodeVersion", CMPI_string, text_of<&A::FCodeVersion>, true},
    {"FlashBIOSVersion", CMPI_string, text_of<&A::FlashBIOSVersion>, true},
    {"EFIVersion", CMPI_string, text_of<&A::EFIVersion>, true},
    {"FlashFirmwareVersion", CMPI_string, text_of<&A::FlashFirmwareVersion>, true},
    {"ActiveFirmwareVersion", CMPI_string, text_of<&A::FirmwareVersion>, true},
    {"FlashMultiBootVersion", CMPI_string, text_of<&A::FlashMultiBootVersion>, true},
};

// The BIValid word of the first FC or FCoE function in port order.
std::optional<CMPIUint32> first_fc_bivalid(const _morix_adapter_t& adapter) {
    // Empty until a function is found. A word of 0 counts as found too, so it ends the search just
    // as any other value does.
    std::optional<CMPIUint32> bivalid;
    for_each_entry<_morix_phy_port_t>(adapter.PhyPortList, [&](const _morix_phy_port_t& port) {
        // The walk goes on over the remaining ports, and this line keeps them from replacing the
        // first result.
        if (bivalid) return;
        if (const auto* fc = find_entry<_morix_protocol_t>(port.ProtocolList, is_fc_protocol))
            bivalid = fc->FCInfo.Device.DeviceNodeProperty.BIValid;
    });
    return bivalid;
}

// The NIC function whose SR-IOV state the adapter reports: the first NIC
// entry of the last port that has one.
const _morix_protocol_t* sriov_nic_function(const _morix_adapter_t& adapter) {
    const _morix_protocol_t* nic = nullptr;
    // Each port with a NIC entry overwrites the result. With NIC entries on ports 1 and 3 but none
    // on port 2, the entry of port 3 is returned; with none on any port, the result is null.
    for_each_entry<_morix_phy_port_t>(adapter.PhyPortList, [&](const _morix_phy_port_t& port) {
        if (const auto* found = find_entry<_morix_protocol_t>(
                port.ProtocolList, [](const _morix_protocol_t& p) { return p.ProtocolType == MORIX_PROTOCOL_NIC; }))
            nic = found;
    });
    return nic;
}

// SR-IOV is usable when the two flag bytes of both capability records are 1.
bool sriov_usable(const morix_sriov_capabilities& capabilities) {
    // Looks at the first two bytes of the record as they lie in memory, so it depends on the
    // layout of the structure. Only the value 1 counts: 1, 1 is usable, 1, 2 is not.
    std::uint8_t flags[2];
    std::memcpy(flags, &capabilities, sizeof flags);
    return flags[0] == 1 && flags[1] == 1;
}

}  // namespace

// getInstance_Adapter looks adapters up by this same serial number text, so the key made here and
// the comparison there have to change together.
CmpiObjectPath AdapterClass::makePath_Adapter(const char* className, const char* nameSpace,
                                              const _morix_adapter_t& adapter) const {
    CmpiObjectPath path = broker_.newObjectPath(nameSpace, className);
    path.setKey("InstanceID", field_text(adapter.SerialNumber));
    return path;
}

CmpiStatus AdapterClass::enumInstanceNames_Adapter(const CmpiContext&, CmpiResult& result,
                                                   const CmpiObjectPath& path) const {
    Log::DebugPrint("Entering enumInstanceNames_Adapter");
    CmpiStatus failed;
    // An empty result means that the names could not be read, and failed then holds the status to
    // return.
    const auto names = read_handler_names("enumInstanceNames_Adapter", path, failed);
    if (!names) return failed;
    for_each_entry<_morix_adapter_t>(MORIX_GetAdapterList(), [&](const _morix_adapter_t& adapter) {
        result.returnData(makePath_Adapter(names->class_name.c_str(), names->name_space.c_str(), adapter));
    });
    Log::DebugPrint("Exiting  enumInstanceNames_Adapter");
    return CmpiStatus();
}

// Builds the full instance for one adapter. Null properties mean that no filter is set. Values
// that do not apply to the adapter are left unset, except BIValid, which falls back to 0.
CmpiInstance AdapterClass::makeInstance_Adapter(const char* className, const char* nameSpace, const char** properties,
                                                const _morix_adapter_t& adapter) const {
    Log::DebugPrint("Entering makeInstance_Adapter");
    CmpiInstance instance = broker_.newInstance(makePath_Adapter(className, nameSpace, adapter));
    // Set before the first property, because a CMPI filter acts on the setProperty calls that come
    // after it.
    if (properties != nullptr) instance.setPropertyFilter(properties, kAdapterKeys);
    for (const AdapterProperty& property : kAdapterProperties) {
        const std::optional<CmpiData> value = property.source(adapter);
        if (!value) continue;
        if (property.log_value)
            Log::DebugPrint("Setting %s = %s", property.name, value->get<std::string>().c_str());
        else
            Log::DebugPrint("Setting %s", property.name);
        instance.setProperty(property.name, *value);
        Log::DebugPrint("Done Setting %s", property.name);
    }

    // 0 stands both for an adapter without FC or FCoE functions and for a function whose word is
    // 0.
    const CMPIUint32 bivalid = first_fc_bivalid(adapter).value_or(0);
    instance.setProperty("BIValid", bivalid);
    Log::DebugPrint("Done Setting BIValid = %d", static_cast<int>(bivalid));

    if (npar_capable(adapter)) {
        instance.setProperty("FeatureMask", CMPIUint32{adapter.npar_mgmt.FeatureMask});
        instance.setProperty("ExclusivityMask", CMPIUint32{adapter.npar_mgmt.ExclusivityMask});
    }

    // SRIOVFieldsValid is 0 without a NIC function or when the capability query fails, and 1 when
    // both records are usable. If the query works but a flag is not 1, none of the SR-IOV
    // properties is set.
    const _morix_protocol_t* nic = sriov_nic_function(adapter);
    morix_sriov_capabilities first{};
    morix_sriov_capabilities second{};
    if (nic == nullptr) {
        instance.setProperty("SRIOVFieldsValid", CMPISint32{0});
    } else if (const std::string if_name = field_text(nic->NICInfo.PortProps.IfName);
               MORIX_GetSRIOVCapabilities(if_name.c_str(), &first, &second) != 0) {
        instance.setProperty("SRIOVFieldsValid", CMPISint32{0});
    } else if (sriov_usable(first) && sriov_usable(second)) {
        instance.setProperty("SRIOVFieldsValid", CMPISint32{1});
        // Index 0 belongs to the first capability record and index 1 to the second; SRIOV_VF below
        // uses two entries as well.
        CmpiArray max_vf = broker_.newArray(2, CMPI_uint32);
        max_vf.set(0, CMPIUint32{first.MaxVFs});
        max_vf.set(1, CMPIUint32{second.MaxVFs});
        instance.setProperty("SRIOVMaxVF", max_vf);
        std::uint32_t status = 0, vf1 = 0, vf2 = 0, fourth = 0;
        // A failure here leaves out only the status and the VF numbers. SRIOVFieldsValid stays 1
        // and the maximum VF counts stay set.
        if (MORIX_GetSRIOVStatus_v2(if_name.c_str(), &status, &vf1, &vf2, &fourth) == 0) {
            instance.setProperty("SRIOVStatus", CMPIUint32{status});
            CmpiArray vfs = broker_.newArray(2, CMPI_uint32);
            vfs.set(0, CMPIUint32{vf1});
            vfs.set(1, CMPIUint32{vf2});
            instance.setProperty("SRIOV_VF", vfs);
        }
    }
    Log::DebugPrint("Exiting  makeInstance_Adapter");
    return instance;
}

CmpiStatus AdapterClass::enumInstances_Adapter(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                               const char** properties) const {
    Log::DebugPrint("Entering enumInstances_Adapter");
    CmpiStatus failed;
    const auto names = read_handler_names("enumInstances_Adapter", path, failed);
    if (!names) return failed;
    for_each_entry<_morix_adapter_t>(MORIX_GetAdapterList(), [&](const _morix_adapter_t& adapter) {
        result.returnData(
            makeInstance_Adapter(names->class_name.c_str(), names->name_space.c_str(), properties, adapter));
    });
    Log::DebugPrint("Exiting  enumInstances_Adapter");
    return CmpiStatus();
}

// Finds the adapter for the key in the path. With returnInstance false it only checks that the
// adapter exists and returns no data.
CmpiStatus AdapterClass::getInstance_Adapter(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                             const char** properties, bool returnInstance) const {
    Log::DebugPrint("Entering getInstance_Adapter");
    CmpiStatus failed;
    const auto key = read_handler_key("getInstance_Adapter", path, "InstanceID", failed);
    if (!key) return failed;
    // Case is ignored in the comparison, but the instance gets its InstanceID from the adapter, so
    // the answer may be spelled differently from the key that was asked for.
    const auto* adapter = find_entry<_morix_adapter_t>(MORIX_GetAdapterList(), [&](const _morix_adapter_t& a) {
        return equal_ignoring_case(*key, field_text(a.SerialNumber));
    });
    // An unknown key is thrown as a CmpiStatus, while an unreadable path is returned as one, so a
    // caller has to handle both ways.
    if (adapter == nullptr) {
        Log::LogError("getInstance_Adapter: Error no matching instance found, KeyValue=%s!", key->c_str());
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    // Read after the lookup, so an unknown key is reported ahead of a problem with the names.
    const auto names = read_handler_names("getInstance_Adapter", path, failed);
    if (!names) return failed;
    if (returnInstance)
        result.returnData(
            makeInstance_Adapter(names->class_name.c_str(), names->name_space.c_str(), properties, *adapter));
    Log::DebugPrint("Exiting  getInstance_Adapter");
    return CmpiStatus();
}

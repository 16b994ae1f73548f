/*
 * Serves two NPAR classes, one instance per adapter and one per PCI function, and the methods that
 * change a function's bandwidth or personality. Reads and methods both start from the library's
 * adapter list, use tables_of to view an adapter's raw NPAR buffers as typed tables, and index
 * those by function number. The walks produce tree entries, the key functions name them, and the
 * fill functions turn them into properties. Methods take the reverse path: they rebuild the key of
 * each function and act where it equals the requested one. The tables have independent lengths, so
 * an index valid in one must be checked before it is used in another.
 */
#include "npar_classes.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "flash_methods.h"
#include "npar_operations.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace provider::npar {

namespace {

using Log = Brenik_NIC_Utils;
using pattern::TreeEntry;

// Masked off before a state word is judged: 0x80000000 leaves 0 and counts as unused, while
// 0x80000001 leaves 1 and counts as in use. A word of 0 is unused too.
constexpr std::uint32_t kOnlyDisabledBit = 0x80000000;
// Reported for the operation mode and queue limits of a function that has no NIC partition
// settings.
constexpr std::uint32_t kNotAPartition = 0xFFFFFFFF;

// A state word that names a personality (any bit besides bit 31).
bool function_in_use(std::uint32_t state) { return (state & ~kOnlyDisabledBit) != 0; }

std::string mgmt_name(const _morix_adapter_t& adapter) { return field_text(adapter.npar_mgmt.MgmtFuncIfName); }

}  // namespace

// Collects the typed tables from the adapter's buffers on every call. Buffers that begin with a
// header pass its size, so that entry 0 is the first function and not header bytes. has_pci_config
// records just that the buffer exists; the table taken from it may still be empty.
AdapterTables tables_of(const _morix_adapter_t& adapter) {
    const _morix_npar_mgmt_t& npar = adapter.npar_mgmt;
    AdapterTables tables;
    tables.rom = table_entries<CNA_NPAR_SETTINGS>(npar.ActiveNparRegion);
    tables.config = table_entries<CNA_NPAR_NP_CFG>(npar.NparConfig, kNparConfigHeader);
    tables.has_pci_config = npar.PciFunctionConfig.buffer != nullptr;
    tables.pci = table_entries<CNA_NPAR_FUNC_CFG>(npar.PciFunctionConfig, sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER));
    tables.eswitch_header = table_header<CNA_NPAR_ESW_HEADER>(npar.ESwitchConfig);
    tables.eswitch = table_entries<CNA_NPAR_ESWITCH_PARAMS>(npar.ESwitchConfig, kESwitchHeader);
    tables.vport_stats = table_entries<CNA_NPAR_ESW_STATS>(npar.ESwitchVPortStats, CNA_NPAR_ESW_STATS_HEADER_SIZE);
    return tables;
}

bool npar_capable(const _morix_adapter_t& adapter) { return adapter.npar_mgmt.NparCapable != 0; }

// With several bits passed, one that is set is enough: 0x6 against valid bits 0x2 gives true.
bool has_npar_data(const _morix_adapter_t& adapter, std::uint32_t bit) {
    return (adapter.npar_mgmt.NparValidBits & bit) != 0;
}

// The bound is tested first, so a function beyond the PCI table counts as no partition and the
// table isn't read.
bool is_nic_partition(const AdapterTables& tables, std::uint32_t function) {
    return function < tables.pci.size() && tables.pci[function].func_type == CNA_NPAR_FUNC_TYPE_NIC;
}

// NPAR counts as enabled when the PCI configuration buffer exists and at least one ROM entry's
// state equals kNicFunction. The whole word is compared, so an entry with any other bit changed
// doesn't count. A null adapter gives false.
bool IsNPAREnabled(const _morix_adapter_t* adapter) {
    if (adapter == nullptr) return false;
    const AdapterTables tables = tables_of(*adapter);
    const bool enabled = tables.has_pci_config && std::ranges::any_of(tables.rom, [](const CNA_NPAR_SETTINGS& e) {
                             return e.cap_mask == kNicFunction;
                         });
    Log::DebugPrint(enabled ? "IsNPAREnabled: Detected NPAR enabled [%s]" : "IsNPAREnabled: Detected NPAR disabled [%s]",
                    mgmt_name(*adapter).c_str());
    return enabled;
}

// Counts by the type in the PCI table and doesn't ask whether NPAR is enabled; an empty table
// gives 0.
std::uint32_t GetNPARCount(const _morix_adapter_t& adapter) {
    const AdapterTables tables = tables_of(adapter);
    return static_cast<std::uint32_t>(std::ranges::count_if(
        tables.pci, [](const CNA_NPAR_FUNC_CFG& e) { return e.func_type == CNA_NPAR_FUNC_TYPE_NIC; }));
}

// The source depends on the mode: the PCI table when NPAR is enabled, the CAM-RAM table otherwise.
// Each branch checks the function against its own table and returns nullopt when it lies outside,
// which callers must handle.
std::optional<std::array<std::uint8_t, 6>> GetNPARDefaultMACAddress(const _morix_adapter_t& adapter,
                                                                      std::uint32_t function) {
    std::array<std::uint8_t, 6> mac{};
    if (IsNPAREnabled(&adapter)) {
        const AdapterTables tables = tables_of(adapter);
        if (function >= tables.pci.size()) return std::nullopt;
        std::memcpy(mac.data(), tables.pci[function].def_mac_addr.Addr, mac.size());
    } else {
        // The CAM-RAM table has eight addresses; higher functions have none.
        if (function >= std::size(adapter.npar_mgmt.CamRamMacAddr)) return std::nullopt;
        std::memcpy(mac.data(), adapter.npar_mgmt.CamRamMacAddr[function], mac.size());
    }
    // Six pairs of digits, five colons and the terminator take 18 bytes, so the text fits.
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    Log::DebugPrint("GetNPARDefaultMACAddress: MAC Address =  %s", text);
    return mac;
}

namespace {

// ---- The walks ----

template <class Each>
pattern::Entries each_adapter(Each&& each) {
    // A missing adapter list gives nullopt, whereas a list without matching adapters gives an
    // empty vector. The entries point into the library's tree and are valid only as long as that
    // tree is.
    _morix_list_t* adapters = MORIX_GetAdapterList();
    if (adapters == nullptr) return std::nullopt;
    std::vector<TreeEntry> found;
    for (auto* adapter = static_cast<_morix_adapter_t*>(adapters->Head); adapter != nullptr; adapter = adapter->Next)
        each(*adapter, found);
    return found;
}

pattern::Entries capable_adapters() {
    return each_adapter([](_morix_adapter_t& adapter, std::vector<TreeEntry>& found) {
        if (npar_capable(adapter)) found.push_back({&adapter});
    });
}
pattern::Entries all_adapters() {
    return each_adapter([](_morix_adapter_t& adapter, std::vector<TreeEntry>& found) { found.push_back({&adapter}); });
}

// Makes one entry per ROM table slot, including disabled functions. This is what lets
// fill_configuration index the ROM table by the entry's function without a check.
pattern::Entries adapter_functions() {
    return each_adapter([](_morix_adapter_t& adapter, std::vector<TreeEntry>& found) {
        if (!npar_capable(adapter)) {
            Log::DebugPrint("NPARConfiguration: not NPAR capable.");
            return;
        }
        const auto count = static_cast<std::uint32_t>(tables_of(adapter).rom.size());
        for (std::uint32_t f = 0; f < count; ++f) found.push_back({.adapter = &adapter, .function = f});
    });
}

std::string serial_of(const TreeEntry& e) { return field_text(e.adapter->SerialNumber); }
// The instance key of a function, also rebuilt by the methods to find their target. Serial number
// ABC123 and function 2 give ABC123_2. The function number is zero-based, unlike the published
// port number.
std::string function_key(const _morix_adapter_t& adapter, std::uint32_t function) {
    return field_text(adapter.SerialNumber) + "_" + std::to_string(function);
}
std::string function_key_of(const TreeEntry& e) { return function_key(*e.adapter, e.function); }

// ---- The management function ----

template <class Value>
void traced(CmpiInstance& instance, const char* name, Value value) {
    // The two log messages bracket the call, so a log that stops after the first names the
    // property that was being set.
    Log::DebugPrint("Before %s", name);
    instance.setProperty(name, CmpiData(value));
    Log::DebugPrint("After %s", name);
}

// The adapter may lack NPAR capability: the enabled count is then 0 and the names of functions in
// use are empty.
void fill_management_function(const CmpiBroker& broker, CmpiInstance& instance, const TreeEntry& e) {
    const _morix_adapter_t& adapter = *e.adapter;
    const AdapterTables tables = tables_of(adapter);
    const std::string serial = serial_of(e);
    // A missing port list counts as no ports. The same number is published as the physical port
    // count and as the eSwitch count.
    const auto ports =
        static_cast<CMPIUint32>(adapter.PhyPortList == nullptr ? 0 : adapter.PhyPortList->Count);
    traced(instance, "InstanceID", serial);
    traced(instance, "SerialNumber", serial);
    traced(instance, "PCIBusID", std::to_string(adapter.PciBusNumber));
    traced(instance, "PhysicalPortCount", ports);
    traced(instance, "ESwitchCount", ports);
    traced(instance, "NICFunctionCount", GetNPARCount(adapter));
    const bool capable = npar_capable(adapter);
    const auto enabled = static_cast<CMPIUint32>(
        capable ? std::ranges::count_if(tables.rom, [](const CNA_NPAR_SETTINGS& s) { return function_in_use(s.cap_mask); })
                : 0);
    traced(instance, "EnabledPCIFunctionCount", enabled);
    // One slot per ROM entry, so a position in the array is the function number. Unused functions
    // get N/A instead of being left out, which would shift the ones after them.
    CmpiArray names = broker.newArray(static_cast<CMPICount>(tables.rom.size()), CMPI_string);
    for (std::size_t f = 0; f < tables.rom.size(); ++f) {
        if (!function_in_use(tables.rom[f].cap_mask)) names.set(static_cast<CMPICount>(f), CmpiData("N/A"));
        else if (capable) names.set(static_cast<CMPICount>(f), CmpiData(mgmt_name(adapter)));
        else names.set(static_cast<CMPICount>(f), CmpiData(""));
    }
    traced(instance, "ManagementFunctionNames", names);
}

const char* kKeys[] = {"InstanceID", nullptr};

// The first walk drops adapters without NPAR capability and the second keeps them, so the fill
// function has to cope with both kinds.
const pattern::ClassFamily kManagementFunctionFamily{
    "NPARManagementFunction", kKeys, capable_adapters, serial_of, fill_management_function, all_adapters};

}  // namespace

// ---- The configuration of one function ----

namespace {

// Type code of function f, which must lie within the ROM table. A NIC entry in the PCI table takes
// precedence; otherwise the state word decides, with 1 for NIC, 2 for FCoE, 3 for iSCSI and 0 for
// disabled. A state not listed here is logged and reported as 0.
CMPIUint32 function_type(const AdapterTables& tables, std::uint32_t f) {
    if (is_nic_partition(tables, f)) return tables.pci[f].func_type;
    switch (const std::uint32_t state = tables.rom[f].cap_mask) {
    case kNicLowFunction:
    case kNicFunction: return 1;
    case kFcoeFunction:
    case kFcoeOnChip20: return 2;
    case kIscsiFunction: return 3;
    case kFunctionDisabled: return 0;
    default:
        Log::DebugPrint("makeInstance_NPARConfiguration: Unknown function type detected [0x%08X]. Set to Disabled.",
                        state);
        return 0;
    }
}

// Both sides must hold six bytes; the pointer carries no length to check.
bool same_mac(const std::uint8_t* a, const std::array<std::uint8_t, 6>& b) { return std::memcmp(a, b.data(), 6) == 0; }

// The state word's default, then the last protocol entry of the adapter
// with the function's default MAC address.
CMPIUint32 link_status(_morix_adapter_t& adapter, std::uint32_t state, const std::optional<std::array<std::uint8_t, 6>>& mac) {
    // The starting value is 1 for the NIC and FCoE states and 0 for the rest, iSCSI and disabled
    // included. It is the result when no protocol entry has the MAC address.
    CMPIUint32 status =
        state == kNicLowFunction || state == kNicFunction || state == kFcoeFunction || state == kFcoeOnChip20 ? 1 : 0;
    (void)MORIX_RefreshLinkProps(&adapter);
    // Neither loop stops at a match, so a later entry with the same address overwrites the status
    // of an earlier one.
    if (mac && adapter.PhyPortList != nullptr)
        for (auto* port = static_cast<_morix_phy_port_t*>(adapter.PhyPortList->Head); port != nullptr; port = port->Next) {
            if (port->ProtocolList == nullptr) continue;
            for (auto* p = static_cast<_morix_protocol_t*>(port->ProtocolList->Head); p != nullptr; p = p->Next) {
                // The meaning of the status differs by protocol: a NIC entry is reduced to 0 for
                // link state 1 and 1 for anything else, while the FC and iSCSI branches pass their
                // own status word through unchanged.
                if (p->ProtocolType == MORIX_PROTOCOL_NIC) {
                    if (same_mac(p->NICInfo.PortProps.PhysicalAddr.Addr, *mac))
                        status = p->NICInfo.LinkProps.LinkState == 1 ? 0 : 1;
                } else if (p->ProtocolType == MORIX_PROTOCOL_FC || p->ProtocolType == MORIX_PROTOCOL_FCOE) {
                    // The address is compared only if the call returned 0. Otherwise the zeroed
                    // array could equal a default address of all zeros.
                    std::array<std::uint8_t, 6> device_mac{};
                    if (GetDeviceMacAddress(&p->FCInfo.Device, device_mac) == 0 &&
                        device_mac == *mac)
                        status = p->FCInfo.Device.DeviceStatusWord;
                } else if (p->ProtocolType == MORIX_PROTOCOL_ISCSI) {
                    if (same_mac(p->iSCSIInfo.PortalProperty.MacAddress, *mac))
                        status = p->iSCSIInfo.PortalProperty.LinkStatus;
                }
            }
        }
    Log::DebugPrint("makeInstance_NPARConfiguration: Successfully get NPAR link status, status=[%u]", status);
    return status;
}

// Fills one function's settings from up to three tables, falling back or leaving a property out
// when a table has no entry for it.
void fill_configuration(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& e) {
    _morix_adapter_t& adapter = *e.adapter;
    const AdapterTables tables = tables_of(adapter);
    const std::uint32_t f = e.function;
    const std::uint32_t state = tables.rom[f].cap_mask;
    // Being a NIC partition is decided by the PCI table, but the settings come from the
    // configuration table, which may be shorter. Both bounds have to hold before config[f] is
    // read.
    const bool partition = is_nic_partition(tables, f) && f < tables.config.size();
    instance.setProperty("InstanceID", CmpiData(function_key_of(e)));
    instance.setProperty("AdapterSerialNumber", CmpiData(serial_of(e)));
    // Published port numbers start at 1, so a stored port_num of 0 becomes 1.
    instance.setProperty("PortNumber", CmpiData(static_cast<CMPISint32>(tables.rom[f].port_num + 1)));
    instance.setProperty("FunctionID", CmpiData(static_cast<CMPISint32>(f)));
    instance.setProperty("OperationMode", CmpiData(partition ? tables.config[f].op_mode : kNotAPartition));
    // Bandwidth comes from the partition's configuration, else from the PCI table. If neither has
    // the function, both properties stay unset instead of showing a made-up 0.
    if (partition) {
        instance.setProperty("MinimumBandwidth", CmpiData(tables.config[f].min_bw));
        instance.setProperty("MaximumBandwidth", CmpiData(tables.config[f].max_bw));
    } else if (f < tables.pci.size()) {
        instance.setProperty("MinimumBandwidth", CmpiData(tables.pci[f].min_bw));
        instance.setProperty("MaximumBandwidth", CmpiData(tables.pci[f].max_bw));
    }
    instance.setProperty("MaximumTxQueues", CmpiData(partition ? tables.config[f].max_tx_queues : kNotAPartition));
    instance.setProperty("MaximumRxQueues", CmpiData(partition ? tables.config[f].max_rx_queues : kNotAPartition));
    instance.setProperty("FunctionType", CmpiData(function_type(tables, f)));
    // Looked up once and used twice: to find the function's protocol entry for the link status,
    // and as the default address property, which is omitted when there is none.
    const auto mac = GetNPARDefaultMACAddress(adapter, f);
    instance.setProperty("LinkStatus", CmpiData(link_status(adapter, state, mac)));
    instance.setProperty("CapabilityMask", CmpiData(state));
    const _morix_npar_mgmt_t& npar = adapter.npar_mgmt;
    // The mask list has its own count. A function outside it, or a missing list, is reported with
    // kFunctionDisabled.
    const bool listed = npar.CapabilityMasks != nullptr && f < npar.CapabilityMaskCount;
    instance.setProperty("BoardCapabilityMask", CmpiData(listed ? npar.CapabilityMasks[f] : kFunctionDisabled));
    instance.setProperty("ManagementFunctionName", CmpiData(function_in_use(state) ? mgmt_name(adapter) : "N/A"));
    if (mac) {
        char text[24];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", (*mac)[0], (*mac)[1], (*mac)[2], (*mac)[3],
                      (*mac)[4], (*mac)[5]);
        instance.setProperty("DefaultMACAddress", CmpiData(text));
    }
}

const pattern::ClassFamily kConfigurationFamily{"NPARConfiguration", kKeys, adapter_functions, function_key_of,
                                                fill_configuration};

}  // namespace

// ---- The configuration's methods ----

namespace {

constexpr const char* kMethodHandler = "invokeMethod_NPARConfiguration";

// Control doesn't come back from here, so the code after a failed check can rely on the condition
// it tested.
[[noreturn]] void method_fails(CMPIrc code, const std::string& message) { diag::fail(kMethodHandler, code, message); }

// The format may use one or two unsigned values; an unused second one is ignored by snprintf. Text
// beyond 159 characters is cut off.
std::string formatted(const char* format, std::uint32_t a, std::uint32_t b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// A bandwidth argument, nullopt when absent or null (both noted).
std::optional<CMPIUint32> bandwidth_arg(const CmpiArgs& in, const char* name, const char* label, bool flash) {
    // A CmpiStatus thrown by getArg is taken to mean the argument is absent. It is caught here
    // because one missing bound is allowed, and the caller rejects the request when both are
    // missing.
    CmpiData data;
    bool passed = true;
    try {
        data = in.getArg(name);
    } catch (const CmpiStatus&) {
        passed = false;
    }
    if (!passed || data.isNull()) {
        Log::DebugPrint("%s: %s is NULL", kMethodHandler, label);
        if (flash && !passed) Log::DebugPrint("%s: %s is NOT FOUND", kMethodHandler, label);
        return std::nullopt;
    }
    return data.get<CMPIUint32>();
}

using BandwidthUpdate = std::uint32_t (*)(_morix_adapter_t*, std::uint32_t, std::uint32_t, std::uint32_t);

// Shared by two methods: flash selects UpdateROMSettings, otherwise UpdateNPARConfig is called.
// Without an adapter list it returns 0 before the arguments are even read.
CMPIUint32 update_bandwidth(const CmpiObjectPath& path, const CmpiArgs& in, bool flash) {
    if (MORIX_GetAdapterList() == nullptr) {
        Log::DebugPrint("Exiting  %s: AdapterList is NULL", kMethodHandler);
        return 0;
    }
    const auto minimum = bandwidth_arg(in, "MinimumBandwidth", "minBandwidthArg", flash);
    const auto maximum = bandwidth_arg(in, "MaximumBandwidth", "maxBandwidthArg", flash);
    if (!minimum && !maximum) method_fails(CMPI_RC_ERR_INVALID_PARAMETER, "Missing required arguments!");
    const std::string key = adapters::read_method_key(kMethodHandler, path);
    const BandwidthUpdate update = flash ? UpdateROMSettings : UpdateNPARConfig;
    bool matched = false;
    for (const TreeEntry& entry : capable_adapters().value_or(std::vector<TreeEntry>{})) {
        _morix_adapter_t& adapter = *entry.adapter;
        // Adapters with NPAR disabled are skipped, so a key that belongs to one of them ends in
        // the not-found error below.
        if (!IsNPAREnabled(&adapter)) {
            Log::DebugPrint("%s: NPAR is currently DISABLED", kMethodHandler);
            continue;
        }
        const auto count = static_cast<std::uint32_t>(tables_of(adapter).pci.size());
        for (std::uint32_t f = 0; f < count; ++f) {
            // The search goes on after a match, so each function with an equal key is updated. A
            // failing update ends the method at once and leaves earlier updates in place.
            if (!equal_ignoring_case(function_key(adapter, f), key)) continue;
            // A bound that wasn't given is passed as 0: a request with just MaximumBandwidth 50
            // calls the update with 0 and 50.
            if (const std::uint32_t code = update(&adapter, f, minimum.value_or(0), maximum.value_or(0)); code != 0)
                method_fails(CMPI_RC_ERR_FAILED, formatted("Failed to update configuration, ErrorCode=%u!", code));
            Log::DebugPrint("****** Successfully updated configuration data for instance [%s]", key.c_str());
            matched = true;
        }
    }
    if (!matched) method_fails(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=" + key + "!");
    return 0;
}

// Looks up the function as update_bandwidth does, but walks the ROM table and doesn't require NPAR
// to be enabled, so a function can be changed on any NPAR-capable adapter.
CMPIUint32 change_personality(const CmpiObjectPath& path, const CmpiArgs& in) {
    if (MORIX_GetAdapterList() == nullptr) {
        Log::DebugPrint("Exiting  %s: AdapterList is NULL", kMethodHandler);
        return 0;
    }
    const auto type_arg = adapters::optional_arg(in, "FunctionType");
    if (!type_arg) method_fails(CMPI_RC_ERR_INVALID_PARAMETER, "Missing required arguments!");
    const auto type = type_arg->get<CMPIUint32>();
    // The accepted values 0 to 3 are the codes the switch in function_type returns. The value is
    // unsigned, so one comparison covers the range.
    if (type > 3)
        method_fails(CMPI_RC_ERR_INVALID_PARAMETER, formatted("Invalid PCI Function Type value, FunctionType=%u!", type));
    const std::string key = adapters::read_method_key(kMethodHandler, path);
    bool matched = false;
    for (const TreeEntry& entry : capable_adapters().value_or(std::vector<TreeEntry>{})) {
        _morix_adapter_t& adapter = *entry.adapter;
        const auto count = static_cast<std::uint32_t>(tables_of(adapter).rom.size());
        for (std::uint32_t f = 0; f < count; ++f) {
            if (!equal_ignoring_case(function_key(adapter, f), key)) continue;
            std::uint32_t mask = 0;
            // The conversion must come first: it writes the mask that ChangePersonality takes, and
            // its failure ends the method before anything is changed for this function.
            if (const std::uint32_t code = ConvertPCIFunctionTypeToCapabilityMask(&adapter, f, type, mask); code != 0)
                method_fails(CMPI_RC_ERR_FAILED,
                             formatted("Cannot convert FunctionType to CapabilityMask, FunctionType=%u, ErrorCode=%u!",
                                       type, code));
            if (const std::uint32_t code = ChangePersonality(&adapter, f, mask); code != 0)
                method_fails(CMPI_RC_ERR_FAILED, formatted("Failed to update configuration, ErrorCode=%u!", code));
            Log::DebugPrint("%s: ****** Successfully updated PCI function personality for instance [%s]",
                            kMethodHandler, key.c_str());
            matched = true;
        }
    }
    if (!matched) method_fails(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=" + key + "!");
    return 0;
}

}  // namespace

}  // namespace provider::npar

// Each macro ties a class name to its family; the name has to match the handlers declared for that
// class.
CLASS_READ_HANDLERS(NPARManagementFunction, provider::npar::kManagementFunctionFamily)
CLASS_READ_HANDLERS(NPARConfiguration, provider::npar::kConfigurationFamily)

CmpiStatus invokeMethod_NPARConfiguration(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                          const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                          CmpiArgs&) {
    using namespace provider::npar;
    // Each row joins a method name to its action. The lambdas hold the path and arguments by
    // reference, so the rows must not outlive this call. They leave their own parameter unused and
    // hand back the method's return value directly.
    const provider::adapters::MethodRow rows[] = {
        {"UpdateBandwidthConfiguration", "UPDATE_BANDWIDTH_CONFIGURATION",
         [&](CMPIUint32&) { return update_bandwidth(path, in, false); }},
        {"SaveBandwidthConfigurationToFlash", "SAVE_BANDWIDTH_CONFIGURATION_TO_FLASH",
         [&](CMPIUint32&) { return update_bandwidth(path, in, true); }},
        {"ChangePCIFunctionPersonality", "CHANGE_PCI_FUNC_PERSONALITY",
         [&](CMPIUint32&) { return change_personality(path, in); }},
    };
    return provider::adapters::serve_method(kMethodHandler, method, rows, result, false);
}

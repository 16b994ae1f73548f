/*
 * Turns the state of a NIC function into a CIM instance and writes listed settings back to the
 * port. For a read, the library is queried once per instance, and a table of functions takes each
 * value from the tree entry or from those answers. For a write, the port's current parameter
 * record is read, the listed properties are laid over it, and it goes back with a mask of the
 * groups they touched. Both directions walk the same parameter table, so a field's place, sign and
 * group are stated once.
 */
#include "nic_ethernet_port.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "flash_methods.h"
#include "provider_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace provider::nic {
namespace {

using pattern::TreeEntry;
using Log = Brenik_NIC_Utils;

// The record's field name doubles as the property name, so renaming a field also renames the
// property clients see.
#define NIC_PARAM(field, is_signed, group) \
    NicParamField { #field, offsetof(_morix_nic_params, field), is_signed, group }

// The parameters in the order they are shown and written.
constexpr std::array<NicParamField, 28> kNicParamFields{{
    NIC_PARAM(max_jumbo_buffers, true, MORIX_NIC_PARAM_JUMBO),
    NIC_PARAM(rx_buffers, false, MORIX_NIC_PARAM_RX_BUFFERS),
    NIC_PARAM(tx_buffers, false, MORIX_NIC_PARAM_TX_BUFFERS),
    NIC_PARAM(tso, true, MORIX_NIC_PARAM_TSO),
    NIC_PARAM(tx_checksumming, true, MORIX_NIC_PARAM_TX_CHECKSUM),
    NIC_PARAM(rx_checksumming, true, MORIX_NIC_PARAM_RX_CHECKSUM),
    NIC_PARAM(rx_coalesce_usecs, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rx_max_coalesced_frames, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rx_coalesce_usecs_irq, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rx_max_coalesced_frames_irq, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_coalesce_usecs, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_max_coalesced_frames, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_coalesce_usecs_irq, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_max_coalesced_frames_irq, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(stats_block_coalesce_usecs, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(use_adaptive_rx_coalesce, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(use_adaptive_tx_coalesce, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(pkt_rate_low, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rx_coalesce_usecs_low, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rx_max_coalesced_frames_low, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_coalesce_usecs_low, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_max_coalesced_frames_low, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(pkt_rate_high, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rx_coalesce_usecs_high, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rx_max_coalesced_frames_high, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_coalesce_usecs_high, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(tx_max_coalesced_frames_high, false, MORIX_NIC_PARAM_COALESCE),
    NIC_PARAM(rate_sample_interval, false, MORIX_NIC_PARAM_COALESCE),
}};
#undef NIC_PARAM

// A field must be four bytes wide, or its neighbour's bytes would be read too. The sign flag
// decides the CIM type: the bits 0xFFFFFFFF come out as sint32 -1 for tso, but as uint32
// 4294967295 for rx_buffers.
CmpiData param_value(const _morix_nic_params& params, const NicParamField& field) {
    std::uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const char*>(&params) + field.offset, sizeof word);
    if (field.is_signed) return CmpiData(static_cast<CMPISint32>(word));
    return CmpiData(CMPIUint32{word});
}

// What the instance's queries answered, in the order they are made.
struct PortReads {
    std::optional<std::uint8_t> pxe;
    std::optional<morix_wol_config> wol;
    std::optional<std::uint32_t> sriov;
    std::optional<std::string> vpd;
    std::optional<_morix_nic_params> params;
    std::optional<std::uint32_t> dump_state;
    std::optional<std::uint32_t> dump_mask;
};

// The text ends at the first zero byte or after size bytes, whichever comes first, so a buffer
// without a terminator is not read past its end. Eight bytes that hold A, B, zero and five more
// give "AB".
std::optional<std::string> read_vpd(const TreeEntry& entry, const std::string& if_name) {
    char* text = nullptr;
    std::uint32_t size = 0;
    const MorixStatus status = MORIX_NicGetVpd(entry.adapter, if_name.c_str(), &text, &size);
    std::optional<std::string> vpd;
    if (status == 0 && size != 0 && text != nullptr) {
        vpd = std::string(text, ::strnlen(text, size));
        Log::DebugPrint("pBuffer = %s", vpd->c_str());
        Log::DebugPrint("uBufferSize = %u", size);
    }
    // Reached after success and failure alike, so text may still be null here; the string above
    // already holds its own copy.
    MORIX_FreeMem(text);
    return vpd;
}

// Each query stands alone: one that fails leaves its own field empty and the rest still run, so an
// unsupported feature does not cost the whole instance.
PortReads read_port(const TreeEntry& entry) {
    const std::string if_name = pattern::nic_if_name(entry);
    PortReads reads;
    (void)MORIX_RefreshLinkProps(entry.adapter);
    std::uint8_t pxe = 0;
    // The last argument is the one the GetPXEEnabled method fills from forceNonCache; here it is
    // fixed at 1, as for Wake-on-LAN below.
    if (MORIX_GetPXEEnabled(if_name.c_str(), &pxe, 1) == 0) reads.pxe = pxe;
    morix_wol_config wol{};
    if (MORIX_GetWOLConfigV2(if_name.c_str(), &wol, 1) == 0) reads.wol = wol;
    std::uint32_t sriov = 0;
    if (MORIX_GetSRIOVStatus(entry.adapter, if_name.c_str(), &sriov) == 0) reads.sriov = sriov;
    reads.vpd = read_vpd(entry, if_name);
    _morix_nic_params params{};
    if (MORIX_GetNicParams(if_name.c_str(), &params) == 0) reads.params = params;
    std::uint32_t word = 0;
    if (MORIX_cnaGetFwMiniDumpState(if_name.c_str(), &word) == 0) reads.dump_state = word;
    word = 0;
    if (MORIX_cnaGetFwMiniDumpCaptureMask(if_name.c_str(), &word) == 0) reads.dump_mask = word;
    return reads;
}

using Value = std::function<std::optional<CmpiData>(const TreeEntry&, const PortReads&)>;
struct Property {
    const char* name;
    Value value;
};

const _morix_nic_info_t& nic(const TreeEntry& e) { return e.protocol->NICInfo; }
// Copies the text out of the shared static buffer at once, so formatting a second address cannot
// change the first.
std::string mac(const _morix_macaddr& address) { return MACAddressToString(address); }
bool link_up(const TreeEntry& e) { return nic(e).LinkProps.LinkState == CNA_LINK_STATE_UP; }

// The properties in the order they are set; nullopt: absent.
const std::vector<Property>& ethernet_port_properties() {
    // Built once, on the first call; the language makes concurrent first callers wait for it. Some
    // values appear under several names: InstanceID, ManagementFunctionName and IfName are all the
    // interface name.
    static const std::vector<Property> properties{
        {"InstanceID", [](auto& e, auto&) { return CmpiData(pattern::nic_if_name(e)); }},
        {"SerialNumber", [](auto& e, auto&) { return CmpiData(field_text(e.adapter->SerialNumber)); }},
        {"ManagementFunctionName", [](auto& e, auto&) { return CmpiData(pattern::nic_if_name(e)); }},
        {"DeviceID", [](auto& e, auto&) { return CmpiData(CMPIUint32{nic(e).AdapterProps.DeviceID}); }},
        {"ProtocolSubSystemID", [](auto& e, auto&) { return CmpiData(CMPIUint32{nic(e).AdapterProps.SubSystemID}); }},
        {"FirmwareVersion", [](auto& e, auto&) { return CmpiData(field_text(nic(e).AdapterProps.FirmwareVersion)); }},
        {"PortNumber", [](auto& e, auto&) { return CmpiData(CMPIUint8{e.port->PortNumber}); }},
        {"PhyPortNumber", [](auto& e, auto&) { return CmpiData(CMPIUint8{e.port->PortNumber}); }},
        {"PCIBusNumber", [](auto& e, auto&) { return CmpiData(CMPIUint8{e.protocol->BusNumber}); }},
        {"PCIDeviceNumber", [](auto& e, auto&) { return CmpiData(CMPIUint8{e.protocol->DeviceNumber}); }},
        {"PCIFunctionNumber", [](auto& e, auto&) { return CmpiData(CMPIUint8{e.protocol->FunctionNumber}); }},
        {"CurrentMACAddr", [](auto& e, auto&) { return CmpiData(mac(nic(e).PortProps.CurrentAddr)); }},
        {"PhysicalAddr", [](auto& e, auto&) { return CmpiData(mac(nic(e).PortProps.PhysicalAddr)); }},
        {"MACAddress", [](auto& e, auto&) { return CmpiData(mac(nic(e).PortProps.PhysicalAddr)); }},
        {"ConfigLocalAdminAddr",
         [](auto& e, auto&) { return CmpiData(mac(nic(e).PortProps.LocallyAdministeredAddr)); }},
        {"Alias", [](auto& e, auto&) { return CmpiData(field_text(nic(e).PortProps.Alias)); }},
        {"IfName", [](auto& e, auto&) { return CmpiData(pattern::nic_if_name(e)); }},
        {"DriverName", [](auto& e, auto&) { return CmpiData(field_text(nic(e).AdapterProps.DriverName)); }},
        {"DriverVersion", [](auto& e, auto&) { return CmpiData(field_text(nic(e).AdapterProps.DriverVersion)); }},
        {"Link_Speed", [](auto& e, auto&) { return CmpiData(CMPIUint64{nic(e).LinkProps.LinkSpeed}); }},
        {"LinkStatus", [](auto& e, auto&) { return CmpiData(CMPISint32{link_up(e) ? 0 : 1}); }},
        {"Link_Duplex", [](auto& e, auto&) { return CmpiData(CMPIUint32{nic(e).LinkProps.Duplex}); }},
        {"rxErrors", [](auto& e, auto&) { return CmpiData(CMPIUint64{nic(e).LinkProps.RxErrors}); }},
        {"txErrors", [](auto& e, auto&) { return CmpiData(CMPIUint64{nic(e).LinkProps.TxErrors}); }},
        {"PXEEnabled",
         [](auto& e, auto& r) { return CmpiData(CMPIUint8{r.pxe.value_or(nic(e).PortProps.PXEEnabled)}); }},
        {"FlowControl", [](auto& e, auto&) { return CmpiData(CMPIUint32{nic(e).PortProps.FlowControl}); }},
        {"PriorityFlowControl",
         [](auto& e, auto&) { return CmpiData(CMPIUint32{nic(e).PortProps.PriorityFlowControl}); }},
        {"WolEnabled",
         [](auto& e, auto& r) {
             // Both Wake-on-LAN properties follow the same test, so the flag and its events come
             // either both from the query or both from the tree entry.
             return CmpiData(CMPIUint8{r.wol ? r.wol->WolEnabled : nic(e).PortProps.WolEnabled});
         }},
        {"WolWakeUpEvents",
         [](auto& e, auto& r) {
             return CmpiData(CMPIUint64{r.wol ? r.wol->WolWakeUpEvents : nic(e).PortProps.WolWakeUpEvents});
         }},
        {"DefaultPhysicalAddr", [](auto& e, auto&) { return CmpiData(mac(nic(e).PortProps.DefaultPhysicalAddr)); }},
        {"sriov_status",
         [](auto&, auto& r) -> std::optional<CmpiData> {
             // A failed query drops the property, since a 0 would look like a real status.
             if (!r.sriov) return std::nullopt;
             return CmpiData(CMPIUint32{*r.sriov});
         }},
        {"VPDData",
         [](auto&, auto& r) -> std::optional<CmpiData> {
             if (!r.vpd || r.vpd->empty()) return std::nullopt;
             return CmpiData(*r.vpd);
         }},
    };
    return properties;
}

// Shows just the groups the library marked in valid_mask. One bit can govern many rows: with the
// coalescing bit clear, 22 of the 28 properties are left out, and with no record at all every one
// of them is.
void fill_parameters(CmpiInstance& instance, const PortReads& reads) {
    if (!reads.params) return;
    for (const NicParamField& field : kNicParamFields)
        if ((reads.params->valid_mask & field.group) != 0)
            instance.setProperty(field.name, param_value(*reads.params, field));
}

void fill_ethernet_port(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& entry) {
    const PortReads reads = read_port(entry);
    for (const Property& property : ethernet_port_properties())
        if (const auto value = property.value(entry, reads)) instance.setProperty(property.name, *value);
    fill_parameters(instance, reads);
    if (reads.dump_state) instance.setProperty("MiniDumpState", CmpiData(CMPIUint32{*reads.dump_state}));
    if (reads.dump_mask) instance.setProperty("MiniDumpCaptureMask", CmpiData(CMPIUint32{*reads.dump_mask}));
}

const char* kKeys[] = {"InstanceID", nullptr};

}  // namespace

std::span<const NicParamField> nic_param_fields() { return kNicParamFields; }

// Ties the key list, the source of entries, the key text and the fill function together. Paths,
// instances and the lookup in setInstance all use this record, so they agree on what InstanceID
// means.
const pattern::ClassFamily kEthernetPortFamily{"EthernetPort", kKeys, pattern::nic_entries, pattern::nic_if_name,
                                               fill_ethernet_port};

}  // namespace provider::nic

using provider::nic::kEthernetPortFamily;
using provider::pattern::TreeEntry;

const char* MACAddressToString(_morix_macaddr address) {
    static char text[32];
    // strncat appends to what is there, so without this the new address would be added to the
    // previous call's text.
    std::memset(text, 0, sizeof text);
    for (std::size_t i = 0; i < sizeof address.Addr; ++i) {
        char scratch[10];
        // Each byte but the last brings its own colon, and the precision pads to two digits: the
        // bytes 02 1A are added as "02:" and then "1A".
        std::snprintf(scratch, sizeof scratch, i + 1 < sizeof address.Addr ? "%2.2X:" : "%2.2X", address.Addr[i]);
        // The bound leaves room for the terminator strncat adds: with 3 characters in the 32-byte
        // buffer, at most 28 more are taken.
        std::strncat(text, scratch, sizeof text - std::strlen(text) - 1);
    }
    return text;
}

CmpiObjectPath makePath_EthernetPort(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                     const TreeEntry& entry) {
    return provider::pattern::make_path(kEthernetPortFamily, broker, className, nameSpace, entry);
}

CmpiInstance makeInstance_EthernetPort(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                       const char** properties, const TreeEntry& entry) {
    return provider::pattern::make_instance(kEthernetPortFamily, broker, className, nameSpace, properties, entry);
}

CLASS_READ_HANDLERS(EthernetPort, kEthernetPortFamily)

// ---- Settings ----

namespace {

using Log = Brenik_NIC_Utils;
constexpr const char* kSetHandler = "setInstance_NICEthernetPort";

// Accepts the one CIM type that matches T, so a uint16 sent for a uint32 setting is refused and
// not converted. The status thrown for it is not caught in setInstance_NICEthernetPort and reaches
// that handler's caller.
template <class T>
T listed_value(const CmpiInstance& instance, const char* name) {
    return provider::nic::listed_property(kSetHandler, instance, name, {cmpiwrap::Scalar<T>::code}).template get<T>();
}

// The returned message is the same whichever write failed; the operation's name goes to the debug
// log alone.
CmpiStatus set_failed(const char* operation) {
    const CmpiStatus failed(CMPI_RC_ERR_NOT_FOUND, "Failed to update HBA parameters");
    Log::DebugPrint("%s: %s Error: %s", kSetHandler, operation, failed.msg().c_str());
    return failed;
}

// The listed parameters put into the record read from the port; its mask
// names only their groups.
void take_listed_parameters(const CmpiInstance& instance, const char** properties, _morix_nic_params& params) {
    // The read left its own groups in the mask. Clearing them means a group is written only when a
    // listed property belongs to it, and a request that lists none leaves 0, which skips the
    // write.
    params.valid_mask = 0;
    for (const provider::nic::NicParamField& field : provider::nic::nic_param_fields()) {
        // An unlisted field keeps the value just read. This matters because the mask works by
        // group: listing only rx_coalesce_usecs marks the whole coalescing group, and its other 21
        // fields go back as they were.
        if (!IsPropertyInFilter(field.name, properties)) continue;
        // The type asked for mirrors what param_value shows, so a value read from an instance can
        // be sent back. The cast keeps the bits: -1 is stored as 0xFFFFFFFF.
        std::uint32_t word = field.is_signed ? static_cast<std::uint32_t>(listed_value<CMPISint32>(instance, field.name))
                                             : listed_value<CMPIUint32>(instance, field.name);
        std::memcpy(reinterpret_cast<char*>(&params) + field.offset, &word, sizeof word);
        params.valid_mask |= field.group;
    }
}

// One minidump setting, when listed: its value written by `write`.
CmpiStatus write_listed_dump_setting(const CmpiInstance& instance, const char** properties, const char* name,
                                     const std::string& if_name, const char* operation,
                                     MorixStatus (*write)(const char*, std::uint32_t)) {
    if (!IsPropertyInFilter(name, properties)) return CmpiStatus();
    const CMPIUint32 value = listed_value<CMPIUint32>(instance, name);
    if (write(if_name.c_str(), value) != 0) return set_failed(operation);
    Log::DebugPrint("%s: %s success", kSetHandler, operation);
    return CmpiStatus();
}

}  // namespace

namespace provider::nic {

CmpiData listed_property(const char* handler, const CmpiInstance& instance, const char* name,
                         std::initializer_list<CMPIType> accepted) {
    // In the log, a "Before" line without its "After" line points to the property that could not
    // be used.
    Log::DebugPrint("%s: Before inst.getProperty - %s", handler, name);
    CmpiData data;
    try {
        data = instance.getProperty(name);
    } catch (const CmpiStatus& status) {
        if (status.rc() == CMPI_RC_ERR_NO_SUCH_PROPERTY || status.rc() == CMPI_RC_ERR_NOT_FOUND)
            throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH);
        throw status.msg().empty() ? CmpiStatus(status.rc(), name) : status;
    }
    // Types are compared exactly, with no conversion, so a caller that can take two types must
    // list both.
    if (std::find(accepted.begin(), accepted.end(), data.type()) == accepted.end())
        throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH);
    Log::DebugPrint("%s: After inst.getProperty - %s", handler, name);
    return data;
}

}  // namespace provider::nic

CmpiStatus setInstance_NICEthernetPort(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath& path,
                                       const CmpiInstance& instance, const char** properties) {
    CmpiStatus failed;
    const auto key = provider::read_handler_key(kSetHandler, path, "InstanceID", failed);
    if (!key) return failed;
    Log::DebugPrint("%s: InstanceID=%s", kSetHandler, key->c_str());
    DebugPrintPropertiesFilter(properties);
    const provider::pattern::Lookup lookup = provider::pattern::find_entry(kEthernetPortFamily, *key, true);
    // With no tree the request ends with an OK status and nothing written; an unknown key, below,
    // is an error.
    if (!lookup.tree) return CmpiStatus();
    if (!lookup.entry) {
        const CmpiStatus none = provider::adapters::method_failure(
            CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=%s!", key->c_str());
        Log::DebugPrint("%s: Error: %s", kSetHandler, none.msg().c_str());
        return none;
    }
    const std::string if_name = provider::pattern::nic_if_name(*lookup.entry);
    _morix_nic_params params{};
    // The current record has to come first: params starts zeroed, and the unlisted fields of a
    // touched group are written along with the listed ones, so they would otherwise be set to 0.
    if (const MorixStatus read = MORIX_GetNicParams(if_name.c_str(), &params); read != 0) {
        const CmpiStatus unread = provider::adapters::method_failure(
            CMPI_RC_ERR_NOT_FOUND, "Failed to update configuration, ErrorCode=%u!", static_cast<unsigned>(read));
        Log::DebugPrint("%s: MORIX_GetNicParams(): Error: %s", kSetHandler, unread.msg().c_str());
        return unread;
    }
    // Every listed parameter is read and checked for type before the write, so a mismatch among
    // them changes nothing on the port. The minidump values are read later, after the parameters
    // have been written.
    take_listed_parameters(instance, properties, params);
    if (params.valid_mask != 0) {
        Log::DebugPrint("%s: Before MORIX_SetNicParams", kSetHandler);
        if (MORIX_SetNicParams(if_name.c_str(), params) != 0) return set_failed("MORIX_SetNicParams");
        Log::DebugPrint("%s: MORIX_SetNicParams success", kSetHandler);
    }
    if (CmpiStatus state = write_listed_dump_setting(instance, properties, "MiniDumpState", if_name,
                                                     "MORIX_cnaSetFwMiniDumpState", MORIX_cnaSetFwMiniDumpState);
        !state.ok())
        return state;
    return write_listed_dump_setting(instance, properties, "MiniDumpCaptureMask", if_name,
                                     "MORIX_cnaSetFwMiniDumpCaptureMask", MORIX_cnaSetFwMiniDumpCaptureMask);
}

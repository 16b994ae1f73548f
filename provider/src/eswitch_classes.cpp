/*
 * Serves two CIM classes from the same kind of walk: the adapter list is searched for combinations
 * of adapter, port index and function, and each match becomes a TreeEntry. The key function turns
 * an entry into its InstanceID and a fill function turns it into properties. A ClassFamily ties
 * the walks, key and fill of each class together for the read handlers generated at the end. The
 * method handler finds its target through the same entries and key, then changes the adapter.
 * Entries hold plain pointers into the MORIX adapter list, so they are good only while that list
 * stays in place.
 */
#include "eswitch_classes.h"

#include "class_handlers.h"
#include "eswitch_store.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "flash_methods.h"
#include "nic_class_pattern.h"
#include "npar_classes.h"
#include "npar_operations.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace provider::eswitch {
namespace {

using Log = Brenik_NIC_Utils;
using pattern::TreeEntry;
using namespace provider::npar;

const char* kKeys[] = {"InstanceID", nullptr};

// The port index counts from 0 here, while the PortNumber property counts from 1. Serial number
// ABC, port index 1 and function 3 give "ABC_1_3", shown with PortNumber 2 when the function is
// configured on that port. Reads and methods both compare against this text, so a change of format
// changes what clients must send.
std::string key_of(const TreeEntry& e) {
    return field_text(e.adapter->SerialNumber) + "_" + std::to_string(e.port_index) + "_" + std::to_string(e.function);
}

// A missing port list counts as zero ports, so the loops over ports simply do not run.
std::uint32_t port_count(const _morix_adapter_t& adapter) {
    return adapter.PhyPortList == nullptr ? 0 : static_cast<std::uint32_t>(adapter.PhyPortList->Count);
}

// ---- The configuration instances ----

// The adapter tests of the configuration walks, with their lines.
bool eswitch_adapter(_morix_adapter_t& adapter, const char* handler) {
    if (!npar_capable(adapter)) return false;
    if (!IsNPAREnabled(&adapter)) {
        Log::DebugPrint("%s: NPAR is currently DISABLED", handler);
        return false;
    }
    if (!has_npar_data(adapter, MORIX_NPAR_ESWITCH_CONFIG)) {
        Log::DebugPrint("%s: Data is invalid", handler);
        return false;
    }
    return adapter.PhyPortList != nullptr;
}

// The port map lists the function (functions 8 to 15 share the groups of
// 0 to 7; higher ones have none and are not listed).
bool in_port_map(const AdapterTables& tables, std::uint32_t f) {
    // Without an eSwitch header there is no map to apply, which is treated like the explicit "no
    // port map" value: every function passes.
    const std::uint32_t map = tables.eswitch_header == nullptr ? CNA_NPAR_NO_PORT_MAP : tables.eswitch_header->port_map;
    if (map == CNA_NPAR_NO_PORT_MAP) return true;
    // The range test comes first because it guards the index into the masks. All bits of the
    // function's mask must be set in the map: for a mask of 0x3, a map of 0x1 is not enough.
    const bool listed = f < NPARPortMasks.size() && (map & NPARPortMasks[f]) == NPARPortMasks[f];
    Log::DebugPrint(listed ? "NPAReSwitchConfiguration: function %u in port map 0x%08X: proceeding...."
                           : "NPAReSwitchConfiguration: function %u not in port map 0x%08X: skipping....",
                    f, map);
    return listed;
}

template <class Take>
pattern::Entries walk_adapters(Take&& take) {
    _morix_list_t* adapters = MORIX_GetAdapterList();
    // No adapter list gives nullopt, which stays distinct from a list in which nothing matched, an
    // empty vector.
    if (adapters == nullptr) return std::nullopt;
    std::vector<TreeEntry> found;
    for (auto* adapter = static_cast<_morix_adapter_t*>(adapters->Head); adapter != nullptr; adapter = adapter->Next)
        take(*adapter, found);
    return found;
}

// The configuration entries: with the port map applied (enumerations) or
// not (gets and methods).
std::vector<TreeEntry> configuration_entries_of(_morix_adapter_t& adapter, bool port_map, const char* handler) {
    std::vector<TreeEntry> found;
    if (!eswitch_adapter(adapter, handler)) return found;
    const AdapterTables tables = tables_of(adapter);
    // The function number indexes all three tables, so the shortest one sets the limit: sizes 16,
    // 16 and 8 give functions 0 to 7, and an empty table gives none. The fill function indexes
    // without a check of its own and depends on this limit.
    const std::size_t functions = std::min({tables.rom.size(), tables.config.size(), tables.eswitch.size()});
    for (std::uint32_t e = 0; e < port_count(adapter); ++e) {
        if (port_map && GetNPARCount(adapter) == 0) continue;
        for (std::uint32_t f = 0; f < functions; ++f) {
            if (port_map && !in_port_map(tables, f)) continue;
            // A function is entered only under the port its configuration names, so it yields at
            // most one entry. With two ports and port_num 1 it appears for e = 1 only; a port_num
            // beyond the port count yields nothing.
            if (IsNicStateWord(tables.rom[f].cap_mask) && tables.config[f].port_num == e)
                found.push_back({.adapter = &adapter, .function = f, .port_index = e});
        }
    }
    return found;
}

pattern::Entries listed_configurations() {
    return walk_adapters([](_morix_adapter_t& adapter, std::vector<TreeEntry>& found) {
        std::ranges::copy(configuration_entries_of(adapter, true, "enumInstances_NPAReSwitchConfiguration"),
                          std::back_inserter(found));
    });
}
// Leaves out the port map and the partition count, so an instance missing from an enumeration can
// still be read or updated by its key.
pattern::Entries all_configurations() {
    return walk_adapters([](_morix_adapter_t& adapter, std::vector<TreeEntry>& found) {
        std::ranges::copy(configuration_entries_of(adapter, false, "getInstance_NPAReSwitchConfiguration"),
                          std::back_inserter(found));
    });
}

void fill_configuration(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& e) {
    const AdapterTables tables = tables_of(*e.adapter);
    const CNA_NPAR_NP_CFG& config = tables.config[e.function];
    const CNA_NPAR_ESW_PROP& prop = tables.eswitch[e.function].port_prop;
    const CNA_NPAR_ESW_POLICY& policy = tables.eswitch[e.function].port_policy;
    // Passes each value as a 32-bit CIM integer. MACLearning bypasses this helper because it is
    // shown as a 64-bit one.
    const auto set = [&](const char* name, CMPIUint32 value) { instance.setProperty(name, CmpiData(value)); };
    instance.setProperty("InstanceID", CmpiData(key_of(e)));
    instance.setProperty("AdapterSerialNumber", CmpiData(field_text(e.adapter->SerialNumber)));
    set("PortNumber", config.port_num + 1);
    set("FunctionID", config.func_id);
    set("InnerVLANID", prop.ivlan_id);
    set("OuterVLANID", prop.ovlan_id);
    set("MACAddressChange", policy.mac_addr_change);
    set("TxMulticastReplication", policy.tx_mcast_rep);
    set("RxMulticastReplication", policy.rx_mcast_rep);
    set("HostVLANTag", policy.host_vlan_tag);
    set("PromiscuousMode", policy.promisc_mode);
    set("VLANFiltering", policy.vlan_filter);
    set("VLANIDStripping", policy.vlan_strip);
    set("DiscardTaggedPacket", policy.policy_data1);
    instance.setProperty("MACLearning", CmpiData(static_cast<CMPIUint64>(policy.policy_datap)));
    set("AntiSpoofCheck", prop.anti_spoof_chk);
    // The header has the maxima of its ports only.
    if (tables.eswitch_header != nullptr && e.port_index < CNA_NPAR_PHYSICAL_PORTS) {
        set("MaximumUnicastFilters", tables.eswitch_header->max_unicast_filters[e.port_index]);
        set("MaximumActiveVLANCount", tables.eswitch_header->max_active_vlans[e.port_index]);
    }
    set("StatelessOffloadSettings", policy.offload_flags);
}

const pattern::ClassFamily kConfigurationFamily{"NPAReSwitchConfiguration", kKeys, listed_configurations, key_of,
                                                fill_configuration, all_configurations};

// ---- The statistics instances ----

// The NIC partitions of an adapter with their ports: each on its own port
// (enumerations), or on every port (gets).
std::vector<TreeEntry> statistics_entries_of(_morix_adapter_t& adapter, bool own_port) {
    std::vector<TreeEntry> found;
    // Unlike the configuration walk, this one asks neither IsNPAREnabled nor the port map;
    // is_nic_partition decides for each function.
    if (!npar_capable(adapter) || !has_npar_data(adapter, MORIX_NPAR_EXCLUSIVITY_MASK) || adapter.PhyPortList == nullptr)
        return found;
    const AdapterTables tables = tables_of(adapter);
    // The counter table is not part of this limit, so a partition without counters still gets an
    // instance. That is why the fill function checks the size of vport_stats itself.
    const std::size_t functions = std::min(tables.config.size(), tables.pci.size());
    for (std::uint32_t e = 0; e < port_count(adapter); ++e)
        for (std::uint32_t f = 0; f < functions; ++f)
            if (is_nic_partition(tables, f) && (!own_port || tables.config[f].port_num == e))
                found.push_back({.adapter = &adapter, .function = f, .port_index = e});
    return found;
}

pattern::Entries listed_statistics() {
    return walk_adapters([](_morix_adapter_t& adapter, std::vector<TreeEntry>& found) {
        std::ranges::copy(statistics_entries_of(adapter, true), std::back_inserter(found));
    });
}
// Pairs every partition with every port: 2 ports and 8 partitions give 16 entries. A get therefore
// finds a key whose port index differs from the function's own port.
pattern::Entries all_statistics() {
    return walk_adapters([](_morix_adapter_t& adapter, std::vector<TreeEntry>& found) {
        std::ranges::copy(statistics_entries_of(adapter, false), std::back_inserter(found));
    });
}

// The counters in the order the class shows them.
constexpr std::array<std::pair<const char*, std::uint64_t CNA_NPAR_ESW_STATS::*>, 14> kCounters{{
    {"RXUnicastFrames", &CNA_NPAR_ESW_STATS::rx_ucast_frames},
    {"RXMulticastFrames", &CNA_NPAR_ESW_STATS::rx_mcast_frames},
    {"RXBroadcastFrames", &CNA_NPAR_ESW_STATS::rx_bcast_frames},
    {"RXDroppedFrames", &CNA_NPAR_ESW_STATS::rx_dropped_frames},
    {"RXErrors", &CNA_NPAR_ESW_STATS::rx_errors},
    {"RXLoopbackFrames", &CNA_NPAR_ESW_STATS::rx_local_frames},
    {"RXBytesCount", &CNA_NPAR_ESW_STATS::rx_bytes},
    {"TXUnicastFrames", &CNA_NPAR_ESW_STATS::tx_ucast_frames},
    {"TXMulticastFrames", &CNA_NPAR_ESW_STATS::tx_mcast_frames},
    {"TXBroadcastFrames", &CNA_NPAR_ESW_STATS::tx_bcast_frames},
    {"TXDroppedFrames", &CNA_NPAR_ESW_STATS::tx_dropped_frames},
    {"TXErrors", &CNA_NPAR_ESW_STATS::tx_errors},
    {"TXLoopbackFrames", &CNA_NPAR_ESW_STATS::tx_local_frames},
    {"TXBytesCount", &CNA_NPAR_ESW_STATS::tx_bytes},
}};

void fill_statistics(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& e) {
    // Runs before the tables are read, so that the counters come from after the refresh. It is
    // repeated for each instance, and a failure is only logged: the identifying properties are
    // still set.
    if (MORIX_RefreshNPARStats(e.adapter) != 0)
        Log::DebugPrint("makeInstance_NPARESwitchPortStatistics() : MORIX_RefreshNPARStats() returned failure");
    const AdapterTables tables = tables_of(*e.adapter);
    const CNA_NPAR_NP_CFG& config = tables.config[e.function];
    instance.setProperty("InstanceID", CmpiData(key_of(e)));
    instance.setProperty("AdapterSerialNumber", CmpiData(field_text(e.adapter->SerialNumber)));
    // Taken from the function's configuration, not from the entry's port index, so the two can
    // differ on a get.
    instance.setProperty("PortNumber", CmpiData(static_cast<CMPIUint32>(config.port_num + 1)));
    instance.setProperty("FunctionID", CmpiData(static_cast<CMPIUint32>(config.func_id)));
    // Without a fresh virtual-port table no counter is shown.
    if (!has_npar_data(*e.adapter, MORIX_NPAR_ESWITCH_VPORT_STATS) || e.function >= tables.vport_stats.size()) return;
    // Each row of kCounters pairs a property name with a member pointer, so a new counter needs
    // only a row and a larger array size.
    const CNA_NPAR_ESW_STATS& counters = tables.vport_stats[e.function];
    for (const auto& [name, counter] : kCounters)
        instance.setProperty(name, CmpiData(static_cast<CMPIUint64>(counters.*counter)));
}

const pattern::ClassFamily kStatisticsFamily{"NPARESwitchPortStatistics", kKeys, listed_statistics, key_of,
                                             fill_statistics, all_statistics};

// ---- The configuration's methods ----

constexpr const char* kMethodHandler = "invokeMethod_NPAReSwitchConfiguration";

// The nine arguments in the order they are read, each with its line's
// label and its field of the request.
struct UpdateArgument {
    const char* name;
    const char* label;
    // The member pointer lets one loop fill the whole request.
    std::uint32_t ESwitchRequest::*field;
};
// Keep the array size equal to the number of rows: a size too large compiles, but leaves rows of
// null pointers that the loop would use.
constexpr std::array<UpdateArgument, 9> kUpdateArguments{{
    {"MACAddressChange", "macAddressChangeArg", &ESwitchRequest::mac_addr_change},
    {"HostVLANTag", "hostVLANTagArg", &ESwitchRequest::host_vlan_tag},
    {"PromiscuousMode", "promiscuousModeArg", &ESwitchRequest::promisc_mode},
    {"VLANFiltering", "vlanFilteringArg", &ESwitchRequest::vlan_filter},
    {"VLANIDStripping", "vlanIDStrippingArg", &ESwitchRequest::vlan_strip},
    {"DiscardTaggedPacket", "discardTaggedPacketArg", &ESwitchRequest::policy_data1},
    {"MACLearning", "macLearningArg", &ESwitchRequest::policy_datap},
    {"StatelessOffloadSettings", "statelessOffloadSettingsArg", &ESwitchRequest::offload_flags},
    {"InnerVLANID", "innerVLANIDArg", &ESwitchRequest::ivlan_id},
}};

// Without an adapter list it returns 0 before the arguments or the key are looked at. Otherwise it
// builds the request, finds the entry by key and applies the request to that one entry. The code
// after each diag::fail relies on that call not returning.
CMPIUint32 update_configuration(const CmpiObjectPath& path, const CmpiArgs& in) {
    if (MORIX_GetAdapterList() == nullptr) return 0;
    ESwitchRequest request;
    for (const UpdateArgument& argument : kUpdateArguments) {
        const auto data = adapters::optional_arg(in, argument.name);
        if (!data) Log::DebugPrint("%s: %s is NULL", kMethodHandler, argument.label);
        // A missing argument is sent as 0, not as the current setting. A call that gives only
        // HostVLANTag = 1 produces a request with 1 there and 0 in the other eight fields.
        request.*argument.field = data ? data->get<CMPIUint32>() : 0;
    }
    const std::string key = adapters::read_method_key(kMethodHandler, path);
    bool matched = false;
    // Searches without the port map, as gets do. value_or covers a missing list and returns the
    // vector by value, so it lives for the whole loop.
    for (const TreeEntry& entry : all_configurations().value_or(std::vector<TreeEntry>{})) {
        // Case is ignored, so "abc_0_1" matches "ABC_0_1".
        if (!equal_ignoring_case(key_of(entry), key)) continue;
        if (const std::uint32_t code = UpdateeSwitchConfig(entry.adapter, entry.port_index, entry.function, request);
            code != 0) {
            // The text has 43 fixed characters and a 32-bit code at most 10 digits, so the message
            // fits with its terminator.
            char message[96];
            std::snprintf(message, sizeof message, "Failed to update configuration, ErrorCode=%u!", code);
            diag::fail(kMethodHandler, CMPI_RC_ERR_FAILED, message);
        }
        Log::DebugPrint("****** Successfully updated configuration data for instance [%s]", key.c_str());
        // Reached only after a successful update, so a rejected request is never saved.
        SaveAllESwitchConfiguration();
        matched = true;
        break;
    }
    if (!matched) diag::fail(kMethodHandler, CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=" + key + "!");
    return 0;
}

// Takes neither path nor arguments: the restore is not limited to the instance the method was
// invoked on. The outcome of the restore call is dropped, and the method returns 0.
CMPIUint32 restore_configuration() {
    if (MORIX_GetAdapterList() == nullptr) return 0;
    Log::DebugPrint("%s: RESTORE_CONFIGURATION", kMethodHandler);
    (void)RestoreESwitchConfiguration();
    return 0;
}

}  // namespace
}  // namespace provider::eswitch

// Stands outside the namespaces because the header declares these handlers globally.
CLASS_READ_HANDLERS(NPAReSwitchConfiguration, provider::eswitch::kConfigurationFamily)
CLASS_READ_HANDLERS(NPARESwitchPortStatistics, provider::eswitch::kStatisticsFamily)

CmpiStatus invokeMethod_NPAReSwitchConfiguration(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                 CmpiArgs&) {
    using namespace provider::eswitch;
    // Built anew for each call, since the update row captures this call's path and arguments by
    // reference. The rows must not be kept beyond the call.
    const provider::adapters::MethodRow rows[] = {
        {"UpdateConfiguration", "UPDATE_CONFIGURATION", [&](CMPIUint32&) { return update_configuration(path, in); }},
        {"RestoreConfiguration", "RESTORE_CONFIGURATION", [](CMPIUint32&) { return restore_configuration(); }},
    };
    return provider::adapters::serve_method(kMethodHandler, method, rows, result, false);
}

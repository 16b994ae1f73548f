/*
 * Validates partition settings and writes them to an adapter through the MORIX library, by three
 * routes. The live bandwidth is edited in the adapter entry's cached table and an eSwitch entry in
 * a copy of one, whereas ROM bandwidth, personality and the enable state go through RegionTable,
 * which reads the region, lets one or more entries be changed and writes the whole of it back.
 * Port mirroring sends a small record of its own. The bandwidth, eSwitch and personality updates
 * end in refresh(), which re-reads the cached tables, while mirroring and the enable switch do
 * not. Three globals carry eSwitch values across that refresh.
 */
#include "npar_operations.h"

#include "fc_chip_types.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <vector>

// These three sit outside the namespace to match the extern declarations at the end of the header.
// UpdateeSwitchConfig is the one place here that sets them.
std::uint8_t gAdjustNPARIndex = 0;
std::uint8_t gNeedAdjustDiscardTaggedPacket = 0;
std::uint32_t gAdjustedPolicyData1Val = 0;

namespace provider::npar {
namespace {

using Log = Brenik_NIC_Utils;

constexpr std::uint32_t kMaxBandwidth = 100;
constexpr std::uint32_t kLastFunction = 15;
// Types 0 to 3 select, in order, a disabled, NIC, FCoE or iSCSI function;
// ConvertPCIFunctionTypeToCapabilityMask holds the mapping and must grow with this limit.
constexpr std::uint32_t kLastFunctionType = 3;
constexpr int kChipWithFcoeMask = 20;

// Each function owns four bits and the groups repeat after eight functions: entry 3 and entry 11
// are both 1 << 12, or 0x1000. The modulo also keeps the largest shift at 28, since entry 8 would
// otherwise shift a 32-bit value by 32, which is undefined.
constexpr std::array<std::uint32_t, 16> make_port_masks() {
    std::array<std::uint32_t, 16> masks{};
    for (std::size_t i = 0; i < masks.size(); ++i) masks[i] = 1u << (4 * (i % 8));
    return masks;
}

// A missing adapter entry, logged under the operation's name.
bool no_adapter(const char* operation, const _morix_adapter_t* adapter) {
    // True means the caller must stop and return kNoAdapter, so this test comes before the first
    // dereference of the entry.
    if (adapter != nullptr) return false;
    Log::LogError("%s: Detected NULL pointer", operation);
    return true;
}

bool has_data(const _morix_adapter_t& adapter, std::uint32_t bit) { return (adapter.npar_mgmt.NparValidBits & bit) != 0; }

// The refresh that ends an operation: its status, logged.
std::uint32_t refresh(const char* operation, _morix_adapter_t* adapter, const char* success) {
    // The returned status is that of the refresh alone. A null success text leaves a successful
    // refresh unlogged.
    const std::uint32_t status = MORIX_RefreshNPARInfo(adapter);
    if (status != 0)
        Log::LogError("%s: MORIX_RefreshNPARInfo failed with return code  [%u]", operation, status);
    else if (success != nullptr)
        Log::DebugPrint("%s: %s", operation, success);
    return status;
}

// The minimum is tested first, so 101 and 200 together give kInvalidMinBandwidth. The code is
// written only when the result is false.
bool bandwidths_valid(const char* operation, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t& code) {
    if (!IsBandwidthValueValid(minimum)) {
        Log::LogError("%s: Invalid MinBandwidth value [%u]", operation, minimum);
        code = kInvalidMinBandwidth;
        return false;
    }
    if (!IsBandwidthValueValid(maximum)) {
        Log::LogError("%s: Invalid MaxBandwidth value [%u]", operation, maximum);
        code = kInvalidMaxBandwidth;
        return false;
    }
    return true;
}

// One replaced field of an eSwitch entry, logged with its old and new value.
template <class Field>
void replace(const char* name, Field& field, std::uint32_t value) {
    // The old value must be logged before the assignment overwrites it. Widening it to unsigned
    // long long lets one format string serve fields of different integer widths.
    Log::DebugPrint("UpdateeSwitchConfig: %s, existing=%llu, new=%u ", name, static_cast<unsigned long long>(field),
                    value);
    field = value;
}

// EnableNPAR and DisableNPAR: every function in state `from` goes to `to`.
std::uint32_t switch_partitions(const char* operation, const char* action, _morix_adapter_t* adapter,
                                std::uint32_t from, std::uint32_t to) {
    // Owns the library's buffer for the whole function, so the early return below needs no release
    // of its own.
    RegionTable region;
    std::uint32_t result = 0;
    if (const std::uint32_t read = region.read(adapter); read != 0) {
        Log::LogError("%s: MORIX_NparK4XReadActiveNparRegion failed with return code [%u]", operation, read);
        return kRegionReadFailed;
    }
    bool changed = false;
    const std::span<CNA_NPAR_SETTINGS> entries = region.entries();
    for (std::size_t f = 0; f < entries.size(); ++f)
        if (entries[f].cap_mask == from) {
            // Only functions whose state word equals `from` are touched. When enabling, words
            // 0x80000000, 0x80000004, 0x80000000 become 0x80000002, 0x80000004, 0x80000002, so the
            // FCoE function in the middle keeps its personality.
            Log::DebugPrint("%s: %s Function [%zu]...", operation, action, f);
            entries[f].cap_mask = to;
            changed = true;
        }
    // With nothing to change the flash is not written and the result is 0, so repeating the
    // operation is harmless to the caller. A region without entries also ends here.
    if (!changed) {
        Log::DebugPrint("%s: NPAR is already %s on the adapter.  No action is necessary", operation,
                        to == kNicFunction ? "enabled" : "disabled");
    } else if (const std::uint32_t written = region.write(adapter); written != 0) {
        Log::LogError("%s: MORIX_NparK4XWriteActiveNparRegion failed with return code [%u]", operation, written);
        result = kRegionWriteFailed;
    } else {
        // No refresh follows, because the new state words take effect only at the next reboot.
        Log::DebugPrint("%s: Completed successfully. Reboot is required!", operation);
    }
    Log::DebugPrint("Exiting  %s, ret = [%u]", operation, result);
    return result;
}

}  // namespace

// The extern declaration in the header gives this const array external linkage; without it the
// array would be private to this source.
const std::array<std::uint32_t, 16> NPARPortMasks = make_port_masks();

// Runs on every way out of an operation, including the returns for a bad function number, so
// callers never free the buffer themselves.
RegionTable::~RegionTable() { MORIX_FreeMem(table_.buffer); }

// The library fills in the buffer, its size and its entry count. Nothing is released before a
// second read, so use a fresh object for each read.
std::uint32_t RegionTable::read(_morix_adapter_t* adapter) {
    return MORIX_NparK4XReadActiveNparRegion_V2(adapter, &table_);
}

// Sends back the same table that read() filled, with the changes made through entries(). It
// therefore needs a successful read() first, and functions that were not edited go back as they
// were read.
std::uint32_t RegionTable::write(_morix_adapter_t* adapter) {
    return MORIX_NparK4XWriteActiveNparRegion_V2(adapter, &table_);
}

bool IsNicStateWord(std::uint32_t mask) { return mask == kNicLowFunction || mask == kNicFunction; }

// Both 0 and 100 are accepted. The type is unsigned, so a negative number converted by a caller
// arrives as a huge value and is refused.
bool IsBandwidthValueValid(std::uint32_t value) { return value <= kMaxBandwidth; }

bool IsCapabilityMaskValid(std::uint32_t mask) {
    return std::find(kStateWords.begin(), kStateWords.end(), mask) != kStateWords.end();
}

bool IsPCIFunctionTypeValid(std::uint32_t type) { return type <= kLastFunctionType; }

// Unlike a destination, a source may also be -1, hence the signed parameter.
bool IsSourceNPARValid(std::int32_t n) { return n >= -1 && n <= static_cast<std::int32_t>(kLastFunction); }

bool IsDestinationNPARValid(std::uint32_t n) { return n <= kLastFunction; }

std::uint32_t UpdateNPARConfig(_morix_adapter_t* adapter, std::uint32_t function, std::uint32_t minBandwidth,
                               std::uint32_t maxBandwidth) {
    constexpr const char* kOperation = "UpdateNPARConfig";
    if (no_adapter("UpdateNPARConfig", adapter)) return kNoAdapter;
    _morix_npar_buf_t& table = adapter->npar_mgmt.NparConfig;
    // The port masks end at function 15.
    if (function >= table.max_pci_func || function >= NPARPortMasks.size()) {
        Log::LogError("UpdateNPARConfig: Invalid NPAR Function ID [%u]", function);
        return kInvalidFunction;
    }
    // Arguments are judged before the cached data, so a bad bandwidth is reported even when the
    // adapter has no NPAR configuration.
    std::uint32_t code = 0;
    if (!bandwidths_valid(kOperation, minBandwidth, maxBandwidth, code)) return code;
    const std::span<CNA_NPAR_NP_CFG> entries = table_entries<CNA_NPAR_NP_CFG>(table, kNparConfigHeader);
    // The count checked above may promise more entries than the buffer holds. With a count of 16
    // and 552 bytes, (552 - 40) / 64 leaves 8 entries, so function 9 passes the first check and
    // stops here.
    if (!has_data(*adapter, MORIX_NPAR_CONFIG) || function >= entries.size()) {
        Log::LogError("UpdateNPARConfig: Detected invalid NPAR data");
        return kNoNparConfig;
    }
    // The header pointer cannot be null here: a non-empty entry span already proves that the
    // buffer exists and is larger than the header. The map names the edited function's bit group
    // only.
    table_header<CNA_NPAR_CONFIG_HEADER>(table)->npar_map = NPARPortMasks[function];
    entries[function].min_bw = minBandwidth;
    entries[function].max_bw = maxBandwidth;
    // Every entry is marked valid, not just the edited one, because the whole table is handed to
    // the library below.
    for (CNA_NPAR_NP_CFG& entry : entries) entry.entry_valid = 1;
    // The library takes both numbers by address, so it gets local copies and cannot alter the
    // cached table's own fields through these pointers.
    std::uint32_t count = table.max_pci_func;
    std::uint32_t size = table.size_buff;
    if (const std::uint32_t written = MORIX_NparSetNparConfig_V2(adapter, &count, &size, table.buffer); written != 0)
        Log::LogError("UpdateNPARConfig: MORIX_NparSetNparConfig failed with return code  [%u]", written);
    return refresh(kOperation, adapter, "Successfully refreshed NPAR configuration.");
}

std::uint32_t UpdateROMSettings(_morix_adapter_t* adapter, std::uint32_t function, std::uint32_t minBandwidth,
                                std::uint32_t maxBandwidth) {
    constexpr const char* kOperation = "UpdateROMSettings";
    if (no_adapter("UpdateROMSettings", adapter)) return kNoAdapter;
    std::uint32_t code = 0;
    if (!bandwidths_valid(kOperation, minBandwidth, maxBandwidth, code)) return code;
    // Tests the cached valid bit only; the settings themselves are read afresh from the adapter
    // below, so the edit does not start from a stale cached region.
    if (!has_data(*adapter, MORIX_NPAR_ACTIVE_REGION)) {
        Log::LogError("UpdateROMSettings: Detected invalid ROM settings data");
        return kNoRomSettings;
    }
    RegionTable region;
    if (const std::uint32_t read = region.read(adapter); read != 0) {
        Log::LogError("UpdateROMSettings: MORIX_NparK4XReadActiveNparRegion failed with return code [%u]", read);
    } else {
        const std::span<CNA_NPAR_SETTINGS> entries = region.entries();
        // The function number can be checked only now, since the limit is the number of entries
        // the read returned.
        if (function >= entries.size()) {
            Log::LogError("UpdateROMSettings: Invalid NPAR Function ID [%u]", function);
            return kInvalidFunction;
        }
        // The ROM fields take 16 bits; the check above limits both values to 100, so the casts
        // lose nothing.
        entries[function].min_bw = static_cast<std::uint16_t>(minBandwidth);
        entries[function].max_bw = static_cast<std::uint16_t>(maxBandwidth);
        if (const std::uint32_t written = region.write(adapter); written != 0)
            Log::LogError("UpdateROMSettings: MORIX_NparK4XWriteActiveNparRegion failed with return code [%u]",
                          written);
    }
    return refresh(kOperation, adapter, "Successfully refreshed ROM Settings.");
}

std::uint32_t UpdateeSwitchConfig(_morix_adapter_t* adapter, std::uint32_t eSwitchIndex, std::uint32_t function,
                                  const ESwitchRequest& request) {
    if (no_adapter("UpdateeSwitchConfig", adapter)) return kNoAdapter;
    Log::DebugPrint("UpdateeSwitchConfig: Entering..., MgmtFuncName [%s], eSwitchIndex [%u], FuncID [%u]",
                    field_text(adapter->npar_mgmt.MgmtFuncIfName).c_str(), eSwitchIndex, function);
    const _morix_npar_buf_t& cached = adapter->npar_mgmt.ESwitchConfig;
    if (!has_data(*adapter, MORIX_NPAR_ESWITCH_CONFIG) || cached.buffer == nullptr) {
        Log::LogError("UpdateeSwitchConfig: Detected invalid ESwitch data");
        return kNoESwitchData;
    }
    // The edit goes to a copy: a failed write leaves the cache as the
    // adapter has it.
    std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(cached.buffer),
                                   static_cast<const std::uint8_t*>(cached.buffer) + cached.size_buff);
    // Describes the copy with the cached count and size, so table_entries applies the same bounds
    // to it. For example, 1136 bytes hold (1136 - 48) / 136 = 8 entries, and function 8 is refused
    // even if the count says 16.
    const _morix_npar_buf_t table{cached.max_pci_func, cached.size_buff, copy.data()};
    const std::span<CNA_NPAR_ESWITCH_PARAMS> entries = table_entries<CNA_NPAR_ESWITCH_PARAMS>(table, kESwitchHeader);
    if (function >= entries.size()) {
        Log::LogError("UpdateeSwitchConfig: Invalid NPAR Function ID [%u]", function);
        return kInvalidFunction;
    }
    CNA_NPAR_ESWITCH_PARAMS& entry = entries[function];
    // Both halves of the entry are marked valid because the request changes fields in each:
    // ivlan_id belongs to port_prop, the other fields to port_policy.
    entry.port_prop.valid = 1;
    entry.port_policy.valid = 1;
    replace("mac_addr_change", entry.port_policy.mac_addr_change, request.mac_addr_change);
    replace("host_vlan_tag", entry.port_policy.host_vlan_tag, request.host_vlan_tag);
    replace("promisc_mode", entry.port_policy.promisc_mode, request.promisc_mode);
    replace("vlan_filter", entry.port_policy.vlan_filter, request.vlan_filter);
    replace("vlan_strip", entry.port_policy.vlan_strip, request.vlan_strip);
    replace("policy_data1", entry.port_policy.policy_data1, request.policy_data1);
    replace("policy_datap", entry.port_policy.policy_datap, request.policy_datap);
    replace("offload_flags", entry.port_policy.offload_flags, request.offload_flags);
    replace("ivlan_id", entry.port_prop.ivlan_id, request.ivlan_id);
    std::uint32_t count = table.max_pci_func;
    std::uint32_t size = table.size_buff;
    if (const std::uint32_t written = MORIX_NparSetESwitchConfig_V2(adapter, &count, &size, copy.data());
        written != 0) {
        // Returning here leaves the three globals untouched and skips the refresh, so the cached
        // table stays as it was.
        Log::LogError("UpdateeSwitchConfig: MORIX_NparSetESwitchConfig failed with return code [%u]", written);
        return written;
    }
    Log::DebugPrint("UpdateeSwitchConfig: Successfully updated ESwitch data.  Saving new data...");
    // Reduced to zero or one: function 0 gives 0, and function 5 gives 1 just as function 1 does.
    gAdjustNPARIndex = function != 0 ? 1 : 0;
    gAdjustedPolicyData1Val = entry.port_policy.policy_data1;
    // Raised only for the duration of the refresh and lowered whatever its status, so a later
    // refresh by another operation does not see it set. The index and policy value are set first
    // and keep their values afterwards.
    gNeedAdjustDiscardTaggedPacket = 1;
    const std::uint32_t status = refresh("UpdateeSwitchConfig", adapter, nullptr);
    gNeedAdjustDiscardTaggedPacket = 0;
    return status;
}

std::uint32_t UpdatePortMirroring(_morix_adapter_t* adapter, std::uint32_t action, std::int32_t sourceNpar,
                                  std::uint32_t destinationNpar) {
    if (no_adapter("UpdatePortMirroring", adapter)) return kNoAdapter;
    if (action > 1) {
        Log::LogError("UpdatePortMirroring: Invalid Port Mirroring Action [%u]", action);
        return kInvalidMirrorAction;
    }
    if (!IsSourceNPARValid(sourceNpar)) {
        Log::LogError("UpdatePortMirroring: Invalid SourceNPAR value [%u]", static_cast<std::uint32_t>(sourceNpar));
        return kInvalidSource;
    }
    if (!IsDestinationNPARValid(destinationNpar)) {
        Log::LogError("UpdatePortMirroring: Invalid DestinationNPAR value [%u]", destinationNpar);
        return kInvalidDestination;
    }
    // A source of -1 converts to 4294967295, which no destination from 0 to 15 can equal, so it
    // always passes this test.
    if (static_cast<std::uint32_t>(sourceNpar) == destinationNpar) {
        Log::LogError("UpdatePortMirroring: Source and Destination NPAR cannot be the same");
        return kSameSourceAndDestination;
    }
    if (!has_data(*adapter, MORIX_NPAR_PORT_MIRROR)) {
        Log::LogError("UpdatePortMirroring: Detected invalid Port Mirroring data");
        return kNoPortMirrorData;
    }
    // Value-initialized, so any field not assigned below goes to the library as zero.
    _morix_port_mirror_cfg_t record{};
    record.action = action;
    record.dest_npar = destinationNpar;
    record.src_npar = static_cast<std::uint32_t>(sourceNpar);
    const std::uint32_t written = MORIX_NparSetPortMirrorConfig(adapter, record);
    if (written != 0)
        Log::LogError("UpdatePortMirroring: MORIX_NparSetPortMirrorConfig failed with return code [%u]", written);
    return written;
}

std::uint32_t ConvertPCIFunctionTypeToCapabilityMask(const _morix_adapter_t* adapter, std::uint32_t function,
                                                     std::uint32_t functionType, std::uint32_t& mask) {
    // The mask is written only when 0 is returned; after either error the caller's variable still
    // holds its old value.
    if (function > kLastFunction) {
        Log::LogError("ConvertPCIFunctionTypeToCapabilityMask: Invalid NPAR Function ID [%u]", function);
        return kInvalidFunction;
    }
    if (!IsPCIFunctionTypeValid(functionType)) {
        Log::LogError("ChangePersonality: Invalid FunctionType value [%u]", functionType);
        return kInvalidFunctionType;
    }
    switch (functionType) {
    case 0: mask = kFunctionDisabled; return 0;
    // NIC functions have two state words: functions 0 and 1 get 0x80000001, and functions 2 to 15
    // get 0x80000002.
    case 1: mask = function <= 1 ? kNicLowFunction : kNicFunction; return 0;
    case 3: mask = kIscsiFunction; return 0;
    default: break;
    }
    // Only type 2 gets this far. The general FCoE word is set first, so a missing adapter or port
    // list, or a search without a match, still yields a usable mask.
    mask = kFcoeFunction;
    if (adapter == nullptr || adapter->PhyPortList == nullptr) return 0;
    for (auto* port = static_cast<const _morix_phy_port_t*>(adapter->PhyPortList->Head); port != nullptr;
         port = port->Next) {
        if (port->ProtocolList == nullptr || port->ProtocolList->Head == nullptr) continue;
        Log::DebugPrint("ConvertPCIFunctionTypeToCapabilityMask() : Adapter = %s PhyPortNumber=%u",
                        field_text(adapter->SerialNumber).c_str(), port->PortNumber);
        // One NIC entry of the matching chip type on any port settles the answer for the whole
        // adapter, so the search ends there. NICInfo is read only after the protocol type says
        // NIC.
        for (auto* entry = static_cast<const _morix_protocol_t*>(port->ProtocolList->Head); entry != nullptr;
             entry = entry->Next)
            if (entry->ProtocolType == MORIX_PROTOCOL_NIC &&
                GetYDQType(entry->NICInfo.AdapterProps.DeviceID) == kChipWithFcoeMask) {
                Log::DebugPrint("ConvertPCIFunctionTypeToCapabilityMask() : Detected Wenna or newer adapter, use "
                                "NPAR_CAPABILITY_MASK_FCORE_FCOE mask");
                mask = kFcoeOnChip20;
                return 0;
            }
    }
    return 0;
}

std::uint32_t ChangePersonality(_morix_adapter_t* adapter, std::uint32_t function, std::uint32_t mask) {
    // The accepted words are exactly those ConvertPCIFunctionTypeToCapabilityMask can produce, so
    // a new personality must be added to kStateWords as well.
    if (!IsCapabilityMaskValid(mask)) {
        Log::LogError("ChangePersonality: Invalid CapabilityMask value [0x%x]", mask);
        return kInvalidCapabilityMask;
    }
    RegionTable region;
    if (const std::uint32_t read = region.read(adapter); read != 0) {
        Log::LogError("ChangePersonality: MORIX_NparK4XReadActiveNparRegion failed with return code [%u]", read);
        return kRegionReadFailed;
    }
    const std::span<CNA_NPAR_SETTINGS> entries = region.entries();
    if (function >= entries.size()) {
        Log::LogError("ChangePersonality: Invalid NPAR Function ID [%u]", function);
        return kInvalidFunction;
    }
    // Only the state word changes; the bandwidth and other settings of the entry are written back
    // as read.
    entries[function].cap_mask = mask;
    if (const std::uint32_t written = region.write(adapter); written != 0) {
        Log::LogError("ChangePersonality: MORIX_NparK4XWriteActiveNparRegion failed with return code [%u]", written);
        return kRegionWriteFailed;
    }
    return refresh("ChangePersonality", adapter, "Successfully refreshed NPAR configuration.");
}

// Affects every disabled function, including one that was disabled singly through
// ChangePersonality.
std::uint32_t EnableNPAR(_morix_adapter_t* adapter) {
    return switch_partitions("EnableNPAR", "Enabling", adapter, kFunctionDisabled, kNicFunction);
}

// Turns off only functions in state 0x80000002. Those in 0x80000001, and the FCoE and iSCSI ones,
// keep their state words.
std::uint32_t DisableNPAR(_morix_adapter_t* adapter) {
    return switch_partitions("DisableNPAR", "Disabling", adapter, kNicFunction, kFunctionDisabled);
}

}  // namespace provider::npar

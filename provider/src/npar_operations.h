// The NIC-partitioning write operations of an adapter entry: the checks of
// a client's values, the live and the flash bandwidth of a partition, one
// partition's eSwitch settings, port mirroring, a partition's personality,
// and NPAR switched on or off for the whole adapter (at the next reboot).
// Each returns 0 or a code below, or the status of the library call that
// failed. They run under the provider's lock; the adapter's cached NPAR
// tables are re-read after a write where the operation says so.
#pragma once

#include "morix/common2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace provider::npar {

inline constexpr std::uint32_t kRegionWriteFailed = 6;
inline constexpr std::uint32_t kRegionReadFailed = 9;
inline constexpr std::uint32_t kInvalidFunction = 1000;
inline constexpr std::uint32_t kInvalidMinBandwidth = 1001;
inline constexpr std::uint32_t kInvalidMaxBandwidth = 1002;
inline constexpr std::uint32_t kInvalidMirrorAction = 1003;
inline constexpr std::uint32_t kInvalidSource = 1004;
inline constexpr std::uint32_t kInvalidDestination = 1005;
inline constexpr std::uint32_t kSameSourceAndDestination = 1006;
inline constexpr std::uint32_t kNoAdapter = 1010;
inline constexpr std::uint32_t kInvalidCapabilityMask = 1011;
inline constexpr std::uint32_t kInvalidFunctionType = 1012;
inline constexpr std::uint32_t kESwitchWriteFailed = 1013;
inline constexpr std::uint32_t kESwitchNotRestored = 1014;
inline constexpr std::uint32_t kNoNparConfig = 1015;
inline constexpr std::uint32_t kNoESwitchData = 1016;
inline constexpr std::uint32_t kNoPortMirrorData = 1017;
inline constexpr std::uint32_t kNoRomSettings = 1018;

// The state words (capability masks) of a PCI function's ROM settings.
inline constexpr std::uint32_t kFunctionDisabled = 0x80000000;
inline constexpr std::uint32_t kNicLowFunction = 0x80000001;  // functions 0 and 1
inline constexpr std::uint32_t kNicFunction = 0x80000002;     // the state Enable and Disable switch
inline constexpr std::uint32_t kFcoeFunction = 0x80000004;
inline constexpr std::uint32_t kIscsiFunction = 0x80000008;
inline constexpr std::uint32_t kFcoeOnChip20 = 0x80000020;
inline constexpr std::array<std::uint32_t, 6> kStateWords{kFunctionDisabled, kNicLowFunction, kNicFunction,
                                                          kFcoeFunction,     kIscsiFunction,  kFcoeOnChip20};
bool IsNicStateWord(std::uint32_t mask);

// A function's bit group of a port map: entry i is 1 << (4 * (i mod 8)).
extern const std::array<std::uint32_t, 16> NPARPortMasks;

// The eSwitch update of one function, in the order a client gives it.
struct ESwitchRequest {
    std::uint32_t mac_addr_change = 0;
    std::uint32_t host_vlan_tag = 0;
    std::uint32_t promisc_mode = 0;
    std::uint32_t vlan_filter = 0;
    std::uint32_t vlan_strip = 0;
    std::uint32_t ivlan_id = 0;
    std::uint32_t policy_data1 = 0;
    std::uint32_t policy_datap = 0;
    std::uint32_t offload_flags = 0;
};

// The tables' layouts: a header, then one entry per PCI function.
inline constexpr std::size_t kNparConfigHeader = sizeof(CNA_NPAR_CONFIG_HEADER);
inline constexpr std::size_t kESwitchHeader = sizeof(CNA_NPAR_ESW_HEADER);
static_assert(kNparConfigHeader == 40 && sizeof(CNA_NPAR_NP_CFG) == 64, "NPAR configuration layout");
static_assert(kESwitchHeader == 48 && sizeof(CNA_NPAR_ESWITCH_PARAMS) == 136, "eSwitch table layout");
static_assert(sizeof(CNA_NPAR_SETTINGS) == 256, "ROM settings layout");

// The entries of a counted table that both its count and its buffer hold
// (none without a buffer), after a header of `header` bytes.
template <class Entry>
std::span<Entry> table_entries(const _morix_npar_buf_t& table, std::size_t header = 0) {
    if (table.buffer == nullptr || table.size_buff < header) return {};
    const std::size_t fit = (table.size_buff - header) / sizeof(Entry);
    return {reinterpret_cast<Entry*>(static_cast<std::uint8_t*>(table.buffer) + header),
            fit < table.max_pci_func ? fit : table.max_pci_func};
}
// The header of a table, when its buffer holds one.
template <class Header>
Header* table_header(const _morix_npar_buf_t& table) {
    if (table.buffer == nullptr || table.size_buff < sizeof(Header)) return nullptr;
    return static_cast<Header*>(table.buffer);
}

// A copy of the active NPAR region read from the adapter, released with
// the library's allocator.
class RegionTable {
public:
    RegionTable() = default;
    ~RegionTable();
    RegionTable(const RegionTable&) = delete;
    RegionTable& operator=(const RegionTable&) = delete;
    // The library's status of the read.
    std::uint32_t read(_morix_adapter_t* adapter);
    std::uint32_t write(_morix_adapter_t* adapter);
    std::span<CNA_NPAR_SETTINGS> entries() const { return table_entries<CNA_NPAR_SETTINGS>(table_); }

private:
    _morix_npar_buf_t table_{};
};

bool IsBandwidthValueValid(std::uint32_t value);
bool IsCapabilityMaskValid(std::uint32_t mask);
bool IsPCIFunctionTypeValid(std::uint32_t type);
bool IsSourceNPARValid(std::int32_t n);
bool IsDestinationNPARValid(std::uint32_t n);

std::uint32_t UpdateNPARConfig(_morix_adapter_t* adapter, std::uint32_t function, std::uint32_t minBandwidth,
                               std::uint32_t maxBandwidth);
std::uint32_t UpdateROMSettings(_morix_adapter_t* adapter, std::uint32_t function, std::uint32_t minBandwidth,
                                std::uint32_t maxBandwidth);
// Writes a copy of the cached table with the function's entry changed; the
// cache changes only through the refresh after a successful write.
std::uint32_t UpdateeSwitchConfig(_morix_adapter_t* adapter, std::uint32_t eSwitchIndex, std::uint32_t function,
                                  const ESwitchRequest& request);
std::uint32_t UpdatePortMirroring(_morix_adapter_t* adapter, std::uint32_t action, std::int32_t sourceNpar,
                                  std::uint32_t destinationNpar);
std::uint32_t ConvertPCIFunctionTypeToCapabilityMask(const _morix_adapter_t* adapter, std::uint32_t function,
                                                     std::uint32_t functionType, std::uint32_t& mask);
std::uint32_t ChangePersonality(_morix_adapter_t* adapter, std::uint32_t function, std::uint32_t mask);
std::uint32_t EnableNPAR(_morix_adapter_t* adapter);
std::uint32_t DisableNPAR(_morix_adapter_t* adapter);

}  // namespace provider::npar

// Set around the refresh of an eSwitch update; nothing here reads them.
extern std::uint8_t gAdjustNPARIndex;
extern std::uint8_t gNeedAdjustDiscardTaggedPacket;
extern std::uint32_t gAdjustedPolicyData1Val;

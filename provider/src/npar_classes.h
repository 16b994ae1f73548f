// The NIC-partitioning classes: BrenikNIC_NPARManagementFunction, one
// instance per NPAR-capable adapter (its management function and partition
// counts), and BrenikNIC_NPARConfiguration, one instance per PCI function
// of such an adapter (port, personality, bandwidth, queues, link status,
// state word and default MAC address), whose methods change a partition's
// bandwidth (live or in flash) and its personality. Also the views of an
// adapter's cached NPAR tables the eSwitch classes share.
#pragma once

#include "nic_class_pattern.h"

#include "morix/common2.h"

#include <array>
#include <cstdint>
#include <span>

namespace provider::npar {

// An adapter's cached NPAR tables, each holding only the entries both its
// count and its buffer have (none without a buffer).
struct AdapterTables {
    std::span<CNA_NPAR_SETTINGS> rom;  // the ROM settings: state words
    std::span<CNA_NPAR_NP_CFG> config;
    bool has_pci_config = false;
    std::span<CNA_NPAR_FUNC_CFG> pci;
    CNA_NPAR_ESW_HEADER* eswitch_header = nullptr;
    std::span<CNA_NPAR_ESWITCH_PARAMS> eswitch;
    std::span<CNA_NPAR_ESW_STATS> vport_stats;
};
AdapterTables tables_of(const _morix_adapter_t& adapter);

bool npar_capable(const _morix_adapter_t& adapter);
bool has_npar_data(const _morix_adapter_t& adapter, std::uint32_t bit);
// Whether a function's PCI function configuration makes it a NIC partition.
bool is_nic_partition(const AdapterTables& tables, std::uint32_t function);

// Some function in state 0x80000002 and a PCI function configuration table.
bool IsNPAREnabled(const _morix_adapter_t* adapter);
// The number of PCI function configuration entries of a NIC partition.
std::uint32_t GetNPARCount(const _morix_adapter_t& adapter);
// The function's default MAC address: the PCI function configuration's
// while NPAR is enabled, else the CAM-RAM table's (nullopt past its eight
// entries or the PCI table's end).
std::optional<std::array<std::uint8_t, 6>> GetNPARDefaultMACAddress(const _morix_adapter_t& adapter,
                                                                      std::uint32_t function);

}  // namespace provider::npar

CmpiStatus enumInstanceNames_NPARManagementFunction(const CmpiBroker& broker, const CmpiContext& context,
                                                    CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_NPARManagementFunction(const CmpiBroker& broker, const CmpiContext& context,
                                                CmpiResult& result, const CmpiObjectPath& path,
                                                const char** properties);
CmpiStatus getInstance_NPARManagementFunction(const CmpiBroker& broker, const CmpiContext& context,
                                              CmpiResult& result, const CmpiObjectPath& path,
                                              const char** properties, bool returnInstance);

CmpiStatus enumInstanceNames_NPARConfiguration(const CmpiBroker& broker, const CmpiContext& context,
                                               CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_NPARConfiguration(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                           const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_NPARConfiguration(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                         const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus invokeMethod_NPARConfiguration(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                          const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                          CmpiArgs& out);

// The NIC port classes that share the Ethernet port's key (the interface
// name): BrenikNIC_Port (serial number, MAC address, port number, link),
// BrenikNIC_Port_XGMAC_Stats (104 Ethernet MAC counters) and
// BrenikNIC_Port_NIC_Stats (34 NIC driver counters). Every instance
// refreshes its adapter's link data or counters first.
#pragma once

#include "nic_class_pattern.h"

#include <cstddef>
#include <span>

namespace provider::nic {

// A counter property and its 64-bit word in its statistics record.
struct CounterField {
    const char* name;
    std::size_t word;
};
std::span<const CounterField> xgmac_counters();
std::span<const CounterField> nic_counters();

}  // namespace provider::nic

CmpiStatus enumInstanceNames_Port(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                  const CmpiObjectPath& path);
CmpiStatus enumInstances_Port(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                              const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_Port(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                            const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus enumInstanceNames_Port_XGMAC_Stats(const CmpiBroker& broker, const CmpiContext& context,
                                              CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_Port_XGMAC_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                          const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_Port_XGMAC_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus enumInstanceNames_Port_NIC_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                            const CmpiObjectPath& path);
CmpiStatus enumInstances_Port_NIC_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_Port_NIC_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                      const CmpiObjectPath& path, const char** properties, bool returnInstance);

// The eSwitch classes of NIC-partitioned adapters: for every NIC partition,
// its entry in the embedded switch of its physical port, with the switch
// settings (BrenikNIC_NPARESwitchConfiguration, changed and re-applied
// through its methods) and the switch counters, read fresh for every
// instance (BrenikNIC_NPARESwitchPortStatistics). Keys: serial number,
// port index and function number joined by "_".
#pragma once

#include "cmpiwrap/broker.h"

CmpiStatus enumInstanceNames_NPAReSwitchConfiguration(const CmpiBroker& broker, const CmpiContext& context,
                                                      CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_NPAReSwitchConfiguration(const CmpiBroker& broker, const CmpiContext& context,
                                                  CmpiResult& result, const CmpiObjectPath& path,
                                                  const char** properties);
CmpiStatus getInstance_NPAReSwitchConfiguration(const CmpiBroker& broker, const CmpiContext& context,
                                                CmpiResult& result, const CmpiObjectPath& path,
                                                const char** properties, bool returnInstance);
CmpiStatus invokeMethod_NPAReSwitchConfiguration(const CmpiBroker& broker, const CmpiContext& context,
                                                 CmpiResult& result, const CmpiObjectPath& path, const char* method,
                                                 const CmpiArgs& in, CmpiArgs& out);

CmpiStatus enumInstanceNames_NPARESwitchPortStatistics(const CmpiBroker& broker, const CmpiContext& context,
                                                       CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_NPARESwitchPortStatistics(const CmpiBroker& broker, const CmpiContext& context,
                                                   CmpiResult& result, const CmpiObjectPath& path,
                                                   const char** properties);
CmpiStatus getInstance_NPARESwitchPortStatistics(const CmpiBroker& broker, const CmpiContext& context,
                                                 CmpiResult& result, const CmpiObjectPath& path,
                                                 const char** properties, bool returnInstance);

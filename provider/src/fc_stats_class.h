// The FC port statistics class (BrenikFC_Port_Stats): one instance per
// entry of the FC port list, keyed by the entry's InstanceID, with the
// port's link, error, traffic and congestion counters read afresh from the
// driver for every instance; its method ResetPortStats zeroes a port's
// link counters.
#pragma once

#include "cmpiwrap/broker.h"
#include "fc_port_list.h"

#include "bksdm/sd_stats.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Each counter of a port statistics record by name, in record order, with
// its value as the CIM type it is published as.
void for_each_counter(const STATISTICS& statistics, const std::function<void(const char*, const CmpiData&)>& visit);

// The index of the first valid FC port list entry with the key (ignoring
// case); matching entries that are not valid are passed over with
// "<handler>: Found a device that has the same InstanceID but the entry is
// invalid.  Move on...".
std::optional<std::uint32_t> find_valid_port(const char* handler, const std::string& key);

CmpiStatus enumInstanceNames_FCPort_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                          const CmpiObjectPath& path);
CmpiStatus enumInstances_FCPort_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                      const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_FCPort_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                    const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus invokeMethod_FCPort_Stats(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                     const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                     CmpiArgs& out);

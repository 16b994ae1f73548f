// The iSCSI port class (BrenikiSCSI_Port): one instance per iSCSI function
// (protocol entry of type 3) of the adapter tree, keyed by the identifier
// text of its iSCSI view, with what the iSCSI operations of the unified API
// report about it. The unified API of this system builds no such entries,
// so on it the class has no instances.
#pragma once

#include "cmpiwrap/broker.h"
#include "nic_class_pattern.h"

#include <cstdint>
#include <span>

// Six MAC bytes as "XX:XX:XX:XX:XX:XX", in a buffer of its own (not
// MACAddressToString's) that the next call overwrites.
const char* MACAddressToString2(std::span<const std::uint8_t, 6> address);

CLASS_READ_HANDLER_DECLARATIONS(iSCSI_Port)

// The class's six methods (firmware dump and its chunks, statistics,
// beacon, loopback, DCBX data): return value 0, 1 (no such method) or 2.
CmpiStatus invokeMethod_iSCSIPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                  const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out);
// Writes the listed network settings, then the listed boot settings, each
// record with the mask of the listed fields only (code 6 on a failure).
CmpiStatus setInstance_iSCSIPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                 const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties);

namespace provider::iscsi {

// The class's entries and key, for its methods and settings.
const pattern::ClassFamily& iscsi_port_family();
// Clean-up, once every provider thread has ended: the pending dump
// forgotten (its file stays).
void reset_method_state();

}  // namespace provider::iscsi

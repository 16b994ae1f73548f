// The DCBX settings of NIC functions (Brenik_EthernetPort_DCBParams, keyed
// by the interface name) and of iSCSI functions (Brenik_iSCSI_DCBParams,
// keyed by the iSCSI identifier text): each instance read from the port's
// DCBX configuration record, and setInstance writing the named properties
// back into it. Both classes run on one table of the records' fields.
#pragma once

#include "cmpiwrap/broker.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace provider::dcb {

// One property: its CIM type, its byte offset in the Ethernet and in the
// iSCSI record (kAbsent: not in that record) and its width (1 or 4 bytes,
// or 8 for an array of eight uint8).
inline constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
struct DcbField {
    const char* name;
    CMPIType type;
    std::size_t ethernet_offset;
    std::size_t iscsi_offset;
    std::size_t width;
};
std::span<const DcbField> dcb_fields();

}  // namespace provider::dcb

CmpiStatus enumInstanceNames_EthernetPort_DCBParams(const CmpiBroker& broker, const CmpiContext& context,
                                                    CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_EthernetPort_DCBParams(const CmpiBroker& broker, const CmpiContext& context,
                                                CmpiResult& result, const CmpiObjectPath& path,
                                                const char** properties);
CmpiStatus getInstance_EthernetPort_DCBParams(const CmpiBroker& broker, const CmpiContext& context,
                                              CmpiResult& result, const CmpiObjectPath& path,
                                              const char** properties, bool returnInstance);
CmpiStatus setInstance_EthernetPort_DCBParams(const CmpiBroker& broker, const CmpiContext& context,
                                              CmpiResult& result, const CmpiObjectPath& path,
                                              const CmpiInstance& instance, const char** properties);

CmpiStatus enumInstanceNames_iSCSI_DCBParams(const CmpiBroker& broker, const CmpiContext& context,
                                             CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_iSCSI_DCBParams(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                         const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_iSCSI_DCBParams(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                       const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus setInstance_iSCSI_DCBParams(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                       const CmpiObjectPath& path, const CmpiInstance& instance,
                                       const char** properties);

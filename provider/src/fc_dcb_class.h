// The FC port DCB parameters class (Brenik_FCPort_DCBParams): one instance
// per FC port list entry whose MPI configuration table parameters the
// unified API reads (the FCoE ports of converged adapters), keyed by the
// entry's InstanceID, with the table's settings and the port's raw DCBX
// parameter block.
#pragma once

#include "cmpiwrap/broker.h"

#include <cstdint>

// The DCBX parameter block the unified API hands out.
inline constexpr std::uint32_t kDcbxBlockBytes = 256;

CmpiStatus enumInstanceNames_FCPort_DCBParams(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                              const CmpiObjectPath& path);
CmpiStatus enumInstances_FCPort_DCBParams(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                          const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_FCPort_DCBParams(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path, const char** properties, bool returnInstance);

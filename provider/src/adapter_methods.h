// The methods of the adapter class (Brenik_Adapter): the flash upload,
// within the call or as a job, NIC partitioning and the SR-IOV status of
// the adapter's NIC function, on the adapter named by the key InstanceID.
#pragma once

#include "cmpiwrap/broker.h"

CmpiStatus invokeMethod_Adapter(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out);

// The NIC adapter class (BrenikNIC_Adapter): the adapter cards with what a
// NIC management client looks for (the NIC function's PCI device id and
// driver version, missing when the card has no NIC function), a flash
// upload that always flashes within the call, and NIC partitioning.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"

// The adapter's NIC function: on the ports in list order, the first NIC
// entry; null without one (or without an adapter).
const _morix_protocol_t* GetNICProtocolObject(const _morix_adapter_t* adapter);

class NICAdapterClass {
public:
    explicit NICAdapterClass(const CmpiBroker& broker) : broker_(broker) {}

    CmpiObjectPath makePath_NICAdapter(const char* className, const char* nameSpace,
                                       const _morix_adapter_t& adapter) const;
    CmpiStatus enumInstanceNames_NICAdapter(const CmpiContext& context, CmpiResult& result,
                                            const CmpiObjectPath& path) const;
    CmpiInstance makeInstance_NICAdapter(const char* className, const char* nameSpace, const char** properties,
                                         const _morix_adapter_t& adapter) const;
    CmpiStatus enumInstances_NICAdapter(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                        const char** properties) const;
    CmpiStatus getInstance_NICAdapter(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                      const char** properties, bool returnInstance) const;
    CmpiStatus invokeMethod_NICAdapter(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                       const char* method, const CmpiArgs& in, CmpiArgs& out) const;

private:
    CmpiBroker broker_;
};

// The adapter class (Brenik_Adapter): one instance per adapter entry of the
// unified API's adapter tree, FC, converged and NIC alike, keyed by its
// serial number, with its PCI ids, flash versions, NIC-partitioning masks
// and SR-IOV state. The provider keeps no list of its own: every request
// walks the tree, under provider_lock.
#pragma once

#include "cmpiwrap/broker.h"

#include "morix/common2.h"

class AdapterClass {
public:
    explicit AdapterClass(const CmpiBroker& broker) : broker_(broker) {}

    CmpiObjectPath makePath_Adapter(const char* className, const char* nameSpace,
                                    const _morix_adapter_t& adapter) const;
    CmpiStatus enumInstanceNames_Adapter(const CmpiContext& context, CmpiResult& result,
                                         const CmpiObjectPath& path) const;
    CmpiInstance makeInstance_Adapter(const char* className, const char* nameSpace, const char** properties,
                                      const _morix_adapter_t& adapter) const;
    CmpiStatus enumInstances_Adapter(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                     const char** properties) const;
    // With `returnInstance` false it only checks that the adapter exists.
    CmpiStatus getInstance_Adapter(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                   const char** properties, bool returnInstance) const;

private:
    CmpiBroker broker_;
};

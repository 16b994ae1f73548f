// The physical-port class (Brenik_PhysicalPort): one instance per
// physical-port entry of the unified API's adapter tree, keyed by the
// adapter's serial number and the port's number ("<serial>;<number>"),
// with the protocols its functions run.
#pragma once

#include "cmpiwrap/broker.h"

#include "morix/common2.h"

class PhysicalPortClass {
public:
    explicit PhysicalPortClass(const CmpiBroker& broker) : broker_(broker) {}

    CmpiObjectPath makePath_Adapter_PhyPort(const char* className, const char* nameSpace,
                                            const _morix_adapter_t& adapter, const _morix_phy_port_t& port) const;
    CmpiStatus enumInstanceNames_Adapter_PhyPort(const CmpiContext& context, CmpiResult& result,
                                                 const CmpiObjectPath& path) const;
    CmpiInstance makeInstance_Adapter_PhyPort(const char* className, const char* nameSpace, const char** properties,
                                              const _morix_adapter_t& adapter, const _morix_phy_port_t& port) const;
    CmpiStatus enumInstances_Adapter_PhyPort(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                             const char** properties) const;
    CmpiStatus getInstance_Adapter_PhyPort(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                           const char** properties, bool returnInstance) const;

private:
    CmpiBroker broker_;
};

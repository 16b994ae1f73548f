// The FC port class (BrenikFC_Port): one instance per entry of the FC port
// list, in list order, keyed by the entry's InstanceID; its properties come
// from the entry and from the unified API's reads of the port's NVRAM,
// boot settings, personality, FEC, buffer-credit recovery and converged
// data, made while the instance is built. Setting an instance writes the
// named NVRAM, boot, personality, FEC and buffer-credit settings back.
#pragma once

#include "cmpiwrap/broker.h"

#include "morix/common2.h"
#include "morix/hbaparamsinfo.h"

#include <cstdint>
#include <span>

// One general NVRAM parameter: the property and its record field.
struct HbaParameter {
    const char* name;
    std::uint32_t HBAParamsInfo::*field;
};

// The general parameters in the order they are read and written.
std::span<const HbaParameter> hba_general_parameters();

// setInstance's answer when a change needs a reboot to take effect.
inline constexpr CMPIrc kRebootRequired = static_cast<CMPIrc>(201);

class FCPortClass {
public:
    explicit FCPortClass(const CmpiBroker& broker) : broker_(broker) {}

    CmpiObjectPath makePath_FCPort(const char* nameSpace, const char* className, std::uint32_t index) const;
    CmpiStatus enumInstanceNames_FCPort(const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path) const;
    CmpiStatus enumInstances_FCPort(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                    const char** properties) const;
    CmpiStatus getInstance_FCPort(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                  const char** properties, bool returnInstance) const;
    CmpiInstance makeInstance_FCPort(const char* nameSpace, const char* className, const char** properties,
                                     std::uint32_t index) const;
    CmpiStatus setInstance_FCPort(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                  const CmpiInstance& instance, const char** properties) const;

private:
    CmpiBroker broker_;
};

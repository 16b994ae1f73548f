// The NIC Ethernet port class (BrenikNIC_EthernetPort): one instance per
// NIC function of every adapter, keyed by its interface name, with its
// addresses, PCI place, driver and firmware texts, link, PXE, Wake-on-LAN,
// SR-IOV, VPD, ring, offload and coalescing parameters and firmware
// minidump settings, each read anew for every instance; and its settings
// (the parameters and the minidump state and mask), written by setInstance.
#pragma once

#include "nic_class_pattern.h"

#include "morix/morix_api.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

// The MAC text "02:1A:2B:3C:4D:5E" in one buffer every call rewrites.
const char* MACAddressToString(_morix_macaddr address);

namespace provider::nic {

// One of the 28 NIC-parameter properties: its place in the parameter
// record (a 32-bit word), signed or not, and its group bit.
struct NicParamField {
    const char* name;
    std::size_t offset;
    bool is_signed;
    std::uint32_t group;
};
std::span<const NicParamField> nic_param_fields();

extern const pattern::ClassFamily kEthernetPortFamily;

// A property a set request lists, read from its instance as one of the
// `accepted` CIM types, with the handler's lines before and after. One the
// instance lacks, and one of another type, are a type mismatch without a
// message; the broker's other failures keep their status (with the
// property's name when they carry no message).
CmpiData listed_property(const char* handler, const CmpiInstance& instance, const char* name,
                         std::initializer_list<CMPIType> accepted);

}  // namespace provider::nic

CmpiObjectPath makePath_EthernetPort(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                     const provider::pattern::TreeEntry& entry);
CmpiInstance makeInstance_EthernetPort(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                       const char** properties, const provider::pattern::TreeEntry& entry);
CmpiStatus enumInstanceNames_EthernetPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                          const CmpiObjectPath& path);
CmpiStatus enumInstances_EthernetPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                      const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_EthernetPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                    const CmpiObjectPath& path, const char** properties, bool returnInstance);
// Writes the named parameters, then the minidump state, then its mask; a
// failure stops the later writes (code 6).
CmpiStatus setInstance_NICEthernetPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                       const CmpiObjectPath& path, const CmpiInstance& instance,
                                       const char** properties);

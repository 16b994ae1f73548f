// The FC port extension class (Brenik_FCPort_Ext): one instance per FC
// port list entry, keyed by the entry's InstanceID and carrying nothing
// else, whose methods report the port's flash component and running
// versions with the host's FC-NVMe identity, and read and write its
// FC-NVMe boot settings. The methods run on the FC port methods' frame.
#pragma once

#include "cmpiwrap/broker.h"
#include "fc_port_list.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace provider::fcport {

// "maj.mm.ss" of a three-byte version; "N/A" when all three are 0.
std::string version_text(std::span<const std::uint8_t, 3> version);

// The host's FC-NVMe identity of a device record as the methods report
// it: the NQN (at most 254 characters) and the identifier as 32 hex
// digits, each "N/A" when empty or zero.
std::string host_nqn_text(const MORIX_SDMDevice& device);
std::string host_id_text(const MORIX_SDMDevice& device);

// One entry of an FC-NVMe boot parameters block as it is reported.
inline constexpr std::size_t kNvmeBootBlockBytes = 2560;
inline constexpr std::size_t kNvmeBootEntries = 8;
struct NvmeBootEntryTexts {
    std::uint32_t namespace_id;
    std::uint32_t controller_id;
    std::uint32_t flags;
    std::string port_name;
    std::string node_name;
    std::string subsystem_nqn;  // cut at 255 characters
};
NvmeBootEntryTexts nvme_boot_entry(std::span<const std::uint8_t, kNvmeBootBlockBytes> block, std::size_t n);

// The first discovered target of FC port list entry `index` whose port
// WWN, as "XX:XX:XX:XX:XX:XX:XX:XX", is `port_name` ignoring case; null
// for none or a null text.
MORIX_SDMTarget* findTarget(std::uint32_t index, const char* port_name);

}  // namespace provider::fcport

CmpiStatus enumInstanceNames_FCPort_Ext(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path);
CmpiStatus enumInstances_FCPort_Ext(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                    const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_FCPort_Ext(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                  const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus setInstance_FCPort_Ext(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                  const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties);
CmpiStatus invokeMethod_FCPort_Ext(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                   const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                   CmpiArgs& out);

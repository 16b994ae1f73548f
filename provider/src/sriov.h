// The SR-IOV view of every NIC port: its physical function
// (BrenikNIC_EthernetPort_PhysicalFunction), its active virtual functions
// (BrenikNIC_EthernetPort_VirtualFunction, with the four VF settings) and
// the virtual port of each of these functions
// (BrenikNIC_EthernetPort_VirtualPort). Nothing is cached: every request
// asks the NIC library again. VF keys join the interface name, the VF index
// and the VF id with "##"; vport keys add the vport id.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/morix_api.h"
#include "nic_class_pattern.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provider::sriov {

// A key part longer than this matches nothing.
inline constexpr std::size_t kMaxKeyPart = 127;
inline constexpr std::int32_t kPhysicalFunctionIndex = -1;
inline constexpr std::uint32_t kPhysicalFunctionId = 0xFFFFFFFFu;

// "<if>##<index>##<id>", cut to 127 characters.
std::string makeVirFuncKeyString(std::string_view if_name, std::int32_t index, std::uint32_t id);
// "<if>##<index>##<id>##<vport id>", cut to 127 characters.
std::string makeVportKeyString(std::string_view if_name, std::int32_t index, std::uint32_t id,
                               std::uint32_t vport_id);

// The parts of a key as its parser reads them (a number part that does not
// start with a number keeps its preset); nullopt for a malformed key.
struct VirFuncKey {
    std::string if_name;
    std::int32_t index = kPhysicalFunctionIndex;
    std::uint32_t id = kPhysicalFunctionId;
};
struct VportKey {
    std::string if_name;
    std::int32_t index = kPhysicalFunctionIndex;
    std::uint32_t id = kPhysicalFunctionId;
    std::uint32_t vport_id = kPhysicalFunctionId;
};
std::optional<VirFuncKey> parse_vf_key(std::string_view key);
std::optional<VportKey> parse_vport_key(std::string_view key);

// The VF a key names in the adapter tree.
struct VirFunc {
    pattern::TreeEntry entry;
    std::int32_t index = 0;
    morix_sriov_vf_info vf{};
};
std::optional<VirFunc> makeVirFuncFromKeyString(std::string_view key);

// The vport a key names: a VF's (with its record) or the physical
// function's.
struct Vport {
    pattern::TreeEntry entry;
    std::int32_t index = kPhysicalFunctionIndex;
    std::uint32_t id = kPhysicalFunctionId;
    morix_vport_info vport{};
    std::optional<morix_sriov_vf_info> vf;
};
std::optional<Vport> makeVportFromKeyString(std::string_view key);

std::vector<morix_vport_info> getPFVports(const std::string& if_name, const morix_sriov_pf_info& pf);
std::vector<morix_vport_info> getVFVports(const std::string& if_name, const morix_sriov_vf_info& vf);

// Six ":"-separated hexadecimal fields; false for any other count.
bool StringToMACAddress(std::string_view text, morix_mac& mac);

}  // namespace provider::sriov

CLASS_READ_HANDLER_DECLARATIONS(EthernetPort_Phy_Func)
CLASS_READ_HANDLER_DECLARATIONS(EthernetPort_VirFunc)
CLASS_READ_HANDLER_DECLARATIONS(EthernetPort_Vir_Port)
CmpiStatus invokeMethod_EthernetPort_VirFunc(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                             const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                             CmpiArgs& out);

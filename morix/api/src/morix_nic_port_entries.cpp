// The unified API's NIC port entries (the ping test, port tests, SR-IOV,
// DCBX and port settings): each records its profiler bracket and calls its one back-end
// operation (morix_entry.h). Flag and option arguments are passed on in
// their low 8 bits.
#include "morix/morix_api.h"

#include "morix_entry.h"
#include "nichelper.h"

namespace {

using morix::api::entry;
namespace nic = morix::api::nic;

// Everything above the low byte is lost: 0x101 becomes 1 and 0x100 becomes 0. Callers should
// therefore pass plain 0 or 1 for a flag.
std::uint8_t low_byte(uint32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

extern "C" {

_MORIX_NicPingTestResultList* MORIX_NicPingTest(const char* ifName, NicPingTestSummary* totals,
                                                NicPingTestParams parameters) {
    // The result is a list and not a status, so this goes through value_entry with the type
    // spelled out. The caller gives the list back through MORIX_FreeNicPingTestResultList.
    return morix::api::value_entry<_MORIX_NicPingTestResultList*>(
        "MORIX_NicPingTest", [&] { return nic::Nic_PingTest(ifName, totals, parameters); });
}

void MORIX_FreeNicPingTestResultList(_MORIX_NicPingTestResultList* list) {
    // There is no status to return, hence void_entry. The list must not be used after this call.
    morix::api::void_entry("MORIX_FreeNicPingTestResultList", [&] { nic::Nic_FreeNicPingTestResultList(list); });
}

MorixStatus MORIX_GetPortTestCapabilities(const char* ifName, PortTestCapabilities* capabilities) {
    return entry("MORIX_GetPortTestCapabilities", [&] { return nic::NIC_GetPortTestCapabilities(ifName, capabilities); });
}

MorixStatus MORIX_StartPortTest(const char* ifName, uint32_t* testHandle, PortTestParams parameters) {
    // The handle comes back through testHandle and is what the status, stop and destroy entries
    // take. The parameters are copied in, so the caller may reuse its structure afterwards.
    return entry("MORIX_StartPortTest", [&] { return nic::NIC_StartPortTest(ifName, testHandle, parameters); });
}

MorixStatus MORIX_StopPortTest(uint32_t testHandle) {
    // Stopping and destroying are separate operations on the same handle, so a stop alone does not
    // stand in for the destroy call.
    return entry("MORIX_StopPortTest", [&] { return nic::NIC_StopPortTest(testHandle); });
}

MorixStatus MORIX_DestroyPortTest(uint32_t testHandle) {
    // The handle comes by value, so the caller's variable keeps the old number and should not be
    // used again after this.
    return entry("MORIX_DestroyPortTest", [&] { return nic::NIC_DestroyPortTest(testHandle); });
}

MorixStatus MORIX_GetPortTestStatus(uint32_t testHandle, _morix_port_test_status* status) {
    return entry("MORIX_GetPortTestStatus", [&] { return nic::NIC_GetPortTestStatus(testHandle, status); });
}

MorixStatus MORIX_GetSRIOVStatus(_morix_adapter_t* adapter, const char* ifName, uint32_t* status) {
    // This form needs the adapter entry as well as the interface name; MORIX_GetSRIOVStatus_v2
    // works from the name alone and has room for three more values.
    return entry("MORIX_GetSRIOVStatus", [&] { return nic::NIC_GetSRIOVStatus(adapter, ifName, status); });
}

MorixStatus MORIX_GetNICDCBXParams(_morix_adapter_t* adapter, const char* ifName, uint8_t** buffer, uint32_t* size) {
    // The operation can set both the caller's buffer pointer and its size, so the caller passes
    // the addresses of two variables and not a buffer of its own.
    return entry("MORIX_GetNICDCBXParams", [&] { return nic::NIC_GetNICDCBXParams(adapter, ifName, buffer, size); });
}

MorixStatus MORIX_GetDCBXConfig(const char* ifName, MORIX__dcbx_port_config* config) {
    return entry("MORIX_GetDCBXConfig", [&] { return nic::NIC_GetDCBXConfig(ifName, config); });
}

MorixStatus MORIX_SetDCBXConfig(const char* ifName, MORIX__dcbx_port_config* config) {
    // The configuration goes by pointer even for a set, unlike in MORIX_SetWOLConfig, so the
    // operation works on the caller's own structure.
    return entry("MORIX_SetDCBXConfig", [&] { return nic::NIC_SetDCBXConfig(ifName, config); });
}

MorixStatus MORIX_GetSRIOVCapabilities(const char* ifName, morix_sriov_capabilities* first,
                                       morix_sriov_capabilities* second) {
    // Both structures have the same type, so swapping them compiles without a warning; the order
    // must match the operation's.
    return entry("MORIX_GetSRIOVCapabilities", [&] { return nic::NIC_GetSRIOVCapabilities(ifName, first, second); });
}

MorixStatus MORIX_GetSRIOVStatus_v2(const char* ifName, uint32_t* status, uint32_t* vf1, uint32_t* vf2,
                                    uint32_t* fourth) {
    // Four pointers of one type follow each other, and the compiler cannot tell them apart, so
    // their order has to be kept exactly.
    return entry("MORIX_GetSRIOVStatus_v2",
                 [&] { return nic::NIC_GetSRIOVStatus_v2(ifName, status, vf1, vf2, fourth); });
}

MorixStatus MORIX_SetSRIOVStatus(const char* ifName, uint32_t* status, uint32_t* vf1, uint32_t* vf2,
                                 uint32_t* fourth) {
    // Takes pointers in the same order as the v2 query, so the variables filled by that call can
    // be changed and passed on here.
    return entry("MORIX_SetSRIOVStatus", [&] { return nic::NIC_SetSRIOVStatus(ifName, status, vf1, vf2, fourth); });
}

MorixStatus MORIX_SRIOVGetPfInfo(const char* ifName, morix_sriov_pf_info* info, uint64_t* reserved) {
    // The reserved pointer is handed on as it came, here and in the other entries that have one;
    // nothing in this layer reads it.
    return entry("MORIX_SRIOVGetPfInfo", [&] { return nic::NIC_SRIOVGetPfInfo(ifName, info, reserved); });
}

MorixStatus MORIX_SRIOVGetVfInfo(const char* ifName, uint32_t vf, morix_sriov_vf_info* info, uint64_t* reserved) {
    return entry("MORIX_SRIOVGetVfInfo", [&] { return nic::NIC_SRIOVGetVfInfo(ifName, vf, info, reserved); });
}

MorixStatus MORIX_SRIOVCreateVfs(const char* ifName, uint32_t count, uint64_t* reserved) {
    return entry("MORIX_SRIOVCreateVfs", [&] { return nic::NIC_SRIOVCreateVfs(ifName, count, reserved); });
}

MorixStatus MORIX_SRIOVSetVfMacAddress(const char* ifName, uint32_t vf, morix_mac mac, uint64_t* reserved) {
    // The address is copied in by value, so no pointer to the caller's memory is involved.
    return entry("MORIX_SRIOVSetVfMacAddress",
                 [&] { return nic::NIC_SRIOVSetVfMacAddress(ifName, vf, mac, reserved); });
}

MorixStatus MORIX_SRIOVSetVfPortVlanId(const char* ifName, uint32_t vf, uint32_t vlan, uint64_t* reserved) {
    // The function number comes before the VLAN. Both are plain 32-bit numbers, so a swap would go
    // unnoticed by the compiler.
    return entry("MORIX_SRIOVSetVfPortVlanId",
                 [&] { return nic::NIC_SRIOVSetVfPortVlanId(ifName, vf, vlan, reserved); });
}

MorixStatus MORIX_SRIOVSetVfAntiMacSpoofChk(const char* ifName, uint32_t vf, uint32_t on, uint64_t* reserved) {
    // The switch is handed over as it came, without low_byte, unlike the flags of the entries
    // further down.
    return entry("MORIX_SRIOVSetVfAntiMacSpoofChk",
                 [&] { return nic::NIC_SRIOVSetVfAntiMacSpoofChk(ifName, vf, on, reserved); });
}

MorixStatus MORIX_SRIOVSetVfBandwidth(const char* ifName, uint32_t vf, uint32_t minimum, uint32_t maximum,
                                      uint64_t* reserved) {
    // The minimum comes first. The two limits are not compared here, so a minimum above the
    // maximum reaches the operation.
    return entry("MORIX_SRIOVSetVfBandwidth",
                 [&] { return nic::NIC_SRIOVSetVfBandwidth(ifName, vf, minimum, maximum, reserved); });
}

MorixStatus MORIX_SRIOVGetVPortInfo(const char* ifName, morix_vport_request* request, uint64_t* reserved) {
    return entry("MORIX_SRIOVGetVPortInfo", [&] { return nic::NIC_SRIOVGetVPortInfo(ifName, request, reserved); });
}

MorixStatus MORIX_GetWOLConfigV2(const char* ifName, morix_wol_config* config, uint32_t forceNonCache) {
    // The flag is cut to its low byte before the call, while the result is written into the
    // caller's structure.
    return entry("MORIX_GetWOLConfigV2",
                 [&] { return nic::NIC_GetWOLConfigV2(ifName, config, low_byte(forceNonCache)); });
}

MorixStatus MORIX_SetWOLConfig(const char* ifName, morix_wol_config config) {
    return entry("MORIX_SetWOLConfig", [&] { return nic::NIC_SetWOLConfig(ifName, config); });
}

MorixStatus MORIX_GetPXEEnabled(const char* ifName, uint8_t* enabled, uint32_t forceNonCache) {
    return entry("MORIX_GetPXEEnabled",
                 [&] { return nic::NIC_GetPXEEnabled(ifName, enabled, low_byte(forceNonCache)); });
}

MorixStatus MORIX_SetPXEEnabled(const char* ifName, uint32_t enabled) {
    // Here the cut applies to the setting itself: a value of 0x100 would arrive as 0.
    return entry("MORIX_SetPXEEnabled", [&] { return nic::NIC_SetPXEEnabled(ifName, low_byte(enabled)); });
}

MorixStatus MORIX_GetPortVLANIDV2(const char* ifName, uint32_t* vlan, uint32_t forceNonCache) {
    return entry("MORIX_GetPortVLANIDV2",
                 [&] { return nic::NIC_GetPortVLANIDV2(ifName, vlan, low_byte(forceNonCache)); });
}

MorixStatus MORIX_SetPortVLANID_V2(const char* ifName, uint32_t vlan, uint32_t needReset) {
    // Only the reset flag is cut to a byte. The VLAN number must keep its full width, since an id
    // such as 300 would otherwise turn into 44.
    return entry("MORIX_SetPortVLANID_V2",
                 [&] { return nic::NIC_SetPortVLANID_V2(ifName, vlan, low_byte(needReset)); });
}

MorixStatus MORIX_cnaGetFwMiniDumpState(const char* ifName, uint32_t* state) {
    return entry("MORIX_cnaGetFwMiniDumpState", [&] { return nic::NIC_cnaGetFwMiniDumpState(ifName, state); });
}

MorixStatus MORIX_cnaSetFwMiniDumpState(const char* ifName, uint32_t state) {
    // The state is passed in full and by value, where the query above writes it through a pointer.
    return entry("MORIX_cnaSetFwMiniDumpState", [&] { return nic::NIC_cnaSetFwMiniDumpState(ifName, state); });
}

MorixStatus MORIX_cnaGetFwMiniDumpCaptureMask(const char* ifName, uint32_t* mask) {
    return entry("MORIX_cnaGetFwMiniDumpCaptureMask",
                 [&] { return nic::NIC_cnaGetFwMiniDumpCaptureMask(ifName, mask); });
}

MorixStatus MORIX_cnaSetFwMiniDumpCaptureMask(const char* ifName, uint32_t mask) {
    // All 32 bits of the mask go through. Using low_byte here, as for the flags, would drop every
    // bit above the eighth.
    return entry("MORIX_cnaSetFwMiniDumpCaptureMask",
                 [&] { return nic::NIC_cnaSetFwMiniDumpCaptureMask(ifName, mask); });
}

}  // extern "C"

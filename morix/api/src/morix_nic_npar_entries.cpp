// The unified API's NIC partitioning, link, statistics, dump and interface
// parameter entries: each records its profiler bracket and calls its one
// back-end operation (morix_entry.h).
#include "morix/morix_api.h"

#include "morix_entry.h"
#include "nichelper.h"

namespace {

using morix::api::entry;
namespace nic = morix::api::nic;

}  // namespace

extern "C" {

// ---- Partitioning and eSwitch ----

MorixStatus MORIX_RefreshNPARInfo(_morix_adapter_t* adapter) {
    // The lambda captures the arguments by reference, so it is valid only while this call is on
    // the stack and must not be stored for later. The other entries here follow the same pattern.
    return entry("MORIX_RefreshNPARInfo", [&] { return nic::RefreshNPARInfo(adapter); });
}

MorixStatus MORIX_RefreshNPARStats(_morix_adapter_t* adapter) {
    return entry("MORIX_RefreshNPARStats", [&] { return nic::RefreshNPARStats(adapter); });
}

MorixStatus MORIX_NparSetNparConfig(_morix_adapter_t* adapter, MORIX_NPAR_CFG_V1_T config) {
    // The settings come by value, so the caller's structure cannot be changed and the status is
    // the only thing that comes back.
    return entry("MORIX_NparSetNparConfig", [&] { return nic::NparSetNparConfig(adapter, config); });
}

MorixStatus MORIX_NparSetNparConfig_V2(_morix_adapter_t* adapter, uint32_t* count, uint32_t* size, void* buffer) {
    // Nothing is checked here: null pointers and a size that does not match the buffer reach the
    // operation as they came. Count and size are pointers, so the operation can also write to
    // them.
    return entry("MORIX_NparSetNparConfig_V2", [&] { return nic::NparSetNparConfig_V2(adapter, count, size, buffer); });
}

MorixStatus MORIX_NparSetESwitchConfig(_morix_adapter_t* adapter, MORIX_NPAR_ESW_CFG_V1_T config) {
    return entry("MORIX_NparSetESwitchConfig", [&] { return nic::NparSetESwitchConfig(adapter, config); });
}

MorixStatus MORIX_NparSetESwitchConfig_V2(_morix_adapter_t* adapter, uint32_t* count, uint32_t* size,
                                          void* buffer) {
    // Takes the same argument types as the partition call above, so the compiler does not notice
    // when a buffer meant for one is given to the other.
    return entry("MORIX_NparSetESwitchConfig_V2",
                 [&] { return nic::NparSetESwitchConfig_V2(adapter, count, size, buffer); });
}

MorixStatus MORIX_NparSetPortMirrorConfig(_morix_adapter_t* adapter, _morix_port_mirror_cfg_t config) {
    return entry("MORIX_NparSetPortMirrorConfig", [&] { return nic::NparSetPortMirrorConfig(adapter, config); });
}

MorixStatus MORIX_NparK4XReadActiveNparRegion(_morix_adapter_t* adapter, uint8_t* buffer) {
    // The buffer comes without a length, so the caller must make it large enough for the whole
    // region; nothing here can detect a short one.
    return entry("MORIX_NparK4XReadActiveNparRegion", [&] { return nic::NparK4XReadActiveNparRegion(adapter, buffer); });
}

MorixStatus MORIX_NparK4XReadActiveNparRegion_V2(_morix_adapter_t* adapter, _morix_npar_buf_t* region) {
    // This form takes a structure in place of the bare byte pointer, and the matching write entry
    // takes the same type, so a region that was read can be changed and passed back.
    return entry("MORIX_NparK4XReadActiveNparRegion_V2",
                 [&] { return nic::NparK4XReadActiveNparRegion_V2(adapter, region); });
}

MorixStatus MORIX_NparK4XWriteActiveNparRegion(_morix_adapter_t* adapter, uint8_t* buffer) {
    // The length is missing here too: the operation reads from the buffer, which must hold a
    // complete region.
    return entry("MORIX_NparK4XWriteActiveNparRegion",
                 [&] { return nic::NparK4XWriteActiveNparRegion(adapter, buffer); });
}

MorixStatus MORIX_NparK4XWriteActiveNparRegion_V2(_morix_adapter_t* adapter, _morix_npar_buf_t* region) {
    return entry("MORIX_NparK4XWriteActiveNparRegion_V2",
                 [&] { return nic::NparK4XWriteActiveNparRegion_V2(adapter, region); });
}

// ---- Link, IP, FCoE linkage, statistics and dumps ----

MorixStatus MORIX_RefreshLinkProps(_morix_adapter_t* adapter) {
    return entry("MORIX_RefreshLinkProps", [&] { return nic::RefreshLinkProps(adapter); });
}

MorixStatus MORIX_RefreshEthernetStats(_morix_adapter_t* adapter) {
    return entry("MORIX_RefreshEthernetStats", [&] { return nic::RefreshEthernetStats(adapter); });
}

MorixStatus MORIX_GetNICStatistics(const void* entryOfTree, const char* ifName, MORIX_STAT_ENTRY** list,
                                   uint32_t* count) {
    // The list and its count come back through the caller's variables. entryOfTree is an untyped
    // pointer, so the compiler cannot catch an entry of the wrong kind.
    return entry("MORIX_GetNICStatistics", [&] { return nic::NIC_GetNICStatistics(entryOfTree, ifName, list, count); });
}

MorixStatus MORIX_GetFCoELinkage(const char* ifName, CNA_FCOE_LINKAGE** list, uint32_t* count) {
    return entry("MORIX_GetFCoELinkage", [&] { return nic::NIC_GetFCoELinkage(ifName, list, count); });
}

MorixStatus MORIX_GetIPProperties(const char* ifName, CNA_IP_PROPERTIES** properties) {
    // Takes a pointer to a pointer, so the operation can hand back a structure of its own, whereas
    // MORIX_GetLinkProperties works on one that the caller provides.
    return entry("MORIX_GetIPProperties", [&] { return nic::NIC_GetIPProperties(ifName, properties); });
}

MorixStatus MORIX_GetTransceiverDMIData(const char* ifName, uint8_t* buffer, uint32_t option) {
    // The option is passed in all its 32 bits, and the buffer again has no length beside it.
    return entry("MORIX_GetTransceiverDMIData", [&] { return nic::NIC_GetTransceiverDMIData(ifName, buffer, option); });
}

MorixStatus MORIX_GetLinkProperties(const char* ifName, CNA_LINK_PROPERTIES* link) {
    return entry("MORIX_GetLinkProperties", [&] { return nic::NIC_GetLinkProperties(ifName, link); });
}

MorixStatus MORIX_NicGetFirmwareDump(_morix_adapter_t* adapter, const char* ifName, const char* path, uint64_t* size,
                                     uint64_t* option) {
    // Size and option go by pointer, so the caller's variables must stay valid for the whole call.
    return entry("MORIX_NicGetFirmwareDump",
                 [&] { return nic::NIC_GetFirmwareDump(adapter, ifName, path, size, option); });
}

// ---- Interface parameters ----

MorixStatus MORIX_GetNicParams(const char* ifName, _morix_nic_params* params) {
    return entry("MORIX_GetNicParams", [&] { return nic::NIC_GetParams(ifName, params); });
}

MorixStatus MORIX_SetNicParams(const char* ifName, _morix_nic_params params) {
    // The whole structure goes to the operation, not only the changed fields. A caller who wants
    // to alter one setting should first fill the structure with MORIX_GetNicParams.
    return entry("MORIX_SetNicParams", [&] { return nic::NIC_SetParams(ifName, params); });
}

}  // extern "C"

// The NIC back end of the unified API: the NIC model builder (the first
// half of every adapter tree, from the NIC device-management library), the
// adapter-family tests, the refresh of an adapter entry's version texts,
// the MAC address texts and the management-function check. The builder
// runs under the library-wide lock; the other operations run on their
// caller's thread and open and close the library's handles within the call.
#pragma once

#include "common2_internal.h"
#include "morix/common2.h"
#include "morix/morix_api.h"
#include "morix/morixstatus.h"

#include "corvnet/corvnet.h"
#include "morix/logmessage2.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace morix::api::nic {

// A handle of the NIC library, closed when it goes.
class NicHandle {
public:
    using Close = CnaStatus (*)(CnaHandle);
    NicHandle(CnaHandle handle, Close close) : handle_(handle), close_(close) {}
    ~NicHandle() { close_(handle_); }
    NicHandle(const NicHandle&) = delete;
    NicHandle& operator=(const NicHandle&) = delete;
    CnaHandle get() const { return handle_; }

private:
    CnaHandle handle_;
    Close close_;
};

// Opens the port by its interface name, runs the library call on it and
// closes it: 22 (logged) when the port does not open, else the call's
// status.
template <class Call>
MorixStatus with_port(const char* ifName, Call&& call) {
    CnaHandle opened = 0;
    if (cnaOpenPortByIfName(ifName, &opened) != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaOpenPortByIfName call failed");
        return MORIX_STATUS_NIC_PORT_NOT_OPENED;
    }
    const NicHandle port(opened, cnaClosePort);
    return call(port.get());
}

// Every NIC function (protocol type 2) of the adapter entry, port by port
// in list order.
template <class Adapter, class Visit>
void for_each_nic_protocol(Adapter& adapter, Visit&& visit) {
    using Port = std::conditional_t<std::is_const_v<Adapter>, const _morix_phy_port_t, _morix_phy_port_t>;
    using Protocol = std::conditional_t<std::is_const_v<Adapter>, const _morix_protocol_t, _morix_protocol_t>;
    for_each_entry<_morix_phy_port_t>(adapter.PhyPortList, [&](Port& port) {
        for_each_entry<_morix_protocol_t>(port.ProtocolList, [&](Protocol& protocol) {
            if (protocol.ProtocolType == MORIX_PROTOCOL_NIC) visit(protocol);
        });
    });
}

// ---- The builder ----

// The serial ids one build keeps: of the first kMaxSerialIds management
// functions the library names (more are not looked at).
inline constexpr std::uint32_t kMaxSerialIds = 64;
using SerialId = char[CNA_SERIAL_ID_SIZE];

// Appends the NIC library's adapters, their ports and NIC functions to the
// tree: 0, or -1 (nothing appended) when the library cannot count its
// adapters. Every handle it opens is closed before it returns.
int BuildAdapterInfoForNIC(_morix_list_t* adapters);

// The adapter entry whose serial number is the properties' (the first 31
// characters, exactly); null for none or a null argument.
_morix_adapter_t* FindAdapterEntryUsingSerialNo(const _morix_list_t* adapters,
                                                const CNA_ADAPTER_PROPERTIES* properties);
// A new zero-filled adapter entry holding the properties' serial number;
// null for null properties or when memory runs short.
_morix_adapter_t* CreateAdapterEntry(const CNA_ADAPTER_PROPERTIES* properties);
// The physical port numbered the port's physical port plus 1, or null.
_morix_phy_port_t* FindPhyPortEntry(const _morix_list_t* ports, const CNA_PORT_PROPERTIES* port);
// A new physical port with that number and the interface's bus and device.
_morix_phy_port_t* CreatePhyPortEntry(const CNA_PORT_PROPERTIES* port, const CNA_IF_RESOURCES* resources);
// The protocol entry whose port properties hold the port's physical
// address and the two bytes after it, or null.
_morix_protocol_t* FindProtocolEntry(const _morix_list_t* protocols, const CNA_PORT_PROPERTIES* port);
// A new zero-filled protocol entry holding the port's physical address.
_morix_protocol_t* CreateProtocolEntry(const CNA_PORT_PROPERTIES* port);
// Fills the entry's NIC view and makes it a NIC entry (type 2).
void PopulateProtocolEntryInfo(_morix_protocol_t* protocol, std::uint32_t adapterIndex,
                               const CNA_ADAPTER_PROPERTIES* adapter, const CNA_PORT_PROPERTIES* port,
                               const CNA_VPD_INFO* vpd, const CNA_LINK_PROPERTIES* link,
                               const CNA_XGMAC_STATISTICS* xgmac, const CNA_NIC_STATISTICS* statistics,
                               const CNA_IF_RESOURCES* resources);
// Fills the adapter entry from one of its ports: identity, PCI bus, version
// texts, chip revision, management function (of the `count` first names
// and serial ids) and NIC-partition record. Run for every port, so the last
// port's values remain.
void PopulateAdapterEntryInfo(CnaHandle adapter, CnaHandle port, _morix_adapter_t* entry,
                              const CNA_ADAPTER_PROPERTIES* properties, const CNA_PORT_PROPERTIES* portProperties,
                              const CNA_NPAR_MGMT_FUNCS* names, const SerialId* serialIds, std::uint32_t count);
// Copies the model and version texts, and the boot-code version: the
// option-ROM version of a Dervaan adapter, else the PXE, FCode or EFI
// version (the first not empty), else "N/A".
void RefreshAdapterProps(_morix_adapter_t* entry, const CNA_ADAPTER_PROPERTIES* properties);
// The adapter entry's chip revision code for the adapter type
// (GetNicAdapterType), PCI device id and chip revision text; `previous`
// when the text matches no row and is no "0x…" number.
std::uint32_t chip_revision_of(std::uint32_t adapterType, std::uint32_t deviceId, const char (&text)[CNA_TEXT_SIZE],
                               std::uint32_t previous);

// ---- NIC partitioning ----

// The interface version of the management function `ifName` into the
// record (valid bit 0x1); the library's status.
CnaStatus CheckNPARMgmtFunc(const char* ifName, _morix_npar_mgmt_t* npar);
// The NIC-partition record read through the interface, which becomes the
// record's management-function interface name.
void GetNPARInformation(const char* ifName, _morix_npar_mgmt_t* npar);
// Re-reads the two eSwitch statistics descriptors (valid bits 0x100, 0x200).
void RefreshESwitchStatistics(const char* ifName, _morix_npar_mgmt_t* npar);
// NparCapable: 1 when a capability mask read has bits 31 and 1 set.
void FillNparCapable(_morix_npar_mgmt_t* npar);
// A reported part size above this fails the part like a failed call.
inline constexpr std::uint32_t kMaxNparPartSize = 16u << 20;

MorixStatus RefreshNPARInfo(_morix_adapter_t* adapter);
MorixStatus RefreshNPARStats(_morix_adapter_t* adapter);
MorixStatus NparSetNparConfig(_morix_adapter_t* adapter, const MORIX_NPAR_CFG_V1_T& config);
MorixStatus NparSetNparConfig_V2(_morix_adapter_t* adapter, std::uint32_t* count, std::uint32_t* size, void* buffer);
MorixStatus NparSetESwitchConfig(_morix_adapter_t* adapter, const MORIX_NPAR_ESW_CFG_V1_T& config);
MorixStatus NparSetESwitchConfig_V2(_morix_adapter_t* adapter, std::uint32_t* count, std::uint32_t* size,
                                    void* buffer);
MorixStatus NparSetPortMirrorConfig(_morix_adapter_t* adapter, const _morix_port_mirror_cfg_t& config);
MorixStatus NparK4XReadActiveNparRegion(_morix_adapter_t* adapter, std::uint8_t* buffer);
MorixStatus NparK4XReadActiveNparRegion_V2(_morix_adapter_t* adapter, _morix_npar_buf_t* region);
MorixStatus NparK4XWriteActiveNparRegion(_morix_adapter_t* adapter, std::uint8_t* buffer);
MorixStatus NparK4XWriteActiveNparRegion_V2(_morix_adapter_t* adapter, _morix_npar_buf_t* region);

// ---- Link, IP, FCoE linkage, statistics and dumps ----

MorixStatus RefreshLinkProps(_morix_adapter_t* adapter);
MorixStatus RefreshEthernetStats(_morix_adapter_t* adapter);
MorixStatus NIC_GetNICStatistics(const void* entry, const char* ifName, MORIX_STAT_ENTRY** list,
                                 std::uint32_t* count);
MorixStatus GetNICStatisticsInfo(const char* ifName, MORIX_STAT_ENTRY** list, std::uint32_t* count);
// The display name of a driver counter: the table's, else the driver's
// own name cut at 32 characters.
std::string driver_counter_name(std::string_view driverName);
MorixStatus NIC_GetFirmwareDump(const _morix_adapter_t* adapter, const char* ifName, const char* path,
                                std::uint64_t* size, std::uint64_t* option);
MorixStatus NIC_GetFCoELinkage(const char* ifName, CNA_FCOE_LINKAGE** list, std::uint32_t* count);
MorixStatus NIC_GetIPProperties(const char* ifName, CNA_IP_PROPERTIES** properties);
MorixStatus NIC_GetTransceiverDMIData(const char* ifName, std::uint8_t* buffer, std::uint32_t option);
MorixStatus NIC_GetLinkProperties(const char* ifName, CNA_LINK_PROPERTIES* link);

// ---- Interface parameters (the driver's ethtool interface) ----

// Counters a driver may report at most.
inline constexpr std::uint32_t kMaxDriverStatistics = 65536;
// An interface name that may form a driver path: not empty, at most 15
// characters, no "/", not "." or "..".
bool driver_if_name_ok(const char* ifName);
MorixStatus NIC_GetParams(const char* ifName, _morix_nic_params* params);
MorixStatus NIC_SetParams(const char* ifName, const _morix_nic_params& params);
MorixStatus SetMaxJumboBuffers(const char* ifName, std::uint32_t value);
MorixStatus GetMaxJumboBuffers(const char* ifName, std::uint32_t* value);
MorixStatus SetRxBuffers(const char* ifName, std::uint32_t value);
MorixStatus GetRxBuffers(const char* ifName, std::uint32_t* value);
MorixStatus SetTxBuffers(const char* ifName, std::uint32_t value);
MorixStatus GetTxBuffers(const char* ifName, std::uint32_t* value);
MorixStatus SetTSO(const char* ifName, std::uint32_t value);
MorixStatus GetTSO(const char* ifName, std::uint32_t* value);
MorixStatus SetTxCheckSumming(const char* ifName, std::uint32_t value);
MorixStatus GetTxCheckSumming(const char* ifName, std::uint32_t* value);
MorixStatus SetRxCheckSumming(const char* ifName, std::uint32_t value);
MorixStatus GetRxCheckSumming(const char* ifName, std::uint32_t* value);
MorixStatus SetCoalesce(const char* ifName, _morix_nic_params params);
MorixStatus GetCoalesce(const char* ifName, _morix_nic_params* params);

// ---- Adapter families ----

// Adapter-type codes.
inline constexpr std::uint32_t kOtherNicAdapter = 0;
inline constexpr std::uint32_t kK4Adapter = 1;
inline constexpr std::uint32_t kK4XAdapter = 2;
inline constexpr std::uint32_t kWennaAdapter = 3;
inline constexpr std::uint32_t kDrusaAdapter = 4;
// The adapter-type code of the PCI device id, the K4 family told by the
// adapter's properties (0 when they cannot be read).
std::uint32_t GetNicAdapterType(CnaHandle adapter, std::uint32_t deviceId);
std::uint32_t Nic_IsDrusaAdapter(std::uint32_t deviceId);
std::uint32_t Nic_IsWennaAdapter(std::uint32_t deviceId);
std::uint32_t Nic_IsK4XAdapter(std::uint32_t deviceId);
// Kinds of Nic_IsK4Adapter.
inline constexpr std::uint32_t kK4XKind = 0;
inline constexpr std::uint32_t kK4Kind = 1;
inline constexpr std::uint32_t kOtherKind = 2;
// 0 with the adapter's kind, 1 for a null kind, 5 when its properties
// cannot be read.
std::uint32_t Nic_IsK4Adapter(CnaHandle adapter, std::uint32_t* kind);
std::uint32_t IsDervaanDevice(std::uint32_t deviceId);
// 1 when the NIC entry of the current tree with this interface name belongs
// to a K4 adapter, 0 when it does not or no entry has the name, the status
// of Nic_IsK4Adapter when it fails.
std::uint32_t isK4Nic(const char* ifName);

// ---- Flash and VPD ----

// Writes the image file to the flash of the adapter with this NIC library
// index (update options 0 for a K4 adapter) and queues its new properties
// for the tree's NIC entries of its serial number: 0; 6 the adapter cannot
// be opened or the flash fails; the status of the K4 test or of the
// properties' re-read (the flash is then written).
MorixStatus doUpdateFlash(std::uint32_t adapterIndex, const char* imageFile, std::uint32_t options);
// The VPD of the adapter behind the entry's NIC function `ifName` as one
// text from the C allocator ("description:value;" per field, standard
// fields first): 0 (a null text for a VPD without entries), 2 no entry or
// port list, -1 no such function can be opened, 40 no memory, else the VPD
// read's status.
MorixStatus Nic_GetVpd(const _morix_adapter_t* adapter, const char* ifName, char** text, std::uint32_t* size);
// The text of a VPD record as Nic_GetVpd builds it (at most 30 entries
// read, a larger count taken as 30); empty for none.
std::string vpd_text(const CNA_VPD_INFO& vpd);
std::uint32_t PORTFW_Tag_contains_RVv(const char* keyword);
std::uint32_t PORTFW_Description_contains_UNKNOWN(const char* description);
MorixStatus NIC_GetFlashImageVersion(CNA_FLASH_VERSIONS* versions, const std::uint8_t* image, std::uint32_t size);
MorixStatus NIC_GetAdapterVersions(const char* ifName, CNA_FLASH_VERSIONS* versions);
// Copies of the library's list and text from the C allocator: 0, the
// library's status, or -1 when a copy cannot be allocated (a count of 0
// too).
MorixStatus NIC_GetFlashImageSupportedAdaptersV3(CNA_SUPPORTED_ADAPTER** list, std::uint32_t* count, char** text,
                                                 const std::uint8_t* image, std::uint32_t size);

// ---- Texts ----

// "XX:XX:XX:XX:XX:XX"; each in a buffer of its own per thread, valid until
// the same operation is called again on that thread.
const char* MACAddressToString(_morix_macaddr address);
const char* MACAddressToString2(const std::uint8_t* address);
// A NIC entry's interface name (its field need not be terminated).
std::string if_name_text(const _morix_protocol_t& protocol);

// ---- Ping test ----

_MORIX_NicPingTestResultList* Nic_PingTest(const char* ifName, NicPingTestSummary* totals,
                                           NicPingTestParams parameters);
void Nic_FreeNicPingTestResultList(_MORIX_NicPingTestResultList* list);
// 1 when the host's system name is "VMkernel", 2 for another, 0 when it
// cannot be read.
int CheckESXOSType();
// Spans of seconds and nanoseconds, clock readings of seconds and
// microseconds.
struct PingSpan {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
};
struct PingClock {
    std::int64_t sec = 0;
    std::int64_t usec = 0;
};
void time_normalize(PingSpan& time);
// The sleep from `end` until `interval` after `begin`; 0 when that point
// has passed.
void time_calc(PingSpan& result, const PingSpan& interval, const PingClock& begin, const PingClock& end);

// ---- Port tests, SR-IOV, DCBX and port settings ----
// Each opens the port by its interface name and closes it again: 2 for the
// first null argument it checks (logged), 22 when the port does not open,
// else the NIC library's status. The test-handle operations and
// NIC_GetSRIOVStatus open no port.

MorixStatus NIC_GetPortTestCapabilities(const char* ifName, CNA_PORT_TEST_CAPABILITIES* capabilities);
MorixStatus NIC_StartPortTest(const char* ifName, std::uint32_t* test, CNA_PORT_TEST_PARAMS parameters);
MorixStatus NIC_StopPortTest(std::uint32_t test);
MorixStatus NIC_DestroyPortTest(std::uint32_t test);
MorixStatus NIC_GetPortTestStatus(std::uint32_t test, CNA_PORT_TEST_STATUS* status);
MorixStatus NIC_GetSRIOVStatus(const _morix_adapter_t* adapter, const char* ifName, std::uint32_t* status);
// The raw TLVs in a buffer from CoreZMalloc, handed over on success only.
MorixStatus NIC_GetNICDCBXParams(const _morix_adapter_t* adapter, const char* ifName, std::uint8_t** buffer,
                                 std::uint32_t* size);
MorixStatus NIC_GetDCBXConfig(const char* ifName, CNA_DCBX_PORT_CONFIG* config);
MorixStatus NIC_SetDCBXConfig(const char* ifName, CNA_DCBX_PORT_CONFIG* config);
MorixStatus NIC_GetSRIOVCapabilities(const char* ifName, CNA_SRIOV_CAPABILITIES* first, CNA_SRIOV_CAPABILITIES* second);
MorixStatus NIC_GetSRIOVStatus_v2(const char* ifName, std::uint32_t* status, std::uint32_t* vf1, std::uint32_t* vf2,
                                  std::uint32_t* fourth);
MorixStatus NIC_SetSRIOVStatus(const char* ifName, std::uint32_t* status, std::uint32_t* vf1, std::uint32_t* vf2,
                               std::uint32_t* fourth);
MorixStatus NIC_SRIOVGetPfInfo(const char* ifName, CNA_SRIOV_PF_INFO* info, std::uint64_t* reserved);
MorixStatus NIC_SRIOVGetVfInfo(const char* ifName, std::uint32_t vf, CNA_SRIOV_VF_INFO* info, std::uint64_t* reserved);
MorixStatus NIC_SRIOVCreateVfs(const char* ifName, std::uint32_t count, std::uint64_t* reserved);
MorixStatus NIC_SRIOVSetVfMacAddress(const char* ifName, std::uint32_t vf, CNA_MAC_ADDR mac, std::uint64_t* reserved);
MorixStatus NIC_SRIOVSetVfPortVlanId(const char* ifName, std::uint32_t vf, std::uint32_t vlan, std::uint64_t* reserved);
MorixStatus NIC_SRIOVSetVfAntiMacSpoofChk(const char* ifName, std::uint32_t vf, std::uint32_t on,
                                          std::uint64_t* reserved);
MorixStatus NIC_SRIOVSetVfBandwidth(const char* ifName, std::uint32_t vf, std::uint32_t minimum, std::uint32_t maximum,
                                    std::uint64_t* reserved);
MorixStatus NIC_SRIOVGetVPortInfo(const char* ifName, CNA_VPORT_REQUEST* request, std::uint64_t* reserved);
MorixStatus NIC_GetWOLConfigV2(const char* ifName, CNA_WOL_CONFIG* config, std::uint8_t option);
MorixStatus NIC_SetWOLConfig(const char* ifName, CNA_WOL_CONFIG config);
MorixStatus NIC_GetPXEEnabled(const char* ifName, std::uint8_t* enabled, std::uint8_t option);
MorixStatus NIC_SetPXEEnabled(const char* ifName, std::uint8_t enabled);
MorixStatus NIC_GetPortVLANIDV2(const char* ifName, std::uint32_t* vlan, std::uint8_t option);
MorixStatus NIC_SetPortVLANID_V2(const char* ifName, std::uint32_t vlan, std::uint8_t needReset);
MorixStatus NIC_cnaGetFwMiniDumpState(const char* ifName, std::uint32_t* state);
MorixStatus NIC_cnaSetFwMiniDumpState(const char* ifName, std::uint32_t state);
MorixStatus NIC_cnaGetFwMiniDumpCaptureMask(const char* ifName, std::uint32_t* mask);
MorixStatus NIC_cnaSetFwMiniDumpCaptureMask(const char* ifName, std::uint32_t mask);

// 0: the records' layouts are asserted when the library is built.
int CheckNICStructureSizes();
// The NIC side's event poll: NIC events mark no configuration change.
void NIC_CorePollForAEN();

}  // namespace morix::api::nic

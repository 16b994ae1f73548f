// The NIC back end of the unified API: the NIC model builder (the first
// half of every adapter tree, from the NIC device-management library), the
// adapter-family tests, the refresh of an adapter entry's version texts,
// the MAC address texts and the management-function check. The builder
// runs under the library-wide lock; the other operations run on their
// caller's thread and open and close the library's handles within the call.
#pragma once

#include "morix/common2.h"

#include "corvnet/corvnet.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace morix::api::nic {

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

// ---- Texts ----

// "XX:XX:XX:XX:XX:XX"; each in a buffer of its own per thread, valid until
// the same operation is called again on that thread.
const char* MACAddressToString(_morix_macaddr address);
const char* MACAddressToString2(const std::uint8_t* address);
// A NIC entry's interface name (its field need not be terminated).
std::string if_name_text(const _morix_protocol_t& protocol);

// 0: the records' layouts are asserted when the library is built.
int CheckNICStructureSizes();
// The NIC side's event poll: NIC events mark no configuration change.
void NIC_CorePollForAEN();

}  // namespace morix::api::nic

// The FC back end of the unified API: the FC model builder (the FC half of
// every adapter tree, from the tool's device database), the lookup of the
// live record behind a caller's device copy, the deep copies of the
// database's records, the API's chip-type queries and the VPD read of the
// builder's version texts. The builder runs under the device database guard
// held exclusively; the lookups and FC operations hold it shared.
#pragma once

#include "morix/common2.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_types.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace morix::api::fc {

// A WWN as the FC back end's log lines show it: eight "%02X" bytes joined
// by "-".
std::array<char, 24> wwn_text(const std::uint8_t (&wwn)[8]);

// Copies a text of at most `from_size` characters (a record field, perhaps
// unterminated) into a tree field, cut to fit with its terminator.
template <std::size_t N>
void copy_text(char (&to)[N], const char* from, std::size_t from_size = N) {
    const std::size_t n = strnlen(from, std::min(from_size, N - 1));
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// ---- Lookup ----

// The first record of the tool device list whose node and port WWNs equal
// the copy's; null when none does. Call it with the guard held, and use
// the record only while it is held.
SDMDevice* GetSDMDevice(const MORIX_SDMDevice* device);
// The same by the two names themselves.
SDMDevice* GetSDMDevice(const std::uint8_t (&wwnn)[8], const std::uint8_t (&wwpn)[8]);

// ---- The builder ----

// Joins every port of the tool device list to the tree: one adapter per
// serial number (compared without regard to case, so that a NIC builder's
// entry is joined), one physical port per PCI bus, device and port number,
// one FC or FCoE entry per port with a deep copy of its record. 0.
int BuildAdapterInfoForFC(_morix_list_t* adapters);
_morix_adapter_t* FindAdapterEntryUsingSerialNo(const _morix_list_t* adapters, const char* serial);
// A new adapter holding the tool core's serial number of the device (31
// characters at most); null for no device or when memory runs short.
_morix_adapter_t* CreateAdapterEntry(const SDMDevice* device);
void PopulateAdapterEntryInfo(_morix_adapter_t* adapter, SDMDevice* device);
std::uint8_t GetPhyPortNumber(const SDMDevice* device);
_morix_phy_port_t* FindPhyPortEntry(const _morix_list_t* ports, const SDMDevice* device);
_morix_phy_port_t* CreatePhyPortEntry(const SDMDevice* device);
_morix_protocol_t* FindProtocolEntry(const _morix_list_t* protocols, const SDMDevice* device);
_morix_protocol_t* CreateProtocolEntry(const SDMDevice* device);
void PopulateProtocolEntryInfo(_morix_protocol_t* protocol, const SDMDevice* device);
// 0: the records' layouts are asserted when the library is built.
int CheckFCStructureSizes();

// ---- Copies ----

// Replaces `to` with a copy of `from`: its fields, its targets and their
// LUNs (new records owned by `to`); the MPI table cache zero.
void CopyToMORIXSDMDevice(const SDMDevice* from, MORIX_SDMDevice* to);
void CopyTargetList(const SDMTargetList& from, MORIX_SDMTargetList& to);
void CopyLunList(const SDMLunList& from, MORIX_SDMLunList& to);
// Free the copies a list head holds and empty it (the head is its owner's).
void FreeTargetList(MORIX_SDMTargetList& head);
void FreeLunList(MORIX_SDMLunList& head);

// ---- Chip types of the API ----

// The adapter function type of a PCI device id (6 for an unlisted id).
std::uint32_t GetAdapterFunctionType(std::uint32_t deviceId);
// The API's chip type of the device's chip: 0 for no device, 12 for an
// unlisted id.
std::uint32_t GetYDQType(const SDMDevice* device);
std::uint32_t GetYDQ4GbType(const SDMDevice* device);
std::uint32_t GetYDQ8GbType(const SDMDevice* device);
std::uint32_t GetYDQ4GbOrNewerType(const SDMDevice* device);

// ---- Version texts ----

// The multi-boot version text of the adapter being built, shared with the
// flash engine; cleared for every adapter.
inline constexpr std::size_t kMultiBootTextSize = 2048;
extern char g_multibootVersion[kMultiBootTextSize];

// Boot-code, FCode, EFI, flash firmware and multi-boot versions of the
// adapter from the device's properties, flash and VPD.
void GetHBAOptionROMVersions(_morix_adapter_t* adapter, SDMDevice* device);
// Walks the device's VPD for the multi-boot keywords (chip types above 7);
// the VPD read's status, or 1 for an older chip.
SDStatusCode GetHBAVPDData2(SDMDevice* device);
// Hands every record of the VPD image to PrintVPDField: each bounded by the
// bytes left, the walk ended by the end tag or by a record that runs past
// the image.
void PrintVPD(std::span<const std::uint8_t> vpd);
// "RM" and "V9" replace the multi-boot text with their trimmed value, "VV"
// with its raw value (2047 bytes at most); other records change nothing.
// `keyword` is empty for a tag record.
void PrintVPDField(std::string_view keyword, std::span<const std::uint8_t> value);

// ---- FC data ----

// The adapter's VPD bytes (SDGetVpd) into `buffer`, *size bytes in, the
// bytes read out; the FC library's status.
SDStatusCode FC_GetVpd(std::uint32_t handle, std::uint16_t port, std::uint8_t* buffer, std::uint32_t* size);

}  // namespace morix::api::fc

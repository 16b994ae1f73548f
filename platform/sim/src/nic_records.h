// The records the simulated host fills for the NIC library's stand-in,
// field by field (name, byte offset, size) in record order: one table per
// record, so that every record is written by explicit offset and never
// through the library's structs. The statistics tables name their counters
// as the description's counter objects do.
#pragma once

#include "records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bksim::nic_records {

using records::Field;
using records::Layout;

// clang-format off

inline constexpr Field kAdapterProperties[] = {
    {"reserved0", 0, 8},
    {"manufacturer", 8, 64},
    {"model", 72, 32},
    {"serial_number", 104, 32},
    {"driver_name", 136, 64},
    {"driver_version", 200, 32},
    {"reserved1", 232, 96},
    {"firmware_version", 328, 32},
    {"pxe_version", 360, 32},
    {"fcode_version", 392, 32},
    {"efi_version", 424, 32},
    {"option_rom_version", 456, 32},
    {"flash_firmware_version", 488, 32},
    {"reserved2", 520, 32},
    {"chip_revision", 552, 32},
    {"physical_port_count", 584, 4},
    {"reserved3", 588, 12},
    {"vendor_id", 600, 2},
    {"device_id", 602, 2},
    {"sub_vendor_id", 604, 2},
    {"sub_system_id", 606, 2},
    {"reserved4", 608, 224},
    {"flash_multiboot_version", 832, 32},
    {"reserved5", 864, 64},
};

// The VPD record: a count, then kVpdEntries entries of kVpdEntry's layout.
inline constexpr std::size_t kVpdEntries = 30;
// The entries start right behind the 4-byte count, so entry i lies at 4 + i * 213: entry 1 at 217,
// and the last, entry 29, at 6181, ending at 6394.
inline constexpr std::size_t kVpdEntriesAt = 4;
// Offsets in this table count from the start of one entry, not of the record; a writer adds the
// entry's own position first. The value of entry 1, for example, lies at 217 + 4 = 221. The entry
// size is odd (4 + 128 + 81 = 213), so entries follow each other without padding and those with an
// odd index start at odd offsets.
inline constexpr Field kVpdEntry[] = {
    {"keyword", 0, 4},
    {"value", 4, 128},
    {"description", 132, 81},
};
// The whole array is a single field here, 30 * 213 = 6390 bytes, and kVpdEntry describes its
// inside. The two reserved bytes at the end bring 6394 up to 6396, a multiple of the count's four
// bytes.
inline constexpr Field kVpd[] = {
    {"entry_count", 0, 4},
    {"entries", 4, 6390},
    {"reserved", 6394, 2},
};

// The reserved fields hold the named ones at their places: the two one-byte flags at 196 and 197
// need two bytes after them so that flow_control falls on 200. Changing a size means moving every
// offset behind it and the size in kPortPropertiesLayout as well.
inline constexpr Field kPortProperties[] = {
    {"reserved0", 0, 8},
    {"physical_addr", 8, 8},
    {"current_addr", 16, 8},
    {"locally_administered_addr", 24, 8},
    {"default_physical_addr", 32, 8},
    {"reserved1", 40, 16},
    {"if_name", 56, 64},
    {"alias", 120, 64},
    {"reserved2", 184, 4},
    {"port_index", 188, 4},
    {"phys_port_no", 192, 4},
    {"pxe_enabled", 196, 1},
    {"wol_enabled", 197, 1},
    {"reserved3", 198, 2},
    {"flow_control", 200, 4},
    {"priority_flow_control", 204, 4},
    {"reserved4", 208, 8},
    {"wol_wake_up_events", 216, 8},
    {"reserved5", 224, 656},
};

// The speed takes eight bytes while state and duplex take four each, so the error counters begin
// at 16. The reserved run from 32 fills the record up to 176 bytes.
inline constexpr Field kLinkProperties[] = {
    {"link_speed", 0, 8},
    {"link_state", 8, 4},
    {"duplex", 12, 4},
    {"rx_errors", 16, 8},
    {"tx_errors", 24, 8},
    {"reserved", 32, 144},
};
// Values of link_state and duplex.
inline constexpr std::uint32_t kLinkDown = 0;
// Down is zero, so a record that was only cleared reads as a link that is down; up has to be
// written explicitly.
inline constexpr std::uint32_t kLinkUp = 1;
// The duplex values start at 1, so a cleared duplex field is neither half nor full.
inline constexpr std::uint32_t kHalfDuplex = 1;
inline constexpr std::uint32_t kFullDuplex = 2;

// The XGMAC counters, word by word (8 bytes each).
inline constexpr Field kXgmacStatistics[] = {
    {"txPkts", 0, 8}, {"txOctets", 8, 8}, {"txMulticastPkts", 16, 8}, {"txBroadcastPkts", 24, 8},
    {"txUnicastPkts", 32, 8}, {"txControlPkts", 40, 8}, {"txPausePkts", 48, 8}, {"txPkts64Octets", 56, 8},
    {"txPkts65to127Octets", 64, 8}, {"txPkts128to255Octets", 72, 8}, {"txPkts256to511Octets", 80, 8},
    {"txPkts512to1023Octets", 88, 8}, {"txPkts1024to1518Octets", 96, 8}, {"txPkts1519toMaxOctets", 104, 8},
    {"txUndersizePkts", 112, 8}, {"txOversizePkts", 120, 8},
    {"rxOctets", 128, 8}, {"rxOctetsOK", 136, 8}, {"rxPkts", 144, 8}, {"rxPktsOK", 152, 8},
    {"rxBroadcastPkts", 160, 8}, {"rxMulticastPkts", 168, 8}, {"rxUnicastPkts", 176, 8},
    {"rxUndersizePkts", 184, 8}, {"rxOversizePkts", 192, 8}, {"rxJabberPkts", 200, 8},
    {"rxUndersizeFCSerrorPkts", 208, 8}, {"rxDropEvents", 216, 8}, {"rxFCSerrorPkts", 224, 8},
    {"rxAlignError", 232, 8}, {"rxLengthError", 240, 8}, {"rxSymbolError", 248, 8},
    {"rxInternalMACError", 256, 8}, {"rxPkts64Octets", 264, 8}, {"rxPkts65to127Octets", 272, 8},
    {"rxPkts128to255Octets", 280, 8}, {"rxPkts256to511Octets", 288, 8}, {"rxPkts512to1023Octets", 296, 8},
    {"rxPkts1024to1518Octets", 304, 8}, {"rxPkts1519toMaxOctets", 312, 8}, {"rxControlPkts", 320, 8},
    {"rxPausePkts", 328, 8},
    {"txCBFCPauseFrames0", 336, 8}, {"txCBFCPauseFrames1", 344, 8}, {"txCBFCPauseFrames2", 352, 8},
    {"txCBFCPauseFrames3", 360, 8}, {"txCBFCPauseFrames4", 368, 8}, {"txCBFCPauseFrames5", 376, 8},
    {"txCBFCPauseFrames6", 384, 8}, {"txCBFCPauseFrames7", 392, 8}, {"txFCoEPkts", 400, 8}, {"txMgmtPkts", 408, 8},
    {"rxCBFCPauseFrames0", 416, 8}, {"rxCBFCPauseFrames1", 424, 8}, {"rxCBFCPauseFrames2", 432, 8},
    {"rxCBFCPauseFrames3", 440, 8}, {"rxCBFCPauseFrames4", 448, 8}, {"rxCBFCPauseFrames5", 456, 8},
    {"rxCBFCPauseFrames6", 464, 8}, {"rxCBFCPauseFrames7", 472, 8}, {"rxFCoEPkts", 480, 8}, {"rxMgmtPkts", 488, 8},
    {"rxNICfifoDrop", 496, 8}, {"rxFCoEfifoDrop", 504, 8}, {"rxMgmtfifoDrop", 512, 8},
    {"rxPktsPriority0", 520, 8}, {"rxPktsPriority1", 528, 8}, {"rxPktsPriority2", 536, 8},
    {"rxPktsPriority3", 544, 8}, {"rxPktsPriority4", 552, 8}, {"rxPktsPriority5", 560, 8},
    {"rxPktsPriority6", 568, 8}, {"rxPktsPriority7", 576, 8},
    {"txPktsPriority0", 584, 8}, {"txPktsPriority1", 592, 8}, {"txPktsPriority2", 600, 8},
    {"txPktsPriority3", 608, 8}, {"txPktsPriority4", 616, 8}, {"txPktsPriority5", 624, 8},
    {"txPktsPriority6", 632, 8}, {"txPktsPriority7", 640, 8},
    {"rxPktsDiscardPriority0", 648, 8}, {"rxPktsDiscardPriority1", 656, 8}, {"rxPktsDiscardPriority2", 664, 8},
    {"rxPktsDiscardPriority3", 672, 8}, {"rxPktsDiscardPriority4", 680, 8}, {"rxPktsDiscardPriority5", 688, 8},
    {"rxPktsDiscardPriority6", 696, 8}, {"rxPktsDiscardPriority7", 704, 8},
    {"txCalled", 712, 8}, {"rxError", 720, 8}, {"txError", 728, 8}, {"csummed", 736, 8},
    {"rxLroFrames", 744, 8}, {"rxBytes", 752, 8}, {"txBytes", 760, 8}, {"rxLroBytes", 768, 8},
    {"lsoTxOk", 776, 8}, {"xmitOn", 784, 8}, {"xmitOff", 792, 8}, {"skbAllocFailure", 800, 8},
    {"nullRxBuf", 808, 8}, {"rxDmaMapError", 816, 8}, {"txDmaMapError", 824, 8},
    {"reserved", 832, 128},
};

// The NIC driver's counters at their word positions.
inline constexpr Field kNicStatistics[] = {
    {"lroSessions", 0, 8}, {"lsoTxOk", 8, 8}, {"skbAllocFailure", 16, 8}, {"csummed", 24, 8},
    {"reserved0", 32, 128},
    {"txFramesUcast", 160, 8}, {"txFramesMcast", 168, 8}, {"txFramesBcast", 176, 8}, {"txBytesUcast", 184, 8},
    {"txBytesMcast", 192, 8}, {"txBytesBcast", 200, 8}, {"txOk", 208, 8}, {"txErrorCnt", 216, 8},
    {"AvgTxBF", 224, 8}, {"txCalled", 232, 8}, {"txBytes", 240, 8}, {"txDmaMapError", 248, 8},
    {"xmitOn", 256, 8}, {"xmitOff", 264, 8},
    {"reserved1", 272, 128},
    {"rxFramesUcast", 400, 8}, {"rxFramesMcast", 408, 8}, {"rxFramesBcast", 416, 8}, {"rxBytesUcast", 424, 8},
    {"rxBytesMcast", 432, 8}, {"rxBytesBcast", 440, 8}, {"rxOk", 448, 8}, {"rxErrorCnt", 456, 8},
    {"AvgRxBF", 464, 8}, {"rxErrorResource", 472, 8}, {"rxLroFrames", 480, 8}, {"rxLroBytes", 488, 8},
    {"AvgLroBF", 496, 8}, {"rxBytes", 504, 8}, {"rxDmaMapError", 512, 8}, {"nullRxBuf", 520, 8},
    {"reserved2", 528, 560},
};

// The bus, device and function numbers do not follow the domain directly: sixteen reserved bytes
// lie between, which puts them at 20, 24 and 28.
inline constexpr Field kIfResources[] = {
    {"pci_domain", 0, 4},
    {"reserved", 4, 16},
    {"bus_no", 20, 4},
    {"device_no", 24, 4},
    {"function_no", 28, 4},
};

// The management-function table: kMgmtFuncNames names of kIfNameSize bytes.
inline constexpr std::size_t kIfNameSize = 64;
// Name i starts at i * kIfNameSize, so the last one, 127, takes bytes 8128 to 8191.
inline constexpr std::size_t kMgmtFuncNames = 128;
// One field covers all the names; a single name has no entry of its own, so its offset has to be
// worked out from kIfNameSize.
inline constexpr Field kMgmtFuncs[] = {{"if_names", 0, 8192}};

// The text has the same 32 bytes as serial_number in kAdapterProperties, but here it is the whole
// record and starts at offset 0.
inline constexpr Field kSerialId[] = {{"serial", 0, 32}};

// The version is the second word, not the first: a value written at offset 0 would land in the
// reserved word.
inline constexpr Field kInterfaceVersion[] = {
    {"reserved0", 0, 4},
    {"version", 4, 4},
    {"reserved", 8, 24},
};

// The flash version block: twenty 24-byte version texts.
inline constexpr Field kFlashVersions[] = {{"slots", 0, 480}};


// ---- Port tests, SR-IOV, DCBX and port settings ----

inline constexpr Field kPortTestCapabilities[] = {
    {"supported_test_id_map", 0, 4},
    {"frames_per_loop", 4, 4},
    {"loop_count_supported", 8, 1},
    {"test_data_supported", 9, 1},
    {"reserved", 10, 6},
};
// Six 4-byte words without gaps, so word n lies at 4 * n and the record ends at 24.
inline constexpr Field kPortTestStatus[] = {
    {"test_id", 0, 4}, {"passed", 4, 4}, {"failed", 8, 4},
    {"timeouts", 12, 4}, {"status", 16, 4}, {"error_code", 20, 4},
};
// One word or one byte a call answers (a test handle, a VLAN id, a flag).
inline constexpr Field kWord[] = {{"value", 0, 4}};
// Not interchangeable with kWord: writing four bytes where the caller gave room for one would
// overwrite the three bytes behind it.
inline constexpr Field kByte[] = {{"value", 0, 1}};
// The two SR-IOV capability records one call fills.
inline constexpr Field kSriovCapabilityPair[] = {
    {"reserved0", 0, 8},  {"first_max_vfs", 8, 4},   {"reserved1", 12, 20},
    {"reserved2", 32, 8}, {"second_max_vfs", 40, 4}, {"reserved3", 44, 20},
};
// Four 4-byte words; the last is named for its position alone.
inline constexpr Field kSriovStatus[] = {{"status", 0, 4}, {"vf1", 4, 4}, {"vf2", 8, 4}, {"fourth", 12, 4}};
// Software and hardware support repeat one 24-byte pattern: a one-byte flag, seven reserved bytes,
// a 4-byte count and twelve reserved bytes. The software flag at 16 and count at 24 thus have
// their hardware counterparts at 40 and 48. The two counts of virtual functions in use follow at
// 64 and 68.
inline constexpr Field kSriovPfInfo[] = {
    {"reserved0", 0, 16},           {"sw_sriov_support", 16, 1},  {"reserved1", 17, 7},
    {"sw_num_max_vfs", 24, 4},      {"reserved2", 28, 12},        {"hw_sriov_support", 40, 1},
    {"reserved3", 41, 7},           {"hw_num_max_vfs", 48, 4},    {"reserved4", 52, 12},
    {"num_active_vfs", 64, 4},      {"num_assigned_vfs", 68, 4},  {"reserved5", 72, 32},
};
// Two 256-byte texts take up bytes 40 to 551, so the flags behind them sit at 552 and 553. Six
// reserved bytes then bring vf_id to 560, back on a 4-byte boundary.
inline constexpr Field kSriovVfInfo[] = {
    {"reserved0", 0, 16},         {"mac_addr", 16, 8},         {"current_mac", 24, 8},
    {"bandwidth_min", 32, 4},     {"bandwidth_max", 36, 4},    {"vm_name", 40, 256},
    {"vf_drv_version", 296, 256}, {"anti_mac_spoof", 552, 1},  {"rss_enabled", 553, 1},
    {"reserved1", 554, 6},        {"vf_id", 560, 4},           {"num_vf_active_vports", 564, 4},
    {"vlan_id", 568, 4},          {"reserved2", 572, 532},
};
// The vport request: the function asked for, a count of 1, then the
// virtual port's record (its fields at their offsets in that record plus 24).
inline constexpr Field kVportRequest[] = {
    {"reserved0", 0, 16},        {"func_id", 16, 4},    {"entry_count", 20, 4},
    {"reserved1", 24, 16},       {"vport_id", 40, 4},   {"enabled", 44, 4},
    {"bw_min", 48, 4},           {"bw_max", 52, 4},     {"reserved2", 56, 8},
    {"mac_addr", 64, 8},         {"pvid", 72, 4},       {"mtu", 76, 4},
    {"reserved3", 80, 8},        {"vport_state", 88, 1}, {"reserved4", 89, 7},
    {"attached_func_id", 96, 4}, {"reserved5", 100, 20},
};
// Records the host keeps whole, as the library wrote them.
inline constexpr Field kDcbxConfig[] = {{"config", 0, 56}};
// A single field without inner structure: code working through this table can copy the 272 bytes
// but not address a setting within them.
inline constexpr Field kWolConfig[] = {{"config", 0, 272}};
// Both the field below and kRawDcbxTlvsLayout take their size from this constant, so the two
// cannot drift apart when it changes.
inline constexpr std::size_t kRawDcbxTlvMax = 1024;
inline constexpr Field kRawDcbxTlvs[] = {{"tlvs", 0, kRawDcbxTlvMax}};

// clang-format on

inline constexpr Layout kAdapterPropertiesLayout{"CNA_ADAPTER_PROPERTIES", 928, kAdapterProperties};
// The size is 4 bytes of count, 6390 of entries and 2 reserved.
inline constexpr Layout kVpdLayout{"CNA_VPD_INFO", 6396, kVpd};
// 213 is also the distance from one entry to the next. The assertion on kVpdEntries at the end of
// this header repeats the number as a literal, so a change here has to be made there too.
inline constexpr Layout kVpdEntryLayout{"CNA_VPD_ENTRY", 213, kVpdEntry};
inline constexpr Layout kPortPropertiesLayout{"CNA_PORT_PROPERTIES", 880, kPortProperties};
inline constexpr Layout kLinkPropertiesLayout{"CNA_LINK_PROPERTIES", 176, kLinkProperties};
// 960 bytes are 120 words: 104 counters up to offset 832, then 16 reserved words.
inline constexpr Layout kXgmacStatisticsLayout{"CNA_XGMAC_STATISTICS", 960, kXgmacStatistics};
// Some counter names also appear in kXgmacStatistics at other offsets: lsoTxOk is at 8 here and at
// 776 there, txBytes at 240 here and at 760 there. An offset looked up by name is therefore valid
// only for the layout it came from.
inline constexpr Layout kNicStatisticsLayout{"CNA_NIC_STATISTICS", 1088, kNicStatistics};
inline constexpr Layout kIfResourcesLayout{"CNA_IF_RESOURCES", 32, kIfResources};
// 8192 is 128 names of 64 bytes, which an assertion below ties to the two constants.
inline constexpr Layout kMgmtFuncsLayout{"CNA_NPAR_MGMT_FUNCS", 8192, kMgmtFuncs};
inline constexpr Layout kSerialIdLayout{"serial id", 32, kSerialId};
inline constexpr Layout kInterfaceVersionLayout{"CNA_NPAR_INTERFACE_VERSION", 32, kInterfaceVersion};
inline constexpr Layout kFlashVersionsLayout{"CNA_FLASH_VERSIONS", 480, kFlashVersions};
inline constexpr Layout kPortTestCapabilitiesLayout{"CNA_PORT_TEST_CAPABILITIES", 16, kPortTestCapabilities};
inline constexpr Layout kPortTestStatusLayout{"CNA_PORT_TEST_STATUS", 24, kPortTestStatus};
inline constexpr Layout kWordLayout{"word", 4, kWord};
inline constexpr Layout kByteLayout{"byte", 1, kByte};
// The size covers two 32-byte records lying back to back, so the second record's count is at 32 +
// 8 = 40. The buffer behind this layout has to hold both.
inline constexpr Layout kSriovCapabilityPairLayout{"CNA_SRIOV_CAPABILITIES[2]", 64, kSriovCapabilityPair};
inline constexpr Layout kSriovStatusLayout{"SR-IOV status", 16, kSriovStatus};
inline constexpr Layout kSriovPfInfoLayout{"CNA_SRIOV_PF_INFO", 104, kSriovPfInfo};
inline constexpr Layout kSriovVfInfoLayout{"CNA_SRIOV_VF_INFO", 1104, kSriovVfInfo};
// 24 bytes of request header and 96 bytes of virtual port record: vport_id at 40 is offset 16 of
// that record.
inline constexpr Layout kVportRequestLayout{"CNA_VPORT_REQUEST", 120, kVportRequest};
inline constexpr Layout kDcbxConfigLayout{"CNA_DCBX_PORT_CONFIG", 56, kDcbxConfig};
inline constexpr Layout kWolConfigLayout{"CNA_WOL_CONFIG", 272, kWolConfig};
inline constexpr Layout kRawDcbxTlvsLayout{"raw DCBX TLVs", kRawDcbxTlvMax, kRawDcbxTlvs};

using records::tiles;
// Checked at compile time, so a table whose fields and size disagree stops the build instead of
// misplacing data at run time. A layout added above is covered only once it is named in one of
// these two assertions.
static_assert(tiles(kAdapterPropertiesLayout) && tiles(kVpdLayout) && tiles(kVpdEntryLayout) &&
              tiles(kPortPropertiesLayout) && tiles(kLinkPropertiesLayout) && tiles(kXgmacStatisticsLayout) &&
              tiles(kNicStatisticsLayout) && tiles(kIfResourcesLayout) && tiles(kMgmtFuncsLayout) &&
              tiles(kSerialIdLayout) && tiles(kInterfaceVersionLayout) && tiles(kFlashVersionsLayout));
// The same check for the port test, SR-IOV, vport, DCBX and wake-on-LAN records and for the single
// word and byte.
static_assert(tiles(kPortTestCapabilitiesLayout) && tiles(kPortTestStatusLayout) && tiles(kWordLayout) &&
              tiles(kByteLayout) && tiles(kSriovCapabilityPairLayout) && tiles(kSriovStatusLayout) &&
              tiles(kSriovPfInfoLayout) && tiles(kSriovVfInfoLayout) && tiles(kVportRequestLayout) &&
              tiles(kDcbxConfigLayout) && tiles(kWolConfigLayout) && tiles(kRawDcbxTlvsLayout));
// Ties the entry count to the size of kVpd's entries field, which the tiling check does not look
// at. With 31 entries the tables would still tile, but entry 30 would start at 6394 and run past
// the 6396-byte record.
static_assert(kVpdEntriesAt + kVpdEntries * 213 == 6394);
// Likewise for the names: if kIfNameSize alone grew to 128, name 64 would already start at 8192,
// just past the end of the record.
static_assert(kMgmtFuncNames * kIfNameSize == 8192);

}  // namespace bksim::nic_records

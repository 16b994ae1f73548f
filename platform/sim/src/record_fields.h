// The records of the simulated FC driver, field by field (name, byte offset,
// size) in wire order: one table per record. Callback rows and the entry
// layouts of records.cpp are built from them.
#pragma once

#include "records.h"

#include <span>

namespace bksim::records::fields {

// One field per line, as a record's layout is read.
// clang-format off

inline constexpr Field kHbaCnt[] = {{"hba_cnt", 0, 8}, {"status", 8, 4}};

// Starts with inst, so host_no is at 8 and not at 0 as in most records here.
inline constexpr Field kHostNo[] = {{"inst", 0, 8}, {"host_no", 8, 8}, {"status", 16, 4}};

// Six 128-byte text fields fill 16 to 784 (16 + 6 * 128), which puts port_count at 784. Resizing
// one of them moves everything after it, status included.
inline constexpr Field kHbaNode[] = {
    {"host_no", 0, 8},
    {"wwnn", 8, 8},
    {"manufacturer", 16, 128},
    {"model", 144, 128},
    {"serial_num", 272, 128},
    {"driver_version", 400, 128},
    {"running_fw_version", 528, 128},
    {"running_bootcode_version", 656, 128},
    {"port_count", 784, 2},
    {"interface_type", 786, 2},
    {"flash_versions_valid", 788, 4},
    {"flash_fw_version", 792, 4},
    {"flash_bios_version", 796, 4},
    {"flash_fcode_version", 800, 4},
    {"flash_efi_version", 804, 4},
    {"status", 808, 4},
};

// The records are packed: the two one-byte FC4 fields at 32 and 33 put the 8-byte fabric_name at
// 34. A native struct with default alignment would pad there and no longer match these offsets.
inline constexpr Field kHbaPort[] = {
    {"host_no", 0, 8},
    {"wwpn", 8, 8},
    {"port_id", 16, 4},
    {"port_type", 20, 2},
    {"port_state", 22, 2},
    {"topology", 24, 2},
    {"disc_port_cnt", 26, 2},
    {"disc_tgt_cnt", 28, 2},
    {"disc_port_name_type", 30, 2},
    {"port_supported_fc4_types", 32, 1},
    {"port_active_fc4_types", 33, 1},
    {"fabric_name", 34, 8},
    {"port_supported_speed", 42, 4},
    {"port_speed", 46, 4},
    {"os_device_name", 50, 4},
    {"link_state2", 54, 2},
    {"link_state3", 56, 2},
    {"status", 58, 4},
};

// pcie_link_stat is two bytes wide, so the 4-byte fields after it sit at 50 and 54, off their
// natural alignment. The 14 reserved bytes bring status to 72.
inline constexpr Field kHbaChip[] = {
    {"host_no", 0, 8},
    {"vendor_id", 8, 2},
    {"device_id", 10, 2},
    {"sub_vendor_id", 12, 2},
    {"sub_system_id", 14, 2},
    {"pci_domain_num", 16, 2},
    {"pci_bus_num", 18, 2},
    {"pci_slot_num", 20, 2},
    {"pci_dev_func", 22, 2},
    {"io_addr", 24, 4},
    {"io_addr_len", 28, 4},
    {"mem_addr", 32, 4},
    {"mem_addr_len", 36, 4},
    {"chip_revision", 40, 2},
    {"interrupt_level", 42, 2},
    {"pcie_link_cap", 44, 4},
    {"pcie_link_stat", 48, 2},
    {"flash_block_size", 50, 4},
    {"port_num", 54, 4},
    {"reserved", 58, 14},
    {"status", 72, 4},
};

// The remote port's own status word shares its name with the record's
// driver status, so it carries its structure's name.
inline constexpr Field kDiscPort[] = {
    {"host_no", 0, 8},
    {"inst", 8, 8},
    {"wwnn", 16, 8},
    {"wwpn", 24, 8},
    {"id", 32, 4},
    {"type", 36, 2},
    {"disc_port.status", 38, 2},
    {"bus", 40, 2},
    {"target_id", 42, 2},
    {"local", 44, 1},
    {"target_type", 45, 1},
    {"loop_id", 46, 2},
    {"reserved", 48, 28},
    {"status", 76, 4},
};

// Agrees with kDiscPort up to target_id. The two bytes of lun_count at 44 then push local,
// target_type and loop_id back by two, and reserved shrinks from 28 to 26 so that status stays at
// 76. The prefixed disc_target.status is a separate two-byte field.
inline constexpr Field kDiscTarget[] = {
    {"host_no", 0, 8},
    {"inst", 8, 8},
    {"wwnn", 16, 8},
    {"wwpn", 24, 8},
    {"id", 32, 4},
    {"type", 36, 2},
    {"disc_target.status", 38, 2},
    {"bus", 40, 2},
    {"target_id", 42, 2},
    {"lun_count", 44, 2},
    {"local", 46, 1},
    {"target_type", 47, 1},
    {"loop_id", 48, 2},
    {"reserved", 50, 26},
    {"status", 76, 4},
};

// BufLength is two bytes; the reserved pair after it brings status to 16.
inline constexpr Field kAenReg[] = {
    {"host_no", 0, 8}, {"Enable", 8, 4}, {"BufLength", 12, 2}, {"reserved", 14, 2}, {"status", 16, 4},
};

// status follows the full buffer at 10 + 262144 = 262154, however little of the buffer
// response_length says is in use. The other records with large buffers work the same way.
inline constexpr Field kAenGet[] = {
    {"host_no", 0, 8},
    {"response_length", 8, 2},
    {"data_buffer", 10, 262144},
    {"status", 262154, 4},
};

// TotalDevices and ReturnListEntryCount are separate from response_length, so the header takes 20
// bytes before the buffer.
inline constexpr Field kPortSummary[] = {
    {"host_no", 0, 8},
    {"TotalDevices", 8, 4},
    {"ReturnListEntryCount", 12, 4},
    {"response_length", 16, 4},
    {"response_buffer", 20, 262144},
    {"status", 262164, 4},
};

// The four InternalFlags words are separate fields, with the index as part of the name, so each is
// reached by its full string such as "InternalFlags[2]" at 166.
inline constexpr Field kQueryDriver[] = {
    {"host_no", 0, 8},
    {"Version", 8, 128},
    {"NumOfBus", 136, 2},
    {"TargetsPerBus", 138, 2},
    {"LunsPerTarget", 140, 2},
    {"MaxTransferLen", 142, 4},
    {"MaxDataSegments", 146, 4},
    {"DmaBitAddresses", 150, 2},
    {"IoMapType", 152, 2},
    {"Attrib", 154, 4},
    {"InternalFlags[0]", 158, 4},
    {"InternalFlags[1]", 162, 4},
    {"InternalFlags[2]", 166, 4},
    {"InternalFlags[3]", 170, 4},
    {"reserved", 174, 32},
    {"status", 206, 4},
};

// The 66 reserved bytes put status at 206, the same place as in kQueryDriver, although far fewer
// fields are in use.
inline constexpr Field kQueryFw[] = {
    {"host_no", 0, 8}, {"Version", 8, 128}, {"Attrib", 136, 4}, {"reserved", 140, 66}, {"status", 206, 4},
};

// Carries link states 1 and 6; states 2 and 3 are in kHbaPort.
inline constexpr Field kHbaPortEx[] = {
    {"host_no", 0, 8}, {"link_state1", 8, 2}, {"link_state6", 10, 2}, {"reserved", 12, 60}, {"status", 72, 4},
};

// The two versions take four bytes each, unlike the 128-byte version texts of kHbaNode.
inline constexpr Field kHbaNodeEx[] = {
    {"host_no", 0, 8}, {"mpi_version", 8, 4}, {"duv_version", 12, 4}, {"reserved", 16, 120}, {"status", 136, 4},
};

// One record carries at most 2097152 bytes (2 MiB) of data, and status comes after all of it at 40
// + 2097152 = 2097192. Code that allocates a whole record needs four bytes more than that offset.
inline constexpr Field kFlash[] = {
    {"host_no", 0, 8}, {"region_len", 8, 8}, {"start_addr", 16, 8}, {"offset", 24, 8},
    {"len", 32, 8},    {"data", 40, 2097152}, {"status", 2097192, 4},
};

// The data area is fixed at 4096 bytes, so status is at 16 + 4096 = 4112 for a shorter len too.
inline constexpr Field kNvram[] = {{"host_no", 0, 8}, {"len", 8, 8}, {"data", 16, 4096}, {"status", 4112, 4}};

inline constexpr Field kResetFw[] = {{"host_no", 0, 8}, {"sub_code", 8, 4}, {"status", 12, 4}};

// capabilities is an 8-byte value at 12, which is only 4-byte aligned, so it should be read by
// bytes and not through a 64-bit pointer.
inline constexpr Field kFlashUpdateCaps[] = {
    {"host_no", 0, 8},  {"sub_code", 8, 4}, {"capabilities", 12, 8}, {"outage_duration", 20, 4},
    {"reserved", 24, 20}, {"status", 44, 4},
};

// Six one-byte fields and 31 reserved bytes leave status at the odd offset 45. Rounding it up to
// 48 would break the layout.
inline constexpr Field kActiveRegions[] = {
    {"host_no", 0, 8},
    {"ActiveGlobalRegions", 8, 1},
    {"ActiveBoardConfig", 9, 1},
    {"ActiveVpdNvram", 10, 1},
    {"ActiveNpivConfig01", 11, 1},
    {"ActiveNpivConfig23", 12, 1},
    {"ActiveNVMeParameters", 13, 1},
    {"Reserved", 14, 31},
    {"status", 45, 4},
};

// Converged interface callback 17: three region-version entries.
inline constexpr Field kCnaAdapterVersions[] = {
    {"host_no", 0, 8},
    {"length", 8, 4},
    {"reserved", 12, 4},
    {"entries[0].region", 16, 2},
    {"entries[0].sub_region", 18, 2},
    {"entries[0].location", 20, 2},
    {"entries[0].version_length", 22, 2},
    {"entries[0].version", 24, 8},
    {"entries[0].reserved", 32, 8},
    {"entries[1].region", 40, 2},
    {"entries[1].sub_region", 42, 2},
    {"entries[1].location", 44, 2},
    {"entries[1].version_length", 46, 2},
    {"entries[1].version", 48, 8},
    {"entries[1].reserved", 56, 8},
    {"entries[2].region", 64, 2},
    {"entries[2].sub_region", 66, 2},
    {"entries[2].location", 68, 2},
    {"entries[2].version_length", 70, 2},
    {"entries[2].version", 72, 8},
    {"entries[2].reserved", 80, 8},
    {"status", 88, 4},
};

// An entry layout, so it has neither host_no nor status and its offsets count from the entry's
// start. PortID is three bytes wide with ControlFlags directly behind it at 19; a 4-byte write to
// PortID would overwrite the flags. One entry is 36 + 128 = 164 bytes.
inline constexpr Field kDeviceDataEntry[] = {
    {"NodeWWN", 0, 8},
    {"PortWWN", 8, 8},
    {"PortID", 16, 3},
    {"ControlFlags", 19, 1},
    {"Bus", 20, 2},
    {"Target", 22, 2},
    {"Lun", 24, 2},
    {"reserved1", 26, 2},
    {"DeviceFlags", 28, 4},
    {"LoopID", 32, 2},
    {"BaseLunNumber", 34, 2},
    {"reserved", 36, 128},
};

// A 16-byte entry. Here host_no is four bytes at 8, not the eight bytes at 0 that the callback
// records use. RSCNInfo is three bytes, with AddrFormat completing the word.
inline constexpr Field kAsyncEvent[] = {
    {"AsyncEventCode", 0, 4}, {"RSCNInfo", 4, 3}, {"AddrFormat", 7, 1}, {"host_no", 8, 4}, {"Rsvd_1", 12, 4},
};

// Holds two ways to address a device, TargetAddr by bus, target and LUN, and FCScsiAddr by names
// and id; the prefixes keep the two Lun fields apart. Two result words follow the data, status at
// 262520 and detailStatus at 262524. That name is spelled detailstatus in kGetStats and kLoopback
// and detail_status in kBeacon, so a name copied from one table will not match another.
inline constexpr Field kScsiPassthru[] = {
    {"host_no", 0, 8},
    {"sub_code", 8, 4},
    {"TargetAddr.Bus", 12, 2},
    {"TargetAddr.Target", 14, 2},
    {"TargetAddr.Lun", 16, 2},
    {"FCScsiAddr.WWNN", 18, 8},
    {"FCScsiAddr.WWPN", 26, 8},
    {"FCScsiAddr.Id", 34, 4},
    {"FCScsiAddr.Lun", 38, 2},
    {"Direction", 40, 1},
    {"CdbLength", 41, 1},
    {"Cdb", 42, 16},
    {"Timeout", 58, 4},
    {"Reserved", 62, 52},
    {"SenseLength", 114, 2},
    {"SenseData", 116, 256},
    {"length", 372, 4},
    {"data_buffer", 376, 262144},
    {"status", 262520, 4},
    {"detailStatus", 262524, 4},
};

// Request and response lengths are separate fields, but there is a single data_buffer at 48. A
// handler that writes its answer there overwrites the request bytes, so it has to take what it
// needs from them first.
inline constexpr Field kMsiocbPassthru[] = {
    {"host_no", 0, 8},
    {"sub_code", 8, 4},
    {"WWNN", 12, 8},
    {"WWPN", 20, 8},
    {"Id", 28, 4},
    {"ValidMask", 32, 2},
    {"Lid", 34, 2},
    {"Rxid", 36, 2},
    {"AccRjt", 38, 2},
    {"Reserved", 40, 4},
    {"request_length", 44, 2},
    {"response_length", 46, 2},
    {"data_buffer", 48, 262144},
    {"status", 262192, 4},
};

// The buffer here is 1058816 bytes, not the usual 262144, which puts status at 12 + 1058816 =
// 1058828.
inline constexpr Field kLunByQ[] = {
    {"host_no", 0, 8}, {"response_length", 8, 4}, {"response_buffer", 12, 1058816}, {"status", 1058828, 4},
};

// The answer is three two-byte fields, so status lands at 22 without padding.
inline constexpr Field kWwpnToScsiAddr[] = {
    {"host_no", 0, 8}, {"wwpn", 8, 8},  {"scsi_addr.Bus", 16, 2}, {"scsi_addr.Target", 18, 2},
    {"scsi_addr.Lun", 20, 2}, {"status", 22, 4},
};

// The request fields run up to 88, padding included, and the answer has its own 72 bytes from
// there. Request and response do not overlap, so the request is still intact once the answer is
// written.
inline constexpr Field kSendElsRnid[] = {
    {"host_no", 0, 8},     {"FcAddr", 8, 8},    {"Type", 16, 2},      {"Padding", 18, 4},
    {"DataFormat", 22, 1}, {"Pad", 23, 1},      {"OptWWN", 24, 8},    {"OptPortId", 32, 4},
    {"Reserved", 36, 48},  {"Pad1", 84, 4},     {"response_buffer", 88, 72}, {"status", 160, 4},
};

// The block that is set is 84 bytes and the one kGetRnid returns is 52, so the two cannot be
// copied into each other whole.
inline constexpr Field kSetRnid[] = {{"host_no", 0, 8}, {"rnid_req", 8, 84}, {"status", 92, 4}};

inline constexpr Field kGetRnid[] = {{"host_no", 0, 8}, {"rnid_data", 8, 52}, {"status", 60, 4}};

// The list area takes 131072 bytes from 40, and another 256 reserved bytes separate it from
// status: 40 + 131072 + 256 = 131368.
inline constexpr Field kNvmeCtrlNums[] = {
    {"host_no", 0, 8},  {"WWNN", 8, 8},       {"WWPN", 16, 8},        {"Id", 24, 4},
    {"Valid", 28, 1},   {"Reserved0", 29, 1}, {"Reserved1", 30, 2},   {"Reserved2", 32, 4},
    {"ValidCtrlNumCount", 36, 4}, {"CtrlNums", 40, 131072}, {"Reserved3", 131112, 256}, {"status", 131368, 4},
};

// Differs from kNvmeCtrlNums at 30, where that table has reserved bytes and this one takes the
// two-byte CtrlNum as input. The list is smaller too, 8192 bytes, so status is at 8488.
inline constexpr Field kNvmeQueueIds[] = {
    {"host_no", 0, 8},  {"WWNN", 8, 8},     {"WWPN", 16, 8},       {"Id", 24, 4},
    {"Valid", 28, 1},   {"Reserved0", 29, 1}, {"CtrlNum", 30, 2},  {"Reserved1", 32, 4},
    {"ValidQueueIDCount", 36, 4}, {"QID", 40, 8192}, {"Reserved2", 8232, 256}, {"status", 8488, 4},
};

// CtrlNum is four bytes at 32 here but two bytes at 30 in kNvmeQueueIds, so a raw copy between the
// two records goes wrong; the value has to be moved by name. Buffer is followed by 256 reserved
// bytes before status.
inline constexpr Field kNvmePassthru[] = {
    {"host_no", 0, 8},   {"WWNN", 8, 8},       {"WWPN", 16, 8},      {"Id", 24, 4},
    {"Valid", 28, 1},    {"Direction", 29, 1}, {"Reserved", 30, 2},  {"CtrlNum", 32, 4},
    {"QueueID", 36, 4},  {"Cmd", 40, 64},      {"Timeout", 104, 4},  {"Length", 108, 4},
    {"Buffer", 112, 262144}, {"Reserved1", 262256, 256}, {"status", 262512, 4},
};

// host_nqn is a fixed 256-byte field, so reserved starts at 280 whatever the length of the name.
inline constexpr Field kNvmeHostInfo[] = {
    {"host_no", 0, 8}, {"host_id", 8, 16}, {"host_nqn", 24, 256}, {"reserved", 280, 240}, {"status", 520, 4},
};

// mbx_in and mbx_out are separate 64-byte areas at 12 and 76, each with its own count, so results
// do not overwrite the inputs.
inline constexpr Field kMbxPassthru[] = {
    {"host_no", 0, 8},   {"mbx_in_count", 8, 2}, {"mbx_out_count", 10, 2}, {"mbx_in", 12, 64},
    {"mbx_out", 76, 64}, {"reserved1", 140, 64}, {"status", 204, 4},
};

// Three groups each have version, pad and reserved fields, and the prefixes app_info, req and
// reply tell them apart. num_ports takes one byte at 44, which leaves remote_pid at 45 and much of
// what follows unaligned. The reply part starts with port_count at 81, and its entries begin at
// 114.
inline constexpr Field kSecurePortInfo[] = {
    {"host_no", 0, 8},          {"app_vid", 8, 4},        {"app_info.version", 12, 1}, {"app_info.pad", 13, 3},
    {"app_info.reserved", 16, 28}, {"num_ports", 44, 1},  {"remote_pid", 45, 4},       {"req.version", 49, 1},
    {"req.pad", 50, 3},         {"req.reserved", 53, 28}, {"port_count", 81, 1},       {"reply.version", 82, 1},
    {"reply.pad", 83, 3},       {"reply.reserved", 86, 28}, {"ports", 114, 262144},    {"status", 262258, 4},
};

// An entry of 32 header bytes and 4096 data bytes, 4128 in all. BusNumber and TargetId have one
// byte each, against two in kDiscTarget, so values above 255 do not fit.
inline constexpr Field kTgtLunDataEntry[] = {
    {"NodeName", 0, 8}, {"PortName", 8, 8}, {"LunCount", 16, 2}, {"BusNumber", 18, 1}, {"TargetId", 19, 1},
    {"DevType", 20, 1}, {"LoopId", 21, 1}, {"Reserved3", 22, 2}, {"PortId", 24, 4}, {"Reserved5", 28, 4},
    {"Data", 32, 4096},
};

// A packed entry of 19 + 28 = 47 bytes. Consecutive entries therefore start at 0, 47 and 94, with
// no common alignment, and remote_wwpn falls at 4 within each.
inline constexpr Field kAppPinfo[] = {
    {"remote_pid", 0, 4}, {"remote_wwpn", 4, 8}, {"remote_type", 12, 1}, {"remote_state", 13, 1},
    {"auth_state", 14, 1}, {"version", 15, 1},   {"pad", 16, 3},         {"reserved", 19, 28},
};

// ---- Statistics and congestion ----

inline constexpr Field kGetStats[] = {
    {"host_no", 0, 8},
    {"sub_code", 8, 4},
    {"WWPN", 12, 8},
    {"ControllerErrorCount", 20, 4},
    {"DeviceErrorCount", 24, 4},
    {"TotalIoCount", 28, 4},
    {"TotalMBytes", 32, 4},
    {"TotalLipResets", 36, 4},
    {"Reserved2", 40, 4},
    {"TotalLinkFailures", 44, 4},
    {"TotalLossOfSync", 48, 4},
    {"TotalLossOfSignals", 52, 4},
    {"PrimitiveSeqProtocolErrorCount", 56, 4},
    {"InvalidTransmissionWordCount", 60, 4},
    {"InvalidCRCCount", 64, 4},
    {"InputRequestCount", 68, 8},
    {"OutputRequestCount", 76, 8},
    {"ControlRequestCount", 84, 8},
    {"InputMBytes", 92, 8},
    {"OutputMBytes", 100, 8},
    {"TxFrames", 108, 4},
    {"RxFrames", 112, 4},
    {"NosCount", 116, 4},
    {"DumpedFrames", 120, 4},
    {"Reserved[0]", 124, 4},
    {"Reserved[1]", 128, 4},
    {"status", 132, 4},
    {"detailstatus", 136, 4},
};

inline constexpr Field kResetStats[] = {{"host_no", 0, 8}, {"status", 8, 4}};

inline constexpr Field kPrivStats[] = {{"host_no", 0, 8}, {"stats", 8, 512}, {"status", 520, 4}};

// The four-byte option moves the same 512-byte stats block from 8, as in kPrivStats, to 12, and
// status from 520 to 524.
inline constexpr Field kPrivStatsEx[] = {{"host_no", 0, 8}, {"option", 8, 4}, {"stats", 12, 512}, {"status", 524, 4}};

// Three event blocks follow each other: link_integrity from 12 to 44, delivery to 108 and
// congestion to 140. Each pads itself with its own reserved field, so a new field inside a block
// must come out of that reserve or the later blocks move.
inline constexpr Field kScmPort[] = {
    {"host_no", 0, 8},
    {"current_events", 8, 4},
    {"link_integrity.timestamp", 12, 8},
    {"link_integrity.event_type", 20, 2},
    {"link_integrity.event_modifier", 22, 2},
    {"link_integrity.event_threshold", 24, 4},
    {"link_integrity.event_count", 28, 4},
    {"link_integrity.reserved", 32, 12},
    {"delivery.timestamp", 44, 8},
    {"delivery.delivery_reason", 52, 4},
    {"delivery.deliver_frame_hdr", 56, 24},
    {"delivery.reserved", 80, 28},
    {"congestion.timestamp", 108, 8},
    {"congestion.event_type", 116, 2},
    {"congestion.event_modifier", 118, 2},
    {"congestion.event_period", 120, 4},
    {"congestion.severity", 124, 1},
    {"congestion.reserved", 125, 15},
    {"scm_congestion_alarm", 140, 8},
    {"scm_congestion_warning", 148, 8},
    {"scm_fabric_connection_flags", 156, 1},
    {"reserved", 157, 43},
    {"status", 200, 4},
};

// wwpn at 8 shifts the first two event blocks eight bytes back from their places in kScmPort, to
// 20 and 52. The peer block has no severity, so its reserve is 16 bytes instead of 15. Then come
// 17 four-byte counters from 148, which end at 148 + 17 * 4 = 216.
inline constexpr Field kScmTarget[] = {
    {"host_no", 0, 8},
    {"wwpn", 8, 8},
    {"current_events", 16, 4},
    {"link_integrity.timestamp", 20, 8},
    {"link_integrity.event_type", 28, 2},
    {"link_integrity.event_modifier", 30, 2},
    {"link_integrity.event_threshold", 32, 4},
    {"link_integrity.event_count", 36, 4},
    {"link_integrity.reserved", 40, 12},
    {"delivery.timestamp", 52, 8},
    {"delivery.delivery_reason", 60, 4},
    {"delivery.deliver_frame_hdr", 64, 24},
    {"delivery.reserved", 88, 28},
    {"peer_congestion.timestamp", 116, 8},
    {"peer_congestion.event_type", 124, 2},
    {"peer_congestion.event_modifier", 126, 2},
    {"peer_congestion.event_period", 128, 4},
    {"peer_congestion.reserved", 132, 16},
    {"link_failure_count", 148, 4},
    {"loss_of_sync_count", 152, 4},
    {"loss_of_signals_count", 156, 4},
    {"primitive_seq_protocol_err_count", 160, 4},
    {"invalid_transmission_word_count", 164, 4},
    {"invalid_crc_count", 168, 4},
    {"delivery_failure_unknown", 172, 4},
    {"delivery_timeout", 176, 4},
    {"delivery_unable_to_route", 180, 4},
    {"delivery_failure_device_specific", 184, 4},
    {"peer_congestion_clear", 188, 4},
    {"peer_congestion_lost_credit", 192, 4},
    {"peer_congestion_credit_stall", 196, 4},
    {"peer_congestion_oversubscription", 200, 4},
    {"peer_congestion_device_specific", 204, 4},
    {"link_unknown_event", 208, 4},
    {"link_device_specific_event", 212, 4},
    {"reserved", 216, 48},
    {"status", 264, 4},
};

// The four mpi_fw_lockdown words and ydq_fw_lockdown are separate 4-byte fields; 40 reserved bytes
// then bring status to 72.
inline constexpr Field kLockdown[] = {
    {"host_no", 0, 8},
    {"signature", 8, 4},
    {"mpi_fw_lockdown.config_disable_flags", 12, 4},
    {"mpi_fw_lockdown.fw_update_disable_flags", 16, 4},
    {"mpi_fw_lockdown.mpi_disable_flags", 20, 4},
    {"mpi_fw_lockdown.lockdown_support", 24, 4},
    {"ydq_fw_lockdown", 28, 4},
    {"reserved", 32, 40},
    {"status", 72, 4},
};

// The v2 counters (bk_scm_stats, then the SCMR counters) start at `base`.
#define BKSIM_SCM_V2_COUNTERS(base)                                                                    \
    {"stats.dn_unknown", (base) + 0, 8}, {"stats.dn_timeout", (base) + 8, 8},                          \
        {"stats.dn_unable_to_route", (base) + 16, 8}, {"stats.dn_device_specific", (base) + 24, 8},    \
        {"stats.li_failure_unknown", (base) + 32, 8}, {"stats.li_link_failure_count", (base) + 40, 8}, \
        {"stats.li_loss_of_sync_count", (base) + 48, 8},                                               \
        {"stats.li_loss_of_signals_count", (base) + 56, 8}, {"stats.li_prim_seq_err_count", (base) + 64, 8}, \
        {"stats.li_invalid_tx_word_count", (base) + 72, 8}, {"stats.li_invalid_crc_count", (base) + 80, 8}, \
        {"stats.li_device_specific", (base) + 88, 8}, {"stats.cn_clear", (base) + 96, 8},              \
        {"stats.cn_lost_credit", (base) + 104, 8}, {"stats.cn_credit_stall", (base) + 112, 8},         \
        {"stats.cn_oversubscription", (base) + 120, 8}, {"stats.cn_device_specific", (base) + 128, 8}, \
        {"stats.pun_count", (base) + 136, 8}, {"stats.pun_clear_count", (base) + 144, 8}
// Five 8-byte counters, 40 bytes in all, while the macro above spans 19 * 8 = 152. Neither ends in
// a comma, so the table that uses them supplies it. Adding a counter moves the end of the block,
// and the fixed offsets after each use must move with it.
#define BKSIM_SCMR_COUNTERS(base)                                                                          \
    {"rstats.throttle_cleared", (base) + 0, 8}, {"rstats.throttle_down_count", (base) + 8, 8},             \
        {"rstats.throttle_up_count", (base) + 16, 8}, {"rstats.busy_status_count", (base) + 24, 8},       \
        {"rstats.throttle_hit_low_wm", (base) + 32, 8}

// The first block covers 8 to 160, the two sev counters take 16 bytes, and the second block covers
// 176 to 216. After that the one-byte fields leave secs_since_last_event at 218 and the 8-byte FEC
// count at 225, both unaligned.
inline constexpr Field kScmPortV2[] = {
    {"host_no", 0, 8},
    BKSIM_SCM_V2_COUNTERS(8),
    {"sev.cn_alarm", 160, 8},
    {"sev.cn_warning", 168, 8},
    BKSIM_SCMR_COUNTERS(176),
    {"scm_fabric_connection_flags", 216, 1},
    {"current_state", 217, 1},
    {"secs_since_last_event", 218, 4},
    {"scm_events", 222, 1},
    {"vl_mode", 223, 1},
    {"io_throttling", 224, 1},
    {"li_uncorrectable_fec_count", 225, 8},
    {"reserved", 233, 55},
    {"status", 288, 4},
};

// There are no sev counters here, so the second block follows the first directly: 16 + 152 = 168,
// and 168 + 40 = 208 for current_state. wwpn selects the target and is what moves the first block
// from 8 to 16.
inline constexpr Field kScmTargetV2[] = {
    {"host_no", 0, 8},
    {"wwpn", 8, 8},
    BKSIM_SCM_V2_COUNTERS(16),
    BKSIM_SCMR_COUNTERS(168),
    {"current_state", 208, 1},
    {"secs_since_last_event", 209, 4},
    {"scm_events", 213, 1},
    {"vl_state", 214, 1},
    {"io_throttling", 215, 1},
    {"li_uncorrectable_fec_count", 216, 8},
    {"reserved", 224, 56},
    {"status", 280, 4},
};

#undef BKSIM_SCM_V2_COUNTERS
#undef BKSIM_SCMR_COUNTERS

// The profile is an eight-byte group from 9 to 17, starting at an odd offset because controls
// takes just one byte.
inline constexpr Field kScmHostConfig[] = {
    {"host_no", 0, 8},
    {"controls", 8, 1},
    {"profile.scmr_control_flags", 9, 1},
    {"profile.scmr_profile", 10, 1},
    {"profile.rsvd", 11, 6},
    {"reserved", 17, 15},
    {"status", 32, 4},
};

// ---- Diagnostics ----

inline constexpr Field kLoopback[] = {
    {"host_no", 0, 8},
    {"sub_code", 8, 4},
    {"lb_req.Options", 12, 2},
    {"lb_req.TransferCount", 14, 4},
    {"lb_req.IterationCount", 18, 4},
    {"lb_req.BufferLength", 22, 4},
    {"lb_req.Buffer", 26, 65536},
    {"lb_rsp.BufferLength", 65562, 4},
    {"lb_rsp.CompletionStatus", 65566, 2},
    {"lb_rsp.CrcErrorCount", 65568, 2},
    {"lb_rsp.DisparityErrorCount", 65570, 2},
    {"lb_rsp.FrameLengthErrorCount", 65572, 2},
    {"lb_rsp.IterationCountLastError", 65574, 4},
    {"lb_rsp.CommandSent", 65578, 1},
    {"lb_rsp.Buffer", 65579, 65536},
    {"status", 131115, 4},
    {"detailstatus", 131119, 4},
};

// The temperature is split into two 16-bit fields, so a reader has to combine IntTemp and
// FracTemp.
inline constexpr Field kBoardTemp[] = {
    {"host_no", 0, 8}, {"IntTemp", 8, 2}, {"FracTemp", 10, 2}, {"Reserved", 12, 60}, {"status", 72, 4},
};

inline constexpr Field kSerdesParams[] = {{"host_no", 0, 8}, {"Buffer", 8, 4096}, {"status", 4104, 4}};

// The same header and buffer sizes as the usual response records, with status at 12 + 262144 =
// 262156.
inline constexpr Field kFceTrace[] = {
    {"host_no", 0, 8}, {"response_length", 8, 4}, {"response_buffer", 12, 262144}, {"status", 262156, 4},
};

// status is not the last field here: detail_status and is_get_beacon come after it, and the record
// ends at 36. Code that takes a record's size from the end of status would cut off eight bytes.
inline constexpr Field kBeacon[] = {
    {"host_no", 0, 8}, {"State", 8, 4},          {"Reserved", 12, 12},
    {"status", 24, 4}, {"detail_status", 28, 4}, {"is_get_beacon", 32, 4},
};

inline constexpr Field kSerdesReg[] = {
    {"host_no", 0, 8}, {"cmd", 8, 2}, {"addr", 10, 2}, {"val", 12, 2}, {"status", 14, 4},
};

// addr and val grow from two to four bytes compared with kSerdesReg, which moves status from 14 to
// 18.
inline constexpr Field kSerdesRegEx[] = {
    {"host_no", 0, 8}, {"cmd", 8, 2}, {"addr", 10, 4}, {"val", 14, 4}, {"status", 18, 4},
};

inline constexpr Field kDportDiag[] = {
    {"host_no", 0, 8}, {"options", 8, 2}, {"Mbx1", 10, 2}, {"Mbx2", 12, 2},
    {"reserved", 14, 4}, {"buf", 18, 64}, {"status", 82, 4},
};

// The buffer grows from 64 bytes at 18 to 1024 bytes at 130. The mailbox fields keep their offsets
// but are spelled mbx1 and mbx2 here, against Mbx1 and Mbx2 in kDportDiag.
inline constexpr Field kDportDiagV2[] = {
    {"host_no", 0, 8}, {"options", 8, 2}, {"mbx1", 10, 2}, {"mbx2", 12, 2},
    {"reserved", 14, 116}, {"buf", 130, 1024}, {"status", 1154, 4},
};

// ---- Port services: QoS, two-wire bus, dump, credits, LUN QoS ----

inline constexpr Field kFcpPrio[] = {
    {"host_no", 0, 8}, {"sub_code", 8, 4}, {"len", 12, 8}, {"data", 20, 32768}, {"status", 32788, 4},
};

// One operation carries at most the 64 bytes of buffer, although the two-byte length could express
// more.
inline constexpr Field kI2cOp[] = {
    {"host_no", 0, 8}, {"sub_code", 8, 4}, {"device", 12, 2}, {"offset", 14, 2},
    {"option", 16, 2}, {"length", 18, 2}, {"buffer", 20, 64}, {"status", 84, 4},
};

// complete_length and length are separate: a dump larger than the 262144-byte buffer does not fit
// in one record, and offset is a field of its own.
inline constexpr Field kFwDumpOp[] = {
    {"host_no", 0, 8}, {"sub_code", 8, 4}, {"complete_length", 12, 4}, {"length", 16, 4},
    {"offset", 20, 4}, {"buffer", 24, 262144}, {"status", 262168, 4},
};

// VP holds the kVportEntry records. At 32 bytes each, its 8192 bytes have room for 256 entries,
// the last one ending at 16 + 8192 = 8208, where status begins.
inline constexpr Field kVportList[] = {
    {"host_no", 0, 8}, {"Signature", 8, 4}, {"Version", 12, 2}, {"NumOfEntries", 14, 2},
    {"VP", 16, 8192}, {"status", 8208, 4},
};

// The address block ends with a two-byte Lun, so Mode, Speed and status follow at 30, 32 and 34.
inline constexpr Field kUpdatePortParam[] = {
    {"host_no", 0, 8},          {"FCScsiAddr.WWNN", 8, 8}, {"FCScsiAddr.WWPN", 16, 8}, {"FCScsiAddr.Id", 24, 4},
    {"FCScsiAddr.Lun", 28, 2}, {"Mode", 30, 2},           {"Speed", 32, 2},           {"status", 34, 4},
};

// Two blocks share the record: qos_param from 12 to 48, used by sub-codes 2 and 3, and qos_perf
// from 48 to 96, used by sub-code 6. Each has its own WWPN and WWNN, so the prefix decides which
// one is read or answered.
inline constexpr Field kHostSideQos[] = {
    {"host_no", 0, 8},
    {"sub_code", 8, 4},
    {"qos_param.Signature", 12, 4},
    {"qos_param.Version", 16, 2},
    {"qos_param.ErrorCode", 18, 2},
    {"qos_param.WWPN", 20, 8},
    {"qos_param.WWNN", 28, 8},
    {"qos_param.SloType", 36, 2},
    {"qos_param.SloValue", 38, 2},
    {"qos_param.Reserved", 40, 8},
    {"qos_perf.Signature", 48, 4},
    {"qos_perf.Version", 52, 2},
    {"qos_perf.ErrorCode", 54, 2},
    {"qos_perf.WWPN", 56, 8},
    {"qos_perf.WWNN", 64, 8},
    {"qos_perf.InputMegaBytes", 72, 8},
    {"qos_perf.OutputMegaBytes", 80, 8},
    {"qos_perf.Reserved", 88, 8},
    {"status", 96, 4},
};

// buffer starts four bytes after num_entries, which is the 4 that serve_qos_config subtracts from
// valid_len. At 32 bytes an entry, buffer could hold 8192 of them.
inline constexpr Field kQosConfig[] = {
    {"host_no", 0, 8}, {"valid_len", 8, 8}, {"num_entries", 16, 2}, {"qos_vendor", 18, 2},
    {"buffer", 20, 262144}, {"status", 262164, 4},
};

// Has the same 32 bytes as an entry in the flash record but another field order, so the two are
// not interchangeable. This status is the entry's own byte, apart from the record's status.
inline constexpr Field kQosEntry[] = {
    {"type", 0, 1}, {"val", 1, 1}, {"status", 2, 1}, {"reserved", 3, 1}, {"wwpn", 4, 8}, {"reserved2", 12, 20},
};

// reserved fills the two names up to 32 bytes, the step from one list entry to the next.
inline constexpr Field kVportEntry[] = {{"WWPN", 0, 8}, {"WWNN", 8, 8}, {"reserved", 16, 16}};

// bbcr.status is a one-byte answer field and not the record's four-byte driver status at 24. mbx1
// sits at the odd offset 13.
inline constexpr Field kBbcrData[] = {
    {"host_no", 0, 8},
    {"bbcr.status", 8, 1},
    {"bbcr.state", 9, 1},
    {"bbcr.configured_bbscn", 10, 1},
    {"bbcr.negotiated_bbscn", 11, 1},
    {"bbcr.offline_reason_code", 12, 1},
    {"bbcr.mbx1", 13, 2},
    {"bbcr.reserved", 15, 9},
    {"status", 24, 4},
};

// The single enable byte leaves status at 9, so the record is 13 bytes long with no padding.
inline constexpr Field kLunQosEnable[] = {{"host_no", 0, 8}, {"enable", 8, 1}, {"status", 9, 4}};

// The per-LUN data is one block of 256 bytes from 24, reached as a whole under a single name.
inline constexpr Field kLunQos[] = {
    {"host_no", 0, 8}, {"wwpn", 8, 8}, {"reserved", 16, 8}, {"lun_qos_data", 24, 256}, {"status", 280, 4},
};

// ---- Converged interface ----

inline constexpr Field kCnaPort[] = {
    {"host_no", 0, 8},
    {"cna_port.vlan_id", 8, 2},
    {"cna_port.vn_port_mac_address", 10, 6},
    {"cna_port.fabric_param", 16, 2},
    {"cna_port.reserved0", 18, 2},
    {"cna_port.reserved", 20, 116},
    {"status", 136, 4},
};

// Has the same shape as kCnaXgmac and kSerdesParams, a 4096-byte block at 8 and status at 4104;
// only the block's name differs, and handlers have to use the right one.
inline constexpr Field kCnaDcbx[] = {{"host_no", 0, 8}, {"dcbx_param", 8, 4096}, {"status", 4104, 4}};

inline constexpr Field kCnaXgmac[] = {{"host_no", 0, 8}, {"xgmac_stats", 8, 4096}, {"status", 4104, 4}};

// clang-format on

}  // namespace bksim::records::fields

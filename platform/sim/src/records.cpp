#include "records.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace bksim::records {
namespace {

// Registered callbacks of the FC interface: id, record size, and how many
// detail bytes follow the status word (the status sits just before them).
struct Registration {
    std::uint64_t id;
    std::uint32_t size;
    std::uint32_t after_status;
};

constexpr Registration kFcRegistrations[] = {
    {16, 12, 0},        {17, 20, 0},       {18, 812, 0},      {19, 62, 0},      {20, 76, 0},
    {21, 2097196, 0},   {22, 2097196, 0},  {23, 4116, 0},     {24, 4116, 0},    {25, 4116, 0},
    {26, 4116, 0},      {27, 16, 0},       {28, 32792, 0},    {29, 88, 0},      {30, 262528, 4},
    {31, 262172, 0},    {32, 262196, 0},   {33, 80, 0},       {34, 80, 0},      {35, 20, 0},
    {36, 262158, 0},    {37, 140, 4},      {38, 131123, 4},   {39, 76, 0},      {40, 4108, 0},
    {41, 262160, 0},    {42, 36, 8},       {43, 262168, 0},   {44, 210, 0},     {45, 210, 0},
    {46, 1058832, 0},   {47, 26, 0},       {48, 164, 0},      {49, 96, 0},      {50, 8212, 0},
    {51, 38, 0},        {52, 100, 0},      {53, 64, 0},       {54, 18, 0},      {55, 76, 0},
    {56, 262168, 0},    {57, 140, 0},      {58, 48, 0},       {59, 28, 0},      {60, 524, 0},
    {61, 12, 0},        {62, 86, 0},       {63, 528, 0},      {64, 284, 0},     {65, 284, 0},
    {66, 13, 0},        {67, 49, 0},       {68, 204, 0},      {69, 268, 0},     {70, 76, 0},
    {71, 292, 0},       {72, 284, 0},      {73, 36, 0},       {74, 131372, 0},  {75, 8492, 0},
    {76, 262516, 0},    {77, 208, 0},      {78, 262262, 0},   {79, 1158, 0},    {80, 524, 0},
};

constexpr Registration kCnaRegistrations[] = {
    {16, 140, 0}, {17, 92, 0}, {18, 4108, 0}, {19, 4108, 0}, {20, 22, 0},
};

template <std::size_t N>
constexpr std::array<CallbackEntry, N> make_entries(const Registration (&regs)[N]) {
    std::array<CallbackEntry, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = CallbackEntry{regs[i].id, regs[i].size, regs[i].size - 4 - regs[i].after_status};
    return out;
}

constexpr auto kFcCallbacks = make_entries(kFcRegistrations);
constexpr auto kCnaCallbacks = make_entries(kCnaRegistrations);
static_assert(kFcCallbacks.size() == 65 && kFcCallbacks.front().id == 16 && kFcCallbacks.back().id == 80);
static_assert(kCnaCallbacks.size() == 5);

// ---- Record layouts, one table per record, in wire order. ----

constexpr Field kHbaCnt[] = {{"hba_cnt", 0, 8}, {"status", 8, 4}};

constexpr Field kHostNo[] = {{"inst", 0, 8}, {"host_no", 8, 8}, {"status", 16, 4}};

constexpr Field kHbaNode[] = {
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

constexpr Field kHbaPort[] = {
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

constexpr Field kHbaChip[] = {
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
constexpr Field kDiscPort[] = {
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

constexpr Field kDiscTarget[] = {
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

constexpr Field kAenReg[] = {
    {"host_no", 0, 8}, {"Enable", 8, 4}, {"BufLength", 12, 2}, {"reserved", 14, 2}, {"status", 16, 4},
};

constexpr Field kAenGet[] = {
    {"host_no", 0, 8},
    {"response_length", 8, 2},
    {"data_buffer", 10, 262144},
    {"status", 262154, 4},
};

constexpr Field kPortSummary[] = {
    {"host_no", 0, 8},
    {"TotalDevices", 8, 4},
    {"ReturnListEntryCount", 12, 4},
    {"response_length", 16, 4},
    {"response_buffer", 20, 262144},
    {"status", 262164, 4},
};

constexpr Field kQueryDriver[] = {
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

constexpr Field kQueryFw[] = {
    {"host_no", 0, 8}, {"Version", 8, 128}, {"Attrib", 136, 4}, {"reserved", 140, 66}, {"status", 206, 4},
};

constexpr Field kHbaPortEx[] = {
    {"host_no", 0, 8}, {"link_state1", 8, 2}, {"link_state6", 10, 2}, {"reserved", 12, 60}, {"status", 72, 4},
};

constexpr Field kHbaNodeEx[] = {
    {"host_no", 0, 8}, {"mpi_version", 8, 4}, {"duv_version", 12, 4}, {"reserved", 16, 120}, {"status", 136, 4},
};

constexpr Field kFlash[] = {
    {"host_no", 0, 8}, {"region_len", 8, 8}, {"start_addr", 16, 8}, {"offset", 24, 8},
    {"len", 32, 8},    {"data", 40, 2097152}, {"status", 2097192, 4},
};

constexpr Field kNvram[] = {{"host_no", 0, 8}, {"len", 8, 8}, {"data", 16, 4096}, {"status", 4112, 4}};

constexpr Field kResetFw[] = {{"host_no", 0, 8}, {"sub_code", 8, 4}, {"status", 12, 4}};

constexpr Field kFlashUpdateCaps[] = {
    {"host_no", 0, 8},  {"sub_code", 8, 4}, {"capabilities", 12, 8}, {"outage_duration", 20, 4},
    {"reserved", 24, 20}, {"status", 44, 4},
};

constexpr Field kActiveRegions[] = {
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
constexpr Field kCnaAdapterVersions[] = {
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

constexpr Field kDeviceDataEntry[] = {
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

constexpr Field kAsyncEvent[] = {
    {"AsyncEventCode", 0, 4}, {"RSCNInfo", 4, 3}, {"AddrFormat", 7, 1}, {"host_no", 8, 4}, {"Rsvd_1", 12, 4},
};

constexpr Field kScsiPassthru[] = {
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

constexpr Field kMsiocbPassthru[] = {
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

constexpr Field kLunByQ[] = {
    {"host_no", 0, 8}, {"response_length", 8, 4}, {"response_buffer", 12, 1058816}, {"status", 1058828, 4},
};

constexpr Field kWwpnToScsiAddr[] = {
    {"host_no", 0, 8}, {"wwpn", 8, 8},  {"scsi_addr.Bus", 16, 2}, {"scsi_addr.Target", 18, 2},
    {"scsi_addr.Lun", 20, 2}, {"status", 22, 4},
};

constexpr Field kSendElsRnid[] = {
    {"host_no", 0, 8},     {"FcAddr", 8, 8},    {"Type", 16, 2},      {"Padding", 18, 4},
    {"DataFormat", 22, 1}, {"Pad", 23, 1},      {"OptWWN", 24, 8},    {"OptPortId", 32, 4},
    {"Reserved", 36, 48},  {"Pad1", 84, 4},     {"response_buffer", 88, 72}, {"status", 160, 4},
};

constexpr Field kSetRnid[] = {{"host_no", 0, 8}, {"rnid_req", 8, 84}, {"status", 92, 4}};

constexpr Field kGetRnid[] = {{"host_no", 0, 8}, {"rnid_data", 8, 52}, {"status", 60, 4}};

constexpr Field kNvmeCtrlNums[] = {
    {"host_no", 0, 8},  {"WWNN", 8, 8},       {"WWPN", 16, 8},        {"Id", 24, 4},
    {"Valid", 28, 1},   {"Reserved0", 29, 1}, {"Reserved1", 30, 2},   {"Reserved2", 32, 4},
    {"ValidCtrlNumCount", 36, 4}, {"CtrlNums", 40, 131072}, {"Reserved3", 131112, 256}, {"status", 131368, 4},
};

constexpr Field kNvmeQueueIds[] = {
    {"host_no", 0, 8},  {"WWNN", 8, 8},     {"WWPN", 16, 8},       {"Id", 24, 4},
    {"Valid", 28, 1},   {"Reserved0", 29, 1}, {"CtrlNum", 30, 2},  {"Reserved1", 32, 4},
    {"ValidQueueIDCount", 36, 4}, {"QID", 40, 8192}, {"Reserved2", 8232, 256}, {"status", 8488, 4},
};

constexpr Field kNvmePassthru[] = {
    {"host_no", 0, 8},   {"WWNN", 8, 8},       {"WWPN", 16, 8},      {"Id", 24, 4},
    {"Valid", 28, 1},    {"Direction", 29, 1}, {"Reserved", 30, 2},  {"CtrlNum", 32, 4},
    {"QueueID", 36, 4},  {"Cmd", 40, 64},      {"Timeout", 104, 4},  {"Length", 108, 4},
    {"Buffer", 112, 262144}, {"Reserved1", 262256, 256}, {"status", 262512, 4},
};

constexpr Field kNvmeHostInfo[] = {
    {"host_no", 0, 8}, {"host_id", 8, 16}, {"host_nqn", 24, 256}, {"reserved", 280, 240}, {"status", 520, 4},
};

constexpr Field kMbxPassthru[] = {
    {"host_no", 0, 8},   {"mbx_in_count", 8, 2}, {"mbx_out_count", 10, 2}, {"mbx_in", 12, 64},
    {"mbx_out", 76, 64}, {"reserved1", 140, 64}, {"status", 204, 4},
};

constexpr Field kSecurePortInfo[] = {
    {"host_no", 0, 8},          {"app_vid", 8, 4},        {"app_info.version", 12, 1}, {"app_info.pad", 13, 3},
    {"app_info.reserved", 16, 28}, {"num_ports", 44, 1},  {"remote_pid", 45, 4},       {"req.version", 49, 1},
    {"req.pad", 50, 3},         {"req.reserved", 53, 28}, {"port_count", 81, 1},       {"reply.version", 82, 1},
    {"reply.pad", 83, 3},       {"reply.reserved", 86, 28}, {"ports", 114, 262144},    {"status", 262258, 4},
};

constexpr Field kTgtLunDataEntry[] = {
    {"NodeName", 0, 8}, {"PortName", 8, 8}, {"LunCount", 16, 2}, {"BusNumber", 18, 1}, {"TargetId", 19, 1},
    {"DevType", 20, 1}, {"LoopId", 21, 1}, {"Reserved3", 22, 2}, {"PortId", 24, 4}, {"Reserved5", 28, 4},
    {"Data", 32, 4096},
};

constexpr Field kAppPinfo[] = {
    {"remote_pid", 0, 4}, {"remote_wwpn", 4, 8}, {"remote_type", 12, 1}, {"remote_state", 13, 1},
    {"auth_state", 14, 1}, {"version", 15, 1},   {"pad", 16, 3},         {"reserved", 19, 28},
};

// ---- Statistics and congestion ----

constexpr Field kGetStats[] = {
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

constexpr Field kResetStats[] = {{"host_no", 0, 8}, {"status", 8, 4}};

constexpr Field kPrivStats[] = {{"host_no", 0, 8}, {"stats", 8, 512}, {"status", 520, 4}};

constexpr Field kPrivStatsEx[] = {{"host_no", 0, 8}, {"option", 8, 4}, {"stats", 12, 512}, {"status", 524, 4}};

constexpr Field kScmPort[] = {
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

constexpr Field kScmTarget[] = {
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

constexpr Field kLockdown[] = {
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
#define BKSIM_SCMR_COUNTERS(base)                                                                          \
    {"rstats.throttle_cleared", (base) + 0, 8}, {"rstats.throttle_down_count", (base) + 8, 8},             \
        {"rstats.throttle_up_count", (base) + 16, 8}, {"rstats.busy_status_count", (base) + 24, 8},       \
        {"rstats.throttle_hit_low_wm", (base) + 32, 8}

constexpr Field kScmPortV2[] = {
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

constexpr Field kScmTargetV2[] = {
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

constexpr Field kScmHostConfig[] = {
    {"host_no", 0, 8},
    {"controls", 8, 1},
    {"profile.scmr_control_flags", 9, 1},
    {"profile.scmr_profile", 10, 1},
    {"profile.rsvd", 11, 6},
    {"reserved", 17, 15},
    {"status", 32, 4},
};

// ---- Diagnostics ----

constexpr Field kLoopback[] = {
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

constexpr Field kBoardTemp[] = {
    {"host_no", 0, 8}, {"IntTemp", 8, 2}, {"FracTemp", 10, 2}, {"Reserved", 12, 60}, {"status", 72, 4},
};

constexpr Field kSerdesParams[] = {{"host_no", 0, 8}, {"Buffer", 8, 4096}, {"status", 4104, 4}};

constexpr Field kFceTrace[] = {
    {"host_no", 0, 8}, {"response_length", 8, 4}, {"response_buffer", 12, 262144}, {"status", 262156, 4},
};

constexpr Field kBeacon[] = {
    {"host_no", 0, 8}, {"State", 8, 4},          {"Reserved", 12, 12},
    {"status", 24, 4}, {"detail_status", 28, 4}, {"is_get_beacon", 32, 4},
};

constexpr Field kSerdesReg[] = {
    {"host_no", 0, 8}, {"cmd", 8, 2}, {"addr", 10, 2}, {"val", 12, 2}, {"status", 14, 4},
};

constexpr Field kSerdesRegEx[] = {
    {"host_no", 0, 8}, {"cmd", 8, 2}, {"addr", 10, 4}, {"val", 14, 4}, {"status", 18, 4},
};

constexpr Field kDportDiag[] = {
    {"host_no", 0, 8}, {"options", 8, 2}, {"Mbx1", 10, 2}, {"Mbx2", 12, 2},
    {"reserved", 14, 4}, {"buf", 18, 64}, {"status", 82, 4},
};

constexpr Field kDportDiagV2[] = {
    {"host_no", 0, 8}, {"options", 8, 2}, {"mbx1", 10, 2}, {"mbx2", 12, 2},
    {"reserved", 14, 116}, {"buf", 130, 1024}, {"status", 1154, 4},
};

// ---- Port services: QoS, two-wire bus, dump, credits, LUN QoS ----

constexpr Field kFcpPrio[] = {
    {"host_no", 0, 8}, {"sub_code", 8, 4}, {"len", 12, 8}, {"data", 20, 32768}, {"status", 32788, 4},
};

constexpr Field kI2cOp[] = {
    {"host_no", 0, 8}, {"sub_code", 8, 4}, {"device", 12, 2}, {"offset", 14, 2},
    {"option", 16, 2}, {"length", 18, 2}, {"buffer", 20, 64}, {"status", 84, 4},
};

constexpr Field kFwDumpOp[] = {
    {"host_no", 0, 8}, {"sub_code", 8, 4}, {"complete_length", 12, 4}, {"length", 16, 4},
    {"offset", 20, 4}, {"buffer", 24, 262144}, {"status", 262168, 4},
};

constexpr Field kVportList[] = {
    {"host_no", 0, 8}, {"Signature", 8, 4}, {"Version", 12, 2}, {"NumOfEntries", 14, 2},
    {"VP", 16, 8192}, {"status", 8208, 4},
};

constexpr Field kUpdatePortParam[] = {
    {"host_no", 0, 8},          {"FCScsiAddr.WWNN", 8, 8}, {"FCScsiAddr.WWPN", 16, 8}, {"FCScsiAddr.Id", 24, 4},
    {"FCScsiAddr.Lun", 28, 2}, {"Mode", 30, 2},           {"Speed", 32, 2},           {"status", 34, 4},
};

constexpr Field kHostSideQos[] = {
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

constexpr Field kQosConfig[] = {
    {"host_no", 0, 8}, {"valid_len", 8, 8}, {"num_entries", 16, 2}, {"qos_vendor", 18, 2},
    {"buffer", 20, 262144}, {"status", 262164, 4},
};

constexpr Field kQosEntry[] = {
    {"type", 0, 1}, {"val", 1, 1}, {"status", 2, 1}, {"reserved", 3, 1}, {"wwpn", 4, 8}, {"reserved2", 12, 20},
};

constexpr Field kVportEntry[] = {{"WWPN", 0, 8}, {"WWNN", 8, 8}, {"reserved", 16, 16}};

constexpr Field kBbcrData[] = {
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

constexpr Field kLunQosEnable[] = {{"host_no", 0, 8}, {"enable", 8, 1}, {"status", 9, 4}};

constexpr Field kLunQos[] = {
    {"host_no", 0, 8}, {"wwpn", 8, 8}, {"reserved", 16, 8}, {"lun_qos_data", 24, 256}, {"status", 280, 4},
};

// ---- Converged interface ----

constexpr Field kCnaPort[] = {
    {"host_no", 0, 8},
    {"cna_port.vlan_id", 8, 2},
    {"cna_port.vn_port_mac_address", 10, 6},
    {"cna_port.fabric_param", 16, 2},
    {"cna_port.reserved0", 18, 2},
    {"cna_port.reserved", 20, 116},
    {"status", 136, 4},
};

constexpr Field kCnaDcbx[] = {{"host_no", 0, 8}, {"dcbx_param", 8, 4096}, {"status", 4104, 4}};

constexpr Field kCnaXgmac[] = {{"host_no", 0, 8}, {"xgmac_stats", 8, 4096}, {"status", 4104, 4}};

// Every table covers its record exactly: fields in order, without gaps or
// overlaps, ending at the record size.
template <std::size_t N>
constexpr bool tiles(const Field (&fields)[N], std::uint32_t size) {
    std::uint32_t at = 0;
    for (const Field& f : fields) {
        if (f.offset != at || f.size == 0) return false;
        at += f.size;
    }
    return at == size;
}

static_assert(tiles(kHbaCnt, 12));
static_assert(tiles(kHostNo, 20));
static_assert(tiles(kHbaNode, 812));
static_assert(tiles(kHbaPort, 62));
static_assert(tiles(kHbaChip, 76));
static_assert(tiles(kDiscPort, 80));
static_assert(tiles(kDiscTarget, 80));
static_assert(tiles(kAenReg, 20));
static_assert(tiles(kAenGet, 262158));
static_assert(tiles(kPortSummary, 262168));
static_assert(tiles(kQueryDriver, 210));
static_assert(tiles(kQueryFw, 210));
static_assert(tiles(kHbaPortEx, 76));
static_assert(tiles(kHbaNodeEx, 140));
static_assert(tiles(kDeviceDataEntry, 164));
static_assert(tiles(kFlash, 2097196));
static_assert(tiles(kNvram, 4116));
static_assert(tiles(kResetFw, 16));
static_assert(tiles(kFlashUpdateCaps, 48));
static_assert(tiles(kActiveRegions, 49));
static_assert(tiles(kCnaAdapterVersions, 92));
static_assert(tiles(kAsyncEvent, 16));
static_assert(tiles(kScsiPassthru, 262528));
static_assert(tiles(kMsiocbPassthru, 262196));
static_assert(tiles(kLunByQ, 1058832));
static_assert(tiles(kWwpnToScsiAddr, 26));
static_assert(tiles(kSendElsRnid, 164));
static_assert(tiles(kSetRnid, 96));
static_assert(tiles(kGetRnid, 64));
static_assert(tiles(kNvmeCtrlNums, 131372));
static_assert(tiles(kNvmeQueueIds, 8492));
static_assert(tiles(kNvmePassthru, 262516));
static_assert(tiles(kNvmeHostInfo, 524));
static_assert(tiles(kMbxPassthru, 208));
static_assert(tiles(kSecurePortInfo, 262262));
static_assert(tiles(kTgtLunDataEntry, 4128));
static_assert(tiles(kAppPinfo, 47));
static_assert(tiles(kGetStats, 140));
static_assert(tiles(kResetStats, 12));
static_assert(tiles(kPrivStats, 524));
static_assert(tiles(kPrivStatsEx, 528));
static_assert(tiles(kScmPort, 204));
static_assert(tiles(kScmTarget, 268));
static_assert(tiles(kLockdown, 76));
static_assert(tiles(kScmPortV2, 292));
static_assert(tiles(kScmTargetV2, 284));
static_assert(tiles(kScmHostConfig, 36));
static_assert(tiles(kLoopback, 131123));
static_assert(tiles(kBoardTemp, 76));
static_assert(tiles(kSerdesParams, 4108));
static_assert(tiles(kFceTrace, 262160));
static_assert(tiles(kBeacon, 36));
static_assert(tiles(kSerdesReg, 18));
static_assert(tiles(kSerdesRegEx, 22));
static_assert(tiles(kDportDiag, 86));
static_assert(tiles(kDportDiagV2, 1158));
static_assert(tiles(kFcpPrio, 32792));
static_assert(tiles(kI2cOp, 88));
static_assert(tiles(kFwDumpOp, 262172));
static_assert(tiles(kVportList, 8212));
static_assert(tiles(kUpdatePortParam, 38));
static_assert(tiles(kHostSideQos, 100));
static_assert(tiles(kQosConfig, 262168));
static_assert(tiles(kQosEntry, 32));
static_assert(tiles(kVportEntry, 32));
static_assert(tiles(kBbcrData, 28));
static_assert(tiles(kLunQosEnable, 13));
static_assert(tiles(kLunQos, 284));
static_assert(tiles(kCnaPort, 140));
static_assert(tiles(kCnaDcbx, 4108));
static_assert(tiles(kCnaXgmac, 4108));

struct LayoutEntry {
    std::uint64_t id;
    Layout layout;
};

const LayoutEntry kFcLayouts[] = {
    {16, {"bk_hba_cnt_cb", 12, kHbaCnt}},
    {17, {"bk_host_no_cb", 20, kHostNo}},
    {18, {"bk_hba_node_cb", 812, kHbaNode}},
    {19, {"bk_hba_port_cb", 62, kHbaPort}},
    {20, {"bk_hba_chip_cb", 76, kHbaChip}},
    {21, {"bk_flash_cb", 2097196, kFlash}},
    {22, {"bk_flash_cb", 2097196, kFlash}},
    {23, {"bk_nvram_cb", 4116, kNvram}},
    {24, {"bk_nvram_cb", 4116, kNvram}},
    {25, {"bk_vpd_cb", 4116, kNvram}},
    {26, {"bk_vpd_cb", 4116, kNvram}},
    {27, {"bk_reset_fw_cb", 16, kResetFw}},
    {33, {"bk_disc_port_op_cb", 80, kDiscPort}},
    {34, {"bk_disc_target_op_cb", 80, kDiscTarget}},
    {35, {"bk_aen_reg_cb", 20, kAenReg}},
    {36, {"bk_aen_get_cb", 262158, kAenGet}},
    {43, {"bk_get_port_summary_cb", 262168, kPortSummary}},
    {44, {"bk_query_driver_cb", 210, kQueryDriver}},
    {45, {"bk_query_fw_cb", 210, kQueryFw}},
    {55, {"bk_hba_port_ex_cb", 76, kHbaPortEx}},
    {57, {"bk_hba_node_ex_cb", 140, kHbaNodeEx}},
    {58, {"bk_flash_update_caps_cb", 48, kFlashUpdateCaps}},
    {67, {"bk_get_active_regions_cb", 49, kActiveRegions}},
    {30, {"bk_scsi_passthru_cb", 262528, kScsiPassthru}},
    {32, {"bk_msiocb_passthru_cb", 262196, kMsiocbPassthru}},
    {46, {"bk_get_lun_by_q_cb", 1058832, kLunByQ}},
    {47, {"bk_wwpn_to_scsiaddr_cb", 26, kWwpnToScsiAddr}},
    {48, {"bk_send_els_rnid_cb", 164, kSendElsRnid}},
    {49, {"bk_set_rnid_params_cb", 96, kSetRnid}},
    {53, {"bk_get_rnid_params_cb", 64, kGetRnid}},
    {74, {"bk_nvme_ctrl_nums_cb", 131372, kNvmeCtrlNums}},
    {75, {"bk_nvme_queue_ids_cb", 8492, kNvmeQueueIds}},
    {76, {"bk_nvme_passthru_cb", 262516, kNvmePassthru}},
    {77, {"bk_mbx_passthru_cb", 208, kMbxPassthru}},
    {78, {"bk_secure_port_info_cb", 262262, kSecurePortInfo}},
    {80, {"bk_nvme_host_info_cb", 524, kNvmeHostInfo}},
    {37, {"bk_get_stats_cb", 140, kGetStats}},
    {60, {"bk_priv_stats_cb", 524, kPrivStats}},
    {61, {"bk_reset_stats_cb", 12, kResetStats}},
    {63, {"bk_priv_stats_ex_cb", 528, kPrivStatsEx}},
    {68, {"bk_scm_port_cb", 204, kScmPort}},
    {69, {"bk_scm_target_cb", 268, kScmTarget}},
    {70, {"bk_lockdown_info_cb", 76, kLockdown}},
    {71, {"bk_scm_port_v2_cb", 292, kScmPortV2}},
    {72, {"bk_scm_target_v2_cb", 284, kScmTargetV2}},
    {73, {"bk_scm_host_config_cb", 36, kScmHostConfig}},
    {38, {"bk_send_loopback_cb", 131123, kLoopback}},
    {39, {"bk_get_board_temp_cb", 76, kBoardTemp}},
    {40, {"bk_get_serdes_params_cb", 4108, kSerdesParams}},
    {41, {"bk_get_fcet_dump_cb", 262160, kFceTrace}},
    {42, {"bk_beacon_cb", 36, kBeacon}},
    {54, {"bk_serdes_reg_cb", 18, kSerdesReg}},
    {62, {"bk_dport_diag_cb", 86, kDportDiag}},
    {79, {"bk_dport_diag_v2_cb", 1158, kDportDiagV2}},
    {28, {"bk_fcp_prio_cb", 32792, kFcpPrio}},
    {29, {"bk_i2c_op_cb", 88, kI2cOp}},
    {31, {"bk_fw_dump_op_cb", 262172, kFwDumpOp}},
    {50, {"bk_get_vport_list_cb", 8212, kVportList}},
    {51, {"bk_update_port_param_cb", 38, kUpdatePortParam}},
    {52, {"bk_host_side_qos_cb", 100, kHostSideQos}},
    {56, {"bk_qos_config_cb", 262168, kQosConfig}},
    {59, {"bk_bbcr_data_cb", 28, kBbcrData}},
    {64, {"bk_lun_qos_cb", 284, kLunQos}},
    {65, {"bk_lun_qos_cb", 284, kLunQos}},
    {66, {"bk_get_lun_qos_enable_cb", 13, kLunQosEnable}},
};

const LayoutEntry kCnaLayouts[] = {
    {17, {"bk_cna_adapter_versions_cb", 92, kCnaAdapterVersions}},
    {20, {"bk_serdes_reg_ex_cb", 22, kSerdesRegEx}},
    {16, {"bk_cna_port_cb", 140, kCnaPort}},
    {18, {"bk_cna_dcbx_param_cb", 4108, kCnaDcbx}},
    {19, {"bk_cna_xgmac_stats_cb", 4108, kCnaXgmac}},
};

const Layout kDeviceDataEntryLayout{"EXT_DEVICEDATAENTRY", 164, kDeviceDataEntry};
const Layout kAsyncEventLayout{"EXT_ASYNC_EVENT", 16, kAsyncEvent};
const Layout kTgtLunDataEntryLayout{"TGT_LUN_DATA_ENTRY", 4128, kTgtLunDataEntry};
const Layout kAppPinfoLayout{"bk_app_pinfo", 47, kAppPinfo};
const Layout kQosEntryLayout{"bk_qos_entry", 32, kQosEntry};
const Layout kVportEntryLayout{"EXT_VPORT_ENTRY", 32, kVportEntry};

}  // namespace

std::span<const CallbackEntry> fc_callbacks() { return kFcCallbacks; }
std::span<const CallbackEntry> cna_callbacks() { return kCnaCallbacks; }

const CallbackEntry* find_callback(std::span<const CallbackEntry> table, std::uint64_t id) {
    const auto it = std::find_if(table.begin(), table.end(), [id](const CallbackEntry& e) { return e.id == id; });
    return it == table.end() ? nullptr : &*it;
}

const Layout* fc_layout(std::uint64_t callback_id) {
    for (const LayoutEntry& e : kFcLayouts)
        if (e.id == callback_id) return &e.layout;
    return nullptr;
}

const Layout* cna_layout(std::uint64_t callback_id) {
    for (const LayoutEntry& e : kCnaLayouts)
        if (e.id == callback_id) return &e.layout;
    return nullptr;
}

const Layout& device_data_entry_layout() { return kDeviceDataEntryLayout; }
const Layout& async_event_layout() { return kAsyncEventLayout; }
const Layout& tgt_lun_data_entry_layout() { return kTgtLunDataEntryLayout; }
const Layout& app_pinfo_layout() { return kAppPinfoLayout; }
const Layout& qos_entry_layout() { return kQosEntryLayout; }
const Layout& vport_entry_layout() { return kVportEntryLayout; }

const Field* find_field(const Layout& layout, std::string_view name) {
    for (const Field& f : layout.fields)
        if (f.name == name) return &f;
    return nullptr;
}

void put_le(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
    if (offset > bytes.size() || width > bytes.size() - offset) throw std::out_of_range("record write past its end");
    for (std::size_t i = 0; i < width; ++i) {
        bytes[offset + i] = i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
    }
}

std::uint64_t get_le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    if (width > 8 || offset > bytes.size() || width > bytes.size() - offset)
        throw std::out_of_range("record read past its end");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

RecordRef::RecordRef(std::span<std::uint8_t> bytes, const Layout& layout, std::size_t base)
    : bytes_(bytes), layout_(&layout), base_(base) {
    if (base > bytes.size() || layout.size > bytes.size() - base)
        throw std::out_of_range(std::string(layout.name) + " does not fit its buffer");
}

std::span<std::uint8_t> RecordRef::field_bytes(std::string_view field) const {
    const Field* f = find_field(*layout_, field);
    if (f == nullptr) throw std::logic_error(std::string(layout_->name) + " has no field " + std::string(field));
    return bytes_.subspan(base_ + f->offset, f->size);
}

void RecordRef::put(std::string_view field, std::uint64_t value) {
    const auto bytes = field_bytes(field);
    put_le(bytes, 0, bytes.size(), value);
}

void RecordRef::put_bytes(std::string_view field, std::span<const std::uint8_t> data) {
    const auto bytes = field_bytes(field);
    if (data.size() > bytes.size())
        throw std::length_error(std::string(field) + " holds " + std::to_string(bytes.size()) + " bytes");
    std::copy(data.begin(), data.end(), bytes.begin());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(data.size()), bytes.end(), std::uint8_t{0});
}

void RecordRef::put_text(std::string_view field, std::string_view text) {
    const auto bytes = field_bytes(field);
    if (text.size() >= bytes.size())
        throw std::length_error(std::string(field) + " holds texts of at most " + std::to_string(bytes.size() - 1) +
                                " bytes");
    put_bytes(field, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint64_t RecordRef::get(std::string_view field) const {
    const auto bytes = field_bytes(field);
    return get_le(bytes, 0, bytes.size());
}

RecordRef RecordRef::entry(const Layout& layout, std::size_t offset) const {
    return RecordRef(bytes_, layout, base_ + offset);
}

}  // namespace bksim::records

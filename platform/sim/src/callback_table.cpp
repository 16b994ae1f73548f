/*
 * Constant tables tie each callback id of two interfaces to its record layout, handler and
 * options, and the lookups below search them. A caller picks an interface through its accessor or
 * by name, finds the row by id, and reads from that row how to lay out and serve the call. Static
 * assertions check the rows during compilation, so a row out of order, without a handler or with a
 * record that does not add up stops the build. The tables have static storage, so lookups need no
 * set-up call and the pointers they return stay valid while the program runs.
 */
#include "callback_table.h"

#include "record_fields.h"

#include <algorithm>

namespace bksim {
namespace {

using namespace records::fields;

// The FC interface "bknativefc": callbacks 16 to 80, in registration order.
constexpr Callback kFcCallbacks[] = {
    {16, {"bk_hba_cnt_cb", 12, kHbaCnt}, serve_port_count, {.out_only = true}},
    {17, {"bk_host_no_cb", 20, kHostNo}, serve_host_number},
    {18, {"bk_hba_node_cb", 812, kHbaNode}, serve_node},
    {19, {"bk_hba_port_cb", 62, kHbaPort}, serve_port, {.follows_link = true}},
    {20, {"bk_hba_chip_cb", 76, kHbaChip}, serve_chip},
    {21, {"bk_flash_cb", 2097196, kFlash}, serve_read_flash},
    {22, {"bk_flash_cb", 2097196, kFlash}, serve_write_flash},
    {23, {"bk_nvram_cb", 4116, kNvram}, serve_read_nvram},
    {24, {"bk_nvram_cb", 4116, kNvram}, serve_write_nvram},
    {25, {"bk_vpd_cb", 4116, kNvram}, serve_read_vpd},
    {26, {"bk_vpd_cb", 4116, kNvram}, serve_write_vpd},
    {27, {"bk_reset_fw_cb", 16, kResetFw}, serve_reset},
    {28, {"bk_fcp_prio_cb", 32792, kFcpPrio}, serve_fcp_prio},
    {29, {"bk_i2c_op_cb", 88, kI2cOp}, serve_i2c},
    {30, {"bk_scsi_passthru_cb", 262528, kScsiPassthru}, serve_scsi_passthru, {.after_status = 4}},
    {31, {"bk_fw_dump_op_cb", 262172, kFwDumpOp}, serve_fw_dump},
    {32, {"bk_msiocb_passthru_cb", 262196, kMsiocbPassthru}, serve_msiocb_passthru},
    {33, {"bk_disc_port_op_cb", 80, kDiscPort}, serve_disc_port},
    {34, {"bk_disc_target_op_cb", 80, kDiscTarget}, serve_disc_target},
    {35, {"bk_aen_reg_cb", 20, kAenReg}, serve_event_registration},
    {36, {"bk_aen_get_cb", 262158, kAenGet}, serve_event_fetch, {.follows_link = true}},
    {37,
     {"bk_get_stats_cb", 140, kGetStats},
     serve_statistics,
     {.after_status = 4, .counters = kPortCounters | kRemoteCounters}},
    {38, {"bk_send_loopback_cb", 131123, kLoopback}, serve_loopback, {.after_status = 4}},
    {39, {"bk_get_board_temp_cb", 76, kBoardTemp}, serve_board_temp, {.counters = kPortCounters}},
    {40, {"bk_get_serdes_params_cb", 4108, kSerdesParams}, serve_serdes_params},
    {41, {"bk_get_fcet_dump_cb", 262160, kFceTrace}, serve_fce_trace},
    {42, {"bk_beacon_cb", 36, kBeacon}, serve_beacon, {.after_status = 8}},
    {43, {"bk_get_port_summary_cb", 262168, kPortSummary}, serve_port_summary},
    {44, {"bk_query_driver_cb", 210, kQueryDriver}, serve_driver},
    {45, {"bk_query_fw_cb", 210, kQueryFw}, serve_firmware},
    {46, {"bk_get_lun_by_q_cb", 1058832, kLunByQ}, serve_tgt_lun_list},
    {47, {"bk_wwpn_to_scsiaddr_cb", 26, kWwpnToScsiAddr}, serve_wwpn_to_scsiaddr},
    {48, {"bk_send_els_rnid_cb", 164, kSendElsRnid}, serve_send_rnid},
    {49, {"bk_set_rnid_params_cb", 96, kSetRnid}, serve_set_rnid},
    {50, {"bk_get_vport_list_cb", 8212, kVportList}, serve_vport_list},
    {51, {"bk_update_port_param_cb", 38, kUpdatePortParam}, serve_port_param},
    {52, {"bk_host_side_qos_cb", 100, kHostSideQos}, serve_host_side_qos},
    {53, {"bk_get_rnid_params_cb", 64, kGetRnid}, serve_get_rnid},
    {54, {"bk_serdes_reg_cb", 18, kSerdesReg}, serve_serdes_reg},
    {55, {"bk_hba_port_ex_cb", 76, kHbaPortEx}, serve_port_ex, {.follows_link = true}},
    {56, {"bk_qos_config_cb", 262168, kQosConfig}, serve_qos_config},
    {57, {"bk_hba_node_ex_cb", 140, kHbaNodeEx}, serve_node_ex},
    {58, {"bk_flash_update_caps_cb", 48, kFlashUpdateCaps}, serve_update_caps},
    {59, {"bk_bbcr_data_cb", 28, kBbcrData}, serve_bbcr},
    {60, {"bk_priv_stats_cb", 524, kPrivStats}, serve_private_statistics},
    {61, {"bk_reset_stats_cb", 12, kResetStats}, serve_reset_statistics},
    {62, {"bk_dport_diag_cb", 86, kDportDiag}, serve_dport},
    {63, {"bk_priv_stats_ex_cb", 528, kPrivStatsEx}, serve_private_statistics_group},
    {64, {"bk_lun_qos_cb", 284, kLunQos}, serve_set_lun_qos},
    {65, {"bk_lun_qos_cb", 284, kLunQos}, serve_get_lun_qos},
    {66, {"bk_get_lun_qos_enable_cb", 13, kLunQosEnable}, serve_lun_qos_enable},
    {67, {"bk_get_active_regions_cb", 49, kActiveRegions}, serve_active_regions},
    {68, {"bk_scm_port_cb", 204, kScmPort}, serve_scm_port, {.counters = kPortCounters}},
    {69, {"bk_scm_target_cb", 268, kScmTarget}, serve_scm_target, {.counters = kRemoteCounters}},
    {70, {"bk_lockdown_info_cb", 76, kLockdown}, serve_lockdown},
    {71, {"bk_scm_port_v2_cb", 292, kScmPortV2}, serve_scm_port_v2, {.counters = kPortCounters}},
    {72, {"bk_scm_target_v2_cb", 284, kScmTargetV2}, serve_scm_target_v2, {.counters = kRemoteCounters}},
    {73, {"bk_scm_host_config_cb", 36, kScmHostConfig}, serve_scm_host_config},
    {74, {"bk_nvme_ctrl_nums_cb", 131372, kNvmeCtrlNums}, serve_nvme_ctrl_nums},
    {75, {"bk_nvme_queue_ids_cb", 8492, kNvmeQueueIds}, serve_nvme_queue_ids},
    {76, {"bk_nvme_passthru_cb", 262516, kNvmePassthru}, serve_nvme_passthru},
    {77, {"bk_mbx_passthru_cb", 208, kMbxPassthru}, serve_mailbox},
    {78, {"bk_secure_port_info_cb", 262262, kSecurePortInfo}, serve_secure_port_info},
    {79, {"bk_dport_diag_v2_cb", 1158, kDportDiagV2}, serve_dport_v2},
    {80, {"bk_nvme_host_info_cb", 524, kNvmeHostInfo}, serve_nvme_host_info},
};

// The converged interface "bknativefc_cna": callbacks 16 to 20.
constexpr Callback kCnaCallbacks[] = {
    {16, {"bk_cna_port_cb", 140, kCnaPort}, serve_cna_port},
    {17, {"bk_cna_adapter_versions_cb", 92, kCnaAdapterVersions}, serve_cna_versions},
    {18, {"bk_cna_dcbx_param_cb", 4108, kCnaDcbx}, serve_cna_dcbx},
    {19, {"bk_cna_xgmac_stats_cb", 4108, kCnaXgmac}, serve_cna_xgmac},
    {20, {"bk_serdes_reg_ex_cb", 22, kSerdesRegEx}, serve_serdes_reg_ex},
};

// Rows in ascending id order, each with a handler (every registered
// callback is served) and its record covered exactly by its fields with its
// status word inside.
constexpr bool well_formed(std::span<const Callback> rows) {
    // An empty table passes, which is why find() tests for emptiness before it looks at the first
    // row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Callback& c = rows[i];
        // Strictly rising also rules out duplicates, so an id names at most one row of its
        // interface.
        if (i > 0 && rows[i - 1].id >= c.id) return false;
        if (c.serve.port == nullptr && c.serve.host == nullptr) return false;
        if (!tiles(c.record.fields, c.record.size)) return false;
        // status_offset() computes size - 4 - after_status in unsigned arithmetic; a record too
        // short for both parts would wrap to a huge offset. For callback 38 it gives 131123 - 4 -
        // 4 = 131115.
        if (c.record.size < 4 + c.options.after_status) return false;
    }
    return true;
}
static_assert(well_formed(kFcCallbacks));
static_assert(well_formed(kCnaCallbacks));
// With strictly rising ids, 65 rows from 16 to 80 leave no room for a gap (80 - 16 + 1 = 65), so
// find() reaches each registered FC row by direct index. Adding or removing a row means changing
// these numbers too.
static_assert(std::size(kFcCallbacks) == 65 && kFcCallbacks[0].id == 16 && kFcCallbacks[64].id == 80);
static_assert(std::size(kCnaCallbacks) == 5);

constexpr CallbackInterface kFc{.name = "bknativefc", .callbacks = kFcCallbacks};
// The converged flag turns off transport faults and field overrides and sets bit 32 in the status
// keys. Callback 16 here is kept under 4294967312, while FC callback 16 is kept under plain 16, so
// a status injected for one cannot reach the other.
constexpr CallbackInterface kCna{.name = "bknativefc_cna", .callbacks = kCnaCallbacks, .converged = true};
// callback_interfaces() hands out this order as the registration order, so the position of an
// entry matters.
constexpr const CallbackInterface* kInterfaces[] = {&kFc, &kCna};

}  // namespace

// Tries the row at the id's distance from the first id, then falls back to a scan, so a table with
// gaps still gives the right answer, only more slowly. Returns null for an unregistered id.
const Callback* CallbackInterface::find(std::uint64_t callback_id) const {
    // The rows run in strictly rising ids (well_formed), mostly without gaps:
    // the row at the id's distance from the first is the one when it has the id.
    if (!callbacks.empty() && callback_id >= callbacks.front().id) {
        // The subtraction is unsigned and cannot wrap, because the test above has ruled out ids
        // below the first. In the FC table id 21 gives 5, the row of callback 21.
        const std::uint64_t at = callback_id - callbacks.front().id;
        // The bound is tested before the row is read: FC id 81 gives 65, one past the last row.
        // The id comparison catches rows that a gap has shifted.
        if (at < callbacks.size() && callbacks[at].id == callback_id) return &callbacks[at];
    }
    // Reached by ids behind a gap and by ids not in the table; the latter are compared with each
    // row before null is returned.
    const auto it = std::find_if(callbacks.begin(), callbacks.end(),
                                 [callback_id](const Callback& c) { return c.id == callback_id; });
    return it == callbacks.end() ? nullptr : &*it;
}

// Both accessors return the same objects that kInterfaces points to, so an interface can be
// compared by address.
const CallbackInterface& fc_interface() { return kFc; }
const CallbackInterface& cna_interface() { return kCna; }

std::span<const CallbackInterface* const> callback_interfaces() { return kInterfaces; }

// Names must match in full and in case. "bknativefc" is a prefix of "bknativefc_cna", but the
// comparison covers the whole length, so neither is taken for the other.
const CallbackInterface* find_interface_table(std::string_view name) {
    for (const CallbackInterface* i : kInterfaces)
        if (i->name == name) return i;
    return nullptr;
}

// Searches the FC table alone. Ids 16 to 20 exist in both interfaces, and here 16 means
// bk_hba_cnt_cb, not bk_cna_port_cb; for a converged record go through cna_interface().find().
const records::Layout* fc_layout(std::uint64_t callback_id) {
    const Callback* c = kFc.find(callback_id);
    return c == nullptr ? nullptr : &c->record;
}

const records::Field* counter_field(const records::Layout& layout, std::string_view name) {
    const records::Field* f = records::find_field(layout, name);
    if (f == nullptr || f->size > 8) return nullptr;
    // These fields can be narrow enough to pass the width test, so they have to be refused by
    // name. The match is exact and case-sensitive, hence both spellings of the port name.
    for (const std::string_view frame : {"host_no", "status", "detailstatus", "sub_code", "wwpn", "WWPN"})
        if (name == frame) return nullptr;
    return f;
}

}  // namespace bksim

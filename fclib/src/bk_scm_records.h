// Driver records of the statistics and congestion-management callbacks
// (packed, little-endian), their wrappers, and the decoders that turn them
// into the public records.
#pragma once

#include "bk_api.h"
#include "bksdm/sd_stats.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace bk {

// sub_code of callback 37.
inline constexpr std::uint32_t kStatsOwnPort = 0;
inline constexpr std::uint32_t kStatsRemotePort = 1;

// Sizes the payload of both private-statistics records, so changing it moves their trailing status
// and trips the size checks below: 8 + 512 + 4 = 524 for the plain record, and 528 for the
// extended one with its extra option word.
inline constexpr std::size_t kPrivStatsBytes = 512;
// Sizes the XGMAC payload in the same way: 8 + 4096 + 4 = 4108 bytes for the whole record.
inline constexpr std::size_t kXgmacStatsBytes = 4096;

#pragma pack(push, 1)

// Twelve 32-bit counters fill the first 48 bytes, five 64-bit ones run from there to 88, and
// 32-bit fields finish the record at 112. A field added or widened in the middle shifts everything
// after it, and the driver would then fill the wrong members.
struct EXT_HBA_PORT_STAT {
    std::uint32_t ControllerErrorCount;
    std::uint32_t DeviceErrorCount;
    std::uint32_t TotalIoCount;
    std::uint32_t TotalMBytes;
    std::uint32_t TotalLipResets;
    std::uint32_t Reserved2;
    std::uint32_t TotalLinkFailures;
    std::uint32_t TotalLossOfSync;
    std::uint32_t TotalLossOfSignals;
    std::uint32_t PrimitiveSeqProtocolErrorCount;
    std::uint32_t InvalidTransmissionWordCount;
    std::uint32_t InvalidCRCCount;
    std::uint64_t InputRequestCount;
    std::uint64_t OutputRequestCount;
    std::uint64_t ControlRequestCount;
    std::uint64_t InputMBytes;
    std::uint64_t OutputMBytes;
    std::uint32_t TxFrames;
    std::uint32_t RxFrames;
    std::uint32_t NosCount;
    std::uint32_t DumpedFrames;
    // Two spare words bring the record from 104 to 112 bytes. They must stay, because this struct
    // sits inside bk_get_stats_cb ahead of the status.
    std::uint32_t Reserved[2];
};

// The address is kept as raw bytes so that DestType stays at offset 8 whichever form is stored.
// The padding rounds the record up to 16 bytes.
struct EXT_DEST_ADDR {
    std::uint8_t DestAddr[8];  // WWNN, WWPN, Id[4] or Bus/Target
    std::uint16_t DestType;
    std::uint16_t Lun;
    std::uint16_t Padding[2];
};

// The static constexpr member takes no storage, so the record sent to the driver starts at
// host_no. This holds for the other callback records here as well.
struct bk_get_stats_cb {
    static constexpr CallbackId kCallback = kCbGetStats;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    std::uint8_t WWPN[8];
    // Starts at 8 + 4 + 8 = 20, which puts its 64-bit counters at 68 and onward, off their natural
    // alignment. Read them through the packed struct or copy them out; don't keep plain pointers
    // to them.
    EXT_HBA_PORT_STAT port_stats;
    std::uint32_t status;
    std::uint32_t detailstatus;
};

// Packing matters even in a record this small: without it the compiler would usually round the 12
// bytes up to 16 to suit the 64-bit host_no.
struct bk_reset_stats_cb {
    static constexpr CallbackId kCallback = kCbResetStats;
    std::uint64_t host_no;
    std::uint32_t status;
};

struct bk_priv_stats_cb {
    static constexpr CallbackId kCallback = kCbPrivStats;
    std::uint64_t host_no;
    std::uint8_t stats[kPrivStatsBytes];
    std::uint32_t status;
};

// The option word pushes stats from offset 8 to 12 and status from 520 to 524, so this record
// can't stand in for bk_priv_stats_cb.
struct bk_priv_stats_ex_cb {
    static constexpr CallbackId kCallback = kCbPrivStatsEx;
    std::uint64_t host_no;
    std::uint32_t option;
    std::uint8_t stats[kPrivStatsBytes];
    std::uint32_t status;
};

struct bk_cna_xgmac_stats_cb {
    static constexpr CallbackId kCallback = kCnaCbXgmacStats;
    // Among the callback records in this header, this one alone names an interface along with its
    // callback id.
    static constexpr Interface kInterface = Interface::cna;
    std::uint64_t host_no;
    std::uint8_t xgmac_stats[kXgmacStatsBytes];
    std::uint32_t status;
};

// Ends with 12 reserved bytes to make 32. The port and target records embed it by value, so its
// size fixes where their delivery event begins.
struct bk_scm_link_event {
    std::uint64_t timestamp;
    std::uint16_t event_type;
    std::uint16_t event_modifier;
    std::uint32_t event_threshold;
    std::uint32_t event_count;
    std::uint8_t reserved[12];
};

// Twice the size of the other event records: 8 + 4 + 24 + 28 = 64. The 24 bytes are the length of
// a Fibre Channel frame header, stored as raw bytes and not as host-order fields.
struct bk_scm_delivery_event {
    std::uint64_t timestamp;
    std::uint32_t delivery_reason;
    std::uint8_t deliver_frame_hdr[24];  // the FC header of the undelivered frame
    std::uint8_t reserved[28];
};

// Agrees with bk_scm_congestion_event up to offset 16, where that record has a severity and this
// one only reserved bytes. Code that handles both must not look for a severity here.
struct bk_scm_peer_congestion_event {
    std::uint64_t timestamp;
    std::uint16_t event_type;
    std::uint16_t event_modifier;
    std::uint32_t event_period;
    std::uint8_t reserved[16];
};

struct bk_scm_congestion_event {
    std::uint64_t timestamp;
    std::uint16_t event_type;
    std::uint16_t event_modifier;
    std::uint32_t event_period;
    // Takes the first of the 16 bytes that are reserved in the peer event, which is why reserved
    // shrinks to 15 and the size stays 32.
    std::uint8_t severity;
    std::uint8_t reserved[15];
};

// The events start at 4, 36 and 100 because current_events is only four bytes wide, so their
// 64-bit timestamps are not 8-byte aligned. The two 64-bit counts follow at 132, and the reserved
// tail completes 192 bytes.
struct bk_scm_port {
    std::uint32_t current_events;
    bk_scm_link_event link_integrity;
    bk_scm_delivery_event delivery;
    bk_scm_congestion_event congestion;
    std::uint64_t scm_congestion_alarm;
    std::uint64_t scm_congestion_warning;
    std::uint8_t scm_fabric_connection_flags;
    std::uint8_t reserved[43];
};

// Unlike the port record, this one starts with a WWPN, which moves link_integrity from offset 4 to
// 12. It also holds a peer congestion event where the port has its own congestion event.
struct bk_scm_target {
    std::uint8_t wwpn[8];
    std::uint32_t current_events;
    bk_scm_link_event link_integrity;
    bk_scm_delivery_event delivery;
    bk_scm_peer_congestion_event peer_congestion;
    // Seventeen 32-bit counters run from here, offset 140, to 208. Their order is part of the
    // layout: swapping two keeps every size check true and still mixes up their values.
    std::uint32_t link_failure_count;
    std::uint32_t loss_of_sync_count;
    std::uint32_t loss_of_signals_count;
    std::uint32_t primitive_seq_protocol_err_count;
    std::uint32_t invalid_transmission_word_count;
    std::uint32_t invalid_crc_count;
    std::uint32_t delivery_failure_unknown;
    std::uint32_t delivery_timeout;
    std::uint32_t delivery_unable_to_route;
    std::uint32_t delivery_failure_device_specific;
    std::uint32_t peer_congestion_clear;
    std::uint32_t peer_congestion_lost_credit;
    std::uint32_t peer_congestion_credit_stall;
    std::uint32_t peer_congestion_oversubscription;
    std::uint32_t peer_congestion_device_specific;
    std::uint32_t link_unknown_event;
    std::uint32_t link_device_specific_event;
    std::uint8_t reserved[48];
};

// Nineteen 64-bit counters, 19 * 8 = 152 bytes, embedded in both v2 records. A change here moves
// every later field of the port and the target record alike.
struct bk_scm_stats {
    std::uint64_t dn_unknown;
    std::uint64_t dn_timeout;
    std::uint64_t dn_unable_to_route;
    std::uint64_t dn_device_specific;
    std::uint64_t li_failure_unknown;
    std::uint64_t li_link_failure_count;
    std::uint64_t li_loss_of_sync_count;
    std::uint64_t li_loss_of_signals_count;
    std::uint64_t li_prim_seq_err_count;
    std::uint64_t li_invalid_tx_word_count;
    std::uint64_t li_invalid_crc_count;
    std::uint64_t li_device_specific;
    std::uint64_t cn_clear;
    std::uint64_t cn_lost_credit;
    std::uint64_t cn_credit_stall;
    std::uint64_t cn_oversubscription;
    std::uint64_t cn_device_specific;
    std::uint64_t pun_count;
    std::uint64_t pun_clear_count;
};

// Embedded in the port's v2 record but not in the target's, so a remote port has no alarm and
// warning counts to decode.
struct bk_fpin_severity {
    std::uint64_t cn_alarm;
    std::uint64_t cn_warning;
};

struct bk_scmr_stats {
    std::uint64_t throttle_cleared;
    std::uint64_t throttle_down_count;
    std::uint64_t throttle_up_count;
    std::uint64_t busy_status_count;
    std::uint64_t throttle_hit_low_wm;
};

// Holds 27 counters of 64 bits: 19 in stats, 2 in sev, 5 in rstats, and the FEC count further
// down. The byte-sized state fields lie between them, from offset 208.
struct bk_scm_port_v2 {
    bk_scm_stats stats;
    bk_fpin_severity sev;
    bk_scmr_stats rstats;
    std::uint8_t scm_fabric_connection_flags;
    std::uint8_t current_state;
    // Two single bytes precede it, so it sits at offset 210. Natural alignment would move it to
    // 212 and displace everything behind it.
    std::uint32_t secs_since_last_event;
    std::uint8_t scm_events;
    std::uint8_t vl_mode;
    std::uint8_t io_throttling;
    // Lands on the odd offset 217, after three single bytes. The reserved tail of 55 then brings
    // the record to 280.
    std::uint64_t li_uncorrectable_fec_count;
    std::uint8_t reserved[55];
};

// Close to the port's v2 record but not a prefix or a variant of it. The WWPN comes first, and
// there is no severity block and no fabric flag byte, so current_state is at 200 here and at 209
// there.
struct bk_scm_target_v2 {
    std::uint8_t wwpn[8];
    bk_scm_stats stats;
    bk_scmr_stats rstats;
    std::uint8_t current_state;
    std::uint32_t secs_since_last_event;
    std::uint8_t scm_events;
    std::uint8_t vl_state;
    std::uint8_t io_throttling;
    std::uint64_t li_uncorrectable_fec_count;
    std::uint8_t reserved[56];
};

struct bk_scmr_port_profile {
    std::uint8_t scmr_control_flags;
    std::uint8_t scmr_profile;
    std::uint8_t rsvd[6];
};

// One control byte goes ahead of the 8-byte profile, so the profile starts at offset 1 and the
// reserved bytes at 9. The same layout serves the request and the answer.
struct bk_scm_host_config {
    std::uint8_t controls;
    bk_scmr_port_profile profile;
    std::uint8_t reserved[15];
};

struct bk_mpi_lockdown_info {
    std::uint32_t config_disable_flags;
    std::uint32_t fw_update_disable_flags;
    std::uint32_t mpi_disable_flags;
    std::uint32_t lockdown_support;
};

// The 4-byte signature and the 16-byte MPI block put ydq_fw_lockdown at offset 20. Forty reserved
// bytes round the record up to 64.
struct bk_lockdown_info {
    std::uint8_t signature[4];
    bk_mpi_lockdown_info mpi_fw_lockdown;
    std::uint32_t ydq_fw_lockdown;
    std::uint8_t reserved[40];
};

// Host number, payload, status: the six records from here on share this shape. The status
// therefore sits at 8 plus the payload size, here 8 + 192 = 200, and a payload of the wrong size
// would make the wrapper read it from the wrong place.
struct bk_scm_port_cb {
    static constexpr CallbackId kCallback = kCbScmPort;
    std::uint64_t host_no;
    bk_scm_port scm;
    std::uint32_t status;
};
struct bk_scm_target_cb {
    static constexpr CallbackId kCallback = kCbScmTarget;
    std::uint64_t host_no;
    bk_scm_target scm;
    std::uint32_t status;
};
struct bk_lockdown_info_cb {
    static constexpr CallbackId kCallback = kCbLockdownInfo;
    std::uint64_t host_no;
    bk_lockdown_info info;
    std::uint32_t status;
};
struct bk_scm_port_v2_cb {
    static constexpr CallbackId kCallback = kCbScmPortV2;
    std::uint64_t host_no;
    bk_scm_port_v2 scm;
    std::uint32_t status;
};
struct bk_scm_target_v2_cb {
    static constexpr CallbackId kCallback = kCbScmTargetV2;
    std::uint64_t host_no;
    bk_scm_target_v2 scm;
    std::uint32_t status;
};
struct bk_scm_host_config_cb {
    static constexpr CallbackId kCallback = kCbScmHostConfig;
    std::uint64_t host_no;
    bk_scm_host_config config;
    std::uint32_t status;
};

#pragma pack(pop)

// These checks turn a layout slip into a build error, since a shifted field would otherwise show
// up only as wrong numbers at run time. Sizes alone can miss two fields trading places, so the
// offsets after a change of field width are pinned too.
static_assert(sizeof(EXT_HBA_PORT_STAT) == 112);
static_assert(offsetof(EXT_HBA_PORT_STAT, InvalidCRCCount) == 44);
static_assert(offsetof(EXT_HBA_PORT_STAT, InputRequestCount) == 48);
static_assert(offsetof(EXT_HBA_PORT_STAT, TxFrames) == 88);
static_assert(sizeof(EXT_DEST_ADDR) == 16 && offsetof(EXT_DEST_ADDR, DestType) == 8);
static_assert(sizeof(bk_get_stats_cb) == 140);
static_assert(offsetof(bk_get_stats_cb, sub_code) == 8 && offsetof(bk_get_stats_cb, WWPN) == 12);
static_assert(offsetof(bk_get_stats_cb, port_stats) == 20);
static_assert(offsetof(bk_get_stats_cb, status) == 132 && offsetof(bk_get_stats_cb, detailstatus) == 136);
static_assert(sizeof(bk_reset_stats_cb) == 12);
static_assert(sizeof(bk_priv_stats_cb) == 524 && offsetof(bk_priv_stats_cb, status) == 520);
static_assert(sizeof(bk_priv_stats_ex_cb) == 528 && offsetof(bk_priv_stats_ex_cb, stats) == 12);
static_assert(offsetof(bk_priv_stats_ex_cb, status) == 524);
static_assert(sizeof(bk_cna_xgmac_stats_cb) == 4108 && offsetof(bk_cna_xgmac_stats_cb, status) == 4104);

// The event records are checked before the port and target records that embed them, so the first
// failing line points at the innermost struct that changed.
static_assert(sizeof(bk_scm_link_event) == 32 && offsetof(bk_scm_link_event, event_count) == 16);
static_assert(sizeof(bk_scm_delivery_event) == 64 && offsetof(bk_scm_delivery_event, reserved) == 36);
static_assert(sizeof(bk_scm_peer_congestion_event) == 32);
static_assert(sizeof(bk_scm_congestion_event) == 32 && offsetof(bk_scm_congestion_event, severity) == 16);
static_assert(sizeof(bk_scm_port) == 192);
static_assert(offsetof(bk_scm_port, delivery) == 36 && offsetof(bk_scm_port, congestion) == 100);
static_assert(offsetof(bk_scm_port, scm_congestion_alarm) == 132);
static_assert(offsetof(bk_scm_port, scm_fabric_connection_flags) == 148);
static_assert(sizeof(bk_scm_target) == 256);
static_assert(offsetof(bk_scm_target, link_integrity) == 12 && offsetof(bk_scm_target, peer_congestion) == 108);
static_assert(offsetof(bk_scm_target, link_failure_count) == 140);
static_assert(offsetof(bk_scm_target, link_device_specific_event) == 204);
static_assert(offsetof(bk_scm_target, reserved) == 208);
static_assert(sizeof(bk_scm_stats) == 152 && offsetof(bk_scm_stats, pun_clear_count) == 144);
static_assert(sizeof(bk_fpin_severity) == 16 && sizeof(bk_scmr_stats) == 40);
static_assert(sizeof(bk_scm_port_v2) == 280);
static_assert(offsetof(bk_scm_port_v2, sev) == 152 && offsetof(bk_scm_port_v2, rstats) == 168);
static_assert(offsetof(bk_scm_port_v2, scm_fabric_connection_flags) == 208);
static_assert(offsetof(bk_scm_port_v2, secs_since_last_event) == 210);
static_assert(offsetof(bk_scm_port_v2, scm_events) == 214 && offsetof(bk_scm_port_v2, io_throttling) == 216);
static_assert(offsetof(bk_scm_port_v2, li_uncorrectable_fec_count) == 217);
static_assert(offsetof(bk_scm_port_v2, reserved) == 225);
static_assert(sizeof(bk_scm_target_v2) == 272);
static_assert(offsetof(bk_scm_target_v2, stats) == 8 && offsetof(bk_scm_target_v2, rstats) == 160);
static_assert(offsetof(bk_scm_target_v2, current_state) == 200);
static_assert(offsetof(bk_scm_target_v2, secs_since_last_event) == 201);
static_assert(offsetof(bk_scm_target_v2, scm_events) == 205 && offsetof(bk_scm_target_v2, io_throttling) == 207);
static_assert(offsetof(bk_scm_target_v2, li_uncorrectable_fec_count) == 208);
static_assert(sizeof(bk_scmr_port_profile) == 8 && sizeof(bk_scm_host_config) == 24);
static_assert(offsetof(bk_scm_host_config, reserved) == 9);
static_assert(sizeof(bk_mpi_lockdown_info) == 16 && sizeof(bk_lockdown_info) == 64);
static_assert(offsetof(bk_lockdown_info, ydq_fw_lockdown) == 20);

// With the payload sizes fixed above, these lines catch a change to the wrapping fields: the
// status must stay the last four bytes.
static_assert(sizeof(bk_scm_port_cb) == 204 && offsetof(bk_scm_port_cb, status) == 200);
static_assert(sizeof(bk_scm_target_cb) == 268 && offsetof(bk_scm_target_cb, status) == 264);
static_assert(sizeof(bk_lockdown_info_cb) == 76 && offsetof(bk_lockdown_info_cb, status) == 72);
static_assert(sizeof(bk_scm_port_v2_cb) == 292 && offsetof(bk_scm_port_v2_cb, status) == 288);
static_assert(sizeof(bk_scm_target_v2_cb) == 284 && offsetof(bk_scm_target_v2_cb, status) == 280);
static_assert(sizeof(bk_scm_host_config_cb) == 36 && offsetof(bk_scm_host_config_cb, status) == 32);

// ---------------------------------------------------------------------------
// Decoders: driver records into the public records. Each writes exactly the
// fields it names and leaves every other field of the destination as it was.

namespace scm {

// The v1 and v2 congestion fields of the port property query.
void fill_port_property(DEVICEPORTPROPERTY& out, const bk_scm_port& scm);
// The record type selects the overload, so the caller has to pass the record of the driver call
// that actually succeeded.
void fill_port_property(DEVICEPORTPROPERTY& out, const bk_scm_port_v2& scm);
// The v1 and v2 congestion fields of the discovered-target query.
void fill_target_property(DISCTARGETPROPERTY& out, const bk_scm_target& scm);
void fill_target_property(DISCTARGETPROPERTY& out, const bk_scm_target_v2& scm);

// The port's 27 congestion counters.
void map_statistics(SCMSTATISTICS& out, const bk_scm_port_v2& scm);
// A remote port's: all but CongestionAlarm and CongestionWarning.
void map_statistics(SCMSTATISTICS& out, const bk_scm_target_v2& scm);

// The SCMR profile a read returned: the control flags and the profile
// byte, nothing else of the caller's record.
void apply_profile(SCMHOSTCONFIG& out, const bk_scm_host_config& config);

// The lockdown state; Reserved is left.
void map_lockdown(SYSTEM_LOCKDOWN_INFO& out, const bk_lockdown_info& info);

}  // namespace scm

namespace stats {

// The eleven link and I/O counters of callback 37.
void map_port_statistics(STATISTICS& out, const EXT_HBA_PORT_STAT& in);
// The alarm and warning counts of the v1 congestion record.
void map_congestion_counts(STATISTICS& out, const bk_scm_port& scm);
// The link-integrity, delivery and peer-congestion counters of a remote
// port's v1 congestion record.
void map_remote_congestion(STATISTICS& out, const bk_scm_target& scm);

}  // namespace stats

}  // namespace bk

// Wrappers. Each returns the driver status (nothing copied back unless 0),
// 17 when the record cannot be allocated, 1 when the channel did not deliver
// it.
std::uint32_t bkfcapi_get_port_scm(const bk_priv_db* pdb, bk::bk_scm_port* pscm);
// `pscm->wwpn` names the remote port.
std::uint32_t bkfcapi_get_target_scm(const bk_priv_db* pdb, bk::bk_scm_target* pscm);
// Fills the record that the v2 port decoders take. It is a separate callback from the v1 read, not
// a longer answer to the same one.
std::uint32_t bkfcapi_get_port_scm_v2(const bk_priv_db* pdb, bk::bk_scm_port_v2* pscm);
std::uint32_t bkfcapi_get_target_scm_v2(const bk_priv_db* pdb, bk::bk_scm_target_v2* pscm);
// Sends `controls` and the profile bytes; on success the whole record is
// replaced by the driver's.
std::uint32_t bkfcapi_scm_mgmt(const bk_priv_db* pdb, bk::bk_scm_host_config* pconfig);
std::uint32_t bkfcapi_get_lockdown_info(const bk_priv_db* pdb, bk::bk_lockdown_info* pinfo);

// `*pext_dstat` receives the driver's detail status whenever the driver
// answered.
std::uint32_t bkfcapi_get_statistics(const bk_priv_db* pdb, bk::EXT_HBA_PORT_STAT* pstats, std::uint32_t* pext_dstat);
std::uint32_t bkfcapi_get_port_statistics(const bk_priv_db* pdb, const bk::EXT_DEST_ADDR* pextdestaddr,
                                          bk::EXT_HBA_PORT_STAT* pstats, std::uint32_t* pext_dstat);
// The record behind it carries nothing but the host number and the status, so a reset can't be
// narrowed to one remote port or one counter.
std::uint32_t bkfcapi_reset_stats(const bk_priv_db* pdb);
// `size` is at most 512 (4096 for the XGMAC block); larger sizes are cut.
std::uint32_t bkfcapi_get_priv_stats(const bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint32_t size);
// The option is 16 bits wide here and 32 bits in the record, so its upper half is zero after
// widening.
std::uint32_t bkfcapi_get_priv_stats_ex(const bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint32_t size,
                                        std::uint16_t option);
std::uint32_t bkfcapi_get_xgmac_stats(const bk_priv_db* pdb, std::uint8_t* pxgmac, std::uint32_t xgmac_size);

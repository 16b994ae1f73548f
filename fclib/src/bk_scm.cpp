// SAN congestion management and the adapter lockdown state: the wrappers of
// callbacks 68 to 73, the decoders of their records and the SD entry points.
#include "bk_api.h"
#include "bk_ct_records.h"
#include "bk_err.h"
#include "bk_scm_records.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Every congestion wrapper traces a failing driver status the same way.
template <class Record, class Fill, class Read>
std::uint32_t call_scm(const bk_priv_db* pdb, const char* func, const char* failure, Fill&& fill, Read&& read) {
    // fill puts the request fields into the record and read takes the reply out of it; both are
    // lambdas of the wrapper, so the record type and these two are all that differs between
    // callbacks.
    const std::uint32_t st = bk::call_driver<Record>(pdb, func, fill, read);
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, func, pdb->apihandle, failure, st, 16);
    // The driver status goes back unchanged. Translating it to an SD code is left to the entry
    // points, which pass it to driver_failed.
    return st;
}

// Index `bit` of a flag byte as 0 or 1.
std::uint8_t bit_of(std::uint8_t flags, unsigned bit) { return static_cast<std::uint8_t>((flags >> bit) & 1u); }

// The counters the port and remote-port forms share.
void map_common(SCMSTATISTICS& out, const bk::bk_scm_stats& s, const bk::bk_scmr_stats& r, std::uint64_t fec) {
    // The throttling counters come from the r record and the link, delivery and peer congestion
    // counters from s. CongestionAlarm and CongestionWarning are not set here, because only the
    // port record supplies them.
    out.ClearedCongestion = r.throttle_cleared;
    out.ThrottledDown = r.throttle_down_count;
    out.ThrottledUp = r.throttle_up_count;
    out.ReturnedBusy = r.busy_status_count;
    out.BottomedOut = r.throttle_hit_low_wm;
    out.LinkFailureCount = s.li_link_failure_count;
    out.LinkUnknownEvent = s.li_failure_unknown;
    out.LossOfSyncCount = s.li_loss_of_sync_count;
    out.LossOfSignalCount = s.li_loss_of_signals_count;
    out.PrimitiveSeqProtocolErrorCount = s.li_prim_seq_err_count;
    out.InvalidTransmissionWordCount = s.li_invalid_tx_word_count;
    out.InvalidCRCCount = s.li_invalid_crc_count;
    out.LinkDeviceSpecificEvent = s.li_device_specific;
    out.DeliveryFailureUnknown = s.dn_unknown;
    out.DeliveryTimeout = s.dn_timeout;
    out.DeliveryUnableToRoute = s.dn_unable_to_route;
    out.DeliveryFailureDeviceSpecific = s.dn_device_specific;
    out.PeerCongestionClear = s.cn_clear;
    out.PeerCongestionLostCredit = s.cn_lost_credit;
    out.PeerCongestionCreditStall = s.cn_credit_stall;
    out.PeerCongestionOversubscription = s.cn_oversubscription;
    out.PeerCongestionDeviceSpecific = s.cn_device_specific;
    out.PUNClear = s.pun_clear_count;
    out.PUNCount = s.pun_count;
    // Passed in on its own because the count lies in the outer port or target record, not in
    // either statistics block.
    out.LinkUncorrectableFECCount = fec;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoders

namespace bk::scm {

// Overload for the first record form. It writes just the fields this form carries and leaves the
// rest of the property structure as the caller had it. The casts keep the low 16 bits, so a larger
// value would lose its upper part.
void fill_port_property(DEVICEPORTPROPERTY& out, const bk_scm_port& scm) {
    out.ScmCurrentEvents = static_cast<SD_UINT16>(scm.current_events);
    out.ScmLinkEventType = scm.link_integrity.event_type;
    out.ScmLinkEventThreshold = scm.link_integrity.event_threshold;
    out.ScmDeliveryReason = static_cast<SD_UINT16>(scm.delivery.delivery_reason);
    out.ScmCongestionEventType = scm.congestion.event_type;
    out.ScmCongestionEventPeriod = scm.congestion.event_period;
    out.ScmCongestionSeverity = scm.congestion.severity;
    out.ScmFabricConnectionFlags = scm.scm_fabric_connection_flags;
}

// Overload for the v2 form, chosen by the record type. Of the fields the first form fills, it sets
// only ScmFabricConnectionFlags; the event type, threshold and severity fields stay untouched.
void fill_port_property(DEVICEPORTPROPERTY& out, const bk_scm_port_v2& scm) {
    out.ScmFabricConnectionFlags = scm.scm_fabric_connection_flags;
    out.ScmCurrentState = scm.current_state;
    out.ScmSecsSinceLastEvent = scm.secs_since_last_event;
    // Bits 1 and 2 of one event byte become two separate 0 or 1 fields. With scm_events 0x04,
    // delivery is 0 and link integrity is 1; with 0x06 both are 1.
    out.ScmDeliveryNotificationEvents = bit_of(scm.scm_events, 1);
    out.ScmLinkIntegrityEvents = bit_of(scm.scm_events, 2);
    out.VirtualLaneMode = scm.vl_mode;
    out.IOThrottling = scm.io_throttling;
}

// The target's congestion data comes from peer_congestion and goes to the peer fields. Unlike the
// port overload, this one sets no severity and no fabric connection flags.
void fill_target_property(DISCTARGETPROPERTY& out, const bk_scm_target& scm) {
    out.ScmCurrentEvents = static_cast<SD_UINT16>(scm.current_events);
    out.ScmLinkEventType = scm.link_integrity.event_type;
    out.ScmLinkEventThreshold = scm.link_integrity.event_threshold;
    out.ScmDeliveryReason = static_cast<SD_UINT16>(scm.delivery.delivery_reason);
    out.ScmPeerCongestionEventType = scm.peer_congestion.event_type;
    out.ScmPeerCongestionEventPeriod = scm.peer_congestion.event_period;
}

void fill_target_property(DISCTARGETPROPERTY& out, const bk_scm_target_v2& scm) {
    out.ScmCurrentState = scm.current_state;
    out.ScmSecsSinceLastEvent = scm.secs_since_last_event;
    // Only bit 2 is taken for a target; the delivery bit that the port form reads is not reported
    // here.
    out.ScmTgtLinkIntegrityEvents = bit_of(scm.scm_events, 2);
    out.VirtualLaneState = scm.vl_state;
    out.IOThrottling = scm.io_throttling;
}

// The port form adds the alarm and warning counts from its severity block, then hands over to
// map_common for everything shared with targets.
void map_statistics(SCMSTATISTICS& out, const bk_scm_port_v2& scm) {
    out.CongestionAlarm = scm.sev.cn_alarm;
    out.CongestionWarning = scm.sev.cn_warning;
    map_common(out, scm.stats, scm.rstats, scm.li_uncorrectable_fec_count);
}

// A target record gives no alarm or warning count, so those two fields keep whatever the caller's
// structure held before. Clear the structure first if that matters.
void map_statistics(SCMSTATISTICS& out, const bk_scm_target_v2& scm) {
    map_common(out, scm.stats, scm.rstats, scm.li_uncorrectable_fec_count);
}

// Copies the profile only. Controls in the caller's structure keeps the request value.
void apply_profile(SCMHOSTCONFIG& out, const bk_scm_host_config& config) {
    out.Profile.SCMRControlFlags = config.profile.scmr_control_flags;
    out.Profile.SCMRProfile = config.profile.scmr_profile;
}

void map_lockdown(SYSTEM_LOCKDOWN_INFO& out, const bk_lockdown_info& info) {
    // The length is that of the destination, so the driver's signature field must be at least as
    // long as the SD one. The bytes are copied as they are, with no terminator added.
    std::memcpy(out.Signature, info.signature, sizeof out.Signature);
    out.MPIFwLockdown.ConfigDisableFlags = info.mpi_fw_lockdown.config_disable_flags;
    out.MPIFwLockdown.FwUpdateDisableFlags = info.mpi_fw_lockdown.fw_update_disable_flags;
    out.MPIFwLockdown.MpiDisableFlags = info.mpi_fw_lockdown.mpi_disable_flags;
    out.MPIFwLockdown.LockdownSupport = info.mpi_fw_lockdown.lockdown_support;
    out.YDQFwLockdown = info.ydq_fw_lockdown;
}

}  // namespace bk::scm

// ---------------------------------------------------------------------------
// Wrappers

std::uint32_t bkfcapi_get_port_scm(const bk_priv_db* pdb, bk::bk_scm_port* pscm) {
    // This callback needs no input beyond what call_driver supplies, hence no_inputs. The reply
    // replaces the whole of *pscm, so nothing the caller stored there survives it.
    return call_scm<bk::bk_scm_port_cb>(pdb, "bkfcapi_get_port_scm", "): port SCM failed. status=", bk::no_inputs,
                                        [&](const bk::bk_scm_port_cb& r) { *pscm = r.scm; });
}

std::uint32_t bkfcapi_get_target_scm(const bk_priv_db* pdb, bk::bk_scm_target* pscm) {
    // pscm is both input and output: its wwpn selects the target and must be set before the call,
    // and the reply then overwrites the entire structure, wwpn included.
    return call_scm<bk::bk_scm_target_cb>(
        pdb, "bkfcapi_get_target_scm", "): target SCM failed. status=",
        [&](bk::bk_scm_target_cb& r) { std::memcpy(r.scm.wwpn, pscm->wwpn, sizeof r.scm.wwpn); },
        [&](const bk::bk_scm_target_cb& r) { *pscm = r.scm; });
}

std::uint32_t bkfcapi_get_port_scm_v2(const bk_priv_db* pdb, bk::bk_scm_port_v2* pscm) {
    return call_scm<bk::bk_scm_port_v2_cb>(pdb, "bkfcapi_get_port_scm_v2", "): port SCM failed. status=", bk::no_inputs,
                                           [&](const bk::bk_scm_port_v2_cb& r) { *pscm = r.scm; });
}

std::uint32_t bkfcapi_get_target_scm_v2(const bk_priv_db* pdb, bk::bk_scm_target_v2* pscm) {
    // Same contract as the first target form: the caller sets wwpn, and the rest of *pscm is not
    // sent to the driver.
    return call_scm<bk::bk_scm_target_v2_cb>(
        pdb, "bkfcapi_get_target_scm_v2", "): target SCM failed. status=",
        [&](bk::bk_scm_target_v2_cb& r) { std::memcpy(r.scm.wwpn, pscm->wwpn, sizeof r.scm.wwpn); },
        [&](const bk::bk_scm_target_v2_cb& r) { *pscm = r.scm; });
}

std::uint32_t bkfcapi_scm_mgmt(const bk_priv_db* pdb, bk::bk_scm_host_config* pconfig) {
    return call_scm<bk::bk_scm_host_config_cb>(
        pdb, "bkfcapi_scm_mgmt", "): port SCM failed. status=",
        [&](bk::bk_scm_host_config_cb& r) {
            // Only controls and the two profile fields are sent. Anything else in *pconfig is
            // ignored on the way in, yet replaced on the way out when the reply is copied over it,
            // controls included.
            r.config.controls = pconfig->controls;
            r.config.profile.scmr_control_flags = pconfig->profile.scmr_control_flags;
            r.config.profile.scmr_profile = pconfig->profile.scmr_profile;
        },
        [&](const bk::bk_scm_host_config_cb& r) { *pconfig = r.config; });
}

std::uint32_t bkfcapi_get_lockdown_info(const bk_priv_db* pdb, bk::bk_lockdown_info* pinfo) {
    // Takes no input from *pinfo; the structure serves purely as the destination of the reply.
    return call_scm<bk::bk_lockdown_info_cb>(pdb, "bkfcapi_get_lockdown_info",
                                             "): lockdown info failed. status=", bk::no_inputs,
                                             [&](const bk::bk_lockdown_info_cb& r) { *pinfo = r.info; });
}

// ---------------------------------------------------------------------------
// SD entry points

namespace {

// The v2 congestion entries need the driver's v2 support and an adapter of
// the congestion device set.
SDStatusCode check_scm_v2(const char* func, std::uint32_t handle, const bk_priv_db& pdb) {
    // The driver's feature flag is tested before the adapter, so a driver without v2 support
    // yields SD_ERR_NOT_SUPPORTED whatever the device is.
    if ((bk::features_of(pdb) & bk::kFeatureScmV2) == 0) {
        bk_trace_handle(bk::kDbgError, func, handle, "): Driver does not support SCM v2 statistics.");
        return SD_ERR_NOT_SUPPORTED;
    }
    // The null test has to stay first: the short circuit keeps device_id from being read on a port
    // without hardware information.
    if (pdb.hw_info == nullptr || !bk::is_congestion_device(pdb.hw_info->device_id))
        return bk::refuse_unsupported(func, handle);
    return SD_ERR_NONE;
}

void trace_wwpn(const char* func, std::uint32_t handle, const SD_UINT8 (&wwpn)[8]) {
    // Leaves before any text is built, so the formatting costs nothing while info tracing is off.
    if (!bk_trace_on(bk::kDbgInfo)) return;
    std::string text = "): Tgt WWPN=";
    // Two hex digits, a space and the terminator fill exactly four bytes.
    char byte[4];
    for (std::size_t i = 0; i < 8; ++i) {
        // Every byte but the last gets a trailing space, so eight bytes print as 23 characters,
        // for example "50 01 02 03 04 05 06 07".
        std::snprintf(byte, sizeof byte, i + 1 < 8 ? "%02x " : "%02x", wwpn[i]);
        text += byte;
    }
    bk_trace_handle(bk::kDbgInfo, func, handle, text.c_str());
}

}  // namespace

// Reads the port's own v2 record and converts it to the SD statistics. The port number argument is
// unnamed and has no effect; Device alone selects the port.
extern "C" SDStatusCode SDGetSCMStatistics(int Device, SD_UINT16 /*HbaDevPortNum*/, PSCMSTATISTICS pSCMStatistics) {
    constexpr const char* fn = "SDGetSCMStatistics";
    // Argument test handed to checked_port_entry along with the body. It receives the handle so
    // that the refusal can be reported against it.
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pSCMStatistics == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, check,
                                  [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
                                      // Must come before the driver call, so that a driver or
                                      // adapter without v2 support is refused without being sent
                                      // the v2 callback.
                                      if (const auto st = check_scm_v2(fn, handle, *port.get()); st != SD_ERR_NONE)
                                          return st;
                                      bk::bk_scm_port_v2 scm{};
                                      if (const auto st = bkfcapi_get_port_scm_v2(port.get(), &scm); st != bk::kDrvOk)
                                          return bk::driver_failed(fn, handle, st);
                                      // The caller's structure is written only after the driver
                                      // reported success; on each earlier return from this body it
                                      // is left as it was.
                                      bk::scm::map_statistics(*pSCMStatistics, scm);
                                      return SD_ERR_NONE;
                                  });
}

// The remote-port counterpart: it needs a destination address as well and uses the target record,
// whose reply has no alarm or warning counts.
extern "C" SDStatusCode SDGetPortSCMStatisticsFC(int Device, SD_UINT16 /*HbaDevPortNum*/,
                                                 PDESTINATIONADDRESS pTargetAddr, PSCMSTATISTICS pSCMStatistics) {
    constexpr const char* fn = "SDGetPortSCMStatisticsFC";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pTargetAddr == nullptr || pSCMStatistics == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if (const auto st = check_scm_v2(fn, handle, *port.get()); st != SD_ERR_NONE) return st;
            // Stands before the first read of PortWWN, so the trace and the copy below run only
            // for a destination this test has accepted.
            if (const auto st = bk::check_wwpn_destination(fn, handle, pTargetAddr); st != SD_ERR_NONE) return st;
            trace_wwpn(fn, handle, pTargetAddr->AddressUsing.PortWWN);
            bk::bk_scm_target_v2 scm{};
            // The name must be in the record before the call, because the wrapper takes its
            // request key from there. The zero-initialised rest is not sent.
            std::memcpy(scm.wwpn, pTargetAddr->AddressUsing.PortWWN, sizeof scm.wwpn);
            if (const auto st = bkfcapi_get_target_scm_v2(port.get(), &scm); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st);
            bk::scm::map_statistics(*pSCMStatistics, scm);
            return SD_ERR_NONE;
        });
}

// One entry for reading and for setting the profile, told apart by Controls. The same structure
// carries the request and, for a read, the answer.
extern "C" SDStatusCode SDSendSCMMgmt(int Device, SD_UINT16 /*HbaDevPortNum*/, PSCMHOSTCONFIG pConfig) {
    constexpr const char* fn = "SDSendSCMMgmt";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pConfig == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, check,
                                  [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
                                      if (const auto st = check_scm_v2(fn, handle, *port.get()); st != SD_ERR_NONE)
                                          return st;
                                      // Zeroed so that a request other than SD_SCM_SET_PROFILE
                                      // goes out with an empty profile instead of whatever the
                                      // caller's structure contained.
                                      bk::bk_scm_host_config config{};
                                      config.controls = pConfig->Controls;
                                      // The profile travels only with a request that sets it.
                                      if (pConfig->Controls == SD_SCM_SET_PROFILE) {
                                          config.profile.scmr_control_flags = pConfig->Profile.SCMRControlFlags;
                                          config.profile.scmr_profile = pConfig->Profile.SCMRProfile;
                                      }
                                      if (const auto st = bkfcapi_scm_mgmt(port.get(), &config); st != bk::kDrvOk)
                                          return bk::driver_failed(fn, handle, st);
                                      // Tests the caller's Controls, not config.controls, since
                                      // the wrapper has replaced config with the driver's reply by
                                      // now. After a set request the caller's profile is left
                                      // unchanged.
                                      if (pConfig->Controls == SD_SCM_GET_PROFILE)
                                          bk::scm::apply_profile(*pConfig, config);
                                      return SD_ERR_NONE;
                                  });
}

// Does not go through check_scm_v2: lockdown has its own conditions, a physical port and an
// adapter of the lockdown device set, and needs no v2 congestion support.
extern "C" SDStatusCode SDGetAdapterLockdownState(int Device, SD_UINT16 /*HbaDevPortNum*/,
                                                  PSYSTEM_LOCKDOWN_INFO pSystemLockdownInfo) {
    constexpr const char* fn = "SDGetAdapterLockdownState";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pSystemLockdownInfo == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // Checked ahead of the adapter, so a virtual port gets the virtual-port refusal even
            // when its device is also unsupported.
            if (port->interface_type != bk::kInterfacePhysical) return bk::refuse_vport(fn, handle);
            if (port->hw_info == nullptr || !bk::is_lockdown_device(port->hw_info->device_id))
                return bk::refuse_unsupported(fn, handle);
            bk::bk_lockdown_info info{};
            if (const auto st = bkfcapi_get_lockdown_info(port.get(), &info); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st);
            bk::scm::map_lockdown(*pSystemLockdownInfo, info);
            // The traces below read the caller's structure after the mapping, so they show the
            // values actually returned. They have to stay behind map_lockdown.
            const SYSTEM_MPI_LOCKDOWN_INFO& mpi = pSystemLockdownInfo->MPIFwLockdown;
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): ConfigDisableFlags=", mpi.ConfigDisableFlags, 16);
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): FwUpdateDisableFlags=", mpi.FwUpdateDisableFlags, 16);
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): MpiDisableFlags=", mpi.MpiDisableFlags, 16);
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): LockdownSupport=", mpi.LockdownSupport, 16);
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): YDQFwLockdown=", pSystemLockdownInfo->YDQFwLockdown, 16);
            return SD_ERR_NONE;
        });
}

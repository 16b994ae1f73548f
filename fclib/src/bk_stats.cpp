// Port and remote-port statistics, their reset and the firmware's private
// statistics block: the wrappers of callbacks 37, 60, 61, 63 (and the
// converged interface's XGMAC block) and the SD entry points.
#include "bk_api.h"
#include "bk_ct_records.h"
#include "bk_err.h"
#include "bk_scm_records.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// Passed by get_stats as the acceptance test of call_driver, so that its result callback also runs
// for a failing status and the detail status still reaches the caller.
constexpr bool any_status(std::uint32_t) { return true; }

// Common path of the two port statistics queries; sub_code chooses between the own port and a
// remote one. The return value is the driver's status. *pstats is written on success alone, while
// *pext_dstat is set by any answer, so a caller should give the detail a starting value for the
// case where no answer arrives.
std::uint32_t get_stats(const bk_priv_db* pdb, const char* func, std::uint32_t sub_code, const std::uint8_t* wwpn,
                        bk::EXT_HBA_PORT_STAT* pstats, std::uint32_t* pext_dstat) {
    const std::uint32_t st = bk::call_driver<bk::bk_get_stats_cb>(
        pdb, func,
        [&](bk::bk_get_stats_cb& r) {
            r.sub_code = sub_code;
            r.detailstatus = 0;
            // Queries for the own port pass a null wwpn and leave the request's WWPN field alone.
            // A remote query must supply at least sizeof r.WWPN bytes, as no length comes with the
            // pointer.
            if (wwpn != nullptr) std::memcpy(r.WWPN, wwpn, sizeof r.WWPN);
        },
        // The detail status comes back with every answer of the driver.
        [&](const bk::bk_get_stats_cb& r) {
            *pext_dstat = r.detailstatus;
            // The callback runs for failures too, so the counters need this test of their own;
            // without it a failed query would overwrite the caller's structure.
            if (r.status == bk::kDrvOk) *pstats = r.port_stats;
        },
        any_status);
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, func, pdb->apihandle, "): get stats failed, status=", st, 10);
    return st;
}

// Shared by the private and XGMAC statistics wrappers, which differ in the record type, the inputs
// set by fill, and the text and radix of the failure trace. The block is copied out as raw bytes
// with no interpretation of its words.
template <class Record, class Fill>
std::uint32_t get_block(const bk_priv_db* pdb, const char* func, const char* failure, std::uint8_t radix, Fill&& fill,
                        std::uint8_t* out, std::size_t size) {
    // Picks the payload at compile time: a record with a member called stats yields that one, any
    // other must have xgmac_stats. A new record type with neither name fails to compile here.
    const std::uint32_t st = bk::call_driver<Record>(pdb, func, fill, [&](const Record& r) {
        const auto block = [&]() -> std::span<const std::uint8_t> {
            if constexpr (requires { r.stats; })
                return r.stats;
            else
                return r.xgmac_stats;
        }();
        // The smaller of the two sizes bounds the copy, so neither the caller's buffer nor the
        // driver's block is overrun. With size 64 and a longer block, the first 64 bytes go out.
        // With a size above the block's, the bytes past the block are left as they were, and
        // nothing reports how many were written.
        std::copy_n(block.begin(), std::min(size, block.size()), out);
    });
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, func, pdb->apihandle, failure, st, radix);
    return st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoders

namespace bk::stats {

// Writes the eleven counters that the driver's port record supplies and leaves the rest of out
// untouched, among them the congestion counts, which map_congestion_counts sets. It serves
// own-port and remote-port answers alike.
void map_port_statistics(STATISTICS& out, const EXT_HBA_PORT_STAT& in) {
    out.ControllerErrorCount = in.ControllerErrorCount;
    out.DeviceErrorCount = in.DeviceErrorCount;
    out.IOCount = in.TotalIoCount;
    out.MegabyteCount = in.TotalMBytes;
    out.LipResetCount = in.TotalLipResets;
    out.LinkFailureCount = in.TotalLinkFailures;
    out.LossOfSyncCount = in.TotalLossOfSync;
    out.LossOfSignalCount = in.TotalLossOfSignals;
    out.PrimitiveSeqProtocolErrorCount = in.PrimitiveSeqProtocolErrorCount;
    out.InvalidTransmissionWordCount = in.InvalidTransmissionWordCount;
    out.InvalidCRCCount = in.InvalidCRCCount;
}

// Adds to a structure that map_port_statistics has already filled; only these two counts change,
// so the two calls do not disturb each other.
void map_congestion_counts(STATISTICS& out, const bk_scm_port& scm) {
    out.CongestionAlarm = scm.scm_congestion_alarm;
    out.CongestionWarning = scm.scm_congestion_warning;
}

// Takes even the link error counts from the congestion record rather than from EXT_HBA_PORT_STAT.
// Members that this record has no counterpart for, such as IOCount, keep what the caller had in
// them.
void map_remote_congestion(STATISTICS& out, const bk_scm_target& scm) {
    out.LinkFailureCount = scm.link_failure_count;
    out.LossOfSyncCount = scm.loss_of_sync_count;
    out.LossOfSignalCount = scm.loss_of_signals_count;
    out.PrimitiveSeqProtocolErrorCount = scm.primitive_seq_protocol_err_count;
    out.InvalidTransmissionWordCount = scm.invalid_transmission_word_count;
    out.InvalidCRCCount = scm.invalid_crc_count;
    out.DeliveryFailureUnknown = scm.delivery_failure_unknown;
    out.DeliveryTimeout = scm.delivery_timeout;
    out.DeliveryUnableToRoute = scm.delivery_unable_to_route;
    out.DeliveryFailureDeviceSpecific = scm.delivery_failure_device_specific;
    out.PeerCongestionClear = scm.peer_congestion_clear;
    out.PeerCongestionLostCredit = scm.peer_congestion_lost_credit;
    out.PeerCongestionCreditStall = scm.peer_congestion_credit_stall;
    out.PeerCongestionOversubscription = scm.peer_congestion_oversubscription;
    out.PeerCongestionDeviceSpecific = scm.peer_congestion_device_specific;
    out.LinkUnknownEvent = scm.link_unknown_event;
    out.LinkDeviceSpecificEvent = scm.link_device_specific_event;
}

}  // namespace bk::stats

// ---------------------------------------------------------------------------
// Wrappers

std::uint32_t bkfcapi_get_statistics(const bk_priv_db* pdb, bk::EXT_HBA_PORT_STAT* pstats, std::uint32_t* pext_dstat) {
    // The own port needs no address, hence the null WWPN, which get_stats takes as the sign to
    // leave the request's field alone.
    return get_stats(pdb, "bkfcapi_get_statistics", bk::kStatsOwnPort, nullptr, pstats, pext_dstat);
}

std::uint32_t bkfcapi_get_port_statistics(const bk_priv_db* pdb, const bk::EXT_DEST_ADDR* pextdestaddr,
                                          bk::EXT_HBA_PORT_STAT* pstats, std::uint32_t* pext_dstat) {
    // pextdestaddr is dereferenced without a test and must not be null. Only its DestAddr bytes
    // are used here; DestType does not reach the request.
    return get_stats(pdb, "bkfcapi_get_port_statistics", bk::kStatsRemotePort, pextdestaddr->DestAddr, pstats,
                     pext_dstat);
}

// The request carries nothing in either direction, so the same do-nothing callable serves as input
// filler and as result reader. The status is all the caller learns.
std::uint32_t bkfcapi_reset_stats(const bk_priv_db* pdb) {
    constexpr const char* fn = "bkfcapi_reset_stats";
    const std::uint32_t st = bk::call_driver<bk::bk_reset_stats_cb>(pdb, fn, bk::no_inputs, bk::no_inputs);
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): reset stats failed. status=", st, 16);
    return st;
}

// Copies at most size bytes of the block. SDGetPrivStats passes a local array and its exact
// length, not the application's buffer.
std::uint32_t bkfcapi_get_priv_stats(const bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint32_t size) {
    return get_block<bk::bk_priv_stats_cb>(pdb, "bkfcapi_get_priv_stats", "): status=", 16, bk::no_inputs, pbuffer,
                                           size);
}

// Differs from bkfcapi_get_priv_stats in its record type and in the option, which is handed to the
// driver unchecked and unchanged.
std::uint32_t bkfcapi_get_priv_stats_ex(const bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint32_t size,
                                        std::uint16_t option) {
    // The lambda captures option by value and get_block hands it on as the request's filler, so
    // the value is in the record before the driver is called.
    return get_block<bk::bk_priv_stats_ex_cb>(
        pdb, "bkfcapi_get_priv_stats_ex", "): get priv stats ex failed. status=", 16,
        [option](bk::bk_priv_stats_ex_cb& r) { r.option = option; }, pbuffer, size);
}

// Uses the xgmac_stats branch of get_block; a failing status is traced in decimal here, in
// hexadecimal by the private statistics wrappers.
std::uint32_t bkfcapi_get_xgmac_stats(const bk_priv_db* pdb, std::uint8_t* pxgmac, std::uint32_t xgmac_size) {
    return get_block<bk::bk_cna_xgmac_stats_cb>(pdb, "bkfcapi_get_xgmac_stats", "): status=", 10, bk::no_inputs, pxgmac,
                                                xgmac_size);
}

// ---------------------------------------------------------------------------
// SD entry points

namespace {

// Congestion data needs the feature bit as well as a device id from the list of congestion
// devices. The null test has to precede the read of device_id, and a port without hardware
// information counts as not supporting it.
bool has_scm_v1(const bk_priv_db& pdb) {
    return (bk::features_of(pdb) & bk::kFeatureScm) != 0 && pdb.hw_info != nullptr &&
           bk::is_congestion_device(pdb.hw_info->device_id);
}

// Reads a remote port's counters for the SD entry points. The null tests run as the entry's check,
// the address type is tested once the port is known, and pStatistics is written only after the
// driver has succeeded, so a refused or failed call leaves it unchanged.
SDStatusCode remote_statistics(const char* fn, int device, PDESTINATIONADDRESS pTargetAddr, PSTATISTICS pStatistics) {
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pTargetAddr == nullptr || pStatistics == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // PortWWN is one member of AddressUsing, so the destination must be confirmed as a
            // port WWN before its bytes are copied below.
            if (const auto st = bk::check_wwpn_destination(fn, handle, pTargetAddr); st != SD_ERR_NONE) return st;
            bk::EXT_DEST_ADDR dest{};
            std::memcpy(dest.DestAddr, pTargetAddr->AddressUsing.PortWWN, sizeof dest.DestAddr);
            dest.DestType = SD_ADDRESS_TYPE_PORT_WWN;
            bk::EXT_HBA_PORT_STAT stats{};
            std::uint32_t detail = 0;
            // detail starts at zero and is passed to driver_failed together with the status, so
            // both end up in the failure handling.
            if (const auto st = bkfcapi_get_port_statistics(port.get(), &dest, &stats, &detail); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st, detail, bk::kCallbackFailedDecimalDetail);
            bk::stats::map_port_statistics(*pStatistics, stats);
            return SD_ERR_NONE;
        });
}

// Frame shared by SDGetPrivStats and SDGetPrivStatsEx. The caller passes the wrapper to run as
// fetch(pdb, block), which must fill kPrivStatsBytes bytes and return a driver status.
SDStatusCode private_statistics(const char* fn, int device, SD_PUINT8 pBuffer, SD_UINT32 BufferSize,
                                const auto& fetch) {
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // A buffer that is too small is refused rather than filled in part, so a caller never has
        // to work out how much of the block it got.
        return pBuffer == nullptr || BufferSize < SD_PRIV_STATS_SIZE ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // The driver's answer goes to this local block first; the caller's buffer receives it
            // only after success.
            std::array<std::uint8_t, bk::kPrivStatsBytes> block{};
            const std::span<std::uint8_t> caller(pBuffer, BufferSize);
            // Clears the full BufferSize, not just the length of the block: the tail of a larger
            // buffer reads as zero, and so does the entire buffer when fetch fails.
            std::ranges::fill(caller, std::uint8_t{0});
            if (const std::uint32_t st = fetch(port.get(), block.data()); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimalDetail);
            if (bk_trace_on(bk::kDbgInfo))
                bkfcapi_dbg_dump(": Stats dump before endianness Conversion:", block.data(), 8, block.size());
            // 32-bit little-endian words; the host is little-endian, so the
            // words go over unchanged.
            std::ranges::copy(block, caller.begin());
            if (bk_trace_on(bk::kDbgInfo))
                bkfcapi_dbg_dump(": Stats dump after endianness Conversion:", caller.data(), 8, block.size());
            return SD_ERR_NONE;
        });
}

}  // namespace

// Answers with the own port's counters and, on ports that support it, the two congestion counts.
// HbaDevPortNum is ignored, as Device alone selects the port.
extern "C" SDStatusCode SDGetStatistics(int Device, SD_UINT16 /*HbaDevPortNum*/, PSTATISTICS pStatistics) {
    constexpr const char* fn = "SDGetStatistics";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pStatistics == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            bk::EXT_HBA_PORT_STAT stats{};
            std::uint32_t detail = 0;
            // This query is mandatory: its failure ends the call before anything is written to
            // pStatistics, unlike the congestion query further down.
            if (const auto st = bkfcapi_get_statistics(port.get(), &stats, &detail); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st, detail, bk::kCallbackFailedDecimalDetail);
            // Done before the congestion query, so the main counters are in place whatever that
            // query answers.
            bk::stats::map_port_statistics(*pStatistics, stats);
            // On other ports the congestion members are not written at all and keep the caller's
            // values; they are zeroed only where the query is tried and fails.
            if (has_scm_v1(*port.get())) {
                // A failing congestion query leaves the counts at zero; the
                // statistics themselves were read.
                bk::bk_scm_port scm{};
                if (const auto st = bkfcapi_get_port_scm(port.get(), &scm); st != bk::kDrvOk)
                    bk_trace_handle(bk::kDbgError, fn, handle, "): port scm vmkMgmt callback failed. status=", st, 16);
                bk::stats::map_congestion_counts(*pStatistics, scm);
            }
            return SD_ERR_NONE;
        });
}

// The port number is unused; Device and the remote WWPN are what select the counters.
extern "C" SDStatusCode SDGetStatisticsFC(int Device, SD_UINT16 /*HbaDevPortNum*/, PDESTINATIONADDRESS pTargetAddr,
                                          PSTATISTICS pStatistics) {
    return remote_statistics("SDGetStatisticsFC", Device, pTargetAddr, pStatistics);
}

// Forwards to SDGetStatisticsFC, so traces of this call appear under that name.
extern "C" SDStatusCode SDGetPortStatisticsFC(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                              PSTATISTICS pStatistics) {
    return SDGetStatisticsFC(Device, HbaDevPortNum, pTargetAddr, pStatistics);
}

// Reports a remote port's congestion record. Where has_scm_v1 fails the answer is
// SD_ERR_NOT_SUPPORTED, whereas SDGetStatistics merely omits its congestion part in the same case.
extern "C" SDStatusCode SDGetPortSCMStatsFC(int Device, SD_UINT16 /*HbaDevPortNum*/, PDESTINATIONADDRESS pTargetAddr,
                                            PSTATISTICS pStatistics) {
    constexpr const char* fn = "SDGetPortSCMStatsFC";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pTargetAddr == nullptr || pStatistics == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // The address is judged before the port's support, so a destination of the wrong type
            // is reported as such even on a port without congestion data.
            if (const auto st = bk::check_wwpn_destination(fn, handle, pTargetAddr); st != SD_ERR_NONE) return st;
            if (!has_scm_v1(*port.get())) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): Command not supported");
                return SD_ERR_NOT_SUPPORTED;
            }
            bk::bk_scm_target scm{};
            // scm is request and answer in one: the WWPN set here tells the driver which remote
            // port is meant, and the counters come back in the same record.
            std::memcpy(scm.wwpn, pTargetAddr->AddressUsing.PortWWN, sizeof scm.wwpn);
            if (const auto st = bkfcapi_get_target_scm(port.get(), &scm); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, "): tgt scm vmkMgmt callback failed. status=", st);
            bk::stats::map_remote_congestion(*pStatistics, scm);
            return SD_ERR_NONE;
        });
}

// Goes through port_entry rather than checked_port_entry because there is no pointer argument to
// refuse.
extern "C" SDStatusCode SDResetStatistics(int Device, SD_UINT16 /*HbaDevPortNum*/) {
    constexpr const char* fn = "SDResetStatistics";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND,
                          [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
                              if (const auto st = bkfcapi_reset_stats(port.get()); st != bk::kDrvOk)
                                  return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimalDetail);
                              return SD_ERR_NONE;
                          });
}

// The lambda adapts the wrapper to the fetch(pdb, block) shape; the size it passes is that of the
// local block in private_statistics.
extern "C" SDStatusCode SDGetPrivStats(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_PUINT8 pBuffer,
                                       SD_UINT32 BufferSize) {
    return private_statistics("SDGetPrivStats", Device, pBuffer, BufferSize,
                              [](const bk_priv_db* pdb, std::uint8_t* block) {
                                  return bkfcapi_get_priv_stats(pdb, block, bk::kPrivStatsBytes);
                              });
}

// As SDGetPrivStats, with Option captured by the lambda since private_statistics knows nothing of
// it.
extern "C" SDStatusCode SDGetPrivStatsEx(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_PUINT8 pBuffer,
                                         SD_UINT32 BufferSize, SD_UINT16 Option) {
    return private_statistics("SDGetPrivStatsEx", Device, pBuffer, BufferSize,
                              [Option](const bk_priv_db* pdb, std::uint8_t* block) {
                                  return bkfcapi_get_priv_stats_ex(pdb, block, bk::kPrivStatsBytes, Option);
                              });
}

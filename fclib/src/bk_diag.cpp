// Port diagnostics: the loopback and D-port tests that run in the adapter
// firmware, board temperature, serdes parameters and registers, the
// firmware's FC event trace and the port beacon.
#include "bk_diag_records.h"
#include "bk_err.h"
#include "bk_flash.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

namespace {

// ---------------------------------------------------------------------------
// Device sets

using bk::device_id_of;

// Looks the device id up from the port record on each call, so the SD entries can test a resolved
// port against whichever set their feature needs.
bool port_in(const bk_priv_db& pdb, bk::DiagSet set) { return bk::in_diag_set(set, device_id_of(pdb)); }

// ---------------------------------------------------------------------------
// Traces and common answers

constexpr auto kTestPause = std::chrono::seconds(20);
// Fixed wait between the start and the fetch in SDRunDportDiagEx. Nothing polls for an earlier
// end, so a call that starts the test blocks its thread for the full 90 seconds.
constexpr auto kDportWait = std::chrono::seconds(90);

using bk::refuse_invalid;

// A check that refuses a null record before the handle is looked at.
auto require_record(const char* fn, const void* record) {
    // Both pointers are captured by value because the returned check runs after this function has
    // ended. `fn` must therefore point to text that outlives the check, as the string literals
    // passed here do.
    return [fn, record](std::uint32_t handle) -> SDStatusCode {
        return record == nullptr ? refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
}

// Stays silent on kDrvOk, so the wrappers can call it without testing the status first. The D-port
// wrappers pass radix 16; the others keep decimal.
void trace_failure(const char* fn, const bk_priv_db* pdb, const char* text, std::uint32_t status,
                   std::uint8_t radix = 10) {
    if (status != bk::kDrvOk) bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, text, status, radix);
}

// The serdes register entries close with a plain "exiting." line.
class SerdesTrace {
public:
    // The signed device number is cast to the unsigned handle form the trace functions take. The
    // entered line is written here and its partner in the destructor, so the pair holds on each
    // return path.
    SerdesTrace(const char* fn, int device) : fn_(fn), handle_(static_cast<std::uint32_t>(device)) {
        bk_trace_handle(bk::kDbgInfo, fn_, handle_, "): entered.");
    }
    // A copy would write a second "exiting." line. serdes_entry can still return one of these from
    // a lambda, because C++17 builds the returned temporary in place without a copy or move.
    SerdesTrace(const SerdesTrace&) = delete;
    SerdesTrace& operator=(const SerdesTrace&) = delete;
    ~SerdesTrace() { bk_trace_handle(bk::kDbgInfo, fn_, handle_, "): exiting."); }

private:
    const char* fn_;
    std::uint32_t handle_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Pure steps

namespace bk {

// TestResult is written in each branch, but the counters are touched just for kLoopbackErrors. A
// caller who wants zeros in the other cases has to clear them beforehand, as run_loopback does
// with its three counts.
bool map_loopback_result(const INT_LOOPBACK_RSP& rsp, LOOPBACKSTATUS& out) {
    switch (rsp.CompletionStatus) {
    case kLoopbackComplete: out.TestResult = SD_LOOPBACK_RESULT_COMPLETE; return true;
    case kLoopbackCompletion4006: out.TestResult = SD_LOOPBACK_RESULT_4006; return true;
    case kLoopbackCompletion400B: out.TestResult = SD_LOOPBACK_RESULT_400B; return true;
    case kLoopbackErrors:
        out.TestResult = SD_LOOPBACK_RESULT_ERRORS;
        out.CRCErrorCount = rsp.CrcErrorCount;
        out.DisparityErrorCount = rsp.DisparityErrorCount;
        out.FrameLengthErrorCount = rsp.FrameLengthErrorCount;
        // One 32-bit word carries two error words. With 0x00020001 the low half gives LastError1 =
        // 1 and the high half gives LastError2 = 2.
        out.LastError1 = static_cast<std::uint16_t>(rsp.IterationCountLastError & 0xFFFF);
        out.LastError2 = static_cast<std::uint16_t>(rsp.IterationCountLastError >> 16);
        return true;
    // An unknown code shares its TestResult with the real error case, so the false return is what
    // tells the two apart. run_loopback uses it to trace the raw code.
    default: out.TestResult = SD_LOOPBACK_RESULT_ERRORS; return false;
    }
}

// `attempt` counts from zero. With three attempts, 0 and 1 may be followed by a reset, while 2
// gives 2 + 1 < 3, which is false, so no reset is made that no test would follow. The CRC count
// must match exactly: 22 or 24 does not ask for a repeat.
bool loopback_needs_reset(std::uint16_t device_id, std::uint16_t crc_error_count, int attempt) {
    return attempt + 1 < kLoopbackAttempts && crc_error_count == kLoopbackResetCrcCount &&
           in_diag_set(DiagSet::loopback_retry, device_id);
}

std::uint32_t take_fce_trace(std::uint32_t response_length, std::span<const std::uint8_t> response,
                             std::span<std::uint8_t> buffer, std::uint32_t* size) {
    // A length past the record is a broken answer: nothing of it is used.
    if (response_length > response.size()) return kDrvRefused;
    // Both the stated size and the real span must hold the trace, so the smaller one decides.
    // Example: with `*size` = 196608 and a trace of 200000 bytes, `*size` becomes 200000 and the
    // caller can come back with a buffer that fits.
    if (*size < response_length || buffer.size() < response_length) {
        *size = response_length;
        return kDrvBufferTooSmall;
    }
    // The checks above bound this copy on both sides: the length fits the record it is read from
    // and the buffer it goes to. A length of zero copies nothing and still counts as success.
    std::copy_n(response.begin(), response_length, buffer.begin());
    return kDrvOk;
}

}  // namespace bk

// ---------------------------------------------------------------------------
// Wrappers

std::uint32_t bkfcapi_loopback_test(const bk_priv_db* pdb, const bk::INT_LOOPBACK_REQ* ploopback_req,
                                    bk::INT_LOOPBACK_RSP* ploopback_rsp) {
    constexpr const char* fn = "bkfcapi_loopback_test";
    // The pattern of the wrappers here: call_driver takes the record type, a step that fills in
    // the inputs and a step that copies the answer out. The status is then traced and handed back
    // as the driver gave it.
    const std::uint32_t st = bk::call_driver<bk::bk_send_loopback_cb>(
        pdb, fn,
        [&](bk::bk_send_loopback_cb& r) {
            r.sub_code = 0;
            std::memcpy(&r.lb_req, ploopback_req, sizeof r.lb_req);
            // The response goes down to the driver as well as coming back, because its
            // BufferLength is an input: run_loopback puts the size of the receive buffer there.
            std::memcpy(&r.lb_rsp, ploopback_rsp, sizeof r.lb_rsp);
        },
        [&](const bk::bk_send_loopback_cb& r) { std::memcpy(ploopback_rsp, &r.lb_rsp, sizeof r.lb_rsp); });
    trace_failure(fn, pdb, "): send loopback failed, status=", st);
    return st;
}

std::uint32_t bkfcapi_dport_ops(const bk_priv_db* pdb, bk::bk_dport_diag* pdiag) {
    constexpr const char* fn = "bkfcapi_dport_ops";
    // Just `options` is sent, but on success the whole record is overwritten, `options` included.
    // A caller who reuses the record for a second call must set `options` again, as
    // SDRunDportDiagEx does.
    const std::uint32_t st = bk::call_driver<bk::bk_dport_diag_cb>(
        pdb, fn, [&](bk::bk_dport_diag_cb& r) { r.ddiag.options = pdiag->options; },
        [&](const bk::bk_dport_diag_cb& r) { std::memcpy(pdiag, &r.ddiag, sizeof r.ddiag); });
    trace_failure(fn, pdb, "): diag failed. status=", st, 16);
    return st;
}

std::uint32_t bkfcapi_dport_ops_v2(const bk_priv_db* pdb, bk::bk_dport_diag_v2* pdiag) {
    constexpr const char* fn = "bkfcapi_dport_ops_v2";
    // Same exchange as bkfcapi_dport_ops, with a record whose result area is 1024 bytes instead of
    // 64. The size of `r.ddiag` governs the copy, so `pdiag` must point to a complete v2 record.
    const std::uint32_t st = bk::call_driver<bk::bk_dport_diag_v2_cb>(
        pdb, fn, [&](bk::bk_dport_diag_v2_cb& r) { r.ddiag.options = pdiag->options; },
        [&](const bk::bk_dport_diag_v2_cb& r) { std::memcpy(pdiag, &r.ddiag, sizeof r.ddiag); });
    trace_failure(fn, pdb, "): diag failed. status=", st, 16);
    return st;
}

std::uint32_t bkfcapi_get_board_temp(const bk_priv_db* pdb, bk::bk_get_board_temp_data* pboard_temp) {
    constexpr const char* fn = "bkfcapi_get_board_temp";
    const std::uint32_t st = bk::call_driver<bk::bk_get_board_temp_cb>(
        pdb, fn, bk::no_inputs, [&](const bk::bk_get_board_temp_cb& r) { *pboard_temp = r.get_board_temp; });
    trace_failure(fn, pdb, "): get board temp failed, status=", st);
    return st;
}

std::uint32_t bkfcapi_read_serdes_params(const bk_priv_db* pdb, std::span<std::uint8_t> pbuf) {
    constexpr const char* fn = "bkfcapi_read_serdes_params";
    const std::uint32_t st =
        bk::call_driver<bk::bk_get_serdes_params_cb>(pdb, fn, bk::no_inputs, [&](const bk::bk_get_serdes_params_cb& r) {
            // The smaller of the two sizes wins. A 256-byte buffer gets the first 256 bytes of the
            // parameters; an 8192-byte buffer gets 4096 and its tail is left as it was.
            std::copy_n(r.Buffer, std::min(pbuf.size(), sizeof r.Buffer), pbuf.begin());
        });
    trace_failure(fn, pdb, "): get serdes params failed, status=", st);
    return st;
}

std::uint32_t bkfcapi_get_fce_buffer(const bk_priv_db* pdb, std::span<std::uint8_t> pbuf, std::uint32_t* pbuf_size) {
    constexpr const char* fn = "bkfcapi_get_fce_buffer";
    // Holds the outcome of the copy apart from the driver's status. It starts as kDrvOk so that it
    // says nothing when the driver call fails and the copy step is not run.
    std::uint32_t taken = bk::kDrvOk;
    std::uint32_t st =
        bk::call_driver<bk::bk_get_fcet_dump_cb>(pdb, fn, bk::no_inputs, [&](const bk::bk_get_fcet_dump_cb& r) {
            // The record's array becomes a span of its full 262144 bytes, so the length reported
            // by the driver is checked against the real storage and not trusted as the bound.
            taken = bk::take_fce_trace(r.response_length, r.response_buffer, pbuf, pbuf_size);
        });
    trace_failure(fn, pdb, "): get fce trace failed, status=", st);
    if (st == bk::kDrvOk && taken == bk::kDrvBufferTooSmall)
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): buffer too small.");
    else if (st == bk::kDrvOk && taken != bk::kDrvOk)
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): trace length past the record.");
    // The copy outcome replaces the status just when the driver itself succeeded; otherwise the
    // driver's own failure would be hidden behind the initial kDrvOk.
    if (st == bk::kDrvOk) st = taken;
    return st;
}

namespace {

// Both beacon directions: the record always comes back with the driver's
// detail status, which the caller needs on a failure.
bool any_status(std::uint32_t) { return true; }

// `data` is an output when `get` is true and an input otherwise. `detail_status` is written just
// when the record comes back with a failure, so callers should give it a starting value.
std::uint32_t beacon_op(const char* fn, const bk_priv_db* pdb, bool get, bk::bk_beacon_data* data,
                        std::uint32_t* detail_status) {
    const std::uint32_t st = bk::call_driver<bk::bk_beacon_cb>(
        pdb, fn,
        [&](bk::bk_beacon_cb& r) {
            r.is_get_beacon = get ? 1 : 0;
            if (!get) r.beacon = *data;
        },
        [&](const bk::bk_beacon_cb& r) {
            // With any_status this step also runs for failed records, so it has to test the status
            // itself. Without that test a failed read would overwrite the caller's beacon data.
            if (r.status != bk::kDrvOk)
                *detail_status = r.detail_status;
            else if (get)
                *data = r.beacon;
        },
        any_status);
    trace_failure(fn, pdb, get ? "): get beacon failed, status=" : "): set beacon failed, status=", st);
    return st;
}

}  // namespace

std::uint32_t bkfcapi_get_beacon(const bk_priv_db* pdb, bk::bk_beacon_data* pbeacon_st, std::uint32_t* detail_status) {
    return beacon_op("bkfcapi_get_beacon", pdb, true, pbeacon_st, detail_status);
}

// The beacon data is taken by value, so the address handed to beacon_op is that of a local copy
// and the caller's record cannot change.
std::uint32_t bkfcapi_set_beacon(const bk_priv_db* pdb, bk::bk_beacon_data beacon_st, std::uint32_t* detail_status) {
    return beacon_op("bkfcapi_set_beacon", pdb, false, &beacon_st, detail_status);
}

std::uint32_t bkfcapi_serdes_reg_ops(const bk_priv_db* pdb, bk::bk_serdes_reg* serdes_reg) {
    constexpr const char* fn = "bkfcapi_serdes_reg_ops";
    // The register record travels whole in both directions, and its `cmd` field selects read or
    // write. After a successful read the value is in `val`; on success a write also gets the
    // driver's copy back.
    const std::uint32_t st = bk::call_driver<bk::bk_serdes_reg_cb>(
        pdb, fn, [&](bk::bk_serdes_reg_cb& r) { r.reg = *serdes_reg; },
        [&](const bk::bk_serdes_reg_cb& r) { *serdes_reg = r.reg; });
    trace_failure(fn, pdb, "): serdes reg op failed, status=", st);
    return st;
}

std::uint32_t bkfcapi_serdes_reg_ops_ex(const bk_priv_db* pdb, bk::bk_serdes_reg_ex* serdes_reg) {
    constexpr const char* fn = "bkfcapi_serdes_reg_ops_ex";
    // The counterpart of bkfcapi_serdes_reg_ops with 32-bit address and value. Its record type
    // also names Interface::cna, which the 16-bit record does not.
    const std::uint32_t st = bk::call_driver<bk::bk_serdes_reg_ex_cb>(
        pdb, fn, [&](bk::bk_serdes_reg_ex_cb& r) { r.reg = *serdes_reg; },
        [&](const bk::bk_serdes_reg_ex_cb& r) { *serdes_reg = r.reg; });
    trace_failure(fn, pdb, "): serdes reg op failed, status=", st);
    return st;
}

// ---------------------------------------------------------------------------
// SD entry points

namespace {

// One loopback test of up to three firmware attempts (see the retry rule in
// bk::loopback_needs_reset); the last answer is mapped whatever the result.
SDStatusCode run_loopback(bk_priv_db* pdb, std::uint32_t handle, std::uint16_t options,
                          std::span<const std::uint8_t> tx, std::span<std::uint8_t> rx, std::uint32_t iterations,
                          LOOPBACKSTATUS& status) {
    constexpr const char* fn = "SDRunDiagLoopbackEx";
    // Each record holds a 64 KiB data area, so they live on the heap and not on the stack. One
    // pair is allocated up front and reused by all attempts.
    std::unique_ptr<bk::INT_LOOPBACK_REQ> req;
    std::unique_ptr<bk::INT_LOOPBACK_RSP> rsp;
    try {
        req = std::make_unique<bk::INT_LOOPBACK_REQ>();
    } catch (const std::bad_alloc&) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): reqest mem alloc failed.");
        return SD_ERR_OUT_OF_MEMORY;
    }
    try {
        rsp = std::make_unique<bk::INT_LOOPBACK_RSP>();
    } catch (const std::bad_alloc&) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): response mem alloc failed.");
        return SD_ERR_OUT_OF_MEMORY;
    }

    SDStatusCode result = SD_ERR_NONE;
    // Each attempt starts from cleared records, so nothing from the previous answer can leak into
    // the next one or into the retry decision.
    for (int attempt = 0; attempt < bk::kLoopbackAttempts; ++attempt) {
        *req = {};
        *rsp = {};
        req->Options = options;
        req->TransferCount = static_cast<std::uint32_t>(tx.size());
        req->IterationCount = iterations;
        req->BufferLength = static_cast<std::uint32_t>(tx.size());
        // There is no length check here. The copy relies on SDRunDiagLoopbackEx having refused
        // sizes above kLoopbackBufferBytes, and so does the copy out of the response below.
        std::ranges::copy(tx, req->Buffer);
        // The mapping step after the loop leaves these counts alone unless the firmware reports
        // errors, so whatever the caller's record held must be cleared first.
        status.TestResult = 0;
        status.CRCErrorCount = 0;
        status.DisparityErrorCount = 0;
        status.FrameLengthErrorCount = 0;
        rsp->BufferLength = static_cast<std::uint32_t>(rx.size());

        const std::uint32_t st = bkfcapi_loopback_test(pdb, req.get(), rsp.get());
        // After a failure the response area is still all zero.
        std::copy_n(rsp->Buffer, rx.size(), rx.begin());
        status.CommandSent = rsp->CommandSent;
        result = st == bk::kDrvOk ? SD_ERR_NONE : SDXlateSDMErr(st, 0);

        // A failed driver call leaves the CRC count at zero, which never matches the retry count,
        // so the loop ends here. Just a delivered answer with a count of 23, on a device in the
        // retry set, goes on to the reset.
        if (!bk::loopback_needs_reset(device_id_of(*pdb), rsp->CrcErrorCount, attempt)) break;
        // This reset acts on the tested port only.
        if (const std::uint32_t reset = bkfcapi_reset_region(pdb, bk::kLoopbackResetCode); reset != 0) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): firmware reset failed. status=", reset, 16);
            // The reset failure replaces the result of the test, which may well have been a
            // success. The answer of that last test is still mapped into the caller's status
            // below.
            result = SDXlateSDMErr(reset, 0);
            break;
        }
        // The port gets 20 seconds between the reset and the next attempt. With at most two
        // resets, a call can spend 40 seconds here.
        brenik::timeseam::sleep_for(kTestPause);
    }
    // Runs after driver failures too. The zeroed response then has completion status 0, which maps
    // to the error result and is traced as unknown. The mapping does not alter `result`, so
    // callers have to read TestResult as well as the return code.
    if (!bk::map_loopback_result(*rsp, status))
        bk_trace_handle(bk::kDbgError, fn, handle, "): unknown result value=", rsp->CompletionStatus, 16);
    return result;
}

// The shape of the serdes register entries: their own closing trace, the
// value pointer and interface checks that need no port, then the port
// resolved ("Device not found" when none), its device set and `body`.
template <class Body>
SDStatusCode serdes_entry(const char* fn, int device, bool value_missing, bool converged, bk::DiagSet set,
                          Body&& body) noexcept {
    const auto handle = static_cast<std::uint32_t>(device);
    return bk::traced_port_boundary<bk::SdOutcomes>(
        [fn, device](const SDStatusCode&) { return SerdesTrace(fn, device); }, fn, handle, SD_ERR_DEVICE_NOT_FOUND,
        [&]() -> SDStatusCode {
            // The null pointer test comes first, so a missing value pointer is reported as an
            // invalid parameter whatever converged_open would answer.
            if (value_missing) return refuse_invalid(fn, handle);
            if (converged) return bk::converged_open(fn, handle);
            return SD_ERR_NONE;
        },
        [&](const bk_port_ref& port) -> SDStatusCode {
            // The device set can be tested only now, since the device id comes from the resolved
            // port. `body` returns a raw driver status, which is turned into an SD code in one
            // place for the four register entries.
            if (!port_in(*port.get(), set)) return bk::refuse_unsupported(fn, handle);
            if (const std::uint32_t st = body(port.get()); st != bk::kDrvOk) return bk::driver_failed(fn, handle, st);
            return SD_ERR_NONE;
        },
        [] {});
}

}  // namespace

extern "C" {

SDStatusCode SDRunDiagLoopbackEx(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT16 TestOptions, SD_PUINT8 pTxBuffer,
                                 SD_UINT32 TxBufferSize, SD_PUINT8 pRxBuffer, SD_UINT32 RxBufferSize,
                                 SD_UINT32 NumberOfIteration, PLOOPBACKSTATUS pLoopbackStatus) {
    constexpr const char* fn = "SDRunDiagLoopbackEx";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // The driver record holds at most this much data each way.
        if (TxBufferSize > bk::kLoopbackBufferBytes || RxBufferSize > bk::kLoopbackBufferBytes)
            return refuse_invalid(fn, handle, "): invalid buffer size.");
        // A null buffer is accepted when its size is zero, which allows a test without transmit or
        // receive data; the spans built below are then empty.
        if (pLoopbackStatus == nullptr || (pTxBuffer == nullptr && TxBufferSize != 0) ||
            (pRxBuffer == nullptr && RxBufferSize != 0))
            return refuse_invalid(fn, handle);
        return SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_INVALID_HANDLE, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            return run_loopback(port.get(), handle, TestOptions, {pTxBuffer, TxBufferSize}, {pRxBuffer, RxBufferSize},
                                NumberOfIteration, *pLoopbackStatus);
        });
}

SDStatusCode SDRunDiagLoopback(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TestOptions, SD_PUINT8 pTxBuffer,
                               SD_UINT16 TxBufferSize, SD_PUINT8 pRxBuffer, SD_UINT16 RxBufferSize,
                               SD_UINT16 NumberOfIteration, PLOOPBACKSTATUS pLoopbackStatus) {
    // The 16-bit sizes widen without loss and reach 65535 at most, so the size limit cannot refuse
    // them. Traces of this call carry the name SDRunDiagLoopbackEx.
    return SDRunDiagLoopbackEx(Device, HbaDevPortNum, TestOptions, pTxBuffer, TxBufferSize, pRxBuffer, RxBufferSize,
                               NumberOfIteration, pLoopbackStatus);
}

SDStatusCode SDRunDportDiagEx(int Device, SD_UINT16 /*HbaDevPortNum*/, PDPORT_DATA pDPortData) {
    constexpr const char* fn = "SDRunDportDiagEx";
    const auto check = require_record(fn, pDPortData);
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // Comes before the caller's record is cleared, so an unsupported device leaves it
            // untouched.
            if (!port_in(*port.get(), bk::DiagSet::dport)) return bk::refuse_unsupported(fn, handle);
            bk::bk_dport_diag diag{};
            *pDPortData = {};
            diag.options = bk::kDportStart;
            // From here on a failure of either call leaves the caller's record all zero, because
            // it was cleared above and is filled just after the fetch succeeds.
            if (const std::uint32_t st = bkfcapi_dport_ops(port.get(), &diag); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, "): dport start callback failed. status=", st);
            // The firmware runs the test in the meantime.
            brenik::timeseam::sleep_for(kDportWait);
            // The start call has overwritten this record with its own answer. It is cleared and
            // given the fetch option so that the second request does not carry old values.
            diag = {};
            diag.options = bk::kDportFetch;
            if (const std::uint32_t st = bkfcapi_dport_ops(port.get(), &diag); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, "): dport result callback failed. status=", st);
            pDPortData->Mbx1 = diag.Mbx1;
            pDPortData->Mbx2 = diag.Mbx2;
            std::ranges::copy(diag.buf, pDPortData->Data);
            return SD_ERR_NONE;
        });
}

SDStatusCode SDRunDportDiagEx2(int Device, SD_UINT16 /*HbaDevPortNum*/, PDPORT_DATA_V2 pDPortData) {
    constexpr const char* fn = "SDRunDportDiagEx2";
    const auto check = require_record(fn, pDPortData);
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if (!port_in(*port.get(), bk::DiagSet::dport)) return bk::refuse_unsupported(fn, handle);
            // Unlike SDRunDportDiagEx there is no wait and no fetch: the answer to the start call
            // already holds the result. The record starts zeroed, which the failure path below
            // relies on.
            auto diag = std::make_unique<bk::bk_dport_diag_v2>();
            *pDPortData = {};
            diag->options = bk::kDportStart;
            const std::uint32_t st = bkfcapi_dport_ops_v2(port.get(), diag.get());
            if (st == bk::kDrvOk) std::ranges::copy(diag->buf, pDPortData->Data);
            // Stored before the status is tested. On a failure the wrapper copies nothing back, so
            // both words are still the zeros of the fresh record.
            pDPortData->Mbx1 = diag->mbx1;
            pDPortData->Mbx2 = diag->mbx2;
            if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, "): dport start callback failed. status=", st);
            return SD_ERR_NONE;
        });
}

SDStatusCode SDGetBoardTemp(int Device, SD_UINT16 /*HbaDevPortNum*/, PBOARD_TEMP ptemp, SD_UINT16 size) {
    constexpr const char* fn = "SDGetBoardTemp";
    const auto check = require_record(fn, ptemp);
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if (!port_in(*port.get(), bk::DiagSet::temperature)) return bk::refuse_unsupported(fn, handle);
            // The size is checked after the device set, so an unsupported device is reported as
            // such even with a short buffer. Larger sizes are accepted, and still just the two
            // temperature fields are written.
            if (size < sizeof(BOARD_TEMP)) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): Invalid BufferSize=", size, 16);
                return SD_ERR_BUFFER_TOO_SMALL;
            }
            bk::bk_get_board_temp_data temp{};
            if (const std::uint32_t st = bkfcapi_get_board_temp(port.get(), &temp); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st);
            ptemp->IntTemp = temp.IntTemp;
            ptemp->FracTemp = temp.FracTemp;
            return SD_ERR_NONE;
        });
}

SDStatusCode SDReadSerdesParams(int Device, SD_UINT8* pserdes, SD_UINT32 pserdes_size) {
    constexpr const char* fn = "SDReadSerdesParams";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pserdes_size == 0 || pserdes == nullptr ? refuse_invalid(fn, handle, "): Invalid parameter.")
                                                       : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if (!port_in(*port.get(), bk::DiagSet::serdes_params)) return bk::refuse_unsupported(fn, handle);
            // No minimum size is asked for. The wrapper cuts the copy to the smaller of the
            // caller's buffer and the 4096-byte record.
            if (const std::uint32_t st = bkfcapi_read_serdes_params(port.get(), {pserdes, pserdes_size});
                st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st);
            return SD_ERR_NONE;
        });
}

SDStatusCode SDGetFCSerDesRegister(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT16 SerDesRegAddr, SD_PUINT16 pData) {
    return serdes_entry("SDGetFCSerDesRegister", Device, pData == nullptr, false, bk::DiagSet::dport,
                        [&](const bk_priv_db* pdb) {
                            bk::bk_serdes_reg reg{bk::kSerdesRead, SerDesRegAddr, 0};
                            const std::uint32_t st = bkfcapi_serdes_reg_ops(pdb, &reg);
                            // The caller's value is written on success alone, so after a failure
                            // `*pData` keeps what it held.
                            if (st == bk::kDrvOk) *pData = reg.val;
                            return st;
                        });
}

SDStatusCode SDSetFCSerDesRegister(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT16 SerDesRegAddr, SD_UINT16 Data) {
    // No value pointer exists here, so the first flag is false; the second is false because the
    // 16-bit entries skip the converged_open check. The device set is the same one the D-port test
    // uses.
    return serdes_entry("SDSetFCSerDesRegister", Device, false, false, bk::DiagSet::dport, [&](const bk_priv_db* pdb) {
        bk::bk_serdes_reg reg{bk::kSerdesWrite, SerDesRegAddr, Data};
        return bkfcapi_serdes_reg_ops(pdb, &reg);
    });
}

SDStatusCode SDGetFCSerDesRegisterEx(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT32 SerDesRegAddr,
                                     SD_PUINT32 pData) {
    // The true flag makes serdes_entry return the converged_open outcome before a port is looked
    // up. The serdes_ex set and the body are therefore reached only if that check gives
    // SD_ERR_NONE.
    return serdes_entry("SDGetFCSerDesRegisterEx", Device, pData == nullptr, true, bk::DiagSet::serdes_ex,
                        [&](const bk_priv_db* pdb) {
                            bk::bk_serdes_reg_ex reg{bk::kSerdesRead, SerDesRegAddr, 0};
                            const std::uint32_t st = bkfcapi_serdes_reg_ops_ex(pdb, &reg);
                            if (st == bk::kDrvOk) *pData = reg.val;
                            return st;
                        });
}

SDStatusCode SDSetFCSerDesRegisterEx(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT32 SerDesRegAddr, SD_UINT32 Data) {
    return serdes_entry("SDSetFCSerDesRegisterEx", Device, false, true, bk::DiagSet::serdes_ex,
                        [&](const bk_priv_db* pdb) {
                            // The braces fill `cmd`, `addr` and `val` in declaration order, so
                            // reordering the fields of the record would silently swap address and
                            // data here.
                            bk::bk_serdes_reg_ex reg{bk::kSerdesWrite, SerDesRegAddr, Data};
                            return bkfcapi_serdes_reg_ops_ex(pdb, &reg);
                        });
}

SDStatusCode SDGetTraceBuffer(int Device, SD_UINT8* buffer, SD_UINT32* size) {
    constexpr const char* fn = "SDGetTraceBuffer";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        if (buffer == nullptr || size == nullptr || *size == 0)
            return refuse_invalid(fn, handle, "): Invalid parameter.");
        // Refused before any driver call. With `*size` = 0x10000 the caller gets 0x30000 back and
        // can allocate again. The record holds up to 0x40000 bytes, so a second refusal with the
        // exact trace length remains possible.
        if (*size < bk::kFceMinCallerBytes) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): smaller buf allocated.");
            *size = bk::kFceMinCallerBytes;
            return SD_ERR_BUFFER_TOO_SMALL;
        }
        return SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_INVALID_HANDLE, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if (!port_in(*port.get(), bk::DiagSet::trace_buffer)) return bk::refuse_unsupported(fn, handle);
            // `*size` is read once for the span and its address is passed too, so the wrapper can
            // report the needed length straight into the caller's variable.
            if (const std::uint32_t st = bkfcapi_get_fce_buffer(port.get(), {buffer, *size}, size); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st);
            return SD_ERR_NONE;
        });
}

SDStatusCode SDGetBeaconControl(int Device, SD_UINT32* pUpdateMode) {
    constexpr const char* fn = "SDGetBeaconControl";
    const auto check = require_record(fn, pUpdateMode);
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            bk::bk_beacon_data beacon{};
            // Starts at zero because the wrapper may return without writing it, for instance when
            // the record could not be allocated, and it is traced and translated below in that
            // case too.
            std::uint32_t detail = 0;
            if (const std::uint32_t st = bkfcapi_get_beacon(port.get(), &beacon, &detail); st != bk::kDrvOk) {
                bk_trace_handle(bk::kDbgError, fn, handle, " detail_status=", detail, 16);
                return bk::driver_failed(fn, handle, st, detail);
            }
            *pUpdateMode = beacon.State;
            return SD_ERR_NONE;
        });
}

SDStatusCode SDUpdateBeaconControl(int Device, SD_UINT32 UpdateMode) {
    constexpr const char* fn = "SDUpdateBeaconControl";
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // Setting the beacon needs a port whose interface type is physical; anything else is
            // refused before the driver is called.
            if (port->interface_type != bk::kInterfacePhysical) return bk::refuse_vport(fn, handle);
            std::uint32_t detail = 0;
            // UpdateMode goes into `State` as given, and the empty braces zero the reserved words
            // that are sent along with it.
            const std::uint32_t st = bkfcapi_set_beacon(port.get(), bk::bk_beacon_data{UpdateMode, {}}, &detail);
            if (st != bk::kDrvOk) {
                bk_trace_handle(bk::kDbgError, fn, handle, " detail_status=", detail, 16);
                return bk::driver_failed(fn, handle, st, detail);
            }
            return SD_ERR_NONE;
        });
}

}  // extern "C"

// CT and ELS pass-through and the RNID exchange: the senders over callbacks
// 32, 48, 49 and 53, the remote-address checks, and the SD entry points.
#include "bk_api.h"
#include "bk_ct_records.h"
#include "bk_err.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace {

// Port state 0 is "up"; topologies 4 and 8 are the two fabric attachments.
bool ct_allowed(const bk_priv_db& pdb) { return pdb.port_state == 0 && (pdb.topology == 4 || pdb.topology == 8); }

// The caller's buffer of `size` bytes (empty when it gave none; the callers
// refuse a missing buffer with a size first).
template <class T>
std::span<T> caller_bytes(T* data, std::uint64_t size) {
    // A null pointer gives an empty span whatever `size` says, so a later copy from or to it moves
    // nothing.
    return data == nullptr ? std::span<T>{} : std::span<T>(data, size);
}

// The ELS request of the SD entries: the destination header, the command
// word (command code and three zero bytes), then the caller's data.
std::vector<std::uint8_t> els_request(const DESTINATIONADDRESS& addr, std::uint8_t opcode,
                                      std::span<const std::uint8_t> data) {
    const bk::EXT_ELS_PT_REQ header = bk::els_destination(addr);
    // The zero fill supplies the three zero bytes that follow the opcode, so only byte 32 of the
    // command word is written below. With 10 bytes of data the request is 32 + 4 + 10 = 46 bytes:
    // header at 0, opcode at 32, data from 36.
    std::vector<std::uint8_t> request(sizeof header + 4 + data.size(), 0);
    std::memcpy(request.data(), &header, sizeof header);
    request[sizeof header] = opcode;
    std::ranges::copy(data, request.begin() + sizeof header + 4);
    return request;
}

// The response buffer handed to the driver for `resp_size` bytes of the
// caller: the reply word, then the data; at least a whole reject.
std::vector<std::uint8_t> els_response_buffer(std::uint32_t resp_size) {
    // The sum is done in std::size_t so that a `resp_size` near the 32-bit limit cannot wrap. For
    // `resp_size` 0 the result is 8 bytes, not 4, because pass_reject reads a whole bk_els_reject
    // even when the caller wants no data.
    return std::vector<std::uint8_t>(std::max<std::size_t>(std::size_t{resp_size} + 4, sizeof(bk::bk_els_reject)), 0);
}

// Both ELS entries refuse what the 16-bit lengths of the record cannot carry.
bool els_sizes_fit(std::uint64_t req_data_size, std::uint64_t resp_size) {
    // 36 is the 32-byte destination header plus the command word, 4 the reply word. The largest
    // request data is therefore 65499 bytes and the largest response 65531. The 64-bit parameters
    // keep both sums from wrapping.
    return req_data_size + 36 <= bk::kPassthruMaxLength && resp_size + 4 <= bk::kPassthruMaxLength;
}

// Byte 0 = LS_RJT and bytes 5 to 7 = reason, explanation and vendor byte, as
// far as the caller's response reaches; its size becomes at most 8.
SDStatusCode pass_reject(std::span<const std::uint8_t> reply, std::uint8_t* out, std::uint32_t* out_size) {
    bk::bk_els_reject reject{};
    // Reads 8 bytes unconditionally, so `reply` must come from els_response_buffer, which is never
    // shorter.
    std::memcpy(&reject, reply.data(), sizeof reject);
    *out_size = std::min<std::uint32_t>(*out_size, sizeof reject);
    // Pairs of offset in the caller's response and value to put there. Offsets 1 to 4 are not
    // written here; SDSendElsEcho has zeroed them beforehand.
    const std::array<std::pair<std::size_t, std::uint8_t>, 4> bytes{
        {{0, bk::kElsLsRjt}, {5, reject.reson_code}, {6, reject.reson_explanation}, {7, reject.vendor_unique}}};
    // `*out_size` is already cut to 8 at this point. A caller's size of 6 gets bytes 0 and 5 but
    // not 6 and 7; a size of 0 gets none, so `out` may then be null.
    for (const auto& [at, value] : bytes)
        if (at < *out_size) out[at] = value;
    return SD_ERR_ELS_REJECTED;
}

}  // namespace

// ---------------------------------------------------------------------------
// Remote addresses

SDStatusCode bk::check_destination(const char* func, std::uint32_t handle, const DESTINATIONADDRESS* addr,
                                   AddressTypes accepted) {
    if (addr == nullptr) return bk::refuse_invalid(func, handle, "): Invalid parameter");
    // Shifting a 32-bit value by 32 or more is undefined, so larger types are turned away before
    // the mask test shifts by them.
    const bool known = addr->AddressType < 32;
    // The accepted set has bit `type` on for each allowed type. With port_wwn_or_id, a node WWN
    // address finds its bit clear and is refused.
    if (!known || ((static_cast<std::uint32_t>(accepted) >> addr->AddressType) & 1u) == 0) {
        bk_trace_handle(kDbgError, func, handle, "): Unsupported WW Address Type=", addr->AddressType, 10);
        return SD_ERR_INVALID_PARAMETER;
    }
    return SD_ERR_NONE;
}

// Fills exactly one address field and sets the one ValidMask bit that names it; the rest stays
// zero. An address of another type would yield a header with ValidMask 0, so callers run
// check_destination first, which lets only these three types through.
bk::EXT_ELS_PT_REQ bk::els_destination(const DESTINATIONADDRESS& addr) {
    EXT_ELS_PT_REQ header{};
    switch (addr.AddressType) {
    case SD_ADDRESS_TYPE_NODE_WWN:
        std::memcpy(header.WWNN, addr.AddressUsing.NodeWWN, sizeof header.WWNN);
        header.ValidMask = kElsDestWwnn;
        break;
    case SD_ADDRESS_TYPE_PORT_WWN:
        std::memcpy(header.WWPN, addr.AddressUsing.PortWWN, sizeof header.WWPN);
        header.ValidMask = kElsDestWwpn;
        break;
    case SD_ADDRESS_TYPE_PORT_ID:
        // The byte order is reversed: PortID {01, 02, 03} becomes Id {03, 02, 01, 00}, the last
        // byte coming from the zero initialisation.
        header.Id[0] = addr.AddressUsing.PortID[2];
        header.Id[1] = addr.AddressUsing.PortID[1];
        header.Id[2] = addr.AddressUsing.PortID[0];
        header.ValidMask = kElsDestId;
        break;
    default: break;
    }
    return header;
}

// ---------------------------------------------------------------------------
// Senders

std::uint32_t bkfcapi_send_ct_passthru(const bk_priv_db* pdb, const void* preq_buf, std::uint32_t req_buf_size,
                                       void* presp_buf, std::uint32_t* presp_buf_size) {
    constexpr const char* fn = "bkfcapi_send_ct_passthru";
    const std::uint32_t handle = pdb->apihandle;
    // The port state is looked at before the arguments, so a port that is down or not on a fabric
    // answers kDrvRefused even for a malformed request.
    if (!ct_allowed(*pdb)) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): disallowing CT-Passthru");
        return bk::kDrvRefused;
    }
    // `presp_buf_size` is tested first because the later terms dereference it. Only the request is
    // refused for being over 65535 bytes; an oversized response buffer is accepted and its
    // announced length cut further down.
    if (presp_buf_size == nullptr || (preq_buf == nullptr && req_buf_size != 0) ||
        (presp_buf == nullptr && *presp_buf_size != 0) || req_buf_size > bk::kPassthruMaxLength) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): invalid request size=", req_buf_size, 10);
        return bk::kDrvInvalidRequest;
    }
    const auto request = caller_bytes(static_cast<const std::uint8_t*>(preq_buf), req_buf_size);
    const auto response = caller_bytes(static_cast<std::uint8_t*>(presp_buf), *presp_buf_size);
    std::size_t copied = 0;
    // Set by the callback that fills the record. If it is still false after the call, that
    // callback never ran, which is traced as a failed allocation.
    bool allocated = false;
    const auto st = bk::call_driver<bk::bk_msiocb_passthru_cb>(
        pdb, fn,
        [&](bk::bk_msiocb_passthru_cb& r) {
            allocated = true;
            r.sub_code = bk::kPassthruCt;
            // The size check above keeps this cast from losing bits and the copy below within
            // data_buffer.
            r.request_length = static_cast<std::uint16_t>(request.size());
            // Without the cut, the 16-bit cast would wrap: a 100000-byte buffer would be announced
            // as 34464 bytes instead of 65535.
            r.response_length =
                static_cast<std::uint16_t>(std::min<std::size_t>(response.size(), bk::kPassthruMaxLength));
            std::ranges::copy(request, r.data_buffer);
        },
        [&](const bk::bk_msiocb_passthru_cb& r) {
            // The length in the returned record is bounded by the caller's buffer: 200 bytes
            // reported for a 128-byte buffer copies 128. Being 16-bit, it cannot run past
            // data_buffer either.
            copied = std::min<std::size_t>(r.response_length, response.size());
            std::copy_n(r.data_buffer, copied, response.begin());
        });
    if (!allocated) bk_trace_handle(bk::kDbgError, fn, handle, "): msiocb_pass_cb alloc failed.");
    // Returning here leaves `*presp_buf_size` as the caller set it; it is replaced only on kDrvOk.
    if (st != bk::kDrvOk) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): msiocb passthru failed, status=", st, 16);
        return st;
    }
    *presp_buf_size = static_cast<std::uint32_t>(copied);
    return bk::kDrvOk;
}

// Unlike the CT sender, this one tests neither port state nor topology and does not tell the
// caller how many bytes the driver delivered.
std::uint32_t bkfcapi_send_els_passthru(const bk_priv_db* pdb, const void* preq_buf, std::uint32_t req_buf_size,
                                        void* presp_buf, std::uint32_t resp_buf_size) {
    constexpr const char* fn = "bkfcapi_send_els_passthru";
    const std::uint32_t handle = pdb->apihandle;
    // The request must hold at least the 32-byte header, which lets subspan below split it; an
    // empty payload is allowed. Both sizes stay within 65535, so the 16-bit casts in the record
    // are exact.
    if (preq_buf == nullptr || req_buf_size < sizeof(bk::EXT_ELS_PT_REQ) || req_buf_size > bk::kPassthruMaxLength ||
        resp_buf_size > bk::kPassthruMaxLength || (presp_buf == nullptr && resp_buf_size != 0)) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): invalid request size=", req_buf_size, 10);
        return bk::kDrvInvalidRequest;
    }
    const std::span<const std::uint8_t> request(static_cast<const std::uint8_t*>(preq_buf), req_buf_size);
    const auto payload = request.subspan(sizeof(bk::EXT_ELS_PT_REQ));
    const auto response = caller_bytes(static_cast<std::uint8_t*>(presp_buf), resp_buf_size);
    bool allocated = false;
    const auto st = bk::call_driver<bk::bk_msiocb_passthru_cb>(
        pdb, fn,
        [&](bk::bk_msiocb_passthru_cb& r) {
            allocated = true;
            r.sub_code = bk::kPassthruEls;
            // request_length counts the header too, although header and payload go to separate
            // fields. A 46-byte request is announced as 46, with 32 bytes in els_pt_req and 14 in
            // data_buffer.
            r.request_length = static_cast<std::uint16_t>(request.size());
            // The same size is copied back afterwards, whatever length the returned record states.
            // The SD entries therefore judge the answer by its first byte, not by a length.
            r.response_length = static_cast<std::uint16_t>(response.size());
            std::memcpy(&r.els_pt_req, request.data(), sizeof r.els_pt_req);
            std::ranges::copy(payload, r.data_buffer);
        },
        [&](const bk::bk_msiocb_passthru_cb& r) { std::copy_n(r.data_buffer, response.size(), response.begin()); });
    if (!allocated) bk_trace_handle(bk::kDbgError, fn, handle, "): msiocb_pass_cb alloc failed.");
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, fn, handle, "): msiocb passthru failed, status=", st, 16);
    return st;
}

// The response is all or nothing: the caller's size must be at least 72, exactly 72 bytes are
// written, and `*prnid_rsp_size` is only read, never updated.
std::uint32_t bkfcapi_send_rnid(const bk_priv_db* pdb, const bk::EXT_RNID_REQ* prnid_req, std::uint8_t* prnid_rsp,
                                std::uint32_t* prnid_rsp_size) {
    constexpr const char* fn = "bkfcapi_send_rnid";
    const std::uint32_t handle = pdb->apihandle;
    if (prnid_req == nullptr) return bk::kDrvInvalidRequest;
    // A short buffer gets nothing, so the exchange is not sent at all.
    if (prnid_rsp == nullptr || prnid_rsp_size == nullptr || *prnid_rsp_size < bk::kRnidResponseBytes) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): too small buffer.");
        return bk::kDrvBufferTooSmall;
    }
    bool allocated = false;
    const auto st = bk::call_driver<bk::bk_send_els_rnid_cb>(
        pdb, fn,
        [&](bk::bk_send_els_rnid_cb& r) {
            allocated = true;
            r.req = *prnid_req;
        },
        [&](const bk::bk_send_els_rnid_cb& r) { std::ranges::copy(r.response_buffer, prnid_rsp); });
    if (!allocated) bk_trace_handle(bk::kDbgError, fn, handle, "): els_rnid_cb alloc failed.");
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, fn, handle, "): send els rnid failed, status=", st, 16);
    return st;
}

// Takes the first 84 bytes of the buffer as an EXT_SET_RNID_REQ. A longer buffer is accepted and
// its remainder ignored; a shorter one sends nothing.
std::uint32_t bkfcapi_set_rnid_info(const bk_priv_db* pdb, const std::uint8_t* pset_rnid_buf,
                                    std::uint32_t set_rnid_size) {
    constexpr const char* fn = "bkfcapi_set_rnid_info";
    const std::uint32_t handle = pdb->apihandle;
    if (pset_rnid_buf == nullptr || set_rnid_size < sizeof(bk::EXT_SET_RNID_REQ)) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): too small buffer.");
        return bk::kDrvBufferTooSmall;
    }
    bool allocated = false;
    const auto st = bk::call_driver<bk::bk_set_rnid_params_cb>(
        pdb, fn,
        [&](bk::bk_set_rnid_params_cb& r) {
            allocated = true;
            std::memcpy(&r.req, pset_rnid_buf, sizeof r.req);
        },
        bk::no_inputs);
    if (!allocated) bk_trace_handle(bk::kDbgError, fn, handle, "): rnid_cb alloc failed.");
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, fn, handle, "): set rnid params failed, status=", st, 16);
    return st;
}

// Copies as much of the 52-byte record as fits: a 16-byte buffer receives just the WWN field, and
// in a larger buffer the bytes after 52 are left alone. A null buffer of size 0 still makes the
// driver call and returns its status.
std::uint32_t bkfcapi_get_rnid_info(const bk_priv_db* pdb, std::uint8_t* prnid_buf, std::uint32_t rnid_size) {
    constexpr const char* fn = "bkfcapi_get_rnid_info";
    if (prnid_buf == nullptr && rnid_size != 0) return bk::kDrvInvalidRequest;
    const auto out = caller_bytes(prnid_buf, rnid_size);
    return bk::call_driver<bk::bk_get_rnid_params_cb>(pdb, fn, bk::no_inputs, [&](const bk::bk_get_rnid_params_cb& r) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(&r.data);
        std::copy_n(data, std::min(out.size(), sizeof r.data), out.begin());
    });
}

// ---------------------------------------------------------------------------
// SD entry points

extern "C" SDStatusCode SDSendCTPassThru(int Device, void* pReqBuffer, SD_UINT32 ReqBufferSize, void* pRespBuffer,
                                         SD_UINT32 RespBufferSize) {
    constexpr const char* fn = "SDSendCTPassThru";
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if ((pReqBuffer == nullptr && ReqBufferSize != 0) || (pRespBuffer == nullptr && RespBufferSize != 0))
                return bk::refuse_invalid(fn, handle, "): Invalid parameter");
            // The caller is not told the response length.
            std::uint32_t resp_size = RespBufferSize;
            const auto st = bkfcapi_send_ct_passthru(port.get(), pReqBuffer, ReqBufferSize, pRespBuffer, &resp_size);
            if (bk::success_or_short(st)) return SD_ERR_NONE;
            return bk::driver_failed(fn, handle, st);
        });
}

extern "C" SDStatusCode SDSendElsEcho(int Device, SD_UINT16 /*HbaDevPortNum*/, PDESTINATIONADDRESS pTargetAddr,
                                      SD_UINT8* pReqData, SD_UINT32 ReqDataSize, SD_UINT8* pRespData,
                                      SD_UINT32* pRespDataSize) {
    constexpr const char* fn = "SDSendElsEcho";
    // The body below dereferences `pTargetAddr` and `pRespDataSize` without testing them, so this
    // check has to pass before the body runs.
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        if (const auto st = bk::check_destination(fn, handle, pTargetAddr, bk::AddressTypes::any); st != SD_ERR_NONE)
            return st;
        // An echo returns the data it was sent, so both sizes must be equal. The null test on
        // `pRespDataSize` comes first because the other terms read through it.
        if (pRespDataSize == nullptr || ReqDataSize != *pRespDataSize || (ReqDataSize != 0 && pReqData == nullptr) ||
            (*pRespDataSize != 0 && pRespData == nullptr) || !els_sizes_fit(ReqDataSize, *pRespDataSize))
            return bk::refuse_invalid(fn, handle, "): Invalid parameter");
        return SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // Kept in a local because pass_reject may lower `*pRespDataSize`.
            const std::uint32_t resp_size = *pRespDataSize;
            const auto request = els_request(*pTargetAddr, bk::kElsEcho, caller_bytes(pReqData, ReqDataSize));
            auto reply = els_response_buffer(resp_size);
            // Clearing must stay after els_request has copied the caller's data: if request and
            // response share one buffer, clearing earlier would send zeros. A failed send then
            // leaves zeros in the response.
            std::fill_n(pRespData, resp_size, std::uint8_t{0});
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): initialization done.");
            if (bk_trace_on(bk::kDbgInfo))
                bkfcapi_dbg_dump(": before ioctl. ECHO data dump pels_req_buf:", request.data(), 8, request.size());
            const auto st =
                bkfcapi_send_els_passthru(port.get(), request.data(), static_cast<std::uint32_t>(request.size()),
                                          reply.data(), static_cast<std::uint32_t>(reply.size()));
            if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, st);
            // Stands when the first reply byte is neither LS_RJT (1) nor LS_ACC (2), for instance
            // 0.
            SDStatusCode ret = SD_ERR_UNKNOWN;
            if (reply[0] == bk::kElsLsRjt) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): got LS_RJT.");
                ret = pass_reject(reply, pRespData, pRespDataSize);
            } else if (reply[0] == bk::kElsLsAcc) {
                // Skips the 4-byte reply word. For 10 bytes of echo data the reply buffer holds
                // 14, and bytes 4 to 13 go to the caller.
                std::copy_n(reply.begin() + 4, resp_size, pRespData);
                ret = SD_ERR_NONE;
            }
            if (bk_trace_on(bk::kDbgInfo))
                bkfcapi_dbg_dump(": after ioctl. ECHO data dump:", reply.data(), 8, reply.size());
            return ret;
        });
}

// Differs from the echo entry in that the caller picks the opcode, node WWN addresses are refused,
// and request and response sizes are independent of each other.
extern "C" SDStatusCode SDSendElsPassThru(int Device, SD_UINT16 /*HbaDevPortNum*/, PDESTINATIONADDRESS pTargetAddr,
                                          SD_UINT8* pReqData, SD_UINT32 ReqDataSize, SD_UINT8* pRespData,
                                          SD_UINT32* pRespDataSize, SD_UINT8 Opcode) {
    constexpr const char* fn = "SDSendElsPassThru";
    constexpr SD_UINT32 kMaxReqData = 252;
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if (const auto st = bk::check_destination(fn, handle, pTargetAddr, bk::AddressTypes::port_wwn_or_id);
                st != SD_ERR_NONE)
                return st;
            // At least one byte of data is required. At the limit of 252, data and command word
            // make 256 bytes, and the request with its header 288.
            if (ReqDataSize == 0 || ReqDataSize > kMaxReqData || pReqData == nullptr)
                return bk::refuse_invalid(fn, handle, "): invalid request parameter.");
            if (pRespDataSize == nullptr || (pRespData == nullptr && *pRespDataSize != 0) ||
                !els_sizes_fit(ReqDataSize, *pRespDataSize))
                return bk::refuse_invalid(fn, handle, "): invalid response parameter.");
            const std::uint32_t resp_size = *pRespDataSize;
            const auto request =
                els_request(*pTargetAddr, Opcode, std::span<const std::uint8_t>(pReqData, ReqDataSize));
            auto reply = els_response_buffer(resp_size);
            const auto st =
                bkfcapi_send_els_passthru(port.get(), request.data(), static_cast<std::uint32_t>(request.size()),
                                          reply.data(), static_cast<std::uint32_t>(reply.size()));
            if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, st);
            if (reply[0] == bk::kElsLsRjt) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): got LS_RJT.");
                // Byte 5 is reson_code of bk_els_reject. It can be read even when the caller gave
                // no response buffer, since the reply buffer is at least 8 bytes.
                bk_trace_handle(bk::kDbgError, fn, handle, "): Reject reson_code=", reply[5], 16);
                return pass_reject(reply, pRespData, pRespDataSize);
            }
            // Any other first byte leaves both the caller's buffer and its size untouched.
            if (reply[0] != bk::kElsLsAcc) return SD_ERR_UNKNOWN;
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): got LS_ACC.");
            if (bk_trace_on(bk::kDbgInfo))
                bkfcapi_dbg_dump(": after ioctl. Response buffer dump:", reply.data() + 4, 8, resp_size);
            // On acceptance `*pRespDataSize` keeps the caller's value, and that many bytes are
            // copied from behind the reply word.
            std::copy_n(reply.begin() + 4, resp_size, pRespData);
            return SD_ERR_NONE;
        });
}

// Transceiver transfers, the firmware dump, buffer-credit recovery, per-target
// link speed, LUN QoS and the virtual-port entries.
#include "bk_port.h"

#include "bk_ct_records.h"
#include "bk_dbg.h"
#include "bk_err.h"
#include "bk_qos.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

using bk::handle_of;

// Trace mask for the virtual-port entries alone; the rest of the code here traces under the
// kDbgInfo and kDbgError masks.
constexpr std::uint32_t kDbgVport = 0x10;

// The codes are hexadecimal values compared as they stand, so decimal 16 matches as 0x10, while
// decimal 32, which is 0x20, matches nothing and is refused.
constexpr std::array<std::uint32_t, 8> kIdmaSpeeds = {0x01, 0x02, 0x04, 0x08, 0x10, 0x16, 0x32, 0x64};

// Offline reason of a link whose recovery the firmware refused, by mailbox
// word 1.
struct MbxReason {
    std::uint16_t mbx1;
    std::uint8_t reason;
};
// Read as pairs: mailbox word 5 gives reason 6, and 0x1B gives 8. A word that is absent from the
// table ends up as reason 0 in map_bbcr().
constexpr std::array<MbxReason, 4> kMbxReasons = {{{1, 5}, {5, 6}, {7, 7}, {0x1B, 8}}};

using bk::device_id_of;

// One two-wire transfer, chunk by chunk.
std::uint32_t i2c_transfer(const bk_priv_db* pdb, const char* fn, std::uint32_t sub_code, std::uint16_t dev,
                           std::uint16_t adr, std::uint16_t opt, std::uint16_t len, std::uint8_t* read_into,
                           const std::uint8_t* write_from) {
    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): entered.");
    std::uint32_t status = bk::kDrvOk;
    // The loop has no condition because the exit depends on the chunk just sent. A transfer with
    // len 0 therefore still makes one driver call, with length 0, and the caller learns the
    // driver's status for it.
    for (std::uint32_t done = 0;;) {
        const bk::I2cChunk chunk = bk::i2c_chunk(adr, len, done);
        status = bk::call_driver<bk::bk_i2c_op_cb>(
            pdb, fn,
            [&](bk::bk_i2c_op_cb& r) {
                // The sub-code tells the driver the direction, while the copying below follows
                // whichever of write_from and read_into is set. The two must agree; the two
                // wrappers that call this pass a matching pair.
                r.sub_code = sub_code;
                r.data.device = dev;
                r.data.offset = chunk.offset;
                r.data.option = opt;
                r.data.length = chunk.length;
                if (write_from != nullptr && chunk.length != 0)
                    std::memcpy(r.data.buffer, write_from + done, chunk.length);
            },
            [&](const bk::bk_i2c_op_cb& r) {
                // The chunk's length is what was asked, whatever the driver
                // wrote back into the field.
                if (read_into != nullptr && chunk.length != 0)
                    std::memcpy(read_into + done, r.data.buffer, chunk.length);
            });
        // A failed chunk ends the transfer without undoing anything: chunks before it have already
        // reached the device, or the caller's buffer on a read. The caller gets the status but not
        // the number of bytes that went through.
        if (status != bk::kDrvOk) {
            bk_trace_handle(
                bk::kDbgError, fn, handle_of(pdb),
                sub_code == bk::kI2cRead ? "): get i2c buffer failed. status=" : "): set i2c buffer failed. status=",
                status, 10);
            break;
        }
        // Tested before done moves on, so a length that is an exact multiple of the chunk size
        // ends with its last full chunk and no empty call follows.
        if (chunk.last) break;
        done += chunk.length;
    }
    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): exiting, status=", status, 10);
    return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure steps

namespace bk {

bool is_idma_speed(std::uint32_t code) { return std::ranges::find(kIdmaSpeeds, code) != kIdmaSpeeds.end(); }

// Works out the chunk that starts after `done` bytes of a transfer of `len` bytes at device offset
// `adr`. It keeps no state, so the caller has to add the returned length to `done` between calls.
I2cChunk i2c_chunk(std::uint16_t adr, std::uint16_t len, std::uint32_t done) {
    // The comparison keeps the unsigned subtraction from wrapping to a huge count if done is ever
    // past len.
    const std::uint32_t left = len > done ? len - done : 0;
    const auto length = static_cast<std::uint16_t>(std::min<std::uint32_t>(left, kI2cChunkBytes));
    // The chunk is the last one when it covers everything left. With len 10 and done 4, left is 6:
    // if a chunk can hold 6 bytes, length is 6 and last is true; otherwise length is the chunk
    // size and last is false. With nothing left both sides are 0, which also counts as last.
    return {static_cast<std::uint16_t>(adr + done), length, length == left};
}

// Decides whether a driver's answer may be copied into the caller's buffer. The lengths come from
// the driver, so they are held against the buffer size and the request before take() uses them.
bool dump_chunk_ok(std::uint32_t caller_size, std::uint32_t done, std::uint32_t asked, std::uint32_t complete_length,
                   std::uint32_t length) {
    // The announced total becomes the bound of later requests, so it has to fit the buffer. With a
    // 1000-byte buffer, a total of 800 passes, and 0 or 1200 is refused.
    if (complete_length == 0 || complete_length > caller_size) return false;
    // The request was cut to the room that remained, so an answer longer than the request could
    // run past the end of the buffer.
    if (length > asked) return false;
    // An empty answer before the end would leave the offset where it was, and the loop in
    // bkfcapi_get_fw_dump() would send the same request again without end. With 512 of 800 bytes
    // received, a length of 0 is refused.
    if (length == 0 && done < complete_length) return false;
    return true;
}

// Asks for the part after done_, cut to one chunk. With total_ 1000 and done_ 900, the request is
// for at most 100 bytes at offset 900. It changes nothing, so it can be called again for the same
// step.
DumpTransfer::Request DumpTransfer::next() const {
    return {total_, std::min<std::uint32_t>(total_ - done_, kFwDumpChunkBytes), done_};
}

// Takes in one driver answer. An empty result means the chunk was stored and the transfer may go
// on; a value is the final status and ends it. The special statuses are handled before the general
// failure test, since both carry data the caller needs.
std::optional<std::uint32_t> DumpTransfer::take(std::uint32_t status, const bk_fw_dump_op_data& answer) {
    if (status == kDrvBufferTooSmall) {
        // The driver's total is kept so that the caller can be told how large a buffer to bring
        // next time.
        size_out_ = answer.complete_length;
        return status;
    }
    // The driver has put the dump in a file, and the answer's buffer holds the path instead of
    // dump bytes. The path goes to the start of the caller's buffer.
    if (status == kDrvDumpInFile) {
        const auto len = dump_path_length(answer.buffer);
        if (!len) return kDrvRefused;
        // The terminating zero needs room too: a path of 20 characters needs 21 bytes, and with a
        // 20-byte buffer the caller gets kDrvBufferTooSmall and a size of 21.
        if (*len + 1 > buffer_.size()) {
            size_out_ = static_cast<std::uint32_t>(*len + 1);
            return kDrvBufferTooSmall;
        }
        std::memcpy(buffer_.data(), answer.buffer, *len);
        buffer_[*len] = 0;
        return kDrvDumpInFile;
    }
    if (status != kDrvOk) return status;
    // done_ and total_ have not moved since the loop called next(), so this yields the request
    // that was just sent. It must stay above the updates below, or the answer would be checked
    // against the following request.
    const Request asked = next();
    if (!dump_chunk_ok(static_cast<std::uint32_t>(buffer_.size()), done_, asked.length, answer.complete_length,
                       answer.length))
        return kDrvRefused;
    // Copied at the old done_, so the copy has to come before the offset advances.
    if (answer.length != 0) std::memcpy(buffer_.data() + done_, answer.buffer, answer.length);
    done_ += answer.length;
    // From here on the driver's total replaces the previous one, and next() both sends it back and
    // sizes the remaining chunks by it.
    total_ = answer.complete_length;
    return std::nullopt;
}

// Gives the length of the path without its zero byte. An empty path gives 0, which differs from
// the empty result: that one means no zero byte was found within the first kDumpPathBytes, so the
// text has no known end.
std::optional<std::size_t> dump_path_length(std::span<const std::uint8_t> buffer) {
    // span::first() requires a count no larger than the span, hence the minimum for a short
    // buffer.
    const auto head = buffer.first(std::min(buffer.size(), kDumpPathBytes));
    const auto nul = std::ranges::find(head, std::uint8_t{0});
    if (nul == head.end()) return std::nullopt;
    return static_cast<std::size_t>(nul - head.begin());
}

// Translates the driver's record into the caller's, branch by branch. Each branch writes just the
// fields that apply to it, and the others keep what the caller's record held. An online link, for
// example, gets a negotiated value but no offline reason.
void map_bbcr(BBCRDATA& out, const bk_bbcr_data& in) {
    switch (in.status) {
    case 1:
        out.Status = 1;
        out.ConfiguredBBSCN = in.configured_bbscn;
        if (in.state == 1) {
            out.State = 1;
            out.NegotiatedBBSCN = in.negotiated_bbscn;
        } else {
            out.State = 0;
            if (in.offline_reason_code >= 1 && in.offline_reason_code <= 4)
                out.OfflineReasonCode = in.offline_reason_code;
        }
        break;
    case 2: {
        out.Status = 2;
        out.State = 0;
        const std::uint16_t mbx1 = in.mbx1;  // a packed field: read it by value
        const auto it = std::ranges::find(kMbxReasons, mbx1, &MbxReason::mbx1);
        // The reason comes from the mailbox table here, not from offline_reason_code as in the
        // case above. Word 7 gives 7, and a word outside the table, such as 2, gives 0.
        out.OfflineReasonCode = it != kMbxReasons.end() ? it->reason : 0;
        break;
    }
    default: out.Status = 0; break;
    }
}

}  // namespace bk

// ---------------------------------------------------------------------------
// Wrappers

std::uint32_t bkfcapi_get_i2c_buffer(const bk_priv_db* pdb, std::uint16_t dev, std::uint16_t adr, std::uint16_t opt,
                                     std::uint16_t len, std::uint8_t* i2c) {
    // A null buffer is accepted when len is 0, because nothing is copied then; the driver is still
    // called once.
    if (i2c == nullptr && len != 0) return bk::kDrvInvalidRequest;
    return i2c_transfer(pdb, "bkfcapi_get_i2c_buffer", bk::kI2cRead, dev, adr, opt, len, i2c, nullptr);
}

std::uint32_t bkfcapi_set_i2c_buffer(const bk_priv_db* pdb, std::uint16_t dev, std::uint16_t adr, std::uint16_t opt,
                                     std::uint16_t len, const std::uint8_t* i2c) {
    // Same rule as for the read: null is refused only when there are bytes to send.
    if (i2c == nullptr && len != 0) return bk::kDrvInvalidRequest;
    return i2c_transfer(pdb, "bkfcapi_set_i2c_buffer", bk::kI2cWrite, dev, adr, opt, len, nullptr, i2c);
}

// Fetches the dump chunk by chunk into buf. On entry *buf_size is the room in buf; on success, on
// a buffer that is too small and on a dump left in a file it is replaced by the transfer's size.
// After other failures it keeps the caller's value, though buf may already hold some chunks.
std::uint32_t bkfcapi_get_fw_dump(const bk_priv_db* pdb, std::uint8_t* buf, std::uint32_t* buf_size) {
    constexpr const char* fn = "bkfcapi_get_fw_dump";
    if (buf == nullptr || buf_size == nullptr) return bk::kDrvInvalidRequest;
    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): entered. BufferSize = ", *buf_size, 16);
    bk::DumpTransfer transfer({buf, *buf_size});
    while (transfer.more()) {
        const bk::DumpTransfer::Request req = transfer.next();
        std::optional<std::uint32_t> outcome;
        // An accepted chunk and a call whose reader never ran both leave outcome empty. This flag
        // tells them apart; without it a failed call would look like progress and the loop would
        // repeat it.
        bool answered = false;
        const std::uint32_t status = bk::call_driver<bk::bk_fw_dump_op_cb>(
            pdb, fn,
            [&](bk::bk_fw_dump_op_cb& r) {
                r.sub_code = 0;
                // Sends back the total known so far, which after the first accepted chunk is the
                // figure the driver itself gave.
                r.data.complete_length = req.complete_length;
                r.data.length = req.length;
                r.data.offset = req.offset;
            },
            [&](const bk::bk_fw_dump_op_cb& r) {
                answered = true;
                // The reader hands take() the record's own status, so an answer that reports a
                // small buffer or a file is interpreted there and not here.
                outcome = transfer.take(r.status, r.data);
            },
            [](std::uint32_t) { return true; });
        if (!answered) return status;  // not delivered, or no record
        if (!outcome) continue;
        // This tests the driver's status, not the outcome. A file path that does not fit is turned
        // into kDrvBufferTooSmall by take(), and is logged by the last branch instead.
        if (status == bk::kDrvBufferTooSmall) {
            bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), ": get fw dump failed. status=", status, 10);
            bk_trace_handle(bk::kDbgError, fn, handle_of(pdb),
                            "): buffer too small, actual_length=", transfer.size_out(), 16);
        } else if (*outcome == bk::kDrvRefused) {
            // received() gives the offset at which the transfer stopped, as a refused answer does
            // not advance it.
            bk_trace_handle(bk::kDbgError, fn, handle_of(pdb),
                            "): driver answer out of bounds, offset=", transfer.received(), 16);
        } else if (*outcome != bk::kDrvDumpInFile) {
            bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), ": get fw dump failed. status=", *outcome, 10);
        }
        // A size is meaningful for these two outcomes alone, so the other failures leave the
        // caller's value as it was.
        if (*outcome == bk::kDrvBufferTooSmall || *outcome == bk::kDrvDumpInFile) *buf_size = transfer.size_out();
        return *outcome;
    }
    *buf_size = transfer.size_out();
    return bk::kDrvOk;
}

std::uint32_t bkfcapi_get_bbcr_data(const bk_priv_db* pdb, bk::bk_bbcr_data* pbbcr) {
    constexpr const char* fn = "bkfcapi_get_bbcr_data";
    if (pbbcr == nullptr) return bk::kDrvInvalidRequest;
    // The record is passed on raw; SDGetBBCRData() has map_bbcr() turn it into the public form.
    const std::uint32_t status = bk::call_driver<bk::bk_bbcr_data_cb>(
        pdb, fn, bk::no_inputs, [&](const bk::bk_bbcr_data_cb& r) { *pbbcr = r.bbcr; });
    if (status != bk::kDrvOk)
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): BBCR data failed. status=", status, 16);
    return status;
}

// At most one byte is written, whatever size says: with size 16 the other 15 bytes stay as they
// were, and with size 0 the driver is called but nothing is stored.
std::uint32_t bkfcapi_get_lun_qos_enable(const bk_priv_db* pdb, std::uint8_t* pLun_Qos_Enable, std::uint32_t size) {
    constexpr const char* fn = "bkfcapi_get_lun_qos_enable";
    if (pLun_Qos_Enable == nullptr) return bk::kDrvInvalidRequest;
    // The record carries one enable byte.
    const std::size_t n = std::min<std::size_t>(size, 1);
    const std::uint32_t status = bk::call_driver<bk::bk_get_lun_qos_enable_cb>(
        pdb, fn, bk::no_inputs,
        [&](const bk::bk_get_lun_qos_enable_cb& r) { std::memcpy(pLun_Qos_Enable, &r.enable, n); });
    if (status != bk::kDrvOk)
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): get lun qos enable failed. status=", status, 16);
    return status;
}

namespace {
void trace_wwpn(const char* fn, const bk_priv_db* pdb, const char* text, const std::uint8_t (&wwpn)[8]) {
    // Leaves early so that no text is formatted while this trace level is off.
    if (!bk_trace_on(bk::kDbgInfo)) return;
    char line[64];
    int at = std::snprintf(line, sizeof line, "%s", text);
    for (std::size_t i = 0; i < 8 && at > 0 && static_cast<std::size_t>(at) < sizeof line; ++i)
        at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), i == 0 ? "%02x" : "-%02x", wwpn[i]);
    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), line);
}
}  // namespace

// plun_qos is both input and output: its wwpn selects the target, and its lun_qos_data receives
// the answer. The wwpn is not written back, so the caller's key stays as given.
std::uint32_t bkfcapi_get_lun_qos(const bk_priv_db* pdb, bk::bk_lun_qos* plun_qos) {
    constexpr const char* fn = "bkfcapi_get_lun_qos";
    if (plun_qos == nullptr) return bk::kDrvInvalidRequest;
    trace_wwpn(fn, pdb, "): get lun qos before vmk_MgmtCall: wwpn=", plun_qos->wwpn);
    // The get and the set share one record type, so the command is named explicitly; the type
    // alone could not tell them apart.
    const std::uint32_t status = bk::call_driver<bk::kCbGetLunQos, bk::bk_lun_qos_cb>(
        pdb, fn, [&](bk::bk_lun_qos_cb& r) { std::memcpy(r.lun_qos.wwpn, plun_qos->wwpn, sizeof r.lun_qos.wwpn); },
        [&](const bk::bk_lun_qos_cb& r) {
            std::memcpy(plun_qos->lun_qos_data, r.lun_qos.lun_qos_data, sizeof plun_qos->lun_qos_data);
        });
    if (status != bk::kDrvOk) {
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): get lun qos failed. status=", status, 16);
    } else if (bk_trace_on(bk::kDbgError)) {
        bkfcapi_dbg_dump(": get lun qos after vmk_MgmtCall:", plun_qos->lun_qos_data, 8, bk::kLunQosBytes);
    }
    return status;
}

std::uint32_t bkfcapi_set_lun_qos(const bk_priv_db* pdb, const bk::bk_lun_qos* plun_qos) {
    constexpr const char* fn = "bkfcapi_set_lun_qos";
    if (plun_qos == nullptr) return bk::kDrvInvalidRequest;
    trace_wwpn(fn, pdb, "): set lun qos before vmk_MgmtCall: wwpn=", plun_qos->wwpn);
    // The data is dumped ahead of the call, so the trace shows what was about to be sent even if
    // the driver then fails.
    if (bk_trace_on(bk::kDbgError))
        bkfcapi_dbg_dump(": set lun qos before vmk_MgmtCall:", plun_qos->lun_qos_data, 8, bk::kLunQosBytes);
    // Both the wwpn and the data go in. The reader is empty because the status is all that is
    // wanted from the answer.
    const std::uint32_t status = bk::call_driver<bk::kCbSetLunQos, bk::bk_lun_qos_cb>(
        pdb, fn,
        [&](bk::bk_lun_qos_cb& r) {
            std::memcpy(r.lun_qos.wwpn, plun_qos->wwpn, sizeof r.lun_qos.wwpn);
            std::memcpy(r.lun_qos.lun_qos_data, plun_qos->lun_qos_data, sizeof r.lun_qos.lun_qos_data);
        },
        [](const bk::bk_lun_qos_cb&) {});
    if (status != bk::kDrvOk)
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): set lun qos failed. status=", status, 16);
    return status;
}

// ---------------------------------------------------------------------------
// SD entries

namespace {

// Transfers of 65,536 bytes and more do not fit the 16-bit count.
constexpr SD_UINT32 kMaxSfpTransfer = 0xFFFF;

SDStatusCode sfp_transfer(const char* fn, int device, SD_UINT16 DevAddr, SD_PUINT8 pBuffer, SD_UINT32 BufferSize,
                          SD_UINT16 DataAddr, SD_UINT16 Options, bool read) {
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // A null pBuffer passes when BufferSize is 0, the same rule as in the wrappers. 65,535 is
        // the largest size accepted.
        return (pBuffer == nullptr && BufferSize != 0) || BufferSize > kMaxSfpTransfer ? bk::refuse_invalid(fn, handle)
                                                                                       : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            // The cast relies on the limit in check: 65,536 would become 0 here, and the transfer
            // would report success without moving the data.
            const auto len = static_cast<std::uint16_t>(BufferSize);
            const std::uint32_t status =
                read ? bkfcapi_get_i2c_buffer(port.get(), DevAddr, DataAddr, Options, len, pBuffer)
                     : bkfcapi_set_i2c_buffer(port.get(), DevAddr, DataAddr, Options, len, pBuffer);
            const SDStatusCode ret = status != bk::kDrvOk
                                         ? bk::driver_failed(fn, handle, status, 0, bk::kCallbackFailedDecimal)
                                         : SD_ERR_NONE;
            // This runs after a failed read as well. Chunks read before the failure are then
            // shown, while the rest of the dump is whatever the caller's buffer already held.
            // BufferSize != 0 also ensures that pBuffer is not null, by the check above.
            if (read && BufferSize != 0 && bk_trace_on(bk::kDbgError))
                bkfcapi_dbg_dump(": DUMP data:", pBuffer, 8, len);
            return ret;
        });
}

// The device family comes first, so on an adapter without this feature the caller is told it is
// unsupported even if the address is wrong too. The entries refuse a null pTargetAddr themselves
// in their own check.
SDStatusCode check_idma_target(const char* fn, std::uint32_t handle, const bk_priv_db& pdb,
                               const DESTINATIONADDRESS* pTargetAddr) {
    if (!bk::is_idma_device(device_id_of(pdb))) return bk::refuse_unsupported(fn, handle);
    return bk::check_wwpn_destination(fn, handle, pTargetAddr);
}

// The LUN QoS entries: the record checked, the word `cleared` (when given)
// zeroed, then the device family checked before `body` runs.
template <class Body>
SDStatusCode lun_qos_entry(const char* fn, int device, const void* p, Body&& body, std::uint8_t* cleared = nullptr) {
    // The check accepts everything; the null test is made in the body instead, once there is a
    // port.
    const auto check = [&](std::uint32_t) { return SDStatusCode{SD_ERR_NONE}; };
    return bk::checked_port_entry(fn, device, SD_ERR_DEVICE_NOT_FOUND, check,
                                  [&](const bk_port_ref& port, std::uint32_t handle) {
                                      if (p == nullptr) {
                                          bk_trace(bk::kDbgError, fn, ": invalid parameter. handle=", handle, 10);
                                          // The type is spelled out because a lambda without a
                                          // declared return type needs every return to deduce the
                                          // same one.
                                          return SDStatusCode{SD_ERR_INVALID_PARAMETER};
                                      }
                                      // Cleared after the null test and before the family test, so
                                      // the caller reads 0 when the device is unsupported or the
                                      // driver fails later. SDGetLunQosEnable() passes the same
                                      // pointer as p and cleared, so the null test covers both.
                                      if (cleared != nullptr) *cleared = 0;
                                      if (!bk::is_lun_qos_device(device_id_of(*port.get()))) {
                                          bk_trace(bk::kDbgError, fn, ": YDQ not supported.");
                                          return SDStatusCode{SD_ERR_NOT_SUPPORTED};
                                      }
                                      return body(port, handle);
                                  });
}

// The device number is traced but not looked up, so a number that belongs to no adapter gets
// SD_ERR_NOT_SUPPORTED too.
SDStatusCode vport_entry(const char* fn, int device) {
    const auto handle = static_cast<std::uint32_t>(device);
    bk_trace_handle(kDbgVport, fn, handle, "): entered.");
    bk_trace_handle(kDbgVport, fn, handle, "): exiting.");
    return SD_ERR_NOT_SUPPORTED;
}

}  // namespace

extern "C" {

// The port number is ignored and pExitParam is not written, so a caller has to rely on the
// returned status alone. The same holds for the write entry.
SDStatusCode SDReadSFPData(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT16 DevAddr, SD_PUINT8 pBuffer,
                           SD_UINT32 BufferSize, SD_UINT16 DataAddr, SD_UINT16 Options, SD_PUINT16 /*pExitParam*/) {
    return sfp_transfer("SDReadSFPData", Device, DevAddr, pBuffer, BufferSize, DataAddr, Options, true);
}

SDStatusCode SDWriteSFPData(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT16 DevAddr, SD_PUINT8 pBuffer,
                            SD_UINT32 BufferSize, SD_UINT16 DataAddr, SD_UINT16 Options, SD_PUINT16 /*pExitParam*/) {
    return sfp_transfer("SDWriteSFPData", Device, DevAddr, pBuffer, BufferSize, DataAddr, Options, false);
}

SDStatusCode SDGetSFPData(int Device, SD_UINT16 /*HbaDevPortNum*/, PSD_SFP_DATA pBuffer, SD_UINT32 BufferSize) {
    constexpr const char* fn = "SDGetSFPData";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pBuffer == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            // The caller's buffer must hold the whole structure; a shorter one is refused, not
            // filled in part.
            if (BufferSize < sizeof(SD_SFP_DATA)) {
                bk_trace_handle(bk::kDbgError, fn, handle, ": Invalid buf size=", BufferSize, 16);
                return SDStatusCode{SD_ERR_BUFFER_TOO_SMALL};
            }
            // Both pages are read into a local copy, so the caller's structure stays unchanged
            // unless both reads succeed.
            SD_SFP_DATA work{};
            SDStatusCode ret = SD_ERR_NONE;
            // Sized from SFPDataA0 but used for both reads, so SFPDataA2 must not become smaller
            // than it, or the second read would write past the field.
            constexpr std::uint16_t kPage = sizeof work.SFPDataA0;
            if (const auto st = bkfcapi_get_i2c_buffer(port.get(), 0xA0, 0, 0, kPage, work.SFPDataA0); st != 0)
                ret = bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
            // Tried even when the first page failed. If both fail, the status returned is that of
            // this second read.
            if (const auto st = bkfcapi_get_i2c_buffer(port.get(), 0xA2, 0, 0, kPage, work.SFPDataA2); st != 0)
                ret = bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
            if (ret == SD_ERR_NONE) *pBuffer = work;
            return ret;
        });
}

SDStatusCode SDGetFwDump(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_PUINT8 pBuffer, SD_UINT32* BufferSize) {
    constexpr const char* fn = "SDGetFwDump";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // The size is traced before the arguments are judged, so the pointer needs its own null
        // test here.
        if (BufferSize != nullptr)
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): entered, BufferSize=", *BufferSize, 16);
        return pBuffer == nullptr || BufferSize == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_INVALID_HANDLE, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            if (port->interface_type != bk::kInterfacePhysical) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): Not supported for virtual port, handle=", handle, 10);
                return SDStatusCode{SD_ERR_INVALID_REQUEST};
            }
            const std::uint32_t status = bkfcapi_get_fw_dump(port.get(), pBuffer, BufferSize);
            // A dump left in a file is not kDrvOk, so it goes through driver_failed() as well,
            // although pBuffer then holds the path.
            return status != bk::kDrvOk ? bk::driver_failed(fn, handle, status, 0, bk::kCallbackFailedDecimal)
                                        : SDStatusCode{SD_ERR_NONE};
        });
}

SDStatusCode SDGetBBCRData(int Device, SD_UINT16 /*HbaDevPortNum*/, PBBCRDATA pBbcr) {
    constexpr const char* fn = "SDGetBBCRData";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pBbcr == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, check,
                                  [&](const bk_port_ref& port, std::uint32_t handle) {
                                      if (!bk::is_congestion_device(device_id_of(*port.get())))
                                          return bk::refuse_unsupported(fn, handle);
                                      if (port->interface_type != bk::kInterfacePhysical)
                                          return bk::refuse_vport(fn, handle);
                                      bk::bk_bbcr_data bbcr{};
                                      if (const auto st = bkfcapi_get_bbcr_data(port.get(), &bbcr); st != bk::kDrvOk)
                                          return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
                                      // Reached after a successful call only, so the caller's
                                      // record is untouched by any failure above.
                                      bk::map_bbcr(*pBbcr, bbcr);
                                      return SDStatusCode{SD_ERR_NONE};
                                  });
}

SDStatusCode SDGetTargetIDMALinkSpeed(int Device, SD_UINT16 /*HbaDevPortNum*/, DESTINATIONADDRESS* pTargetAddr,
                                      SD_UINT32* pIDMALinkSpeed) {
    constexpr const char* fn = "SDGetTargetIDMALinkSpeed";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pTargetAddr == nullptr || pIDMALinkSpeed == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            if (const auto st = check_idma_target(fn, handle, *port.get(), pTargetAddr); st != SD_ERR_NONE) return st;
            // Zeroed, so Mode goes out as 0, whereas the setter below fills it from its caller.
            // The answer comes back in the same structure.
            bk::bk_update_port_param_data param{};
            std::memcpy(param.FCScsiAddr.WWPN, pTargetAddr->AddressUsing.PortWWN, sizeof param.FCScsiAddr.WWPN);
            if (const auto st = bkfcapi_port_param(port.get(), &param, sizeof param); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
            // A speed outside the list is not stored, yet the entry still returns SD_ERR_NONE. A
            // caller that must notice this has to preset *pIDMALinkSpeed to a value of its own.
            if (bk::is_idma_speed(param.Speed)) *pIDMALinkSpeed = param.Speed;
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): exiting.");
            return SDStatusCode{SD_ERR_NONE};
        });
}

SDStatusCode SDSetTargetIDMALinkSpeed(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT32 Mode,
                                      DESTINATIONADDRESS* pTargetAddr, SD_UINT32 iDMALinkSpeed) {
    constexpr const char* fn = "SDSetTargetIDMALinkSpeed";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        return pTargetAddr == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            if (const auto st = check_idma_target(fn, handle, *port.get(), pTargetAddr); st != SD_ERR_NONE) return st;
            // Checked at full width, before the cast to 16 bits below: 0x10001 would be cut to
            // 0x0001 and pass for a listed speed.
            if (!bk::is_idma_speed(iDMALinkSpeed)) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): Unsupported Speed=", iDMALinkSpeed, 10);
                return SDStatusCode{SD_ERR_INVALID_PARAMETER};
            }
            bk::bk_update_port_param_data param{};
            std::memcpy(param.FCScsiAddr.WWPN, pTargetAddr->AddressUsing.PortWWN, sizeof param.FCScsiAddr.WWPN);
            param.Mode = static_cast<std::uint16_t>(Mode);
            param.Speed = static_cast<std::uint16_t>(iDMALinkSpeed);
            if (const auto st = bkfcapi_port_param(port.get(), &param, sizeof param); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
            return SDStatusCode{SD_ERR_NONE};
        });
}

SDStatusCode SDGetLunQosEnable(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_PUINT8 pEnable) {
    constexpr const char* fn = "SDGetLunQosEnable";
    return lun_qos_entry(
        fn, Device, pEnable,
        [&](const bk_port_ref& port, std::uint32_t handle) {
            // A local receives the answer, so *pEnable keeps the 0 from lun_qos_entry() if the
            // driver fails.
            std::uint8_t enable = 0;
            if (const auto st = bkfcapi_get_lun_qos_enable(port.get(), &enable, 1); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
            *pEnable = enable;
            return SDStatusCode{SD_ERR_NONE};
        },
        pEnable);
}

SDStatusCode SDGetLunQos(int Device, SD_UINT16 /*HbaDevPortNum*/, PSD_LUN_QOS pLunQos) {
    constexpr const char* fn = "SDGetLunQos";
    return lun_qos_entry(fn, Device, pLunQos, [&](const bk_port_ref& port, std::uint32_t handle) {
        // Working on a local keeps the caller's data intact on failure; LunQosData is overwritten
        // after a good answer only.
        bk::bk_lun_qos local{};
        std::memcpy(local.wwpn, pLunQos->WWPN, sizeof local.wwpn);
        if (const auto st = bkfcapi_get_lun_qos(port.get(), &local); st != bk::kDrvOk)
            return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
        // The count comes from the destination, so local.lun_qos_data must be at least as large as
        // the public field.
        std::memcpy(pLunQos->LunQosData, local.lun_qos_data, sizeof pLunQos->LunQosData);
        return SDStatusCode{SD_ERR_NONE};
    });
}

SDStatusCode SDSetLunQos(int Device, SD_UINT16 /*HbaDevPortNum*/, PSD_LUN_QOS pLunQos) {
    constexpr const char* fn = "SDSetLunQos";
    return lun_qos_entry(fn, Device, pLunQos, [&](const bk_port_ref& port, std::uint32_t handle) {
        // Both fields are copied into the driver's layout, and nothing is copied back, so the
        // caller's record is left as it was.
        bk::bk_lun_qos local{};
        std::memcpy(local.wwpn, pLunQos->WWPN, sizeof local.wwpn);
        std::memcpy(local.lun_qos_data, pLunQos->LunQosData, sizeof local.lun_qos_data);
        if (const auto st = bkfcapi_set_lun_qos(port.get(), &local); st != bk::kDrvOk)
            return bk::driver_failed(fn, handle, st, 0, bk::kCallbackFailedDecimal);
        return SDStatusCode{SD_ERR_NONE};
    });
}

// The parameters are unnamed because nothing reads them; the output pointer is not written either.
SDStatusCode SDCreateVport(int Device, SD_PUINT8, SD_PUINT8, SD_UINT32, SD_UINT32*) {
    return vport_entry("SDCreateVport", Device);
}
SDStatusCode SDDeleteVport(int Device, SD_UINT32) { return vport_entry("SDDeleteVport", Device); }
SDStatusCode SDVportGetinfo(int Device, SD_UINT32, VPORT_INFO*) { return vport_entry("SDVportGetinfo", Device); }

}  // extern "C"

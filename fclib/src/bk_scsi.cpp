// SCSI pass-through (callback 30) by SCSI address and by remote port WWN, the
// INQUIRY, READ CAPACITY and REPORT LUNS commands built on it (with the LUN
// probing for targets without REPORT LUNS), and the driver's target/LUN
// helpers (callbacks 46 and 47).
#include "bk_scsi.h"

#include "bk_api.h"
#include "bk_ct_records.h"
#include "bk_err.h"
#include "bk_nvme.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_scsi.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace {

// A pass-through the driver answered: completed (0, 7, 8) or ended with a
// SCSI status other than GOOD (15). Both carry the SCSI status, sense data
// and the data phase back.
bool scsi_answered(std::uint32_t status) { return bk::success_or_short(status) || status == bk::kDrvScsiError; }

// Checked against the driver's detail status, which carries the SCSI status of the command; sense
// data is looked at only when this shows.
constexpr std::uint8_t kCheckCondition = 0x02;

// The direction of a command from its buffers; nullopt for both.
struct Transfer {
    // The defaults describe a command without a data phase, which is what transfer_of returns when
    // neither buffer is given.
    std::uint8_t direction = bk::kDirNone;
    std::uint32_t length = 0;
};
// The pointers decide the direction, not the sizes: a non-null buffer of size 0 still makes the
// command a read or a write. A length above the record's limit is shortened, not refused, and
// later copies rely on that cap to stay inside data_buffer.
std::optional<Transfer> transfer_of(const void* req, std::uint32_t req_size, const void* resp,
                                    std::uint32_t resp_size) {
    if (req != nullptr && resp != nullptr) return std::nullopt;
    if (req != nullptr) return Transfer{bk::kDirWrite, std::min(req_size, bk::kScsiMaxTransfer)};
    if (resp != nullptr) return Transfer{bk::kDirRead, std::min(resp_size, bk::kScsiMaxTransfer)};
    return Transfer{};
}

// Fills the command part common to both address forms.
void fill_command(bk::bk_scsi_passthru_cb& r, const std::uint8_t* cdb, std::uint32_t cdb_len, const Transfer& t,
                  const void* req, std::uint32_t sense_wanted) {
    // The narrowing and the copy below both depend on the caller having checked cdb_len against
    // kScsiMaxCdb; nothing is checked again here.
    r.data.CdbLength = static_cast<std::uint8_t>(cdb_len);
    // A zero length may come with a null cdb, and memcpy must not be given a null pointer even for
    // no bytes.
    if (cdb_len != 0) std::memcpy(r.data.Cdb, cdb, cdb_len);
    r.data.Timeout = 0;
    r.data.SenseLength = static_cast<std::uint16_t>(sense_wanted);
    r.data.Direction = t.direction;
    r.data.length = t.length;
    // Only a write has data to send. For a read the buffer stays zeroed until the driver fills it.
    if (t.direction == bk::kDirWrite) std::memcpy(r.data.data_buffer, req, t.length);
}

// The thread's pass-through record, cleared but for the part of the data
// buffer past this transfer: discovery sends tens of thousands of commands,
// and clearing the whole 256 KiB buffer each time cost more than the command.
// Every byte the driver can hand back (at most the transfer's length) starts
// zero. Null when it cannot be allocated.
bk::bk_scsi_passthru_cb* cleared_record(const Transfer& t) {
    // Later commands on the same thread reuse this record, so take out everything needed from it
    // before issuing another one.
    auto* rec = bk::thread_record<bk::bk_scsi_passthru_cb>();
    if (rec == nullptr) return nullptr;
    // Clears everything in front of the data buffer. Fields behind the buffer are not reached by
    // this, which is why detailStatus is reset separately below.
    std::memset(rec, 0, offsetof(bk::bk_scsi_passthru_cb, data.data_buffer));
    std::memset(rec->data.data_buffer, 0, t.length);
    rec->detailStatus = 0;  // the call clears the status
    return rec;
}

// Data read, bounded by what was asked and by the record.
std::uint32_t copy_read_data(const bk::bk_scsi_passthru_cb& r, void* resp, std::uint32_t asked) {
    // Takes the smallest of three limits because the length comes back from the driver. If 36
    // bytes were asked for and the record says 512, 36 are copied; if 255 were asked for and it
    // says 36, the result is 36 as well.
    const std::uint32_t n = std::min({r.data.length, asked, bk::kScsiMaxTransfer});
    if (resp != nullptr && n != 0) std::memcpy(resp, r.data.data_buffer, n);
    return n;
}

void trace_sense(const char* func, const bk::bk_scsi_passthru_cb& r, std::uint32_t dump_bytes) {
    // Leaves early so that the sense dump below costs nothing when error tracing is off.
    if (!bk_trace_on(bk::kDbgError)) return;
    bk_trace(bk::kDbgError, func, "): Check Condition. DStatus=", r.detailStatus, 16);
    bk_trace(bk::kDbgError, func, " Sense Length=", r.data.SenseLength, 10);
    bkfcapi_dbg_print(func, " Sense data:", 0, 0, 1);
    bkfcapi_dbg_dump(nullptr, r.data.SenseData, 1, std::min<std::uint32_t>(dump_bytes, bk::kScsiMaxSense));
}

}  // namespace

// Sends one command by SCSI address. Both size pointers work in two directions: they give the
// buffer sizes on entry and receive the byte counts on return. The first lambda fills the record,
// the second copies results out, and passing scsi_answered lets a command that ended with a SCSI
// error still deliver its status and sense data.
std::uint32_t bkfcapi_send_scsipt_n(const bk_priv_db* pdb, const bk::EXT_SCSI_ADDR* pscsi_addr,
                                    const std::uint8_t* pcdb, std::uint32_t cdb_len, const void* preq_buf,
                                    std::uint32_t req_buf_size, void* presp_buf, std::uint32_t* presp_buf_size,
                                    std::uint8_t* psense_buf, std::uint32_t* psense_buf_size,
                                    std::uint8_t* pscsi_stat) {
    constexpr const char* kFn = "bkfcapi_send_scsipt_n";
    // Must come before fill_command, which copies cdb_len bytes into a fixed array. A null CDB
    // passes only with length 0.
    if (cdb_len > bk::kScsiMaxCdb || (cdb_len != 0 && pcdb == nullptr)) {
        bk_trace(bk::kDbgError, kFn, "): Invalid cdb length=", cdb_len, 10);
        return bk::kDrvInvalidRequest;
    }
    const std::uint32_t sense_asked = psense_buf_size != nullptr ? *psense_buf_size : 0;
    // Clears the full size the caller gave, before the cap below, so bytes past the record's sense
    // limit are zero too. It also means a command that fails later leaves no old sense data
    // behind.
    if (psense_buf != nullptr && sense_asked != 0) std::memset(psense_buf, 0, sense_asked);
    const std::uint32_t sense_wanted = std::min(sense_asked, bk::kScsiMaxSense);
    const std::uint32_t resp_asked = presp_buf_size != nullptr ? *presp_buf_size : 0;
    const auto transfer = transfer_of(preq_buf, req_buf_size, presp_buf, resp_asked);
    // Reached when both a request and a response buffer were given; a command with neither gets
    // through with no data phase.
    if (!transfer) {
        bk_trace(bk::kDbgError, kFn, "): Invalid direction. No valid buffer pointers.");
        return bk::kDrvInvalidRequest;
    }
    bk::bk_scsi_passthru_cb* rec = cleared_record(*transfer);
    if (rec == nullptr) return bk::kDrvNoMemory;
    const std::uint32_t status = bk::call_driver_on(
        *rec, pdb, kFn,
        [&](bk::bk_scsi_passthru_cb& r) {
            // Sub-code 0 goes with TargetAddr. The WWN form uses 1 and fills FCScsiAddr, and the
            // code and the address field have to match.
            r.sub_code = 0;
            r.data.TargetAddr = *pscsi_addr;
            fill_command(r, pcdb, cdb_len, *transfer, preq_buf, sense_wanted);
            r.detailStatus = 0;
        },
        [&](const bk::bk_scsi_passthru_cb& r) {
            // The low byte of the detail status counts as a SCSI status only when the driver
            // reported a SCSI error; otherwise the caller gets 0. With status 15 and detail status
            // 0x102, for example, the caller sees 0x02.
            if (pscsi_stat != nullptr)
                *pscsi_stat = r.status == bk::kDrvScsiError ? static_cast<std::uint8_t>(r.detailStatus & 0xFF) : 0;
            bk_trace(bk::kDbgInfo, kFn, "): Status/DStatus=", r.status, 16);
            if ((r.detailStatus & kCheckCondition) != 0) {
                trace_sense(kFn, r, r.data.SenseLength);
                if (psense_buf != nullptr) {
                    // Bounded by the caller's buffer, by what the driver says it returned, and by
                    // the record's own array. The same count then replaces the caller's sense
                    // size.
                    const std::uint32_t n =
                        std::min<std::uint32_t>({sense_wanted, r.data.SenseLength, bk::kScsiMaxSense});
                    std::memcpy(psense_buf, r.data.SenseData, n);
                    *psense_buf_size = n;
                }
            }
            // A short read is handled like a full one: the caller learns from the updated size how
            // many bytes are valid.
            if (transfer->direction == bk::kDirRead) {
                const std::uint32_t n = copy_read_data(r, presp_buf, resp_asked);
                *presp_buf_size = n;
            }
        },
        scsi_answered);
    if (!scsi_answered(status)) bk_trace(bk::kDbgError, kFn, "): bad status=", status, 16);
    // Passed on unchanged, so callers still see the short-transfer codes and 15 and must judge
    // them with success_or_short or scsi_answered, not by comparing with 0.
    return status;
}

// The same command sent by remote port WWN and LUN. The response size is passed by value, so the
// number of bytes read is not reported, and the caller's sense buffer is written only when a check
// condition comes back.
std::uint32_t bkfcapi_send_fc_scsipt_n(const bk_priv_db* pdb, const bk::EXT_FC_SCSI_ADDR* pDestAddr,
                                       const std::uint8_t* pCdbBuf, std::uint32_t ValidCdbLen, const void* pReqBuf,
                                       std::uint32_t ReqBufSize, void* pRespBuf, std::uint32_t RespBufSize,
                                       std::uint8_t* pSenseBuf, std::uint32_t* SenseBufSize, std::uint32_t* scsi_stat) {
    constexpr const char* kFn = "bkfcapi_send_fc_scsipt_n";
    // The record holds at most 16 CDB bytes whoever calls.
    if (ValidCdbLen > bk::kScsiMaxCdb || (ValidCdbLen != 0 && pCdbBuf == nullptr)) {
        bk_trace(bk::kDbgError, kFn, "): Invalid cdb length=", ValidCdbLen, 10);
        return bk::kDrvInvalidRequest;
    }
    const auto transfer = transfer_of(pReqBuf, ReqBufSize, pRespBuf, RespBufSize);
    if (!transfer) {
        bk_trace(bk::kDbgError, kFn, "): Invalid direction. No valid buffer pointers.");
        return bk::kDrvInvalidRequest;
    }
    const std::uint32_t sense_asked = SenseBufSize != nullptr ? *SenseBufSize : 0;
    bk::bk_scsi_passthru_cb* rec = cleared_record(*transfer);
    if (rec == nullptr) return bk::kDrvNoMemory;
    const std::uint32_t status = bk::call_driver_on(
        *rec, pdb, kFn,
        [&](bk::bk_scsi_passthru_cb& r) {
            // Sub-code 1 tells the driver to find the target by the WWPN and LUN filled in below.
            r.sub_code = 1;
            std::memcpy(r.data.FCScsiAddr.WWPN, pDestAddr->WWPN, 8);
            r.data.FCScsiAddr.Lun = pDestAddr->Lun;
            fill_command(r, pCdbBuf, ValidCdbLen, *transfer, pReqBuf, std::min(sense_asked, bk::kScsiMaxSense));
        },
        [&](const bk::bk_scsi_passthru_cb& r) {
            // Hands over the whole 32-bit detail status whatever the driver status was, while the
            // address form reduces it to one byte.
            if (scsi_stat != nullptr) *scsi_stat = r.detailStatus;
            if (transfer->direction == bk::kDirRead) copy_read_data(r, pRespBuf, RespBufSize);
            if (r.detailStatus == kCheckCondition) {
                trace_sense(kFn, r, 64);
                // The count is stored even if the caller passed no sense buffer, so a size pointer
                // alone is enough to learn how much sense data was available.
                const std::uint32_t n = std::min<std::uint32_t>({r.data.SenseLength, sense_asked, bk::kScsiMaxSense});
                if (pSenseBuf != nullptr) std::memcpy(pSenseBuf, r.data.SenseData, n);
                if (SenseBufSize != nullptr) *SenseBufSize = n;
            }
        },
        scsi_answered);
    // A command that ended with a SCSI status is traced as failed here although its data and sense
    // were already copied out.
    if (!bk::success_or_short(status))
        bk_trace(bk::kDbgError, kFn, "): cmd failed. status=", status, 16);
    else
        bk_trace(bk::kDbgInfo, kFn, "): callback ok. status=", status, 16);
    return status;
}

// Turns the first two bytes of an 8-byte LUN into a number. The top two bits of byte 0 give the
// SCSI addressing method, and each method keeps the number in different bits. Bytes 0x41 0x02
// select method 1 and give (1 << 8) | 2 = 258.
std::uint32_t bkfcapi_get_lun_addr(const bk::lun_8byte_t* lun) {
    const std::uint8_t b0 = lun->first.b0;
    const std::uint8_t b1 = lun->first.b1;
    switch (b0 >> 6) {
    // Peripheral addressing: the number is byte 1, and the low six bits of byte 0 are ignored.
    case 0: return b1;
    case 1: return (static_cast<std::uint32_t>(b0 & 0x3F) << 8) | b1;
    // Logical unit addressing keeps the LUN in the low five bits; the upper three hold the bus
    // number and are masked off. 0x65 gives 5.
    case 2: return b1 & 0x1Fu;
    // Can't be mistaken for a LUN, since the largest value the other methods give is 0x3FFF.
    default: return 0xFFFFFFFFu;
    }
}

std::uint32_t bkfcapi_get_tgt_lun_data_list(const bk_priv_db* pdb, void* plun_data_list,
                                            std::uint32_t lun_data_list_len) {
    constexpr const char* kFn = "bkfcapi_get_tgt_lun_data_list";
    // The length requested is cut to what the record can hold, and the same value then limits the
    // copy back.
    const std::uint32_t asked = std::min(lun_data_list_len, bk::kTgtLunResponseBytes);
    const std::uint32_t status = bk::call_driver<bk::bk_get_lun_by_q_cb>(
        pdb, kFn, [&](bk::bk_get_lun_by_q_cb& r) { r.response_length = asked; },
        [&](const bk::bk_get_lun_by_q_cb& r) {
            // The driver's answer length is not taken as it comes: copying more than was asked
            // would run past the caller's buffer.
            const std::uint32_t n = std::min(r.response_length, asked);
            if (plun_data_list != nullptr && n != 0) std::memcpy(plun_data_list, r.response_buffer, n);
        });
    if (status != bk::kDrvOk) bk_trace(bk::kDbgError, kFn, "): get lun q failed, status=", status, 16);
    return status;
}

std::uint32_t bkfcapi_wwpn_to_scsiaddr(const bk_priv_db* pdb, const std::uint8_t* pwwpn_buf, std::uint32_t buf_len,
                                       bk::EXT_SCSI_ADDR* pscsi_addr) {
    constexpr const char* kFn = "bkfcapi_wwpn_to_scsiaddr";
    const std::uint32_t status = bk::call_driver<bk::bk_wwpn_to_scsiaddr_cb>(
        pdb, kFn,
        [&](bk::bk_wwpn_to_scsiaddr_cb& r) {
            // At most 8 bytes are used, however long the buffer is. A shorter buffer fills only
            // the front of the WWPN, and a null one leaves the field alone.
            if (pwwpn_buf != nullptr) std::memcpy(r.wwpn, pwwpn_buf, std::min<std::uint32_t>(buf_len, 8));
        },
        [&](const bk::bk_wwpn_to_scsiaddr_cb& r) { *pscsi_addr = r.scsi_addr; });
    if (status != bk::kDrvOk) bk_trace(bk::kDbgError, kFn, "): wwpn to scsiaddr failed, status=", status, 16);
    return status;
}

// ---------------------------------------------------------------------------
// SD entry points

namespace {

constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpReadCapacity10 = 0x25;
constexpr std::uint8_t kOpReportLuns = 0xA0;
// Matches the list that probe_luns builds, which stores each number in one byte: 255 is the
// highest LUN it can express.
constexpr std::uint32_t kLunsProbed = 256;
// Compared with the whole first INQUIRY byte, so it stands for qualifier 1 together with device
// type 0.
constexpr std::uint8_t kNoDeviceAtLun = 0x20;  // peripheral qualifier 1
// Qualifier 3 with device type 0x1F, the INQUIRY answer for a LUN the target does not support.
constexpr std::uint8_t kNoLogicalUnit = 0x7F;

using SenseBuffer = std::array<std::uint8_t, bk::kScsiMaxSense>;

// Bundles the caller's buffers for the helpers below. A null pointer means the buffer was not
// given, and the sizes are plain values, so updated counts stay inside the helpers.
struct Buffers {
    const void* req = nullptr;
    std::uint32_t req_size = 0;
    void* resp = nullptr;
    std::uint32_t resp_size = 0;
    std::uint8_t* sense = nullptr;
    std::uint32_t sense_size = 0;
};

// Checks the arguments, builds the driver address and translates the result into an SD status. The
// handle and the function name serve only the traces, which therefore show the public entry point
// that was called.
SDStatusCode passthru_by_address(const bk_priv_db* pdb, std::uint32_t handle, const char* func,
                                 const TARGETINFORMATION* target, const std::uint8_t* cdb, std::uint32_t cdb_len,
                                 const Buffers& b) {
    if (cdb_len > bk::kScsiMaxCdb) {
        bk_trace_handle(bk::kDbgError, func, handle, "): invalid cdb length=", cdb_len, 10);
        return SD_ERR_INVALID_PARAMETER;
    }
    if (target == nullptr || (cdb_len != 0 && cdb == nullptr)) return SD_ERR_INVALID_PARAMETER;
    if (b.sense != nullptr && b.sense_size != 0) std::memset(b.sense, 0, b.sense_size);
    const bk::EXT_SCSI_ADDR addr{0, target->TargetID, target->LUN};
    // A command without any data phase is refused here even though transfer_of would accept it.
    // Two non-null buffers pass this test and are turned down one level further on.
    if (b.req == nullptr && b.resp == nullptr) {
        bk_trace_handle(bk::kDbgError, func, handle, "): Invalid direction. No valid buffer pointers.");
        return SD_ERR_INVALID_PARAMETER;
    }
    // Local copies, because the call overwrites both sizes with the counts it returned.
    std::uint32_t resp_size = b.resp_size;
    std::uint32_t sense_size = b.sense_size;
    std::uint8_t scsi_status = 0;
    const std::uint32_t st = bkfcapi_send_scsipt_n(pdb, &addr, cdb, cdb_len, b.req, b.req_size, b.resp, &resp_size,
                                                   b.sense, &sense_size, &scsi_status);
    // A short transfer counts as success. For anything else the SCSI status goes into the
    // translation; it is 0 unless the driver reported a SCSI error.
    return bk::success_or_short(st) ? SD_ERR_NONE : SDXlateSDMErr(st, scsi_status);
}

SDStatusCode passthru_by_wwpn(bk_priv_db* pdb, std::uint32_t handle, const char* func, const DESTINATIONADDRESS* dest,
                              const std::uint8_t* cdb, std::uint32_t cdb_len, const Buffers& b) {
    if (cdb_len > bk::kScsiMaxCdb) {
        bk_trace_handle(bk::kDbgError, func, handle, "): Invalid cdb length=", cdb_len, 10);
        return SD_ERR_INVALID_PARAMETER;
    }
    // Has to come before the lookup and the copy below, which read the WWN and LUN through dest.
    if (const SDStatusCode st = bk::check_wwpn_destination(func, handle, dest); st != SD_ERR_NONE) return st;
    if (cdb_len != 0 && cdb == nullptr) return SD_ERR_INVALID_PARAMETER;
    // The WWN is looked up among the NVMe targets first. A match goes to the NVMe SCSI translation
    // and skips the pass-through below, so this path hands back no sense data.
    if (bk_nvme_tgt* nvme = bkfcapi_get_nvme_tgt(pdb, kNvmeKeyWwpn, dest->AddressUsing.PortWWN); nvme != nullptr) {
        bk_trace_handle(bk::kDbgInfo, func, handle, ") got NVME target.");
        return bkfcapi_send_nvme_scsi_passthru_fc(pdb, nvme, dest->LunNumber, cdb, cdb_len, b.resp, b.resp_size);
    }
    bk::EXT_FC_SCSI_ADDR addr{};
    std::memcpy(addr.WWPN, dest->AddressUsing.PortWWN, 8);
    addr.Lun = dest->LunNumber;
    std::uint32_t sense_size = b.sense_size;
    std::uint32_t scsi_status = 0;
    const std::uint32_t st = bkfcapi_send_fc_scsipt_n(pdb, &addr, cdb, cdb_len, b.req, b.req_size, b.resp, b.resp_size,
                                                      b.sense, &sense_size, &scsi_status);
    if (bk::success_or_short(st)) return SD_ERR_NONE;
    // Gets the untruncated detail status next to the driver status, so both are there for the
    // trace and the translation.
    return bk::driver_failed(func, handle, st, scsi_status);
}

// One read command by either address form.
template <class Address>
SDStatusCode read_command(bk_priv_db* pdb, std::uint32_t handle, const char* func, Address* addr,
                          std::span<const std::uint8_t> cdb, void* resp, std::uint32_t resp_size, void* sense,
                          std::uint32_t sense_size) {
    // With no request buffer the transfer can only become a read.
    const Buffers b{nullptr, 0, resp, resp_size, static_cast<std::uint8_t*>(sense), sense_size};
    // The choice has to be made at compile time: addr has a different type in each instantiation,
    // and the branch for the other type would not compile.
    if constexpr (std::is_same_v<Address, TARGETINFORMATION>)
        return passthru_by_address(pdb, handle, func, addr, cdb.data(), static_cast<std::uint32_t>(cdb.size()), b);
    else
        return passthru_by_wwpn(pdb, handle, func, addr, cdb.data(), static_cast<std::uint32_t>(cdb.size()), b);
}

// Builds a standard INQUIRY: bytes 1 and 2 are zero, so no vital product data page is requested.
// The allocation length is one byte, hence the cap; without it a 300-byte buffer would be
// announced as 44.
std::array<std::uint8_t, 6> inquiry_cdb(std::uint32_t resp_size) {
    return {kOpInquiry, 0, 0, 0, static_cast<std::uint8_t>(std::min<std::uint32_t>(resp_size, 255)), 0};
}
// The nine bytes not listed are zero-initialized, which leaves the address and control fields of
// the command at 0.
constexpr std::array<std::uint8_t, 10> kReadCapacityCdb{kOpReadCapacity10};

// The allocation length goes into bytes 6 to 9, high byte first, as SCSI expects. A 4096-byte
// buffer gives 00 00 10 00.
std::array<std::uint8_t, 12> report_luns_cdb(std::uint32_t resp_size) {
    return {kOpReportLuns,
            0,
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(resp_size >> 24),
            static_cast<std::uint8_t>(resp_size >> 16),
            static_cast<std::uint8_t>(resp_size >> 8),
            static_cast<std::uint8_t>(resp_size),
            0,
            0};
}

// Copies zeros as well as sense data, so a caller's buffer is overwritten even when the command
// raised no sense. Bytes beyond the working buffer's size keep their contents.
void copy_sense_out(const SenseBuffer& work, void* sense, std::uint32_t sense_size) {
    if (sense != nullptr) std::memcpy(sense, work.data(), std::min<std::size_t>(sense_size, work.size()));
}

// Lets the probing templates set the LUN without knowing which address record they hold. It
// returns a reference, so the assignment changes the record itself.
std::uint16_t& lun_field(TARGETINFORMATION& t) { return t.LUN; }
std::uint16_t& lun_field(DESTINATIONADDRESS& d) { return d.LunNumber; }

// Whether a probed LUN is there; false with `stop` when the target says it
// has no logical units from here on.
template <class Address>
bool probe_lun(bk_priv_db* pdb, std::uint32_t handle, const char* func, Address* addr, SenseBuffer& sense, bool& stop) {
    // Only the WWN form sends an INQUIRY first; by SCSI address, the READ CAPACITY below decides
    // alone.
    if constexpr (!std::is_same_v<Address, TARGETINFORMATION>) {
        std::array<std::uint8_t, 36> inquiry{};
        const SDStatusCode st = read_command(pdb, handle, func, addr, inquiry_cdb(inquiry.size()), inquiry.data(),
                                             inquiry.size(), sense.data(), sense.size());
        // Only this LUN is missing, so stop stays false and probing goes on with the next one.
        if (st == SD_ERR_NONE && inquiry[0] == kNoDeviceAtLun) return false;
        if (st == SD_ERR_NONE && inquiry[0] == kNoLogicalUnit) {
            bk_trace_handle(bk::kDbgInfo, func, handle, "): Inquiry terminate at lun=", lun_field(*addr), 10);
            stop = true;
            return false;
        }
        // An INQUIRY that failed, or that showed some other device, settles nothing yet. The sense
        // buffer is cleared so that READ CAPACITY starts without leftovers.
        sense.fill(0);
    }
    // Eight bytes is the full READ CAPACITY(10) answer. The contents are dropped, as only the
    // success of the command tells that the LUN is there.
    std::array<std::uint8_t, 8> capacity{};
    return read_command(pdb, handle, func, addr, kReadCapacityCdb, capacity.data(), capacity.size(), sense.data(),
                        sense.size()) == SD_ERR_NONE;
}

// The REPORT LUNS answer of a target that does not support the command,
// built by probing LUNs 0 to 255.
template <class Address>
SDStatusCode probe_luns(bk_priv_db* pdb, std::uint32_t handle, const char* func, Address* addr, void* resp,
                        std::uint32_t resp_size) {
    bk_trace_handle(bk::kDbgError, func, handle, "): RLC failed. Enumerating.");
    std::vector<std::uint16_t> present;
    SenseBuffer sense{};
    bool stop = false;
    for (std::uint32_t lun = 0; lun < kLunsProbed && !stop; ++lun) {
        // Written into the address record the caller passed in, so after a full run that record is
        // left holding LUN 255.
        lun_field(*addr) = static_cast<std::uint16_t>(lun);
        sense.fill(0);
        if (probe_lun(pdb, handle, func, addr, sense, stop)) present.push_back(static_cast<std::uint16_t>(lun));
    }
    // Eight bytes per LUN found, the header not included: three LUNs give 24. It counts every LUN
    // found even if the buffer has room for fewer, so a caller can see that it needs a larger one.
    const auto list_len = static_cast<std::uint32_t>(8 * present.size());
    bk_trace(bk::kDbgInfo, func, ": Lun cnt=", present.size(), 10);
    bk_trace(bk::kDbgInfo, func, ": Lun list len=", list_len, 10);
    if (resp == nullptr) return SD_ERR_NOT_FROM_DEVICE;
    const std::span<std::uint8_t> out(static_cast<std::uint8_t*>(resp), resp_size);
    // Stores the list length high byte first, 24 becoming 00 00 00 18. A buffer under four bytes
    // gets nothing.
    if (out.size() >= 4)
        for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(list_len >> (8 * (3 - i)));
    // Entry k covers bytes 8 + 8k to 15 + 8k, so the test admits only entries that fit whole. A
    // 40-byte buffer takes four, the last one ending exactly at 16 + 24 = 40.
    for (std::size_t k = 0; k < present.size() && 16 + 8 * k <= out.size(); ++k) {
        const auto entry = out.subspan(8 + 8 * k, 8);
        std::ranges::fill(entry, 0);
        // With byte 0 left at zero this is peripheral addressing, the form that
        // bkfcapi_get_lun_addr decodes by returning byte 1.
        entry[1] = static_cast<std::uint8_t>(present[k]);
    }
    // Returned even when the list was filled in: it tells the caller that the answer was put
    // together here and not sent by the target.
    return SD_ERR_NOT_FROM_DEVICE;
}

// Recognizes current, fixed-format sense (0x70) with sense key 5, ILLEGAL REQUEST. The mask drops
// the flag bits that share byte 2 with the key, and an all-zero buffer gives false.
bool illegal_request(const SenseBuffer& sense) { return sense[0] == 0x70 && (sense[2] & 0x0F) == 5; }

template <class Address>
SDStatusCode report_luns(bk_priv_db* pdb, std::uint32_t handle, const char* func, Address* addr, void* resp,
                         std::uint32_t resp_size, void* sense, std::uint32_t sense_size) {
    // A private sense buffer is used because the decision below needs the sense data even when the
    // caller did not ask for it.
    SenseBuffer work{};
    const SDStatusCode st =
        read_command(pdb, handle, func, addr, report_luns_cdb(resp_size), resp, resp_size, work.data(), work.size());
    // Done before any probing, so the caller receives the sense of REPORT LUNS itself and not that
    // of the last probed LUN.
    copy_sense_out(work, sense, sense_size);
    // The sense data decides, not st. Other failures are returned as they are, and a target served
    // through NVMe is not probed, because that path leaves the working sense buffer zero.
    if (illegal_request(work)) return probe_luns(pdb, handle, func, addr, resp, resp_size);
    bk_trace_handle(bk::kDbgInfo, func, handle,
                    std::is_same_v<Address, TARGETINFORMATION> ? "): RLC executed.." : "): RLC executed.");
    return st;
}

}  // namespace

extern "C" {

SDStatusCode SDSendScsiPassThru(int Device, PTARGETINFORMATION pTargetInfo, SD_UINT8* pCdbBuf, SD_UINT32 ValidCdbLen,
                                void* pReqBuf, SD_UINT32 ReqBufSize, void* pRespBuf, SD_UINT32 RespBufSize,
                                SD_UINT8* pSenseBuf, SD_UINT32 SenseBufSize) {
    constexpr const char* kFn = "SDSendScsiPassThru";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        // The braces fill Buffers by position. Request and response pointers convert without
        // complaint if swapped, so the order must follow the struct.
        return passthru_by_address(port.get(), handle, kFn, pTargetInfo, pCdbBuf, ValidCdbLen,
                                   {pReqBuf, ReqBufSize, pRespBuf, RespBufSize, pSenseBuf, SenseBufSize});
    });
}

SDStatusCode SDSendScsiPassThruFC(int Device, PDESTINATIONADDRESS pDestAddr, SD_UINT8* pCdbBuf, SD_UINT32 ValidCdbLen,
                                  void* pReqBuf, SD_UINT32 ReqBufSize, void* pRespBuf, SD_UINT32 RespBufSize,
                                  SD_UINT8* pSenseBuf, SD_UINT32 SenseBufSize) {
    constexpr const char* kFn = "SDSendScsiPassThruFC";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        return passthru_by_wwpn(port.get(), handle, kFn, pDestAddr, pCdbBuf, ValidCdbLen,
                                {pReqBuf, ReqBufSize, pRespBuf, RespBufSize, pSenseBuf, SenseBufSize});
    });
}

SDStatusCode SDSendScsiInquiryCmd(int Device, PTARGETINFORMATION pTargetInfo, void* pResp, SD_UINT32 RespSize,
                                  void* pSense, SD_UINT32 SenseSize) {
    constexpr const char* kFn = "SDSendScsiInquiryCmd";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        // A null target is turned down inside passthru_by_address. The CDB announces at most 255
        // bytes, while the driver is given the full RespSize as transfer length.
        return read_command(port.get(), handle, kFn, pTargetInfo, inquiry_cdb(RespSize), pResp, RespSize, pSense,
                            SenseSize);
    });
}

SDStatusCode SDSendScsiInquiryCmdFC(int Device, PDESTINATIONADDRESS pDestAddr, void* pResp, SD_UINT32 RespSize,
                                    void* pSense, SD_UINT32 SenseSize) {
    constexpr const char* kFn = "SDSendScsiInquiryCmdFC";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        return read_command(port.get(), handle, kFn, pDestAddr, inquiry_cdb(RespSize), pResp, RespSize, pSense,
                            SenseSize);
    });
}

SDStatusCode SDSendScsiReadCapacityCmd(int Device, PTARGETINFORMATION pTargetInfo, void* pResp, SD_UINT32 RespSize,
                                       void* pSense, SD_UINT32 SenseSize) {
    constexpr const char* kFn = "SDSendScsiReadCapacityCmd";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        // Collects the sense data locally and copies it out after the command, whatever the
        // result, so the caller's buffer then holds either this command's sense or zeros.
        SenseBuffer work{};
        const SDStatusCode st = read_command(port.get(), handle, kFn, pTargetInfo, kReadCapacityCdb, pResp, RespSize,
                                             work.data(), work.size());
        bk_trace_handle(bk::kDbgInfo, kFn, handle, ": dump sense buf");
        copy_sense_out(work, pSense, SenseSize);
        return st;
    });
}

SDStatusCode SDSendScsiReadCapacityCmdFC(int Device, PDESTINATIONADDRESS pDestAddr, void* pResp, SD_UINT32 RespSize,
                                         void* pSense, SD_UINT32 SenseSize) {
    constexpr const char* kFn = "SDSendScsiReadCapacityCmdFC";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        // Passes the caller's sense buffer straight down, so it changes only if the command ends
        // in a check condition.
        return read_command(port.get(), handle, kFn, pDestAddr, kReadCapacityCdb, pResp, RespSize, pSense, SenseSize);
    });
}

SDStatusCode SDSendScsiReportLunsCmd(int Device, PTARGETINFORMATION pTargetInfo, void* pRespBuf, SD_UINT32 RespBufSize,
                                     void* pSense, SD_UINT32 SenseSize) {
    constexpr const char* kFn = "SDSendScsiReportLunsCmd";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        // Refused before report_luns runs, which would otherwise already overwrite the caller's
        // sense buffer with zeros.
        if (pTargetInfo == nullptr) return SD_ERR_INVALID_PARAMETER;
        return report_luns(port.get(), handle, kFn, pTargetInfo, pRespBuf, RespBufSize, pSense, SenseSize);
    });
}

SDStatusCode SDSendScsiReportLunsCmdFC(int Device, PDESTINATIONADDRESS pDestAddr, void* pRespBuf, SD_UINT32 RespBufSize,
                                       void* pSense, SD_UINT32 SenseSize) {
    constexpr const char* kFn = "SDSendScsiReportLunsCmdFC";
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        // The same check runs again for each command sent. Doing it here as well returns a bad
        // destination's error before the sense buffer is touched.
        if (const SDStatusCode st = bk::check_wwpn_destination(kFn, handle, pDestAddr); st != SD_ERR_NONE) return st;
        return report_luns(port.get(), handle, kFn, pDestAddr, pRespBuf, RespBufSize, pSense, SenseSize);
    });
}

}  // extern "C"

// The OEM FC management API: the registration entry and its 25 handlers
// (library and adapter lifecycle, attributes with PCI identity, the FCP
// command pass-through, port QoS and NPIV QoS). Adapters, handles and the
// status translation are those of the SNIA vendor entry; every driver call
// goes through the area wrappers.
#include "bk_voxapi_records.h"

#include "bk_api.h"
#include "bk_csup.h"
#include "bk_dbg.h"
#include "bk_event.h"
#include "bk_flash.h"
#include "bk_scsi.h"
#include "bk_port_records.h"
#include "bk_qos.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <span>
#include <vector>

// ---------------------------------------------------------------------------
// Record checks (pure; shared with the tests and the fuzzer)

namespace bk::vox {

// Adds the record's little-endian 16-bit words modulo 65536, over length bytes or the whole
// record, whichever is shorter. A last odd byte is left out: length 5 sums two words. The words
// 0xFFFF and 0x0002 give 0x0001. A length of 0 or 1 gives 0.
std::uint16_t word_sum(std::span<const std::uint8_t> record, std::uint16_t length) {
    const std::size_t words = std::min<std::size_t>(length, record.size()) / 2;
    std::uint16_t sum = 0;
    // The addition is done in int and cast back on each round, which gives the wrap at 16 bits
    // that the checksum rule relies on.
    for (std::size_t i = 0; i < words; ++i) sum = static_cast<std::uint16_t>(sum + brenik::le::load16(record, 2 * i));
    return sum;
}

namespace {

using brenik::le::load16;

// Compares the first four bytes without testing the record's length, so callers must refuse short
// records first, as both checks below do.
bool signed_as(std::span<const std::uint8_t> record, const std::array<std::uint8_t, 4>& signature) {
    return std::equal(signature.begin(), signature.end(), record.begin());
}

}  // namespace

// A get request has to carry just an acceptable size and the signature; version, length and
// checksum are not looked at, as the record is about to be replaced by the answer. Both size
// limits are inclusive.
RecordCheck check_qos_get(std::span<const std::uint8_t> record) {
    if (record.size() < kQosHeaderBytes || record.size() > kQosMaxBytes) return RecordCheck::bad_size;
    if (!signed_as(record, kQosSignature)) return RecordCheck::bad_signature;
    return RecordCheck::ok;
}

// Starts with the tests of a get and adds those for contents that are going to be stored. The
// order matters: the size test makes the header fields readable, and the length test comes before
// the sum that uses the length.
RecordCheck check_qos_set(std::span<const std::uint8_t> record) {
    if (const RecordCheck c = check_qos_get(record); c != RecordCheck::ok) return c;
    if (load16(record, offsetof(VJ_QOS_CONFIG, Version)) != kRecordVersion) return RecordCheck::bad_version;
    const std::uint16_t length = load16(record, offsetof(VJ_QOS_CONFIG, Length));
    // Length is the record's own claim and may be smaller than the buffer, in which case the bytes
    // past it are not summed. A claim beyond the buffer is refused.
    if (length > record.size()) return RecordCheck::bad_length;
    // A valid record sums to zero with its checksum word included. If the other words add up to
    // 0x1234, the checksum word must be 0xEDCC, since 0x1234 + 0xEDCC = 0x10000, which wraps to 0.
    if (length >= 2 && word_sum(record, length) != 0) return RecordCheck::bad_checksum;
    return RecordCheck::ok;
}

// Judges the start common to the NPIV records: signature in bytes 0 to 3, version in bytes 4 and
// 5. The entry count of a list is a separate matter, left to npiv_list_bytes.
RecordCheck check_npiv_header(std::span<const std::uint8_t> record) {
    if (record.size() < kNpivListHeaderBytes) return RecordCheck::bad_size;
    if (!signed_as(record, kNpivSignature)) return RecordCheck::bad_signature;
    if (load16(record, 4) != kRecordVersion) return RecordCheck::bad_version;
    return RecordCheck::ok;
}

// Size of a list record with room for the given number of entries: 3 entries take the header plus
// three times sizeof(VJ_NPIV_QOS_VP). No entries, or more than kNpivListMax, give nullopt, so a
// result is always bounded.
std::optional<std::uint32_t> npiv_list_bytes(std::uint16_t entries) {
    if (entries == 0 || entries > kNpivListMax) return std::nullopt;
    return kNpivListHeaderBytes + static_cast<std::uint32_t>(entries) * sizeof(VJ_NPIV_QOS_VP);
}

}  // namespace bk::vox

// ---------------------------------------------------------------------------
// Handler shape

namespace {

using namespace bk::snia;
using bk::kDbgError;
using bk::kDbgInfo;
using bk::vox::RecordCheck;

// Every handler on one port: the entry and exit trace, `check()` for the
// arguments refused whatever the handle (a non-zero status is answered),
// the handle resolved under the shared list lock (unknown: 3), then
// `body(port)`.
template <class Check, class Body>
HBA_STATUS port_handler(const char* func, HBA_HANDLE handle, Check&& check, Body&& body) noexcept {
    // The first callable sees the arguments only, the second runs with the port resolved. The body
    // gets a plain reference that is good for the duration of the call and must not be kept.
    return bk::port_boundary<HbaOutcomes>(
        func, handle, kInvalidHandle, [&]() -> HBA_STATUS { return check(); },
        [&](const bk_port_ref& port) -> HBA_STATUS { return body(*port.get()); }, [] {});
}

// For operations whose only argument is the handle, such as switching QoS on or off.
constexpr auto no_check = [] { return HBA_STATUS{kOk}; };

// The two tests are not opposites: an interface type that is neither virtual nor physical fails
// both. Code that needs a certain kind must therefore ask for that kind, not for the absence of
// the other.
bool is_virtual(const bk_priv_db& pdb) { return pdb.interface_type == bk::kInterfaceVirtual; }
bool is_physical(const bk_priv_db& pdb) { return pdb.interface_type == bk::kInterfacePhysical; }

// Views a record as bytes without copying it; the record must outlive the span. The default size
// is the full type, while the port QoS calls pass the size given by their caller.
template <class Record>
std::span<const std::uint8_t> bytes_of(const Record* record, std::size_t size = sizeof(Record)) {
    return {reinterpret_cast<const std::uint8_t*>(record), size};
}

// ---------------------------------------------------------------------------
// Attributes

// The attribute handlers' answer to a driver query.
HBA_STATUS query_failed(const char* func, HBA_HANDLE handle, std::uint32_t status) {
    // Busy gets a status of its own so that callers can tell a passing condition from a failure;
    // any other status goes through the common translation.
    if (status == bk::kDrvBusy) {
        bk_trace_handle(kDbgError, func, handle, "): driver returned busy.");
        return kBusy;
    }
    return hba_driver_failed(func, handle, "): vmkMgmt failed. stat=", status);
}

// Driver records are put on the heap, and the empty parentheses of make_unique zero their plain
// members. Running out of memory is traced and comes back as null, which the callers turn into
// kError.
template <class Record>
std::unique_ptr<Record> zeroed_record(const char* func, HBA_HANDLE handle) {
    try {
        return std::make_unique<Record>();
    } catch (const std::bad_alloc&) {
        bk_trace_handle(kDbgError, func, handle, "): mem alloc failed.");
        return nullptr;
    }
}

// The PCI identity of the port's function.
void fill_pci_identity(const bk_hw_info& hw, VOXFC_ADAPTERATTRIBUTES& attrs) {
    // Vendor in the low half, device in the high half: vendor 0x1234 with device 0x5678 gives
    // 0x56781234. SubsystemID is packed the same way.
    attrs.VendorSpecificID = static_cast<HBA_UINT32>(hw.vendor_id) | (static_cast<HBA_UINT32>(hw.device_id) << 16);
    attrs.SubsystemID = static_cast<HBA_UINT32>(hw.sub_vendor_id) | (static_cast<HBA_UINT32>(hw.sub_system_id) << 16);
    attrs.BusID = static_cast<HBA_UINT8>(hw.pci_bus_num);
    // The usual PCI packing with the function in the low three bits: device 3, function 1 gives 3
    // * 8 + 1 = 25, or 0x19.
    attrs.DevFuncID = static_cast<HBA_UINT8>(hw.pci_dev_num * 8 + hw.pci_func_num);
    attrs.DomainID = static_cast<HBA_UINT8>(hw.pci_domain_num);
}

// Serves both adapter attribute handlers, which differ in the traced name alone. The driver's node
// record and the flash versions are gathered first, then turned into the SNIA layout, and the PCI
// identity is added last. attrs stays untouched if the query fails.
HBA_STATUS adapter_attributes(const char* func, HBA_HANDLE handle, VOXFC_ADAPTERATTRIBUTES* attrs) {
    return port_handler(
        func, handle, [&] { return attrs == nullptr ? HBA_STATUS{kBadArgument} : HBA_STATUS{kOk}; },
        [&](bk_priv_db& pdb) -> HBA_STATUS {
            auto node = zeroed_record<bk::bk_hba_node>(func, handle);
            if (!node) return kError;
            // A short answer is accepted as well; the record began as zeros, so whatever the
            // driver did not fill in reads as zero.
            if (const std::uint32_t st = bkfcapi_query_hbanode(&pdb, node.get()); !bk::success_or_short(st))
                return query_failed(func, handle, st);
            // Has to come after the query and before the copy: it works on the node record from
            // which the attributes are then made.
            read_flash_versions(pdb, *node);
            // The SNIA part is filled in place: bytes the copy leaves alone
            // stay as the caller passed them.
            auto snia = std::make_unique<HBA_ADAPTERATTRIBUTES>();
            std::memcpy(snia.get(), attrs, sizeof(HBA_ADAPTERATTRIBUTES));
            bkfccapi_copy_hbanode_attributes(&pdb, node.get(), snia.get());
            // Writes the leading sizeof(HBA_ADAPTERATTRIBUTES) bytes back, so
            // VOXFC_ADAPTERATTRIBUTES must keep the SNIA layout at its start, with its own fields
            // behind it.
            std::memcpy(attrs, snia.get(), sizeof(HBA_ADAPTERATTRIBUTES));
            // Without hardware information the identity fields keep the caller's values and the
            // call still succeeds.
            if (pdb.hw_info != nullptr) fill_pci_identity(*pdb.hw_info, *attrs);
            return kOk;
        });
}

// ---------------------------------------------------------------------------
// FCP command

constexpr std::uint32_t kSenseBufferBytes = 256;
// The SCSI status for CHECK CONDITION is 0x02. copy_sense tests it as a bit, send_scsi_command
// compares the whole low byte with it.
constexpr std::uint8_t kScsiCheckConditionBit = 0x02;
// This and the next two are flags or-ed into rspStatus[2] of the response; the SCSI status itself
// goes into rspStatus[3].
constexpr std::uint8_t kRspSenseValid = 0x02;
constexpr std::uint8_t kRspResidOver = 0x04;
constexpr std::uint8_t kRspResidUnder = 0x08;

// The default branch would also take an invalid direction, but send_scsi_command refuses that
// before it asks for the text.
const char* direction_trace(bk::vox::FcpDirection d) {
    switch (d) {
    case bk::vox::FcpDirection::read: return "): entered for read.";
    case bk::vox::FcpDirection::write: return "): entered for write.";
    default: return "): entered for non-data cmd.";
    }
}

// Sense of a command that ended with the check-condition bit: at most the
// 128 bytes snsInfo holds; rspSenseLen is the number copied.
void copy_sense(const char* func, HBA_HANDLE handle, std::uint32_t scsi_status, std::span<const std::uint8_t> sense,
                FCP_RSP& rsp) {
    // Without the bit the response is left alone, so callers may call this for any outcome.
    if ((scsi_status & kScsiCheckConditionBit) == 0) return;
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(sense.size()), sizeof rsp.snsInfo);
    // Sets a flag in the byte rather than replacing it, which relies on the response having been
    // cleared beforehand.
    rsp.rspStatus[2] |= kRspSenseValid;
    rsp.rspSenseLen = n;
    std::memcpy(rsp.snsInfo, sense.data(), n);
    if (bk_trace_on(kDbgError)) {
        bk_trace_handle(kDbgError, func, handle, "): Check Condition. DStatus=", scsi_status, 16);
        bkfcapi_dbg_print(func, " Sense data:", 0, 0, 1);
        bkfcapi_dbg_dump(nullptr, rsp.snsInfo, 1, n);
    }
}

// Dumps at most the first 64 bytes of the caller's data buffer, and only when error tracing is on.
// Commands without data have a null buffer and produce no output.
void dump_response(const char* func, const void* data, std::uint32_t length) {
    if (!bk_trace_on(kDbgError) || data == nullptr) return;
    bkfcapi_dbg_print(func, ": after SendScsiPassThru vmkMgmt callback. RspBuffer=", 0, 0, 1);
    bkfcapi_dbg_dump(nullptr, static_cast<const std::uint8_t*>(data), 1, std::min<std::uint32_t>(length, 64));
}

// Sends one FCP command to the remote port named by wwpn and turns the driver's outcome into an
// FCP response. *length says how many bytes data holds. kOk means that the command was carried
// out, not that the target was content: the SCSI status has to be read from the response.
HBA_STATUS send_scsi_command(HBA_HANDLE handle, const HBA_WWN& wwpn, const FCP_CMD* cmd, void* data, HBA_UINT32* length,
                             FCP_RSP* rsp) {
    constexpr const char* kFn = "VOXFC_SendScsiCommand";
    const auto check = [&]() -> HBA_STATUS {
        if (cmd == nullptr || rsp == nullptr || length == nullptr) return kBadArgument;
        // A null buffer is fine for a command that moves no data, as long as its length says so
        // too.
        if (data == nullptr && *length != 0) return kBadArgument;
        return kOk;
    };
    return port_handler(kFn, handle, check, [&](bk_priv_db& pdb) -> HBA_STATUS {
        std::array<std::uint8_t, kSenseBufferBytes> sense{};
        bk::EXT_FC_SCSI_ADDR addr{};
        std::memcpy(addr.WWPN, wwpn.wwn, sizeof addr.WWPN);
        addr.Lun = bk::vox::fcp_lun(*cmd);
        // The direction comes from the command itself and decides which pair of buffer arguments
        // is filled. An invalid one is refused before anything is sent, with the response still
        // untouched.
        const auto direction = bk::vox::fcp_direction(*cmd);
        if (direction == bk::vox::FcpDirection::invalid) {
            bk_trace_handle(kDbgError, kFn, handle, "): Invalid direction. No valid buffer pointers.");
            return kBadArgument;
        }
        bk_trace_handle(kDbgInfo, kFn, handle, direction_trace(direction));
        // Goes in as the capacity of the sense buffer and is passed by address, so that the
        // wrapper can change it; it is read again, with a cap, after the call.
        std::uint32_t sense_len = kSenseBufferBytes;
        std::uint32_t scsi_status = 0;
        // A write sends the caller's data; reads and non-data commands take
        // the buffer as the place for what comes back.
        const bool writes = direction == bk::vox::FcpDirection::write && data != nullptr;
        // Either the outgoing or the incoming pair carries the buffer, and the other is null with
        // length 0. A write of 512 bytes passes (data, 512) and (nullptr, 0); a read of 512 passes
        // them the other way round.
        const std::uint32_t st = bkfcapi_send_fc_scsipt_n(
            &pdb, &addr, cmd->FcpCdb, sizeof cmd->FcpCdb, writes ? data : nullptr, writes ? *length : 0,
            writes ? nullptr : data, writes ? 0 : *length, sense.data(), &sense_len, &scsi_status);
        // The wrapper hands sense back only for CHECK CONDITION itself.
        const std::span<const std::uint8_t> sense_given(
            sense.data(), (scsi_status & 0xFF) == kScsiCheckConditionBit ? std::min(sense_len, kSenseBufferBytes) : 0);
        // Cleared only after the driver call, so that each outcome below starts from zeros and
        // sets just its own fields.
        std::memset(rsp, 0, sizeof *rsp);
        // Maps the driver's status to the handler's answer. Sense is copied for success, SCSI
        // error and busy; overrun and underrun set a residual flag instead.
        switch (st) {
        case bk::kDrvOk:
            copy_sense(kFn, handle, scsi_status, sense_given, *rsp);
            dump_response(kFn, data, *length);
            return kOk;
        // The command reached the target, which answered with a SCSI status, so the handler
        // succeeds. Status 0x02 sets rspStatus[3] to 2 and brings its sense along; status 0x08
        // sets rspStatus[3] to 8 and no sense.
        case bk::kDrvScsiError:
            rsp->rspStatus[3] = static_cast<HBA_UINT8>(scsi_status);
            copy_sense(kFn, handle, scsi_status, sense_given, *rsp);
            dump_response(kFn, data, *length);
            return kOk;
        // The only outcome that may carry sense and still be answered with an error status;
        // rspStatus[3] is not set here.
        case bk::kDrvBusy:
            copy_sense(kFn, handle, scsi_status, sense_given, *rsp);
            bk_trace_handle(kDbgError, kFn, handle, "): driver busy. Status=", st, 16);
            bk_trace_handle(kDbgError, kFn, handle, ", DStatus=", scsi_status, 16);
            dump_response(kFn, data, *length);
            return kBusy;
        // The flag tells which way the transfer missed its expected length, and the status of its
        // own lets a caller see it without opening the response. No residual count is filled in.
        case bk::kDrvDataOverrun:
            rsp->rspStatus[2] |= kRspResidOver;
            bk_trace_handle(kDbgError, kFn, handle, "): Overrun. Status=", st, 16);
            return VOXFC_STATUS_OVERRUN;
        case bk::kDrvDataUnderrun:
            rsp->rspStatus[2] |= kRspResidUnder;
            bk_trace_handle(kDbgError, kFn, handle, "): Underrun. Status=", st, 16);
            return VOXFC_STATUS_UNDERRUN;
        // Any other status is a plain failure with an empty response. This is the one branch that
        // changes *length; the others leave it at the requested size.
        default:
            *length = 0;
            bk_trace_handle(kDbgError, kFn, handle, "): cmd failed. Status=", st, 16);
            return kError;
        }
    });
}

// ---------------------------------------------------------------------------
// Port QoS

// The record checks' answers, traced.
HBA_STATUS refused_record(const char* func, HBA_HANDLE handle, RecordCheck check) {
    // Each refusal gets its own trace text but the same status, so the reason can be learned from
    // the trace alone. ok is silent, which lets callers pass on a check's result directly.
    switch (check) {
    case RecordCheck::ok: return kOk;
    case RecordCheck::bad_size: bk_trace_handle(kDbgError, func, handle, "): Zero sized or NULL buffer."); break;
    case RecordCheck::bad_signature: bk_trace_handle(kDbgError, func, handle, "): Invalid Signature."); break;
    case RecordCheck::bad_version: bk_trace_handle(kDbgError, func, handle, "): Invalid header version."); break;
    case RecordCheck::bad_length: bk_trace_handle(kDbgError, func, handle, "): Invalid Length."); break;
    case RecordCheck::bad_checksum: bk_trace_handle(kDbgError, func, handle, "): Invalid Checksum."); break;
    case RecordCheck::bad_count: bk_trace_handle(kDbgError, func, handle, "): Invalid number of entries."); break;
    }
    return kBadArgument;
}

// Port QoS is a matter of the physical port.
HBA_STATUS refuse_vport(const char* func, HBA_HANDLE handle, const bk_priv_db& pdb) {
    // Refuses virtual ports and lets everything else pass, which is looser than require_physical
    // in the NPIV part.
    if (!is_virtual(pdb)) return kOk;
    bk_trace_handle(kDbgError, func, handle, "): Not supported for vport.");
    return kBadArgument;
}

// Finds the flash area of the QoS record. An adapter without one yields nullopt, already traced,
// and the callers answer kError.
std::optional<bk::QosRegion> qos_region(const char* func, HBA_HANDLE handle, const bk_priv_db& pdb) {
    const auto region = bk::find_qos_region(pdb);
    if (!region) {
        bk_trace_handle(kDbgError, func, handle, "): Region not found");
        return std::nullopt;
    }
    bk_trace_handle(kDbgInfo, func, handle, ": start address=", region->start, 16);
    bk_trace_handle(kDbgInfo, func, handle, ": size=", region->size, 16);
    return region;
}

// Body of both port QoS switches: flag 1 enables, 0 disables. There is no record to check, so the
// port kind is the first thing that can refuse the call.
HBA_STATUS qos_enable(const char* func, HBA_HANDLE handle, std::uint8_t flag) {
    return port_handler(func, handle, no_check, [&](bk_priv_db& pdb) -> HBA_STATUS {
        if (const HBA_STATUS st = refuse_vport(func, handle, pdb); st != kOk) return st;
        if (const std::uint32_t st = bkfcapi_enable_disable_qos(&pdb, flag); st != bk::kDrvOk)
            return hba_driver_failed(func, handle, "): failed. status=", st);
        return kOk;
    });
}

// The flash copy of the record: the first min(size, region) bytes of the
// region.
HBA_STATUS read_flash_qos(const char* func, HBA_HANDLE handle, bk_priv_db& pdb, std::span<std::uint8_t> record) {
    // The start address is not fixed but looked up for the adapter on each call.
    const auto region = qos_region(func, handle, pdb);
    if (!region) return kError;
    // The minimum is taken in 64 bits and narrowed afterwards, when it can no longer exceed the
    // record's size. A 4096-byte record and a 1024-byte region give 1024.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(record.size(), region->size));
    // Reading goes through a separate buffer, so a read that fails part way leaves nothing of it
    // in the caller's record. When the region is the smaller, the record's tail keeps the zeros
    // put there by qos_get_config.
    std::vector<std::uint8_t> image(n);
    if (const std::uint64_t st = bkfcapi_read_flash(&pdb, image.data(), n, region->start); st != 0)
        return hba_driver_failed(func, handle, "): failed. status=", st);
    std::ranges::copy(image, record.begin());
    return kOk;
}

// The record over the whole region: its first min(size, region) bytes, then
// zeros to the region's end.
HBA_STATUS write_flash_qos(const char* func, HBA_HANDLE handle, bk_priv_db& pdb, std::span<const std::uint8_t> record) {
    // Returns before any write when the adapter has no QoS region.
    const auto region = qos_region(func, handle, pdb);
    if (!region) return kError;
    // Sized by the region and zeroed, so nothing of a longer earlier record remains behind a
    // shorter new one.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(region->size), 0);
    // Bounds the copy on both sides. With 100 bytes of record and a 256-byte region, 100 are
    // copied and 156 zeros follow.
    const std::size_t n = std::min(record.size(), image.size());
    std::copy_n(record.begin(), n, image.begin());
    if (const std::uint64_t st = bk::write_qos_region(&pdb, *region, image); st != 0)
        return hba_driver_failed(func, handle, "): flash write failed. status=", st);
    return kOk;
}

// Reads the port QoS record from the flash or from the driver, as the caller's Attributes ask. The
// same buffer is request and answer, so its header must be valid on entry.
HBA_STATUS qos_get_config(HBA_HANDLE handle, HBA_UINT32 size, VJ_QOS_CONFIG* config) {
    constexpr const char* kFn = "VOXFC_QosGetConfig";
    const auto check = [&]() -> HBA_STATUS {
        // Null needs a test of its own, since size may be non-zero all the same; it is reported
        // with the text for a bad size.
        if (config == nullptr) return refused_record(kFn, handle, RecordCheck::bad_size);
        return refused_record(kFn, handle, bk::vox::check_qos_get(bytes_of(config, size)));
    };
    return port_handler(kFn, handle, check, [&](bk_priv_db& pdb) -> HBA_STATUS {
        if (const HBA_STATUS st = refuse_vport(kFn, handle, pdb); st != kOk) return st;
        // Must be read before the record is cleared on the lines below, because the flag lives in
        // that very record.
        const bool from_flash = (config->Attributes & VJ_QOS_ATTR_FLASH) != 0;
        const std::span<std::uint8_t> record(reinterpret_cast<std::uint8_t*>(config), size);
        // Once the request has passed its checks the record is wiped, signature included. After a
        // failure the caller has to fill in the header again before another attempt.
        std::ranges::fill(record, 0);
        if (from_flash) return read_flash_qos(kFn, handle, pdb, record);
        // The driver writes straight into the caller's record, with size as its limit.
        if (const std::uint32_t st = bkfcapi_get_qos_config(&pdb, record.data(), size); st != bk::kDrvOk)
            return hba_driver_failed(kFn, handle, "): failed. status=", st);
        return kOk;
    });
}

// Stores a port QoS record in the driver and, if its Attributes ask for it, in the flash as well.
// The flash flag here adds a destination; in qos_get_config it selects the source.
HBA_STATUS qos_set_config(HBA_HANDLE handle, HBA_UINT32 size, const VJ_QOS_CONFIG* config) {
    constexpr const char* kFn = "VOXFC_QosSetConfig";
    const auto check = [&]() -> HBA_STATUS {
        if (config == nullptr) return refused_record(kFn, handle, RecordCheck::bad_size);
        return refused_record(kFn, handle, bk::vox::check_qos_set(bytes_of(config, size)));
    };
    return port_handler(kFn, handle, check, [&](bk_priv_db& pdb) -> HBA_STATUS {
        if (const HBA_STATUS st = refuse_vport(kFn, handle, pdb); st != kOk) return st;
        const auto record = bytes_of(config, size);
        // The flash goes first, and a failure there ends the call before the driver's copy is
        // changed. If the driver then refuses the record, the flash already holds the new one.
        if ((config->Attributes & VJ_QOS_ATTR_FLASH) != 0) {
            if (const HBA_STATUS st = write_flash_qos(kFn, handle, pdb, record); st != kOk) return st;
        }
        // Passes the full size given by the caller, not the record's own Length, which can be
        // smaller.
        if (const std::uint32_t st = bkfcapi_set_qos_config(&pdb, record.data(), size); st != bk::kDrvOk)
            return hba_driver_failed(kFn, handle, "): driver cache failed. status=", st);
        return kOk;
    });
}

// ---------------------------------------------------------------------------
// NPIV QoS

HBA_STATUS refuse_device(const char* func, HBA_HANDLE handle, const bk_priv_db& pdb) {
    // A port without hardware information is refused like an unlisted device. Code that runs after
    // this test may therefore use hw_info without testing it again.
    if (pdb.hw_info != nullptr && bk::is_npiv_qos_device(pdb.hw_info->device_id)) return kOk;
    bk_trace_handle(kDbgError, func, handle, "): HBA not supported.");
    return kNotSupported;
}

// Demands the physical kind outright, so an unknown interface type is refused here too.
HBA_STATUS require_physical(const char* func, HBA_HANDLE handle, const bk_priv_db& pdb) {
    if (is_physical(pdb)) return kOk;
    bk_trace_handle(kDbgError, func, handle, "): Not supported for virtual port.");
    return kBadArgument;
}

// Counterpart of require_physical, used by the identity records that a virtual port answers for
// itself.
HBA_STATUS require_virtual(const char* func, HBA_HANDLE handle, const bk_priv_db& pdb) {
    if (is_virtual(pdb)) return kOk;
    bk_trace_handle(kDbgError, func, handle, "): Not supported for physical port.");
    return kBadArgument;
}

// Argument check for the NPIV records that come in with a header. The size handed on is that of
// the type, as these calls take no size argument; what gets read is the signature and the version.
template <class Record>
HBA_STATUS check_npiv_record(const char* func, HBA_HANDLE handle, const Record* record) {
    if (record == nullptr) {
        bk_trace_handle(kDbgError, func, handle, "): NULL buffer.");
        return kBadArgument;
    }
    return refused_record(func, handle, bk::vox::check_npiv_header(bytes_of(record)));
}

// Device, then the port kind the operation needs.
template <class Kind>
HBA_STATUS npiv_port(const char* func, HBA_HANDLE handle, const bk_priv_db& pdb, Kind&& kind) {
    // The device is judged first, so an adapter without NPIV QoS answers kNotSupported whichever
    // kind of port was asked.
    if (const HBA_STATUS st = refuse_device(func, handle, pdb); st != kOk) return st;
    return kind(func, handle, pdb);
}

// The identity records answered by the virtual port itself.
template <class Record, class Fill>
HBA_STATUS npiv_identity(const char* func, HBA_HANDLE handle, Record* record, Fill&& fill) {
    // Null is the only thing refused here: the header is written by this call, so the caller need
    // not have filled in a signature or version.
    const auto check = [&] {
        if (record != nullptr) return HBA_STATUS{kOk};
        bk_trace_handle(kDbgError, func, handle, "): NULL buffer.");
        return HBA_STATUS{kBadArgument};
    };
    return port_handler(func, handle, check, [&](bk_priv_db& pdb) -> HBA_STATUS {
        // Comes before the record is cleared, so a refused call leaves the caller's record alone.
        if (const HBA_STATUS st = npiv_port(func, handle, pdb, require_virtual); st != kOk) return st;
        std::memset(record, 0, sizeof *record);
        std::ranges::copy(bk::vox::kNpivSignature, record->Signature);
        record->Version = bk::vox::kRecordVersion;
        // Runs after the header is in place and adds what differs between the records. It may rely
        // on the device check above, and so on hw_info being there.
        fill(pdb, *record);
        return kOk;
    });
}

// The operations on one virtual port, run on its physical port.
enum class VportOp { get, set, perf };

// Gets or sets the parameters, or gets the performance, of one virtual port named by the WWNN and
// WWPN in the record. The handle must be that of the physical port.
template <class Record>
HBA_STATUS npiv_vport_op(const char* func, HBA_HANDLE handle, Record* record, VportOp op) {
    return port_handler(
        func, handle, [&] { return check_npiv_record(func, handle, record); },
        [&](bk_priv_db& pdb) -> HBA_STATUS {
            if (const HBA_STATUS st = npiv_port(func, handle, pdb, require_physical); st != kOk) return st;
            // The names must belong to a virtual port that is known under this physical port;
            // otherwise the driver is not called.
            if (bkfcapi_get_vport_from_wwn(&pdb, record->WWNN, record->WWPN) == nullptr) {
                bk_trace_handle(kDbgError, func, handle, "): Invalid vport WWNN/WWPN.");
                return kBadArgument;
            }
            std::uint32_t st = bk::kDrvOk;
            const char* trace = nullptr;
            // The record type decides between performance and parameters at compile time, so op
            // matters for the parameter record alone, to tell a get from a set.
            if constexpr (std::is_same_v<Record, VJ_NPIV_QOS_PERF>) {
                bk::EXT_HOST_SIDE_QOS_PERF perf{};
                // The driver works on a copy that starts with the caller's names and header. It is
                // copied back on success only, so a failed query leaves the caller's record as it
                // was.
                std::memcpy(&perf, record, sizeof perf);
                st = bkfcapi_get_npiv_qos_perf(&pdb, &perf, sizeof perf);
                if (st == bk::kDrvOk) std::memcpy(record, &perf, sizeof perf);
                trace = "): get npiv qos perf failed. status=";
            } else {
                bk::EXT_HOST_SIDE_QOS_PARAM param{};
                std::memcpy(&param, record, sizeof param);
                // Only a get copies the result back; after a set the caller's record is unchanged.
                if (op == VportOp::get) {
                    st = bkfcapi_get_npiv_qos_config(&pdb, &param, sizeof param);
                    if (st == bk::kDrvOk) std::memcpy(record, &param, sizeof param);
                    trace = "): get driver cache failed. status=";
                } else {
                    st = bkfcapi_set_npiv_qos_config(&pdb, &param, sizeof param);
                    trace = "): set driver cache failed. status=";
                }
            }
            // Both branches have set trace by now, so it is not null when it is used.
            if (st != bk::kDrvOk) return hba_driver_failed(func, handle, trace, st);
            return kOk;
        });
}
// The records are copied by memcpy with the size of the driver's type. Unequal sizes would overrun
// one side or cut the other short, so the build stops instead.
static_assert(sizeof(bk::EXT_HOST_SIDE_QOS_PARAM) == sizeof(VJ_NPIV_QOS_PARAM));
static_assert(sizeof(bk::EXT_HOST_SIDE_QOS_PERF) == sizeof(VJ_NPIV_QOS_PERF));
static_assert(sizeof(bk::EXT_VPORT_ENTRY) == sizeof(VJ_NPIV_QOS_VP));
// The driver's list record holds the largest list a caller may ask for.
static_assert(bk::kMaxVports >= bk::vox::kNpivListMax);

// Same shape as qos_enable, but it also demands a supported device and a physical port. The flag
// chooses the failure text as well as the action.
HBA_STATUS npiv_enable(const char* func, HBA_HANDLE handle, std::uint8_t flag) {
    return port_handler(func, handle, no_check, [&](bk_priv_db& pdb) -> HBA_STATUS {
        if (const HBA_STATUS st = npiv_port(func, handle, pdb, require_physical); st != kOk) return st;
        if (const std::uint32_t st = bkfcapi_enable_disable_npiv_qos(&pdb, flag); st != bk::kDrvOk)
            return hba_driver_failed(
                func, handle,
                flag != 0 ? "): enable npiv qos failed. status=" : "): disable npiv qos failed. status=", st);
        return kOk;
    });
}

// Lists the virtual ports of a physical port. NumOfEntries is the caller's room on entry and the
// number of valid entries on return.
HBA_STATUS npiv_get_list(HBA_HANDLE handle, VJ_NPIV_QOS_LIST* list) {
    constexpr const char* kFn = "VOXFC_NpivQosGetList";
    // Set by the check and used by the body, which works because port_handler runs the check first
    // and stops if it refuses.
    std::uint32_t size = 0;
    const auto check = [&]() -> HBA_STATUS {
        if (const HBA_STATUS st = check_npiv_record(kFn, handle, list); st != kOk) return st;
        // Turns the count into the number of bytes that may be touched in the caller's record. A
        // count of zero or above the limit is refused here, before the driver or any copy uses it.
        const auto bytes = bk::vox::npiv_list_bytes(list->NumOfEntries);
        if (!bytes) return refused_record(kFn, handle, RecordCheck::bad_count);
        size = *bytes;
        return kOk;
    };
    return port_handler(kFn, handle, check, [&](bk_priv_db& pdb) -> HBA_STATUS {
        if (const HBA_STATUS st = npiv_port(kFn, handle, pdb, require_physical); st != kOk) return st;
        // Kept aside because the copy back overwrites the count with the driver's.
        const std::uint16_t capacity = list->NumOfEntries;
        // Holds the largest possible list whatever was asked for, so the copy in always fits; the
        // assertion on kMaxVports above ensures that.
        auto reply = std::make_unique<bk::bk_vport_list>();
        // Gives the driver the caller's header and count along with the entries' current bytes.
        std::memcpy(reply.get(), list, size);
        if (const std::uint32_t st = bkfcapi_get_npiv_qos_list(&pdb, reply.get(), size); st != bk::kDrvOk)
            return hba_driver_failed(kFn, handle, "): get npiv qos list failed. status=", st);
        // The driver's count never reaches past the caller's record.
        std::memcpy(list, reply.get(), size);
        // With room for 4 and a driver count of 10, four entries have been copied and the count is
        // cut to 4. A driver count of 2 stays 2.
        list->NumOfEntries = std::min(reply->NumOfEntries, capacity);
        return kOk;
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers

using namespace bk::snia;
using bk::kDbgError;
using bk::kDbgInfo;

extern "C" {

// A constant that needs neither a loaded library nor a lock.
static HBA_UINT32 VOXFC_GetVersion() { return bk::vox::kApiVersion; }

// Loads the library once; a later call finds the shared data set up and succeeds without loading
// again. Calls are serialised by the exclusive list lock.
static HBA_STATUS VOXFC_LoadLibrary() {
    constexpr const char* kFn = "VOXFC_LoadLibrary";
    bkfcapi_set_debug_level();
    return brenik::at_c_boundary<HbaOutcomes>([&]() -> HBA_STATUS {
        // Exclusive because loading changes what the other handlers read under the shared lock,
        // and held throughout so that two callers cannot both find the library unloaded.
        std::unique_lock lock(bkfcapi_list_lock());
        if (api_use_database == 0) {
            bk_trace(kDbgError, kFn, ": shm not used.");
            return kNotSupported;
        }
        if (shared_data_set_up()) {
            bk_trace(kDbgInfo, kFn, ": already loaded.");
            return kOk;
        }
        const std::uint64_t st = bkfcapi_load_lib();
        // Tested ahead of the load's status: without shared data the answer is kError whatever
        // that status was.
        if (!shared_data_set_up()) return kError;
        // Busy is answered with kNotSupported here, not with kBusy as in the attribute handlers.
        if (st == bk::kDrvBusy) {
            bk_trace(kDbgError, kFn, ": load failed. ret=", st, 16);
            return kNotSupported;
        }
        return st != 0 ? kError : kOk;
    });
}

// The work and its answer are those of free_library; the wrapper adds the boundary that keeps
// exceptions from reaching a C caller.
static HBA_STATUS VOXFC_FreeLibrary() {
    return brenik::at_c_boundary<HbaOutcomes>([] { return free_library(); });
}

// Has no way to report an error: zero stands for a failure as well as for no adapters, and the
// trace tells them apart.
static HBA_UINT32 VOXFC_GetNumberOfAdapters() {
    return brenik::at_c_boundary<bk::ZeroOutcomes>([]() -> HBA_UINT32 {
        std::shared_lock lock(bkfcapi_list_lock());
        // The shared data is demanded only when the database is in use; otherwise the count is
        // taken directly.
        if (api_use_database != 0 && !shared_data_set_up()) {
            bk_trace(kDbgError, "VOXFC_GetNumberOfAdapters", ": error in shared database setup. Exiting.");
            return 0;
        }
        return static_cast<HBA_UINT32>(bkfcapi_pdb.size());
    });
}

// Writes the name of the adapter at index. No length is passed, so name must have room for
// kAdapterNameBytes.
static HBA_STATUS VOXFC_GetAdapterName(HBA_UINT32 index, char* name) {
    constexpr const char* kFn = "VOXFC_GetAdapterName";
    if (name == nullptr) return kBadArgument;
    return brenik::at_c_boundary<HbaOutcomes>([&]() -> HBA_STATUS {
        std::shared_lock lock(bkfcapi_list_lock());
        if (api_use_database != 0 && !shared_data_set_up()) {
            bk_trace(kDbgError, kFn, ": error in shared database setup. Exiting.");
            return kError;
        }
        // The lookup and the use of its pointer both lie under the shared lock, so the pointer
        // must not be used after this block.
        const bk_priv_db* pdb = bkfcapi_get_pdb_from_user_instance(index);
        if (pdb == nullptr) {
            bk_trace_handle(kDbgError, kFn, index, "): get pdb failed");
            return kError;
        }
        write_adapter_name(*pdb, index, std::span<char>(name, kAdapterNameBytes));
        return kOk;
    });
}

// Returns the handle for a name as given by VOXFC_GetAdapterName. Zero means failure, also for a
// null name, so callers must test for it.
static HBA_HANDLE VOXFC_OpenAdapter(char* name) {
    constexpr const char* kFn = "VOXFC_OpenAdapter";
    if (name == nullptr) return 0;
    if (bk_trace_on(kDbgInfo)) {
        bkfcapi_dbg_print(kFn, ": adapter_name=", 0, 0, 0);
        bkfcapi_dbg_print(nullptr, name, 0, 0, 1);
    }
    return brenik::at_c_boundary<bk::ZeroOutcomes>([&] { return open_adapter(kFn, name); });
}

// The interface leaves no room for a status, so a failure to close is not reported to the caller.
static void VOXFC_CloseAdapter(HBA_HANDLE handle) {
    brenik::at_c_boundary<brenik::NoStatusOutcomes>([&] { close_adapter("VOXFC_CloseAdapter", handle); });
}

// Answers exactly as VOXFC_GetAdapterAttributes2 does; just the name in the traces differs.
static HBA_STATUS VOXFC_GetAdapterAttributes(HBA_HANDLE handle, VOXFC_ADAPTERATTRIBUTES* attrs) {
    return adapter_attributes("VOXFC_GetAdapterAttributes", handle, attrs);
}

static HBA_STATUS VOXFC_GetAdapterAttributes2(HBA_HANDLE handle, VOXFC_ADAPTERATTRIBUTES* attrs) {
    return adapter_attributes("VOXFC_GetAdapterAttributes2", handle, attrs);
}

// The port index is ignored, since the handle already stands for one port. Nothing is written to
// attrs unless the driver's query succeeds.
static HBA_STATUS VOXFC_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 /*port_index*/,
                                                 VOXFC_PORTATTRIBUTES* attrs) {
    constexpr const char* kFn = "VOXFC_GetAdapterPortAttributes";
    return port_handler(
        kFn, handle, [&] { return attrs == nullptr ? HBA_STATUS{kBadArgument} : HBA_STATUS{kOk}; },
        [&](bk_priv_db& pdb) -> HBA_STATUS {
            auto port = zeroed_record<bk::bk_hba_port>(kFn, handle);
            if (!port) return kError;
            if (const std::uint32_t st = bkfcapi_query_hbaport(&pdb, port.get()); !bk::success_or_short(st))
                return query_failed(kFn, handle, st);
            bkfccapi_copy_hbaport_attributes(&pdb, port.get(), attrs);
            return kOk;
        });
}

// Walks the discovered ports by index, on the port that the handle stands for; the adapter's port
// index is ignored here as well.
static HBA_STATUS VOXFC_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 /*port_index*/, HBA_UINT32 disc_index,
                                                    VOXFC_PORTATTRIBUTES* attrs) {
    constexpr const char* kFn = "VOXFC_GetDiscoveredPortAttributes";
    return port_handler(
        kFn, handle, [&] { return attrs == nullptr ? HBA_STATUS{kBadArgument} : HBA_STATUS{kOk}; },
        [&](bk_priv_db& pdb) -> HBA_STATUS {
            // The driver indexes discovered ports with 16 bits: a larger
            // index must not wrap onto a listed port.
            if (disc_index > std::numeric_limits<std::uint16_t>::max()) {
                // Example: 65536 cast to 16 bits would become 0 and return the first port's
                // attributes. It is refused with kIllegalIndex instead, and 65535 is the largest
                // value passed on.
                bk_trace_handle(kDbgError, kFn, handle, "): invalid index=", disc_index, 10);
                return kIllegalIndex;
            }
            auto disc = zeroed_record<bk::bk_disc_port_op_data>(kFn, handle);
            if (!disc) return kError;
            // The test above makes this cast lossless. Whether a port exists at the index is for
            // the driver to say.
            const std::uint32_t st = bkfcapi_query_discport(&pdb, static_cast<std::uint16_t>(disc_index), disc.get());
            if (!bk::success_or_short(st)) return query_failed(kFn, handle, st);
            bkfccapi_copy_discport_attributes(&pdb, disc.get(), attrs);
            return kOk;
        });
}

static HBA_STATUS VOXFC_SendScsiCommand(HBA_HANDLE handle, HBA_WWN wwpn, FCP_CMD* cmd, void* data, HBA_UINT32* length,
                                        FCP_RSP* rsp) {
    return send_scsi_command(handle, wwpn, cmd, data, length, rsp);
}

// The two switches differ only in the flag handed to qos_enable and in the traced name.
static HBA_STATUS VOXFC_QosEnable(HBA_HANDLE handle) { return qos_enable("VOXFC_QosEnable", handle, 1); }
static HBA_STATUS VOXFC_QosDisable(HBA_HANDLE handle) { return qos_enable("VOXFC_QosDisable", handle, 0); }

static HBA_STATUS VOXFC_QosGetConfig(HBA_HANDLE handle, HBA_UINT32 size, VJ_QOS_CONFIG* config) {
    return qos_get_config(handle, size, config);
}
// The table's signature takes a writable record, but qos_set_config receives it as const and does
// not change it.
static HBA_STATUS VOXFC_QosSetConfig(HBA_HANDLE handle, HBA_UINT32 size, VJ_QOS_CONFIG* config) {
    return qos_set_config(handle, size, config);
}

// Identifies the port's adapter to the caller. hw_info is used without a test because
// npiv_identity has already refused a port that lacks it.
static HBA_STATUS VOXFC_NpivQosCompRegister(HBA_HANDLE handle, VJ_NPIV_QOS_PROP* prop) {
    return npiv_identity("VOXFC_NpivQosCompRegister", handle, prop, [](const bk_priv_db& pdb, VJ_NPIV_QOS_PROP& p) {
        p.CompType = 1;
        p.VendorId = pdb.hw_info->vendor_id;
        p.DeviceId = pdb.hw_info->device_id;
    });
}

// The capabilities are fixed and do not depend on the port, though the device and port kind are
// still checked before they are given.
static HBA_STATUS VOXFC_NpivQosGetCap(HBA_HANDLE handle, VJ_NPIV_QOS_CAP* cap) {
    return npiv_identity("VOXFC_NpivQosGetCap", handle, cap, [](const bk_priv_db&, VJ_NPIV_QOS_CAP& c) {
        c.NumOfCap = 1;
        c.Cap[0] = 1;
    });
}

static HBA_STATUS VOXFC_NpivSetQos(HBA_HANDLE handle, VJ_NPIV_QOS_PARAM* param) {
    return npiv_vport_op("VOXFC_NpivSetQos", handle, param, VportOp::set);
}
static HBA_STATUS VOXFC_NpivGetQos(HBA_HANDLE handle, VJ_NPIV_QOS_PARAM* param) {
    return npiv_vport_op("VOXFC_NpivGetQos", handle, param, VportOp::get);
}
// Does the same as VOXFC_NpivSetQos under another trace name; both replace the parameters of one
// virtual port.
static HBA_STATUS VOXFC_NpivQosTuneSlo(HBA_HANDLE handle, VJ_NPIV_QOS_PARAM* param) {
    return npiv_vport_op("VOXFC_NpivQosTuneSlo", handle, param, VportOp::set);
}
// The VJ_NPIV_QOS_PERF type of the record is what selects the performance query in npiv_vport_op.
static HBA_STATUS VOXFC_NpivQosGetPerf(HBA_HANDLE handle, VJ_NPIV_QOS_PERF* perf) {
    return npiv_vport_op("VOXFC_NpivQosGetPerf", handle, perf, VportOp::perf);
}

static HBA_STATUS VOXFC_NpivEnableQos(HBA_HANDLE handle) { return npiv_enable("VOXFC_NpivEnableQos", handle, 1); }
static HBA_STATUS VOXFC_NpivDisableQos(HBA_HANDLE handle) { return npiv_enable("VOXFC_NpivDisableQos", handle, 0); }

static HBA_STATUS VOXFC_NpivQosGetList(HBA_HANDLE handle, VJ_NPIV_QOS_LIST* list) {
    return npiv_get_list(handle, list);
}

// The one exported way in: the handlers are static and can be reached only through the table
// filled here. The caller owns the table, and nothing is loaded or opened by registering; that
// takes a call of LoadLibraryHandler.
__attribute__((visibility("default"))) HBA_STATUS VOXFC_RegisterLibrary(VOXFC_ENTRYPOINTS* entrypoints) {
    if (entrypoints == nullptr) return kBadArgument;
    // Slot by slot: the consumer's table may be longer than ours.
    entrypoints->GetVersionHandler = VOXFC_GetVersion;
    entrypoints->LoadLibraryHandler = VOXFC_LoadLibrary;
    entrypoints->FreeLibraryHandler = VOXFC_FreeLibrary;
    entrypoints->GetNumberOfAdaptersHandler = VOXFC_GetNumberOfAdapters;
    entrypoints->GetAdapterNameHandler = VOXFC_GetAdapterName;
    entrypoints->OpenAdapterHandler = VOXFC_OpenAdapter;
    entrypoints->CloseAdapterHandler = VOXFC_CloseAdapter;
    entrypoints->GetAdapterAttributesHandler = VOXFC_GetAdapterAttributes;
    entrypoints->GetAdapterPortAttributesHandler = VOXFC_GetAdapterPortAttributes;
    entrypoints->GetDiscoveredPortAttributesHandler = VOXFC_GetDiscoveredPortAttributes;
    entrypoints->GetAdapterAttributes2Handler = VOXFC_GetAdapterAttributes2;
    entrypoints->SendScsiCommandHandler = VOXFC_SendScsiCommand;
    entrypoints->QosEnableHandler = VOXFC_QosEnable;
    entrypoints->QosDisableHandler = VOXFC_QosDisable;
    entrypoints->QosGetConfigHandler = VOXFC_QosGetConfig;
    entrypoints->QosSetConfigHandler = VOXFC_QosSetConfig;
    entrypoints->NpivQosCompRegisterHandler = VOXFC_NpivQosCompRegister;
    entrypoints->NpivQosGetCapHandler = VOXFC_NpivQosGetCap;
    entrypoints->NpivSetQosHandler = VOXFC_NpivSetQos;
    entrypoints->NpivGetQosHandler = VOXFC_NpivGetQos;
    entrypoints->NpivEnableQosHandler = VOXFC_NpivEnableQos;
    entrypoints->NpivDisableQosHandler = VOXFC_NpivDisableQos;
    entrypoints->NpivQosGetPerfHandler = VOXFC_NpivQosGetPerf;
    entrypoints->NpivQosTuneSloHandler = VOXFC_NpivQosTuneSlo;
    entrypoints->NpivQosGetListHandler = VOXFC_NpivQosGetList;
    return kOk;
}

}  // extern "C"

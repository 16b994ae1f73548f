// SCSI targets behind a port: the pass-through (callback 30) runs the
// commands a target answers from its LUNs, unless a test scripted the answer;
// the target/LUN list (46) and the WWPN to SCSI address map (47) describe the
// same targets.
#include "callbacks.h"

#include <algorithm>
#include <span>
#include <vector>

namespace bksim {
namespace {

using records::RecordRef;

// Serves both as the longest transfer a request may ask for and as the allocation length of
// commands whose CDB gives none.
constexpr std::size_t kMaxTransfer = 262144;
constexpr std::size_t kMaxSense = 256;
// WRITE BUFFER / READ BUFFER mode 2 data buffer of each LUN.
constexpr std::size_t kLunBufferSize = 0x10000;

// SCSI status bytes and sense keys the targets answer.
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kInvalidOpcode = 0x20;
constexpr std::uint8_t kInvalidFieldInCdb = 0x24;
constexpr std::uint8_t kLunNotSupported = 0x25;

// What one command produced.
struct Outcome {
    // The default outcome is a success without data or sense, which is what a completed TEST UNIT
    // READY or WRITE BUFFER returns.
    std::uint32_t driver_status = kStatusOk;
    std::uint8_t scsi_status = 0;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> data;  // data read
};

// Builds 18 bytes of fixed-format sense data. Byte 7 counts the bytes after it, 18 - 8 = 10. For
// an unsupported LUN, illegal(0x25) puts key 5 in byte 2 and 0x25 in byte 12.
Outcome check_condition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
    Outcome o;
    o.driver_status = kStatusScsiStatus;
    o.scsi_status = kCheckCondition;
    o.sense.assign(18, 0);
    o.sense[0] = 0x70;
    o.sense[2] = key;
    o.sense[7] = 10;
    o.sense[12] = asc;
    o.sense[13] = ascq;
    return o;
}

Outcome illegal(std::uint8_t asc) { return check_condition(kIllegalRequest, asc); }

Outcome with_data(std::vector<std::uint8_t> data) {
    Outcome o;
    o.data = std::move(data);
    return o;
}

// Reads a big-endian number of at most four bytes: 01 00 00 at width 3 gives 65536. There is no
// bounds check, so the caller has to pass a span that covers the field.
std::uint32_t be(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
    return v;
}

// Keeps the low `width` bytes of the value and drops higher ones silently, so a value that may be
// too large has to be clamped first, as read_capacity10 does.
void put_be(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width, std::uint64_t v) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

// A text blank-padded into a fixed INQUIRY field.
void put_blank_padded(std::vector<std::uint8_t>& out, std::size_t at, std::size_t width, std::string_view text) {
    // A text longer than the field is cut and a shorter one is filled with blanks; no terminator
    // is written.
    for (std::size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

// Returns 36 bytes, hence the additional length of 31, which leaves out the first five. A null LUN
// gives the same shape with blank vendor, product and revision.
std::vector<std::uint8_t> standard_inquiry(std::uint8_t peripheral, const Lun* lun) {
    std::vector<std::uint8_t> d(36, 0);
    d[0] = peripheral;
    d[2] = 0x06;  // SPC-4
    d[3] = 0x02;  // response data format
    d[4] = 31;    // additional length
    d[7] = 0x02;  // command queueing
    put_blank_padded(d, 8, 8, lun != nullptr ? lun->vendor : "");
    put_blank_padded(d, 16, 16, lun != nullptr ? lun->product : "");
    put_blank_padded(d, 32, 4, lun != nullptr ? lun->revision : "");
    return d;
}

// The LUN's NAA-5 name: the target's node name with the LUN in its last
// two bytes.
std::array<std::uint8_t, 8> lun_naa(const RemotePort& rp, const Lun& lun) {
    // The first digit is forced to 5 and the rest of that byte is kept. A node name starting with
    // 0x20 yields 0x50, and LUN 258 ends the name in 01 02.
    std::array<std::uint8_t, 8> naa = rp.wwnn;
    naa[0] = static_cast<std::uint8_t>(0x50 | (naa[0] & 0x0F));
    naa[6] = static_cast<std::uint8_t>(lun.number >> 8);
    naa[7] = static_cast<std::uint8_t>(lun.number);
    return naa;
}

// The device identification page: one designator, binary code set and
// logical-unit association; an 8- or 16-byte identifier is an NAA name,
// others vendor specific.
std::vector<std::uint8_t> identification_page(std::uint8_t peripheral, const RemotePort& rp, const Lun& lun) {
    std::vector<std::uint8_t> id;
    // An identifier given for the LUN takes precedence over the derived name.
    if (lun.wwuln.empty()) {
        const auto naa = lun_naa(rp, lun);
        id.assign(naa.begin(), naa.end());
    } else {
        id = lun.wwuln;
    }
    constexpr std::uint8_t kBinary = 0x01;
    constexpr std::uint8_t kNaa = 0x03;
    constexpr std::uint8_t kVendorSpecific = 0x00;
    const std::uint8_t type = id.size() == 8 || id.size() == 16 ? kNaa : kVendorSpecific;
    // The page length counts the four-byte designator header and the identifier, so an 8-byte name
    // gives 12 here and 8 in the designator's own length.
    std::vector<std::uint8_t> d{peripheral, 0x83, 0, static_cast<std::uint8_t>(4 + id.size()),
                                kBinary,    type, 0, static_cast<std::uint8_t>(id.size())};
    d.insert(d.end(), id.begin(), id.end());
    return d;
}

// The qualifier fills the top three bits and the device type the low five: qualifier 1 with type 0
// is 0x20.
std::uint8_t peripheral_byte(const Lun& lun) { return static_cast<std::uint8_t>(lun.qualifier << 5 | lun.device_type); }

Outcome inquiry(const RemotePort& rp, const Lun* lun, std::span<const std::uint8_t> cdb) {
    const bool evpd = (cdb[1] & 0x01) != 0;
    const std::uint8_t page = cdb[2];
    // INQUIRY is the one command here that may succeed on a missing LUN; the remote port's setting
    // picks the answer. The requested page is not looked at in this case.
    if (lun == nullptr) {
        switch (rp.absent_lun) {
        // 0x20 is qualifier 1 with type 0, a unit that could exist but is not connected; 0x7F is
        // qualifier 3 with type 0x1F, no unit possible at this address.
        case AbsentLun::NotConnected: return with_data(standard_inquiry(0x20, nullptr));
        case AbsentLun::NoUnit: return with_data(standard_inquiry(0x7F, nullptr));
        case AbsentLun::Fail: break;
        }
        return illegal(kLunNotSupported);
    }
    const std::uint8_t peripheral = peripheral_byte(*lun);
    if (!evpd) {
        // A page code has a meaning only together with the EVPD bit, so a non-zero one without it
        // is an invalid CDB.
        if (page != 0) return illegal(kInvalidFieldInCdb);
        return with_data(standard_inquiry(peripheral, lun));
    }
    switch (page) {
    // Lists the supported pages, and the 3 is their number. A page added to this switch has to be
    // added to the list and the count as well.
    case 0x00: return with_data({peripheral, 0x00, 0, 3, 0x00, 0x80, 0x83});
    case 0x80: {
        std::vector<std::uint8_t> d{peripheral, 0x80, 0, static_cast<std::uint8_t>(lun->serial.size())};
        d.insert(d.end(), lun->serial.begin(), lun->serial.end());
        return with_data(std::move(d));
    }
    case 0x83: return with_data(identification_page(peripheral, rp, *lun));
    default: return illegal(kInvalidFieldInCdb);
    }
}

// A LUN with no blocks reports address 0 instead of wrapping to the largest 64-bit value, so it
// looks like a LUN with one block.
std::uint64_t last_lba(const Lun& lun) { return lun.blocks == 0 ? 0 : lun.blocks - 1; }

Outcome read_capacity10(const Lun* lun) {
    if (lun == nullptr) return illegal(kLunNotSupported);
    std::vector<std::uint8_t> d(8, 0);
    // A last address that does not fit in 32 bits is reported as 0xFFFFFFFF, the value that tells
    // an initiator to use READ CAPACITY(16).
    put_be(d, 0, 4, std::min<std::uint64_t>(last_lba(*lun), 0xFFFFFFFF));
    put_be(d, 4, 4, lun->block_size);
    return with_data(std::move(d));
}

Outcome read_capacity16(const Lun* lun, std::span<const std::uint8_t> cdb) {
    // Opcode 0x9E is shared by several service actions, told apart by the low five bits of byte 1.
    // An unsupported action is reported before a missing LUN.
    if ((cdb[1] & 0x1F) != 0x10) return illegal(kInvalidFieldInCdb);
    if (lun == nullptr) return illegal(kLunNotSupported);
    std::vector<std::uint8_t> d(32, 0);
    put_be(d, 0, 8, last_lba(*lun));
    put_be(d, 8, 4, lun->block_size);
    return with_data(std::move(d));
}

Outcome report_luns(const RemotePort& rp) {
    if (!rp.report_luns_supported) return illegal(kInvalidOpcode);
    std::vector<std::uint8_t> d(8 + 8 * rp.luns.size(), 0);
    // The list length leaves out the 8-byte header: two LUNs give 16 in a 24-byte answer.
    put_be(d, 0, 4, 8 * rp.luns.size());
    for (std::size_t i = 0; i < rp.luns.size(); ++i) {
        // LUN 5 is written as 00 05, and LUN 300, which is 0x012C, as 41 2C. The other six bytes
        // of the entry stay zero.
        const std::uint16_t n = rp.luns[i].number;
        // Peripheral addressing up to 255, flat space addressing above.
        d[8 + 8 * i] = n <= 0xFF ? 0 : static_cast<std::uint8_t>(0x40 | (n >> 8));
        d[9 + 8 * i] = static_cast<std::uint8_t>(n);
    }
    return with_data(std::move(d));
}

// WRITE BUFFER / READ BUFFER: mode 2 (data) on buffer 0, and the READ
// BUFFER descriptor (mode 3).
Outcome buffer_command(PortContext& c, const RemotePort& rp, const Lun* lun, std::span<const std::uint8_t> cdb,
                       std::span<const std::uint8_t> written) {
    if (lun == nullptr) return illegal(kLunNotSupported);
    const bool write = cdb[0] == 0x3B;
    const std::uint8_t mode = cdb[1] & 0x1F;
    const std::uint32_t offset = be(cdb, 3, 3);
    const std::uint32_t length = be(cdb, 6, 3);
    // The descriptor is answered before the checks of buffer id, offset and length, which
    // therefore do not apply to it. Its first byte stays zero and the next three carry the
    // capacity.
    if (!write && mode == 3) {
        std::vector<std::uint8_t> d(4, 0);
        put_be(d, 1, 3, kLunBufferSize);
        return with_data(std::move(d));
    }
    // Testing the offset first keeps the subtraction from wrapping. Offset 0xFFF0 with length 0x20
    // fails, since 0x10 bytes remain.
    if (mode != 2 || cdb[2] != 0 || offset > kLunBufferSize || length > kLunBufferSize - offset)
        return illegal(kInvalidFieldInCdb);
    // The buffer belongs to the port's runtime and is keyed by target and LUN, so a later READ
    // BUFFER returns what an earlier WRITE BUFFER stored.
    auto& buffer = c.runtime.lun_buffers[{rp.wwpn, lun->number}];
    // The first use creates the buffer full of zeros; later calls find it at full size and leave
    // its contents alone.
    buffer.resize(kLunBufferSize, 0);
    const auto at = buffer.begin() + static_cast<std::ptrdiff_t>(offset);
    if (write) {
        // `written` is empty unless the request's direction is 2, so a non-zero write sent with
        // another direction ends here rather than reading past the data.
        if (length > written.size()) return illegal(kInvalidFieldInCdb);
        std::copy_n(written.begin(), length, at);
        return {};
    }
    return with_data({at, at + static_cast<std::ptrdiff_t>(length)});
}

// The allocation length of a data-in command, where its CDB has one.
std::size_t allocation_length(std::span<const std::uint8_t> cdb) {
    switch (cdb[0]) {
    case 0x12: return be(cdb, 3, 2);
    case 0x9E:
    // The field starts at byte 10 in READ CAPACITY(16) and at byte 6 in REPORT LUNS.
    case 0xA0: return be(cdb, cdb[0] == 0x9E ? 10 : 6, 4);
    case 0x3C: return be(cdb, 6, 3);
    default: return kMaxTransfer;
    }
}

// Runs one command against the target's LUNs. A missing LUN is passed on as null, because the
// commands answer it differently and REPORT LUNS does not need one.
Outcome execute(PortContext& c, const RemotePort& rp, std::uint16_t lun_number, std::span<const std::uint8_t> cdb,
                std::span<const std::uint8_t> written) {
    const Lun* lun = rp.find_lun(lun_number);
    Outcome o;
    switch (cdb[0]) {
    case 0x00: o = lun != nullptr ? Outcome{} : illegal(kLunNotSupported); break;
    case 0x12: o = inquiry(rp, lun, cdb); break;
    case 0x25: o = read_capacity10(lun); break;
    case 0x9E: o = read_capacity16(lun, cdb); break;
    case 0xA0: o = report_luns(rp); break;
    case 0x3B:
    case 0x3C: o = buffer_command(c, rp, lun, cdb, written); break;
    default: return illegal(kInvalidOpcode);
    }
    // Cutting to the allocation length is done once for the commands above: an INQUIRY that allows
    // 5 bytes gets the first 5 of 36. It is not an error.
    if (o.data.size() > allocation_length(cdb)) o.data.resize(allocation_length(cdb));
    return o;
}

// The page an INQUIRY asks for, as scripts name it.
int inquiry_page(std::span<const std::uint8_t> cdb) {
    if (cdb[0] != kInquiryOpcode) return kNoPage;
    return (cdb[1] & 0x01) != 0 ? cdb[2] : kStandardInquiry;
}

}  // namespace

// Finds the target by bus and target number (sub_code 0) or by WWPN (sub_code 1), takes the answer
// from a script or from execute, and copies data and sense back into the record. Request errors
// return before the record is changed; a SCSI error comes back in detailStatus and the sense data.
std::uint32_t serve_scsi_passthru(PortContext& c, RecordRef& r) {
    const RemotePort* rp = nullptr;
    std::uint16_t lun = 0;
    switch (r.get("sub_code")) {
    case 0:
        rp = c.port.scsi_target(static_cast<std::uint16_t>(r.get("TargetAddr.Bus")),
                                static_cast<std::uint16_t>(r.get("TargetAddr.Target")));
        lun = static_cast<std::uint16_t>(r.get("TargetAddr.Lun"));
        break;
    case 1: {
        rp = c.port.remote(wwn_field(r, "FCScsiAddr.WWPN"));
        // NVMe targets and initiators have no SCSI path.
        if (rp != nullptr && rp->kind != RemoteKind::ScsiTarget) rp = nullptr;
        lun = static_cast<std::uint16_t>(r.get("FCScsiAddr.Lun"));
        break;
    }
    default: return kStatusInvalidRequest;
    }
    if (rp == nullptr) return kStatusNoSuchDevice;
    const std::size_t cdb_length = r.get("CdbLength");
    const std::size_t length = r.get("length");
    const std::uint64_t direction = r.get("Direction");
    // These limits protect the copies below: a CDB has to fit the 16-byte array, and a transfer
    // has to fit data_buffer.
    if (cdb_length == 0 || cdb_length > 16 || length > kMaxTransfer || direction > 2) return kStatusInvalidRequest;
    // The array starts zeroed, so fields beyond a short CDB read as zero in the command handlers.
    std::array<std::uint8_t, 16> cdb{};
    const auto cdb_field = r.bytes("Cdb");
    std::copy_n(cdb_field.begin(), cdb_length, cdb.begin());
    const auto data = r.bytes("data_buffer");
    // Direction 2 sends data to the target, 1 reads from it and 0 transfers nothing.
    const std::span<const std::uint8_t> written =
        direction == 2 ? std::span<const std::uint8_t>(data.first(length)) : std::span<const std::uint8_t>{};

    // Done ahead of the script lookup, so scripted answers advance the counters as well.
    step_remote_counters(c, *rp);
    Outcome o;
    // A scripted answer replaces the command altogether: execute is not run and the LUN buffers
    // stay as they are.
    if (auto script = c.faults->take_scsi_script(c.port.host_no, rp->wwpn, lun, cdb[0], inquiry_page(cdb))) {
        o.driver_status = script->driver_status;
        o.scsi_status = script->scsi_status;
        o.sense = std::move(script->sense);
        if (script->data) o.data = std::move(*script->data);
    } else {
        o = execute(c, *rp, lun, cdb, written);
    }

    if (direction == 1) {
        // The returned length is the smaller of the answer and the request, so 36 bytes answered
        // to a request for 255 set it to 36. After a write the field keeps the requested length.
        const std::size_t n = std::min(o.data.size(), length);
        std::copy_n(o.data.begin(), n, data.begin());
        r.put("length", n);
    } else if (direction == 0) {
        r.put("length", 0);
    }
    // SenseLength holds the caller's room on entry and the bytes delivered on return. With 18
    // bytes of sense and room for 8, 8 are copied.
    const std::size_t sense = std::min({o.sense.size(), kMaxSense, static_cast<std::size_t>(r.get("SenseLength"))});
    std::copy_n(o.sense.begin(), sense, r.bytes("SenseData").begin());
    r.put("SenseLength", sense);
    r.put("detailStatus", o.scsi_status);
    return o.driver_status;
}

std::uint32_t serve_tgt_lun_list(PortContext& c, RecordRef& r) {
    const std::size_t wanted = r.get("response_length");
    if (wanted < records::kTgtLunListHeaderSize) return kStatusInvalidRequest;
    // The check above keeps this subtraction from wrapping. A response_length of 8288 leaves 8256
    // bytes, room for two entries.
    const std::size_t room = std::min(wanted, records::kTgtLunListMaxBytes) - records::kTgtLunListHeaderSize;
    const std::size_t capacity = room / records::kTgtLunDataEntrySize;
    constexpr std::size_t kBuffer = 12;  // response_buffer
    std::size_t count = 0;
    for (const RemotePort& rp : c.port.remote_ports) {
        if (rp.kind != RemoteKind::ScsiTarget) continue;
        // Targets beyond the caller's room are left out without an error; the count and the
        // response length cover just the entries written.
        if (count == capacity) break;
        RecordRef e = r.entry(records::tgt_lun_data_entry_layout(),
                              kBuffer + records::kTgtLunListHeaderSize + count * records::kTgtLunDataEntrySize);
        e.put_bytes("NodeName", rp.wwnn);
        e.put_bytes("PortName", rp.wwpn);
        e.put("LunCount", rp.luns.size());
        e.put("BusNumber", rp.bus);
        e.put("TargetId", rp.target_id);
        e.put("DevType", rp.control_flags);
        e.put("LoopId", rp.loop_id);
        e.put_bytes("PortId", port_id4(rp.port_id));
        const auto flags = e.bytes("Data");
        // The caller's buffer may hold old bytes, and LUNs the target lacks have to read as zero.
        std::fill(flags.begin(), flags.end(), std::uint8_t{0});
        // The LUN number is the index into the map. A disabled LUN reads the same as an absent
        // one, and numbers past the map are skipped although LunCount includes them.
        for (const Lun& lun : rp.luns)
            if (lun.number < flags.size()) flags[lun.number] = lun.enabled ? 0x80 : 0x00;
        ++count;
    }
    const auto buffer = r.bytes("response_buffer");
    records::put_le(buffer, 0, 2, 1);  // Version
    records::put_le(buffer, 2, 2, count);
    r.put("response_length", records::kTgtLunListHeaderSize + count * records::kTgtLunDataEntrySize);
    return kStatusOk;
}

// The WWPN names a target and not a unit, so the LUN of the answer is 0. Remote ports of other
// kinds are treated as unknown.
std::uint32_t serve_wwpn_to_scsiaddr(PortContext& c, RecordRef& r) {
    const RemotePort* rp = c.port.remote(wwn_field(r, "wwpn"));
    if (rp == nullptr || rp->kind != RemoteKind::ScsiTarget) return kStatusNoSuchDevice;
    r.put("scsi_addr.Bus", rp->bus);
    r.put("scsi_addr.Target", rp->target_id);
    r.put("scsi_addr.Lun", 0);
    return kStatusOk;
}

}  // namespace bksim

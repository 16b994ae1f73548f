// NVMe targets of a port: their lists, the driver queries behind them, the
// Identify Controller cache, the NVMe identity entry points, and the SCSI
// commands answered for NVMe targets from Identify data.
#include "bk_nvme.h"

#include "bk_api.h"
#include "bk_ct_records.h"
#include "bk_err.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_scsi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

// Tested by nvme_entries; summary entries without this bit never become targets here.
constexpr std::uint32_t kDeviceFlagNvme = 0x800;
// Opcode for the low byte of command dword 0; send_identify leaves the rest of that dword zero.
constexpr std::uint32_t kNvmeIdentify = 0x06;
// The three kCns values go into command dword 10 and choose what Identify returns: the data of one
// namespace, the data of the controller, or a list of active namespace ids greater than the id in
// dword 1.
constexpr std::uint32_t kCnsNamespace = 0;
constexpr std::uint32_t kCnsController = 1;
constexpr std::uint32_t kCnsActiveNamespaces = 2;
// Namespace ids a single-level flat-space LUN can carry.
constexpr std::uint32_t kMaxFlatLun = 0x3FFF;
// Reported by capacity_of for a namespace whose size is zero.
constexpr SDStatusCode kSdDeviceNotReady = 0x20000079;

// Identify Controller fields.
constexpr std::size_t kCtrlSerial = 4, kCtrlSerialLen = 20;
constexpr std::size_t kCtrlModel = 24, kCtrlModelLen = 40;
constexpr std::size_t kCtrlFwRev = 64;
constexpr std::size_t kCtrlOui = 73;
constexpr std::size_t kCtrlFruGuid = 100;
constexpr std::size_t kCtrlSubnqn = 768;
// Identify Namespace fields.
constexpr std::size_t kNsSize = 0;
constexpr std::size_t kNsFormats = 25;       // NLBAF: formats minus one
constexpr std::size_t kNsFormatUsed = 26;    // FLBAS
constexpr std::size_t kNsFormatTable = 128;  // 4-byte LBA formats, LBADS at +2

// Byte `i` of a page, zero past its end.
std::uint8_t at(std::span<const std::uint8_t> page, std::size_t i) { return i < page.size() ? page[i] : 0; }

// Little-endian read that starts at the highest byte and shifts down, so bytes 00 10 followed by
// six zeros give 0x1000. Bytes past the end of the page count as zero because each one goes
// through at().
std::uint64_t le64(std::span<const std::uint8_t> page, std::size_t off) {
    std::uint64_t v = 0;
    for (std::size_t i = 8; i-- > 0;) v = (v << 8) | at(page, off + i);
    return v;
}
std::uint32_t le32(std::span<const std::uint8_t> page, std::size_t off) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | at(page, off + i);
    return v;
}

// Writes the low `bytes` bytes of `v`, most significant first: 0x200 in 4 bytes becomes 00 00 02
// 00. There is no bounds check, so the caller must pass a span of at least `bytes` bytes.
void put_be(std::span<std::uint8_t> out, std::uint64_t v, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// Statuses that success_or_short accepts collapse to SD_ERR_NONE; the others are translated into
// the SD status range.
SDStatusCode from_driver(std::uint32_t status) {
    return bk::success_or_short(status) ? SD_ERR_NONE : SDXlateSDMErr(status, 0);
}

// Value-initialises a driver record on the heap, so its plain members start at zero, and turns an
// allocation failure into null so that callers can answer with a status instead of an exception.
template <class T>
std::unique_ptr<T> make_zeroed() {
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The Identify command of the emulation and the identity query, on the
// target's first controller and its first queue id; 1 when either is missing.
std::uint32_t send_identify(const bk_priv_db* pdb, const bk_nvme_tgt& tgt, std::uint32_t nsid, std::uint32_t cns,
                            bk::bk_nvme_passthru& pt, const char* func) {
    const bk_nvme_ctrl* ctrl = bkfcapi_get_first_nvme_ctrl(pdb, &tgt);
    if (ctrl == nullptr) {
        bk_trace(bk::kDbgError, func, "): get first nvme ctrl failed.");
        return bk::kDrvRefused;
    }
    const std::uint16_t* qid = bkfcapi_get_first_nvme_qid(pdb, &tgt, ctrl);
    if (qid == nullptr) {
        bk_trace(bk::kDbgError, func, "): get first nvme qid failed.");
        return bk::kDrvRefused;
    }
    // The target is addressed by node name, port name and port id together, all taken from the
    // list entry that the port summary produced.
    std::memcpy(pt.WWNN, tgt.wwnn, 8);
    std::memcpy(pt.WWPN, tgt.wwpn, 8);
    std::memcpy(pt.Id, tgt.port_id, 4);
    pt.Valid = 1;
    pt.Direction = bk::kDirRead;
    pt.CtrlNum = ctrl->ctrl_no;
    pt.QueueID = *qid;
    // Clearing the command first guarantees that every dword other than 0, 1 and 10 is zero, even
    // if the record was used before.
    pt.Cmd = {};
    pt.Cmd.CDW[0] = kNvmeIdentify;
    pt.Cmd.CDW[1] = nsid;
    pt.Cmd.CDW[10] = cns;
    // On success the answer replaces the whole record, so callers read the returned page from
    // pt.Buffer afterwards.
    const std::uint32_t st = bkfcapi_send_nvme_passthru(pdb, &pt);
    if (!bk::success_or_short(st)) bk_trace(bk::kDbgError, func, "): Send NVME Passthru failed. status=", st, 16);
    return st;
}

// The device and port checks of the NVMe identity entry points.
SDStatusCode nvme_port_check(const bk_priv_db* pdb, const char* func, std::uint32_t handle) {
    // The device is tested before the interface type, so a non-physical port on a device without
    // NVMe support gets the unsupported refusal. A port without hw_info is looked up as device id
    // 0.
    const std::uint16_t device_id = pdb->hw_info != nullptr ? pdb->hw_info->device_id : 0;
    if (!bk::device_has(device_id, bk::cap::nvme)) return bk::refuse_unsupported(func, handle);
    if (pdb->interface_type != bk::kInterfacePhysical) return bk::refuse_vport(func, handle);
    return SD_ERR_NONE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure parts

namespace bk::nvme {

// Zero slots are skipped without using up `count`: slots 0, 3, 0, 5 with a count of 2 give 3 and
// 5. If fewer non-zero slots exist than `count` says, the result is simply shorter.
std::vector<std::uint16_t> controller_numbers(std::span<const std::uint16_t> slots, std::uint32_t count) {
    std::vector<std::uint16_t> out;
    for (const std::uint16_t slot : slots) {
        if (out.size() >= count) break;
        if (slot != 0) out.push_back(slot);
    }
    return out;
}

// Bit b of word w stands for queue id 64 * w + b, so bit 3 of word 1 is id 67. Both loops test
// `count`, which stops the scan inside a word as soon as enough ids are found.
std::vector<std::uint16_t> queue_ids(std::span<const std::uint64_t> bitmap, std::uint32_t count) {
    std::vector<std::uint16_t> out;
    for (std::size_t w = 0; w < bitmap.size() && out.size() < count; ++w)
        for (unsigned b = 0; b < 64 && out.size() < count; ++b)
            if ((bitmap[w] >> b) & 1u) out.push_back(static_cast<std::uint16_t>(64 * w + b));
    return out;
}

std::vector<EXT_DEVICEDATAENTRY> nvme_entries(const bk_get_port_summary_data& summary) {
    // TotalDevices comes from the driver's answer and may exceed what the buffer holds; the clamp
    // keeps the copies below inside response_buffer.
    const std::uint32_t total = std::min(summary.TotalDevices, kPortSummaryMaxEntries);
    std::vector<EXT_DEVICEDATAENTRY> out;
    for (std::uint32_t i = 0; i < total; ++i) {
        EXT_DEVICEDATAENTRY e;
        // Copying the entry out avoids relying on the alignment of the response buffer, and the
        // offset is computed in size_t.
        std::memcpy(&e, summary.response_buffer + std::size_t{i} * sizeof e, sizeof e);
        if ((e.DeviceFlags & kDeviceFlagNvme) != 0) out.push_back(e);
    }
    return out;
}

// Builds the vendor field at byte 8, the product field at 16 and the revision at 32 from the
// controller's model and firmware revision. The 36-byte minimum is exactly the end of the revision
// field. For a model starting "ABC DISK01", the space at index 3 makes "ABC" the vendor, and the
// product starts at model byte 4.
SDStatusCode inquiry_standard(std::span<const std::uint8_t> ctrl, std::span<std::uint8_t> resp) {
    if (resp.size() < 36) return SD_ERR_BUFFER_TOO_SMALL;
    std::array<std::uint8_t, kCtrlModelLen> model{};
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = at(ctrl, kCtrlModel + i);
    // The vendor is the model's first word when it has one.
    std::optional<std::size_t> space;
    // The search ends at the first zero byte, so a space behind a terminator is not taken as the
    // split point.
    for (std::size_t i = 0; i < model.size() && model[i] != 0; ++i)
        if (model[i] == ' ') {
            space = i;
            break;
        }
    // The product copy can run past the 40-byte model when the space sits at index 24 or later;
    // those positions become spaces. With the space at 30 the copy covers indexes 31 to 46, and
    // the last seven are filled this way.
    const auto model_byte = [&](std::size_t i) -> std::uint8_t { return i < model.size() ? model[i] : ' '; };
    if (space) {
        // The vendor field holds 8 bytes. A longer first word is cut, and its tail is dropped,
        // because the product starts after the space: a 10-byte word loses two bytes.
        const std::size_t vendor_len = std::min<std::size_t>(*space, 8);
        for (std::size_t i = 0; i < vendor_len; ++i) resp[8 + i] = model[i];
        for (std::size_t i = 0; i < 16; ++i) resp[16 + i] = model_byte(*space + 1 + i);
    } else {
        // Without a space the model is split by position: bytes 0 to 7 are the vendor and 8 to 23
        // the product.
        for (std::size_t i = 0; i < 8; ++i) resp[8 + i] = model[i];
        for (std::size_t i = 0; i < 16; ++i) resp[16 + i] = model[8 + i];
    }
    // The revision field has room for four bytes, so only the start of the controller's firmware
    // revision is shown.
    for (std::size_t i = 0; i < 4; ++i) resp[32 + i] = at(ctrl, kCtrlFwRev + i);
    return SD_ERR_NONE;
}

// The serial number ends at its first zero byte or after 20 bytes, and trailing spaces are kept. A
// full serial therefore needs a 24-byte response and sets the page length to 20.
SDStatusCode inquiry_serial_page(std::span<const std::uint8_t> ctrl, std::span<std::uint8_t> resp) {
    std::size_t n = 0;
    while (n < kCtrlSerialLen && at(ctrl, kCtrlSerial + n) != 0) ++n;
    // The test uses the actual serial length, so an empty serial still fits a response of just the
    // 4-byte header.
    if (resp.size() < 4 + n) return SD_ERR_BUFFER_TOO_SMALL;
    resp[1] = 0x80;
    resp[3] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) resp[4 + i] = at(ctrl, kCtrlSerial + i);
    return SD_ERR_NONE;
}

namespace {

// Result of capacity_of; last_lba and block carry values only when status is SD_ERR_NONE and stay
// zero otherwise.
struct Capacity {
    SDStatusCode status = SD_ERR_NONE;
    std::uint64_t last_lba = 0;
    std::uint32_t block = 0;
};

// Size and block length of the format the namespace is formatted with.
Capacity capacity_of(std::span<const std::uint8_t> ns) {
    const std::uint64_t nsze = le64(ns, kNsSize);
    // Besides reporting the namespace as not ready, this keeps nsze - 1 below from wrapping to the
    // largest 64-bit value.
    if (nsze == 0) return {kSdDeviceNotReady};
    const std::uint8_t nlbaf = at(ns, kNsFormats);
    const std::uint8_t flbas = at(ns, kNsFormatUsed);
    // The format index is split within FLBAS: bits 0 to 3 are its low part, and bits 5 and 6 are
    // its high part, used only when NLBAF is above 16. With NLBAF 20 and FLBAS 0x21 the index is 1
    // | (1 << 4) = 17.
    std::uint32_t index = flbas & 0x0F;
    if (nlbaf > 16) index |= static_cast<std::uint32_t>((flbas >> 5) & 0x3) << 4;
    // NLBAF is the number of formats minus one, so an index equal to it is still valid.
    if (index > nlbaf) return {SD_ERR_UNKNOWN};
    // Each format takes 4 bytes: index 17 reads byte 128 + 68 + 2 = 198. The largest possible
    // index, 63, reads byte 382, well inside an Identify page.
    const std::uint8_t lbads = at(ns, kNsFormatTable + 4 * index + 2);
    // LBADS is the power of two of the block length, 9 for 512 bytes and 12 for 4096. From 32 on,
    // the shift below would be undefined for a 32-bit value.
    if (lbads >= 32) return {SD_ERR_UNKNOWN};
    return {SD_ERR_NONE, nsze - 1, std::uint32_t{1} << lbads};
}

}  // namespace

// Both the size test and capacity_of come before the first write, which keeps `resp` untouched on
// failure.
SDStatusCode read_capacity10(std::span<const std::uint8_t> ns, std::span<std::uint8_t> resp) {
    if (resp.size() < 8) return SD_ERR_BUFFER_TOO_SMALL;
    const Capacity cap = capacity_of(ns);
    if (cap.status != SD_ERR_NONE) return cap.status;
    // The field has only 32 bits. A last block address that does not fit is reported as
    // 0xFFFFFFFF, the SCSI convention that tells the host to use READ CAPACITY (16).
    put_be(resp.subspan(0, 4), std::min<std::uint64_t>(cap.last_lba, 0xFFFFFFFFu), 4);
    put_be(resp.subspan(4, 4), cap.block, 4);
    return SD_ERR_NONE;
}

// The long form carries the last block address unclipped in 8 bytes, then the block length in 4. A
// size of 0x1000 blocks with LBADS 9 gives 0xFFF and 0x200.
SDStatusCode read_capacity16(std::span<const std::uint8_t> ns, std::span<std::uint8_t> resp) {
    if (resp.size() < 12) return SD_ERR_BUFFER_TOO_SMALL;
    const Capacity cap = capacity_of(ns);
    if (cap.status != SD_ERR_NONE) return cap.status;
    put_be(resp.subspan(0, 8), cap.last_lba, 8);
    put_be(resp.subspan(8, 4), cap.block, 4);
    return SD_ERR_NONE;
}

LunReport report_luns(std::span<const std::uint8_t> id_list, std::span<std::uint8_t> resp) {
    LunReport out;
    // At most one page is read, which is 1024 ids of 4 bytes; a partial id at the end of a shorter
    // span is ignored.
    const std::size_t entries = std::min<std::size_t>(id_list.size(), kNvmePageBytes) / 4;
    for (std::size_t k = 0; k < entries; ++k) {
        const std::uint32_t id = le32(id_list, 4 * k);
        // Id 0 is not a valid namespace and marks the end of the list.
        if (id == 0) break;
        // Larger ids do not fit the 14 bits of a flat-space LUN, so they are left out of both the
        // response and the returned list.
        if (id <= kMaxFlatLun) out.luns.push_back(id);
    }
    // An 8-byte header plus 8 bytes per LUN, so three LUNs need 32 bytes. A list that does not fit
    // is refused as a whole rather than truncated, and the returned LUN list is then empty.
    const std::size_t needed = 8 + 8 * out.luns.size();
    if (resp.size() < needed) return {SD_ERR_BUFFER_TOO_SMALL, {}};
    // The length field counts the LUN entries without the header: 24 for three LUNs.
    put_be(resp.subspan(0, 4), 8 * out.luns.size(), 4);
    for (std::size_t k = 0; k < out.luns.size(); ++k) {
        const std::uint32_t id = out.luns[k];
        // Ids up to 0xFF use the peripheral form with a zero first byte; larger ones set 0x40 for
        // flat-space addressing and put their upper six bits beside it. Id 5 becomes 00 05 and id
        // 0x123 becomes 41 23.
        resp[8 + 8 * k] = id <= 0xFF ? 0 : static_cast<std::uint8_t>(0x40 | (id >> 8));
        resp[9 + 8 * k] = static_cast<std::uint8_t>(id & 0xFF);
    }
    return out;
}

}  // namespace bk::nvme

// ---------------------------------------------------------------------------
// Lists

bk_nvme_tgt* bkfcapi_alloc_nvme_tgt(bk_priv_db* pdb) {
    // The new target is already in the port's list when it is returned; the caller fills it in
    // place and does not own it.
    try {
        return &pdb->nvme_tgt_list.emplace_back();
    } catch (const std::bad_alloc&) {
        bk_trace(bk::kDbgError, "bkfcapi_alloc_nvme_tgt", ": nvme_tgt alloc failed.");
        return nullptr;
    }
}

// Destroys the targets together with their controllers, queue ids, LUNs and cached pages, so
// pointers from the lookup functions must not be used afterwards.
void bkfcapi_free_all_nvme_tgt(bk_priv_db* pdb) { pdb->nvme_tgt_list.clear(); }

// `type` decides how many bytes are read from `id`: 8 for either world wide name, 3 for a port id,
// 1 for a target number. The first match wins, and an unknown type matches nothing. The pointer
// returned refers into the port's list.
bk_nvme_tgt* bkfcapi_get_nvme_tgt(bk_priv_db* pdb, std::uint8_t type, const void* id) {
    if (pdb == nullptr || id == nullptr) return nullptr;
    if (pdb->nvme_tgt_list.empty()) {
        bk_trace(bk::kDbgError, "bkfcapi_get_nvme_tgt", ": no nvme_tgt allocated.");
        return nullptr;
    }
    const auto* key = static_cast<const std::uint8_t*>(id);
    for (auto& tgt : pdb->nvme_tgt_list) {
        const bool match = (type == kNvmeKeyWwnn && std::memcmp(tgt.wwnn, key, 8) == 0) ||
                           (type == kNvmeKeyWwpn && std::memcmp(tgt.wwpn, key, 8) == 0) ||
                           (type == kNvmeKeyPortId && std::memcmp(tgt.port_id, key, 3) == 0) ||
                           (type == kNvmeKeyTgtNo && tgt.tgt_no == *key);
        if (match) return &tgt;
    }
    return nullptr;
}

// LUN 0 is not stored, since emulate_tur accepts it without looking at the list. Duplicates are
// not filtered.
void bkfcapi_nvme_add_lun_in_list(bk_nvme_tgt* tgt, std::uint32_t lun) {
    if (tgt != nullptr && lun != 0) tgt->lun_list.push_back(lun);
}

// A null target and an empty list both count as not present. The list reflects the last successful
// REPORT LUNS emulation plus LUNs added singly.
int bkfcapi_is_nvme_lun_present(const bk_priv_db* /*pdb*/, const bk_nvme_tgt* tgt, std::uint32_t lun) {
    if (tgt == nullptr || tgt->lun_list.empty()) {
        bk_trace(bk::kDbgError, "bkfcapi_is_nvme_lun_present", ": no nvme_lun allocated.");
        return 0;
    }
    return std::ranges::find(tgt->lun_list, lun) != tgt->lun_list.end() ? 1 : 0;
}

// Returns a pointer into the target's own list, valid only while that list is unchanged. Null is a
// normal outcome for a target whose controller query failed.
const bk_nvme_ctrl* bkfcapi_get_first_nvme_ctrl(const bk_priv_db* /*pdb*/, const bk_nvme_tgt* tgt) {
    if (tgt == nullptr) {
        bk_trace(bk::kDbgError, "bkfcapi_get_first_nvme_ctrl", ": no nvme_tgt allocated.");
        return nullptr;
    }
    if (tgt->ctrl_list.empty()) {
        bk_trace(bk::kDbgError, "bkfcapi_get_first_nvme_ctrl", ": no nvme_ctrl allocated.");
        return nullptr;
    }
    return &tgt->ctrl_list.front();
}

// A controller can be listed without queue ids, because it is added before its queue query runs;
// callers must handle null.
const std::uint16_t* bkfcapi_get_first_nvme_qid(const bk_priv_db* /*pdb*/, const bk_nvme_tgt* /*tgt*/,
                                                const bk_nvme_ctrl* ctrl) {
    if (ctrl == nullptr || ctrl->qid_list.empty()) {
        bk_trace(bk::kDbgError, "bkfcapi_get_first_nvme_qid", ": no nvme_qid allocated.");
        return nullptr;
    }
    return &ctrl->qid_list.front();
}

// ---------------------------------------------------------------------------
// Builders

void bkfcapi_create_nvme_qid_list(bk_nvme_ctrl* ctrl, const bk::bk_nvme_queue_ids& qids) {
    // A count of zero leaves the present list alone; otherwise the list is replaced, not extended.
    if (qids.ValidQueueIDCount == 0) return;
    ctrl->qid_list = bk::nvme::queue_ids(qids.QID, qids.ValidQueueIDCount);
}

void bkfcapi_create_nvme_ctrl_list(bk_priv_db* pdb, bk_nvme_tgt* tgt, const bk::bk_nvme_ctrl_nums& nums) {
    if (nums.ValidCtrlNumCount == 0) return;
    // One heap record serves all controllers and is cleared in each round, because a successful
    // query overwrites it completely with its answer.
    auto qids = make_zeroed<bk::bk_nvme_queue_ids>();
    if (!qids) return;
    for (const std::uint16_t number : bk::nvme::controller_numbers(nums.CtrlNums, nums.ValidCtrlNumCount)) {
        // The controller is added before its queue ids are requested, so a failed query leaves it
        // listed with an empty queue list, and send_identify refuses to use it.
        bk_nvme_ctrl& ctrl = tgt->ctrl_list.emplace_back();
        ctrl.ctrl_no = number;
        *qids = {};
        std::memcpy(qids->WWNN, tgt->wwnn, 8);
        std::memcpy(qids->WWPN, tgt->wwpn, 8);
        std::memcpy(qids->Id, tgt->port_id, 4);
        qids->Valid = 1;
        qids->CtrlNum = number;
        if (bkfcapi_get_nvme_queue_ids(pdb, qids.get()) == bk::kDrvOk) bkfcapi_create_nvme_qid_list(&ctrl, *qids);
    }
}

// Builds the whole tree from the port summary: each NVMe entry becomes a target, whose controllers
// are queried next, and each controller's queue ids after that. Targets are appended, so running
// it again without bkfcapi_free_all_nvme_tgt would list them twice.
void bkfcapi_create_nvme_tgt_list(bk_priv_db* pdb, const bk::bk_get_port_summary_data& summary) {
    if (summary.TotalDevices == 0) return;
    auto nums = make_zeroed<bk::bk_nvme_ctrl_nums>();
    if (!nums) return;
    for (const auto& entry : bk::nvme::nvme_entries(summary)) {
        bk_nvme_tgt* tgt = bkfcapi_alloc_nvme_tgt(pdb);
        // Running out of memory ends the build but keeps the targets already added.
        if (tgt == nullptr) return;
        std::memcpy(tgt->wwnn, entry.NodeWWN, 8);
        std::memcpy(tgt->wwpn, entry.PortWWN, 8);
        std::memcpy(tgt->port_id, entry.PortID, 3);
        tgt->tgt_no = entry.Target;
        *nums = {};
        std::memcpy(nums->WWNN, tgt->wwnn, 8);
        std::memcpy(nums->WWPN, tgt->wwpn, 8);
        std::memcpy(nums->Id, tgt->port_id, 4);
        nums->Valid = 1;
        // A failed controller query does not remove the target; it can still be found by its keys
        // but has no controller to send commands to.
        if (bkfcapi_get_nvme_ctrl_nums(pdb, nums.get()) == bk::kDrvOk) bkfcapi_create_nvme_ctrl_list(pdb, tgt, *nums);
    }
}

// ---------------------------------------------------------------------------
// Driver queries

std::uint32_t bkfcapi_get_nvme_ctrl_nums(const bk_priv_db* pdb, bk::bk_nvme_ctrl_nums* nums) {
    // The first lambda fills the request, the second takes over the answer. Only the target
    // address and Valid are sent, so the other members of the caller's record need no preparation.
    const std::uint32_t st = bk::call_driver<bk::bk_nvme_ctrl_nums_cb>(
        pdb, "bkfcapi_get_nvme_ctrl_nums",
        [&](bk::bk_nvme_ctrl_nums_cb& r) {
            std::memcpy(r.data.WWNN, nums->WWNN, 8);
            std::memcpy(r.data.WWPN, nums->WWPN, 8);
            std::memcpy(r.data.Id, nums->Id, 4);
            r.data.Valid = nums->Valid;
        },
        [&](const bk::bk_nvme_ctrl_nums_cb& r) { std::memcpy(nums, &r.data, sizeof *nums); });
    if (st != bk::kDrvOk) bk_trace(bk::kDbgError, "bkfcapi_get_nvme_ctrl_nums", "): NVME CN failed. status=", st, 16);
    return st;
}

std::uint32_t bkfcapi_get_nvme_queue_ids(const bk_priv_db* pdb, bk::bk_nvme_queue_ids* qids) {
    // Besides the target address, CtrlNum must be set, because queue ids are requested for one
    // controller at a time.
    const std::uint32_t st = bk::call_driver<bk::bk_nvme_queue_ids_cb>(
        pdb, "bkfcapi_get_nvme_queue_ids",
        [&](bk::bk_nvme_queue_ids_cb& r) {
            std::memcpy(r.data.WWNN, qids->WWNN, 8);
            std::memcpy(r.data.WWPN, qids->WWPN, 8);
            std::memcpy(r.data.Id, qids->Id, 4);
            r.data.Valid = qids->Valid;
            r.data.CtrlNum = qids->CtrlNum;
        },
        [&](const bk::bk_nvme_queue_ids_cb& r) { std::memcpy(qids, &r.data, sizeof *qids); });
    if (st != bk::kDrvOk) bk_trace(bk::kDbgError, "bkfcapi_get_nvme_queue_ids", "): NVME QID failed. status=", st, 16);
    return st;
}

// Sends one NVMe command on the controller and queue named in the record. The caller's Timeout,
// Length and Buffer are not forwarded: the timeout is sent as 0 and the length is fixed.
// success_or_short is also handed to call_driver, so the accepted statuses are the same there and
// in the trace below.
std::uint32_t bkfcapi_send_nvme_passthru(const bk_priv_db* pdb, bk::bk_nvme_passthru* pt) {
    const std::uint32_t st = bk::call_driver<bk::bk_nvme_passthru_cb>(
        pdb, "bkfcapi_send_nvme_passthru",
        [&](bk::bk_nvme_passthru_cb& r) {
            std::memcpy(r.data.WWNN, pt->WWNN, 8);
            std::memcpy(r.data.WWPN, pt->WWPN, 8);
            std::memcpy(r.data.Id, pt->Id, 4);
            r.data.Valid = pt->Valid;
            r.data.Direction = pt->Direction;
            r.data.CtrlNum = pt->CtrlNum;
            r.data.QueueID = pt->QueueID;
            r.data.Cmd = pt->Cmd;
            r.data.Timeout = 0;
            r.data.Length = bk::kNvmeDataBytes;
        },
        [&](const bk::bk_nvme_passthru_cb& r) { std::memcpy(pt, &r.data, sizeof *pt); }, bk::success_or_short);
    if (!bk::success_or_short(st))
        bk_trace(bk::kDbgError, "bkfcapi_send_nvme_passthru", "): NVME Passthru failed. status=", st, 16);
    return st;
}

std::uint32_t bkfcapi_get_nvme_host_info(const bk_priv_db* pdb, bk::bk_nvme_host_info* info) {
    const std::uint32_t st = bk::call_driver<bk::bk_nvme_host_info_cb>(
        pdb, "bkfcapi_get_nvme_host_info", bk::no_inputs,
        [&](const bk::bk_nvme_host_info_cb& r) { std::memcpy(info, &r.data, sizeof *info); });
    if (st != bk::kDrvOk)
        bk_trace(bk::kDbgError, "bkfcapi_get_nvme_host_info", "): NVMe host info failed. status=", st, 16);
    return st;
}

std::uint32_t bkfcapi_save_nvme_controller_info(const bk_priv_db* pdb, bk_nvme_tgt* tgt) {
    constexpr const char* kFn = "bkfcapi_save_nvme_controller_info";
    // A cached page is never refreshed here; later calls return without sending a command.
    if (tgt->is_pnic_valid) {
        bk_trace(bk::kDbgInfo, kFn, "): NVMe controller info already present.");
        return bk::kDrvOk;
    }
    auto pt = make_zeroed<bk::bk_nvme_passthru>();
    if (!pt) return bk::kDrvNoMemory;
    const std::uint32_t st = send_identify(pdb, *tgt, 0, kCnsController, *pt, kFn);
    if (!bk::success_or_short(st)) return st;
    // The flag is set only after the page is stored, so is_pnic_valid implies that pnic holds
    // kNvmePageBytes bytes. SDGetNVMeTargetInfo copies from it without length checks on that
    // basis.
    tgt->pnic.assign(pt->Buffer, pt->Buffer + bk::kNvmePageBytes);
    tgt->is_pnic_valid = true;
    // Accepted short statuses are reported as kDrvOk, which lets callers compare against that
    // single value.
    return bk::kDrvOk;
}

// ---------------------------------------------------------------------------
// SCSI emulation

namespace {

constexpr std::uint8_t kOpTestUnitReady = 0x00;
constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpReadCapacity10 = 0x25;
constexpr std::uint8_t kOpServiceActionIn16 = 0x9E;
constexpr std::uint8_t kOpReportLuns = 0xA0;

// Answered from the list without contacting the target. LUN 0 is always ready; another LUN must be
// in lun_list, so it is refused until a REPORT LUNS or a single add has put it there.
SDStatusCode emulate_tur(const bk_priv_db* pdb, const bk_nvme_tgt& tgt, std::uint32_t lun) {
    if (lun == 0 || bkfcapi_is_nvme_lun_present(pdb, &tgt, lun) != 0) return SD_ERR_NONE;
    bk_trace(bk::kDbgError, "bkfcapi_send_nvme_fc_scsi_tur", "): lun not found");
    return from_driver(bk::kDrvRefused);
}

SDStatusCode emulate_inquiry(const bk_priv_db* pdb, bk_nvme_tgt& tgt, std::uint32_t lun, bool serial_page,
                             std::span<std::uint8_t> resp) {
    // Checked early so that a response too small for standard data costs no driver call. The
    // serial page's size depends on the serial, so inquiry_serial_page checks it later.
    if (!serial_page && resp.size() < 36) return SD_ERR_BUFFER_TOO_SMALL;
    // LUN 0 takes this path even when the page is cached, which is cheap because the save function
    // then returns at once. Either way the page is valid below.
    if (lun == 0 || !tgt.is_pnic_valid) {
        const std::uint32_t st = bkfcapi_save_nvme_controller_info(pdb, &tgt);
        if (st != bk::kDrvOk) {
            bk_trace(bk::kDbgError, "bkfcapi_send_nvme_fc_scsi_inq", "): Save NVME Crtl Info failed. status=", st, 16);
            return from_driver(st);
        }
    }
    return serial_page ? bk::nvme::inquiry_serial_page(tgt.pnic, resp) : bk::nvme::inquiry_standard(tgt.pnic, resp);
}

SDStatusCode emulate_read_capacity(const bk_priv_db* pdb, const bk_nvme_tgt& tgt, std::uint32_t lun, bool long_form,
                                   std::span<std::uint8_t> resp) {
    constexpr const char* kFn = "bkfcapi_send_nvme_fc_scsi_readcap";
    // The size is checked before the allocation and the driver call, against the same minimums
    // that the two formatting functions use.
    if (resp.size() < (long_form ? 12u : 8u)) {
        bk_trace(bk::kDbgError, kFn, "): invalid response buffer size.");
        return SD_ERR_BUFFER_TOO_SMALL;
    }
    auto pt = make_zeroed<bk::bk_nvme_passthru>();
    if (!pt) {
        bk_trace(bk::kDbgError, kFn, "): ppass alloc failed.");
        return from_driver(bk::kDrvNoMemory);
    }
    // The LUN is used directly as the namespace id, matching report_luns, which lists namespace
    // ids as LUNs.
    const std::uint32_t st = send_identify(pdb, tgt, lun, kCnsNamespace, *pt, kFn);
    if (!bk::success_or_short(st)) return from_driver(st);
    const std::span<const std::uint8_t> ns(pt->Buffer, bk::kNvmePageBytes);
    if (bk_trace_on(bk::kDbgError)) {
        bkfcapi_dbg_print(kFn, ": bk_nvme_identify_namespace buffer:", 0, 0, 1);
        bkfcapi_dbg_dump(nullptr, ns.data(), 1, 192);
    }
    return long_form ? bk::nvme::read_capacity16(ns, resp) : bk::nvme::read_capacity10(ns, resp);
}

SDStatusCode emulate_report_luns(const bk_priv_db* pdb, bk_nvme_tgt& tgt, std::span<std::uint8_t> resp) {
    constexpr const char* kFn = "bkfcapi_send_nvme_fc_scsi_rlc";
    auto pt = make_zeroed<bk::bk_nvme_passthru>();
    if (!pt) return from_driver(bk::kDrvNoMemory);
    // Namespace id 0 asks for active ids above 0, which starts the list at the first namespace.
    const std::uint32_t st = send_identify(pdb, tgt, 0, kCnsActiveNamespaces, *pt, kFn);
    if (!bk::success_or_short(st)) return from_driver(st);
    auto report = bk::nvme::report_luns(std::span<const std::uint8_t>(pt->Buffer, bk::kNvmePageBytes), resp);
    if (report.status != SD_ERR_NONE) return report.status;
    // The remembered LUNs are replaced only after the response was written, so a failed request
    // keeps the previous list for emulate_tur.
    tgt.lun_list = std::move(report.luns);
    return SD_ERR_NONE;
}

}  // namespace

SDStatusCode bkfcapi_send_nvme_scsi_passthru_fc(const bk_priv_db* pdb, bk_nvme_tgt* nvme, std::uint16_t lun,
                                                const std::uint8_t* cdb, std::uint32_t cdb_len, void* resp,
                                                std::uint32_t resp_size) {
    if (nvme == nullptr || cdb == nullptr || cdb_len == 0) return SD_ERR_INVALID_PARAMETER;
    // A null response becomes an empty span, whatever resp_size says: data-returning commands then
    // fail their size checks, while TEST UNIT READY still works.
    const std::span<std::uint8_t> out = resp != nullptr
                                            ? std::span<std::uint8_t>(static_cast<std::uint8_t*>(resp), resp_size)
                                            : std::span<std::uint8_t>();
    // CDB bytes beyond cdb_len read as zero, so a one-byte INQUIRY is handled as a request for
    // standard data.
    const auto byte = [&](std::uint32_t i) -> std::uint8_t { return i < cdb_len ? cdb[i] : 0; };
    SDStatusCode ret = SD_ERR_NONE;
    switch (cdb[0]) {
    case kOpTestUnitReady: ret = emulate_tur(pdb, *nvme, lun); break;
    // Byte 1 equal to 1 asks for a vital product data page, and page code 0x80 in byte 2 is the
    // unit serial number.
    case kOpInquiry: ret = emulate_inquiry(pdb, *nvme, lun, byte(1) == 0x01 && byte(2) == 0x80, out); break;
    case kOpReadCapacity10: ret = emulate_read_capacity(pdb, *nvme, lun, false, out); break;
    case kOpServiceActionIn16: ret = emulate_read_capacity(pdb, *nvme, lun, true, out); break;
    case kOpReportLuns: ret = emulate_report_luns(pdb, *nvme, out); break;
    // An opcode without an emulation returns directly and skips the failure trace below.
    default: return SD_ERR_INVALID_REQUEST;
    }
    if (ret != SD_ERR_NONE)
        bk_trace(bk::kDbgError, "bkfcapi_send_nvme_scsi_passthru_fc", "): vmkMgmt callback failed. status=", ret, 16);
    return ret;
}

// ---------------------------------------------------------------------------
// SD entry points

extern "C" {

SDStatusCode SDGetNVMeTargetInfo(int Device, PDESTINATIONADDRESS pTargetAddr, NVMETGTINFO* pNvmeTgt) {
    constexpr const char* kFn = "SDGetNVMeTargetInfo";
    // Null arguments are refused before port_entry is called, so the lambda can use both pointers
    // freely.
    if (pTargetAddr == nullptr || pNvmeTgt == nullptr)
        return bk::refuse_invalid(kFn, static_cast<std::uint32_t>(Device));
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (const SDStatusCode st = nvme_port_check(port.get(), kFn, handle); st != SD_ERR_NONE) return st;
        if (const SDStatusCode st = bk::check_wwpn_destination(kFn, handle, pTargetAddr); st != SD_ERR_NONE) return st;
        bk_nvme_tgt* tgt = bkfcapi_get_nvme_tgt(port.get(), kNvmeKeyWwpn, pTargetAddr->AddressUsing.PortWWN);
        if (tgt == nullptr) {
            bk_trace_handle(bk::kDbgError, kFn, handle, "): NVMe target not found.");
            return SD_ERR_INVALID_PARAMETER;
        }
        // The controller is looked up even when the page is cached, because its number is part of
        // the answer.
        const bk_nvme_ctrl* ctrl = bkfcapi_get_first_nvme_ctrl(port.get(), tgt);
        if (ctrl == nullptr) {
            bk_trace_handle(bk::kDbgError, kFn, handle, "): get first nvme ctrl failed.");
            return SDStatusCode{0x20000063};
        }
        if (!tgt->is_pnic_valid) {
            if (const std::uint32_t st = bkfcapi_save_nvme_controller_info(port.get(), tgt); st != bk::kDrvOk)
                return bk::driver_failed(kFn, handle, st);
        }
        const std::span<const std::uint8_t> page = tgt->pnic;
        // The 16-bit ids are little-endian in the page: bytes 34 12 give 0x1234.
        pNvmeTgt->VendorId = static_cast<SD_UINT16>(at(page, 0) | (at(page, 1) << 8));
        pNvmeTgt->SubvendorId = static_cast<SD_UINT16>(at(page, 2) | (at(page, 3) << 8));
        // The lengths come from the destination fields. These are fixed-size copies of raw page
        // bytes, and no terminator is added.
        std::memcpy(pNvmeTgt->Serial, page.data() + kCtrlSerial, sizeof pNvmeTgt->Serial);
        std::memcpy(pNvmeTgt->Model, page.data() + kCtrlModel, sizeof pNvmeTgt->Model);
        std::memcpy(pNvmeTgt->FWRevision, page.data() + kCtrlFwRev, sizeof pNvmeTgt->FWRevision);
        std::memcpy(pNvmeTgt->IEEE_OUI, page.data() + kCtrlOui, sizeof pNvmeTgt->IEEE_OUI);
        std::memcpy(pNvmeTgt->FruGUID, page.data() + kCtrlFruGuid, sizeof pNvmeTgt->FruGUID);
        std::memcpy(pNvmeTgt->NQN, page.data() + kCtrlSubnqn, sizeof pNvmeTgt->NQN);
        pNvmeTgt->ControllerNumber = ctrl->ctrl_no;
        return SD_ERR_NONE;
    });
}

SDStatusCode SDGetNVMeHostInfo(int Device, SD_UINT16 /*HbaDevPortNum*/, NVMEHOSTINFO* pNvmeHost) {
    constexpr const char* kFn = "SDGetNVMeHostInfo";
    if (pNvmeHost == nullptr) return bk::refuse_invalid(kFn, static_cast<std::uint32_t>(Device));
    return bk::port_entry(kFn, Device, SD_ERR_INVALID_HANDLE, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (const SDStatusCode st = nvme_port_check(port.get(), kFn, handle); st != SD_ERR_NONE) return st;
        // The driver answer goes into a separate record first, so the caller's structure stays
        // unchanged if the query fails.
        auto info = make_zeroed<bk::bk_nvme_host_info>();
        if (!info) {
            bk_trace_handle(bk::kDbgError, kFn, handle, "): phost mem alloc failed.");
            return SD_ERR_OUT_OF_MEMORY;
        }
        if (const std::uint32_t st = bkfcapi_get_nvme_host_info(port.get(), info.get()); st != bk::kDrvOk)
            return bk::driver_failed(kFn, handle, st);
        // The answer is copied as one block, which requires equal sizes; a change to only one of
        // the two structures that alters its size stops the build here.
        static_assert(sizeof(NVMEHOSTINFO) == sizeof(bk::bk_nvme_host_info));
        std::memcpy(pNvmeHost, info.get(), sizeof *pNvmeHost);
        return SD_ERR_NONE;
    });
}

}  // extern "C"

// Flash access: device groups, chunked transfers under the flash semaphore,
// block-widened writes, the flash layout table and region resets.
#include "bk_flash.h"

#include "bk_err.h"
#include "bk_event.h"
#include "bk_flash_records.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

using bk::FlashGroup;

// ---------------------------------------------------------------------------
// Data tables

struct LayoutSource {
    FlashGroup group;
    std::uint64_t address;  // 0: fixed table only
};
// Searched linearly by layout_address(). A group without a row gives 0, the same answer as legacy,
// so a new group needs its row here before its table can be read from flash.
constexpr std::array kLayoutSources = std::to_array<LayoutSource>({
    {FlashGroup::legacy, 0},
    {FlashGroup::e, 0x141000},
    {FlashGroup::t, 0x3F1000},
    {FlashGroup::q, 0x3F1000},
    {FlashGroup::converged, 0x3F1000},
    {FlashGroup::dev8031, 0x3F1000},
    {FlashGroup::dev8001, 0x361000},
    {FlashGroup::d, 0x11000},
});

// Columns are region code, size, start and inclusive end: region 0x87 starts at 0x40000 and spans
// 0x8000 bytes, so it ends at 0x47FFF. Rows may overlap, as the 0xFF row covers all the others, so
// the table is a list to look regions up in and not a partition of the flash.
constexpr std::array kQuillLayout = std::to_array<bk_flash_region>({
    {0xFF, 0x100000, 0x0, 0xFFFFF},
    {0x07, 0x40000, 0x0, 0x3FFFF},
    {0x87, 0x8000, 0x40000, 0x47FFF},
    {0x88, 0x8000, 0x48000, 0x4FFFF},
    {0x29, 0x4000, 0x58000, 0x5BFFF},
    {0x2A, 0x4000, 0x5C000, 0x5FFFF},
    {0x01, 0x80000, 0x80000, 0xFFFFF},
});

// Same columns as kQuillLayout. It stands in for the table in flash when a device of group e
// cannot deliver a valid one. Several rows lie inside others: 0x14 to 0x17 fall within 0x08, and
// 0x07 and 0x11 share one range.
constexpr std::array kVeskLayout = std::to_array<bk_flash_region>({
    {0xFF, 0x200000, 0x0, 0x1FFFFF},
    {0x07, 0x40000, 0x0, 0x3FFFF},
    {0x11, 0x40000, 0x0, 0x3FFFF},
    {0x01, 0x40000, 0x80000, 0xBFFFF},
    {0x12, 0x20000, 0xC0000, 0xDFFFF},
    {0xA0, 0x400, 0xE0000, 0xE03FF},
    {0x87, 0x8000, 0xF0000, 0xF7FFF},
    {0x88, 0x8000, 0xF8000, 0xFFFFF},
    {0x13, 0x10000, 0x100000, 0x10FFFF},
    {0x08, 0x10000, 0x120000, 0x12FFFF},
    {0x14, 0x200, 0x120000, 0x1201FF},
    {0x15, 0x200, 0x120200, 0x1203FF},
    {0x16, 0x200, 0x120400, 0x1205FF},
    {0x17, 0x200, 0x120600, 0x1207FF},
    {0x19, 0x10000, 0x130000, 0x13FFFF},
    {0x2B, 0x8000, 0x148000, 0x14FFFF},
    {0x29, 0x4000, 0x170000, 0x173FFF},
    {0x2A, 0x4000, 0x174000, 0x177FFF},
});
// Seven and eighteen entries of 16 bytes each. attach_fixed() narrows this byte size to the 16-bit
// length of the header, so a fixed table has to stay below 64 KiB.
static_assert(sizeof kQuillLayout == 112 && sizeof kVeskLayout == 288);

// These codes lie above 0xFFFF, out of reach of the 16-bit region codes that layout entries are
// compared by. bkfcapi_activate_region() takes them as its region argument, and reset_plan() also
// accepts the firmware, versions and QoS codes as regions in their own right.
constexpr std::uint32_t kResetFirmware = 0x2025C;
constexpr std::uint32_t kResetMgmt = 0x2025D;
constexpr std::uint32_t kResetConvergedNvram = 0x2025E;
constexpr std::uint32_t kResetVersions = 0x20261;
constexpr std::uint32_t kResetQos = 0x20262;

struct ResetSubCode {
    std::uint32_t code;
    std::uint32_t sub_code;
};
// Sub-codes start at 1 because reset_sub_code() returns 0 for a code that is not in this table.
constexpr std::array kResetSubCodes = std::to_array<ResetSubCode>({
    {kResetFirmware, 1},
    {kResetMgmt, 2},
    {kResetConvergedNvram, 3},
    {kResetVersions, 4},
    {kResetQos, 5},
});

// Turns a group into its place in a 32-bit mask, so the numeric value of each enumerator must stay
// below 32.
constexpr std::uint32_t bit(FlashGroup g) { return 1u << static_cast<unsigned>(g); }
constexpr std::uint32_t kAllButLegacy = bit(FlashGroup::e) | bit(FlashGroup::t) | bit(FlashGroup::q) |
                                        bit(FlashGroup::d) | bit(FlashGroup::converged) | bit(FlashGroup::dev8001) |
                                        bit(FlashGroup::dev8031);
constexpr std::uint32_t kDual = bit(FlashGroup::q) | bit(FlashGroup::d);

// Which reset a written region needs, by region code and device. A row
// applies to a device of one of its groups or with its single device id.
struct ResetRule {
    std::array<std::uint32_t, 4> regions;  // unused places 0 (region 0 is never reset)
    // Mask of bit() values. With 0 no group matches, and the row applies through device_id alone.
    std::uint32_t groups;
    std::uint16_t device_id;  // 0: none
    // Has to be a code listed in kResetSubCodes, otherwise bkfcapi_activate_region() rejects the
    // plan as an invalid request.
    std::uint32_t code;
    // Makes bkfcapi_reset_region() repeat the reset on the other ports of the board after the
    // caller's own port.
    bool all_ports;
};
// reset_plan() takes the first row that both lists the region and applies to the device, so row
// order matters where rows share a region. Region 0x97, for example, leads to the firmware reset
// on a converged device and to the management reset on a dev8031 device.
constexpr std::array kResetRules = std::to_array<ResetRule>({
    {{0x01}, bit(FlashGroup::e) | bit(FlashGroup::dev8001) | bit(FlashGroup::t) | kDual, 0, kResetFirmware, true},
    {{0x02}, kDual, 0, kResetFirmware, true},
    {{0x15, 0x17, 0xD5, 0xD7}, bit(FlashGroup::dev8001) | bit(FlashGroup::t) | kDual, 0, kResetFirmware, false},
    {{0x15, 0x17, 0xD5, 0xD7}, bit(FlashGroup::converged), 0, kResetConvergedNvram, false},
    {{0x40, 0x41, 0x45}, bit(FlashGroup::dev8001), 0, kResetMgmt, false},
    {{0x51, 0x53, 0xD9, 0xDB}, kDual, 0, kResetFirmware, false},
    {{0x74}, bit(FlashGroup::converged), 0, kResetFirmware, false},
    {{0x97}, bit(FlashGroup::converged), 0, kResetFirmware, false},
    {{0x97}, bit(FlashGroup::dev8031), 0, kResetMgmt, false},
    {{0xA4}, bit(FlashGroup::dev8031), 0, kResetFirmware, true},
    {{0xAA, 0xAC}, bit(FlashGroup::dev8031), 0, kResetFirmware, false},
    {{0xAA, 0xAC}, 0, 0x8044, kResetConvergedNvram, false},
    {{kResetFirmware}, kAllButLegacy, 0, kResetFirmware, false},
    {{kResetQos}, kAllButLegacy, 0, kResetQos, false},
});

bool rule_lists(const ResetRule& rule, std::uint32_t region) {
    return std::ranges::find(rule.regions, region) != rule.regions.end();
}

bool rule_applies(const ResetRule& rule, std::uint16_t device_id) {
    // The test for a nonzero rule.device_id keeps a device whose own id is 0 from matching the
    // rows that name no device.
    return (rule.groups & bit(bk::flash_group(device_id))) != 0 || (rule.device_id != 0 && rule.device_id == device_id);
}

using bk::handle_of;

void trace_err(const char* fn, const bk_priv_db* pdb, const char* text) {
    bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), text);
}
void trace_err(const char* fn, const bk_priv_db* pdb, const char* text, std::uint64_t number, std::uint8_t radix = 16) {
    bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), text, number, radix);
}

std::span<const bk_flash_region> attached_entries(const bk_priv_db* pdb) {
    if (pdb == nullptr || pdb->hw_info == nullptr) return {};
    const bk_hw_info& hw = *pdb->hw_info;
    // Bounded by both the byte length and the vector, so the span cannot run past the stored
    // entries even if the two disagree. A length of 40 bytes gives two entries, as the incomplete
    // third is dropped.
    const std::size_t n = std::min<std::size_t>(hw.flt_len / sizeof(bk_flash_region), hw.flt.size());
    return {hw.flt.data(), n};
}

// The upper 16 bits of an entry's code carry flags and are masked off before comparing. When a
// code occurs twice the first entry wins. The pointer leads into hw_info->flt and is good only
// until the next attach replaces that vector.
const bk_flash_region* first_entry(const bk_priv_db* pdb, std::uint32_t region) {
    for (const auto& e : attached_entries(pdb))
        if ((e.code & 0xFFFF) == region) return &e;
    return nullptr;
}

// Looks at every entry with the region's code, unlike first_entry(), so a flag set only on a later
// duplicate still counts.
bool any_entry_with(const bk_priv_db* pdb, std::uint32_t region, std::uint32_t flags) {
    return std::ranges::any_of(attached_entries(pdb), [&](const bk_flash_region& e) {
        return (e.code & 0xFFFF) == region && (e.code & flags) != 0;
    });
}

// Clears what a chunk uses of the per-thread record: the fields before the
// data and the first `len` bytes of the data (the span the driver fills on a
// read), so that no byte an earlier transfer left there is taken for data
// (the status is cleared by the call). The rest of the 2 MiB is not touched:
// zeroing it whole cost more than a small read itself.
void clear_chunk(bk::bk_flash_cb& rec, std::uint64_t len) {
    // The caller must keep len within the data array. transfer_chunks() does so by capping each
    // chunk at kFlashChunkBytes.
    std::memset(&rec, 0, offsetof(bk::bk_flash_cb, flash.data));
    std::memset(rec.flash.data, 0, len);
}

// One transfer in chunks of at most 2 MiB through callback 21 or 22; the
// caller holds the flash semaphore. `out` receives what is read, `in` is
// what is written (one of them is empty).
template <bk::CallbackId kCallback>
std::uint64_t transfer_chunks(bk_priv_db* pdb, std::span<std::uint8_t> out, std::span<const std::uint8_t> in,
                              std::uint64_t start_addr) {
    // Fixed at compile time by the callback id, but the branches below are plain ifs, so both
    // compile for both directions. The unused span is merely empty.
    constexpr bool writing = kCallback == bk::kCbWriteFlash;
    const char* fn = writing ? "bkfcapi_write_flash" : "bkfcapi_read_flash";
    const std::uint64_t size = writing ? in.size() : out.size();
    bk::bk_flash_cb* rec = bk::thread_record<bk::bk_flash_cb>();
    if (rec == nullptr) return bk::kDrvNoMemory;
    // With 2 MiB chunks a 5 MiB transfer makes three calls: offsets 0, 2 and 4 MiB with lengths 2,
    // 2 and 1 MiB. The start address and total size are the same in each call and only offset and
    // len change.
    for (std::uint64_t offset = 0; offset < size;) {
        const std::uint64_t len = std::min(size - offset, bk::kFlashChunkBytes);
        if (writing && bk_trace_on(bk::kDbgInfo)) {
            bk_trace(bk::kDbgInfo, fn, ": calling write flash, chunk_len=", len, 10);
            bk_trace(bk::kDbgInfo, fn, ": region_len=", size, 10);
            bk_trace(bk::kDbgInfo, fn, ": len=", len, 10);
        }
        clear_chunk(*rec, writing ? 0 : len);  // a write's span is its data
        // The first lambda fills the request and the second takes the reply. Both use the current
        // offset, so each chunk lands at its own place in the caller's buffer.
        const std::uint32_t status = bk::call_driver_on<kCallback>(
            *rec, pdb, fn,
            [&](bk::bk_flash_cb& r) {
                r.flash.region_len = size;
                r.flash.start_addr = start_addr;
                r.flash.offset = offset;
                r.flash.len = len;
                if (writing) std::memcpy(r.flash.data, in.data() + offset, len);
            },
            [&](const bk::bk_flash_cb& r) {
                if (!writing) std::memcpy(out.data() + offset, r.flash.data, len);
            });
        // The first failing chunk ends the transfer. Earlier chunks are not undone and the caller
        // is not told how many went through, so after an error a read buffer may be partly filled
        // and a flash range partly written.
        if (status != bk::kDrvOk) {
            trace_err(fn, pdb, writing ? "): write flash callback failed." : "): read flash callback failed.");
            return status;
        }
        offset += len;
    }
    return bk::kDrvOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Groups, tables and pure helpers

namespace bk {

// Translates the driver status into an SDK status. bkfcapi_reset_region() also returns 0 when the
// plan asks for no reset, so a result without error does not prove that a reset took place.
SDStatusCode reset_region(bk_priv_db* pdb, const char* func, std::uint32_t handle, std::uint32_t region) {
    const auto st = bkfcapi_reset_region(pdb, region);
    if (st == kDrvOk) return SD_ERR_NONE;
    bk_trace_handle(kDbgError, func, handle, "): Reset failed for Region=", region, 16);
    return SDXlateSDMErr(st, 0);
}

FlashGroup flash_group(const bk_priv_db& pdb) {
    // A device without hardware information is treated as legacy.
    return pdb.hw_info != nullptr ? flash_group(pdb.hw_info->device_id) : FlashGroup::legacy;
}

std::span<const bk_flash_region> quill_layout() { return kQuillLayout; }
std::span<const bk_flash_region> vesk_layout() { return kVeskLayout; }

// Returns 0 for legacy and for a group without a row. bkfcapi_set_flash_layout() handles legacy
// devices before it asks, so that 0 is not used as their read address.
std::uint64_t layout_address(FlashGroup group) {
    const auto it = std::ranges::find(kLayoutSources, group, &LayoutSource::group);
    return it != kLayoutSources.end() ? it->address : 0;
}

LayoutCheck check_layout(std::span<const std::uint8_t> table) {
    // Must come first: the header reads below need these bytes, and the subtraction in the length
    // test would wrap around on a shorter table.
    if (table.size() < kLayoutHeaderBytes) return LayoutCheck::bad_length;
    const std::uint16_t version = le16(table.data());
    const std::uint16_t length = le16(table.data() + 2);
    // Bounds the length before the sum uses it, so the loop stays inside the table. Erased flash,
    // which reads as all ones, is turned away here as a bad length before its version is looked
    // at.
    if (length == 0 || length == 0xFFFF || length > table.size() - kLayoutHeaderBytes) return LayoutCheck::bad_length;
    if (version != 1) return LayoutCheck::bad_version;
    std::uint16_t sum = 0;
    const std::size_t words = (std::size_t{length} + kLayoutHeaderBytes) / 2;
    // The sum wraps at 16 bits and covers the header with its checksum field as well as the
    // entries. If all the other words add up to 0x1234, the checksum has to be 0xEDCC, since
    // together they make 0x10000, which wraps to 0.
    for (std::size_t i = 0; i < words; ++i) sum = static_cast<std::uint16_t>(sum + le16(table.data() + 2 * i));
    return sum == 0 ? LayoutCheck::ok : LayoutCheck::bad_checksum;
}

// Widens a byte range to whole blocks. Start 0x1234, size 0x100 and block 0x1000 give first 0x1000
// and end 0x1334; the remainder 0x334 adds 0xCCC, so last is 0x2000 and the span is 0x1000 bytes
// long.
std::optional<BlockSpan> block_span(std::uint64_t start, std::uint64_t size, std::uint64_t block) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // A block of 0 would divide by zero below, and comparing against the room left above start
    // detects an overflowing end without computing it.
    if (block == 0 || size > kMax - start) return std::nullopt;
    const std::uint64_t first = start / block * block;
    const std::uint64_t end = start + size;
    const std::uint64_t rem = end % block;
    // Rounding up can overflow even when the end itself fits, so it gets a check of its own.
    if (rem != 0 && block - rem > kMax - end) return std::nullopt;
    const std::uint64_t last = rem == 0 ? end : end + (block - rem);
    return BlockSpan{first, last - first};
}

// A result of 0 means the code has no sub-code, and bkfcapi_activate_region() refuses the request
// on it.
std::uint32_t reset_sub_code(std::uint32_t reset_code) {
    const auto it = std::ranges::find(kResetSubCodes, reset_code, &ResetSubCode::code);
    return it != kResetSubCodes.end() ? it->sub_code : 0;
}

ResetPlan reset_plan(std::uint32_t region, std::uint16_t device_id) {
    // Tested ahead of the device group, so this reset applies to legacy devices as well and covers
    // all ports.
    if (region == kResetVersions) return {ResetPlan::reset, kResetVersions, true};
    if (flash_group(device_id) == FlashGroup::legacy) return {};
    bool listed = false;
    for (const auto& rule : kResetRules) {
        if (!rule_lists(rule, region)) continue;
        // Separates two ways of finding no reset. Region 0x74 on a device of group e is listed but
        // not for that device, which the caller traces; region 0x29 is in no rule and is passed
        // over silently.
        listed = true;
        if (rule_applies(rule, device_id)) return {ResetPlan::reset, rule.code, rule.all_ports};
    }
    return {listed ? ResetPlan::not_for_device : ResetPlan::nothing, 0, false};
}

// ---------------------------------------------------------------------------
// Flash semaphore and transfers

FlashLock::FlashLock() {
    // A constructor cannot return the failure, so whoever creates the lock must test held() before
    // touching the flash.
    if (bkfcapi_get_flash_sem() != 0) return;
    held_ = bkfcapi_sem_timed_wait(api_flash_sem_id, kFlashSemWait) == 0;
}

FlashLock::~FlashLock() {
    // Signals only what was acquired. An extra signal would raise the counter above 1 and let two
    // holders in at once.
    if (held_ && bkfcapi_sem_signal(api_flash_sem_id) != 0)
        bk_trace(kDbgError, "bkfcapi_flash_unlock", "): Flash unlock failed.");
}

// The caller must already hold the flash semaphore; nothing here takes or checks it.
std::uint64_t read_flash_held(bk_priv_db* pdb, std::span<std::uint8_t> out, std::uint64_t start_addr) {
    if (pdb == nullptr || out.empty() || out.data() == nullptr) return kDrvInvalidRequest;
    return transfer_chunks<kCbReadFlash>(pdb, out, {}, start_addr);
}

std::uint64_t write_flash_held(bk_priv_db* pdb, std::span<const std::uint8_t> data, std::uint64_t start_addr) {
    constexpr const char* fn = "bkfcapi_write_flash";
    if (pdb == nullptr || data.empty() || data.data() == nullptr) return kDrvInvalidRequest;
    // Missing hardware information leaves the block size 0, which block_span() refuses, so the
    // write fails before any driver call.
    const std::uint64_t block = pdb->hw_info != nullptr ? pdb->hw_info->flash_block_size : 0;
    const auto span = block_span(start_addr, data.size(), block);
    if (!span) {
        // The same message covers a range that does not fit in 64 bits, in which case the block
        // size it prints may be valid.
        trace_err(fn, pdb, "): invalid flash block size=", block, 10);
        return kDrvInvalidRequest;
    }
    // A range that already consists of whole blocks goes straight to the driver, without the extra
    // read and copy.
    if (span->start == start_addr && span->length == data.size())
        return transfer_chunks<kCbWriteFlash>(pdb, {}, data, start_addr);

    // An unaligned write rewrites the whole blocks it touches.
    std::vector<std::uint8_t> blocks;
    // The buffer holds the whole widened span and can be large, so a failed allocation becomes a
    // status instead of an exception passing through the callers.
    try {
        blocks.resize(span->length);
    } catch (const std::exception&) {
        trace_err(fn, pdb, "): local_buf alloc failed.");
        return kDrvNoMemory;
    }
    // Fetches the bytes around the caller's data so that they are written back unchanged. It has
    // to be the variant that takes no lock: the semaphore counts to one, and bkfcapi_read_flash()
    // would wait for the very lock this caller holds.
    if (const auto st = read_flash_held(pdb, blocks, span->start); st != kDrvOk) {
        trace_err(fn, pdb, "): read flash failed. status=", st);
        return st;
    }
    // Lays the new data over the old at its distance from the block start: a write to 0x1234 with
    // 0x1000 blocks begins at index 0x234.
    std::ranges::copy(data, blocks.begin() + static_cast<std::ptrdiff_t>(start_addr - span->start));
    return transfer_chunks<kCbWriteFlash>(pdb, {}, blocks, span->start);
}

}  // namespace bk

std::uint64_t bkfcapi_read_flash(bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint64_t size, std::uint64_t start_addr) {
    // Arguments are checked before locking, so a bad call does not wait for the semaphore, which
    // can take up to ten minutes.
    if (pdb == nullptr || pbuffer == nullptr || size == 0) return bk::kDrvInvalidRequest;
    const bk::FlashLock lock;
    if (!lock.held()) {
        trace_err("bkfcapi_read_flash", pdb, "): Flash lock failed.");
        return bk::kDrvRefused;
    }
    return bk::read_flash_held(pdb, {pbuffer, size}, start_addr);
}

std::uint64_t bkfcapi_write_flash(bk_priv_db* pdb, const std::uint8_t* pbuffer, std::uint64_t size,
                                  std::uint64_t start_addr) {
    if (pdb == nullptr || pbuffer == nullptr || size == 0) return bk::kDrvInvalidRequest;
    // Held until the function returns, so the read and the rewrite of an unaligned write happen
    // under one lock. Another process using the same semaphore cannot change the surrounding bytes
    // in between.
    const bk::FlashLock lock;
    if (!lock.held()) {
        trace_err("bkfcapi_write_flash", pdb, "): Flash lock failed.");
        return bk::kDrvRefused;
    }
    return bk::write_flash_held(pdb, {pbuffer, size}, start_addr);
}

// ---------------------------------------------------------------------------
// Layout table

namespace {

// Keeps the entries, their length in bytes and the header in step; attached_entries() relies on
// the first two. The vector is assigned first, so if that throws, the length and header still have
// their old values.
void attach(bk_hw_info& hw, std::span<const bk_flash_region> entries, bk_flt_header header) {
    hw.flt.assign(entries.begin(), entries.end());
    hw.flt_len = static_cast<std::uint32_t>(entries.size() * sizeof(bk_flash_region));
    hw.flt_header = header;
}

void attach_fixed(bk_hw_info& hw, std::span<const bk_flash_region> table) {
    // A fixed table has no header in flash, so one is made up with just the length filled in.
    bk_flt_header header{};
    header.length = static_cast<std::uint16_t>(table.size_bytes());
    attach(hw, table, header);
}

// Call it only on a table that check_layout() accepted: the length is used here without another
// bounds check. Values are decoded byte by byte as little endian, independent of the host's order
// and alignment.
void attach_read(bk_hw_info& hw, std::span<const std::uint8_t> table) {
    bk_flt_header header{};
    header.version = bk::le16(table.data());
    header.length = bk::le16(table.data() + 2);
    header.checksum = bk::le16(table.data() + 4);
    header.reserved = bk::le16(table.data() + 6);
    // Built apart from hw, so a failed allocation leaves the attached table untouched. A length
    // that is not a multiple of 16 loses its tail: 40 bytes give two entries.
    std::vector<bk_flash_region> entries(header.length / sizeof(bk_flash_region));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint8_t* p = table.data() + bk::kLayoutHeaderBytes + i * sizeof(bk_flash_region);
        entries[i] = {bk::le32(p), bk::le32(p + 4), bk::le32(p + 8), bk::le32(p + 12)};
    }
    hw.flt = std::move(entries);
    hw.flt_len = header.length;
    hw.flt_header = header;
}

}  // namespace

// Returns 0 once a table is attached and 1 otherwise, leaving any earlier table in place on
// failure. Apart from legacy devices it reads through bkfcapi_read_flash(), which takes the flash
// semaphore, so it must not be called while a FlashLock is held.
std::uint64_t bkfcapi_set_flash_layout(bk_priv_db* pdb) {
    constexpr const char* fn = "bkfcapi_set_flash_layout";
    if (pdb == nullptr || pdb->hw_info == nullptr) return 1;
    bk_hw_info& hw = *pdb->hw_info;
    try {
        const FlashGroup group = bk::flash_group(hw.device_id);
        if (group == FlashGroup::legacy) {
            attach_fixed(hw, kQuillLayout);
            return 0;
        }
        std::vector<std::uint8_t> table(bk::kLayoutReadBytes);
        const std::uint64_t st = bkfcapi_read_flash(pdb, table.data(), table.size(), bk::layout_address(group));
        if (st != bk::kDrvOk) {
            trace_err(fn, pdb, "): read flash failed.");
        } else {
            // Only a valid table returns from here. The other results are traced and go on to the
            // fallback below, just like a failed read.
            switch (bk::check_layout(table)) {
            case bk::LayoutCheck::ok: attach_read(hw, table); return 0;
            case bk::LayoutCheck::bad_length: trace_err(fn, pdb, "): Invalid flt header length."); break;
            case bk::LayoutCheck::bad_version: trace_err(fn, pdb, "): Invalid flt header version."); break;
            case bk::LayoutCheck::bad_checksum: trace_err(fn, pdb, "): Invalid flt checksum."); break;
            }
        }
        // Only this group has a fixed table to fall back on; the remaining groups report failure.
        if (group == FlashGroup::e) {
            attach_fixed(hw, kVeskLayout);
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        // Reached from the read buffer or from attaching either kind of table. An allocation
        // failure during the read path skips the fallback, even for group e.
        trace_err(fn, pdb, "): flash flt alloc failed.");
        return 1;
    }
}

std::uint64_t bkfcapi_map_region(const bk_priv_db* pdb, std::uint32_t region, std::uint64_t* start_addr,
                                 std::uint64_t* region_size) {
    // Both outputs are optional and are zeroed first, so a failed lookup leaves 0 and not an old
    // value. With kQuillLayout attached, region 0x87 yields start 0x40000 and size 0x8000.
    if (start_addr != nullptr) *start_addr = 0;
    if (region_size != nullptr) *region_size = 0;
    const bk_flash_region* e = first_entry(pdb, region);
    // An entry of size 0 counts as no region at all.
    if (e == nullptr || e->size == 0) return 1;
    if (start_addr != nullptr) *start_addr = e->start;
    if (region_size != nullptr) *region_size = e->size;
    return 0;
}

std::uint64_t bkfcapi_is_readonly_region(const bk_priv_db* pdb, std::uint32_t region) {
    // The result reads like a status: 0 means read-only and 1 means not. An unknown region or a
    // missing table also gives 1, as do the fixed tables, whose codes carry no flag bits.
    return any_entry_with(pdb, region, 0x10000) ? 0 : 1;
}

std::uint64_t bkfcapi_is_region_reset_needed(const bk_priv_db* pdb, std::uint32_t region) {
    // Either of the two flag bits is enough, and 0 again means yes. This reads the attached table
    // only; reset_plan() decides from its own rules and does not consult these flags.
    return any_entry_with(pdb, region, 0x60000) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Region resets

std::int32_t bkfcapi_activate_region(bk_priv_db* pdb, std::uint32_t region) {
    constexpr const char* fn = "bkfcapi_activate_region";
    const std::uint32_t sub_code = bk::reset_sub_code(region);
    // The region expected here is one of the reset codes and not a flash region: kResetQos maps to
    // sub-code 5, while 0x01 has no sub-code and is refused.
    if (sub_code == 0 || pdb == nullptr) return bk::kDrvInvalidRequest;
    // The reply handler is empty because the status is the only result used.
    const std::uint32_t status = bk::call_driver<bk::bk_reset_fw_cb>(
        pdb, fn, [sub_code](bk::bk_reset_fw_cb& r) { r.sub_code = sub_code; }, [](const bk::bk_reset_fw_cb&) {});
    if (status != bk::kDrvOk) trace_err(fn, pdb, "): reset fw failed. status=", status);
    return static_cast<std::int32_t>(status);
}

std::uint32_t bkfcapi_reset_region(bk_priv_db* pdb, std::uint32_t Region) {
    constexpr const char* fn = "bkfcapi_reset_region";
    if (pdb == nullptr) return bk::kDrvInvalidRequest;
    const std::uint16_t device_id = pdb->hw_info != nullptr ? pdb->hw_info->device_id : 0;
    // The plan rests on the region and device id alone, so it is settled before any driver call.
    // Missing hardware information counts as device id 0.
    const bk::ResetPlan plan = bk::reset_plan(Region, device_id);
    if (plan.kind == bk::ResetPlan::not_for_device) trace_err(fn, pdb, "): Invalid Region for reset, Region=", Region);
    // A region that needs no reset, or has none for this device, ends as success; the second case
    // has just been traced.
    if (plan.kind != bk::ResetPlan::reset) return 0;

    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), ": Performing Region reset.");
    // The caller's own port goes first. If it fails, the other ports are left alone.
    if (const auto st = static_cast<std::uint32_t>(bkfcapi_activate_region(pdb, plan.code)); st != 0) {
        trace_err(fn, pdb, "): activation callback failed. status=", st);
        return st;
    }
    if (plan.all_ports) {
        bk_priv_db* other = bkfcapi_get_other_port_pdb_from_pdb(pdb);
        // A board without a second port is traced but still counts as success, since the caller's
        // own port has been reset.
        if (other == nullptr) {
            trace_err(fn, pdb, "): port 1 does not present.");
            return 0;
        }
        // A failure here is returned although the first port has already been reset; nothing is
        // rolled back.
        if (const auto st = static_cast<std::uint32_t>(bkfcapi_activate_region(other, plan.code)); st != 0) {
            trace_err(fn, pdb, ": activation callback failed for port 1. status=", st);
            return st;
        }
        if (bk::device_has(device_id, bk::cap::quad_port_reset)) {
            // The traces number the ports from 0. Every port of the board not
            // yet reset follows, whichever port the reset started from.
            struct Quad {
                std::uint8_t port_num;
                const char* missing;
                const char* failed;
            };
            constexpr std::array<Quad, 4> quads{{
                {1, "): port 0 does not present.", ": activation callback failed for port 0. status="},
                {2, "): port 1 does not present.", ": activation callback failed for port 1. status="},
                {3, "): port 2 does not present.", ": activation callback failed for port 2. status="},
                {4, "): port 3 does not present.", ": activation callback failed for port 3. status="},
            }};
            for (const auto& q : quads) {
                // Skips the port that was reset first. If the caller is port 1 and its partner is
                // port 2, the loop passes over 1 by number and 2 by pointer, then resets 3 and 4.
                if (pdb->hw_info != nullptr && pdb->hw_info->port_num == q.port_num) continue;
                bk_priv_db* port = bkfcapi_get_quad_port_pdb_from_pdb(pdb, q.port_num);
                // Comparing before the null test is sound because other is known to be non-null
                // here, so a missing port cannot be mistaken for it.
                if (port == other) continue;
                if (port == nullptr) {
                    trace_err(fn, pdb, q.missing);
                    return 0;
                }
                if (const auto st = static_cast<std::uint32_t>(bkfcapi_activate_region(port, plan.code)); st != 0) {
                    trace_err(fn, pdb, q.failed, st);
                    return st;
                }
            }
        }
    }
    // The status is a literal 0 because each failed activation has already returned above.
    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): activation ok. status=", 0, 16);
    return 0;
}

// VPD and FRU version refresh after a boot-code or firmware image was
// written to flash.
#include "bk_vpdrefresh.h"

#include "bk_flash.h"
#include "bk_nvram.h"
#include "bk_port.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using bk::FlashGroup;

// ---------------------------------------------------------------------------
// Data tables

constexpr const char* kVpdFn = "bkfcapi_update_vpd_versions";
constexpr const char* kFruFn = "bkfcapi_fill_and_update_fru_versions";
constexpr const char* kPulseFn = "bkfcapi_pulse_fru_status";

// VPD image: resource tags and the version keywords' code types.
constexpr std::uint8_t kTagIdString = 0x82;
constexpr std::uint8_t kTagReadOnly = 0x90;
// Both walks step over just the three header bytes of a read-only or read-write tag, so the
// keywords inside it are visited one by one. An ID string is skipped whole instead.
constexpr std::uint8_t kTagReadWrite = 0x91;
constexpr std::uint8_t kTagEnd = 0x78;
// One size serves two layouts: a resource tag is a tag byte plus a 16-bit little-endian length, a
// keyword is two letters plus a one-byte length.
constexpr std::size_t kKeywordHeader = 3;
constexpr std::uint8_t kCodeX86 = 0;
constexpr std::uint8_t kCodeFCode = 1;
constexpr std::uint8_t kCodeEfi = 3;
constexpr std::uint32_t kVpdFirmwareText = 21;  // at most 20 characters and the terminator

// Where the VPD of a flash-VPD adapter lives: this function's copy and the
// other function's.
constexpr std::uint32_t kVpdRegionOwn = 0x14;
constexpr std::uint32_t kVpdRegionOther = 0x16;

// Writes are retried while the driver is busy.
constexpr int kWriteAttempts = 11;
// Waits fall only between tries, so 11 attempts sleep at most 10 times: 200 seconds for one PCI
// function, and up to 400 when the other function's write stays busy as well. The calling thread
// blocks for that time.
constexpr auto kBusyWait = std::chrono::seconds(20);

// The FRU EEPROM and its status register on the two-wire bus.
constexpr std::uint16_t kFruDevice = 0xA0;
constexpr std::uint16_t kFruStatusDevice = 0xE0;
constexpr std::uint16_t kFruOption = 0x2000;
constexpr std::uint16_t kFruStatusRead = 0x0;
constexpr std::uint16_t kFruStatusWrite = 0x1;
constexpr std::uint8_t kFruStatusBit = 0x10;
constexpr std::uint32_t kFruFirmwareText = 16;  // at most 15 characters and the terminator
constexpr std::uint32_t kFruBootText = 16;

// The boot-code records of region 0x07, in the order they are written.
struct FruBootRecord {
    // Selects the image that boot_version looks up; `type` is the letter that ends the record's
    // text, after "T:".
    std::uint8_t code_type;
    char type;
    std::uint16_t offset;
    // Traced when the image lacks this code type, which skips just this record; `failed` goes with
    // a refused write, which ends the whole update.
    const char* not_found;
    const char* failed;
};
// The offsets step down by 0x24 (36) bytes and the firmware record at 0x406 lies one more step
// below, so a record longer than 36 bytes would run into its neighbour.
constexpr std::array<FruBootRecord, 3> kFruBootRecords{{
    {kCodeX86, 'B', 0x472, "): BIOS version not found.", "): set FRU BIOS version failed. status="},
    {kCodeFCode, 'F', 0x44E, "): FCODE version not found.", "): set FRU FCODE version failed. status="},
    {kCodeEfi, 'E', 0x42A, "): EFI version not found.", "): set FRU EFI version failed. status="},
}};
constexpr std::uint16_t kFruFirmwareOffset = 0x406;
constexpr std::uint32_t kRegionFirmware = 0x01;
constexpr std::uint32_t kRegionBootCode = 0x07;

using bk::handle_of;

using bk::device_id_of;

// ---------------------------------------------------------------------------
// The keyword walk

std::optional<std::string> boot_version(std::span<const std::uint8_t> image, std::uint8_t code_type,
                                        std::uint32_t size) {
    std::vector<char> text(size, '\0');
    // Success is 0 here, while the firmware lookup in firmware_version reports success as 1; the
    // two tests are not interchangeable.
    if (bkfcapi_get_bootcode_version(image, code_type, text.data(), size) != 0) return std::nullopt;
    return std::string(text.data());
}

std::optional<std::string> firmware_version(std::span<const std::uint8_t> image, std::uint32_t region,
                                            std::uint32_t size) {
    std::vector<char> text(size, '\0');
    if (bkfcapi_get_ombra_fw_version(image, text.data(), size, nullptr, region) != 1) return std::nullopt;
    return std::string(text.data());
}

// The record's whole data field: the text, zero-filled after it.
void put_padded(std::span<std::uint8_t> data, std::string_view text) {
    // Text longer than the field is cut and then has no terminator. "1.2" in a field of 5 bytes
    // becomes '1', '.', '2', 0, 0.
    const std::size_t n = std::min(data.size(), text.size());
    std::copy_n(text.begin(), n, data.begin());
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(n), data.end(), std::uint8_t{0});
}

// The text and its terminator, as far as the field holds them; the bytes
// after that stay as they were.
void put_terminated(std::span<std::uint8_t> data, std::string_view text) {
    // The extra 1 makes room for the terminator. "1.2" in a field of 5 bytes writes 4 and keeps
    // the fifth; a field of 3 bytes takes the text alone.
    const std::size_t n = std::min(data.size(), text.size() + 1);
    for (std::size_t i = 0; i < n; ++i) data[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

// Fills one "V" keyword, chosen by its second letter. A version the image did not supply, or an
// unknown letter, is traced and leaves the field as it was; neither stops the rewrite, so the
// remaining keywords are still handled.
void put_version(std::span<std::uint8_t> data, std::uint8_t which, const bk::ImageVersions& v, std::uint32_t handle) {
    const auto missing = [handle](const char* text) { bk_trace_handle(bk::kDbgError, kVpdFn, handle, text); };
    switch (which) {
    case '1':
        if (v.efi)
            put_padded(data, *v.efi);
        else
            missing("): efi image not found.");
        return;
    case '3':
        if (v.firmware)
            put_terminated(data, *v.firmware);
        else
            missing("): fw image not found.");
        return;
    case '4':
        if (v.bios)
            put_padded(data, *v.bios);
        else
            missing("): bios image not found.");
        return;
    case '5':
        if (v.fcode)
            put_padded(data, *v.fcode);
        else
            missing("): fcode version not found.");
        return;
    default: {
        const std::string text = std::string("): unrecognized version=") + static_cast<char>(which);
        bk_trace_handle(bk::kDbgError, kVpdFn, handle, text.c_str());
        return;
    }
    }
}

// Stores the "RV" byte so that the 8-bit sum from the first byte through it
// is 0.
bk::VpdRewrite store_checksum(std::span<std::uint8_t> image, std::uint32_t handle) {
    const std::size_t len = image.size();
    // Kept modulo 256 by the casts below, which is all the checksum needs.
    std::uint8_t sum = 0;
    std::size_t at = 0;
    while (at < len) {
        const std::uint8_t code = image[at];
        // An end tag reached before an "RV" keyword with data leaves the image without a new
        // checksum and still counts as ok.
        if (code == kTagEnd) return bk::VpdRewrite::ok;
        if (code == kTagReadOnly || code == kTagReadWrite) {
            if (len - at < kKeywordHeader) break;
            // The tag's header bytes belong to the sum even though its length is not used to skip
            // anything.
            sum = static_cast<std::uint8_t>(sum + bk::byte_sum(image.subspan(at, kKeywordHeader)));
            at += kKeywordHeader;
            continue;
        }
        if (len - at < kKeywordHeader) break;
        // The ID string's length is read from two bytes, any other record's from the third byte
        // alone, so n covers header and data together.
        const std::size_t n = kKeywordHeader + (code == kTagIdString ? bk::le16(&image[at + 1]) : image[at + 2]);
        // An "RV" of length 0 has no byte to hold the checksum, so it is summed and passed over
        // like any other keyword.
        if (code == 'R' && image[at + 1] == 'V' && n > kKeywordHeader) {
            // Only the first data byte of "RV" has to lie inside the image; the rest of its data
            // may reach past the end, since nothing after the checksum byte is touched.
            if (len - at <= kKeywordHeader) break;
            sum = static_cast<std::uint8_t>(sum + bk::byte_sum(image.subspan(at, kKeywordHeader)));
            // The negated sum brings the total to 0 modulo 256: a sum of 0xF3 stores 0x0D, and
            // 0xF3 + 0x0D = 0x100. The byte's old value is never added, so it does not matter what
            // it held.
            image[at + kKeywordHeader] = static_cast<std::uint8_t>(-sum);
            return bk::VpdRewrite::ok;
        }
        if (len - at < n) break;
        sum = static_cast<std::uint8_t>(sum + bk::byte_sum(image.subspan(at, n)));
        at += n;
    }
    bk_trace_handle(bk::kDbgError, kVpdFn, handle, "): exceeding vpd buf size during chksum. bidx=", at, 10);
    return bk::VpdRewrite::past_end;
}

// ---------------------------------------------------------------------------
// VPD transfers

bool refused(const bk_priv_db& pdb) { return bk::device_has(device_id_of(pdb), bk::cap::vpd_refresh_refused); }

// Adapters that keep their VPD in flash regions 0x14 and 0x16.
bool vpd_in_flash(const bk_priv_db& pdb) {
    switch (bk::flash_group(pdb)) {
    case FlashGroup::dev8001:
    case FlashGroup::t:
    case FlashGroup::q:
    case FlashGroup::d: return true;
    default: return false;
    }
}

// Start of a VPD region that holds the whole image, or nullopt.
std::optional<std::uint64_t> vpd_region(const bk_priv_db* pdb, std::uint32_t region) {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    // A region smaller than the refresh size counts as unmapped, because the flash path reads and
    // writes the image as one block from the region's start.
    if (bkfcapi_map_region(pdb, region, &start, &size) != 0 || size < bk::kVpdRefreshBytes) return std::nullopt;
    return start;
}

// Runs `attempt` until it answers anything but busy, at most kWriteAttempts
// times, waiting kBusyWait between tries.
template <class Attempt>
std::uint64_t while_busy(Attempt&& attempt) {
    // Starting as busy means that busy is also the answer when every try was busy; callers then
    // report it like any other failed write.
    std::uint64_t st = bk::kDrvBusy;
    for (int i = 0; i < kWriteAttempts; ++i) {
        if (i > 0) brenik::timeseam::sleep_for(kBusyWait);
        st = attempt();
        if (st != bk::kDrvBusy) break;
    }
    return st;
}

// Result of refreshing this function's copy. With `written` false, `status` becomes the return
// value of the whole refresh and the other function is left alone; with `written` true, the image
// buffer holds what was written and is passed on to write_other.
struct Outcome {
    std::uint32_t status;  // what the refresh returns when it stops here
    bool written;
};

Outcome stop(std::uint32_t status) { return {status, false}; }

// Traces the text and turns any driver status into the plain failure code 1.
std::uint32_t update_failed(const bk_priv_db* pdb, const char* text) {
    bk_trace_handle(bk::kDbgError, kVpdFn, handle_of(pdb), text);
    return 1;
}

// Flash path: the read, the rewrite and the write of this function's copy
// under one hold of the flash semaphore, so that no writer in between is
// lost; a busy answer gives the hold up for the wait, and the next attempt
// reads again.
Outcome refresh_own_in_flash(bk_priv_db* pdb, const bk::ImageVersions& versions, std::vector<std::uint8_t>& image) {
    const auto start = vpd_region(pdb, kVpdRegionOwn);
    if (!start) return stop(update_failed(pdb, "): map region failed for port 0."));
    // Carries a failure that must end the retries. The lambda then answers kDrvOk to leave
    // while_busy, so this has to be looked at before `st`; otherwise a failed read or rewrite
    // would pass for a finished write.
    std::optional<std::uint32_t> early;
    const std::uint64_t st = while_busy([&]() -> std::uint64_t {
        // The lock's scope is one attempt. Declared outside the lambda, it would stay held through
        // the 20-second waits.
        const bk::FlashLock lock;
        // A lock that is not obtained is answered as refused rather than busy, so it is not
        // retried and the refresh ends with 1.
        if (!lock.held()) {
            bk_trace_handle(bk::kDbgError, kVpdFn, handle_of(pdb), "): Flash lock failed.");
            return bk::kDrvRefused;
        }
        // Each attempt overwrites the buffer with the current flash contents, so the rewrite below
        // starts from fresh data and not from an earlier attempt's result. A busy answer from the
        // read itself is not retried.
        if (const auto rd = bk::read_flash_held(pdb, image, *start); rd != bk::kDrvOk) {
            bk_trace_handle(bk::kDbgError, kVpdFn, handle_of(pdb), "): get vpd failed, status=", rd, 16);
            early = static_cast<std::uint32_t>(rd);
            return bk::kDrvOk;
        }
        if (bk::rewrite_vpd_versions(image, versions, handle_of(pdb)) != bk::VpdRewrite::ok) {
            early = 1;
            return bk::kDrvOk;
        }
        return bk::write_flash_held(pdb, image, *start);
    });
    // A read failure returns the driver's own status, a rewrite failure 1.
    if (early) return stop(*early);
    if (st != bk::kDrvOk) return stop(update_failed(pdb, "): vpd update failed for port 0."));
    return {0, true};
}

// Callback path: the driver's VPD, at most kVpdRefreshBytes of it.
Outcome refresh_own_by_callback(bk_priv_db* pdb, const bk::ImageVersions& versions, std::vector<std::uint8_t>& image) {
    // Goes in as the buffer's capacity and comes back as the length of the VPD.
    auto length = static_cast<std::uint32_t>(image.size());
    if (const auto rd = bkfcapi_get_vpd(pdb, image.data(), &length); rd != bk::kDrvOk) {
        bk_trace_handle(bk::kDbgError, kVpdFn, handle_of(pdb), "): get vpd failed, status=", rd, 16);
        return stop(rd);
    }
    // The cap keeps a reported length above the capacity from growing the buffer. The shortened
    // image is also what the other function receives later.
    image.resize(std::min<std::size_t>(length, bk::kVpdRefreshBytes));
    if (bk::rewrite_vpd_versions(image, versions, handle_of(pdb)) != bk::VpdRewrite::ok) return stop(1);
    // Only the write is repeated here, with the image already rewritten; unlike the flash path,
    // the VPD is not read again between tries.
    const std::uint64_t st = while_busy(
        [&] { return std::uint64_t{bkfcapi_set_vpd(pdb, image.data(), static_cast<std::uint32_t>(image.size()))}; });
    if (st != bk::kDrvOk) return stop(update_failed(pdb, "): vpd update failed for port 0."));
    return {0, true};
}

// The same image to the adapter's other PCI function.
std::uint32_t write_other(bk_priv_db* pdb, bool in_flash, std::span<const std::uint8_t> image) {
    // An adapter without a second function is a normal case: it is traced as information and the
    // refresh succeeds.
    bk_priv_db* other = bkfcapi_get_other_port_pdb_from_pdb(pdb);
    if (other == nullptr) {
        bk_trace_handle(bk::kDbgInfo, kVpdFn, handle_of(pdb), "): port 1 does not present.");
        return 0;
    }
    std::uint64_t st = 0;
    if (in_flash) {
        // The region is mapped through the other function's handle, while failures are traced
        // under the handle of the function that started the refresh.
        const auto start = vpd_region(other, kVpdRegionOther);
        if (!start) return update_failed(pdb, "): map region failed for port 1.");
        st = while_busy([&] { return bkfcapi_write_flash(other, image.data(), image.size(), *start); });
    } else {
        st = while_busy([&] {
            return std::uint64_t{bkfcapi_set_vpd(other, image.data(), static_cast<std::uint32_t>(image.size()))};
        });
    }
    // A failure here returns 1 although this function's own copy has already been written; nothing
    // is rolled back.
    if (st != bk::kDrvOk) return update_failed(pdb, "): vpd update failed for port 1.");
    return 0;
}

// ---------------------------------------------------------------------------
// FRU records

std::uint32_t write_fru_record(const bk_priv_db* pdb, std::uint16_t offset, std::string_view version, char type) {
    const auto record = bk::fru_record(version, type);
    return bkfcapi_set_i2c_buffer(pdb, kFruDevice, offset, kFruOption, static_cast<std::uint16_t>(record.size()),
                                  record.data());
}

// Passes the driver's status through, where update_failed would flatten it to 1, so callers of the
// FRU functions see the real code.
std::uint32_t fru_failed(const bk_priv_db* pdb, const char* fn, const char* text, std::uint32_t status) {
    bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), text, status, 16);
    return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure steps

namespace bk {

ImageVersions image_versions(std::span<const std::uint8_t> image, std::uint32_t region) {
    ImageVersions v;
    // With no image every version stays absent. The VPD refresh still runs then: the version
    // fields keep their contents and the checksum is computed anew.
    if (image.empty()) return v;
    v.efi = boot_version(image, kCodeEfi, kVpdFirmwareText);
    v.firmware = firmware_version(image, region, kVpdFirmwareText);
    v.bios = boot_version(image, kCodeX86, kVpdFirmwareText);
    v.fcode = boot_version(image, kCodeFCode, kVpdFirmwareText);
    return v;
}

// Edits the image in place and leaves the checksum to last, since it covers the bytes just
// changed. On past_end some version fields may already be altered without a matching checksum, so
// the image must not be written; both refresh paths stop there.
VpdRewrite rewrite_vpd_versions(std::span<std::uint8_t> image, const ImageVersions& versions, std::uint32_t handle) {
    const std::size_t len = image.size();
    std::size_t at = 0;
    while (at < len) {
        const std::uint8_t code = image[at];
        // The end tag is the only way to success; an image that runs out before it is reported as
        // past_end.
        if (code == kTagEnd) return store_checksum(image, handle);
        if (code == kTagReadOnly || code == kTagReadWrite) {
            // May step past the end when the tag sits in the last bytes; the loop condition
            // catches that before anything is read.
            at += kKeywordHeader;
            continue;
        }
        if (len - at < kKeywordHeader) break;
        if (code == kTagIdString) {
            at += kKeywordHeader + le16(&image[at + 1]);
            continue;
        }
        const std::size_t data_len = image[at + 2];
        if (code == 'V') {
            // A record reaching past the image is not written into.
            if (len - at - kKeywordHeader < data_len) break;
            put_version(image.subspan(at + kKeywordHeader, data_len), image[at + 1], versions, handle);
        }
        // A "V3" record at index 40 with length 10 has its data at 43 to 52, and the walk goes on
        // at 53.
        at += kKeywordHeader + data_len;
    }
    bk_trace_handle(kDbgError, kVpdFn, handle, "): exceeding vpd buf size. bidx=", at, 10);
    return VpdRewrite::past_end;
}

std::array<std::uint8_t, kFruRecordBytes> fru_record(std::string_view version, char type) {
    // Drops a single leading blank or zero, not a run of them: "01.20" becomes "1.20", "001"
    // becomes "01".
    if (!version.empty() && (version.front() == ' ' || version.front() == '0')) version.remove_prefix(1);
    std::string text = "V:";
    text.append(version);
    text.append(",D:00000000,A:Y,T:");
    text.push_back(type);
    std::array<std::uint8_t, kFruRecordBytes> record{};
    // The fixed text and the type letter take 21 characters, so a version of 15, the longest the
    // FRU buffers hold, makes 36. "01.20" with type 'G' gives "V:1.20,D:00000000,A:Y,T:G"; the
    // rest of the record stays zero, and longer text would be cut.
    std::copy_n(text.begin(), std::min(text.size(), record.size()), record.begin());
    return record;
}

}  // namespace bk

// ---------------------------------------------------------------------------
// Refresh steps

std::uint32_t bkfcapi_update_vpd_versions(bk_priv_db* pdb, const std::uint8_t* buffer, std::uint32_t buffer_sz,
                                          std::uint32_t region) {
    if (pdb == nullptr) return 1;
    if (refused(*pdb)) {
        bk_trace_handle(bk::kDbgError, kVpdFn, handle_of(pdb), "): vpd update not allowed.");
        return 1;
    }
    try {
        std::vector<std::uint8_t> image(bk::kVpdRefreshBytes, 0);
        const std::span<const std::uint8_t> written =
            buffer != nullptr ? std::span<const std::uint8_t>(buffer, buffer_sz) : std::span<const std::uint8_t>{};
        // The versions are extracted once, before the VPD is read, and then serve every retry.
        const bk::ImageVersions versions = bk::image_versions(written, region);
        const bool in_flash = vpd_in_flash(*pdb);
        const Outcome own =
            in_flash ? refresh_own_in_flash(pdb, versions, image) : refresh_own_by_callback(pdb, versions, image);
        // The other function is written only after this one succeeded, because its copy is the
        // image that the first refresh left in the buffer.
        if (!own.written) return own.status;
        return write_other(pdb, in_flash, image);
    } catch (const std::bad_alloc&) {
        bk_trace_handle(bk::kDbgError, kVpdFn, handle_of(pdb), "): vpd malloc failed.");
        return 1;
    }
}

std::uint32_t bkfcapi_fill_and_update_fru_versions(bk_priv_db* pdb, const std::uint8_t* pbuf, std::uint32_t buf_size,
                                                   std::uint32_t region) {
    if (pdb == nullptr) return 1;
    const std::span<const std::uint8_t> image =
        pbuf != nullptr ? std::span<const std::uint8_t>(pbuf, buf_size) : std::span<const std::uint8_t>{};
    // The region picks the records: 0x01 writes the firmware record, 0x07 up to three boot-code
    // records. Any other region writes nothing and returns 0.
    if (region == kRegionFirmware) {
        const auto version = image.empty() ? std::nullopt : firmware_version(image, region, kFruFirmwareText);
        if (!version) {
            bk_trace_handle(bk::kDbgError, kFruFn, handle_of(pdb), "): fw image not found.");
            return 1;
        }
        if (const auto st = write_fru_record(pdb, kFruFirmwareOffset, *version, 'G'); st != bk::kDrvOk)
            return fru_failed(pdb, kFruFn, "): set FRU FW version failed. status=", st);
        return 0;
    }
    if (region == kRegionBootCode) {
        // A code type missing from the image is skipped, so the result is 0 even when none is
        // found. A failed write returns at once and leaves the records before it updated.
        for (const FruBootRecord& rec : kFruBootRecords) {
            const auto version = image.empty() ? std::nullopt : boot_version(image, rec.code_type, kFruBootText);
            if (!version) {
                bk_trace_handle(bk::kDbgError, kFruFn, handle_of(pdb), rec.not_found);
                continue;
            }
            if (const auto st = write_fru_record(pdb, rec.offset, *version, rec.type); st != bk::kDrvOk)
                return fru_failed(pdb, kFruFn, rec.failed, st);
        }
    }
    return 0;
}

// Drives the status bit low and then high, whatever its state was, with one read and two writes.
// Both written values come from that single read, so the other seven bits go back as they were
// read.
std::uint32_t bkfcapi_pulse_fru_status(bk_priv_db* pdb) {
    if (pdb == nullptr) return 1;
    std::uint8_t reg = 0;
    if (const auto st = bkfcapi_get_i2c_buffer(pdb, kFruStatusDevice, kFruStatusRead, kFruOption, 1, &reg);
        st != bk::kDrvOk)
        return fru_failed(pdb, kPulseFn, "): get status reg failed. status=", st);
    // A register of 0x35 is written as 0x25 first and as 0x35 second; one that read 0x25 gets the
    // same two writes and ends with the bit set.
    const std::uint8_t cleared = reg & static_cast<std::uint8_t>(~kFruStatusBit);
    if (const auto st = bkfcapi_set_i2c_buffer(pdb, kFruStatusDevice, kFruStatusWrite, kFruOption, 1, &cleared);
        st != bk::kDrvOk)
        return fru_failed(pdb, kPulseFn, "): reset status reg failed. status=", st);
    const std::uint8_t set = reg | kFruStatusBit;
    // If this second write fails, the bit has already been written as 0 and is not restored here;
    // the caller gets the driver's status.
    const auto st = bkfcapi_set_i2c_buffer(pdb, kFruStatusDevice, kFruStatusWrite, kFruOption, 1, &set);
    if (st != bk::kDrvOk) return fru_failed(pdb, kPulseFn, "): set status reg failed. status=", st);
    return st;
}

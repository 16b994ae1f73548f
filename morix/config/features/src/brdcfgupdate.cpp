// The board configuration (region 0x71) of the K4X, Wenna and Drusa
// families: its checksum rules, the carry-over of the adapter's MAC entries,
// and its rewrite from a board-configuration data file. An update reads the
// region, lets the family's builder lay the file over it, runs the pure
// check-and-edit step on what was read and what was built, and writes once.
#include "brdcfg_internal.h"

#include "morix_boundary.h"

#include "morix/adaptersubsystemid.h"
#include "morix/brdcfgupdate.h"
#include "morix/corelog.h"
#include "morix/flashversions.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "field_text.h"
#include "modeltext.h"
#include "tablecommands.h"

#include "bksdm/sd_api.h"
#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace morix::brdcfg {
namespace {

using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// Status values this file returns. 5, 13 and 14 leave the check step without any message;
// status_text turns them into one once the region has been read.
constexpr std::uint32_t kNotEnabled = 7;
constexpr std::uint32_t kNotFitting = 5;
constexpr std::uint32_t kCorrupted = 13;
constexpr std::uint32_t kChecksumError = 14;
constexpr std::uint32_t kVirtualPort = 286;
constexpr std::uint32_t kK4xWriteFailed = 470;
constexpr std::uint32_t kWennaWriteFailed = 1801;

// K4X layout.
namespace k4x {
// Offsets in this block are written as dword index times 4, so index 74 is byte 296.
constexpr std::size_t kMagic = 74 * 4;
constexpr std::uint32_t kMagicNumber = 0x12345678;
constexpr std::size_t kMemoryType = 124 * 4;
// Dwords that must be equal in the file and on the adapter for the k4x_identity kind; the
// k4x_magic kind does not compare them.
constexpr std::array<std::size_t, 8> kIdentity = {95 * 4,  101 * 4, 102 * 4, 103 * 4,
                                                  104 * 4, 105 * 4, 106 * 4, 107 * 4};
// Byte 4092, so a buffer must have at least 4096 bytes to hold the field. Shorter buffers are
// summed without clearing or testing it.
constexpr std::size_t kChecksum = 1023 * 4;
// MAC entries 0-7 belong to the adapter; 8-15 come from the file.
constexpr std::size_t kKeptMacBytes = 8 * BRDCFG_MAC_ENTRY_SIZE;
}  // namespace k4x

// Wenna and Drusa layout.
namespace wenna {
constexpr std::uint32_t kChecksum = 7 * 4;
// Eight consecutive dwords from byte 6144 to byte 6175.
constexpr std::size_t kSsid = 1536 * 4;
constexpr std::size_t kSsids = 8;
// The whole MAC table is kept from the adapter here, while K4X keeps its first eight entries only.
constexpr std::size_t kMacBytes = BRDCFG_MAC_ENTRIES * BRDCFG_MAC_ENTRY_SIZE;
}  // namespace wenna

using Builder = uint32_t (*)(SDMDevice*, const char*, uint8_t*, uint32_t, uint32_t);

// What an update operation knows of its family.
struct Family {
    // The key that family_of looks up. It also selects which check family_checks applies within a
    // family.
    UpdateKind kind;
    const char* fn;
    ConvergedFamily family;
    // Bytes covered by the checks and the checksum. The region may be larger, and what lies past
    // this size is written as the builder left it.
    std::uint32_t image;
    // Lays the file over the buffer that already holds the region; any non-zero status ends the
    // update before the checks.
    Builder build;
    const char* success;
    std::uint32_t write_failed;
};

// The two K4X rows differ only in kind and logged name, because the kind decides between the
// identity and the magic check. Drusa shares Wenna's image size, builder and write failure, but
// has its own chip family.
constexpr std::array<Family, 4> kFamilies = {{
    {UpdateKind::k4x_identity, "UpdateAdapterBrdCfgFromDatFile", ConvergedFamily::k4x, BRDCFG_K4X_IMAGE_SIZE,
     updateBufferFromHex32File, text::kRebootDone, kK4xWriteFailed},
    {UpdateKind::k4x_magic, "UpdateK4XAdapterBrdCfgFromDatFile", ConvergedFamily::k4x, BRDCFG_K4X_IMAGE_SIZE,
     updateBufferFromHex32File, text::kRebootDone, kK4xWriteFailed},
    {UpdateKind::wenna, "UpdateWennaAdapterBrdCfgFromDatFile", ConvergedFamily::wenna, BRDCFG_WENNA_IMAGE_SIZE,
     updateWennaBoardConfigBuffer, text::kDone, kWennaWriteFailed},
    {UpdateKind::drusa, "UpdateDrusaAdapterBrdCfgFromDatFile", ConvergedFamily::drusa, BRDCFG_WENNA_IMAGE_SIZE,
     updateWennaBoardConfigBuffer, text::kDone, kWennaWriteFailed},
}};

// The search result is dereferenced without a test for the end, so each UpdateKind must have a row
// in kFamilies. A new kind needs its row first.
const Family& family_of(UpdateKind kind) { return *std::ranges::find(kFamilies, kind, &Family::kind); }

// Reads little-endian and does not check bounds. The caller must know that offset + 4 lies within
// the image, which is why check_and_edit compares sizes before anything else.
std::uint32_t dword_at(std::span<const std::uint8_t> image, std::size_t offset) {
    return brenik::le::load32(image.data() + offset);
}

// The word starting at `at`, bytes past the span counted as 0.
std::uint32_t word_or_less(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Starts as zeros, so a partial word is padded at its high end. With 6 bytes and `at` 4, bytes
    // 0x34 0x12 give 0x1234; an `at` past the span gives 0.
    std::array<std::uint8_t, 4> word{};
    if (at < bytes.size())
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::min<std::size_t>(4, bytes.size() - at),
                    word.begin());
    return brenik::le::load32(word.data());
}

// Adds little-endian dwords modulo 2^32. One to three bytes left over at the end are ignored,
// unlike in word_checksum.
std::uint32_t whole_dword_sum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4) sum += dword_at(image, at);
    return sum;
}

const char* memory_type_text(std::uint32_t type) { return type != 0 ? "DDR3 (27x27)" : "DDR2 (31x31)"; }

// The family checks of the file's image against the adapter's: 0 or the
// status of the refusal.
std::uint32_t family_checks(const Family& f, std::span<const std::uint8_t> built, std::span<const std::uint8_t> now) {
    // Both K4X kinds compare the memory type first, so a file for the other memory type is refused
    // as not fitting even if its magic number is wrong too.
    if (f.family == ConvergedFamily::k4x) {
        if (dword_at(built, k4x::kMemoryType) != dword_at(now, k4x::kMemoryType)) {
            TUVOLogMessage(kDebug, "%s: [Debug] BrdCfg file for %s adapter.\n", f.fn,
                           memory_type_text(dword_at(built, k4x::kMemoryType)));
            TUVOLogMessage(kDebug, "%s: [ERROR] Incorrect Brd Config for this adapter.\n", f.fn);
            return kNotFitting;
        }
        // The magic number is tested in the file's image alone; the adapter's own value plays no
        // part. A wrong one counts as a corrupted file, not as a file for another adapter.
        if (f.kind == UpdateKind::k4x_magic) {
            if (dword_at(built, k4x::kMagic) == k4x::kMagicNumber) return 0;
            TUVOLogMessage(kDebug, "%s: Magic Number error.\n", f.fn);
            return kCorrupted;
        }
        // The first differing dword ends the comparison.
        for (const std::size_t at : k4x::kIdentity)
            if (dword_at(built, at) != dword_at(now, at)) {
                TUVOLogMessage(kDebug, "%s: [ERROR] SSID mismatch. Incorrect Brd Config for this adapter.\n", f.fn);
                return kNotFitting;
            }
        return 0;
    }
    // Only the Wenna kind logs both lists of IDs, and it does so before comparing, so the log
    // shows them for a refused file as well. Drusa goes straight to the comparison.
    if (f.kind == UpdateKind::wenna) {
        for (std::size_t n = 0; n < wenna::kSsids; ++n)
            TUVOLogMessage(kDebug, "%s: pBrdConfigFile->SSID %zu=0x%x", f.fn, n, dword_at(built, wenna::kSsid + 4 * n));
        for (std::size_t n = 0; n < wenna::kSsids; ++n)
            TUVOLogMessage(kDebug, "%s: pBrdConfigFlash->SSID %zu=0x%x", f.fn, n, dword_at(now, wenna::kSsid + 4 * n));
    }
    // Compared position by position: the same eight IDs in another order are refused.
    for (std::size_t n = 0; n < wenna::kSsids; ++n)
        if (dword_at(built, wenna::kSsid + 4 * n) != dword_at(now, wenna::kSsid + 4 * n)) return kNotFitting;
    return 0;
}

}  // namespace

std::uint32_t image_size(UpdateKind kind) { return family_of(kind).image; }

// Clears the checksum field and leaves it at 0, so the caller has to store the result. The value
// is the two's complement of the sum: dwords adding up to 3 give 0xFFFFFFFD, and with it stored
// the whole image sums to 0.
std::uint32_t k4x_checksum(std::span<std::uint8_t> image) {
    if (image.size() >= k4x::kChecksum + 4) brenik::le::store32(image.data() + k4x::kChecksum, 0);
    return 0u - whole_dword_sum(image);
}

// A correct image sums to 0 with its checksum included, so the sum itself is the answer: 0 for a
// match, otherwise the amount by which the image is off. The image is not changed.
std::uint32_t k4x_checksum_error(std::span<const std::uint8_t> image) {
    // A stored checksum of 0 marks an image that carries none.
    if (image.size() >= k4x::kChecksum + 4 && dword_at(image, k4x::kChecksum) == 0) return 0;
    return whole_dword_sum(image);
}

// Unlike k4x_checksum, this one also stores the result in the field. The field is cleared first,
// since an old value would otherwise enter the sum. If the field does not fit in the buffer,
// nothing is written and only the value is returned.
std::uint32_t word_checksum(std::span<std::uint8_t> buffer, std::uint32_t size, std::uint32_t offset) {
    const bool holds_field = std::size_t{offset} + 4 <= buffer.size();
    if (holds_field) brenik::le::store32(buffer.data() + offset, 0);
    std::uint32_t sum = 0;
    // A size that is not a multiple of 4 takes the word that straddles it.
    for (std::size_t at = 0; at < size && at < buffer.size(); at += 4) sum += word_or_less(buffer, at);
    const std::uint32_t checksum = 0u - sum;
    if (holds_field) brenik::le::store32(buffer.data() + offset, checksum);
    return checksum;
}

// The stored value has to be read first, because word_checksum overwrites the field. After a
// mismatch the image therefore carries the recomputed checksum, and a second call on it returns 0.
std::uint32_t wenna_checksum_error(std::span<std::uint8_t> image, std::uint32_t offset) {
    const std::uint32_t stored = word_or_less(image, offset);
    const std::uint32_t correct = word_checksum(image, static_cast<std::uint32_t>(image.size()), offset);
    return stored == correct ? 0 : correct;
}

// Works on a copy of the built image, so neither input changes. A refusal returns its status with
// an empty region; status 0 comes with the full region to write. The port index serves only the
// logged addresses.
Edited check_and_edit(UpdateKind kind, std::span<const std::uint8_t> current, std::span<const std::uint8_t> built,
                      int port_index) {
    const Family& f = family_of(kind);
    // Everything below reads at fixed offsets without bounds checks, so both buffers must hold a
    // whole image before the first access.
    if (current.size() < f.image || built.size() < f.image) {
        TUVOLogMessage(kDebug, "%s: region of %zu bytes (file image %zu) holds no %u-byte image", f.fn, current.size(),
                       built.size(), f.image);
        return {REGION_READ_FAILED, {}};
    }
    const auto now = current.first(f.image);
    std::vector<std::uint8_t> image(built.begin(), built.begin() + f.image);
    if (const std::uint32_t status = family_checks(f, image, now); status != 0) return {status, {}};

    std::uint32_t error = 0;
    if (f.family == ConvergedFamily::k4x) {
        // The adapter's MAC entries go in before the checksum is computed, since the sum covers
        // them. In the other order the stored checksum would belong to the file's addresses.
        PreserveBrdConfigData(image.data(), now.data());
        const std::uint32_t checksum = k4x_checksum(image);
        brenik::le::store32(image.data() + k4x::kChecksum, checksum);
        // Verifies the edited image as a reader would, after the field was stored.
        error = k4x_checksum_error(image);
    } else {
        PreserveBrdConfigData_wenna(image.data(), now.data());
        PrintMacAddresses_wenna(image.data(), port_index);
        std::array<std::uint8_t, 6> enode{};
        GetENodeMacAddress_wenna(enode.data(), image.data(), port_index);
        PrintENodeMacAddress(enode.data());
        // Stores its result itself, so no separate store follows as in the K4X branch.
        word_checksum(image, f.image, wenna::kChecksum);
        error = wenna_checksum_error(image, wenna::kChecksum);
    }
    if (error != 0) {
        TUVOLogMessage(kDebug, "%s: Checksum Calculation Error.\n", f.fn);
        return {kChecksumError, {}};
    }
    // Starts from all built bytes and then replaces the first f.image of them, so the tail of a
    // larger region passes through unedited.
    Edited out{0, std::vector<std::uint8_t>(built.begin(), built.end())};
    std::ranges::copy(image, out.region.begin());
    return out;
}

namespace {

// The message of a status that ends an update after the region was read.
std::string status_text(std::uint32_t status, const SDMDevice& device, const std::string& model, const char* file) {
    // Serves both the builder's statuses and those of check_and_edit. Any status not listed is
    // reported as a failure to read the file.
    switch (status) {
    case 1: return text::kNoTemplate;
    case kNotFitting: return format_message(text::kIncorrectFile, device.DeviceNumber, model.c_str());
    case kCorrupted: return format_message(text::kCorrupted, file);
    case kChecksumError: return format_message(text::kBadChecksum, file);
    case 15: return format_message(text::kInvalidData, file);
    case MORIX_TOOL_OUT_OF_MEMORY: return text::kNoMemory;
    case REGION_READ_FAILED: return format_message(text::kUnreadable, device.DeviceNumber, model.c_str());
    default: return format_message(text::kReadError, file);
    }
}

// Reports and hands the status back, so that each exit of update_from_file is a single return.
std::uint32_t fail(std::uint32_t status, const std::string& message) {
    morix::tables::report_failure(message);
    return status;
}

std::uint32_t update_from_file(SDMDevice* device, const char* file, const Family& f) {
    // The device, its family and the file are checked before the flash is touched, and each
    // refusal returns at once.
    if (device == nullptr) return fail(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (isVirtualPortHBA(device) != 0) return fail(kVirtualPort, morix::flash::virtual_port_text(*device));
    const std::string model = morix::tables::model_of(*device);
    const unsigned hba = device->DeviceNumber;
    if (!chip_of_family(f.family, CoreGetYDQType(device)))
        return fail(MORIX_TOOL_UNSUPPORTED, format_message(text::kNotSupportedOrDisabled, hba, model.c_str()));
    if (!morix::tables::supported(*device))
        return fail(kNotEnabled,
                    format_message(text::kNotSupported, hba, morix::inventory::raw_model(*device).c_str()));
    // Stands in for a null name in messages only; file_status receives the original pointer.
    const char* shown = file != nullptr ? file : "";
    if (const std::uint32_t status = morix::tables::file_status(file); status != 0)
        return fail(status, format_message(
                                status == morix::tables::kFileNotOpened ? text::kCannotOpen : text::kCorrupted, shown));

    // Starts at 0 because it is logged before the query's status is looked at.
    std::uint32_t size = 0;
    const std::uint32_t queried = GetOptionROMRegionSize(device, BRDCFG_REGION, &size);
    CoreLogMessage(kDebug, "%s: Region=0x%x BrdCfgRegionSize=%u, RegionSize=%u", f.fn, BRDCFG_REGION, f.image, size);
    if (queried != 0) return queried;
    // A region that cannot hold the family's image is not read: the builder
    // and the checks would reach past it.
    if (size < f.image) return fail(REGION_READ_FAILED, format_message(text::kUnreadable, hba, model.c_str()));
    // Sized for the whole region rather than the family's image, since the write below sends the
    // region in full.
    std::vector<std::uint8_t> region(size, 0);
    if (const std::uint32_t status = getHBAOptionROMInfosEx(device, region.data(), size, BRDCFG_REGION); status != 0)
        return fail(status, format_message(text::kUnreadable, hba, model.c_str()));
    // Must be copied before the builder overwrites `region`: it is the source of the kept MAC
    // entries and of the IDs the file is compared with.
    const std::vector<std::uint8_t> current = region;

    if (const std::uint32_t status = f.build(device, file, region.data(), size, BRDCFG_REGION); status != 0)
        return fail(status, status_text(status, *device, model, shown));
    // The step expects a port index counted from 0, hence the subtraction: port 1 is passed as 0.
    Edited edited = check_and_edit(f.kind, current, region, GetPortIndex(device) - 1);
    if (edited.status != 0) return fail(edited.status, status_text(edited.status, *device, model, shown));

    // Reached only when the build and all checks have passed, so a refused file leaves the region
    // as it was.
    morix::tables::progress(format_message(text::kUpdating, hba, model.c_str()));
    const SDStatusCode written = AppUpdateOptionRomEx2(device, edited.region.data(), BRDCFG_REGION, size, 0);
    // kResetRefused is accepted along with 0 and ends in the same success message; any other
    // answer becomes the family's own write failure.
    if (written != 0 && written != morix::tables::kResetRefused) {
        TUVOLogMessage(kDebug, "%s: region 0x%x write answered 0x%x", f.fn, BRDCFG_REGION, written);
        return fail(f.write_failed,
                    format_message(text::kWriteFailed, text::kArea, hba, written, SDGetErrorString(written)));
    }
    morix::tables::report(false, f.success, true);
    return 0;
}

// The vectors and strings used inside can throw, so the update runs through the boundary helper,
// with a callback that reports lack of memory.
uint32_t run_update(SDMDevice* device, const char* file, UpdateKind kind) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return update_from_file(device, file, family_of(kind)); },
                                                     [] { morix::tables::report_failure(text::kNoMemory); });
}

}  // namespace
}  // namespace morix::brdcfg

extern "C" {

// Changes the buffer by zeroing its checksum dword and does not store the result; the caller does
// that. A null buffer gives 0.
uint32_t ComputeBrdConfigChecksum(uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return 0;
    // Callers pass the whole image; a shorter size holds no checksum dword
    // to clear, and nothing past it is touched.
    return morix::brdcfg::k4x_checksum(std::span<uint8_t>(buffer, size));
}

// Returns 0 for a match, for a stored checksum of 0 and for a null buffer, so 0 alone does not
// prove that a checksum was present.
uint32_t ValidateBrdConfigChecksum(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return 0;
    return morix::brdcfg::k4x_checksum_error(std::span<const uint8_t>(buffer, size));
}

uint32_t ValidateWennaBrdConfigChecksum(uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr) return 0;
    // The span must cover the last word touched and the field. Size 10 rounds up to 12, and with
    // offset 28 the field ends at 32, so 32 bytes are taken; the caller's buffer must really have
    // them.
    const std::uint32_t holds = std::max<std::uint32_t>((size + 3) / 4 * 4, offset + 4);
    std::span<uint8_t> image(buffer, holds);
    const std::uint32_t stored = brenik::le::load32(buffer + offset);
    const std::uint32_t correct = morix::brdcfg::word_checksum(image, size, offset);
    return stored == correct ? 0 : correct;
}

// Stores the checksum at `offset` as well as returning it.
uint32_t ComputeFeatureConfigAreaChecksum(uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr) return 0;
    // The caller's buffer holds every covered word and the field.
    const std::uint32_t holds = std::max<std::uint32_t>((size + 3) / 4 * 4, offset + 4);
    return morix::brdcfg::word_checksum(std::span<uint8_t>(buffer, holds), size, offset);
}

// Overwrites entries 0 to 7 in the new image and then logs them from there. The bytes are printed
// from index 5 down to 0, as the table holds each address in reverse of its printed order.
void PreserveBrdConfigData(uint8_t* newImage, const uint8_t* currentImage) {
    if (newImage == nullptr || currentImage == nullptr) return;
    std::memcpy(newImage + BRDCFG_K4X_MAC_TABLE, currentImage + BRDCFG_K4X_MAC_TABLE,
                morix::brdcfg::k4x::kKeptMacBytes);
    for (unsigned n = 0; n < 8; ++n) {
        const uint8_t* e = newImage + BRDCFG_K4X_MAC_TABLE + n * BRDCFG_MAC_ENTRY_SIZE;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "[INFO] MAC-%u : %02x:%02x:%02x:%02x:%02x:%02x\n", n, e[5], e[4], e[3], e[2],
                       e[1], e[0]);
    }
}

// Copies the full table and logs nothing; check_and_edit prints the addresses afterwards.
void PreserveBrdConfigData_wenna(uint8_t* newImage, const uint8_t* currentImage) {
    if (newImage == nullptr || currentImage == nullptr) return;
    std::memcpy(newImage + BRDCFG_WENNA_MAC_TABLE, currentImage + BRDCFG_WENNA_MAC_TABLE,
                morix::brdcfg::wenna::kMacBytes);
}

// Accepts a file only if its memory type and the identity dwords match the adapter's.
uint32_t UpdateAdapterBrdCfgFromDatFile(SDMDevice* device, const char* fileName) {
    return morix::brdcfg::run_update(device, fileName, morix::brdcfg::UpdateKind::k4x_identity);
}

// Accepts a file on memory type and magic number, without comparing the identity dwords.
uint32_t UpdateK4XAdapterBrdCfgFromDatFile(SDMDevice* device, const char* fileName) {
    return morix::brdcfg::run_update(device, fileName, morix::brdcfg::UpdateKind::k4x_magic);
}

uint32_t UpdateWennaAdapterBrdCfgFromDatFile(SDMDevice* device, const char* fileName) {
    return morix::brdcfg::run_update(device, fileName, morix::brdcfg::UpdateKind::wenna);
}

// Runs the same checks and edits as the Wenna entry, but for Drusa chips and without logging the
// IDs.
uint32_t UpdateDrusaAdapterBrdCfgFromDatFile(SDMDevice* device, const char* fileName) {
    return morix::brdcfg::run_update(device, fileName, morix::brdcfg::UpdateKind::drusa);
}

}  // extern "C"

/* The flash-update library's core: its callback table, the device look-up,
 * its log channel and its allocation. */
#include "bkflashupdate_internal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "brenik/byteorder.h"
#include "morix/bkfuilt.h"
#include "ossimpl_internal.h"

extern "C" {
// Look-ups see only the first gDeviceUpdateFunctionCount entries, while the fetch, read and write
// helpers take an index and check it against the full table size. An entry nobody filled is all
// zero, so its callbacks are null and those helpers answer BKFU_ERR_FAILED.
MORIX_EXPORT SDeviceUpdateFunctions gDeviceUpdateFunctions[BKFU_MAX_DEVICE_ENTRIES] = {};
MORIX_EXPORT int32_t gDeviceUpdateFunctionCount = 0;
// Null means no logging. It stays null until bkfu_find_device finds a registered device or other
// code sets it, so messages logged before that are dropped.
MORIX_EXPORT BkfuLogMsgFn g_bkfuLogMsg = nullptr;
}

namespace morix::bkfu {

namespace {

/* Allocations left before the armed failure; 0 when disarmed. */
uint32_t allocations_until_failure = 0;

// Formats into a fixed line on the stack, so the callback gets finished text and never sees the
// format or its arguments. vsnprintf cuts anything past 255 characters and still ends the text
// with a zero.
void log_message_v(uint32_t level, const char* format, std::va_list args) {
    if (g_bkfuLogMsg == nullptr || level == BKFU_LOG_SUPPRESSED || format == nullptr) {
        return;
    }
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    g_bkfuLogMsg(static_cast<int32_t>(level), line);
}

}  // namespace

// Pure look-up without side effects, unlike bkfu_find_device. The first match wins when an ID is
// there twice.
int registered_index(uint32_t device_id) {
    // The count is an exported variable that other code can change, so it is clamped before it
    // bounds the loop; a negative count gives no passes and -1.
    const int32_t used = std::clamp<int32_t>(gDeviceUpdateFunctionCount, 0, BKFU_MAX_DEVICE_ENTRIES);
    for (int32_t index = 0; index < used; ++index) {
        if (gDeviceUpdateFunctions[index].DeviceID == device_id) {
            return index;
        }
    }
    return -1;
}

int bkfu_find_device(uint32_t device_id) {
    const int index = registered_index(device_id);
    if (index >= 0) {
        // The log channel is one for the whole library: after device A and then device B are
        // looked up, later messages go to B's callback. An entry with a null LogMsg switches
        // logging off, and a failed look-up keeps the former channel.
        g_bkfuLogMsg = gDeviceUpdateFunctions[index].LogMsg;
    }
    return index;
}

void library_log_write(LogLevel level, const char* format, std::va_list args) {
    // The start value also covers a level outside the enumeration, which is then logged as debug.
    uint32_t library_level = BKFU_LOG_DEBUG;
    switch (level) {
    case LogLevel::debug: library_level = BKFU_LOG_DEBUG; break;
    case LogLevel::information: library_level = BKFU_LOG_INFO; break;
    case LogLevel::warning: library_level = BKFU_LOG_WARNING; break;
    case LogLevel::error: library_level = BKFU_LOG_ERROR; break;
    }
    log_message_v(library_level, format, args);
}

// Arms bkfuZMalloc: with n = 3 the next two calls count down 3, 2, 1 and work, the third reaches 0
// and returns null, and later calls work again because 0 means disarmed. Passing 0 disarms at
// once.
void fail_nth_allocation(uint32_t n) { allocations_until_failure = n; }

}  // namespace morix::bkfu

extern "C" MORIX_EXPORT void bkfuLogMessage(uint32_t level, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    morix::bkfu::log_message_v(level, format, args);
    va_end(args);
}

// Returns zeroed memory that is released with free(). A size of 0 gives null, so callers cannot
// tell an empty request from a failed one.
extern "C" MORIX_EXPORT void* bkfuZMalloc(size_t size) {
    using morix::bkfu::allocations_until_failure;
    // The countdown comes before the size check, so requests of size 0 use up a step too.
    if (allocations_until_failure != 0 && --allocations_until_failure == 0) {
        return nullptr;
    }
    if (size == 0) {
        return nullptr;
    }
    return std::calloc(1, size);
}

/* --- layout tables ------------------------------------------------------- */

namespace morix::bkfu {

namespace {

// The head before the first pair. fetch_flash_layout divides by a pair size of 8, so the assertion
// below must hold for its bounds check to be right.
constexpr uint32_t layout_head_size = offsetof(SDM_OPT_ROM_LAYOUT, Region);
static_assert(layout_head_size == 8 && sizeof(SDM_OPT_ROM_REGION) == 8, "layout record: 8-byte head and pairs");

}  // namespace

// The tables come from an adapter's callback, which must allocate them with malloc or calloc to
// match this free().
void LayoutRelease::operator()(SDM_OPT_ROM_LAYOUT* table) const noexcept { std::free(table); }

// The span points into the table this object owns, so it must not outlive the layout. A layout
// that was never filled gives an empty span.
std::span<const SDM_OPT_ROM_REGION> FlashLayout::regions() const {
    if (!table_) {
        return {};
    }
    // The pairs run past the record's one declared element.
    const auto* first =
        reinterpret_cast<const SDM_OPT_ROM_REGION*>(reinterpret_cast<const uint8_t*>(table_.get()) + layout_head_size);
    return {first, table_->NoOfRegions};
}

// Fetches the table through entry `index`, checks it and hands it over in `layout`, which changes
// only on success. Later code walks the pairs without further bounds checks and relies on the test
// made here.
BkfuStatus fetch_flash_layout(void* context, int index, FlashLayout& layout) {
    if (index < 0 || index >= BKFU_MAX_DEVICE_ENTRIES) {
        return BKFU_ERR_FAILED;
    }
    const auto fetch = gDeviceUpdateFunctions[index].GetFlashLayoutTable;
    if (fetch == nullptr) {
        return BKFU_ERR_FAILED;
    }
    SDM_OPT_ROM_LAYOUT* raw = nullptr;
    uint32_t size = 0;
    const uint32_t status = fetch(context, &raw, &size);
    // Ownership is taken before the status is looked at, so a table handed out together with a
    // failing status is released as well.
    LayoutTable table{raw};
    if (status != BKFU_SUCCESS) {
        return status;
    }
    // The pair count comes from the adapter: a table whose count does not
    // fit the bytes handed over is as good as none.
    if (!table || size < layout_head_size || table->NoOfRegions > (size - layout_head_size) / 8) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Flash layout table missing or malformed (size %u)", size);
        return BKFU_ERR_FAILED;
    }
    layout = FlashLayout{std::move(table)};
    return BKFU_SUCCESS;
}

}  // namespace morix::bkfu

/* --- image checks ---------------------------------------------------------- */

namespace {

constexpr uint32_t mbv_minimum_size = 0xC0001;
constexpr uint32_t mbv_signature_offset = 0xBFFC0;
constexpr std::string_view mbv_signature = "ZMBV";

// False when the text would run past the end. Testing `at` first keeps the subtraction from
// wrapping, so callers may pass any offset without a check of their own.
bool bytes_equal(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
    return at <= bytes.size() && text.size() <= bytes.size() - at &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

}  // namespace

extern "C" MORIX_EXPORT int32_t bkfuValidateMBV(const uint8_t* image, uint32_t imageSize) {
    if (image == nullptr) {
        return 0;
    }
    // The smallest size accepted is 0xC0002 bytes, which also places the signature at 0xBFFC0 well
    // inside the image.
    if (imageSize <= mbv_minimum_size) {
        bkfuLogMessage(BKFU_LOG_WARNING, "Image too small");
        return 0;
    }
    if (!bytes_equal({image, imageSize}, mbv_signature_offset, mbv_signature)) {
        bkfuLogMessage(BKFU_LOG_WARNING, "Invalid signature");
        return 0;
    }
    return 1;
}

// Scans the whole image for a marker holding the two characters of `hwType` and returns 1 at the
// first hit, else 0. An image under 16 bytes gives no passes and so 0.
extern "C" MORIX_EXPORT int32_t bkfuValidateFCFirmwareImage(const uint8_t* image, uint32_t imageSize,
                                                            const char* hwType, uint32_t hwTypeLength) {
    if (image == nullptr || hwType == nullptr) {
        return 0;
    }
    // A length other than 2 is only logged; of a longer text the first two characters count and
    // the rest is ignored.
    if (hwTypeLength != 2) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "Hardware type length %u, using its first two characters", hwTypeLength);
    }
    // A shorter text than two characters cannot name a chip series.
    if (hwTypeLength < 2 && strnlen(hwType, 2) < 2) {
        return 0;
    }
    const std::span<const uint8_t> bytes{image, imageSize};
    // The sizes add up as 3 + 2 + 2 + 1 + 8 = 16. The byte at offset 7 may hold anything and is
    // not compared, which is why "Firmware" is looked for at offset 8.
    constexpr size_t marker_size = 16;  // "YDQ" hh "xx" ? "Firmware"
    for (size_t i = 0; i + marker_size <= bytes.size(); ++i) {
        if (bytes_equal(bytes, i, "YDQ") && bytes[i + 3] == static_cast<uint8_t>(hwType[0]) &&
            bytes[i + 4] == static_cast<uint8_t>(hwType[1]) && bytes_equal(bytes, i + 5, "xx") &&
            bytes_equal(bytes, i + 8, "Firmware")) {
            return 1;
        }
    }
    return 0;
}

// Allocates a zeroed buffer of the size the adapter's table gives for the region, without reading
// the flash. The caller releases it with free(). `size` and `buffer` are written only on success.
extern "C" MORIX_EXPORT BkfuStatus bkfuMakeFlashRegionBuffer(void* context, uint32_t deviceID, uint32_t region,
                                                             uint32_t* size, uint8_t** buffer) {
    if (size == nullptr || buffer == nullptr) {
        return BKFU_ERR_NULL_OUTPUT;
    }
    const int index = morix::bkfu::bkfu_find_device(deviceID);
    if (index < 0) {
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    morix::bkfu::FlashLayout layout;
    if (const BkfuStatus status = morix::bkfu::fetch_flash_layout(context, index, layout); status != BKFU_SUCCESS) {
        return status;
    }
    for (const SDM_OPT_ROM_REGION& pair : layout.regions()) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "Region=0x%x Size=0x%x", pair.Region, pair.Size);
        if (pair.Region != region) {
            continue;
        }
        // The first pair with this code decides the size. A pair of size 0 ends in
        // BKFU_ERR_NO_MEMORY, because bkfuZMalloc returns null for it.
        auto* bytes = static_cast<uint8_t*>(bkfuZMalloc(pair.Size));
        if (bytes == nullptr) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Unable to allocate 0x%x bytes for region 0x%x", pair.Size, region);
            return BKFU_ERR_NO_MEMORY;
        }
        *size = pair.Size;
        *buffer = bytes;
        return BKFU_SUCCESS;
    }
    return BKFU_ERR_REGION_NOT_FOUND;
}

extern "C" MORIX_EXPORT uint32_t bkfuOSSSleep(uint32_t seconds) {
    OSSSleep(seconds);
    return 0;
}

/* --- BIOS settings carried into new boot code --------------------------------- */

namespace {

constexpr std::string_view svid_marker = "SVID";
constexpr size_t svid_marker_at = 28;
constexpr size_t svid_at = 32;
constexpr std::string_view ydq_marker = "MEYDQ ";
// Skips the "ME" of the marker, so the copied 512 bytes begin with "YDQ " itself.
constexpr size_t ydq_block_skip = 2;  // the block starts at "YDQ "
constexpr size_t ydq_block_size = 512;
constexpr size_t rom_block = 512;

/* First position of the marker wholly within bytes [from, end), or npos. */
size_t find_marker(std::span<const uint8_t> bytes, size_t from) {
    for (size_t i = from; i + ydq_marker.size() <= bytes.size(); ++i) {
        if (bytes_equal(bytes, i, ydq_marker)) {
            return i;
        }
    }
    return std::string_view::npos;
}

/* Carries the settings into the x86 image at `at`; false when a block would
 * leave the region or the image length is 0. */
bool carry_settings(std::span<const uint8_t> current, std::span<uint8_t> updated, size_t at, const char* which) {
    const size_t end = updated.size();
    // Covers the highest header byte touched, at + 33, and so also the length byte at + 2. It
    // leaves `at` below `end`, so `end - at` further down cannot wrap.
    if (at + svid_at + 2 > end) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Skipping %s image: header runs past the region.", which);
        return false;
    }
    // The two bytes after the marker are carried over only when both sides have the marker. The
    // current ones are always taken from the region's first image, also when `at` is a later
    // image: for at = 0x200, bytes 32 and 33 go to 0x220 and 0x221.
    if (bytes_equal(current, svid_marker_at, svid_marker) && bytes_equal(updated, at + svid_marker_at, svid_marker) &&
        (current[svid_at] != updated[at + svid_at] || current[svid_at + 1] != updated[at + svid_at + 1])) {
        updated[at + svid_at] = current[svid_at];
        updated[at + svid_at + 1] = current[svid_at + 1];
    }
    // Byte 2 of an x86 option ROM counts 512-byte blocks: 0x7F gives 127 * 512 = 65024 bytes. A
    // length of 0 must be refused, since the checksum below needs a last byte.
    const size_t length = size_t{updated[at + 2]} * rom_block;
    if (length == 0 || length > end - at) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Skipping %s image with length %d.", which, static_cast<int>(length));
        return false;
    }
    // The current region is searched from its start, so each x86 image is offered the same first
    // settings block; the new region is searched from this image on. If either marker is missing,
    // the copy is skipped but the checksum is still set.
    const size_t from = find_marker(current, 0);
    const size_t to = find_marker(updated, at);
    if (from != std::string_view::npos && to != std::string_view::npos) {
        // A marker near the end can be whole while its block is not, so both block ends are tested
        // before copying. A marker at 0x300 needs bytes 0x302 to 0x501.
        if (from + ydq_block_skip + ydq_block_size > current.size() || to + ydq_block_skip + ydq_block_size > end) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Skipping %s image: settings block runs past the region.", which);
            return false;
        }
        std::copy_n(current.begin() + static_cast<std::ptrdiff_t>(from + ydq_block_skip), ydq_block_size,
                    updated.begin() + static_cast<std::ptrdiff_t>(to + ydq_block_skip));
    }
    const auto image = updated.subspan(at, length);
    uint8_t sum = 0;
    // Must follow both copies, as they change bytes it covers. The last byte is set so that the
    // image sums to 0 modulo 256: if the others sum to 0xF0, it becomes 0x10.
    for (const uint8_t b : image.first(length - 1)) {
        sum = static_cast<uint8_t>(sum + b);
    }
    image.back() = static_cast<uint8_t>(-sum);
    return true;
}

}  // namespace

// Walks the chain of PCI option-ROM images in `updated` and carries the settings of `current` into
// each x86 image. Returns 0 once the image flagged as last is done, else -1. `updated` is edited
// in place, so after -1 it may already hold changes. Both buffers must be `regionSize` bytes.
extern "C" MORIX_EXPORT int32_t bkfuPreserveYDQDefaults(const uint8_t* current, uint8_t* updated, uint32_t regionSize) {
    if (current == nullptr || updated == nullptr) {
        return -1;
    }
    const std::span<const uint8_t> now{current, regionSize};
    const std::span<uint8_t> next{updated, regionSize};
    constexpr size_t data_pointer_at = 0x18;
    constexpr size_t image_length_at = 0x10;
    constexpr size_t code_type_at = 0x14;
    constexpr size_t indicator_at = 0x15;
    constexpr uint8_t last_image = 0x80;

    size_t at = 0;
    for (bool first = true;; first = false) {
        const char* which = first ? "initial" : "next";
        if (at + data_pointer_at + 2 > regionSize) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Skipping %s image: header past the region.", which);
            return -1;
        }
        // The pointer in the ROM header counts from the start of its own image, not from the
        // region's, so `at` is added.
        const size_t data = at + brenik::le::load16(next, at + data_pointer_at);
        // The indicator at 0x15 is the highest field read, so this one test also covers the image
        // length at 0x10 and the code type at 0x14.
        if (data + indicator_at + 1 > regionSize) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Skipping %s image: data structure past the region.", which);
            return -1;
        }
        // Code type 0 is x86 BIOS code. Images of other types are stepped over unchanged.
        if (next[data + code_type_at] == 0 && !carry_settings(now, next, at, which)) {
            return -1;
        }
        if ((next[data + indicator_at] & last_image) != 0) {
            return 0;
        }
        // The length is in 512-byte units: 0x80 gives 65536. A step of 0 would repeat the same
        // image for ever, and one that reaches the region's end leaves no room for another header.
        const size_t step = size_t{brenik::le::load16(next, data + image_length_at)} * rom_block;
        if (step == 0 || step >= regionSize - at) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Chain of boot images runs past the region.");
            return -1;
        }
        at += step;
    }
}

/* --- update sequences ---------------------------------------------------------- */

namespace {

constexpr uint32_t region_fc_boot = 0x07;
constexpr uint32_t region_k4x_firmware_54 = 0x74;
constexpr uint32_t region_firmware = 0x97;

/* The regions each family's update writes, in write order. K4X's firmware
 * region depends on the chip revision and is filled in where the 0 stands. */
constexpr std::array<uint32_t, 8> k4x_sequence{0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x00, 0x81};
// Index of the 0x00 in k4x_sequence; it must move along when entries are added before it.
constexpr size_t k4x_firmware_slot = 6;
constexpr std::array<uint32_t, 13> wenna_sequence{0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73,
                                                  0xA4, 0x01, 0x97, 0x81, 0x14, 0x16};
// The last three codes, 0x81, 0x14 and 0x16. Skipping the VPD just shortens the sequence, so these
// regions have to stay at its end.
constexpr uint32_t wenna_vpd_regions = 3;
constexpr std::array<uint32_t, 10> drusa_sequence{0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0x97, 0xA3, 0xB1, 0x81};

/* Regions the K4X write entry points serve; the FC side's firmware region
 * is the chip revision's (added by fc_side_serves). */
constexpr std::array<uint32_t, 3> k4x_nic_regions{0x2E, 0x7A, 0x7B};
constexpr std::array<uint32_t, 6> k4x_fc_regions{0x72, 0x70, 0x73, region_fc_boot, 0x4F, 0x81};

/* Firmware region of a K4X chip revision in its update sequence; 0 (no
 * region) for the revisions the family does not know. */
uint32_t k4x_sequence_firmware_region(uint16_t chip_revision) {
    if (chip_revision == 0x54) {
        return region_k4x_firmware_54;
    }
    if (chip_revision == 0x58 || chip_revision > 0x5B) {
        return region_firmware;
    }
    return 0;
}

template <size_t N>
void store_sequence(const std::array<uint32_t, N>& codes, uint32_t count, uint32_t* sequence, uint32_t* length) {
    if (sequence != nullptr) {
        std::copy_n(codes.begin(), count, sequence);
    }
    if (length != nullptr) {
        *length = count;
    }
}

template <size_t N>
bool contains(const std::array<uint32_t, N>& codes, uint32_t region) {
    return std::ranges::find(codes, region) != codes.end();
}

// Here each revision other than 0x54 maps to 0x97, also those for which
// k4x_sequence_firmware_region gives 0.
bool fc_side_serves(uint16_t chip_revision, uint32_t region) {
    const uint32_t firmware = chip_revision == 0x54 ? region_k4x_firmware_54 : region_firmware;
    return region == firmware || contains(k4x_fc_regions, region);
}

// Passes the write callback's own status on unchanged. A bad index or an entry without a write
// callback gives BKFU_ERR_FAILED before anything is logged or written.
uint32_t write_region(void* context, int32_t index, uint8_t* buffer, uint32_t region, uint32_t size) {
    if (index < 0 || index >= BKFU_MAX_DEVICE_ENTRIES || gDeviceUpdateFunctions[index].WriteFlashRegion == nullptr) {
        return BKFU_ERR_FAILED;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "Writing region 0x%x, size 0x%x", region, size);
    return gDeviceUpdateFunctions[index].WriteFlashRegion(context, region, size, buffer);
}

}  // namespace

// Fills in 8 codes, or 7 when `skipVpd` drops the closing 0x81. For a revision without a firmware
// region the 0 stays in the sequence at index 6, so whoever walks it must expect that code.
extern "C" MORIX_EXPORT void bkfuInitK4XFlashUpdateSequence(uint32_t* sequence, uint32_t* length, uint16_t chipRevision,
                                                            int32_t skipVpd) {
    auto codes = k4x_sequence;
    codes[k4x_firmware_slot] = k4x_sequence_firmware_region(chipRevision);
    store_sequence(codes, skipVpd != 0 ? k4x_sequence.size() - 1 : k4x_sequence.size(), sequence, length);
}

extern "C" MORIX_EXPORT void bkfuInitWennaFlashUpdateSequence(uint32_t* sequence, uint32_t* length, int32_t skipVpd) {
    store_sequence(wenna_sequence, skipVpd != 0 ? wenna_sequence.size() - wenna_vpd_regions : wenna_sequence.size(),
                   sequence, length);
}

// There is no VPD switch here: all 10 codes are stored, with 0x81 last.
extern "C" MORIX_EXPORT void bkfuInitDrusaFlashUpdateSequence(uint32_t* sequence, uint32_t* length) {
    store_sequence(drusa_sequence, drusa_sequence.size(), sequence, length);
}

extern "C" MORIX_EXPORT uint32_t bkfuEthernetUpdateK4XOptionRom(void* context, int32_t tableIndex, uint8_t* buffer,
                                                                uint32_t region, uint32_t size) {
    // A null buffer or a region outside the NIC list counts as nothing to do, so success does not
    // prove that a write took place. The FC entry point below answers BKFU_ERR_FAILED in the same
    // cases.
    if (buffer == nullptr || !contains(k4x_nic_regions, region)) {
        return BKFU_SUCCESS;
    }
    return write_region(context, tableIndex, buffer, region, size);
}

extern "C" MORIX_EXPORT uint32_t bkfuFCUpdateK4XOptionRom(void* context, int32_t tableIndex, uint16_t chipRevision,
                                                          uint8_t* buffer, uint32_t region, uint32_t size) {
    if (buffer == nullptr || !fc_side_serves(chipRevision, region)) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "Region 0x%x is not written from the FC side", region);
        return BKFU_ERR_FAILED;
    }
    return write_region(context, tableIndex, buffer, region, size);
}

extern "C" MORIX_EXPORT uint32_t bkfuFCUpdateWennaOptionRom(void* context, int32_t tableIndex, uint16_t chipRevision,
                                                            uint8_t* buffer, uint32_t region, uint32_t size) {
    // Shares the K4X check, so the same FC regions are served and the revision picks 0x74 or 0x97
    // in the same way.
    return bkfuFCUpdateK4XOptionRom(context, tableIndex, chipRevision, buffer, region, size);
}

/* --- option-ROM region reads ------------------------------------------------- */

namespace morix::bkfu {

namespace {

/* Reads every pair of `region`; `capacity` is the buffer's size when the
 * caller knows it. */
BkfuStatus read_region_pairs(void* context, int index, uint8_t* buffer, std::optional<size_t> capacity,
                             uint32_t region) {
    FlashLayout layout;
    // Also proves `index` to be inside the table, which the direct access to the read callback
    // below relies on. The exact fetch status is folded into BKFU_ERR_FAILED.
    if (fetch_flash_layout(context, index, layout) != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFlashLayoutTable() failed");
        return BKFU_ERR_FAILED;
    }
    const auto pairs = layout.regions();
    if (pairs.empty()) {
        bkfuLogMessage(BKFU_LOG_ERROR, "No OptionROM Regions!");
        return BKFU_ERR_NO_REGIONS;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "Number of regions=%u", static_cast<uint32_t>(pairs.size()));
    bool logging = true;
    // Does not stop at the first match: when a region is listed more than once, each pair is read
    // to the start of the same buffer. A region that is not listed leaves the buffer untouched and
    // still gives success.
    for (const SDM_OPT_ROM_REGION& pair : pairs) {
        if (logging) {
            bkfuLogMessage(BKFU_LOG_DEBUG, "Found Region=0x%x Size=0x%x (%d)", pair.Region, pair.Size,
                           static_cast<int>(pair.Size));
        }
        if (pair.Region != region) {
            continue;
        }
        // Ends the listing of pairs in the log once the region has been found; the reads
        // themselves go on.
        logging = false;
        const auto read = gDeviceUpdateFunctions[index].ReadFlashRegion;
        // The capacity is compared before the callback runs, so a pair larger than a known buffer
        // is never read. Without a capacity this test is left out.
        if (buffer == nullptr || read == nullptr || (capacity && pair.Size > *capacity) ||
            read(context, pair.Region, pair.Size, buffer) != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Unable to get Region Data!");
            return BKFU_ERR_FAILED;
        }
    }
    return BKFU_SUCCESS;
}

}  // namespace

BkfuStatus read_option_rom_region(void* context, int index, std::span<uint8_t> buffer, uint32_t region) {
    return read_region_pairs(context, index, buffer.data(), buffer.size(), region);
}

}  // namespace morix::bkfu

extern "C" MORIX_EXPORT BkfuStatus bkfuGetHBAOptionROMInfos(void* context, uint32_t tableIndex, uint8_t* buffer,
                                                            uint32_t region) {
    // Checked while still unsigned, so the cast to int below cannot turn a large index negative.
    if (tableIndex >= BKFU_MAX_DEVICE_ENTRIES) {
        return BKFU_ERR_FAILED;
    }
    // The exported form's caller vouches that the buffer holds the region.
    return morix::bkfu::read_region_pairs(context, static_cast<int>(tableIndex), buffer, std::nullopt, region);
}

/* --- update-sequence check ----------------------------------------------------- */

extern "C" MORIX_EXPORT BkfuStatus bkfuValidateFlashUpdateSequence(uint32_t deviceID, uint16_t chipRevision,
                                                                   uint32_t imageSize, const uint8_t* image) {
    // The sequences are taken without VPD regions where the family has that switch, so at most 10
    // codes are stored: 7 for K4X, 10 for Wenna and 10 for Drusa.
    std::array<uint32_t, BKFU_MAX_SEQUENCE_LENGTH> codes{};
    uint32_t length = 0;
    const auto id = static_cast<int32_t>(deviceID);
    if (bkfuIsK4XDevice(id) != 0) {
        bkfuInitK4XFlashUpdateSequence(codes.data(), &length, chipRevision, 1);
    } else if (bkfuIsWennaDevice(id) != 0) {
        bkfuInitWennaFlashUpdateSequence(codes.data(), &length, 1);
    } else if (bkfuIsDrusaDevice(id) != 0) {
        bkfuInitDrusaFlashUpdateSequence(codes.data(), &length);
    } else {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateFlashUpdateSequence() device 0x%x of no family", deviceID);
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    if (image == nullptr) {
        return BKFU_ERR_FAILED;
    }
    // Growing the vector can throw, and no exception may leave a C function, so the work stays
    // inside this wrapper.
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        const uint32_t entries = bkfuILT_Header_GetNumOfRegionEntries(image, imageSize);
        if (entries == 0) {
            return BKFU_ERR_NO_ILT;
        }
        // The region codes the table's entries carry, the time stamp excluded;
        // entries past the image are absent.
        std::vector<uint32_t> present;
        // The last entry is the time stamp: with 5 entries, indexes 0 to 3 are read. A table
        // holding just the stamp gives no codes and ends in BKFU_ERR_REGION_NOT_FOUND.
        for (uint32_t index = 0; index + 1 < entries; ++index) {
            const ILT_Region_t* entry = bkfuILT_Region_GetRegionByIndex(image, imageSize, static_cast<uint16_t>(index));
            if (entry == nullptr) {
                break;
            }
            present.push_back(entry->regionCode);
        }
        bool any = false;
        // One match is enough for success, but the loop runs on so that each expected region
        // missing from the image gets its own warning. Only the first `length` codes are real; the
        // rest of the array is zero.
        for (const uint32_t code : std::span{codes}.first(length)) {
            // Code 0 stands for a firmware region the chip revision does not
            // have; a blank entry must not count as finding it.
            if (code != 0 && std::ranges::find(present, code) != present.end()) {
                any = true;
            } else {
                bkfuLogMessage(BKFU_LOG_WARNING,
                               "bkfuValidateFlashUpdateSequence() expected region %2.2x not found in flash ILT", code);
            }
        }
        if (!any) {
            bkfuLogMessage(BKFU_LOG_WARNING,
                           "bkfuValidateFlashUpdateSequence() At least ONE expected region must be found in flash ILT");
            return BKFU_ERR_REGION_NOT_FOUND;
        }
        return BKFU_SUCCESS;
    });
}

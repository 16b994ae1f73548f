// Image-status records: their accessors, the 32-bit additive checksum that
// protects them and the NVRAM image, and the validity test.
#include "morix/imagestatus.h"

#include "morix/corelog.h"

#include "brenik/byteorder.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "imagestatus_io.h"
#include "morix_boundary.h"

namespace {

// Decodes 16-byte image-status records by byte offset and moves the flash regions that hold them
// into memory. A record counts as valid when its signature matches the chip type's and its
// little-endian words, checksum included, add up to 0 modulo 2^32. read_status_pair fills two
// StatusRegion buffers through read_status_region, and facts_of tests each against a signature
// before handing out fields through the exported accessors. Editing a record generally breaks the
// zero sum, so CoreCalculateChecksum32 has to run after the last edit.
constexpr std::size_t kMaskAt = 0;
// Generation and version are 16-bit fields at odd offsets, so they are loaded from a byte pointer;
// dereferencing a uint16_t pointer there would be misaligned.
constexpr std::size_t kGenerationAt = 1;
constexpr std::size_t kVersionAt = 3;
constexpr std::size_t kBitmapAt = 5;
constexpr std::size_t kToolIdAt = 7;
constexpr std::size_t kChecksumAt = 8;
constexpr std::size_t kSignatureAt = 12;

const uint8_t* bytes_of(const bk_image_status* record) { return reinterpret_cast<const uint8_t*>(record); }

// Sum of the little-endian 32-bit words that lie wholly below `size`.
uint32_t word_sum(std::span<const uint8_t> buffer) {
    // Unsigned overflow is part of the scheme: 0xFFFFFFFF + 1 wraps to 0.
    uint32_t sum = 0;
    // Written as at + 4 <= size because size - 4 would wrap for buffers under 4 bytes. A 10-byte
    // buffer contributes the words at 0 and 4; bytes 8 and 9 are left out.
    for (std::size_t at = 0; at + 4 <= buffer.size(); at += 4) sum += brenik::le::load32(buffer.data() + at);
    return sum;
}

}  // namespace

extern "C" {

// Only bit 0 of the mask byte is reported, so the result is 0 or 1.
uint32_t CoreGetImageStatusMask(const bk_image_status* record) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return record == nullptr ? 0 : bytes_of(record)[kMaskAt] & 0x01u; });
}

uint16_t CoreGetImageStatusGenerationNumber(const bk_image_status* record) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint16_t>>(
        [&]() -> uint16_t { return record == nullptr ? 0 : brenik::le::load16(bytes_of(record) + kGenerationAt); });
}

uint16_t CoreGetImageStatusVersion(const bk_image_status* record) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint16_t>>(
        [&]() -> uint16_t { return record == nullptr ? 0 : brenik::le::load16(bytes_of(record) + kVersionAt); });
}

uint8_t CoreGetImageStatusComponentsBitMap(const bk_image_status* record) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint8_t>>(
        [&]() -> uint8_t { return record == nullptr ? 0 : bytes_of(record)[kBitmapAt]; });
}

uint8_t CoreGetImageStatusToolId(const bk_image_status* record) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint8_t>>(
        [&]() -> uint8_t { return record == nullptr ? 0 : bytes_of(record)[kToolIdAt]; });
}

uint32_t CoreGetImageStatusCheckSum(const bk_image_status* record) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return record == nullptr ? 0 : brenik::le::load32(bytes_of(record) + kChecksumAt); });
}

uint32_t CoreGetImageStatusSignature(const bk_image_status* record) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return record == nullptr ? 0 : brenik::le::load32(bytes_of(record) + kSignatureAt); });
}

// Extracts one component bit: bitmap 0x05 gives 1 for bit 2 and 0 for bit 1. Bits above 7 lie
// outside the byte and yield 0, which also keeps the shift count in range.
uint32_t CoreGetAuxImageStatusComponentsBitMap(const bk_image_status* record, uint32_t bit) {
    if (record == nullptr || bit > 7) return 0;
    return (CoreGetImageStatusComponentsBitMap(record) >> bit) & 0x01u;
}

// Rewrites the 4 bytes at checksumOffset in the caller's buffer and returns the new value. A
// refused call returns 0 and leaves the buffer untouched. The offset is compared with size before
// the subtraction, which would otherwise wrap to a large number and pass.
uint32_t CoreCalculateChecksum32(uint8_t* buffer, uint32_t size, uint32_t checksumOffset) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        // The checksum word must lie inside the words that are summed, or the
        // stored value could not make the buffer sum to 0.
        if (buffer == nullptr || checksumOffset > size || size - checksumOffset < 4) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCalculateChecksum32: invalid size %u or checksum offset %u", size,
                           checksumOffset);
            return 0;
        }
        uint8_t* field = buffer + checksumOffset;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCalculateChecksum32: size %u, old checksum %02x %02x %02x %02x", size,
                       field[0], field[1], field[2], field[3]);
        // The old checksum must be cleared first, or it would be counted in the new sum.
        std::memset(field, 0, 4);
        // The two's complement of the sum: if the other words add up to 0x10, the checksum is
        // 0xFFFFFFF0 and the total wraps to 0.
        const uint32_t checksum = 0u - word_sum({buffer, size});
        brenik::le::store32(field, checksum);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCalculateChecksum32: new checksum 0x%08x", checksum);
        return checksum;
    });
}

// Returns 0 for a match and -1 otherwise, the reverse sense of CoreIsImageStatusRegionValid, which
// returns 1 for valid.
int CoreValidateChecksum32(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const uint32_t sum = word_sum({buffer, size});
        const int result = sum == 0 ? 0 : -1;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreValidateChecksum32: sum 0x%08x, result %d", sum, result);
        return result;
    });
}

int CoreIsImageStatusRegionValid(const bk_image_status* record, uint32_t expectedSignature) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (record == nullptr || CoreGetImageStatusSignature(record) != expectedSignature) return 0;
        return word_sum({bytes_of(record), sizeof(bk_image_status)}) == 0 ? 1 : 0;
    });
}

}  // extern "C"

namespace morix::imagestatus {

std::optional<uint32_t> image_status_signature(CoreYdqType type) {
    if (type == 25) return BK_IMAGE_STATUS_SIGNATURE_25;
    if (type == 27) return BK_IMAGE_STATUS_SIGNATURE_27;
    // Reached for every type but 25 and 27; StatusRegion::valid turns it into false, and facts_of
    // into all zeros.
    return std::nullopt;
}

std::string model_of(const SDMDevice& device) {
    const auto& model = device.DeviceNodeProperty.Model;
    // The length is bounded by the array, so a model that fills it without a terminator is still
    // read correctly.
    return {reinterpret_cast<const char*>(model), strnlen(reinterpret_cast<const char*>(model), sizeof model)};
}

bk_image_status StatusRegion::record() const {
    bk_image_status record{};
    // Copied rather than cast, so the byte buffer needs no particular alignment. A buffer that is
    // too short yields a zeroed record.
    if (bytes.size() >= sizeof record) std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// Changes the in-memory buffer only and keeps the bytes after the record. The checksum is copied
// as it stands, so it must be up to date beforehand.
void StatusRegion::store(const bk_image_status& record) {
    if (bytes.size() >= sizeof record) std::memcpy(bytes.data(), &record, sizeof record);
}

bool StatusRegion::valid(std::optional<uint32_t> signature) const {
    if (!signature) return false;
    const bk_image_status r = record();
    return CoreIsImageStatusRegionValid(&r, *signature) == 1;
}

StatusFacts facts_of(const StatusRegion& region, std::optional<uint32_t> signature) {
    if (!region.valid(signature)) return {};
    const bk_image_status r = region.record();
    // The initializers follow the member order of StatusFacts. The cast loses nothing, since the
    // mask is 0 or 1.
    return {static_cast<uint8_t>(CoreGetImageStatusMask(&r)), CoreGetImageStatusGenerationNumber(&r),
            CoreGetImageStatusComponentsBitMap(&r), CoreGetImageStatusToolId(&r)};
}

ReadResult read_status_region(const SDMDevice& device, uint32_t region, StatusRegion& out) {
    out.region = region;
    try {
        // Replaces whatever an earlier read left in the buffer.
        out.bytes.assign(BK_IMAGE_STATUS_REGION_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return ReadResult::no_memory;
    }
    const SDStatusCode status =
        SDGetOptionRomEx(device.DeviceHandle, 0, out.bytes.data(), BK_IMAGE_STATUS_REGION_SIZE, region);
    if (status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to read image status region 0x%x (0x%x) %s", region, status,
                       SDGetErrorString(status));
        return ReadResult::failed;
    }
    return ReadResult::ok;
}

int read_status_pair(const SDMDevice& device, uint32_t primary_id, uint32_t secondary_id, StatusRegion& primary,
                     StatusRegion& secondary, int read_failure) {
    // Primary first; the first failure ends the loop, leaving a secondary not yet reached
    // unmodified.
    for (auto [id, out] : {std::pair{primary_id, &primary}, std::pair{secondary_id, &secondary}}) {
        switch (read_status_region(device, id, *out)) {
        case ReadResult::ok: break;
        case ReadResult::no_memory: return CORE_NO_MEMORY;
        case ReadResult::failed: return read_failure;
        }
    }
    return 0;
}

uint32_t transfer_size(const SDMDevice& device, uint32_t region) {
    // Room for the largest table an adapter can hold.
    constexpr uint32_t kMaxRegions = 255;
    // The layout ends in a table of entries, so storage is sized from the offset of Region plus
    // 255 entries.
    std::vector<uint8_t> storage(offsetof(SDM_OPT_ROM_LAYOUT, Region) + kMaxRegions * sizeof(SDM_OPT_ROM_REGION));
    SDM_OPT_ROM_LAYOUT header{};
    // Set to the table's capacity before the call; the count is read back from storage afterwards.
    header.NoOfRegions = kMaxRegions;
    std::memcpy(storage.data(), &header, offsetof(SDM_OPT_ROM_LAYOUT, Region));
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(storage.data());
    if (SDGetOptionRomLayout(device.DeviceHandle, 0, layout) != SD_ERR_NONE) return BK_IMAGE_STATUS_REGION_SIZE;
    std::memcpy(&header, storage.data(), offsetof(SDM_OPT_ROM_LAYOUT, Region));
    // The clamp keeps the loop inside storage whatever count comes back.
    const uint32_t count = std::min(header.NoOfRegions, kMaxRegions);
    for (uint32_t i = 0; i < count; ++i) {
        SDM_OPT_ROM_REGION entry{};
        std::memcpy(&entry, storage.data() + offsetof(SDM_OPT_ROM_LAYOUT, Region) + i * sizeof entry, sizeof entry);
        // An entry of size 0 is passed over. A size of 0x8000 is returned as is, while 0x20000 is
        // cut to 0x10000.
        if (entry.Region == region && entry.Size != 0) return std::min(entry.Size, BK_IMAGE_STATUS_REGION_SIZE);
    }
    return BK_IMAGE_STATUS_REGION_SIZE;
}

}  // namespace morix::imagestatus

/* Small helpers of the flash-update library: texts, the device-family and
 * function predicates, and the VPD buffer checks its VPD update builds on. */
#include "bkflashupdate_internal.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <span>
#include <string_view>

#include "brenik/byteorder.h"
#include "utils_internal.h"

namespace {

// In the PCI VPD format 0x82 opens the identifier string and 0x78 is the end tag. The two verify
// functions look for these values at every offset, not at a fixed place.
constexpr uint8_t vpd_start_tag = 0x82;
constexpr uint8_t vpd_end_tag = 0x78;

int32_t as_flag(bool value) { return value ? 1 : 0; }

// Both ends are included, so 0x8020 to 0x8023 covers four IDs.
bool in_range(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

}  // namespace

extern "C" MORIX_EXPORT int32_t bkfustriscmp(const char* a, const char* b) {
    // Two empty texts are equal; the engine's comparison calls the first
    // text empty before it looks at the second.
    if (a != nullptr && b != nullptr && *a == '\0' && *b == '\0') {
        return 0;
    }
    return striscmp(a, b);
}

// Keeps the last n characters and drops the front: "abcdef" with n = 4 gives "cdef", and an n
// beyond the length gives a full copy. Null or empty text gives null, while n = 0 on other text
// gives an empty string. The caller owns the copy.
extern "C" MORIX_EXPORT char* bkfuRightTrim(const char* text, uint32_t n) {
    if (text == nullptr || *text == '\0') {
        return nullptr;
    }
    const std::string_view whole{text};
    const size_t keep = std::min<size_t>(n, whole.size());
    auto* copy = static_cast<char*>(bkfuZMalloc(keep + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    // No terminator is written here. The extra byte requested above has to come back from
    // bkfuZMalloc already zero.
    std::memcpy(copy, whole.data() + (whole.size() - keep), keep);
    return copy;
}

extern "C" MORIX_EXPORT int32_t bkfuIsDervaanDevice(int32_t id) { return as_flag(in_range(id, 0x8000, 0x8001)); }
extern "C" MORIX_EXPORT int32_t bkfuIsK4XDevice(int32_t id) { return as_flag(in_range(id, 0x8020, 0x8023)); }
// 0x2031 lies outside the family's 0x803x block and has to be named on its own.
extern "C" MORIX_EXPORT int32_t bkfuIsWennaDevice(int32_t id) {
    return as_flag(id == 0x2031 || in_range(id, 0x8030, 0x8033));
}
extern "C" MORIX_EXPORT int32_t bkfuIsDrusaDevice(int32_t id) { return as_flag(in_range(id, 0x8040, 0x8044)); }
// The low hexadecimal digit of the ID selects the function, whatever the family: 0x8022 is a K4X
// device and an iSCSI one. 0x2031 ends in 1, so it satisfies the FCoE test as well as
// bkfuIsFCDevice.
extern "C" MORIX_EXPORT int32_t bkfuIsNICDevice(int32_t id) { return as_flag((id & 0xF) == 0); }
extern "C" MORIX_EXPORT int32_t bkfuIsFCOEDevice(int32_t id) { return as_flag((id & 0xF) == 1); }
extern "C" MORIX_EXPORT int32_t bkfuIsISCSIDevice(int32_t id) { return as_flag((id & 0xF) == 2); }
extern "C" MORIX_EXPORT int32_t bkfuIsRDMADevice(int32_t id) { return as_flag((id & 0xF) == 3); }
extern "C" MORIX_EXPORT int32_t bkfuIsFCDevice(int32_t id) { return as_flag(id == 0x2031); }

// Blank means one value, 0xFF or 0x00, repeated through the whole buffer; a mix of the two is not
// blank. A null buffer counts as not blank.
extern "C" MORIX_EXPORT int32_t bkfuIsBlankVpd(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr) {
        return 0;
    }
    // An empty region has no first byte to judge by; nothing was written to
    // it, so it is as good as blank.
    if (length == 0) {
        return 1;
    }
    const std::span<const uint8_t> bytes{buffer, length};
    const uint8_t first = bytes.front();
    if (first != 0xFF && first != 0x00) {
        return 0;
    }
    return as_flag(std::ranges::all_of(bytes, [first](uint8_t b) { return b == first; }));
}

extern "C" MORIX_EXPORT BkfuStatus bkfuVerifyVpdStartTag(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr) {
        return BKFU_ERR_VPD_TAG;
    }
    const std::span<const uint8_t> bytes{buffer, length};
    return std::ranges::find(bytes, vpd_start_tag) != bytes.end() ? BKFU_SUCCESS : BKFU_ERR_VPD_TAG;
}

// Reports the offset of the first byte equal to the end tag. The position is optional, and it
// stays untouched when the tag is not found.
extern "C" MORIX_EXPORT BkfuStatus bkfuVerifyVpdEndTag(const uint8_t* buffer, uint32_t* position, uint32_t length) {
    if (buffer == nullptr) {
        return BKFU_ERR_VPD_TAG;
    }
    const std::span<const uint8_t> bytes{buffer, length};
    const auto tag = std::ranges::find(bytes, vpd_end_tag);
    if (tag == bytes.end()) {
        return BKFU_ERR_VPD_TAG;
    }
    if (position != nullptr) {
        *position = static_cast<uint32_t>(tag - bytes.begin());
    }
    return BKFU_SUCCESS;
}

// Replaces a read-only field's data in place and then renews the checksum. The buffer holds the
// identifier resource, then the read-only resource, each with a tag byte and a little-endian
// 16-bit length. Fields inside are two keyword characters, a length byte and the data. Nothing is
// moved, so the new data must have the old length.
extern "C" MORIX_EXPORT BkfuStatus bkfuUpdateVpdField(uint8_t* buffer, uint32_t length, const char* keyword,
                                                      const uint8_t* data, uint32_t dataLength) {
    if (bkfuVerifyVpdStartTag(buffer, length) != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "UpdateVpdField: No start tag found");
        return BKFU_ERR_VPD_TOO_SMALL;
    }
    if (bkfuVerifyVpdEndTag(buffer, nullptr, length) != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "UpdateVpdField: No end tag found");
        return BKFU_ERR_VPD_TOO_SMALL;
    }
    if (keyword == nullptr || std::strlen(keyword) < 2 || (data == nullptr && dataLength != 0)) {
        return BKFU_ERR_FAILED;
    }
    // The 16-bit length at offset 1 needs three bytes, and size - 3 below must not wrap.
    if (length <= 2) {
        return BKFU_ERR_VPD_TOO_SMALL;
    }
    const std::span<uint8_t> bytes{buffer, length};
    // Offsets are summed in 64 bits so that lengths taken from the buffer cannot wrap them.
    const uint64_t size = length;
    // With an identifier length of 0x10 the read-only tag is at 3 + 16 = 19.
    const uint64_t read_only_tag = 3 + uint64_t{brenik::le::load16(bytes, 1)};
    if (size - 3 < read_only_tag) {
        bkfuLogMessage(BKFU_LOG_ERROR, "UpdateVpdField: VPD Buffer too small");
        return BKFU_ERR_VPD_TOO_SMALL;
    }
    // One past the read-only data: a tag at 19 and a length of 0x40 give 19 + 3 + 64 = 86. At
    // least one byte must follow it, hence the >= below.
    const uint64_t end = read_only_tag + 3 + brenik::le::load16(bytes, read_only_tag + 1);
    if (end >= size) {
        bkfuLogMessage(BKFU_LOG_ERROR, "UpdateVpdField: VPD Buffer too small");
        return BKFU_ERR_VPD_TOO_SMALL;
    }

    const char key[3] = {keyword[0], keyword[1], '\0'};
    bool updated = false;
    uint64_t checksum_at = 0;
    bool checksum_seen = false;
    // The condition keeps the three header bytes inside the resource. Each pass advances by at
    // least three, so a zero length cannot stall the walk.
    for (uint64_t field = read_only_tag + 3; field + 3 < end;) {
        const uint8_t field_length = bytes[field + 2];
        const uint64_t field_data = field + 3;
        if (bytes[field] == static_cast<uint8_t>(key[0]) && bytes[field + 1] == static_cast<uint8_t>(key[1])) {
            if (field_length == dataLength) {
                // The length byte comes from the buffer itself, so the copy is checked against the
                // buffer's size first.
                if (field_data + dataLength >= size) {
                    bkfuLogMessage(BKFU_LOG_ERROR, "UpdateVpdField: tag [%s] VPD Buffer too small", key);
                    return BKFU_ERR_VPD_TOO_SMALL;
                }
                std::copy_n(data, dataLength, bytes.begin() + static_cast<std::ptrdiff_t>(field_data));
                updated = true;
            } else {
                bkfuLogMessage(BKFU_LOG_WARNING,
                               "UpdateVpdField: tag [%s] FOUND but not updated as field size may not change "
                               "(without fixing code)",
                               key);
            }
        } else if (bytes[field] == 'R' && bytes[field + 1] == 'V') {
            checksum_at = field_data;
            checksum_seen = true;
        }
        field = field_data + field_length;
    }
    if (!updated) {
        bkfuLogMessage(BKFU_LOG_ERROR, "UpdateVpdField: Unable to find and update VPD data!");
        return BKFU_ERR_VPD_KEYWORD;
    }
    // On this return the new data is already in the buffer.
    if (!checksum_seen) {
        bkfuLogMessage(BKFU_LOG_ERROR, "UpdateVpdField: Unable to find and update VPD checksum!");
        return BKFU_ERR_VPD_TAG;
    }
    // The checksum makes all bytes from offset 0 through itself add up to 0 modulo 256: a sum of
    // 0x1234 keeps 0x34 and stores 0xCC. It has to be computed after the copy above.
    const auto before = bytes.first(static_cast<size_t>(checksum_at));
    const auto sum = static_cast<uint8_t>(std::accumulate(before.begin(), before.end(), 0u));
    bytes[checksum_at] = static_cast<uint8_t>(-sum);
    return BKFU_SUCCESS;
}

// The library's VPD handling: the parser of a VPD region into the keyword
// record, keyword descriptions, the embedded "FFV" keyword search, and the
// update that rewrites the version keywords after an image was written. A
// VPD region is outside input: the parser and the search stay inside the
// buffer they are given, and the update writes the region back only when
// every change to its buffer succeeded, so a failure leaves the adapter's
// VPD as it was.
#include "morix/bkfuvpd.h"

#include "brenik/byteorder.h"
#include "bkflashupdate_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace {

// The keyword walk compares this with the first byte of each keyword, so a keyword starting with
// 0x78 would end the walk as well.
constexpr std::uint8_t kEndTag = 0x78;
constexpr std::size_t kIdentifierAt = 3;       // text after tag and length
constexpr std::size_t kIdentifierLimit = 255;  // the most identifier characters read
constexpr std::size_t kFieldHeader = 3;        // keyword and length byte
// One byte of the record's value field is kept for the terminating zero. A longer value is cut to
// this length in the record only; the walk still steps over its full stored length.
constexpr std::size_t kValueLimit = BKFU_VPD_VALUE_SIZE - 1;

// The views are built from string literals, so `data()` is zero-terminated. The description lookup
// hands it straight to `strncmp` and relies on that.
struct Description {
    std::string_view keyword;
    const char* text;
};

// First match wins; only two characters are compared, so "FFV" stands for
// any keyword beginning "FF".
constexpr Description kDescriptions[] = {
    {"PN", "Part Number"},
    {"00", "Description"},
    {"CC", "Custom Card Identification"},
    {"EC", "Engineering Date Code"},
    {"SN", "Serial Number"},
    {"V0", "Misc. Information"},
    {"V2", "Manufacturing Date Code"},
    {"MN", "Manufacturing Id"},
    {"RV", "Checksum & Reserved"},
    {"V1", "EFI Driver Version"},
    {"V3", "Firmware Version"},
    {"V4", "BIOS Version"},
    {"V5", "FCode Version"},
    {"YA", "Asset Tag"},
    {"RW", "Remaining RW Data"},
    {"RM", "Flash Image Version"},
    {"FFV", "Flash Image Version"},
    {"V9", "Flash Image Version"},
    {"FN", "FRU Number"},
    {"FC", "FC Code"},
};
constexpr const char* kUnknown = "UNKNOWN";

// The second characters a vendor keyword carrying "FFV" may have.
constexpr std::string_view kVendorLetters = "VABCDEFGHIJKLMNOPQRSTUWXYZ";

using Buffer = morix::bkfu::ZBlock<std::uint8_t>;

// Cuts the source to fit and always terminates. `destination_size` must be at least 1, because 0
// would wrap in the subtraction and lift the bound. Zero bytes inside the source are copied too,
// so later string reads of the field end at the first one.
void copy_text(char* destination, std::size_t destination_size, std::span<const std::uint8_t> source) {
    const std::size_t n = std::min(source.size(), destination_size - 1);
    std::memcpy(destination, source.data(), n);
    destination[n] = '\0';
}

// Adds an entry when the record has room; false (logged) when it is full.
bool add_entry(SBkfuVpdInfo& info, std::string_view keyword, std::span<const std::uint8_t> value) {
    if (info.Count >= BKFU_VPD_MAX_ENTRIES) {
        bkfuLogMessage(BKFU_LOG_WARNING, "bkfuGetVPDInfoFromBuf: keyword [%.*s] skipped, the record holds %u",
                       static_cast<int>(keyword.size()), keyword.data(), BKFU_VPD_MAX_ENTRIES);
        return false;
    }
    // The count goes up before the fields are filled, which is sound only because the capacity
    // check above has already passed.
    SBkfuVpdEntry& e = info.Entries[info.Count++];
    copy_text(e.Keyword, sizeof e.Keyword,
              std::span(reinterpret_cast<const std::uint8_t*>(keyword.data()), keyword.size()));
    copy_text(e.Value, sizeof e.Value, value);
    // The lookup reads the stored keyword, so this must come after the copy that terminates it.
    const char* description = bkfuGetVPDFieldDescripton(e.Keyword);
    std::snprintf(e.Description, sizeof e.Description, "%s", description);
    return true;
}

// The read-only keywords from `start` while below `end`, stopping at the end
// tag and where a keyword or its data would pass the buffer.
void parse_keywords(std::span<const std::uint8_t> vpd, std::size_t start, std::size_t end, SBkfuVpdInfo& info) {
    // `end` comes from a length field inside the VPD and may lie past the buffer, hence the
    // separate test against the buffer size. That test also keeps the subtractions below from
    // wrapping.
    std::size_t at = start;
    while (at < end && at < vpd.size() && vpd[at] != kEndTag) {
        if (vpd.size() - at < kFieldHeader) {
            bkfuLogMessage(BKFU_LOG_WARNING, "bkfuGetVPDInfoFromBuf: keyword at %zu passes the VPD", at);
            return;
        }
        const std::size_t length = vpd[at + 2];
        // Compares what is left with what is claimed, by subtraction, after the header check has
        // shown that three bytes are there. With a 100-byte VPD and a keyword at 90, 7 data bytes
        // remain, so a length of 8 ends the walk. Entries added before that stay in the record.
        if (vpd.size() - at - kFieldHeader < length) {
            bkfuLogMessage(BKFU_LOG_WARNING, "bkfuGetVPDInfoFromBuf: data of keyword at %zu passes the VPD", at);
            return;
        }
        const std::string_view keyword(reinterpret_cast<const char*>(vpd.data() + at), 2);
        // The result is ignored on purpose of the walk: once the record is full, each further
        // keyword is only logged as skipped.
        add_entry(info, keyword, vpd.subspan(at + kFieldHeader, std::min(length, kValueLimit)));
        // Steps by the stored length, not the cut one, or the next header would be read from the
        // middle of a long value. A length of 10 moves on 13 bytes.
        at += kFieldHeader + length;
    }
}

// "RM" from the first vendor keyword whose value begins "FFV": the digits at
// 3-4, 6-7 and 9-10 of "FFVaa.bb.cc" (as far as the value reaches).
void add_synthetic_image_version(SBkfuVpdInfo& info) {
    // An image version the adapter states itself, under either keyword, takes precedence over a
    // derived one.
    if (bkfuIsVPDTagAlreadyDiscovered(&info, "RM") != 0 || bkfuIsVPDTagAlreadyDiscovered(&info, "V9") != 0) return;
    const std::uint32_t n = std::min(info.Count, BKFU_VPD_MAX_ENTRIES);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SBkfuVpdEntry& e = info.Entries[i];
        if (e.Keyword[0] != 'V' || std::strncmp(e.Value, "FFV", 3) != 0) continue;
        std::array<std::uint8_t, 6> digits{};
        std::size_t count = 0;
        const std::size_t length = std::strlen(e.Value);
        // Skips the dots at 5 and 8, so "FFV08.01.02" becomes "080102". A shorter value such as
        // "FFV08.01" gives "0801". The characters are taken as they are, without a test that they
        // are digits.
        for (const std::size_t at : {3u, 4u, 6u, 7u, 9u, 10u}) {
            if (at >= length) break;
            digits[count++] = static_cast<std::uint8_t>(e.Value[at]);
        }
        if (add_entry(info, "RM", std::span(digits.data(), count)))
            bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetVPDInfoFromBuf: RM [%s] from [%s]",
                           info.Entries[info.Count - 1].Value, e.Keyword);
        // Ends at the first match even if the record had no room for the new entry.
        return;
    }
}

// --- the update -------------------------------------------------------------------

bool index_valid(std::int32_t index) {
    // Takes the smaller of the registered count and the table's capacity, so a count beyond the
    // array cannot admit an index outside it. Negative indexes, the usual "not found" answer, are
    // refused.
    return index >= 0 && index < std::min<std::int32_t>(gDeviceUpdateFunctionCount, BKFU_MAX_DEVICE_ENTRIES);
}

// The update rewrites the whole region it is given, so this check keeps it from being pointed at
// firmware or boot code regions.
bool vpd_region(std::uint32_t region) {
    return region == BKFU_VPD_REGION_NIC || region == BKFU_VPD_REGION_FC_14 || region == BKFU_VPD_REGION_FC_16;
}

// The view's length leaves out the terminating zero, so "08.01" is passed as 5 bytes and no zero
// is counted as part of the new value.
BkfuStatus update_field(std::span<std::uint8_t> vpd, const char* keyword, std::string_view text) {
    return bkfuUpdateVpdField(vpd.data(), static_cast<std::uint32_t>(vpd.size()), keyword,
                              reinterpret_cast<const std::uint8_t*>(text.data()),
                              static_cast<std::uint32_t>(text.size()));
}

using Text = std::array<char, 32>;

// Two digits are a minimum, not a limit: 3 and 7 give "03.07", while a part of 100 or more makes
// the text longer. The length matters because a field is only replaced by text of its own length.
Text boot_text(const SBkfuBootVersion& v) {
    Text t{};
    std::snprintf(t.data(), t.size(), "%02d.%02d", v.Major, v.Minor);
    return t;
}

// A major version of 100 or more widens all three parts together: 8, 1, 2 gives "08.01.02" (8
// characters), and 100, 1, 2 gives "100.001.002" (11).
Text firmware_text(const SBkfuComponentVersion& v) {
    Text t{};
    if (v.Major >= 100)
        std::snprintf(t.data(), t.size(), "%03d.%03d.%03d", v.Major, v.Minor, v.SubMinor);
    else
        std::snprintf(t.data(), t.size(), "%02d.%02d.%02d", v.Major, v.Minor, v.SubMinor);
    return t;
}

// The boot and firmware keywords, each only where it already is with the
// new text's length (16 ignored).
BkfuStatus update_component_keywords(std::span<std::uint8_t> vpd, const SBkfuImageVersions& v) {
    // Each entry holds its text by value, so the pointers passed on in the loop stay valid until
    // the function returns.
    struct Field {
        const char* keyword;
        Text text;
    };
    const Field fields[] = {{"V1", boot_text(v.FcEfiVersion)},
                            {"V3", firmware_text(v.FcRiscFwVersion)},
                            {"V4", boot_text(v.FcBiosVersion)},
                            {"V5", boot_text(v.FcFCodeVersion)}};
    for (const Field& f : fields) {
        const BkfuStatus s = update_field(vpd, f.keyword, f.text.data());
        // An absent keyword is not an error, since an adapter need not carry all four. Any other
        // failure ends the update, and the caller then writes nothing.
        if (s == BKFU_ERR_VPD_KEYWORD) {
            bkfuLogMessage(BKFU_LOG_WARNING, "bkfuUpdateK4XVpdRegion: %s field does not exist and not updated",
                           f.keyword);
            continue;
        }
        if (s != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateK4XVpdRegion: updating %s failed (%u)", f.keyword, s);
            return s;
        }
        bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuUpdateK4XVpdRegion: %s = %s", f.keyword, f.text.data());
    }
    return BKFU_SUCCESS;
}

// The image version into "RM", else "V9" (Wenna and Drusa), else the
// embedded FFV keyword.
BkfuStatus update_image_version(std::span<std::uint8_t> vpd, std::uint32_t device_id, const SBkfuComponentVersion& v) {
    // The same dotless form the parser derives for "RM": 8, 1, 2 gives "080102".
    Text digits{};
    std::snprintf(digits.data(), digits.size(), "%02d%02d%02d", v.Major, v.Minor, v.SubMinor);
    // Any failure here, not just a missing keyword, moves on to the next candidate. The first
    // keyword that takes the text ends the function, so at most one image version keyword is
    // changed.
    if (update_field(vpd, "RM", digits.data()) == BKFU_SUCCESS) return BKFU_SUCCESS;
    const auto id = static_cast<std::int32_t>(device_id);
    if ((bkfuIsWennaDevice(id) != 0 || bkfuIsDrusaDevice(id) != 0) &&
        update_field(vpd, "V9", digits.data()) == BKFU_SUCCESS)
        return BKFU_SUCCESS;
    // Room for the two keyword characters and the terminating zero that the search writes.
    std::array<char, 3> keyword{};
    if (bkfuFindEmbeddedFFVTag(vpd.data(), static_cast<std::uint32_t>(vpd.size()), keyword.data()) != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "No Flash Image Version tag found (both checked)");
        return BKFU_ERR_VPD_TOO_SMALL;
    }
    Text ffv{};
    // The embedded value keeps its prefix and dots, for example "FFV08.01.02", which is the layout
    // the parser picks its digits from.
    std::snprintf(ffv.data(), ffv.size(), "FFV%02d.%02d.%02d", v.Major, v.Minor, v.SubMinor);
    // This is the last candidate, so unlike the component keywords a failure here is returned and
    // stops the write.
    const BkfuStatus s = update_field(vpd, keyword.data(), ffv.data());
    if (s != BKFU_SUCCESS)
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateK4XVpdRegion: updating %s failed (%u)", keyword.data(), s);
    return s;
}

// Shared body of the two exported update-and-restore calls. `who` only labels the log lines; the
// update's status is returned unchanged, and the region code is checked inside the update.
BkfuStatus restore(const char* who, void* context, std::int32_t index, std::uint32_t device_id,
                   const SBkfuImageVersions* versions, std::uint32_t region, std::uint32_t size) {
    const Buffer save{static_cast<std::uint8_t*>(bkfuZMalloc(size))};
    if (!save) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: no memory for the VPD save buffer", who);
        return BKFU_ERR_NO_MEMORY;
    }
    const BkfuStatus s = bkfuUpdateK4XVpdRegion(context, index, device_id, versions, region, size, save.get());
    bkfuLogMessage(s == BKFU_SUCCESS ? BKFU_LOG_DEBUG : BKFU_LOG_ERROR, "%s: VPD region 0x%X update status %u", who,
                   region, s);
    return s;
}

}  // namespace

extern "C" {

// Returns a pointer to static text that the caller must not free. Only the first two characters
// count, so "FFV" and "FFX" both give "Flash Image Version". A null or unlisted keyword gives
// "UNKNOWN", never null, which lets `add_entry` print the result directly.
const char* bkfuGetVPDFieldDescripton(const char* keyword) {
    if (keyword == nullptr) return kUnknown;
    for (const Description& d : kDescriptions)
        if (std::strncmp(keyword, d.keyword.data(), 2) == 0) return d.text;
    return kUnknown;
}

// Compares the whole stored keyword, unlike the description lookup with its two characters. The
// count is clamped because the record comes from the caller. Null arguments answer 0, the same as
// "not found".
int32_t bkfuIsVPDTagAlreadyDiscovered(const SBkfuVpdInfo* info, const char* keyword) {
    if (info == nullptr || keyword == nullptr) return 0;
    const std::uint32_t n = std::min(info->Count, BKFU_VPD_MAX_ENTRIES);
    for (std::uint32_t i = 0; i < n; ++i)
        if (std::strncmp(info->Entries[i].Keyword, keyword, BKFU_VPD_KEYWORD_SIZE) == 0) return 1;
    return 0;
}

// Tries every byte offset instead of walking the fields, so it needs no valid tags or lengths
// before the match. `keyword` must have room for three characters and is left untouched on
// failure.
BkfuStatus bkfuFindEmbeddedFFVTag(const uint8_t* vpd, uint32_t vpdSize, char* keyword) {
    if (vpd == nullptr || keyword == nullptr) return BKFU_ERR_FAILED;
    // i + 2 < size: the search reads bytes i - 3 to i + 2.
    for (std::uint32_t i = 3; i + 2 < vpdSize; ++i) {
        // `i` stands on the first value byte, with the length one before it and the keyword at `i
        // - 3`. For 'V', 'A', 11, "FFV08.01.02" the match is at 3 and the result is "VA".
        if (std::memcmp(vpd + i, "FFV", 3) != 0) continue;
        // The length byte must be at least 3, or the value could not hold "FFV" itself.
        if (vpd[i - 1] <= 2 || vpd[i - 3] != 'V') continue;
        // The list holds capital letters only, so the numbered keywords "V0" to "V9" are never
        // returned.
        if (kVendorLetters.find(static_cast<char>(vpd[i - 2])) == std::string_view::npos) continue;
        keyword[0] = 'V';
        keyword[1] = static_cast<char>(vpd[i - 2]);
        keyword[2] = '\0';
        return BKFU_SUCCESS;
    }
    return BKFU_ERR_VPD_TOO_SMALL;
}

// Both tags are checked before the record is cleared, so a tag failure leaves the caller's record
// as it was. After that the result is success, even when the walk stopped early or the record
// filled up; those cases show only in the log.
BkfuStatus bkfuGetVPDInfoFromBuf(const uint8_t* vpd, uint32_t vpdSize, SBkfuVpdInfo* info) {
    if (vpd == nullptr || info == nullptr) return BKFU_ERR_FAILED;
    if (bkfuVerifyVpdStartTag(vpd, vpdSize) != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetVPDInfoFromBuf: No start tag found");
        return BKFU_ERR_VPD_TAG;
    }
    if (bkfuVerifyVpdEndTag(vpd, nullptr, vpdSize) != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetVPDInfoFromBuf: No end tag found");
        return BKFU_ERR_VPD_TAG;
    }
    *info = SBkfuVpdInfo{};
    const std::span<const std::uint8_t> bytes(vpd, vpdSize);
    if (bytes.size() >= kIdentifierAt) {
        const std::size_t length = brenik::le::load16(vpd + 1);
        // The smallest of the stated length, the read limit and the bytes present, so an overlong
        // length field cannot take the text past the buffer.
        const std::size_t text = std::min({length, kIdentifierLimit, bytes.size() - kIdentifierAt});
        add_entry(*info, "00", bytes.subspan(kIdentifierAt, std::min(text, kValueLimit)));
        // The read-only resource: tag at L + 3, its length at L + 4.
        const std::size_t tag = kIdentifierAt + length;
        // Tag and length bytes must all be present before the length is loaded. If they are not,
        // the record keeps just the identifier.
        if (tag + 3 <= bytes.size()) {
            const std::size_t start = tag + 3;
            const std::size_t end = start + brenik::le::load16(vpd + tag + 1);
            parse_keywords(bytes, start, end, *info);
        }
    }
    // Must follow the keyword walk, since it searches the entries found there and checks them for
    // an existing version.
    add_synthetic_image_version(*info);
    for (std::uint32_t i = 0; i < info->Count; ++i)
        bkfuLogMessage(BKFU_LOG_DEBUG, "VPD [%s] %s: %s", info->Entries[i].Keyword, info->Entries[i].Description,
                       info->Entries[i].Value);
    return BKFU_SUCCESS;
}

// Reads the region, edits a private copy and writes it back in one call. The region code,
// `versions` and the index are checked first, so a bad argument never reaches the adapter.
BkfuStatus bkfuUpdateK4XVpdRegion(void* context, int32_t tableIndex, uint32_t deviceID,
                                  const SBkfuImageVersions* versions, uint32_t region, uint32_t vpdSize,
                                  uint8_t* saveBuffer) {
    if (!vpd_region(region)) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateK4XVpdRegion: region 0x%X is no VPD region", region);
        return BKFU_ERR_VPD_REGION_CODE;
    }
    if (versions == nullptr) return BKFU_ERR_FAILED;
    if (!index_valid(tableIndex)) return BKFU_ERR_UNSUPPORTED_DEVICE;
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        const Buffer buffer{static_cast<std::uint8_t*>(bkfuZMalloc(vpdSize))};
        if (!buffer) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateK4XVpdRegion: no memory for %u VPD bytes", vpdSize);
            return BKFU_ERR_NO_MEMORY;
        }
        const std::span<std::uint8_t> vpd(buffer.get(), vpdSize);
        const BkfuStatus read = morix::bkfu::read_option_rom_region(context, tableIndex, vpd, region);
        if (read != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateK4XVpdRegion: reading VPD region 0x%X failed (%u)", region, read);
            return read;
        }
        // Tested before the tags, so that a blank region gets its own status instead of being
        // reported as a missing tag.
        if (bkfuIsBlankVpd(vpd.data(), vpdSize) != 0) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateK4XVpdRegion: VPD region 0x%X is blank", region);
            return BKFU_ERR_VPD_BLANK;
        }
        if (bkfuVerifyVpdStartTag(vpd.data(), vpdSize) != BKFU_SUCCESS ||
            bkfuVerifyVpdEndTag(vpd.data(), nullptr, vpdSize) != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateK4XVpdRegion: VPD region 0x%X has no start or end tag", region);
            return BKFU_ERR_VPD_TAG;
        }
        // Both steps change only the local buffer. The flash is written after both succeed, so a
        // failure in the second also drops the keywords changed by the first.
        BkfuStatus status = update_component_keywords(vpd, *versions);
        if (status == BKFU_SUCCESS) status = update_image_version(vpd, deviceID, versions->ImageVersion);
        if (status != BKFU_SUCCESS) return status;  // the adapter's VPD stays as it was
        const SDeviceUpdateFunctions& device = gDeviceUpdateFunctions[tableIndex];
        // A registered device may lack a write callback. The index was checked at the top, so the
        // table access itself is in range.
        if (device.WriteFlashRegion == nullptr) return BKFU_ERR_FAILED;
        const std::uint32_t written = device.WriteFlashRegion(context, region, vpdSize, vpd.data());
        if (written != 0) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Unable to flash VPD (0x%X).", region);
            // The callback's non-zero code is passed on as the status, without translation.
            return written;
        }
        // Optional copy of what was written. The caller's buffer must hold `vpdSize` bytes, and it
        // is not filled when any step fails.
        if (saveBuffer != nullptr) std::memcpy(saveBuffer, vpd.data(), vpdSize);
        return BKFU_SUCCESS;
    });
}

BkfuStatus bkfuUpdateAndRestoreK4XVPD(void* context, int32_t tableIndex, uint32_t deviceID,
                                      const SBkfuImageVersions* versions, uint32_t vpdSize) {
    return restore("bkfuUpdateAndRestoreK4XVPD", context, tableIndex, deviceID, versions, BKFU_VPD_REGION_NIC, vpdSize);
}

// The caller picks the region here, where the K4X call fixes it to the NIC one. A code that is not
// a VPD region comes back as `BKFU_ERR_VPD_REGION_CODE`.
BkfuStatus bkfuUpdateAndRestoreWennaVPD(void* context, int32_t tableIndex, uint32_t deviceID,
                                        const SBkfuImageVersions* versions, uint32_t region, uint32_t vpdSize) {
    return restore("bkfuUpdateAndRestoreWennaVPD", context, tableIndex, deviceID, versions, region, vpdSize);
}

}  // extern "C"

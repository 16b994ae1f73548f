// The flash-update library's image layout table, component checks, flash
// layout locator and word sums. The bodies are the tool engine's; what is
// the library's own is where it logs, the record it fills, and the checks
// it has alone: the table bounds, the header check and the chip-version
// check. An image and its table come from a file, so the header and
// chip-version checks take the table as a whole only once it is known to
// lie in the image: the table's counts and its components' offsets then
// stay inside for every later walk and copy.
#include "morix/bkfuilt.h"

#include "biosutils_internal.h"
#include "bkflashupdate_internal.h"
#include "components_internal.h"
#include "flt_internal.h"
#include "imageversions_internal.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace {

using morix::log_to;
using morix::LogLevel;
using morix::bkfu::library_log_sink;
using ByteSpan = std::span<const std::uint8_t>;
using Version = std::span<std::uint8_t, 3>;

// The table is laid out in records of this size: the header, then N - 1 regions, then the time
// stamp, where N is the header's entry count. N counts the time stamp but not the header, which is
// why the walks below stop at i + 1 < N and why region i sits at record i + 1. With N = 3 and
// 32-byte records, the regions are at 32 and 64, the time stamp at 96 and the card-type header at
// 128.
constexpr std::uint32_t kRecord = ILT_RECORD_SIZE;
// One size serves three things behind the time stamp: the card-type header, the header of each
// list and each list entry. The bounds arithmetic depends on the three staying equal.
constexpr std::uint32_t kCardRecord = 8;
// Tested before the signature is compared, so a tiny buffer is refused without looking at its
// contents.
constexpr std::uint32_t kSmallestImage = 32;
// Both ends are accepted, so versions 1 and 2 pass while 0 and 3 are refused. The header check
// applies this range; the chip-version check does not look at the table version.
constexpr std::uint16_t kTableVersionFirst = 1;
constexpr std::uint16_t kTableVersionLast = 2;
// Firmware regions the chip-version check looks for: the first K4X chip
// revision keeps its firmware in 0x74, every other revision in 0x97.
constexpr std::uint16_t kFirstRevision = 0x54;
constexpr std::uint16_t kFirstRevisionFirmware = 0x74;
constexpr std::uint16_t kFirmware = 0x97;

// A null pointer gives an empty span even when the size is not zero, so the shared checks that
// take spans see a length of 0 and not a null pointer with a length.
ByteSpan bytes_of(const std::uint8_t* data, std::uint32_t size) {
    return data == nullptr ? ByteSpan{} : ByteSpan(data, size);
}

// The major, minor and sub-minor bytes of a component version of the
// library's record.
Version version_of(SBkfuComponentVersion& field) {
    // The span points into the caller's record, so a check that fills it writes the record
    // directly. It starts at Major and covers three bytes, which holds only while the other two
    // version bytes follow Major without a gap.
    return Version(reinterpret_cast<std::uint8_t*>(&field) + offsetof(SBkfuComponentVersion, Major), 3);
}

// From the region's component (which lies in the image) to the image's end:
// the header forms read their header from there, as the tool's do.
std::optional<ByteSpan> from_component(const std::uint8_t* image, std::uint32_t size, const ILT_Region_t* region) {
    // The component itself must lie in the image, but the returned span is longer than the
    // component: for a 1000-byte image with a 300-byte component at 200, it starts at 200 and
    // holds 800 bytes. Code that needs the component's exact end must use region_component
    // directly, as trailer_image does.
    const auto component = morix::region_component(image, size, region);
    if (!component) return std::nullopt;
    return bytes_of(image, size).subspan(static_cast<std::size_t>(component->data() - image));
}

// The text goes in as an argument to "%s", not as the format, so a percent sign in it would be
// printed as it stands.
void warn(const char* text) { bkfuLogMessage(BKFU_LOG_WARNING, "%s", text); }

// --- table bounds -----------------------------------------------------------

// The card-type lists from `at` (the first list) as far as `count` lists go.
bool lists_inside(const std::uint8_t* table, std::uint32_t size, std::uint64_t at, std::uint32_t count) {
    // Lists have no stored offsets: each one starts where the one before it ends, so an entry
    // count has to be checked before the next list can be found. A first list at 136 with 2
    // entries ends at 136 + 8 + 16 = 160, and the second list's header must then fit in 160 to
    // 167. A count of 0 reads nothing and passes.
    for (std::uint32_t i = 0; i < count; ++i) {
        // The list header must be inside before its entry count is read below. The sum is 64-bit
        // because `at` is, so it cannot wrap past a 32-bit size.
        if (size < at + kCardRecord) {
            warn("bkfuILT_ValidateILTHeader buffer is too small - no ILT_CardTypeList_t header");
            return false;
        }
        const std::uint32_t entries = brenik::le::load16(table + at + offsetof(ILT_CardTypeList_t, noEntriesInList));
        if (entries > BKFU_ILT_MAX_LIST_ENTRIES) {
            warn("bkfuILT_ValidateILTHeader invalid ILT Region count");
            return false;
        }
        // Moves past the list header and its entries. A list that ends exactly at the buffer's end
        // is accepted.
        at += kCardRecord + std::uint64_t{kCardRecord} * entries;
        if (size < at) {
            warn("bkfuILT_ValidateILTHeader buffer is too small - missing ILT_CardTypeList_Entry_t");
            return false;
        }
    }
    return true;
}

// Whether the table lies in the image of `size` bytes so that every walk
// and copy after it stays inside: the whole table, a table length that
// covers the header, regions and time stamp and lies in the image, and
// every region's component in the image.
bool table_lies_in_image(const std::uint8_t* table, std::uint32_t size, const char* who) {
    // This has to come first: it proves that the header and the region records can be read and
    // caps the entry count, and the reads and the loop below rely on both.
    if (bkfuILT_ValidateILTHeader(table, size) == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: the layout table does not lie in the image", who);
        return false;
    }
    const std::uint32_t entries = bkfuILT_Header_GetNumOfRegionEntries(table, size);
    const std::uint32_t length = bkfuILT_Header_GetTableLength(table, size);
    // The header, N - 1 regions and the time stamp make N + 1 records, so N = 3 needs a table
    // length of at least 128 with 32-byte records. The upper bound matters as well, because
    // log_table sums the table by this length. The card-type lists are not part of this test; they
    // were checked against the image size above.
    if (length < (entries + 1) * kRecord || length > size) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: table length %u does not fit %u entries in %u bytes", who, length, entries,
                       size);
        return false;
    }
    // Written as i + 1 < entries because the count is unsigned: with 0 entries, entries - 1 would
    // wrap to a huge bound, while this form runs no pass at all.
    for (std::uint32_t i = 0; i + 1 < entries; ++i) {
        const auto* region = reinterpret_cast<const ILT_Region_t*>(table + (i + 1) * kRecord);
        // Offset and length are each stored as two halves. They are widened to 64 bits before the
        // test, which compares them with the image size.
        const std::uint64_t offset = HLPR_GetDoubleWord(region->offsetLow, region->offsetHigh);
        const std::uint64_t bytes = HLPR_GetDoubleWord(region->lengthLow, region->lengthHigh);
        if (!morix::inside(offset, bytes, size)) {
            bkfuLogMessage(BKFU_LOG_ERROR, "%s: region 0x%x at 0x%llx of 0x%llx bytes lies past the image", who,
                           region->regionCode, static_cast<unsigned long long>(offset),
                           static_cast<unsigned long long>(bytes));
            return false;
        }
    }
    return true;
}

// The steps both image checks begin with: 5, 6 or 25, or 0 to go on.
BkfuStatus table_of_image(const std::uint8_t* table, std::uint32_t size, const char* who) {
    // A buffer that is too small returns the same status as an image without a matching card type,
    // so a caller can tell the two apart only by the log.
    if (size < kSmallestImage) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: Image buffer too small", who);
        return BKFU_ERR_NO_CARD_TYPE;
    }
    if (bkfuILT_Header_CompareSignature(table, size) == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: ILT signature not match!", who);
        return BKFU_ERR_ILT_SIGNATURE;
    }
    return BKFU_SUCCESS;
}

// Only logs, and changes no result. It must run after table_lies_in_image, because the region
// walk, the sum and the list walk go by counts and lengths read from the table itself.
void log_table(const std::uint8_t* table, std::uint32_t size) {
    const std::uint16_t length = bkfuILT_Header_GetTableLength(table, size);
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuValidateILTImageHeader: ILT tableLength=%u tableChecksum=0x%04x", length,
                   bkfuILT_Header_GetTableCheckSum(table, size));
    const std::uint32_t entries = bkfuILT_Header_GetNumOfRegionEntries(table, size);
    for (std::uint32_t i = 0; i + 1 < entries; ++i) {
        const ILT_Region_t* region = bkfuILT_Region_GetRegionByIndex(table, size, static_cast<std::uint16_t>(i));
        if (region != nullptr)
            bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuValidateILTImageHeader: region[%u] code 0x%x", i, region->regionCode);
    }
    // The sum is taken over 16-bit words, hence half the byte length: a 128-byte table gives 64
    // words. The stored checksum is among the summed words and makes a good table come to 0. Any
    // other sum is only a warning here, and the image is still accepted.
    if (const std::uint16_t sum = bkfuHLPR_Sum16(table, length / 2u); sum != 0)
        bkfuLogMessage(BKFU_LOG_WARNING, "bkfuValidateILTImageHeader: ILT Buffer Checksum is %u, instead of zero", sum);
    const std::uint16_t lists = bkfuILT_CardType_Header_GetNumOfCardTypeList(table, size);
    for (std::uint32_t i = 0; i < lists; ++i) {
        const ILT_CardTypeList_t* list =
            bkfuILT_CardTypeList_GetCardTypeListByIndex(table, size, static_cast<std::uint16_t>(i));
        if (list == nullptr) break;
        bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuValidateILTImageHeader: card type list %u: %u entries", i,
                       list->noEntriesInList);
    }
}

// --- component checks --------------------------------------------------------

template <class Header>
std::uint32_t copy_header(Header* destination, const std::uint8_t* data, std::uint32_t size) {
    // The destination is left untouched when 0 is returned. Data longer than the header is fine,
    // and only the header's bytes are copied. No field is examined, so a result of 1 says that the
    // header was there to copy, not that it is valid.
    if (destination == nullptr || data == nullptr || size < sizeof(Header)) return 0;
    std::memcpy(destination, data, sizeof(Header));
    return 1;
}

// Shared by the EDC and MPI image checks, which differ in the kind and in the record field that
// takes the version. The field is tested first because version_of needs a real object to point
// into. The check is given the bytes from the component to the image's end, and the region for
// comparison.
std::uint32_t header36_image(const std::uint8_t* image, std::uint32_t size, const ILT_Region_t* region,
                             SBkfuComponentVersion* field, morix::Header36Kind kind, const char* who) {
    if (field == nullptr) return 0;
    const auto data = from_component(image, size, region);
    // The && keeps the check from running on an empty optional, so a region that does not lie in
    // the image ends up as an ordinary "unable to validate".
    const bool valid =
        data && morix::check_header36_firmware(*data, *region, kind, version_of(*field), library_log_sink);
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: %s", who, valid ? "firmware valid" : "Unable to validate firmware.");
    return valid ? 1 : 0;
}

// Ties each trailer kind to the record field that receives its version. A new kind needs a case
// here: trailer_check dereferences the result without testing it, and the nullptr at the end is
// reached only by a value outside these three.
SBkfuComponentVersion* trailer_field(SBkfuImageVersions& versions, morix::TrailerKind kind) {
    switch (kind) {
    case morix::TrailerKind::Bootloader: return &versions.BootLoaderVersion;
    case morix::TrailerKind::CrbInit: return &versions.CrbInitVersion;
    case morix::TrailerKind::Varnick: return &versions.VarnickVersion;
    }
    return nullptr;
}

// The common end of the buffer and image forms. The span must be cut to the component exactly,
// since the check gets no other word of where the component ends.
std::uint32_t trailer_check(ByteSpan component, SBkfuImageVersions* versions, morix::TrailerKind kind) {
    if (versions == nullptr) return 0;
    return morix::check_trailer_component(component, kind, version_of(*trailer_field(*versions, kind)),
                                          library_log_sink)
               ? 1
               : 0;
}

// `size` is what the buffer holds and `length` is what the component takes up from its first byte.
// With a length of 4096 in a buffer of 8192, only the first 4096 bytes are checked. A length equal
// to the size is accepted, a larger one is refused before a span is formed.
std::uint32_t trailer_data(const std::uint8_t* data, std::uint32_t size, SBkfuImageVersions* versions,
                           std::uint32_t length, morix::TrailerKind kind, const char* who) {
    if (data == nullptr || length > size) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: component of %u bytes in a buffer of %u", who, length, size);
        return 0;
    }
    return trailer_check(ByteSpan(data, length), versions, kind);
}

// Uses the region's own span, not from_component, so that the bytes handed on stop at the
// component's end and do not run on to the end of the image.
std::uint32_t trailer_image(const std::uint8_t* image, std::uint32_t size, const ILT_Region_t* region,
                            SBkfuImageVersions* versions, morix::TrailerKind kind, const char* who) {
    const auto component = morix::region_component(image, size, region);
    if (!component) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: region component lies outside the image", who);
        return 0;
    }
    return trailer_check(*component, versions, kind);
}

}  // namespace

extern "C" {

// --- header and regions ------------------------------------------------------

uint16_t bkfuILT_Header_GetImageHeaderSize(void) { return BKFU_ILT_IMAGE_HEADER_SIZE; }

uint32_t bkfuILT_Header_CompareSignature(const uint8_t* table, uint32_t size) {
    return ILT_Header_CompareSignature(table, size);
}

uint16_t bkfuILT_Header_GetTableVersion(const uint8_t* table, uint32_t size) {
    return ILT_Header_GetTableVersion(table, size);
}

uint16_t bkfuILT_Header_GetTableLength(const uint8_t* table, uint32_t size) {
    return ILT_Header_GetTableLength(table, size);
}

uint16_t bkfuILT_Header_GetTableCheckSum(const uint8_t* table, uint32_t size) {
    return ILT_Header_GetTableCheckSum(table, size);
}

uint16_t bkfuILT_Header_GetNumOfRegionEntries(const uint8_t* table, uint32_t size) {
    return ILT_Header_GetNumOfRegionEntries(table, size);
}

char* bkfuILT_Header_GetImageVersion(const uint8_t* table, uint32_t size, char* text, size_t text_size) {
    return ILT_Header_GetImageVersion(table, size, text, text_size);
}

uint32_t bkfuILT_Header_GetImageVersionNoSeparator(const uint8_t* table, uint32_t size, char* text, size_t text_size) {
    return ILT_Header_GetImageVersionNoSeparator(table, size, text, text_size);
}

// The index counts regions from 0 and does not count the header. Both walks in this file handle a
// null result: log_table skips that region, the chip-version check stops its walk.
const ILT_Region_t* bkfuILT_Region_GetRegionByIndex(const uint8_t* table, uint32_t size, uint16_t index) {
    return morix::ilt_region_by_index(table, size, index, library_log_sink);
}

ILT_Timestamp_t* bkfuILT_Region_GetTimeStampEntry(uint8_t* table, uint32_t size) {
    return ILT_Region_GetTimeStampEntry(table, size);
}

uint32_t bkfuGetSpecificImageComponentInBuffer(uint8_t* destination, uint32_t destination_size, const uint8_t* image,
                                               uint32_t image_size, const ILT_Region_t* region) {
    return morix::copy_image_component(destination, destination_size, image, image_size, region, library_log_sink);
}

// Checks bounds and counts only. It does not look at the signature, table version, stored table
// length, checksum or component offsets; table_lies_in_image adds the length and the offsets. With
// N = 3 and 32-byte records, the buffer must reach 96 for the regions, 128 for the time stamp and
// 136 for the card-type header, and then hold each list.
uint32_t bkfuILT_ValidateILTHeader(const uint8_t* table, uint32_t size) {
    if (table == nullptr) return 0;
    if (size < sizeof(ILT_Header_t)) {
        warn("bkfuILT_ValidateILTHeader buffer is too small - no ILT_Header_t");
        return 0;
    }
    // Read byte-wise as little endian, so neither the host's byte order nor the table's alignment
    // matters.
    const std::uint32_t entries = brenik::le::load16(table + offsetof(ILT_Header_t, numEntries));
    if (entries > BKFU_ILT_MAX_ENTRIES) {
        warn("bkfuILT_ValidateILTHeader invalid ILT Region count");
        return 0;
    }
    // Taken with N - 1 in 32 bits: a count of 0 wraps the region bound to 0
    // and puts the card-type header at byte 32.
    const std::uint32_t regions = (entries - 1u) * kRecord;
    // The bound is the header plus N - 1 regions, which comes to N records.
    if (size < kRecord + regions) {
        warn("bkfuILT_ValidateILTHeader buffer is too small - missing ILT_Region_t");
        return 0;
    }
    // Serves both as the end of the time stamp and as the start of the card-type header: N - 1
    // regions plus two records, one for the header and one for the time stamp.
    const std::uint32_t card_header = regions + 2u * kRecord;
    if (size < card_header) {
        warn("bkfuILT_ValidateILTHeader buffer is too small - no ILT_Timestamp_t");
        return 0;
    }
    if (size < card_header + kCardRecord) {
        warn("bkfuILT_ValidateILTHeader buffer is too small - no ILT_CardTypeHeader_t");
        return 0;
    }
    // The number of lists is the first 16-bit word of the card-type header. It has no cap of its
    // own; the buffer's end stops lists_inside if the number is too large.
    const std::uint32_t lists = brenik::le::load16(table + card_header);
    return lists_inside(table, size, card_header + kCardRecord, lists) ? 1 : 0;
}

// The steps run from cheap to dependent: size and signature, table version, bounds, logging, then
// the card lists. The adapter must pass two searches, first the default card list and then the
// search for its own card type. Failing either gives BKFU_ERR_NO_CARD_TYPE, with a different log
// line for each.
BkfuStatus bkfuValidateILTImageHeader(uint32_t device_id, uint32_t subsystem_device_id, uint32_t subsystem_vendor_id,
                                      const uint8_t* table, uint32_t image_size) {
    constexpr const char* who = "bkfuValidateILTImageHeader";
    if (table == nullptr) return BKFU_ERR_FAILED;
    if (const BkfuStatus status = table_of_image(table, image_size, who); status != BKFU_SUCCESS) return status;
    const std::uint16_t version = bkfuILT_Header_GetTableVersion(table, image_size);
    if (version < kTableVersionFirst || version > kTableVersionLast) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateILTImageHeader: Unsupported ILT tableVersion=0x%hx", version);
        return BKFU_ERR_NO_ILT;
    }
    // Must stay ahead of log_table and the card-list searches, which follow the table's own
    // counts.
    if (!table_lies_in_image(table, image_size, who)) return BKFU_ERR_NO_ILT;
    log_table(table, image_size);
    if (bkfuILT_CardTypeList_SearchSignatureInDefaultCardList(table, image_size, device_id, subsystem_device_id,
                                                              subsystem_vendor_id) == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: No matching card type (Signature not OK)", who);
        return BKFU_ERR_NO_CARD_TYPE;
    }
    if (bkfuILT_CardTypeList_GetMyCardTypeFromCardList(table, image_size, device_id, subsystem_device_id,
                                                       subsystem_vendor_id) == ILT_CARD_TYPE_NONE) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: No matching card type!", who);
        return BKFU_ERR_NO_CARD_TYPE;
    }
    char text[16];
    bkfuLogMessage(BKFU_LOG_INFO, "%s: image version %s", who,
                   bkfuILT_Header_GetImageVersion(table, image_size, text, sizeof text));
    return BKFU_SUCCESS;
}

// Passes when the image has the firmware region for this chip revision and the regions do not rule
// the revision out. Revision 0x54 needs a region 0x74, and another nonzero revision such as 0x55
// needs 0x97. Revision 0 satisfies neither test and so ends in BKFU_ERR_NO_FIRMWARE_REGION even
// with a sound table.
BkfuStatus bkfuValidateILTChipVersion(uint16_t chip_revision, const uint8_t* table, uint32_t image_size) {
    constexpr const char* who = "bkfuValidateILTChipVersion";
    if (table == nullptr) return BKFU_ERR_FAILED;
    if (const BkfuStatus status = table_of_image(table, image_size, who); status != BKFU_SUCCESS) return status;
    if (!table_lies_in_image(table, image_size, who)) return BKFU_ERR_NO_ILT;
    bool carries_revisions = false;
    bool revision_found = false;
    bool firmware_found = false;
    const std::uint32_t entries = bkfuILT_Header_GetNumOfRegionEntries(table, image_size);
    for (std::uint32_t i = 0; i + 1 < entries; ++i) {
        const ILT_Region_t* region = bkfuILT_Region_GetRegionByIndex(table, image_size, static_cast<std::uint16_t>(i));
        if (region == nullptr) break;
        // A chipRevision of 0 means that the region names no revision. Once one region does name a
        // revision, some region must name this one.
        if (region->chipRevision != 0) {
            carries_revisions = true;
            revision_found = revision_found || region->chipRevision == chip_revision;
        }
        const bool first_revision = chip_revision == kFirstRevision;
        if ((region->regionCode == kFirstRevisionFirmware && first_revision) ||
            (region->regionCode == kFirmware && chip_revision != 0 && !first_revision))
            firmware_found = true;
    }
    // The revision and the firmware may be found in different regions: a region naming 0x54 and a
    // separate 0x74 region without a revision pass together. If no region names a revision, the
    // firmware region alone is enough.
    if (firmware_found && (!carries_revisions || revision_found)) return BKFU_SUCCESS;
    bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateILTChipVersion: chipRevision 0x%02x not found in image", chip_revision);
    return BKFU_ERR_NO_FIRMWARE_REGION;
}

// --- sums and bytes ------------------------------------------------------------

uint16_t bkfuHLPR_Sum16(const void* buffer, uint32_t count) { return morix::sum16(buffer, count, library_log_sink); }

uint32_t bkfuHLPR_Sum32(const void* buffer, uint32_t count) { return morix::sum32(buffer, count, library_log_sink); }

// The count is in 16-bit words, not bytes, as the call in bkfuValidateFLTLocator shows with its
// halved size.
uint16_t bkfuCalculateChksum(const void* buffer, uint32_t count) {
    return morix::word_sum16(buffer, count, library_log_sink);
}

uint32_t bkfuHLPR_GetDoubleWord(uint16_t low, uint16_t high) { return HLPR_GetDoubleWord(low, high); }
uint8_t bkfuHLPR_GetByte0(uint32_t value) { return HLPR_GetByte0(value); }
uint8_t bkfuHLPR_GetByte1(uint32_t value) { return HLPR_GetByte1(value); }
uint8_t bkfuHLPR_GetByte2(uint32_t value) { return HLPR_GetByte2(value); }
uint8_t bkfuHLPR_GetByte3(uint32_t value) { return HLPR_GetByte3(value); }
uint32_t bkfuHLPR_BEndian4(const uint8_t* bytes) { return HLPR_BEndian4(bytes); }

// --- flash layout locator -------------------------------------------------------

uint32_t bkfuValidateFLTLocator(const uint8_t* locator, uint32_t size) {
    // The buffer may be longer than the locator. Only the first sizeof(SFlashLayoutLocator) bytes
    // are looked at, and they must lie at the start of the buffer.
    if (locator == nullptr || size < sizeof(SFlashLayoutLocator)) return 0;
    // Exactly these four letters: the tool's test also takes other cases.
    if (std::memcmp(locator, "ZFLT", 4) != 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "ValidateFLTLocator: Signature Match Failed!");
        return 0;
    }
    // The locator carries its own checksum, so the words of a good one add up to 0, and anything
    // else is refused.
    if (bkfuCalculateChksum(locator, sizeof(SFlashLayoutLocator) / 2u) != 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "ValidateFLTLocator: Checksum Failed!");
        return 0;
    }
    return 1;
}

// --- RISC firmware -------------------------------------------------------------

uint32_t bkfuGetFirmwareHeader(SFirmwareHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

// Takes the version from a header that the caller already holds, and does not check that header.
// With either pointer null, the record stays as it was.
void bkfuGetRiscVersion(SBkfuImageVersions* versions, const SFirmwareHeader* header) {
    if (versions != nullptr && header != nullptr)
        morix::risc_firmware_version(*header, version_of(versions->FcRiscFwVersion));
}

void bkfuPrintFirmwareHeader(const SFirmwareHeader* header) {
    if (header != nullptr) morix::print_firmware_header(*header, "bkfuPrintFirmwareHeader", library_log_sink);
}

// Compares a header already copied out with its region and the chip support, and reads no image
// bytes. bkfuValidateRiscFirmwareImage is the form that finds the firmware in the image and also
// records its version.
uint32_t bkfuValidateFirmware(const ILT_Region_t* region, uint32_t chip_support, const SFirmwareHeader* header) {
    if (region == nullptr || header == nullptr) return 0;
    return morix::risc_firmware_fits(*region, *header, chip_support) ? 1 : 0;
}

// The record is required even if the caller wants just the verdict, because the check writes the
// version through it.
uint32_t bkfuValidateRiscFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                       SBkfuImageVersions* versions, uint32_t chip_support) {
    if (versions == nullptr) return 0;
    const auto data = from_component(image, image_size, region);
    const bool valid = data && morix::check_risc_firmware(*data, *region, chip_support,
                                                          version_of(versions->FcRiscFwVersion), library_log_sink);
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuValidateRiscFirmwareImage: %s",
                   valid ? "validate FC Firmware successfully." : "Unable to validate FC Firmware.");
    return valid ? 1 : 0;
}

// --- EDC and management-processor firmware ------------------------------------------

uint32_t bkfuGetEdcFirmwareHeader(SEdcFirmwareHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

void bkfuPrintEdcFirmwareHeader(const SEdcFirmwareHeader* header) {
    if (header != nullptr)
        morix::print_header36_firmware(*header, morix::Header36Kind::Edc, "bkfuPrintEdcFirmwareHeader",
                                       library_log_sink);
}

void bkfuGetEdcFirmwareVersion(SBkfuImageVersions* versions, const SEdcFirmwareHeader* header) {
    if (versions != nullptr && header != nullptr)
        morix::header36_firmware_version(*header, version_of(versions->EdcFwVersion));
}

uint32_t bkfuValidateEdcFirmware(const ILT_Region_t* region, const SEdcFirmwareHeader* header) {
    if (region == nullptr || header == nullptr) return 0;
    return morix::header36_firmware_fits(*region, *header, morix::Header36Kind::Edc) ? 1 : 0;
}

uint32_t bkfuValidateEdcFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                      SBkfuImageVersions* versions) {
    // The member's address is taken only when the record exists. A null record is passed on as a
    // null field, which header36_image answers with 0.
    return header36_image(image, image_size, region, versions == nullptr ? nullptr : &versions->EdcFwVersion,
                          morix::Header36Kind::Edc, "bkfuValidateEdcFirmwareImage");
}

uint32_t bkfuGetMpiFirmwareHeader(SMpiFirmwareHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

void bkfuPrintMpiFirmwareHeader(const SMpiFirmwareHeader* header) {
    if (header != nullptr)
        morix::print_header36_firmware(*header, morix::Header36Kind::Mpi, "bkfuPrintMpiFirmwareHeader",
                                       library_log_sink);
}

void bkfuGetMpiFirmwareVersion(SBkfuImageVersions* versions, const SMpiFirmwareHeader* header) {
    if (versions != nullptr && header != nullptr)
        morix::header36_firmware_version(*header, version_of(versions->MpiFwVersion));
}

uint32_t bkfuValidateMpiFirmware(const ILT_Region_t* region, const SMpiFirmwareHeader* header) {
    if (region == nullptr || header == nullptr) return 0;
    return morix::header36_firmware_fits(*region, *header, morix::Header36Kind::Mpi) ? 1 : 0;
}

uint32_t bkfuValidateMpiFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                      SBkfuImageVersions* versions) {
    // Same path as the EDC image check, with the MPI kind and version field; a null record again
    // becomes a null field and a result of 0.
    return header36_image(image, image_size, region, versions == nullptr ? nullptr : &versions->MpiFwVersion,
                          morix::Header36Kind::Mpi, "bkfuValidateMpiFirmwareImage");
}

// --- bootloader, CRBinit and Varnick ---------------------------------------------

uint32_t bkfuValidateBootloader(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                                SBkfuImageVersions* versions, uint32_t length) {
    // The region is ignored in this and the two buffer forms below: `length` from the caller, not
    // the region's own length, decides where the component ends.
    return trailer_data(data, size, versions, length, morix::TrailerKind::Bootloader, "bkfuValidateBootloader");
}

uint32_t bkfuValidateCRBinit(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                             SBkfuImageVersions* versions, uint32_t length) {
    return trailer_data(data, size, versions, length, morix::TrailerKind::CrbInit, "bkfuValidateCRBinit");
}

uint32_t bkfuValidateVarnick(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                             SBkfuImageVersions* versions, uint32_t length) {
    return trailer_data(data, size, versions, length, morix::TrailerKind::Varnick, "bkfuValidateVarnick");
}

uint32_t bkfuValidateBootloaderImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                     SBkfuImageVersions* versions) {
    // Unlike the buffer form, this takes both the place and the length of the component from the
    // region.
    return trailer_image(image, image_size, region, versions, morix::TrailerKind::Bootloader,
                         "bkfuValidateBootloaderImage");
}

uint32_t bkfuValidateCRBinitImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                  SBkfuImageVersions* versions) {
    return trailer_image(image, image_size, region, versions, morix::TrailerKind::CrbInit, "bkfuValidateCRBinitImage");
}

uint32_t bkfuValidateVarnickImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                  SBkfuImageVersions* versions) {
    return trailer_image(image, image_size, region, versions, morix::TrailerKind::Varnick, "bkfuValidateVarnickImage");
}

// --- K4X firmware ------------------------------------------------------------------

uint32_t bkfuValidateK4XFirmware(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                                 SBkfuImageVersions* versions) {
    // The whole buffer goes to the check and the region is not used. A null buffer arrives there
    // as an empty span.
    if (versions == nullptr) return 0;
    return morix::check_nic_firmware(bytes_of(data, size), version_of(versions->NicFwVersion), library_log_sink) ? 1
                                                                                                                 : 0;
}

uint32_t bkfuValidateK4XFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                      SBkfuImageVersions* versions) {
    const auto data = from_component(image, image_size, region);
    if (!data) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateK4XFirmwareImage: region component lies outside the image");
        return 0;
    }
    // The span runs from the component to the image's end. Its size fits in 32 bits because it is
    // a part of an image whose size is a 32-bit number.
    return bkfuValidateK4XFirmware(data->data(), static_cast<std::uint32_t>(data->size()), region, versions);
}

// For callers without a version record. The check still needs somewhere to write the version, so
// it goes to a local array that is dropped on return.
uint32_t bkfuValidateK4XFirmwareBuffer(const uint8_t* data, uint32_t size) {
    std::uint8_t scratch[3] = {};
    return morix::check_nic_firmware(bytes_of(data, size), Version(scratch), library_log_sink) ? 1 : 0;
}

// --- management-processor configuration ------------------------------------------------

uint32_t bkfuGetMpiCfgParamsHeader(SMpiCfgParamsHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

void bkfuGetMpiCfgParamsVersion(SBkfuImageVersions* versions, const SMpiCfgParamsHeader* header) {
    if (versions == nullptr || header == nullptr) return;
    // The const applies to the span, not to the bytes it points at, so the assignments below do
    // change the caller's record.
    const Version v = version_of(versions->MpiCfgVersion);
    v[0] = header->versionMajor;
    v[1] = header->versionMinor;
    v[2] = header->versionSubMinor;
}

void bkfuPrintMpiCfgParamsHeaderInfo(const SMpiCfgParamsHeader* header) {
    if (header != nullptr) morix::print_mpi_cfg_header(*header, "bkfuPrintMpiCfgParamsHeaderInfo", library_log_sink);
}

// The expected checksum comes from the separate header argument, not from the bytes in `copy`, so
// the caller must pass a header that belongs to that same block.
uint32_t bkfuVerifyMpiCfgParamsHeaderChkSum(const uint8_t* copy, uint32_t size, const SMpiCfgParamsHeader* header) {
    if (header == nullptr) return 0;
    return morix::mpi_config_checksum_matches(bytes_of(copy, size), header->checksum) ? 1 : 0;
}

// Looks at the signature alone. The region is ignored, and the checksum has its own function
// above.
uint32_t bkfuValidateMpiCfgParamsSignature(const ILT_Region_t* /*region*/, const SMpiCfgParamsHeader* header) {
    return header != nullptr && header->signature == MPI_CFG_PARAMS_SIGNATURE ? 1 : 0;
}

uint32_t bkfuValidateMpiConfigParamImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                         SBkfuImageVersions* versions) {
    // The pointers are tested before the work buffer is allocated, and the region and the record
    // are dereferenced further down without another test.
    if (image == nullptr || region == nullptr || versions == nullptr) return 0;
    const morix::bkfu::ZBlock<std::uint8_t> work(static_cast<std::uint8_t*>(bkfuZMalloc(MPI_CFG_WORK_BUFFER_SIZE)));
    if (!work) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateMpiConfigParamImage: ERROR_MEMORY_ALLOC_FAILURE");
        return BKFU_ERR_NO_MEMORY;
    }
    // The work span must be given the same size as the allocation above, as it is the only bound
    // the check has for that buffer.
    return morix::check_mpi_config(bytes_of(image, image_size), *region, version_of(versions->MpiCfgVersion),
                                   library_log_sink, std::span<std::uint8_t>(work.get(), MPI_CFG_WORK_BUFFER_SIZE))
               ? 1
               : 0;
}

}  // extern "C"

// The image layout table's header, region entries, time stamp and
// component copy. The table is read from an image file: its entry count and
// the components' offsets and lengths are outside input, so every record is
// taken only when it lies wholly within the buffer the caller holds.
#include "iltentry_internal.h"

#include "biosutils_internal.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The header when its 32 bytes are inside, else null.
const ILT_Header_t* header_of(const std::uint8_t* table, std::uint32_t size) {
    if (table == nullptr || size < sizeof(ILT_Header_t)) return nullptr;
    return reinterpret_cast<const ILT_Header_t*>(table);
}

// Compares a fixed ILT_SIGNATURE_SIZE bytes, so the signature field needs no terminator.
bool signature_is(const ILT_Header_t& header, const char* expected) {
    return std::memcmp(header.signature, expected, ILT_SIGNATURE_SIZE) == 0;
}

using morix::inside;

}  // namespace

extern "C" {

uint16_t ILT_Header_GetImageHeaderSize(void) { return ILT_IMAGE_HEADER_SIZE; }

// Answers 1 or 0. A null or short table counts as a mismatch, so a 1 also tells the caller that
// the whole header can be read.
uint32_t ILT_Header_CompareSignature(const uint8_t* table, uint32_t size) {
    const ILT_Header_t* header = header_of(table, size);
    if (header == nullptr) return 0;
    return (signature_is(*header, ILT_HEADER) || signature_is(*header, ILT_HEADER_V2)) ? 1 : 0;
}

// An unreadable header gives 0, which a caller can't tell from a stored version of 0.
uint16_t ILT_Header_GetTableVersion(const uint8_t* table, uint32_t size) {
    const ILT_Header_t* header = header_of(table, size);
    return header == nullptr ? 0 : brenik::le::load16(table + offsetof(ILT_Header_t, tableVersion));
}

uint32_t ILT_Header_IsTableVersionMatched(const uint8_t* table, uint32_t size, uint16_t limit) {
    // The header has to be tested first: the getter's 0 for an unreadable one would pass every
    // limit.
    if (header_of(table, size) == nullptr) return 0;
    return ILT_Header_GetTableVersion(table, size) <= limit ? 1 : 0;
}

uint16_t ILT_Header_GetTableLength(const uint8_t* table, uint32_t size) {
    const ILT_Header_t* header = header_of(table, size);
    return header == nullptr ? 0 : brenik::le::load16(table + offsetof(ILT_Header_t, tableLength));
}

// Hands back the stored field as it stands; nothing is summed or compared here.
uint16_t ILT_Header_GetTableCheckSum(const uint8_t* table, uint32_t size) {
    const ILT_Header_t* header = header_of(table, size);
    return header == nullptr ? 0 : brenik::le::load16(table + offsetof(ILT_Header_t, tableChecksum));
}

// This count N includes the header's own record, so the table holds N - 1 region entries. An
// unreadable header gives 0, which the index and time-stamp lookups below take as an empty table.
uint16_t ILT_Header_GetNumOfRegionEntries(const uint8_t* table, uint32_t size) {
    const ILT_Header_t* header = header_of(table, size);
    return header == nullptr ? 0 : brenik::le::load16(table + offsetof(ILT_Header_t, numEntries));
}

char* ILT_Header_GetImageVersion(const uint8_t* table, uint32_t size, char* text, size_t text_size) {
    if (text == nullptr || text_size == 0) return text;
    const ILT_Header_t* header = header_of(table, size);
    if (header == nullptr) {
        text[0] = '\0';
        return text;
    }
    // Two digits are a minimum: 1, 2, 3 gives "01.02.03", while three bytes of 255 give eleven
    // characters and need a 12-byte buffer. A smaller buffer gets a cut but terminated text.
    std::snprintf(text, text_size, "%02d.%02d.%02d", header->imageVersion[0], header->imageVersion[1],
                  header->imageVersion[2]);
    return text;
}

// The result is 0 on every path, so it can't show failure; with an unreadable header `text` is
// left untouched.
uint32_t ILT_Header_GetImageVersionNoSeparator(const uint8_t* table, uint32_t size, char* text, size_t text_size) {
    const ILT_Header_t* header = header_of(table, size);
    if (text == nullptr || header == nullptr) return 0;
    // Three bytes of up to three digits each, and the terminator snprintf adds.
    char digits[16];
    const int written = std::snprintf(digits, sizeof digits, "%02d%02d%02d", header->imageVersion[0],
                                      header->imageVersion[1], header->imageVersion[2]);
    // A negative snprintf result is raised to 0 before the cast, which would otherwise turn it
    // into a huge count. The terminator isn't counted, so the caller gets bare digits: 1, 2, 3
    // writes the six characters "010203", or "0102" when text_size is 4.
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(written, 0)), text_size);
    std::memcpy(text, digits, count);
    return 0;
}

uint32_t GetILTImageBuildDate(const uint8_t* table, uint32_t size, SCnaFlashImageVersions* versions) {
    // This check also proves that `table` is non-null and holds a full header, which the direct
    // reads below depend on.
    if (ILT_Header_CompareSignature(table, size) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetILTImageBuildDate: image signature mismatch");
        return ILT_STATUS_SIGNATURE_MISMATCH;
    }
    // A null destination shares the status of a bad signature, but without the log line.
    if (versions == nullptr) return ILT_STATUS_SIGNATURE_MISMATCH;
    versions->BuildMonth = table[offsetof(ILT_Header_t, buildMonth)];
    versions->BuildDay = table[offsetof(ILT_Header_t, buildDay)];
    versions->BuildYear = brenik::le::load16(table + offsetof(ILT_Header_t, buildYear));
    return 0;
}

const ILT_Region_t* ILT_Region_GetRegionByIndex(const uint8_t* table, uint32_t size, uint16_t index) {
    return morix::ilt_region_by_index(table, size, index, morix::tool_log_sink);
}

// The pointer returned leads into the caller's own buffer, so writes through it change the table,
// and it lasts only as long as that buffer.
ILT_Timestamp_t* ILT_Region_GetTimeStampEntry(uint8_t* table, uint32_t size) {
    const std::uint64_t entries = ILT_Header_GetNumOfRegionEntries(table, size);
    if (entries == 0) return nullptr;
    // Records run header, N - 1 regions, time stamp: with N = 3 the regions are records 1 and 2
    // and the stamp is record 3. N = 0 was turned away above because it would land on the header.
    const std::uint64_t at = entries * ILT_RECORD_SIZE;
    if (!inside(at, sizeof(ILT_Timestamp_t), size)) return nullptr;
    return reinterpret_cast<ILT_Timestamp_t*>(table + at);
}

uint32_t GetSpecificImageComponentInBuffer(uint8_t* destination, uint32_t destination_size, const uint8_t* image,
                                           uint32_t image_size, const ILT_Region_t* region) {
    return morix::copy_image_component(destination, destination_size, image, image_size, region, morix::tool_log_sink);
}

}  // extern "C"

namespace morix {

const ILT_Region_t* ilt_region_by_index(const uint8_t* table, uint32_t size, uint16_t index, const LogSink& log) {
    const std::int32_t entries = ILT_Header_GetNumOfRegionEntries(table, size);
    // Signed arithmetic matters here: N = 0 or 1 makes the limit -2 or -1, so even index 0 is
    // refused. With N = 3 the last valid index is 1.
    if (static_cast<std::int32_t>(index) > entries - 2) {
        log_to(log, LogLevel::debug, "ILT_Region_GetRegionByIndex: invalid index %d", index);
        return nullptr;
    }
    // The added 1 steps over the header record, so index 0 is record 1.
    const std::uint64_t at = (static_cast<std::uint64_t>(index) + 1) * ILT_RECORD_SIZE;
    if (!inside(at, sizeof(ILT_Region_t), size)) {
        log_to(log, LogLevel::debug, "ILT_Region_GetRegionByIndex: index %d lies past the table", index);
        return nullptr;
    }
    return reinterpret_cast<const ILT_Region_t*>(table + at);
}

uint32_t copy_image_component(uint8_t* destination, uint32_t destination_size, const uint8_t* image,
                              uint32_t image_size, const ILT_Region_t* region, const LogSink& log) {
    if (region == nullptr || destination == nullptr || image == nullptr) return ILT_COMPONENT_REFUSED;
    const std::uint64_t offset = HLPR_GetDoubleWord(region->offsetLow, region->offsetHigh);
    const std::uint64_t length = HLPR_GetDoubleWord(region->lengthLow, region->lengthHigh);
    // Offset and length come from the region entry, so they are checked against the image before
    // any pointer is formed from them.
    if (!inside(offset, length, image_size)) {
        log_to(log, LogLevel::debug,
               "GetSpecificImageComponentInBuffer: component at 0x%llx of 0x%llx bytes lies past the image",
               static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length));
        return ILT_COMPONENT_REFUSED;
    }
    if (length > destination_size) {
        log_to(log, LogLevel::debug,
               "GetSpecificImageComponentInBuffer: component of 0x%llx bytes exceeds the buffer of 0x%x",
               static_cast<unsigned long long>(length), destination_size);
        return ILT_COMPONENT_REFUSED;
    }
    // Both bounds hold by now, and every refusal returns earlier with the destination unwritten. A
    // component shorter than the buffer leaves the remaining bytes as they were.
    std::copy_n(image + offset, length, destination);
    return 0;
}

}  // namespace morix

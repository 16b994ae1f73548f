// Fuzzes the readers of the two layout tables: every accessor of the image
// layout table (header, region entries, time stamp, card-type lists, build
// date, component copy) and the flash layout table with its entry search
// and locator check. Each sees the table in memory of exactly its length, so
// a read past it shows; a record an accessor hands back lies whole inside;
// a copied component lies inside both image and destination; the version
// texts stay within their buffers.
//
// Input: [subsystem device id, 2 bytes LE][subsystem vendor id, 2 bytes LE]
// [destination size, 2 bytes LE][boot-code end, 2 bytes LE][table bytes].
#include "biosutils_internal.h"
#include "flashversions_internal.h"
#include "flt_internal.h"
#include "iltcardtype_internal.h"
#include "iltentry_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Four 16-bit fields, read at offsets 0, 2, 4 and 6, so the table starts at byte 8; an input of
// exactly 8 bytes gives an empty table.
constexpr std::size_t kHeader = 8;
// The loops use this as an exclusive bound, so indexes 0 to 69 are tried whatever count the table
// claims.
constexpr std::uint16_t kMostIndex = 70;  // region and list indexes tried

// A trap stops the process at once, so the fuzzer keeps the input that broke the property; unlike
// assert, it stays active when NDEBUG is defined.
void require(bool ok) {
    if (!ok) __builtin_trap();
}

// Null passes, as it means no record was found. Otherwise the whole T must fit, not just its first
// byte: in a 100-byte table a 24-byte record may start at offset 76 but not at 77.
template <typename T>
void require_inside(const T* record, const std::vector<std::uint8_t>& table) {
    if (record == nullptr) return;
    const auto* at = reinterpret_cast<const std::uint8_t*>(record);
    require(at >= table.data() && at + sizeof(T) <= table.data() + table.size());
}

void check_header(const std::vector<std::uint8_t>& table) {
    const auto size = static_cast<std::uint32_t>(table.size());
    require(ILT_Header_GetImageHeaderSize() == ILT_IMAGE_HEADER_SIZE);
    (void)ILT_Header_CompareSignature(table.data(), size);
    (void)ILT_Header_GetTableVersion(table.data(), size);
    (void)ILT_Header_IsTableVersionMatched(table.data(), size, ILT_MAX_TABLE_VERSION);
    (void)ILT_Header_GetTableLength(table.data(), size);
    (void)ILT_Header_GetTableCheckSum(table.data(), size);
    (void)ILT_Header_GetNumOfRegionEntries(table.data(), size);
    // Size 1 has room for the terminator alone, and 16 is the whole array, which leaves no guard
    // bytes to check.
    for (std::size_t text_size : {std::size_t{1}, std::size_t{5}, std::size_t{9}, std::size_t{16}}) {
        std::array<char, 16> text;
        // The filler marks bytes the call must leave alone: any byte at or past text_size that no
        // longer holds 0x7F was written out of bounds.
        text.fill('\x7F');
        require(ILT_Header_GetImageVersion(table.data(), size, text.data(), text_size) == text.data());
        require(std::memchr(text.data(), '\0', text_size) != nullptr);
        for (std::size_t i = text_size; i < text.size(); ++i) require(text[i] == '\x7F');
        // The first call has already written to the text, so the filler is renewed before the
        // second call is judged.
        text.fill('\x7F');
        require(ILT_Header_GetImageVersionNoSeparator(table.data(), size, text.data(), text_size) == 0);
        for (std::size_t i = text_size; i < text.size(); ++i) require(text[i] == '\x7F');
    }
    SCnaFlashImageVersions record{};
    const std::uint32_t date = GetILTImageBuildDate(table.data(), size, &record);
    require(date == 0 || date == ILT_STATUS_SIGNATURE_MISMATCH);
}

void check_regions(std::vector<std::uint8_t>& table, std::size_t destination_size) {
    const auto size = static_cast<std::uint32_t>(table.size());
    // One buffer serves every region, so bytes of an earlier copy may remain; the comparison below
    // therefore covers only the current region's length.
    std::vector<std::uint8_t> destination(destination_size);
    for (std::uint16_t index = 0; index < kMostIndex; ++index) {
        const ILT_Region_t* region = ILT_Region_GetRegionByIndex(table.data(), size, index);
        require_inside(region, table);
        if (region == nullptr) continue;
        (void)CardTypeComapre(region->swapModeCardType, 1);
        (void)HwRevComapre(1, region->chipRevision);
        const std::uint32_t copied = GetSpecificImageComponentInBuffer(
            destination.data(), static_cast<std::uint32_t>(destination.size()), table.data(), size, region);
        if (copied == 0) {
            // Offset and length are each stored as two halves and joined into 64-bit values before
            // they are compared with the sizes.
            const std::uint64_t offset = HLPR_GetDoubleWord(region->offsetLow, region->offsetHigh);
            const std::uint64_t length = HLPR_GetDoubleWord(region->lengthLow, region->lengthHigh);
            // These bounds must hold before the memcmp below, which would otherwise itself read
            // outside the table or the destination.
            require(offset + length <= size && length <= destination.size());
            // A zero length skips memcmp, because an empty vector's data() may be null, and memcmp
            // must not be given null even for zero bytes.
            require(length == 0 || std::memcmp(destination.data(), table.data() + offset, length) == 0);
        } else {
            require(copied == ILT_COMPONENT_REFUSED);
        }
    }
    ILT_Timestamp_t* stamp = ILT_Region_GetTimeStampEntry(table.data(), size);
    require_inside(stamp, table);
}

void check_card_types(const std::vector<std::uint8_t>& table, std::uint16_t ssdid, std::uint16_t ssvid) {
    const auto size = static_cast<std::uint32_t>(table.size());
    require_inside(ILT_CardType_Header_GetCardListHeader(table.data(), size), table);
    (void)ILT_CardType_Header_GetNumOfCardTypeList(table.data(), size);
    for (std::uint16_t index = 0; index < kMostIndex; ++index) {
        const ILT_CardTypeList_t* list = ILT_CardTypeList_GetCardTypeListByIndex(table.data(), size, index);
        require_inside(list, table);
        if (list == nullptr) continue;
        // The entries that follow a list, as far as they lie in the table.
        const auto* entries = reinterpret_cast<const std::uint8_t*>(list) + sizeof *list;
        // The subtraction can't go negative: require_inside has just shown that the list record
        // ends within the table.
        const std::size_t room = static_cast<std::size_t>(table.data() + table.size() - entries);
        // The entry count comes from the input, so it is capped by the room left: a count of 10
        // with space for three entries and part of a fourth gives 3.
        const std::size_t whole = std::min<std::size_t>(list->noEntriesInList, room / sizeof(ILT_CardTypeList_Entry_t));
        for (std::size_t i = 0; i < whole; ++i) {
            const auto* entry =
                reinterpret_cast<const ILT_CardTypeList_Entry_t*>(entries + i * sizeof(ILT_CardTypeList_Entry_t));
            (void)ILT_CardTypeList_CompareSignature(entry, ssdid, ssvid);
            (void)ILT_WennaCardTypeList_CompareSignature(entry, ssdid, ssvid);
        }
    }
    (void)ILT_CardTypeList_SearchSignatureInDefaultCardList(table.data(), size, ssdid, ssvid);
    const std::uint16_t mine = ILT_CardTypeList_GetMyCardTypeFromCardList(table.data(), size, ssdid, ssvid);
    const std::uint16_t k4x = ILT_K4XCardTypeList_GetMyCardTypeFromCardList(table.data(), size, ssdid, ssvid);
    // ResetSwapBit changes its argument in place, so it works on a copy; the bit must be clear
    // afterwards whatever card type the search returned.
    std::uint16_t cleared = mine;
    ResetSwapBit(&cleared);
    require((cleared & ILT_CARD_TYPE_SWAP_BIT) == 0);
    (void)k4x;
}

void check_flt(const std::vector<std::uint8_t>& table, std::uint64_t end) {
    const auto size = static_cast<std::uint32_t>(table.size());
    // The table may be empty or shorter than this header, so the pointer is only passed on
    // together with the size and not dereferenced here.
    const auto* header = reinterpret_cast<const bk_flt_header*>(table.data());
    const std::uint32_t valid = ValidateFlashLayout(header, size);
    require(valid == 0 || valid == 1);
    (void)GetFlashLayoutVersion(header, size);
    // Steps of 7 sample 37 of the 256 one-byte codes, from 0 to 252.
    for (std::uint32_t code = 0; code < 0x100; code += 7) {
        // The bits above the low byte are set on purpose: a search for 0xA507 may only return an
        // entry whose first code byte is 0x07.
        const bk_flash_region* entry = GetFlashLayoutEntryByRegionCode(header, size, code | 0xA500);
        require_inside(entry, table);
        // An entry may only come from a layout that ValidateFlashLayout accepted with 1.
        if (entry != nullptr) require(valid == 1 && entry->code[0] == code);
    }
    const std::uint32_t locator = ValidateFLTLocator(table.data(), size);
    require(locator == 0 || locator == 1);
    if (locator == 1) require(size >= FLT_LOCATOR_SIZE);
    const std::uint32_t after = morix::locator_after_boot_code(table, end);
    // The end is compared with the size first because the subtraction is unsigned: size 100 with
    // end 101 would wrap to a huge value and look like ample room.
    if (end > size || size - end < FLT_LOCATOR_SIZE) require(after == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::uint16_t ssdid = brenik::le::load16(data);
    const std::uint16_t ssvid = brenik::le::load16(data + 2);
    const std::size_t destination_size = brenik::le::load16(data + 4);
    // Any value up to 65535 is taken, so the boot-code end can lie past the table.
    const std::uint64_t end = brenik::le::load16(data + 6);
    // The table in memory of exactly its length, so that a read past it shows.
    std::vector<std::uint8_t> table(data + kHeader, data + size);
    check_header(table);
    check_regions(table, destination_size);
    check_card_types(table, ssdid, ssvid);
    check_flt(table, end);
    return 0;
}

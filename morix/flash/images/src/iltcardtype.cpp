// Card-type lists of the image layout table and the matching rules that
// decide an adapter's card type and which regions apply to it. The list
// count and each list's entry count come from the image file; the walk
// takes a list or an entry only when it lies wholly within the buffer.
#include "iltcardtype_internal.h"

#include "iltentry_internal.h"
#include "imageprofile.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace {

constexpr std::uint16_t kMakerVendorId = 0x1E6B;
constexpr std::uint32_t kCardRecordSize = 8;
// The most lists, and entries in a list, that a card-type lookup takes.
constexpr std::uint16_t kMostCardRecords = 255;

// Device IDs whose entries take 0xFFFF in a subsystem field for any value:
// the Dervaan and K4X converged families.
constexpr std::uint16_t kWildcardDevices[] = {0x8000, 0x8001, 0x8020, 0x8021};

struct WennaDevice {
    std::uint16_t device_id;
    const char* name;
};
// Named only in the log lines of the Wenna-family compare.
constexpr WennaDevice kWennaDevices[] = {
    {0x8030, "Wenna converged"}, {0x8031, "Wenna converged"}, {0x2031, "Wenna FC"}, {0x8044, "Drusa converged"}};

using morix::inside;
using morix::log_to;
using morix::LogLevel;
using morix::tool_log_sink;

// Offset of the card-type header when its 8 bytes are inside.
std::optional<std::uint64_t> card_header_offset(const std::uint8_t* table, std::uint32_t size) {
    if (table == nullptr || size < sizeof(ILT_Header_t)) return std::nullopt;
    const std::uint64_t entries = ILT_Header_GetNumOfRegionEntries(table, size);
    const std::uint64_t at = (entries + 1) * ILT_RECORD_SIZE;
    if (!inside(at, sizeof(ILT_CardTypeHeader_t), size)) return std::nullopt;
    return at;
}

// Offset of the list that follows the one at `at` (which is inside).
std::uint64_t next_list(const std::uint8_t* table, std::uint64_t at) {
    const std::uint64_t entries = brenik::le::load16(table + at + offsetof(ILT_CardTypeList_t, noEntriesInList));
    return at + (entries + 1) * kCardRecordSize;
}

// Calls `visit(offset)` for the lists in order, up to the count or the
// first list whose record is not inside; stops early when `visit` answers
// true. One pass, so a count of 0xFFFF costs no more than the buffer holds.
template <typename Visit>
void walk_lists(const std::uint8_t* table, std::uint32_t size, Visit visit) {
    const auto header = card_header_offset(table, size);
    if (!header) return;
    const std::uint16_t count = ILT_CardType_Header_GetNumOfCardTypeList(table, size);
    std::uint64_t at = *header + sizeof(ILT_CardTypeHeader_t);
    for (std::uint32_t i = 0; i < count; ++i, at = next_list(table, at)) {
        if (!inside(at, sizeof(ILT_CardTypeList_t), size) || visit(at)) return;
    }
}

// Offset of list `index` when that list's record and every list before it
// are inside.
std::optional<std::uint64_t> list_offset(const std::uint8_t* table, std::uint32_t size, std::uint16_t index) {
    const auto header = card_header_offset(table, size);
    if (!header) return std::nullopt;
    std::uint64_t at = *header + sizeof(ILT_CardTypeHeader_t);
    if (index != 0 && index >= ILT_CardType_Header_GetNumOfCardTypeList(table, size)) return std::nullopt;
    for (std::uint32_t i = 0;; ++i, at = next_list(table, at)) {
        if (!inside(at, sizeof(ILT_CardTypeList_t), size)) return std::nullopt;
        if (i == index) return at;
    }
}

// True when some entry of the list at `at` matches; entries past the
// buffer's end are not read.
bool list_names_adapter(const std::uint8_t* table, std::uint32_t size, std::uint64_t at,
                        const morix::EntryMatch& match) {
    const std::uint16_t entries = brenik::le::load16(table + at + offsetof(ILT_CardTypeList_t, noEntriesInList));
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint64_t entry_at = at + (static_cast<std::uint64_t>(e) + 1) * kCardRecordSize;
        if (!inside(entry_at, sizeof(ILT_CardTypeList_Entry_t), size)) return false;
        if (match(*reinterpret_cast<const ILT_CardTypeList_Entry_t*>(table + entry_at))) return true;
    }
    return false;
}

// The tool's entry rules over the adapter's two subsystem IDs.
morix::EntryMatch subsystem_match(morix::CardEntryMatch match, std::uint16_t device, std::uint16_t vendor) {
    return [=](const ILT_CardTypeList_Entry_t& entry) { return match(&entry, device, vendor) != 0; };
}

constexpr morix::CardTypeWalk kToolWalk{morix::DefaultLists::OnlyWhenAlone, true, &morix::tool_log_sink};

std::uint16_t list_card_type(const std::uint8_t* table, std::uint64_t at) {
    return brenik::le::load16(table + at + offsetof(ILT_CardTypeList_t, cardType));
}

bool field_matches(std::uint16_t entry_field, std::uint16_t adapter_field, bool wildcard) {
    return (wildcard && entry_field == 0xFFFF) || entry_field == adapter_field;
}

}  // namespace

extern "C" {

const ILT_CardTypeHeader_t* ILT_CardType_Header_GetCardListHeader(const uint8_t* table, uint32_t size) {
    const auto at = card_header_offset(table, size);
    return at ? reinterpret_cast<const ILT_CardTypeHeader_t*>(table + *at) : nullptr;
}

uint16_t ILT_CardType_Header_GetNumOfCardTypeList(const uint8_t* table, uint32_t size) {
    const auto at = card_header_offset(table, size);
    return at ? brenik::le::load16(table + *at + offsetof(ILT_CardTypeHeader_t, numCardTypeLists)) : 0;
}

const ILT_CardTypeList_t* ILT_CardTypeList_GetCardTypeListByIndex(const uint8_t* table, uint32_t size, uint16_t index) {
    const auto at = list_offset(table, size, index);
    return at ? reinterpret_cast<const ILT_CardTypeList_t*>(table + *at) : nullptr;
}

uint32_t ILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t* entry, uint16_t subsystem_device_id,
                                           uint16_t subsystem_vendor_id) {
    if (entry == nullptr) return 0;
    const bool wildcard = entry->vendorId == kMakerVendorId &&
                          std::find(std::begin(kWildcardDevices), std::end(kWildcardDevices), entry->deviceId) !=
                              std::end(kWildcardDevices);
    return field_matches(entry->subsystemDeviceId, subsystem_device_id, wildcard) &&
                   field_matches(entry->subsystemVendorId, subsystem_vendor_id, wildcard)
               ? 1
               : 0;
}

uint32_t ILT_WennaCardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t* entry, uint16_t subsystem_device_id,
                                                uint16_t subsystem_vendor_id) {
    if (entry == nullptr) return 0;
    const auto known = std::find_if(std::begin(kWennaDevices), std::end(kWennaDevices), [&](const WennaDevice& d) {
        return d.device_id == entry->deviceId && entry->vendorId == kMakerVendorId;
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Card type entry %04X:%04X (%s) subsystem %04X:%04X", entry->vendorId,
                   entry->deviceId, known != std::end(kWennaDevices) ? known->name : "other", entry->subsystemVendorId,
                   entry->subsystemDeviceId);
    return entry->subsystemDeviceId == subsystem_device_id && entry->subsystemVendorId == subsystem_vendor_id ? 1 : 0;
}

uint32_t ILT_CardTypeList_SearchSignatureInDefaultCardList(const uint8_t* table, uint32_t size,
                                                           uint16_t subsystem_device_id, uint16_t subsystem_vendor_id) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        return morix::default_lists_name(
                   table, size,
                   subsystem_match(ILT_CardTypeList_CompareSignature, subsystem_device_id, subsystem_vendor_id))
                   ? 1
                   : 0;
    });
}

uint16_t ILT_CardTypeList_GetMyCardTypeFromCardList(const uint8_t* table, uint32_t size, uint16_t subsystem_device_id,
                                                    uint16_t subsystem_vendor_id) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, ILT_CARD_TYPE_NONE>>([&]() -> uint16_t {
        return morix::card_type_from_lists(table, size, subsystem_device_id, subsystem_vendor_id,
                                           ILT_CardTypeList_CompareSignature);
    });
}

uint16_t ILT_K4XCardTypeList_GetMyCardTypeFromCardList(const uint8_t* table, uint32_t size,
                                                       uint16_t subsystem_device_id, uint16_t subsystem_vendor_id) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, ILT_CARD_TYPE_NONE>>([&]() -> uint16_t {
        return morix::card_type_from_lists(table, size, subsystem_device_id, subsystem_vendor_id,
                                           ILT_CardTypeList_CompareSignature);
    });
}

void ResetSwapBit(uint16_t* card_type) {
    if (card_type != nullptr) *card_type = static_cast<uint16_t>(*card_type & ~ILT_CARD_TYPE_SWAP_BIT);
}

uint32_t CardTypeComapre(uint16_t region_card_type, uint16_t adapter_card_type) {
    ResetSwapBit(&region_card_type);
    ResetSwapBit(&adapter_card_type);
    if (region_card_type == 0) return 1;
    return (region_card_type & adapter_card_type) != 0 ? 1 : 0;
}

uint32_t HwRevComapre(uint16_t adapter_revision, uint16_t region_revision) {
    return region_revision == 0 || region_revision == adapter_revision ? 1 : 0;
}

}  // extern "C"

namespace morix {

uint16_t card_type_from_lists(const uint8_t* table, uint32_t size, uint16_t subsystem_device_id,
                              uint16_t subsystem_vendor_id, CardEntryMatch match) {
    const std::uint16_t found =
        card_type_from_lists(table, size, subsystem_match(match, subsystem_device_id, subsystem_vendor_id), kToolWalk);
    if (found == ILT_CARD_TYPE_NONE)
        log_to(tool_log_sink, LogLevel::debug, "No card type list names subsystem 0x%04X/0x%04X", subsystem_vendor_id,
               subsystem_device_id);
    return found;
}

uint16_t card_type_from_lists(const uint8_t* table, uint32_t size, const EntryMatch& match, const CardTypeWalk& walk) {
    const std::uint16_t lists = ILT_CardType_Header_GetNumOfCardTypeList(table, size);
    if (walk.refuse_wide_counts && lists > kMostCardRecords) {
        log_to(*walk.log, LogLevel::debug, "GetMyCardTypeFromCardList: %u card type lists, more than %u", lists,
               kMostCardRecords);
        return ILT_CARD_TYPE_NONE;
    }
    std::uint16_t found = ILT_CARD_TYPE_NONE;
    bool refused = false;
    walk_lists(table, size, [&](std::uint64_t at) {
        const std::uint16_t type = list_card_type(table, at);
        if (type == 0 && walk.defaults == DefaultLists::OnlyWhenAlone && lists != 1) return false;
        const std::uint16_t entries = brenik::le::load16(table + at + offsetof(ILT_CardTypeList_t, noEntriesInList));
        if (walk.refuse_wide_counts && entries > kMostCardRecords) {
            log_to(*walk.log, LogLevel::debug, "GetMyCardTypeFromCardList: a list of %u entries, more than %u", entries,
                   kMostCardRecords);
            refused = true;
            return true;
        }
        if (!list_names_adapter(table, size, at, match)) return false;
        found = type;
        return true;
    });
    return refused ? ILT_CARD_TYPE_NONE : found;
}

bool default_lists_name(const uint8_t* table, uint32_t size, const EntryMatch& match) {
    bool found = false;
    walk_lists(table, size, [&](std::uint64_t at) {
        found = list_card_type(table, at) == 0 && list_names_adapter(table, size, at, match);
        return found;
    });
    return found;
}

}  // namespace morix

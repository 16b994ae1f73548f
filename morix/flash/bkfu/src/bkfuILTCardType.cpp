// The flash-update library's card-type lists. The walks are the tool
// engine's; the library matches an entry by the adapter's device family as
// well as by its subsystem IDs, and counts lists and entries as wide as the
// table stores them (the buffer's end, not a count limit, ends a walk).
#include "morix/bkfuilt.h"

#include "bkflashupdate_internal.h"
#include "iltcardtype_internal.h"

#include <algorithm>
#include <cstdint>

namespace {

using morix::bkfu::library_log_sink;

// The wildcard for a subsystem ID. It counts on the adapter's side as well as in the table, so an
// adapter reporting 0xFFFF for a field fits any entry in that field.
constexpr std::uint32_t kAnySubsystem = 0xFFFF;

// The device families an entry and the adapter must share, in the order
// they are tested.
using FamilyTest = int32_t (*)(int32_t device_id);
// A new device family has to be added here before an entry of that family can match an adapter,
// since an adapter that belongs to none of these is refused.
constexpr FamilyTest kFamilies[] = {bkfuIsDervaanDevice, bkfuIsK4XDevice, bkfuIsWennaDevice, bkfuIsDrusaDevice};

// An entry of 0xFFFF takes an adapter's 0x1234, and so does an entry of 0x1234, but 0x1235 does
// not. The adapter's field is compared at its full 32 bits, so 0xFFFFFFFF is not a wildcard.
bool subsystem_matches(std::uint32_t entry_field, std::uint32_t adapter_field) {
    return entry_field == kAnySubsystem || adapter_field == kAnySubsystem || entry_field == adapter_field;
}

// Captures the three IDs by value, so the matcher stays usable after this call returns. The
// default-list search and the card-type search both use it, which keeps their idea of a match the
// same.
morix::EntryMatch library_match(std::uint32_t device_id, std::uint32_t subsystem_device_id,
                                std::uint32_t subsystem_vendor_id) {
    return [=](const ILT_CardTypeList_Entry_t& entry) {
        return bkfuILT_CardTypeList_CompareSignature(&entry, device_id, subsystem_device_id, subsystem_vendor_id) != 0;
    };
}

// The two exported searches below differ only in the default-list mode they pass here. Finding
// nothing is logged at debug level and returned as ILT_CARD_TYPE_NONE; whether that is an error is
// left to the caller.
std::uint16_t card_type(const uint8_t* table, uint32_t size, std::uint32_t device_id, std::uint32_t subsystem_device_id,
                        std::uint32_t subsystem_vendor_id, morix::DefaultLists defaults) {
    const morix::CardTypeWalk walk{defaults, false, &library_log_sink};
    const std::uint16_t found = morix::card_type_from_lists(
        table, size, library_match(device_id, subsystem_device_id, subsystem_vendor_id), walk);
    if (found == ILT_CARD_TYPE_NONE)
        bkfuLogMessage(BKFU_LOG_DEBUG, "No card type list names device 0x%04x subsystem 0x%04x/0x%04x", device_id,
                       subsystem_vendor_id, subsystem_device_id);
    return found;
}

}  // namespace

extern "C" {

const ILT_CardTypeHeader_t* bkfuILT_CardType_Header_GetCardListHeader(const uint8_t* table, uint32_t size) {
    return ILT_CardType_Header_GetCardListHeader(table, size);
}

uint16_t bkfuILT_CardType_Header_GetNumOfCardTypeList(const uint8_t* table, uint32_t size) {
    return ILT_CardType_Header_GetNumOfCardTypeList(table, size);
}

const ILT_CardTypeList_t* bkfuILT_CardTypeList_GetCardTypeListByIndex(const uint8_t* table, uint32_t size,
                                                                      uint16_t index) {
    return ILT_CardTypeList_GetCardTypeListByIndex(table, size, index);
}

void bkfuResetSwapBit(uint16_t* card_type) { ResetSwapBit(card_type); }

uint32_t bkfuCardTypeCompare(uint16_t region_card_type, uint16_t adapter_card_type) {
    return CardTypeComapre(region_card_type, adapter_card_type);
}

// Vendor, then both subsystem IDs, then device family. The device ID itself need not be equal: an
// entry and an adapter with different device IDs match if both belong to the same family.
uint32_t bkfuILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t* entry, uint32_t device_id,
                                               uint32_t subsystem_device_id, uint32_t subsystem_vendor_id) {
    if (entry == nullptr || entry->vendorId != BKFU_MAKER_VENDOR_ID) return 0;
    if (!subsystem_matches(entry->subsystemDeviceId, subsystem_device_id) ||
        !subsystem_matches(entry->subsystemVendorId, subsystem_vendor_id))
        return 0;
    // Both devices must pass the same test. An entry in one family and an adapter in another fail,
    // although each is in a known family.
    const auto shared = [&](FamilyTest in_family) {
        return in_family(static_cast<int32_t>(device_id)) != 0 && in_family(entry->deviceId) != 0;
    };
    return std::ranges::any_of(kFamilies, shared) ? 1 : 0;
}

uint32_t bkfuILT_CardTypeList_SearchSignatureInDefaultCardList(const uint8_t* table, uint32_t size, uint32_t device_id,
                                                               uint32_t subsystem_device_id,
                                                               uint32_t subsystem_vendor_id) {
    // The walk is C++ code called from C, and an exception must not travel into a C caller, so it
    // runs inside the boundary wrapper.
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        return morix::default_lists_name(table, size,
                                         library_match(device_id, subsystem_device_id, subsystem_vendor_id))
                   ? 1
                   : 0;
    });
}

uint16_t bkfuILT_CardTypeList_GetMyCardTypeFromCardList(const uint8_t* table, uint32_t size, uint32_t device_id,
                                                        uint32_t subsystem_device_id, uint32_t subsystem_vendor_id) {
    // A walk that could not finish names no card type.
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, ILT_CARD_TYPE_NONE>>([&]() -> uint16_t {
        return card_type(table, size, device_id, subsystem_device_id, subsystem_vendor_id,
                         morix::DefaultLists::OnlyWhenAlone);
    });
}

uint16_t bkfuILT_K4XCardTypeList_GetMyCardTypeFromCardList(const uint8_t* table, uint32_t size, uint32_t device_id,
                                                           uint32_t subsystem_device_id, uint32_t subsystem_vendor_id) {
    // Same walk and same outcome for a walk that fails as in the function above; only the
    // default-list mode differs.
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, ILT_CARD_TYPE_NONE>>([&]() -> uint16_t {
        return card_type(table, size, device_id, subsystem_device_id, subsystem_vendor_id,
                         morix::DefaultLists::Counted);
    });
}

}  // extern "C"

/* Card types of the image layout table: after the time stamp an 8-byte
 * card-type header counts the lists; each list names a card type (0 for a
 * default list) and the PCI identities of the adapters of that type. The
 * accessors take the length of the buffer that holds the table; a header,
 * list or entry that does not lie wholly within it is absent (null, no
 * match, 0xFFFF). */
#ifndef MORIX_ILTCARDTYPE_H
#define MORIX_ILTCARDTYPE_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The card type of an adapter that no list names. */
#define ILT_CARD_TYPE_NONE 0xFFFFu
/* Bit 15 of a card type: the swap-mode flag, which no match looks at. */
#define ILT_CARD_TYPE_SWAP_BIT 0x8000u

typedef struct __attribute__((packed)) _ILT_CardTypeHeader_t {
    uint16_t numCardTypeLists;
    uint8_t reserved[6];
} ILT_CardTypeHeader_t;

typedef struct __attribute__((packed)) _ILT_CardTypeList_t {
    uint16_t cardType; /* 0: default list */
    uint16_t noEntriesInList;
    uint8_t reserved[4];
} ILT_CardTypeList_t;

typedef struct __attribute__((packed)) _ILT_CardTypeList_Entry_t {
    uint16_t vendorId;
    uint16_t deviceId;
    uint16_t subsystemVendorId;
    uint16_t subsystemDeviceId;
} ILT_CardTypeList_Entry_t;

#ifdef __cplusplus
static_assert(sizeof(ILT_CardTypeHeader_t) == 8 && sizeof(ILT_CardTypeList_t) == 8 &&
                  sizeof(ILT_CardTypeList_Entry_t) == 8 && offsetof(ILT_CardTypeList_t, noEntriesInList) == 2 &&
                  offsetof(ILT_CardTypeList_Entry_t, subsystemVendorId) == 4 &&
                  offsetof(ILT_CardTypeList_Entry_t, subsystemDeviceId) == 6,
              "image layout table card-type records");
#endif

/* The card-type header at (N + 1) x 32; null when absent. */
MORIX_EXPORT const ILT_CardTypeHeader_t *ILT_CardType_Header_GetCardListHeader(const uint8_t *table, uint32_t size);
/* The number of card-type lists; 0 when the header is absent. */
MORIX_EXPORT uint16_t ILT_CardType_Header_GetNumOfCardTypeList(const uint8_t *table, uint32_t size);
/* List `index`: index 0 is the first list position whatever the count;
 * others null when index >= the count. Null when the list record, or any
 * list walked over to reach it, does not lie within `size`. */
MORIX_EXPORT const ILT_CardTypeList_t *ILT_CardTypeList_GetCardTypeListByIndex(const uint8_t *table, uint32_t size,
                                                                               uint16_t index);

/* 1 when the entry names the adapter of these subsystem IDs: Dervaan and
 * K4X entries of the maker take 0xFFFF in a subsystem field for any value,
 * others compare both subsystem IDs exactly. 0 for a null entry. */
MORIX_EXPORT uint32_t ILT_CardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t *entry,
                                                        uint16_t subsystem_device_id, uint16_t subsystem_vendor_id);
/* 1 when both subsystem IDs equal the entry's exactly. */
MORIX_EXPORT uint32_t ILT_WennaCardTypeList_CompareSignature(const ILT_CardTypeList_Entry_t *entry,
                                                             uint16_t subsystem_device_id,
                                                             uint16_t subsystem_vendor_id);

/* 1 when some default list (card type 0) names the adapter. */
MORIX_EXPORT uint32_t ILT_CardTypeList_SearchSignatureInDefaultCardList(const uint8_t *table, uint32_t size,
                                                                        uint16_t subsystem_device_id,
                                                                        uint16_t subsystem_vendor_id);
/* The card type of the first list that names the adapter, a default list
 * counting only when it is the only list; 0xFFFF when none does. */
MORIX_EXPORT uint16_t ILT_CardTypeList_GetMyCardTypeFromCardList(const uint8_t *table, uint32_t size,
                                                                 uint16_t subsystem_device_id,
                                                                 uint16_t subsystem_vendor_id);
/* The same, for the K4X updater. */
MORIX_EXPORT uint16_t ILT_K4XCardTypeList_GetMyCardTypeFromCardList(const uint8_t *table, uint32_t size,
                                                                    uint16_t subsystem_device_id,
                                                                    uint16_t subsystem_vendor_id);

/* Clears the swap bit in place (nothing for null). */
MORIX_EXPORT void ResetSwapBit(uint16_t *card_type);
/* 1 when a region of `region_card_type` applies to an adapter of
 * `adapter_card_type` (swap bits ignored; region type 0 applies to all). */
MORIX_EXPORT uint32_t CardTypeComapre(uint16_t region_card_type, uint16_t adapter_card_type);
/* 1 when a region of `region_revision` applies to an adapter of chip
 * revision `adapter_revision` (region revision 0 applies to all). */
MORIX_EXPORT uint32_t HwRevComapre(uint16_t adapter_revision, uint16_t region_revision);

#ifdef __cplusplus
}
#endif

#endif

/* The adapter properties file's subsystem-id list. */
#ifndef MORIX_COREADAPTERSSID_H
#define MORIX_COREADAPTERSSID_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The field sizes count the terminator: an id of 20 holds at most 19 characters, a chip name or a
   flag of 10 at most 9. */
#define SSID_ID_SIZE 20
#define SSID_CHIP_SIZE 10
#define SSID_DESCRIPTION_SIZE 128
#define SSID_FLAG_SIZE 10
/* Longest line the list builders read. */
#define SSID_MAX_LINE 2047

/* The ids are kept as text, not as numbers. The character arrays add up to 20 + 20 + 10 + 128 + 10
   + 10 + 10 = 208 bytes, a multiple of 8, so the link follows them without padding. */
typedef struct SubSystemIDEntry {
    char SSDID[SSID_ID_SIZE];
    char SSVID[SSID_ID_SIZE];
    char ChipName[SSID_CHIP_SIZE];
    char Description[SSID_DESCRIPTION_SIZE];
    char Supported[SSID_FLAG_SIZE];
    char Flag1[SSID_FLAG_SIZE];
    char Flag2[SSID_FLAG_SIZE];
    struct SubSystemIDEntry *next;
} SubSystemIDEntry;

MORIX_EXPORT SubSystemIDEntry *CreateNewSubSystemID(void);
/* Takes the address of the list head, so that the caller's own pointer can change when the list is
   still empty. */
MORIX_EXPORT SubSystemIDEntry *AddSubSystemToSubSystemList(SubSystemIDEntry **head, const char *ssdid,
                                                           const char *ssvid, const char *chip, const char *description,
                                                           const char *supported, const char *flag1, const char *flag2);
/* Looks up by 16-bit numbers while the entries hold text, so the two forms have to be brought
   together before they can be compared. */
MORIX_EXPORT SubSystemIDEntry *FindSubSystemInSubSystemList(SubSystemIDEntry *list, uint16_t ssdid, uint16_t ssvid);
MORIX_EXPORT void PrintSubSystemIDList(const SubSystemIDEntry *list);
MORIX_EXPORT int CountSubSystemID(const SubSystemIDEntry *list);
MORIX_EXPORT void DeleteSubSystemIDList(SubSystemIDEntry **head);
MORIX_EXPORT SubSystemIDEntry *BuildSubSystemListFromFile(const char *path);
MORIX_EXPORT int PopulateSubSystemData(SubSystemIDEntry *entry, const char *line, int size);
MORIX_EXPORT SubSystemIDEntry *BuildSubSystemListFromEncryptedFile(const char *path, const uint8_t *key,
                                                                   int16_t keyLength);
MORIX_EXPORT int CoreCheckConfigFile(const char *path);

#ifdef __cplusplus
}
#include <cstddef>
static_assert(offsetof(SubSystemIDEntry, SSVID) == 20);
static_assert(offsetof(SubSystemIDEntry, ChipName) == 40);
static_assert(offsetof(SubSystemIDEntry, Description) == 50);
static_assert(offsetof(SubSystemIDEntry, Supported) == 178);
static_assert(offsetof(SubSystemIDEntry, Flag2) == 198);
/* Holds only where pointers are aligned to 8 bytes or less; changing one of the sizes above moves
   this offset and breaks the build here. */
static_assert(offsetof(SubSystemIDEntry, next) == 208);
#endif

#endif

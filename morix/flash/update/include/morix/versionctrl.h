/* The flash wizard's version-control list: the versions of boot code and
 * firmware each kind of adapter (by its PCI subsystem ids) should carry and
 * the image file that holds them, read from "flashcfg.properties"; the
 * lookup of an adapter's line, the same record built from what an adapter
 * reports, and the update policy with its four modes.
 *
 * The file: one entry a line, lines read 254 characters at a time (the
 * rest of a longer line is read as a line of its own); a line that is
 * empty or starts, after leading white space, with "#" or ";" is skipped.
 * Fields are separated by newline, tab or comma (a run of separators counts
 * as one): subsystem device id, subsystem vendor id, model, BIOS, EFI,
 * FCode and firmware versions, image file name, multi-boot version; later
 * fields are ignored. A text longer than its field is cut (ids 9 and 21
 * characters, model 31, image file name 255, a version 11); a version
 * missing from a short line is 0.
 *
 * The list and the mode are process globals without a lock: one wizard run
 * at a time builds, uses and deletes the list. */
#ifndef MORIX_VERSIONCTRL_H
#define MORIX_VERSIONCTRL_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Results of BuildFlashCtrListFromFile (besides 0 and 115, no memory for an
 * entry: the list is then deleted). */
#define VERSION_CTRL_FILE_UNOPENED 330u

/* Policy modes (g_iFlashMode): when the adapter's version, compared with
 * the file's, asks for an update. Any other value never updates. */
#define FLASH_MODE_STANDARD 0        /* lower */
#define FLASH_MODE_FORCE_WRITE 1     /* always */
#define FLASH_MODE_FORCE_REWRITE 2   /* lower or equal */
#define FLASH_MODE_FORCE_DOWNGRADE 3 /* different */

#define VERSION_CTRL_ID_SIZE 10
#define VERSION_CTRL_VENDOR_ID_SIZE 22
#define VERSION_CTRL_MODEL_SIZE 32
#define VERSION_CTRL_IMAGE_FILE_SIZE 256

/* One entry of the list, or an adapter's record. Texts are zero-terminated
 * within their field; versions are one byte a part, major first. */
typedef struct _SVersionCtrEntry {
    char SubSysDeviceId[VERSION_CTRL_ID_SIZE];        /* "0x0241" */
    char SubSysVendorId[VERSION_CTRL_VENDOR_ID_SIZE]; /* "0x1e6b" */
    char Model[VERSION_CTRL_MODEL_SIZE];
    uint8_t BiosVersion[2];
    uint8_t EfiVersion[2];
    uint8_t FCodeVersion[2];
    uint8_t FwVersion[3];
    char ImageFileName[VERSION_CTRL_IMAGE_FILE_SIZE];
    uint8_t MultiBootVersion[3];
    struct _SVersionCtrEntry *Next;
} SVersionCtrEntry;

/* The list in file order (null while empty), from BuildFlashCtrListFromFile
 * until DeleteFlashCtrVersionList. */
MORIX_EXPORT extern SVersionCtrEntry *g_VersionCtrEntryList;
/* The policy mode, FLASH_MODE_*; 0 at load, set by the command line and the
 * wizards, kept until set again. */
MORIX_EXPORT extern int32_t g_iFlashMode;

/* Appends the file's entries to the list (it is not emptied first) and logs
 * the list. 0; 330 the file cannot be opened for reading; 115 an entry
 * cannot be allocated (the whole list is then deleted). */
MORIX_EXPORT uint32_t BuildFlashCtrListFromFile(const char *path);

/* A zero-filled entry, or null. Only DeleteFlashCtrVersionList frees it,
 * once it is in the list. */
MORIX_EXPORT SVersionCtrEntry *CreateNewEntry(void);

/* Appends an entry of CreateNewEntry at the end of the list (its link is
 * cleared); returns the list's first entry. */
MORIX_EXPORT SVersionCtrEntry *InsertNewEntry(SVersionCtrEntry *entry);

/* Logs every entry from `first` on, numbered from 1. */
MORIX_EXPORT void PrintFlashCtrVersionList(const SVersionCtrEntry *first);

/* Frees every entry and empties the list. */
MORIX_EXPORT void DeleteFlashCtrVersionList(void);

/* Copies the first entry whose subsystem device and vendor id texts equal,
 * ignoring case, the adapter's ids (NVRAM parameters 128 and 127 of its
 * current image) rendered "0x%04x" into `entry`, all but its link. Returns
 * `entry`, as it was when no entry matches (an empty id never matches). */
MORIX_EXPORT SVersionCtrEntry *GetVersionFromFlashCtrFile(SDMDevice *device, SVersionCtrEntry *entry);

/* Fills `entry` (all but its link) from what the adapter reports: the ids
 * as in the lookup, the model, and by chip type the BIOS version (the
 * running boot code's text), the EFI, FCode and firmware versions (the
 * running text below chip type 8, else the flash's version bytes where they
 * are valid) and from chip type 12 the multi-boot version the adapter's
 * flash records; a version not found is 0. Returns `entry`, or null for a
 * null adapter or entry. */
MORIX_EXPORT SVersionCtrEntry *BuildFlashCtrListFromHBA(SDMDevice *device, SVersionCtrEntry *entry);

/* The text's parts between "." (empty parts skipped), each a decimal
 * number as atoi reads it, kept modulo 256, into `version`, one byte a
 * part, then a 0 byte: at most `size` bytes are written (later parts and
 * the 0 byte are dropped when they do not fit). 0; -1 for a null text or
 * destination. */
MORIX_EXPORT int FillVersion(const char *text, uint8_t *version, size_t size);

/* 1 when the adapter (its record `adapterEntry`) is to be updated from the
 * file's entry `fileEntry` under g_iFlashMode, else 0. By chip type (2 for a
 * null adapter): 8 to 13 the BIOS, EFI, FCode and firmware versions, the
 * first that asks for an update deciding, and in Standard mode on 12 and 13
 * also the multi-boot version; below 8 and 14 the BIOS version; 15 and above
 * the multi-boot version. Versions compare as numbers, part by part. 0 for
 * a null entry. */
MORIX_EXPORT int GetFlashUpdatePolicy(SDMDevice *device, const SVersionCtrEntry *adapterEntry,
                                      const SVersionCtrEntry *fileEntry);

#ifdef __cplusplus
}

#include <cstddef>
#include <cstdint>

static_assert(offsetof(SVersionCtrEntry, MultiBootVersion) == 329);
static_assert(sizeof(SVersionCtrEntry) == 336 + sizeof(void *));

#endif

#endif

/* The command line's boot device list: the boot devices (FC boot entries or
 * FC-NVMe boot drives) that one boot-device command applies to a port. The
 * parser fills g_SDMBootDeviceList through the Add functions, the command
 * reads it, FreeSDMBootDeviceList releases it.
 *
 * Both entry records begin with the same 32 bytes. Each list node also
 * knows which kind of record it holds (kept by this library beside the
 * record), so a command takes only the entries of its own kind and the
 * list is walked through the link of each record's own layout. */
#ifndef MORIX_BOOTDEVICELIST_H
#define MORIX_BOOTDEVICELIST_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Highest boot entry (FC) or drive (NVMe) number of a list entry. */
#define BOOT_LIST_LAST_ENTRY 7u
/* No memory for a list entry (or, for an NVMe entry, none given). */
#define BOOT_LIST_NO_MEMORY 115

/* One FC boot device: entry 0 the primary boot entry, 1-7 the alternates. */
typedef struct _BootDeviceListEntry {
    uint8_t NodeName[8];
    uint8_t PortName[8]; /* all zero: clear the slot, or boot from any device */
    uint32_t TargetId;
    uint32_t LunID; /* the record keeps its low 16 bits */
    uint32_t Entry;
    uint32_t ConfigMode; /* 1 set the entry, 0 clear it */
    struct _BootDeviceListEntry *next;
} BootDeviceListEntry;

/* One FC-NVMe boot drive of the same list. */
typedef struct _NVMeBootDeviceListEntry {
    uint8_t NodeName[8];
    uint8_t PortName[8]; /* all zero: clear the drive */
    uint32_t TargetId;
    uint32_t NamespaceId;
    uint32_t Entry; /* drive number 0-7; others are skipped */
    uint32_t ConfigMode;
    uint16_t ControllerId;
    uint8_t Flags;
    uint8_t Marker;         /* copied with the entry, not read */
    char SubsystemNQN[256]; /* "default" (any case): the discovered target's */
    struct _BootDeviceListEntry *next;
} NVMeBootDeviceListEntry;

/* Process-wide head, null when empty; entries of both kinds, in the order
 * they were added. */
MORIX_EXPORT extern BootDeviceListEntry *g_SDMBootDeviceList;

/* Appends a zeroed FC entry filled from the arguments: 0, or 115 (list
 * unchanged). */
MORIX_EXPORT int AddBootDeviceToDeviceList(const uint8_t nodeName[8], const uint8_t portName[8], uint32_t targetId,
                                           uint32_t lunId, uint32_t entry, uint32_t configMode);
/* Appends a copy of the NVMe entry (its link ignored): 0, or 115 for no
 * entry or no memory (list unchanged). */
MORIX_EXPORT int AddNVMeBootDeviceToDeviceList(const NVMeBootDeviceListEntry *entry);
/* One console line per FC entry of the list ("Boot Cfg Type ..."); NVMe
 * entries are skipped. */
MORIX_EXPORT void PrintBootDeviceList(const BootDeviceListEntry *list);
/* Entries of the list, of either kind. */
MORIX_EXPORT uint32_t CountBootDeviceEntry(const BootDeviceListEntry *list);
/* Frees every entry of g_SDMBootDeviceList and sets the head to null. */
MORIX_EXPORT void FreeSDMBootDeviceList(void);

#ifdef __cplusplus
}

#include <cstddef>
#include <vector>

/* The boot list commands' failure text, one buffer per thread; the commands
 * and the NVMe drive updates leave their refusal text here. */
#define BOOT_LIST_MSG_SIZE 256
MORIX_EXPORT extern thread_local char MsgStr[BOOT_LIST_MSG_SIZE];

static_assert(offsetof(BootDeviceListEntry, PortName) == 8 && offsetof(BootDeviceListEntry, TargetId) == 16);
static_assert(offsetof(BootDeviceListEntry, Entry) == 24 && offsetof(BootDeviceListEntry, ConfigMode) == 28);
static_assert(offsetof(NVMeBootDeviceListEntry, PortName) == 8 && offsetof(NVMeBootDeviceListEntry, TargetId) == 16);
static_assert(offsetof(NVMeBootDeviceListEntry, Entry) == 24 && offsetof(NVMeBootDeviceListEntry, ConfigMode) == 28);
static_assert(offsetof(NVMeBootDeviceListEntry, ControllerId) == 32 &&
              offsetof(NVMeBootDeviceListEntry, SubsystemNQN) == 36);
static_assert(sizeof(void *) != 8 || sizeof(NVMeBootDeviceListEntry) == 304);

#endif

#endif

/* The panic log of the FCoE engine chip (Orvel): the cause of the engine
 * processor's panic, its exception and general registers, a ring of text
 * entries and a snapshot of the engine's statistics. The commands read it,
 * keep its header in a process-wide list (one entry per read) and print it.
 * A reply is read only within the length it reports. */
#ifndef MORIX_ORVELPANICLOG_H
#define MORIX_ORVELPANICLOG_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVEL_PANIC_REGISTERS 32
#define ORVEL_PANIC_HEADER_SIZE 168 /* bytes of the reply before its entries */

/* The header of one panic log read, in reading order. */
typedef struct _OrvelPanicLogEntry {
    uint32_t Instance;      /* adapter instance */
    uint32_t LogAreaOffset; /* where the entries' area begins: the end of the header */
    uint32_t LogPreset;
    uint32_t Head;          /* the entry at which printing starts */
    uint32_t EntrySize;     /* bytes */
    uint32_t NumEntries;
    uint32_t PanicFlag;
    uint32_t PanicType;     /* bit 0 solicited panic, bit 1 processor exception */
    uint32_t EPC;
    uint32_t Cause;         /* bits 2-6: the exception code */
    uint32_t Status;
    uint32_t Registers[ORVEL_PANIC_REGISTERS];
    struct _OrvelPanicLogEntry *Next;
} OrvelPanicLogEntry;

/* Reads and prints the device's panic log. 0; 8 without a device; 115;
 * 1127 when the engine gave no panic log; 1128 for a reply shorter than
 * its header. */
MORIX_EXPORT uint32_t GetOrvelPanicLog(SDMDevice *device);
/* The same with XML output: the empty adapter element. 0; 8; 115; 1127;
 * 1128. */
MORIX_EXPORT uint32_t DisplayOrvelPanicLogData(SDMDevice *device);
/* Parses the header of a reply of `length` bytes and appends an entry.
 * 0; 115 when the entry cannot be allocated; 1128 for a reply shorter than
 * its header (nothing appended). */
MORIX_EXPORT uint32_t BuildPanicLogEntryList(uint32_t instance, const uint8_t *data, uint32_t length);
/* Prints the reply of `length` bytes of the instance: cause, registers,
 * entries, then each statistics block that lies wholly inside the reply.
 * 0; 115; 1116 without data; 1128 without a list entry of the instance or
 * without entries. */
MORIX_EXPORT uint32_t PrintPanicLogData(uint32_t instance, const uint8_t *data, uint32_t length);
MORIX_EXPORT OrvelPanicLogEntry *FindPanicLogEntryInOrvelPanicLogList(uint32_t instance);
MORIX_EXPORT OrvelPanicLogEntry *GetOrvelPanicLogTableList(void);
MORIX_EXPORT uint32_t GetTotalEntriesInOrvelPanicLogList(void);
MORIX_EXPORT void FreeOrvelPanicLogList(void);
/* Lists the entries of the list (the adapter's model and description first
 * when a device is given). */
MORIX_EXPORT void PrintOrvelPanicLogList(SDMDevice *device);

#ifdef __cplusplus
static_assert(offsetof(OrvelPanicLogEntry, Registers) == 44 && offsetof(OrvelPanicLogEntry, Next) == 176,
              "OrvelPanicLogEntry layout");
#endif

#ifdef __cplusplus
}
#endif

#endif

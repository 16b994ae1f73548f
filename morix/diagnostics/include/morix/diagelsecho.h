/* The ELS echo test: ECHO frames from an adapter port to a target port or
 * the fabric controller, frame by frame checked and timed. The command line
 * fills the echo table and the destination list; the console run sends
 * passes of frames to the first destination and shows each pass's
 * results. */
#ifndef MORIX_DIAGELSECHO_H
#define MORIX_DIAGELSECHO_H

#include "morix/diagnostics.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One echo destination (zero-filled when created). */
typedef struct _ElsEchoPingDestEntry {
    uint32_t PayloadSize;
    uint32_t Interval; /* the low 8 bits of the given interval */
    uint32_t Count;
    uint8_t Flag;        /* copied by the update, set by nothing */
    uint8_t PortName[8]; /* the destination's port WWN; all zero: not given */
    uint8_t PortId[3];
    struct _ElsEchoPingDestEntry *Next;
} ElsEchoPingDestEntry;

/* The outcome of one ECHO frame (zero-filled when created). */
typedef struct _ElsEchoPingResultEntry {
    uint32_t DataSize; /* the test's data size */
    uint32_t Interval; /* the wait between passes, seconds */
    uint32_t Sequence; /* the frame's number within its test, from 1 */
    uint32_t FramesSent;
    uint32_t FramesReceived;
    uint8_t PortName[8];
    uint8_t PortId[3];
    uint32_t Status; /* 0, 196 send failed, 197 answer differs, 115, 40 not run */
    char Message[256];
    uint8_t Payload[8];      /* the data pattern sent */
    uint32_t ResponseLength; /* the answer's length plus the 4-byte command word */
    float ResponseTime;      /* milliseconds */
    struct _ElsEchoPingResultEntry *Next;
} ElsEchoPingResultEntry;

/* Null when empty; entries in the order they were added. */
MORIX_EXPORT extern ElsEchoPingDestEntry *gDiagElsEchoPingList;
MORIX_EXPORT extern ElsEchoPingResultEntry *gDiagElsEchoPingResultList;

/* Destination list. The adapters are not used. */
/* Appends a new entry (port name 8 bytes, port id 3 bytes, a null one
 * zeros): 0, or 115 when it cannot be allocated. */
MORIX_EXPORT uint32_t AddDiagnosticsElsEchoPingDestList(const uint8_t *portName, const uint8_t *portId,
                                                        uint32_t interval, uint32_t size, uint32_t count);
/* Appends `entry` (a CoreZMalloc block the list then owns): 0, or 115 for
 * a null entry. */
MORIX_EXPORT uint32_t AddDiagnosticsElsEchoPingTestList(ElsEchoPingDestEntry *entry);
MORIX_EXPORT ElsEchoPingDestEntry *GetDiagnosticsElsEchoPingList(void);
/* The first entry whose port name is the 8 bytes at `portName`, or null. */
MORIX_EXPORT ElsEchoPingDestEntry *FindDestTargetInDiagnosticsList(SDMDevice *adapter, const uint8_t *portName);
/* Copies the size, interval, count and flag of `entry` into the first entry
 * with its port name; nothing for a null entry or no match. */
MORIX_EXPORT void UpdateEntryInDestinationTargetList(SDMDevice *adapter, const ElsEchoPingDestEntry *entry);
/* Unlinks and frees the first entry with that port name. */
MORIX_EXPORT void DeletEntryInDiagnosticsList(const uint8_t *portName);
/* Free every entry and clear the head. */
MORIX_EXPORT void FreeDiagnosticsElsEchoPingList(void);
MORIX_EXPORT void FreeDiagnosticsElsEchoPingTestResultList(void);

/* Echo table (names matched without regard to case). */
/* The row the name gives (switch or short switch; the last row by
 * "--Echo", "--Type" or "-T"), or -1. */
MORIX_EXPORT int32_t ValidateDiagnosticsElsEchoPingParamName(const char *name);
/* Stores `value` (cut to 19 characters) in the row `name` gives. */
MORIX_EXPORT void AddUserDiagnosticsElsEchoPingData(const char *name, const char *value);
/* The decimal value of the row `name` gives, or -1. */
MORIX_EXPORT int32_t GetUserDiagnosticsElsEchoParamValue(const char *name);
/* Copies the value text of the row whose short switch is `name` into `out`
 * (DIAG_PARAM_VALUE_SIZE bytes): its length, or -1. */
MORIX_EXPORT int32_t GetUserDiagnosticsElsEchoParamStr(const char *name, char *out);
/* Fills `params` from the echo table; `kind` is not used. */
MORIX_EXPORT void UpdateElsEchoTestParameters(SDMDevice *device, DiagTestParams *params, uint32_t kind);

/* One test: the frames the data size gives, sent to the destination of
 * `params` (`destination` is not used) and appended to the result list:
 * its head, or null when nothing was recorded. Stops between frames when
 * g_DiagState is 1. */
MORIX_EXPORT ElsEchoPingResultEntry *DiagnosticsElsEchoPingTest(SDMDevice *device, void *destination,
                                                                DiagTestParams *params);
/* Shows a test's results, counts its failed frames as diagnostics errors and
 * sets g_iDiagResult: 42 when errors were counted, else 0. */
MORIX_EXPORT void PrintDiagnosticsElsEchoPingTestResult(SDMDevice *device, const ElsEchoPingResultEntry *results);
/* Writes a switch's fabric name (type 0 the principal, 1 the adjacent,
 * other values the attached switch) to `out` (8 bytes) on success: the
 * finder's status, 207 without a device. */
MORIX_EXPORT int GetSwitchWWN(SDMDevice *device, uint8_t *out, uint32_t type);

/* The command line's echo test: the run of passes on the calling thread,
 * the same with the destination list freed after, and the run on a worker
 * thread (answers g_DiagState once it has ended). */
MORIX_EXPORT uint32_t StartAdapterDiagnosticsEchoPingTest(SDMDevice *device);
MORIX_EXPORT uint32_t RunEchoPingTest(SDMDevice *device);
MORIX_EXPORT uint32_t CreateEchoElsPingThreadTest(SDMDevice *device);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(float) == 4);
static_assert(offsetof(ElsEchoPingDestEntry, Flag) == 12 && offsetof(ElsEchoPingDestEntry, PortName) == 13);
static_assert(offsetof(ElsEchoPingDestEntry, PortId) == 21 && sizeof(ElsEchoPingDestEntry) == 32);
static_assert(offsetof(ElsEchoPingResultEntry, PortName) == 20 && offsetof(ElsEchoPingResultEntry, Status) == 32);
static_assert(offsetof(ElsEchoPingResultEntry, Payload) == 292 &&
              offsetof(ElsEchoPingResultEntry, ResponseTime) == 304);
static_assert(sizeof(ElsEchoPingResultEntry) == 320);
#endif

#endif

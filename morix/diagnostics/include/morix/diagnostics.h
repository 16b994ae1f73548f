/* The FC port diagnostics' test parameters record, and the results and
 * lists that live for the process: the loopback result, the read/write
 * buffer result list and the list of targets the target-directed tests
 * leave out. */
#ifndef MORIX_DIAGNOSTICS_H
#define MORIX_DIAGNOSTICS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* The outcome of the last loopback pass. */
typedef struct _LoopbackTestResult {
    uint32_t TestResult; /* 1 success, 2 parameter error, 3 loop down, 4 error, 115 */
    char StatusText[64];
    uint32_t CRCErrorCount;
    uint32_t DisparityErrorCount;
    uint32_t FrameLengthErrorCount;
    uint32_t ResultCode; /* 0, 40, 41, 42, 115 */
    char Message[256];
    uint32_t PatternKind;
    uint8_t DataPattern[8];
} LoopbackTestResult;

/* The settings of one FC diagnostic test, filled from the standard
 * parameter table and handed to the tests (and by the unified API to its
 * caller, who may change it and give it back). The caller supplies it
 * zeroed; an operation leaves the fields it does not set as they were.
 * Its places are fixed: the API's clients read and write it by offset. */
typedef struct __attribute__((packed)) _DiagTestParams {
    uint32_t AdapterInstance; /* the port's instance number */
    uint32_t TestCount;       /* total iterations; 0 runs until stopped */
    uint32_t Continuous;      /* 1 when the test count is 0 */
    uint32_t OnErrorAction;   /* 0 ignore, 1 stop, 2 loop on the same pattern */
    uint32_t Reserved0;
    uint32_t IterationsPerPass;  /* per driver request; the ELS echo's wait in seconds */
    uint32_t PatternKind;        /* 0 random, 1 CRPAT, 2 CJTPAT, 3 CSPAT, 4 custom, 5 one byte */
    uint32_t LoopbackType;       /* 0 to 6 */
    int32_t DataSize;            /* bytes; at least 8 when a test runs */
    uint16_t DataIntegrityCheck; /* 1 for the maximum-I/O loopback and the ELS echo */
    uint16_t Reserved1;
    uint8_t DataPattern[8];
    /* Bytes 48 to 111 are the area the API's client writes: the marker,
     * then up to 20 three-byte port ids ended early by three zero bytes. */
    uint8_t ExclusionMarker; /* 'D' when excluded port ids follow */
    uint8_t ExcludedPortIds[20][3];
    uint8_t Reserved2[3];
    uint8_t DestinationPortWWN[8]; /* ELS echo destination; all zero: not given */
    uint8_t DestinationPortId[3];
    uint8_t ConnectionMode; /* 1 point-to-point, 2 loop, 3 neither */
    uint8_t NodeNameFlag;   /* 1: the destination name is a node WWN */
    uint8_t Reserved3[19];
} DiagTestParams;

/* One target's read/write buffer (or ping) result. */
typedef struct _MORIX_ReadWriteBufferTestResult {
    int32_t Status;
    char StatusText[256];
    uint32_t PortOrLoopId;
    uint8_t PortId[3];
    int32_t MisCompareCount;
    int32_t LinkFailureCount;
    int32_t LossOfSyncCount;
    int32_t LossOfSignalCount;
    int32_t InvalidCRCCount;
    uint32_t ResultCode; /* 42 when created; 0, 43, 44 */
    char Message[256];
    uint32_t BaselineFlag;
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint8_t ReceivedData[2048];
    uint8_t SentData[2048];
    int32_t MisCompareDataSize;
    struct _MORIX_ReadWriteBufferTestResult *Next;
} MORIX_ReadWriteBufferTestResult;

/* One target the target-directed tests leave out. */
typedef struct _DisableDiagDeviceEntry {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint32_t EntryNumber;
    struct _DisableDiagDeviceEntry *Next;
} DisableDiagDeviceEntry;

/* Null when there is none. */
MORIX_EXPORT extern LoopbackTestResult *gDiagLoopbackTestResult;
MORIX_EXPORT extern MORIX_ReadWriteBufferTestResult *gDiagRWBufferTestResultList;
MORIX_EXPORT extern DisableDiagDeviceEntry *g_SDMDisableDiagDeviceList;

/* Frees the loopback result and clears its pointer. */
MORIX_EXPORT void FreeDiagLoopBackList(void);

/* One loopback pass on `device` with `params` (which the pass may change:
 * data size, pattern bytes): the process-wide result record, or null when
 * it cannot be allocated. */
MORIX_EXPORT LoopbackTestResult *DiagnosticsLoopBackTest(SDMDevice *device, DiagTestParams *params);
/* 0 when the standard table's loopback type and pattern suit `device`,
 * 48 when they do not, 8 without a device. */
MORIX_EXPORT uint32_t CheckSupportedLoopbackType(SDMDevice *device);
/* 1 for the OEM card on which the loopback test is refused, else 0. */
MORIX_EXPORT int32_t isMorrZandorCard(SDMDevice *device);

/* The command line's loopback test: the entry's gates, then the console
 * run (on the caller's thread, or on a worker through the creator). */
MORIX_EXPORT uint32_t DiagnosticsLoopbackTest(SDMDevice *device);
MORIX_EXPORT uint32_t StartAdapterDiagnosticsLoopbackTest(SDMDevice *device);
MORIX_EXPORT uint32_t CreateLoopbackThreadTest(SDMDevice *device);
/* The loopback run's console displays: the result screen's header (and
 * its Windows form), one pass's result line (nothing without a result),
 * and the progress character for `step` written into `text` (2 bytes). */
MORIX_EXPORT void PrintDiagnosticsLoopbackHeader(void);
MORIX_EXPORT void PrintWindowsDiagnosticsLoopbackHeader(void);
MORIX_EXPORT void PrintDiagnosticsLoopBackResult(const DiagTestParams *params, const LoopbackTestResult *result);
MORIX_EXPORT void UpdateProgressIndicator(char *text, uint32_t step);
/* Frees the chain from `head` on; no global is touched. */
MORIX_EXPORT void FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult *head);
/* Frees the read/write buffer result list and clears its head. */
MORIX_EXPORT void FreeDiagRWBufferList(void);
/* The same, logging each entry's port id as it goes. */
MORIX_EXPORT void DeleteReadWriteBufferTestResultList(void);
/* The first listed entry with the port name, node name and port id of
 * `entry`; null when none or for a null entry. */
MORIX_EXPORT MORIX_ReadWriteBufferTestResult *FindEntryRWBufferTestResultList(
    const MORIX_ReadWriteBufferTestResult *entry);
/* Adds `entry` to the result list: a listed twin (same port name, node name
 * and port id) takes its status, mis-compare count and four link counters
 * and `entry` stays the caller's; otherwise the list takes `entry` at its
 * tail. 0, also for a null entry (ignored). */
MORIX_EXPORT int32_t AddEntryToRWBufferTestResultList(MORIX_ReadWriteBufferTestResult *entry);
/* Frees every entry of the exclusion list and clears its head. */
MORIX_EXPORT void DeleteAllDeviceFromDisableDiagList(void);
/* Appends a target port name (8 bytes) to the exclusion list, its node name
 * zero until a test finds the target; `flag` is not kept. 0, or 115 when
 * memory runs out (the list unchanged), 52 without a name. */
MORIX_EXPORT uint32_t AddDeviceToDisableList(const uint8_t *portName, uint32_t entryNumber, uint32_t flag);
/* The first entry with that port name, or null. */
MORIX_EXPORT DisableDiagDeviceEntry *FindDeviceInDisableDiagList(const uint8_t *portName);
/* Unlinks and frees the first entry with that port name, if any. */
MORIX_EXPORT void DeleteDeviceFromDisableDiagList(const uint8_t *portName);
/* Logs every entry in list order. */
MORIX_EXPORT void PrintDisableDiagDeviceList(void);
MORIX_EXPORT uint32_t CountDisableDiagDeviceList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(LoopbackTestResult, CRCErrorCount) == 68);
static_assert(offsetof(LoopbackTestResult, DataPattern) == 344 && sizeof(LoopbackTestResult) == 352);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, PortOrLoopId) == 260);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, MisCompareCount) == 268);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, NodeName) == 552);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, MisCompareDataSize) == 4664);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, Message) == 292 &&
              sizeof(MORIX_ReadWriteBufferTestResult::Message) == 256);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, Next) == 4672 &&
              sizeof(MORIX_ReadWriteBufferTestResult) == 4680);
static_assert(offsetof(DisableDiagDeviceEntry, EntryNumber) == 16);
static_assert(sizeof(DiagTestParams) == 144);
static_assert(offsetof(DiagTestParams, IterationsPerPass) == 20 && offsetof(DiagTestParams, DataSize) == 32);
static_assert(offsetof(DiagTestParams, DataIntegrityCheck) == 36 && offsetof(DiagTestParams, DataPattern) == 40);
static_assert(offsetof(DiagTestParams, ExclusionMarker) == 48 && offsetof(DiagTestParams, ExcludedPortIds) == 49);
static_assert(offsetof(DiagTestParams, DestinationPortWWN) == 112 &&
              offsetof(DiagTestParams, DestinationPortId) == 120);
static_assert(offsetof(DiagTestParams, ConnectionMode) == 123 && offsetof(DiagTestParams, NodeNameFlag) == 124);
#endif

#endif

/* Results and lists of the FC port diagnostics that live for the process:
 * the loopback result, the read/write buffer result list and the list of
 * targets the target-directed tests leave out. */
#ifndef MORIX_DIAGNOSTICS_H
#define MORIX_DIAGNOSTICS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
/* Frees the chain from `head` on; no global is touched. */
MORIX_EXPORT void FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult *head);
/* Frees the read/write buffer result list and clears its head. */
MORIX_EXPORT void FreeDiagRWBufferList(void);
/* Frees every entry of the exclusion list and clears its head. */
MORIX_EXPORT void DeleteAllDeviceFromDisableDiagList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(LoopbackTestResult, CRCErrorCount) == 68);
static_assert(offsetof(LoopbackTestResult, DataPattern) == 344 && sizeof(LoopbackTestResult) == 352);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, PortOrLoopId) == 260);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, MisCompareCount) == 268);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, NodeName) == 552);
static_assert(offsetof(MORIX_ReadWriteBufferTestResult, MisCompareDataSize) == 4664);
static_assert(offsetof(DisableDiagDeviceEntry, EntryNumber) == 16);
#endif

#endif

/* Result records of the monitoring readings that the unified API hands to
 * its callers unchanged and the reports read: SAN congestion statistics
 * entries (generation 2) and link status entries. Both layouts are part of
 * the API. */
#ifndef MORIX_MONITORRECORDS_H
#define MORIX_MONITORRECORDS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_stats.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loop ID of the entry that describes the adapter port itself; any other
 * value is a target's TargetLoopID. */
#define MORIX_PORT_ENTRY_LOOP_ID 128u

/* One SAN congestion statistics entry of generation 2 (976 bytes). Only the
 * first 26 counters of Statistics are filled. */
typedef struct _MORIX_SANCONGTMGMTV2 {
    uint8_t NodeWWN[8];
    uint8_t PortWWN[8];
    uint32_t LoopID; /* 128: the adapter port */
    uint8_t PortID[3];
    char DeviceType[20]; /* "Port", "FCP Disk" or "Device" */
    SCMSTATISTICS Statistics;
    uint32_t Status; /* 0, 116, 261, 262 or 267 */
    char StatusText[256];
    char TimeStamp[148]; /* "%m/%d/%Y %H:%M:%S" */
    struct _MORIX_SANCONGTMGMTV2 *Next;
} MORIX_SANCONGTMGMTV2;

/* One link status entry (552 bytes): the port's own entry heads a list,
 * then one per target. */
typedef struct _MORIX_LinkStatus {
    int32_t iLinkStatus; /* 0, -1, -11, -12 or -16 */
    char acLinkStatusMessage[64];
    int32_t iLoopID; /* 128 in the port entry */
    uint8_t acPortID[3];
    uint8_t acNodeWWN[8];
    uint8_t acPortWWN[8];
    char acDevType[17];
    uint32_t lControllerErrorCount;
    uint32_t lDeviceErrorCount;
    uint32_t lIOCount;
    uint32_t lMegabyteCount;
    uint32_t lLipResetCount;
    uint32_t lInterruptCount;
    uint32_t lLinkFailureCount;
    uint32_t lLossOfSyncCount; /* FCoE port entry: virtual link failures */
    uint32_t lLossOfSignalCount;
    uint32_t lPrimitiveSeqProtocolErrorCount; /* FCoE port entry: frame check errors */
    uint32_t lInvalidTranmissionWordCount;
    uint32_t lInvalidCRCCount; /* FCoE port entry: symbol errors */
    int32_t iStatus;           /* 0, -1, 8 or 50 */
    char acStatus[256];
    char acReservedStatus[72]; /* time stamp of the reading */
    char acLogTimeStamp[56];
    struct _MORIX_LinkStatus *Next;
} MORIX_LinkStatus;

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(MORIX_SANCONGTMGMTV2) == 976);
static_assert(offsetof(MORIX_SANCONGTMGMTV2, LoopID) == 16 && offsetof(MORIX_SANCONGTMGMTV2, PortID) == 20 &&
              offsetof(MORIX_SANCONGTMGMTV2, DeviceType) == 23 && offsetof(MORIX_SANCONGTMGMTV2, Statistics) == 48 &&
              offsetof(MORIX_SANCONGTMGMTV2, Status) == 560 && offsetof(MORIX_SANCONGTMGMTV2, StatusText) == 564 &&
              offsetof(MORIX_SANCONGTMGMTV2, TimeStamp) == 820 && offsetof(MORIX_SANCONGTMGMTV2, Next) == 968);
static_assert(sizeof(MORIX_LinkStatus) == 552);
static_assert(offsetof(MORIX_LinkStatus, iLoopID) == 68 && offsetof(MORIX_LinkStatus, acPortID) == 72 &&
              offsetof(MORIX_LinkStatus, acDevType) == 91 && offsetof(MORIX_LinkStatus, lControllerErrorCount) == 108 &&
              offsetof(MORIX_LinkStatus, lLinkFailureCount) == 132 && offsetof(MORIX_LinkStatus, iStatus) == 156 &&
              offsetof(MORIX_LinkStatus, acStatus) == 160 && offsetof(MORIX_LinkStatus, acReservedStatus) == 416 &&
              offsetof(MORIX_LinkStatus, acLogTimeStamp) == 488 && offsetof(MORIX_LinkStatus, Next) == 544);
#endif

#endif

/* The management transport to the FCoE engine chip (Orvel) of the first
 * converged adapters: reset, firmware version, firmware update and the
 * general management call, each sent through the FC library's one engine
 * entry under the OS layer's critical section. Each operation leaves its
 * outcome in a global record that the caller fetches with the operation's
 * getter right after the call. */
#ifndef MORIX_ORVELUTILS_H
#define MORIX_ORVELUTILS_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operations (`iParam`, the FC library's 16-bit engine operation). */
#define ORVEL_OP_RESET 1u
#define ORVEL_OP_GET_FW_VERSION 2u
#define ORVEL_OP_UPDATE_FW 3u
#define ORVEL_OP_MANAGE 4u

/* Sub-operations of manage (`Operation`). */
#define ORVEL_MANAGE_READ_MEMORY 0u
#define ORVEL_MANAGE_WRITE_MEMORY 1u
#define ORVEL_MANAGE_SET_CONFIG 2u
#define ORVEL_MANAGE_GET_INFO 3u

/* Set-configuration parameter ids (`ConfigParamID`). */
#define ORVEL_CONFIG_PORT_TYPE 2u
#define ORVEL_CONFIG_FCOE_COS 3u
#define ORVEL_CONFIG_PAUSE_TYPE 4u     /* and the priority pause mask */
#define ORVEL_CONFIG_RETRY_TIMEOUTS 5u /* retry count and time-outs */
#define ORVEL_CONFIG_FCOE_CONFIG 6u    /* FC-MAP and FCoE config value */

/* Get-information types (`InfoDataType`); the contexts are noted beside. */
#define ORVEL_INFO_LOG_LAYOUT 1u     /* context 0 */
#define ORVEL_INFO_LOG_DATA 2u       /* context: the log id */
#define ORVEL_INFO_PORT_STATS 3u     /* 0/1 Ethernet port, 2/3 NSL port, 4/5 FC port */
#define ORVEL_INFO_LIF_STATS 4u      /* 0/1 Ethernet LIF, 2/3 FC LIF, 6 CPU LIF */
#define ORVEL_INFO_ASIC_STATS 5u     /* context 0 */
#define ORVEL_INFO_PARAMETERS 6u     /* context 0 */
#define ORVEL_INFO_PANIC_LOG 7u      /* context 0 */

/* Sizes of the records. */
#define ORVEL_SEGMENT_DATA_SIZE 65536 /* bytes of one firmware segment */
#define ORVEL_DATA_SIZE 32768         /* bytes of the management data area */
#define ORVEL_MESSAGE_SIZE 256        /* characters of a record's message */
#define ORVEL_FC_MAP_SIZE 3

/* LinkState3 bits of the FC port property that the transport reads. */
#define ORVEL_LINK_STATE3_GOLDEN 0x4u    /* the engine runs its golden image */
#define ORVEL_LINK_STATE3_LOGGED_IN 0x8u /* the FC chip is logged in with the engine */

/* One piece of an engine firmware image; the sizes of a request's
 * segments add up to its TotalSize. */
typedef struct _OrvelFwSegment {
    int32_t Size; /* bytes used of Data */
    uint8_t Data[ORVEL_SEGMENT_DATA_SIZE];
    uint32_t SegmentNumber; /* from 0 */
    struct _OrvelFwSegment *Next; /* null at the end */
} OrvelFwSegment;

/* Request and result of an engine operation. Callers allocate it
 * zero-filled (it is large: allocate it, never put it on a stack), fill the
 * fields of their operation and free it themselves. The result of
 * OrvelManage and OrvelManage_V2 is one global record of this type. */
typedef struct _OrvelMgtRecord {
    uint32_t iAdapter; /* adapter instance; the manage calls write the device's */
    uint32_t iParam;   /* operation (ORVEL_OP_*) */
    uint16_t ResetFlags;
    /* Firmware update: the image size and its first segment, in place. */
    int32_t TotalSize;
    OrvelFwSegment FwSegment;
    /* Manage. */
    uint16_t Operation; /* sub-operation (ORVEL_MANAGE_*) */
    uint32_t StartingAddr; /* memory parameters */
    uint32_t MemoryReserved[2];
    uint32_t ConfigParamID; /* configuration parameters */
    uint32_t ConfigParamData0;
    uint32_t ConfigParamData1;
    uint8_t FCMap[ORVEL_FC_MAP_SIZE];
    /* Bits 0-7 priority pause mask, 16-23 FCoE config value, 24-31 FCoE
     * config enable. */
    uint32_t PriorityPause;
    uint32_t InfoDataType; /* information parameters */
    uint32_t InfoContext;
    uint32_t InfoReserved;
    int32_t TotalByteCount; /* data bytes */
    uint8_t DataBytes[ORVEL_DATA_SIZE];
    char Message[ORVEL_MESSAGE_SIZE]; /* written only on failure */
    uint32_t Status; /* 0, or the failure code below */
} OrvelMgtRecord;

/* Outcome of reset, firmware version and firmware update, one global
 * record each. */
typedef struct _OrvelStatusRecord {
    uint32_t Status;
    char Message[ORVEL_MESSAGE_SIZE];
    uint8_t Golden;     /* firmware version only: 1 golden image, 0 operational */
    uint32_t FwVersion; /* firmware version only: bits 16-23 major, 8-15 minor, 0-7 sub-minor */
} OrvelStatusRecord;

/* The engine parameter record of one engine port: 32-bit words, of which
 * the set configuration uses the low byte or the low 16 bits. */
typedef struct _OrvelParamsRecord {
    uint32_t PortSelection;     /* engine port 0 or 1 */
    uint32_t PortType;          /* 0 Access, 1 Trunk */
    uint32_t PauseType;         /* 1 Standard Pause, 2 Priority Flow Control */
    uint32_t COS;               /* FCoE class of service 0-7 */
    uint32_t FwUpdateTimeOut;   /* units of 100 ms */
    uint32_t OrvelTimeOut;      /* units of 100 ms */
    uint32_t RetryCount;
    uint32_t PriorityPauseMask; /* bit n: priority n */
    uint32_t FCoEConfig;        /* 0 Pre-T11, 1 T11 Rev 0 */
    uint32_t FCoEConfigMin;
    uint32_t FCoEConfigMax;
    uint32_t FCoEConfigEnable;
    uint8_t FCMap[ORVEL_FC_MAP_SIZE]; /* most significant byte first */
} OrvelParamsRecord;

#ifdef __cplusplus
static_assert(offsetof(OrvelFwSegment, Data) == 4 && offsetof(OrvelFwSegment, SegmentNumber) == 4 + 65536 &&
                  offsetof(OrvelFwSegment, Next) == 65544 && sizeof(OrvelFwSegment) == 65552,
              "OrvelFwSegment layout");
static_assert(offsetof(OrvelMgtRecord, ResetFlags) == 8 && offsetof(OrvelMgtRecord, TotalSize) == 12 &&
                  offsetof(OrvelMgtRecord, FwSegment) == 16 && offsetof(OrvelMgtRecord, Operation) == 65568 &&
                  offsetof(OrvelMgtRecord, StartingAddr) == 65572 && offsetof(OrvelMgtRecord, ConfigParamID) == 65584 &&
                  offsetof(OrvelMgtRecord, FCMap) == 65596 && offsetof(OrvelMgtRecord, PriorityPause) == 65600 &&
                  offsetof(OrvelMgtRecord, InfoDataType) == 65604 && offsetof(OrvelMgtRecord, TotalByteCount) == 65616 &&
                  offsetof(OrvelMgtRecord, DataBytes) == 65620 && offsetof(OrvelMgtRecord, Message) == 98388 &&
                  offsetof(OrvelMgtRecord, Status) == 98644 && sizeof(OrvelMgtRecord) == 98648,
              "OrvelMgtRecord layout");
static_assert(offsetof(OrvelStatusRecord, Message) == 4 && offsetof(OrvelStatusRecord, Golden) == 260 &&
                  offsetof(OrvelStatusRecord, FwVersion) == 264 && sizeof(OrvelStatusRecord) == 268,
              "OrvelStatusRecord layout");
static_assert(offsetof(OrvelParamsRecord, FCMap) == 48 && sizeof(OrvelParamsRecord) == 52, "OrvelParamsRecord layout");
#endif

/* The operations. Each takes the adapter port's device record (null is
 * accepted and reported in the status record) and the caller's request,
 * and returns its global record, or null when that could not be
 * allocated; callers read the outcome through the getter.
 * OrvelManage refuses the set configuration (1104, no engine call) and a
 * memory request whose TotalByteCount is negative or above the data area;
 * OrvelManage_V2 sends the set configuration from `params`. */
MORIX_EXPORT OrvelStatusRecord *ResetOrvelASIC(SDMDevice *device, OrvelMgtRecord *request);
MORIX_EXPORT OrvelStatusRecord *GetOrvelFWVersion(SDMDevice *device, OrvelMgtRecord *request);
MORIX_EXPORT OrvelStatusRecord *UpdateOrvelFirmware(SDMDevice *device, OrvelMgtRecord *request);
MORIX_EXPORT OrvelMgtRecord *OrvelManage(SDMDevice *device, OrvelMgtRecord *request);
MORIX_EXPORT OrvelMgtRecord *OrvelManage_V2(SDMDevice *device, OrvelMgtRecord *request,
                                            const OrvelParamsRecord *params);

/* The global records: null when the operation never ran or its record
 * could not be allocated. They take no lock: read them right after the
 * operation, before the next engine call. */
MORIX_EXPORT OrvelStatusRecord *GetOrvelASICResetStatus(void);
MORIX_EXPORT OrvelStatusRecord *GetOrvelReadFWVersionStatus(void);
MORIX_EXPORT OrvelStatusRecord *GetOrvelUpdateFWVersionStatus(void);
MORIX_EXPORT OrvelMgtRecord *GetOrvelMgtStatus(void);

/* Free a global record (when present); the next operation makes a new one. */
MORIX_EXPORT void FreeOrvelASICResetStatus(void);
MORIX_EXPORT void FreeOrvelGetFWVersionStatus(void);
MORIX_EXPORT void FreeOrvelUpdateFWVersionStatus(void);
MORIX_EXPORT void FreeOrvelManageStatus(void);

/* The raw Ethernet port 0 (XGMAC) statistics block of the engine: copies
 * up to `size` bytes into `buffer`. 0; 8 without a device; 115 when the
 * request or the copy cannot be allocated (also for a reply of 0 bytes);
 * 480 without a result record or with a non-zero engine status. Its body
 * belongs to the engine port statistics. */
MORIX_EXPORT uint32_t GetLinuxXGMACStats(SDMDevice *device, uint8_t *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif

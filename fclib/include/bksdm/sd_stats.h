/* Port and remote-port statistics, the firmware's private statistics block,
 * SAN congestion management and the adapter lockdown state. */
#ifndef BKSDM_SD_STATS_H
#define BKSDM_SD_STATS_H

#include "bksdm/sd_types.h"
#include "bksdm/sd_ct.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Link and I/O counters of a port or of one remote port. Every field an entry
 * point does not write keeps the caller's value. */
typedef struct _STATISTICS {
    /* Because unwritten fields keep their old content, clear or pre-fill the record before a call;
       otherwise a stale number cannot be told from a counter that was read. */
    SD_UINT32 ControllerErrorCount;
    SD_UINT32 DeviceErrorCount;
    SD_UINT32 IOCount;
    SD_UINT32 MegabyteCount;
    SD_UINT32 LipResetCount;
    SD_UINT32 InterruptCount;
    SD_UINT32 LinkFailureCount;
    SD_UINT32 LossOfSyncCount;
    SD_UINT32 LossOfSignalCount;
    SD_UINT32 PrimitiveSeqProtocolErrorCount;
    SD_UINT32 InvalidTransmissionWordCount;
    SD_UINT32 InvalidCRCCount;
    SD_UINT32 DeliveryFailureUnknown;
    SD_UINT32 DeliveryTimeout;
    SD_UINT32 DeliveryUnableToRoute;
    SD_UINT32 DeliveryFailureDeviceSpecific;
    SD_UINT32 PeerCongestionClear;
    SD_UINT32 PeerCongestionLostCredit;
    SD_UINT32 PeerCongestionCreditStall;
    SD_UINT32 PeerCongestionOversubscription;
    SD_UINT32 PeerCongestionDeviceSpecific;
    /* The 21 words before this field end at 84. A 64-bit field aligned to 8 bytes moves to 88,
       leaving a 4-byte gap; an ABI that aligns it to 4 would put it at 84 and fail the assertion
       below. */
    SD_UINT64 CongestionAlarm;
    SD_UINT64 CongestionWarning;
    SD_UINT32 LinkUnknownEvent;
    SD_UINT32 LinkDeviceSpecificEvent;
    /* The 17 words run from 112 to 180, and the 8-byte alignment of the record adds 4 bytes at the
       end, giving 184. */
    SD_UINT32 Reserved[17];
} STATISTICS, *PSTATISTICS;

/* Size of the firmware's private statistics block. */
#define SD_PRIV_STATS_SIZE 512u

/* Congestion counters of a port or of one remote port. */
typedef struct _SCMSTATISTICS {
    /* Many names recur from STATISTICS, but here they are 64 bits wide and partly in another
       order: LinkUnknownEvent, for example, comes directly after LinkFailureCount. Convert between
       the two records field by field, not by a block copy. */
    SD_UINT64 CongestionAlarm;
    SD_UINT64 CongestionWarning;
    SD_UINT64 ClearedCongestion;
    SD_UINT64 ThrottledDown;
    SD_UINT64 ThrottledUp;
    SD_UINT64 ReturnedBusy;
    SD_UINT64 BottomedOut;
    SD_UINT64 LinkFailureCount;
    SD_UINT64 LinkUnknownEvent;
    SD_UINT64 LossOfSyncCount;
    SD_UINT64 LossOfSignalCount;
    SD_UINT64 PrimitiveSeqProtocolErrorCount;
    SD_UINT64 InvalidTransmissionWordCount;
    SD_UINT64 InvalidCRCCount;
    SD_UINT64 LinkDeviceSpecificEvent;
    SD_UINT64 DeliveryFailureUnknown;
    SD_UINT64 DeliveryTimeout;
    SD_UINT64 DeliveryUnableToRoute;
    SD_UINT64 DeliveryFailureDeviceSpecific;
    SD_UINT64 PeerCongestionClear;
    SD_UINT64 PeerCongestionLostCredit;
    SD_UINT64 PeerCongestionCreditStall;
    SD_UINT64 PeerCongestionOversubscription;
    SD_UINT64 PeerCongestionDeviceSpecific;
    SD_UINT64 PUNClear;
    SD_UINT64 PUNCount;
    SD_UINT64 LinkUncorrectableFECCount;
    /* The 27 counters and 37 reserved slots make 64 values of 8 bytes, or 512. A counter added in
       front must shorten this array by one, which also keeps the offsets of the earlier counters. */
    SD_UINT64 Reserved[37];
} SCMSTATISTICS, *PSCMSTATISTICS;

/* Holds bytes only, so its alignment is 1 and it can sit at an odd offset inside SCMHOSTCONFIG. */
typedef struct _SCMRPORTPROFILE {
    SD_UINT8 SCMRControlFlags;
    SD_UINT8 SCMRProfile;
    SD_UINT8 Reserved[6];
} SCMRPORTPROFILE, *PSCMRPORTPROFILE;

/* Controls of SDSendSCMMgmt. */
#define SD_SCM_RESET_STATS 0x1u
/* The four controls are separate bits, 0x1 to 0x8, and fit the one-byte Controls field; a control
   above 0x80 would not. */
#define SD_SCM_RESET_STATS_V2 0x2u
#define SD_SCM_SET_PROFILE 0x4u
#define SD_SCM_GET_PROFILE 0x8u

typedef struct _SCMHOSTCONFIG {
    SD_UINT8 Controls;
    /* Starts at offset 1 and ends at 9, where Reserved begins; 1 + 8 + 15 = 24. A wider member in
       the profile would raise its alignment and shift both offsets. */
    SCMRPORTPROFILE Profile;
    SD_UINT8 Reserved[15];
} SCMHOSTCONFIG, *PSCMHOSTCONFIG;

typedef struct _SYSTEM_MPI_LOCKDOWN_INFO {
    SD_UINT32 ConfigDisableFlags;
    SD_UINT32 FwUpdateDisableFlags;
    SD_UINT32 MpiDisableFlags;
    SD_UINT32 LockdownSupport;
} SYSTEM_MPI_LOCKDOWN_INFO, *PSYSTEM_MPI_LOCKDOWN_INFO;

/* The 4 signature bytes put the nested 16-byte record at 4, so YDQFwLockdown falls at 20 and
   Reserved at 24; 24 + 40 = 64. */
typedef struct _SYSTEM_LOCKDOWN_INFO {
    SD_UINT8 Signature[4];
    SYSTEM_MPI_LOCKDOWN_INFO MPIFwLockdown;
    SD_UINT32 YDQFwLockdown;
    SD_UINT8 Reserved[40];
} SYSTEM_LOCKDOWN_INFO, *PSYSTEM_LOCKDOWN_INFO;

SD_EXPORT SDStatusCode SDGetStatistics(int Device, SD_UINT16 HbaDevPortNum, PSTATISTICS pStatistics);
SD_EXPORT SDStatusCode SDGetStatisticsFC(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                         PSTATISTICS pStatistics);
SD_EXPORT SDStatusCode SDGetPortStatisticsFC(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                             PSTATISTICS pStatistics);
/* Despite SCM in its name, this call takes the 184-byte STATISTICS. SDGetPortSCMStatisticsFC takes
   the 512-byte SCMSTATISTICS, so the two buffers must not be exchanged through a cast. */
SD_EXPORT SDStatusCode SDGetPortSCMStatsFC(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                           PSTATISTICS pStatistics);
SD_EXPORT SDStatusCode SDResetStatistics(int Device, SD_UINT16 HbaDevPortNum);
/* BufferSize is passed by value, so the call cannot report a needed size through it;
   SD_PRIV_STATS_SIZE gives the size of the block. */
SD_EXPORT SDStatusCode SDGetPrivStats(int Device, SD_UINT16 HbaDevPortNum, SD_PUINT8 pBuffer, SD_UINT32 BufferSize);
SD_EXPORT SDStatusCode SDGetPrivStatsEx(int Device, SD_UINT16 HbaDevPortNum, SD_PUINT8 pBuffer, SD_UINT32 BufferSize,
                                        SD_UINT16 Option);

SD_EXPORT SDStatusCode SDGetSCMStatistics(int Device, SD_UINT16 HbaDevPortNum, PSCMSTATISTICS pSCMStatistics);
SD_EXPORT SDStatusCode SDGetPortSCMStatisticsFC(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                                PSCMSTATISTICS pSCMStatistics);
SD_EXPORT SDStatusCode SDSendSCMMgmt(int Device, SD_UINT16 HbaDevPortNum, PSCMHOSTCONFIG pConfig);
SD_EXPORT SDStatusCode SDGetAdapterLockdownState(int Device, SD_UINT16 HbaDevPortNum,
                                                 PSYSTEM_LOCKDOWN_INFO pSystemLockdownInfo);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
/* The offsets on both sides of the 64-bit pair are checked, so that a change in alignment or field
   order stops a C++ build instead of shifting counters silently. */
static_assert(offsetof(STATISTICS, PeerCongestionDeviceSpecific) == 80);
static_assert(offsetof(STATISTICS, CongestionAlarm) == 88);
static_assert(offsetof(STATISTICS, LinkUnknownEvent) == 104);
static_assert(offsetof(STATISTICS, Reserved) == 112);
static_assert(sizeof(STATISTICS) == 184);
static_assert(sizeof(SCMSTATISTICS) == 512);
static_assert(offsetof(SCMSTATISTICS, LinkUncorrectableFECCount) == 208);
static_assert(sizeof(SCMRPORTPROFILE) == 8);
static_assert(sizeof(SCMHOSTCONFIG) == 24 && offsetof(SCMHOSTCONFIG, Reserved) == 9);
static_assert(sizeof(SYSTEM_LOCKDOWN_INFO) == 64);
static_assert(offsetof(SYSTEM_LOCKDOWN_INFO, YDQFwLockdown) == 20);
static_assert(offsetof(SYSTEM_LOCKDOWN_INFO, Reserved) == 24);
#endif

#endif

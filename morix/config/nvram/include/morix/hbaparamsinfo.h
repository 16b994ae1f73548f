/* The HBA parameters of one FC port: the values of its NVRAM parameters,
 * one field per parameter. The caller owns the record, provides a zeroed
 * buffer of HBA_PARAMS_INFO_BUFFER_SIZE bytes and keeps what no reader fills
 * (the fields marked "caller's value" have no NVRAM parameter). */
#ifndef MORIX_HBAPARAMSINFO_H
#define MORIX_HBAPARAMSINFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes every caller provides for the record. */
#define HBA_PARAMS_INFO_BUFFER_SIZE 512

typedef struct _HBAParamsInfo {
    uint32_t DataRate;         /* 0 1 Gb, 1 2 Gb, 2 auto, 3 4 Gb, 4 8 Gb, 5 16 Gb (10 Gb converged), 6 32 Gb, 7 64 Gb */
    uint32_t ConnectionOption; /* 0 loop, 1 point-to-point, 2 loop preferred, 3 point-to-point preferred */
    uint32_t EnableFCTape;
    uint32_t MaxLunsPerTarget;
    uint32_t EnableHardLoopId;
    uint32_t HardLoopId;
    uint32_t FrameSize;
    uint32_t EnableLipReset;
    uint32_t EnableLipFullLogin;
    uint32_t EnableTargetReset;
    uint32_t EnableExtendedLogging;
    uint32_t ResetDelay;
    uint32_t LoginRetryCount;
    uint32_t PortDownRetryCount;
    uint32_t ExecutionThrottle;
    uint32_t LinkDownError;       /* caller's value */
    uint32_t FastErrorReporting;  /* caller's value */
    uint32_t OperationMode;       /* 0 per I/O, 5 on delay-timer expiry, 6 on expiry or no active I/O */
    uint32_t InterruptDelayTimer; /* units of 100 microseconds */
    uint32_t LinkDownTimeout;     /* seconds, 0-255 */
    uint32_t EnableFCConfirm;
    uint32_t HbaBind; /* caller's value */
    uint32_t EnableFastPosting;
    uint32_t Enable64BitAddressing;
    uint32_t RIOMode; /* caller's value */
    uint32_t DisableBIOS;
    uint32_t EnableSelectableBoot;
    uint8_t BootNodeName[8]; /* no NVRAM parameter */
    uint8_t BootPortName[8];
    uint16_t BootLunNumber;
    uint16_t BootTargetId; /* no NVRAM parameter */
    uint32_t SelectiveLogin;
    uint32_t EnableAltBootDevice;
    uint32_t EnableBootOrderList;
    uint32_t SelectiveLun;
    uint32_t ForceWorldLogin;
    uint32_t RecvOutOfOrderFrame;
    uint32_t SubsystemVendorId0;
    uint32_t SubsystemDeviceId0;
    uint32_t SubsystemVendorId1;
    uint32_t SubsystemDeviceId1;
    uint8_t AltBootPortName1[8];
    uint16_t AltBootLunNumber1;
    uint8_t AltBootPortName2[8];
    uint16_t AltBootLunNumber2;
    uint8_t AltBootPortName3[8];
    uint16_t AltBootLunNumber3;
    uint32_t DescendingLoopIdSearch;
    uint32_t EnableLR; /* extended buffer credits for long range */
    uint32_t EnableFabricAssignWWN;
    uint32_t EnableFabricAssignBootLun;
    uint32_t EnableDPort;
    uint32_t EnableDistanceSupport;
    uint32_t MinSpeed;
    uint32_t PreferFCP; /* 0 NVMe LUNs first, 1 FCP LUNs first */
    uint32_t DisableScm;
    uint8_t NVMeEnable;
    uint8_t AltBootPortName4[8];
    uint16_t AltBootLunNumber4;
    uint8_t AltBootPortName5[8];
    uint16_t AltBootLunNumber5;
    uint8_t AltBootPortName6[8];
    uint16_t AltBootLunNumber6;
    uint8_t AltBootPortName7[8];
    uint16_t AltBootLunNumber7;
    uint8_t PortDisableState;
    uint8_t EnableFabricPriority;
    uint8_t EnableVirtualLane;
} HBAParamsInfo;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(HBAParamsInfo) == 284 && sizeof(HBAParamsInfo) <= HBA_PARAMS_INFO_BUFFER_SIZE);
static_assert(offsetof(HBAParamsInfo, ExecutionThrottle) == 56);
static_assert(offsetof(HBAParamsInfo, OperationMode) == 68);
static_assert(offsetof(HBAParamsInfo, EnableFastPosting) == 88);
static_assert(offsetof(HBAParamsInfo, BootNodeName) == 108);
static_assert(offsetof(HBAParamsInfo, BootPortName) == 116);
static_assert(offsetof(HBAParamsInfo, BootLunNumber) == 124);
static_assert(offsetof(HBAParamsInfo, SelectiveLogin) == 128);
static_assert(offsetof(HBAParamsInfo, SubsystemDeviceId1) == 164);
static_assert(offsetof(HBAParamsInfo, AltBootLunNumber1) == 176);
static_assert(offsetof(HBAParamsInfo, DescendingLoopIdSearch) == 200);
static_assert(offsetof(HBAParamsInfo, NVMeEnable) == 236);
static_assert(offsetof(HBAParamsInfo, AltBootPortName4) == 237);
static_assert(offsetof(HBAParamsInfo, AltBootLunNumber4) == 246);
static_assert(offsetof(HBAParamsInfo, AltBootLunNumber7) == 276);
static_assert(offsetof(HBAParamsInfo, EnableVirtualLane) == 280);
#endif

#endif

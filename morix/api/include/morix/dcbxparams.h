/* The management-processor (DCBX and ETS) configuration of one converged
 * FC port, as the flash configuration tables read it and the unified API
 * hands it to its callers. The layout is part of the API. */
#ifndef MORIX_DCBXPARAMS_H
#define MORIX_DCBXPARAMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 112 bytes; the bytes after iSCSIPriorityCoS are zero. */
typedef struct _MORIX_DataCenterBridgingParams {
    uint32_t PortAccessNo;
    uint32_t DCBXEnable;     /* 0 disabled, 1 enabled */
    uint32_t SANPriorityCoS; /* the FCoE priority class of service */
    uint32_t FCPriorityCoS;
    uint32_t PortPauseType; /* 0 none, 1 standard, 2 per priority */
    uint32_t FrameSize;
    uint32_t AddressingMode;
    uint32_t PriorityTxtMode; /* 1 strict, else bandwidth */
    uint32_t SANBandwidthPerc;
    uint32_t SANUnusedBwToLAN;
    uint32_t LANUnusedBwToSAN;
    uint32_t Willing;
    uint8_t BwPercDcbxGroup0;
    uint8_t BwPercDcbxGroup1;
    uint8_t BwPercDcbxGroup2;
    uint8_t BwPercDcbxGroup3;
    uint8_t BwPercDcbxGroup4;
    uint8_t BwPercDcbxGroup5;
    uint8_t BwPercDcbxGroup6;
    uint8_t BwPercDcbxGroup7;
    uint8_t iSCSIPriorityCoS;
    uint8_t Reserved[55];
} MORIX_DataCenterBridgingParams;

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(MORIX_DataCenterBridgingParams) == 112);
static_assert(offsetof(MORIX_DataCenterBridgingParams, DCBXEnable) == 4 &&
              offsetof(MORIX_DataCenterBridgingParams, SANPriorityCoS) == 8 &&
              offsetof(MORIX_DataCenterBridgingParams, PortPauseType) == 16 &&
              offsetof(MORIX_DataCenterBridgingParams, PriorityTxtMode) == 28 &&
              offsetof(MORIX_DataCenterBridgingParams, SANBandwidthPerc) == 32 &&
              offsetof(MORIX_DataCenterBridgingParams, SANUnusedBwToLAN) == 36 &&
              offsetof(MORIX_DataCenterBridgingParams, LANUnusedBwToSAN) == 40 &&
              offsetof(MORIX_DataCenterBridgingParams, Willing) == 44 &&
              offsetof(MORIX_DataCenterBridgingParams, BwPercDcbxGroup0) == 48 &&
              offsetof(MORIX_DataCenterBridgingParams, BwPercDcbxGroup7) == 55 &&
              offsetof(MORIX_DataCenterBridgingParams, iSCSIPriorityCoS) == 56);
#endif

#endif

/* SCSI pass-through and SCSI commands to LUNs behind a port, and the
 * identity of NVMe targets and of the host's NVMe side. */
#ifndef BKSDM_SD_SCSI_H
#define BKSDM_SD_SCSI_H

#include "bksdm/sd_types.h"
#include "bksdm/sd_ct.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CHECK CONDITION is the SCSI status with which a target reports sense data; the sense buffer and
   its size in the calls below make room for those bytes. */
#define SD_ERR_SCSI_CHECK_CONDITION 0x20000040u
#define SD_ERR_SCSI_RESERVATION_CONFLICT 0x20000045u
/* A REPORT LUNS list built by probing, not read from the device. */
#define SD_ERR_NOT_FROM_DEVICE 0x20000077u

/* Serial, Model and FWRevision have the widths of the NVMe Identify Controller fields, where text
   is padded with spaces and has no terminating NUL. Bound each copy by the field size instead of
   treating them as C strings. */
typedef struct _NVMETGTINFO {
    SD_UINT16 VendorId;
    SD_UINT16 SubvendorId;
    SD_UINT8 Serial[20];
    SD_UINT8 Model[40];
    SD_UINT8 FWRevision[8];
    SD_UINT8 IEEE_OUI[3];
    /* Fills the three OUI bytes up to four: Reserved1 then starts at 76 and ControllerNumber at
       78, both even, so the compiler inserts no padding. */
    SD_UINT8 Reserved0;
    SD_UINT16 Reserved1;
    SD_UINT16 ControllerNumber;
    SD_UINT8 FruGUID[16];
    /* Starts at 96, after the 16 GUID bytes at 80; 96 + 256 + 672 gives the full 1024. */
    SD_UINT8 NQN[256];
    SD_UINT8 Reserved[672];
} NVMETGTINFO, *PNVMETGTINFO;

/* Byte arrays only, so no alignment gaps can arise: 16 + 256 + 240 = 512. */
typedef struct _NVMEHOSTINFO {
    SD_UINT8 HostId[16];
    SD_UINT8 HostNQN[256];
    SD_UINT8 Reserved[240];
} NVMEHOSTINFO, *PNVMEHOSTINFO;

/* SCSI address form: bus 0, TargetID and LUN of the record. */
SD_EXPORT SDStatusCode SDSendScsiPassThru(int Device, PTARGETINFORMATION pTargetInfo, SD_UINT8 *pCdbBuf,
                                          SD_UINT32 ValidCdbLen, void *pReqBuf, SD_UINT32 ReqBufSize, void *pRespBuf,
                                          SD_UINT32 RespBufSize, SD_UINT8 *pSenseBuf, SD_UINT32 SenseBufSize);
SD_EXPORT SDStatusCode SDSendScsiInquiryCmd(int Device, PTARGETINFORMATION pTargetInfo, void *pResp, SD_UINT32 RespSize,
                                            void *pSense, SD_UINT32 SenseSize);
SD_EXPORT SDStatusCode SDSendScsiReadCapacityCmd(int Device, PTARGETINFORMATION pTargetInfo, void *pResp,
                                                 SD_UINT32 RespSize, void *pSense, SD_UINT32 SenseSize);
/* A nonzero status does not always mean that there is no list: SD_ERR_NOT_FROM_DEVICE marks one
   built by probing, so a caller that accepts only SD_ERR_NONE discards it. */
SD_EXPORT SDStatusCode SDSendScsiReportLunsCmd(int Device, PTARGETINFORMATION pTargetInfo, void *pRespBuf,
                                               SD_UINT32 RespBufSize, void *pSense, SD_UINT32 SenseSize);

/* FC address form: port WWN (address type 2) and LunNumber. */
SD_EXPORT SDStatusCode SDSendScsiPassThruFC(int Device, PDESTINATIONADDRESS pDestAddr, SD_UINT8 *pCdbBuf,
                                            SD_UINT32 ValidCdbLen, void *pReqBuf, SD_UINT32 ReqBufSize, void *pRespBuf,
                                            SD_UINT32 RespBufSize, SD_UINT8 *pSenseBuf, SD_UINT32 SenseBufSize);
/* The FC forms differ from the calls above only in the address record; buffers, sizes and their
   order are the same, so a change to one signature belongs in both. */
SD_EXPORT SDStatusCode SDSendScsiInquiryCmdFC(int Device, PDESTINATIONADDRESS pDestAddr, void *pResp,
                                              SD_UINT32 RespSize, void *pSense, SD_UINT32 SenseSize);
SD_EXPORT SDStatusCode SDSendScsiReadCapacityCmdFC(int Device, PDESTINATIONADDRESS pDestAddr, void *pResp,
                                                   SD_UINT32 RespSize, void *pSense, SD_UINT32 SenseSize);
SD_EXPORT SDStatusCode SDSendScsiReportLunsCmdFC(int Device, PDESTINATIONADDRESS pDestAddr, void *pRespBuf,
                                                 SD_UINT32 RespBufSize, void *pSense, SD_UINT32 SenseSize);

/* NVMe targets (physical ports of the NVMe-capable devices only). */
SD_EXPORT SDStatusCode SDGetNVMeTargetInfo(int Device, PDESTINATIONADDRESS pTargetAddr, NVMETGTINFO *pNvmeTgt);
/* Takes a port number instead of a target address, because it describes the host's own side. */
SD_EXPORT SDStatusCode SDGetNVMeHostInfo(int Device, SD_UINT16 HbaDevPortNum, NVMEHOSTINFO *pNvmeHost);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
/* The offsets are checked besides the size, since two fields that trade places could leave the
   total at 1024. */
static_assert(sizeof(NVMETGTINFO) == 1024);
static_assert(offsetof(NVMETGTINFO, ControllerNumber) == 78);
static_assert(offsetof(NVMETGTINFO, NQN) == 96);
static_assert(sizeof(NVMEHOSTINFO) == 512);
#endif

#endif

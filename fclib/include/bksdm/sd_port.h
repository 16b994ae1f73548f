/* Public records and entry points of transceiver data, firmware dumps,
 * buffer-credit recovery, per-target link speed, LUN QoS and virtual ports. */
#ifndef BKSDM_SD_PORT_H
#define BKSDM_SD_PORT_H

#include "bksdm/sd_types.h"
#include "bksdm/sd_ct.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef SD_ERR_ADAPTER_NOT_READY
#define SD_ERR_ADAPTER_NOT_READY 0x2000007Bu
#endif
/* The firmware dump was written to a file; its path is in the buffer. */
#ifndef SD_ERR_FW_DUMP_FILE
#define SD_ERR_FW_DUMP_FILE 0x20000110u
#endif

/* iIDMA link-speed codes: the speed in Gbit/s written in hexadecimal digits. */
#define SD_IDMA_SPEED_1G 0x01u
#define SD_IDMA_SPEED_2G 0x02u
#define SD_IDMA_SPEED_4G 0x04u
#define SD_IDMA_SPEED_8G 0x08u
/* The digits are read as hexadecimal, so 10 Gbit/s is 0x10 (16 in decimal) and 16 Gbit/s is 0x16
   (22 in decimal). A plain decimal speed used as a code names another speed: decimal 16 equals the
   10G code. */
#define SD_IDMA_SPEED_10G 0x10u
#define SD_IDMA_SPEED_16G 0x16u
#define SD_IDMA_SPEED_32G 0x32u
#define SD_IDMA_SPEED_64G 0x64u

/* The transceiver's two standard pages. */
typedef struct _SD_SFP_DATA {
    /* A0 and A2 are the two-wire addresses at which SFP modules expose these pages; 256 + 256
       bytes give the 512 asserted below. */
    SD_UINT8 SFPDataA0[256];
    SD_UINT8 SFPDataA2[256];
} SD_SFP_DATA, *PSD_SFP_DATA;

typedef struct _BBCRDATA {
    SD_UINT8 Status;
    SD_UINT8 State;
    SD_UINT8 ConfiguredBBSCN;
    SD_UINT8 NegotiatedBBSCN;
    SD_UINT8 OfflineReasonCode;
    SD_UINT8 Reserved[11];
} BBCRDATA, *PBBCRDATA;

typedef struct _SD_LUN_QOS {
    SD_UINT8 WWPN[8];
    SD_UINT8 Reserved[8];
    SD_UINT8 LunQosData[256];
} SD_LUN_QOS, *PSD_LUN_QOS;

/* Five 32-bit words take 20 bytes and the two names 16, so the record is 36 bytes without padding.
   Both names are raw 8-byte WWNs, not text. */
typedef struct _VPORT_INFO {
    SD_UINT32 free;
    SD_UINT32 used;
    SD_UINT32 id;
    SD_UINT32 state;
    SD_UINT32 bound;
    SD_UINT8 wwnn[8];
    SD_UINT8 wwpn[8];
} VPORT_INFO;

SD_EXPORT SDStatusCode SDReadSFPData(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 DevAddr, SD_PUINT8 pBuffer,
                                     SD_UINT32 BufferSize, SD_UINT16 DataAddr, SD_UINT16 Options,
                                     SD_PUINT16 pExitParam);
SD_EXPORT SDStatusCode SDWriteSFPData(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 DevAddr, SD_PUINT8 pBuffer,
                                      SD_UINT32 BufferSize, SD_UINT16 DataAddr, SD_UINT16 Options,
                                      SD_PUINT16 pExitParam);
SD_EXPORT SDStatusCode SDGetSFPData(int Device, SD_UINT16 HbaDevPortNum, PSD_SFP_DATA pBuffer, SD_UINT32 BufferSize);
/* BufferSize is a pointer here, unlike in the calls above, so the function can change the caller's
   value. Test the status before using pBuffer: under SD_ERR_FW_DUMP_FILE it holds a path and not
   dump bytes. */
SD_EXPORT SDStatusCode SDGetFwDump(int Device, SD_UINT16 HbaDevPortNum, SD_PUINT8 pBuffer, SD_UINT32 *BufferSize);
SD_EXPORT SDStatusCode SDGetBBCRData(int Device, SD_UINT16 HbaDevPortNum, PBBCRDATA pBbcr);
SD_EXPORT SDStatusCode SDGetTargetIDMALinkSpeed(int Device, SD_UINT16 HbaDevPortNum, DESTINATIONADDRESS *pTargetAddr,
                                                SD_UINT32 *pIDMALinkSpeed);
SD_EXPORT SDStatusCode SDSetTargetIDMALinkSpeed(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 Mode,
                                                DESTINATIONADDRESS *pTargetAddr, SD_UINT32 iDMALinkSpeed);
SD_EXPORT SDStatusCode SDGetLunQosEnable(int Device, SD_UINT16 HbaDevPortNum, SD_PUINT8 pEnable);
SD_EXPORT SDStatusCode SDGetLunQos(int Device, SD_UINT16 HbaDevPortNum, PSD_LUN_QOS pLunQos);
SD_EXPORT SDStatusCode SDSetLunQos(int Device, SD_UINT16 HbaDevPortNum, PSD_LUN_QOS pLunQos);
/* The three virtual-port calls take no HbaDevPortNum, so Device alone has to select the physical
   port; delete and query then name the virtual port by vp_id. */
SD_EXPORT SDStatusCode SDCreateVport(int Device, SD_PUINT8 vp_wwnn, SD_PUINT8 vp_wwpn, SD_UINT32 options,
                                     SD_UINT32 *vport_handle);
SD_EXPORT SDStatusCode SDDeleteVport(int Device, SD_UINT32 vp_id);
SD_EXPORT SDStatusCode SDVportGetinfo(int Device, SD_UINT32 vp_id, VPORT_INFO *vport_info);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* These sizes are the layout that callers share with the library, so a new field has to be taken
   out of reserved bytes where a record has them. The checks run in C++ builds only, and this form
   without a message needs C++17. */
static_assert(sizeof(SD_SFP_DATA) == 512);
static_assert(sizeof(BBCRDATA) == 16);
static_assert(sizeof(SD_LUN_QOS) == 272);
static_assert(sizeof(VPORT_INFO) == 36);
#endif

#endif

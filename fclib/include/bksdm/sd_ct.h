/* Remote-port addresses, CT and ELS pass-through, the firmware mailbox and
 * the security state of remote ports. */
#ifndef BKSDM_SD_CT_H
#define BKSDM_SD_CT_H

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t SD_INT16;
typedef SD_UINT16 *SD_PUINT16;

#define SD_ERR_ELS_REJECTED 0x200000B0u

/* Address types of a DESTINATIONADDRESS. */
#define SD_ADDRESS_TYPE_NODE_WWN 1u
#define SD_ADDRESS_TYPE_PORT_WWN 2u
#define SD_ADDRESS_TYPE_PORT_ID 3u

/* A remote port, by node WWN, port WWN or port id (domain, area, AL_PA). */
typedef struct _DESTINATIONADDRESS {
    SD_UINT16 AddressType;
    union {
        SD_UINT8 NodeWWN[8];
        SD_UINT8 PortWWN[8];
        SD_UINT8 PortID[3];
        struct {
            SD_UINT16 BusNumber;
            SD_UINT16 TargetID;
        } ScsiTarget;
    } AddressUsing;
    SD_UINT16 LunNumber;
} DESTINATIONADDRESS, *PDESTINATIONADDRESS;

/* The security state of one remote port. */
typedef struct _SECUREPORTENTRY {
    SD_UINT8 RemotePID[4];
    SD_UINT8 RemoteWWPN[8];
    SD_UINT8 RemoteType;
    SD_UINT8 RemoteState;
    SD_UINT8 AuthState;
    SD_UINT8 Version;
    SD_UINT8 SrcPID[4];
    SD_UINT8 Reserved0[4];
    SD_UINT64 Reserved1[2];
    SD_UINT8 Reserved[32];
} SECUREPORTENTRY, *PSECUREPORTENTRY;

/* PortCount: in, the entries the record holds; out, the remote ports there
 * are. A record of PortInfoSize bytes holds (PortInfoSize - 40) / 72 entries. */
typedef struct _SECUREPORTINFO {
    SD_UINT8 PortCount;
    SD_UINT8 Version;
    SD_UINT8 Pad[3];
    SD_UINT8 Reserved[28];
    SECUREPORTENTRY Ports[1];
} SECUREPORTINFO, *PSECUREPORTINFO;

SD_EXPORT SDStatusCode SDSendCTPassThru(int Device, void *pReqBuffer, SD_UINT32 ReqBufferSize, void *pRespBuffer,
                                        SD_UINT32 RespBufferSize);
SD_EXPORT SDStatusCode SDSendElsEcho(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                     SD_UINT8 *pReqData, SD_UINT32 ReqDataSize, SD_UINT8 *pRespData,
                                     SD_UINT32 *pRespDataSize);
SD_EXPORT SDStatusCode SDSendElsPassThru(int Device, SD_UINT16 HbaDevPortNum, PDESTINATIONADDRESS pTargetAddr,
                                         SD_UINT8 *pReqData, SD_UINT32 ReqDataSize, SD_UINT8 *pRespData,
                                         SD_UINT32 *pRespDataSize, SD_UINT8 Opcode);
SD_EXPORT SDStatusCode SDMailboxPassthru(int Device, SD_UINT16 HbaDevPortNum, SD_PUINT16 pMbxIn, SD_INT16 NumOfInputs,
                                         SD_PUINT16 pMbxOut, SD_INT16 NumOfOutputs);
SD_EXPORT SDStatusCode SDGetSecurePortInfo(int Device, SD_UINT16 HbaDevPortNum, SECUREPORTINFO *pPortInfo,
                                           SD_UINT32 PortInfoSize);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(DESTINATIONADDRESS) == 12);
static_assert(offsetof(DESTINATIONADDRESS, AddressUsing) == 2);
static_assert(offsetof(DESTINATIONADDRESS, LunNumber) == 10);
static_assert(sizeof(SECUREPORTENTRY) == 72);
static_assert(offsetof(SECUREPORTENTRY, SrcPID) == 16);
static_assert(offsetof(SECUREPORTENTRY, Reserved1) == 24);
static_assert(offsetof(SECUREPORTINFO, Ports) == 40);
#endif

#endif

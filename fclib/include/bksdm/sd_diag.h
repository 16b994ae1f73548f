/* Port diagnostics: loopback and D-port tests, board temperature, serdes
 * parameters and registers, the firmware's FC event trace and the beacon. */
#ifndef BKSDM_SD_DIAG_H
#define BKSDM_SD_DIAG_H

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* sd_ct.h declares the same typedef, and sd_api.h includes both. The two must stay identical, as
   repeating a typedef is legal only for the same type. */
typedef SD_UINT16 *SD_PUINT16;
typedef SD_UINT32 *SD_PUINT32;

/* TestResult of a loopback test. */
#define SD_LOOPBACK_RESULT_COMPLETE 1u
#define SD_LOOPBACK_RESULT_4006 2u
#define SD_LOOPBACK_RESULT_400B 3u
#define SD_LOOPBACK_RESULT_ERRORS 4u

/* Beacon state words the engine uses (the library passes any word). */
#define SD_BEACON_ON 0x01ED0017u
/* Differs from SD_BEACON_ON only in the low byte, so compare the whole 32-bit word. */
#define SD_BEACON_OFF 0x01ED00FFu

/* The counters and flags fill 16 bytes and Reserved adds 31 x 4 = 124, giving the 140 bytes
   asserted below. */
typedef struct _LOOPBACKSTATUS {
    SD_UINT16 TestResult;
    SD_UINT16 CRCErrorCount;
    SD_UINT16 DisparityErrorCount;
    SD_UINT16 FrameLengthErrorCount;
    SD_UINT16 LastError1;
    SD_UINT16 LastError2;
    SD_UINT8 CommandSent;
    SD_UINT8 Reserved1;
    SD_UINT16 Reserved2;
    SD_UINT32 Reserved[31];
} LOOPBACKSTATUS, *PLOOPBACKSTATUS;

typedef struct _DPORT_DATA {
    SD_UINT16 Mbx1;
    SD_UINT16 Mbx2;
    SD_UINT16 Reserved[2];
    SD_UINT8 Data[64];
} DPORT_DATA, *PDPORT_DATA;

/* Not an extension of DPORT_DATA: Options comes first and shifts both mailbox words by two bytes,
   so the records cannot be cast to each other. */
typedef struct _DPORT_DATA_V2 {
    SD_UINT16 Options;
    SD_UINT16 Mbx1;
    SD_UINT16 Mbx2;
    SD_UINT16 Reserved[58];
    /* Begins at 6 + 58 x 2 = 122, which is not a multiple of four. Copy 32-bit values out rather
       than reading them through a cast pointer. */
    SD_UINT8 Data[1024];
} DPORT_DATA_V2, *PDPORT_DATA_V2;

typedef struct _BOARD_TEMP {
    SD_UINT16 IntTemp;
    SD_UINT16 FracTemp;
    SD_UINT32 Reserved[15];
} BOARD_TEMP, *PBOARD_TEMP;

/* Sizes and the iteration count are 32-bit here, against 16-bit in SDRunDiagLoopback. */
SD_EXPORT SDStatusCode SDRunDiagLoopbackEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TestOptions,
                                           SD_PUINT8 pTxBuffer, SD_UINT32 TxBufferSize, SD_PUINT8 pRxBuffer,
                                           SD_UINT32 RxBufferSize, SD_UINT32 NumberOfIteration,
                                           PLOOPBACKSTATUS pLoopbackStatus);
/* A larger argument is silently cut to 16 bits: a size of 65536 arrives as 0. Use
   SDRunDiagLoopbackEx above 65535. */
SD_EXPORT SDStatusCode SDRunDiagLoopback(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TestOptions,
                                         SD_PUINT8 pTxBuffer, SD_UINT16 TxBufferSize, SD_PUINT8 pRxBuffer,
                                         SD_UINT16 RxBufferSize, SD_UINT16 NumberOfIteration,
                                         PLOOPBACKSTATUS pLoopbackStatus);
SD_EXPORT SDStatusCode SDRunDportDiagEx(int Device, SD_UINT16 HbaDevPortNum, PDPORT_DATA pDPortData);
/* No size is passed, so the caller must provide all 1146 bytes; a 72-byte DPORT_DATA is too small. */
SD_EXPORT SDStatusCode SDRunDportDiagEx2(int Device, SD_UINT16 HbaDevPortNum, PDPORT_DATA_V2 pDPortData);
SD_EXPORT SDStatusCode SDGetBoardTemp(int Device, SD_UINT16 HbaDevPortNum, PBOARD_TEMP ptemp, SD_UINT16 size);
SD_EXPORT SDStatusCode SDReadSerdesParams(int Device, SD_UINT8 *pserdes, SD_UINT32 pserdes_size);
SD_EXPORT SDStatusCode SDGetFCSerDesRegister(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 SerDesRegAddr,
                                             SD_PUINT16 pData);
SD_EXPORT SDStatusCode SDSetFCSerDesRegister(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 SerDesRegAddr,
                                             SD_UINT16 Data);
/* Register address and data are both 32-bit in the Ex pair. The pointer type differs too, so a
   16-bit variable cannot receive the result. */
SD_EXPORT SDStatusCode SDGetFCSerDesRegisterEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 SerDesRegAddr,
                                               SD_PUINT32 pData);
SD_EXPORT SDStatusCode SDSetFCSerDesRegisterEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 SerDesRegAddr,
                                               SD_UINT32 Data);
/* The size goes by pointer, so the caller's variable can be changed; set it again before reusing
   the buffer. */
SD_EXPORT SDStatusCode SDGetTraceBuffer(int Device, SD_UINT8 *buffer, SD_UINT32 *size);
SD_EXPORT SDStatusCode SDGetBeaconControl(int Device, SD_UINT32 *pUpdateMode);
SD_EXPORT SDStatusCode SDUpdateBeaconControl(int Device, SD_UINT32 UpdateMode);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(LOOPBACKSTATUS) == 140 && offsetof(LOOPBACKSTATUS, CommandSent) == 12 &&
              offsetof(LOOPBACKSTATUS, Reserved) == 16);
static_assert(sizeof(DPORT_DATA) == 72 && offsetof(DPORT_DATA, Data) == 8);
static_assert(sizeof(DPORT_DATA_V2) == 1146 && offsetof(DPORT_DATA_V2, Data) == 122);
static_assert(sizeof(BOARD_TEMP) == 64);
#endif

#endif

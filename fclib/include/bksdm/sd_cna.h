/* Converged (FCoE) port data: the FCoE port identity, the DCBX parameter
 * block, the versions of the adapter's other processors, and the FCoE
 * engine's management entry. */
#ifndef BKSDM_SD_CNA_H
#define BKSDM_SD_CNA_H

#include "bksdm/sd_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operation of SDGetCnaPortData. */
#define SD_CNA_PORT_ID 1u
#define SD_CNA_DCBX_PARAMS 2u
#define SD_CNA_REGION_VERSIONS 3u

/* The one served operation of SDOrvelMgt. */
#define SD_ORVEL_GET_INFO 4u
#define SD_ORVEL_INFO_BYTES 4096u

/* FabricParam when the driver's fabric parameter lacks bit 0x0200. */
#define SD_CNA_FABRIC_PARAM_DEFAULT 0x8000u

/* A fixed 128-byte record: 2 + 6 + 2 + 2 bytes of fields and 29 x 4 = 116 reserved bytes. A new
   field has to come out of Reserved to keep that size. */
typedef struct _CNAPORTPROPERTY {
    SD_UINT16 VLanId;
    SD_UINT8 VNPortMACAddress[6];
    SD_UINT16 FabricParam;
    SD_UINT16 Reserved0;
    SD_UINT32 Reserved[29];
} CNAPORTPROPERTY, *PCNAPORTPROPERTY;

typedef struct _REGIONVERSION {
    SD_UINT16 Region;
    SD_UINT16 SubRegion;
    SD_UINT16 Location; /* 1 running on the adapter, 0 stored in flash */
    /* Version has room for 8 bytes, so a reader should copy no more than that whatever length is
       given here. */
    SD_UINT16 VersionLength;
    SD_UINT8 Version[8];
    SD_UINT8 Reserved[8];
} REGIONVERSION, *PREGIONVERSION;

/* `Length` entries follow the header: the list takes 8 + 24 x entries
 * bytes. */
typedef struct _ADAPTERREGIONVERSION {
    SD_UINT32 Length;
    SD_UINT32 Reserved;
    /* Declared with one element but used as a variable-length tail. Three entries need 8 + 24 x 3
       = 80 bytes, while sizeof of the whole struct already includes one entry. */
    REGIONVERSION RegionVersion[1];
} ADAPTERREGIONVERSION, *PADAPTERREGIONVERSION;

typedef struct _ORVEL_RESET {
    SD_UINT16 Flags;
    SD_UINT16 Reserved;
} ORVEL_RESET;

typedef struct _ORVEL_GET_FW_VERSION {
    SD_UINT32 FwVersion;
} ORVEL_GET_FW_VERSION;

typedef struct _ORVEL_UPDATE_FW {
    SD_UINT16 Flags;
    SD_UINT16 Reserved;
    SD_UINT32 TotalByteCount;
    SD_UINT8 *pFwDataBytes;
} ORVEL_UPDATE_FW;

/* Three views of the same 12 bytes. The union has no tag, so the reader must know from elsewhere
   which view was filled in. */
typedef union _ORVEL_ACCESS_PARAMETERS {
    struct {
        SD_UINT32 StartingAddr;
        SD_UINT32 Reserved2;
        SD_UINT32 Reserved3;
    } OrvelMemory;
    struct {
        SD_UINT32 ConfigParamID;
        SD_UINT32 ConfigParamData0;
        SD_UINT32 ConfigParamData1;
    } OrvelConfig;
    struct {
        SD_UINT32 InfoDataType;
        SD_UINT32 InfoContext;
        SD_UINT32 Reserved;
    } OrvelInfo;
} ORVEL_ACCESS_PARAMETERS;

/* The fields before pDataBytes end at offset 20; four bytes of padding then align the 8-byte
   pointer at 24. */
typedef struct _ORVEL_MANAGE_INFO {
    SD_UINT16 Operation;
    SD_UINT16 Reserved;
    ORVEL_ACCESS_PARAMETERS Parameters;
    SD_UINT32 TotalByteCount;
    SD_UINT8 *pDataBytes;
} ORVEL_MANAGE_INFO;

/* The separate Operation argument of SDOrvelMgt selects the member, as nothing in the union
   records it. OrvelManageInfo is the largest and sets the 32-byte size. */
typedef union _SD_ORVEL_MGT {
    ORVEL_RESET OrvelReset;
    ORVEL_GET_FW_VERSION OrvelGetFwVer;
    ORVEL_UPDATE_FW OrvelUpdateFw;
    ORVEL_MANAGE_INFO OrvelManageInfo;
} SD_ORVEL_MGT, *PSD_ORVEL_MGT;

#ifdef __cplusplus
static_assert(sizeof(CNAPORTPROPERTY) == 128, "CNAPORTPROPERTY layout");
static_assert(offsetof(CNAPORTPROPERTY, FabricParam) == 8 && offsetof(CNAPORTPROPERTY, Reserved) == 12,
              "CNAPORTPROPERTY layout");
static_assert(sizeof(REGIONVERSION) == 24 && offsetof(REGIONVERSION, Version) == 8, "REGIONVERSION layout");
static_assert(offsetof(ADAPTERREGIONVERSION, RegionVersion) == 8, "ADAPTERREGIONVERSION layout");
static_assert(sizeof(ORVEL_ACCESS_PARAMETERS) == 12, "ORVEL_ACCESS_PARAMETERS layout");
/* Holds only with 8-byte pointers, so a 32-bit C++ build stops here. C callers skip these checks. */
static_assert(sizeof(SD_ORVEL_MGT) == 32, "SD_ORVEL_MGT layout");
static_assert(offsetof(ORVEL_MANAGE_INFO, TotalByteCount) == 16 && offsetof(ORVEL_MANAGE_INFO, pDataBytes) == 24,
              "ORVEL_MANAGE_INFO layout");
#endif

/* The buffer is untyped bytes, so its needed size follows from Operation. Passing the size by
   pointer lets the call change it. */
SD_EXPORT SDStatusCode SDGetCnaPortData(int Device, SD_UINT16 CnaDevPortNum, SD_UINT32 Operation,
                                        SD_UINT8 *pCnaPortData, SD_UINT32 *pCnaPortDataSize);
SD_EXPORT SDStatusCode SDOrvelMgt(int Device, SD_UINT16 Operation, PSD_ORVEL_MGT pParameters);

#ifdef __cplusplus
}
#endif

#endif

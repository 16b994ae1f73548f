/* The OEM FC management API of libbksdm: a consumer loads the library, looks
 * up VOXFC_RegisterLibrary and hands it a table of handler slots; every
 * further call goes through that table. Handlers answer SNIA HBA status
 * values; adapters, handles and WWNs are those of the SNIA vendor entry. */
#ifndef BKSDM_VOXFC_API_H
#define BKSDM_VOXFC_API_H

#include <time.h> /* hbaapi.h uses struct tm without including it */

#include <hbaapi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adapter attributes: the SNIA adapter attributes, then the PCI identity. */
typedef struct VOXFC_AdapterAttributes {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    HBA_WWN NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    HBA_UINT32 VendorSpecificID; /* vendor id low 16 bits, device id high */
    HBA_UINT32 NumberOfPorts;
    char DriverName[256];
    HBA_UINT32 SubsystemID; /* subsystem vendor id low 16 bits, subsystem id high */
    HBA_UINT8 BusID;
    HBA_UINT8 DevFuncID; /* device * 8 + function */
    HBA_UINT8 DomainID;
} VOXFC_ADAPTERATTRIBUTES, *PVOXFC_ADAPTERATTRIBUTES;

/* Port attributes: the SNIA port attributes, field for field. */
typedef HBA_PORTATTRIBUTES VOXFC_PORTATTRIBUTES, *PVOXFC_PORTATTRIBUTES;

/* The FCP_CMND payload in host fields. Bits 0-1 of FcpCntl[3] give the data
 * direction: 2 read, 1 write, 0 none. */
typedef struct FCP_Cmd {
    HBA_UINT32 FcpLunHigh; /* the LUN is the upper 16 bits */
    HBA_UINT32 FcpLunLow;
    HBA_UINT8 FcpCntl[4];
    HBA_UINT8 FcpCdb[16];
    HBA_UINT32 fcpDl;
} FCP_CMD, *PFCP_CMD;

/* The FCP_RSP payload. rspStatus[2] holds the flags (0x02 sense length
 * valid, 0x04 residual over, 0x08 residual under), rspStatus[3] the SCSI
 * status; rspSenseLen is the number of sense bytes in snsInfo. */
typedef struct FCP_Rsp {
    HBA_UINT32 rspReserved[2];
    HBA_UINT8 rspStatus[4];
    HBA_UINT32 rspResid;
    HBA_UINT32 rspSenseLen;
    HBA_UINT32 rspResponseLen;
    HBA_UINT8 rspInfo[8];
    HBA_UINT8 snsInfo[128];
} FCP_RSP, *PFCP_RSP;

/* Results of VOXFC_SendScsiCommand beyond the HBA statuses. */
#define VOXFC_STATUS_UNDERRUN 0x1001u
#define VOXFC_STATUS_OVERRUN 0x1002u

/* One port QoS entry. */
typedef struct VJ_QosEntry {
    HBA_UINT16 Flags;
    HBA_UINT8 Tag;
    HBA_UINT8 Reserved;
    HBA_UINT32 SrcPid;
    HBA_UINT32 DstPid;
    HBA_UINT16 LunBeg;
    HBA_UINT16 LunEnd;
    HBA_UINT8 SrcWWPN[8];
    HBA_UINT8 DstWWPN[8];
} VJ_QOS_ENTRY, *PVJ_QOS_ENTRY;

/* Port QoS configuration (also the content of the adapter's QoS flash
 * region): a 16-byte header and NumEntries entries. The checksum makes the
 * 16-bit sum of the first Length / 2 little-endian words 0. */
typedef struct VJ_QosConfig {
    HBA_UINT8 Signature[4]; /* "VZOS" */
    HBA_UINT16 Version;     /* 1 */
    HBA_UINT16 Length;
    HBA_UINT16 Checksum;
    HBA_UINT16 NumEntries;
    HBA_UINT16 SizeOfEntry;
    HBA_UINT8 Attributes; /* 0x02: read from or write to flash as well */
    HBA_UINT8 Reserved;
    VJ_QOS_ENTRY Entry[1]; /* NumEntries entries */
} VJ_QOS_CONFIG, *PVJ_QOS_CONFIG;

#define VJ_QOS_ATTR_FLASH 0x02u

/* NPIV QoS records: "VZVP", version 1. */
typedef struct VJ_NpivQosProp {
    HBA_UINT8 Signature[4];
    HBA_UINT16 Version;
    HBA_UINT16 ErrorCode;
    HBA_UINT16 CompType;
    HBA_UINT16 VendorId;
    HBA_UINT16 DeviceId;
    HBA_UINT16 Reserved[4];
} VJ_NPIV_QOS_PROP, *PVJ_NPIV_QOS_PROP;

typedef struct VJ_NpivQosCap {
    HBA_UINT8 Signature[4];
    HBA_UINT16 Version;
    HBA_UINT16 ErrorCode;
    HBA_UINT16 NumOfVps;
    HBA_UINT16 NumOfQosVps;
    HBA_UINT16 NumOfCap;
    HBA_UINT16 Cap[16];
    HBA_UINT16 Reserved[4];
} VJ_NPIV_QOS_CAP, *PVJ_NPIV_QOS_CAP;

/* Parameters of one virtual port, named by its WWPN and WWNN. */
typedef struct VJ_NpivQosParam {
    HBA_UINT8 Signature[4];
    HBA_UINT16 Version;
    HBA_UINT16 ErrorCode;
    HBA_UINT8 WWPN[8];
    HBA_UINT8 WWNN[8];
    HBA_UINT16 SloType;
    HBA_UINT16 SloValue;
    HBA_UINT16 Reserved[4];
} VJ_NPIV_QOS_PARAM, *PVJ_NPIV_QOS_PARAM;

typedef struct VJ_NpivQosPerf {
    HBA_UINT8 Signature[4];
    HBA_UINT16 Version;
    HBA_UINT16 ErrorCode;
    HBA_UINT8 WWPN[8];
    HBA_UINT8 WWNN[8];
    unsigned long long InputMegaBytes;
    unsigned long long OutputMegaBytes;
    HBA_UINT16 Reserved[4];
} VJ_NPIV_QOS_PERF, *PVJ_NPIV_QOS_PERF;

typedef struct VJ_NpivQosVp {
    HBA_UINT8 WWPN[8];
    HBA_UINT8 WWNN[8];
    HBA_UINT16 Reserved[8];
} VJ_NPIV_QOS_VP, *PVJ_NPIV_QOS_VP;

/* The virtual ports of a physical port: NumOfEntries is the capacity in
 * (at most 256) and the count out. */
typedef struct VJ_NpivQosList {
    HBA_UINT8 Signature[4];
    HBA_UINT16 Version;
    HBA_UINT16 NumOfEntries;
    VJ_NPIV_QOS_VP VP[1]; /* NumOfEntries entries */
} VJ_NPIV_QOS_LIST, *PVJ_NPIV_QOS_LIST;

#define VJ_NPIV_QOS_LIST_MAX 256u

typedef HBA_UINT32 (*VOXFCGetVersionFunc)(void);
typedef HBA_STATUS (*VOXFCLoadLibraryFunc)(void);
typedef HBA_STATUS (*VOXFCFreeLibraryFunc)(void);
typedef HBA_UINT32 (*VOXFCGetNumberOfAdaptersFunc)(void);
typedef HBA_STATUS (*VOXFCGetAdapterNameFunc)(HBA_UINT32 index, char* name);
typedef HBA_HANDLE (*VOXFCOpenAdapterFunc)(char* name);
typedef void (*VOXFCCloseAdapterFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*VOXFCGetAdapterAttributesFunc)(HBA_HANDLE handle, VOXFC_ADAPTERATTRIBUTES* attrs);
typedef HBA_STATUS (*VOXFCGetAdapterPortAttributesFunc)(HBA_HANDLE handle, HBA_UINT32 port_index,
                                                        VOXFC_PORTATTRIBUTES* attrs);
typedef HBA_STATUS (*VOXFCGetDiscoveredPortAttributesFunc)(HBA_HANDLE handle, HBA_UINT32 port_index,
                                                           HBA_UINT32 disc_index, VOXFC_PORTATTRIBUTES* attrs);
typedef HBA_STATUS (*VOXFCGetAdapterAttributesFunc2)(HBA_HANDLE handle, VOXFC_ADAPTERATTRIBUTES* attrs);
typedef HBA_STATUS (*VOXFCSendScsiCommandFunc)(HBA_HANDLE handle, HBA_WWN wwpn, FCP_CMD* cmd, void* data,
                                               HBA_UINT32* length, FCP_RSP* rsp);
typedef HBA_STATUS (*VOXFCQosEnableFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*VOXFCQosDisableFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*VOXFCQosGetConfigFunc)(HBA_HANDLE handle, HBA_UINT32 size, VJ_QOS_CONFIG* config);
typedef HBA_STATUS (*VOXFCQosSetConfigFunc)(HBA_HANDLE handle, HBA_UINT32 size, VJ_QOS_CONFIG* config);
typedef HBA_STATUS (*VOXFCNpivQosCompRegisterFunc)(HBA_HANDLE handle, VJ_NPIV_QOS_PROP* prop);
typedef HBA_STATUS (*VOXFCNpivQosGetCapFunc)(HBA_HANDLE handle, VJ_NPIV_QOS_CAP* cap);
typedef HBA_STATUS (*VOXFCNpivSetQosFunc)(HBA_HANDLE handle, VJ_NPIV_QOS_PARAM* param);
typedef HBA_STATUS (*VOXFCNpivGetQosFunc)(HBA_HANDLE handle, VJ_NPIV_QOS_PARAM* param);
typedef HBA_STATUS (*VOXFCNpivEnableQosFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*VOXFCNpivDisableQosFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*VOXFCNpivQosGetPerfFunc)(HBA_HANDLE handle, VJ_NPIV_QOS_PERF* perf);
typedef HBA_STATUS (*VOXFCNpivQosTuneSloFunc)(HBA_HANDLE handle, VJ_NPIV_QOS_PARAM* param);
typedef HBA_STATUS (*VOXFCNpivQosGetListFunc)(HBA_HANDLE handle, VJ_NPIV_QOS_LIST* list);

/* The 25 handler slots, in this order. */
typedef struct VOXFC_EntryPoints {
    VOXFCGetVersionFunc GetVersionHandler;
    VOXFCLoadLibraryFunc LoadLibraryHandler;
    VOXFCFreeLibraryFunc FreeLibraryHandler;
    VOXFCGetNumberOfAdaptersFunc GetNumberOfAdaptersHandler;
    VOXFCGetAdapterNameFunc GetAdapterNameHandler;
    VOXFCOpenAdapterFunc OpenAdapterHandler;
    VOXFCCloseAdapterFunc CloseAdapterHandler;
    VOXFCGetAdapterAttributesFunc GetAdapterAttributesHandler;
    VOXFCGetAdapterPortAttributesFunc GetAdapterPortAttributesHandler;
    VOXFCGetDiscoveredPortAttributesFunc GetDiscoveredPortAttributesHandler;
    VOXFCGetAdapterAttributesFunc2 GetAdapterAttributes2Handler;
    VOXFCSendScsiCommandFunc SendScsiCommandHandler;
    VOXFCQosEnableFunc QosEnableHandler;
    VOXFCQosDisableFunc QosDisableHandler;
    VOXFCQosGetConfigFunc QosGetConfigHandler;
    VOXFCQosSetConfigFunc QosSetConfigHandler;
    VOXFCNpivQosCompRegisterFunc NpivQosCompRegisterHandler;
    VOXFCNpivQosGetCapFunc NpivQosGetCapHandler;
    VOXFCNpivSetQosFunc NpivSetQosHandler;
    VOXFCNpivGetQosFunc NpivGetQosHandler;
    VOXFCNpivEnableQosFunc NpivEnableQosHandler;
    VOXFCNpivDisableQosFunc NpivDisableQosHandler;
    VOXFCNpivQosGetPerfFunc NpivQosGetPerfHandler;
    VOXFCNpivQosTuneSloFunc NpivQosTuneSloHandler;
    VOXFCNpivQosGetListFunc NpivQosGetListHandler;
} VOXFC_ENTRYPOINTS, *PVOXFC_ENTRYPOINTS;

/* Fills the 25 slots and returns 0; writes nothing beyond them. */
HBA_STATUS VOXFC_RegisterLibrary(VOXFC_ENTRYPOINTS* entrypoints);
typedef HBA_STATUS (*VOXFCRegisterLibraryFunc)(VOXFC_ENTRYPOINTS* entrypoints);

#ifdef __cplusplus
}
#endif

#endif /* BKSDM_VOXFC_API_H */

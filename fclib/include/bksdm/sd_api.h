/* The SD API of libbksdm: FC port discovery, handles and queries. */
#ifndef BKSDM_SD_API_H
#define BKSDM_SD_API_H

#include "bksdm/sd_types.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "bksdm/sd_ct.h"
#include "bksdm/sd_scsi.h"
#include "bksdm/sd_stats.h"
#include "bksdm/sd_diag.h"
#include "bksdm/sd_qos.h"
#include "bksdm/sd_port.h"
#include "bksdm/sd_cna.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library, handles and status texts. */
SD_EXPORT SD_UINT32 SDGetVersion(SD_INT8 *pVersion, SD_UINT32 VersionSize);
/* The count comes back as the return value itself, not as an SDStatusCode, so it must not be
   tested like the status of the calls below. */
SD_EXPORT SD_UINT32 SDGetNumberOfAdapters(void);
/* The handle is written through Device; the entry points taking a by-value int Device expect that
   number, not Instance. A handle obtained here is given back with SDCloseDevice. */
SD_EXPORT SDStatusCode SDOpenDevice(SD_UINT32 Instance, int *Device);
SD_EXPORT SDStatusCode SDCloseDevice(int Device);
/* ErrorCode is a plain SD_UINT32, so the raw SD_ERR_ constants of the other headers can be passed
   as they are. The text is const: callers may read it but must not write to it. */
SD_EXPORT const char *SDGetErrorString(SD_UINT32 ErrorCode);
/* Folds a pair of driver status words into the one SDStatusCode that callers of this API see. It
   takes no handle, so the two words must carry everything the translation needs from the caller. */
SD_EXPORT SDStatusCode SDXlateSDMErr(SD_UINT32 ext_stat, SD_UINT32 ext_dstat);

/* Adapter, port, driver and firmware properties. */
SD_EXPORT SDStatusCode SDGetHbaDeviceChipProperty(int Device, CHIPPROPERTY *pChipProperty);
SD_EXPORT SDStatusCode SDGetHbaDeviceNodeProperty(int Device, DEVICENODEPROPERTY *phba_node_user);
/* The port number is 16 bits wide here and in the other calls that take one. No record size is
   passed, so the caller must supply a whole DEVICEPORTPROPERTY. */
SD_EXPORT SDStatusCode SDGetHbaDevicePortProperty(int Device, SD_UINT16 hba_port_num,
                                                  DEVICEPORTPROPERTY *phba_port_user);
SD_EXPORT SDStatusCode SDGetHbaDeviceDriverProperty(int Device, DRIVERPROPERTY *pDriverProperty);
SD_EXPORT SDStatusCode SDGetHbaDeviceFirmwareProperty(int Device, FIRMWAREPROPERTY *pFWProperty);

/* Discovered ports, targets and the port database. */
SD_EXPORT SDStatusCode SDGetDiscPortProperty(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 DiscPortNum,
                                             SD_UINT32 GetType, DISCPORTPROPERTY *pDiscPortProperty);
/* Two numbers select the result: HbaDevPortNum names the adapter's own port, and the 32-bit
   DiscTargetNum names the target seen through it. As no size is passed, pDiscTargetProperty must
   point to one full record. */
SD_EXPORT SDStatusCode SDGetDiscTargetProperty(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 DiscTargetNum,
                                               SD_UINT32 GetType, DISCTARGETPROPERTY *pDiscTargetProperty);
/* The caller states the room behind pDeviceInfo in DeviceInfoSize. That argument goes by value, so
   a size cannot be handed back through it, unlike the sizes passed by pointer in SDGetVpd or
   SDGetTraceBuffer. */
SD_EXPORT SDStatusCode SDGetPortDatabase(int Device, SD_UINT16 TypeMode, DEVICEINFO *pDeviceInfo,
                                         SD_UINT32 DeviceInfoSize);

/* Asynchronous events. */
SD_EXPORT SDStatusCode SDEnableAen(int Device);
SD_EXPORT SDStatusCode SDDisableAen(int Device);
/* The capacity goes in by value and the number of events comes out through pAEventCount. Read only
   as many entries of pAEvents as that count covers, and only after checking the status. */
SD_EXPORT SDStatusCode SDGetAen(int Device, ASYNCEVENT *pAEvents, SD_UINT32 AEventBufSize, SD_UINT32 *pAEventCount);

/* Entry points kept for callers that this driver does not serve: each
 * answers "Command not supported". */
SD_EXPORT SDStatusCode SDGetHbaDevicePortLunMask(int Device, SD_UINT16 HbaDevPortNum, void *pTargetInfo, SD_UINT32 Size,
                                                 void *pBuffer, SD_UINT32 Action);
/* Record arguments in this group are void pointers, so callers compile without any record type
   being declared for them, and the compiler cannot check what they pass. */
SD_EXPORT SDStatusCode SDUpdateHbaDevicePortLunMask(int Device, SD_UINT16 HbaDevPortNum, void *pTargetInfo,
                                                    SD_UINT32 Size, void *pBuffer, SD_UINT32 Action);
SD_EXPORT SDStatusCode SDGetPositionalMap(int Device, SD_UINT16 HbaDevPortNum, void *pPositionalMap, SD_UINT32 MapSize);
SD_EXPORT SDStatusCode SDSetMgmtAddress(int Device, void *pMgmtAddr);
SD_EXPORT SDStatusCode SDGetMgmtAddress(int Device, void *pRespBuffer, SD_UINT32 RespBufferSize);
SD_EXPORT SDStatusCode SDGetDriverParameters(int Device, SD_UINT16 HbaDevPortNum, void *pBuffer);
SD_EXPORT SDStatusCode SDGetFirmWare(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 Size, void *pBuffer);
SD_EXPORT SDStatusCode SDGetFirmWareParameter(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 Size, void *pBuffer);
SD_EXPORT SDStatusCode SDGetFlash(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 Size, void *pBuffer);
SD_EXPORT SDStatusCode SDGetFirmwareCode(int Device, SD_UINT16 HbaDevPortNum, void *pBuffer, SD_UINT32 BufferSize);
/* Port parameters held in NVRAM are reached through SDGetNVRam and SDGetVariableValue, declared in
   sd_nvram.h, not through this entry. */
SD_EXPORT SDStatusCode SDGetFirmwareParameters(int Device, SD_UINT16 HbaDevPortNum, void *pFirmwareNVRam);
SD_EXPORT SDStatusCode SDMapScsiTargetToVolumes(SD_UINT16 HbaDevPortNum, void *pTargetInfo, void *pVolumes,
                                                SD_UINT32 VolumeSize);
SD_EXPORT SDStatusCode SDMapVolumeToScsiTarget(void *pVolume, SD_UINT16 *pHbaDevPortNum, void *pTargetInfo);
/* The handle is passed by address here, unlike the by-value int Device of its neighbours. Keep the
   pointer, since existing callers pass an address. */
SD_EXPORT SDStatusCode SDEnableDebugTrace(int *pDevice, SD_INT8 *pFileName, SD_UINT32 TraceFlags);
SD_EXPORT SDStatusCode SDSendElsRnid(int Device, void *pFabricAddress, SD_UINT32 NIDFormat, void *pRspBuffer,
                                     SD_UINT32 RspBufferSize);
SD_EXPORT SDStatusCode SDSwapTargetDevice(int Device, void *pExistDeviceEntryInfo, void *pNewDeviceEntryInfo);
SD_EXPORT SDStatusCode SDGetOptionRomOffset(int Device, SD_UINT16 HbaDevPortNum, void *pBuffer, SD_UINT32 BufferSize,
                                            SD_UINT32 Offset);
SD_EXPORT SDStatusCode SDUpdateOptionRomOffset(int Device, SD_UINT16 HbaDevPortNum, void *pBuffer, SD_UINT32 BufferSize,
                                               SD_UINT32 Offset);
/* This form has no region argument. Reading a chosen flash region goes through SDGetOptionRomEx in
   sd_flash.h, which adds Region as its last parameter. */
SD_EXPORT SDStatusCode SDGetOptionRom(int Device, SD_UINT16 HbaDevPortNum, void *pBuffer, SD_UINT32 BufferSize);
/* SDUpdateOptionRomEx is not a drop-in replacement: besides the added Region, its second argument
   is DisableReset where this one has a port number. */
SD_EXPORT SDStatusCode SDUpdateOptionRom(int Device, SD_UINT16 HbaDevPortNum, void *pBuffer, SD_UINT32 BufferSize);
SD_EXPORT SDStatusCode SDSetLunUdevName(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TargetId, SD_UINT16 LunId,
                                        SD_INT8 *pUdevName);
SD_EXPORT SDStatusCode SDDeleteLunUdevName(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TargetId, SD_UINT16 LunId,
                                           SD_INT8 *pUdevName);
SD_EXPORT SDStatusCode SDGetLunUdevName(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TargetId, SD_UINT16 LunId,
                                        SD_INT8 *pUdevName);
/* The name lacks the SD prefix, but it is exported with C linkage like the rest, so this exact
   spelling is what callers link against. */
SD_EXPORT SDStatusCode bka_get_os_device_name_by_handle(int Device, SD_UINT16 tgtid, SD_UINT16 lunid, SD_INT8 *devname);
SD_EXPORT SDStatusCode SDDiagIO(int Device, void *pdata, SD_UINT32 Size, void *presp, SD_UINT32 Resp_size,
                                SD_UINT32 Threads, SD_UINT32 Iterations, SD_UINT32 DataCheckFlag);
SD_EXPORT SDStatusCode SDEnableGlenwickFC(int Device, SD_UINT16 HbaDevPortNum);
SD_EXPORT SDStatusCode SDDisableGlenwickFC(int Device, SD_UINT16 HbaDevPortNum);
SD_EXPORT SDStatusCode SDGetGlenwickStatusFC(int Device, SD_UINT16 HbaDevPortNum, void *pGlenwickStatus);
/* The D-port tests are declared in sd_diag.h as SDRunDportDiagEx and SDRunDportDiagEx2. Those take
   typed records instead of a raw buffer with a size. */
SD_EXPORT SDStatusCode SDRunDportDiag(int Device, SD_UINT16 HbaDevPortNum, void *pResultBuf, SD_UINT32 *pResultBufSize);
/* VPORT_OPTIONS travels by value, so its size and layout are part of the calling convention.
   Changing that type affects callers even though this entry only reports that the command is not
   supported. */
SD_EXPORT SDStatusCode SDVportCreate(int device, SD_UINT8 *wwnn, SD_UINT8 *wwpn, VPORT_OPTIONS options,
                                     SD_UINT32 *vp_id);
SD_EXPORT SDStatusCode SDVportDelete(int device, SD_UINT32 vp_id);
SD_EXPORT SDStatusCode SDVportModify(int device, SD_UINT32 vp_id, VPORT_OPTIONS options);
SD_EXPORT SDStatusCode SDVsanCreate(int device, SD_UINT32 vf_id);
SD_EXPORT SDStatusCode SDVsanDelete(int device, SD_UINT32 vf_id);
SD_EXPORT SDStatusCode SDVsanBind(int device, SD_UINT32 vf_id, SD_UINT32 vp_id);
SD_EXPORT SDStatusCode SDVsanUnbind(int device, SD_UINT32 vf_id, SD_UINT32 vp_id);
SD_EXPORT SDStatusCode SDVsanGetinfo(int device, SD_UINT32 instance, void *info);

/* Entry points that trace their call and answer "Command not supported". */
SD_EXPORT SDStatusCode SDVerifyHbaNVRam(int Device, SD_UINT16 HbaDevPortNum);
SD_EXPORT SDStatusCode SDVerifyHbaState(int Device, SD_UINT16 HbaDevPortNum);
SD_EXPORT SDStatusCode SDGetMPIFwDump(int Device, SD_UINT16 HbaDevPortNum, void *pBuffer, SD_UINT32 BufferSize);
SD_EXPORT SDStatusCode SDGetHbaTargetLunMaskFC(int Device, SD_UINT16 HbaDevPortNum, void *pTargetAddr, SD_UINT32 Mode,
                                               void *pBuffer, SD_UINT32 BufferSize);
/* Parameter for parameter this matches SDGetHbaTargetLunMaskFC, so only the name tells a read of
   the mask from a change to it. */
SD_EXPORT SDStatusCode SDUpdateHbaTargetLunMaskFC(int Device, SD_UINT16 HbaDevPortNum, void *pTargetAddr,
                                                  SD_UINT32 Mode, void *pBuffer, SD_UINT32 BufferSize);

/* Legacy entry points of the failover code: all without effect. */
SD_EXPORT SD_UINT32 bkapi_init_ext_ioctl_n(SD_UINT16 subcmd, SD_UINT16 inst, void *req_ptr, SD_UINT32 req_len,
                                           void *resp_ptr, SD_UINT32 resp_len, void *pdb, void *pext);
/* The _n and _o entries share one parameter list. Both names must stay exported for binaries that
   link to either. */
SD_EXPORT SD_UINT32 bkapi_init_ext_ioctl_o(SD_UINT16 subcmd, SD_UINT16 inst, void *req_ptr, SD_UINT32 req_len,
                                           void *resp_ptr, SD_UINT32 resp_len, void *pdb, void *pext);
SD_EXPORT SD_UINT32 sdm_ioctl(int fd, int req, void *pext, SD_UINT16 inst);
SD_EXPORT SD_UINT32 bkapi_get_api_inst_by_handle(int handle, SD_UINT16 *api_idx);
SD_EXPORT SD_UINT32 bkapi_get_driver_specifics(int handle, void *pdb, void *pdata, void *pext);
/* Returns a pointer where the other legacy entries of this group return an SD_UINT32, so its
   result cannot be read as a status code. */
SD_EXPORT void *check_handle(SD_UINT32 instance);

/* The legacy per-adapter array read by the failover code. */
typedef struct bkapi_priv_db {
    /* The path takes the first 80 bytes of the record. Where it is used as a C string, 79
       characters are the most that fit with the terminator. */
    SD_INT8 phys_path[80];
    SD_INT8 model[16];
    /* Two separate handles sit side by side: this signed int at offset 96 and the unsigned
       apihandle at offset 100. They differ in type and must not be swapped. */
    int oshandle;
    SD_UINT32 apihandle;
    SD_UINT32 open_cnt;
    SD_UINT16 drvr_inst;
    SD_UINT16 host_no;
    SD_UINT32 drvr_attr;
    SD_UINT8 wwnn[8];
    SD_UINT8 wwpn[8];
    /* A Fibre Channel port id needs three bytes, as PortID in sd_ct.h shows. The array has four,
       which ends it at offset 136 and lets port_cnt follow without padding. */
    SD_UINT8 port_id[4];
    SD_UINT32 port_cnt;
    SD_UINT32 features;
    SD_UINT16 vendor_id;
    SD_UINT16 device_id;
    SD_UINT16 ssvendor_id;
    SD_UINT16 ssdevice_id;
    /* Starts at offset 152 and closes the record at 184 bytes. Resizing this or an earlier field
       changes the stride of api_priv_data for code built against the old layout. */
    SD_INT8 serial_num[32];
} bkapi_priv_db_t;

/* This bound is compiled into whatever uses the array, so the definition and its readers have to
   be built with the same value. */
#define BKAPI_MAX_LEGACY_ADAPTERS 32
/* Only a declaration: the storage is defined once, outside this header. Valid indexes are 0 to 31,
   and with 184 bytes per record the array takes 32 x 184 = 5888 bytes. */
SD_EXPORT extern bkapi_priv_db_t api_priv_data[BKAPI_MAX_LEGACY_ADAPTERS];

#ifdef __cplusplus
}
#endif

#endif

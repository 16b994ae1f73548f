/* The device database's record of one FC adapter port and the two device
 * lists (core list in instance order, tool list by adapter serial number). */
#ifndef MORIX_SDMDEVICE_H
#define MORIX_SDMDEVICE_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_api.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DeviceFlags bits. */
#define SDM_FLAG_EVENTS_ENABLED 0x80000000u  /* bit 31: asynchronous events on */
#define SDM_FLAG_TARGET_FAILOVER 0x08000000u /* bit 27 */
#define SDM_FLAG_LUN_FAILOVER 0x04000000u    /* bit 26 */

/* Beacon word values (the FC library's beacon-control value). */
#define SDM_BEACON_ON 0x01ED0017u
#define SDM_BEACON_OFF 0x01ED00FFu

/* Bytes of the cached NVRAM images. */
#define SDM_NVRAM_SIZE 512u

/* A target that no LUN has answered INQUIRY for yet. */
#define SDM_TARGET_TYPE_UNKNOWN 999u
/* TargetFlags: an FC-NVMe target. */
#define SDM_TARGET_FLAG_NVME 0x800u
/* LUN sizes and OS values not read yet. */
#define SDM_LUN_VALUE_UNSET 0xfefefefeu

/* Result of a refused list operation. */
#define SDM_REFUSED 0xFFFFFFFFu

struct _SDMDevice;
struct _SDMTarget;
struct _SDMLun;

typedef struct _SDMLunList {
    uint32_t Count;
    struct _SDMLun *Head;
    struct _SDMLun *Tail;
} SDMLunList;

typedef struct _SDMTargetList {
    uint32_t Count;
    struct _SDMTarget *Head;
    struct _SDMTarget *Tail;
} SDMTargetList;

/* One LUN of a target. */
typedef struct _SDMLun {
    uint16_t LunID;
    uint8_t LunData;     /* failover LUN data byte */
    uint8_t LunNewData;  /* pending failover mask byte */
    uint8_t LunSpare[2]; /* copied with the record */
    uint8_t LunInquiryHeader[8];
    char LunVendorId[8];
    char LunProductId[16];
    char LunRevision[4];
    uint8_t LunCurrentPath;
    uint8_t LunWWULN[32];
    uint8_t LunWWULNSize;
    uint64_t LunLastBlock;
    uint32_t LunBlockLength;
    uint32_t LunOSValue1;
    char LunOSDeviceName[256];
    uint32_t LunOSValue2;
    uint32_t LunOSValue3;
    uint32_t LunPathType; /* 1 for a passive path */
    uint8_t LunFlags;     /* bit 0: FC-NVMe namespace */
    char NvmeLunRevision[8];
    uint32_t LunIndex;
    struct _SDMLun *Next;
    struct _SDMLun *Prev;
} SDMLun;

/* One discovered target of a port; the discovered-target property first. */
typedef struct _SDMTarget {
    DISCTARGETPROPERTY DiscTargetProperty;
    uint8_t TargetInquiryHeader[8];
    char TargetVendorId[8];
    char TargetProductId[16];
    char TargetRevision[4];
    uint8_t TargetMultipathControl;
    uint8_t TargetNewMultipathControl;
    uint16_t TargetAgentFlags;
    uint32_t TargetFlags;        /* bit 0: the target answered ready */
    uint32_t TargetBindingState; /* 1: not bound */
    uint16_t TargetLoopID;
    uint16_t TargetBaseLunNumber;
    uint32_t TargetAbilityFlags; /* bit 30: device-identification page */
    uint32_t TargetWWULNOffset;
    uint16_t TargetReadyLun;
    SDMLunList TargetLunList;
    uint32_t TargetType; /* SCSI device type, or 999 */
    uint32_t TargetBeaconState;
    uint32_t TargetSerialNumberOffset;
    uint8_t TargetSerialNumber[64];
    uint32_t TargetSerialNumberLength;
    SECUREPORTENTRY TargetSecurePort;
    NVMETGTINFO NvmeTargetInfo;
    struct _SDMTarget *Next;
    struct _SDMTarget *Prev;
} SDMTarget;

/* One FC adapter port as the FC library reported it at discovery. */
typedef struct _SDMDevice {
    uint32_t DeviceStatusFlags; /* status and notification bits */
    int DeviceHandle;           /* SD handle */
    uint32_t DeviceNumber;      /* SD instance number */
    CHIPPROPERTY DeviceChipProperty;
    DRIVERPROPERTY DeviceDriverProperty;
    DEVICENODEPROPERTY DeviceNodeProperty;
    DEVICEPORTPROPERTY DevicePortProperty;
    STATISTICS DeviceStatistics;
    uint32_t LastIOCount;
    uint32_t LastMegabyteCount;
    uint32_t LastPollTime;
    uint32_t DeviceFlashSequenceNumber;
    uint32_t DeviceFlashSequenceReserved;
    uint8_t DeviceInitialNVRAM[SDM_NVRAM_SIZE];
    uint8_t DeviceCurrentNVRAM[SDM_NVRAM_SIZE];
    uint32_t DeviceFlags; /* SDM_FLAG_* */
    SDMTargetList DeviceTargetList;
    uint32_t DeviceBeaconState;
    uint32_t DeviceVPortQoSValue;
    uint32_t DeviceVPortQoSType; /* 0 by priority, 1 by bandwidth */
    char DeviceOriginTag;        /* 'U' */
    uint8_t DeviceReserved1;
    uint64_t DeviceReserved2;
    uint32_t DeviceReserved3;
    NVMEHOSTINFO DeviceNVMeHostInfo;
    struct _SDMDevice *Next;
    struct _SDMDevice *Prev;
} SDMDevice;

typedef struct _SDMDeviceList {
    uint32_t Count;
    SDMDevice *Head;
    SDMDevice *Tail;
} SDMDeviceList;

/* Device database (list results: 0, or SDM_REFUSED). Records are allocated
 * zero-filled with CoreZMalloc and freed with CoreFree. */

/* The core device list, filled by discovery (CoreInitializeDevices); never
 * null. */
MORIX_EXPORT SDMDeviceList *GetDeviceList(void);
MORIX_EXPORT uint32_t InitDeviceList(void);
MORIX_EXPORT SDMDevice *CreateNewDevice(void);
/* Frees the record's targets and LUNs, disables its events (DeviceFlags bit
 * 31), closes its SD handle and frees it; does not unlink it. */
MORIX_EXPORT uint32_t DeleteDevice(SDMDevice *device);
/* Appends to the core list, which then owns the record; refused for a
 * record of an identity already listed (the caller keeps it). */
MORIX_EXPORT uint32_t AddDeviceToDeviceList(SDMDevice *device);
MORIX_EXPORT uint32_t RemoveAllDevicesFromDeviceList(void);
/* The first core record of the same node name, port name and port id. */
MORIX_EXPORT SDMDevice *FindDeviceInDeviceList(const SDMDevice *device);
/* The first core record with this port WWN (8 bytes), or null. */
MORIX_EXPORT SDMDevice *FindSDMAPIAdapterByWWPN(const uint8_t *wwpn);

MORIX_EXPORT uint32_t InitTargetList(SDMDevice *device);
/* A zero-filled target whose TargetType is SDM_TARGET_TYPE_UNKNOWN. */
MORIX_EXPORT SDMTarget *CreateNewTarget(void);
MORIX_EXPORT uint32_t DeleteTarget(SDMTarget *target);
MORIX_EXPORT uint32_t AddTargetToTargetList(SDMDevice *device, SDMTarget *target);
MORIX_EXPORT uint32_t RemoveAllTargetsFromTargetList(SDMDevice *device);
/* The first target of the same node name, port name and port id. */
MORIX_EXPORT SDMTarget *FindTargetInTargetList(SDMDevice *device, const SDMTarget *target);
MORIX_EXPORT SDMTarget *FindTargetByWWNNInTargetList(SDMDevice *device, const uint8_t *nodeName);
MORIX_EXPORT SDMTarget *FindTargetByWWNNAndWWPNInTargetList(SDMDevice *device, const uint8_t *nodeName,
                                                            const uint8_t *portName);
/* The first target of the core list (records and targets in list order)
 * with this port name, and this node name when not null; or null. */
MORIX_EXPORT SDMTarget *FindTargetInTargetListPrim(const uint8_t *nodeName, const uint8_t *portName);

MORIX_EXPORT uint32_t InitLunList(SDMTarget *target);
MORIX_EXPORT SDMLun *CreateNewLun(void);
MORIX_EXPORT uint32_t DeleteLun(SDMLun *lun);
MORIX_EXPORT uint32_t AddLunToLunList(SDMTarget *target, SDMLun *lun);
MORIX_EXPORT uint32_t RemoveAllLunsFromLunList(SDMTarget *target);
MORIX_EXPORT SDMLun *FindLunInLunList(SDMTarget *target, const SDMLun *lun);

/* A chain of byte copies of the list's records (sharing their targets),
 * linked through Next and Prev; null for no list, an empty one or when
 * memory runs short. */
MORIX_EXPORT SDMDevice *CloneCopySDMDeviceList(const SDMDeviceList *list);
/* Frees the copies of a chain, never the targets they share. */
MORIX_EXPORT uint32_t CloneFreeSDMDeviceList(SDMDevice *first);

/* The id of the tool that writes auxiliary image-status records. */
MORIX_EXPORT void CoreSetToolId(uint8_t id);
MORIX_EXPORT uint8_t CoreGetToolId(void);
/* The tool version text "%02hhu:%02hhu:%02hhu:%02hhu"; empty until set. */
MORIX_EXPORT uint32_t CoreSetToolVersion(uint8_t major, uint8_t minor, uint8_t build, uint8_t extra);
MORIX_EXPORT const char *CoreGetToolVersion(void);
/* Target and LUN discovery: 1 on (at start), 0 off; other values ignored. */
MORIX_EXPORT uint32_t CoreSetTargestLUNDiscoveryOption(uint8_t option);
MORIX_EXPORT uint8_t CoreGetTargestLUNDiscoveryOption(void);
/* The converged port's MAC address: bytes 64-69 of the record's current
 * NVRAM image into `mac` (6 bytes); 0, or 8 for no record. */
MORIX_EXPORT int GetDeviceMacAddress(const SDMDevice *device, uint8_t *mac);

/* Tool device list: byte copies of the core records (sharing their
 * targets), sorted by adapter serial number. */

MORIX_EXPORT uint32_t InitMyDeviceList(void);
/* The tool device list, filled by the inventory rebuild
 * (TUVOReinitializeDevices); never null. */
MORIX_EXPORT SDMDeviceList *GetMyDeviceList(void);
/* Frees every record of the tool list but leaves its head as it was. */
MORIX_EXPORT uint32_t RemoveAllDevicesFromMyDeviceList(void);
/* Frees every record of a chain through Next. */
MORIX_EXPORT uint32_t CloneFreeTUVODeviceList(SDMDevice *first);
/* The first tool-list record of the same node name, port name and port id. */
MORIX_EXPORT SDMDevice *FindDeviceInTUVODeviceList(const SDMDevice *device);
/* Sort order of two records (positive: a after b): by port name, or by port
 * id when one is a virtual port and `vmwareDriver` is set; 0 when either is
 * missing. */
MORIX_EXPORT int FindLocationInList(const SDMDevice *a, const SDMDevice *b, int vmwareDriver);
/* The node property's serial number into `buffer` (32 bytes); "N/A" for no
 * device. */
MORIX_EXPORT void GetAdapterSerialNoFromAPIs(const SDMDevice *device, char *buffer);
/* The VPD "SN" value above chip type 7, else (or when the VPD read fails)
 * the node property's serial number, into `buffer` (32 bytes). */
MORIX_EXPORT void GetSerialNo(const SDMDevice *device, char *buffer);
/* 1 for a version text of at least three dot-separated fields, else 0. */
MORIX_EXPORT int isFcodeVersion(const char *version);
/* Nonzero when a tool-list port runs the "ioctl" driver sub-type. */
MORIX_EXPORT int DetectLinuxIOCTLModuleDriver(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(offsetof(SDMDevice, DeviceStatusFlags) == 0);
static_assert(offsetof(SDMDevice, DeviceHandle) == 4);
static_assert(offsetof(SDMDevice, DeviceNumber) == 8);
static_assert(offsetof(SDMDevice, DeviceChipProperty) == 12);
static_assert(sizeof(DEVICEPORTPROPERTY) == 148);
static_assert(sizeof(((SDMDevice *)nullptr)->DeviceCurrentNVRAM) == 512);
static_assert(offsetof(SDMDevice, DeviceCurrentNVRAM) == offsetof(SDMDevice, DeviceInitialNVRAM) + 512);
static_assert(offsetof(SDMDevice, DeviceFlags) == offsetof(SDMDevice, DeviceCurrentNVRAM) + 512);
static_assert(offsetof(SDMDevice, DeviceTargetList) == offsetof(SDMDevice, DeviceFlags) + 4);
static_assert(offsetof(SDMDevice, DeviceBeaconState) == offsetof(SDMDevice, DeviceTargetList) + sizeof(SDMTargetList));
// The words after the target list, which the API's copy of the record takes
// one by one: three 32-bit words, two bytes, a 64-bit and a 32-bit word,
// then the NVMe host block.
static_assert(offsetof(SDMDevice, DeviceVPortQoSValue) == offsetof(SDMDevice, DeviceBeaconState) + 4);
static_assert(offsetof(SDMDevice, DeviceVPortQoSType) == offsetof(SDMDevice, DeviceVPortQoSValue) + 4);
static_assert(offsetof(SDMDevice, DeviceOriginTag) == offsetof(SDMDevice, DeviceVPortQoSType) + 4);
static_assert(offsetof(SDMDevice, DeviceReserved1) == offsetof(SDMDevice, DeviceOriginTag) + 1);
static_assert(sizeof(((SDMDevice *)nullptr)->DeviceReserved2) == 8);
static_assert(offsetof(SDMDevice, DeviceReserved3) == offsetof(SDMDevice, DeviceReserved2) + 8);
static_assert(offsetof(SDMDevice, DeviceNVMeHostInfo) == offsetof(SDMDevice, DeviceReserved3) + 4);
static_assert(sizeof(NVMEHOSTINFO) == 512);
// The NVMe host block is the last field before the links.
static_assert(offsetof(SDMDevice, Next) == (offsetof(SDMDevice, DeviceNVMeHostInfo) + 512 + 7) / 8 * 8);
static_assert(offsetof(SDMTarget, DiscTargetProperty) == 0);
static_assert(sizeof(SDMDeviceList) == 24);
static_assert(sizeof(SDMTargetList) == 24 && sizeof(SDMLunList) == 24);
#endif

#endif

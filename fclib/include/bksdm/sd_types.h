/* Public records and status codes of the SD API of libbksdm. */
#ifndef BKSDM_SD_TYPES_H
#define BKSDM_SD_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps a symbol visible outside the shared library even when the rest is built with hidden
   visibility. The attribute syntax is that of GCC and Clang. */
#define SD_EXPORT __attribute__((visibility("default")))

typedef uint8_t SD_UINT8;
typedef uint16_t SD_UINT16;
typedef uint32_t SD_UINT32;
typedef uint64_t SD_UINT64;
/* Plain char, used for text fields. Whether it is signed depends on the platform, so do not use it
   for small negative numbers. */
typedef char SD_INT8;
typedef SD_UINT8 *SD_PUINT8;

/* Unsigned, so a test for a value below zero is never true; compare with SD_ERR_NONE instead. */
typedef SD_UINT32 SDStatusCode;

#define SD_ERR_NONE 0x00000000u
/* The failure codes here are 0x20000000 plus a small number: 0x64 is 100, so this one is the base
   plus 100 and SD_ERR_UNKNOWN the base plus 117. */
#define SD_ERR_INVALID_PARAMETER 0x20000064u
#define SD_ERR_INVALID_HANDLE 0x20000065u
#define SD_ERR_NOT_SUPPORTED 0x20000066u
#define SD_ERR_DEVICE_BUSY 0x20000067u
#define SD_ERR_DATA_OVERRUN 0x2000006Bu
#define SD_ERR_DATA_UNDERRUN 0x2000006Cu
#define SD_ERR_DEVICE_NOT_FOUND 0x2000006Du
#define SD_ERR_BUFFER_TOO_SMALL 0x20000072u
#define SD_ERR_INVALID_REQUEST 0x20000073u
#define SD_ERR_OUT_OF_MEMORY 0x20000074u
#define SD_ERR_UNKNOWN 0x20000075u

/* The value SDGetVersion returns: 1.03 build 66. */
#define SD_API_VERSION 0x01034200u

typedef struct _CHIPPROPERTY {
    SD_UINT16 VendorID;
    SD_UINT16 DeviceID;
    SD_UINT16 SubVendorID;
    SD_UINT16 SubSystemID;
    SD_UINT16 PciBusNumber;
    SD_UINT16 PciSlotNumber;
    SD_UINT32 IoAddress;
    SD_UINT32 IoAddressLength;
    SD_UINT32 MemoryAddress;
    SD_UINT32 MemoryAddressLength;
    SD_UINT16 ChipType;
    SD_UINT16 InterruptLevel;
    SD_UINT16 OutMbx[8];
    SD_UINT16 DomainNr;
    SD_UINT16 PcieLinkCap;
    SD_UINT16 PcieLinkStat;
    SD_UINT8 PortNumber;
    /* Brings the offset from 55 to 56, so the reserved words that follow are aligned without
       hidden padding; 56 + 24 = 80. */
    SD_UINT8 Reserved1;
    SD_UINT32 Reserved[6];
} CHIPPROPERTY, *PCHIPPROPERTY;

typedef struct _DEVICENODEPROPERTY {
    SD_UINT8 WWN[8];
    SD_INT8 Manufacturer[80];
    SD_INT8 Model[32];
    SD_INT8 SerialNumber[32];
    SD_INT8 DriverVersion[32];
    SD_INT8 FirmwareVersion[32];
    SD_INT8 OptionRomVersion[32];
    SD_UINT16 NumberOfPorts;
    SD_UINT16 InterfaceType;
    SD_UINT32 DriverAttributes;
    SD_UINT32 FirmwareAttributes;
    /* A set of SD_BIVALID_ bits that qualifies version fields of this record. Check the matching
       bit before showing a version, as four zero bytes alone do not tell a missing version from a
       real one. */
    SD_UINT32 BIValid;
    SD_UINT8 BIFwVersion[4];
    SD_UINT8 BIEfiVersion[4];
    SD_UINT8 BIFCodeVersion[4];
    SD_UINT8 MpiFwVersion[4];
    SD_UINT8 DuvFwVersion[4];
    SD_UINT8 BIMpiFwVersion[4];
    SD_UINT8 BIDuvFwVersion[4];
    SD_UINT32 Reserved[24];
} DEVICENODEPROPERTY, *PDEVICENODEPROPERTY;

/* BIValid bits. */
#define SD_BIVALID_FLASH_FW 0x1u
#define SD_BIVALID_FLASH_EFI 0x2u
#define SD_BIVALID_FLASH_FCODE 0x4u
#define SD_BIVALID_BOOTCODE 0x8u
/* The value 0x10 is not defined in this list, so the bits cannot be walked as an unbroken sequence
   from 0x1 to 0x40. */
#define SD_BIVALID_FLASH_MPI 0x20u
#define SD_BIVALID_FLASH_DUV 0x40u

typedef struct _DEVICEPORTPROPERTY {
    SD_UINT8 WWN[8];
    /* A Fibre Channel port address has 24 bits, hence three bytes; it cannot be read as a 32-bit
       word without also taking in PortType. */
    SD_UINT8 PortID[3];
    SD_UINT8 PortType;
    SD_UINT8 PortState;
    SD_UINT8 ConnectionMode;
    SD_UINT16 DiscPortCount;
    SD_UINT16 DiscTargetCount;
    SD_INT8 DeviceName[32];
    /* DeviceName ends at 50, so the compiler inserts 2 bytes to align this word at 52. Code that
       builds the record by hand has to allow for that gap. */
    SD_UINT32 PortSpeed;
    SD_UINT16 LinkState1;
    SD_UINT16 LinkState2;
    SD_UINT16 LinkState3;
    SD_UINT16 LinkState6;
    SD_UINT8 SupportedSpeed;
    SD_UINT8 Reserved1[3];
    SD_UINT8 PrincipalFabricWWN[8];
    SD_UINT8 AdjacentFabricWWN[8];
    SD_UINT16 ScmCurrentEvents;
    SD_UINT16 ScmLinkEventType;
    SD_UINT32 ScmLinkEventThreshold;
    SD_UINT16 ScmDeliveryReason;
    SD_UINT16 ScmCongestionEventType;
    SD_UINT32 ScmCongestionEventPeriod;
    SD_UINT8 ScmCongestionSeverity;
    SD_UINT8 ScmFabricConnectionFlags;
    SD_UINT8 ScmCurrentState;
    SD_UINT8 VirtualLaneMode;
    SD_UINT32 ScmSecsSinceLastEvent;
    SD_UINT8 ScmLinkIntegrityEvents;
    SD_UINT8 ScmDeliveryNotificationEvents;
    SD_UINT8 IOThrottling;
    SD_UINT8 Reserved4;
    SD_UINT32 Reserved2[9];
} DEVICEPORTPROPERTY, *PDEVICEPORTPROPERTY;

typedef struct _DRIVERPROPERTY {
    SD_INT8 Version[32];
    SD_UINT16 NumberOfBus;
    SD_UINT16 TargetsPerBus;
    SD_UINT16 LunsPerTarget;
    /* The three 16-bit values end at 38; 2 bytes of padding put this field at 40. */
    SD_UINT32 MaximumTransferLen;
    SD_UINT32 MaximumDataSegments;
    SD_UINT16 DmaBitAddresses;
    SD_UINT16 IoMapType;
    SD_UINT32 Attributes;
    SD_UINT32 InternalFlags[4];
    SD_UINT32 Reserved[8];
} DRIVERPROPERTY, *PDRIVERPROPERTY;

typedef struct _FIRMWAREPROPERTY {
    SD_UINT8 Version[32];
    SD_UINT32 Attributes;
    SD_UINT32 AttributesExtended;
    /* 31 values of 2 bytes end at 102, and the 4-byte alignment of the record rounds its size up
       to 104. */
    SD_UINT16 Reserved[31];
} FIRMWAREPROPERTY, *PFIRMWAREPROPERTY;

/* Padding follows PortID (19 to 20) and LoopID (30 to 32); the 31 reserved words then end at 156. */
typedef struct _DISCPORTPROPERTY {
    SD_UINT8 NodeWWN[8];
    SD_UINT8 PortWWN[8];
    SD_UINT8 PortID[3];
    SD_UINT16 BusNumber;
    SD_UINT16 TargetID;
    SD_UINT8 PortType;
    SD_UINT8 PortState;
    SD_UINT8 Local;
    SD_UINT8 TargetType;
    SD_UINT16 LoopID;
    SD_UINT32 Reserved[31];
} DISCPORTPROPERTY, *PDISCPORTPROPERTY;

/* Matches DISCPORTPROPERTY in its first 30 bytes and in its total size, but from offset 30 on it
   holds congestion data. Equal sizes therefore do not make the records interchangeable. */
typedef struct _DISCTARGETPROPERTY {
    SD_UINT8 NodeWWN[8];
    SD_UINT8 PortWWN[8];
    SD_UINT8 PortID[3];
    SD_UINT16 BusNumber;
    SD_UINT16 TargetID;
    SD_UINT8 PortType;
    SD_UINT8 PortState;
    SD_UINT8 Local;
    SD_UINT8 TargetType; /* 1 FCP, 2 FC-NVMe */
    SD_UINT16 LoopID;
    SD_UINT16 ScmCurrentEvents;
    SD_UINT16 ScmLinkEventType;
    SD_UINT32 ScmLinkEventThreshold;
    SD_UINT16 ScmDeliveryReason;
    SD_UINT16 ScmPeerCongestionEventType;
    SD_UINT32 ScmPeerCongestionEventPeriod;
    SD_UINT8 ScmCurrentState;
    SD_UINT8 ScmTgtLinkIntegrityEvents;
    SD_UINT8 VirtualLaneState;
    SD_UINT8 IOThrottling;
    SD_UINT32 ScmSecsSinceLastEvent;
    SD_UINT32 Reserved[25];
} DISCTARGETPROPERTY, *PDISCTARGETPROPERTY;

/* The three 16-bit fields take 6 bytes and 2 of padding follow, so the record is 8 + 128 = 136
   bytes. DEVICEINFOENTRY embeds it at offset 20, which is why DeviceFlags lies at 156. */
typedef struct _TARGETINFORMATION {
    SD_UINT16 BusNumber;
    SD_UINT16 TargetID;
    SD_UINT16 LUN;
    SD_UINT32 Reserved[32];
} TARGETINFORMATION, *PTARGETINFORMATION;

typedef struct _DEVICEINFOENTRY {
    SD_UINT8 NodeWWN[8];
    SD_UINT8 PortWWN[8];
    SD_UINT8 PortID[3];
    SD_UINT8 ControlFlags;
    TARGETINFORMATION TargetAddress;
    SD_UINT32 DeviceFlags;
    SD_UINT16 LoopID;
    SD_UINT16 BaseLunNumber;
    SD_UINT32 Reserved[32];
} DEVICEINFOENTRY, *PDEVICEINFOENTRY;

/* EntryList is declared with one element but stands for a list of variable length. A buffer for n
   entries needs 8 + n * 292 bytes: 1176 for four, which equals sizeof(DEVICEINFO) plus three more
   entries. */
typedef struct _DEVICEINFO {
    SD_UINT32 TotalDevices;
    SD_UINT32 ReturnListEntryCount;
    DEVICEINFOENTRY EntryList[1];
} DEVICEINFO, *PDEVICEINFO;

typedef struct _ASYNCEVENT {
    SD_UINT32 EventCode;
    SD_UINT32 Reserved[3];
} ASYNCEVENT, *PASYNCEVENT;

/* SD event codes. */
#define SD_AEN_LIP_OCCURRED 1u
/* Event codes are consecutive numbers, not bits: 3 is link down, not a LIP together with link up.
   Compare them for equality and do not mask them. */
#define SD_AEN_LINK_UP 2u
#define SD_AEN_LINK_DOWN 3u
#define SD_AEN_LIP_RESET 4u
#define SD_AEN_RSCN 5u
#define SD_AEN_PORT_DB_UPDATE 6u
#define SD_AEN_FW_RESTART_DONE 7u
#define SD_AEN_DPORT_DIAG 8u

/* The values count up from 0, so they do not work as masks when combined directly: 1 | 2 gives 3,
   which is VPO_VPORT_DISABLE, and VPO_LOGIN_RETRY_ENABLE adds no bit at all. */
typedef enum VPORT_OPTIONS {
    VPO_LOGIN_RETRY_ENABLE = 0,
    VPO_INITIATOR_DISABLE = 1,
    VPO_TARGET_ENABLE = 2,
    VPO_VPORT_DISABLE = 3
} VPORT_OPTIONS;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
/* Any new field must come out of a Reserved array, so that sizes and later offsets stay as callers
   were compiled. A C build skips these checks, so compile the header as C++ after a change. */
static_assert(sizeof(CHIPPROPERTY) == 80);
static_assert(sizeof(DEVICENODEPROPERTY) == 388);
static_assert(offsetof(DEVICENODEPROPERTY, NumberOfPorts) == 248);
static_assert(offsetof(DEVICENODEPROPERTY, BIValid) == 260);
static_assert(sizeof(DEVICEPORTPROPERTY) == 148);
static_assert(offsetof(DEVICEPORTPROPERTY, PortSpeed) == 52);
static_assert(offsetof(DEVICEPORTPROPERTY, ScmCurrentEvents) == 84);
static_assert(sizeof(DRIVERPROPERTY) == 104);
static_assert(offsetof(DRIVERPROPERTY, MaximumTransferLen) == 40);
static_assert(sizeof(FIRMWAREPROPERTY) == 104);
static_assert(sizeof(DISCPORTPROPERTY) == 156);
static_assert(sizeof(DISCTARGETPROPERTY) == 156);
static_assert(offsetof(DISCTARGETPROPERTY, ScmLinkEventThreshold) == 36);
static_assert(sizeof(DEVICEINFOENTRY) == 292);
static_assert(offsetof(DEVICEINFOENTRY, DeviceFlags) == 156);
static_assert(offsetof(DEVICEINFO, EntryList) == 8);
/* Covers the 8-byte header and the single declared entry: 8 + 292 = 300. */
static_assert(sizeof(DEVICEINFO) == 300);
static_assert(sizeof(ASYNCEVENT) == 16);
#endif

#endif

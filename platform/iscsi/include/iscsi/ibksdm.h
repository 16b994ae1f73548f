/* The iSCSI device-management library (libibksdm): its records (the
 * property records the unified API keeps copies of in its iSCSI protocol
 * entries among them) and its SD operations. The
 * records are the library's: byte layouts fixed, packed, each field at the
 * offset the library gives it. Only the fields the API and the provider
 * read are named; the rest of each record is the library's own. */
#ifndef ISCSI_IBKSDM_H
#define ISCSI_IBKSDM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* 182 bytes. */
typedef struct _ISCSI_CHIPPROPERTY {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubVendorID;
    uint16_t SubSystemID;
    uint8_t Reserved0[64];
    char Model[64];
    uint16_t ChipRevision;
    uint8_t Reserved1[44];
} ISCSI_CHIPPROPERTY;

/* 200 bytes. */
typedef struct _ISCSI_DRIVERPROPERTY {
    char Version[128];
    uint16_t NumberOfBus;
    uint16_t TargetsPerBus;
    uint16_t LunsPerTarget;
    uint16_t OsLunsPerTarget;
    uint32_t MaxTransferLen;
    uint32_t MaxDataSegments;
    uint16_t DmaBitAddresses;
    uint16_t IoMapType;
    uint8_t Reserved[52];
} ISCSI_DRIVERPROPERTY;

/* 536 bytes. IPAddress holds the library's 16 address bytes and its
 * 16-bit family word. */
typedef struct _ISCSI_NODEPROPERTY {
    char DeviceName[128];
    uint16_t PortNumber;
    uint16_t PortIndex; /* from 0 */
    uint16_t Reserved0;
    uint16_t PciFunction;
    uint8_t IPAddress[20];
    char IscsiName[256];
    char Alias[32];
    uint16_t NumberOfPortals;
    uint8_t Reserved1[90];
} ISCSI_NODEPROPERTY;

/* 752 bytes; one portal of a function. */
typedef struct _ISCSI_PORTALPROPERTY {
    uint8_t Reserved0[68];
    uint8_t MacAddress[6];
    char Manufacturer[128];
    char Model[256];
    char FirmwareVersion[128];
    char OptionRomVersion[128];
    uint16_t State;
    uint16_t Type;
    uint16_t DiscoveredTargets;
    uint32_t DriverAttributes;
    uint32_t FirmwareAttributes;
    char IscsiVersion[4];
    uint16_t DhcpState;
    uint16_t LinkStatus;
    uint16_t LinkWord; /* flow control, duplex and link speed */
    uint8_t Reserved1[14];
} ISCSI_PORTALPROPERTY;

/* 56 bytes: one asynchronous event. */
typedef struct _ISCSI_EVENT {
    uint32_t EventCode;
    uint32_t Payload[7];
    uint64_t Seconds;
    uint16_t Millis;
    uint8_t Reserved[14];
} ISCSI_EVENT;

/* 8 bytes: the options of a chip reset. */
typedef struct _ISCSI_RESET_OPTIONS {
    uint8_t Reserved[8];
} ISCSI_RESET_OPTIONS;

/* 144 bytes: the first-generation VPD record. */
#define ISCSI_VPD_SIGNATURE 0x02010000u
typedef struct _ISCSI_VPD_INFO {
    uint32_t Signature;
    uint8_t Reserved0[11];
    char ProductDescription[42]; /* 15 */
    uint8_t Reserved1[6];
    char PartNumber[7]; /* 63 */
    uint8_t Reserved2[3];
    char EcLevel[6]; /* 73 */
    uint8_t Reserved3[3];
    char ManufactureId[7]; /* 82 */
    uint8_t Reserved4[3];
    char FruNumber[7]; /* 92 */
    uint8_t Reserved5[3];
    char Ccin[4]; /* 102 */
    uint8_t Reserved6[3];
    char BrandField[2]; /* 109 */
    uint8_t Reserved7[33];
} ISCSI_VPD_INFO;

/* 6396 bytes: the keyword VPD list. */
#define ISCSI_VPD_V2_ENTRIES 30
typedef struct _ISCSI_VPD_ENTRY {
    char Tag[4];
    char Value[128];
    char Description[81];
} ISCSI_VPD_ENTRY;
typedef struct _ISCSI_VPD_INFO_V2 {
    uint32_t NumEntries;
    ISCSI_VPD_ENTRY Entries[ISCSI_VPD_V2_ENTRIES];
    uint8_t Reserved[2];
} ISCSI_VPD_INFO_V2;

/* 26 bytes: a ping request. */
typedef struct _ISCSI_PING_REQUEST {
    uint8_t IPAddress[16];
    uint16_t Type; /* 0 IPv4, 1 IPv6 */
    uint16_t Reserved0;
    uint16_t PacketSize;
    uint8_t Reserved1[4];
} ISCSI_PING_REQUEST;

/* The DCBX data buffers and configuration, and the mini-dump
 * configuration: the library's bytes. */
#define ISCSI_DCBX_DATA_SIZE 80
#define ISCSI_DCBX_TLV_SIZE 4048
typedef struct _ISCSI_DCBX_CONFIG {
    uint8_t Bytes[112];
} ISCSI_DCBX_CONFIG;
typedef struct _ISCSI_MINIDUMP_CONFIG {
    uint32_t State;
    uint32_t CaptureMask;
    uint8_t Reserved[8];
} ISCSI_MINIDUMP_CONFIG;

#pragma pack(pop)

/* ---- The SD operations: the function's device instance first; 0 is
 * success. ---- */
uint32_t SDGetHbaDeviceChipPropertyiSCSI(uint32_t device, ISCSI_CHIPPROPERTY *property);
uint32_t SDGetHbaDeviceDriverPropertyiSCSI(uint32_t device, ISCSI_DRIVERPROPERTY *property);
uint32_t SDGetHbaDeviceNodePropertyiSCSI(uint32_t device, ISCSI_NODEPROPERTY *property);
uint32_t SDGetHbaDevicePortalPropertyiSCSI(uint32_t device, uint16_t portal, ISCSI_PORTALPROPERTY *property);
/* Up to `max` queued events into `events`; `count` tells how many the
 * device had queued (all of them taken). */
uint32_t SDGetAeniSCSI(uint32_t device, ISCSI_EVENT *events, uint32_t max, uint32_t *count, uint32_t *extra);
uint32_t SDResetHBA(uint32_t device, ISCSI_RESET_OPTIONS *options);
/* Traces the library to `path` (kept only when this process owns it). */
uint32_t SDEnableDebugTraceiSCSI(const char *path, const char *oldSuffix, uint32_t maxSize, uint32_t lines);
/* Loads the firmware image file `image`. */
uint32_t SDUpdateiSCSIFW(uint32_t device, const char *image, uint16_t option);
/* The first `size` bytes of the firmware's core dump into `buffer`. */
uint32_t SDGetCoreDump(uint32_t device, uint8_t *buffer, uint32_t size);
uint32_t SDGetHBAModel(uint32_t device, uint32_t *model);
uint32_t SDGetVPDInfo(uint32_t device, ISCSI_VPD_INFO *vpd);
uint32_t SDGetVPDInfoV2(uint32_t device, ISCSI_VPD_INFO_V2 *vpd);
uint32_t SDDiagPing(uint32_t device, const ISCSI_PING_REQUEST *request, uint32_t sourceAddress);
uint32_t SDSetBeaconing(uint32_t device, uint32_t state);
uint32_t SDPerformLoopBackTest(uint32_t device, uint32_t mode);
uint32_t SDGetiDCBXData(uint32_t device, uint8_t *data, uint8_t *tlvs);
uint32_t SDGetiDCBXConfig(uint32_t device, ISCSI_DCBX_CONFIG *config);
uint32_t SDSetiDCBXConfig(uint32_t device, const ISCSI_DCBX_CONFIG *config);
uint32_t SDIGetMiniDumpConfig(uint32_t device, ISCSI_MINIDUMP_CONFIG *config);
uint32_t SDISetMiniDumpConfig(uint32_t device, const ISCSI_MINIDUMP_CONFIG *config);

#ifdef __cplusplus
}
#define ISCSI_STATIC_ASSERT static_assert
#else
#define ISCSI_STATIC_ASSERT _Static_assert
#endif

#include <stddef.h>

ISCSI_STATIC_ASSERT(sizeof(ISCSI_CHIPPROPERTY) == 182, "chip property");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_CHIPPROPERTY, Model) == 72, "chip model");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_CHIPPROPERTY, ChipRevision) == 136, "chip revision");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_DRIVERPROPERTY) == 200, "driver property");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_NODEPROPERTY) == 536, "node property");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_NODEPROPERTY, PortIndex) == 130, "node port index");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_NODEPROPERTY, PciFunction) == 134, "node function");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_PORTALPROPERTY) == 752, "portal property");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_PORTALPROPERTY, MacAddress) == 68, "portal MAC");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_PORTALPROPERTY, Manufacturer) == 74, "portal manufacturer");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_PORTALPROPERTY, Model) == 202, "portal model");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_PORTALPROPERTY, FirmwareVersion) == 458, "portal firmware");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_PORTALPROPERTY, OptionRomVersion) == 586, "portal option ROM");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_PORTALPROPERTY, LinkStatus) == 734, "portal link status");

ISCSI_STATIC_ASSERT(sizeof(ISCSI_EVENT) == 56, "event");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_EVENT, Seconds) == 32, "event seconds");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_EVENT, Millis) == 40, "event milliseconds");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_VPD_INFO) == 144, "first-generation VPD");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_VPD_INFO, ProductDescription) == 15, "VPD product");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_VPD_INFO, PartNumber) == 63, "VPD part number");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_VPD_INFO, EcLevel) == 73, "VPD EC level");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_VPD_INFO, ManufactureId) == 82, "VPD manufacture id");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_VPD_INFO, FruNumber) == 92, "VPD FRU");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_VPD_INFO, Ccin) == 102, "VPD CCIN");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_VPD_INFO, BrandField) == 109, "VPD brand");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_VPD_ENTRY) == 213, "VPD entry");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_VPD_INFO_V2) == 6396, "keyword VPD list");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_PING_REQUEST) == 26, "ping request");
ISCSI_STATIC_ASSERT(offsetof(ISCSI_PING_REQUEST, PacketSize) == 20, "ping packet size");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_DCBX_CONFIG) == 112, "DCBX configuration");
ISCSI_STATIC_ASSERT(sizeof(ISCSI_MINIDUMP_CONFIG) == 16, "mini-dump configuration");

#undef ISCSI_STATIC_ASSERT

#endif

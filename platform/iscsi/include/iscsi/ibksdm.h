/* The property records of the iSCSI device-management library (libibksdm)
 * that the unified API keeps copies of in its iSCSI protocol entries. The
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

#pragma pack(pop)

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

#undef ISCSI_STATIC_ASSERT

#endif

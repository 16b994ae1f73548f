/* The records of the unified API's iSCSI entries: network, boot and port
 * settings, statistics, DCBX and mini-dump settings of an iSCSI function,
 * and the iSCSI IP address. Natural alignment (x86-64). */
#ifndef MORIX_ISCSI_RECORDS_H
#define MORIX_ISCSI_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Type: 0 IPv4, 1 IPv6. */
typedef struct _MORIX_ISCSIIPADDR {
    uint8_t IPAddress[16];
    uint16_t Type;
    /* Fills the record out to 20 bytes. The widest member is 2 bytes, so without this field the
       size would be 18 and every field after an embedded address would move. */
    uint16_t Reserved;
} MORIX_ISCSIIPADDR;

/* Mask bits 0 to 17 stand for the fields in order: set, the field holds a
 * value (on a write: is to be written). */
typedef struct _MORIX_ISCSI_HBA_PARAMS {
    uint8_t EnableIPv4;
    uint8_t EnableDHCP;
    MORIX_ISCSIIPADDR IPv4Addr;
    MORIX_ISCSIIPADDR Subnet;
    MORIX_ISCSIIPADDR Gateway;
    /* Bit 5 of Mask. An address counts as one field however many bytes it holds, so the three
       above take bits 2 to 4. */
    uint8_t VLANEnable;
    int32_t VLANUserPriority;
    int32_t VLANID;
    uint8_t EnableIPv6;
    uint8_t LinkLocalAuto;
    MORIX_ISCSIIPADDR LinkLocalIPv6Address;
    uint8_t RoutableIPv6AddressAuto;
    MORIX_ISCSIIPADDR RoutableIPv6Address0;
    MORIX_ISCSIIPADDR RoutableIPv6Address1;
    MORIX_ISCSIIPADDR DefaultIPv6RouterAddress;
    uint8_t IPv6VLANEnable;
    int32_t IPv6VLANUserPriority;
    int32_t IPV6VLANID;
    /* Has no bit of its own. A field inserted above shifts the bit of each later one: VLANID is
       bit 7 (0x80) and IPV6VLANID, the last, is bit 17 (0x20000). */
    uint64_t Mask;
} MORIX_ISCSI_HBA_PARAMS;

/* Mask bits 0 to 7 stand for the fields in order. */
typedef struct _MORIX_ISCSI_BOOT_PARAMS {
    uint8_t BootMode;
    uint8_t BootEnableDisable;
    uint8_t BootPriTgtID;
    /* Bit 3 of Mask. Its 8-byte alignment leaves five padding bytes after BootPriTgtID, putting it
       at offset 8. */
    uint64_t BootPriLUN;
    uint8_t BootSecTgtID;
    uint64_t BootSecLUN;
    char BootVendorID[12];
    char BootAltClientID[12];
    /* BootAltClientID, the last field counted, is bit 7 (0x80). */
    uint32_t Mask;
} MORIX_ISCSI_BOOT_PARAMS;

/* Mask bits 0 to 30 stand for the settings after Reserved, in order. */
typedef struct _MORIX_ISCSI_PORT_CONFIG {
    uint64_t Mask;
    /* Takes no mask bit, so counting starts at the next field: ForceNegotiateMainiSCSIKeys is bit
       0 and StrictLogin bit 7. */
    uint8_t Reserved;
    uint8_t ForceNegotiateMainiSCSIKeys;
    uint8_t HeaderDigests;
    uint8_t DataDigests;
    uint8_t ImmediateData;
    uint8_t InitialR2T;
    uint8_t Snack;
    uint8_t DiscoveryLogout;
    uint8_t StrictLogin;
    int32_t ErrorRecoveryLevel;
    int32_t FirstBurstLen;
    int32_t MaxBurstLen;
    int32_t ExeThrottle;
    int32_t KeepAliveTO;
    int32_t MaxOutstandingR2T;
    uint8_t ZIOEnableMode;
    int32_t ZIO;
    uint8_t AFWSerlzTaskMngmt;
    uint8_t AFWDeviceTimeouts;
    uint8_t AFWAutoConnect;
    uint8_t LargeFrames;
    uint8_t AFWDelayedAck;
    uint8_t TCPNagle;
    uint8_t IPARPRedirect;
    uint8_t TCPTimeStamp;
    /* An enable and its value have separate, non-adjacent bits: this is bit 24 while IPv4TOS is
       bit 28, and TCPWindowScaleEnable is bit 25 while TCPWindowScale is bit 27. */
    uint8_t IPv4TOSENABLE;
    uint8_t TCPWindowScaleEnable;
    int32_t TaskManagementTimeout;
    int32_t TCPWindowScale;
    int32_t IPv4TOS;
    int32_t K4XTCPMaxWindowSize;
    /* Bit 30 (0x40000000), the highest one used. */
    int32_t IPv4TTL;
} MORIX_ISCSI_PORT_CONFIG;

/* One named counter. */
typedef struct _MORIX_ISCSI_STAT_ENTRY {
    char Name[256];
    uint64_t Value;
} MORIX_ISCSI_STAT_ENTRY;

/* 112 bytes. */
typedef struct _MORIX_ISCSI_DCBX_PORT_CONFIG {
    uint8_t DCBXEnabled;
    uint8_t Willing;
    /* Keeps PortPauseType at offset 8; without it natural alignment would place that field at 4. */
    uint8_t Reserved0[6];
    /* MORIX_DataCenterBridgingParams is also 112 bytes but ordered differently: its offset 8 holds
       SANPriorityCoS, not the pause type. Copy between the two field by field, never as a block. */
    uint32_t PortPauseType;
    uint32_t SANPriorityCoS;
    uint32_t LANBandwidthPerc;
    uint32_t SANBandwidthPerc;
    uint8_t LANUnusedBwToSAN;
    uint8_t SANUnusedBwToLAN;
    uint8_t Reserved1[6];
    uint8_t BwPercDcbxGroup[8];
    uint32_t FCoEPriorityCoS;
    uint32_t iSCSIPriorityCoS;
    uint32_t PriorityTxtMode;
    uint32_t CeeFcoeEnabledPriorities;
    uint32_t CeePfcEnabledPriorities;
    uint32_t CeePfcTrafficClasses;
    uint32_t CeeIscsiEnabledPriorities;
    /* The arrays that follow are bytes and need no alignment, so only this field holds them at
       offset 72; without it they would start at 68. */
    uint8_t Reserved2[4];
    uint8_t IeeePriorityTrafficClass[8];
    uint8_t IeeeTrafficClassBandwidth[8];
    uint8_t IeeeTrafficClassTsa[8];
    uint32_t IeeeFcoeEnabledPriorities;
    uint32_t IeeePfcEnabledPriorities;
    uint32_t IeeePfcTrafficClasses;
    uint32_t IeeeIscsiEnabledPriorities;
} MORIX_ISCSI_DCBX_PORT_CONFIG;

/* 16 bytes. */
typedef struct _MORIX_ISCSI_MINIDUMP_CONFIG {
    uint32_t State;
    uint32_t CaptureMask;
    uint8_t Reserved[8];
} MORIX_ISCSI_MINIDUMP_CONFIG;

#ifdef __cplusplus
}
/* C++ spells the compile-time check static_assert and C11 _Static_assert; one macro lets both
   languages check the same layout. */
#define MORIX_ISCSI_ASSERT static_assert
#else
#define MORIX_ISCSI_ASSERT _Static_assert
#endif

MORIX_ISCSI_ASSERT(sizeof(MORIX_ISCSIIPADDR) == 20, "iSCSI address");
MORIX_ISCSI_ASSERT(offsetof(MORIX_ISCSIIPADDR, Type) == 16, "iSCSI address family");
MORIX_ISCSI_ASSERT(sizeof(MORIX_ISCSI_DCBX_PORT_CONFIG) == 112, "iSCSI DCBX configuration");
/* Two flag bytes, six reserved bytes and four 32-bit words come first: 2 + 6 + 16 = 24. */
MORIX_ISCSI_ASSERT(offsetof(MORIX_ISCSI_DCBX_PORT_CONFIG, LANUnusedBwToSAN) == 24, "DCBX flags");
MORIX_ISCSI_ASSERT(offsetof(MORIX_ISCSI_DCBX_PORT_CONFIG, BwPercDcbxGroup) == 32, "DCBX groups");
MORIX_ISCSI_ASSERT(offsetof(MORIX_ISCSI_DCBX_PORT_CONFIG, CeeIscsiEnabledPriorities) == 64, "DCBX CEE");
MORIX_ISCSI_ASSERT(offsetof(MORIX_ISCSI_DCBX_PORT_CONFIG, IeeePriorityTrafficClass) == 72, "DCBX IEEE");
MORIX_ISCSI_ASSERT(offsetof(MORIX_ISCSI_DCBX_PORT_CONFIG, IeeeFcoeEnabledPriorities) == 96, "DCBX IEEE bits");
MORIX_ISCSI_ASSERT(sizeof(MORIX_ISCSI_MINIDUMP_CONFIG) == 16, "iSCSI mini-dump configuration");
/* 256 name bytes plus the 8-byte value, with no padding, so entries in an array lie 264 bytes
   apart. */
MORIX_ISCSI_ASSERT(sizeof(MORIX_ISCSI_STAT_ENTRY) == 264, "iSCSI statistics entry");

#undef MORIX_ISCSI_ASSERT

#endif

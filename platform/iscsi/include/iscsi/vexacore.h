/* The iSCSI command-line core (libvexacore): its table of HBA records, the
 * records it keeps per HBA (firmware initialisation block, boot-code data,
 * target table), its parameter descriptors, its configuration and trace
 * settings and its operations. Byte layouts fixed, packed; only the fields
 * its users read are named. */
#ifndef ISCSI_VEXACORE_H
#define ISCSI_VEXACORE_H

#include "iscsi/ibksdm.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_HBA_SLOTS 32
#define VEXA_TARGET_ENTRIES 512
#define VEXA_UNUSABLE_INSTANCE 0xFFFFFFFFu
/* The firmware initialisation block: its first word holds the change
 * flags, the low byte of its second word the firmware's own byte, the
 * IPv4 address is at 24 and the TCP options word at 710. The descriptors'
 * operations get it from its ninth byte. */
#define VEXA_IFW_SIZE 1024
#define VEXA_IFW_IPV4_ADDRESS 24
#define VEXA_IFW_TCP_OPTIONS 710
#define VEXA_IFW_OPERAND 8

#pragma pack(push, 1)

/* 192 bytes: the boot-code data. Flags: high byte the boot mode code; bits
 * 0x2 and 0x8 the boot enable switches, 0x20 the root path and 0x40 the
 * vendor id switch. An id byte: bit 7 present, low 7 bits the target id. */
typedef struct _VEXA_BOOTCODE_DATA {
    uint16_t Flags;
    uint8_t PriID;
    uint8_t Reserved0[5];
    uint64_t PriLUN; /* 8 */
    uint8_t SecID;   /* 16 */
    uint8_t Reserved1[7];
    uint64_t SecLUN; /* 24 */
    uint8_t Reserved2[82];
    uint8_t State; /* 114 */
    uint8_t Reserved3[37];
    char VendorID[12]; /* 152 */
    uint8_t Reserved4[4];
    char AltClientID[12]; /* 168 */
    uint8_t Reserved5[4];
    uint8_t VendorIDLength; /* 184 */
    uint8_t Reserved6[3];
    uint8_t AltClientIDLength; /* 188 */
    uint8_t Reserved7[3];
} VEXA_BOOTCODE_DATA;

typedef struct _VEXA_BOOTCODE_INFO {
    uint32_t Version;
    uint8_t Reserved[4];
    VEXA_BOOTCODE_DATA BootcodeData;
} VEXA_BOOTCODE_INFO;

/* 76 bytes: one LUN of a target. */
typedef struct _MORIX_HBATGTLUNENTRY {
    uint16_t Lun;
    char Vendor[9];
    char Product[17];
    char Revision[8];
    float Size; /* 36 */
    uint8_t Wwuln[32]; /* 40 */
    uint8_t Reserved[4];
} _MORIX_HBATGTLUNENTRY;

/* 512 bytes: the core's record of one target. */
typedef struct _VEXA_TARGET {
    uint8_t Reserved0[110];
    uint16_t Port; /* 110 */
    uint8_t Reserved1[48];
    uint8_t IPAddress[20]; /* 160: 16 bytes and the family word */
    char Name[256];        /* 180 */
    char Alias[32];        /* 436 */
    uint8_t Reserved2[12];
    uint32_t TargetId; /* 480 */
    uint32_t State;    /* 484 */
    uint8_t Reserved3[8];
    uint16_t SavedWord; /* 496: 0xFFFD marks a target that is not saved */
    uint8_t Reserved4[14];
} VEXA_TARGET;
#define VEXA_TARGET_NOT_SAVED 0xFFFDu

/* 48 bytes: one slot of an HBA's target table. */
typedef struct _MORIX_HBATGTENTRY {
    VEXA_TARGET *Target; /* null: a free slot */
    uint8_t Reserved0[8];
    uint32_t LunCount; /* 16 */
    uint8_t Reserved1[4];
    _MORIX_HBATGTLUNENTRY *Luns; /* 24: null until loaded */
    uint8_t Reserved2[16];
} _MORIX_HBATGTENTRY;

/* 5984 bytes: the core's record of one HBA. */
typedef struct _VEXA_HBA {
    uint8_t Reserved0[4];
    uint32_t Instance; /* 4; VEXA_UNUSABLE_INSTANCE: unusable */
    uint8_t Reserved1[8];
    uint32_t DeviceInstance; /* 16 */
    uint8_t Reserved2[4];
    uint8_t *Ifw; /* 24: the firmware initialisation block */
    uint8_t Reserved3[28];
    char SerialNumber[48]; /* 60 */
    uint8_t MACAddress[6]; /* 108 */
    uint8_t Reserved4[5534];
    VEXA_BOOTCODE_INFO BootcodeInfo; /* 5648; its data at 5656 */
    uint8_t Reserved5[32];
    _MORIX_HBATGTENTRY *TargetTable; /* 5880 */
    uint8_t Reserved6[92];
    uint32_t ChipId; /* 5980 */
} VEXA_HBA;

/* 112 bytes: one parameter descriptor. `Value` is allocated by FW_GetMem
 * in the descriptor's value type; validate checks it, apply writes it into
 * the firmware initialisation block, read returns the block's value (an
 * address as text into `text`). */
#define VEXA_VALUE_NUMBER 0 /* 32-bit */
#define VEXA_VALUE_ADDRESS 2 /* 16 address bytes */
#define VEXA_VALUE_FLAG 3   /* 8-bit: 1 on, 2 off */
typedef struct _HBA_PARAM {
    char Keyword[32];
    void *Value;        /* 32 */
    uint32_t ValueType; /* 40 */
    uint32_t ChangeKind; /* 44: 1 or 2 */
    uint8_t Reserved0[16];
    int32_t (*Validate)(void);                     /* 64 */
    int32_t (*Apply)(uint8_t *ifw, void *unused);  /* 72 */
    uint32_t (*Read)(uint8_t *ifw, char *text);    /* 80 */
    uint8_t Reserved1[24];
} HBA_PARAM;
#define VEXA_PARAM_COUNT 116

/* The trace settings of the configuration file. */
typedef struct _VEXA_TRACE_CFG {
    uint8_t Reserved0[7500];
    uint32_t TraceToFile; /* 7500 */
    uint8_t Reserved1[12];
    char TraceFileName[256]; /* 7516 */
} VEXA_TRACE_CFG;

/* The option list the configuration file is read into. */
typedef struct _LISTM {
    void *Items;
    uint32_t MaxItems;
    uint32_t KeySize;
    uint32_t ValueSize;
} LISTM;

/* The current statistics records, of unsigned 64-bit counters. */
typedef struct _VEXA_STATS_4010 {
    uint64_t Words[45];
} VEXA_STATS_4010;
typedef struct _VEXA_STATS_4022 {
    uint64_t Words[117];
} VEXA_STATS_4022;
typedef struct _VEXA_STATS_4032 {
    uint64_t Words[131];
} VEXA_STATS_4032;
typedef struct _VEXA_STATS_GEN2 {
    uint64_t Words[130];
} VEXA_STATS_GEN2;

#pragma pack(pop)

extern VEXA_HBA *HBA_hbaTable[VEXA_HBA_SLOTS];
extern HBA_PARAM HBAParam[VEXA_PARAM_COUNT];

/* ---- HBA table; 0 is success ---- */
int32_t HBA_initHBATable(void);
void HBA_cleanup(void);
void HBA_cleanHBATable(void);
int32_t HBATGT_LoadTgtLunInfo(uint32_t instance, uint32_t entry, int32_t withLuns);
int32_t OSD_GetHBACount(uint32_t device, uint32_t *count);
int32_t HBA_setCurrentInstance(uint32_t instance);
int32_t HBA_canReset(uint32_t instance); /* 1: allowed */

/* ---- Port settings ---- */
int32_t FW_GetMem(void **value, uint32_t valueType);
int32_t IPaddToStr(const uint8_t *address, char *text, int32_t family);
/* Makes the core's firmware initialisation block the port's; `resetNeeded`
 * tells whether the port must be reset for it. */
int32_t HBA_SavePort(VEXA_HBA *hba, int32_t *resetNeeded, uint32_t instance);
/* Reads the port's firmware initialisation block into the core's copy. */
int32_t HBA_getHbaIFW(uint32_t instance);

/* ---- Boot code: tests answer nonzero for true, checkBootcodeSupport 0
 * when the boot code may be used ---- */
int32_t checkBootcodeSupport(const VEXA_BOOTCODE_DATA *data);
int32_t hbaVersionCheck_BootcodeDhcp(const VEXA_HBA *hba);
int32_t hbaBootcode_IsEnabled(const VEXA_HBA *hba);
int32_t hbaBootcode_SetBootcode(uint32_t instance, const VEXA_BOOTCODE_INFO *info, int32_t withDhcp);
int32_t HBA_SyncBootcodeDHCP(VEXA_HBA *hba);
int32_t setBootcodeFlags(VEXA_HBA *hba, uint8_t bootMode);
int32_t validateBotcodeUserInput(int32_t tcpDhcp, int32_t oemCard, uint8_t bootMode);
int32_t getTCPDHCP(uint8_t *ifw, void *unused);
int32_t rootPathOn(const VEXA_HBA *hba);
int32_t vendorOn(const VEXA_HBA *hba);
int32_t isYRMCard(const VEXA_HBA *hba);

/* ---- Chip ---- */
int32_t hba_isK4X(uint32_t instance);
int32_t hba_isWennaAdapter(uint32_t instance);
int32_t checkIfZIOSupported(void); /* of the current instance; 0: supported */
int32_t CORE_IsiSCSIGen2ChipSupported(uint32_t chipId);
int32_t HBA_GetCurrentStats4010(uint32_t slot, VEXA_STATS_4010 *stats);
int32_t HBA_GetCurrentStats4022(uint32_t slot, VEXA_STATS_4022 *stats);
int32_t HBA_GetCurrentStats4032(uint32_t slot, VEXA_STATS_4032 *stats);
int32_t HBA_GetCurrentStatsGen2(uint32_t slot, VEXA_STATS_GEN2 *stats);

/* ---- Configuration: "key = value" lines ---- */
int32_t cfg_read_config_file(const char *path, LISTM *list);
int32_t cfg_set_trace_cfg_values(LISTM *list);
VEXA_TRACE_CFG *cfg_get_trace_cfg_values(void);
void trace_set_silent(int32_t silent);
int32_t trace_open_file(const char *name);
int32_t listm_init(LISTM *list, uint32_t maxItems, uint32_t keySize, uint32_t valueSize);
void listm_free(LISTM *list);

#ifdef __cplusplus
}
#define VEXA_STATIC_ASSERT static_assert
#else
#define VEXA_STATIC_ASSERT _Static_assert
#endif

#include <stddef.h>

VEXA_STATIC_ASSERT(sizeof(VEXA_BOOTCODE_DATA) == 192, "boot-code data");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, PriLUN) == 8, "primary LUN");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, SecID) == 16, "secondary id");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, SecLUN) == 24, "secondary LUN");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, State) == 114, "boot-code state");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, VendorID) == 152, "vendor id");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, AltClientID) == 168, "alternate client id");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, VendorIDLength) == 184, "vendor id length");
VEXA_STATIC_ASSERT(offsetof(VEXA_BOOTCODE_DATA, AltClientIDLength) == 188, "client id length");
VEXA_STATIC_ASSERT(sizeof(_MORIX_HBATGTLUNENTRY) == 76, "LUN entry");
VEXA_STATIC_ASSERT(offsetof(_MORIX_HBATGTLUNENTRY, Product) == 11, "LUN product");
VEXA_STATIC_ASSERT(offsetof(_MORIX_HBATGTLUNENTRY, Revision) == 28, "LUN revision");
VEXA_STATIC_ASSERT(offsetof(_MORIX_HBATGTLUNENTRY, Size) == 36, "LUN size");
VEXA_STATIC_ASSERT(offsetof(_MORIX_HBATGTLUNENTRY, Wwuln) == 40, "LUN name");
VEXA_STATIC_ASSERT(sizeof(VEXA_TARGET) == 512, "target record");
VEXA_STATIC_ASSERT(offsetof(VEXA_TARGET, Port) == 110, "target port");
VEXA_STATIC_ASSERT(offsetof(VEXA_TARGET, IPAddress) == 160, "target address");
VEXA_STATIC_ASSERT(offsetof(VEXA_TARGET, Name) == 180, "target name");
VEXA_STATIC_ASSERT(offsetof(VEXA_TARGET, Alias) == 436, "target alias");
VEXA_STATIC_ASSERT(offsetof(VEXA_TARGET, TargetId) == 480, "target id");
VEXA_STATIC_ASSERT(offsetof(VEXA_TARGET, State) == 484, "target state");
VEXA_STATIC_ASSERT(offsetof(VEXA_TARGET, SavedWord) == 496, "target saved word");
VEXA_STATIC_ASSERT(sizeof(_MORIX_HBATGTENTRY) == 48, "target table entry");
VEXA_STATIC_ASSERT(offsetof(_MORIX_HBATGTENTRY, LunCount) == 16, "target LUN count");
VEXA_STATIC_ASSERT(offsetof(_MORIX_HBATGTENTRY, Luns) == 24, "target LUNs");
VEXA_STATIC_ASSERT(sizeof(VEXA_HBA) == 5984, "HBA record");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, Instance) == 4, "HBA instance");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, DeviceInstance) == 16, "HBA device instance");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, Ifw) == 24, "HBA firmware initialisation block");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, SerialNumber) == 60, "HBA serial");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, MACAddress) == 108, "HBA MAC");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, BootcodeInfo) == 5648, "HBA boot-code info");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, BootcodeInfo.BootcodeData) == 5656, "HBA boot-code data");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, TargetTable) == 5880, "HBA target table");
VEXA_STATIC_ASSERT(offsetof(VEXA_HBA, ChipId) == 5980, "HBA chip id");
VEXA_STATIC_ASSERT(sizeof(HBA_PARAM) == 112, "parameter descriptor");
VEXA_STATIC_ASSERT(offsetof(HBA_PARAM, Value) == 32, "descriptor value");
VEXA_STATIC_ASSERT(offsetof(HBA_PARAM, ValueType) == 40, "descriptor value type");
VEXA_STATIC_ASSERT(offsetof(HBA_PARAM, ChangeKind) == 44, "descriptor change kind");
VEXA_STATIC_ASSERT(offsetof(HBA_PARAM, Validate) == 64, "descriptor validate");
VEXA_STATIC_ASSERT(offsetof(HBA_PARAM, Apply) == 72, "descriptor apply");
VEXA_STATIC_ASSERT(offsetof(HBA_PARAM, Read) == 80, "descriptor read");
VEXA_STATIC_ASSERT(offsetof(VEXA_TRACE_CFG, TraceToFile) == 7500, "trace switch");
VEXA_STATIC_ASSERT(offsetof(VEXA_TRACE_CFG, TraceFileName) == 7516, "trace file name");
VEXA_STATIC_ASSERT(sizeof(VEXA_STATS_4010) == 360, "statistics 0x4010");
VEXA_STATIC_ASSERT(sizeof(VEXA_STATS_4022) == 936, "statistics 0x4022");
VEXA_STATIC_ASSERT(sizeof(VEXA_STATS_4032) == 1048, "statistics 0x4032");
VEXA_STATIC_ASSERT(sizeof(VEXA_STATS_GEN2) == 1040, "statistics second generation");

#undef VEXA_STATIC_ASSERT

#endif

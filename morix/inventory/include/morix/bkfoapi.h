/* The failover layer's interface: the records the driver's failover layer and
 * the persistent binding stores exchange, and the failover API over the
 * driver's failover ioctl channel. The records travel to and from the driver
 * as they stand, so their layouts, reserved bytes included, are fixed. */
#ifndef MORIX_BKFOAPI_H
#define MORIX_BKFOAPI_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Failover capability codes (ISDFoGetFoCapability). */
#define FO_CAPABILITY_NONE 0x30000002u
#define FO_CAPABILITY_TARGET 0x30000003u
#define FO_CAPABILITY_LUN 0x30000004u

/* Version of this failover API: one byte each of 3.0.1 build 9. */
#define FO_API_VERSION 0x03000109u

/* Command words of the failover ioctl channel (read and write, 116-byte
 * header, type 0x79). */
#define FO_CC_GET_PARAMS 0xc07479c8u
#define FO_CC_SET_PARAMS 0xc07479c9u
#define FO_CC_GET_PATHS 0xc07479cau
#define FO_CC_SET_CURRENT_PATH 0xc07479cbu
#define FO_CC_GET_STATS 0xc07479ccu
#define FO_CC_RESET_STATS 0xc07479cdu
#define FO_CC_GET_LUN_DATA 0xc07479ceu
#define FO_CC_SET_LUN_DATA 0xc07479cfu
#define FO_CC_GET_TARGET_DATA 0xc07479d0u
#define FO_CC_SET_TARGET_DATA 0xc07479d1u
#define FO_CC_GET_FO_DRIVER_VERSION 0xc07479d2u
#define FO_CC_GET_LB_POLICY 0xc07479d3u
#define FO_CC_SET_LB_POLICY 0xc07479d4u

/* Lists hold this many target entries; the store's working set this many
 * adapter slots. */
#define FO_LIST_ENTRIES 256
#define FO_MAX_LUNS 4096
#define FO_HBA_SLOTS 32

/* Bits of a LUN flag byte (TGT_LUN_DATA_ENTRY.Data). */
#define FO_LUN_ENABLED 0x80u
#define FO_LUN_PREFERRED 0x40u

/* Bits of a target's control byte (FoPortSummaryEntry.Control). */
#define FO_CONTROL_NO_PREFERRED 0x40u
#define FO_CONTROL_BY_PORT_NAME 0x10u

#pragma pack(push, 1)

/* LUN masks of one target path. */
typedef struct _TGT_LUN_DATA_ENTRY {
    uint8_t NodeName[8];
    uint8_t PortName[8]; /* all zero: empty entry */
    uint16_t LunCount;
    uint8_t BusNumber; /* path index of this target path */
    uint8_t TargetId;  /* target number */
    uint8_t DevType;
    uint8_t LoopId;
    uint16_t Reserved3;
    uint8_t PortId[4];
    uint32_t Reserved5;
    uint8_t Data[FO_MAX_LUNS]; /* one flag byte per LUN */
} TGT_LUN_DATA_ENTRY;

/* LUN masks per target ("FoLunDataList" in log texts). */
typedef struct _TGT_LUN_DATA_LIST {
    uint16_t Version;
    uint16_t EntryCount; /* valid entries, at most 256 */
    uint32_t Reserved1;
    uint32_t Reserved2;
    uint32_t Reserved3;
    uint32_t Reserved4;
    uint32_t Reserved5;
    uint32_t Reserved6;
    uint32_t Reserved7;
    TGT_LUN_DATA_ENTRY DataEntry[FO_LIST_ENTRIES];
} TGT_LUN_DATA_LIST;

/* Binding data of one target path. */
typedef struct _FoPortSummaryEntry {
    uint8_t Reserved0[2];
    uint8_t BusNumber; /* path index */
    uint8_t TargetId;  /* target number */
    uint8_t Reserved4[4];
    uint8_t Control; /* FO_CONTROL_* bits */
    uint8_t Reserved9[3];
    uint8_t PortId[3]; /* 24-bit FC port id, high byte first */
    uint8_t Reserved15;
    uint8_t NodeName[8];
    uint8_t PortName[8]; /* all zero: empty entry */
} FoPortSummaryEntry;

/* Target binding data ("FoPortSummaryList" in log texts). */
typedef struct _FoPortSummaryList {
    uint16_t Reserved0;
    uint16_t EntryCount;
    uint8_t Reserved4[28];
    FoPortSummaryEntry Entry[FO_LIST_ENTRIES];
} FoPortSummaryList;

/* Failover system parameters. Only FailoverMode has a meaning to this
 * library; the other fields are passed through as they stand, and Unused7,
 * Unused35 and Unused42 carry nothing. */
typedef struct _FoSysParams {
    uint32_t Param0;
    uint8_t Param4[3];
    uint8_t Unused7;
    uint32_t FailoverMode;
    uint8_t Param12[4];
    uint8_t Reserved16[16];
    uint8_t Param32[3];
    uint8_t Unused35;
    uint16_t Param36[2];
    uint8_t Param40[2];
    uint8_t Unused42[2];
    uint8_t Param44[16];
    uint8_t Reserved60[4];
} FoSysParams;

/* Address types of FoPathAddress. */
#define FO_ADDRESS_NODE_NAME 1
#define FO_ADDRESS_PORT_NAME 2
#define FO_ADDRESS_PORT_ID 3
#define FO_ADDRESS_BUS_TARGET 4

/* Names one target and LUN for the path operations. */
typedef struct _FoPathAddress {
    uint8_t HbaInstance;
    uint8_t Reserved1;
    uint16_t AddressType; /* FO_ADDRESS_* */
    uint8_t Address[8];   /* name, port id (3 bytes) or bus then target (2 x u16) */
    uint16_t Lun;
    uint8_t PathSelect[2]; /* ISDFoSetCurrentPath only */
} FoPathAddress;

/* One path of a target. */
typedef struct _FoPathEntry {
    uint8_t Reserved0[4];
    uint8_t HbaInstance;
    uint8_t PortName[8];
    uint8_t Reserved13[15];
} FoPathEntry;

/* Answer of ISDFoGetPaths. */
typedef struct _FoPathInfo {
    uint8_t HbaInstance;
    uint8_t Reserved1[35];
    uint8_t AnswerByte1;
    uint8_t Reserved37;
    uint8_t AnswerByte2;
    uint8_t Reserved39;
    uint8_t CurrentPath[FO_MAX_LUNS]; /* per LUN: index into Paths, 255 = none */
    FoPathEntry Paths[FO_LIST_ENTRIES];
    uint8_t Reserved11304[16];
} FoPathInfo;

/* Answer of ISDFoGetFoDriverVersion. */
typedef struct _FoDriverVersion {
    uint8_t Version[3]; /* major, minor, patch */
    uint8_t Reserved3;
    char VersionText[32]; /* not necessarily terminated */
} FoDriverVersion;

/* The adapter identity every failover call takes: node name, then port
 * name of the adapter port, then its model text; zero-filled. Only the two
 * names are read. */
typedef struct _FoAdapterKey {
    uint8_t NodeName[8];
    uint8_t PortName[8];
    char Model[32];
    uint8_t Reserved48[80];
} FoAdapterKey;

#pragma pack(pop)

/* One adapter slot of the store's working set. */
typedef struct _HbaDataEntry {
    uint8_t Reserved0[8];
    uint8_t AdapterPortName[8]; /* all zero: free slot */
    FoPortSummaryList *PortSummary;
    TGT_LUN_DATA_LIST *LunDataList;
} HbaDataEntry;

/* The store's working set: one slot per adapter number of the store text. */
typedef struct _HbaDataList {
    HbaDataEntry Entry[FO_HBA_SLOTS];
} HbaDataList;

/* Sends one failover command; answers 0 or an SD status. */
MORIX_EXPORT uint32_t BkFailOverDeviceIoControl(int handle, uint32_t command, uint16_t subcode, void *request,
                                                uint32_t request_length, void *answer, uint32_t answer_length,
                                                uint32_t *returned_length);

/* 1 when the port's driver supports the new-form store. */
MORIX_EXPORT uint8_t bkapi_hba_support_new_cfg_store(int handle, uint16_t instance);
/* 1 when an adapter of the driver module supports the new-form store;
 * *present 1 when any legacy record names the module. */
MORIX_EXPORT uint8_t bkapi_drvr_support_new_cfg_store(const char *module, uint8_t *present);

MORIX_EXPORT uint32_t ISDFoGetSysParams(int handle, FoSysParams *params, uint16_t unused);
MORIX_EXPORT uint32_t ISDFoSetSysParams(int handle, const FoSysParams *params, uint16_t unused);
MORIX_EXPORT uint32_t ISDFoGetPaths(int handle, const FoPathAddress *address, FoPathInfo *info, uint16_t unused);
MORIX_EXPORT uint32_t ISDFoSetCurrentPath(int handle, const FoPathAddress *address, uint16_t unused);
MORIX_EXPORT uint32_t ISDFoGetStatistics(int handle, uint16_t instance, void *buffer);
MORIX_EXPORT uint32_t ISDFoResetStatistics(int handle, uint16_t instance);
MORIX_EXPORT uint32_t ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey *names, TGT_LUN_DATA_LIST *list,
                                      uint16_t persistent);
MORIX_EXPORT uint32_t ISDFoSetLunData(int handle, uint16_t instance, const FoAdapterKey *names,
                                      const TGT_LUN_DATA_LIST *list, uint16_t persistent);
MORIX_EXPORT uint32_t ISDFoGetTargetData(int handle, uint16_t instance, const FoAdapterKey *names,
                                         FoPortSummaryList *list, uint16_t persistent);
MORIX_EXPORT uint32_t ISDFoSetTargetData(int handle, uint16_t instance, const FoAdapterKey *names,
                                         const FoPortSummaryList *list, uint16_t persistent);
/* Always FO_API_VERSION; writes "3.0.1 build9" (cut to size, terminated)
 * when given a buffer. */
MORIX_EXPORT uint32_t ISDFoGetApiVersion(char *buffer, uint32_t size);
MORIX_EXPORT uint32_t ISDFoGetFoDriverVersion(int handle, FoDriverVersion *version);
MORIX_EXPORT uint32_t ISDFoGetFoCapability(int handle, uint32_t *capability);

#ifdef __cplusplus
}

static_assert(sizeof(TGT_LUN_DATA_ENTRY) == 4128);
static_assert(offsetof(TGT_LUN_DATA_ENTRY, BusNumber) == 18 && offsetof(TGT_LUN_DATA_ENTRY, TargetId) == 19);
static_assert(offsetof(TGT_LUN_DATA_ENTRY, PortId) == 24 && offsetof(TGT_LUN_DATA_ENTRY, Data) == 32);
static_assert(offsetof(TGT_LUN_DATA_LIST, DataEntry) == 32);
static_assert(sizeof(TGT_LUN_DATA_LIST) == 1056800);
static_assert(sizeof(FoPortSummaryEntry) == 32);
static_assert(offsetof(FoPortSummaryEntry, Control) == 8 && offsetof(FoPortSummaryEntry, PortId) == 12);
static_assert(offsetof(FoPortSummaryEntry, NodeName) == 16 && offsetof(FoPortSummaryEntry, PortName) == 24);
static_assert(offsetof(FoPortSummaryList, EntryCount) == 2 && offsetof(FoPortSummaryList, Entry) == 32);
static_assert(sizeof(FoPortSummaryList) == 8224);
static_assert(sizeof(FoSysParams) == 64);
static_assert(offsetof(FoSysParams, FailoverMode) == 8 && offsetof(FoSysParams, Param32) == 32);
static_assert(offsetof(FoSysParams, Param36) == 36 && offsetof(FoSysParams, Param44) == 44);
static_assert(sizeof(FoPathAddress) == 16);
static_assert(offsetof(FoPathAddress, Address) == 4 && offsetof(FoPathAddress, Lun) == 12);
static_assert(sizeof(FoPathEntry) == 28 && offsetof(FoPathEntry, PortName) == 5);
static_assert(offsetof(FoPathInfo, AnswerByte1) == 36 && offsetof(FoPathInfo, AnswerByte2) == 38);
static_assert(offsetof(FoPathInfo, CurrentPath) == 40 && offsetof(FoPathInfo, Paths) == 4136);
static_assert(sizeof(FoPathInfo) == 11320);
static_assert(sizeof(FoDriverVersion) == 36 && offsetof(FoDriverVersion, VersionText) == 4);
static_assert(sizeof(FoAdapterKey) == 128 && offsetof(FoAdapterKey, PortName) == 8);
static_assert(offsetof(HbaDataEntry, AdapterPortName) == 8 && offsetof(HbaDataEntry, PortSummary) == 16);
static_assert(sizeof(HbaDataEntry) == 16 + 2 * sizeof(void *));
static_assert(sizeof(HbaDataList) == FO_HBA_SLOTS * sizeof(HbaDataEntry));
#endif

#endif

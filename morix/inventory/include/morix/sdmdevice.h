/* The device database's record of one FC adapter port and the two device
 * lists (core list in instance order, tool list by adapter serial number). */
#ifndef MORIX_SDMDEVICE_H
#define MORIX_SDMDEVICE_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags word bits. */
#define SDM_FLAG_TARGET_FAILOVER 0x08000000u /* bit 27 */
#define SDM_FLAG_LUN_FAILOVER 0x04000000u    /* bit 26 */

/* Beacon word values (the FC library's beacon-control value). */
#define SDM_BEACON_ON 0x01ED0017u
#define SDM_BEACON_OFF 0x01ED00FFu

/* Bytes of the cached NVRAM images. */
#define SDM_NVRAM_SIZE 512u

typedef struct _SDMLun {
    uint16_t LunNumber;
    struct _SDMLun *next;
} SDMLun;

/* One discovered target; the discovered-target property comes first. */
typedef struct _SDMTarget {
    DISCTARGETPROPERTY DiscTargetProperty;
    SDMLun *lunHead;
    struct _SDMTarget *next;
} SDMTarget;

typedef struct _SDMDevice {
    uint32_t Status;      /* status and notification word */
    int DeviceHandle;     /* SD handle */
    uint32_t Instance;    /* SD instance number */
    uint16_t PortNumber;  /* port number on the adapter, from 1 */
    uint16_t Reserved0;
    CHIPPROPERTY DeviceChipProperty;
    DRIVERPROPERTY DeviceDriverProperty;
    DEVICENODEPROPERTY DeviceNodeProperty;
    DEVICEPORTPROPERTY DevicePortProperty;
    uint8_t DeviceInitialNVRAM[SDM_NVRAM_SIZE];
    uint8_t DeviceCurrentNVRAM[SDM_NVRAM_SIZE];
    uint32_t Flags;       /* failover and event flags */
    uint32_t Beacon;      /* beacon-control value */
    char SerialNumber[32];
    uint32_t TargetCount;
    SDMTarget *targetHead;
    struct _SDMDevice *prev;
    struct _SDMDevice *next;
} SDMDevice;

typedef struct _SDMDeviceList {
    uint32_t count;
    SDMDevice *head;
    SDMDevice *tail;
} SDMDeviceList;

/* The core device list; built through the SD API on first use. Never null. */
MORIX_EXPORT SDMDeviceList *GetDeviceList(void);
/* The tool's device list `g_MyDeviceList`: the same ports sorted by adapter
 * serial number. Never null. */
MORIX_EXPORT SDMDeviceList *GetMyDeviceList(void);
MORIX_EXPORT extern SDMDeviceList g_MyDeviceList;

/* Rebuilds both lists (and the adapter-entry list) from the SD API: opens
 * instances 0 to 4095 until the library reports "Device not found". Returns
 * the number of ports found. */
MORIX_EXPORT int CoreRebuildDeviceDatabase(void);
/* Frees both lists and closes their SD handles. */
MORIX_EXPORT void CoreFreeDeviceDatabase(void);

/* The OEM's 8 Gb mezzanine classification: 1 for SubSystemID 0x0165, 2 to 7
 * for the other mezzanine models, 0 otherwise and for null. */
MORIX_EXPORT uint32_t isYRM8GMezzHBA(const SDMDevice *device);

/* 1 when any entry of the tool's adapter-entry list is supported, else 0. */
MORIX_EXPORT int DetectSupportedAdapter(void);

/* The server maker's adapters: 1 its 2 Gb/4 Gb list, 2 its 8 Gb HBA/CNA
 * list, 0 otherwise and for null. */
MORIX_EXPORT uint32_t isULMOHBA(const SDMDevice *device);
/* 1 for an FCoE function (interface type 4), else 0. */
MORIX_EXPORT uint32_t isFCOeHBA(const SDMDevice *device);
/* Writes the adapter's serial number into `buffer` (32 bytes): "N/A" for a
 * null device; the VPD "SN" value for an adapter without one on chip types
 * above 7. */
MORIX_EXPORT void GetAdapterSerialNo(const SDMDevice *device, char *buffer);
/* The core list's record with this port WWN (8 bytes), or null. */
MORIX_EXPORT SDMDevice *FindSDMAPIAdapterByWWPN(const uint8_t *wwpn);
/* The first target of the core list with this port name (and node name
 * when not null), or null. */
MORIX_EXPORT SDMTarget *FindTargetInTargetListPrim(const uint8_t *nodeName, const uint8_t *portName);
/* Shows the adapter header line through the console sink. */
MORIX_EXPORT void PrintHBAHeader(const SDMDevice *device);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(offsetof(SDMDevice, Status) == 0);
static_assert(offsetof(SDMDevice, DeviceHandle) == 4);
static_assert(offsetof(SDMDevice, Instance) == 8);
static_assert(sizeof(DEVICEPORTPROPERTY) == 148);
static_assert(sizeof(((SDMDevice *)nullptr)->DeviceCurrentNVRAM) == 512);
static_assert(offsetof(SDMTarget, DiscTargetProperty) == 0);
static_assert(sizeof(SDMDeviceList) == 24);
#endif

#endif

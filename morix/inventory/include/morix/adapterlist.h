/* The adapter-entry list: the tool's own view of every physical FC port,
 * FCoE function and NPIV virtual port of the tool device list, with what the
 * tool decided about it (supported or not, description, link text, QoS
 * settings, the port names of its virtual ports). */
#ifndef MORIX_ADAPTERLIST_H
#define MORIX_ADAPTERLIST_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Virtual-port ids 0 to 125: one port-name slot each. */
#define ADAPTER_VPORT_SLOTS 126
#define ADAPTER_WWN_SIZE 8

/* Interface types of an entry. */
#define ADAPTER_INTERFACE_PHYSICAL 1
#define ADAPTER_INTERFACE_VIRTUAL 3
#define ADAPTER_INTERFACE_FCOE 4

/* Neutral values of the accessors for a null device or a port without entry. */
#define ADAPTER_NO_OS_INSTANCE 255
#define ADAPTER_NO_BEACON_STATE 0x1ED00FFu
#define ADAPTER_BEACON_NOT_STORED 242
/* A virtual port given where a physical one is needed. */
#define ADAPTER_IS_VIRTUAL_PORT 286

/* One port. Allocated zero-filled by CreateNewAdapter and freed only by
 * DeleteAdapter, which frees each non-null VPortWWPN buffer (8 bytes from
 * malloc/calloc) first. Text fields may fill their arrays unterminated. */
typedef struct _AdapterListEntry {
    uint32_t Instance;     /* SD instance of the port's device record */
    uint32_t OSInstance;   /* left 0 */
    uint32_t PhysicalPort; /* the port's number on its adapter */
    uint32_t DeviceHandle; /* the device record's SD handle */
    uint8_t CfgState;      /* mark of the virtual-port commands: 0 or 1 */
    uint8_t PciDeviceNumber;
    uint8_t PciBusNumber;
    uint8_t PciFunctionNumber;
    uint32_t BeaconState;
    uint32_t EnableStatus;   /* 1 when the adapter is supported for the tool */
    uint16_t ChipGeneration; /* 1 for chip types 0 to 7, else 2 */
    uint16_t vPortId;        /* a virtual port's id; on a physical port the last one stored */
    uint16_t SSVID;
    uint16_t SSDID;
    uint16_t DeviceID;
    uint16_t ChipType;
    uint8_t WWNN[ADAPTER_WWN_SIZE];
    uint8_t WWPN[ADAPTER_WWN_SIZE];
    uint8_t ENodeMacAddress[6];
    char Model[32];
    char SerialNumber[32]; /* shared by all ports of one adapter */
    char WWPNText[24];
    char WWNNText[24];
    char Description[128];
    uint8_t PortID[3];         /* domain, area, port */
    uint16_t InterfaceType;    /* ADAPTER_INTERFACE_* */
    uint16_t BoundvSANId;      /* 0xFFFF when none */
    uint16_t QoSType;          /* 0 by priority, 1 by bandwidth */
    uint16_t QoSBandwidthType; /* 1 percentage, 2 speed */
    uint16_t QoSSettingLock;
    uint16_t QoSSettingEnable; /* 2: a virtual port beyond the QoS-capable ones */
    uint16_t QoSVal;
    uint32_t PortSpeed;                      /* Gb/s, virtual ports */
    uint8_t *VPortWWPN[ADAPTER_VPORT_SLOTS]; /* all null, or one 8-byte buffer per id */
    char Status[32];                         /* link-status text */
    uint32_t FlashAccessState;
    struct _AdapterListEntry *Next;
    struct _AdapterListEntry *Prev;
} AdapterListEntry;

/* The list head of g_AdapterList. */
typedef struct _AdapterList {
    uint32_t Count;
    AdapterListEntry *Head;
    AdapterListEntry *Tail;
} AdapterList;

/* The element SortVirtualPortArray sorts. */
typedef struct _VirtualPortArrayEntry {
    uint32_t Instance;
    uint32_t vPortId;
    uint8_t WWPN[ADAPTER_WWN_SIZE];
    uint8_t Unused[8]; /* not read by the comparisons */
    uint8_t PortID[3];
} VirtualPortArrayEntry;

/* SortVirtualPortArray keys; any other key sorts by Instance. */
#define VPORT_SORT_BY_PORT_NAME 1
#define VPORT_SORT_BY_PORT_ID 2
#define VPORT_SORT_BY_VPORT_ID 3

/* List head and records. */
MORIX_EXPORT AdapterList *GetAdapterList(void);
MORIX_EXPORT uint32_t GetCountOfEntryInAdapterList(void);
/* Empties the head without freeing anything. */
MORIX_EXPORT void InitAdapterList(void);
/* A zero-filled entry with null links, or null when memory is short. */
MORIX_EXPORT AdapterListEntry *CreateNewAdapter(void);
/* Frees the entry's port-name buffers, then the entry (not unlinked); 0, or
 * 8 for null. */
MORIX_EXPORT int DeleteAdapter(AdapterListEntry *entry);
/* Deletes every entry and empties the head; 0. */
MORIX_EXPORT int RemoveAllAdaptersFromAdapterList(void);

/* Insertion and removal: 0, or -1 when refused. */
/* Links the caller's entry itself at its place in port-name order; refused
 * for null or an already listed (WWNN, WWPN) pair. */
MORIX_EXPORT int AddAdapterToAdapterList(AdapterListEntry *entry);
/* Appends a copy at the tail. On success the copy owns the given entry's
 * port-name buffers (its slots are cleared), so the caller frees only the
 * given entry; when refused the given entry keeps them. */
MORIX_EXPORT int AddNewAdapterToAdapterList(AdapterListEntry *entry);
/* Unlinks and deletes the listed entry with the same WWNN and WWPN. */
MORIX_EXPORT int DeleteAdapterNodeFromAdapterList(const AdapterListEntry *entry);
/* The order of two entries for the sorted insertion: > 0 when `added`
 * goes before `listed`; 0 when either is null. */
MORIX_EXPORT int FindLocationInAdapterEntryList(const AdapterListEntry *listed, const AdapterListEntry *added);
/* Families of converged adapters whose ports list in descending order. */
MORIX_EXPORT uint32_t isK4XAdapter(const AdapterListEntry *entry);
MORIX_EXPORT uint32_t isWennaAdapter(const AdapterListEntry *entry);

/* Finders: null when nothing matches; the first match in list order wins. */
/* `entry` itself when an entry with its (WWNN, WWPN) is listed. */
MORIX_EXPORT AdapterListEntry *FindAdapterInAdapterList(AdapterListEntry *entry);
MORIX_EXPORT AdapterListEntry *FindAdapterInAdapterListBySDMDevice(const SDMDevice *device);
MORIX_EXPORT AdapterListEntry *FindAdapterInAdapterListByWWN(const uint8_t *wwpn);
MORIX_EXPORT AdapterListEntry *FindVirtualPortInAdapterListByVPortID(uint32_t id);
/* The first entry of the same adapter (serial number) that is no virtual port. */
MORIX_EXPORT AdapterListEntry *FindPhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterListEntry *entry);
/* That entry's core device record. */
MORIX_EXPORT SDMDevice *FindPhysicalPortByVirtualPortInAdapterList(const AdapterListEntry *entry);
/* The device's entry (serial number and both names); refreshes its vPortId
 * (virtual ports) and PhysicalPort. */
MORIX_EXPORT AdapterListEntry *FindAndUpdateAdapterInAdapterListBySDMDevice(const SDMDevice *device);
/* The tool device list's record with the entry's names. */
MORIX_EXPORT SDMDevice *FindDeviceInDeviceListByAdapterEntry(const AdapterListEntry *entry);
/* The core device list's record with this instance. */
MORIX_EXPORT SDMDevice *FindSDMDeviceInSDMDeviceList(uint32_t instance);
/* Unlinks and frees the tool-list copy with the device's names; the core
 * record, its targets and its handle stay. 0, or -1 when none matches. */
MORIX_EXPORT int DeleteSDMDeviceFromSDMDeviceList(const SDMDevice *device);

/* The adapter serial number (buffer of at least 32 bytes): the entry's, else
 * the one GetSerialNo reads; "N/A" for a null device. */
MORIX_EXPORT void GetAdapterSerialNo(const SDMDevice *device, char *buffer);

/* Updates. */
MORIX_EXPORT AdapterListEntry *UpdateAdapterEntryInAdapterList(const AdapterListEntry *entry);
MORIX_EXPORT AdapterListEntry *UpdatePhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterListEntry *vport);
/* Copies the record into the listed entry of the same serial number and
 * names (not the links, not the port-name buffers), then sets CfgState to
 * `value` when `set` is non-zero, else toggles it. 0; 8 for null. */
MORIX_EXPORT int UpdateAdapterEntryNodeInAdapterList(const AdapterListEntry *entry, uint8_t value, uint8_t set);
MORIX_EXPORT int UpdateAllAdapterEntryNodesInAdapterList(const SDMDevice *device, uint8_t value);
MORIX_EXPORT int CheckAdapterEntryConfigStatusInAdapterList(const SDMDevice *device);
MORIX_EXPORT int CheckvPortConfigStatusInAdapterList(const SDMDevice *device, uint8_t state);
MORIX_EXPORT int UpdateAdapterEntryList(const SDMDevice *device);
/* Stores the port names of the port's virtual ports, asked of the FC
 * library by id, in the entry's buffers. 0; 8 for a null device, 286 for a
 * virtual port. */
MORIX_EXPORT int UpdatePhysicalAdapterEntryVportArray(const SDMDevice *device, AdapterListEntry *entry);
MORIX_EXPORT int UpdateAdapterEntryVportList(AdapterListEntry *entry);
MORIX_EXPORT int UpdateFlashAccessAdapterEntry(const SDMDevice *device, uint32_t state);

/* Entry accessors by device record. */
/* Writes the entry's description (at most min(size, 128) - 1 characters and
 * a terminator); "N/A" for a null device; -1 for a null destination, else 0. */
MORIX_EXPORT int GetAdapterDescription(const SDMDevice *device, char *dst, uint32_t size);
MORIX_EXPORT uint16_t GetAdapterOSInstance(const SDMDevice *device);
MORIX_EXPORT uint32_t GetAdapterBeaconState(const SDMDevice *device);
MORIX_EXPORT int UpdateAdapterBeaconState(const SDMDevice *device, uint32_t state);

/* Support queries. */
/* 1 when the device's entry is enabled (its ChipType stored through
 * `chipType`), else 0. */
MORIX_EXPORT int isAdapterSupported(const SDMDevice *device, uint16_t *chipType);
MORIX_EXPORT int DetectSupportedAdapter(void);
/* The tool event thread's configuration-changed flag (g_localConfigChange). */
MORIX_EXPORT int GetConfigChangeStatus(void);

/* Sorting. */
MORIX_EXPORT int CompareAdapterEntryWWPN(const AdapterListEntry *a, const AdapterListEntry *b);
/* Comparisons of two VirtualPortArrayEntry elements (qsort style). */
MORIX_EXPORT int ComparePortName(const void *a, const void *b);
MORIX_EXPORT int ComparePortID(const void *a, const void *b);
MORIX_EXPORT int CompareVportId(const void *a, const void *b);
MORIX_EXPORT int CompareInstanceNumber(const void *a, const void *b);
MORIX_EXPORT void SortVirtualPortArray(VirtualPortArrayEntry *array, uint32_t count, uint32_t key);

/* QoS and setting texts: a null `dst` is returned as it is; otherwise `dst`
 * is cleared over `size` bytes, the text written within them (terminated)
 * and `dst` returned. */
MORIX_EXPORT char *GetAdapterQoSType(uint16_t value, char *dst, uint32_t size);
MORIX_EXPORT char *GetAdapterLock(uint16_t value, char *dst, uint32_t size);
MORIX_EXPORT char *GetAdapterEnable(uint16_t value, char *dst, uint32_t size);
MORIX_EXPORT char *GetAdapterQoSValue(uint16_t qosType, uint16_t bandwidthType, uint16_t value, uint32_t portSpeed,
                                      char *dst, uint32_t size);

#ifdef __cplusplus
}

#include <cstddef>
// The fabric subsystem reads entries by these places; keep them.
static_assert(offsetof(AdapterListEntry, CfgState) == 16);
static_assert(offsetof(AdapterListEntry, vPortId) == 30);
static_assert(offsetof(AdapterListEntry, WWNN) == 40 && offsetof(AdapterListEntry, WWPN) == 48);
static_assert(offsetof(AdapterListEntry, Model) == 62);
static_assert(offsetof(AdapterListEntry, SerialNumber) == 94);
static_assert(offsetof(AdapterListEntry, Description) == 174);
static_assert(offsetof(AdapterListEntry, PortID) == 302 && offsetof(AdapterListEntry, InterfaceType) == 306);
static_assert(offsetof(AdapterListEntry, QoSVal) == 318 && offsetof(AdapterListEntry, PortSpeed) == 320);
static_assert(offsetof(AdapterListEntry, VPortWWPN) == 328);
static_assert(offsetof(AdapterListEntry, Status) == 328 + ADAPTER_VPORT_SLOTS * sizeof(void *));
static_assert(offsetof(AdapterListEntry, Next) == 1376 && sizeof(AdapterListEntry) == 1392);
static_assert(offsetof(VirtualPortArrayEntry, WWPN) == 8 && offsetof(VirtualPortArrayEntry, PortID) == 24);
static_assert(sizeof(VirtualPortArrayEntry) == 28);
#endif

#endif

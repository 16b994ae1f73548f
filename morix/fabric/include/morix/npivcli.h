/* Virtual ports (NPIV) of a physical FC port: the port names of new virtual
 * ports, the port-name test that every virtual-port slot is read through,
 * the lookups of a virtual port by its id through the FC library and among
 * the core device records, the listings, the per-port virtual-port limit and
 * the user's virtual-port request. */
#ifndef MORIX_NPIVCLI_H
#define MORIX_NPIVCLI_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_port.h"
#include "morix/adapterlist.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Virtual-port indexes a physical port can carry. */
#define MORIX_MAX_VPORTS 126
/* The limit once the inventory has seen the driver. */
#define MORIX_DRIVER_MAX_VPORTS 63

/* Command types of the user's request (iCmdType). */
#define VPORT_CMD_LIST 0
#define VPORT_CMD_CREATE 1
#define VPORT_CMD_DELETE 2
#define VPORT_CMD_QOS_VIEW 3
#define VPORT_CMD_BIND 4
#define VPORT_CMD_UNBIND 5
#define VPORT_CMD_UNUSED 6

/* Generation types of the user's request (iGenType). */
#define VPORT_GEN_ALL 0   /* all virtual ports, or the automatic choice */
#define VPORT_GEN_GIVEN 1 /* the user's byte (create) or port name */
#define VPORT_GEN_COUNT 2 /* a count of virtual ports to create */

/* populateVPortWWNArray modes. */
#define VPORT_CHOICE_SEQUENTIAL 0
#define VPORT_CHOICE_RANDOM 1
#define VPORT_CHOICE_USER_BYTE 2

/* The user's virtual-port request, filled by the command parsers and kept
 * across commands until FreeUserVportOptions. */
typedef struct _UserVPortOption {
    int32_t iGenType;    /* 0 all or automatic, 1 a given value, 2 a count */
    int32_t iCmdType;    /* 0 list, 1 create, 2 delete, 3 QoS view, 4 bind, 5 unbind */
    int32_t iVSANNumber; /* 0 to 127, bind and unbind */
    uint8_t WWPNByte;    /* the user's second port-name byte, create */
    uint8_t NodeName[8];
    uint8_t PortName[8];
    int32_t iVPortCount; /* virtual ports to create */
} UserVPortOption;

/* Null until a parser runs. */
MORIX_EXPORT extern UserVPortOption *g_UserVPortOption;
/* Frees the request and clears g_UserVPortOption. */
MORIX_EXPORT void FreeUserVportOptions(void);
/* Stores a parsed request (allocated zero-filled when there is none):
 * iCmdType, iGenType, iVPortCount 1, and by command the 8-byte `value`
 * (may be null for generation 0): list given: both names; create given:
 * WWPNByte = value[0]; delete and QoS view given, bind, unbind and 6: the
 * port name. 0, or 115 when memory runs out. */
MORIX_EXPORT int AddUserVPortParameters(int32_t cmdType, int32_t genType, const uint8_t *value);
/* One command word: "all" or a port name (list, delete, QoS view), "auto"
 * or the user's byte as up to 4 hexadecimal digits (create), a port name
 * (bind, unbind, 6). 0; 115 no memory; 282 invalid text (also null) or
 * command; 287 a byte value 0 to 3. */
MORIX_EXPORT int ParseVportParameters(int32_t cmdType, const char *text);
/* Two command words: create or delete "auto" with a count ("max" or 1 to
 * 63; else -1), bind or unbind a port name with a VSAN number. 0, -1, 115,
 * or the result of the one-word parsers. */
MORIX_EXPORT int ParseVportParametersEx(int32_t cmdType, const char *first, const char *second);
/* The VSAN number of bind and unbind (decimal, below 128, into the
 * request's iVSANNumber) or of the QoS view ("all" sets bAllVF, a number
 * goes into g_vSANNumber). 0, or -1 for an invalid text; other commands: 0. */
MORIX_EXPORT int ParseVSANParameters(int32_t cmdType, const char *text);
/* The QoS view's selection. */
MORIX_EXPORT extern int32_t g_vSANNumber;
MORIX_EXPORT extern int32_t bAllVF;

/* The second port-name bytes chosen for a batch of new virtual ports: 126
 * slots, -1 when free. */
MORIX_EXPORT extern int32_t g_VPortWWNs[MORIX_MAX_VPORTS];
MORIX_EXPORT void initVPortWWNArray(void);
/* Frees the slot when it holds `byte`. */
MORIX_EXPORT void resetVPortWWNArray(int32_t slot, int32_t byte);
MORIX_EXPORT uint32_t GetNumberOfVPortWWN(void);
/* The array itself: read it before the next batch. */
MORIX_EXPORT int32_t *GetVPortWWNArray(void);
/* 1 when no slot below `limit` holds `byte`, or the first that does is
 * `slot`; else 0. */
MORIX_EXPORT int isUniqueValInArray(int32_t slot, int32_t byte, int32_t limit);
/* Stores `byte` in `slot` when it is below `limit` and 126; else -1. */
MORIX_EXPORT int updateVPortWWNArray(int32_t slot, int32_t byte, int32_t limit);
/* Chooses `count` second bytes (not 0 to 3, not in the batch, not making a
 * listed port name) for the physical port name into slots 0 to count - 1:
 * VPORT_CHOICE_* mode. Each slot tries each byte at most once; a slot
 * without a byte ends the batch. 0 when a slot was filled, else -1. */
MORIX_EXPORT int populateVPortWWNArray(const uint8_t *physicalWwpn, int32_t count, int32_t limit, int32_t mode);
/* 1 when no adapter entry has this port name, else 0. */
MORIX_EXPORT int isUniqueVirtualPortWWPN(const uint8_t *wwpn);
/* The port name (and node name: the same bytes) of one new virtual port of
 * the physical port: its port name with byte 1 the user's byte (generation
 * 1) or a free one. 0; 8 for a null device (output zeroed); 293 when the
 * user's byte is reserved or in use (output: the refused name) or no byte
 * is free (output zeroed). `portName` selects which name is meant; both
 * are written the same. */
MORIX_EXPORT int GenerateVPortWWN(const SDMDevice *device, uint8_t *output, int portName);
/* How many more virtual ports the physical port can take: the limit minus
 * the set port names of its entry's slots 0 to the limit. */
MORIX_EXPORT uint32_t GetNumberOfAvailableVports(const SDMDevice *device);

/* Virtual ports a physical port may carry: MORIX_MAX_VPORTS at load. */
MORIX_EXPORT extern int32_t g_MaxNoVPorts;
MORIX_EXPORT int32_t GetMaxSupportedNoVports(void);
MORIX_EXPORT void SetMaxSupportedNoVports(int32_t count);
/* Lowers the limit to MORIX_DRIVER_MAX_VPORTS whatever the device and
 * driver version (both may be null). */
MORIX_EXPORT void SetMaxSupportedVPortsByDriver(const SDMDevice *device, const char *driverVersion);
/* The current limit (logged); the device is not read. */
MORIX_EXPORT int32_t GetMaxVports(const SDMDevice *device);

/* 0 for an unset port name (eight '0' characters, eight 0x00 or eight 0xFF
 * bytes) and for null, else 1. */
MORIX_EXPORT int IsWwpnValid(const uint8_t *wwpn);

/* Queries the virtual-port indexes 0 to 125 of the core-list port with this
 * instance number and returns a new copy of the record whose id is
 * `vPortId`; null when the instance is not listed, no index answers that id
 * or memory runs out. The caller releases the copy with CoreFree. */
MORIX_EXPORT VPORT_INFO *FindVPortByVPortID(uint32_t instance, uint32_t vPortId);

/* The core-list record of the virtual port with id `vPortIndex` on this
 * physical port, as the VMware driver lists it: a virtual port of the
 * adapter with serial number `serial` (no regard to case), another instance,
 * the physical port's domain (and area, except on chip types 15, 17, 21 and
 * 26) and the physical port's port index. Null for a null or virtual
 * physical port, one without a port id, or when nothing matches. */
MORIX_EXPORT SDMDevice *FindVMwareVirtualPort(const SDMDevice *physical, const char *serial, uint32_t vPortIndex);
/* The same for the other drivers: a virtual port of the adapter whose port
 * name differs from the physical one in byte 1 only; never with the newer
 * FC driver. */
MORIX_EXPORT SDMDevice *FindSolarisVirtualPort(const SDMDevice *physical, const char *serial, uint32_t vPortIndex);

/* The entry's bound VSAN id; 65535 for null. */
MORIX_EXPORT uint16_t GetvPortBindingState(const AdapterListEntry *entry);
/* Stores the VSAN id in the listed entry with the same node and port
 * names: 0, or -1 when none is listed. */
MORIX_EXPORT int UpdatevPortBoundvSANId(const AdapterListEntry *entry, uint16_t vSANId);

/* The physical port's selected virtual ports from its adapter entry (all,
 * or the request's port name), as text or XML. 0; 7 chip type below 9; 8
 * no device; 283 none to show; 284 the given one not found. */
MORIX_EXPORT int ListVirtualPortsHBA(SDMDevice *device);
/* The same from the driver's virtual-port answers, shown with the general
 * information. */
MORIX_EXPORT int ListVirtualPortsHBA_1(SDMDevice *device);
/* The text display of one virtual port's entry; `unused` is not read. 0,
 * or 8 for null. */
MORIX_EXPORT int PrintVirtualPortInfo(const AdapterListEntry *entry, int unused);
/* The list command: selects the request's virtual port (toggled) or all
 * virtual ports of the port, then lists them. */
MORIX_EXPORT int CmdLineListVirtualPortsHBA(SDMDevice *device);

/* ---- Creating and deleting virtual ports ---------------------------- */

/* One creation asked of the driver; zero-filled, one per creation. */
typedef struct _VPortCreateRequest {
    uint32_t Instance; /* the physical port's instance number */
    uint32_t vPortId;  /* filled from the driver's answer */
    uint8_t NodeName[8];
    uint8_t PortName[8];
    uint32_t Options; /* always 0 */
} VPortCreateRequest;

/* The last creation's outcome, kept for the life of the process. */
typedef struct _VPortCreateResult {
    uint32_t vPortId;
    uint32_t FreeResources; /* the driver's free and used vPort counts */
    uint32_t UsedResources;
    uint32_t Status; /* 0, the FC library's status, or 283 (not found after creation) */
} VPortCreateResult;

/* One deletion asked of the driver. */
typedef struct _VPortDeleteRequest {
    uint32_t Instance;
    uint32_t vPortId;
} VPortDeleteRequest;

/* Null until the first creation. */
MORIX_EXPORT extern VPortCreateResult *g_ptrCreateHBAVirtualPort;

/* Creates one virtual port on the physical port from the request record
 * (its given byte, or an automatic choice) and records it in the adapter
 * list, its slot and its stored QoS enable state. 0; 7 chip type below 9; 8
 * no device; 115 no memory; 280 the driver refused or the new vPort was not
 * found; 293 the port name is reserved or in use. */
MORIX_EXPORT int CreateVirtualPortHBA(SDMDevice *device);
/* The driver's creation: the kept result record (its Status 0 on success,
 * else the FC library's status, 283 when the new vPort cannot be found, or
 * 0x2000006D for an instance the tool's device list does not hold, with no
 * FC library call), or null when it cannot be allocated. */
MORIX_EXPORT VPortCreateResult *CreateVirtualPortAdapter(VPortCreateRequest *request);
/* The new virtual port's adapter entry, then the physical entry's slot of
 * its id (ids of 126 or more, and slots without a buffer, are left alone),
 * then its stored QoS enable state "true". 0, 280 without memory, or the
 * insertion's result. */
MORIX_EXPORT int AddNewvPortToAdapterList(const SDMDevice *device, const VPortCreateRequest *request);
/* Deletes the request record's virtual port (iGenType not 0) or every
 * selected virtual port of the physical port. 0; 7 chip type 8 or below; 8
 * no device or nothing selected; 115; 281 a deletion failed; 283 the given
 * vPort does not exist. */
MORIX_EXPORT int DeleteVirtualPortHBA(SDMDevice *device);
/* One driver deletion: 0 or 281. */
MORIX_EXPORT int DeleteVirtualPort(const VPortDeleteRequest *request);
/* Deletion driven by an adapter entry: the request's virtual port, or all
 * virtual ports whose port names the physical entry's slots hold. */
MORIX_EXPORT int DeletevPortInAdapterList(AdapterListEntry *entry);
/* The create command: a count (or the automatic choice) of new virtual
 * ports, or the one of the user's byte. The last creation's result; 280
 * when nothing was tried. */
MORIX_EXPORT int CmdLineCreateVirtualPortsHBA(SDMDevice *device);
/* The delete command: selects the given virtual port (toggled; 0 with no
 * message when it has no entry) or every one of the port, then deletes. */
MORIX_EXPORT int CmdLineDeleteVirtualPortHBA(SDMDevice *device);

#ifdef __cplusplus
}

#include <cstddef>
// Records the driver-facing code hands over as they are laid out.
static_assert(sizeof(VPortCreateRequest) == 28 && offsetof(VPortCreateRequest, NodeName) == 8 &&
              offsetof(VPortCreateRequest, Options) == 24);
static_assert(sizeof(VPortCreateResult) == 16 && offsetof(VPortCreateResult, Status) == 12);
static_assert(sizeof(VPortDeleteRequest) == 8);
#endif

#endif

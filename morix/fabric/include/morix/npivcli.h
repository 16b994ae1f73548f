/* Virtual ports (NPIV) of a physical FC port: the port-name test that every
 * virtual-port slot is read through, the lookups of a virtual port by its id
 * through the FC library and among the core device records, the per-port
 * virtual-port limit and the user's virtual-port request. */
#ifndef MORIX_NPIVCLI_H
#define MORIX_NPIVCLI_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "bksdm/sd_port.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Virtual-port indexes a physical port can carry. */
#define MORIX_MAX_VPORTS 126
/* The limit once the inventory has seen the driver. */
#define MORIX_DRIVER_MAX_VPORTS 63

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

#ifdef __cplusplus
}
#endif

#endif

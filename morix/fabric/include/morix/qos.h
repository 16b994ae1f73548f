/* QoS of virtual ports and LUNs: the line rate a port's QoS shares are taken
 * of, a bandwidth share expressed as a rate, the virtual ports that can
 * carry QoS, the consistency checks the device build runs over a physical
 * port's virtual ports, and the list of LUN QoS requests. */
#ifndef MORIX_QOS_H
#define MORIX_QOS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The QoS line rate in Gb/s of a port of this speed (Gb/s); 21.04 for a
 * speed without a rate of its own. */
MORIX_EXPORT float GetQoSMaxLineRate(uint32_t portSpeed);

/* `percent` of the port's QoS line rate, in Gb/s; a result below 1 is
 * multiplied by 1024/1000. */
MORIX_EXPORT float PercentageToSpeed(uint16_t percent, uint32_t portSpeed);

/* Virtual ports per physical port that can carry QoS: 15 for every device. */
#define MORIX_QOS_MAX_VPORTS 15
MORIX_EXPORT uint32_t GetDeviceMaxVportsSupportQOS(const SDMDevice *device);

/* Walks over the virtual ports of a physical port (its adapter entry's
 * virtual-port slots in order; unset port names and ports without an entry
 * are passed over). */

/* 1 at the first virtual port with QoS type 1 (bandwidth), else the type of
 * the last one examined (0 when none). 8 for null; 0 for an FCoE virtual
 * port, chip type 11 or lower or 13, or a port without an entry. Empty
 * slots are skipped. */
MORIX_EXPORT uint32_t CheckVirtualPortsQoSType(const SDMDevice *device);
/* 1 when a virtual port's QoS type differs from the first one's; 0 when all
 * agree, for a port without an entry, or when an empty slot ends the walk
 * first. */
MORIX_EXPORT uint32_t DetectQoSTypeInconsistenciesPerHBA(const SDMDevice *device);
/* The device build's bandwidth budget check: copies the physical port
 * number into each virtual port's entry and sets to 0 the QoS value of
 * enabled bandwidth virtual ports (ids below 15) that bring the total above
 * 100 percent. 8 for null, otherwise 0. */
MORIX_EXPORT uint32_t AddjustVirtualPortsQoS(const SDMDevice *device);

/* One LUN QoS request; at most one per target port name and LUN. */
typedef struct _QoSLunRequest {
    uint8_t WWPN[8];  /* the target port */
    uint16_t LunID;   /* 0 to 255 */
    uint8_t QoSLevel; /* 0 disabled, 1 low, 2 medium, 3 high */
    struct _QoSLunRequest *Next;
} QoSLunRequest;

/* The request list, in the order requests were first added; null when
 * empty. */
MORIX_EXPORT extern QoSLunRequest *gQoSLunList;
/* Forgets the list without freeing it (the parser's start). */
MORIX_EXPORT void InitQoSLunList(void);
MORIX_EXPORT QoSLunRequest *GetQoSLunList(void);
/* Sets the level of the listed request for this port name and LUN, or
 * appends a new one. 0 (also for a null port name, which adds nothing), or
 * 115 when memory runs out. */
MORIX_EXPORT uint32_t AddQoSLunToList(const uint8_t *wwpn, uint16_t lunId, uint8_t level);
/* Frees every request and empties the list. */
MORIX_EXPORT void FreeQoSLunList(void);

#ifdef __cplusplus
}
#endif

#endif

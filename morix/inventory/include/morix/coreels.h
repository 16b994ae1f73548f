/* Per-port ELS requests (RDP, LCB), firmware statistics, the PCI property
 * and the persisted target beacon. */
#ifndef MORIX_COREELS_H
#define MORIX_COREELS_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reply lengths of the two ELS requests. */
#define CORE_RDP_RESPONSE_SIZE 508u
#define CORE_LCB_RESPONSE_SIZE 8u
/* Bytes of the firmware's private statistics block, and the bytes of it
 * (62 words) handed to the caller. */
#define CORE_PRIV_STATS_SIZE 512u
#define CORE_PRIV_STATS_COPIED 248u

/* Link-cable-beacon parameters, as the diagnostics pass them. */
typedef struct _LcbRequestParams {
    uint8_t SubCommand;
    uint8_t Unused[2]; /* not sent */
    uint8_t Capability;
    uint8_t Status; /* LED flash mode */
    uint8_t Frequency;
    uint16_t Duration; /* host byte order */
} LcbRequestParams;

/* The port's PCI place. PortNumber is 1 for PCI functions 0, 2 and 6, else 2. */
typedef struct _AdapterPCIProperty {
    uint16_t DeviceId;
    uint16_t ChipType;
    uint16_t PortNumber;
    uint16_t PciDeviceNumber;
    uint16_t PciBusNumber;
    uint16_t PciFunctionNumber;
} AdapterPCIProperty;

/* Read Diagnostic Parameters of the port's link, asked of the fabric port
 * FF.FF.FE. When *response is null it is allocated (released with CoreFree);
 * otherwise *responseSize is the capacity of *response, and one below
 * CORE_RDP_RESPONSE_SIZE gives 0x20000072 with *responseSize set to the
 * length needed, sending nothing. On success *responseSize is the reply
 * length. The result is the FC library's status (0x20000075 without a
 * device, 0x20000074 out of memory, 0x20000064 for null out-parameters). */
MORIX_EXPORT uint32_t CoreELSendRDP(SDMDevice *device, uint8_t **response, uint32_t *responseSize);
/* Link Cable Beacon to the fabric port, as CoreELSendRDP with an 8-byte
 * reply; null params give 0x20000064. */
MORIX_EXPORT uint32_t CoreELSendLCB(SDMDevice *device, const LcbRequestParams *params, uint8_t **response,
                                    uint32_t *responseSize);
/* The first 62 words of the firmware's private statistics into `buffer`,
 * the rest of it left as it was: 0, -1 (no device, chip type below 25, no
 * buffer, `size` below CORE_PRIV_STATS_COPIED, the library failed) or -17
 * (out of memory). */
MORIX_EXPORT int CoreGetAdapterFwPrivateStatsData(SDMDevice *device, uint8_t *buffer, uint32_t size);
/* 0 with the record filled; -1 without a device; without a record, the
 * status of the chip-property read. */
MORIX_EXPORT int CoreGetAdapterPCIProperty(SDMDevice *device, AdapterPCIProperty *pciProperty);

/* Sends three INQUIRY commands to the ready LUN of every target of the core
 * list whose persisted beacon state is 1. The status of the last INQUIRY
 * sent, 0 when none was sent. */
MORIX_EXPORT uint32_t CoreHandleTargetBeacon(void);

#ifdef __cplusplus
}

static_assert(sizeof(LcbRequestParams) == 8 && offsetof(LcbRequestParams, Duration) == 6);
static_assert(sizeof(AdapterPCIProperty) == 12 && offsetof(AdapterPCIProperty, PciFunctionNumber) == 10);
#endif

#endif

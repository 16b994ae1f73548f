/* Port options kept in NVRAM or in the adapter's global NVRAM: the EDC
 * setting of the one adapter model with an EDC chip on its transceiver path
 * (read and shown), the D-port option and the SAN congestion management
 * option (shown and set per port or for every port of an adapter), and the
 * NVRAM minimum link speed. */
#ifndef MORIX_PORTOPTIONS_H
#define MORIX_PORTOPTIONS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The EDC settings record as a byte buffer of at least this size: byte 8
 * configured EDC1, 9 configured EDC2, 12 running EDC1, 13 running EDC2, each
 * 1 or 0; the other bytes stay as the caller gave them. */
#define EDC_SETTINGS_RECORD_SIZE 20
#define EDC_RECORD_CONFIGURED_EDC1 8
#define EDC_RECORD_CONFIGURED_EDC2 9
#define EDC_RECORD_RUNNING_EDC1 12
#define EDC_RECORD_RUNNING_EDC2 13

/* Results of the port options besides 0, 7, 8, 81, 82, 115 and 286. */
#define MORIX_PORTOPT_XML_NO_DEVICE 9
#define MORIX_PORTOPT_NO_DPORT_FIRMWARE 18
#define MORIX_PORTOPT_MEZZANINE 49
#define MORIX_PORTOPT_INVALID_VALUE 60
#define MORIX_PORTOPT_REBOOT_NEEDED 201
#define MORIX_PORTOPT_NOT_ALL_EDC_SHOWN 442
#define MORIX_PORTOPT_EDC_NO_SIGNATURE 443
#define MORIX_PORTOPT_EDC_INVALID_STATUS 444
#define MORIX_PORTOPT_EDC_NOT_RUNNING 445
#define MORIX_PORTOPT_EDC_UNDEFINED 446

/* Reads the EDC status byte of the global NVRAM (region 0x18) into the
 * record: 0, 8, 115, 286, 443, or the region size or read code. */
MORIX_EXPORT uint32_t GetAdapterEDCSettings(SDMDevice *device, uint8_t *record);
/* One port's EDC setting on the console or in XML: 0, 7, 8, 115, 286, 444,
 * 445, 446 or the read code. */
MORIX_EXPORT uint32_t DisplayAdapterEDCSettings(SDMDevice *device, int withHeader, int withFooter);
/* The XML form of the EDC display: 0, 9, 444, 445 or 446. */
MORIX_EXPORT uint32_t XML_DisplayEDCSettings(SDMDevice *device, const uint8_t *record, int withMainHeader,
                                             int withPortFrame);
/* The EDC display of every EDC port of the tool's device list: 0, 8 or 442. */
MORIX_EXPORT uint32_t DisplayAllAdapterEDCSettings(void);

/* Shows the D-port option of the port or of every port of its adapter:
 * 0 (also without a device), 7, 18, 49 or 81. */
MORIX_EXPORT uint32_t DisplayAdapterDPortCfgInfo(SDMDevice *device, int allPorts);
/* Sets the D-port option (value 0 or 1, taken as one byte) of the port or
 * of every port of its adapter: 0, 7, 8, 18, 49, 60, 81 or 82; across the
 * ports the first failure is the result. */
MORIX_EXPORT uint32_t ConfigureAdapterDPortSettings(SDMDevice *device, uint32_t value, int allPorts);
/* Sets the SAN congestion management option (1 enables, 0 disables; taken
 * as one byte) of the port or of every non-virtual port of its adapter:
 * 0 (took effect), 201 (a reboot is needed), 7, 8, 60, 81 or 82; across the
 * ports the first failure is the result. */
MORIX_EXPORT uint32_t ConfigureAdapterSANCongMgmtOption(SDMDevice *device, uint32_t value, int allPorts);

/* The NVRAM minimum link speed (byte 56 of the port's copy on chip type 25,
 * 0 on the others): 0, or -1 without a device (speed untouched). */
MORIX_EXPORT int32_t GetAdapterNvramMinLinkSpeed(const SDMDevice *device, uint32_t *speed);
/* 1 when the port's minimum link speed is nonzero, else 0. */
MORIX_EXPORT uint32_t IsFixedDataRate(const SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif

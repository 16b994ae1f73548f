/* A port's link status as one short text, the port-state queries, the
 * link, PCI and chip-revision texts, and the small displays built on them
 * (the adapter header above most per-adapter reports). */
#ifndef MORIX_ADAPTERSTATUS_H
#define MORIX_ADAPTERSTATUS_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the status text buffer the adapter-entry list and the displays
 * hand to GetAdapterStatus. */
#define ADAPTER_STATUS_TEXT_SIZE 32u
/* Bytes of GetFCChipVersionMappingStr's static text. */
#define ADAPTER_CHIP_REVISION_TEXT_SIZE 16u

/* Tool results of the displays. */
#define ADAPTER_STATUS_NO_ADAPTER MORIX_TOOL_ADAPTER_NOT_FOUND
#define ADAPTER_STATUS_FLASH_FW_UNREADABLE 135
#define ADAPTER_STATUS_SERDES_UNREADABLE 700

/* Refreshes the record's port property and writes the link-status text
 * ("Online", "Link Down", ...; at most size - 1 characters) into dst.
 * Returns DeviceStatusFlags when it is 0 or 1, else the flags with bit 0
 * set; 1 with an empty text when the port property cannot be read (the
 * record's property is then kept); 1 and nothing written for a null record
 * or dst. */
MORIX_EXPORT uint32_t GetAdapterStatus(SDMDevice *device, char *dst, uint32_t size);
/* Refreshes the record's port property and the link bits of its
 * DeviceStatusFlags; returns the port state (1 online, 2 or 3 down), 2 when
 * the property cannot be read (or for a null record). Raises no alarm. */
MORIX_EXPORT uint32_t GetHBADevicePortStatus(SDMDevice *device);
/* The port property's PortState (read afresh), or the SD status of a failed
 * read; 0x2000006D for a null record. */
MORIX_EXPORT uint32_t GetAdapterPortState(const SDMDevice *device);
/* The port property's ConnectionMode (read afresh), or the SD status of a
 * failed read; 0x2000006D for a null record. */
MORIX_EXPORT uint32_t GetAdapterConnectionMode(const SDMDevice *device);
/* The version of the firmware in flash, "%d.%02d.%02d" or "N/A", into dst
 * (at most size characters, terminated only when there is room); 0, 8 for
 * a null record, 135 when the adapter does not answer or dst is null. */
MORIX_EXPORT int GetAdapterFlashFirmwareVersion(const SDMDevice *device, char *dst, uint32_t size);

/* Display texts of link-state 2, PCI Express width and speed codes into
 * dst (at most size - 1 characters); 0, or -1 for a null dst. */
MORIX_EXPORT int GetLinkState2String(uint16_t linkState2, char *dst, uint32_t size);
MORIX_EXPORT int GetPCIWidthString(uint16_t width, char *dst, uint32_t size);
MORIX_EXPORT int GetPCISpeedString(uint16_t speed, char *dst, uint32_t size);
/* "0x%x(stepping)" or "0x%x" of a chip revision in a static 16-byte buffer
 * that the next call overwrites. */
MORIX_EXPORT const char *GetFCChipVersionMappingStr(uint16_t revision, uint8_t chipType);

/* Shows the adapter header (dash line, instance line, link line, dash line)
 * through the console sink; nothing for no record. */
MORIX_EXPORT void PrintHBAHeader(const SDMDevice *device);
/* Writes the port's PCI function number ("%d\n", 0 when unknown) to
 * standard output; 0, or -1 for a null record. */
MORIX_EXPORT int DisplayAdapterPCIFunctionNumber(SDMDevice *device);
/* The header and the port's PCI identity; the PCI query's status, 8 for a
 * null record or when memory is short. */
MORIX_EXPORT int DisplayAdapterPCIFunction(SDMDevice *device);
/* DisplayAdapterPCIFunction for every port of the tool device list; the
 * last result, 8 for an empty list. */
MORIX_EXPORT int DisplayAllAdaptersPCIFunction(void);
/* The port's serdes parameters as text (XML in XML mode); 0, 8 for a null
 * record, 700 when they cannot be read. */
MORIX_EXPORT int DisplayAdapterSerdesParams(const SDMDevice *device);
/* Writes a port alias (type non-zero) or, for type 0, the adapter alias
 * through every port of the adapter's serial number; returns the number of
 * ports whose alias could not be written, 8 for a null record. */
MORIX_EXPORT int UpdateAdapterAlias(const SDMDevice *device, const char *alias, int type);

#ifdef __cplusplus
}
#endif

#endif

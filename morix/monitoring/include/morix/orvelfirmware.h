/* The FCoE engine chip (Orvel) of the first converged adapters: loading
 * engine firmware from an image file, resetting the chip, and showing the
 * engine's general information (its running firmware and whether that is
 * the golden or the operational image). Each command reports its outcome
 * on the console or, with XML output, as the report's status. */
#ifndef MORIX_ORVELFIRMWARE_H
#define MORIX_ORVELFIRMWARE_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest engine firmware image file: six segments of 65,536 bytes. */
#define ORVEL_FIRMWARE_MAX_SIZE 0x60000u

/* Loads the image file at `path` into the port's engine. 0; 8 without a
 * device; 33 when the file cannot be measured or read whole; 6 for a file
 * above ORVEL_FIRMWARE_MAX_SIZE; 115 without memory; 1 when it will not
 * open; the image check's code for an image not meant for this adapter;
 * else the transport's status (1103, 1108, 8, 115). Success is reported
 * without waiting for the FC chip to log in with the engine again. */
MORIX_EXPORT uint32_t OrvelFirmwareUpdate(SDMDevice *device, const char *path);

/* Resets the engine chip. 0 (also when the transport left no status
 * record); 8 without a device; 115 without memory; else the reset's
 * status (1101, 8, 115). */
MORIX_EXPORT uint32_t ResetOrvelChip(SDMDevice *device);

/* The engine's general information, as console lines (closed by a rule of
 * 80 '-') or as the XML report. 0; 8 without a device or for a port that is
 * not an FCoE function; else the display's failing code. */
MORIX_EXPORT uint32_t DisplayOrvelGeneralInfo(SDMDevice *device);

/* The console lines alone: host name, model, description and the running
 * firmware ("N/A" when the engine does not tell it). 0; 115 when the
 * version request cannot be allocated. */
MORIX_EXPORT uint32_t PrintOrvelGenInfo(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif

/* The ASIC temperature of an adapter as one reading, for the unified API
 * and the adapter information displays. */
#ifndef MORIX_HBATEMPERATURE_H
#define MORIX_HBATEMPERATURE_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of a temperature reading (also the record's Status). */
#define TEMPERATURE_READ_OK 0u
#define TEMPERATURE_NO_DEVICE ((uint32_t)MORIX_TOOL_ADAPTER_NOT_FOUND)
#define TEMPERATURE_NO_MEMORY ((uint32_t)MORIX_TOOL_OUT_OF_MEMORY)
#define TEMPERATURE_CHIP_NOT_SUPPORTED ((uint32_t)MORIX_TOOL_UNSUPPORTED)
#define TEMPERATURE_BUFFER_TOO_SMALL 600u
#define TEMPERATURE_READ_FAILED 601u
#define TEMPERATURE_MAILBOX_FAILED 603u
#define TEMPERATURE_MAILBOX_UNSUPPORTED 604u

/* TempStatus of a chip without temperature reading. */
#define TEMPERATURE_STATUS_UNKNOWN 7u

/* The caller's temperature record (64 bytes, zero-filled by the caller).
 * A reading writes IntTemp, FracTemp and Status; an unsupported chip writes
 * Status and TempStatus. The other words and the text are the caller's. */
typedef struct __attribute__((packed)) _AdapterTemperatureRecord {
    int16_t IntTemp;  /* whole degrees Celsius, as read */
    int16_t FracTemp; /* fractional part, as read */
    uint16_t TempStatus;
    uint16_t MinThreshold;
    uint16_t MaxThreshold;
    uint16_t Status; /* result code of the reading */
    uint16_t Reserve;
    char TimeStamp[50];
} AdapterTemperatureRecord;

/* Reads the adapter's ASIC temperature into the record. Returns 0; 8 for
 * no device, a chip type of 11 or below, or no record (nothing written);
 * 121 for a chip without temperature reading (Status 601, TempStatus 7);
 * 603 for firmware older than 6.6 (the adapter is not asked) or a failed
 * firmware mailbox; 604 when the driver does not support the request; 600
 * buffer too small; 601 any other failure; 115 no memory. */
MORIX_EXPORT uint32_t GetAdapterAsicBoardTemperature(const SDMDevice *device, AdapterTemperatureRecord *record);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(AdapterTemperatureRecord) == 64);
static_assert(offsetof(AdapterTemperatureRecord, TempStatus) == 4 && offsetof(AdapterTemperatureRecord, Status) == 10 &&
              offsetof(AdapterTemperatureRecord, TimeStamp) == 14);
#endif

#endif

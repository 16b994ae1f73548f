/* The command line's EDC options: which transceiver EDC operation to run,
 * on which two-wire device, with which firmware file. The command line
 * fills the one process-wide record; the EDC operations only read it. */
#ifndef MORIX_EDCOPTIONS_H
#define MORIX_EDCOPTIONS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a file name of up to 255 characters and its terminator. */
#define EDC_OPTIONS_FILE_NAME_SIZE 256
#define EDC_OPTIONS_SIZE 264

/* The operation codes of the record's Operation field. */
#define EDC_OPERATION_LOAD 14
#define EDC_OPERATION_SAVE 15
#define EDC_OPERATION_VERSION 16
#define EDC_OPERATION_STATUS 17
#define EDC_OPERATION_CONFIG 118

/* The two-wire device addresses the command line accepts (0xA0 unless
 * the options name the other). */
#define EDC_DEVICE_ADDRESS_A0 0xA0
#define EDC_DEVICE_ADDRESS_A2 0xA2

typedef struct _EdcOptions {
    uint16_t DeviceAddress; /* two-wire device address of the chip */
    uint16_t Operation;     /* EDC_OPERATION_* */
    uint32_t FileSize;      /* firmware file size in bytes */
    char FileName[EDC_OPTIONS_FILE_NAME_SIZE];
} EdcOptions;

/* The record the command line filled, or null while no EDC option was
 * parsed. */
MORIX_EXPORT extern EdcOptions *g_ptrUserEdcOptions;

/* g_ptrUserEdcOptions: the EDC options, or null when none were given. */
MORIX_EXPORT EdcOptions *GetUserEdcInputs(void);
/* One option pair of the transceiver EDC command ("--devaddr", "--load",
 * "--save", "--info") into the record (created on first use): 0 or a
 * status, with bParseErr and the status text set on a refusal. */
MORIX_EXPORT int parseUserEdcInputs(const char *option, const char *valueText);
/* Frees the record; the pointer is null afterwards. */
MORIX_EXPORT void FreeUserEdcInputs(void);

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(EdcOptions) == EDC_OPTIONS_SIZE);
static_assert(offsetof(EdcOptions, DeviceAddress) == 0);
static_assert(offsetof(EdcOptions, Operation) == 2);
static_assert(offsetof(EdcOptions, FileSize) == 4);
static_assert(offsetof(EdcOptions, FileName) == 8);
#endif

#endif

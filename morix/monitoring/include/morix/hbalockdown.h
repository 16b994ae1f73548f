/* Whether a lock-down of the adapter's management processor is in force,
 * and the management processor's firmware dumps. */
#ifndef MORIX_HBALOCKDOWN_H
#define MORIX_HBALOCKDOWN_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of lock-down. */
#define LOCKDOWN_KIND_CONFIG 0u
#define LOCKDOWN_KIND_FW_UPDATE 1u
#define LOCKDOWN_KIND_MPI_DISABLE 2u

/* Statuses of the lock-down query. */
#define LOCKDOWN_OK 0u
#define LOCKDOWN_NO_DEVICE ((uint32_t)MORIX_TOOL_ADAPTER_NOT_FOUND)
#define LOCKDOWN_CHIP_NOT_SUPPORTED ((uint32_t)MORIX_TOOL_UNSUPPORTED)
#define LOCKDOWN_NO_MPI_FW ((uint32_t)MORIX_LOCKDOWN_UNAVAILABLE) /* also: state unreadable */
#define LOCKDOWN_FW_UNSUPPORTED ((uint32_t)MORIX_LOCKDOWN_FW_UNSUPPORTED)
#define LOCKDOWN_DRIVER_UNSUPPORTED ((uint32_t)MORIX_LOCKDOWN_DRIVER_UNSUPPORTED)
#define LOCKDOWN_MPI_NOT_RUNNING ((uint32_t)MORIX_LOCKDOWN_MPI_NOT_RUNNING)

/* Answers (1 or 0 in `answer`) whether the lock-down of `kind` is in force
 * on the port's adapter. Returns 0; 8 for no device; 121 for a chip type
 * below 25; 221 when the adapter has no management-processor firmware; 224
 * when that firmware is not running; 222 (firmware) or 223 (driver) without
 * lock-down support; 221 too when the state cannot be read otherwise. The
 * answer is set to 0 once the adapter checks pass and is left untouched
 * before that. A kind other than 0, 1 and 2 answers 0. */
MORIX_EXPORT uint32_t GetAdapterLockdownMode(const SDMDevice *device, uint8_t kind, uint8_t *answer);

/* The answer of one kind (configuration, firmware update, management
 * processor disabled) from the state's flags alone, every flag bit logged;
 * the support bits are not consulted. The answer is set to 0 once a device
 * is given. Returns 0; 8 for no device; 121 for a chip type below 25; 221
 * when the state cannot be read. */
MORIX_EXPORT uint32_t GetAdapterConfigLockdownMode(const SDMDevice *device, uint8_t *answer);
MORIX_EXPORT uint32_t GetAdapterFwLockdownMode(const SDMDevice *device, uint8_t *answer);
MORIX_EXPORT uint32_t GetAdapterMpiDisableMode(const SDMDevice *device, uint8_t *answer);

/* The management processor's firmware dumps, reported on the console or in
 * XML output. No driver request forces or reads such a dump, so they fail. */
#define MPI_DUMP_NOT_FORCED ((uint32_t)MORIX_MPI_DUMP_NOT_FORCED)
#define MPI_DUMP_NONE ((uint32_t)MORIX_MPI_DUMP_NONE)
#define MPI_DUMP_NOT_RETRIEVED ((uint32_t)MORIX_MPI_DUMP_NOT_RETRIEVED)
/* Asks the adapter for a dump: 8 without a device, else 367. */
MORIX_EXPORT uint32_t ForceAdapterMpiFwDump(const SDMDevice *device);
/* Saves the port's dump under `fileName`: 0; 8 no device; 121 a chip type
 * below 25; 368 the adapter holds no dump; 115 no memory; 369 any other
 * failure. */
MORIX_EXPORT uint32_t GetAdapterMpiFwDump(SDMDevice *device, const char *fileName);
/* The same for the ports of the device's adapter (virtual ports skipped)
 * until one succeeds: the status of the last port tried, 8 without a
 * device. */
MORIX_EXPORT uint32_t GetAdapterMpiFwDumpAll(SDMDevice *device, const char *fileName);

#ifdef __cplusplus
}
#endif

#endif

/* Whether a lock-down of the adapter's management processor is in force. */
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
#define LOCKDOWN_NO_MPI_FW 221u /* also: state unreadable, no memory */
#define LOCKDOWN_FW_UNSUPPORTED 222u
#define LOCKDOWN_DRIVER_UNSUPPORTED 223u
#define LOCKDOWN_MPI_NOT_RUNNING 224u

/* Answers (1 or 0 in `answer`) whether the lock-down of `kind` is in force
 * on the port's adapter. Returns 0; 8 for no device; 121 for a chip type
 * below 25; 221 when the adapter has no management-processor firmware; 224
 * when that firmware is not running; 222 (firmware) or 223 (driver) without
 * lock-down support; 221 too when the state cannot be read otherwise. The
 * answer is set to 0 once the adapter checks pass and is left untouched
 * before that. A kind other than 0, 1 and 2 answers 0. */
MORIX_EXPORT uint32_t GetAdapterLockdownMode(const SDMDevice *device, uint8_t kind, uint8_t *answer);

#ifdef __cplusplus
}
#endif

#endif

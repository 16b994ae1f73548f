/* The flash layout table of a converged adapter, read from the adapter's
 * own flash: the boot code is read, the locator behind its last expansion-ROM
 * image gives the table's flash offset, and the table read there is handed
 * to the caller once both pass their checks.
 *
 * The reads go by absolute flash offset (SDGetOptionRomOffset), which this
 * system's FC library refuses on every adapter, so on a real adapter both
 * builders end at their first read with ERROR_FLT_BOOTCODE_READ_FAIL. */
#ifndef MORIX_CNALAYOUT_H
#define MORIX_CNALAYOUT_H

#include "morix/flt.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the builders besides 0 (the table handed over). */
#define ERROR_FLT_BOOTCODE_BUFFER_FAILED 1u /* no memory for the boot-code buffer */
#define ERROR_FLT_BOOTCODE_READ_FAIL 11u    /* the boot code could not be read */
#define ERROR_FLT_BOOTCODE_INVALID 12u      /* no unbroken chain of expansion-ROM images */
#define ERROR_FLASH_LAYOUT_READ_FAIL 13u    /* the table could not be read, or no memory for it */
#define ERROR_INVALID_FLTDS 21u             /* the locator behind the boot code is not valid */
#define ERROR_INVALID_FLT 22u               /* the table failed its checksum */

/* Where each family's boot code lies and how much of it is read; the buffer
 * it is read into is always FLT_BOOTCODE_BUFFER_SIZE bytes, erased (0xFF)
 * beyond what was read. */
#define FLT_BOOTCODE_BUFFER_SIZE 0x80000u
#define FLT_CNA_BOOTCODE_OFFSET 0x200000u /* NIC boot code, read whole */
#define FLT_CNA_BOOTCODE_LENGTH 0x80000u
#define FLT_K4X_BOOTCODE_OFFSET 0x80000u /* boot code of PCI function 0 */
#define FLT_K4X_BOOTCODE_LENGTH 0x10000u

/* The first converged family (chip type 15): the table behind the NIC boot
 * code, its locator checked by ValidateFLTLocator. `handle` is the port's SD
 * handle; `unused` is taken and not read. The caller's pointer is cleared
 * first and holds the FLT_BLOCK_SIZE-byte table only on status 0; the caller
 * releases it with DestroyFlashLayout. A null `table` is refused with
 * ERROR_FLASH_LAYOUT_READ_FAIL before anything is read, there being nowhere
 * to hand a table. */
MORIX_EXPORT uint8_t CreateFlashLayout(int handle, uint16_t unused, bk_flt_header **table);

/* The K4X family (chip type 17), the same way: the boot code of PCI function
 * 0, its locator checked by ValidateK4XFLTLocator (which also refuses the
 * table offset 0x3F1000). */
MORIX_EXPORT uint8_t CreateK4XFlashLayout(int handle, uint16_t unused, bk_flt_header **table);

#ifdef __cplusplus
}
#endif

#endif

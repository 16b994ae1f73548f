/* Two services on what an adapter's flash already holds: the repair of the
 * FC boot code it runs (every expansion-ROM image of the chain fitted anew
 * to this adapter's identity, the running code's BIOS defaults kept, the
 * code written back in place), and the version of its flash layout table. */
#ifndef MORIX_BOOTCODEREPAIR_H
#define MORIX_BOOTCODEREPAIR_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Statuses of the repair besides 0 and those passed on unchanged. */
#define BOOT_CODE_REPAIR_NO_ADAPTER (-1)
#define BOOT_CODE_REPAIR_VIRTUAL_PORT 286
#define BOOT_CODE_REPAIR_NO_MEMORY 115
#define BOOT_CODE_REPAIR_NOT_WRITTEN 34 /* defaults not kept, or the write failed */
#define BOOT_CODE_REPAIR_NO_ADAPTERS 8  /* the device list is empty */

/* Repairs the boot code the adapter runs: region 0x07, or 0x09 when the
 * primary image-status record (chip types above 24) names image set 2, or
 * 0xA2 on chip type 21. The region is read, rewritten and written whole at
 * the size its layout gives, under the flash update lock. 0 repaired; -1 no
 * adapter; 286 virtual port; 115 no memory; 34 the BIOS defaults could not be
 * kept or the write failed; otherwise the status of the region-size query,
 * of the region read or (its low byte) of the PCI header rewrite. Nothing is
 * written unless the write is reached. */
MORIX_EXPORT int32_t FixAdapterOptionRomBootCode(SDMDevice *device);

/* Repairs each physical adapter of the tool's device list once, through the
 * first of its ports in the list (ports of one adapter follow each other and
 * share its serial number; virtual ports are passed over). 0 when every
 * repair succeeded, else the status of the last one that failed; 8 when the
 * list is empty. */
MORIX_EXPORT int32_t FixAllAdaptersOptionRomBootCode(void);

/* The version word of the adapter's flash layout table (region 0x1C); a
 * table whose checksum fails still gives its version. 0 for no adapter or a
 * table that cannot be read. */
MORIX_EXPORT uint16_t GetAdapterFlashLayoutVersion(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif

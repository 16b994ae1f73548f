/* Versions of the boot images in an adapter's boot-code region: the chain
 * of PCI expansion-ROM images, walked image by image up to the one flagged
 * last, records the version of each image in the engine's component
 * record. The walk never leaves the region it is given. The image layout
 * table's records and accessors (iltentry.h, iltcardtype.h) come with this
 * header. */
#ifndef MORIX_ILT_H
#define MORIX_ILT_H

#include "morix/iltcardtype.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the flash update engine's version records (flashversions.h). */
typedef struct _SFlashComponentsVersion SFlashComponentsVersion;

/* Statuses of the version walk (besides 0). */
#define BOOT_CODE_CHAIN_BROKEN 3u   /* an image that cannot be read within the region, or of another kind */
#define BOOT_CODE_DEVICE_REFUSED 4u /* the PCI device ID does not take this kind of image */

/* Walks the chain at the start of the `size` bytes of `region` and stores
 * the major and minor version of each x86 BIOS or PXE image as the BIOS
 * version, of each FCode image as the FCode version and of each EFI image
 * as the UEFI version (the sub-minor bytes are left alone). Stops at the
 * image flagged last (0), at the first image that is not valid or does not
 * lie within the region (3), or at the first image the device ID does not
 * take (4); versions stored before stay. A null region or record gives 3. */
MORIX_EXPORT uint32_t GetImageBootCodesVersion(const uint8_t *region, uint32_t size, SFlashComponentsVersion *versions,
                                               uint16_t device_id);

/* The same walk storing into the boot-code expansion fields (ExpBiosVersion,
 * ExpFCodeVersion, ExpUefiVersion): the expansion region (0x11) carries a
 * second chain whose versions must not overwrite those of the boot-code
 * region (0x07). */
MORIX_EXPORT uint32_t GetImageBootCodesExpVersion(const uint8_t *region, uint32_t size,
                                                  SFlashComponentsVersion *versions, uint16_t device_id);

#ifdef __cplusplus
}
#endif

#endif

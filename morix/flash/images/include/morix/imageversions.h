/* Versions read out of a multi-boot image, and the time stamp written into
 * its image layout table when the image goes to an adapter.
 *
 * The option-ROM version walks go through the chain of PCI expansion-ROM
 * images of one boot-code component, image by image up to the one flagged
 * last, and store each image's version (major, minor) in the field that the
 * walk's table gives for the image's kind and the PCI device ID of the
 * function whose boot code the component holds. A walk never leaves the
 * `size` bytes it is given: a chain reaching that end before its last image
 * stops as a broken chain.
 *
 * Every routine reading image bytes takes the length of the buffer right
 * after the pointer. A region entry is the caller's, read whole (the
 * layout-table accessors hand out only entries that lie in the table); its
 * component (offset and length joined from their halves) is read only where
 * it lies wholly within the image. */
#ifndef MORIX_IMAGEVERSIONS_H
#define MORIX_IMAGEVERSIONS_H

#include "morix/ilt.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"
#include "morix/pciheader.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the flash update engine's records (flashversions.h). */
typedef struct _SCnaFlashImageVersions SCnaFlashImageVersions;
typedef struct _SAdapterImageInfo SAdapterImageInfo;

/* Statuses of the walks: 0, BOOT_CODE_CHAIN_BROKEN (3: an image that cannot
 * be read within the chain, or of another kind) and BOOT_CODE_DEVICE_REFUSED
 * (4: the device ID does not take the image's kind), from ilt.h. Versions
 * stored before a failure stay in the record. A null chain or record gives 3. */

/* Walks into the image side ("New") of the converged families' record:
 * first converged family (0x8000 NIC, 0x8001 FC without PXE), K4X (0x8020
 * NIC, 0x8021 FC, 0x8022 iSCSI), Wenna (0x8030 NIC, 0x8031 FCoE, 0x8032
 * iSCSI, 0x2031 FC), Drusa (0x8040 NIC, 0x8044 FCoE, 0x8042 iSCSI), Pelko
 * (its FC devices, into the FC fields). */
MORIX_EXPORT uint32_t GetImageVersions(const uint8_t *chain, uint32_t size, SCnaFlashImageVersions *versions,
                                       uint16_t device_id);
MORIX_EXPORT uint32_t GetK4XImageVersions(const uint8_t *chain, uint32_t size, SCnaFlashImageVersions *versions,
                                          uint16_t device_id);
MORIX_EXPORT uint32_t GetWennaImageVersions(const uint8_t *chain, uint32_t size, SCnaFlashImageVersions *versions,
                                            uint16_t device_id);
MORIX_EXPORT uint32_t GetDrusaImageVersions(const uint8_t *chain, uint32_t size, SCnaFlashImageVersions *versions,
                                            uint16_t device_id);
MORIX_EXPORT uint32_t GetPelkoImageVersions(const uint8_t *chain, uint32_t size, SCnaFlashImageVersions *versions,
                                            uint16_t device_id);

/* The FC boot-code walks (into SFlashComponentsVersion) are
 * GetImageBootCodesVersion and GetImageBootCodesExpVersion, in ilt.h. */

/* Runs the FC boot-code walk over the component of `region` in the
 * `image_size` bytes of `image`: into the expansion fields for region code
 * 0x11, else into the boot-code fields. Returns 1 whatever the walk
 * answers; nothing is walked when the component does not lie within the
 * image or an argument is null. */
MORIX_EXPORT uint32_t GetFCBootCodeVersion(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                           uint16_t device_id, SFlashComponentsVersion *versions);

/* Duv firmware (DuvFwVersion) and Duv soft ROM (DuvSoftRomVersion) versions:
 * component bytes 79, 78, 77 and 76, in this order. Nothing is recorded
 * when those bytes do not lie within the component and the image. Return 1. */
#define DUV_VERSION_END 80u /* component bytes the Duv version readers need */
MORIX_EXPORT uint32_t GetDuvFwVersion(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                      SFlashComponentsVersion *versions);
MORIX_EXPORT uint32_t GetDUVSoftROMVersion(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                           SFlashComponentsVersion *versions);

/* Copies the image layout table at `source` (its header's table length in
 * bytes) to `destination`, writes the current local time into the copy's
 * time-stamp entry (at N x 32) and a fresh checksum into its header, and
 * logs the stamp "MM/DD/YYYY hh:mm". The source is left as it was. Returns
 * 1; 0 with nothing written for a null pointer, N of 0 (the entry would
 * overlie the header), a table length past either size, or a time-stamp
 * entry ((N + 1) x 32) past the table length. Without a local time the
 * entry keeps the source's values. */
MORIX_EXPORT uint32_t UdpateTimeStamp(uint8_t *destination, uint32_t destination_size, const uint8_t *source,
                                      uint32_t source_size);

/* Logs the table's time stamp (nothing when its entry is not within `size`).
 * Returns 0. */
MORIX_EXPORT uint32_t GetImageTimeStamp(const uint8_t *table, uint32_t size);

/* The component report of one region of an image file, through the console
 * sink: the region's code, byte 2 and card type, then by region code the
 * version the region's check or reader records in `versions` (the FC
 * boot-code region 0x07 its three boot-code versions, the expansion region
 * 0x11 its three "Exp." versions). Returns 0, or the status code of the
 * check that failed (0xD5 to 0xDC); 0 and nothing printed for a null region,
 * image, record or identity. The identity gives the PCI device ID. */
MORIX_EXPORT uint32_t GetFlashImageComponentVersion(const ILT_Region_t *region, const uint8_t *image,
                                                    uint32_t image_size, SFlashComponentsVersion *versions,
                                                    const SAdapterImageInfo *identity);

#ifdef __cplusplus
}
#endif

#endif

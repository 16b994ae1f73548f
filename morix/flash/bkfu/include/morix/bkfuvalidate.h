/* The flash-update library's validation of a multi-boot image against one
 * adapter, and the versions it reads out of an image: the region count and
 * component walk, the per-family region dispatchers and boot-code checks,
 * the option-ROM version walks into SBkfuImageVersions, the image's
 * component versions, the layout table's time stamp and bkfuValidateFlash,
 * which runs them in order before anything is written.
 *
 * Images come from files: every routine that reads a buffer takes its length
 * right after the pointer and reads nothing outside it. The walks over
 * region entries take at most 255 entries (an 8-bit index); a table with
 * more, or whose entries do not lie within the image, is refused whole
 * (count 0, walk -1). Checks answer 1 (valid) or 0; null inputs give 0, the
 * walks -1 or 3. */
#ifndef MORIX_BKFUVALIDATE_H
#define MORIX_BKFUVALIDATE_H

#include "morix/bkflashupdate.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The status a first-converged-family region of unknown code gives. */
#define BKFU_REGION_STATUS_UNKNOWN 0xFEu
/* The most region entries the library's walks take. */
#define BKFU_MAX_WALKED_REGIONS 255u
/* The component walk's answer when a region fails or the table is refused. */
#define BKFU_WALK_FAILED (-1)
/* The version walks' status for an image kind the walk does not know. */
#define BKFU_WALK_UNKNOWN_IMAGE 2u

/* --- count and component walk -------------------------------------------- */

/* Regions 0 to N - 2 whose card type applies to `card_type` (bit 15 set:
 * only those of card type 0) and whose chip revision is 0 or
 * `chip_revision`. */
MORIX_EXPORT uint32_t bkfuHowManyImagesForCardType(const uint8_t *image, uint32_t image_size, uint16_t card_type,
                                                   uint16_t chip_revision);

/* Copies the image version into the record, then hands every region that
 * applies (card type, and chip revision 0 or the adapter's) to the family's
 * dispatcher: the number of regions validated, or -1 at the first that fails
 * (its code only in the log), for a device of no family the library serves,
 * and for a refused table. `count` is not used. */
MORIX_EXPORT int32_t bkfuValidateImageComponents(uint32_t device_id, uint16_t chip_revision, const uint8_t *image,
                                                 uint32_t image_size, uint32_t count, uint16_t card_type,
                                                 SBkfuImageVersions *versions);

/* --- region dispatchers: 0 or the region's status code -------------------- */
MORIX_EXPORT uint8_t bkfuValidateImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                        SBkfuImageVersions *versions);
MORIX_EXPORT uint8_t bkfuValidateK4XImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                           SBkfuImageVersions *versions);
MORIX_EXPORT uint8_t bkfuValidateWennaImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                             SBkfuImageVersions *versions);
MORIX_EXPORT uint8_t bkfuValidateDrusaImages(const ILT_Region_t *region, const uint8_t *image, uint32_t image_size,
                                             SBkfuImageVersions *versions);

/* --- boot-code checks: 1 valid, 0 invalid ----------------------------------
 * The region's component is a chain checked by the header rules of its kind
 * for `device_id`, then walked into the record. K4X: the K4X walk with
 * `device_id`, then a valid flash layout locator after the chain (a chain
 * whose end is not found fails). Wenna: the Wenna walk as 0x8030 (NIC),
 * 0x8031 (FCoE, and the FC boot code, which takes the NIC header rules) or
 * 0x8032 (iSCSI). The K4X walk takes no partition device, so the partition
 * check fails on any image. */
MORIX_EXPORT uint32_t bkfuValidateK4XNICBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                 uint16_t device_id, SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateK4XFCoEBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  uint16_t device_id, SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateK4XiSCSIBootCode(const uint8_t *image, uint32_t image_size,
                                                   const ILT_Region_t *region, uint16_t device_id,
                                                   SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateK4XNICPartition(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  uint16_t device_id, SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateWennaNICBootCode(const uint8_t *image, uint32_t image_size,
                                                   const ILT_Region_t *region, uint16_t device_id,
                                                   SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateWennaFCoEBootCode(const uint8_t *image, uint32_t image_size,
                                                    const ILT_Region_t *region, uint16_t device_id,
                                                    SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateWennaiSCSIBootCode(const uint8_t *image, uint32_t image_size,
                                                     const ILT_Region_t *region, uint16_t device_id,
                                                     SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateWennaFCBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                                  uint16_t device_id, SBkfuImageVersions *versions);

/* First converged family: NIC (walked as 0x8000) and FCoE (0x8001) boot
 * code; when the chain's end is found, the 16 bytes there must be a valid
 * flash layout locator ("ZFLT" exactly, zero word sum); a chain whose end is
 * not found skips that test. */
MORIX_EXPORT uint32_t bkfuValidateNICBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                              uint16_t device_id, SBkfuImageVersions *versions);
MORIX_EXPORT uint32_t bkfuValidateFCoEBootCode(const uint8_t *image, uint32_t image_size, const ILT_Region_t *region,
                                               uint16_t device_id, SBkfuImageVersions *versions);

/* The K4X flash layout locator: "ZFLT" in any case followed by a zero, a
 * zero word sum and a table offset other than 0x3F1000. 1 valid, 0 invalid
 * (also when `size` does not hold 16 bytes). */
MORIX_EXPORT uint32_t bkfuValidateK4XFLTLocator(const uint8_t *locator, uint32_t size);

/* --- versions ---------------------------------------------------------------
 * The option-ROM walks: 0, 3 (an image that cannot be read within `size`),
 * 4 (the device takes no image of that kind) or, in the first walk, 2 for a
 * PXE image, which it does not know. Versions stored before a failure stay.
 * The Wenna walk puts device 0x8031's BIOS and PXE versions into the FC BIOS
 * field and its FCode and EFI versions into the FCoE fields. */
MORIX_EXPORT uint32_t bkfuGetImageBootVersions(const uint8_t *chain, uint32_t size, SBkfuImageVersions *versions,
                                               uint16_t device_id);
MORIX_EXPORT uint32_t bkfuGetK4XImageBootVersions(const uint8_t *chain, uint32_t size, SBkfuImageVersions *versions,
                                                  uint16_t device_id);
MORIX_EXPORT uint32_t bkfuGetWennaImageBootVersions(const uint8_t *chain, uint32_t size, SBkfuImageVersions *versions,
                                                    uint16_t device_id);
/* The Drusa walk: 0x8040 NIC, 0x8041 and 0x8044 FCoE (the FCoE fields),
 * 0x8042 iSCSI; PXE known. */
MORIX_EXPORT uint32_t bkfuGetDrusaImageBootVersions(const uint8_t *chain, uint32_t size, SBkfuImageVersions *versions,
                                                    uint16_t device_id);

/* The versions of every region of an image, the family told by the image's
 * default card lists (K4X, Wenna, Drusa, else the first converged family):
 * 0, 9 when a region failed its family's check, 2 when a first-converged
 * image holds a region other than 0x40 (the last status set wins; later
 * regions are still read). 1 for a null argument; 25 for a table whose
 * entries do not lie in the image or are more than 255. */
MORIX_EXPORT BkfuStatus bkfuGetImageFWVersions(const uint8_t *image, uint32_t image_size, SBkfuImageVersions *versions);

/* Copies the layout table at `source` to `destination`, stamps the local
 * time into the copy's time-stamp entry (bytes 12 and 13 become 0 and 0x14
 * even without a local time) and writes a fresh checksum. 1; 0 and nothing
 * written for a null pointer, N of 0, a table length past either size or a
 * time-stamp entry past the table length. */
MORIX_EXPORT uint32_t bkfuUdpateTimeStamp(uint8_t *destination, uint32_t destination_size, const uint8_t *source,
                                          uint32_t source_size);

/* --- the image check against an adapter -------------------------------------
 * The table header (5, 6, 25), the adapter's card type (5), the components
 * that apply (9), the family's update sequence (2, 25, 28). On success the
 * card type and the versions go to the outputs that are given; on failure
 * they are left as they were. */
MORIX_EXPORT BkfuStatus bkfuValidateFlash(uint32_t device_id, uint32_t subsystem_device_id,
                                          uint32_t subsystem_vendor_id, uint16_t chip_revision, uint32_t image_size,
                                          const uint8_t *image, SBkfuImageVersions *versions, uint16_t *card_type);

#ifdef __cplusplus
}
#endif

#endif

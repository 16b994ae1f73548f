/* The multi-boot image's way into flash: the image component writers that
 * copy one component of the image into the combined flash buffer (and fit
 * boot code to the adapter), and the family combiners that walk the image
 * layout table and hand each component of the adapter's card type and chip
 * revision to its writer.
 *
 * The combined flash buffer mirrors the image: a component lands at the
 * offset it has in the image file. Offsets and lengths come from the image
 * file, so every writer takes the size of both buffers and copies only a
 * component that lies wholly within both (the test taken in 64 bits); a
 * component that does not fails its writer with nothing copied. */
#ifndef MORIX_K4XOPTIONROM_H
#define MORIX_K4XOPTIONROM_H

#include "morix/flashversions.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Results of the component writers. */
#define COMPONENT_WRITTEN 1 /* the component is in place and fitted */
/* The fitting failed (the bytes are copied all the same), or the component
 * lies outside one of the buffers (nothing copied). */
#define COMPONENT_FAILED 0

/* Copy only. Null buffers or entry: 0. */
MORIX_EXPORT int UpdateCNAFirmware(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                   const ILT_Region_t *entry);
MORIX_EXPORT int UpdateK4XNICPartition(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                       const ILT_Region_t *entry);
MORIX_EXPORT int UpdateCNACRBInitRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                        const ILT_Region_t *entry);
MORIX_EXPORT int UpdateCNAVarnickRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                        const ILT_Region_t *entry);
MORIX_EXPORT int UpdateK4XBoardConfigRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                            uint32_t image_size, const ILT_Region_t *entry);
MORIX_EXPORT int UpdateCNABootLoaderRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                           uint32_t image_size, const ILT_Region_t *entry);
MORIX_EXPORT int UpdateGenericImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                          uint32_t image_size, const ILT_Region_t *entry);
/* Copy only; the device ID goes to the debug log. */
MORIX_EXPORT int UpdateCNANICBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                      const ILT_Region_t *entry, uint16_t device_id);

/* Copy, then the flash layout table locator after the copied chain: 0 when
 * the chain's end is found within the component and no valid locator
 * follows it there; a chain whose end is not found passes. */
MORIX_EXPORT int UpdateK4XNICBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                      const ILT_Region_t *entry);

/* Copy, then every boot image of the copied chain fitted for `device_id`
 * and the record's subsystem IDs (low 16 bits) and model text
 * (UpdateAllPciHeaders, or UpdateiSCSIPciHeaders for the iSCSI writers),
 * within the component; the K4X writers then check the locator as above.
 * 0 when the fitting or the locator check fails. */
MORIX_EXPORT int UpdateK4XFCoEBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                       const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info);
MORIX_EXPORT int UpdateCNAFCoEBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                       const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info);
MORIX_EXPORT int UpdateK4XiSCSIBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                        const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info);
MORIX_EXPORT int UpdateCNAiSCSIBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                        const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info);

/* Results of the Pelko combiner (besides 0: combined, or a region code it
 * does not know, which is copied nowhere and still counts). */
#define PELKO_COMBINE_SIGNATURE_FAILED 0xE6u     /* 0x9E adapter signature */
#define PELKO_COMBINE_BOOT_CODE_FAILED 0xE5u     /* 0x07 FC boot code */
#define PELKO_COMBINE_DUV_FIRMWARE_FAILED 0xE4u  /* 0xD1 */
#define PELKO_COMBINE_TRUNKING_DUV_FAILED 0xE2u  /* 0x66 */
#define PELKO_COMBINE_DUV_SOFTROM_FAILED 0xE1u   /* 0xD2 */
#define PELKO_COMBINE_RISC_FIRMWARE_FAILED 0xE0u /* 0x01 */
/* A region without a code of its own (0xD3, 0xE1) whose writer failed, a
 * region entry that does not lie within the image, or a layout table that
 * cannot be stamped into the flash buffer. No count of components can equal
 * it as the updaters compare. */
#define PELKO_COMBINE_FAILED 0xFFu

/* Combines one region entry of the image into the flash buffer with the
 * writer of its region code (the FC boot code fitted for the record's PCI
 * device ID). 0, or the region's failure code above. */
MORIX_EXPORT uint8_t CombinePelkoImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry,
                                       const uint8_t *image, uint32_t image_size, SAdapterImageInfo info);

/* Every region entry of the image's layout table but the last (the time
 * stamp) that applies to `card_type` and `chip_revision` goes through
 * CombinePelkoImage; then the table is copied to the start of the flash
 * buffer with the current local time in its time-stamp entry. The number of
 * entries combined, or the first failing entry's code (the table then not
 * copied). `count` is not used. */
MORIX_EXPORT uint16_t CombinePelkoImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                                          uint32_t image_size, uint16_t count, uint16_t card_type,
                                                          uint16_t chip_revision, SAdapterImageInfo info);

/* ---- the Pelko (chip type 25) updates -------------------------------------
 * Both run under the flash update lock in three steps: read (the image file
 * whole, the layout, the boot code the new one takes its defaults from, the
 * image-status records), build (validation, combining, every region buffer
 * and both records; no flash I/O), write. Nothing reaches the flash unless
 * the whole build succeeded. */

/* Length of the Pelko region sequences, and the regions a whole update counts. */
#define PELKO_SEQUENCE_LENGTH 14u
#define PELKO_EXPECTED_REGIONS 10u

/* The offline update: always writes image set 1 and marks it active. A tool
 * status: 0 (flash written, VPD errors included), 1, 33, 34, 36, 115, 286,
 * 450, 454, 458, 459, 467, 505, 506, 507, 510, 511, 514, 520, 521, 522. */
MORIX_EXPORT uint32_t PelkoFlashUpdate(SDMDevice *device, const char *fileName, uint16_t disableReset);

/* The online update: writes the set that is not running inside one flash
 * update session, switches the image-status records to it and activates the
 * new firmware. 0, 201, 523, 524 after a complete write; otherwise the
 * refusal or failure status. */
MORIX_EXPORT uint32_t PelkoOnlineFlashUpdate(SDMDevice *device, const char *fileName, uint16_t disableReset);

/* The Vint (chip type 27) online update, in the same shape: the copies of
 * the set that is not running are written (the FC board config with the
 * adapter's settings carried over), then the memo block, the image-status
 * switch and the FC board config's auxiliary switch, the session end and
 * the activation. `primaryPreference` is the dispatcher's preference value,
 * not used. 0, 201, 523, 524 after a complete write; otherwise the refusal
 * or failure status (203 image switch, 204 auxiliary switch). */
MORIX_EXPORT uint32_t VintOnlineFlashUpdate(SDMDevice *device, const char *fileName, uint16_t disableReset,
                                            int32_t primaryPreference);

/* Region lists: the first `count` entries are cleared (the VPD list clears
 * nothing), then the family's codes are written. The chip revision is not
 * used. The flash update sequence needs 12 entries, the image-status list 2,
 * the VPD list 4 and the secured online list 14. */
MORIX_EXPORT void InitPelkoFlashUpdateSequence(uint32_t *sequence, uint32_t count, uint16_t chipRevision);
MORIX_EXPORT void InitImageStatusFlashUpdateSequence(uint32_t *sequence, uint32_t count, uint16_t chipRevision,
                                                     uint8_t primaryFirst);
MORIX_EXPORT void InitPelkoVpdUpdateSequence(uint32_t *sequence, uint32_t count, uint16_t chipRevision, uint8_t set);
MORIX_EXPORT void InitPelkoSecuredOnlineFlashUpdateSequence(uint32_t *list, uint32_t count, uint16_t chipRevision,
                                                            uint8_t set);
/* The Vint online update's 16 regions of image set `set` (1 or 2; any other
 * leaves the list cleared); the list holds at least 16 entries. */
MORIX_EXPORT void InitOnlineFlashUpdateSequenceForVintAdapter(uint32_t *list, uint32_t count, uint16_t chipRevision,
                                                              uint8_t set);

/* The code of a primary region's copy in image set `set` (set 1 keeps every
 * code). GetActualRegionToUpdate also stores it through `actual` when not
 * null; the two differ in which codes they map (the online update keeps one
 * copy of 0xD1 and 0xD3, and two of 0xE1). */
MORIX_EXPORT uint32_t GetPelkoFlashImageILTRegion(uint32_t region, uint8_t set);
MORIX_EXPORT uint32_t GetActualRegionToUpdate(uint32_t region, uint32_t *actual, uint8_t set);

#ifdef __cplusplus
}
#endif

#endif

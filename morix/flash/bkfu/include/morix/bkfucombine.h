/* The flash-update library's image combining: before an update engine
 * writes anything it builds a working copy of the image that holds exactly
 * the components meant for the adapter (card type and chip revision), each
 * at its own offset and, for boot code, fitted to the adapter, followed by
 * the layout table with a fresh time stamp.
 *
 * The exported forms take no buffer sizes: they serve images that have
 * passed bkfuValidateFlash, whose table check puts every region entry and
 * the table itself inside the image, and the working copy is as large as
 * the image. They read the table and the region entries to learn how far
 * the buffers reach and hand that on to the bounded forms below, which
 * callers that hold the sizes use directly. */
#ifndef MORIX_BKFUCOMBINE_H
#define MORIX_BKFUCOMBINE_H

#include "morix/bkflashupdate.h"
#include "morix/iltentry.h"
#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The adapter a working copy is combined for; cleared, filled and passed by
 * value. The walk reads the chip revision, the boot-code fitting the two
 * subsystem IDs (low 16 bits) and the model name. */
typedef struct SBkfuCombineParams {
    uint32_t SubsystemVendorID;
    uint32_t SubsystemDeviceID;
    uint16_t DeviceID;
    uint16_t ChipRevision;
    char ModelName[256]; /* zero-filled after the text */
} SBkfuCombineParams;

#ifdef __cplusplus
static_assert(sizeof(SBkfuCombineParams) == 268, "SBkfuCombineParams is 268 bytes");
static_assert(offsetof(SBkfuCombineParams, DeviceID) == 8 && offsetof(SBkfuCombineParams, ChipRevision) == 10 &&
                  offsetof(SBkfuCombineParams, ModelName) == 12,
              "combine record layout");
#endif

/* Codes a per-region combiner gives when its copy or fitting fails. */
#define BKFU_COMBINE_ISCSI_BOOT_FAILED 0xEBu /* iSCSI boot code; the Wenna FC boot code */
#define BKFU_COMBINE_FIRMWARE_FAILED 0xEDu   /* firmware images */
#define BKFU_COMBINE_FCOE_BOOT_FAILED 0xEEu  /* FCoE and per-function boot code; Drusa 0xA3, 0xB1 */
#define BKFU_COMBINE_NIC_BOOT_FAILED 0xF1u   /* NIC boot code, CRBInit, board config, bootloader, Varnick */
/* A per-region combiner given a null working copy, image or region entry. */
#define BKFU_COMBINE_BAD_ARGUMENT 0xFFu
/* The walk's answer for a region entry the table does not deliver (later
 * components count on from it) and for a null buffer. */
#define BKFU_COMBINE_NOT_DELIVERED 0xFFFFu

/* --- copy operations ----------------------------------------------------------
 * Copy the region's component (offset and length from the entry) from
 * `image` to the same offset in `workingCopy`; nothing else of the working
 * copy changes. 1 when copied and fitted, 0 when a fitting failed (the
 * component then stays copied) or an argument is null. */
MORIX_EXPORT uint32_t bkfuUpdateK4XFirmware(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region);
MORIX_EXPORT uint32_t bkfuUpdateGeneric(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region);
MORIX_EXPORT uint32_t bkfuUpdateK4XCRBInitRegion(uint8_t *workingCopy, const uint8_t *image,
                                                 const ILT_Region_t *region);
MORIX_EXPORT uint32_t bkfuUpdateK4XVarnickRegion(uint8_t *workingCopy, const uint8_t *image,
                                                 const ILT_Region_t *region);
MORIX_EXPORT uint32_t bkfuUpdateK4XBootLoaderRegion(uint8_t *workingCopy, const uint8_t *image,
                                                    const ILT_Region_t *region);
MORIX_EXPORT uint32_t bkfuUpdateK4XBoardConfigRegion(uint8_t *workingCopy, const uint8_t *image,
                                                     const ILT_Region_t *region);
MORIX_EXPORT uint32_t bkfuUpdateWennaNICBootCode(uint8_t *workingCopy, const uint8_t *image,
                                                 const ILT_Region_t *region);
MORIX_EXPORT uint32_t bkfuUpdateK4XNICPartition(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region);
/* Also: the flash layout locator after the copied chain, when the chain's
 * end is found inside the component, must be valid. */
MORIX_EXPORT uint32_t bkfuUpdateK4XNICBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region);
/* Also: every image of the copied chain fitted for `deviceID` and the
 * record's subsystem IDs and model (bkfuUpdateAllPciHeaders), then the
 * locator as above. */
MORIX_EXPORT uint32_t bkfuUpdateK4XFCoEBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region,
                                                uint16_t deviceID, SBkfuCombineParams params);
/* Also: the iSCSI images fitted (bkfuUpdateiSCSIPciHeaders), then the locator. */
MORIX_EXPORT uint32_t bkfuUpdateK4XiSCSIBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region,
                                                 uint16_t deviceID, SBkfuCombineParams params);
/* Also: every image fitted; no locator follows Wenna and Drusa boot code. */
MORIX_EXPORT uint32_t bkfuUpdateWennaFCoEBootCode(uint8_t *workingCopy, const uint8_t *image,
                                                  const ILT_Region_t *region, uint16_t deviceID,
                                                  SBkfuCombineParams params);
/* Also: the iSCSI images fitted. */
MORIX_EXPORT uint32_t bkfuUpdateWennaiSCSIBootCode(uint8_t *workingCopy, const uint8_t *image,
                                                   const ILT_Region_t *region, uint16_t deviceID,
                                                   SBkfuCombineParams params);

/* --- per-region combiners --------------------------------------------------------
 * Copy one component with the family's copy operation for its region code:
 * 0, or the code of the kind of component whose copy or fitting failed
 * (0xEB, 0xED, 0xEE, 0xF1). A region code the family does not know gives 0
 * (logged at level 2) with nothing copied. */
MORIX_EXPORT uint8_t bkfuCombineK4XImage(uint8_t *workingCopy, const ILT_Region_t *region, const uint8_t *image,
                                         SBkfuCombineParams params);
MORIX_EXPORT uint8_t bkfuCombineWennaImage(uint8_t *workingCopy, const ILT_Region_t *region, const uint8_t *image,
                                           SBkfuCombineParams params);
MORIX_EXPORT uint8_t bkfuCombineDrusaImage(uint8_t *workingCopy, const ILT_Region_t *region, const uint8_t *image,
                                           SBkfuCombineParams params);

/* --- combining walks ----------------------------------------------------------------
 * Every region entry (the time stamp excepted) whose chip revision is 0 or
 * the record's and whose card type matches `cardType` goes through the
 * family's combiner; then the layout table goes into the working copy with
 * a fresh time stamp and checksum. The number of components combined (an
 * entry the table does not deliver sets it to 0xFFFF, later ones count on),
 * or the first failing combiner's code, the table then not written.
 * `reserved` is not used. */
MORIX_EXPORT uint16_t bkfuCombineK4XImageComponentsInBuffer(uint8_t *workingCopy, const uint8_t *image,
                                                            uint32_t reserved, int16_t cardType,
                                                            SBkfuCombineParams params);
MORIX_EXPORT uint16_t bkfuCombineWennaImageComponentsInBuffer(uint8_t *workingCopy, const uint8_t *image,
                                                              uint32_t reserved, int16_t cardType,
                                                              SBkfuCombineParams params);
MORIX_EXPORT uint16_t bkfuCombineDrusaImageComponentsInBuffer(uint8_t *workingCopy, const uint8_t *image,
                                                              uint32_t reserved, int16_t cardType,
                                                              SBkfuCombineParams params);

#ifdef __cplusplus
}
#endif

#endif

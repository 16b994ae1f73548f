/* Checks of the flash configuration tables by table kind: a template against
 * the table it is to save (before the writer runs), a data file against the
 * adapter (before a builder's image goes to flash), and the images built
 * from data files that the version readers take. The kept images belong to
 * the calling thread: a caller populates, reads and frees them on one
 * thread. */
#ifndef MORIX_TABLEVALIDATION_H
#define MORIX_TABLEVALIDATION_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Regions of the FC board configuration, whose serdes signature stands at a
 * fixed byte offset. */
#define FA_REGION_FC_BOARD_CONFIG 0xBAu
#define FA_REGION_FC_BOARD_CONFIG_SECONDARY 0x10Bu

/* Statuses besides those of the builders (morix/fwtableutils.h): 12 the
 * stored checksum differs from the computed one; 14 the stored checksum is
 * 0 (also a preload file without a checksum field). */
#define TABLE_CHECKSUM_MISMATCH 12u
#define TABLE_CHECKSUM_ZERO 14u

/* Walks the template over the table `image` of `region`: the signature
 * field's value must be the table kind's (35 at once when a tested one is
 * not, 35 at the end when none was tested), character fields of the
 * template are written into the image at their offsets. 0 the template
 * fits; 1 it cannot be opened; 2 read error; 8 no device; 13 empty; 15 a
 * value or line it cannot take (also a character field past the image). */
MORIX_EXPORT uint32_t ValidateFwAreaBufferForSaveToFileOperation(SDMDevice *device, const char *templatePath,
                                                                 uint8_t *image, uint32_t imageSize, uint32_t region);

/* Builds the data file's image into `image` (`imageSize` bytes, the
 * region's size) and checks it against the adapter: 0 fits; 1 cannot be
 * opened; 8 no device; 11 subsystem ids; 12, 14 stored checksum (preload
 * regions); 13 empty; 15 a line or value; 35 signature; 354 major version
 * not allowed for the chip revision. The checksum bytes are left at 0. */
MORIX_EXPORT uint32_t ValidateFirmwareDataFile(SDMDevice *device, uint32_t region, const char *dataFile, uint8_t *image,
                                               uint32_t imageSize);

/* ValidateFirmwareDataFile into a zero-filled buffer of `regionSize`; on 0
 * the calling thread's kept image becomes a copy of it. -1 (all ones) for a
 * region size of 0, 115 out of memory, else ValidateFirmwareDataFile's
 * status. */
MORIX_EXPORT uint32_t PopulateFwPreloadTableBufferReadFromFile(SDMDevice *device, uint32_t region, uint32_t regionSize,
                                                               const char *dataFile);
/* The calling thread's kept image (null when none), its size, and its
 * release. */
MORIX_EXPORT uint8_t *GetOptionRomBufferReadFromFile(void);
MORIX_EXPORT uint32_t GetOptionRomBufferReadFromFileSize(void);
MORIX_EXPORT void FreeOptionRomBufferReadFromFile(void);

/* Walks the MPI template over `image` (at least 4352 bytes): the subsystem
 * ids become the adapter's, character fields are written, the signature
 * must be 0x5555AAAA (35), and the three block checksums are stored. 0
 * fits; 1, 2, 8, 13, 15 as above (15 also for a smaller image). */
MORIX_EXPORT uint32_t ValidateMpiBufferForSaveToFileOperation(SDMDevice *device, const char *templatePath,
                                                              uint8_t *image, uint32_t imageSize, uint32_t region);

/* Builds the MPI data file as updateMpiBuffer does into a zero-filled
 * buffer of `regionSize` and on 0 keeps a copy for the calling thread; 8
 * no device, 115 out of memory, else updateMpiBuffer's status. */
MORIX_EXPORT uint32_t PopulateMpiBufferReadFromFile(SDMDevice *device, uint32_t region, uint32_t regionSize,
                                                    const char *dataFile);
MORIX_EXPORT uint8_t *GetMpiBufferReadFromFile(void);
MORIX_EXPORT uint32_t GetMpiBufferReadFromFileSize(void);
MORIX_EXPORT void FreeMpiBufferReadFromFile(void);

/* The MPI table keeps no adapter data across an update: 0, nothing
 * changed. */
MORIX_EXPORT uint32_t PreserveMpiData(uint8_t *newImage, const uint8_t *currentImage);

#ifdef __cplusplus
}
#endif

#endif

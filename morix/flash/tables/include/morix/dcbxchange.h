/* Changing the DCBX and ETS settings of one port of a chip type 15
 * converged adapter in place: the command line's requested settings are
 * checked into a DCBX record, the MPI table's template is walked over an
 * image of region 0x41 writing the requested settings into the chosen
 * port's fields, the subsystem ids are brought into line with the adapter
 * and the three block checksums computed again; then a data-file copy
 * ("mpi_update.dat" in the working directory) and the region are written.
 *
 * Only the settings that were requested are written: the others keep the
 * image's bits. The C++ entry points carry which ones were requested beside
 * the record; the C entry points that take a bare record treat all of its
 * settings as requested. */
#ifndef MORIX_DCBXCHANGE_H
#define MORIX_DCBXCHANGE_H

#include "morix/dcbxparams.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

#define DCBX_MPI_REGION 0x41u
/* The walk and the block checksums cover this much of the image. */
#define DCBX_MPI_IMAGE_MIN 4352u
#define DCBX_UPDATE_FILE "mpi_update.dat"

/* Statuses besides the template engine's and the region layer's. */
#define DCBX_NOT_SUPPORTED 7u
#define DCBX_INVALID 15u    /* a line that cannot be typed or converted; an image too short */
#define DCBX_NO_SECTION 35u /* wrong or missing signature, or no section of the port */
#define DCBX_CHIP_REFUSED 121u
#define DCBX_REBOOT_REQUIRED 201u /* written; the adapter was not reset */
#define DCBX_VIRTUAL_PORT 286u
#define DCBX_VALUE_REFUSED 474u
#define DCBX_SAVE_FAILED 475u
#define DCBX_OUT_OF_RANGE 1129u

/* The command: the requested settings of User_MpiParam_Entry written into
 * the port block of `accessPort` (or of the PortAccessNo row when given).
 * 8, 286, 7, 115, 474, 475, 0, or 201 (saved, reboot required). */
MORIX_EXPORT uint32_t SetCNADataCenterBridgingParameters(SDMDevice *device, uint32_t accessPort);
/* Checks the rows of User_MpiParam_Entry into the record: 0, or 1129 for a
 * value out of range (later rows unchecked). No device: 0, record untouched. */
MORIX_EXPORT uint32_t UpdateUserDataCenterBridgingParams(SDMDevice *device, MORIX_DataCenterBridgingParams *record,
                                                         uint32_t accessPort);
/* Writes the record's settings into region 0x41 (the record names the
 * port; `accessPort` is not used): 8, 7, 121, the region layer's status,
 * 194, the walk's status, 0, 201, or the driver's status of the write. */
MORIX_EXPORT uint32_t UpdateMpiConfigTableParamsOfHBA(SDMDevice *device, MORIX_DataCenterBridgingParams *record,
                                                      uint32_t accessPort);
/* The template walk over `image` (changed in place): 8, 1, 2, 13, 115, 15
 * (also an image under 4352 bytes or a field past it), 35, 0. */
MORIX_EXPORT uint32_t UpdateDataCenterBridgingParamsFromCNA(SDMDevice *device, const char *templatePath, uint8_t *image,
                                                            uint32_t imageSize,
                                                            const MORIX_DataCenterBridgingParams *record);
/* Stores the access port as the record's PortAccessNo; always 0. */
MORIX_EXPORT uint32_t UpdateMpiConfigTableParams(SDMDevice *device, MORIX_DataCenterBridgingParams *record,
                                                 uint32_t accessPort);

#ifdef __cplusplus
}
#endif

#endif

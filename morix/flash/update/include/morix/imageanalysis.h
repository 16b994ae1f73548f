/* Whether a multi-boot image file fits an adapter of the newer FC and
 * converged families (chip type 21 and later), judged without writing
 * anything: the file is read, a PLDM firmware-update package header in
 * front of the image removed, the layout table's header checked for the
 * families with a check of their own, the adapter's card type looked up in
 * the image, and the image's versions reported (its whole layout table on
 * request). The report goes to the console sinks.
 *
 * The image comes from a file: the report routines take its length after
 * the pointer and read nothing outside it. */
#ifndef MORIX_IMAGEANALYSIS_H
#define MORIX_IMAGEANALYSIS_H

#include "morix/flashversions.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the analysis besides the file-size query's (1, 13), the
 * header checks' (iltchecks.h) and ILT_STATUS_SIGNATURE_MISMATCH. */
#define IMAGE_ANALYSIS_INCOMPATIBLE 5u /* the image does not support the adapter */
#define IMAGE_ANALYSIS_SHORT_READ 6u   /* empty, read short, or a package header past the file */
#define IMAGE_ANALYSIS_NO_DEVICE 7u
#define IMAGE_ANALYSIS_NO_MEMORY 115u
#define IMAGE_ANALYSIS_UNSUPPORTED_CHIP 121u /* chip type below 21 */
/* ReadFlashImageILT's refusal: the image does not name the adapter. */
#define IMAGE_ANALYSIS_NOT_SUPPORTED 520u

/* Analyses the image file `file` for the port `device`; `detail` non-zero
 * adds the whole layout table to the report. 0 when the image fits the
 * adapter; else one of the statuses above, 1 or 13 (file not measurable, or
 * not openable after it was measured: 1), 450 (no layout-table signature),
 * or the status of the family's header check (chip types 25 and 27). */
MORIX_EXPORT uint32_t AnalyzeFlashImageFile(SDMDevice *device, const char *file, int32_t detail);

/* Prints the image's report and decides whether it names the adapter of
 * `info`: by the family's card-type lookup for detail 0, else by an entry
 * of any card-type list holding both of its subsystem IDs. 0 supported, 520
 * not supported (also for a null argument), 450 no layout-table signature. */
MORIX_EXPORT uint32_t ReadFlashImageILT(const uint8_t *image, uint32_t size, const SAdapterImageInfo *info,
                                        SFlashComponentsVersion *versions, int32_t detail);

/* Fills the image side of `versions` (header versions, build date, each
 * region's component version) and prints the version lines. The number of
 * region entries walked (8-bit), 255 when an entry lies outside the image;
 * 0 for a null argument. */
MORIX_EXPORT uint8_t ReadImageComponents(const uint8_t *image, uint32_t size, SFlashComponentsVersion *versions,
                                         const SAdapterImageInfo *info);

#ifdef __cplusplus
}
#endif

#endif

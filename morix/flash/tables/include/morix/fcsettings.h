/* The FEC and buffer-to-buffer credit recovery settings of an adapter's FC
 * ports, read from or written into the combined FC board config and serdes
 * image that the caller read from the adapter. Neither knows fixed field
 * positions: both walk the adapter's board-config template to learn where
 * each field lies, and after a change both recompute the image's
 * board-config and serdes checksums. The image is changed only when the
 * status is 0; the caller writes it back. */
#ifndef MORIX_FCSETTINGS_H
#define MORIX_FCSETTINGS_H

#include "morix/brdcfg.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* CmdType 1 sets or clears the FEC bits of the selected ports from
 * FECPort1-FECPort4 (non-zero = on); any other CmdType sets the selected
 * ports' FECPort fields to 1 (both bits set) or 0. Status: 0; 1 the
 * template cannot be opened; 2 read error; 8 no device; 13 empty template;
 * 15 a bad template line, a field past the image, a signature field under
 * four bytes, a character field over 512 bytes, or (change mode) a template
 * without two checksum fields or a field at the serdes start; 35 the
 * template's serdes signature is not the chip type's; 194 no template;
 * 364 no record. `region` is not used. */
MORIX_EXPORT uint32_t AccessAdapterFECSettings(SDMDevice *device, FecDataInfo *record, uint8_t *image,
                                               uint32_t imageSize, uint32_t region);

/* Fills BBCR_Port<n>_Enable (bit 3) and BBCR_Port<n>_Configured (bits 4-7)
 * of the selected ports from their credit recovery bytes. CmdType 1 first
 * writes those bits from the record (a count above 15 is taken as 15) and
 * then recomputes both checksums. Statuses as AccessAdapterFECSettings,
 * 364 meaning no record. `region` is not used. */
MORIX_EXPORT uint32_t AccessAdapterBBCRSettings(SDMDevice *device, BBCreditInfo *record, uint8_t *image,
                                                uint32_t imageSize, uint32_t region);

#ifdef __cplusplus
}
#endif

#endif

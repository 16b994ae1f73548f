/* The payload configuration updates: the board-configuration and firmware
 * preload payload files shipped beside a multi-boot image, found for each
 * adapter in the folder of its subsystem ids ("x%04Xx%04X", vendor first),
 * each brought onto the adapter when newer than what it holds, then the
 * multi-boot image flashed through the factory update.
 *
 * Selectors (the factory family selectors): 3 the Wenna payloads (chip
 * types 21 and 24: "WennaBC.DAT", "WennaFWA.DAT"), 7 and 8 the Pelko
 * payloads (chip type 25: "PelkoDUVBC.dat", "PelkoFWA.dat",
 * "PelkoFBC.dat"), 9 only the image flash of chip type 27; any other only
 * the image flash. The selector is handed to the board-configuration
 * updaters as their HBA type; forcing a board-configuration write is the
 * command line's force option, which those updaters read themselves.
 *
 * Both operations hold the flash update lock for their whole run. A failing
 * step does not stop the run; a missing payload file is passed over.
 * Console text goes to the console sink (none in XML mode). */
#ifndef MORIX_PAYLOADUPDATES_H
#define MORIX_PAYLOADUPDATES_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the payload updates, besides 0, 7, 8 and 201. */
#define PAYLOAD_UPDATES_FAILED 34u      /* a step failed */
#define PAYLOAD_UPDATES_NOT_NEEDED 215u /* nothing updated: every area at the payload's version */

/* Every adapter of the host: the payloads once per adapter (its first port
 * in list order), the image flash (when `imageFile` is not null) on every
 * port of a Wenna or Pelko adapter and once per adapter otherwise. 8 no
 * device; 34 any step failed; 215 nothing updated; 7 no adapter of the
 * selector's family; else 201 when a payload was written or an image
 * flash answered 201, 0 otherwise. `force` is not read (see above). */
MORIX_EXPORT uint32_t DoConfigUpdatesAllHBAs(const char *imageFile, uint32_t force, uint32_t selector);

/* One port: the Wenna payloads (selector 3, chip types 21 and 24; no image
 * flash), the Pelko payloads and then the image flash of this port
 * (selectors 7 and 8, chip type 25), the image flash of this port (9, chip
 * type 27), or of every adapter with this port's subsystem device id (any
 * other selector). 8 no device; 0 a virtual port, or a selector of a
 * family this port is not of (nothing done); 34 a payload step failed or
 * the image flash answered other than 0, 201 or 16; 201 a payload was
 * written; else 0. */
MORIX_EXPORT uint32_t DoConfigUpdatesSingleHBA(SDMDevice *device, const char *imageFile, uint32_t selector);

#ifdef __cplusplus
}
#endif

#endif

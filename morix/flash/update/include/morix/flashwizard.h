/* The engine's command-level drivers of the single-adapter update: the
 * flash wizard, which decides per adapter from "flashcfg.properties"
 * (g_FlashVersionCfgFileName) whether and from which image file it is
 * updated, and its variant for the OEM update package that writes every
 * adapter with an entry; the update of one port or of every adapter from
 * one image file of a given hardware type; the choice of an adapter's
 * management port; the attributes of a firmware file.
 *
 * Every update command holds the flash update lock for its whole run and
 * reaches one adapter at a time. Messages go to the console sink or, in XML
 * mode, to XML status elements. */
#ifndef MORIX_FLASHWIZARD_H
#define MORIX_FLASHWIZARD_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Wizard statuses. */
#define FLASH_WIZARD_CONFIG_UNOPENED 330u /* the configuration file cannot be opened */
#define FLASH_WIZARD_NOT_NEEDED 331u      /* no adapter needs an update */
#define FLASH_WIZARD_SOME_FAILED 333u     /* some adapters that needed one were not updated */
#define FLASH_WIZARD_NO_ENTRY 334u        /* the file has no entry for the adapter */

/* Image hardware types of the update-from-file commands and the chip types
 * each accepts: 0 any, 1 chip type 15, 2 17, 3 21 and 24, 4 11, 5 12, 7 and
 * 8 25, 9 27; 6 and any other none. */
#define FLASH_IMAGE_TYPE_ANY 0

/* Updates the adapter of `device` when the configuration file's entry for
 * it asks for an update under g_iFlashMode, from the entry's image file
 * (recorded as the request "all" first, so that the request region follows
 * the file). 0 or the update's status; 8 no device; 286 a virtual port; 330,
 * 115 or another status of the configuration reader; 115 no memory for an
 * entry; 334 no entry; 331 no update needed; 1 or 13 the entry's image file
 * cannot be opened or measured. */
MORIX_EXPORT uint32_t updateFlashWizardSingleHBA(SDMDevice *device);

/* The wizard over the tool's device list in its order; the further ports
 * of an adapter already updated in this run are skipped. 0, 8, 115, 331,
 * 333 or a status of the configuration reader. */
MORIX_EXPORT uint32_t updateFlashWizardAllHBAs(void);

/* The OEM package's wizard: records the request "all" without a file
 * (region 0xFF), sets g_iFlashMode to 1 (force write; left so) and updates
 * every port with an entry, ports of one adapter included. Reports to the
 * debug log only. 0, 8, 115, 331, 333 or a status of the configuration
 * reader. */
MORIX_EXPORT uint32_t MYXupdateFlashWizard(uint16_t disableReset);

/* Updates the adapter of `device` from `fileName` when its chip type fits
 * `imageType`. In XML mode the "adapter not found" status carries the
 * caller's header and footer flags. 8 no device; 19 a virtual port (no
 * message) or a chip type the image type does not accept; else the
 * single-adapter update's status. */
MORIX_EXPORT uint32_t DoFlashUpdateAdapterPortFromFile(SDMDevice *device, const char *fileName, uint16_t disableReset,
                                                       int32_t imageType, int UpdateAllPorts, int xmlHeader,
                                                       int xmlFooter);

/* Every adapter of the tool's device list from `fileName`: each port once
 * its adapter has not been updated yet, or every port with UpdateAllPorts.
 * 0; 201 written, a reboot needed; 34 nothing written or any port failed;
 * 8 no adapter; 1 the file cannot be opened; 13 it cannot be measured. */
MORIX_EXPORT uint32_t DoFlashUpdateAllAdaptersFromFile(const char *fileName, uint16_t disableReset, int32_t imageType,
                                                       int UpdateAllPorts);

/* The adapter's management port: `device` itself when its port index is 1
 * or 3, else the first port of the tool's device list on the same adapter
 * (equal serial number) with index 1 or 3; null when there is none or no
 * device is given. */
MORIX_EXPORT SDMDevice *GetAdapterMgmtPort(SDMDevice *device);

/* Reads the firmware file at `path` and logs the attributes of its RISC
 * firmware header for the supported-device word `attributeKind`
 * (FIRMWARE_SUPPORTS_*). The attribute reader's status (520 for a file,
 * empty included, shorter than the 120-byte header); 1 the file cannot be
 * opened; 13 it cannot be measured or was read short; 115 no memory. */
MORIX_EXPORT uint32_t ReadFirmwareHeaderFile(const char *path, uint32_t attributeKind);

#ifdef __cplusplus
}
#endif

#endif

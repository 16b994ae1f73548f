/* The factory (FABWERK) commands: an image file written into the adapters
 * of one chip family (the whole image through the update dispatcher, or one
 * firmware region through the factory single-region update), and the raw
 * region commands (a region saved to a file, loaded from a binary file, or
 * erased to 0xFF), each on one adapter port or on every adapter of the host.
 *
 * Every command holds the flash update lock for its whole run; the
 * all-adapter forms reach one adapter after the other, in the order of the
 * tool device list. Console text goes to the console sinks, debug lines to
 * the tool's message log. */
#ifndef MORIX_FACTORYUPDATE_H
#define MORIX_FACTORYUPDATE_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Family selectors: 2 K4X (chip types 16 to 18), 3 Wenna (21, 24; the
 * firmware-only and fixed-region commands use it too), 5 the 8 Gb FC chips
 * (12), 6 Drusa (26), 7 Pelko (25), 9 Vint (27). */
#define FABWERK_SELECTOR_K4X 2u
#define FABWERK_SELECTOR_WENNA 3u
#define FABWERK_SELECTOR_FC 5u
#define FABWERK_SELECTOR_DRUSA 6u
#define FABWERK_SELECTOR_PELKO 7u
#define FABWERK_SELECTOR_VINT 9u

/* The subsystem device ID filter that accepts every adapter. */
#define FABWERK_ANY_SUBSYSTEM 0xFFFFu

/* ---- factory update from file ------------------------------------------ */

/* Per port: the whole image through updateOptionROMSingleHBA with the
 * adapter reset suppressed (disableReset 1), its status returned as it is.
 * A device the command does not accept (a virtual port, another selector,
 * another chip type) is not touched: 360 (K4X, Drusa, FC) or 34 (Wenna);
 * the same for no device, with "Adapter not found!". */
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToK4XHBAPort(SDMDevice *device, const char *fileName,
                                                             uint32_t selector);
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToWennaHBAPort(SDMDevice *device, const char *fileName,
                                                               uint32_t selector);
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToDrusaHBAPort(SDMDevice *device, const char *fileName,
                                                               uint32_t selector);
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToFCHBAPort(SDMDevice *device, const char *fileName, uint32_t selector);

/* Per port: one firmware region through FABWERKFlashRegionUpdate (FC
 * firmware 0x01 on chip type 24, FCoE firmware 0xA4 on chip type 21, the
 * soft-ROM firmware 0x03 on the OEM boards isMerrowHBA names; selector 3
 * only), its status returned as it is. Not accepted, or no device: 34; the
 * soft-ROM command 7 (with a message) and 8 for no device. */
MORIX_EXPORT uint32_t FABWERKUpdateFCFirmwareFromFileToHBAPort(SDMDevice *device, const char *fileName,
                                                               uint32_t selector);
MORIX_EXPORT uint32_t FABWERKUpdateFCoEFirmwareFromFileToHBAPort(SDMDevice *device, const char *fileName,
                                                                 uint32_t selector);
MORIX_EXPORT uint32_t FABWERKUpdateSoftROMFirmwareFromFileToHBAPort(SDMDevice *device, const char *fileName,
                                                                    uint32_t selector);

/* Every adapter of the host that the command accepts for the selector and
 * whose subsystem device ID the filter accepts (the soft-ROM command has no
 * filter), through the port that carries its flash update. 8 with no
 * device in the list; the whole-image commands measure the file first (1:
 * cannot be opened, 13: corrupted, nothing touched). After the walk: the
 * command's failure status when an adapter failed (34; the firmware-only
 * commands 459, 461, 900), else the last adapter's status, or with no
 * adapter updated 0 (whole image) or 8 (firmware only). */
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToAllK4XHBAs(const char *fileName, uint32_t selector,
                                                             uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToAllWennaHBAs(const char *fileName, uint32_t selector,
                                                               uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToAllDrusaHBAs(const char *fileName, uint32_t selector,
                                                               uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToAllFCHBAs(const char *fileName, uint32_t selector,
                                                            uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFCFirmwareFromFileToAllHBAs(const char *fileName, uint32_t selector,
                                                               uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKUpdateFCoEFirmwareFromFileToAllHBAs(const char *fileName, uint32_t selector,
                                                                 uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs(const char *fileName, uint32_t selector,
                                                                    uint32_t subsystemFilter);

/* The whole-image commands by selector: 2 K4X, 3, 7 and 9 Wenna, 5 FC,
 * 6 Drusa. One port: 19 for no device, a virtual port or another selector.
 * All adapters: 8 for an empty device list, 1 or 13 for a file that cannot
 * be measured, 0 for another selector (nothing done). */
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToHBAPort(SDMDevice *device, const char *fileName, uint32_t selector);
MORIX_EXPORT uint32_t FABWERKUpdateFlashFromFileToAllHBAs(const char *fileName, uint32_t selector,
                                                          uint32_t subsystemFilter);

/* ---- factory region commands ------------------------------------------- */

/* The region saved to `fileName`: 0; 8 no device; 1 no file name; 286 a
 * virtual port; 115 no memory for the region; the region layer's status of
 * a region the layout does not give or that cannot be read; DumpToFile's
 * status. */
MORIX_EXPORT uint32_t FABWERKSaveAdapterFlashRegionToFile(SDMDevice *device, uint32_t region, const char *fileName);

/* The region of every adapter saved, from its first port in list order, to
 * "<model>_<serial>_<name>" in the folder of `fileName` (<name> its last
 * component; model and serial keep letters, digits, '.', '_' and '-', any
 * other character becomes '_'). A path over 255 characters is refused (1)
 * for that adapter. The status of the last save; 1 no file name; 8 no
 * device or none saved. */
MORIX_EXPORT uint32_t FABWERKSaveAllAdaptersFlashRegionToFile(uint32_t region, const char *fileName);

/* The region's start overwritten with the whole file, the rest of the
 * region kept, written back whole: 0; 201 written without a reset; 8, 1, 286
 * as for the save; 1, 13 (file not measurable), 2 (not openable), 6 (read
 * short); 32 a file larger than the region (nothing written); 115 no
 * memory; the region layer's status of a region it cannot give; the FC
 * library's status of a failed write. */
MORIX_EXPORT uint32_t FABWERKUpdateAdapterFlashRegionFromBinFile(SDMDevice *device, uint32_t region,
                                                                 const char *fileName);

/* The region loaded on every adapter (once per serial number) whose chip
 * type the selector names: 2 (17), 3 (21, 24), 7 (25), 9 (27). The status of
 * the last load; 1 no file name; 8 no device or none loaded. */
MORIX_EXPORT uint32_t FABWERKUpdateAllAdaptersFlashRegionFromBinFile(uint32_t region, const char *fileName,
                                                                     uint32_t selector);

/* The region filled with 0xFF: 0; 201 written without a reset; 8 no device;
 * 286 a virtual port; 38 the region's size cannot be had; 115 no memory; 36
 * the region cannot be read; 220 the write failed. `unused` is not read. */
MORIX_EXPORT uint32_t FABWERKEraseAdapterFlashRegion(SDMDevice *device, uint32_t region, uint32_t unused);

/* One port, with progress and result text: the erase's 0 or 201; 8 no
 * device or a virtual port; 220 any failure. */
MORIX_EXPORT uint32_t FABWERKFlashRegionEraseHBAPort(SDMDevice *device, uint32_t region);

/* Every non-virtual port the filter accepts (each port of an adapter on its
 * own): 218 when one failed, else the last port's status; 8 when none. */
MORIX_EXPORT uint32_t FABWERKEraseFlashRegionAllHBAs(uint32_t region, uint32_t subsystemFilter);

/* The fixed regions of the Wenna family (selector 3, chip types 21 and 24):
 * CRBInit 0x70, NIC boot code 0x2E, iSCSI boot code 0x4F, FCoE boot code
 * 0xA2. One port (the filter is not used): the erase's status; a port not
 * taken (no device, a virtual port, another selector or chip type) gives
 * the command's own status, 216, 217, 218 or 219. All adapters: every taken
 * port the filter accepts; the command's own status when one failed, else
 * the last port's status; 8 when none. */
MORIX_EXPORT uint32_t FABWERKEraseCRBInitHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKEraseNicBootCodeHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKEraseISCSIBootCodeHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKEraseFCoEBootCodeHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKEraseCRBInitAllHBAs(uint32_t selector, uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKEraseNicBootCodeAllHBAs(uint32_t selector, uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKEraseISCSIBootCodeAllHBAs(uint32_t selector, uint32_t subsystemFilter);
MORIX_EXPORT uint32_t FABWERKEraseFCoEBootCodeAllHBAs(uint32_t selector, uint32_t subsystemFilter);

#ifdef __cplusplus
}
#endif

#endif

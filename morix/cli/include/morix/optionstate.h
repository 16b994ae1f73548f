/* The command line's option switches that the tool engine reads. The
 * command line sets them; every other part of the library only reads them. */
#ifndef MORIX_OPTIONSTATE_H
#define MORIX_OPTIONSTATE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while the interactive menu mode runs (displays pause per port). */
MORIX_EXPORT extern int32_t bMenu;
/* Nonzero while a command runs over all adapters: each adapter's report then
 * leaves the document's main header and footer to the command. */
MORIX_EXPORT extern int32_t bAllHBA;
/* Nonzero while a command runs as part of the all-information report: the
 * statistics monitor then gives only the device's HBA element and no
 * closing status. */
MORIX_EXPORT extern int32_t bAllInformation;
/* Nonzero while the driver feature command runs: the all-targets unbinding
 * of one port then also rewrites its persistent LUN data, and the removal of
 * every port's bindings reports success silently. */
MORIX_EXPORT extern int32_t bSetFeatures;
/* Family switches of the command line; the adapter-entry build honours them. */
MORIX_EXPORT extern int32_t bEnableWenna;
MORIX_EXPORT extern int32_t bEnableK4X;
/* Forced NVRAM load: the one-port NVRAM loads then treat the port as
 * enabled and do not compare the file's subsystem ids. The command line
 * sets it only with its force option and the preference that allows it. */
MORIX_EXPORT extern int32_t bLoadHBANVRAMForce;
/* The command line's force flag; 0 unless the command line set it. */
MORIX_EXPORT extern int32_t g_ForceUpdate;
/* Nonzero after the command line's force option. */
MORIX_EXPORT int32_t GetForceUpdateOption(void);
/* OEM type number chosen by the command line's OEM family switches; 0 when
 * none was given. */
MORIX_EXPORT extern uint8_t uOEMType;
/* uOEMType, as the factory configuration updates ask for it (logged). */
MORIX_EXPORT uint32_t GetOEMTypeFromCmdLine(void);

#ifdef __cplusplus
}
#endif

#endif

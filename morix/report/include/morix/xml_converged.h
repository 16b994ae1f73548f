/* XML reports of the converged side of the FC functions: virtual ports and
 * fabrics, DCBX and ETS settings, general FCoE information and link
 * counters, the primary FCF VLAN and the Glenwick feature state. They write
 * the same element lines in both report formats; only the frame pieces they
 * call follow the selected format. "document" writes the main header first
 * and the closing status footer; "adapter" wraps the element in the adapter
 * wrapper. */
#ifndef MORIX_XML_CONVERGED_H
#define MORIX_XML_CONVERGED_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/adapterlist.h"
#include "morix/dcbxparams.h"
#include "morix/monitorrecords.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The virtual port's GeneralInfo element, under the adapter wrapper of the
 * tool device with the entry's instance number. 0; 8 when there is none. */
MORIX_EXPORT int XML_EmitVirtualPortInfo(const AdapterListEntry *vport, int document, int adapter);
/* The VF element of one virtual fabric, opening and closing its wrapper as
 * asked. */
MORIX_EXPORT void XML_EmitVirtualFabricHeaderFooter(int id, int open, int close);
/* The port's DCBX and ETS elements by chip type. `unused` is not read.
 * 0; 8 for no device. */
MORIX_EXPORT int XML_EmitNicMpiParams(const SDMDevice *device, const MORIX_DataCenterBridgingParams *params, int unused,
                                      int document, int adapter);
/* The port's FCoE element: firmware versions (not for virtual ports and
 * K4X functions), MAC address, VLAN, frame size and addressing mode.
 * `mac` is 6 bytes, each version three numbers. 0; 8 for no device. */
MORIX_EXPORT int XML_EmitPrintFCoEGenInfo(const SDMDevice *device, uint32_t vlan, uint32_t mode, const uint8_t *mac,
                                          const uint16_t *mpiVersion, const uint16_t *edcVersion, int document,
                                          int adapter);
/* One LinkStatus element per entry of the list; the port's own entry
 * ("Port", any case) with the FCoE counters. 0; 8 for no device (nothing
 * written). */
MORIX_EXPORT int XML_EmitFCoELinkStatusResult(const SDMDevice *device, const MORIX_LinkStatus *list, int document,
                                              int adapter);
/* The FCF element with the primary VLAN and its selection flag. 0; 9 for
 * no device. */
MORIX_EXPORT int XML_DisplayFCFPrimaryVLanIdSettings(const SDMDevice *device, int vlan, int enable, int document,
                                                     int adapter);
/* The Glenwick element ("Enabled" only for state 1) in the adapter wrapper
 * (adapter); a null device gives the wrapper without adapter element.
 * Returns 0. */
MORIX_EXPORT int XML_EmitGetGlenwickFCStatus(const SDMDevice *device, int state, int document, int adapter);
/* The FCoELogs element of one engine log: its id and layout name, then
 * every entry in entry order. `data` is the log reply of `length` bytes;
 * an entry not wholly inside it is not written. 0; 1116 without data;
 * 1117 when the layout list lacks the id; 115. */
MORIX_EXPORT int XML_EmitPrintSpecificLogData(const SDMDevice *device, const uint8_t *data, uint32_t length, int logID,
                                              int document, int adapter);
/* The Orvel element with one engine port's parameters; the FC-MAP, retry
 * count and the two time-outs only with their preference keys on. `unused`
 * is not read. 0; 8 for no device or no record. */
MORIX_EXPORT int XML_EmitOrvelParametersSettingInfo(const SDMDevice *device, const OrvelParamsRecord *record,
                                                    int unused, int document, int adapter);
/* The FCoE engine's general information: a GeneralInfo element with the
 * host name, model, description and running firmware ("N/A" when the
 * engine does not tell it), in the opening adapter wrapper without the
 * adapter element (adapter). 0; 8 without device; 115 without memory (the
 * elements closed and the failure as the status). */
MORIX_EXPORT int XML_EmitOrvelGenInfo(SDMDevice *device, int document, int adapter);

#ifdef __cplusplus
}
#endif

#endif

/* XML elements of a port's general information and its HBA parameters, in
 * both report formats. Each format-1 emitter hands its call to its XML_2_
 * twin while bXmlOutPut2 is set. */
#ifndef MORIX_XML_GENINFO_H
#define MORIX_XML_GENINFO_H

#include "morix/morix_types.h"

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The port's GeneralInfo element. withHeader makes it a complete document
 * (status 0), withHBA wraps it in the adapter wrapper. Writes the record
 * as it stands; may rewrite the model text of one OEM adapter, and the
 * closing status query refreshes the port property. 0; 8 for no device,
 * nothing written. */
MORIX_EXPORT int XML_EmitHBAGenInfo(SDMDevice *device, int withHeader, int withHBA);
/* The same in the second format, which adds the port's description,
 * aliases, fabric names, running and flash versions, PCIe link,
 * temperature, congestion and lock-down state. Stores the fabric names it
 * fetched into the port property; the congestion flag query refreshes the
 * port property. 0; 8 for no device, nothing written. */
MORIX_EXPORT int XML_2_EmitHBAGenInfo(SDMDevice *device, int withHeader, int withHBA);

/* The port's HBA parameters as one Param element; withHeader makes it a
 * complete document, withHBA wraps it in the adapter wrapper. `image` (0
 * initial, 1 current) is not written. 0; 8 for no device or no record; 286
 * for a virtual port. */
MORIX_EXPORT int XML_EmitHbaParametersSettingInfo(const SDMDevice *device, const HBAParamsInfo *params, int image,
                                                  int withHeader, int withHBA);
/* The same in the second format: the Param element without the congestion
 * and virtual-lane switches, under the second format's frame. */
MORIX_EXPORT int XML_2_EmitHbaParametersSettingInfo(const SDMDevice *device, const HBAParamsInfo *params, int image,
                                                    int withHeader, int withHBA);
/* With withHeader, an empty second-format document (head and closing root
 * element); otherwise nothing. 0. */
MORIX_EXPORT int XML_2_EmitAllHbaParametersSettingInfo(int withHeader);

#ifdef __cplusplus
}
#endif

#endif

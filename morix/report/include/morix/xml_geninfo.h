/* XML elements of a port's general information and of the shorter adapter
 * information (first report format). */
#ifndef MORIX_XML_GENINFO_H
#define MORIX_XML_GENINFO_H

#include "morix/morix_types.h"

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
/* The port's HBAGeneralInfo element (model, alias, serial number, driver
 * and firmware versions); flags as above. 0; 8 for no device, nothing
 * written. */
MORIX_EXPORT int XML_EmitHBAInformation(SDMDevice *device, int withHeader, int withHBA);

#ifdef __cplusplus
}
#endif

#endif

/* The SAN congestion state of one adapter port as XML. */
#ifndef MORIX_XML_CONGESTION_H
#define MORIX_XML_CONGESTION_H

#include "morix/morix_types.h"

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Refreshes the record's port property and writes its Congestion element;
 * withHeader makes a complete document, withHBA wraps it in the adapter
 * wrapper, withStatus adds the status footer. 0; 8 for no device (nothing
 * written). */
MORIX_EXPORT int XML_EmitSANCongestionHbaPortInfo(SDMDevice *device, int withHeader, int withHBA, int withStatus);

#ifdef __cplusplus
}
#endif

#endif

/* XML reports of the host and of its FC adapter ports as a whole: the list
 * of adapter ports, the host element, the short adapter information and the
 * adapter and port aliases. */
#ifndef MORIX_XML_ADAPTER_H
#define MORIX_XML_ADAPTER_H

#include <stdint.h>

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One HBA line per port of the tool device list and the number of
 * adapters (ports with the serial number of the port before them count as
 * further ports of the same adapter). */
MORIX_EXPORT void XML_EmitDisplayBrenikAdapters(void);
MORIX_EXPORT void XML_2_EmitDisplayBrenikAdapters(void);

/* The Host element with the adapter list; withHeader makes it a complete
 * document (status 1 with its message when the host cannot be queried).
 * The host query's result, -1 when no host record could be made. */
MORIX_EXPORT int XML_EmitSysGenInfo(int withHeader);
MORIX_EXPORT int XML_2_EmitSysGenInfo(int withHeader);

/* The adapter's model, alias, serial number and versions in one
 * HBAGeneralInfo element (the same lines in both formats); withHBA wraps it
 * in the adapter wrapper. 0; 8, nothing written, without device. */
MORIX_EXPORT int XML_EmitHBAInformation(SDMDevice *device, int withHeader, int withHBA);

/* The adapter alias (port 0) or the port alias (port 1) in the short
 * adapter wrapper; without device only the frame asked for. Returns 0. */
MORIX_EXPORT int XML_EmitAliasInfo(const SDMDevice *device, int withHeader, int port);
MORIX_EXPORT int XML_2_EmitAliasInfo(const SDMDevice *device, int withHeader, int port);

#ifdef __cplusplus
}
#endif

#endif

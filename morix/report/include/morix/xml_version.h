/* XML reports of what is installed on an adapter and of how the tool's
 * results are numbered: the return codes of the exit-codes file, single
 * flash component versions, the multi-boot version of an image file, every
 * flash component of an adapter, and the optical transceiver (SFP) module
 * of each port. They have no second-format twin: their element lines are
 * the same in both formats, under the frame of the format selected. */
#ifndef MORIX_XML_VERSION_H
#define MORIX_XML_VERSION_H

#include <stdint.h>

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A complete document: the build information and one ReturnCode line per
 * entry of the exit-codes file. 0; 1 when the file cannot be read. */
MORIX_EXPORT int XML_DisplayAppExitCodes(void);

/* One version of an adapter in an Info element, with the adapter's model;
 * `document` makes it a complete document, `adapter` wraps it in the
 * adapter wrapper. 0; 8 (a status-only document) without device. */
MORIX_EXPORT int XML_EmitDisplayHbaMultibootVersion(const SDMDevice *device, const char *version, int document,
                                                    int adapter);
MORIX_EXPORT int XML_EmitDisplayHbaCRBInitVersion(const SDMDevice *device, const char *version, int document,
                                                  int adapter);
MORIX_EXPORT int XML_EmitDisplayHbaFFVVersion(const SDMDevice *device, const char *version, int document, int adapter);
MORIX_EXPORT int XML_EmitDisplayHbaVarnickVersion(const SDMDevice *device, const char *version, int document,
                                                  int adapter);

/* The multi-boot version of an image file ("N/A" and "0.00.00" without a
 * file name). Returns 0. */
MORIX_EXPORT int XML_EmitDisplayImageMultibootVersion(const char *file, const char *version, int document);

/* Every flash component version of the adapter in one Flash element. The
 * status of the component read (the lines are written in any case); 8,
 * with a status-only document, without device. */
MORIX_EXPORT int XML_EmitHbaFlashComponentsVersion(SDMDevice *device, int document, int adapter);

/* A complete document with the flash components of each physical adapter
 * once (the first of its neighbouring ports). The last non-zero component
 * read status, else 0; 8 when there is no adapter. */
MORIX_EXPORT int XML_EmitAllHbasFlashComponentsVersion(void);

/* One port's SFPModuleInfo element, after reading its port property afresh
 * into the record. Returns the check's result (0, 411 to 416, or 8). */
MORIX_EXPORT int XML_EmitCheckAdapterSFPModule(SDMDevice *device, int document, int adapter);
/* Every physical port of the tool device list: the last non-zero result,
 * else 0; 8 without a device. */
MORIX_EXPORT int XML_EmitCheckAllAdaptersSFPModule(int document, int adapter);

#ifdef __cplusplus
}
#endif

#endif

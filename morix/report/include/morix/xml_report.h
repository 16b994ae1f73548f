/* What the tool engine uses of the report output's XML emitters. */
#ifndef MORIX_XML_REPORT_H
#define MORIX_XML_REPORT_H

#include <stdint.h>

#include "morix/morix_types.h"
#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the displays emit XML instead of console text. */
extern int32_t bXmlOutPut;
/* Nonzero when reports are asked for in the second XML format; stays 0
 * until that format exists, and the emitters write the first format. */
MORIX_EXPORT extern int32_t bXmlOutPut2;

/* Document head: prolog, root element, application name and version. */
MORIX_EXPORT void XML_EmitMainHeader(void);
/* The closing root element. */
MORIX_EXPORT void XML_EmitMainFooter(void);
/* The status footer: status, the message when not null, the reboot value;
 * preceded by the document head (withHeader) and followed by the closing
 * root element (withFooter). */
MORIX_EXPORT void XML_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter);
/* Any of: the opening adapter wrapper (open), the adapter element (device
 * not null), the closing adapter wrapper (close). */
MORIX_EXPORT void XML_EmitHBAHeaderFooter(const SDMDevice* device, int open, int close);
/* The short closing adapter wrapper; the device is not read. */
MORIX_EXPORT void XML_EmitHBAFooter(const SDMDevice* device);
/* A complete document with the port's serdes parameters: 0; 700 when they
 * cannot be read; 8 for no device. */
MORIX_EXPORT int XML_EmitReadAdaptersSerdesParams(const SDMDevice* device);
/* The port's HBA parameters as one Param element; withHeader makes it a
 * complete document, withHBA wraps it in the adapter wrapper. `image` (0
 * initial, 1 current) is not written. 0; 8 for no device; 286 for a virtual
 * port. */
MORIX_EXPORT int XML_EmitHbaParametersSettingInfo(const SDMDevice* device, const HBAParamsInfo* params, int image,
                                                  int withHeader, int withHBA);
int XML_EmitSysGenInfo(int withHeader);
/* The adapter's (port 0) or port's alias as XML; returns 0. */
int XML_EmitAliasInfo(const SDMDevice* device, int withHeader, int port);

#ifdef __cplusplus
}
#endif

#endif

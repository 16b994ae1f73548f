/* What the tool engine uses of the report output's XML emitters. */
#ifndef MORIX_XML_REPORT_H
#define MORIX_XML_REPORT_H

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the displays emit XML instead of console text. */
extern int32_t bXmlOutPut;

void XML_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter);
int XML_EmitSysGenInfo(int withHeader);
/* The adapter's (port 0) or port's alias as XML; returns 0. */
int XML_EmitAliasInfo(const SDMDevice* device, int withHeader, int port);

#ifdef __cplusplus
}
#endif

#endif

/* What the tool engine uses of the report output's XML emitters: the format
 * switches and the frame every report shares (document head and footer,
 * status footers, adapter and target wrappers, build information). */
#ifndef MORIX_XML_REPORT_H
#define MORIX_XML_REPORT_H

#include <stdint.h>

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

/* The area emitters; including this header reaches every emitter and twin. */
#include "morix/xml_geninfo.h"
#include "morix/xml_vpd.h"
#include "morix/xml_target.h"
#include "morix/xml_binding.h"
#include "morix/xml_version.h"
#include "morix/xml_adapter.h"
#include "morix/xml_monitor.h"
#include "morix/xml_converged.h"
#include "morix/xml_diag.h"
#include "morix/xml_allinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the engine's commands write XML reports instead of console
 * text; the emitters do not test it, their callers do. */
MORIX_EXPORT extern int32_t bXmlOutPut;
/* Nonzero when reports are written in the second XML format. Every
 * first-format emitter with a twin tests it first and hands all its
 * arguments to its XML_2_ twin; twins never test it. */
MORIX_EXPORT extern int32_t bXmlOutPut2;

/* Document head: prolog, root element, application name and version, and
 * in the second format the document version. */
MORIX_EXPORT void XML_EmitMainHeader(void);
MORIX_EXPORT void XML_2_EmitMainHeader(void);
/* The closing root element. */
MORIX_EXPORT void XML_EmitMainFooter(void);
MORIX_EXPORT void XML_2_EmitMainFooter(void);
/* The status footer: status, the message when not null, the reboot value;
 * preceded by the document head (withHeader) and followed by the closing
 * root element (withFooter). */
MORIX_EXPORT void XML_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter);
MORIX_EXPORT void XML_2_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter);
/* The compact status footer without reboot line. */
MORIX_EXPORT void XML_EmitStatusMessageNoRebootOption(int status, const char* message, int withHeader, int withFooter);
MORIX_EXPORT void XML_2_EmitStatusMessageNoRebootOption(int status, const char* message, int withHeader,
                                                        int withFooter);
/* The compact status footer; the reboot line only for reboot 0 or 1. */
MORIX_EXPORT void XML_EmitStatusMessageEx(int status, const char* message, int reboot, int withHeader, int withFooter);
MORIX_EXPORT void XML_2_EmitStatusMessageEx(int status, const char* message, int reboot, int withHeader,
                                            int withFooter);
/* The short opening adapter wrapper and, with a device, its element. */
MORIX_EXPORT void XML_EmitHBAHeader(const SDMDevice* device);
MORIX_EXPORT void XML_2_EmitHBAHeader(const SDMDevice* device);
/* The short closing adapter wrapper; the device is not read. */
MORIX_EXPORT void XML_EmitHBAFooter(const SDMDevice* device);
MORIX_EXPORT void XML_2_EmitHBAFooter(const SDMDevice* device);
/* Any of: the opening adapter wrapper (open), the adapter element (device
 * not null), the closing adapter wrapper (close). */
MORIX_EXPORT void XML_EmitHBAHeaderFooter(const SDMDevice* device, int open, int close);
MORIX_EXPORT void XML_2_EmitHBAHeaderFooter(const SDMDevice* device, int open, int close);
/* The opening target wrapper and, with a target, its names (and in the
 * second format its port ID and storage type). */
MORIX_EXPORT void XML_EmitTargetHeader(const SDMTarget* target);
MORIX_EXPORT void XML_2_EmitTargetHeader(const SDMTarget* target);
/* The closing target wrapper. */
MORIX_EXPORT void XML_EmitTargetFooter(void);
MORIX_EXPORT void XML_2_EmitTargetFooter(void);
/* A complete document reporting a failure for one target of an adapter. */
MORIX_EXPORT void XML_EmitErrorMessage(const SDMDevice* device, const SDMTarget* target, int status,
                                       const char* message, int reboot);
MORIX_EXPORT void XML_2_EmitErrorMessage(const SDMDevice* device, const SDMTarget* target, int status,
                                         const char* message, int reboot);
/* The build-information block; withHeader makes it a complete document
 * (status 0). Returns 0. */
MORIX_EXPORT int XML_EmitAppBuildInfo(int withHeader);
MORIX_EXPORT int XML_2_EmitAppBuildInfo(int withHeader);

#ifdef __cplusplus
}
#endif

#endif

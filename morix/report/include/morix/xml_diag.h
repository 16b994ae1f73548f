/* XML reports of test and statistics results: loopback, read/write buffer
 * and its relatives (FC ping, CT ping, fabric trace route), port
 * statistics, link status, the D-Port test and the SAN congestion
 * statistics. The callers fill the records; the reports only read them. */
#ifndef MORIX_XML_DIAG_H
#define MORIX_XML_DIAG_H

#include <stdint.h>

#include "morix/morix_types.h"
#include "morix/diagnostics.h"
#include "morix/dportresult.h"
#include "morix/hba.h"
#include "morix/monitorrecords.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Test kinds of the read/write buffer report; any other kind is written as
 * a read/write buffer test. */
#define XML_DIAG_KIND_RW_BUFFER 1
#define XML_DIAG_KIND_FC_PING 2
#define XML_DIAG_KIND_CT_PING 3
#define XML_DIAG_KIND_CT_TRACE_ROUTE 4

/* In each report withHeader makes a complete document (status 0) and
 * withHBA wraps the result in the adapter wrapper with the device's
 * element. With no device nothing is written and the result is 8. */

/* The loopback result as one Port (point-to-point) or Loop element. The
 * record's result code, also stored in g_iDiagResult. */
MORIX_EXPORT int XML_EmitHBALoopbackTestResult(const SDMDevice *device, const LoopbackTestResult *result,
                                               int withHeader, int withHBA);
MORIX_EXPORT int XML_2_EmitHBALoopbackTestResult(const SDMDevice *device, const LoopbackTestResult *result,
                                                 int withHeader, int withHBA);
/* One Target element per entry of the list inside the test kind's element.
 * Entries with status -7, -11, -12, -13, -14 or -16 add one to
 * g_iDiagTotalErrors; the result is 0 while that count is below 1, else -1,
 * and is also stored in g_iDiagResult. */
MORIX_EXPORT int XML_EmitHBAReadWriteBufferTestResult(const SDMDevice *device,
                                                      const MORIX_ReadWriteBufferTestResult *first, int kind,
                                                      int withHeader, int withHBA);
MORIX_EXPORT int XML_2_EmitHBAReadWriteBufferTestResult(const SDMDevice *device,
                                                        const MORIX_ReadWriteBufferTestResult *first, int kind,
                                                        int withHeader, int withHBA);
/* The port's Statistics element: the record's result code; without a
 * record the element closes bare and the result is -1. */
MORIX_EXPORT int XML_EmitHBAStatisticsResult(const SDMDevice *device, const HBAStatisticsResult *record, int withHeader,
                                             int withHBA);
MORIX_EXPORT int XML_2_EmitHBAStatisticsResult(const SDMDevice *device, const HBAStatisticsResult *record,
                                               int withHeader, int withHBA);
/* One LinkStatus element per entry of the list. 0. */
MORIX_EXPORT int XML_EmitLinkStatusResult(const SDMDevice *device, const MORIX_LinkStatus *first, int withHeader,
                                          int withHBA);
MORIX_EXPORT int XML_2_EmitLinkStatusResult(const SDMDevice *device, const MORIX_LinkStatus *first, int withHeader,
                                            int withHBA);
/* The D-Port run in a Diagnostics element (power block with a driver of
 * the second D-Port version). 0; 71 when the adapter refused the test
 * (Mbx1 0x4005), with its reason as the footer's message. Under the current
 * format's frame. */
MORIX_EXPORT int XML_EmitDiagnosticsDPortTestResult(const SDMDevice *device, const DPortTestResult *data,
                                                    int withHeader, int withHBA);
/* One Initiator (the adapter port's entry, loop ID 128) or Target element
 * per entry of the list. 0. Under the current format's frame. */
MORIX_EXPORT int XML_EmitSANCongestionV2StatsResult(const SDMDevice *device, const MORIX_SANCONGTMGMTV2 *first,
                                                    int withHeader, int withHBA);

#ifdef __cplusplus
}
#endif

#endif

/* The transceiver (SFP) reports are in morix/xml_version.h, the Glenwick
 * feature report in morix/xml_converged.h. */
#ifndef MORIX_XML_CHECKS_H
#define MORIX_XML_CHECKS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"
#include "morix/xml_version.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif

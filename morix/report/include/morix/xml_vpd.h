/* XML reports of an adapter's vital product data: one VPD element whose
 * attributes are the keyword records of the adapter's 512-byte image, for
 * one port or for every adapter of the tool device list, in both report
 * formats. */
#ifndef MORIX_XML_VPD_H
#define MORIX_XML_VPD_H

#include <stdint.h>

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes of the image the reports read. */
#define XML_VPD_IMAGE_SIZE 512u

/* The attribute line of one record (0x82 identifier string or keyword
 * record; resource headers and the end tag write nothing). `value` holds
 * `length` bytes; the version keywords are left out with skipVersions. */
MORIX_EXPORT void PrintVPDXmlField(const uint8_t *record, const uint8_t *value, uint32_t length, int skipVersions);
/* The attribute lines of a 512-byte image (XML_VPD_IMAGE_SIZE), walked
 * from its first byte to its end tag and never past its end. Versions are
 * left out unless a device of chip type below 13 is given. An attribute
 * given by several records is written once with their values joined. */
MORIX_EXPORT void PrintVdpXML(const SDMDevice *device, const uint8_t *image);

/* The port's VPD element; withHeader makes a complete document, withHBA
 * wraps it in the adapter wrapper. 0; 8 no device; 115 no memory; 160 the
 * image cannot be read; 161 its start or end tag is missing. */
MORIX_EXPORT int XML_EmitHbaVPDInfo(const SDMDevice *device, int withHeader, int withHBA);
/* Format 2: as above, but a failed read returns the FC library's status,
 * and an image not beginning with an identifier of 0x2C bytes is refused
 * with 160. */
MORIX_EXPORT int XML_2_EmitHbaVPDInfo(const SDMDevice *device, int withHeader, int withHBA);

/* One document with the VPD of every adapter (chip type above 9) of the
 * tool device list. 0; 8 no adapter; else the last failure of an adapter
 * (every adapter is still written). */
MORIX_EXPORT int XML_EmitAllHBAsVPDData(void);
MORIX_EXPORT int XML_2_EmitAllHBAsVPDData(void);

#ifdef __cplusplus
}
#endif

#endif

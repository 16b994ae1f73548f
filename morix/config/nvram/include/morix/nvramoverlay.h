/* OEM parameter templates laid over a port's NVRAM image.
 *
 * A template is a definition file describing a whole NVRAM image of the
 * port's chip; the overlays walk it field by field and copy only a short
 * list of parameters at fixed offsets into the port's image, leaving names,
 * boot settings and subsystem ids as they are. The templates live under the
 * installation folder's "nvramdefs/templates", one folder per chip. */
#ifndef MORIX_NVRAMOVERLAY_H
#define MORIX_NVRAMOVERLAY_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* OEM types; the token is what the template file names carry. */
#define OEM_TYPE_WEXO 0
#define OEM_TYPE_VJ 1
#define OEM_TYPE_YRM 2
#define OEM_TYPE_BRNK 3
#define OEM_TYPE_ULMO 4
#define OEM_TYPE_VJQ 5
#define OEM_TYPE_KELMAR 6

/* The preference that allows the WEXO templates (integer, 0 when absent). */
#define OEM_WEXO_TEMPLATE_KEY "node.config.oem69.template.enable"
/* Bytes of the template path buffers. */
#define OEM_TEMPLATE_PATH_SIZE 256

/* Results besides the shared ones. */
#define MORIX_OEM_NOT_SUPPORTED 61 /* the port's chip takes no template */
#define MORIX_OEM_NO_TEMPLATE 84   /* no template file for the chip and OEM */
#define MORIX_OEM_WRONG_TYPE 86    /* the chip does not take this OEM's templates */

/* The two overlays of a template on an image of `size` bytes (changed in
 * place): the 2 Gb one for the 256-byte images of chip types 2 to 5, whose
 * parameter list is filtered by chip type, and the 4 Gb one for the 512-byte
 * images of the later chips. With `programSerial` the serial number of
 * `serialText` (or, when that is empty, of the adapter's VPD, read into it:
 * 32 bytes) is packed into the serial area; `skipIdCheck` accepts a
 * template whose subsystem ids differ from the port's. The checksum field
 * is cleared and set so that the image sums to 0: modulo 256 for a 256-byte
 * image, as 32-bit words for a 512-byte one. Returns 0, 1 the template
 * cannot be opened, 2 read error, 5 subsystem id mismatch, 6 the file is
 * shorter than the image, 8 no device, 13 the template describes another
 * number of bytes (the image is changed all the same), 15 a line that
 * cannot be read (over 4096 bytes) or parsed, or a serial area that is not
 * whole bytes (2 Gb overlay), 80 bad serial number, 115 no memory, or a VPD
 * read status. A failure leaves the image partly changed: do not commit
 * it. */
MORIX_EXPORT uint32_t updateRawNvramTemplateBufferFor2GbHBA(SDMDevice *device, const char *path, char *serialText,
                                                            uint8_t *image, uint32_t size, int programSerial,
                                                            int skipIdCheck);
MORIX_EXPORT uint32_t updateRawNvramTemplateBufferFor4GbHBA(SDMDevice *device, const char *path, char *serialText,
                                                            uint8_t *image, uint32_t size, int programSerial,
                                                            int skipIdCheck);

/* The OEM type whose token equals `text` without regard to case (0 to 5);
 * 6 (KELMAR) for any other text. */
MORIX_EXPORT uint32_t FindOEMType(const char *text);

/* Writes the port's template path for the OEM type into `path`
 * (OEM_TEMPLATE_PATH_SIZE bytes): <installation>/nvramdefs/templates/
 * YDQ<device id>/<token><device id>.dat, or the same with ".DAT" when only
 * that one opens. 0 when one of them opens, 1 when neither does (the buffer
 * then holds the ".DAT" name). */
MORIX_EXPORT uint32_t GetNVRamTemplatesDir(SDMDevice *device, char *path, uint32_t oemType);

/* Lays the OEM template of the port's chip over a copy of the port's
 * NVRAM and commits it; `path` (OEM_TEMPLATE_PATH_SIZE bytes) receives the
 * template path. DeviceCurrentNVRAM changes only through a successful
 * commit. Returns 0, 1, 7, 8, 13, 84, an overlay code or the commit's. */
MORIX_EXPORT uint32_t UpdateHBAParametersFromTemplateFile(SDMDevice *device, char *path, uint32_t oemType);

/* The console operation on one port: its checks, the acceptance of the OEM
 * type by chip type, the update and its message (or XML status). Returns
 * 8, 286, 61, 86 or UpdateHBAParametersFromTemplateFile's result. */
MORIX_EXPORT uint32_t LoadHBAParametersFromTemplateFile(SDMDevice *device, uint32_t oemType);

/* The same for every physical port of the tool's device list, reported per
 * port. Returns 8 for an empty list, otherwise the first failing port's
 * result, or 0 when every port succeeded. */
MORIX_EXPORT uint32_t LoadHBAParametersFromTemplateFileAllHBAs(uint32_t oemType);

#ifdef __cplusplus
}
#endif

#endif

/* Configuration areas of the converged adapters rebuilt from template-syntax
 * data files: the feature configuration area (region 0xA6), the
 * user-information area (0x80) and the active (0x93) and default (0x91)
 * configuration areas. The builders lay a file's fields over a copy of the
 * area as read from the adapter, check the file against the adapter and
 * store the area's checksum; they only log. */
#ifndef MORIX_FEATURECFG_H
#define MORIX_FEATURECFG_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* ---- Template parser ------------------------------------------------------
 * A data file line: an optional comment, a bracketed field type (a
 * double-quote and a decimal size for a character field, a minimum, "-" and
 * a maximum for a numeric one, the maximum hexadecimal with a trailing "h"),
 * the field name, "=" and the value (always hexadecimal; text between
 * double quotes). Keywords are found in any case anywhere in the line. The
 * type word and the decoded value belong to the calling thread and are
 * shared by the three keyword sets. */

#define FC_STR_COMMENT ';'
#define FC_STR_TYPE_START '['
#define FC_STR_TYPE_END ']'
#define FC_STR_DATA_START '='
#define FC_DATA_FLAG_CHAR '"'
#define FC_DATA_FLAG_NUM '-'
#ifndef MIN_LINE_LEN
#define MIN_LINE_LEN 11
#endif
#ifndef BITS_IN_BYTE
#define BITS_IN_BYTE 8
#endif
#ifndef BYTE_TO_BIT
#define BYTE_TO_BIT 3
#endif
#define FC_ERROR_CODE 0xFFFF
#define FC_TYPE_ERROR 0xFFFF

/* Kind bits, common to the three keyword sets. */
#define FC_TYPE_UNKNOWN 0x1
#define FC_TYPE_CHAR 0x2
#define FC_TYPE_NUM 0x4
#define UI_TYPE_UNKNOWN FC_TYPE_UNKNOWN
#define UI_TYPE_CHAR FC_TYPE_CHAR
#define UI_TYPE_NUM FC_TYPE_NUM
#define AC_TYPE_UNKNOWN FC_TYPE_UNKNOWN
#define AC_TYPE_CHAR FC_TYPE_CHAR
#define AC_TYPE_NUM FC_TYPE_NUM

/* Feature configuration keywords, in the order they are tried. */
#define FC_STR_CHECKSUM "checksum"
#define FC_STR_PERSONALITY_CONTROL "Personality Control"
#define FC_STR_VENDOR_ID "subsystem vendor ID"
#define FC_STR_DEVICE_ID "subsystem device ID"
#define FC_STR_SIGNATURE "FCFG Signature "
#define FC_STR_FILE_MINOR_VERSION "Minor Version"
#define FC_STR_FILE_UPDATE_VERSION "Update version"
#define FC_STR_FILE_MAJOR_VERSION "Major version"
#define FC_STR_FILE_SUBMINOR_VERSION "Subminor Version"
#define FC_TYPE_PERSONALITY_CTRL 0x10
#define FC_TYPE_CHECKSUM 0x20
#define FC_TYPE_VENDOR_ID 0x40
#define FC_TYPE_DEVICE_ID 0x80
#define FC_TYPE_SIGNATURE_ID 0x100
#define FC_TYPE_MINOR_VERSION 0x200
#define FC_TYPE_MAJOR_VERSION 0x400
#define FC_TYPE_SUBMINOR_VERSION 0x800
#define FC_TYPE_UPDATE_VERSION 0x1000

/* User-information keywords, in the order they are tried. */
#define UI_STR_CHECKSUM "Checksum"
#define UI_STR_VENDOR_ID "Subsystem vendor ID"
#define UI_STR_DEVICE_ID "Subsystem device ID"
#define UI_STR_SIGNATURE "Signature "
#define UI_STR_FILE_MINOR_VERSION "File Version Minor"
#define UI_STR_FILE_MAJOR_VERSION "File Version Major"
#define UI_STR_FILE_SUBMINOR_VERSION "File Version Subminor"
#define UI_TYPE_CHECKSUM 0x20
#define UI_TYPE_VENDOR_ID 0x40
#define UI_TYPE_DEVICE_ID 0x80
#define UI_TYPE_SIGNATURE_ID 0x100
#define UI_TYPE_MINOR_VERSION 0x200
#define UI_TYPE_MAJOR_VERSION 0x400
#define UI_TYPE_SUBMINOR_VERSION 0x800

/* Active and default configuration keywords, in the order they are tried. */
#define AC_STR_SIGNATURE "Signature "
#define AC_STR_CHECKSUM "Checksum"
#define AC_STR_CONFIG_BIT_MASK "Config Bit Mask"
#define AC_STR_PORT_NUMBER "Port Number"
#define AC_STR_MAX_BANDWIDTH "Max Bandwidth"
#define AC_STR_MIN_BANDWIDTH "Min Bandwidth"
#define AC_STR_NPAR_VLAN_TAG "NPAR VLAN Tag"
#define AC_TYPE_CONFIG_BIT_MASK 0x10
#define AC_TYPE_CHECKSUM 0x20
#define AC_TYPE_PORT_NUMBER 0x40
#define AC_TYPE_NPAR_VLAN_TAG 0x80
#define AC_TYPE_SIGNATURE_ID 0x100
#define AC_TYPE_MAX_BANDWIDTH 0x200
#define AC_TYPE_MIN_BANDWIDTH 0x400

/* Non-zero when the value is the area's signature: feature configuration
 * 0x47434647, user information 0x5A5A5A5A, active and default
 * configuration 0xFADEFADE. */
MORIX_EXPORT int isWennaFeatureCfgSignature(uint32_t signature);
MORIX_EXPORT int isWennaUserInfoAreaSignature(uint32_t signature);
MORIX_EXPORT int isWennaActiveConfigAreaSignature(uint32_t signature);

/* Type a writable line with one keyword set (its blanks and tabs removed
 * in place): the index of the first visible character after "[", or 0 for
 * an unknown line (comment, shorter than MIN_LINE_LEN with its line end) or
 * one without "[" (the type word then has neither kind bit). */
MORIX_EXPORT int16_t parseFeatureCfgDataType(char *line);
MORIX_EXPORT int16_t parseUserInfoDataType(char *line);
MORIX_EXPORT int16_t parseActiveCfgDataType(char *line);
/* The type word the last of them left. */
MORIX_EXPORT uint16_t getFeatureCfgDataType(void);

/* Bit width of the numeric field: the bit length of the range's maximum
 * (after the first "-" from `index`, up to the first "]"); 0 without a
 * maximum inside the brackets, or for a decimal maximum beyond 32 bits. */
MORIX_EXPORT int32_t getFeatureCfgDataNumSize(const char *line, int index);
/* Decodes the value (after the first "=", or the whole line without one)
 * as hexadecimal, `width` bits wide, behind `carryBits` bits of `carry`:
 * the count of bytes produced, or -1 for a line without a value, a carry of
 * 8 bits or more, or a width of 4088 bits or more. */
MORIX_EXPORT int16_t getFeatureCfgDataNumBufSize(const char *line, int width, uint8_t carry, int32_t carryBits);
/* Bits of the last produced byte that belong to the field (0: it is full). */
MORIX_EXPORT int32_t getFeatureCfgDataNumBufUsed(void);
/* The produced bytes, least significant first, copied to `out`. */
MORIX_EXPORT void getFeatureCfgDataNum(uint8_t *out);

/* ---- Area builders -------------------------------------------------------- */

/* Build results: 0 built; 1 the file cannot be opened; 2 read error; 8 no
 * device; 11 subsystem ids differ from the adapter's; 13 empty file; 15
 * invalid data (also a field past the area, a character field over 512
 * bytes, a line over 4096 bytes, a signature field under 32 bits, a 16-bit
 * checksum field ending before offset 2, a feature configuration file
 * without a checksum line); 35 signature missing or wrong; 115 no memory.
 * The feature configuration build also refuses, with 11, a vendor id other
 * than the adapter's that no device id line follows. The K4X
 * user-information build passes character lines over and checks nothing
 * (0, 1, 2, 8, 13, 15, 115). */
MORIX_EXPORT uint32_t updateFeatureCfgBuffer(SDMDevice *device, const char *file, uint8_t *area, uint32_t size,
                                             uint32_t region);
MORIX_EXPORT uint32_t updateUserInfoBuffer(SDMDevice *device, const char *file, uint8_t *area, uint32_t size,
                                           uint32_t region);
MORIX_EXPORT uint32_t updateUserInfoBufferForK4X(SDMDevice *device, const char *file, uint8_t *area, uint32_t size,
                                                 uint32_t region);
MORIX_EXPORT int updateActiveCfgBuffer(SDMDevice *device, const char *file, uint8_t *area, uint32_t size);
MORIX_EXPORT int updateActiveCfgBufferForK4X(SDMDevice *device, const char *file, uint8_t *area, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif

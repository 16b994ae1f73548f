/* The DCBX and ETS settings that converged adapters keep in flash: the
 * management-processor table of the first converged family (both ports in
 * region 0x41) and the E-port sections of the K4X, Wenna and Drusa families
 * (one region per port). The layout is not built in: the family's template
 * is walked over an image of the region and a keyword table per family says
 * which field is which setting.
 *
 * The keyword parsers leave their type word where getMpiDataType reads it;
 * like the other parsers' state it belongs to the calling thread. */
#ifndef MORIX_MPIUTILS_H
#define MORIX_MPIUTILS_H

#include "morix/dcbxparams.h"
#include "morix/fwtableutils.h"
#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Keyword bits of the first converged family's DCBX table (the common
 * checksum, signature, version and subsystem id bits are those of
 * parseMpiDataType). */
#define MPI_TYPE_PORT_NO 0x8
#define MPI_TYPE_PORT_DCBX_ENABLE 0x10
#define MPI_TYPE_PORT_PAUSE_TYPE 0x20
#define MPI_TYPE_SAN_PRIORITY_COS 0x40
#define MPI_TYPE_FCOE_STRICT_COS 0x80
#define MPI_TYPE_PRIORITY_TXT_MODE 0x100
#define MPI_TYPE_SAN_BW_PERCENTAGE 0x200
#define MPI_TYPE_SAN_UNUSED_BW_LAN 0x400
#define MPI_TYPE_LAN_UNUSED_BW_SAN 0x1000
#define MPI_TYPE_WILLING 0x40000

/* Keyword bits of the K4X E-port table; a bit means something else in each
 * table. */
#define MPI_TYPE_ETH_PRIORITY_COS 0x80
#define MPI_TYPE_FCOE_PRIORITY_COS 0x100
#define MPI_TYPE_ALLOW_NIC_TO_EXCEED_ETS_BW 0x200
#define MPI_TYPE_ALLOW_FCOE_TO_EXCEED_ETS_BW 0x400
#define MPI_TYPE_BW_DCBX_GRP_1 0x40

/* Keyword bits of the Wenna and Drusa E-port table that the others do not
 * share: the strict priority mode and the FCoE strict class of service are
 * two types of their own there. */
#define MPI_TYPE_ISCSI_PRIORITY_COS 0x800
#define EPORT_TYPE_PRIORITY_TXT_MODE 0x1000
#define EPORT_TYPE_FCOE_PRIORITY_COS 0x4000000
#define EPORT_TYPE_BW_DCBX_GRP_0 0x40
#define EPORT_TYPE_BW_DCBX_GRP_1 0x80000
#define EPORT_TYPE_BW_DCBX_GRP_2 0x100000
#define EPORT_TYPE_BW_DCBX_GRP_3 0x200000
#define EPORT_TYPE_BW_DCBX_GRP_4 0x400000
#define EPORT_TYPE_BW_DCBX_GRP_5 0x800000
#define EPORT_TYPE_BW_DCBX_GRP_6 0x1000000
#define EPORT_TYPE_BW_DCBX_GRP_7 0x2000000

/* What a typing error answers, as index and as type word. */
#define MPI_TYPE_ERROR 0xFFFFFFFFu

/* Regions and sizes of the tables read here. */
#define MPI_EPORT_REGION_PORT0 0x76u
#define MPI_EPORT_REGION_OTHER 0x85u
#define MPI_EPORT_IMAGE_SIZE 1024u
#define MPI_DCBX_FRAME_SIZE 2500u
#define MPI_EPORT_SIGNATURE 0x58424344u

/* The preference that forces the switch's DCBX settings. */
#define MPI_DCB_SWITCH_PREFERENCE "node.cna.dcb.switch.enable"

/* The names of the nine DCBX settings. */
MORIX_EXPORT extern const char *const DataCenterBridgingNames[9];

/* Type the line with the family's keywords (indentation removed in place):
 * the index of the first visible character after '[', or 0 for an unknown
 * line or one without '['. The type word is read with getMpiDataType. */
MORIX_EXPORT int parseDataTypeForDataCenterBridgingParams(char *line);
MORIX_EXPORT int parseDataTypeForK4XDataCenterBridgingParams(char *line);
MORIX_EXPORT int parseWennaDataTypeForDataCenterBridgingParams(char *line);

/* The width of the field on the line, whole bytes plus bits: 0; 2 for no
 * line; 15 for a range whose minimum is not below its maximum (the width
 * is given all the same), or whose minimum or maximum text is longer than
 * 15 characters; 115 for no memory. An empty or comment line leaves the
 * outputs as they were. Also decides, for this line, whether it is a text
 * field (MpiTextFieldLine). */
MORIX_EXPORT uint32_t FindDataRange(const char *line, int32_t *bytes, int32_t *bits);
/* Whether the last line FindDataRange saw was a text field (per thread). */
MORIX_EXPORT int MpiTextFieldLine(void);
/* Whether the last range or value error of the DCBX walks asked the walk
 * to stop (per thread). */
MORIX_EXPORT int MpiDcbxAbortFlag(void);

/* The widths of the last field line of an open template, typed with the
 * first family's keywords; 0 at its end, FindDataRange's error otherwise. */
MORIX_EXPORT uint32_t GetDataLen(FILE *templateFile, int32_t *bytes, int32_t *bits);

/* Entry i of `bits` becomes bit i of the 8-bit mask; the mask is returned. */
MORIX_EXPORT uint32_t setSANPriorityCOSBitMask(uint32_t mask, uint32_t bits[8]);

/* The template passes: the template at `templatePath` walked over `image`
 * (`imageSize` bytes, never written) into the record. */
MORIX_EXPORT uint32_t GetDataCenterBridgingParamsFromCNA(SDMDevice *device, const char *templatePath,
                                                         const uint8_t *image, uint32_t imageSize,
                                                         MORIX_DataCenterBridgingParams *record);
MORIX_EXPORT uint32_t GetK4XDataCenterBridgingParamsFromCNA(SDMDevice *device, const char *templatePath,
                                                            const uint8_t *image, uint32_t imageSize,
                                                            MORIX_DataCenterBridgingParams *record);
MORIX_EXPORT uint32_t GetWennaCNADataCenterBridgingParams(SDMDevice *device, const char *templatePath,
                                                          const uint8_t *image, uint32_t imageSize,
                                                          MORIX_DataCenterBridgingParams *record);

/* Region readers. */
MORIX_EXPORT uint32_t GetMpiDataFromHBA(SDMDevice *device, MORIX_DataCenterBridgingParams *record, uint32_t accessPort);
MORIX_EXPORT uint32_t GetMpiDataFromCNA(SDMDevice *device, MORIX_DataCenterBridgingParams *record);
MORIX_EXPORT uint32_t GetEPortCfgDataFromHBA(SDMDevice *device, MORIX_DataCenterBridgingParams *record);

/* Entries: the record (zero-filled by the caller) gets the settings of the
 * access port (first family) or of the device's port (the others). */
MORIX_EXPORT uint32_t GetMpiConfigTableParams(SDMDevice *device, MORIX_DataCenterBridgingParams *record,
                                              uint32_t accessPort);
MORIX_EXPORT uint32_t GetK4XMpiConfigTableParams(SDMDevice *device, MORIX_DataCenterBridgingParams *record);
MORIX_EXPORT uint32_t GetWennaEPortConfigTableParams(SDMDevice *device, MORIX_DataCenterBridgingParams *record);

#ifdef __cplusplus
}
#endif

#endif

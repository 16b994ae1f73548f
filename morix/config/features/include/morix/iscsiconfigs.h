/* The iSCSI side of a converged adapter's configuration: the factory
 * defaults (region 0x6F) and parameters (region 0x65) records, their
 * checksums and checks, the names and MAC addresses they take from the
 * board configuration (region 0x71), and the port's iSCSI boot mode, kept
 * in the parameters region. */
#ifndef MORIX_ISCSICONFIGS_H
#define MORIX_ISCSICONFIGS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The iSCSI areas of the converged adapters. */
#define ISCSI_FACTORY_DEFAULTS_REGION 0x6Fu
#define ISCSI_FW_CONTROL_BLOCK_REGION 0x69u
#define ISCSI_DRIVER_USE_REGION 0x6Eu

#define ISCSI_FACTORY_DEFAULTS_SIGNATURE 0x5555AAAAu
#define ISCSI_FACTORY_DEFAULTS_SIZE 6176u
#define ISCSI_PARAMETERS_SIZE 2048u
/* The zero-padded IQN text field of each function block. */
#define ISCSI_IQN_FIELD_SIZE 224u
#define ISCSI_FUNCTION_BLOCKS 4u

/* All multi-byte fields are little-endian. */
#pragma pack(push, 1)
/* One iSCSI function's 768-byte block: its IQN at offset 256. */
typedef struct _iSCSI_Function_Defaults {
    uint8_t Head[256];
    char Iqn[ISCSI_IQN_FIELD_SIZE];
    uint8_t Tail[288];
} iSCSI_Function_Defaults;

/* The head of region 0x6F. Blocks: port 1 primary, port 1 secondary,
 * port 2 primary, port 2 secondary. */
typedef struct _iSCSI_Factory_Defaults {
    uint32_t Signature; /* ISCSI_FACTORY_DEFAULTS_SIGNATURE */
    uint32_t Checksum;  /* makes the record's 32-bit word sum 0 */
    uint8_t Reserved[16];
    uint16_t SSVID; /* the subsystem ids the defaults were made for */
    uint16_t SSDID;
    uint8_t VersionThird; /* version "first.second.third" */
    uint8_t VersionSecond;
    uint8_t VersionFirst;
    uint8_t Reserved2;
    iSCSI_Function_Defaults Functions[ISCSI_FUNCTION_BLOCKS];
    uint8_t Further[3072];
} iSCSI_Factory_Defaults;

/* The head of region 0x65: one 1024-byte half per port. */
typedef struct _iscsi_parameters {
    uint8_t Port1Head[464];
    uint8_t Port1Mac[6]; /* first octet first */
    uint8_t Port1Tail[1018];
    uint8_t Port2Mac[6];
    uint8_t Port2Tail[552];
    uint16_t Checksum; /* makes the record's 16-bit word sum 0 */
} iscsi_parameters;
#pragma pack(pop)

/* Whether the factory defaults were made for this board: 1 when the
 * signature and both subsystem ids match, else 0 (also for a null pointer).
 * `boardConfig` is a whole K4X-family (4096 bytes) or Wenna-family (20480
 * bytes) board configuration image. */
MORIX_EXPORT uint32_t IsIscsiFactoryDefaultsValid(const iSCSI_Factory_Defaults *record, const uint8_t *boardConfig);
MORIX_EXPORT uint32_t IsWennaIscsiFactoryDefaultsValid(const iSCSI_Factory_Defaults *record,
                                                       const uint8_t *boardConfig);
/* Log the parameters and accept every record: 1. */
MORIX_EXPORT uint32_t IsIscsiParametersValid(const iscsi_parameters *record, const uint8_t *boardConfig);
MORIX_EXPORT uint32_t IsWennaIscsiParametersValid(const iscsi_parameters *record, const uint8_t *boardConfig);

/* The four IQNs "iqn.2000-04.com.brenik:cna.<MAC>.<4|4s|5|5s>" from the
 * board's MAC entries 4 and 5; the two parameters MACs from the same
 * entries. Nothing happens for a null pointer. */
MORIX_EXPORT void DeriveIqnInfoFromBrdConfig(iSCSI_Factory_Defaults *record, const uint8_t *boardConfig);
MORIX_EXPORT void DeriveIqnInfoFromWennaBrdConfig(iSCSI_Factory_Defaults *record, const uint8_t *boardConfig);
MORIX_EXPORT void DeriveMacIscsiMacAddressesFromBrdConfig(iscsi_parameters *record, const uint8_t *boardConfig);
MORIX_EXPORT void DeriveWennaMacIscsiMacAddressesFromBrdConfig(iscsi_parameters *record, const uint8_t *boardConfig);

/* Checksums over `length` bytes of an area image. Compute: zero the
 * checksum field (bytes 4-7, or 2046-2047 for the parameters) when the
 * image holds it and return the value to store there; the caller stores
 * it. Validate: the word sum of the image as stored, 0 when valid. A null
 * image computes 0 and validates as 0xFFFFFFFF. */
MORIX_EXPORT uint32_t ComputeIscsiFactoryDefaultsChecksum(uint8_t *image, uint32_t length);
MORIX_EXPORT uint32_t ComputeWennaIscsiFactoryDefaultsChecksum(uint8_t *image, uint32_t length);
MORIX_EXPORT uint32_t ValidateIscsiFactoryDefaultsChecksum(const uint8_t *image, uint32_t length);
MORIX_EXPORT uint32_t ValidateWennaIscsiFactoryDefaultsChecksum(const uint8_t *image, uint32_t length);
MORIX_EXPORT uint32_t ComputeIscsiParametersChecksum(uint8_t *image, uint32_t length);
MORIX_EXPORT uint32_t ValidateIscsiParametersChecksum(const uint8_t *image, uint32_t length);

/* The iSCSI parameters region; it also holds four 1024-byte port blocks
 * with the per-port boot settings. */
#define ISCSI_PARAMETERS_REGION 0x65u
#define ISCSI_PORT_BLOCK_SIZE 1024u
#define ISCSI_FLAGS_OFFSET 944u
/* Result of a port that is not a converged function above chip type 15. */
#define ISCSI_UNSUPPORTED_HBA 121u
/* Result of a region too short to hold the port's flags word. */
#define ISCSI_REGION_TOO_SHORT 36u

/* Stores the port's iSCSI boot mode (0 no boot from SAN, 1-4 boot modes,
 * 0xFF for a port index outside 1-4) in `mode` and returns 0. On failure
 * `mode` is left as it was: 8 no device, 121 not a converged function above
 * chip type 15, 36 a region too short for the port's word, 115 out of
 * memory, else the region layer's status. */
MORIX_EXPORT uint32_t GetiSCSIBootConfigInfo(SDMDevice *device, uint8_t *mode);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(iSCSI_Function_Defaults) == 768);
static_assert(sizeof(iSCSI_Factory_Defaults) == ISCSI_FACTORY_DEFAULTS_SIZE);
static_assert(offsetof(iSCSI_Factory_Defaults, SSVID) == 24 && offsetof(iSCSI_Factory_Defaults, SSDID) == 26);
static_assert(offsetof(iSCSI_Factory_Defaults, VersionThird) == 28);
static_assert(offsetof(iSCSI_Factory_Defaults, Functions[0].Iqn) == 288);
static_assert(offsetof(iSCSI_Factory_Defaults, Functions[1].Iqn) == 1056);
static_assert(offsetof(iSCSI_Factory_Defaults, Functions[2].Iqn) == 1824);
static_assert(offsetof(iSCSI_Factory_Defaults, Functions[3].Iqn) == 2592);
static_assert(sizeof(iscsi_parameters) == ISCSI_PARAMETERS_SIZE);
static_assert(offsetof(iscsi_parameters, Port1Mac) == 464 && offsetof(iscsi_parameters, Port2Mac) == 1488);
static_assert(offsetof(iscsi_parameters, Checksum) == 2046);
#endif

#endif

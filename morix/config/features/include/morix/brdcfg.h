/* Board and feature configuration areas: the feature mask of the converged
 * adapters, which tells whether the adapter's personality may be changed in
 * the field, and the version of the on-board processor (Duv) board
 * configuration of the 32 Gb and 64 Gb FC adapters. */
#ifndef MORIX_BRDCFG_H
#define MORIX_BRDCFG_H

#include "morix/morix_types.h"
#include "morix/regionaccess.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Flash region holding the feature mask. */
#define BRDCFG_FEATURE_MASK_REGION 0x82u
/* The field-changeable code that lets the personality change in the field. */
#define BRDCFG_PERSONALITY_FIELD_CHANGEABLE 2u

/* Stores the field-changeable code (0-3) of the adapter's feature mask in
 * `mask`. 0; 8 without a device; 121 for chip types other than 21 and 24;
 * otherwise the status of the failing region size or data read. */
MORIX_EXPORT uint32_t GetAdapterFeatureMask(const SDMDevice *device, uint8_t *mask);

/* Bytes of a whole Duv board-configuration image (the .dat reader builds one
 * of this size for region 0xCF). */
#define DUV_BRDCFG_IMAGE_SIZE 0x20000u
/* The image does not start with the Duv board-configuration signature, or is
 * too short to hold its version. */
#define DUV_BRDCFG_INVALID_IMAGE 22u

/* The FEC settings of an adapter's FC ports, as the FEC query and change
 * and the template walk over the FC board-config region exchange them. The
 * builder zero-fills it. */
typedef struct _FecDataInfo {
    uint32_t HbaInstance; /* instance number of the device record */
    uint16_t ChipType;    /* the chip property's ChipType word */
    uint8_t PortNumber;   /* 0 = every port, 1-4 = that port */
    uint8_t FECPort1;     /* read: 1 on, 0 off; write: non-zero on */
    uint8_t FECPort2;
    uint8_t FECPort3;
    uint8_t FECPort4;
    uint8_t CmdType; /* 1 = write into the region image, else read */
    uint8_t PortWWN[8];
    char SerialNumber[32];
    char Model[32];
} FecDataInfo;

/* The buffer-to-buffer credit recovery settings of an adapter's FC ports:
 * the configuration from the region and, per port, the run-time state the
 * driver reports. The builder zero-fills it. */
typedef struct _BBCreditInfo {
    uint32_t HbaInstance;
    uint16_t ChipType;
    uint8_t PortWWN[8];
    char SerialNumber[32];
    char Model[32];
    uint8_t PortNumber; /* 0 = every port, 1-4 = that port */
    uint8_t CmdType;    /* 1 = write into the region image, else read */
    uint8_t BBCR_Port1_Enable;
    uint8_t BBCR_Port1_State;
    uint8_t BBCR_Port1_Configured;
    uint8_t BBCR_Port1_Negotiated;
    uint8_t BBCR_Port1_OfflineReason;
    uint8_t BBCR_Port1_Spare[2];
    uint8_t BBCR_Port2_Enable;
    uint8_t BBCR_Port2_State;
    uint8_t BBCR_Port2_Configured;
    uint8_t BBCR_Port2_Negotiated;
    uint8_t BBCR_Port2_OfflineReason;
    uint8_t BBCR_Port2_Spare[2];
    uint8_t BBCR_Port3_Enable;
    uint8_t BBCR_Port3_State;
    uint8_t BBCR_Port3_Configured;
    uint8_t BBCR_Port3_Negotiated;
    uint8_t BBCR_Port3_OfflineReason;
    uint8_t BBCR_Port3_Spare[2];
    uint8_t BBCR_Port4_Enable;
    uint8_t BBCR_Port4_State;
    uint8_t BBCR_Port4_Configured;
    uint8_t BBCR_Port4_Negotiated;
    uint8_t BBCR_Port4_OfflineReason;
    uint8_t BBCR_Port4_Spare[2];
} BBCreditInfo;

#pragma pack(push, 1)
/* Where the board-config version comparison collects the adapter's and the
 * file's versions. Each version: major, minor, sub-minor, build. */
typedef struct _DuvBrdCfgVersionRecord {
    uint8_t Reserved[12]; /* not touched by the version readers */
    uint8_t AdapterVersion[4];
    uint8_t FileVersion[4];
} DuvBrdCfgVersionRecord;
#pragma pack(pop)

/* The version of a whole (DUV_BRDCFG_IMAGE_SIZE-byte) Duv board-config image
 * into record->AdapterVersion: 0, or 22 when the image's first
 * little-endian word is not the "_TL_" signature. The signature decides:
 * the 32-bit word sum over the image is computed for the debug log only
 * (the table's own checksum covers its data alone, and the regions hold
 * other bytes after it). A null image or record gives 0 with nothing
 * written. The chip revision is not used. */
MORIX_EXPORT uint32_t GetAdapterDuvBrdCfgVersion(const uint8_t *image, DuvBrdCfgVersionRecord *record,
                                                 uint16_t revision);

/* The same over an image of `size` bytes (a region read from the adapter):
 * only the words inside `size` are summed, and an image shorter than the
 * eight bytes of signature and version gives 22. */
MORIX_EXPORT uint32_t GetAdapterDuvBrdCfgVersionEx(const uint8_t *image, uint32_t size, DuvBrdCfgVersionRecord *record,
                                                   uint16_t revision);

/* The size of the payload path buffers the callers hand in. */
#define PAYLOAD_PATH_SIZE 260u

/* Looks for the payload file `name` of the adapter with subsystem ids
 * `ssvid`/`ssdid` in its folder "x%04Xx%04X" (vendor, then device id, upper
 * case) under the installation folder, then under the saved current folder.
 * 1 found, the path in `path` (cut to `size`); 0 not found (the buffer then
 * holds the last path tried), also for a null name or buffer. */
MORIX_EXPORT int FindMatchingPayloadFile(const char *name, char *path, uint32_t size, uint16_t ssdid, uint16_t ssvid);

/* Board configuration (flash region 0x71) of the K4X, Wenna and Drusa
 * families: the MAC table holds 16 entries of 8 bytes, each address with its
 * octets reversed; a port's FCoE ENode MAC is entry 2 for an even port index
 * and entry 3 for an odd one. */
#define BRDCFG_REGION 0x71u
#define BRDCFG_K4X_IMAGE_SIZE 4096u
#define BRDCFG_WENNA_IMAGE_SIZE 20480u
#define BRDCFG_K4X_MAC_TABLE 2048u
#define BRDCFG_WENNA_MAC_TABLE 1024u
#define BRDCFG_MAC_ENTRIES 16u
#define BRDCFG_MAC_ENTRY_SIZE 8u
/* The board configuration region could not be read, is empty or is shorter
 * than the family's image: the region reads' own status. */
#define BRDCFG_REGION_UNREADABLE REGION_READ_FAILED

/* The port's ENode MAC from its board configuration into mac[0..5], in the
 * order of the address. 0 filled; 8 no device; 121 chip type not of the
 * family (K4X: 16-18; Wenna/Drusa: 21, 24, 26); 7 port not supported; 115
 * no memory; 36 a region shorter than the family's image (mac untouched);
 * else the status of the failed size query (36 for a region of size 0,
 * without a message) or read. Messages go to the console sink or, with XML
 * output on, as an XML status. */
MORIX_EXPORT uint32_t GetK4XENodeMacAddrFromBrdCfg(const SDMDevice *device, uint8_t *mac);
MORIX_EXPORT uint32_t GetWennaENodeMacAddrFromBrdCfg(const SDMDevice *device, uint8_t *mac);

/* The ENode MAC of port index `portIndex` (entry 2 or 3 by its parity) from
 * a whole family image (4096 bytes K4X, 20480 bytes Wenna/Drusa) into
 * mac[0..5] in the order of the address. */
MORIX_EXPORT void GetENodeMacAddress_K4X(uint8_t *mac, const uint8_t *image, int portIndex);
MORIX_EXPORT void GetENodeMacAddress_wenna(uint8_t *mac, const uint8_t *image, int portIndex);

/* Logs the MAC entries of the port index's parity (0, 2, ... 14 or 1, 3,
 * ... 15) of a whole family image to the core log. */
MORIX_EXPORT void PrintMacAddresses_K4X(const uint8_t *image, int portIndex);
MORIX_EXPORT void PrintMacAddresses_wenna(const uint8_t *image, int portIndex);

/* Logs an ENode MAC to the tool's debug log and the core log. */
MORIX_EXPORT void PrintENodeMacAddress(const uint8_t *mac);

#ifdef __cplusplus
}

#include <cstddef>

// No padding: the fields lie as listed, the credit recovery blocks of the
// ports every seven bytes.
static_assert(sizeof(FecDataInfo) == 84 && offsetof(FecDataInfo, CmdType) == 11 &&
              offsetof(FecDataInfo, PortWWN) == 12);
static_assert(sizeof(BBCreditInfo) == 108 && offsetof(BBCreditInfo, PortNumber) == 78 &&
              offsetof(BBCreditInfo, BBCR_Port2_Enable) - offsetof(BBCreditInfo, BBCR_Port1_Enable) == 7 &&
              offsetof(BBCreditInfo, BBCR_Port4_Enable) == 101);
static_assert(sizeof(DuvBrdCfgVersionRecord) == 20);
static_assert(offsetof(DuvBrdCfgVersionRecord, AdapterVersion) == 12 &&
              offsetof(DuvBrdCfgVersionRecord, FileVersion) == 16);

#endif

#endif

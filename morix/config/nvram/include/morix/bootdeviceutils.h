/* The FC-NVMe boot parameters block of a port: up to eight boot drives kept
 * outside the NVRAM, one 4 KiB slot per port in the adapter's NVMe
 * parameters flash region. */
#ifndef MORIX_BOOTDEVICEUTILS_H
#define MORIX_BOOTDEVICEUTILS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* "ZNVM" as the block's first little-endian word. */
#define NVME_BOOT_SIGNATURE 0x4D564E5Au
#define NVME_BOOT_BLOCK_SIZE 2560u
#define NVME_BOOT_SLOT_SIZE 4096u
#define NVME_BOOT_DRIVES 8

/* The NVMe parameters regions: one copy on chip types 24-26, two copies
 * from chip type 27 on. */
#define NVME_PARAMS_REGION 0x21u
#define NVME_PARAMS_REGION_COPY1 0x14Eu
#define NVME_PARAMS_REGION_COPY2 0x179u

/* Statuses besides 0, 8 (no device, port index outside 1-4) and 115. */
#define NVME_BOOT_NO_VALID_BLOCK 88
#define NVME_BOOT_NOT_SUPPORTED 121

#pragma pack(push, 1)

typedef struct _FcNVMeBootDriveEntry {
    uint8_t PortName[8];   /* all zero: no drive */
    uint8_t NodeName[8];
    uint32_t NamespaceId;
    uint16_t ControllerId;
    uint8_t Reserved22[2];
    uint8_t Flags;         /* nonzero: the drive is enabled */
    uint8_t Reserved25[3];
    char SubsystemNQN[256]; /* zero-padded; a full field has no terminator */
} FcNVMeBootDriveEntry;

typedef struct _FcNVMeBootParams {
    uint32_t Signature;
    uint32_t Version;
    uint32_t Length;       /* bytes the checksum covers */
    uint32_t Checksum;
    FcNVMeBootDriveEntry Drives[NVME_BOOT_DRIVES];
    char HostNQN[256];
    uint8_t HostId[16];
} FcNVMeBootParams;

#pragma pack(pop)

/* Nonzero when the word is the block signature "ZNVM". */
MORIX_EXPORT int isValidNVMeParamsSignature(uint32_t word);
/* 0 for a valid block, 88 otherwise: no block, a wrong signature, a Length
 * that is not a multiple of 4 from 16 to 2560, or Length bytes that do not
 * add up to 0 as 32-bit words. */
MORIX_EXPORT int CheckNVMeBootParametersAndDriveMapping(const FcNVMeBootParams *block);
/* Reads the port's block from flash and copies it to `out` (when not null):
 * 0; 8 no device or port index outside 1-4; 121 chip type below 24; 115 no
 * memory; 88 no valid block (also a slot that does not lie inside the
 * region read); the region layer's status when the region cannot be sized
 * or read. */
MORIX_EXPORT int GetNVMeBootDeviceEntries(SDMDevice *device, FcNVMeBootParams *out);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(FcNVMeBootDriveEntry) == 284);
static_assert(offsetof(FcNVMeBootDriveEntry, Flags) == 24 && offsetof(FcNVMeBootDriveEntry, SubsystemNQN) == 28);
static_assert(sizeof(FcNVMeBootParams) == NVME_BOOT_BLOCK_SIZE);
static_assert(offsetof(FcNVMeBootParams, Drives) == 16);
static_assert(offsetof(FcNVMeBootParams, HostNQN) == 2288 && offsetof(FcNVMeBootParams, HostId) == 2544);
#endif

#endif

/* The FC-NVMe boot parameters block of a port: up to eight boot drives kept
 * outside the NVRAM, one 4 KiB slot per port in the adapter's NVMe
 * parameters flash region. */
#ifndef MORIX_BOOTDEVICEUTILS_H
#define MORIX_BOOTDEVICEUTILS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/bootdevicelist.h"
#include "morix/hbaparamsinfo.h"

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
#define NVME_BOOT_INVALID_REQUEST 95
#define NVME_BOOT_UNKNOWN_COPY 36
#define NVME_BOOT_AUX_STATUS_FAILED 204
#define NVME_BOOT_LOCK_NOT_HAD 0x20000067

#pragma pack(push, 1)

typedef struct _FcNVMeBootDriveEntry {
    uint8_t PortName[8]; /* all zero: no drive */
    uint8_t NodeName[8];
    uint32_t NamespaceId;
    uint16_t ControllerId;
    uint8_t Reserved22[2];
    uint8_t Flags; /* nonzero: the drive is enabled */
    uint8_t Reserved25[3];
    char SubsystemNQN[256]; /* zero-padded; a full field has no terminator */
} FcNVMeBootDriveEntry;

typedef struct _FcNVMeBootParams {
    uint32_t Signature;
    uint32_t Version;
    uint32_t Length; /* bytes the checksum covers */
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
/* Writes the eight drive entries of `block` (its header and host fields
 * are not used) into the port's slot: the region is read whole, the slot
 * rebuilt (a new header when it held no valid block; the host identity when
 * it can be read; the checksum), and the whole region written to the copy
 * the adapter is not using; on chip type 27 the NVMe parameters component
 * of the auxiliary image status is then switched. The library-wide lock is
 * held throughout. 0; 8 no device or port index outside 1-4; 95 no block;
 * 121 chip type below 24; 36 chip type 27 whose active NVMe copy is neither
 * 1 nor 2; 0x20000067 the lock not had; 88 the region not readable, no slot
 * inside it, or a rebuilt slot that does not validate; 115; 204 the switch
 * failed; the region layer's sizing status or the writer's status. Nothing
 * is written on any refusal before the write. */
MORIX_EXPORT int SetNVMeBootDeviceEntries(SDMDevice *device, const FcNVMeBootParams *block);
/* Writes the block, then commits the record's NVMe-related NVRAM settings
 * (set in a copy of the port's current NVRAM image; identity carried over,
 * activated). 8 no device, 95 no record or block, the block write's status
 * (nothing committed, the device's images untouched), or the commit's. */
MORIX_EXPORT int SetNVMeParametersAndDriveMapping(SDMDevice *device, const HBAParamsInfo *record,
                                                  const FcNVMeBootParams *block);
/* Appends an NVMe drive mapping to the command line's list: namespace id
 * masked to 16 bits, ConfigMode to 8, controller id 0xFFFF with a non-zero
 * ConfigMode (else 0), NQN empty, marker 2. 0, or 95 for a missing name or
 * no memory. */
MORIX_EXPORT int AddNVMeBootDriveMapping(const uint8_t nodeName[8], const uint8_t portName[8], uint32_t namespaceId,
                                         uint8_t flags, uint32_t driveNumber, uint32_t configMode);
/* Every NVMe entry of the list to the debug log. */
MORIX_EXPORT void PrintNVMeBootDeviceList(const BootDeviceListEntry *list);
/* Compares the first NVMe entry with a drive number 0-7 with that drive of
 * the block: 0 add, 1 duplicate (same port name, namespace id and flags), 2
 * modify, 3 nothing to do (no such entry, no block, or a clearing entry for
 * an empty drive). FC entries of the list are skipped. */
MORIX_EXPORT int SearchNVMeBootDeviceEntryList(SDMDevice *device, const HBAParamsInfo *record,
                                               const FcNVMeBootParams *block, const BootDeviceListEntry *list);
/* Applies the list's NVMe entries, in order, to the drives of the block (in
 * memory): a named discovered target gives its target id, controller id
 * and, for the NQN "default" (any case), its NQN; an all-zero port name
 * clears its drive; in the NVMe view a target without the NVMe flag, or a
 * namespace id (low 16 bits) that is none of the target's LUNs, refuses
 * with 95 and its text in MsgStr. Drive numbers above 7 and FC entries are
 * skipped. 0, 8 no device, 95. The list is not changed. */
MORIX_EXPORT int UpdateNVMeBootDeviceEntryList(SDMDevice *device, const HBAParamsInfo *record, FcNVMeBootParams *block,
                                               const BootDeviceListEntry *list);
/* UpdateNVMeBootDeviceEntryList, then on 0 SetNVMeParametersAndDriveMapping. */
MORIX_EXPORT int SetNVMeBootConfiguration(SDMDevice *device, const HBAParamsInfo *record, FcNVMeBootParams *block,
                                          const BootDeviceListEntry *list);
/* The adapter header and the record's boot switches on the console, by the
 * boot configuration mode. 0; 8 (with its message) no device; 95 no record. */
MORIX_EXPORT int PrintAdapterBootParams(SDMDevice *device, const HBAParamsInfo *record);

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

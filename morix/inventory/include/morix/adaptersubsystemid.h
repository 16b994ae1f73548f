/* Adapter family tests: what kind of adapter a port belongs to, decided
 * from the PCI identity and interface type in its device record, and the
 * texts derived from that identity.
 *
 * Every test takes one record and returns 0 for a null record and for no
 * match unless stated otherwise; no test changes the record except
 * updateModelStrForSingleBIOSHBA. */
#ifndef MORIX_ADAPTERSUBSYSTEMID_H
#define MORIX_ADAPTERSUBSYSTEMID_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Result of hasSingleBIOSChip, isSingleBIOSChipOEM and isSandmereAdapter
 * for a null record. */
#define ADAPTER_FAMILY_NO_DEVICE 8u
/* isSingleBIOSChipOEM's answer for the OEM's single-BIOS adapters. */
#define ADAPTER_FAMILY_SINGLE_BIOS_OEM 12u
/* GetHardwareType's answer for a null record. */
#define ADAPTER_FAMILY_NO_HARDWARE_TYPE 9u

/* By interface type and chip type. */
/* 1 for an NPIV virtual port (interface type 3). */
MORIX_EXPORT uint32_t isVirtualPortHBA(const SDMDevice *device);
/* 1 for an FCoE function (interface type 4). */
MORIX_EXPORT uint32_t isFCOeHBA(const SDMDevice *device);
/* 1 when the extended buffer-credit (long-range) NVRAM option applies:
 * chip types 12, 15, 21 and 24 and above. */
MORIX_EXPORT uint32_t isCNAWithLROptionEnable(const SDMDevice *device);
/* 1 for the long-range type, chip types above 24. */
MORIX_EXPORT uint32_t isAdapterLRType(const SDMDevice *device);

/* By PCI device id. */
MORIX_EXPORT uint32_t isFCoECNA(const SDMDevice *device);
MORIX_EXPORT uint32_t isDervaanHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isK4XHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isWennaHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isWennaCNA(const SDMDevice *device);
MORIX_EXPORT uint32_t isDrusaHBA(const SDMDevice *device);
/* 1 for the low-cost family's first generation, 2 for its second; 8 for a
 * null record. */
MORIX_EXPORT uint32_t isSandmereAdapter(const SDMDevice *device);
MORIX_EXPORT uint32_t isPCIExpressHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isYDQ4GbExcludedChip(const SDMDevice *device);
MORIX_EXPORT uint32_t isFreeVoltPCSarnoth(const SDMDevice *device);
MORIX_EXPORT uint32_t isVintHBA(const SDMDevice *device);

/* The Pelko and Sarnoth chip families: 16 Gb boards by subsystem ids, 32 Gb
 * boards the rest of chip type 25; the family tests answer 1 (16 Gb) or 2
 * (32 Gb). */
MORIX_EXPORT uint32_t isPelko16GHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isPelko32GHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isPelkoHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isSarnoth16GHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isSarnoth32GHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isSarnothHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isTamsinHBA(const SDMDevice *device);

/* By subsystem vendor and device ids (OEM editions, blade and mezzanine
 * cards). */
/* The server maker's adapters: 1 its 2 Gb/4 Gb list, 2 its 8 Gb HBA/CNA
 * list. */
MORIX_EXPORT uint32_t isULMOHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isGaldrinAdapter(const SDMDevice *device);
MORIX_EXPORT uint32_t isUNodeRackHallHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isMorrBladeServerHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isRaveloMezzHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isMezzHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isZolt4GAdapter(const SDMDevice *device);
/* The OEM's 8 Gb mezzanine models: 1 for SubSystemID 0x0165 whatever the
 * vendor, 2 to 7 for the other models. */
MORIX_EXPORT uint32_t isYRM8GMezzHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isFerrowHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isMerisolHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isMorrCorrasineHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isLunwickFeatureUnSupportedAdapters(const SDMDevice *device);
MORIX_EXPORT uint32_t isMerrowHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t is16GN4FCOnlyHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isMezz16GHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isMezz32GHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isYRM32GbHBA(const SDMDevice *device);
MORIX_EXPORT uint32_t isTargetModeEP(const SDMDevice *device);
/* 1 when the transceiver's EDC firmware can be updated (chip types 14 and
 * 15 of the listed subsystem ids). */
MORIX_EXPORT uint32_t isEDCUpdateSupported(const SDMDevice *device);
MORIX_EXPORT uint32_t isVitesseEDCUpdateSupported(const SDMDevice *device);
/* Which port of a board with one boot-code chip takes an update: 0 to 3;
 * 8 for a null record. */
MORIX_EXPORT uint32_t hasSingleBIOSChip(const SDMDevice *device);
/* 12 for the OEM's single-BIOS adapters, else 0; 8 for a null record. */
MORIX_EXPORT uint32_t isSingleBIOSChipOEM(const SDMDevice *device);
/* 1 for the four single-BIOS subsystem ids; for one of them the node
 * property's Model becomes the OEM's card designation. */
MORIX_EXPORT uint32_t updateModelStrForSingleBIOSHBA(SDMDevice *device);

/* Texts and values derived from the PCI identity. */
/* The chip model description of a PCI device id: at most size - 1
 * characters and a terminator into dst (nothing for size 0 or a null dst);
 * returns 0. */
MORIX_EXPORT int GetYDQModelName(uint16_t deviceId, char *dst, uint32_t size);
/* The device id as four lower-case hex digits, bounded by size; 0, or 9 for
 * a null record. */
MORIX_EXPORT uint32_t GetHardwareType(const SDMDevice *device, char *dst, uint32_t size);
/* The device id in lower-case hex (the one riser-card OEM pair: "2322S")
 * into dst, which holds at least 16 bytes; the text's length, 0 for a null
 * record. */
MORIX_EXPORT int GetAdapterType(const SDMDevice *device, char *dst);
/* The port's index on its board (the chip property's PortNumber); 1 for a
 * null record. */
MORIX_EXPORT int GetPortIndex(const SDMDevice *device);
/* A virtual port's id, which the driver reports in the node property's
 * NumberOfPorts; 0 for a null record. */
MORIX_EXPORT uint16_t GetVirtualPortID(const SDMDevice *device);
/* Appends the 2 Gb dual-channel chip suffix in place to a blade-card model
 * text (a 32-byte field) that lacks it, when it fits within 31 characters;
 * returns 0. */
MORIX_EXPORT int UpdateModelStringForBladeServer(char *model);

#ifdef __cplusplus
}
#endif

#endif

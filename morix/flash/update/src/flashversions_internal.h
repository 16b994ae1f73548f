/* The C++ side of "morix/flashversions.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_FLASHVERSIONS_INTERNAL_H
#define MORIX_FLASHVERSIONS_INTERNAL_H

#include <cstddef>
#include <span>

#include "morix/flashversions.h"

namespace morix {

/* Pure steps over bytes already read, shared with the fuzzer. */

// The memo-block test of isCorrectFlashMemoBlockSignature over a span.
bool flash_memo_block_valid(std::span<const uint8_t> region);

// The existing multi-boot version from the version block at 0x3FFC0 of a
// firmware region; a region too short for the block gives 0.0.0.
void firmware_region_mbi_version(std::span<const uint8_t> region, SCnaFlashImageVersions& versions);

// The flash components whose versions GetAdapterFlashComponentsVersion reads.
enum class FlashComponent {
    BootCode,  // BIOS, FCode, UEFI
    RiscFirmware,
    FwPreload,  // the four-byte form of chip types above 24
    FcBoardConfig,
    DuvSoftRom,
    DuvFirmware,
    DuvBoardConfig,
    MpiSoftRom,
    MpiFirmware,
    PcieSerdes,
    CrbInit,
    Varnick,
};

// Takes one component's version from its region's bytes into `versions`.
// Bytes that the region does not hold leave their fields as they were.
void take_component_version(FlashComponent component, uint16_t device_id, std::span<const uint8_t> region,
                            SFlashComponentsVersion& versions);

// checkAdapterBios's test of a boot-code region's bytes: 0 for an x86 BIOS
// image or no PCI expansion-ROM image at its start, FLASH_STATUS_NOT_BIOS
// for another image.
uint32_t boot_code_bios_status(std::span<const uint8_t> region);

}  // namespace morix

#endif

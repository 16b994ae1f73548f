// The FC boot-code version walk: the chain of PCI expansion-ROM images of a
// boot-code region, image by image, each image's version into the field of
// its kind. The region's end bounds the walk: flash contents are outside
// input, and a chain that never flags a last image must not lead the walk
// past them.
#include "ilt_internal.h"

#include "flashversions_internal.h"
#include "imageversions_internal.h"
#include "morix_boundary.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

namespace {

// The PCI device IDs whose boot code this walk reads.
constexpr std::uint16_t kBootCodeDevices[] = {0x2432, 0x2532, 0x8001, 0x8021, 0x8031, 0x2031, 0x2071,
                                              0x2171, 0x2271, 0x2371, 0x2871, 0x2971, 0x2261, 0x2A61,
                                              0x2B61, 0x2081, 0x2281, 0x2089, 0x2289};

bool takes_boot_code(std::uint16_t device_id) {
    return std::find(std::begin(kBootCodeDevices), std::end(kBootCodeDevices), device_id) != std::end(kBootCodeDevices);
}

// The record field an image's version goes to: BIOS and PXE images share
// the BIOS version.
std::uint8_t* version_field(morix::BootImageKind kind, morix::BootCodeFields fields,
                            SFlashComponentsVersion& versions) {
    const bool expansion = fields == morix::BootCodeFields::Expansion;
    switch (kind) {
    case morix::BootImageKind::Bios:
    case morix::BootImageKind::Pxe: return expansion ? versions.ExpBiosVersion : versions.BiosVersion;
    case morix::BootImageKind::FCode: return expansion ? versions.ExpFCodeVersion : versions.FCodeVersion;
    case morix::BootImageKind::Efi: return expansion ? versions.ExpUefiVersion : versions.UefiVersion;
    }
    return nullptr;
}

}  // namespace

namespace morix {

std::uint32_t walk_boot_code_versions(std::span<const std::uint8_t> region, std::uint16_t device_id,
                                      SFlashComponentsVersion& versions, BootCodeFields fields) {
    const bool taken = takes_boot_code(device_id);
    return walk_option_rom_chain(
        region, device_id, [&](BootImageKind kind) { return taken ? version_field(kind, fields, versions) : nullptr; },
        fields == BootCodeFields::Expansion ? "GetImageBootCodesExpVersion" : "GetImageBootCodesVersion");
}

}  // namespace morix

extern "C" {

uint32_t GetImageBootCodesVersion(const uint8_t* region, uint32_t size, SFlashComponentsVersion* versions,
                                  uint16_t device_id) {
    if (region == nullptr || versions == nullptr) return BOOT_CODE_CHAIN_BROKEN;
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, BOOT_CODE_CHAIN_BROKEN>>(
        [&]() -> uint32_t { return morix::walk_boot_code_versions(std::span(region, size), device_id, *versions); });
}

uint32_t GetImageBootCodesExpVersion(const uint8_t* region, uint32_t size, SFlashComponentsVersion* versions,
                                     uint16_t device_id) {
    if (region == nullptr || versions == nullptr) return BOOT_CODE_CHAIN_BROKEN;
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, BOOT_CODE_CHAIN_BROKEN>>([&]() -> uint32_t {
        return morix::walk_boot_code_versions(std::span(region, size), device_id, *versions,
                                              morix::BootCodeFields::Expansion);
    });
}

}  // extern "C"

// The boot-code version walk: the chain of PCI expansion-ROM images of a
// boot-code region, image by image, each image's version into the field of
// its kind. The region's end bounds the walk: flash contents are outside
// input, and a chain that never flags a last image must not lead the walk
// past them.
#include "morix/ilt.h"

#include "morix/flashversions.h"
#include "morix/logmessage.h"
#include "morix/pciheader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

namespace {

// The PCI device IDs whose boot code this walk reads.
constexpr std::uint16_t kBootCodeDevices[] = {0x2432, 0x2532, 0x8001, 0x8021, 0x8031, 0x2031, 0x2071,
                                              0x2171, 0x2271, 0x2371, 0x2871, 0x2971, 0x2261, 0x2A61,
                                              0x2B61, 0x2081, 0x2281, 0x2089, 0x2289};

bool takes_boot_code(std::uint16_t device_id) {
    return std::find(std::begin(kBootCodeDevices), std::end(kBootCodeDevices), device_id) !=
           std::end(kBootCodeDevices);
}

// The record field an image's version goes to: BIOS and PXE images share
// the BIOS version. Null for any other code type (GetHeaderAndData lets
// none through).
std::uint8_t* version_field(const SPciDataStructure& pcir, SFlashComponentsVersion& versions) {
    if (IsBiosImage(&pcir) != 0 || IsPXEImage(&pcir) != 0) return versions.BiosVersion;
    if (IsFcodeImage(&pcir) != 0) return versions.FCodeVersion;
    if (IsEfiImage(&pcir) != 0) return versions.UefiVersion;
    return nullptr;
}

}  // namespace

namespace morix {

std::uint32_t walk_boot_code_versions(std::span<const std::uint8_t> region, std::uint16_t device_id,
                                      SFlashComponentsVersion& versions) {
    std::size_t at = 0;
    for (std::uint32_t number = 1;; ++number) {
        const SPciRomHeader* header = nullptr;
        const SPciDataStructure* pcir = nullptr;
        const auto rest = region.subspan(at);
        if (GetHeaderAndData(rest.data(), static_cast<std::uint32_t>(std::min<std::size_t>(rest.size(), UINT32_MAX)),
                             &header, &pcir) == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetImageBootCodesVersion: no valid image at offset 0x%zx", at);
            return BOOT_CODE_CHAIN_BROKEN;
        }
        std::uint8_t* field = version_field(*pcir, versions);
        if (field == nullptr) return BOOT_CODE_CHAIN_BROKEN;
        if (!takes_boot_code(device_id)) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Invalid BOOTCODE Type %04X", device_id);
            return BOOT_CODE_DEVICE_REFUSED;
        }
        field[0] = pcir->CodeRevision[1];
        field[1] = pcir->CodeRevision[0];
        PrintDataStructure(header, pcir, number);
        if (IsLastImage(pcir) != 0) return 0;
        const std::size_t length = GetImageLength(pcir);
        // A zero length would read the same image forever; one past the end
        // leaves no next image in the region.
        if (length == 0 || length >= rest.size()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetImageBootCodesVersion: chain runs past the region at offset 0x%zx",
                           at);
            return BOOT_CODE_CHAIN_BROKEN;
        }
        at += length;
    }
}

}  // namespace morix

extern "C" {

uint32_t GetImageBootCodesVersion(const uint8_t* region, uint32_t size, SFlashComponentsVersion* versions,
                                  uint16_t device_id) {
    if (region == nullptr || versions == nullptr) return BOOT_CODE_CHAIN_BROKEN;
    return morix::walk_boot_code_versions(std::span(region, size), device_id, *versions);
}

}  // extern "C"

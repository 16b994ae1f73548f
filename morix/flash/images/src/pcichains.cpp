// Chains of PCI expansion-ROM images: the one walk every chain reader shares,
// the chain checks per protocol, the patchers that fit a chain to one
// adapter, and the end of a chain where the flash layout locator follows.
// Chains come from files and flash, so the walk is bounded by the chain's
// size: a chain that never flags a last image, or an image of length 0, must
// not lead it past the buffer or round in place.
#include "morix/bios.h"
#include "morix/efi.h"
#include "morix/fcode.h"
#include "morix/logmessage.h"
#include "morix/pciheader.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

namespace {

constexpr std::uint16_t kAnyImageDevice = 0x8030;  // NIC check takes any device's images here

enum class WalkEnd { Last, Broken, Refused };

struct WalkResult {
    WalkEnd end;
    std::uint32_t status;  // the rule's, when refused
    std::size_t end_at;    // just past the last image, when complete
};

// One image of a chain, as the walk hands it to a rule: its offset in the
// chain and the chain's bytes from there on.
struct ChainImage {
    std::size_t at;
    std::uint32_t number;
    const SPciDataStructure* pcir;
    std::span<const std::uint8_t> rest;
};

std::uint32_t size32(std::span<const std::uint8_t> bytes) { return static_cast<std::uint32_t>(bytes.size()); }

// Walks the chain image by image; `rule` answers 0 to go on, else a status
// that ends the walk. An image that is not valid or of length 0 ends it as
// broken before its rule runs.
template <class Rule>
WalkResult walk_chain(std::span<const std::uint8_t> chain, const char* who, Rule&& rule) {
    std::size_t at = 0;
    for (std::uint32_t number = 1;; ++number) {
        const auto rest = chain.subspan(at);
        const SPciDataStructure* pcir = nullptr;
        if (GetHeaderAndData(rest.data(), size32(rest), nullptr, &pcir) == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: image %u at 0x%zx is not a valid PCI image", who, number, at);
            return {WalkEnd::Broken, 0, 0};
        }
        const std::size_t length = GetImageLength(pcir);
        if (length == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: image %u at 0x%zx has length 0", who, number, at);
            return {WalkEnd::Broken, 0, 0};
        }
        if (const std::uint32_t status = rule(ChainImage{at, number, pcir, rest}); status != 0) {
            return {WalkEnd::Refused, status, 0};
        }
        if (IsLastImage(pcir) != 0) return {WalkEnd::Last, 0, at + length};
        if (length >= rest.size()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no last image before the end of the chain (image %u)", who, number);
            return {WalkEnd::Broken, 0, 0};
        }
        at += length;
    }
}

std::span<const std::uint8_t> chain_of(const uint8_t* chain, uint32_t size) {
    return chain == nullptr ? std::span<const std::uint8_t>{} : std::span(chain, size);
}

struct HwText {
    char text[8];
    explicit HwText(std::uint16_t device_id) { std::snprintf(text, sizeof text, "%04X", device_id); }
};

struct ChipName {
    char text[12];
    explicit ChipName(std::uint16_t device_id) { std::snprintf(text, sizeof text, "YDQ%04X", device_id); }
};

// The caller's model text, at most 18 characters up to its zero.
struct ModelText {
    static constexpr std::size_t kMax = 18;
    char text[kMax + 1]{};
    explicit ModelText(const char* model) {
        if (model == nullptr) return;
        for (std::size_t i = 0; i < kMax && model[i] != '\0'; ++i) text[i] = model[i];
    }
};

// The FC/FCoE and iSCSI checks: EFI and FCode images are checked and the
// outcome logged; it does not fail the chain.
uint32_t lenient_chain_check(const uint8_t* chain, uint32_t size, uint16_t device_id, const char* who) {
    const HwText hw(device_id);
    const WalkResult r = walk_chain(chain_of(chain, size), who, [&](const ChainImage& image) -> std::uint32_t {
        if (IsEfiImage(image.pcir) != 0) {
            const uint32_t status = ValidateEFI(image.rest.data(), size32(image.rest), hw.text, 0);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: EFI image %u for %s: %u", who, image.number, hw.text, status);
        } else if (IsFcodeImage(image.pcir) != 0) {
            const uint32_t status = validateFCode(image.rest.data(), size32(image.rest), hw.text, 0, 0);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: FCode image %u for %s: %u", who, image.number, hw.text, status);
        }
        return 0;
    });
    if (r.end != WalkEnd::Last) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: last image not found", who);
    return r.end == WalkEnd::Last ? 1 : 0;
}

using BiosPatcher = uint32_t (*)(uint16_t, uint16_t, uint8_t*, uint32_t, const char*, const char*, uint32_t);

struct PatchFor {
    uint16_t ssvid;
    uint16_t ssdid;
    uint16_t device_id;
    const char* model;
    BiosPatcher bios;
};

uint32_t patch_chain(uint8_t* chain, uint32_t size, const PatchFor& p, const char* who) {
    const ChipName chip(p.device_id);
    const HwText hw(p.device_id);
    const ModelText model(p.model);
    const std::span<std::uint8_t> bytes = chain == nullptr ? std::span<std::uint8_t>{} : std::span(chain, size);
    const WalkResult r = walk_chain(bytes, who, [&](const ChainImage& image) -> std::uint32_t {
        uint8_t* at = bytes.data() + image.at;
        const uint32_t left = size32(image.rest);
        if (IsBiosImage(image.pcir) != 0) {
            if (const uint32_t s = p.bios(p.ssdid, p.ssvid, at, left, model.text, chip.text, 0); s != 0) return s;
            ComputeChecksum(1, at, left, 0);
            return Validate(at, left, hw.text, 0);
        }
        if (IsEfiImage(image.pcir) != 0) return UpdateImageEFI(p.ssdid, p.ssvid, at, left, chip.text, 0);
        if (IsFcodeImage(image.pcir) != 0) return updateImageFCode(p.ssdid, p.ssvid, at, left, chip.text, 0);
        return 0;  // PXE images stay as they are
    });
    switch (r.end) {
    case WalkEnd::Last: return 0;
    case WalkEnd::Refused:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: patch for %s failed: %u", who, chip.text, r.status);
        return r.status;
    case WalkEnd::Broken: break;
    }
    return PCI_CHAIN_NOT_VALID;
}

// ReadImagePciHeader's reason for an image it cannot log, 0 when it can.
uint32_t unreadable(std::span<const std::uint8_t> rest) {
    const SPciRomHeader* header = nullptr;
    const SPciDataStructure* pcir = nullptr;
    GetHeaderAndData(rest.data(), size32(rest), &header, &pcir);
    if (header == nullptr) return PCI_CHAIN_NOT_VALID;
    if (pcir != nullptr) return 0;
    const std::size_t data_at = GetDataOffset(header);
    const bool inside = data_at <= rest.size() && rest.size() - data_at >= PCI_DATA_STRUCTURE_SIZE;
    return inside ? PCI_CHAIN_NO_PCIR : PCI_CHAIN_NOT_VALID;
}

}  // namespace

extern "C" {

const uint8_t* GetBootCodeEnd(const uint8_t* chain, uint32_t size) {
    const WalkResult r = walk_chain(chain_of(chain, size), "GetBootCodeEnd", [](const ChainImage&) { return 0u; });
    if (r.end != WalkEnd::Last || r.end_at > size) return nullptr;
    return chain + r.end_at;
}

uint32_t ReadImagePciHeader(const SDMDevice* device, const uint8_t* chain, uint32_t size) {
    const auto bytes = chain_of(chain, size);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: %u bytes of boot code%s", size,
                   device == nullptr ? " (no port record)" : "");
    std::size_t at = 0;
    std::uint32_t bios_images = 0;
    for (std::uint32_t number = 1;; ++number) {
        const auto rest = bytes.subspan(at);
        if (const uint32_t status = unreadable(rest); status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: image %u at 0x%zx: %s", number, at,
                           status == PCI_CHAIN_NO_PCIR ? "Failed to recognize data signature!"
                                                       : "Failed to recognize header signature!");
            return status;
        }
        const SPciRomHeader* header = nullptr;
        const SPciDataStructure* pcir = nullptr;
        GetHeaderAndData(rest.data(), size32(rest), &header, &pcir);
        PrintDataStructure(header, pcir, number);
        if (IsBiosImage(pcir) != 0) {
            ++bios_images;
            if (bios_images <= 2) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: %s BIOS image",
                               bios_images == 1 ? "first" : "second");
            }
        } else if (pcir->CodeType > PCI_CODE_TYPE_EFI) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: image %u of unknown code type %02X", number,
                           pcir->CodeType);
        }
        const std::size_t length = GetImageLength(pcir);
        if (length == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: image %u has length 0", number);
            return PCI_CHAIN_NOT_VALID;
        }
        if (IsLastImage(pcir) != 0) return 0;
        if (length >= rest.size()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: no last image before the end of the chain");
            return PCI_CHAIN_NOT_VALID;
        }
        at += length;
    }
}

uint32_t ValidateFCoEPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return lenient_chain_check(chain, size, device_id, "ValidateFCoEPciHeaders");
}

uint32_t ValidateiSCSIPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return lenient_chain_check(chain, size, device_id, "ValidateiSCSIPciHeaders");
}

uint32_t ValidateBIOS(const uint8_t* image, uint32_t size, uint16_t device_id) {
    const SPciDataStructure* pcir = nullptr;
    GetHeaderAndData(image, size, nullptr, &pcir);
    if (pcir == nullptr) return PCI_IMAGE_NO_SIGNATURE;
    if (device_id == kAnyImageDevice) return 0;
    return brenik::le::load16(pcir->DeviceID) == device_id ? 0 : PCI_IMAGE_WRONG_DEVICE;
}

uint32_t ValidateNicFCode(const uint8_t* image, uint32_t size, uint16_t device_id) {
    const auto bytes = chain_of(image, size);
    if (!morix::boot_image::has_rom_signature(bytes, 0)) return 0;
    if (device_id == kAnyImageDevice) return 0;
    const auto at = morix::boot_image::device_id_position(bytes, 0);
    if (!at) return BOOT_IMAGE_WRONG_ADAPTER;
    return brenik::le::load16(bytes, *at) == device_id ? 0 : BOOT_IMAGE_WRONG_ADAPTER;
}

uint32_t ValidateNICPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    const HwText hw(device_id);
    const char* who = "ValidateNICPciHeaders";
    const WalkResult r = walk_chain(chain_of(chain, size), who, [&](const ChainImage& image) -> std::uint32_t {
        const uint8_t* at = image.rest.data();
        const uint32_t left = size32(image.rest);
        uint32_t status = 0;
        if (IsBiosImage(image.pcir) != 0 || IsPXEImage(image.pcir) != 0) {
            status = ValidateBIOS(at, left, device_id);
        } else if (IsEfiImage(image.pcir) != 0) {
            status = ValidateEFI(at, left, hw.text, 0) == BOOT_IMAGE_WRONG_ADAPTER ? BOOT_IMAGE_WRONG_ADAPTER : 0;
        } else if (IsFcodeImage(image.pcir) != 0) {
            status = ValidateNicFCode(at, left, device_id);
        }
        if (status != 0) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: image %u refused: %u", who, image.number, status);
        return status;
    });
    return r.end == WalkEnd::Last ? 1 : 0;
}

uint32_t ValidateNICPartitionPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    const WalkResult r =
        walk_chain(chain_of(chain, size), "ValidateNICPartitionPciHeaders", [](const ChainImage&) { return 0u; });
    if (r.end != WalkEnd::Last) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateNICPartitionPciHeaders: chain for %04X incomplete", device_id);
    }
    return r.end == WalkEnd::Last ? 1 : 0;
}

uint32_t UpdateAllPciHeaders(uint8_t* chain, uint32_t size, uint16_t ssvid, uint16_t ssdid, uint16_t device_id,
                             const char* model) {
    return patch_chain(chain, size, {ssvid, ssdid, device_id, model, UpdateImage}, "UpdateAllPciHeaders");
}

uint32_t UpdateiSCSIPciHeaders(uint8_t* chain, uint32_t size, uint16_t ssvid, uint16_t ssdid, uint16_t device_id,
                               const char* model) {
    return patch_chain(chain, size, {ssvid, ssdid, device_id, model, UpdateiSCSIImage},
                       "UpdateiSCSIPciHeaders");
}

}  // extern "C"

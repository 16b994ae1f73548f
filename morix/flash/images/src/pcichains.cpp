// Chains of PCI expansion-ROM images: the one walk every chain reader shares,
// the chain checks per protocol, the patchers that fit a chain to one
// adapter, and the end of a chain where the flash layout locator follows.
// Chains come from files and flash, so the walk is bounded by the chain's
// size: a chain that never flags a last image, or an image of length 0, must
// not lead it past the buffer or round in place.
#include "morix/bios.h"
#include "bootimage.h"
#include "morix/efi.h"
#include "morix/fcode.h"
#include "morix/logmessage.h"
#include "pciheader_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morix::boot_image {

namespace {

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
WalkResult walk_chain(const Profile& p, std::span<const std::uint8_t> chain, const char* who, Rule&& rule) {
    std::size_t at = 0;
    for (std::uint32_t number = 1;; ++number) {
        const auto rest = chain.subspan(at);
        const SPciDataStructure* pcir = nullptr;
        if (GetHeaderAndData(rest.data(), size32(rest), nullptr, &pcir) == 0) {
            log_to(p.log, LogLevel::debug, "%s: image %u at 0x%zx is not a valid PCI image", who, number, at);
            return {WalkEnd::Broken, 0, 0};
        }
        const std::size_t length = GetImageLength(pcir);
        if (length == 0) {
            log_to(p.log, LogLevel::debug, "%s: image %u at 0x%zx has length 0", who, number, at);
            return {WalkEnd::Broken, 0, 0};
        }
        if (const std::uint32_t status = rule(ChainImage{at, number, pcir, rest}); status != 0) {
            return {WalkEnd::Refused, status, 0};
        }
        if (IsLastImage(pcir) != 0) return {WalkEnd::Last, 0, at + length};
        if (length >= rest.size()) {
            log_to(p.log, LogLevel::debug, "%s: no last image before the end of the chain (image %u)", who, number);
            return {WalkEnd::Broken, 0, 0};
        }
        at += length;
    }
}

bool is_one_of(std::uint16_t id, std::span<const std::uint16_t> ids) { return std::ranges::find(ids, id) != ids.end(); }

// The FC/FCoE and iSCSI checks: EFI and FCode images are checked and the
// outcome logged; it does not fail the chain.
std::uint32_t lenient_rule(const Profile& p, const HwText& hw, const ChainImage& image, const char* who) {
    if (IsEfiImage(image.pcir) != 0) {
        const std::uint32_t status = validate_efi(p, image.rest, hw.text, 0);
        log_to(p.log, LogLevel::debug, "%s: EFI image %u for %s: %u", who, image.number, hw.text, status);
    } else if (IsFcodeImage(image.pcir) != 0) {
        const std::uint32_t status = validate_fcode(p, image.rest, hw.text, false, 0);
        log_to(p.log, LogLevel::debug, "%s: FCode image %u for %s: %u", who, image.number, hw.text, status);
    }
    return 0;
}

// The NIC check: BIOS and PXE images must be the adapter's, EFI and FCode
// images must fit it.
std::uint32_t nic_rule(const Profile& p, const HwText& hw, std::uint16_t device_id, const ChainImage& image,
                       const char* who) {
    std::uint32_t status = 0;
    if (IsBiosImage(image.pcir) != 0 || IsPXEImage(image.pcir) != 0) {
        status = validate_nic_bios(p, image.rest, device_id);
    } else if (IsEfiImage(image.pcir) != 0) {
        status = validate_efi(p, image.rest, hw.text, 0) == p.status.mismatch ? p.status.mismatch : 0;
    } else if (IsFcodeImage(image.pcir) != 0) {
        status = validate_nic_fcode(p, image.rest, device_id);
    }
    if (status != 0) log_to(p.log, LogLevel::debug, "%s: image %u refused: %u", who, image.number, status);
    return status;
}

}  // namespace

std::uint32_t validate_nic_bios(const Profile& p, std::span<const std::uint8_t> image, std::uint16_t device_id) {
    const SPciDataStructure* pcir = nullptr;
    GetHeaderAndData(image.data(), size32(image), nullptr, &pcir);
    if (pcir == nullptr) return PCI_IMAGE_NO_SIGNATURE;
    if (is_one_of(device_id, p.nic_any_image_devices)) return 0;
    return brenik::le::load16(pcir->DeviceID) == device_id ? 0 : PCI_IMAGE_WRONG_DEVICE;
}

std::uint32_t validate_nic_fcode(const Profile& p, std::span<const std::uint8_t> image, std::uint16_t device_id) {
    if (!has_rom_signature(image, 0)) return 0;
    if (is_one_of(device_id, p.nic_any_image_devices)) return 0;
    const auto at = device_id_position(image, 0);
    if (!at) return p.status.mismatch;
    return brenik::le::load16(image, *at) == device_id ? 0 : p.status.mismatch;
}

std::uint32_t check_chain(const Profile& p, ChainCheck kind, std::span<const std::uint8_t> chain,
                          std::uint16_t device_id, const char* who) {
    const HwText hw(device_id);
    const WalkResult r = walk_chain(p, chain, who, [&](const ChainImage& image) -> std::uint32_t {
        switch (kind) {
        case ChainCheck::Lenient: return lenient_rule(p, hw, image, who);
        case ChainCheck::Nic: return nic_rule(p, hw, device_id, image, who);
        case ChainCheck::Structure: break;
        }
        return 0;
    });
    if (r.end != WalkEnd::Last) log_to(p.log, LogLevel::debug, "%s: last image not found for %s", who, hw.text);
    return r.end == WalkEnd::Last ? 1 : 0;
}

std::uint32_t patch_chain(const Profile& p, const BiosPatchTable& bios, std::span<std::uint8_t> chain,
                          std::uint16_t ssvid, std::uint16_t /*ssdid*/, std::uint16_t device_id, const char* model,
                          const char* who) {
    const ChipName chip(device_id);
    const HwText hw(device_id);
    bool patchable_seen = false;
    const WalkResult r = walk_chain(p, chain, who, [&](const ChainImage& image) -> std::uint32_t {
        // The patchers see the image at offset 0: the walk moves the start.
        const std::span<std::uint8_t> at = chain.subspan(image.at);
        patchable_seen = patchable_seen || IsBiosImage(image.pcir) != 0 || IsEfiImage(image.pcir) != 0 ||
                         IsFcodeImage(image.pcir) != 0;
        if (IsBiosImage(image.pcir) != 0) {
            // A patch that rewrote what the walk read would leave a chain
            // that no longer walks, reported as patched.
            if (bios_patch_meets_walk(p, at)) {
                log_to(p.log, LogLevel::debug, "%s: BIOS image %u holds its PCI data structure among its patch fields",
                       who, image.number);
                return p.status.cut_short;
            }
            if (const std::uint32_t s = update_bios(p, bios, ssvid, at, model, chip.text, 0); s != 0) return s;
            compute_checksum(p, true, at, 0);
            return validate_bios(p, at, hw.text, 0);
        }
        if (IsEfiImage(image.pcir) != 0) return update_efi(p, at, chip.text, 0);
        if (IsFcodeImage(image.pcir) != 0) return update_fcode(p, at, chip.text, 0);
        return 0;  // PXE images stay as they are
    });
    switch (r.end) {
    case WalkEnd::Last:
        if (patchable_seen || !bios.chain_needs_image) return 0;
        log_to(p.log, LogLevel::debug, "%s: no BIOS, EFI or FCode image in the chain for %s", who, chip.text);
        break;
    case WalkEnd::Refused:
        log_to(p.log, LogLevel::debug, "%s: patch for %s failed: %u", who, chip.text, r.status);
        return r.status;
    case WalkEnd::Broken: break;
    }
    return p.status.cut_short;
}

const std::uint8_t* boot_code_end(const Profile& p, std::span<const std::uint8_t> chain) {
    const WalkResult r = walk_chain(p, chain, "GetBootCodeEnd", [](const ChainImage&) { return 0u; });
    if (r.end != WalkEnd::Last || r.end_at > chain.size()) return nullptr;
    return chain.data() + r.end_at;
}

}  // namespace morix::boot_image

namespace {

namespace bi = morix::boot_image;

std::span<const std::uint8_t> chain_of(const uint8_t* chain, uint32_t size) {
    return chain == nullptr ? std::span<const std::uint8_t>{} : std::span(chain, size);
}

std::span<std::uint8_t> chain_of(uint8_t* chain, uint32_t size) {
    return chain == nullptr ? std::span<std::uint8_t>{} : std::span(chain, size);
}

// One image as ReadImagePciHeader logs it: its records, or the reason it
// cannot (status not 0).
struct LoggedImage {
    uint32_t status;
    const SPciRomHeader* header;
    const SPciDataStructure* pcir;
};

LoggedImage read_image(std::span<const std::uint8_t> rest) {
    LoggedImage image{0, nullptr, nullptr};
    GetHeaderAndData(rest.data(), bi::size32(rest), &image.header, &image.pcir);
    if (image.header == nullptr) {
        image.status = PCI_CHAIN_NOT_VALID;
    } else if (image.pcir == nullptr) {
        const std::size_t data_at = GetDataOffset(image.header);
        const bool inside = data_at <= rest.size() && rest.size() - data_at >= PCI_DATA_STRUCTURE_READ;
        image.status = inside ? PCI_CHAIN_NO_PCIR : PCI_CHAIN_NOT_VALID;
    }
    return image;
}

}  // namespace

extern "C" {

const uint8_t* GetBootCodeEnd(const uint8_t* chain, uint32_t size) {
    return bi::boot_code_end(bi::tool_profile, chain_of(chain, size));
}

uint32_t ReadImagePciHeader(const SDMDevice* device, const uint8_t* chain, uint32_t size) {
    const auto bytes = chain_of(chain, size);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: %u bytes of boot code%s", size,
                   device == nullptr ? " (no port record)" : "");
    std::size_t at = 0;
    std::uint32_t bios_images = 0;
    for (std::uint32_t number = 1;; ++number) {
        const auto rest = bytes.subspan(at);
        const LoggedImage image = read_image(rest);
        if (image.status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadImagePciHeader: image %u at 0x%zx: %s", number, at,
                           image.status == PCI_CHAIN_NO_PCIR ? "Failed to recognize data signature!"
                                                             : "Failed to recognize header signature!");
            return image.status;
        }
        const SPciDataStructure* pcir = image.pcir;
        PrintDataStructure(image.header, pcir, number);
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
    return bi::check_chain(bi::tool_profile, bi::ChainCheck::Lenient, chain_of(chain, size), device_id,
                           "ValidateFCoEPciHeaders");
}

uint32_t ValidateiSCSIPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return bi::check_chain(bi::tool_profile, bi::ChainCheck::Lenient, chain_of(chain, size), device_id,
                           "ValidateiSCSIPciHeaders");
}

uint32_t ValidateNICPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return bi::check_chain(bi::tool_profile, bi::ChainCheck::Nic, chain_of(chain, size), device_id,
                           "ValidateNICPciHeaders");
}

uint32_t ValidateNICPartitionPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return bi::check_chain(bi::tool_profile, bi::ChainCheck::Structure, chain_of(chain, size), device_id,
                           "ValidateNICPartitionPciHeaders");
}

uint32_t ValidateBIOS(const uint8_t* image, uint32_t size, uint16_t device_id) {
    return bi::validate_nic_bios(bi::tool_profile, chain_of(image, size), device_id);
}

uint32_t ValidateNicFCode(const uint8_t* image, uint32_t size, uint16_t device_id) {
    return bi::validate_nic_fcode(bi::tool_profile, chain_of(image, size), device_id);
}

uint32_t UpdateAllPciHeaders(uint8_t* chain, uint32_t size, uint16_t ssvid, uint16_t ssdid, uint16_t device_id,
                             const char* model) {
    const bi::Profile& p = bi::tool_profile;
    return bi::patch_chain(p, p.fc_patch, chain_of(chain, size), ssvid, ssdid, device_id, model, "UpdateAllPciHeaders");
}

uint32_t UpdateiSCSIPciHeaders(uint8_t* chain, uint32_t size, uint16_t ssvid, uint16_t ssdid, uint16_t device_id,
                               const char* model) {
    const bi::Profile& p = bi::tool_profile;
    return bi::patch_chain(p, p.iscsi_patch, chain_of(chain, size), ssvid, ssdid, device_id, model,
                           "UpdateiSCSIPciHeaders");
}

}  // extern "C"

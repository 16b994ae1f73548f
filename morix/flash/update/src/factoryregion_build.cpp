// The factory single-region update's build: the region's buffer and the way
// it is written, from what the update read. No flash I/O.
#include "factoryregion_build.h"

#include "ilt_internal.h"

#include "familyvalidation_internal.h"
#include "flashversions_internal.h"
#include "imageversions_internal.h"
#include "morix/logmessage.h"
#include "pciheader_internal.h"

#include <algorithm>
#include <cstdint>

namespace morix::flash::factory {

namespace {

constexpr std::uint32_t kNotWritten = 34;
constexpr std::uint32_t kBootCodeWriteFailed = 458;
constexpr std::uint32_t kFcFirmwareWriteFailed = 459;
constexpr std::uint32_t kFcoeFirmwareWriteFailed = 461;
constexpr std::uint32_t kFcoeBootCodeWriteFailed = 462;
constexpr std::uint32_t kSoftRomWriteFailed = 900;

// Chip types the boot-code device and the firmware value tell apart.
constexpr std::uint8_t kWennaFcoeChipType = 21;
constexpr std::uint8_t kWennaFcChipType = 24;
constexpr std::uint8_t kPelkoChipType = 25;
constexpr std::uint8_t kDrusaChipType = 26;

constexpr std::uint16_t kWennaFcDevice = 0x2031;
constexpr std::uint16_t kPelkoDevice = 0x2071;
constexpr std::uint16_t kFreeVoltDevice = 0x2061;
constexpr std::uint16_t kSarnothDevice = 0x2261;
constexpr std::uint16_t kWennaFcoeDevice = 0x8031;
constexpr std::uint16_t kDrusaFcoeDevice = 0x8044;

// Supported-device values of the firmware headers.
constexpr std::uint32_t kSupports16Gb = 32;
constexpr std::uint32_t kSupports32Gb = 64;
constexpr std::uint32_t kSupportsOther = 128;
constexpr std::uint32_t kSupportsFcoe = 16;

bool is_fc_firmware(std::uint32_t region) { return region == kFcFirmware || region == kFcFirmware2; }
bool is_fc_boot_code(std::uint32_t region) { return region == kFcBootCode || region == kFcBootCode2; }

Plan refused(Plan plan, std::uint32_t status, bool failed_check = false) {
    plan.status = status;
    plan.failed_check = failed_check;
    plan.buffer.clear();
    return plan;
}

// The file over the start of the region's contents; a file larger than the
// region is refused, as a firmware file that does not fit its region.
Plan lay_file_over(Plan plan, std::span<const std::uint8_t> file) {
    if (file.size() > plan.buffer.size()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "FABWERKFlashRegionUpdate: file of %zu bytes exceeds the region of %zu bytes", file.size(),
                       plan.buffer.size());
        return refused(std::move(plan), kFirmwareRefused);
    }
    std::ranges::copy(file, plan.buffer.begin());
    return plan;
}

bool firmware_accepted(std::span<const std::uint8_t> file, std::uint32_t supported) {
    SCnaFlashImageVersions versions{};
    return ValidateRiscFirmwareGeneric(file.data(), morix::length32(file.size()), &versions, supported) ==
           RISC_FIRMWARE_GENERIC_VALID;
}

// Whether the version walk reads the boot images for `device`. Each
// family's walk knows its own boot devices (the Wenna walk those of chip
// types 21 and 24 only), so the walk follows the chip type; chip type 27
// reads its FC boot code with the FC boot-code walk.
bool boot_images_readable(std::uint8_t chip_type, std::span<const std::uint8_t> chain, std::uint16_t device) {
    const std::uint32_t size = morix::length32(chain.size());
    SCnaFlashImageVersions versions{};
    switch (chip_type) {
    case 25: return GetPelkoImageVersions(chain.data(), size, &versions, device) == 0;
    case 26: return GetDrusaImageVersions(chain.data(), size, &versions, device) == 0;
    case 27: {
        SFlashComponentsVersion components{};
        return morix::walk_boot_code_versions(chain, device, components) == 0;
    }
    default: return GetWennaImageVersions(chain.data(), size, &versions, device) == 0;
    }
}

// The boot images of the region checked, read and patched for the adapter.
Plan refit_boot_code(Plan plan, std::uint32_t region, const Adapter& adapter) {
    const bool fcoe = region == kFcoeBootCode;
    if (fcoe)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKFlashRegionUpdate: validating OPT_ROM_REGION_WENNA_BOOT_CODE_FCOE");
    const std::uint16_t device = boot_code_device(region, adapter);
    std::uint8_t* chain = plan.buffer.data();
    const std::uint32_t size = morix::length32(plan.buffer.size());
    // The FCoE boot code must validate; the FC boot code fails only on an
    // answer of 0 (the check answers nothing else).
    const std::uint32_t headers = ValidateFCoEPciHeaders(chain, size, device);
    if (fcoe ? headers != 1 : headers == 0) return refused(std::move(plan), kBootHeadersInvalid, true);
    if (!boot_images_readable(adapter.chip_type, plan.buffer, device))
        return refused(std::move(plan), fcoe ? kFcoeBootImagesUnreadable : kFcBootImagesUnreadable, true);
    if (const std::uint32_t status =
            UpdateAllPciHeaders(chain, size, adapter.ssvid, adapter.ssdid, device, adapter.model.c_str());
        status != 0)
        return refused(std::move(plan), status);
    return plan;
}

}  // namespace

std::uint16_t boot_code_device(std::uint32_t region, const Adapter& adapter) {
    if (is_fc_boot_code(region)) {
        if (adapter.chip_type == kWennaFcChipType) return kWennaFcDevice;
        if (adapter.chip_type == kPelkoChipType) {
            if (adapter.pelko) return kPelkoDevice;
            return adapter.free_volt ? kFreeVoltDevice : kSarnothDevice;
        }
    } else if (region == kFcoeBootCode) {
        if (adapter.chip_type == kWennaFcoeChipType) return kWennaFcoeDevice;
        if (adapter.chip_type == kDrusaChipType) return kDrusaFcoeDevice;
    }
    return adapter.device_id;
}

std::uint32_t firmware_supported_value(std::uint32_t region, std::uint8_t chip_type) {
    if (region == kFcoeFirmware) return kSupportsFcoe;
    switch (chip_type) {
    case kWennaFcoeChipType:
    case kWennaFcChipType: return kSupports16Gb;
    case kPelkoChipType: return kSupports32Gb;
    default: return kSupportsOther;
    }
}

WritePath write_path(std::uint32_t region, std::uint8_t chip_type) {
    const bool session_chip = chip_type >= kFirstSessionChipType;
    WritePath p;
    p.reset_disabled = MORIX_TOOL_REBOOT_REQUIRED;
    if (is_fc_firmware(region)) {
        p.session = session_chip;
        p.start_may_answer_not_activated = true;
        p.write_failed = kFcFirmwareWriteFailed;
        p.end_failed = kFcFirmwareWriteFailed;
    } else if (region == kSoftRomFirmware) {
        p.write_failed = kSoftRomWriteFailed;
    } else if (region == kFcoeFirmware) {
        p.writer = Writer::older;
        p.reset_disabled.reset();
        p.write_failed = kFcoeFirmwareWriteFailed;
    } else if (region == kFcoeBootCode) {
        p.write_failed = kFcoeBootCodeWriteFailed;
    } else if (is_fc_boot_code(region)) {
        p.session = session_chip;
        p.write_failed = kBootCodeWriteFailed;
        p.end_failed = kFcFirmwareWriteFailed;
    } else {
        p.session = session_chip;
        p.write_failed = session_chip ? kBootCodeWriteFailed : kNotWritten;
        p.end_failed = kNotWritten;
    }
    return p;
}

Plan build_factory_region(BuildInput& in) {
    Plan plan;
    plan.path = write_path(in.region, in.adapter.chip_type);
    plan.buffer = std::move(in.current);
    in.current.clear();

    if (is_fc_firmware(in.region)) {
        if (!firmware_accepted(in.file, firmware_supported_value(in.region, in.adapter.chip_type)))
            return refused(std::move(plan), kFirmwareRefused);
        return lay_file_over(std::move(plan), in.file);
    }
    if (in.region == kSoftRomFirmware) return lay_file_over(std::move(plan), in.file);
    if (in.region == kFcoeFirmware) {
        if (in.file.size() > kFcoeFirmwareLimit) return refused(std::move(plan), kFcoeFileTooLarge);
        if (!firmware_accepted(in.file, firmware_supported_value(in.region, in.adapter.chip_type)))
            return refused(std::move(plan), kFirmwareRefused);
        return lay_file_over(std::move(plan), in.file);
    }
    if (is_fc_boot_code(in.region) || in.region == kFcoeBootCode)
        return refit_boot_code(std::move(plan), in.region, in.adapter);
    // Every other region is written back as it is; the file is not used.
    return plan;
}

}  // namespace morix::flash::factory

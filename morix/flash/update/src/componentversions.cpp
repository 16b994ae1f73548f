// The versions of every separately versioned flash component of an adapter,
// each taken from its own region (or the active copy of it), and their
// console lines. A component that cannot be read leaves its fields as the
// caller set them and does not stop the others.
#include "flashversions_internal.h"
#include "morix_boundary.h"

#include "flashregion.h"

#include "biosutils_internal.h"
#include "morix/chiptype.h"
#include "fwtable_internal.h"
#include "ilt_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace {

using morix::FlashComponent;

constexpr int kAnyChip = 0, kLastChip = 255;
constexpr int kAlwaysActive = -1;  // the active copy on every chip type that reads the row
constexpr int kNeverActive = 255;

// Where and on which chip types each component is read, in reading order.
struct ComponentRow {
    FlashComponent component;
    uint32_t region;
    int first_chip;
    int last_chip;
    int active_above;  // the active copy of the region on chip types above this
};

constexpr ComponentRow kRows[] = {
    {FlashComponent::BootCode, 0x07, kAnyChip, kLastChip, 24},
    {FlashComponent::RiscFirmware, 0x01, kAnyChip, kLastChip, 24},
    {FlashComponent::FwPreload, 0x13, kAnyChip, kLastChip, 26},
    {FlashComponent::FcBoardConfig, 0xBA, kAnyChip, kLastChip, 26},
    {FlashComponent::DuvSoftRom, 0xD2, 25, kLastChip, kAlwaysActive},
    {FlashComponent::DuvFirmware, 0xD1, 25, kLastChip, 26},
    {FlashComponent::DuvBoardConfig, 0xCF, 25, kLastChip, 26},
    {FlashComponent::MpiSoftRom, 0x101, 27, kLastChip, kAlwaysActive},
    {FlashComponent::MpiFirmware, 0xD3, 24, kLastChip, 26},
    {FlashComponent::PcieSerdes, 0x102, 27, kLastChip, kAlwaysActive},
    {FlashComponent::CrbInit, 0x70, 21, 21, kNeverActive},
    {FlashComponent::Varnick, 0x73, 21, 21, kNeverActive},
};

// Chip types below this keep a preload table whose version the flash
// configuration tables read; from it on the version stands in the region.
constexpr int kFirstFourPartPreloadChip = 25;

// Version layouts inside the regions.
namespace layout {
constexpr std::size_t kFourPartsDescending = 7;  // bytes 7, 6, 5, 4: major first
constexpr std::size_t kDuvPartsDescending = 79;  // bytes 79, 78, 77, 76
constexpr std::size_t kFirmwareWords = 16;       // big-endian words at 16, 20, 24
constexpr std::size_t kCrbInitSignature = 0x3FE0;
constexpr std::size_t kCrbInitVersion = 0x3FE4;
constexpr uint32_t kCrbInitSignatureWord = 0x40400000;
constexpr uint32_t kCrbInitSumWords = 4096;
constexpr std::size_t kVarnickSignature = 0x1FFE0;
constexpr std::size_t kVarnickVersion = 0x1FFE4;
constexpr uint32_t kVarnickSignatureWord = 0x40400001;
constexpr uint32_t kVarnickSumWords = 32768;
}  // namespace layout

// `count` parts from byte `top` downwards.
void take_descending(std::span<const uint8_t> region, std::size_t top, std::size_t count, uint8_t* parts) {
    if (region.size() <= top) return;
    for (std::size_t i = 0; i < count; ++i) parts[i] = region[top - i];
}

// Three big-endian words from `at` on, each cut to its low byte.
void take_firmware_words(std::span<const uint8_t> region, std::size_t at, uint8_t* parts) {
    if (region.size() < at + 12) return;
    for (std::size_t i = 0; i < 3; ++i) parts[i] = static_cast<uint8_t>(HLPR_BEndian4(region.data() + at + 4 * i));
}

// The version behind a signature word and a word sum that are only checked
// for the log.
void take_signed_version(std::span<const uint8_t> region, std::size_t signature_at, std::size_t version_at,
                         uint32_t signature, uint32_t sum_words, const char* what, uint8_t* parts) {
    if (region.size() < version_at + 3 || region.size() < signature_at + 4) return;
    const uint32_t words = std::min<uint32_t>(sum_words, static_cast<uint32_t>(region.size() / 4));
    if (brenik::le::load32(region.data() + signature_at) != signature || HLPR_Sum32(region.data(), words) != 0)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFlashComponentsVersion: %s signature check failed!", what);
    std::copy_n(region.begin() + static_cast<std::ptrdiff_t>(version_at), 3, parts);
}

uint32_t row_region(SDMDevice& device, const ComponentRow& row, int chip) {
    if (row.active_above == kAlwaysActive || chip > row.active_above) return CoreGetActiveRegion(&device, row.region);
    return row.region;
}

// The preload version of the older chip types, through the flash
// configuration tables' parse of the adapter's table.
uint32_t take_table_preload(const SDMDevice& device, std::span<const uint8_t> region,
                            SFlashComponentsVersion& versions) {
    const uint32_t status = RetrieveFwPreloadVersion(&device, region.data(), static_cast<uint32_t>(region.size()), 0);
    if (status != 0) return status;
    // Without a version place nothing was taken: the record may still hold
    // another adapter's version.
    if (!morix::fw_preload_version_has_place(CoreGetYDQType(&device))) return 0;
    if (const SFwPreloadVersion* cached = GetFwPreloadVersion(); cached != nullptr)
        std::copy_n(cached->AdapterVersion, 3, versions.FwPreloadVersion);
    return 0;
}

// One row: size query, read, value. The status of the step.
uint32_t read_row(SDMDevice& device, const ComponentRow& row, int chip, SFlashComponentsVersion& versions) {
    const uint32_t region = row_region(device, row, chip);
    const morix::flash::RegionBytes read = morix::flash::read_whole_region(device, region);
    if (!read.ok()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFlashComponentsVersion: region 0x%x not read (%u)", region,
                       read.status);
        return read.status;
    }
    if (row.component == FlashComponent::FwPreload && chip < kFirstFourPartPreloadChip)
        return take_table_preload(device, read.bytes, versions);
    morix::take_component_version(row.component, device.DeviceChipProperty.DeviceID, read.bytes, versions);
    return 0;
}

// ---- Printing ----

enum class Blank { Zeros, AllFF };

bool blank(const uint8_t* parts, Blank kind) {
    const uint8_t value = kind == Blank::Zeros ? 0x00 : 0xFF;
    return std::all_of(parts, parts + 3, [value](uint8_t p) { return p == value; });
}

// `label` runs up to and with the ": ".
void print_version(const char* label, const uint8_t* parts, Blank kind) {
    if (blank(parts, kind)) {
        zefxPrint("%sN/A\n", label);
        return;
    }
    zefxPrint("%s%d.%02d.%02d\n", label, parts[0], parts[1], parts[2]);
}

}  // namespace

namespace morix {

void take_component_version(FlashComponent component, uint16_t device_id, std::span<const uint8_t> region,
                            SFlashComponentsVersion& versions) {
    switch (component) {
    case FlashComponent::BootCode: walk_boot_code_versions(region, device_id, versions); break;
    case FlashComponent::RiscFirmware:
        take_firmware_words(region, layout::kFirmwareWords, versions.RiscFwVersion);
        break;
    case FlashComponent::FwPreload:
        take_descending(region, layout::kFourPartsDescending, 4, versions.FwPreloadVersion);
        break;
    case FlashComponent::FcBoardConfig:
        take_descending(region, layout::kFourPartsDescending, 4, versions.FcBrdCfgVersion);
        break;
    case FlashComponent::DuvSoftRom:
        take_descending(region, layout::kDuvPartsDescending, 4, versions.DuvSoftRomVersion);
        break;
    case FlashComponent::DuvFirmware:
        take_descending(region, layout::kDuvPartsDescending, 4, versions.DuvFwVersion);
        break;
    case FlashComponent::DuvBoardConfig:
        take_descending(region, layout::kFourPartsDescending, 4, versions.DuvBrdCfgVersion);
        break;
    case FlashComponent::MpiSoftRom:
        take_descending(region, layout::kDuvPartsDescending, 3, versions.MpiSoftRomVersion);
        break;
    case FlashComponent::MpiFirmware: take_firmware_words(region, layout::kFirmwareWords, versions.MpiFwVersion); break;
    case FlashComponent::PcieSerdes:
        take_descending(region, layout::kFourPartsDescending, 4, versions.PcieSerdesVersion);
        break;
    case FlashComponent::CrbInit:
        take_signed_version(region, layout::kCrbInitSignature, layout::kCrbInitVersion, layout::kCrbInitSignatureWord,
                            layout::kCrbInitSumWords, "CRB Init", versions.CrbInitVersion);
        break;
    case FlashComponent::Varnick:
        take_signed_version(region, layout::kVarnickSignature, layout::kVarnickVersion, layout::kVarnickSignatureWord,
                            layout::kVarnickSumWords, "Varnick", versions.VarnickVersion);
        break;
    }
}

}  // namespace morix

extern "C" {

uint32_t GetAdapterFlashComponentsVersion(SDMDevice* device, SFlashComponentsVersion* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || versions == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const int chip = CoreGetYDQType(device);
        uint32_t status = 0;
        for (const ComponentRow& row : kRows) {
            if (chip < row.first_chip || chip > row.last_chip) continue;
            status = read_row(*device, row, chip, *versions);
        }
        return status;
    });
}

uint32_t PrintAdapterFlashComponentsVersion(SDMDevice* device, const SFlashComponentsVersion* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || versions == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const SFlashComponentsVersion& v = *versions;
        const int chip = CoreGetYDQType(device);
        print_version("FC Bios Version                : ", v.BiosVersion, Blank::Zeros);
        print_version("FC FCode Version               : ", v.FCodeVersion, Blank::Zeros);
        print_version("FC EFI Version                 : ", v.UefiVersion, Blank::Zeros);
        print_version("FC Firmware Version            : ", v.RiscFwVersion, Blank::AllFF);
        if (chip > 23) print_version("MPI Firmware Version           : ", v.MpiFwVersion, Blank::AllFF);
        if (chip > 26) print_version("MPI SoftROM Version            : ", v.MpiSoftRomVersion, Blank::AllFF);
        if (chip > 24) {
            print_version("DUV Firmware Version           : ", v.DuvFwVersion, Blank::AllFF);
            print_version("DUV SoftROM Version            : ", v.DuvSoftRomVersion, Blank::Zeros);
            print_version("DUV Brd Cfg Version            : ", v.DuvBrdCfgVersion, Blank::AllFF);
        }
        if (chip == 12) {
            print_version("Firmware Preload Area Version  : ", v.FwPreloadVersion, Blank::AllFF);
        } else if (chip == 21) {
            print_version("Firmware Preload Area Version  : ", v.FwPreloadVersion, Blank::AllFF);
            print_version("FC Brd Cfg Version             : ", v.FcBrdCfgVersion, Blank::AllFF);
            print_version("Crb Init Version               : ", v.CrbInitVersion, Blank::AllFF);
            print_version("Varnick Version                : ", v.VarnickVersion, Blank::AllFF);
        } else if (chip > 23) {
            print_version("Firmware Preload Area Version  : ", v.FwPreloadVersion, Blank::AllFF);
            print_version("FC Brd Cfg Version             : ", v.FcBrdCfgVersion, Blank::AllFF);
            if (chip > 26) print_version("PCIe Serdes Version            : ", v.PcieSerdesVersion, Blank::AllFF);
        }
        return 0;
    });
}

}  // extern "C"

// The versions of single flash components, read where the adapter family
// keeps them: the multi-boot image version of an adapter (the version block
// of the firmware region on chip types 10-12, the VPD on 13-24, the Flash
// Memo Block from 25 on) and of an image file (its layout table header or
// its version block), the CRBInit, Duv board-config, family firmware and
// Varnick versions of an adapter's regions.
#include "flashversions_internal.h"
#include "regionversions_internal.h"
#include "morix_boundary.h"

#include "imagefile.h"
#include "flashregion.h"
#include "memoregion.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "components_internal.h"
#include "morix/firmware.h"
#include "iltentry_internal.h"
#include "imagesets_internal.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "payloadfiles_internal.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"
#include "morix/vpd.h"

#include "field_text.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t kFirmwareRegion = 0x01;
constexpr int kFirstBlockChip = 10, kLastBlockChip = 12;
constexpr int kFirstVpdChip = 13, kFirstMemoChip = 25;
// VPD keywords that may hold the multi-boot version, in the order asked.
constexpr std::array<const char*, 3> kVpdKeywords = {"RM", "VV", "V9"};
constexpr uint32_t kVpdFieldSize = 256;

bool text_usable(const char* text, int size) { return text != nullptr && size >= 1; }

// Copies `value` into the caller's text, cut to size - 1 characters.
void put_text(char* text, int size, const std::string& value) {
    morix::inventory::copy_terminated(value, text, static_cast<std::size_t>(size));
}

std::string three_parts(const char* format, const uint8_t* parts) {
    char text[16];
    std::snprintf(text, sizeof text, format, parts[0], parts[1], parts[2]);
    return text;
}

// The block when the region holds it, else the direct offset read that the
// library refuses on every adapter of this system.
uint32_t read_version_block(SDMDevice& device, SCnaFlashImageVersions& versions) {
    uint32_t size = 0;
    if (GetOptionROMRegionSize(&device, kFirmwareRegion, &size) != 0) {
        std::array<uint8_t, MB_VERSION_BLOCK_SIZE> block{};
        const SDStatusCode status =
            SDGetOptionRomOffset(device.DeviceHandle, 0, block.data(), block.size(), MB_VERSION_BLOCK_IN_FIRMWARE);
        if (status != SD_ERR_NONE) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getMBImageVersionInFirmwareFromAdapter: failed 0x%x (%s)", status,
                           SDGetErrorString(status));
            return FLASH_STATUS_OFFSET_READ_REFUSED;
        }
        getMBImageVersionInFirmware(block.data(), block.size(), &versions);
        return 0;
    }
    std::vector<uint8_t> region;
    try {
        region.assign(size, 0);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "getMBImageVersionInFirmwareFromAdapter: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    uint32_t read = size;
    const uint32_t status = GetOptionROMRegionData(&device, region.data(), kFirmwareRegion, &read);
    if (status != 0)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getMBImageVersionInFirmwareFromAdapter: reading region 0x%x failed (%u)",
                       kFirmwareRegion, status);
    morix::firmware_region_mbi_version(region, versions);
    return 0;
}

// The decimal digits of the first VPD keyword that can be read.
uint32_t vpd_mbi_text(const SDMDevice& device, std::string& text) {
    int status = 0;
    for (const char* keyword : kVpdKeywords) {
        std::array<char, kVpdFieldSize> value{};
        status = retrieveSpecificVpdField(&device, keyword, value.data(), value.size());
        if (status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveMBIVersionFromAdapter: VPD keyword %s not read (%d)", keyword,
                           status);
            continue;
        }
        const std::string_view read(value.data(), strnlen(value.data(), value.size()));
        for (const char c : read)
            if (std::isdigit(static_cast<unsigned char>(c)) != 0) text.push_back(c);
        return 0;
    }
    return static_cast<uint32_t>(status);
}

uint32_t memo_mbi_text(SDMDevice& device, std::string& text) {
    SFlashMemoBlock block{};
    const uint32_t status = GetAdapterFlashMemoBlock(&device, &block);
    if (status == 0) text = three_parts("%02d%02d%02d", block.MbiVersion);
    return status;
}

}  // namespace

namespace morix {

void firmware_region_mbi_version(std::span<const uint8_t> region, SCnaFlashImageVersions& versions) {
    const std::size_t at = std::min<std::size_t>(region.size(), MB_VERSION_BLOCK_IN_FIRMWARE);
    const std::span<const uint8_t> block =
        region.subspan(at, std::min<std::size_t>(region.size() - at, MB_VERSION_BLOCK_SIZE));
    // An empty span may have no address; the block reader then takes 0.0.0
    // from a block of length 0.
    static constexpr uint8_t kNothing = 0;
    getMBImageVersionInFirmware(block.empty() ? &kNothing : block.data(), static_cast<uint32_t>(block.size()),
                                &versions);
}

}  // namespace morix

extern "C" {

uint32_t getMBImageVersionInFirmwareFromAdapter(SDMDevice* device, SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || versions == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (isVirtualPortHBA(device) != 0) return FLASH_STATUS_VIRTUAL_PORT;
        const int chip = CoreGetYDQType(device);
        if (chip < kFirstBlockChip || chip > kLastBlockChip) return 0;
        return read_version_block(*device, *versions);
    });
}

uint32_t RetrieveFirmwareMBImageVersionFromAdapter(SDMDevice* device, char* text, int size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        std::memset(text, 0, static_cast<std::size_t>(size));
        SCnaFlashImageVersions versions{};
        const uint32_t status = getMBImageVersionInFirmwareFromAdapter(device, &versions);
        if (status != 0) return status;
        put_text(text, size, three_parts("%d.%02d.%02d", versions.MbiVersion.Existing));
        return 0;
    });
}

uint32_t RetrieveMBIVersionFromAdapter(SDMDevice* device, char* text, int size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const int chip = CoreGetYDQType(device);
        if (chip < kFirstVpdChip) return RetrieveFirmwareMBImageVersionFromAdapter(device, text, size);
        std::string value;
        const uint32_t status = chip >= kFirstMemoChip ? memo_mbi_text(*device, value) : vpd_mbi_text(*device, value);
        put_text(text, size, value);
        return status;
    });
}

}  // extern "C"

// ---- image files, CRBInit, Duv board config, family firmware, Varnick --------

namespace {

constexpr uint32_t kCrbInitRegion = 0x70;
constexpr uint32_t kDuvBrdCfgRegion = 0xCF;
constexpr int kLastChipWithoutCrbInit = 16;
constexpr int kDuvSingleSetChip = 25, kDuvDualSetChip = 27;
constexpr int kFirstFfvChip = 24;
// The Varnick version lies near the end of a 128 KiB component; a shorter
// region holds none.
constexpr std::size_t kVarnickComponentSize = BOOTLOADER_COMPONENT_SIZE;
// Text the FFV cross-check reads the adapter's multi-boot version into.
constexpr int kAdapterMbiTextSize = 16;
// Characters of the adapter's multi-boot text that the cross-check shows.
constexpr std::size_t kMbiPairCharacters = 6;

// Version block and layout table places in an image file.
constexpr std::size_t kBlockEnd = MB_VERSION_BLOCK_IN_IMAGE + MB_VERSION_BLOCK_SIZE;
constexpr std::size_t kBlockVersion = 4;
constexpr std::size_t kIltMbiVersion = offsetof(ILT_Header_t, imageVersion);
constexpr std::size_t kIltFfvVersion = offsetof(ILT_Header_t, ffvVersion);
constexpr uint16_t kLastIltVersionWithoutFfv = 3;

// Memo block places: family firmware and multi-boot versions.
constexpr std::size_t kMemoFfv = offsetof(SFlashMemoBlock, FamilyFwVersion);
constexpr std::size_t kMemoMbi = offsetof(SFlashMemoBlock, MbiVersion);

struct FileBytes {
    uint32_t status = 0;
    std::vector<uint8_t> bytes;
};

// The part of the image file that holds its versions: the layout table
// header at its start and the version block that ends at 0xC0000, so no
// more than 0xC0000 bytes however large the file. 1 it cannot be opened,
// 2 it cannot be measured or read, 115 no memory for it.
FileBytes read_image_file(const char* path) {
    FileBytes out;
    morix::flash::FileBytes file = morix::flash::read_file_start(path, kBlockEnd);
    switch (file.step) {
    case morix::flash::FileStep::Measured:
        out.status = file.measure_status == 1 ? REGION_VERSION_FILE_UNOPENED : REGION_VERSION_FILE_UNREADABLE;
        return out;
    case morix::flash::FileStep::Opened: out.status = REGION_VERSION_FILE_UNOPENED; return out;
    case morix::flash::FileStep::NoMemory:
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to allocate memory for image file %s!", path);
        out.status = MORIX_TOOL_OUT_OF_MEMORY;
        return out;
    case morix::flash::FileStep::Read: break;
    }
    if (!file.ok()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unable to read image file %s (Read error)", path);
        out.status = REGION_VERSION_FILE_UNREADABLE;
    }
    out.bytes = std::move(file.bytes);
    return out;
}

uint32_t size_of(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
}

// A region read for a version whose failures all count as an unreadable
// region (8); no memory stays 115.
uint32_t read_version_region(const SDMDevice& device, uint32_t region, std::vector<uint8_t>& bytes, const char* who) {
    morix::flash::RegionBytes read = morix::flash::read_whole_region(device, region);
    if (read.step == morix::flash::RegionStep::NoMemory) return MORIX_TOOL_OUT_OF_MEMORY;
    if (!read.ok()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x not read (%u)", who, region, read.status);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    bytes = std::move(read.bytes);
    return 0;
}

uint32_t duv_region(SDMDevice& device, int chip) {
    if (chip != kDuvDualSetChip) return kDuvBrdCfgRegion;
    uint32_t copy = kDuvBrdCfgRegion;
    if (GetActiveRegionNumberFromHBA(&device, kDuvBrdCfgRegion, &copy) != 0) return kDuvBrdCfgRegion;
    return copy;
}

// The adapter's multi-boot version in the pairs form of the FFV text.
uint32_t adapter_mbi_pairs(SDMDevice& device, std::string& text) {
    std::array<char, kAdapterMbiTextSize> raw{};
    const uint32_t status = RetrieveMBIVersionFromAdapter(&device, raw.data(), static_cast<int>(raw.size()));
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFFVVersionFromAdapter: MBI version not read (%u)", status);
        return status;
    }
    text = morix::mbi_text_in_pairs(std::string_view(raw.data(), strnlen(raw.data(), raw.size())));
    return 0;
}

// The FFV text of a memo region: the block's own, or with the cross-check
// the adapter's multi-boot version where the block's differs or is missing.
uint32_t ffv_text(SDMDevice& device, std::span<const uint8_t> region, bool check_mbi, std::string& out) {
    const std::optional<morix::MemoVersionTexts> block = morix::memo_region_version_texts(region);
    if (!check_mbi) {
        if (!block) return FLASH_STATUS_MEMO_INVALID;
        out = block->ffv;
        return 0;
    }
    std::string adapter;
    if (const uint32_t status = adapter_mbi_pairs(device, adapter); status != 0) return status;
    if (block && striscmp(block->mbi.c_str(), adapter.c_str()) == 0) {
        out = block->ffv;
        return 0;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFFVVersionFromAdapter: block MBI %s, adapter MBI %s",
                   block ? block->mbi.c_str() : "none", adapter.c_str());
    out = adapter;
    return 0;
}

}  // namespace

namespace morix {

bool image_file_block_mbi_version(std::span<const uint8_t> file, SCnaFlashImageVersions& versions) {
    std::fill(std::begin(versions.MbiVersion.New), std::end(versions.MbiVersion.New), 0);
    if (file.size() < kBlockEnd) return false;
    const std::span<const uint8_t> block = file.subspan(MB_VERSION_BLOCK_IN_IMAGE, MB_VERSION_BLOCK_SIZE);
    if (isCorrectFirmwareMBImage(block.data(), MB_VERSION_BLOCK_SIZE) != 1) return false;
    std::copy_n(block.begin() + kBlockVersion, 3, versions.MbiVersion.New);
    return true;
}

void image_file_versions(std::span<const uint8_t> file, SCnaFlashImageVersions& versions) {
    std::fill(std::begin(versions.NewFfvVersion), std::end(versions.NewFfvVersion), 0);
    const uint32_t size = size_of(file);
    if (ILT_Header_CompareSignature(file.data(), size) != 1) {
        image_file_block_mbi_version(file, versions);
        return;
    }
    // A signature passed: the whole 32-byte header lies inside the file.
    std::copy_n(file.begin() + kIltMbiVersion, 3, versions.MbiVersion.New);
    if (ILT_Header_GetTableVersion(file.data(), size) <= kLastIltVersionWithoutFfv) return;
    const uint8_t* ffv = file.data() + kIltFfvVersion;  // major, minor, subminor, build
    versions.NewFfvVersion[0] = ffv[0];
    versions.NewFfvVersion[1] = ffv[1];
    versions.NewFfvVersion[2] = ffv[3];
    versions.NewFfvVersion[3] = ffv[2];
}

uint32_t crbinit_region_version(std::span<const uint8_t> region, SCnaFlashImageVersions& versions,
                                uint16_t chip_revision) {
    return GetAdapterCRBinitVersion(region.data(), size_of(region), &versions, chip_revision);
}

std::array<uint8_t, 3> varnick_region_version(std::span<const uint8_t> region) {
    if (region.size() < kVarnickComponentSize) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Varnick region of %zu bytes holds no version", region.size());
        return {};
    }
    SFlashComponentsVersion versions{};
    take_component_version(FlashComponent::Varnick, 0, region, versions);
    return {versions.VarnickVersion[0], versions.VarnickVersion[1], versions.VarnickVersion[2]};
}

std::string varnick_version_text(const std::array<uint8_t, 3>& version) {
    if (version == std::array<uint8_t, 3>{}) return "N/A";
    return three_parts("%d.%02d.%02d", version.data());
}

std::optional<MemoVersionTexts> memo_region_version_texts(std::span<const uint8_t> region) {
    // A block whose length word counts fewer words than its fields passes
    // the test on a short read: its versions must still lie in the bytes.
    if (region.size() < sizeof(SFlashMemoBlock) || !flash_memo_block_valid(region)) return std::nullopt;
    return MemoVersionTexts{three_parts("%02d.%02d.%02d", region.data() + kMemoFfv),
                            three_parts("%02d.%02d.%02d", region.data() + kMemoMbi)};
}

std::string mbi_text_in_pairs(std::string_view text) {
    // "%c%c.%c%c.%c%c" of the characters: a text that ends early ends the
    // result there, after the separator that precedes the missing character.
    std::string out;
    for (std::size_t i = 0; i < kMbiPairCharacters; ++i) {
        if (i == 2 || i == 4) out.push_back('.');
        if (i >= text.size()) break;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace morix

extern "C" {

uint32_t getMBImageVersionInFirmwareFromFile(const char* path, SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (versions == nullptr) return FLASH_STATUS_BAD_TEXT_BUFFER;
        const FileBytes file = read_image_file(path);
        if (file.status != 0) return file.status;
        if (!morix::image_file_block_mbi_version(file.bytes, *versions)) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getMBImageVersionInFirmwareFromFile: no multi-boot version block in %s",
                           path);
            return REGION_VERSION_NO_BLOCK;
        }
        return 0;
    });
}

uint32_t getImageVersionInFromFile(const char* path, SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (versions == nullptr) return FLASH_STATUS_BAD_TEXT_BUFFER;
        std::fill(std::begin(versions->MbiVersion.New), std::end(versions->MbiVersion.New), 0);
        std::fill(std::begin(versions->NewFfvVersion), std::end(versions->NewFfvVersion), 0);
        const FileBytes file = read_image_file(path);
        if (file.status != 0) return file.status;
        morix::image_file_versions(file.bytes, *versions);
        return 0;
    });
}

uint32_t RetrieveFirmwareMBImageVersionFromFile(const char* path, char* text, int size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
        std::memset(text, 0, static_cast<std::size_t>(size));
        SCnaFlashImageVersions versions{};
        const uint32_t status = getImageVersionInFromFile(path, &versions);
        if (status != 0) return status;
        put_text(text, size, three_parts("%02d.%02d.%02d", versions.MbiVersion.New));
        return 0;
    });
}

uint32_t getCRBInitVersionFromAdapter(SDMDevice* device, SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || versions == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (isVirtualPortHBA(device) != 0) return FLASH_STATUS_VIRTUAL_PORT;
        if (CoreGetYDQType(device) <= kLastChipWithoutCrbInit) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        std::vector<uint8_t> region;
        if (const uint32_t status =
                read_version_region(*device, kCrbInitRegion, region, "getCRBInitVersionFromAdapter");
            status != 0)
            return status;
        return morix::crbinit_region_version(region, *versions, GetAdapterChipRevision(device));
    });
}

uint32_t RetrieveCRBInitVersionFromAdapter(SDMDevice* device, char* text, int size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
        std::memset(text, 0, static_cast<std::size_t>(size));
        SCnaFlashImageVersions versions{};
        const uint32_t status = getCRBInitVersionFromAdapter(device, &versions);
        if (status != 0) return status;
        put_text(text, size, three_parts("%d.%02d.%02d", versions.CrbInitVersion.Existing));
        return 0;
    });
}

uint32_t getDUVBrdCfgVersionFromAdapter(SDMDevice* device, DuvBrdCfgVersionRecord* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (isVirtualPortHBA(device) != 0) return FLASH_STATUS_VIRTUAL_PORT;
        const int chip = CoreGetYDQType(device);
        if (chip != kDuvSingleSetChip && chip != kDuvDualSetChip) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const uint32_t code = duv_region(*device, chip);
        std::vector<uint8_t> region;
        if (const uint32_t status = read_version_region(*device, code, region, "getDUVBrdCfgVersionFromAdapter");
            status != 0)
            return status;
        return GetAdapterDuvBrdCfgVersionEx(region.data(), size_of(region), record, GetAdapterChipRevision(device));
    });
}

// The comparison is the payload updaters' own, so that the version shown as
// newer here is the one they write.
uint16_t CompareDUVBoardConfigVersion(SDMDevice* device, const char* file) {
    return morix::payload::compare_duv_board_config(device, file);
}

uint32_t RetrieveDUVBrdCfgVersionFromAdapter(SDMDevice* device, char* text, int size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
        std::memset(text, 0, static_cast<std::size_t>(size));
        DuvBrdCfgVersionRecord record{};
        const uint32_t status = getDUVBrdCfgVersionFromAdapter(device, &record);
        if (status != 0) return status;
        const uint8_t* v = record.AdapterVersion;
        char value[24];
        std::snprintf(value, sizeof value, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
        put_text(text, size, value);
        return 0;
    });
}

uint32_t RetrieveFFVVersionFromAdapter(SDMDevice* device, char* text, int size, int checkMbi) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!text_usable(text, size)) return FLASH_STATUS_BAD_TEXT_BUFFER;
        std::memset(text, 0, static_cast<std::size_t>(size));
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const int chip = CoreGetYDQType(device);
        if (chip < kFirstFfvChip) return FLASH_STATUS_MEMO_INVALID;
        const std::optional<uint32_t> chosen = morix::flash::memo_block_region(*device, chip);
        if (!chosen) return FLASH_STATUS_REGION_UNREADABLE;
        const uint32_t code = *chosen;
        const morix::flash::RegionBytes read = morix::flash::read_whole_region(*device, code);
        switch (read.step) {
        case morix::flash::RegionStep::Sized:
        case morix::flash::RegionStep::Empty:
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFFVVersionFromAdapter: region 0x%x has no size (%u)", code,
                           read.status);
            return FLASH_STATUS_REGION_UNREADABLE;
        case morix::flash::RegionStep::NoMemory:
        case morix::flash::RegionStep::Read:
            if (read.status != 0) return read.status;
            break;
        }
        std::string value;
        const uint32_t status = ffv_text(*device, read.bytes, checkMbi != 0, value);
        put_text(text, size, value);
        return status;
    });
}

}  // extern "C"

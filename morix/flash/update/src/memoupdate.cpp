// Writing the Flash Memo Block at the end of a family update: the block is
// filled in a copy of its whole region (a block that does not validate is
// replaced by a fresh one), the region is written back whole and read back
// to prove the write. The dual-image family writes the block of the image
// set that was just written, which is the one not running.
#include "memoblock_internal.h"
#include "morix_boundary.h"

#include "flashregion.h"
#include "memoformat.h"
#include "memoregion.h"

#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "imagesets_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "brenik/byteorder.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace memo = morix::flash::memo;
using morix::flash::kMemoRegion;
using morix::flash::kSecondaryMemoRegion;
using morix::flash::kWennaMemoRegion;
namespace le = brenik::le;

// The chip types whose block has a region of its own; the others keep it
// in the memo-block region of the newer families.
constexpr std::array<int, 2> kChipsWithOwnMemoRegion = {21, 24};
constexpr int kLastChipWithoutImageSets = 24;
constexpr uint32_t kPrimaryImageStatus = 0x95;
constexpr uint32_t kSecondaryImageStatus = 0x96;
// Image layout tables from this version on carry an activation level.
constexpr uint16_t kLevelIltVersion = 5;
constexpr int kToolVersionParts = 4;

// ---- the block in a working copy ----------------------------------------------

// A valid block keeps its length and table version, stored little-endian
// from now on; anything else becomes a fresh block. The block's length in
// words is returned.
uint32_t start_block(std::span<uint8_t> copy) {
    if (morix::flash_memo_block_valid(copy)) {
        const uint32_t words = memo::length_words(copy);
        le::store32(copy, memo::kTableVersion, memo::table_version(copy));
        le::store32(copy, memo::kLength, words);
        return words;
    }
    std::fill(copy.begin(), copy.end(), 0xFF);
    std::copy(memo::kSignatureText.begin(), memo::kSignatureText.end(), copy.begin() + memo::kSignature);
    le::store32(copy, memo::kLength, memo::kWrittenLength);
    le::store32(copy, memo::kTableVersion, memo::kFirstTableVersion);
    return memo::kWrittenLength;
}

bool holds_level(uint8_t level) { return level != memo::kNoLevel && level != memo::kErasedLevel; }

// Once a block records an activation level it takes every image's; a block
// without one starts recording it with the first image whose layout table
// carries a level.
void take_activation_level(std::span<uint8_t> copy, const SCnaFlashImageVersions& versions) {
    const uint16_t ilt_version = versions.IltVersion;
    if (le::load32(copy, memo::kTableVersion) > memo::kFirstTableVersion || holds_level(copy[memo::kActivationLevel])) {
        copy[memo::kActivationLevel] = versions.ActCompLevel;
        return;
    }
    if (ilt_version < kLevelIltVersion) return;
    copy[memo::kActivationLevel] = versions.ActCompLevel;
    le::store32(copy, memo::kTableVersion, memo::kLevelTableVersion);
}

void take_image_versions(std::span<uint8_t> copy, const SCnaFlashImageVersions& versions) {
    std::copy(std::begin(versions.MbiVersion.New), std::end(versions.MbiVersion.New), copy.begin() + memo::kMbi);
    // The record holds major, minor, build, subminor; the block major,
    // minor, subminor, build.
    const uint8_t* ffv = versions.NewFfvVersion;
    copy[memo::kFamilyFw + 0] = ffv[0];
    copy[memo::kFamilyFw + 1] = ffv[1];
    copy[memo::kFamilyFw + 2] = ffv[3];
    copy[memo::kFamilyFw + 3] = ffv[2];
    // Wider numbers than the record's usual ones give longer text: the
    // field takes its first eight characters.
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", static_cast<int>(versions.BuildYear),
                  static_cast<int>(versions.BuildMonth), static_cast<int>(versions.BuildDay));
    std::copy_n(date, memo::kBuildTimeSize, copy.begin() + memo::kBuildTime);
    take_activation_level(copy, versions);
}

void take_tool_identifier(std::span<uint8_t> copy, uint8_t tool_number) {
    const std::string identifier(morix::flash_tool_identifier(tool_number));
    if (identifier.empty()) return;
    StringToArray(identifier.c_str(), static_cast<int>(memo::kToolIdSize), copy.data() + memo::kToolId);
}

// The parts the text holds replace theirs; the others stay.
void take_tool_version(std::span<uint8_t> copy, std::string_view text) {
    const std::string terminated(text);
    unsigned char parts[kToolVersionParts] = {};
    const int read =
        std::sscanf(terminated.c_str(), "%2hhu:%2hhu:%2hhu:%2hhu", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int i = 0; i < std::clamp(read, 0, kToolVersionParts); ++i) copy[memo::kToolVersion + i] = parts[i];
}

void take_time(std::span<uint8_t> copy, const std::tm& local) {
    const auto byte = [](int64_t value) { return static_cast<uint8_t>(value); };
    le::store16(copy, memo::kUpdateYear, static_cast<uint16_t>(int64_t{local.tm_year} + 1900));
    copy[memo::kUpdateMonth] = byte(int64_t{local.tm_mon} + 1);
    copy[memo::kUpdateDay] = byte(local.tm_mday);
    copy[memo::kUpdateHour] = byte(local.tm_hour);
    copy[memo::kUpdateMinute] = byte(local.tm_min);
    copy[memo::kUpdateSecond] = byte(local.tm_sec);
}

// The checksum over the block's own length, so that words of a longer
// block written by another tool stay covered.
void seal(std::span<uint8_t> copy, uint32_t words) {
    le::store32(copy, memo::kChecksum, 0);
    ComputeChecksum32(copy.data(), words * 4, static_cast<uint32_t>(memo::kChecksum), 1);
}

// ---- what the running tool stamps ---------------------------------------------

morix::FlashMemoStamp current_stamp() {
    morix::FlashMemoStamp stamp;
    stamp.tool_number = CoreGetToolId();
    const char* version = CoreGetToolVersion();
    stamp.tool_version = version != nullptr ? version : "";
    const std::time_t now = brenik::timeseam::now();
    std::tm local{};
    if (::localtime_r(&now, &local) != nullptr) stamp.local_time = local;
    return stamp;
}

// ---- the region ---------------------------------------------------------------

bool xml_output() { return bXmlOutPut != 0; }

void console(const char* text) {
    if (!xml_output()) zefxPrint("%s", text);
}

bool counts_as_written(SDStatusCode status) { return status == SD_ERR_NONE || status == SD_ERR_NOT_ACTIVATED; }

void log_update_failure(const SDMDevice& device, uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_ERROR,
                   "UpdateFlashMemoBlockRegion: Flash update failed with HBA Instance %d (Error=0x%x %s)!",
                   static_cast<int>(device.DeviceNumber), status, SDGetErrorString(status));
}

uint32_t wenna_memo_region(int chip) {
    return std::ranges::find(kChipsWithOwnMemoRegion, chip) != kChipsWithOwnMemoRegion.end() ? kWennaMemoRegion
                                                                                             : kMemoRegion;
}

// The block of the image set that is not running: 0x124 while set 1 runs
// or when neither record says which set does, 0xDF while set 2 runs.
struct RegionChoice {
    uint32_t status = 0;
    uint32_t region = kSecondaryMemoRegion;
};

RegionChoice vint_memo_region(SDMDevice& device) {
    uint8_t active = 0;
    uint16_t generation = 0;
    const uint32_t status = GetAdapterFlashActiveRegionInfo(&device, kPrimaryImageStatus, &active, &generation);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "UpdateVintFlashMemoBlockRegion: Unable to get flash active region info!");
        return {.status = status};
    }
    if (active == 1) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "UpdateVintFlashMemoBlockRegion: Primary region is active (Generation number=%d)",
                       static_cast<int>(generation));
        return {.region = kSecondaryMemoRegion};
    }
    active = 0;
    generation = 0;
    if (GetAdapterFlashActiveRegionInfo(&device, kSecondaryImageStatus, &active, &generation) == 0 && active == 1) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "UpdateVintFlashMemoBlockRegion: Secondary region is active (Generation number=%d)",
                       static_cast<int>(generation));
        return {.region = kMemoRegion};
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateVintFlashMemoBlockRegion: Unable to determine which region is active!");
    return {.region = kSecondaryMemoRegion};
}

// The block's fields of the validated image, in the record the fill takes;
// the activation level only from a layout table that carries one.
SCnaFlashImageVersions image_record_of(const SFlashComponentsVersion& image) {
    SCnaFlashImageVersions record{};
    std::copy(std::begin(image.MbiVersion), std::end(image.MbiVersion), std::begin(record.MbiVersion.New));
    record.NewFfvVersion[0] = image.FamilyFwVersion[0];
    record.NewFfvVersion[1] = image.FamilyFwVersion[1];
    record.NewFfvVersion[3] = image.FamilyFwVersion[2];
    record.NewFfvVersion[2] = image.FamilyFwVersion[3];
    record.BuildMonth = image.BuildMonth;
    record.BuildDay = image.BuildDay;
    record.BuildYear = image.BuildYear;
    record.IltVersion = image.IltVersion;
    if (image.IltVersion >= kLevelIltVersion) record.ActCompLevel = image.ActCompLevel;
    return record;
}

}  // namespace

namespace morix {

uint32_t fill_flash_memo_block(std::span<uint8_t> region, const SCnaFlashImageVersions* versions,
                               const FlashMemoStamp& stamp) {
    if (region.size() < memo::kBlockSize) return MORIX_TOOL_OUT_OF_MEMORY;
    std::vector<uint8_t> copy;
    try {
        copy.assign(region.begin(), region.end());
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "UpdateFlashMemoBlockData: Unable to allocate %zu bytes!", region.size());
        return FLASH_MEMO_FILL_FAILED;
    }
    const uint32_t words = start_block(copy);
    if (versions != nullptr) take_image_versions(copy, *versions);
    take_tool_identifier(copy, stamp.tool_number);
    take_tool_version(copy, stamp.tool_version);
    if (stamp.local_time) take_time(copy, *stamp.local_time);
    seal(copy, words);
    std::copy(copy.begin(), copy.end(), region.begin());
    return 0;
}

}  // namespace morix

extern "C" {

uint32_t UpdateFlashMemoBlockData(SDMDevice* device, uint8_t* region, uint32_t size,
                                  const SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return FLASH_MEMO_FILL_FAILED;
        if (region == nullptr || size == 0) return MORIX_TOOL_OUT_OF_MEMORY;
        return morix::fill_flash_memo_block(std::span(region, size), versions, current_stamp());
    });
}

uint32_t UpdateFlashMemoBlockRegion(SDMDevice* device, const SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const uint32_t region = wenna_memo_region(CoreGetYDQType(device));
        zefxDiagnosticsPrint("Updating Adapter Flash Memo Block... ");
        morix::flash::RegionBytes read = morix::flash::read_whole_region(*device, region);
        if (!read.ok()) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "UpdateFlashMemoBlockRegion: Unable to read flash region 0x%x (0x%x)!",
                           region, read.status);
            console("Failed\n");
            return FLASH_MEMO_NOT_UPDATED;
        }
        const auto size = static_cast<uint32_t>(read.bytes.size());
        const uint32_t filled = UpdateFlashMemoBlockData(device, read.bytes.data(), size, versions);
        if (filled != 0) {
            log_update_failure(*device, filled);
            console("Failed\n");
            return FLASH_MEMO_NOT_UPDATED;
        }
        const SDStatusCode written = AppUpdateOptionRomEx3(device, read.bytes.data(), region, size, nullptr);
        if (!counts_as_written(written)) {
            log_update_failure(*device, written);
            console("Failed\n");
            return FLASH_MEMO_NOT_UPDATED;
        }
        console("Success\n");
        console("Verifying Adapter Flash Memo Block... ");
        if (CoreCheckOptionRomData(device, region, size, read.bytes.data(), size) != 0) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR,
                           "UpdateFlashMemoBlockRegion: Flash data of region 0x%x (region size=0x%x) corrupted!",
                           region, size);
            console("Failed\n");
            return FLASH_MEMO_NOT_UPDATED;
        }
        console("Success\n");
        return 0;
    });
}

uint32_t UpdateVintFlashMemoBlockRegion(SDMDevice* device, const SFlashComponentsVersion* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || CoreGetYDQType(device) <= kLastChipWithoutImageSets)
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const RegionChoice choice = vint_memo_region(*device);
        if (choice.status != 0) return choice.status;
        morix::flash::RegionBytes read = morix::flash::read_whole_region(*device, choice.region);
        switch (read.step) {
        case morix::flash::RegionStep::Sized: return read.status;
        case morix::flash::RegionStep::Empty:
        case morix::flash::RegionStep::NoMemory:
            TUVOLogMessage(MESSAGE_TYPE_ERROR,
                           "UpdateVintFlashMemoBlockRegion: flash region 0x%x is empty or too large!", choice.region);
            return FLASH_MEMO_NOT_UPDATED;
        case morix::flash::RegionStep::Read:
            if (read.status != 0) return read.status;
            break;
        }
        const std::optional<SCnaFlashImageVersions> record =
            versions != nullptr ? std::optional(image_record_of(*versions)) : std::nullopt;
        const auto size = static_cast<uint32_t>(read.bytes.size());
        const uint32_t filled = UpdateFlashMemoBlockData(device, read.bytes.data(), size, record ? &*record : nullptr);
        if (filled != 0) return filled;
        console("Updating Adapter Flash Memo Block... ");
        const SDStatusCode written = AppUpdateOptionRomEx3(device, read.bytes.data(), choice.region, size, nullptr);
        if (!counts_as_written(written)) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "UpdateVintFlashMemoBlockRegion: writing region 0x%x failed (0x%x %s)!",
                           choice.region, written, SDGetErrorString(written));
            console("Failed\n");
            return FLASH_MEMO_NOT_UPDATED;
        }
        console("Success\n");
        console("Verifying Flash Memo Block data... ");
        const int check = CoreCheckOptionRomData(device, choice.region, size, read.bytes.data(), size);
        if (check != 0) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "UpdateVintFlashMemoBlockRegion: region 0x%x did not verify (%d)!",
                           choice.region, check);
            return static_cast<uint32_t>(check);
        }
        console("Success\n");
        return 0;
    });
}

}  // extern "C"

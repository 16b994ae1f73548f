// Fuzzes the readers of flash region and image-file bytes behind the
// adapter version displays: the boot-code walk and every component row's
// version take, the multi-boot version block of the firmware region, the
// Flash Memo Block test, fill and display, the CRBInit, Varnick and Duv
// board-config readers, the image-file readers (layout table header, "ZMBV"
// block, PLDM package header) and the VPD version texts. Each reader sees
// only a region of the given length; a component take changes no field but
// its own; the versions read are the bytes at their places or 0.0.0; the
// memo test answers as an independent check of signature, length and word
// sum, and a filled block passes it.
//
// Input: [component][device id, 2 bytes LE][region length, 3 bytes LE]
// [bytes]. The region is that many zero bytes (at most kMostBytes) with the
// input's bytes placed just before the place the component's reader looks
// at, so that short inputs reach the version fields of large regions.
#include "brdcfg_internal.h"
#include "cnaversions_internal.h"
#include "flashversions_internal.h"
#include "memoblock_internal.h"
#include "regionversions_internal.h"

#include "brenik/byteorder.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <span>
#include <string_view>
#include <vector>

namespace {

using morix::FlashComponent;

constexpr std::size_t kHeader = 6;
constexpr std::size_t kMostBytes = 0xC0100;  // an image file past its "ZMBV" block
constexpr std::size_t kLead = 64;            // input bytes placed before the reader's place

using fuzz_input::le16;
using fuzz_input::le24;
using fuzz_input::require;

struct Target {
    FlashComponent component;
    std::size_t place;                  // where the reader looks in the region
    std::size_t field_at, field_bytes;  // the record bytes it may change
};

#define FIELD(name) offsetof(SFlashComponentsVersion, name), sizeof(SFlashComponentsVersion::name)

const Target kTargets[] = {
    {FlashComponent::BootCode, 0, offsetof(SFlashComponentsVersion, BiosVersion), 9},
    {FlashComponent::RiscFirmware, 16, FIELD(RiscFwVersion)},
    {FlashComponent::FwPreload, 4, FIELD(FwPreloadVersion)},
    {FlashComponent::FcBoardConfig, 4, FIELD(FcBrdCfgVersion)},
    {FlashComponent::DuvSoftRom, 76, FIELD(DuvSoftRomVersion)},
    {FlashComponent::DuvFirmware, 76, FIELD(DuvFwVersion)},
    {FlashComponent::DuvBoardConfig, 4, FIELD(DuvBrdCfgVersion)},
    {FlashComponent::MpiSoftRom, 77, FIELD(MpiSoftRomVersion)},
    {FlashComponent::MpiFirmware, 16, FIELD(MpiFwVersion)},
    {FlashComponent::PcieSerdes, 4, FIELD(PcieSerdesVersion)},
    {FlashComponent::CrbInit, 0x3FE0, FIELD(CrbInitVersion)},
    {FlashComponent::Varnick, 0x1FFE0, FIELD(VarnickVersion)},
};
constexpr std::size_t kMemoTarget = std::size(kTargets);
constexpr std::size_t kMbiBlock = 0x3FFC0;
constexpr std::size_t kImageBlock = 0xBFFC0;
constexpr std::size_t kVarnickAt = 0x1FFE0;

static_assert(offsetof(SFlashComponentsVersion, UefiVersion) + 3 == offsetof(SFlashComponentsVersion, BiosVersion) + 9);

void check_component(const Target& t, std::uint16_t device_id, std::span<const std::uint8_t> region) {
    SFlashComponentsVersion record;
    std::memset(&record, 0xA5, sizeof record);
    SFlashComponentsVersion before = record;
    morix::take_component_version(t.component, device_id, region, record);
    const auto* a = reinterpret_cast<const std::uint8_t*>(&before);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        if (i < t.field_at || i >= t.field_at + t.field_bytes) require(a[i] == b[i]);
}

// Signature, length in either byte order within the bytes, word sum 0.
bool memo_valid(std::span<const std::uint8_t> r) {
    if (r.size() < 16 || std::memcmp(r.data(), "FMBS", 4) != 0) return false;
    const std::uint64_t words = std::uint64_t{r[4]} | r[7] | (std::uint64_t{r[5]} << 16);
    if (words * 4 > r.size()) return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words; ++i) sum += brenik::le::load32(r.data() + 4 * i);
    return sum == 0;
}

void check_mbi(std::span<const std::uint8_t> region) {
    SCnaFlashImageVersions record{};
    std::memset(record.MbiVersion.Existing, 0xA5, 3);
    morix::firmware_region_mbi_version(region, record);
    std::array<std::uint8_t, 3> expected{};
    if (region.size() >= kMbiBlock + 7 && std::memcmp(region.data() + kMbiBlock, "ZMBV", 4) == 0)
        std::copy_n(region.begin() + kMbiBlock + 4, 3, expected.begin());
    require(std::equal(expected.begin(), expected.end(), record.MbiVersion.Existing));
}

// The image-file readers: a "ZMBV" block at 0xBFFC0 gives the new
// multi-boot version, else 0.0.0; a layout table header decides the rest.
void check_image_file(std::span<const std::uint8_t> file) {
    SCnaFlashImageVersions record{};
    const bool block = morix::image_file_block_mbi_version(file, record);
    const bool signed_block = file.size() >= kImageBlock + 64 && std::memcmp(file.data() + kImageBlock, "ZMBV", 4) == 0;
    std::array<std::uint8_t, 3> expected{};
    if (signed_block) std::copy_n(file.begin() + kImageBlock + 4, 3, expected.begin());
    require(block == signed_block);
    require(std::equal(expected.begin(), expected.end(), record.MbiVersion.New));
    SCnaFlashImageVersions versions;
    std::memset(&versions, 0xA5, sizeof versions);
    morix::image_file_versions(file, versions);
    SCnaFlashImageVersions converged{};
    const std::uint32_t status = morix::image_file_new_versions(file, converged);
    require(status == 0 || status == 450);
}

void check_region_readers(std::span<const std::uint8_t> region) {
    SCnaFlashImageVersions record{};
    const std::uint32_t crb = morix::crbinit_region_version(region, record, 0);
    require(crb == 0 || crb == 22);
    const std::array<std::uint8_t, 3> varnick = morix::varnick_region_version(region);
    if (region.size() < 0x20000)
        require(varnick == std::array<std::uint8_t, 3>{});
    else
        require(std::equal(varnick.begin(), varnick.end(), region.begin() + kVarnickAt + 4));
    require(!morix::varnick_version_text(varnick).empty());
    if (const auto duv = morix::duv_board_config_version(region)) {
        require(region.size() >= 8 && std::memcmp(region.data(), "_TL_", 4) == 0);
        for (std::size_t i = 0; i < 4; ++i) require((*duv)[i] == region[7 - i]);
    }
    const std::uint32_t bios = morix::boot_code_bios_status(region);
    require(bios == 0 || bios == FLASH_STATUS_NOT_BIOS);
    if (morix::memo_region_version_texts(region)) require(region.size() >= 48 && memo_valid(region));
}

// The VPD version texts: taken at their length, no terminator needed.
void check_vpd_texts(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    (void)morix::vpd_two_part_version(text);
    (void)morix::vpd_firmware_version(text);
    const std::array<std::uint8_t, 3> digits = morix::vpd_digit_version(text);
    std::string only;
    for (const char c : text)
        if (c >= '0' && c <= '9') only.push_back(c);
    for (std::size_t i = 0; i < 3; ++i) {
        const int expected = i * 2 < only.size() ? std::atoi(only.substr(i * 2, 2).c_str()) : 0;
        require(digits[i] == expected);
    }
    require(morix::mbi_text_in_pairs(text).size() <= 8);
}

// The memo-block fill over any region bytes, with an image record and a
// stamp from the input: a region that holds the block gets a valid one;
// the display lines of every mode, over the filled and the raw bytes.
void check_memo_fill(std::span<std::uint8_t> region, std::uint16_t seed) {
    const std::vector<std::uint8_t> raw(region.begin(), region.end());
    SCnaFlashImageVersions versions{};
    if (!raw.empty()) std::memcpy(&versions, raw.data(), std::min(raw.size(), sizeof versions));
    std::tm local{};
    local.tm_year = seed % 300;
    local.tm_mon = seed % 12;
    local.tm_mday = 1 + seed % 31;
    morix::FlashMemoStamp stamp;
    stamp.tool_number = static_cast<std::uint8_t>(seed);
    stamp.tool_version = "1:2:3:4";
    if ((seed & 0x100) != 0) stamp.local_time = local;
    const std::uint32_t status = morix::fill_flash_memo_block(region, (seed & 0x200) != 0 ? &versions : nullptr, stamp);
    require(status == 0 || status == MORIX_TOOL_OUT_OF_MEMORY);
    require((status == 0) == (region.size() >= FLASH_MEMO_BLOCK_SIZE));
    if (status == 0) require(memo_valid(region) && morix::flash_memo_block_valid(region));
    if (region.size() < FLASH_MEMO_BLOCK_SIZE) return;
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        (void)morix::flash_memo_block_lines(
            std::span<const std::uint8_t, FLASH_MEMO_BLOCK_SIZE>(region.first<FLASH_MEMO_BLOCK_SIZE>()), mode,
            (seed & 1) != 0);
        (void)morix::flash_memo_block_lines(
            std::span<const std::uint8_t, FLASH_MEMO_BLOCK_SIZE>(raw.data(), FLASH_MEMO_BLOCK_SIZE), mode,
            (seed & 2) != 0);
    }
    require(!morix::flash_tool_name(std::string_view(reinterpret_cast<const char*>(raw.data()), 4)).empty());
}

// Targets after the component rows: the memo test, the multi-boot block of
// the firmware region, the image file with the input at its head or before
// its "ZMBV" block, the region readers with the input at 0, before the
// CRBInit version or before the Varnick version, the VPD texts and the
// memo-block fill and display.
enum Extra : std::size_t {
    kMemo = kMemoTarget,
    kMbi,
    kImageHead,
    kImageBlockPlace,
    kRegionHead,
    kRegionCrb,
    kRegionVarnick,
    kVpdText,
    kMemoFill,
    kTargetCount,
};

std::size_t place_of(std::size_t target) {
    switch (target) {
    case kMbi: return kMbiBlock;
    case kImageBlockPlace: return kImageBlock;
    case kRegionCrb: return 0x3FE0;
    case kRegionVarnick: return kVarnickAt;
    default: return target < kMemoTarget ? kTargets[target].place : 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::size_t target = data[0] % kTargetCount;
    const std::uint16_t device_id = le16(data + 1);
    const std::size_t length = std::min<std::size_t>(le24(data + 3), kMostBytes);
    const std::span<const std::uint8_t> input(data + kHeader, size - kHeader);
    if (target == kVpdText) {
        // In memory of exactly its length, so that a read past it shows.
        const std::vector<std::uint8_t> text(input.begin(), input.end());
        check_vpd_texts(text);
        return 0;
    }
    const std::size_t place = place_of(target);
    const std::size_t at = std::min(place - std::min(place, kLead), length);
    // The region in memory of exactly its length, so that a read past it shows.
    std::vector<std::uint8_t> region(length, 0);
    std::copy_n(input.begin(), std::min(input.size(), length - at), region.begin() + static_cast<std::ptrdiff_t>(at));
    const std::span<const std::uint8_t> bytes(region);
    switch (target) {
    case kMemo: {
        const bool valid = morix::flash_memo_block_valid(bytes);
        require(valid == memo_valid(bytes));
        require((isCorrectFlashMemoBlockSignature(region.data(), static_cast<std::uint32_t>(length)) == 1) == valid);
        break;
    }
    case kMbi: check_mbi(bytes); break;
    case kImageHead:
    case kImageBlockPlace: check_image_file(bytes); break;
    case kRegionHead:
    case kRegionCrb:
    case kRegionVarnick: check_region_readers(bytes); break;
    case kMemoFill: check_memo_fill(region, device_id); break;
    default: check_component(kTargets[target], device_id, bytes); break;
    }
    return 0;
}

// Fuzzes the readers of flash region bytes behind the adapter version
// displays: the boot-code walk and every component row's version take, the
// multi-boot version block of the firmware region and the Flash Memo Block
// test. Each reader sees only a region of the given length; a component
// take changes no field but its own; the multi-boot version is the block's
// or 0.0.0; the memo test answers as an independent check of signature,
// length and word sum.
//
// Input: [component][device id, 2 bytes LE][region length, 3 bytes LE]
// [bytes]. The region is that many zero bytes (at most kMostBytes) with the
// input's bytes placed just before the place the component's reader looks
// at, so that short inputs reach the version fields of large regions.
#include "morix/flashversions.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

using morix::FlashComponent;

constexpr std::size_t kHeader = 6;
constexpr std::size_t kMostBytes = 0x40100;
constexpr std::size_t kLead = 64;  // input bytes placed before the reader's place

void require(bool ok) {
    if (!ok) __builtin_trap();
}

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
constexpr std::size_t kMbiTarget = kMemoTarget + 1;
constexpr std::size_t kMbiBlock = 0x3FFC0;

static_assert(offsetof(SFlashComponentsVersion, UefiVersion) + 3 ==
              offsetof(SFlashComponentsVersion, BiosVersion) + 9);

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::size_t target = data[0] % (kMbiTarget + 1);
    const auto device_id = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
    const std::size_t length = std::min<std::size_t>(data[3] | (data[4] << 8) | (std::size_t{data[5]} << 16), kMostBytes);
    const std::span<const std::uint8_t> input(data + kHeader, size - kHeader);
    const std::size_t place = target < kMemoTarget ? kTargets[target].place : target == kMbiTarget ? kMbiBlock : 0;
    const std::size_t at = std::min(place - std::min(place, kLead), length);
    // The region in memory of exactly its length, so that a read past it shows.
    std::vector<std::uint8_t> region(length, 0);
    std::copy_n(input.begin(), std::min(input.size(), length - at), region.begin() + static_cast<std::ptrdiff_t>(at));
    const std::span<const std::uint8_t> bytes(region);
    if (target < kMemoTarget) {
        check_component(kTargets[target], device_id, bytes);
    } else if (target == kMemoTarget) {
        const bool valid = morix::flash_memo_block_valid(bytes);
        require(valid == memo_valid(bytes));
        require((isCorrectFlashMemoBlockSignature(region.data(), static_cast<std::uint32_t>(length)) == 1) == valid);
    } else {
        check_mbi(bytes);
    }
    return 0;
}

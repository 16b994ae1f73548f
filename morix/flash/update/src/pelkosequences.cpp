// The region lists of the dual-image families: the Pelko flash update
// sequence both Pelko updaters walk, the order of the two image-status
// writes, the FC VPD regions, the regions of a secured online update per
// image set, the Vint online update's regions per set, and the copy of a
// primary region in an image set.
#include "k4xoptionrom_internal.h"

#include "morix/logmessage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace {

constexpr std::array<std::uint32_t, 12> kFlashUpdateSequence{0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x67,
                                                             0xD2, 0x01, 0x14, 0x16, 0xD4, 0xD6};
constexpr std::array<std::uint32_t, 4> kFcVpdRegions{0x14, 0x16, 0xD4, 0xD6};
constexpr std::array<std::uint32_t, 4> kSecondFcVpdRegions{0x50, 0x52, 0xD8, 0xDA};

// The secured online update's regions, set 1 and set 2 side by side.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, PELKO_SEQUENCE_LENGTH> kSecuredOnlineRegions{{
    {0x9E, 0x9F},
    {0x07, 0x09},
    {0xD3, 0xD3},
    {0xE1, 0xE5},
    {0xD1, 0xD1},
    {0x67, 0x68},
    {0xD2, 0xD2},
    {0x01, 0x02},
    {0x95, 0x95},
    {0x96, 0x96},
    {0x14, 0x50},
    {0x16, 0x52},
    {0xD4, 0xD8},
    {0xD6, 0xDA},
}};

// The Vint online update's regions, set 1 and set 2 side by side (the last
// three have no write step of their own).
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 16> kVintOnlineRegions{{
    {0x9E, 0x9F},
    {0x07, 0x09},
    {0x11, 0x0A},
    {0xD2, 0x105},
    {0xD1, 0xF1},
    {0xCF, 0x106},
    {0x13, 0x107},
    {0x101, 0x108},
    {0xD3, 0xF0},
    {0x102, 0x109},
    {0x103, 0x10A},
    {0xBA, 0x10B},
    {0x01, 0x02},
    {0xDF, 0x211},
    {0x95, 0x96},
    {0x125, 0x126},
}};

// A primary region and its copy in image set 2, for each of the two maps.
using RegionMap = std::span<const std::pair<std::uint32_t, std::uint32_t>>;
constexpr std::pair<std::uint32_t, std::uint32_t> kImageSetCopies[] = {{0x01, 0x02}, {0x07, 0x09}, {0x66, 0x67},
                                                                       {0x9E, 0x9F}, {0xD1, 0xF1}, {0xD3, 0xF0}};
constexpr std::pair<std::uint32_t, std::uint32_t> kOnlineCopies[] = {
    {0x01, 0x02}, {0x07, 0x09}, {0x66, 0x67}, {0x9E, 0x9F}, {0xE1, 0xE5}};

std::uint32_t copy_in_set(RegionMap map, std::uint32_t region, std::uint8_t set) {
    if (set == 1) return region;
    const auto row = std::find_if(map.begin(), map.end(), [region](const auto& r) { return r.first == region; });
    return row == map.end() ? region : row->second;
}

void clear(std::uint32_t* list, std::uint32_t count) { std::fill_n(list, count, 0u); }

void log_entries(const char* label, const std::uint32_t* list, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %d: 0x%x", label, static_cast<int>(i), list[i]);
}

}  // namespace

extern "C" {

void InitPelkoFlashUpdateSequence(uint32_t* sequence, uint32_t count, uint16_t) {
    if (sequence == nullptr) return;
    clear(sequence, count);
    std::ranges::copy(kFlashUpdateSequence, sequence);
    log_entries("InitPelkoFlashUpdateSequence", sequence, count);
}

void InitImageStatusFlashUpdateSequence(uint32_t* sequence, uint32_t count, uint16_t, uint8_t primaryFirst) {
    if (sequence == nullptr) return;
    clear(sequence, count);
    sequence[0] = primaryFirst == 1 ? 0x95 : 0x96;
    sequence[1] = primaryFirst == 1 ? 0x96 : 0x95;
    log_entries("InitPelkoFlashUpdateSequence", sequence, count);
}

void InitPelkoVpdUpdateSequence(uint32_t* sequence, uint32_t count, uint16_t, uint8_t set) {
    if (sequence == nullptr) return;
    if (set == 1)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitPelkoVpdUpdateSequence: Initializing Primary Set 1...");
    else if (set == 2)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitPelkoVpdUpdateSequence: Initializing Secondary Set 2...");
    else
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitPelkoVpdUpdateSequence: Uninitialize!");
    std::ranges::copy(set == 1 || set == 2 ? kFcVpdRegions : kSecondFcVpdRegions, sequence);
    log_entries("InitPelkoVpdUpdateSequence", sequence, count);
}

void InitPelkoSecuredOnlineFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t, uint8_t set) {
    if (list == nullptr) return;
    clear(list, count);
    if (set != 1 && set != 2) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitPelkoSecuredOnlineFlashUpdateSequence: Uninitialize!");
        return;
    }
    for (std::size_t i = 0; i < kSecuredOnlineRegions.size(); ++i)
        list[i] = set == 1 ? kSecuredOnlineRegions[i].first : kSecuredOnlineRegions[i].second;
    log_entries("InitPelkoSecuredOnlineFlashUpdateSequence", list, PELKO_SEQUENCE_LENGTH);
}

void InitOnlineFlashUpdateSequenceForVintAdapter(uint32_t* list, uint32_t count, uint16_t, uint8_t set) {
    if (list == nullptr) return;
    clear(list, count);
    if (set != 1 && set != 2) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitOnlineFlashUpdateSequenceForVintAdapter: Uninitialize!");
        return;
    }
    for (std::size_t i = 0; i < kVintOnlineRegions.size(); ++i)
        list[i] = set == 1 ? kVintOnlineRegions[i].first : kVintOnlineRegions[i].second;
    log_entries("InitOnlineFlashUpdateSequenceForVintAdapter", list, count);
}

uint32_t GetPelkoFlashImageILTRegion(uint32_t region, uint8_t set) {
    const std::uint32_t copy = copy_in_set(kImageSetCopies, region, set);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetPelkoFlashImageILTRegion: region 0x%x set %u: 0x%x", region, set, copy);
    return copy;
}

uint32_t GetActualRegionToUpdate(uint32_t region, uint32_t* actual, uint8_t set) {
    const std::uint32_t copy = copy_in_set(kOnlineCopies, region, set);
    if (actual != nullptr) *actual = copy;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetActualRegionToUpdate: region 0x%x set %u: 0x%x", region, set, copy);
    return copy;
}

}  // extern "C"

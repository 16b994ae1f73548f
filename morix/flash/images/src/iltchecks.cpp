// Image layout checks before an update: the header check of each family
// (signature, layout inside the image, table version, the family's regions
// built for the adapter's chip revision, card type), the regions-to-update
// lists and count, the component length against its flash region, and the
// image status header of the newer FC families. The table's counts, offsets
// and lengths come from an image file, so every entry is taken through the
// bounded accessors and a component is judged against the image's length
// before anything relies on it.
#include "morix/iltchecks.h"

#include "morix/bitutils.h"
#include "biosutils_internal.h"
#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "imageprofile.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

using morix::LogLevel;

constexpr std::size_t kMaxSlots = ILT_VINT_REGIONS_TO_UPDATE;

enum class Family { k4x, wenna, drusa, pelko, vint };

// One family's regions-to-update list. The K4X list names another firmware
// region for one chip revision: `revision_slot` takes `revision_code` when
// the adapter has `revision`.
struct RegionList {
    Family family;
    const char* name;
    std::uint32_t slots;
    std::array<std::uint32_t, kMaxSlots> codes;  // slots past the list stay 0
    std::uint32_t revision_slot = kMaxSlots;
    std::uint16_t revision = 0;
    std::uint32_t revision_code = 0;
};

constexpr std::array<RegionList, 5> kRegionLists = {{
    {Family::k4x,
     "ILT_InitK4XRegionsToUpdate",
     ILT_K4X_REGIONS_TO_UPDATE,
     {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81},
     6,
     0x54,
     0x74},
    {Family::wenna,
     "ILT_InitWennaRegionsToUpdate",
     ILT_WENNA_REGIONS_TO_UPDATE,
     {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0x81, 0x14, 0x16}},
    {Family::drusa,
     "ILT_InitDrusaRegionsToUpdate",
     ILT_DRUSA_REGIONS_TO_UPDATE,
     {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97, 0x81}},
    {Family::pelko,
     "ILT_InitPelkoSecuredOnlineRegionsToUpdate",
     ILT_PELKO_REGIONS_TO_UPDATE,
     {0x9E, 0x07, 0xD3, 0xD1, 0x67, 0x01, 0x95, 0x96, 0x14, 0x16, 0xD4, 0xD6}},
    {Family::vint,
     "ILT_InitVintOnlineRegionsToUpdate",
     ILT_VINT_REGIONS_TO_UPDATE,
     {0x9E, 0x07, 0xD3, 0xD1, 0x67, 0x01, 0x95, 0x96, 0x14, 0x16, 0xD4, 0xD6}},
}};

constexpr const RegionList& list_of(Family family) {
    for (const RegionList& list : kRegionLists)
        if (list.family == family) return list;
    return kRegionLists[0];
}

static_assert(std::all_of(kRegionLists.begin(), kRegionLists.end(),
                          [](const RegionList& l) { return l.slots <= kMaxSlots; }),
              "a list has more slots than the local arrays hold");

// The image code's steps go to the tool's debug log.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    morix::tool_log_sink.write(LogLevel::debug, format, args);
    va_end(args);
}

// The family's list in slot order, for `chip_revision`; every slot of
// `regions` is 0 first, and only as many codes as fit are written.
void fill_regions(const RegionList& list, std::span<std::uint32_t> regions, std::uint16_t chip_revision) {
    std::fill(regions.begin(), regions.end(), 0u);
    const std::size_t count = std::min<std::size_t>(regions.size(), list.slots);
    for (std::size_t slot = 0; slot < count; ++slot) {
        std::uint32_t code = list.codes[slot];
        if (slot == list.revision_slot && chip_revision == list.revision) code = list.revision_code;
        regions[slot] = code;
    }
    for (std::size_t slot = 0; slot < regions.size(); ++slot)
        trace("%s: slot %zu region 0x%x", list.name, slot, regions[slot]);
}

// Region entries are indexed while i < N - 1, N taken signed: a table of 0
// or 1 entries holds no region.
std::int32_t region_count(const std::uint8_t* image, std::uint32_t size) {
    return static_cast<std::int32_t>(ILT_Header_GetNumOfRegionEntries(image, size)) - 1;
}

using morix::inside;

// Every region entry, the time-stamp entry after them and every component
// lie inside the image. The walks below then read nothing the table merely
// claims. The time stamp is counted in N, so a table of N = 0 has none.
bool layout_inside(const std::uint8_t* image, std::uint32_t size) {
    const std::uint64_t entries = ILT_Header_GetNumOfRegionEntries(image, size);
    if (entries == 0 || !inside(entries * ILT_RECORD_SIZE, sizeof(ILT_Timestamp_t), size)) return false;
    for (std::int32_t i = 0; i < region_count(image, size); ++i) {
        const ILT_Region_t* region = ILT_Region_GetRegionByIndex(image, size, static_cast<std::uint16_t>(i));
        if (region == nullptr) return false;
        const std::uint64_t offset = HLPR_GetDoubleWord(region->offsetLow, region->offsetHigh);
        const std::uint64_t length = HLPR_GetDoubleWord(region->lengthLow, region->lengthHigh);
        if (!inside(offset, length, size)) return false;
    }
    return true;
}

// How a header check treats the table version and the family's regions.
struct HeaderCheck {
    const char* name;
    Family family;
    bool revision_zero_skips;  // chip revision 0 (first converged family): signature and card type only
};

// Step 5 of the header check: each listed region the image holds needs an
// entry built for the adapter's chip revision. The remembered code carries
// over from slot to slot, so an empty slot fails only while none of the
// listed regions was found.
std::int32_t check_chip_revisions(const HeaderCheck& check, const std::uint8_t* image, std::uint32_t size,
                                  std::uint16_t chip_revision) {
    const RegionList& list = list_of(check.family);
    std::array<std::uint32_t, kMaxSlots> slots{};
    fill_regions(list, std::span(slots).first(list.slots), chip_revision);
    const std::int32_t regions = region_count(image, size);

    std::array<std::uint32_t, kMaxSlots> to_update{};
    std::size_t updates = 0;
    std::uint32_t remembered = 0;
    for (std::size_t s = 0; s < list.slots; ++s) {
        const std::uint32_t code = slots[s];
        bool found = false;
        std::int32_t status = 0;
        for (std::int32_t i = 0; i < regions; ++i) {
            const ILT_Region_t* region = ILT_Region_GetRegionByIndex(image, size, static_cast<std::uint16_t>(i));
            if (region == nullptr) {
                trace("%s: Unable to read ILT from MBI image file!", check.name);
                return ILT_STATUS_REGION_UNREADABLE;
            }
            if (region->regionCode != code || found) continue;
            remembered = code;
            status = ValidateImageChipRevision(region, chip_revision);
            if (status == 0) {
                found = true;
                to_update[updates++] = code;
            } else {
                trace("%s: Skipping region 0x%x with status=%d", check.name, code, status);
            }
        }
        if (remembered == code && !found) {
            trace("%s: ValidateImageChipRevision failed with status=%d", check.name, status);
            return ILT_STATUS_CHIP_REVISION;
        }
    }
    for (std::size_t u = 0; u < updates; ++u) trace("%s: region to update 0x%x", check.name, to_update[u]);
    return 0;
}

std::int32_t check_card_type(const HeaderCheck& check, std::uint32_t ssdid, std::uint32_t ssvid,
                             const std::uint8_t* image, std::uint32_t size) {
    // PCI subsystem IDs are 16 bits; a wider value names no listed adapter.
    if (ssdid > 0xFFFF || ssvid > 0xFFFF) {
        trace("%s: No matching card type (Signature not OK)", check.name);
        return ILT_STATUS_NO_CARD_TYPE;
    }
    const auto device = static_cast<std::uint16_t>(ssdid);
    const auto vendor = static_cast<std::uint16_t>(ssvid);
    if (ILT_CardTypeList_SearchSignatureInDefaultCardList(image, size, device, vendor) == 0) {
        trace("%s: No matching card type (Signature not OK)", check.name);
        return ILT_STATUS_NO_CARD_TYPE;
    }
    if (ILT_CardTypeList_GetMyCardTypeFromCardList(image, size, device, vendor) == ILT_CARD_TYPE_NONE) {
        trace("%s: No matching card type!", check.name);
        return ILT_STATUS_NO_CARD_TYPE;
    }
    return 0;
}

std::int32_t validate_header(const HeaderCheck& check, std::uint32_t ssdid, std::uint32_t ssvid,
                             const std::uint8_t* image, std::uint32_t size, std::uint16_t chip_revision) {
    if (image == nullptr || size < ILT_MIN_IMAGE_SIZE) {
        trace("%s: Image buffer too small", check.name);
        return ILT_STATUS_NO_CARD_TYPE;
    }
    if (ILT_Header_CompareSignature(image, size) == 0) {
        trace("%s: ILT signature not match!", check.name);
        return static_cast<std::int32_t>(ILT_STATUS_SIGNATURE_MISMATCH);
    }
    if (!layout_inside(image, size)) {
        trace("%s: Unable to read ILT from MBI image file!", check.name);
        return ILT_STATUS_REGION_UNREADABLE;
    }
    if (!(check.revision_zero_skips && chip_revision == 0)) {
        if (ILT_Header_IsTableVersionMatched(image, size, ILT_MAX_TABLE_VERSION) == 0) {
            trace("%s: ILT table version not match!", check.name);
            return ILT_STATUS_TABLE_VERSION;
        }
        const std::int32_t status = check_chip_revisions(check, image, size, chip_revision);
        if (status != 0) return status;
    }
    return check_card_type(check, ssdid, ssvid, image, size);
}

// The first region carrying `code`, or null when none does before the
// regions end or an entry lies past the image.
const ILT_Region_t* first_region_of(const std::uint8_t* image, std::uint32_t size, std::uint32_t code) {
    for (std::int32_t i = 0; i < region_count(image, size); ++i) {
        const ILT_Region_t* region = ILT_Region_GetRegionByIndex(image, size, static_cast<std::uint16_t>(i));
        if (region == nullptr) return nullptr;
        if (region->regionCode == code) return region;
    }
    return nullptr;
}

std::int32_t validate_regions_to_update(const char* name, bool revision_zero_passes, const std::uint8_t* image,
                                        std::uint32_t size, const std::uint32_t* sequence, std::uint32_t sequence_count,
                                        std::uint16_t chip_revision) {
    if (image == nullptr) return 0;
    if (ILT_Header_CompareSignature(image, size) == 0) {
        trace("%s: ILT signature not match!", name);
        return static_cast<std::int32_t>(ILT_STATUS_SIGNATURE_MISMATCH);
    }
    if (ILT_Header_IsTableVersionMatched(image, size, ILT_MAX_TABLE_VERSION) == 0) {
        trace("%s: ILT table version not match!", name);
        return ILT_STATUS_TABLE_VERSION;
    }
    if (revision_zero_passes && chip_revision == 0) return 0;
    // The sequence's last code is not looked for; an empty sequence has none.
    const std::uint32_t looked_for = sequence == nullptr || sequence_count == 0 ? 0 : sequence_count - 1;
    std::uint32_t held = 0;
    for (std::uint32_t s = 0; s < looked_for; ++s)
        if (first_region_of(image, size, sequence[s]) != nullptr) ++held;
    trace("%s: %u of %u regions to update are in the image", name, held, looked_for);
    return 0;
}

constexpr HeaderCheck kDervaanK4X{"ValidateILTImageHeader", Family::k4x, true};
constexpr HeaderCheck kWenna{"ValidateWennaILTImageHeader", Family::wenna, false};
constexpr HeaderCheck kDrusa{"ValidateDrusaILTImageHeader", Family::drusa, false};
constexpr HeaderCheck kPelko{"ValidatePelkoILTImageHeader", Family::pelko, false};
constexpr HeaderCheck kVint{"ValidateVintILTImageHeader", Family::vint, false};

void init_regions(Family family, std::uint32_t* regions, std::uint32_t slots, std::uint16_t chip_revision) {
    if (regions == nullptr) return;
    fill_regions(list_of(family), std::span(regions, slots), chip_revision);
}

constexpr std::size_t kStatusMaskAt = offsetof(bk_image_status, mask);
constexpr std::size_t kStatusGenerationAt = offsetof(bk_image_status, gen_num);
constexpr std::size_t kStatusChecksumAt = offsetof(bk_image_status, checksum);
constexpr std::size_t kStatusSignatureAt = offsetof(bk_image_status, signature);
constexpr std::uint32_t kFirstImageSet = 1;

}  // namespace

extern "C" {

int32_t ValidateILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t* image, uint32_t size,
                               uint16_t chip_revision) {
    return validate_header(kDervaanK4X, ssdid, ssvid, image, size, chip_revision);
}

int32_t ValidateWennaILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t* image, uint32_t size,
                                    uint16_t chip_revision) {
    return validate_header(kWenna, ssdid, ssvid, image, size, chip_revision);
}

int32_t ValidateDrusaILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t* image, uint32_t size,
                                    uint16_t chip_revision) {
    return validate_header(kDrusa, ssdid, ssvid, image, size, chip_revision);
}

int32_t ValidatePelkoILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t* image, uint32_t size,
                                    uint16_t chip_revision) {
    return validate_header(kPelko, ssdid, ssvid, image, size, chip_revision);
}

int32_t ValidateVintILTImageHeader(uint32_t ssdid, uint32_t ssvid, const uint8_t* image, uint32_t size,
                                   uint16_t chip_revision) {
    return validate_header(kVint, ssdid, ssvid, image, size, chip_revision);
}

int32_t ValidateILTImageRegionsToUpdate(const uint8_t* image, uint32_t size, const uint32_t* sequence,
                                        uint32_t sequence_count, uint16_t chip_revision) {
    return validate_regions_to_update("ValidateILTImageRegionsToUpdate", true, image, size, sequence, sequence_count,
                                      chip_revision);
}

int32_t ValidateWennaILTImageRegionsToUpdate(const uint8_t* image, uint32_t size, const uint32_t* sequence,
                                             uint32_t sequence_count, uint16_t chip_revision) {
    return validate_regions_to_update("ValidateWennaILTImageRegionsToUpdate", false, image, size, sequence,
                                      sequence_count, chip_revision);
}

int32_t ValidateDrusaILTImageRegionsToUpdate(const uint8_t* image, uint32_t size, const uint32_t* sequence,
                                             uint32_t sequence_count, uint16_t chip_revision) {
    return validate_regions_to_update("ValidateDrusaILTImageRegionsToUpdate", false, image, size, sequence,
                                      sequence_count, chip_revision);
}

int32_t ValidatePelkoILTImageRegionsToUpdate(const uint8_t* image, uint32_t size, const uint32_t* sequence,
                                             uint32_t sequence_count, uint16_t chip_revision) {
    return validate_regions_to_update("ValidatePelkoILTImageRegionsToUpdate", false, image, size, sequence,
                                      sequence_count, chip_revision);
}

int32_t ValidateVintILTImageRegionsToUpdate(const uint8_t* image, uint32_t size, const uint32_t* sequence,
                                            uint32_t sequence_count, uint16_t chip_revision) {
    return validate_regions_to_update("ValidateVintILTImageRegionsToUpdate", false, image, size, sequence,
                                      sequence_count, chip_revision);
}

int32_t ValidateILTRegionLen(const uint8_t* image, uint32_t size, uint32_t region_code, uint32_t flash_region_size) {
    if (image == nullptr) return 0;
    const ILT_Region_t* region = first_region_of(image, size, region_code);
    if (region == nullptr) return 0;
    const std::uint32_t length = HLPR_GetDoubleWord(region->lengthLow, region->lengthHigh);
    if (length > flash_region_size) {
        trace("ValidateILTRegionLen: Incorrect region size!!! region 0x%x length 0x%x flash 0x%x", region_code, length,
              flash_region_size);
        return ILT_REGION_TOO_LARGE;
    }
    return 0;
}

void ILT_InitK4XRegionsToUpdate(uint32_t* regions, uint32_t slots, uint16_t chip_revision) {
    init_regions(Family::k4x, regions, slots, chip_revision);
}

void ILT_InitWennaRegionsToUpdate(uint32_t* regions, uint32_t slots, uint16_t chip_revision) {
    init_regions(Family::wenna, regions, slots, chip_revision);
}

void ILT_InitDrusaRegionsToUpdate(uint32_t* regions, uint32_t slots, uint16_t chip_revision) {
    init_regions(Family::drusa, regions, slots, chip_revision);
}

void ILT_InitPelkoSecuredOnlineRegionsToUpdate(uint32_t* regions, uint32_t slots, uint16_t chip_revision) {
    init_regions(Family::pelko, regions, slots, chip_revision);
}

void ILT_InitVintOnlineRegionsToUpdate(uint32_t* regions, uint32_t slots, uint16_t chip_revision) {
    init_regions(Family::vint, regions, slots, chip_revision);
}

void resetImageStatusHeader(bk_image_status** header, uint32_t image_set) {
    if (header == nullptr || *header == nullptr) return;
    auto* record = reinterpret_cast<std::uint8_t*>(*header);
    if (image_set == kFirstImageSet) {
        record[kStatusMaskAt] = 1;
        record[kStatusGenerationAt] = 1;
    }
    brenik::le::store32(record + kStatusSignatureAt, ILT_IMAGE_STATUS_SIGNATURE);
    CoreCalculateChecksum32(record, sizeof(bk_image_status), kStatusChecksumAt);
}

void getImageStatusHeader(bk_image_status* destination, const bk_image_status* source) {
    if (destination == nullptr || source == nullptr) return;
    std::memcpy(destination, source, sizeof(bk_image_status));
}

uint8_t getAuxImageStatusBitMap(const bk_image_status* header) {
    return header == nullptr ? 0 : CoreGetImageStatusComponentsBitMap(header);
}

uint8_t getAuxiliaryComponentBitmapMask(const bk_image_status* header, uint32_t bit) {
    if (header == nullptr) return 0;
    // findbit answers -1 past bit 7; any larger number is handed over as 8.
    const int n = bit > 7 ? 8 : static_cast<int>(bit);
    return static_cast<std::uint8_t>(findbit(getAuxImageStatusBitMap(header), n, 0));
}

uint32_t validateImageStatusChecksum(uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (buffer == nullptr || offset > size || size - offset < 4) {
        trace("validateImageStatusChecksum: checksum offset %u outside %u bytes", offset, size);
        return 0;
    }
    const std::uint32_t stored = brenik::le::load32(buffer + offset);
    const std::uint32_t right = CoreCalculateChecksum32(buffer, size, offset);
    trace("validateImageStatusChecksum: stored 0x%08x, computed 0x%08x", stored, right);
    return stored == right ? 0 : right;
}

}  // extern "C"

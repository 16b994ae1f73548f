// Fuzzes what the update engine and the image analysis do with a whole
// multi-boot image file before anything is written: every family's header
// check, the regions-to-update lists and their checks, the check that a
// component fits its flash region, the card-type lookups, the counts of the
// regions that apply and the component walks, the component report of each
// region, and the time-stamp writer. The image is held in memory of exactly
// its length, so a read past it shows; it must come out of every routine as
// it went in, and every answer must stay within its set.
//
// Input: [chip revision, LE16][card type, LE16][subsystem vendor, LE16]
// [subsystem device, LE16][PCI device id, LE16][region code, LE32][flash
// region size, LE32][stamp destination size, LE32][image bytes]. The stamp
// destination is of the given size modulo the image's length + 65, so that
// smaller, equal and larger copies all come up.
#include "familyvalidation_internal.h"
#include "flashversions_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"
#include "imageversions_internal.h"

#include "brenik/byteorder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 22;
// Enough slots for the longest list, and one more that must stay 0.
constexpr std::uint32_t kRegionSlots = ILT_VINT_REGIONS_TO_UPDATE + 1;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

using brenik::le::load16;
using brenik::le::load32;

struct Input {
    std::uint16_t chip_revision;
    std::uint16_t card_type;
    SAdapterImageInfo identity;
    std::uint32_t region_code;
    std::uint32_t flash_region_size;
    std::uint32_t stamp_size;
};

Input read_prefix(const std::uint8_t* data) {
    Input in{};
    in.chip_revision = load16(data);
    in.card_type = load16(data + 2);
    in.identity.SSVID = load16(data + 4);
    in.identity.SSDID = load16(data + 6);
    in.identity.PciDeviceId = load16(data + 8);
    in.identity.ChipRevision = in.chip_revision;
    in.identity.CardType = in.card_type;
    in.identity.RequestRegion = 0xFF;
    in.region_code = load32(data + 10);
    in.flash_region_size = load32(data + 14);
    in.stamp_size = load32(data + 18);
    return in;
}

bool header_status(std::int32_t status) {
    switch (status) {
    case 0:
    case static_cast<std::int32_t>(ILT_STATUS_SIGNATURE_MISMATCH):
    case ILT_STATUS_NO_CARD_TYPE:
    case ILT_STATUS_CHIP_REVISION:
    case ILT_STATUS_TABLE_VERSION:
    case ILT_STATUS_REGION_UNREADABLE: return true;
    default: return false;
    }
}

bool list_status(std::int32_t status) {
    return status == 0 || status == static_cast<std::int32_t>(ILT_STATUS_SIGNATURE_MISMATCH) ||
           status == ILT_STATUS_TABLE_VERSION;
}

// A walk answers the number of regions validated (never more than it
// takes), a region status code, or its refusal.
bool walk_answer(std::uint8_t walked) { return walked <= MAX_WALKED_REGIONS || walked >= REGION_STATUS_FC_SOFTROM; }

using InitList = void (*)(std::uint32_t*, std::uint32_t, std::uint16_t);
using CheckList = std::int32_t (*)(const std::uint8_t*, std::uint32_t, const std::uint32_t*, std::uint32_t,
                                   std::uint16_t);
using HeaderCheck = std::int32_t (*)(std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint16_t);

struct ListFamily {
    InitList init;
    std::uint32_t slots;
    CheckList check;
};

constexpr std::array<ListFamily, 5> kLists = {{
    {ILT_InitK4XRegionsToUpdate, ILT_K4X_REGIONS_TO_UPDATE, ValidateILTImageRegionsToUpdate},
    {ILT_InitWennaRegionsToUpdate, ILT_WENNA_REGIONS_TO_UPDATE, ValidateWennaILTImageRegionsToUpdate},
    {ILT_InitDrusaRegionsToUpdate, ILT_DRUSA_REGIONS_TO_UPDATE, ValidateDrusaILTImageRegionsToUpdate},
    {ILT_InitPelkoSecuredOnlineRegionsToUpdate, ILT_PELKO_REGIONS_TO_UPDATE, ValidatePelkoILTImageRegionsToUpdate},
    {ILT_InitVintOnlineRegionsToUpdate, ILT_VINT_REGIONS_TO_UPDATE, ValidateVintILTImageRegionsToUpdate},
}};

constexpr std::array<HeaderCheck, 5> kHeaderChecks = {ValidateILTImageHeader, ValidateWennaILTImageHeader,
                                                      ValidateDrusaILTImageHeader, ValidatePelkoILTImageHeader,
                                                      ValidateVintILTImageHeader};

void header_checks(const Input& in, const std::uint8_t* image, std::uint32_t size) {
    for (const HeaderCheck check : kHeaderChecks)
        require(header_status(check(in.identity.SSDID, in.identity.SSVID, image, size, in.chip_revision)));
}

void regions_to_update(const Input& in, const std::uint8_t* image, std::uint32_t size) {
    for (const ListFamily& family : kLists) {
        std::array<std::uint32_t, kRegionSlots> regions;
        regions.fill(0xA5A5A5A5u);
        // One slot short of the list, then the whole list: the writer keeps
        // to the slots it is given.
        family.init(regions.data(), family.slots - 1, in.chip_revision);
        for (std::size_t i = family.slots - 1; i < regions.size(); ++i) require(regions[i] == 0xA5A5A5A5u);
        regions.fill(0xA5A5A5A5u);
        family.init(regions.data(), family.slots, in.chip_revision);
        require(regions[family.slots] == 0xA5A5A5A5u);
        require(list_status(family.check(image, size, regions.data(), family.slots, in.chip_revision)));
    }
    const std::int32_t fits = ValidateILTRegionLen(image, size, in.region_code, in.flash_region_size);
    require(fits == 0 || fits == ILT_REGION_TOO_LARGE);
}

struct CardTypes {
    std::uint16_t converged;
    std::uint16_t k4x;
    std::uint16_t wenna;
};

CardTypes card_types(const Input& in, const std::uint8_t* image, std::uint32_t size) {
    const auto ssdid = static_cast<std::uint16_t>(in.identity.SSDID);
    const auto ssvid = static_cast<std::uint16_t>(in.identity.SSVID);
    return {ILT_CardTypeList_GetMyCardTypeFromCardList(image, size, ssdid, ssvid),
            ILT_K4XCardTypeList_GetMyCardTypeFromCardList(image, size, ssdid, ssvid),
            ILT_WennaCardTypeList_GetMyCardTypeFromCardList(image, size, ssdid, ssvid)};
}

// The engine's order for each family: count the regions that apply, walk
// them. The walk runs for the looked-up card type and the input's.
void walks(const Input& in, const CardTypes& types, const std::uint8_t* image, std::uint32_t size) {
    const std::uint16_t rev = in.chip_revision;
    for (const std::uint16_t card_type : {in.card_type, types.converged, types.k4x, types.wenna}) {
        const std::uint8_t count = HowManyImagesForCardType(image, size, card_type);
        const std::uint8_t generic = HowManyImagesForCardTypeGeneric(image, size, card_type, rev);
        require(count <= MAX_WALKED_REGIONS && generic <= MAX_WALKED_REGIONS);

        SCnaFlashImageVersions cna{};
        SFlashComponentsVersion fc{};
        require(walk_answer(ValidateImageComponents(image, size, count, card_type, &cna)));
        require(walk_answer(ValidateK4XImageComponents(image, size, count, card_type, &cna, rev)));
        require(walk_answer(ValidateWennaImageComponents(image, size, generic, card_type, &cna, rev)));
        require(walk_answer(ValidateDrusaImageComponents(image, size, generic, card_type, &cna, rev)));
        require(walk_answer(ValidatePelkoImageComponents(image, size, generic, card_type, &cna, in.identity)));
        require(walk_answer(ValidateVintImageComponents(image, size, generic, card_type, &fc, in.identity)));
    }
    SFlashComponentsVersion fc{};
    require(walk_answer(ValidateGenericImageComponents(image, size, &fc, &in.identity)));
}

// The analysis report of every region the table lists.
void component_report(const Input& in, const std::uint8_t* image, std::uint32_t size) {
    const std::uint16_t entries = ILT_Header_GetNumOfRegionEntries(image, size);
    for (std::uint32_t index = 0; index + 1 < entries; ++index) {
        const ILT_Region_t* region = ILT_Region_GetRegionByIndex(image, size, static_cast<std::uint16_t>(index));
        if (region == nullptr) break;
        SFlashComponentsVersion fc{};
        const std::uint32_t status = GetFlashImageComponentVersion(region, image, size, &fc, &in.identity);
        require(status == 0 || (status >= REGION_STATUS_FC_SOFTROM && status <= REGION_STATUS_SIGNATURE));
    }
}

// The stamp writes only into its destination, and all of it or nothing.
void time_stamp(const Input& in, const std::uint8_t* image, std::uint32_t size) {
    const std::uint32_t destination_size = in.stamp_size % (size + 65u);
    std::vector<std::uint8_t> destination(destination_size, 0x5C);
    const std::uint32_t stamped = UdpateTimeStamp(destination.data(), destination_size, image, size);
    require(stamped == 0 || stamped == 1);
    if (stamped == 0) {
        for (const std::uint8_t byte : destination) require(byte == 0x5C);
    } else {
        // The copy holds the whole table, time-stamp entry included.
        const std::uint16_t length = ILT_Header_GetTableLength(image, size);
        const std::uint16_t entries = ILT_Header_GetNumOfRegionEntries(image, size);
        require(entries != 0 && (entries + 1u) * 32u <= length);
        require(length <= size && length <= destination_size);
        for (std::size_t i = length; i < destination.size(); ++i) require(destination[i] == 0x5C);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPrefix) return 0;
    const Input in = read_prefix(data);
    const std::vector<std::uint8_t> original(data + kPrefix, data + size);
    // An exact-size heap copy: the sanitizer sees a read one byte past it.
    const std::vector<std::uint8_t> image(original);
    const auto image_size = static_cast<std::uint32_t>(image.size());
    const std::uint8_t* bytes = image_size == 0 ? nullptr : image.data();

    header_checks(in, bytes, image_size);
    regions_to_update(in, bytes, image_size);
    walks(in, card_types(in, bytes, image_size), bytes, image_size);
    component_report(in, bytes, image_size);
    time_stamp(in, bytes, image_size);

    require(image == original);
    return 0;
}

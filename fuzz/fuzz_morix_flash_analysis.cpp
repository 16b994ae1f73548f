// Fuzzes the image file analysis after the file read: any file bytes go
// through the PLDM package header removal, the chip type's header check,
// the card-type lookup, the component validation and the report of either
// detail level (the layout table's header, region entries and card-type
// lists) for an adapter identity taken from the input. No adapter and no
// file: the step the command runs on the bytes it read.
//
// What must hold: the status is one the analysis gives; a chip type below
// 21 is refused before the image is looked at; status 0 comes only for an
// image with a layout-table signature whose card-type lookup names the
// adapter (the card type stored is that one), and on chip types 25 and 27
// only when the family's header check passes; the version walk over the
// same image answers at most the region entries or 255; nothing is read
// outside the image (the analysis works on an exactly sized copy, so ASan
// sees a step past it).
//
// Input: [chip type][detail][SSVID, LE16][SSDID, LE16][chip revision, LE16]
// [PCI device ID, LE16][file bytes].
#include "../morix/flash/update/src/imageanalysis_build.h"

#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"
#include "morix/imageanalysis.h"
#include "ossimpl_internal.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

namespace {

namespace analysis = morix::flash::analysis;

constexpr std::size_t kHeader = 10;
constexpr char kFileName[] = "fuzz.bin";
constexpr char kModel[] = "BRENIK FUZZ";

using fuzz_input::le16;
using fuzz_input::one_of;
using fuzz_input::require;

std::int32_t family_check(std::uint8_t chip, const SAdapterImageInfo& info, std::span<const std::uint8_t> image) {
    const auto size = static_cast<std::uint32_t>(image.size());
    if (chip == 25) return ValidatePelkoILTImageHeader(info.SSDID, info.SSVID, image.data(), size, info.ChipRevision);
    return ValidateVintILTImageHeader(info.SSDID, info.SSVID, image.data(), size, info.ChipRevision);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The core log lines of thousands of runs would only slow the run down.
    g_bOperateInQuietMode = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    analysis::Adapter adapter;
    adapter.chip_type = data[0];
    const std::int32_t detail = data[1] & 1;
    SAdapterImageInfo& info = adapter.info;
    info.SSVID = le16(data + 2);
    info.SSDID = le16(data + 4);
    info.ChipRevision = le16(data + 6);
    info.PciDeviceId = le16(data + 8);
    std::strncpy(info.Model, kModel, sizeof info.Model - 1);
    const std::span<const std::uint8_t> file(data + kHeader, size - kHeader);

    const std::uint32_t status = analysis::analyze_file_bytes(file, adapter, kFileName, detail);
    require(one_of(status, {0, IMAGE_ANALYSIS_INCOMPATIBLE, IMAGE_ANALYSIS_SHORT_READ, IMAGE_ANALYSIS_NO_MEMORY,
                            IMAGE_ANALYSIS_UNSUPPORTED_CHIP, ILT_STATUS_SIGNATURE_MISMATCH, ILT_STATUS_NO_CARD_TYPE,
                            ILT_STATUS_CHIP_REVISION, ILT_STATUS_TABLE_VERSION, ILT_STATUS_REGION_UNREADABLE}));

    const auto image = analysis::image_in_file(file);
    if (file.empty() || !image) {
        require(status == IMAGE_ANALYSIS_SHORT_READ);
        return 0;
    }
    if (adapter.chip_type < analysis::kFirstAnalysedChip) {
        require(status == IMAGE_ANALYSIS_UNSUPPORTED_CHIP);
        return 0;
    }
    require(status != IMAGE_ANALYSIS_SHORT_READ && status != IMAGE_ANALYSIS_UNSUPPORTED_CHIP);
    // Only the two families with a header check give its statuses.
    const bool checked = adapter.chip_type == 25 || adapter.chip_type == 27;
    if (!checked)
        require(
            one_of(status, {0, IMAGE_ANALYSIS_INCOMPATIBLE, ILT_STATUS_SIGNATURE_MISMATCH, IMAGE_ANALYSIS_NO_MEMORY}));

    const auto image_size = static_cast<std::uint32_t>(image->size());
    if (status == 0) {
        require(ILT_Header_CompareSignature(image->data(), image_size) != 0);
        const std::uint16_t card_type = ILT_WennaCardTypeList_GetMyCardTypeFromCardList(
            image->data(), image_size, static_cast<std::uint16_t>(info.SSDID), static_cast<std::uint16_t>(info.SSVID));
        require(card_type != ILT_CARD_TYPE_NONE && card_type == info.CardType);
        if (checked) require(family_check(adapter.chip_type, info, *image) == 0);
    }

    SFlashComponentsVersion versions{};
    const std::uint8_t walked = ReadImageComponents(image->data(), image_size, &versions, &info);
    const std::uint16_t entries = ILT_Header_GetNumOfRegionEntries(image->data(), image_size);
    require(walked == REGION_WALK_REFUSED || (entries > 0 && walked == static_cast<std::uint8_t>(entries - 1)) ||
            (entries == 0 && walked == 0));
    return 0;
}

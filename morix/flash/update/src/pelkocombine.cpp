// The Pelko family's combined flash buffer: the components of the image
// that belong to this adapter's card type and chip revision, each at its
// image offset through the writer of its region, the FC boot code fitted to
// the adapter, and the image layout table at the start with a fresh time
// stamp. The Pelko updaters write every region from that buffer.
#include "k4xoptionrom_internal.h"
#include "morix_boundary.h"

#include "iltcardtype_internal.h"
#include "iltentry_internal.h"
#include "imageversions_internal.h"
#include "morix/logmessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using morix::ComponentWriter;

// One region code of the family: its writer, the code its failure gives and
// the debug lines around it. `names_card_type`: the "adding" line goes on
// with the entry's card type.
struct PelkoRow {
    std::uint16_t region;
    ComponentWriter writer;
    std::uint8_t failure;
    const char *adding;
    const char *added;
    bool names_card_type;
};

constexpr PelkoRow kPelkoRows[] = {
    {0x9E, ComponentWriter::GenericImageRegion, PELKO_COMBINE_SIGNATURE_FAILED,
     "CombinePelkoImage: Adding signature region...", "CombinePelkoImage: Signature region added.", false},
    {0x07, ComponentWriter::CNAFCoEBootCode, PELKO_COMBINE_BOOT_CODE_FAILED,
     "CombinePelkoImage: Adding FC Bootcode region...", "CombinePelkoImage: FC Bootcode region added.", false},
    // The MPI firmware regions have no code of their own: a writer that
    // cannot copy them fails the walk all the same.
    {0xD3, ComponentWriter::GenericImageRegion, PELKO_COMBINE_FAILED, "CombinePelkoImage: Adding MPI Fw region...,",
     "CombinePelkoImage: MPI Fw region added.", false},
    {0xE1, ComponentWriter::GenericImageRegion, PELKO_COMBINE_FAILED, "CombinePelkoImage: Adding Ext. MPI Fw...",
     "CombinePelkoImage: Ext. MPI Fw added", false},
    {0xD1, ComponentWriter::GenericImageRegion, PELKO_COMBINE_DUV_FIRMWARE_FAILED,
     "CombinePelkoImage: Adding DUV Fw region", "CombinePelkoImage: Duv FW region updated", true},
    {0xD2, ComponentWriter::GenericImageRegion, PELKO_COMBINE_DUV_SOFTROM_FAILED,
     "CombinePelkoImage: Adding DUV Soft ROM region", "CombinePelkoImage: Duv Soft ROM region updated", true},
    {0x66, ComponentWriter::GenericImageRegion, PELKO_COMBINE_TRUNKING_DUV_FAILED,
     "CombinePelkoImage: Adding Trunking Duv Fw region...", "CombinePelkoImage: Trunking Duv Fw added.", false},
    {0x01, ComponentWriter::CNAFirmware, PELKO_COMBINE_RISC_FIRMWARE_FAILED, "CombinePelkoImage: Adding FC Risc Fw...",
     "CombinePelkoImage: FC Risc Fw added.", false},
};

}  // namespace

namespace morix {

std::uint8_t combine_pelko_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                                 std::span<const std::uint8_t> image, const SAdapterImageInfo &info) {
    const std::uint16_t region = entry.regionCode;
    const std::uint16_t card_type = entry.swapModeCardType;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombinePelkoImage: fcDeviceID=0x%x", info.PciDeviceId);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombinePelkoImage: ChipRevision=0x%x", info.ChipRevision);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombinePelkoImage: SwapModeCardType=0x%x", card_type);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombinePelkoImage: RegionType=0x%x, region ChipRevision=0x%x (adapter 0x%x)",
                   region, entry.chipRevision, info.ChipRevision);

    const PelkoRow *row = region_row(kPelkoRows, region);
    if (row == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombinePelkoImage: Unrecognized Image region 0x%X...", region);
        return 0;
    }
    if (row->names_card_type)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s for card type %d (0x%x)", row->adding, card_type, card_type);
    else
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", row->adding);

    if (write_image_component(row->writer, flash, image, entry, info.PciDeviceId, info) != COMPONENT_WRITTEN)
        return row->failure;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", row->added);
    return 0;
}

std::uint16_t combine_applying_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                          std::uint16_t card_type, std::optional<std::uint16_t> chip_revision,
                                          const char *who,
                                          const std::function<std::uint8_t(const ILT_Region_t &)> &combine_one) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: cardtype %d", who, card_type);
    const std::uint32_t image_size = morix::length32(image.size());
    // The last entry is the time stamp, never a component.
    const std::uint32_t entries = ILT_Header_GetNumOfRegionEntries(image.data(), image_size);
    std::uint16_t combined = 0;
    for (std::uint32_t i = 0; i + 1 < entries; ++i) {
        const ILT_Region_t *entry =
            ILT_Region_GetRegionByIndex(image.data(), image_size, static_cast<std::uint16_t>(i));
        if (entry == nullptr) {
            // The table counts more entries than the image holds: nothing
            // of it can be trusted to describe what is written.
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: region entry %u past the image!", who, i);
            return PELKO_COMBINE_FAILED;
        }
        if (CardTypeComapre(entry->swapModeCardType, card_type) == 0 ||
            (chip_revision && HwRevComapre(*chip_revision, entry->chipRevision) == 0))
            continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Region 0x%X Card type 0x%X", who, entry->regionCode,
                       entry->swapModeCardType);
        if (const std::uint8_t result = combine_one(*entry); result != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%X failed (%u)!", who, entry->regionCode, result);
            return result;
        }
        ++combined;
    }
    // Without the table the buffer would reach flash with zeros where the
    // adapter looks for its layout: the walk fails instead.
    if (UdpateTimeStamp(flash.data(), morix::length32(flash.size()), image.data(), image_size) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: the image layout table cannot be copied!", who);
        return PELKO_COMBINE_FAILED;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: combined/updated %d images for cardtype %d", who, combined, card_type);
    return combined;
}

std::uint8_t combine_image_c(CombineImageFn combine, const char *who, std::uint8_t *flash, std::uint32_t flash_size,
                             const ILT_Region_t *entry, const std::uint8_t *image, std::uint32_t image_size,
                             const SAdapterImageInfo &info) {
    if (flash == nullptr || entry == nullptr || image == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: no buffer or region entry!", who);
        return PELKO_COMBINE_FAILED;
    }
    return combine(std::span(flash, flash_size), *entry, std::span(image, image_size), info);
}

std::uint16_t combine_components_c(
    const char *who, std::uint8_t *flash, std::uint32_t flash_size, const std::uint8_t *image, std::uint32_t image_size,
    const std::function<std::uint16_t(std::span<std::uint8_t>, std::span<const std::uint8_t>)> &walk) {
    if (flash == nullptr || image == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: no buffer!", who);
        return PELKO_COMBINE_FAILED;
    }
    return walk(std::span(flash, flash_size), std::span(image, image_size));
}

std::uint16_t combine_pelko_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                       std::uint16_t card_type, std::uint16_t chip_revision,
                                       const SAdapterImageInfo &info) {
    return combine_applying_components(
        flash, image, card_type, chip_revision, "CombinePelkoImageComponentsInBuffer",
        [&](const ILT_Region_t &entry) { return combine_pelko_image(flash, entry, image, info); });
}

}  // namespace morix

extern "C" {

uint8_t CombinePelkoImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry, const uint8_t *image,
                          uint32_t image_size, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, PELKO_COMBINE_FAILED>>([&]() -> uint8_t {
        return morix::combine_image_c(morix::combine_pelko_image, "CombinePelkoImage", flash, flash_size, entry, image,
                                      image_size, info);
    });
}

uint16_t CombinePelkoImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                             uint32_t image_size, uint16_t /*count*/, uint16_t card_type,
                                             uint16_t chip_revision, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, PELKO_COMBINE_FAILED>>([&]() -> uint16_t {
        return morix::combine_components_c("CombinePelkoImageComponentsInBuffer", flash, flash_size, image, image_size,
                                           [&](std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
                                               return morix::combine_pelko_components(buffer, bytes, card_type,
                                                                                      chip_revision, info);
                                           });
    });
}

}  // extern "C"

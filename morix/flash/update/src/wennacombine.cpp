// The Wenna family's combined flash buffer: the components of the image
// that belong to this adapter's card type and chip revision, each at its
// image offset through the writer of its region, the boot code fitted for
// the PCI function it boots, and the image layout table at the start with a
// fresh time stamp. The Wenna update writes every region from that buffer.
#include "wennacombine_internal.h"
#include "morix_boundary.h"

#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"

#include <cstdint>
#include <span>

namespace {

using morix::ComponentWriter;

// One region code of the family: its writer, the PCI function its boot code
// is fitted for (0: no boot code), the code its failure gives and the
// component's name in the debug lines around it.
struct WennaRow {
    std::uint16_t region;
    ComponentWriter writer;
    std::uint16_t device_id;
    std::uint8_t failure;
    const char *name;
};

constexpr std::uint16_t kCrbInit = 0x70;

constexpr WennaRow kWennaRows[] = {
    {0x2E, ComponentWriter::CNANICBootCode, WENNA_NIC_DEVICE_ID, WENNA_COMBINE_NIC_FAILED, "NIC Bootcode"},
    {0xA2, ComponentWriter::CNAFCoEBootCode, WENNA_FCOE_DEVICE_ID, WENNA_COMBINE_FCOE_FAILED, "FCOE Bootcode"},
    {0x4F, ComponentWriter::CNAiSCSIBootCode, WENNA_ISCSI_DEVICE_ID, WENNA_COMBINE_ISCSI_FAILED, "iSCSI Bootcode"},
    // The FC function's boot code is fitted as FCoE boot code is, for its
    // own device.
    {0x07, ComponentWriter::CNAFCoEBootCode, WENNA_FC_DEVICE_ID, WENNA_COMBINE_FCOE_FAILED, "FC Bootcode"},
    {0x97, ComponentWriter::CNAFirmware, 0, WENNA_COMBINE_FIRMWARE_FAILED, "Firmware"},
    {kCrbInit, ComponentWriter::CNACRBInitRegion, 0, WENNA_COMBINE_NIC_FAILED, "CRBINIT"},
    {0x72, ComponentWriter::CNABootLoaderRegion, 0, WENNA_COMBINE_NIC_FAILED, "Bootloader"},
    {0x73, ComponentWriter::CNAVarnickRegion, 0, WENNA_COMBINE_NIC_FAILED, "Varnick"},
    {0x01, ComponentWriter::CNAFirmware, 0, WENNA_COMBINE_FIRMWARE_FAILED, "FC Firmware"},
    {0xA4, ComponentWriter::CNAFirmware, 0, WENNA_COMBINE_FIRMWARE_FAILED, "FCoE Firmware"},
};

// CRBInit is tied to the chip: an entry of revision 0 fits every adapter,
// any other only the record's revision. The walk has already compared the
// entry with the revision it was given; this compares it with the record's.
bool crbinit_applies(const ILT_Region_t &entry, const SAdapterImageInfo &info) {
    if (entry.chipRevision == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: Updating CRBINIT (ChipRev=0x%x)...", entry.chipRevision);
        return true;
    }
    if (entry.chipRevision == info.ChipRevision) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: Updating CRBINIT...");
        return true;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: CRBINIT of chip revision 0x%x left out (adapter 0x%x)",
                   entry.chipRevision, info.ChipRevision);
    return false;
}

}  // namespace

namespace morix {

std::uint8_t combine_wenna_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                                 std::span<const std::uint8_t> image, const SAdapterImageInfo &info) {
    const std::uint16_t region = entry.regionCode;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: Region no=0x%x image chipRev=0x%x", region,
                   entry.chipRevision);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: Region no=0x%x adapter chipRev=0x%x", region,
                   info.ChipRevision);

    const WennaRow *row = morix::region_row(kWennaRows, region);
    if (row == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: Unrecognized Image Type...\n");
        return 0;
    }
    if (row->region == kCrbInit) {
        if (!crbinit_applies(entry, info)) return 0;
    } else {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: Updating %s...", row->name);
    }

    if (write_image_component(row->writer, flash, image, entry, row->device_id, info) != COMPONENT_WRITTEN)
        return row->failure;
    if (row->region == kCrbInit)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: CRBINIT Updated to updateBuffer");
    else
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: %s updated", row->name);
    return 0;
}

std::uint16_t combine_wenna_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                       std::uint16_t card_type, std::uint16_t chip_revision,
                                       const SAdapterImageInfo &info) {
    static_assert(WENNA_COMBINE_FAILED == PELKO_COMBINE_FAILED, "one failure code for the shared walk");
    return combine_applying_components(
        flash, image, card_type, chip_revision, "CombineWennaImageComponentsInBuffer",
        [&](const ILT_Region_t &entry) { return combine_wenna_image(flash, entry, image, info); });
}

}  // namespace morix

extern "C" {

uint8_t CombineWennaImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry, const uint8_t *image,
                          uint32_t image_size, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, WENNA_COMBINE_FAILED>>([&]() -> uint8_t {
        return morix::combine_image_c(morix::combine_wenna_image, "CombineWennaImage", flash, flash_size, entry, image,
                                      image_size, info);
    });
}

uint16_t CombineWennaImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                             uint32_t image_size, uint16_t /*count*/, uint16_t card_type,
                                             uint16_t chip_revision, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, WENNA_COMBINE_FAILED>>([&]() -> uint16_t {
        return morix::combine_components_c("CombineWennaImageComponentsInBuffer", flash, flash_size, image, image_size,
                                           [&](std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
                                               return morix::combine_wenna_components(buffer, bytes, card_type,
                                                                                      chip_revision, info);
                                           });
    });
}

}  // extern "C"

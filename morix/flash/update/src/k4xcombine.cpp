// The K4X family's combined flash buffer: the components of the image that
// belong to this adapter's card type, each at its image offset through the
// writer of its region, the boot code fitted for the PCI function it boots
// and followed by a valid flash layout table locator, and the image layout
// table at the start with a fresh time stamp. The K4X update writes its
// regions from that buffer.
#include "k4xcombine_internal.h"
#include "morix_boundary.h"

#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"

#include <cstdint>
#include <span>

namespace {

using morix::ComponentWriter;

// One region code of the family: its writer, the PCI function a boot-code
// writer fits the images for (0 for the writers that take none) and the
// code its failure gives.
struct K4XRow {
    std::uint16_t region;
    ComponentWriter writer;
    std::uint16_t device_id;
    std::uint8_t failure;
};

constexpr K4XRow kK4XRows[] = {
    {0x07, ComponentWriter::K4XFCoEBootCode, K4X_FCOE_DEVICE_ID, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x2E, ComponentWriter::K4XNICBootCode, 0, K4X_COMBINE_COMPONENT_FAILED},
    {0x4F, ComponentWriter::K4XiSCSIBootCode, K4X_ISCSI_DEVICE_ID, K4X_COMBINE_ISCSI_BOOT_CODE_FAILED},
    {0x70, ComponentWriter::CNACRBInitRegion, 0, K4X_COMBINE_COMPONENT_FAILED},
    {0x71, ComponentWriter::K4XBoardConfigRegion, 0, K4X_COMBINE_COMPONENT_FAILED},
    {0x72, ComponentWriter::CNABootLoaderRegion, 0, K4X_COMBINE_COMPONENT_FAILED},
    {0x73, ComponentWriter::CNAVarnickRegion, 0, K4X_COMBINE_COMPONENT_FAILED},
    {0x74, ComponentWriter::CNAFirmware, 0, K4X_COMBINE_FIRMWARE_FAILED},
    // Boot code of the eight PCI functions: two NIC, two NIC partitions,
    // two iSCSI, two FCoE.
    {0x78, ComponentWriter::K4XNICBootCode, 0, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x79, ComponentWriter::K4XNICBootCode, 0, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x7A, ComponentWriter::K4XNICPartition, 0, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x7B, ComponentWriter::K4XNICPartition, 0, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x7C, ComponentWriter::K4XiSCSIBootCode, K4X_ISCSI_DEVICE_ID, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x7D, ComponentWriter::K4XiSCSIBootCode, K4X_ISCSI_DEVICE_ID, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x7E, ComponentWriter::K4XFCoEBootCode, K4X_FCOE_DEVICE_ID, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x7F, ComponentWriter::K4XFCoEBootCode, K4X_FCOE_DEVICE_ID, K4X_COMBINE_BOOT_CODE_FAILED},
    {0x97, ComponentWriter::CNAFirmware, 0, K4X_COMBINE_FIRMWARE_FAILED},
};

}  // namespace

namespace morix {

std::uint8_t combine_k4x_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                               std::span<const std::uint8_t> image, const SAdapterImageInfo &info) {
    const std::uint16_t region = entry.regionCode;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineK4XImage: Region no=0x%x chipRev=0x%x", region, entry.chipRevision);

    const K4XRow *row = morix::region_row(kK4XRows, region);
    if (row == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineK4XImage: Unrecognized Image Type...");
        return 0;
    }
    if (write_image_component(row->writer, flash, image, entry, row->device_id, info) != COMPONENT_WRITTEN)
        return row->failure;
    return 0;
}

// The walk of the dual-image families (combine_applying_components) also
// drops entries of another chip revision; the K4X walk must not, since its
// update picks the firmware of the adapter's revision from the combined
// buffer and checks CRBInit's revision itself.
std::uint16_t combine_k4x_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                     std::uint16_t card_type, const SAdapterImageInfo &info) {
    return combine_applying_components(
        flash, image, card_type, std::nullopt, "CombineK4XImageComponentsInBuffer",
        [&](const ILT_Region_t &entry) { return combine_k4x_image(flash, entry, image, info); });
}

}  // namespace morix

static_assert(K4X_COMBINE_FAILED == PELKO_COMBINE_FAILED, "one failure code for the shared walk");

extern "C" {

uint8_t CombineK4XImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry, const uint8_t *image,
                        uint32_t image_size, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, K4X_COMBINE_FAILED>>([&]() -> uint8_t {
        return morix::combine_image_c(morix::combine_k4x_image, "CombineK4XImage", flash, flash_size, entry, image,
                                      image_size, info);
    });
}

uint16_t CombineK4XImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                           uint32_t image_size, uint16_t card_type, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, K4X_COMBINE_FAILED>>([&]() -> uint16_t {
        return morix::combine_components_c("CombineK4XImageComponentsInBuffer", flash, flash_size, image, image_size,
                                           [&](std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
                                               return morix::combine_k4x_components(buffer, bytes, card_type, info);
                                           });
    });
}

}  // extern "C"

// The Drusa family's combined flash buffer: the components of the image that
// belong to this adapter's card type and chip revision, each at its image
// offset through the writer of its region; the boot code handed over for
// the family's own NIC, FCoE and iSCSI functions; the reset sequence and
// the mini-dump templates as they stand; and the image layout table at the
// start with a fresh time stamp. The Drusa update writes its regions from
// that buffer.
#include "drusacombine_internal.h"
#include "morix_boundary.h"

#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"

#include <cstdint>
#include <span>

namespace {

using morix::ComponentWriter;

// The reset sequence and the mini-dump templates are opaque to us: copied,
// never read.
enum class Writer { Component, ResetSequence, MiniDumpTemplates };

// One region code of the family: its writer, the PCI function a boot-code
// writer fits the images for, the code its failure gives and the debug
// lines around it.
struct DrusaRow {
    std::uint16_t region;
    Writer writer;
    ComponentWriter component;  // for Writer::Component
    std::uint16_t device_id;    // 0: the writer takes none
    std::uint8_t failure;
    const char *adding;
    const char *added;
};

constexpr DrusaRow kDrusaRows[] = {
    {0x2E, Writer::Component, ComponentWriter::CNANICBootCode, DRUSA_NIC_DEVICE_ID, DRUSA_COMBINE_NIC_FAILED,
     "CombineDrusaImage: Updating NIC Bootcode...", "CombineDrusaImage: NIC Bootcode updated"},
    {0xA2, Writer::Component, ComponentWriter::CNAFCoEBootCode, DRUSA_FCOE_DEVICE_ID,
     DRUSA_COMBINE_FCOE_BOOT_CODE_FAILED, "CombineDrusaImage: Updating FCOE Bootcode...",
     "CombineDrusaImage: FCOE Bootcode updated"},
    {0x4F, Writer::Component, ComponentWriter::CNAiSCSIBootCode, DRUSA_ISCSI_DEVICE_ID,
     DRUSA_COMBINE_ISCSI_BOOT_CODE_FAILED, "CombineDrusaImage: Updating iSCSI Bootcode...",
     "CombineDrusaImage: iSCSI Bootcode updated"},
    {0xB1, Writer::ResetSequence, ComponentWriter::GenericImageRegion, 0, DRUSA_COMBINE_RESET_SEQUENCE_FAILED,
     "CombineDrusaImage: Updating Reset Sequence...", "CombineDrusaImage: Reset Sequence updated"},
    {0x97, Writer::Component, ComponentWriter::CNAFirmware, 0, DRUSA_COMBINE_FIRMWARE_FAILED,
     "CombineDrusaImage: Updating Firmware...", "CombineDrusaImage: Firmware updated"},
    // CRBInit has its own "adding" lines, by the entry's chip revision.
    {0x70, Writer::Component, ComponentWriter::CNACRBInitRegion, 0, DRUSA_COMBINE_NIC_FAILED, nullptr,
     "CombineDrusaImage: CRBINIT Updated to updateBuffer"},
    {0x72, Writer::Component, ComponentWriter::CNABootLoaderRegion, 0, DRUSA_COMBINE_NIC_FAILED,
     "CombineDrusaImage: Updating BootLoader...", "CombineDrusaImage: BootLoader updated"},
    {0x73, Writer::Component, ComponentWriter::CNAVarnickRegion, 0, DRUSA_COMBINE_NIC_FAILED,
     "CombineDrusaImage: Updating Varnick...", "CombineDrusaImage: Varnick updated"},
    {0xA3, Writer::MiniDumpTemplates, ComponentWriter::GenericImageRegion, 0, DRUSA_COMBINE_MINI_DUMP_FAILED,
     "CombineDrusaImage: Updating mini dump templates...", "CombineDrusaImage: mini dump templates updated"},
    // Combined though the update never writes it.
    {0xA4, Writer::Component, ComponentWriter::CNAFirmware, 0, DRUSA_COMBINE_FIRMWARE_FAILED,
     "CombineDrusaImage: Updating FCoE Firmware...", "CombineDrusaImage: FCoE Firmware updated"},
};

constexpr std::uint16_t kCrbInit = 0x70;

// A plain copy within both buffers under the writer's own name.
int copy_as_it_stands(const char *writer, std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                      const ILT_Region_t &entry) {
    if (morix::write_image_component(ComponentWriter::GenericImageRegion, flash, image, entry, 0,
                                     SAdapterImageInfo{}) != COMPONENT_WRITTEN) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: failed!", writer);
        return COMPONENT_FAILED;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Finished!", writer);
    return COMPONENT_WRITTEN;
}

int run_writer(const DrusaRow &row, std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
               const ILT_Region_t &entry, const SAdapterImageInfo &info) {
    switch (row.writer) {
    case Writer::Component:
        return morix::write_image_component(row.component, flash, image, entry, row.device_id, info);
    case Writer::ResetSequence: return copy_as_it_stands("UpdateResetSequence", flash, image, entry);
    case Writer::MiniDumpTemplates: return copy_as_it_stands("UpdateMiniDumpTemplates", flash, image, entry);
    }
    return COMPONENT_FAILED;
}

int copy_c(const char *writer, uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
           const ILT_Region_t *entry) {
    if (flash == nullptr || image == nullptr || entry == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: no buffer or region entry!", writer);
        return COMPONENT_FAILED;
    }
    return copy_as_it_stands(writer, std::span(flash, flash_size), std::span(image, image_size), *entry);
}

}  // namespace

namespace morix {

std::uint8_t combine_drusa_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                                 std::span<const std::uint8_t> image, const SAdapterImageInfo &info) {
    const std::uint16_t region = entry.regionCode;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineDrusaImage: Region no=0x%x image chipRev=0x%x", region,
                   entry.chipRevision);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineDrusaImage: Region no=0x%x adapter chipRev=0x%x", region,
                   info.ChipRevision);

    const DrusaRow *row = morix::region_row(kDrusaRows, region);
    if (row == nullptr) {
        // FC boot code and FC firmware included: a Drusa adapter has neither.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineWennaImage: Unrecognized Image Type...\n");
        return 0;
    }
    if (region == kCrbInit) {
        // CRBInit is chip-specific: only a generic one or the adapter's own.
        if (entry.chipRevision == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineDrusaImage: Updating CRBINIT (ChipRev=0x%x)...",
                           entry.chipRevision);
        } else if (entry.chipRevision == info.ChipRevision) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineDrusaImage: Updating CRBINIT...");
        } else {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineDrusaImage: CRBINIT of chipRev=0x%x left out",
                           entry.chipRevision);
            return 0;
        }
    } else {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", row->adding);
    }
    if (run_writer(*row, flash, image, entry, info) != COMPONENT_WRITTEN) return row->failure;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", row->added);
    return 0;
}

std::uint16_t combine_drusa_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                       std::uint16_t card_type, std::uint16_t chip_revision,
                                       const SAdapterImageInfo &info) {
    static_assert(DRUSA_COMBINE_FAILED == PELKO_COMBINE_FAILED, "one failure code for the shared walk");
    return combine_applying_components(flash, image, card_type, chip_revision, "CombineDrusaImageComponentsInBuffer",
                                       [&](const ILT_Region_t &entry) {
                                           const std::uint8_t result = combine_drusa_image(flash, entry, image, info);
                                           if (result != 0)
                                               TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                                                              "CombineDrusaImageComponentsInBuffer: "
                                                              "CombineWennaImage failed!");
                                           return result;
                                       });
}

}  // namespace morix

extern "C" {

int UpdateResetSequence(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                        const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>(
        [&]() -> int { return copy_c("UpdateResetSequence", flash, flash_size, image, image_size, entry); });
}

int UpdateMiniDumpTemplates(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                            const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>(
        [&]() -> int { return copy_c("UpdateMiniDumpTemplates", flash, flash_size, image, image_size, entry); });
}

uint8_t CombineDrusaImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry, const uint8_t *image,
                          uint32_t image_size, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, DRUSA_COMBINE_FAILED>>([&]() -> uint8_t {
        return morix::combine_image_c(morix::combine_drusa_image, "CombineDrusaImage", flash, flash_size, entry, image,
                                      image_size, info);
    });
}

uint16_t CombineDrusaImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                             uint32_t image_size, uint16_t /*count*/, uint16_t card_type,
                                             uint16_t chip_revision, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, DRUSA_COMBINE_FAILED>>([&]() -> uint16_t {
        return morix::combine_components_c("CombineDrusaImageComponentsInBuffer", flash, flash_size, image, image_size,
                                           [&](std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
                                               return morix::combine_drusa_components(buffer, bytes, card_type,
                                                                                      chip_revision, info);
                                           });
    });
}

}  // extern "C"

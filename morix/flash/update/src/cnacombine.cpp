// The first converged family's combined flash buffer: the components of the
// image whose card type applies to the adapter, each at its image offset
// through the writer of its region, the FCoE boot code fitted to the
// adapter, and the image layout table at the start with a fresh time stamp.
// The family's update writes every region from that buffer.
//
// The family's writers do what shared writers already do (a plain copy; a
// copy with the locator check behind the chain; a copy fitted for a device
// and then checked the same way), so each is a name over one of those.
#include "cnacombine_internal.h"
#include "morix_boundary.h"

#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"

#include <cstdint>
#include <span>

namespace {

using morix::ComponentWriter;

// A writer of the family: its name in the log and the shared steps it runs.
struct CnaWriter {
    const char *name;
    ComponentWriter steps;
};

constexpr CnaWriter kFirmware{"UpdateFirmware", ComponentWriter::CNAFirmware};
constexpr CnaWriter kMpiConfigParams{"UpdateMPIConfigParams", ComponentWriter::GenericImageRegion};
constexpr CnaWriter kNicBootCode{"UpdateNICBootCode", ComponentWriter::K4XNICBootCode};
constexpr CnaWriter kFCoEBootCode{"UpdateFCoEBootCode", ComponentWriter::K4XFCoEBootCode};

int run_writer(const CnaWriter &writer, std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
               const ILT_Region_t &entry, std::uint16_t device_id, const SAdapterImageInfo &info) {
    if (morix::write_image_component(writer.steps, flash, image, entry, device_id, info) != COMPONENT_WRITTEN) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%X not combined!", writer.name, entry.regionCode);
        return COMPONENT_FAILED;
    }
    return COMPONENT_WRITTEN;
}

int run_writer_c(const CnaWriter &writer, uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                 uint32_t image_size, const ILT_Region_t *entry, std::uint16_t device_id,
                 const SAdapterImageInfo &info) {
    if (flash == nullptr || image == nullptr || entry == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: no buffer or region entry!", writer.name);
        return COMPONENT_FAILED;
    }
    return run_writer(writer, std::span(flash, flash_size), std::span(image, image_size), *entry, device_id, info);
}

// One region code of the family: its writer and the code its failure gives.
struct CnaRow {
    std::uint16_t region;
    const char *component;
    const CnaWriter *writer;
    std::uint8_t failure;
};

// The plain copies cannot fail on a sound image; one that lies outside a
// buffer fails the walk all the same rather than count as combined.
constexpr CnaRow kCnaRows[] = {
    {0x2E, "NIC boot code", &kNicBootCode, CNA_COMBINE_NIC_BOOT_CODE_FAILED},
    {0x41, "MPI config params", &kMpiConfigParams, CNA_COMBINE_FAILED},
    {0x45, "EDC PHY firmware", &kFirmware, CNA_COMBINE_FAILED},
    {0x40, "MPI RISC firmware", &kFirmware, CNA_COMBINE_FAILED},
    {0x07, "FCoE boot code", &kFCoEBootCode, CNA_COMBINE_FCOE_BOOT_CODE_FAILED},
    {0x01, "FCoE firmware", &kFirmware, CNA_COMBINE_FAILED},
};

constexpr const char *kWalk = "CombineImageComponentsInBuffer";

}  // namespace

namespace morix {

std::uint8_t combine_cna_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                               std::span<const std::uint8_t> image, const SAdapterImageInfo &info) {
    const std::uint16_t region = entry.regionCode;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineImage: RegionType=0x%x, SwapModeCardType=0x%x", region,
                   entry.swapModeCardType);
    const CnaRow *row = morix::region_row(kCnaRows, region);
    if (row == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineImage: Unrecognized image type 0x%X...", region);
        return 0;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineImage: Adding %s...", row->component);
    // The boot images are fitted for the FCoE function whatever the record
    // names: this family's update leaves the record's device ID unset.
    if (run_writer(*row->writer, flash, image, entry, CNA_FCOE_DEVICE_ID, info) != COMPONENT_WRITTEN)
        return row->failure;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineImage: %s added.", row->component);
    return 0;
}

// Not the dual-image families' walk: this family's entries are taken by
// card type alone, whatever chip revision they name.
std::uint16_t combine_cna_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                     std::uint16_t card_type, const SAdapterImageInfo &info) {
    return combine_applying_components(flash, image, card_type, std::nullopt, kWalk, [&](const ILT_Region_t &entry) {
        return combine_cna_image(flash, entry, image, info);
    });
}

}  // namespace morix

static_assert(CNA_COMBINE_FAILED == PELKO_COMBINE_FAILED, "one failure code for the shared walk");

extern "C" {

int UpdateFirmware(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                   const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return run_writer_c(kFirmware, flash, flash_size, image, image_size, entry, 0, SAdapterImageInfo{});
    });
}

int UpdateMPIConfigParams(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                          const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return run_writer_c(kMpiConfigParams, flash, flash_size, image, image_size, entry, 0, SAdapterImageInfo{});
    });
}

int UpdateNICBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                      const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return run_writer_c(kNicBootCode, flash, flash_size, image, image_size, entry, 0, SAdapterImageInfo{});
    });
}

int UpdateFCoEBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                       const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return run_writer_c(kFCoEBootCode, flash, flash_size, image, image_size, entry, device_id, info);
    });
}

uint8_t CombineImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry, const uint8_t *image,
                     uint32_t image_size, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, CNA_COMBINE_FAILED>>([&]() -> uint8_t {
        return morix::combine_image_c(morix::combine_cna_image, "CombineImage", flash, flash_size, entry, image,
                                      image_size, info);
    });
}

uint16_t CombineImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                        uint16_t /*count*/, uint16_t card_type, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, CNA_COMBINE_FAILED>>([&]() -> uint16_t {
        return morix::combine_components_c(kWalk, flash, flash_size, image, image_size,
                                           [&](std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
                                               return morix::combine_cna_components(buffer, bytes, card_type, info);
                                           });
    });
}

}  // extern "C"

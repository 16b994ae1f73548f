// The image component writers: one component of a multi-boot image copied
// to its own offset in the combined flash buffer and, for boot code, fitted
// to the adapter. The writers differ only in what follows the copy, so each
// is a row of one table and one body runs them all.
#include "k4xoptionrom_internal.h"
#include "morix_boundary.h"

#include "biosutils_internal.h"
#include "flt_internal.h"
#include "morix/logmessage.h"
#include "pciheader_internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace {

using morix::ComponentWriter;

// The PCI headers a writer rewrites in the copied boot code.
enum class Fitting {
    // With this value the device ID and adapter record leave the copied bytes unchanged.
    None,
    AllImages,  // UpdateAllPciHeaders
    Iscsi,      // UpdateiSCSIPciHeaders
};

// The table fills these fields by position, and the three trailing flags share one type, so a
// swapped pair compiles without complaint. A row can only switch steps on or off; their order is
// fixed in run_writer.
struct WriterSteps {
    ComponentWriter writer;
    const char *name;
    Fitting fitting;
    bool locator;               // the flash layout table locator must follow the chain
    bool logs_fitting_failure;  // the iSCSI writers fail silently
    bool logs_device;           // the NIC boot code names the device it was given
};

// The writer table, in the order of ComponentWriter.
constexpr WriterSteps kWriters[] = {
    {ComponentWriter::CNAFirmware, "UpdateCNAFirmware", Fitting::None, false, false, false},
    {ComponentWriter::K4XFCoEBootCode, "UpdateK4XFCoEBootCode", Fitting::AllImages, true, true, false},
    {ComponentWriter::CNAFCoEBootCode, "UpdateCNAFCoEBootCode", Fitting::AllImages, false, true, false},
    {ComponentWriter::K4XNICBootCode, "UpdateK4XNICBootCode", Fitting::None, true, false, false},
    {ComponentWriter::CNANICBootCode, "UpdateCNANICBootCode", Fitting::None, false, false, true},
    {ComponentWriter::K4XNICPartition, "UpdateK4XNICPartition", Fitting::None, false, false, false},
    {ComponentWriter::K4XiSCSIBootCode, "UpdateK4XiSCSIBootCode", Fitting::Iscsi, true, false, false},
    {ComponentWriter::CNAiSCSIBootCode, "UpdateCNAiSCSIBootCode", Fitting::Iscsi, false, false, false},
    {ComponentWriter::CNACRBInitRegion, "UpdateCNACRBInitRegion", Fitting::None, false, false, false},
    {ComponentWriter::CNAVarnickRegion, "UpdateCNAVarnickRegion", Fitting::None, false, false, false},
    {ComponentWriter::K4XBoardConfigRegion, "UpdateK4XBoardConfigRegion", Fitting::None, false, false, false},
    {ComponentWriter::CNABootLoaderRegion, "UpdateCNABootLoaderRegion", Fitting::None, false, false, false},
    {ComponentWriter::GenericImageRegion, "UpdateGenericImageRegion", Fitting::None, false, false, false},
};

// steps_of indexes the table by enumerator value, so a misplaced row would run another component's
// steps. The count check takes GenericImageRegion as the last enumerator: its value is 12 and the
// table has 13 rows. An enumerator added after it must move this check along, since the assertion
// would still hold without its row.
constexpr bool table_in_enum_order() {
    for (std::size_t i = 0; i < std::size(kWriters); ++i)
        if (static_cast<std::size_t>(kWriters[i].writer) != i) return false;
    return std::size(kWriters) == static_cast<std::size_t>(ComponentWriter::GenericImageRegion) + 1;
}
static_assert(table_in_enum_order(), "one writer row per ComponentWriter, in its order");

// Does no range check. write_image_component tests the value first, and write_c passes only the
// constants named by the C functions below.
const WriterSteps &steps_of(ComponentWriter writer) { return kWriters[static_cast<std::size_t>(writer)]; }

// Produced only after the range check has passed, so both numbers can index either buffer.
struct Placement {
    std::size_t offset;
    std::size_t length;
};

// Where the entry puts its component, when it lies within both buffers.
std::optional<Placement> placement(const ILT_Region_t &entry, std::size_t flash_size, std::size_t image_size) {
    // Both values are widened to 64 bits before the range check and narrowed to size_t only once
    // they are known to fit.
    const std::uint64_t offset = HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh);
    const std::uint64_t length = HLPR_GetDoubleWord(entry.lengthLow, entry.lengthHigh);
    // One offset serves as both source and destination, so the smaller buffer sets the limit. With
    // a flash buffer of 0x1000 bytes and an image of 0x800, a component at 0x700 of 0x200 bytes
    // would end at 0x900 and is refused, although the flash buffer has room for it.
    if (!morix::inside(offset, length, std::min(flash_size, image_size))) return std::nullopt;
    return Placement{static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
}

// The record's model text, terminated even when it fills its array.
std::array<char, ADAPTER_IMAGE_INFO_MODEL_SIZE + 1> model_text(const SAdapterImageInfo &info) {
    // The array starts as zeros and has one byte more than the model size. The copy stops at the
    // first zero or at the end of Model, so the last byte stays zero and the result can be passed
    // as a C string.
    std::array<char, ADAPTER_IMAGE_INFO_MODEL_SIZE + 1> text{};
    std::memcpy(text.data(), info.Model, strnlen(info.Model, sizeof info.Model));
    return text;
}

// Rewrites the chain in place and hands back the header function's own code, which run_writer
// takes as success only when it is zero. The model text is a local copy that lives until that call
// returns.
std::uint32_t fit_boot_code(Fitting fitting, std::span<std::uint8_t> chain, std::uint16_t device_id,
                            const SAdapterImageInfo &info) {
    const auto model = model_text(info);
    // Only the low 16 bits of each subsystem ID are passed on: a field holding 0x15678 would give
    // 0x5678.
    const auto ssvid = static_cast<std::uint16_t>(info.SSVID & 0xFFFFu);
    const auto ssdid = static_cast<std::uint16_t>(info.SSDID & 0xFFFFu);
    // Anything but Iscsi selects UpdateAllPciHeaders, None included, so the caller has to rule out
    // None before coming here.
    const auto fit = fitting == Fitting::Iscsi ? UpdateiSCSIPciHeaders : UpdateAllPciHeaders;
    // The three IDs are all 16-bit values, so the compiler would not notice a changed order:
    // subsystem vendor, subsystem device, then PCI device.
    return fit(chain.data(), morix::length32(chain.size()), ssvid, ssdid, device_id, model.data());
}

// The locator after the copied chain, read within the component: a chain
// whose end is not found there passes.
bool locator_follows(std::span<const std::uint8_t> chain) {
    const std::uint8_t *end = GetBootCodeEnd(chain.data(), morix::length32(chain.size()));
    if (end == nullptr) return true;
    // The end pointer becomes an offset from the start of the component, not of the flash buffer.
    // For a component at 0x2000 whose chain ends at buffer offset 0x2600, the value passed is
    // 0x600.
    return morix::locator_after_boot_code(chain, static_cast<std::uint64_t>(end - chain.data())) != 0;
}

// Bounds come first, then the copy, the header fitting and the locator check, and the first
// failure ends the run. A failure after the copy does not restore the earlier buffer contents, so
// COMPONENT_FAILED does not mean the buffer is unchanged.
int run_writer(const WriterSteps &steps, std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
               const ILT_Region_t &entry, std::uint16_t device_id, const SAdapterImageInfo &info) {
    // These 32-bit values serve the log lines only; the copy uses the checked ones from placement.
    // Logging them before the check leaves a trace of a refused entry too.
    const std::uint32_t offset = HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh);
    const std::uint32_t length = HLPR_GetDoubleWord(entry.lengthLow, entry.lengthHigh);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%X offset 0x%x length 0x%x", steps.name, entry.regionCode, offset,
                   length);
    if (steps.logs_device) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: device ID 0x%04x", steps.name, device_id);

    const std::optional<Placement> at = placement(entry, flash.size(), image.size());
    if (!at) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR,
                       "%s: component at 0x%x of 0x%x bytes lies outside the image (%zu) or the flash buffer (%zu)!",
                       steps.name, offset, length, image.size(), flash.size());
        return COMPONENT_FAILED;
    }
    // memmove: a caller may combine in place, the image being its own buffer.
    if (at->length != 0) std::memmove(flash.data() + at->offset, image.data() + at->offset, at->length);
    // The later steps get just the component's own bytes, so the length they work with ends at the
    // region and not at the end of the buffer. subspan does not check its arguments; placement has
    // already done so. A zero length gives an empty span, and the row's remaining steps still run.
    const std::span<std::uint8_t> copied = flash.subspan(at->offset, at->length);

    // Fitting has to follow the copy, which would otherwise overwrite the rewritten headers with
    // those of the image.
    if (steps.fitting != Fitting::None && fit_boot_code(steps.fitting, copied, device_id, info) != 0) {
        // The fixed function name in the message is right because the rows that set this flag all
        // use Fitting::AllImages.
        if (steps.logs_fitting_failure)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: UpdateAllPciHeaders failed!", steps.name);
        return COMPONENT_FAILED;
    }
    // Looks at the flash copy after any fitting, not at the source image. For the K4X NIC boot
    // code, which has no fitting, this is the one check made after the copy.
    if (steps.locator && !locator_follows(copied)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to validate FLTDS.", steps.name);
        return COMPONENT_FAILED;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Finished!", steps.name);
    return COMPONENT_WRITTEN;
}

// Turns the C pointers and sizes into spans. The null test must come before that and before the
// entry is dereferenced; a null buffer is refused even when its size is zero.
int write_c(ComponentWriter writer, uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
            const ILT_Region_t *entry, std::uint16_t device_id, const SAdapterImageInfo &info) {
    if (flash == nullptr || image == nullptr || entry == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: no buffer or region entry!", steps_of(writer).name);
        return COMPONENT_FAILED;
    }
    return morix::write_image_component(writer, std::span(flash, flash_size), std::span(image, image_size), *entry,
                                        device_id, info);
}

// For writers whose rows have Fitting::None, where the zero device ID and empty record are never
// used. A fitting writer sent through here would have its headers rewritten for device 0 and a
// blank model.
int copy_c(ComponentWriter writer, uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
           const ILT_Region_t *entry) {
    return write_c(writer, flash, flash_size, image, image_size, entry, 0, SAdapterImageInfo{});
}

}  // namespace

namespace morix {

// The entry point for C++ callers: the C functions here reach it through write_c, and the Drusa
// combine calls it directly with its own table's writer and device ID.
int write_image_component(ComponentWriter writer, std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                          const ILT_Region_t &entry, std::uint16_t device_id, const SAdapterImageInfo &info) {
    // Guards the unchecked index in steps_of. The cast turns a negative value into a very large
    // one, so this one comparison refuses both ends: 12 is the last value accepted and 13 is
    // refused.
    if (static_cast<std::size_t>(writer) >= std::size(kWriters)) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "write_image_component: no writer %d!", static_cast<int>(writer));
        return COMPONENT_FAILED;
    }
    return run_writer(steps_of(writer), flash, image, entry, device_id, info);
}

}  // namespace morix

extern "C" {

// Both pointers must be the starts of their buffers, not of the component, because the entry's
// offset is applied to each. With an offset of 0x4000, bytes go from image + 0x4000 to flash +
// 0x4000.
int UpdateCNAFirmware(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                      const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>(
        [&]() -> int { return copy_c(ComponentWriter::CNAFirmware, flash, flash_size, image, image_size, entry); });
}

int UpdateK4XNICPartition(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                          const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>(
        [&]() -> int { return copy_c(ComponentWriter::K4XNICPartition, flash, flash_size, image, image_size, entry); });
}

// The entry's chip revision is not compared with the adapter's here; the Drusa combine makes that
// choice before it runs this writer's row.
int UpdateCNACRBInitRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                           const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return copy_c(ComponentWriter::CNACRBInitRegion, flash, flash_size, image, image_size, entry);
    });
}

int UpdateCNAVarnickRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                           const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return copy_c(ComponentWriter::CNAVarnickRegion, flash, flash_size, image, image_size, entry);
    });
}

int UpdateK4XBoardConfigRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                               const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return copy_c(ComponentWriter::K4XBoardConfigRegion, flash, flash_size, image, image_size, entry);
    });
}

int UpdateCNABootLoaderRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                              const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return copy_c(ComponentWriter::CNABootLoaderRegion, flash, flash_size, image, image_size, entry);
    });
}

// A plain bounded copy whatever the entry's region code, which is only logged.
int UpdateGenericImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                             const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return copy_c(ComponentWriter::GenericImageRegion, flash, flash_size, image, image_size, entry);
    });
}

// Needs no adapter data, yet can still fail after the copy when the chain's end is found but no
// locator follows it.
int UpdateK4XNICBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                         const ILT_Region_t *entry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>(
        [&]() -> int { return copy_c(ComponentWriter::K4XNICBootCode, flash, flash_size, image, image_size, entry); });
}

// The device ID only appears in the debug log: this row has no fitting, so the boot code is copied
// unchanged.
int UpdateCNANICBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                         const ILT_Region_t *entry, uint16_t device_id) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return write_c(ComponentWriter::CNANICBootCode, flash, flash_size, image, image_size, entry, device_id,
                       SAdapterImageInfo{});
    });
}

// The record supplies the subsystem IDs and model for the header fitting, and the locator check
// then runs on the fitted chain.
int UpdateK4XFCoEBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                          const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return write_c(ComponentWriter::K4XFCoEBootCode, flash, flash_size, image, image_size, entry, device_id, info);
    });
}

// Fits the headers as the K4X FCoE writer does, but accepts a chain with no locator after it.
int UpdateCNAFCoEBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                          const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return write_c(ComponentWriter::CNAFCoEBootCode, flash, flash_size, image, image_size, entry, device_id, info);
    });
}

// A fitting failure shows only in the return value, while a missing locator is also logged.
int UpdateK4XiSCSIBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                           const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return write_c(ComponentWriter::K4XiSCSIBootCode, flash, flash_size, image, image_size, entry, device_id, info);
    });
}

// When the fitting fails, this writer logs no error of its own: the return value and the absent
// "Finished!" line are the signs.
int UpdateCNAiSCSIBootCode(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                           const ILT_Region_t *entry, uint16_t device_id, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return write_c(ComponentWriter::CNAiSCSIBootCode, flash, flash_size, image, image_size, entry, device_id, info);
    });
}

}  // extern "C"

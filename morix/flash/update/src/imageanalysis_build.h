// The image analysis after the file read, without the adapter: the bytes
// of the file and the adapter's values in, the status and the report out.
// AnalyzeFlashImageFile reads the port and the file, then runs this; the
// tests and the fuzz target drive it alone.
#pragma once

#include "flashversions_internal.h"

#include <cstdint>
#include <optional>
#include <span>

namespace morix::flash::analysis {

// The first chip type the analysis serves.
inline constexpr std::uint8_t kFirstAnalysedChip = 21;

// The adapter as the analysis sees it: `info` filled (SSVID, SSDID,
// instance, PCI device ID, chip revision, model text; the card type is
// stored into it once the image names one) and the chip type.
struct Adapter {
    SAdapterImageInfo info{};
    std::uint8_t chip_type = 0;
};

// The image inside the file's bytes: behind a PLDM package header when one
// leads them, else the whole file. No value when the header claims the
// whole file or more, which leaves no image.
std::optional<std::span<const std::uint8_t>> image_in_file(std::span<const std::uint8_t> file);

// Every step after the read: the package header, the chip type, the working
// copy, the family's header check, the card type, the component validation
// and the report with its verdict. `file_name` is the name the messages
// show. Returns the command's status (see AnalyzeFlashImageFile).
std::uint32_t analyze_file_bytes(std::span<const std::uint8_t> file, Adapter& adapter, const char* file_name,
                                 std::int32_t detail);

// ReadFlashImageILT and ReadImageComponents over a span.
std::uint32_t read_image_ilt(std::span<const std::uint8_t> image, const SAdapterImageInfo& info,
                             SFlashComponentsVersion& versions, std::int32_t detail);
std::uint8_t read_image_components(std::span<const std::uint8_t> image, SFlashComponentsVersion& versions,
                                   const SAdapterImageInfo& info);

}  // namespace morix::flash::analysis

/* The C++ side of "morix/imageversions.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_IMAGEVERSIONS_INTERNAL_H
#define MORIX_IMAGEVERSIONS_INTERNAL_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "morix/imageversions.h"
#include "ilt_internal.h"
#include "iltentry_internal.h"
#include "pciheader_internal.h"
#include "imageprofile.h"

namespace morix {

/* The walks over spans, for callers that hold one (and the fuzzers). */
enum class OptionRomWalk { Dervaan, K4X, Wenna, Drusa, Pelko };

std::uint32_t walk_option_rom_versions(OptionRomWalk walk, std::span<const std::uint8_t> chain, std::uint16_t device_id,
                                       SCnaFlashImageVersions &versions);

/* The kinds of boot image a walk tells apart. */
enum class BootImageKind { Bios, Pxe, FCode, Efi };

/* Where a walk stores an image's version: the two bytes (major, minor) of
 * the field for the image's kind, or null when the walk's device does not
 * take that kind. */
using VersionPlace = std::function<std::uint8_t *(BootImageKind kind)>;

/* What a walk's caller decides besides its table: where the log goes, how
 * an image is read and logged, and whether a PXE image is a kind the walk
 * knows (a walk that does not know it ends there with `unknown_status`). */
struct ChainWalkProfile {
    const LogSink *log;
    std::uint32_t (*header_and_data)(const std::uint8_t *image, std::uint32_t size, const SPciRomHeader **header,
                                     const SPciDataStructure **pcir);
    void (*print)(const SPciRomHeader *header, const SPciDataStructure *pcir, std::uint32_t image_number);
    bool pxe_known;
    std::uint32_t unknown_status;
};

/* The tool engine's walks: its log, its image reader, PXE known. */
extern const ChainWalkProfile tool_chain_walk;

/* The walk every table runs: status 0, 3 or 4 as described (or the
 * profile's status for a kind it does not know). `device_id` is only logged
 * (the place knows which device it serves); `name` prefixes the log lines. */
std::uint32_t walk_option_rom_chain(std::span<const std::uint8_t> chain, std::uint16_t device_id,
                                    const VersionPlace &place, const char *name,
                                    const ChainWalkProfile &profile = tool_chain_walk);

/* The time stamp's body: the checks, copy, stamp and checksum described at
 * UdpateTimeStamp, logged through `log` under `name`. With
 * `mark_without_local_time` bytes 12 and 13 of the entry become 0 and 0x14
 * even when no local time is available. */
struct TimeStampProfile {
    const LogSink *log;
    const char *name;
    bool mark_without_local_time;
};

std::uint32_t stamp_layout_table(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                                 const TimeStampProfile &profile);

/* The component of `region` within the `image_size` bytes of `image`, or
 * nothing when it does not lie wholly within them (or a pointer is null). */
std::optional<std::span<const std::uint8_t>> region_component(const std::uint8_t *image, std::uint32_t image_size,
                                                              const ILT_Region_t *region);

}  // namespace morix

#endif

// The FC multiboot update without flash I/O: the in-memory image walk that
// checks and patches an image for one adapter, and the build of the region
// writes from the image file, the adapter's layout and what the adapter's
// flash holds now. The updaters read first, build, then write; the tests and
// the fuzz target drive the build alone.
#pragma once

#include "bksdm/sd_api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morix::flash {

// Region codes of the multiboot update.
inline constexpr std::uint32_t kFirmwareRegion = 0x01;
inline constexpr std::uint32_t kBootCodeWithFirmwareRegion = 0x05;
inline constexpr std::uint32_t kBootCodeRegion = 0x07;
inline constexpr std::uint32_t kEdcRegion = 0x12;
inline constexpr std::uint32_t kAllRegions = 0xFF;

// Where the parts of a whole multiboot image lie in it.
inline constexpr std::size_t kFirmwareOffset = 0x80000;
inline constexpr std::size_t kEdcOffset = 0xC0000;
inline constexpr std::size_t kEdcImageBytes = 0x20000;

// The adapter an image is fitted to.
struct AdapterIdentity {
    std::uint16_t ssdid = 0;
    std::uint16_t ssvid = 0;
    std::uint16_t device_id = 0;  // the chip's PCI device ID
    std::string model;            // the cleaned model text
};

// The chip texts the image checks compare ("%04X") and the patches write
// ("YDQ%04X"); one OEM board adds "s" to both.
struct ChipTexts {
    char chip[12]{};
    char hw_type[12]{};
    ChipTexts(std::uint16_t device_id, std::uint16_t ssdid, std::uint16_t ssvid);
};

// The in-memory walk with the size rules of `region` (0 and codes other
// than 0x01, 0x07 and 0xFF become 0xFF): 0, 22, 23, 30, 31, 32, a check's
// status, or 10 when no check ran. Common images of `image` are patched.
std::uint32_t check_multiboot_image(std::span<std::uint8_t> image, std::uint32_t& region,
                                    const AdapterIdentity& adapter, int fcode_variant);

// True for the board with the transceiver EDC firmware region.
bool is_edc_board(std::uint8_t chip_type, std::uint16_t ssdid, std::uint16_t ssvid);

// The request region as the image walk leaves it (0xFF unless 0x01 or 0x07).
std::uint32_t walked_region(std::uint32_t region);

// What a multiboot region update writes with.
enum class Writer { older, block_aligned };

// One region write: `size` bytes of the plan's buffer from `offset`.
struct RegionWrite {
    std::uint32_t code;
    std::size_t offset;
    std::uint32_t size;
    Writer writer;
};

// What the region update read before its build.
struct RegionUpdateInput {
    std::vector<std::uint8_t> image;               // the file, whole
    std::vector<SDM_OPT_ROM_REGION> layout;        // the adapter's pairs, in order
    std::uint32_t region = 0;                      // the request's region
    std::vector<std::uint8_t> current;             // the request region's content now (its layout size)
    std::optional<std::vector<std::uint8_t>> edc;  // the EDC region's content now (EDC board only)
    AdapterIdentity adapter;
    bool edc_board = false;
};

// The build's result: a status (0 or 28 when the writes may go) and the
// buffer with the writes in their order.
struct RegionUpdatePlan {
    std::uint32_t status = 0;
    std::uint32_t region = 0;  // the request's region after the walk
    std::vector<std::uint8_t> buffer;
    std::vector<RegionWrite> writes;
};

// Checks and patches the image, lays it over the region's current content
// and lists the writes; every write lies inside the buffer (else 32), a
// layout without pairs gives 37. No flash I/O. `input.image` is patched and
// `input.current` becomes the plan's buffer.
RegionUpdatePlan build_region_update(RegionUpdateInput& input);

// The single-write form: the image over a buffer of `write_size` bytes
// (zero-filled, or for the whole flash the current content with the two
// unused areas kept). 0 or 28 when the write may go.
struct SingleWritePlan {
    std::uint32_t status = 0;
    std::uint32_t region = 0;
    std::vector<std::uint8_t> buffer;
};
SingleWritePlan build_single_write(std::vector<std::uint8_t>& image, std::uint32_t region,
                                   std::span<const SDM_OPT_ROM_REGION> layout,
                                   std::optional<std::span<const std::uint8_t>> current,
                                   const AdapterIdentity& adapter);

}  // namespace morix::flash

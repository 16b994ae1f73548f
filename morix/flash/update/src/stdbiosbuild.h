// The steps of the older adapters' boot-code update and of the flash save
// that touch no flash: what the tests and the fuzz target drive alone.
#pragma once

#include "morix/sdmdevice.h"

#include "bksdm/sd_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morix::flash {

// The older adapters' boot code: one option-ROM image, written whole.
inline constexpr std::uint32_t kStdBiosImageSize = 0x20000;

// Answer of the default-area carry when it cannot be done.
inline constexpr std::uint32_t kPreserveRefused = 0xFFFFFFFFu;

// Carries the subsystem vendor id and the BIOS default blocks of `current`
// (the adapter's flash) into `fresh` (the image about to be written), for
// the first BIOS image and the next x86 BIOS image of the chain, and renews
// their checksums. Both spans are the size the caller gives; nothing outside
// either is read or written. 0, or kPreserveRefused.
std::uint32_t preserve_default_area(std::span<const std::uint8_t> current, std::span<std::uint8_t> fresh);

// A status with the message that reports it (empty: none).
struct Outcome {
    std::uint32_t status = 0;
    std::string message;
};

// The boot-code image built from a file for one adapter: read whole into a
// zero-filled kStdBiosImageSize buffer, then checked and patched for the
// adapter. `image` is what is to be written when `outcome.status` is 0.
struct StdBiosImage {
    Outcome outcome;
    bool fileRefused = false;  // the file reader refused the file
    std::vector<std::uint8_t> image;
};

// `model` is the cleaned model text the messages name.
StdBiosImage build_std_bios_image(const SDMDevice &device, const char *path, std::string_view model);

// The status and message of the boot-code write's answer.
Outcome std_bios_write_outcome(SDStatusCode answer, const SDMDevice &device);

// The part of a read flash (or BIOS) buffer that the save writes: chip type
// 12 a 2 MiB buffer's first half, chip type 15 the 1 MiB at 2 MiB, others
// the whole buffer. `status` 0, 22 when the part does not begin with the
// option-ROM signature, 36 when the buffer is too small for chip type 15.
struct SavedPart {
    std::uint32_t status = 0;
    std::span<std::uint8_t> bytes;
};
SavedPart saved_flash_part(std::uint8_t chipType, std::span<std::uint8_t> buffer);

}  // namespace morix::flash

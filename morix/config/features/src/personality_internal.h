// The check-and-edit steps of the personality operations, over images
// already read: what a read finds, what a change writes, what the change
// command decides. Pure, so that tests and fuzzing can drive them alone.
#pragma once

#include "brdcfg_internal.h"

#include "morix/personality.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace morix::personality {

// The feature configuration area: signature, control word, checksum word.
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kControl = 4;
inline constexpr std::size_t kChecksum = 252;
inline constexpr std::size_t kAreaBytes = FEATURE_CONFIG_AREA_SIZE;
static_assert(kChecksum + 4 == kAreaBytes, "the checksum is the area's last word");

// The board configuration byte holding the change option, and its bit.
inline constexpr std::size_t kOptionByte = 64;
inline constexpr std::uint8_t kOptionBit = 0x10;

// The field-changeable code that lets the personality change.
inline constexpr std::uint8_t kFieldChangeable = 2;

// A step's status and, on 0, the byte it found.
struct ByteRead {
    std::uint32_t status;
    std::uint8_t value;
};

// The personality byte of an area image: 36 when the image is shorter than
// the area.
ByteRead personality_of(std::span<const std::uint8_t> image);

// The change option (0 or 1) of a board configuration image: 36 when the
// image does not reach byte 64.
ByteRead change_option_of(std::span<const std::uint8_t> board);

// The edit of a personality write: with feature mask code `code`, applies
// `request` to the control word of `image` and stores a checksum that makes
// the area's 64 words sum to 0. 0 (the image is to be written); 800 a code
// other than 2, 36 an image shorter than the area, both with the image
// untouched.
std::uint32_t apply_request(std::uint8_t code, std::span<std::uint8_t> image, std::uint8_t request);

// What the change command does with the change option and the current
// personality byte: 802 the option is off, 803 the byte already is the
// request, 0 go on and write.
std::uint32_t change_plan(std::uint8_t option, std::uint8_t current, int request);

// The check-and-edit step of the factory update: `current` is region 0xA6
// as read, `built` the region after the data file was laid over it. On
// status 0 `region` holds the bytes to write: `built` with its first 4096
// bytes checked against the adapter's (memory type, subsystem ids: else 5),
// the adapter's MAC entries 0-7 kept and the board-config checksum stored
// (14 when it does not validate); 36 for a region shorter than 4096 bytes.
morix::brdcfg::Edited area_from_file(std::span<const std::uint8_t> current, std::span<const std::uint8_t> built);

// The message of a factory update that ends with `status` after the region
// was read ("HBA %u (%s)" texts take `hba` and `model`, the others `file`).
std::string area_update_text(std::uint32_t status, unsigned hba, const std::string& model, const char* file);

// The success text of a change by request and the chip property's ChipType
// word ("... HBA %u (%s) ...").
const char* change_done_text(int request, std::uint16_t chip_word);

}  // namespace morix::personality

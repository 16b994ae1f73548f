/* The C++ side of "morix/brdcfg.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BRDCFG_INTERNAL_H
#define MORIX_BRDCFG_INTERNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morix/brdcfg.h"
#include "morix/chiptype.h"

namespace morix {

// The converged families whose board configuration keeps the ports' ENode
// MACs.
enum class ConvergedFamily { k4x, wenna, drusa };

// Whether `chip` is of the family: K4X 16-18, Wenna 21 and 24, Drusa 26.
bool chip_of_family(ConvergedFamily family, CoreYdqType chip);

// The four-part version (major, minor, sub-minor, build) of the Duv
// board-config image in `image`, or nothing when the image does not carry
// the signature and version. Reads nothing past the span; the word sum is
// only logged.
std::optional<std::array<uint8_t, 4>> duv_board_config_version(std::span<const uint8_t> image);

}  // namespace morix

namespace morix::brdcfg {

// The messages of the board configuration's update and save operations; the
// "HBA %u (%s)" texts take the instance number and the display model unless
// noted.
namespace text {
inline constexpr char kIgnoredVirtual[] = "Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!";
inline constexpr char kNotSupportedOrDisabled[] = "Operation not supported or disabled with current HBA %u (%s)!";
// Takes the raw model.
inline constexpr char kNotSupported[] = "Operation is not supported with current HBA %u (%s)!";
inline constexpr char kCannotOpen[] = "Unable to open file '%s' for reading!";
inline constexpr char kCorrupted[] = "Selected file (%s) appears to be corrupted!";
inline constexpr char kUnreadable[] = "Unable to retrieve firmware area data of this HBA %u (%s)!";
inline constexpr char kNoTemplate[] = "Cannot open default/template file!";
inline constexpr char kReadError[] = "Unable to read file %s (Read error) !";
inline constexpr char kIncorrectFile[] = "Incorrect Board Config file for HBA %u (%s)!";
inline constexpr char kBadChecksum[] = "Selected file has incorrect checksum (%s)!";
inline constexpr char kInvalidData[] = "Selected file has invalid data (%s)!";
inline constexpr char kNoMemory[] = "Unable to allocate memory!";
inline constexpr char kUpdating[] = "Updating Board Config parameters of HBA %u - %s...";
inline constexpr char kRebootDone[] = "Successful, please reboot for the change to take effect.";
inline constexpr char kDone[] = "Success";
// The area's name, the instance number, the SD status and its text.
inline constexpr char kWriteFailed[] = "Unable to update %s of HBA %u. Error 0x%x (%s)!";
inline constexpr char kArea[] = "Board Config Parameters";
// The instance number, the display model and the output file.
inline constexpr char kSaving[] = "Saving current Board Config parameters of HBA %u - %s to %s...";
inline constexpr char kSaved[] = "Current board config of HBA instance %u (%s) has been saved as %s!";
inline constexpr char kTemplateMissing[] = "Unable to find Board Config template file for HBA %u (%s)!";
inline constexpr char kSaveFailed[] = "Unable to save current board config of HBA %u (%s) to the specific file!";
inline constexpr char kWrongRegion[] = "Incorrect region number for HBA instance %u - %s!";
}  // namespace text

// The four rewrites of region 0x71 from a data file: the family and the
// check that tells whether the file's image fits the adapter.
enum class UpdateKind { k4x_identity, k4x_magic, wenna, drusa };

// The family's image at the start of the region: 4096 bytes K4X, 20480
// bytes Wenna and Drusa.
std::uint32_t image_size(UpdateKind kind);

// The check-and-edit step of an update, without device access: `current` is
// the region as read, `built` the region after the builder laid the data
// file over it. Status 0 with `region` the bytes to write (`built` with its
// family image checked, the adapter's MAC entries kept and the checksum
// stored); else the status to report (5 the image does not fit the
// adapter, 13 no magic number, 14 checksum error, 36 a region shorter than
// the family image) and no bytes. `port_index` only names the port whose
// MAC entries the Wenna and Drusa updates log.
struct Edited {
    std::uint32_t status = 0;
    std::vector<std::uint8_t> region;
};
Edited check_and_edit(UpdateKind kind, std::span<const std::uint8_t> current, std::span<const std::uint8_t> built,
                      int port_index = 0);

// The checksum rules over spans; nothing is read or written outside them.
// K4X: bytes 4092-4095 set to 0 when the span holds them, the two's
// complement of the sum of its whole dwords returned.
std::uint32_t k4x_checksum(std::span<std::uint8_t> image);
// K4X: 0 when the checksum dword at 4092 is 0 or the whole dwords sum to 0,
// else the sum. A span without the checksum dword is summed.
std::uint32_t k4x_checksum_error(std::span<const std::uint8_t> image);
// The field at `offset` (when the span holds it) counted as 0, the words
// starting below `size` summed (bytes past the span count as 0), the two's
// complement stored at `offset` when the span holds it, and returned.
std::uint32_t word_checksum(std::span<std::uint8_t> buffer, std::uint32_t size, std::uint32_t offset);
// Wenna and Drusa: the correct checksum stored at `offset`; 0 when the
// stored one equalled it, else the correct one.
std::uint32_t wenna_checksum_error(std::span<std::uint8_t> image, std::uint32_t offset);

}  // namespace morix::brdcfg

#endif

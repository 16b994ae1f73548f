/* The C++ side of "morix/iscsiconfigs.h": the records' checks, derivations
 * and checksums as steps over spans, without device access, for the area
 * updates, the tests and the fuzz target. Nothing is read or written
 * outside the spans. */
#ifndef MORIX_ISCSICONFIGS_INTERNAL_H
#define MORIX_ISCSICONFIGS_INTERNAL_H

#include "brdcfg_internal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morix::iscsi {

using Mac = std::array<std::uint8_t, 6>;

// Where a family keeps what the iSCSI areas take from its board
// configuration; the Drusa family has the Wenna layout.
struct BoardLayout {
    std::size_t image;  // the family's whole image
    std::size_t ssvid;
    std::size_t ssdid;
    std::size_t mac_table;
};
BoardLayout board_layout(ConvergedFamily family);

// MAC table entries of the iSCSI functions of ports 1 and 2.
inline constexpr unsigned kPort1MacEntry = 4;
inline constexpr unsigned kPort2MacEntry = 5;

// The MAC of table entry `entry` in address order (the table keeps the
// octets reversed). The board must hold the family's whole image.
Mac board_mac(ConvergedFamily family, std::span<const std::uint8_t> board, unsigned entry);

// "iqn.2000-04.com.brenik:cna.<12 lower-case hex digits>.<suffix>".
std::string iqn_text(const Mac& mac, std::string_view suffix);

// The IQN in function block `block` (0-3), up to its first zero byte or the
// field's end: a field read from flash needs no terminator. Empty when the
// record is shorter than the field's end.
std::string stored_iqn(std::span<const std::uint8_t> record, unsigned block);

// Factory-defaults validity: true when the record's signature is
// 0x5555AAAA and its subsystem ids are the board's. A record shorter than
// the 6176-byte record or a board shorter than its family's image is
// refused.
bool factory_defaults_valid(ConvergedFamily family, std::span<const std::uint8_t> record,
                            std::span<const std::uint8_t> board);

// Logs the parameters' MACs and checksum and the board's subsystem ids;
// every record is accepted, short spans only skip the log.
void log_parameters(ConvergedFamily family, std::span<const std::uint8_t> record, std::span<const std::uint8_t> board);

// The four IQN fields from MAC entries 4 and 5; false and nothing written
// for a record shorter than 6176 bytes or a board shorter than its image.
bool derive_iqns(ConvergedFamily family, std::span<std::uint8_t> record, std::span<const std::uint8_t> board);

// The parameters' MACs at 464 and 1488 from entries 4 and 5; false and
// nothing written for a record shorter than 2048 bytes or a short board.
bool derive_macs(ConvergedFamily family, std::span<std::uint8_t> record, std::span<const std::uint8_t> board);

// Factory defaults: bytes 4-7 zeroed when the span holds them, the two's
// complement of the sum of its whole 32-bit words returned.
std::uint32_t factory_defaults_checksum(std::span<std::uint8_t> image);
// The sum of the whole 32-bit words as stored; 0 when valid.
std::uint32_t factory_defaults_sum(std::span<const std::uint8_t> image);
// Parameters: bytes 2046-2047 zeroed when the span holds them, the 16-bit
// two's complement of the sum of its whole 16-bit words returned.
std::uint16_t parameters_checksum(std::span<std::uint8_t> image);
// The 16-bit sum of the whole 16-bit words as stored; 0 when valid.
std::uint16_t parameters_sum(std::span<const std::uint8_t> image);

// Whether the board configuration's own checksum holds: the family's whole
// image, tested by the board configuration's routines (the Wenna one
// stores the correct checksum word into `board`). A span shorter than the
// family's image is refused.
bool board_checksum_valid(ConvergedFamily family, std::span<std::uint8_t> board);

// The boot mode of port `port` (1-4) read from region 0x65: status 0 with
// the flags word and the mode (above 4 reported as 4; 0xFF00 and 0xFF for a
// port outside 1-4), or 36 when the region does not hold the port's word.
struct BootMode {
    std::uint32_t status;
    std::uint16_t flags;
    std::uint8_t mode;
};
BootMode read_boot_mode(std::span<const std::uint8_t> region, int port);

// The messages of the iSCSI area updates, the control-block rebuild and the
// erase that the board configuration's table does not already hold.
namespace text {
// The instance number and the display model.
inline constexpr char kUpdatingDefaults[] = "Updating iSCSI Factory Defaults of HBA %u - %s...";
inline constexpr char kUpdatingParameters[] = "Updating iSCSI Parameters of HBA %u - %s...";
inline constexpr char kUpdatingControlBlock[] = "Updating iSCSI Firmware Control Block of HBA %u - %s...";
inline constexpr char kBadSignature[] = "Invalid iSCSI factory default signature of HBA %u (%s)!";
inline constexpr char kBadChecksums[] = "Incorrect iSCSI factory default checksums of HBA %u (%s)!";
// The data file's path.
inline constexpr char kWrongSize[] = "Input file (%s) has incorrect size!";
// The areas in "Unable to update %s of HBA %u. Error 0x%x (%s)!".
inline constexpr char kDefaultsArea[] = "iSCSI Facotry Defaults";
inline constexpr char kParametersArea[] = "iSCSI Parameters";
inline constexpr char kControlBlockArea[] = "iSCSI Firmware Control Block";
inline constexpr char kDriverUseArea[] = "iSCSI Driver Use Region";
}  // namespace text

// The factory-defaults image after the data file was laid into it: the
// record checked against the board, its IQNs derived from the board and its
// checksum stored, then checked again. 0; 13 the record is not made for the
// board (or the image is shorter than the record); 14 the checksum does not
// hold. The first failure stands; nothing past the record is changed.
std::uint32_t seal_factory_defaults(ConvergedFamily family, std::span<std::uint8_t> image,
                                    std::span<const std::uint8_t> board);

// The parameters image after the data file was laid into it: the board's
// MACs at 464 and 1488 and the checksum at 2046. 0; 13 an image shorter than
// the record or a short board; 14 the checksum does not hold.
std::uint32_t seal_parameters(ConvergedFamily family, std::span<std::uint8_t> image,
                              std::span<const std::uint8_t> board);

// The control block made from the factory defaults: function blocks 0-1
// (record bytes 32-1567) at offset 0 and 2-3 (1568-3103) at 32768; the rest
// of the image is left as it is. False, nothing copied, for a record shorter
// than 3104 bytes or an image shorter than 34,304.
bool populate_control_block(std::span<const std::uint8_t> record, std::span<std::uint8_t> image);

}  // namespace morix::iscsi

#endif

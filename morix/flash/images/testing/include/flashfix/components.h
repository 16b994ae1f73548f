// Region components of multi-boot images that are not option-ROM chains:
// EDC PHY and management-processor firmware with their 36-byte headers,
// bootloader, CRBinit and Varnick components with their 32-byte trailers,
// K4X/NIC firmware, the management-processor configuration parameters and
// the Vint signature region. Every field settable, sums right, wrong or
// left alone on request.
#pragma once

#include "flashfix/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace flashfix {

// --- 36-byte firmware headers ---------------------------------------------

inline constexpr std::size_t kHeader36Size = 36;
inline constexpr std::uint32_t kEdcCookie = 0x5555BBBB;
inline constexpr std::uint32_t kEdcSupported = 0x20000008;
inline constexpr std::uint32_t kMpiSupported = 0x10000008;

struct Header36Spec {
    std::uint32_t cookie = kEdcCookie;           // bytes 0-3, little-endian
    std::uint8_t major = 2, minor = 7, sub = 1;  // bytes 17, 18, 19
    std::uint8_t byte16 = 0;                     // not part of the version
    std::uint32_t supported = kEdcSupported;     // bytes 32-35, big-endian
    std::size_t length = 512;                    // component bytes built (at least the header)
    std::uint8_t fill = 0x3C;
};

Header36Spec edc_firmware_spec();
// Management-processor firmware carries no cookie of its own.
Header36Spec mpi_firmware_spec();

Bytes header36_component(const Header36Spec& s);

// --- 32-byte trailers -----------------------------------------------------

inline constexpr std::size_t kTrailerSize = 32;
inline constexpr std::uint32_t kCrbInitSignature = 0x40400000;
inline constexpr std::uint32_t kVarnickSignature = 0x40400001;
inline constexpr std::uint32_t kBootloaderSignature = 0x40400002;
inline constexpr std::size_t kBootloaderSize = 131072;  // also Varnick
inline constexpr std::size_t kCrbInitSize = 16384;
// The trailer word that carries the component's sum (trailer byte 8, which
// nothing interprets).
inline constexpr std::size_t kTrailerSumAt = 8;

struct TrailerSpec {
    std::uint32_t signature = kBootloaderSignature;
    std::uint8_t major = 1, minor = 4, sub = 2;  // trailer bytes 4, 5, 6
    std::size_t length = kBootloaderSize;        // the trailer is its last 32 bytes
    Sum sum = Sum::Right;                        // 32-bit little-endian words of the whole component add up to 0
};

TrailerSpec bootloader_spec();
TrailerSpec crbinit_spec();
TrailerSpec varnick_spec();

// A component of `length` bytes (a whole number of words, at least the
// trailer) counting up, with the trailer at length - 32.
Bytes trailer_component(const TrailerSpec& s);

// --- K4X / NIC firmware ---------------------------------------------------

inline constexpr std::uint32_t kNicFirmwareSignature = 0x40400003;
inline constexpr std::size_t kNicFirmwareSumAt = 8;

struct NicFirmwareSpec {
    std::uint32_t signature = kNicFirmwareSignature;
    std::uint8_t major = 5, minor = 3, sub = 11;  // bytes 4, 5, 6
    std::size_t length = 4096;                    // bytes built
    std::optional<std::uint32_t> stored_length;   // byte 12 when not `length`
    // The words the sum covers (stored length / 4 from byte 0) add up to 0;
    // the fixer is the word at byte 8.
    Sum sum = Sum::Right;
};

Bytes nic_firmware(const NicFirmwareSpec& s);

// --- management-processor configuration parameters ------------------------

inline constexpr std::uint32_t kMpiConfigSignature = 0x5555AAAA;
inline constexpr std::size_t kMpiConfigHeaderSize = 32;
inline constexpr std::size_t kMpiConfigSumBytes = 1280;  // 320 words

struct MpiConfigSpec {
    std::uint32_t signature = kMpiConfigSignature;
    std::uint32_t header_size = kMpiConfigHeaderSize;
    std::uint32_t data_size = 0;  // 0: the bytes after the header
    std::uint32_t port0_offset = 0x100;
    std::uint32_t port1_offset = 0x300;
    std::uint16_t ssvid = 0x1E6B;
    std::uint16_t ssdid = 0x0241;
    std::uint8_t major = 1, minor = 3, sub = 7;  // bytes 30, 29, 28
    std::uint8_t byte31 = 0;
    std::size_t length = kMpiConfigSumBytes;  // component bytes built
    Sum sum = Sum::Right;
};

// The configuration checksum of a component: the two's complement of the
// sum of the 320 little-endian words of its first 1,280 bytes, bytes 4-7
// taken as 0 and bytes past the component as 0.
std::uint32_t mpi_config_checksum(const Bytes& component);

Bytes mpi_config(const MpiConfigSpec& s);

// --- Vint signature region ------------------------------------------------

inline constexpr std::uint32_t kVintSignature = 0x534B3830;  // "08KS"
inline constexpr std::size_t kVintTailAt = 388;
inline constexpr std::size_t kVintRegionSize = 392;

struct VintSignatureSpec {
    std::uint32_t head = kVintSignature;  // bytes 0-3
    std::uint32_t tail = kVintSignature;  // bytes 388-391
    std::uint8_t byte4 = 0;
    std::uint8_t major = 3, minor = 2, sub = 1;  // bytes 7, 6, 5
    std::optional<std::uint32_t> stored_length;  // byte 12; default: `length`
    std::size_t length = kVintRegionSize;        // bytes built (at least 392)
    // The little-endian words of the first stored-length bytes add up to 0;
    // the fixer is the checksum word at byte 8.
    Sum sum = Sum::Right;
};

Bytes vint_signature_region(const VintSignatureSpec& s);

}  // namespace flashfix

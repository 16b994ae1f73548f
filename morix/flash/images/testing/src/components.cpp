/*
 * Builds the single firmware components that go into a multi-boot image: 36-byte-header firmware,
 * trailer components, NIC firmware, MPI configuration and the Vint signature region. Most builders
 * start from a counting byte pattern, write their fields over it and make the checksum after those
 * fields, because it covers them. The small spec functions supply presets for header36_component
 * and trailer_component.
 */
#include "flashfix/components.h"

#include <algorithm>

namespace flashfix {

namespace {

// Bytes counting up from `first`, so nothing reads as a signature by chance.
Bytes counting(std::size_t length, std::uint8_t first) {
    Bytes b(length);
    // The step of 7 wraps at 256: from 0x11 the bytes run 0x11, 0x18, 0x1F.
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(first + i * 7);
    return b;
}

}  // namespace

Header36Spec edc_firmware_spec() { return {}; }

Header36Spec mpi_firmware_spec() {
    Header36Spec s;
    s.cookie = 0;
    s.supported = kMpiSupported;
    return s;
}

Bytes header36_component(const Header36Spec& s) {
    Bytes b(std::max(s.length, kHeader36Size), s.fill);
    put32(b, 0, s.cookie);
    b[16] = s.byte16;
    b[17] = s.major;
    b[18] = s.minor;
    b[19] = s.sub;
    // Big-endian, unlike the cookie at byte 0.
    put32be(b, 32, s.supported);
    return b;
}

TrailerSpec bootloader_spec() { return {}; }

TrailerSpec crbinit_spec() {
    TrailerSpec s;
    s.signature = kCrbInitSignature;
    s.length = kCrbInitSize;
    return s;
}

TrailerSpec varnick_spec() {
    TrailerSpec s;
    s.signature = kVarnickSignature;
    return s;
}

Bytes trailer_component(const TrailerSpec& s) {
    // Rounded down to whole 32-bit words for the checksum, so 1003 becomes 1000; the trailer fills
    // the end of what remains.
    const std::size_t length = std::max(s.length, kTrailerSize) / 4 * 4;
    Bytes b = counting(length, 0x11);
    const std::size_t at = length - kTrailerSize;
    put32(b, at, s.signature);
    b[at + 4] = s.major;
    b[at + 5] = s.minor;
    b[at + 6] = s.sub;
    set_sum32(b, 0, length / 4, at + kTrailerSumAt, s.sum);
    return b;
}

Bytes nic_firmware(const NicFirmwareSpec& s) {
    // Built with at least 16 bytes so the header words fit; the resize at the end cuts it back to
    // the length asked for.
    Bytes b = counting(std::max<std::size_t>(s.length, 16), 0x23);
    put32(b, 0, s.signature);
    b[4] = s.major;
    b[5] = s.minor;
    b[6] = s.sub;
    const std::uint32_t stored = s.stored_length.value_or(static_cast<std::uint32_t>(s.length));
    put32(b, 12, stored);
    // Only words wholly inside take part, as far as the stored length asks.
    set_sum32(b, 0, std::min<std::size_t>(stored / 4, b.size() / 4), kNicFirmwareSumAt, s.sum);
    b.resize(s.length);
    return b;
}

std::uint32_t mpi_config_checksum(const Bytes& component) {
    // A short component counts as if followed by zeros, and bytes past kMpiConfigSumBytes are
    // ignored. Clearing word 1 of the copy gives the same result whether or not a checksum is
    // already stored.
    Bytes work(kMpiConfigSumBytes, 0);
    std::copy_n(component.begin(), std::min(component.size(), work.size()), work.begin());
    put32(work, 4, 0);
    return 0u - word_sum32(work, 0, kMpiConfigSumBytes / 4);
}

Bytes mpi_config(const MpiConfigSpec& s) {
    Bytes b = counting(std::max(s.length, kMpiConfigHeaderSize), 0x41);
    put32(b, 0, s.signature);
    put32(b, 8, s.header_size);
    put32(b, 12, s.data_size != 0 ? s.data_size : static_cast<std::uint32_t>(b.size() - kMpiConfigHeaderSize));
    put32(b, 16, s.port0_offset);
    put32(b, 20, s.port1_offset);
    put16(b, 24, s.ssvid);
    put16(b, 26, s.ssdid);
    b[28] = s.sub;
    b[29] = s.minor;
    b[30] = s.major;
    b[31] = s.byte31;
    // Unset leaves the pattern bytes in the checksum field.
    if (s.sum != Sum::Unset) put32(b, 4, stored_sum32(mpi_config_checksum(b), s.sum));
    return b;
}

Bytes vint_signature_region(const VintSignatureSpec& s) {
    Bytes b = counting(std::max(s.length, kVintRegionSize), 0x05);
    put32(b, 0, s.head);
    b[4] = s.byte4;
    b[5] = s.sub;
    b[6] = s.minor;
    b[7] = s.major;
    const std::uint32_t stored = s.stored_length.value_or(static_cast<std::uint32_t>(s.length));
    put32(b, 12, stored);
    put32(b, kVintTailAt, s.tail);
    // A stored length beyond the buffer is capped to the words present; the sum is made before the
    // resize, so a cut region keeps the checksum of the longer one.
    set_sum32(b, 0, std::min<std::size_t>(stored / 4, b.size() / 4), 8, s.sum);
    b.resize(s.length);
    return b;
}

}  // namespace flashfix

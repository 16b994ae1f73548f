/*
 * Builds firmware images and version blocks from specs, with lengths and sums that can be set
 * wrong on purpose. The main path puts a header into a two-segment image of big-endian words,
 * writes each segment's length and then its sum. Later writes override earlier ones, so the order
 * of the steps matters. The smaller builders fill a buffer big enough for their fields first and
 * then cut it to the requested length.
 */
#include "flashfix/firmware.h"

#include <algorithm>

namespace flashfix {

// Digits "12" with the free character 'A' give "YDQ12xxAFirmware".
std::string risc_marker(const std::string& digits, char free_char) {
    return "YDQ" + digits + "xx" + std::string(1, free_char) + "Firmware";
}

Bytes firmware_header(const FirmwareHeaderSpec& s) {
    Bytes b(kFirmwareHeaderSize, s.fill);
    put32be(b, 0, s.preamble0);
    put32be(b, 4, s.preamble1);
    put32be(b, 8, s.start_address);
    put32be(b, 12, s.address_length);
    put32be(b, 16, s.major);
    put32be(b, 20, s.minor);
    put32be(b, 24, s.sub);
    put32be(b, 28, s.attributes);
    put32be(b, 32, s.chip_support);
    put32be(b, 36, s.extended_attributes);
    // The marker ends with "Firmware" at 85-92, whatever its length.
    const std::size_t word = std::string_view("Firmware").size();
    // The start is counted back from the fixed end: an 18-character marker begins at 75. One
    // longer than 93 would start before the buffer and is left out.
    if (!s.marker.empty() && s.marker.size() <= kFirmwareHeaderTextAt + word)
        put_text(b, kFirmwareHeaderTextAt + word - s.marker.size(), s.marker);
    put32be(b, 116, s.postamble);
    return b;
}

// Positions are in words from the start of the image, including the field, which defaults to the
// segment's first word. The field gets the negated sum of the others, so a right segment adds up
// to 0: others totalling 3 give 0xFFFFFFFD.
void set_segment_sum(Bytes& b, std::size_t first, std::size_t count, Sum how, std::optional<std::size_t> field) {
    if (how == Sum::Unset) return;
    const std::size_t at = field.value_or(first);
    std::uint32_t sum = 0;
    for (std::size_t i = first; i < first + count; ++i)
        if (i != at) sum += get32be(b, 4 * i);
    put32be(b, 4 * at, stored_sum32(0u - sum, how));
}

Bytes risc_image(const RiscSpec& s) {
    const std::size_t words = std::size_t{s.l1} + s.l2;
    Bytes b(4 * words, 0);
    for (std::size_t i = 0; i < words; ++i) put32be(b, 4 * i, s.fill + static_cast<std::uint32_t>(i));
    if (s.header) {
        const Bytes h = firmware_header(*s.header);
        std::copy_n(h.begin(), std::min(h.size(), b.size()), b.begin());
    } else if (s.marker_at) {
        put_text(b, *s.marker_at, risc_marker(s.marker_digits));
    }
    // Replaces the address length that the header put in the same word.
    put32be(b, 4 * 3, s.l1);
    if (std::size_t{s.l1} + 3 < words) put32be(b, 4 * (std::size_t{s.l1} + 3), s.l2);
    // The header's sum word is usable only if the first segment reaches it; otherwise the sum goes
    // into word 0.
    const bool header_fits = s.header && s.l1 > kHeaderSumWord;
    if (s.l1 > 0)
        set_segment_sum(b, 0, s.l1, s.first_sum,
                        header_fits ? std::optional<std::size_t>(kHeaderSumWord) : std::nullopt);
    if (s.l2 > 0) set_segment_sum(b, s.l1, s.l2, s.second_sum);
    // Comes after the sums, so an override here isn't reflected in them.
    if (s.word3) put32be(b, 4 * 3, *s.word3);
    if (s.length != 0) b.resize(s.length, 0);
    return b;
}

Bytes risc_component(const FirmwareHeaderSpec& header, std::uint32_t l1, std::uint32_t l2) {
    RiscSpec s;
    s.l1 = l1;
    s.l2 = l2;
    s.header = header;
    return risc_image(s);
}

Bytes orvel_image(const OrvelSpec& s) {
    // Room for the whole name and marker, even if the final resize cuts them: length 84 keeps two
    // characters of the name.
    std::size_t room = std::max<std::size_t>(s.length, 82 + s.name.size());
    if (s.firmware_at) room = std::max(room, *s.firmware_at + 8);
    Bytes b(room, s.fill);
    put32(b, 8, s.version);
    put_text(b, 82, s.name);
    if (s.firmware_at) put_text(b, *s.firmware_at, "Firmware");
    b.resize(s.length);
    return b;
}

Bytes mb_version_block(const MbvSpec& s) {
    // Seven bytes hold the signature and the version.
    Bytes b(std::max<std::size_t>(s.length, 7), s.fill);
    put_text(b, 0, std::string_view(s.signature).substr(0, 4));
    b[4] = s.major;
    b[5] = s.minor;
    b[6] = s.sub;
    b.resize(s.length);
    return b;
}

Bytes firmware_region_with_block(const MbvSpec& block, std::size_t length) {
    Bytes region(length, 0xFF);
    const Bytes b = mb_version_block(block);
    for (std::size_t i = 0; i < b.size() && kMbvBlockAt + i < region.size(); ++i) region[kMbvBlockAt + i] = b[i];
    return region;
}

}  // namespace flashfix

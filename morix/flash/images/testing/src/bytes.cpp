/*
 * Writes, reads, cuts, joins and sums bytes for the image builders. Multi-byte fields are
 * little-endian unless the function name ends in "be". The plain put and get functions pass
 * through need and throw when a field does not fit, while the "_inside" writers drop what falls
 * outside. The set_sum functions store the negated sum of a range in one of its words, which
 * brings the range to 0 when the sum is asked to be right.
 */
#include "flashfix/bytes.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <stdexcept>

namespace flashfix {

namespace {

void need(const Bytes& b, std::size_t at, std::size_t width) {
    // Compares by subtraction because at + width could wrap for a huge offset and pass. A width of
    // 0 exactly at the end is accepted.
    if (at > b.size() || width > b.size() - at) throw std::out_of_range("flashfix: field past the buffer");
}

}  // namespace

void put8(Bytes& b, std::size_t at, std::uint8_t v) {
    need(b, at, 1);
    b[at] = v;
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    need(b, at, 2);
    brenik::le::store16(b.data() + at, v);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    need(b, at, 4);
    brenik::le::store32(b.data() + at, v);
}

void put32be(Bytes& b, std::size_t at, std::uint32_t v) {
    need(b, at, 4);
    brenik::be::store32(b.data() + at, v);
}

void put_text(Bytes& b, std::size_t at, std::string_view text) {
    need(b, at, text.size());
    for (std::size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

std::uint16_t get16(const Bytes& b, std::size_t at) {
    need(b, at, 2);
    return brenik::le::load16(b.data() + at);
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    need(b, at, 4);
    return brenik::le::load32(b.data() + at);
}

std::uint32_t get32be(const Bytes& b, std::size_t at) {
    need(b, at, 4);
    return brenik::be::load32(b.data() + at);
}

void put8_inside(Bytes& b, std::size_t at, std::uint8_t v) {
    if (at < b.size()) b[at] = v;
}

void put16_inside(Bytes& b, std::size_t at, std::uint16_t v) {
    // Each byte is tested separately, low byte first, so a field across the end is written in
    // part: 0x1234 at the last byte stores just 0x34.
    for (std::size_t i = 0; i < 2; ++i) put8_inside(b, at + i, static_cast<std::uint8_t>(v >> (8 * i)));
}

void put32_inside(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) put8_inside(b, at + i, static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    need(b, at, n);
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

Bytes padded(const Bytes& bytes, std::size_t size) {
    Bytes b(size, 0xFF);
    // Input longer than size is cut; shorter input is filled up with 0xFF.
    std::copy_n(bytes.begin(), std::min(bytes.size(), size), b.begin());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::uint16_t word_sum16(const Bytes& b, std::size_t at, std::size_t words) {
    std::uint16_t sum = 0;
    // Stops at the first word not wholly inside the buffer, so a count that is too large is
    // harmless and an odd last byte is not summed.
    for (std::size_t i = 0; i < words && at + 2 * i + 1 < b.size(); ++i)
        sum = static_cast<std::uint16_t>(sum + brenik::le::load16(b.data() + at + 2 * i));
    return sum;
}

std::uint32_t word_sum32(const Bytes& b, std::size_t at, std::size_t words) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words && at + 4 * i + 3 < b.size(); ++i)
        sum += brenik::le::load32(b.data() + at + 4 * i);
    return sum;
}

std::uint16_t stored_sum16(std::uint16_t right, Sum how) {
    // Unset comes back as the right value here, so callers have to handle it before calling.
    return how == Sum::Wrong ? static_cast<std::uint16_t>(right + 1) : right;
}

std::uint32_t stored_sum32(std::uint32_t right, Sum how) { return how == Sum::Wrong ? right + 1 : right; }

void set_sum16(Bytes& b, std::size_t at, std::size_t words, std::size_t field, Sum how) {
    if (how == Sum::Unset) return;
    // Cleared first so that an old value does not enter the sum. With the words 1, 2 and this
    // field, the sum is 3 and 0xFFFD is stored.
    put16(b, field, 0);
    put16(b, field, stored_sum16(static_cast<std::uint16_t>(0u - word_sum16(b, at, words)), how));
}

void set_sum32(Bytes& b, std::size_t at, std::size_t words, std::size_t field, Sum how) {
    if (how == Sum::Unset) return;
    put32(b, field, 0);
    put32(b, field, stored_sum32(0u - word_sum32(b, at, words), how));
}

}  // namespace flashfix

// Byte buffers of the flash image builders: checked stores and loads, the
// word sums the formats use, and how a builder stores a sum (right, wrong
// or left alone) when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace flashfix {

using Bytes = std::vector<std::uint8_t>;

// How a builder leaves a checksum field: the value that makes the area
// check, that value plus one, or whatever the field held before.
enum class Sum { Right, Wrong, Unset };

// Stores and loads at `at`; a place past the buffer throws std::out_of_range
// (a builder misuse, not a format case).
void put8(Bytes& b, std::size_t at, std::uint8_t v);
void put16(Bytes& b, std::size_t at, std::uint16_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void put32be(Bytes& b, std::size_t at, std::uint32_t v);
void put_text(Bytes& b, std::size_t at, std::string_view text);
std::uint16_t get16(const Bytes& b, std::size_t at);
std::uint32_t get32(const Bytes& b, std::size_t at);
std::uint32_t get32be(const Bytes& b, std::size_t at);

// The same stores, writing only the bytes that lie inside the buffer, so a
// spec can describe a field that a short buffer cuts.
void put8_inside(Bytes& b, std::size_t at, std::uint8_t v);
void put16_inside(Bytes& b, std::size_t at, std::uint16_t v);
void put32_inside(Bytes& b, std::size_t at, std::uint32_t v);

// `n` bytes of `b` from `at`; a range past the buffer throws
// std::out_of_range.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n);

// `bytes` at the start of `size` bytes of 0xFF: a flash region as a whole
// write leaves it (bytes past `size` are cut).
Bytes padded(const Bytes& bytes, std::size_t size);

// The parts one after the other.
Bytes concat(std::initializer_list<Bytes> parts);

// The plain 16-bit little-endian word sum of `words` words from `at`, as
// far as whole words lie in `b`.
std::uint16_t word_sum16(const Bytes& b, std::size_t at, std::size_t words);
// The plain 32-bit little-endian word sum of `words` words from `at`, as far
// as whole words lie in `b`.
std::uint32_t word_sum32(const Bytes& b, std::size_t at, std::size_t words);

// The value a checksum field takes as asked: `right` or one off it.
std::uint16_t stored_sum16(std::uint16_t right, Sum how);
std::uint32_t stored_sum32(std::uint32_t right, Sum how);

// Makes the 16-bit little-endian words of b[at, at + 2 * words) add up to 0
// by setting the word at `field` (inside that area), as asked.
void set_sum16(Bytes& b, std::size_t at, std::size_t words, std::size_t field, Sum how);

// Makes the 32-bit little-endian words of b[at, at + 4 * words) add up to 0
// by setting the word at `field` (inside that area), as asked.
void set_sum32(Bytes& b, std::size_t at, std::size_t words, std::size_t field, Sum how);

}  // namespace flashfix

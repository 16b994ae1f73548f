// What the flash fuzz targets share for taking their input apart and
// judging a run: the trap on a broken property, a status among those
// allowed, little-endian fields, and a reader that hands out the input's
// fields in order.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// A broken property that names itself (file and line) before the run stops.
#define FUZZ_REQUIRE(condition)                                                          \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
            __builtin_trap();                                                            \
        }                                                                                \
    } while (false)

namespace fuzz_input {

inline void require(bool ok) {
    if (!ok) __builtin_trap();
}

// The text of a fixed-size field ends inside it.
inline bool terminated(const char* field, std::size_t size) { return strnlen(field, size) < size; }

inline bool one_of(std::uint32_t status, std::initializer_list<std::uint32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), status) != allowed.end();
}

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le24(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16); }

// Hands out the input's fields in order; a length past the end takes what
// is left.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::vector<std::uint8_t> take(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::size_t left() const { return size_ - at_; }
    const std::uint8_t* here() const { return data_ + at_; }
    void skip(std::size_t n) { at_ += std::min(n, size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Little-endian numbers from the reader: what is missing at the end of the
// input reads as zero bytes.
inline std::uint8_t read_u8(Reader& in) {
    const auto bytes = in.take(1);
    return bytes.empty() ? 0 : bytes[0];
}

inline std::uint16_t read_u16(Reader& in) {
    const auto bytes = in.take(2);
    std::uint16_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) value = static_cast<std::uint16_t>(value | bytes[i] << (8 * i));
    return value;
}

inline std::uint32_t read_u32(Reader& in) {
    const auto bytes = in.take(4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// A heap copy of exactly the bytes' size, so that a read past them is seen.
inline std::unique_ptr<std::uint8_t[]> exact_copy(const std::vector<std::uint8_t>& bytes) {
    auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// A record of `size` bytes from the reader, zero-filled past the input's end.
inline void fill(Reader& in, void* record, std::size_t size) {
    const auto bytes = in.take(size);
    std::memset(record, 0, size);
    if (!bytes.empty()) std::memcpy(record, bytes.data(), bytes.size());
}

}  // namespace fuzz_input

// What both iSCSI library stand-ins share: where an iSCSI function's device
// instance and slot meet, the served-call check against the host's faults,
// and stores into the libraries' records by explicit byte offset (never
// through the records' packed structs, so that a layout error on either
// side shows).
#pragma once

#include "bksim/iscsi.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace iscsi_standin {

// The device instance the core gives the function in `slot`.
inline constexpr std::uint32_t kDeviceInstanceBase = 0x100;
inline std::uint32_t device_instance_of(std::uint32_t slot) { return kDeviceInstanceBase + slot; }
inline std::optional<std::uint32_t> slot_of(std::uint32_t device) {
    if (device < kDeviceInstanceBase || device - kDeviceInstanceBase >= bksim::kIscsiSlots) return std::nullopt;
    return device - kDeviceInstanceBase;
}

// Statuses of the stand-ins.
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kNoDevice = 0x20000001;  // no function answers that device instance
inline constexpr std::uint32_t kFailed = 0x20000002;    // a file or argument the call cannot use

// The host's function in `slot`, or none.
inline std::optional<bksim::IscsiFunction> function_in(std::uint32_t slot) {
    for (bksim::IscsiFunction& f : bksim::iscsi_functions())
        if (f.slot == slot) return f;
    return std::nullopt;
}

using Bytes = std::span<std::uint8_t>;

inline void put8(Bytes b, std::size_t at, std::uint8_t v) { b[at] = v; }
inline void put16(Bytes b, std::size_t at, std::uint16_t v) { brenik::le::store16(b, at, v); }
inline void put32(Bytes b, std::size_t at, std::uint32_t v) { brenik::le::store32(b, at, v); }
inline void put64(Bytes b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) { return brenik::le::load16(b, at); }
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) { return brenik::le::load32(b, at); }
inline std::uint64_t get64(std::span<const std::uint8_t> b, std::size_t at) {
    return get32(b, at) | static_cast<std::uint64_t>(get32(b, at + 4)) << 32;
}
// A text into a field of `width` bytes, cut to leave its terminator when
// `terminated`.
inline void put_text(Bytes b, std::size_t at, std::size_t width, std::string_view text, bool terminated = true) {
    const std::size_t n = std::min(text.size(), terminated ? width - 1 : width);
    std::memset(b.data() + at, 0, width);
    std::memcpy(b.data() + at, text.data(), n);
}
template <class T>
Bytes bytes_of(T* record, std::size_t size) {
    return {reinterpret_cast<std::uint8_t*>(record), size};
}

}  // namespace iscsi_standin

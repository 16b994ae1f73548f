// Helpers of the flash tests: a host with one adapter of each device group,
// flash records, and the byte encodings the tests check against.
#pragma once

#include "sim_test_util.h"

#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <span>

namespace flashtest {

using nlohmann::json;
using simtest::Answer;

// Only the low 16 bits of `n` reach the text, so two numbers that differ by a multiple of 65536
// give the same name. wwn(0x21, 30) is "21:00:00:1e:6b:00:00:1e"; `first` alone tells a port's
// node name (0x20) from its port name (0x21).
inline std::string wwn(std::uint8_t first, std::uint32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:00:00:1e:6b:00:%02x:%02x", first, (n >> 8) & 0xff, n & 0xff);
    return text;
}

inline json port(std::uint32_t host_no, json extra = json::object()) {
    // The names and the port id derive from the host number, which keeps them distinct within a
    // fixture: host 30 gets port_id 0x010000 + 0x1E00 = 0x011E00.
    json p = {{"host_no", host_no},
              {"wwnn", wwn(0x20, host_no)},
              {"wwpn", wwn(0x21, host_no)},
              {"port_id", 0x010000 + (host_no << 8)}};
    // Merged last, so a key in `extra` replaces the default of the same name, and a new key such
    // as "vp_id" is added.
    p.update(extra);
    return p;
}

// A single braced json element is copied rather than wrapped, so the lists
// are built as arrays explicitly.
inline json list(std::initializer_list<json> items) {
    json out = json::array();
    for (const json& item : items) out.push_back(item);
    return out;
}

inline json function(int fn, std::initializer_list<json> ports) {
    return {{"bus", 0x40}, {"device", 0}, {"function", fn}, {"ports", list(ports)}};
}

inline json adapter(const std::string& serial, int device_id, std::initializer_list<json> functions,
                    json extra = json::object()) {
    json a = {{"serial", serial},
              {"model", "BK-" + serial},
              {"device_id", device_id},
              {"sub_system_id", "0x0175"},
              {"functions", list(functions)}};
    // The merge is shallow: a "functions" key in `extra` replaces the whole list built above
    // rather than adding to it.
    a.update(extra);
    return a;
}

// Host numbers: FG-Q 30 (function 0, vport 32) and 31; FG-D 40-43
// (functions 0-3); FG-L 50 (vport 52); FG-E 60; FG-T 70 and 71; 0x8001 80;
// 0x0101 90; 0x8031 95.
inline json fixture_host(json q_extra = json::object(), json d_extra = json::object()) {
    // The two extras reach only SER-Q and SER-D; the other adapters are the same in every variant.
    return {{"adapters",
             list({adapter("SER-Q", 0x2261,
                           {function(0, {port(30), port(32, {{"interface_type", 3}, {"vp_id", 1}})}),
                            function(1, {port(31)})},
                           q_extra),
                   adapter("SER-D", 0x2081,
                           {function(0, {port(40)}), function(1, {port(41)}), function(2, {port(42)}),
                            function(3, {port(43)})},
                           d_extra),
                   adapter("SER-L", 0x2422, {function(0, {port(50), port(52, {{"interface_type", 3}, {"vp_id", 1}})})}),
                   adapter("SER-E", 0x2532, {function(0, {port(60)})}),
                   adapter("SER-T", 0x2031, {function(0, {port(70)}), function(1, {port(71)})}),
                   adapter("SER-8001", 0x8001, {function(0, {port(80)})}),
                   adapter("SER-0101", 0x0101, {function(0, {port(90)})}),
                   adapter("SER-8031", 0x8031, {function(0, {port(95)})})})}};
}

inline constexpr std::uint64_t kChunk = 2097152;

// A flash transfer record of callback 21 or 22.
inline Answer flash_call(std::uint64_t id, std::uint64_t host_no, std::uint64_t start, std::uint64_t region_len,
                         std::uint64_t offset, std::uint64_t len, std::span<const std::uint8_t> data = {}) {
    Answer a;
    // Zeroed at full size, so any field not set below goes out as 0.
    a.record.assign(simtest::record_size(simtest::kFc, id), 0);
    simtest::put_le(a.record, 0, 8, host_no);
    // The region length comes before the start in the record, the reverse of the parameter order.
    simtest::put_le(a.record, 8, 8, region_len);
    simtest::put_le(a.record, 16, 8, start);
    simtest::put_le(a.record, 24, 8, offset);
    // `len` is sent as given and not checked against `data`, so a call can announce a length other
    // than what it carries.
    simtest::put_le(a.record, 32, 8, len);
    // Data starts at byte 40, after five 8-byte fields. The copy has no bound of its own: `data`
    // must fit in the record size less 40.
    std::copy(data.begin(), data.end(), a.record.begin() + 40);
    a.transport = bksim::invoke(simtest::kFc, id, a.record);
    return a;
}

inline std::vector<std::uint8_t> read_flash(std::uint64_t host_no, std::uint64_t start, std::uint64_t len) {
    const Answer a = flash_call(21, host_no, start, len, 0, len);
    // A failed read is reported but does not stop the helper, which still returns the record's
    // bytes.
    EXPECT_EQ(a.status(), 0u) << "read of " << len << " bytes at " << start;
    return simtest::bytes_at(a.record, 40, len);
}

inline std::uint32_t write_flash(std::uint64_t host_no, std::uint64_t start, std::span<const std::uint8_t> data) {
    // The status goes back unchecked, so a test can also expect a refusal.
    return flash_call(22, host_no, start, data.size(), 0, data.size(), data).status();
}

inline bksim::RegionPlace region(std::string_view serial, std::uint16_t code) {
    const auto place = bksim::flash_region(serial, code);
    EXPECT_TRUE(place.has_value()) << serial << " region " << code;
    // The zero place lets the caller run on after the reported failure instead of reading an empty
    // optional.
    return place.value_or(bksim::RegionPlace{0, 0, 0});
}

inline std::vector<std::uint8_t> region_bytes(std::string_view serial, std::uint16_t code) {
    const auto place = region(serial, code);
    // Reads through flash_read, not through a callback 21 record as read_flash does. For an
    // unknown region the start and size are both 0.
    return bksim::flash_read(serial, place.start, place.size);
}

inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    // Widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit a signed
    // int. The caller keeps at + 3 inside the span.
    return b[at] | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
}

// The 32-bit sum of the little-endian words from byte `from` up to `to`.
inline std::uint32_t dword_sum(std::span<const std::uint8_t> b, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    // The sum wraps modulo 2^32. The range should be a multiple of 4 long: from 0 to 6 would read
    // bytes 0 to 7.
    for (std::size_t i = from; i < to; i += 4) sum += le32(b, i);
    return sum;
}

inline std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    // Bytes 01 02 03 04 give 0x01020304 here and 0x04030201 in le32.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A 16-byte image-status record as the flash engine writes it.
inline std::vector<std::uint8_t> status_record(std::uint8_t mask, std::uint16_t gen, std::uint32_t signature,
                                               std::uint8_t bitmap = 0, bool bad_sum = false) {
    std::vector<std::uint8_t> r(16, 0);
    r[0] = mask;
    r[1] = static_cast<std::uint8_t>(gen);
    r[2] = static_cast<std::uint8_t>(gen >> 8);
    r[4] = 1;
    r[5] = bitmap;
    simtest::put_le(r, 12, 4, signature);
    // Covers every word but the checksum's own at byte 8, which must therefore be filled last.
    const std::uint32_t sum = le32(r, 0) + le32(r, 4) + le32(r, 12);
    // Stores the negated sum, so the four words add up to 0. With mask 1, gen 2 and signature 0x10
    // the sum is 0x201 + 1 + 0x10 = 0x212 and 0xFFFFFDEE is stored; `bad_sum` makes the total 1
    // instead.
    simtest::put_le(r, 8, 4, (0u - sum) + (bad_sum ? 1u : 0u));
    return r;
}

// The SimTest fixture over the flash host (or a variant of it).
class FlashTest : public simtest::SimTest {
protected:
    // Built from the virtual host(), so a derived fixture changes the simulated host by overriding
    // that alone.
    std::string description() const override { return host().dump(); }
    virtual json host() const { return fixture_host(); }
};

}  // namespace flashtest

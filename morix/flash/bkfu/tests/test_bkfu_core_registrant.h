// A registrant of the flash-update library's device table made of test
// callbacks: a described flash layout (any pairs, any stored size), region
// contents, failures on request, and the log lines each registrant receives.
// The table is process-wide and never shrinks, so tests that register run in
// a child process.
#pragma once

#include "bkflashupdate_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bkfutest {

struct FakeAdapter {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // code, size
    std::optional<std::uint32_t> stored_count;                   // NoOfRegions when not pairs.size()
    std::optional<std::uint32_t> stored_size;                    // byte size handed over when not the table's
    std::uint32_t layout_status = 0;                             // non-zero: the layout callback fails with it
    bool layout_null = false;                                    // success without a table
    std::uint32_t read_status = 0;
    std::uint32_t write_status = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> contents;  // what reads give
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes;
    std::vector<std::uint32_t> reads;
    int layout_calls = 0;
};

// Log lines by registrant: the first LogMsg writes to `first_log`, the
// second to `second_log`.
inline std::vector<std::pair<int, std::string>>& first_log() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}
inline std::vector<std::pair<int, std::string>>& second_log() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}
inline void log_first(std::int32_t level, const char* text) { first_log().emplace_back(level, text); }
inline void log_second(std::int32_t level, const char* text) { second_log().emplace_back(level, text); }

inline std::uint32_t fake_layout(void* context, SDM_OPT_ROM_LAYOUT** table, std::uint32_t* size) {
    auto& a = *static_cast<FakeAdapter*>(context);
    ++a.layout_calls;
    if (a.layout_status != 0) return a.layout_status;
    if (a.layout_null) {
        *table = nullptr;
        *size = 64;
        return 0;
    }
    const std::size_t bytes = 8 + 8 * a.pairs.size();
    auto* raw = static_cast<std::uint8_t*>(std::calloc(1, bytes));
    const std::uint32_t count = a.stored_count.value_or(static_cast<std::uint32_t>(a.pairs.size()));
    const auto whole = static_cast<std::uint32_t>(bytes);
    std::memcpy(raw, &whole, 4);
    std::memcpy(raw + 4, &count, 4);
    for (std::size_t i = 0; i < a.pairs.size(); ++i) {
        std::memcpy(raw + 8 + 8 * i, &a.pairs[i].first, 4);
        std::memcpy(raw + 12 + 8 * i, &a.pairs[i].second, 4);
    }
    *table = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw);
    *size = a.stored_size.value_or(whole);
    return 0;
}

inline std::uint32_t fake_read(void* context, std::uint32_t region, std::uint32_t size, std::uint8_t* buffer) {
    auto& a = *static_cast<FakeAdapter*>(context);
    a.reads.push_back(region);
    if (a.read_status != 0) return a.read_status;
    const auto& bytes = a.contents[region];
    std::memset(buffer, 0, size);
    // A region the test planted nothing in reads as zeros.
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), std::min<std::size_t>(size, bytes.size()));
    return 0;
}

inline std::uint32_t fake_write(void* context, std::uint32_t region, std::uint32_t size, std::uint8_t* buffer) {
    auto& a = *static_cast<FakeAdapter*>(context);
    if (a.write_status != 0) return a.write_status;
    a.writes.emplace_back(region, std::vector<std::uint8_t>(buffer, buffer + size));
    return 0;
}

inline std::uint32_t fake_version(void*, std::uint32_t* major, std::uint32_t* minor, std::uint32_t* sub) {
    *major = 1;
    *minor = 2;
    *sub = 3;
    return 0;
}

// Appends an entry for `device_id` and answers its index.
inline int register_fake(std::uint32_t device_id, BkfuLogMsgFn log = log_first) {
    const int index = gDeviceUpdateFunctionCount;
    gDeviceUpdateFunctions[index] =
        SDeviceUpdateFunctions{device_id, fake_read, fake_write, fake_layout, log, fake_version};
    ++gDeviceUpdateFunctionCount;
    return index;
}

}  // namespace bkfutest

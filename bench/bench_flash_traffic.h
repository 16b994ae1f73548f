// What one operation asks of the simulated driver, from its call journal:
// the callbacks it makes and the flash bytes its region reads (21) and
// writes (22) move.
#pragma once

#include "bksim/control.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

struct FlashTraffic {
    double callbacks = 0;
    double bytes_read = 0;
    double bytes_written = 0;
};

// The `len` of a callback-21/22 record, as far as the journal kept it.
inline std::uint64_t flash_chunk_len(const bksim::JournalEntry& e) {
    constexpr std::size_t kChunkLenAt = 32;
    std::uint64_t len = 0;
    for (std::size_t i = 0; i < 8 && kChunkLenAt + i < e.head.size(); ++i)
        len |= std::uint64_t{e.head[kChunkLenAt + i]} << (8 * i);
    return len;
}

// Runs `operation` once under the journal; `ok` tells whether it succeeded.
inline FlashTraffic journal_flash_traffic(const std::function<bool()>& operation, bool& ok) {
    constexpr std::uint64_t kFlashRead = 21;
    constexpr std::uint64_t kFlashWrite = 22;
    bksim::start_journal();
    ok = operation();
    FlashTraffic t;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged) continue;
        ++t.callbacks;
        if (e.callback_id == kFlashRead) t.bytes_read += static_cast<double>(flash_chunk_len(e));
        if (e.callback_id == kFlashWrite) t.bytes_written += static_cast<double>(flash_chunk_len(e));
    }
    return t;
}

// The traffic of one more run of `operation` as the benchmark's counters
// "callbacks/<unit>", "bytes_read/<unit>" and "bytes_written/<unit>"; a
// failed run ends the benchmark with `failure`.
inline void count_flash_traffic(benchmark::State& state, const std::function<bool()>& operation,
                                const std::string& unit, const char* failure) {
    bool ok = false;
    const FlashTraffic t = journal_flash_traffic(operation, ok);
    if (!ok) {
        state.SkipWithError(failure);
        return;
    }
    state.counters["callbacks/" + unit] = t.callbacks;
    state.counters["bytes_read/" + unit] = t.bytes_read;
    state.counters["bytes_written/" + unit] = t.bytes_written;
}

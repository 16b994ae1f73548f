// The driver callbacks one run of a benchmark makes, from the simulator's
// journal: a counter "cb<id>/<unit>" per callback id, divided by the items
// (ports, targets) the run served.
#pragma once

#include "bksim/control.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

template <typename Run>
void count_callbacks(benchmark::State& state, const std::string& unit, double items, Run run) {
    bksim::start_journal();
    run();
    std::map<std::uint64_t, double> counts;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) ++counts[e.callback_id];
    for (const auto& [id, count] : counts) state.counters["cb" + std::to_string(id) + "/" + unit] = count / items;
}

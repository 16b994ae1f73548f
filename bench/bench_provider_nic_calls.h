// The NIC provider benchmarks' measure: a request run each iteration that
// must answer `expected` instances, its items the instances and its
// counter "nic_calls" the NIC-library calls per instance.
#pragma once

#include "provider_broker.h"

#include "bksim/control.h"
#include "bksim/nic.h"

#include <benchmark/benchmark.h>

#include <cstdint>

// The provider over the real stack of the process's host (made in the
// child process that measures one host). The process ends with _exit: the
// broker is never destroyed.
inline cmpitest::Broker& nic_bench_broker() {
    static cmpitest::Broker b(providertest::schema(), {});
    static const bool linked = [] {
        providertest::use_host({});
        return providertest::link_provider(b).ok();
    }();
    (void)linked;
    return b;
}

template <class Request>
void measure_nic_calls(benchmark::State& state, std::size_t expected, Request request) {
    std::size_t calls = 0;
    for (auto _ : state) {
        bksim::start_journal();
        const cmpitest::Outcome outcome = request();
        (void)bksim::stop_journal();
        calls += bksim::nic_journal().size();
        if (outcome.instances.size() != expected) {
            state.SkipWithError("not every instance");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    const auto instances = static_cast<double>(state.iterations() * expected);
    state.SetItemsProcessed(static_cast<std::int64_t>(instances));
    state.counters["nic_calls"] = static_cast<double>(calls) / instances;
}

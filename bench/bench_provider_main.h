// The main of the provider benchmarks: the provider's log, settings and
// state stay out of the host's folders, under a private BRENIK_ROOT unless
// one is set.
#pragma once

#include "bench_provider_root.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    if (!use_private_root()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

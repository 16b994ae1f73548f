// The main of the provider benchmarks: the provider's log, settings and
// state stay out of the host's folders, under a private BRENIK_ROOT unless
// one is set.
#pragma once

#include "brenik/paths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        char dir[] = "/tmp/bench-provider-XXXXXX";
        if (::mkdtemp(dir) == nullptr) return 1;
        ::setenv("BRENIK_ROOT", dir, 1);
    }
    if (!brenik::paths::make_dirs(brenik::paths::resolve("/var/log"), false)) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

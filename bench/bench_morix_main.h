// The main of the libmorix benchmarks: a private BRENIK_ROOT and IPC
// namespace, the virtual clock, a quiet core log, then the benchmarks (shown
// by `display`, or by the console reporter when none is given).
#pragma once

#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "brenik/testing/child.h"
#include "brenik/timeseam.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdlib>

inline int run_morix_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter* display = nullptr) {
    // Keep the library's files, the simulator's state and the clock page out
    // of the host's own folders.
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        char dir[] = "/tmp/bench-morix-XXXXXX";
        if (mkdtemp(dir) == nullptr) return 1;
        setenv("BRENIK_ROOT", dir, 1);
    }
    // Outside the test launcher, a private IPC namespace (where allowed)
    // keeps the library's fixed semaphore keys off the host's.
    if (!brenik::testing::in_test_namespace()) (void)unshare(CLONE_NEWIPC);
    brenik::timeseam::enable_virtual();
    // The core log's lines would be the bulk of the work.
    g_bOperateInQuietMode = 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(display);
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    benchmark::Shutdown();
    return 0;
}

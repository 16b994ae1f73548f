// What the target-directed diagnostics cost on the simulated host, as the
// unified API runs them on its caller's thread: a read/write buffer test of
// a port with 64 targets at 10 cycles each (DiagnosticsReadWriteBufferTest,
// 128 bytes per command), 100 FC ping INQUIRYs to one target
// (DiagnosticsFCPing) and one ELS echo test of 2048 bytes, eight frames of
// 252 (DiagnosticsElsEchoPingTest). Each must pass before it is timed.
// Reported: real time per cycle and per target (per INQUIRY, per frame),
// and the driver callbacks of one run per target. Run the program through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/diagelsecho.h"
#include "morix/diagnostics.h"
#include "morix/diagping.h"
#include "morix/diagrwbuffer.h"
#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kTargets = 64;
constexpr std::uint32_t kCycles = 10;
constexpr std::int32_t kBufferBytes = 128;
constexpr std::int32_t kInquiries = 100;
constexpr std::int32_t kEchoBytes = 2048;
constexpr std::size_t kEchoFrames = 8;  // of 252 bytes
constexpr std::array<std::uint8_t, 8> kPattern{0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78};
constexpr std::uint32_t kOneBytePattern = 5;  // the pattern bytes as given

// One port with kTargets targets of one LUN each, loaded once; null when
// the port did not come up with all of them.
SDMDevice* port() {
    static SDMDevice* loaded = nullptr;
    if (loaded != nullptr) return loaded;
    bksim::use_description(bktest::inventory_host(1, kTargets, 1).dump());
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    CoreInitializeDevices();
    SDMDevice* device = GetDeviceList()->Head;
    if (device == nullptr || device->DeviceTargetList.Count != kTargets) return nullptr;
    loaded = device;
    return loaded;
}

// Real time per `per` units of one iteration, under `name`.
void time_per(benchmark::State& state, const char* name, double per) {
    state.counters[name] =
        benchmark::Counter(per, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times `passes` (a run that tells whether it passed) once it has passed
// on its own; false, the benchmark skipped with `failure`, when it has not.
template <typename Passes>
bool time_passing(benchmark::State& state, SDMDevice* device, Passes passes, const char* failure) {
    if (device == nullptr || !passes()) {
        state.SkipWithError(failure);
        return false;
    }
    for (auto _ : state) benchmark::DoNotOptimize(passes());
    return true;
}

// Every target's entry passed.
bool all_passed(const MORIX_ReadWriteBufferTestResult* list) {
    std::size_t passed = 0;
    for (; list != nullptr; list = list->Next)
        if (list->Status == 0 && list->ResultCode == 0) ++passed;
    return passed == kTargets;
}

bool read_write_buffer_passes(SDMDevice* device) {
    DiagTestParams params{};
    params.TestCount = kCycles;
    params.DataSize = kBufferBytes;
    params.PatternKind = kOneBytePattern;
    std::copy(kPattern.begin(), kPattern.end(), params.DataPattern);
    const bool passed = all_passed(DiagnosticsReadWriteBufferTest(device, &params));
    DeleteReadWriteBufferTestResultList();
    return passed;
}

void BM_ReadWriteBufferTest(benchmark::State& state) {
    SDMDevice* device = port();
    if (!time_passing(state, device, [&] { return read_write_buffer_passes(device); },
                      "the read/write buffer test did not pass on every target"))
        return;
    time_per(state, "per_target", kTargets);
    time_per(state, "per_cycle", static_cast<double>(kTargets * kCycles));
    count_callbacks(state, "target", kTargets, [&] { read_write_buffer_passes(device); });
}
BENCHMARK(BM_ReadWriteBufferTest)->Unit(benchmark::kMillisecond)->UseRealTime();

bool fc_ping_passes(SDMDevice* device, const std::string& target) {
    std::uint32_t elapsed_ms = 0;
    std::array<char, 64> text{};
    return DiagnosticsFCPing(device, target.c_str(), kInquiries, 1, &elapsed_ms, text.data(),
                             static_cast<std::int32_t>(text.size())) == 0 &&
           std::string(text.data()).starts_with(std::to_string(kInquiries) + " replies in ");
}

void BM_FCPing(benchmark::State& state) {
    SDMDevice* device = port();
    const std::string target = bktest::inventory_target_wwpn_text(0, 0);
    if (!time_passing(state, device, [&] { return fc_ping_passes(device, target); }, "the FC ping did not pass"))
        return;
    time_per(state, "per_inquiry", kInquiries);
    count_callbacks(state, "target", 1, [&] { fc_ping_passes(device, target); });
}
BENCHMARK(BM_FCPing)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool echo_passes(SDMDevice* device) {
    DiagTestParams params{};
    params.DataSize = kEchoBytes;
    params.PatternKind = kOneBytePattern;
    std::copy(kPattern.begin(), kPattern.end(), params.DataPattern);
    const auto target = bktest::inventory_target_wwpn(0, 0);
    std::copy(target.begin(), target.end(), params.DestinationPortWWN);
    std::size_t echoed = 0;
    for (const ElsEchoPingResultEntry* e = DiagnosticsElsEchoPingTest(device, nullptr, &params); e != nullptr;
         e = e->Next)
        if (e->Status == 0) ++echoed;
    FreeDiagnosticsElsEchoPingTestResultList();
    return echoed == kEchoFrames;
}

void BM_EchoTest(benchmark::State& state) {
    SDMDevice* device = port();
    if (!time_passing(state, device, [&] { return echo_passes(device); }, "the echo test did not pass")) return;
    time_per(state, "per_frame", kEchoFrames);
    count_callbacks(state, "target", 1, [&] { echo_passes(device); });
}
BENCHMARK(BM_EchoTest)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

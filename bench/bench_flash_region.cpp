// What reading a whole flash region costs through libmorix: the size query
// (GetOptionROMRegionSize, which reads the whole region to prove it
// readable) then the data read (GetOptionROMRegionData), of a 1 MiB and of
// a 4 MiB region of one 8 MiB adapter on the simulated host. Counters: real
// time per MiB delivered, flash bytes moved over the management channel
// (callback 21 chunks) per byte delivered, and callback-21 calls per read
// pair, the last two from the driver's journal of one pair. Run the program
// through cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/discovery.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "bk_flash_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_morix_main.h"

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t MiB = 0x100000;
// Region 0x01 keeps its 1 MiB place; 0x02 makes room for a 4 MiB region
// behind the layout table. Both are filled so that every read moves bytes
// the image really holds (an erased block is a hole of the image file).
constexpr std::uint32_t kSmallRegion = 0x01;
constexpr std::uint32_t kLargeRegion = 0x98;
constexpr std::uint64_t kFlashCallback = 21;

bktest::json region_host() {
    const bktest::json regions = bktest::json::array({
        {{"code", kSmallRegion}, {"contents", {{"fill", 0x5A}}}},
        {{"code", 0x02}, {"remove", true}},
        {{"code", kLargeRegion}, {"start", 4 * MiB}, {"size", 4 * MiB}, {"contents", {{"fill", 0xA5}}}},
    });
    return bktest::host(bktest::json::array({bktest::board("FLASH-BENCH", 0x2261, 1, {{"regions", regions}})}));
}

// Discovers the host once; null when its port did not come up.
const SDMDevice* bench_device() {
    static const SDMDevice* const device = []() -> const SDMDevice* {
        bksim::clear_injections();
        bksim::use_description(region_host().dump());
        bksim::reset_state();
        const brenik::testing::ClockFollower pauses;
        CoreInitializeDevices();
        return GetDeviceList()->Head;
    }();
    return device;
}

// One size query and one data read; false on any failure.
bool read_pair(const SDMDevice* device, std::uint32_t region, std::vector<std::uint8_t>& buffer) {
    std::uint32_t size = 0;
    if (GetOptionROMRegionSize(device, region, &size) != 0 || size != buffer.size()) return false;
    std::uint32_t capacity = static_cast<std::uint32_t>(buffer.size());
    return GetOptionROMRegionData(device, buffer.data(), region, &capacity) == 0 && capacity == buffer.size();
}

// The callback-21 traffic of one read pair.
bool count_channel(benchmark::State& state, const SDMDevice* device, std::uint32_t region,
                   std::vector<std::uint8_t>& buffer) {
    bksim::start_journal();
    const bool read = read_pair(device, region, buffer);
    double calls = 0, moved = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged || e.callback_id != kFlashCallback) continue;
        ++calls;
        moved += static_cast<double>(flash_chunk_len(e));
    }
    state.counters["cb21/pair"] = calls;
    state.counters["moved/delivered"] = moved / static_cast<double>(buffer.size());
    return read;
}

void BM_RegionSizeThenData(benchmark::State& state) {
    const std::uint32_t region = state.range(0) == 1 ? kSmallRegion : kLargeRegion;
    const SDMDevice* device = bench_device();
    if (device == nullptr) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const auto place = bksim::flash_region("FLASH-BENCH", static_cast<std::uint16_t>(region));
    if (!place) {
        state.SkipWithError("the region is not in the description");
        return;
    }
    std::vector<std::uint8_t> buffer(place->size);
    bool ok = true;
    for (auto _ : state) {
        ok = read_pair(device, region, buffer) && ok;
        benchmark::DoNotOptimize(buffer.data());
    }
    if (!ok || !count_channel(state, device, region, buffer)) {
        state.SkipWithError("a region read failed");
        return;
    }
    const double mib = static_cast<double>(place->size) / MiB;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * place->size);
    state.counters["time/MiB"] =
        benchmark::Counter(mib, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegionSizeThenData)->ArgName("MiB")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

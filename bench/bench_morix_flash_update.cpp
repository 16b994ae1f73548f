// What a whole flash update costs through libmorix against its floor. The
// row: a 1 MiB multiboot image written to the family-1 adapter (FG-E) by
// OptionROMRegionUpdate (file read, layout, current region read, image walk
// and patch, three region writes); its floor: the same three region writes
// of the same bytes through SDUpdateOptionRomEx, nothing read or checked
// first. Counters: MB/s of image, the ratio to the floor, flash bytes read
// per byte written (callback 21 and 22 chunks of one update), and the peak
// buffer the update holds per image byte. Release build, virtual clock; run
// through cmake/ctest-launcher or as root (private IPC namespace). Later
// families add their rows.
#include "morix/discovery.h"
#include "morix/multibootupdate.h"
#include "morix/optionromfile.h"
#include "morix/optionromimages.h"
#include "morix/sdmdevice.h"

#include "../morix/flash/update/src/multibootupdate_build.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "flash_family_hosts.h"
#include "flashfix/chains.h"
#include "flashfix/firmware.h"

#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Heap bytes in use and their peak, counted by the program's operator new
// and delete (libmorix's containers allocate through them).
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t n) {
    auto* block = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *block = n;
    const std::size_t now = g_in_use.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return reinterpret_cast<std::uint8_t*>(block) + sizeof(std::max_align_t);
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<std::uint8_t*>(p) - sizeof(std::max_align_t));
    g_in_use.fetch_sub(*block);
    std::free(block);
}

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

constexpr std::size_t kImageSize = 0x100000;
constexpr char kSerial[] = "MB-BENCH";
constexpr std::uint64_t kReadCallback = 21;
constexpr std::uint64_t kWriteCallback = 22;
constexpr std::size_t kChunkLenAt = 32;  // `len` in the callback-21/22 record

flashfix::Bytes whole_image() {
    flashfix::Bytes image(kImageSize, 0xFF);
    const flashfix::Bytes chain = famhost::current_boot_code(famhost::kFamily1Device);
    std::copy(chain.begin(), chain.end(), image.begin());
    const flashfix::Bytes firmware = flashfix::risc_image({});
    std::copy(firmware.begin(), firmware.end(), image.begin() + 0x80000);
    // Every byte filled, so the writes move real data (an erased block is a
    // hole of the simulated flash file).
    for (std::size_t i = 0x40000; i < 0x80000; ++i) image[i] = static_cast<std::uint8_t>(i * 3);
    return image;
}

struct Setup {
    SDMDevice* device = nullptr;
    std::string path;
    flashfix::Bytes image;
};

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        bksim::clear_injections();
        bksim::use_description(
            bktest::host(bktest::json::array({famhost::family1_adapter(kSerial, {1})})).dump());
        bksim::reset_state();
        {
            const brenik::testing::ClockFollower pauses;
            CoreInitializeDevices();
        }
        out.device = GetDeviceList()->Head;
        out.image = whole_image();
        out.path = std::string(std::getenv("BRENIK_ROOT")) + "/bench-multiboot.bin";
        std::ofstream(out.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.image.data()), static_cast<std::streamsize>(out.image.size()));
        addUserOptionROMRequest("region", "0xFF");
        return out;
    }();
    return s;
}

std::uint64_t chunk_len(const bksim::JournalEntry& e) {
    std::uint64_t len = 0;
    for (std::size_t i = 0; i < 8 && kChunkLenAt + i < e.head.size(); ++i)
        len |= std::uint64_t{e.head[kChunkLenAt + i]} << (8 * i);
    return len;
}

// The writes of one update as the build makes them, for the floor.
morix::flash::RegionUpdatePlan floor_plan(const Setup& s) {
    morix::flash::RegionUpdateInput in;
    in.image = s.image;
    in.layout = {{0x07, 0x40000}, {0x01, 0x40000}, {0x05, 0x80000}};
    in.region = 0xFF;
    in.current.assign(0x200000, 0xFF);
    in.adapter = {0x0001, 0x1E6B, famhost::kFamily1Device, "BK-MB-BENCH"};
    return morix::flash::build_region_update(in);
}

double seconds_per_update = 0;
double floor_seconds_per_update = 0;

void BM_FloorRegionWrites(benchmark::State& state) {
    const Setup& s = setup();
    if (s.device == nullptr) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const morix::flash::RegionUpdatePlan plan = floor_plan(s);
    bool ok = plan.status == 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const morix::flash::RegionWrite& w : plan.writes) {
            auto* source = const_cast<std::uint8_t*>(plan.buffer.data()) + w.offset;
            ok = SDUpdateOptionRomEx(s.device->DeviceHandle, 0, source, w.size, w.code) == 0 && ok;
        }
    }
    floor_seconds_per_update = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               static_cast<double>(state.iterations());
    if (!ok) state.SkipWithError("a floor write failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

void BM_MultibootUpdate(benchmark::State& state) {
    const Setup& s = setup();
    if (s.device == nullptr) {
        state.SkipWithError("the host did not come up");
        return;
    }
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) ok = OptionROMRegionUpdate(s.device, s.path.c_str()) == 0 && ok;
    seconds_per_update = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
    if (!ok) {
        state.SkipWithError("an update failed");
        return;
    }
    double read = 0, written = 0;
    bksim::start_journal();
    const std::size_t before = g_in_use.load();
    g_peak.store(before);
    ok = OptionROMRegionUpdate(s.device, s.path.c_str()) == 0;
    const std::size_t peak = g_peak.load() - before;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged) continue;
        if (e.callback_id == kReadCallback) read += static_cast<double>(chunk_len(e));
        if (e.callback_id == kWriteCallback) written += static_cast<double>(chunk_len(e));
    }
    if (!ok) {
        state.SkipWithError("the measured update failed");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
    state.counters["read/written"] = written > 0 ? read / written : 0;
    // The heap the update held at its peak (the FC library's own buffers
    // included), per byte of the image.
    state.counters["peak/image"] = static_cast<double>(peak) / static_cast<double>(kImageSize);
    if (floor_seconds_per_update > 0) state.counters["ratio"] = seconds_per_update / floor_seconds_per_update;
}

BENCHMARK(BM_FloorRegionWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultibootUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

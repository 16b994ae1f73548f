// What the FCoE engine commands cost on the simulated engine (reached
// through the engine shim) of a 0x8432 converged adapter: a firmware
// update from a 393,216-byte image file (OrvelFirmwareUpdate: six segments
// of 65,536 bytes, the image sent whole), one log of 1,024 entries shown
// (DisplayOrvelLogDataPerLogID: the layout, the switches, the log) at 128
// bytes an entry, of which the engine answers what the 32,768-byte data
// area holds, and at 28 bytes an entry, which fits whole, and a panic log
// of 64 entries of 128 bytes with its statistics snapshot (GetOrvelPanicLog).
// The engine runs its golden image, whose status bit ends the update's
// login wait at the first poll, so no virtual time passes. Reported: real
// time per command; the engine calls and the bytes that cross them (the
// image sent, the data answered), the bytes the command allocates through
// the engine's allocator and the console bytes it prints, per command. Run
// the program through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "morix/discovery.h"
#include "morix/orvelfirmware.h"
#include "morix/orvellogs.h"
#include "morix/orvelpaniclog.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include "bk_test_host.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_cna.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "flashfix/firmware.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_morix_main.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" void* __real_CoreZMalloc(std::size_t size);
extern "C" SDStatusCode __real_SDOrvelMgt(int device, SD_UINT16 operation, PSD_ORVEL_MGT record);

namespace {

std::atomic<std::size_t> g_alloc_bytes{0};
std::atomic<std::size_t> g_engine_calls{0};
std::atomic<std::size_t> g_engine_bytes{0};
std::atomic<std::size_t> g_console_bytes{0};

constexpr SD_UINT16 kUpdateOperation = 3;
constexpr SD_UINT16 kManageOperation = 4;

}  // namespace

// The engine's own allocations, counted on their way to the real allocator.
extern "C" void* __wrap_CoreZMalloc(std::size_t size) {
    g_alloc_bytes += size;
    return __real_CoreZMalloc(size);
}

// The engine calls, counted with the bytes they carry: an update's image on
// the way in, a manage request's data on the way out, as the shim gives it.
extern "C" SDStatusCode __wrap_SDOrvelMgt(int device, SD_UINT16 operation, PSD_ORVEL_MGT record) {
    ++g_engine_calls;
    if (record != nullptr && operation == kUpdateOperation) g_engine_bytes += record->OrvelUpdateFw.TotalByteCount;
    const SDStatusCode status = __real_SDOrvelMgt(device, operation, record);
    if (record != nullptr && operation == kManageOperation && status == SD_ERR_NONE)
        g_engine_bytes += record->OrvelManageInfo.TotalByteCount;
    return status;
}

namespace {

using bktest::json;

constexpr std::uint32_t kPort = 1;
constexpr int kEngineAdapter = 0x8432;
constexpr std::size_t kImageSize = 393216;
constexpr std::uint32_t kWideLog = 0;    // "Debug": 1,024 entries of 128 bytes
constexpr std::uint32_t kNarrowLog = 1;  // "Learn": 1,024 entries of 28 bytes
constexpr std::size_t kLogEntries = 1024;
constexpr std::size_t kPanicEntries = 64;
constexpr std::size_t kPanicEntrySize = 128;

void count_console(int, const char* text) { g_console_bytes += std::string_view(text).size(); }

// Entry texts that fill most of an entry of `size` bytes.
json entry_texts(std::size_t count, std::size_t size) {
    json texts = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = "entry " + std::to_string(i) + ": ";
        text.resize(size - 1, 'x');
        texts.push_back(text);
    }
    return texts;
}

json engine() {
    const json logs = json::array({{{"id", kWideLog},
                                    {"name", "Debug"},
                                    {"entry_size", 128},
                                    {"head", 100},
                                    {"texts", entry_texts(kLogEntries, 128)}},
                                   {{"id", kNarrowLog},
                                    {"name", "Learn"},
                                    {"entry_size", 28},
                                    {"head", 100},
                                    {"texts", entry_texts(kLogEntries, 28)}}});
    const json panic = {{"type", 2},
                        {"cause", 0x5C},
                        {"entry_size", kPanicEntrySize},
                        {"head", 10},
                        {"texts", entry_texts(kPanicEntries, kPanicEntrySize)}};
    return {{"golden", true}, {"logs", logs}, {"panic", panic}};
}

// The tool's configuration with the two logs switched on.
bool install_preferences() {
    const std::string dir = std::string(std::getenv("BRENIK_ROOT")) + "/installation";
    const std::string keys = "node.orvel.logs.debug.enable=1\nnode.orvel.logs.learn.enable=1\n";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !brenik::files::write_atomic(dir + "/" TUVO_CONFIG_FILE_NAME, keys, 0644) ||
        TUVOSetInstallationDir((dir + "/").c_str()) != 0)
        return false;
    TUVOSetReferenceFile();
    return true;
}

// The engine host, the tool device list over it and the image file; null
// when something did not come up.
SDMDevice* engine_port(std::string& image_path) {
    static SDMDevice* loaded = nullptr;
    static std::string path;
    if (loaded != nullptr) {
        image_path = path;
        return loaded;
    }
    const json functions = json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kPort)}))});
    bksim::use_description(
        bktest::host(json::array({bktest::adapter("ENG1", kEngineAdapter, functions, {{"engine", engine()}})})).dump());
    bksim::reset_state();
    if (!install_preferences()) return nullptr;
    flashfix::OrvelSpec spec;
    spec.length = kImageSize;
    const std::vector<std::uint8_t> image = flashfix::orvel_image(spec);
    path = std::string(std::getenv("BRENIK_ROOT")) + "/engine.bin";
    if (!brenik::files::write_atomic(path, image, 0644)) return nullptr;
    const brenik::testing::ClockFollower pauses;
    // The tool's start makes the critical section every engine call takes.
    OSSInitCriticalSection();
    CoreInitializeDevices();
    if (GetDeviceList()->Count != 1) return nullptr;
    BuildTUVODevices();
    loaded = GetDeviceList()->Head;
    image_path = path;
    return loaded;
}

// Runs the command once per iteration, its console text counted, and
// reports the counters per command; a result other than 0 ends the run.
void run_command(benchmark::State& state, const std::function<std::uint32_t(SDMDevice*, const std::string&)>& command) {
    std::string image_path;
    SDMDevice* device = engine_port(image_path);
    if (device == nullptr) {
        state.SkipWithError("the engine host did not come up");
        return;
    }
    zefxSetCaptureHook(count_console);
    const std::size_t calls = g_engine_calls, bytes = g_engine_bytes, allocated = g_alloc_bytes,
                      console = g_console_bytes;
    const std::int64_t virtual_start = brenik::timeseam::now_ns();
    std::uint32_t result = 0;
    for (auto _ : state) {
        result = command(device, image_path);
        if (result != 0) break;
    }
    zefxSetCaptureHook(nullptr);
    if (result != 0) {
        state.SkipWithError(("the command answered " + std::to_string(result)).c_str());
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_calls"] = static_cast<double>(g_engine_calls - calls) / n;
    state.counters["engine_bytes"] = static_cast<double>(g_engine_bytes - bytes) / n;
    state.counters["alloc_bytes"] = static_cast<double>(g_alloc_bytes - allocated) / n;
    state.counters["console_bytes"] = static_cast<double>(g_console_bytes - console) / n;
    state.counters["virtual_s"] = static_cast<double>(brenik::timeseam::now_ns() - virtual_start) / 1e9 / n;
    bksim::clear_engine_requests();
}

void BM_FirmwareUpdate(benchmark::State& state) {
    run_command(state,
                [](SDMDevice* device, const std::string& path) { return OrvelFirmwareUpdate(device, path.c_str()); });
}
BENCHMARK(BM_FirmwareUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log of 1,024 entries by entry size: 128 (cut to the data area) or 28.
void BM_LogDisplay(benchmark::State& state) {
    const std::uint32_t log = state.range(0) == 128 ? kWideLog : kNarrowLog;
    run_command(state,
                [log](SDMDevice* device, const std::string&) { return DisplayOrvelLogDataPerLogID(device, log); });
}
BENCHMARK(BM_LogDisplay)->ArgName("entry_size")->Arg(128)->Arg(28)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PanicLog(benchmark::State& state) {
    run_command(state, [](SDMDevice* device, const std::string&) { return GetOrvelPanicLog(device); });
}
BENCHMARK(BM_PanicLog)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

// What the template-built configuration areas cost, over a host of a K4X
// (0x8021, chip type 17), a Wenna (0x8031, chip type 21) and a Drusa
// (0x8044, chip type 26) adapter as the configuration-table tests describe
// them:
// - each of the five builders (updateFeatureCfgBuffer, updateUserInfoBuffer,
//   updateUserInfoBufferForK4X, updateActiveCfgBuffer,
//   updateActiveCfgBufferForK4X) laying a data file of about 6,000 lines
//   over a 64 KiB area: the area's head (signature, checksum, ids) with the
//   builder's keywords, then blocks of 32-bit, 16-bit and 4-bit numeric
//   fields, a 110-byte character field and a comment, to the area's end
//   (the K4X user-information build skips the character lines, so the same
//   file lays about 16 KiB there);
// - each writer's whole run (the region read, the build, one write) with a
//   data file describing the whole area it writes: the feature
//   configuration area 0xA6 (64 KiB) of the Wenna and Drusa adapters, the
//   user-information area 0x80 (3072 bytes) of the Wenna and K4X adapters,
//   the active area 0x93 of the Drusa adapter and the default area 0x91 of
//   the K4X adapter (4 KiB each).
// Counters: real time per operation (virtual sleeps cost no real time: the
// clock is virtual), lines per second and bytes of area per second, the
// peak heap one operation holds (operator new, which the library's
// containers use; the C library's own file buffers are not counted), and
// for the writers the driver callbacks and the flash bytes read (callback
// 21) and written (callback 22), from the driver's journal of one run. Run
// through cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/featurecfg.h"
#include "morix/featurecfgareas.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/data_file.h"
#include "config_table_hosts.h"

#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_installation.h"
#include "bench_morix_main.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bench_counting_allocator.h"

namespace {

using brenik::testing::DataFile;

constexpr std::uint16_t kK4x = 0x8021;
constexpr std::uint16_t kWenna = 0x8031;
constexpr std::uint16_t kDrusa = 0x8044;
constexpr std::uint16_t kSubSystem = 0x0240;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
constexpr std::size_t kBuildArea = 0x10000;

// ---- the data files -----------------------------------------------------------------------------

enum class Kind { feature, user_info, config };

// The area's head: its keywords' fields, `bytes` long.
DataFile head_of(Kind kind, std::size_t& bytes) {
    DataFile f;
    f.comment("Benchmark data file");
    switch (kind) {
    case Kind::feature:
        f.num(32, "FCFG Signature", 0x47434647)
            .num(32, "checksum", 0)
            .num(8, "Major version", 1)
            .num(8, "Minor Version", 2)
            .num(8, "Update version", 3)
            .num(8, "Subminor Version", 4)
            .num(32, "Personality Control", 1)
            .num(16, "subsystem vendor ID", kSubVendor)
            .num(16, "subsystem device ID", kSubSystem);
        bytes = 20;
        break;
    case Kind::user_info:
        f.num(32, "Signature", 0x5A5A5A5A)
            .num(32, "Checksum", 0)
            .num(16, "Subsystem vendor ID", kSubVendor)
            .num(16, "Subsystem device ID", kSubSystem)
            .num(8, "File Version Major", 1)
            .num(8, "File Version Minor", 2)
            .num(8, "File Version Subminor", 3)
            .num(8, "Reserved head", 0);
        bytes = 16;
        break;
    case Kind::config:
        f.num(32, "Signature", 0xFADEFADE).num(16, "Checksum", 0).num(16, "Reserved head", 0);
        bytes = 8;
        break;
    }
    return f;
}

struct Described {
    DataFile file;
    std::size_t lines = 0;
    std::size_t text_bytes = 0;  // of character fields
};

// A file describing `size` bytes of the area; character fields only where
// the builder takes them (the K4X user-information build skips them).
Described described(Kind kind, std::size_t size, bool characters) {
    std::size_t bytes = 0;
    Described d{head_of(kind, bytes)};
    d.lines = 1 + (kind == Kind::feature ? 9 : kind == Kind::user_info ? 8 : 3);
    constexpr std::size_t kText = 110;
    const std::size_t block = 8 * 4 + 2 + 1 + (characters ? kText : 0);
    for (unsigned n = 0; bytes + block <= size; ++n) {
        const std::string tag = " " + std::to_string(n);
        for (unsigned w = 0; w < 8; ++w) d.file.num(32, "Word " + std::to_string(w) + tag, 0x01020304u * (w + 1) + n);
        d.file.num(16, "Half" + tag, n & 0xFFFF).num(4, "Low nibble" + tag, n & 0xF).num(4, "High nibble" + tag, 0xA);
        if (characters) d.file.chars(kText, "Text" + tag);
        d.text_bytes += characters ? kText : 0;
        d.file.comment("block" + tag);
        bytes += block;
        d.lines += characters ? 13 : 12;
    }
    for (; bytes < size; ++bytes, ++d.lines) d.file.num(8, "Byte " + std::to_string(bytes), bytes & 0xFF);
    return d;
}

// ---- the host -----------------------------------------------------------------------------------

bktest::json bench_host() {
    bktest::json adapters = bktest::json::array();
    std::uint32_t next_host = 1;
    int bus = 0x10;
    for (const std::uint16_t id : {kK4x, kWenna, kDrusa}) {
        bktest::json a = famhost::config_table_description(id, kSubSystem)["adapters"][0];
        for (bktest::json& function : a["functions"]) {
            function["bus"] = bus;
            for (bktest::json& port : function["ports"]) port = bktest::phys_port(next_host++);
        }
        ++bus;
        adapters.push_back(std::move(a));
    }
    return bktest::host(std::move(adapters));
}

std::string put(const std::string& name, const DataFile& file) {
    return file.write(std::string(std::getenv("BRENIK_ROOT")) + "/" + name);
}

struct File {
    std::string path;
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

// The file and, for `laid`, the bytes its fields lay: all of `size`, or
// without the character fields for a build that skips them.
File put_described(const std::string& name, Kind kind, std::size_t size, bool characters, File* skipping = nullptr) {
    const Described d = described(kind, size, characters);
    const File file{put(name, d.file), d.lines, size};
    if (skipping != nullptr) *skipping = {file.path, d.lines, size - d.text_bytes};
    return file;
}

struct Setup {
    SDMDevice* k4x = nullptr;
    SDMDevice* wenna = nullptr;
    SDMDevice* drusa = nullptr;
    // The builders' files (64 KiB areas), then the writers' (their areas).
    File feature, user_info, user_info_k4x, config;
    File feature_area, user_info_area, user_info_k4x_area, config_area;
    std::string error;
};

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        const std::string lines =
            "0x0240,0x1E6B,0x8021,Bench adapter,TRUE\n0x0240,0x1E6B,0x8031,Bench adapter,TRUE\n"
            "0x0240,0x1E6B,0x8044,Bench adapter,TRUE\n";
        if (!bring_up_bench_host(bench_host().dump(), lines, out.error)) return out;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            if (d->DeviceChipProperty.PortNumber != 1) continue;
            if (d->DeviceChipProperty.DeviceID == kK4x) out.k4x = d;
            if (d->DeviceChipProperty.DeviceID == kWenna) out.wenna = d;
            if (d->DeviceChipProperty.DeviceID == kDrusa) out.drusa = d;
        }
        if (out.k4x == nullptr || out.wenna == nullptr || out.drusa == nullptr) {
            out.error = "the adapters did not come up";
            return out;
        }
        out.feature = put_described("feature.dat", Kind::feature, kBuildArea, true);
        // The K4X build skips the character lines: the same file lays fewer
        // bytes.
        out.user_info = put_described("user-info.dat", Kind::user_info, kBuildArea, true, &out.user_info_k4x);
        out.config = put_described("config.dat", Kind::config, kBuildArea, true);
        out.feature_area = put_described("feature-area.dat", Kind::feature, FEATURECFG_AREA_WRITE_SIZE, true);
        out.user_info_area = put_described("user-info-area.dat", Kind::user_info, USER_INFO_AREA_WRITE_SIZE, true);
        out.user_info_k4x_area =
            put_described("user-info-k4x-area.dat", Kind::user_info, USER_INFO_AREA_WRITE_SIZE, false);
        out.config_area = put_described("config-area.dat", Kind::config, famhost::kActiveConfigPlace.size, true);
        return out;
    }();
    return s;
}

// The heap one more run of `operation` holds at its peak.
double peak_heap(const std::function<bool()>& operation, bool& ok) {
    const std::size_t before = g_in_use.load();
    g_peak.store(before);
    ok = operation();
    return static_cast<double>(g_peak.load() - before);
}

// The operation as the benchmark's iterations, its rates over the file, the
// peak heap of one more run; the writers' flash traffic of another.
void run_operations(benchmark::State& state, const File& file, const std::function<bool()>& operation,
                    const char* failure, bool writes) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The region writes wait on the virtual clock between attempts.
    const brenik::testing::ClockFollower follower;
    bool ok = true;
    for (auto _ : state) ok = operation() && ok;
    if (!ok) {
        state.SkipWithError(failure);
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.bytes));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(file.lines) * iterations, benchmark::Counter::kIsRate);
    state.counters["lines"] = static_cast<double>(file.lines);
    state.counters["peak_heap"] = peak_heap(operation, ok);
    if (!ok) {
        state.SkipWithError("the measured run failed");
        return;
    }
    if (writes) count_flash_traffic(state, operation, "op", "the write failed under the journal");
}

// ---- the builders ---------------------------------------------------------------------------------

enum Builder : int { feature, user_info, user_info_k4x, active, active_k4x };

void BM_Builder(benchmark::State& state) {
    const auto builder = static_cast<Builder>(state.range(0));
    static const char* const kNames[] = {"updateFeatureCfgBuffer", "updateUserInfoBuffer", "updateUserInfoBufferForK4X",
                                         "updateActiveCfgBuffer", "updateActiveCfgBufferForK4X"};
    state.SetLabel(kNames[builder]);
    const Setup& s = setup();
    const File* files[] = {&s.feature, &s.user_info, &s.user_info_k4x, &s.config, &s.config};
    const File& file = *files[builder];
    std::vector<std::uint8_t> area(kBuildArea, 0xFF);
    const auto build = [&]() -> bool {
        const char* path = file.path.c_str();
        const auto size = static_cast<std::uint32_t>(area.size());
        switch (builder) {
        case feature: return updateFeatureCfgBuffer(s.wenna, path, area.data(), size, FEATURE_CONFIG_REGION) == 0;
        case user_info: return updateUserInfoBuffer(s.wenna, path, area.data(), size, USER_INFO_AREA_REGION) == 0;
        case user_info_k4x:
            return updateUserInfoBufferForK4X(s.k4x, path, area.data(), size, USER_INFO_AREA_REGION) == 0;
        case active: return updateActiveCfgBuffer(s.wenna, path, area.data(), size) == 0;
        case active_k4x: return updateActiveCfgBufferForK4X(s.k4x, path, area.data(), size) == 0;
        }
        return false;
    };
    run_operations(state, file, build, "a build failed", false);
}
BENCHMARK(BM_Builder)->DenseRange(feature, active_k4x)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the writers --------------------------------------------------------------------------------

enum WriterRun : int { wenna_feature, drusa_feature, wenna_user_info, k4x_user_info, drusa_active, k4x_default };

void BM_Writer(benchmark::State& state) {
    const auto run = static_cast<WriterRun>(state.range(0));
    static const char* const kNames[] = {
        "UpdateWennaAdapterFeatureConfigAreaFromFile", "UpdateDrusaAdapterFeatureConfigAreaFromFile",
        "UpdateAdapterUserInfoAreaFromFile",           "UpdateAdapterUserInfoAreaFromFileForK4X",
        "UpdateAdapterActiveConfigAreaFromFile 0x93",  "UpdateAdapterActiveConfigAreaFromFileForK4X 0x91"};
    state.SetLabel(kNames[run]);
    const Setup& s = setup();
    const File* files[] = {&s.feature_area,       &s.feature_area, &s.user_info_area,
                           &s.user_info_k4x_area, &s.config_area,  &s.config_area};
    const File& file = *files[run];
    const auto write = [&]() -> bool {
        const char* path = file.path.c_str();
        switch (run) {
        case wenna_feature: return UpdateWennaAdapterFeatureConfigAreaFromFile(s.wenna, path) == 0;
        case drusa_feature: return UpdateDrusaAdapterFeatureConfigAreaFromFile(s.drusa, path) == 0;
        case wenna_user_info: return UpdateAdapterUserInfoAreaFromFile(s.wenna, path) == 0;
        case k4x_user_info: return UpdateAdapterUserInfoAreaFromFileForK4X(s.k4x, path) == 0;
        case drusa_active: return UpdateAdapterActiveConfigAreaFromFile(s.drusa, path, ACTIVE_CONFIG_AREA_REGION) == 0;
        case k4x_default:
            return UpdateAdapterActiveConfigAreaFromFileForK4X(s.k4x, path, DEFAULT_CONFIG_AREA_REGION) == 0;
        }
        return false;
    };
    run_operations(state, file, write, "a write failed", true);
}
BENCHMARK(BM_Writer)->DenseRange(wenna_feature, k4x_default)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

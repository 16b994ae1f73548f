// What the board and feature configuration writes of a Wenna adapter
// (0x8031, chip type 21, two ports) cost:
// - a board-configuration update (UpdateWennaAdapterBrdCfgFromDatFile) from
//   a data file describing all 20480 bytes of region 0x71: the file the
//   save command (SaveWennaAdapterBrdCfgToDatFile) wrote from the adapter
//   through the shipped "default/bcf_cna_wenna.dat", so that its identity
//   fits; the region read, the file laid over it, the MAC entries kept, the
//   checksum stored and the region written once;
// - a personality change (SetAdapterFeatureConfigArea, requests 1 and 0 in
//   turn): the feature mask read, then under the library-wide lock the
//   feature configuration area 0xA6 (64 KiB) read, edited and written.
// Counters: real time per operation (virtual sleeps are not counted: the
// clock is virtual), and per operation the driver callbacks made and the
// flash bytes read (callback 21) and written (callback 22), from the
// driver's journal of one operation. The shipped templates are copied into
// an installation folder under the private BRENIK_ROOT. Run through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/brdcfg.h"
#include "morix/brdcfgupdate.h"
#include "morix/discovery.h"
#include "morix/personality.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_installation.h"
#include "bench_morix_main.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

constexpr std::uint16_t kWenna = 0x8031;
constexpr std::uint16_t kSubSystem = 0x0240;
// The field lines of a file describing the whole region: one per dword at
// least.
constexpr std::size_t kWholeRegionFields = BRDCFG_WENNA_IMAGE_SIZE / 4;

// The adapter with its board configuration, feature mask and feature
// configuration area where the configuration-table hosts keep them.
bktest::json bench_host() {
    bktest::json functions = bktest::json::array();
    for (int p = 0; p < 2; ++p)
        functions.push_back(bktest::function(0x41, 0, p, bktest::json::array({bktest::phys_port(1 + p)})));
    const bktest::json regions = bktest::json::array({
        {{"code", BRDCFG_REGION}, {"start", 0x1D0000}, {"size", BRDCFG_WENNA_IMAGE_SIZE}, {"contents", "board_config"}},
        {{"code", BRDCFG_FEATURE_MASK_REGION}, {"start", 0x1E0000}, {"size", 0x1000}, {"contents", "feature_mask"}},
        {{"code", FEATURE_CONFIG_REGION}, {"start", 0x1F0000}, {"size", 0x10000}, {"contents", "feature_config"}},
    });
    return bktest::host(bktest::json::array({bktest::adapter(
        "BENCHWENNA", kWenna, std::move(functions),
        {{"flash", {{"regions", regions}}}, {"sub_vendor_id", 0x1E6B}, {"sub_system_id", kSubSystem}})}));
}

struct Setup {
    SDMDevice* device = nullptr;
    std::string data_file;  // region 0x71 as the save command wrote it
    std::string error;      // why the setup failed, or empty
};

std::size_t field_lines(const std::string& path) {
    std::ifstream in(path);
    std::size_t fields = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '[') ++fields;
    return fields;
}

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        if (!bring_up_bench_host(bench_host().dump(), "0x0240,0x1E6B,0x8031,Bench adapter,TRUE\n", out.error))
            return out;
        // The setup\'s own flash reads wait on the virtual clock too.
        const brenik::testing::ClockFollower pauses;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr && out.device == nullptr; d = d->Next)
            if (d->DeviceChipProperty.DeviceID == kWenna && d->DeviceChipProperty.PortNumber == 1) out.device = d;
        if (out.device == nullptr) {
            out.error = "the adapter did not come up";
            return out;
        }
        out.data_file = std::string(std::getenv("BRENIK_ROOT")) + "/bench-brdcfg.dat";
        if (const std::uint32_t st = SaveWennaAdapterBrdCfgToDatFile(out.device, out.data_file.c_str(), BRDCFG_REGION);
            st != 0)
            out.error = "the board configuration cannot be saved: status " + std::to_string(st);
        else if (field_lines(out.data_file) < kWholeRegionFields)
            out.error = "the saved file does not describe the whole region";
        return out;
    }();
    return s;
}

// The operation as the benchmark's iterations, then once more under the
// journal for the counters.
void run_operations(benchmark::State& state, const std::function<bool()>& operation, const char* failure) {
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
    count_flash_traffic(state, operation, "op", "the operation failed under the journal");
}

void BM_WennaBrdCfgUpdate(benchmark::State& state) {
    const auto update = [] {
        const Setup& s = setup();
        return UpdateWennaAdapterBrdCfgFromDatFile(s.device, s.data_file.c_str()) == 0;
    };
    run_operations(state, update, "a board-configuration update failed");
}
BENCHMARK(BM_WennaBrdCfgUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PersonalityChange(benchmark::State& state) {
    std::uint8_t request = 1;
    const auto change = [&] {
        const std::uint32_t st = SetAdapterFeatureConfigArea(setup().device, request);
        request ^= 1;
        return st == 0;
    };
    run_operations(state, change, "a personality change failed");
}
BENCHMARK(BM_PersonalityChange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

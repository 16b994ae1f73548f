// What the combined FC board config and serdes image costs on a chip type
// 27 adapter (0x2281 with four FC ports and both copies 0xBA and 0x10B of
// 128 KiB, FEC on for ports 1 and 3, laid out as the configuration-table
// test host lays out that adapter):
// - the FEC read walk the API's FEC query makes per port:
//   AccessAdapterFECSettings in read mode for one port over the 0x20000-byte
//   image of region 0xBA, with the shipped "fbc_t27.dat" as the template
//   (the walk reads and types every line of it each call). Counter: real
//   time per call;
// - a one-port serdes update (UpdateAdapterSerdesRegionFromFile): the
//   active copy read, the image built from the data file that the save
//   command wrote, the other copy written and made active. Counters: real
//   time per update, and per update the flash bytes moved over the
//   management channel (callback 21 chunks) and the callback-21 calls, from
//   the driver's journal of one update.
// The shipped templates are copied into an installation folder under the
// private BRENIK_ROOT. Run through cmake/ctest-launcher or as root (private
// IPC namespace).
#include "morix/discovery.h"
#include "morix/fcsettings.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/serdestable.h"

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
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kDevice = 0x2281;
constexpr std::uint32_t kBoardConfigRegion = 0xBA;
constexpr std::uint64_t kFlashCallback = 21;

// The adapter with the two copies of the combined image and its jump table.
bktest::json bench_host() {
    bktest::json functions = bktest::json::array();
    for (std::uint32_t host = 1; host <= 4; ++host)
        functions.push_back(
            bktest::function(0x41, 0, static_cast<int>(host - 1), bktest::json::array({bktest::phys_port(host)})));
    const bktest::json regions = bktest::json::array({
        {{"code", 0xBA}, {"start", 0x160000}, {"size", 0x20000}, {"contents", "fc_board_config"}},
        {{"code", 0x10B}, {"start", 0x400000}, {"size", 0x20000}, {"contents", "fc_board_config"}},
        {{"code", 0xA5}, {"start", 0x420000}, {"size", 0x1000}, {"contents", "flash_jump_table"}},
    });
    bktest::json flash = {
        {"regions", regions}, {"fec", {1, 0, 1, 0}}, {"bbcr", bktest::json::array({{{"enable", true}, {"count", 2}}})}};
    return bktest::host(bktest::json::array(
        {bktest::adapter("BENCH27", kDevice, std::move(functions),
                         {{"flash", std::move(flash)}, {"sub_vendor_id", 0x1E6B}, {"sub_system_id", 0x0175}})}));
}

struct Setup {
    SDMDevice* device = nullptr;
    std::vector<std::uint8_t> image;  // region 0xBA as read
    std::string data_file;            // the serdes table as the save command wrote it
    std::string error;                // why the setup failed, or empty
};

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        if (!bring_up_bench_host(bench_host().dump(), "0x0175,0x1E6B,0x2281,Bench adapter,TRUE\n", out.error))
            return out;
        // The setup\'s own flash reads wait on the virtual clock too.
        const brenik::testing::ClockFollower pauses;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr && out.device == nullptr; d = d->Next)
            if (d->DeviceChipProperty.DeviceID == kDevice) out.device = d;
        if (out.device == nullptr) {
            out.error = "the adapter did not come up";
            return out;
        }
        std::uint32_t size = 0;
        if (GetOptionROMRegionSize(out.device, kBoardConfigRegion, &size) != 0 || size != 0x20000) {
            out.error = "region 0xBA is not 0x20000 bytes";
            return out;
        }
        out.image.assign(size, 0);
        if (GetOptionROMRegionData(out.device, out.image.data(), kBoardConfigRegion, &size) != 0) {
            out.error = "region 0xBA cannot be read";
            return out;
        }
        out.data_file = std::string(std::getenv("BRENIK_ROOT")) + "/bench-serdes.dat";
        if (const std::uint32_t st = SaveAdapterSerdesRegionToFile(out.device, out.data_file.c_str()); st != 0)
            out.error = "the serdes table cannot be saved: status " + std::to_string(st);
        return out;
    }();
    return s;
}

void BM_FecReadPerPort(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::vector<std::uint8_t> image = s.image;
    FecDataInfo record{};
    record.PortNumber = static_cast<std::uint8_t>(state.range(0));
    bool ok = true;
    for (auto _ : state) {
        ok = AccessAdapterFECSettings(s.device, &record, image.data(), static_cast<std::uint32_t>(image.size()),
                                      kBoardConfigRegion) == 0 &&
             ok;
        benchmark::DoNotOptimize(record);
    }
    if (!ok || image != s.image) state.SkipWithError("a FEC read failed or changed the image");
}
BENCHMARK(BM_FecReadPerPort)->ArgName("port")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SerdesUpdateOnePort(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The writes wait on the virtual clock between attempts.
    const brenik::testing::ClockFollower follower;
    bool ok = true;
    for (auto _ : state) ok = UpdateAdapterSerdesRegionFromFile(s.device, s.data_file.c_str()) == 0 && ok;
    bksim::start_journal();
    ok = UpdateAdapterSerdesRegionFromFile(s.device, s.data_file.c_str()) == 0 && ok;
    double calls = 0, moved = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged || e.callback_id != kFlashCallback) continue;
        ++calls;
        moved += static_cast<double>(flash_chunk_len(e));
    }
    if (!ok) {
        state.SkipWithError("a serdes update failed");
        return;
    }
    state.counters["cb21/update"] = calls;
    state.counters["bytes_moved/update"] = moved;
}
BENCHMARK(BM_SerdesUpdateOnePort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

// What reading a port's FC-NVMe boot parameters block costs on a chip type
// 27 adapter (0x2281, four ports, both NVMe parameters copies of 16 KiB,
// every port's slot holding a block of eight drives): GetNVMeBootDeviceEntries
// on each of the four ports. Counters: real time per call, the flash reads
// (callback 21) of one call and the bytes they asked for, from the driver's
// journal. Run through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "morix/bitutils.h"
#include "morix/bootdeviceutils.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using bktest::json;

constexpr std::uint16_t kDevice = 0x2281;
constexpr std::uint32_t kPorts = 4;
constexpr std::uint32_t kRegionSize = 0x4000;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::size_t kLengthAt = 8;  // the read's byte count in callback 21's record

json drives(std::uint32_t port) {
    json list = json::array();
    for (std::uint32_t d = 0; d < NVME_BOOT_DRIVES; ++d)
        list.push_back({{"port_name", bktest::wwn(0x50, port * 16 + d)},
                        {"node_name", bktest::wwn(0x51, port * 16 + d)},
                        {"namespace_id", d + 1},
                        {"subsystem_nqn", "nqn.2024-01.com.example:bench-" + std::to_string(d)}});
    return list;
}

json bench_host() {
    json functions = json::array();
    for (std::uint32_t p = 1; p <= kPorts; ++p)
        functions.push_back(bktest::function(0x41, 0, static_cast<int>(p - 1), json::array({bktest::phys_port(p)}),
                                             {{"nvme_boot_drives", drives(p)}}));
    json regions =
        json::array({{{"code", 0x14E}, {"start", 0x440000}, {"size", kRegionSize}, {"contents", "nvme_params"}},
                     {{"code", 0x179}, {"start", 0x450000}, {"size", kRegionSize}, {"contents", "nvme_params"}}});
    return bktest::host(json::array(
        {bktest::adapter("NVMEBENCH", kDevice, std::move(functions), {{"flash", {{"regions", std::move(regions)}}}})}));
}

SDMDevice* port_by_host(std::uint32_t host_no) {
    return FindDeviceInDeviceListByDeviceWWPN(bktest::wwn_bytes(0x21, host_no).data());
}

struct Setup {
    SDMDevice* ports[kPorts] = {};
    std::string error;
};

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        bksim::clear_injections();
        bksim::use_description(bench_host().dump());
        bksim::reset_state();
        const brenik::testing::ClockFollower pauses;
        TUVOReinitializeDevices();
        for (std::uint32_t p = 0; p < kPorts; ++p) {
            out.ports[p] = port_by_host(p + 1);
            if (out.ports[p] == nullptr) out.error = "the adapter's ports did not come up";
        }
        return out;
    }();
    return s;
}

void BM_GetNVMeBootDeviceEntries(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    SDMDevice* port = s.ports[state.range(0) - 1];
    FcNVMeBootParams block;
    bool ok = true;
    for (auto _ : state) {
        ok = GetNVMeBootDeviceEntries(port, &block) == 0 && ok;
        benchmark::DoNotOptimize(block);
    }
    if (!ok || block.Drives[7].NamespaceId != 8) {
        state.SkipWithError("the port's block was not read");
        return;
    }
    bksim::start_journal();
    GetNVMeBootDeviceEntries(port, &block);
    double reads = 0, bytes = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.callback_id != kCbReadFlash) continue;
        ++reads;
        std::uint32_t length = 0;
        if (e.head.size() >= kLengthAt + sizeof length) std::memcpy(&length, e.head.data() + kLengthAt, sizeof length);
        bytes += length;
    }
    state.counters["flash_reads/call"] = reads;
    state.counters["bytes_read/call"] = bytes;
}
BENCHMARK(BM_GetNVMeBootDeviceEntries)
    ->ArgName("port")
    ->DenseRange(1, kPorts)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

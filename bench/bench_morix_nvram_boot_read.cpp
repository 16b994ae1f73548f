// What the boot-from-SAN reads cost on a chip type 10 adapter (0x2422, NVRAM
// in the driver's store):
// - GetBootDeviceInfo on a port with 64 SCSI targets whose primary boot
//   port name is the last target's, so the node-name lookup walks the whole
//   target list;
// - GetFCBootConfigInfo on that port (a named boot device: answered from
//   the NVRAM) and on a second port with 64 NVMe targets and selectable
//   boot without names (boots from any device: every target's properties
//   asked for, none bootable);
// - IsConfigureToBootFromSAN on a four-port adapter none of whose ports
//   boots from SAN (each of its ports read).
// Counters: real time per call, and the driver calls of one call from the
// driver's journal. Run through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "morix/bitutils.h"
#include "morix/bootdeviceselection.h"
#include "hbaparams_internal.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "flash_family_hosts.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;

constexpr std::uint16_t kDevice = 0x2422;
constexpr std::uint32_t kTargets = 64;
constexpr std::uint32_t kNamedPort = 1;      // 64 SCSI targets, boot name of the last
constexpr std::uint32_t kAnyDevicePort = 2;  // 64 NVMe targets, selectable boot
constexpr std::uint32_t kQuadFirstPort = 3;  // the four-port adapter's ports 3-6
constexpr std::uint32_t kQuadPorts = 4;
constexpr unsigned kBootFlagsAt = 0x100;  // disable BIOS 0x02, selectable boot 0x08
constexpr unsigned kPrimaryNameAt = 0x114;
constexpr std::uint8_t kSelectableBoot = 0x08;

json targets(const char* kind, std::uint32_t first_id) {
    json list = json::array();
    for (std::uint32_t n = 1; n <= kTargets; ++n)
        list.push_back({{"kind", kind},
                        {"wwnn", bktest::wwn(0x50, first_id + n)},
                        {"wwpn", bktest::wwn(0x51, first_id + n)},
                        {"port_id", 0x200000 + first_id + n},
                        {"lun_count", 1}});
    return list;
}

using Wwn = std::array<std::uint8_t, 8>;

json boot_patch(std::uint8_t flags, const Wwn& primary) {
    json patches = json::array(
        {{{"offset", kBootFlagsAt}, {"hex", famhost::hex_of({flags})}},
         {{"offset", kPrimaryNameAt}, {"hex", famhost::hex_of(famhost::Bytes(primary.begin(), primary.end()))}}});
    return {{"patch", std::move(patches)}};
}

json port_function(std::uint32_t host, int fn, json remotes, json nvram) {
    return bktest::function(0x41, 0, fn, json::array({bktest::phys_port(host, {{"remote_ports", std::move(remotes)}})}),
                            {{"nvram", std::move(nvram)}});
}

json bench_host() {
    const Wwn last = bktest::wwn_bytes(0x51, kTargets);
    const Wwn no_name{};
    json boot_functions = json::array({
        port_function(kNamedPort, 0, targets("scsi_target", 0), boot_patch(0, last)),
        port_function(kAnyDevicePort, 1, targets("nvme_target", 100), boot_patch(kSelectableBoot, no_name)),
    });
    json quad_functions = json::array();
    for (std::uint32_t i = 0; i < kQuadPorts; ++i)
        quad_functions.push_back(
            port_function(kQuadFirstPort + i, static_cast<int>(i), json::array(), boot_patch(0, no_name)));
    return bktest::host(json::array({bktest::adapter("BOOTBENCH", kDevice, std::move(boot_functions)),
                                     bktest::adapter("QUADBENCH", kDevice, std::move(quad_functions))}));
}

struct Setup {
    SDMDevice* named = nullptr;
    SDMDevice* any_device = nullptr;
    SDMDevice* quad = nullptr;
    std::string error;
};

SDMDevice* port_by_host(std::uint32_t host_no) {
    return FindDeviceInDeviceListByDeviceWWPN(bktest::wwn_bytes(0x21, host_no).data());
}

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        bksim::clear_injections();
        bksim::use_description(bench_host().dump());
        bksim::reset_state();
        const brenik::testing::ClockFollower pauses;
        TUVOReinitializeDevices();
        out.named = port_by_host(kNamedPort);
        out.any_device = port_by_host(kAnyDevicePort);
        out.quad = port_by_host(kQuadFirstPort);
        if (out.named == nullptr || out.any_device == nullptr || out.quad == nullptr)
            out.error = "the adapters did not come up";
        else if (out.named->DeviceTargetList.Count != kTargets || out.any_device->DeviceTargetList.Count != kTargets)
            out.error = "the ports do not list 64 targets each";
        return out;
    }();
    return s;
}

// The driver calls one call makes.
double driver_calls(const std::function<void()>& call) {
    bksim::start_journal();
    call();
    return static_cast<double>(bksim::stop_journal().size());
}

void BM_GetBootDeviceInfo(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    HBAParamsInfo record{};
    bool ok = true;
    for (auto _ : state) {
        ok = GetBootDeviceInfo(s.named, &record, 1) == 0 && ok;
        benchmark::DoNotOptimize(record);
    }
    const auto wanted = bktest::wwn_bytes(0x50, kTargets);
    if (!ok || std::memcmp(record.BootNodeName, wanted.data(), wanted.size()) != 0) {
        state.SkipWithError("the boot device's node name was not found");
        return;
    }
    state.counters["driver_calls/call"] = driver_calls([&] { GetBootDeviceInfo(s.named, &record, 1); });
}
BENCHMARK(BM_GetBootDeviceInfo)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetFCBootConfigInfo(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const bool named = state.range(0) == 0;
    SDMDevice* port = named ? s.named : s.any_device;
    const std::uint32_t expected = named ? 1 : 0;
    bool ok = true;
    for (auto _ : state) ok = GetFCBootConfigInfo(port, 0) == expected && ok;
    if (!ok) {
        state.SkipWithError("an unexpected boot-from-SAN answer");
        return;
    }
    state.SetLabel(named ? "named boot device" : "any device, 64 NVMe targets");
    state.counters["driver_calls/call"] = driver_calls([&] { GetFCBootConfigInfo(port, 0); });
}
BENCHMARK(BM_GetFCBootConfigInfo)->ArgName("any_device")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IsConfigureToBootFromSAN(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    bool ok = true;
    for (auto _ : state) ok = IsConfigureToBootFromSAN(s.quad, 0) == 0 && ok;
    if (!ok) {
        state.SkipWithError("a port of the four-port adapter answered that it boots from SAN");
        return;
    }
    state.counters["driver_calls/call"] = driver_calls([&] { IsConfigureToBootFromSAN(s.quad, 0); });
}
BENCHMARK(BM_IsConfigureToBootFromSAN)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

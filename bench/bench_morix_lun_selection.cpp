// What selecting one LUN and showing the stored selection cost on a port
// with 256 persistently bound targets of 256 LUNs each: one request merged
// and saved (saveLunDataSpecificTargetSpecificLun: the port's persistent
// target and LUN data read, the records merged, the port saved through the
// failover layer into the old-form store of "bkafc10", behind the
// legacy-layer fake), then every target's selection displayed
// (retrieveLunDataAll: the LUN data read again, 65,536 rows). Reported: real
// time per command pair; the failover target and LUN data reads and the
// bytes the engine allocates (CoreZMalloc) per pair. Run the program
// through cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/bkfoapi.h"
#include "morix/persistconfig.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/selectiveluns.h"
#include "seams.h"
#include "targetmatch.h"

#include "../morix/inventory/tests/legacy_fake.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" void* __real_CoreZMalloc(std::size_t size);
extern "C" uint32_t __real_ISDFoGetTargetData(int handle, uint16_t instance, const FoAdapterKey* names,
                                              FoPortSummaryList* list, uint16_t persistent);
extern "C" uint32_t __real_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent);

namespace {

constexpr std::size_t kTargets = FO_LIST_ENTRIES;
constexpr std::size_t kLuns = 256;
constexpr std::array<std::uint8_t, 8> kPortName{0x21, 0, 0, 0x1b, 0x32, 0x0a, 0x0b, 0x01};
constexpr std::array<std::uint8_t, 8> kNodeName{0x20, 0, 0, 0x1b, 0x32, 0x0a, 0x0b, 0x01};

std::size_t g_engine_bytes = 0;
std::size_t g_target_data_reads = 0;
std::size_t g_lun_data_reads = 0;

void discard(int, const char*) {}

std::array<std::uint8_t, 8> target_name(std::uint8_t kind, std::size_t t) {
    return {kind, 0, 0, 0x1b, 0x32, 0x0a, static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t)};
}

// The port: kTargets targets of kLuns LUNs each, every LUN selected.
std::unique_ptr<SDMDevice> make_port() {
    auto device = std::make_unique<SDMDevice>();
    std::memset(device.get(), 0, sizeof *device);
    device->DeviceHandle = 41;
    std::memcpy(device->DeviceNodeProperty.WWN, kNodeName.data(), 8);
    std::memcpy(device->DevicePortProperty.WWN, kPortName.data(), 8);
    for (std::size_t t = 0; t < kTargets; ++t) {
        SDMTarget* target = CreateNewTarget();
        std::memcpy(target->DiscTargetProperty.NodeWWN, target_name(0x50, t).data(), 8);
        std::memcpy(target->DiscTargetProperty.PortWWN, target_name(0x51, t).data(), 8);
        target->DiscTargetProperty.TargetID = static_cast<std::uint16_t>(t);
        target->TargetAgentFlags = 0x40;  // its own selection bytes
        std::memcpy(target->TargetProductId, "RAID5", 5);
        for (std::size_t l = 0; l < kLuns; ++l) {
            SDMLun* lun = CreateNewLun();
            lun->LunID = static_cast<std::uint16_t>(l);
            lun->LunNewData = FO_LUN_ENABLED;
            AddLunToLunList(target, lun);
        }
        AddTargetToTargetList(device.get(), target);
    }
    return device;
}

// The legacy layer's record of the port and an old-form store holding the
// port's bindings, written by the failover layer itself; false when the
// store does not read back whole.
bool bind_every_target(morix::legacy::testing::Fake& fake, SDMDevice& device) {
    bkapi_priv_db_t& r = fake.add_record(0, "bkafc10");
    std::memcpy(r.wwpn, kPortName.data(), sizeof r.wwpn);
    fake.api_index = 0;
    const std::string etc = brenik::paths::resolve("/etc");
    std::filesystem::remove_all(etc);
    if (!brenik::paths::make_dirs(etc, false) ||
        !brenik::files::write_atomic(etc + "/modules.conf", "alias scsi bkafc10\n", 0644))
        return false;
    if (SaveLinuxDeviceConfiguration(&device) != 0) return false;
    auto list = std::make_unique<FoPortSummaryList>();
    const FoAdapterKey key = morix::inventory::failover_key(device, true);
    return __real_ISDFoGetTargetData(device.DeviceHandle, 0, &key, list.get(), 1) == 0 && list->EntryCount == kTargets;
}

// One request (alternately unselect and select LUN 7 of the middle target),
// saved; then every target's selection shown. False when either failed.
bool select_and_show(SDMDevice& device, std::uint32_t selection) {
    const auto node = target_name(0x50, kTargets / 2), port = target_name(0x51, kTargets / 2);
    if (AddLunItemToList(node.data(), port.data(), 7, selection, 0) != 0) return false;
    const int saved = saveLunDataSpecificTargetSpecificLun(&device);
    return saved == 0 && retrieveLunDataAll(&device) == 0;
}


void BM_SelectOneLunAndShowAll(benchmark::State& state) {
    morix::seams::set_host_facts_source([] {
        return morix::seams::HostFacts{"Linux", "bench", "5.10.0-bench", "x86_64"};
    });
    morix::seams::set_runner([](const std::vector<std::string>&, morix::seams::Output) { return 0; });
    auto fake = std::make_unique<morix::legacy::testing::Fake>();
    const std::unique_ptr<SDMDevice> device = make_port();
    zefxSetCaptureHook(discard);
    if (!bind_every_target(*fake, *device)) {
        state.SkipWithError("the port's bindings were not stored");
    } else {
        std::uint32_t selection = 0;
        for (auto _ : state) {
            if (!select_and_show(*device, selection)) {
                state.SkipWithError("a command failed");
                break;
            }
            selection ^= 1u;
        }
        // One more pair, counted.
        g_engine_bytes = g_target_data_reads = g_lun_data_reads = 0;
        if (select_and_show(*device, selection)) {
            state.counters["fo_target_reads/pair"] = static_cast<double>(g_target_data_reads);
            state.counters["fo_lun_reads/pair"] = static_cast<double>(g_lun_data_reads);
            state.counters["engine_bytes/pair"] = static_cast<double>(g_engine_bytes);
        }
    }
    zefxSetCaptureHook(nullptr);
    RemoveAllTargetsFromTargetList(device.get());
    morix::seams::set_runner({});
    morix::seams::set_host_facts_source({});
}
BENCHMARK(BM_SelectOneLunAndShowAll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The engine's allocations and the failover reads, counted on their way to
// the engine's own (the linker's --wrap).
extern "C" void* __wrap_CoreZMalloc(std::size_t size) {
    g_engine_bytes += size;
    return __real_CoreZMalloc(size);
}
extern "C" uint32_t __wrap_ISDFoGetTargetData(int handle, uint16_t instance, const FoAdapterKey* names,
                                              FoPortSummaryList* list, uint16_t persistent) {
    ++g_target_data_reads;
    return __real_ISDFoGetTargetData(handle, instance, names, list, persistent);
}
extern "C" uint32_t __wrap_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent) {
    ++g_lun_data_reads;
    return __real_ISDFoGetLunData(handle, instance, names, list, persistent);
}

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

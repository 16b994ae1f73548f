// What the XML reports cost over one port of 64 targets x 32 LUNs on the
// simulated host: lines and bytes per second of the second format's target
// and LUN reports, once with the discovered texts and once with every text
// field filled with characters that must be escaped; and the bytes per
// target that the selective-LUN report reads of the persistent LUN data (a
// scripted list, handed over at the library's entry point). Lines go to a
// capture hook that only counts them. Run the program through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/bkfoapi.h"
#include "morix/discovery.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kTargets = 64;
constexpr std::size_t kLuns = 32;

std::size_t g_lines = 0;
std::size_t g_bytes = 0;

void count_line(int, const char* text) {
    ++g_lines;
    g_bytes += std::strlen(text);
}

// The one port with its targets and LUNs, discovered once.
SDMDevice* port() {
    static SDMDevice* device = [] {
        bksim::clear_injections();
        bksim::use_description(bktest::inventory_host(1, kTargets, kLuns).dump());
        bksim::reset_state();
        const brenik::testing::ClockFollower pauses;
        CoreInitializeDevices();
        return GetDeviceList()->Head;
    }();
    return device;
}

// Every text field of the records full of markup characters.
template <std::size_t N>
void fill_markup(char (&field)[N]) {
    for (std::size_t i = 0; i < N; ++i) field[i] = "&<>\""[i % 4];
}
template <std::size_t N>
void fill_markup(std::uint8_t (&field)[N]) {
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<std::uint8_t>("&<>\""[i % 4]);
}

// The copies below take a record's fields apart from its list links, which
// come after them.
static_assert(offsetof(SDMTarget, TargetLunList) + sizeof(SDMLunList) <= offsetof(SDMTarget, Next));
static_assert(offsetof(SDMLun, Next) + 2 * sizeof(SDMLun*) == sizeof(SDMLun));

// The escapable copy of a port: its own targets and LUNs, texts replaced.
class EscapablePort {
public:
    explicit EscapablePort(const SDMDevice& original) : device_(original) {
        device_.DeviceTargetList = {};
        fill_markup(device_.DeviceNodeProperty.Model);
        for (const SDMTarget* t = original.DeviceTargetList.Head; t != nullptr; t = t->Next) {
            SDMTarget* copy = CreateNewTarget();
            if (copy == nullptr) break;
            std::memcpy(copy, t, offsetof(SDMTarget, TargetLunList));
            const std::size_t after = offsetof(SDMTarget, TargetLunList) + sizeof(SDMLunList);
            std::memcpy(reinterpret_cast<std::uint8_t*>(copy) + after, reinterpret_cast<const std::uint8_t*>(t) + after,
                        offsetof(SDMTarget, Next) - after);
            fill_markup(copy->TargetVendorId);
            fill_markup(copy->TargetProductId);
            fill_markup(copy->TargetRevision);
            fill_markup(copy->TargetSerialNumber);
            fill_markup(copy->NvmeTargetInfo.Serial);
            fill_markup(copy->NvmeTargetInfo.FWRevision);
            for (const SDMLun* l = t->TargetLunList.Head; l != nullptr; l = l->Next) {
                SDMLun* lun = CreateNewLun();
                if (lun == nullptr) break;
                std::memcpy(lun, l, offsetof(SDMLun, Next));
                fill_markup(lun->LunVendorId);
                fill_markup(lun->LunProductId);
                fill_markup(lun->LunRevision);
                fill_markup(lun->LunOSDeviceName);
                if (AddLunToLunList(copy, lun) != 0) DeleteLun(lun);
            }
            if (AddTargetToTargetList(&device_, copy) != 0) DeleteTarget(copy);
        }
    }
    ~EscapablePort() { RemoveAllTargetsFromTargetList(&device_); }
    EscapablePort(const EscapablePort&) = delete;
    EscapablePort& operator=(const EscapablePort&) = delete;
    SDMDevice* device() { return &device_; }

private:
    SDMDevice device_;
};

// Runs `report` over the ordinary (arg 0) or escapable (arg 1) port and
// reports lines and bytes per second and per report.
template <class Report>
void run_report(benchmark::State& state, Report report) {
    SDMDevice* original = port();
    if (original == nullptr || original->DeviceTargetList.Count != kTargets) {
        state.SkipWithError("the port was not discovered with its targets");
        return;
    }
    EscapablePort escapable(*original);
    SDMDevice* device = state.range(0) == 0 ? original : escapable.device();
    g_lines = 0;
    g_bytes = 0;
    zefxSetCaptureHook(count_line);
    for (auto _ : state) report(device);
    zefxSetCaptureHook(nullptr);
    const auto runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(g_bytes));
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(g_lines), benchmark::Counter::kIsRate);
    state.counters["lines_per_report"] = static_cast<double>(g_lines) / runs;
    state.counters["bytes_per_report"] = static_cast<double>(g_bytes) / runs;
    state.SetLabel(state.range(0) == 0 ? "ordinary texts" : "escapable texts");
}

void BM_Format2LunReport(benchmark::State& state) {
    run_report(state, [](SDMDevice* device) { XML_2_EmitLunInfo(device, nullptr, nullptr, 1, 1, 1); });
}
BENCHMARK(BM_Format2LunReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Format2TargetReport(benchmark::State& state) {
    run_report(state, [](SDMDevice* device) { XML_2_EmitTargetInfo(device, nullptr, 1, 1, 0, 1); });
}
BENCHMARK(BM_Format2TargetReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The persistent LUN data the selective-LUN report reads, one read per
// target: answered here from a scripted list (every target's entry, its
// LUNs enabled) while a benchmark sets one, else by the library.
const TGT_LUN_DATA_LIST* g_lun_data = nullptr;
std::size_t g_lun_data_reads = 0;
std::size_t g_lun_data_bytes = 0;

std::unique_ptr<TGT_LUN_DATA_LIST> lun_data_answer(const SDMDevice& device) {
    auto list = std::make_unique<TGT_LUN_DATA_LIST>();
    std::size_t n = 0;
    for (const SDMTarget* t = device.DeviceTargetList.Head; t != nullptr && n < FO_LIST_ENTRIES; t = t->Next, ++n) {
        TGT_LUN_DATA_ENTRY& e = list->DataEntry[n];
        std::memcpy(e.NodeName, t->DiscTargetProperty.NodeWWN, 8);
        std::memcpy(e.PortName, t->DiscTargetProperty.PortWWN, 8);
        for (const SDMLun* l = t->TargetLunList.Head; l != nullptr; l = l->Next)
            if (l->LunID < FO_MAX_LUNS) e.Data[l->LunID] = FO_LUN_ENABLED;
    }
    list->EntryCount = static_cast<std::uint16_t>(n);
    return list;
}

void BM_SelectiveLunReportDriverBytes(benchmark::State& state) {
    SDMDevice* device = port();
    if (device == nullptr || device->DeviceTargetList.Count != kTargets) {
        state.SkipWithError("the port was not discovered with its targets");
        return;
    }
    const std::unique_ptr<TGT_LUN_DATA_LIST> answer = lun_data_answer(*device);
    g_lun_data = answer.get();
    g_lun_data_reads = 0;
    g_lun_data_bytes = 0;
    g_lines = 0;
    g_bytes = 0;
    zefxSetCaptureHook(count_line);
    for (auto _ : state) XML_2_EmitSelectiveLuns(device, nullptr, 1, 1, 0);
    zefxSetCaptureHook(nullptr);
    g_lun_data = nullptr;
    const auto runs = static_cast<double>(state.iterations());
    state.counters["driver_reads_per_target"] = static_cast<double>(g_lun_data_reads) / runs / kTargets;
    state.counters["driver_bytes_per_target"] = static_cast<double>(g_lun_data_bytes) / runs / kTargets;
    state.counters["lines_per_report"] = static_cast<double>(g_lines) / runs;
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(g_lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelectiveLunReportDriverBytes)->Unit(benchmark::kMillisecond);

}  // namespace

// Takes the library's persistent LUN-data read (the engine's calls reach it
// through the linker, --wrap; __real_ names the engine's own), counting what
// each read hands over.
extern "C" uint32_t __real_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent);

extern "C" uint32_t __wrap_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent) {
    ++g_lun_data_reads;
    g_lun_data_bytes += sizeof(TGT_LUN_DATA_LIST);
    if (g_lun_data != nullptr && list != nullptr) {
        std::memcpy(list, g_lun_data, sizeof *list);
        return 0;
    }
    return __real_ISDFoGetLunData(handle, instance, names, list, persistent);
}

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

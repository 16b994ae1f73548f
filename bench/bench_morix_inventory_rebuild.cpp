// What the inventory rebuilds cost over the simulated host, with target and
// LUN discovery on:
// - the full rebuild (TUVOReinitializeDevices: core list, tool list and
//   adapter entries) over hosts of 16, 256, 1024 and 4096 ports, one adapter
//   each and no remote ports, and over 16 ports x 64 targets x 32 LUNs: its
//   process CPU time beside its floor, the same driver callbacks in the same
//   order through the channel stand-in with no library or engine work
//   (replayed from the simulator's journal of one rebuild); a summary at the
//   end gives both per port and their ratio, rows in the order registered;
// and of the core rebuild (CoreReinitializeDevices):
// - 16 ports x 64 targets x 32 LUNs, and one port over 16/64/256 targets and
//   8/32/128 LUNs: real time per rebuild and per LUN, the driver callbacks of
//   one rebuild per LUN and per target (SCSI commands by kind, the others by
//   callback id) and the feature-list reads of one rebuild;
// - two targets that hold discovery up: one answering ACCESS DENIED to every
//   TEST UNIT READY, one whose LUNs after LUN 0 are always busy; their
//   commands and the virtual seconds their pauses take.
// The pauses run on the virtual clock, so they cost no real time. Run the
// program through cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/discovery.h"
#include "morix/hba_features.h"
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_morix_main.h"
#include "bench_replay.h"

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace ts = brenik::timeseam;
using bktest::json;

constexpr std::uint64_t kCbScsi = 30;
// Callback 30's record: the CDB.
constexpr std::size_t kCdbAt = 42;

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kEvpdBit = 0x01;

std::atomic<long> g_feature_list_reads{0};

}  // namespace

// Counts the feature-list reads of the library (discovery asks for the
// binding mode) and hands each on to the library's entry.
extern "C" uint32_t __real_SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list);
extern "C" uint32_t __wrap_SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list) {
    ++g_feature_list_reads;
    return __real_SDGetHbaSupportedFeatureList(handle, list);
}

namespace {

struct Shape {
    std::size_t ports;
    std::size_t targets;  // per port
    std::size_t luns;     // per target
    double total_targets() const { return static_cast<double>(ports * targets); }
    double total_luns() const { return static_cast<double>(ports * targets * luns); }
};

Shape shape_of(const benchmark::State& state) {
    return {static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)),
            static_cast<std::size_t>(state.range(2))};
}

// Uses the description afresh: every handle closed first, so that the
// library reads it, and the simulator's state reset.
void use_fresh_host(const json& description) {
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    bksim::use_description(description.dump());
    bksim::reset_state();
}

// Loads the host and discovers the core list once; false when not every
// port came up.
bool load_host(const Shape& shape) {
    use_fresh_host(bktest::inventory_host(shape.ports, shape.targets, shape.luns));
    CoreInitializeDevices();
    return GetDeviceList()->Count == shape.ports;
}

// The kind of a SCSI command by its CDB.
std::string command_kind(const bksim::JournalEntry& e) {
    if (e.head.size() < kCdbAt + 3) return "scsi?";
    const std::uint8_t opcode = e.head[kCdbAt];
    if (opcode == kInquiry && (e.head[kCdbAt + 1] & kEvpdBit) != 0) {
        char name[16];
        std::snprintf(name, sizeof name, "INQ%02X", e.head[kCdbAt + 2]);
        return name;
    }
    switch (opcode) {
    case kTestUnitReady: return "TUR";
    case kInquiry: return "INQ";
    case 0xA0: return "RLUNS";
    case 0x25: return "RC10";
    case 0x9E: return "RC16";
    default: {
        char name[16];
        std::snprintf(name, sizeof name, "OP%02X", opcode);
        return name;
    }
    }
}

// The driver callbacks of one rebuild: SCSI commands by kind, the others by
// callback id.
std::map<std::string, double> callbacks_of_one_rebuild() {
    bksim::start_journal();
    CoreReinitializeDevices(1);
    std::map<std::string, double> counts;
    for (const bksim::JournalEntry& e : bksim::stop_journal())
        ++counts[e.callback_id == kCbScsi ? command_kind(e) : "cb" + std::to_string(e.callback_id)];
    return counts;
}

void BM_Rebuild(benchmark::State& state) {
    const Shape shape = shape_of(state);
    if (!load_host(shape)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const brenik::testing::ClockFollower pauses;
    for (auto _ : state) CoreReinitializeDevices(1);
    // One more rebuild, outside the timing, for what it asked.
    g_feature_list_reads = 0;
    for (const auto& [kind, count] : callbacks_of_one_rebuild()) {
        // SCSI commands by LUN and by target; other callbacks by target.
        if (!kind.starts_with("cb")) state.counters[kind + "/lun"] = count / shape.total_luns();
        state.counters[kind + "/tgt"] = count / shape.total_targets();
    }
    state.counters["features"] = static_cast<double>(g_feature_list_reads.load());
    state.counters["per_lun"] = benchmark::Counter(
        shape.total_luns(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The busiest shape and the series over one port.
void rebuild_shapes(benchmark::internal::Benchmark* b) {
    b->Args({16, 64, 32});
    for (const int targets : {16, 64, 256})
        for (const int luns : {8, 32, 128}) b->Args({1, targets, luns});
    b->ArgNames({"ports", "targets", "luns"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Rebuild)->Apply(rebuild_shapes);

// ---- The full rebuild at scale, beside its floor ------------------------

// `ports` FC ports, one adapter (and PCI function) each, without remote
// ports.
json one_port_adapters(std::size_t ports) {
    constexpr std::size_t kBuses = 256;
    json adapters = json::array();
    for (std::size_t a = 0; a < ports; ++a) {
        const auto n = static_cast<std::uint32_t>(a + 1);
        json port = json::array({bktest::phys_port(n)});
        json functions = json::array(
            {bktest::function(static_cast<int>(a % kBuses), static_cast<int>(a / kBuses), 0, std::move(port))});
        adapters.push_back(bktest::adapter("SCALE-" + std::to_string(a), 0x2261, std::move(functions)));
    }
    return bktest::host(std::move(adapters));
}

// The host of a row with its inventory built once; false when not every
// port came up.
bool load_inventory(const Shape& shape) {
    use_fresh_host(shape.targets == 0 ? one_port_adapters(shape.ports)
                                      : bktest::inventory_host(shape.ports, shape.targets, shape.luns));
    TUVOReinitializeDevices();
    return GetDeviceList()->Count == shape.ports && GetMyDeviceList()->Count == shape.ports;
}

void BM_InventoryRebuild(benchmark::State& state) {
    const Shape shape = shape_of(state);
    if (!load_inventory(shape)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const brenik::testing::ClockFollower pauses;
    for (auto _ : state) TUVOReinitializeDevices();
    state.counters["ports"] = static_cast<double>(shape.ports);
}

// The rebuild's driver callbacks without the rebuild. The rebuild unloads
// and loads the FC library, so each replay opens and closes the channel as
// the load does.
void BM_InventoryRebuildFloor(benchmark::State& state) {
    const Shape shape = shape_of(state);
    if (!load_inventory(shape)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const brenik::testing::ClockFollower pauses;
    bench_replay::Replay replay(bench_replay::journal_of([] { TUVOReinitializeDevices(); }));
    for (auto _ : state) {
        const bench_replay::Channel channel;
        if (!channel.open() || !replay.run(channel)) {
            state.SkipWithError("replay failed");
            break;
        }
    }
    state.counters["ports"] = static_cast<double>(shape.ports);
    state.counters["calls/port"] = static_cast<double>(replay.calls()) / static_cast<double>(shape.ports);
}

void scale_shapes(benchmark::internal::Benchmark* b) {
    for (const int ports : {16, 256, 1024, 4096}) b->Args({ports, 0, 0});
    b->Args({16, 64, 32});
    // The FC library's event thread works for the rebuild too.
    b->ArgNames({"ports", "targets", "luns"})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_InventoryRebuild)->Apply(scale_shapes);
BENCHMARK(BM_InventoryRebuildFloor)->Apply(scale_shapes);

// Per row of the full rebuild: CPU time per port, its floor per port and
// their ratio, in the order the rows were registered; with repetitions, of
// their medians.
class FloorSummary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || !summarised(run)) continue;
            const std::string name = run.run_name.str();
            const auto ports = run.counters.find("ports");
            if (ports == run.counters.end() || ports->second.value <= 0) continue;
            const double ms_per_port = run.GetAdjustedCPUTime() * to_ms(run.time_unit) / ports->second.value;
            if (name.starts_with(kFloor))
                floors_[name.substr(kFloor.size())] = ms_per_port;
            else if (name.starts_with(kRebuild))
                rows_.emplace_back(name.substr(kRebuild.size()), ms_per_port);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (rows_.empty()) return;
        std::printf("\nfull rebuild, process CPU time per port:\n");
        std::printf("  %-36s %12s %12s %8s\n", "row", "rebuild ms", "floor ms", "ratio");
        for (const auto& [row, ms] : rows_) {
            const auto floor = floors_.find(row);
            if (floor == floors_.end() || floor->second <= 0) {
                std::printf("  %-36s %12.3f %12s %8s\n", row.c_str(), ms, "-", "-");
                continue;
            }
            std::printf("  %-36s %12.3f %12.3f %7.2fx\n", row.c_str(), ms, floor->second, ms / floor->second);
        }
    }

private:
    static bool summarised(const Run& run) {
        if (run.repetitions <= 1) return run.run_type == Run::RT_Iteration;
        return run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    }
    static constexpr std::string_view kRebuild = "BM_InventoryRebuild";
    static constexpr std::string_view kFloor = "BM_InventoryRebuildFloor";
    static double to_ms(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond: return 1e3;
        case benchmark::kMillisecond: return 1;
        case benchmark::kMicrosecond: return 1e-3;
        default: return 1e-6;
        }
    }
    std::vector<std::pair<std::string, double>> rows_;
    std::map<std::string, double> floors_;
};

// ---- Targets that hold discovery up --------------------------------------

constexpr Shape kOneTarget{1, 1, 32};

// One rebuild over the host's one target scripted by `script`: its TEST UNIT
// READY commands and the virtual seconds it took, per rebuild.
void one_scripted_target(benchmark::State& state, void (*script)(const bksim::Wwn& target)) {
    if (!load_host(kOneTarget)) {
        state.SkipWithError("the host did not come up");
        return;
    }
    script(bktest::inventory_target_wwpn(0, 0));
    const brenik::testing::ClockFollower pauses;
    std::int64_t virtual_ns = 0;
    for (auto _ : state) {
        const std::int64_t start = ts::now_ns();
        CoreReinitializeDevices(1);
        virtual_ns += ts::now_ns() - start;
    }
    double turs = 0;
    bksim::start_journal();
    CoreReinitializeDevices(1);
    for (const bksim::JournalEntry& e : bksim::stop_journal())
        if (e.callback_id == kCbScsi && command_kind(e) == "TUR") ++turs;
    state.counters["TUR"] = turs;
    state.counters["virtual_s"] = static_cast<double>(virtual_ns) / 1e9 / static_cast<double>(state.iterations());
    bksim::clear_injections();
}

// ACCESS DENIED to every TEST UNIT READY: ten tries of each of 4096 LUNs,
// without a pause, before the target counts as not ready.
void BM_AccessDeniedTarget(benchmark::State& state) {
    one_scripted_target(state, [](const bksim::Wwn& target) {
        bksim::script_scsi(bktest::inventory_port_host_no(0), target, bksim::kAnyLun, kTestUnitReady,
                           bksim::scsi_check_condition(0x02, 0x20, 0x00), bksim::kAlways);
    });
}
BENCHMARK(BM_AccessDeniedTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

// LUN 0 answers; every other LUN is busy to every TEST UNIT READY: ten
// tries a second apart each.
void BM_BusyLunsTarget(benchmark::State& state) {
    one_scripted_target(state, [](const bksim::Wwn& target) {
        const std::uint64_t host_no = bktest::inventory_port_host_no(0);
        bksim::script_scsi(host_no, target, 0, kTestUnitReady, bksim::ScsiReply{}, bksim::kAlways);
        bksim::script_scsi(host_no, target, bksim::kAnyLun, kTestUnitReady, bksim::scsi_busy(), bksim::kAlways);
    });
    state.counters["busy_luns"] = static_cast<double>(kOneTarget.luns - 1);
}
BENCHMARK(BM_BusyLunsTarget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    FloorSummary summary;
    return run_morix_benchmarks(argc, argv, &summary);
}

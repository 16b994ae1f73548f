// What a core rebuild (CoreReinitializeDevices) costs over the simulated
// host, with target and LUN discovery on:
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

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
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

// Loads the host afresh (every handle closed first, so the library reads the
// new description) and discovers the core list once; false when no port
// came up.
bool load_host(const Shape& shape) {
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
    bksim::clear_injections();
    bksim::use_description(bktest::inventory_host(shape.ports, shape.targets, shape.luns).dump());
    bksim::reset_state();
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

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

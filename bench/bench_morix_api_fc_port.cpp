// What the CIM provider's per-port FC queries of the unified API cost over
// the simulated host, on 16 FC ports x 64 targets (one of them an NVMe
// target) of one LUN each:
// - the FC port class's queries of one port: the port property refresh,
//   the statistics refresh (the whole record copied into the tree), the
//   transceiver data, FEC, credit recovery, lockdown, the firmware's private
//   statistics and QoS (room for one entry, then as many as needed);
// - the FC target class's link-speed read, of every target of every port.
// Per row: real time per port (or per target), and the driver callbacks of
// one pass per port (or per target). Pauses run on the virtual clock; a
// fresh copy of the SNIA registry is bound over /etc/hba.conf (the start
// registers the FC library there). Run the program through
// cmake/ctest-launcher (private mount and IPC namespaces).
#include "morix/morix_api.h"

#include "bk_inventory_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPorts = 16;
constexpr std::size_t kTargets = 64;
constexpr std::size_t kNvmeTarget = 31;

// Every port's target kNvmeTarget an NVMe target.
bktest::json fc_port_host() {
    bktest::json host = bktest::inventory_host(kPorts, kTargets, 1);
    for (bktest::json& adapter : host["adapters"])
        for (bktest::json& function : adapter["functions"])
            for (bktest::json& port : function["ports"]) {
                bktest::json& nvme = port["remote_ports"][kNvmeTarget];
                nvme["kind"] = "nvme_target";
                nvme.erase("lun_count");
            }
    return host;
}

// The tree's FC copies, once the library has started over the host; empty
// when it could not.
std::vector<MORIX_SDMDevice*> start_once(std::string& why) {
    static std::vector<MORIX_SDMDevice*> ports;
    static std::string failure;
    static bool started = false;
    if (!started) {
        started = true;
        failure = brenik::testing::snia::mount_fixture_copy();
        if (failure.empty()) {
            bksim::use_description(fc_port_host().dump());
            bksim::reset_state();
            const brenik::testing::ClockFollower pauses;
            if (MORIX_Initialize(0, nullptr) != MORIX_SUCCESS) failure = "MORIX_Initialize failed";
        }
        if (failure.empty()) {
            for (auto* a = static_cast<_morix_adapter_t*>(MORIX_GetAdapterList()->Head); a != nullptr; a = a->Next)
                for (auto* p = static_cast<_morix_phy_port_t*>(a->PhyPortList->Head); p != nullptr; p = p->Next)
                    for (auto* f = static_cast<_morix_protocol_t*>(p->ProtocolList->Head); f != nullptr; f = f->Next)
                        ports.push_back(&f->FCInfo.Device);
            if (ports.size() != kPorts) failure = "not every port came up";
        }
    }
    why = failure;
    return failure.empty() ? ports : std::vector<MORIX_SDMDevice*>{};
}

// The FC port class's queries of one port.
void query_port(MORIX_SDMDevice* port) {
    benchmark::DoNotOptimize(MORIX_UpdatePortProperty(port));
    benchmark::DoNotOptimize(MORIX_RefreshDeviceStats(port));
    SD_SFP_DATA sfp{};
    benchmark::DoNotOptimize(MORIX_GetSFPData(port, &sfp));
    std::uint32_t fec = 0;
    benchmark::DoNotOptimize(MORIX_FCGetFECSupportInfo(port, &fec));
    std::uint8_t option = 0, configured = 0, state = 0, negotiated = 0;
    char reason[64] = {};
    benchmark::DoNotOptimize(
        MORIX_FCGetBBCSupportInfoEx(port, &option, &configured, &state, &negotiated, reason, sizeof reason));
    MORIX_LOCKDOWN_STATUS lockdown{};
    benchmark::DoNotOptimize(MORIX_GetLockdownStatus(port, &lockdown));
    MORIX_STAT_ENTRY* stats = nullptr;
    std::uint32_t count = 0;
    benchmark::DoNotOptimize(MORIX_GetFWPrivateStats(port, &stats, &count));
    MORIX_FreeMem(stats);
    SDM_QOS_CONFIG room_for_one{};
    room_for_one.NumEntries = 1;
    if (MORIX_SDGetQoS(port, &room_for_one) == MORIX_STATUS_BUFFER_TOO_SMALL) {
        const std::size_t size = sizeof(SDM_QOS_CONFIG) + room_for_one.NumEntries * sizeof(SDM_QOS_ENTRY);
        auto* all = static_cast<SDM_QOS_CONFIG*>(std::calloc(1, size));
        all->NumEntries = room_for_one.NumEntries;
        benchmark::DoNotOptimize(MORIX_SDGetQoS(port, all));
        std::free(all);
    }
}

// The link speed of every target of the port.
void read_link_speeds(MORIX_SDMDevice* port) {
    for (const MORIX_SDMTarget* t = port->TargetList.Head; t != nullptr; t = t->Next) {
        std::uint32_t speed = 0;
        benchmark::DoNotOptimize(MORIX_GetTargetLinkSpeed(port, t->DiscTargetProperty.TargetID, &speed));
    }
}

template <class PerPort>
void measure(benchmark::State& state, const char* unit, double items_per_port, PerPort per_port) {
    std::string why;
    const std::vector<MORIX_SDMDevice*> ports = start_once(why);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const brenik::testing::ClockFollower pauses;
    const auto pass = [&] {
        for (MORIX_SDMDevice* port : ports) per_port(port);
    };
    for (auto _ : state) pass();
    const double items = static_cast<double>(ports.size()) * items_per_port;
    state.counters[std::string("per_") + unit] =
        benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    count_callbacks(state, unit, items, pass);
}

void BM_PortQueries(benchmark::State& state) { measure(state, "port", 1.0, query_port); }
BENCHMARK(BM_PortQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TargetLinkSpeedReads(benchmark::State& state) {
    measure(state, "target", static_cast<double>(kTargets), read_link_speeds);
}
BENCHMARK(BM_TargetLinkSpeedReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

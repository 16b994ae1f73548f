// What the CIM provider's per-port FC queries of the unified API cost over
// the simulated host, on 16 FC ports x 64 targets (one of them an NVMe
// target) of one LUN each:
// - the FC port class's queries of one port: the port property refresh,
//   the statistics refresh (the whole record copied into the tree), the
//   transceiver data, FEC, credit recovery, lockdown, the firmware's private
//   statistics and QoS (room for one entry, then as many as needed);
// - the FC target class's link-speed read, of every target of every port;
// - the boot-from-SAN decision of the first port, whose only boot entry is
//   an FC-NVMe drive naming its NVMe target, found through selectable boot
//   among its 64 targets;
// - on a converged adapter beside them: a DCB parameter read missing the
//   copy's cache (a fresh copy) and hitting it, and one DCE statistics read.
// Per row: real time per port (or per target), and the driver callbacks of
// one pass per port (or per target). Pauses run on the virtual clock; a
// fresh copy of the SNIA registry is bound over /etc/hba.conf (the start
// registers the FC library there). Run the program through
// cmake/ctest-launcher (private mount and IPC namespaces).
#include "morix/morix_api.h"

#include "bk_inventory_host.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/source_tree.h"
#include "config_table_hosts.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPorts = 16;
constexpr std::size_t kTargets = 64;
constexpr std::size_t kNvmeTarget = 31;

constexpr std::uint16_t kConvergedDevice = 0x8001;
constexpr std::uint16_t kConvergedSubSystem = 0x0175;

// Every port's target kNvmeTarget an NVMe target; the first port boots from
// it (an FC-NVMe drive, not enabled, found through selectable boot: its
// NVRAM sets selectable boot and the NVMe boot enable, no classic entry).
// A converged adapter with its engine joins them.
bktest::json fc_port_host() {
    bktest::json host = bktest::inventory_host(kPorts, kTargets, 1);
    for (bktest::json& adapter : host["adapters"])
        for (bktest::json& function : adapter["functions"])
            for (bktest::json& port : function["ports"]) {
                bktest::json& nvme = port["remote_ports"][kNvmeTarget];
                nvme["kind"] = "nvme_target";
                nvme.erase("lun_count");
            }
    bktest::json& first = host["adapters"][0];
    first["flash"]["regions"] = bktest::json::array(
        {{{"code", 0x21}, {"start", 0x600000}, {"size", 0x4000}, {"contents", "nvme_params"}}});
    bktest::json& boot_function = first["functions"][0];
    boot_function["nvram"] = {{"patch", bktest::json::array({{{"offset", 0x100}, {"hex", "08"}},
                                                             {{"offset", 0x144}, {"hex", "00"}},
                                                             {{"offset", 0x145}, {"hex", "40"}},
                                                             {{"offset", 0x19C}, {"hex", "00"}}})}};
    boot_function["nvme_boot_drives"] = bktest::json::array(
        {{{"drive", 0},
          {"port_name", boot_function["ports"][0]["remote_ports"][kNvmeTarget]["wwpn"]},
          {"node_name", boot_function["ports"][0]["remote_ports"][kNvmeTarget]["wwnn"]},
          {"flags", 0}}});
    bktest::json converged = famhost::config_table_description(kConvergedDevice, kConvergedSubSystem)["adapters"][0];
    converged["engine"] = bktest::json::object();
    std::uint32_t host_no = kPorts + 1;
    for (bktest::json& function : converged["functions"])
        for (bktest::json& port : function["ports"]) port = bktest::phys_port(host_no++);
    host["adapters"].push_back(std::move(converged));
    return host;
}

// The installation the DCB parameter readers need: the shipped templates
// and a properties line supporting the converged adapter.
std::string installation() {
    const std::string dir = brenik::paths::resolve("/opt/bench-installation");
    std::filesystem::create_directories(dir);
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), dir + "/nvramdefs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    char line[64];
    std::snprintf(line, sizeof line, "0x%04X,0x%04X,0x2261,Converged adapter,TRUE\n", kConvergedSubSystem,
                  famhost::kConfigTableSubVendor);
    brenik::files::write_atomic(dir + "/adapters_adapter_provider.properties", std::string_view(line), 0644);
    return dir + "/";
}

// The tree's FC copies, once the library has started over the host; empty
// when it could not.
std::vector<MORIX_SDMDevice*> start_once(std::string& why, MORIX_SDMDevice** converged_port = nullptr) {
    static std::vector<MORIX_SDMDevice*> ports;
    static MORIX_SDMDevice* converged = nullptr;
    static std::string failure;
    static bool started = false;
    if (!started) {
        started = true;
        failure = brenik::testing::snia::mount_fixture_copy();
        if (failure.empty()) {
            bksim::use_description(fc_port_host().dump());
            bksim::reset_state();
            const brenik::testing::ClockFollower pauses;
            if (MORIX_Initialize(0, installation().c_str()) != MORIX_SUCCESS) failure = "MORIX_Initialize failed";
        }
        if (failure.empty()) {
            for (auto* a = static_cast<_morix_adapter_t*>(MORIX_GetAdapterList()->Head); a != nullptr; a = a->Next)
                for (auto* p = static_cast<_morix_phy_port_t*>(a->PhyPortList->Head); p != nullptr; p = p->Next)
                    for (auto* f = static_cast<_morix_protocol_t*>(p->ProtocolList->Head); f != nullptr; f = f->Next) {
                        MORIX_SDMDevice* d = &f->FCInfo.Device;
                        if (d->DeviceChipProperty.DeviceID == kConvergedDevice)
                            converged = d;
                        else
                            ports.push_back(d);
                    }
            if (converged == nullptr) failure = "the converged port did not come up";
            if (ports.size() != kPorts) failure = "not every port came up";
        }
    }
    why = failure;
    if (converged_port != nullptr) *converged_port = converged;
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

// One call on one port per iteration: real time and driver callbacks per
// call.
template <class Call>
void measure_one(benchmark::State& state, bool on_converged, Call call) {
    std::string why;
    MORIX_SDMDevice* converged = nullptr;
    const std::vector<MORIX_SDMDevice*> ports = start_once(why, &converged);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    MORIX_SDMDevice* port = on_converged ? converged : ports.front();
    const brenik::testing::ClockFollower pauses;
    for (auto _ : state) call(port);
    count_callbacks(state, "call", 1.0, [&] { call(port); });
}

void BM_BootFromSanThroughNvmeTarget(benchmark::State& state) {
    measure_one(state, false, [&](MORIX_SDMDevice* port) {
        std::uint8_t boots = 0;
        if (MORIX_FCIsConfigureToBootFromSAN(port, &boots) != MORIX_SUCCESS || boots != 1)
            state.SkipWithError("the port does not boot from its NVMe target");
    });
}
BENCHMARK(BM_BootFromSanThroughNvmeTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcbParametersMissingTheCache(benchmark::State& state) {
    measure_one(state, true, [&](MORIX_SDMDevice* port) {
        MORIX_SDMDevice fresh = *port;
        fresh.MpiTableCache.Valid = 0;
        MORIX_DataCenterBridgingParams params{};
        if (MORIX_GetMpiConfigTableParams(&fresh, &params) != MORIX_SUCCESS) state.SkipWithError("no DCB parameters");
    });
}
BENCHMARK(BM_DcbParametersMissingTheCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DcbParametersFromTheCache(benchmark::State& state) {
    measure_one(state, true, [&](MORIX_SDMDevice* port) {
        MORIX_DataCenterBridgingParams params{};
        if (MORIX_GetMpiConfigTableParams(port, &params) != MORIX_SUCCESS) state.SkipWithError("no DCB parameters");
    });
}
BENCHMARK(BM_DcbParametersFromTheCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DceStatistics(benchmark::State& state) {
    measure_one(state, true, [&](MORIX_SDMDevice* port) {
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        if (MORIX_GetDCEStatistics(port, &list, &count) != MORIX_SUCCESS) state.SkipWithError("no DCE statistics");
        MORIX_FreeMem(list);
    });
}
BENCHMARK(BM_DceStatistics)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

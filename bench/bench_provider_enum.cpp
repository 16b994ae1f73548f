// enumInstances and enumInstanceNames of BrenikFC_Port through the
// provider's C tables over the test broker, on hosts of 16 and 1024 FC
// ports (bktest::inventory_host, no targets), each host in a process of its
// own. Beside them: the unified API's own cost, the same MORIX_* calls per
// port made directly over the provider's port list, and the broker's cost,
// a provider of plain C entries returning as many instances of as many
// properties of the class's declared types. Items are ports: the time per
// item is the time per instance. On a host of one port with 64 targets: the
// link status reading and the SAN congestion fetch through the provider's
// methods beside the unified API's own calls; items are the port's and its
// targets' entries, so the time per item is the time per target.
#include "bench_provider_floor.h"
#include "bench_provider_root.h"
#include "provider_broker.h"

#include "fc_chip_types.h"
#include "fc_port_list.h"

#include "bk_inventory_host.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/timeseam.h"
#include "morix/hbaparamsinfo.h"
#include "morix/morix_api.h"

#include <cmpi/cmpimacs.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kFCPort = "BrenikFC_Port";
std::size_t g_ports = 0;

// ---- The plain provider ----

using benchfloor::g_broker;
const cmpitest::ClassDecl* g_port_class = nullptr;

void set_floor_property(CMPIInstance* instance, const cmpitest::PropertyDecl& property, std::size_t index) {
    const std::string key = "FLOOR_" + std::to_string(index);
    if ((property.type & CMPI_ARRAY) != 0) return;
    CMPIValue value{};
    switch (property.type) {
    case CMPI_string: CMSetProperty(instance, property.name.c_str(), key.c_str(), CMPI_chars); return;
    case CMPI_uint8: value.uint8 = 1; break;
    case CMPI_uint16: value.uint16 = 1; break;
    case CMPI_uint32: value.uint32 = 1; break;
    case CMPI_uint64: value.uint64 = 1; break;
    case CMPI_sint32: value.sint32 = 1; break;
    default: return;
    }
    CMSetProperty(instance, property.name.c_str(), &value, property.type);
}

CMPIStatus floor_enum(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                      const char**) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const char* name_space = CMGetCharsPtr(CMGetNameSpace(op, nullptr), nullptr);
    const char* class_name = CMGetCharsPtr(CMGetClassName(op, nullptr), nullptr);
    for (std::size_t i = 0; i < g_ports; ++i) {
        const std::string key = "FLOOR_" + std::to_string(i);
        CMPIObjectPath* path = CMNewObjectPath(g_broker, name_space, class_name, &rc);
        CMAddKey(path, "InstanceID", key.c_str(), CMPI_chars);
        CMPIInstance* instance = CMNewInstance(g_broker, path, &rc);
        for (const cmpitest::PropertyDecl& property : g_port_class->properties)
            set_floor_property(instance, property, i);
        CMReturnInstance(rslt, instance);
    }
    CMReturnDone(rslt);
    return rc;
}

// ---- The benchmarks ----

cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        cmpitest::Broker& b = benchfloor::floor_broker(floor_enum, nullptr);
        g_port_class = b.schema().find(kFCPort);
        return &b;
    }();
    return *made;
}

void finish(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_ports));
    state.counters["ports"] = static_cast<double>(g_ports);
}

void BM_FCPortEnumInstances(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const brenik::testing::ClockFollower follow;
    const cmpitest::Request request{b.path(kFCPort)};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.enumerate(providertest::kProvider, request);
        if (outcome.instances.size() != g_ports) {
            state.SkipWithError("not every port");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    finish(state);
}

void BM_FCPortEnumInstanceNames(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const brenik::testing::ClockFollower follow;
    const cmpitest::Request request{b.path(kFCPort)};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.enumerate_names(providertest::kProvider, request);
        if (outcome.paths.size() != g_ports) {
            state.SkipWithError("not every port");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    finish(state);
}

// The unified API's calls an instance makes, per port of the list.
void BM_LibraryCallsPerPort(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    // The first request waits for the provider's first inventory.
    broker().enumerate_names(providertest::kProvider, {broker().path(kFCPort)});
    for (auto _ : state) {
        for (const FCPortListEntry& entry : g_FCPortList) {
            MORIX_SDMDevice* device = entry.pDevice;
            benchmark::DoNotOptimize(MORIX_CheckWennaPersonalityChangeOption(device));
            char* text = nullptr;
            std::uint32_t length = 0;
            MORIX_GetFwPreloadTablesVersion(device, &text, &length);
            MORIX_FreeMem(text);
            struct {
                HBAParamsInfo info;
                std::uint8_t spare[HBA_PARAMS_INFO_BUFFER_SIZE - sizeof(HBAParamsInfo)];
            } record{};
            std::uint8_t work[96] = {};
            MORIX_GetHBAParamsInfo(device, &record.info, work, 1);
            MORIX_GetBootDeviceInfo(device, &record.info, 1);
            std::uint8_t byte = 0, configured = 0, status = 0, negotiated = 0;
            const int chip_type = GetYDQType(device);
            if (chip_type == 21 || chip_type == 24) MORIX_GetPersonalityType(device, &byte);
            std::uint32_t option = 0;
            MORIX_FCGetFECSupportInfo(device, &option);
            MORIX_IsMezzAdapter(device, &byte);
            char reason[64];
            MORIX_FCGetBBCSupportInfoEx(device, &byte, &configured, &status, &negotiated, reason, sizeof reason);
            std::uint32_t vlan = 0;
            MORIX_GetFCFPrimVLANConfig(device, &vlan, &byte);
            MORIX_FCIsConfigureToBootFromSAN(device, &byte);
            MORIX_FCoEGeneralInfo info{};
            MORIX_GetFCoEGeneralInfo(device, &info);
            benchmark::DoNotOptimize(record);
        }
    }
    finish(state);
}

// ---- The link status reading and the congestion fetch ----

std::size_t g_targets = 0;

void finish_entries(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (g_targets + 1)));
    state.counters["targets"] = static_cast<double>(g_targets);
}

MORIX_SDMDevice* first_device() {
    // The first request waits for the provider's first inventory.
    broker().enumerate_names(providertest::kProvider, {broker().path(kFCPort)});
    return g_FCPortList.count == 0 ? nullptr : g_FCPortList.entries[0].pDevice;
}

// A method of a test class on the first FC port: its return value.
std::uint64_t run_method(const char* class_name, const char* method) {
    cmpitest::Request request{broker().path(class_name, {{"InstanceID", class_name}})};
    request.method = method;
    request.in = {{"FCPort_InstanceID", cmpitest::Value::string(g_FCPortList.entries[0].InstanceID.data())}};
    const cmpitest::Outcome outcome = broker().invoke(providertest::kProvider, request);
    return outcome.data.empty() ? ~0ull : outcome.data[0].bits;
}

template <class Entry>
std::size_t length_of(const Entry* head) {
    std::size_t count = 0;
    for (; head != nullptr; head = head->Next) ++count;
    return count;
}

void BM_LinkStatusReading(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    if (first_device() == nullptr) return state.SkipWithError("no FC port");
    for (auto _ : state)
        if (run_method("BrenikFC_Port_LinkStatus_DiagTest", "RunDiagTest") != 0)
            return state.SkipWithError("the reading failed");
    finish_entries(state);
}

void BM_LibraryLinkStatus(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    MORIX_SDMDevice* device = first_device();
    for (auto _ : state) {
        MORIX_LinkStatus* list = MORIX_GetLinkStatus(device);
        const std::size_t count = length_of(list);
        MORIX_FreeLinkStatusResultList(list);
        if (count != g_targets + 1) return state.SkipWithError("not every target");
    }
    finish_entries(state);
}

void BM_CongestionFetch(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    if (first_device() == nullptr) return state.SkipWithError("no FC port");
    for (auto _ : state)
        if (run_method("BrenikFC_Port_SCMStats", "GetSCMRStatisticsList") != 0)
            return state.SkipWithError("the fetch failed");
    finish_entries(state);
}

void BM_LibraryCongestionFetch(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    MORIX_SDMDevice* device = first_device();
    for (auto _ : state) {
        MORIX_SANCONGTMGMTV2* list = nullptr;
        const MorixStatus status = MORIX_GetSCMRStatisticsList(device, &list);
        const std::size_t count = length_of(list);
        MORIX_FreeSCMRStatisticsList(list);
        if (status != 0 || count != g_targets + 1) return state.SkipWithError("not every target");
    }
    finish_entries(state);
}

void BM_BrokerFloorEnumInstances(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const cmpitest::Request request{b.path(kFCPort)};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.enumerate("Floor", request);
        benchmark::DoNotOptimize(outcome);
    }
    finish(state);
}

void register_enumerations(std::size_t ports) {
    const std::string suffix = "/ports:" + std::to_string(ports);
    benchmark::RegisterBenchmark(("BM_FCPortEnumInstances" + suffix).c_str(), BM_FCPortEnumInstances)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_FCPortEnumInstanceNames" + suffix).c_str(), BM_FCPortEnumInstanceNames)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_LibraryCallsPerPort" + suffix).c_str(), BM_LibraryCallsPerPort)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_BrokerFloorEnumInstances" + suffix).c_str(), BM_BrokerFloorEnumInstances)
        ->Unit(benchmark::kMicrosecond);
}

void register_target_readings(std::size_t targets) {
    const std::string suffix = "/targets:" + std::to_string(targets);
    const std::pair<const char*, void (*)(benchmark::State&)> readings[] = {
        {"BM_LinkStatusReading", BM_LinkStatusReading},
        {"BM_LibraryLinkStatus", BM_LibraryLinkStatus},
        {"BM_CongestionFetch", BM_CongestionFetch},
        {"BM_LibraryCongestionFetch", BM_LibraryCongestionFetch},
    };
    for (const auto& [name, function] : readings)
        benchmark::RegisterBenchmark((name + suffix).c_str(), function)->Unit(benchmark::kMicrosecond);
}

// One host in a process of its own: the provider and the library are the
// process's. A host with targets has one port and serves the readings of
// its targets.
int run_for(std::size_t ports, std::size_t targets, int argc, char** argv) {
    g_ports = ports;
    g_targets = targets;
    brenik::timeseam::enable_virtual();
    if (const std::string failure = brenik::testing::snia::mount_fixture_copy(); !failure.empty()) {
        std::fprintf(stderr, "bench_provider_enum: %s (run it through cmake/ctest-launcher)\n", failure.c_str());
        return 1;
    }
    bktest::json host = bktest::inventory_host(ports, targets, targets == 0 ? 0 : 1);
    // With targets: both congestion feature bits of the driver.
    if (targets != 0) host["driver"]["attrib"] = "0x4800000";
    bktest::use_host(host);
    bksim::reset_state();
    if (targets == 0)
        register_enumerations(ports);
    else
        register_target_readings(targets);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The provider's log, settings and the simulated host's state stay out
    // of the host's folders.
    if (!use_private_root()) return 1;
    const std::pair<std::size_t, std::size_t> hosts[] = {{16, 0}, {1024, 0}, {1, 64}};
    for (const auto& [ports, targets] : hosts) {
        const pid_t child = ::fork();
        if (child < 0) return 1;
        if (child == 0) {
            // Unloaded here, while this thread's state in the simulated
            // host still lives (the exit would unload it after).
            const int status = run_for(ports, targets, argc, argv);
            broker().unload(providertest::kProvider);
            std::fflush(nullptr);
            ::_exit(status);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}

// enumInstances and enumInstanceNames of BrenikFC_Port through the
// provider's C tables over the test broker, on hosts of 16 and 1024 FC
// ports (bktest::inventory_host, no targets), and of Brenik_FCPort_Target
// and Brenik_FCPort_Target_LUN on hosts of 4 and 16 ports of 64 targets of
// 32 LUNs each (a quarter of the host and all of it), each host in a
// process of its own. Beside them: the unified API's own cost, the same
// MORIX_* calls per port made directly over the provider's port list (for
// targets and LUNs, which make no calls, the walk of the device records'
// lists alone), and the broker's cost, a provider of plain C entries
// returning as many instances of as many properties of the class's
// declared types. Items are instances: the time per item is the time per
// instance. On a host of one port with 64 targets: the link status reading
// and the SAN congestion fetch through the provider's methods beside the
// unified API's own calls; items are the port's and its targets' entries,
// so the time per item is the time per target.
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
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kFCPort = "BrenikFC_Port";
constexpr const char* kTarget = "Brenik_FCPort_Target";
constexpr const char* kLun = "Brenik_FCPort_Target_LUN";
std::size_t g_ports = 0;
std::size_t g_targets_per_port = 0;
std::size_t g_luns_per_target = 0;

// ---- The plain provider ----

using benchfloor::g_broker;
// The class and the number of instances the plain provider answers.
const cmpitest::ClassDecl* g_floor_class = nullptr;
std::size_t g_floor_count = 0;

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
    for (std::size_t i = 0; i < g_floor_count; ++i) {
        const std::string key = "FLOOR_" + std::to_string(i);
        CMPIObjectPath* path = CMNewObjectPath(g_broker, name_space, class_name, &rc);
        CMAddKey(path, "InstanceID", key.c_str(), CMPI_chars);
        CMPIInstance* instance = CMNewInstance(g_broker, path, &rc);
        for (const cmpitest::PropertyDecl& property : g_floor_class->properties)
            set_floor_property(instance, property, i);
        CMReturnInstance(rslt, instance);
    }
    CMReturnDone(rslt);
    return rc;
}

// ---- The benchmarks ----

cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        return &benchfloor::floor_broker(floor_enum, nullptr);
    }();
    return *made;
}

// How many instances of the class the host has.
std::size_t instances_of(std::string_view class_name) {
    const std::size_t targets = g_ports * g_targets_per_port;
    return class_name == kFCPort ? g_ports : class_name == kTarget ? targets : targets * g_luns_per_target;
}

void finish(benchmark::State& state, std::size_t items) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.counters["ports"] = static_cast<double>(g_ports);
    state.counters["items"] = static_cast<double>(items);
}

// The first request waits for the provider's first inventory.
void wait_for_inventory() { broker().enumerate_names(providertest::kProvider, {broker().path(kFCPort)}); }

// Every instance of the class, or every name.
void BM_EnumInstances(benchmark::State& state, const char* class_name, bool names) {
    cmpitest::Broker& b = broker();
    const brenik::testing::ClockFollower follow;
    const cmpitest::Request request{b.path(class_name)};
    const std::size_t expected = instances_of(class_name);
    for (auto _ : state) {
        const cmpitest::Outcome outcome = names ? b.enumerate_names(providertest::kProvider, request)
                                                : b.enumerate(providertest::kProvider, request);
        if ((names ? outcome.paths.size() : outcome.instances.size()) != expected) {
            state.SkipWithError("not every instance");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    finish(state, expected);
}

// The walk of the port list and the device records' target and LUN lists
// the two classes make, with the texts of their keys.
void BM_LibraryTargetWalk(benchmark::State& state, const char* class_name) {
    const brenik::testing::ClockFollower follow;
    wait_for_inventory();
    const bool luns = std::string_view(class_name) == kLun;
    for (auto _ : state) {
        std::size_t seen = 0;
        for (const FCPortListEntry& entry : g_FCPortList)
            for (const MORIX_SDMTarget* t = entry.pDevice->TargetList.Head; t != nullptr; t = t->Next) {
                benchmark::DoNotOptimize(wwn_text(std::span<const std::uint8_t, 8>(t->DiscTargetProperty.PortWWN)));
                if (!luns) ++seen;
                else
                    for (const MORIX_SDMLun* l = t->LunList.Head; l != nullptr; l = l->Next, ++seen)
                        benchmark::DoNotOptimize(l->LunWWULN[0]);
            }
        if (seen != instances_of(class_name)) {
            state.SkipWithError("not every record");
            return;
        }
    }
    finish(state, instances_of(class_name));
}

// The unified API's calls an instance makes, per port of the list.
void BM_LibraryCallsPerPort(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    wait_for_inventory();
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
    finish(state, g_ports);
}

void BM_BrokerFloorEnumInstances(benchmark::State& state, const char* class_name) {
    cmpitest::Broker& b = broker();
    g_floor_class = b.schema().find(class_name);
    g_floor_count = instances_of(class_name);
    const cmpitest::Request request{b.path(class_name)};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.enumerate("Floor", request);
        benchmark::DoNotOptimize(outcome);
    }
    finish(state, instances_of(class_name));
}

// ---- The link status reading and the congestion fetch ----

// The port's entry and its targets'.
std::size_t entries() { return g_targets_per_port + 1; }

MORIX_SDMDevice* first_device() {
    wait_for_inventory();
    return g_FCPortList.count == 0 ? nullptr : g_FCPortList.entries[0].pDevice;
}

template <class Entry>
std::size_t length_of(const Entry* head) {
    std::size_t count = 0;
    for (; head != nullptr; head = head->Next) ++count;
    return count;
}

// A method of a test class on the first FC port, through the provider: the
// link status reading or the congestion fetch.
void BM_TestMethod(benchmark::State& state, const char* class_name, const char* method) {
    const brenik::testing::ClockFollower follow;
    if (first_device() == nullptr) return state.SkipWithError("no FC port");
    cmpitest::Request request{broker().path(class_name, {{"InstanceID", class_name}})};
    request.method = method;
    request.in = {{"FCPort_InstanceID", cmpitest::Value::string(g_FCPortList.entries[0].InstanceID.data())}};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = broker().invoke(providertest::kProvider, request);
        if (outcome.data.empty() || outcome.data[0].bits != 0) return state.SkipWithError("the method failed");
    }
    finish(state, entries());
}

void BM_LibraryLinkStatus(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    MORIX_SDMDevice* device = first_device();
    for (auto _ : state) {
        MORIX_LinkStatus* list = MORIX_GetLinkStatus(device);
        const std::size_t count = length_of(list);
        MORIX_FreeLinkStatusResultList(list);
        if (count != entries()) return state.SkipWithError("not every target");
    }
    finish(state, entries());
}

void BM_LibraryCongestionFetch(benchmark::State& state) {
    const brenik::testing::ClockFollower follow;
    MORIX_SDMDevice* device = first_device();
    for (auto _ : state) {
        MORIX_SANCONGTMGMTV2* list = nullptr;
        const MorixStatus status = MORIX_GetSCMRStatisticsList(device, &list);
        const std::size_t count = length_of(list);
        MORIX_FreeSCMRStatisticsList(list);
        if (status != 0 || count != entries()) return state.SkipWithError("not every target");
    }
    finish(state, entries());
}

template <class... Args>
void add(const std::string& name, const std::string& suffix, void (*run)(benchmark::State&, Args...), Args... args) {
    benchmark::RegisterBenchmark((name + suffix).c_str(), run, args...)->Unit(benchmark::kMicrosecond);
}

// What a host is measured for.
enum class Measure { ports, targets_and_luns, readings };

// One host in a process of its own: the provider and the library are the
// process's.
int run_for(std::size_t ports, std::size_t targets, std::size_t luns, Measure measure, int argc, char** argv) {
    g_ports = ports;
    g_targets_per_port = targets;
    g_luns_per_target = luns;
    brenik::timeseam::enable_virtual();
    if (const std::string failure = brenik::testing::snia::mount_fixture_copy(); !failure.empty()) {
        std::fprintf(stderr, "bench_provider_enum: %s (run it through cmake/ctest-launcher)\n", failure.c_str());
        return 1;
    }
    bktest::json host = bktest::inventory_host(ports, targets, luns);
    // For the readings: both congestion feature bits of the driver.
    if (measure == Measure::readings) host["driver"]["attrib"] = "0x4800000";
    bktest::use_host(host);
    bksim::reset_state();
    std::string suffix = "/ports:" + std::to_string(ports);
    if (targets != 0) suffix += "/targets:" + std::to_string(targets) + "/luns:" + std::to_string(luns);
    switch (measure) {
    case Measure::ports:
        add("BM_FCPortEnumInstances", suffix, BM_EnumInstances, kFCPort, false);
        add("BM_FCPortEnumInstanceNames", suffix, BM_EnumInstances, kFCPort, true);
        add("BM_LibraryCallsPerPort", suffix, BM_LibraryCallsPerPort);
        add("BM_BrokerFloorEnumInstances", suffix, BM_BrokerFloorEnumInstances, kFCPort);
        break;
    case Measure::targets_and_luns:
        for (const auto& [label, class_name] : {std::pair{"Target", kTarget}, std::pair{"Lun", kLun}}) {
            const std::string name = label;
            add("BM_" + name + "EnumInstances", suffix, BM_EnumInstances, class_name, false);
            add("BM_" + name + "EnumInstanceNames", suffix, BM_EnumInstances, class_name, true);
            add("BM_Library" + name + "Walk", suffix, BM_LibraryTargetWalk, class_name);
            add("BM_BrokerFloor" + name + "EnumInstances", suffix, BM_BrokerFloorEnumInstances, class_name);
        }
        break;
    case Measure::readings:
        add("BM_LinkStatusReading", suffix, BM_TestMethod, "BrenikFC_Port_LinkStatus_DiagTest", "RunDiagTest");
        add("BM_LibraryLinkStatus", suffix, BM_LibraryLinkStatus);
        add("BM_CongestionFetch", suffix, BM_TestMethod, "BrenikFC_Port_SCMStats", "GetSCMRStatisticsList");
        add("BM_LibraryCongestionFetch", suffix, BM_LibraryCongestionFetch);
        break;
    }
    return run_registered(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // The provider's log, settings and the simulated host's state stay out
    // of the host's folders.
    if (!use_private_root()) return 1;
    const struct {
        std::size_t ports, targets, luns;
        Measure measure;
    } hosts[] = {{16, 0, 0, Measure::ports},
                 {1024, 0, 0, Measure::ports},
                 {4, 64, 32, Measure::targets_and_luns},
                 {16, 64, 32, Measure::targets_and_luns},
                 {1, 64, 1, Measure::readings}};
    for (const auto& host : hosts) {
        const bool ran = run_in_child([&] {
            // Unloaded here, while this thread's state in the simulated
            // host still lives (the exit would unload it after).
            const int status = run_for(host.ports, host.targets, host.luns, host.measure, argc, argv);
            broker().unload(providertest::kProvider);
            return status;
        });
        if (!ran) return 1;
    }
    return 0;
}

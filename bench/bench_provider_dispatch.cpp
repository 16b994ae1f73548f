// getInstance of Brenik_Server through the provider's C tables over the
// test broker, beside the broker's own cost: a provider of plain C entries
// answering the same instance (the same key read and compared, the same
// six properties) with nothing between the table and the broker's calls.
// What lies between the two is the provider's share: the wrapper's
// boundary, the dispatch by class and its lock, and the server class; with
// the debug log on, also its lines (written under a private BRENIK_ROOT).
#include "provider_broker.h"

#include "brenik/paths.h"

#include <cmpi/cmpimacs.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kIdentity = "10.0.0.7";

// ---- The plain provider ----

const CMPIBroker* g_broker = nullptr;

CMPIStatus floor_get(CMPIInstanceMI*, const CMPIContext*, const CMPIResult* rslt, const CMPIObjectPath* op,
                     const char** properties) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIData key = CMGetKey(op, "InstanceID", &rc);
    if (rc.rc != CMPI_RC_OK || key.type != CMPI_string ||
        strcasecmp(CMGetCharsPtr(key.value.string, nullptr), kIdentity) != 0)
        CMReturn(CMPI_RC_ERR_NOT_FOUND);
    CMPIObjectPath* path = CMNewObjectPath(g_broker, CMGetCharsPtr(CMGetNameSpace(op, nullptr), nullptr),
                                           CMGetCharsPtr(CMGetClassName(op, nullptr), nullptr), &rc);
    CMAddKey(path, "InstanceID", kIdentity, CMPI_chars);
    CMPIInstance* instance = CMNewInstance(g_broker, path, &rc);
    static const char* keys[] = {"InstanceID", nullptr};
    if (properties != nullptr) CMSetPropertyFilter(instance, properties, keys);
    const CMPIUint32 zero = 0;
    CMSetProperty(instance, "InstanceID", kIdentity, CMPI_chars);
    CMSetProperty(instance, "InstrumentationVersion", "1.7.40", CMPI_chars);
    for (const char* count : {"NoOfNICAdapters", "NoOfFCAdapters", "NoOfiSCSIAdapters", "NoOfCNAAdapters"})
        CMSetProperty(instance, count, &zero, CMPI_uint32);
    CMReturnInstance(rslt, instance);
    CMReturnDone(rslt);
    return rc;
}

CMPIStatus floor_cleanup(CMPIInstanceMI*, const CMPIContext*, CMPIBoolean) { return CMPIStatus{CMPI_RC_OK, nullptr}; }

CMPIInstanceMIFT g_floor_table{CMPICurrentVersion,
                               CMPICurrentVersion,
                               "instanceFloor",
                               floor_cleanup,
                               nullptr,
                               nullptr,
                               floor_get,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr};
CMPIInstanceMI g_floor_record{nullptr, &g_floor_table};

CMPIInstanceMI* floor_factory(const CMPIBroker* broker, const CMPIContext*, CMPIStatus* rc) {
    g_broker = broker;
    if (rc != nullptr) *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return &g_floor_record;
}

// ---- The benchmarks ----

cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        providertest::use_host({"bench-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
        static cmpitest::Broker b(providertest::schema());
        providertest::link_provider(b);
        providertest::unload_at_exit(b);
        b.link("Floor", {floor_factory, nullptr, nullptr}, {cmpitest::MIType::instance});
        return &b;
    }();
    return *made;
}

void get_instance(benchmark::State& state, const char* provider) {
    cmpitest::Broker& b = broker();
    const cmpitest::Request request{b.path("Brenik_Server", {{"InstanceID", kIdentity}})};
    for (auto _ : state) {
        const cmpitest::Outcome outcome = b.get(provider, request);
        if (outcome.instances.size() != 1) {
            state.SkipWithError("no instance");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());
}

// The argument is the DebugLog level.
void BM_ServerGetInstance(benchmark::State& state) {
    broker();
    Brenik_NIC_Properties::instance().DebugLog = static_cast<std::int32_t>(state.range(0));
    get_instance(state, providertest::kProvider);
    Brenik_NIC_Properties::instance().DebugLog = 0;
}
void BM_BrokerFloorGetInstance(benchmark::State& state) { get_instance(state, "Floor"); }

BENCHMARK(BM_ServerGetInstance)->ArgName("DebugLog")->Arg(0)->Arg(1);
BENCHMARK(BM_BrokerFloorGetInstance);

}  // namespace

#include "bench_provider_main.h"

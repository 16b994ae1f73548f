// getInstance of Brenik_Server through the provider's C tables over the
// test broker, beside the broker's own cost: a provider of plain C entries
// answering the same instance (the same key read and compared, the same
// six properties) with nothing between the table and the broker's calls.
// What lies between the two is the provider's share: the wrapper's
// boundary, the dispatch by class and its lock, and the server class; with
// the debug log on, also its lines (written under a private BRENIK_ROOT).
#include "bench_provider_floor.h"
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

using benchfloor::g_broker;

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

// ---- The benchmarks ----

cmpitest::Broker& broker() { return benchfloor::floor_broker(nullptr, floor_get); }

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

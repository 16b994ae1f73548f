// What the virtual-port lookups, the VSAN listing and the QoS bandwidth
// model cost. Over the simulated host (the test answers serving the FC
// library's NPIV entries from the simulated driver): FindVPortByVPortID on
// a physical port carrying 63 virtual ports, for the id of the last one and
// for an id no virtual port has; GetVirtualSANInfo on a port carrying 16
// VSANs of 4 bound virtual ports each. Over hand-made lists:
// StealPercentBwFor on a bandwidth list of 126 records, and
// InitializeQoSList over an adapter list of 64 QoS-capable physical ports
// with 15 virtual ports each. Reported: real time per call and the
// SDVportGetinfo and SDVsanGetinfo calls it makes; the lookups also with the
// answers held in memory, which leaves out the simulated driver's cost of
// an answer. Run the program through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/adapterlist.h"
#include "morix/npivcli.h"
#include "morix/ossimpl.h"
#include "morix/qos.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/vsan.h"
#include "coreutil_internal.h"
#include "vsan_internal.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/sd_answers.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_morix_main.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

using bktest::json;

constexpr std::uint32_t kLookupPort = 1;  // 63 virtual ports
constexpr std::uint32_t kVsanPort = 2;    // 16 VSANs of 4 virtual ports
constexpr std::uint32_t kLookupVports = 63;
constexpr std::uint32_t kVsans = 16;
constexpr std::uint32_t kVportsPerVsan = 4;
constexpr std::uint32_t kNoSuchVport = 200;
constexpr int kQoSAdapter = 0x2261;

bksim::Wwn vport_name(std::uint8_t kind, std::uint32_t port, std::uint32_t n) {
    return {0x2A, kind, static_cast<std::uint8_t>(port), 0x1e, 0x6b, 0x61, 0x00, static_cast<std::uint8_t>(n)};
}

bool create_vports(std::uint32_t port, std::uint32_t count) {
    for (std::uint32_t n = 1; n <= count; ++n)
        if (bksim::vport_create(port, vport_name(0x0B, port, n), vport_name(0x0A, port, n), 0).result !=
            bksim::NpivResult::done)
            return false;
    return true;
}

bool bind_vsans() {
    for (std::uint32_t vsan = 0; vsan < kVsans; ++vsan) {
        if (bksim::vsan_create(kVsanPort, vsan + 1) != bksim::NpivResult::done) return false;
        for (std::uint32_t i = 1; i <= kVportsPerVsan; ++i)
            if (bksim::vsan_bind(kVsanPort, vsan + 1, vsan * kVportsPerVsan + i) != bksim::NpivResult::done)
                return false;
    }
    return true;
}

// The host, its virtual ports and VSANs made once, the device lists built;
// the instance number of each port (none when the host did not come up).
struct NpivHost {
    std::optional<std::uint32_t> lookup_instance;
    std::optional<std::uint32_t> vsan_instance;
};

std::optional<std::uint32_t> instance_of(std::uint32_t host_no) {
    const auto wwpn = bktest::wwn_bytes(0x21, host_no);
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (std::memcmp(d->DevicePortProperty.WWN, wwpn.data(), wwpn.size()) == 0) return d->DeviceNumber;
    return std::nullopt;
}

const NpivHost& npiv_host() {
    static NpivHost host;
    static bool made = false;
    if (made) return host;
    made = true;
    const json wide = {{"npiv", {{"max_vports", kVsans * kVportsPerVsan}}}};
    const json functions = json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kLookupPort)})),
                                        bktest::function(0x41, 0, 1,
                                                         json::array({bktest::phys_port(kVsanPort, wide)}))});
    bksim::use_description(bktest::host(json::array({bktest::adapter("NPV1", kQoSAdapter, functions)})).dump());
    bksim::reset_state();
    if (!create_vports(kLookupPort, kLookupVports) || !create_vports(kVsanPort, kVsans * kVportsPerVsan) ||
        !bind_vsans())
        return host;
    sdanswers::npiv_answers = true;
    const brenik::testing::ClockFollower pauses;
    OSSInitCriticalSection();
    TUVOReinitializeDevices();
    host.lookup_instance = instance_of(kLookupPort);
    host.vsan_instance = instance_of(kVsanPort);
    return host;
}

void count_calls(benchmark::State& state, int vport_start, int vsan_start) {
    const double n = static_cast<double>(state.iterations());
    state.counters["vport_info_calls"] = (sdanswers::vport_info_calls - vport_start) / n;
    state.counters["vsan_info_calls"] = (sdanswers::vsan_info_calls - vsan_start) / n;
}

void BM_FindVPortByVPortID(benchmark::State& state) {
    const NpivHost& host = npiv_host();
    if (!host.lookup_instance) {
        state.SkipWithError("the NPIV host did not come up");
        return;
    }
    const auto wanted = static_cast<std::uint32_t>(state.range(0));
    const int vport_start = sdanswers::vport_info_calls, vsan_start = sdanswers::vsan_info_calls;
    bool as_expected = true;
    for (auto _ : state) {
        const morix::CoreBlock<VPORT_INFO> found(FindVPortByVPortID(*host.lookup_instance, wanted));
        as_expected = (found != nullptr) == (wanted != kNoSuchVport);
        if (!as_expected) break;
    }
    if (!as_expected) {
        state.SkipWithError("the lookup answered otherwise");
        return;
    }
    count_calls(state, vport_start, vsan_start);
}
// The lookups' ids: the last virtual port's, and one no virtual port has.
void lookup_ids(benchmark::internal::Benchmark* b) {
    b->ArgName("vport_id")->Arg(kLookupVports)->Arg(kNoSuchVport)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
BENCHMARK(BM_FindVPortByVPortID)->Apply(lookup_ids);

// The same lookups answered from records the test answers hold in memory
// (ids 1 to 63 at indexes 0 to 62; the FC library refuses the indexes past
// them): the engine's own share of the cost, without the simulated driver's
// reading of its saved state.
void BM_FindVPortByVPortIDInMemory(benchmark::State& state) {
    const NpivHost& host = npiv_host();
    if (!host.lookup_instance) {
        state.SkipWithError("the NPIV host did not come up");
        return;
    }
    for (std::uint32_t index = 0; index < kLookupVports; ++index) {
        VPORT_INFO record{};
        record.id = index + 1;
        sdanswers::vport_records[index] = record;
    }
    sdanswers::npiv_answers = false;
    BM_FindVPortByVPortID(state);
    sdanswers::npiv_answers = true;
    sdanswers::vport_records.clear();
}
BENCHMARK(BM_FindVPortByVPortIDInMemory)->Apply(lookup_ids);

void BM_GetVirtualSANInfo(benchmark::State& state) {
    const NpivHost& host = npiv_host();
    if (!host.vsan_instance) {
        state.SkipWithError("the NPIV host did not come up");
        return;
    }
    const VSANRequest request{*host.vsan_instance, 0, 0};
    const int vport_start = sdanswers::vport_info_calls, vsan_start = sdanswers::vsan_info_calls;
    std::size_t vsans = 0;
    for (auto _ : state) {
        VSANInfoResult* result = GetVirtualSANInfo(&request);
        vsans = 0;
        if (result != nullptr && result->Status == 0)
            for (const RemoteVirtualSANInfo* v = result->pVirtualSAN; v != nullptr; v = v->next) ++vsans;
        morix::free_vsan_info(result);
        if (vsans != kVsans + 1) break;
    }
    if (vsans != kVsans + 1) {
        state.SkipWithError(("the result listed " + std::to_string(vsans) + " VSANs").c_str());
        return;
    }
    count_calls(state, vport_start, vsan_start);
}
BENCHMARK(BM_GetVirtualSANInfo)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A bandwidth list of 126 records in slot 0: the first holds 10 percent,
// 29 unlocked ones 3 percent each, the rest are locked at 0. The first asks
// makes room for 40 percent, taken from the unlocked ones.
constexpr std::size_t kListRecords = QOS_MAX_VPORTS_PER_LIST;
constexpr std::size_t kUnlockedOthers = 29;

std::int16_t start_share(std::size_t i) {
    if (i == 0) return 10;
    return i <= kUnlockedOthers ? 3 : 0;
}

QoSvPortList* bandwidth_list() {
    FreeQoSList();
    QoSvPortEntry portTemplate{};
    portTemplate.QoSType = QOS_TYPE_BANDWIDTH;
    if (CreateVirtualPortList(0, &portTemplate, nullptr) != 0) return nullptr;
    masterList.portCount = 1;
    for (std::size_t i = 0; i < kListRecords; ++i) {
        QoSvPortEntry record{};
        record.vPortId = static_cast<std::uint16_t>(i + 1);
        const bksim::Wwn name = vport_name(0x51, 1, static_cast<std::uint32_t>(i + 1));
        std::memcpy(record.WWPN, name.data(), name.size());
        record.QoSType = QOS_TYPE_BANDWIDTH;
        record.QoSVal = start_share(i);
        record.QoSSettingLock = i > kUnlockedOthers ? 1 : 0;
        record.QoSSettingEnable = 1;
        if (AddVirtualPortToVirtualList(0, &record) != 0) return nullptr;
    }
    QoSvPortList* list = masterList.index[0];
    return list != nullptr && list->NumOfVirtualPorts == static_cast<std::int16_t>(kListRecords) ? list : nullptr;
}

void BM_StealPercentBwFor(benchmark::State& state) {
    QoSvPortList* list = bandwidth_list();
    if (list == nullptr) {
        state.SkipWithError("the list was not built");
        return;
    }
    std::uint32_t status = 0;
    for (auto _ : state) {
        // Every pass starts from the same shares.
        std::size_t i = 0;
        for (QoSvPortEntry* r = list->pHead; r != nullptr; r = r->pNext) r->QoSVal = start_share(i++);
        status = StealPercentBwFor(list->pHead, list, 40);
        if (status != 0) break;
    }
    if (status != 0) state.SkipWithError(("the steal answered " + std::to_string(status)).c_str());
    FreeQoSList();
}
BENCHMARK(BM_StealPercentBwFor)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr std::uint8_t kQoSPorts = QOS_MAX_PORT_LISTS;
constexpr std::uint8_t kQoSVportsPerPort = MORIX_QOS_MAX_VPORTS;

AdapterListEntry qos_entry(const bksim::Wwn& wwpn, std::uint16_t interface, std::uint32_t physical_port) {
    AdapterListEntry e{};
    bksim::Wwn node = wwpn;
    node[0] = 0x20;
    std::memcpy(e.WWNN, node.data(), node.size());
    std::memcpy(e.WWPN, wwpn.data(), wwpn.size());
    std::memcpy(e.SerialNumber, "QB1", 4);
    e.DeviceID = kQoSAdapter;
    e.InterfaceType = interface;
    e.BoundvSANId = 0xFFFF;
    e.PortSpeed = 16;
    e.PhysicalPort = physical_port;
    e.Instance = physical_port;
    e.QoSType = QOS_TYPE_BANDWIDTH;
    e.QoSSettingEnable = 1;
    return e;
}

// 64 physical ports, each with 15 virtual ports in its slots 1 to 15.
bool qos_adapter_list() {
    RemoveAllAdaptersFromAdapterList();
    InitAdapterList();
    for (std::uint8_t port = 1; port <= kQoSPorts; ++port) {
        AdapterListEntry physical = qos_entry(vport_name(0x21, port, 0), ADAPTER_INTERFACE_PHYSICAL, port);
        for (std::uint8_t slot = 1; slot <= kQoSVportsPerPort; ++slot) {
            const bksim::Wwn name = vport_name(0x22, port, slot);
            auto* buffer = static_cast<std::uint8_t*>(CoreZMalloc(name.size()));
            if (buffer == nullptr) return false;
            std::memcpy(buffer, name.data(), name.size());
            physical.VPortWWPN[slot] = buffer;
            AdapterListEntry vport = qos_entry(name, ADAPTER_INTERFACE_VIRTUAL, port);
            vport.vPortId = slot;
            vport.QoSVal = 5;
            if (AddNewAdapterToAdapterList(&vport) != 0) return false;
        }
        if (AddNewAdapterToAdapterList(&physical) != 0) return false;
    }
    return true;
}

void BM_InitializeQoSList(benchmark::State& state) {
    if (!qos_adapter_list()) {
        state.SkipWithError("the adapter list was not built");
        return;
    }
    std::size_t records = 0;
    for (auto _ : state) {
        FreeQoSList();
        InitializeQoSList();
        records = 0;
        for (std::uint8_t slot = 0; slot < masterList.portCount; ++slot)
            records += static_cast<std::size_t>(masterList.index[slot]->NumOfVirtualPorts);
        if (masterList.portCount != kQoSPorts || records != std::size_t{kQoSPorts} * kQoSVportsPerPort) break;
    }
    if (masterList.portCount != kQoSPorts || records != std::size_t{kQoSPorts} * kQoSVportsPerPort)
        state.SkipWithError(("the lists held " + std::to_string(records) + " records").c_str());
    state.counters["lists"] = masterList.portCount;
    state.counters["records"] = static_cast<double>(records);
    FreeQoSList();
    RemoveAllAdaptersFromAdapterList();
}
BENCHMARK(BM_InitializeQoSList)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

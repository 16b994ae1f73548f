// What creating and deleting virtual ports costs, over the simulated host
// (the test answers serving the FC library's NPIV entries from the
// simulated driver): 63 virtual ports created on one physical port through
// the create command, then all of them deleted through the delete command,
// each pass from a port without virtual ports. Reported: real time per pass
// and the SDVportGetinfo calls of the deletion alone (one read of the
// driver's table, where a query per virtual-port id would make 126 x 126).
// Over a hand-made adapter list: AddjustVirtualPortsQoS over 16 physical
// ports with 15 bandwidth virtual ports each. Run the program through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/adapterlist.h"
#include "morix/bitutils.h"
#include "morix/npivcli.h"
#include "morix/ossimpl.h"
#include "morix/qos.h"
#include "morix/qosconsistency.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "coreutil_internal.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/sd_answers.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_morix_main.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kVports = MORIX_DRIVER_MAX_VPORTS;
constexpr int kQoSAdapter = 0x2261;

SDMDevice* physical_port() {
    static bool made = false;
    if (!made) {
        made = true;
        const json functions = json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kPort)}))});
        bksim::use_description(bktest::host(json::array({bktest::adapter("LCB1", kQoSAdapter, functions)})).dump());
        bksim::reset_state();
        sdanswers::npiv_answers = true;
        const brenik::testing::ClockFollower pauses;
        OSSInitCriticalSection();
        TUVOReinitializeDevices();
    }
    const auto wwpn = bktest::wwn_bytes(0x21, kPort);
    return FindDeviceInDeviceListByDeviceWWPN(wwpn.data());
}

std::uint32_t live_vports() {
    std::uint32_t count = 0;
    while (bksim::vport_info(kPort, count).has_value()) ++count;
    return count;
}

void BM_CreateThenDeleteAll(benchmark::State& state) {
    SDMDevice* physical = physical_port();
    if (physical == nullptr) {
        state.SkipWithError("the host did not come up");
        return;
    }
    double delete_queries = 0;
    std::string failure;
    for (auto _ : state) {
        if (ParseVportParametersEx(VPORT_CMD_CREATE, "auto", std::to_string(kVports).c_str()) != 0 ||
            CmdLineCreateVirtualPortsHBA(physical) != 0) {
            failure = "the creation failed";
            break;
        }
        // The deletion acts on the virtual ports the tool lists.
        TUVOReinitializeDevices();
        physical = physical_port();
        if (physical == nullptr || live_vports() != kVports) {
            failure = "the virtual ports were not made";
            break;
        }
        const int before = sdanswers::vport_info_calls;
        if (ParseVportParameters(VPORT_CMD_DELETE, "all") != 0 || CmdLineDeleteVirtualPortHBA(physical) != 0) {
            failure = "the deletion failed";
            break;
        }
        delete_queries += sdanswers::vport_info_calls - before;
        if (live_vports() != 0) {
            failure = "virtual ports were left";
            break;
        }
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.counters["delete_vport_info_calls"] = delete_queries / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CreateThenDeleteAll)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::uint8_t kQoSPorts = 16;
constexpr std::uint8_t kQoSVportsPerPort = MORIX_QOS_MAX_VPORTS;

bksim::Wwn qos_name(std::uint8_t kind, std::uint8_t port, std::uint8_t n) {
    return {0x2B, kind, port, 0x1e, 0x6b, 0x62, 0x00, n};
}

AdapterListEntry qos_entry(const bksim::Wwn& wwpn, std::uint16_t interface, std::uint32_t port) {
    AdapterListEntry e{};
    bksim::Wwn node = wwpn;
    node[0] = 0x20;
    std::memcpy(e.WWNN, node.data(), node.size());
    std::memcpy(e.WWPN, wwpn.data(), wwpn.size());
    std::memcpy(e.SerialNumber, "QA1", 4);
    e.DeviceID = kQoSAdapter;
    e.InterfaceType = interface;
    e.BoundvSANId = 0xFFFF;
    e.PortSpeed = 16;
    e.PhysicalPort = port;
    e.Instance = port;
    e.QoSType = QOS_TYPE_BANDWIDTH;
    e.QoSSettingEnable = 1;
    return e;
}

// 16 physical ports (their devices in `devices`), each with 15 enabled
// bandwidth virtual ports of 10 percent in slots 1 to 15.
bool qos_adapter_list(std::vector<SDMDevice>& devices) {
    RemoveAllAdaptersFromAdapterList();
    InitAdapterList();
    for (std::uint8_t port = 1; port <= kQoSPorts; ++port) {
        const bksim::Wwn name = qos_name(0x21, port, 0);
        AdapterListEntry physical = qos_entry(name, ADAPTER_INTERFACE_PHYSICAL, port);
        for (std::uint8_t slot = 1; slot <= kQoSVportsPerPort; ++slot) {
            const bksim::Wwn vport_name = qos_name(0x22, port, slot);
            auto* buffer = static_cast<std::uint8_t*>(CoreZMalloc(vport_name.size()));
            if (buffer == nullptr) return false;
            std::memcpy(buffer, vport_name.data(), vport_name.size());
            physical.VPortWWPN[slot] = buffer;
            AdapterListEntry vport = qos_entry(vport_name, ADAPTER_INTERFACE_VIRTUAL, port);
            vport.vPortId = slot;
            vport.QoSVal = 10;
            if (AddNewAdapterToAdapterList(&vport) != 0) return false;
        }
        if (AddNewAdapterToAdapterList(&physical) != 0) return false;
        SDMDevice device{};
        std::memcpy(device.DeviceNodeProperty.WWN, physical.WWNN, sizeof physical.WWNN);
        std::memcpy(device.DevicePortProperty.WWN, physical.WWPN, sizeof physical.WWPN);
        device.DeviceChipProperty.DeviceID = kQoSAdapter;
        device.DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_PHYSICAL;
        device.DeviceNumber = port;
        devices.push_back(device);
    }
    return true;
}

void BM_AddjustVirtualPortsQoS(benchmark::State& state) {
    std::vector<SDMDevice> devices;
    if (!qos_adapter_list(devices)) {
        state.SkipWithError("the adapter list was not built");
        return;
    }
    for (auto _ : state) {
        // Every pass starts from 150 percent per port.
        for (AdapterListEntry* e = GetAdapterList()->Head; e != nullptr; e = e->Next)
            if (e->InterfaceType == ADAPTER_INTERFACE_VIRTUAL) e->QoSVal = 10;
        for (const SDMDevice& device : devices) benchmark::DoNotOptimize(AddjustVirtualPortsQoS(&device));
    }
    state.counters["ports"] = static_cast<double>(devices.size());
    FreeQoSList();
    RemoveAllAdaptersFromAdapterList();
}
BENCHMARK(BM_AddjustVirtualPortsQoS)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

// What the SAN topology view costs over a large topology array: 32 adapter
// slots, each seeing 64 switches of 16 ports with one attached target each.
// The slots see one shared fabric (each switch merged once, the other 31
// views found and skipped) or fabrics of their own (2,048 switches listed).
// Measured: the merge alone (CopyHostTopology, then the list freed), and the
// merge with the list printed on the console or as an XML report, with the
// printed lines counted and dropped by the console hook. The device database
// is empty, so every attached port shows the scan's own texts.
// Run the program through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "morix/topology.h"

#include "morix/print.h"
#include "morix/xml_report.h"

#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kSlots = 32;
constexpr std::size_t kSwitches = 64;
constexpr std::size_t kPorts = 16;

// The topology array's records, owned here and linked as the scan links them.
class Topology {
public:
    explicit Topology(bool shared) : lists_(kSlots), elements_(kSlots * kSwitches), ports_(kSlots * kSwitches * kPorts),
                                     attached_(ports_.size()), addresses_(elements_.size()) {
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
            TopoElement** tail = &lists_[slot].first;
            for (std::size_t s = 0; s < kSwitches; ++s) {
                const std::size_t e = slot * kSwitches + s;
                TopoElement& element = elements_[e];
                name(element.name, 0x10, shared ? 0 : slot, s, 0);
                element.type = 1;
                element.domainId = static_cast<std::uint8_t>(s + 1);
                element.portCount = kPorts;
                std::snprintf(addresses_[e].address, sizeof addresses_[e].address, "http://10.%zu.%zu.1", slot, s);
                addresses_[e].length = static_cast<std::uint8_t>(std::strlen(addresses_[e].address));
                element.mgmtAddresses = &addresses_[e];
                TopoPort** port_tail = &element.ports;
                for (std::size_t p = 0; p < kPorts; ++p) {
                    const std::size_t i = e * kPorts + p;
                    TopoPort& port = ports_[i];
                    name(port.portName, 0x20, shared ? 0 : slot, s, p);
                    port.portType = 0x81;
                    port.portState = 1;
                    port.moduleType = 8;
                    port.txType = 3;
                    port.physicalPortNumber = static_cast<std::uint32_t>(p);
                    TopoAttachedPort& target = attached_[i];
                    name(target.portName, 0x50, shared ? 0 : slot, s, p);
                    name(target.nodeName, 0x51, shared ? 0 : slot, s, p);
                    std::memcpy(target.vendorId, "BRENIK  ", 8);
                    std::memcpy(target.productId, "SIMDISK         ", 16);
                    std::memcpy(target.productRevision, "0001", 4);
                    std::memcpy(target.serialNumber, "SERIAL", 6);
                    port.attached = &target;
                    *port_tail = &port;
                    port_tail = &port.next;
                }
                *tail = &element;
                tail = &element.next;
            }
            g_topoArray[slot] = &lists_[slot];
        }
    }
    ~Topology() {
        for (std::size_t slot = 0; slot < kSlots; ++slot) g_topoArray[slot] = nullptr;
    }
    Topology(const Topology&) = delete;
    Topology& operator=(const Topology&) = delete;

private:
    static void name(std::uint8_t* out, std::uint8_t first, std::size_t slot, std::size_t sw, std::size_t port) {
        const std::uint8_t bytes[8] = {first, 0, 0, 0x05, static_cast<std::uint8_t>(slot),
                                       static_cast<std::uint8_t>(sw), static_cast<std::uint8_t>(port), 1};
        std::memcpy(out, bytes, 8);
    }
    std::vector<TopoList> lists_;
    std::vector<TopoElement> elements_;
    std::vector<TopoPort> ports_;
    std::vector<TopoAttachedPort> attached_;
    std::vector<TopoMgmtAddress> addresses_;
};

std::size_t g_lines = 0;
std::size_t g_bytes = 0;
void count_line(int, const char* text) {
    ++g_lines;
    g_bytes += std::strlen(text);
}

std::size_t listed() {
    std::size_t n = 0;
    for (const TopoElement* e = g_ptrIEList; e != nullptr; e = e->next) ++n;
    return n;
}

// Argument 0: one fabric all slots share; 1: a fabric per slot.
void BM_Merge(benchmark::State& state) {
    const Topology topology(state.range(0) == 0);
    std::size_t elements = 0;
    for (auto _ : state) {
        CopyHostTopology();
        elements = listed();
        FreeInterConnectElementList();
    }
    state.counters["listed"] = static_cast<double>(elements);
}
BENCHMARK(BM_Merge)->ArgName("own_fabrics")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the fabric as above; the print mode (0 console, 1 XML).
void BM_MergeAndPrint(benchmark::State& state) {
    const Topology topology(state.range(0) == 0);
    const int mode = static_cast<int>(state.range(1));
    zefxSetCaptureHook(count_line);
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        g_lines = g_bytes = 0;
        CopyHostTopology();
        PrintInterConnectElementList(mode);
        FreeInterConnectElementList();
        lines = g_lines;
        bytes = g_bytes;
    }
    zefxSetCaptureHook(nullptr);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MergeAndPrint)
    ->ArgNames({"own_fabrics", "xml"})
    ->ArgsProduct({{0, 1}, {TOPOLOGY_PRINT_CONSOLE, TOPOLOGY_PRINT_XML}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

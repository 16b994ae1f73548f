// A 64 MiB firmware minidump of a NIC function fetched through
// BrenikNIC_EthernetPort's GetFirmwareDumpBuffer in its chunks of 512 KiB
// (the calls, the throughput and the peak of the provider's heap above what
// it held before the dump), and the enumeration of
// BrenikNIC_NPARESwitchPortStatistics on two partitioned adapters of 16
// functions each (instances per second; the statistics are refreshed once
// per instance); beside them the broker's own cost of one chunk's output
// array. Over the MORIX_* test double: its dump operation
// writes the file at once, its tree holds the partitioned adapters.
#include "bench_counting_allocator.h"
#include "provider_broker.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/morix_double.h"
#include "morix/morix_api.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Measures a chunked dump fetch, the broker's share of one chunk and a statistics enumeration, all
// in one process over one shared broker. The first benchmark to call broker() fills the double's
// tree, installs the dump operation and links the provider; later calls reuse it. The fetch
// benchmark makes a new dump in each iteration outside the timing, then passes the DumpFlags of
// each answer into the next request until the end value comes back.
constexpr std::size_t kDumpBytes = 64u << 20;
// The DumpFlags answer that ends the fetch loop; other values are sent back as the next request's
// input.
constexpr std::uint32_t kEnd = 0xFFFF;
// Functions per adapter; with the two adapters of g_npar an enumeration must list 2 * 16 = 32
// instances.
constexpr std::uint32_t kFunctions = 16;

// One partitioned adapter's tables: every function a NIC partition of port
// f mod 2.
struct NparAdapter {
    std::array<CNA_NPAR_SETTINGS, kFunctions> rom{};
    // A header followed by kFunctions entries in one zero-filled byte buffer, as are the two
    // below; the headers stay zero.
    std::vector<std::uint8_t> config = std::vector<std::uint8_t>(sizeof(CNA_NPAR_CONFIG_HEADER) + kFunctions * sizeof(CNA_NPAR_NP_CFG));
    std::vector<std::uint8_t> pci =
        std::vector<std::uint8_t>(sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER) + kFunctions * sizeof(CNA_NPAR_FUNC_CFG));
    std::vector<std::uint8_t> stats =
        std::vector<std::uint8_t>(CNA_NPAR_ESW_STATS_HEADER_SIZE + kFunctions * sizeof(CNA_NPAR_ESW_STATS));

    // Fills the tables and hands the adapter raw pointers into them, so this object must outlive
    // the adapter and must not be moved, nor its vectors resized, afterwards.
    void attach(_morix_adapter_t& adapter) {
        for (std::uint32_t f = 0; f < kFunctions; ++f) {
            rom[f].cap_mask = 0x80000002;
            CNA_NPAR_NP_CFG entry{};
            entry.func_id = f;
            entry.port_num = f % 2;
            // Entry f starts after the header and f whole entries. It is copied bytewise because
            // the offset into a byte buffer need not suit the struct's alignment.
            std::memcpy(config.data() + sizeof(CNA_NPAR_CONFIG_HEADER) + f * sizeof entry, &entry, sizeof entry);
            CNA_NPAR_FUNC_CFG function{};
            function.func_type = CNA_NPAR_FUNC_TYPE_NIC;
            std::memcpy(pci.data() + sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER) + f * sizeof function, &function,
                        sizeof function);
        }
        _morix_npar_mgmt_t& npar = adapter.npar_mgmt;
        npar.NparCapable = 1;
        npar.NparValidBits = MORIX_NPAR_EXCLUSIVITY_MASK | MORIX_NPAR_ESWITCH_VPORT_STATS;
        // Each descriptor holds the entry count, the size in bytes and the data. This table has no
        // header, so its size is 16 entries exactly; the other three sizes include theirs.
        npar.ActiveNparRegion = {kFunctions, static_cast<std::uint32_t>(sizeof rom), rom.data()};
        npar.NparConfig = {kFunctions, static_cast<std::uint32_t>(config.size()), config.data()};
        npar.PciFunctionConfig = {kFunctions, static_cast<std::uint32_t>(pci.size()), pci.data()};
        npar.ESwitchVPortStats = {kFunctions, static_cast<std::uint32_t>(stats.size()), stats.data()};
    }
};
// Static storage keeps the tables alive for as long as the tree points at them.
std::array<NparAdapter, 2> g_npar;

cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        providertest::use_host({"bench-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
        brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp/adapter_provider"), false);
        auto& tree = morixdouble::tree();
        auto& nic = tree.protocol(tree.port(tree.adapter("CNA1"), 0), MORIX_PROTOCOL_NIC).NICInfo;
        // The same name that port_call sends as InstanceID; the two must stay equal for the method
        // calls to reach this port.
        std::strcpy(nic.PortProps.IfName, "vmnic0");
        for (std::size_t a = 0; a < g_npar.size(); ++a) {
            _morix_adapter_t& adapter = tree.adapter("NPAR" + std::to_string(a));
            tree.port(adapter, 0);
            tree.port(adapter, 1);
            g_npar[a].attach(adapter);
        }
        // The dump operation writes a dump of kDumpBytes at the path given.
        morixdouble::on_call<_morix_adapter_t*, const char*, const char*, uint64_t*, uint64_t*>(
            "MORIX_NicGetFirmwareDump", [](_morix_adapter_t*, const char*, const char* path, uint64_t*, uint64_t*) {
                // The whole file is written before the operation returns, so fetching can start at
                // once. The bytes are i * 7 cut to eight bits: i = 37 gives 259, stored as 3. This
                // buffer is freed before the fetch benchmark takes its heap baseline.
                std::vector<char> bytes(kDumpBytes);
                for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
                std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            });
        // Runs once the tree and the dump operation are set, and before the provider is linked.
        morixdouble::script();
        static cmpitest::Broker b(providertest::schema());
        providertest::link_provider(b);
        providertest::unload_at_exit(b);
        return &b;
    }();
    return *made;
}

cmpitest::Outcome port_call(cmpitest::Broker& b, const char* method, std::vector<cmpitest::NamedValue> in) {
    cmpitest::Request request{b.path("BrenikNIC_EthernetPort", {{"InstanceID", "vmnic0"}})};
    request.method = method;
    request.in = std::move(in);
    return b.invoke(providertest::kProvider, request);
}

void BM_FetchMiniDump(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    std::size_t calls = 0;
    std::size_t peak_above = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const cmpitest::Outcome dumped = port_call(b, "GetFirmwareDump", {{"OnDemand", cmpitest::Value::integer(CMPI_uint64, 0)}});
        // A call counts as successful when it returns exactly one value and that value is 0.
        if (dumped.data.size() != 1 || dumped.data[0].bits != 0) {
            state.SkipWithError("no dump");
            return;
        }
        // The peak is reset to the present level, so what the dump call itself used is left out
        // and the difference taken below cannot be negative.
        const std::size_t before = g_in_use.load();
        g_peak.store(before);
        state.ResumeTiming();
        std::uint32_t next = 0;
        while (next != kEnd) {
            const cmpitest::Outcome chunk = port_call(b, "GetFirmwareDumpBuffer", {{"DumpFlags", cmpitest::Value::uint32(next)}});
            ++calls;
            const cmpitest::Value* flags = cmpitest::find_value(chunk.out, "DumpFlags");
            // The null test must come before flags is read. The pointer leads into chunk.out, so
            // its value is copied to next while chunk still lives.
            if (chunk.data.size() != 1 || chunk.data[0].bits != 0 || flags == nullptr) {
                state.SkipWithError("a chunk was refused");
                return;
            }
            next = static_cast<std::uint32_t>(flags->bits);
        }
        // Keeps the worst iteration, not the average.
        peak_above = std::max(peak_above, g_peak.load() - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDumpBytes));
    // 64 MiB in chunks of 524288 bytes is 128 chunks, so a figure far above that means smaller
    // chunks.
    state.counters["calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    state.counters["peak_heap_MiB"] = static_cast<double>(peak_above) / (1u << 20);
}

// What the broker's own part of one chunk costs: a uint8 array of 512 KiB
// built element by element, as every chunk's ImageBuffer is.
void BM_BrokerChunkArray(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    cmpitest::Request request{b.path("BrenikNIC_EthernetPort", {{"InstanceID", "vmnic0"}})};
    request.method = "GetFirmwareDumpBuffer";
    constexpr std::size_t kChunkBytes = 524288;
    // The array is built inside direct, against the broker's C table, without invoking the
    // provider's method; subtract this cost from a chunk's time to see the provider's part. The
    // element values wrap at 256, so i = 300 stores 44.
    for (auto _ : state) {
        (void)b.direct(request, [&](const cmpitest::RequestObjects&) {
            const CmpiBroker cmpi(b.c_broker());
            CmpiArray array = cmpi.newArray(kChunkBytes, CMPI_uint8);
            for (std::size_t i = 0; i < kChunkBytes; ++i)
                array.set(static_cast<CMPICount>(i), CmpiData(static_cast<CMPIUint8>(i)));
            benchmark::DoNotOptimize(array.c_array());
            return cmpitest::Status{};
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes));
}

void BM_EnumerateESwitchStatistics(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const cmpitest::Request request{b.path("BrenikNIC_NPARESwitchPortStatistics", {})};
    std::size_t instances = 0;
    // The library may run this function several times with growing iteration counts, and the
    // double's record also holds earlier calls, so only the growth since this point is counted.
    const std::size_t refreshes_before = morixdouble::calls_of("MORIX_RefreshNPARStats").size();
    for (auto _ : state) {
        const cmpitest::Outcome listed = b.enumerate(providertest::kProvider, request);
        instances += listed.instances.size();
        if (listed.instances.size() != 2 * kFunctions) {
            state.SkipWithError("not every partition listed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(instances));
    // With 32 instances listed and 32 refreshes recorded in an iteration this gives 1. The divisor
    // is not zero here, as an iteration that lists anything but 32 has already returned.
    state.counters["refreshes_per_instance"] =
        static_cast<double>(morixdouble::calls_of("MORIX_RefreshNPARStats").size() - refreshes_before) /
        static_cast<double>(instances);
}

// Registration runs nothing yet: main, from the header included below, sets the private root
// first, and the broker is made only when a benchmark runs.
BENCHMARK(BM_FetchMiniDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrokerChunkArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateESwitchStatistics)->Unit(benchmark::kMillisecond);

}  // namespace

#include "bench_provider_main.h"

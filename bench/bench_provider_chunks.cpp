// The FC port's chunked transfers through invokeMethod_FCPort, over the
// MORIX_* test double: a 64 MiB firmware dump written to its file and read
// out in chunks of 262,144 bytes, and a 16 MiB SerDes-region upload in
// packets of 1 MiB whose program answers at once. Throughput, and the
// provider's file system calls per chunk or packet (read and write calls
// from /proc/self/io).
#include "provider_broker.h"

#include "fc_chip_types.h"
#include "fc_port_list.h"
#include "fc_port_methods.h"

#include "brenik/testing/morix_double.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kDumpBytes = 64u << 20;
// Not passed to the provider, which picks its own chunk length; this value only goes into the
// chunk_bytes counter. At this size the 64 MiB dump comes to 256 chunks.
constexpr std::size_t kChunkBytes = 262144;
constexpr std::size_t kImageBytes = 16u << 20;
constexpr std::size_t kPacketBytes = 1u << 20;
// Marks the end in both directions: the provider returns it in DumpFlags once the dump is read
// out, and the upload sends it as UpdateFlags with its last packet.
constexpr std::uint32_t kEnd = 0xFFFF;

// Filled in by the first broker() call and read by call(), so broker() has to run before any
// request is built.
std::string g_key;

// The setup runs once, on the first call, and both benchmarks share its result. The lambda's
// broker is static too, so the returned pointer stays valid after the lambda ends.
cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        providertest::use_host({"bench-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
        static cmpitest::Broker b(providertest::schema());
        providertest::link_provider(b);
        providertest::unload_at_exit(b);
        morixdouble::script();
        auto& tree = morixdouble::tree();
        _morix_protocol_t& fc = tree.protocol(tree.port(tree.adapter("CHUNK1"), 0), MORIX_PROTOCOL_FC);
        fc.FCInfo.Device.DevicePortProperty.WWN[0] = 0x21;
        morixdouble::on_call<void*>("MORIX_FreeMem", [](void* p) { std::free(p); });
        // Each call hands out a new malloc buffer that the receiver owns; the MORIX_FreeMem script
        // above releases it with the matching free.
        morixdouble::on_call<std::uint32_t, std::uint32_t, std::uint8_t**, std::uint32_t*>(
            "MORIX_SDGetFwDump2", [](std::uint32_t, std::uint32_t, std::uint8_t** buffer, std::uint32_t* size) {
                *buffer = static_cast<std::uint8_t*>(std::malloc(kDumpBytes));
                // The cast keeps the low eight bits, so byte 20 is 260 - 256 = 4. The pattern
                // repeats every 256 bytes.
                for (std::size_t i = 0; i < kDumpBytes; ++i) (*buffer)[i] = static_cast<std::uint8_t>(i * 13);
                *size = static_cast<std::uint32_t>(kDumpBytes);
            });
        // The list is rebuilt only after the port is scripted, so that it is read from the
        // double's tree; the key is then copied from its first entry.
        removeFCPortList();
        buildFCPortList();
        g_key = field_text(g_FCPortList.entries[0].InstanceID);
        return &b;
    }();
    return *made;
}

// The provider process's read and write system calls so far.
std::uint64_t file_calls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0, calls = 0;
    // Extraction splits at white space, so the names keep their colon. If the file can't be opened
    // the loop doesn't run and the result is 0.
    while (io >> name >> value)
        if (name == "syscr:" || name == "syscw:") calls += value;
    return calls;
}

cmpitest::Outcome call(cmpitest::Broker& b, const char* method, std::vector<cmpitest::NamedValue> in) {
    cmpitest::Request r{b.path("BrenikFC_Port", {{"InstanceID", g_key}})};
    r.method = method;
    r.in = std::move(in);
    return b.invoke(providertest::kProvider, r);
}

void BM_DumpReadOut(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    std::uint64_t calls = 0, chunks = 0;
    for (auto _ : state) {
        // Making the dump is kept out of the measured time; each iteration asks for a new one and
        // times only the reading out.
        state.PauseTiming();
        if (call(b, "GetFirmwareDump", {}).data.at(0).bits != 0) {
            state.SkipWithError("no dump");
            return;
        }
        state.ResumeTiming();
        // Starts at 0 and then sends back whatever DumpFlags the previous answer carried, so the
        // provider sets the order of the chunks and the end of the loop.
        std::uint32_t next = 0;
        while (next != kEnd) {
            const std::uint64_t before = file_calls();
            const cmpitest::Outcome got = call(b, "GetFirmwareDumpBuffer", {{"DumpFlags", cmpitest::Value::uint32(next)}});
            calls += file_calls() - before;
            ++chunks;
            // Must come before DumpFlags is read: the lookup below is dereferenced unchecked, and
            // a refused chunk might never bring the end mark.
            if (got.data.empty() || got.data[0].bits != 0) {
                state.SkipWithError("a chunk was refused");
                return;
            }
            next = static_cast<std::uint32_t>(cmpitest::find_value(got.out, "DumpFlags")->bits);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDumpBytes));
    // Divides by the chunks actually requested, not by a computed number. It is at least one per
    // iteration, because next starts different from kEnd.
    state.counters["file_calls_per_chunk"] = static_cast<double>(calls) / static_cast<double>(chunks);
    state.counters["chunk_bytes"] = static_cast<double>(kChunkBytes);
}

void BM_UploadSerdes(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const std::size_t packets = kImageBytes / kPacketBytes;
    // One value per byte, about a million in all, so the packet is built once before the timed
    // loop and sent again for each part of the image.
    std::vector<cmpitest::Value> elements(kPacketBytes, cmpitest::Value::integer(CMPI_uint8, 0x5A));
    const cmpitest::Value packet = cmpitest::Value::array(CMPI_uint8, std::move(elements));
    std::uint64_t calls = 0;
    for (auto _ : state) {
        for (std::size_t n = 0; n < packets; ++n) {
            // With 16 packets the ids run from 0 to 14, and the sixteenth carries 0xFFFF in place
            // of 15.
            const auto id = n + 1 == packets ? kEnd : static_cast<std::uint32_t>(n);
            const std::uint64_t before = file_calls();
            const cmpitest::Outcome got =
                call(b, "UpdateAdapterInfoFromImageBuffer",
                     {{"ImageBuffer", packet},
                      {"TotalImageBufferSize", cmpitest::Value::integer(CMPI_uint64, kImageBytes)},
                      {"UpdateFlags", cmpitest::Value::uint32(id)},
                      {"InfoType", cmpitest::Value::uint32(0)}});
            calls += file_calls() - before;
            if (got.data.empty() || got.data[0].bits != 0) {
                state.SkipWithError("a packet was refused");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
    state.counters["file_calls_per_packet"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations() * packets);
}

BENCHMARK(BM_DumpReadOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadSerdes)->Unit(benchmark::kMillisecond);

}  // namespace

#include "bench_provider_main.h"

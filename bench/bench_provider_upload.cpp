// A 16 MiB flash image through Brenik_Adapter's UpdateFlashFromImageBuffer
// in packets of 1 MiB and of 16 MiB, the MORIX_* test double's flash
// answering at once: the throughput of the upload (the argument reads, the
// assembly, the image file) and the bytes the provider allocates per byte
// received. Beside it the test broker's own cost of building the packets'
// argument arrays, which an object manager pays before the provider sees a
// packet.
#include "bench_counting_allocator.h"
#include "provider_broker.h"

#include "adapter_methods.h"

#include "brenik/testing/morix_double.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::size_t kImageBytes = 16u << 20;
constexpr std::uint32_t kLastPacket = 0xFFFF;

cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        providertest::use_host({"bench-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
        morixdouble::script();
        auto& tree = morixdouble::tree();
        tree.protocol(tree.port(tree.adapter("BENCH1"), 0), MORIX_PROTOCOL_NIC).NICInfo.AdapterIndex = 1;
        static cmpitest::Broker b(providertest::schema());
        providertest::link_provider(b);
        providertest::unload_at_exit(b);
        return &b;
    }();
    return *made;
}

// One packet's arguments as the object manager hands them over.
CmpiArgs packet_args(const CmpiBroker& cmpi, std::size_t size, std::uint32_t id) {
    CmpiArray array = cmpi.newArray(static_cast<CMPICount>(size), CMPI_uint8);
    for (std::size_t i = 0; i < size; ++i)
        array.set(static_cast<CMPICount>(i), CmpiData(static_cast<CMPIUint8>(i * 7)));
    CmpiArgs args = cmpi.newArgs();
    args.setArg("ImageBuffer", CmpiData(array));
    args.setArg("TotalImageBufferSize", CmpiData(static_cast<CMPIUint64>(kImageBytes)));
    args.setArg("FlashUpdateFlags", CmpiData(id));
    return args;
}

// The argument is the packet size in MiB.
void BM_UploadImage(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const std::size_t packet = static_cast<std::size_t>(state.range(0)) << 20;
    const std::size_t packets = kImageBytes / packet;
    cmpitest::Request request{b.path("Brenik_Adapter", {{"InstanceID", "BENCH1"}})};
    request.method = "UpdateFlashFromImageBuffer";
    std::size_t allocated = 0;
    for (auto _ : state) {
        for (std::size_t n = 0; n < packets; ++n) {
            const std::uint32_t id = n + 1 == packets && n != 0 ? kLastPacket : static_cast<std::uint32_t>(n);
            const cmpitest::Outcome outcome = b.direct(request, [&](const cmpitest::RequestObjects& objects) {
                const CmpiBroker cmpi(b.c_broker());
                state.PauseTiming();
                const CmpiArgs in = packet_args(cmpi, packet, id);
                CmpiArgs out(objects.out);
                CmpiResult result(objects.result);
                const std::size_t before = g_allocated.load();
                state.ResumeTiming();
                const CmpiStatus status = invokeMethod_Adapter(cmpi, CmpiContext(objects.context), result,
                                                               CmpiObjectPath(objects.path), objects.method, in, out);
                state.PauseTiming();
                allocated += g_allocated.load() - before;
                state.ResumeTiming();
                return cmpitest::Status{status.rc(), status.msg()};
            });
            if (outcome.data.size() != 1 || outcome.data[0].bits != 0) {
                state.SkipWithError("a packet was refused");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
    state.counters["alloc_per_byte"] =
        static_cast<double>(allocated) / static_cast<double>(state.iterations() * kImageBytes);
}

// What building one packet's arguments costs the broker.
void BM_BrokerPacketArguments(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const std::size_t packet = static_cast<std::size_t>(state.range(0)) << 20;
    cmpitest::Request request{b.path("Brenik_Adapter", {{"InstanceID", "BENCH1"}})};
    request.method = "UpdateFlashFromImageBuffer";
    for (auto _ : state) {
        (void)b.direct(request, [&](const cmpitest::RequestObjects&) {
            const CmpiArgs in = packet_args(CmpiBroker(b.c_broker()), packet, 0);
            benchmark::DoNotOptimize(in.c_args());
            return cmpitest::Status{};
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet));
}

// What handing one packet's bytes to a provider costs the broker: the
// argument fetched and every element read, as the upload does.
void BM_BrokerReadPacket(benchmark::State& state) {
    cmpitest::Broker& b = broker();
    const std::size_t packet = static_cast<std::size_t>(state.range(0)) << 20;
    cmpitest::Request request{b.path("Brenik_Adapter", {{"InstanceID", "BENCH1"}})};
    request.method = "UpdateFlashFromImageBuffer";
    std::vector<std::uint8_t> bytes(packet);
    std::size_t allocated = 0;
    for (auto _ : state) {
        (void)b.direct(request, [&](const cmpitest::RequestObjects&) {
            state.PauseTiming();
            const CmpiArgs in = packet_args(CmpiBroker(b.c_broker()), packet, 0);
            const std::size_t before = g_allocated.load();
            state.ResumeTiming();
            const CmpiArray array = in.getArg("ImageBuffer").get<CmpiArray>();
            for (std::size_t i = 0; i < packet; ++i) bytes[i] = array.at(static_cast<CMPICount>(i)).get<CMPIUint8>();
            state.PauseTiming();
            allocated += g_allocated.load() - before;
            state.ResumeTiming();
            return cmpitest::Status{};
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet));
    state.counters["alloc_per_byte"] =
        static_cast<double>(allocated) / static_cast<double>(state.iterations() * packet);
}

BENCHMARK(BM_UploadImage)->ArgName("packet_MiB")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrokerPacketArguments)->ArgName("packet_MiB")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrokerReadPacket)->ArgName("packet_MiB")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

#include "bench_provider_main.h"

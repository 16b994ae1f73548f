// What checking a whole multi-boot image costs before an update, per
// adapter family: the family's header check, the card-type lookup, the
// count of the regions that apply, the component walk, and the time stamp
// written into a copy of the layout table. Each family's preset image is
// grown to 8 MiB, the size of a full adapter flash: a free-form region the
// family does not check takes the slack where the preset has one, and the
// image is padded with erased bytes after its last component otherwise.
// Counter: MiB of image checked per second.
#include "iltentry_internal.h"
#include "imageversions_internal.h"

#include "flashfix/familyrun.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::Family;
using flashfix::FamilyPreset;

constexpr std::size_t MiB = 0x100000;
constexpr std::size_t kImageSize = 8 * MiB;
constexpr std::uint8_t kErased = 0xFF;

// The free-form region of each preset that may take any length (none of
// the family's checks reads it).
struct Slack {
    Family family;
    std::optional<std::uint16_t> region;
};
constexpr Slack kSlack[] = {
    {Family::Dervaan, std::nullopt}, {Family::K4X, 0x71},   {Family::Wenna, std::nullopt},
    {Family::Drusa, 0xB1},           {Family::Pelko, 0x66}, {Family::Vint, 0x103},
};

struct Prepared {
    FamilyPreset preset;
    Bytes image;
    std::size_t checked_bytes = 0;  // components other than the slack
};

std::optional<std::uint16_t> slack_region(Family family) {
    for (const Slack& s : kSlack)
        if (s.family == family) return s.region;
    return std::nullopt;
}

Prepared grown(Family family) {
    Prepared p{flashfix::family_preset(family), {}};
    const std::size_t built = flashfix::family_image(p.preset).size();
    const std::optional<std::uint16_t> code = slack_region(family);
    const std::size_t slack = code ? flashfix::region_index(p.preset, *code) : SIZE_MAX;
    if (slack < p.preset.components.size() && built < kImageSize) {
        Bytes& filler = p.preset.components[slack];
        filler = flashfix::component(filler.size() + (kImageSize - built), 0x5A);
    }
    for (std::size_t i = 0; i < p.preset.components.size(); ++i)
        if (i != slack) p.checked_bytes += p.preset.components[i].size();
    p.image = flashfix::family_image(p.preset);
    if (p.image.size() < kImageSize) p.image.resize(kImageSize, kErased);
    return p;
}

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

void BM_CheckImage(benchmark::State& state, Family family) {
    const Prepared p = grown(family);
    if (p.image.size() != kImageSize) {
        state.SkipWithError("the preset does not fit in 8 MiB");
        return;
    }
    // The stamp's copy of the layout table.
    Bytes table(ILT_Header_GetTableLength(p.image.data(), size_of(p.image)));
    {
        // Only an image the family accepts measures the whole walk.
        const flashfix::FamilyOutcome o = flashfix::run_family_checks(p.preset, p.image);
        if (o.header != 0 || o.count == 0 || o.walked != o.count ||
            UdpateTimeStamp(table.data(), size_of(table), p.image.data(), size_of(p.image)) != 1) {
            state.SkipWithError("the grown image does not pass its family's checks");
            return;
        }
    }
    for (auto _ : state) {
        const flashfix::FamilyOutcome o = flashfix::run_family_checks(p.preset, p.image);
        benchmark::DoNotOptimize(o);
        benchmark::DoNotOptimize(UdpateTimeStamp(table.data(), size_of(table), p.image.data(), size_of(p.image)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
    state.counters["MiB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * (kImageSize / MiB)), benchmark::Counter::kIsRate);
    // The walk reads the components it checks, not the slack: their size
    // puts the rate in proportion.
    state.counters["component_KiB"] = static_cast<double>(p.checked_bytes) / 1024.0;
}

BENCHMARK_CAPTURE(BM_CheckImage, Dervaan, Family::Dervaan)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckImage, K4X, Family::K4X)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckImage, Wenna, Family::Wenna)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckImage, Drusa, Family::Drusa)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckImage, Pelko, Family::Pelko)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckImage, Vint, Family::Vint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

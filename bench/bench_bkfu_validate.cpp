// What the flash-update library's whole-image check costs: bkfuValidateFlash
// on each family's library-mode preset image (header and card-type lists,
// card type, count, component walk, update-sequence check), as the exported
// image check and every update run it before anything is written. The image
// is grown to 8 MiB, the size of a full adapter flash, by padding it with
// erased bytes after its last component (nothing the check reads).
// Counters: checks per second and the KiB of table and components checked.
#include "bkflashupdate_internal.h"
#include "morix/bkfuvalidate.h"

#include "flashfix/families.h"

#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <cstddef>
#include <cstdint>

namespace {

using flashfix::Bytes;
using flashfix::Family;
using flashfix::FamilyPreset;

constexpr std::size_t MiB = 0x100000;
constexpr std::size_t kImageSize = 8 * MiB;
constexpr std::uint8_t kErased = 0xFF;

void BM_ValidateFlash(benchmark::State& state, Family family, std::uint16_t revision) {
    const FamilyPreset p = flashfix::library_preset(family, revision);
    Bytes image = flashfix::family_image(p);
    if (image.size() > kImageSize) {
        state.SkipWithError("the preset does not fit in 8 MiB");
        return;
    }
    const std::size_t built = image.size();
    image.resize(kImageSize, kErased);
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint16_t chip = revision != 0 ? revision : p.chip_revision;
    SBkfuImageVersions versions{};
    std::uint16_t card_type = 0;
    // Only an image the library accepts measures the whole check.
    if (bkfuValidateFlash(p.device_id, p.subsystem_device, p.subsystem_vendor, chip, size, image.data(), &versions,
                          &card_type) != BKFU_SUCCESS) {
        state.SkipWithError("the preset image does not pass bkfuValidateFlash");
        return;
    }
    for (auto _ : state) {
        const BkfuStatus status = bkfuValidateFlash(p.device_id, p.subsystem_device, p.subsystem_vendor, chip, size,
                                                    image.data(), &versions, &card_type);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    // The check reads the table and the components, not the padding: their
    // size puts the time in proportion.
    state.counters["image_KiB"] = static_cast<double>(built) / 1024.0;
    state.counters["checks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_ValidateFlash, K4X_0x54, Family::K4X, 0x54)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateFlash, K4X_0x58, Family::K4X, 0x58)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateFlash, Wenna, Family::Wenna, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ValidateFlash, Drusa, Family::Drusa, 0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

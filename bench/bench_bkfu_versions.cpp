// What the flash-update library's version queries cost. The flash-version
// read of a Wenna adapter on the simulated host through the FC binding: every
// region it reads whole (VPD, NIC firmware, both firmware texts, four
// boot-code regions, three trailers), with the flash bytes moved over the
// management channel (callback-21 chunks) per query and the callback calls,
// from the driver's journal of one query. And the supported-adapter query
// (V3) on an 8 MiB image, which first searches the whole image for a bare FC
// firmware signature of each older generation. Run the program through
// cmake/ctest-launcher or as root (private IPC namespace).
#include "bkflashupdate_internal.h"
#include "morix/bkfuversions.h"
#include "morix/fcbkfu.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_morix_main.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::ImageKind;

constexpr std::uint64_t kFlashCallback = 21;
constexpr const char* kSerial = "WEN-BENCH";

std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (const std::uint8_t x : b) s += {digits[x >> 4], digits[x & 15]};
    return s;
}

Bytes boot(std::uint16_t device) {
    return flashfix::chain({flashfix::chain_spec(ImageKind::StandardBios, device, false, 0x0301),
                            flashfix::chain_spec(ImageKind::FCode, device, false, 0x0302),
                            flashfix::chain_spec(ImageKind::Efi, device, true, 0x0303)});
}

Bytes trailer(std::uint32_t signature) {
    return flashfix::trailer_component({signature, 3, 1, 4, 0x10000, flashfix::Sum::Right});
}

Bytes version_text(const char* text) {
    Bytes b(0x400, 0x20);
    std::memcpy(b.data() + 40, text, std::strlen(text));
    return b;
}

Bytes vpd() {
    Bytes b{0x82, 4,   0,   'B', 'K', 'W', 'N', 0x90, 13,  0, 'V', '9',
            6,    '0', '4', '0', '2', '0', '3', 'R',  'V', 1, 0,   0x78};
    return b;
}

bktest::json wenna_host() {
    struct Region {
        std::uint32_t code, start, size;
        Bytes contents;
    };
    const Region regions[] = {
        {0x2E, 0x300000, 0x40000, boot(0x8030)},
        {0x4F, 0x340000, 0x40000, boot(0x8032)},
        {0xA2, 0x380000, 0x40000, boot(0x8031)},
        {0x07, 0x040000, 0x40000, boot(0x2031)},
        {0x73, 0x0D0000, 0x10000, trailer(flashfix::kVarnickSignature)},
        {0x70, 0x0E0000, 0x10000, trailer(flashfix::kCrbInitSignature)},
        {0x72, 0x0F0000, 0x10000, trailer(flashfix::kBootloaderSignature)},
        {0x97, 0x110000, 0x40000, flashfix::nic_firmware({})},
        {0xA4, 0x150000, 0x10000, version_text("Version 8.07.12")},
        {0x01, 0x200000, 0x100000, version_text("Version 9.01.02")},
    };
    bktest::json list = bktest::json::array();
    for (const Region& r : regions)
        list.push_back(
            {{"code", r.code}, {"start", r.start}, {"size", r.size}, {"contents", {{"hex", hex(r.contents)}}}});
    return bktest::host(bktest::json::array({bktest::adapter(
        kSerial, 0x8031, bktest::json::array({bktest::function(1, 0, 1, bktest::json::array({bktest::phys_port(1)}))}),
        {{"vpd", hex(vpd())}, {"flash", {{"regions", list}}}})}));
}

// Builds the inventory over the host once; null when the port did not come up.
SDMDevice* bench_port() {
    static SDMDevice* const port = []() -> SDMDevice* {
        bksim::clear_injections();
        bksim::use_description(wenna_host().dump());
        bksim::reset_state();
        if (OSSInitCriticalSection() != 0) return nullptr;
        {
            const brenik::testing::ClockFollower pauses;
            TUVOReinitializeDevices();
        }
        fcBKFUInit();
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            if (d->DeviceChipProperty.DeviceID == 0x8031) return d;
        return nullptr;
    }();
    return port;
}

void BM_WennaFlashVersions(benchmark::State& state) {
    SDMDevice* port = bench_port();
    if (port == nullptr) {
        state.SkipWithError("the host did not come up");
        return;
    }
    SBkfuVersions versions{};
    if (bkfuGetFlashVersions(port, 0x8031, 0, &versions) != BKFU_SUCCESS) {
        state.SkipWithError("the flash-version read failed");
        return;
    }
    for (auto _ : state) {
        const BkfuStatus status = bkfuGetFlashVersions(port, 0x8031, 0, &versions);
        benchmark::DoNotOptimize(status);
    }
    bksim::start_journal();
    (void)bkfuGetFlashVersions(port, 0x8031, 0, &versions);
    double calls = 0, moved = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.callback_id != kFlashCallback) continue;
        ++calls;
        moved += static_cast<double>(flash_chunk_len(e));
    }
    state.counters["cb21/query"] = calls;
    state.counters["KiB moved/query"] = moved / 1024.0;
}
BENCHMARK(BM_WennaFlashVersions)->Unit(benchmark::kMillisecond)->UseRealTime();

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

void BM_SupportedAdaptersV3(benchmark::State& state) {
    Bytes image = flashfix::family_image(flashfix::library_preset(flashfix::Family::K4X));
    constexpr std::size_t kImageSize = 8 * 0x100000;
    image.resize(kImageSize, 0xFF);
    const auto size = static_cast<std::uint32_t>(image.size());
    for (auto _ : state) {
        SBkfuSupportedAdapter* list = nullptr;
        std::uint32_t count = 0;
        char* text = nullptr;
        const BkfuStatus status = bkfuGetFirmwareImageSupportedAdaptersV3(&list, &count, &text, image.data(), size);
        const std::unique_ptr<SBkfuSupportedAdapter, FreeDeleter> owned_list{list};
        const std::unique_ptr<char, FreeDeleter> owned_text{text};
        if (status != BKFU_SUCCESS || count == 0) {
            state.SkipWithError("the image's adapters were not read");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_SupportedAdaptersV3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }

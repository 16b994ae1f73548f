// Fuzzes the flash-update library's flash-version read through a registrant
// whose layout and regions come from the input: region sizes (a few bytes to
// 64 KiB, or absent) and contents for the VPD, firmware, boot-code and
// trailer regions of one family. Region buffers are sized by the layout, so
// a read past a region shows; every slot stays terminated.
//
// Input: [family, 1 byte][per region: present and size, 3 bytes] then the
// bytes every region's contents are taken from, in turn.
#include "bkflashupdate_internal.h"
#include "morix/bkfuversions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr std::uint32_t kRegions[] = {0x81, 0x74, 0x97, 0xA4, 0x01, 0x2E, 0x07, 0xA2, 0x4F, 0x73, 0x70, 0x72};
constexpr std::uint32_t kDevices[] = {0x8021, 0x8031, 0x8044};

std::vector<std::pair<std::uint32_t, std::uint32_t>> g_layout;
std::vector<std::uint8_t> g_contents;

std::uint32_t read_region(void*, std::uint32_t region, std::uint32_t size, std::uint8_t* buffer) {
    std::memset(buffer, 0xFF, size);
    const std::size_t from = (region * 131u) % (g_contents.size() + 1);
    std::memcpy(buffer, g_contents.data() + from, std::min<std::size_t>(size, g_contents.size() - from));
    return 0;
}

std::uint32_t layout(void*, SDM_OPT_ROM_LAYOUT** table, std::uint32_t* size) {
    const std::size_t bytes = 8 + 8 * g_layout.size();
    auto* raw = static_cast<std::uint32_t*>(std::calloc(1, bytes));
    if (raw == nullptr) return 1;
    raw[0] = static_cast<std::uint32_t>(bytes);
    raw[1] = static_cast<std::uint32_t>(g_layout.size());
    for (std::size_t i = 0; i < g_layout.size(); ++i) {
        raw[2 + 2 * i] = g_layout[i].first;
        raw[3 + 2 * i] = g_layout[i].second;
    }
    *table = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw);
    *size = static_cast<std::uint32_t>(bytes);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 1 + 3 * std::size(kRegions);
    if (size < kHeader) return 0;
    if (gDeviceUpdateFunctionCount == 0) {
        for (const std::uint32_t device : kDevices) {
            gDeviceUpdateFunctions[gDeviceUpdateFunctionCount++] =
                SDeviceUpdateFunctions{device, read_region, nullptr, layout, nullptr, nullptr};
        }
    }
    const std::uint32_t device = kDevices[data[0] % 3];
    g_layout.clear();
    for (std::size_t i = 0; i < std::size(kRegions); ++i) {
        const std::uint8_t* d = data + 1 + 3 * i;
        if ((d[0] & 1) == 0) continue;
        const std::uint32_t bytes = 1 + ((static_cast<std::uint32_t>(d[1]) | static_cast<std::uint32_t>(d[2]) << 8));
        g_layout.emplace_back(kRegions[i], bytes);
    }
    g_contents.assign(data + kHeader, data + size);

    SBkfuVersions v;
    std::memset(&v, 0x5A, sizeof v);
    (void)bkfuGetFlashVersions(nullptr, device, 0, &v);
    const auto* slots = reinterpret_cast<const char*>(&v);
    for (std::size_t i = 0; i < sizeof v / BKFU_VERSION_TEXT_SIZE; ++i)
        require(std::memchr(slots + i * BKFU_VERSION_TEXT_SIZE, 0, BKFU_VERSION_TEXT_SIZE) != nullptr);
    return 0;
}

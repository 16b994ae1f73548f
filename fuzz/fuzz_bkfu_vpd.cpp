// Fuzzes the flash-update library's VPD handling: the parser into the
// keyword record, the embedded "FFV" keyword search, and the version update
// of a VPD region read through a registrant whose region holds the input.
// Buffers are memory of exactly their length, so a read past them shows;
// every text of the record stays terminated inside its field, and the
// region is written only by an update that succeeds, once, whole.
//
// Input: [family, 1 byte][image, FC RISC, FC BIOS, FC EFI versions, 9 bytes][VPD bytes].
#include "bkflashupdate_internal.h"
#include "morix/bkfuvpd.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

struct Region {
    std::vector<std::uint8_t> contents;
    std::vector<std::vector<std::uint8_t>> writes;
};

Region g_region;

std::uint32_t read_region(void*, std::uint32_t, std::uint32_t size, std::uint8_t* buffer) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, g_region.contents.data(), std::min<std::size_t>(size, g_region.contents.size()));
    return 0;
}

std::uint32_t write_region(void*, std::uint32_t, std::uint32_t size, std::uint8_t* buffer) {
    g_region.writes.emplace_back(buffer, buffer + size);
    return 0;
}

std::uint32_t layout(void*, SDM_OPT_ROM_LAYOUT** table, std::uint32_t* size) {
    auto* raw = static_cast<std::uint32_t*>(std::calloc(4, sizeof(std::uint32_t)));
    if (raw == nullptr) return 1;
    raw[0] = 16;
    raw[1] = 1;
    raw[2] = BKFU_VPD_REGION_NIC;
    raw[3] = static_cast<std::uint32_t>(g_region.contents.size());
    *table = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw);
    *size = 16;
    return 0;
}

constexpr std::uint32_t kDevices[] = {0x8021, 0x8031, 0x8044};

void check_record(const SBkfuVpdInfo& info) {
    require(info.Count <= BKFU_VPD_MAX_ENTRIES);
    for (std::uint32_t i = 0; i < info.Count; ++i) {
        const SBkfuVpdEntry& e = info.Entries[i];
        require(std::memchr(e.Keyword, 0, sizeof e.Keyword) != nullptr);
        require(std::memchr(e.Value, 0, sizeof e.Value) != nullptr);
        require(std::memchr(e.Description, 0, sizeof e.Description) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    const std::uint32_t device = kDevices[data[0] % 3];
    SBkfuImageVersions v{};
    v.ImageVersion.Major = data[1], v.ImageVersion.Minor = data[2], v.ImageVersion.SubMinor = data[3];
    v.FcRiscFwVersion.Major = data[4], v.FcRiscFwVersion.Minor = data[5], v.FcRiscFwVersion.SubMinor = data[6];
    v.FcBiosVersion.Major = data[7], v.FcEfiVersion.Minor = data[8], v.FcFCodeVersion.Major = data[9];
    const std::vector<std::uint8_t> vpd(data + 10, data + size);
    const auto length = static_cast<std::uint32_t>(vpd.size());

    auto info = std::make_unique<SBkfuVpdInfo>();
    const BkfuStatus parsed = bkfuGetVPDInfoFromBuf(vpd.data(), length, info.get());
    require(parsed == BKFU_SUCCESS || parsed == BKFU_ERR_VPD_TAG || (parsed == BKFU_ERR_FAILED && vpd.empty()));
    if (parsed == BKFU_SUCCESS) check_record(*info);

    char keyword[3] = {1, 1, 1};
    if (bkfuFindEmbeddedFFVTag(vpd.data(), length, keyword) == BKFU_SUCCESS)
        require(keyword[0] == 'V' && keyword[1] != 0 && keyword[2] == 0);

    if (gDeviceUpdateFunctionCount == 0) {
        gDeviceUpdateFunctions[0] = SDeviceUpdateFunctions{device, read_region, write_region, layout, nullptr, nullptr};
        gDeviceUpdateFunctionCount = 1;
    }
    g_region.contents = vpd;
    g_region.writes.clear();
    std::vector<std::uint8_t> save(vpd.size() + 1, 0xEE);
    const BkfuStatus updated = bkfuUpdateK4XVpdRegion(nullptr, 0, device, &v, BKFU_VPD_REGION_NIC, length, save.data());
    if (updated == BKFU_SUCCESS) {
        require(g_region.writes.size() == 1 && g_region.writes[0].size() == vpd.size());
        require(std::memcmp(save.data(), g_region.writes[0].data(), vpd.size()) == 0);
    } else {
        require(g_region.writes.empty());
        require(save[0] == 0xEE);
    }
    require(save.back() == 0xEE);
    return 0;
}

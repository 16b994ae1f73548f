// Host descriptions and helpers shared by the flash, option-ROM and version
// tests.
#pragma once

#include "bk_flash_images.h"
#include "bk_test_host.h"
#include "bksdm/sd_api.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bktest {

// One board: `ports` PCI functions with one physical port each (host
// numbers first_host, first_host + 1, ...) on PCI bus `bus`, and an
// optional flash object (none when null or not given).
json board(const std::string& serial, int device_id, int ports);
json board(const std::string& serial, int device_id, int ports, json flash, int first_host = 1, int bus = 0x41);

void use_board(const json& one_board);

// The two readers call the FC library, which only the programs that take
// this header link: they stay out of the builders' archive, whose members
// a link may take for any template copy they hold.

// The region count and entries the library lists (up to 300).
inline std::vector<SDM_OPT_ROM_REGION> layout_of(int handle) {
    std::vector<std::uint8_t> raw(8 + 8 * 300);
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw.data());
    layout->NoOfRegions = 300;
    std::vector<SDM_OPT_ROM_REGION> out;
    if (SDGetOptionRomLayout(handle, 0, layout) != SD_ERR_NONE) return out;
    out.resize(layout->NoOfRegions);
    std::memcpy(out.data(), raw.data() + 8, 8 * out.size());
    return out;
}

// The whole region as the library reads it (empty when it cannot).
inline Bytes read_region(int handle, std::uint32_t region) {
    for (const auto& r : layout_of(handle)) {
        if (r.Region != region || r.Size == 0) continue;
        Bytes out(r.Size);
        if (SDGetOptionRomEx(handle, 0, out.data(), r.Size, region) != SD_ERR_NONE) out.clear();
        return out;
    }
    return {};
}

}  // namespace bktest

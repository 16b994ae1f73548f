// Host descriptions and helpers shared by the flash, option-ROM and version
// tests.
#pragma once

#include "bk_flash_images.h"
#include <nlohmann/json.hpp>
#include "bk_test_host.h"
#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bktest {

// One board: `ports` PCI functions with one physical port each (host
// numbers first_host, first_host + 1, ...), and an optional flash object.
inline json board(const std::string& serial, int device_id, int ports, json flash = nullptr, int first_host = 1,
                  int bus = 0x41) {
    json fns = json::array();
    for (int i = 0; i < ports; ++i)
        fns.push_back(function(bus, 0, i, json::array({phys_port(static_cast<std::uint32_t>(first_host + i))})));
    json extra = json::object();
    if (!flash.is_null()) extra["flash"] = std::move(flash);
    return adapter(serial, device_id, std::move(fns), std::move(extra));
}

inline void use_board(const json& one_board) {
    use_host(host(json::array({one_board})));
    bksim::reset_state();
}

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

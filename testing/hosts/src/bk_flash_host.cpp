// The flash tests' board descriptions and option-ROM readers, compiled once
// for every test program.
#include "bk_flash_host.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <utility>

namespace bktest {

json board(const std::string& serial, int device_id, int ports) { return board(serial, device_id, ports, nullptr); }

json board(const std::string& serial, int device_id, int ports, json flash, int first_host, int bus) {
    json fns = json::array();
    for (int i = 0; i < ports; ++i)
        fns.push_back(function(bus, 0, i, json::array({phys_port(static_cast<std::uint32_t>(first_host + i))})));
    json extra = json::object();
    if (!flash.is_null()) extra["flash"] = std::move(flash);
    return adapter(serial, device_id, std::move(fns), std::move(extra));
}

void use_board(const json& one_board) {
    use_host(host(json::array({one_board})));
    bksim::reset_state();
}

std::vector<SDM_OPT_ROM_REGION> layout_of(int handle) {
    std::vector<std::uint8_t> raw(8 + 8 * 300);
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw.data());
    layout->NoOfRegions = 300;
    std::vector<SDM_OPT_ROM_REGION> out;
    if (SDGetOptionRomLayout(handle, 0, layout) != SD_ERR_NONE) return out;
    out.resize(layout->NoOfRegions);
    std::memcpy(out.data(), raw.data() + 8, 8 * out.size());
    return out;
}

Bytes read_region(int handle, std::uint32_t region) {
    for (const auto& r : layout_of(handle)) {
        if (r.Region != region || r.Size == 0) continue;
        Bytes out(r.Size);
        if (SDGetOptionRomEx(handle, 0, out.data(), r.Size, region) != SD_ERR_NONE) out.clear();
        return out;
    }
    return {};
}

}  // namespace bktest

// Changes a test case makes to the description of a one-adapter simulated
// host before it starts: a region moved, resized or left out, a virtual
// port added.
#pragma once

#include "../../../flash/tables/tests/tables_test_support.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>

namespace hostedit {

using json = nlohmann::json;

// The adapter's flash regions.
inline json& regions_of(json& host) { return host["adapters"][0]["flash"]["regions"]; }

inline std::function<void(json&)> region_place(std::uint32_t code, std::uint32_t start, std::uint32_t size) {
    return [=](json& host) {
        for (json& region : regions_of(host))
            if (region["code"] == code) {
                region["start"] = start;
                region["size"] = size;
            }
    };
}

inline std::function<void(json&)> region_size(std::uint32_t code, std::uint32_t size) {
    return [=](json& host) {
        for (json& region : regions_of(host))
            if (region["code"] == code) region["size"] = size;
    };
}

inline std::function<void(json&)> without_region(std::uint32_t code) {
    return [=](json& host) {
        json& regions = regions_of(host);
        for (auto it = regions.begin(); it != regions.end();) it = (*it)["code"] == code ? regions.erase(it) : it + 1;
    };
}

inline void add_virtual_port(json& host) { host = tablestest::with_virtual_port(host); }

}  // namespace hostedit

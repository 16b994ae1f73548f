// What the FCoE engine statistics tests share: a converged adapter with an
// engine over the simulated host, its statistics blocks, and the requests
// the engine took.
#pragma once

#include "morix/ossimpl.h"
#include "morix/sdmdevice.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orveltest {

using bktest::json;

// The engine's ports: the adapter's two FC ports.
inline constexpr std::uint32_t kPort0 = 1;
inline constexpr std::uint32_t kPort1 = 2;
inline constexpr int kFcoeAdapterId = 0x8001;
// The engine adapter whose firmware image the engine update accepts.
inline constexpr int kEngineAdapterId = 0x8432;

// Information types of the engine's statistics.
inline constexpr std::uint32_t kPortStatistics = 3;
inline constexpr std::uint32_t kLifStatistics = 4;
inline constexpr std::uint32_t kAsicStatistics = 5;

inline std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// A statistics block described for the engine.
inline json statistics_block(std::uint32_t type, std::uint32_t context, const std::vector<std::uint8_t>& bytes) {
    return {{"type", type}, {"context", context}, {"hex", hex_of(bytes)}};
}

// A block of `size` bytes whose 8-byte counter at offset o holds `base` + o.
inline std::vector<std::uint8_t> offset_block(std::size_t size, std::uint64_t base = 0) {
    std::vector<std::uint8_t> block(size, 0);
    for (std::size_t o = 0; o + 8 <= size; o += 8) {
        const std::uint64_t value = base + o;
        for (std::size_t i = 0; i < 8; ++i) block[o + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return block;
}

// One converged adapter with an engine: two FC ports, or only the first;
// `fields` are further adapter fields.
inline json engine_host(json engine = json::object(), bool two_ports = true, int device_id = kFcoeAdapterId,
                        json fields = json::object()) {
    json functions = json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kPort0)}))});
    if (two_ports) functions.push_back(bktest::function(0x41, 0, 1, json::array({bktest::phys_port(kPort1)})));
    fields["engine"] = std::move(engine);
    return bktest::host(json::array({bktest::adapter("ENG1", device_id, functions, fields)}));
}

inline SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// The last request the engines took, if any.
inline std::optional<bksim::EngineRequest> last_request() {
    const std::vector<bksim::EngineRequest> all = bksim::engine_requests();
    if (all.empty()) return std::nullopt;
    return all.back();
}

// The tool's start makes the process's critical section, which every
// engine call takes; then the converged host's body.
inline void on_cna_host(const json& host, const std::function<void()>& body) {
    vhtest::on_view_host(host, [&] {
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        body();
    });
}

}  // namespace orveltest

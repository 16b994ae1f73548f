// Test support for the flash version readers: region contents as the host
// description takes them, Flash Memo Blocks, adapters of the chip types the
// readers tell apart, and a fresh process with the inventory built over a
// host on the virtual clock.
#pragma once

#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_flash_images.h"
#include "bk_test_host.h"
#include "../../../inventory/tests/rebuild_host.h"
#include "../../../inventory/tests/view_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fvtest {

using bktest::Bytes;
using bktest::json;

inline std::string hex_of(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// A region that the description adds, holding `contents` at its start.
inline json region(std::uint32_t code, std::uint32_t start, std::uint32_t size, const Bytes& contents) {
    return {{"code", code}, {"start", start}, {"size", size}, {"contents", {{"hex", hex_of(contents)}}}};
}

// `size` bytes of 0xFF with the four version parts at bytes 7, 6, 5, 4
// (major first), or at 79..76 when `duv_place` is set.
inline Bytes descending_version(std::array<std::uint8_t, 4> parts, bool duv_place = false, std::size_t size = 0x100) {
    Bytes b(size, 0xFF);
    const std::size_t top = duv_place ? 79 : 7;
    for (std::size_t i = 0; i < 4; ++i) b.at(top - i) = parts[i];
    return b;
}

struct MemoSpec {
    std::array<std::uint8_t, 4> ffv{};  // major, minor, subminor, build
    std::array<std::uint8_t, 3> mbi{};
    std::uint32_t length = 12;  // in words, stored as given
    bool big_endian_length = false;
    bool good_sum = true;
    std::size_t size = 0x100;  // bytes of the region contents (0xFF after the block)
};

// A Flash Memo Block at the start of region contents; the checksum makes the
// block's words add up to 0 (off by one when `good_sum` is false).
inline Bytes memo_block(const MemoSpec& s) {
    Bytes b(s.size, 0xFF);
    bktest::put_text(b, 0, "FMBS");
    if (s.big_endian_length)
        bktest::put32be(b, 4, s.length);
    else
        bktest::put32(b, 4, s.length);
    bktest::put32(b, 8, 3);
    std::copy(s.ffv.begin(), s.ffv.end(), b.begin() + 16);
    std::copy(s.mbi.begin(), s.mbi.end(), b.begin() + 20);
    bktest::put_text(b, 24, "20260115");
    bktest::put_text(b, 32, "TEST");
    const std::size_t words = s.length;  // below 256: the same in either byte order
    bktest::put32(b, 12, 0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < words && 4 * i + 3 < b.size(); ++i)
        sum += std::uint32_t{b[4 * i]} | (std::uint32_t{b[4 * i + 1]} << 8) | (std::uint32_t{b[4 * i + 2]} << 16) |
               (std::uint32_t{b[4 * i + 3]} << 24);
    bktest::put32(b, 12, static_cast<std::uint32_t>(0u - sum) + (s.good_sum ? 0 : 1));
    return b;
}

// A VPD image of an identifier and the keywords given, as hexadecimal pairs.
inline std::string vpd_with(const std::vector<std::pair<std::string, std::string>>& keywords) {
    Bytes image = {0x82, 2, 0, 'B', 'K', 0x90, 0, 0};
    for (const auto& [key, value] : keywords) {
        image.insert(image.end(), {static_cast<std::uint8_t>(key[0]), static_cast<std::uint8_t>(key[1]),
                                   static_cast<std::uint8_t>(value.size())});
        image.insert(image.end(), value.begin(), value.end());
    }
    image.push_back(0x78);
    return hex_of(image);
}

// One adapter with one physical port per host number.
inline json adapter(const std::string& serial, int device_id, const std::vector<std::uint32_t>& hosts,
                    json extra = json::object()) {
    json functions = json::array();
    int fn = 0;
    for (const std::uint32_t h : hosts)
        functions.push_back(
            bktest::function(0x41 + static_cast<int>(hosts.front()), 0, fn++, json::array({bktest::phys_port(h)})));
    return bktest::adapter(serial, device_id, std::move(functions), std::move(extra));
}

// The record of the port with this host number, or null: from the tool
// list, or for a virtual port from the core list.
inline SDMDevice* port_of(std::uint32_t host_no) {
    SDMDevice* tool = rbtest::tool_port(host_no);
    return tool != nullptr ? tool : rbtest::core_port(host_no);
}

// In a fresh process on the virtual clock, with the inventory built over
// `host` and the OS layer's critical section set up: `body`.
inline void on_host(const json& host, const std::function<void()>& body) {
    vhtest::on_view_host(host,
                         [&] {
                             ASSERT_NE(GetMyDeviceList()->Head, nullptr);
                             body();
                         },
                         {.before_inventory = [] { ASSERT_EQ(OSSInitCriticalSection(), 0); }});
}

// As on_host, with the host's adapters supported by the tool's properties
// file (the update dispatcher asks for it) and `preferences` as the
// installation's preference lines.
inline void on_supported_host(const json& host, const std::function<void()>& body,
                              const std::string& preferences = "") {
    std::string lines;
    for (const json& a : host["adapters"])
        lines += rbtest::supported_line(a.value("sub_system_id", std::uint16_t{0x0001}),
                                        a.value("sub_vendor_id", std::uint16_t{0x1E6B}));
    vhtest::on_view_host(host, body, {.before_inventory = [&] {
                             ASSERT_EQ(OSSInitCriticalSection(), 0);
                             rbtest::use_installation(preferences, lines);
                         }});
}

// A process of its own over the same host and the flash that earlier
// processes left, with the inventory built anew: what one process wrote,
// the next reads.
inline void in_later_process(const json& host, const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(host);
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

// What zefxPrint wrote while `body` ran.
inline std::string printed(const std::function<void()>& body) {
    static std::mutex lock;
    const std::lock_guard guard(lock);
    std::string text;
    for (const std::string& piece : vhtest::console_of(body, vhtest::Sinks::print)) text += piece;
    return text;
}

}  // namespace fvtest

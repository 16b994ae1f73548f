// Test support for the views and reports over the simulated host: what the
// console hook received while a call ran, a fresh process with the host
// loaded on the virtual clock and the inventory built, and the records of
// the ports by host number.
#pragma once

#include "rebuild_host.h"

#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vhtest {

using bktest::json;
using Lines = std::vector<std::string>;

// ---- console capture ----------------------------------------------------------

// Which sinks a capture keeps: every one, or only what zefxPrint writes.
enum class Sinks { all, print };

// How the kept pieces come back.
enum class Pieces {
    as_written,    // each piece as the hook received it
    without_feed,  // each piece without the line feed that ends it
    split,         // each piece cut at its line feeds, one entry per line
};

inline std::vector<std::pair<int, std::string>> g_console;

inline void capture_console(int sink, const char* text) { g_console.emplace_back(sink, text); }

// What the console hook received while `call` ran.
inline Lines console_of(const std::function<void()>& call, Sinks sinks = Sinks::all,
                        Pieces pieces = Pieces::as_written) {
    g_console.clear();
    zefxSetCaptureHook(capture_console);
    call();
    zefxSetCaptureHook(nullptr);
    Lines out;
    for (auto& [sink, text] : g_console) {
        if (sinks == Sinks::print && sink != ZEFX_SINK_PRINT) continue;
        switch (pieces) {
        case Pieces::as_written: out.push_back(std::move(text)); break;
        case Pieces::without_feed:
            if (!text.empty() && text.back() == '\n') text.pop_back();
            out.push_back(std::move(text));
            break;
        case Pieces::split: {
            std::size_t start = 0;
            for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
                out.push_back(text.substr(start, nl - start));
                start = nl + 1;
            }
            if (start < text.size()) out.push_back(text.substr(start));
            break;
        }
        }
    }
    g_console.clear();
    return out;
}

// What zefxPrint wrote while `call` ran, one entry per piece without its
// line feed.
inline Lines printed_by(const std::function<void()>& call) {
    return console_of(call, Sinks::print, Pieces::without_feed);
}

// ---- the host in a fresh process ----------------------------------------------

struct ViewHostSetup {
    // The node name the host facts report.
    std::string nodename = "host";
    // Run after the host is loaded and before the inventory is built.
    std::function<void()> before_inventory;
};

// The host loaded on the virtual clock with fixed host facts, the
// simulator's state reset and the inventory built.
inline void load_view_host(const json& description, const ViewHostSetup& setup = {}) {
    brenik::timeseam::enable_virtual();
    morix::seams::set_host_facts_source([nodename = setup.nodename] {
        return std::optional(morix::seams::HostFacts{"Linux", nodename, rbtest::kOtherRelease, "x86_64"});
    });
    bktest::use_host(description);
    bksim::reset_state();
    if (setup.before_inventory) {
        setup.before_inventory();
        if (::testing::Test::HasFatalFailure()) return;
    }
    brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
}

// In a fresh process: the host of `description` loaded, the inventory
// built; then `body`.
inline void on_view_host(const json& description, const std::function<void()>& body, const ViewHostSetup& setup = {}) {
    brenik::testing::expect_in_child([&] {
        load_view_host(description, setup);
        if (::testing::Test::HasFatalFailure()) return;
        body();
    });
}

// ---- port records ---------------------------------------------------------------

// The tool-list record of the port with host number `host_no`; a test that
// names a port the host lacks stops there.
inline SDMDevice& port(std::uint32_t host_no) {
    SDMDevice* d = rbtest::tool_port(host_no);
    if (d == nullptr) throw std::runtime_error("no tool record for host " + std::to_string(host_no));
    return *d;
}

// The core-list record of that port.
inline SDMDevice& core_record(std::uint32_t host_no) {
    SDMDevice* d = rbtest::core_port(host_no);
    if (d == nullptr) throw std::runtime_error("no core record for host " + std::to_string(host_no));
    return *d;
}

}  // namespace vhtest

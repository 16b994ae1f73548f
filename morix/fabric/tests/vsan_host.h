// What the virtual-SAN driver tests share: a one-port host in a process of
// its own with the device lists built, the tool's log and the critical
// section, requests for the port, and the information result as a listing.
// A test takes them all with `using namespace vsantest`.
#pragma once

#include "morix/ossimpl.h"
#include "morix/rebuild.h"
#include "morix/vsan.h"
#include "vsan_internal.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/rebuild_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vsantest {

using bktest::json;
using consoletest::logged;

inline constexpr std::uint32_t kPhysical = 1;  // the physical port's host number
inline constexpr std::uint32_t kNotListed = 77;
inline constexpr auto kFailedStatus = static_cast<std::uint32_t>(-1);

inline json one_port_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(
        json::array({adapter("VSN", 0x2261, json::array({function(0x41, 0, 0, json::array({phys_port(kPhysical)}))}))}));
}

// A process of its own on the host (its driver state reset when `fresh`,
// else as earlier processes left it): the device lists built, the tool's
// log on, the critical section initialised unless `with_section` is false.
inline void on_host(const std::function<void()>& body, bool with_section = true, bool fresh = true) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        rbtest::pin_release(rbtest::kOtherRelease);
        bktest::use_host(one_port_host());
        if (fresh) bksim::reset_state();
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        consoletest::enable_tool_log();
        // A log of this process only (the tests of one program share a root
        // when run outside the launcher).
        std::remove(brenik::paths::resolve(messagesfile).c_str());
        if (with_section) {
            ASSERT_EQ(OSSInitCriticalSection(), 0);
        }
        body();
    });
}

inline std::uint32_t instance() {
    const SDMDevice* port = rbtest::tool_port(kPhysical);
    EXPECT_NE(port, nullptr);
    return port == nullptr ? kNotListed : port->DeviceNumber;
}

inline VSANRequest request(std::uint32_t vsan, std::uint32_t vport = 0) { return VSANRequest{instance(), vsan, vport}; }

// The VSAN ids and, for each, the virtual-port ids of an information result.
using Listing = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;
inline Listing listing(const VSANInfoResult& result) {
    Listing out;
    for (const RemoteVirtualSANInfo* vsan = result.pVirtualSAN; vsan != nullptr; vsan = vsan->next) {
        std::vector<std::uint32_t> vports;
        for (const RemoteHBAVirtualPortInfo* p = vsan->pVirtualPort; p != nullptr; p = p->pNextEntry)
            vports.push_back(p->vPortId);
        out.emplace_back(vsan->vSANid, vports);
    }
    return out;
}

struct InfoDeleter {
    void operator()(VSANInfoResult* result) const { morix::free_vsan_info(result); }
};
using OwnedInfo = std::unique_ptr<VSANInfoResult, InfoDeleter>;

}  // namespace vsantest

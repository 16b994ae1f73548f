// The simulated host of the FC binding's tests: one adapter per converged
// family as the FC library presents it, with the regions the update
// sequences name added to the defaults (boot regions 256 KiB), one of them
// read-only; and a child process with the inventory built over it on the
// virtual clock.
#pragma once

#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bkfuhost {

using bktest::json;

struct Family {
    const char* serial;
    std::uint16_t device_id;
    std::uint64_t host_no;
};
constexpr Family kK4x{"K4X21", 0x8021, 1};
constexpr Family kWenna{"WEN31", 0x8031, 2};
constexpr Family kWennaFc{"WEN2031", 0x2031, 3};
constexpr Family kDrusa{"DRU44", 0x8044, 4};
constexpr Family kFamilies[] = {kK4x, kWenna, kWennaFc, kDrusa};

// The driver callbacks the journal and the injected faults name, and the
// busy answer a region write retries on.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverBusy = 2;

constexpr std::uint32_t kBootSize = 0x40000;
constexpr std::uint32_t kSmallSize = 0x10000;
constexpr std::uint32_t kReadOnlyRegion = 0x71;

struct Region {
    std::uint32_t code;
    std::uint32_t start;
    std::uint32_t size;
};
// Added to every adapter (free space of the default layouts lies from
// 0x300000 to the table at 0x3F1000).
constexpr Region kAdded[] = {
    {0x74, 0x300000, kBootSize},  {0x97, 0x340000, kBootSize},  {0x65, 0x380000, kSmallSize},
    {0x71, 0x390000, kSmallSize}, {0x70, 0x3A0000, kSmallSize}, {0x72, 0x3B0000, kSmallSize},
};

inline json family_adapter(const Family& f) {
    json regions = json::array();
    std::uint8_t seed = static_cast<std::uint8_t>(f.host_no * 16);
    for (const Region& r : kAdded) {
        json change = {{"code", r.code}, {"start", r.start}, {"size", r.size}, {"contents", {{"fill", seed++}}}};
        if (r.code == kReadOnlyRegion) change["read_only"] = true;
        regions.push_back(change);
    }
    return bktest::adapter(
        f.serial, f.device_id,
        json::array({bktest::function(static_cast<int>(f.host_no), 0, 1,
                                      json::array({bktest::phys_port(static_cast<std::uint32_t>(f.host_no))}),
                                      {{"chip_revision", 0x54}})}),
        {{"sub_system_id", 0x0100 + f.host_no}, {"firmware_version", "5.06.02"}, {"flash", {{"regions", regions}}}});
}

inline json families_host() {
    json adapters = json::array();
    for (const Family& f : kFamilies) adapters.push_back(family_adapter(f));
    return bktest::host(adapters);
}

// The port record of a family's FC function.
inline SDMDevice* port_of(const Family& f) {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceChipProperty.DeviceID == f.device_id) return d;
    ADD_FAILURE() << "no port of " << f.serial;
    return nullptr;
}

// In a new process on the virtual clock, flash made afresh, the inventory
// built over the host.
inline void on_host(const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(families_host());
        bksim::reset_state();
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

inline std::vector<std::uint8_t> flash_of(const Family& f, const Region& r) {
    return bksim::flash_read(f.serial, r.start, r.size);
}

}  // namespace bkfuhost

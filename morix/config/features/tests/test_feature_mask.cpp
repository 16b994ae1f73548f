// The field-changeable code of the dual-personality adapters' feature mask,
// read from region 0x82 of the simulated adapters' flash.
#include "brdcfg_internal.h"
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/regionaccess.h"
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
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

using bktest::json;

constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;

// Hosts by the port's host number.
constexpr std::uint32_t kChip21Code2 = 1;
constexpr std::uint32_t kChip24Code1 = 2;
constexpr std::uint32_t kChip25 = 3;
constexpr std::uint32_t kChip21NoRegion = 4;

// A 16-byte feature-mask area: FeatureMask (bytes 12-15) with the code in
// bits 22-23 and every other bit of the word set.
json feature_region(std::uint32_t code) {
    // For code 2 the word is 0xFF3FFFFF | 0x00800000 = 0xFFBFFFFF. Codes have to stay within 0 to
    // 3: the upper bits of a larger one land on bits that are already set and are lost.
    const std::uint32_t word = ~0x00C00000u | (code << 22);
    // Twenty-four digits are the twelve zero bytes ahead of the mask word, which put it at byte
    // 12.
    std::string hex = "000000000000000000000000";
    char tail[9];
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0xFFBFFFFF is appended as ffffbfff.
        std::snprintf(tail, sizeof tail, "%02x", (word >> (8 * i)) & 0xFF);
        hex += tail;
    }
    return {{"code", BRDCFG_FEATURE_MASK_REGION}, {"start", 0x3E0000}, {"size", 0x1000}, {"contents", {{"hex", hex}}}};
}

json adapter(const char* serial, int device_id, std::uint32_t host_no, std::optional<std::uint32_t> code) {
    json extra = json::object();
    // Without a code the adapter gets no flash entry at all, which the test expects to come back
    // as REGION_NOT_IN_LAYOUT.
    if (code) extra["flash"] = {{"regions", json::array({feature_region(*code)})}};
    return bktest::adapter(serial, device_id,
                           json::array({bktest::function(0x40 + static_cast<int>(host_no), 0, 0,
                                                         json::array({bktest::phys_port(host_no)}))}),
                           extra);
}

json feature_host() {
    return bktest::host(
        json::array({adapter("FM21", 0x8031, kChip21Code2, 2), adapter("FM24", 0x2031, kChip24Code1, 1),
                     adapter("FM25", 0x2261, kChip25, 2), adapter("FM21B", 0x8031, kChip21NoRegion, {})}));
}

// Matches by WWN and not by position, so the order of the list does not matter. The list must be
// filled before the call.
const SDMDevice* port(std::uint32_t host_no) {
    const auto wwpn = bktest::wwn_bytes(0x21, host_no);
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (std::memcmp(d->DevicePortProperty.WWN, wwpn.data(), wwpn.size()) == 0) return d;
    ADD_FAILURE() << "no port " << host_no;
    return nullptr;
}

TEST(FeatureMask, CodeByAdapter) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        // The host has to be in place before TUVOReinitializeDevices, after which port() can find
        // its adapters in the device list.
        bktest::use_host(feature_host());
        bksim::reset_state();
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        struct Case {
            const char* name;
            const SDMDevice* device;
            std::uint32_t status;
            std::uint8_t mask;  // 0xEE: left as it was
        };
        // Initialised after discovery because port() searches the list right here. The null record
        // is written out, so it is a case of its own and not a failed lookup.
        const Case cases[] = {
            {"chip type 21, personality may change", port(kChip21Code2), 0, 2},
            {"chip type 24, it may not", port(kChip24Code1), 0, 1},
            {"other chip type", port(kChip25), 121, 0xEE},
            {"no region 0x82", port(kChip21NoRegion), REGION_NOT_IN_LAYOUT, 0xEE},
            {"no record", nullptr, MORIX_TOOL_ADAPTER_NOT_FOUND, 0xEE},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Set anew for each case, so a code read for the case before cannot pass for this one;
            // 0xEE is neither of the codes 1 and 2 expected above.
            std::uint8_t mask = 0xEE;
            EXPECT_EQ(GetAdapterFeatureMask(c.device, &mask), c.status);
            EXPECT_EQ(mask, c.mask);
        }
        // A read that keeps failing gives the read's status, after the retries.
        bksim::inject_status(kChip21Code2, kCbReadFlash, kDriverFailed, 30);
        std::uint8_t mask = 0xEE;
        std::uint32_t status = 0;
        // The call's own result is the elapsed seconds, so the status leaves the lambda through a
        // captured reference. The same port gave status 0 and code 2 in the table, so the failure
        // comes from the injected status.
        EXPECT_EQ(
            brenik::testing::seconds_with_clock([&] { status = GetAdapterFeatureMask(port(kChip21Code2), &mask); }),
            30);
        EXPECT_EQ(status, REGION_READ_FAILED);
        EXPECT_EQ(mask, 0xEE);
    });
}

}  // namespace

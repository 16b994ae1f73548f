// Whole-region reads over the simulated host: the size query and the data
// read against the adapter's flash, the buffer's capacity, the lookups that
// fail, and the retries while the adapter resets (on the virtual clock).
#include "morix/ossimpl.h"
#include "morix/rebuild.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/seams.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;

constexpr std::uint32_t kRegion = 0x82;
constexpr std::uint32_t kStart = 0x3E0000;
constexpr std::uint32_t kSize = 0x100;
constexpr std::uint32_t kUnlisted = 0x99;
constexpr std::uint64_t kHost = 1;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;
constexpr char kSerial[] = "RGN21";

std::vector<std::uint8_t> pattern() {
    std::vector<std::uint8_t> bytes(kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

// One chip-type-21 adapter whose flash carries the test region.
json region_host() {
    const json region = {{"code", kRegion}, {"start", kStart}, {"size", kSize}, {"contents", {{"hex", hex_of(pattern())}}}};
    return bktest::host(json::array({bktest::adapter(
        kSerial, 0x8031, json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kHost)}))}),
        {{"flash", {{"regions", json::array({region})}}}})}));
}

// In a fresh process on the virtual clock, with the inventory built over the
// host and the OS layer's critical section set up: `body` with the port.
void on_port(const std::function<void(SDMDevice&)>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source(
            [] { return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"}); });
        bktest::use_host(region_host());
        bksim::reset_state();
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        SDMDevice* port = GetMyDeviceList()->Head;
        ASSERT_NE(port, nullptr);
        body(*port);
    });
}

std::size_t flash_reads(const std::function<void()>& call) { return bktest::journal_calls(kCbReadFlash, call).size(); }

TEST(RegionRead, SizeThenDataGiveTheRegionAsTheFlashHoldsIt) {
    on_port([](SDMDevice& port) {
        std::uint32_t size = 0xDEAD;
        EXPECT_EQ(flash_reads([&] { EXPECT_EQ(GetOptionROMRegionSize(&port, kRegion, &size), 0u); }), 1u);
        EXPECT_EQ(size, kSize);
        std::vector<std::uint8_t> buffer(size);
        std::uint32_t capacity = size;
        EXPECT_EQ(GetOptionROMRegionData(&port, buffer.data(), kRegion, &capacity), 0u);
        EXPECT_EQ(capacity, kSize);
        EXPECT_EQ(buffer, bksim::flash_read(kSerial, kStart, kSize));
        EXPECT_EQ(buffer, pattern());
        // A larger buffer is read into up to the region's size.
        std::vector<std::uint8_t> larger(kSize + 16, 0xEE);
        capacity = static_cast<std::uint32_t>(larger.size());
        EXPECT_EQ(GetOptionROMRegionData(&port, larger.data(), kRegion, &capacity), 0u);
        EXPECT_EQ(capacity, kSize);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), larger.begin()));
        EXPECT_EQ(larger.back(), 0xEE);
    });
}

TEST(RegionRead, FailuresByCase) {
    on_port([](SDMDevice& port) {
        SDMDevice closed = port;
        closed.DeviceHandle = 0x7FFF;  // no port behind it: the layout cannot be read
        struct Case {
            const char* name;
            const SDMDevice* device;
            std::uint32_t region;
            bool with_size;
            std::uint32_t size_status;
            std::uint32_t data_status;
            std::uint32_t data_size;  // *size after the data read
        };
        const Case cases[] = {
            {"code not in the layout", &port, kUnlisted, true, REGION_NOT_IN_LAYOUT, REGION_READ_FAILED, 0},
            {"no record", nullptr, kRegion, true, MORIX_TOOL_ADAPTER_NOT_FOUND, MORIX_TOOL_ADAPTER_NOT_FOUND, 0},
            {"no size", &port, kRegion, false, MORIX_TOOL_OUT_OF_MEMORY, MORIX_TOOL_OUT_OF_MEMORY, 0},
            {"closed handle", &closed, kRegion, true, REGION_LAYOUT_UNREADABLE, REGION_LAYOUT_UNREADABLE, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t size = 0xDEAD;
            std::uint32_t* size_ptr = c.with_size ? &size : nullptr;
            EXPECT_EQ(flash_reads([&] { EXPECT_EQ(GetOptionROMRegionSize(c.device, c.region, size_ptr), c.size_status); }),
                      0u);
            if (c.with_size) {
                EXPECT_EQ(size, 0u);
            }
            std::vector<std::uint8_t> buffer(kSize, 0x5A);
            size = kSize;
            EXPECT_EQ(flash_reads([&] {
                          EXPECT_EQ(GetOptionROMRegionData(c.device, buffer.data(), c.region, size_ptr), c.data_status);
                      }),
                      0u);
            if (c.with_size) {
                EXPECT_EQ(size, c.data_size);
            }
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(kSize, 0x5A));
        }
        // A null buffer: the size is told, nothing is read.
        std::uint32_t size = kSize;
        EXPECT_EQ(GetOptionROMRegionData(&port, nullptr, kRegion, &size), MORIX_TOOL_OUT_OF_MEMORY);
        EXPECT_EQ(size, kSize);
        // The critical section was left on every path.
        EXPECT_EQ(OSSEnterCriticalSection(), 0);
        EXPECT_EQ(OSSLeaveCriticalSection(), 0);
    });
}

// A buffer one byte short of the region is never handed to the library:
// 36 with the region's size, no flash read, the bytes behind it intact.
TEST(RegionRead, ARegionLargerThanTheBufferIsNotRead) {
    on_port([](SDMDevice& port) {
        constexpr std::uint32_t kGuard = 32;
        std::vector<std::uint8_t> buffer(kSize - 1 + kGuard, 0xA5);
        std::uint32_t size = kSize - 1;
        EXPECT_EQ(flash_reads([&] {
                      EXPECT_EQ(GetOptionROMRegionData(&port, buffer.data(), kRegion, &size), REGION_READ_FAILED);
                  }),
                  0u);
        EXPECT_EQ(size, kSize);
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(kSize - 1 + kGuard, 0xA5));
    });
}

// The flash read fails while the adapter resets: one second between
// attempts, at most 30 attempts (each consumes one injected failure, so the
// next read finds none left).
TEST(RegionRead, FailedReadsAreRetriedThirtyTimes) {
    struct Case {
        int failures;
        std::uint32_t status;
        std::int64_t seconds;
    };
    const Case cases[] = {{29, 0, 29}, {30, REGION_READ_FAILED, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        on_port([&](SDMDevice& port) {
            for (const bool data : {false, true}) {
                SCOPED_TRACE(data ? "data read" : "size query");
                bksim::inject_status(kHost, kCbReadFlash, kDriverFailed, c.failures);
                std::vector<std::uint8_t> buffer(kSize);
                std::uint32_t size = kSize;
                std::uint32_t status = 0xFFFF;
                const std::int64_t seconds = brenik::testing::seconds_with_clock([&] {
                    status = data ? GetOptionROMRegionData(&port, buffer.data(), kRegion, &size)
                                  : GetOptionROMRegionSize(&port, kRegion, &size);
                });
                EXPECT_EQ(status, c.status);
                EXPECT_EQ(seconds, c.seconds);
                EXPECT_EQ(size, kSize);  // told before the read
                EXPECT_TRUE(brenik::testing::returns_without_sleeping(
                    [&] { EXPECT_EQ(GetOptionROMRegionSize(&port, kRegion, &size), 0u); }));
            }
        });
    }
}

}  // namespace

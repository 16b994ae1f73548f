// Whole-region reads over the simulated host: the size query and the data
// read against the adapter's flash, the buffer's capacity, the lookups that
// fail, and the retries while the adapter resets (on the virtual clock),
// which hold the OS layer's critical section throughout.
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_test_host.h"
#include "sd_region_doubles.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;

constexpr std::uint32_t kRegion = 0x82;
constexpr std::uint32_t kStart = 0x3E0000;
constexpr std::uint32_t kSize = 0x100;
constexpr std::uint32_t kTwice = 0x83;  // listed twice: first 0x80 bytes, then 0x200
constexpr std::uint32_t kTwiceStart = 0x3E1000;
constexpr std::uint32_t kTwiceFirstSize = 0x80;
constexpr std::uint32_t kEmpty = 0x84;  // an entry of no bytes
constexpr std::uint32_t kUnlisted = 0x99;
constexpr std::uint32_t kBootCode = 0x07;  // the legacy family's fixed table: 0x40000 bytes at 0
constexpr std::uint32_t kBootCodeSize = 0x40000;
constexpr std::uint64_t kHost = 1;
constexpr std::uint64_t kLegacyHost = 2;
constexpr std::uint16_t kLegacyId = 0x2432;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;
constexpr char kSerial[] = "RGN21";
constexpr char kLegacySerial[] = "RGNL1";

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

// A chip-type-21 adapter whose flash carries the test regions, and an
// adapter of the family without a layout table.
json region_host() {
    const json regions = json::array({
        {{"code", kRegion}, {"start", kStart}, {"size", kSize}, {"contents", {{"hex", hex_of(pattern())}}}},
        {{"code", kTwice}, {"start", kTwiceStart}, {"size", kTwiceFirstSize}, {"contents", {{"fill", 0x11}}}},
        {{"code", kTwice}, {"add", true}, {"start", 0x3E2000}, {"size", 0x200}, {"contents", {{"fill", 0x22}}}},
        {{"code", kEmpty}, {"start", 0x3E3000}, {"size", 0}},
    });
    return bktest::host(json::array({
        bktest::adapter(kSerial, 0x8031,
                        json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kHost)}))}),
                        {{"flash", {{"regions", regions}}}}),
        bktest::adapter(kLegacySerial, kLegacyId,
                        json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(kLegacyHost)}))})),
    }));
}

SDMDevice* port_of(std::uint16_t device_id) {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceChipProperty.DeviceID == device_id) return d;
    return nullptr;
}

// True when no thread holds the OS layer's critical section.
bool section_free() {
    if (pthread_mutex_trylock(g_ossCriticalSection) != 0) return false;
    pthread_mutex_unlock(g_ossCriticalSection);
    return true;
}

// In a fresh process on the virtual clock, with the inventory built over the
// host and the OS layer's critical section set up: `body` with the port.
void on_port(const std::function<void(SDMDevice&)>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(region_host());
        bksim::reset_state();
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        SDMDevice* port = port_of(0x8031);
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

// Both reads of every case: statuses, the size told, the bytes delivered
// (as the simulated flash holds them, nothing past the region's size), the
// flash reads made; none waits, and each leaves the critical section.
TEST(RegionRead, ByCase) {
    on_port([](SDMDevice& port) {
        SDMDevice* legacy = port_of(kLegacyId);
        ASSERT_NE(legacy, nullptr);
        SDMDevice closed = port;
        closed.DeviceHandle = 0x7FFF;  // no port behind it: the layout cannot be read
        struct Flash {
            const char* serial;
            std::uint32_t start;
        };
        struct Case {
            const char* name;
            const SDMDevice* device;
            std::uint32_t region;
            bool no_regions;   // the layout double answers an empty layout
            bool with_size;    // else a null size pointer
            bool with_buffer;  // else a null data buffer
            std::uint32_t size_status;
            std::uint32_t size_told;  // by the size query
            std::uint32_t data_status;
            std::uint32_t data_told;     // by the data read
            std::optional<Flash> bytes;  // where a good read's bytes lie
        };
        const Case cases[] = {
            {"region", &port, kRegion, false, true, true, 0, kSize, 0, kSize, Flash{kSerial, kStart}},
            {"fixed table", legacy, kBootCode, false, true, true, 0, kBootCodeSize, 0, kBootCodeSize,
             Flash{kLegacySerial, 0}},
            {"code listed twice", &port, kTwice, false, true, true, 0, kTwiceFirstSize, 0, kTwiceFirstSize,
             Flash{kSerial, kTwiceStart}},
            {"no regions", &port, kRegion, true, true, true, 0, 0, REGION_NOT_IN_LAYOUT, 0, {}},
            {"code not listed",
             &port,
             kUnlisted,
             false,
             true,
             true,
             REGION_NOT_IN_LAYOUT,
             0,
             REGION_READ_FAILED,
             0,
             {}},
            {"entry of no bytes", &port, kEmpty, false, true, true, REGION_READ_FAILED, 0, REGION_READ_FAILED, 0, {}},
            {"closed handle",
             &closed,
             kRegion,
             false,
             true,
             true,
             REGION_LAYOUT_UNREADABLE,
             0,
             REGION_LAYOUT_UNREADABLE,
             0,
             {}},
            {"no record",
             nullptr,
             kRegion,
             false,
             true,
             true,
             MORIX_TOOL_ADAPTER_NOT_FOUND,
             0,
             MORIX_TOOL_ADAPTER_NOT_FOUND,
             0,
             {}},
            {"no size",
             &port,
             kRegion,
             false,
             false,
             true,
             MORIX_TOOL_OUT_OF_MEMORY,
             0,
             MORIX_TOOL_OUT_OF_MEMORY,
             0,
             {}},
            {"no buffer", &port, kRegion, false, true, false, 0, kSize, MORIX_TOOL_OUT_OF_MEMORY, kSize, {}},
        };
        constexpr std::size_t kGuard = 16;
        constexpr std::uint8_t kUntouched = 0x5A;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sdregion::empty_layout() = c.no_regions;
            // The size query reads a region it found to prove it readable.
            const std::size_t size_reads = c.size_status == 0 && c.size_told > 0 ? 1 : 0;
            const std::size_t data_reads = c.bytes ? 1 : 0;

            std::uint32_t size = 0xDEAD;
            std::uint32_t* size_ptr = c.with_size ? &size : nullptr;
            std::size_t reads = 0;
            EXPECT_TRUE(brenik::testing::returns_without_sleeping([&] {
                reads = flash_reads(
                    [&] { EXPECT_EQ(GetOptionROMRegionSize(c.device, c.region, size_ptr), c.size_status); });
            }));
            EXPECT_EQ(reads, size_reads);
            if (c.with_size) {
                EXPECT_EQ(size, c.size_told);
            }
            EXPECT_TRUE(section_free());

            const std::uint32_t capacity = c.bytes ? c.size_told : kSize;
            std::vector<std::uint8_t> buffer(capacity + kGuard, kUntouched);
            size = capacity;
            std::uint8_t* data = c.with_buffer ? buffer.data() : nullptr;
            EXPECT_TRUE(brenik::testing::returns_without_sleeping([&] {
                reads = flash_reads(
                    [&] { EXPECT_EQ(GetOptionROMRegionData(c.device, data, c.region, size_ptr), c.data_status); });
            }));
            EXPECT_EQ(reads, data_reads);
            if (c.with_size) {
                EXPECT_EQ(size, c.data_told);
            }
            EXPECT_TRUE(section_free());
            const auto region_end = buffer.begin() + capacity;
            if (c.bytes) {
                const std::vector<std::uint8_t> flash = bksim::flash_read(c.bytes->serial, c.bytes->start, capacity);
                EXPECT_TRUE(std::equal(buffer.begin(), region_end, flash.begin(), flash.end()));
            } else {
                EXPECT_TRUE(std::all_of(buffer.begin(), region_end, [](std::uint8_t b) { return b == kUntouched; }));
            }
            EXPECT_TRUE(std::all_of(region_end, buffer.end(), [](std::uint8_t b) { return b == kUntouched; }));
        }
        sdregion::empty_layout() = false;
        // The region's own bytes, not just what the flash holds there now.
        std::vector<std::uint8_t> buffer(kSize);
        std::uint32_t size = kSize;
        ASSERT_EQ(GetOptionROMRegionData(&port, buffer.data(), kRegion, &size), 0u);
        EXPECT_EQ(buffer, pattern());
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

// The critical section is held through the waits: another thread that
// asks for it meanwhile gets it only when the read has given up.
TEST(RegionRead, RetriesHoldTheCriticalSection) {
    on_port([](SDMDevice& port) {
        bksim::inject_status(kHost, kCbReadFlash, kDriverFailed, 30);
        const std::int64_t start = brenik::timeseam::now();
        std::vector<std::uint8_t> buffer(kSize);
        std::uint32_t size = kSize;
        std::uint32_t status = 0xFFFF;
        brenik::testing::ClockedThread reader(
            [&] { status = GetOptionROMRegionData(&port, buffer.data(), kRegion, &size); });
        brenik::testing::settle(reader);
        ASSERT_FALSE(reader.done());
        EXPECT_FALSE(section_free());
        std::int64_t entered = 0;
        std::thread other([&] {
            ASSERT_EQ(OSSEnterCriticalSection(), 0);
            entered = brenik::timeseam::now();
            OSSLeaveCriticalSection();
        });
        brenik::testing::run_clock_until_done(reader);
        other.join();
        EXPECT_EQ(status, REGION_READ_FAILED);
        EXPECT_EQ(entered - start, 30);
    });
}

}  // namespace

// The flash engine's whole-region read over the simulated host: the region
// as the flash holds it, codes the layout lacks, a layout that cannot be
// read, the bounded form's capacity, and the retries while the chip
// resets (on the virtual clock).
#include "flashversions_internal.h"
#include "ossimpl_internal.h"
#include "morix/regionaccess.h"

#include "flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;

constexpr char kSerial[] = "READ25";
constexpr std::uint32_t kHost = 1;
constexpr std::uint32_t kRegion = 0x82;
constexpr std::uint32_t kStart = 0x600000;
constexpr std::uint32_t kSize = 0x100;
constexpr std::uint32_t kUnlisted = 0x99;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;
constexpr std::uint32_t kDriverBusy = 2;

Bytes pattern() {
    Bytes bytes(kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return bytes;
}

json read_host(const json& flash_extra = json::object()) {
    json flash = {{"regions", json::array({fvtest::region(kRegion, kStart, kSize, pattern())})}};
    flash.update(flash_extra);
    return bktest::host(json::array({fvtest::adapter(kSerial, 0x2261, {kHost}, {{"flash", flash}})}));
}

std::size_t flash_reads(const std::function<void()>& call) { return bktest::journal_calls(kCbReadFlash, call).size(); }

TEST(FlashRegionRead, ReadsTheWholeRegionAsTheFlashHoldsIt) {
    fvtest::on_host(read_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost);
        ASSERT_NE(port, nullptr);
        Bytes exact(kSize, 0);
        EXPECT_EQ(flash_reads([&] { EXPECT_EQ(getHBAOptionROMInfos(port, exact.data(), kRegion), 0u); }), 1u);
        EXPECT_EQ(exact, pattern());
        EXPECT_EQ(exact, bksim::flash_read(kSerial, kStart, kSize));
        // The bounded form with room to spare reads the region's bytes only.
        Bytes larger(kSize + 8, 0xEE);
        EXPECT_EQ(getHBAOptionROMInfosEx(port, larger.data(), static_cast<std::uint32_t>(larger.size()), kRegion), 0u);
        EXPECT_TRUE(std::equal(exact.begin(), exact.end(), larger.begin()));
        EXPECT_EQ(larger.back(), 0xEE);
    });
}

// Every path that reads nothing leaves the caller's buffer as it was.
TEST(FlashRegionRead, PathsWithoutARead) {
    fvtest::on_host(read_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost);
        ASSERT_NE(port, nullptr);
        SDMDevice closed = *port;
        closed.DeviceHandle = 0x7FFF;  // no port behind it: the layout cannot be read
        struct Case {
            const char* name;
            const SDMDevice* device;
            std::uint32_t region;
            std::uint32_t capacity;
            std::uint32_t status;
        };
        const Case cases[] = {
            {"code not in the layout", port, kUnlisted, kSize, 0},
            {"no device", nullptr, kRegion, kSize, MORIX_TOOL_ADAPTER_NOT_FOUND},
            {"layout unreadable", &closed, kRegion, kSize, FLASH_STATUS_LAYOUT_UNREADABLE},
            {"region one byte larger than the buffer", port, kRegion, kSize - 1, FLASH_STATUS_REGION_UNREADABLE},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes buffer(kSize, 0x5A);
            EXPECT_EQ(flash_reads([&] {
                          EXPECT_EQ(getHBAOptionROMInfosEx(c.device, buffer.data(), c.capacity, c.region), c.status);
                      }),
                      0u);
            EXPECT_EQ(buffer, Bytes(kSize, 0x5A));
            if (c.capacity == kSize) {
                EXPECT_EQ(getHBAOptionROMInfos(c.device, buffer.data(), c.region), c.status);
                EXPECT_EQ(buffer, Bytes(kSize, 0x5A));
            }
        }
        EXPECT_EQ(getHBAOptionROMInfos(port, nullptr, kRegion), MORIX_TOOL_OUT_OF_MEMORY);
        EXPECT_EQ(getHBAOptionROMInfosEx(port, nullptr, kSize, kRegion), MORIX_TOOL_OUT_OF_MEMORY);
    });
}

// A chip reset answers the read with a failure: one second between
// attempts, the last one too, at most 30 attempts.
TEST(FlashRegionRead, ReadsAreRetriedWhileTheChipResets) {
    // A driver that fails or answers busy while the chip resets, through
    // both forms of the read (the library reports either as its general
    // failure, one of the two answers that are waited out).
    struct Case {
        std::uint32_t driver_status;
        bool bounded;
        int failures;
        std::uint32_t status;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {kDriverFailed, true, 29, 0, 29},
        {kDriverFailed, true, 30, FLASH_STATUS_REGION_UNREADABLE, 30},
        {kDriverBusy, false, 29, 0, 29},
        {kDriverBusy, false, 30, FLASH_STATUS_REGION_UNREADABLE, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        SCOPED_TRACE(c.driver_status);
        fvtest::on_host(read_host(), [&] {
            SDMDevice* port = fvtest::port_of(kHost);
            ASSERT_NE(port, nullptr);
            bksim::inject_status(kHost, kCbReadFlash, c.driver_status, c.failures);
            Bytes buffer(kSize, 0);
            std::uint32_t status = 0xFFFF;
            const std::int64_t seconds = brenik::testing::seconds_with_clock([&] {
                status = c.bounded ? getHBAOptionROMInfosEx(port, buffer.data(), kSize, kRegion)
                                   : getHBAOptionROMInfos(port, buffer.data(), kRegion);
            });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(seconds, c.seconds);
            if (c.status == 0) {
                EXPECT_EQ(buffer, pattern());
            }
        });
    }
}

}  // namespace

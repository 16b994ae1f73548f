// The three region writers over the simulated host: what reaches the flash
// (and another process), the write retry while the adapter is busy (on the
// virtual clock), the answers handed back at once, and, through the writer
// doubles, "flashed but not activated" and the DisableReset word sent.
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
#include "sd_region_doubles.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using bktest::json;

constexpr std::uint64_t kHost = 1;
constexpr std::uint64_t kCbWriteFlash = 22;  // busy and failures are injected here
constexpr char kSerial[] = "WRT21";
constexpr std::uint32_t kDriverBusy = 2;
constexpr std::uint32_t kDriverLockedDown = 39;
constexpr std::uint32_t kDriverInvalidFirmware = 34;
constexpr SDStatusCode kLockedDown = 0x20000113;
constexpr SDStatusCode kInvalidFirmware = 0x20000088;

// One region per writer (the older writer takes only some codes, 0x29 among
// them), each 0x1000 bytes.
struct Target {
    const char* name;
    std::uint32_t region;
    std::uint32_t start;
};
constexpr std::uint32_t kRegionSize = 0x1000;
constexpr Target kEx2{"AppUpdateOptionRomEx2", 0x82, 0x3E0000};
constexpr Target kEx3{"AppUpdateOptionRomEx3", 0x85, 0x3E8000};
constexpr Target kEx{"AppUpdateOptionRomEx", 0x29, 0x3E4000};
constexpr Target kTargets[] = {kEx2, kEx3, kEx};

json writer_host() {
    json regions = json::array();
    for (const Target& t : kTargets)
        regions.push_back({{"code", t.region}, {"start", t.start}, {"size", kRegionSize}, {"contents", {{"fill", 0}}}});
    return bktest::host(json::array({bktest::adapter(
        kSerial, 0x8031, json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kHost)}))}),
        {{"flash", {{"regions", regions}}}})}));
}

// In a new process on the virtual clock, with the inventory built over the
// host (its flash made afresh when `fresh`, else as the last process left
// it): `body` with the port.
void on_port(bool fresh, const std::function<void(SDMDevice&)>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(writer_host());
        if (fresh) bksim::reset_state();
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        SDMDevice* port = GetMyDeviceList()->Head;
        ASSERT_NE(port, nullptr);
        body(*port);
    });
}

// The writer of a target, with DisableReset 0 (Ex3: a word holding 0).
SDStatusCode write_with(const Target& target, const SDMDevice* device, std::uint8_t* buffer, std::uint32_t size) {
    if (target.region == kEx2.region) return AppUpdateOptionRomEx2(device, buffer, target.region, size, 0);
    if (target.region == kEx3.region) {
        std::uint16_t word = 0;
        return AppUpdateOptionRomEx3(device, buffer, target.region, size, &word);
    }
    return AppUpdateOptionRomEx(device, buffer, target.region, size, 0);
}

std::vector<std::uint8_t> contents(std::uint8_t seed, std::size_t size = kRegionSize) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

std::vector<std::uint8_t> flash_of(const Target& target) {
    return bksim::flash_read(kSerial, target.start, kRegionSize);
}

// The library calls of the target's writer since the doubles were cleared
// (the writer doubles forward and count every call).
std::size_t writer_calls(const Target& target) {
    return (target.region == kEx.region ? sdregion::ex() : sdregion::ex2()).reset_words().size();
}

// Every writer, each case: the answer, the attempts made, the virtual
// seconds waited, and the flash holding the new bytes only after a write
// that succeeded.
TEST(RegionWriter, OverTheLibrary) {
    on_port(true, [](SDMDevice& port) {
        struct Case {
            const char* name;
            bool with_record;
            bool with_buffer;
            std::uint32_t size;
            std::uint32_t driver_status;  // injected on the flash write, 0 for none
            int injected;
            SDStatusCode status;
            std::size_t attempts;  // calls of the library's writer (none: refused before it)
            std::int64_t seconds;
        };
        const Case cases[] = {
            {"written", true, true, kRegionSize, 0, 0, SD_ERR_NONE, 1, 0},
            {"busy 29 times", true, true, kRegionSize, kDriverBusy, 29, SD_ERR_NONE, 30, 290},
            {"busy 30 times", true, true, kRegionSize, kDriverBusy, 30, SD_ERR_DEVICE_BUSY, 30, 300},
            {"lock down", true, true, kRegionSize, kDriverLockedDown, 1, kLockedDown, 1, 0},
            {"invalid firmware", true, true, kRegionSize, kDriverInvalidFirmware, 1, kInvalidFirmware, 1, 0},
            {"larger than the region", true, true, kRegionSize + 1, 0, 0, SD_ERR_OPTION_ROM_TOO_BIG, 1, 0},
            {"no record", false, true, kRegionSize, 0, 0, SD_ERR_INVALID_PARAMETER, 0, 0},
            {"no buffer", true, false, kRegionSize, 0, 0, SD_ERR_INVALID_PARAMETER, 0, 0},
        };
        std::uint8_t seed = 1;
        for (const Target& target : kTargets) {
            SCOPED_TRACE(target.name);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const std::vector<std::uint8_t> before = flash_of(target);
                std::vector<std::uint8_t> data = contents(seed++, c.size);
                if (c.injected > 0) bksim::inject_status(kHost, kCbWriteFlash, c.driver_status, c.injected);
                sdregion::ex2().clear();
                sdregion::ex().clear();
                SDStatusCode status = 0xFFFFFFFF;
                const std::int64_t seconds = brenik::testing::seconds_with_clock([&] {
                    status = write_with(target, c.with_record ? &port : nullptr, c.with_buffer ? data.data() : nullptr,
                                        c.size);
                });
                EXPECT_EQ(status, c.status);
                EXPECT_EQ(writer_calls(target), c.attempts);
                EXPECT_EQ(seconds, c.seconds);
                data.resize(kRegionSize);
                EXPECT_EQ(flash_of(target), c.status == SD_ERR_NONE ? data : before);
            }
        }
    });
}

TEST(RegionWriter, WrittenDataIsSeenByANewProcess) {
    on_port(true, [](SDMDevice& port) {
        std::uint8_t seed = 0x40;
        for (const Target& target : kTargets) {
            std::vector<std::uint8_t> data = contents(seed++);
            EXPECT_EQ(write_with(target, &port, data.data(), kRegionSize), SD_ERR_NONE) << target.name;
        }
    });
    on_port(false, [](SDMDevice& port) {
        std::uint8_t seed = 0x40;
        for (const Target& target : kTargets) {
            SCOPED_TRACE(target.name);
            std::vector<std::uint8_t> read(kRegionSize);
            std::uint32_t size = kRegionSize;
            EXPECT_EQ(GetOptionROMRegionData(&port, read.data(), target.region, &size), 0u);
            EXPECT_EQ(read, contents(seed++));
        }
    });
}

// "Written but not activated": the data is in flash either way; each
// writer answers it its own way.
TEST(RegionWriter, NotActivated) {
    on_port(true, [](SDMDevice& port) {
        std::vector<std::uint8_t> data = contents(7);
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(AppUpdateOptionRomEx2(&port, data.data(), kEx2.region, kRegionSize, 0), SD_ERR_NOT_ACTIVATED);
        EXPECT_EQ(flash_of(kEx2), data);

        std::uint16_t word = 0;
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(AppUpdateOptionRomEx3(&port, data.data(), kEx3.region, kRegionSize, &word), SD_ERR_NOT_ACTIVATED);
        EXPECT_EQ(word, 1);
        EXPECT_EQ(flash_of(kEx3), data);

        // Without a word of the caller's: a word of 0 is sent, nothing kept.
        sdregion::ex2().clear();
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(AppUpdateOptionRomEx3(&port, data.data(), kEx3.region, kRegionSize, nullptr), SD_ERR_NOT_ACTIVATED);
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0});

        std::vector<std::uint8_t> other = contents(8);
        sdregion::ex().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(AppUpdateOptionRomEx(&port, other.data(), kEx.region, kRegionSize, 0), SD_ERR_NONE);
        EXPECT_EQ(flash_of(kEx), other);
    });
}

// Each attempt of AppUpdateOptionRomEx3 sends the caller's word as it stands
// then; the other two send their argument every time.
TEST(RegionWriter, DisableResetOfEachAttempt) {
    on_port(true, [](SDMDevice& port) {
        std::vector<std::uint8_t> data = contents(9);
        std::uint16_t word = 0;
        sdregion::ex2().clear();
        sdregion::ex2().script({SD_ERR_DEVICE_BUSY, SD_ERR_UNKNOWN});
        SDStatusCode status = 0xFFFFFFFF;
        brenik::testing::ClockedThread writer(
            [&] { status = AppUpdateOptionRomEx3(&port, data.data(), kEx3.region, kRegionSize, &word); });
        brenik::testing::settle(writer);  // asleep after the first answer
        ASSERT_FALSE(writer.done());
        word = 1;
        brenik::testing::run_clock_until_done(writer);
        EXPECT_EQ(status, SD_ERR_NONE);
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{0, 1, 1}));
        EXPECT_EQ(flash_of(kEx3), data);

        sdregion::ex2().clear();
        sdregion::ex2().script({SD_ERR_DEVICE_BUSY});
        brenik::testing::seconds_with_clock(
            [&] { EXPECT_EQ(AppUpdateOptionRomEx2(&port, data.data(), kEx2.region, kRegionSize, 1), SD_ERR_NONE); });
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{1, 1}));

        sdregion::ex().clear();
        sdregion::ex().script({SD_ERR_UNKNOWN});
        brenik::testing::seconds_with_clock(
            [&] { EXPECT_EQ(AppUpdateOptionRomEx(&port, data.data(), kEx.region, kRegionSize, 1), SD_ERR_NONE); });
        EXPECT_EQ(sdregion::ex().reset_words(), (std::vector<SD_UINT16>{1, 1}));
    });
}

// A writer runs while another thread holds the OS layer's critical section.
TEST(RegionWriter, TakesNoLock) {
    on_port(true, [](SDMDevice& port) {
        std::vector<std::uint8_t> data = contents(10);
        sdregion::ex2().script({SD_ERR_NONE});
        ASSERT_EQ(OSSEnterCriticalSection(), 0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            EXPECT_EQ(AppUpdateOptionRomEx2(&port, data.data(), kEx2.region, kRegionSize, 0), SD_ERR_NONE);
            done = true;
        });
        EXPECT_TRUE(brenik::testing::spin_until([&] { return done.load(); }));
        OSSLeaveCriticalSection();
        writer.join();
    });
}

}  // namespace

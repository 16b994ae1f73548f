// The FC binding over the simulated host: registration into the library's
// table (in child processes: the table is process-wide and never shrinks),
// the layout, region reads and writes of each converged family through the
// FC library and the region layer, faults and busy retries on the virtual
// clock, the running firmware's version, the log hand-over and the status
// translation.
#include "morix/fcbkfu.h"
#include "morix/logmessage2.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "sd_region_doubles.h"
#include "test_bkfu_binding_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bkfuhost::Family;
using bkfuhost::kFamilies;
using bkfuhost::kK4x;
using bkfuhost::on_host;
using bkfuhost::port_of;
using bkfuhost::Region;
using Bytes = std::vector<std::uint8_t>;

using bkfuhost::kCbReadFlash;
using bkfuhost::kCbWriteFlash;
using bkfuhost::kDriverBusy;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

std::vector<std::uint32_t> registered_ids() {
    std::vector<std::uint32_t> ids;
    for (std::int32_t i = 0; i < gDeviceUpdateFunctionCount; ++i) ids.push_back(gDeviceUpdateFunctions[i].DeviceID);
    return ids;
}

// --- registration ---------------------------------------------------------------

TEST(BkfuBinding, InitRegistersFiveOnceInOrder) {
    brenik::testing::expect_in_child([] {
        fcBKFUInit();
        fcBKFUInit();
        EXPECT_EQ(registered_ids(), (std::vector<std::uint32_t>{0x8021, 0x8031, 0x8041, 0x2031, 0x8044}));
        const SDeviceUpdateFunctions& e = gDeviceUpdateFunctions[4];
        EXPECT_EQ(e.ReadFlashRegion, &fcBKFUReadFlashRegion);
        EXPECT_EQ(e.WriteFlashRegion, &fcBKFUWriteFlashRegion);
        EXPECT_EQ(e.GetFlashLayoutTable, &fcBKFUGetFlashLayoutTable);
        EXPECT_EQ(e.LogMsg, &fcBKFULogMsg);
        EXPECT_EQ(e.GetRunningFirmwareVersion, &fcBKFUGetRunningFirmwareVersion);
        EXPECT_EQ(g_bkfuLogMsg, nullptr);  // registration is no look-up
    });
}

TEST(BkfuBinding, InitLeavesAnotherRegistrantsEntry) {
    brenik::testing::expect_in_child([] {
        gDeviceUpdateFunctions[0] = SDeviceUpdateFunctions{0x8031, nullptr, nullptr, nullptr, nullptr, nullptr};
        gDeviceUpdateFunctionCount = 1;
        fcBKFUInit();
        EXPECT_EQ(registered_ids(), (std::vector<std::uint32_t>{0x8031, 0x8021, 0x8041, 0x2031, 0x8044}));
        EXPECT_EQ(gDeviceUpdateFunctions[0].ReadFlashRegion, nullptr);
    });
}

TEST(BkfuBinding, InitAppendsNothingPastTheTable) {
    brenik::testing::expect_in_child([] {
        for (int i = 0; i < 97; ++i) gDeviceUpdateFunctions[i].DeviceID = 0x1000u + static_cast<std::uint32_t>(i);
        gDeviceUpdateFunctionCount = 97;
        fcBKFUInit();
        EXPECT_EQ(gDeviceUpdateFunctionCount, BKFU_MAX_DEVICE_ENTRIES);
        EXPECT_EQ(gDeviceUpdateFunctions[97].DeviceID, 0x8021u);
        EXPECT_EQ(gDeviceUpdateFunctions[99].DeviceID, 0x8041u);
        fcBKFUInit();
        EXPECT_EQ(gDeviceUpdateFunctionCount, BKFU_MAX_DEVICE_ENTRIES);
    });
}

// --- layout -------------------------------------------------------------------------

TEST(BkfuBinding, LayoutOfEachFamily) {
    on_host([] {
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(f.serial);
            SDMDevice* port = port_of(f);
            ASSERT_NE(port, nullptr);
            SDM_OPT_ROM_LAYOUT* raw = nullptr;
            std::uint32_t size = 0;
            ASSERT_EQ(fcBKFUGetFlashLayoutTable(port, &raw, &size), 0u);
            const std::unique_ptr<SDM_OPT_ROM_LAYOUT, FreeDeleter> table{raw};
            ASSERT_NE(table, nullptr);
            const std::uint32_t n = table->NoOfRegions;
            EXPECT_EQ(size, 8 * (n + 1));
            std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
            for (std::uint32_t i = 0; i < n; ++i) {
                SDM_OPT_ROM_REGION pair{};
                std::memcpy(&pair, reinterpret_cast<const std::uint8_t*>(raw) + 8 + 8 * i, sizeof pair);
                pairs.emplace_back(pair.Region, pair.Size);
            }
            // The described regions are there, in the description's order
            // after the defaults, with their sizes.
            ASSERT_GE(pairs.size(), std::size(bkfuhost::kAdded));
            const std::size_t first_added = pairs.size() - std::size(bkfuhost::kAdded);
            for (std::size_t i = 0; i < std::size(bkfuhost::kAdded); ++i) {
                EXPECT_EQ(pairs[first_added + i].first, bkfuhost::kAdded[i].code);
                EXPECT_EQ(pairs[first_added + i].second, bkfuhost::kAdded[i].size);
            }
            EXPECT_EQ(pairs.front(), (std::pair<std::uint32_t, std::uint32_t>{0x07, bkfuhost::kBootSize}));
        }
    });
}

TEST(BkfuBinding, LayoutFailures) {
    on_host([] {
        SDMDevice stray = *port_of(kK4x);
        stray.DeviceHandle = 0x7FFF;                                                // no adapter behind this handle
        SDM_OPT_ROM_LAYOUT* table = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(&stray);  // any non-null value
        std::uint32_t size = 99;
        EXPECT_EQ(fcBKFUGetFlashLayoutTable(&stray, &table, &size), 1u);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(size, 0u);

        EXPECT_EQ(fcBKFUGetFlashLayoutTable(nullptr, &table, &size), 1u);
        EXPECT_EQ(fcBKFUGetFlashLayoutTable(port_of(kK4x), nullptr, &size), 1u);
        EXPECT_EQ(fcBKFUGetFlashLayoutTable(port_of(kK4x), &table, nullptr), 1u);
    });
}

// --- reads ------------------------------------------------------------------------------

TEST(BkfuBinding, ReadsGiveFlashBytes) {
    on_host([] {
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(f.serial);
            for (const Region& r : bkfuhost::kAdded) {
                Bytes read(r.size, 0);
                ASSERT_EQ(fcBKFUReadFlashRegion(port_of(f), r.code, r.size, read.data()), 0u);
                EXPECT_EQ(read, bkfuhost::flash_of(f, r)) << r.code;
            }
        }
    });
}

TEST(BkfuBinding, ReadFailuresGiveOneAtOnce) {
    on_host([] {
        SDMDevice* port = port_of(kK4x);
        const Region& region = bkfuhost::kAdded[0];
        Bytes read(region.size, 0xEE);
        // One busy answer fails the read: a retry would have succeeded, and
        // no time passes.
        bksim::inject_status(kK4x.host_no, kCbReadFlash, kDriverBusy, 1);
        std::uint32_t status = 0;
        EXPECT_EQ(brenik::testing::seconds_with_clock(
                      [&] { status = fcBKFUReadFlashRegion(port, region.code, region.size, read.data()); }),
                  0);
        EXPECT_EQ(status, 1u);
        const auto calls = bktest::journal_calls(
            kCbReadFlash, [&] { EXPECT_EQ(fcBKFUReadFlashRegion(port, region.code, region.size, read.data()), 0u); });
        EXPECT_EQ(calls.size(), 1u);

        EXPECT_EQ(fcBKFUReadFlashRegion(port, 0x1234, region.size, read.data()), 1u);           // not in the layout
        EXPECT_EQ(fcBKFUReadFlashRegion(port, region.code, region.size - 1, read.data()), 1u);  // buffer too small
        EXPECT_EQ(fcBKFUReadFlashRegion(nullptr, region.code, region.size, read.data()), 1u);
        EXPECT_EQ(fcBKFUReadFlashRegion(port, region.code, region.size, nullptr), 1u);
    });
}

// --- writes ------------------------------------------------------------------------------

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

TEST(BkfuBinding, WritesLandWithResetHeldOff) {
    on_host([] {
        bksim::clear_reset_log();
        std::uint8_t seed = 1;
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(f.serial);
            const Region& region = bkfuhost::kAdded[1];
            Bytes data = pattern(region.size, seed++);
            sdregion::ex2().clear();
            ASSERT_EQ(fcBKFUWriteFlashRegion(port_of(f), region.code, region.size, data.data()), 0u);
            EXPECT_EQ(bkfuhost::flash_of(f, region), data);
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{1});
        }
        // The flash versions are read anew after each write (sub-code 4);
        // the firmware is never reset (sub-code 1).
        for (const bksim::ResetEntry& e : bksim::reset_log()) EXPECT_NE(e.sub_code, 1u) << e.serial;
    });
}

TEST(BkfuBinding, WriteFaults) {
    on_host([] {
        SDMDevice* port = port_of(kK4x);
        const Region& region = bkfuhost::kAdded[2];
        struct Case {
            const char* name;
            std::uint32_t region;
            int busy;                              // injected busy answers
            std::optional<SDStatusCode> scripted;  // the writer double's answer
            std::uint32_t result;
            std::int64_t seconds;
            bool lands;
        };
        const Case cases[] = {
            {"busy twice", region.code, 2, std::nullopt, 0, 20, true},
            {"written, not activated", region.code, 0, 0x20000100, 1, 0, true},
            {"read-only region", bkfuhost::kReadOnlyRegion, 0, std::nullopt, 1, 0, false},
        };
        std::uint8_t seed = 0x30;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Region target = c.region == bkfuhost::kReadOnlyRegion ? bkfuhost::kAdded[3] : region;
            const Bytes before = bkfuhost::flash_of(kK4x, target);
            Bytes data = pattern(target.size, seed++);
            if (c.busy > 0) bksim::inject_status(kK4x.host_no, kCbWriteFlash, kDriverBusy, c.busy);
            sdregion::ex2().clear();
            if (c.scripted) sdregion::ex2().script({*c.scripted});
            std::uint32_t result = 99;
            const std::int64_t seconds = brenik::testing::seconds_with_clock(
                [&] { result = fcBKFUWriteFlashRegion(port, c.region, target.size, data.data()); });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(seconds, c.seconds);
            EXPECT_EQ(bkfuhost::flash_of(kK4x, target), c.lands ? data : before);
        }
        Bytes data(16);
        EXPECT_EQ(fcBKFUWriteFlashRegion(nullptr, region.code, 16, data.data()), 1u);
        EXPECT_EQ(fcBKFUWriteFlashRegion(port, region.code, 16, nullptr), 1u);
    });
}

// --- running firmware version ---------------------------------------------------------------

TEST(BkfuBinding, RunningFirmwareVersion) {
    struct Case {
        const char* name;
        std::string text;  // up to 32 characters, no terminator at 32
        std::uint32_t result;
        std::uint32_t major, minor, sub;
    };
    const Case cases[] = {
        {"three numbers", "5.06.02", 0, 5, 6, 2},
        {"two numbers", "5.2", 1, 5, 2, 0},
        {"text after the numbers", "11.2.7a (beta)", 0, 11, 2, 7},
        {"no number", "a.b.c", 1, 0, 0, 0},
        {"empty", "", 1, 0, 0, 0},
        {"32 digits", std::string(32, '9'), 1, 0, 0, 0},
        {"beyond 32 bits", "4294967296.1.1", 1, 0, 0, 0},
        {"largest 32-bit number", "4294967295.0.1", 0, 4294967295u, 0, 1},
        {"fills all 32 characters", "1.2." + std::string(28, '3'), 1, 1, 2, 0},
        {"32 characters, no terminator", "1.2.0000000000000000000000000003", 0, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<SDMDevice>();
        ASSERT_LE(c.text.size(), sizeof device->DeviceNodeProperty.FirmwareVersion);
        std::memcpy(device->DeviceNodeProperty.FirmwareVersion, c.text.data(), c.text.size());
        // The byte after the field is not a terminator either.
        device->DeviceNodeProperty.OptionRomVersion[0] = '7';
        std::uint32_t major = 9, minor = 9, sub = 9;
        EXPECT_EQ(fcBKFUGetRunningFirmwareVersion(device.get(), &major, &minor, &sub), c.result);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(sub, c.sub);
    }
    std::uint32_t v = 0;
    SDMDevice device{};
    EXPECT_EQ(fcBKFUGetRunningFirmwareVersion(nullptr, &v, &v, &v), 1u);
    EXPECT_EQ(fcBKFUGetRunningFirmwareVersion(&device, nullptr, &v, &v), 1u);
}

TEST(BkfuBinding, RunningFirmwareVersionOfAPort) {
    on_host([] {
        std::uint32_t major = 0, minor = 0, sub = 0;
        EXPECT_EQ(fcBKFUGetRunningFirmwareVersion(port_of(kK4x), &major, &minor, &sub), 0u);
        EXPECT_EQ(major, 5u);
        EXPECT_EQ(minor, 6u);
        EXPECT_EQ(sub, 2u);
    });
}

// --- log and statuses ----------------------------------------------------------------------

TEST(BkfuBinding, LogLinesAreFinishedText) {
    brenik::testing::expect_in_child([] {
        gTraceLevel = 0x7;
        InitializeLogMessageFile();
        const std::string path = brenik::paths::resolve(messagesfile);
        std::remove(path.c_str());
        fcBKFULogMsg(0, "debug %s%n");
        fcBKFULogMsg(1, "info line");
        fcBKFULogMsg(2, "warning line");
        fcBKFULogMsg(3, "error line");
        fcBKFULogMsg(4, "dropped line");
        fcBKFULogMsg(-1, "dropped too");
        fcBKFULogMsg(0, nullptr);
        const std::string text = brenik::files::read_file(path).value_or("");
        EXPECT_NE(text.find("debug %s%n"), std::string::npos);
        EXPECT_NE(text.find("info line"), std::string::npos);
        EXPECT_NE(text.find("warning line"), std::string::npos);
        EXPECT_NE(text.find("error line"), std::string::npos);
        EXPECT_EQ(text.find("dropped"), std::string::npos);
    });
}

TEST(BkfuBinding, StatusTranslation) {
    // Library status 0 to 40 in order, then 0xFFFFFFFF.
    const MorixStatus expected[] = {
        0,  37, 38, 39, 40, 41, 42, 43, 37, 44, 52, 45, 46, 47, 48, 47, 49, 50, 51, 52, 53,
        54, 55, 56, 57, 58, 59, 37, 37, 37, 37, 37, 37, 37, 60, 61, 37, 37, 37, 37, 37,
    };
    for (std::uint32_t status = 0; status < std::size(expected); ++status)
        EXPECT_EQ(fcBKFUStatusToCNAStatus(status), expected[status]) << status;
    EXPECT_EQ(fcBKFUStatusToCNAStatus(0xFFFFFFFFu), 37u);
    EXPECT_EQ(fcBKFUStatusToCNAStatus(BKFU_SUCCESS), MORIX_SUCCESS);
}

}  // namespace

// Adapter discovery over the simulated host: the record of each port, the
// probe loop over a scripted opener, discovery over a list that still holds
// records, the core rebuild (kept status bits, the alarm, ports that go, an
// FC interface that does not open, the tool list emptied first) and the
// identity of targets that the discovered-target table and the port summary
// report differently. Each case runs in a fresh process on the virtual clock.
#include "morix/api_services.h"
#include "morix/bkfoapi.h"
#include "morix/discovery.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "../src/device_discovery.h"
#include "../src/record_list.h"
#include "legacy_fake.h"

#include "bk_test_host.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "bksim/control.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_diag.h"
#include "bksdm/sd_nvram.h"
#include "bksdm/sd_scsi.h"
#include "bksdm/sd_stats.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::run_in_child;
using brenik::testing::seconds_with_clock;
using morix::legacy::testing::Fake;

constexpr std::uint64_t kCbPortCount = 16;
constexpr std::uint64_t kCbFlashRead = 21;  // this family keeps its NVRAM in flash
constexpr std::uint64_t kCbScsi = 30;
constexpr std::uint64_t kCbDiscTarget = 34;
constexpr std::uint64_t kCbEvents = 35;
constexpr std::uint64_t kCbBeacon = 42;
constexpr std::uint32_t kDriverNotSupported = 27;  // 0x20000066
constexpr std::size_t kEventsEnableAt = 8;
// The answer on which the probe loop waits and asks the same instance again, unlike other
// failures, which it skips at once.
constexpr SDStatusCode kUnsupportedVersion = 0x20000071;

// Runs `body` in a fresh process on the virtual clock, its pauses taken as
// they come; the test fails with any EXPECT of the body. Returns what the
// process logged (standard output and error).
std::string in_fresh_process(const std::function<void()>& body) {
    // The virtual clock is switched on before the body, so pauses in discovery cost no real time.
    // The child also keeps the lists, the option and the simulated host of one case away from the
    // next.
    const auto result = run_in_child([&] {
        brenik::timeseam::enable_virtual();
        {
            // The follower has to live as long as the body, since it moves the clock on when code
            // pauses; the inner scope ends it before the result is taken.
            const brenik::testing::ClockFollower clock;
            body();
        }
        // Failed expectations are noted in the child's memory only, so the exit code has to carry
        // them to the parent.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    return result.stdout_text + result.stderr_text;
}

// Counts matches that do not overlap. The part must not be empty, because the search resumes
// part.size() characters further on and would stay at the same place.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

void use_fresh_host(const json& description) {
    bktest::use_host(description);
    bksim::reset_state();
}

// The pointers are good only until the list is emptied or rebuilt, so callers collect them again
// after each rebuild.
std::vector<const SDMDevice*> core_records() {
    std::vector<const SDMDevice*> records;
    for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next) records.push_back(d);
    return records;
}

// Keeps the order of the list and does not sort, so a record added again at the tail shows up
// last.
std::vector<std::uint32_t> instances_listed() {
    std::vector<std::uint32_t> instances;
    for (const SDMDevice* d : core_records()) instances.push_back(d->DeviceNumber);
    return instances;
}

// Compares padding bytes too, so the record read for comparison is zeroed in full before the
// library fills it.
template <class Record>
bool same_bytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Highest byte first, as the records store it: 0x010200 becomes 01, 02, 00.
std::array<std::uint8_t, 3> port_id_bytes(std::uint32_t id) {
    return {static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

// ---- The records of the built-in host ------------------------------------

// What the library answers now for the port, beside what discovery kept.
void expect_record_as_read(const SDMDevice& d) {
    // Asks the library again through the handle that the record keeps open, so the check needs a
    // record whose port has not been closed.
    const int h = d.DeviceHandle;
    CHIPPROPERTY chip{};
    DRIVERPROPERTY driver{};
    DEVICENODEPROPERTY node{};
    DEVICEPORTPROPERTY port{};
    ASSERT_EQ(SDGetHbaDeviceChipProperty(h, &chip), SD_ERR_NONE);
    ASSERT_EQ(SDGetHbaDeviceDriverProperty(h, &driver), SD_ERR_NONE);
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(h, &node), SD_ERR_NONE);
    ASSERT_EQ(SDGetHbaDevicePortProperty(h, 0, &port), SD_ERR_NONE);
    EXPECT_TRUE(same_bytes(chip, d.DeviceChipProperty));
    EXPECT_TRUE(same_bytes(driver, d.DeviceDriverProperty));
    EXPECT_TRUE(same_bytes(node, d.DeviceNodeProperty));
    EXPECT_TRUE(same_bytes(port, d.DevicePortProperty));
    std::array<std::uint8_t, SDM_NVRAM_SIZE> initial{};
    std::array<std::uint8_t, SDM_NVRAM_SIZE> current{};
    // The third argument picks the image: 2 reads the initial one and 1 the current one.
    ASSERT_EQ(SDGetNVRam(h, 0, 2, initial.data(), SDM_NVRAM_SIZE), SD_ERR_NONE);
    ASSERT_EQ(SDGetNVRam(h, 0, 1, current.data(), SDM_NVRAM_SIZE), SD_ERR_NONE);
    EXPECT_EQ(std::memcmp(initial.data(), d.DeviceInitialNVRAM, SDM_NVRAM_SIZE), 0);
    EXPECT_EQ(std::memcmp(current.data(), d.DeviceCurrentNVRAM, SDM_NVRAM_SIZE), 0);
    std::uint32_t beacon = 0;
    ASSERT_EQ(SDGetBeaconControl(h, &beacon), SD_ERR_NONE);
    EXPECT_EQ(d.DeviceBeaconState, beacon);
    NVMEHOSTINFO nvme{};
    // A port may refuse this query. The record must then hold zeros, so whatever a failed call
    // left in the buffer is cleared before the comparison.
    if (SDGetNVMeHostInfo(h, 0, &nvme) != SD_ERR_NONE) nvme = NVMEHOSTINFO{};
    EXPECT_TRUE(same_bytes(nvme, d.DeviceNVMeHostInfo));
    STATISTICS stats{};
    // Equality holds only while the counters stand still between discovery and this second read.
    ASSERT_EQ(SDGetStatistics(h, 0, &stats), SD_ERR_NONE);
    EXPECT_TRUE(same_bytes(stats, d.DeviceStatistics));
    EXPECT_EQ(d.DeviceOriginTag, 'U');
    // No failover in this system, events on.
    EXPECT_EQ(d.DeviceFlags, SDM_FLAG_EVENTS_ENABLED);
}

TEST(BuiltInHost, ARecordPerPortInInstanceOrder) {
    const std::string log = in_fresh_process([] {
        bksim::use_default_description();
        bksim::reset_state();
        // Every callback is journaled here, and the event registrations are picked out per port
        // further down.
        const auto calls = bktest::journal_calls(0, [] { EXPECT_EQ(CoreInitializeDevices(), 0); });
        const auto ports = bksim::ports();
        const auto records = core_records();
        ASSERT_EQ(records.size(), ports.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(records[i]->DeviceNumber, i);
            EXPECT_EQ(std::memcmp(records[i]->DevicePortProperty.WWN, ports[i].wwpn, 8), 0);
            expect_record_as_read(*records[i]);
            // Its events were registered with the driver.
            EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                    [&](const bksim::JournalEntry& e) {
                                        return e.callback_id == kCbEvents && e.host_no == ports[i].host_no &&
                                               e.head.at(kEventsEnableAt) == 1;
                                    }),
                      1);
        }
        // The built-in host's targets were discovered.
        EXPECT_GT(records[0]->DeviceTargetList.Count, 0u);
    });
    // Counted in the parent from the child's captured output, one line for each port of the host.
    EXPECT_EQ(count_of(log, "Info: HBA has **No** failover capabilities..."), bksim::ports().size()) << log;
}

TEST(BuiltInHost, WithoutTargetDiscoveryNoTargetIsAsked) {
    in_fresh_process([] {
        bksim::use_default_description();
        bksim::reset_state();
        // Has to be set before discovery runs. The child's end discards the change, so other cases
        // keep the default.
        CoreSetTargestLUNDiscoveryOption(0);
        const auto calls = bktest::journal_calls(0, [] { CoreInitializeDevices(); });
        // Neither the table, nor SCSI, nor the name pass.
        for (const auto& e : calls) {
            EXPECT_NE(e.callback_id, kCbScsi);
            EXPECT_NE(e.callback_id, kCbDiscTarget);
        }
        const auto records = core_records();
        EXPECT_EQ(records.size(), bksim::ports().size());
        // The ports still get their records; only the target lists stay empty.
        for (const SDMDevice* d : records) EXPECT_EQ(d->DeviceTargetList.Count, 0u);
    });
}

// ---- Failing queries while a record is made ------------------------------

// Two ports whose models do and do not carry the beacon error mark.
json two_models_host() {
    // BK2312-A contains 23 and BK2772-B does not, which is why the beacon case expects one logged
    // line over the two ports although the query fails on both.
    return bktest::host(json::array(
        {bktest::adapter("S1", 0x2261, json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1)}))}),
                         {{"model", "BK2312-A"}}),
         bktest::adapter("S2", 0x2261, json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(2)}))}),
                         {{"model", "BK2772-B"}})}));
}

TEST(RecordCreation, AFailingQueryLeavesItsPartZero) {
    struct Case {
        const char* name;
        std::uint64_t callback;
        // A count of 1 fails a single driver call. The flash case uses 1000 so that the failures
        // outlast all the reads that discovery makes for the two images.
        int times_per_port;  // failures injected
        const char* logged;
        // For the flash case, two images on each of two ports make 4 lines; for the events, one
        // line per port makes 2.
        std::size_t lines;  // over both ports
        std::function<bool(const SDMDevice&)> part_zero;
    };
    // Both images must be zero, so a partly read image left in the record would fail the case.
    const auto nvram_zero = [](const SDMDevice& d) {
        const std::array<std::uint8_t, SDM_NVRAM_SIZE> zero{};
        return std::memcmp(d.DeviceInitialNVRAM, zero.data(), zero.size()) == 0 &&
               std::memcmp(d.DeviceCurrentNVRAM, zero.data(), zero.size()) == 0;
    };
    const Case cases[] = {
        // Logged only for the model with "23" in it.
        {"beacon", kCbBeacon, 1, "Info: SDGetBeaconControl failed (0x20000066)", 1,
         [](const SDMDevice& d) { return d.DeviceBeaconState == 0; }},
        {"flash not readable", kCbFlashRead, 1000, "Info: SDGetNVRam failed (0x", 4, nvram_zero},
        {"events", kCbEvents, 1, "Info: SDEnableAen failed (0x20000066)", 2,
         [](const SDMDevice& d) { return (d.DeviceFlags & SDM_FLAG_EVENTS_ENABLED) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = in_fresh_process([&] {
            use_fresh_host(two_models_host());
            // Opened first, so that only discovery's own queries fail.
            const bktest::OpenPorts opened;
            ASSERT_EQ(opened.size(), 2u);
            // The status is injected on each of the two hosts separately, so the count applies per
            // port.
            for (std::uint64_t host_no : {1, 2})
                bksim::inject_status(host_no, c.callback, kDriverNotSupported, c.times_per_port);
            CoreInitializeDevices();
            const auto records = core_records();
            // A failing query costs the port only the part concerned: both records are still made
            // and listed.
            ASSERT_EQ(records.size(), 2u);
            for (const SDMDevice* d : records) EXPECT_TRUE(c.part_zero(*d));
        });
        EXPECT_EQ(count_of(log, c.logged), c.lines) << log;
    }
}

TEST(RecordCreation, FailoverCapabilityOfTheDriver) {
    struct Case {
        const char* name;
        // When false, the capability query itself fails, which discovery reports as unknown, a
        // different outcome from a driver that answers with no capability.
        bool handle_known;
        std::uint32_t driver_attributes;
        const char* logged;
        std::uint32_t failover_flags;
        // The paths are asked for only when the driver reports failover; in the other two cases
        // the request must not appear in the journal.
        bool paths_asked;
    };
    const Case cases[] = {
        {"query fails", false, 0, "Info: HBA has **Unknown** failover capabilities...", 0, false},
        {"none", true, 0, "Info: HBA has **No** failover capabilities...", 0, false},
        {"LUN level", true, morix::legacy::kLunLevelFailover, "Info: HBA has Lun-Level failover capabilities...",
         SDM_FLAG_LUN_FAILOVER, true},
    };
    // All the cases share one host with one target, so differences in the outcome come from the
    // driver's answer alone.
    const json remote = {
        {"kind", "scsi_target"}, {"wwnn", bktest::wwn(0x50, 1)}, {"wwpn", bktest::wwn(0x51, 1)}, {"port_id", 0x010200}};
    const json host = bktest::host(json::array({bktest::adapter(
        "S1", 0x2261,
        json::array({bktest::function(
            0x41, 0, 0, json::array({bktest::phys_port(1, {{"remote_ports", json::array({remote})}})}))}))}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = in_fresh_process([&] {
            use_fresh_host(host);
            Fake fake;
            fake.add_record(0, "bkafc10").drvr_attr = c.driver_attributes;
            fake.handle_known = c.handle_known;
            fake.handle_index = 0;
            CoreInitializeDevices();
            const auto records = core_records();
            ASSERT_EQ(records.size(), 1u);
            // The mask leaves out the events bit and keeps both failover bits, so the LUN-level
            // case also proves that the target-level bit stays clear.
            EXPECT_EQ(records[0]->DeviceFlags & (SDM_FLAG_LUN_FAILOVER | SDM_FLAG_TARGET_FAILOVER), c.failover_flags);
            const bool paths_asked =
                std::any_of(fake.journal.begin(), fake.journal.end(),
                            [](const morix::legacy::testing::Request& r) { return r.command == FO_CC_GET_PATHS; });
            EXPECT_EQ(paths_asked, c.paths_asked);
        });
        EXPECT_EQ(count_of(log, c.logged), 1u) << log;
        // The failed query is logged once when the handle is unknown and not at all otherwise.
        EXPECT_EQ(count_of(log, "ISDFoGetFoCapability failed (0x20000065)"), c.handle_known ? 0u : 1u);
    }
}

// ---- The probe loop ------------------------------------------------------

// (instance, times asked) runs, in order.
std::vector<std::uint32_t> probes(std::initializer_list<std::pair<std::uint32_t, int>> runs) {
    // Unrolls the runs into the flat order of calls: {0, 7} followed by {1, 1} gives seven zeros
    // and then a one.
    std::vector<std::uint32_t> asked;
    for (const auto& [instance, times] : runs) asked.insert(asked.end(), static_cast<std::size_t>(times), instance);
    return asked;
}

TEST(ProbeLoop, WhatEachInstanceAnswers) {
    struct Case {
        const char* name;
        std::map<std::uint32_t, SDStatusCode> answers;  // instead of opening
        std::vector<std::uint32_t> asked;
        std::vector<std::uint32_t> listed;
        // Virtual time spent waiting. Six retries take 30 seconds, that is 5 for each, and two
        // such runs take 60.
        std::int64_t seconds;
        std::vector<std::string> logged;
    };
    // The retries are shared by neighbouring instances. When 0 has used all six, it has been asked
    // seven times, and 1, with the same answer, is asked just once. Any instance that opens renews
    // them: with 1 open in between, 2 is again asked seven times. In the cases that get as far as
    // instance 3, it does not exist on the three-port host and ends the probe.
    const Case cases[] = {
        {"every port opens, then the end",
         {},
         probes({{0, 1}, {1, 1}, {2, 1}, {3, 1}}),
         {0, 1, 2},
         0,
         {"Debug: Found Brenik HBA - instance (2)"}},
        {"the end ends the probe", {{1, SD_ERR_DEVICE_NOT_FOUND}}, probes({{0, 1}, {1, 1}}), {0}, 0, {}},
        {"retried six times, then the next is skipped at once",
         {{0, kUnsupportedVersion}, {1, kUnsupportedVersion}},
         probes({{0, 7}, {1, 1}, {2, 1}, {3, 1}}),
         {2},
         30,
         {"Info: Found *UNSUPPORTED* Brenik HBA - instance (0) -- Please check the README file for supported adapters "
          "and driver versions.",
          "Info: Found *UNSUPPORTED* Brenik HBA - instance (1) --"}},
        {"an instance that opens renews the retries",
         {{0, kUnsupportedVersion}, {2, kUnsupportedVersion}},
         probes({{0, 7}, {1, 1}, {2, 7}, {3, 1}}),
         {1},
         60,
         {"Found *UNSUPPORTED* Brenik HBA - instance (2)"}},
        {"another failure is skipped",
         {{1, SD_ERR_UNKNOWN}},
         probes({{0, 1}, {1, 1}, {2, 1}, {3, 1}}),
         {0, 2},
         0,
         {"Error: Unable to open Brenik HBA - instance (1) (0x20000075) (", ") - skipping"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = in_fresh_process([&] {
            use_fresh_host(bktest::three_port_host());
            std::vector<std::uint32_t> asked;
            // Stands between the loop and the library. A scripted instance gets its answer without
            // being opened and its handle is left untouched; the others are really opened.
            const morix::inventory::InstanceOpener open = [&](std::uint32_t instance, int* handle) {
                // Noted before the answer is chosen, so repeated tries of one instance are counted
                // as well.
                asked.push_back(instance);
                const auto scripted = c.answers.find(instance);
                return scripted != c.answers.end() ? scripted->second : SDOpenDevice(instance, handle);
            };
            int result = -1;
            // Measures the virtual clock, so the expected seconds are exact and the case does not
            // really wait.
            EXPECT_EQ(seconds_with_clock([&] { result = morix::inventory::initialize_devices(open); }), c.seconds);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(asked, c.asked);
            EXPECT_EQ(instances_listed(), c.listed);
        });
        // Each line must appear exactly once, which also shows that the retries do not repeat the
        // message.
        for (const std::string& line : c.logged) EXPECT_EQ(count_of(log, line), 1u) << line << "\n" << log;
    }
}

TEST(ProbeLoop, OverAListThatHoldsRecordsAddsOnlyTheMissingPorts) {
    const std::string log = in_fresh_process([] {
        use_fresh_host(bktest::three_port_host());
        CoreInitializeDevices();
        ASSERT_EQ(GetDeviceList()->Count, 3u);
        // Port 2 leaves the list (its handle closed); a second discovery
        // brings it back at the tail and closes the others' second opens.
        SDMDevice* second = GetDeviceList()->Head->Next;
        // The record has to leave the list before it is deleted, or the list would go on pointing
        // at freed memory.
        morix::inventory::unlink(*GetDeviceList(), second);
        ASSERT_EQ(DeleteDevice(second), 0u);
        ASSERT_EQ(GetDeviceList()->Count, 2u);
        CoreInitializeDevices();
        // Instance 1 is the one that was taken out, and it now comes last. After such a partial
        // discovery the list order is no longer the instance order.
        EXPECT_EQ(instances_listed(), (std::vector<std::uint32_t>{0, 2, 1}));
        // Every handle closed once the list is emptied: the library unloaded,
        // so the next use enumerates the ports again.
        const auto enumerations = [] {
            // Counts how often the driver is asked for its ports. While some handle is open, the
            // library answers from what it has loaded and the count is 0.
            return bktest::journal_calls(kCbPortCount, [] { EXPECT_EQ(SDGetNumberOfAdapters(), 3u); }).size();
        };
        EXPECT_EQ(enumerations(), 0u);
        RemoveAllDevicesFromDeviceList();
        // If the second discovery had left one of its duplicate opens behind, the library would
        // still be loaded and this count would be 0 too.
        EXPECT_EQ(enumerations(), 1u);
    });
    EXPECT_EQ(count_of(log, "Warning: Duplicate device found: Instance = ("), 2u) << log;
    EXPECT_EQ(count_of(log, "Duplicate device found: Instance = (0)"), 1u);
    EXPECT_EQ(count_of(log, "Duplicate device found: Instance = (2)"), 1u);
}

// ---- The core rebuild ----------------------------------------------------

struct Alarm {
    // The members follow the order of the callback's arguments, so {0, 1, 0, 0} reads as instance
    // 0, kind 1, status 0 and extra 0.
    std::uint32_t instance;
    std::uint32_t kind;
    std::uint32_t status;
    std::int64_t extra;
    bool operator==(const Alarm&) const = default;
};
// A global, because the callback is a plain function with no argument through which an object
// could be handed to it.
std::vector<Alarm> g_alarms;
void take_alarm(std::uint32_t instance, std::uint32_t kind, std::uint32_t status, std::int64_t extra) {
    g_alarms.push_back({instance, kind, status, extra});
}

// The alarms raised while it lives, through the unified API's table.
class AlarmCatcher {
public:
    // Takes slot 0 of the table and empties the shared vector, so only one catcher may be alive at
    // a time.
    AlarmCatcher() {
        g_alarms.clear();
        gAlarmCallbacks[0] = take_alarm;
    }
    ~AlarmCatcher() { gAlarmCallbacks[0] = nullptr; }
    // A copy would clear the slot when destroyed, while the original was still expected to catch
    // alarms.
    AlarmCatcher(const AlarmCatcher&) = delete;
    AlarmCatcher& operator=(const AlarmCatcher&) = delete;
    const std::vector<Alarm>& alarms() const { return g_alarms; }
};

// The function numbers follow the position in the list, while the port names follow the given
// number. With {1, 3}, port 3 therefore becomes instance 1.
json ports_host(std::initializer_list<std::uint32_t> ports) {
    json functions = json::array();
    int fn = 0;
    for (std::uint32_t n : ports)
        functions.push_back(bktest::function(0x41, 0, fn++, json::array({bktest::phys_port(n)})));
    return bktest::host(json::array({bktest::adapter("S1", 0x2261, functions)}));
}

TEST(CoreRebuild, KeepsTwoStatusBitsAndRaisesOneAlarm) {
    in_fresh_process([] {
        use_fresh_host(ports_host({1, 2, 3}));
        CoreInitializeDevices();
        // Created after the first discovery, so only alarms raised by the rebuild are collected.
        const AlarmCatcher catcher;
        SDMDevice* d = GetDeviceList()->Head;
        ASSERT_NE(d, nullptr);
        // Only the bits of 0x1001 survive a rebuild: 0x0209 keeps 0x0001, 0x1002 keeps 0x1000, and
        // the word with all bits set keeps exactly 0x1001.
        const std::uint32_t words[] = {0x0209, 0x1002, 0xFFFFFFFF};
        for (std::uint32_t word : words) {
            ASSERT_NE(d, nullptr);
            d->DeviceStatusFlags = word;
            d = d->Next;
        }
        EXPECT_EQ(CoreReinitializeDevices(1), 0);
        // The rebuild makes new records, so d and the other old pointers are dead and the list is
        // read afresh.
        const auto records = core_records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0]->DeviceStatusFlags, 0x0001u);
        EXPECT_EQ(records[1]->DeviceStatusFlags, 0x1000u);
        EXPECT_EQ(records[2]->DeviceStatusFlags, 0x1001u);
        // One alarm covers the whole rebuild, although three ports were rebuilt and all of them
        // had bits to keep.
        EXPECT_EQ(catcher.alarms(), (std::vector<Alarm>{{0, 1, 0, 0}}));
    });
}

TEST(CoreRebuild, APortThatWentIsOnlyLogged) {
    const std::string log = in_fresh_process([] {
        use_fresh_host(ports_host({1, 2, 3}));
        CoreInitializeDevices();
        const AlarmCatcher catcher;
        // The tail is port 3, which is instance 2 before the rebuild.
        GetDeviceList()->Tail->DeviceStatusFlags = 0x1001;
        // The rebuild closes every port, so the library loads the new host.
        bktest::use_host(ports_host({1, 3}));
        EXPECT_EQ(CoreReinitializeDevices(1), 0);
        const auto records = core_records();
        ASSERT_EQ(records.size(), 2u);
        // Port 3 is instance 1 now and still keeps its bits.
        EXPECT_EQ(records[1]->DeviceNumber, 1u);
        // The bits follow the port's identity and not its instance number. Matching by number
        // would have given this record the state of port 2, which was instance 1 before.
        EXPECT_EQ(records[1]->DeviceStatusFlags, 0x1001u);
        EXPECT_EQ(catcher.alarms(), (std::vector<Alarm>{{0, 1, 0, 0}}));
    });
    // The missing port is logged under its old number, 1, even though another port holds that
    // number now.
    EXPECT_EQ(count_of(log, "Debug: DeviceStatePersist: Cannot find HBA - instance ("), 1u) << log;
    EXPECT_EQ(count_of(log, "DeviceStatePersist: Cannot find HBA - instance (1) to maintain"), 1u);
}

TEST(CoreRebuild, AnFcInterfaceThatDoesNotOpenLeavesTheListEmpty) {
    const std::string log = in_fresh_process([] {
        use_fresh_host(ports_host({1, 2}));
        CoreInitializeDevices();
        const AlarmCatcher catcher;
        ASSERT_EQ(GetDeviceList()->Count, 2u);
        // The count of 1048576 failures is far above the number of instances probed, so none of
        // the opens gets through.
        bksim::fail_interface_open("bknativefc", 1 << 20);
        // The rebuild answers 0 even though no port came back, so a caller has to look at the list
        // to notice that it is empty.
        EXPECT_EQ(CoreReinitializeDevices(1), 0);
        bksim::clear_injections();
        EXPECT_EQ(GetDeviceList()->Count, 0u);
        EXPECT_TRUE(catcher.alarms().empty());
    });
    // Every instance number probed, none opened.
    EXPECT_EQ(count_of(log, ") - skipping"), 4096u);
    EXPECT_EQ(count_of(log, "Error: Unable to open Brenik HBA - instance (4095) (0x20000075)"), 1u);
    // One line for each of the two ports that were listed before, since neither has a new record
    // to carry its state to.
    EXPECT_EQ(count_of(log, "DeviceStatePersist: Cannot find HBA"), 2u);
}

TEST(CoreRebuild, EmptiesTheToolListFirst) {
    const std::string log = in_fresh_process([] {
        use_fresh_host(ports_host({1, 2, 3}));
        // The inventory rebuild fills both lists; the tool list's copies
        // share the targets that the core rebuild frees.
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        ASSERT_EQ(GetMyDeviceList()->Count, 3u);
        // The tool list must be emptied before the core records go; otherwise its copies would
        // keep pointers to targets that have been freed.
        EXPECT_EQ(CoreReinitializeDevices(1), 0);
        EXPECT_EQ(GetMyDeviceList()->Count, 0u);
        EXPECT_EQ(GetMyDeviceList()->Head, nullptr);
        EXPECT_EQ(GetMyDeviceList()->Tail, nullptr);
        EXPECT_EQ(GetDeviceList()->Count, 3u);
        // An empty tool list is left as it is.
        EXPECT_EQ(CoreReinitializeDevices(1), 0);
    });
    // Two core rebuilds run but only one line appears, because the second finds the tool list
    // already empty. The number logged is the count before the emptying.
    EXPECT_EQ(count_of(log, "Debug: CoreReinitializeDevices: Emptying tool device list ("), 1u) << log;
    EXPECT_EQ(count_of(log, "CoreReinitializeDevices: Emptying tool device list (3 devices)"), 1u);
}

// ---- Target identity -----------------------------------------------------

TEST(TargetIdentity, EachTargetKeepsItsOwnTriple) {
    // The table: a null entry first, then a target whose table entry gives
    // other target and loop ids than its summary entry; a second target is
    // in the summary only.
    const std::string tabled_wwnn = bktest::wwn(0x50, 1), tabled_wwpn = bktest::wwn(0x51, 1);
    const std::string summary_wwnn = bktest::wwn(0x50, 2), summary_wwpn = bktest::wwn(0x51, 2);
    // The first target has ids 1 and 0x82 here but 7 and 0x97 in the table below, so the ids that
    // end up in the record tell which source was used.
    const json remotes = json::array({{{"kind", "scsi_target"},
                                       {"wwnn", tabled_wwnn},
                                       {"wwpn", tabled_wwpn},
                                       {"port_id", 0x010200},
                                       {"target_id", 1},
                                       {"loop_id", 0x82}},
                                      {{"kind", "scsi_target"},
                                       {"wwnn", summary_wwnn},
                                       {"wwpn", summary_wwpn},
                                       {"port_id", 0x010300},
                                       {"target_id", 5},
                                       {"loop_id", 0x85}}});
    // The null entry stands first, so discovery has to step over it and read on; stopping there
    // would lose the table's ids for the first target.
    const json table = json::array({{{"wwpn", bktest::wwn(0x52, 9)}, {"wwnn", "00:11:22:33:00:55:66:77"}},
                                    {{"wwpn", tabled_wwpn}, {"target_id", 7}, {"loop_id", 0x97}}});
    const json port = bktest::phys_port(1, {{"remote_ports", remotes}, {"target_table", table}});
    const json host = bktest::host(
        json::array({bktest::adapter("S1", 0x2261, json::array({bktest::function(0x41, 0, 0, json::array({port}))}))}));
    in_fresh_process([&] {
        use_fresh_host(host);
        CoreInitializeDevices();
        const auto records = core_records();
        ASSERT_EQ(records.size(), 1u);
        // The tabled target is reported by both sources and must still be listed once, and the
        // null entry must not be listed at all.
        ASSERT_EQ(records[0]->DeviceTargetList.Count, 2u);
        struct Expected {
            std::array<std::uint8_t, 8> wwnn;
            std::array<std::uint8_t, 8> wwpn;
            std::uint32_t port_id;
            std::uint16_t target_id;
            std::uint16_t loop_id;
        };
        // Listed in the order that discovery must produce: the target from the table first, then
        // the one known only from the summary.
        const Expected expected[] = {
            {bktest::wwn_bytes(0x50, 1), bktest::wwn_bytes(0x51, 1), 0x010200, 7, 0x97},  // the table's values
            {bktest::wwn_bytes(0x50, 2), bktest::wwn_bytes(0x51, 2), 0x010300, 5, 0x85},  // the summary's
        };
        const SDMTarget* t = records[0]->DeviceTargetList.Head;
        for (const Expected& e : expected) {
            // Stops the case if the list is shorter than expected, before the null pointer would
            // be followed.
            ASSERT_NE(t, nullptr);
            const DISCTARGETPROPERTY& p = t->DiscTargetProperty;
            EXPECT_EQ(std::memcmp(p.NodeWWN, e.wwnn.data(), 8), 0);
            EXPECT_EQ(std::memcmp(p.PortWWN, e.wwpn.data(), 8), 0);
            EXPECT_EQ(std::memcmp(p.PortID, port_id_bytes(e.port_id).data(), 3), 0);
            EXPECT_EQ(p.TargetID, e.target_id);
            EXPECT_EQ(p.LoopID, e.loop_id);
            t = t->Next;
        }
    });
}

}  // namespace

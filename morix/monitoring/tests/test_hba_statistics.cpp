// Port statistics over the simulated host: rates from the port's counting
// against its previous reading (wraps, a clock standing or going back, the
// wait within one second, a failed read), the counter resets and their
// twelve-hour stamps, the option table with its checks, and the CSV line.
#include "morix/hba.h"

#include "hbasampling.h"

#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "../../diagnostics/tests/console_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using morix::monitoring::PreviousReading;
using morix::monitoring::rates_since;
using vhtest::on_view_host;

constexpr std::uint32_t kPort = 1;
// Failures are injected and calls are journalled by callback number, so these values decide which
// driver request a test disturbs or recognises.
constexpr std::uint64_t kCbStatistics = 37;
constexpr std::uint64_t kCbResetStatistics = 61;
constexpr std::uint64_t kCbEventFetch = 36;
constexpr std::uint32_t kDriverFailure = 9;  // the library's 0x2000006d
// The two rates are chosen so that ten seconds of counting give 10,000 I/Os and 5,000 MB. The
// latter is 5,242,880,000 bytes, above the 4,294,967,295 that 32 bits can hold.
constexpr std::uint32_t kIoPerSecond = 1000;
constexpr std::uint32_t kMegabytesPerSecond = 500;

// One port counting 1,000 I/Os and 500 MB a second, with fixed error counts.
json counting_host() {
    // The error counts stand still while the I/O and megabyte counts grow with the clock. A test
    // can therefore expect 3, 4 and 5 after however many seconds, until a reset.
    const json counters = {{"ControllerErrorCount", 3}, {"DeviceErrorCount", 4}, {"TotalLipResets", 5}};
    const json rates = {{"TotalIoCount", kIoPerSecond}, {"TotalMBytes", kMegabytesPerSecond}};
    return adapter_host("S1", {bktest::phys_port(kPort, {{"statistics", counters}, {"statistics_rate", rates}})});
}

SDMDevice& port() { return vhtest::port(kPort); }

// Seconds since the epoch of a UTC time of day on 13 December 2026.
std::int64_t december_13_utc(int hour, int minute) {
    // The zeroed structure leaves the seconds at 0. Years count from 1900 and months from 0, so 11
    // is December, and timegm reads the fields as UTC whatever the time zone of the process.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = hour;
    t.tm_min = minute;
    return ::timegm(&t);
}

// The option table as loaded, put back after each test that changes it.
class StatisticsOptions : public ::testing::Test {
protected:
    // The table is a global that stores and default resets change in place. It is copied whole,
    // byte for byte, so a test cannot pass its values on to the next one.
    void SetUp() override { std::memcpy(saved_, UserHBAStatTable, sizeof saved_); }
    void TearDown() override { std::memcpy(UserHBAStatTable, saved_, sizeof saved_); }

    // Returns the text of an option and drops the numeric result of the lookup. The buffer starts
    // uninitialised, so the name must be one for which the lookup fills it.
    static std::string value(const char* name) {
        char buffer[USER_HBA_STAT_VALUE_SIZE];
        GetStatisticsUserConfig(name, buffer);
        return buffer;
    }

private:
    UserHBAStatEntry saved_[USER_HBA_STAT_ROWS];
};

// ---- The pure step -----------------------------------------------------------

TEST(StatisticsRates, DifferencesWrapAndTimeMustPass) {
    // One call of rates_since: the previous reading, the new counters and the time go in, the two
    // rates come out. The advanced flag says whether the new reading replaces the previous one.
    struct Case {
        const char* name;
        PreviousReading previous;
        std::uint32_t io, megabytes;
        std::int64_t now;
        std::uint64_t iops, bps;
        bool advanced;
    };
    constexpr std::int64_t t = 1'700'000'000;
    // Poll times are kept in 32 bits while the clock is 64 bits wide, so expected times are
    // narrowed in the same way before they are compared.
    const auto at = [](std::int64_t s) { return static_cast<std::uint32_t>(s); };
    // Counters are subtracted modulo 2^32 and divided by whole seconds. From 0xFFFFFFFB to 5 is 10
    // operations, so 1 a second over 10 s; from 0xFFFFFFF0 to 0x10 is 32 MB, so 16 MB a second
    // over 2 s. Nine operations in 10 s round down to 0, and 3,400,000,000 over 1,700,000,000 s
    // from the epoch give 2.
    const Case cases[] = {
        {"ten seconds", {1000, 100, at(t)}, 11000, 600, t + 10, 1000, 50 * 1'048'576, true},
        {"5,000 MB in 10 s: 64-bit bytes", {0, 0, at(t)}, 0, 5000, t + 10, 0, 524'288'000, true},
        {"the I/O counter wrapped", {0xFFFFFFFBu, 0, at(t)}, 5, 0, t + 10, 1, 0, true},
        {"the megabyte counter wrapped", {0, 0xFFFFFFF0u, at(t)}, 0, 0x10, t + 2, 0, 0x20ull * 1'048'576 / 2, true},
        {"a fraction of an operation per second", {0, 0, at(t)}, 9, 0, t + 10, 0, 0, true},
        {"within the same second", {1, 2, at(t)}, 500, 500, t, 0, 0, false},
        {"the clock went back", {1, 2, at(t)}, 500, 500, t - 5, 0, 0, false},
        {"first reading: whole counters over the epoch", {0, 0, 0}, 3'400'000'000u, 0, t, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // rates_since updates the previous reading in place, so it gets a copy and the original
        // stays available for the comparison below.
        PreviousReading previous = c.previous;
        STATISTICS reading{};
        reading.IOCount = c.io;
        reading.MegabyteCount = c.megabytes;
        const auto rates = rates_since(previous, reading, c.now);
        EXPECT_EQ(rates.iops, c.iops);
        EXPECT_EQ(rates.bps, c.bps);
        EXPECT_EQ(rates.advanced, c.advanced);
        // Once time has passed, the raw counters and the new time become the next starting point.
        // Otherwise all three must stay, or the operations counted in between would be missing
        // from the next rate.
        if (c.advanced) {
            EXPECT_EQ(previous.io_count, c.io);
            EXPECT_EQ(previous.megabyte_count, c.megabytes);
            EXPECT_EQ(previous.poll_time, at(c.now));
        } else {
            EXPECT_EQ(previous.io_count, c.previous.io_count) << "the previous reading stays";
            EXPECT_EQ(previous.megabyte_count, c.previous.megabyte_count);
            EXPECT_EQ(previous.poll_time, c.previous.poll_time);
        }
    }
}

// ---- Readings -------------------------------------------------------------------

TEST(HBAStatistics, RatesFollowThePortsCounting) {
    on_view_host(counting_host(), [] {
        use_utc();
        SDMDevice& device = port();
        // Taken before the reading and compared with the poll time the reading stores, so the
        // clock must not move between the two.
        const std::int64_t first_at = brenik::timeseam::now();
        HBAStatisticsResult* record = GetHBAStatistics(&device);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record, gGetStatDataStatNewEntry);
        // The first reading divides the whole counters by the epoch's seconds.
        EXPECT_EQ(record->IOPS, 0u);
        // Both rates round down to 0 because a few seconds of counting are divided by well over a
        // billion seconds. The reading still counts as one, which the stored poll time shows.
        EXPECT_EQ(record->BPS, 0u);
        EXPECT_EQ(device.LastPollTime, static_cast<std::uint32_t>(first_at));

        // Ten seconds add 10,000 I/Os and 5,000 MB, which divide back to the configured 1,000 I/Os
        // and 500 MB, or 524,288,000 bytes, a second.
        brenik::timeseam::advance(std::chrono::seconds(10));
        record = GetHBAStatistics(&device);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Status, 0);
        EXPECT_EQ(g_HBAStatisticsResult, 0);
        EXPECT_EQ(record->IOPS, kIoPerSecond);
        // 5,000 MB in 10 s, more than a 32-bit byte count holds.
        EXPECT_EQ(record->BPS, 524'288'000u);
        EXPECT_EQ(record->PortErrorCount, 3u);
        EXPECT_EQ(record->DeviceErrorCount, 4u);
        EXPECT_EQ(record->ResetCount, 5u);
        EXPECT_EQ(record->IOCount, device.DeviceStatistics.IOCount) << "the cumulative count, not a difference";
        // The raw counters are kept on the device as the base of the next difference. Storing a
        // rate or a difference here would spoil the following reading.
        EXPECT_EQ(device.LastIOCount, device.DeviceStatistics.IOCount);
        EXPECT_EQ(device.LastMegabyteCount, device.DeviceStatistics.MegabyteCount);
        EXPECT_EQ(device.LastPollTime, static_cast<std::uint32_t>(first_at + 10));
        // The expected text is made after the reading, so this too relies on the clock standing
        // still in between.
        EXPECT_STREQ(record->TimeStamp, local_clock().c_str());
    });
}

// A second reading within the same second waits the configured interval
// first; with an interval of 0 it reads at once and rates nothing.
TEST(HBAStatistics, ASecondReadingWithinTheSameSecondWaitsSetRate) {
    struct Case {
        const char* rate;
        std::int64_t waited;
        std::uint64_t iops;
    };
    // With an interval of 10 the second reading finds 10,000 new I/Os over 10 s. With 0 no time
    // has passed, so rates_since reports 0 and does not advance.
    for (const Case c : {Case{"10", 10, kIoPerSecond}, Case{"0", 0, 0}}) {
        SCOPED_TRACE(c.rate);
        on_view_host(counting_host(), [&] {
            // The last argument is the number of table rows the store may search. SetRate is row
            // 1, so 2 is the smallest count that reaches it.
            AddUserDataForHBAStatistics("SetRate", c.rate, 2);
            SDMDevice& device = port();
            brenik::timeseam::advance(std::chrono::seconds(1));
            ASSERT_NE(GetHBAStatistics(&device), nullptr);
            const std::uint32_t previous_poll = device.LastPollTime;
            const HBAStatisticsResult* record = nullptr;
            // The helper returns how many seconds of virtual time went by while the reading ran,
            // so the wait is measured without the test really sleeping.
            EXPECT_EQ(brenik::testing::seconds_with_clock([&] { record = GetHBAStatistics(&device); }), c.waited);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->IOPS, c.iops);
            // With an interval of 0 this expects the old poll time unchanged, because a reading
            // without elapsed time does not replace the previous one.
            EXPECT_EQ(device.LastPollTime, static_cast<std::uint32_t>(previous_poll + c.waited));
        });
    }
}

// A failed read is no reading: nothing is rated, logged or kept.
TEST(HBAStatistics, AFailedReadLeavesThePreviousReading) {
    on_view_host(counting_host(), [] {
        SDMDevice& device = port();
        ASSERT_NE(GetHBAStatistics(&device), nullptr);
        brenik::timeseam::advance(std::chrono::seconds(10));
        ASSERT_NE(GetHBAStatistics(&device), nullptr);
        // Copied by value, since the device's own structure is what a failed read might overwrite.
        // The byte comparison further down then covers all its counters at once.
        const STATISTICS counters = device.DeviceStatistics;
        const std::uint32_t last_io = device.LastIOCount;
        const std::uint32_t last_mb = device.LastMegabyteCount;
        const std::uint32_t last_poll = device.LastPollTime;

        brenik::timeseam::advance(std::chrono::seconds(10));
        // The injected status is used up by the next statistics request, so the reading after it
        // succeeds again without any clean-up here.
        bksim::inject_status(kPort, kCbStatistics, kDriverFailure);
        const HBAStatisticsResult* record = GetHBAStatistics(&device);
        ASSERT_NE(record, nullptr);
        // The record is still returned on a failure, and the status in it, not a null pointer,
        // tells the caller. The global result carries the same value.
        EXPECT_EQ(record->Status, -1);
        EXPECT_EQ(g_HBAStatisticsResult, -1);
        EXPECT_EQ(record->IOPS, 0u);
        EXPECT_EQ(record->BPS, 0u);
        EXPECT_EQ(std::memcmp(&device.DeviceStatistics, &counters, sizeof counters), 0);
        EXPECT_EQ(device.LastIOCount, last_io);
        EXPECT_EQ(device.LastMegabyteCount, last_mb);
        EXPECT_EQ(device.LastPollTime, last_poll);

        // The next reading rates the 20 seconds since the last good one.
        brenik::timeseam::advance(std::chrono::seconds(10));
        // 20,000 I/Os over 20 s give 1,000. Had the failed read moved the poll time but kept the
        // old counter, the same 20,000 would be divided by 10 s and show 2,000.
        record = GetHBAStatistics(&device);
        EXPECT_EQ(record->Status, 0);
        EXPECT_EQ(record->IOPS, kIoPerSecond);
        EXPECT_EQ(record->BPS, std::uint64_t{kMegabytesPerSecond} * 1'048'576);
    });
}

TEST(HBAStatistics, NoDeviceAndTheRecordsLife) {
    on_view_host(counting_host(), [] {
        // Without a device the call still hands out a record, so a caller can read the status
        // without checking for null first.
        HBAStatisticsResult* record = GetHBAStatistics(nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(g_HBAStatisticsResult, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(ResetHBAStatisticsCounter(nullptr)->Status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(ResetHBAStatistics(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);

        // One record serves every call until it is freed.
        EXPECT_EQ(GetHBAStatistics(&port()), record);
        // Freeing also clears the global pointer, which makes the second free below a call on an
        // empty list that has to do nothing.
        FreeHBAStatisticList();
        EXPECT_EQ(gGetStatDataStatNewEntry, nullptr);
        FreeHBAStatisticList();
        // The counter reset can be the first call after a free, so it must be able to create the
        // record itself and not rely on an earlier reading.
        record = ResetHBAStatisticsCounter(&port());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(gGetStatDataStatNewEntry, record);
    });
}

// ---- Resets ---------------------------------------------------------------------------

TEST(HBAStatistics, ResetZeroesTheRecordAndThePort) {
    on_view_host(counting_host(), [] {
        SDMDevice& device = port();
        // Thirty seconds of counting make the counters non-zero, so the zeroes expected after the
        // reset prove something.
        brenik::timeseam::advance(std::chrono::seconds(30));
        ASSERT_NE(GetHBAStatistics(&device), nullptr);
        ASSERT_NE(device.DeviceStatistics.IOCount, 0u);

        // This reset asks the driver as well as clearing the device's copy. The Last values must
        // go to 0 with it, because the next difference is taken from the driver's new, smaller
        // count.
        EXPECT_EQ(ResetHBAStatistics(&device), 0);
        EXPECT_EQ(g_HBAStatisticsResult, 0);
        EXPECT_EQ(device.DeviceStatistics.IOCount, 0u);
        EXPECT_EQ(device.LastIOCount, 0u);
        EXPECT_EQ(device.LastMegabyteCount, 0u);
        EXPECT_EQ(device.LastPollTime, 0u);

        // The driver counts anew: 2 seconds later it has counted 2 seconds.
        brenik::timeseam::advance(std::chrono::seconds(2));
        const HBAStatisticsResult* record = GetHBAStatistics(&device);
        ASSERT_NE(record, nullptr);
        // The driver's own count restarted: 2 s give 2,000 I/Os. Without the driver reset it would
        // show the 30 s before as well, so 32,000 or more.
        EXPECT_EQ(record->IOCount, 2 * kIoPerSecond);
        // The fixed count of 3 configured for the port is gone too, so the reset reaches the error
        // counters and not just the traffic.
        EXPECT_EQ(record->PortErrorCount, 0u);

        bksim::inject_status(kPort, kCbResetStatistics, kDriverFailure);
        EXPECT_EQ(ResetHBAStatistics(&device), MORIX_STATS_RESET_FAILED);
        EXPECT_EQ(g_HBAStatisticsResult, MORIX_STATS_RESET_FAILED);
    });
}

// The counter reset leaves a zeroed record with a twelve-hour stamp and
// asks nothing of the adapter; the next reading starts from nothing.
TEST(HBAStatistics, CounterResetStampsTheTwelveHourClock) {
    struct Case {
        int hour, minute;
        const char* stamp;
    };
    // The hours where a twelve-hour clock goes wrong: hour 0 is written 12 AM, hour 12 stays 12
    // but turns PM, and hour 13 becomes 01 with its leading zero.
    const Case cases[] = {{0, 30, "12:30:00 AM"}, {12, 30, "12:30:00 PM"}, {13, 5, "01:05:00 PM"}};
    on_view_host(counting_host(), [&] {
        use_utc();
        SDMDevice& device = port();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.stamp);
            // Starts ten seconds early so that a second reading can produce a non-zero rate, and
            // the reset then happens exactly on the minute that the expected stamp names.
            brenik::timeseam::set_virtual_seconds(december_13_utc(c.hour, c.minute) - 10);
            ASSERT_NE(GetHBAStatistics(&device), nullptr);
            brenik::timeseam::advance(std::chrono::seconds(10));
            ASSERT_NE(GetHBAStatistics(&device)->IOPS, 0u);

            // The journal starts after the readings, whose own statistics requests would otherwise
            // be taken for calls made by the reset.
            bksim::start_journal();
            const HBAStatisticsResult* record = ResetHBAStatisticsCounter(&device);
            // The library's event thread polls for events (callback 36)
            // meanwhile; nothing else may reach the adapter.
            for (const bksim::JournalEntry& call : bksim::stop_journal())
                EXPECT_EQ(call.callback_id, kCbEventFetch) << "the adapter is asked";
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->Status, 0);
            EXPECT_STREQ(record->TimeStamp, c.stamp);
            const std::array<std::uint64_t, 7> zeros{};
            EXPECT_EQ(
                (std::array<std::uint64_t, 7>{record->PortErrorCount, record->DeviceErrorCount, record->ResetCount,
                                              record->InterruptCount, record->IOCount, record->IOPS, record->BPS}),
                zeros);
            EXPECT_EQ(device.LastPollTime, 0u);
            EXPECT_EQ(device.DeviceStatistics.IOCount, 0u);
            // Against previous values of 0 the next reading rates the whole
            // counter over the epoch's seconds.
            const auto now = static_cast<std::uint64_t>(brenik::timeseam::now());
            const HBAStatisticsResult* next = GetHBAStatistics(&device);
            // The driver was not reset, so it reports its whole count. With a previous count and
            // poll time of 0, the rate is that count divided by the seconds since 1970, rounded
            // down.
            EXPECT_EQ(next->IOPS, next->IOCount / now);
        }
    });
}

TEST(HBAStatistics, ResetCommandReportsItsOutcome) {
    on_view_host(counting_host(), [] {
        SDMDevice& device = port();
        // The model is a fixed-size field that may be filled to its end without a terminator, so
        // its length is bounded by the field.
        const std::string model(device.DeviceNodeProperty.Model,
                                strnlen(device.DeviceNodeProperty.Model, sizeof device.DeviceNodeProperty.Model));
        const std::string number = std::to_string(device.DeviceNumber);
        // No expected outcome is -2, so the first check also shows that the command really ran and
        // returned a status.
        int status = -2;
        EXPECT_EQ(vhtest::printed_by([&] { status = StartResetHBAStatistics(&device); }),
                  vhtest::Lines{"Reset statistics complete on HBA " + number + " (" + model + ")"});
        EXPECT_EQ(status, 0);
        bksim::inject_status(kPort, kCbResetStatistics, kDriverFailure);
        EXPECT_EQ(vhtest::printed_by([&] { status = StartResetHBAStatistics(&device); }),
                  vhtest::Lines{"Unable to reset statistics of HBA " + number + " (" + model + ")"});
        EXPECT_EQ(status, MORIX_STATS_RESET_FAILED);
        // Without a device there is no number or model to print, so this case has a message of its
        // own.
        EXPECT_EQ(vhtest::printed_by([&] { status = StartResetHBAStatistics(nullptr); }),
                  vhtest::Lines{"Adapter not found!"});
        EXPECT_EQ(status, MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

// ---- Options ----------------------------------------------------------------------------

TEST_F(StatisticsOptions, NamesAndValues) {
    // Full and short names match in any case and give the table row. The match is on the whole
    // name, so AutoPollX is refused. The alarm names are refused here although the lookup and the
    // store know them.
    const std::pair<const char*, int> names[] = {{"AutoPoll", 0},  {"ap", 0},  {"SETRATE", 1},      {"sr", 1},
                                                 {"LogToFile", 2}, {"Lf", 2},  {"DeviceFilter", 5}, {"DF", 5},
                                                 {"LowAlarm", -1}, {"HI", -1}, {"AutoPollX", -1},   {"", -1}};
    for (const auto& [name, row] : names) EXPECT_EQ(ValidateHBAStatisticsParamName(name), row) << name;
    EXPECT_EQ(ValidateHBAStatisticsParamName(nullptr), -1);

    struct Case {
        int row;
        std::uint32_t value;
        const char* refusal;  // null: accepted
    };
    const char* polls = "Polling iteration value must be from 0 to 256. (0 = non-stop polling)!";
    const char* rate = "Polling time interval must be 0 or between 5 and 300 seconds!";
    const char* filter = "Device filter option must be 0 or 1!";
    // Each limit is tried on both sides: 256 and 257 for polling, 4, 5, 300 and 301 for the
    // interval. 0xFFFFFFFF must fail as a large unsigned number and not pass as -1. Row 2 accepts
    // whatever number it is given.
    const Case cases[] = {
        {0, 0, nullptr}, {0, 256, nullptr}, {0, 257, polls},   {0, 0xFFFFFFFFu, polls}, {1, 0, nullptr},
        {1, 4, rate},    {1, 5, nullptr},   {1, 300, nullptr}, {1, 301, rate},          {2, 123456, nullptr},
        {5, 0, nullptr}, {5, 1, nullptr},   {5, 2, filter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + std::to_string(c.value));
        // The preset text shows whether the check wrote to the buffer: it must survive an accepted
        // value and be replaced by the reason on a refusal.
        char message[HBA_STAT_MESSAGE_SIZE] = "untouched";
        EXPECT_EQ(ValidateHBAStatisticsParamValue(c.row, c.value, message), c.refusal == nullptr ? 0 : 52);
        EXPECT_STREQ(message, c.refusal == nullptr ? "untouched" : c.refusal);
        // The message buffer is optional, and leaving it out must not change the verdict.
        EXPECT_EQ(ValidateHBAStatisticsParamValue(c.row, c.value, nullptr), c.refusal == nullptr ? 0 : 52);
    }
    // Rows the command line never sets refuse without a message.
    for (const int row : {3, 4, 6, -1}) {
        char message[HBA_STAT_MESSAGE_SIZE] = "untouched";
        EXPECT_EQ(ValidateHBAStatisticsParamValue(row, 1, message), 52) << row;
        EXPECT_STREQ(message, "untouched");
    }
}

TEST_F(StatisticsOptions, LookupsStoresAndDefaults) {
    char buffer[USER_HBA_STAT_VALUE_SIZE];
    // The validator accepts this name as row 5, but the lookup refuses it, so the two must not be
    // taken for one another.
    EXPECT_EQ(GetStatisticsUserConfig("DF", buffer), -1) << "DeviceFilter is never looked up";
    // A value that is no number gives 0 with its text in the buffer. Numeric options return their
    // number directly, as the next checks show.
    EXPECT_EQ(GetStatisticsUserConfig("LF", buffer), 0);
    EXPECT_STREQ(buffer, "N/A");
    EXPECT_EQ(GetStatisticsUserConfig("autopoll", buffer), 10);
    EXPECT_EQ(GetStatisticsUserConfig("LO", buffer), 5);
    EXPECT_EQ(GetStatisticsUserConfig("HiAlarm", buffer), 100);
    EXPECT_EQ(GetStatisticsUserConfig("AP", nullptr), -1);
    EXPECT_EQ(GetStatisticsUserConfig(nullptr, buffer), -1);
    EXPECT_EQ(GetStatisticsUserConfig("nothing", buffer), -1);

    // A store reaches only the first rows it is given.
    AddUserDataForHBAStatistics("sr", "7", 2);
    // A count of 3 covers rows 0 to 2. LowAlarm lies beyond them, so this store changes nothing
    // and the value checked below is still the loaded 5.
    AddUserDataForHBAStatistics("LO", "3", 3);
    AddUserDataForHBAStatistics("LF", "report.txt", 3);
    EXPECT_EQ(value("SetRate"), "7");
    EXPECT_EQ(value("LowAlarm"), "5");
    EXPECT_EQ(value("LogToFile"), "report.txt");
    // A value longer than the field is cut to it.
    AddUserDataForHBAStatistics("LogToFile", std::string(400, 'a').c_str(), 3);
    // One byte of the field is kept for the terminator, so 400 characters shrink to the field size
    // less one.
    EXPECT_EQ(value("LF"), std::string(USER_HBA_STAT_VALUE_SIZE - 1, 'a'));
    // For a null name or value it is enough that the call returns; the defaults are put back
    // before another value is read.
    AddUserDataForHBAStatistics(nullptr, "1", 6);
    AddUserDataForHBAStatistics("AP", nullptr, 6);

    // The defaults are not the table as loaded: the alarms go from 5 and 100 to 10 and 120. This
    // is why the fixture restores its own copy and does not call this function.
    ResetDefaultUserStatSettings();
    EXPECT_EQ(value("AP"), "10");
    EXPECT_EQ(value("SR"), "10");
    EXPECT_EQ(value("LF"), "N/A");
    EXPECT_EQ(value("LO"), "10");
    EXPECT_EQ(value("HI"), "120");
    // Read straight from the table because the lookup refuses DeviceFilter.
    EXPECT_STREQ(UserHBAStatTable[5].Value, "0");
}

// ---- CSV line -----------------------------------------------------------------------------

TEST(HBAStatisticsCsv, AppendsOneSignedLinePerRecord) {
    brenik::testing::expect_in_child([] {
        // The process id in the name keeps runs apart. The export appends, so a file left by
        // another run would add lines to the expected text.
        const std::string dir = brenik::paths::resolve("/tmp/hba_csv_" + std::to_string(::getpid()));
        brenik::paths::make_dirs(dir, false);
        const std::string file = dir + "/stats.csv";
        HBAStatisticsResult record{};
        record.PortErrorCount = 1;
        record.DeviceErrorCount = 2;
        record.ResetCount = 3;
        record.IOCount = 4;
        record.IOPS = 5;
        record.BPS = 524'288'000;
        std::strcpy(record.TimeStamp, "09:05:01");
        ExportHBAStatisticsToCsvFile(&record, file.c_str());
        record.IOCount = 0xFFFFFFFFFFFFFFFFull;  // shown signed
        ExportHBAStatisticsToCsvFile(&record, file.c_str());
        ExportHBAStatisticsToCsvFile(nullptr, file.c_str());
        // The fields are the stamp, port errors, device errors, resets, I/O count, IOPS and bytes
        // per second. Two lines show that the second call appended, and the null record added
        // none.
        EXPECT_EQ(brenik::files::read_file(file).value_or(""),
                  "09:05:01,1,2,3,4,5,524288000\n09:05:01,1,2,3,-1,5,524288000\n");
        // A directory cannot be opened as a file for writing, which forces the error path without
        // depending on permissions.
        EXPECT_EQ(vhtest::printed_by([&] { ExportHBAStatisticsToCsvFile(&record, dir.c_str()); }),
                  vhtest::Lines{"Unable to open log file (" + dir + ")!"});
    });
}

}  // namespace

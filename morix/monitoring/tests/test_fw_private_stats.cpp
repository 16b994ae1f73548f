// The firmware private statistics over the simulated host: the user
// statistics options as loaded and their lookup, one reading by chip type,
// the driver's failure, the wait of a second reading within one second, a
// caller's buffer smaller than the record, and the resets of a counter
// group through the extended request.
#include "morix/fwprivstats.h"
#include "morix/hba.h"
#include "morix/linkstatus.h"

#include "morix/sdmdevice.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using vhtest::on_view_host;

// Readings and resets travel under different callback numbers, so the journal can count one
// without the other and a failure can be injected into just one of them.
constexpr std::uint64_t kCbPrivStats = 60;
constexpr std::uint64_t kCbPrivStatsEx = 63;
// The driver's own status must not reach the caller: the tests expect the library's read or reset
// failure code in its place.
constexpr std::uint32_t kDriverFailure = 9;
// The delivered words hold bytes from 0x00 to 0x3D only and the rest of the record is zero, so a
// byte that still reads 0xEE was not written.
constexpr std::uint8_t kGuard = 0xEE;
// What the library copies of the record; the rest of it reads 0.
constexpr std::size_t kDeliveredWords = 62;

constexpr std::uint32_t kChip25 = 1;  // 0x2261
constexpr std::uint32_t kChip27 = 2;  // 0x2281
constexpr std::uint32_t kChip24 = 3;  // 0x2031

// The words the driver's record carries on a port: word i is `base` + i.
std::vector<std::uint32_t> words_from(std::uint32_t base) {
    // With base 0x1000, word 0 is 0x1000 and word 61, the last, is 0x103D. A value therefore tells
    // its own index, and a shifted copy shows.
    std::vector<std::uint32_t> words(kDeliveredWords);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = base + static_cast<std::uint32_t>(i);
    return words;
}

// Writes each word with its lowest byte first, as it lies in memory on a little-endian machine:
// 0x1001 becomes "01100000". word() reads the bytes back in the same order there.
std::string hex_of(const std::vector<std::uint32_t>& words) {
    std::string text;
    for (const std::uint32_t w : words)
        for (int b = 0; b < 4; ++b) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", (w >> (8 * b)) & 0xFFu);
            text += pair;
        }
    return text;
}

// Builds an adapter with one function and one physical port. The function's first number is 0x40
// plus the host number, so it differs between the three adapters.
json one_port_adapter(const std::string& serial, int device_id, std::uint32_t host_no, std::uint32_t base) {
    json ports = json::array({bktest::phys_port(host_no, {{"private_stats", hex_of(words_from(base))}})});
    json functions = json::array({bktest::function(static_cast<int>(0x40 + host_no), 0, 0, std::move(ports))});
    return bktest::adapter(serial, device_id, std::move(functions));
}

// The bases lie 0x1000 apart, far more than the 62 words of a record, so a value also names its
// port: 0x2005 can only be word 5 of kChip27.
json stats_host() {
    return bktest::host(json::array({
        one_port_adapter("P25", 0x2261, kChip25, 0x1000),
        one_port_adapter("P27", 0x2281, kChip27, 0x2000),
        one_port_adapter("P24", 0x2031, kChip24, 0x3000),
    }));
}

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// `i` counts words, not bytes, and the word must lie inside the buffer. memcpy is used because a
// byte buffer may not be read through a wider pointer type.
std::uint32_t word(const std::vector<std::uint8_t>& buffer, std::size_t i) {
    std::uint32_t value = 0;
    std::memcpy(&value, buffer.data() + i * sizeof value, sizeof value);
    return value;
}

// A caller's buffer of `size` bytes followed by guard bytes, all kGuard.
std::vector<std::uint8_t> guarded(std::size_t size) { return std::vector<std::uint8_t>(size + 64, kGuard); }

// ---- User statistics options --------------------------------------------

TEST(UserStatisticsOptions, TableAsLoaded) {
    struct Row {
        const char* name;
        const char* alias;
        const char* value;
    };
    // The order matters as well as the content, since later tests overwrite row 0 (AutoPoll) and
    // row 1 (SetRate) by index. If the table grew, the rows not listed here would be null pointers
    // and the comparison would fail.
    const Row rows[USER_HBA_STAT_ROWS] = {
        {"AutoPoll", "AP", "10"}, {"SetRate", "SR", "10"},  {"LogToFile", "LF", "N/A"},
        {"LowAlarm", "LO", "5"},  {"HiAlarm", "HI", "100"}, {"DeviceFilter", "DF", "0"},
    };
    for (int i = 0; i < USER_HBA_STAT_ROWS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(UserHBAStatTable[i].Name, rows[i].name);
        EXPECT_STREQ(UserHBAStatTable[i].Alias, rows[i].alias);
        EXPECT_STREQ(UserHBAStatTable[i].Value, rows[i].value);
    }
}

TEST(UserStatisticsOptions, LookupByNameOrAliasInAnyCase) {
    // A lookup answers twice: the stored text goes into the buffer and the number it begins with
    // is the return value.
    struct Case {
        const char* name;
        int result;
        const char* text;  // null: the buffer is left as it was
    };
    // "N/A" has no leading number, so LogToFile gives 0 together with its text. DeviceFilter is in
    // the table, yet its lookup is refused with -1 under both names. "Auto" shows that the
    // beginning of a name is not enough.
    const Case cases[] = {
        {"AutoPoll", 10, "10"},  {"ap", 10, "10"},   {"SETRATE", 10, "10"},         {"sR", 10, "10"},
        {"LogToFile", 0, "N/A"}, {"lf", 0, "N/A"},   {"lowalarm", 5, "5"},          {"LO", 5, "5"},
        {"HiAlarm", 100, "100"}, {"hi", 100, "100"}, {"DeviceFilter", -1, nullptr}, {"DF", -1, nullptr},
        {"Auto", -1, nullptr},   {"", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is filled with 'x' and has no terminator, so the string comparison also
        // proves that the lookup writes one. A refused name must leave all of it unchanged.
        std::vector<char> buffer(USER_HBA_STAT_VALUE_SIZE, 'x');
        EXPECT_EQ(GetStatisticsUserConfig(c.name, buffer.data()), c.result);
        if (c.text != nullptr)
            EXPECT_STREQ(buffer.data(), c.text);
        else
            EXPECT_EQ(buffer, std::vector<char>(USER_HBA_STAT_VALUE_SIZE, 'x'));
    }
    // A null buffer is refused even for a known name, and a null name even with a buffer.
    EXPECT_EQ(GetStatisticsUserConfig("SetRate", nullptr), -1);
    char buffer[USER_HBA_STAT_VALUE_SIZE] = {};
    EXPECT_EQ(GetStatisticsUserConfig(nullptr, buffer), -1);
}

TEST(UserStatisticsOptions, TheLeadingNumberOfAStoredValue) {
    // The test writes into the global table, so it runs in a child to keep the changed values away
    // from tests that expect the table as loaded.
    brenik::testing::expect_in_child([] {
        // Leading blanks and a minus sign are accepted and text after the digits is ignored, so
        // "15 seconds" gives 15. Digits after other text do not count, so "abc7" gives 0.
        const struct {
            const char* value;
            int result;
        } cases[] = {{"15 seconds", 15}, {"  42", 42}, {"-3", -3}, {"abc7", 0}, {"", 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value);
            // Row 0 is AutoPoll, the option that "AP" finds below. The value is written directly,
            // so the lookup alone is tested.
            std::snprintf(UserHBAStatTable[0].Value, sizeof UserHBAStatTable[0].Value, "%s", c.value);
            char buffer[USER_HBA_STAT_VALUE_SIZE] = {};
            EXPECT_EQ(GetStatisticsUserConfig("AP", buffer), c.result);
            EXPECT_STREQ(buffer, c.value);
        }
    });
}

// ---- Reading --------------------------------------------------------------

TEST(FwPrivateStats, ChipTypes25And27AreReadWhole) {
    on_view_host(stats_host(), [] {
        // Two chip types on two ports, with different bases, so a reading from the wrong port
        // would show in the values.
        for (const auto& [chip_host, chip_base] : {std::pair{kChip25, 0x1000u}, std::pair{kChip27, 0x2000u}}) {
            // Plain copies for the lambda below, since a structured binding cannot be captured
            // before C++20.
            const std::uint32_t host = chip_host;
            const std::uint32_t base = chip_base;
            SCOPED_TRACE(host);
            // Filled with guard bytes, so that a part of the record left unwritten would not read
            // as zero.
            std::vector<std::uint8_t> buffer(FW_PRIV_STATS_SIZE, kGuard);
            std::uint32_t status = 0xFFFF;
            const auto calls = bktest::journal_calls(kCbPrivStats, [&] {
                status = GetAdapterFwPrivateStatsData(&port(host), buffer.data(), FW_PRIV_STATS_SIZE);
            });
            EXPECT_EQ(status, 0u);
            // A whole reading takes a single request to the driver.
            EXPECT_EQ(calls.size(), 1u);
            // On the second port, for example, word 5 must read 0x2000 + 5 = 0x2005.
            for (std::size_t i = 0; i < kDeliveredWords; ++i) EXPECT_EQ(word(buffer, i), base + i) << "word " << i;
            // The record beyond what the driver delivers is the reading's,
            // zero, not what the caller's buffer held.
            for (std::size_t i = kDeliveredWords; i < FW_PRIV_STATS_SIZE / 4; ++i)
                EXPECT_EQ(word(buffer, i), 0u) << "word " << i;
        }
    });
}

TEST(FwPrivateStats, RefusalsAndFailuresLeaveTheBufferAsItWas) {
    // Each row is a reading that must fail, with the library's status for it and the number of
    // requests the journal may show.
    struct Case {
        const char* name;
        std::uint32_t host;  // 0: no device
        bool inject;
        std::uint32_t status;
        std::size_t calls;
    };
    const Case cases[] = {
        {"chip type 24", kChip24, false, MORIX_TOOL_PORT_NOT_SUPPORTED, 0},
        {"the driver fails", kChip25, true, MORIX_PRIV_STATS_READ_FAILED, 0},
        {"no device", 0, false, MORIX_TOOL_ADAPTER_NOT_FOUND, 0},
    };
    on_view_host(stats_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Only the row that asks for it gets the failure. One reading uses it up, as the
            // successful reading after the loop shows.
            if (c.inject) bksim::inject_status(c.host, kCbPrivStats, kDriverFailure);
            SDMDevice* device = c.host != 0 ? &port(c.host) : nullptr;
            // Taken before the call, because a failed reading must not change it: a recorded time
            // would make the next reading in that second wait.
            const std::uint32_t last_poll = device != nullptr ? device->LastPollTime : 0;
            std::vector<std::uint8_t> buffer(FW_PRIV_STATS_SIZE, kGuard);
            std::uint32_t status = 0xFFFF;
            const auto calls = bktest::journal_calls(kCbPrivStats, [&] {
                status = GetAdapterFwPrivateStatsData(device, buffer.data(), FW_PRIV_STATS_SIZE);
            });
            EXPECT_EQ(status, c.status);
            // An injected answer does not show in the journal.
            EXPECT_EQ(calls.size(), c.calls);
            // The whole buffer is compared, so not even a partly copied or zeroed record gets
            // through.
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(FW_PRIV_STATS_SIZE, kGuard));
            if (device != nullptr) {
                EXPECT_EQ(device->LastPollTime, last_poll) << "no reading recorded";
            }
        }
        // After the failure the port reads again.
        std::vector<std::uint8_t> buffer(FW_PRIV_STATS_SIZE, kGuard);
        EXPECT_EQ(GetAdapterFwPrivateStatsData(&port(kChip25), buffer.data(), FW_PRIV_STATS_SIZE), 0u);
        // One word is enough here to show that real data arrives again; the test above checks the
        // whole record.
        EXPECT_EQ(word(buffer, FW_PRIV_STATS_FEC_CORR_ERR), 0x1000u + FW_PRIV_STATS_FEC_CORR_ERR);
    });
}

TEST(FwPrivateStats, ASecondReadingWithinOneSecondWaitsTheInterval) {
    on_view_host(stats_host(), [] {
        SDMDevice& device = port(kChip27);
        // Makes one reading and returns the seconds that passed on the test clock meanwhile, so
        // the wait is measured as a number.
        const auto read = [&] {
            std::vector<std::uint8_t> buffer(FW_PRIV_STATS_SIZE);
            return brenik::testing::seconds_with_clock(
                [&] { EXPECT_EQ(GetAdapterFwPrivateStatsData(&device, buffer.data(), FW_PRIV_STATS_SIZE), 0u); });
        };
        EXPECT_EQ(read(), 0) << "first reading";
        EXPECT_EQ(device.LastPollTime, static_cast<std::uint32_t>(brenik::timeseam::now()));
        // Say the first reading is made at second T and records T. This one also begins at T,
        // waits 10 seconds and records T, though it ends at T + 10. The third begins at T + 10, a
        // different second, so it does not wait and records T + 10. The fourth begins in that same
        // second and waits again.
        EXPECT_EQ(read(), 10) << "the same second: SetRate as loaded";
        EXPECT_EQ(read(), 0) << "the previous reading recorded the second it began in";
        // The interval is the option's value at the time of the reading; a
        // reading of another port is not spaced from this one.
        std::snprintf(UserHBAStatTable[1].Value, sizeof UserHBAStatTable[1].Value, "%s", "7");
        // Waits 7 seconds and not 10, so the option is looked up anew for each reading and not
        // kept from an earlier one.
        EXPECT_EQ(read(), 7);
        std::vector<std::uint8_t> buffer(FW_PRIV_STATS_SIZE);
        // The last reading time is kept in each device's record, so a port not yet read does not
        // wait.
        EXPECT_EQ(brenik::testing::seconds_with_clock([&] {
                      EXPECT_EQ(GetAdapterFwPrivateStatsData(&port(kChip25), buffer.data(), FW_PRIV_STATS_SIZE), 0u);
                  }),
                  0);
    });
}

TEST(FwPrivateStats, ASmallerBufferReceivesOnlyItsSize) {
    on_view_host(stats_host(), [] {
        // 64 bytes are 16 whole words, 1 byte ends inside a word, and 0 must succeed without
        // writing anything.
        for (const std::uint32_t size : {64u, 1u, 0u}) {
            SCOPED_TRACE(size);
            // The 64 guard bytes after the stated size reveal a copy that runs past it.
            std::vector<std::uint8_t> buffer = guarded(size);
            EXPECT_EQ(GetAdapterFwPrivateStatsData(&port(kChip25), buffer.data(), size), 0u);
            std::vector<std::uint8_t> expected(size + 64, kGuard);
            const std::string delivered = hex_of(words_from(0x1000));
            // Two hex digits make one byte. The record starts with 0x1000, written "00100000", so
            // byte 1 comes from digits 2 and 3 and is 0x10.
            for (std::size_t i = 0; i < size; ++i)
                expected[i] = static_cast<std::uint8_t>(std::stoul(delivered.substr(2 * i, 2), nullptr, 16));
            EXPECT_EQ(buffer, expected);
            // Spaced from the previous reading.
            brenik::timeseam::advance(std::chrono::seconds(1));
        }
        // Without a buffer the reading is still made.
        EXPECT_EQ(bktest::journal_calls(
                      kCbPrivStats, [] { EXPECT_EQ(GetAdapterFwPrivateStatsData(&port(kChip25), nullptr, 512), 0u); })
                      .size(),
                  1u);
    });
}

// ---- Credit-recovery displays ------------------------------------------------

TEST(CreditDisplays, OptionsAndHeads) {
    // Runs in a child because the new AutoPoll value is stored in the global table.
    brenik::testing::expect_in_child([] {
        AddUserDataForHBAStatistics("AP", "3", 2);
        // Of the table's rows only AutoPoll and SetRate are shown: the first with the value just
        // stored, the second still as loaded.
        EXPECT_EQ(vhtest::console_of(PrintUserDataForBBCredit, vhtest::Sinks::all, vhtest::Pieces::split),
                  (vhtest::Lines{std::string(35, '-'), "HBA BBC Recovery", std::string(35, '-'), "AutoPoll (AP): 3",
                                 "SetRate (SR): 10"}));
        EXPECT_EQ(vhtest::console_of(PrintHBABBCRHeader, vhtest::Sinks::all, vhtest::Pieces::split),
                  (vhtest::Lines{"HBA BBC Recovery", std::string(41, '-'), "General keyboard shortcuts:",
                                 "        ENTER - Cancel the current task", std::string(41, '-'),
                                 "HBA Port Transmitted  Received     Time", "No  No   Credit Lost  Credit Lost",
                                 "--- ---- ------------ ------------ -----------"}));
    });
}

// Without a device nothing; without a record the heads only; the counters
// are shown unsigned.
TEST(CreditDisplays, ThePortLine) {
    on_view_host(stats_host(), [] {
        // The record starts as zeros and receives just the two counters that the display shows.
        std::vector<std::uint8_t> record(FW_PRIV_STATS_SIZE);
        // Printed as signed, this value would read -2; unsigned it is 4294967294, which the
        // expected line requires.
        const std::uint32_t lost = 0xFFFFFFFEu;
        // The FW_PRIV_STATS constants are word indices, hence the factor 4 to reach the byte
        // offset.
        std::memcpy(record.data() + 4 * FW_PRIV_STATS_XMIT_CREDIT_LOST, &lost, sizeof lost);
        std::memcpy(record.data() + 4 * FW_PRIV_STATS_RCVD_CREDIT_LOST, "\x05\0\0\0", 4);
        // The record given here is valid, so the empty output is due to the missing device alone.
        EXPECT_TRUE(vhtest::console_of([&] { PrintHBABBCreditStats(nullptr, 0, record.data()); }).empty());
        SDMDevice& device = port(kChip25);
        const vhtest::Lines heads_only =
            vhtest::console_of([&] { PrintHBABBCreditStats(&device, 1, nullptr); }, vhtest::Sinks::all,
                               vhtest::Pieces::split);
        // Stops the test here, because calling back() on an empty list is undefined.
        ASSERT_FALSE(heads_only.empty());
        EXPECT_EQ(heads_only.back(), "--- ---- ------------ ------------ -----------");
        const vhtest::Lines with_record =
            vhtest::console_of([&] { PrintHBABBCreditStats(&device, 1, record.data()); }, vhtest::Sinks::all,
                               vhtest::Pieces::split);
        // The record adds exactly one line below the heads, so back() is the port's line in the
        // checks that follow.
        ASSERT_EQ(with_record.size(), heads_only.size() + 1);
        char line[80];
        // The 1 is the port number passed in, followed by the transmitted and received losses.
        // Only this beginning is compared, as the heads show a Time column after it.
        std::snprintf(line, sizeof line, "%3u    1   4294967294            5", device.DeviceNumber);
        EXPECT_EQ(with_record.back().substr(0, std::strlen(line)), line);
    });
}

// ---- Counter group resets -------------------------------------------------

TEST(FwPrivateStatsReset, TheFecGroupClearsTheFecWordsOfLaterReadings) {
    // The link group serves as the counterpart: its reset succeeds too but must leave the FEC
    // words as they were.
    struct Case {
        std::uint32_t option;
        bool fec_cleared;
    };
    // Each option starts on a new host, so words cleared by one reset cannot be mistaken for the
    // work of another.
    for (const Case c : {Case{FW_PRIV_STATS_RESET_LINK, false}, Case{FW_PRIV_STATS_RESET_FEC, true}}) {
        SCOPED_TRACE(c.option);
        on_view_host(stats_host(), [&] {
            std::uint32_t status = 0xFFFF;
            const auto calls = bktest::journal_calls(
                kCbPrivStatsEx, [&] { status = ResetFwPrivStatsCounters(&port(kChip25), c.option); });
            EXPECT_EQ(status, 0u);
            // A reset is one extended request. The readings below lie outside this journal and are
            // not counted.
            ASSERT_EQ(calls.size(), 1u);
            std::vector<std::uint8_t> buffer(FW_PRIV_STATS_SIZE);
            ASSERT_EQ(GetAdapterFwPrivateStatsData(&port(kChip25), buffer.data(), FW_PRIV_STATS_SIZE), 0u);
            // After the FEC reset both words read 0; after the link reset they still read 0x1000
            // plus their index.
            for (const std::uint32_t w : {FW_PRIV_STATS_FEC_CORR_ERR, FW_PRIV_STATS_FEC_UNCORR_ERR})
                EXPECT_EQ(word(buffer, w), c.fec_cleared ? 0u : 0x1000u + w) << "word " << w;
            // The credit words are not the FEC group's.
            EXPECT_EQ(word(buffer, FW_PRIV_STATS_RCVD_CREDIT_LOST), 0x1000u + FW_PRIV_STATS_RCVD_CREDIT_LOST);
            // Another port keeps its counters.
            ASSERT_EQ(GetAdapterFwPrivateStatsData(&port(kChip27), buffer.data(), FW_PRIV_STATS_SIZE), 0u);
            // The second port's base is 0x2000, so a reset that reached every port, or a reading
            // of the first port, would fail here.
            EXPECT_EQ(word(buffer, FW_PRIV_STATS_FEC_CORR_ERR), 0x2000u + FW_PRIV_STATS_FEC_CORR_ERR);
        });
    }
}

TEST(FwPrivateStatsReset, DriverFailureAndNoDevice) {
    on_view_host(stats_host(), [] {
        // Injected for the extended request only, so the plain reading below still succeeds and
        // can show the counters unchanged.
        bksim::inject_status(kChip25, kCbPrivStatsEx, kDriverFailure);
        EXPECT_EQ(ResetFwPrivStatsCounters(&port(kChip25), FW_PRIV_STATS_RESET_FEC), MORIX_PRIV_STATS_RESET_FAILED);
        // Nothing was reset.
        std::vector<std::uint8_t> buffer(FW_PRIV_STATS_SIZE);
        ASSERT_EQ(GetAdapterFwPrivateStatsData(&port(kChip25), buffer.data(), FW_PRIV_STATS_SIZE), 0u);
        EXPECT_EQ(word(buffer, FW_PRIV_STATS_FEC_CORR_ERR), 0x1000u + FW_PRIV_STATS_FEC_CORR_ERR);
        // Without a device the reset is refused before any request goes to the driver.
        EXPECT_TRUE(bktest::journal_calls(kCbPrivStatsEx, [] {
                        EXPECT_EQ(ResetFwPrivStatsCounters(nullptr, FW_PRIV_STATS_RESET_FEC),
                                  MORIX_TOOL_ADAPTER_NOT_FOUND);
                    }).empty());
    });
}

}  // namespace

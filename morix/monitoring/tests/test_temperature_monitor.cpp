// The temperature lists, displays and logs over the simulated host, and the
// console temperature monitors with a pseudo-terminal as standard input and
// the virtual clock moved whenever the monitor sleeps: one entry per
// adapter, the stop flag, the on-chip reading and its file, the option
// checks, the one-line display, the CSV log's name and lines, keys, a stop
// from another thread during an interval, and a long run's heap.
#include "morix/hba.h"
#include "morix/hbatemperature.h"

#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "monitor_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace ts = brenik::timeseam;
using bktest::json;
using vhtest::on_view_host;
using namespace consoletest;
using namespace monitortest;

// Selects the board temperature read in the simulator: the tests use it with a port number to
// count the reads, to inject a driver status into one, or to run a step at the n-th one.
constexpr std::uint64_t kCbBoardTemp = 39;

// Adapters in serial order: A1 with two ports reading 45, B2 a chip of type
// 12 outside the Ferrow family (not read), C3 reading 101.
constexpr std::uint32_t kFirstPort = 1;
constexpr std::uint32_t kSecondPort = 2;
constexpr std::uint32_t kUnreadPort = 3;
constexpr std::uint32_t kHotPort = 4;
// A1's two ports share one entry, so a list of the whole host has three entries and a full monitor
// pass logs three lines.
constexpr std::size_t kAdapters = 3;

json reading(int whole, int fraction) { return {{"temperature", {{"IntTemp", whole}, {"FracTemp", fraction}}}}; }

// The ports of A1 differ (45.25 and 46.0) so that a list taken from the wrong port shows. B2 holds
// 30 degrees, a value that must not turn up in a result because its chip is not read. C3's 101
// lies one above the maximum threshold of 100.
json temperature_host() {
    return bktest::host(json::array({
        bktest::adapter("A1", 0x2261,
                        json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kFirstPort, reading(45, 25))})),
                                     bktest::function(0x41, 0, 1,
                                                      json::array({bktest::phys_port(kSecondPort, reading(46, 0))}))})),
        bktest::adapter("B2", 0x2532,
                        json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(kUnreadPort, reading(30, 0))}))})),
        bktest::adapter("C3", 0x2281,
                        json::array({bktest::function(0x43, 0, 0, json::array({bktest::phys_port(kHotPort, reading(101, 5))}))})),
    }));
}

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// Frees a whole list from its head, so a List must hold the first entry and not one from the
// middle. unique_ptr does not call it for a null list.
struct ListFree {
    void operator()(BoardTemperatureEntry* list) const { FreeBoardTemperatureList(list); }
};
using List = std::unique_ptr<BoardTemperatureEntry, ListFree>;

// Follows Next from the head and gives an empty vector for a null list. The pointers are borrowed:
// they hold only while the List that owns the entries lives.
std::vector<const BoardTemperatureEntry*> entries_of(const List& list) {
    std::vector<const BoardTemperatureEntry*> out;
    for (const BoardTemperatureEntry* e = list.get(); e != nullptr; e = e->Next) out.push_back(e);
    return out;
}

// Compares the raw eight bytes, so both arguments must point to at least that many.
bool same_wwn(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 8) == 0; }

// ---- Lists ------------------------------------------------------------------------

TEST(TemperatureLists, OneEntryPerAdapterFromItsFirstPort) {
    on_view_host(temperature_host(), [] {
        use_utc();
        // An hour after noon, so that the 12-hour stamp expected below (01:05:01 PM) differs from
        // the 24-hour one.
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 13, 5, 1));
        List list;
        // The list is read inside the lambda so that the journal counts only the calls of this one
        // reading. The two expected are A1's first port and C3.
        const auto calls = bktest::journal_calls(kCbBoardTemp, [&] { list.reset(ReadTemperatureAllAdapters()); });
        EXPECT_EQ(calls.size(), 2u) << "the second port and the unread chip are not asked";
        const auto entries = entries_of(list);
        // Ends the test on a wrong count, because the loop below indexes entries up to kAdapters.
        ASSERT_EQ(entries.size(), kAdapters);
        struct Expected {
            const char* serial;
            std::uint32_t host;
            std::int16_t whole;
            std::int16_t fraction;
            std::uint16_t temp_status;
            std::uint16_t status;
        };
        // B2 keeps its place in the list although it is not read: temperature 0 with status 605,
        // not the 30 degrees its port holds. C3 was read without error (status 0), and its
        // temperature status 2 tells that 101 is above the threshold of 100.
        const Expected expected[] = {
            {"A1", kFirstPort, 45, 25, 0, 0},
            {"B2", kUnreadPort, 0, 0, 6, 605},
            {"C3", kHotPort, 101, 5, 2, 0},
        };
        for (std::size_t i = 0; i < kAdapters; ++i) {
            SCOPED_TRACE(expected[i].serial);
            const BoardTemperatureEntry& e = *entries[i];
            EXPECT_STREQ(e.SerialNumber, expected[i].serial);
            EXPECT_EQ(std::string(e.Model), std::string("BK-") + expected[i].serial);
            EXPECT_TRUE(same_wwn(e.PortWWN, port(expected[i].host).DevicePortProperty.WWN));
            EXPECT_EQ(e.IntTemp, expected[i].whole);
            EXPECT_EQ(e.FracTemp, expected[i].fraction);
            EXPECT_EQ(e.TempStatus, expected[i].temp_status);
            EXPECT_EQ(e.Status, expected[i].status);
            EXPECT_EQ(e.MinThreshold, 5);
            EXPECT_EQ(e.MaxThreshold, 100);
            EXPECT_STREQ(e.TimeStamp, "01:05:01 PM");
        }
        // The overall result stays 0 although B2's own entry carries 605, so a caller must look at
        // each entry's Status.
        EXPECT_EQ(g_GetTemperatureResult, 0);
        // Every port read records its reading time; the skipped one not.
        EXPECT_EQ(port(kFirstPort).LastPollTime, static_cast<std::uint32_t>(ts::now()));
        // The poll time is recorded for the port that stands for its adapter, even when its chip
        // type keeps the driver from being asked. A1's second port is passed over and keeps 0.
        EXPECT_EQ(port(kUnreadPort).LastPollTime, static_cast<std::uint32_t>(ts::now()));
        EXPECT_EQ(port(kSecondPort).LastPollTime, 0u);
    });
}

TEST(TemperatureLists, AStopKeepsOnlyTheFirstEntry) {
    on_view_host(temperature_host(), [] {
        // Set before the read starts, and still one entry comes back: a stop shortens the list but
        // does not leave it empty.
        g_bStopGetStat.store(1);
        const List list(ReadTemperatureAllAdapters());
        // Cleared before the checks, since a failed ASSERT returns at once and would leave the
        // global flag set for the tests that follow.
        g_bStopGetStat.store(0);
        const auto entries = entries_of(list);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_STREQ(entries[0]->SerialNumber, "A1");
    });
}

TEST(TemperatureLists, OnePortsListIsItsOwnReading) {
    on_view_host(temperature_host(), [] {
        use_utc();
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 13, 5, 1));
        EXPECT_EQ(ReadAdapterTemperature(nullptr), nullptr);
        // Asks for the second port on purpose. The list of all adapters shows 45 for A1 from its
        // first port; here the 46 of the given port must come back.
        const List list(ReadAdapterTemperature(&port(kSecondPort)));
        const auto entries = entries_of(list);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->IntTemp, 46);
        EXPECT_TRUE(same_wwn(entries[0]->PortWWN, port(kSecondPort).DevicePortProperty.WWN));
        // The list of one port stamps in 24-hour form, while the list of all adapters gives
        // 01:05:01 PM for the same second.
        EXPECT_STREQ(entries[0]->TimeStamp, "13:05:01");
        EXPECT_EQ(port(kSecondPort).LastPollTime, static_cast<std::uint32_t>(ts::now()));

        // A failed reading: its status and result, no temperature.
        bksim::inject_status(kHotPort, kCbBoardTemp, 11);
        // A failed read still gives an entry, not a null list: driver status 11 becomes Status 603
        // and temperature status 4, and the temperature stays 0 instead of C3's 101.
        const List failed(ReadAdapterTemperature(&port(kHotPort)));
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->IntTemp, 0);
        EXPECT_EQ(failed->TempStatus, 4);
        EXPECT_EQ(failed->Status, 603);
    });
}

// ---- Displays and logs ---------------------------------------------------------------

// Two entries as a monitor pass would show them.
List two_entries() {
    // calloc zeroes what is not set below: the null Next of the second entry ends the list, and
    // its temperature prints as 0.
    auto* first = static_cast<BoardTemperatureEntry*>(std::calloc(1, sizeof(BoardTemperatureEntry)));
    auto* second = static_cast<BoardTemperatureEntry*>(std::calloc(1, sizeof(BoardTemperatureEntry)));
    // The List owns the first entry from here on, and the second one as soon as it is linked
    // through Next.
    List list(first);
    first->Next = second;
    std::strcpy(first->TimeStamp, "09:05:01 AM");
    std::strcpy(first->Model, "BK-A1");
    std::strcpy(first->SerialNumber, "A1");
    first->IntTemp = -5;
    first->MaxThreshold = 100;
    first->TempStatus = 1;
    std::strcpy(second->TimeStamp, "09:05:01 AM");
    std::strcpy(second->Model, "BK-B2");
    std::strcpy(second->SerialNumber, "B2");
    second->MaxThreshold = 100;
    second->TempStatus = 9;  // past the table
    return list;
}

// Serves for console and log alike: the status text has 33 characters, more than the 19 the
// console pads to, so padding adds nothing.
constexpr char kFirstLine[] = "09:05:01 AM     BK-A1            A1      -5          100 Error (Below Min Threshold Value)";
// The console pads the status to 19 characters, the log does not.
constexpr char kSecondShown[] = "09:05:01 AM     BK-B2            B2       0          100     Error (Unknown)";
// "Error (Unknown)" has 15 characters. The console puts four blanks before it to reach 19, on top
// of the separating one; the log has only the separating blank.
constexpr char kSecondLogged[] = "09:05:01 AM     BK-B2            B2       0          100 Error (Unknown)";

TEST(TemperatureDisplays, ListOnTheConsole) {
    const List list = two_entries();
    const Lines shown = vhtest::console_of([&] { DisplayMonitoringHBATemperatureResults(list.get()); },
                                           vhtest::Sinks::all, vhtest::Pieces::split);
    const std::string dashes(41, '-');
    EXPECT_EQ(shown, (Lines{"HBA Board Thermal Temperature", dashes, "General keyboard shortcuts:",
                            "      <Enter>    - Cancel the current task", dashes,
                            "Time        HBA Model Serial Number Temp(C) Threshold(C) Status",
                            "----------- --------- ------------- ------- ------------ -------------------", kFirstLine,
                            kSecondShown}));
}

TEST(TemperatureDisplays, CsvLinesAreAppended) {
    // The export is given the bare name t.csv, which lands in this folder because it has become
    // the current one. Starting from a fresh folder matters since lines left by an earlier run
    // would be counted too.
    const std::string dir = enter_fresh_folder("temperature_csv");
    const List list = two_entries();
    ExportAllHbaTemperatureToCsvFile(list.get(), "t.csv");
    // The same list again: the file must then hold both pairs of lines. The export adds no heading
    // of its own; the monitor's log has one.
    ExportAllHbaTemperatureToCsvFile(list.get(), "t.csv");
    // The log's stamp column has no width.
    std::strcpy(list->TimeStamp, "09:05:01");
    // The stamp is now three characters shorter, and the rest of the line moves left by three
    // instead of staying in its column.
    ExportAllHbaTemperatureToCsvFile(list.get(), "t.csv");
    EXPECT_EQ(lines_of(dir + "/t.csv"),
              (Lines{kFirstLine, kSecondLogged, kFirstLine, kSecondLogged,
                     "09:05:01     BK-A1            A1      -5          100 Error (Below Min Threshold Value)",
                     kSecondLogged}));
    // The folders in this path do not exist, so the file cannot be opened. One message with the
    // full path is printed, and no line of the list.
    const std::string missing = dir + "/no/such/folder.csv";
    EXPECT_EQ(vhtest::printed_by([&] { ExportAllHbaTemperatureToCsvFile(list.get(), missing.c_str()); }),
              Lines{"Unable to open log file (" + missing + ")!"});
}

OnChipTemperatureRecord sentinel_reading() {
    OnChipTemperatureRecord r;
    // Fills each byte with 0x5A, so a 16-bit field that the call leaves alone reads 0x5A5A. A
    // zeroed record could not tell an unwritten field from a written 0.
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

TEST(OnChipTemperature, ReadingIntoTheCallersRecord) {
    on_view_host(temperature_host(), [] {
        use_utc();
        // Five minutes past midnight, the hour where a 12-hour clock must show 12 and AM instead
        // of 00.
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 0, 5, 1));
        EXPECT_EQ(GetAdapterOnChipThermalTemperature(&port(kHotPort), nullptr), nullptr);
        OnChipTemperatureRecord r = sentinel_reading();
        const OnChipTemperatureRecord fresh = r;
        // Without a device the caller gets the same record back with no byte changed, not even the
        // time stamp. Without a record, as in the call before, the answer is null.
        EXPECT_EQ(GetAdapterOnChipThermalTemperature(nullptr, &r), &r);
        EXPECT_EQ(std::memcmp(&r, &fresh, sizeof r), 0);

        EXPECT_EQ(GetAdapterOnChipThermalTemperature(&port(kHotPort), &r), &r);
        EXPECT_EQ(r.IntTemp, 101);
        EXPECT_EQ(r.FracTemp, 5);
        EXPECT_EQ(r.TempStatus, 2);
        EXPECT_EQ(r.Status, 0);
        EXPECT_EQ(r.MinThreshold, 0x5A5A) << "thresholds are not written";
        EXPECT_EQ(r.Reserve, 0x5A5A);
        EXPECT_STREQ(r.TimeStamp, "12:05:01 AM");
        EXPECT_TRUE(same_wwn(r.PortWWN, port(kHotPort).DevicePortProperty.WWN));
        EXPECT_EQ(g_HBAStatisticsResult, 0);

        // Filled afresh, or the 101 of the successful read would hide whether the failed one
        // writes a temperature.
        r = sentinel_reading();
        bksim::inject_status(kHotPort, kCbBoardTemp, 11);
        GetAdapterOnChipThermalTemperature(&port(kHotPort), &r);
        EXPECT_EQ(r.Status, 603);
        EXPECT_EQ(r.TempStatus, 4);
        // Here a failure leaves the old temperature in the record, unlike the list entry, which
        // shows 0. A caller must check Status before using IntTemp.
        EXPECT_EQ(r.IntTemp, 0x5A5A);
        EXPECT_EQ(g_HBAStatisticsResult, 603);

        // A chip without reading: only the time stamp.
        r = sentinel_reading();
        GetAdapterOnChipThermalTemperature(&port(kUnreadPort), &r);
        EXPECT_STREQ(r.TimeStamp, "12:05:01 AM");
        // Compares everything that lies ahead of the TimeStamp field with the untouched copy; the
        // port name is checked on its own in the next line.
        EXPECT_EQ(std::memcmp(&r, &fresh, offsetof(OnChipTemperatureRecord, TimeStamp)), 0);
        EXPECT_TRUE(same_wwn(r.PortWWN, fresh.PortWWN));
    });
}

TEST(OnChipTemperature, FileLines) {
    OnChipTemperatureRecord r{};
    // The record keeps the temperature as an unsigned 16-bit value: 0xFFFB is 65531, and 65531 -
    // 65536 = -5, which the file must show with its sign.
    r.IntTemp = 0xFFFB;
    r.FracTemp = 75;
    const std::uint8_t wwn[8] = {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x00, 0x0a};
    std::memcpy(r.PortWWN, wwn, sizeof wwn);
    std::strcpy(r.TimeStamp, "09:05:01 AM");
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_NE(file, nullptr);
    const std::string line = "21:00:00:1e:6b:00:00:0a,-5.75,09:05:01 AM\n";
    // The result counts only the reading's line: 23 characters of port name, 5 of temperature, 11
    // of time, two commas and the line end make 42. The heading written before it, seen in the
    // text below, is not counted.
    EXPECT_EQ(SaveAdapterOnChipThermalTemperatureToFile(&r, file.get()), static_cast<int>(line.size()));
    // Without a record only the heading is written, and the result is its length: 21 characters
    // and the line end.
    EXPECT_EQ(SaveAdapterOnChipThermalTemperatureToFile(nullptr, file.get()), 22);
    // A stream that was written to must be repositioned before it is read; this also goes back to
    // the start.
    std::rewind(file.get());
    std::string text(256, '\0');
    // The buffer of 256 is cut to the bytes really read, 22 + 42 + 22 = 86 here, so the comparison
    // sees no trailing zero bytes.
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    EXPECT_EQ(text, "WWPN,Temperature,Time\n" + line + "WWPN,Temperature,Time\n");
}

// ---- Options ------------------------------------------------------------------------------

TEST(TemperatureOptions, NamesAndValues) {
    struct Name {
        const char* name;
        int row;
    };
    // Long and short names lead to the same row, whatever the case of their letters. DeviceFilter
    // and its short form, like the unknown name Alarm, give -1.
    for (const Name n : {Name{"AutoPoll", 0}, Name{"ap", 0}, Name{"SETRATE", 1}, Name{"sr", 1}, Name{"LogToFile", 2},
                         Name{"LF", 2}, Name{"lowalarm", 3}, Name{"Lo", 3}, Name{"HiAlarm", 4}, Name{"hi", 4},
                         Name{"DeviceFilter", -1}, Name{"DF", -1}, Name{"Alarm", -1}}) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(ValidateGetTemperatureParamName(n.name), n.row);
    }
    struct Value {
        int row;
        std::uint32_t value;
        const char* refusal;  // null: accepted
    };
    const char* polls = "Polling iteration value must be from 0 to 256. (0 = non-stop polling)!";
    const char* rate = "Polling time interval must be 0 or between 5 and 300 seconds!";
    // Each limit is tried together with the value just outside it. For row 1 the accepted values
    // have a gap: 0 passes, 1 to 4 do not, and 5 to 300 pass again. Row 2 has no range and takes
    // even the largest 32-bit value.
    const Value values[] = {
        {0, 0, nullptr},   {0, 256, nullptr}, {0, 257, polls},   {1, 0, nullptr},
        {1, 4, rate},      {1, 5, nullptr},   {1, 300, nullptr}, {1, 301, rate},
        {2, 0xFFFFFFFF, nullptr},
        {3, 0, nullptr},   {3, 5, nullptr},   {3, 6, "Minimum Threshold must be in the range 0-5!"},
        {4, 0, "Maximum Threshold must be in the range 1-100!"},  {4, 1, nullptr}, {4, 100, nullptr},
        {4, 101, "Maximum Threshold must be in the range 1-100!"},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(std::to_string(v.row) + " " + std::to_string(v.value));
        // The marker text shows whether the buffer was written: an accepted value must leave it
        // alone, a refused one must replace it with the reason.
        char message[HBA_STAT_MESSAGE_SIZE] = "untouched";
        EXPECT_EQ(ValidateGetTemperatureParamValue(v.row, v.value, message), v.refusal != nullptr ? 602 : 0);
        EXPECT_STREQ(message, v.refusal != nullptr ? v.refusal : "untouched");
    }
    char message[HBA_STAT_MESSAGE_SIZE] = "untouched";
    // A row past the five options is refused with the same 602 but without a message, so a caller
    // cannot count on text being there after a refusal.
    EXPECT_EQ(ValidateGetTemperatureParamValue(5, 0, message), 602) << "DeviceFilter is no temperature option";
    EXPECT_STREQ(message, "untouched");
}

TEST(TemperatureOptions, SettingsDisplay) {
    const std::string dashes(35, '-');
    // No option is set in this test, so the lines show the values in force without any. LogToFile
    // N/A means that no log file is written.
    EXPECT_EQ(vhtest::console_of([] { PrintUserDataForThermalTempSettings(); }, vhtest::Sinks::all,
                                 vhtest::Pieces::split),
              (Lines{dashes, "Monitor HBA Temperature", dashes, "AutoPoll (AP): 10", "SetRate (SR): 10",
                     "LogToFile (LF): N/A", "LowAlarm (LO): 5", "HiAlarm (HI): 100"}));
}

// ---- The one-line display ---------------------------------------------------------------

json display_host() {
    // Kept apart from temperature_host, whose three adapters the lists and monitors count on. The
    // new ones go to the end with ports 5 and 6, so the port constants still fit.
    json host = temperature_host();
    host["adapters"].push_back(bktest::adapter(
        "D4", 0x2432, json::array({bktest::function(0x44, 0, 0, json::array({bktest::phys_port(5, reading(40, 0))}))})));
    host["adapters"].push_back(bktest::adapter(
        "E5", 0x8044, json::array({bktest::function(0x45, 0, 0, json::array({bktest::phys_port(6, reading(40, 0))}))})));
    return host;
}

TEST(TemperatureDisplays, OneLineByTheReadingsResult) {
    on_view_host(display_host(), [] {
        // Builds the device part of the message from the discovered port, so the texts do not
        // depend on the instance number it was given.
        auto hba = [](std::uint32_t host) {
            return std::to_string(port(host).DeviceNumber) + " (" + std::string(port(host).DeviceNodeProperty.Model) +
                   ")";
        };
        struct Case {
            const char* name;
            std::uint32_t host;  // 0: no device
            // Injected just before the call; when empty, the read goes to the simulator
            // undisturbed.
            std::optional<std::uint32_t> driver_status;
            int result;
            std::string text;
        };
        // Chips that cannot be read give 121, and a missing device 8. For C3 the driver status
        // decides: 11 gives 603, 27 gives 604, and 9, which has no text of its own, the general
        // 601.
        const Case cases[] = {
            {"read", kFirstPort, {}, 0, "Current temperature of HBA instance " + hba(kFirstPort) + " is 45 C"},
            {"no device", 0, {}, 8, "No compatible HBA(s) found in current system !"},
            {"chip type 11", 5, {}, 121, "Operation is not supported with current HBA " + hba(5) + "!"},
            {"chip type 12 outside Ferrow", kUnreadPort, {}, 121,
             "Operation is not supported with current HBA " + hba(kUnreadPort) + "!"},
            {"chip type 26", 6, {}, 121, "Operation is not supported with current HBA " + hba(6) + "!"},
            {"mailbox failed", kHotPort, 11, 603,
             "Unable to read current temperature (Fw mailbox failed) of HBA instance " + hba(kHotPort) + "!"},
            {"mailbox unsupported", kHotPort, 27, 604,
             "Unable to read current temperature (Fw mailbox unsupported) of HBA instance " + hba(kHotPort) + "!"},
            {"other failure", kHotPort, 9, 601,
             "Unable to read current temperature of HBA instance " + hba(kHotPort) + "!"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.driver_status) bksim::inject_status(c.host, kCbBoardTemp, *c.driver_status);
            // No case expects -1, so a result that was never assigned fails the check.
            int result = -1;
            const Lines printed = vhtest::printed_by(
                [&] { result = DisplayAdapterBoardTemperatureInfo(c.host == 0 ? nullptr : &port(c.host), 1, 1); });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(printed, Lines{c.text});
        }
    });
}

TEST(TemperatureDisplays, OneLineInXml) {
    on_view_host(display_host(), [] {
        // Lives to the end of the body, so the calls below report in XML where the test before
        // expects plain lines.
        const XmlOutput xml;
        std::string text = console_text([] { DisplayAdapterBoardTemperatureInfo(&port(kFirstPort), 1, 1); });
        // rfind with start 0 can match only at the very beginning, so this checks that the report
        // opens with the XML declaration.
        EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;
        EXPECT_EQ(text.find("ErrorMsg"), std::string::npos) << text;

        text = console_text([] { DisplayAdapterBoardTemperatureInfo(&port(kUnreadPort), 1, 1); });
        // The XML status is 1 for the refusal that the plain display answers with 121; the reason
        // is in ErrorMsg.
        EXPECT_NE(text.find("<Status> 1 </Status>"), std::string::npos) << text;
        EXPECT_NE(text.find("<ErrorMsg> Operation is not supported with current HBA"), std::string::npos) << text;

        // Part of another report: nothing of its own but a refusal told at once.
        EXPECT_EQ(console_text([] { DisplayAdapterBoardTemperatureInfo(&port(kFirstPort), 0, 0); }), "");
        text = console_text([] { DisplayAdapterBoardTemperatureInfo(&port(kUnreadPort), 0, 0); });
        EXPECT_NE(text.find("<Status> 1 </Status>"), std::string::npos) << text;
        // The refusal is still told, but without the declaration, since a second one inside an
        // enclosing report would make it malformed.
        EXPECT_EQ(text.find("<?xml"), std::string::npos) << text;
    });
}

// ---- The console monitors -------------------------------------------------------------

constexpr std::size_t kLogHeaderLines = 2;
const Lines kLogHeader{"#Monitoring HBA ASIC Temperature", "Time,HBA Model,Serial Number,Temp(C),Threshold(C),Status"};

// A run whose polls, rate and log name are given as option text: "0" polls means non-stop, and "0"
// rate no wait between passes.
struct ConsoleRun : ConsoleMonitorRun {
    ConsoleRun(const char* polls, const char* rate, const std::string& log_to = "temp.log")
        : ConsoleMonitorRun("temp_monitor", polls, rate, log_to) {}
    // The only log file's lines; none when there is not exactly one.
    Lines log() const { return lines_of(only_file(dir)); }
    // Gives 0 when the log is missing or has less than its heading, because the unsigned
    // subtraction would otherwise wrap to a huge number. A log of 11 lines gives 9, three passes
    // over three adapters.
    std::size_t data_lines() const {
        const Lines lines = log();
        return lines.size() < kLogHeaderLines ? 0 : lines.size() - kLogHeaderLines;
    }
};

// Runs the every-adapter monitor through its creator (`at_sleep` in each of
// its sleeps); the virtual seconds it took.
std::int64_t run_through_creator(int& answer, const std::function<void()>& at_sleep = {}) {
    return creator_run_seconds([&] { answer = CreateThreadForHBAGetBoardTemp(); }, at_sleep);
}

TEST(TemperatureMonitor, LogsEachPassToItsCsvFile) {
    on_view_host(temperature_host(), [] {
        ConsoleRun run("3", "5");
        ASSERT_TRUE(run.pty.ok());
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 9, 5, 1));
        int answer = -2;
        EXPECT_EQ(run_through_creator(answer), 10) << "an interval after each pass but the last";
        EXPECT_EQ(answer, 0);
        const std::string name = "temp_12132026090501.csv";
        EXPECT_EQ(folder_entries(run.dir), Lines{name});
        const Lines lines = run.log();
        ASSERT_EQ(lines.size(), kLogHeaderLines + 3 * kAdapters);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + kLogHeaderLines), kLogHeader);
        EXPECT_EQ(lines[2], "09:05:01 AM     BK-A1            A1      45          100 Good");
        EXPECT_EQ(lines[4], "09:05:01 AM     BK-C3            C3     101          100 Error (Exceeded Max Threshold Value)");
        EXPECT_EQ(lines[10].substr(0, 11), "09:05:11 AM");
        char value[USER_HBA_STAT_VALUE_SIZE];
        GetStatisticsUserConfig("LF", value);
        EXPECT_STREQ(value, name.c_str()) << "the option names the file";
        EXPECT_EQ(run.runner.commands, std::vector<Argv>{kStty});
        EXPECT_EQ(g_bStopGetStat.load(), 0);
    });
}

TEST(TemperatureMonitor, LogFileNames) {
    struct Case {
        const char* name;
        std::string log_to;
        int answer;
        Lines files;
    };
    const Case cases[] = {
        {"N/A writes no file", "n/a", 0, {}},
        {"no extension", "temp", 0, {"temp_12132026090501.csv"}},
        {"the whole value, blanks and all", "my temp.log", 0, {"my temp_12132026090501.csv"}},
        // The name must fit the option that keeps it: no file, and the
        // failure reaches the creator's caller.
        {"a name too long to keep", std::string(310, 'a') + ".log", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_view_host(temperature_host(), [&] {
            ConsoleRun run("1", "0", c.log_to);
            ASSERT_TRUE(run.pty.ok());
            ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 9, 5, 1));
            int answer = -2;
            run_through_creator(answer);
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(folder_entries(run.dir), c.files);
        });
    }
}

// The one-port monitor takes the option's first word and reads its port.
TEST(TemperatureMonitor, OnePortOnTheCallersThread) {
    on_view_host(temperature_host(), [] {
        ConsoleRun run("2", "0", "port.log more words");
        ASSERT_TRUE(run.pty.ok());
        ts::set_virtual_seconds(utc_seconds(2026, 12, 13, 9, 5, 1));
        EXPECT_EQ(StartMonitoringAdapterTemperaturel(&port(kHotPort)), 0);
        EXPECT_EQ(folder_entries(run.dir), Lines{"port_12132026090501.csv"});
        const Lines lines = run.log();
        ASSERT_EQ(lines.size(), kLogHeaderLines + 2);
        EXPECT_EQ(lines[2], "09:05:01     BK-C3            C3     101          100 Error (Exceeded Max Threshold Value)");

        Lines printed;
        int result = -2;
        printed = vhtest::printed_by([&] { result = StartMonitoringAdapterTemperaturel(nullptr); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(printed, Lines{"Adapter not found!"});
        EXPECT_EQ(run.runner.commands, (std::vector<Argv>{kStty, kStty}));
    });
}

struct EndCase {
    const char* name;
    const char* polls;
    int key_at_pass;
    const char* key;
    std::size_t passes;
};

class TemperatureMonitorEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(TemperatureMonitorEnds, AtTheExpectedPass) {
    const EndCase& c = GetParam();
    on_view_host(temperature_host(), [&] {
        ConsoleRun run(c.polls, "5");
        ASSERT_TRUE(run.pty.ok());
        bksim::on_call(kFirstPort, kCbBoardTemp, c.key_at_pass, [&run, key = c.key] { type_keys(run.pty, key); });
        if (std::string(c.key) == "a")
            bksim::on_call(kFirstPort, kCbBoardTemp, c.key_at_pass + 2, [&run] { type_keys(run.pty, kAbortKey); });
        int answer = -2;
        run_through_creator(answer);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(run.data_lines(), c.passes * kAdapters);
        EXPECT_EQ(g_bStopGetStat.load(), 0) << "cleared when the monitor ends";
        EXPECT_EQ(run.runner.commands, std::vector<Argv>{kStty});
    });
}

INSTANTIATE_TEST_SUITE_P(Keys, TemperatureMonitorEnds,
                         ::testing::Values(EndCase{"AbortKeyEndsNonStop", "0", 4, kAbortKey, 4},
                                           EndCase{"OtherKeysDoNot", "0", 2, "a", 4},
                                           EndCase{"AbortKeyEndsACountedRun", "10", 3, kAbortKey, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop asked for by another thread while the monitor waits ends it after
// the pass that follows the interval, in either mode; that pass, read with
// the stop set, keeps only its first adapter.
TEST(TemperatureMonitor, StopFromAnotherThreadDuringAnInterval) {
    for (const char* polls : {"0", "10"}) {
        SCOPED_TRACE(polls);
        on_view_host(temperature_host(), [&] {
            ConsoleRun run(polls, "5");
            ASSERT_TRUE(run.pty.ok());
            // Set in the first sleep after pass 2 read the first adapter,
            // before the clock moves on.
            IntervalStop stop(g_bStopGetStat);
            stop.arm_at_call(kFirstPort, kCbBoardTemp, 2);
            int answer = -2;
            run_through_creator(answer, stop.step());
            EXPECT_TRUE(stop.stopped());
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(run.data_lines(), 2 * kAdapters + 1);
            EXPECT_EQ(g_bStopGetStat.load(), 0);
        });
    }
}

TEST(TemperatureMonitor, AFailedThreadStartIsOutOfMemory) {
    on_view_host(temperature_host(), [] {
        ConsoleRun run("1", "0");
        morix::diag::set_thread_starter([](pthread_t*, morix::diag::Worker, void*) { return 11; });
        EXPECT_EQ(CreateThreadForHBAGetBoardTemp(), 115);
        morix::diag::set_thread_starter({});
        EXPECT_EQ(g_GetTemperatureResult, 115);
        EXPECT_TRUE(folder_entries(run.dir).empty());
    });
}

// ---- Long runs ------------------------------------------------------------------------------

// Two thousand passes of the non-stop monitor leave the heap as it was
// after pass 20, and the log a line per adapter per pass.
TEST(TemperatureMonitorLongRun, TwoThousandPassesKeepTheHeap) {
    on_view_host(temperature_host(), [] {
        ConsoleRun run("0", "0");
        ASSERT_TRUE(run.pty.ok());
        const HeapAcrossRun heap(run.pty, kFirstPort, kCbBoardTemp, 21, 2000);
        int answer = -2;
        run_through_creator(answer);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(run.data_lines(), 2000 * kAdapters);
        heap.expect_kept();
    });
}

}  // namespace

// The single temperature reading and the lock-down query over the
// simulated host: the chip and firmware gates, the mapping of the driver's
// answers onto result codes, the words of the caller's record a reading
// writes, and the lock-down answer by kind, support bit and flag bits.
// Each test runs in a fresh process with the inventory built.
#include "morix/hbalockdown.h"
#include "morix/hbatemperature.h"

#include "morix/hba.h"
#include "morix/rebuild.h"
#include "morix/xml_report.h"
#include "morix/sdmdevice.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace {

using bktest::json;

// The same callback number is used to inject a driver status, to set the reported temperature and
// to filter the call journal. If it stopped matching the number the reading asks under, injections
// would go unnoticed and the checks for an empty journal would pass for the wrong reason.
constexpr std::uint64_t kCbBoardTemp = 39;

using vhtest::on_view_host;

// The core record of the port with host number `host_no`.
SDMDevice& port(std::uint32_t host_no) { return vhtest::core_record(host_no); }

// Builds an adapter with a single function and a single physical port. The two extra objects are
// merged in by the callees: port_extra reaches the port, adapter_extra the adapter as a whole.
json one_port_adapter(const std::string& serial, int device_id, std::uint32_t host_no, json port_extra = json::object(),
                      json adapter_extra = json::object()) {
    // Adding the host number to 0x40 keeps the functions of different adapters apart: host 11
    // gives 0x4B and host 14 gives 0x4E. The two-port adapter further down uses 0x50, which hosts
    // 1 to 14 never reach.
    return bktest::adapter(
        serial, device_id,
        json::array({bktest::function(static_cast<int>(0x40 + host_no), 0, 0,
                                      json::array({bktest::phys_port(host_no, std::move(port_extra))}))}),
        std::move(adapter_extra));
}

// ---- Temperature ----------------------------------------------------------

constexpr std::uint32_t kChip25 = 1;         // 0x2261, reads 38.5
constexpr std::uint32_t kOldFirmware = 2;    // 0x2261 with firmware 6.5.0
constexpr std::uint32_t kFirstFirmware = 3;  // 0x2261 with firmware 6.6.0
constexpr std::uint32_t kChip26 = 4;         // 0x8044: the FC library reads it, the reading refuses it
constexpr std::uint32_t kChip12 = 5;         // 0x2532, not Ferrow
constexpr std::uint32_t kFerrow = 6;         // 0x2532 of the Ferrow family
constexpr std::uint32_t kChip21 = 7;         // 0x8031
constexpr std::uint32_t kBelowZero = 8;      // 0x2281 reading -5

// Chips and firmware that are to be refused carry the same 38 and 5 as those that read, so a
// refusal cannot be put down to a missing temperature. The last adapter reports 0xFFFB, which is
// 65531 unsigned and -5 as a signed 16-bit number.
json temperature_host() {
    const json reading = {{"temperature", {{"IntTemp", 38}, {"FracTemp", 5}}}};
    return bktest::host(json::array({
        one_port_adapter("T25", 0x2261, kChip25, reading),
        one_port_adapter("T25OLD", 0x2261, kOldFirmware, reading, {{"firmware_version", "6.5.0"}}),
        one_port_adapter("T25NEW", 0x2261, kFirstFirmware, reading, {{"firmware_version", "6.6.0"}}),
        one_port_adapter("T26", 0x8044, kChip26, reading),
        one_port_adapter("T12", 0x2532, kChip12, reading),
        one_port_adapter("T12F", 0x2532, kFerrow, reading, {{"sub_system_id", 0x0175}}),
        one_port_adapter("T21", 0x8031, kChip21, reading),
        one_port_adapter("T27", 0x2281, kBelowZero, {{"temperature", {{"IntTemp", 0xFFFB}, {"FracTemp", 75}}}}),
    }));
}

// A record whose every byte is known, so that words a reading must not
// write show.
AdapterTemperatureRecord sentinel_record() {
    AdapterTemperatureRecord r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}
// Two fill bytes of 0x5A side by side, so the value holds in either byte order. It has to change
// together with the fill byte in sentinel_record.
constexpr std::uint16_t kSentinelWord = 0x5A5A;
// The option table's thresholds as the library loads them.
constexpr std::int16_t kLowAlarm = 5;
constexpr std::int16_t kHighAlarm = 100;

// The words a reading leaves to the caller, and the thresholds it writes.
void expect_thresholds_and_caller_words(const AdapterTemperatureRecord& r) {
    // A second sentinel record serves as the expected value for TimeStamp, which is compared as
    // raw bytes over its full size.
    const AdapterTemperatureRecord fresh = sentinel_record();
    EXPECT_EQ(r.MinThreshold, kLowAlarm);
    EXPECT_EQ(r.MaxThreshold, kHighAlarm);
    EXPECT_EQ(r.Reserve, kSentinelWord);
    EXPECT_EQ(std::memcmp(r.TimeStamp, fresh.TimeStamp, sizeof r.TimeStamp), 0);
}

// The firmware gate and an injected status 11 both end in result 603 with reading status 4. Only
// the journal tells them apart: for firmware 6.5 it must stay empty, which shows that the refusal
// came without a call to the adapter.
TEST(BoardTemperature, ResultsByChipFirmwareAndDriverAnswer) {
    struct Case {
        const char* name;
        std::uint32_t host;
        std::optional<std::uint32_t> driver_status;  // injected on the board-temperature callback
        std::uint32_t result;
        std::uint16_t temp_status;
        std::optional<std::int16_t> temperature;  // the reading, when one is copied
        std::int16_t fraction;
        // Checked only for rows without an injected status, so its value has no effect in the last
        // four rows.
        bool asks_adapter;
    };
    // The plain reading on kChip25 stands before the four injected rows on the same host. No row
    // therefore expects a normal reading from a host that has already had a status injected; keep
    // that order when adding rows.
    const Case cases[] = {
        {"read on chip type 25", kChip25, {}, 0, 0, 38, 5, true},
        {"firmware 6.6 is the first that reads", kFirstFirmware, {}, 0, 0, 38, 5, true},
        {"Ferrow family on chip type 12", kFerrow, {}, 0, 0, 38, 5, true},
        {"chip type 21", kChip21, {}, 0, 0, 38, 5, true},
        {"below zero is below the low threshold", kBelowZero, {}, 0, 1, -5, 75, true},
        {"firmware 6.5 is not asked", kOldFirmware, {}, 603, 4, {}, 0, false},
        {"mailbox unsupported", kChip25, 27, 604, 3, {}, 0, true},
        {"mailbox failed", kChip25, 11, 603, 4, {}, 0, true},
        {"buffer too small", kChip25, 16, 600, 5, {}, 0, true},
        {"any other failure", kChip25, 9, 601, 6, {}, 0, true},
    };
    // The host description is built once and shared by all rows; what differs from row to row is
    // the injected status and the caller's record.
    on_view_host(temperature_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.driver_status) bksim::inject_status(c.host, kCbBoardTemp, *c.driver_status);
            // A new sentinel record for each row, since thresholds or a temperature left by the
            // row before would hide a word that was not written.
            AdapterTemperatureRecord r = sentinel_record();
            std::uint32_t result = 0;
            const auto calls = bktest::journal_calls(
                kCbBoardTemp, [&] { result = GetAdapterAsicBoardTemperature(&port(c.host), &r); });
            EXPECT_EQ(result, c.result);
            // On these paths the record's Status repeats the return value. That does not hold for
            // a refused chip, where the call returns 121 and the record says 601.
            EXPECT_EQ(r.Status, c.result);
            EXPECT_EQ(r.TempStatus, c.temp_status);
            // An injected answer is the adapter's answer; the journal lists
            // only the calls the driver served.
            if (!c.driver_status) {
                EXPECT_EQ(calls.size(), c.asks_adapter ? 1u : 0u);
            }
            // A failed reading must leave both temperature words as the caller had them, so a row
            // without an expected temperature looks for the sentinel instead of zero.
            if (c.temperature) {
                EXPECT_EQ(r.IntTemp, *c.temperature);
                EXPECT_EQ(r.FracTemp, c.fraction);
            } else {
                EXPECT_EQ(static_cast<std::uint16_t>(r.IntTemp), kSentinelWord);
                EXPECT_EQ(static_cast<std::uint16_t>(r.FracTemp), kSentinelWord);
            }
            expect_thresholds_and_caller_words(r);
        }
    });
}

// The reading status compares the temperature as a signed number with
// both thresholds, which are included in "Good".
TEST(BoardTemperature, ReadingStatusByTheThresholds) {
    struct Case {
        std::uint16_t int_temp;  // as the adapter reports it
        std::uint16_t temp_status;
    };
    // With thresholds 5 and 100, the values 5 and 100 are good, 4 is too low and 101 too high.
    // 0xFFFB separates signed from unsigned comparison: as -5 it gives status 1, while as 65531 it
    // would give 2. 0x7FFF is the largest positive reading, 32767, and gives 2.
    const Case cases[] = {{45, 0}, {100, 0}, {101, 2}, {5, 0}, {4, 1}, {3, 1}, {0xFFFB, 1}, {0x7FFF, 2}};
    on_view_host(temperature_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.int_temp);
            // The counter changes between calls on the same port, so a reading that returned a
            // value kept from an earlier call would fail the IntTemp check below.
            bksim::set_counter(kChip25, kCbBoardTemp, "IntTemp", c.int_temp);
            AdapterTemperatureRecord r{};
            EXPECT_EQ(GetAdapterAsicBoardTemperature(&port(kChip25), &r), 0u);
            // IntTemp is signed. Without the cast, -5 would be compared with 65531 and the 0xFFFB
            // row would fail although the bits are equal.
            EXPECT_EQ(static_cast<std::uint16_t>(r.IntTemp), c.int_temp);
            EXPECT_EQ(r.TempStatus, c.temp_status);
        }
        // The thresholds are the option table's at the time of the reading.
        AddUserDataForHBAStatistics("LO", "2", 5);
        // The thresholds are changed only after the loop because the table counts on 5 and 100.
        // With 2 and 40 in force, 45 would turn from good to too high and 4 from too low to good.
        AddUserDataForHBAStatistics("HI", "40", 5);
        // 41 is good under the loaded thresholds and too high only under the new limit of 40, so
        // status 2 proves that the changed value was used.
        bksim::set_counter(kChip25, kCbBoardTemp, "IntTemp", 41);
        AdapterTemperatureRecord r{};
        EXPECT_EQ(GetAdapterAsicBoardTemperature(&port(kChip25), &r), 0u);
        EXPECT_EQ(r.TempStatus, 2);
        EXPECT_EQ(r.MinThreshold, 2);
        EXPECT_EQ(r.MaxThreshold, 40);
    });
}

// The record is still filled in on this path, thresholds included, although the adapter is not
// asked. Only the temperature words, the reserve word and the time stamp keep the caller's bytes.
TEST(BoardTemperature, ChipsWithoutReadingAreRefusedBeforeTheAdapter) {
    on_view_host(temperature_host(), [] {
        for (const std::uint32_t host : {kChip26, kChip12}) {
            SCOPED_TRACE(host);
            AdapterTemperatureRecord r = sentinel_record();
            std::uint32_t result = 0;
            const auto calls =
                bktest::journal_calls(kCbBoardTemp, [&] { result = GetAdapterAsicBoardTemperature(&port(host), &r); });
            // The return value and the record differ here: 121 goes to the caller, while Status
            // holds 601 and TempStatus 7.
            EXPECT_EQ(result, 121u);
            EXPECT_EQ(r.Status, 601);
            EXPECT_EQ(r.TempStatus, 7);
            EXPECT_EQ(static_cast<std::uint16_t>(r.IntTemp), kSentinelWord);
            expect_thresholds_and_caller_words(r);
            EXPECT_TRUE(calls.empty());
            // Without a record the answer is the same.
            EXPECT_EQ(GetAdapterAsicBoardTemperature(&port(host), nullptr), 121u);
        }
    });
}

TEST(BoardTemperature, NoDeviceAnOldChipOrNoRecordWriteNothing) {
    on_view_host(temperature_host(), [] {
        // This is a copy, so the changed device ID stays within this test body and the inventory's
        // record for kChip25 still describes a chip that reads.
        SDMDevice old_chip = port(kChip25);
        old_chip.DeviceChipProperty.DeviceID = 0x2432;  // chip type 11
        const AdapterTemperatureRecord fresh = sentinel_record();
        AdapterTemperatureRecord r = sentinel_record();
        // All three calls sit in one journal window and the first two share one record, so a
        // single comparison and a single empty check below cover them together.
        const auto calls = bktest::journal_calls(kCbBoardTemp, [&] {
            EXPECT_EQ(GetAdapterAsicBoardTemperature(nullptr, &r), 8u);
            EXPECT_EQ(GetAdapterAsicBoardTemperature(&old_chip, &r), 8u);
            // A missing record gives 8 on a chip that reads but 121 on a refused chip, as the test
            // above shows. The chip gate therefore has to come before the check for the record.
            EXPECT_EQ(GetAdapterAsicBoardTemperature(&port(kChip25), nullptr), 8u);
        });
        // The whole record is compared, thresholds and status words included, unlike the refusals
        // above that fill those in.
        EXPECT_EQ(std::memcmp(&r, &fresh, sizeof r), 0);
        EXPECT_TRUE(calls.empty());
    });
}

// ---- Lock-down ------------------------------------------------------------

constexpr std::uint32_t kAllLocked = 11;     // every kind supported; config by its driver bit
constexpr std::uint32_t kPartial = 12;       // firmware-update kind unsupported, valid bits only
constexpr std::uint32_t kNoFwLockdown = 13;  // firmware without lock-down of its own
constexpr std::uint32_t kChip24 = 14;        // 0x2031
// A two-port adapter with a virtual port on its first port.
constexpr std::uint32_t kDumpFirst = 15;
constexpr std::uint32_t kDumpSecond = 16;
constexpr std::uint32_t kDumpVirtual = 17;

// Bit 25, or 0x02000000. It is used twice: as the port's attribute in the simulated host, and
// directly in the record copies, where a test can also take it away.
constexpr std::uint32_t kDriverLockdownBit = 1u << 25;
// A flag in BIValid. The record must carry it for GetAdapterLockdownMode to get past status 221.
constexpr std::uint32_t kMpiInFlash = 0x20;

// The first three flag words belong to kinds 0, 1 and 2 in the order config, fw_update, mpi, and
// bit n of support stands for kind n. Passing 0 for the last argument describes firmware that has
// no lock-down, whatever the other words say.
json lockdown(std::uint32_t support, std::uint32_t config, std::uint32_t fw_update, std::uint32_t mpi,
              std::uint32_t ydq = 1) {
    return {{"signature", "0x4B434F4C"},
            {"mpi_fw_lockdown.lockdown_support", support},
            {"mpi_fw_lockdown.config_disable_flags", config},
            {"mpi_fw_lockdown.fw_update_disable_flags", fw_update},
            {"mpi_fw_lockdown.mpi_disable_flags", mpi},
            {"ydq_fw_lockdown", ydq}};
}

// The first adapter's configuration word is 0x8, so its lock comes from bit 3 with bit 0 clear.
// The second has support 0x5, which is binary 101 and leaves out kind 1, although its
// firmware-update word 0x9 has bit 0 set. The third and fourth have flags set in every word, so
// only their firmware or chip can make the answer differ.
json lockdown_host() {
    const json driver_bit = {{"attrib", kDriverLockdownBit}};
    return bktest::host(json::array({
        one_port_adapter("L1", 0x2261, kAllLocked, driver_bit, {{"lockdown", lockdown(0x7, 0x8, 0x1, 0x1)}}),
        // The high byte holds valid flags only; bit 2 of the management
        // processor's word is a lock of its own, not the global one.
        one_port_adapter("L2", 0x2261, kPartial, driver_bit, {{"lockdown", lockdown(0x5, 0xFF000006, 0x9, 0x6)}}),
        one_port_adapter("L3", 0x2281, kNoFwLockdown, driver_bit, {{"lockdown", lockdown(0x7, 1, 1, 1, 0)}}),
        one_port_adapter("L4", 0x2031, kChip24, driver_bit, {{"lockdown", lockdown(0x7, 1, 1, 1)}}),
        bktest::adapter("L5", 0x2261,
                        json::array({bktest::function(0x50, 0, 0,
                                                      json::array({bktest::phys_port(kDumpFirst, driver_bit),
                                                                   bktest::virt_port(kDumpVirtual, 1)})),
                                     bktest::function(0x50, 0, 1,
                                                      json::array({bktest::phys_port(kDumpSecond, driver_bit)}))})),
    }));
}

// The port's record as a running management processor shows it: firmware
// in flash, running version 3.2.1.
SDMDevice with_running_mpi(std::uint32_t host_no) {
    // Works on a copy, so the tests can alter firmware and driver bits without touching the
    // inventory's own record.
    SDMDevice d = port(host_no);
    d.DeviceNodeProperty.BIValid |= kMpiInFlash;
    const std::uint8_t running[4] = {3, 2, 1, 0};
    std::memcpy(d.DeviceNodeProperty.MpiFwVersion, running, sizeof running);
    d.DeviceDriverProperty.Attributes |= kDriverLockdownBit;
    return d;
}

// Neither 0 nor 1, so an answer that was cleared can be told from one that was never written.
constexpr std::uint8_t kUntouched = 0xA5;

// How the port's record shows the management processor's firmware.
enum class Mpi { running, stopped, not_in_flash, running_partly_ff };

// Starts from a running processor with driver lock-down and takes away one condition at a time, so
// a failing row points to the single thing that was removed.
SDMDevice with_mpi(std::uint32_t host_no, Mpi mpi, bool driver_lockdown) {
    SDMDevice d = with_running_mpi(host_no);
    switch (mpi) {
    case Mpi::running: break;
    // The running version 3, 2, 1 becomes 255, 255, 255. The fourth byte stays 0, and the firmware
    // still has to count as not running.
    case Mpi::stopped: std::memset(d.DeviceNodeProperty.MpiFwVersion, 0xFF, 3); break;
    case Mpi::not_in_flash: d.DeviceNodeProperty.BIValid &= ~kMpiInFlash; break;
    // Only all three version bytes at 255 mean "not running".
    case Mpi::running_partly_ff: std::memset(d.DeviceNodeProperty.MpiFwVersion, 0xFF, 2); break;
    }
    if (!driver_lockdown) d.DeviceDriverProperty.Attributes &= ~kDriverLockdownBit;
    return d;
}

// The rows fix the point at which the answer is cleared. Statuses 121, 221 and 224, for the chip,
// missing firmware and stopped firmware, leave the caller's byte alone; 222 and 223, for firmware
// or driver without lock-down, come back with 0. Moving a check across that point changes what a
// caller sees on failure.
TEST(Lockdown, AnswerByAdapterKindSupportBitAndFlags) {
    struct Case {
        const char* name;
        std::uint32_t host;
        std::uint8_t kind;
        std::uint32_t status;
        std::uint8_t answer;
        // Rows that leave out the last two members get a running processor and a driver with
        // lock-down.
        Mpi mpi = Mpi::running;
        bool driver_lockdown = true;
    };
    // On kPartial the configuration word 0xFF000006 answers 0, so neither its high byte nor bits 1
    // and 2 count as a lock. The management processor's word 0x6 has bits 1 and 2 set but bit 0
    // clear, and answers 0 as well.
    const Case cases[] = {
        {"configuration by its driver bit", kAllLocked, 0, 0, 1},
        {"firmware update by its global bit", kAllLocked, 1, 0, 1},
        {"management processor disabled", kAllLocked, 2, 0, 1},
        {"an unknown kind answers no", kAllLocked, 7, 0, 0},
        {"valid flags alone lock nothing", kPartial, 0, 0, 0},
        {"an unsupported kind answers no, so updates proceed", kPartial, 1, 0, 0},
        {"only bit 0 disables the management processor", kPartial, 2, 0, 0},
        {"firmware without lock-down", kNoFwLockdown, 0, 222, 0},
        {"chip type 24 leaves the answer", kChip24, 0, 121, kUntouched},
        {"no management-processor firmware leaves the answer", kAllLocked, 0, 221, kUntouched, Mpi::not_in_flash},
        {"firmware not running, configuration", kAllLocked, 0, 224, kUntouched, Mpi::stopped},
        {"firmware not running, firmware update", kAllLocked, 1, 224, kUntouched, Mpi::stopped},
        {"firmware not running, disable", kAllLocked, 2, 224, kUntouched, Mpi::stopped},
        {"two version bytes at 255 still run", kAllLocked, 0, 0, 1, Mpi::running_partly_ff},
        // The driver's refusal comes after the answer was cleared.
        {"driver without lock-down, configuration", kAllLocked, 0, 223, 0, Mpi::running, false},
        {"driver without lock-down, firmware update", kAllLocked, 1, 223, 0, Mpi::running, false},
        {"driver without lock-down, disable", kAllLocked, 2, 223, 0, Mpi::running, false},
    };
    on_view_host(lockdown_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The record is built anew for each row, so a version or bit changed for one row
            // cannot reach the next.
            const SDMDevice d = with_mpi(c.host, c.mpi, c.driver_lockdown);
            std::uint8_t answer = kUntouched;
            EXPECT_EQ(GetAdapterLockdownMode(&d, c.kind, &answer), c.status);
            EXPECT_EQ(answer, c.answer);
        }
        // Without a device the call returns 8 before it clears anything, so the byte keeps its
        // start value.
        std::uint8_t answer = kUntouched;
        EXPECT_EQ(GetAdapterLockdownMode(nullptr, 0, &answer), 8u);
        EXPECT_EQ(answer, kUntouched);
    });
}

// The single-kind queries answer from the flags alone: neither the support
// bits nor the management processor's firmware are consulted, and the
// answer is cleared before any other check.
TEST(Lockdown, SingleKindQueriesAnswerFromTheFlags) {
    using Query = std::uint32_t (*)(const SDMDevice*, std::uint8_t*);
    struct Case {
        const char* name;
        Query query;
        std::uint32_t host;
        std::uint32_t status;
        std::uint8_t answer;
        Mpi mpi = Mpi::running;
        bool driver_lockdown = true;
    };
    // The same adapters answer differently here than through GetAdapterLockdownMode. Missing
    // lock-down in firmware or driver gives 221 for both instead of 222 and 223, chip type 24
    // clears the answer instead of leaving it, and the firmware-update word 0x9 on kPartial
    // answers 1 because the support bit is not looked at.
    const Case cases[] = {
        {"configuration by its driver bit", GetAdapterConfigLockdownMode, kAllLocked, 0, 1},
        {"firmware update by its global bit", GetAdapterFwLockdownMode, kAllLocked, 0, 1},
        {"management processor disabled", GetAdapterMpiDisableMode, kAllLocked, 0, 1},
        {"valid flags alone lock nothing", GetAdapterConfigLockdownMode, kPartial, 0, 0},
        {"an unsupported kind still answers its flags", GetAdapterFwLockdownMode, kPartial, 0, 1},
        {"only bit 0 disables the management processor", GetAdapterMpiDisableMode, kPartial, 0, 0},
        {"firmware not running is not asked about", GetAdapterConfigLockdownMode, kAllLocked, 0, 1, Mpi::stopped},
        {"firmware without lock-down", GetAdapterFwLockdownMode, kNoFwLockdown, 221, 0},
        {"driver without lock-down", GetAdapterMpiDisableMode, kAllLocked, 221, 0, Mpi::running, false},
        {"chip type 24", GetAdapterConfigLockdownMode, kChip24, 121, 0},
    };
    on_view_host(lockdown_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const SDMDevice d = with_mpi(c.host, c.mpi, c.driver_lockdown);
            std::uint8_t answer = kUntouched;
            EXPECT_EQ(c.query(&d, &answer), c.status);
            EXPECT_EQ(answer, c.answer);
        }
        // The missing device is the one case that returns ahead of the clearing, and it must do so
        // in all three queries.
        for (const Query query : {GetAdapterConfigLockdownMode, GetAdapterFwLockdownMode, GetAdapterMpiDisableMode}) {
            std::uint8_t answer = kUntouched;
            EXPECT_EQ(query(nullptr, &answer), 8u);
            EXPECT_EQ(answer, kUntouched);
        }
    });
}

// ---- Management-processor firmware dumps -------------------------------------

std::string model_of(std::uint32_t host_no) { return port(host_no).DeviceNodeProperty.Model; }
// The messages name a port by its DeviceNumber, which comes from the inventory and need not equal
// the host number used in these tests.
std::string instance_of(std::uint32_t host_no) { return std::to_string(port(host_no).DeviceNumber); }

constexpr char kNoAdapter[] = "No compatible HBA(s) found in current system !";

// The status alone does not separate all the cases: forcing gives 367 on both chip types, and only
// the printed line, present for type 25 and absent below it, shows which path was taken.
TEST(MpiFirmwareDump, CommandsReportTheirFailures) {
    on_view_host(lockdown_host(), [] {
        struct Case {
            const char* name;
            std::function<std::uint32_t()> command;
            std::uint32_t status;
            vhtest::Lines printed;
        };
        // The names are read inside the host body because they come from the inventory's records,
        // which port() looks up there.
        const std::string hba25 = instance_of(kAllLocked) + " (" + model_of(kAllLocked) + ")";
        const std::string hba24 = instance_of(kChip24) + " (" + model_of(kChip24) + ")";
        const Case cases[] = {
            {"forcing on chip type 25", [] { return ForceAdapterMpiFwDump(&port(kAllLocked)); }, 367,
             {"Unable to force mpi firmware dump command to HBA " + hba25}},
            {"forcing below chip type 25 says nothing", [] { return ForceAdapterMpiFwDump(&port(kChip24)); }, 367, {}},
            {"forcing without a device", [] { return ForceAdapterMpiFwDump(nullptr); }, 8, {kNoAdapter}},
            {"a port's dump on chip type 25", [] { return GetAdapterMpiFwDump(&port(kAllLocked), "mpi.bin"); }, 369,
             {"Failed to retrieve MPI firmware dump of HBA " + hba25 + "!"}},
            {"a port's dump below chip type 25", [] { return GetAdapterMpiFwDump(&port(kChip24), "mpi.bin"); }, 121,
             {"Operation not supported or disabled with current HBA " + hba24 + "!"}},
            {"a port's dump without a device", [] { return GetAdapterMpiFwDump(nullptr, "mpi.bin"); }, 8,
             {kNoAdapter}},
            {"an adapter's dump without a device", [] { return GetAdapterMpiFwDumpAll(nullptr, "mpi.bin"); }, 8,
             {kNoAdapter}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0;
            // The command runs while this line collects its output, so status holds its result
            // only afterwards. The status check has to stay below.
            EXPECT_EQ(vhtest::printed_by([&] { status = c.command(); }), c.printed);
            EXPECT_EQ(status, c.status);
        }
    });
}

// Every physical port of the adapter is tried, virtual ports not; the
// message names each port's instance with the model of the device given.
TEST(MpiFirmwareDump, AdapterDumpTriesEveryPhysicalPort) {
    // The device passed in is the adapter's second port, yet the first port must be tried too.
    // That shows the command works from the adapter and not from the port it was given.
    on_view_host(lockdown_host(), [] {
        std::uint32_t status = 0;
        const vhtest::Lines printed =
            vhtest::printed_by([&] { status = GetAdapterMpiFwDumpAll(&port(kDumpSecond), "mpi.bin"); });
        EXPECT_EQ(status, 369u);
        const std::string model = model_of(kDumpSecond);
        // The first port's failure does not stop the second, and kDumpVirtual must add no line of
        // its own. The extra parentheses keep the commas of the list from being taken as separate
        // arguments of the macro.
        EXPECT_EQ(printed, (vhtest::Lines{
                               "Retrieving Mpi firmware dump, please wait...",
                               "Failed to retrieve MPI firmware dump of HBA " + instance_of(kDumpFirst) + " (" + model +
                                   ")!",
                               "Failed to retrieve MPI firmware dump of HBA " + instance_of(kDumpSecond) + " (" +
                                   model + ")!",
                           }));
    });
}

// The return value and the XML status are different numbers: the caller gets 369, while the
// document reports 1 together with the error text.
TEST(MpiFirmwareDump, XmlOutputEndsInAFailureStatus) {
    on_view_host(lockdown_host(), [] {
        // This switch is a global, so it is set just before the command and put back to 0 before
        // the checks.
        bXmlOutPut = 1;
        std::uint32_t status = 0;
        std::string text;
        // The pieces are joined before searching, because a tag or message could be split across
        // two of them. The command runs once, when the loop's range is evaluated.
        for (const std::string& piece : vhtest::console_of([&] { status = GetAdapterMpiFwDump(&port(kAllLocked), "x"); }))
            text += piece;
        bXmlOutPut = 0;
        EXPECT_EQ(status, 369u);
        EXPECT_NE(text.find("<Status> 1 </Status>"), std::string::npos) << text;
        EXPECT_NE(text.find("<ErrorMsg> Failed to retrieve MPI firmware dump of HBA "), std::string::npos) << text;
    });
}

}  // namespace

// Port statistics: one reading of a port's counters with its rates since the
// port's previous reading, the counter resets, the result record that lives
// for the process, and the user statistics options with their checks. The
// adapter temperature's record lives here too.
#include "morix/hba.h"

#include "hbasampling.h"
#include "monitoroptions.h"
#include "monitorstamp.h"

#include "brenik/timeseam.h"
#include "coreutil_internal.h"
#include "field_text.h"
#include "morix/corelog.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/ossimpl.h"

#include "bksdm/sd_api.h"

#include <strings.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using morix::inventory::copy_terminated;

// Turns a port's raw counters into per-second rates by comparing them with a baseline kept in the
// device record's LastIOCount, LastMegabyteCount and LastPollTime. GetHBAStatistics hands a device
// to read_port, which waits if the clock has not moved, reads the counters, lets rates_since
// compute against the baseline and then fills the result record. That record is shared by the
// whole process, so a later reading or counter reset overwrites what an earlier caller was given.
// The options table supplies the wait; checking an option's name and value and storing it are
// separate calls, and the store does not run the value check.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;
constexpr int kDone = 0;
constexpr int kReading = -1;   // the record's status while a reading is under way
constexpr int kTimeOfDay = 1;  // CoreGetTimestamp: "%H:%M:%S"
constexpr std::uint64_t kBytesPerMegabyte = 1'048'576;

// DeviceFilter, the last row, is not an option a reading looks up.
constexpr int kLookedUpRows = USER_HBA_STAT_ROWS - 1;

// Matches the whole text without regard to case, so "setrate" and "sr" both find the SetRate row.
bool names_row(const UserHBAStatEntry& row, const char* name) {
    return ::strcasecmp(row.Name, name) == 0 || ::strcasecmp(row.Alias, name) == 0;
}

// ---- Options ------------------------------------------------------------------

// The options the command line may set, by row, and what each accepts.
struct ValueRule {
    // Index into UserHBAStatTable; it is also the number the name check returns and the value
    // check takes.
    int row;
    bool (*accepts)(std::uint32_t value);
    const char* refusal;  // null: nothing is refused
};
// Rows 3 and 4, LowAlarm and HiAlarm, have no rule, so the name check does not accept them. For
// row 1, 0 and 5 pass while 4 and 301 are refused.
constexpr std::array<ValueRule, 4> kValueRules{{
    {0, [](std::uint32_t v) { return v <= 256; },
     "Polling iteration value must be from 0 to 256. (0 = non-stop polling)!"},
    {1, [](std::uint32_t v) { return v == 0 || (v >= 5 && v <= 300); },
     "Polling time interval must be 0 or between 5 and 300 seconds!"},
    {2, [](std::uint32_t) { return true; }, nullptr},
    {5, [](std::uint32_t v) { return v <= 1; }, "Device filter option must be 0 or 1!"},
}};

// By row: AutoPoll, SetRate, LogToFile, LowAlarm, HiAlarm, DeviceFilter.
constexpr std::array<const char*, USER_HBA_STAT_ROWS> kDefaultValues{"10", "10", "N/A", "10", "120", "0"};

// ---- Readings -----------------------------------------------------------------

// The result record, allocated zero-filled on first use; null without memory.
HBAStatisticsResult* result_record() {
    // FreeHBAStatisticList sets the pointer back to null, so the next call here allocates a fresh
    // zeroed record.
    if (gGetStatDataStatNewEntry == nullptr)
        gGetStatDataStatNewEntry = static_cast<HBAStatisticsResult*>(CoreZMalloc(sizeof(HBAStatisticsResult)));
    return gGetStatDataStatNewEntry;
}

morix::monitoring::PreviousReading previous_of(const SDMDevice& device) {
    return {device.LastIOCount, device.LastMegabyteCount, device.LastPollTime};
}

// The three values belong together: a count paired with another reading's time would give a false
// rate.
void keep_previous(SDMDevice& device, const morix::monitoring::PreviousReading& previous) {
    device.LastIOCount = previous.io_count;
    device.LastMegabyteCount = previous.megabyte_count;
    device.LastPollTime = previous.poll_time;
}

// A reset starts the port's counting anew.
void forget_readings(SDMDevice& device) {
    device.DeviceStatistics = STATISTICS{};
    keep_previous(device, {});
}

// Two readings within one second would divide by no time: the second waits
// the configured poll interval first.
void wait_for_a_later_second(const SDMDevice& device) {
    // After a reset LastPollTime is 0, so the next reading does not wait. With an interval of 0
    // the wait is skipped as well, and rates_since then copes with two readings in the same
    // second.
    if (static_cast<std::int64_t>(static_cast<std::int32_t>(device.LastPollTime)) != brenik::timeseam::now()) return;
    char rate[USER_HBA_STAT_VALUE_SIZE];
    const int seconds = GetStatisticsUserConfig("SR", rate);
    if (seconds > 0) OSSSleep(static_cast<std::uint32_t>(seconds));
}

// Leaves Status and TimeStamp to the caller, because a reading and a counter reset set them
// differently.
void fill_reading(HBAStatisticsResult& record, const STATISTICS& counters, const morix::monitoring::Rates& rates) {
    record.PortErrorCount = counters.ControllerErrorCount;
    record.DeviceErrorCount = counters.DeviceErrorCount;
    record.ResetCount = counters.LipResetCount;
    record.InterruptCount = counters.InterruptCount;
    record.IOCount = counters.IOCount;
    record.IOPS = rates.iops;
    record.BPS = rates.bps;
}

void read_port(SDMDevice& device, HBAStatisticsResult& record) {
    // Stays in place until the counters are in, so a failed read leaves the record at -1 without a
    // further store.
    record.Status = kReading;
    TUVOLogMessage(kDebug, "\nGetHBAStatistics: Retrieving statistical information for device (%d).",
                   static_cast<int>(device.DeviceNumber));
    wait_for_a_later_second(device);
    // Stamped after a wait for the clock to move on, so that the time shown
    // is the reading's own and two readings never show the same second.
    char stamp[sizeof record.TimeStamp];
    // Held in a local copy until the read succeeds; a failed read therefore leaves the record's
    // TimeStamp as it was.
    copy_terminated(CoreGetTimestamp(kTimeOfDay), stamp, sizeof stamp);

    STATISTICS counters{};
    const SDStatusCode status = SDGetStatistics(device.DeviceHandle, 0, &counters);
    if (status != SD_ERR_NONE) {
        // No reading: nothing to rate, and the previous reading stays the
        // baseline of the next one.
        TUVOLogMessage(kError, "GetHBAStatistics: SDGetStatistics failed (0x%x) (%s)", status,
                       SDGetErrorString(status));
        record.IOPS = 0;
        record.BPS = 0;
        // The counts in the record are not cleared here and still show what was last stored there;
        // Status tells a caller not to take them for this reading.
        g_HBAStatisticsResult = kReading;
        return;
    }
    // Stored even when the rates cannot be computed, unlike the baseline, which moves only when
    // time has advanced.
    device.DeviceStatistics = counters;

    const std::int64_t now = brenik::timeseam::now();
    // A working copy: rates_since overwrites it, while the device still holds the old baseline for
    // the log lines below. keep_previous writes the new one back after them.
    morix::monitoring::PreviousReading previous = previous_of(device);
    const morix::monitoring::Rates rates = morix::monitoring::rates_since(previous, counters, now);
    if (rates.advanced) {
        TUVOLogMessage(kDebug, "GetHBAStatistics: MegaByteCount=%u, Last MegabyteCount=%u", counters.MegabyteCount,
                       device.LastMegabyteCount);
        TUVOLogMessage(kDebug, "GetHBAStatistics: current time=%lld, Last poll time=%u", static_cast<long long>(now),
                       device.LastPollTime);
        TUVOLogMessage(kDebug, "GetHBAStatistics: MBPS=%llu", static_cast<unsigned long long>(rates.bps));
        keep_previous(device, previous);
    }
    record.Status = kDone;
    fill_reading(record, counters, rates);
    copy_terminated(stamp, record.TimeStamp, sizeof record.TimeStamp);
    g_HBAStatisticsResult = kDone;
}

}  // namespace

namespace morix::monitoring {

// Computes whole-number rates and moves the baseline in one step. From 1000 operations and 50
// megabytes at time 100 to 1600 and 80 at time 110, elapsed is 10, iops is 600 / 10 = 60 and bps
// is 30 * 1048576 / 10 = 3145728.
Rates rates_since(PreviousReading& previous, const STATISTICS& reading, std::int64_t now) {
    const std::int64_t elapsed = now - static_cast<std::int64_t>(previous.poll_time);
    // Covers the same second and a clock that went back. Rates are zero, advanced is false and the
    // baseline is untouched, so the next good reading spans the whole time since it.
    if (elapsed <= 0) return {};
    const auto seconds = static_cast<std::uint64_t>(elapsed);
    // Unsigned subtraction carries a 32-bit counter over its wrap: from 4294967290 to 10 gives 16.
    const std::uint32_t operations = reading.IOCount - previous.io_count;
    const std::uint32_t megabytes = reading.MegabyteCount - previous.megabyte_count;
    Rates rates;
    rates.iops = operations / seconds;
    // Widened before the multiplication, since 4096 megabytes already make 4294967296 bytes, one
    // more than 32 bits hold.
    rates.bps = std::uint64_t{megabytes} * kBytesPerMegabyte / seconds;
    rates.advanced = true;
    previous.io_count = reading.IOCount;
    previous.megabyte_count = reading.MegabyteCount;
    previous.poll_time = static_cast<std::uint32_t>(now);
    return rates;
}

}  // namespace morix::monitoring

extern "C" {

HBAStatisticsResult* gGetStatDataStatNewEntry = nullptr;
OnChipTemperatureRecord* gHBAOnChipThermalTemperature = nullptr;
int32_t g_HBAStatisticsResult = -1;
std::atomic<int32_t> g_bStopGetStat{0};

UserHBAStatEntry UserHBAStatTable[USER_HBA_STAT_ROWS] = {
    {"AutoPoll", "AP", "10"}, {"SetRate", "SR", "10"},  {"LogToFile", "LF", "N/A"},
    {"LowAlarm", "LO", "5"},  {"HiAlarm", "HI", "100"}, {"DeviceFilter", "DF", "0"},
};

// Copies the option's text and returns the number it starts with. The buffer must hold a full
// Value field, because the whole field is copied however short the text. An unknown name,
// DeviceFilter or a null argument returns -1 and leaves the buffer alone.
int GetStatisticsUserConfig(const char* name, char* buffer) {
    if (name == nullptr || buffer == nullptr) return -1;
    for (int i = 0; i < kLookedUpRows; ++i) {
        const UserHBAStatEntry& row = UserHBAStatTable[i];
        if (!names_row(row, name)) continue;
        // The field may be filled to its last byte by a caller's store.
        std::memcpy(buffer, row.Value, sizeof row.Value);
        buffer[sizeof row.Value - 1] = '\0';
        return morix::monitoring::leading_number(buffer);
    }
    return -1;
}

// Gives the row to pass on to ValidateHBAStatisticsParamValue, or -1 for a name without a rule.
int ValidateHBAStatisticsParamName(const char* name) {
    if (name == nullptr) return -1;
    for (const ValueRule& rule : kValueRules)
        if (names_row(UserHBAStatTable[rule.row], name)) return rule.row;
    return -1;
}

// The message buffer needs HBA_STAT_MESSAGE_SIZE bytes and is written only when a rule refuses the
// value. An index without a rule, such as -1 or 3, is refused with the message untouched.
int ValidateHBAStatisticsParamValue(int index, uint32_t value, char* message) {
    for (const ValueRule& rule : kValueRules) {
        if (rule.row != index) continue;
        if (rule.accepts(value)) return kDone;
        if (message != nullptr && rule.refusal != nullptr)
            std::snprintf(message, HBA_STAT_MESSAGE_SIZE, "%s", rule.refusal);
        return MORIX_TOOL_INVALID_OPTION_VALUE;
    }
    return MORIX_TOOL_INVALID_OPTION_VALUE;
}

void AddUserDataForHBAStatistics(const char* name, const char* value, int rows) {
    if (name == nullptr || value == nullptr) return;
    // Caps the caller's count at the table's size; a count of 5 keeps DeviceFilter out of reach,
    // and zero or less stores nothing.
    const int searched = rows < USER_HBA_STAT_ROWS ? rows : USER_HBA_STAT_ROWS;
    for (int i = 0; i < searched; ++i)
        if (names_row(UserHBAStatTable[i], name))
            copy_terminated(value, UserHBAStatTable[i].Value, sizeof UserHBAStatTable[i].Value);
}

void ResetDefaultUserStatSettings(void) {
    for (std::size_t row = 0; row < kDefaultValues.size(); ++row)
        copy_terminated(kDefaultValues[row], UserHBAStatTable[row].Value, sizeof UserHBAStatTable[row].Value);
}

// Null means there was no memory for the record. A missing device still returns the record, with
// the reason in Status, so callers must look at both.
HBAStatisticsResult* GetHBAStatistics(SDMDevice* device) {
    HBAStatisticsResult* record = result_record();
    if (record == nullptr) {
        TUVOLogMessage(kError, "GetHBAStatistics: Unable to allocate memory for return result!");
        g_HBAStatisticsResult = MORIX_TOOL_OUT_OF_MEMORY;
        return nullptr;
    }
    if (device == nullptr) {
        TUVOLogMessage(kDebug, "GetStatData: Unable to locate specified adapter");
        record->Status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        g_HBAStatisticsResult = MORIX_TOOL_ADAPTER_NOT_FOUND;
        return record;
    }
    read_port(*device, *record);
    return record;
}

int ResetHBAStatistics(SDMDevice* device) {
    int status = MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (device != nullptr) {
        // Done before the driver is asked and kept whatever it answers, so the next reading is
        // rated from a zero baseline even if SDResetStatistics fails.
        forget_readings(*device);
        const SDStatusCode sd = SDResetStatistics(device->DeviceHandle, 0);
        TUVOLogMessage(kDebug, "ResetHBAStatistics: SDResetStatistics() return 0x%x(%s)", sd, SDGetErrorString(sd));
        status = sd == SD_ERR_NONE ? kDone : MORIX_STATS_RESET_FAILED;
    }
    g_HBAStatisticsResult = status;
    return status;
}

// Clears the kept readings and returns a zeroed record, but does not call SDResetStatistics and
// leaves g_HBAStatisticsResult alone, unlike ResetHBAStatistics.
HBAStatisticsResult* ResetHBAStatisticsCounter(SDMDevice* device) {
    HBAStatisticsResult* record = result_record();
    if (record == nullptr) {
        TUVOLogMessage(kError, "ResetHBAStatisticsCounter: Unable to allocate memory for return result!");
        return nullptr;
    }
    if (device == nullptr) {
        record->Status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        return record;
    }
    record->Status = kDone;
    // Without the local time the stamp is left empty rather than stale.
    if (!morix::monitoring::twelve_hour_stamp(record->TimeStamp)) record->TimeStamp[0] = '\0';
    forget_readings(*device);
    fill_reading(*record, STATISTICS{}, {});
    return record;
}

void FreeHBAStatisticList(void) {
    if (gGetStatDataStatNewEntry == nullptr) return;
    TUVOLogMessage(kDebug, "FreeHBAStatisticList: Deallocating HBA Statistics list.");
    CoreFree(gGetStatDataStatNewEntry);
    // Makes a second call harmless and lets result_record allocate again. Pointers handed out
    // earlier are dead from here on.
    gGetStatDataStatNewEntry = nullptr;
}

// Releases with CoreFree, so whatever sets this pointer must allocate from the matching allocator.
void FreeHBABoardTempList(void) {
    if (gHBAOnChipThermalTemperature == nullptr) return;
    TUVOLogMessage(kDebug, "FreeHBABoardTempList: Deallocating memory...");
    CoreFree(gHBAOnChipThermalTemperature);
    gHBAOnChipThermalTemperature = nullptr;
}

}  // extern "C"

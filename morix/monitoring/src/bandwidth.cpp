// The bandwidth monitor of the FC ports: its options and their checks, one
// port's reading (I/O count, IOPS, throughput, average response time) from
// the difference to the port's previous reading, lists of readings of every
// physical port, the console loop on the worker thread its creator starts,
// and the location of an external plotting program.
#include "morix/bandwidth.h"

#include "hbasampling.h"
#include "monitorloop.h"
#include "monitoroptions.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "brenik/paths.h"
#include "brenik/timeseam.h"
#include "morix/adaptersubsystemid.h"
#include "morix/corelog.h"
#include "morix/coreutil.h"
#include "morix/hba.h"
#include "morix/hbatemperature.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/ossimpl.h"
#include "morix/prefs.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_report.h"

#include "bksdm/sd_api.h"

#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;
using morix::monitoring::put_refusal;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;
constexpr int kDone = 0;
constexpr int kInvalidOption = MORIX_TOOL_INVALID_HBA_PARAMETER;
constexpr int kDateStamp = 0;  // CoreGetTimestamp: "%m/%d/%Y"
// Divides the rate in bytes per second down to the unit shown, so 250,000,000 becomes 250.0.
constexpr double kBytesPerThroughputUnit = 1'000'000.0;
constexpr int kDefaultPeriod = 3600;
// Used only when the stored interval reads as negative. The table itself starts at, and is reset
// to, 60.
constexpr int kDefaultInterval = 120;
constexpr char kLoop[] = "StartMonitoringBandwidthAllHBAs";
constexpr char kPlotKey[] = "node.app.external.plot.path";
constexpr char kPlotProgram[] = "gnuplot";
constexpr int kReadMode = 0;

// ---- Options --------------------------------------------------------------------

enum Row { kPeriod = 0, kInterval = 1, kFile = 2 };

// The names the command line may give, by row; the table's own name of the
// file row differs until the table is reset.
struct OptionName {
    const char* name;
    const char* alias;
};
// Indexed by Row, as are kResetValues, kValueRules and UserMonitoringSettings. The four tables
// must keep the same row order, because a row number found in one is used in the others.
constexpr std::array<OptionName, USER_MONITORING_ROWS> kOptionNames{{
    {"--Period", "-P"},
    {"--Interval", "-I"},
    {"--File", "-F"},
}};
constexpr std::array<const char*, USER_MONITORING_ROWS> kResetValues{"3600", "60", "1"};

// A check for one option's value and the text that refuses it. The checks are lambdas without
// captures, which is what lets them convert to plain function pointers in a constexpr table.
struct ValueRule {
    bool (*accepts)(std::uint32_t value);
    const char* refusal;
};
constexpr std::array<ValueRule, USER_MONITORING_ROWS> kValueRules{{
    {[](std::uint32_t v) { return v != 0; },
     "Monitoring period must be 3600 (60 minutes),86400(24 hours) or 864000 (10 days)!"},
    {[](std::uint32_t v) { return v >= 1 && v <= 86400; },
     "Monitoring interval must be 60 (1 minutes), 3600 (1 hour) or 86400 (1 days)!"},
    {[](std::uint32_t v) { return v <= 1; }, "Monitoring file setting must be 0 (Disable) or 1 (Enable)!"},
}};
constexpr char kOtherRowRefusal[] = "Invalid diagnostics option (value)!";

// Compares with the live table, not kOptionNames, so which names match depends on whether the
// table has been reset. `name` must not be null; both callers check that first.
bool names_row(const UserMonitoringSetting& row, const char* name) {
    return ::strcasecmp(row.Alias, name) == 0 || ::strcasecmp(row.Name, name) == 0;
}

// ---- One reading ----------------------------------------------------------------

using Reading = morix::CoreBlock<BandwidthHistoryEntry>;

// The block comes from CoreZMalloc and is owned by the returned Reading. It is empty when there is
// no memory, which the caller has to test.
Reading new_reading() {
    return Reading(static_cast<BandwidthHistoryEntry*>(CoreZMalloc(sizeof(BandwidthHistoryEntry))));
}

// Marks the reading as under way; read_port changes that to done only after the counters have
// arrived. Clearing Next also makes the entry a chain of one, so an entry passed in again loses
// its old link.
void fill_identity(BandwidthHistoryEntry& reading, const SDMDevice& device) {
    std::memcpy(reading.NodeWWN, device.DeviceNodeProperty.WWN, sizeof reading.NodeWWN);
    std::memcpy(reading.PortWWN, device.DevicePortProperty.WWN, sizeof reading.PortWWN);
    copy_terminated(morix::adapter_serial_text(device), reading.SerialNumber, sizeof reading.SerialNumber);
    copy_terminated(field_text(device.DeviceNodeProperty.Model), reading.Model, sizeof reading.Model);
    reading.Status = MORIX_BANDWIDTH_READING;
    reading.Next = nullptr;
}

// The rates since the port's previous reading; the previous reading moves
// on to this one, and the poll time to now whatever time has passed.
void rate_reading(SDMDevice& device, BandwidthHistoryEntry& reading, const STATISTICS& counters, int interval) {
    const std::int64_t now = brenik::timeseam::now();
    TUVOLogMessage(kDebug, "GetHBABandwidth: current time=%llu, Last poll time=%llu",
                   static_cast<unsigned long long>(now), static_cast<unsigned long long>(device.LastPollTime));
    TUVOLogMessage(kDebug, "GetHBABandwidth: Duration time=%llu",
                   static_cast<unsigned long long>(now - static_cast<std::int64_t>(device.LastPollTime)));
    TUVOLogMessage(kDebug, "GetHBABandwidth: MegaByteCount=%llu, Last MegabyteCount=%llu",
                   static_cast<unsigned long long>(counters.MegabyteCount),
                   static_cast<unsigned long long>(device.LastMegabyteCount));
    // Taken before the baseline moves below, and kept modulo 2^32: a 32-bit counter that wraps
    // from 4294967290 to 10 still gives 16 operations. It divides the configured interval further
    // down: with an interval of 60 and 3000 operations, the response time is 60 * (1000 / 3000) =
    // 20 milliseconds.
    const std::uint32_t operations = counters.IOCount - device.LastIOCount;
    // rates_since works on a local copy of the port's baseline. The counts left in that copy are
    // written back to the device afterwards, while the poll time is taken from `now` directly.
    morix::monitoring::PreviousReading previous{device.LastIOCount, device.LastMegabyteCount, device.LastPollTime};
    const morix::monitoring::Rates rates = morix::monitoring::rates_since(previous, counters, now);
    device.LastIOCount = previous.io_count;
    device.LastMegabyteCount = previous.megabyte_count;
    device.LastPollTime = static_cast<std::uint32_t>(now);

    reading.IOPS = static_cast<float>(rates.iops);
    reading.Throughput = static_cast<float>(static_cast<double>(rates.bps) / kBytesPerThroughputUnit);
    // Each of the interval's operations took this share of it, on average.
    reading.ResponseTime = rates.iops > 0 ? static_cast<float>(interval * (1000.0 / operations)) : 0.0f;
    TUVOLogMessage(kDebug, "GetHBABandwidth: IOCount=%d", static_cast<int>(counters.IOCount));
    TUVOLogMessage(kDebug, "GetHBABandwidth: IOPerSec=%f", static_cast<double>(reading.IOPS));
    TUVOLogMessage(kDebug, "GetHBABandwidth: MBPS=%.04f", static_cast<double>(reading.Throughput));
    TUVOLogMessage(kDebug, "GetHBABandwidth: Average I/O response time=%.04f", static_cast<double>(reading.ResponseTime));
}

// Fills in the identity, zero rates and date before asking for the counters, so a port whose query
// fails still gives an entry that can be listed and printed. Status tells the two cases apart.
void read_port(SDMDevice& device, BandwidthHistoryEntry& reading) {
    TUVOLogMessage(kError, "GetHBABandwidth: querying statistics of HBA %d (%.*s)", static_cast<int>(device.DeviceNumber),
                   static_cast<int>(field_text(device.DeviceNodeProperty.Model).size()), device.DeviceNodeProperty.Model);
    // Asked for by alias because "-I" is the same before and after a table reset. The value serves
    // only the response time; the other rates come from rates_since, which is given the poll
    // times.
    const int interval = GetUserMonitoringParamValue("-I");
    fill_identity(reading, device);
    reading.IOPS = 0.0f;
    reading.Throughput = 0.0f;
    reading.ResponseTime = 0.0f;
    copy_terminated(CoreGetTimestamp(kDateStamp), reading.Date, sizeof reading.Date);

    STATISTICS counters{};
    const SDStatusCode status = SDGetStatistics(device.DeviceHandle, 0, &counters);
    TUVOLogMessage(kDebug, "GetHBABandwidth: SDGetStatistics() return 0x%x (%s)", status, SDGetErrorString(status));
    // No counters, no rates: the reading stays under way, and the port's
    // previous reading stays the baseline of the next one, which then rates
    // the counts and the time since that baseline together.
    if (status != SD_ERR_NONE) return;
    // Reached only with fresh counters, so a failed query leaves the device's stored statistics as
    // they were, along with the baseline.
    device.DeviceStatistics = counters;
    rate_reading(device, reading, counters, interval);
    reading.IOCount = counters.IOCount;
    // Set last, once the rates and the count are all in place.
    reading.Status = kDone;
}

// ---- The list of a pass ---------------------------------------------------------

// A chain of readings, released whole unless handed on.
struct ListFree {
    void operator()(BandwidthHistoryEntry* list) const { FreeMonitoringBandwidthList(list); }
};
using List = std::unique_ptr<BandwidthHistoryEntry, ListFree>;

// ---- The plotting program ---------------------------------------------------------

// "<folder>/gnuplot" when the file is there with its owner-execute bit.
std::optional<std::string> plot_program_in(const char* folder) {
    // The same size as g_ExternalPlotToolPath, so a path that fits here also fits there with its
    // terminator.
    char path[EXTERNAL_PLOT_TOOL_PATH_SIZE];
    const int length = std::snprintf(path, sizeof path, "%s/%s", folder, kPlotProgram);
    // snprintf returns the length it needed, not the length it wrote. A result equal to the buffer
    // size already means that the last character was cut off, and a cut path must not be looked
    // up.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
    struct stat status {};
    // The resolved path serves only for the lookup; the caller gets the path as it was composed
    // from the folder.
    if (::stat(brenik::paths::resolve(path).c_str(), &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) == 0) return std::nullopt;
    return std::string(path);
}

// ---- The monitor ------------------------------------------------------------------

int option_or(const char* name, int fallback, bool negative_only) {
    const int value = GetUserMonitoringParamValue(name);
    // With `negative_only` every negative value falls back, otherwise only -1 does. The interval
    // needs the wider test because it is cast to an unsigned sleep time, where a negative number
    // would turn into a huge wait. Another negative period merely ends the loop after its first
    // pass.
    if (negative_only ? value < 0 : value == -1) return fallback;
    return value;
}

// Takes and shows one reading of every physical port, then looks for the abort key; true means
// stop. The keys are polled even when there was no list, so the user can still cancel a run that
// shows nothing. XML mode takes the readings but prints none.
bool one_pass(const morix::diag::AbortKeyPoll& keys) {
    if (BandwidthHistoryEntry* list = MonitoringBandwidthAllAdapters(); list != nullptr) {
        // Takes ownership at once, so the chain is released at the end of this block, before the
        // keys are polled.
        const List readings(list);
        if (bXmlOutPut == 0) PrintBandwidthHistoryData(stdout, readings.get());
    }
    return keys.poll(kLoop).kind == morix::diag::KeyKind::abort;
}

int run_monitor() {
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    const morix::diag::AbortKeyPoll keys(kLoop);
    const int period = option_or("--Period", kDefaultPeriod, false);
    const int interval = option_or("--Interval", kDefaultInterval, true);
    const int export_file = GetUserMonitoringParamValue("--File");
    TUVOLogMessage(kDebug, "%s: iPeriod=%d", kLoop, period);
    TUVOLogMessage(kDebug, "%s: iInterval=%d", kLoop, interval);
    TUVOLogMessage(kDebug, "%s: bExportToFile=%d", kLoop, export_file);

    // The period bounds the passes, not the seconds: period + 2 passes
    // with a wait between each two.
    int passes = 0;
    for (;;) {
        const bool aborted = one_pass(keys);
        // Tested after the pass and before the wait, so at least one pass runs and no wait follows
        // the last one. With a period of 1, `passes` is 0, 1 and 2 at this test, and the third
        // pass ends the loop.
        if (aborted || g_bStopGetStat.load() != 0 || passes > period) break;
        OSSSleep(static_cast<std::uint32_t>(interval));
        // Counts completed waits, which is why it is still 0 during the first pass.
        ++passes;
    }
    morix::monitoring::log_finished({}, passes, start_ns);
    zefxPrint("\n");
    return kDone;
}

// Adapts the loop to the thread entry's signature. The argument is unused because the loop finds
// its ports in the device list, and the loop's status is dropped here.
void* bandwidth_worker(void*) {
    StartMonitoringBandwidthAllHBAs();
    return nullptr;
}

// The bandwidth loop keeps no result of its own: its creator answers the
// temperature monitors' result word.
const morix::diag::CreatorRow kBandwidthCreator{"CreateThreadForMonitoringBandwidth", bandwidth_worker,
                                                morix::diag::CreatorReturn::global, &g_GetTemperatureResult};

}  // namespace

extern "C" {

// The starting values, in Row order. Until InitializeUserMonitoringParams runs, the third row
// answers to "-F" and "--ExportFile" but not to "--File", and its value is 0 rather than the reset
// value 1.
UserMonitoringSetting UserMonitoringSettings[USER_MONITORING_ROWS] = {
    {"-P", "--Period", "3600"},
    {"-I", "--Interval", "60"},
    {"-F", "--ExportFile", "0"},
};

// An empty string means that no plotting program is known. Both functions that set the path clear
// it first, so a failed attempt does not leave the earlier path behind.
char g_ExternalPlotToolPath[EXTERNAL_PLOT_TOOL_PATH_SIZE] = {};

// Stores the path as given, without looking for the file. A null path returns -1 and keeps the
// current path, while one that is too long returns -1 and leaves it empty. `path` must not point
// into the global buffer, because the buffer is cleared before `path` is read.
int TUVOSetExternalPlotToolPath(const char* path) {
    if (path == nullptr) return -1;
    g_ExternalPlotToolPath[0] = '\0';
    // A cut path would name another file.
    if (std::strlen(path) >= sizeof g_ExternalPlotToolPath) return -1;
    copy_terminated(path, g_ExternalPlotToolPath, sizeof g_ExternalPlotToolPath);
    return kDone;
}

// Reads the folder from the preference file and accepts it only if plot_program_in finds the
// program there. A missing file, a missing or empty property and an unusable program all give -1
// with the stored path empty.
int TUVOFindExternalPlotToolPath(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        g_ExternalPlotToolPath[0] = '\0';
        FILE* config = TUVOOpenPreferenceFile(TUVOGetConfigFileName(), kReadMode);
        if (config == nullptr) return -1;
        // Closes the preference file on every way out, including the early returns below.
        const std::unique_ptr<FILE, int (*)(FILE*)> closer(config, &PrefClosePreferenceFile);
        const char* folder = PrefGetProperty(config, kPlotKey);
        if (folder == nullptr || *folder == '\0') return -1;
        const std::optional<std::string> program = plot_program_in(folder);
        if (!program) return -1;
        copy_terminated(*program, g_ExternalPlotToolPath, sizeof g_ExternalPlotToolPath);
        return kDone;
    });
}

// Returns the global buffer itself, not a copy, so a later set or find call changes the text
// behind the pointer.
const char* CoreGetExternalPlotToolPath(void) { return g_ExternalPlotToolPath; }

// Rewrites names as well as values, so after this call the live table answers to the same names
// that ValidateUserMonitoringParamName accepts. Values stored earlier by
// AddUserMonitoringParamValue are lost.
void InitializeUserMonitoringParams(void) {
    for (std::size_t row = 0; row < kOptionNames.size(); ++row) {
        UserMonitoringSetting& setting = UserMonitoringSettings[row];
        copy_terminated(kOptionNames[row].alias, setting.Alias, sizeof setting.Alias);
        copy_terminated(kOptionNames[row].name, setting.Name, sizeof setting.Name);
        copy_terminated(kResetValues[row], setting.Value, sizeof setting.Value);
    }
}

// Looks in the fixed names, so its answer does not depend on the state of the live table. The row
// it returns is the index that ValidateUserMonitoringParamValue expects.
int ValidateUserMonitoringParamName(const char* name) {
    if (name == nullptr) return -1;
    for (std::size_t row = 0; row < kOptionNames.size(); ++row)
        if (::strcasecmp(name, kOptionNames[row].name) == 0 || ::strcasecmp(name, kOptionNames[row].alias) == 0)
            return static_cast<int>(row);
    return -1;
}

// Returns 0 for an accepted value, kInvalidOption with a refusal in `message`, or -1 when there is
// no buffer to write to. An accepted value leaves `message` untouched. For the interval row, 1 and
// 86400 pass while 0 and 86401 are refused.
int ValidateUserMonitoringParamValue(int index, uint32_t value, char* message) {
    if (message == nullptr) return -1;
    TUVOLogMessage(kDebug, "ValidateUserMonitoringParamValue: uIndex=%d, iValue=%d", index, static_cast<int>(value));
    int result = kInvalidOption;
    // Must come before the table access below, since `index` comes from the caller and may be the
    // -1 of an unknown name.
    if (index < 0 || index >= USER_MONITORING_ROWS) {
        put_refusal(message, kOtherRowRefusal);
    } else if (const ValueRule& rule = kValueRules[static_cast<std::size_t>(index)]; rule.accepts(value)) {
        result = kDone;
    } else {
        put_refusal(message, rule.refusal);
    }
    TUVOLogMessage(kDebug, "ValidateUserMonitoringParamValue: return %d", result);
    return result;
}

// Only checks the pair and stores nothing; AddUserMonitoringParamValue does the storing. The name
// is judged first, so when both the name and the number are bad, the refusal is about the option.
int ParseUserMonitoringParams(const char* name, const char* value, char* message) {
    if (name == nullptr || value == nullptr || message == nullptr) return -1;
    TUVOLogMessage(kDebug, "ParseUserMonitoringParams: Enter...");
    int result = kInvalidOption;
    const int row = ValidateUserMonitoringParamName(name);
    const std::optional<std::uint32_t> number = morix::monitoring::digits_value(value);
    if (row < 0) {
        put_refusal(message, "Invalid/unsupported option!");
    } else if (!number) {
        put_refusal(message, "Invalid/unsupported input!");
    } else {
        TUVOLogMessage(kDebug, "ParseUserMonitoringParams: param val=%d", static_cast<int>(*number));
        result = ValidateUserMonitoringParamValue(row, *number, message);
        if (result != kDone) put_refusal(message, "Invalid/unsupported input!");
    }
    TUVOLogMessage(kDebug, "ParseUserMonitoringParams: return %d", result);
    return result;
}

// Stores the text without checking it, so callers that need a valid value run
// ParseUserMonitoringParams first. It returns -1 when no row in the live table has the name.
int AddUserMonitoringParamValue(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return -1;
    TUVOLogMessage(kDebug, "AddUserMonitoringParamValue: Enter...");
    int result = -1;
    for (int row = 0; row < USER_MONITORING_ROWS; ++row) {
        UserMonitoringSetting& setting = UserMonitoringSettings[row];
        if (!names_row(setting, name)) continue;
        copy_terminated(value, setting.Value, sizeof setting.Value);
        TUVOLogMessage(kDebug, "AddUserMonitoringParamValue: Name=%s Index=%d", setting.Name, row);
        result = kDone;
    }
    TUVOLogMessage(kDebug, "AddUserMonitoringParamValue: return %d", result);
    return result;
}

// Turns the stored text into a number on each call, so a changed option takes effect at the next
// read. -1 also stands for a null or unknown name, which is why option_or treats it as "use the
// fallback".
int GetUserMonitoringParamValue(const char* name) {
    if (name == nullptr) return -1;
    for (const UserMonitoringSetting& setting : UserMonitoringSettings) {
        if (!names_row(setting, name)) continue;
        // One byte longer than the field, so a value that fills the field without a terminator can
        // still be copied whole and terminated.
        char value[sizeof setting.Value + 1];
        copy_terminated(field_text(setting.Value), value, sizeof value);
        return morix::monitoring::leading_number(value);
    }
    return -1;
}

// Fills the caller's entry, or a new one that the caller must then release. A result that isn't
// null does not mean success: Status tells whether the port was missing, the query failed or the
// rates are valid. Each successful call moves the port's baseline, so an extra call between two
// passes shortens the time that the next rates cover.
BandwidthHistoryEntry* GetHBABandwidth(SDMDevice* device, BandwidthHistoryEntry* reading) {
    return morix::at_c_boundary<morix::NullOutcomes<BandwidthHistoryEntry>>([&]() -> BandwidthHistoryEntry* {
        TUVOLogMessage(kError, "GetHBABandwidth: Enter...");
        // Holds only an entry allocated here, so leaving early releases that entry but never one
        // the caller passed in.
        Reading owned;
        if (reading == nullptr) {
            owned = new_reading();
            if (!owned) {
                TUVOLogMessage(kError, "GetHBABandwidth: Unable to allocate memory for return result!");
                return nullptr;
            }
            reading = owned.get();
        }
        if (device == nullptr) {
            TUVOLogMessage(kDebug, "GetHBABandwidth: Unable to locate specified adapter");
            reading->Status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        } else {
            read_port(*device, *reading);
        }
        // Hands a new entry over to the caller; for an entry the caller supplied, `owned` is empty
        // and this does nothing.
        owned.release();
        return reading;
    });
}

// Builds the chain in device list order, leaving out virtual ports. The caller owns the result and
// releases it with FreeMonitoringBandwidthList; null can simply mean that there was no physical
// port.
BandwidthHistoryEntry* MonitoringBandwidthAllAdapters(void) {
    return morix::at_c_boundary<morix::NullOutcomes<BandwidthHistoryEntry>>([&]() -> BandwidthHistoryEntry* {
        TUVOLogMessage(kDebug, "MonitoringBandwidthAllAdapters:  Enter...");
        List list;
        // The tail of the chain, so each entry is appended without walking the list. `list` owns
        // the head and, through the links, everything appended so far.
        BandwidthHistoryEntry* last = nullptr;
        for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
            if (isVirtualPortHBA(port) != 0) continue;
            BandwidthHistoryEntry* reading = GetHBABandwidth(port, nullptr);
            // Without memory the pass shows the readings it has.
            if (reading == nullptr) break;
            if (last == nullptr)
                list.reset(reading);
            else
                last->Next = reading;
            last = reading;
        }
        TUVOLogMessage(kDebug, "MonitoringBandwidthAllAdapters: Return...");
        return list.release();
    });
}

// Writes one line per entry without looking at Status, so a port whose query failed appears with
// zero rates. A null stream means stdout, and a null list prints nothing.
void PrintBandwidthHistoryData(FILE* stream, const BandwidthHistoryEntry* list) {
    FILE* out = stream != nullptr ? stream : stdout;
    for (const BandwidthHistoryEntry* r = list; r != nullptr; r = r->Next) {
        const std::string_view date = field_text(r->Date);
        const std::string_view model = field_text(r->Model);
        const std::string_view serial = field_text(r->SerialNumber);
        // Date, model and serial number are printed with explicit lengths, so the output does not
        // rely on a terminator within those fixed fields.
        std::fprintf(out, "%.*s %s %.*s %.*s %.3f %.3f %.3f\n", static_cast<int>(date.size()), date.data(),
                     morix::colon_wwn(r->PortWWN).data(), static_cast<int>(model.size()), model.data(),
                     static_cast<int>(serial.size()), serial.data(), static_cast<double>(r->IOPS),
                     static_cast<double>(r->Throughput), static_cast<double>(r->ResponseTime));
    }
}

// Takes the chain from MonitoringBandwidthAllAdapters as well as a single entry allocated by
// GetHBABandwidth. The serial number and port name are logged from the entry, so they must be read
// before it is freed.
void FreeMonitoringBandwidthList(BandwidthHistoryEntry* list) {
    morix::free_chain(list, &BandwidthHistoryEntry::Next, [](const BandwidthHistoryEntry& entry) {
        const std::string_view serial = field_text(entry.SerialNumber);
        TUVOLogMessage(kDebug, "FreeMonitoringBandwidthList: Freeing %.*s %s", static_cast<int>(serial.size()),
                       serial.data(), morix::colon_wwn(entry.PortWWN).data());
    });
}

void PrintCongestionMonitoringSectionFieldNames(int, int) {
    const std::string dashes(41, '-');
    std::printf("%s\nHBA Board Thermal Temperature\n%s\n", dashes.c_str(), dashes.c_str());
    std::printf("General keyboard shortcuts:\n      <Enter>    - Cancel the current task\n%s\n", dashes.c_str());
    std::printf("Time        HBA Model Serial Number Temp(C) Threshold(C) Status\n");
    std::printf("----------- --------- ------------- ------- ------------ -------------------\n");
}

// Runs the whole loop on the calling thread and returns only when it has ended. end_run stands
// outside the boundary call so that the stop flag is dealt with however the loop ended.
int StartMonitoringBandwidthAllHBAs(void) {
    const int result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return run_monitor(); });
    return morix::monitoring::end_run(result, g_bStopGetStat);
}

// Passes no argument to the worker, since the loop covers all physical ports rather than one
// chosen device.
int CreateThreadForMonitoringBandwidth(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return morix::diag::run_creator(kBandwidthCreator, nullptr); });
}

}  // extern "C"

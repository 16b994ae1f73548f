// The console temperature monitors and what they are made of: the lists of
// readings (one port, or every adapter once), their display and CSV log,
// the on-chip reading with its file format, the one-line display, the
// monitors' option checks, and the every-adapter monitor's creator.
#include "morix/hbatemperature.h"

#include "hbatemperature_internal.h"
#include "monitorlog.h"
#include "monitorloop.h"
#include "monitoroptions.h"
#include "monitorstamp.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "log_file.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "brenik/timeseam.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/hba.h"
#include "morix/logmessage.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_diag.h"

#include <strings.h>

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
using morix::inventory::format_message;
using morix::monitoring::TemperatureOutcome;
using morix::monitoring::TemperatureThresholds;

// Reads adapter ASIC temperatures and delivers them as a linked list for the monitors, as a
// caller's record for the on-chip reading, or as one line of text. A monitor pass builds a fresh
// list, logs it, displays it and frees it. The list and on-chip readers both go through read_board
// and are judged by the thresholds in the option table, while the one-line display asks
// GetAdapterAsicBoardTemperature, which has its own chip and firmware gates. Monitor runs end in
// end_monitor, which passes the process-wide stop flag and g_GetTemperatureResult to end_run.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kTimeOfDay = 1;  // CoreGetTimestamp: "%H:%M:%S"
constexpr int kFileStamp = 3;  // CoreGetTimestamp: "%m%d%Y%H%M%S"
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;
constexpr int kDefaultPolls = 10;
constexpr int kDefaultRate = 5;
// Result of a monitor that wanted a log but could not form a name that fits. The passes still run,
// without a log.
constexpr int kNameNotFormed = -1;
// Rows of the option table the generated log file name is stored into.
constexpr int kLogNameRows = 3;
// The temperature options are the table's first five rows.
constexpr int kTemperatureRows = 5;
// Chip types below this one have no temperature reading in the display.
constexpr CoreYdqType kFerrowChip = 12;

// Used for both monitors in the key poll and the debug log, so the one-adapter monitor also
// appears under this name.
constexpr char kAllMonitor[] = "StartMonitoringTemperatureForAllHBAs";
// Takes the instance number first, then the model text; both users pass them in this order.
constexpr char kNotSupported[] = "Operation is not supported with current HBA %u (%s)!";
constexpr char kNoMemory[] = "Unable to allocate memory!";
constexpr char kCsvTitle[] = "#Monitoring HBA ASIC Temperature";
constexpr char kCsvHeader[] = "Time,HBA Model,Serial Number,Temp(C),Threshold(C),Status";

// ---- List entries -------------------------------------------------------------

using Entry = morix::CoreBlock<BoardTemperatureEntry>;

// Lets a List own a whole chain: dropping it frees the linked entries too, not just the head.
struct ListFree {
    void operator()(BoardTemperatureEntry* list) const { FreeBoardTemperatureList(list); }
};
using List = std::unique_ptr<BoardTemperatureEntry, ListFree>;

// An entry not read yet: "not read" and "unable to read" until a reading.
Entry new_entry(TemperatureThresholds thresholds) {
    // The block must come zeroed, since an entry whose chip is not read keeps its temperature at
    // 0. An empty Entry means no memory, and callers test for it.
    Entry entry(static_cast<BoardTemperatureEntry*>(CoreZMalloc(sizeof(BoardTemperatureEntry))));
    if (!entry) return entry;
    entry->Status = TEMPERATURE_NOT_READ;
    entry->TempStatus = TEMPERATURE_STATUS_UNREAD;
    // The limits travel with the entry, so the judgement and the displayed threshold come from the
    // same values even if the options change during a pass.
    entry->MinThreshold = thresholds.low;
    entry->MaxThreshold = thresholds.high;
    return entry;
}

// Called once per list, so the entries of one list are judged by the same limits.
TemperatureThresholds logged_thresholds(const char* reader) {
    const TemperatureThresholds thresholds = morix::monitoring::option_thresholds();
    TUVOLogMessage(kDebug, "%s: Lo Alarm: %d", reader, thresholds.low);
    TUVOLogMessage(kDebug, "%s: Hi Alarm: %d", reader, thresholds.high);
    return thresholds;
}

// Asks the adapter of a chip the lists read, logging the answer.
TemperatureOutcome read_board(const SDMDevice& device, TemperatureThresholds thresholds, const char* reader) {
    // Starts at zero, and judge_temperature uses its contents only when the status is SD_ERR_NONE.
    BOARD_TEMP reading{};
    const SDStatusCode status = SDGetBoardTemp(device.DeviceHandle, 0, &reading, sizeof reading);
    TUVOLogMessage(kDebug, "%s: SDGetBoardTemp() returns 0x%x (%s)", reader, status, SDGetErrorString(status));
    // A failure goes to the core log as well as to the debug log, which gets the answer in both
    // cases.
    if (status != SD_ERR_NONE)
        CoreLogMessage(kDebug, "%s: SDGetBoardTemp returned 0x%x (%s)...", reader, status, SDGetErrorString(status));
    // A failed query comes back as a status and code in the outcome, with temperature 0; callers
    // need no separate error path.
    return morix::monitoring::judge_temperature(status, reading, thresholds);
}

// A reading overwrites the port's last poll time, as the statistics keep it.
void record_poll_time(SDMDevice& device, const char* reader) {
    // The time is kept in 32 bits to fit the device record. The log lines show it as a signed
    // number, so 2147483648 would appear there as negative while the stored value stays right.
    const auto now = static_cast<std::uint32_t>(brenik::timeseam::now());
    TUVOLogMessage(kDebug, "%s: Current Time: %d", reader, static_cast<int>(now));
    TUVOLogMessage(kDebug, "%s: Previous Time: %d", reader, static_cast<int>(device.LastPollTime));
    device.LastPollTime = now;
}

// Fills the entry for the port's adapter and reads it when its chip has a
// reading; a chip without one keeps temperature 0, "unable to read" and
// "not read".
void fill_and_read(BoardTemperatureEntry& entry, SDMDevice& device, const std::string& serial, const char* reader) {
    // The entry must come from new_entry: its thresholds are used below, and its first status
    // values stand when the chip is not read.
    copy_terminated(field_text(device.DeviceNodeProperty.Model), entry.Model, sizeof entry.Model);
    copy_terminated(serial, entry.SerialNumber, sizeof entry.SerialNumber);
    // The size is the entry's field, so the port's WWN field must be at least as long.
    std::memcpy(entry.PortWWN, device.DevicePortProperty.WWN, sizeof entry.PortWWN);
    entry.Next = nullptr;
    if (morix::monitoring::list_reads_temperature(device)) {
        TUVOLogMessage(kDebug, "%s: Reading temperature of adapter %d %s", reader,
                       static_cast<int>(device.DeviceNumber), serial.c_str());
        // Uses the limits stored in the entry, not the options again, so what is judged is what is
        // later displayed.
        const TemperatureOutcome outcome =
            read_board(device, {entry.MinThreshold, entry.MaxThreshold}, reader);
        entry.IntTemp = outcome.whole;
        entry.FracTemp = outcome.fraction;
        entry.TempStatus = outcome.temp_status;
        entry.Status = outcome.code;
    }
    // Runs for a chip without a reading too, so the poll time moves on for each port handled here.
    record_poll_time(device, reader);
}

// The serial numbers of two ports name one adapter; an empty one names none.
bool same_serial(const std::string& a, const std::string& b) {
    // Case does not matter: "ab12" and "AB12" are one adapter. Two empty serials do not match, so
    // ports without a serial are each read rather than taken for one adapter.
    return !a.empty() && !b.empty() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// ---- Texts of the displays and the log ----------------------------------------

int text_length(std::string_view text) { return static_cast<int>(text.size()); }

void print_dash_line(std::size_t count) { zefxPrint("%s\n", std::string(count, '-').c_str()); }

// The dash groups are 11, 9, 13, 7, 12 and 19 wide, the widths
// DisplayMonitoringHBATemperatureResults uses for its rows; change both together.
void print_list_header() {
    zefxPrint("HBA Board Thermal Temperature\n");
    print_dash_line(41);
    zefxPrint("General keyboard shortcuts:\n      <Enter>    - Cancel the current task\n");
    print_dash_line(41);
    zefxPrint("Time        HBA Model Serial Number Temp(C) Threshold(C) Status\n");
    zefxPrint("----------- --------- ------------- ------- ------------ -------------------\n");
}

// ---- The one-line display -------------------------------------------------------

// The display's text by the reading's result.
std::string reading_text(int result, const SDMDevice& device, const std::string& model, std::int16_t whole) {
    const unsigned instance = device.DeviceNumber;
    // Results without a text of their own, such as a buffer that was too small, fall to the
    // general "unable to read" text.
    switch (result) {
    case TEMPERATURE_READ_OK:
        // Gives whole degrees without the fraction. The signed value prints below zero as such:
        // 0xFFFB shows as -5.
        return format_message("Current temperature of HBA instance %u (%s) is %d C", instance, model.c_str(), whole);
    case TEMPERATURE_NO_MEMORY: return kNoMemory;
    case TEMPERATURE_CHIP_NOT_SUPPORTED: return format_message(kNotSupported, instance, model.c_str());
    case TEMPERATURE_MAILBOX_FAILED:
        return format_message("Unable to read current temperature (Fw mailbox failed) of HBA instance %u (%s)!",
                              instance, model.c_str());
    case TEMPERATURE_MAILBOX_UNSUPPORTED:
        return format_message("Unable to read current temperature (Fw mailbox unsupported) of HBA instance %u (%s)!",
                              instance, model.c_str());
    default:
        return format_message("Unable to read current temperature of HBA instance %u (%s)!", instance,
                              model.c_str());
    }
}

// The display's outcome: on the console the text; in XML output the status
// element (the text only with a failure) when the report is the display's
// own or the outcome is to be told at once.
void show_reading(int result, const std::string& text, bool with_header, bool with_footer, bool head_written,
                  bool at_once) {
    if (bXmlOutPut == 0) {
        zefxPrint("%s\n", text.c_str());
        return;
    }
    // Inside a larger report an outcome is normally left to the return value. A type 12 chip
    // outside the Ferrow family is told at once, whereas type 11 stays silent there.
    if (!with_header && !at_once) return;
    const bool failed = result != 0;
    // The head is asked for only if it has not been written, as a second one would break the
    // document. The null device case has written none, so there the status message brings it.
    XML_EmitStatusMessage(failed ? kXmlFailure : kXmlSuccess, failed ? text.c_str() : nullptr, 0,
                          with_header && !head_written ? 1 : 0, with_footer ? 1 : 0);
}

int display_board_temperature(SDMDevice* device, bool with_header, bool with_footer) {
    // Checked first because the model text and the XML head below need a device.
    if (device == nullptr) {
        show_reading(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText, with_header, with_footer, false, false);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const std::string model = morix::view_model_text(*device);
    const bool head_written = bXmlOutPut != 0 && with_header;
    // Written before the chip check, so a refusal also lands inside an opened report that names
    // the adapter.
    if (head_written) {
        XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(device, 1, 1);
    }
    const CoreYdqType chip = CoreGetYDQType(device);
    // Refuses types up to 11, and type 12 outside the Ferrow family. This is wider than the gate
    // of GetAdapterAsicBoardTemperature: type 13 outside the family passes here, is turned down
    // there, and gets the same "not supported" text.
    if (chip < kFerrowChip || (chip == kFerrowChip && isFerrowHBA(device) == 0)) {
        const std::string text = format_message(kNotSupported, device->DeviceNumber, model.c_str());
        show_reading(MORIX_TOOL_UNSUPPORTED, text, with_header, with_footer, head_written, chip == kFerrowChip);
        return MORIX_TOOL_UNSUPPORTED;
    }
    // Zeroed so that IntTemp is defined when the reading fails; the failure texts do not print it.
    AdapterTemperatureRecord record{};
    const int result = static_cast<int>(GetAdapterAsicBoardTemperature(device, &record));
    show_reading(result, reading_text(result, *device, model, record.IntTemp), with_header, with_footer,
                 head_written, false);
    return result;
}

// ---- Options ---------------------------------------------------------------------

// By row of the option table.
struct ValueRule {
    // Plain function pointers suffice because the rules capture nothing, which also lets the table
    // be constant.
    bool (*accepts)(std::uint32_t value);
    const char* refusal;  // null: nothing is refused
};
// The position is the link: rule i judges row i of UserHBAStatTable, so reordering either table
// applies the wrong limits. For the interval, 0 and 5 to 300 pass while 1 to 4 are refused. Values
// are unsigned, so a -1 converted by a caller arrives as 4294967295 and fails the upper bounds;
// the third row accepts anything.
constexpr std::array<ValueRule, kTemperatureRows> kValueRules{{
    {[](std::uint32_t v) { return v <= 256; },
     "Polling iteration value must be from 0 to 256. (0 = non-stop polling)!"},
    {[](std::uint32_t v) { return v == 0 || (v >= 5 && v <= 300); },
     "Polling time interval must be 0 or between 5 and 300 seconds!"},
    {[](std::uint32_t) { return true; }, nullptr},
    {[](std::uint32_t v) { return v <= 5; }, "Minimum Threshold must be in the range 0-5!"},
    {[](std::uint32_t v) { return v >= 1 && v <= 100; }, "Maximum Threshold must be in the range 1-100!"},
}};

// ---- The console monitors ------------------------------------------------------


using morix::monitoring::LogName;

// The log file's name: none wanted ("N/A"), or the name, which may not be
// formed. The base is the option's text cut at its last '.'; the name must
// fit the option's value field, where it is kept for the next run.
LogName log_file_name(bool whole_value, const std::string& stamp) {
    char value[USER_HBA_STAT_VALUE_SIZE];
    // A negative answer means there is no option value to build on, and the default LogName stands
    // for no log.
    if (GetStatisticsUserConfig("LF", value) < 0) return {};
    // The every-adapter monitor uses the whole option text, the one-adapter monitor just what
    // first_word returns of it.
    const std::string_view text = whole_value ? field_text(value) : morix::first_word(field_text(value));
    LogName name = morix::monitoring::log_base(text);
    // Passes on both cases without a path: no log wanted, and a base that could not be formed.
    if (!name.path) return name;
    *name.path += '_' + stamp + ".csv";
    // The suffix adds 19 characters: an underscore, 14 digits and ".csv". One more byte is needed
    // for the terminating zero, so the base may be at most 20 below the field size. A longer name
    // drops the path but leaves `wanted` set, which open_log reports as not formed.
    if (name.path->size() >= USER_HBA_STAT_VALUE_SIZE) name.path.reset();
    return name;
}

// One object serves one run, on the thread that calls run(). It does not own the device, which
// must stay valid until the run ends.
class TemperatureMonitor {
public:
    // Every adapter when `device` is null.
    explicit TemperatureMonitor(SDMDevice* device) : device_(device), xml_(bXmlOutPut != 0) {}
    int run();

private:
    void open_log(const std::string& stamp);
    void one_pass();

    SDMDevice* device_;
    // Read once at the start, so the choice to display or stay silent holds for the whole run.
    const bool xml_;
    // Filled by run() before the first pass; the loop's key check uses it unchecked.
    std::optional<morix::diag::AbortKeyPoll> keys_;
    // Set as the last step of open_log, so a name in it means the file has opened once and has its
    // heading.
    std::optional<std::string> log_;
    int passes_ = 0;
    // Changed only by a log name that could not be formed; a failed reading does not touch it.
    int result_ = 0;
};

// The log is on when its file opens; it then holds the two header lines and
// its name is the option's value.
void TemperatureMonitor::open_log(const std::string& stamp) {
    // A null device selects the whole option text, as in the every-adapter monitor.
    LogName name = log_file_name(device_ == nullptr, stamp);
    if (!name.wanted) return;
    if (!name.path) {
        TUVOLogMessage(kDebug, "%s: Unable to form the log file name", kAllMonitor);
        // Kept for the end of the run; the passes go on without a log.
        result_ = kNameNotFormed;
        return;
    }
    // Opened before the option is stored, so a name that cannot be opened does not replace the
    // option's value. The append mode keeps what an existing file holds.
    const morix::logfile::FilePtr file(std::fopen(name.path->c_str(), "a+"));
    if (!file) return;
    AddUserDataForHBAStatistics("LogToFile", name.path->c_str(), kLogNameRows);
    // The file is closed on return, which puts the heading on disk before the first pass opens the
    // same file to add its rows.
    std::fprintf(file.get(), "%s\n%s\n", kCsvTitle, kCsvHeader);
    log_ = std::move(name.path);
}

void TemperatureMonitor::one_pass() {
    // A fresh list per pass, freed when the pass returns. A null list skips log and display, but
    // the pass still counts.
    const List list(device_ == nullptr ? ReadTemperatureAllAdapters() : ReadAdapterTemperature(device_));
    if (list) {
        // Logging does not depend on the output form, so in XML output the log is the one place
        // where these readings appear.
        if (log_) ExportAllHbaTemperatureToCsvFile(list.get(), log_->c_str());
        // The temperature monitors have no XML form.
        if (!xml_) DisplayMonitoringHBATemperatureResults(list.get());
    }
    ++passes_;
}

int TemperatureMonitor::run() {
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    // Taken once, so one run writes to one file however long it lasts.
    const std::string stamp = CoreGetTimestamp(kFileStamp);
    keys_.emplace(kAllMonitor);
    open_log(stamp);

    const int polls = morix::monitoring::statistics_option("AP", kDefaultPolls);
    const int rate = morix::monitoring::statistics_option("SR", kDefaultRate);
    // Unlike the statistics monitor, this one leaves wait_after_first at its default and passes on
    // just the kind of key, so no key resets anything here.
    morix::monitoring::run_passes(
        polls, rate, {.stop = g_bStopGetStat}, [&] { one_pass(); }, [&] { return keys_->poll().kind; });

    morix::monitoring::log_finished({}, passes_, start_ns);
    zefxPrint("\n");
    return result_;
}

// Whatever way a monitor ended, a failure of its own is the result its
// creator answers, not an earlier reading's success.
int end_monitor(int result) { return morix::monitoring::end_run(result, g_bStopGetStat, &g_GetTemperatureResult); }

// A null device means every adapter, so callers must rule out an unintended null first.
// end_monitor stands outside the wrapper so that it also runs when the monitor ended by an
// exception.
int run_monitor(SDMDevice* device) {
    const int result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return TemperatureMonitor(device).run(); });
    return end_monitor(result);
}

// Ignores its argument, since this monitor needs no device. The result travels through
// g_GetTemperatureResult, not the thread's return value.
void* temperature_worker(void*) {
    StartMonitoringTemperatureForAllHBAs();
    return nullptr;
}

// Ties the creator to its worker and to the global it answers from; the global must be the one
// end_monitor passes on.
const morix::diag::CreatorRow kTemperatureCreator{"CreateThreadForHBAGetBoardTemp", temperature_worker,
                                                  morix::diag::CreatorReturn::global, &g_GetTemperatureResult};

}  // namespace

extern "C" {

// Starts as a failure. The list readers set it to 0 once a list is built, even if an adapter in it
// could not be read: that shows in the entry's own Status.
int32_t g_GetTemperatureResult = -1;

// The caller owns the returned entry and frees it with FreeBoardTemperatureList. Null means no
// device, no memory or an exception stopped at the boundary.
BoardTemperatureEntry* ReadAdapterTemperature(SDMDevice* device) {
    constexpr char kReader[] = "ReadAdapterTemperature";
    if (device == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<BoardTemperatureEntry>>([&]() -> BoardTemperatureEntry* {
        const TemperatureThresholds thresholds = logged_thresholds(kReader);
        Entry entry = new_entry(thresholds);
        if (!entry) return nullptr;
        fill_and_read(*entry, *device, morix::adapter_serial_text(*device), kReader);
        // This reader stamps with the 24-hour clock, while ReadTemperatureAllAdapters uses the
        // 12-hour stamp; both land in the same field and column.
        copy_terminated(CoreGetTimestamp(kTimeOfDay), entry->TimeStamp, sizeof entry->TimeStamp);
        // Says that an entry was made, not that the chip answered.
        g_GetTemperatureResult = 0;
        TUVOLogMessage(kDebug, "%s: Return...", kReader);
        return entry.release();
    });
}

// The caller owns the chain. With no devices it still gets one entry, marked "not read" with
// temperature 0, so an empty result is not the same as null.
BoardTemperatureEntry* ReadTemperatureAllAdapters(void) {
    constexpr char kReader[] = "ReadTemperatureAllAdapters";
    return morix::at_c_boundary<morix::NullOutcomes<BoardTemperatureEntry>>([&]() -> BoardTemperatureEntry* {
        const TemperatureThresholds thresholds = logged_thresholds(kReader);
        Entry first = new_entry(thresholds);
        if (!first) return nullptr;
        // From here the List owns the chain, so an exception later in the loop frees the entries
        // linked so far.
        List list(first.release());
        BoardTemperatureEntry* tail = list.get();
        // The first adapter fills the first entry; every later one its own.
        Entry spare;
        // Points to the entry to fill next: the head for the first adapter, then null, which makes
        // each later adapter allocate its own.
        BoardTemperatureEntry* working = list.get();
        std::string previous_serial;
        const SDMDeviceList* devices = GetMyDeviceList();
        for (SDMDevice* port = devices != nullptr ? devices->Head : nullptr; port != nullptr; port = port->Next) {
            std::string serial = morix::adapter_serial_text(*port);
            // Another port of the adapter just read.
            const bool same_adapter = same_serial(serial, previous_serial);
            // Has to be set before the skip and the read: `serial` is empty-handed after the move,
            // and fill_and_read takes the text from here. Only neighbours are compared, so ports
            // with serials A, A, B give entries for A and B, but A, B, A gives three.
            previous_serial = std::move(serial);
            if (same_adapter) continue;
            if (working == nullptr) {
                spare = new_entry(thresholds);
                // Without memory this adapter is left out and the loop goes on; the entries
                // already linked are kept.
                if (!spare) continue;
                working = spare.get();
            }
            fill_and_read(*working, *port, previous_serial, kReader);
            // If the stamp cannot be made, the field becomes an empty text, so the displays print
            // blanks.
            if (!morix::monitoring::twelve_hour_stamp(working->TimeStamp)) working->TimeStamp[0] = '\0';
            // Once a stop is asked for, only the first entry goes back.
            if (spare && g_bStopGetStat.load() == 0) {
                // Ownership passes from `spare` to the chain, and the tail moves on so that the
                // order stays that of the device list.
                tail->Next = spare.release();
                tail = tail->Next;
            }
            // Frees an entry that was filled but not linked because of a stop; after a link, or
            // for the head, `spare` is already empty and this does nothing.
            spare.reset();
            working = nullptr;
        }
        g_GetTemperatureResult = 0;
        TUVOLogMessage(kDebug, "%s: Return...", kReader);
        // Hands the chain to the caller; without the release the List would free it on return.
        return list.release();
    });
}

// The member pointer tells free_chain which field links the entries; the callback just logs the
// serial of each.
void FreeBoardTemperatureList(BoardTemperatureEntry* list) {
    morix::free_chain(list, &BoardTemperatureEntry::Next, [](const BoardTemperatureEntry& entry) {
        const std::string_view serial = field_text(entry.SerialNumber);
        TUVOLogMessage(kDebug, "FreeBoardTemperatureList: Freeing %.*s\n", text_length(serial), serial.data());
    });
}

// The heading is printed again on each pass, and also for a null list, which then has no rows.
void DisplayMonitoringHBATemperatureResults(const BoardTemperatureEntry* list) {
    print_list_header();
    for (const BoardTemperatureEntry* entry = list; entry != nullptr; entry = entry->Next) {
        const std::string_view stamp = field_text(entry->TimeStamp);
        const std::string_view model = field_text(entry->Model);
        const std::string_view serial = field_text(entry->SerialNumber);
        // The threshold column shows the upper limit alone, even when the status says the reading
        // was below the lower one. The precisions come from the measured texts and the widths from
        // the heading.
        zefxPrint("%11.*s %9.*s %13.*s %7d %12d %19s\n", text_length(stamp), stamp.data(), text_length(model),
                  model.data(), text_length(serial), serial.data(), entry->IntTemp, entry->MaxThreshold,
                  morix::monitoring::temperature_status_text(entry->TempStatus));
    }
}

// Appends one line per entry. A null list still opens the file, creating it if needed, but writes
// nothing.
void ExportAllHbaTemperatureToCsvFile(const BoardTemperatureEntry* list, const char* fileName) {
    if (fileName == nullptr) return;
    const morix::logfile::FilePtr file(std::fopen(fileName, "a+"));
    // Reported on each call, so a log that becomes unwritable during a run gives one message per
    // pass while polling continues.
    if (!file) {
        zefxPrint("Unable to open log file (%s)!\n", fileName);
        return;
    }
    for (const BoardTemperatureEntry* entry = list; entry != nullptr; entry = entry->Next) {
        const std::string_view stamp = field_text(entry->TimeStamp);
        const std::string_view model = field_text(entry->Model);
        const std::string_view serial = field_text(entry->SerialNumber);
        std::fprintf(file.get(), "%.*s %9.*s %13.*s %7d %12d %s\n", text_length(stamp), stamp.data(),
                     text_length(model), model.data(), text_length(serial), serial.data(), entry->IntTemp,
                     entry->MaxThreshold, morix::monitoring::temperature_status_text(entry->TempStatus));
    }
}

// Fills the caller's record and returns the same pointer; ownership does not change. For a chip
// the lists do not read, just the time stamp is written, so the caller must preset the status
// fields if it looks at them.
OnChipTemperatureRecord* GetAdapterOnChipThermalTemperature(SDMDevice* device, OnChipTemperatureRecord* record) {
    constexpr char kReader[] = "GetAdapterOnChipThermalTemperature";
    if (record == nullptr || device == nullptr) return record;
    if (morix::monitoring::list_reads_temperature(*device)) {
        record->Status = TEMPERATURE_NOT_READ;
        record->TempStatus = TEMPERATURE_STATUS_UNREAD;
        const TemperatureThresholds thresholds = logged_thresholds(kReader);
        TUVOLogMessage(kDebug, "%s: Reading current adapter %d thermal temperature...", kReader,
                       static_cast<int>(device->DeviceNumber));
        std::memcpy(record->PortWWN, device->DevicePortProperty.WWN, sizeof record->PortWWN);
        const TemperatureOutcome outcome = read_board(*device, thresholds, kReader);
        // On a failure the temperature fields keep what the caller had in them; Status tells
        // whether they are new.
        if (outcome.code == TEMPERATURE_READ_OK) {
            // The record's fields are unsigned, so five below zero is stored as 65531.
            // SaveAdapterOnChipThermalTemperatureToFile casts it back.
            record->IntTemp = static_cast<std::uint16_t>(outcome.whole);
            record->FracTemp = static_cast<std::uint16_t>(outcome.fraction);
        }
        record->TempStatus = outcome.temp_status;
        record->Status = outcome.code;
        g_HBAStatisticsResult = outcome.code;
    }
    // Done for a chip that was not read as well, so the record says when it was asked for.
    if (!morix::monitoring::twelve_hour_stamp(record->TimeStamp)) record->TimeStamp[0] = '\0';
    return record;
}

// A null stream writes to standard output. The return value is that of the last fprintf: with a
// null record the 22 characters of the heading, otherwise the length of the data row, or a
// negative number on a write error.
int SaveAdapterOnChipThermalTemperatureToFile(const OnChipTemperatureRecord* record, FILE* stream) {
    FILE* out = stream != nullptr ? stream : stdout;
    int written = std::fprintf(out, "WWPN,Temperature,Time\n");
    if (record == nullptr) return written;
    const morix::ColonWwn wwpn = morix::colon_wwn(record->PortWWN);
    const std::string_view stamp = field_text(record->TimeStamp);
    // The casts bring back the sign: a stored 65531 prints as -5.
    written = std::fprintf(out, "%s,%d.%d,%.*s\n", wwpn.data(), static_cast<std::int16_t>(record->IntTemp),
                           static_cast<std::int16_t>(record->FracTemp), text_length(stamp), stamp.data());
    return written;
}

// Returns the row index that ValidateGetTemperatureParamValue expects. Name and alias both match
// without regard to case, and rows past the fifth are not searched.
int ValidateGetTemperatureParamName(const char* name) {
    if (name == nullptr) return -1;
    for (int index = 0; index < kTemperatureRows; ++index) {
        const UserHBAStatEntry& row = UserHBAStatTable[index];
        if (::strcasecmp(row.Name, name) == 0 || ::strcasecmp(row.Alias, name) == 0) return index;
    }
    return -1;
}

// An unknown name's -1 can be passed straight in: it is refused, with `message` left untouched.
// With index 1, a value of 3 is refused with the interval text and 5 returns 0.
int ValidateGetTemperatureParamValue(int index, uint32_t value, char* message) {
    if (index < 0 || index >= kTemperatureRows) return MORIX_TEMPERATURE_INVALID_OPTION_VALUE;
    const ValueRule& rule = kValueRules[static_cast<std::size_t>(index)];
    if (rule.accepts(value)) return 0;
    // The message is optional, and the rule table allows a null refusal, so both are tested before
    // the text is written.
    if (message != nullptr && rule.refusal != nullptr) morix::monitoring::put_refusal(message, rule.refusal);
    return MORIX_TEMPERATURE_INVALID_OPTION_VALUE;
}

void PrintUserDataForThermalTempSettings(void) {
    print_dash_line(35);
    zefxPrint("Monitor HBA Temperature\n");
    print_dash_line(35);
    for (int i = 0; i < kTemperatureRows; ++i) {
        const UserHBAStatEntry& row = UserHBAStatTable[i];
        // The value is measured first and printed by that length, so the print does not rely on a
        // terminator in the field.
        const std::string_view value = field_text(row.Value);
        zefxPrint("%s (%s): %.*s\n", row.Name, row.Alias, text_length(value), value.data());
    }
}

// Wraps the display so that no exception leaves the C interface, and logs the final result,
// including one that came from an exception.
int DisplayAdapterBoardTemperatureInfo(SDMDevice* device, int withHeader, int withFooter) {
    constexpr char kDisplay[] = "DisplayAdapterBoardTemperatureInfo";
    TUVOLogMessage(kDebug, "%s: Enter", kDisplay);
    const int result = morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return display_board_temperature(device, withHeader != 0, withFooter != 0); });
    TUVOLogMessage(kDebug, "%s: returns %d", kDisplay, result);
    return result;
}

// Runs the whole monitor on the calling thread and returns when it ends; the creator below is the
// way to have it on a worker.
int StartMonitoringTemperatureForAllHBAs(void) { return run_monitor(nullptr); }

int StartMonitoringAdapterTemperaturel(SDMDevice* device) {
    // Must be caught here: passed on, a null device would start the every-adapter monitor.
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
        // Ends like a real run, so the creator's result and the stop flag are handled the same way
        // although no pass was made.
        return end_monitor(MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
    return run_monitor(device);
}

// There is no device to hand over, so the worker gets null. The creator's answer comes from
// g_GetTemperatureResult, as its row says.
int CreateThreadForHBAGetBoardTemp(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return morix::diag::run_creator(kTemperatureCreator, nullptr); });
}

}  // extern "C"

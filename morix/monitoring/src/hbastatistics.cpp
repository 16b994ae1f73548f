// The console statistics monitor of a port: it polls the port, shows each
// reading and appends it to a CSV log, on the worker thread its creator
// starts; with it the statistics displays, the CSV writers and the reset
// command.
#include "morix/hba.h"

#include "diagnostics_threads.h"
#include "field_text.h"
#include "log_file.h"
#include "monitorlog.h"
#include "monitorloop.h"
#include "morix_boundary.h"

#include "brenik/timeseam.h"
#include "morix/adapterstatus.h"
#include "morix/corelog.h"
#include "morix/fabricmgmt.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/xml_diag.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Polls a port's counters in a loop of passes; each pass takes one record, appends it to the CSV
// log when its status is good, and shows it on the console or as XML. The creator starts a worker
// thread, the worker enters StartQueryHBAStatistics, and that runs one Monitor to its end. Key
// polls and passes share a flag, through which a key press turns the next pass into a reset. The
// stop flag and the result are process-wide, so a run finishes by freeing the record and then
// calling end_run.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;
constexpr int kFileStamp = 3;  // CoreGetTimestamp: "%m%d%Y%H%M%S"
constexpr int kDefaultPolls = 10;
constexpr int kDefaultRate = 5;
// Result of a run that wanted a log but could not form its name. Polling still goes on, without a
// log.
constexpr int kNameNotFormed = -1;
// Rows of the option table the generated log file name is stored into.
constexpr int kLogNameRows = 3;
constexpr char kLoop[] = "StartQueryHBAStatistics";
// The column order is that of the fields SaveHBAStatisticsToLogFile writes; change the two
// together.
constexpr char kCsvHeader[] = "Time,HBA Port Errors,Device Errors,Reset,I/O Count,IOPS,BPS";

using morix::inventory::field_text;

// "<base>_<model>_<serial>_port_<index>_<stamp>.csv" from the LogToFile
// option, or no file.
morix::monitoring::LogName log_file_name(const SDMDevice& device, const std::string& stamp) {
    char value[USER_HBA_STAT_VALUE_SIZE];
    // A negative answer gives a default LogName, which open_log takes as no log wanted.
    if (GetStatisticsUserConfig("LF", value) < 0) return {};
    return morix::monitoring::adapter_log_name(field_text(value), device,
                                               "port_" + std::to_string(GetPortIndex(&device)), stamp);
}

// ---- One run of the monitor ---------------------------------------------------

using morix::diag::KeyKind;

// One object serves one run: run() does not set the pass count, the result or a pending reset back
// to their starting values.
class Monitor {
public:
    // The output form is read once here, so a report begun as XML also ends as XML if bXmlOutPut
    // changes during the run.
    Monitor(SDMDevice& device, bool whole_report)
        : device_(device), whole_report_(whole_report), xml_(bXmlOutPut != 0) {}

    int run();

private:
    bool open_log();
    void one_pass();
    KeyKind poll_key();

    SDMDevice& device_;
    const bool whole_report_;
    const bool xml_;
    // Empty until run() fills it. poll_key uses it unchecked, so it must be filled before the
    // passes start.
    std::optional<morix::diag::AbortKeyPoll> keys_;
    // Empty means no logging, both when no log was wanted and when its name could not be formed.
    std::optional<std::string> log_;
    bool reset_next_ = false;
    int passes_ = 0;
    int result_ = 0;
};

// False means a log was wanted but its name could not be formed; a run that wants no log also
// answers true.
bool Monitor::open_log() {
    const std::string stamp = CoreGetTimestamp(kFileStamp);
    morix::monitoring::LogName name = log_file_name(device_, stamp);
    if (!name.wanted) return true;
    if (!name.path) {
        TUVOLogMessage(kDebug, "%s: Unable to form the log file name", kLoop);
        return false;
    }
    // Must come before the move below, which takes the text out of name.path.
    AddUserDataForHBAStatistics("LogToFile", name.path->c_str(), kLogNameRows);
    log_ = std::move(name.path);
    return true;
}

void Monitor::one_pass() {
    HBAStatisticsResult* record = nullptr;
    // A reset pass takes its record from ResetHBAStatisticsCounter in place of GetHBAStatistics,
    // so it still has something to show. Clearing the flag makes several key presses between two
    // passes count as one reset.
    if (reset_next_) {
        ResetHBAStatistics(&device_);
        record = ResetHBAStatisticsCounter(&device_);
        reset_next_ = false;
    } else {
        record = GetHBAStatistics(&device_);
    }
    // A failed reading has nothing to log.
    if (log_ && record != nullptr && record->Status == 0) ExportHBAStatisticsToCsvFile(record, log_->c_str());
    // The display gets the record even when it is null or failed; the console form then prints its
    // heading and, for a null record, no row.
    if (xml_)
        XML_EmitHBAStatisticsResult(&device_, record, 0, 0);
    else
        PrintHBAStatisticsResult(&device_, record);
    ++passes_;
}

// 'r' or 'X' has the next pass reset the counters.
KeyKind Monitor::poll_key() {
    const morix::diag::KeyPress press = keys_->poll(kLoop);
    if (press.kind == KeyKind::other && (press.key == 'r' || press.key == 'X')) reset_next_ = true;
    return press.kind;
}

int Monitor::run() {
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    if (xml_) morix::monitoring::open_port_report(device_, whole_report_);
    keys_.emplace(kLoop);
    // The failure is kept for the end: log_ stays empty, the passes run, and the report is closed
    // as failed.
    if (!open_log()) result_ = kNameNotFormed;

    const int polls = morix::monitoring::statistics_option("AP", kDefaultPolls);
    const int rate = morix::monitoring::statistics_option("SR", kDefaultRate);
    // Written once before the first pass, so the heading precedes this run's rows.
    if (log_) morix::monitoring::write_log_header(device_, *log_, kCsvHeader);

    // The second reading follows the first at once (a reading within the
    // same second waits by itself).
    morix::monitoring::run_passes(
        polls, rate, {.stop = g_bStopGetStat, .wait_after_first = false}, [&] { one_pass(); },
        [&] { return poll_key(); });

    // A report that is part of a larger one is left open for whoever began it.
    if (xml_ && whole_report_) morix::monitoring::close_port_report(result_ != 0);
    zefxPrint("\n");
    morix::monitoring::log_finished(kLoop, passes_, start_ns);
    return result_;
}

// The flag serves as both head and foot of the XML status: a message inside a larger report must
// bring neither.
void report_no_adapter(bool whole_report) {
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(kXmlFailure, morix::kAdapterNotFoundText, 0, whole_report ? 1 : 0, whole_report ? 1 : 0);
    else
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
}

// The result is dropped here because the creator reads it from g_HBAStatisticsResult, which
// end_run is given.
void* statistics_worker(void* argument) {
    StartQueryHBAStatistics(static_cast<SDMDevice*>(argument));
    return nullptr;
}

const morix::diag::CreatorRow kStatisticsCreator{"CreateThreadForHBAStatistics", statistics_worker,
                                                 morix::diag::CreatorReturn::global, &g_HBAStatisticsResult};

// The precision cuts the literal to `count` dashes, so a count beyond its length prints just the
// literal.
void print_dashes(int count) { zefxPrint("%.*s\n", count, "----------------------------------------------------"); }

}  // namespace

extern "C" {

void PrintUserDataForHBAStatistics(void) {
    print_dashes(35);
    zefxPrint("Statistics Settings\n");
    print_dashes(35);
    for (int i = 0; i < 3; ++i) {
        const UserHBAStatEntry& row = UserHBAStatTable[i];
        zefxPrint("%s (%s): %.*s\n", row.Name, row.Alias, static_cast<int>(field_text(row.Value).size()), row.Value);
    }
}

// Resets at once on the calling thread, outside the monitor, and returns the driver step's status
// unchanged.
int StartResetHBAStatistics(SDMDevice* device) {
    if (device == nullptr) {
        report_no_adapter(true);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const int status = ResetHBAStatistics(device);
    const std::string_view model = field_text(device->DeviceNodeProperty.Model);
    char text[256];
    std::snprintf(
        text, sizeof text,
        status == 0 ? "Reset statistics complete on HBA %u (%.*s)" : "Unable to reset statistics of HBA %u (%.*s)",
        device->DeviceNumber, static_cast<int>(model.size()), model.data());
    // In XML a success carries no text; the console prints the text either way.
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(status == 0 ? kXmlSuccess : kXmlFailure, status == 0 ? nullptr : text, 0, 1, 1);
    else
        zefxPrint("%s\n", text);
    return status;
}

// Writes one CSV row. The stamp is printed by its measured length, and the casts make each counter
// match its %ld.
void SaveHBAStatisticsToLogFile(const HBAStatisticsResult* record, FILE* stream) {
    if (record == nullptr || stream == nullptr) return;
    const std::string_view stamp = field_text(record->TimeStamp);
    std::fprintf(stream, "%.*s,%ld,%ld,%ld,%ld,%ld,%ld\n", static_cast<int>(stamp.size()), stamp.data(),
                 static_cast<long>(record->PortErrorCount), static_cast<long>(record->DeviceErrorCount),
                 static_cast<long>(record->ResetCount), static_cast<long>(record->IOCount),
                 static_cast<long>(record->IOPS), static_cast<long>(record->BPS));
}

// Opens the file anew for each record and appends, so rows of earlier passes stay. If the file
// cannot be opened, the row is lost with a message and the monitor goes on.
void ExportHBAStatisticsToCsvFile(const HBAStatisticsResult* record, const char* fileName) {
    if (record == nullptr || fileName == nullptr) return;
    const morix::logfile::FilePtr file(std::fopen(fileName, "a+"));
    if (!file) {
        zefxPrint("Unable to open log file (%s)!\n", fileName);
        return;
    }
    SaveHBAStatisticsToLogFile(record, file.get());
}

void PrintHBAStatisticsHeader(void) {
    zefxPrint("Monitoring\n");
    print_dashes(41);
    zefxPrint(
        "General keyboard shortcuts:\n      R     - Clear all counters next iteration in this session \n"
        "      ENTER - Stop\n");
    print_dashes(41);
    zefxPrint("HBA Port Errors Device Errors Reset I/O Count  IOPS  BPS        Time\n");
    zefxPrint("--- ----------- ------------- ----- ---------- ----- ---------- -----------\n");
}

void PrintHBAStatisticsResult(const SDMDevice* device, const HBAStatisticsResult* record) {
    if (device == nullptr) return;
    PrintHBAHeader(device);
    PrintHBAStatisticsHeader();
    if (record == nullptr) return;
    const std::string_view stamp = field_text(record->TimeStamp);
    // The widths 3, 11, 13, 5, 10, 5, 10 and 11 match the dashes of the heading; a longer number
    // shifts the rest of its row.
    zefxDiagnosticsPrint("%3d %11ld %13ld %5ld %10ld %5ld %10ld %11.*s\n", static_cast<int>(device->DeviceNumber),
                         static_cast<long>(record->PortErrorCount), static_cast<long>(record->DeviceErrorCount),
                         static_cast<long>(record->ResetCount), static_cast<long>(record->IOCount),
                         static_cast<long>(record->IOPS), static_cast<long>(record->BPS),
                         static_cast<int>(stamp.size()), stamp.data());
}

// A nonzero bAllInformation means the output belongs to a larger report. The boundary wrapper
// keeps exceptions from leaving this C function, so the two closing steps below still run.
int StartQueryHBAStatistics(SDMDevice* device) {
    const bool whole_report = bAllInformation == 0;
    int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (device == nullptr)
        report_no_adapter(whole_report);
    else
        result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return Monitor(*device, whole_report).run(); });
    // Whatever way the monitor ended, the result record is put back for the
    // next command. The creator answers the last statistics result: the
    // monitor's own failure must not hide behind an earlier reading's
    // success.
    FreeHBAStatisticList();
    return morix::monitoring::end_run(result, g_bStopGetStat, &g_HBAStatisticsResult);
}

// The argument reaches the worker as its SDMDevice pointer; a null one ends in the no-adapter
// message.
int CreateThreadForHBAStatistics(void* argument) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return morix::diag::run_creator(kStatisticsCreator, argument); });
}

}  // extern "C"

// The SAN congestion statistics on the console and in CSV files: the port's
// congestion state, the displays of the entry lists, the CSV lines and
// exports, and the three console monitors, which run on the caller's thread
// and poll the port's congestion statistics until their count, the abort
// key or a stop asked for from another thread.
#include "sancongestion_internal.h"

#include "adapterstatus_internal.h"
#include "congestion_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "log_file.h"
#include "monitorloop.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "brenik/paths.h"
#include "brenik/timeseam.h"
#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/corefeature.h"
#include "morix/fabricmgmt.h"
#include "morix/featurequery.h"
#include "morix/hba.h"
#include "morix/linkstatus.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/xml_diag.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;
using morix::inventory::raw_model;
using morix::monitoring::Counter32;
using morix::monitoring::CsvFile;
using morix::monitoring::ScmCounter;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kXmlFailure = 1;
// The fallbacks run() hands to statistics_option for the "AP" (poll count) and "SR" (rate)
// settings.
constexpr int kDefaultPolls = 10;
constexpr int kDefaultRate = 20;
constexpr std::uint8_t kFabricTakesPart = 0x1;  // ScmFabricConnectionFlags
constexpr int kPortRule = 47;
constexpr int kSectionRule = 42;
constexpr int kSettingsRule = 35;
constexpr int kSettingsRows = 3;  // AutoPoll, SetRate, LogToFile
constexpr std::size_t kAppDataSize = 256;
constexpr char kTargetLogPrefix[] = "kplm_initiator_";
// Keys the other console loops use, which the monitor logs only once.
constexpr std::string_view kLoopKeys = "rXcCtT";

void rule(int length) { zefxPrint("%s\n", std::string(static_cast<std::size_t>(length), '-').c_str()); }

// The zeroed buffer and the bounded strnlen keep the result inside the array, even if the text
// fills it without a terminator.
std::string status_of(SDMDevice& device) {
    char text[ADAPTER_STATUS_TEXT_SIZE] = {};
    GetAdapterStatus(&device, text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

std::string port_id_text(const std::uint8_t* id) { return format_message("%02x:%02x:%02x", id[0], id[1], id[2]); }

// Port and target entries travel in one list and only the loop ID tells them apart. An entry with
// any other loop ID counts as a target, so the displays and exports split a list in two with no
// entry left over or shown twice.
bool is_port_entry(const MORIX_SANCONGTMGMTV2& entry) { return entry.LoopID == MORIX_PORT_ENTRY_LOOP_ID; }
bool is_port_entry(const ScmStatsEntry& entry) { return entry.LoopID == MORIX_PORT_ENTRY_LOOP_ID; }

// ---- The generation-2 displays -------------------------------------------------

// A display section: its heading and its counters by number (1 is the
// first counter of the record).
struct Section {
    const char* heading;
    // The order here is the order on screen. Numbers start at 1, so each must lie between 1 and
    // the size of the scm_counters() table.
    std::vector<int> counters;
};

// The lists deliberately leave record order: 5 comes before 4, 7 before 6, and 15 before 12. A
// number added here needs a port_label in the counter table, because print_sections passes the
// label straight to %s without testing it for null.
const std::array<Section, 2>& port_sections() {
    static const std::array<Section, 2> sections{{
        {"Congestion Mitigation", {1, 2, 3, 5, 4, 7, 6}},
        {"Rx Fabric Performance Impact Notifications",
         {8, 9, 10, 11, 15, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
    }};
    return sections;
}

// Counters 1, 2 and 16 to 19 appear for the port but not for a target, while 26 appears only here.
// Each number listed needs a target_label.
const std::array<Section, 2>& target_sections() {
    static const std::array<Section, 2> sections{{
        {"Congestion Mitigation", {3, 5, 4, 7, 6}},
        {"Rx Fabric Performance Impact Notifications", {8, 9, 10, 11, 15, 12, 13, 14, 20, 21, 22, 23, 24, 26}},
    }};
    return sections;
}

void print_sections(const MORIX_SANCONGTMGMTV2& entry, const std::array<Section, 2>& sections, bool port) {
    const auto counters = morix::monitoring::scm_counters();
    for (const Section& section : sections) {
        rule(kSectionRule);
        zefxPrint("%s\n", section.heading);
        rule(kSectionRule);
        for (const int number : section.counters) {
            // The numbers are 1-based and the table is 0-based, so number 15 reads counters[14].
            // The table entry then supplies both the label and the member pointer that picks the
            // value from the record, which keeps the two from drifting apart.
            const ScmCounter& counter = counters[static_cast<std::size_t>(number - 1)];
            zefxPrint("%s: %llu\n", port ? counter.port_label : counter.target_label,
                      static_cast<unsigned long long>(entry.Statistics.*counter.field));
        }
    }
}

void print_port_entry(SDMDevice& device, const MORIX_SANCONGTMGMTV2& entry) {
    zefxPrint("HBA WWNN   : %s\n", morix::colon_wwn(entry.NodeWWN).data());
    zefxPrint("HBA WWPN   : %s\n", morix::colon_wwn(entry.PortWWN).data());
    zefxPrint("HBA PID    : %s\n", port_id_text(entry.PortID).c_str());
    // The status is asked for at print time, so it can be newer than the counters and the time
    // stamp, which were taken when the entry was built.
    zefxPrint("HBA Status : %s\n", status_of(device).c_str());
    zefxPrint("Time       : %s\n", std::string(field_text(entry.TimeStamp)).c_str());
    print_sections(entry, port_sections(), true);
}

void print_target_entry(const MORIX_SANCONGTMGMTV2& entry) {
    zefxPrint("Target WWPN: %s\n", morix::colon_wwn(entry.PortWWN).data());
    zefxPrint("Target WWNN: %s\n", morix::colon_wwn(entry.NodeWWN).data());
    zefxPrint("Target PID : %s\n", port_id_text(entry.PortID).c_str());
    zefxPrint("Time       : %s\n", std::string(field_text(entry.TimeStamp)).c_str());
    print_sections(entry, target_sections(), false);
}

// A list whose first entry says the feature is off holds nothing else.
template <class Entry>
bool shows_disabled(const Entry& first) {
    // Only the first entry is examined, and the caller must already have ruled out an empty list.
    // On true the text has been printed and the caller has to stop, since the entry carries a
    // message and no counters.
    if (first.Status != MORIX_SCM_FEATURE_DISABLED) return false;
    zefxPrint("%s\n", std::string(field_text(first.StatusText)).c_str());
    return true;
}

// ---- The generation-1 display ----------------------------------------------------

void print_counters32(const STATISTICS& statistics, std::span<const Counter32> counters) {
    for (const Counter32& counter : counters) zefxPrint("%s: %u\n", counter.label, statistics.*counter.field);
}

void print_generation1_entry(const ScmStatsEntry& entry) {
    const bool port = is_port_entry(entry);
    zefxPrint("%s: %s\n", port ? "Initiator" : "Device", morix::colon_wwn(entry.PortWWN).data());
    zefxPrint("Time: %s\n", std::string(field_text(entry.TimeStamp)).c_str());
    rule(kPortRule);
    print_counters32(entry.Statistics, morix::monitoring::link_counters32());
    // The port's two congestion counters are printed by hand because they don't fit Counter32,
    // whose member pointer takes 32-bit fields only. They are widened to match %llu. A target
    // entry gets its extra 32-bit counters from the table instead.
    if (port) {
        zefxPrint("Congestion Alarm Count: %llu\n", static_cast<unsigned long long>(entry.Statistics.CongestionAlarm));
        zefxPrint("Congestion Warning Count: %llu\n",
                  static_cast<unsigned long long>(entry.Statistics.CongestionWarning));
    } else {
        print_counters32(entry.Statistics, morix::monitoring::target_counters32());
    }
    rule(kPortRule);
}

// ---- CSV -------------------------------------------------------------------------

int column_of(CsvFile file, const ScmCounter& counter) {
    return file == CsvFile::port ? counter.port_column : counter.target_column;
}

// The counters of a file in column order.
std::vector<const ScmCounter*> columns_of(CsvFile file) {
    // The pointers aim into the table behind scm_counters(), and file_columns keeps them until the
    // program ends, so that table must have static lifetime and never move.
    std::vector<const ScmCounter*> columns;
    for (const ScmCounter& counter : morix::monitoring::scm_counters())
        if (column_of(file, counter) != 0) columns.push_back(&counter);
    // Column numbers only set the order; a gap leaves no blank column. Counters with columns 3, 0
    // and 1 give the third counter, then the first, and the second is dropped. Two counters
    // sharing a number would come out in no defined order, so numbers must be unique within a
    // file.
    std::sort(columns.begin(), columns.end(),
              [file](const ScmCounter* a, const ScmCounter* b) { return column_of(file, *a) < column_of(file, *b); });
    return columns;
}

// Both lists are built once, on the first call. The header and the data lines both walk the list
// returned here, which is what keeps each value under its own name.
const std::vector<const ScmCounter*>& file_columns(CsvFile file) {
    static const std::vector<const ScmCounter*> port = columns_of(CsvFile::port);
    static const std::vector<const ScmCounter*> target = columns_of(CsvFile::target);
    return file == CsvFile::port ? port : target;
}

const char* column_name(CsvFile file, const ScmCounter& counter) {
    if (file == CsvFile::target && counter.target_name != nullptr) return counter.target_name;
    return counter.port_name;
}

// A null name or list returns before the file is opened, so a poll without a list doesn't create
// or touch it. Mode "a+" adds to the end and keeps earlier lines. No header is written here; in a
// monitor run start_log has done that beforehand.
void export_entries(const char* fileName, const MORIX_SANCONGTMGMTV2* list, CsvFile file) {
    if (fileName == nullptr || list == nullptr) return;
    const morix::logfile::FilePtr stream(std::fopen(fileName, "a+"));
    if (!stream) {
        TUVOLogMessage(kDebug, "Unable to open log file (%s)!", fileName);
        return;
    }
    // Comparing the two booleans selects both ways: the port file takes an entry when it is a port
    // entry, the target file when it is not.
    for (const MORIX_SANCONGTMGMTV2* entry = list; entry != nullptr; entry = entry->Next)
        if (is_port_entry(*entry) == (file == CsvFile::port))
            std::fputs(morix::monitoring::scm_csv_line(file, *entry).c_str(), stream.get());
}

// ---- The console monitors ------------------------------------------------------------

enum class Kind { generation1, port, targets };

struct MonitorRow {
    Kind kind;
    const char* name;  // leads the log lines
};

constexpr MonitorRow kGeneration1Monitor{Kind::generation1, "SANCongMgmtStatistics"};
constexpr MonitorRow kPortMonitor{Kind::port, "SANCongMgmtV2Statistics"};
constexpr MonitorRow kTargetMonitor{Kind::targets, "SANCongMgmtV2TargetStatistics"};

// The two overloads let one deleter serve the lists of both generations, each released by the
// function that belongs to its entry type.
struct ListFree {
    void operator()(MORIX_SANCONGTMGMTV2* list) const { FreeScmrStatsList(list); }
    void operator()(ScmStatsEntry* list) const { FreeScmStatsList(list); }
};

std::string app_data_folder() {
    char folder[kAppDataSize] = {};
    GetAppDataPath(folder, sizeof folder);
    return std::string(folder, strnlen(folder, sizeof folder));
}

// The log file a monitor writes: its name as shown, and where it lives on
// the host (files under the application data folder are mapped).
struct LogPath {
    std::string name;
    std::string host_path;
};

// The CSV file the LogToFile option names: the generation-2 port monitor
// puts a word without '.' into the application data folder, the target
// monitor every word with its prefix; none for "N/A".
std::optional<LogPath> log_path(Kind kind) {
    char value[USER_HBA_STAT_VALUE_SIZE] = {};
    if (GetStatisticsUserConfig("LF", value) < 0) return std::nullopt;
    const std::string_view word = morix::first_word(field_text(value));
    const std::optional<std::string> name = morix::csv_log_file_name(word);
    if (!name) return std::nullopt;
    // The dot is looked for in the configured word, not in the name made from it. For the port
    // monitor "stats" goes into the application data folder, while "stats.csv" is used as the path
    // itself. The target monitor uses the folder for both and puts its prefix before the name; the
    // generation-1 monitor never uses the folder.
    const bool in_folder = kind == Kind::targets || (kind == Kind::port && word.find('.') == std::string_view::npos);
    if (!in_folder) return LogPath{*name, *name};
    const std::string path = app_data_folder() + "/" + (kind == Kind::targets ? kTargetLogPrefix : "") + *name;
    // The first member is the unmapped path that messages show; the second is the mapped one that
    // fopen needs.
    return LogPath{path, brenik::paths::resolve(path)};
}

class Monitor {
public:
    // The two output globals are read once, here. headings() and closing() must agree on which
    // elements are opened and closed, so a change of the globals during a run must not reach them.
    Monitor(SDMDevice* device, const MonitorRow& row)
        : device_(device), row_(row), xml_(bXmlOutPut != 0), whole_report_(bAllInformation == 0) {}

    int run();

private:
    std::optional<int> refusal();
    void headings();
    bool start_log(const LogPath& path);
    void open_log();
    void close_log();
    void one_poll();
    morix::diag::KeyKind poll_keys();
    void closing(std::int64_t start_ns);
    int final_steps();

    bool generation2() const { return row_.kind != Kind::generation1; }
    CsvFile csv_file() const { return row_.kind == Kind::port ? CsvFile::port : CsvFile::target; }
    void refuse(const std::string& text) const { morix::diag::show_run_message(text); }

    SDMDevice* const device_;
    // Held by reference, so the row must outlive the monitor; the three constants above do.
    const MonitorRow& row_;
    const bool xml_;
    const bool whole_report_;
    // Empty until the checks have passed. poll_keys dereferences it without a test, so run() must
    // fill it before the passes begin.
    std::optional<morix::diag::AbortKeyPoll> keys_;
    // Set only once the log was opened successfully; one_poll takes a value here as permission to
    // export.
    std::optional<LogPath> log_;
    morix::logfile::FilePtr log_file_;  // generation 1: open for the whole run
    std::string log_failure_;
    // The status of the latest poll only. It feeds the closing XML report and does not change
    // result_.
    int last_status_ = 0;
    int passes_ = 0;
    // What the run returns through end_run. Failing polls leave it alone; a missing device or a
    // log that can't be opened or closed sets it.
    int result_ = 0;
};

// The checks before a run; a refusal is the run's result.
std::optional<int> Monitor::refusal() {
    // run() has already ruled out a null device. The checks go from general to specific and each
    // monitor leaves when its own are done: generation 1 after the driver check, the port monitor
    // after the KPLM check, and the target monitor after the link and target list.
    SDMDevice& device = *device_;
    const std::string model = raw_model(device);
    if (CheckFeatureSupport(&device, FEATURE_CONGESTION_MGMT) == 0) {
        refuse(format_message("Operation not supported or disabled with current HBA %u (%s)!", device.DeviceNumber,
                              model.c_str()));
        return MORIX_TOOL_PORT_NOT_SUPPORTED;
    }
    // Support for either generation is enough to pass; the run is refused only when both are
    // missing.
    if (CoreIsDriverWithSanCongMgmtSupport(&device) == 0 && CoreIsDriverWithSanCongMgmtV2Support(&device) == 0) {
        refuse("Command aborted (Unsupported OS or driver)!");
        return MORIX_TOOL_DRIVER_UNSUPPORTED;
    }
    if (!generation2()) return std::nullopt;
    if (CoreIsKPLMFeatureEnabled(&device) == 0) {
        refuse(
            format_message("KPLM feature is currently disabled with HBA %u (%s)!", device.DeviceNumber, model.c_str()));
        return MORIX_SCM_FEATURE_DISABLED;
    }
    // The flags are only logged here. They don't decide whether the run goes ahead.
    const std::uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(&device);
    TUVOLogMessage(kDebug, "%s: Fabric connection flags 0x%x", row_.name, flags);
    if (row_.kind != Kind::targets) return std::nullopt;
    // Any answer other than 1 counts as link down. This comes before the target count so that a
    // down link is reported as such and not as a lack of storage devices.
    if (GetHBADevicePortStatus(&device) != 1) {
        refuse(
            format_message("Command aborted. HBA %u (%s) link is currently down", device.DeviceNumber, model.c_str()));
        return MORIX_SCM_NO_RESULT;
    }
    if (device.DeviceTargetList.Count == 0) {
        refuse(format_message("HBA %u (%s) has no connected storage devices", device.DeviceNumber, model.c_str()));
        return MORIX_SCM_NO_RESULT;
    }
    return std::nullopt;
}

void Monitor::headings() {
    if (!xml_) {
        PrintCurSettingsForMotitorCongestion();
        return;
    }
    morix::monitoring::open_port_report(*device_, whole_report_);
    // Opened inside the port report, so closing() has to end it before it ends the report.
    if (generation2()) zefxPrint("%s\n", "\t\t<CongestionStatistics>");
}

// Generation 1 keeps its log open with the host block in it; generation 2
// appends its header line and closes it.
bool Monitor::start_log(const LogPath& path) {
    if (row_.kind == Kind::generation1) {
        // Mode "w+" empties an existing file, so a generation-1 log holds one run. The
        // generation-2 files use "a+" and collect runs one after another, each starting with its
        // own header line.
        log_file_.reset(std::fopen(path.host_path.c_str(), "w+"));
        if (!log_file_) return false;
        DisplayAdapterHostInfo(device_, log_file_.get());
        return true;
    }
    const morix::logfile::FilePtr file(std::fopen(path.host_path.c_str(), "a+"));
    if (!file) return false;
    std::fputs(morix::monitoring::scm_csv_header(csv_file()).c_str(), file.get());
    return true;
}

// A file that cannot be opened leaves the run without a log.
void Monitor::open_log() {
    std::optional<LogPath> path = log_path(row_.kind);
    if (!path) return;
    if (start_log(*path)) {
        // Stored only after start_log succeeded, so the polls never append to a file that didn't
        // get its header. The move is fine because the path isn't used afterwards.
        log_ = std::move(path);
        return;
    }
    log_failure_ = format_message("Unable to open log file (%s)!", path->name.c_str());
    // In XML mode the text is held back, as a plain line would break up the report; closing()
    // hands it to the report's end instead. The polls still run, but the result tells the caller
    // that no log was written.
    if (!xml_) zefxPrint("%s\n", log_failure_.c_str());
    result_ = MORIX_SCM_LOG_NOT_OPENED;
}

// A close that fails (the host block not written out) is the run's failure.
void Monitor::close_log() {
    if (!log_file_) return;
    // Buffered output may reach the disk only at fclose, so a full disk can first show up here.
    // release() gives up ownership first, so the file isn't closed a second time when the monitor
    // is destroyed. log_ has a value whenever log_file_ is open, because open_log sets it right
    // after.
    if (std::fclose(log_file_.release()) != 0) {
        const std::string text = format_message("The log file (%s) was not successfully closed!", log_->name.c_str());
        TUVOLogMessage(kDebug, "%s: %s", row_.name, text.c_str());
        if (!xml_) zefxPrint("%s\n", text.c_str());
        result_ = MORIX_SCM_LOG_NOT_CLOSED;
    }
}

void Monitor::one_poll() {
    // Counted before the query, so a failing poll counts as a pass too.
    ++passes_;
    if (!generation2()) {
        ScmStatsEntry* head = nullptr;
        last_status_ = GetSCMStatistics(device_, &head);
        const std::unique_ptr<ScmStatsEntry, ListFree> list(head);
        if (!xml_) PrintSANCongestionStats(device_, list.get());
        return;
    }
    MORIX_SANCONGTMGMTV2* head = nullptr;
    last_status_ = GetSCMRStatistics(device_, &head);
    // The list is owned from here on, so it is freed even if exporting or printing throws. A null
    // list is allowed: the CSV export and the console displays return at once, and the status is
    // still kept for the closing report.
    const std::unique_ptr<MORIX_SANCONGTMGMTV2, ListFree> list(head);
    const bool port = row_.kind == Kind::port;
    // The export opens and closes the file on each poll, so the lines of finished polls are
    // already handed over if the run is cut short.
    if (log_) {
        if (port)
            ExportSANCongestionV2StatsToCSVFile(log_->host_path.c_str(), list.get(), 0);
        else
            ExportSANCongestionV2TargetStatsToCSVFile(log_->host_path.c_str(), list.get(), 0);
    }
    if (xml_)
        XML_EmitSANCongestionV2StatsResult(device_, list.get(), 0, 0);
    else if (port)
        PrintSANCongestionV2Stats(device_, list.get(), 0);
    else
        PrintSANCongestionV2TargetStats(device_, list.get(), 0);
}

// The abort key sets the stop flag; any other key is logged.
morix::diag::KeyKind Monitor::poll_keys() {
    // The abort key acts in two ways: the stop flag reaches a query that runs inside the monitor
    // scope, and the returned kind tells the pass loop.
    const morix::diag::KeyPress press = keys_->poll(row_.name);
    if (press.kind == morix::diag::KeyKind::abort) g_bStopGetSanCongMgmtStat.store(1);
    if (press.kind == morix::diag::KeyKind::other &&
        kLoopKeys.find(static_cast<char>(press.key)) == std::string_view::npos)
        TUVOLogMessage(kDebug, "ASCII Key No: %d\n", press.key);
    return press.kind;
}

void Monitor::closing(std::int64_t start_ns) {
    morix::monitoring::log_finished(row_.name, passes_, start_ns);
    if (!xml_) return;
    // The element opened at the start closes in every report.
    if (generation2()) zefxPrint("%s\n", "\t\t</CongestionStatistics>");
    if (!whole_report_) return;
    // Only the last poll decides the reported status, together with the log: polls returning 0, 5,
    // 0 count as success if the log opened, while 0, 0, 5 count as failure.
    morix::monitoring::close_port_report(last_status_ != 0 || !log_failure_.empty(),
                                         log_failure_.empty() ? nullptr : log_failure_.c_str());
}

// Whatever way the run ended: the terminal, the link status lists and the
// stop flag are put back for the next command.
int Monitor::final_steps() {
    zefxPrint("\n");
    // Must come before end_run, because a failed close changes result_, which end_run is given.
    close_log();
    DeleteAllDevicesInLinkStatusList();
    return morix::monitoring::end_run(result_, g_bStopGetSanCongMgmtStat);
}

int Monitor::run() {
    // Declared first so that it is destroyed last: every query of the run, those made by the
    // checks included, falls inside it.
    const morix::monitoring::CongestionMonitorScope scope;
    TUVOLogMessage(kDebug, "%s: Enter...", row_.name);
    // This has to precede refusal(), which dereferences the device. The XML path emits a status
    // message of its own because no report has been opened yet.
    if (device_ == nullptr) {
        result_ = MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (xml_)
            XML_EmitStatusMessage(kXmlFailure, morix::kAdapterNotFoundText, 0, whole_report_ ? 1 : 0,
                                  whole_report_ ? 1 : 0);
        else
            zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return final_steps();
    }
    if (const std::optional<int> refused = refusal()) {
        // A refusal skips final_steps, since no keys, log or report have been opened. It therefore
        // has to clear the stop flag itself, or a stop asked for meanwhile would carry over into
        // the next run.
        g_bStopGetSanCongMgmtStat.store(0);
        return *refused;
    }
    // Taken after the checks, so the time logged at the end leaves them out.
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    headings();
    const int polls = morix::monitoring::statistics_option("AP", kDefaultPolls);
    const int rate = morix::monitoring::statistics_option("SR", kDefaultRate);
    keys_.emplace(row_.name);
    open_log();
    // The last poll raises the stop flag once it has shown its list.
    morix::monitoring::run_passes(
        polls, rate, {.stop = g_bStopGetSanCongMgmtStat, .last_pass_stops = true}, [&] { one_poll(); },
        [&] { return poll_keys(); });
    closing(start_ns);
    return final_steps();
}

int run_monitor(SDMDevice* device, const MonitorRow& row) {
    // The callers are extern "C" functions, which an exception must not leave, so the whole run
    // sits inside the boundary. The Monitor is a temporary: its key poll and any open log are gone
    // before the result is logged.
    const int result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return Monitor(device, row).run(); });
    TUVOLogMessage(kDebug, "%s: Return %d", row.name, result);
    return result;
}

}  // namespace

namespace morix::monitoring {

std::string scm_csv_header(CsvFile file) {
    // Names are quoted and the values in the data lines are not. The two leading columns are fixed
    // here and in scm_csv_line, so a change to one needs the same change in the other.
    std::string line = "\"Time\",\"WWPN\"";
    for (const ScmCounter* counter : file_columns(file))
        line += ",\"" + std::string(column_name(file, *counter)) + "\"";
    return line + "\n";
}

std::string scm_csv_line(CsvFile file, const MORIX_SANCONGTMGMTV2& entry) {
    // The result reads time, WWPN, then one decimal number per column. The time stamp goes in
    // unquoted, so a comma inside it would shift the columns after it.
    std::string line(field_text(entry.TimeStamp));
    line += ',';
    line += morix::colon_wwn(entry.PortWWN).data();
    for (const ScmCounter* counter : file_columns(file)) line += ',' + std::to_string(entry.Statistics.*counter->field);
    return line + "\n";
}

}  // namespace morix::monitoring

extern "C" {

void DisplayAdapterPortScmrStats(SDMDevice* device, int show) {
    if (device == nullptr || show == 0) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        rule(kPortRule);
        const std::string model = raw_model(*device);
        if (isVirtualPortHBA(device) != 0)
            zefxPrint("HBA Instance: %u (%s vport %d)\n", device->DeviceNumber, model.c_str(),
                      static_cast<int>(GetVirtualPortID(device)));
        else
            zefxPrint("HBA Instance: %u (%s port %d)\n", device->DeviceNumber, model.c_str(), GetPortIndex(device));
        zefxPrint("Port Name: %s\n", morix::colon_wwn(device->DevicePortProperty.WWN).data());
        zefxPrint("PortID: %s\n", port_id_text(device->DevicePortProperty.PortID).c_str());
        zefxPrint("HBA Status: %s\n", status_of(*device).c_str());
        if (CheckFeatureSupport(device, FEATURE_CONGESTION_MGMT) != 0) {
            const std::uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(device);
            // Only bit 0 matters: flags 0x2 give 0 and print "Unknown", while 0x3 gives 1 and goes
            // on to the real state.
            if ((flags & kFabricTakesPart) == 0) {
                TUVOLogMessage(kDebug, "DisplayAdapterPortScmrStats: Fabric connection flags 0x%x", flags);
                zefxPrint("Congestion Current State: %s\n", "Unknown");
            } else {
                // The refresh must come before the state is read, or the lines below would show
                // old values. The reference taken next sees what it stored, while the port name
                // and ID above were printed from the earlier data.
                morix::refresh_port_property(*device, "DisplayAdapterPortScmrStats");
                const DEVICEPORTPROPERTY& property = device->DevicePortProperty;
                if (CoreIsDriverWithSanCongMgmtV2Support(device) != 0) {
                    zefxPrint("Congestion Current State: %s\n",
                              morix::congestion_current_state_text(property.ScmCurrentState));
                } else {
                    // Without generation-2 driver support there is no single state to show, so
                    // each current event gets a line of its own, followed by the age of the last
                    // one.
                    for (const char* event : morix::congestion_current_event_texts(property.ScmCurrentEvents))
                        zefxPrint("Last Event: %s\n", event);
                    zefxPrint("Seconds Since Last Event: %u (sec)\n", property.ScmSecsSinceLastEvent);
                }
            }
        }
        rule(kPortRule);
    });
}

void PrintSANCongestionStats(SDMDevice* device, const ScmStatsEntry* list) {
    if (device == nullptr || list == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // The port block comes first, so it appears even when the list only says that the feature
        // is off. The two generation-2 displays don't print it.
        DisplayAdapterPortScmrStats(device, 1);
        if (shows_disabled(*list)) return;
        for (const ScmStatsEntry* entry = list; entry != nullptr; entry = entry->Next) print_generation1_entry(*entry);
    });
}

void PrintSANCongestionV2Stats(SDMDevice* device, const MORIX_SANCONGTMGMTV2* list, int /*driverFlag*/) {
    if (device == nullptr || list == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // The disabled check must precede the filter by kind, otherwise the message entry would be
        // dropped or printed as if it held counters.
        if (shows_disabled(*list)) return;
        for (const MORIX_SANCONGTMGMTV2* entry = list; entry != nullptr; entry = entry->Next)
            if (is_port_entry(*entry)) print_port_entry(*device, *entry);
    });
}

void PrintSANCongestionV2TargetStats(SDMDevice* device, const MORIX_SANCONGTMGMTV2* list, int /*driverFlag*/) {
    if (device == nullptr || list == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (shows_disabled(*list)) return;
        for (const MORIX_SANCONGTMGMTV2* entry = list; entry != nullptr; entry = entry->Next)
            if (!is_port_entry(*entry)) print_target_entry(*entry);
    });
}

void PrintCurSettingsForMotitorCongestion(void) {
    rule(kSettingsRule);
    zefxPrint("KPLM Statistics Monitoring Settings\n");
    rule(kSettingsRule);
    for (int i = 0; i < kSettingsRows; ++i) {
        // Rows are taken by position, so the settings to show must stay the first three of
        // UserHBAStatTable.
        const UserHBAStatEntry& row = UserHBAStatTable[i];
        zefxPrint("%s (%s): %s\n", std::string(field_text(row.Name)).c_str(),
                  std::string(field_text(row.Alias)).c_str(), std::string(field_text(row.Value)).c_str());
    }
    rule(kSettingsRule);
}

void ExportSANCongestionV2StatsToCSVFile(const char* fileName, const MORIX_SANCONGTMGMTV2* list, int /*driverFlag*/) {
    // No null checks are needed here, as export_entries makes them for both files.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { export_entries(fileName, list, CsvFile::port); });
}

void ExportSANCongestionV2TargetStatsToCSVFile(const char* fileName, const MORIX_SANCONGTMGMTV2* list,
                                               int /*driverFlag*/) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { export_entries(fileName, list, CsvFile::target); });
}

// The three entry points share one run and differ only in the row they pass, which selects the
// checks, the query, the log and the display.
int SANCongMgmtStatistics(SDMDevice* device) { return run_monitor(device, kGeneration1Monitor); }

int SANCongMgmtV2Statistics(SDMDevice* device) { return run_monitor(device, kPortMonitor); }

int SANCongMgmtV2TargetStatistics(SDMDevice* device) { return run_monitor(device, kTargetMonitor); }

}  // extern "C"

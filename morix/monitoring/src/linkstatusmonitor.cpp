// The console link status monitor of a port: it polls the port's link
// status list, shows each list, switches the baseline mode by key and logs
// each pass to CSV files, on the worker thread its creator starts; with it
// the monitor's options, the displays and the CSV exports.
#include "morix/linkstatus.h"

#include "adapterviews_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "log_file.h"
#include "monitorlog.h"
#include "monitorloop.h"
#include "monitoroptions.h"
#include "morix_boundary.h"

#include "brenik/timeseam.h"
#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/diagnostics.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/xml_converged.h"
#include "morix/xml_diag.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morix::diag::KeyKind;
using morix::diag::KeyPress;
using morix::inventory::copy_terminated;
using morix::inventory::field_text;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kFileStamp = 3;  // CoreGetTimestamp: "%m%d%Y%H%M%S"
// run() falls back on this and on kDefaultRate when the AP or SR lookup returns a negative number.
// Both repeat the starting texts "10" and "5" in UserLinkStatTable, so a new default has to be set
// in both places.
constexpr int kDefaultPasses = 10;
constexpr int kDefaultRate = 5;
constexpr CoreYdqType kChipsGatedByFirmware[] = {13, 15};
constexpr char kLoop[] = "StartGetLinkStatus";

// The log files' column heads.
constexpr char kSixCounterHeader[] =
    "Time,WWPN,Link Failure,Loss of Sync,Loss of Signal,Invalid CRC,Primity Sequence Protocol Error,Invalid Trans "
    "Word";
constexpr char kFcoePortHeader[] = "Time,WWPN,Link Failure,VirtLink Failure,Frame Check,Symbol Error";
constexpr char kSavedLogHeader[] =
    "Time,fc-WWPN,fc-Link Failure Counts,fc-Loss of Sync,fc-Loss of Signal,fc-Invalid CRC,fc-PrimSeqProtocol "
    "Error,fc-Invalid Trans Word,";

// ---- Options ----------------------------------------------------------------------

bool names_row(const UserHBAStatEntry& row, const char* name) {
    // Either column finds the row, in any letter case: "ap", "AP" and "autopoll" all match the
    // AutoPoll row.
    return ::strcasecmp(row.Name, name) == 0 || ::strcasecmp(row.Alias, name) == 0;
}

// Keeps just the number that GetLinkStatusUserConfig reads from the text, or -1 for an unknown
// name. The buffer may stay unset because it is not read here.
int option(const char* name) {
    char value[USER_HBA_STAT_VALUE_SIZE];
    return GetLinkStatusUserConfig(name, value);
}

// The buffer is zeroed first because an unknown name leaves it untouched; the result is then an
// empty string instead of stray bytes.
std::string option_text(const char* name) {
    char value[USER_HBA_STAT_VALUE_SIZE] = {};
    GetLinkStatusUserConfig(name, value);
    return value;
}

// ---- Lines ------------------------------------------------------------------------------

struct ListFree {
    void operator()(MORIX_LinkStatus* list) const { FreeLinkStatusResultList(list); }
};
using OwnedList = std::unique_ptr<MORIX_LinkStatus, ListFree>;

// The length test makes this an exact match: "PORT" counts as a port, "Port1" does not. The
// comparison is bounded to 4 characters because a string_view need not be terminated.
bool is_port_entry(const MORIX_LinkStatus& entry) {
    const std::string_view type = field_text(entry.acDevType);
    return type.size() == 4 && ::strncasecmp(type.data(), "Port", 4) == 0;
}

// The entry's log time stamp and port name, the start of every CSV line.
void write_lead(FILE* file, const MORIX_LinkStatus& e) {
    // The stamp is printed with an explicit length, so the field needs no terminator. No comma
    // follows the port name; the counter writers start their own text with one.
    const std::string_view stamp = field_text(e.acLogTimeStamp);
    const std::uint8_t* w = e.acPortWWN;
    std::fprintf(file, "%.*s,%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", static_cast<int>(stamp.size()), stamp.data(),
                 w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

void write_six_counters(FILE* file, const MORIX_LinkStatus& e) {
    write_lead(file, e);
    std::fprintf(file, ",%u,%u,%u,%u,%u,%u\n", e.lLinkFailureCount, e.lLossOfSyncCount, e.lLossOfSignalCount,
                 e.lInvalidCRCCount, e.lPrimitiveSeqProtocolErrorCount, e.lInvalidTranmissionWordCount);
}

// An FCoE port: link failures, virtual link failures, frame check errors,
// symbol errors.
void write_four_counters(FILE* file, const MORIX_LinkStatus& e) {
    // The counters are reused for FCoE: the sync loss field carries virtual link failures, the
    // primitive sequence field frame check errors and the CRC field symbol errors. Their order
    // must stay that of kFcoePortHeader, which puts the frame check before the symbol errors, the
    // reverse of the screen table.
    write_lead(file, e);
    std::fprintf(file, ",%u,%u,%u,%u\n", e.lLinkFailureCount, e.lLossOfSyncCount, e.lPrimitiveSeqProtocolErrorCount,
                 e.lInvalidCRCCount);
}

using LineWriter = void (*)(FILE*, const MORIX_LinkStatus&);

// Appends a line for each port entry (`ports`) or each other entry.
void export_entries(const MORIX_LinkStatus* list, const char* file_name, bool ports, LineWriter write) {
    // Tested before the open, so a null list does not leave an empty file behind.
    if (list == nullptr || file_name == nullptr) return;
    // Append mode lets each pass add its lines below the header that name_logs had written, and
    // below those of earlier passes.
    const morix::logfile::FilePtr file(std::fopen(file_name, "a+"));
    if (!file) {
        zefxPrint("Unable to open log file (%s)!\n", file_name);
        return;
    }
    for (const MORIX_LinkStatus* e = list; e != nullptr; e = e->Next)
        if (is_port_entry(*e) == ports) write(file.get(), *e);
}

// ---- Displays ---------------------------------------------------------------------------

void print_rule(int count) { zefxPrint("%.*s\n", count, "-------------------------------------------"); }

void print_title() {
    zefxPrint("Link Status\n");
    print_rule(43);
    zefxPrint(
        "General keyboard shortcuts:\n      R     - Reset current\n      C     - Refresh current\n      T     - "
        "Refresh total\n      ENTER - Cancel the current task\n");
    print_rule(43);
}

void print_fc_columns() {
    zefxPrint("                            Link     Sync   Signal  Invalid Seq Proto  Invalid Trans\n");
    zefxPrint("Port Name                Failure     Loss     Loss      CRC     Error           Word\n");
}

const char kFcColumnRule[] = "----------------------- -------- -------- -------- -------- ---------   -----------";

void print_fc_entry(const MORIX_LinkStatus& e) {
    const std::uint8_t* w = e.acPortWWN;
    zefxDiagnosticsPrint("%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x %8u %8u %8u %8u %9u %13u\n", w[0], w[1], w[2], w[3],
                         w[4], w[5], w[6], w[7], e.lLinkFailureCount, e.lLossOfSyncCount, e.lLossOfSignalCount,
                         e.lInvalidCRCCount, e.lPrimitiveSeqProtocolErrorCount, e.lInvalidTranmissionWordCount);
}

// Symbol errors (the CRC field) come before frame check errors (the primitive sequence field)
// here, to match the columns of PrintFCoELinkStatHeader. The CSV line has these two the other way
// round.
void print_fcoe_port_entry(const MORIX_LinkStatus& e) {
    const std::uint8_t* w = e.acPortWWN;
    zefxDiagnosticsPrint("%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x %8u %8u %9u %9u\n", w[0], w[1], w[2], w[3], w[4],
                         w[5], w[6], w[7], e.lLinkFailureCount, e.lLossOfSyncCount, e.lInvalidCRCCount,
                         e.lPrimitiveSeqProtocolErrorCount);
}

// Targets of an FCoE port have all six counters, so they are shown under the FC columns and not
// under the four of the port's own table.
void print_fcoe_target_entry(const MORIX_LinkStatus& e) {
    const std::uint8_t* w = e.acPortWWN;
    zefxDiagnosticsPrint("%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x %8u %8u %9u %8u %10u %10u\n", w[0], w[1], w[2], w[3],
                         w[4], w[5], w[6], w[7], e.lLinkFailureCount, e.lLossOfSyncCount, e.lLossOfSignalCount,
                         e.lInvalidCRCCount, e.lPrimitiveSeqProtocolErrorCount, e.lInvalidTranmissionWordCount);
}

// ---- The monitor ------------------------------------------------------------------------

// What differs between monitoring an FC port and an FCoE function.
struct MonitorFlavour {
    // The reading function hands over ownership of the list; one_pass puts it in an OwnedList,
    // which frees it with FreeLinkStatusResultList.
    MORIX_LinkStatus* (*read)(SDMDevice*);
    void (*export_port)(const MORIX_LinkStatus*, const char*);
    void (*export_targets)(const MORIX_LinkStatus*, const char*);
    void (*show)(const SDMDevice*, const MORIX_LinkStatus*);
    int (*emit)(const SDMDevice*, const MORIX_LinkStatus*, int, int);
    // Heads the port log only, and has to fit the lines export_port writes. The targets log has
    // kSixCounterHeader in both flavours, as both target exports write six counters.
    const char* port_header;
};

// The initialisers go by position, and the two export functions have the same signature, so
// swapping them would compile and send port lines to the targets log.
const MonitorFlavour kFcMonitor{GetLinkStatus,         ExportFcHBALinkStatusResultToCsvFile,
                                ExportFcTargetLinkStatusResultToCsvFile,
                                PrintLinkStatusResult, XML_EmitLinkStatusResult,
                                kSixCounterHeader};
const MonitorFlavour kFcoeMonitor{GetFCoELinkStatus,         ExportFcoeHBALinkStatusResultToCsvFile,
                                  ExportFcoeTargetLinkStatusResultToCsvFile,
                                  PrintFCoELinkStatusResult, XML_EmitFCoELinkStatusResult,
                                  kFcoePortHeader};

// FCoE for the converged adapters' FCoE functions, on chip types 13 and 15
// only with firmware that reports FCoE link statistics.
const MonitorFlavour& flavour_of(const SDMDevice& device) {
    if (isFCoECNA(&device) == 0) return kFcMonitor;
    const CoreYdqType chip = CoreGetYDQType(&device);
    // Other chip types take the FCoE flavour without a look at the firmware. For type 13 or 15 the
    // firmware version decides, and an unsupported one falls back to the FC flavour, with its
    // reading, its table and its six-counter log.
    if (std::find(std::begin(kChipsGatedByFirmware), std::end(kChipsGatedByFirmware), chip) ==
        std::end(kChipsGatedByFirmware))
        return kFcoeMonitor;
    const auto& firmware = device.DeviceNodeProperty.FirmwareVersion;
    // The version is a fixed-size field, so it is passed with its size and made into a string that
    // can give the terminated text needed below.
    const std::string cleaned = morix::cleaned_field_text(firmware, sizeof firmware);
    return isFCoELinkStatsSupport(cleaned.c_str()) != 0 ? kFcoeMonitor : kFcMonitor;
}

// One run of the monitor on one port. run() prepares the output, reads the options, starts the key
// poll and names the logs, then loops in counted() or non_stop(). Each turn reads, logs and shows
// a list in one_pass(), polls for a key, lets handle_key() set the mode flags for the next
// reading, and closes with end_pass(). The mode flags, the stop flag and the pass number are
// globals, which StartGetLinkStatus resets afterwards, so two runs at once would disturb each
// other.
class Monitor {
public:
    Monitor(SDMDevice& device, bool whole_report)
        : device_(device), whole_report_(whole_report), xml_(bXmlOutPut != 0), flavour_(flavour_of(device)) {}

    void run();

private:
    void open_output();
    void name_logs(const std::string& stamp);
    void one_pass();
    bool handle_key(const KeyPress& press, bool non_stop);
    void end_pass();
    void counted(int passes, int rate);
    void non_stop(int rate);

    // Held by reference and not owned: the device must outlive the run, including when it runs on
    // the worker thread.
    SDMDevice& device_;
    const bool whole_report_;
    const bool xml_;
    const MonitorFlavour& flavour_;
    // Empty until run() fills it. Both loops use it without a test, so they must not be entered
    // earlier.
    std::optional<morix::diag::AbortKeyPoll> keys_;
    // Empty means no logging. The targets log is set only together with this one, which is why
    // one_pass tests it inside the port log's branch.
    std::optional<std::string> port_log_;
    std::optional<std::string> targets_log_;
    OwnedList list_;
};

void Monitor::open_output() {
    if (!xml_) {
        PrintUserDataForLinkStatus();
        return;
    }
    morix::monitoring::open_port_report(device_, whole_report_);
}

// The port log, and the targets log when the port has targets. A name that
// cannot be formed (too long) turns logging off altogether, rather than
// logging half of each pass.
void Monitor::name_logs(const std::string& stamp) {
    // This is a copy of the option, so storing the finished name under LF below does not alter the
    // base of the names.
    const std::string value = option_text("LF");
    const std::string port_part = "port_" + std::to_string(GetPortIndex(&device_));
    morix::monitoring::LogName port = morix::monitoring::adapter_log_name(value, device_, port_part, stamp);
    // Nothing was asked for, which is different from a name that could not be formed: the latter
    // has `wanted` set and no path, and is logged further down.
    if (!port.wanted) return;
    std::optional<std::string> targets;
    if (device_.DeviceTargetList.Count > 0) {
        targets = morix::monitoring::adapter_log_name(value, device_, "targets", stamp).path;
        // Dropping the port's name as well sends both failures through the single test below,
        // before a file has been created or the option changed.
        if (!targets) port.path.reset();
    }
    if (!port.path) {
        TUVOLogMessage(kDebug, "%s: Unable to form the log file names", kLoop);
        return;
    }
    // Replaces the LF setting in the shared table with the full port log name. The table keeps it
    // after the run, so a later run that does not set LF again builds its names on this one.
    AddUserDataForLinkStatus("LF", port.path->c_str());
    morix::monitoring::write_log_header(device_, *port.path, flavour_.port_header);
    if (targets) morix::monitoring::write_log_header(device_, *targets, kSixCounterHeader);
    port_log_ = std::move(port.path);
    targets_log_ = std::move(targets);
}

void Monitor::one_pass() {
    // The flags set by handle_key after the previous pass are in place by now, so a key takes
    // effect with this reading.
    list_.reset(flavour_.read(&device_));
    // A list that could not be allocated has nothing to log or show.
    if (list_ == nullptr) return;
    // Logging comes before the display and does not depend on it, so XML and text runs write the
    // same CSV lines.
    if (port_log_) {
        flavour_.export_port(list_.get(), port_log_->c_str());
        if (targets_log_) flavour_.export_targets(list_.get(), targets_log_->c_str());
    }
    if (xml_)
        flavour_.emit(&device_, list_.get(), 0, 0);
    else
        flavour_.show(&device_, list_.get());
}

// Sets the mode of the next reading by the key read after a pass; true for
// the abort key. Non-stop runs leave the reset mode on a refresh.
bool Monitor::handle_key(const KeyPress& press, bool non_stop) {
    TUVOLogMessage(kDebug, "ASCII Key No: %d\n", press.key);
    if (press.kind == KeyKind::abort) {
        // The stop flag is set as well as the result returned, so code that watches just the flag
        // learns of the abort too.
        g_bStopLinkStatus.store(1);
        return true;
    }
    switch (press.key) {
    case 'r':
    case 'X':
        g_bResetStat = 1;
        g_bRefreshCurrent = 0;
        g_bRefreshTotal = 0;
        ResetLinkStatus(&device_);
        break;
    case 'c':
    case 'C':
        g_bRefreshCurrent = 1;
        g_bRefreshTotal = 0;
        // A counted run keeps g_bResetStat as it was, so a reset mode chosen earlier stays on
        // together with the refresh mode.
        if (non_stop) g_bResetStat = 0;
        ResetLinkStatus(&device_);
        break;
    case 't':
    case 'T':
        g_bRefreshCurrent = 0;
        g_bRefreshTotal = 1;
        if (non_stop) g_bResetStat = 0;
        ResetLinkStatus(&device_);
        // Only a total refresh also drops the stored device list; a current refresh keeps it.
        DeleteAllDevicesInLinkStatusList();
        break;
    // Any other key leaves the mode alone, but in a non-stop run it still cuts out the wait of
    // that pass.
    default: break;
    }
    return false;
}

void Monitor::end_pass() {
    // StartGetLinkStatus sets the number to 1, so it names the pass under way and is one ahead
    // once the loop ends. It goes up even when the reading gave no list.
    ++g_iRunCount;
    list_.reset();
}

// At most 256 passes, each followed by the wait when more than one pass is
// asked for. The abort key, or a stop asked for from elsewhere, makes the
// current pass the last.
void Monitor::counted(int passes, int rate) {
    // With AP at 300 this gives 256, with 10 it stays 10. Zero does not get here, since run()
    // sends it to non_stop().
    const int last = std::min(passes, morix::monitoring::kPassesAtMost);
    for (int pass = 1; pass <= last; ++pass) {
        one_pass();
        const KeyPress press = keys_->poll();
        bool final = pass == last;
        if (press.kind != KeyKind::none && handle_key(press, false)) final = true;
        // Unlike in non_stop(), a key does not skip the wait, and the last pass waits too: 10
        // passes wait 10 times, a single pass not at all.
        if (last > 1 && rate > 0) OSSSleep(static_cast<std::uint32_t>(rate));
        // Looked at after the wait, so that a stop asked for during it ends the run without
        // another reading.
        if (g_bStopLinkStatus.load() != 0) final = true;
        // Set on the natural last pass as well, so the flag reads 1 at the end of a counted run
        // however it ended.
        if (final) g_bStopLinkStatus.store(1);
        end_pass();
        if (final) return;
    }
}

// Until the abort key, or a stop asked for from elsewhere; a pass with a
// key does not wait.
void Monitor::non_stop(int rate) {
    for (;;) {
        one_pass();
        const KeyPress press = keys_->poll();
        if (press.kind != KeyKind::none) {
            if (handle_key(press, true)) {
                // The early return still has to go through end_pass, or the aborted pass would be
                // left out of the count logged by run().
                end_pass();
                return;
            }
        } else if (rate > 0) {
            OSSSleep(static_cast<std::uint32_t>(rate));
        }
        end_pass();
        // A stop asked for during the wait is seen here, once the wait is over and before the next
        // reading.
        if (g_bStopLinkStatus.load() != 0) return;
    }
}

void Monitor::run() {
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    open_output();
    int passes = option("AP");
    // Zero is a valid setting and is kept: it selects the non-stop loop below. Just a negative
    // number, such as the -1 for a name not found, gives the default.
    if (passes < 0) passes = kDefaultPasses;
    int rate = option("SR");
    // A rate of zero is kept too and means no wait between passes.
    if (rate < 0) rate = kDefaultRate;
    keys_.emplace(kLoop);
    // The stamp is taken once, so the port log and the targets log of a run carry the same one. As
    // open_output has already run, the settings shown there have the LF value as given, not the
    // full name stored by name_logs.
    name_logs(CoreGetTimestamp(kFileStamp));

    if (passes == 0)
        non_stop(rate);
    else
        counted(passes, rate);

    const double seconds = static_cast<double>(brenik::timeseam::now_ns() - start_ns) / 1e9;
    // The number is one ahead after the last end_pass: 10 passes take it from 1 to 11, and 10 is
    // logged. The time includes the set-up before the loop.
    TUVOLogMessage(kDebug, "\n\n%s: Finished %d iterations in %.0f second(s)...", kLoop, g_iRunCount - 1, seconds);
    if (xml_ && whole_report_) morix::monitoring::close_port_report(false);
}

// The argument must be the device itself. The monitor's result is dropped here, so a creator
// cannot learn from the thread how the run ended.
void* link_status_worker(void* argument) {
    StartGetLinkStatus(static_cast<SDMDevice*>(argument));
    return nullptr;
}

// Only its terminal save line carries the creator's name.
const morix::diag::CreatorRow kLinkStatusCreator{.name = "CreateThreadForLinkStatus",
                                                 .worker = link_status_worker,
                                                 .returns = morix::diag::CreatorReturn::zero,
                                                 .prefixed = false};

}  // namespace

extern "C" {

// Shared by the whole process and changed in place: values set by AddUserDataForLinkStatus stay
// for later runs. The code looks rows up by name or alias, so their order matters only for the
// settings display.
UserHBAStatEntry UserLinkStatTable[USER_LINK_STAT_ROWS] = {
    {"AutoPoll", "AP", "10"},
    {"SetRate", "SR", "5"},
    {"LogToFile", "LF", "N/A"},
};

void AddUserDataForLinkStatus(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    // An unknown name is ignored without a report. The value is stored as text and not checked; it
    // is read as a number only when it is looked up.
    for (UserHBAStatEntry& row : UserLinkStatTable)
        if (names_row(row, name)) copy_terminated(value, row.Value, sizeof row.Value);
}

// Copies the text of the first matching row and returns the number it starts with, or -1 for a
// null argument or an unknown name, with the buffer then untouched. The whole field is copied
// whatever the text's length, so the buffer must hold at least sizeof row.Value bytes.
int GetLinkStatusUserConfig(const char* name, char* buffer) {
    if (name == nullptr || buffer == nullptr) return -1;
    for (const UserHBAStatEntry& row : UserLinkStatTable) {
        if (!names_row(row, name)) continue;
        // The field may be filled to its last byte by a caller's store.
        std::memcpy(buffer, row.Value, sizeof row.Value);
        buffer[sizeof row.Value - 1] = '\0';
        return morix::monitoring::leading_number(buffer);
    }
    return -1;
}

void PrintUserDataForLinkStatus(void) {
    print_rule(35);
    zefxPrint("Link Status Settings\n");
    print_rule(35);
    for (const UserHBAStatEntry& row : UserLinkStatTable) {
        const std::string_view value = field_text(row.Value);
        zefxPrint("%s (%s): %.*s\n", row.Name, row.Alias, static_cast<int>(value.size()), value.data());
    }
}

void PrintLinkStatHeader(void) {
    print_title();
    print_fc_columns();
    zefxPrint("%s\n", kFcColumnRule);
}

void PrintFCoELinkStatHeader(void) {
    print_title();
    zefxPrint("                            Link VirtLink    Symbol     Frame\n");
    zefxPrint("Port Name                Failure  Failure     Error     Check\n");
    zefxPrint("----------------------- -------- -------- --------- ---------\n");
}

// Shows ports and targets in one table, as both have the same six counters; the headings are
// printed again with each list.
void PrintLinkStatusResult(const SDMDevice* device, const MORIX_LinkStatus* list) {
    if (list == nullptr) return;
    PrintHBAHeader(device);
    PrintLinkStatHeader();
    for (const MORIX_LinkStatus* e = list; e != nullptr; e = e->Next) print_fc_entry(*e);
}

void PrintFCoELinkStatusResult(const SDMDevice* device, const MORIX_LinkStatus* list) {
    if (list == nullptr) return;
    PrintHBAHeader(device);
    PrintFCoELinkStatHeader();
    // The target headings are printed once, before the first entry that is not a port, and not at
    // all for a list of ports. A port that came after a target would land under the target
    // columns, so the table relies on ports coming first.
    bool targets_shown = false;
    for (const MORIX_LinkStatus* e = list; e != nullptr; e = e->Next) {
        if (is_port_entry(*e)) {
            print_fcoe_port_entry(*e);
            continue;
        }
        if (!targets_shown) {
            zefxPrint("\n%s\n", kFcColumnRule);
            print_fc_columns();
            targets_shown = true;
        }
        print_fcoe_target_entry(*e);
    }
}

void ExportFcHBALinkStatusResultToCsvFile(const MORIX_LinkStatus* list, const char* fileName) {
    export_entries(list, fileName, true, write_six_counters);
}

void ExportFcTargetLinkStatusResultToCsvFile(const MORIX_LinkStatus* list, const char* fileName) {
    export_entries(list, fileName, false, write_six_counters);
}

void ExportFcoeHBALinkStatusResultToCsvFile(const MORIX_LinkStatus* list, const char* fileName) {
    export_entries(list, fileName, true, write_four_counters);
}

// Targets get six counters even behind an FCoE port, matching the header name_logs writes to the
// targets log.
void ExportFcoeTargetLinkStatusResultToCsvFile(const MORIX_LinkStatus* list, const char* fileName) {
    export_entries(list, fileName, false, write_six_counters);
}

// Writes ports and targets alike, with no filter, and repeats the header on each call. The stream
// stays open and belongs to the caller.
void SaveLinkStatusToLogFile(const MORIX_LinkStatus* list, FILE* stream) {
    if (list == nullptr || stream == nullptr) return;
    std::fprintf(stream, "%s\n", kSavedLogHeader);
    for (const MORIX_LinkStatus* e = list; e != nullptr; e = e->Next) write_six_counters(stream, *e);
}

int StartGetLinkStatus(SDMDevice* device) {
    // Has to be set before the first reading, because the pass number tells a monitor's first pass
    // from the rest.
    g_iRunCount = 1;
    int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    // A missing device is reported but still goes through the clean-up below, which puts the pass
    // number back to 0.
    if (device == nullptr) {
        morix::diag::show_run_message(morix::kAdapterNotFoundText);
    } else {
        result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
            // The Monitor is a temporary, so its key poll and any list it still holds are released
            // before the clean-up below starts, also when an exception ends the run.
            Monitor(*device, bAllInformation == 0).run();
            return 0;
        });
    }
    // Whatever way the monitor ended, the terminal, the flags and the
    // baselines are put back; the pass number too, so that no later reading
    // of the unified API takes itself for a monitor's first pass.
    zefxPrint("\n");
    PrintDisableDiagDeviceList();
    morix::monitoring::end_run(result, g_bStopLinkStatus);
    g_bResetStat = 0;
    g_bRefreshTotal = 0;
    g_bRefreshCurrent = 0;
    g_iRunCount = 0;
    DeleteAllDevicesInLinkStatusList();
    return result;
}

void CreateThreadForLinkStatus(void* argument) {
    // Callers come in through a C interface, which exceptions must not cross, and there is no
    // result through which to report a failure.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { morix::diag::run_creator(kLinkStatusCreator, argument); });
}

}  // extern "C"

// The command line's read/write buffer test: the entries' refusals, the
// console loop and its creator row, the settings display, and the result
// displays the FC ping and CT loops share.
#include "morix/diagrwbuffer.h"

#include "coreutil_internal.h"
#include "diagnostics_fcping.h"
#include "diagnostics_targetloop.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "morix/diagelsecho.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/targetlookup.h"
#include "morix/xml_diag.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

// Shared by the creator row and the exit log line of CreateReadWriteBufferThreadTest, so both
// carry the same name.
constexpr const char* kCreatorName = "CreateReadWriteBufferThreadTest";

constexpr const char* kNoTargets = "Unable to find any target device. Diagnostics test aborted!";
// Handed to run_console_entry for the direct console path; the worker path reports the same
// situation with kNoneLeft.
constexpr const char* kAllExcluded = "All devices are currently disabled!";
constexpr const char* kTargetMissing = "Specified target device (%s) is missing!";
constexpr const char* kNoneLeft = "Unable to run R/W buffer test (No fabric attached devices)!";

// ---- the console loop ------------------------------------------------------------

const morix::diag::TargetLoop kReadWriteBufferLoop{
    .name = "StartAdapterDiagnosticsReadWriteBufferTest",
    .key_log = "DiagReadWriteBufferTest",
    .finished_log = "\n\nDiagReadWriteBufferTest",
    .parameter_kind = DIAG_KIND_RW_BUFFER,
    .test = DiagnosticsReadWriteBufferTest,
    .display = morix::diag::show_pass,
    .kind = XML_DIAG_KIND_RW_BUFFER,
};

// The status has no way out through the thread's return value, so the outcome reaches
// run_on_worker through g_iDiagResult, which the loop and its result display set.
void* read_write_buffer_worker(void* device) {
    StartAdapterDiagnosticsReadWriteBufferTest(static_cast<SDMDevice*>(device));
    return nullptr;
}

// The row asks for the diagnostics state as the creator's return, which is not a test verdict;
// run_on_worker therefore drops it and reads g_iDiagResult.
const morix::diag::CreatorRow kReadWriteBufferCreator{
    .name = kCreatorName,
    .worker = read_write_buffer_worker,
    .returns = morix::diag::CreatorReturn::diag_state,
    .diagnostics = true,
};

// ---- the entries -------------------------------------------------------------------

// The exclusion list's names against the device's targets: the first name
// no target has is missing, unless the names found already cover every
// target (there is at least one, so covering them takes a name).
uint32_t check_exclusions(SDMDevice& device) {
    const uint32_t targets = GetDiscTargetCount(&device);
    // Must come before the comparison at the end: with no targets and no exclusions, found >=
    // targets would hold as 0 >= 0 and report every target as excluded.
    if (targets == 0) {
        morix::diag::show_run_message(kNoTargets);
        return MORIX_TOOL_NO_TARGETS;
    }
    uint32_t found = 0;
    uint32_t outcome = 0;
    std::string message;
    for (const DisableDiagDeviceEntry* entry = g_SDMDisableDiagDeviceList; entry != nullptr; entry = entry->Next) {
        if (FindTargetInTargetListByWWPN(&device, entry->PortName) == nullptr) {
            outcome = MORIX_DIAG_TARGET_MISSING;
            message = format_message(kTargetMissing, morix::colon_wwn(entry->PortName).data());
            break;
        }
        ++found;
    }
    // Overrides a missing name found by the walk. With two targets and the list A, B, X, where X
    // is unknown, found is 2 and the all-excluded outcome replaces the missing one; with A, X it
    // is 1 and the missing name stands.
    if (found >= targets) {
        outcome = MORIX_DIAG_ALL_TARGETS_EXCLUDED;
        message = kNoneLeft;
    }
    // Shown only once the outcome is final, so a replaced message never reaches the user.
    if (outcome != 0) morix::diag::show_run_message(message);
    return outcome;
}

// A refusal returns before anything runs and leaves the exclusion list as it was. Once the creator
// has returned, the list is emptied, so exclusions have to be entered again for the next run.
uint32_t run_on_worker(SDMDevice& device) {
    if (const uint32_t refused = CheckExDevicesToRunDiagnostics(&device); refused != 0) return refused;
    CreateReadWriteBufferThreadTest(&device);
    DeleteAllDeviceFromDisableDiagList();
    return static_cast<uint32_t>(g_iDiagResult);
}

uint32_t display_settings(SDMDevice* device, uint32_t kind) {
    // The block must start zeroed: the echo branch copies a destination only when the ping list
    // has an entry, and otherwise relies on the name still being zero.
    const morix::CoreBlock<DiagTestParams> params(static_cast<DiagTestParams*>(CoreZMalloc(sizeof(DiagTestParams))));
    if (!params) return MORIX_TOOL_OUT_OF_MEMORY;
    PrintUserDiagnosticsData();
    if (kind == DIAG_KIND_ELS_ECHO) {
        UpdateElsEchoTestParameters(device, params.get(), kind);
        // The first echo destination, else (left zero here) the attached
        // switch, which the settings display fills in.
        if (const ElsEchoPingDestEntry* first = GetDiagnosticsElsEchoPingList(); first != nullptr)
            std::memcpy(params->DestinationPortWWN, first->PortName, sizeof params->DestinationPortWWN);
    } else {
        CopyUserDiagnosticsDataToDiagTable(device, params.get(), kind);
    }
    PrintDiagnosticsDataParams(device, params.get(), kind);
    return 0;
}

// ---- the result displays -------------------------------------------------------------

constexpr std::array<const char*, 4> kResultHeader{
    "--------- ---------- ---------- ---------- ---------- ---------- ---------------------",
    "    ID    Data       Link       Sync       Signal     Invalid    Diagnostics ",
    "Port/Loop Miscompare Failure    Loss       Loss       CRC        Status",
    "--------- ---------- ---------- ---------- ---------- ---------- ---------------------",
};

constexpr std::array<const char*, 3> kStopBanner{
    "*****************************",
    "* Press <Enter> key to Stop *",
    "*****************************",
};

// Statuses of a failed target: counted as errors and shown with the pass.
constexpr std::array<int32_t, 7> kErrorStatuses{-16, -14, -13, -12, -11, -1, -7};
// Also a member of kErrorStatuses. It is the one status whose entry has its sent and received data
// printed.
constexpr int32_t kMiscompare = -7;
constexpr uint8_t kPointToPoint = 1;

// Statuses outside the list, 0 among them, do not raise the error total. Such an entry still gets
// its table row, but a nonzero one gets no per-pass line.
bool counted_error(int32_t status) { return std::ranges::find(kErrorStatuses, status) != kErrorStatuses.end(); }

// All three bytes must be zero: 00:00:01 still counts as a port id. print_result leaves the row
// and the miscompare data of an entry without one off the display.
bool no_port_id(const MORIX_ReadWriteBufferTestResult& entry) {
    return entry.PortId[0] == 0 && entry.PortId[1] == 0 && entry.PortId[2] == 0;
}

// The status text without its leading blanks and tabs.
std::string_view shown_status(const MORIX_ReadWriteBufferTestResult& entry) {
    const std::string_view text = field_text(entry.StatusText);
    const std::size_t start = text.find_first_not_of(" \t");
    // An empty or all-blank text gives npos, and substr(npos) would throw std::out_of_range, hence
    // the empty view. The view points into the entry and must not outlive it.
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

void print_lines(std::span<const char* const> lines) {
    for (const char* line : lines) zefxDiagnosticsPrint("%s\n", line);
}

void print_result_row(const MORIX_ReadWriteBufferTestResult& entry) {
    const std::string_view status = shown_status(entry);
    // The widths follow kResultHeader: the id takes 8 characters under a 9-wide column, so the
    // first count is 11 wide instead of 10 and both end at column 20. The status goes out with an
    // explicit length because a string_view need not be null-terminated.
    zefxDiagnosticsPrint("%02x:%02x:%02x %11d %10d %10d %10d %10d %.*s\n", entry.PortId[0], entry.PortId[1],
                         entry.PortId[2], entry.MisCompareCount, entry.LinkFailureCount, entry.LossOfSyncCount,
                         entry.LossOfSignalCount, entry.InvalidCRCCount, static_cast<int>(status.size()),
                         status.data());
}

// Borrows the port name formatter, so test data appears in the same colon-separated form as a WWN.
void print_data(const char* label, const uint8_t* bytes) {
    zefxDiagnosticsPrint("          %s: %s\n", label, morix::colon_wwn(bytes).data());
}

// A failed target counts towards the run's errors even when its row is
// not shown.
void account(const MORIX_ReadWriteBufferTestResult& entry, bool shown) {
    // Logged for every entry, passed ones included. The copy into a string supplies the terminator
    // that %s needs.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", std::string(field_text(entry.Message)).c_str());
    if (!counted_error(entry.Status)) return;
    // Adds up over all passes of a run; start_console_loop zeroes it once, before the first pass.
    ++g_iDiagTotalErrors;
    if (entry.Status == kMiscompare && shown) {
        print_data("Expected Data", entry.SentData);
        print_data("Received Data", entry.ReceivedData);
    }
}

void print_result(SDMDevice* device, const MORIX_ReadWriteBufferTestResult* list, const DiagTestParams& params,
                  uint32_t kind) {
    PrintCurrDiagnosticsParams(device, &params, kind);
    print_lines(kResultHeader);
    for (const MORIX_ReadWriteBufferTestResult* entry = list; entry != nullptr; entry = entry->Next) {
        const bool shown = !no_port_id(*entry);
        if (shown) print_result_row(*entry);
        account(*entry, shown);
    }
    // Judged from the run's total and not from this list: an error in pass 1 keeps the result at
    // MORIX_DIAG_TEST_ERROR even when pass 2 succeeds.
    g_iDiagResult = g_iDiagTotalErrors > 0 ? MORIX_DIAG_TEST_ERROR : 0;
}

// Where the per-pass lines say the target is: its port id on a
// point-to-point link, else its loop id.
std::string target_place(const SDMDevice* device, const MORIX_ReadWriteBufferTestResult& entry) {
    // Without a device the link type is unknown, so the loop id form is used.
    if (device != nullptr && device->DevicePortProperty.ConnectionMode == kPointToPoint)
        return format_message("PID=%02x:%02x:%02x", entry.PortId[0], entry.PortId[1], entry.PortId[2]);
    return format_message("LID=0x%02x", entry.PortOrLoopId);
}

// A success ends in a carriage return, so the next line overwrites it and the console does not
// scroll. Errors start with a line feed to step off that line and end with one so that they stay
// visible. Other statuses print nothing.
void print_pass_line(const SDMDevice* device, const MORIX_ReadWriteBufferTestResult& entry,
                     const DiagTestParams& params) {
    const unsigned pass = static_cast<unsigned>(g_TotalRun - 1);
    const std::string pattern = morix::colon_wwn(params.DataPattern).data();
    const std::string status(shown_status(entry));
    const std::string place = target_place(device, entry);
    // Tested ahead of counted_error, which also accepts -7: the general error line would lose the
    // count and the expected and received bytes.
    if (entry.Status == kMiscompare) {
        zefxDiagnosticsPrint("\n%7u %s (%s) Miscompare=%d Expected=%s Received=%s\n", pass, status.c_str(),
                             place.c_str(), entry.MisCompareCount, morix::colon_wwn(entry.SentData).data(),
                             morix::colon_wwn(entry.ReceivedData).data());
    } else if (entry.Status == 0) {
        zefxDiagnosticsPrint("%7u %s  %s (%s)\r", pass, pattern.c_str(), status.c_str(), place.c_str());
    } else if (counted_error(entry.Status)) {
        zefxDiagnosticsPrint("\n%7u %s  %s (%s)\n", pass, pattern.c_str(), status.c_str(), place.c_str());
    }
}

}  // namespace

extern "C" {

// Weighs only the number of exclusions against the number of targets. Unlike
// RunDiagnosticsRwBufferTest it does not look the names up, and it leaves the exclusion list
// filled.
uint32_t RunDiagnosticsReadWriteBufferTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        return morix::diag::run_console_entry(device, kAllExcluded, StartAdapterDiagnosticsReadWriteBufferTest);
    });
}

// The null check comes first because run_on_worker takes a reference.
uint32_t RunDiagnosticsRwBufferTest(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return run_on_worker(*device); });
}

// Returns 0 when the run may go ahead. A refusal found by the check has already been shown to the
// user, so callers only pass the code on.
uint32_t CheckExDevicesToRunDiagnostics(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return check_exclusions(*device); });
}

// Needs no null check of its own: run_target_loop reports a null adapter, sets g_iDiagResult and
// still goes through its usual ending.
uint32_t StartAdapterDiagnosticsReadWriteBufferTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return morix::diag::start_console_loop(kReadWriteBufferLoop, device); });
}

// The value returned is the creator's state, not the test result.
uint32_t CreateReadWriteBufferThreadTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const int state = morix::diag::run_creator(kReadWriteBufferCreator, device);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit %d", kCreatorName, state);
        return static_cast<uint32_t>(state);
    });
}

uint32_t DisplayDiagnosticSettings(SDMDevice* device, uint32_t kind) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return display_settings(device, kind); });
}

void PrintDiagnosticsReadWriteBufferResult(SDMDevice* device, const MORIX_ReadWriteBufferTestResult* list,
                                           const DiagTestParams* params, uint32_t kind) {
    // Returning here leaves g_iDiagResult and the error total untouched.
    if (list == nullptr || params == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { print_result(device, list, *params, kind); });
}

// Only prints: unlike PrintDiagnosticsReadWriteBufferResult it changes neither g_iDiagTotalErrors
// nor g_iDiagResult, so a loop using it as its display must account for errors elsewhere.
void PrintDiagnosticsReadWriteBufferResult2(SDMDevice* device, const MORIX_ReadWriteBufferTestResult* list,
                                            const DiagTestParams* params, uint32_t /*kind*/) {
    if (list == nullptr || params == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        for (const MORIX_ReadWriteBufferTestResult* entry = list; entry != nullptr; entry = entry->Next)
            print_pass_line(device, *entry, *params);
    });
}

// Prints the hint only; the key itself is polled by the loop between passes.
void PrintDiagnosticsReadWriteBufferHeader(void) { print_lines(kStopBanner); }

}  // extern "C"

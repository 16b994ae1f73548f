// The command line's loopback test: the entry's gates (adapter, refused
// card, driver, supported settings), the console run that repeats loopback
// passes until the count, the abort key or an error ends it, its creator
// row, and the run's displays.
#include "morix/diagnostics.h"

#include "adapterviews_internal.h"
#include "diagnostics_patterns.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "morix/adapterstatus.h"
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/coreutil.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_diag.h"
#include "morix/xml_report.h"
#include "coreutil_internal.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "brenik/timeseam.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

constexpr const char* kRunName = "StartAdapterDiagnosticsLoopbackTest";
constexpr const char* kCreatorName = "CreateLoopbackThreadTest";

// g_DiagState values the run sets and reads.
constexpr int32_t kAbortRequested = 1;
constexpr int32_t kTestRunning = 2;
constexpr int32_t kTestFinished = 3;

constexpr uint32_t kTestPassed = 1;  // a pass's test result
constexpr uint32_t kPortOnline = 1;  // GetHBADevicePortStatus
constexpr uint32_t kOnErrorStop = 1;
constexpr uint32_t kOnErrorLoop = 2;
constexpr uint32_t kExternalLoopback = 2;
constexpr uint32_t kEchoLoopback = 3;
// Connection modes of the port property and of the record.
constexpr uint8_t kPointToPoint = 1;
constexpr uint8_t kLoop = 2;
constexpr uint8_t kUnknownConnection = 3;
// The converged chips whose external loopback on a point-to-point link
// runs as the ELS echo loopback.
constexpr std::array<CoreYdqType, 3> kEchoLoopbackChips{17, 21, 26};
// The last chip type an ioctl-module driver may test.
constexpr CoreYdqType kLastIoctlChip = 12;

constexpr const char* kNoMemory = "Unable to allocate memory!";
constexpr const char* kRefusedCard = "Loopback test is not supported with HBA %u (%s)!";
constexpr const char* kDriverRefused = "Diagnostic loopback test is currently disabled (Driver unsupported).\n";
constexpr const char* kUnsupportedSettings = "Unsupported loopback settings for selected adapter (HBA %u - %s)!";

// The header of the result screen, and the same for the Windows screen
// (which nothing shows).
constexpr std::array<std::string_view, 7> kLoopbackHeader{
    "----------------------------------",
    "Diagnostics - Loopback Test Result",
    "----------------------------------",
    "Press <Enter> to abort",
    "---------------------------------------------",
    "HBA Test Data Pattern          Status    CRC       Disparity FrameLength",
    "--- -----------------          ------    ---       --------- -----------",
};
constexpr std::array<std::string_view, 7> kWindowsLoopbackHeader{
    kLoopbackHeader[0],
    kLoopbackHeader[1],
    kLoopbackHeader[2],
    kLoopbackHeader[3],
    kLoopbackHeader[4],
    "HBA Test Data Pattern          Status    CRC  Disparity FrameLength  Active",
    "--- -----------------          ------    ---  --------- -----------  ------",
};

// Names of the fixed patterns in the result line, by pattern kind 1 to 3.
constexpr std::array<const char*, 3> kFixedPatternNames{"CRPAT", "CJTPAT", "CSPAT"};
// The progress indicator's characters by step; any other step shows a dash.
constexpr std::array<char, 4> kProgressCharacters{'-', '\\', '|', '/'};

// A message of the run: a status element with XML output, else a console line.
void show_message(const std::string& text) {
    if (morix::diag::xml_output()) {
        XML_EmitStatusMessage(1, text.c_str(), 0, 1, 1);
        return;
    }
    const bool ends_line = !text.empty() && text.back() == '\n';
    zefxPrint("%s%s", text.c_str(), ends_line ? "" : "\n");
}

void print_lines(std::span<const std::string_view> lines) {
    for (const std::string_view line : lines) zefxPrint("%.*s\n", static_cast<int>(line.size()), line.data());
}

bool driver_allows_loopback(const SDMDevice& device) {
    const std::string version(field_text(device.DeviceNodeProperty.DriverVersion));
    if (isCurrDriverType(&device, "ioctl") != 0)
        return isLinuxIOCTLModuleOnlyDriverVersion(version.c_str()) != 0 && CoreGetYDQType(&device) <= kLastIoctlChip;
    if (isCurrDriverType(&device, "-k") != 0 || isCurrDriverType(&device, ".k") != 0)
        return isImprovedInboxPhase2DriverVersion(version.c_str()) != 0;
    return true;
}

uint32_t run_entry(SDMDevice* device) {
    if (device == nullptr) {
        show_message(morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // The model as the refusals name it: trailing blanks stripped, the OEM's "-S".
    const std::string model = morix::view_model_text(*device);
    if (isMorrZandorCard(device) != 0) {
        show_message(format_message(kRefusedCard, device->DeviceNumber, model.c_str()));
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (!driver_allows_loopback(*device)) {
        show_message(kDriverRefused);
        return MORIX_TOOL_DRIVER_UNSUPPORTED;
    }
    if (const uint32_t supported = CheckSupportedLoopbackType(device); supported != 0) {
        show_message(format_message(kUnsupportedSettings, device->DeviceNumber, model.c_str()));
        return supported;
    }
    return StartAdapterDiagnosticsLoopbackTest(device);
}

// The record's connection mode from the port's; an external loopback on a
// point-to-point link of an online converged port runs as the echo loopback.
void settle_connection(SDMDevice& device, DiagTestParams& record) {
    switch (device.DevicePortProperty.ConnectionMode) {
    case kPointToPoint: {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: P2P Connection.", kRunName);
        record.ConnectionMode = kPointToPoint;
        const CoreYdqType chip = CoreGetYDQType(&device);
        if (record.LoopbackType == kExternalLoopback &&
            std::ranges::find(kEchoLoopbackChips, chip) != kEchoLoopbackChips.end() && device.DeviceStatusFlags == 0 &&
            GetHBADevicePortStatus(&device) == kPortOnline)
            record.LoopbackType = kEchoLoopback;
        break;
    }
    case kLoop:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Loop Connection.", kRunName);
        record.ConnectionMode = kLoop;
        break;
    default:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unknown Connection!", kRunName);
        record.ConnectionMode = kUnknownConnection;
        break;
    }
}

// Passes of a counted run: the count over the iterations per pass, rounded
// up. A record with no iterations per pass runs one per pass.
uint32_t counted_passes(DiagTestParams& record) {
    if (record.IterationsPerPass == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no iterations per pass given, running 1", kRunName);
        record.IterationsPerPass = 1;
    }
    const uint32_t passes = record.TestCount / record.IterationsPerPass;
    return record.TestCount % record.IterationsPerPass != 0 ? passes + 1 : passes;
}

// Marks the coming pass as running unless an abort was asked for meanwhile
// (from another thread, during the previous pass), which must not be lost.
bool start_pass() {
    int32_t state = g_DiagState.load();
    while (state != kAbortRequested && !g_DiagState.compare_exchange_weak(state, kTestRunning)) {}
    return state != kAbortRequested;
}

void keep_for_report(LoopbackTestResult& summary, const LoopbackTestResult& result) {
    summary.ResultCode = result.ResultCode;
    summary.CRCErrorCount = result.CRCErrorCount;
    summary.DisparityErrorCount = result.DisparityErrorCount;
    summary.FrameLengthErrorCount = result.FrameLengthErrorCount;
    morix::inventory::copy_terminated(field_text(result.StatusText), summary.StatusText, sizeof summary.StatusText);
}

enum class PassEnd { next, stop };

// One pass after it was marked running.
PassEnd run_pass(SDMDevice& device, DiagTestParams& record, const morix::diag::AbortKeyPoll& keys, bool continuous,
                 LoopbackTestResult& summary) {
    if (keys.pressed()) {
        g_DiagState.store(kAbortRequested);
        return PassEnd::stop;
    }
    if (g_DiagState.load() == kAbortRequested) return PassEnd::stop;
    const LoopbackTestResult* result = DiagnosticsLoopBackTest(&device, &record);
    if (result == nullptr) {
        if (!continuous) ++g_TotalRun;
        return PassEnd::next;
    }
    if (morix::diag::xml_output())
        keep_for_report(summary, *result);
    else
        PrintDiagnosticsLoopBackResult(&record, result);
    const bool failed = result->TestResult > kTestPassed;
    if (record.OnErrorAction == kOnErrorStop && failed) {
        // The failing pass's result stays for the caller to see.
        g_DiagState.store(kAbortRequested);
        return PassEnd::stop;
    }
    // On a failure the next pass repeats this pass's random pattern; after
    // a success it draws a new one.
    if (record.OnErrorAction == kOnErrorLoop) g_bGenerateRandom = failed ? 0 : 1;
    ++g_TotalRun;
    FreeDiagLoopBackList();
    return PassEnd::next;
}

void run_passes(SDMDevice& device, DiagTestParams& record, const morix::diag::AbortKeyPoll& keys,
                LoopbackTestResult& summary) {
    // A state left at 1 by an earlier loop is no abort of this run.
    g_DiagState.store(kTestRunning);
    if (record.Continuous == 1) {
        while (start_pass() && run_pass(device, record, keys, true, summary) == PassEnd::next) {}
        return;
    }
    const uint32_t passes = counted_passes(record);
    for (uint32_t pass = 1; pass <= passes; ++pass)
        if (!start_pass() || run_pass(device, record, keys, false, summary) == PassEnd::stop) return;
}

void report_end(SDMDevice* device, const LoopbackTestResult& summary, std::time_t started) {
    const std::time_t ended = brenik::timeseam::now();
    if (!morix::diag::xml_output()) {
        // With XML output nothing may come before the document.
        zefxPrint("\n");
        zefxPrint("Finished %d iterations in %.0f second(s)...\n", g_TotalRun, std::difftime(ended, started));
    } else if (device == nullptr) {
        XML_EmitStatusMessage(1, std::string(field_text(summary.StatusText)).c_str(), 0, 1, 1);
    } else {
        XML_EmitHBALoopbackTestResult(device, &summary, 1, 1);
    }
}

uint32_t run_console(SDMDevice* device) {
    g_TotalRun = 0;
    LoopbackTestResult summary{};
    std::time_t started = brenik::timeseam::now();
    if (device == nullptr) {
        // A missing adapter is no passed test; with XML output the closing
        // report carries the message.
        g_iDiagResult = MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (morix::diag::xml_output())
            morix::inventory::copy_terminated(morix::kAdapterNotFoundText, summary.StatusText,
                                              sizeof summary.StatusText);
        else
            show_message(morix::kAdapterNotFoundText);
    } else {
        morix::CoreBlock<DiagTestParams> record(static_cast<DiagTestParams*>(CoreZMalloc(sizeof(DiagTestParams))));
        if (!record) {
            g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY;
            show_message(kNoMemory);
            morix::diag::restore_console_mode();
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        const morix::diag::AbortKeyPoll keys(kRunName);
        PrintUserDiagnosticsData();
        CopyUserDiagnosticsDataToDiagTable(device, record.get(), DIAG_KIND_LOOPBACK);
        settle_connection(*device, *record);
        if (!morix::diag::xml_output()) {
            PrintDiagnosticsDataParams(device, record.get(), DIAG_KIND_LOOPBACK);
            PrintDiagnosticsLoopbackHeader();
        }
        started = brenik::timeseam::now();
        run_passes(*device, *record, keys, summary);
    }
    report_end(device, summary, started);
    morix::diag::restore_console_mode();
    g_DiagState.store(kTestFinished);
    return static_cast<uint32_t>(g_iDiagResult);
}

void* loopback_worker(void* device) {
    StartAdapterDiagnosticsLoopbackTest(static_cast<SDMDevice*>(device));
    return nullptr;
}

const morix::diag::CreatorRow kLoopbackCreator{
    .name = kCreatorName,
    .worker = loopback_worker,
    .returns = morix::diag::CreatorReturn::diag_result,
    .diagnostics = true,
};

std::string result_line(const DiagTestParams& params, const LoopbackTestResult& result) {
    const auto kind = result.PatternKind;
    const std::string status(field_text(result.StatusText));
    if (kind >= static_cast<uint32_t>(morix::diag::PatternKind::Crpat) &&
        kind <= static_cast<uint32_t>(morix::diag::PatternKind::Cspat))
        return format_message("%2d %15s %19s %5d %9d %11d", static_cast<int>(params.AdapterInstance),
                              kFixedPatternNames[kind - 1], status.c_str(), static_cast<int>(result.CRCErrorCount),
                              static_cast<int>(result.DisparityErrorCount),
                              static_cast<int>(result.FrameLengthErrorCount));
    return format_message("%2d  %s %10s %9d %9d %11d", static_cast<int>(params.AdapterInstance),
                          morix::colon_wwn(params.DataPattern).data(), status.c_str(),
                          static_cast<int>(result.CRCErrorCount), static_cast<int>(result.DisparityErrorCount),
                          static_cast<int>(result.FrameLengthErrorCount));
}

}  // namespace

extern "C" {

uint32_t DiagnosticsLoopbackTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return run_entry(device); });
}

uint32_t StartAdapterDiagnosticsLoopbackTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return run_console(device); });
}

uint32_t CreateLoopbackThreadTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const int result = morix::diag::run_creator(kLoopbackCreator, device);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit %d", kCreatorName, result);
        return static_cast<uint32_t>(result);
    });
}

void PrintDiagnosticsLoopbackHeader(void) { print_lines(kLoopbackHeader); }

void PrintWindowsDiagnosticsLoopbackHeader(void) { print_lines(kWindowsLoopbackHeader); }

void PrintDiagnosticsLoopBackResult(const DiagTestParams* params, const LoopbackTestResult* result) {
    if (params == nullptr || result == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::string line = result_line(*params, *result);
        if (result->ResultCode == 0) {
            // A passed pass is overwritten by the next; failures stay on screen.
            zefxDiagnosticsPrint("\r%s\r", line.c_str());
            std::fflush(stdout);
        } else {
            zefxDiagnosticsPrint("\n%s\n", line.c_str());
        }
    });
}

void UpdateProgressIndicator(char* text, uint32_t step) {
    if (text == nullptr) return;
    text[0] = step < kProgressCharacters.size() ? kProgressCharacters[step] : kProgressCharacters[0];
    text[1] = '\0';
}

}  // extern "C"

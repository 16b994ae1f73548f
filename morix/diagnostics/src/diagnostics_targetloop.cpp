// The console loop of the target-directed diagnostics: the command line's
// refusals before it, the parameters from the user table, counted or
// continuous passes of the loop's test with a display after each, the
// on-error action, the abort key, and the XML report of the chain the run
// ends with.
#include "diagnostics_targetloop.h"

#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/diagrwbuffer.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/targetlookup.h"
#include "morix/xml_diag.h"
#include "morix/xml_report.h"

#include "brenik/timeseam.h"
#include "adapter_texts.h"

#include <cstdio>
#include <ctime>

namespace morix::diag {
namespace {

constexpr std::int32_t kStateEnded = 1;  // g_DiagState: abort requested or loop ended
constexpr std::int32_t kStateRunning = 2;

constexpr std::uint32_t kStopOnError = 1;
constexpr std::uint32_t kLoopOnError = 2;
constexpr std::uint32_t kRandomPattern = 0;
// The pattern bytes the record holds: a loop on error repeats the random
// pattern that failed instead of drawing new ones.
constexpr std::uint32_t kHeldPattern = 6;

// The chain of one pass, freed unless the run keeps it for its report.
// A test may hand out the process-wide list itself (the read/write buffer
// and CT tests do): freeing that chain empties the list.
class PassList {
public:
    PassList() = default;
    PassList(const PassList&) = delete;
    PassList& operator=(const PassList&) = delete;
    ~PassList() { release(); }

    void take(MORIX_ReadWriteBufferTestResult* list) {
        release();
        list_ = list;
    }
    MORIX_ReadWriteBufferTestResult* get() const { return list_; }

    void release() {
        if (list_ == nullptr) return;
        if (list_ == gDiagRWBufferTestResultList)
            FreeDiagRWBufferList();
        else
            FreeRWBufferTestResultList(list_);
        list_ = nullptr;
    }

private:
    MORIX_ReadWriteBufferTestResult* list_ = nullptr;
};

}  // namespace

bool apply_on_error(DiagTestParams& params) {
    if (g_bDiagErr == 0) return false;
    if (params.OnErrorAction == kStopOnError) {
        g_DiagState.store(kStateEnded);
        return true;
    }
    if (params.OnErrorAction == kLoopOnError && params.PatternKind == kRandomPattern) params.PatternKind = kHeldPattern;
    return false;
}

namespace {

// What the passes share.
struct Run {
    const TargetLoop& loop;
    SDMDevice* adapter;
    DiagTestParams& params;
    PassList& held;
    const AbortKeyPoll& poll;

    // Runs the test once and shows its chain: true when the on-error
    // action stops the run.
    bool pass() {
        held.take(loop.test(adapter, &params));
        if (held.get() == nullptr) return false;
        if (!xml_output() && loop.display != nullptr) loop.display(adapter, held.get(), &params, loop.kind);
        return apply_on_error(params);
    }
    bool abort_key() const { return poll.pressed(loop.key_log); }
};

// Until g_DiagState says the run has ended; the abort key keeps the chain
// of the pass it ends.
void run_continuous(Run& run) {
    while (g_DiagState.load() != kStateEnded) {
        run.pass();
        ++g_TotalRun;
        if (run.abort_key()) break;
        run.held.release();
    }
    g_DiagState.store(kStateEnded);
    std::fflush(stdin);
}

// The test count in passes of the test increment (an increment of 0 counts
// as 1). The last pass's chain is kept, and so is the chain of a pass that
// the abort key or a stop on error makes the last.
void run_counted(Run& run) {
    const std::uint32_t count = run.params.TestCount;
    const std::uint32_t increment = run.params.IterationsPerPass;
    const std::uint32_t passes = increment == 0 ? count : count / increment + (count % increment != 0 ? 1 : 0);
    for (std::uint32_t pass = 1; pass <= passes; ++pass) {
        if (g_DiagState.load() == kStateEnded) break;
        const bool stopped = run.pass();
        if (run.abort_key()) {
            g_DiagState.store(kStateEnded);
            break;
        }
        g_TotalRun = static_cast<std::int32_t>(pass);
        if (pass == passes || stopped) break;
        run.held.release();
    }
}

// The parameters, the passes and their duration: the chain to report is
// left in `held`; 115 when the parameters cannot be had.
int run_passes(const TargetLoop& loop, SDMDevice* adapter, PassList& held) {
    const CoreBlock<DiagTestParams> params(static_cast<DiagTestParams*>(CoreZMalloc(sizeof(DiagTestParams))));
    if (!params) {
        show_run_message("Unable to allocate memory!");
        g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY;
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    PrintUserDiagnosticsData();
    CopyUserDiagnosticsDataToDiagTable(adapter, params.get(), loop.parameter_kind);
    PrintUserDiagnosticsData();
    g_DiagState.store(kStateRunning);
    const AbortKeyPoll poll(loop.name);
    const std::time_t start = brenik::timeseam::now();
    Run run{loop, adapter, *params, held, poll};
    if (params->Continuous == 1)
        run_continuous(run);
    else
        run_counted(run);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%.*s: Finished %d iterations in %.0f second(s)...",
                   static_cast<int>(loop.finished_log.size()), loop.finished_log.data(), g_TotalRun - 1,
                   std::difftime(brenik::timeseam::now(), start));
    return 0;
}

// The end of a run that got as far as its passes (or had no adapter): the
// kept chain reported and freed, the process-wide list emptied.
int finish(const TargetLoop& loop, SDMDevice* adapter, PassList& held, int result) {
    // An XML document starts with its prolog: the line feed is the
    // console's only.
    if (xml_output()) {
        if (held.get() != nullptr)
            XML_EmitHBAReadWriteBufferTestResult(adapter, held.get(), static_cast<int>(loop.kind), 1, 1);
    } else {
        zefxPrint("\n");
    }
    g_DiagState.store(kStateEnded);
    held.release();
    FreeDiagRWBufferList();
    restore_console_mode();
    return result;
}

}  // namespace

int run_target_loop(const TargetLoop& loop, SDMDevice* adapter) {
    g_TotalRun = 0;
    g_bDiagErr = 0;
    PassList held;
    if (adapter == nullptr) {
        show_run_message(morix::kAdapterNotFoundText);
        g_iDiagResult = MORIX_TOOL_ADAPTER_NOT_FOUND;
        return finish(loop, adapter, held, MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
    if (GetDiscTargetCount(adapter) == 0) {
        show_run_message(
            inventory::format_message("No fabric attached devices on selected HBA %u!", adapter->DeviceNumber));
        g_DiagState.store(kStateEnded);
        restore_console_mode();
        return MORIX_TOOL_NO_TARGETS;
    }
    if (run_passes(loop, adapter, held) != 0) {
        restore_console_mode();
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    return finish(loop, adapter, held, 0);
}

std::uint32_t run_console_entry(SDMDevice* device, const char* all_excluded, std::uint32_t (*start)(SDMDevice*)) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const std::uint32_t targets = GetDiscTargetCount(device);
    const auto refuse = [](const char* text, std::uint32_t code) {
        show_run_message(text);
        return code;
    };
    if (targets == 0)
        return refuse("Unable to find any target device. Diagnostics test aborted!", MORIX_DIAG_TARGET_MISSING);
    if (CountDisableDiagDeviceList() >= targets) return refuse(all_excluded, MORIX_DIAG_ALL_TARGETS_EXCLUDED);
    return start(device);
}

std::uint32_t start_console_loop(const TargetLoop& loop, SDMDevice* device) {
    g_iDiagTotalErrors = 0;
    return static_cast<std::uint32_t>(run_target_loop(loop, device));
}

void show_pass(SDMDevice* device, MORIX_ReadWriteBufferTestResult* list, DiagTestParams* params, std::uint32_t kind) {
    PrintDiagnosticsReadWriteBufferResult(device, list, params, kind);
}

}  // namespace morix::diag

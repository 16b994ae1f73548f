// The CT ping and the fabric trace route: requests of the fabric's
// management service naming a target's port WWN, the ping expecting an
// accept, the trace route a path of switches. The unified API sends them to
// one target through the SNIA HBA API library; the command line's console
// loops send them to every target of the port through the FC library's CT
// pass-through, with the change of each target's link counters.
#include "diagnostics_fcping.h"

#include "diagnostics_exclusion.h"
#include "diagnostics_rwbuffer.h"
#include "diagnostics_targetloop.h"
#include "diagnostics_threads.h"
#include "field_text.h"

#include "coreutil_internal.h"
#include "morix/api_services.h"
#include "morix/ct.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/diagping.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/xml_diag.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "brenik/timeseam.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace morix::diag {
namespace {

const TargetRefusals kCtRefusals{
    .no_target = MORIX_CT_NO_TARGET,
    .bad_wwpn = MORIX_CT_BAD_WWPN,
    .no_lun = MORIX_CT_NO_LUN,
    .no_lun_text = "Unable to send CT command on selected target device (LUN 0 not available).",
    .offline_format = "Target %s is offline",
};

// The SNIA HBA API adapter whose port 0 is the adapter port, opened by its
// name for as long as this lives.
class HbaAdapter {
public:
    explicit HbaAdapter(const SDMDevice& device) {
        std::uint32_t index = 0;
        // A port the HBA API does not list has no name either.
        const bool named =
            SDGetHBAAPIIndexUsingSDMIndex(device.DeviceNumber, &index, device.DevicePortProperty.WWN, 0) == 0 &&
            HBA_GetAdapterName(index, name_.data()) == HBA_STATUS_OK;
        // The library's name is used as a string: it ends within the buffer.
        name_.back() = '\0';
        if (!named) {
            TUVOLogMessage(
                MESSAGE_TYPE_ERROR,
                "DiagnosticsCTCommand: Unable to get the adapter name from the specified adapter number  %d.",
                static_cast<int>(index));
            return;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DiagnosticsCTCommand: pDevice adapterName  %s", name_.data());
        handle_ = HBA_OpenAdapter(name_.data());
    }
    HbaAdapter(const HbaAdapter&) = delete;
    HbaAdapter& operator=(const HbaAdapter&) = delete;
    ~HbaAdapter() {
        if (is_open()) HBA_CloseAdapter(handle_);
    }

    bool is_open() const { return handle_ != HBA_HANDLE_INVALID; }
    HBA_HANDLE handle() const { return handle_; }
    const char* name() const { return name_.data(); }

private:
    std::array<char, 256> name_{};
    HBA_HANDLE handle_ = HBA_HANDLE_INVALID;
};

// One request of the kind: 0 accepted (a ping) or answered with a path (a
// trace route), else -1. What the request returns is released at once: the
// paths only decide success.
int ct_request(HBA_HANDLE handle, const std::uint8_t* port_name, std::int32_t kind) {
    if (kind == DIAG_CT_PING) {
        std::uint8_t* response = nullptr;
        const int result = CTDoFCPing(handle, port_name, &response);
        CoreFree(response);
        return result;
    }
    FabricTraceRouteList* paths = nullptr;
    const int result = CTGetTraceRoutePath(handle, port_name, &paths);
    FreeFabricTraceRouteList(paths);
    return result;
}

bool known_kind(std::int32_t kind) { return kind == DIAG_CT_PING || kind == DIAG_CT_TRACE_ROUTE; }

std::uint32_t ct_command(SDMDevice* device, const char* wwpn_text, std::int32_t count, bool stop_on_error,
                         std::uint32_t* elapsed_ms, const OutcomeText& text, std::int32_t kind) {
    const TargetChoice choice = choose_target(device, wwpn_text, kCtRefusals);
    if (choice.target == nullptr) {
        text.write(choice.text);
        return choice.code;
    }
    const HbaAdapter adapter(*device);
    if (!adapter.is_open()) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "DiagnosticsCTCommand: Unable to open the specified adapter:  %s",
                       adapter.name());
        return MORIX_CT_PING_FAILED;
    }
    const std::uint8_t* port_name = choice.target->DiscTargetProperty.PortWWN;
    const std::int64_t start = steady_ms();
    const std::int32_t requests = count < 0 ? kDefaultCount : count;
    // Nothing sent (a count of 0, an abort before the first request) leaves
    // the outcome of the name lookup: success, since the adapter opened.
    int outcome = HBA_STATUS_OK;
    if (!known_kind(kind)) {
        // An unknown kind is no request that could have succeeded.
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "DiagnosticsCTCommand: Unknown CT command kind %d", static_cast<int>(kind));
        outcome = -1;
    } else {
        for (std::int32_t i = 0; i < requests; ++i) {
            if (g_DiagState.load() == kAbortRequested) break;
            outcome = ct_request(adapter.handle(), port_name, kind);
            if (outcome != 0 && stop_on_error) break;
        }
    }
    const std::int64_t elapsed = steady_ms() - start;
    if (outcome != 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "DiagnosticsCTCommand: Unable to send CT command on target (%s) (0x%x)",
                       colon_wwn(port_name).data(), static_cast<unsigned>(outcome));
        text.write("Failed");
        return kind == DIAG_CT_PING ? MORIX_CT_PING_FAILED : MORIX_CT_TRACE_ROUTE_FAILED;
    }
    if (text.present() && elapsed_ms != nullptr) *elapsed_ms = static_cast<std::uint32_t>(elapsed);
    text.write("Success");
    return 0;
}

// ---- every target: the console loops' tests ---------------------------------------------

using Entry = MORIX_ReadWriteBufferTestResult;

constexpr std::int32_t kRequestFailed = -9;

// One request of the console form to the target, over the FC library's CT
// pass-through: 0 sent (a ping, whatever the answer) or answered with a
// path (a trace route).
using PassThruRequest = int (*)(SDMDevice& adapter, const std::uint8_t* port_name);

int pass_thru_ping(SDMDevice& adapter, const std::uint8_t* port_name) {
    return CoreSendCTPassThruFCPing(&adapter, port_name);
}

int pass_thru_trace_route(SDMDevice& adapter, const std::uint8_t* port_name) {
    FabricTraceRouteList* paths = nullptr;
    const int result = CoreGetCTFabricTraceRoutePath(&adapter, port_name, &paths);
    FreeFabricTraceRouteList(paths);
    return result;
}

// What tells the two console tests apart.
struct CtTest {
    const char* name;             // the test's log lines
    const char* running_log;      // one %d (the adapter's instance) and one %s (its model)
    const char* failure_message;  // one %x: the status of the counters read before
    PassThruRequest request;
    bool logs_duration;
};

constexpr CtTest kCtPingTest{"DiagnosticsCTPingTest", "DiagnosticsCTPing: Running CTPing Test for HBA %d (%s)",
                             "Unable to send CT Ping to target (0x%x)!", pass_thru_ping, false};
constexpr CtTest kTraceRouteTest{"DiagnosticsCTFabricTraceRouteTest",
                                 "DiagnosticsCTFabricTraceRouteTest: Running CTFTR Test for HBA %d (%s)",
                                 "Unable to send CT FTR to target (0x%x)!", pass_thru_trace_route, true};

void record_request_failure(Entry& entry, const CtTest& test, SDStatusCode counters_status) {
    entry.Status = kRequestFailed;
    set_status_text(entry, "Failed!");
    std::snprintf(entry.Message, sizeof entry.Message, test.failure_message, counters_status);
}

struct PassRun {
    SDMDevice& adapter;
    const CtTest& test;
    std::uint32_t requests;
};

// The target's entry filled: its requests and its counters' change during
// them.
void test_target(const PassRun& run, const SDMTarget& target, Entry& entry) {
    if (!target_present(target)) {
        record_outcome(entry, TargetOutcome::not_present);
        g_bDiagErr = 1;
        return;
    }
    STATISTICS before{};
    const SDStatusCode counters_status = read_target_counters(run.adapter, target, before);
    if (counters_status != SD_ERR_NONE) {
        record_counters_failure(entry, counters_status, true);
        g_bDiagErr = 1;
        return;
    }
    keep_counters(entry, before);
    const std::string model = inventory::raw_model(run.adapter);
    for (std::uint32_t i = 0; i < run.requests; ++i) {
        if (g_DiagState.load() == kAbortRequested) break;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, run.test.running_log, static_cast<int>(run.adapter.DeviceNumber),
                       model.c_str());
        if (run.test.request(run.adapter, target.DiscTargetProperty.PortWWN) != 0) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Request to target (%s) failed", run.test.name,
                           colon_wwn(entry.PortName).data());
            record_request_failure(entry, run.test, counters_status);
            return;
        }
    }
    STATISTICS after{};
    if (const SDStatusCode status = read_target_counters(run.adapter, target, after); status != SD_ERR_NONE) {
        record_counters_failure(entry, status, false);
        return;
    }
    // The entry holds the counters read before the requests.
    subtract_counters(entry, after, entry);
    judge_counter_increases(entry);
}

Entry* ct_test(SDMDevice& adapter, DiagTestParams& params, const CtTest& test) {
    const std::time_t start = brenik::timeseam::now();
    // The data size and pattern are settled in the parameters as the read/
    // write buffer test settles them; the requests carry no data.
    prepare_send_buffer(params, test.name);
    const PassRun run{adapter, test, commands_per_target(params)};
    const std::vector<PortId> port_ids = excluded_port_ids(params);
    for (SDMTarget* target = adapter.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        if (excluded(adapter, *target, port_ids)) continue;
        Entry* entry = new_target_entry(*target);
        if (entry == nullptr) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to allocate memory for result statistical information",
                           test.name);
            g_bDiagErr = 1;
            break;
        }
        if (g_bDiagErr != 0) hold_failed_pattern(params);
        test_target(run, *target, *entry);
        append_result(entry);
    }
    if (test.logs_duration)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Finished %d iterations in %d second(s)...", test.name,
                       static_cast<int>(params.TestCount), static_cast<int>(brenik::timeseam::now() - start));
    return gDiagRWBufferTestResultList;
}

MORIX_ReadWriteBufferTestResult* run_ct_test(SDMDevice* device, DiagTestParams* params, const CtTest& test) {
    if (device == nullptr || params == nullptr) return nullptr;
    return at_c_boundary<NullOutcomes<MORIX_ReadWriteBufferTestResult>>(
        [&] { return ct_test(*device, *params, test); });
}

const TargetLoop kCtPingLoop{
    .name = "StartAdapterDiagnosticsCTPingTest",
    .finished_log = "\nStartAdapterDiagnosticsCTPingTest",
    .parameter_kind = DIAG_KIND_FC_PING,
    .test = DiagnosticsCTPingTest,
    .display = show_pass,
    .kind = XML_DIAG_KIND_CT_PING,
};

const TargetLoop kTraceRouteLoop{
    .name = "StartAdapterDiagnosticsCTFabricTraceRouteTest",
    .finished_log = "\nStartAdapterDiagnosticsCTFabricTraceRouteTest",
    .parameter_kind = DIAG_KIND_FC_PING,
    .test = DiagnosticsCTFabricTraceRouteTest,
    .display = show_pass,
    .kind = XML_DIAG_KIND_CT_TRACE_ROUTE,
};

void* ct_ping_worker(void* device) {
    StartAdapterDiagnosticsCTPingTest(static_cast<SDMDevice*>(device));
    return nullptr;
}

void* trace_route_worker(void* device) {
    StartAdapterDiagnosticsCTFabricTraceRouteTest(static_cast<SDMDevice*>(device));
    return nullptr;
}

const CreatorRow kCtPingCreator{
    .name = "CreateCTPingThreadTest",
    .worker = ct_ping_worker,
    .returns = CreatorReturn::diag_state,
    .diagnostics = true,
};

const CreatorRow kTraceRouteCreator{
    .name = "CreateCTFabricTraceRouteThreadTest",
    .worker = trace_route_worker,
    .returns = CreatorReturn::diag_state,
    .diagnostics = true,
};

constexpr const char* kAllExcluded = "All devices are currently disabled!";

}  // namespace
}  // namespace morix::diag

extern "C" {

uint32_t DiagnosticsCTCommand(SDMDevice* device, const char* targetWwpnText, int32_t count, int32_t stopOnError,
                              uint32_t* elapsedMs, char* text, int32_t textSize, int32_t kind) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DiagnosticsCTCommand: Enter...");
        const uint32_t code = morix::diag::ct_command(device, targetWwpnText, count, stopOnError != 0, elapsedMs,
                                                      morix::diag::OutcomeText(text, textSize), kind);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DiagnosticsCTCommand: return %d", static_cast<int>(code));
        return code;
    });
}

MORIX_ReadWriteBufferTestResult* DiagnosticsCTPingTest(SDMDevice* device, DiagTestParams* params) {
    return morix::diag::run_ct_test(device, params, morix::diag::kCtPingTest);
}

MORIX_ReadWriteBufferTestResult* DiagnosticsCTFabricTraceRouteTest(SDMDevice* device, DiagTestParams* params) {
    return morix::diag::run_ct_test(device, params, morix::diag::kTraceRouteTest);
}

uint32_t RunCTPingTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        return morix::diag::run_console_entry(device, morix::diag::kAllExcluded, StartAdapterDiagnosticsCTPingTest);
    });
}

uint32_t StartAdapterDiagnosticsCTPingTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return morix::diag::start_console_loop(morix::diag::kCtPingLoop, device); });
}

uint32_t CreateCTPingThreadTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return static_cast<uint32_t>(morix::diag::run_creator(morix::diag::kCtPingCreator, device)); });
}

uint32_t RunCTFabricTraceRouteTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        return morix::diag::run_console_entry(device, morix::diag::kAllExcluded,
                                              StartAdapterDiagnosticsCTFabricTraceRouteTest);
    });
}

uint32_t StartAdapterDiagnosticsCTFabricTraceRouteTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return morix::diag::start_console_loop(morix::diag::kTraceRouteLoop, device); });
}

uint32_t CreateCTFabricTraceRouteThreadTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return static_cast<uint32_t>(morix::diag::run_creator(morix::diag::kTraceRouteCreator, device)); });
}

}  // extern "C"

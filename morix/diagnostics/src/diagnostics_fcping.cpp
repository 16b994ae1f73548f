// The FC ping: standard SCSI INQUIRY commands sent to a target through the
// FC driver's pass-through, counting the answers and timing them. The
// unified API pings one target named by its port WWN; the command line's
// console loop pings every target of the port and reports the change of
// each target's link counters since the first pass.
#include "diagnostics_fcping.h"

#include "coreutil_internal.h"
#include "diagnostics_exclusion.h"
#include "diagnostics_rwbuffer.h"
#include "diagnostics_targetloop.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/diagping.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/targetlookup.h"
#include "morix/utils.h"
#include "morix/xml_diag.h"
#include "morix_boundary.h"
#include "targetmatch.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_scsi.h"

#include "brenik/timeseam.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace morix::diag {

void OutcomeText::write(std::string_view message) const {
    if (!present()) return;
    std::memset(text_, 0, static_cast<std::size_t>(size_));
    inventory::copy_terminated(message, text_, static_cast<std::size_t>(size_));
}

std::int64_t steady_ms() { return brenik::timeseam::steady_ns() / 1'000'000; }

TargetChoice choose_target(const SDMDevice* device, const char* wwpn_text, const TargetRefusals& refusals) {
    if (device == nullptr) return {nullptr, MORIX_TOOL_ADAPTER_NOT_FOUND, "Unable to find matching adapter port."};
    if (GetDiscTargetCount(device) == 0) return {nullptr, refusals.no_target, "Unable to find any target device."};
    if (wwpn_text == nullptr) return {nullptr, refusals.bad_wwpn, "Invalid target WWPN!"};
    std::array<std::uint8_t, 8> wwpn{};
    if (WWNatoi(wwpn_text, wwpn.data()) != 0) return {nullptr, refusals.bad_wwpn, "Invalid World Wide Port Name!"};
    const SDMTarget* chosen = nullptr;
    for (const SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
        if (inventory::same_wwn(target->DiscTargetProperty.PortWWN, wwpn.data()) &&
            target->TargetLunList.Head != nullptr) {
            chosen = target;
            break;
        }
    }
    if (chosen == nullptr) return {nullptr, refusals.no_lun, std::string(refusals.no_lun_text)};
    if (!target_present(*chosen))
        return {
            nullptr, refusals.no_target,
            inventory::format_message(refusals.offline_format, colon_wwn(chosen->DiscTargetProperty.PortWWN).data())};
    return {chosen, 0, {}};
}

namespace {

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kInquiryLength = 74;  // allocation length: the standard data asked
constexpr std::size_t kResponseSize = 128;
constexpr std::size_t kSenseSize = 80;
// Fixed-format sense bytes the logs quote.
constexpr std::size_t kSenseKeyAt = 2;
constexpr std::size_t kAscAt = 12;
constexpr std::size_t kAscqAt = 13;

using Sense = std::array<std::uint8_t, kSenseSize>;

const TargetRefusals kPingRefusals{
    .no_target = MORIX_DIAG_TARGET_MISSING,
    .bad_wwpn = MORIX_PING_BAD_WWPN,
    .no_lun = MORIX_PING_NO_LUN,
    .no_lun_text = "Unable to send Pass-Thru Inquiry on selected target device (LUN 0 not available).",
    .offline_format = "Target %s is offline.",
};

// LUN 0 of the target, by its port name.
DESTINATIONADDRESS lun_zero_of(const std::uint8_t* port_name) {
    DESTINATIONADDRESS destination{};
    destination.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(destination.AddressUsing.PortWWN, port_name, sizeof destination.AddressUsing.PortWWN);
    destination.LunNumber = 0;
    return destination;
}

SDStatusCode send_inquiry(const SDMDevice& device, DESTINATIONADDRESS& destination, Sense& sense) {
    std::array<std::uint8_t, 10> cdb{};
    cdb[0] = kInquiry;
    cdb[4] = kInquiryLength;
    std::array<std::uint8_t, kResponseSize> response{};
    sense.fill(0);
    return SDSendScsiPassThruFC(device.DeviceHandle, &destination, cdb.data(), cdb.size(), nullptr, 0, response.data(),
                                kInquiryLength, sense.data(), sense.size());
}

// What a run of INQUIRYs to one target came to.
struct PingRun {
    SDStatusCode last = SD_ERR_UNKNOWN;  // the last one sent's status; none sent: unknown error
    std::int32_t answered = 0;
    std::int64_t elapsed_ms = 0;
};

// Up to `count` INQUIRYs to LUN 0 of the target: g_DiagState 1 ends them
// before the next one, and so does a failure when `stop_on_error` is set.
// `name` prefixes the log line of the last one's sense data.
PingRun ping_target(const SDMDevice& device, const std::uint8_t* port_name, std::uint32_t count, bool stop_on_error,
                    const char* name) {
    PingRun run;
    DESTINATIONADDRESS destination = lun_zero_of(port_name);
    Sense sense{};
    const std::int64_t start = steady_ms();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (g_DiagState.load() == kAbortRequested) break;
        run.last = send_inquiry(device, destination, sense);
        if (run.last == SD_ERR_NONE) ++run.answered;
        if (run.last != SD_ERR_NONE && stop_on_error) break;
    }
    run.elapsed_ms = steady_ms() - start;
    if (run.last == SD_ERR_SCSI_CHECK_CONDITION)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Sense Key:  0x%x, asc:  0x%x, ascq:  0x%x.", name, sense[kSenseKeyAt],
                       sense[kAscAt], sense[kAscqAt]);
    return run;
}

// The replies and the time they took, as the outcome texts show them.
std::string replies_text(const PingRun& run) {
    return inventory::format_message("%d replies in %ld ms", run.answered, static_cast<long>(run.elapsed_ms));
}

std::uint32_t fc_ping(SDMDevice* device, const char* wwpn_text, std::int32_t count, bool stop_on_error,
                      std::uint32_t* elapsed_ms, const OutcomeText& text) {
    const TargetChoice choice = choose_target(device, wwpn_text, kPingRefusals);
    if (choice.target == nullptr) {
        text.write(choice.text);
        return choice.code;
    }
    const std::uint8_t* port_name = choice.target->DiscTargetProperty.PortWWN;
    const PingRun run = ping_target(*device, port_name, static_cast<std::uint32_t>(count < 0 ? kDefaultCount : count),
                                    stop_on_error, "DiagnosticsFCPing");
    if (run.last != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR,
                       "DiagnosticsFCPing: Unable to send Pass-Thru Inquiry on target (%s) (0x%x) (%s)",
                       colon_wwn(port_name).data(), run.last, SDGetErrorString(run.last));
        text.write("Failed");
        return MORIX_PING_FAILED;
    }
    if (text.present() && elapsed_ms != nullptr) *elapsed_ms = static_cast<std::uint32_t>(run.elapsed_ms);
    text.write(replies_text(run));
    return 0;
}

// ---- every target: the console loop's test ---------------------------------------------

using Entry = MORIX_ReadWriteBufferTestResult;
using OwnedEntry = CoreBlock<Entry>;

constexpr const char* kTestName = "DiagnosticsFCPingTest";
// Statuses of the console form's entries besides the read/write buffer
// test's outcomes.
constexpr std::int32_t kNotPresent = -16;
constexpr std::int32_t kInquiryFailed = -10;  // until the failure's texts are written
constexpr std::int32_t kPingFailed = -11;

void record_ping_failure(Entry& entry, SDStatusCode status) {
    entry.Status = kPingFailed;
    set_status_text(entry, "Failed");
    std::snprintf(entry.Message, sizeof entry.Message, "FCping failed on target (%s) Error=0x%x (%s)",
                  colon_wwn(entry.PortName).data(), status, SDGetErrorString(status));
}

void record_replies(Entry& entry, const PingRun& run) {
    entry.Status = 0;
    set_status_text(entry, replies_text(run));
    entry.Message[0] = '\0';
    entry.ResultCode = 0;
}

// The entries of one pass, built at the tail and owned until handed out.
class Chain {
public:
    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() { FreeRWBufferTestResultList(head_); }

    void append(OwnedEntry entry) {
        *tail_ = entry.release();
        tail_ = &(*tail_)->Next;
    }
    Entry* release() {
        Entry* head = head_;
        head_ = nullptr;
        tail_ = &head_;
        return head;
    }

private:
    Entry* head_ = nullptr;
    Entry** tail_ = &head_;
};

// A target's counters as the first pass of a console run read them: the
// entry kept in the process-wide list, or a new one that the pass adds to
// the list when it is done with the target, once it holds the counters.
// Either takes the identity of the pass's entry.
class Baseline {
public:
    explicit Baseline(const Entry& entry) : listed_(FindEntryRWBufferTestResultList(&entry)) {
        if (listed_ != nullptr) {
            listed_->BaselineFlag = 0;
        } else {
            // Without memory the pass goes on without a baseline.
            fresh_.reset(static_cast<Entry*>(CoreZMalloc(sizeof(Entry))));
            if (fresh_) fresh_->BaselineFlag = 1;
        }
        if (Entry* baseline = get(); baseline != nullptr) take_identity(*baseline, entry);
    }

    Entry* get() const { return listed_ != nullptr ? listed_ : fresh_.get(); }
    // A new baseline takes the counters read before this pass's INQUIRYs.
    void take_counters(const STATISTICS& counters) {
        if (!fresh_) return;
        keep_counters(*fresh_, counters);
        counted_ = true;
    }
    void set_status(std::int32_t status) const {
        if (Entry* baseline = get(); baseline != nullptr) baseline->Status = status;
    }

    // A new baseline that holds counters joins the list (one without them
    // would make the next pass's change the whole count); a twin listed
    // meanwhile takes its findings instead and it is dropped.
    void add_to_list() {
        if (!fresh_ || !counted_) return;
        const bool twin = FindEntryRWBufferTestResultList(fresh_.get()) != nullptr;
        AddEntryToRWBufferTestResultList(fresh_.get());
        if (!twin) static_cast<void>(fresh_.release());
    }

private:
    static void take_identity(Entry& baseline, const Entry& entry) {
        baseline.ResultCode = entry.ResultCode;
        baseline.PortOrLoopId = entry.PortOrLoopId;
        std::memcpy(baseline.PortId, entry.PortId, sizeof baseline.PortId);
        std::memcpy(baseline.NodeName, entry.NodeName, sizeof baseline.NodeName);
        std::memcpy(baseline.PortName, entry.PortName, sizeof baseline.PortName);
        baseline.Status = entry.Status;
        std::memcpy(baseline.StatusText, entry.StatusText, sizeof baseline.StatusText);
    }

    Entry* listed_;
    OwnedEntry fresh_;
    bool counted_ = false;
};

void log_counters(const Entry& entry) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "%s: Target %s (%02x:%02x:%02x) LnkFailure: %d SyncLoss: %d SignalLoss: %d InvalidCRC: %d",
                   kTestName, colon_wwn(entry.PortName).data(), entry.PortId[0], entry.PortId[1], entry.PortId[2],
                   entry.LinkFailureCount, entry.LossOfSyncCount, entry.LossOfSignalCount, entry.InvalidCRCCount);
}

struct PassRun {
    SDMDevice& adapter;
    DiagTestParams& params;
    std::uint32_t inquiries;
};

// The target's entry filled: its INQUIRYs and its counters' change since
// the baseline.
void ping_one(const PassRun& run, const SDMTarget& target, Entry& entry, Baseline& baseline) {
    if (!target_present(target)) {
        record_outcome(entry, TargetOutcome::not_present);
        entry.Status = kNotPresent;
        g_bDiagErr = 1;
        return;
    }
    STATISTICS before{};
    if (const SDStatusCode status = read_target_counters(run.adapter, target, before); status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to query target (%s) for pre link test status (0x%x) (%s)",
                       kTestName, colon_wwn(entry.PortName).data(), status, SDGetErrorString(status));
        record_counters_failure(entry, status, true);
        g_bDiagErr = 1;
        hold_failed_pattern(run.params);
        return;
    }
    keep_counters(entry, before);
    baseline.take_counters(before);
    log_counters(entry);
    const PingRun ping = ping_target(run.adapter, target.DiscTargetProperty.PortWWN, run.inquiries, true, kTestName);
    entry.Status = ping.last == SD_ERR_NONE ? 0 : kInquiryFailed;
    baseline.set_status(entry.Status);
    if (ping.last != SD_ERR_NONE) {
        record_ping_failure(entry, ping.last);
        return;
    }
    STATISTICS after{};
    if (const SDStatusCode status = read_target_counters(run.adapter, target, after); status != SD_ERR_NONE) {
        record_counters_failure(entry, status, false);
        hold_failed_pattern(run.params);
        return;
    }
    // The change since the first pass of the run, the baseline's reading (a
    // listed one is still the list's: nothing joins the list during a
    // target's INQUIRYs); without a baseline, since this pass began, whose
    // reading the entry still holds.
    const Entry* reference = baseline.get();
    subtract_counters(entry, after, reference != nullptr ? *reference : entry);
    record_replies(entry, ping);
}

Entry* fc_ping_test(SDMDevice& adapter, DiagTestParams& params) {
    // The data size and pattern are settled in the parameters as the read/
    // write buffer test settles them; the INQUIRYs carry no data.
    prepare_send_buffer(params, kTestName);
    const PassRun run{adapter, params, commands_per_target(params)};
    const std::vector<PortId> port_ids = excluded_port_ids(params);
    Chain chain;
    for (SDMTarget* target = adapter.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        if (excluded(adapter, *target, port_ids)) continue;
        OwnedEntry entry(new_target_entry(*target));
        if (!entry) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to allocate memory for result statistical information",
                           kTestName);
            g_bDiagErr = 1;
            break;
        }
        if (g_bDiagErr != 0) hold_failed_pattern(params);
        Baseline baseline(*entry);
        ping_one(run, *target, *entry, baseline);
        // An aborted pass reports nothing of the target it was cut in.
        if (g_DiagState.load() != kAbortRequested) chain.append(std::move(entry));
        baseline.add_to_list();
    }
    return chain.release();
}

const TargetLoop kFcPingLoop{
    .name = "StartAdapterDiagnosticsFCPingTest",
    .finished_log = "\nStartAdapterDiagnosticsFCPingTest",
    .parameter_kind = DIAG_KIND_FC_PING,
    .test = DiagnosticsFCPingTest,
    .display = show_pass,
    .kind = XML_DIAG_KIND_FC_PING,
};

void* fc_ping_worker(void* device) {
    StartAdapterDiagnosticsFCPingTest(static_cast<SDMDevice*>(device));
    return nullptr;
}

const CreatorRow kFcPingCreator{
    .name = "CreateFCPingThreadTest",
    .worker = fc_ping_worker,
    .returns = CreatorReturn::diag_state,
    .diagnostics = true,
};

}  // namespace
}  // namespace morix::diag

extern "C" {

uint32_t DiagnosticsFCPing(SDMDevice* device, const char* targetWwpnText, int32_t count, int32_t stopOnError,
                           uint32_t* elapsedMs, char* text, int32_t textSize) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DiagnosticsFCPing: Enter...");
        const uint32_t code = morix::diag::fc_ping(device, targetWwpnText, count, stopOnError != 0, elapsedMs,
                                                   morix::diag::OutcomeText(text, textSize));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DiagnosticsFCPing: return %d", static_cast<int>(code));
        return code;
    });
}

int32_t CompareUserFCPingParamValue(const char* countName, const char* incrementName) {
    // The rows are those of the standard table in every mode: while a ping
    // command is parsed the lookup answers rows of the ping list.
    return CompareUserDiagParamValue(countName, incrementName);
}

MORIX_ReadWriteBufferTestResult* DiagnosticsFCPingTest(SDMDevice* device, DiagTestParams* params) {
    if (device == nullptr || params == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<MORIX_ReadWriteBufferTestResult>>(
        [&] { return morix::diag::fc_ping_test(*device, *params); });
}

uint32_t RunFCPingTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        return morix::diag::run_console_entry(device, "No destination target selected!",
                                              StartAdapterDiagnosticsFCPingTest);
    });
}

uint32_t StartAdapterDiagnosticsFCPingTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return morix::diag::start_console_loop(morix::diag::kFcPingLoop, device); });
}

uint32_t CreateFCPingThreadTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return static_cast<uint32_t>(morix::diag::run_creator(morix::diag::kFcPingCreator, device)); });
}

}  // extern "C"

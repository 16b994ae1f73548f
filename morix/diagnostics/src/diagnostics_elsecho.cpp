// The ELS echo test: the destination list the command line fills, the
// operations on the echo table, one test of ECHO frames with its result list
// and display, and the console run that repeats tests until its count, the
// abort key or an error ends it, with its creator row.
#include "morix/diagelsecho.h"

#include "coreutil_internal.h"
#include "diagnostics_params.h"
#include "diagnostics_patterns.h"
#include "diagnostics_targetloop.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "morix/api_services.h"
#include "morix/corefabric.h"
#include "morix/coreutil.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/targetlookup.h"
#include "morix/utils.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "targetmatch.h"
#include "utils_internal.h"

#include "bksdm/sd_ct.h"
#include "brenik/timeseam.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <span>
#include <string_view>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;
using morix::inventory::is_zero_wwn;
using morix::inventory::kWwnSize;
using morix::inventory::same_wwn;

constexpr const char* kRunName = "StartAdapterDiagnosticsEchoPingTest";
constexpr const char* kCreatorName = "CreateEchoElsPingThreadTest";

// g_DiagState values the run sets and reads.
constexpr int32_t kStateEnded = 1;  // an abort was asked for, or the run has ended
// Stored once per console run, just before the passes. The loops test only for kStateEnded, so any
// other value lets frames go out.
constexpr int32_t kStateRunning = 2;

// Echo table rows.
constexpr int kRowPattern = 0;
// These numbers index UserDiagnosticsElsEchoParam directly, so they must change together with the
// order of that table's rows.
constexpr int kRowSize = 1;
constexpr int kRowCount = 2;
constexpr int kRowInterval = 3;
constexpr int kRowOnError = 4;
constexpr int kRowType = 5;

// Upper limit that UpdateElsEchoTestParameters puts on the size row. It bounds the size of a whole
// test, which run_test may split into several frames.
constexpr int32_t kMaxDataSize = 2048;
// What one ELS pass-through frame carries.
constexpr auto kMaxPayload = static_cast<int32_t>(morix::diag::kElsEchoFrameSize);
constexpr uint32_t kEchoType = 6;  // the type whose frames get the data check

// The ECHO command word heads every request; a result's response length
// counts it.
constexpr auto kCommandWordSize = static_cast<uint32_t>(morix::diag::kElsEchoCommand.size());
// The fabric controller's well-known address: domain, area, AL_PA.
constexpr std::array<uint8_t, 3> kFabricController{0xFF, 0xFF, 0xFD};

// Connection modes of the port property.
constexpr uint8_t kPointToPoint = 1;
constexpr uint8_t kLoop = 2;

// What a frame's result says.
struct FrameOutcome {
    // Zero stands only for an intact echo; count_failed_frames treats every other value as a
    // failed frame.
    uint32_t status;
    const char* message;
};
// Written first into a new entry; both branches of run_frame replace it before the entry joins the
// list.
constexpr FrameOutcome kNotRun{MORIX_DIAG_PARAM_ERROR, "Invalid paramters"};
// Holds from describe_frame until send_frame knows how the exchange went.
constexpr FrameOutcome kUnanswered{MORIX_DIAG_PARAM_ERROR, "Unsuccessful"};
constexpr FrameOutcome kEchoed{0, "Success"};
constexpr FrameOutcome kNotSent{MORIX_ECHO_SEND_FAILED, "Failed"};
constexpr FrameOutcome kBadAnswer{MORIX_ECHO_BAD_ANSWER, "Error "};
constexpr FrameOutcome kNoMemory{MORIX_TOOL_OUT_OF_MEMORY, "Memory error"};

// 207 is the status of a missing destination WWPN, whichever command.
constexpr uint32_t kNoDestination = MORIX_CT_BAD_WWPN;

constexpr const char* kLinkDown = "Unable to execute command (Link down)!";
constexpr const char* kNoParameters = "Unable to allocate memory!";
constexpr const char* kNoDestinationWwpn = "Unable to start fc ping (Echo els) command (No destination WWPN)!";
constexpr const char* kNoTest = "Unable to start Echo ELS command (Invalid parameters)!";

// The dash groups are 23, 6, 6, 8, 8, 9 and 7 wide and follow the format in show_result_line: two
// %6u, two %8u, then "%6.2f ms" with 6 + 3 = 9. Change both together.
constexpr std::string_view kResultRule = "----------------------- ------ ------ -------- -------- --------- -------";
constexpr std::array<std::string_view, 4> kResultHeader{
    kResultRule,
    "Destination             Ping   Frame  Frame    Response Response  Echo ",
    "WWN                     Seq.   Sent   Received Length   Time      Status",
    kResultRule,
};

// ---- The lists ---------------------------------------------------------------

// The link that ends a chain: where the next entry goes.
template <class Entry>
Entry** end_link(Entry*& head) {
    // Starting from the head pointer itself makes the empty list no special case: the link
    // returned is then the head, and storing through it sets the first entry.
    Entry** link = &head;
    while (*link != nullptr) link = &(*link)->Next;
    return link;
}

// The link that holds the first destination with `portName`, or the end.
ElsEchoPingDestEntry** link_of(const uint8_t* portName) {
    // Yields the pointer that leads to the entry rather than the entry, so a caller can unlink the
    // first one like any other. With duplicate names the earliest added wins. The name must not be
    // null; the callers check that.
    ElsEchoPingDestEntry** link = &gDiagElsEchoPingList;
    while (*link != nullptr && !same_wwn((*link)->PortName, portName)) link = &(*link)->Next;
    return link;
}

// ---- The echo table ------------------------------------------------------------

const UserDiagParamRow& echo_entry(int row) { return UserDiagnosticsElsEchoParam[row]; }

uint32_t echo_value(int row) { return static_cast<uint32_t>(morix::diag::row_value(echo_entry(row))); }

// ---- One test --------------------------------------------------------------------

// The request and answer buffers of one test, made at the first frame that
// finds them missing and kept for the frames after it.
class FrameBuffers {
public:
    // Only the size is taken here; ready() does the allocating.
    explicit FrameBuffers(std::size_t size) : size_(size) {}

    // Must return true before request() or answer() is used, since the spans take the size as
    // given even with no block behind them. A block that could not be had is tried again at the
    // next frame, while one already made is kept.
    bool ready() {
        if (!request_) request_.reset(make());
        if (request_ && !answer_) answer_.reset(make());
        return request_ && answer_;
    }
    std::span<uint8_t> request() const { return {request_.get(), size_}; }
    std::span<uint8_t> answer() const { return {answer_.get(), size_}; }

private:
    // A frame of no bytes still gets a block: the pass-through refuses it.
    uint8_t* make() const { return static_cast<uint8_t*>(CoreZMalloc(std::max<std::size_t>(size_, 1))); }

    // Length of both spans. It may be 0 although the blocks then have one byte, so the frame's
    // size has to come from here and not from the allocation.
    std::size_t size_;
    morix::CoreBlock<uint8_t> request_;
    morix::CoreBlock<uint8_t> answer_;
};

// Sets status and text together, so that the code that is counted and the word that is displayed
// cannot disagree.
void set_outcome(ElsEchoPingResultEntry& entry, const FrameOutcome& outcome) {
    entry.Status = outcome.status;
    copy_terminated(outcome.message, entry.Message, sizeof entry.Message);
}

// The pattern of the coming frame: a new random one (taken into the
// record while g_bGenerateRandom is set), the custom one, or the record's.
void choose_pattern(DiagTestParams& params) {
    using morix::diag::PatternKind;
    // Any other kind falls through both branches and leaves DataPattern as it stands, so all
    // frames of the test repeat it.
    if (params.PatternKind == static_cast<uint32_t>(PatternKind::Random)) {
        const std::array<uint8_t, 8> drawn = morix::diag::draw_random_pattern();
        if (g_bGenerateRandom != 0) std::ranges::copy(drawn, params.DataPattern);
    } else if (params.PatternKind == static_cast<uint32_t>(PatternKind::Custom)) {
        // Copied anew for each frame, so a change to CustomizedDataPattern takes effect from the
        // next frame on.
        std::memcpy(params.DataPattern, CustomizedDataPattern, sizeof params.DataPattern);
    }
}

// The command word, then byte i of the pattern's eight at every byte i mod 8.
void write_request(std::span<uint8_t> request, const uint8_t (&pattern)[8]) {
    // The pattern index counts from the start of the frame, not from the end of the command word,
    // so the pattern's first bytes are hidden under the command. Byte 13 gets pattern[5] and byte
    // 16 gets pattern[0]. A request of no bytes is left alone.
    for (std::size_t i = 0; i < request.size(); ++i)
        request[i] =
            i < morix::diag::kElsEchoCommand.size() ? morix::diag::kElsEchoCommand[i] : pattern[i % sizeof pattern];
}

// A name the fabric lists as one of its elements is reached at the fabric
// controller; else by node name when the record says so, or by port name.
DESTINATIONADDRESS destination_of(SDMDevice& device, const DiagTestParams& params) {
    DESTINATIONADDRESS address{};
    // This check comes before NodeNameFlag, so a fabric element goes to the fabric controller even
    // when the record asks for node names.
    if (CoreGetDestinationAddressType(&device, params.DestinationPortWWN) == CORE_DESTINATION_FABRIC_CONTROLLER) {
        address.AddressType = SD_ADDRESS_TYPE_PORT_ID;
        std::ranges::copy(kFabricController, address.AddressUsing.PortID);
    } else if (params.NodeNameFlag == 1) {
        address.AddressType = SD_ADDRESS_TYPE_NODE_WWN;
        // DestinationPortWWN holds the name in both remaining cases; the flag alone decides
        // whether its bytes count as a node name or a port name.
        std::memcpy(address.AddressUsing.NodeWWN, params.DestinationPortWWN, kWwnSize);
    } else {
        address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
        std::memcpy(address.AddressUsing.PortWWN, params.DestinationPortWWN, kWwnSize);
    }
    address.LunNumber = 0;
    return address;
}

// Takes its copy of the record after choose_pattern has run, so that Payload shows the pattern
// this very frame carries and not the one before it.
void describe_frame(ElsEchoPingResultEntry& entry, const DiagTestParams& params) {
    std::memcpy(entry.PortName, params.DestinationPortWWN, sizeof entry.PortName);
    std::memcpy(entry.PortId, params.DestinationPortId, sizeof entry.PortId);
    set_outcome(entry, kUnanswered);
    std::memcpy(entry.Payload, params.DataPattern, sizeof entry.Payload);
    // The size asked for the whole test, which can be larger than the frame this entry describes.
    entry.DataSize = static_cast<uint32_t>(params.DataSize);
    // The record keeps the pause between passes in IterationsPerPass; UpdateElsEchoTestParameters
    // puts the interval row there.
    entry.Interval = params.IterationsPerPass;
}

// What came back: the frame as it was sent, or anything else.
FrameOutcome judge_answer(const FrameBuffers& buffers, uint32_t answer_length) {
    return morix::diag::echoed_intact(buffers.request(), buffers.answer(), answer_length) ? kEchoed : kBadAnswer;
}

// Sends one frame and records what it did in `entry`.
void send_frame(SDMDevice& device, const DESTINATIONADDRESS& destination, FrameBuffers& buffers,
                ElsEchoPingResultEntry& entry) {
    const std::span<uint8_t> request = buffers.request();
    auto size = static_cast<uint32_t>(request.size());
    // Goes in as the room in the answer buffer and is read back as the answer's length, which
    // judge_answer then uses.
    uint32_t answer_length = size;
    // The call takes a pointer to a modifiable address, so it gets a copy; the caller's address
    // serves the later frames unchanged.
    DESTINATIONADDRESS address = destination;
    // The two clock readings enclose nothing but the call, so writing the request and checking the
    // answer do not count as response time. A steady clock keeps changes of the system time out of
    // the difference.
    const std::int64_t before = brenik::timeseam::steady_ns();
    const SDStatusCode status = CoreSendElsEcho(device.DeviceHandle, 0, &address, request.data(), size,
                                                buffers.answer().data(), &answer_length);
    const std::int64_t after = brenik::timeseam::steady_ns();
    ++entry.FramesSent;
    // The entry comes zeroed and serves one frame, so the sum is this frame's length alone.
    entry.ResponseLength += answer_length + kCommandWordSize;
    if (status != SD_ERR_NONE) {
        // The name is already in the entry because describe_frame runs before the send.
        const morix::ColonWwn name = morix::colon_wwn(entry.PortName);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "DiagnosticsElsEchoPingTest: Unable to send ELS Echo ping to destination (%s)!", name.data());
        set_outcome(entry, kNotSent);
        g_bDiagErr = 1;
    } else {
        ++entry.FramesReceived;
        const FrameOutcome outcome = judge_answer(buffers, answer_length);
        set_outcome(entry, outcome);
        // A changed echo is a failure the on-error action acts on.
        if (outcome.status != 0) g_bDiagErr = 1;
    }
    // The integer division comes before the conversion, so the time is in whole milliseconds:
    // 12,700,000 ns gives 12 and is displayed as 12.00.
    entry.ResponseTime = static_cast<float>((after - before) / 1'000'000);
}

// One frame: its entry appended at `tail` (which then moves on) unless the
// entry cannot be had.
void run_frame(SDMDevice& device, DiagTestParams& params, const DESTINATIONADDRESS& destination, FrameBuffers& buffers,
               uint32_t sequence, ElsEchoPingResultEntry**& tail) {
    // The block owns the entry until release() hands it to the list, so leaving early frees it.
    morix::CoreBlock<ElsEchoPingResultEntry> entry(
        static_cast<ElsEchoPingResultEntry*>(CoreZMalloc(sizeof(ElsEchoPingResultEntry))));
    if (!entry) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DiagnosticsLoopBackTest: Unable to allocate memory!");
        g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY;
        // The tail stays where it was, so the next frame can still append. If no frame of the test
        // gets an entry and the list was empty, run_test returns null and run_pass ends the run
        // with the result set here.
        return;
    }
    set_outcome(*entry, kNotRun);
    // Has to come before write_request and describe_frame, which both read DataPattern.
    choose_pattern(params);
    if (buffers.ready()) {
        write_request(buffers.request(), params.DataPattern);
        // Has to come before send_frame, which would otherwise have its outcome overwritten by the
        // unanswered one.
        describe_frame(*entry, params);
        send_frame(device, destination, buffers, *entry);
        entry->Sequence = sequence;
    } else {
        // The entry still joins the list, so the lost frame appears in the display and counts as
        // failed. In a console run that count then replaces the g_iDiagResult set below.
        set_outcome(*entry, kNoMemory);
        g_iDiagResult = MORIX_TOOL_OUT_OF_MEMORY;
    }
    *tail = entry.release();
    // Next is null in a zeroed entry, so the chain stays terminated after every append.
    tail = &(*tail)->Next;
}

ElsEchoPingResultEntry* run_test(SDMDevice* device, DiagTestParams* params) {
    if (device == nullptr || params == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DiagnosticsLoopBackTest: Invalid parameters!");
        g_iDiagResult = MORIX_DIAG_PARAM_ERROR;
        return nullptr;
    }
    // A negative size becomes 0 and a large one is cut to a single frame. This is the length of
    // every frame in the test.
    const int32_t payload = std::clamp(params->DataSize, 0, kMaxPayload);
    // The number of full frames that fit in the size, but at least one: a size of 0 or below a
    // full frame still sends one, and twice the full frame size sends two.
    const uint32_t frames = std::max<uint32_t>(static_cast<uint32_t>(std::max(params->DataSize, 0) / kMaxPayload), 1);
    FrameBuffers buffers(static_cast<std::size_t>(payload));
    const DESTINATIONADDRESS destination = destination_of(*device, *params);
    // Appends behind whatever results are still listed. The list returned starts at the global
    // head, so results of an earlier call that were not freed come back in front of the new ones.
    ElsEchoPingResultEntry** tail = end_link(gDiagElsEchoPingResultList);
    // The state is read before each frame, so an abort takes effect between frames and not inside
    // an exchange. A caller that enters with kStateEnded set gets no frame sent at all.
    for (uint32_t frame = 1; frame <= frames && g_DiagState.load() != kStateEnded; ++frame)
        run_frame(*device, *params, destination, buffers, frame, tail);
    return gDiagElsEchoPingResultList;
}

// ---- The display ----------------------------------------------------------------

void show_result_line(const ElsEchoPingResultEntry& entry) {
    // Trim changes its argument, so it works on a local copy and the const entry keeps its text,
    // such as "Error " with its closing blank.
    char message[sizeof entry.Message];
    copy_terminated(field_text(entry.Message), message, sizeof message);
    Trim(message);
    const morix::ColonWwn name = morix::colon_wwn(entry.PortName);
    zefxDiagnosticsPrint("%s %6u %6u %8u %8u %6.2f ms %s\n", name.data(), entry.Sequence, entry.FramesSent,
                         entry.FramesReceived, entry.ResponseLength, static_cast<double>(entry.ResponseTime), message);
    // The pattern goes to the debug log only; the console table has no column for it.
    const morix::ColonWwn payload = morix::colon_wwn(entry.Payload);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Payload: %s", payload.data());
}

// Every frame that did not come back as sent is a diagnostics error; the
// result follows the errors counted so far.
void count_failed_frames(const ElsEchoPingResultEntry* results) {
    // The total grows across the passes of a run and run_console clears it. If pass 1 has one
    // failed frame and pass 2 has none, the total is still 1 after pass 2, and that pass too
    // results in MORIX_DIAG_TEST_ERROR.
    for (const ElsEchoPingResultEntry* entry = results; entry != nullptr; entry = entry->Next)
        if (entry->Status != 0) ++g_iDiagTotalErrors;
    g_iDiagResult = g_iDiagTotalErrors >= 1 ? MORIX_DIAG_TEST_ERROR : 0;
}

// ---- The console run -------------------------------------------------------------

void log_connection(const SDMDevice& device) {
    // Affects the log only; an unknown mode does not keep the test from running.
    switch (device.DevicePortProperty.ConnectionMode) {
    case kPointToPoint: TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: P2P Connection.", kRunName); break;
    case kLoop: TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Loop Connection.", kRunName); break;
    default: TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unknown Connection!", kRunName); break;
    }
}

// The destination of the run: the first listed one (the attached switch
// when it names none), or the attached switch without a list. False when a
// listed destination stays without a name.
bool choose_destination(SDMDevice& device, DiagTestParams& params) {
    // Only the first entry counts, and only its name: size, count and interval of the run come
    // from the echo table by way of UpdateElsEchoTestParameters.
    ElsEchoPingDestEntry* listed = gDiagElsEchoPingList;
    if (listed == nullptr) {
        CoreGetAttachedSwitchFabricWWN(&device, params.DestinationPortWWN, sizeof params.DestinationPortWWN);
        return true;
    }
    // The switch's name is written into the list entry itself, so later searches find that entry
    // under its new name.
    if (is_zero_wwn(listed->PortName))
        CoreGetAttachedSwitchFabricWWN(&device, listed->PortName, sizeof listed->PortName);
    // Tests the name again rather than the status of the lookup: what matters is whether the entry
    // has a name now.
    if (is_zero_wwn(listed->PortName)) return false;
    const SDMTarget* target = FindTargetInTargetListByWWPN(&device, listed->PortName);
    // A destination that is not among the adapter's targets is still tested, under the name as
    // listed.
    const uint8_t* name = target != nullptr ? target->DiscTargetProperty.PortWWN : listed->PortName;
    std::memcpy(params.DestinationPortWWN, name, sizeof params.DestinationPortWWN);
    return true;
}

enum class PassEnd { next, stop };

// One test and what follows it: the display, the on-error action and the
// abort key. `result` takes the pass's result.
PassEnd run_pass(SDMDevice& device, DiagTestParams& params, const morix::diag::AbortKeyPoll& keys, uint32_t& result) {
    const ElsEchoPingResultEntry* results = DiagnosticsElsEchoPingTest(&device, nullptr, &params);
    // No list means no entry could be made or the test did not start. The reason is read from
    // g_iDiagResult, where run_test and run_frame leave it.
    if (results == nullptr) {
        result = static_cast<uint32_t>(g_iDiagResult);
        morix::diag::show_run_message(kNoTest);
        g_DiagState.store(kStateEnded);
        return PassEnd::stop;
    }
    // Both branches count the failed frames, because the print function does so after its last
    // line. Counting here as well for the console would double the total.
    if (morix::diag::xml_output())
        count_failed_frames(results);
    else
        PrintDiagnosticsElsEchoPingTestResult(&device, results);
    // Has to follow the display and the count, which read the list, and precede the next pass,
    // which would otherwise append to these results and count them again.
    FreeDiagnosticsElsEchoPingTestResultList();
    ++g_TotalRun;
    // Read only after the count has set g_iDiagResult for this pass.
    result = static_cast<uint32_t>(g_iDiagResult);
    bool stop = morix::diag::apply_on_error(params);
    // Polled even when the on-error action already asks to stop, so a pressed key still marks the
    // state as ended.
    if (keys.pressed()) {
        g_DiagState.store(kStateEnded);
        stop = true;
    }
    return stop ? PassEnd::stop : PassEnd::next;
}

// Counted, or until stopped; the interval follows every pass that leaves
// the run going, the last counted one too.
uint32_t run_passes(SDMDevice& device, DiagTestParams& params, const morix::diag::AbortKeyPoll& keys) {
    // Remains 0 if the state is already ended before the first pass.
    uint32_t result = 0;
    const bool continuous = params.Continuous != 0;
    // With TestCount 3 and no stop, passes 1, 2 and 3 run and three sleeps follow. A TestCount of
    // 0 would run nothing by itself; UpdateElsEchoTestParameters turns it into Continuous.
    for (uint32_t pass = 1; continuous || pass <= params.TestCount; ++pass) {
        // Catches an abort that arrived while the loop was sleeping, before another test begins.
        if (g_DiagState.load() == kStateEnded) break;
        if (run_pass(device, params, keys, result) == PassEnd::stop) break;
        OSSSleep(params.IterationsPerPass);
    }
    return result;
}

// Used only before the state is set to running and the key poll exists, so these exits have
// neither to undo. The status returned and g_iDiagResult agree.
uint32_t fail_run(const char* message, uint32_t status) {
    morix::diag::show_run_message(message);
    g_iDiagResult = static_cast<int32_t>(status);
    return status;
}

uint32_t run_console(SDMDevice* device) {
    // The globals are cleared ahead of the first check, so even a run that fails at once leaves no
    // counts from the run before it.
    g_TotalRun = 0;
    g_bDiagErr = 0;
    // The run's result tells of its own frames, not of an earlier test's.
    g_iDiagTotalErrors = 0;
    if (device == nullptr) return fail_run(morix::kAdapterNotFoundText, MORIX_TOOL_ADAPTER_NOT_FOUND);
    if (device->DeviceStatusFlags != 0) return fail_run(kLinkDown, MORIX_ECHO_LINK_DOWN);
    log_connection(*device);
    // The record has to start zeroed: UpdateElsEchoTestParameters sets Continuous and
    // DataIntegrityCheck but does not clear them.
    morix::CoreBlock<DiagTestParams> params(static_cast<DiagTestParams*>(CoreZMalloc(sizeof(DiagTestParams))));
    if (!params) return fail_run(kNoParameters, MORIX_TOOL_OUT_OF_MEMORY);
    if (!choose_destination(*device, *params)) return fail_run(kNoDestinationWwpn, kNoDestination);

    PrintUserDiagnosticsData();
    UpdateElsEchoTestParameters(device, params.get(), DIAG_KIND_ELS_ECHO);
    PrintDiagnosticsDataParams(device, params.get(), DIAG_KIND_ELS_ECHO);
    // Must come before run_passes, because the last run left kStateEnded behind and the loop would
    // stop before its first pass.
    g_DiagState.store(kStateRunning);
    // Made before the first pass and kept until the run returns, so that one poll serves all
    // passes.
    const morix::diag::AbortKeyPoll keys(kRunName);
    const std::time_t started = brenik::timeseam::now();
    const uint32_t result = run_passes(*device, *params, keys);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "\n%s: Finished %d iterations in %.0f second(s)...", kRunName, g_TotalRun,
                   std::difftime(brenik::timeseam::now(), started));
    params.reset();
    zefxPrint("\n");
    g_DiagState.store(kStateEnded);
    // Each displayed pass has already freed its results; this clears whatever a run that ended
    // otherwise may have left.
    FreeDiagnosticsElsEchoPingTestResultList();
    morix::diag::restore_console_mode();
    return result;
}

// The run's status does not go out through the thread's return value. Unlike RunEchoPingTest, this
// worker leaves the destination list in place.
void* echo_worker(void* device) {
    StartAdapterDiagnosticsEchoPingTest(static_cast<SDMDevice*>(device));
    return nullptr;
}

const morix::diag::CreatorRow kEchoCreator{
    .name = kCreatorName,
    .worker = echo_worker,
    .returns = morix::diag::CreatorReturn::diag_state,
    .diagnostics = true,
};

}  // namespace

extern "C" {

// Head of the destinations in the order they were added. The list owns its entries and gives them
// back with CoreFree.
ElsEchoPingDestEntry* gDiagElsEchoPingList = nullptr;
// Head of the results in the order the frames ran. Test, display and freeing all share it, so one
// test at a time can use it.
ElsEchoPingResultEntry* gDiagElsEchoPingResultList = nullptr;

// A null name or ID leaves zeros in the entry, and choose_destination takes a zero name to mean
// the attached switch.
uint32_t AddDiagnosticsElsEchoPingDestList(const uint8_t* portName, const uint8_t* portId, uint32_t interval,
                                           uint32_t size, uint32_t count) {
    auto* entry = static_cast<ElsEchoPingDestEntry*>(CoreZMalloc(sizeof(ElsEchoPingDestEntry)));
    if (entry == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    if (portName != nullptr) std::memcpy(entry->PortName, portName, sizeof entry->PortName);
    if (portId != nullptr) std::memcpy(entry->PortId, portId, sizeof entry->PortId);
    // Keeps the low byte only: an interval of 300 is stored as 300 - 256 = 44.
    entry->Interval = interval & 0xFF;
    entry->PayloadSize = size;
    entry->Count = count;
    return AddDiagnosticsElsEchoPingTestList(entry);
}

// Takes over the entry, which must come from the Core allocator because deletion uses CoreFree,
// and whose Next must be null to end the chain. Names are not compared, so duplicates are
// accepted.
uint32_t AddDiagnosticsElsEchoPingTestList(ElsEchoPingDestEntry* entry) {
    if (entry == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddDiagnosticsElsEchoPingTestList: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    *end_link(gDiagElsEchoPingList) = entry;
    return 0;
}

ElsEchoPingDestEntry* GetDiagnosticsElsEchoPingList(void) { return gDiagElsEchoPingList; }

// The entry returned still belongs to the list; it must not be freed and is gone once the list is.
ElsEchoPingDestEntry* FindDestTargetInDiagnosticsList(SDMDevice* /*adapter*/, const uint8_t* portName) {
    if (portName == nullptr) return nullptr;
    return *link_of(portName);
}

// Looks the entry up by its PortName and copies the settings only. PortId and the link stay as
// listed, the caller keeps its own entry, and an unlisted name changes nothing.
void UpdateEntryInDestinationTargetList(SDMDevice* /*adapter*/, const ElsEchoPingDestEntry* entry) {
    if (entry == nullptr) return;
    ElsEchoPingDestEntry* listed = *link_of(entry->PortName);
    if (listed == nullptr) return;
    listed->PayloadSize = entry->PayloadSize;
    listed->Interval = entry->Interval;
    listed->Count = entry->Count;
    listed->Flag = entry->Flag;
}

void DeletEntryInDiagnosticsList(const uint8_t* portName) {
    if (portName == nullptr) return;
    ElsEchoPingDestEntry** link = link_of(portName);
    if (*link == nullptr) {
        const morix::ColonWwn name = morix::colon_wwn(portName);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeletEntryInDiagnosticsList: Target %s not found!", name.data());
        return;
    }
    // The entry is remembered before the link is turned past it, and freed last, since its Next is
    // still needed for the new link. Of several entries with the same name only the first goes.
    ElsEchoPingDestEntry* found = *link;
    *link = found->Next;
    CoreFree(found);
}

void FreeDiagnosticsElsEchoPingList(void) { morix::free_chain(gDiagElsEchoPingList, &ElsEchoPingDestEntry::Next); }

// Any pointer obtained from DiagnosticsElsEchoPingTest is invalid after this call.
void FreeDiagnosticsElsEchoPingTestResultList(void) {
    morix::free_chain(gDiagElsEchoPingResultList, &ElsEchoPingResultEntry::Next);
}

// Gives the row's index, or a negative number for a name that is no echo parameter.
int32_t ValidateDiagnosticsElsEchoPingParamName(const char* name) { return morix::diag::echo_row(name); }

// An unknown name or a null value is dropped without a message, so a caller that has to report one
// should validate the name first.
void AddUserDiagnosticsElsEchoPingData(const char* name, const char* value) {
    const int row = morix::diag::echo_row(name);
    if (row < 0 || value == nullptr) return;
    morix::diag::store_row_value(UserDiagnosticsElsEchoParam[row], value);
}

int32_t GetUserDiagnosticsElsEchoParamValue(const char* name) {
    const int row = morix::diag::echo_row(name);
    return row < 0 ? -1 : morix::diag::row_value(echo_entry(row));
}

// The name must also equal the row's Alias. The buffer needs DIAG_PARAM_VALUE_SIZE bytes, and the
// return value is the text's length, at most one less than that; -1 means nothing was written.
int32_t GetUserDiagnosticsElsEchoParamStr(const char* name, char* out) {
    const int row = morix::diag::echo_row(name);
    if (row < 0 || out == nullptr || striscmp(name, echo_entry(row).Alias) != 0) return -1;
    const std::string_view value = field_text(echo_entry(row).Value);
    copy_terminated(value, out, DIAG_PARAM_VALUE_SIZE);
    return static_cast<int32_t>(std::min<std::size_t>(value.size(), DIAG_PARAM_VALUE_SIZE - 1));
}

void UpdateElsEchoTestParameters(SDMDevice* device, DiagTestParams* params, uint32_t /*kind*/) {
    if (params == nullptr) return;
    if (device != nullptr) params->AdapterInstance = device->DeviceNumber;
    morix::diag::convert_pattern_text(*params, echo_entry(kRowPattern).Value);
    // Only the upper end is limited here: 5000 becomes 2048, while a negative value passes through
    // and is raised to 0 in run_test.
    params->DataSize = std::min(morix::diag::row_value(echo_entry(kRowSize)), kMaxDataSize);
    params->TestCount = echo_value(kRowCount);
    params->IterationsPerPass = echo_value(kRowInterval);
    params->OnErrorAction = echo_value(kRowOnError);
    params->LoopbackType = echo_value(kRowType);
    if (params->LoopbackType == kEchoType) params->DataIntegrityCheck = 1;
    // A count of 0 asks for a run without end. The flag is only ever set, so a record reused with
    // a count of 5 afterwards would still be continuous.
    if (params->TestCount == 0) params->Continuous = 1;
}

// The destination argument is ignored; the frames go to the name in the record. The list returned
// belongs to the global head and is released with FreeDiagnosticsElsEchoPingTestResultList.
ElsEchoPingResultEntry* DiagnosticsElsEchoPingTest(SDMDevice* device, void* /*destination*/, DiagTestParams* params) {
    return morix::at_c_boundary<morix::NullOutcomes<ElsEchoPingResultEntry>>([&] { return run_test(device, params); });
}

// Does more than print: it adds the failed frames to g_iDiagTotalErrors and sets g_iDiagResult, so
// printing the same list twice counts its failures twice.
void PrintDiagnosticsElsEchoPingTestResult(SDMDevice* /*device*/, const ElsEchoPingResultEntry* results) {
    if (results == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        for (const std::string_view line : kResultHeader)
            zefxPrint("%.*s\n", static_cast<int>(line.size()), line.data());
        for (const ElsEchoPingResultEntry* entry = results; entry != nullptr; entry = entry->Next)
            show_result_line(*entry);
        count_failed_frames(results);
    });
}

// The name is fetched into a local array first, so `out` keeps its content when the lookup fails.
// A null `out` asks for the status alone; otherwise it needs kWwnSize bytes.
int GetSwitchWWN(SDMDevice* device, uint8_t* out, uint32_t type) {
    if (device == nullptr) return static_cast<int>(kNoDestination);
    std::array<uint8_t, kWwnSize> name{};
    int status = 0;
    switch (type) {
    case 0: status = CoreGetPrincipalFabricWWN(device, name.data(), kWwnSize); break;
    case 1: status = CoreGetAdjacentFabricWWN(device, name.data(), kWwnSize); break;
    default: status = CoreGetAttachedSwitchFabricWWN(device, name.data(), kWwnSize); break;
    }
    if (status == 0 && out != nullptr) std::ranges::copy(name, out);
    return status;
}

uint32_t StartAdapterDiagnosticsEchoPingTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return run_console(device); });
}

uint32_t RunEchoPingTest(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RunEchoPingTest: Running Els Echo test ...");
    const uint32_t result = StartAdapterDiagnosticsEchoPingTest(device);
    // The destinations serve one run, whatever its result. Without a new list the next run goes to
    // the attached switch. The early return for a null device leaves the list alone.
    FreeDiagnosticsElsEchoPingList();
    return result;
}

uint32_t CreateEchoElsPingThreadTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const int result = morix::diag::run_creator(kEchoCreator, device);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit %d", kCreatorName, result);
        return static_cast<uint32_t>(result);
    });
}

}  // extern "C"

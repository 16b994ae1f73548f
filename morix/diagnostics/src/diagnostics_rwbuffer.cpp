// The read/write buffer test: for every target of an adapter port that is
// present and not excluded, WRITE BUFFER and READ BUFFER cycles with the
// data compared, and the target's link counters read before and after; one
// result entry per target in the process-wide result list, whose operations
// (and the entry's outcomes) the FC ping and CT tests share.
#include "diagnostics_rwbuffer.h"

#include "coreutil_internal.h"
#include "diagnostics_exclusion.h"
#include "diagnostics_patterns.h"
#include "field_text.h"
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagrwbuffer.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix_boundary.h"
#include "target_commands.h"
#include "target_discovery.h"
#include "targetmatch.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_scsi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace morix::diag {
namespace {

using inventory::copy_terminated;
using inventory::format_message;
using inventory::same_port_id;
using inventory::same_wwn;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr const char* kTestName = "DiagnosticsReadWriteBufferTest";

// This replaces a DataSize below 1 and is not a lower bound: a caller's size of 5 is kept as 5,
// while 0 or -3 becomes 8.
constexpr std::int32_t kSmallestDataSize = 8;
constexpr std::uint32_t kContinuousCommands = 100;
constexpr std::uint32_t kOnErrorLoop = 2;
constexpr std::uint32_t kRandomPattern = static_cast<std::uint32_t>(PatternKind::Random);
constexpr std::uint32_t kCustomPattern = static_cast<std::uint32_t>(PatternKind::Custom);

constexpr std::int32_t kStateAborted = 1;     // g_DiagState
constexpr std::uint16_t kTargetOnline = 0x2;  // TargetAgentFlags
constexpr std::uint32_t kTargetReady = 0x1;   // TargetFlags
constexpr std::uint16_t kNoLoopId = 0xFFFF;
constexpr SDStatusCode kDeviceRemoved = 0x2000006Fu;  // "Firmware mailbox failed"

// Status texts are cleared over this many characters before a new one.
constexpr std::size_t kStatusTextCleared = 64;

// The outcomes of a target's test: status, status text, message (its
// values are given by the outcome's kind of message) and result code.
enum class MessageValues { none, counters, status, port_name, port_name_and_status };
// One row holds everything record_outcome writes for an outcome. The conversions in `message` must
// match, in order and type, the arguments that outcome_message passes for `values`, because the
// text is used as a format string at run time.
struct OutcomeRow {
    TargetOutcome outcome;
    std::int32_t status;
    const char* status_text;
    const char* message;
    MessageValues values;
    std::uint32_t result_code;
};
constexpr std::uint32_t kFailed = MORIX_DIAG_TEST_ERROR;
// Each TargetOutcome that is recorded needs exactly one row here, and the array length must be
// raised with a new row. Status alone does not tell a pass: success, not_present and aborted all
// carry 0, and only the result code separates them.
constexpr std::array<OutcomeRow, 13> kOutcomes{{
    {TargetOutcome::success, 0, "Success", "", MessageValues::none, 0},
    {TargetOutcome::link_errors, -12, "Error ", "\tLnkFailure: %d SyncLoss: %d SignalLoss: %d InvalidCRC: %d\n",
     MessageValues::counters, kFailed},
    {TargetOutcome::miscompare, -7, "Data mis-compare", "Data mis-compare occurred", MessageValues::none,
     MORIX_DIAG_MISCOMPARE},
    {TargetOutcome::capability_clear, -1, "R/W Buffer not supported",
     "Cmd READ/WRITE DATA_BUFF is unsupported on target", MessageValues::none, kFailed},
    {TargetOutcome::write_unsupported, -1, "R/W Buffer not supported",
     "SCSI Cmd WRITE_DATA_BUFF is not supported on target", MessageValues::none, kFailed},
    {TargetOutcome::read_unsupported, -1, "R/W Buffer not supported",
     "DiagRWBufferTest: SCSI Cmd READ_DATA_BUFF is not supported on target", MessageValues::none, kFailed},
    {TargetOutcome::pretest_counters_failed, -11, "Get link stats failed",
     "Unable to query target for pre-test link status (0x%x) (%s)", MessageValues::status, kFailed},
    {TargetOutcome::posttest_counters_failed, -11, "Failed",
     "Unable to query target for post-test link status (0x%x) (%s)", MessageValues::status, kFailed},
    {TargetOutcome::device_removed, -11, "Device has been removed", "Device has been removed (0x%x) (%s)",
     MessageValues::status, kFailed},
    {TargetOutcome::write_failed, -14, "Write buffer failed",
     "Unable to send Pass-Thru WRITE_DATA_BUFF on target (0x%x) (%s)", MessageValues::status, kFailed},
    {TargetOutcome::read_failed, -13, "Read buffer failed ",
     "Unable to send Pass-Thru READ_DATA_BUFF on target (%s) (0x%x) (%s)", MessageValues::port_name_and_status,
     kFailed},
    {TargetOutcome::not_present, 0, "Unknown/Device not present", "Target (%s) not present. Skipping...",
     MessageValues::port_name, MORIX_DIAG_TARGET_NOT_PRESENT},
    // The abort is no pass: what the cycles would have found is not known.
    {TargetOutcome::aborted, 0, "Aborted", "", MessageValues::none, kFailed},
}};

// There is no fallback for an outcome without a row: find_if would then give end(), which must not
// be dereferenced.
const OutcomeRow& outcome_row(TargetOutcome outcome) {
    return *std::find_if(kOutcomes.begin(), kOutcomes.end(),
                         [&](const OutcomeRow& row) { return row.outcome == outcome; });
}

// The outcome's message with its values.
std::string outcome_message(const OutcomeRow& row, const MORIX_ReadWriteBufferTestResult& entry, std::uint32_t status) {
    // Values come from the entry as it stands at this moment, so counters and port name have to be
    // in place before the outcome is recorded. A message of kind `none` is returned as written,
    // without any formatting.
    switch (row.values) {
    case MessageValues::none: break;
    case MessageValues::counters:
        return format_message(row.message, entry.LinkFailureCount, entry.LossOfSyncCount, entry.LossOfSignalCount,
                              entry.InvalidCRCCount);
    case MessageValues::status: return format_message(row.message, status, SDGetErrorString(status));
    case MessageValues::port_name: return format_message(row.message, colon_wwn(entry.PortName).data());
    case MessageValues::port_name_and_status:
        return format_message(row.message, colon_wwn(entry.PortName).data(), status, SDGetErrorString(status));
    }
    return row.message;
}

// Gives the loop id when the target has one, otherwise the three PortID bytes packed high byte
// first: 01:02:03 becomes 0x010203.
std::uint32_t port_or_loop_id(const SDMTarget& target) {
    if (target.TargetLoopID != kNoLoopId) return target.TargetLoopID;
    const std::uint8_t* id = target.DiscTargetProperty.PortID;
    return static_cast<std::uint32_t>(id[0]) << 16 | static_cast<std::uint32_t>(id[1]) << 8 | id[2];
}

// Port name, node name and port id must all agree, so the same port seen again under a new port id
// counts as a different target.
bool same_target(const MORIX_ReadWriteBufferTestResult& a, const MORIX_ReadWriteBufferTestResult& b) {
    return same_wwn(a.PortName, b.PortName) && same_wwn(a.NodeName, b.NodeName) && same_port_id(a.PortId, b.PortId);
}

void log_entry(const char* what, const MORIX_ReadWriteBufferTestResult& entry) {
    TUVOLogMessage(kDebug, "AddEntryToRWBufferTestResultList: %s %s", what, colon_wwn(entry.PortName).data());
}

// Copies `entry`'s findings into its listed twin.
void update_twin(MORIX_ReadWriteBufferTestResult& twin, const MORIX_ReadWriteBufferTestResult& entry) {
    // Only the status and the five counts are carried over. The twin's texts, result code and data
    // bytes stay as they were, as does its place in the list.
    twin.Status = entry.Status;
    twin.MisCompareCount = entry.MisCompareCount;
    twin.LinkFailureCount = entry.LinkFailureCount;
    twin.LossOfSyncCount = entry.LossOfSyncCount;
    twin.LossOfSignalCount = entry.LossOfSignalCount;
    twin.InvalidCRCCount = entry.InvalidCRCCount;
    TUVOLogMessage(kDebug,
                   "AddEntryToRWBufferTestResultList: Updating %s (%02x:%02x:%02x) LnkFailure: %d SyncLoss: %d "
                   "SignalLoss: %d InvalidCRC: %d",
                   colon_wwn(twin.PortName).data(), twin.PortId[0], twin.PortId[1], twin.PortId[2],
                   twin.LinkFailureCount, twin.LossOfSyncCount, twin.LossOfSignalCount, twin.InvalidCRCCount);
}

// ---- one target's cycles ---------------------------------------------------------------

constexpr std::uint8_t kWriteBuffer = 0x3B;
constexpr std::uint8_t kReadBuffer = 0x3C;
// In data mode the buffer bytes travel without a header, so what READ BUFFER returns can be
// compared with the sent bytes from offset 0.
constexpr std::uint8_t kDataMode = 0x02;
constexpr std::size_t kCdbSize = 10;
constexpr std::size_t kLengthByte = 8;
constexpr std::uint8_t kIllegalRequest = 5;
constexpr std::size_t kWordSize = 8;
// log_words reads whole words, so a size of 121 touches bytes 120 to 127. That ends exactly at a
// 128-byte limit, but would run past one that is not a multiple of 8.
static_assert(kMaxTargetData % kWordSize == 0, "the logged words stay inside the buffers");

using Cdb = std::array<std::uint8_t, kCdbSize>;
using inventory::SenseBuffer;

// Buffer id 0, offset 0: the length fits byte 8 since it is at most 128.
Cdb buffer_cdb(std::uint8_t opcode, std::size_t size) {
    Cdb cdb{};
    cdb[0] = opcode;
    cdb[1] = kDataMode;
    // The CDB's length field spans bytes 6 to 8, high byte first, and only the last is filled. A
    // limit above 255 would need the other two as well, since this cast keeps just the low 8 bits.
    cdb[kLengthByte] = static_cast<std::uint8_t>(size);
    return cdb;
}

bool illegal_request(SDStatusCode status, const SenseBuffer& sense) {
    // The status is tested first because the sense bytes describe this command only when the
    // target answered with a check condition.
    return status == SD_ERR_SCSI_CHECK_CONDITION && inventory::sense_of(sense).key == kIllegalRequest;
}

// Every 8-byte word that holds some of the first `size` bytes, whole.
void log_words(const char* which, const SendBuffer& bytes, std::size_t size) {
    // A size of 12 logs words 0 and 1, so the second line also shows four bytes that lie beyond
    // the compared data.
    for (std::size_t word = 0; word * kWordSize < size; ++word) {
        const std::uint8_t* b = bytes.data() + word * kWordSize;
        TUVOLogMessage(kDebug, "*** %s Test Pattern %d *** (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)", which,
                       static_cast<int>(word), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    }
}

// One target under test: its entry and what its cycles send.
class TargetCycles {
public:
    // The object keeps references to everything but the size and the address, so the adapter,
    // target, entry and send buffer must outlive it. The address is built once from the port name
    // and serves every command of the run.
    TargetCycles(SDMDevice& adapter, SDMTarget& target, MORIX_ReadWriteBufferTestResult& entry, const SendBuffer& sent,
                 std::size_t size)
        : adapter_(adapter),
          target_(target),
          entry_(entry),
          sent_(sent),
          size_(size),
          address_(inventory::port_name_destination(target, 0)) {}

    // `failed` means the outcome is already recorded in the entry. The other two leave the
    // recording to finish_target, which has to read the counters first.
    enum class End { all_run, aborted, failed };

    End run(std::uint32_t cycles) {
        // With a cycle count of 0 the loop ends at once with all_run, and the target is then
        // judged by its link counters alone.
        for (std::uint32_t cycle = 0; cycle < cycles; ++cycle) {
            // The abort is looked at only between cycles, so a write that went through is still
            // followed by its read and comparison.
            if (g_DiagState.load() == kStateAborted) return End::aborted;
            if (!write() || !read()) return End::failed;
        }
        return End::all_run;
    }

private:
    // The library only reads the data out.
    SDStatusCode send(Cdb cdb, const void* out, void* in, SenseBuffer& sense) {
        // Each call passes one data pointer and leaves the other null. The null side gets length
        // 0, which is what sets the direction of the transfer.
        const auto length = static_cast<SD_UINT32>(size_);
        return SDSendScsiPassThruFC(adapter_.DeviceHandle, &address_, cdb.data(), kCdbSize, const_cast<void*>(out),
                                    out != nullptr ? length : 0, in, in != nullptr ? length : 0, sense.data(),
                                    static_cast<SD_UINT32>(sense.size()));
    }

    // The target will not take the buffer commands: later runs skip it
    // until it is discovered again.
    void refuse(TargetOutcome outcome) {
        record_outcome(entry_, outcome);
        // This is the same bit that capable() tests, so a further run in this process ends for
        // this target with capability_clear before any command is sent.
        target_.TargetAbilityFlags &= ~inventory::kAbilityListed;
    }

    bool write() {
        SenseBuffer sense{};
        const SDStatusCode status = send(buffer_cdb(kWriteBuffer, size_), sent_.data(), nullptr, sense);
        // The copy is made before the status is checked, so the entry shows the bytes that were
        // tried even when the write fails.
        std::copy_n(sent_.begin(), size_, entry_.SentData);
        if (status == SD_ERR_NONE) return true;
        if (illegal_request(status, sense))
            refuse(TargetOutcome::write_unsupported);
        else
            record_outcome(entry_, TargetOutcome::write_failed, status);
        return false;
    }

    bool read() {
        SenseBuffer sense{};
        // The buffer starts zeroed for every read, so bytes from an earlier cycle cannot pass for
        // data the target has just returned.
        SendBuffer received{};
        const SDStatusCode status = send(buffer_cdb(kReadBuffer, size_), nullptr, received.data(), sense);
        if (status != SD_ERR_NONE) {
            // The general failure is recorded first. If the sense data shows an illegal request,
            // refuse() below replaces it with read_unsupported, so the order of the two matters.
            record_outcome(entry_, TargetOutcome::read_failed, status);
            if (status == SD_ERR_SCSI_CHECK_CONDITION) {
                const inventory::Sense fields = inventory::sense_of(sense);
                TUVOLogMessage(MESSAGE_TYPE_WARNING, "DiagRWBufferTest: Sense Key:  0x%x, asc:  0x%x, ascq:  0x%x.",
                               fields.key, fields.asc, fields.ascq);
            }
            if (illegal_request(status, sense)) refuse(TargetOutcome::read_unsupported);
            return false;
        }
        compare(received);
        return true;
    }

    // A cycle that read other data counts and keeps what it read; the
    // cycles go on.
    void compare(const SendBuffer& received) {
        // Only the first size_ bytes count. Pattern bytes beyond them in the send buffer were
        // never sent and must not cause a mismatch.
        if (std::memcmp(sent_.data(), received.data(), size_) == 0) return;
        log_words("Send", sent_, size_);
        log_words("Recv", received, size_);
        ++entry_.MisCompareCount;
        // run_test looks at this flag before each following target and then calls
        // hold_failed_pattern.
        g_bDiagErr = 1;
        entry_.MisCompareDataSize = static_cast<std::int32_t>(size_);
        // Each mismatch overwrites the one before, so the entry ends up with the bytes of the last
        // bad cycle, while MisCompareCount covers all of them.
        std::copy_n(received.begin(), size_, entry_.ReceivedData);
    }

    SDMDevice& adapter_;
    SDMTarget& target_;
    MORIX_ReadWriteBufferTestResult& entry_;
    const SendBuffer& sent_;
    std::size_t size_;
    DESTINATIONADDRESS address_;
};

// ---- one target ------------------------------------------------------------------------

struct TestRun {
    SDMDevice& adapter;
    // Not const, because hold_failed_pattern may change the pattern kind while the targets are
    // being worked through.
    DiagTestParams& params;
    const SendBuffer& sent;
    std::uint32_t cycles;
};

bool capable(const SDMTarget& target) { return (target.TargetAbilityFlags & inventory::kAbilityListed) != 0; }

// The counters after the cycles, unless a cycle failed (its outcome is
// recorded); an abort that cut or skipped the cycles leaves no pass behind.
void finish_target(const TestRun& run, const SDMTarget& target, MORIX_ReadWriteBufferTestResult& entry,
                   TargetCycles::End end) {
    // Going on would let judge_counter_increases overwrite the write or read failure with success
    // or link_errors.
    if (end == TargetCycles::End::failed) return;
    STATISTICS after{};
    if (const SDStatusCode status = read_target_counters(run.adapter, target, after); status != SD_ERR_NONE) {
        record_counters_failure(entry, status, false);
        hold_failed_pattern(run.params);
        return;
    }
    // The entry holds the counters read before the cycles.
    subtract_counters(entry, after, entry);
    // This needs the differences, not the raw counters: before the subtraction nearly any target
    // with a history of link errors would be judged as failing.
    judge_counter_increases(entry);
    // Status 0 here can only mean that judge_counter_increases recorded success. Link errors found
    // before the abort (-12) are a real finding and stay.
    if (end == TargetCycles::End::aborted && entry.Status == 0) record_outcome(entry, TargetOutcome::aborted);
}

// The target's entry filled (it is not excluded and has an entry).
void test_target(const TestRun& run, SDMTarget& target, MORIX_ReadWriteBufferTestResult& entry) {
    if (!target_present(target)) {
        record_outcome(entry, TargetOutcome::not_present);
        g_bDiagErr = 1;
        return;
    }
    // Unlike an absent target, one without the capability does not set g_bDiagErr, so it does not
    // by itself affect the pattern kind for later runs.
    if (!capable(target)) {
        record_outcome(entry, TargetOutcome::capability_clear);
        TUVOLogMessage(kDebug, "Debug: Skipping Target (%s) R/W buffer test not supported.",
                       colon_wwn(target.DiscTargetProperty.PortWWN).data());
        return;
    }
    STATISTICS before{};
    if (const SDStatusCode status = read_target_counters(run.adapter, target, before); status != SD_ERR_NONE) {
        record_counters_failure(entry, status, true);
        g_bDiagErr = 1;
        hold_failed_pattern(run.params);
    } else {
        entry.MisCompareCount = 0;
        // The entry's counter fields serve as the baseline during the cycles; finish_target turns
        // them into increases.
        keep_counters(entry, before);
        // The cast relies on prepare_send_buffer having already brought DataSize into the range
        // from 1 to kMaxTargetData.
        TargetCycles cycles(run.adapter, target, entry, run.sent, static_cast<std::size_t>(run.params.DataSize));
        finish_target(run, target, entry, cycles.run(run.cycles));
    }
    // Data that came back wrong outweighs whatever else was found.
    if (entry.MisCompareCount > 0) record_outcome(entry, TargetOutcome::miscompare);
}

// Returns the head of the process-wide list, not just this run's results: entries from earlier
// runs stay in front until the list is deleted. The result is null when nothing was ever added,
// for example when every target is excluded.
MORIX_ReadWriteBufferTestResult* run_test(SDMDevice& adapter, DiagTestParams& params) {
    // This comes first because it corrects params.DataSize, which the cycles use as their transfer
    // length. The buffer is made once, so all targets of a run get the same bytes.
    const SendBuffer sent = prepare_send_buffer(params, kTestName);
    const TestRun run{adapter, params, sent, commands_per_target(params)};
    const std::vector<PortId> port_ids = excluded_port_ids(params);
    for (SDMTarget* target = adapter.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        if (excluded(adapter, *target, port_ids)) continue;
        // The loop never clears the flag, so one error, even one set before this run, applies to
        // every target that follows.
        if (g_bDiagErr != 0) hold_failed_pattern(params);
        MORIX_ReadWriteBufferTestResult* entry = new_target_entry(*target);
        // Running out of memory ends the loop, but the entries of the targets already tested stay
        // listed and are returned.
        if (entry == nullptr) {
            TUVOLogMessage(kDebug, "DiagRWBufferTest: Unable to allocate memory for result statistical information");
            g_bDiagErr = 1;
            break;
        }
        test_target(run, *target, *entry);
        // The entry joins the list only after its test, so the list never shows this target half
        // done. From here on the list owns it.
        append_result(entry);
    }
    return gDiagRWBufferTestResultList;
}

}  // namespace

// ---- what the target-directed tests share ---------------------------------------------

SendBuffer prepare_send_buffer(DiagTestParams& params, std::string_view test) {
    // The corrected size is written back, so the caller can see what was really used: 200 becomes
    // 128, for instance.
    if (params.DataSize > static_cast<std::int32_t>(kMaxTargetData)) {
        params.DataSize = static_cast<std::int32_t>(kMaxTargetData);
        TUVOLogMessage(kDebug, "%.*s: Modified data size to %d (Max)\n", static_cast<int>(test.size()), test.data(),
                       params.DataSize);
    } else if (params.DataSize < 1) {
        params.DataSize = kSmallestDataSize;
    }
    // The chosen pattern is stored in params.DataPattern, where the caller can read it afterwards.
    // For any other kind the pattern the caller put there is used unchanged.
    if (params.PatternKind == kRandomPattern) {
        const auto pattern = draw_random_pattern();
        std::copy(pattern.begin(), pattern.end(), params.DataPattern);
    } else if (params.PatternKind == kCustomPattern) {
        std::memcpy(params.DataPattern, CustomizedDataPattern, sizeof params.DataPattern);
    }
    SendBuffer buffer{};
    // Whole patterns are copied, so the last copy may reach beyond DataSize. The buffer therefore
    // needs room for DataSize rounded up to a full pattern.
    for (std::size_t at = 0; at < static_cast<std::size_t>(params.DataSize); at += sizeof params.DataPattern)
        std::memcpy(buffer.data() + at, params.DataPattern, sizeof params.DataPattern);
    return buffer;
}

std::uint32_t commands_per_target(const DiagTestParams& params) {
    // A non-zero Continuous makes TestCount irrelevant: one call then runs 100 cycles per target
    // and returns.
    return params.Continuous != 0 ? kContinuousCommands : params.TestCount;
}

bool target_present(const SDMTarget& target) {
    // Both flags are required; a target that is online but not ready is reported as not present.
    return (target.TargetAgentFlags & kTargetOnline) != 0 && (target.TargetFlags & kTargetReady) != 0;
}

void set_status_text(MORIX_ReadWriteBufferTestResult& entry, std::string_view text) {
    // The cleared length is fixed and not taken from the field, so StatusText must never become
    // shorter than 64 characters. Clearing first keeps the tail of a longer old text from
    // remaining behind a shorter new one.
    std::memset(entry.StatusText, 0, kStatusTextCleared);
    copy_terminated(text, entry.StatusText, sizeof entry.StatusText);
}

void hold_failed_pattern(DiagTestParams& params) {
    // The switch does not touch the buffer of the current run, which is already prepared. It makes
    // the next prepare_send_buffer with these parameters take CustomizedDataPattern and not draw a
    // new random pattern.
    if (params.OnErrorAction == kOnErrorLoop && params.PatternKind == kRandomPattern)
        params.PatternKind = kCustomPattern;
}

// The caller owns the entry until it is passed to append_result, and gets null when memory runs
// out.
MORIX_ReadWriteBufferTestResult* new_target_entry(const SDMTarget& target) {
    auto* entry = static_cast<MORIX_ReadWriteBufferTestResult*>(CoreZMalloc(sizeof(MORIX_ReadWriteBufferTestResult)));
    if (entry == nullptr) return nullptr;
    const DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    // The entry starts out as a failure, so a target that never gets an outcome recorded cannot be
    // read as passed.
    entry->ResultCode = MORIX_DIAG_TEST_ERROR;
    entry->PortOrLoopId = port_or_loop_id(target);
    std::memcpy(entry->PortId, property.PortID, sizeof entry->PortId);
    std::memcpy(entry->NodeName, property.NodeWWN, sizeof entry->NodeName);
    std::memcpy(entry->PortName, property.PortWWN, sizeof entry->PortName);
    set_status_text(*entry, "Failed");
    return entry;
}

// Replaces status, status text, result code and message together, so the last call wins. That is
// how a mismatch overrides an earlier success. For link_errors the counter increases must already
// be in the entry, since they are printed into the message here.
void record_outcome(MORIX_ReadWriteBufferTestResult& entry, TargetOutcome outcome, std::uint32_t status) {
    const OutcomeRow& row = outcome_row(outcome);
    entry.Status = row.status;
    set_status_text(entry, row.status_text);
    entry.ResultCode = row.result_code;
    copy_terminated(outcome_message(row, entry, status), entry.Message, sizeof entry.Message);
}

SDStatusCode read_target_counters(const SDMDevice& adapter, const SDMTarget& target, STATISTICS& counters) {
    DESTINATIONADDRESS address = inventory::port_name_destination(target, 0);
    return SDGetPortStatisticsFC(adapter.DeviceHandle, 0, &address, &counters);
}

void keep_counters(MORIX_ReadWriteBufferTestResult& entry, const STATISTICS& counters) {
    // A counter above 0x7FFFFFFF shows as negative in the signed field, but keeps its bits;
    // subtract_counters casts it back before use.
    entry.LinkFailureCount = static_cast<std::int32_t>(counters.LinkFailureCount);
    entry.LossOfSyncCount = static_cast<std::int32_t>(counters.LossOfSyncCount);
    entry.LossOfSignalCount = static_cast<std::int32_t>(counters.LossOfSignalCount);
    entry.InvalidCRCCount = static_cast<std::int32_t>(counters.InvalidCRCCount);
}

void record_counters_failure(MORIX_ReadWriteBufferTestResult& entry, SDStatusCode status, bool before_test) {
    // A removed device is reported as such whether it is noticed before or after the cycles;
    // `before_test` decides only for other statuses.
    const TargetOutcome outcome = status == kDeviceRemoved ? TargetOutcome::device_removed
                                  : before_test            ? TargetOutcome::pretest_counters_failed
                                                           : TargetOutcome::posttest_counters_failed;
    record_outcome(entry, outcome, status);
}

void subtract_counters(MORIX_ReadWriteBufferTestResult& entry, const STATISTICS& after,
                       const MORIX_ReadWriteBufferTestResult& before) {
    const auto increase = [](std::uint32_t now, std::int32_t then) {
        // Subtracting as unsigned gives the right increase even when the counter wrapped in
        // between: from 0xFFFFFFFE to 3 yields 5.
        return static_cast<std::int32_t>(now - static_cast<std::uint32_t>(then));
    };
    // `before` may be the same object as `entry`, as in finish_target. This works because each
    // field is read before it is overwritten and no line uses a field set by another.
    entry.LinkFailureCount = increase(after.LinkFailureCount, before.LinkFailureCount);
    entry.LossOfSyncCount = increase(after.LossOfSyncCount, before.LossOfSyncCount);
    entry.LossOfSignalCount = increase(after.LossOfSignalCount, before.LossOfSignalCount);
    entry.InvalidCRCCount = increase(after.InvalidCRCCount, before.InvalidCRCCount);
}

void judge_counter_increases(MORIX_ReadWriteBufferTestResult& entry) {
    // Any difference counts, not only growth: a counter that was reset from 5 to 0 during the test
    // gives -5 and is reported as link errors.
    const bool grew = entry.LinkFailureCount != 0 || entry.LossOfSyncCount != 0 || entry.LossOfSignalCount != 0 ||
                      entry.InvalidCRCCount != 0;
    record_outcome(entry, grew ? TargetOutcome::link_errors : TargetOutcome::success);
}

void append_result(MORIX_ReadWriteBufferTestResult* entry) {
    // Clearing Next makes the entry the new end of the list. An entry that is already listed must
    // not be passed: its followers would be cut off, or, as the last one, it would end up pointing
    // at itself.
    entry->Next = nullptr;
    // Walking the links and not the nodes lets an empty list work without a special case, since
    // the first link is the list head itself.
    MORIX_ReadWriteBufferTestResult** link = &gDiagRWBufferTestResultList;
    while (*link != nullptr) link = &(*link)->Next;
    *link = entry;
}

}  // namespace morix::diag

extern "C" {

// The returned entries belong to the process-wide list and must not be freed one by one;
// DeleteReadWriteBufferTestResultList releases them. Null does not prove an error, as an empty
// list gives it too.
MORIX_ReadWriteBufferTestResult* DiagnosticsReadWriteBufferTest(SDMDevice* device, DiagTestParams* params) {
    if (device == nullptr || params == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<MORIX_ReadWriteBufferTestResult>>(
        [&] { return morix::diag::run_test(*device, *params); });
}

void DeleteReadWriteBufferTestResultList(void) {
    // Entry pointers obtained earlier from the test or from FindEntryRWBufferTestResultList must
    // not be used after this.
    morix::free_chain(gDiagRWBufferTestResultList, &MORIX_ReadWriteBufferTestResult::Next,
                      [](const MORIX_ReadWriteBufferTestResult& entry) {
                          TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                                         "DeleteReadWriteBufferTestResultList: Deallocating R/W Buffer Test entry "
                                         "%02x:%02x:%02x...",
                                         entry.PortId[0], entry.PortId[1], entry.PortId[2]);
                      });
}

// Gives the listed entry itself, not a copy. Repeated runs append without looking for twins, so a
// target can be listed more than once, and the oldest entry is the one found.
MORIX_ReadWriteBufferTestResult* FindEntryRWBufferTestResultList(const MORIX_ReadWriteBufferTestResult* entry) {
    if (entry == nullptr) return nullptr;
    for (MORIX_ReadWriteBufferTestResult* listed = gDiagRWBufferTestResultList; listed != nullptr;
         listed = listed->Next)
        if (morix::diag::same_target(*listed, *entry)) return listed;
    return nullptr;
}

// Ownership depends on the path taken: a new entry is linked in and belongs to the list, while one
// with a twin is only read and stays with the caller. The result is 0 either way, also for null,
// so it does not tell which happened.
int32_t AddEntryToRWBufferTestResultList(MORIX_ReadWriteBufferTestResult* entry) {
    using namespace morix::diag;
    if (entry == nullptr) return 0;
    if (MORIX_ReadWriteBufferTestResult* twin = FindEntryRWBufferTestResultList(entry); twin != nullptr) {
        update_twin(*twin, *entry);
        return 0;
    }
    // Has to be determined before append_result, after which the list is never empty.
    const bool first = gDiagRWBufferTestResultList == nullptr;
    append_result(entry);
    log_entry(first ? "Added (first)" : "Added (Next node)", *entry);
    return 0;
}

}  // extern "C"

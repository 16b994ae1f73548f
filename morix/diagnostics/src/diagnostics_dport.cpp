// The D-Port (diagnostic port) test: the retry loops around the driver
// access library's D-Port entries, the result record both test versions
// fill from the firmware's result data, the display of a run, and the
// command line's console run with its gates and creator.
#include "morix/dporttest.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "dportresult_internal.h"
#include "field_text.h"
#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/bootdeviceselection.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/coreutil.h"
#include "morix/diagglobals.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/xml_diag.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "brenik/timeseam.h"
#include "adapter_texts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace {

using morix::diag::dport_adapter_power_dbm;
using morix::diag::dport_power_dbm;
using morix::diag::dport_refusal_message;
using morix::diag::dport_result_text;
using morix::inventory::field_text;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr const char* kRunName = "StartAdapterDPortDiagnosticsTest";
constexpr const char* kCreatorName = "CreateDPortDiagnosticThreadTest";
constexpr const char* kDisplayName = "DisplayAdapterDPortDiagnosticResult";

// g_DiagState: an abort asked for (or the run ended), and a test running.
constexpr std::int32_t kStateEnded = 1;
// The runs store this when they start and the ended state when they finish. Because an abort
// request uses the same value as a finished run, a reader can't tell the two apart from the state
// alone.
constexpr std::int32_t kStateRunning = 2;

// Library answers the runs tell apart.
constexpr SDStatusCode kSwitchBusy = SD_ERR_DEVICE_BUSY;
// Both failure mappings test for this answer but translate it differently: the first version
// records 79 for it, the second records 3.
constexpr SDStatusCode kSwitchWithoutDport = SD_ERR_INVALID_REQUEST;  // 0x20000073
constexpr SDStatusCode kUnknownCommand = 0x2000006F;
constexpr SDStatusCode kTestFailed = 0x20000115;

// The switch is asked again while it is busy, 5 seconds apart, at most 10
// times in all.
constexpr int kAttempts = 10;
constexpr std::uint32_t kBusyPauseSeconds = 5;

// Result codes of the record.
constexpr std::uint8_t kResultPassed = 1;
constexpr std::uint8_t kResultFailed = 3;
constexpr std::uint8_t kResultRefused = MORIX_DPORT_FAILED;
// Used by the first version only; the second version records the plain failed code for the same
// switch answer.
constexpr std::uint8_t kResultSwitchWithoutDport = 79;
constexpr std::uint8_t kResultNoMemory = MORIX_TOOL_OUT_OF_MEMORY;

// The mailbox words: Mbx1 bit 15 names the switch type, its low nibble the
// test state, bits 6 and 7 the mode; in state "done with error" the low
// nibble of Mbx2 is the reason.
constexpr std::uint16_t kTarvikSwitch = 0x8000;
// For example, Mbx1 0x8042 has bit 15 set (Tarvik), bit 6 set (dynamic mode) and a low nibble of 2
// (done with error), so the low nibble of Mbx2 is then read as the reason.
constexpr std::uint16_t kStateMask = 0x000F;
constexpr std::uint16_t kDynamicMode = 0x0040;
constexpr std::uint16_t kStaticMode = 0x0080;
constexpr std::uint16_t kDoneWithError = 2;
constexpr std::uint16_t kReasonMask = 0x000F;

// The port record's status word of a port already in static diagnostics
// mode, and the bit a test run sets in it.
constexpr std::uint32_t kInDiagnosticsMode = 0x201;
constexpr std::uint32_t kTestRunFlag = 0x1;
constexpr std::uint16_t kLinkDown = 1;            // LinkState2
constexpr std::uint32_t kLastSlowSpeedCode = 21;  // 16 Gb/s is code 22
// The codes are not a contiguous range, as 26 is absent, so dport_chip compares them one by one
// instead of testing bounds.
constexpr std::array<CoreYdqType, 3> kDportChips{24, 25, 27};

// ---- The result data ------------------------------------------------------------

// Where a field of the firmware's result data goes in the record. Values
// are copied as the firmware delivers them (big-endian) and swapped where
// they are shown.
struct DataField {
    // Byte offset inside the Data array of DPORT_DATA or DPORT_DATA_V2, not inside the whole
    // structure with its mailbox words.
    std::size_t at;
    // Number of bytes copied. It has to equal the size of the record member named in the same row,
    // because a larger width would spill into the next member.
    std::size_t width;
    // Comes from offsetof, so the rows follow the record when its members move, while the source
    // offsets are fixed by the firmware's layout.
    std::size_t in_record;
};

// Each row stands alone, so their order has no effect. Bytes that no row names, such as 6 and 7,
// are dropped. Example: {12, 4, SwRoundTripLinkLatency} moves bytes 12 to 15 unswapped, and
// print_link swaps them before printing the latency.
constexpr DataField kFirstVersionFields[] = {
    {0, 4, offsetof(DPortTestResult, SwTotalResponseSize)},
    {4, 1, offsetof(DPortTestResult, SwPort)},
    {5, 1, offsetof(DPortTestResult, SwTestResult)},
    {8, 4, offsetof(DPortTestResult, SwTestCapabilityBitMask)},
    {12, 4, offsetof(DPortTestResult, SwRoundTripLinkLatency)},
    {16, 4, offsetof(DPortTestResult, SwLinkDistance)},
    {20, 1, offsetof(DPortTestResult, SwElectricalLoopbackTestType)},
    {21, 1, offsetof(DPortTestResult, SwElectricalLoopbackTestResult)},
    {22, 2, offsetof(DPortTestResult, SwElectricalLoopbackMeasuredLatency)},
    {24, 1, offsetof(DPortTestResult, SwOpticalLoopbackTestType)},
    {25, 1, offsetof(DPortTestResult, SwOpticalLoopbackTestResult)},
    {26, 2, offsetof(DPortTestResult, SwOpticalLoopbackTestMeasuredLatency)},
    {28, 1, offsetof(DPortTestResult, SwLinkTrafficTestType)},
    {29, 1, offsetof(DPortTestResult, SwLinkTrafficTestResult)},
    {30, 2, offsetof(DPortTestResult, SwLinkTrafficTestMeasuredLatency)},
    {32, 1, offsetof(DPortTestResult, SwEnTestResult)},
    {33, 1, offsetof(DPortTestResult, SwEnTestResultBlockSize)},
    {36, 4, offsetof(DPortTestResult, SwErrorStats)},
    {45, 1, offsetof(DPortTestResult, HBAOveralTestResult)},
    {48, 1, offsetof(DPortTestResult, HBAElectricalLoopbackTestType)},
    {49, 1, offsetof(DPortTestResult, HBAElectricalLoopbackTestResult)},
    {52, 1, offsetof(DPortTestResult, HBAOpticalLoopbackTestType)},
    {53, 1, offsetof(DPortTestResult, HBAOpticalLoopbackTestResult)},
    {60, 1, offsetof(DPortTestResult, HBALinkTrafficTestType)},
    {61, 1, offsetof(DPortTestResult, HBALinkTrafficTestResult)},
};

// What only the second version delivers: the optical powers and two
// result bytes carried as they are.
constexpr DataField kSecondVersionFields[] = {
    {40, 2, offsetof(DPortTestResult, SwRxPower)},        {42, 2, offsetof(DPortTestResult, SwTxPower)},
    {56, 2, offsetof(DPortTestResult, HBAFurtherResult)}, {64, 2, offsetof(DPortTestResult, HBARxPower)},
    {66, 2, offsetof(DPortTestResult, HBATxPower)},
};

// Checks both ends of every copy: the last source byte against the data size and the last target
// byte against the record. It does not compare a row's width with its member's type, so that has
// to be checked by hand when a row is added.
constexpr bool fields_fit(std::span<const DataField> fields, std::size_t data_size) {
    for (const DataField& f : fields)
        if (f.at + f.width > data_size || f.in_record + f.width > sizeof(DPortTestResult)) return false;
    return true;
}
// The braces only create an unevaluated object through which sizeof can name the member. These
// checks replace run-time bounds tests in copy_fields, so a row past the end of its data stops the
// build.
static_assert(fields_fit(kFirstVersionFields, sizeof DPORT_DATA{}.Data));
static_assert(fields_fit(kSecondVersionFields, sizeof DPORT_DATA_V2{}.Data));

// Copies bytes through memcpy, so neither the source offset nor the member type has to meet an
// alignment rule. No bounds are tested here; an empty table, as the first version passes for its
// extra fields, copies nothing.
void copy_fields(std::span<const DataField> fields, std::span<const std::uint8_t> data, DPortTestResult& record) {
    auto* out = reinterpret_cast<std::uint8_t*>(&record);
    for (const DataField& f : fields) std::memcpy(out + f.in_record, data.data() + f.at, f.width);
}

// ---- Retries ------------------------------------------------------------------------

bool abort_requested() { return g_DiagState.load() == kStateEnded; }

// Up to kAttempts attempts while the switch answers busy, paused between
// them. The run claims the diagnostics state, so that a state an earlier
// run left at 1 is no abort; an abort another thread asks for during an
// attempt or a pause ends the run before the next attempt.
template <class Attempt>
SDStatusCode run_attempts(const char* name, Attempt attempt) {
    // Overwrites whatever the state was, including an abort asked for before this point. Only
    // requests that arrive after this store can end the loop.
    g_DiagState.store(kStateRunning);
    SDStatusCode status = kSwitchBusy;
    for (int n = 1;; ++n) {
        status = attempt();
        // Success and every error other than busy end the loop at once. On the tenth attempt the
        // loop also ends here, before the pause, so no time is spent waiting for an attempt that
        // will not come, and the caller receives the busy status.
        if (status != kSwitchBusy || n == kAttempts) break;
        TUVOLogMessage(kDebug, "%s: Switch is not ready (attempt %d), retrying...", name, n);
        // Checked on both sides of the pause: here it spares an aborted run the five seconds, and
        // after the sleep it stops a new test from starting when the abort came during the wait.
        if (abort_requested()) break;
        OSSSleep(kBusyPauseSeconds);
        if (abort_requested()) break;
    }
    // An aborted run needs no store, since the state already holds the ended value; either way the
    // state has left running when the function returns. An abort that arrives during the last
    // attempt is logged, but the status of that attempt is still returned unchanged.
    if (abort_requested())
        TUVOLogMessage(kDebug, "%s: Aborted (0x%x - %s)", name, status, SDGetErrorString(status));
    else
        g_DiagState.store(kStateEnded);
    return status;
}

// Only logs; the status goes on to the caller untouched, and the version's failure function later
// turns it into a result code.
void log_refusal(const char* name, SDStatusCode status) {
    if (status == kSwitchWithoutDport)
        TUVOLogMessage(kDebug, "%s: Tarvik switch D-Port not supported (0x%x - %s)\n", name, status,
                       SDGetErrorString(status));
}

// ---- Filling the record -----------------------------------------------------------

void stamp_time(char (&field)[64]) {
    // ctime_r writes 26 bytes for a four-digit year, terminator included, so 64 leaves room. Its
    // text ends in a line feed, which the console display relies on to finish the start and end
    // lines.
    const std::time_t now = brenik::timeseam::now();
    std::array<char, 64> text{};
    // Left as it is when the local time cannot be had.
    if (::ctime_r(&now, text.data()) != nullptr) std::snprintf(field, sizeof field, "%s", text.data());
}

// Needs a non-null device, which run_and_fill has checked. The copy lengths are taken from the
// record's arrays, so the device's WWN and PortID must be at least that long.
void set_identity(const SDMDevice& device, DPortTestResult& record) {
    record.Instance = device.DeviceNumber;
    record.HBAPort = static_cast<std::uint32_t>(GetPortIndex(&device));
    std::memcpy(record.PortWWN, device.DevicePortProperty.WWN, sizeof record.PortWWN);
    std::memcpy(record.PortID, device.DevicePortProperty.PortID, sizeof record.PortID);
}

// The firmware's reason of a second-version test it refused (status
// 0x20000115 with Mbx1 0x4005), as logged.
struct MailboxReason {
    std::uint16_t mbx2;
    const char* log;
};
// The key is the full Mbx2 word, unlike the display's reason, which is only its low nibble.
constexpr MailboxReason kMailboxReasons[] = {
    {0x0007, "DPortDiagnosticTest: Firmware is not ready to execute request command!"},
    {0x0015, "DPortDiagnosticTest: Invalid request!"},
    {0x0047, "DPortDiagnosticTest: Incorrect state for this command"},
    {0x003A, "DPortDiagnosticTest: Mailbox command IOCB not allowed for this command"},
    {0x0060, "DPortDiagnosticTest: SFP not supported WRAP capability"},
    {0x8061, "DPortDiagnosticTest: Command not support (Tarvik switch only"},
};

// Logs nothing for a value outside the table; the raw Mbx2 is already in the status line that
// run_and_fill writes first.
void log_mailbox_reason(std::uint16_t mbx2) {
    for (const MailboxReason& reason : kMailboxReasons)
        if (reason.mbx2 == mbx2) TUVOLogMessage(kDebug, "%s", reason.log);
}

// The mailbox words play no part here, but the parameters stay so that the function fits the
// pointer type shared with the second version.
std::uint8_t first_version_failure(SDStatusCode status, std::uint16_t /*mbx1*/, std::uint16_t /*mbx2*/) {
    return status == kSwitchWithoutDport ? kResultSwitchWithoutDport : kResultRefused;
}

// Sorts a failed library status into a result code. A switch without D-Port or an unknown command
// gives 3; anything else, including a busy switch after the last attempt, gives the refused code.
// The mailbox reason affects only the log, never the code returned.
std::uint8_t second_version_failure(SDStatusCode status, std::uint16_t mbx1, std::uint16_t mbx2) {
    if (status == kSwitchWithoutDport || status == kUnknownCommand) return kResultFailed;
    if (status == kTestFailed && mbx1 == DPORT_MBX1_COMMAND_FAILED) log_mailbox_reason(mbx2);
    return kResultRefused;
}

// What sets the two test versions apart.
template <class Data>
struct Version {
    // Prefix of the log lines, so that they name the test version that wrote them.
    const char* entry;
    const char* null_record_log;
    // The retrying wrapper, not the bare library entry, so busy answers have been dealt with
    // before the status arrives in run_and_fill.
    SDStatusCode (*run)(SDMDevice*, Data*);
    std::span<const DataField> extra_fields;  // besides the first version's
    // Called only when run did not succeed; its answer becomes the record's overall result in
    // place of the firmware's byte.
    std::uint8_t (*failure)(SDStatusCode status, std::uint16_t mbx1, std::uint16_t mbx2);
};

// Shared body of both test versions: stamp the record, run the version's entry, then fill the
// record from the result data or from the failure mapping. A null return means that nothing was
// run and the record was not touched; otherwise the caller's own pointer comes back, even when the
// test failed, so callers have to read the overall result.
template <class Data>
DPortTestResult* run_and_fill(const Version<Data>& version, SDMDevice* device, DPortTestResult* record) {
    if (record == nullptr) {
        TUVOLogMessage(kDebug, "%s", version.null_record_log);
        return nullptr;
    }
    if (device == nullptr) {
        TUVOLogMessage(kDebug, "%s: %s", version.entry, morix::kAdapterNotFoundText);
        return nullptr;
    }
    // Identity and start time go in before anything can fail, so a record that reports a refusal
    // or a lack of memory still names its port.
    set_identity(*device, *record);
    stamp_time(record->StartTime);
    // The block is zeroed because the mailbox words are read back whatever the status is; an entry
    // that fails before filling them then yields 0 and not stray memory.
    const morix::CoreBlock<Data> data(static_cast<Data*>(CoreZMalloc(sizeof(Data))));
    if (!data) {
        TUVOLogMessage(kDebug, "%s: Unable to allocate memory!", version.entry);
        record->HBAOveralTestResult = kResultNoMemory;
    } else {
        const SDStatusCode status = version.run(device, data.get());
        // Taken on success and on failure, since the display needs them to recognise a refused
        // command and to find the reason of a failed test.
        record->Mbx1 = data->Mbx1;
        record->Mbx2 = data->Mbx2;
        TUVOLogMessage(kDebug, "%s: Status=0x%x (%s) Mbx1=0x%x Mbx2=0x%x", version.entry, status,
                       SDGetErrorString(status), record->Mbx1, record->Mbx2);
        // Result bytes are copied only after success. On failure the loopback, traffic and power
        // members keep what the caller's record held, which is zero for the console run's freshly
        // zeroed record.
        if (status == SD_ERR_NONE) {
            copy_fields(kFirstVersionFields, data->Data, *record);
            copy_fields(version.extra_fields, data->Data, *record);
        } else {
            // Without result data there is no overall byte to copy, so the code is derived from
            // the status. On success the same member is filled from byte 45 by the first version's
            // table.
            record->HBAOveralTestResult = version.failure(status, record->Mbx1, record->Mbx2);
        }
        // Published after both branches, so it holds the firmware's own result or the mapped
        // failure code. The display may replace it later.
        g_iDiagResult = record->HBAOveralTestResult;
    }
    // Reached on the out-of-memory path too, so each record that is handed back has had both times
    // stamped.
    stamp_time(record->StopTime);
    return record;
}

const Version<DPORT_DATA> kFirstVersion{
    .entry = "DPortDiagnosticTest",
    .null_record_log = "DPortDiagnosticTest: Unable to allocate memory!",
    .run = AppRunDportDiagTestEx,
    .extra_fields = {},
    .failure = first_version_failure,
};
const Version<DPORT_DATA_V2> kSecondVersion{
    .entry = "DPortDiagnosticTestV2",
    .null_record_log = "DPortDiagnosticTestV2: Invalid parameters!",
    .run = AppRunDportDiagTestEx2,
    .extra_fields = kSecondVersionFields,
    .failure = second_version_failure,
};

// ---- The display ------------------------------------------------------------------

struct Powers {
    // All values are in dBm. The zero defaults stay in place for a first-version run, whose data
    // carries no powers.
    double adapter_tx = 0;
    double adapter_rx = 0;
    double switch_tx = 0;
    double switch_rx = 0;
};

// A failed test's reason (Mbx2's low nibble in state "done with error"):
// the line shown before "(0x<reason>)", the result, and whether the
// switch's powers still count.
struct FailureReason {
    const char* line;
    // Returned by the display as the test's result and stored in g_iDiagResult; it is separate
    // from the reason number printed beside the line.
    std::uint32_t result;
    bool switch_power_kept;
};
// Indexed directly by the reason, so the position of a row is its meaning: inserting or reordering
// rows changes the text and result of the reasons after it.
constexpr std::array<FailureReason, 7> kFailureReasons{{
    {"Reason: Reserved", 71, true},
    {"Reason: Unexpected reject code", 56, true},
    {"Reason: Unexpected Phase", 57, true},
    {"Reason: Retry exceeded", 58, true},
    {"Reason: Test Timeout", 59, true},
    {"Reason: Dynamic mode not supported by attached switch", 78, false},
    {"Reason: Test stopped by user ", 77, true},
}};
// Covers 7 to 15, the rest of what the four-bit mask can yield.
constexpr FailureReason kUnknownReason{"Reason: Unknown error", 71, false};

// Reason 0 does double duty: it is also what decode_mailbox gives when the state is not "done with
// error". A failed result in any other state is therefore shown as the reserved reason with result
// 71.
const FailureReason& failure_reason(std::uint16_t reason) {
    return reason < kFailureReasons.size() ? kFailureReasons[reason] : kUnknownReason;
}

struct Mailbox {
    bool tarvik_switch;
    std::uint16_t state;
    bool dynamic_mode;
    bool static_mode;
    std::uint16_t reason;  // 0 unless the test ended with an error
};

// Splits the two mailbox words and logs the parts; of these the console display uses only the
// reason. Example: Mbx1 0x8042 with Mbx2 0x0005 gives state 2 and reason 5, which selects the line
// on dynamic mode and result 78. With Mbx1 0x8041 the state is 1, so the same Mbx2 gives reason 0.
Mailbox decode_mailbox(const DPortTestResult& record) {
    Mailbox m{};
    m.tarvik_switch = (record.Mbx1 & kTarvikSwitch) != 0;
    m.state = record.Mbx1 & kStateMask;
    m.dynamic_mode = (record.Mbx1 & kDynamicMode) != 0;
    m.static_mode = (record.Mbx1 & kStaticMode) != 0;
    m.reason = m.state == kDoneWithError ? static_cast<std::uint16_t>(record.Mbx2 & kReasonMask) : 0;
    TUVOLogMessage(kDebug, "%s: %s switch, test state %u, dynamic mode %d, static mode %d, reason %u", kDisplayName,
                   m.tarvik_switch ? "Tarvik" : "Lunwick", m.state, m.dynamic_mode ? 1 : 0, m.static_mode ? 1 : 0,
                   m.reason);
    return m;
}

// Members wider than one byte are swapped here because the record keeps them as the firmware sent
// them; the record itself is not changed, so it can be logged and shown in either order.
void log_switch_fields(const DPortTestResult& r) {
    TUVOLogMessage(kDebug, "%s: Switch Port=%u Result=%u Response Size=%u Capabilities=0x%x", kDisplayName, r.SwPort,
                   r.SwTestResult, swapint(r.SwTotalResponseSize), swapint(r.SwTestCapabilityBitMask));
    TUVOLogMessage(kDebug, "%s: Switch Roundtrip Latency=%u ns Distance=%u m", kDisplayName,
                   swapint(r.SwRoundTripLinkLatency), swapint(r.SwLinkDistance));
    TUVOLogMessage(kDebug, "%s: Switch Electrical Loopback Type=0x%x Result=0x%x Latency=%u ns", kDisplayName,
                   r.SwElectricalLoopbackTestType, r.SwElectricalLoopbackTestResult,
                   swapshort(r.SwElectricalLoopbackMeasuredLatency));
    TUVOLogMessage(kDebug, "%s: Switch Optical Loopback Type=0x%x Result=0x%x Latency=%u ns", kDisplayName,
                   r.SwOpticalLoopbackTestType, r.SwOpticalLoopbackTestResult,
                   swapshort(r.SwOpticalLoopbackTestMeasuredLatency));
    TUVOLogMessage(kDebug, "%s: Switch Link Traffic Type=0x%x Result=0x%x Latency=%u ns", kDisplayName,
                   r.SwLinkTrafficTestType, r.SwLinkTrafficTestResult, swapshort(r.SwLinkTrafficTestMeasuredLatency));
    TUVOLogMessage(kDebug, "%s: Switch EN Result=0x%x Block Size=%u Error Statistics=0x%x", kDisplayName,
                   r.SwEnTestResult, r.SwEnTestResultBlockSize, swapint(r.SwErrorStats));
}

// The switch's powers of a second-version run, logged.
void switch_powers(const DPortTestResult& r, Powers& powers) {
    // Swapped before the conversion, since dport_power_dbm has to be given the value in host
    // order.
    const std::uint16_t rx = swapshort(r.SwRxPower);
    const std::uint16_t tx = swapshort(r.SwTxPower);
    powers.switch_rx = dport_power_dbm(rx);
    powers.switch_tx = dport_power_dbm(tx);
    TUVOLogMessage(kDebug, "%s: Switch Rx Power=0x%x (%lf dBm) Tx Power=0x%x (%lf dBm)", kDisplayName, rx,
                   powers.switch_rx, tx, powers.switch_tx);
}

// The padding keeps four columns of 20 characters. In the value row the first is 8 + 10 + 2 and
// the others 16 + 4 for "0x" and two digits; in the result row the first is 8 + 12. Changing one
// width means adjusting its partner. The looked-up texts go to %s, so they must be
// null-terminated.
void print_result_table(const DPortTestResult& r) {
    zefxPrint("%20s%20s%20s%20s\n", "   HBA Port", "Electrical Loopback", "Optical Loopback", "Link Traffic");
    zefxPrint("%20s%20s%20s%20s\n", "   --------", "-------------------", "----------------", "------------");
    zefxPrint("%8s%10s%02u%16s0x%02x%16s0x%02x%16s0x%02x\n", "Value ", "", r.HBAPort, "",
              r.HBAElectricalLoopbackTestType, "", r.HBAOpticalLoopbackTestType, "", r.HBALinkTrafficTestType);
    zefxPrint("%8s%8s0x%02x%16s0x%02x%16s0x%02x%16s0x%02x\n", "Status ", "", r.HBAOveralTestResult, "",
              r.HBAElectricalLoopbackTestResult, "", r.HBAOpticalLoopbackTestResult, "", r.HBALinkTrafficTestResult);
    zefxPrint("%8s%12s%20s%20s%20s\n", "Result", dport_result_text(r.HBAOveralTestResult).data(),
              dport_result_text(r.HBAElectricalLoopbackTestResult).data(),
              dport_result_text(r.HBAOpticalLoopbackTestResult).data(),
              dport_result_text(r.HBALinkTrafficTestResult).data());
}

// Prints the raw words and leaves the converted values in powers for the budget lines. Adapter
// words go through dport_adapter_power_dbm and switch words through dport_power_dbm; the two
// conversions are not interchangeable.
void print_adapter_powers(const DPortTestResult& r, Powers& powers) {
    const std::uint16_t tx = swapshort(r.HBATxPower);
    const std::uint16_t rx = swapshort(r.HBARxPower);
    zefxPrint("Tx Power: 0x%x\n", tx);
    zefxPrint("Rx Power: 0x%x\n", rx);
    powers.adapter_tx = dport_adapter_power_dbm(tx);
    powers.adapter_rx = dport_adapter_power_dbm(rx);
}

void print_details(const DPortTestResult& r) {
    zefxPrint("--------\nDetails:\n--------\n");
    zefxPrint("Mbx1: 0x%x\n", r.Mbx1);
    zefxPrint("Mbx2: 0x%x\n", r.Mbx2);
}

void print_link(const DPortTestResult& r) {
    zefxPrint("\nRoundtrip Link Latency: %u ns\n", swapint(r.SwRoundTripLinkLatency));
    zefxPrint("Cable Link Distance: %u meters\n", swapint(r.SwLinkDistance));
}

// Egress pairs the adapter's transmit power with the switch's receive power, ingress the switch's
// transmit with the adapter's receive. The differences are passed in because a failed test prints
// them as 0 rather than computing them.
void print_power_lines(const Powers& p, double egress_difference, double ingress_difference) {
    zefxPrint("Egress Power: Tx: %lf dBm, Rx: %lf dBm, Diff: %lf dBm\n", p.adapter_tx, p.switch_rx, egress_difference);
    zefxPrint("Ingress Power: Tx: %lf dBm, Rx: %lf dBm, Diff: %lf dBm\n", p.switch_tx, p.adapter_rx,
              ingress_difference);
}

// The link budget of a passed second-version test.
void print_passed_budget(const DPortTestResult& r, const Powers& p) {
    print_link(r);
    // Three per kilometre of cable, times seven thirds.
    const double loss = static_cast<double>(swapint(r.SwLinkDistance)) * 0.001 * 3.0;
    // For a 1000 m cable the loss is 1000 * 0.001 * 3 = 3, and times seven thirds about 7 is
    // printed.
    zefxPrint("Allowable Power Loss: %lf\n", loss * 2.3333333333333335);
    // Sent minus received, so a loss on the way is positive: -2 dBm sent and -5 dBm received gives
    // 3.
    print_power_lines(p, p.adapter_tx - p.switch_rx, p.switch_tx - p.adapter_rx);
}

// Takes the powers after display_console has cleared those that don't count, and prints fixed
// zeros for the loss and the differences, as no budget is worked out for a failed test.
void print_failed_budget(const DPortTestResult& r, const Powers& p) {
    print_link(r);
    zefxPrint("Allowable Power Loss: 0\n");
    print_power_lines(p, 0.0, 0.0);
}

// Prints the run and returns its result: 0 for a pass, the refused code for a rejected command,
// else the code of the failure reason. powers is passed by value, so clearing its members below
// does not reach the caller.
std::uint32_t display_console(SDMDevice* device, const DPortTestResult& r, bool second_version, Powers powers) {
    // The texts end with the ctime line feed; a caller's record need not
    // end them at all.
    const std::string_view start = field_text(r.StartTime);
    const std::string_view stop = field_text(r.StopTime);
    // The precision limits the print to the field's own length, and no line feed is added because
    // the ctime text brings one.
    zefxPrint("Start Time: %.*s", static_cast<int>(start.size()), start.data());
    zefxPrint("End Time  : %.*s", static_cast<int>(stop.size()), stop.data());
    PrintHBAHeader(device);
    // Decoded ahead of the refusal check so that the mailbox state is logged for refused commands
    // as well.
    const Mailbox mailbox = decode_mailbox(r);
    // A refused command has no loopback or traffic results to show, so the table, powers and
    // details are skipped and the reason is taken from the full Mbx2.
    if (r.Mbx1 == DPORT_MBX1_COMMAND_FAILED) {
        zefxPrint("%s\n", dport_refusal_message(r.Mbx2));
        return MORIX_DPORT_FAILED;
    }
    print_result_table(r);
    if (second_version) print_adapter_powers(r, powers);
    print_details(r);
    if (r.HBAOveralTestResult == kResultPassed) {
        if (second_version) print_passed_budget(r, powers);
        return 0;
    }
    // Done after print_adapter_powers, so the raw words of a failed test have still been printed;
    // only the dBm values in the budget lines become 0.
    powers.adapter_tx = 0;
    powers.adapter_rx = 0;
    const FailureReason& reason = failure_reason(mailbox.reason);
    zefxPrint("%s (0x%x)\n", reason.line, mailbox.reason);
    // Applies to reason 5 and to the unknown ones. For the other reasons the switch's measured
    // powers stay in the egress and ingress lines.
    if (!reason.switch_power_kept) {
        powers.switch_tx = 0;
        powers.switch_rx = 0;
    }
    if (second_version) print_failed_budget(r, powers);
    // The reason decides the result, not the overall result byte: any byte other than 1 leads
    // here, and the byte itself is shown only in the table.
    return reason.result;
}

std::uint32_t display(SDMDevice* device, const DPortTestResult& record) {
    // The record doesn't say which version filled it, so the driver is asked again. run_test makes
    // its choice with the same call, which keeps the test and its display in step for one device.
    const bool second_version = CoreIsDriverWithDPortV2Support(device) != 0;
    log_switch_fields(record);
    Powers powers;
    if (second_version) switch_powers(record, powers);
    // The switch fields and powers have been logged by now, so the debug log has them with either
    // kind of output. The console path is not entered with XML on.
    if (morix::diag::xml_output()) {
        const int emitted = XML_EmitDiagnosticsDPortTestResult(device, &record, 1, 1);
        // The report's status texts leave the overall result's code behind;
        // a refused command is the report's own result.
        if (emitted != 0) g_iDiagResult = emitted;
        return static_cast<std::uint32_t>(emitted);
    }
    const std::uint32_t result = display_console(device, record, second_version, powers);
    // The result table's texts set the diagnostics result on the way (the
    // last one the link traffic test's); the test's result is the display's.
    g_iDiagResult = static_cast<std::int32_t>(result);
    return result;
}

// ---- The console run ------------------------------------------------------------

// A message of the run: an XML status message (without text when the run
// reports none there) with XML output on, else a console line.
void show(const std::string& text, bool text_in_xml = true) {
    // With XML on and text_in_xml false, the message is a status element with a null text, so the
    // code alone carries the outcome there.
    if (morix::diag::xml_output() && !text_in_xml)
        XML_EmitStatusMessage(1, nullptr, 0, 1, 1);
    else
        morix::diag::show_run_message(text);
}

bool firmware_supports_dport(const SDMDevice& device) {
    const auto& version = device.DeviceNodeProperty.FirmwareVersion;
    // The version field is passed with its size, so the text is bounded by the field. The cleaned
    // string is a temporary that lives until the call has returned, so its c_str must not be kept.
    return isFirmwareWithDPortSupport(morix::cleaned_field_text(version, sizeof version).c_str()) != 0;
}

bool dport_chip(const SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    for (const CoreYdqType supported : kDportChips)
        if (chip == supported) return true;
    return false;
}

// Checks what the adapter is and how it is set up before handing over to the console run, which
// adds the gates on the port's current state. The first failing check decides the code returned.
// Refusals here are shown and returned but, unlike those made through refuse, do not store
// g_iDiagResult.
std::uint32_t run_entry(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (isMezzHBA(device) != 0) {
        show(morix::adapter_message("Port Diagnostics test is unsupported with current HBA %u (%s)", *device));
        return MORIX_DPORT_MEZZANINE;
    }
    if (isVirtualPortHBA(device) != 0) {
        show(format_message("Option is not available with virtual port HBA (%s)!",
                            morix::colon_wwn(device->DevicePortProperty.WWN).data()));
        return MORIX_TOOL_VIRTUAL_PORT;
    }
    // Asked before the chip check but acted on after it, so an adapter that fails both is reported
    // as an unsupported port and not as unsupported firmware.
    const bool firmware_supported = firmware_supports_dport(*device);
    if (!dport_chip(*device)) {
        show(morix::adapter_message("Operation not supported or disabled with current HBA %u (%s)!", *device));
        return MORIX_TOOL_PORT_NOT_SUPPORTED;
    }
    if (!firmware_supported) {
        show(morix::adapter_message("Unsupported firmware on HBA %u (%s)", *device));
        return MORIX_DPORT_FIRMWARE_UNSUPPORTED;
    }
    // An adapter with a boot configuration is refused unless the force option is set; with the
    // option non-zero the test goes ahead despite it.
    if (GetFCBootConfigInfo(device, 0) != 0 && GetForceUpdateOption() == 0) {
        show(morix::adapter_message(
            "Diagnotics Port  test has been suspended, currentHBA %u (%s) has BFS configuration!", *device));
        return MORIX_DPORT_SUSPENDED;
    }
    // Kept out of XML output, where a plain console line would land in the middle of the report.
    if (!morix::diag::xml_output())
        zefxPrint(
            "%s\n",
            morix::adapter_message("Starting diagnostic port test of HBA %u (%s), please wait...", *device).c_str());
    return StartAdapterDPortDiagnosticsTest(device);
}

// A refusal of the console run: shown, and the run's result.
std::uint32_t refuse(std::uint32_t code, const std::string& text, bool text_in_xml = true) {
    show(text, text_in_xml);
    g_iDiagResult = static_cast<std::int32_t>(code);
    return code;
}

// The console test's gates, in order; 0 when the test may run. A port
// that passes them is marked as running a test.
std::uint32_t port_gates(SDMDevice& device) {
    if (CheckAdapterDPortOption(&device) == 0)
        return refuse(MORIX_DPORT_OPTION_DISABLED,
                      morix::adapter_message("Diagnostic Port test is currently disable with HBA %u (%s)!", device),
                      false);
    // Has to come before the test-run flag is set below: a status of 0x200 passes here, but with
    // the flag added it reads 0x201 and would be taken for a port already in diagnostics mode.
    if (device.DeviceStatusFlags == kInDiagnosticsMode)
        return refuse(MORIX_DPORT_SUSPENDED,
                      morix::adapter_message(
                          "Unable to start Diagnostics Port test on HBA %u (%s). Selected port is in Diagnostics "
                          "mode.",
                          device));
    device.DeviceStatusFlags |= kTestRunFlag;
    if (device.DevicePortProperty.LinkState2 == kLinkDown)
        return refuse(
            MORIX_DPORT_NO_TRANSCEIVER,
            morix::adapter_message(
                "Unable to start Diagnostics Port test on HBA %u (%s). No valid SFP module detected!", device));
    // PortSpeed is a code and not a rate: 21 is refused and 22, for 16 Gb/s, passes. A code of 0
    // is refused as well.
    if (device.DevicePortProperty.PortSpeed <= kLastSlowSpeedCode)
        return refuse(
            MORIX_DPORT_SPEED_TOO_LOW,
            morix::adapter_message("Unable to start Diagnostics Port test from HBA %u (%s). Minimum link speed must be "
                                   "16Gbps!",
                                   device),
            false);
    return 0;
}

// Runs after the gates: picks the test version, has it fill a record and displays that record. The
// record belongs to this function, and filled is only a second pointer to it, so it must not
// outlive the call.
std::uint32_t run_test(SDMDevice& device) {
    const morix::CoreBlock<DPortTestResult> record(static_cast<DPortTestResult*>(CoreZMalloc(sizeof(DPortTestResult))));
    if (!record) return refuse(MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!");
    // Marks the run as active before the version query and the identity work; run_attempts stores
    // the same value again when it begins.
    g_DiagState.store(kStateRunning);
    const bool second_version = CoreIsDriverWithDPortV2Support(&device) != 0;
    DPortTestResult* filled =
        second_version ? DPortDiagnosticTestV2(&device, record.get()) : DPortDiagnosticTest(&device, record.get());
    std::uint32_t result = MORIX_DPORT_FAILED;
    // Null means that the test was never started, so there is no record to display and the result
    // has to be stored here; on the other path the display stores it.
    if (filled == nullptr) {
        zefxPrint("%s\n",
                  morix::adapter_message("Unable to start diagnostic port test on HBA %u (%s)!", device).c_str());
        g_iDiagResult = static_cast<std::int32_t>(result);
    } else {
        result = DisplayAdapterDPortDiagnosticResult(&device, filled);
    }
    // run_attempts has normally ended the state already. This store covers the paths that never
    // reach it, such as a failed allocation of the result data.
    g_DiagState.store(kStateEnded);
    return result;
}

// Each branch sets result and falls through to the common end, so the console mode is restored and
// the result logged after a refusal just as after a finished test.
std::uint32_t run_console(SDMDevice* device) {
    std::uint32_t result = 0;
    if (device == nullptr) {
        result = refuse(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
        g_DiagState.store(kStateEnded);
    } else if (result = port_gates(*device); result != 0) {
        g_DiagState.store(kStateEnded);
    } else {
        // An allocation failure leaves the state as the run found it.
        result = run_test(*device);
    }
    morix::diag::restore_console_mode();
    TUVOLogMessage(kDebug, "%s: return %u", kRunName, result);
    return result;
}

// Adapts the console run to the worker signature. The returned code is dropped, so the outcome of
// a threaded run has to be read from g_iDiagResult.
void* dport_worker(void* device) {
    StartAdapterDPortDiagnosticsTest(static_cast<SDMDevice*>(device));
    return nullptr;
}

const morix::diag::CreatorRow kDportCreator{
    .name = kCreatorName,
    .worker = dport_worker,
    .returns = morix::diag::CreatorReturn::diag_result,
    .diagnostics = true,
};

}  // namespace

extern "C" {

uint32_t CheckAdapterDPortOption(SDMDevice* device) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        if (device == nullptr) return 0;
        // Reads the option from the adapter's current NVRAM copy held in the device record.
        const SD_UINT32 value =
            SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarEnableDPort);
        TUVOLogMessage(kDebug, "CheckAdapterDPortOption: HBA %u D-Port option=%u", device->DeviceNumber, value);
        // Only the exact value 1 counts as enabled; any other value, 0 or 2 for instance, makes
        // port_gates refuse the test.
        return value == 1 ? 1 : 0;
    });
}

SDStatusCode AppRunDportDiagTestEx(SDMDevice* device, PDPORT_DATA data) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        constexpr const char* name = "AppRunDportDiagTestEx";
        // Answered before run_attempts, so a call with bad arguments leaves the shared diagnostics
        // state alone.
        if (device == nullptr || data == nullptr) return SD_ERR_INVALID_PARAMETER;
        const SDStatusCode status = run_attempts(name, [&] { return SDRunDportDiagEx(device->DeviceHandle, 0, data); });
        log_refusal(name, status);
        return status;
    });
}

SDStatusCode AppRunDportDiagTestEx2(SDMDevice* device, PDPORT_DATA_V2 data) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        constexpr const char* name = "AppRunDportDiagTestEx2";
        if (device == nullptr || data == nullptr) return SD_ERR_INVALID_PARAMETER;
        const SDStatusCode status =
            run_attempts(name, [&] { return SDRunDportDiagEx2(device->DeviceHandle, 0, data); });
        log_refusal(name, status);
        // A failed test is final: only the busy answer is retried. The extra line separates this
        // case from other errors, and second_version_failure then looks at the mailbox for the
        // reason.
        if (status == kTestFailed)
            TUVOLogMessage(kDebug, "%s: D-Port test failed (0x%x - %s)\n", name, status, SDGetErrorString(status));
        return status;
    });
}

SDStatusCode AppRunDportDiagTest(SDMDevice* device, uint8_t* buffer, uint32_t size) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> SDStatusCode {
        constexpr const char* name = "AppRunDportDiagTest";
        if (device == nullptr || buffer == nullptr) return SD_ERR_INVALID_PARAMETER;
        const SDStatusCode status = run_attempts(name, [&] {
            // Set afresh for each attempt, because the library receives a pointer to it; a length
            // changed by one attempt must not become the buffer size of the next. The length left
            // after the call is not passed on to the caller.
            SD_UINT32 length = size;
            return SDRunDportDiag(device->DeviceHandle, 0, buffer, &length);
        });
        log_refusal(name, status);
        return status;
    });
}

// The caller keeps ownership of result and gets the same pointer back, or null when either
// argument is null.
DPortTestResult* DPortDiagnosticTest(SDMDevice* device, DPortTestResult* result) {
    return morix::at_c_boundary<morix::NullOutcomes<DPortTestResult>>(
        [&] { return run_and_fill(kFirstVersion, device, result); });
}

DPortTestResult* DPortDiagnosticTestV2(SDMDevice* device, DPortTestResult* result) {
    return morix::at_c_boundary<morix::NullOutcomes<DPortTestResult>>(
        [&] { return run_and_fill(kSecondVersion, device, result); });
}

uint32_t DisplayAdapterDPortDiagnosticResult(SDMDevice* device, DPortTestResult* result) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // No record gives 0, the same value as a passed test, so a caller that needs to tell them
        // apart has to check the pointer first.
        if (result == nullptr) return 0;
        return display(device, *result);
    });
}

uint32_t RunDPortDiagnosticTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return run_entry(device); });
}

// Entry shared by run_entry and the thread worker, so the port gates apply to both, while the
// adapter checks of run_entry are made only on its own path.
uint32_t StartAdapterDPortDiagnosticsTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return run_console(device); });
}

uint32_t CreateDPortDiagnosticThreadTest(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        // The row carries the worker and the way the result is returned; the run itself is
        // StartAdapterDPortDiagnosticsTest, called from dport_worker.
        const int result = morix::diag::run_creator(kDportCreator, device);
        TUVOLogMessage(kDebug, "%s: exit %d", kCreatorName, result);
        return static_cast<uint32_t>(result);
    });
}

}  // extern "C"

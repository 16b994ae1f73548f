// Console displays of the FC diagnostics' settings: the active parameter
// table (to the log), the settings of a test about to run and the read/write
// buffer result screen's configuration block.
#include "morix/diagparams.h"

#include "diagnostics_patterns.h"
#include "morix/adapterstatus.h"
#include "morix/chiptype.h"
#include "morix/corefabric.h"
#include "morix/diagglobals.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

namespace {

using morix::diag::PatternKind;

// Indexed by the diagnostics kind, so the order must follow the DIAG_KIND_ numbering; mode_name
// shows "Unknown" for a kind of 7 or more.
constexpr std::array<const char*, 7> kModeNames{"Loopback", "R/W Buffer", "FC Ping",         "CT Ping",
                                                "CT FTR",   "MaxBiDi",    "FC Ping ELS Echo"};
// Indexed by OnErrorAction: 0 Ignore, 1 Stop, 2 Loop.
constexpr std::array<const char*, 3> kOnErrorNames{"Ignore", "Stop", "Loop"};

// Which of the two screens a line belongs to; they differ only in the
// loopback type 6 text.
enum class Screen { Settings, Current };

// "label<padded to 25>: value".
void field(const char* label, const std::string& value) { zefxPrint("%-25s: %s\n", label, value.c_str()); }
// The 64-bit parameter takes both the signed DataSize and the unsigned TestCount without changing
// their value.
void field(const char* label, int64_t value) { field(label, std::to_string(value)); }

void rule(int width) { zefxPrint("%s\n", std::string(static_cast<std::size_t>(width), '-').c_str()); }

// The returned string copies the text before the temporary that colon_wwn returns goes away.
std::string pattern_bytes(const uint8_t* bytes) { return morix::colon_wwn(bytes).data(); }

const char* mode_name(uint32_t kind) { return kind < kModeNames.size() ? kModeNames[kind] : "Unknown"; }

void mode_line(uint32_t kind) { field("Diagnostics Mode", mode_name(kind)); }

// The random and fixed kinds are shown by name only. A custom pattern and, through the default
// branch, a repeated single byte show the eight bytes held in the record.
void pattern_line(const DiagTestParams& record) {
    switch (static_cast<PatternKind>(record.PatternKind)) {
    case PatternKind::Random: field("Data Pattern", "Random (RPAT)"); break;
    case PatternKind::Crpat: field("Data Pattern", "CRPAT (192B)"); break;
    case PatternKind::Cjtpat: field("Data Pattern", "CJTPAT (228B)"); break;
    case PatternKind::Cspat: field("Data Pattern", "CSPAT (2048B)"); break;
    case PatternKind::Custom: field("Data Pattern (Custom)", pattern_bytes(record.DataPattern)); break;
    default: field("Data Pattern", pattern_bytes(record.DataPattern)); break;
    }
}

bool internal_loopback(const DiagTestParams& record) { return record.LoopbackType == 1 || record.LoopbackType == 4; }

// The frame sizes the tests will use for the fixed patterns.
void settle_frame_size(DiagTestParams& record) {
    // Writes into the caller's record, so the size shown is also the one the record carries
    // afterwards. The internal loopback test comes first: an internal CRPAT run gets
    // kCrpatFrameSize even when ConnectionMode is 1. Combinations without a branch, such as CSPAT,
    // keep the size the user chose.
    const auto kind = static_cast<PatternKind>(record.PatternKind);
    if (kind == PatternKind::Crpat && internal_loopback(record)) {
        record.DataSize = static_cast<int32_t>(morix::diag::kCrpatFrameSize);
    } else if (kind == PatternKind::Crpat && record.ConnectionMode == 1) {
        // Connection mode 1 is point-to-point, the value settle_connection stores before the
        // loopback run prints its settings.
        record.DataSize = 192;
    } else if (kind == PatternKind::Cjtpat && internal_loopback(record)) {
        record.DataSize = 228;
    }
}

void count_line(const DiagTestParams& record, uint32_t kind) {
    const char* label = kind == DIAG_KIND_LOOPBACK   ? "Number of tests (1-65535)"
                        : kind == DIAG_KIND_ELS_ECHO ? "Number of Echo Request"
                                                     : "Number of tests (1-10000)";
    // A continuous run has no count to end it, so the number would mean nothing.
    if (record.Continuous != 0) {
        field(label, "N/A");
    } else {
        field(label, record.TestCount);
    }
}

// IterationsPerPass serves two purposes: the increment of a counted test, and the wait in seconds
// for the ELS echo kind. Only the label tells them apart.
void increment_line(const DiagTestParams& record, uint32_t kind) {
    const char* label = kind == DIAG_KIND_LOOPBACK   ? "Test Increment(1-65535)"
                        : kind == DIAG_KIND_ELS_ECHO ? "Wait Interval (Seconds)"
                                                     : "Test Increment(1-10000)";
    field(label, record.IterationsPerPass);
}

void on_error_line(const DiagTestParams& record) {
    // The bound check keeps an action above 2 from reading past the name table.
    field("Abort On Error",
          record.OnErrorAction < kOnErrorNames.size() ? kOnErrorNames[record.OnErrorAction] : "Unknown");
}

void continuous_line(const DiagTestParams& record) { field("Test Continuous", record.Continuous != 0 ? "ON" : "OFF"); }

// Chooses the text from the type together with the connection mode, the chip or the screen,
// because types 2, 3 and 6 do not have one fixed name.
const char* loopback_type_name(const SDMDevice* device, const DiagTestParams& record, Screen screen) {
    constexpr const char* kExternal = "External Loopback";
    constexpr const char* kEcho = "ELS Echo Loopback";
    switch (record.LoopbackType) {
    case 0: return "10 bit Internal Loopback";
    case 1: return "1 bit Serial Internal Loopback";
    // On a point-to-point link type 2 is shown as the echo loopback even if settle_connection left
    // the type at 2, which it does for chips outside its list.
    case 2: return record.ConnectionMode == 1 ? kEcho : kExternal;
    // Without a device the chip counts as 12, which is below 15 and gives the external text. Chips
    // 17, 21 and 26, which settle_connection may switch to type 3, give the echo text.
    case 3: return (device != nullptr ? CoreGetYDQType(device) : 12) < 15 ? kExternal : kEcho;
    case 4: return "Internal Loopback";
    case 5: return "Max IO";
    case 6: return screen == Screen::Current ? "Diagnostic Test ELS Echo Ping" : kExternal;
    default: return kExternal;
    }
}

void loopback_type_line(const SDMDevice* device, const DiagTestParams& record, Screen screen) {
    field("Loopback Type", loopback_type_name(device, record, screen));
}

bool all_zero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

extern "C" {

// Logs the raw text rows before any conversion. The precisions of size minus one stop each field
// inside its array even if it has no terminator.
void PrintUserDiagnosticsData(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintUserDiagnosticsData:");
    const UserDiagParamRow* table = bEchoPingTest != 0 ? UserDiagnosticsElsEchoParam : UserDiagnosticsParam;
    for (int i = 0; i < DIAG_PARAM_ROWS; ++i) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%.*s (%.*s): %.*s", DIAG_PARAM_NAME_SIZE - 1, table[i].Name,
                       DIAG_PARAM_ALIAS_SIZE - 1, table[i].Alias, DIAG_PARAM_VALUE_SIZE - 1, table[i].Value);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintUserDiagnosticsData: exit");
}

// Besides printing, this completes the record: it may fill in the destination WWN and replace the
// data size. A caller that starts the test with the same record afterwards runs with those values.
// The device may be null, which leaves out the adapter header and the WWN lookup.
void PrintDiagnosticsDataParams(SDMDevice* device, DiagTestParams* record, uint32_t kind) {
    if (record == nullptr) return;
    if (device != nullptr) PrintHBAHeader(device);
    rule(20);
    zefxPrint("Diagnostics Settings\n");
    rule(20);
    mode_line(kind);
    if (kind == DIAG_KIND_ELS_ECHO) {
        // Eight zero bytes mean that no destination was given, so the attached switch's fabric WWN
        // is requested straight into the record and then displayed from there.
        if (all_zero(record->DestinationPortWWN) && device != nullptr) {
            CoreGetAttachedSwitchFabricWWN(device, record->DestinationPortWWN, sizeof record->DestinationPortWWN);
        }
        field("Destination WWN", pattern_bytes(record->DestinationPortWWN));
    }
    if (kind == DIAG_KIND_LOOPBACK || kind == DIAG_KIND_RW_BUFFER || kind == DIAG_KIND_ELS_ECHO) {
        pattern_line(*record);
        // Must run before the size line, or the screen would show the user's size instead of the
        // settled one.
        settle_frame_size(*record);
        field("Data Size (Bytes)", record->DataSize);
    }
    count_line(*record, kind);
    increment_line(*record, kind);
    on_error_line(*record);
    if (kind != DIAG_KIND_ELS_ECHO) continuous_line(*record);
    if (kind == DIAG_KIND_LOOPBACK) loopback_type_line(device, *record, Screen::Settings);
    rule(80);
}

// The record is const here: unlike the settings screen, this one shows the data size as it stands
// and settles nothing.
void PrintCurrDiagnosticsParams(const SDMDevice* device, const DiagTestParams* record, uint32_t kind) {
    if (record == nullptr) return;
    rule(51);
    zefxPrint("Diagnostics Test Configuration\n");
    rule(51);
    mode_line(kind);
    if (kind == DIAG_KIND_RW_BUFFER) {
        pattern_line(*record);
        field("Data Size (Bytes)", record->DataSize);
    }
    count_line(*record, kind);
    // g_TotalRun counts finished passes, so the current one is a step ahead: after 4 passes the
    // line shows 5. Widening before the addition avoids overflow at the top of the int range.
    field("Number of Pass", static_cast<int64_t>(g_TotalRun) + 1);
    increment_line(*record, kind);
    on_error_line(*record);
    continuous_line(*record);
    if (kind == DIAG_KIND_LOOPBACK) loopback_type_line(device, *record, Screen::Current);
    rule(80);
}

}  // extern "C"

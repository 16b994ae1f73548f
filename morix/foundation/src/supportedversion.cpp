// Version gates: each cuts a version text into numeric fields and compares
// them with fixed thresholds. Threshold gates are rows of one table run by
// one engine; gates with rules of their own are written out below it.
#include "morix/supportedversion.h"

#include "pref_check.h"

#include "morix/corestruc.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "morix_boundary.h"

#include <ctime>

#include <hbaapi.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
// TUVOForceFabricScanningOption sets this to 1 on a nonzero request, and nothing in this file sets
// it back to 0. While it is nonzero, that function leaves the HBA library loaded.
int32_t g_RunWithVirtualDriver = 0;
}

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Delimiter sets of the version texts.
constexpr std::string_view kDelimDots = ". ";
constexpr std::string_view kDelimDriver = "-.k ";
constexpr std::string_view kDelimWindows = "., ";
constexpr std::string_view kDelimApi = "-. ";
// This is a set of single characters, not a word to search for: each letter of "debug" separates
// fields by itself.
constexpr std::string_view kDelimCount = ".-k debug";

// Runs of delimiters separate just two fields; no field is empty.
std::vector<std::string> split_fields(std::string_view text, std::string_view delimiters) {
    // The views point into text, so they are copied into strings. The fields then outlive a
    // temporary argument and are null-terminated, as strtol and the "%s" log calls need.
    const std::vector<std::string_view> fields = morix::prefs::split(text, delimiters);
    return {fields.begin(), fields.end()};
}

// The C library's decimal reading (sign and leading digits, none gives 0),
// held to the int range instead of overflowing.
int field_number(const std::string& field) {
    // Leading zeros do not matter, so "07" reads as 7, and trailing text is ignored, so "32-71"
    // reads as 32. strtol itself stops at the limits of long, and the two tests below narrow the
    // result to int.
    const long value = std::strtol(field.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Keeps only digits and '.'.
std::string cleaned(const char* text) {
    // The buffer has room for the whole text and its terminator. The final resize cuts the string
    // at the terminator, so that size() agrees with what was written.
    std::string out(std::strlen(text) + 1, '\0');
    CleanStr3(text, out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}

// strnlen stops at size, so a fixed-length field that is filled to its last byte without a
// terminator is not read past its end.
std::string bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::string driver_version(const SDMDevice& device) {
    const auto& node = device.DeviceNodeProperty;
    return bounded(reinterpret_cast<const char*>(node.DriverVersion), sizeof node.DriverVersion);
}

// ---- the threshold engine ----

enum class Op : uint8_t { Gt, Ge, Eq, Lt, Le, Any };
// Pass and Fail end the gate at once with 1 or 0. Next records a provisional answer and moves to
// the following field, while Keep moves on and leaves the earlier answer as it was.
enum class Act : uint8_t { Pass, Fail, Next, Keep };

// One comparison and what follows from it. The provisional value counts only with Act::Next: it
// becomes the gate's answer if the version text has no further field to judge.
struct Step {
    Op op;
    int threshold;
    Act act;
    int provisional;
};

constexpr std::size_t kMaxSteps = 3;
constexpr std::size_t kMaxFields = 6;

// The steps for one version field, tried in order until one holds. A default Step reads as
// "greater than 0 passes", so count must keep the engine away from the unused slots at the end of
// the array.
struct FieldRule {
    std::array<Step, kMaxSteps> steps;
    std::size_t count;
};

// One gate as data: fields[i] judges the i-th field of the version, and fields beyond field_count
// have no say. With clean set, the text goes through cleaned() before it is split.
struct ThresholdGate {
    std::string_view name;
    std::string_view delimiters;
    bool clean;
    const char* answer_label;  // the text before the answer in its log line
    std::array<FieldRule, kMaxFields> fields;
    std::size_t field_count;
};

constexpr Step pass(Op op, int t) { return {op, t, Act::Pass, 0}; }
constexpr Step fail(Op op, int t) { return {op, t, Act::Fail, 0}; }
// r is the answer for a version that ends at this field; a later field may still overrule it.
constexpr Step next(Op op, int t, int r) { return {op, t, Act::Next, r}; }
constexpr FieldRule rule(Step a, Step b) { return {{a, b, Step{}}, 2}; }
constexpr FieldRule rule(Step a, Step b, Step c) { return {{a, b, c}, 3}; }
// Skips a field whatever its number, so that a later field can be judged while the provisional
// answer survives.
constexpr FieldRule keep_any() { return {{Step{Op::Any, 0, Act::Keep, 0}, Step{}, Step{}}, 1}; }

// Above t passes, equal to t goes on with r, below t fails.
constexpr FieldRule tri(int t, int r) { return rule(pass(Op::Gt, t), next(Op::Eq, t, r), fail(Op::Lt, t)); }
constexpr FieldRule at_least(int t) { return rule(pass(Op::Ge, t), fail(Op::Lt, t)); }

// The values index kGates, so the enumerators and the table rows must stay in the same order. A
// new gate goes before kGateCount, which sizes the table, and needs its row at the same position.
enum GateId : std::size_t {
    kFCoELinkStats,
    kTemperatureRead,
    kEdcFirmware,
    kEsxSpeed,
    kLinuxSpeed,
    kLinuxDPort,
    kLoopbackFCoE,
    kImprovedInbox,
    kGateCount
};

constexpr std::array<ThresholdGate, kGateCount> kGates{{
    {"isFCoELinkStatsSupport",
     kDelimDots,
     false,
     "bIsSupportedFw=",
     {tri(5, 0), rule(next(Op::Ge, 2, 1), fail(Op::Lt, 2)), at_least(0)},
     3},
    {"isFirmwareWithTemperatureReadSupport",
     kDelimDots,
     false,
     "bIsSupportedFw=",
     {tri(6, 0), rule(next(Op::Gt, 6, 1), next(Op::Eq, 6, 0), fail(Op::Lt, 6)), at_least(0)},
     3},
    {"isFirmwareWithEdcUpdateSupport",
     kDelimDots,
     false,
     "bIsSupportedFw=",
     {tri(4, 0), rule(next(Op::Gt, 4, 1), next(Op::Eq, 4, 0), fail(Op::Lt, 4)), rule(pass(Op::Gt, 8), fail(Op::Le, 8))},
     3},
    {"isEsxDriverWithSupportedSpeed", kDelimDriver, false, "returns ", {tri(2, 1), tri(1, 1), at_least(56)}, 3},
    {"isLinuxDriverWithSupportedSpeed",
     kDelimDriver,
     false,
     "returns ",
     {tri(8, 1), tri(7, 0), tri(0, 1), at_least(48)},
     4},
    {"isLinuxDriverWithDPortSupport",
     kDelimDriver,
     false,
     "returns ",
     {tri(8, 1), tri(7, 0), tri(0, 1), at_least(55)},
     4},
    {"isLoopbackEnabledLinuxFCoEDriver",
     kDelimDriver,
     false,
     "returns ",
     {tri(8, 1), rule(next(Op::Ge, 3, 1), fail(Op::Lt, 3)), tri(0, 1), tri(6, 1), tri(5, 1),
      rule(pass(Op::Ge, 4), next(Op::Lt, 4, 0))},
     6},
    {"isImprovedInboxPhase2DriverVersion",
     kDelimDriver,
     true,
     "return ",
     {tri(8, 1), tri(3, 1), tri(0, 1), tri(5, 1), keep_any(), at_least(5)},
     6},
}};

// Each enumerator returns from the switch; the line after it gives a defined result for a value
// outside the enumeration.
bool holds(Op op, int value, int threshold) {
    switch (op) {
    case Op::Gt: return value > threshold;
    case Op::Ge: return value >= threshold;
    case Op::Eq: return value == threshold;
    case Op::Lt: return value < threshold;
    case Op::Le: return value <= threshold;
    case Op::Any: return true;
    }
    return false;
}

void log_entry(std::string_view name, const std::string& version) {
    // A string_view need not be null-terminated, hence "%.*s" with an explicit length, which
    // printf-style formatting expects as an int.
    TUVOLogMessage(kDebug, "%.*s: enter", static_cast<int>(name.size()), name.data());
    TUVOLogMessage(kDebug, "%.*s: version=%s", static_cast<int>(name.size()), name.data(), version.c_str());
}

void log_field(std::string_view name, std::size_t index, const std::string& field) {
    TUVOLogMessage(kDebug, "%.*s: i=%d token=%s", static_cast<int>(name.size()), name.data(), static_cast<int>(index),
                   field.c_str());
}

// Judges the fields from left to right, so the leading numbers outweigh the later ones. Within a
// field the first step that holds decides and the rest are skipped. A version without fields gives
// 0.
int decide(const ThresholdGate& gate, const std::vector<std::string>& fields) {
    int answer = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        log_field(gate.name, i, fields[i]);
        // Surplus fields are still logged, which is why the loop continues here instead of
        // stopping.
        if (i >= gate.field_count) continue;
        const int value = field_number(fields[i]);
        const FieldRule& rule = gate.fields[i];
        for (std::size_t s = 0; s < rule.count; ++s) {
            const Step& step = rule.steps[s];
            if (!holds(step.op, value, step.threshold)) continue;
            if (step.act == Act::Pass) return 1;
            if (step.act == Act::Fail) return 0;
            // Overwrites the answer of the previous field, so the last judged field determines the
            // result when the text runs out.
            if (step.act == Act::Next) answer = step.provisional;
            // Leaves only the step loop; the next field is judged after it.
            break;
        }
    }
    return answer;
}

// The path shared by the table gates: clean if the row asks for it, log, split, decide, log the
// answer. A null text gives 0 before anything is logged.
int run_gate(GateId id, const char* text) {
    const ThresholdGate& gate = kGates[id];
    if (text == nullptr) return 0;
    const std::string copy = gate.clean ? cleaned(text) : std::string(text);
    log_entry(gate.name, copy);
    const int answer = decide(gate, split_fields(copy, gate.delimiters));
    TUVOLogMessage(kDebug, "%.*s: %s%d", static_cast<int>(gate.name.size()), gate.name.data(), gate.answer_label,
                   answer);
    return answer;
}

// Walks the tool's device list; the first device for which `test` holds wins.
template <typename Test>
const SDMDevice* find_device(Test test) {
    // Devices are tested in list order and the walk stops at the first hit, so a test that stores
    // something keeps the value of the device that ended the walk. An empty list gives nullptr.
    for (const SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
        if (test(*device)) return device;
    }
    return nullptr;
}

// Gates that pass as soon as any field exceeds its own threshold.
int any_field_above(const char* name, const char* text, const std::array<int, 6>& thresholds) {
    // Unlike in the table gates, the fields are independent of each other and a lower leading
    // number does not settle the matter. With thresholds 9, 4, 1, 10, 10, 2 the text "8.5" passes
    // because 5 is above 4, while "9.4.1" does not, since equality is not enough.
    if (text == nullptr) return 0;
    const std::string copy(text);
    log_entry(name, copy);
    const auto fields = split_fields(copy, kDelimDriver);
    int answer = 0;
    for (std::size_t i = 0; i < fields.size() && answer == 0; ++i) {
        const int value = field_number(fields[i]);
        TUVOLogMessage(kDebug, "%s: i=%d token=%d", name, static_cast<int>(i), value);
        // Fields after the sixth have no threshold; they are logged but cannot change the answer.
        if (i < thresholds.size() && value > thresholds[i]) answer = 1;
    }
    TUVOLogMessage(kDebug, "%s: DrvWithStatsEnable=%d", name, answer);
    return answer;
}

// Lets unique_ptr hand the record back through DeleteHostInformation, the counterpart of
// CreateNewHostInformation, on each way out of the scope.
struct HostInformationDeleter {
    void operator()(HostInformation* record) const { DeleteHostInformation(record); }
};

}  // namespace

extern "C" {

int isFCoELinkStatsSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kFCoELinkStats, version); });
}
int isFirmwareWithTemperatureReadSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kTemperatureRead, version); });
}
int isFirmwareWithEdcUpdateSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kEdcFirmware, version); });
}
int isEsxDriverWithSupportedSpeed(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kEsxSpeed, version); });
}
int isLinuxDriverWithSupportedSpeed(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kLinuxSpeed, version); });
}
int isLinuxDriverWithDPortSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kLinuxDPort, version); });
}
int isLoopbackEnabledLinuxFCoEDriver(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kLoopbackFCoE, version); });
}
int isImprovedInboxPhase2DriverVersion(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return run_gate(kImprovedInbox, version); });
}

int isFirmwareWithFECSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        constexpr const char* name = "isFirmwareWithFECSupport";
        if (version == nullptr) return 0;
        const std::string copy(version);
        log_entry(name, copy);
        const auto fields = split_fields(copy, kDelimDots);
        // Only the first field counts: "8.0" passes and "7.9" does not. A text without fields
        // falls through to the unsupported message.
        if (!fields.empty()) {
            log_field(name, 0, fields[0]);
            if (field_number(fields[0]) > 7) return 1;
        }
        TUVOLogMessage(kDebug, "isFirmwareWithFECSupport: Unsupported FEC firmware!");
        return 0;
    });
}

int isFirmwareWithBBCRSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        constexpr const char* name = "isFirmwareWithBBCRSupport";
        if (version == nullptr) return 0;
        const std::string copy(version);
        log_entry(name, copy);
        const auto fields = split_fields(copy, kDelimDots);
        // Fields seen so far are kept, because the later tests look back at the leading ones. The
        // lowest passing version is 8.3.1: "8.3.0" fails, "8.4" passes at its second field and "9"
        // at its first. A bare "8" or "8.3" runs out of fields and gives 0.
        std::array<int, 3> value{};
        for (std::size_t i = 0; i < fields.size() && i < value.size(); ++i) {
            log_field(name, i, fields[i]);
            value[i] = field_number(fields[i]);
            if (i == 0 && value[0] > 8) return 1;
            if (i == 1 && value[0] >= 8 && value[1] >= 4) return 1;
            if (i == 2 && value[0] >= 8 && value[1] == 3 && value[2] >= 1) return 1;
        }
        TUVOLogMessage(kDebug, "isFirmwareWithBBCRSupport: Unsupported BBCR firmware!");
        return 0;
    });
}

int isFirmwareWithDPortSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        constexpr const char* name = "isFirmwareWithDPortSupport";
        if (version == nullptr) return 0;
        const std::string copy(version);
        log_entry(name, copy);
        const auto fields = split_fields(copy, kDelimDots);
        // The same scheme with two fields and 8.5 as the lowest passing version: "8.4" gives 0,
        // "8.5" and "9" give 1, and a bare "8" gives 0.
        std::array<int, 2> value{};
        for (std::size_t i = 0; i < fields.size() && i < value.size(); ++i) {
            log_field(name, i, fields[i]);
            value[i] = field_number(fields[i]);
            if (i == 0 && value[0] > 8) return 1;
            if (i == 1 && value[0] >= 8 && value[1] >= 5) return 1;
        }
        TUVOLogMessage(kDebug, "isFirmwareWithDPortSupport: Unsupported firmware!");
        return 0;
    });
}

int isSLESDrvWithStatsSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // The thresholds belong to the fields by position, and a field must exceed its own by at
        // least one.
        return any_field_above("isSLESDrvWithStatsSupport", version, {9, 4, 1, 10, 10, 2});
    });
}

int isRHELDrvWithStatsSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // Differs from the SLES limits in the last three positions only, so a fourth field of 11
        // passes there but not here.
        return any_field_above("isRHELDrvWithStatsSupport", version, {9, 4, 1, 11, 5, 3});
    });
}

int isWindowsFCoEDriverWithResetDisableSupport(const char* version, int flag) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        constexpr const char* name = "isWindowsFCoEDriverWithResetDisableSupport";
        if (version == nullptr) return 0;
        const std::string copy = cleaned(version);
        log_entry(name, copy);
        int answer = 0;
        // These two exact versions pass whatever flag says. That matters for build 39, which the
        // field rules below would turn down when flag is 0.
        if (striscmp(copy.c_str(), "9.1.9.39") == 0 || striscmp(copy.c_str(), "9.1.9.46") == 0) {
            answer = 1;
        } else {
            constexpr std::array<int, 3> kThresholds{9, 1, 9};
            const auto fields = split_fields(copy, kDelimWindows);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                log_field(name, i, fields[i]);
                const int value = field_number(fields[i]);
                if (i < kThresholds.size()) {
                    if (value == kThresholds[i]) {
                        // An equal field passes provisionally, so the short text "9.1.9" gives 1.
                        // The first differing field settles it: "9.1.10" passes and "9.0" does
                        // not.
                        answer = 1;
                        continue;
                    }
                    answer = value > kThresholds[i] ? 1 : 0;
                    break;
                }
                if (i == 3) {
                    answer = (flag != 0 ? value > 38 : value >= 46) ? 1 : 0;
                    break;
                }
            }
        }
        TUVOLogMessage(kDebug, "isWindowsFCoEDriverWithResetDisableSupport: bIsSupportedDrv = %d", answer);
        return answer;
    });
}

int isWindowsLegacyDriver(const char* version) {
    // Null gives -1, so callers can tell a missing version from the answer 0.
    if (version == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (striscmp(version, "9.1.4.15") == 0) return 1;
        const auto fields = split_fields(version, kDelimWindows);
        constexpr std::array<char, 3> kLeading{'9', '1', '4'};
        for (std::size_t i = 0; i < fields.size() && i < 4; ++i) {
            const std::string& field = fields[i];
            if (i < kLeading.size()) {
                // Only the first character of each leading field is compared. Reading field[0]
                // relies on split_fields giving no empty fields.
                if (field[0] != kLeading[i]) return 0;
                continue;
            }
            if (field.size() >= 2) {
                TUVOLogMessage(kDebug, "Build version=%c%c\n", field[0], field[1]);
                return 1;
            }
            TUVOLogMessage(kDebug, "Build version=%c\n", field[0]);
            return 0;
        }
        // Reached when the text ends before a build field and nothing differed so far, so "9.1.4"
        // gives 1, and so does a text without fields.
        return 1;
    });
}

int isWindowsServerFECImplDriverVersion(const char* version, int size) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        constexpr const char* name = "isWindowsServerFECImplDriverVersion";
        const auto answer_line = [](int answer) {
            TUVOLogMessage(kDebug, "isWindowsServerFECImplDriverVersion: bFECDrv = %d", answer);
            return answer;
        };
        // A missing version or a size with no room counts as a match, so 1 is the answer here and
        // not 0.
        if (version == nullptr || size < 1) return answer_line(1);
        std::string copy = cleaned(version);
        if (copy.size() > static_cast<std::size_t>(size - 1)) copy.resize(static_cast<std::size_t>(size - 1));
        for (const char* known : {"9.1.11.24", "9.1.11.27", "9.1.11.28"}) {
            if (striscmp(copy.c_str(), known) == 0) return answer_line(1);
        }
        const auto fields = split_fields(copy, kDelimWindows);
        constexpr std::array<int, 3> kExpected{9, 1, 11};
        for (std::size_t i = 0; i < fields.size() && i < 4; ++i) {
            TUVOLogMessage(kDebug, "%s: i=%d token=%s", name, static_cast<int>(i), fields[i].c_str());
            const int value = field_number(fields[i]);
            const bool match =
                i < kExpected.size() ? value == kExpected[i] : (value == 24 || value == 27 || value == 28);
            // The first mismatch ends the test with 0 and without the answer line in the log.
            // Fields that are absent cannot mismatch, so a matching prefix gives 1, and anything
            // after the fourth field is ignored.
            if (!match) return 0;
        }
        return answer_line(1);
    });
}

int isDriverWithSupportedSpeed(const struct _SDMDevice* device) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (device == nullptr) return 0;
        const std::string version = driver_version(*device);
        // The same version text is tried against the Linux thresholds first; the ESX gate runs,
        // and logs, only when those turn it down.
        if (isLinuxDriverWithSupportedSpeed(version.c_str()) != 0) return 1;
        return isEsxDriverWithSupportedSpeed(version.c_str()) != 0 ? 1 : 0;
    });
}

int isLinuxIOCTLModuleOnlyDriverVersion(const char* version) {
    if (version == nullptr) return 0;
    TUVOLogMessage(kDebug, "isLinuxIOCTLModuleOnlyDriverVersion: Driver Version=%s", version);
    // The search is case-sensitive and finds the word anywhere in the text. It works on the
    // caller's string directly, without a copy or a split.
    const bool found = std::strstr(version, "ioctl") != nullptr;
    TUVOLogMessage(kDebug, found ? "isLinuxIOCTLModuleOnlyDriverVersion: return true"
                                 : "isLinuxIOCTLModuleOnlyDriverVersion: return false");
    return found ? 1 : 0;
}

int countTokenDriverVersion(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (version == nullptr) return 0;
        // Cleaning comes first, so the '.' is what still separates the numbers:
        // "8.03.07.15.05.09-k" counts 6. IsLinuxVPortSupportsDriver asks for more than 5.
        const int count = static_cast<int>(split_fields(cleaned(version), kDelimCount).size());
        TUVOLogMessage(kDebug, "countTokenDriverVersion: Token Count=%d", count);
        return count;
    });
}

int isLinuxSdmApiWithEdcUpdateSupport(const char* version) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        constexpr const char* name = "isLinuxSdmApiWithEdcUpdateSupport";
        if (version == nullptr) return 0;
        // Examples of the path below: "v5.0" passes on its major number and "v3.9" fails on it.
        // "v4.0-build26" passes on its build number and "v4.0-build24" fails. "v4.0-build25" gives
        // 0 unless a further field above 0 follows, as in "v4.0-build25-1". "v4.0" alone gives 1.
        const std::string copy(version);
        // Without its leading letter 'v'.
        const std::string shortened = copy.empty() ? std::string() : copy.substr(1);
        TUVOLogMessage(kDebug, "API version=%s", version);
        TUVOLogMessage(kDebug, "API version=%s", copy.c_str());
        TUVOLogMessage(kDebug, "API version=%s", shortened.c_str());
        const auto fields = split_fields(shortened, kDelimApi);
        int answer = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            TUVOLogMessage(kDebug, "%s: i=%d token=%s", name, static_cast<int>(i), fields[i].c_str());
            const std::string& field = fields[i];
            if (i == 0) {
                TUVOLogMessage(kDebug, "%s: Major version=%s", name, shortened.c_str());
                const int value = field_number(field);
                if (value != 4) return value > 4 ? 1 : 0;
                answer = 1;
            } else if (i == 1) {
                TUVOLogMessage(kDebug, "%s: Minor version=%s", name, field.c_str());
                if (field_number(field) < 0) return 0;
                answer = 1;
            } else if (i == 2) {
                TUVOLogMessage(kDebug, "%s: build token=%s", name, field.c_str());
                constexpr std::size_t kWordLength = 5;  // "build"
                // The five leading characters are cut off without being compared. A field that is
                // no longer than that has no number after the word and gives 0.
                if (field.size() <= kWordLength) return 0;
                const std::string build = field.substr(kWordLength);
                TUVOLogMessage(kDebug, "%s: build token=%s", name, build.c_str());
                const int value = field_number(build);
                if (value != 25) return value > 25 ? 1 : 0;
                // Build 25 exactly takes back the provisional 1; only the special build number in
                // the next field can restore it.
                answer = 0;
            } else if (i == 3) {
                TUVOLogMessage(kDebug, "%s: special build number=%s", name, field.c_str());
                return field_number(field) > 0 ? 1 : 0;
            }
        }
        return answer;
    });
}

int isSupportedLinuxSdmApi(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // The record is released when the lambda ends, so the version is copied into a string and
        // judged while the record still exists.
        const std::unique_ptr<HostInformation, HostInformationDeleter> record(CreateNewHostInformation());
        if (!record) return 0;
        GetHostInformation(record.get());
        const std::string version = bounded(record->ApiVersion, sizeof record->ApiVersion);
        return isLinuxSdmApiWithEdcUpdateSupport(version.c_str());
    });
}

int IsLinuxSysfsWithStatsSupportsDriver(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // The host type is looked up once, before the walk. Hosts that are not Red Hat are judged
        // by the SLES thresholds, and a single passing device is enough for 1.
        const bool red_hat = isHostSystemType("Red Hat") != 0;
        const SDMDevice* hit = find_device([red_hat](const SDMDevice& device) {
            const std::string version = driver_version(device);
            return (red_hat ? isRHELDrvWithStatsSupport(version.c_str())
                            : isSLESDrvWithStatsSupport(version.c_str())) != 0;
        });
        return hit != nullptr ? 1 : 0;
    });
}

int IsLinuxVPortSupportsDriver(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const SDMDevice* hit = find_device([](const SDMDevice& device) {
            const std::string version = driver_version(device);
            // Either condition qualifies a device: the version thresholds, or more than five
            // numeric fields in the version whatever their values.
            return isImprovedInboxPhase2DriverVersion(version.c_str()) != 0 ||
                   countTokenDriverVersion(version.c_str()) > 5;
        });
        if (hit == nullptr) return 0;
        // A fitting driver is not sufficient, as the preference has the last word. Its value is
        // returned unchanged, with 0 when the key is not set, so callers should test for nonzero
        // and not for 1.
        return TUVOPreferenceGetKeyValue("node.hba.virtual.vport.enable", 0);
    });
}

int isLinux24Kernel(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        TUVOLogMessage(kDebug, "isLinux24Kernel: Enter...");
        const char* host_version = OSSGetHostVersion();
        // A null host version becomes an empty string, which has no fields and so ends in False.
        const std::string version = host_version != nullptr ? host_version : "";
        TUVOLogMessage(kDebug, "OSSGetHostVersion() returns %s", version.c_str());
        const auto fields = split_fields(version, ".");
        // Only the second field is examined, so "2.4.21" yields 4 and True. The size test protects
        // the access to fields[1] for a text without a dot.
        const bool is_24 = fields.size() > 1 && field_number(fields[1]) == 4;
        TUVOLogMessage(kDebug, is_24 ? "isLinux24Kernel: True" : "isLinux24Kernel: False");
        return is_24 ? 1 : 0;
    });
}

int isMaxBiDiSupportedKernel(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const char* host_version = OSSGetHostVersion();
        const std::string version = host_version != nullptr ? host_version : "";
        TUVOLogMessage(kDebug, "isMaxBiDiSupportedKernel: Kernel version %s", version.c_str());
        // Per field: at or above the first value passes, at the second goes on.
        constexpr std::array<std::array<int, 2>, 3> kLimits{{{3, 2}, {7, 6}, {32, 32}}};
        const auto fields = split_fields(version, ".");
        int answer = 0;
        for (std::size_t i = 0; i < fields.size() && i < kLimits.size(); ++i) {
            TUVOLogMessage(kDebug, "isMaxBiDiSupportedKernel: i=%d pVer %s", static_cast<int>(i), fields[i].c_str());
            const int value = field_number(fields[i]);
            if (value >= kLimits[i][0]) {
                answer = 1;
                break;
            }
            if (value != kLimits[i][1]) break;
        }
        TUVOLogMessage(kDebug, answer != 0 ? "isMaxBiDiSupportedKernel: True" : "isMaxBiDiSupportedKernel: False");
        return answer;
    });
}

int isStorPortDriverSpecificHBA(const struct _SDMDevice* /*device*/) { return -1; }
int GetHBADriverType(const struct _SDMDevice* /*device*/) { return -1; }
int isSolarisBKADriverWithNPIV(const char* /*version*/) { return 0; }

int DetectSolarisBKADriverWithNPIV(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        int answer = 0;
        // The lambda leaves its result in answer, so the device returned by find_device is not
        // needed. The walk goes on while the answer is 0 and ends at the first other value; an
        // empty list leaves 0.
        find_device([&answer](const SDMDevice& device) {
            answer = isSolarisBKADriverWithNPIV(driver_version(device).c_str());
            return answer != 0;
        });
        return answer;
    });
}

int32_t TUVOGetVirtualDriverRunStatus(void) { return g_RunWithVirtualDriver; }

int TUVOGetFabricScanningOption(void) {
    // More than a getter: the preference is copied into g_coreFabricScanningEnable, which replaces
    // any value put there by the set or force function. Without the key the value is 0.
    const int value = TUVOPreferenceGetKeyValue("node.agent.fabric.scanning.enable", 0);
    if (value != 0) {
        TUVOLogMessage(kDebug, "TUVOGetFabricScanningOption: Fabric Scanning is enable (%d).", value);
    } else {
        TUVOLogMessage(kDebug, "TUVOGetFabricScanningOption: Fabric Scanning is disable (%d).", value);
    }
    g_coreFabricScanningEnable = value;
    TUVOLogMessage(kDebug, "TUVOGetFabricScanningOption: updating g_coreFabricScanningEnable=%d.", value);
    return value;
}

int TUVOSetFabricScanningOption(int value) {
    TUVOLogMessage(kDebug, "TUVOSetFabricScanningOption: Setting fabric scanning option to %d.", value);
    TUVOLogMessage(kDebug, "TUVOSetFabricScanningOption: g_RunWithVirtualDriver=%d", g_RunWithVirtualDriver);
    // Changes the running value only, not the stored preference, so a later
    // TUVOGetFabricScanningOption overwrites it. g_RunWithVirtualDriver is logged but left alone.
    g_coreFabricScanningEnable = value;
    TUVOLogMessage(kDebug, "TUVOSetFabricScanningOption: g_coreFabricScanningEnable = %d", value);
    return -1;
}

int TUVOForceFabricScanningOption(int value) {
    TUVOLogMessage(kDebug, "TUVOForceFabricScanningOption: Setting fabric scanning option to %d.", value);
    // A nonzero value turns scanning on and marks the virtual driver as running. Zero does not
    // touch g_coreFabricScanningEnable; it unloads the HBA library, and only if no earlier call
    // set the mark. After one nonzero call, later calls with 0 therefore change nothing.
    if (value != 0) {
        g_coreFabricScanningEnable = value;
        g_RunWithVirtualDriver = 1;
        TUVOLogMessage(kDebug, "TUVOSetFabricScanningOption: g_coreFabricScanningEnable = %d", value);
    } else if (g_RunWithVirtualDriver == 0) {
        TUVOLogMessage(kDebug, "TUVOForceFabricScanningOption: Unloading HBA API library...\n");
        HBA_FreeLibrary();
    }
    return 0;
}

}  // extern "C"

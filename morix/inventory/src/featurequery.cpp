// Speed, driver-kind and feature questions the engine asks before it offers
// a setting or starts an operation.
#include "morix/featurequery.h"

#include "device_copy.h"
#include "field_text.h"

#include "morix/adaptersubsystemid.h"
#include "brdcfg_internal.h"
#include "morix/chiptype.h"
#include "morix/corenvram.h"
#include "edifpath_internal.h"
#include "morix/logmessage.h"
#include "morix/supportedversion.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"

#include "bksdm/sd_nvram.h"

#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Which adapters have a feature, by chip type (and for EDif by its
// subsystem ids).
using FeatureTest = bool (*)(const SDMDevice&, CoreYdqType);

// Type 21 counts although it lies below the threshold. With `from` 24, type 21 passes, 22 and 23
// do not, and 24 and up do, so a plain `t >= from` would lose type 21.
constexpr bool chip_21_or_from(CoreYdqType t, CoreYdqType from) { return t == 21 || t >= from; }

// One row of a feature table. `rule_for` finds it by `feature`, and the caller then runs
// `supported` on a port together with that port's chip type.
struct FeatureRule {
    uint8_t feature;
    FeatureTest supported;
    // Printed with %s by CheckFeatureSupport, so a row of kPortFeatures needs a text here. The
    // rows of kAnyPortFeatures hold null because CheckAdapterSupportedFeature does not read the
    // field.
    const char* supported_log;
};

// CheckFeatureSupport: what the adapter of one port can do.
constexpr FeatureRule kPortFeatures[] = {
    {FEATURE_PERSONALITY_CHANGE, [](const SDMDevice&, CoreYdqType t) { return t == 21 || t == 24; },
     "CheckFeatureSupport: Personality change supported"},
    {FEATURE_DPORT, [](const SDMDevice&, CoreYdqType t) { return chip_21_or_from(t, 24); },
     "CheckFeatureSupport: Diagnostics Port supported"},
    {FEATURE_FC_PING, [](const SDMDevice&, CoreYdqType t) { return chip_21_or_from(t, 24); },
     "CheckFeatureSupport: FC Ping supported"},
    {FEATURE_RDP, [](const SDMDevice&, CoreYdqType t) { return t >= 24; }, "CheckFeatureSupport: RDP supported"},
    {FEATURE_FEC, [](const SDMDevice&, CoreYdqType t) { return t >= 24; }, "CheckFeatureSupport: FEC supported"},
    {FEATURE_BBCR, [](const SDMDevice&, CoreYdqType t) { return chip_21_or_from(t, 24); },
     "CheckFeatureSupport: BBCR supported"},
    {FEATURE_CONGESTION_MGMT, [](const SDMDevice&, CoreYdqType t) { return t >= 25; },
     "CheckFeatureSupport: Congestion management supported on 27xx and later series"},
    {FEATURE_VIRTUAL_LANES, [](const SDMDevice&, CoreYdqType t) { return t >= 27; },
     "CheckFeatureSupport: Virtual lanes supported on 28xx and later series"},
    {FEATURE_IO_THROTTLING, [](const SDMDevice&, CoreYdqType t) { return t >= 25; },
     "CheckFeatureSupport: IO throttling supported on 27xx and later series"},
    {FEATURE_EDIF_MGMT, [](const SDMDevice& d, CoreYdqType) { return CoreIsAdapterWithEncryption(&d) != 0; },
     "CheckFeatureSupport: EDif Mgmt supported"},
};

// The personality may change only when the adapter's flash feature mask
// says the field may change it.
bool personality_changeable(const SDMDevice& device, CoreYdqType t) {
    // The chip type is tested first, so the feature mask is fetched only for the two types that
    // can qualify.
    if (t != 21 && t != 24) return false;
    uint8_t mask = 0;
    // A failed read counts as not changeable. The mask has to equal the constant exactly; a mask
    // with further bits set does not pass.
    return GetAdapterFeatureMask(&device, &mask) == 0 && mask == BRDCFG_PERSONALITY_FIELD_CHANGEABLE;
}

// CheckAdapterSupportedFeature: whether a port counts towards "some
// adapter has it". Virtual lanes, I/O throttling and unknown features never
// do.
constexpr FeatureRule kAnyPortFeatures[] = {
    {FEATURE_PERSONALITY_CHANGE, personality_changeable, nullptr},
    {FEATURE_DPORT, [](const SDMDevice&, CoreYdqType t) { return chip_21_or_from(t, 24); }, nullptr},
    {FEATURE_FC_PING, [](const SDMDevice&, CoreYdqType t) { return chip_21_or_from(t, 25); }, nullptr},
    {FEATURE_RDP, [](const SDMDevice&, CoreYdqType t) { return t >= 24; }, nullptr},
    {FEATURE_FEC, [](const SDMDevice&, CoreYdqType t) { return t >= 24; }, nullptr},
    {FEATURE_BBCR, [](const SDMDevice&, CoreYdqType t) { return chip_21_or_from(t, 24); }, nullptr},
    {FEATURE_CONGESTION_MGMT, [](const SDMDevice&, CoreYdqType t) { return t >= 25; }, nullptr},
    {FEATURE_EDIF_MGMT, [](const SDMDevice& d, CoreYdqType) { return CoreIsAdapterWithEncryption(&d) != 0; }, nullptr},
};

// The result points into the table that was passed, and both tables have static storage, so it
// stays valid. It is null for a feature without a row, which callers must check before use.
const FeatureRule* rule_for(std::span<const FeatureRule> rules, uint8_t feature) {
    const auto it =
        std::find_if(rules.begin(), rules.end(), [&](const FeatureRule& r) { return r.feature == feature; });
    return it != rules.end() ? &*it : nullptr;
}

// Gb/s of each SupportedSpeed bit, bit 0 first.
constexpr std::array<int, 8> kSpeedOfBit = {1, 2, 10, 4, 8, 16, 32, 64};
// Reported when a driver that reports speeds reports none.
constexpr int kDefaultMaxSpeed = 8;

// Highest speed by chip type for drivers that report no speeds.
struct ChipSpeed {
    CoreYdqType chip_type;
    int gbps;
};
// A chip type without a row, 12 for example, gets kDefaultMaxSpeed from `max_speed_by_chip`.
constexpr ChipSpeed kMaxSpeedByChip[] = {
    {2, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 4}, {9, 4}, {10, 4}, {11, 4}, {24, 16}, {25, 32}, {27, 32}, {28, 64},
};
constexpr CoreYdqType kChipTypeWith16GbBoards = 25;

int max_speed_by_chip(const SDMDevice& device) {
    const CoreYdqType t = CoreGetYDQType(&device);
    // This has to come before the table lookup: the row for type 25 says 32, and these two boards
    // of that type reach only 16.
    if (t == kChipTypeWith16GbBoards && (isSarnoth16GHBA(&device) != 0 || isPelko16GHBA(&device) != 0)) return 16;
    const auto* row = std::find_if(std::begin(kMaxSpeedByChip), std::end(kMaxSpeedByChip),
                                   [&](const ChipSpeed& r) { return r.chip_type == t; });
    return row != std::end(kMaxSpeedByChip) ? row->gbps : kDefaultMaxSpeed;
}

// Scans from bit 7 down and stops at the first bit set, so the position of the bit decides. For
// 0x38, bits 3, 4 and 5 are set, bit 5 is met first and the answer is 16. With no bit set the
// answer is kDefaultMaxSpeed.
int max_speed_by_bits(uint8_t supported) {
    for (int bit = static_cast<int>(kSpeedOfBit.size()) - 1; bit >= 0; --bit)
        if ((supported >> bit) & 1u) return kSpeedOfBit[static_cast<std::size_t>(bit)];
    return kDefaultMaxSpeed;
}

// The board whose minimum speed is 4 Gb whatever its bits say.
constexpr uint16_t kMinSpeedOverrideSsdid = 0x069E;
// Compared with the rate number, which is a bit position in SupportedSpeed and not a speed in
// Gb/s. On the override board rates 0 to 3 are refused, and rates from 4 up are still decided by
// the port's bits.
constexpr uint8_t kFirstRateAboveOverride = 4;

// Chip types up to and including this one have their NVRAM read and validated as kSmallNvramSize
// bytes; later types use the whole DeviceCurrentNVRAM field.
constexpr CoreYdqType kLastSmallNvramChipType = 7;
constexpr uint32_t kSmallNvramSize = 256;

// Any port of a list that passes `test`.
template <typename Test>
bool any_port(const SDMDeviceList* list, Test test) {
    // `list` must not be null. The walk ends at the first port that passes, so `test` may not see
    // every port, and an empty list gives false.
    for (const SDMDevice* d = list->Head; d != nullptr; d = d->Next)
        if (test(*d)) return true;
    return false;
}

template <std::size_t N>
bool chip_type_in(const SDMDevice& device, const CoreYdqType (&types)[N]) {
    return std::find(std::begin(types), std::end(types), CoreGetYDQType(&device)) != std::end(types);
}

// The version's tokens between any of the separators (empty tokens
// skipped).
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    // The tokens are views into `text`, so the caller must keep that text alive for as long as it
    // uses them.
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        // When no separator is left, `find_first_of` gives npos, and the minimum turns that into
        // the end of the text, so the last token is kept. `start` then moves past the end and the
        // loop stops.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        // Two separators in a row, or one at the very start, give `end == start`, and nothing is
        // added. "9..1" therefore yields "9" and "1", and the token positions the tests rely on do
        // not shift.
        if (end > start) tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

using TokenTest = bool (*)(std::string_view);

// 1 when every token that has a test passes it, else 0 at the first that
// fails; tokens past the tests are not looked at.
int tokens_pass(const std::vector<std::string_view>& tokens, std::span<const TokenTest> tests, const char* caller) {
    // The shorter of the two lengths bounds the loop. A version with fewer tokens than tests is
    // judged on those it has: "9.1" against the four Windows tests runs two of them and gives 1.
    const std::size_t checked = std::min(tokens.size(), tests.size());
    for (std::size_t i = 0; i < checked; ++i) {
        // A view is not null-terminated, so the token is copied before it goes to %s.
        const std::string token(tokens[i]);
        TUVOLogMessage(kDebug, "%s: token %zu = %s", caller, i + 1, token.c_str());
        if (!tests[i](tokens[i])) return 0;
    }
    return 1;
}

// Tests by position for the tokens split at '.', '-' and space. "7.08.0033.1-vmw" passes: "7",
// "08", "0033" with "33" at its third and fourth characters, and "1"; the fifth token, "vmw", has
// no test. The size check in the third test must stay ahead of `substr`, which throws when the
// token is shorter than the start position.
constexpr TokenTest kVmwareInboxTokens[] = {
    [](std::string_view t) { return t.starts_with("7"); },
    [](std::string_view t) { return t.size() >= 2 && t.starts_with("08"); },
    [](std::string_view t) { return t.size() >= 4 && t.substr(2, 2) == "33"; },
    [](std::string_view t) { return t.starts_with("1"); },
};

constexpr TokenTest kWindows2k8InboxTokens[] = {
    [](std::string_view t) { return t.starts_with("9"); },
    [](std::string_view t) { return t.starts_with("1"); },
    [](std::string_view t) { return t.starts_with("4"); },
    [](std::string_view t) { return t.size() >= 2 && (t.starts_with("5") || t.starts_with("6")); },
};
// Accepted whole, before the token tests run. Those tests would turn both down, because their last
// token is a single character.
constexpr const char* kWindows2k8InboxVersions[] = {"9.1.4.5", "9.1.4.6"};

// Either mark is enough, anywhere in the text, and the match is case-sensitive.
bool is_esx_driver_text(std::string_view version) {
    return version.find("-vm") != std::string_view::npos || version.find("vmw") != std::string_view::npos;
}

}  // namespace

extern "C" {

int CheckFeatureSupport(const SDMDevice* device, uint8_t feature) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const FeatureRule* rule = rule_for(kPortFeatures, feature);
        // The order matters: the null checks on the device and the rule short-circuit before the
        // rule is called with `*device`. A null device and an unknown feature both end as not
        // supported, with the same log line as a failed test.
        const bool supported = device != nullptr && rule != nullptr && rule->supported(*device, CoreGetYDQType(device));
        if (supported)
            TUVOLogMessage(kDebug, "%s", rule->supported_log);
        else
            TUVOLogMessage(kDebug, "CheckFeatureSupport: Feature=%d Support=%d", feature, 0);
        return supported ? 1 : 0;
    });
}

int CheckAdapterSupportedFeature(uint8_t feature) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // Asks the ports through kAnyPortFeatures, whose rules are not the same as those of
        // CheckFeatureSupport, so a change to one table does not carry over to the other.
        const FeatureRule* rule = rule_for(kAnyPortFeatures, feature);
        if (rule != nullptr &&
            any_port(GetMyDeviceList(), [&](const SDMDevice& d) { return rule->supported(d, CoreGetYDQType(&d)); }))
            return 1;
        TUVOLogMessage(kDebug, "CheckAdapterSupportedFeature: feature %d is not supported", feature);
        return 0;
    });
}

// `rate` is a bit number, 0 to 7, and the answer is that bit of the port's SupportedSpeed as 0 or
// 1. With SupportedSpeed 0x30, rates 4 and 5 give 1 and the others 0.
int GetSupportedDataRateSetting(const SDMDevice* device, uint8_t rate) {
    if (device == nullptr) return 0;
    if (device->DeviceChipProperty.SubSystemID == kMinSpeedOverrideSsdid && rate < kFirstRateAboveOverride) {
        TUVOLogMessage(kDebug, "GetSupportedDataRate: Override min speed");
        return 0;
    }
    const uint8_t supported = device->DevicePortProperty.SupportedSpeed;
    // The upper bound also keeps the shift below in range, since `rate` can be as large as 255.
    if (supported == 0 || rate >= 8) return 0;
    return (supported >> rate) & 1;
}

int GetAdapterMaxSupportedSpeed(const SDMDevice* device) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (device == nullptr) {
            TUVOLogMessage(kDebug, "GetAdapterMaxSupportedSpeed: Adapter handle invalid!");
            return 0;
        }
        // The port's speed bits are used only when the driver is one that reports them; otherwise
        // the chip type decides. Bits of 0x70 give 32, while a type 8 adapter whose driver reports
        // none gives 4.
        const int speed = isDriverWithSupportedSpeed(device) != 0
                              ? max_speed_by_bits(device->DevicePortProperty.SupportedSpeed)
                              : max_speed_by_chip(*device);
        const std::string model_text(morix::inventory::field_text(device->DeviceNodeProperty.Model));
        TUVOLogMessage(kDebug, "GetAdapterMaxSupportedSpeed: HBA %d %s Max Speed=%d Gb", device->DeviceNumber,
                       model_text.c_str(), speed);
        return speed;
    });
}

// Reads NVRAM afresh into the device's own DeviceCurrentNVRAM, so the call overwrites what that
// buffer held, which is why `device` is not const. The result is the stored value of the variable,
// not converted here.
int GetAdapterMinSupportedSpeed(SDMDevice* device) {
    if (device == nullptr) return 0;
    const uint32_t size =
        CoreGetYDQType(device) <= kLastSmallNvramChipType ? kSmallNvramSize : sizeof device->DeviceCurrentNVRAM;
    // Stays 0 when the read fails or the NVRAM does not validate. The variable is looked up only
    // after both succeed, so it is never taken from a buffer that was not filled or is not valid.
    int speed = 0;
    if (SDGetNVRam(device->DeviceHandle, 0, 1, device->DeviceCurrentNVRAM, size) == SD_ERR_NONE &&
        CoreIsValidNvram(device, device->DeviceCurrentNVRAM, size) != 0)
        speed =
            static_cast<int>(SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarMinSpeed));
    TUVOLogMessage(kDebug, "GetAdapterMinSupportedSpeed: NVRAM Minimum speed=%d", speed);
    return speed;
}

int Detect2GbHBA(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return any_port(GetMyDeviceList(), [](const SDMDevice& d) { return Get4GbAnd8GbYDQType(&d) == 0; });
    });
}

// Together with Detect2GbHBA this splits the values of Get4GbAnd8GbYDQType: 0 counts there, 1 to 3
// count here, and any other value counts in neither.
int Detect4GbHBA(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        return any_port(GetMyDeviceList(), [](const SDMDevice& d) {
            const int32_t generation = Get4GbAnd8GbYDQType(&d);
            return generation >= 1 && generation <= 3;
        });
    });
}

int Detect8GbHBA(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        static constexpr CoreYdqType k8GbChipTypes[] = {12, 15, 17};
        return any_port(GetMyDeviceList(), [](const SDMDevice& d) { return chip_type_in(d, k8GbChipTypes); });
    });
}

// Goes by chip type, not by top speed: types 25 and 27 count here although kMaxSpeedByChip gives
// them 32.
int Detect16GbHBA(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        static constexpr CoreYdqType k16GbChipTypes[] = {21, 24, 25, 27};
        return any_port(GetMyDeviceList(), [](const SDMDevice& d) { return chip_type_in(d, k16GbChipTypes); });
    });
}

// The same answer as for 8 Gb: true as soon as one port has chip type 12, 15 or 17.
int DetectQoSSupportedDevice(void) { return Detect8GbHBA(); }

int DetectLinuxVmWareDriver(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // Walks GetDeviceList(), whereas the other detections in this file walk GetMyDeviceList().
        const bool found = any_port(GetDeviceList(), morix::inventory::is_vmware_driver);
        TUVOLogMessage(kDebug, "DetectLinuxVmWareDriver: returns %d", found ? 1 : 0);
        return found ? 1 : 0;
    });
}

// Ports are read in list order until one decides. A ".k" port followed by a "-k" port gives 1, a
// ".k" port followed by one with neither mark gives 0, and a list of only ".k" ports gives 1. An
// empty list gives 0.
int DetectLinuxSysFSDriver(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        int answer = 0;
        for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            const std::string_view version = morix::inventory::field_text(d->DeviceNodeProperty.DriverVersion);
            if (version.find("-k") != std::string_view::npos) return 1;
            // A ".k" version is of the kind too but lets the next port decide.
            if (version.find(".k") == std::string_view::npos) return 0;
            answer = 1;
        }
        return answer;
    });
}

// Three answers: -1 for a null version, 0 when the text has no ESX mark or a token fails, and 1
// when the token tests pass. A caller that only tests for nonzero would take null for a match.
int isVMwareSpecificInboxDriver(const char* version) {
    if (version == nullptr) return -1;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (!is_esx_driver_text(version)) return 0;
        const std::string copy(version);
        const int answer = tokens_pass(split(copy, ".- "), kVmwareInboxTokens, "isVMwareSpecificInboxDriver");
        TUVOLogMessage(kDebug, "isVMwareSpecificInboxDriver: returns %d", answer);
        return answer;
    });
}

// Gives -1 for a null version, otherwise 1 or 0. The listed versions are compared first, and any
// other text goes through the token tests.
int isWindowsServer2k8InboxDriver(const char* version) {
    if (version == nullptr) return -1;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const std::string copy(version);
        for (const char* exact : kWindows2k8InboxVersions)
            if (striscmp(copy.c_str(), exact) == 0) return 1;
        return tokens_pass(split(copy, "., "), kWindows2k8InboxTokens, "isWindowsServer2k8InboxDriver");
    });
}

// Does nothing: the list is ignored, no port number changes and the result is 0 whatever is
// passed, null included.
int UpdatePhysicalPortNumbers(SDMDeviceList* /*list*/) { return 0; }

}  // extern "C"

// The per-target link speed (iiDMA): the read and the set through the FC
// driver, and the commands that apply the requested settings of the target
// list to an adapter's targets.
#include "morix/targetlinkspeed.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/targetbeacon.h"
#include "morix/xml_report.h"
#include "adapterviews_internal.h"
#include "beacon_report.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "ossimpl_internal.h"
#include "targetmatch.h"
#include "targetviews_internal.h"
#include "utils_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using morix::diag::CommandOutcome;
using morix::inventory::format_message;

// ---- Speed codes and their ceilings ----

constexpr std::uint32_t kCode10G = 0x10;
constexpr std::uint32_t kDefaultCode = 4;  // the all-targets command's code for a target nobody asked about
// Larger than or equal to every 32-bit code, so it can stand in the ceiling column as "no limit".
constexpr std::uint32_t kNoCeiling = std::numeric_limits<std::uint32_t>::max();
constexpr CoreYdqType kChip64G = 27;

// From 10 Gbps up the hexadecimal digits of the code spell the decimal figure: 0x16 is 16 Gbps
// although its value is 22.
struct CodeRow {
    std::uint32_t code;
    unsigned gbps;
};
// The figures the messages show; a code not listed shows 0.
constexpr std::array<CodeRow, 9> kCodeGbps = {{
    {1, 1}, {2, 2}, {3, 3}, {4, 4}, {8, 8}, {0x10, 10}, {0x16, 16}, {0x32, 32}, {0x64, 64},
}};

// Codes must be passed as they stand in the table. The decimal number 16 equals 0x10 and therefore
// shows as 10, not 16.
unsigned gbps_of(std::uint32_t code) {
    const auto* row =
        std::find_if(kCodeGbps.begin(), kCodeGbps.end(), [&](const CodeRow& r) { return r.code == code; });
    return row != kCodeGbps.end() ? row->gbps : 0;
}

// One chip type's limit. Codes are compared as plain numbers, which works because they rise with
// the speed: 0x10 < 0x16 < 0x32 < 0x64.
struct CeilingRow {
    CoreYdqType chip;
    std::uint32_t highest;          // kNoCeiling: any code passes
    bool refuses_10g;               // 0x10 refused although below the ceiling
    std::uint32_t highest_rate_7;   // the ceiling when the port has data-rate setting 7; 0: as `highest`
};
// Chip types up to 9 keep no per-target speed (the commands refuse them,
// the set itself tests nothing); a chip type past the table counts as 12.
constexpr std::array<CeilingRow, 18> kCeilings = {{
    {10, 4, false, 0},           {11, 4, false, 0},           {12, 8, false, 0},
    {13, 4, false, 0},           {14, kNoCeiling, false, 0},  {15, 0x10, false, 0},
    {16, kNoCeiling, false, 0},  {17, 0x10, false, 0},        {18, kNoCeiling, false, 0},
    {19, kNoCeiling, false, 0},  {20, kNoCeiling, false, 0},  {21, 0x16, true, 0},
    {22, kNoCeiling, false, 0},  {23, kNoCeiling, false, 0},  {24, 0x16, true, 0},
    {25, 0x32, true, 0},         {26, 0x10, false, 0},        {27, 0x32, true, 0x64},
}};
// Under this row a chip type missing from the table accepts code 8 and refuses 0x10.
constexpr CeilingRow kUnknownChipCeiling = {0, 8, false, 0};

// Whether the 64 Gb chip's higher ceiling is asked of the port or taken
// for granted (the all-targets command's own test).
enum class DataRate { ask_port, assume_rate_7 };

// The test is a ceiling and not a list of known codes: on chip 12 the unlisted code 5 passes
// because it is not above 8. SetFCTargetIIDMA uses it before calling the driver, and both walks
// use it before each set.
bool code_accepted(const SDMDevice& device, std::uint32_t code, DataRate rate) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    if (chip <= TARGET_LINK_SPEED_LAST_CHIP_WITHOUT) return true;
    const auto* found =
        std::find_if(kCeilings.begin(), kCeilings.end(), [&](const CeilingRow& r) { return r.chip == chip; });
    const CeilingRow& row = found != kCeilings.end() ? *found : kUnknownChipCeiling;
    std::uint32_t highest = row.highest;
    // For chip 27 the ceiling is 0x32, or 0x64 with data-rate setting 7. The port is asked just
    // for a row that has a second ceiling, and not at all when the caller assumes the setting.
    if (row.highest_rate_7 != 0 && (rate == DataRate::assume_rate_7 || GetSupportedDataRateSetting(&device, 7) != 0))
        highest = row.highest_rate_7;
    // This needs its own test because 0x10 lies below the ceilings of these chips (0x16 or higher)
    // and would pass the comparison that follows.
    if (row.refuses_10g && code == kCode10G) return false;
    return highest == kNoCeiling || code <= highest;
}

// The driver answers this while the remote port is busy.
constexpr SDStatusCode kTargetGetFailed = 0x20000081u;
// Each busy answer is followed by a wait, the tenth included, so a target that stays busy holds
// the caller for about 10 x 5 = 50 seconds.
constexpr int kReadAttempts = 10;
constexpr std::uint32_t kBusyWaitSeconds = 5;

// ---- The read ----

DESTINATIONADDRESS port_name_address(const SDMTarget& target) {
    // Zeroing the structure first leaves no stray bytes in the parts of the address that are not
    // set below. The target is addressed by port name, which does not change when its port ID
    // does.
    DESTINATIONADDRESS address{};
    address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(address.AddressUsing.PortWWN, target.DiscTargetProperty.PortWWN, sizeof address.AddressUsing.PortWWN);
    address.LunNumber = 0;
    return address;
}

// Retries while the driver answers busy; the last status.
SDStatusCode read_with_retries(const SDMDevice& device, const SDMTarget& target, std::uint32_t& speed) {
    SDStatusCode status = kTargetGetFailed;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        status = GetFCTargetIIDMA(&device, &target, &speed);
        // Just the busy answer is worth another try; success and other errors end the loop at
        // once. `speed` is written on success alone, so after a failure it still holds the
        // caller's value.
        if (status != kTargetGetFailed) break;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetLinkSpeed: target busy (attempt %d), waiting %u seconds",
                       attempt + 1, kBusyWaitSeconds);
        OSSSleep(kBusyWaitSeconds);
    }
    return status;
}

void log_speed(const SDMTarget& target, std::uint32_t speed, int result) {
    const std::uint8_t* w = target.DiscTargetProperty.PortWWN;
    // The value logged is the code in hexadecimal, so 0x16 here means 16 Gbps.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "GetFCTargetLinkSpeed: target %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x iidma=0x%x Gbps", w[0], w[1],
                   w[2], w[3], w[4], w[5], w[6], w[7], speed);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetLinkSpeed: result %d speed 0x%x", result, speed);
}

// ---- The commands ----

std::string wwn_text(const std::uint8_t* wwn) { return morix::colon_wwn(wwn).data(); }

// The console text of a set's result for one target (Failed also for a
// refusal of the FC library: the setting did not happen).
std::string set_result_text(int result, std::uint32_t code, const SDMTarget& target, const SDMDevice& device) {
    // The refused code gets its own wording because the driver was not asked then; other nonzero
    // results share the "Failed" text.
    const std::string wwpn = wwn_text(target.DiscTargetProperty.PortWWN);
    const unsigned gbps = gbps_of(code);
    switch (result) {
    case 0:
        return format_message("New iiDMA setting (%u Gbps) has been applied to target %s (HBA  %u).", gbps,
                              wwpn.c_str(), device.DeviceNumber);
    case TARGET_LINK_SPEED_CODE_REFUSED:
        return format_message("Unsupported iiDMA setting (%u Gbps) for target %s (HBA %u)!", gbps, wwpn.c_str(),
                              device.DeviceNumber);
    default:
        return format_message("Failed to apply new iiDMA setting (%u Gbps) to target %s (HBA %u)!", gbps,
                              wwpn.c_str(), device.DeviceNumber);
    }
}

std::string all_targets_refused_text(std::uint32_t code, const SDMDevice& device) {
    return format_message("Unsupported iiDMA setting (%u Gbps) for all target(s) on this HBA %u)!", gbps_of(code),
                          device.DeviceNumber);
}

std::string not_all_applied_text(std::uint32_t code, const SDMDevice& device) {
    return format_message("Unable to apply new iiDMA setting (%u Gbps) to all targets on this HBA %u)!",
                          gbps_of(code), device.DeviceNumber);
}

constexpr const char* kFamilyRefusedFormat = "Operation not supported or disabled with current HBA %u (%s)!";
constexpr const char* kChipRefusedFormat = "Target link speed (iiDMA) option is unsupported with current HBA %u (%s)!";

// Per-target texts go to the console only; an XML report carries just the
// command's closing status.
void show(const std::string& text) {
    if (bXmlOutPut == 0) zefxPrint("%s\n", text.c_str());
}

bool family_refused(const SDMDevice& device) { return isK4XHBA(&device) != 0 || isDrusaHBA(&device) != 0; }
bool chip_without_link_speed(const SDMDevice& device) {
    return CoreGetYDQType(&device) <= TARGET_LINK_SPEED_LAST_CHIP_WITHOUT;
}

// The refusals both per-adapter commands make before touching a target,
// in their order; no refusal: result 0.
CommandOutcome adapter_refusal(const SDMDevice* device, const char* no_device_text) {
    // The null test must stay first, as the later ones read the device. The codes matter to
    // run_all_targets: a virtual port or refused family ends it at once, while a missing device or
    // an old chip type still runs through its cleanup.
    if (device == nullptr) return {MORIX_TOOL_ADAPTER_NOT_FOUND, no_device_text};
    if (isVirtualPortHBA(device) != 0)
        return {MORIX_TOOL_VIRTUAL_PORT,
                format_message("Ignored virtual HBA (%s)!", wwn_text(device->DevicePortProperty.WWN).c_str())};
    if (family_refused(*device)) return {MORIX_TOOL_UNSUPPORTED, morix::adapter_message(kFamilyRefusedFormat, *device)};
    if (chip_without_link_speed(*device))
        return {TARGET_LINK_SPEED_NO_TARGET, morix::adapter_message(kChipRefusedFormat, *device)};
    return {};
}

// Sets one target's code and shows the outcome; the set's result.
int apply_code(const SDMDevice& device, const SDMTarget& target, std::uint32_t code) {
    // The set repeats the ceiling test and asks the port, so a code that a walk let through can
    // still come back as refused here.
    const int result = SetFCTargetIIDMA(&device, &target, code);
    show(set_result_text(result, code, target, device));
    return result;
}

// What a walk over the adapter's targets ended with.
struct WalkResult {
    bool found = false;       // a target had a requested setting
    // A refusal ends the walk, so later targets are not tried; earlier ones keep the speed they
    // were given.
    bool refused = false;     // the command's own ceiling test stopped the walk
    // Kept apart from `last_result`, which the next target overwrites.
    bool set_failed = false;  // a set did not happen
    int last_result = 0;      // the last set's result
    std::uint32_t last_code = 0;
};

// A command's result after its walk: a ceiling refusal keeps 233 on the
// console; a set that did not happen makes it 231.
int walk_result(const WalkResult& walk) {
    // A refusal outranks an earlier failed set. In XML mode both end as the not-applied code.
    if (walk.refused) return bXmlOutPut != 0 ? TARGET_LINK_SPEED_NOT_APPLIED : TARGET_LINK_SPEED_CODE_REFUSED;
    // With set results 0, failure, 0 the last result is 0, and this flag is what still reports the
    // failure. Past this line `last_result` can only be 0.
    if (walk.set_failed) return TARGET_LINK_SPEED_NOT_APPLIED;
    return walk.last_result;
}

WalkResult set_selected_targets(const SDMDevice& device) {
    WalkResult walk;
    for (const SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        // Targets that nobody asked about are skipped without a message. If that goes for the
        // whole list, `found` stays false and run_selected_targets reports that no specified
        // target exists.
        const BeaconTargetEntry* entry = FindTargetInBeaconList(&device, target->DiscTargetProperty.PortWWN);
        if (entry == nullptr) continue;
        walk.found = true;
        walk.last_code = entry->Value;
        // Testing before the set makes a code above the ceiling stop the whole walk, whereas a
        // failed set is noted and the walk continues.
        if (!code_accepted(device, entry->Value, DataRate::ask_port)) {
            walk.refused = true;
            walk.last_result = TARGET_LINK_SPEED_CODE_REFUSED;
            // For chip 27 the message names the one target; for the other types the ceiling is a
            // matter of the chip alone, so the text speaks of the whole adapter.
            show(CoreGetYDQType(&device) == kChip64G
                     ? set_result_text(TARGET_LINK_SPEED_CODE_REFUSED, entry->Value, *target, device)
                     : all_targets_refused_text(entry->Value, device));
            break;
        }
        walk.last_result = apply_code(device, *target, entry->Value);
        if (walk.last_result != 0) walk.set_failed = true;
    }
    return walk;
}

// The code the all-targets command gives a target: its own entry's, else
// that of an entry for every target (an all-zero port name), else 4.
std::uint32_t requested_code(const SDMDevice& device, const SDMTarget& target) {
    // With 8 requested for every target and 0x16 for one of them, that one gets 0x16 and the
    // others 8. The order of the two lookups gives the specific entry its priority.
    if (const BeaconTargetEntry* own = FindTargetInBeaconList(&device, target.DiscTargetProperty.PortWWN))
        return own->Value;
    constexpr std::uint8_t kEveryTarget[morix::inventory::kWwnSize] = {};
    if (const BeaconTargetEntry* every = FindTargetInBeaconList(&device, kEveryTarget)) return every->Value;
    return kDefaultCode;
}

// Unlike set_selected_targets this skips no target, since requested_code always yields a code.
// Targets without a request are therefore set as well, to code 4.
WalkResult set_all_targets(const SDMDevice& device) {
    WalkResult walk;
    for (const SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        const std::uint32_t code = requested_code(device, *target);
        walk.found = true;
        walk.last_code = code;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetLinkSpeedAllTargets: target %s code 0x%x",
                       wwn_text(target->DiscTargetProperty.PortWWN).c_str(), code);
        // Assuming setting 7 lets 0x64 pass here on chip 27. If the port does not have the
        // setting, SetFCTargetIIDMA refuses the code, which counts as a failed set and does not
        // stop the walk.
        if (!code_accepted(device, code, DataRate::assume_rate_7)) {
            walk.refused = true;
            walk.last_result = TARGET_LINK_SPEED_CODE_REFUSED;
            show(all_targets_refused_text(code, device));
            break;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetLinkSpeedAllTargets: Setting iidma 0x%x to current target...",
                       code);
        walk.last_result = apply_code(device, *target, code);
        if (walk.last_result != 0) walk.set_failed = true;
    }
    return walk;
}

// The all-targets command's report of one adapter: the status inside the
// adapter element opened at the start, the element closed, and the
// document closed unless the all-adapters command goes on.
int end_adapter_report(const CommandOutcome& outcome) {
    // The status must be written before the adapter element is closed, and the element before the
    // document. run_all_targets opens them in the opposite order, so each path out of it has to
    // come through here.
    morix::diag::report_outcome(outcome, 0, 0);
    if (bXmlOutPut != 0) {
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (bAllHBA == 0) XML_EmitMainFooter();
    }
    return static_cast<int>(outcome.result);
}

int run_selected_targets(SDMDevice* device) {
    const CommandOutcome refusal = adapter_refusal(device, morix::kNoAdaptersText);
    if (refusal.result != 0) return static_cast<int>(morix::diag::report_outcome(refusal, 1, 1));
    const WalkResult walk = set_selected_targets(*device);
    // The walk result holds copies of the codes, not pointers to the entries, so the request list
    // can be freed before the report is built.
    FreeBeaconTargetList();
    CommandOutcome outcome;
    // Also the outcome for an adapter that has no targets at all, as the walk then finds nothing.
    if (!walk.found) {
        outcome = {TARGET_LINK_SPEED_NOT_FOUND,
                   format_message("Configuration aborted. Unable to find specified target(s) on this HBA %u)!",
                                  device->DeviceNumber)};
    } else if (walk.refused || walk.set_failed) {
        // On the console the text stays empty because the walk has already printed a line for each
        // target it tried. In XML those lines are suppressed and this is the one explanation.
        outcome = {static_cast<std::uint32_t>(walk_result(walk)),
                   bXmlOutPut != 0 ? not_all_applied_text(walk.last_code, *device) : std::string()};
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetLinkSpeedSelectedTargets: result %u", outcome.result);
    return static_cast<int>(morix::diag::report_outcome(outcome, 1, 1));
}

int run_all_targets(SDMDevice* device) {
    // The adapter element is opened before the refusals are tested, so a refused adapter also gets
    // its status inside an element of its own. With `bAllHBA` set the document header is left to
    // run_all_adapters.
    if (bXmlOutPut != 0) {
        if (bAllHBA == 0) XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(device, 1, 0);
    }
    CommandOutcome refusal = adapter_refusal(device, morix::kAdapterNotFoundText);
    if (refusal.result == MORIX_TOOL_VIRTUAL_PORT || refusal.result == MORIX_TOOL_UNSUPPORTED)
        return end_adapter_report(refusal);
    // The target count may be read only after the refusal test, because a null device arrives here
    // with a nonzero result. An adapter without targets ends with the adapter-not-found code.
    if (refusal.result == 0 && device->DeviceTargetList.Count == 0)
        refusal = {MORIX_TOOL_ADAPTER_NOT_FOUND,
                   format_message("No fabric attached devices on selected HBA %u!", device->DeviceNumber)};
    // The remaining refusals skip the walk but still pass the cleanup and the log below.
    CommandOutcome outcome = refusal;
    if (refusal.result == 0) {
        const WalkResult walk = set_all_targets(*device);
        outcome.result = static_cast<std::uint32_t>(walk_result(walk));
        if (bXmlOutPut != 0 && (walk.refused || walk.set_failed))
            outcome.text = not_all_applied_text(walk.last_code, *device);
    }
    // In the all-adapters command the next adapter needs the same requests, so run_all_adapters
    // frees the list once after its loop.
    if (bAllHBA == 0) FreeBeaconTargetList();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetLinkSpeedAllTargets: result %u", outcome.result);
    return end_adapter_report(outcome);
}

int run_all_adapters() {
    SDMDeviceList& list = *GetMyDeviceList();
    // This path ends before the document header is written, so the report here is asked to supply
    // the whole frame.
    if (list.Head == nullptr) {
        FreeBeaconTargetList();
        return static_cast<int>(
            morix::diag::report_outcome({MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText}, 1, 1));
    }
    // run_all_targets writes this header itself unless `bAllHBA` is set, so the flag must be set
    // before this command runs; otherwise the document would be opened twice and the requests
    // freed after the first adapter.
    if (bXmlOutPut != 0) XML_EmitMainHeader();
    bool failed = false;
    int completed = 0;
    int last = 0;
    std::uint32_t ports = 0;
    for (SDMDevice* device = list.Head; device != nullptr; device = device->Next) {
        ++ports;
        // A skipped port counts in `ports` but neither as completed nor as failed, and it leaves
        // `last` alone. Two good adapters and one virtual port therefore still end as a success.
        if (isVirtualPortHBA(device) != 0 || family_refused(*device)) {
            morix::diag::report_outcome({MORIX_TOOL_UNSUPPORTED, morix::adapter_message(kFamilyRefusedFormat, *device)},
                                        0, 0);
            continue;
        }
        last = run_all_targets(device);
        if (last != 0) failed = true;
        else ++completed;
    }
    FreeBeaconTargetList();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetLinkSpeedAllTargetsAllHBAs: %d of %u adapter ports completed",
                   completed, ports);
    // The console has shown its messages adapter by adapter and gets the result of the last one
    // processed, or 0 if every port was skipped. The summary below is for XML.
    if (bXmlOutPut == 0) return last;
    if (!failed) {
        // The header flag is 0 because the document was opened before the loop; the footer flag
        // closes it here. The failure report below does the same.
        XML_EmitStatusMessage(0, nullptr, 1, 0, 1);
        return 0;
    }
    // With four ports, one virtual, two completed and one failed, the text says 2 of 4 and the
    // result is the not-applied code.
    const std::string text = format_message(
        "Failed to apply new iiDMA setting to all available targets (%d of %u HBA completed)!", completed, ports);
    XML_EmitStatusMessage(1, text.c_str(), completed > 0 ? 1 : 0, 0, 1);
    // With nothing completed each processed adapter has failed, so `last` is nonzero and gives the
    // caller the more exact reason. The reboot flag above is likewise raised only if some adapter
    // completed.
    return completed > 0 ? TARGET_LINK_SPEED_NOT_APPLIED : last;
}

}  // namespace

extern "C" {

// `speed` is written on success alone, which read_with_retries relies on to keep the caller's
// starting value through failed attempts. The driver's status is returned untranslated, so the
// busy answer can be recognised.
uint32_t GetFCTargetIIDMA(const SDMDevice* device, const SDMTarget* target, uint32_t* speed) {
    if (device == nullptr || target == nullptr || speed == nullptr) return SD_ERR_NOT_SUPPORTED;
    DESTINATIONADDRESS address = port_name_address(*target);
    SD_UINT32 value = 0;
    const SDStatusCode status = SDGetTargetIDMALinkSpeed(device->DeviceHandle, 0, &address, &value);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetIIDMA: SDGetTargetIDMALinkSpeed() returned 0x%x (%s) speed 0x%x",
                   status, SDGetErrorString(status), value);
    if (status == SD_ERR_NONE) *speed = value;
    return status;
}

int GetFCTargetLinkSpeed(const SDMDevice* device, const SDMTarget* target, uint32_t* speed) {
    if (device == nullptr || speed == nullptr) return TARGET_LINK_SPEED_READ_FAILED;
    // Tested before the target, so an old chip type answers "unsupported" even when no target is
    // given. From here on each path sets `*speed`, to 0 when there is nothing to report.
    if (CoreGetYDQType(device) <= TARGET_LINK_SPEED_LAST_CHIP_WITHOUT) {
        // The precision limits the print to the size of the model field, so the name needs no
        // terminating zero.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFCTargetLinkSpeed: iiDMA not supported with HBA instance %d - %.*s",
                       static_cast<int>(device->DeviceNumber),
                       static_cast<int>(sizeof device->DeviceNodeProperty.Model), device->DeviceNodeProperty.Model);
        *speed = 0;
        return TARGET_LINK_SPEED_UNSUPPORTED;
    }
    if (target == nullptr) {
        *speed = 0;
        return TARGET_LINK_SPEED_NO_TARGET;
    }
    std::uint32_t value = 0;
    // May block for the whole retry time when the target stays busy. The driver's status is then
    // reduced to success or read-failed.
    const SDStatusCode status = read_with_retries(*device, *target, value);
    const int result = status == SD_ERR_NONE ? 0 : TARGET_LINK_SPEED_READ_FAILED;
    *speed = result == 0 ? value : 0;
    log_speed(*target, *speed, result);
    return result;
}

// The result tells who refused: the code-refused value means the ceiling test stopped the call
// before the driver, and not-applied means the driver returned an error.
int SetFCTargetIIDMA(const SDMDevice* device, const SDMTarget* target, uint32_t speed) {
    if (device == nullptr || target == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetIIDMA: Adapter not found.");
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // Chip types up to 9 pass this test, so for them the driver's own answer decides. The
    // per-adapter commands turn such chips away earlier, in adapter_refusal.
    if (!code_accepted(*device, speed, DataRate::ask_port)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetIIDMA: speed 0x%x refused for chip type %u", speed,
                       CoreGetYDQType(device));
        return TARGET_LINK_SPEED_CODE_REFUSED;
    }
    DESTINATIONADDRESS address = port_name_address(*target);
    const SDStatusCode status = SDSetTargetIDMALinkSpeed(device->DeviceHandle, 0, 1, &address, speed);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCTargetIIDMA: SDSetTargetIDMALinkSpeed() returned 0x%x (%s) speed 0x%x",
                   status, SDGetErrorString(status), speed);
    return status == SD_ERR_NONE ? 0 : TARGET_LINK_SPEED_NOT_APPLIED;
}

// The command builds std::string messages and so can throw std::bad_alloc, which must not run into
// C callers; hence the wrapper around the call.
int SetFCTargetLinkSpeedSelectedTargets(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return run_selected_targets(device); });
}

int SetFCTargetLinkSpeedAllTargets(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return run_all_targets(device); });
}

// run_all_adapters calls run_all_targets directly and not the exported function above, so the
// entire run over the adapters sits inside this one wrapper. An exception in one adapter therefore
// ends the loop and does not move on to the next.
int SetFCTargetLinkSpeedAllTargetsAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([] { return run_all_adapters(); });
}

}  // extern "C"

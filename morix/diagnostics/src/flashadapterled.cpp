// The port beacon: whether a port has one at all, its state as the driver
// reports it, the switch the unified API asks for, and the command line's
// toggle and display, which work from the state the device record holds.
#include "morix/flashadapterled.h"

#include "beacon_report.h"
#include "field_text.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix_boundary.h"
#include "utils_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

using morix::inventory::format_message;

// Beacon words besides on and off: a port without beaconing, and a word the
// driver reported that is neither on nor off.
constexpr uint32_t kNotSupported = SD_ERR_NOT_SUPPORTED;
constexpr uint32_t kNotRecognised = SD_ERR_UNKNOWN;

// Chip types up to this one have no beacon.
constexpr CoreYdqType kLastChipWithoutBeacon = 1;

// The adapter families whose ports have no beacon the driver could switch.
using FamilyTest = uint32_t (*)(const SDMDevice*);
constexpr std::array<FamilyTest, 7> kFamiliesWithoutBeacon{
    isUNodeRackHallHBA, isMezzHBA, isTamsinHBA, isDervaanHBA, isK4XHBA, isVirtualPortHBA, isFCOeHBA,
};

constexpr char kNotSupportedText[] = "Port beaconing is not supported with current HBA %u WWPN %s!";

// The two switches: from one state to the other, with what is said when the
// driver has done it and when it refused.
struct Switch {
    uint32_t from;
    uint32_t to;
    const char* done;
    const char* refused;
};
constexpr std::array<Switch, 2> kSwitches{{
    {SDM_BEACON_OFF, SDM_BEACON_ON, "HBA %u (WWPN %s) Beacon: ON",
     "Unable to turn the adapter port beaconning on (HBA %u - WWPN %s)!"},
    {SDM_BEACON_ON, SDM_BEACON_OFF, "HBA %u (WWPN %s) Beacon: OFF",
     "Unable to turn the adapter port beaconning off (HBA %u - WWPN %s)!"},
}};

using Outcome = morix::diag::CommandOutcome;

// A text naming the port: its instance number and port name.
std::string port_text(const char* format, const SDMDevice& device) {
    return format_message(format, device.DeviceNumber, morix::colon_wwn(device.DevicePortProperty.WWN).data());
}

bool chip_has_beacon(const SDMDevice& device) { return CoreGetYDQType(&device) > kLastChipWithoutBeacon; }

bool family_without_beacon(const SDMDevice& device) {
    return std::ranges::any_of(kFamiliesWithoutBeacon, [&](FamilyTest is) { return is(&device) != 0; });
}

bool beacon_supported(const SDMDevice& device) { return chip_has_beacon(device) && !family_without_beacon(device); }

// The port's beacon word from the driver; unsupported ports are never
// passed to it.
uint32_t read_state(const SDMDevice& device, uint32_t& state) {
    if (!chip_has_beacon(device)) {
        state = kNotSupported;
        return MORIX_TOOL_ADAPTER_NOT_FOUND;  // the answer stays the one for no device
    }
    if (family_without_beacon(device)) {
        state = kNotSupported;
        return 0;
    }
    SD_UINT32 word = 0;
    const SDStatusCode status = SDGetBeaconControl(device.DeviceHandle, &word);
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetAdapterBeaconStatus: SDGetBeaconControl failed (0x%x) (%s)", status,
                       SDGetErrorString(status));
        state = kNotRecognised;
        return status;
    }
    state = word == SDM_BEACON_ON || word == SDM_BEACON_OFF || word == kNotSupported ? word : kNotRecognised;
    return status;
}

// The state the command line works from: the one the device record holds.
uint32_t stored_state(const SDMDevice& device) {
    return beacon_supported(device) ? device.DeviceBeaconState : kNotSupported;
}

// Switches from `current` when `wanted` is the other state; any other
// request leaves the beacon as it is. A port without beaconing, or in a
// state not recognised, is refused.
Outcome switch_beacon(SDMDevice& device, uint32_t current, uint32_t wanted) {
    const auto sw = std::ranges::find(kSwitches, current, &Switch::from);
    if (sw == kSwitches.end()) return {MORIX_BEACON_NOT_SUPPORTED, port_text(kNotSupportedText, device)};
    if (wanted != sw->to) return {};
    const SDStatusCode status = SDUpdateBeaconControl(device.DeviceHandle, sw->to);
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "UpdateAdapterBeacon: SDUpdateBeaconControl failed (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return {MORIX_BEACON_SWITCH_REFUSED, port_text(sw->refused, device)};
    }
    // The record follows the driver, so that the next toggle switches back.
    device.DeviceBeaconState = sw->to;
    return {0, port_text(sw->done, device)};
}

uint32_t update(SDMDevice* device, uint32_t mode) {
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s", morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // An unsupported port reads as not supported without the driver; a
    // failed read as not recognised: both are refused below.
    uint32_t current = kNotRecognised;
    read_state(*device, current);
    const Outcome outcome = switch_beacon(*device, current, mode);
    if (!outcome.text.empty())
        TUVOLogMessage(outcome.result == 0 ? MESSAGE_TYPE_DEBUG : MESSAGE_TYPE_ERROR, "%s", outcome.text.c_str());
    return outcome.result;
}

Outcome toggle(SDMDevice& device) {
    const uint32_t current = stored_state(device);
    return switch_beacon(device, current, current == SDM_BEACON_ON ? SDM_BEACON_OFF : SDM_BEACON_ON);
}

// The stored state as the switches' texts say it.
Outcome shown_state(const SDMDevice& device) {
    const uint32_t current = stored_state(device);
    const auto sw = std::ranges::find(kSwitches, current, &Switch::to);
    if (sw == kSwitches.end()) return {MORIX_BEACON_NOT_SUPPORTED, port_text(kNotSupportedText, device)};
    return {0, port_text(sw->done, device)};
}

uint32_t console_command(SDMDevice* device, Outcome (*command)(SDMDevice&)) {
    const Outcome outcome =
        device == nullptr ? Outcome{MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText} : command(*device);
    return morix::diag::report_outcome(outcome, 1, 1);
}

}  // namespace

extern "C" {

uint32_t GetAdapterBeaconStatus(SDMDevice* device, uint32_t* state) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    uint32_t word = kNotRecognised;
    const uint32_t status = read_state(*device, word);
    if (state != nullptr) *state = word;
    return status;
}

uint32_t UpdateAdapterBeacon(SDMDevice* device, uint32_t mode) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return update(device, mode); });
}

uint32_t SetAdapterBeacon(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return console_command(device, toggle); });
}

uint32_t DisplayBeaconStatusOfSingleHBA(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return console_command(device, [](SDMDevice& d) { return shown_state(d); }); });
}

}  // extern "C"

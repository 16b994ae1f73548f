// The SAN congestion management profile of a port: the options that ask
// for a new profile and their checks, applying them to a port or to every
// physical port of an adapter, the displays of a port's and an adapter's
// profile, and the NVRAM switch that disables the feature. The foundation
// talks to the driver and keeps the NVRAM in step.
#include "morix/sancongprofile.h"

#include "monitoroptions.h"

#include "adapterviews_internal.h"
#include "congestion_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "fcbrdcfg_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/corenvram.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <strings.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;
using morix::inventory::raw_model;

// Passed as the message type of the TUVOLogMessage calls in the entry points below, which log
// entry, result and some early exits.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kDone = 0;
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;
// Inclusive lower bound: profile_chip turns down type 24 and lets type 25 and above through.
constexpr CoreYdqType kFirstProfileChip = 25;
constexpr int kRevertRow = 0;
constexpr int kActivationRow = 1;
// Control value paired with an Activation option. RevertToDrv supplies its own control value
// instead, so this one is not used for it.
constexpr std::uint8_t kNvramProfile = CORE_SCMR_CONTROL_NVRAM;
// "RevertToDrv" hands control back with this policy.
constexpr std::uint8_t kRevertPolicy = CORE_SCMR_POLICY_CONSERVATIVE;
constexpr int kNvramRegion = 1;

// Answers a row that does not exist, a name no row carries and a value that is not a number. A
// number outside its row's range gets the row's own refusal.
constexpr char kBadSetting[] = "Invalid/unsupported congestion management profile setting!";
constexpr char kDriverRefused[] = "Command aborted (Unsupported OS or driver)!";
constexpr char kNoMemory[] = "Unable to allocate memory!";

// ---- The options ----------------------------------------------------------------

// What each row accepts, and what it says when it refuses.
struct ValueRule {
    // Inclusive. The value checked against it is unsigned, so the accepted range starts at 0 and
    // needs no lower bound.
    std::uint32_t largest;
    const char* refusal;
};
// Row 0 ("RevertToDrv") names 1 as valid input, yet only 0 is accepted.
constexpr std::array<ValueRule, SCMR_PROFILE_ROWS> kValueRules{{
    {0, "Unsupported congestion management profile setting! Valid input is 0 (driver default) or 1 (NVRAM)!"},
    {3,
     "Unsupported congestion management profile setting! Valid input is 0 (Monitor only), 1 (Conservative), 2 "
     "(Moderate) or 3 (Aggressive)!"},
}};

// Matches the long or the short name without regard to case, so "ac" and "ACTIVATION" both find
// row 1. Neither pointer may be null, because strcasecmp reads both; callers check the name first.
bool names_row(const ScmrProfileParam& row, const char* name) {
    return ::strcasecmp(row.Name, name) == 0 || ::strcasecmp(row.ShortName, name) == 0;
}

// ---- Texts of a profile -----------------------------------------------------------

const char* policy_text(std::uint8_t policy) {
    // Indexed by the policy number as the profile holds it. The table reaches one further than the
    // options do: Activation stops at 3, while a profile read from the driver may carry 4 and is
    // still shown by name. The size check keeps 5 and above from indexing past the end.
    constexpr std::array<const char*, 5> kPolicies{"Monitor Only", "Conservative", "Moderate", "Aggressive",
                                                   "Defensive"};
    return policy < kPolicies.size() ? kPolicies[policy] : "Unknown";
}

// Looks at the lowest bit alone, so a control of 3 reads as NVRAM and a control of 2 as driver
// settings.
const char* control_text(std::uint8_t control) { return (control & 0x1u) != 0 ? "NVRAM" : "Driver Settings"; }

// "<text with HBA %u (%s)>" of the device's instance and model.
std::string about_port(const char* format, const SDMDevice& device) {
    // The instance is passed before the model, so a format given here needs %u first and %s
    // second.
    return format_message(format, device.DeviceNumber, raw_model(device).c_str());
}

bool xml() { return morix::diag::xml_output(); }

// A refusal or failure: an XML report saying so, or a console line.
void report_failure(const std::string& text) { morix::diag::show_run_message(text); }

bool profile_chip(const SDMDevice& device) { return CoreGetYDQType(&device) >= kFirstProfileChip; }

bool profile_driver(const SDMDevice& device) { return CoreIsDriverWithSanCongMgmtProfileSupport(&device) != 0; }

// Overwrites the device's own DeviceCurrentNVRAM buffer with a new reading. The contents mean
// something to nvram_value only after this has returned true.
bool read_nvram(SDMDevice& device) {
    return SDGetNVRam(device.DeviceHandle, 0, kNvramRegion, device.DeviceCurrentNVRAM, SDM_NVRAM_SIZE) == SD_ERR_NONE;
}

// Takes the variable from the buffer that read_nvram filled and does not read the adapter again,
// so call read_nvram first and check its result.
std::uint32_t nvram_value(SDMDevice& device, EnumNVRAMVar parameter) {
    return SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, parameter);
}

using Settings = morix::CoreBlock<ScmrProfileSettings>;
// The allocation can fail, so test the returned block before using it, as both callers do.
Settings new_settings() {
    return Settings(static_cast<ScmrProfileSettings*>(CoreZMalloc(sizeof(ScmrProfileSettings))));
}

// ---- The display of a port --------------------------------------------------------

void print_line(std::string_view label, const std::string& value) {
    zefxPrint("%s\n", morix::congestion_line(label, value).c_str());
}

// Console only; the XML report identifies the adapter through its header element instead. A
// virtual port shows its virtual port ID where a physical one shows its port index, so a display
// covering both kinds stays unambiguous.
void print_identity(SDMDevice& device) {
    zefxPrint("%s\n", std::string(60, '-').c_str());
    print_line("HBA Model", raw_model(device));
    print_line("HBA Instance", std::to_string(device.DeviceNumber));
    if (isVirtualPortHBA(&device) != 0)
        print_line("Virtual Port", std::to_string(GetVirtualPortID(&device)));
    else
        print_line("HBA Port", std::to_string(GetPortIndex(&device)));
    print_line("Node Name", morix::colon_wwn(device.DeviceNodeProperty.WWN).data());
    print_line("Port Name", morix::colon_wwn(device.DevicePortProperty.WWN).data());
    const std::uint8_t* id = device.DevicePortProperty.PortID;
    print_line("Port ID", format_message("%02x:%02x:%02x", id[0], id[1], id[2]));
    // Zero-filled so that the text is a valid empty string even before GetAdapterStatus writes to
    // it.
    char status[ADAPTER_STATUS_TEXT_SIZE] = {};
    GetAdapterStatus(&device, status, sizeof status);
    print_line("HBA Status", std::string(field_text(status)));
}

// The "congestion management disabled" switch of the NVRAM, as shown.
void show_configuration(const ScmrProfileSettings& settings, const char* xml_element) {
    // The switch is stored as a negative: nonzero means the feature is off. The wording differs by
    // output, "Disabled" and "Enabled" in XML but "Disable" and "Enable" on the console, and the
    // element name applies to XML alone.
    const bool disabled = settings.Disable != 0;
    if (xml())
        zefxPrint("\t\t<%s>%s</%s>\n", xml_element, disabled ? "Disabled" : "Enabled", xml_element);
    else
        print_line("KPLM Configuration Status", disabled ? "Disable" : "Enable");
}

// Shows who controls the profile and which policy is in force. Call it only when the driver
// delivered a profile; without profile support just the Disable field is displayed.
void show_profile(const ScmrProfileSettings& settings) {
    const char* control = control_text(settings.Control);
    const char* policy = policy_text(settings.Policy);
    if (xml()) {
        zefxPrint("\t\t<ProfileManagement>%s</ProfileManagement>\n", control);
        zefxPrint("\t\t<ProfileActivation>%s</ProfileActivation>\n", policy);
    } else {
        print_line("KPLM Profile Management", control);
        print_line("KPLM Profile Activation", policy);
    }
}

// A profile that cannot be read: the message, and in XML the frames that
// were opened closed again.
int profile_unreadable(const std::string& text, bool report_frame, bool adapter_frame) {
    if (xml()) {
        // The adapter element is closed before the status message, the reverse of the order in
        // which display_port_profile opened the frames. Closing them the other way round would
        // break the nesting.
        if (adapter_frame) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(kXmlFailure, text.c_str(), 0, 0, report_frame ? 1 : 0);
    } else {
        zefxPrint("%s\n", text.c_str());
    }
    return MORIX_SCMR_PROFILE_UNREADABLE;
}

// The two flags say which XML frames this call owns. A single port's report sets both; a report
// over several ports clears report_frame, because its caller writes the main header and the final
// status once around all of them. On the console the flags change nothing.
int display_port_profile(SDMDevice& device, bool report_frame, bool adapter_frame) {
    if (xml()) {
        if (report_frame) XML_EmitMainHeader();
        if (adapter_frame)
            XML_EmitHBAHeaderFooter(&device, 1, 0);
        else
            XML_EmitHBAHeaderFooter(nullptr, 0, 0);
    } else {
        print_identity(device);
    }
    const Settings settings = new_settings();
    if (!settings) {
        report_failure(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // Three outcomes follow: an unsupported chip and a general failure each end in
    // profile_unreadable with their own text, while an unsupported driver goes on to a shorter
    // display.
    const std::int32_t read = CoreGetSCMRProfile(&device, settings.get());
    if (read == CORE_FEATURE_CHIP_NOT_SUPPORTED)
        return profile_unreadable(about_port("Operation not supported or disabled with current HBA %u (%s)!", device),
                                  report_frame, adapter_frame);
    // CORE_FEATURE_DRIVER_NOT_SUPPORTED is let through on purpose, since the Disable switch can
    // still be shown in that case.
    if (read != CORE_FEATURE_OK && read != CORE_FEATURE_DRIVER_NOT_SUPPORTED)
        return profile_unreadable(
            about_port("Unable to retrieve congestion management profile settings of HBA %u (%s)!", device),
            report_frame, adapter_frame);

    if (xml()) zefxPrint("\t<KPLM>\n");
    // A driver with congestion management but no profiles: only the switch.
    if (read == CORE_FEATURE_DRIVER_NOT_SUPPORTED) {
        // The element name differs from the one used beside a full profile, so an XML reader meets
        // KPLMConfigurationStatus here and ConfigurationStatus below. The console label is the
        // same for both.
        show_configuration(*settings, "KPLMConfigurationStatus");
    } else {
        show_configuration(*settings, "ConfigurationStatus");
        show_profile(*settings);
    }
    if (xml()) {
        zefxPrint("\t</KPLM>\n");
        // Inner frame first: the adapter element ends before the closing status of the report, and
        // each is written only if this call opened it.
        if (adapter_frame) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (report_frame) XML_EmitStatusMessage(kXmlSuccess, nullptr, 0, 0, 1);
    }
    return kDone;
}

// ---- Applying the options -----------------------------------------------------------

int configure_port(SDMDevice& device) {
    // Feature support is checked before the driver, so a port lacking congestion management gets
    // the message naming the HBA rather than the one about the OS or driver.
    if (CheckFeatureSupport(&device, FEATURE_CONGESTION_MGMT) == 0) {
        report_failure(about_port("Operation not supported or disabled with current HBA %u (%s)!", device));
        return MORIX_TOOL_PORT_NOT_SUPPORTED;
    }
    if (!profile_driver(device)) {
        report_failure(kDriverRefused);
        return MORIX_TOOL_DRIVER_UNSUPPORTED;
    }
    const Settings settings = new_settings();
    if (!settings) {
        report_failure(kNoMemory);
        return MORIX_SCMR_PROFILE_NOT_CHANGED;
    }
    // Fills the block from the option table. It returns nonzero when neither option was given, so
    // a command without options stops here and nothing is sent to the driver.
    if (UpdateSCMRProfileUserSettings(&device, settings.get()) != kDone) {
        report_failure("Command aborted. No change in congestion management profile!");
        return MORIX_SCMR_PROFILE_NOT_CHANGED;
    }
    // The code of CoreSetSCMRProfile is returned unchanged, so callers can receive CORE_FEATURE
    // values besides the MORIX ones.
    if (const std::int32_t set = CoreSetSCMRProfile(&device, settings.get()); set != CORE_FEATURE_OK) return set;
    // Reads the profile back into the same block, replacing the settings just sent. The update is
    // reported as done only after this read succeeds.
    if (CoreGetSCMRProfile(&device, settings.get()) != CORE_FEATURE_OK) {
        report_failure(about_port("Unable to apply new congestion management profile settings to HBA %u (%s!", device));
        return MORIX_SCMR_PROFILE_NOT_CHANGED;
    }
    if (xml())
        XML_EmitStatusMessage(kXmlSuccess, nullptr, 0, 1, 1);
    else
        zefxPrint(
            "%s\n",
            about_port("HBA %u (%s) configuration has been updated. System reboot not required.", device).c_str());
    return kDone;
}

// The physical ports of the device's adapter, in the tool device list's order.
std::vector<SDMDevice*> physical_ports(const SDMDevice& device) {
    // The vector holds plain pointers and owns none of the devices. It is empty when the adapter
    // has no physical port in the list, in which case the caller's loop does not run.
    std::vector<SDMDevice*> ports;
    for (SDMDevice* port : morix::fcbrdcfg::adapter_ports(device))
        if (isVirtualPortHBA(port) == 0) ports.push_back(port);
    return ports;
}

// The refusal of a command on an adapter's ports, reported: no adapter, or
// a chip without congestion management; none when the command may go on.
std::optional<int> adapter_refusal(const SDMDevice* device) {
    // The null check has to come first, because the chip check and its message dereference the
    // device. Callers rely on this too: once nothing is returned, they use the device without
    // testing it again.
    if (device == nullptr) {
        report_failure(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (!profile_chip(*device)) {
        report_failure(about_port("Congestion management is not supported with HBA %u (%s)", *device));
        return MORIX_TOOL_UNSUPPORTED;
    }
    return std::nullopt;
}

}  // namespace

extern "C" {

// Holds the options between parsing and use: AddScmrProfileParamValue writes it and
// UpdateSCMRProfileUserSettings reads it. The row order must agree with kRevertRow, kActivationRow
// and kValueRules, which are all indexed by the same row number.
ScmrProfileParam ScmrProfileParams[SCMR_PROFILE_ROWS] = {
    {"RD", "RevertToDrv", SCMR_PROFILE_NOT_GIVEN},
    {"AC", "Activation", SCMR_PROFILE_NOT_GIVEN},
};

// Puts both rows back to "not given". The table outlives a command, so without this a value stored
// for one command would still count as given in the next.
void InitializeScmrProfile(void) {
    ScmrProfileParams[kRevertRow] = {"RD", "RevertToDrv", SCMR_PROFILE_NOT_GIVEN};
    ScmrProfileParams[kActivationRow] = {"AC", "Activation", SCMR_PROFILE_NOT_GIVEN};
}

// Returns the row number, usable as an index into ScmrProfileParams and kValueRules, or -1 for a
// null or unknown name. Test for -1 before indexing.
int ValidateScmrProfileParamName(const char* name) {
    if (name == nullptr) return -1;
    for (int row = 0; row < SCMR_PROFILE_ROWS; ++row)
        if (names_row(ScmrProfileParams[row], name)) return row;
    return -1;
}

// Returns 0 for an accepted value and leaves the message untouched; the message is written only on
// a refusal. For row 1, a value of 3 passes and 4 is refused with that row's text. A null message
// gives -1 before anything is checked.
int ValidateScmrProfileParamValue(int row, uint32_t value, char* message) {
    if (message == nullptr) return -1;
    if (row < 0 || row >= SCMR_PROFILE_ROWS) {
        morix::monitoring::put_refusal(message, kBadSetting);
        return MORIX_TOOL_INVALID_HBA_PARAMETER;
    }
    // The row was range-checked just above, which makes the unchecked index valid.
    const ValueRule& rule = kValueRules[static_cast<std::size_t>(row)];
    if (value <= rule.largest) return kDone;
    morix::monitoring::put_refusal(message, rule.refusal);
    return MORIX_TOOL_INVALID_HBA_PARAMETER;
}

// Checks a name and value pair but stores nothing; AddScmrProfileParamValue does the storing. For
// example, "AC" with "2" finds row 1, passes the limit of 3 and returns 0, with the table
// unchanged.
int ParseScmrProfileParams(const char* name, const char* value, char* message) {
    if (name == nullptr || value == nullptr || message == nullptr) return -1;
    const int row = ValidateScmrProfileParamName(name);
    const std::optional<std::uint32_t> number = morix::monitoring::digits_value(value);
    // The name and the number are tested together, so an unknown name and an unreadable value give
    // the same refusal and the range check below gets a real row and number.
    if (row < 0 || !number) {
        morix::monitoring::put_refusal(message, kBadSetting);
        return MORIX_TOOL_INVALID_HBA_PARAMETER;
    }
    return ValidateScmrProfileParamValue(row, *number, message);
}

// Stores without a range check, so the pair should have passed ParseScmrProfileParams first.
// Returns 0 when a row took the value and -1 for null input or an unknown name.
int AddScmrProfileParamValue(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return -1;
    const int number = morix::monitoring::leading_number(value);
    int result = -1;
    for (ScmrProfileParam& row : ScmrProfileParams) {
        if (!names_row(row, name)) continue;
        row.Value = number;
        result = kDone;
    }
    return result;
}

// An unknown or null name gives -1; a known row that was not set gives SCMR_PROFILE_NOT_GIVEN.
int GetScmrProfileParamValue(const char* name) {
    const int row = ValidateScmrProfileParamName(name);
    return row < 0 ? -1 : ScmrProfileParams[row].Value;
}

// Turns the option table into the settings to send, without sending them. Returns 0 when at least
// one option was given. Only Control and Policy are written, and with no option given the caller's
// block stays as it was.
int UpdateSCMRProfileUserSettings(SDMDevice* device, ScmrProfileSettings* settings) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        TUVOLogMessage(kDebug, "UpdateSCMRProfileUserSettings: Enter...");
        if (device == nullptr || !profile_chip(*device)) return -1;
        if (!profile_driver(*device)) {
            TUVOLogMessage(kDebug, "UpdateSCMRProfileUserSettings: Unsupported driver");
            return MORIX_SCMR_PROFILE_NOT_CHANGED;
        }
        // The NVRAM values are read for the debug log alone. A failed read skips the two log lines
        // and does not affect the settings or the result.
        if (read_nvram(*device)) {
            TUVOLogMessage(kDebug, "UpdateSCMRProfileUserSettings: NVRAM profile control=%u",
                           nvram_value(*device, NVRAMVarScmrDriverDefault));
            TUVOLogMessage(kDebug, "UpdateSCMRProfileUserSettings: NVRAM profile policy=%u",
                           nvram_value(*device, NVRAMVarScmrProfile));
        }
        if (settings == nullptr) return -1;
        const int revert = ScmrProfileParams[kRevertRow].Value;
        const int activation = ScmrProfileParams[kActivationRow].Value;
        if (revert != SCMR_PROFILE_NOT_GIVEN) {
            // RevertToDrv sets both fields: with the accepted value 0, Control becomes 0, which
            // control_text shows as driver settings, and the policy is the fixed kRevertPolicy.
            settings->Control = static_cast<std::uint8_t>(revert);
            settings->Policy = kRevertPolicy;
        }
        // Given both, the activation decides.
        if (activation != SCMR_PROFILE_NOT_GIVEN) {
            // Runs after the revert step so that it overwrites both fields. With RevertToDrv=0 and
            // Activation=2, the block ends with the NVRAM control and policy 2, shown as
            // "Moderate".
            settings->Control = kNvramProfile;
            settings->Policy = static_cast<std::uint8_t>(activation);
        }
        const int result = revert == SCMR_PROFILE_NOT_GIVEN && activation == SCMR_PROFILE_NOT_GIVEN
                               ? MORIX_SCMR_PROFILE_NOT_CHANGED
                               : kDone;
        TUVOLogMessage(kDebug, "UpdateSCMRProfileUserSettings: return %d", result);
        return result;
    });
}

int ConfigureHBAPortSCMRProfile(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        TUVOLogMessage(kDebug, "ConfigureHBAPortSCMRProfile: Enter...");
        int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (device == nullptr)
            report_failure(morix::kAdapterNotFoundText);
        else
            result = configure_port(*device);
        TUVOLogMessage(kDebug, "ConfigureHBAPortSCMRProfile: return %d", result);
        return result;
    });
}

// Chip and driver are checked once on the given device before any port is touched. With allPorts
// set, the virtual ports of the adapter are left out; without it, a virtual port is refused and a
// physical one configured alone.
int ConfigureAdapterSCMRProfile(SDMDevice* device, int allPorts) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        TUVOLogMessage(kDebug, "ConfigureAdapterSCMRProfile: Enter (AllPorts=%d)", allPorts);
        if (const std::optional<int> refused = adapter_refusal(device)) return *refused;
        if (!profile_driver(*device)) {
            report_failure(kDriverRefused);
            return MORIX_TOOL_DRIVER_UNSUPPORTED;
        }
        // Stands as the result when the adapter yields no physical port. Otherwise it is replaced,
        // and with several ports the value returned is that of the last one.
        int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (allPorts != 0) {
            // A port that fails does not stop the others.
            for (SDMDevice* port : physical_ports(*device)) result = ConfigureHBAPortSCMRProfile(port);
        } else if (isVirtualPortHBA(device) != 0) {
            report_failure(format_message("Option is not available with virtual port HBA (%s)!",
                                          morix::colon_wwn(device->DevicePortProperty.WWN).data()));
            result = MORIX_TOOL_VIRTUAL_PORT;
        } else {
            result = ConfigureHBAPortSCMRProfile(device);
        }
        TUVOLogMessage(kDebug, "ConfigureAdapterSCMRProfile: return %d", result);
        return result;
    });
}

// The frame flags matter to XML output only and are passed on to display_port_profile. Pass 0 for
// reportFrame when the caller writes the report's header and closing status itself.
int DisplayHBAPortSCMRProfile(SDMDevice* device, int reportFrame, int adapterFrame) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        TUVOLogMessage(kDebug, "DisplayHBAPortSCMRProfile: Enter...");
        int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (device == nullptr)
            report_failure(morix::kAdapterNotFoundText);
        else
            result = display_port_profile(*device, reportFrame != 0, adapterFrame != 0);
        TUVOLogMessage(kDebug, "DisplayHBAPortSCMRProfile: return %d", result);
        return result;
    });
}

// Returns the NVRAM's disable value, with 1 as the answer whenever it cannot be determined: null
// device, chip type below 25, failed read or invalid NVRAM contents. A caller therefore cannot
// tell "disabled" from "unknown" by the result.
int GetAdapterNvramScmDisableOpt(SDMDevice* device) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        int disabled = 1;
        if (device == nullptr) return disabled;
        if (!profile_chip(*device)) {
            TUVOLogMessage(kDebug, "GetAdapterNvramScmDisableOpt: %s", SDGetErrorString(SD_ERR_UNKNOWN));
            return disabled;
        }
        // The order matters: the read fills the buffer, the validity check examines it, and only
        // then is the variable taken from it. If either test fails, the default of 1 stands.
        if (read_nvram(*device) && CoreIsValidNvram(device, device->DeviceCurrentNVRAM, SDM_NVRAM_SIZE) != 0)
            disabled = static_cast<int>(nvram_value(*device, NVRAMVarDisableScm));
        TUVOLogMessage(kDebug, "GetAdapterNvramScmDisableOpt: Disable SCM=%d", disabled);
        return disabled;
    });
}

// Option 0 displays the given device alone; any other value displays each port of its adapter.
// Virtual ports are included here, unlike in ConfigureAdapterSCMRProfile.
int DisplayAdapterSANCongMgmtOption(SDMDevice* device, int option) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        TUVOLogMessage(kDebug, "DisplayAdapterSANCongMgmtOption: Enter (Option=%d)", option);
        if (const std::optional<int> refused = adapter_refusal(device)) return *refused;
        // A lone port writes its own complete XML report, so both frames are requested.
        if (option == 0) return DisplayHBAPortSCMRProfile(device, xml() ? 1 : 0, xml() ? 1 : 0);
        // For several ports the main header is written once here and the status message once after
        // the loop. Each port in between adds only its adapter frame, which keeps the output a
        // single report.
        if (xml()) XML_EmitMainHeader();
        // Returned when the adapter has no ports in the list; otherwise the last port displayed
        // sets the result.
        int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        for (SDMDevice* port : morix::fcbrdcfg::adapter_ports(*device))
            result = DisplayHBAPortSCMRProfile(port, 0, xml() ? 1 : 0);
        if (xml()) XML_EmitStatusMessage(kXmlSuccess, nullptr, 0, 0, 1);
        return result;
    });
}

}  // extern "C"

/*
 * Reads an adapter port's parameters from its NVRAM into one record and shows that record as text
 * lines or XML. GetHBAParamsInfo fetches the image into a buffer of the device itself, then walks
 * a table whose rows pair a record member with a parameter and the chips it is read on; values
 * fixed for a family are put in last. The display entries take ports from the shared device list,
 * fill a record and hand it to the text printer or the XML emitter. The text printer words some
 * lines by adapter family, so a line can differ from the record. The user configuration search
 * stands apart and uses none of this.
 */
#include "hbaparams_internal.h"

#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/corenvram.h"
#include "morix/featurequery.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "morix/nvramparamtable.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "field_text.h"
#include "morix_boundary.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;
using morix::inventory::show_parameter_message;
using morix::inventory::shows_host_adapter_bios;

constexpr uint32_t kSmallImageSize = 256;  // chip types below 8
constexpr uint32_t kLargestLinkDownTimeout = 255;
// data_rate_text shows rate 5 as "10 Gbps" on converged adapters and as "16 Gbps" on others, so
// one forced number serves both families.
constexpr uint32_t kForcedDataRate = 5;
constexpr uint32_t kForcedConnectionOption = 1;
constexpr CoreYdqType kPointToPointOnlyChip = 15;
constexpr int kLowCostFrameSize = 2048;

// When a parameter is read from the NVRAM.
enum class ReadWhen {
    Always,
    ChipAbove1,
    Not4Or8Gb,      // Get4GbAnd8GbYDQType gives 0
    On4Or8Gb,       // Get4GbAnd8GbYDQType gives more than 0
    DistanceChips,  // chip type 25, or 27 and above
    ChipAbove24,
};

// A record field: a 32-, 16- or 8-bit value of one parameter, or an 8-byte
// port name of eight consecutive one-byte parameters.
using PortName = uint8_t[8];
using FieldRef = std::variant<uint32_t HBAParamsInfo::*, uint16_t HBAParamsInfo::*, uint8_t HBAParamsInfo::*,
                              PortName HBAParamsInfo::*>;

// One row of the read table. The member pointer lets rows address fields of different widths, and
// fill_field takes the width from its type, so a further parameter of these widths needs only a
// row. The name appears just in the log.
struct ParamField {
    const char* name;
    FieldRef field;
    EnumNVRAMVar parameter;  // the first byte's parameter for a port name
    ReadWhen when;
};

// The fields GetHBAParamsInfo fills, in the order it reads them (data rate
// and connection option first). Fields not listed keep the caller's values.
constexpr std::array kParamFields{
    ParamField{"DataRate", &HBAParamsInfo::DataRate, NVRAMVarDataRate, ReadWhen::ChipAbove1},
    ParamField{"ConnectionOption", &HBAParamsInfo::ConnectionOption, NVRAMVarInitConfigMode, ReadWhen::Always},
    ParamField{"EnableFCTape", &HBAParamsInfo::EnableFCTape, NVRAMVarEnableFCTape, ReadWhen::Always},
    ParamField{"MaxLunsPerTarget", &HBAParamsInfo::MaxLunsPerTarget, NVRAMVarMaximumLUNsPerTarget, ReadWhen::Always},
    ParamField{"EnableHardLoopId", &HBAParamsInfo::EnableHardLoopId, NVRAMVarRiscEnableHardLoopID, ReadWhen::Always},
    ParamField{"HardLoopId", &HBAParamsInfo::HardLoopId, NVRAMVarAdapterHardLoopID, ReadWhen::Always},
    ParamField{"FrameSize", &HBAParamsInfo::FrameSize, NVRAMVarFramePayloadSize, ReadWhen::Always},
    ParamField{"EnableLipReset", &HBAParamsInfo::EnableLipReset, NVRAMVarEnableLIPReset, ReadWhen::Always},
    ParamField{"EnableLipFullLogin", &HBAParamsInfo::EnableLipFullLogin, NVRAMVarEnableLIPFullLogin, ReadWhen::Always},
    ParamField{"EnableTargetReset", &HBAParamsInfo::EnableTargetReset, NVRAMVarEnableTargetReset, ReadWhen::Always},
    ParamField{"EnableExtendedLogging", &HBAParamsInfo::EnableExtendedLogging, NVRAMVarEnableExtendedLogging,
               ReadWhen::Always},
    ParamField{"ResetDelay", &HBAParamsInfo::ResetDelay, NVRAMVarResetDelay, ReadWhen::Always},
    ParamField{"LoginRetryCount", &HBAParamsInfo::LoginRetryCount, NVRAMVarRetryCount, ReadWhen::Always},
    ParamField{"PortDownRetryCount", &HBAParamsInfo::PortDownRetryCount, NVRAMVarPortDownRetryCount, ReadWhen::Always},
    ParamField{"ExecutionThrottle", &HBAParamsInfo::ExecutionThrottle, NVRAMVarExecutionThrottle, ReadWhen::Always},
    ParamField{"OperationMode", &HBAParamsInfo::OperationMode, NVRAMVarTimerOperationMode, ReadWhen::ChipAbove1},
    ParamField{"InterruptDelayTimer", &HBAParamsInfo::InterruptDelayTimer, NVRAMVarInterruptDelayTimer,
               ReadWhen::ChipAbove1},
    ParamField{"LinkDownTimeout", &HBAParamsInfo::LinkDownTimeout, NVRAMVarLinkDownTimeout, ReadWhen::Always},
    ParamField{"EnableFCConfirm", &HBAParamsInfo::EnableFCConfirm, NVRAMVarEnableFCConfirm, ReadWhen::Not4Or8Gb},
    ParamField{"EnableFastPosting", &HBAParamsInfo::EnableFastPosting, NVRAMVarEnableFastPosting, ReadWhen::Always},
    ParamField{"Enable64BitAddressing", &HBAParamsInfo::Enable64BitAddressing, NVRAMVarEnable64BitsAddressing,
               ReadWhen::Always},
    ParamField{"DisableBIOS", &HBAParamsInfo::DisableBIOS, NVRAMVarDisableBIOS, ReadWhen::Always},
    ParamField{"EnableSelectableBoot", &HBAParamsInfo::EnableSelectableBoot, NVRAMVarEnableSelectableBoot,
               ReadWhen::Always},
    ParamField{"BootPortName", &HBAParamsInfo::BootPortName, NVRAMVarBootNodeName0, ReadWhen::Always},
    ParamField{"BootLunNumber", &HBAParamsInfo::BootLunNumber, NVRAMVarBootLUNNumber, ReadWhen::Always},
    ParamField{"SelectiveLogin", &HBAParamsInfo::SelectiveLogin, NVRAMVarSelectiveLogin, ReadWhen::Always},
    ParamField{"SelectiveLun", &HBAParamsInfo::SelectiveLun, NVRAMVarEnableSelectiveLUN, ReadWhen::Always},
    ParamField{"ForceWorldLogin", &HBAParamsInfo::ForceWorldLogin, NVRAMVarForceWorldLogin, ReadWhen::Always},
    ParamField{"RecvOutOfOrderFrame", &HBAParamsInfo::RecvOutOfOrderFrame, NVRAMVarRecvOutOfOrderDataBit,
               ReadWhen::On4Or8Gb},
    ParamField{"SubsystemVendorId0", &HBAParamsInfo::SubsystemVendorId0, NVRAMVarSubSystemVendorID0, ReadWhen::Always},
    ParamField{"SubsystemDeviceId0", &HBAParamsInfo::SubsystemDeviceId0, NVRAMVarSubSystemDeviceID0, ReadWhen::Always},
    ParamField{"SubsystemVendorId1", &HBAParamsInfo::SubsystemVendorId1, NVRAMVarSubSystemVendorID1, ReadWhen::Always},
    ParamField{"SubsystemDeviceId1", &HBAParamsInfo::SubsystemDeviceId1, NVRAMVarSubSystemDeviceID1, ReadWhen::Always},
    ParamField{"AltBootPortName1", &HBAParamsInfo::AltBootPortName1, NVRAMVarAlt1BootPortName0, ReadWhen::Always},
    ParamField{"AltBootLunNumber1", &HBAParamsInfo::AltBootLunNumber1, NVRAMVarAlt1BootLUNNumber, ReadWhen::Always},
    ParamField{"AltBootPortName2", &HBAParamsInfo::AltBootPortName2, NVRAMVarAlt2BootPortName0, ReadWhen::Always},
    ParamField{"AltBootLunNumber2", &HBAParamsInfo::AltBootLunNumber2, NVRAMVarAlt2BootLUNNumber, ReadWhen::Always},
    ParamField{"AltBootPortName3", &HBAParamsInfo::AltBootPortName3, NVRAMVarAlt3BootPortName0, ReadWhen::Always},
    ParamField{"AltBootLunNumber3", &HBAParamsInfo::AltBootLunNumber3, NVRAMVarAlt3BootLUNNumber, ReadWhen::Always},
    ParamField{"DescendingLoopIdSearch", &HBAParamsInfo::DescendingLoopIdSearch, NVRAMVarDescendingSearchLoopID,
               ReadWhen::Always},
    ParamField{"EnableLR", &HBAParamsInfo::EnableLR, NVRAMVarExtBBCrd4LR, ReadWhen::Always},
    ParamField{"EnableFabricAssignWWN", &HBAParamsInfo::EnableFabricAssignWWN, NVRAMVarEnableFabricAssigWWPN,
               ReadWhen::Always},
    ParamField{"EnableFabricAssignBootLun", &HBAParamsInfo::EnableFabricAssignBootLun, NVRAMVarEnableFabricAssgBootLun,
               ReadWhen::Always},
    ParamField{"EnableDPort", &HBAParamsInfo::EnableDPort, NVRAMVarEnableDPort, ReadWhen::Always},
    ParamField{"EnableDistanceSupport", &HBAParamsInfo::EnableDistanceSupport, NVRAMVarEnableDistanceSupport,
               ReadWhen::DistanceChips},
    ParamField{"MinSpeed", &HBAParamsInfo::MinSpeed, NVRAMVarMinSpeed, ReadWhen::Always},
    ParamField{"PreferFCP", &HBAParamsInfo::PreferFCP, NVRAMVarPreferFCP, ReadWhen::ChipAbove24},
    ParamField{"DisableScm", &HBAParamsInfo::DisableScm, NVRAMVarDisableScm, ReadWhen::ChipAbove24},
    ParamField{"NVMeEnable", &HBAParamsInfo::NVMeEnable, NVRAMVarNVMeEnableBit, ReadWhen::Always},
    ParamField{"AltBootPortName4", &HBAParamsInfo::AltBootPortName4, NVRAMVarAlt4BootPortName0, ReadWhen::Always},
    ParamField{"AltBootLunNumber4", &HBAParamsInfo::AltBootLunNumber4, NVRAMVarAlt4BootLUNNumber, ReadWhen::Always},
    ParamField{"AltBootPortName5", &HBAParamsInfo::AltBootPortName5, NVRAMVarAlt5BootPortName0, ReadWhen::Always},
    ParamField{"AltBootLunNumber5", &HBAParamsInfo::AltBootLunNumber5, NVRAMVarAlt5BootLUNNumber, ReadWhen::Always},
    ParamField{"AltBootPortName6", &HBAParamsInfo::AltBootPortName6, NVRAMVarAlt6BootPortName0, ReadWhen::Always},
    ParamField{"AltBootLunNumber6", &HBAParamsInfo::AltBootLunNumber6, NVRAMVarAlt6BootLUNNumber, ReadWhen::Always},
    ParamField{"AltBootPortName7", &HBAParamsInfo::AltBootPortName7, NVRAMVarAlt7BootPortName0, ReadWhen::Always},
    ParamField{"AltBootLunNumber7", &HBAParamsInfo::AltBootLunNumber7, NVRAMVarAlt7BootLUNNumber, ReadWhen::Always},
    ParamField{"PortDisableState", &HBAParamsInfo::PortDisableState, NVRAMVarPortDisableState, ReadWhen::Always},
    ParamField{"EnableFabricPriority", &HBAParamsInfo::EnableFabricPriority, NVRAMVarEnableFabricPriority,
               ReadWhen::Always},
    ParamField{"EnableVirtualLane", &HBAParamsInfo::EnableVirtualLane, NVRAMVarEnableVirtualLane, ReadWhen::Always},
};

struct ReadContext {
    CoreYdqType chip;
    int32_t generation_4_or_8gb;  // Get4GbAnd8GbYDQType
};

bool is_read(ReadWhen when, const ReadContext& port) {
    switch (when) {
    case ReadWhen::Always: return true;
    case ReadWhen::ChipAbove1: return port.chip > 1;
    case ReadWhen::Not4Or8Gb: return port.generation_4_or_8gb == 0;
    case ReadWhen::On4Or8Gb: return port.generation_4_or_8gb > 0;
    // Chip type 26 falls between the two conditions and isn't read; its field keeps what the
    // caller's record held.
    case ReadWhen::DistanceChips: return port.chip == 25 || port.chip >= 27;
    case ReadWhen::ChipAbove24: return port.chip > 24;
    }
    // Reached only by a number that is no enumerator, as the switch covers them all; such a row
    // would be skipped.
    return false;
}

// Fills one field; every value is the parameter's 32-bit value cut to the
// field's width.
void fill_field(const ParamField& row, const SDMDevice& device, uint8_t* image, HBAParamsInfo& record) {
    // Takes an int so that a port name can step through its parameters by adding to the first:
    // byte 3 of BootPortName comes from NVRAMVarBootNodeName0 + 3. The eight enumerators must
    // therefore stay consecutive.
    const auto value_of = [&](int parameter) {
        return SDGetVariableValue(device.DeviceHandle, image, static_cast<EnumNVRAMVar>(parameter));
    };
    // std::visit compiles the lambda once for each field type, and "if constexpr" keeps just the
    // branch that fits, as an array can't be assigned a number nor a number be indexed.
    std::visit(
        [&](auto member) {
            auto& field = record.*member;
            if constexpr (std::is_array_v<std::remove_reference_t<decltype(field)>>) {
                for (std::size_t i = 0; i < sizeof field; ++i)
                    field[i] = static_cast<uint8_t>(value_of(row.parameter + static_cast<int>(i)));
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetHBAParamsInfo: %s=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                               row.name, field[0], field[1], field[2], field[3], field[4], field[5], field[6],
                               field[7]);
            } else {
                // The cast drops the upper bits without notice: 0x1FF read into an 8-bit field
                // gives 0xFF.
                field = static_cast<std::remove_reference_t<decltype(field)>>(value_of(row.parameter));
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetHBAParamsInfo: %s=%u", row.name, static_cast<unsigned>(field));
            }
        },
        row.field);
}

// Families whose data rate or connection option is fixed, whatever the
// NVRAM holds; no other field sets either one.
void apply_forced_values(const SDMDevice& device, CoreYdqType chip, HBAParamsInfo& record) {
    // The chip condition is the one under which the table reads the data rate, so on older chips
    // neither step touches DataRate.
    if (chip > 1 && (isFCoECNA(&device) != 0 || isMerrowHBA(&device) != 0)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetHBAParamsInfo: Force data rate from (%d) to 0x5",
                       static_cast<int>(record.DataRate));
        record.DataRate = kForcedDataRate;
    }
    if (chip == kPointToPointOnlyChip) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetHBAParamsInfo: Overriding current Connection Option (%d) to 1",
                       static_cast<int>(record.ConnectionOption));
        record.ConnectionOption = kForcedConnectionOption;
    }
}

// ---- display ------------------------------------------------------------

// One display line: the label padded to 31 columns, ": " and the value.
void show(const char* label, const std::string& value) { zefxPrint("%-31s: %s\n", label, value.c_str()); }
// Goes through int, so a value above 2147483647 is shown as negative: 0xFFFFFFFF appears as -1.
void show(const char* label, uint32_t value) { show(label, std::to_string(static_cast<int>(value))); }
const char* enabled_text(bool enabled) { return enabled ? "Enabled" : "Disabled"; }

std::string model_text(const SDMDevice& device) { return std::string(field_text(device.DeviceNodeProperty.Model)); }

// What the display needs to know of the port.
struct DisplayTraits {
    CoreYdqType chip;
    uint32_t low_cost;  // 0, or the low-cost family's generation (1, 2)
    bool galdrin;
    bool tamsin;
    bool converged;
    bool merrow;
};

// Asks for each property once per display, so the text helpers work on plain values. low_cost
// keeps its number, as shown_data_rate treats generation 1 apart from the rest.
DisplayTraits display_traits(const SDMDevice& device) {
    return {CoreGetYDQType(&device),   isSandmereAdapter(&device), isGaldrinAdapter(&device) != 0,
            isTamsinHBA(&device) != 0, isFCoECNA(&device) != 0,    isMerrowHBA(&device) != 0};
}

const char* connection_option_text(uint32_t option) {
    switch (option) {
    case 0: return "0 - Loop Only.";
    case 1: return "1 - Point-to-Point Only";
    case 2: return "2 - Loop Preferred, Otherwise Point-to-Point";
    case 3: return "3 - Point-to-Point, Otherwise Loop";
    // A number outside 0 to 3 gives an empty text; the line is still printed, with nothing behind
    // the label.
    default: return "";
    }
}

const char* shown_connection_option(const DisplayTraits& port, const HBAParamsInfo& record) {
    // Families with a fixed connection type are answered first and the record is ignored for them:
    // a low-cost adapter shows option 2 even if its NVRAM holds 1. The record decides only for the
    // rest.
    if (port.low_cost != 0) return connection_option_text(2);
    if (port.galdrin) return connection_option_text(0);
    if (port.tamsin || port.converged) return connection_option_text(1);
    return connection_option_text(record.ConnectionOption);
}

const char* data_rate_text(uint32_t rate, bool converged) {
    switch (rate) {
    case 0: return "1 Gbps";
    case 1: return "2 Gbps";
    case 2: return "Auto";
    case 3: return "4 Gbps";
    case 4: return "8 Gbps";
    case 5: return converged ? "10 Gbps" : "16 Gbps";
    case 6: return "32 Gbps";
    case 7: return "64 Gbps";
    default: return "Unknown";
    }
}

const char* shown_data_rate(const DisplayTraits& port, const HBAParamsInfo& record) {
    // The tests go in order: generation 1 of the low-cost family is "2 Gbps", any other generation
    // "Auto". Converged adapters have no early return of their own; their rate goes through
    // data_rate_text, which needs the flag for rate 5.
    if (port.low_cost == 1) return "2 Gbps";
    if (port.low_cost != 0) return "Auto";
    if (port.tamsin) return "4 Gbps";
    if (port.merrow) return "16 Gbps";
    return data_rate_text(record.DataRate, port.converged);
}

const char* operation_mode_text(uint32_t mode) {
    switch (mode) {
    case 5: return "5 - Interrupt when Interrupt Delay Timer expires";
    case 6: return "6 - Interrupt when Interrupt Delay Timer expires or no active I/O";
    // Any mode but 5 and 6 shares the text of mode 0, so the number shown isn't necessarily the
    // one in the record.
    default: return "0 - Interrupt for every I/O completion";
    }
}

const char* long_range_text(const SDMDevice& device, CoreYdqType chip, const HBAParamsInfo& record) {
    // The adapter has to offer the option before the record counts. EnableDistanceSupport matters
    // just for chip types 25 and 27 with an LR type adapter, where 1 means 5 Km; every other
    // enabled case shows 10 Km.
    if (isCNAWithLROptionEnable(&device) == 0) return "N/A";
    if (record.EnableLR != 1) return "Disabled";
    if ((chip == 25 || chip == 27) && isAdapterLRType(&device) != 0)
        return record.EnableDistanceSupport == 1 ? "Enabled (5 Km)" : "Enabled (10 Km)";
    return "Enabled (10 Km)";
}

// A 0/1 switch shown only from a chip type on: "Enabled", "Disabled" or
// "N/A" for any other value or an older chip.
const char* switch_text(bool supported, uint32_t value, uint32_t enabled_value) {
    // The last parameter serves switches of either sense. For EnableFabricAssignWWN 1 is on; for
    // DisableScm 0 is on, so a stored 1 prints "Disabled". A stored 2 prints "N/A" in both.
    if (!supported || value > 1) return "N/A";
    return value == enabled_value ? "Enabled" : "Disabled";
}

const char* prefer_fcp_text(CoreYdqType chip, uint32_t value) {
    // Agrees with ReadWhen::ChipAbove24: below chip type 25 GetHBAParamsInfo doesn't fill
    // PreferFCP, so its content must not be shown.
    if (chip < 25) return "N/A";
    if (value == 0) return "0 - Login to NVMe LUNs, ignore FCP LUNs behind the same storage";
    if (value == 1) return "1- Login to FCP LUNs, ignore NVMe LUNs behind the same storage";
    return "N/A";
}

void print_lines(const SDMDevice& device, const HBAParamsInfo& record) {
    const DisplayTraits port = display_traits(device);
    const bool low_cost = port.low_cost != 0;
    show("Connection Options", shown_connection_option(port, record));
    // Chip types below 2 have no data rate read into the record. They get the line only if the
    // family is one whose text is fixed and doesn't come from the record.
    if (low_cost || port.tamsin || port.merrow || port.chip >= 2) show("Data Rate", shown_data_rate(port, record));
    show("Frame Size", low_cost ? kLowCostFrameSize : record.FrameSize);
    if (!low_cost && !port.converged) show("Hard Loop ID", record.HardLoopId);
    debugPrint(4, "%-31s: %d\n", "Descending Loop ID Search", static_cast<int>(record.DescendingLoopIdSearch));
    show("Loop Reset Delay (seconds)", record.ResetDelay);
    if (shows_host_adapter_bios(device)) show("Host Adapter BIOS", enabled_text(record.DisableBIOS == 0));
    if (!low_cost && !port.converged) show("Enable Hard Loop ID", enabled_text(record.EnableHardLoopId == 1));
    // The label changes with the state, "Enable FC Tape Support" or "FC Tape Support"; whoever
    // searches the output for one of them has to allow for the other.
    if (record.EnableFCTape == 1)
        show("Enable FC Tape Support", "Enabled");
    else
        show("FC Tape Support", "Disabled");
    // The lower bound of 2 matches the table rows for both fields, read for chip types above 1.
    // For types 17 and 26 they are filled but not shown.
    if (!low_cost && port.chip >= 2 && port.chip != 17 && port.chip != 26) {
        show("Operation Mode", operation_mode_text(record.OperationMode));
        show("Interrupt Delay Timer (100us)", record.InterruptDelayTimer);
    }
    if (port.chip != 21) show("Execution Throttle", record.ExecutionThrottle);
    if (port.chip < 8) show("Extended Error Logging", enabled_text(record.EnableExtendedLogging == 1));
    show("Login Retry Count", record.LoginRetryCount);
    if (port.chip < 8) show("LIP Reset", enabled_text(record.EnableLipReset == 1));
    show("Port Down Retry Count", record.PortDownRetryCount);
    if (!port.converged) show("LIP Full Login", enabled_text(record.EnableLipFullLogin == 1));
    show("Link Down Timeout (seconds)", record.LinkDownTimeout);
    show("Target Reset", enabled_text(record.EnableTargetReset == 1));
    show("LUNs Per Target", record.MaxLunsPerTarget);
    show("LR Extended Credits", long_range_text(device, port.chip, record));
    show("Fabric Assigned WWN", switch_text(port.chip >= 24, record.EnableFabricAssignWWN, 1));
    show("Prefer FCP Support", prefer_fcp_text(port.chip, record.PreferFCP));
    // Support comes from the feature query, not from a chip number, and the last argument is 0
    // because the field says disabled: 0 prints "Enabled".
    show("KPLM Support", switch_text(CheckFeatureSupport(&device, FEATURE_CONGESTION_MGMT) == 1, record.DisableScm, 0));
    // Without driver support the line is missing altogether; with it, chip types below 27 print
    // "N/A". Any nonzero value counts as enabled here, unlike the comparisons with 1 above.
    if (CoreIsDriverWithVirtualLaneSupport(&device) != 0) {
        const char* lane = port.chip < 27 ? "N/A" : enabled_text(record.EnableVirtualLane != 0);
        show("Virtual Lane", lane);
    }
}

const std::string kDashLine(80, '-');

// Reads and shows one found port for the single-port displays.
uint32_t display_found_port(SDMDevice& device, const std::string& read_failure) {
    // Zeroed so that fields GetHBAParamsInfo skips for this chip hold 0 and not leftover stack
    // content.
    HBAParamsInfo record{};
    std::array<uint8_t, HBA_PARAMS_WORK_BUFFER_SIZE> work{};
    // Selector 1 reads into the device's current image. Whatever code the read returns, the caller
    // gets MORIX_TOOL_PARAMS_NOT_READABLE. The failure text comes ready made, since only the
    // caller knows whether the port was asked for by name or by number.
    if (GetHBAParamsInfo(&device, &record, work.data(), 1) != 0) {
        show_parameter_message(read_failure.c_str());
        return MORIX_TOOL_PARAMS_NOT_READABLE;
    }
    if (bXmlOutPut != 0)
        XML_EmitHbaParametersSettingInfo(&device, &record, 1, 1, 1);
    else
        PrintHBAParamsInfo(&device, &record, 1);
    return 0;
}

bool listed_in_all_ports(const SDMDevice& device) {
    // Ports of excluded chips are filtered out here, since GetHBAParamsInfo refuses them; if
    // listed, each would print a failure and turn the result of the whole list into an error.
    return isVirtualPortHBA(&device) == 0 && isFCOeHBA(&device) == 0 && isYDQ4GbExcludedChip(&device) == 0;
}

}  // namespace

namespace morix::inventory {

bool shows_host_adapter_bios(const SDMDevice& device) {
    // The version field may be full to its last byte. The extra zeroed byte terminates the copy,
    // which CleanStr takes as a C string.
    char input[sizeof device.DeviceNodeProperty.OptionRomVersion + 1] = {};
    const auto rom = field_text(device.DeviceNodeProperty.OptionRomVersion);
    std::memcpy(input, rom.data(), rom.size());
    char cleaned[sizeof input] = {};
    CleanStr(input, cleaned);
    // An Fcode version in the option ROM field rules the BIOS line out on any host. Otherwise only
    // ia64 hosts restrict it, to chip types below 8: type 10 shows the line elsewhere but not
    // there.
    if (isFcodeVersion(cleaned) != 0) return false;
    return isHostSystemType("ia64") == 0 || CoreGetYDQType(&device) < 8;
}

void show_parameter_message(const char* message) { morix::xml::status_or_line(1, message); }

}  // namespace morix::inventory

extern "C" {

uint32_t GetHBAParamsInfo(SDMDevice* device, HBAParamsInfo* record, void* /*workBuffer*/, uint32_t imageSelector) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Checked ahead of the other arguments, so a port of an excluded chip gives this code even
        // with a null record or a wrong selector.
        if (isYDQ4GbExcludedChip(device) != 0) return MORIX_TOOL_NOT_SUPPORTED_BY_CHIP;
        if (record == nullptr || imageSelector > 1) return SD_ERR_INVALID_PARAMETER;
        const CoreYdqType chip = CoreGetYDQType(device);
        const uint32_t size = chip < 8 ? kSmallImageSize : SDM_NVRAM_SIZE;
        // The image lands in the device's own buffer, so a call replaces what the device held
        // there. The selector picks the buffer only; the read request itself is the same for both.
        uint8_t* image = imageSelector == 0 ? device->DeviceInitialNVRAM : device->DeviceCurrentNVRAM;
        const SDStatusCode status = SDGetNVRam(device->DeviceHandle, 0, 1, image, size);
        if (status != SD_ERR_NONE) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetHBAParamsInfo: Error=0x%x (%s)", status, SDGetErrorString(status));
            // The library's own status is passed on, and the record hasn't been touched yet.
            return status;
        }
        // The image is decoded whatever the verdict; the check only logs.
        CoreIsValidNvram(device, image, size);
        const ReadContext port{chip, Get4GbAnd8GbYDQType(device)};
        for (const ParamField& row : kParamFields) {
            if (is_read(row.when, port)) fill_field(row, *device, image, *record);
        }
        // Has to follow the loop, which would otherwise overwrite the forced values with those of
        // the NVRAM.
        apply_forced_values(*device, chip, *record);
        // 255 stays, 256 becomes 0: a value too large is dropped, not cut to the limit.
        if (record->LinkDownTimeout > kLargestLinkDownTimeout) record->LinkDownTimeout = 0;
        return 0;
    });
}

void PrintHBAParamsInfo(SDMDevice* device, const HBAParamsInfo* record, uint32_t /*imageSelector*/) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // Null arguments print nothing, and as the function returns no value, the caller can't
        // tell.
        if (device == nullptr || record == nullptr) return;
        if (isVirtualPortHBA(device) != 0)
            zefxPrint("Ignored virtual HBA (%s)!\n", morix::colon_wwn(device->DevicePortProperty.WWN).data());
        PrintHBAHeader(device);
        print_lines(*device, *record);
    });
}

uint32_t DisplayAllHBAParamsInfo(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (bXmlOutPut != 0) XML_EmitMainHeader();
        HBAParamsInfo record{};
        std::array<uint8_t, HBA_PARAMS_WORK_BUFFER_SIZE> work{};
        // Stays 0 with an empty list. One port that can't be read sets it for good, but the loop
        // goes on, so the others are still shown.
        uint32_t result = 0;
        for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
            if (!listed_in_all_ports(*port)) continue;
            if (GetHBAParamsInfo(port, &record, work.data(), 1) == 0) {
                if (bXmlOutPut != 0) {
                    XML_EmitHbaParametersSettingInfo(port, &record, 1, 0, 1);
                } else {
                    zefxPrint("%s\n", kDashLine.c_str());
                    PrintHBAParamsInfo(port, &record, 1);
                }
            } else {
                const std::string message = format_message("Operation is not supported with current HBA %u (%s)!",
                                                           port->DeviceNumber, model_text(*port).c_str());
                if (bXmlOutPut != 0) {
                    XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0);
                } else {
                    zefxPrint("%s\n", kDashLine.c_str());
                    zefxPrint("%s\n", message.c_str());
                }
                result = MORIX_TOOL_PARAMS_NOT_READABLE;
            }
            // In menu mode the wait follows each listed port, failed ones included, so the output
            // doesn't scroll past.
            if (bMenu != 0) {
                zefxDiagnosticsPrint("\n\t\tPress <Enter> to continue: ");
                ZEFX_GetEnterKeystroke();
            }
        }
        // The closing status is sent after success too, in both cases with 1 as the last argument;
        // the failure message for a single port passes 0 there.
        if (bXmlOutPut != 0) {
            if (result != 0)
                XML_EmitStatusMessage(1, "Warning: Command completed with errors", 0, 0, 1);
            else
                XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        }
        return result;
    });
}

uint32_t DisplayHBAParamsInfoByDevWWPN(const uint8_t* wwpn) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Gives the message eight bytes to format when the argument is null, so colon_wwn isn't
        // handed a null pointer.
        static constexpr uint8_t kNoName[8] = {};
        SDMDevice* port = FindDeviceInDeviceListByDeviceWWPN(wwpn);
        if (port == nullptr) {
            const morix::ColonWwn name = morix::colon_wwn(wwpn != nullptr ? wwpn : kNoName);
            show_parameter_message(format_message("Adapter not found (WWPN=%s)!", name.data()).c_str());
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // The text is built before the read, so it exists whether needed or not; the name in it
        // comes from the port found, not from the argument.
        return display_found_port(*port, format_message("Unable to retrieve HBA parameters of HBA WWPN %s!",
                                                        morix::colon_wwn(port->DevicePortProperty.WWN).data()));
    });
}

uint32_t DisplayHBAParamsInfoByDevNum(uint32_t instance) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* port = FindDeviceInDeviceListByDeviceNumber(instance);
        // As in the lookup by port name, a port missing from the list has its own code, apart from
        // one that is there but can't be read.
        if (port == nullptr) {
            show_parameter_message(
                format_message("Unable to locate the specified HBA (Instance %u)!", instance).c_str());
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        return display_found_port(*port, format_message("Unable to retrieve HBA parameters of HBA %u (%s)!",
                                                        port->DeviceNumber, model_text(*port).c_str()));
    });
}

int32_t SearchUserNVRAMConfig(const char* name) {
    for (const UserNVRamEntry& row : User_NVRam_Entry) {
        // The first row that matches by name or alias wins, so a word used in two rows gives the
        // value of the earlier one.
        if (striscmp(name, row.Name) == 0 || striscmp(name, row.Alias) == 0) return row.Value;
    }
    // Callers have to test for this value before using the result as a setting.
    return USER_NVRAM_NOT_SET;
}

}  // extern "C"

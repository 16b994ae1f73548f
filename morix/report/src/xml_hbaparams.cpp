// The Param element: a port's HBA parameters as one XML element spread
// over lines, one attribute a line, in both report formats.
#include "morix/xml_geninfo.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/featurequery.h"
#include "hbaparams_internal.h"
#include "morix_boundary.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"
#include "adapter_texts.h"

#include <string>

namespace {

namespace xml = morix::xml;

using xml::Format;

// Writes one port's HBA parameters as a single Param element for either report format. The port
// entry points meet in parameters(), which turns away a missing or virtual port and then writes
// the optional header, HBA wrapper, element and status in that order. param_attributes takes a
// PortTraits from the device record once and lets it decide which attributes appear, which carry a
// fixed number and which read N/A. The global bXmlOutPut2 sends the first-format entry on to the
// second.
constexpr int kLowCostFrameSize = 2048;

// ---- the element -------------------------------------------------------------------

// What decides which attributes a port shows and how.
struct PortTraits {
    // Tested by number, with ranges such as < 8 as well as equalities, so the numeric order of the
    // CoreYdqType values matters.
    CoreYdqType chip;
    uint16_t device_id;
    uint32_t low_cost;  // 0, or the low-cost family's generation (1, 2)
    bool tamsin;
    bool converged;
    bool lr_option;
    bool lr_type;
    bool lunwick_unsupported;
};

// The braces fill PortTraits by position. The members after low_cost are all bool, so swapping two
// of them would still compile and silently exchange their answers.
PortTraits traits_of(const SDMDevice& device) {
    return {CoreGetYDQType(&device),       device.DeviceChipProperty.DeviceID,
            isSandmereAdapter(&device),    isTamsinHBA(&device) != 0,
            isFCoECNA(&device) != 0,       isCNAWithLROptionEnable(&device) != 0,
            isAdapterLRType(&device) != 0, isLunwickFeatureUnSupportedAdapters(&device) != 0};
}

// The attributes are printed with %d, which takes an int; a value of 0xFFFFFFFF therefore comes
// out as -1.
int as_signed(uint32_t value) { return static_cast<int>(value); }

// The first match wins: low-cost generation 1 or 2 is written as that number whatever DataRate
// holds, then tamsin gives 3. Past those tests a converged port gets at least 4, so a stored 3 is
// written as 4 while 5 stays 5.
int written_data_rate(const PortTraits& port, const HBAParamsInfo& params) {
    if (port.low_cost == 1) return 1;
    if (port.low_cost == 2) return 2;
    if (port.tamsin) return 3;
    if (port.converged) return as_signed(params.DataRate) > 3 ? as_signed(params.DataRate) : 4;
    return as_signed(params.DataRate);
}

// The formats use different tests: the second matches two device IDs, the first goes by chip
// number, where 2 to 16, 18 to 25 and 27 upward qualify. A low-cost port is ruled out in both.
bool shows_operation_mode(const PortTraits& port, Format f) {
    if (port.low_cost != 0) return false;
    if (f == Format::second) return port.device_id == 0x2310 || port.device_id == 0x2312;
    return port.chip >= 2 && port.chip != 17 && port.chip != 26;
}

bool shows_execution_throttle(const PortTraits& port, Format f) {
    return f == Format::second || (port.chip != 21 && port.chip != 24);
}

// The switches only the first format carries.
void congestion_and_lane_attributes(const SDMDevice& device, const PortTraits& port, const HBAParamsInfo& params) {
    // Only the exact answer 1 counts as support here. The field has the opposite sense, so
    // DisableScm 0 is written as 1 and a nonzero value as 0.
    if (CheckFeatureSupport(&device, FEATURE_CONGESTION_MGMT) == 1)
        xml::line("KPLMSupport=\"%d\"", params.DisableScm == 0 ? 1 : 0);
    else
        xml::line("KPLMSupport=\"N/A\"");
    // Three outcomes: N/A without driver support, 0 with support on a chip numbered 26 or lower,
    // and the stored setting from 27 up.
    if (CoreIsDriverWithVirtualLaneSupport(&device) != 0)
        xml::line("VirtualLane=\"%d\"", port.chip > 26 ? params.EnableVirtualLane : 0);
    else
        xml::line("VirtualLane=\"N/A\"");
}

void param_attributes(const SDMDevice& device, const HBAParamsInfo& params, Format f) {
    const PortTraits port = traits_of(device);
    const bool low_cost = port.low_cost != 0;
    xml::line("ConnectionOption=\"%d\"", low_cost ? 2 : as_signed(params.ConnectionOption));
    xml::line("DataRate=\"%d\"", written_data_rate(port, params));
    xml::line("FrameSize=\"%d\"", low_cost ? kLowCostFrameSize : as_signed(params.FrameSize));
    if (!low_cost) xml::line("HardLoopID=\"%d\"", as_signed(params.HardLoopId));
    xml::line("LoopResetDelay=\"%d\"", as_signed(params.ResetDelay));
    if (morix::inventory::shows_host_adapter_bios(device))
        xml::line("EnableHostAdapterBIOS=\"%d\"", params.DisableBIOS == 0 ? 1 : 0);
    if (!low_cost) xml::line("EnableHardLoopId=\"%d\"", as_signed(params.EnableHardLoopId));
    xml::line("FibreChannelTapeSupport=\"%d\"", as_signed(params.EnableFCTape));
    if (shows_operation_mode(port, f)) {
        xml::line("OperationMode=\"%d\"", as_signed(params.OperationMode));
        xml::line("IntDelayTimer=\"%d\"", as_signed(params.InterruptDelayTimer));
    }
    if (shows_execution_throttle(port, f)) xml::line("ExecutionThrottle=\"%d\"", as_signed(params.ExecutionThrottle));
    if (port.chip < 8) xml::line("EnableExtendedLogging=\"%d\"", as_signed(params.EnableExtendedLogging));
    xml::line("LoginRetryCount=\"%d\"", as_signed(params.LoginRetryCount));
    if (port.chip < 8) xml::line("EnableLipReset=\"%d\"", as_signed(params.EnableLipReset));
    xml::line("PortDownRetryCount=\"%d\"", as_signed(params.PortDownRetryCount));
    xml::line("EnableLipFulllogin=\"%d\"", as_signed(params.EnableLipFullLogin));
    xml::line("LinkDownTimeout=\"%d\"", as_signed(params.LinkDownTimeout));
    xml::line("EnableTargetReset=\"%d\"", as_signed(params.EnableTargetReset));
    xml::line("LUNsPerTarget=\"%d\"", as_signed(params.MaxLunsPerTarget));
    // Without lr_option neither line is written; with it but without lr_type,
    // EnableDistanceSupport stays in the element as N/A.
    if (port.lr_option) {
        xml::line("EnableLR=\"%d\"", as_signed(params.EnableLR));
        if (port.lr_type)
            xml::line("EnableDistanceSupport=\"%d\"", as_signed(params.EnableDistanceSupport));
        else
            xml::line("EnableDistanceSupport=\"N/A\"");
    }
    // Both conditions must hold. Chip 26 is not in the set, so it writes the stored number even
    // when lunwick_unsupported is true.
    const bool fabric_wwn_hidden = (port.chip == 24 || port.chip == 25 || port.chip == 27) && port.lunwick_unsupported;
    if (fabric_wwn_hidden)
        xml::line("EnableFabricAssignedWWN=\"N/A\"");
    else
        xml::line("EnableFabricAssignedWWN=\"%d\"", as_signed(params.EnableFabricAssignWWN));
    if (port.chip < 25)
        xml::line("PreferFCP=\"N/A\"");
    else
        xml::line("PreferFCP=\"%d\"", as_signed(params.PreferFCP));
    if (f == Format::first) congestion_and_lane_attributes(device, port, params);
}

// Both formats: the frame of the format around the one element.
int parameters(const SDMDevice* device, const HBAParamsInfo* params, int withHeader, int withHBA, Format f) {
    const xml::Frame& frame = xml::frame_of(f);
    if (device == nullptr || params == nullptr) {
        frame.status(1, morix::kNoAdaptersText, 0, 0, 0);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // Tested before any header goes out, so a virtual port yields just the status message with its
    // WWN and a return code of its own.
    if (isVirtualPortHBA(device) != 0) {
        const std::string message =
            std::string("Ignored virtual HBA (") + morix::colon_wwn(device->DevicePortProperty.WWN).data() + ")!";
        frame.status(1, message.c_str(), 0, 0, 0);
        return MORIX_TOOL_VIRTUAL_PORT;
    }
    if (withHeader != 0) frame.main_header();
    if (withHBA != 0) frame.hba_header_footer(device, 1, 0);
    // The tag stays open across param_attributes, which must write attributes and nothing else
    // until the closing line.
    xml::line("<Param ");
    param_attributes(*device, *params, f);
    xml::line(" />");
    if (withHBA != 0) frame.hba_header_footer(nullptr, 0, 1);
    if (withHeader != 0) frame.status(0, nullptr, 0, 0, 1);
    return 0;
}

}  // namespace

extern "C" {

int XML_EmitHbaParametersSettingInfo(const SDMDevice* device, const HBAParamsInfo* params, int image, int withHeader,
                                     int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // The flag outranks this function's own format: when it is set, the whole call is handed
        // over and nothing is written here.
        if (bXmlOutPut2 != 0) return XML_2_EmitHbaParametersSettingInfo(device, params, image, withHeader, withHBA);
        return parameters(device, params, withHeader, withHBA, Format::first);
    });
}

int XML_2_EmitHbaParametersSettingInfo(const SDMDevice* device, const HBAParamsInfo* params, int /*image*/,
                                       int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return parameters(device, params, withHeader, withHBA, Format::second); });
}

int XML_2_EmitAllHbaParametersSettingInfo(int withHeader) {
    if (withHeader != 0) {
        XML_2_EmitMainHeader();
        XML_2_EmitMainFooter();
    }
    return 0;
}

}  // extern "C"

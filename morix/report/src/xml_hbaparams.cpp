// The Param element: a port's HBA parameters as one XML element spread
// over lines, one attribute a line.
#include "morix/xml_report.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/featurequery.h"
#include "morix/hbaparams.h"
#include "morix/utils.h"

#include "xml_lines.h"

#include <cstdio>

namespace {

using morix::report::emit_line;

constexpr const char* kNoAdapter = "No compatible HBA(s) found in current system !";
constexpr int kVirtualPortRefused = 286;
constexpr int kLowCostFrameSize = 2048;

// What decides which attributes a port shows and how.
struct PortTraits {
    CoreYdqType chip;
    uint32_t low_cost;  // 0, or the low-cost family's generation (1, 2)
    bool tamsin;
    bool converged;
    bool lr_option;
    bool lr_type;
    bool lunwick_unsupported;
};

PortTraits traits_of(const SDMDevice& device) {
    return {CoreGetYDQType(&device),
            isSandmereAdapter(&device),
            isTamsinHBA(&device) != 0,
            isFCoECNA(&device) != 0,
            isCNAWithLROptionEnable(&device) != 0,
            isAdapterLRType(&device) != 0,
            isLunwickFeatureUnSupportedAdapters(&device) != 0};
}

int as_signed(uint32_t value) { return static_cast<int>(value); }

int written_data_rate(const PortTraits& port, const HBAParamsInfo& params) {
    if (port.low_cost == 1) return 1;
    if (port.low_cost == 2) return 2;
    if (port.tamsin) return 3;
    if (port.converged) return as_signed(params.DataRate) > 3 ? as_signed(params.DataRate) : 4;
    return as_signed(params.DataRate);
}

bool shows_operation_mode(const PortTraits& port) {
    return port.low_cost == 0 && port.chip >= 2 && port.chip != 17 && port.chip != 26;
}

void emit_param_attributes(const SDMDevice& device, const HBAParamsInfo& params) {
    const PortTraits port = traits_of(device);
    const bool low_cost = port.low_cost != 0;
    emit_line("ConnectionOption=\"%d\"", low_cost ? 2 : as_signed(params.ConnectionOption));
    emit_line("DataRate=\"%d\"", written_data_rate(port, params));
    emit_line("FrameSize=\"%d\"", low_cost ? kLowCostFrameSize : as_signed(params.FrameSize));
    if (!low_cost) emit_line("HardLoopID=\"%d\"", as_signed(params.HardLoopId));
    emit_line("LoopResetDelay=\"%d\"", as_signed(params.ResetDelay));
    if (morix::inventory::shows_host_adapter_bios(device))
        emit_line("EnableHostAdapterBIOS=\"%d\"", params.DisableBIOS == 0 ? 1 : 0);
    if (!low_cost) emit_line("EnableHardLoopId=\"%d\"", as_signed(params.EnableHardLoopId));
    emit_line("FibreChannelTapeSupport=\"%d\"", as_signed(params.EnableFCTape));
    if (shows_operation_mode(port)) {
        emit_line("OperationMode=\"%d\"", as_signed(params.OperationMode));
        emit_line("IntDelayTimer=\"%d\"", as_signed(params.InterruptDelayTimer));
    }
    if (port.chip != 21 && port.chip != 24) emit_line("ExecutionThrottle=\"%d\"", as_signed(params.ExecutionThrottle));
    if (port.chip < 8) emit_line("EnableExtendedLogging=\"%d\"", as_signed(params.EnableExtendedLogging));
    emit_line("LoginRetryCount=\"%d\"", as_signed(params.LoginRetryCount));
    if (port.chip < 8) emit_line("EnableLipReset=\"%d\"", as_signed(params.EnableLipReset));
    emit_line("PortDownRetryCount=\"%d\"", as_signed(params.PortDownRetryCount));
    emit_line("EnableLipFulllogin=\"%d\"", as_signed(params.EnableLipFullLogin));
    emit_line("LinkDownTimeout=\"%d\"", as_signed(params.LinkDownTimeout));
    emit_line("EnableTargetReset=\"%d\"", as_signed(params.EnableTargetReset));
    emit_line("LUNsPerTarget=\"%d\"", as_signed(params.MaxLunsPerTarget));
    if (port.lr_option) {
        emit_line("EnableLR=\"%d\"", as_signed(params.EnableLR));
        if (port.lr_type) emit_line("EnableDistanceSupport=\"%d\"", as_signed(params.EnableDistanceSupport));
        else emit_line("EnableDistanceSupport=\"N/A\"");
    }
    const bool fabric_wwn_hidden = (port.chip == 24 || port.chip == 25 || port.chip == 27) && port.lunwick_unsupported;
    if (fabric_wwn_hidden) emit_line("EnableFabricAssignedWWN=\"N/A\"");
    else emit_line("EnableFabricAssignedWWN=\"%d\"", as_signed(params.EnableFabricAssignWWN));
    if (port.chip < 25) emit_line("PreferFCP=\"N/A\"");
    else emit_line("PreferFCP=\"%d\"", as_signed(params.PreferFCP));
    if (CheckFeatureSupport(&device, FEATURE_CONGESTION_MGMT) == 1)
        emit_line("KPLMSupport=\"%d\"", params.DisableScm == 0 ? 1 : 0);
    else emit_line("KPLMSupport=\"N/A\"");
    if (CoreIsDriverWithVirtualLaneSupport(&device) != 0)
        emit_line("VirtualLane=\"%d\"", port.chip > 26 ? params.EnableVirtualLane : 0);
    else emit_line("VirtualLane=\"N/A\"");
}

}  // namespace

extern "C" {

int XML_EmitHbaParametersSettingInfo(const SDMDevice* device, const HBAParamsInfo* params, int /*image*/,
                                     int withHeader, int withHBA) {
    if (device == nullptr || params == nullptr) {
        XML_EmitStatusMessage(1, kNoAdapter, 0, 0, 0);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (isVirtualPortHBA(device) != 0) {
        char message[64];
        std::snprintf(message, sizeof message, "Ignored virtual HBA (%s)!",
                      morix::colon_wwn(device->DevicePortProperty.WWN).data());
        XML_EmitStatusMessage(1, message, 0, 0, 0);
        return kVirtualPortRefused;
    }
    if (withHeader != 0) XML_EmitMainHeader();
    if (withHBA != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
    emit_line("<Param ");
    emit_param_attributes(*device, *params);
    emit_line(" />");
    if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

}  // extern "C"

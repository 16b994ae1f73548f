/*
 * Serves the method calls on an adapter from a table that pairs each method name with a handler
 * and passes it to the shared dispatcher. Flash upload and NIC partitioning go to functions shared
 * with other code, while the SR-IOV change is carried out here. That path goes from the key to a
 * NIC entry in the adapter tree, then through the arguments to the library call. Handlers report
 * failure by throwing a CmpiStatus and return 0 when they succeed.
 */
#include "adapter_methods.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "flash_methods.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <array>
#include <cstring>

namespace {

using namespace provider::adapters;
using Log = Brenik_NIC_Utils;

constexpr const char* kHandler = "invokeMethod_Adapter";

// At namespace scope, so it outlasts a single method call. It has to stay above kAdapterFlash,
// which is initialised from it.
provider::upload::UploadBook g_adapter_uploads;

const FlashOptions kAdapterFlash{kHandler, g_adapter_uploads, true, nullptr, FcChoice::lowest_port_first, true};

// The NIC function SR-IOV works on: on each port of the matching adapters
// the first NIC entry; the port walked last that has one gives it.
const _morix_protocol_t* sriov_nic_entry(const std::string& key) {
    const _morix_protocol_t* found = nullptr;
    // An overlong key is answered like an unknown one, before the tree is walked.
    if (key.size() > kMaxKeyLength) return nullptr;
    for (const _morix_adapter_t* adapter : adapter_entries()) {
        const std::string serial = field_text(adapter->SerialNumber);
        if (!provider::equal_ignoring_case(serial, key)) continue;
        for (const _morix_phy_port_t* port : entries<_morix_phy_port_t>(adapter->PhyPortList))
            for (const _morix_protocol_t* entry : entries<_morix_protocol_t>(port->ProtocolList))
                if (entry->ProtocolType == MORIX_PROTOCOL_NIC) {
                    // The break leaves only this port's protocol list, so later ports, and later
                    // adapters with the same serial, still overwrite the result. With NIC entries
                    // on ports 1 and 2, the one from port 2 is returned.
                    found = entry;
                    break;
                }
    }
    return found;
}

// The adapter is looked up before the arguments are judged, so an unknown key gives NOT_FOUND even
// when sriov_vf is missing too. The entry found is a pointer into the adapter tree, not a copy.
CMPIUint32 SetSRIOVStatus(const CmpiObjectPath& path, const CmpiArgs& in, CmpiArgs& out) {
    Log::DebugPrint("%s: SET_SRIOV_STATUS", kHandler);
    Log::DebugPrint("%s: Getting serial number from InstanceID", kHandler);
    const std::string key = read_method_key(kHandler, path);
    const _morix_protocol_t* nic = sriov_nic_entry(key);
    if (nic == nullptr) {
        const CmpiStatus none =
            method_failure(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=%s!", key.c_str());
        Log::DebugPrint("%s: Error: %s", kHandler, none.msg().c_str());
        throw none;
    }
    const auto vf = optional_arg(in, "sriov_vf");
    const auto status_arg = optional_arg(in, "sriov_status");
    if (!vf) {
        const CmpiStatus missing =
            method_failure(CMPI_RC_ERR_INVALID_PARAMETER, "Missing required argument [%s]!", "sriov_vf");
        Log::LogError("%s: Error: %s", kHandler, missing.msg().c_str());
        throw missing;
    }
    // Stays 0 when the optional sriov_status is absent, and that 0 is what the library then
    // receives.
    std::uint32_t status = 0;
    if (status_arg) {
        status = status_arg->get<CMPIUint32>();
        Log::DebugPrint("%s: sriov_status=%u", kHandler, status);
    } else {
        Log::DebugPrint("%s: sriov_statusArg is NULL", kHandler);
    }
    const CmpiArray values = vf->get<CmpiArray>();
    const CMPICount count = values.size();
    Log::DebugPrint("%s: sriov_vf_array_size=%llu", kHandler, static_cast<unsigned long long>(count));
    // Elements 0 and 1 are read below, so a shorter array has to stop here. Further elements are
    // ignored: of five values the first two count.
    if (count < 2) {
        const CmpiStatus few = method_failure(CMPI_RC_ERR_INVALID_PARAMETER,
                                              "Invalid argument [sriov_vf]: %u elements, two are needed!", count);
        Log::LogError("%s: Error: %s", kHandler, few.msg().c_str());
        throw few;
    }
    std::uint32_t vf1 = values.at(0).get<CMPIUint32>();
    std::uint32_t vf2 = values.at(1).get<CMPIUint32>();
    std::uint32_t fourth = 0;
    // One byte longer than the field and zero-filled, so the name is terminated even when it fills
    // IfName completely.
    std::array<char, sizeof nic->NICInfo.PortProps.IfName + 1> if_name{};
    std::memcpy(if_name.data(), nic->NICInfo.PortProps.IfName, sizeof nic->NICInfo.PortProps.IfName);
    const std::uint32_t result = MORIX_SetSRIOVStatus(if_name.data(), &status, &vf1, &vf2, &fourth);
    // Set before the result is checked, so the out arguments hold the library's code on failure as
    // well.
    out.setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(result)));
    if (result != 0) throw method_failure(CMPI_RC_ERR_FAILED, "MORIX_SetSRIOVStatus failed, ErrorCode=%u!", result);
    Log::DebugPrint("****** MORIX_SetSRIOVStatus completed successfully");
    return 0;
}

}  // namespace

CmpiStatus invokeMethod_Adapter(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out) {
    // Built anew for each call because the handlers capture this request's arguments by reference,
    // so no row may be kept after the call returns. Only the flash upload uses the failure value.
    const MethodRow rows[] = {
        {"UpdateFlashFromImageBuffer", "UPDATE_FLASH_FROM_IMAGE_BUFFER",
         [&](CMPIUint32& failure_value) {
             return UpdateFlashFromImageBuffer(kAdapterFlash, broker, path, in, out, failure_value);
         }},
        {"EnableNICPartitioning", "ENABLE_NPAR", [&](CMPIUint32&) { return SwitchNICPartitioning(kHandler, path, true); }},
        {"DisableNICPartitioning", "DISABLE_NPAR",
         [&](CMPIUint32&) { return SwitchNICPartitioning(kHandler, path, false); }},
        {"SetSRIOVStatus", "SET_SRIOV_STATUS", [&](CMPIUint32&) { return SetSRIOVStatus(path, in, out); }},
    };
    return serve_method(kHandler, method, rows, result, true);
}

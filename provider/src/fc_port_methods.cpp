/*
 * Runs the FC port class's methods by name. invokeMethod_FCPort looks the name up in kMethods,
 * wraps the call in a MethodCall and runs the row's body, which reaches its ports through
 * for_ports under the lookup rule of its row. Bodies report failure by throwing, and the
 * dispatcher turns the exception into the client's answer: 0 to 2 here mean success, no such
 * service, and failed, in that order. The OEM QoS bodies at the end show the full path from
 * argument checks through port lookup to the library call and output arguments.
 */
#include "fc_port_methods.h"

#include "class_handlers.h"
#include "fc_diag_frame.h"
#include "flash_methods.h"
#include "flash_upload.h"
#include "provider_log.h"
#include "qos_loader.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace provider::fcport {
namespace {

using Log = Brenik_NIC_Utils;
using L = Lookup;

// Messages are formatted into a buffer of this size, so anything past 127 characters is cut off.
constexpr std::size_t kMessageSize = 128;
// Goes into the row in place of the default handler name, so the log lines and the key read of
// that method carry this name.
constexpr const char* kStatsHandler = "invokeMethod_FCPort_Stats";

// Every method of the class in the order names are tried.
const std::array<MethodRow, 34> kMethods{{
    {"VOXFC_QosEnable", "VJ_QOSENABLE", "VJ_QOSENABLE", L::all_matches, VOXFC_QosEnable},
    {"VOXFC_QosDisable", "VJ_QOSDISABLE", "VJ_QOSDISABLE", L::all_matches, VOXFC_QosDisable},
    {"VOXFC_QosGetConfig", "VJ_QOSGETCONFIG", "VJ_QOSGETCONFIG", L::last_match, VOXFC_QosGetConfig},
    {"VOXFC_QosSetConfig", "VJ_QOSSETCONFIG", "VJ_QOSSETCONFIG", L::last_match, VOXFC_QosSetConfig},
    {"RestoreDefaultNvram", "RESTORE_DEFAULT_NVRAM", "RESTORE_DEFAULT_NVRAM", L::all_matches, RestoreDefaultNvram},
    {"GetFirmwareDump", "GET_FIRMWARE_DUMP", "GET_FIRMWARE_DUMP", L::first_valid, GetFirmwareDump, kHandler, false},
    {"GetFirmwareDumpBuffer", "GET_FIRMWARE_DUMP_BUFFER", "GET_FIRMWARE_DUMP_BUFFER", L::none, GetFirmwareDumpBuffer},
    {"UpdateAdapterInfoFromImageBuffer", "UPDATE_ADAPTER_INFO_FROM_IMAGE_BUFFER",
     "UPDATE_ADAPTER_INFO_FROM_IMAGE_BUFFER", L::last_match, UpdateAdapterInfoFromImageBuffer},
    {"SaveAdapterInfo", "SAVE_ADAPTER_INFO", "SAVE_ADAPTER_INFO", L::first_valid, SaveAdapterInfo, kHandler, false},
    {"GetAdapterSavedInfoBuffer", "GET_ADAPTER_SAVED_INFO_BUFFER", "GET_ADAPTER_SAVED_INFO_BUFFER", L::none,
     GetAdapterSavedInfoBuffer},
    {"LoadHBAParametersFromTemplateFile", "LOAD_HBA_PARAMETERS_FROM_TEMPLATE_FILE",
     "LOAD_HBA_PARAMETERS_FROM_TEMPLATE_FILE", L::all_matches, LoadHBAParametersFromTemplateFile},
    {"GetSFPData", "GET_SFT_DATA", "GET_SFT_DATA", L::all_matches, GetSFPData},
    {"GetTraceBuffer", "GET_TRACE_BUFFER", "GET_TRACE_BUFFER", L::all_matches, GetTraceBuffer},
    {"GetDCBXParams", "GET_DCBX_PARAMS", "GET_DCBX_PARAMS", L::all_matches, GetDCBXParams},
    {"ResetPortStats", "RESET_PORT_STATS ", "RESET_FC_STATS", L::all_matches, ResetPortStats, kStatsHandler},
    {"GetPortStats", "GET_PORT_STATS", "GET_PORT_STATS", L::all_matches, GetPortStats},
    {"GetDCEStats", "GET_DCE_STATS", "GET_DCE_STATS", L::all_matches, GetDCEStats},
    // ---- Not served yet: these names answer return value 1 ----
    {"UpdateAdapterBeaconStatus", "UPDATE_ADAPTER_BEACON", "UPDATE_ADAPTER_BEACON", L::all_matches, nullptr},
    {"GetAdapterBeaconStatus", "GET_ADAPTER_BEACON_STATUS", "GET_ADAPTER_BEACON_STATUS", L::all_matches, nullptr},
    {"GetAdapterAsicBoardTemperature", "GET_ADAPTER_ASIC_BOARD_TEMPERATURE", "GET_ADAPTER_ASIC_BOARD_TEMPERATURE",
     L::all_matches, nullptr},
    {"SetFCFPrimVLANConfig", "SET_FCF_PRIM_VLAN_CONFIG", "SET_FCF_PRIM_VLAN_CONFIG", L::all_matches, nullptr},
    {"GetQoS", "GET_QOS", "GET_QOS", L::all_matches, nullptr},
    {"SetQoS", "SET_QOS", "SET_QOS", L::all_matches, nullptr},
    {"GetFlashMemoBlock", "GET_FLASH_MEMO_BLOCK", "GetAdapterFlashMemoBlock", L::all_matches, nullptr},
    {"GetFWPrivateStats", "GET_FW_PRIVATE_STATS", "GET_FW_PRIVATE_STATS", L::all_matches, nullptr},
    {"ResetFECCounters", "RESET_FEC_COUNTERS", "RESET_FEC_COUNTERS", L::all_matches, nullptr},
    {"GetLockdownStatus", "GET_LOCKDOWN_STATUS", "GetLockdownStatus", L::all_matches, nullptr},
    {"GetDevicePortProperty", "GET_DEVICE_PORT_PROPERTY", "GetDevicePortProperty", L::all_matches, nullptr},
    {"GetSCMRProfile", "GET_SCMR_PROFILE", "GetSCMRProfile", L::all_matches, nullptr},
    {"SetSCMRProfile", "SET_SCMR_PROFILE", "SetSCMRProfile", L::all_matches, nullptr},
    {"GetBBCSupportInfo", "GET_BBC_SUPPORT_INFO", "GetBBCSupportInfo", L::all_matches, nullptr},
    {"SetBBCSupportInfo", "SET_BBC_SUPPORT_INFO", "SetBBCSupportInfo", L::all_matches, nullptr},
    {"GetFCBootConfigurationEx", "GET_FC_BOOT_CONFIGURATION_EX", "GET_FC_BOOT_CONFIGURATION_EX", L::all_matches,
     nullptr},
    {"SetFCBootConfigurationEx", "SET_FC_BOOT_CONFIGURATION_EX", "SETFCBOOTCONFIGURATIONEX", L::all_matches, nullptr},
    // ---- End of the block not served yet ----
}};

// Compares without regard to case. A null result and a row whose body is null end alike in the
// dispatcher, with return value 1.
const MethodRow* find_method(std::string_view name) {
    for (const MethodRow& row : kMethods)
        if (equal_ignoring_case(name, row.name)) return &row;
    return nullptr;
}

// Case is ignored, so the hex digits of the WWNs inside the key match in either case.
bool key_matches(const FCPortListEntry& entry, const std::string& key) {
    return equal_ignoring_case(field_text(entry.InstanceID), key);
}

}  // namespace

// The span views an array that lives as long as the program, so callers may keep it.
std::span<const MethodRow> method_table() { return kMethods; }

// Reads the key on first use and keeps it for the rest of the call. A read failure leaves as an
// exception that the dispatcher handles apart from other failures. Because for_ports is what first
// asks for the key, arguments a body checks beforehand are reported before a bad key is.
const std::string& MethodCall::key() {
    if (!key_) key_ = adapters::read_method_key(row_.handler, path_);
    return *key_;
}

std::optional<CmpiData> MethodCall::argument(const char* name) const { return adapters::optional_arg(in_, name); }

// Returns only when the argument is present; otherwise fail throws, and the dereference below is
// not reached.
CmpiData MethodCall::required(const char* name) {
    auto data = argument(name);
    if (!data) fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Missing required argument [%s]!", name);
    return *data;
}

// Never returns. It formats the message, logs it at the chosen level and throws it as a
// CmpiStatus, which the dispatcher logs and turns into return value 2; the code itself is not
// returned to the client as the call's status.
void MethodCall::fail(CMPIrc code, LogTo log, const char* format, ...) {
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (log == LogTo::error) Log::LogError("%s: Error: %s", row_.handler, message);
    else Log::DebugPrint("%s: Error: %s", row_.handler, message);
    throw CmpiStatus(code, message);
}

// Runs the operation on the ports whose key matches. Suppose entries 0, 2 and 5 match and all are
// valid: all_matches runs it on each of them, last_match on 5 alone and first_valid on 0 alone. If
// 0 is invalid, first_valid moves on to 2, while the other two fail the whole call.
void MethodCall::for_ports(const std::function<void(FCPortListEntry& entry)>& operation) {
    const std::string& wanted = key();
    FCPortListEntry* chosen = nullptr;
    bool served = false;
    for (FCPortListEntry& entry : g_FCPortList) {
        if (!key_matches(entry, wanted)) continue;
        if (entry.Valid == 0) {
            if (row_.lookup == Lookup::first_valid) continue;
            fail(CMPI_RC_ERR_FAILED, LogTo::error,
                 "Found a device that has the same Key value but the entry is invalid!");
        }
        // The operation runs during the walk here, so an invalid match or a failure further on
        // ends the call after earlier ports have already been handled.
        if (row_.lookup == Lookup::all_matches) {
            operation(entry);
            served = true;
            continue;
        }
        // Only remembered, since a later match may replace it under last_match. first_valid stops
        // at once.
        chosen = &entry;
        if (row_.lookup == Lookup::first_valid) break;
    }
    // Running the operation after the walk means that under last_match an invalid entry anywhere
    // among the matches fails the call before any port is touched.
    if (chosen != nullptr) {
        operation(*chosen);
        served = true;
    }
    // Also reached for an empty list, and under first_valid when every matching entry is invalid.
    if (!served) fail(CMPI_RC_ERR_NOT_FOUND, LogTo::debug, "No matching instance found, KeyValue=%s!", wanted.c_str());
}

// Returns a buffer of the requested size filled from the front of the array. The smaller of the
// two lengths is copied: size 16 with 20 elements takes 16, and size 100 with 60 elements fills
// the first 60 bytes and leaves the rest as upload::allocate made them.
std::vector<std::uint8_t> MethodCall::copy_bytes(const CmpiArray& array, std::uint64_t size) {
    std::vector<std::uint8_t> buffer = upload::allocate(row_.handler, size);
    const std::uint64_t count = std::min<std::uint64_t>(size, array.size());
    upload::fill_packet(row_.handler, adapters::elements_of(array), std::span(buffer).first(count));
    return buffer;
}

// Replaces any CMPI error raised while building or setting the argument with the caller's own
// text, so the log names the step that failed.
void MethodCall::set_bytes(const char* name, std::span<const std::uint8_t> bytes, const char* failure_text) {
    try {
        out_.setArg(name, CmpiData(diag::array_of(broker_, bytes, CMPI_uint8)));
    } catch (const CmpiStatus&) {
        // The text is passed as an argument to "%s" so that a percent sign in it is not read as a
        // format.
        fail(CMPI_RC_ERR_FAILED, LogTo::error, "%s", failure_text);
    }
}

CmpiStatus invokeMethod_FCPort(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                               const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out) {
    Log::DebugPrint("Entering %s", kHandler);
    // A string_view may not be built from a null pointer, so a null method name becomes an empty
    // one.
    const std::string_view name = method == nullptr ? "" : method;
    const MethodRow* row = find_method(name);
    // Stays 1 when the name is unknown or its row has no body.
    CMPIUint32 answer = 1;
    if (row != nullptr && row->body != nullptr) {
        if (row->handler != kHandler) Log::DebugPrint("Entering %s", kHandler);
        Log::DebugPrint("%s: %s", row->handler, row->tag);
        MethodCall call(broker, path, in, out, *row);
        try {
            answer = row->body(call);
        } catch (const adapters::KeyReadFailed& failed) {
            // A key that cannot be read fails the CMPI call itself: its status goes back and no
            // return value is sent.
            return failed.status;
        } catch (const NoAnswer&) {
            // The body asked for no return value, so the call ends with success and an empty
            // result.
            return CmpiStatus();
        } catch (const CmpiStatus& status) {
            Log::DebugPrint("%s %s exception: %s %s", row->handler, row->exception_tag,
                            GetCMPIErrorString(status.rc()).c_str(), status.msg().c_str());
            // Any other failure is still a completed call for the broker: the client gets return
            // value 2 with an OK status, and the details appear only in the log.
            answer = 2;
        }
    }
    // Rows with shared_end cleared log this line only when they did not succeed.
    if (row == nullptr || row->body == nullptr || row->shared_end || answer != 0)
        Log::DebugPrint("%s %s retVal - %d", kHandler, method == nullptr ? "" : method, static_cast<int>(answer));
    result.returnData(CmpiData(answer));
    result.returnDone();
    Log::DebugPrint("Exiting  %s", kHandler);
    return CmpiStatus();
}

// ---- The OEM QoS methods ----

namespace {

// Both rows that lead here use all_matches, so each port with the key is switched. A nonzero code
// throws and stops the walk; ports already switched are not switched back.
CMPIUint32 switch_qos(MethodCall& call, bool enable) {
    call.for_ports([&](FCPortListEntry& entry) {
        const std::uint32_t r = enable ? Tovek_QosEnable(entry.DeviceNumber) : Tovek_QosDisable(entry.DeviceNumber);
        if (r != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, enable ? "Failed to enable QoS, ErrorCode=%u!"
                                                               : "Failed to disable QoS, ErrorCode=%u!", r);
        Log::DebugPrint(enable ? "****** Successfully enabled QoS for HBA[%u], instance [%s]"
                               : "****** Successfully disabled QoS for HBA[%u], instance [%s]",
                        static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
    });
    return 0;
}

// The configuration a client sent, checked against its size argument.
struct QosRequest {
    CMPIUint32 size = 0;
    // Starts as a copy of the client's bytes and is then the memory the library call works on.
    std::vector<std::uint8_t> buffer;
};

// Checks both arguments before any port is looked up, then hands the operation a filled request
// for the chosen port. Both callers do their work inside the operation and ignore the returned
// request.
QosRequest qos_request(MethodCall& call, const std::function<void(QosRequest&, FCPortListEntry&)>& operation) {
    const auto config = call.argument("QosConfig");
    const auto size = call.argument("QosConfigSize");
    if (!config) call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Missing required argument [%s]!", "QosConfig");
    if (!size)
        call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Missing required argument [%s]!", "QosConfigSize");
    QosRequest request;
    request.size = size->get<CMPIUint32>();
    Log::DebugPrint("%s: QosConfigSize=%u", kHandler, request.size);
    call.for_ports([&](FCPortListEntry& entry) {
        Log::DebugPrint("%s: Getting QoSConfig buffer", kHandler);
        const CmpiArray array = config->get<CmpiArray>();
        const CMPICount n = array.size();
        Log::DebugPrint("%s: qosConfigBufferSize=%u", kHandler, static_cast<unsigned>(n));
        // The two sizes must be equal, not merely sufficient: a size of 64 with 60 elements is
        // refused before the library is called. It also means copy_bytes below fills the whole
        // buffer.
        if (request.size != n)
            call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error,
                      "The buffer size argument value and the actual size of the buffer are different, "
                      "ArgumentValue=%u, RealSize=%u!",
                      request.size, static_cast<unsigned>(n));
        Log::DebugPrint("%s: Saving the QoSConfig content to buffer...", kHandler);
        request.buffer = call.copy_bytes(array, request.size);
        operation(request, entry);
    });
    return request;
}

// A view of the vector's own memory, not a copy: it ends with the buffer and must not be used
// after a resize. The length travels separately, as request.size.
VJ_QOS_CONFIG* as_config(std::vector<std::uint8_t>& buffer) {
    return reinterpret_cast<VJ_QOS_CONFIG*>(buffer.data());
}

}  // namespace

CMPIUint32 VOXFC_QosEnable(MethodCall& call) { return switch_qos(call, true); }
CMPIUint32 VOXFC_QosDisable(MethodCall& call) { return switch_qos(call, false); }

// The client has to send a buffer even though it is reading, because that buffer's size decides
// how many bytes the library is offered and how many come back.
CMPIUint32 VOXFC_QosGetConfig(MethodCall& call) {
    qos_request(call, [&](QosRequest& request, FCPortListEntry& entry) {
        if (const std::uint32_t r = Tovek_QosGetConfig(entry.DeviceNumber, request.size, as_config(request.buffer));
            r != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get QoS configuration, ErrorCode=%u!", r);
        Log::DebugPrint("Setting output parameters...");
        // Output arguments are set only after the library call has succeeded, the size first and
        // then the same buffer as a new array.
        call.out().setArg("QosConfigSize", CmpiData(request.size));
        Log::DebugPrint("%s: Saving the content to QoSConfig output buffer...", kHandler);
        call.set_bytes("QosConfig", request.buffer, "Caught an exception while saving data to output QoSConfig buffer!");
        Log::DebugPrint("%s: Number of returned arguments [%u]", kHandler,
                        static_cast<unsigned>(call.out().getArgCount()));
        Log::DebugPrint("****** Successfully get QoS configuration for HBA[%u], instance [%s]",
                        static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
    });
    return 0;
}

// Sends the checked copy of the client's bytes to the one port chosen by last_match and sets no
// output arguments, so the return value is the client's only answer.
CMPIUint32 VOXFC_QosSetConfig(MethodCall& call) {
    qos_request(call, [&](QosRequest& request, FCPortListEntry& entry) {
        if (const std::uint32_t r = Tovek_QosSetConfig(entry.DeviceNumber, request.size, as_config(request.buffer));
            r != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to set QoS configuration, ErrorCode=%u!", r);
        Log::DebugPrint("****** Successfully set QoS configuration for HBA[%u], instance [%s]",
                        static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
    });
    return 0;
}

}  // namespace provider::fcport

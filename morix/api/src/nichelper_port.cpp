// The NIC back end's port-level operations: port tests, SR-IOV, DCBX,
// Wake-on-LAN, PXE, the port VLAN id and the firmware mini-dump. Each is a
// thin pass to the NIC library over a port it opens by interface name and
// closes before it returns; the library's status comes back unchanged.
#include "nichelper.h"

#include "morix_entry.h"

#include "morix/logmessage2.h"
#include "morix/coreutil.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace morix::api::nic {
namespace {

// A pointer argument and the message its absence is logged with.
struct Required {
    // Compared with null but not dereferenced, so pointers of different types can share one list.
    const void* pointer;
    const char* message;
};

// True (and logged) when an argument is null, checked in order.
bool any_null(std::initializer_list<Required> arguments) {
    // Stops at the first null, so only that one is logged. If ifName and a later argument are both
    // null, the log names ifName alone, because the callers list it first.
    for (const Required& argument : arguments) {
        if (argument.pointer != nullptr) continue;
        LogError(__FILE__, __LINE__, "%s", argument.message);
        return true;
    }
    return false;
}

// Shared by the operations that check ifName, so they log the same text.
constexpr const char* kIfNameNull = "ifName is null";
constexpr const char* kReservedNull = "cna_reserved is null";

// The common pattern: the profiler under the operation's name, the null
// checks, the port and the library call, logged "<call> passed" on
// success and "status=" always.
template <class Call>
MorixStatus port_operation(const char* operation, const char* libraryCall, const char* ifName,
                           std::initializer_list<Required> arguments, Call&& call) {
    // Opened first, so the profiled span covers the argument checks as well as the library call.
    const ProfilerScope profiled(operation);
    // Returns before with_port, so a bad argument neither opens a port nor reaches the library.
    if (any_null(arguments)) return MORIX_STATUS_INVALID_ARGUMENT;
    // The lambdas capture by reference, which holds because the call runs while the caller's
    // arguments are still alive. Do not keep one for later use.
    return with_port(ifName, [&](CnaHandle port) {
        const CnaStatus status = call(port);
        if (status == CNA_STATUS_OK) LogDebug(__FILE__, __LINE__, "%s passed", libraryCall);
        LogDebug(__FILE__, __LINE__, "status=%d\n", static_cast<int>(status));
        return status;
    });
}

// A port-test call's status, a failure logged with the call's name.
CnaStatus logged_test_status(const char* libraryCall, CnaStatus status) {
    // The library call has already run as this function's argument; only its status is examined
    // here, and it goes back to the caller as it came.
    if (status != CNA_STATUS_OK)
        LogError(__FILE__, __LINE__, "%s call failed with return code = %u", libraryCall, status);
    return status;
}

}  // namespace

// ---- Port tests ----

MorixStatus NIC_GetPortTestCapabilities(const char* ifName, CNA_PORT_TEST_CAPABILITIES* capabilities) {
    // The port-test functions do not use port_operation: they make no null checks of their own,
    // and they log failures as errors rather than logging every status.
    const ProfilerScope profiled("NIC_GetPortTestCapabilities");
    return with_port(ifName, [&](CnaHandle port) {
        return logged_test_status("cnaGetPortTestCapabilities", cnaGetPortTestCapabilities(port, capabilities));
    });
}

// The library receives the test pointer to report the new test's number. The stop, destroy and
// status calls below take that number instead of an interface name.
MorixStatus NIC_StartPortTest(const char* ifName, std::uint32_t* test, CNA_PORT_TEST_PARAMS parameters) {
    const ProfilerScope profiled("NIC_StartPortTest");
    // The test goes on in the library after the port is closed.
    return with_port(ifName, [&](CnaHandle port) {
        return logged_test_status("cnaStartPortTest", cnaStartPortTest(port, test, parameters));
    });
}

// Needs no port, since the test is identified by its number alone; the same goes for destroying it
// and reading its status.
MorixStatus NIC_StopPortTest(std::uint32_t test) {
    const ProfilerScope profiled("NIC_StopPortTest");
    return logged_test_status("cnaStopPortTest", cnaStopPortTest(test));
}

MorixStatus NIC_DestroyPortTest(std::uint32_t test) {
    const ProfilerScope profiled("NIC_DestroyPortTest");
    return logged_test_status("cnaDestroyPortTest", cnaDestroyPortTest(test));
}

// The return value tells whether the query worked; the state of the test itself goes through the
// status pointer.
MorixStatus NIC_GetPortTestStatus(std::uint32_t test, CNA_PORT_TEST_STATUS* status) {
    const ProfilerScope profiled("NIC_GetPortTestStatus");
    return logged_test_status("cnaGetPortTestStatus", cnaGetPortTestStatus(test, status));
}

// ---- SR-IOV ----

MorixStatus NIC_GetSRIOVStatus(const _morix_adapter_t* /*adapter*/, const char* ifName, std::uint32_t* status) {
    // Unlike the _v2 form, this passes the interface name straight to the library and opens no
    // port.
    const ProfilerScope profiled("NIC_GetSRIOVStatus");
    // Rejected without a log line, unlike the checks made through any_null.
    if (status == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // The library call takes a second output that this function does not offer its caller, so the
    // value lands here and is dropped.
    std::uint32_t scratch = 0;
    return logged_test_status("cnaGetSRIOVStatus", cnaGetSRIOVStatus(ifName, status, &scratch));
}

MorixStatus NIC_GetSRIOVCapabilities(const char* ifName, CNA_SRIOV_CAPABILITIES* first,
                                     CNA_SRIOV_CAPABILITIES* second) {
    // Both capability structures are required; a caller interested in one must still supply the
    // other.
    return port_operation("NIC_GetSRIOVCapabilities", "cnaGetSRIOVCapabilities", ifName,
                          {{ifName, kIfNameNull}, {first, "caps1 is null"}, {second, "caps2 is null"}},
                          [&](CnaHandle port) { return cnaGetSRIOVCapabilities(port, first, second); });
}

namespace {

// The SR-IOV status read and write check the same arguments in one order.
template <class Call>
MorixStatus sriov_status_operation(const char* operation, const char* libraryCall, const char* ifName,
                                   const std::uint32_t* status, const std::uint32_t* vf1, const std::uint32_t* vf2,
                                   Call&& call) {
    // The pointers are const here because this helper only tests them; the lambda holds the
    // caller's writable ones. The fourth pointer of both operations is not in the list, so it
    // reaches the library even when null.
    return port_operation(operation, libraryCall, ifName,
                          {{ifName, kIfNameNull},
                           {status, "cna_sriov_status is null"},
                           {vf1, "cna_vf1 is null"},
                           {vf2, "cna_vf2 is null"}},
                          call);
}

}  // namespace

// Reads the status through the opened port, and the library gets all four pointers to fill.
MorixStatus NIC_GetSRIOVStatus_v2(const char* ifName, std::uint32_t* status, std::uint32_t* vf1, std::uint32_t* vf2,
                                  std::uint32_t* fourth) {
    return sriov_status_operation("NIC_GetSRIOVStatus_v2", "cnaGetSRIOVStatus_v2", ifName, status, vf1, vf2,
                                  [&](CnaHandle port) { return cnaGetSRIOVStatus_v2(port, status, vf1, vf2, fourth); });
}

// Takes pointers although it sets values, in the same shape as the read. A null status, vf1 or vf2
// is therefore refused here too, before the library is called.
MorixStatus NIC_SetSRIOVStatus(const char* ifName, std::uint32_t* status, std::uint32_t* vf1, std::uint32_t* vf2,
                               std::uint32_t* fourth) {
    return sriov_status_operation("NIC_SetSRIOVStatus", "cnaSetSRIOVStatus", ifName, status, vf1, vf2,
                                  [&](CnaHandle port) { return cnaSetSRIOVStatus(port, status, vf1, vf2, fourth); });
}

// The reserved pointer is mandatory in spite of its name: null is refused here and in the other
// NIC_SRIOV functions that take one.
MorixStatus NIC_SRIOVGetPfInfo(const char* ifName, CNA_SRIOV_PF_INFO* info, std::uint64_t* reserved) {
    return port_operation("NIC_SRIOVGetPfInfo", "cnaSRIOVGetPfInfo", ifName,
                          {{ifName, kIfNameNull}, {info, "cna_pfinfo is null"}, {reserved, kReservedNull}},
                          [&](CnaHandle port) { return cnaSRIOVGetPfInfo(port, info, reserved); });
}

// The vf number is not checked against a range here; the library's status tells whether it was
// accepted.
MorixStatus NIC_SRIOVGetVfInfo(const char* ifName, std::uint32_t vf, CNA_SRIOV_VF_INFO* info,
                               std::uint64_t* reserved) {
    return port_operation("NIC_SRIOVGetVfInfo", "cnaSRIOVGetVfInfo", ifName,
                          {{ifName, kIfNameNull}, {info, "cna_vfinfo is null"}, {reserved, kReservedNull}},
                          [&](CnaHandle port) { return cnaSRIOVGetVfInfo(port, vf, info, reserved); });
}

// The count is handed on with no limit applied, so an excessive one shows up only as the library's
// status.
MorixStatus NIC_SRIOVCreateVfs(const char* ifName, std::uint32_t count, std::uint64_t* reserved) {
    return port_operation("NIC_SRIOVCreateVfs", "cnaSRIOVCreateVfs", ifName,
                          {{ifName, kIfNameNull}, {reserved, kReservedNull}},
                          [&](CnaHandle port) { return cnaSRIOVCreateVfs(port, count, reserved); });
}

// The address is passed by value, so there is no pointer to check beyond ifName and reserved.
MorixStatus NIC_SRIOVSetVfMacAddress(const char* ifName, std::uint32_t vf, CNA_MAC_ADDR mac,
                                     std::uint64_t* reserved) {
    return port_operation("NIC_SRIOVSetVfMacAddress", "cnaSRIOVSetVfMacAddress", ifName,
                          {{ifName, kIfNameNull}, {reserved, kReservedNull}},
                          [&](CnaHandle port) { return cnaSRIOVSetVfMacAddress(port, vf, mac, reserved); });
}

// This sets the VLAN of a single virtual function; NIC_SetPortVLANID_V2 does so for the port
// itself. The vlan value is passed on unaltered.
MorixStatus NIC_SRIOVSetVfPortVlanId(const char* ifName, std::uint32_t vf, std::uint32_t vlan,
                                     std::uint64_t* reserved) {
    return port_operation("NIC_SRIOVSetVfPortVlanId", "cnaSRIOVSetVfPortVlanId", ifName,
                          {{ifName, kIfNameNull}, {reserved, kReservedNull}},
                          [&](CnaHandle port) { return cnaSRIOVSetVfPortVlanId(port, vf, vlan, reserved); });
}

// The on value goes through as a number and is not reduced to 0 or 1 first.
MorixStatus NIC_SRIOVSetVfAntiMacSpoofChk(const char* ifName, std::uint32_t vf, std::uint32_t on,
                                          std::uint64_t* reserved) {
    return port_operation("NIC_SRIOVSetVfAntiMacSpoofChk", "cnaSRIOVSetVfAntiMacSpoofChk", ifName,
                          {{ifName, kIfNameNull}, {reserved, kReservedNull}},
                          [&](CnaHandle port) { return cnaSRIOVSetVfAntiMacSpoofChk(port, vf, on, reserved); });
}

// Minimum and maximum are not compared with each other here. Both are plain 32-bit numbers, so
// swapping them in the call would compile without complaint.
MorixStatus NIC_SRIOVSetVfBandwidth(const char* ifName, std::uint32_t vf, std::uint32_t minimum,
                                    std::uint32_t maximum, std::uint64_t* reserved) {
    return port_operation(
        "NIC_SRIOVSetVfBandwidth", "cnaSRIOVSetVfBandwidth", ifName, {{ifName, kIfNameNull}, {reserved, kReservedNull}},
        [&](CnaHandle port) { return cnaSRIOVSetVfBandwidth(port, vf, minimum, maximum, reserved); });
}

// The request is passed by writable pointer, so one structure can carry the question in and the
// answer out.
MorixStatus NIC_SRIOVGetVPortInfo(const char* ifName, CNA_VPORT_REQUEST* request, std::uint64_t* reserved) {
    return port_operation("NIC_SRIOVGetVPortInfo", "cnaSRIOVGetVPortInfo", ifName,
                          {{ifName, kIfNameNull}, {request, "vport is null"}, {reserved, kReservedNull}},
                          [&](CnaHandle port) { return cnaSRIOVGetVPortInfo(port, request, reserved); });
}

// ---- DCBX ----

MorixStatus NIC_GetNICDCBXParams(const _morix_adapter_t* /*adapter*/, const char* ifName, std::uint8_t** buffer,
                                 std::uint32_t* size) {
    // Uses its own body instead of port_operation because it calls the library twice: once to
    // learn the size, then again with a buffer of that size.
    const ProfilerScope profiled("NIC_GetNICDCBXParams");
    // Only size is required. A null buffer is allowed and leaves the caller with just the size.
    if (any_null({{size, "pBufferSize is null"}})) return MORIX_STATUS_INVALID_ARGUMENT;
    return with_port(ifName, [&](CnaHandle port) {
        std::uint32_t scratch = 0;
        // The size query hands the library no buffer, so it cannot write
        // into one of unknown size.
        std::uint32_t needed = 0;
        // The status of this query only picks the log line; the caller gets the status of the
        // second call.
        const CnaStatus query = cnaGetRawDCBXTLVParams(port, nullptr, &needed, &scratch);
        if (query == CNA_STATUS_SIZE_RETURNED)
            LogDebug(__FILE__, __LINE__, "cnaGetDCBXTLVParams failed with buffer size error, got correct size\n");
        else
            LogDebug(__FILE__, __LINE__, "cnaGetDCBXTLVParams failed");
        *size = needed;
        // The buffer goes back to the allocator unless the caller gets it.
        std::unique_ptr<void, decltype(&CoreFree)> tlvs(CoreZMalloc(needed), CoreFree);
        // On entry size holds the length of the buffer just allocated, and the library may update
        // it. If this call fails, the caller's buffer pointer is left untouched although size has
        // been written.
        const CnaStatus status =
            cnaGetRawDCBXTLVParams(port, static_cast<std::uint8_t*>(tlvs.get()), size, &scratch);
        if (status == CNA_STATUS_OK) {
            LogDebug(__FILE__, __LINE__, "cnaGetDCBXTLVParams passed");
            // Ownership passes to the caller, who must release the block with CoreFree. Without a
            // buffer pointer, release() is not called and tlvs frees the block when the lambda
            // ends.
            if (buffer != nullptr) *buffer = static_cast<std::uint8_t*>(tlvs.release());
        }
        LogDebug(__FILE__, __LINE__, "status=%d\n", static_cast<int>(status));
        return status;
    });
}

MorixStatus NIC_GetDCBXConfig(const char* ifName, CNA_DCBX_PORT_CONFIG* config) {
    const ProfilerScope profiled("NIC_GetDCBXConfig");
    // This check must come before the reset on the next line, which writes through config.
    if (any_null({{config, "dcbxConfig is null"}})) return MORIX_STATUS_INVALID_ARGUMENT;
    *config = {};
    // By now config is cleared, so if the port cannot be opened the caller sees an empty
    // configuration rather than old contents.
    return with_port(ifName, [&](CnaHandle port) {
        const CnaStatus status = cnaGetDCBXConfig(port, config);
        if (status == CNA_STATUS_OK) LogDebug(__FILE__, __LINE__, "cnaGetDCBXConfig passed");
        LogDebug(__FILE__, __LINE__, "status=%d\n", static_cast<int>(status));
        return status;
    });
}

// Lists only config, so ifName goes to with_port as given. Unlike the read, it does not clear
// config, whose contents are the input.
MorixStatus NIC_SetDCBXConfig(const char* ifName, CNA_DCBX_PORT_CONFIG* config) {
    return port_operation("NIC_SetDCBXConfig", "cnaSetDCBXConfig", ifName, {{config, "dcbxConfig is null"}},
                          [&](CnaHandle port) { return cnaSetDCBXConfig(port, config); });
}

// ---- Wake-on-LAN, PXE, port VLAN, firmware mini-dump ----

MorixStatus NIC_GetWOLConfigV2(const char* ifName, CNA_WOL_CONFIG* config, std::uint8_t option) {
    // The option byte is handed to the library uninterpreted, as in the PXE and port VLAN reads
    // below.
    return port_operation("NIC_GetWOLConfigV2", "cnaGetWOLConfigV2", ifName,
                          {{ifName, kIfNameNull}, {config, "pConfig is null"}},
                          [&](CnaHandle port) { return cnaGetWOLConfigV2(port, config, option); });
}

// Takes the configuration by value, so the library works from a copy and the caller's structure
// stays unchanged.
MorixStatus NIC_SetWOLConfig(const char* ifName, CNA_WOL_CONFIG config) {
    return port_operation("NIC_SetWOLConfig", "cnaSetWOLConfig", ifName, {{ifName, kIfNameNull}},
                          [&](CnaHandle port) { return cnaSetWOLConfig(port, config); });
}

// The setting is stored through enabled, while the return value only reports whether the read
// succeeded.
MorixStatus NIC_GetPXEEnabled(const char* ifName, std::uint8_t* enabled, std::uint8_t option) {
    return port_operation("NIC_GetPXEEnabled", "cnaGetPXEEnabled", ifName,
                          {{ifName, kIfNameNull}, {enabled, "enabled is null"}},
                          [&](CnaHandle port) { return cnaGetPXEEnabled(port, enabled, option); });
}

// Takes the new setting by value and has no option argument, unlike the read above.
MorixStatus NIC_SetPXEEnabled(const char* ifName, std::uint8_t enabled) {
    return port_operation("NIC_SetPXEEnabled", "cnaSetPXEEnabled", ifName, {{ifName, kIfNameNull}},
                          [&](CnaHandle port) { return cnaSetPXEEnabled(port, enabled); });
}

// A vlan value is meaningful only when the returned status is success; this function does not
// preset it.
MorixStatus NIC_GetPortVLANIDV2(const char* ifName, std::uint32_t* vlan, std::uint8_t option) {
    return port_operation("NIC_GetPortVLANIDV2", "cnaGetPortVLANIDV2", ifName,
                          {{ifName, kIfNameNull}, {vlan, "pPortPhysicalVLANID is null"}},
                          [&](CnaHandle port) { return cnaGetPortVLANIDV2(port, vlan, option); });
}

// needReset is only passed along; no reset is carried out in this function.
MorixStatus NIC_SetPortVLANID_V2(const char* ifName, std::uint32_t vlan, std::uint8_t needReset) {
    return port_operation("NIC_SetPortVLANID_V2", "cnaSetPortVLANID_V2", ifName, {{ifName, kIfNameNull}},
                          [&](CnaHandle port) { return cnaSetPortVLANID_V2(port, vlan, needReset); });
}

// State and capture mask are read and set by separate calls, and each call opens the port for
// itself. Changing both is therefore two independent steps, and the second can fail after the
// first has taken effect.
MorixStatus NIC_cnaGetFwMiniDumpState(const char* ifName, std::uint32_t* state) {
    return port_operation("NIC_cnaGetFwMiniDumpState", "cnaGetFwMiniDumpState", ifName,
                          {{ifName, kIfNameNull}, {state, "cna_state is null"}},
                          [&](CnaHandle port) { return cnaGetFwMiniDumpState(port, state); });
}

// The state number is not validated here, so an unsupported value is for the library to refuse
// through its status.
MorixStatus NIC_cnaSetFwMiniDumpState(const char* ifName, std::uint32_t state) {
    return port_operation("NIC_cnaSetFwMiniDumpState", "cnaSetFwMiniDumpState", ifName, {{ifName, kIfNameNull}},
                          [&](CnaHandle port) { return cnaSetFwMiniDumpState(port, state); });
}

// The mask goes straight into the caller's variable, with no bits filtered or rearranged on the
// way.
MorixStatus NIC_cnaGetFwMiniDumpCaptureMask(const char* ifName, std::uint32_t* mask) {
    return port_operation("NIC_cnaGetFwMiniDumpCaptureMask", "cnaGetFwMiniDumpCaptureMask", ifName,
                          {{ifName, kIfNameNull}, {mask, "cna_mask is null"}},
                          [&](CnaHandle port) { return cnaGetFwMiniDumpCaptureMask(port, mask); });
}

// Passes the mask on whole. To change single bits, a caller first reads the current mask with the
// function above, then writes back the combined value.
MorixStatus NIC_cnaSetFwMiniDumpCaptureMask(const char* ifName, std::uint32_t mask) {
    return port_operation("NIC_cnaSetFwMiniDumpCaptureMask", "cnaSetFwMiniDumpCaptureMask", ifName,
                          {{ifName, kIfNameNull}}, [&](CnaHandle port) {
                              return cnaSetFwMiniDumpCaptureMask(port, mask);
                          });
}

}  // namespace morix::api::nic

// The unified API's entry points: each records its profiler bracket, runs
// its own steps and calls its one back-end operation (morix_entry.h).
#include "morix/morix_api.h"

#include "api_state.h"
#include "command_hooks.h"
#include "ipv6addr.h"
#include "morix_entry.h"
#include "morix_lifecycle.h"

#include <cstdlib>

namespace {

using morix::api::entry;
using morix::api::value_entry;

// The entries this library does not support, which leave their arguments
// alone.
MorixStatus not_supported(const char* name) {
    // The name serves only the profiler bracket and the boundary, so a refused call still appears
    // in the profile with its status.
    return entry(name, [] { return MORIX_STATUS_NOT_SUPPORTED; });
}
// Same frame as not_supported but a different status, so callers can tell the two refusals apart.
// Used by the two dump entries further down.
MorixStatus not_applicable(const char* name) {
    return entry(name, [] { return MORIX_FUNCTION_NOT_APPLICABLE; });
}

}  // namespace

extern "C" {

// ---- Life of the library and the tree ----

MorixStatus MORIX_Initialize(uint32_t traceFlags, const char* installDir) {
    // The entries in this group only add the frame; their work is done by the morix::api functions
    // they call, and the status returned there is answered unchanged.
    return entry("MORIX_Initialize", [&] { return morix::api::initialize(traceFlags, installDir); });
}

MorixStatus MORIX_Uninitialize(void) {
    return entry("MORIX_Uninitialize", [] { return morix::api::uninitialize(); });
}

MorixStatus MORIX_RefreshData(void) {
    return entry("MORIX_RefreshData", [] { return morix::api::refresh_data(); });
}

MorixStatus MORIX_UpdateBackupAdapterList(void) {
    return entry("MORIX_UpdateBackupAdapterList", [] { return morix::api::update_backup_adapter_list(); });
}

MorixStatus MORIX_SwapBackupToMainAdapterList(void) {
    return entry("MORIX_SwapBackupToMainAdapterList", [] { return morix::api::swap_backup_to_main_adapter_list(); });
}

// Goes straight to the C boundary without the profiler bracket, so a call leaves no profiler
// lines. An exception is answered with 0, which the caller cannot tell from an ordinary answer of
// 0.
uint32_t MORIX_DidConfigChange(void) {
    return morix::at_c_boundary<morix::MorixValueOutcomes<uint32_t>>([] { return morix::api::did_config_change(); });
}

MorixStatus MORIX_ResetConfigChange(void) {
    return entry("MORIX_ResetConfigChange", [] { return morix::api::reset_config_change(); });
}

MorixStatus MORIX_SetToolID(uint32_t id) {
    return entry("MORIX_SetToolID", [&] { return morix::api::set_tool_id(id); });
}

MorixStatus MORIX_SetToolVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t extra) {
    return entry("MORIX_SetToolVersion", [&] { return morix::api::set_tool_version(major, minor, build, extra); });
}

// An exception is answered with null. The profiler's exit line shows 1 or 0 for the pointer, not
// its address.
_morix_list_t* MORIX_GetAdapterList(void) {
    return value_entry<_morix_list_t*>("MORIX_GetAdapterList", [] { return morix::api::get_adapter_list(); });
}

// Returns a plain count with no status, so a 0 can also mean that an exception was caught.
uint32_t MORIX_GetAdapterCount(void) {
    return value_entry<uint32_t>("MORIX_GetAdapterCount", [] { return morix::api::get_adapter_count(); });
}

// Takes only blocks from the C allocator, such as the calloc block that ISCSI_GetiSCSIStatistics
// hands out; memory from new must not come here. Null is accepted and does nothing. Freeing
// through the library keeps allocation and release in the same C runtime.
void MORIX_FreeMem(void* buffer) { std::free(buffer); }

void MORIX_COMInitByAnotherModule(void) {}

// ---- Not supported ----

MorixStatus MORIX_UpdateiSCSIFW(uint32_t, const char*, uint32_t, uint32_t) {
    // Does not use not_supported because a FlashUpdateScope has to live during the body. It is
    // created and destroyed inside the profiler bracket, although no update is attempted.
    return entry("MORIX_UpdateiSCSIFW", [] {
        const morix::api::FlashUpdateScope flashing;
        return MORIX_STATUS_NOT_SUPPORTED;
    });
}

// The parameters of the refused entries are unnamed because nothing reads or writes them. Output
// arguments keep the caller's values, so the status must be checked before they are used.
MorixStatus MORIX_GetHbaDevicePortalPropertyiSCSI(uint32_t, uint32_t, ISCSI_PORTALPROPERTY*) {
    return not_supported("MORIX_GetHbaDevicePortalPropertyiSCSI");
}
MorixStatus MORIX_SDGetCoreDump(uint32_t, uint32_t, const char*) { return not_supported("MORIX_SDGetCoreDump"); }
MorixStatus MORIX_iSCSIGetVpd(uint32_t, char**, uint32_t*) { return not_supported("MORIX_iSCSIGetVpd"); }
MorixStatus MORIX_GetiSCSIHBAParams(uint32_t, MORIX_ISCSI_HBA_PARAMS*) {
    return not_supported("MORIX_GetiSCSIHBAParams");
}
MorixStatus MORIX_SetiSCSIHBAParams(uint32_t, MORIX_ISCSI_HBA_PARAMS*) {
    return not_supported("MORIX_SetiSCSIHBAParams");
}
MorixStatus MORIX_GetiSCSIBiosBootParams(uint32_t, MORIX_ISCSI_BOOT_PARAMS*) {
    return not_supported("MORIX_GetiSCSIBiosBootParams");
}
MorixStatus MORIX_SetiSCSIBiosBootParams(uint32_t, MORIX_ISCSI_BOOT_PARAMS*) {
    return not_supported("MORIX_SetiSCSIBiosBootParams");
}
MorixStatus MORIX_GetiSCSIBootcodeDataFlags(uint32_t, uint16_t*) {
    return not_supported("MORIX_GetiSCSIBootcodeDataFlags");
}
MorixStatus MORIX_GetiSCSITCPOptions(uint32_t, uint16_t*) { return not_supported("MORIX_GetiSCSITCPOptions"); }
MorixStatus MORIX_IsBootCodeSupported(uint32_t, uint8_t*) { return not_supported("MORIX_IsBootCodeSupported"); }
MorixStatus MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp(uint32_t, int32_t*) {
    return not_supported("MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp");
}
MorixStatus MORIX_GetiSCSIPortConfig(uint32_t, MORIX_ISCSI_PORT_CONFIG*) {
    return not_supported("MORIX_GetiSCSIPortConfig");
}
// Takes the configuration record by value, unlike the getter above, so the signature cannot be
// changed to a pointer without breaking callers.
MorixStatus MORIX_SetiSCSIPortConfig(uint32_t, MORIX_ISCSI_PORT_CONFIG) {
    return not_supported("MORIX_SetiSCSIPortConfig");
}
MorixStatus MORIX_SetBeaconing(uint32_t, uint32_t) { return not_supported("MORIX_SetBeaconing"); }
MorixStatus MORIX_PerformLoopBackTest(uint32_t, uint32_t) { return not_supported("MORIX_PerformLoopBackTest"); }
MorixStatus MORIX_SDGetiDCBXData(uint32_t, uint8_t*, uint8_t*) { return not_supported("MORIX_SDGetiDCBXData"); }
MorixStatus MORIX_SDGetiDCBXConfig(uint32_t, MORIX_ISCSI_DCBX_PORT_CONFIG*) {
    return not_supported("MORIX_SDGetiDCBXConfig");
}
MorixStatus MORIX_SDSetiDCBXConfig(uint32_t, MORIX_ISCSI_DCBX_PORT_CONFIG*) {
    return not_supported("MORIX_SDSetiDCBXConfig");
}
MorixStatus MORIX_SDIGetMiniDumpConfig(uint32_t, MORIX_ISCSI_MINIDUMP_CONFIG*) {
    return not_supported("MORIX_SDIGetMiniDumpConfig");
}
MorixStatus MORIX_SDISetMiniDumpConfig(uint32_t, MORIX_ISCSI_MINIDUMP_CONFIG*) {
    return not_supported("MORIX_SDISetMiniDumpConfig");
}
// Does not forward to ISCSI_GetiSCSIStatistics. The row pointer and count stay untouched, so a
// caller must not free or read them after this status.
MorixStatus MORIX_GetiSCSIStatistics(uint32_t, MORIX_ISCSI_STAT_ENTRY**, uint32_t*) {
    return not_supported("MORIX_GetiSCSIStatistics");
}
MorixStatus MORIX_SDDiagPing(uint32_t, uint16_t, uint32_t, MORIX_ISCSIIPADDR) {
    return not_supported("MORIX_SDDiagPing");
}
// The one working entry among the refused ones. Only address is checked for null here; text and
// family go to the parser as given.
MorixStatus MORIX_ConvertIPAddressFromString(const char* text, MORIX_ISCSIIPADDR* address, uint32_t family) {
    return entry("MORIX_ConvertIPAddressFromString", [&]() -> MorixStatus {
        if (address == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
        // Receives the address kind the parser found.
        std::uint32_t kind = 0;
        const int status = morix::api::cnaIPaddStrToUintWithProtType(text, address->IPAddress, family, &kind);
        // Maps the parser's kind to the record's Type: kind 1 gives Type 0, and any other value,
        // such as 2, gives Type 1. On failure Type keeps its old value.
        if (status == 0) address->Type = kind == 1 ? 0 : 1;
        // The parser's integer result is passed on as the API status without translation, so its
        // codes have to agree with MorixStatus.
        return static_cast<MorixStatus>(status);
    });
}

// The reverse conversion is refused, and the text buffer is not even terminated, so it must not be
// printed after the call.
MorixStatus MORIX_ConvertIPAddressToString(char*, MORIX_ISCSIIPADDR) {
    return not_supported("MORIX_ConvertIPAddressToString");
}

// Answers that the function does not apply, rather than that it is unsupported, and leaves the
// buffer alone.
MorixStatus MORIX_NicGetOstrafeCoreDump(_morix_adapter_t*, const char*, char*, uint32_t) {
    return not_applicable("MORIX_NicGetOstrafeCoreDump");
}
MorixStatus MORIX_SDGetMPIFwDump(uint32_t, uint32_t, uint8_t*, uint32_t*) {
    return not_applicable("MORIX_SDGetMPIFwDump");
}

// ---- Command-line hooks ----

int ProcessArg(void) { return 0; }
int ProcessHelpArg(void) { return 0; }

// Uses ProfilerScope instead of entry because it answers a plain int, not a MorixStatus; its exit
// line therefore carries no status.
int DummyUtilFunction(void) {
    const morix::api::ProfilerScope profiled("DummyUtilFunction");
    return 0;
}

}  // extern "C"

// The unified API's entries of one FC port: its data, dumps and virtual
// ports, its tests, its port and target properties and its link features.
// Each records its profiler bracket and calls its one FC operation, with
// the arguments the FC back end takes narrowed to their widths.
#include "morix/morix_api.h"

#include "fchelper.h"
#include "morix_entry.h"

#include <filesystem>

namespace {

using morix::api::entry;
using morix::api::value_entry;
using morix::api::void_entry;
namespace fc = morix::api::fc;

// The conversion works modulo 65536 and reports nothing: 0x00010002 becomes 2. A port, target or
// address must be at most 65535 to reach the back end unchanged.
std::uint16_t low16(std::uint32_t value) { return static_cast<std::uint16_t>(value); }
// The conversion works modulo 256, so 0x101 becomes 1 and 0x100 becomes 0. A flag held only in the
// higher bits is therefore read as off.
std::uint8_t low8(std::uint32_t value) { return static_cast<std::uint8_t>(value); }

}  // namespace

extern "C" {

// ---- Data, dumps and virtual ports ----

MorixStatus MORIX_GetVpd(uint32_t deviceHandle, uint32_t port, uint8_t* buffer, uint32_t* size) {
    // The lambda captures by reference, which spares copies and suits a call made before the entry
    // returns. The quoted name is written by hand in each entry, so an entry made by copying
    // another needs its own name put in. Neither pointer is checked here; both go to the back end
    // as the caller gave them.
    return entry("MORIX_GetVpd", [&] { return fc::FC_GetVpd(deviceHandle, low16(port), buffer, size); });
}

// Only the port is narrowed. The remote port's address and the statistics block are the caller's
// own pointers, handed on without a check or a copy.
MorixStatus MORIX_GetPortStatisticsFC(uint32_t deviceHandle, uint32_t port, DESTINATIONADDRESS* remotePort,
                                      STATISTICS* statistics) {
    return entry("MORIX_GetPortStatisticsFC",
                 [&] { return fc::FC_GetPortStatisticsFC(deviceHandle, low16(port), remotePort, statistics); });
}

MorixStatus MORIX_GetHbaDevicePortProperty(uint32_t deviceHandle, uint32_t port, DEVICEPORTPROPERTY* property) {
    return entry("MORIX_GetHbaDevicePortProperty",
                 [&] { return fc::FC_GetHbaDevicePortProperty(deviceHandle, low16(port), property); });
}

// The caller passes the buffer itself here, with its size by pointer, so the back end can both
// read and write that size.
MorixStatus MORIX_SDGetFwDump(uint32_t deviceHandle, uint32_t port, uint8_t* buffer, uint32_t* size) {
    return entry("MORIX_SDGetFwDump", [&] { return fc::FC_SDGetFwDump(deviceHandle, low16(port), buffer, size); });
}

// Takes the address of a pointer where MORIX_SDGetFwDump takes the buffer itself, so the back end
// can set which buffer the caller ends up with. The two are not interchangeable: each needs a
// different kind of argument from the caller.
MorixStatus MORIX_SDGetFwDump2(uint32_t deviceHandle, uint32_t port, uint8_t** buffer, uint32_t* size) {
    return entry("MORIX_SDGetFwDump2", [&] { return fc::FC_SDGetFwDump2(deviceHandle, low16(port), buffer, size); });
}

// There is no port argument, unlike the two dump entries above: the device handle alone selects
// the source, and nothing is narrowed.
MorixStatus MORIX_SDGetTraceBuffer(uint32_t deviceHandle, uint8_t** buffer, uint32_t* size) {
    return entry("MORIX_SDGetTraceBuffer", [&] { return fc::FC_SDGetTraceBuffer(deviceHandle, buffer, size); });
}

// From here on, most entries name their port by a device pointer instead of a handle and port
// number. The pointer is passed on as it is, and a null one is not stopped at this level.
MorixStatus MORIX_GetAdapterFlashMemoBlock(MORIX_SDMDevice* device, SFlashMemoBlock* block) {
    return entry("MORIX_GetAdapterFlashMemoBlock", [&] { return fc::FC_GetAdapterFlashMemoBlock(device, block); });
}

MorixStatus MORIX_GetSFPData(MORIX_SDMDevice* device, SD_SFP_DATA* data) {
    return entry("MORIX_GetSFPData", [&] { return fc::FC_GetSFPData(device, data); });
}

MorixStatus MORIX_RefreshDeviceStats(MORIX_SDMDevice* device) {
    return entry("MORIX_RefreshDeviceStats", [&] { return fc::FC_RefreshDeviceStats(device); });
}

MorixStatus MORIX_ResetDeviceStats(MORIX_SDMDevice* device) {
    return entry("MORIX_ResetDeviceStats", [&] { return fc::FC_ResetDeviceStats(device); });
}

MorixStatus MORIX_GetNumberofVirtualPortsSupported(MORIX_SDMDevice* device, uint32_t* count) {
    return entry("MORIX_GetNumberofVirtualPortsSupported",
                 [&] { return fc::FC_GetNumberofVirtualPortsSupported(device, count); });
}

// The count is signed and is handed over unchanged, so zero or a negative number is left for the
// back end to judge.
MorixStatus MORIX_CreateVirtualPort(MORIX_SDMDevice* device, int32_t count) {
    return entry("MORIX_CreateVirtualPort", [&] {
        // The status is kept in a local so that it can be logged between the back end's return and
        // this entry's own. The log line is written for success and failure alike, and the caller
        // gets the same value that was logged.
        const MorixStatus status = fc::FC_CreateVirtualPort(device, count);
        LogDebug(__FILE__, __LINE__, "MORIX_CreateVirtualPort(): After calling FC_CreateVirtualPort(), ret = %u",
                 status);
        return status;
    });
}

// The virtual port is named by a string, while MORIX_CreateVirtualPort takes only a number to
// create. The string goes to the back end without a null or format check.
MorixStatus MORIX_DeleteVirtualPort(MORIX_SDMDevice* device, const char* vport) {
    return entry("MORIX_DeleteVirtualPort", [&] { return fc::FC_DeleteVirtualPort(device, vport); });
}

// ---- Tests ----

MorixStatus MORIX_DiagnosticsEchoElsTest(MORIX_SDMDevice* device, const char* target, int32_t count,
                                         uint32_t stopOnError, uint32_t addressType,
                                         MORIX_ElsEchoTestResult* result) {
    // Only addressType is narrowed, to 16 bits. The stopOnError value keeps its full width, so any
    // bit set in it still reaches the back end.
    return entry("MORIX_DiagnosticsEchoElsTest", [&] {
        return fc::FC_DiagnosticsEchoElsTest(device, target, count, stopOnError, low16(addressType), result);
    });
}

MorixStatus MORIX_DiagnosticsRDPTest(MORIX_SDMDevice* device, uint8_t* response, uint32_t* size) {
    return entry("MORIX_DiagnosticsRDPTest", [&] { return fc::FC_DiagnosticsRDPTest(device, response, size); });
}

// The message buffer travels with its size as a signed number, so a caller must pass the real room
// of the buffer; nothing here compares the two.
MorixStatus MORIX_DiagnosticsFCPingTest(MORIX_SDMDevice* device, const char* targetWwpn, int32_t count,
                                        int32_t stopOnError, uint32_t* elapsedMs, char* message,
                                        int32_t messageSize) {
    return entry("MORIX_DiagnosticsFCPingTest", [&] {
        return fc::FC_DiagnosticsFCPingTest(device, targetWwpn, count, stopOnError, elapsedMs, message, messageSize);
    });
}

// Has the same arguments as MORIX_DiagnosticsFCPingTest plus a trailing kind, which is passed on
// unexamined. The arguments are matched by position, and several neighbours share the type
// int32_t, so a swapped pair would still compile.
MorixStatus MORIX_DiagnosticsCTCommand(MORIX_SDMDevice* device, const char* targetWwpn, int32_t count,
                                       int32_t stopOnError, uint32_t* elapsedMs, char* message, int32_t messageSize,
                                       int32_t kind) {
    return entry("MORIX_DiagnosticsCTCommand", [&] {
        return fc::FC_DiagnosticsCTCommand(device, targetWwpn, count, stopOnError, elapsedMs, message, messageSize,
                                           kind);
    });
}

// The result is a pointer and not a status, which is why value_entry is used with the type spelled
// out. MORIX_FreeRWBufferTestResultList takes this same pointer type, so a change to the type must
// be made in both entries.
MORIX_ReadWriteBufferTestResult* MORIX_DiagnosticsReadWriteBufferTest(MORIX_SDMDevice* device,
                                                                      DiagTestParams* params) {
    return value_entry<MORIX_ReadWriteBufferTestResult*>(
        "MORIX_DiagnosticsReadWriteBufferTest", [&] { return fc::FC_DiagnosticsReadWriteBufferTest(device, params); });
}

// Returns the whole settings structure by value, so the caller owns a copy and has nothing to free
// for the structure itself. There is no separate status to tell a failure by.
DiagTestParams MORIX_ResetToDefaultSettings(MORIX_SDMDevice* device, uint32_t kind) {
    return value_entry<DiagTestParams>("MORIX_ResetToDefaultSettings",
                                       [&] { return fc::FC_ResetToDefaultSettings(device, kind); });
}

// Both parameters are unnamed because the back end's abort takes no arguments. The device and the
// number given by the caller therefore have no effect on which test is stopped: a call for one
// device makes the same back-end call as a call for another.
void MORIX_AbortDiagTest(MORIX_SDMDevice*, uint32_t) {
    void_entry("MORIX_AbortDiagTest", [] { fc::FC_AbortDiagTest(); });
}

// Takes the list by value, so the caller's own pointer keeps its old address after the call and
// must not be used again as a list.
void MORIX_FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult* list) {
    void_entry("MORIX_FreeRWBufferTestResultList", [&] { fc::FC_FreeRWBufferTestResultList(list); });
}

// Yields a pointer in place of a status, so the caller has only that pointer to judge the outcome
// by. The matching release entry is MORIX_FreeLinkStatusResultList, which takes the same type.
MORIX_LinkStatus* MORIX_GetLinkStatus(MORIX_SDMDevice* device) {
    return value_entry<MORIX_LinkStatus*>("MORIX_GetLinkStatus", [&] { return fc::FC_GetLinkStatus(device); });
}

// Returns nothing, so a caller cannot learn from it whether the release went through. This differs
// from MORIX_FreeSCMRStatisticsList, which gives a status.
void MORIX_FreeLinkStatusResultList(MORIX_LinkStatus* list) {
    void_entry("MORIX_FreeLinkStatusResultList", [&] { fc::FC_FreeLinkStatusResultList(list); });
}

// ---- Port and target properties, target link speed ----

MorixStatus MORIX_UpdatePortProperty(MORIX_SDMDevice* device) {
    return entry("MORIX_UpdatePortProperty", [&] { return fc::FC_UpdatePortProperty(device); });
}

// The target number is cut to 16 bits before the call, so 0x00010005 would update target 5.
MorixStatus MORIX_UpdateDiscTargetProperty(MORIX_SDMDevice* device, uint32_t targetId) {
    return entry("MORIX_UpdateDiscTargetProperty",
                 [&] { return fc::FC_UpdateDiscTargetProperty(device, low16(targetId)); });
}

MorixStatus MORIX_GetTargetLinkSpeed(MORIX_SDMDevice* device, uint32_t targetId, uint32_t* speed) {
    return entry("MORIX_GetTargetLinkSpeed", [&] { return fc::FC_GetTargetLinkSpeed(device, low16(targetId), speed); });
}

// The target number is narrowed but the speed is not: the back end receives all 32 bits of it. The
// speed is not compared with a list of supported values here.
MorixStatus MORIX_SetTargetLinkSpeed(MORIX_SDMDevice* device, uint32_t targetId, uint32_t speed) {
    return entry("MORIX_SetTargetLinkSpeed", [&] { return fc::FC_SetTargetLinkSpeed(device, low16(targetId), speed); });
}

// Takes no target number, since the one speed is meant for the whole set. The failedTarget buffer
// goes over with its size by value, so the back end can write into the buffer but cannot send back
// a changed size.
MorixStatus MORIX_SetTargetLinkSpeedToAlltargets(MORIX_SDMDevice* device, uint32_t speed, uint8_t* failedTarget,
                                                 uint32_t failedTargetSize) {
    return entry("MORIX_SetTargetLinkSpeedToAlltargets", [&] {
        return fc::FC_SetTargetLinkSpeedToAlltargets(device, speed, failedTarget, failedTargetSize);
    });
}

MorixStatus MORIX_GetPortIndex(MORIX_SDMDevice* device, uint32_t* index) {
    return entry("MORIX_GetPortIndex", [&] { return fc::FC_GetPortIndex(device, index); });
}

// ---- Link features ----

MorixStatus MORIX_SDGetQoS(MORIX_SDMDevice* device, SDM_QOS_CONFIG* config) {
    return entry("MORIX_SDGetQoS", [&] { return fc::FC_SDGetQoS(device, config); });
}

// The configuration is passed by a pointer that is not const, as in MORIX_SDGetQoS. The types thus
// allow the back end to write to it, so a caller should not count on its contents staying the same
// across the call.
MorixStatus MORIX_SDSetQoS(MORIX_SDMDevice* device, SDM_QOS_CONFIG* config) {
    return entry("MORIX_SDSetQoS", [&] { return fc::FC_SDSetQoS(device, config); });
}

// The names differ by more than their prefix: the entry has FC after MORIX_, while the back-end
// function has it only once. A search for the back end's name must leave the second FC out. The
// BBC entries follow the same pattern.
MorixStatus MORIX_FCGetFECSupportInfo(MORIX_SDMDevice* device, uint32_t* option) {
    return entry("MORIX_FCGetFECSupportInfo", [&] { return fc::FC_GetFECSupportInfo(device, option); });
}

// The option goes over at its full 32 bits, unlike the two arguments of MORIX_FCSetBBCSupportInfo,
// which are cut to bytes.
MorixStatus MORIX_FCSetFECSupportInfo(MORIX_SDMDevice* device, uint32_t option) {
    return entry("MORIX_FCSetFECSupportInfo", [&] { return fc::FC_SetFECSupportInfo(device, option); });
}

MorixStatus MORIX_FCGetBBCSupportInfo(MORIX_SDMDevice* device, uint8_t* option, uint8_t* configured) {
    return entry("MORIX_FCGetBBCSupportInfo", [&] { return fc::FC_GetBBCSupportInfo(device, option, configured); });
}

// Extends MORIX_FCGetBBCSupportInfo by two more bytes and a text buffer. The size of the text
// buffer is passed by value, so it must be the room the caller really has in reason.
MorixStatus MORIX_FCGetBBCSupportInfoEx(MORIX_SDMDevice* device, uint8_t* option, uint8_t* configured, uint8_t* state,
                                        uint8_t* negotiated, char* reason, uint32_t reasonSize) {
    return entry("MORIX_FCGetBBCSupportInfoEx", [&] {
        return fc::FC_GetBBCSupportInfoEx(device, option, configured, state, negotiated, reason, reasonSize);
    });
}

// The getter returns these two as bytes but the setter takes them as 32-bit numbers, so both are
// narrowed on the way in. Values from 0 to 255 survive; an option of 0x102 would arrive as 2.
MorixStatus MORIX_FCSetBBCSupportInfo(MORIX_SDMDevice* device, uint32_t option, uint32_t configured) {
    return entry("MORIX_FCSetBBCSupportInfo",
                 [&] { return fc::FC_SetBBCSupportInfo(device, low8(option), low8(configured)); });
}

// The list comes back through a pointer to a pointer and its length through count, so both must be
// read together. MORIX_GetDCEStatistics has the same shape and entry type.
MorixStatus MORIX_GetFWPrivateStats(MORIX_SDMDevice* device, MORIX_STAT_ENTRY** list, uint32_t* count) {
    return entry("MORIX_GetFWPrivateStats", [&] { return fc::FC_GetFWPrivateStats(device, list, count); });
}

MorixStatus MORIX_ResetFECCounters(MORIX_SDMDevice* device) {
    return entry("MORIX_ResetFECCounters", [&] { return fc::FC_ResetFECCounters(device); });
}

MorixStatus MORIX_IsMezzAdapter(MORIX_SDMDevice* device, uint8_t* mezzanine) {
    return entry("MORIX_IsMezzAdapter", [&] { return fc::FC_IsMezzAdapter(device, mezzanine); });
}

MorixStatus MORIX_GetLockdownStatus(MORIX_SDMDevice* device, MORIX_LOCKDOWN_STATUS* status) {
    return entry("MORIX_GetLockdownStatus", [&] { return fc::FC_GetLockdownStatus(device, status); });
}

// There is no count argument here, unlike the other list getters, so the caller has only the
// returned pointer to work from. MORIX_FreeSCMRStatisticsList takes that pointer.
MorixStatus MORIX_GetSCMRStatisticsList(MORIX_SDMDevice* device, MORIX_SANCONGTMGMTV2** list) {
    return entry("MORIX_GetSCMRStatisticsList", [&] { return fc::FC_GetSCMRStatisticsList(device, list); });
}

// Takes the list pointer itself and not its address, so the caller's variable is left unchanged
// and should be cleared by the caller. Unlike the two void release entries, this one goes through
// entry and returns a status.
MorixStatus MORIX_FreeSCMRStatisticsList(MORIX_SANCONGTMGMTV2* list) {
    return entry("MORIX_FreeSCMRStatisticsList", [&] { return fc::FC_FreeSCMRStatisticsList(list); });
}

MorixStatus MORIX_SANCongMgmtResetStatistics(MORIX_SDMDevice* device) {
    return entry("MORIX_SANCongMgmtResetStatistics", [&] { return fc::FC_SANCongMgmtResetStatistics(device); });
}

MorixStatus MORIX_GetSCMRProfile(MORIX_SDMDevice* device, CoreScmrProfileInfo* profile) {
    return entry("MORIX_GetSCMRProfile", [&] { return fc::FC_GetSCMRProfile(device, profile); });
}

// The profile pointer is not const, so the back end may write to the structure as well as read it.
// It is the same type that MORIX_GetSCMRProfile takes, so a profile that was read can be changed
// and handed back.
MorixStatus MORIX_SetSCMRProfile(MORIX_SDMDevice* device, CoreScmrProfileInfo* profile) {
    return entry("MORIX_SetSCMRProfile", [&] { return fc::FC_SetSCMRProfile(device, profile); });
}

MorixStatus MORIX_IsKPLMFeatureEnabled(MORIX_SDMDevice* device, uint8_t* enabled) {
    // The cast gives the lambda a MorixStatus result, the type this entry returns. The answer to
    // the question itself comes through enabled; the returned value is the status of asking.
    return entry("MORIX_IsKPLMFeatureEnabled",
                 [&] { return static_cast<MorixStatus>(fc::FC_IsKPLMFeatureEnabled(device, enabled)); });
}

// ---- Alarm callbacks, beacon and adapter sensors ----

MorixStatus MORIX_RegisterAlarmNotificationCallback(MorixAlarmCallback callback) {
    // No device is given, so this layer does not tie the callback to one adapter. The function
    // pointer is handed on without a null check.
    return entry("MORIX_RegisterAlarmNotificationCallback",
                 [&] { return fc::FC_RegisterAlarmNotificationCallback(callback); });
}

// Passes on the callback given by the caller, not one remembered here: this layer keeps no list,
// so the caller must supply the same function it registered.
MorixStatus MORIX_UnRegisterAlarmNotificationCallback(MorixAlarmCallback callback) {
    return entry("MORIX_UnRegisterAlarmNotificationCallback",
                 [&] { return fc::FC_UnRegisterAlarmNotificationCallback(callback); });
}

MorixStatus MORIX_UpdateAdapterBeaconStatus(MORIX_SDMDevice* device, uint32_t state) {
    return entry("MORIX_UpdateAdapterBeaconStatus", [&] { return fc::FC_UpdateAdapterBeaconStatus(device, state); });
}

MorixStatus MORIX_GetAdapterBeaconStatus(MORIX_SDMDevice* device, uint32_t* state) {
    return entry("MORIX_GetAdapterBeaconStatus", [&] { return fc::FC_GetAdapterBeaconStatus(device, state); });
}

// Both the text and its size come back through pointers: the caller passes the address of a char
// pointer and not a buffer of its own. MORIX_GetMBIVersionString works in the same way.
MorixStatus MORIX_GetUUIDFromI2CVPD(MORIX_SDMDevice* device, char** text, uint32_t* size) {
    return entry("MORIX_GetUUIDFromI2CVPD", [&] { return fc::FC_GetUUIDFromI2CVPD(device, text, size); });
}

MorixStatus MORIX_GetMBIVersionString(MORIX_SDMDevice* device, char** text, uint32_t* size) {
    return entry("MORIX_GetMBIVersionString", [&] { return fc::FC_GetMBIVersionString(device, text, size); });
}

MorixStatus MORIX_GetAdapterAsicBoardTemperature(MORIX_SDMDevice* device, AdapterTemperatureRecord* record) {
    return entry("MORIX_GetAdapterAsicBoardTemperature",
                 [&] { return fc::FC_GetAdapterAsicBoardTemperature(device, record); });
}

// Two texts come back from one call, each with its own size, and the order is versionA, sizeA,
// versionB, sizeB. Swapping the pairs would compile, as their types are the same. The address is
// cut to 16 bits, so 0x000100A0 would be taken as 0xA0.
MorixStatus MORIX_GetEDCChipsetVersion(MORIX_SDMDevice* device, uint32_t edcAddress, char** versionA, uint32_t* sizeA,
                                       char** versionB, uint32_t* sizeB) {
    return entry("MORIX_GetEDCChipsetVersion", [&] {
        return fc::FC_GetEDCChipsetVersion(device, low16(edcAddress), versionA, sizeA, versionB, sizeB);
    });
}

MorixStatus MORIX_GetAdapterEDCChipsetStatus(MORIX_SDMDevice* device, uint32_t edcAddress, uint8_t** buffer,
                                             uint32_t* size) {
    return entry("MORIX_GetAdapterEDCChipsetStatus",
                 [&] { return fc::FC_GetAdapterEDCChipsetStatus(device, low16(edcAddress), buffer, size); });
}

// Takes a plain byte pointer with no size beside it, so the room needed is an agreement between
// the caller and the back end that this layer cannot check.
MorixStatus MORIX_GetAdapterEDCSettings(MORIX_SDMDevice* device, uint8_t* settings) {
    return entry("MORIX_GetAdapterEDCSettings", [&] { return fc::FC_GetAdapterEDCSettings(device, settings); });
}

// ---- Converged ports ----

MorixStatus MORIX_DoGlobalNVRAMUpdateAll(const char* file) {
    return entry("MORIX_DoGlobalNVRAMUpdateAll", [&] {
        // The error_code form of exists reports a failed lookup without throwing. The code itself
        // is not read, as only the yes or no answer is used.
        std::error_code error;
        // The null test must come first, because a path cannot be built from a null pointer. An
        // empty string passes that test but names no existing file, so it also ends as not found.
        // Only existence is checked: whether the file can be opened or holds usable data is for
        // the back end to find out.
        if (file == nullptr || !std::filesystem::exists(file, error)) return MORIX_STATUS_FILE_NOT_FOUND;
        return fc::FC_DoGlobalNVRAMUpdateAll(file);
    });
}

MorixStatus MORIX_GetDCBXParams(MORIX_SDMDevice* device, uint8_t** buffer, uint32_t* size) {
    return entry("MORIX_GetDCBXParams", [&] { return fc::FC_GetDCBXParams(device, buffer, size); });
}

uint32_t MORIX_CheckWennaPersonalityChangeOption(MORIX_SDMDevice* device) {
    // The braces widen the back end's result to 32 bits and make the compiler reject a conversion
    // that could lose bits, so a wider result type there would show up as a build error here.
    return value_entry<uint32_t>("MORIX_CheckWennaPersonalityChangeOption",
                                 [&] { return uint32_t{fc::FC_CheckWennaPersonalityChangeOption(device)}; });
}

MorixStatus MORIX_GetPersonalityType(MORIX_SDMDevice* device, uint8_t* personality) {
    return entry("MORIX_GetPersonalityType", [&] { return fc::FC_GetPersonalityType(device, personality); });
}

// The getter hands the personality back as a byte, so the setter narrows its 32-bit argument to
// match: 0x103 would be passed on as 3.
MorixStatus MORIX_ChangePersonalityType(MORIX_SDMDevice* device, uint32_t personality) {
    return entry("MORIX_ChangePersonalityType",
                 [&] { return fc::FC_ChangePersonalityType(device, low8(personality)); });
}

MorixStatus MORIX_GetMpiConfigTableParams(MORIX_SDMDevice* device, MORIX_DataCenterBridgingParams* params) {
    return entry("MORIX_GetMpiConfigTableParams", [&] { return fc::FC_GetMpiConfigTableParams(device, params); });
}

MorixStatus MORIX_GetDCEStatistics(MORIX_SDMDevice* device, MORIX_STAT_ENTRY** list, uint32_t* count) {
    return entry("MORIX_GetDCEStatistics", [&] { return fc::FC_GetDCEStatistics(device, list, count); });
}

MorixStatus MORIX_GetFCFPrimVLANConfig(MORIX_SDMDevice* device, uint32_t* vlanId, uint8_t* primary) {
    return entry("MORIX_GetFCFPrimVLANConfig", [&] { return fc::FC_GetFCFPrimVLANConfig(device, vlanId, primary); });
}

// The VLAN number goes over at full width and without a range check, while enable is cut to a
// byte. An enable of 1 stays 1, but 0x100 would arrive as 0, so callers should pass a plain 0 or
// 1.
MorixStatus MORIX_SetFCFPrimVLANConfig(MORIX_SDMDevice* device, uint32_t vlanId, uint32_t enable) {
    return entry("MORIX_SetFCFPrimVLANConfig",
                 [&] { return fc::FC_SetFCFPrimVLANConfig(device, vlanId, low8(enable)); });
}

MorixStatus MORIX_GetFCoEGeneralInfo(MORIX_SDMDevice* device, MORIX_FCoEGeneralInfo* info) {
    return entry("MORIX_GetFCoEGeneralInfo", [&] { return fc::FC_GetFCoEGeneralInfo(device, info); });
}

// ---- Loopback and D-port tests ----

LoopbackTestResult MORIX_DiagnosticsLoopBackTest(MORIX_SDMDevice* device, DiagTestParams* params) {
    return value_entry<LoopbackTestResult>("MORIX_DiagnosticsLoopBackTest",
                                           [&] { return fc::FC_DiagnosticsLoopBackTest(device, params); });
}

// The returned number is the back end's answer and not a MorixStatus, so it should not be compared
// with MORIX_SUCCESS.
uint32_t MORIX_CheckAdapterDPortOption(MORIX_SDMDevice* device) {
    return value_entry<uint32_t>("MORIX_CheckAdapterDPortOption", [&] { return fc::FC_CheckAdapterDPortOption(device); });
}

// Both numbers are cut to bytes. For allPorts this means that only the low eight bits count: 1
// stays 1, while 0x200 becomes 0.
MorixStatus MORIX_ConfigureAdapterDPortSettings(MORIX_SDMDevice* device, uint32_t value, uint32_t allPorts) {
    return entry("MORIX_ConfigureAdapterDPortSettings",
                 [&] { return fc::FC_ConfigureAdapterDPortSettings(device, low8(value), low8(allPorts)); });
}

// The entry is spelled Diagnostic but the back-end function Diagnostics, which matters when
// searching for callers. The same holds for the other two D-port test entries.
MorixStatus MORIX_DiagnosticDPortTestV2(MORIX_SDMDevice* device, DPortTestResult* result) {
    return entry("MORIX_DiagnosticDPortTestV2", [&] { return fc::FC_DiagnosticsDPortTestV2(device, result); });
}

MorixStatus MORIX_DiagnosticDPortTestEX(MORIX_SDMDevice* device, DPortTestResult* result) {
    return entry("MORIX_DiagnosticDPortTestEX", [&] { return fc::FC_DiagnosticsDPortTestEX(device, result); });
}

// This form returns the result structure by value and also hands the back end the caller's work
// structure, whereas the V2 and EX forms return a status and use only the pointer. Code moved from
// one form to another must change where it looks for the outcome.
DPortTestResult MORIX_DiagnosticDPortTest(MORIX_SDMDevice* device, DPortTestResult* work) {
    return value_entry<DPortTestResult>("MORIX_DiagnosticDPortTest",
                                        [&] { return fc::FC_DiagnosticsDPortTest(device, work); });
}

// ---- Boot from SAN and boot settings ----

MorixStatus MORIX_FCIsConfigureToBootFromSAN(MORIX_SDMDevice* device, uint8_t* configured) {
    // The back-end function has its words in another order than this entry, so the pair cannot be
    // found by swapping prefixes.
    return entry("MORIX_FCIsConfigureToBootFromSAN",
                 [&] { return fc::FC_IsBootFromSANConfigured(device, configured); });
}

// Takes no device, so the answer in required is not asked about one adapter.
MorixStatus MORIX_IsRebootRequired(uint8_t* required) {
    return entry("MORIX_IsRebootRequired", [&] { return fc::FC_IsRebootRequired(required); });
}

// Gives the mode itself as a byte, with no status beside it. MORIX_SetBfsConfigMode narrows to the
// same width, so a mode read here can be set again without loss.
uint8_t MORIX_GetBfsConfigMode() {
    return value_entry<uint8_t>("MORIX_GetBfsConfigMode", [] { return fc::FC_GetBfsConfigMode(); });
}

MorixStatus MORIX_SetBfsConfigMode(uint32_t mode) {
    return entry("MORIX_SetBfsConfigMode", [&] { return fc::FC_SetBfsConfigMode(low8(mode)); });
}

MorixStatus MORIX_IsBiosAvailableWithAdapter(MORIX_SDMDevice* device, uint8_t* available) {
    return entry("MORIX_IsBiosAvailableWithAdapter", [&] {
        // The back end's result is first cut to its low byte and only then turned into a status,
        // so 0x0102 would be returned as status 2. The available byte is written by the back end
        // and is not affected by the cut.
        return static_cast<MorixStatus>(low8(fc::FC_IsBiosAvailableWithAdapter(device, available)));
    });
}

MorixStatus MORIX_IsEfiAvailableWithAdapter(MORIX_SDMDevice* device, uint8_t* available) {
    return entry("MORIX_IsEfiAvailableWithAdapter", [&] {
        // The result is narrowed to a byte here too, as in MORIX_IsBiosAvailableWithAdapter, so
        // the two entries should be changed together.
        return static_cast<MorixStatus>(low8(fc::FC_IsEfiAvailableWithAdapter(device, available)));
    });
}

MorixStatus MORIX_GetNVMeBootDeviceEntries(MORIX_SDMDevice* device, FcNVMeBootParams* params) {
    return entry("MORIX_GetNVMeBootDeviceEntries", [&] { return fc::FC_GetNVMeBootDeviceEntries(device, params); });
}

// Uses the same structure type as the getter, again by a pointer that is not const, so entries can
// be read, edited and written back through one object.
MorixStatus MORIX_SetNVMeBootDeviceEntries(MORIX_SDMDevice* device, FcNVMeBootParams* params) {
    return entry("MORIX_SetNVMeBootDeviceEntries", [&] { return fc::FC_SetNVMeBootDeviceEntries(device, params); });
}

}  // extern "C"

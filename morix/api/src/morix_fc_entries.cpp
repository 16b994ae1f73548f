// The unified API's entries of one FC port: its data, dumps and virtual
// ports, its tests, its port and target properties and its link features.
// Each records its profiler bracket and calls its one FC operation, with
// the arguments the FC back end takes narrowed to their widths.
#include "morix/morix_api.h"

#include "fchelper.h"
#include "morix_entry.h"

namespace {

using morix::api::entry;
using morix::api::value_entry;
using morix::api::void_entry;
namespace fc = morix::api::fc;

std::uint16_t low16(std::uint32_t value) { return static_cast<std::uint16_t>(value); }
std::uint8_t low8(std::uint32_t value) { return static_cast<std::uint8_t>(value); }

}  // namespace

extern "C" {

// ---- Data, dumps and virtual ports ----

MorixStatus MORIX_GetVpd(uint32_t deviceHandle, uint32_t port, uint8_t* buffer, uint32_t* size) {
    return entry("MORIX_GetVpd", [&] { return fc::FC_GetVpd(deviceHandle, low16(port), buffer, size); });
}

MorixStatus MORIX_GetPortStatisticsFC(uint32_t deviceHandle, uint32_t port, DESTINATIONADDRESS* remotePort,
                                      STATISTICS* statistics) {
    return entry("MORIX_GetPortStatisticsFC",
                 [&] { return fc::FC_GetPortStatisticsFC(deviceHandle, low16(port), remotePort, statistics); });
}

MorixStatus MORIX_GetHbaDevicePortProperty(uint32_t deviceHandle, uint32_t port, DEVICEPORTPROPERTY* property) {
    return entry("MORIX_GetHbaDevicePortProperty",
                 [&] { return fc::FC_GetHbaDevicePortProperty(deviceHandle, low16(port), property); });
}

MorixStatus MORIX_SDGetFwDump(uint32_t deviceHandle, uint32_t port, uint8_t* buffer, uint32_t* size) {
    return entry("MORIX_SDGetFwDump", [&] { return fc::FC_SDGetFwDump(deviceHandle, low16(port), buffer, size); });
}

MorixStatus MORIX_SDGetFwDump2(uint32_t deviceHandle, uint32_t port, uint8_t** buffer, uint32_t* size) {
    return entry("MORIX_SDGetFwDump2", [&] { return fc::FC_SDGetFwDump2(deviceHandle, low16(port), buffer, size); });
}

MorixStatus MORIX_SDGetTraceBuffer(uint32_t deviceHandle, uint8_t** buffer, uint32_t* size) {
    return entry("MORIX_SDGetTraceBuffer", [&] { return fc::FC_SDGetTraceBuffer(deviceHandle, buffer, size); });
}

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

MorixStatus MORIX_CreateVirtualPort(MORIX_SDMDevice* device, int32_t count) {
    return entry("MORIX_CreateVirtualPort", [&] {
        const MorixStatus status = fc::FC_CreateVirtualPort(device, count);
        LogDebug(__FILE__, __LINE__, "MORIX_CreateVirtualPort(): After calling FC_CreateVirtualPort(), ret = %u",
                 status);
        return status;
    });
}

MorixStatus MORIX_DeleteVirtualPort(MORIX_SDMDevice* device, const char* vport) {
    return entry("MORIX_DeleteVirtualPort", [&] { return fc::FC_DeleteVirtualPort(device, vport); });
}

// ---- Tests ----

MorixStatus MORIX_DiagnosticsEchoElsTest(MORIX_SDMDevice* device, const char* target, int32_t count,
                                         uint32_t stopOnError, uint32_t addressType,
                                         MORIX_ElsEchoTestResult* result) {
    return entry("MORIX_DiagnosticsEchoElsTest", [&] {
        return fc::FC_DiagnosticsEchoElsTest(device, target, count, stopOnError, low16(addressType), result);
    });
}

MorixStatus MORIX_DiagnosticsRDPTest(MORIX_SDMDevice* device, uint8_t* response, uint32_t* size) {
    return entry("MORIX_DiagnosticsRDPTest", [&] { return fc::FC_DiagnosticsRDPTest(device, response, size); });
}

MorixStatus MORIX_DiagnosticsFCPingTest(MORIX_SDMDevice* device, const char* targetWwpn, int32_t count,
                                        int32_t stopOnError, uint32_t* elapsedMs, char* message,
                                        int32_t messageSize) {
    return entry("MORIX_DiagnosticsFCPingTest", [&] {
        return fc::FC_DiagnosticsFCPingTest(device, targetWwpn, count, stopOnError, elapsedMs, message, messageSize);
    });
}

MorixStatus MORIX_DiagnosticsCTCommand(MORIX_SDMDevice* device, const char* targetWwpn, int32_t count,
                                       int32_t stopOnError, uint32_t* elapsedMs, char* message, int32_t messageSize,
                                       int32_t kind) {
    return entry("MORIX_DiagnosticsCTCommand", [&] {
        return fc::FC_DiagnosticsCTCommand(device, targetWwpn, count, stopOnError, elapsedMs, message, messageSize,
                                           kind);
    });
}

MORIX_ReadWriteBufferTestResult* MORIX_DiagnosticsReadWriteBufferTest(MORIX_SDMDevice* device,
                                                                      DiagTestParams* params) {
    return value_entry<MORIX_ReadWriteBufferTestResult*>(
        "MORIX_DiagnosticsReadWriteBufferTest", [&] { return fc::FC_DiagnosticsReadWriteBufferTest(device, params); });
}

DiagTestParams MORIX_ResetToDefaultSettings(MORIX_SDMDevice* device, uint32_t kind) {
    return value_entry<DiagTestParams>("MORIX_ResetToDefaultSettings",
                                       [&] { return fc::FC_ResetToDefaultSettings(device, kind); });
}

void MORIX_AbortDiagTest(MORIX_SDMDevice*, uint32_t) {
    void_entry("MORIX_AbortDiagTest", [] { fc::FC_AbortDiagTest(); });
}

void MORIX_FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult* list) {
    void_entry("MORIX_FreeRWBufferTestResultList", [&] { fc::FC_FreeRWBufferTestResultList(list); });
}

MORIX_LinkStatus* MORIX_GetLinkStatus(MORIX_SDMDevice* device) {
    return value_entry<MORIX_LinkStatus*>("MORIX_GetLinkStatus", [&] { return fc::FC_GetLinkStatus(device); });
}

void MORIX_FreeLinkStatusResultList(MORIX_LinkStatus* list) {
    void_entry("MORIX_FreeLinkStatusResultList", [&] { fc::FC_FreeLinkStatusResultList(list); });
}

// ---- Port and target properties, target link speed ----

MorixStatus MORIX_UpdatePortProperty(MORIX_SDMDevice* device) {
    return entry("MORIX_UpdatePortProperty", [&] { return fc::FC_UpdatePortProperty(device); });
}

MorixStatus MORIX_UpdateDiscTargetProperty(MORIX_SDMDevice* device, uint32_t targetId) {
    return entry("MORIX_UpdateDiscTargetProperty",
                 [&] { return fc::FC_UpdateDiscTargetProperty(device, low16(targetId)); });
}

MorixStatus MORIX_GetTargetLinkSpeed(MORIX_SDMDevice* device, uint32_t targetId, uint32_t* speed) {
    return entry("MORIX_GetTargetLinkSpeed", [&] { return fc::FC_GetTargetLinkSpeed(device, low16(targetId), speed); });
}

MorixStatus MORIX_SetTargetLinkSpeed(MORIX_SDMDevice* device, uint32_t targetId, uint32_t speed) {
    return entry("MORIX_SetTargetLinkSpeed", [&] { return fc::FC_SetTargetLinkSpeed(device, low16(targetId), speed); });
}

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

MorixStatus MORIX_SDSetQoS(MORIX_SDMDevice* device, SDM_QOS_CONFIG* config) {
    return entry("MORIX_SDSetQoS", [&] { return fc::FC_SDSetQoS(device, config); });
}

MorixStatus MORIX_FCGetFECSupportInfo(MORIX_SDMDevice* device, uint32_t* option) {
    return entry("MORIX_FCGetFECSupportInfo", [&] { return fc::FC_GetFECSupportInfo(device, option); });
}

MorixStatus MORIX_FCSetFECSupportInfo(MORIX_SDMDevice* device, uint32_t option) {
    return entry("MORIX_FCSetFECSupportInfo", [&] { return fc::FC_SetFECSupportInfo(device, option); });
}

MorixStatus MORIX_FCGetBBCSupportInfo(MORIX_SDMDevice* device, uint8_t* option, uint8_t* configured) {
    return entry("MORIX_FCGetBBCSupportInfo", [&] { return fc::FC_GetBBCSupportInfo(device, option, configured); });
}

MorixStatus MORIX_FCGetBBCSupportInfoEx(MORIX_SDMDevice* device, uint8_t* option, uint8_t* configured, uint8_t* state,
                                        uint8_t* negotiated, char* reason, uint32_t reasonSize) {
    return entry("MORIX_FCGetBBCSupportInfoEx", [&] {
        return fc::FC_GetBBCSupportInfoEx(device, option, configured, state, negotiated, reason, reasonSize);
    });
}

MorixStatus MORIX_FCSetBBCSupportInfo(MORIX_SDMDevice* device, uint32_t option, uint32_t configured) {
    return entry("MORIX_FCSetBBCSupportInfo",
                 [&] { return fc::FC_SetBBCSupportInfo(device, low8(option), low8(configured)); });
}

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

MorixStatus MORIX_GetSCMRStatisticsList(MORIX_SDMDevice* device, MORIX_SANCONGTMGMTV2** list) {
    return entry("MORIX_GetSCMRStatisticsList", [&] { return fc::FC_GetSCMRStatisticsList(device, list); });
}

MorixStatus MORIX_FreeSCMRStatisticsList(MORIX_SANCONGTMGMTV2* list) {
    return entry("MORIX_FreeSCMRStatisticsList", [&] { return fc::FC_FreeSCMRStatisticsList(list); });
}

MorixStatus MORIX_SANCongMgmtResetStatistics(MORIX_SDMDevice* device) {
    return entry("MORIX_SANCongMgmtResetStatistics", [&] { return fc::FC_SANCongMgmtResetStatistics(device); });
}

MorixStatus MORIX_GetSCMRProfile(MORIX_SDMDevice* device, CoreScmrProfileInfo* profile) {
    return entry("MORIX_GetSCMRProfile", [&] { return fc::FC_GetSCMRProfile(device, profile); });
}

MorixStatus MORIX_SetSCMRProfile(MORIX_SDMDevice* device, CoreScmrProfileInfo* profile) {
    return entry("MORIX_SetSCMRProfile", [&] { return fc::FC_SetSCMRProfile(device, profile); });
}

MorixStatus MORIX_IsKPLMFeatureEnabled(MORIX_SDMDevice* device, uint8_t* enabled) {
    return entry("MORIX_IsKPLMFeatureEnabled",
                 [&] { return static_cast<MorixStatus>(fc::FC_IsKPLMFeatureEnabled(device, enabled)); });
}

}  // extern "C"

// The FC back end of the unified API: the FC model builder (the FC half of
// every adapter tree, from the tool's device database), the lookup of the
// live record behind a caller's device copy, the deep copies of the
// database's records, the API's chip-type queries and the VPD read of the
// builder's version texts. The builder runs under the device database guard
// held exclusively; the lookups and FC operations hold it shared.
#pragma once

#include "morix/common2.h"
#include "morix/morix_api.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_types.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

namespace morix::api::fc {

// A WWN as the FC back end's log lines show it: eight "%02X" bytes joined
// by "-".
std::array<char, 24> wwn_text(const std::uint8_t (&wwn)[8]);

// Copies a text of at most `from_size` characters (a record field, perhaps
// unterminated) into a tree field, cut to fit with its terminator.
template <std::size_t N>
void copy_text(char (&to)[N], const char* from, std::size_t from_size = N) {
    const std::size_t n = strnlen(from, std::min(from_size, N - 1));
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// ---- Lookup ----

// The first record of the tool device list whose node and port WWNs equal
// the copy's; null when none does. Call it with the guard held, and use
// the record only while it is held.
SDMDevice* GetSDMDevice(const MORIX_SDMDevice* device);
// The same by the two names themselves.
SDMDevice* GetSDMDevice(const std::uint8_t (&wwnn)[8], const std::uint8_t (&wwpn)[8]);

// ---- The builder ----

// Joins every port of the tool device list to the tree: one adapter per
// serial number (compared without regard to case, so that a NIC builder's
// entry is joined), one physical port per PCI bus, device and port number,
// one FC or FCoE entry per port with a deep copy of its record. 0.
int BuildAdapterInfoForFC(_morix_list_t* adapters);
_morix_adapter_t* FindAdapterEntryUsingSerialNo(const _morix_list_t* adapters, const char* serial);
// A new adapter holding the tool core's serial number of the device (31
// characters at most); null for no device or when memory runs short.
_morix_adapter_t* CreateAdapterEntry(const SDMDevice* device);
void PopulateAdapterEntryInfo(_morix_adapter_t* adapter, SDMDevice* device);
std::uint8_t GetPhyPortNumber(const SDMDevice* device);
_morix_phy_port_t* FindPhyPortEntry(const _morix_list_t* ports, const SDMDevice* device);
_morix_phy_port_t* CreatePhyPortEntry(const SDMDevice* device);
_morix_protocol_t* FindProtocolEntry(const _morix_list_t* protocols, const SDMDevice* device);
_morix_protocol_t* CreateProtocolEntry(const SDMDevice* device);
void PopulateProtocolEntryInfo(_morix_protocol_t* protocol, const SDMDevice* device);
// 0: the records' layouts are asserted when the library is built.
int CheckFCStructureSizes();

// ---- Copies ----

// Replaces `to` with a copy of `from`: its fields, its targets and their
// LUNs (new records owned by `to`); the MPI table cache zero.
void CopyToMORIXSDMDevice(const SDMDevice* from, MORIX_SDMDevice* to);
void CopyTargetList(const SDMTargetList& from, MORIX_SDMTargetList& to);
void CopyLunList(const SDMLunList& from, MORIX_SDMLunList& to);
// Free the copies a list head holds and empty it (the head is its owner's).
void FreeTargetList(MORIX_SDMTargetList& head);
void FreeLunList(MORIX_SDMLunList& head);

// ---- Chip types of the API ----

// The adapter function type of a PCI device id (6 for an unlisted id).
std::uint32_t GetAdapterFunctionType(std::uint32_t deviceId);
// The API's chip type of the device's chip: 0 for no device, 12 for an
// unlisted id.
std::uint32_t GetYDQType(const SDMDevice* device);
std::uint32_t GetYDQ4GbType(const SDMDevice* device);
std::uint32_t GetYDQ8GbType(const SDMDevice* device);
std::uint32_t GetYDQ4GbOrNewerType(const SDMDevice* device);

// ---- Version texts ----

// The multi-boot version text of the adapter being built, shared with the
// flash engine; cleared for every adapter.
inline constexpr std::size_t kMultiBootTextSize = 2048;
extern char g_multibootVersion[kMultiBootTextSize];

// Boot-code, FCode, EFI, flash firmware and multi-boot versions of the
// adapter from the device's properties, flash and VPD.
void GetHBAOptionROMVersions(_morix_adapter_t* adapter, SDMDevice* device);
// Walks the device's VPD for the multi-boot keywords (chip types above 7);
// the VPD read's status, or 1 for an older chip.
SDStatusCode GetHBAVPDData2(SDMDevice* device);
// Hands every record of the VPD image to PrintVPDField: each bounded by the
// bytes left, the walk ended by the end tag or by a record that runs past
// the image.
void PrintVPD(std::span<const std::uint8_t> vpd);
// "RM" and "V9" replace the multi-boot text with their trimmed value, "VV"
// with its raw value (2047 bytes at most); other records change nothing.
// `keyword` is empty for a tag record.
void PrintVPDField(std::string_view keyword, std::span<const std::uint8_t> value);

// ---- What every FC operation shares ----

// True when the tool's device database holds no port.
bool no_device_list();

// Calls `act` with every record of the tool device list whose node and
// port names are the copy's (the database holds each port once); the
// number of records it was called with.
template <class Act>
std::size_t for_each_match(const MORIX_SDMDevice* device, Act&& act) {
    if (device == nullptr) return 0;
    std::size_t matched = 0;
    for (SDMDevice* listed = GetMyDeviceList()->Head; listed != nullptr; listed = listed->Next) {
        if (std::memcmp(listed->DeviceNodeProperty.WWN, device->DeviceNodeProperty.WWN, 8) != 0 ||
            std::memcmp(listed->DevicePortProperty.WWN, device->DevicePortProperty.WWN, 8) != 0)
            continue;
        ++matched;
        act(*listed);
    }
    return matched;
}

// The first record with the copy's names, or null.
inline SDMDevice* first_match(const MORIX_SDMDevice* device) {
    SDMDevice* found = nullptr;
    for_each_match(device, [&](SDMDevice& d) {
        if (found == nullptr) found = &d;
    });
    return found;
}

// "<operation>() WWNN = ..." and "<operation>() WWPN = ..." of the record.
void log_names(const char* operation, const SDMDevice& device);

// One row of a status map: an engine's or the FC library's status and the
// API's code for it.
struct StatusRow {
    std::uint32_t from;
    MorixStatus to;
};
// The code `map` gives `status`, or `otherwise` for a status it leaves out.
MorixStatus map_status(std::span<const StatusRow> map, std::uint32_t status,
                       MorixStatus otherwise = MORIX_STATUS_BAD);

// The engine's failures shared by the virtual-port deletion and the credit
// recovery read: 121, 114, 40, 118, 128, 127, 126, else MORIX_STATUS_BAD.
MorixStatus map_engine_failure(std::uint32_t status);

// A buffer from the C allocator for a caller, who frees it with
// MORIX_FreeMem: `size` zero bytes (one at least), or null.
std::uint8_t* caller_buffer(std::size_t size);

// ---- FC tests ----

// Values of g_DiagState: an abort asked for (the test loops stop before
// their next iteration), a test running, a test finished.
inline constexpr std::int32_t kDiagAbort = 1;
inline constexpr std::int32_t kDiagRunning = 2;
inline constexpr std::int32_t kDiagFinished = 3;
inline void set_diag_state(std::int32_t state) { g_DiagState.store(state); }

// Held by every FC test operation for its whole run, and by the operations
// that reset or free what the tests share (the engine's parameter table,
// the custom pattern, the result lists): one FC test runs at a time in the
// process and another waits for it. The abort takes nothing. Take it after
// the device database guard.
class DiagnosticsRun {
public:
    DiagnosticsRun();
    DiagnosticsRun(const DiagnosticsRun&) = delete;
    DiagnosticsRun& operator=(const DiagnosticsRun&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

// ---- FC data ----

// The adapter's VPD bytes (SDGetVpd) into `buffer`, *size bytes in, the
// bytes read out; the FC library's status.
SDStatusCode FC_GetVpd(std::uint32_t handle, std::uint16_t port, std::uint8_t* buffer, std::uint32_t* size);
SDStatusCode FC_GetPortStatisticsFC(std::uint32_t handle, std::uint16_t port, DESTINATIONADDRESS* remote,
                                    STATISTICS* statistics);
SDStatusCode FC_GetHbaDevicePortProperty(std::uint32_t handle, std::uint16_t port, DEVICEPORTPROPERTY* property);
SDStatusCode FC_SDGetFwDump(std::uint32_t handle, std::uint16_t port, std::uint8_t* buffer, std::uint32_t* size);
MorixStatus FC_SDGetFwDump2(std::uint32_t handle, std::uint16_t port, std::uint8_t** buffer, std::uint32_t* size);
// Finds the port by handle and refuses old chips; reads nothing.
MorixStatus FC_SDGetMPIFwDump(std::uint32_t handle, std::uint32_t port, std::uint8_t* buffer, std::uint32_t* size);
SDStatusCode FC_SDGetTraceBuffer(std::uint32_t handle, std::uint8_t** buffer, std::uint32_t* size);
std::uint32_t FC_GetAdapterFlashMemoBlock(const MORIX_SDMDevice* device, SFlashMemoBlock* block);
SDStatusCode FC_GetSFPData(const MORIX_SDMDevice* device, SD_SFP_DATA* data);
MorixStatus FC_RefreshDeviceStats(MORIX_SDMDevice* device);
std::uint32_t FC_ResetDeviceStats(const MORIX_SDMDevice* device);
MorixStatus FC_GetNumberofVirtualPortsSupported(const MORIX_SDMDevice* device, std::uint32_t* count);
MorixStatus FC_CreateVirtualPort(const MORIX_SDMDevice* device, std::int32_t count);
MorixStatus FC_DeleteVirtualPort(const MORIX_SDMDevice* device, const char* vport);

// The first path of a dump the FC library delivered as a file, and the
// file's bytes in a caller buffer: the link, a file that is not regular or
// one larger than the file reader takes is refused (false, nothing
// allocated).
struct DumpFile {
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};
bool read_dump_file(std::span<const std::uint8_t> path_text, DumpFile& file);

// ---- FC tests ----

MorixStatus FC_DiagnosticsFCPingTest(const MORIX_SDMDevice* device, const char* target, std::int32_t count,
                                     std::int32_t stop_on_error, std::uint32_t* elapsed, char* message,
                                     std::int32_t size);
MorixStatus FC_DiagnosticsCTCommand(const MORIX_SDMDevice* device, const char* target, std::int32_t count,
                                    std::int32_t stop_on_error, std::uint32_t* elapsed, char* message,
                                    std::int32_t size, std::int32_t kind);
SDStatusCode FC_DiagnosticsRDPTest(const MORIX_SDMDevice* device, std::uint8_t* response, std::uint32_t* size);
MorixStatus FC_DiagnosticsEchoElsTest(const MORIX_SDMDevice* device, const char* target, std::int32_t count,
                                      std::uint32_t stop_on_error, std::uint16_t address_type,
                                      MORIX_ElsEchoTestResult* result);
MORIX_ReadWriteBufferTestResult* FC_DiagnosticsReadWriteBufferTest(const MORIX_SDMDevice* device,
                                                                   DiagTestParams* params);
DiagTestParams FC_ResetToDefaultSettings(const MORIX_SDMDevice* device, std::uint32_t kind);
void FC_AbortDiagTest();
void FC_FreeRWBufferTestResultList(MORIX_ReadWriteBufferTestResult* list);
MORIX_LinkStatus* FC_GetLinkStatus(const MORIX_SDMDevice* device);
void FC_FreeLinkStatusResultList(MORIX_LinkStatus* list);

// ---- Port and target properties, target link speed ----

MorixStatus FC_UpdatePortProperty(MORIX_SDMDevice* device);
MorixStatus FC_UpdateDiscTargetProperty(MORIX_SDMDevice* device, std::uint16_t target_id);
MorixStatus FC_GetTargetLinkSpeed(const MORIX_SDMDevice* device, std::uint16_t target_id, std::uint32_t* speed);
MorixStatus FC_SetTargetLinkSpeed(const MORIX_SDMDevice* device, std::uint16_t target_id, std::uint32_t speed);
MorixStatus FC_SetTargetLinkSpeedToAlltargets(const MORIX_SDMDevice* device, std::uint32_t speed,
                                              std::uint8_t* failed, std::uint32_t failed_size);
MorixStatus FC_GetPortIndex(const MORIX_SDMDevice* device, std::uint32_t* index);

// ---- Port features ----

MorixStatus FC_SDGetQoS(const MORIX_SDMDevice* device, SDM_QOS_CONFIG* config);
MorixStatus FC_SDSetQoS(const MORIX_SDMDevice* device, SDM_QOS_CONFIG* config);
MorixStatus FC_GetFECSupportInfo(const MORIX_SDMDevice* device, std::uint32_t* option);
MorixStatus FC_SetFECSupportInfo(const MORIX_SDMDevice* device, std::uint32_t option);
MorixStatus FC_GetBBCSupportInfo(const MORIX_SDMDevice* device, std::uint8_t* option, std::uint8_t* configured);
MorixStatus FC_GetBBCSupportInfoEx(const MORIX_SDMDevice* device, std::uint8_t* option, std::uint8_t* configured,
                                   std::uint8_t* state, std::uint8_t* negotiated, char* reason,
                                   std::uint32_t reason_size);
MorixStatus FC_SetBBCSupportInfo(const MORIX_SDMDevice* device, std::uint8_t option, std::uint8_t configured);
MorixStatus FC_ResetFECCounters(const MORIX_SDMDevice* device);
MorixStatus FC_GetFWPrivateStats(const MORIX_SDMDevice* device, MORIX_STAT_ENTRY** list, std::uint32_t* count);
// 0 with the flag (1 a mezzanine adapter); 2 for no port, a virtual port
// or a null flag. The D-port tests ask it too.
MorixStatus FC_IsMezzAdapter(const MORIX_SDMDevice* device, std::uint8_t* mezzanine);
MorixStatus FC_GetLockdownStatus(const MORIX_SDMDevice* device, MORIX_LOCKDOWN_STATUS* status);
MorixStatus FC_GetSCMRStatisticsList(const MORIX_SDMDevice* device, MORIX_SANCONGTMGMTV2** list);
MorixStatus FC_FreeSCMRStatisticsList(MORIX_SANCONGTMGMTV2* list);
MorixStatus FC_SANCongMgmtResetStatistics(const MORIX_SDMDevice* device);
MorixStatus FC_GetSCMRProfile(const MORIX_SDMDevice* device, CoreScmrProfileInfo* profile);
MorixStatus FC_SetSCMRProfile(const MORIX_SDMDevice* device, CoreScmrProfileInfo* profile);
std::uint8_t FC_IsKPLMFeatureEnabled(const MORIX_SDMDevice* device, std::uint8_t* enabled);

// ---- Alarm callbacks, beacon and adapter sensors ----

MorixStatus FC_RegisterAlarmNotificationCallback(MorixAlarmCallback callback);
MorixStatus FC_UnRegisterAlarmNotificationCallback(MorixAlarmCallback callback);
// The beacon word of an API beacon state.
std::uint32_t FC_GetOSBeaconDefine(std::uint32_t state);
MorixStatus FC_UpdateAdapterBeaconStatus(const MORIX_SDMDevice* device, std::uint32_t state);
MorixStatus FC_GetAdapterBeaconStatus(const MORIX_SDMDevice* device, std::uint32_t* state);
MorixStatus FC_GetUUIDFromI2CVPD(const MORIX_SDMDevice* device, char** text, std::uint32_t* size);
MorixStatus FC_GetMBIVersionString(const MORIX_SDMDevice* device, char** text, std::uint32_t* size);
MorixStatus FC_GetAdapterAsicBoardTemperature(const MORIX_SDMDevice* device, AdapterTemperatureRecord* record);
MorixStatus FC_GetAdapterEDCSettings(const MORIX_SDMDevice* device, std::uint8_t* record);
MorixStatus FC_GetEDCChipsetVersion(const MORIX_SDMDevice* device, std::uint16_t edc_address, char** version_a,
                                    std::uint32_t* size_a, char** version_b, std::uint32_t* size_b);
MorixStatus FC_GetAdapterEDCChipsetStatus(const MORIX_SDMDevice* device, std::uint16_t edc_address,
                                          std::uint8_t** buffer, std::uint32_t* size);
// The UUID check's converter: `count` pairs of hexadecimal digits of `text`
// into `out` from `index` on (one byte per pair); false when a pair does
// not convert, else whether the index stayed within `limit`.
bool fillHexValue(std::size_t count, std::string_view text, std::span<std::uint8_t> out, std::size_t& index,
                  std::size_t limit);
// The UUID as 32 upper-case hexadecimal digits at the start of `text`;
// whether the text converts back to the bytes.
bool uuid_text(std::span<const std::uint8_t, 16> uuid, std::span<char, 128> text);

// ---- Converged ports ----

MorixStatus FC_DoGlobalNVRAMUpdateAll(const char* file);
MorixStatus FC_GetDCBXParams(const MORIX_SDMDevice* device, std::uint8_t** buffer, std::uint32_t* size);
std::uint8_t FC_CheckWennaPersonalityChangeOption(const MORIX_SDMDevice* device);
MorixStatus FC_GetPersonalityType(const MORIX_SDMDevice* device, std::uint8_t* personality);
MorixStatus FC_ChangePersonalityType(const MORIX_SDMDevice* device, std::uint8_t personality);
MorixStatus FC_GetMpiConfigTableParams(MORIX_SDMDevice* device, MORIX_DataCenterBridgingParams* params);
MorixStatus FC_GetDCEStatistics(const MORIX_SDMDevice* device, MORIX_STAT_ENTRY** list, std::uint32_t* count);
MorixStatus FC_GetFCFPrimVLANConfig(const MORIX_SDMDevice* device, std::uint32_t* vlan, std::uint8_t* primary);
MorixStatus FC_SetFCFPrimVLANConfig(const MORIX_SDMDevice* device, std::uint32_t vlan, std::uint8_t enable);
MorixStatus FC_GetFCoEGeneralInfo(const MORIX_SDMDevice* device, MORIX_FCoEGeneralInfo* info);
// One converged-port read as the FC library answered it.
struct CnaReply {
    std::uint32_t status;
    std::span<const std::uint8_t> bytes;
};
// The FCoE information from the port identity read (a CNAPORTPROPERTY) and
// the region-version list read (its header, then its entries; the count
// bounded by what the bytes hold): the list read's failure, else 0.
MorixStatus fcoe_info_from(const CnaReply& port, const CnaReply& list, MORIX_FCoEGeneralInfo& info);

// ---- Loopback and D-port tests ----

LoopbackTestResult FC_DiagnosticsLoopBackTest(const MORIX_SDMDevice* device, DiagTestParams* params);
std::uint32_t FC_CheckAdapterDPortOption(const MORIX_SDMDevice* device);
MorixStatus FC_ConfigureAdapterDPortSettings(const MORIX_SDMDevice* device, std::uint8_t value, std::uint8_t all_ports);
MorixStatus FC_DiagnosticsDPortTestV2(const MORIX_SDMDevice* device, DPortTestResult* result);
MorixStatus FC_DiagnosticsDPortTestEX(const MORIX_SDMDevice* device, DPortTestResult* result);
DPortTestResult FC_DiagnosticsDPortTest(const MORIX_SDMDevice* device, DPortTestResult* work);

// ---- Boot from SAN and boot settings ----

MorixStatus FC_IsBootFromSANConfigured(const MORIX_SDMDevice* device, std::uint8_t* configured);
// The decision with the guard already held (the D-port tests ask it within
// their run).
MorixStatus boot_from_san_of_copy(const MORIX_SDMDevice* device, std::uint8_t& configured);
MorixStatus FC_IsConfigureToBootFromSAN(const MORIX_SDMDevice* device, std::uint8_t* configured);
MorixStatus FC_GetNVMeBootDeviceEntries(const MORIX_SDMDevice* device, FcNVMeBootParams* params);
MorixStatus FC_SetNVMeBootDeviceEntries(const MORIX_SDMDevice* device, const FcNVMeBootParams* params);
MorixStatus FC_IsRebootRequired(std::uint8_t* required);
std::uint8_t FC_GetBfsConfigMode();
MorixStatus FC_SetBfsConfigMode(std::uint8_t mode);
MorixStatus FC_IsBiosAvailableWithAdapter(const MORIX_SDMDevice* device, std::uint8_t* available);
MorixStatus FC_IsEfiAvailableWithAdapter(const MORIX_SDMDevice* device, std::uint8_t* available);

// ---- One port's NVRAM and configuration files ----

// What an operation on one port's NVRAM or configuration files logs: its
// name, the line before the engine call (a file path follows it when the
// operation names one), the failure line (the engine's status follows it)
// and the success line.
struct PortOperation {
    const char* name;
    const char* preCall;
    const char* failure;
    const char* success;
    bool failureAtDebug = false;
};
void log_port_success(const PortOperation& op);
void log_port_call(const PortOperation& op, const SDMDevice& d, const char* file);
void log_port_failure(const PortOperation& op, std::uint32_t engine);

// ---- HBA parameters and boot devices ----

// The port's parameters of its initial (selector 0) or current (1) NVRAM
// image; the data rate of chip types 25 and 27 set from the adapter when
// the driver does not report supported speeds. 12 a null record or no
// ports, 13 the engine failed, 0 also when no record matches.
MorixStatus FC_GetHBAParamsInfo(const MORIX_SDMDevice* device, HBAParamsInfo* params, void* work,
                                std::uint32_t selector);
// The boot part of the parameters (selector 0 re-reads the NVRAM first):
// 12, 13 or 0 as above.
MorixStatus FC_GetBootDeviceInfo(const MORIX_SDMDevice* device, HBAParamsInfo* params, std::uint32_t selector);
// The NVRAM changes: 12 a null record or no ports, 2 no record matches (the
// NVRAM untouched), 13 the engine failed.
MorixStatus FC_LoadHBAParametersFromTemplateFile(const MORIX_SDMDevice* device, std::uint32_t templateType);
MorixStatus FC_UpdateHBAParameters(const MORIX_SDMDevice* device, const HBAParamsInfo* params);
MorixStatus FC_SetBootDeviceInfo(const MORIX_SDMDevice* device, const HBAParamsInfo* params);
// Re-reads the port's current NVRAM image into its database record.
MorixStatus FC_PostVerifyHBAParameter(const MORIX_SDMDevice* device);
// 11 a null record, no ports or an unmapped failure, 2 no record matches,
// else the engine's status mapped.
MorixStatus FC_RestoreDefaultNVRAM(const MORIX_SDMDevice* device);

// ---- Configuration files ----

// The nine file operations of one port, each on the first record with the
// copy's names: their result for a null record or no ports (11, 14, 15 or
// 62 as each operation's own), 2 when no record matches (the file neither
// opened nor written), else the engine's status mapped.
MorixStatus FC_UpdateAdapterNVRAMFromFile(const MORIX_SDMDevice* device, const char* file);
// 113 on chip type 27, the file not opened.
MorixStatus FC_UpdateAdapterFirmwareTableFromFile(const MORIX_SDMDevice* device, const char* file);
MorixStatus FC_UpdateSpecificFlashRegionFromFile(const MORIX_SDMDevice* device, const char* file);
MorixStatus FC_UpdateAdapterMpiCfgFromDatFile(const MORIX_SDMDevice* device, const char* file);
MorixStatus FC_UpdateAdapterDuvCfgFromFile(const MORIX_SDMDevice* device, const char* file);
MorixStatus FC_SaveAdapterSerdesRegionToFile(const MORIX_SDMDevice* device, const char* file);
MorixStatus FC_SaveAdapterFirmwareTableToFile(const MORIX_SDMDevice* device, const char* file);
MorixStatus FC_SaveAdapterMpiCfgToDatFile(const MORIX_SDMDevice* device, const char* file);
MorixStatus FC_SaveSingleAdapterNVRAMToFile(const MORIX_SDMDevice* device, const char* file);
// The description of the adapter of the first record with the copy's
// handle, at most 128 bytes and never more than `size`, terminated; the
// text untouched when no record or adapter entry has it. 0.
MorixStatus FC_GetAdapterDecription(const MORIX_SDMDevice* device, char* text, std::uint32_t size);

}  // namespace morix::api::fc

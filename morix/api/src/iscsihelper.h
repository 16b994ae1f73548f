// The iSCSI back end of the unified API, over the iSCSI libraries
// (iscsi/ibksdm.h, iscsi/vexacore.h): the model builder that adds the iSCSI
// functions to a tree as protocol entries of type 3, the event poll, the
// core's release, the chip reset and trace; the network parameters and the
// lookups from a device instance to the core's HBA record; boot settings
// and the iSCSI port configuration; statistics; firmware update, dumps,
// VPD texts and diagnostics. No MORIX_ entry reaches it. It takes no lock:
// its callers serialise it with every other use of the tree.
#pragma once

#include "morix/common2.h"
#include "morix/morix_api.h"
#include "morix/morixstatus.h"

#include "iscsi/ibksdm.h"
#include "iscsi/vexacore.h"

#include <cstdint>

namespace morix::api::iscsi {

// ---- Model builder and events ----

// The command-line and pause switches.
void setIcliON();
void setIcliOFF();
void setIcliPauseON();
void setIcliPauseOFF();
std::uint32_t isIcliON();
std::uint32_t isIcliPauseON();
// The core's directory, or "." when none is set.
const char* get_ituvo_path();
int CheckiSCSIStructureSizes();
// The MAC as "XX:XX:XX:XX:XX:XX" in this thread's text, valid until its
// next call.
const char* MACAddressToString(const std::uint8_t* mac);
// Adds the core's HBAs to the tree: 0.
int BuildAdapterInfoForISCSI(_morix_list_t* adapters);
void iSCSI_CorePollForAEN();
// Logs the events (at most the buffer's 256) and marks the configuration
// changed for new events or another HBA count, unless a chip reset runs: 0.
int iSCSIAENCallback(std::uint32_t device, const ISCSI_EVENT* events, std::uint32_t count, std::uint32_t extra,
                     std::uint32_t hbaCount, void* context);
inline constexpr std::uint32_t kEventBufferRecords = 256;
int ISCSI_Cleanup();
// Resets the chip of this device instance: 0, or 25.
MorixStatus ISCSI_ChipReset(std::uint32_t device);
void iSCSIEnableLogging();

// ---- Lookups and network parameters ----

inline constexpr std::uint32_t kNoInstance = 0xFFFFFFFFu;
// The MAC text of the type-3 entry with this device instance, in this
// thread's text (empty for none), valid until its next call.
const char* GetMACAddressFromDeviceInstance(std::uint32_t device);
VEXA_HBA* FindHbaEntryFromDeviceInst(std::uint32_t device);
std::uint32_t FindHbaInstanceFromDeviceInst(std::uint32_t device);
MorixStatus ISCSI_GetiSCSIHBAParams(std::uint32_t device, MORIX_ISCSI_HBA_PARAMS* params);
MorixStatus ISCSI_SetiSCSIHBAParams(std::uint32_t device, MORIX_ISCSI_HBA_PARAMS* params);
MorixStatus ISCSI_ConvertIPAddressToString(char* text, MORIX_ISCSIIPADDR address);
// Saves the port's firmware initialisation block, resets the chip when the
// save asks for it and the core allows it, and re-reads the block: 0, or 25
// (`resetFailure` is the reset failure's log text).
MorixStatus save_port(VEXA_HBA* hba, const char* resetFailure);
// The firmware initialisation block's operand area, where descriptors
// apply their values.
inline std::uint8_t* operand(VEXA_HBA* hba) { return hba->Ifw + VEXA_IFW_OPERAND; }
// Validates the descriptor's value, applies it to the port's block and marks
// the block changed with `changeBit`: 0, the refusal or the failed apply
// (`keyword` names the setting in the log).
MorixStatus apply_value(VEXA_HBA* hba, HBA_PARAM& descriptor, const char* keyword, std::uint32_t changeBit);
// A descriptor's value of the core, freed and its slot cleared when it
// goes.
class ParamValue {
public:
    ParamValue(HBA_PARAM& descriptor, std::uint32_t type);
    ~ParamValue();
    ParamValue(const ParamValue&) = delete;
    ParamValue& operator=(const ParamValue&) = delete;
    void* get() const { return descriptor_.Value; }

private:
    HBA_PARAM& descriptor_;
};

// ---- Boot and port configuration ----

MorixStatus ISCSI_GetiSCSIBiosBootParams(std::uint32_t device, MORIX_ISCSI_BOOT_PARAMS* params);
MorixStatus ISCSI_SetiSCSIBiosBootParams(std::uint32_t device, MORIX_ISCSI_BOOT_PARAMS* params);
MorixStatus ISCSI_GetiSCSIBootcodeDataFlags(std::uint32_t device, std::uint16_t* flags);
MorixStatus ISCSI_GetiSCSITCPOptions(std::uint32_t device, std::uint16_t* options);
MorixStatus ISCSI_IsBootCodeSupported(std::uint32_t device, std::uint8_t* supported);
MorixStatus ISCSI_GetiSCSIHBAVersionCheckBootcodeDhcp(std::uint32_t device, std::int32_t* result);
MorixStatus ISCSI_GetiSCSIPortConfig(std::uint32_t device, MORIX_ISCSI_PORT_CONFIG* config);
MorixStatus ISCSI_SetiSCSIPortConfig(std::uint32_t device, MORIX_ISCSI_PORT_CONFIG config);

// ---- Statistics ----

// The named counters of the port's chip kind, allocated for the caller
// (MORIX_FreeMem): 0, or 8 (the table null).
MorixStatus ISCSI_GetiSCSIStatistics(std::uint32_t device, MORIX_ISCSI_STAT_ENTRY** table, std::uint32_t* rows);

// ---- Firmware, dumps, VPD and diagnostics ----

MorixStatus ISCSI_SDUpdateiSCSIFW(std::uint32_t device, const char* image, std::uint16_t option,
                                  std::uint32_t reset);
MorixStatus ISCSI_SDGetHbaDevicePortalPropertyiSCSI(std::uint32_t device, std::uint16_t portal,
                                                    ISCSI_PORTALPROPERTY* property);
MorixStatus ISCSI_SDGetCoreDump(std::uint32_t device, std::uint8_t* buffer, std::uint32_t size);
MorixStatus ISCSI_SetBeaconing(std::uint32_t device, std::uint32_t state);
MorixStatus ISCSI_PerformLoopBackTest(std::uint32_t device, std::uint32_t mode);
MorixStatus ISCSI_SDGetiDCBXData(std::uint32_t device, std::uint8_t* data, std::uint8_t* tlvs);
MorixStatus ISCSI_SDGetiDCBXConfig(std::uint32_t device, MORIX_ISCSI_DCBX_PORT_CONFIG* config);
MorixStatus ISCSI_SDSetiDCBXConfig(std::uint32_t device, MORIX_ISCSI_DCBX_PORT_CONFIG* config);
MorixStatus ISCSI_SDIGetMiniDumpConfig(std::uint32_t device, MORIX_ISCSI_MINIDUMP_CONFIG* config);
MorixStatus ISCSI_SDISetMiniDumpConfig(std::uint32_t device, MORIX_ISCSI_MINIDUMP_CONFIG* config);
// The VPD text allocated for the caller (MORIX_FreeMem): 0; the SD status
// of a failed read; kNoInstance without an iSCSI entry for the device.
std::uint32_t ISCSI_GetVpd(std::uint32_t device, char** text, std::uint32_t* size);
std::uint32_t ISCSI_SDDiagPing(std::uint32_t device, std::uint16_t packetSize, std::uint32_t sourceAddress,
                               MORIX_ISCSIIPADDR address);
void printVPD(const ISCSI_VPD_INFO* vpd, char** text, std::uint32_t* size);
// A count above the list's 30 entries is taken as 30.
std::uint32_t printVPD2(const ISCSI_VPD_INFO_V2* vpd, char** text, std::uint32_t* size);

}  // namespace morix::api::iscsi

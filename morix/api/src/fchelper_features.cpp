// The FC back end's link features of one port: QoS, forward error
// correction and its counters, buffer-to-buffer credit recovery, the
// firmware's private statistics, the mezzanine and lockdown queries, and
// SAN congestion management.
#include "fchelper.h"

#include "device_guard.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/fcbrdcfg.h"
#include "morix/fwprivstats.h"
#include "morix/hbalockdown.h"
#include "morix/logmessage2.h"
#include "morix/sancongestion.h"
#include "morix/updatedriver.h"

#include "bksdm/sd_api.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace morix::api::fc {
namespace {

// Chip types as CoreGetYDQType reports them. Type 24 is in this list and not in the next, so such
// a port accepts the FEC operations while credit recovery answers MORIX_FUNCTION_NOT_APPLICABLE.
constexpr int kFecChips[] = {24, 25, 27};
constexpr int kCreditRecoveryChips[] = {25, 27};
// FEC setting byte of a port: bit 1 switches it on.
constexpr std::uint8_t kFecOn = 0x2;
// The direction put in a record's CmdType, which the engine receives together with the data.
constexpr std::uint8_t kRead = 0;
constexpr std::uint8_t kWrite = 1;

constexpr StatusRow kCongestionResetMap[] = {
    {0, MORIX_SUCCESS},
    {MORIX_TOOL_PORT_NOT_SUPPORTED, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP},
    {MORIX_TOOL_OUT_OF_MEMORY, MORIX_STATUS_LIBRARY_FAILED},
    {MORIX_TOOL_DRIVER_UNSUPPORTED, MORIX_STATUS_DRIVER_UNSUPPORTED},
};

// The core's profile statuses (negative) as unsigned words.
constexpr StatusRow kProfileMap[] = {
    {0, MORIX_SUCCESS},
    {static_cast<std::uint32_t>(-58), MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER},
    {static_cast<std::uint32_t>(-59), MORIX_STATUS_DRIVER_UNSUPPORTED},
    {static_cast<std::uint32_t>(-17), MORIX_STATUS_LIBRARY_FAILED},
};

// LOCKDOWN_MPI_NOT_RUNNING has no row because FC_GetLockdownStatus skips that answer before it
// maps anything.
constexpr StatusRow kLockdownMap[] = {
    {LOCKDOWN_OK, MORIX_SUCCESS},
    {LOCKDOWN_NO_DEVICE, MORIX_STATUS_INVALID_ARGUMENT},
    {LOCKDOWN_CHIP_NOT_SUPPORTED, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP},
    {LOCKDOWN_NO_MPI_FW, MORIX_STATUS_BAD},
    {LOCKDOWN_FW_UNSUPPORTED, MORIX_STATUS_LOCKDOWN_REPORTED},
    {LOCKDOWN_DRIVER_UNSUPPORTED, MORIX_STATUS_DRIVER_UNSUPPORTED},
};

// Each kind's flag and answer in the caller's record.
struct LockdownKind {
    std::uint8_t kind;
    std::uint8_t MORIX_LOCKDOWN_STATUS::*flag;
    std::uint32_t MORIX_LOCKDOWN_STATUS::*answer;
};
// FC_GetLockdownStatus walks this table, so a further kind needs one row here and a flag and an
// answer field in the caller's record.
constexpr LockdownKind kLockdownKinds[] = {
    {LOCKDOWN_KIND_CONFIG, &MORIX_LOCKDOWN_STATUS::bConfig, &MORIX_LOCKDOWN_STATUS::bConfigRetVal},
    {LOCKDOWN_KIND_FW_UPDATE, &MORIX_LOCKDOWN_STATUS::bFW, &MORIX_LOCKDOWN_STATUS::bFWRetVal},
    {LOCKDOWN_KIND_MPI_DISABLE, &MORIX_LOCKDOWN_STATUS::bMPI, &MORIX_LOCKDOWN_STATUS::bMPIRetVal},
};

// The FEC byte of each port of the record.
constexpr std::uint8_t FecDataInfo::*kFecPorts[] = {&FecDataInfo::FECPort1, &FecDataInfo::FECPort2,
                                                    &FecDataInfo::FECPort3, &FecDataInfo::FECPort4};

// The five bytes of each port of the credit recovery record.
struct CreditRecoveryPort {
    std::uint8_t BBCreditInfo::*enable;
    std::uint8_t BBCreditInfo::*state;
    std::uint8_t BBCreditInfo::*configured;
    std::uint8_t BBCreditInfo::*negotiated;
    // Read by FC_GetBBCSupportInfoEx alone, and there only when the engine answered
    // MORIX_BBCR_LINK_OFFLINE.
    std::uint8_t BBCreditInfo::*offline_reason;
};
// Must have at least as many rows as kFecPorts, in the same port order: port_slot checks its index
// against the size of kFecPorts and the result is used on this table too.
constexpr CreditRecoveryPort kCreditRecoveryPorts[] = {
    {&BBCreditInfo::BBCR_Port1_Enable, &BBCreditInfo::BBCR_Port1_State, &BBCreditInfo::BBCR_Port1_Configured,
     &BBCreditInfo::BBCR_Port1_Negotiated, &BBCreditInfo::BBCR_Port1_OfflineReason},
    {&BBCreditInfo::BBCR_Port2_Enable, &BBCreditInfo::BBCR_Port2_State, &BBCreditInfo::BBCR_Port2_Configured,
     &BBCreditInfo::BBCR_Port2_Negotiated, &BBCreditInfo::BBCR_Port2_OfflineReason},
    {&BBCreditInfo::BBCR_Port3_Enable, &BBCreditInfo::BBCR_Port3_State, &BBCreditInfo::BBCR_Port3_Configured,
     &BBCreditInfo::BBCR_Port3_Negotiated, &BBCreditInfo::BBCR_Port3_OfflineReason},
    {&BBCreditInfo::BBCR_Port4_Enable, &BBCreditInfo::BBCR_Port4_State, &BBCreditInfo::BBCR_Port4_Configured,
     &BBCreditInfo::BBCR_Port4_Negotiated, &BBCreditInfo::BBCR_Port4_OfflineReason},
};

// The firmware private statistics the list names, by word.
struct PrivateCounter {
    const char* name;
    // Index handed to FwPrivStatsWord to pick the counter out of the raw statistics block.
    std::uint32_t word;
};
// Both the allocation and the count returned by FC_GetFWPrivateStats follow the size of this
// table, so adding a row is enough to list another counter.
constexpr PrivateCounter kPrivateCounters[] = {
    {"FECCorrErr", FW_PRIV_STATS_FEC_CORR_ERR},
    {"FECUncorrErr", FW_PRIV_STATS_FEC_UNCORR_ERR},
};

template <std::size_t N>
bool chip_in(const int (&chips)[N], const SDMDevice* device) {
    // The null test comes first so that the core is not asked about a missing device. A device
    // that was not found therefore counts as an unsupported chip, and callers need no null check
    // after this one succeeds.
    return device != nullptr && std::ranges::find(chips, CoreGetYDQType(device)) != std::end(chips);
}

bool is_virtual(const SDMDevice& device) { return isVirtualPortHBA(&device) != 0; }

// The index of the record's port among the four of a board, or none.
std::optional<std::size_t> port_slot(const SDMDevice& device) {
    // Port numbers start at 1 and slots at 0: port 1 gives slot 0 and port 4 gives slot 3, while 0
    // and 5 give none. Callers must test the result before they index a port table with it.
    const std::uint8_t number = device.DeviceChipProperty.PortNumber;
    if (number < 1 || number > std::size(kFecPorts)) return std::nullopt;
    return number - 1u;
}

FecDataInfo fec_record(const SDMDevice& device, std::uint8_t access) {
    // Starts zeroed, so the FEC bytes of all four ports are 0 until the engine fills them on a
    // read or FC_SetFECSupportInfo sets one for a write.
    FecDataInfo record{};
    record.HbaInstance = device.DeviceNumber;
    record.ChipType = device.DeviceChipProperty.ChipType;
    record.PortNumber = device.DeviceChipProperty.PortNumber;
    record.CmdType = access;
    std::memcpy(record.PortWWN, device.DevicePortProperty.WWN, sizeof record.PortWWN);
    const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
    // The smaller of the two sizes keeps the copy inside both arrays. A shorter source leaves the
    // rest of the field zero, and a longer one is cut, in which case a terminator may not have
    // been copied.
    std::memcpy(record.Model, node.Model, std::min(sizeof record.Model, sizeof node.Model));
    return record;
}

BBCreditInfo credit_record(const SDMDevice& device) {
    BBCreditInfo record{};
    record.HbaInstance = device.DeviceNumber;
    record.ChipType = device.DeviceChipProperty.ChipType;
    std::memcpy(record.PortWWN, device.DevicePortProperty.WWN, sizeof record.PortWWN);
    const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
    std::memcpy(record.SerialNumber, node.SerialNumber, std::min(sizeof record.SerialNumber, sizeof node.SerialNumber));
    std::memcpy(record.Model, node.Model, std::min(sizeof record.Model, sizeof node.Model));
    record.PortNumber = device.DeviceChipProperty.PortNumber;
    // Fixed to a read because changes do not go through this record: FC_SetBBCSupportInfo passes
    // its values straight to ConfigureAdapterBBCRSCN.
    record.CmdType = kRead;
    return record;
}

// A written change that waits for a reboot is done: the tool core's reboot
// flag records it.
MorixStatus written_change(const char* what, std::uint32_t status) {
    // The flag is phrased in the negative, so storing 0 records that a reboot is needed. The
    // caller gets plain success and learns of the pending reboot from that flag, not from the
    // status.
    if (status == MORIX_TOOL_REBOOT_REQUIRED) {
        SetNoRebootRequired(0);
        return MORIX_SUCCESS;
    }
    if (status == 0) return MORIX_SUCCESS;
    // The caller sees MORIX_STATUS_BAD for every other code, so this line is where the engine's
    // own code is kept. The cast makes negative codes readable.
    LogDebug(__FILE__, __LINE__, "%s(): Failed, status=%d", what, static_cast<int>(status));
    return MORIX_STATUS_BAD;
}

// The record of a credit recovery operation: the refusals first.
struct CreditRecoveryTarget {
    // Null exactly when refusal holds the reason, so callers test this pointer and return refusal
    // without looking at it first.
    SDMDevice* device = nullptr;
    MorixStatus refusal = MORIX_SUCCESS;
};
CreditRecoveryTarget credit_recovery_port(const MORIX_SDMDevice* copy) {
    SDMDevice* device = GetSDMDevice(copy);
    // A virtual port is reported as such before its chip is considered. A device that was not
    // found passes this test and is then refused by chip_in, so it answers
    // MORIX_FUNCTION_NOT_APPLICABLE rather than an invalid argument.
    if (device != nullptr && is_virtual(*device)) return {nullptr, MORIX_STATUS_VIRTUAL_PORT};
    if (!chip_in(kCreditRecoveryChips, device)) return {nullptr, MORIX_FUNCTION_NOT_APPLICABLE};
    return {device, MORIX_SUCCESS};
}

// A read of the port's credit recovery group: the engine's status.
std::uint32_t read_credit_recovery(SDMDevice& device, BBCreditInfo& record) {
    // Replaces whatever the caller's record held. The engine's status goes back unmapped because
    // the two readers treat MORIX_BBCR_LINK_OFFLINE differently: one as a failure, the other as
    // usable data.
    record = credit_record(device);
    const std::uint32_t status = GetAdapterBBCRInfo(&device, &record, 0);
    if (status != 0) LogDebug(__FILE__, __LINE__, "GetAdapterBBCRInfo(): Failed, status=%d", static_cast<int>(status));
    return status;
}

// The physical port of a congestion or QoS operation; null for none or a
// virtual port.
SDMDevice* physical_port(const MORIX_SDMDevice* copy) {
    // Both causes give the same null, so callers answer MORIX_STATUS_INVALID_ARGUMENT for either.
    // Operations that report MORIX_STATUS_VIRTUAL_PORT do their own lookup instead.
    SDMDevice* device = GetSDMDevice(copy);
    return device != nullptr && !is_virtual(*device) ? device : nullptr;
}

// The refusals of the profile operations, logged under their name.
SDMDevice* profile_port(const char* operation, const MORIX_SDMDevice* copy, MorixStatus& refusal) {
    if (copy == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s: pDevice is NULL", operation);
        refusal = MORIX_STATUS_NO_COMPATIBLE_DEVICE;
        return nullptr;
    }
    SDMDevice* device = GetSDMDevice(copy);
    // Set ahead of the two checks that share it, so it also holds this value when a device is
    // returned. The caller may read refusal only after a null result.
    refusal = MORIX_STATUS_INVALID_ARGUMENT;
    if (device == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s: Device not found", operation);
        return nullptr;
    }
    if (is_virtual(*device)) {
        LogDebug(__FILE__, __LINE__, "%s: Not supported for Virtual Port", operation);
        return nullptr;
    }
    return device;
}

// A profile read or write of the core, after the refusals, its status
// mapped.
template <class CoreCall>
MorixStatus profile_operation(const char* operation, CoreCall core_call, const MORIX_SDMDevice* copy,
                              CoreScmrProfileInfo* profile) {
    // Held until the core call has returned, since the device pointer found below belongs to the
    // shared device list.
    const SharedDeviceAccess access;
    MorixStatus refusal = MORIX_SUCCESS;
    SDMDevice* device = profile_port(operation, copy, refusal);
    if (device == nullptr) return refusal;
    // The map is keyed by unsigned words, so the signed core status is converted in the same way
    // as its rows: -58 becomes 4294967238 on both sides and matches.
    return map_status(kProfileMap, static_cast<std::uint32_t>(core_call(device, profile)));
}

}  // namespace

MorixStatus FC_SDGetQoS(const MORIX_SDMDevice* device, SDM_QOS_CONFIG* config) {
    const SharedDeviceAccess access;
    const SDMDevice* d = physical_port(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SDStatusCode status = SDGetQoS(d->DeviceHandle, config);
    // The one code that gets a status of its own, so that a caller can retry with a larger buffer.
    // Other codes, success included, are returned as the library gave them.
    if (status == SD_ERR_BUFFER_TOO_SMALL) {
        LogDebug(__FILE__, __LINE__, "SDGetQoS(): Buffer is small");
        return MORIX_STATUS_BUFFER_TOO_SMALL;
    }
    if (status != SD_ERR_NONE) LogDebug(__FILE__, __LINE__, "SDGetQoS(): Failed, status=%d", static_cast<int>(status));
    return status;
}

MorixStatus FC_SDSetQoS(const MORIX_SDMDevice* device, SDM_QOS_CONFIG* config) {
    const SharedDeviceAccess access;
    const SDMDevice* d = physical_port(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SDStatusCode status = SDSetQoS(d->DeviceHandle, config);
    if (status != SD_ERR_NONE) LogDebug(__FILE__, __LINE__, "SDSetQoS(): Failed, status=%d", static_cast<int>(status));
    return status;
}

MorixStatus FC_GetFECSupportInfo(const MORIX_SDMDevice* device, std::uint32_t* option) {
    if (option == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    // Also covers a device that was not found, which makes the dereference below valid. Virtual
    // ports are not refused on this read, unlike in FC_SetFECSupportInfo.
    if (!chip_in(kFecChips, d)) return MORIX_FUNCTION_NOT_APPLICABLE;
    FecDataInfo record = fec_record(*d, kRead);
    const std::uint32_t status = GetAdapterFECSupportInfo(d, &record);
    if (status != 0) {
        LogDebug(__FILE__, __LINE__, "GetAdapterFECSupportInfo(): Failed, status=%d", static_cast<int>(status));
        return MORIX_STATUS_BAD;
    }
    // Hands out the raw setting byte, so a port with FEC on can read as 2 rather than 1; test it
    // for its bit, not for equality with 1. For a port number outside 1 to 4 the caller's value is
    // left as it was.
    if (const std::optional<std::size_t> slot = port_slot(*d)) *option = record.*kFecPorts[*slot];
    return MORIX_SUCCESS;
}

MorixStatus FC_SetFECSupportInfo(const MORIX_SDMDevice* device, std::uint32_t option) {
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (d != nullptr && is_virtual(*d)) return MORIX_STATUS_VIRTUAL_PORT;
    if (!chip_in(kFecChips, d)) return MORIX_FUNCTION_NOT_APPLICABLE;
    FecDataInfo record = fec_record(*d, kWrite);
    // Any nonzero option means on: 1 and 7 both store 2, and 0 stores 0. The bytes of the other
    // ports stay 0 in the record, whose PortNumber and WWN name the port meant.
    if (const std::optional<std::size_t> slot = port_slot(*d))
        record.*kFecPorts[*slot] = option != 0 ? kFecOn : 0;
    return written_change("ConfigureAdapterFECSupport", ConfigureAdapterFECSupport(d, &record));
}

MorixStatus FC_GetBBCSupportInfo(const MORIX_SDMDevice* device, std::uint8_t* option, std::uint8_t* configured) {
    const SharedDeviceAccess access;
    const CreditRecoveryTarget port = credit_recovery_port(device);
    if (port.device == nullptr) return port.refusal;
    BBCreditInfo record{};
    // Every nonzero status is a failure here, an offline link included. A caller that wants the
    // settings of an offline port uses FC_GetBBCSupportInfoEx.
    if (read_credit_recovery(*port.device, record) != 0) return MORIX_STATUS_BAD;
    if (const std::optional<std::size_t> slot = port_slot(*port.device)) {
        const CreditRecoveryPort& group = kCreditRecoveryPorts[*slot];
        // The output pointers are optional: a null one is skipped and the other is still filled.
        if (option != nullptr) *option = record.*group.enable;
        if (configured != nullptr) *configured = record.*group.configured;
    }
    return MORIX_SUCCESS;
}

MorixStatus FC_GetBBCSupportInfoEx(const MORIX_SDMDevice* device, std::uint8_t* option, std::uint8_t* configured,
                                   std::uint8_t* state, std::uint8_t* negotiated, char* reason,
                                   std::uint32_t reason_size) {
    const SharedDeviceAccess access;
    const CreditRecoveryTarget port = credit_recovery_port(device);
    if (port.device == nullptr) return port.refusal;
    // Cleared before the read, so the text is empty when the read fails or the link is up. The
    // fill covers the whole of reason_size, which must therefore be no larger than the caller's
    // buffer.
    if (reason != nullptr) std::fill_n(reason, reason_size, '\0');
    BBCreditInfo record{};
    const std::uint32_t status = read_credit_recovery(*port.device, record);
    // An offline link is not an error in this call: the record is still handed out, the reason is
    // added and the call succeeds. Other failures are mapped and leave the numeric outputs
    // untouched.
    if (status != 0 && status != MORIX_BBCR_LINK_OFFLINE) return map_engine_failure(status);
    if (const std::optional<std::size_t> slot = port_slot(*port.device)) {
        const CreditRecoveryPort& group = kCreditRecoveryPorts[*slot];
        if (option != nullptr) *option = record.*group.enable;
        if (configured != nullptr) *configured = record.*group.configured;
        if (state != nullptr) *state = record.*group.state;
        if (negotiated != nullptr) *negotiated = record.*group.negotiated;
        if (status == MORIX_BBCR_LINK_OFFLINE && reason != nullptr)
            GetBBCreditOfflineReasonCodeString(record.*group.offline_reason, reason, reason_size);
    }
    return MORIX_SUCCESS;
}

MorixStatus FC_SetBBCSupportInfo(const MORIX_SDMDevice* device, std::uint8_t option, std::uint8_t configured) {
    const SharedDeviceAccess access;
    const CreditRecoveryTarget port = credit_recovery_port(device);
    if (port.device == nullptr) return port.refusal;
    return written_change("ConfigureAdapterBBCRSCN", ConfigureAdapterBBCRSCN(port.device, option, configured, 0));
}

MorixStatus FC_ResetFECCounters(const MORIX_SDMDevice* device) {
    const SharedDeviceAccess access;
    std::uint32_t status = 0;
    // With several matches the status of the last one is returned, as the engine gave it. The
    // count of matches separates a successful reset, whose status is also 0, from a call that
    // reached no device.
    const std::size_t matched = for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_ResetFECCounters", d);
        status = ResetFECCounters(&d);
    });
    return matched == 0 ? MORIX_STATUS_INVALID_ARGUMENT : status;
}

MorixStatus FC_GetFWPrivateStats(const MORIX_SDMDevice* device, MORIX_STAT_ENTRY** list, std::uint32_t* count) {
    if (list == nullptr || count == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    *count = 0;
    // Zeroed because it is decoded below even if the lookup finds no device; the caller then gets
    // the full list of names with values of 0.
    std::array<std::uint8_t, FW_PRIV_STATS_SIZE> block{};
    // Without a device list the call succeeds with a count of 0 and does not write the list
    // pointer, so a caller must go by the count before it touches the list.
    if (no_device_list()) return MORIX_SUCCESS;
    if (SDMDevice* d = GetSDMDevice(device)) {
        const std::uint32_t status = GetAdapterFwPrivateStatsData(d, block.data(), FW_PRIV_STATS_SIZE);
        if (status != 0) {
            LogDebug(__FILE__, __LINE__, "GetAdapterFwPrivateStatsData returned failure return code %u", status);
            return status;
        }
    }
    // Ownership passes to the caller, and since the block comes from calloc it has to be released
    // with free, not delete. The caller's pointer is set after the entries are complete, so a
    // failure on the way leaves it unchanged.
    auto* entries = static_cast<MORIX_STAT_ENTRY*>(std::calloc(std::size(kPrivateCounters), sizeof(MORIX_STAT_ENTRY)));
    if (entries == nullptr) return MORIX_STATUS_LIBRARY_FAILED;
    for (std::size_t i = 0; i < std::size(kPrivateCounters); ++i) {
        std::snprintf(entries[i].Name, sizeof entries[i].Name, "%s", kPrivateCounters[i].name);
        entries[i].Value = FwPrivStatsWord(block.data(), kPrivateCounters[i].word);
    }
    *list = entries;
    *count = static_cast<std::uint32_t>(std::size(kPrivateCounters));
    return MORIX_SUCCESS;
}

MorixStatus FC_IsMezzAdapter(const MORIX_SDMDevice* device, std::uint8_t* mezzanine) {
    if (mezzanine == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    // A virtual port is refused here rather than answered with 0, so a caller can tell "not a
    // mezzanine adapter" from "cannot be asked".
    const SDMDevice* d = physical_port(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *mezzanine = isMezzHBA(d) != 0 ? 1 : 0;
    return MORIX_SUCCESS;
}

MorixStatus FC_GetLockdownStatus(const MORIX_SDMDevice* device, MORIX_LOCKDOWN_STATUS* status) {
    if (status == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    for (const LockdownKind& k : kLockdownKinds) {
        // Cleared before the query, so a kind whose query fails reads as not locked instead of
        // keeping an old value from the caller's record.
        status->*k.flag = 0;
        std::uint8_t locked = 0;
        const std::uint32_t answer = GetAdapterLockdownMode(d, k.kind, &locked);
        // The management firmware not running leaves the caller's answer.
        if (answer == LOCKDOWN_MPI_NOT_RUNNING) continue;
        status->*k.answer = map_status(kLockdownMap, answer, status->*k.answer);
        // The locked byte counts only together with LOCKDOWN_OK; after any other answer the flag
        // stays 0.
        if (answer == LOCKDOWN_OK && locked != 0) status->*k.flag = 1;
    }
    // Success means the kinds were asked, not that each query worked. The outcome of each one is
    // in its own answer field.
    return MORIX_SUCCESS;
}

MorixStatus FC_GetSCMRStatisticsList(const MORIX_SDMDevice* device, MORIX_SANCONGTMGMTV2** list) {
    if (list == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    SDMDevice* d = physical_port(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // The engine's code is reduced to success or MORIX_STATUS_BAD. The list it provides is given
    // back through FC_FreeSCMRStatisticsList.
    return GetSCMRStatistics(d, list) == 0 ? MORIX_SUCCESS : MORIX_STATUS_BAD;
}

MorixStatus FC_FreeSCMRStatisticsList(MORIX_SANCONGTMGMTV2* list) {
    if (list == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // No device access is taken, because the call works on the caller's list and not on the device
    // list.
    FreeScmrStatsList(list);
    return MORIX_SUCCESS;
}

MorixStatus FC_SANCongMgmtResetStatistics(const MORIX_SDMDevice* device) {
    const SharedDeviceAccess access;
    SDMDevice* d = physical_port(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    return map_status(kCongestionResetMap, static_cast<std::uint32_t>(SANCongMgmtResetStatistics(d)));
}

MorixStatus FC_GetSCMRProfile(const MORIX_SDMDevice* device, CoreScmrProfileInfo* profile) {
    return profile_operation("FC_GetSCMRProfile", CoreGetSCMRProfile, device, profile);
}

MorixStatus FC_SetSCMRProfile(const MORIX_SDMDevice* device, CoreScmrProfileInfo* profile) {
    return profile_operation("FC_SetSCMRProfile", CoreSetSCMRProfile, device, profile);
}

std::uint8_t FC_IsKPLMFeatureEnabled(const MORIX_SDMDevice* device, std::uint8_t* enabled) {
    // Keeps the distinction that profile_port makes: a null device argument answers
    // MORIX_STATUS_NO_COMPATIBLE_DEVICE, while a port that is not found or is virtual answers
    // MORIX_STATUS_INVALID_ARGUMENT.
    if (device == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_IsKPLMFeatureEnabled: pDevice is NULL");
        return MORIX_STATUS_NO_COMPATIBLE_DEVICE;
    }
    if (enabled == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    SDMDevice* d = physical_port(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *enabled = CoreIsKPLMFeatureEnabled(d) == 1 ? 1 : 0;
    // Logs the value already reduced to 0 or 1. A core answer other than 1 was stored as 0, so an
    // error code from the core shows up here as disabled.
    LogDebug(__FILE__, __LINE__, "FC_IsKPLMFeatureEnabled: Current KPLM state = %u", *enabled);
    return MORIX_SUCCESS;
}

}  // namespace morix::api::fc

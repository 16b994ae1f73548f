// The driver channel's callbacks: one enum of every callback id of the FC
// and converged interfaces, and the record size each callback declares.
// A record type names its callback (`kCallback`, or `kCallbacks` for a
// record several callbacks share) and `call_driver` checks its size here.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace bk {

enum class Interface { fc, cna };

enum CallbackId : std::uint32_t {
    // FC interface, ids 16 to 80.
    kCbHbaCount = 16,
    kCbHostNo = 17,
    kCbHbaNode = 18,
    kCbHbaPort = 19,
    kCbHbaChip = 20,
    kCbReadFlash = 21,
    kCbWriteFlash = 22,
    kCbReadNvram = 23,
    kCbWriteNvram = 24,
    kCbReadVpd = 25,
    kCbWriteVpd = 26,
    kCbResetFw = 27,
    kCbFcpPrio = 28,
    kCbI2cOp = 29,
    kCbScsiPassThru = 30,
    kCbFwDumpOp = 31,
    kCbMsIocbPassthru = 32,
    kCbDiscPort = 33,
    kCbDiscTarget = 34,
    kCbAenReg = 35,
    kCbAenGet = 36,
    kCbGetStats = 37,
    kCbSendLoopback = 38,
    kCbGetBoardTemp = 39,
    kCbGetSerdesParams = 40,
    kCbGetFcetDump = 41,
    kCbBeacon = 42,
    kCbPortSummary = 43,
    kCbQueryDriver = 44,
    kCbQueryFw = 45,
    kCbTgtLunData = 46,
    kCbWwpnToScsiAddr = 47,
    kCbSendElsRnid = 48,
    kCbSetRnidParams = 49,
    kCbGetVportList = 50,
    kCbUpdatePortParam = 51,
    kCbHostSideQos = 52,
    kCbGetRnidParams = 53,
    kCbSerdesReg = 54,
    kCbHbaPortEx = 55,
    kCbQosConfig = 56,
    kCbHbaNodeEx = 57,
    kCbFlashUpdateCaps = 58,
    kCbBbcrData = 59,
    kCbPrivStats = 60,
    kCbResetStats = 61,
    kCbDportDiag = 62,
    kCbPrivStatsEx = 63,
    kCbSetLunQos = 64,
    kCbGetLunQos = 65,
    kCbGetLunQosEnable = 66,
    kCbActiveRegions = 67,
    kCbScmPort = 68,
    kCbScmTarget = 69,
    kCbLockdownInfo = 70,
    kCbScmPortV2 = 71,
    kCbScmTargetV2 = 72,
    kCbScmHostConfig = 73,
    kCbNvmeCtrlNums = 74,
    kCbNvmeQueueIds = 75,
    kCbNvmePassThru = 76,
    kCbMbxPassthru = 77,
    kCbSecurePortInfo = 78,
    kCbDportDiagV2 = 79,
    kCbNvmeHostInfo = 80,
    // Converged interface, ids 16 to 20.
    kCnaCbQueryPort = 16,
    kCnaCbAdapterVersions = 17,
    kCnaCbDcbxParam = 18,
    kCnaCbXgmacStats = 19,
    kCnaCbSerdesRegEx = 20,
};

struct CallbackSize {
    CallbackId id;
    std::uint32_t size;
};

// Record size of every callback of the FC interface, in id order.
inline constexpr std::array<CallbackSize, 65> kFcCallbackSizes{{
    {kCbHbaCount, 12},
    {kCbHostNo, 20},
    {kCbHbaNode, 812},
    {kCbHbaPort, 62},
    {kCbHbaChip, 76},
    {kCbReadFlash, 2097196},
    {kCbWriteFlash, 2097196},
    {kCbReadNvram, 4116},
    {kCbWriteNvram, 4116},
    {kCbReadVpd, 4116},
    {kCbWriteVpd, 4116},
    {kCbResetFw, 16},
    {kCbFcpPrio, 32792},
    {kCbI2cOp, 88},
    {kCbScsiPassThru, 262528},
    {kCbFwDumpOp, 262172},
    {kCbMsIocbPassthru, 262196},
    {kCbDiscPort, 80},
    {kCbDiscTarget, 80},
    {kCbAenReg, 20},
    {kCbAenGet, 262158},
    {kCbGetStats, 140},
    {kCbSendLoopback, 131123},
    {kCbGetBoardTemp, 76},
    {kCbGetSerdesParams, 4108},
    {kCbGetFcetDump, 262160},
    {kCbBeacon, 36},
    {kCbPortSummary, 262168},
    {kCbQueryDriver, 210},
    {kCbQueryFw, 210},
    {kCbTgtLunData, 1058832},
    {kCbWwpnToScsiAddr, 26},
    {kCbSendElsRnid, 164},
    {kCbSetRnidParams, 96},
    {kCbGetVportList, 8212},
    {kCbUpdatePortParam, 38},
    {kCbHostSideQos, 100},
    {kCbGetRnidParams, 64},
    {kCbSerdesReg, 18},
    {kCbHbaPortEx, 76},
    {kCbQosConfig, 262168},
    {kCbHbaNodeEx, 140},
    {kCbFlashUpdateCaps, 48},
    {kCbBbcrData, 28},
    {kCbPrivStats, 524},
    {kCbResetStats, 12},
    {kCbDportDiag, 86},
    {kCbPrivStatsEx, 528},
    {kCbSetLunQos, 284},
    {kCbGetLunQos, 284},
    {kCbGetLunQosEnable, 13},
    {kCbActiveRegions, 49},
    {kCbScmPort, 204},
    {kCbScmTarget, 268},
    {kCbLockdownInfo, 76},
    {kCbScmPortV2, 292},
    {kCbScmTargetV2, 284},
    {kCbScmHostConfig, 36},
    {kCbNvmeCtrlNums, 131372},
    {kCbNvmeQueueIds, 8492},
    {kCbNvmePassThru, 262516},
    {kCbMbxPassthru, 208},
    {kCbSecurePortInfo, 262262},
    {kCbDportDiagV2, 1158},
    {kCbNvmeHostInfo, 524},
}};

// The converged interface, in id order.
inline constexpr std::array<CallbackSize, 5> kCnaCallbackSizes{{
    {kCnaCbQueryPort, 140},
    {kCnaCbAdapterVersions, 92},
    {kCnaCbDcbxParam, 4108},
    {kCnaCbXgmacStats, 4108},
    {kCnaCbSerdesRegEx, 22},
}};

namespace detail {
template <std::size_t N>
constexpr bool ids_from_16(const std::array<CallbackSize, N>& sizes) {
    for (std::size_t i = 0; i < N; ++i)
        if (sizes[i].id != 16 + i) return false;
    return true;
}
}  // namespace detail
static_assert(detail::ids_from_16(kFcCallbackSizes) && detail::ids_from_16(kCnaCallbackSizes));

// The record size a callback declares to the channel.
constexpr std::uint32_t callback_size(Interface iface, CallbackId id) {
    return iface == Interface::fc ? kFcCallbackSizes[id - 16].size : kCnaCallbackSizes[id - 16].size;
}

// The interface a record's callback belongs to: FC unless the record names
// another with a `kInterface` member.
template <class Record>
constexpr Interface interface_of() {
    if constexpr (requires { Record::kInterface; })
        return Record::kInterface;
    else
        return Interface::fc;
}

// A record of one callback, and a record several callbacks share.
template <class Record>
concept OneCallback = requires {
    { Record::kCallback } -> std::convertible_to<CallbackId>;
};
template <class Record>
concept SharedCallbacks = requires {
    Record::kCallbacks.size();
};

// Whether `id` is one of the callbacks a shared record serves.
template <SharedCallbacks Record>
consteval bool serves_callback(CallbackId id) {
    for (const CallbackId served : Record::kCallbacks)
        if (served == id) return true;
    return false;
}

// Whether a record is the size its callbacks declare to the channel.
template <class Record>
consteval bool fits_channel() {
    if constexpr (OneCallback<Record>) {
        return sizeof(Record) == callback_size(interface_of<Record>(), Record::kCallback);
    } else {
        for (const CallbackId id : Record::kCallbacks)
            if (sizeof(Record) != callback_size(interface_of<Record>(), id)) return false;
        return true;
    }
}

}  // namespace bk

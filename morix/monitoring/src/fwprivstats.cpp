// One reading of a port's firmware private statistics. Readings of one port
// are spaced: a second one within the same second first waits the
// configured polling interval, as the other readers of the device record's
// last poll time do.
#include "morix/fwprivstats.h"

#include "brenik/timeseam.h"
#include "morix/chiptype.h"
#include "morix/coreels.h"
#include "morix/hba.h"
#include "morix/logmessage.h"
#include "morix/ossimpl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr std::uint32_t kRead = 0;

constexpr std::array<CoreYdqType, 2> kPrivateStatsChips = {25, 27};

struct LoggedWord {
    std::uint32_t word;
    const char* line;
};
constexpr std::array<LoggedWord, 6> kLoggedWords = {{
    {FW_PRIV_STATS_RCVD_CREDIT_LOST, " GetAdapterFwPrivateStatsData:  SyStatFpmRcvdBufCrLostDrv=0x%x"},
    {FW_PRIV_STATS_XMIT_CREDIT_LOST, " GetAdapterFwPrivateStatsData:  SyStatFpmXmitCrLostDrv=0x%x"},
    {FW_PRIV_STATS_FEC_CORR_ERR, " GetAdapterFwPrivateStatsData:  SyStatFECCorrErr=0x%x"},
    {FW_PRIV_STATS_FEC_UNCORR_ERR, " GetAdapterFwPrivateStatsData:  SyStatFECUncorrErr=0x%x"},
    {FW_PRIV_STATS_PROTOCOL_ERR, " GetAdapterFwPrivateStatsData:  SyStatProtocolErr=0x%x"},
    {FW_PRIV_STATS_ELS_PROTO_ERR, " GetAdapterFwPrivateStatsData:  SyStatELSProtoErr=0x%x"},
}};

using Record = std::array<std::uint8_t, FW_PRIV_STATS_SIZE>;

// A reading in the same second as the device's previous one waits the
// polling interval first. The stored time is compared as the signed 32-bit
// value it was written from.
void space_from_last_reading(const SDMDevice& device, std::int64_t now) {
    const auto last = static_cast<std::int64_t>(static_cast<std::int32_t>(device.LastPollTime));
    if (last != now) return;
    std::array<char, USER_HBA_STAT_VALUE_SIZE> text{};
    const int interval = GetStatisticsUserConfig("SetRate", text.data());
    if (interval > 0) OSSSleep(static_cast<std::uint32_t>(interval));
}

std::uint32_t finish(std::uint32_t status) {
    TUVOLogMessage(kDebug, " GetAdapterFwPrivateStatsData:  returns %d", static_cast<int>(status));
    return status;
}

}  // namespace

extern "C" {

uint32_t GetAdapterFwPrivateStatsData(SDMDevice* device, uint8_t* buffer, uint32_t size) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const CoreYdqType chip = CoreGetYDQType(device);
    if (std::find(kPrivateStatsChips.begin(), kPrivateStatsChips.end(), chip) == kPrivateStatsChips.end())
        return finish(MORIX_TOOL_PORT_NOT_SUPPORTED);

    Record record{};
    const std::int64_t now = brenik::timeseam::now();
    space_from_last_reading(*device, now);
    if (CoreGetAdapterFwPrivateStatsData(device, record.data(), FW_PRIV_STATS_SIZE) != 0)
        return finish(MORIX_PRIV_STATS_READ_FAILED);

    device->LastPollTime = static_cast<std::uint32_t>(now);
    for (const LoggedWord& logged : kLoggedWords)
        TUVOLogMessage(kDebug, logged.line, FwPrivStatsWord(record.data(), logged.word));
    // Never more than the caller said its buffer holds.
    if (buffer != nullptr) std::memcpy(buffer, record.data(), std::min<std::uint32_t>(size, FW_PRIV_STATS_SIZE));
    return finish(kRead);
}

}  // extern "C"

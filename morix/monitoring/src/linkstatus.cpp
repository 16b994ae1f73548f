// Resets of a port's firmware counters through the driver's extended
// private statistics request, whose option word names the group to clear.
#include "morix/linkstatus.h"

#include "morix/logmessage.h"
#include "morix_boundary.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_stats.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr std::uint32_t kReset = 0;

// The request reads the whole record; what it reads is not kept.
constexpr std::size_t kRecordSize = 512;

}  // namespace

extern "C" {

uint32_t ResetFwPrivStatsCounters(SDMDevice* device, uint32_t option) {
    TUVOLogMessage(kDebug, "ResetFwPrivStatsCounters:  Enter...");
    const uint32_t status = morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        std::vector<std::uint8_t> record(kRecordSize);
        const SDStatusCode sd = SDGetPrivStatsEx(device->DeviceHandle, 0, record.data(),
                                                 static_cast<SD_UINT32>(record.size()), static_cast<SD_UINT16>(option));
        TUVOLogMessage(kDebug, "ResetFwPrivStatsCounters: SDGetPrivStatsEx() return 0x%x(%s)", sd,
                       SDGetErrorString(sd));
        return sd == SD_ERR_NONE ? kReset : MORIX_PRIV_STATS_RESET_FAILED;
    });
    TUVOLogMessage(kDebug, "ResetFwPrivStatsCounters:  Return %d", static_cast<int>(status));
    return status;
}

}  // extern "C"

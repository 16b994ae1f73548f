// The iSCSI boot mode of a converged port, read from the port's block of
// the iSCSI parameters region.
#include "morix/iscsiconfigs.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"

#include "brenik/byteorder.h"
#include "morix_boundary.h"

#include <cstdint>
#include <vector>

namespace {

constexpr CoreYdqType kLastChipWithoutIscsi = 15;
constexpr uint8_t kOutOfRangeMode = 0xFF;
constexpr uint16_t kOutOfRangeFlags = 0xFF00;
constexpr uint8_t kHighestMode = 4;

uint32_t finish(uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetiSCSIBootConfigInfo:  exit %u", status);
    return status;
}

}  // namespace

extern "C" {

uint32_t GetiSCSIBootConfigInfo(SDMDevice* device, uint8_t* mode) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetiSCSIBootConfigInfo: Enter...");
    if (device == nullptr || mode == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (CoreGetYDQType(device) <= kLastChipWithoutIscsi || isFCoECNA(device) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Error unsupported HBA!");
        return finish(ISCSI_UNSUPPORTED_HBA);
    }
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, ISCSI_PARAMETERS_REGION, &size); status != 0)
        return finish(status);
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t {
            std::vector<uint8_t> region(size);
            uint32_t capacity = size;
            if (const uint32_t status =
                    GetOptionROMRegionData(device, region.data(), ISCSI_PARAMETERS_REGION, &capacity);
                status != 0)
                return finish(status);

            uint16_t flags = kOutOfRangeFlags;
            uint8_t found = kOutOfRangeMode;
            const int port = GetPortIndex(device);
            if (port >= 1 && port <= 4) {
                const uint32_t offset = ISCSI_FLAGS_OFFSET + ISCSI_PORT_BLOCK_SIZE * static_cast<uint32_t>(port - 1);
                // The region may be shorter than its layout; a word it does not hold
                // is no mode at all.
                if (static_cast<uint64_t>(offset) + 2 > region.size()) {
                    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                                   "GetiSCSIBootConfigInfo: region 0x%x of %zu bytes has no word at %u",
                                   ISCSI_PARAMETERS_REGION, region.size(), offset);
                    return finish(ISCSI_REGION_TOO_SHORT);
                }
                flags = brenik::le::load16(region.data() + offset);
                found = static_cast<uint8_t>(flags >> 8);
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetiSCSIBootConfigInfo: ISCSIFlags = 0x%4.4x ISCSIMode = 0x%x",
                               static_cast<unsigned>(flags), static_cast<unsigned>(found));
                if (found > kHighestMode) {
                    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                                   "GetiSCSIBootConfigInfo: Invalid mode  pBootInfo->ISCSIFlags = 0x%4.4x",
                                   static_cast<unsigned>(flags));
                    found = kHighestMode;
                }
            } else {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetiSCSIBootConfigInfo: physicalPort value out of range 1..4");
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetiSCSIBootConfigInfo: ISCSIFlags = 0x%4.4x ISCSIMode = 0x%x",
                               static_cast<unsigned>(flags), static_cast<unsigned>(found));
            }
            *mode = found;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetiSCSIBootConfigInfo: mode = %u", static_cast<unsigned>(found));
            return finish(0);
        },
        [] { return finish(MORIX_TOOL_OUT_OF_MEMORY); });
}

}  // extern "C"

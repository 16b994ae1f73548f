/* Whether a usable optical transceiver (SFP) is plugged into a port and
 * whether its link is up. */
#ifndef MORIX_SFPCHECK_H
#define MORIX_SFPCHECK_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the check: 0 a usable transceiver (or none reported as not
 * applicable); 8 no device, the port property unreadable or an unknown
 * transceiver state; else the transceiver problem. */
#define SFP_CHECK_OK 0u
#define SFP_CHECK_NO_DEVICE 8u
#define SFP_NOT_PRESENT 411u
#define SFP_4G_RATE_MISMATCH 412u
#define SFP_8G_RATE_MISMATCH 413u
#define SFP_VENDOR_VALIDATION_FAILED 414u
#define SFP_SPEED_VALIDATION_FAILED 415u
#define SFP_ACCESS_ERROR 416u

/* One port: reads its port property afresh into the record and shows the
 * identity block, the transceiver state and the link status. With XML
 * output on, the whole check is the XML report's, with the two flags. */
MORIX_EXPORT uint32_t CheckAdapterSFPModule(SDMDevice *device, int32_t withMainHeader, int32_t withHbaHeader);
/* Every physical port of the tool device list: 0 when all gave 0, else the
 * last non-zero result; 8 without a device list. */
MORIX_EXPORT uint32_t CheckAllAdaptersSFPModule(int32_t withMainHeader, int32_t withHbaHeader);

#ifdef __cplusplus
}

#include <string>
#include <string_view>
#include <vector>

namespace morix {

// The transceiver and link status of a port, from its port property's link
// words, its device status word and its chip type alone.
struct SfpStatus {
    // Empty when the transceiver state is not one the check knows (no
    // transceiver line then).
    std::string_view transceiver;
    uint32_t result = SFP_CHECK_NO_DEVICE;
    std::string_view link;  // "Link Down", "Online" or "Online (FEC)"
};

SfpStatus sfp_status(uint16_t linkState2, uint16_t linkState3, uint8_t portState, uint32_t deviceStatusFlags,
                     uint8_t chipType);

// The console lines of the status (the transceiver line only when there is
// a text), each ending with a line feed.
std::vector<std::string> sfp_status_lines(const SfpStatus &status);

// Reads the port property afresh into the record and logs its link words
// under `caller`; false, the record untouched, when the read fails.
bool refresh_sfp_port_property(SDMDevice &device, const char *caller);

}  // namespace morix
#endif

#endif

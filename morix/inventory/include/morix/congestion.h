/* A port's SAN congestion state, virtual lane and I/O throttling as
 * console views: the full congestion view, the congestion block of the
 * general adapter information, and the virtual lane and I/O throttling
 * lines. Each view refreshes the record's port property from the driver
 * before it formats; a failed refresh keeps the property the record has. */
#ifndef MORIX_CONGESTION_H
#define MORIX_CONGESTION_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tool results of the views. */
#define CONGESTION_SHOWN 0
#define CONGESTION_NOT_SUPPORTED 7
#define CONGESTION_NO_ADAPTER MORIX_TOOL_ADAPTER_NOT_FOUND
#define CONGESTION_DISABLED 267

/* The full view of one port: identity, congestion state, fabric
 * connection, then the I/O throttling and virtual lane lines. 0 shown; 7
 * when the adapter has no congestion management; 267 when the KPLM switch
 * is off; 8 for no device. In XML mode, the XML emitter's result. */
MORIX_EXPORT int DisplayAdapterSanCongMgmtStatus(SDMDevice *device);
/* The congestion block of the general adapter information ("N/A" lines
 * when the adapter has no congestion management). Always 8; `reserved` is
 * not used. */
MORIX_EXPORT int DisplayAdapterSCMInfo(SDMDevice *device, uint32_t reserved);
/* The "Virtual Lane" line: 0 shown; 267 when the adapter or driver lacks
 * virtual lanes ("N/A"); 8 for no device. `reserved` is not used. */
MORIX_EXPORT int DisplayAdapterVirtualLaneStatus(SDMDevice *device, uint32_t reserved);
/* The "I/O Throttling" line: 0 shown; 267 when the adapter lacks it ("N/A")
 * or the driver does ("None"); 8 for no device. `reserved` is not used. */
MORIX_EXPORT int DisplayAdapterIOThrottlingStatus(SDMDevice *device, uint32_t reserved);

#ifdef __cplusplus
}

#include <string>
#include <string_view>
#include <vector>

namespace morix {

/* Value texts of the port property's congestion fields; the console views
 * and the XML report share them. */
const char *congestion_link_event_type_text(uint16_t value);
const char *congestion_delivery_reason_text(uint16_t value);
const char *congestion_event_type_text(uint16_t value);
const char *congestion_severity_text(uint8_t value);
const char *congestion_current_state_text(uint8_t value);
const char *congestion_fabric_connection_text(uint8_t flags);
const char *congestion_virtual_lane_text(uint8_t mode);
const char *congestion_io_throttling_text(uint8_t value);
const char *congestion_yes_no_text(uint8_t value);
/* One text per set bit of ScmCurrentEvents, lowest bit first; "None" alone
 * when no known bit is set. */
std::vector<const char *> congestion_current_event_texts(uint16_t events);

/* One console line: the label padded to 31 characters, ": ", the value. */
std::string congestion_line(std::string_view label, std::string_view value);

/* The congestion state lines of a port property: the second interface's
 * five lines when `v2`, else the event notification lines of the first. */
std::vector<std::string> congestion_state_lines(const DEVICEPORTPROPERTY &property, bool v2);

/* The congestion block of the general adapter information for an adapter
 * with congestion management, from the property, the fabric connection
 * flags and the driver's interface (`v2`): the state lines when the flags
 * are not 0, else the "Unknown"/"N/A" lines; then the fabric connection
 * line. Pure: any property bytes give bounded lines. */
std::vector<std::string> congestion_block_lines(const DEVICEPORTPROPERTY &property, uint8_t fabric_flags, bool v2);

/* The same block for an adapter without congestion management. */
std::vector<std::string> congestion_unsupported_block_lines();

}  // namespace morix
#endif

#endif

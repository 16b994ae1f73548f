/* The C++ side of "morix/congestion.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_CONGESTION_INTERNAL_H
#define MORIX_CONGESTION_INTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "morix/congestion.h"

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

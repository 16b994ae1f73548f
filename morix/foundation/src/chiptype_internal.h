/* The C++ side of "morix/chiptype.h": queries of the device table that the
 * library's own subsystems share, kept out of the exported interface. */
#ifndef MORIX_CHIPTYPE_INTERNAL_H
#define MORIX_CHIPTYPE_INTERNAL_H

#include <cstdint>

namespace morix {

// True when physical ports of this PCI device id take part in virtual-port QoS.
bool qos_capable_device(std::uint16_t device_id);

}  // namespace morix

#endif

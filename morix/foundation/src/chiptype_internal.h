/* The C++ side of "morix/chiptype.h": queries of the device table that the
 * library's own subsystems share, kept out of the exported interface. */
#ifndef MORIX_CHIPTYPE_INTERNAL_H
#define MORIX_CHIPTYPE_INTERNAL_H

#include <cstdint>

namespace morix {

// True when physical ports of this PCI device id take part in virtual-port QoS.
bool qos_capable_device(std::uint16_t device_id);

// The unified API's adapter function type (its adapters' AdapterType) of a
// PCI device id: 6 for an id its table does not list.
std::uint32_t adapter_function_type(std::uint16_t device_id);

// The unified API's own chip type of a PCI device id: the tool core's,
// except that its table lists fewer ids (12 for the others).
std::uint8_t api_chip_type(std::uint16_t device_id);

// The unified API's NIC adapter family of the PCI device id the NIC library
// reports for an adapter (the K4 family is told by the adapter's
// properties, not by this list).
enum class NicFamily { other, k4x, wenna, drusa };
NicFamily nic_family(std::uint16_t device_id);

}  // namespace morix

#endif

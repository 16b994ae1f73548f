// The iSCSI port class (BrenikiSCSI_Port): one instance per iSCSI function
// (protocol entry of type 3) of the adapter tree, keyed by the identifier
// text of its iSCSI view, with what the iSCSI operations of the unified API
// report about it. The unified API of this system builds no such entries,
// so on it the class has no instances.
#pragma once

#include "cmpiwrap/broker.h"
#include "nic_class_pattern.h"

#include <cstdint>
#include <span>

// Six MAC bytes as "XX:XX:XX:XX:XX:XX", in a buffer of its own (not
// MACAddressToString's) that the next call overwrites.
const char* MACAddressToString2(std::span<const std::uint8_t, 6> address);

CLASS_READ_HANDLER_DECLARATIONS(iSCSI_Port)

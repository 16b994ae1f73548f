// What the device database's own files share beyond the C API.
#pragma once

#include "morix/sdmdevice.h"

namespace morix::inventory {

// Node name and port name.
bool same_names(const SDMDevice& a, const SDMDevice& b);
// A port's identity: node name, port name and port id.
bool same_port(const SDMDevice& a, const SDMDevice& b);

}  // namespace morix::inventory

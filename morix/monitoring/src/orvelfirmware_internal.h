// What the engine's general information shares with its XML report: the
// host name and the running firmware as both show them.
#pragma once

#include "morix/sdmdevice.h"

#include <optional>
#include <string>

namespace morix::monitoring {

// The host's name; "Unknown" when the host information cannot be had.
std::string engine_host_name();

// The firmware the port's engine runs: "%u.%u.%u (Golden)" or
// "%u.%u.%u (Operational)", "N/A" when the engine does not tell it;
// nothing when the version request cannot be allocated.
std::optional<std::string> running_engine_firmware(SDMDevice &device);

}  // namespace morix::monitoring

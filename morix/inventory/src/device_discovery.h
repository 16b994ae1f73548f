// Adapter discovery's probe loop over a given opener: production opens with
// SDOpenDevice, tests with an opener that scripts what an instance answers.
#pragma once

#include "bksdm/sd_types.h"

#include <cstdint>
#include <functional>

namespace morix::inventory {

// Opens SD instance `instance` into `handle`, answering as SDOpenDevice.
using InstanceOpener = std::function<SDStatusCode(std::uint32_t instance, int* handle)>;

// CoreInitializeDevices with `open` in place of SDOpenDevice.
int initialize_devices(const InstanceOpener& open);

}  // namespace morix::inventory

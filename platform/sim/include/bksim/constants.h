// Values the simulated driver and the library must agree on.
#pragma once

#include <cstdint>

namespace bksim {

// The application identifier by which the driver's port-security query
// (callback 78) recognises the management library; other values are refused.
inline constexpr std::int32_t kSecurePortAppVid = 0x424B5344;

}  // namespace bksim

// The provider's own version, as its clients and the tool identity see it.
#pragma once

namespace provider {

inline constexpr const char* kInstrumentationVersion = "1.7.40";

}  // namespace provider

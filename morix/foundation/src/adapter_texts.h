// The adapter-lookup texts nearly every command prints, kept in one place so
// that every display, report and XML status says them alike.
#pragma once

namespace morix {

// No adapter the tool can manage is in the host.
inline constexpr char kNoAdaptersText[] = "No compatible HBA(s) found in current system !";
// The adapter a command named is not in the host.
inline constexpr char kAdapterNotFoundText[] = "Adapter not found!";

}  // namespace morix

// What the transceiver displays and their tests share of the digital
// diagnostic values beyond the public accessors.
#pragma once

#include <cstdint>

namespace morix::diag {

// A0h byte 92, the transceiver's diagnostic monitoring type: bit 6 the
// readings are monitored, bit 4 they are raw counts that slope and offset
// calibrate (an externally calibrated transceiver).
inline constexpr char kDiagMonitoringLabel[] = "Diag Monitoring Type:";
inline constexpr std::uint32_t kDiagnosticsImplemented = 0x40;
inline constexpr std::uint32_t kExternallyCalibrated = 0x10;

// Empties the library's calculation record, as before the first
// calculation (tests start from it).
void reset_dmi_calculation();

}  // namespace morix::diag

// The C++ side of "morix/dportresult.h": what the D-Port display and its
// XML report read the same way from a run's record.
#pragma once

#include <array>
#include <cstdint>

namespace morix::diag {

// The text of a result code in a buffer of the display's 20 bytes, by
// GetDportTestResult: it sets g_iDiagResult on the way.
std::array<char, 20> dport_result_text(std::uint8_t code);

// The message of a command the adapter refused (Mbx1 0x4005), by the
// firmware's reason in Mbx2; "D_Port diagnostics failed" for any other.
const char* dport_refusal_message(std::uint16_t mbx2);

// A reading in 0.1 microwatt units as dBm: milliwatts in single precision,
// the logarithm in double; a reading of 0 gives negative infinity.
double dport_power_dbm(std::uint16_t reading);

// The adapter's own readings: 0 stands for no reading and counts as 0 dBm.
double dport_adapter_power_dbm(std::uint16_t reading);

}  // namespace morix::diag

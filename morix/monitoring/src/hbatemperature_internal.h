// The pure steps of the temperature readings and the lock-down answer,
// apart from the driver: how a reading is judged against its thresholds,
// what a failed reading reports, which chips are read, and what a lock-down
// state answers for a kind.
#pragma once

#include "morix/hbatemperature.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_diag.h"
#include "bksdm/sd_stats.h"
#include "bksdm/sd_types.h"

#include <cstdint>

namespace morix::monitoring {

// The LowAlarm and HiAlarm options, each its leading decimal number held
// as a signed 16-bit number.
struct TemperatureThresholds {
    std::int16_t low = 0;
    std::int16_t high = 0;
};
TemperatureThresholds option_thresholds();

// What a reading reports: the temperature (0 unless read), the reading
// status and the result code.
struct TemperatureOutcome {
    std::int16_t whole = 0;
    std::int16_t fraction = 0;
    std::uint16_t temp_status = TEMPERATURE_STATUS_UNREAD;
    std::uint16_t code = TEMPERATURE_READ_FAILED;
};

// The FC library's answer `status` to a board-temperature query and the
// record it filled, judged: read, by the thresholds (the temperature taken
// as signed, below zero included); failed, by the library's status.
TemperatureOutcome judge_temperature(SDStatusCode status, const BOARD_TEMP& reading,
                                     TemperatureThresholds thresholds);

// The text of a reading status, the same on the console and in the log.
const char* temperature_status_text(std::uint16_t temp_status);

// The chips the list and on-chip readings ask: chip type 12 of the Ferrow
// family, and chip types 20 and above.
bool list_reads_temperature(const SDMDevice& device);

// The lock-down answer (0 or 1) of `kind` from the state's flags alone;
// any kind other than 0, 1 and 2 answers 0.
std::uint8_t lockdown_flags_answer(std::uint8_t kind, const SYSTEM_MPI_LOCKDOWN_INFO& state);
// The same, when the state's support bit of the kind is set; 0 otherwise.
std::uint8_t lockdown_answer(std::uint8_t kind, const SYSTEM_MPI_LOCKDOWN_INFO& state);

}  // namespace morix::monitoring

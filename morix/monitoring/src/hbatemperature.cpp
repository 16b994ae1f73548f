// The ASIC temperature of an adapter as one reading: the chip and firmware
// gates, the board-temperature query, and how a reading is judged against
// the monitor's thresholds, which the list readings share.
#include "morix/hbatemperature.h"

#include "hbatemperature_internal.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/hba.h"
#include "morix/logmessage.h"
#include "morix/supportedversion.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_diag.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kWarning = MESSAGE_TYPE_WARNING;

// Chip types up to this one have no board-temperature query at all.
constexpr CoreYdqType kLastChipWithoutQuery = 11;
// Chip types that read their temperature besides the Ferrow family.
constexpr std::array<CoreYdqType, 4> kTemperatureChips = {21, 24, 25, 27};
// The list readings ask chip type 12 of the Ferrow family and every chip
// type from this one on.
constexpr CoreYdqType kFerrowChip = 12;
constexpr CoreYdqType kFirstListChip = 20;

// The FC library's status of a failed firmware mailbox command.
constexpr SDStatusCode kMailboxFailed = 0x2000006Fu;

// What the firmware mailbox answered, as the reading's status and result.
struct FailedRead {
    SDStatusCode status;
    std::uint16_t temp_status;
    std::uint16_t code;
};
constexpr std::array<FailedRead, 3> kFailedReads = {{
    {SD_ERR_NOT_SUPPORTED, TEMPERATURE_STATUS_MAILBOX_UNSUPPORTED, TEMPERATURE_MAILBOX_UNSUPPORTED},
    {kMailboxFailed, TEMPERATURE_STATUS_MAILBOX_FAILED, TEMPERATURE_MAILBOX_FAILED},
    {SD_ERR_BUFFER_TOO_SMALL, TEMPERATURE_STATUS_BUFFER_TOO_SMALL, TEMPERATURE_BUFFER_TOO_SMALL},
}};

// By reading status; any status past the table reads as unknown.
constexpr std::array<const char*, 7> kStatusTexts = {
    "Good",
    "Error (Below Min Threshold Value)",
    "Error (Exceeded Max Threshold Value)",
    "Error (Fw mailbox unsupported)",
    "Error (Fw mailbox failed)",
    "Error (Buffer too small)",
    "Error (Unable to read temperature)",
};
constexpr char kUnknownStatusText[] = "Error (Unknown)";

bool reads_temperature(const SDMDevice& device, CoreYdqType chip) {
    return isFerrowHBA(&device) != 0 ||
           std::find(kTemperatureChips.begin(), kTemperatureChips.end(), chip) != kTemperatureChips.end();
}

// The firmware version text of the node property, cleaned; the driver may
// fill the field to its last byte.
bool firmware_reads_temperature(const SDMDevice& device) {
    const auto& field = device.DeviceNodeProperty.FirmwareVersion;
    std::array<char, sizeof field + 1> text{};
    std::memcpy(text.data(), field, sizeof field);
    std::array<char, sizeof field + 2> cleaned{};
    CleanStr(text.data(), cleaned.data());
    return isFirmwareWithTemperatureReadSupport(cleaned.data()) != 0;
}

void write_thresholds(AdapterTemperatureRecord& record, morix::monitoring::TemperatureThresholds thresholds) {
    record.MinThreshold = thresholds.low;
    record.MaxThreshold = thresholds.high;
}

}  // namespace

namespace morix::monitoring {

TemperatureThresholds option_thresholds() {
    char value[USER_HBA_STAT_VALUE_SIZE];
    return {static_cast<std::int16_t>(GetStatisticsUserConfig("LO", value)),
            static_cast<std::int16_t>(GetStatisticsUserConfig("HI", value))};
}

TemperatureOutcome judge_temperature(SDStatusCode status, const BOARD_TEMP& reading,
                                     TemperatureThresholds thresholds) {
    TemperatureOutcome outcome;
    if (status != SD_ERR_NONE) {
        const auto* found = std::find_if(kFailedReads.begin(), kFailedReads.end(),
                                         [status](const FailedRead& row) { return row.status == status; });
        if (found != kFailedReads.end()) {
            outcome.temp_status = found->temp_status;
            outcome.code = found->code;
        }
        return outcome;
    }
    // The adapter reports two's complement: 0xFFFB is five below zero.
    outcome.whole = static_cast<std::int16_t>(reading.IntTemp);
    outcome.fraction = static_cast<std::int16_t>(reading.FracTemp);
    outcome.code = TEMPERATURE_READ_OK;
    if (outcome.whole > thresholds.high)
        outcome.temp_status = TEMPERATURE_STATUS_ABOVE_MAX;
    else if (outcome.whole < thresholds.low)
        outcome.temp_status = TEMPERATURE_STATUS_BELOW_MIN;
    else
        outcome.temp_status = TEMPERATURE_STATUS_GOOD;
    return outcome;
}

const char* temperature_status_text(std::uint16_t temp_status) {
    return temp_status < kStatusTexts.size() ? kStatusTexts[temp_status] : kUnknownStatusText;
}

bool list_reads_temperature(const SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    return (chip == kFerrowChip && isFerrowHBA(&device) != 0) || chip >= kFirstListChip;
}

}  // namespace morix::monitoring

extern "C" {

uint32_t GetAdapterAsicBoardTemperature(const SDMDevice* device, AdapterTemperatureRecord* record) {
    if (device == nullptr) return TEMPERATURE_NO_DEVICE;
    const CoreYdqType chip = CoreGetYDQType(device);
    if (chip <= kLastChipWithoutQuery) return TEMPERATURE_NO_DEVICE;
    // The provider publishes the record whatever the answer: it says what
    // the thresholds were and why there is no reading.
    const morix::monitoring::TemperatureThresholds thresholds = morix::monitoring::option_thresholds();
    if (!reads_temperature(*device, chip)) {
        if (record != nullptr) {
            record->Status = TEMPERATURE_READ_FAILED;
            record->TempStatus = TEMPERATURE_STATUS_UNKNOWN;
            write_thresholds(*record, thresholds);
        }
        return TEMPERATURE_CHIP_NOT_SUPPORTED;
    }
    // Every caller hands a record; without one there is nowhere to put a
    // reading, so the adapter is not asked.
    if (record == nullptr) return TEMPERATURE_NO_DEVICE;

    BOARD_TEMP reading{};
    const SDStatusCode status = firmware_reads_temperature(*device)
                                    ? SDGetBoardTemp(device->DeviceHandle, 0, &reading, sizeof reading)
                                    : kMailboxFailed;
    TUVOLogMessage(kWarning, "GetAdapterAsicBoardTemperature: SDGetBoardTemp() return 0x%x (%s)", status,
                   SDGetErrorString(status));
    const morix::monitoring::TemperatureOutcome outcome =
        morix::monitoring::judge_temperature(status, reading, thresholds);
    if (outcome.code == TEMPERATURE_READ_OK) {
        record->IntTemp = outcome.whole;
        record->FracTemp = outcome.fraction;
    }
    record->TempStatus = outcome.temp_status;
    write_thresholds(*record, thresholds);
    record->Status = outcome.code;
    return outcome.code;
}

}  // extern "C"

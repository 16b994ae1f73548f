// The ASIC temperature of an adapter as one reading: the chip and firmware
// gates, the board-temperature query and the mapping of its status onto the
// reading's result code.
#include "morix/hbatemperature.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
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

// The FC library's status of a failed firmware mailbox command.
constexpr SDStatusCode kMailboxFailed = 0x2000006Fu;

// What the firmware mailbox answered, as the reading's result code.
struct StatusCode {
    SDStatusCode status;
    uint32_t code;
};
constexpr std::array<StatusCode, 4> kReadResults = {{
    {SD_ERR_NONE, TEMPERATURE_READ_OK},
    {SD_ERR_NOT_SUPPORTED, TEMPERATURE_MAILBOX_UNSUPPORTED},
    {kMailboxFailed, TEMPERATURE_MAILBOX_FAILED},
    {SD_ERR_BUFFER_TOO_SMALL, TEMPERATURE_BUFFER_TOO_SMALL},
}};

uint32_t result_of(SDStatusCode status) {
    const auto* found = std::find_if(kReadResults.begin(), kReadResults.end(),
                                     [status](const StatusCode& row) { return row.status == status; });
    return found != kReadResults.end() ? found->code : TEMPERATURE_READ_FAILED;
}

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

}  // namespace

extern "C" {

uint32_t GetAdapterAsicBoardTemperature(const SDMDevice* device, AdapterTemperatureRecord* record) {
    if (device == nullptr) return TEMPERATURE_NO_DEVICE;
    const CoreYdqType chip = CoreGetYDQType(device);
    if (chip <= kLastChipWithoutQuery) return TEMPERATURE_NO_DEVICE;
    if (!reads_temperature(*device, chip)) {
        if (record != nullptr) {
            record->Status = TEMPERATURE_READ_FAILED;
            record->TempStatus = TEMPERATURE_STATUS_UNKNOWN;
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
    const uint32_t code = result_of(status);
    if (code == TEMPERATURE_READ_OK) {
        record->IntTemp = static_cast<int16_t>(reading.IntTemp);
        record->FracTemp = static_cast<int16_t>(reading.FracTemp);
    }
    record->Status = static_cast<uint16_t>(code);
    return code;
}

}  // extern "C"

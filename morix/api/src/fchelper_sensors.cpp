// The FC back end's alarm callback table, the port beacon and the adapter's
// sensors and identities: the UUID and multi-boot image version of the I2C
// VPD, the ASIC and board temperature, and the EDC chip's versions, status
// and settings.
#include "fchelper.h"

#include "api_state.h"
#include "device_guard.h"

#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/flashadapterled.h"
#include "morix/logmessage2.h"
#include "morix/portoptions.h"

#include "bksdm/sd_port.h"
#include "brenik/timeseam.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace morix::api::fc {
namespace {

// The three words are used in both directions: FC_GetOSBeaconDefine turns a state into one, and
// FC_GetAdapterBeaconStatus compares the word it reads with them. A changed value has to serve
// both.
constexpr std::uint32_t kBeaconOn = 0x01ED0017;
constexpr std::uint32_t kBeaconOff = 0x01ED00FF;
constexpr std::uint32_t kBeaconState2 = 0x01ED0000;

// Must stay equal to the fixed extent of 128 in uuid_text, since the caller's buffer is wrapped in
// a span of that length. The digits take 32 characters and the rest stays zero.
constexpr std::uint32_t kUuidTextSize = 128;
constexpr std::uint32_t kUuidBytes = 16;
constexpr std::uint32_t kMbiBytes = 36;
constexpr std::uint32_t kEdcTextSize = 64;
// Size of the buffer handed out, of which the status reading fills only the first kEdcStatusBytes,
// that is 3 of 68.
constexpr std::uint32_t kEdcStatusSize = 68;
constexpr std::uint32_t kEdcStatusBytes = 3;

// Where each reading lies on the adapter's I2C bus.
struct I2cReading {
    std::uint16_t data_address;
    std::uint32_t length;
    // Used by the EDC readings only. The two VPD readings leave it 0, because their option depends
    // on the adapter and comes from vpd_option.
    std::uint16_t option;
};
constexpr std::uint16_t kVpdDevice = 0xA0;
constexpr std::uint16_t kFerrowVpdOption = 0x2000;
constexpr std::uint16_t kVpdOption = 0x1000;
constexpr I2cReading kUuid{159, kUuidBytes, 0};
constexpr I2cReading kMbi{1030, kMbiBytes, 0};
// No bus address goes with the EDC readings: the caller supplies it as edc_address, while the VPD
// readings use kVpdDevice.
constexpr I2cReading kEdcVersionB{0x37, 2, 0xC000};
constexpr I2cReading kEdcVersionA{0x01, 2, 0xC000};
constexpr I2cReading kEdcStatus{0x00, kEdcStatusBytes, 0x8000};

// The tool's codes of the EDC operations.
constexpr MorixStatus kEdcVirtualPort = 286;
constexpr MorixStatus kEdcNotSupported = 434;
constexpr MorixStatus kEdcErrorCount = 435;
constexpr MorixStatus kEdcVersionUnread = 439;
constexpr MorixStatus kEdcStatusUnread = 440;

// The option is a parameter of its own and r.option is not looked at, so a caller has to pass it
// even for the readings that carry one. `into` must have room for r.length bytes. The exit word is
// required by the call and dropped.
SDStatusCode read_i2c(int handle, std::uint16_t device_address, const I2cReading& r, std::uint8_t* into,
                      std::uint16_t option) {
    SD_UINT16 exit_word = 0;
    return SDReadSFPData(handle, 0, device_address, into, r.length, r.data_address, option, &exit_word);
}

bool has_i2c_vpd(const SDMDevice& d) { return isFerrowHBA(&d) != 0 || CoreGetYDQ16GbOstlinType(&d) != 0; }
// Meant for adapters that has_i2c_vpd accepts. The Ferrow test decides, so an adapter that passes
// both tests of has_i2c_vpd gets kFerrowVpdOption.
std::uint16_t vpd_option(const SDMDevice& d) { return isFerrowHBA(&d) != 0 ? kFerrowVpdOption : kVpdOption; }

// The refusals of the I2C VPD readings, before anything is allocated.
std::optional<MorixStatus> vpd_refusal(const SDMDevice* d) {
    // Asked first, so a virtual port is reported as such even when its adapter has no such VPD. A
    // missing record falls through to the next test and counts as not applicable.
    if (d != nullptr && isVirtualPortHBA(d) != 0) return MORIX_STATUS_VIRTUAL_PORT;
    if (d == nullptr || !has_i2c_vpd(*d)) return MORIX_FUNCTION_NOT_APPLICABLE;
    return std::nullopt;
}

// The refusals of the EDC readings, once their outputs are handed out.
std::optional<MorixStatus> edc_refusal(const SDMDevice* d) {
    if (d == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    // Asked before the virtual port test, the reverse of vpd_refusal. A virtual port on an adapter
    // without this support gets 434 and not 286.
    if (isVitesseEDCUpdateSupported(d) == 0) return kEdcNotSupported;
    if (isVirtualPortHBA(d) != 0) return kEdcVirtualPort;
    return std::nullopt;
}

// A caller text of `size` zero bytes handed out with its size; false (both
// outputs null and 0) when it cannot be had.
bool hand_out(char** text, std::uint32_t* size, std::uint32_t bytes, std::uint32_t room) {
    *text = reinterpret_cast<char*>(caller_buffer(room));
    *size = *text != nullptr ? bytes : 0;
    return *text != nullptr;
}

// Two lowercase hexadecimal digits per byte: the bytes 0x01 and 0x2A give "01.2a". The text must
// have room for kEdcTextSize characters, which is the limit given to snprintf.
void format_version(char* text, const std::uint8_t (&bytes)[2]) {
    std::snprintf(text, kEdcTextSize, "%02x.%02x", bytes[0], bytes[1]);
}

}  // namespace

// Converts `count` pairs of hexadecimal digits of `text` into `out` from
// *index on; false when a pair does not convert or the index passes `limit`.
bool fillHexValue(std::size_t count, std::string_view text, std::span<std::uint8_t> out, std::size_t& index,
                  std::size_t limit) {
    for (std::size_t pair = 0; pair < count; ++pair) {
        // Checked for each pair, so a text that is too short fails at the missing pair, with the
        // pairs before it already written and counted in index.
        if (text.size() < 2 * (pair + 1)) return false;
        const char* first = text.data() + 2 * pair;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        // The conversion stops at the first character that is no digit and still reports success.
        // For "1G" it gives 1 with the end after one character, so the end must be compared as
        // well.
        if (error != std::errc{} || end != first + 2) return false;
        // A pair past the end of `out` is counted but not written. The overrun shows in the last
        // line: 17 pairs into 16 bytes, starting at 0, leave index at 17 and return false.
        if (index < out.size()) out[index] = static_cast<std::uint8_t>(value);
        ++index;
    }
    return index <= limit && index <= out.size();
}

bool uuid_text(std::span<const std::uint8_t, 16> uuid, std::span<char, 128> text) {
    // Each call writes two digits and an ending zero, and the next byte's digits overwrite that
    // zero. Byte 0x0A at i = 1 puts "0A" at offsets 2 and 3. After 16 bytes the text ends at
    // offset 32.
    for (std::size_t i = 0; i < uuid.size(); ++i) std::snprintf(text.data() + 2 * i, 3, "%02X", uuid[i]);
    // The text read back must give the bytes read; a mismatch only shows
    // in the log.
    std::uint8_t check[16] = {};
    std::size_t index = 0;
    return fillHexValue(uuid.size(), std::string_view(text.data(), 2 * uuid.size()), check, index, uuid.size()) &&
           std::memcmp(check, uuid.data(), uuid.size()) == 0;
}

// ---- Alarms ----

MorixStatus FC_RegisterAlarmNotificationCallback(MorixAlarmCallback callback) {
    if (callback == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // Makes a second registration of the same callback succeed without taking another slot. The
    // whole table is searched first, since the callback may lie behind a slot that has become
    // free.
    for (std::size_t slot = 0; slot < MORIX_ALARM_SLOTS; ++slot)
        if (alarm_slot(slot).load() == callback) return MORIX_SUCCESS;
    // Two threads registering at once each claim a slot of their own.
    for (std::size_t slot = 0; slot < MORIX_ALARM_SLOTS; ++slot) {
        // Has to be set anew for each slot: a failed exchange writes the slot's content into it,
        // and the next exchange would then compare with that instead of null.
        MorixAlarmCallback empty = nullptr;
        if (alarm_slot(slot).compare_exchange_strong(empty, callback)) return MORIX_SUCCESS;
        // The failed exchange has left the slot's holder in `empty`. If another thread put in the
        // same callback since the first loop, that registration will do.
        if (empty == callback) return MORIX_SUCCESS;
    }
    return MORIX_STATUS_BAD;
}

MorixStatus FC_UnRegisterAlarmNotificationCallback(MorixAlarmCallback callback) {
    if (callback == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    for (std::size_t slot = 0; slot < MORIX_ALARM_SLOTS; ++slot) {
        // Reset on each pass for the same reason as in the registration. The exchange clears the
        // slot only if it still holds this callback, so another thread's entry can't be wiped.
        MorixAlarmCallback held = callback;
        if (alarm_slot(slot).compare_exchange_strong(held, nullptr)) return MORIX_SUCCESS;
    }
    // Reached when no slot holds the callback, so removing it a second time after one registration
    // is an error and not a success.
    return MORIX_STATUS_INVALID_ARGUMENT;
}

// ---- Beacon ----

std::uint32_t FC_GetOSBeaconDefine(std::uint32_t state) {
    // States 1 and 2 have words of their own; 0 and any other number turn the beacon off.
    if (state == 1) return kBeaconOn;
    if (state == 2) return kBeaconState2;
    return kBeaconOff;
}

MorixStatus FC_UpdateAdapterBeaconStatus(const MORIX_SDMDevice* device, std::uint32_t state) {
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    return UpdateAdapterBeacon(d, FC_GetOSBeaconDefine(state)) == 0 ? MORIX_SUCCESS : MORIX_STATUS_BAD;
}

MorixStatus FC_GetAdapterBeaconStatus(const MORIX_SDMDevice* device, std::uint32_t* state) {
    if (state == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // The word goes back to a state by the same table: 0x01ED0017 gives 1, 0x01ED0000 gives 2, and
    // any other word gives 0. On a failed read *state is left as it was.
    std::uint32_t word = 0;
    if (GetAdapterBeaconStatus(d, &word) != 0) return MORIX_STATUS_BAD;
    LogDebug(__FILE__, __LINE__, "GetAdapterBeaconStatus: Beacon status=0x%0x\n", word);
    *state = word == kBeaconOn ? 1 : word == kBeaconState2 ? 2 : 0;
    return MORIX_SUCCESS;
}

// ---- I2C VPD ----

MorixStatus FC_GetUUIDFromI2CVPD(const MORIX_SDMDevice* device, char** text, std::uint32_t* size) {
    if (device == nullptr || text == nullptr || size == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *text = nullptr;
    *size = 0;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    // Stands before the allocation, so a refused caller gets the null text and zero size set above
    // and has nothing to free.
    if (const std::optional<MorixStatus> refusal = vpd_refusal(d)) return *refusal;
    if (!hand_out(text, size, kUuidTextSize, kUuidTextSize)) return MORIX_STATUS_LIBRARY_FAILED;
    std::uint8_t uuid[kUuidBytes] = {};
    // The handle comes from the caller's copy and the option from the record, which is the one the
    // adapter tests were made on.
    const SDStatusCode status = read_i2c(static_cast<int>(device->DeviceHandle), kVpdDevice, kUuid, uuid, vpd_option(*d));
    // The text stays handed out on a failed read: it is all zeros, its size is 128, and the caller
    // owns it. The library's status is returned unmapped.
    if (status != SD_ERR_NONE) {
        LogDebug(__FILE__, __LINE__, "FC_GetUUIDFromI2CVPD(): SDReadSFPData: Failed to get VPD buffer, status=%d",
                 static_cast<int>(status));
        return status;
    }
    if (uuid_text(uuid, std::span<char, 128>(*text, kUuidTextSize)))
        LogDebug(__FILE__, __LINE__, "FC_GetUUIDFromI2CVPD(): UUID Cross check successful");
    else
        LogDebug(__FILE__, __LINE__, "FC_GetUUIDFromI2CVPD(): UUID Cross check failed");
    return status;
}

MorixStatus FC_GetMBIVersionString(const MORIX_SDMDevice* device, char** text, std::uint32_t* size) {
    if (device == nullptr || text == nullptr || size == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *text = nullptr;
    *size = 0;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (const std::optional<MorixStatus> refusal = vpd_refusal(d)) return *refusal;
    // One byte more than the version, so that the text always ends.
    if (!hand_out(text, size, kMbiBytes, kMbiBytes + 1)) return MORIX_STATUS_LIBRARY_FAILED;
    // Reads straight into the caller's text. The reading fills at most 36 of the 37 bytes, so the
    // last one stays zero and the text can be logged as a string. The size reported to the caller
    // is 36.
    const SDStatusCode status = read_i2c(static_cast<int>(device->DeviceHandle), kVpdDevice, kMbi,
                                         reinterpret_cast<std::uint8_t*>(*text), vpd_option(*d));
    if (status == SD_ERR_NONE)
        LogDebug(__FILE__, __LINE__, "FC_GetMBIVersion(): SDReadSFPData: Successfully got MBI Version =%s!", *text);
    else
        LogDebug(__FILE__, __LINE__, "FC_GetMBIVersion(): SDReadSFPData: Failed to get MBI Version, status=%d",
                 static_cast<int>(status));
    return status;
}

// ---- Sensors ----

MorixStatus FC_GetAdapterAsicBoardTemperature(const MORIX_SDMDevice* device, AdapterTemperatureRecord* record) {
    const SharedDeviceAccess access;
    // The result of the lookup and the caller's record go to the engine as they are, and its
    // status comes back unmapped. A failure adds only a log line.
    const std::uint32_t status = GetAdapterAsicBoardTemperature(GetSDMDevice(device), record);
    if (status != 0)
        LogDebug(__FILE__, __LINE__,
                 "FC_GetAdapterAsicBoardTemperature(): GetAdapterAsicBoardTemperature: Failed status=%d",
                 static_cast<int>(status));
    return status;
}

MorixStatus FC_GetAdapterEDCSettings(const MORIX_SDMDevice* device, std::uint8_t* record) {
    const SharedDeviceAccess access;
    const std::uint32_t status = GetAdapterEDCSettings(GetSDMDevice(device), record);
    if (status != 0)
        LogDebug(__FILE__, __LINE__, "FC_GetAdapterEDCSettings(): GetAdapterEDCSettings: Failed status=%d",
                 static_cast<int>(status));
    return status;
}

MorixStatus FC_GetEDCChipsetVersion(const MORIX_SDMDevice* device, std::uint16_t edc_address, char** version_a,
                                    std::uint32_t* size_a, char** version_b, std::uint32_t* size_b) {
    if (version_a == nullptr || size_a == nullptr || version_b == nullptr || size_b == nullptr)
        return MORIX_STATUS_INVALID_ARGUMENT;
    *version_a = *version_b = nullptr;
    *size_a = *size_b = 0;
    // The second text is requested only when the first was had, so at most one buffer has to be
    // given back on failure.
    if (!hand_out(version_a, size_a, kEdcTextSize, kEdcTextSize) ||
        !hand_out(version_b, size_b, kEdcTextSize, kEdcTextSize)) {
        // Covers both failures: if the first request failed, the pointer is null and free does
        // nothing. The outputs are cleared afterwards so that the caller isn't left with a freed
        // pointer.
        std::free(*version_a);
        *version_a = *version_b = nullptr;
        *size_a = *size_b = 0;
        return MORIX_STATUS_LIBRARY_FAILED;
    }
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    // Both texts are already handed out at this point, so a refused caller receives two zeroed
    // buffers with size 64 and owns them.
    if (const std::optional<MorixStatus> refusal = edc_refusal(d)) return *refusal;
    std::uint8_t bytes[2] = {};
    SDStatusCode status = read_i2c(d->DeviceHandle, edc_address, kEdcVersionB, bytes, kEdcVersionB.option);
    // Formatted before the status is looked at, so version_b has a text even after a failed read:
    // "00.00" when the read left the bytes alone. version_a then stays empty, as its read is
    // skipped.
    format_version(*version_b, bytes);
    if (status == SD_ERR_NONE) {
        // Clears the first version's bytes, so that a failed second read can't show them as
        // version_a.
        std::memset(bytes, 0, sizeof bytes);
        status = read_i2c(d->DeviceHandle, edc_address, kEdcVersionA, bytes, kEdcVersionA.option);
        format_version(*version_a, bytes);
    }
    if (status != SD_ERR_NONE) {
        LogDebug(__FILE__, __LINE__, "HBA instance %d: Failed to read Vitesse edc firmware version: error 0x%x",
                 static_cast<int>(d->DeviceNumber), static_cast<unsigned>(status));
        return kEdcVersionUnread;
    }
    LogDebug(__FILE__, __LINE__, "HBA instance %d:Read edc firmware version completed successfully.",
             static_cast<int>(d->DeviceNumber));
    return MORIX_SUCCESS;
}

MorixStatus FC_GetAdapterEDCChipsetStatus(const MORIX_SDMDevice* device, std::uint16_t edc_address,
                                          std::uint8_t** buffer, std::uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *buffer = caller_buffer(kEdcStatusSize);
    *size = *buffer != nullptr ? kEdcStatusSize : 0;
    if (*buffer == nullptr) return MORIX_STATUS_LIBRARY_FAILED;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    // As with the versions, the buffer is handed out before this test. A refusal leaves the caller
    // with 68 zero bytes to release.
    if (const std::optional<MorixStatus> refusal = edc_refusal(d)) return *refusal;
    std::uint8_t* status_bytes = *buffer;
    constexpr int kTries = 2;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        // Each try starts from zeros, so nothing of the first reading is left in the second. It
        // covers the three bytes read and the one after them.
        std::memset(status_bytes, 0, 4);
        const SDStatusCode status = read_i2c(d->DeviceHandle, edc_address, kEdcStatus, status_bytes, kEdcStatus.option);
        if (status != SD_ERR_NONE) {
            LogDebug(__FILE__, __LINE__, "HBA instance %d: Failed to read Vitesse edc firmware status: error 0x%x",
                     static_cast<int>(d->DeviceNumber), static_cast<unsigned>(status));
            // A failed read ends the operation at once; the second try is only for a reading that
            // worked but had a nonzero first byte.
            return kEdcStatusUnread;
        }
        if (status_bytes[0] == 0) return MORIX_SUCCESS;
        // Waits between the tries only. After the last one there is nothing to wait for, so a
        // lasting error costs one pause of 100 ms.
        if (attempt < kTries) brenik::timeseam::sleep_for(std::chrono::milliseconds(100));
    }
    LogDebug(__FILE__, __LINE__, "Status error count is nonzero  %x (%x %x)!", status_bytes[0], status_bytes[1],
             status_bytes[2]);
    // The first byte was nonzero in both tries. The buffer keeps the second reading, so the caller
    // can look at the three bytes behind this code.
    return kEdcErrorCount;
}

}  // namespace morix::api::fc

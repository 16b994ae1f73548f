// The core's process-wide settings, the host information record, alarm
// forwarding and the driver's failover statistics switch.
#include "morix/corestruc.h"

#include "morix/api_services.h"
#include "morix/coreinit.h"
#include "morix/corelog.h"
#include "morix/bkfoapi.h"
#include "ossimpl_internal.h"
#include "morix/prefs.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
// Keeps a handful of process-wide integers and mirrors most of them from the agent preference
// file. Access to a setting opens its own PreferenceFile, reads or rewrites one key and closes the
// stream on return, so no stream stays open between calls. The load functions refresh the integers
// and the matching getters return just the cached number, so a load has to run before a getter
// reflects the file. The remaining functions fill a host information record and switch the
// failover statistics, using the first device in the device list.
int g_inUserMode = 0;
int g_coreFabricScanningEnable = 0;
int g_coreQuietModeEnable = 0;
int g_corePollingInterval = 0;
int g_SecuredFlashUpdateEnable = 0;
}

namespace {

constexpr const char* kPollingIntervalKey = "node.agent.polling.interval";
constexpr const char* kFabricScanningKey = "node.agent.fabric.scanning.enable";
constexpr const char* kQuietModeKey = "node.agent.quiet.mode.enable";
constexpr const char* kSecuredFlashUpdateKey = "node.agent.secured.flash.update.bkremote.enable";
constexpr const char* kPasswordKey = "node.agent.security.password";
// This prefix and the next end in a dot because the key builders append the port or the hex digits
// directly.
constexpr const char* kTargetBeaconPrefix = "node.agent.target.beacon.";
constexpr const char* kIidmaPrefix = "node.agent.iidma.";

// The agent preference file, or null (the read open gives nothing today).
struct PreferenceFile {
    PreferenceFile() : stream(PrefOpenPreferenceFile(CoreGetConfigFileName())) {}
    // Runs on every way out of a function, which is why the functions below can return early
    // without closing anything.
    ~PreferenceFile() { PrefClosePreferenceFile(stream); }
    // A copy would make two owners close the same stream.
    PreferenceFile(const PreferenceFile&) = delete;
    PreferenceFile& operator=(const PreferenceFile&) = delete;
    explicit operator bool() const { return stream != nullptr; }
    FILE* stream;
};

// Text that does not start with a number gives 0, and characters after the digits are ignored.
long to_number(const char* text) { return std::strtol(text, nullptr, 10); }

// Loads a 0-or-1 switch: absent → 0; another value → -1, switch unchanged.
int load_switch(const char* key, int& setting) {
    PreferenceFile file;
    if (!file) return -1;
    const char* value = PrefGetProperty(file.stream, key);
    if (value == nullptr) {
        setting = 0;
        return 0;
    }
    const long number = to_number(value);
    // The test is made on the long, before the cast, so a large number cannot wrap round to 0 or
    // 1.
    if (number != 0 && number != 1) return -1;
    setting = static_cast<int>(number);
    return 0;
}

int write_number(const char* key, int value) {
    PreferenceFile file;
    if (!file) return -1;
    // The longest int, "-2147483648", needs eleven characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return PrefSetProperty(file.stream, key, text);
}

// Adds eight bytes as sixteen lowercase hex digits behind the text already there, so the buffer
// must hold a terminated string on entry. A buffer that runs full cuts the digits off but stays
// terminated.
void append_hex(char* buffer, std::size_t size, const std::uint8_t* bytes) {
    std::size_t used = std::strlen(buffer);
    for (int i = 0; i < 8 && used < size; ++i) {
        std::snprintf(buffer + used, size - used, "%02x", bytes[i]);
        used = std::strlen(buffer);
    }
}

void copy_text(char* destination, std::size_t size, const char* source) {
    std::snprintf(destination, size, "%s", source);
}

}  // namespace

extern "C" {

int CoreBeginSingleUserMode(void) {
    g_inUserMode = 1;
    return 0;
}

// Leaves the mode before the refresh, so code run by the refresh already sees the process out of
// single user mode. A refresh happens just when g_configChange is 1, and the flag is cleared after
// it.
int CoreEndSingleUserMode(void) {
    g_inUserMode = 0;
    if (g_configChange == 1) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "CoreEndSingleUserMode: Out of single user mode mode - Notifying clients of change");
        CoreForceSingleRefresh();
        g_configChange = 0;
    }
    return 0;
}

int CoreInSingleUserMode(void) { return g_inUserMode; }

int CoreLoadFabricScanning(void) { return load_switch(kFabricScanningKey, g_coreFabricScanningEnable); }
int CoreGetFabricScanning(void) { return g_coreFabricScanningEnable; }
int CoreLoadQuietMode(void) { return load_switch(kQuietModeKey, g_coreQuietModeEnable); }
int CoreGetQuietMode(void) { return g_coreQuietModeEnable; }

// Changes the cached switch alone and leaves the preference file as it is, so a later successful
// CoreLoadQuietMode replaces the value. The return is the value itself, not a status.
int CoreSetQuietMode(int value) {
    g_coreQuietModeEnable = value;
    return value;
}

// Returns the interval on success, not 0. The default is stored first, so after any -1 the cached
// interval is CORE_DEFAULT_POLLING_INTERVAL.
int CoreLoadPollingInterval(void) {
    g_corePollingInterval = CORE_DEFAULT_POLLING_INTERVAL;
    PreferenceFile file;
    if (!file) return -1;
    const char* value = PrefGetProperty(file.stream, kPollingIntervalKey);
    if (value == nullptr) return -1;
    const long seconds = to_number(value);
    // The upper bound is the largest int, which keeps the cast below from changing the number.
    if (seconds < 1 || seconds > 0x7fffffff) return -1;
    g_corePollingInterval = static_cast<int>(seconds);
    return g_corePollingInterval;
}

int CoreGetPollingInterval(void) { return g_corePollingInterval; }

int CoreSetPollingInterval(int seconds) {
    const int result = write_number(kPollingIntervalKey, seconds);
    // The cached interval follows a successful write only, so a failed write leaves the old
    // interval in force.
    if (result == 0) g_corePollingInterval = seconds;
    return result;
}

// Unlike load_switch, a missing key is a failure here. The switch is cleared first, so it reads 0
// after each failure.
int CoreGetFlashUpdateConfig(void) {
    g_SecuredFlashUpdateEnable = 0;
    PreferenceFile file;
    if (!file) return -1;
    const char* value = PrefGetProperty(file.stream, kSecuredFlashUpdateKey);
    if (value == nullptr) return -1;
    const long enable = to_number(value);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreGetFlashUpdateConfig: nSecuredEnable = %d", static_cast<int>(enable));
    if (enable != 0 && enable != 1) return -1;
    g_SecuredFlashUpdateEnable = static_cast<int>(enable);
    return 0;
}

// Needs an exact, case-sensitive match. A missing key, an unopened file and a mismatch all give
// -1, so the caller cannot tell them apart.
int CoreValidateConfigurationPassword(const char* text) {
    if (text == nullptr) return -1;
    PreferenceFile file;
    if (!file) return -1;
    const char* stored = PrefGetProperty(file.stream, kPasswordKey);
    if (stored == nullptr) return -1;
    return std::strcmp(stored, text) == 0 ? 0 : -1;
}

int CoreUpdateConfigurationPassword(const char* text) {
    if (text == nullptr) return -1;
    PreferenceFile file;
    if (!file) return -1;
    return PrefSetProperty(file.stream, kPasswordKey, text);
}

// The buffer must hold CORE_KEY_BUFFER_SIZE bytes and the name eight. Port 1 and the bytes 10 00
// 00 00 c9 12 34 56 give "node.agent.target.beacon.1.10000000c9123456".
int CoreBuildTargetBeaconKey(char* buffer, uint32_t port, const uint8_t* wwpn) {
    if (buffer == nullptr || wwpn == nullptr) return -1;
    std::snprintf(buffer, CORE_KEY_BUFFER_SIZE, "%s%u.%02x%02x%02x%02x%02x%02x%02x%02x", kTargetBeaconPrefix, port,
                  wwpn[0], wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7]);
    return 0;
}

int CoreBuildiiDMAKey(char* buffer, const uint8_t* wwn1, const uint8_t* wwn2) {
    if (buffer == nullptr || wwn1 == nullptr || wwn2 == nullptr) return -1;
    copy_text(buffer, CORE_KEY_BUFFER_SIZE, kIidmaPrefix);
    append_hex(buffer, CORE_KEY_BUFFER_SIZE, wwn1);
    // The count given to strncat leaves out the terminator it adds, hence the extra one taken off.
    std::strncat(buffer, ".", CORE_KEY_BUFFER_SIZE - std::strlen(buffer) - 1);
    append_hex(buffer, CORE_KEY_BUFFER_SIZE, wwn2);
    return 0;
}

// A missing key counts as state 0 and success. When -1 is returned, *state is left untouched.
int CoreGetTargetBeaconState(const char* key, int* state) {
    if (key == nullptr || state == nullptr) return -1;
    PreferenceFile file;
    if (!file) return -1;
    const char* value = PrefGetProperty(file.stream, key);
    *state = value != nullptr ? static_cast<int>(to_number(value)) : 0;
    return 0;
}

int CoreSetTargetBeaconState(const char* key, int state) {
    if (key == nullptr) return -1;
    PreferenceFile file;
    if (!file) return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", state);
    PrefSetProperty(file.stream, key, text);
    return 0;
}

// A missing key stores 0 but returns -1, so the caller can tell an unset value from a stored 0.
int CoreGetiiDMAValue(const char* key, int* out) {
    if (key == nullptr || out == nullptr) return -1;
    PreferenceFile file;
    if (!file) return -1;
    const char* value = PrefGetProperty(file.stream, key);
    *out = value != nullptr ? static_cast<int>(to_number(value)) : 0;
    return value != nullptr ? 0 : -1;
}

// Both settings are a decimal number under a key the caller has built, so one writer serves them.
int CoreSetiiDMAValue(const char* key, int value) { return CoreSetTargetBeaconState(key, value); }

int CoreGenerateHostNotificationAlarm(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra) {
    return FC_GenerateHostNotificationAlarm(instance, kind, status, extra);
}

// A `stop` of 0 turns the statistics on, any other value off. The parameter block is read, one
// word changed and the whole block written back, so the other parameters keep their current
// values.
int CoreFOSetParameters(int stop) {
    const SDMDevice* device = GetDeviceList()->Head;
    if (device == nullptr) return -1;
    // One of the two failover flags is enough to go on.
    if ((device->DeviceFlags & (SDM_FLAG_TARGET_FAILOVER | SDM_FLAG_LUN_FAILOVER)) == 0) return -1;
    FoSysParams params{};
    uint32_t status = ISDFoGetSysParams(device->DeviceHandle, &params, 0);
    if (status != 0) {
        CoreLogMessage(MESSAGE_TYPE_INFO, "ISDFoGetSysParams: Unable to query system paramters (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    // The failover mode word doubles as the driver's statistics switch.
    constexpr uint32_t kStatisticsOn = 2;
    constexpr uint32_t kStatisticsOff = 0;
    const uint32_t wanted = stop == 0 ? kStatisticsOn : kStatisticsOff;
    if (params.FailoverMode == wanted) return 0;
    params.FailoverMode = wanted;
    status = ISDFoSetSysParams(device->DeviceHandle, &params, 0);
    if (status != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "ISDFoSetSysParams: Unable to update system paramters (0x%x) (%s)", status,
                       SDGetErrorString(status));
        return -1;
    }
    return 0;
}

int CoreFOStartStatistics(void) { return CoreFOSetParameters(0); }
int CoreFOStopStatistics(void) { return CoreFOSetParameters(1); }

// The record starts zeroed, so Valid is 0 until GetHostInformation has run. Null means out of
// memory; DeleteHostInformation releases the record.
HostInformation* CreateNewHostInformation(void) {
    return static_cast<HostInformation*>(std::calloc(1, sizeof(HostInformation)));
}

int DeleteHostInformation(HostInformation* record) {
    if (record == nullptr) return -1;
    std::free(record);
    return 0;
}

// The returned status is that of OSSGetHostInformation alone; the version and capability queries
// after it do not change it.
int GetHostInformation(HostInformation* record) {
    if (record == nullptr) return -1;
    const int status = OSSGetHostInformation(record);
    SDGetVersion(record->ApiVersion, sizeof record->ApiVersion);
    record->ApiVersion[sizeof record->ApiVersion - 1] = '\0';
    if (const SDMDevice* device = GetDeviceList()->Head; device != nullptr) {
        ISDFoGetFoCapability(device->DeviceHandle, &record->FoCapability);
        ISDFoGetApiVersion(record->FoApiVersion, sizeof record->FoApiVersion);
        FoDriverVersion version{};
        if (ISDFoGetFoDriverVersion(device->DeviceHandle, &version) == 0) {
            // The copy takes the field's full size whatever the text's length, so the terminator
            // is set by hand afterwards.
            std::memcpy(record->FoDriverVersion, version.VersionText, sizeof record->FoDriverVersion);
            record->FoDriverVersion[sizeof record->FoDriverVersion - 1] = '\0';
        }
    } else {
        // Without a device just the failover API version is asked for; copy_text then cuts it to
        // the field's size.
        char text[255] = {};
        ISDFoGetApiVersion(text, sizeof text);
        text[sizeof text - 1] = '\0';
        copy_text(record->FoApiVersion, sizeof record->FoApiVersion, text);
    }
    record->FoApiVersion[sizeof record->FoApiVersion - 1] = '\0';
    record->Valid = 1;
    return status;
}

}  // extern "C"

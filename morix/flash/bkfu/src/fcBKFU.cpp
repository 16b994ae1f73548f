/* The FC binding of the flash-update library: region reads through the FC
 * library, region writes through the region layer with the adapter's reset
 * held off, the layout in the library's record form, the running firmware's
 * version, and the library's log lines going to the engine's log. */
#include "morix/fcbkfu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "bksdm/sd_flash.h"
#include "morix/logmessage2.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "bkflashupdate_internal.h"

namespace {

// The layout probe expects this status, because it offers room for no more than the fixed
// structure.
constexpr SDStatusCode sd_buffer_too_small = 0x20000072;

/* The FC functions of the converged adapters, in registration order. */
constexpr std::array<uint32_t, 5> fc_functions{0x8021, 0x8031, 0x8041, 0x2031, 0x8044};

/* Library status → unified-API status; statuses not listed are 37. */
struct StatusPair {
    uint32_t library;
    MorixStatus api;
};
// Several library codes share one API status: 13 and 15 both give 47, 10 and 19 both give 52, so
// the mapping cannot be reversed. Code 1, which the callbacks below return for every failure, is
// not listed and becomes 37.
constexpr std::array<StatusPair, 27> status_map{{
    {0, MORIX_SUCCESS}, {2, 38},  {3, 39},  {4, 40},  {5, 41},  {6, 42},  {7, 43},  {9, 44},  {10, 52},
    {11, 45},           {12, 46}, {13, 47}, {14, 48}, {15, 47}, {16, 49}, {17, 50}, {18, 51}, {19, 52},
    {20, 53},           {21, 54}, {22, 55}, {23, 56}, {24, 57}, {25, 58}, {26, 59}, {34, 60}, {35, 61},
}};
constexpr MorixStatus other_failure = 37;

// Pairs the profiler's enter and exit calls on every return path. Copying is deleted because a
// copy would report a second exit. The name is kept as a pointer, so it must outlive the object;
// the callers pass literals.
struct Profile {
    explicit Profile(const char* name) : name_(name) { ProfilerEnterFunction(name_); }
    ~Profile() { ProfilerExitFunction(name_); }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

private:
    const char* name_;
};

// The library carries the device as an untyped context, so whoever starts an update with these
// callbacks must pass an `SDMDevice`.
const SDMDevice* as_device(void* device) { return static_cast<const SDMDevice*>(device); }

/* Reads an unsigned decimal number at `at` (leading blanks allowed); none,
 * or one beyond 32 bits, gives nullopt. */
std::optional<uint32_t> parse_number(std::string_view text, size_t& at) {
    // `at` is moved in the caller's variable, and after success it stands on the first character
    // behind the number, where the version reader looks for the dot.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    const size_t start = at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        // Checked after each digit, so the 64-bit value is at most 32 bits wide before the next
        // multiplication and cannot wrap. "4294967295" passes and "4294967296" gives nullopt.
        if (value > std::numeric_limits<uint32_t>::max()) {
            return std::nullopt;
        }
        ++at;
    }
    if (at == start) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

// Calling it again adds nothing, as ids already in the table are skipped. It has to run before an
// FC device can be looked up in the table.
extern "C" MORIX_EXPORT void fcBKFUInit(void) {
    for (const uint32_t id : fc_functions) {
        if (morix::bkfu::registered_index(id) >= 0) {
            continue;
        }
        if (gDeviceUpdateFunctionCount < 0 || gDeviceUpdateFunctionCount >= BKFU_MAX_DEVICE_ENTRIES) {
            LogWarning(__FILE__, __LINE__, "fcBKFUInit: device table full, 0x%04x not registered", id);
            continue;
        }
        // The slot is filled before the count is raised, so the count covers complete entries
        // only. The initializers are positional and must keep the order of the structure's
        // members.
        gDeviceUpdateFunctions[gDeviceUpdateFunctionCount] = SDeviceUpdateFunctions{
            id,           fcBKFUReadFlashRegion,          fcBKFUWriteFlashRegion, fcBKFUGetFlashLayoutTable,
            fcBKFULogMsg, fcBKFUGetRunningFirmwareVersion};
        ++gDeviceUpdateFunctionCount;
    }
}

// `buffer` must have room for `size` bytes. Every failure becomes 1; the SD library's own status
// is found only in the log.
extern "C" MORIX_EXPORT uint32_t fcBKFUReadFlashRegion(void* device, uint32_t region, uint32_t size, uint8_t* buffer) {
    const Profile profile{"fcBKFUReadFlashRegion"};
    LogDebug(__FILE__, __LINE__, "fcBKFUReadFlashRegion: region 0x%x, size 0x%x", region, size);
    if (device == nullptr || buffer == nullptr) {
        return 1;
    }
    const SDStatusCode status = SDGetOptionRomEx(as_device(device)->DeviceHandle, 0, buffer, size, region);
    if (status != 0) {
        LogWarning(__FILE__, __LINE__, "fcBKFUReadFlashRegion: region 0x%x, size 0x%x, status 0x%x", region, size,
                   status);
        return 1;
    }
    return 0;
}

extern "C" MORIX_EXPORT uint32_t fcBKFUWriteFlashRegion(void* device, uint32_t region, uint32_t size, uint8_t* buffer) {
    const Profile profile{"fcBKFUWriteFlashRegion"};
    LogDebug(__FILE__, __LINE__, "fcBKFUWriteFlashRegion: region 0x%x", region);
    if (device == nullptr || buffer == nullptr) {
        return 1;
    }
    // The adapter must not reset between the regions of one update; a
    // refusal to hold the reset off (boot from SAN) is a failure here too.
    const SDStatusCode status = AppUpdateOptionRomEx2(as_device(device), buffer, region, size, 1);
    // A reset that could not be held off also ends here, so the caller sees it as a failed write
    // and the VPD update stops with status 1.
    if (status != 0) {
        LogWarning(__FILE__, __LINE__, "fcBKFUWriteFlashRegion: region 0x%x, status 0x%x", region, status);
        return 1;
    }
    LogDebug(__FILE__, __LINE__, "Write Flash Region 0x%2.2x Success", region);
    return 0;
}

// Asks twice: a probe learns the number of regions, then a buffer of that size receives the
// layout. On success the caller owns the table and releases it with `free()`. On failure the table
// is null and the size 0, provided both out-arguments were given.
extern "C" MORIX_EXPORT uint32_t fcBKFUGetFlashLayoutTable(void* device, SDM_OPT_ROM_LAYOUT** table, uint32_t* size) {
    const Profile profile{"fcBKFUGetFlashLayoutTable"};
    if (table == nullptr || size == nullptr) {
        return 1;
    }
    *table = nullptr;
    *size = 0;
    if (device == nullptr) {
        return 1;
    }
    const int handle = as_device(device)->DeviceHandle;
    SDM_OPT_ROM_LAYOUT probe{};
    const SDStatusCode probed = SDGetOptionRomLayout(handle, 0, &probe);
    // "Too small" is a good answer at this point, since the region count is what the probe is for.
    // Other errors end the call.
    if (probed != 0 && probed != sd_buffer_too_small) {
        LogWarning(__FILE__, __LINE__, "fcBKFUGetFlashLayoutTable: layout probe status 0x%x", probed);
        return 1;
    }
    // One region more than reported leaves space for the header in front of the list. The sum is
    // done in 64 bits, because 0xFFFFFFFF regions plus one would be 0 in 32 bits.
    const uint64_t bytes = (uint64_t{probe.NoOfRegions} + 1) * sizeof(SDM_OPT_ROM_REGION);
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        LogWarning(__FILE__, __LINE__, "fcBKFUGetFlashLayoutTable: %u regions do not fit a table", probe.NoOfRegions);
        return 1;
    }
    auto* layout = static_cast<SDM_OPT_ROM_LAYOUT*>(std::calloc(1, static_cast<size_t>(bytes)));
    if (layout == nullptr) {
        LogWarning(__FILE__, __LINE__, "fcBKFUGetFlashLayoutTable: no memory for %u regions", probe.NoOfRegions);
        return 1;
    }
    // `calloc` left the count at zero, so it is set before the second query.
    layout->NoOfRegions = probe.NoOfRegions;
    const SDStatusCode status = SDGetOptionRomLayout(handle, 0, layout);
    if (status != 0) {
        LogWarning(__FILE__, __LINE__, "fcBKFUGetFlashLayoutTable: layout status 0x%x", status);
        // The out-arguments are not set yet, so the buffer has no other owner and must be freed
        // here.
        std::free(layout);
        return 1;
    }
    *table = layout;
    *size = static_cast<uint32_t>(bytes);
    return 0;
}

// The text goes in as an argument to "%s", so a percent sign in a library message is not taken as
// a format. Unknown levels are dropped.
extern "C" MORIX_EXPORT void fcBKFULogMsg(int32_t level, const char* text) {
    if (text == nullptr) {
        return;
    }
    switch (level) {
    case BKFU_LOG_DEBUG: LogDebug(__FILE__, __LINE__, "%s", text); break;
    case BKFU_LOG_INFO: LogInfo(__FILE__, __LINE__, "%s", text); break;
    case BKFU_LOG_WARNING: LogWarning(__FILE__, __LINE__, "%s", text); break;
    case BKFU_LOG_ERROR: LogError(__FILE__, __LINE__, "%s", text); break;
    default: break;
    }
}

// Parses the version text held in the device's properties; no flash is read. "8.01.02" gives 8, 1
// and 2, and anything after the third number is ignored. The outputs count only when 0 is
// returned: "8.x" returns 1 with major already set to 8.
extern "C" MORIX_EXPORT uint32_t fcBKFUGetRunningFirmwareVersion(void* device, uint32_t* major, uint32_t* minor,
                                                                 uint32_t* sub) {
    if (device == nullptr || major == nullptr || minor == nullptr || sub == nullptr) {
        return 1;
    }
    *major = 0;
    *minor = 0;
    *sub = 0;
    const auto& field = as_device(device)->DeviceNodeProperty.FirmwareVersion;
    const auto* chars = reinterpret_cast<const char*>(field);
    // The field may be filled to its last byte without a terminating zero, so the length is
    // bounded by its size.
    const std::string_view text{chars, strnlen(chars, sizeof field)};
    size_t at = 0;
    uint32_t* const parts[] = {major, minor, sub};
    for (size_t part = 0; part < std::size(parts); ++part) {
        if (part != 0) {
            if (at >= text.size() || text[at] != '.') {
                return 1;
            }
            ++at;
        }
        const auto value = parse_number(text, at);
        if (!value) {
            return 1;
        }
        *parts[part] = *value;
    }
    return 0;
}

// Codes outside the map are not an error here; they become the general failure status.
extern "C" MORIX_EXPORT MorixStatus fcBKFUStatusToCNAStatus(uint32_t status) {
    const auto pair = std::ranges::find(status_map, status, &StatusPair::library);
    return pair != status_map.end() ? pair->api : other_failure;
}

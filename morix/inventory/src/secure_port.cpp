// The security associations of a port (link encryption and authentication,
// chip type 27): the driver's list of remote ports it has one with, written
// to the log and attached to the discovered targets each entry names.
#include "morix/discovery.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_ct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "target_discovery.h"
#include "morix_boundary.h"

namespace morix::inventory {
namespace {

constexpr CoreYdqType kSecurePortChipType = 27;
constexpr std::size_t kSecureInfoHead = offsetof(SECUREPORTINFO, Ports);
constexpr std::size_t kSecureEntry = sizeof(SECUREPORTENTRY);
// The library's query addresses the port by its handle alone; it does not
// use the port number it takes.
constexpr SD_UINT16 kOwnPort = 0;

enum class SecureField { remote_type, remote_state, auth_state };

struct SecureValueText {
    SecureField field;
    std::uint8_t value;
    const char* text;
};

// The texts of an entry's values; a value not listed reads "Unknown".
constexpr std::array<SecureValueText, 8> kSecureValueTexts = {{
    {SecureField::remote_type, 1, "Target"},
    {SecureField::remote_type, 2, "Initiator"},
    {SecureField::remote_state, 0, "Bad"},
    {SecureField::remote_state, 1, "Good"},
    {SecureField::auth_state, 0, "Undef"},
    {SecureField::auth_state, 1, "Rekey"},
    {SecureField::auth_state, 2, "Needed"},
    {SecureField::auth_state, 3, "ELS Rcvd"},
}};

const char* text_of(SecureField field, std::uint8_t value) {
    for (const SecureValueText& row : kSecureValueTexts)
        if (row.field == field && row.value == value) return row.text;
    return "Unknown";
}

std::size_t info_size(std::size_t entries) { return kSecureInfoHead + entries * kSecureEntry; }

std::span<const SECUREPORTENTRY> entries_of(const SECUREPORTINFO& info) { return {info.Ports, info.PortCount}; }

void log_entry(std::size_t number, const SECUREPORTENTRY& entry) {
    const std::uint8_t* id = entry.RemotePID;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Secure port entry %d:", static_cast<int>(number));
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Remote Port ID: %02x:%02x:%02x", id[0], id[1], id[2]);
    log_with_wwn(MESSAGE_TYPE_DEBUG, "Remote Port Name: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", entry.RemoteWWPN);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Remote Type: %s", text_of(SecureField::remote_type, entry.RemoteType));
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Remote State: %s", text_of(SecureField::remote_state, entry.RemoteState));
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Auth State: %s", text_of(SecureField::auth_state, entry.AuthState));
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Version: %d", static_cast<int>(entry.Version));
}

// Whether the port's chip keeps security associations. A chip property that
// cannot be read does not rule it out.
bool chip_has_secure_ports(const SDMDevice& device) {
    SDMDevice probe{};
    if (SDGetHbaDeviceChipProperty(device.DeviceHandle, &probe.DeviceChipProperty) != SD_ERR_NONE) return true;
    if (CoreGetYDQType(&probe) == kSecurePortChipType) return true;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveSecureInfoForTargets: Unsupported chip ID 0x%x",
                   static_cast<unsigned>(probe.DeviceChipProperty.DeviceID));
    return false;
}

bool names_target(const SECUREPORTENTRY& entry, const SDMTarget& target) {
    return same_wwn(entry.RemoteWWPN, target.DiscTargetProperty.PortWWN) &&
           same_port_id(entry.RemotePID, target.DiscTargetProperty.PortID);
}

// Each target takes the last entry that names it by port name and port id.
void attach_entries(SDMDevice& device, const SECUREPORTINFO& info) {
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        for (const SECUREPORTENTRY& entry : entries_of(info))
            if (names_target(entry, *target)) target->TargetSecurePort = entry;
    }
}

}  // namespace
}  // namespace morix::inventory

using namespace morix::inventory;
using morix::CoreBlock;

extern "C" {

int CoreGetSecurePortInfo(SDMDevice* device, SECUREPORTINFO** portInfo) {
    if (device == nullptr || portInfo == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>(
        [&]() -> int {
            // The list is asked for with room for the entries the last answer
            // counted, starting with none.
            std::size_t room = 0;
            for (;;) {
                const std::size_t size = info_size(room);
                CoreBlock<SECUREPORTINFO> info(static_cast<SECUREPORTINFO*>(CoreZMalloc(size)));
                if (info == nullptr) {
                    CoreLogMessage(MESSAGE_TYPE_ERROR,
                                   "CoreGetSecurePortInfo: Failed to allocate memory for pPortInfo.");
                    return -1;
                }
                info->PortCount = static_cast<SD_UINT8>(room);
                const SDStatusCode status =
                    SDGetSecurePortInfo(device->DeviceHandle, kOwnPort, info.get(), static_cast<SD_UINT32>(size));
                // An answer that asks for no more room than was given would only
                // repeat itself.
                const bool grows = status == SD_ERR_BUFFER_TOO_SMALL && info->PortCount > room;
                if (status == SD_ERR_NONE) {
                    if (info->PortCount > room) info->PortCount = static_cast<SD_UINT8>(room);
                    CorePrintSecurePortInfo(info.get());
                    *portInfo = info.release();
                    return 0;
                }
                if (!grows) {
                    CoreLogMessage(MESSAGE_TYPE_ERROR,
                                   "CoreGetSecurePortInfo: SDGetSecurePortInfo() failed (0x%x) (%s)", status,
                                   SDGetErrorString(status));
                    return -1;
                }
                room = info->PortCount;
            }
        },
        [] {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreGetSecurePortInfo: Failed to allocate memory for pPortInfo.");
            return -1;
        });
}

void CorePrintSecurePortInfo(const SECUREPORTINFO* portInfo) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (portInfo == nullptr) return;
        std::size_t number = 0;
        for (const SECUREPORTENTRY& entry : entries_of(*portInfo)) log_entry(++number, entry);
    });
}

int RetrieveSecureInfoForTargets(SDMDevice* device) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        if (!chip_has_secure_ports(*device)) return -1;
        SECUREPORTINFO* fetched = nullptr;
        if (const int result = CoreGetSecurePortInfo(device, &fetched); result != 0) return result;
        const CoreBlock<SECUREPORTINFO> info(fetched);
        attach_entries(*device, *info);
        return 0;
    });
}

}  // extern "C"

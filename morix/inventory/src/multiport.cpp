// Multi-port boards: the ports sharing an adapter serial number, and the
// port of a board that carries a flash update written to all adapters.
#include "morix/multiport.h"

#include "bksdm/sd_api.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "utils_internal.h"

#include "field_text.h"
#include "record_list.h"
#include "sdmstruc.h"
#include "morix_boundary.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

using morix::inventory::same_names;
constexpr CoreYdqType kLastSingleChipType = 7;  // chip types 0 to 7: one boot-code chip may serve a board
constexpr uint16_t kPerPortOemVendor = 0x1137;  // the OEM board that always updates per port
constexpr uint16_t kPerPortOemSubsystem = 0x004A;
// GetPortIndexOEM starts a new board after this many ports of the model, so the indexes it counts
// are 0 and 1.
constexpr int32_t kOemBoardPorts = 2;

using Serial = std::array<char, 32>;

// The array starts zeroed and its last byte is forced to 0, so the string compares and the %s in
// the log stop within the 32 bytes.
Serial adapter_serial(const SDMDevice* device) {
    Serial serial{};
    GetAdapterSerialNo(device, serial.data());
    serial.back() = '\0';
    return serial;
}

// The port counts and listed_port use this looser match, while is_sibling uses the exact one.
// Swapping them changes which records count as one board.
bool same_serial_any_case(const Serial& a, const Serial& b) { return striscmp(a.data(), b.data()) == 0; }
bool same_serial_exact(const Serial& a, const Serial& b) { return std::strcmp(a.data(), b.data()) == 0; }

bool same_node_name(const SDMDevice& a, const SDMDevice& b) {
    return std::memcmp(a.DeviceNodeProperty.WWN, b.DeviceNodeProperty.WWN, sizeof a.DeviceNodeProperty.WWN) == 0;
}
bool same_port_name(const SDMDevice& a, const SDMDevice& b) {
    return std::memcmp(a.DevicePortProperty.WWN, b.DevicePortProperty.WWN, sizeof a.DevicePortProperty.WWN) == 0;
}

// Compares the model, not the board: two boards of the same model match each other, which is why
// GetPortIndexOEM has to split the matches into pairs.
bool same_oem_model(const SDMDevice& a, const SDMDevice& b) {
    return a.DeviceChipProperty.SubVendorID == b.DeviceChipProperty.SubVendorID &&
           a.DeviceChipProperty.SubSystemID == b.DeviceChipProperty.SubSystemID;
}

// Another port of the same board: the same serial number (exact), another
// instance, and neither of this port's names.
bool is_sibling(const SDMDevice& candidate, const SDMDevice& device, const Serial& serial) {
    // The serial number is fetched last, only for records that have passed the cheaper number and
    // name tests.
    return candidate.DeviceNumber != device.DeviceNumber && !same_node_name(candidate, device) &&
           !same_port_name(candidate, device) && same_serial_exact(adapter_serial(&candidate), serial);
}

// The model text bounded by its field, which the driver may fill entirely.
int model_length(const SDMDevice& device) {
    // Returned as int because the %.*s in the log lines takes its precision as an int.
    return static_cast<int>(morix::inventory::field_text(device.DeviceNodeProperty.Model).size());
}

// The tool-list record of this port (its serial number in any case and both
// names), or null.
const SDMDevice* listed_port(const SDMDevice& device) {
    // CheckPortUpdateOption needs this record because the port index and the boot-code chip class
    // are taken from the list's entry, not from the caller's struct.
    const Serial serial = adapter_serial(&device);
    return morix::inventory::first_match(*GetMyDeviceList(), [&](const SDMDevice& record) {
        return same_names(record, device) && same_serial_any_case(adapter_serial(&record), serial);
    });
}

// Boards of chip types 0 to 7 whose one boot-code chip serves the OEM port
// of even or odd index.
uint32_t single_chip_choice(const SDMDevice& device, const SDMDevice& listed) {
    // For class 1, OEM index 0 gives FLASH_UPDATE_THIS_PORT and index 1 gives
    // FLASH_UPDATE_LEFT_TO_SIBLING; class 2 is the mirror image, so one port of each pair carries
    // the update. Class 0 ignores the index. The starting value is what remains for other classes.
    uint32_t status = FLASH_UPDATE_UNSUPPORTED;
    const bool even_oem_index = GetPortIndexOEM(&device) % 2 == 0;
    switch (hasSingleBIOSChip(&listed)) {
    case 0: status = FLASH_UPDATE_THIS_PORT; break;
    case 1: status = even_oem_index ? FLASH_UPDATE_THIS_PORT : FLASH_UPDATE_LEFT_TO_SIBLING; break;
    case 2: status = even_oem_index ? FLASH_UPDATE_LEFT_TO_SIBLING : FLASH_UPDATE_THIS_PORT; break;
    default: break;  // a one-chip board of class 3 takes no update
    }
    // Placed after the switch so that it overrides the choice for each class, including class 0.
    if (morix::ia64_host()) status = FLASH_UPDATE_IA64_HOST;
    return status;
}

// Later chip types: every board carries its update through port 1, or each
// odd port its own when the per-port flag is set.
uint32_t port_index_choice(int port_index, bool per_port) {
    // Port 1 carries the update whatever the flag says. Without the flag, port 2 is left to its
    // sibling, port 3 gives FLASH_UPDATE_ODD_PORT and port 4 FLASH_UPDATE_OTHER_EVEN_PORT; with
    // it, port 3 gives FLASH_UPDATE_OWN_ODD_PORT and ports 2 and 4 their per-port codes.
    if (port_index % 2 != 0)
        return port_index == 1 ? FLASH_UPDATE_THIS_PORT : per_port ? FLASH_UPDATE_OWN_ODD_PORT : FLASH_UPDATE_ODD_PORT;
    if (port_index == 2) return per_port ? FLASH_UPDATE_PORT2_PER_PORT : FLASH_UPDATE_LEFT_TO_SIBLING;
    return per_port ? FLASH_UPDATE_EVEN_PER_PORT : FLASH_UPDATE_OTHER_EVEN_PORT;
}

void log_choice(const SDMDevice& device, int port_index, uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckPortUpdateOption: HBA %u (%.*s) port %d %s: return=%u",
                   device.DeviceNumber, model_length(device), device.DeviceNodeProperty.Model, port_index,
                   morix::colon_wwn(device.DevicePortProperty.WWN).data(), status);
}

// Unsupported adapters are refused first; FCoE functions and the excluded
// 4 Gb chip only on later chip types.
uint32_t flash_update_status(const SDMDevice* device, uint32_t per_port_flag) {
    // The checks here concern the adapter itself; which port of the board takes the update is left
    // to CheckPortUpdateOption, which does not repeat them. A caller going there directly skips
    // the support and FCoE tests.
    uint16_t chip_type = 0;
    if (device == nullptr || isAdapterSupported(device, &chip_type) == 0) return FLASH_UPDATE_UNSUPPORTED;
    if (CoreGetYDQType(device) > kLastSingleChipType) {
        if (isFCOeHBA(device) != 0) return FLASH_UPDATE_FCOE_FUNCTION;
        if (isYDQ4GbExcludedChip(device) != 0) return FLASH_UPDATE_UNSUPPORTED;
    }
    return CheckPortUpdateOption(device, per_port_flag);
}

}  // namespace

extern "C" {

// Gives 1 for a board with several ports and 0 for one port, no listed port or a null device. The
// device's own record is counted too, so two matches already mean a second port. Unlike
// GetNumberOfPortsOnThisHBA, it does not leave out virtual ports.
uint32_t QueryHBAType(const SDMDevice* device) {
    if (device == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        const Serial serial = adapter_serial(device);
        uint32_t ports = 0;
        for (const SDMDevice* record = GetMyDeviceList()->Head; record != nullptr; record = record->Next) {
            if (!same_serial_any_case(adapter_serial(record), serial)) continue;
            ++ports;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Found HBA %d - %s %s", static_cast<int>(record->DeviceNumber),
                           serial.data(), morix::colon_wwn(record->DevicePortProperty.WWN).data());
        }
        return ports > 1 ? 1 : 0;
    });
}

uint16_t GetAdapterChipRevision(const SDMDevice* device) {
    return device == nullptr ? 0 : device->DeviceChipProperty.ChipType;
}

uint32_t GetAdapterPciPhysicalPortNumber(const SDMDevice* device) {
    if (device == nullptr) return 0;
    CHIPPROPERTY fresh{};
    const SDStatusCode status = SDGetHbaDeviceChipProperty(device->DeviceHandle, &fresh);
    if (status != SD_ERR_NONE)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "GetAdapterPciPhysicalPortNumber: SDGetHbaDeviceChipProperty failed (0x%x) (%s)",
                       static_cast<unsigned>(status), SDGetErrorString(status));
    return device->DeviceChipProperty.PortNumber;
}

// Counts records of the tool list, so a device whose serial number is not listed gives 0, not 1.
// CheckPortUpdateOption relies on that difference: only exactly 1 takes its shortcut.
uint32_t GetNumberOfPortsOnThisHBA(const SDMDevice* device) {
    if (device == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        const Serial serial = adapter_serial(device);
        uint32_t ports = 0;
        for (const SDMDevice* record = GetMyDeviceList()->Head; record != nullptr; record = record->Next)
            if (isVirtualPortHBA(record) == 0 && same_serial_any_case(adapter_serial(record), serial)) ++ports;
        return ports;
    });
}

uint32_t GetNumberOfPortsOEMHBA(const SDMDevice* device) {
    if (device == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        uint32_t ports = 0;
        for (const SDMDevice* record = GetMyDeviceList()->Head; record != nullptr; record = record->Next) {
            if (ports > kOemBoardPorts) ports = 0;
            if (same_oem_model(*record, *device)) ++ports;
        }
        return ports;
    });
}

// Derives the index from list order alone: records of the same model are numbered 0, 1, 0, 1 until
// the device's own record is reached. With four such ports the third gets 0, as the first port of
// the second board. This works only while the ports of a board stay next to each other among the
// records of their model.
int32_t GetPortIndexOEM(const SDMDevice* device) {
    if (device == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<int32_t>>([&]() -> int32_t {
        int32_t index = -1;
        for (const SDMDevice* record = GetMyDeviceList()->Head; record != nullptr; record = record->Next) {
            // Runs before the record is counted, so the one after a full pair starts again at 0. A
            // record of another model triggers it as well.
            if (index == kOemBoardPorts - 1) index = -1;
            if (same_oem_model(*record, *device)) ++index;
            // Tested after the increment, so the device's own record is included in its index.
            if (same_names(*record, *device)) break;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetPortIndexOEM: return HBA %.*s %s (hw port=%d)", model_length(*device),
                       device->DeviceNodeProperty.Model, morix::colon_wwn(device->DevicePortProperty.WWN).data(),
                       index);
        return index;
    });
}

// Searches GetDeviceList, whereas the counting functions here walk GetMyDeviceList. With more than
// two ports on the board, the first sibling in list order is returned.
SDMDevice* FindAdapterPortMultiPortHBA(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<SDMDevice>>([&]() -> SDMDevice* {
        const Serial serial = adapter_serial(device);
        return morix::inventory::first_match(
            *GetDeviceList(), [&](const SDMDevice& record) { return is_sibling(record, *device, serial); });
    });
}

// Brings the version texts of the board's other ports into line with the given ones by changing
// their list records; nothing is sent to an adapter here. The result is 0 once at least one record
// was changed, so a board with a single port gives MORIX_TOOL_ADAPTER_NOT_FOUND.
uint32_t UpdateOtherPortDeviceNodeProperty(const SDMDevice* device, const DEVICENODEPROPERTY* nodeProperty) {
    if (device == nullptr || nodeProperty == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const Serial serial = adapter_serial(device);
        const int port_index = GetPortIndex(device);
        uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        for (SDMDevice* record = GetMyDeviceList()->Head; record != nullptr; record = record->Next) {
            // A record with this port's own index is passed over even when it otherwise counts as
            // a sibling.
            if (!is_sibling(*record, *device, serial) || GetPortIndex(record) == port_index) continue;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateOtherPortDeviceNodeProperty: Updating HBA %d %.*s %s...",
                           static_cast<int>(record->DeviceNumber), model_length(*record),
                           record->DeviceNodeProperty.Model, morix::colon_wwn(record->DevicePortProperty.WWN).data());
            DEVICENODEPROPERTY& node = record->DeviceNodeProperty;
            // Only the five version fields are copied. Copying the whole struct would also
            // overwrite the sibling's node name, which is_sibling uses to tell ports apart.
            std::memcpy(node.FirmwareVersion, nodeProperty->FirmwareVersion, sizeof node.FirmwareVersion);
            std::memcpy(node.OptionRomVersion, nodeProperty->OptionRomVersion, sizeof node.OptionRomVersion);
            std::memcpy(node.BIEfiVersion, nodeProperty->BIEfiVersion, sizeof node.BIEfiVersion);
            std::memcpy(node.BIFCodeVersion, nodeProperty->BIFCodeVersion, sizeof node.BIFCodeVersion);
            std::memcpy(node.BIFwVersion, nodeProperty->BIFwVersion, sizeof node.BIFwVersion);
            status = 0;
        }
        return status;
    });
}

// A null device is not refused here but in flash_update_status, so that result is logged like the
// others.
uint32_t CheckAdapterFlashUpdateStatus(const SDMDevice* device, uint32_t perPortFlag) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, FLASH_UPDATE_UNSUPPORTED>>([&]() -> uint32_t {
        const uint32_t status = flash_update_status(device, perPortFlag);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckAdapterFlashUpdateStatus: return=%u", status);
        return status;
    });
}

// Decides in three steps: a single-port board of a later chip type takes its own update, a port
// missing from the tool list is refused, and the rest go by boot-code chip class or port index.
// Each of these outcomes is logged with log_choice.
uint32_t CheckPortUpdateOption(const SDMDevice* device, uint32_t perPortFlag) {
    if (device == nullptr) return FLASH_UPDATE_UNSUPPORTED;
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, FLASH_UPDATE_UNSUPPORTED>>([&]() -> uint32_t {
        // Matters only for later chip types, as single_chip_choice does not receive it. The OEM
        // board gets per-port treatment even when the caller passes 0.
        const bool per_port = perPortFlag != 0 || (device->DeviceChipProperty.SubVendorID == kPerPortOemVendor &&
                                                   device->DeviceChipProperty.SubSystemID == kPerPortOemSubsystem);
        const bool single_chip_family = CoreGetYDQType(device) <= kLastSingleChipType;
        // Without this shortcut a lone port with index 2 would be told to leave the update to a
        // sibling that does not exist. The chip type is tested first, so the list is not walked
        // for chip types 0 to 7.
        if (!single_chip_family && GetNumberOfPortsOnThisHBA(device) == 1) {
            log_choice(*device, device->DeviceChipProperty.PortNumber, FLASH_UPDATE_THIS_PORT);
            return FLASH_UPDATE_THIS_PORT;
        }
        const SDMDevice* listed = listed_port(*device);
        if (listed == nullptr) {
            log_choice(*device, device->DeviceChipProperty.PortNumber, FLASH_UPDATE_UNSUPPORTED);
            return FLASH_UPDATE_UNSUPPORTED;
        }
        const int port_index = GetPortIndex(listed);
        const uint32_t status =
            single_chip_family ? single_chip_choice(*device, *listed) : port_index_choice(port_index, per_port);
        log_choice(*device, port_index, status);
        return status;
    });
}

}  // extern "C"

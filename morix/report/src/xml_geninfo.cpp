// The GeneralInfo element of a port and the HBAGeneralInfo element of the
// shorter adapter information, in the first report format.
#include "morix/xml_geninfo.h"

#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/adapterviews.h"
#include "morix/chiptype.h"
#include "morix/host.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include "xml_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using morix::report::emit_line;

std::string version_text(const char *format, const uint8_t *v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v[0], v[1], v[2]);
    return text;
}

// The boot-code version: the cleaned option-ROM text, "N/A" when its fields
// add up to 0.
std::string boot_code_text(const SDMDevice &device) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    std::string text = morix::cleaned_field_text(node.OptionRomVersion, sizeof node.OptionRomVersion);
    // getVersion may write "N/A" over the text: leave it room.
    text.resize(std::max<std::size_t>(text.size(), 3) + 1, '\0');
    getVersion(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

void emit_boot_code_line(const SDMDevice &device, const std::string &boot_code, CoreYdqType chip) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    if (isHostSystemType("ia64") == 0) {
        emit_line("\t\t%s=\"%s\"", isFcodeVersion(boot_code.c_str()) != 0 ? "FCodeVersion" : "BIOSVersion",
                  boot_code.c_str());
    } else if (chip >= 8) {
        const bool valid = (node.BIValid & SD_BIVALID_FLASH_EFI) != 0;
        emit_line("\t\tEFIVersion=\"%s\"", valid ? version_text("%d.%02d", node.BIEfiVersion).c_str() : "N/A");
    } else {
        emit_line("\t\tBIOSVersion=\"%s\"", boot_code.c_str());
    }
}

void emit_option_rom_lines(const SDMDevice &device, const std::string &boot_code, CoreYdqType chip) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    const bool old_chip = chip < 5 || chip == 6;
    const auto valid = [&](uint32_t bit) { return !old_chip && (node.BIValid & bit) != 0; };
    emit_line("\t\tOptionROMBiosVersion=\"%.63s\"", boot_code.c_str());
    const char *fcode_format = chip < 8 ? "%d.%02d.%02d" : "%d.%02d";
    emit_line("\t\tOptionROMFCodeVersion=\"%s\"",
              valid(SD_BIVALID_FLASH_FCODE) ? version_text(fcode_format, node.BIFCodeVersion).c_str() : "N/A");
    emit_line("\t\tOptionROMEFIVersion=\"%s\"",
              valid(SD_BIVALID_FLASH_EFI) ? version_text("%d.%02d", node.BIEfiVersion).c_str() : "N/A");
    if (old_chip || chip > 7) {
        const bool fw = chip > 7 && valid(SD_BIVALID_FLASH_FW);
        emit_line("\t\tOptionROMFirmwareVersion=\"%s\"",
                  fw ? version_text("%d.%02d.%02d", node.BIFwVersion).c_str() : "N/A");
    }
}

const char *connection_mode_text(uint8_t mode) {
    switch (mode) {
    case 1: return "Point To Point";
    case 2: return "Loop";
    default: return "Unknown";
    }
}

void emit_general_info(SDMDevice &device) {
    const DEVICENODEPROPERTY &node = device.DeviceNodeProperty;
    const DEVICEPORTPROPERTY &port = device.DevicePortProperty;
    const CHIPPROPERTY &pci = device.DeviceChipProperty;
    const CoreYdqType chip = CoreGetYDQType(&device);
    emit_line("\t\t<GeneralInfo Port=\"%u\"", device.DeviceNumber);
    emit_line("\t\tHostNQN=\"%s\"", morix::host_nqn_text(device.DeviceNVMeHostInfo).c_str());
    emit_line("\t\tHostID=\"%s\"", morix::host_id_text(device.DeviceNVMeHostInfo).c_str());
    emit_line("\t\tModel=\"%s\"", morix::view_model_text(device).c_str());
    emit_line("\t\tWWNN=\"%s\"", morix::colon_wwn(node.WWN).data());
    emit_line("\t\tWWPN=\"%s\"", morix::colon_wwn(port.WWN).data());
    if (isFCoECNA(&device) != 0) {
        uint8_t mac[6] = {};
        GetDeviceMacAddress(&device, mac);
        emit_line("\t\tMACAddress=\"%02x:%02x:%02x:%02x:%02x:%02x\"", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
    emit_line("\t\tPortID=\"%02x:%02x:%02x\"", port.PortID[0], port.PortID[1], port.PortID[2]);
    emit_line("\t\tSerialNumber=\"%s\"", morix::adapter_serial_text(device).c_str());
    emit_line("\t\tDriverVersion=\"%s\"", morix::cleaned_field_text(node.DriverVersion, sizeof node.DriverVersion).c_str());
    const std::string boot_code = boot_code_text(device);
    emit_boot_code_line(device, boot_code, chip);
    emit_line("\t\tFirmwareVersion=\"%s\"",
              morix::cleaned_field_text(node.FirmwareVersion, sizeof node.FirmwareVersion).c_str());
    emit_option_rom_lines(device, boot_code, chip);
    emit_line("\t\tTargetCount=\"%u\"", device.DeviceTargetList.Count);
    emit_line("\t\tPCIBus=\"%d\"", pci.PciBusNumber);
    emit_line("\t\tPCIDevice=\"%d\"", (pci.PciSlotNumber >> 3) & 0x1F);
    emit_line("\t\tPCIFunction=\"%d\"", pci.PciSlotNumber & 0x7);
    emit_line("\t\tActualConnectionMode=\"%s\"", connection_mode_text(port.ConnectionMode));
    emit_line("\t\tActualDataRate=\"%s\"", morix::port_speed_text(port.PortSpeed, true));
    emit_line("\t\tPortType=\"%s\"", morix::port_type_text(port.ConnectionMode));
    if (TUVOPreferenceGetKeyValue("node.hba.subsystem.display.enable", 0) != 0) {
        emit_line("\t\tSubsystemVendorID=\"0x%04x\"", pci.SubVendorID);
        emit_line("\t\tSubsystemDeviceID=\"0x%04x\"", pci.SubSystemID);
    }
    char status[ADAPTER_STATUS_TEXT_SIZE] = {};
    GetAdapterStatus(&device, status, sizeof status);
    emit_line("\t\tStatus=\"%.31s\" />", status);
}

}  // namespace

extern "C" {

int XML_EmitHBAGenInfo(SDMDevice *device, int withHeader, int withHBA) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    updateModelStrForSingleBIOSHBA(device);
    if (withHeader != 0) XML_EmitMainHeader();
    if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 1, 0);
    emit_general_info(*device);
    if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

int XML_EmitHBAInformation(SDMDevice *device, int withHeader, int withHBA) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const DEVICENODEPROPERTY &node = device->DeviceNodeProperty;
    if (withHeader != 0) XML_EmitMainHeader();
    if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 1, 0);
    emit_line("<HBAGeneralInfo>");
    emit_line("\t\t<HBA Model=\"%s\"", morix::view_model_text(*device).c_str());
    emit_line("\t\tAlias=\"%s\"", morix::alias_text(*device, 0).c_str());
    emit_line("\t\tSerialNumber=\"%s\"", morix::adapter_serial_text(*device).c_str());
    emit_line("\t\tDriverVersion=\"%s\"", morix::cleaned_field_text(node.DriverVersion, sizeof node.DriverVersion).c_str());
    emit_line("\t\tDriverFirmwareVersion=\"%s\"/>",
              morix::cleaned_field_text(node.FirmwareVersion, sizeof node.FirmwareVersion).c_str());
    emit_line("</HBAGeneralInfo>");
    if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

}  // extern "C"

// The SFP check: an identity block of the port, then the transceiver state
// and the link status from a fresh port property. With XML output on the
// whole check is the XML report's.
#include "sfpcheck_internal.h"

#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "morix/xml_version.h"

#include "bksdm/sd_api.h"

#include "field_text.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

// Prints a port's identity, refreshes its port property and turns the raw link states into a
// transceiver text, a link text and a result code. The mapping is kept apart from the printing:
// sfp_status only computes, sfp_status_lines only formats, and check_console ties them together
// for one port. The check of all adapters runs check_console over the tool list and reduces the
// results to one code. Both entry points first look at bXmlOutPut and, when it is set, hand the
// whole job to the XML emitters.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Transceiver states of the port property's LinkState2 (with LinkState3
// telling the validation failures of state 6 apart), one row each; the
// console check and its XML report both read it.
struct TransceiverRow {
    uint16_t link_state2;
    std::optional<uint16_t> link_state3;  // any when empty
    std::string_view text;
    uint32_t result;
};
// The first matching row wins, so the three state 6 rows with a LinkState3 value must stay ahead
// of the state 6 row without one. State 6 with LinkState3 2 reads as a speed validation failure;
// with 9 it falls through to the unknown error.
constexpr std::array<TransceiverRow, 13> kTransceiverStates = {{
    {0, {}, "SFP N/A", SFP_CHECK_OK},
    {1, {}, "SFP Not Present", SFP_NOT_PRESENT},
    {2, {}, "4Gb SFP Present", SFP_CHECK_OK},
    {3, {}, "8Gb SFP Present", SFP_CHECK_OK},
    {4, {}, "4Gb SFP is present, but the requested data rate is 8 Gb", SFP_4G_RATE_MISMATCH},
    {5, {}, "8Gb SFP is present, but the requested data rate is 1 Gb", SFP_8G_RATE_MISMATCH},
    {6, 1, "SFP vendor validation failed!", SFP_VENDOR_VALIDATION_FAILED},
    {6, 2, "SFP speed validation failed!", SFP_SPEED_VALIDATION_FAILED},
    {6, 3, "SFP access error!", SFP_ACCESS_ERROR},
    {6, {}, "SFP validation failed (Unknown error)!", SFP_ACCESS_ERROR},
    {7, {}, "16Gb SFP Present", SFP_CHECK_OK},
    {8, {}, "32Gb SFP Present", SFP_CHECK_OK},
    {9, {}, "64Gb SFP Present", SFP_CHECK_OK},
}};

constexpr uint8_t kPortOnline = 1;
constexpr uint16_t kFecRunning = 0x8000;  // LinkState3 bit 15
// Lowest chip type for which the FEC bit is looked at; below it a set bit 15 has no effect on the
// link text.
constexpr CoreYdqType kFirstFecChip = 24;
constexpr std::array<CoreYdqType, 3> kEnodeMacChips = {15, 17, 26};

// Labels are padded to 31 characters so the colons line up. The value is printed with an explicit
// length because a string_view need not end in a null.
void show(const char* label, std::string_view value) {
    zefxPrint("%-31s: %.*s\n", label, static_cast<int>(value.size()), value.data());
}

std::string id_text(uint16_t id) { return format_message("0x%04x", id); }

void show_identity(const SDMDevice& device) {
    const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
    const uint8_t* port_id = device.DevicePortProperty.PortID;
    show("HBA Model", field_text(node.Model));
    show("Serial Number", morix::adapter_serial_text(device));
    show("Number Of Ports", std::to_string(GetNumberOfPortsOnThisHBA(&device)));
    show("HBA Port", std::to_string(GetPortIndex(&device)));
    show("HBA Instance", std::to_string(device.DeviceNumber));
    // The temporary that holds the text lives until the end of the statement, and show prints
    // before then, so passing its data is enough.
    show("Node Name", morix::colon_wwn(node.WWN).data());
    show("Port Name", morix::colon_wwn(device.DevicePortProperty.WWN).data());
    const CoreYdqType chip = CoreGetYDQType(&device);
    if (std::find(kEnodeMacChips.begin(), kEnodeMacChips.end(), chip) != kEnodeMacChips.end()) {
        // The result of the MAC call needs no check: it fails only on null arguments, and neither
        // can be null here.
        std::array<uint8_t, 6> mac{};
        GetDeviceMacAddress(&device, mac.data());
        show("ENode MAC Address",
             format_message("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]));
    }
    show("Port ID", format_message("%02x:%02x:%02x", port_id[0], port_id[1], port_id[2]));
    show("PCI Device ID", id_text(device.DeviceChipProperty.DeviceID));
    show("Subsystem Device ID", id_text(device.DeviceChipProperty.SubSystemID));
    show("Subsystem Vendor ID", id_text(device.DeviceChipProperty.SubVendorID));
}

// Called after a successful refresh, so the log shows the same raw values that sfp_status is about
// to interpret.
void log_refreshed(const char* caller, const SDMDevice& device) {
    const int instance = static_cast<int>(device.DeviceNumber);
    const DEVICEPORTPROPERTY& port = device.DevicePortProperty;
    TUVOLogMessage(kDebug, "%s: HBA instance %d DeviceStatus=0x%x", caller, instance, device.DeviceStatusFlags);
    TUVOLogMessage(kDebug, "%s: HBA instance %d LinkState1 = 0x%x", caller, instance, port.LinkState1);
    TUVOLogMessage(kDebug, "%s: HBA instance %d LinkState2 = 0x%x", caller, instance, port.LinkState2);
    TUVOLogMessage(kDebug, "%s: HBA instance %d LinkState3 = 0x%x", caller, instance, port.LinkState3);
    TUVOLogMessage(kDebug, "%s: HBA instance %d PortState=0x%x", caller, instance, port.PortState);
}

uint32_t check_console(SDMDevice* device) {
    TUVOLogMessage(kDebug, "CheckAdapterSFPModule: Enter...");
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return SFP_CHECK_NO_DEVICE;
    }
    // Comes before the refresh, so the identity block appears even when the refresh fails. The
    // port id shown is therefore the one the record held before this check.
    show_identity(*device);
    // Stays in force when the refresh fails: the caller then gets SFP_CHECK_NO_DEVICE and no
    // status lines are printed.
    uint32_t result = SFP_CHECK_NO_DEVICE;
    if (morix::refresh_sfp_port_property(*device, "CheckAdapterSFPModule")) {
        const DEVICEPORTPROPERTY& port = device->DevicePortProperty;
        const morix::SfpStatus status = morix::sfp_status(port.LinkState2, port.LinkState3, port.PortState,
                                                          device->DeviceStatusFlags, CoreGetYDQType(device));
        // Each line already ends in a newline. It is passed as an argument and not as the format,
        // so a percent sign in it would print as it is.
        for (const std::string& line : morix::sfp_status_lines(status)) zefxPrint("%s", line.c_str());
        result = status.result;
    }
    TUVOLogMessage(kDebug, "CheckAdapterSFPModule: return %u", result);
    return result;
}

}  // namespace

namespace morix {

SfpStatus sfp_status(uint16_t linkState2, uint16_t linkState3, uint8_t portState, uint32_t deviceStatusFlags,
                     uint8_t chipType) {
    SfpStatus status;
    // A row without a LinkState3 value matches on LinkState2 alone. When no row fits, the
    // transceiver text and the result keep the defaults of SfpStatus.
    const auto* row = std::find_if(kTransceiverStates.begin(), kTransceiverStates.end(), [&](const TransceiverRow& r) {
        return r.link_state2 == linkState2 && (!r.link_state3 || *r.link_state3 == linkState3);
    });
    if (row != kTransceiverStates.end()) {
        status.transceiver = row->text;
        status.result = row->result;
    }
    // Any device status flag means down, even on an online port. With no flags, port state 1 and
    // LinkState3 0x8001, chip type 27 gives "Online (FEC)" and chip type 23 gives "Online". The
    // link text never touches the result, so a port that is down with a good transceiver still
    // returns SFP_CHECK_OK.
    if (deviceStatusFlags != 0 || portState != kPortOnline)
        status.link = "Link Down";
    else if (chipType >= kFirstFecChip && (linkState3 & kFecRunning) != 0)
        status.link = "Online (FEC)";
    else
        status.link = "Online";
    return status;
}

std::vector<std::string> sfp_status_lines(const SfpStatus& status) {
    std::vector<std::string> lines;
    // An empty text drops the transceiver line altogether; the HBA status line is produced either
    // way.
    if (!status.transceiver.empty())
        lines.push_back(format_message("%-31s: %.*s\n", "Optics SFP Transceiver Status",
                                       static_cast<int>(status.transceiver.size()), status.transceiver.data()));
    lines.push_back(
        format_message("%-31s: %.*s\n", "HBA Status", static_cast<int>(status.link.size()), status.link.data()));
    return lines;
}

bool refresh_sfp_port_property(SDMDevice& device, const char* caller) {
    // The raw values are logged only after a successful refresh, since otherwise they would be
    // stale. Callers must not go on to read the link states when this returns false.
    if (!refresh_port_property(device, caller)) return false;
    log_refreshed(caller, device);
    return true;
}

}  // namespace morix

extern "C" {

uint32_t CheckAdapterSFPModule(SDMDevice* device, int32_t withMainHeader, int32_t withHbaHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The two header options matter only to the XML report; the console check prints the same
        // block whatever they are.
        if (bXmlOutPut != 0)
            return static_cast<uint32_t>(XML_EmitCheckAdapterSFPModule(device, withMainHeader, withHbaHeader));
        return check_console(device);
    });
}

uint32_t CheckAllAdaptersSFPModule(int32_t withMainHeader, int32_t withHbaHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (bXmlOutPut != 0)
            return static_cast<uint32_t>(XML_EmitCheckAllAdaptersSFPModule(withMainHeader, withHbaHeader));
        TUVOLogMessage(kDebug, "CheckAllAdaptersSFPModule: Enter...");
        SDMDevice* device = GetMyDeviceList()->Head;
        // An empty list yields SFP_CHECK_NO_DEVICE. A list holding only virtual ports yields
        // SFP_CHECK_OK, because each of them is skipped.
        uint32_t kept = device == nullptr ? SFP_CHECK_NO_DEVICE : SFP_CHECK_OK;
        for (; device != nullptr; device = device->Next) {
            if (isVirtualPortHBA(device) != 0) continue;
            // A later success does not clear an earlier failure, but a later failure replaces it.
            // Results of OK, SFP_NOT_PRESENT, OK return SFP_NOT_PRESENT; if the third were
            // SFP_ACCESS_ERROR, that would be returned.
            if (const uint32_t result = check_console(device); result != SFP_CHECK_OK) kept = result;
            zefxPrint("\n");
        }
        TUVOLogMessage(kDebug, "CheckAllAdaptersSFPModule: return %u", kept);
        return kept;
    });
}

}  // extern "C"

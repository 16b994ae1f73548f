// XML reports of the Glenwick fabric management setting and of the
// transceiver (SFP) check. Their element lines are the same in both report
// formats; only the frame pieces follow the selected format.
#include "morix/xml_checks.h"

#include "morix/adaptersubsystemid.h"
#include "morix/adapterviews.h"
#include "morix/chiptype.h"
#include "morix/multiport.h"
#include "morix/sfpcheck.h"
#include "morix/xml_report.h"
#include "morix/xml_writer.h"

namespace {

using morix::xml::line;

constexpr const char* kNoAdapter = "No compatible HBA(s) found in current system !";
constexpr const char* kSfpProblem = "Optics SFP module not detected or compatible with HBA!";

void emit_sfp_identity(const SDMDevice& device) {
    const std::string serial = morix::adapter_serial_text(device);
    const uint8_t* port_id = device.DevicePortProperty.PortID;
    line("\t\t<SFPModuleInfo HBASerialNo=\"%s\"", serial.c_str());
    line("\t\tNumberOfPorts=\"%d\"", static_cast<int>(GetNumberOfPortsOnThisHBA(&device)));
    line("\t\tPortID=\"%02x:%02x:%02x\"", port_id[0], port_id[1], port_id[2]);
    line("\t\tPCIDeviceID=\"0x%04X\"", device.DeviceChipProperty.DeviceID);
    line("\t\tSSDID=\"0x%04X\"", device.DeviceChipProperty.SubSystemID);
    line("\t\tSSVID=\"0x%04X\"", device.DeviceChipProperty.SubVendorID);
}

// The transceiver and link attributes from a fresh port property, which
// close the element. Without a property the element is closed bare, so the
// report stays well-formed.
uint32_t emit_sfp_status(SDMDevice& device) {
    if (!morix::refresh_sfp_port_property(device, "XML_EmitCheckAdapterSFPModule")) {
        line("\t\t/>");
        return SFP_CHECK_NO_DEVICE;
    }
    const DEVICEPORTPROPERTY& port = device.DevicePortProperty;
    const morix::SfpStatus status = morix::sfp_status(port.LinkState2, port.LinkState3, port.PortState,
                                                      device.DeviceStatusFlags, CoreGetYDQType(&device));
    if (!status.transceiver.empty())
        line("\t\tOpticsSFPTransceiverStatus=\"%.*s\"", static_cast<int>(status.transceiver.size()),
                  status.transceiver.data());
    line("\t\tStatus=\"%.*s\"/>", static_cast<int>(status.link.size()), status.link.data());
    return status.result;
}

}  // namespace

extern "C" {

int XML_EmitGetGlenwickFCStatus(const SDMDevice* device, int state, int withHeader, int withHBA) {
    if (withHeader != 0) XML_EmitMainHeader();
    if (withHBA != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
    line("<GlenwickInfo>");
    line("<Glenwick>%s</Glenwick>", state == 1 ? "Enabled" : "Disabled");
    line("</GlenwickInfo>");
    if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

int XML_EmitCheckAdapterSFPModule(SDMDevice* device, int withHeader, int withHBA) {
    if (device == nullptr) {
        XML_EmitStatusMessage(1, kNoAdapter, 0, 1, 1);
        return SFP_CHECK_NO_DEVICE;
    }
    if (withHeader != 0) XML_EmitMainHeader();
    if (withHBA != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
    emit_sfp_identity(*device);
    const uint32_t result = emit_sfp_status(*device);
    if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return static_cast<int>(result);
}

int XML_EmitCheckAllAdaptersSFPModule(int withHeader, int withHBA) {
    SDMDevice* device = GetMyDeviceList()->Head;
    if (device == nullptr) {
        XML_EmitStatusMessage(1, kNoAdapter, 0, withHeader, withHeader);
        return SFP_CHECK_NO_DEVICE;
    }
    if (withHeader != 0) XML_EmitMainHeader();
    int kept = SFP_CHECK_OK;
    for (; device != nullptr; device = device->Next) {
        if (isVirtualPortHBA(device) != 0) continue;
        if (const int result = XML_EmitCheckAdapterSFPModule(device, 0, withHBA); result != SFP_CHECK_OK) kept = result;
    }
    if (withHeader != 0) {
        XML_EmitStatusMessage(kept != SFP_CHECK_OK ? 1 : 0, kept != SFP_CHECK_OK ? kSfpProblem : nullptr, 0, 0, 0);
        XML_EmitMainFooter();
    }
    return kept;
}

}  // extern "C"

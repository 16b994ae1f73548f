// XML reports of the host and of its adapter ports as a whole: the adapter
// list, the system information, the short adapter information and the
// aliases. A first-format report with a twin hands its call to the twin
// when the second format is selected; both share one body.
#include "morix/xml_adapter.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/corestruc.h"
#include "morix_boundary.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include <string>
#include <string_view>

namespace {

namespace xml = morix::xml;

using xml::Format;

constexpr const char* kHostUnreadable = "Unable to query host information!";
// GetAdapterSerialNo is given no length, so this size has to cover whatever it writes.
constexpr std::size_t kSerialSize = 32;

// A fixed-width text field, read no further than its width.
void field_line(const char* format, std::string_view text) {
    // The format must hold exactly one "%.*s": the precision is read as an int, hence the cast,
    // and the text behind it needs no terminator.
    xml::line(format, static_cast<int>(text.size()), text.data());
}

std::string serial_of(const SDMDevice& device) {
    // Zeroed first, so that the serial number reads as empty if the call writes nothing.
    char serial[kSerialSize] = {};
    GetAdapterSerialNo(&device, serial);
    return std::string(xml::field_text(serial));
}

void adapter_line(Format format, const SDMDevice& device) {
    // Both names are copied into strings at once, because the pointer comes from a temporary that
    // ends with the statement.
    const std::string node = morix::colon_wwn(device.DeviceNodeProperty.WWN).data();
    const std::string port = morix::colon_wwn(device.DevicePortProperty.WWN).data();
    // The same device number is called Port in the first format and Instance in the second, where
    // HBAPort is the port's index on its adapter.
    if (format == Format::first) {
        xml::line("\t\t<HBA Port=\"%u\" WWNN=\"%s\" WWPN=\"%s\" />", device.DeviceNumber, node.c_str(), port.c_str());
        return;
    }
    xml::line("\t\t<HBA Instance=\"%u\" HBAModel=\"%s\" HBAPort=\"%d\" WWNN=\"%s\" WWPN=\"%s\" />", device.DeviceNumber,
              morix::view_model_text(device).c_str(), GetPortIndex(&device), node.c_str(), port.c_str());
}

// The list is sorted by serial number: a port with its predecessor's
// serial number is a further port of the same adapter.
void adapter_list(Format format) {
    unsigned ports = 0;
    unsigned further_ports = 0;
    std::string previous;
    for (const SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
        adapter_line(format, *device);
        const std::string serial = serial_of(*device);
        // The test on ports keeps the first port out of the comparison; without it an empty serial
        // number there would equal the empty start value and count as a further port.
        if (ports > 0 && striscmp(serial.c_str(), previous.c_str()) == 0) ++further_ports;
        previous = serial;
        ++ports;
    }
    // Adapters are ports less further ports: serial numbers A, A, B give 3 - 1 = 2. Equal serial
    // numbers that were not neighbours would be counted as separate adapters.
    xml::line("\t\t<NumOfHBA>%u</NumOfHBA>", ports - further_ports);
}

// Owns one host record from creation to deletion. Copying is ruled out because two owners would
// delete the same record twice; the pointer is null when the creation failed.
struct HostRecord {
    HostRecord() : record(CreateNewHostInformation()) {}
    ~HostRecord() {
        if (record != nullptr) DeleteHostInformation(record);
    }
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
    HostInformation* record;
};

// Writes the host block with the adapter list inside it and returns the raw status of the host
// query. Without the header flag a failed query writes nothing, so the caller learns of it from
// the return value alone.
int sys_gen_info(Format format, int withHeader) {
    const xml::Frame& frame = xml::frame_of(format);
    const HostRecord host;
    if (withHeader != 0) frame.main_header();
    // A record that could not be created counts as a failed query, with -1, and takes the same
    // path to the status message.
    const int status = host.record != nullptr ? GetHostInformation(host.record) : -1;
    if (status == 0) {
        const HostInformation& info = *host.record;
        xml::line("\t<Host>");
        field_line("\t\t<Name>%.*s</Name>", xml::field_text(info.HostName));
        field_line("\t\t\t<OSType>%.*s</OSType>", xml::field_text(info.OSType));
        field_line("\t\t\t<OSVersion>%.*s</OSVersion>", xml::field_text(info.OSVersion));
        if (format == Format::second) {
            field_line("\t\t\t<FOAPIVersion>%.*s</FOAPIVersion>", xml::field_text(info.FoApiVersion));
            field_line("\t\t\t<SDMAPIVersion>%.*s</SDMAPIVersion>", xml::field_text(info.ApiVersion));
        }
        adapter_list(format);
        xml::line("\t</Host>");
    }
    if (withHeader != 0) {
        // The report's status is reduced to 0 or 1, while the caller still gets the query's own
        // code. The last argument is 0 because main_footer is called separately right after.
        frame.status(status == 0 ? 0 : 1, status == 0 ? nullptr : kHostUnreadable, 0, 0, 0);
        frame.main_footer();
    }
    return status;
}

// Writes the port alias when port is nonzero, else the adapter alias. A null device is no error
// here: the frame is written without an alias element and the result is 0.
int alias_info(Format format, const SDMDevice* device, int withHeader, int port) {
    const xml::Frame& frame = xml::frame_of(format);
    if (withHeader != 0) frame.main_header();
    if (device != nullptr) {
        frame.hba_header(device);
        // Starts as an empty string, so an alias that is not filled in gives Name="".
        char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
        GetAdapterAlias(device, alias, port);
        xml::line(port != 0 ? "<PortAlias>" : "<HBAAlias>");
        field_line("\t\t<Alias Name=\"%.*s\" />", xml::field_text(alias));
        xml::line(port != 0 ? "</PortAlias>" : "</HBAAlias>");
        frame.hba_footer(device);
    }
    // No main_footer call follows here; the last argument is 1, where sys_gen_info passes 0 and
    // writes the footer itself.
    if (withHeader != 0) frame.status(0, nullptr, 0, 0, 1);
    return 0;
}

}  // namespace

extern "C" {

void XML_EmitDisplayBrenikAdapters(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) {
            XML_2_EmitDisplayBrenikAdapters();
            return;
        }
        adapter_list(Format::first);
    });
}

void XML_2_EmitDisplayBrenikAdapters(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { adapter_list(Format::second); });
}

int XML_EmitSysGenInfo(int withHeader) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut2 != 0) return XML_2_EmitSysGenInfo(withHeader);
        return sys_gen_info(Format::first, withHeader);
    });
}

int XML_2_EmitSysGenInfo(int withHeader) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return sys_gen_info(Format::second, withHeader); });
}

// No twin: the frame operations it calls write the current format.
int XML_EmitHBAInformation(SDMDevice* device, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Checked before the first line is written, so that an unknown adapter leaves no half-open
        // document behind.
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
        if (withHeader != 0) XML_EmitMainHeader();
        // The two flags after the device are opening and closing: 1, 0 here and 0, 1 after the
        // content.
        if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 1, 0);
        xml::line("<HBAGeneralInfo>");
        // The HBA element stays open over the next lines and is closed by the "/>" of the firmware
        // line, so a new attribute has to go between the two.
        xml::line("\t\t<HBA Model=\"%s\"", morix::view_model_text(*device).c_str());
        xml::line("\t\tAlias=\"%s\"", morix::alias_text(*device, 0).c_str());
        xml::line("\t\tSerialNumber=\"%s\"", morix::adapter_serial_text(*device).c_str());
        // The field's size goes along because the driver and firmware versions are fixed-width
        // fields, which need not end in a terminator.
        xml::line("\t\tDriverVersion=\"%s\"",
                  morix::cleaned_field_text(node.DriverVersion, sizeof node.DriverVersion).c_str());
        xml::line("\t\tDriverFirmwareVersion=\"%s\"/>",
                  morix::cleaned_field_text(node.FirmwareVersion, sizeof node.FirmwareVersion).c_str());
        xml::line("</HBAGeneralInfo>");
        if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

int XML_EmitAliasInfo(const SDMDevice* device, int withHeader, int port) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut2 != 0) return XML_2_EmitAliasInfo(device, withHeader, port);
        return alias_info(Format::first, device, withHeader, port);
    });
}

int XML_2_EmitAliasInfo(const SDMDevice* device, int withHeader, int port) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return alias_info(Format::second, device, withHeader, port); });
}

}  // extern "C"

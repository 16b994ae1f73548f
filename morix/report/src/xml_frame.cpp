// The frame every XML report shares, in both report formats: the document
// head and root close, the status footers, the adapter and target wrappers,
// the target-level error report and the build information. Each format-1
// operation hands over to its format-2 twin when the second format is
// chosen; a twin that differs only in its frame shares one body with its
// first form, which takes the format. The emitters of the report areas
// reach the frame operations of a format through frame_of.
#include "xml_report_internal.h"

#include "morix/adaptersubsystemid.h"
#include "morix/print.h"
#include "adapterviews_internal.h"
#include "appinfo.h"
#include "morix_boundary.h"
#include "utils_internal.h"
#include "xml_writer.h"

#include <cstdint>
#include <string>

extern "C" {
// Nonzero makes status_or_line write an XML status, and zero makes it print the bare text. The
// XML_Emit functions below do not test it, so a direct call writes XML whatever its value.
int32_t bXmlOutPut = 0;
// Nonzero turns the XML_Emit calls into their XML_2_Emit twins. It is read afresh on each call, so
// changing it between a header and its footer would mix the formats in one document. It does not
// switch on XML in status_or_line by itself, which looks at bXmlOutPut.
int32_t bXmlOutPut2 = 0;
}

namespace {

namespace xml = morix::xml;
namespace app = morix::appinfo;

using xml::Format;

bool second_format() { return bXmlOutPut2 != 0; }

// Copies the text into a string of its own, so callers such as hba_header can hold it and pass its
// c_str() after the colon_wwn result is gone.
std::string wwn(const std::uint8_t* name) { return morix::colon_wwn(name).data(); }

// Opens the root element and leaves it open; main_footer must follow, called directly or through a
// status call with withFooter set. The XML declaration has to be the very first output of the
// document, so nothing may be printed ahead of it.
void main_header(Format format) {
    xml::line("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    xml::line("<Brenik>");
    xml::line("    <AppName>%s</AppName>", app::kName);
    xml::line("    <AppVersion>v%d.%d.%d Build %d %s</AppVersion>", app::kMajor, app::kMinor, app::kPatch, app::kBuild,
              app::kBuildSuffix);
    if (format == Format::second) xml::line("    <AppXmlVersion>%s</AppXmlVersion>", app::kXmlVersion);
}

void main_footer() { xml::line("</Brenik>"); }

// Puts a space on either side of its values, where compact_status_message writes them without
// padding. A reader that compares the raw text sees the difference, so the two bodies stay apart.
// A null message drops the ErrorMsg line, while an empty one keeps it.
void status_message(Format format, int status, const char* message, int reboot, int withHeader, int withFooter) {
    // The two flags are independent: 1 and 1 give a whole document, 0 and 1 close a root opened
    // earlier, and 0 and 0 place the status inside a document still being written, as
    // error_message does.
    if (withHeader != 0) main_header(format);
    xml::line("    <Status> %d </Status>", status);
    if (message != nullptr) xml::line("    <ErrorMsg> %s </ErrorMsg>", message);
    xml::line("    <Reboot> %d </Reboot>", reboot);
    if (withFooter != 0) main_footer();
}

// The compact footer: the no-reboot form writes no reboot line at all, the
// Ex form only for reboot values 0 and 1.
void compact_status_message(Format format, int status, const char* message, bool reboot_line, int reboot,
                            int withHeader, int withFooter) {
    if (withHeader != 0) main_header(format);
    xml::line("    <Status>%d</Status>", status);
    if (message != nullptr) xml::line("    <ErrorMsg>%s</ErrorMsg>", message);
    if (reboot_line) xml::line("    <Reboot>%d</Reboot>", reboot);
    if (withFooter != 0) main_footer();
}

// The model as the adapter elements write it: as stored in the first
// format, cleaned and with the OEM's "-S" in the second.
std::string adapter_model(Format format, const SDMDevice& device) {
    if (format == Format::second) return morix::view_model_text(device);
    return std::string(xml::field_text(device.DeviceNodeProperty.Model));
}

// Writes the opening tag even for a null device, so a matching hba_footer is right in both cases.
// The inner HBA element closes itself, so the outer one is still open on return.
void hba_header(Format format, const SDMDevice* device) {
    xml::line("     <HBA> ");
    if (device == nullptr) return;
    const std::string node = wwn(device->DeviceNodeProperty.WWN);
    const std::string port = wwn(device->DevicePortProperty.WWN);
    // The first format names the adapter by number and WWNs alone, so it returns before the model
    // text and the port index are worked out.
    if (format == Format::first) {
        xml::line("        <HBA Port=\"%u\" WWNN=\"%s\"         WWPN=\"%s\" />", device->DeviceNumber, node.c_str(),
                  port.c_str());
        return;
    }
    const std::string model = adapter_model(format, *device);
    if (isVirtualPortHBA(device) != 0) {
        xml::line("        <HBA Instance=\"%u\" HBAModel=\"%s\" VirtualPort=\"%d\" WWNN=\"%s\" WWPN=\"%s\" />",
                  device->DeviceNumber, model.c_str(), static_cast<int>(device->DeviceNodeProperty.NumberOfPorts),
                  node.c_str(), port.c_str());
    } else {
        xml::line("        <HBA Instance=\"%u\" HBAModel=\"%s\" HBAPort=\"%d\" WWNN=\"%s\" WWPN=\"%s\" />",
                  device->DeviceNumber, model.c_str(), GetPortIndex(device), node.c_str(), port.c_str());
    }
}

void hba_footer() { xml::line("     </HBA> "); }

// The opening tag, the adapter line and the closing tag are chosen separately. A null device with
// open 1 and close 0 writes just the opening tag, as general_info does around its element. With a
// device, both formats share one line layout and differ in the model text.
void hba_header_footer(Format format, const SDMDevice* device, int open, int close) {
    if (open != 0) xml::line("\t<HBA>");
    if (device != nullptr) {
        const std::string model = adapter_model(format, *device);
        xml::line("\t<HBA Instance=\"%u\" HBAModel=\"%s\" HBAPort=\"%d\" WWNN=\"%s\" WWPN=\"%s\" />",
                  device->DeviceNumber, model.c_str(), GetPortIndex(device),
                  wwn(device->DeviceNodeProperty.WWN).c_str(), wwn(device->DevicePortProperty.WWN).c_str());
    }
    if (close != 0) xml::line("\t</HBA>");
}

// Leaves the Target element open for target_footer, also when target is null, so error_message can
// report without a target and still balance its tags.
void target_header(Format format, const SDMTarget* target) {
    xml::line("\t<Target>");
    if (target == nullptr) return;
    const DISCTARGETPROPERTY& disc = target->DiscTargetProperty;
    xml::line("\t\t<WWNN>%s</WWNN>", wwn(disc.NodeWWN).c_str());
    xml::line("\t\t<WWPN>%s</WWPN>", wwn(disc.PortWWN).c_str());
    if (format == Format::second) {
        xml::line("\t\t<PortID>%s</PortID>", xml::port_id_text(disc.PortID).c_str());
        xml::line("\t\t<StorageType>%s</StorageType>",
                  (target->TargetFlags & SDM_TARGET_FLAG_NVME) != 0 ? "NVMe Disk" : "FCP Disk");
    }
}

void target_footer() { xml::line("\t</Target>"); }

// Builds a complete document from the pieces above: root, HBA, Target, then the status inside the
// target, closed in reverse order. The status call gets 0 for both flags because the head and the
// root close are written here; passing 1 would write them twice.
void error_message(Format format, const SDMDevice* device, const SDMTarget* target, int status, const char* message,
                   int reboot) {
    main_header(format);
    hba_header_footer(format, device, 1, 0);
    target_header(format, target);
    status_message(format, status, message, reboot, 0, 0);
    target_footer();
    hba_header_footer(format, device, 0, 1);
    main_footer();
}

// With withHeader set, the result is a whole document; otherwise it is a bare VersionInfo element
// for a root the caller has opened. The return value is 0 in both cases.
int app_build_info(Format format, int withHeader) {
    if (withHeader != 0) main_header(format);
    xml::line("    <VersionInfo>");
    xml::line("\t<Name>%s</Name>", app::kName);
    xml::line("\t<Version>v%d.%d.%d Build %d %s</Version>", app::kMajor, app::kMinor, app::kPatch, app::kBuild,
              app::kBuildSuffix);
    xml::line("\t<CopyRight>%s</CopyRight>", app::kCopyright);
    xml::line("\t<Desc>%s</Desc>", app::kDescription);
    xml::line("\t<BuildType>%s</BuildType>", app::kBuildType);
    xml::line("\t<BuildDate>%s %s</BuildDate>", app::kBuildDate, app::kBuildTime);
    xml::line("    </VersionInfo>");
    // The head is already out, so the status gets header 0 and footer 1: it adds status 0 without
    // a message, then closes the root.
    if (withHeader != 0) status_message(format, 0, nullptr, 0, 0, 1);
    return 0;
}

}  // namespace

extern "C" {

// The XML_2 functions fix the second format whatever bXmlOutPut2 holds. The work of the exported
// functions runs as a lambda through at_c_boundary, with NoStatusOutcomes for the void ones and
// ToolIntOutcomes for those that return an int.
void XML_2_EmitMainHeader(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { main_header(Format::second); });
}
void XML_EmitMainHeader(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitMainHeader();
        main_header(Format::first);
    });
}

void XML_2_EmitMainFooter(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { main_footer(); });
}
void XML_EmitMainFooter(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitMainFooter();
        main_footer();
    });
}

void XML_2_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>(
        [&] { status_message(Format::second, status, message, reboot, withHeader, withFooter); });
}
void XML_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitStatusMessage(status, message, reboot, withHeader, withFooter);
        status_message(Format::first, status, message, reboot, withHeader, withFooter);
    });
}

void XML_2_EmitStatusMessageNoRebootOption(int status, const char* message, int withHeader, int withFooter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>(
        [&] { compact_status_message(Format::second, status, message, false, 0, withHeader, withFooter); });
}
void XML_EmitStatusMessageNoRebootOption(int status, const char* message, int withHeader, int withFooter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitStatusMessageNoRebootOption(status, message, withHeader, withFooter);
        compact_status_message(Format::first, status, message, false, 0, withHeader, withFooter);
    });
}

void XML_2_EmitStatusMessageEx(int status, const char* message, int reboot, int withHeader, int withFooter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // The range test is made here, not in the shared body: reboot 1 passes true and 1, while
        // reboot 2 passes false, and the status and the message are then still written.
        compact_status_message(Format::second, status, message, reboot == 0 || reboot == 1, reboot, withHeader,
                               withFooter);
    });
}
void XML_EmitStatusMessageEx(int status, const char* message, int reboot, int withHeader, int withFooter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitStatusMessageEx(status, message, reboot, withHeader, withFooter);
        compact_status_message(Format::first, status, message, reboot == 0 || reboot == 1, reboot, withHeader,
                               withFooter);
    });
}

void XML_2_EmitHBAHeader(const SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { hba_header(Format::second, device); });
}
void XML_EmitHBAHeader(const SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitHBAHeader(device);
        hba_header(Format::first, device);
    });
}

void XML_2_EmitHBAFooter(const SDMDevice* /*device*/) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { hba_footer(); });
}
void XML_EmitHBAFooter(const SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitHBAFooter(device);
        hba_footer();
    });
}

void XML_2_EmitHBAHeaderFooter(const SDMDevice* device, int open, int close) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { hba_header_footer(Format::second, device, open, close); });
}
void XML_EmitHBAHeaderFooter(const SDMDevice* device, int open, int close) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitHBAHeaderFooter(device, open, close);
        hba_header_footer(Format::first, device, open, close);
    });
}

void XML_2_EmitTargetHeader(const SDMTarget* target) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { target_header(Format::second, target); });
}
void XML_EmitTargetHeader(const SDMTarget* target) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitTargetHeader(target);
        target_header(Format::first, target);
    });
}

void XML_2_EmitTargetFooter(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { target_footer(); });
}
void XML_EmitTargetFooter(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitTargetFooter();
        target_footer();
    });
}

void XML_2_EmitErrorMessage(const SDMDevice* device, const SDMTarget* target, int status, const char* message,
                            int reboot) {
    morix::at_c_boundary<morix::NoStatusOutcomes>(
        [&] { error_message(Format::second, device, target, status, message, reboot); });
}
void XML_EmitErrorMessage(const SDMDevice* device, const SDMTarget* target, int status, const char* message,
                          int reboot) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) return XML_2_EmitErrorMessage(device, target, status, message, reboot);
        error_message(Format::first, device, target, status, message, reboot);
    });
}

int XML_2_EmitAppBuildInfo(int withHeader) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return app_build_info(Format::second, withHeader); });
}
int XML_EmitAppBuildInfo(int withHeader) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (second_format()) return XML_2_EmitAppBuildInfo(withHeader);
        return app_build_info(Format::first, withHeader);
    });
}

}  // extern "C"

namespace morix::xml {

// The tables are static, so the returned reference stays valid after the call. The entries are
// positional, and several share a signature, such as the main header, main footer and target
// footer, so a swapped pair would still compile. The first table holds the dispatching XML_Emit
// functions: while bXmlOutPut2 is nonzero, even the first frame writes the second format.
const Frame& frame_of(Format format) {
    static constexpr Frame kFirst = {XML_EmitMainHeader,      XML_EmitMainFooter,  XML_EmitStatusMessage,
                                     XML_EmitHBAHeaderFooter, XML_EmitHBAHeader,   XML_EmitHBAFooter,
                                     XML_EmitTargetHeader,    XML_EmitTargetFooter};
    static constexpr Frame kSecond = {XML_2_EmitMainHeader,      XML_2_EmitMainFooter,  XML_2_EmitStatusMessage,
                                      XML_2_EmitHBAHeaderFooter, XML_2_EmitHBAHeader,   XML_2_EmitHBAFooter,
                                      XML_2_EmitTargetHeader,    XML_2_EmitTargetFooter};
    return format == Format::second ? kSecond : kFirst;
}

// Lets a caller report a result once for both output modes. In plain text mode just the text
// appears; status, reboot and the two frame flags matter in XML mode alone, where the format again
// follows bXmlOutPut2.
void status_or_line(int status, const char* text, bool reboot, int with_header, int with_footer) {
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(status, text, reboot ? 1 : 0, with_header, with_footer);
    else
        zefxPrint("%s\n", text);
}

void status_or_line(int status, const std::string& text, bool reboot, int with_header, int with_footer) {
    status_or_line(status, text.c_str(), reboot, with_header, with_footer);
}

}  // namespace morix::xml

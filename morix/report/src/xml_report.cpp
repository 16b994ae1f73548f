/*
 * Writes XML report text one line at a time: the document head and root close, status lines,
 * adapter wrappers, and reports on serdes parameters, the host and aliases. Each line goes through
 * emit_line, which formats it into a fixed buffer and hands it to zefxPrint. No tree of the
 * document is kept, so balanced output depends on call order: head, body elements, status, root
 * close. The header and footer flags let a caller that frames a larger report leave out the outer
 * parts.
 */
#include "morix/xml_report.h"

#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/corestruc.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"

#include "bksdm/sd_diag.h"
#include "xml_lines.h"

#include <cstdarg>
#include <cstring>

extern "C" {
int32_t bXmlOutPut = 0;
// Nonzero makes the target and LUN entry points that have an XML_2_ twin hand the call over to it.
int32_t bXmlOutPut2 = 0;
}

namespace morix::report {

// Adds the newline itself, so formats passed here carry none. Text beyond kLineSize - 1 characters
// is cut off, and the buffer is still terminated.
void emit_line(const char* format, ...) {
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes in as an argument, not as the format, so a percent sign in a model or
    // alias prints as it stands.
    zefxPrint("%s\n", line);
}

}  // namespace morix::report

namespace {

using morix::report::emit_line;

// Fixed values of the document head.
constexpr const char* kAppName = "Vardonpanel FCAPI";
constexpr int kAppMajor = 2;
constexpr int kAppMinor = 5;
constexpr int kAppPatch = 1;
constexpr int kAppBuild = 7;
constexpr const char* kAppBuildSuffix = "";

constexpr const char* kNoAdapter = "No compatible HBA(s) found in current system !";
constexpr const char* kSerdesReadFailed = "Unable to read serdes parameter!";
constexpr std::size_t kSerdesTextSize = 256;

// Leaves the HBA element open; emit_hba_footer has to follow once the children are written.
void emit_hba_header(const SDMDevice& device) {
    const auto& node = device.DeviceNodeProperty;
    // Model may fill its whole field without a terminator. The extra zeroed byte ends the copy
    // before it is read as a string.
    char input[sizeof node.Model + 1] = {};
    std::memcpy(input, node.Model, sizeof node.Model);
    char model[sizeof node.Model + MORIX_OEM_SUFFIX_MAX + 1] = {};
    StripEndWhiteSpace(input, model);
    emit_line("  <HBA Instance=\"%u\" Model=\"%s\" WWPN=\"%s\">", device.DeviceNumber, model,
              morix::colon_wwn(device.DevicePortProperty.WWN).data());
}

void emit_hba_footer() { emit_line("  </HBA>"); }

}  // namespace

extern "C" {

void XML_EmitMainHeader(void) {
    emit_line("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    emit_line("<Brenik>");
    emit_line("    <AppName>%s</AppName>", kAppName);
    // Gives "v2.5.1 Build 7", then a space and the suffix.
    emit_line("    <AppVersion>v%d.%d.%d Build %d %s</AppVersion>", kAppMajor, kAppMinor, kAppPatch, kAppBuild,
              kAppBuildSuffix);
}

void XML_EmitMainFooter(void) { emit_line("</Brenik>"); }

// The two flags are independent: both set give a whole document, both clear give only the lines
// for a root that is already open. A null message leaves out the ErrorMsg element.
void XML_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter) {
    if (withHeader != 0) XML_EmitMainHeader();
    emit_line("    <Status> %d </Status>", status);
    if (message != nullptr) emit_line("    <ErrorMsg> %s </ErrorMsg>", message);
    emit_line("    <Reboot> %d </Reboot>", reboot);
    if (withFooter != 0) XML_EmitMainFooter();
}

// The three parts are independent: (device, 1, 0) opens the wrapper and describes the adapter
// inside it, (nullptr, 0, 1) only closes the wrapper, and (nullptr, 0, 0) writes nothing.
void XML_EmitHBAHeaderFooter(const SDMDevice* device, int open, int close) {
    if (open != 0) emit_line("\t<HBA>");
    if (device != nullptr) {
        const auto& node = device->DeviceNodeProperty;
        emit_line("\t<HBA Instance=\"%u\" HBAModel=\"%.*s\" HBAPort=\"%d\" WWNN=\"%s\" WWPN=\"%s\" />",
                  device->DeviceNumber, static_cast<int>(strnlen(node.Model, sizeof node.Model)), node.Model,
                  GetPortIndex(device), morix::colon_wwn(node.WWN).data(), morix::colon_wwn(device->DevicePortProperty.WWN).data());
    }
    if (close != 0) emit_line("\t</HBA>");
}

void XML_EmitHBAFooter(const SDMDevice* /*device*/) { emit_line("     </HBA> "); }

int XML_EmitReadAdaptersSerdesParams(const SDMDevice* device) {
    if (device == nullptr) {
        // Both flags are set because nothing has been written yet, so this one call produces the
        // entire document.
        XML_EmitStatusMessage(1, kNoAdapter, 0, 1, 1);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    XML_EmitMainHeader();
    uint8_t serdes[kSerdesTextSize] = {};
    const bool read = SDReadSerdesParams(device->DeviceHandle, serdes, sizeof serdes) == SD_ERR_NONE;
    if (read) {
        const char* text = reinterpret_cast<const char*>(serdes);
        emit_line("<Serdes>");
        emit_line("\t\t<Read Params=\"%.*s\"/>", static_cast<int>(strnlen(text, sizeof serdes)), text);
        emit_line("</Serdes>");
    }
    // The XML carries 0 or 1, while the caller gets ADAPTER_STATUS_SERDES_UNREADABLE on failure.
    // The root is closed separately below, hence no footer here.
    XML_EmitStatusMessage(read ? 0 : 1, read ? nullptr : kSerdesReadFailed, 0, 0, 0);
    XML_EmitMainFooter();
    return read ? 0 : ADAPTER_STATUS_SERDES_UNREADABLE;
}

int XML_EmitSysGenInfo(int withHeader) {
    if (withHeader != 0) XML_EmitMainHeader();
    HostInformation* host = CreateNewHostInformation();
    int status = -1;
    if (host != nullptr && GetHostInformation(host) == 0) {
        status = 0;
        emit_line("  <Host Name=\"%s\">", host->HostName);
        emit_line("    <OSType>%s</OSType>", host->OSType);
        emit_line("    <OSVersion>%s</OSVersion>", host->OSVersion);
        emit_line("  </Host>");
    }
    // Runs after success and failure alike, and only once the host strings have been printed.
    DeleteHostInformation(host);
    // Without the header a failed query shows only in the return value of -1, as the status lines
    // belong to the framed form.
    if (withHeader != 0) {
        XML_EmitStatusMessage(status == 0 ? 0 : 1, status == 0 ? nullptr : "Unable to query host information!", 0, 0, 0);
        XML_EmitMainFooter();
    }
    return status;
}

int XML_EmitAliasInfo(const SDMDevice* device, int withHeader, int port) {
    if (withHeader != 0) XML_EmitMainHeader();
    if (device != nullptr) {
        emit_hba_header(*device);
        emit_line(port != 0 ? "\t<PortAlias>" : "\t<AdapterAlias>");
        // Zeroed so that the name is an empty string if the lookup stores nothing.
        char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
        GetAdapterAlias(device, alias, port);
        emit_line("\t\t<Alias Name=\"%s\" />", alias);
        emit_line(port != 0 ? "\t</PortAlias>" : "\t</AdapterAlias>");
        emit_hba_footer();
    }
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

}  // extern "C"

#include "morix/xml_report.h"

#include "morix/corestruc.h"
#include "morix/print.h"

extern "C" {
int32_t bXmlOutPut = 0;
}

namespace {

void emit_main_header() {
    zefxPrint("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
    zefxPrint("<Brenik>\n");
}

void emit_main_footer() { zefxPrint("</Brenik>\n"); }

}  // namespace

extern "C" {

void XML_EmitStatusMessage(int status, const char* message, int reboot, int withHeader, int withFooter) {
    if (withHeader != 0) emit_main_header();
    zefxPrint("    <Status> %d </Status>\n", status);
    if (message != nullptr) zefxPrint("    <ErrorMsg> %s </ErrorMsg>\n", message);
    zefxPrint("    <Reboot> %d </Reboot>\n", reboot);
    if (withFooter != 0) emit_main_footer();
}

int XML_EmitSysGenInfo(int withHeader) {
    if (withHeader != 0) emit_main_header();
    HostInformation* host = CreateNewHostInformation();
    int status = -1;
    if (host != nullptr && GetHostInformation(host) == 0) {
        status = 0;
        zefxPrint("  <Host Name=\"%s\">\n", host->HostName);
        zefxPrint("    <OSType>%s</OSType>\n", host->OSType);
        zefxPrint("    <OSVersion>%s</OSVersion>\n", host->OSVersion);
        zefxPrint("  </Host>\n");
    }
    DeleteHostInformation(host);
    if (withHeader != 0) {
        XML_EmitStatusMessage(status == 0 ? 0 : 1, status == 0 ? nullptr : "Unable to query host information!", 0, 0, 0);
        emit_main_footer();
    }
    return status;
}

}  // extern "C"

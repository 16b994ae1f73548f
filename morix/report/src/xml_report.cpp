#include "morix/xml_report.h"

#include "morix/corestruc.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"

#include <cstring>

extern "C" {
int32_t bXmlOutPut = 0;
}

namespace {

void emit_main_header() {
    zefxPrint("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
    zefxPrint("<Brenik>\n");
}

void emit_main_footer() { zefxPrint("</Brenik>\n"); }

void emit_hba_header(const SDMDevice& device) {
    const auto& node = device.DeviceNodeProperty;
    char input[sizeof node.Model + 1] = {};
    std::memcpy(input, node.Model, sizeof node.Model);
    char model[sizeof node.Model + MORIX_OEM_SUFFIX_MAX + 1] = {};
    StripEndWhiteSpace(input, model);
    const uint8_t* p = device.DevicePortProperty.WWN;
    zefxPrint("  <HBA Instance=\"%u\" Model=\"%s\" WWPN=\"%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\">\n",
              device.DeviceNumber, model, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void emit_hba_footer() { zefxPrint("  </HBA>\n"); }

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

int XML_EmitAliasInfo(const SDMDevice* device, int withHeader, int port) {
    if (withHeader != 0) emit_main_header();
    if (device != nullptr) {
        emit_hba_header(*device);
        zefxPrint(port != 0 ? "\t<PortAlias>\n" : "\t<AdapterAlias>\n");
        char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
        GetAdapterAlias(device, alias, port);
        zefxPrint("\t\t<Alias Name=\"%s\" />\n", alias);
        zefxPrint(port != 0 ? "\t</PortAlias>\n" : "\t</AdapterAlias>\n");
        emit_hba_footer();
    }
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

}  // extern "C"

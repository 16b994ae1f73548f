// XML reports of the host and of single adapter settings that write the
// same lines in both report formats, under the current format's frame:
// the serdes parameters, the host's system information and the aliases.
#include "morix/xml_report.h"

#include "morix/adapterstatus.h"
#include "morix/corestruc.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"
#include "morix/xml_writer.h"

#include "bksdm/sd_diag.h"

#include <string>
#include <string_view>

namespace {

namespace xml = morix::xml;

// Writes three small XML reports: a port's serdes text, the host's name and operating system, and
// an adapter or port alias. Each fetches its data into a local buffer or a host record, writes the
// text through field_line, and frames it with the shared header, status and footer calls. The host
// and alias reports leave that frame out when withHeader is 0, so they can be placed inside a
// larger document.
constexpr const char* kNoAdapter = "No compatible HBA(s) found in current system !";
constexpr const char* kSerdesReadFailed = "Unable to read serdes parameter!";
constexpr const char* kHostUnreadable = "Unable to query host information!";
constexpr std::size_t kSerdesTextSize = 256;

// Writes a fixed-width text as %.*s, read no further than its field.
void field_line(const char* format, std::string_view text) {
    // The precision taken by .* must be an int, hence the cast; it also bounds the read, so the
    // text needs no terminator.
    xml::line(format, static_cast<int>(text.size()), text.data());
}

void alias_wrapper_open(const SDMDevice& device) {
    const std::string input(xml::field_text(device.DeviceNodeProperty.Model));
    // Larger than the model field by MORIX_OEM_SUFFIX_MAX + 1 bytes. StripEndWhiteSpace is not
    // told this size, so check what it can write before shrinking the buffer.
    char model[sizeof device.DeviceNodeProperty.Model + MORIX_OEM_SUFFIX_MAX + 1] = {};
    StripEndWhiteSpace(input.c_str(), model);
    xml::line("  <HBA Instance=\"%u\" Model=\"%s\" WWPN=\"%s\">", device.DeviceNumber, model,
              morix::colon_wwn(device.DevicePortProperty.WWN).data());
}

}  // namespace

extern "C" {

int XML_EmitReadAdaptersSerdesParams(const SDMDevice* device) {
    if (device == nullptr) {
        XML_EmitStatusMessage(1, kNoAdapter, 0, 1, 1);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    XML_EmitMainHeader();
    uint8_t serdes[kSerdesTextSize] = {};
    const bool read = SDReadSerdesParams(device->DeviceHandle, serdes, sizeof serdes) == SD_ERR_NONE;
    if (read) {
        xml::line("<Serdes>");
        field_line("\t\t<Read Params=\"%.*s\"/>", xml::field_text(serdes));
        xml::line("</Serdes>");
    }
    XML_EmitStatusMessage(read ? 0 : 1, read ? nullptr : kSerdesReadFailed, 0, 0, 0);
    XML_EmitMainFooter();
    return read ? 0 : ADAPTER_STATUS_SERDES_UNREADABLE;
}

int XML_EmitSysGenInfo(int withHeader) {
    if (withHeader != 0) XML_EmitMainHeader();
    HostInformation* host = CreateNewHostInformation();
    // Stays -1 unless the record was created and the query succeeded; the Host element is written
    // in that case alone.
    int status = -1;
    if (host != nullptr && GetHostInformation(host) == 0) {
        status = 0;
        field_line("  <Host Name=\"%.*s\">", xml::field_text(host->HostName));
        field_line("    <OSType>%.*s</OSType>", xml::field_text(host->OSType));
        field_line("    <OSVersion>%.*s</OSVersion>", xml::field_text(host->OSVersion));
        xml::line("  </Host>");
    }
    // Must come after the last field_line, which reads its text straight from the record.
    DeleteHostInformation(host);
    // With withHeader 0 a failed query leaves no trace in the XML, and the caller learns of it
    // from the return value alone.
    if (withHeader != 0) {
        XML_EmitStatusMessage(status == 0 ? 0 : 1, status == 0 ? nullptr : kHostUnreadable, 0, 0, 0);
        XML_EmitMainFooter();
    }
    return status;
}

int XML_EmitAliasInfo(const SDMDevice* device, int withHeader, int port) {
    if (withHeader != 0) XML_EmitMainHeader();
    if (device != nullptr) {
        alias_wrapper_open(*device);
        // The same test on port picks the closing tag below; the two must stay in step or the
        // element will not match.
        xml::line(port != 0 ? "\t<PortAlias>" : "\t<AdapterAlias>");
        char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
        GetAdapterAlias(device, alias, port);
        field_line("\t\t<Alias Name=\"%.*s\" />", xml::field_text(alias));
        xml::line(port != 0 ? "\t</PortAlias>" : "\t</AdapterAlias>");
        xml::line("  </HBA>");
    }
    if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

}  // extern "C"

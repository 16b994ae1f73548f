// The management processor's firmware dumps of the command line: forcing a
// dump, and saving the dump of a port or of the first port of its adapter
// that has one. The FC library has no request that forces or reads such a
// dump, so the commands report their failures as they come.
#include "morix/hbalockdown.h"

#include "adapterviews_internal.h"
#include "field_text.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <strings.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;
constexpr CoreYdqType kFirstMpiChip = 25;
// What the driver would answer a request to force a dump: there is none.
constexpr SDStatusCode kNoForceRequest = 0x2000001Cu;

// What the dump reader answers besides success and other failures.
constexpr int kDumpSaved = 0;
constexpr int kNoDumpHeld = 26;

std::string model_of(const SDMDevice& device) { return std::string(field_text(device.DeviceNodeProperty.Model)); }

// How a report ends up: in XML output the status element (the message only
// with a failure), else the console line.
struct ReportFrame {
    int with_header = 1;
    int with_footer = 1;
};

void report(uint32_t status, const std::string& text, ReportFrame frame = {}) {
    if (bXmlOutPut != 0) {
        const bool failed = status != 0;
        XML_EmitStatusMessage(failed ? kXmlFailure : kXmlSuccess, failed ? text.c_str() : nullptr, 0,
                              frame.with_header, frame.with_footer);
    } else {
        zefxPrint("%s\n", text.c_str());
    }
}

uint32_t finish(const char* command, uint32_t status) {
    TUVOLogMessage(kDebug, "%s: returns %u", command, status);
    return status;
}

// The dump reader's answer for `port` as the command's status and message;
// the message names the port's instance and the model of `named`.
struct DumpOutcome {
    uint32_t status;
    std::string text;
};

DumpOutcome read_dump(SDMDevice& port, const SDMDevice& named, const char* fileName) {
    // The reader's target is not const; it gets its own copy of the name.
    std::vector<char> target;
    if (fileName != nullptr) target.assign(fileName, fileName + std::char_traits<char>::length(fileName) + 1);
    const int read = CoreGetMpiFwDump(&port, target.empty() ? nullptr : target.data());
    const unsigned instance = port.DeviceNumber;
    const std::string model = model_of(named);
    switch (read) {
    case kDumpSaved:
        return {0, format_message("MPI firmware dump of HBA %u (%s) has been saved as %s", instance, model.c_str(),
                                  fileName != nullptr ? fileName : "")};
    case kNoDumpHeld:
        return {MPI_DUMP_NONE, format_message("HBA %u (%s) doesnt have MPI firmware dump", instance, model.c_str())};
    case CORE_NO_MEMORY: return {MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!"};
    default:
        return {MPI_DUMP_NOT_RETRIEVED,
                format_message("Failed to retrieve MPI firmware dump of HBA %u (%s)!", instance, model.c_str())};
    }
}

bool same_adapter(const SDMDevice& port, const std::string& serial) {
    return ::strcasecmp(morix::adapter_serial_text(port).c_str(), serial.c_str()) == 0;
}

}  // namespace

extern "C" {

uint32_t ForceAdapterMpiFwDump(const SDMDevice* device) {
    constexpr char kCommand[] = "ForceAdapterMpiFwDump";
    TUVOLogMessage(kDebug, "%s: Enter...", kCommand);
    if (device == nullptr) {
        report(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText);
        return finish(kCommand, MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
    if (CoreGetYDQType(device) >= kFirstMpiChip) {
        TUVOLogMessage(kDebug, "%s: port index %d", kCommand, GetPortIndex(device));
        TUVOLogMessage(kDebug, "%s: force dump request (0x%x) (%s)", kCommand, kNoForceRequest,
                       SDGetErrorString(kNoForceRequest));
        report(MPI_DUMP_NOT_FORCED, format_message("Unable to force mpi firmware dump command to HBA %u (%s)",
                                                   device->DeviceNumber, model_of(*device).c_str()));
    }
    return finish(kCommand, MPI_DUMP_NOT_FORCED);
}

uint32_t GetAdapterMpiFwDump(SDMDevice* device, const char* fileName) {
    constexpr char kCommand[] = "GetAdapterMpiFwDump";
    TUVOLogMessage(kDebug, "%s: Enter...", kCommand);
    if (device == nullptr) {
        report(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText);
        return finish(kCommand, MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
    if (CoreGetYDQType(device) < kFirstMpiChip) {
        report(MORIX_TOOL_UNSUPPORTED, format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                                      device->DeviceNumber, model_of(*device).c_str()));
        return finish(kCommand, MORIX_TOOL_UNSUPPORTED);
    }
    const DumpOutcome outcome = read_dump(*device, *device, fileName);
    report(outcome.status, outcome.text);
    return finish(kCommand, outcome.status);
}

uint32_t GetAdapterMpiFwDumpAll(SDMDevice* device, const char* fileName) {
    constexpr char kCommand[] = "GetAdapterMpiFwDumpAll";
    TUVOLogMessage(kDebug, "%s: Enter...", kCommand);
    uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (device == nullptr) {
        report(status, morix::kNoAdaptersText);
        return finish(kCommand, status);
    }
    const bool xml = bXmlOutPut != 0;
    if (xml)
        XML_EmitMainHeader();
    else
        zefxPrint("Retrieving Mpi firmware dump, please wait...\n");
    const std::string serial = morix::adapter_serial_text(*device);
    const SDMDeviceList* list = GetMyDeviceList();
    for (SDMDevice* port = list != nullptr ? list->Head : nullptr; port != nullptr; port = port->Next) {
        if (isVirtualPortHBA(port) != 0 || !same_adapter(*port, serial)) continue;
        if (xml) {
            XML_EmitHBAHeader(port);
            XML_EmitHBAFooter(port);
        }
        const DumpOutcome outcome = read_dump(*port, *device, fileName);
        status = outcome.status;
        report(status, outcome.text, {0, 0});
        if (status == 0) break;
    }
    if (xml) XML_EmitMainFooter();
    return finish(kCommand, status);
}

}  // extern "C"

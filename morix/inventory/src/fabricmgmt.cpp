// Small adapter commands beside the device views: the FCE trace save, the
// driver's Glenwick fabric management setting, the host header of the
// statistics logs and the (empty) flash version resync.
#include "morix/fabricmgmt.h"

#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/corestruc.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "utils_internal.h"
#include "morix/xml_converged.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"

#include "field_text.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

constexpr const char* kNoCompatibleAdapter = "No compatible FC HBA(s) found in current system !";
constexpr const char* kQueryFailed = "Failed to query Glenwick driver parameter setting!";

// Results of the file writer.
constexpr int kWritten = 0;
constexpr int kNotOpened = 1;

// The FC library's per-adapter requests of the inventory name port 0.
constexpr SD_UINT16 kAdapterPort = 0;

// Goes with model() as the precision of a "%.*s" conversion, which reads at most that many bytes,
// so the model text needs no terminator inside that length. The cast is there because the
// precision argument must be an int.
int model_length(const SDMDevice& device) {
    return static_cast<int>(field_text(device.DeviceNodeProperty.Model).size());
}
// Points into the record itself, so it lasts only as long as the record does.
const char* model(const SDMDevice& device) { return device.DeviceNodeProperty.Model; }

// A failure: the XML status document (status 1, the text), or a console line.
void report_error(const std::string& message, int reboot = 0) { morix::xml::status_or_line(1, message, reboot != 0); }

// A success: the XML status document without text, or a console line.
void report_success(const std::string& message, int reboot = 0) {
    // The reboot flag travels only in the XML document; on the console the message has to mention
    // the reboot itself, as the texts of switch_glenwick do.
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(0, nullptr, reboot, 1, 1);
    else
        zefxPrint("%s\n", message.c_str());
}

// ---- FCE trace ----

uint32_t save_trace(const SDMDevice& device, const std::vector<uint8_t>& buffer, uint32_t length,
                    const char* fileName) {
    const int written = WriteBufferToFile(fileName, "w", buffer.data(), length);
    if (written == kWritten) {
        report_success(format_message("FCE trace of HBA instance %u (%.*s) has been saved successfully as %s",
                                      device.DeviceNumber, model_length(device), model(device), fileName));
    } else if (written == kNotOpened) {
        report_error(format_message("Unable to open file '%s' for writing!", fileName));
    } else {
        // Nothing or not all of the trace reached the file.
        report_error(format_message("Unable to write FCE trace to file '%s'!", fileName));
    }
    // The writer's own result becomes the command's result: 0 when saved, 1 when the file could
    // not be opened, any other value as the writer gave it.
    return static_cast<uint32_t>(written);
}

// Reads the trace into memory first and looks at the file name only afterwards, so a failed read
// is reported even when no name was given. FABRIC_MGMT_NO_DEVICE stands for a null device, a
// buffer that could not be allocated and a null or empty file name; of these, only the null device
// prints an error here.
uint32_t fce_trace(SDMDevice* device, const char* fileName) {
    if (device == nullptr) {
        report_error(morix::kAdapterNotFoundText);
        return FABRIC_MGMT_NO_DEVICE;
    }
    std::vector<uint8_t> buffer;
    // Catching the failed allocation here picks the result code on the spot instead of leaving the
    // exception to the boundary wrapper of the entry point.
    try {
        buffer.assign(FCE_TRACE_BUFFER_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return FABRIC_MGMT_NO_DEVICE;
    }
    // Holds the buffer's capacity when the library is called and is read back afterwards as the
    // trace length, so it must be set again before any further call.
    SD_UINT32 length = FCE_TRACE_BUFFER_SIZE;
    const SDStatusCode status = SDGetTraceBuffer(device->DeviceHandle, buffer.data(), &length);
    TUVOLogMessage(kDebug, "GetAdapterFCTrace: SDGetTraceBuffer return 0x%x (%s)", status, SDGetErrorString(status));
    if (status != SD_ERR_NONE) {
        report_error(format_message("Unable to get FCE trace of HBA instance %u (%.*s) ", device->DeviceNumber,
                                    model_length(*device), model(*device)));
        return FCE_TRACE_NOT_READ;
    }
    if (fileName == nullptr || fileName[0] == '\0') return FABRIC_MGMT_NO_DEVICE;
    // The length is the library's answer; never write past the buffer.
    return save_trace(*device, buffer, std::min<uint32_t>(length, FCE_TRACE_BUFFER_SIZE), fileName);
}

// ---- Glenwick ----

bool glenwick_compatible(const SDMDevice& device) {
    // Types 13 to 23, both ends included, are refused: 12 and 24 pass, 13 and 23 do not.
    const CoreYdqType chip = CoreGetYDQType(&device);
    return chip < 13 || chip > 23;
}

std::string not_supported_message(const SDMDevice& device) {
    return format_message("Glenwick is not supported with HBA %u (%.*s)!", device.DeviceNumber, model_length(device),
                          model(device));
}

// Searches the tool list, not the core list, in list order. The all-adapters commands send their
// request through this one record, and null, for an empty list or one without a compatible
// adapter, makes them report that none was found.
SDMDevice* first_compatible_adapter() {
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next)
        if (glenwick_compatible(*device)) return device;
    return nullptr;
}

// The driver's setting: the status byte (non-zero when enabled), or nothing
// when the query fails (logged).
bool query_glenwick(const SDMDevice& device, uint8_t& setting) {
    const SDStatusCode status = SDGetGlenwickStatusFC(device.DeviceHandle, kAdapterPort, &setting);
    if (status == SD_ERR_NONE) return true;
    TUVOLogMessage(kDebug, "SDGetGlenwickStatusFC on HBA %d failed (%x - %s)", static_cast<int>(device.DeviceNumber),
                   status, SDGetErrorString(status));
    return false;
}

// The status command of one adapter; `onlyOneEnables` is the all-adapters
// form's reading of the status byte.
uint32_t glenwick_status(SDMDevice* device, int32_t withMainHeader, int32_t withHbaHeader, bool onlyOneEnables) {
    if (device == nullptr) {
        report_error(morix::kAdapterNotFoundText);
        return GLENWICK_QUERY_FAILED;
    }
    uint8_t setting = 0;
    uint32_t result = FABRIC_MGMT_OK;
    std::string message;
    // Compatibility is tested before the query, so an incompatible adapter gets no driver request
    // and its status byte stays 0.
    if (!glenwick_compatible(*device)) {
        message = not_supported_message(*device);
        result = GLENWICK_NOT_SUPPORTED;
    } else if (!query_glenwick(*device, setting)) {
        message = kQueryFailed;
        result = GLENWICK_QUERY_FAILED;
    } else {
        // The two readings differ only for bytes above 1: a byte of 2 counts as enabled for a
        // single adapter but as disabled in the all-adapters form. 0 and 1 read the same in both.
        const bool enabled = onlyOneEnables ? setting == 1 : setting != 0;
        message = enabled ? "Glenwick is enabled" : "Glenwick is disabled";
    }
    // The XML emitter is given the record and the raw status byte, while the text chosen above
    // goes only to the console. The result code is the same in either output mode.
    if (bXmlOutPut != 0)
        XML_EmitGetGlenwickFCStatus(device, setting, withMainHeader, withHbaHeader);
    else
        zefxPrint("%s\n", message.c_str());
    TUVOLogMessage(kDebug, "GetGlenwickStatusFC: return %u", result);
    return result;
}

// Carries a decision from switch_glenwick to configure_glenwick, which alone reports it. An
// initialiser with two values leaves reboot at 0, so only the successful changes ask for a
// restart.
struct Outcome {
    uint32_t result;
    std::string message;
    int reboot = 0;
};

// Reads the current setting before changing it, so a request that is already met sends no change
// to the driver and asks for no reboot. Only a byte of 1 counts as already enabled and only 0 as
// already disabled; with a byte of 2, either request therefore goes on to the library call.
Outcome switch_glenwick(const SDMDevice& device, bool enable, uint32_t enableFailure) {
    uint8_t setting = 0;
    if (!query_glenwick(device, setting)) return {GLENWICK_QUERY_FAILED, kQueryFailed};
    TUVOLogMessage(kDebug, "ConfigureGlenwickFC: glenwickStatus=%d", setting);
    if (enable) {
        if (setting == 1) return {FABRIC_MGMT_OK, "Glenwick is currently enabled"};
        if (const SDStatusCode status = SDEnableGlenwickFC(device.DeviceHandle, kAdapterPort); status != SD_ERR_NONE) {
            TUVOLogMessage(kDebug, "SDEnableGlenwickFC on HBA %d failed (%x - %s)",
                           static_cast<int>(device.DeviceNumber), status, SDGetErrorString(status));
            return {enableFailure, "Failed to enable Glenwick driver parameter!"};
        }
        return {FABRIC_MGMT_REBOOT_REQUIRED, "Glenwick has been enabled, please reboot the system", 1};
    }
    if (setting == 0) return {FABRIC_MGMT_OK, "Glenwick is currently disabled"};
    if (const SDStatusCode status = SDDisableGlenwickFC(device.DeviceHandle, kAdapterPort); status != SD_ERR_NONE) {
        TUVOLogMessage(kDebug, "SDDisableGlenwickFC on HBA %d failed (%x - %s)", static_cast<int>(device.DeviceNumber),
                       status, SDGetErrorString(status));
        return {GLENWICK_DISABLE_FAILED, "Failed to disable Glenwick driver parameter!"};
    }
    return {FABRIC_MGMT_REBOOT_REQUIRED, "Glenwick has been disabled, please reboot the system", 1};
}

// A value of 1 enables and every other value disables, so 0 and 2 act alike. All paths end in the
// single report below, which gives each call one message and one result.
uint32_t configure_glenwick(SDMDevice* device, int32_t value, uint32_t enableFailure) {
    TUVOLogMessage(kDebug, "ConfigureGlenwickFC: Enter...");
    // This initial outcome is what a null device reports; any other device replaces it below.
    Outcome outcome{GLENWICK_QUERY_FAILED, morix::kAdapterNotFoundText};
    if (device != nullptr) {
        TUVOLogMessage(kDebug, "ConfigureGlenwickFC: HBA instance = %d (%.*s), Glenwick Val=%d",
                       static_cast<int>(device->DeviceNumber), model_length(*device), model(*device), value);
        outcome = glenwick_compatible(*device) ? switch_glenwick(*device, value == 1, enableFailure)
                                               : Outcome{GLENWICK_NOT_SUPPORTED, not_supported_message(*device)};
    }
    // A required reboot counts as success, since the change was accepted. A new success code has
    // to be added here too, or it would be reported as an error.
    const bool failed = outcome.result != FABRIC_MGMT_OK && outcome.result != FABRIC_MGMT_REBOOT_REQUIRED;
    if (failed)
        report_error(outcome.message, outcome.reboot);
    else
        report_success(outcome.message, outcome.reboot);
    TUVOLogMessage(kDebug, "ConfigureGlenwickFC: return %u", outcome.result);
    return outcome.result;
}

// ---- Statistics log header ----

struct HostInformationDeleter {
    // Lets unique_ptr return the record through its matching delete function on every way out,
    // exceptions included. unique_ptr does not call it for a null pointer.
    void operator()(HostInformation* record) const { DeleteHostInformation(record); }
};

}  // namespace

extern "C" {

uint32_t GetAdapterFCTrace(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The result is logged inside the lambda, so an exception leaving fce_trace skips this log
        // line.
        const uint32_t result = fce_trace(device, fileName);
        TUVOLogMessage(kDebug, "GetAdapterFCTrace: return %u", result);
        return result;
    });
}

uint32_t GetGlenwickStatusFC(SDMDevice* device, int32_t withMainHeader, int32_t withHbaHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return glenwick_status(device, withMainHeader, withHbaHeader, false); });
}

uint32_t GetGlenwickStatusFCAllAdapters(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* device = first_compatible_adapter();
        if (device == nullptr) {
            report_error(kNoCompatibleAdapter);
            // Logged here because this path returns before glenwick_status, which logs the result
            // of the other paths.
            TUVOLogMessage(kDebug, "GetGlenwickStatusFC: return %u", GLENWICK_NOT_SUPPORTED);
            return GLENWICK_NOT_SUPPORTED;
        }
        return glenwick_status(device, 1, 0, true);
    });
}

uint32_t ConfigureGlenwickFC(SDMDevice* device, int32_t value) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return configure_glenwick(device, value, GLENWICK_ENABLE_FAILED); });
}

uint32_t ConfigureGlenwickFCAllAdapters(int32_t value) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* device = first_compatible_adapter();
        if (device == nullptr) {
            report_error(kNoCompatibleAdapter);
            return GLENWICK_NOT_SUPPORTED;
        }
        return configure_glenwick(device, value, GLENWICK_DISABLE_FAILED);
    });
}

int32_t DisplayAdapterHostInfo(const SDMDevice* device, FILE* stream) {
    if (device == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int32_t>>([&]() -> int32_t {
        const std::unique_ptr<HostInformation, HostInformationDeleter> host(CreateNewHostInformation());
        if (!host) return -1;
        // A null stream selects standard output. The stream is not closed here and stays the
        // caller's to close.
        FILE* out = stream != nullptr ? stream : stdout;
        // The serial text, port index and host record are fetched before the first line is
        // printed, so an exception while building the serial text leaves no partial header in the
        // log.
        const std::string serial = morix::adapter_serial_text(*device);
        const int port = GetPortIndex(device);
        const int32_t status = GetHostInformation(host.get());
        // A failed host query drops only the host name line. The adapter lines still follow and
        // the failing status is returned, so a non-zero result does not mean that nothing was
        // printed.
        if (status == 0)
            std::fprintf(out, "#Host Name: %.*s\n", static_cast<int>(field_text(host->HostName).size()),
                         host->HostName);
        std::fprintf(out, "#HBA Model: %.*s\n", model_length(*device), model(*device));
        std::fprintf(out, "#HBA Serial Number: %s\n", serial.c_str());
        std::fprintf(out, "#HBA Port: %d\n", port);
        // The pointer from data() is used within the same full expression, so a temporary returned
        // by colon_wwn lives until fprintf has finished. Storing that pointer for a later
        // statement would not keep the text alive.
        std::fprintf(out, "#HBA WWPN: %s\n", morix::colon_wwn(device->DevicePortProperty.WWN).data());
        return status;
    });
}

uint32_t ResyncAllAdaptersFlashVersion(void) { return 0; }

}  // extern "C"

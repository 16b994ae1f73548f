// The frame every statistics command of the FCoE engine runs in: the
// request through the engine management call, the answer copied out of the
// transport's one result record, and the display as console lines or as an
// XML report.
#include "orvelmonitoring_internal.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"

#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/orvelutils.h"
#include "morix/print.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace morix::monitoring {
namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kXmlSuccess = 0;
constexpr char kNoEngine[] = "Unable to find the specified FCoE engine!";
constexpr char kNoRequest[] = "Unable to allocate memory for temporary buffer!";
constexpr std::size_t kRuleLength = 54;

// The device whose engine port the argument names; null when it names the
// other port of a one-port adapter.
SDMDevice *engine_port_device(SDMDevice &device, int port) {
    return port == 1 ? FindAdapterPortMultiPortHBA(&device) : &device;
}

void show(SDMDevice &device, const std::uint8_t *block, std::uint16_t size, const EngineStatisticsCommand &command) {
    if (bXmlOutPut != 0) {
        XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(&device, 1, 0);
        command.walk(block, size, command.table);
        XML_EmitHBAFooter(&device);
        // The status closes the report the header opened.
        XML_EmitStatusMessage(kXmlSuccess, nullptr, 0, 0, 1);
        return;
    }
    print_statistics_title(command.title);
    command.walk(block, size, command.table);
}

}  // namespace

std::uint32_t engine_port(int port) { return port != 0 ? 1u : 0u; }

std::string port_title(const char *title, int port) {
    return std::string(title) + " (Port " + std::to_string(port) + ")";
}

void print_statistics_title(const std::string &title) {
    const std::string rule(kRuleLength, '-');
    zefxPrint("%s\n", rule.c_str());
    zefxPrint("%s\n", title.c_str());
    zefxPrint("%s\n", rule.c_str());
}

std::uint32_t run_engine_statistics(SDMDevice *device, int port, const EngineStatisticsCommand &command) {
    TUVOLogMessage(kDebug, "%s: port=%d", command.log_name, port);
    if (device == nullptr) {
        diag::show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const std::string model = view_model_text(*device);
    CoreBlock<OrvelMgtRecord> request(static_cast<OrvelMgtRecord *>(CoreZMalloc(sizeof(OrvelMgtRecord))));
    if (!request) {
        diag::show_run_message(kNoRequest);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    SDMDevice *chosen = command.choice == EnginePortChoice::given ? device : engine_port_device(*device, port);
    if (chosen == nullptr) {
        TUVOLogMessage(kDebug, "%s: the adapter has no second port", command.log_name);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    SDMDevice *target = command.choice == EnginePortChoice::chosen ? chosen : device;
    request->iAdapter = chosen->DeviceNumber;
    request->iParam = ORVEL_OP_MANAGE;
    request->Operation = ORVEL_MANAGE_GET_INFO;
    request->InfoDataType = command.info_type;
    request->InfoContext = command.info_context;
    OrvelManage(target, request.get());

    const OrvelMgtRecord *result = GetOrvelMgtStatus();
    if (result == nullptr || result->Status != 0) {
        TUVOLogMessage(kDebug, "%s: no statistics (%s, status %u)", command.log_name,
                       result == nullptr ? "no result record" : "engine refused",
                       result == nullptr ? 0 : result->Status);
        if (result == nullptr || command.refusal_shown)
            diag::show_run_message(inventory::format_message("%s (HBA %u - %s)!", command.failure,
                                                             device->DeviceNumber, model.c_str()));
        return command.code;
    }
    // The count is what the engine reported; the data area holds no more.
    const auto size = static_cast<std::uint16_t>(std::clamp<std::int32_t>(result->TotalByteCount, 0, ORVEL_DATA_SIZE));
    TUVOLogMessage(kDebug, "GetOrvelParams: iBufSize=%d\n", size);
    CoreBlock<std::uint8_t> block(static_cast<std::uint8_t *>(CoreZMalloc(size)));
    if (!block) return MORIX_TOOL_OUT_OF_MEMORY;
    std::memcpy(block.get(), result->DataBytes, size);
    show(*device, block.get(), size, command);
    return 0;
}

}  // namespace morix::monitoring

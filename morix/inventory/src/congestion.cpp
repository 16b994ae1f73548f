// A port's SAN congestion state, virtual lanes and I/O throttling as
// console views. The views refresh the record's port property first, so the
// record holds what the driver said last even though the console sink
// discards the text.
#include "congestion_internal.h"

#include "field_text.h"
#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "utils_internal.h"
#include "morix/xml_monitor.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Chip types from which the adapter may have each feature at all.
constexpr CoreYdqType kLastChipWithoutCongestion = 24;
// The limit is the last type without the feature, so type 26 still shows "N/A" and type 27 goes on
// to the feature check.
constexpr CoreYdqType kLastChipWithoutVirtualLanes = 26;

// The congestion block's result: its only caller, the general adapter
// information, does not use it.
constexpr int kScmInfoResult = 8;

constexpr const char* kNotApplicable = "N/A";
constexpr const char* kUnknown = "Unknown";

// Labels of the view's lines.
namespace label {
// Labels are padded to 31 characters, and the longest here, "Link Integrity Event Threshold", has
// 30. A label above 31 would push its colon out of the column.
constexpr const char* kModel = "HBA Model";
constexpr const char* kInstance = "HBA Instance";
constexpr const char* kPort = "HBA Port";
constexpr const char* kVirtualPort = "Virtual Port";
constexpr const char* kNodeName = "Node Name";
constexpr const char* kPortName = "Port Name";
constexpr const char* kPortId = "Port ID";
constexpr const char* kStatus = "HBA Status";
constexpr const char* kCurrentState = "Congestion Current State";
constexpr const char* kSeverity = "Congestion Severity";
constexpr const char* kLinkIntegrityEvents = "Link Integrity Events";
constexpr const char* kDeliveryEvents = "Delivery Notification Events";
constexpr const char* kSecondsSinceEvent = "Seconds Since Last Event";
constexpr const char* kLastEvent = "Last Event Notification";
constexpr const char* kLinkEventType = "Link Integrity Event Type";
constexpr const char* kLinkEventThreshold = "Link Integrity Event Threshold";
constexpr const char* kDeliveryReason = "Delivery Reason Code";
constexpr const char* kEventType = "Congestion Event Type";
constexpr const char* kEventPeriod = "Congestion Event Period (ms)";
// The period's "N/A" line carries no unit.
constexpr const char* kEventPeriodNotApplicable = "Congestion Event Period";
constexpr const char* kFabricFlags = "Fabric Connection Flags";
constexpr const char* kVirtualLane = "Virtual Lane";
constexpr const char* kIoThrottling = "I/O Throttling";
}  // namespace label

// Value texts of the congestion fields: one row per known value; any other
// value takes the table's fallback. The event types, reasons and severities
// are those of the fabric's notification descriptors.
struct ValueText {
    // Sixteen bits hold the 8-bit fields, such as severity and state, as well as the 16-bit event
    // types and masks.
    uint16_t value;
    const char* text;
};

// The span does not own its rows, so they must outlive the table. The constant arrays below last
// for the whole program.
struct ValueTable {
    std::span<const ValueText> rows;
    const char* otherwise;
};

// The values need not be contiguous: 7 to 14 have no row and take the fallback, while 15 has its
// own text.
constexpr ValueText kLinkEventTypeRows[] = {
    {0, "Unknown"},
    {1, "Link Failure"},
    {2, "Loss-of-Synchronization"},
    {3, "Loss-of-Signal"},
    {4, "Primitive Sequence Protocol Error"},
    {5, "Invalid Transmission Word"},
    {6, "Invalid CRC"},
    {15, "Device Specific"},
};
constexpr ValueText kDeliveryReasonRows[] = {
    {0, "Unknown"},
    {1, "Timeout"},
    {2, "Unable to Route"},
    {15, "Device Specific"},
};
constexpr ValueText kEventTypeRows[] = {
    {0, "Clear"}, {1, "Lost Credit"}, {2, "Credit Stall"}, {3, "Oversubscription"}, {15, "Device Specific"},
};
// Severity is a set of codes and not a scale, so 0xF2, between the two listed codes, does not
// count as a warning.
constexpr ValueText kSeverityRows[] = {
    {0x00, "None"},
    {0xF1, "Warning"},
    {0xF7, "Alarm"},
};
constexpr ValueText kCurrentStateRows[] = {
    {0, "Healthy"},
    {1, "Congested"},
};
// 0 has no row and reads "Disabled" through the fallback, and so does a value above 2, such as 3.
constexpr ValueText kVirtualLaneRows[] = {
    {1, "Operational"},
    {2, "Non-Operational"},
};
// Value 1 gives "None", the same text DisplayAdapterIOThrottlingStatus prints for a driver without
// throttling support. The two cases differ in the return code and not on the console.
constexpr ValueText kIoThrottlingRows[] = {
    {1, "None"},
    {2, "Active"},
};
// Bits of ScmCurrentEvents, in the order their lines are shown.
constexpr ValueText kCurrentEventBits[] = {
    {0x1, "Congestion"},
    {0x2, "Delivery"},
    {0x4, "Link Integrity"},
};

constexpr ValueTable kLinkEventTypes{kLinkEventTypeRows, "Reserved"};
constexpr ValueTable kDeliveryReasons{kDeliveryReasonRows, "Reserved"};
constexpr ValueTable kEventTypes{kEventTypeRows, "Reserved"};
constexpr ValueTable kSeverities{kSeverityRows, "Reserved"};
// An unlisted state such as 2 reads "Unknown", the same word the general block shows while there
// is no fabric connection.
constexpr ValueTable kCurrentStates{kCurrentStateRows, "Unknown"};
constexpr ValueTable kVirtualLaneModes{kVirtualLaneRows, "Disabled"};
constexpr ValueTable kIoThrottlingModes{kIoThrottlingRows, "Disabled"};

// Scans the rows in order and returns the first match, so a duplicate value further down would
// never be reached. The result is a string literal, never null, and callers need not free it.
// Severity 0xF7 stops at "Alarm"; 0xF2 runs through the rows and gives "Reserved".
const char* text_of(const ValueTable& table, unsigned value) {
    for (const ValueText& row : table.rows)
        if (row.value == value) return row.text;
    return table.otherwise;
}

// Fabric connection flags: bit 0 the registration (RDF) completed, bit 1
// and bit 2 the kind of fabric that answered (bit 2 wins).
constexpr uint8_t kRdfCompleted = 0x1;
constexpr uint8_t kLunwickFabric = 0x2;
constexpr uint8_t kTarvikFabric = 0x4;

std::string decimal(uint32_t value) { return std::to_string(value); }

// The finished line goes through "%s" because values such as the model come from the adapter, and
// a percent sign in them must not be read as a format.
void print_line(std::string_view name, std::string_view value) {
    const std::string line = morix::congestion_line(name, value);
    zefxPrint("%s\n", line.c_str());
}

// Expects lines already built by congestion_line and adds just the newline.
void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) zefxPrint("%s\n", line.c_str());
}

// A message in place of a view: a status-only document in XML mode.
void show_message(const std::string& text) { morix::xml::status_or_line(1, text); }

// Returns an owned string. Callers that pass its c_str() to format_message rely on the temporary
// living to the end of that full expression.
std::string model_text(const SDMDevice& device) { return std::string(field_text(device.DeviceNodeProperty.Model)); }

// Writes the raw numbers, since the views turn unlisted values into one fallback word. The log is
// where a "Reserved" on the console can be traced to its value.
void log_congestion_fields(const DEVICEPORTPROPERTY& p, const char* caller) {
    TUVOLogMessage(kDebug, "%s: ScmCurrentEvents=0x%x ScmLinkEventType=%u ScmLinkEventThreshold=%u", caller,
                   p.ScmCurrentEvents, p.ScmLinkEventType, p.ScmLinkEventThreshold);
    TUVOLogMessage(kDebug, "%s: ScmDeliveryReason=%u ScmCongestionEventType=%u ScmCongestionEventPeriod=%u", caller,
                   p.ScmDeliveryReason, p.ScmCongestionEventType, p.ScmCongestionEventPeriod);
    TUVOLogMessage(kDebug, "%s: ScmCongestionSeverity=0x%x ScmFabricConnectionFlags=0x%x ScmCurrentState=%u", caller,
                   p.ScmCongestionSeverity, p.ScmFabricConnectionFlags, p.ScmCurrentState);
    TUVOLogMessage(kDebug,
                   "%s: VirtualLaneMode=%u IOThrottling=%u ScmSecsSinceLastEvent=%u ScmLinkIntegrityEvents=%u "
                   "ScmDeliveryNotificationEvents=%u",
                   caller, p.VirtualLaneMode, p.IOThrottling, p.ScmSecsSinceLastEvent, p.ScmLinkIntegrityEvents,
                   p.ScmDeliveryNotificationEvents);
}

// The identity lines that open the full view.
void print_identity(SDMDevice& device) {
    print_line(label::kModel, model_text(device));
    print_line(label::kInstance, decimal(device.DeviceNumber));
    // A port gets one of the two lines: a virtual port its ID, another port its index.
    if (isVirtualPortHBA(&device) != 0)
        print_line(label::kVirtualPort, decimal(GetVirtualPortID(&device)));
    else
        print_line(label::kPort, std::to_string(GetPortIndex(&device)));
    print_line(label::kNodeName, morix::colon_wwn(device.DeviceNodeProperty.WWN).data());
    print_line(label::kPortName, morix::colon_wwn(device.DevicePortProperty.WWN).data());
    // The three address bytes print in stored order as two hex digits each: 01, 0a, 00 become
    // "01:0a:00". That is 8 characters and the terminator, well within the 16-byte buffer.
    const uint8_t* id = device.DevicePortProperty.PortID;
    char port_id[16];
    std::snprintf(port_id, sizeof port_id, "%02x:%02x:%02x", id[0], id[1], id[2]);
    print_line(label::kPortId, port_id);
    // The zeroed buffer gives an empty status if the query writes nothing, and strnlen keeps the
    // read inside the array even when no terminator was written.
    char status[ADAPTER_STATUS_TEXT_SIZE] = {};
    GetAdapterStatus(&device, status, sizeof status);
    print_line(label::kStatus, std::string(status, strnlen(status, sizeof status)));
}

// The "N/A" lines of an adapter or a fabric without congestion data.
void append_not_applicable_events(std::vector<std::string>& lines) {
    // Severity comes before the period here, while congestion_state_lines puts the period first.
    // Code that compares the two outputs must match lines by label and not by position.
    for (const char* name : {label::kLinkEventType, label::kLinkEventThreshold, label::kDeliveryReason,
                             label::kEventType, label::kSeverity, label::kEventPeriodNotApplicable})
        lines.push_back(morix::congestion_line(name, kNotApplicable));
}

// Strictly above: with a limit of 24, type 24 fails and 25 passes.
bool chip_above(const SDMDevice& device, CoreYdqType last_without) { return CoreGetYDQType(&device) > last_without; }

}  // namespace

namespace morix {

// These wrappers keep the tables private to this file while the console views and the XML report
// still get the same words. The returned pointers stay valid for the whole program.
const char* congestion_link_event_type_text(uint16_t value) { return text_of(kLinkEventTypes, value); }
const char* congestion_delivery_reason_text(uint16_t value) { return text_of(kDeliveryReasons, value); }
const char* congestion_event_type_text(uint16_t value) { return text_of(kEventTypes, value); }
const char* congestion_severity_text(uint8_t value) { return text_of(kSeverities, value); }
const char* congestion_current_state_text(uint8_t value) { return text_of(kCurrentStates, value); }
const char* congestion_virtual_lane_text(uint8_t mode) { return text_of(kVirtualLaneModes, mode); }
const char* congestion_io_throttling_text(uint8_t value) { return text_of(kIoThrottlingModes, value); }
// Any nonzero value counts as yes, so 1 and 200 read the same.
const char* congestion_yes_no_text(uint8_t value) { return value != 0 ? "Yes" : "No"; }

// The order of the tests sets the precedence. Flags 0x3 give Lunwick, 0x7 give Tarvik, and 0x1
// alone names no fabric and gives "RDF Completed".
const char* congestion_fabric_connection_text(uint8_t flags) {
    // Without the registration bit the fabric bits are ignored: 0x4 reads "RDF Reject", and so
    // does 0.
    if ((flags & kRdfCompleted) == 0) return "RDF Reject";
    if ((flags & kTarvikFabric) != 0) return "RDF Connected (Tarvik)";
    if ((flags & kLunwickFabric) != 0) return "RDF Connected (Lunwick)";
    return "RDF Completed";
}

// Events 0x5 give "Congestion" and then "Link Integrity"; 0x8 matches no row and gives "None". The
// list is never empty, so the first interface's view has at least one last-event line.
std::vector<const char*> congestion_current_event_texts(uint16_t events) {
    std::vector<const char*> texts;
    for (const ValueText& bit : kCurrentEventBits)
        if ((events & bit.value) != 0) texts.push_back(bit.text);
    if (texts.empty()) texts.push_back("None");
    return texts;
}

std::string congestion_line(std::string_view name, std::string_view value) { return display_line(name, value); }

// The two interfaces share the severity and the seconds; the other lines belong to one or the
// other.
std::vector<std::string> congestion_state_lines(const DEVICEPORTPROPERTY& p, bool v2) {
    std::vector<std::string> lines;
    if (v2) {
        lines.push_back(congestion_line(label::kCurrentState, congestion_current_state_text(p.ScmCurrentState)));
        lines.push_back(congestion_line(label::kSeverity, congestion_severity_text(p.ScmCongestionSeverity)));
        lines.push_back(congestion_line(label::kLinkIntegrityEvents, congestion_yes_no_text(p.ScmLinkIntegrityEvents)));
        lines.push_back(
            congestion_line(label::kDeliveryEvents, congestion_yes_no_text(p.ScmDeliveryNotificationEvents)));
        lines.push_back(congestion_line(label::kSecondsSinceEvent, decimal(p.ScmSecsSinceLastEvent)));
        return lines;
    }
    // Several events can be set at once, and each gets its own line under the same label. With the
    // seven lines that follow, this form has 8 to 10 lines.
    for (const char* event : congestion_current_event_texts(p.ScmCurrentEvents))
        lines.push_back(congestion_line(label::kLastEvent, event));
    lines.push_back(congestion_line(label::kSecondsSinceEvent, decimal(p.ScmSecsSinceLastEvent)));
    lines.push_back(congestion_line(label::kLinkEventType, congestion_link_event_type_text(p.ScmLinkEventType)));
    lines.push_back(congestion_line(label::kLinkEventThreshold, decimal(p.ScmLinkEventThreshold)));
    lines.push_back(congestion_line(label::kDeliveryReason, congestion_delivery_reason_text(p.ScmDeliveryReason)));
    lines.push_back(congestion_line(label::kEventType, congestion_event_type_text(p.ScmCongestionEventType)));
    lines.push_back(congestion_line(label::kEventPeriod, decimal(p.ScmCongestionEventPeriod)));
    lines.push_back(congestion_line(label::kSeverity, congestion_severity_text(p.ScmCongestionSeverity)));
    return lines;
}

std::vector<std::string> congestion_block_lines(const DEVICEPORTPROPERTY& p, uint8_t fabric_flags, bool v2) {
    std::vector<std::string> lines;
    // Any nonzero flag selects the live lines, even without the registration bit. Flags 0x2 print
    // the driver's state and then "RDF Reject" on the last line.
    if (fabric_flags != 0) {
        lines = congestion_state_lines(p, v2);
    } else if (v2) {
        // Without a fabric connection the driver's state means nothing yet.
        for (const char* name :
             {label::kCurrentState, label::kSeverity, label::kLinkIntegrityEvents, label::kDeliveryEvents})
            lines.push_back(congestion_line(name, kUnknown));
        // The seconds are shown as a number even without a connection, here and in the first
        // interface's branch below.
        lines.push_back(congestion_line(label::kSecondsSinceEvent, decimal(p.ScmSecsSinceLastEvent)));
    } else {
        lines.push_back(congestion_line(label::kLastEvent, kUnknown));
        lines.push_back(congestion_line(label::kSecondsSinceEvent, decimal(p.ScmSecsSinceLastEvent)));
        append_not_applicable_events(lines);
    }
    // Added in all three cases, so the block ends with the connection line. Flags of 0 read "RDF
    // Reject" here.
    lines.push_back(congestion_line(label::kFabricFlags, congestion_fabric_connection_text(fabric_flags)));
    return lines;
}

// Six "N/A" lines and the fabric line. Unlike the block for an unconnected adapter, it has no
// last-event or seconds line, and its fabric line reads "Unknown" instead of "RDF Reject".
std::vector<std::string> congestion_unsupported_block_lines() {
    std::vector<std::string> lines;
    append_not_applicable_events(lines);
    lines.push_back(congestion_line(label::kFabricFlags, kUnknown));
    return lines;
}

}  // namespace morix

extern "C" {

// Runs its checks from the cheapest refusal on: no adapter, no feature support, then the feature
// switched off. Each refusal shows one message in place of the view and has its own return code.
int DisplayAdapterSanCongMgmtStatus(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            show_message(morix::kNoAdaptersText);
            return CONGESTION_NO_ADAPTER;
        }
        if (CheckFeatureSupport(device, FEATURE_CONGESTION_MGMT) == 0) {
            TUVOLogMessage(kDebug, "DisplayAdapterSanCongMgmtStatus: HBA %u without congestion management",
                           device->DeviceNumber);
            show_message(format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                        device->DeviceNumber, model_text(*device).c_str()));
            return CONGESTION_NOT_SUPPORTED;
        }
        // Placed after the support check, so an unsupported adapter gets no refresh, and before
        // the state is read, so the view does not show an older copy.
        morix::refresh_port_property(*device, "DisplayAdapterSanCongMgmtStatus");
        if (CoreIsKPLMFeatureEnabled(device) == 0) {
            show_message(format_message("KPLM feature is currently disabled with HBA %u (%s)!", device->DeviceNumber,
                                        model_text(*device).c_str()));
            return CONGESTION_DISABLED;
        }
        // This reading serves the log line; the console line at the end of the view takes its own.
        const uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(device);
        TUVOLogMessage(kDebug, "DisplayAdapterSanCongMgmtStatus: fabric connection flags 0x%x", flags);
        // XML mode leaves here, before the first console line, so the two forms do not mix. The
        // report's own result becomes this function's result.
        if (bXmlOutPut != 0) return XML_EmitSANCongestionHbaPortInfo(device, 1, 1, 1);

        // The identity lines must come before the state is logged and printed: their status query
        // refreshes the port property, and the lines below then read that newer copy.
        print_identity(*device);
        const bool v2 = CoreIsDriverWithSanCongMgmtV2Support(device) != 0;
        log_congestion_fields(device->DevicePortProperty, "DisplayAdapterSanCongMgmtStatus");
        print_lines(morix::congestion_state_lines(device->DevicePortProperty, v2));
        // The flags are read once more: the status query above refreshed the
        // property, and the line shows what the driver says now.
        print_line(label::kFabricFlags,
                   morix::congestion_fabric_connection_text(CoreGetSanCongMgmtFabricConnectionMode(device)));
        // Each of these two calls prints one line and may refresh the property again. Their
        // results are dropped, so the view counts as shown even when both lines say "N/A".
        DisplayAdapterIOThrottlingStatus(device, 0);
        DisplayAdapterVirtualLaneStatus(device, 0);
        return CONGESTION_SHOWN;
    });
}

// Prints a block inside a larger listing, so an unsupported adapter gets placeholder lines and not
// a message. With a device present the result is the same on both paths and does not tell them
// apart.
int DisplayAdapterSCMInfo(SDMDevice* device, uint32_t /*reserved*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            show_message(morix::kNoAdaptersText);
            return CONGESTION_NO_ADAPTER;
        }
        if (CheckFeatureSupport(device, FEATURE_CONGESTION_MGMT) == 0) {
            print_lines(morix::congestion_unsupported_block_lines());
            return kScmInfoResult;
        }
        morix::refresh_port_property(*device, "DisplayAdapterSCMInfo");
        // One reading picks the kind of lines and also fills the fabric line, so the two agree
        // within the block.
        const uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(device);
        const bool v2 = CoreIsDriverWithSanCongMgmtV2Support(device) != 0;
        TUVOLogMessage(kDebug, "DisplayAdapterSCMInfo: fabric connection flags 0x%x, second interface %d", flags,
                       v2 ? 1 : 0);
        log_congestion_fields(device->DevicePortProperty, "DisplayAdapterSCMInfo");
        print_lines(morix::congestion_block_lines(device->DevicePortProperty, flags, v2));
        return kScmInfoResult;
    });
}

// The chip type, the adapter's feature and the driver must all allow virtual lanes. A failure at
// any of the three ends at the same "N/A" line, so the line is printed for every non-null device.
int DisplayAdapterVirtualLaneStatus(SDMDevice* device, uint32_t /*reserved*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            show_message(morix::kNoAdaptersText);
            return CONGESTION_NO_ADAPTER;
        }
        // The chip type is tested first, and for an older chip the feature check is not made at
        // all.
        if (chip_above(*device, kLastChipWithoutVirtualLanes) &&
            CheckFeatureSupport(device, FEATURE_VIRTUAL_LANES) != 0) {
            morix::refresh_port_property(*device, "DisplayAdapterVirtualLaneStatus");
            const uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(device);
            TUVOLogMessage(kDebug, "DisplayAdapterVirtualLaneStatus: fabric connection flags 0x%x", flags);
            if (CoreIsDriverWithVirtualLaneSupport(device) != 0) {
                // Read after the refresh above. Mode 0 prints "Disabled" but still returns
                // CONGESTION_SHOWN, because the driver did report a mode; CONGESTION_DISABLED goes
                // with the "N/A" line.
                const uint8_t mode = device->DevicePortProperty.VirtualLaneMode;
                TUVOLogMessage(kDebug, "DisplayAdapterVirtualLaneStatus: VirtualLaneMode=%u", mode);
                print_line(label::kVirtualLane, morix::congestion_virtual_lane_text(mode));
                return CONGESTION_SHOWN;
            }
            TUVOLogMessage(kDebug, "DisplayAdapterVirtualLaneStatus: driver without virtual lanes");
        }
        print_line(label::kVirtualLane, kNotApplicable);
        return CONGESTION_DISABLED;
    });
}

int DisplayAdapterIOThrottlingStatus(SDMDevice* device, uint32_t /*reserved*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            show_message(morix::kNoAdaptersText);
            return CONGESTION_NO_ADAPTER;
        }
        // The limit here is the congestion one, 24, and not the virtual lane one. Chip types 25
        // and 26 can therefore show a throttling state while their virtual lane line says "N/A".
        if (!chip_above(*device, kLastChipWithoutCongestion) ||
            CheckFeatureSupport(device, FEATURE_IO_THROTTLING) == 0) {
            print_line(label::kIoThrottling, kNotApplicable);
            return CONGESTION_DISABLED;
        }
        morix::refresh_port_property(*device, "DisplayAdapterIOThrottlingStatus");
        const uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(device);
        TUVOLogMessage(kDebug, "DisplayAdapterIOThrottlingStatus: fabric connection flags 0x%x", flags);
        // A capable adapter whose driver lacks support reads "None" here, where the virtual lane
        // view would say "N/A". The return code is the same as for an adapter without the feature.
        if (CoreIsDriverWithIOThrottlingSupport(device) == 0) {
            print_line(label::kIoThrottling, "None");
            return CONGESTION_DISABLED;
        }
        // Taken from the refreshed record. CONGESTION_SHOWN means that the driver gave a value,
        // even if the text for it is "None" or "Disabled".
        const uint8_t mode = device->DevicePortProperty.IOThrottling;
        TUVOLogMessage(kDebug, "DisplayAdapterIOThrottlingStatus: IOThrottling=%u", mode);
        print_line(label::kIoThrottling, morix::congestion_io_throttling_text(mode));
        return CONGESTION_SHOWN;
    });
}

}  // extern "C"

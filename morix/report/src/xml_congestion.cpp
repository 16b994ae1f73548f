// The SAN congestion state of one adapter port as XML: the Congestion
// element with the port's state, its fabric connection, I/O throttling and
// virtual lanes. The value texts are those of the console view.
#include "morix/xml_congestion.h"

#include "morix/adapterstatus.h"
#include "morix/congestion.h"
#include "morix/corefeature.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/xml_report.h"
#include "morix/xml_writer.h"

#include "bksdm/sd_api.h"

#include <cstring>

namespace {

using morix::xml::line;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr const char* kNotApplicable = "N/A";
constexpr const char* kNotSupported = "Command not supported with current HBA";

// What the driver of the port can report.
struct DriverSupport {
    // Goes into the debug message only. Whether the port counts as supported is decided by the
    // FEATURE_CONGESTION_MGMT query in the entry function.
    bool congestion;
    // Selects the element set in both emitters: true gives the short list of the second interface,
    // false the longer event list.
    bool congestion_v2;
    bool io_throttling;
    bool virtual_lanes;
};

DriverSupport driver_support(const SDMDevice& device) {
    // The values fill the struct in declaration order. All four are bool, so a swapped pair would
    // still compile and silently exchange two answers.
    return {CoreIsDriverWithSanCongMgmtSupport(&device) != 0, CoreIsDriverWithSanCongMgmtV2Support(&device) != 0,
            CoreIsDriverWithIOThrottlingSupport(&device) != 0, CoreIsDriverWithVirtualLaneSupport(&device) != 0};
}

// The element of an adapter without congestion management: every value
// "N/A" or its zero.
void emit_unsupported(const DriverSupport& driver) {
    if (driver.congestion_v2) {
        line("\t\t<CurrentState>%s</CurrentState>", kNotApplicable);
        line("\t\t<CongestionSeverity>%s</CongestionSeverity>", kNotApplicable);
        line("\t\t<SecondsSinceLastEvent>%d</SecondsSinceLastEvent>", 0);
    } else {
        line("\t\t<LastEventNotification>%s</LastEventNotification>", kNotApplicable);
        line("\t\t<SecondsSinceLastEvent>%d</SecondsSinceLastEvent>", 0);
        // Unlike the text values around it this one reads "Unknown", so a consumer that looks for
        // "N/A" has to allow for both.
        line("\t\t<LinkIntegrityEventType>%s</LinkIntegrityEventType>", "Unknown");
        line("\t\t<LinkIntegrityThreshold>%d</LinkIntegrityThreshold>", 0);
        line("\t\t<DeliveryReasonCode>%s</DeliveryReasonCode>", kNotApplicable);
        line("\t\t<CongestionEventType>%s</CongestionEventType>", kNotApplicable);
        line("\t\t<CongestionEventPeriod>%d</CongestionEventPeriod>", 0);
        line("\t\t<CongestionSeverity>%s</CongestionSeverity>", kNotApplicable);
    }
    // Zero flags go through the same text function as live flags, so the wording for no connection
    // comes from one place.
    line("\t\t<FabricConnectionFlags>%s</FabricConnectionFlags>", morix::congestion_fabric_connection_text(0));
    line("\t\t<IOThrottling>%s</IOThrottling>", kNotApplicable);
    line("\t\t<VirtualLane>%s</VirtualLane>", kNotApplicable);
}

// Reads only the property record held in the device and asks the driver nothing, so the record has
// to be refreshed before the call.
void emit_state(const DEVICEPORTPROPERTY& p, const DriverSupport& driver) {
    if (driver.congestion_v2) {
        line("\t\t<CongestionCurrentState>%s</CongestionCurrentState>",
                  morix::congestion_current_state_text(p.ScmCurrentState));
        line("\t\t<CongestionSeverity>%s</CongestionSeverity>",
                  morix::congestion_severity_text(p.ScmCongestionSeverity));
        line("\t\t<LinkIntegrityEvents>%s</LinkIntegrityEvents>",
                  morix::congestion_yes_no_text(p.ScmLinkIntegrityEvents));
        line("\t\t<DeliveryNotificationEvents>%s</DeliveryNotificationEvents>",
                  morix::congestion_yes_no_text(p.ScmDeliveryNotificationEvents));
        line("\t\t<SecondsSinceLastEvent>%u</SecondsSinceLastEvent>", p.ScmSecsSinceLastEvent);
        // Falling through would append the older element set and repeat SecondsSinceLastEvent and
        // CongestionSeverity.
        return;
    }
    // Writes one element per text: two current events give two LastEventNotification elements in a
    // row, and an empty list would give none.
    for (const char* event : morix::congestion_current_event_texts(p.ScmCurrentEvents))
        line("\t\t<LastEventNotification>%s</LastEventNotification>", event);
    line("\t\t<SecondsSinceLastEvent>%u</SecondsSinceLastEvent>", p.ScmSecsSinceLastEvent);
    line("\t\t<LinkIntegrityEventType>%s</LinkIntegrityEventType>",
              morix::congestion_link_event_type_text(p.ScmLinkEventType));
    line("\t\t<LinkIntegrityThreshold>%u</LinkIntegrityThreshold>", p.ScmLinkEventThreshold);
    line("\t\t<DeliveryReasonCode>%s</DeliveryReasonCode>",
              morix::congestion_delivery_reason_text(p.ScmDeliveryReason));
    line("\t\t<CongestionEventType>%s</CongestionEventType>",
              morix::congestion_event_type_text(p.ScmCongestionEventType));
    line("\t\t<CongestionEventPeriod>%u</CongestionEventPeriod>", p.ScmCongestionEventPeriod);
    line("\t\t<CongestionSeverity>%s</CongestionSeverity>",
              morix::congestion_severity_text(p.ScmCongestionSeverity));
}

void emit_supported(SDMDevice& device, const DriverSupport& driver) {
    // This reading serves the debug message alone. The element below makes its own call, so the
    // logged and the reported flags can differ.
    const uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(&device);
    TUVOLogMessage(kDebug, "XML_EmitSANCongestionHbaPortInfo: fabric connection flags 0x%x", flags);
    emit_state(device.DevicePortProperty, driver);
    // Read again: the line shows the driver's latest answer.
    line("\t\t<FabricConnectionFlags>%s</FabricConnectionFlags>",
              morix::congestion_fabric_connection_text(CoreGetSanCongMgmtFabricConnectionMode(&device)));
    const DEVICEPORTPROPERTY& p = device.DevicePortProperty;
    // Three outcomes: "N/A" when the feature check fails, "None" when it passes but the driver
    // lacks throttling, otherwise the text for the port's IOThrottling value.
    const char* throttling = kNotApplicable;
    if (CheckFeatureSupport(&device, FEATURE_IO_THROTTLING) != 0)
        throttling = driver.io_throttling ? morix::congestion_io_throttling_text(p.IOThrottling) : "None";
    line("\t\t<IOThrottling>%s</IOThrottling>", throttling);
    // Both sides must agree, and a missing driver part gives "N/A" here rather than the "None"
    // used for throttling. The feature query is skipped when the driver already says no.
    const bool lanes = driver.virtual_lanes && CheckFeatureSupport(&device, FEATURE_VIRTUAL_LANES) != 0;
    line("\t\t<VirtualLane>%s</VirtualLane>",
              lanes ? morix::congestion_virtual_lane_text(p.VirtualLaneMode) : kNotApplicable);
}

}  // namespace

extern "C" {

// A null device returns before any output, even when a header was requested. An adapter without
// congestion management still returns 0; it is recognised by the values and, with withStatus set,
// by the status message.
int XML_EmitSANCongestionHbaPortInfo(SDMDevice* device, int withHeader, int withHBA, int withStatus) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Has to run before emit_supported, which takes the state, throttling and lane values from
    // DevicePortProperty.
    morix::refresh_port_property(*device, "XML_EmitSANCongestionHbaPortInfo");
    const DriverSupport driver = driver_support(*device);
    TUVOLogMessage(kDebug,
                   "XML_EmitSANCongestionHbaPortInfo: driver congestion %d, second interface %d, I/O throttling %d, "
                   "virtual lanes %d",
                   driver.congestion ? 1 : 0, driver.congestion_v2 ? 1 : 0, driver.io_throttling ? 1 : 0,
                   driver.virtual_lanes ? 1 : 0);
    // The optional frames nest: main header, then adapter, then Congestion. They are closed in
    // reverse, each under the flag that opened it.
    if (withHeader != 0) XML_EmitMainHeader();
    if (withHBA != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
    // Asked once and kept, so the form of the element and the status message cannot disagree.
    const bool supported = CheckFeatureSupport(device, FEATURE_CONGESTION_MGMT) != 0;
    line("\t<Congestion>");
    if (supported) emit_supported(*device, driver);
    else emit_unsupported(driver);
    line("\t</Congestion>");
    if (withHBA != 0) XML_EmitHBAFooter(device);
    // The status goes behind the adapter footer but before the main footer, which keeps it inside
    // the document.
    if (withStatus != 0) {
        if (supported) XML_EmitStatusMessage(0, nullptr, 0, 0, 0);
        else XML_EmitStatusMessage(1, kNotSupported, 0, 0, 0);
    }
    if (withHeader != 0) XML_EmitMainFooter();
    return 0;
}

}  // extern "C"

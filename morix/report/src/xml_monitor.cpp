// XML reports of an adapter port's monitored state: the temperature sample,
// the adapter's PCI location, the serdes parameters, and the SAN congestion
// state of a port and of one of its targets. They have no second-format
// form: the same lines go under the current format's frame. The congestion
// value texts are those of the console view.
#include "morix/xml_monitor.h"

#include "adapterstatus_internal.h"
#include "congestion_internal.h"
#include "morix/corefeature.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"
#include "xml_report_internal.h"
#include "xml_writer.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_diag.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using morix::xml::line;

// Writes the monitored state of adapter ports and their targets as XML: temperature, PCI location,
// serdes text and SAN congestion. The entry points check the device, write the optional header and
// HBA wrapper, let the helpers write the body, and then close what they opened in reverse order.
// For congestion, the port record is refreshed first, and the driver's abilities are then gathered
// into a DriverSupport that selects the set of elements. Several failures show only in the status
// message or only in the return code, so callers may need to look at both.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr const char* kNotApplicable = "N/A";
constexpr const char* kNotSupported = "Command not supported with current HBA";

// What the driver of the port can report.
struct DriverSupport {
    // Read by the debug message alone; whether a port counts as supported is decided by
    // CheckFeatureSupport.
    bool congestion;
    // Selects between two different sets of elements, in emit_state as well as in
    // emit_unsupported.
    bool congestion_v2;
    bool io_throttling;
    bool virtual_lanes;
};

// Filled by position with four bools, so the order of the calls must follow the order of the
// members. Asking once lets the whole element rest on the same answers.
DriverSupport driver_support(const SDMDevice& device) {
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
        line("\t\t<LinkIntegrityEventType>%s</LinkIntegrityEventType>", "Unknown");
        line("\t\t<LinkIntegrityThreshold>%d</LinkIntegrityThreshold>", 0);
        line("\t\t<DeliveryReasonCode>%s</DeliveryReasonCode>", kNotApplicable);
        line("\t\t<CongestionEventType>%s</CongestionEventType>", kNotApplicable);
        line("\t\t<CongestionEventPeriod>%d</CongestionEventPeriod>", 0);
        line("\t\t<CongestionSeverity>%s</CongestionSeverity>", kNotApplicable);
    }
    // Looks up the text for flags 0 rather than using a literal, so the wording comes from the
    // same function as for a supported port.
    line("\t\t<FabricConnectionFlags>%s</FabricConnectionFlags>", morix::congestion_fabric_connection_text(0));
    line("\t\t<IOThrottling>%s</IOThrottling>", kNotApplicable);
    line("\t\t<VirtualLane>%s</VirtualLane>", kNotApplicable);
}

void emit_state(const DEVICEPORTPROPERTY& p, const DriverSupport& driver) {
    // The second interface has its own shorter set of lines and returns early; the event details
    // further down belong to the older set.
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
        return;
    }
    // One LastEventNotification element is written for each text returned, so a reader of the XML
    // must accept the element more than once.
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
    line("\t\t<CongestionSeverity>%s</CongestionSeverity>", morix::congestion_severity_text(p.ScmCongestionSeverity));
}

void emit_supported(SDMDevice& device, const DriverSupport& driver) {
    // This first answer goes to the debug log and nowhere else. The element uses a second query,
    // so the logged and the written flags can differ.
    const uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(&device);
    TUVOLogMessage(kDebug, "XML_EmitSANCongestionHbaPortInfo: fabric connection flags 0x%x", flags);
    emit_state(device.DevicePortProperty, driver);
    // Read again: the line shows the driver's latest answer.
    line("\t\t<FabricConnectionFlags>%s</FabricConnectionFlags>",
         morix::congestion_fabric_connection_text(CoreGetSanCongMgmtFabricConnectionMode(&device)));
    // A reference and not a copy, so the two settings below are taken from the record as it stands
    // after the queries above.
    const DEVICEPORTPROPERTY& p = device.DevicePortProperty;
    // Three outcomes: N/A when the adapter lacks the feature, None when the adapter has it but the
    // driver does not, and the text for the stored IOThrottling when both do.
    const char* throttling = kNotApplicable;
    if (CheckFeatureSupport(&device, FEATURE_IO_THROTTLING) != 0)
        throttling = driver.io_throttling ? morix::congestion_io_throttling_text(p.IOThrottling) : "None";
    line("\t\t<IOThrottling>%s</IOThrottling>", throttling);
    // Unlike throttling there is no middle case: if either the driver or the adapter lacks virtual
    // lanes, the line reads N/A. The feature check is skipped when the driver already rules them
    // out.
    const bool lanes = driver.virtual_lanes && CheckFeatureSupport(&device, FEATURE_VIRTUAL_LANES) != 0;
    line("\t\t<VirtualLane>%s</VirtualLane>",
         lanes ? morix::congestion_virtual_lane_text(p.VirtualLaneMode) : kNotApplicable);
}

constexpr const char* kAllPciFailed = "Unable to query PCI function of all HBAs!";
constexpr const char* kSerdesReadFailed = "Unable to read serdes parameter!";
constexpr std::size_t kSerdesTextSize = 256;
constexpr std::uint8_t kTargetTypeNvme = 2;

// Writes a fixed-width text as %.*s, read no further than its field and its
// first zero byte.
void field_line(const char* format, std::string_view text) { line(format, static_cast<int>(text.size()), text.data()); }

// Codes above 2 all share the unknown text, so a new code still gives a readable Status attribute.
const char* temperature_status_text(std::uint16_t status) {
    switch (status) {
    case 0: return "Good";
    case 1: return "Error (Below Min Threshold Value)";
    case 2: return "Error (Exceeded Max Threshold Value)";
    default: return "Error (Unknown)";
    }
}

// The location lines of one adapter; false when the fresh chip property
// could not be read and the record's copy was shown instead.
bool emit_pci_function(const SDMDevice& device) {
    CHIPPROPERTY chip;
    // Cleared first so that no field holds stack garbage, whatever the query fills in.
    std::memset(&chip, 0, sizeof chip);
    const SDStatusCode status = SDGetHbaDeviceChipProperty(device.DeviceHandle, &chip);
    const bool fresh = status == SD_ERR_NONE;
    if (!fresh) {
        TUVOLogMessage(kDebug, "XML_EmitHbaPCIFunction: SDGetHbaDeviceChipProperty failed (0x%x) (%s)",
                       static_cast<unsigned>(status), SDGetErrorString(status));
        // The location is still written after a failed query, from the copy in the device record;
        // the false result tells the caller that it was not freshly read.
        chip = device.DeviceChipProperty;
    }
    // The low byte packs the device number in its upper five bits and the function in its lower
    // three. For 0x1A the lines show device 3 (26 >> 3) and function 2 (26 & 7).
    const unsigned slot = chip.PciSlotNumber & 0xFFu;
    line("<PCIFunction>");
    line("\t\t<PCI BusNum=\"%d\"/>", static_cast<int>(chip.PciBusNumber & 0xFFu));
    line("\t\t<PCI DeviceNum=\"%d\"/>", static_cast<int>(slot >> 3));
    line("\t\t<PCI FunctionNum=\"%d\"/>", static_cast<int>(slot & 0x7u));
    line("</PCIFunction>");
    return fresh;
}

bool is_nvme_target(const SDMTarget& target) { return (target.TargetFlags & SDM_TARGET_FLAG_NVME) != 0; }

void emit_target_identity(const SDMTarget& target) {
    const NVMETGTINFO& nvme = target.NvmeTargetInfo;
    field_line("\t\t<Vendor>%.*s</Vendor>", morix::xml::field_text(target.TargetVendorId));
    field_line("\t\t<ProductID>%.*s</ProductID>", morix::xml::field_text(target.TargetProductId));
    // Either the flag or the target type is enough to take revision, NQN and controller number
    // from the NVMe record. The serial number below goes by the flag alone, so a target known just
    // by its type takes its serial from the general field.
    if (is_nvme_target(target) || target.DiscTargetProperty.TargetType == kTargetTypeNvme) {
        field_line("\t\t<Revision>%.*s</Revision>", morix::xml::field_text(nvme.FWRevision));
        field_line("\t\t<StorageNQN>%.*s</StorageNQN>", morix::xml::field_text(nvme.NQN));
        line("\t\t<StorageCtrlId>0x%x</StorageCtrlId>", static_cast<unsigned>(nvme.ControllerNumber));
        std::string guid;
        // Two hex digits a byte keep leading zeros, so bytes 0x0A 0xFF become 0aff. The result is
        // built for the debug log and does not reach the XML.
        for (const std::uint8_t byte : nvme.FruGUID) guid += morix::xml::format_line("%02x", byte);
        TUVOLogMessage(kDebug, "XML_EmitSANCongestionTargetInfo: guid: %s", guid.c_str());
        TUVOLogMessage(kDebug, "XML_EmitSANCongestionTargetInfo:  ieee: %d%d%d", nvme.IEEE_OUI[0], nvme.IEEE_OUI[1],
                       nvme.IEEE_OUI[2]);
    } else {
        field_line("\t\t<Revision>%.*s</Revision>", morix::xml::field_text(target.TargetRevision));
        line("\t\t<StorageNQN>%s</StorageNQN>", kNotApplicable);
        line("\t\t<StorageCtrlId>0x%x</StorageCtrlId>", static_cast<unsigned>(nvme.ControllerNumber));
    }
    // A flagged target finishes here, so exactly one SerialNumber element is written for a target.
    if (is_nvme_target(target)) {
        field_line("\t\t<SerialNumber>%.*s</SerialNumber>", morix::xml::field_text(nvme.Serial));
        return;
    }
    // The byte count is the driver's: never past the field's 63 text bytes.
    const std::size_t count = std::min<std::size_t>(target.TargetSerialNumberLength, 63);
    // With the cap, a reported length of 20 stays 20 and one of 200 becomes 63. The length is
    // needed because it, and not just a zero byte, marks the end of this text.
    field_line("\t\t<SerialNumber>%.*s</SerialNumber>", morix::xml::field_text(target.TargetSerialNumber, count));
}

void emit_target_state(const SDMDevice* device, const SDMTarget& target) {
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    line("\t\t<KplmStatus>");
    // The device may be null here. The KplmStatus element is written in any case and stays empty
    // without a device or without the driver's second interface.
    if (device != nullptr && CoreIsDriverWithSanCongMgmtV2Support(device) != 0) {
        line("\t\t\t<CongestionCurrentState>%s</CongestionCurrentState>",
             morix::congestion_current_state_text(p.ScmCurrentState));
        // The count has to reach 2 before the line says Yes; 0 and 1 both give No.
        line("\t\t\t<LinkIntegrityEvents>%s</LinkIntegrityEvents>", p.ScmTgtLinkIntegrityEvents >= 2 ? "Yes" : "No");
        line("\t\t\t<SecondsSinceLastEvent>%u</SecondsSinceLastEvent>", p.ScmSecsSinceLastEvent);
    }
    line("\t\t</KplmStatus>");
}

}  // namespace

extern "C" {

int XML_EmitHBAThermalTempInfo(const SDMDevice* device, const OnChipTemperatureRecord* sample, int withHeader,
                               int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            // withHeader fills both framing arguments, so a caller that supplies its own frame
            // does not get a second one around the error.
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, withHeader, withHeader);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (withHeader != 0) XML_EmitMainHeader();
        if (withHBA != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        // The tag is left open on purpose: the Status line closes it when there is a sample, the
        // bare closing line when there is none.
        line("\t\t<Statistics PortID=\"%s\"", morix::xml::port_id_text(device->DevicePortProperty.PortID).c_str());
        // Returned as it stands when there is no sample, although the XML is still completed.
        int result = -1;
        if (sample != nullptr) {
            field_line("\t\tTimeStamp=\"%.*s\"", morix::xml::field_text(sample->TimeStamp));
            // The reading's words are signed degrees and a signed result code.
            line("\t\tTemperature=\"%d.%d\"", static_cast<std::int16_t>(sample->IntTemp),
                 static_cast<std::int16_t>(sample->FracTemp));
            line("\t\tStatus=\"%s\"/>", temperature_status_text(sample->TempStatus));
            // The reading's own code becomes the return value, sign-extended from 16 bits: 0xFFFF
            // comes back as -1, not 65535.
            result = static_cast<std::int16_t>(sample->Status);
        } else {
            // Without a sample the element still closes, so the document stays
            // well formed.
            line("\t\t/>");
        }
        if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        // Status 0 is written here whatever result holds, so a bad reading has to be recognised
        // from the return value or the Status attribute.
        if (withHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return result;
    });
}

int XML_EmitHbaPCIFunction(const SDMDevice* device, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kAdapterNotFoundText, 0, 1, 1);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (withHeader != 0) XML_EmitMainHeader();
        if (withHBA != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        const bool fresh = emit_pci_function(*device);
        if (withHBA != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (withHeader != 0) {
            // A location taken from the record's copy gives status 1 without a message text. The
            // function still returns 0, and with withHeader 0 the difference is not reported.
            XML_EmitStatusMessage(fresh ? 0 : 1, nullptr, 0, 0, 0);
            XML_EmitMainFooter();
        }
        return 0;
    });
}

int XML_EmitAllAdaptersPCIFunction(void) {
    const SDMDeviceList* list = GetMyDeviceList();
    // A missing list and an empty one are treated alike, and the framed error is written before
    // any normal header.
    if (list == nullptr || list->Head == nullptr) {
        XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, 1, 1);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    XML_EmitMainHeader();
    int kept = 0;
    for (const SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
        // Called without a header but with the HBA wrapper, so all adapters share the one header,
        // status and footer written by this function.
        const int result = XML_EmitHbaPCIFunction(device, 0, 1);
        // A failure does not stop the loop, and a later success does not clear it; with several
        // failures the last code is the one returned.
        if (result != 0) kept = result;
    }
    XML_EmitStatusMessage(kept != 0 ? 1 : 0, kept != 0 ? kAllPciFailed : nullptr, 0, 0, 0);
    XML_EmitMainFooter();
    return kept;
}

int XML_EmitReadAdaptersSerdesParams(const SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, 1, 1);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        XML_EmitMainHeader();
        // Zero-filled so that the text ends at a zero byte when the read delivers fewer bytes than
        // the buffer holds.
        std::uint8_t serdes[kSerdesTextSize] = {};
        const bool read = SDReadSerdesParams(device->DeviceHandle, serdes, sizeof serdes) == SD_ERR_NONE;
        if (read) {
            line("<Serdes>");
            field_line("\t\t<Read Params=\"%.*s\"/>", morix::xml::field_text(serdes));
            line("</Serdes>");
        }
        // The header is already out by now, so a failed read still gives a complete document, with
        // the error in place of the Serdes element.
        XML_EmitStatusMessage(read ? 0 : 1, read ? nullptr : kSerdesReadFailed, 0, 0, 0);
        XML_EmitMainFooter();
        return read ? 0 : ADAPTER_STATUS_SERDES_UNREADABLE;
    });
}

int XML_EmitSANCongestionHbaPortInfo(SDMDevice* device, int withHeader, int withHBA, int withStatus) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Returns without writing anything, not even a status message, so the caller has to report
        // a missing device itself.
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Has to run before anything is written, because emit_state and emit_supported read the
        // congestion fields from the device record.
        morix::refresh_port_property(*device, "XML_EmitSANCongestionHbaPortInfo");
        const DriverSupport driver = driver_support(*device);
        TUVOLogMessage(
            kDebug,
            "XML_EmitSANCongestionHbaPortInfo: driver congestion %d, second interface %d, I/O throttling %d, "
            "virtual lanes %d",
            driver.congestion ? 1 : 0, driver.congestion_v2 ? 1 : 0, driver.io_throttling ? 1 : 0,
            driver.virtual_lanes ? 1 : 0);
        if (withHeader != 0) XML_EmitMainHeader();
        if (withHBA != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        const bool supported = CheckFeatureSupport(device, FEATURE_CONGESTION_MGMT) != 0;
        line("\t<Congestion>");
        if (supported)
            emit_supported(*device, driver);
        else
            emit_unsupported(driver);
        line("\t</Congestion>");
        if (withHBA != 0) XML_EmitHBAFooter(device);
        // withStatus is separate from withHeader, so a caller listing several ports can hold back
        // the status of each. The message goes after the HBA footer and before the main footer.
        if (withStatus != 0) {
            if (supported)
                XML_EmitStatusMessage(0, nullptr, 0, 0, 0);
            else
                XML_EmitStatusMessage(1, kNotSupported, 0, 0, 0);
        }
        if (withHeader != 0) XML_EmitMainFooter();
        // Also returned for an adapter without congestion management; that case shows in the
        // element's placeholder values and, if requested, in the status message.
        return 0;
    });
}

int XML_EmitSANCongestionTargetInfo(const SDMDevice* device, const SDMTarget* target, int /*unused*/) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Header and footer are written even for a null target, which keeps them paired; just the
        // lines between them are dropped.
        XML_EmitTargetHeader(target);
        if (target != nullptr) {
            emit_target_identity(*target);
            emit_target_state(device, *target);
        }
        XML_EmitTargetFooter();
        return 0;
    });
}

}  // extern "C"

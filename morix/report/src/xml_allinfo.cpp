// The XML all-information report of one adapter port or of every port: the
// area reports strung together inside the port's short adapter wrapper, in
// the order of each format. A port whose driver is of the ioctl, ".k"/"-k"
// and VMware kind leaves out its selective LUNs, bindings and driver
// features. The first format ends each port with the converged-adapter
// block and "stty echo"; the second with the congestion block of its
// targets.
#include "morix/xml_allinfo.h"

#include "allinformation_internal.h"
#include "congestion_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "seams.h"
#include "targetmatch.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bootdeviceselection.h"
#include "morix/chiptype.h"
#include "morix/cnadcbxparameters.h"
#include "morix/corefeature.h"
#include "morix/dmi.h"
#include "morix/driverparameters.h"
#include "morix/logmessage.h"
#include "morix/mpi.h"
#include "morix/mpiparams.h"

#include <cstdint>
#include <string>

namespace {

namespace xml = morix::xml;
using morix::inventory::for_each_target;
using xml::Format;

// Compared for equality in converged(): a port of another chip type gets no MPI element there.
constexpr CoreYdqType kMpiTableChip = 15;
// A lower bound, tested in congestion_state(): type 24 is answered with "Feature not supported",
// type 25 goes on to the next check.
constexpr CoreYdqType kFirstChipWithCongestion = 25;
constexpr uint32_t kCurrentCopy = 1;
constexpr const char* kBootUnsupported = "Boot from SAN configuration is unsupported with current HBA (Instance %u)!";

// The reports of one format that share a signature.
struct Reports {
    // The two tables in reports_of are filled by position, so a member that is added, removed or
    // moved here needs the same change in both of them.
    int (*gen_info)(SDMDevice*, int, int);
    int (*vpd)(const SDMDevice*, int, int);
    int (*parameters)(const SDMDevice*, const HBAParamsInfo*, int, int, int);
    int (*target)(SDMDevice*, SDMTarget*, int, int, int, int);
    int (*lun)(const SDMDevice*, const SDMTarget*, const SDMLun*, int, int, int);
    int (*bindings)(SDMDevice*, int, int);
    void (*boot)(SDMDevice*, const HBAParamsInfo*, int, int, int);
    void (*boot_unsupported)(SDMDevice*, int, int, const char*, int);
    int (*features)(SDMDevice*, GetFeatureResultList**, int, int);
};

const Reports& reports_of(Format format) {
    // Constant tables with static lifetime, which is why a reference to them can be returned and
    // kept by the caller.
    static constexpr Reports kFirst = {
        XML_EmitHBAGenInfo,       XML_EmitHbaVPDInfo,           XML_EmitHbaParametersSettingInfo,
        XML_EmitSingleTargetInfo, XML_EmitSpecificLunInfo,      XML_EmitTargetPersistBinding,
        XML_PrintBootDeviceInfo,  XML_PrintBootDeviceUnsupport, XML_EmitHBAFeatureList,
    };
    static constexpr Reports kSecond = {
        XML_2_EmitHBAGenInfo,       XML_2_EmitHbaVPDInfo,           XML_2_EmitHbaParametersSettingInfo,
        XML_2_EmitSingleTargetInfo, XML_2_EmitSpecificLunInfo,      XML_2_EmitTargetPersistBinding,
        XML_2_PrintBootDeviceInfo,  XML_2_PrintBootDeviceUnsupport, XML_2_EmitHBAFeatureList,
    };
    return format == Format::second ? kSecond : kFirst;
}

// Fills params as well as reporting it. The caller keeps the record and hands it on to
// boot_settings, so this has to run first.
void current_parameters(Format format, SDMDevice& device, HBAParamsInfo& params) {
    morix::inventory::read_current_parameters(device, params);
    reports_of(format).parameters(&device, &params, 1, 0, 0);
}

void luns(Format format, SDMDevice& device, SDMTarget& target) {
    for (SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next)
        reports_of(format).lun(&device, &target, lun, 0, 0, 0);
}

// The boot settings of a supported adapter, or the "unsupported" element
// (in the second format in an element of its own).
void boot_settings(Format format, SDMDevice& device, HBAParamsInfo& params) {
    const Reports& reports = reports_of(format);
    if (isAdapterSupported(&device, nullptr) != 0) {
        // The boot data goes into the same record that the report then reads, on top of the
        // parameters current_parameters left there.
        GetBootDeviceInfo(&device, &params, kCurrentCopy);
        // The 1 lands in an argument the boot report does not use; the two zeros leave out the
        // document frame and the adapter wrapper, which the caller has already opened.
        reports.boot(&device, &params, 1, 0, 0);
        return;
    }
    const std::string text = morix::inventory::format_message(kBootUnsupported, device.DeviceNumber);
    if (format == Format::second) xml::line("<BootDeviceInfo>");
    // The zeros after the device again leave out the frame and the adapter wrapper, as the element
    // stands inside the port's own wrapper.
    reports.boot_unsupported(&device, 0, 0, text.c_str(), 0);
    if (format == Format::second) xml::line("</BootDeviceInfo>");
}

// The driver's feature list, written when it could be read.
void feature_list(Format format, SDMDevice& device) {
    FeatureRequest request{device.DeviceNumber, nullptr};
    GetFeatureResultList** result = GetFeatures(&request);
    // A list that is absent or carries a nonzero status leaves the whole DriverSettings element
    // out of the report.
    if (*result != nullptr && (*result)->Status == 0) reports_of(format).features(&device, result, 0, 0);
    // Released on both paths, and after the report, which walks the list's entries while it
    // writes.
    FreeGetFeatureResultList();
}

void transceiver(SDMDevice& device) {
    // Both formats write this block alike; the two views supply the content between the tags.
    xml::line("<DMI>");
    DisplayDMIGenHBA(&device, 0, 0);
    DisplayDMIDetailsHBA(&device, 0, 0);
    xml::line("</DMI>");
}

// ---- first format ---------------------------------------------------------------

void mpi_table_version(SDMDevice& device) {
    xml::line("<MPI>");
    // Three outcomes: a failed read leaves the MPI element empty, a successful read without a
    // version record gives "N/A", and a record gives its first three bytes, the last two padded to
    // two digits: 1, 4, 7 is written as 1.04.07.
    if (GetMpiCfgVersionFromAdapter(&device) == 0) {
        if (const SMpiCfgVersion* version = GetMpiCfgVersion()) {
            const uint8_t* v = version->AdapterVersion;
            xml::line("\t\t<MPIConfigTable Version=\"%d.%02d.%02d\" />", v[0], v[1], v[2]);
        } else {
            xml::line("\t\t<MPIConfigTable Version=\"N/A\" />");
        }
    }
    // Runs whether or not the read succeeded, and after the last use of version, which points into
    // what is released here.
    FreeMpiCfgVersion();
    xml::line("</MPI>");
}

void converged(SDMDevice& device) {
    // A port that is no converged adapter gets no CNAInfo element at all, rather than an empty
    // one.
    if (isFCoECNA(&device) == 0) return;
    xml::line("<CNAInfo>");
    DisplayCNAGeneralInfo(&device, 0, 0);
    // This element has to stay inside CNAInfo, between the general information and the port's
    // parameters.
    if (CoreGetYDQType(&device) == kMpiTableChip) mpi_table_version(device);
    // The converged views number the ports from 0.
    DisplayNicMpiParameters(&device, static_cast<uint32_t>(GetPortIndex(&device) - 1), 0, 0);
    GetCnaDcbxParametersInfo(&device, 0, 0, 0);
    xml::line("</CNAInfo>");
}

// Writes one port in the first format. Its public callers have found the format switch off, which
// matters because reports used here, such as the persistent bindings, look at the switch again and
// would otherwise write the second format into this wrapper.
void one_device_first(SDMDevice& device) {
    constexpr Format kFormat = Format::first;
    // Decided once, so that the selective LUNs, the bindings and the driver features are left out
    // together.
    const bool full = !morix::inventory::is_ioctl_vmware_driver(device);
    // Zeroed, then filled in two steps: by current_parameters here and by boot_settings further
    // down.
    HBAParamsInfo params{};
    XML_EmitHBAHeader(&device);
    XML_EmitHBAGenInfo(&device, 0, 0);
    XML_EmitHbaFlashComponentsVersion(&device, 0, 0);
    XML_EmitHbaVPDInfo(&device, 0, 0);
    current_parameters(kFormat, device, params);
    // Target by target: the target's own data, then its LUNs, then its selective LUNs, between one
    // header and one footer. The order of the calls is the order of the elements.
    for_each_target(device, [&](SDMTarget& target) {
        XML_EmitTargetHeader(&target);
        XML_EmitSingleTargetInfo(&device, &target, 0, 0, 0, 1);
        luns(kFormat, device, target);
        if (full) XML_EmitSelectiveLunsThisOneTarget(&device, &target);
        XML_EmitTargetFooter();
    });
    // Zeros for document and adapter, since the frame belongs to all_info and the wrapper is
    // already open.
    if (full) XML_EmitTargetPersistBinding(&device, 0, 0);
    boot_settings(kFormat, device, params);
    if (full) feature_list(kFormat, device);
    transceiver(device);
    converged(device);
    // Closes the wrapper opened by XML_EmitHBAHeader; a block added to the port's report belongs
    // above this line.
    XML_EmitHBAFooter(&device);
    // Gives the terminal its echo back after the views; what it answers
    // changes nothing in the report.
    morix::seams::run_command({"stty", "echo"});
}

// ---- second format: the congestion block ------------------------------------------

constexpr uint16_t kDeliveryEvent = 0x2;
// These values are bits of ScmCurrentEvents, not numbers to compare with: 0x6 means a delivery and
// a link integrity event at once.
constexpr uint16_t kLinkIntegrityEvent = 0x4;
constexpr uint16_t kPeerCongestionEvent = 0x8;
constexpr uint16_t kDeviceSpecificReason = 15;

// This report knows the three delivery reasons of the first congestion
// interface alone; any other, the device-specific one included, is
// "Reserved".
const char* delivery_reason_text(uint16_t reason) {
    return reason == kDeviceSpecificReason ? "Reserved" : morix::congestion_delivery_reason_text(reason);
}

// Which congestion interfaces the driver offers. Both flags can be set, and v2 then decides how
// the state is read and worded.
struct DriverInterface {
    bool v1;
    bool v2;
};

bool is_congested(const DISCTARGETPROPERTY& p, const DriverInterface& driver) {
    // With v2 the state field decides, without it the event bits. A v2 target can therefore count
    // as congested while no event bit is set.
    return driver.v2 ? p.ScmCurrentState != 0 : p.ScmCurrentEvents != 0;
}

// Adds the LastEvent attributes and, for a driver without v2, the current state, which such a
// driver does not report by itself and which is derived here from the event bits.
void event_attributes(const DISCTARGETPROPERTY& p, const DriverInterface& driver, xml::AttributeLines& e) {
    // The name serves twice: as the key by which repeated attributes are joined, and as the text
    // in front of the value.
    const auto attribute = [&](const char* name, const char* value) {
        e.attribute(name, "\t\t" + std::string(name) + "=\"%s\"", value);
    };
    // Reached for a v2 target that is congested by its state alone; its last event is then
    // "Clear".
    if (p.ScmCurrentEvents == 0) {
        if (!driver.v2) attribute("CongestionCurrentState", "Normal");
        attribute("LastEvent", "Clear");
        return;
    }
    if (!driver.v2) attribute("CongestionCurrentState", "Slow");
    // The bits are tested one by one, without else, so that 0x6 passes in both "Delivery" and
    // "Link Integrity" for the one LastEvent attribute.
    if ((p.ScmCurrentEvents & kDeliveryEvent) != 0) attribute("LastEvent", "Delivery");
    if ((p.ScmCurrentEvents & kLinkIntegrityEvent) != 0) attribute("LastEvent", "Link Integrity");
    // The wording depends on the interface: with v2 this bit has a text of its own, without it the
    // link integrity text is used.
    if ((p.ScmCurrentEvents & kPeerCongestionEvent) != 0)
        attribute("LastEvent", driver.v2 ? "Peer Congestion" : "Link Integrity");
}

// One congested target as one element, its attributes one per line (an
// attribute given twice is written once with both values).
void congested_target(const SDMTarget& target, const DriverInterface& driver) {
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    // Collects the lines until write() at the end. The first text opens the element and the one
    // with the event period closes it with "/>", so further attributes have to be added between
    // those two.
    xml::AttributeLines e;
    e.text(xml::format_line("\t\t<CongestedTarget WWPN=\"%s\"", morix::colon_wwn(p.PortWWN).data()));
    if (driver.v2)
        e.attribute("CongestionCurrentState", "\t\tCongestionCurrentState=\"%s\"",
                    morix::congestion_current_state_text(p.ScmCurrentState));
    // Supplies CongestionCurrentState for drivers without v2; the branch above does so for v2. The
    // two conditions exclude each other, so the state is given once.
    event_attributes(p, driver, e);
    e.text(xml::format_line("\t\tSecondsSinceLastEvent=\"%u\"", p.ScmSecsSinceLastEvent));
    e.attribute("LinkIntegrityEventType", "\t\tLinkIntegrityEventType=\"%s\"",
                morix::congestion_link_event_type_text(p.ScmLinkEventType));
    e.text(xml::format_line("\t\tLinkIntegrityThreshold=\"%u\"", p.ScmLinkEventThreshold));
    e.attribute("DeliveryReasonCode", "\t\tDeliveryReasonCode=\"%s\"", delivery_reason_text(p.ScmDeliveryReason));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SANCongestionTargetInfo: Peer Congestion Event Type 0x%x",
                   p.ScmPeerCongestionEventType);
    e.attribute("PeerCongestionEventType", "\t\tPeerCongestionEventType=\"%s\"",
                morix::congestion_event_type_text(p.ScmPeerCongestionEventType));
    e.text(xml::format_line("\t\tPeerCongestionEventPeriod=\"%u\"/>", p.ScmPeerCongestionEventPeriod));
    e.write();
}

// Goes from the chip to the KPLM feature to the driver and stops at the first thing that is
// lacking. The order decides which text the reader sees: an older chip is reported as unsupported
// even if the feature is off as well.
void congestion_state(SDMDevice& device) {
    if (CoreGetYDQType(&device) < kFirstChipWithCongestion) {
        xml::line("Feature not supported");
        return;
    }
    if (CoreIsKPLMFeatureEnabled(&device) == 0) {
        xml::line("KPLM Feature is currently disabled");
        return;
    }
    const DriverInterface driver{CoreIsDriverWithSanCongMgmtSupport(&device) != 0,
                                 CoreIsDriverWithSanCongMgmtV2Support(&device) != 0};
    // A driver with neither interface gets no text, so the CongestionInfo element around it stays
    // empty.
    if (!driver.v1 && !driver.v2) return;
    // Tells a port without congested targets, the empty target list included, from one whose
    // targets were written, so that the closing text appears just for the former.
    bool any = false;
    for_each_target(device, [&](const SDMTarget& target) {
        if (!is_congested(target.DiscTargetProperty, driver)) return;
        congested_target(target, driver);
        any = true;
    });
    if (!any) xml::line("Congestion not detected");
}

void congestion_block(SDMDevice& device) {
    // The tags are written here, outside congestion_state, so that its early returns cannot leave
    // the element open.
    xml::line("\t<CongestionInfo>");
    congestion_state(device);
    xml::line("\t</CongestionInfo>");
}

// Writes one port in the second format: the areas of the first, but with elements around the
// groups, the selective LUNs gathered behind the targets instead of inside them, and the
// congestion block at the end.
void one_device_second(SDMDevice& device) {
    constexpr Format kFormat = Format::second;
    const bool full = !morix::inventory::is_ioctl_vmware_driver(device);
    HBAParamsInfo params{};
    XML_2_EmitHBAHeader(&device);
    xml::line("<Information>");
    XML_2_EmitHBAGenInfo(&device, 0, 0);
    xml::line("</Information>");
    // The same call as in the first format; the other area reports here are the second format's
    // own.
    XML_EmitHbaFlashComponentsVersion(&device, 0, 0);
    XML_2_EmitHbaVPDInfo(&device, 0, 0);
    xml::line("<Parameters>");
    current_parameters(kFormat, device, params);
    xml::line("</Parameters>");
    xml::line("<TargetList>");
    for_each_target(device, [&](SDMTarget& target) {
        XML_2_EmitTargetHeader(&target);
        XML_2_EmitSingleTargetInfo(&device, &target, 0, 0, 0, 1);
        // Written for a target without LUNs too, which then has an empty LUNList.
        xml::line("<LUNList>");
        luns(kFormat, device, target);
        xml::line("</LUNList>");
        XML_2_EmitTargetFooter();
    });
    xml::line("</TargetList>");
    // Here the drivers left out lose the SelectiveLUN element as a whole, not just its content.
    if (full) {
        XML_2_EmitTargetPersistBinding(&device, 0, 0);
        xml::line("<SelectiveLUN>");
        // A second walk over the targets. The 0 switches off the target wrapper that would
        // otherwise be written around each LUN line.
        for_each_target(device, [&](SDMTarget& target) { XML_2_EmitSelectiveLunsThisOneTarget(&device, &target, 0); });
        xml::line("</SelectiveLUN>");
    }
    boot_settings(kFormat, device, params);
    if (full) feature_list(kFormat, device);
    transceiver(device);
    congestion_block(device);
    XML_2_EmitHBAFooter(&device);
}

// ---- the whole report -------------------------------------------------------------

void one_device(Format format, SDMDevice* device) {
    // The one-device entry points pass their argument on unchecked, so a null device ends here
    // without output.
    if (device == nullptr) return;
    if (format == Format::second)
        one_device_second(*device);
    else
        one_device_first(*device);
}

// Reports the given port, or with a null device the whole adapter list, inside one document when
// the header is asked for.
void all_info(Format format, SDMDevice* device, int withHeader) {
    const xml::Frame& frame = xml::frame_of(format);
    if (withHeader != 0) {
        // The host block is asked for with 0, so that it joins this document instead of writing a
        // frame of its own.
        frame.main_header();
        (format == Format::second ? XML_2_EmitSysGenInfo : XML_EmitSysGenInfo)(0);
    }
    if (device != nullptr) {
        // The FCoE filter holds for a port named by the caller too: the document then has its
        // frame and host block but no port.
        if (isFCOeHBA(device) == 0) one_device(format, device);
    } else {
        for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next)
            if (isFCOeHBA(port) == 0) one_device(format, port);
    }
    if (withHeader != 0) {
        // The status goes before the footer and is 0 whatever the single area reports returned, as
        // their results are not collected.
        frame.status(0, nullptr, 0, 0, 0);
        frame.main_footer();
    }
}

}  // namespace

extern "C" {

void XML_EmitAllInfo(SDMDevice* device, int withHeader) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) return XML_2_EmitAllInfo(device, withHeader);
        all_info(Format::first, device, withHeader);
    });
}

void XML_2_EmitAllInfo(SDMDevice* device, int withHeader) {
    // The format is fixed here without a look at the switch, so a direct call gives the second
    // format even while the first is selected.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { all_info(Format::second, device, withHeader); });
}

void XML_EmitAllInfoForThisOneDevice(SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) return XML_2_EmitAllInfoForThisOneDevice(device);
        one_device(Format::first, device);
    });
}

void XML_2_EmitAllInfoForThisOneDevice(SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { one_device(Format::second, device); });
}

}  // extern "C"

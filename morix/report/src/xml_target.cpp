// The target and LUN reports: one element per discovered target, per LUN or
// NVMe namespace, and per LUN with its persistent name, in both report
// formats. A twin that differs from its first form only in frame and a few
// lines shares one body with it, which takes the format.
#include "xml_report_internal.h"

#include "adapterviews_internal.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "coreutil_internal.h"
#include "devicetypes_internal.h"
#include "lunviews_internal.h"
#include "morix/logmessage.h"
#include "morix/lunnames.h"
#include "morix_boundary.h"
#include "morix/supportedversion.h"
#include "morix/targetlinkspeed.h"
#include "targetrefresh.h"
#include "xml_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "field_text.h"
#include "adapter_texts.h"

namespace {

namespace xml = morix::xml;

using xml::Format;
using xml::Frame;
using xml::frame_of;

// Read afresh on each call to an XML_ entry point with a twin. The XML_2_ entry points do not
// consult it and pass Format::second whatever it holds.
bool second_format() { return bXmlOutPut2 != 0; }

// Result of lun_report when the combination of null arguments names nothing it can report; no
// output has been written by then.
constexpr int kRefusedCombination = 1;

// TargetAgentFlags bit 1: the driver presents the target; TargetFlags bit 0:
// it answered the inquiry and LUN queries.
constexpr std::uint16_t kAgentPresented = 0x2;
constexpr std::uint32_t kTargetAnswered = 0x1;
constexpr std::uint8_t kDiscTypeNvme = 2;
// TargetMultipathControl bit 6: known only from the persistent binding data.
constexpr std::uint8_t kUnconfigured = 0x40;
// The last target ID printed as itself: 254 is shown, 255 and above appear as 0.
constexpr std::uint16_t kHighestShownTargetId = 254;
constexpr std::uint16_t kNoDeviceId = 255;
// Upper bound for the serial length stored in a target, which is a separate field and could exceed
// the array.
constexpr std::size_t kSerialWidth = sizeof(SDMTarget::TargetSerialNumber);
// The chips whose link-speed view the target report shows.
constexpr std::array<CoreYdqType, 4> kLinkSpeedViewChips = {10, 11, 12, 15};

constexpr std::uint8_t kLunNamespace = 0x1;  // LunFlags
// Limit in megabytes below which a size is shown in MB; from here on it is shown in GB.
constexpr float kLargestSizeInMb = 1000.0f;

// The precision of "%.*s" must be an int, and a string_view need not end in a null. Each view is
// therefore printed with its width and its data pointer together.
int width(std::string_view text) { return static_cast<int>(text.size()); }

// ---- target facts ----

bool is_online(const SDMTarget& target) {
    // Both bits are required. A target the driver presents but that has not answered still gets
    // the offline element.
    return (target.TargetAgentFlags & kAgentPresented) != 0 && (target.TargetFlags & kTargetAnswered) != 0;
}
bool has_nvme_flag(const SDMTarget& target) { return (target.TargetFlags & SDM_TARGET_FLAG_NVME) != 0; }
// Wider than has_nvme_flag: a target whose discovery type is NVMe counts even without the flag.
// The online elements use this test for revision and NQN, while the offline revision and the
// second format's serial number go by the flag alone.
bool is_nvme(const SDMTarget& target) {
    return has_nvme_flag(target) || target.DiscTargetProperty.TargetType == kDiscTypeNvme;
}
// Relies on the chip types being ordered numbers: each one above the constant has the link-speed
// line. It matters only in the short form, where detail is 0.
bool shows_link_speed(const SDMDevice& device) { return CoreGetYDQType(&device) > TARGET_LINK_SPEED_LAST_CHIP_WITHOUT; }

std::string_view serial_text(const SDMTarget& target) {
    // Clamped to the array, so a stored length larger than the field cannot make the view reach
    // into the members behind it.
    const std::size_t length = std::min<std::size_t>(target.TargetSerialNumberLength, kSerialWidth);
    return xml::field_text(target.TargetSerialNumber, length);
}

// ---- target element lines ----

void id_line(const SDMTarget& target, bool hexadecimal) {
    const std::uint16_t id = target.DiscTargetProperty.TargetID;
    // The hexadecimal form has no prefix, so ID 16 reads "10" in the first format's online element
    // and "16" in the others. The out-of-range case comes first and gives 0 in either base.
    if (id > kHighestShownTargetId)
        xml::line("\t\tID=\"0\"");
    else if (hexadecimal)
        xml::line("\t\tID=\"%x\"", unsigned{id});
    else
        xml::line("\t\tID=\"%d\"", int{id});
}

// In the detailed form the Path line has already opened the Info element, so only an attribute is
// written. In the short form this line opens the element itself and therefore has to come before
// the other attributes.
void vendor_line(const SDMTarget& target, bool detail) {
    const std::string_view vendor = xml::field_text(target.TargetVendorId);
    if (detail)
        xml::line("\t\tVendor=\"%.*s\"", width(vendor), vendor.data());
    else
        xml::line("\t\t<Info Vendor=\"%.*s\"", width(vendor), vendor.data());
}

void product_line(const SDMTarget& target) {
    const std::string_view product = xml::field_text(target.TargetProductId);
    xml::line("\t\tProductID=\"%.*s\"", width(product), product.data());
}

// The caller decides which field is read, because the online and offline elements use different
// tests for NVMe.
void revision_line(const SDMTarget& target, bool nvme) {
    const std::string_view revision =
        nvme ? xml::field_text(target.NvmeTargetInfo.FWRevision) : xml::field_text(target.TargetRevision);
    xml::line("\t\tRevision=\"%.*s\"", width(revision), revision.data());
}

void nqn_line(const SDMTarget& target) {
    // The NQN field is read only for NVMe targets; others get the literal, so the attribute is
    // present in both cases.
    const std::string_view nqn = is_nvme(target) ? xml::field_text(target.NvmeTargetInfo.NQN) : "N/A";
    xml::line("\t\tStorageNQN=\"%.*s\"", width(nqn), nqn.data());
}

void device_id_line(const SDMTarget& target) {
    // 255 marks a target without a device ID. Other values are padded to two hex digits, so 5
    // prints as 0x05.
    if (target.TargetLoopID == kNoDeviceId)
        xml::line("\t\tDeviceID=\"N/A\"");
    else
        xml::line("\t\tDeviceID=\"0x%02x\"", unsigned{target.TargetLoopID});
}

void port_id_line(const SDMTarget& target) {
    xml::line("\t\tPortID=\"%s\"", xml::port_id_text(target.DiscTargetProperty.PortID).c_str());
}

void lun_count_line(const SDMTarget& target) {
    // Uses the count kept in the list header and does not walk the LUNs.
    xml::line("\t\tLunCount=\"%d\"", static_cast<int>(target.TargetLunList.Count));
}

void type_line(const SDMTarget& target) { xml::line("\t\tType=\"%s\"", morix::device_type_text(target).c_str()); }

void link_speed_line(const SDMDevice& device, const SDMTarget& target) {
    std::uint32_t speed = 0;
    // The speed counts only when the call returns 0. A failed query still writes the attribute, as
    // N/A, so the element keeps the same set of attributes.
    if (GetFCTargetLinkSpeed(&device, &target, &speed) == 0)
        xml::line("\t\tIntelligentInterleaveFactor=\"%x\"", speed);
    else
        xml::line("\t\tIntelligentInterleaveFactor=\"N/A\"");
}

// Ends the element, so it must be the last line written for an offline target.
void offline_status_line(const SDMTarget& target) {
    const bool unconfigured = (target.TargetMultipathControl & kUnconfigured) != 0;
    xml::line("\t\tDeviceStatus=\"%s\" />", unconfigured ? "Unconfigured" : "Offline");
}

// ---- security and congestion (second format) ----

struct Session {
    // Points at a string literal, so a Session stays valid after the entry it was derived from is
    // gone.
    const char* state;
    bool secure;
};

// Reads the remote state first and the authentication state second. With remote state 0,
// authentication states 1, 3 and 6 give N/A, pending and failed; with remote state 1, state 3
// gives complete. Only that last outcome counts as secure.
Session session_of(const SECUREPORTENTRY& entry) {
    if (entry.RemoteState == 0) {
        if (entry.AuthState <= 1) return {"N/A", false};
        if (entry.AuthState <= 5) return {"Auth pending", false};
        return {"Auth failed", false};
    }
    // An authentication state above 5 with remote state 1 names no known
    // session: it counts as unknown, and not secure.
    if (entry.RemoteState == 1 && entry.AuthState <= 5) return {"Auth complete", true};
    // Also reached for a remote state above 1, whatever the authentication state is.
    return {"Auth unknown", false};
}

// Codes other than 1 and 2, zero included, read as Unknown.
const char* remote_type_text(std::uint8_t type) {
    switch (type) {
    case 1: return "Target";
    case 2: return "Initiator";
    default: return "Unknown";
    }
}

// Both the port name and the port ID have to match. The same name at another port ID counts as a
// different session, and security_lines then reports none for this target.
bool entry_names_target(const SECUREPORTENTRY& entry, const SDMTarget& target) {
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    return std::equal(p.PortWWN, p.PortWWN + sizeof p.PortWWN, entry.RemoteWWPN) &&
           std::equal(p.PortID, p.PortID + sizeof p.PortID, entry.RemotePID);
}

void log_security(const SDMTarget& target) {
    const SECUREPORTENTRY& entry = target.TargetSecurePort;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "XML_2_EmitPrintSingleTargetInfo: RemoteType=%u RemoteState=%u AuthState=%u",
                   unsigned{entry.RemoteType}, unsigned{entry.RemoteState}, unsigned{entry.AuthState});
    // The GUID and OUI come from the NVMe data, so they are logged only when the target carries
    // the NVMe flag.
    if (!has_nvme_flag(target)) return;
    const NVMETGTINFO& info = target.NvmeTargetInfo;
    std::string guid;
    for (const std::uint8_t byte : info.FruGUID) {
        // A byte takes at most two hex digits and a terminator, so snprintf never has to cut the
        // text here.
        std::array<char, 4> hex{};
        std::snprintf(hex.data(), hex.size(), "%x", unsigned{byte});
        guid += hex.data();
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "XML_2_EmitPrintSingleTargetInfo: FRU GUID %s IEEE OUI %02x%02x%02x",
                   guid.c_str(), unsigned{info.IEEE_OUI[0]}, unsigned{info.IEEE_OUI[1]}, unsigned{info.IEEE_OUI[2]});
}

// Writes the same three attributes on both paths, so a reader finds them for each online target.
// The raw values are logged first, which keeps them visible even when the entry turns out not to
// belong to this target.
void security_lines(const SDMTarget& target) {
    log_security(target);
    const SECUREPORTENTRY& entry = target.TargetSecurePort;
    // An entry for some other port must not lend its state to this target, so its type and session
    // are ignored and fixed values are written instead.
    if (!entry_names_target(entry, target)) {
        xml::line("\t\tRemoteType=\"Unknown\"");
        xml::line("\t\tSessionState=\"N/A\"");
        xml::line("\t\tSecureMode=\"Disabled\"");
        return;
    }
    const Session session = session_of(entry);
    xml::line("\t\tRemoteType=\"%s\"", remote_type_text(entry.RemoteType));
    xml::line("\t\tSessionState=\"%s\"", session.state);
    xml::line("\t\tSecureMode=\"%s\"", session.secure ? "Enabled" : "Disabled");
}

const char* congestion_state_text(SDMDevice& device, const SDMTarget& target) {
    // With connection mode 0 the state stored in the target is not consulted, so a stored 0 does
    // not show up as Healthy.
    if (CoreGetSanCongMgmtFabricConnectionMode(&device) == 0) return "Unknown";
    switch (target.DiscTargetProperty.ScmCurrentState) {
    case 0: return "Healthy";
    case 1: return "Congested";
    default: return "Unknown";
    }
}

// These lines end in " />" as the report has always written them: the Info
// element ends at the first, and what follows stands as character data.
void congestion_lines(SDMDevice& device, const SDMTarget& target) {
    // Without V2 support one line, under the different name CurrentState, replaces the three
    // below, and none of the target's congestion fields is read.
    if (CoreIsDriverWithSanCongMgmtV2Support(&device) == 0) {
        xml::line("\t\tCurrentState=\"Unknown\" />");
        return;
    }
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    xml::line("\t\tCongestionCurrentState=\"%s\" />", congestion_state_text(device, target));
    // Values 0 and 1 read as No, 2 and above as Yes.
    xml::line("\t\tLinkIntegrityEvents=\"%s\" />", p.ScmTgtLinkIntegrityEvents < 2 ? "No" : "Yes");
    xml::line("\t\tSecondsSinceLastEvents=\"%u\" />", p.ScmSecsSinceLastEvent);
}

// ---- target elements ----

void first_online(const SDMDevice& device, const SDMTarget& target, bool detail) {
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    if (detail) {
        xml::line("\t\t<Info Path=\"%x\"", unsigned{p.BusNumber});
        id_line(target, true);
    }
    vendor_line(target, detail);
    product_line(target);
    revision_line(target, is_nvme(target));
    nqn_line(target);
    // Padded to four digits, so controller 1 prints as 0x0001 here and as 0x1 in the second
    // format. The attribute name is also spelled differently there, so a reader of both formats
    // has to accept each spelling.
    xml::line("\t\tStorageCtlrId=\"0x%04x\"", unsigned{target.NvmeTargetInfo.ControllerNumber});
    const std::string_view serial = serial_text(target);
    xml::line("\t\tSerialNumber=\"%.*s\"", width(serial), serial.data());
    // The two forms exclude each other: the detailed one adds addresses, LUN count and type, and
    // the short one adds the link speed where the chip has it.
    if (detail) {
        device_id_line(target);
        port_id_line(target);
        lun_count_line(target);
        type_line(target);
    } else if (shows_link_speed(device)) {
        link_speed_line(device, target);
    }
    xml::line("\t\tDeviceStatus=\"%s\" />", "Online");
}

void second_online(SDMDevice& device, const SDMTarget& target, bool detail) {
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    if (detail) {
        xml::line("\t\t<Info Path=\"%x\"", unsigned{p.BusNumber});
        id_line(target, false);
    }
    vendor_line(target, detail);
    product_line(target);
    revision_line(target, is_nvme(target));
    nqn_line(target);
    xml::line("\t\tStorageCtrlId=\"0x%x\"", unsigned{target.NvmeTargetInfo.ControllerNumber});
    // Goes by the flag alone. A target that is NVMe only by its discovery type keeps the inquiry
    // serial here, although its revision and NQN lines already read the NVMe data.
    const std::string_view serial =
        has_nvme_flag(target) ? xml::field_text(target.NvmeTargetInfo.Serial) : serial_text(target);
    xml::line("\t\tSerialNumber=\"%.*s\"", width(serial), serial.data());
    if (detail) {
        device_id_line(target);
        port_id_line(target);
        type_line(target);
        // Both names report the same list count; only the attribute name tells namespaces from
        // LUNs.
        if (is_nvme(target))
            xml::line("\t\tNamespaceCount=\"%d\"", static_cast<int>(target.TargetLunList.Count));
        else
            lun_count_line(target);
    } else if (shows_link_speed(device)) {
        link_speed_line(device, target);
    }
    // Has to run before congestion_lines, whose first line ends the Info element; written after
    // it, these would no longer be attributes.
    security_lines(target);
    congestion_lines(device, target);
    xml::line("\t\tDeviceStatus=\"Online\" />");
}

// One body serves both formats, since an offline target differs only in a few fixed lines. Session
// and congestion values are constants here; the entries stored in the target are not read. Bus 2
// prints as "0x2" in this element and as "2" in the online ones.
void offline(Format format, const SDMDevice& device, const SDMTarget& target, bool detail) {
    if (detail) {
        xml::line("\t\t<Info Path=\"0x%x\"", unsigned{target.DiscTargetProperty.BusNumber});
        id_line(target, false);
    }
    vendor_line(target, detail);
    product_line(target);
    revision_line(target, has_nvme_flag(target));
    if (detail) {
        device_id_line(target);
        port_id_line(target);
        lun_count_line(target);
        type_line(target);
        if (format == Format::second) {
            xml::line("\t\tRemoteType=\"Unknown\"");
            xml::line("\t\tSessionState=\"Auth unknown\"");
            xml::line("\t\tSecureMode=\"Disabled\"");
        }
    } else if (shows_link_speed(device)) {
        // GetFCTargetLinkSpeed is not called for an offline target; the short form states N/A
        // directly.
        xml::line("\t\tMaxTargetLinkSpeed=\"N/A\"");
    }
    if (format == Format::second) xml::line("\t\tCongestionCurrentState=\"Unknown\" />");
    offline_status_line(target);
}

// Chooses by state first and by format second. A null device or target writes nothing, so a caller
// may pass its own arguments on unchecked. The functions below it take references and rely on this
// test.
void target_element(Format format, SDMDevice* device, const SDMTarget* target, int detail) {
    if (device == nullptr || target == nullptr) return;
    const bool full = detail != 0;
    if (!is_online(*target))
        offline(format, *device, *target, full);
    else if (format == Format::second)
        second_online(*device, *target, full);
    else
        first_online(*device, *target, full);
}

// ---- target operations ----

int single_target(Format format, SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper,
                  int detail) {
    // Checked before anything is written, so a missing adapter leaves no half-open document. Only
    // the return value reports it, whereas all_targets also writes a status.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const Frame& frame = frame_of(format);
    if (document != 0) frame.main_header();
    if (adapter != 0) frame.hba_header_footer(device, 1, 0);
    if (targetWrapper != 0) frame.target_header(target);
    // With a null target the requested frames are still written around an empty body, and the
    // result is 0.
    if (target != nullptr) target_element(format, device, target, detail);
    if (targetWrapper != 0) frame.target_footer();
    // The adapter flag doubles as the close flag. With 0 the call asks for no device line, no
    // opening and no close, so it needs no test of its own.
    frame.hba_header_footer(nullptr, 0, adapter);
    if (document != 0) frame.main_footer();
    return 0;
}

int all_targets(Format format, SDMDevice* device, int document, int adapter, int detail) {
    const Frame& frame = frame_of(format);
    if (device == nullptr) {
        // The document flag serves as both head and root-close flag: set, it yields a complete
        // document holding only the error; clear, just the status lines go into the caller's
        // report.
        frame.status(1, morix::kNoAdaptersText, 0, document, document);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (document != 0) frame.main_header();
    // Called without a test, unlike in single_target: the device is passed even when adapter is 0,
    // so its description line is still requested and the flag decides only about the wrapper.
    frame.hba_header_footer(device, adapter, 0);
    // Prints the targets as they are stored. Only device_targets refreshes them from the driver
    // first.
    for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
        target_element(format, device, target, detail);
    frame.hba_header_footer(nullptr, 0, adapter);
    if (document != 0) frame.main_footer();
    return 0;
}

// The text for the refusal message in device_targets. The second format uses the prepared view
// text, the first the model field as stored in the device.
std::string model_text(Format format, const SDMDevice& device) {
    if (format == Format::second) return morix::view_model_text(device);
    return std::string(xml::field_text(device.DeviceNodeProperty.Model));
}

// Tests for exact membership in the list, not for order as shows_link_speed does, so a new chip
// has to be added to the list before the short report accepts it.
bool link_speed_view_supported(const SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    return std::find(kLinkSpeedViewChips.begin(), kLinkSpeedViewChips.end(), chip) != kLinkSpeedViewChips.end();
}

// Each written target is refreshed from one read of the driver's table,
// from the entry with its own identity: after discovery left an entry out,
// list positions and table indexes no longer line up.
void write_device_targets(Format format, SDMDevice& device, int targetWrapper, int detail) {
    const Frame& frame = frame_of(format);
    const std::uint32_t count = device.DeviceTargetList.Count;
    std::vector<DISCTARGETPROPERTY> table;
    // The driver is read once for the whole adapter, and not at all when the list is empty.
    if (count != 0) table = morix::inventory::read_discovered_targets(device);
    std::uint32_t written = 0;
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        if (targetWrapper != 0) frame.target_header(target);
        // Caps the elements at the count taken before the loop. With a count of 2 and three linked
        // nodes, the third gets at most its wrapper, without a refresh or an element.
        if (written < count) {
            // Has to come before target_element, which prints from the target itself and would
            // otherwise show the values of the earlier discovery.
            morix::inventory::refresh_from_table(*target, table);
            target_element(format, &device, target, detail);
            ++written;
        }
        if (targetWrapper != 0) frame.target_footer();
    }
}

int device_targets(Format format, SDMDevice* device, int document, int adapter, int targetWrapper, int status,
                   int detail) {
    const Frame& frame = frame_of(format);
    if (document != 0) frame.main_header();
    if (adapter != 0) frame.hba_header_footer(device, 1, 0);
    // Only the short form is refused, as that is the link-speed view; with detail set any chip is
    // reported. A null device skips this test and is handled below as adapter not found.
    if (device != nullptr && detail == 0 && !link_speed_view_supported(*device)) {
        const std::string message =
            morix::inventory::format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                             device->DeviceNumber, model_text(format, *device).c_str());
        // Closes the adapter wrapper before the status line, so the status stands beside the
        // adapter and not inside it, as on the normal path.
        frame.hba_header_footer(nullptr, 0, adapter);
        // Written whatever the status flag says, so a refused report always carries its reason.
        // The normal path below honours the flag.
        frame.status(1, message.c_str(), 0, 0, 0);
        if (document != 0) frame.main_footer();
        return MORIX_TOOL_UNSUPPORTED;
    }
    int result = 0;
    if (device == nullptr)
        result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    else
        write_device_targets(format, *device, targetWrapper, detail);
    frame.hba_header_footer(nullptr, 0, adapter);
    // With the flag clear nothing is said about the outcome in the XML, and the caller has to use
    // the return value, which is the same either way.
    if (status != 0) {
        if (result == MORIX_TOOL_ADAPTER_NOT_FOUND)
            frame.status(1, morix::kNoAdaptersText, 0, 0, 0);
        else
            frame.status(0, nullptr, 0, 0, 0);
    }
    if (document != 0) frame.main_footer();
    return result;
}

// ---- LUN elements ----

bool is_namespace(const SDMLun& lun) { return (lun.LunFlags & kLunNamespace) != 0; }

// An empty text from wwuln_text means that no name is available, and the attribute then reads
// Unknown.
void wwuln_line(const SDMLun& lun) {
    const std::string name = morix::storage::wwuln_text(lun);
    if (name.empty())
        xml::line("\t\tWWULN=\"Unknown\"");
    else
        xml::line("\t\tWWULN=\"%s\"", name.c_str());
}

// The flag picks the revision field only; vendor and product come from the same fields for LUNs
// and namespaces. lun_element passes the namespace test, udev_element passes false.
void lun_identity_lines(const SDMLun& lun, bool namespace_revision) {
    const std::string_view vendor = xml::field_text(lun.LunVendorId);
    const std::string_view product = xml::field_text(lun.LunProductId);
    const std::string_view revision =
        namespace_revision ? xml::field_text(lun.NvmeLunRevision) : xml::field_text(lun.LunRevision);
    xml::line("\t\tVendor=\"%.*s\"", width(vendor), vendor.data());
    xml::line("\t\tProduct=\"%.*s\"", width(product), product.data());
    xml::line("\t\tRevision=\"%.*s\"", width(revision), revision.data());
}

void size_line(const SDMLun& lun) {
    // A WWULN size of zero makes the size unknown, and the block count is then not looked at.
    if (lun.LunWWULNSize == 0) {
        xml::line("\t\tSize= \"Unknown\"");
        return;
    }
    // The limit is 1000 but the divisor is 1024: 999 gives "999.00 MB", 1000 gives "0.98 GB" and
    // 2048 gives "2.00 GB".
    const auto megabytes = static_cast<float>(CoreCalcLunSize(lun.LunLastBlock, lun.LunBlockLength));
    if (megabytes < kLargestSizeInMb)
        xml::line("\t\tSize=\"%.2f MB\"", static_cast<double>(megabytes));
    else
        xml::line("\t\tSize=\"%.2f GB\"", static_cast<double>(megabytes / 1024.0f));
}

std::string_view os_name(const SDMLun& lun) { return xml::field_text(lun.LunOSDeviceName); }

// The first line opens the tag, each following line adds attributes, and the last one written
// carries the "/>". A line added after the type or OS name would fall outside the element.
void lun_element(Format format, const SDMLun* lun) {
    if (lun == nullptr) return;
    const bool ns = is_namespace(*lun);
    if (!ns)
        xml::line("\t<LUN ID=\"%d\"", int{lun->LunID});
    else if (format == Format::second)
        xml::line("\t<Namespace ID=\"%u\"", unsigned{lun->LunID});
    else
        xml::line("\t<Namespace ID=\"%d\"", int{lun->LunID});
    wwuln_line(*lun);
    lun_identity_lines(*lun, ns);
    size_line(*lun);
    // The device type is derived from the first byte of the stored inquiry header, so no command
    // is sent to the LUN here.
    const char* type = getLUNTypeString(getDeviceType(lun->LunInquiryHeader[0]));
    // On a 2.4 kernel the OS name is left out, which makes Type the last attribute and the one
    // that has to end the element.
    if (isLinux24Kernel() != 0) {
        xml::line("\t\tType=\"%s\"/>", type);
        return;
    }
    xml::line("\t\tType=\"%s\"", type);
    const std::string_view name = os_name(*lun);
    xml::line("\t\tOSLunName=\"%.*s\"/>", width(name), name.data());
}

// Ends the element on each path, so it must stay the last call in udev_element. "Unsupported"
// means the LUN type has no such name; "N/A" means the lookup was tried and failed.
void persistent_name_line(const SDMDevice& device, const SDMTarget& target, const SDMLun& lun) {
    if (IsSupportedUDevLunType(&lun) == 0) {
        xml::line("\t\tPersistent_LUN_Name=\"Unsupported\"/>");
        return;
    }
    std::array<char, UDEV_LUN_NAME_BUFFER_SIZE> buffer{};
    const int status = GetUdevLunName(&device, target.DiscTargetProperty.TargetID, lun.LunID, buffer.data());
    // The buffer is read only after a status of 0, and its full size bounds the view.
    const std::string_view name = status == 0 ? xml::field_text(buffer.data(), buffer.size()) : "N/A";
    xml::line("\t\tPersistent_LUN_Name=\"%.*s\"/>", width(name), name.data());
}

void udev_element(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun) {
    // All three are needed, as the name lookup uses the device and the target ID as well as the
    // LUN ID. lun_element, by contrast, needs only the LUN.
    if (device == nullptr || target == nullptr || lun == nullptr) return;
    xml::line("\t<LUN ID=\"%d\"", int{lun->LunID});
    wwuln_line(*lun);
    lun_identity_lines(*lun, false);
    // On a 2.4 kernel the attribute stays and reads N/A, whereas lun_element drops its OS name
    // there.
    const std::string_view name = isLinux24Kernel() != 0 ? "N/A" : os_name(*lun);
    xml::line("\t\tOS_LUN_Name=\"%.*s\"", width(name), name.data());
    persistent_name_line(*device, *target, *lun);
}

// ---- LUN operations ----

// What one LUN element of a LUN report writes.
using LunWriter = void (*)(Format, const SDMDevice*, const SDMTarget*, const SDMLun*);

// Drops device and target, so a LUN element can be written even when the device is null.
void write_lun(Format format, const SDMDevice*, const SDMTarget*, const SDMLun* lun) { lun_element(format, lun); }
// Drops the format, because the persistent-name element is the same in both.
void write_udev(Format, const SDMDevice* device, const SDMTarget* target, const SDMLun* lun) {
    udev_element(device, target, lun);
}

void target_luns(Format format, LunWriter writer, const SDMDevice* device, const SDMTarget& target) {
    for (const SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next)
        writer(format, device, &target, lun);
}

// Writes a wrapper around each target regardless of the caller's targetWrapper flag: with several
// targets in one report, the wrapper is what tells whose LUNs follow.
void device_luns(Format format, LunWriter writer, const SDMDevice& device) {
    const Frame& frame = frame_of(format);
    for (const SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next) {
        frame.target_header(target);
        target_luns(format, writer, &device, *target);
        frame.target_footer();
    }
}

int lun_report(Format format, LunWriter writer, const SDMDevice* device, const SDMTarget* target, const SDMLun* lun,
               int document, int adapter, int targetWrapper) {
    // Without a device, a target alone or a LUN alone is refused. All three null asks for the
    // whole system, and target and LUN together are still enough for a single LUN element.
    const bool refused =
        device == nullptr && ((target != nullptr && lun == nullptr) || (target == nullptr && lun != nullptr));
    if (refused) return kRefusedCombination;
    const Frame& frame = frame_of(format);
    if (document != 0) frame.main_header();
    // The LUN is null too in this branch, since a lone LUN was refused above. The adapter and
    // target wrappers are written here whatever the flags say.
    if (device == nullptr && target == nullptr) {
        for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            frame.hba_header(d);
            device_luns(format, writer, *d);
            frame.hba_footer(d);
        }
    } else if (target == nullptr) {
        // The device is not null here, because a null device with a null target took the branch
        // above. A LUN passed without its target is ignored, and the whole adapter is reported.
        if (adapter != 0) frame.hba_header(device);
        device_luns(format, writer, *device);
        if (adapter != 0) frame.hba_footer(device);
    } else if (lun == nullptr) {
        // The device is not null here either, as a target alone was refused. The adapter flag has
        // no effect in this branch; only the target wrapper is optional.
        if (targetWrapper != 0) frame.target_header(target);
        target_luns(format, writer, device, *target);
        if (targetWrapper != 0) frame.target_footer();
    } else {
        // The only branch in which the device may be null while a target is given; write_lun copes
        // with that, and udev_element then writes nothing.
        if (adapter != 0) frame.hba_header(device);
        if (targetWrapper != 0) frame.target_header(target);
        writer(format, device, target, lun);
        if (targetWrapper != 0) frame.target_footer();
        if (adapter != 0) frame.hba_footer(device);
    }
    // The head was written at the start, so only the footer flag is set: the status of 0 and the
    // root close come from this one call.
    if (document != 0) frame.status(0, nullptr, 0, 0, 1);
    return 0;
}

// Writes exactly the LUN it is given, with no walk through lists and no refused combinations. A
// null LUN leaves only the requested frames. The document ends with the plain footer, without the
// status that lun_report adds.
int specific_lun(Format format, const SDMDevice* device, const SDMTarget* target, const SDMLun* lun, int document,
                 int adapter, int targetWrapper) {
    const Frame& frame = frame_of(format);
    if (document != 0) frame.main_header();
    if (adapter != 0) frame.hba_header(device);
    if (targetWrapper != 0) frame.target_header(target);
    lun_element(format, lun);
    if (targetWrapper != 0) frame.target_footer();
    if (adapter != 0) frame.hba_footer(device);
    if (document != 0) frame.main_footer();
    return 0;
}

}  // namespace

extern "C" {

// The element code builds strings and may throw, and an exception must not leave a function called
// from C. The body therefore runs inside at_c_boundary, as in the other entry points here.
void XML_2_EmitPrintSingleTargetInfo(SDMDevice* device, SDMTarget* target, int detail) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { target_element(Format::second, device, target, detail); });
}
void XML_EmitPrintSingleTargetInfo(SDMDevice* device, SDMTarget* target, int detail) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // The choice is made once, at the entry point; everything below receives the format as an
        // argument and does not look at the switch for its own lines.
        if (second_format()) {
            XML_2_EmitPrintSingleTargetInfo(device, target, detail);
            return;
        }
        target_element(Format::first, device, target, detail);
    });
}

int XML_2_EmitSingleTargetInfo(SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper,
                               int detail) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return single_target(Format::second, device, target, document, adapter, targetWrapper, detail);
    });
}
int XML_EmitSingleTargetInfo(SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper,
                             int detail) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (second_format())
            return XML_2_EmitSingleTargetInfo(device, target, document, adapter, targetWrapper, detail);
        return single_target(Format::first, device, target, document, adapter, targetWrapper, detail);
    });
}

// The target and targetWrapper arguments are accepted but not used: the report covers each target
// in the adapter's list, without wrappers.
int XML_2_EmitTargetInfo(SDMDevice* device, SDMTarget* /*target*/, int document, int adapter, int /*targetWrapper*/,
                         int detail) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return all_targets(Format::second, device, document, adapter, detail); });
}
int XML_EmitTargetInfo(SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper, int detail) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (second_format()) return XML_2_EmitTargetInfo(device, target, document, adapter, targetWrapper, detail);
        return all_targets(Format::first, device, document, adapter, detail);
    });
}

// The target argument is not used; the report covers the adapter's whole list. The targetWrapper
// flag does count here, unlike in XML_2_EmitTargetInfo.
int XML_2_EmitDeviceTargetInfo(SDMDevice* device, SDMTarget* /*target*/, int document, int adapter, int targetWrapper,
                               int status, int detail) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return device_targets(Format::second, device, document, adapter, targetWrapper, status, detail);
    });
}
int XML_EmitDeviceTargetInfo(SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper,
                             int status, int detail) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (second_format())
            return XML_2_EmitDeviceTargetInfo(device, target, document, adapter, targetWrapper, status, detail);
        return device_targets(Format::first, device, document, adapter, targetWrapper, status, detail);
    });
}

// Only the LUN matters to the element, so device and target may be null.
void XML_2_EmitOnlyThisLunInfo(const SDMDevice* /*device*/, const SDMTarget* /*target*/, const SDMLun* lun) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { lun_element(Format::second, lun); });
}
void XML_EmitOnlyThisLunInfo(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (second_format()) {
            XML_2_EmitOnlyThisLunInfo(device, target, lun);
            return;
        }
        lun_element(Format::first, lun);
    });
}

// Shares lun_report with the persistent-name report; write_lun is what makes it the ordinary LUN
// element.
int XML_2_EmitLunInfo(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun, int document, int adapter,
                      int targetWrapper) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return lun_report(Format::second, write_lun, device, target, lun, document, adapter, targetWrapper);
    });
}
int XML_EmitLunInfo(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun, int document, int adapter,
                    int targetWrapper) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (second_format()) return XML_2_EmitLunInfo(device, target, lun, document, adapter, targetWrapper);
        return lun_report(Format::first, write_lun, device, target, lun, document, adapter, targetWrapper);
    });
}

int XML_2_EmitSpecificLunInfo(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun, int document,
                              int adapter, int targetWrapper) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return specific_lun(Format::second, device, target, lun, document, adapter, targetWrapper); });
}
int XML_EmitSpecificLunInfo(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun, int document,
                            int adapter, int targetWrapper) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (second_format()) return XML_2_EmitSpecificLunInfo(device, target, lun, document, adapter, targetWrapper);
        return specific_lun(Format::first, device, target, lun, document, adapter, targetWrapper);
    });
}

// Does not test the format switch, as the element has a single form.
void XML_EmitOnlyThisLunUdevInfo(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { udev_element(device, target, lun); });
}

// No twin: the frame's first-format operations dispatch to the format
// chosen.
int XML_EmitUdevLunInfo(const SDMDevice* device, const SDMTarget* target, const SDMLun* lun, int document, int adapter,
                        int targetWrapper) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Format::first affects only the frame operations here, since write_udev ignores the
        // format it is handed.
        return lun_report(Format::first, write_udev, device, target, lun, document, adapter, targetWrapper);
    });
}

}  // extern "C"

// Console and XML views of an adapter port's discovered targets.
#include "morix/targetviews.h"

#include "adapterviews_internal.h"
#include "congestion_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "targetmatch.h"
#include "targetrefresh.h"
#include "targetviews_internal.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/devicetypes.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/osd.h"
#include "morix/print.h"
#include "morix/targetlinkspeed.h"
#include "morix/targetlookup.h"
#include "morix/utils.h"
#include "morix/xml_report.h"
#include "morix/xml_target.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morix::storage {
namespace {

// Tested in TargetAgentFlags, while kTargetReady is tested in TargetFlags; target_is_online needs
// both bits.
constexpr std::uint16_t kAgentTookTarget = 0x2;
constexpr std::uint32_t kTargetReady = 0x1;
// A DiscTargetProperty.TargetType value, compared whole and not as a bit. It lets an online target
// count as NVMe without the flag.
constexpr std::uint8_t kDiscoveredNvme = 2;
// A bit of TargetMultipathControl that makes print_offline report "Unconfigured" in place of
// "Offline".
constexpr std::uint8_t kUnconfiguredBit = 0x40;
constexpr std::size_t kSerialWidth = 64;
constexpr int kRuleWidth = 60;
constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Session State by the entry's remote state and authentication state.
struct SessionRow {
    std::uint8_t remote_state;
    // Both ends of the range belong to the row.
    std::uint8_t auth_low;
    std::uint8_t auth_high;
    const char* text;
};
// The rows of one remote state do not overlap and together cover 0 to 255, so their order is free.
// Remote state 0 with authentication state 3 gives "Auth pending", and with 7 "Auth failed".
constexpr SessionRow kSessionRows[] = {
    {0, 0, 1, "N/A"},
    {0, 2, 5, "Auth pending"},
    {0, 6, 255, "Auth failed"},
    {1, 0, 255, "Auth complete"},
};
// Reached by remote states of 2 and above, which have no row.
constexpr const char* kSessionOtherwise = "Auth unknown";

// Virtual Lane by the port's lane mode and the target's lane state; a row
// without state covers every state of its mode.
struct LaneRow {
    std::uint8_t mode;
    // Wider than the 8-bit lane state it is compared with, so that -1 can never equal a real
    // state.
    int state;  // -1: any
    const char* text;
};
constexpr int kAnyState = -1;
// The first matching row wins, so a mode's kAnyState row must follow its rows for single states.
// Put first, it would hide them.
constexpr LaneRow kLaneRows[] = {
    {1, 0, "Non-Operational"}, {1, 1, "Slow"}, {1, 2, "Normal"}, {1, 3, "Fast"}, {1, kAnyState, "Unknown"},
    {2, 0, "Non-Operational"}, {2, kAnyState, "Unknown"}, {0, kAnyState, "Non-Operational"},
};
constexpr const char* kLaneOtherwise = "N/A";  // modes 3 and above

const char* lane_text(std::uint8_t mode, std::uint8_t state) {
    // Mode 1 with state 2 stops at "Normal"; mode 1 with state 7 falls through to that mode's
    // kAnyState row and gives "Unknown"; mode 3 matches no row and gives kLaneOtherwise.
    for (const LaneRow& row : kLaneRows)
        if (row.mode == mode && (row.state == kAnyState || row.state == state)) return row.text;
    return kLaneOtherwise;
}

std::string_view inquiry_serial_text(const SDMTarget& target) {
    // The stored length is the driver's: never past the field.
    const std::size_t length = std::min<std::size_t>(target.TargetSerialNumberLength, kSerialWidth);
    return xml::field_text(target.TargetSerialNumber, length);
}

// The "Session State" text of a secure-port entry.
const char* session_state_text(const SECUREPORTENTRY& entry) {
    for (const SessionRow& row : kSessionRows)
        if (row.remote_state == entry.RemoteState && entry.AuthState >= row.auth_low && entry.AuthState <= row.auth_high)
            return row.text;
    return kSessionOtherwise;
}

// Whether the adapter (feature 7) and its driver support virtual lanes.
bool virtual_lanes_supported(const SDMDevice& device) {
    // The driver is asked only once the adapter is known to have the feature.
    return CheckFeatureSupport(&device, FEATURE_VIRTUAL_LANES) != 0 && CoreIsDriverWithVirtualLaneSupport(&device) != 0;
}

}  // namespace

// Decides between print_online and print_offline. One bit without the other leaves the target
// offline.
bool target_is_online(const SDMTarget& target) {
    return (target.TargetAgentFlags & kAgentTookTarget) != 0 && (target.TargetFlags & kTargetReady) != 0;
}

bool has_nvme_flag(const SDMTarget& target) { return (target.TargetFlags & SDM_TARGET_FLAG_NVME) != 0; }

// Wider than has_nvme_flag, as the discovered type is enough by itself. print_online uses this
// test for the revision, the NQN and the count's label.
bool online_target_is_nvme(const SDMTarget& target) {
    return has_nvme_flag(target) || target.DiscTargetProperty.TargetType == kDiscoveredNvme;
}

// The entry counts only if both the port name and the port ID agree with the target's. If either
// differs, print_secure_lines ignores the entry's states and prints fixed defaults.
bool secure_entry_describes_target(const SDMTarget& target) {
    const SECUREPORTENTRY& entry = target.TargetSecurePort;
    return inventory::same_wwn(entry.RemoteWWPN, target.DiscTargetProperty.PortWWN) &&
           inventory::same_port_id(entry.RemotePID, target.DiscTargetProperty.PortID);
}

// The returned view owns no text. A caller that wants to edit it has to copy it first, as trimmed
// does.
std::string_view vendor_text(const SDMTarget& target) { return xml::field_text(target.TargetVendorId); }
std::string_view product_text(const SDMTarget& target) { return xml::field_text(target.TargetProductId); }
std::string_view inquiry_revision_text(const SDMTarget& target) { return xml::field_text(target.TargetRevision); }
std::string_view nvme_revision_text(const SDMTarget& target) {
    return xml::field_text(target.NvmeTargetInfo.FWRevision);
}
std::string_view nvme_nqn_text(const SDMTarget& target) { return xml::field_text(target.NvmeTargetInfo.NQN); }

std::string_view serial_number_text(const SDMTarget& target) {
    // Only the flag selects the NVMe serial here; the discovered type is not consulted, so a
    // target known as NVMe by type alone shows its inquiry serial.
    if (has_nvme_flag(target)) return xml::field_text(target.NvmeTargetInfo.Serial);
    return inquiry_serial_text(target);
}

// The mode belongs to the port and the state to the target; lane_text needs the pair. Without
// support neither is read.
const char* virtual_lane_text(const SDMDevice& device, const SDMTarget& target) {
    if (!virtual_lanes_supported(device)) return kNotApplicable;
    return lane_text(device.DevicePortProperty.VirtualLaneMode, target.DiscTargetProperty.VirtualLaneState);
}

const char* io_throttling_text(const SDMDevice& device, const SDMTarget& target) {
    // The adapter's feature is checked ahead of the driver's support: a missing feature gives
    // kNotApplicable, a missing driver support gives the text for mode 1.
    if (CheckFeatureSupport(&device, FEATURE_IO_THROTTLING) == 0) return kNotApplicable;
    // A driver that cannot throttle leaves every target unthrottled.
    const std::uint8_t mode =
        CoreIsDriverWithIOThrottlingSupport(&device) != 0 ? target.DiscTargetProperty.IOThrottling : 1;
    return congestion_io_throttling_text(mode);
}

void print_line(std::string_view label, std::string_view value) {
    const std::string line = display_line(label, value);
    zefxPrint("%s\n", line.c_str());
}

void print_rule() { zefxPrint("%s\n", std::string(kRuleWidth, '-').c_str()); }

void pause_for_enter() {
    zefxDiagnosticsPrint("%s", kPrompt);
    ZEFX_GetEnterKeystroke();
}

void show_message(const std::string& message) { morix::xml::status_or_line(1, message); }

void log_nvme_identity(const char* caller, const SDMTarget& target) {
    const NVMETGTINFO& nvme = target.NvmeTargetInfo;
    std::string guid;
    // Two digits per byte keep the leading zeros, so bytes 0x0a 0xf1 become "0af1" and the GUID
    // has a fixed length.
    for (const std::uint8_t byte : nvme.FruGUID) guid += inventory::format_message("%02x", byte);
    TUVOLogMessage(kDebug, "%s: FRU GUID %s IEEE OUI %02x%02x%02x", caller, guid.c_str(), nvme.IEEE_OUI[0],
                   nvme.IEEE_OUI[1], nvme.IEEE_OUI[2]);
}

std::string device_type_text(const SDMTarget& target) {
    // The buffer starts out zeroed, so if nothing is written to it the result is an empty string.
    // The text ends at the first NUL.
    std::array<char, 64> type{};
    GetDeviceTypeStr(&target, type.data(), type.size());
    return std::string(type.data());
}

void print_names(const SDMTarget& target) {
    print_line("Node Name", colon_wwn(target.DiscTargetProperty.NodeWWN).data());
    print_line("Port Name", colon_wwn(target.DiscTargetProperty.PortWWN).data());
}

void print_port_id(const SDMTarget& target) {
    print_line("Port ID", colon_port_id(target.DiscTargetProperty.PortID).data());
}

namespace {

constexpr int kTargetView = TARGET_VIEW_DETAIL;
// Chips up to this number get kNotApplicable for an online target without a speed query, and no
// line at all for an offline one.
constexpr CoreYdqType kLastChipWithoutSpeedLine = 10;

std::string path_text(const SDMTarget& target) {
    const std::uint16_t bus = target.DiscTargetProperty.BusNumber;
    // Numbers above 256 print as 0: 256 gives "256", 257 gives "0".
    return std::to_string(bus <= 256 ? bus : 0);
}

std::string target_id_text(const SDMTarget& target) {
    const std::uint16_t id = target.DiscTargetProperty.TargetID;
    // The largest ID shown is 254; 255 and above print as 0.
    return std::to_string(id <= 254 ? id : 0);
}

const char* remote_type_text(std::uint8_t type) {
    switch (type) {
    case 1: return "Target";
    case 2: return "Initiator";
    default: return "Unknown";
    }
}

void print_secure_lines(const SDMTarget& target) {
    const SECUREPORTENTRY& entry = target.TargetSecurePort;
    // The raw states are logged before the identity check, so the log shows them even when the
    // lines below fall back to the defaults.
    TUVOLogMessage(kDebug, "PrintSingleTargetInformation: RemoteType=%u RemoteState=%u AuthState=%u",
                   entry.RemoteType, entry.RemoteState, entry.AuthState);
    if (!secure_entry_describes_target(target)) {
        print_line("Remote Type", "Unknown");
        print_line("Session State", kNotApplicable);
        print_line("Secure Mode", "Disabled");
        return;
    }
    print_line("Remote Type", remote_type_text(entry.RemoteType));
    print_line("Session State", session_state_text(entry));
    // Remote state 1 is also the one that session_state_text reports as "Auth complete", so
    // "Enabled" and that text appear together.
    print_line("Secure Mode", entry.RemoteState == 1 ? "Enabled" : "Disabled");
}

// A driver without this support gets the state line alone; otherwise three lines are printed,
// connected or not.
void print_congestion_lines(SDMDevice& device, const SDMTarget& target) {
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    if (CoreIsDriverWithSanCongMgmtV2Support(&device) == 0) {
        print_line("Congestion Current State", "Unknown");
        return;
    }
    // The fabric's answer is read again: without a connection no state holds.
    const bool connected = CoreGetSanCongMgmtFabricConnectionMode(&device) != 0;
    // Only the state depends on the connection. The two event lines that follow come from the
    // target's record in either case.
    print_line("Congestion Current State", connected ? congestion_current_state_text(p.ScmCurrentState) : "Unknown");
    print_line("Link Integrity Events", p.ScmTgtLinkIntegrityEvents > 1 ? "Yes" : "No");
    print_line("Seconds Since Last Event", std::to_string(p.ScmSecsSinceLastEvent));
}

// The link-speed line; its result is the display's in the link-speed view.
int print_link_speed_line(const SDMDevice& device, const SDMTarget& target, CoreYdqType chip) {
    if (chip <= kLastChipWithoutSpeedLine) {
        print_line("Intelligent Interleave Factor", kNotApplicable);
        return 0;
    }
    // Read only when the query returns 0; any other status prints kNotApplicable and is passed up
    // to become the command's result.
    std::uint32_t speed = 0;
    const int status = GetFCTargetLinkSpeed(&device, &target, &speed);
    print_line("Intelligent Interleave Factor",
               status == 0 ? inventory::format_message("%x Gbps", speed) : std::string(kNotApplicable));
    return status;
}

// Both views share most lines. The target view adds path, IDs, product type and count, while the
// other view has the link-speed line in their place. The result is 0 in the target view and the
// speed query's status otherwise.
int print_online(SDMDevice& device, const SDMTarget& target, int view, CoreYdqType chip) {
    const bool nvme = online_target_is_nvme(target);
    if (view == kTargetView) {
        print_line("Path", path_text(target));
        print_line("Target", target_id_text(target));
        print_line("Device ID", inventory::format_message("0x%02x", target.TargetLoopID));
    }
    print_line("Product Vendor", vendor_text(target));
    print_line("Product ID", product_text(target));
    print_line("Product Revision", nvme ? nvme_revision_text(target) : inquiry_revision_text(target));
    print_line("Storage NQN", nvme ? nvme_nqn_text(target) : std::string_view(kNotApplicable));
    if (nvme) log_nvme_identity("PrintSingleTargetInformation", target);
    // Printed for each online target, NVMe or not, unlike the NQN line above it.
    print_line("Storage Controller ID", inventory::format_message("0x%04x", target.NvmeTargetInfo.ControllerNumber));
    print_line("Serial Number", serial_number_text(target));
    print_names(target);
    int result = 0;
    if (view == kTargetView) {
        print_port_id(target);
        print_line("Product Type", device_type_text(target));
        // One count under two labels: TargetLunList holds what is counted in either case.
        print_line(nvme ? "Namespace Count(s)" : "LUN Count(s)", std::to_string(target.TargetLunList.Count));
    } else {
        result = print_link_speed_line(device, target, chip);
    }
    print_secure_lines(target);
    print_congestion_lines(device, target);
    print_line("I/O Throttling", io_throttling_text(device, target));
    print_line("Virtual Lane", virtual_lane_text(device, target));
    print_line("Status", "Online");
    print_rule();
    return result;
}

// Fields that mean something only for a live target get fixed texts, while names, vendor data and
// LUN count come from the record. The result is MORIX_TOOL_NO_TARGETS even though a full block was
// printed.
int print_offline(const SDMDevice& device, const SDMTarget& target, int view, CoreYdqType chip) {
    if (view == kTargetView) {
        print_line("Path", "0");
        print_line("Target", target_id_text(target));
        print_line("Device ID", kNotApplicable);
    }
    print_line("Product Vendor", vendor_text(target));
    print_line("Product ID", product_text(target));
    // The flag decides here, without the discovered type that print_online also accepts.
    print_line("Product Revision", has_nvme_flag(target) ? nvme_revision_text(target) : inquiry_revision_text(target));
    print_names(target);
    if (view == kTargetView) {
        print_port_id(target);
        print_line("Product Type", "Device");
        print_line("LUN Count(s)", std::to_string(target.TargetLunList.Count));
    } else if (chip > kLastChipWithoutSpeedLine) {
        print_line("Intelligent Interleave Factor", kNotApplicable);
    }
    print_secure_lines(target);
    print_line("Congestion Current State", "Unknown");
    print_line("I/O Throttling", "None");
    // The lane state is not read for an offline target; support alone chooses the text.
    print_line("Virtual Lane", virtual_lanes_supported(device) ? "Disabled" : kNotApplicable);
    print_line("Status", (target.TargetMultipathControl & kUnconfiguredBit) != 0 ? "Unconfigured" : "Offline");
    print_rule();
    return MORIX_TOOL_NO_TARGETS;
}

// Chip 10 passes this test yet is still at or below kLastChipWithoutSpeedLine, so its view is
// shown but without a queried speed.
bool link_speed_view_refused(CoreYdqType chip) { return chip <= 9 || chip == 17 || chip == 26; }

}  // namespace

// Tells whether to pause once `shown` targets are out. With 12 targets it pauses after 6 and 11;
// with exactly 6 it never does, since nothing follows the last one.
bool pause_after(std::uint32_t shown, std::uint32_t count) {
    constexpr std::uint32_t kFirstPause = 6;
    constexpr std::uint32_t kPauseEvery = 5;
    if (shown >= count || shown < kFirstPause) return false;
    // The subtraction is unsigned and relies on the check above having turned away values below
    // kFirstPause.
    return (shown - kFirstPause) % kPauseEvery == 0;
}

std::string no_targets_message(const SDMDevice& device) {
    return inventory::format_message("No fabric attached devices on selected HBA %u!", device.DeviceNumber);
}

namespace {

std::string adapter_wwpn_message(const std::uint8_t* wwpn) {
    return inventory::format_message("Adapter not found (WWPN=%s)!", colon_wwn(wwpn).data());
}

std::string instance_message(std::uint32_t instance) {
    return inventory::format_message("Unable to locate the specified HBA (Instance %u)!", instance);
}

std::string target_not_found_message(const std::uint8_t* key, bool by_name) {
    // by_name must agree with what key points to, because it decides whether the bytes are
    // formatted as a port name or as a port ID.
    return inventory::format_message("Specified device not found (%s)!",
                                     by_name ? colon_wwn(key).data() : colon_port_id(key).data());
}

// A selector's walk: every record up to the match is refreshed from the
// driver's entry of its own identity, then compared by port name or ID.
int show_selected_target(SDMDevice* device, const std::uint8_t* key, bool by_name) {
    // Returns before the cursor is set up, so a port without targets costs no driver table.
    if (device->DeviceTargetList.Count == 0 || device->DeviceTargetList.Head == nullptr) {
        show_message(no_targets_message(*device));
        return MORIX_TOOL_NO_TARGETS;
    }
    inventory::DiscoveredTargetCursor table(*device);
    std::uint32_t position = 0;
    for (SDMTarget* target = device->DeviceTargetList.Head;
         target != nullptr && position < device->DeviceTargetList.Count; target = target->Next, ++position) {
        // A missing driver entry is only logged. The record is still compared with the data it
        // already holds, and can match.
        if (!table.refresh(*target))
            TUVOLogMessage(kDebug, "DisplaySingleTargetInformation: no driver entry for target %u", position);
        const DISCTARGETPROPERTY& p = target->DiscTargetProperty;
        const bool match = by_name ? inventory::same_wwn(p.PortWWN, key) : inventory::same_port_id(p.PortID, key);
        // PrintATarget picks XML or console output, and its result becomes the selector's. Later
        // records are left unrefreshed.
        if (match) return PrintATarget(device, target, kTargetView);
    }
    show_message(target_not_found_message(key, by_name));
    return MORIX_TOOL_NO_TARGETS;
}

// Tells a missing adapter from a missing target by result: this step reports the former,
// show_selected_target the latter.
int select_by_instance(std::uint32_t instance, const std::uint8_t* key, bool by_name) {
    SDMDevice* device = FindDeviceInDeviceListByDeviceNumber(instance);
    if (device == nullptr) {
        show_message(instance_message(instance));
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return show_selected_target(device, key, by_name);
}

// Same course as select_by_instance, with the adapter port found by its own name; device_wwpn
// names the adapter and key the target.
int select_by_wwpn(const std::uint8_t* device_wwpn, const std::uint8_t* key, bool by_name) {
    SDMDevice* device = FindDeviceInDeviceListByDeviceWWPN(device_wwpn);
    if (device == nullptr) {
        show_message(adapter_wwpn_message(device_wwpn));
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return show_selected_target(device, key, by_name);
}

// One adapter port's targets: the XML element or the console list.
int show_device_targets(SDMDevice* device, int view) {
    if (bXmlOutPut != 0) return XML_EmitDeviceTargetInfo(device, nullptr, 1, 1, 1, 1, view);
    return PrintTargetInformation(device, view);
}

std::string trimmed(std::string_view field) {
    // Trim edits the text in place, so it gets a copy and the target's record stays as it was.
    std::string copy(field);
    Trim(copy.data());
    // Editing the buffer does not change the string's own length. Rebuilding from c_str() ends the
    // text at its first NUL.
    return std::string(copy.c_str());
}

// The closing status of an all-adapter XML report.
void close_all_adapter_report(int result) {
    if (result != 0)
        XML_EmitStatusMessage(result, morix::kNoAdaptersText, 0, 0, 1);
    else
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
}

// The link-speed command waits through the console's own Enter reader.
void pause_for_console_enter() {
    zefxDiagnosticsPrint("%s", kPrompt);
    GetEnterKeystroke();
}

// Every adapter port of the tool device list (FCoE functions left out when
// asked) in one XML report, or each port's console list followed in menu
// mode by `pause`; the last port's result.
int show_all_ports(int view, bool skip_fcoe, void (*pause)()) {
    // Read once, so the header, the loop and the closing status all follow the same output mode.
    const bool xml = bXmlOutPut != 0;
    if (xml) XML_EmitMainHeader();
    // Stays 0 if the list is null, empty or holds only skipped ports. Each port shown overwrites
    // it, so an earlier port's failure is lost once a later one succeeds.
    int result = 0;
    const SDMDeviceList* list = GetMyDeviceList();
    for (SDMDevice* device = list != nullptr ? list->Head : nullptr; device != nullptr; device = device->Next) {
        // A skipped port leaves the result of the port before it in place.
        if (skip_fcoe && isFCOeHBA(device) != 0) continue;
        if (xml) {
            result = XML_EmitDeviceTargetInfo(device, nullptr, 0, 1, 1, 0, view);
        } else {
            result = PrintTargetInformation(device, view);
            // Comes after each port's list, the last one included, and in addition to the pauses
            // PrintTargetInformation makes within a long list.
            if (bMenu != 0) pause();
        }
    }
    if (xml) close_all_adapter_report(result);
    return result;
}

}  // namespace
}  // namespace morix::storage

using morix::storage::kTargetView;

extern "C" {

// Prints one target's block to the console, without adapter header or driver refresh;
// PrintTargetInformation does both beforehand. A null argument prints nothing and gives 0.
int PrintSingleTargetInformation(SDMDevice* device, SDMTarget* target, int view) {
    if (device == nullptr || target == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Fetched once here and handed to either display, which use it only for the link-speed
        // line.
        const CoreYdqType chip = CoreGetYDQType(device);
        TUVOLogMessage(morix::storage::kDebug, "PrintSingleTargetInformation: chip type %u, NVRAM virtual lane %d",
                       chip, CoreIsAdapterVirtualLaneEnabled(device));
        if (morix::storage::target_is_online(*target)) return morix::storage::print_online(*device, *target, view, chip);
        return morix::storage::print_offline(*device, *target, view, chip);
    });
}

int PrintTargetInformation(SDMDevice* device, int view) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        PrintHBAHeader(device);
        // Only the views other than the target view can be refused. The adapter header is already
        // out by then, so the message appears beneath it.
        if (view != kTargetView && morix::storage::link_speed_view_refused(CoreGetYDQType(device))) {
            zefxPrint("%s\n", morix::adapter_message("Operation not supported or disabled with current HBA %u (%s)!",
                                                     *device)
                                  .c_str());
            return MORIX_TOOL_UNSUPPORTED;
        }
        // The count is taken once and bounds both the walk and the pause test, which needs the
        // total to avoid pausing after the last target.
        const std::uint32_t count = device->DeviceTargetList.Count;
        if (count == 0) {
            morix::storage::show_message(morix::storage::no_targets_message(*device));
            return MORIX_TOOL_NO_TARGETS;
        }
        // One read of the driver's table; each record takes its own entry.
        const std::vector<DISCTARGETPROPERTY> table = morix::inventory::read_discovered_targets(*device);
        // A short table is logged and the display goes on; the targets without an entry are still
        // printed.
        if (table.size() < device->DevicePortProperty.DiscTargetCount)
            TUVOLogMessage(morix::storage::kDebug, "PrintTargetInformation: SDGetDiscTargetProperty() read %zu of %u entries",
                           table.size(), device->DevicePortProperty.DiscTargetCount);
        int result = 0;
        std::uint32_t position = 0;
        for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr && position < count;
             target = target->Next) {
            morix::inventory::refresh_from_table(*target, table);
            // The last target decides the result: an online target followed by an offline one ends
            // in MORIX_TOOL_NO_TARGETS, the reverse order in the online target's result.
            result = PrintSingleTargetInformation(device, target, view);
            // Counted before the pause test, which expects the number of targets already shown.
            ++position;
            if (bMenu != 0 && morix::storage::pause_after(position, count)) morix::storage::pause_for_enter();
        }
        return result;
    });
}

// On the console the record is printed as it stands, so any refresh is up to the caller. The
// header comes from here because PrintSingleTargetInformation prints none.
int PrintATarget(SDMDevice* device, SDMTarget* target, int view) {
    if (device == nullptr || target == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut != 0) return XML_EmitSingleTargetInfo(device, target, 1, 1, 1, view);
        PrintHBAHeader(device);
        return PrintSingleTargetInformation(device, target, view);
    });
}

void PrintTargetHeader(const SDMDevice* device, const SDMTarget* target) {
    if (bXmlOutPut != 0) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // Either argument may be null, which leaves out just its own part; the closing rule is
        // printed regardless.
        if (device != nullptr) PrintHBAHeader(device);
        if (target != nullptr) {
            using namespace morix::storage;
            zefxPrint("   Device Vendor ID : %s\n", trimmed(vendor_text(*target)).c_str());
            zefxPrint("   Device Product ID: %s\n", trimmed(product_text(*target)).c_str());
            zefxPrint("   Serial Number    : %s\n", trimmed(inquiry_serial_text(*target)).c_str());
            zefxPrint("   Device Port Name : %s \n", morix::colon_wwn(target->DiscTargetProperty.PortWWN).data());
            zefxPrint("   Device Port ID   : %s\n", morix::colon_port_id(target->DiscTargetProperty.PortID).data());
        }
        zefxPrint("%s\n", std::string(80, '-').c_str());
    });
}

int DisplayAllHBATargetInfo(int view) {
    // FCoE functions are left out of this view, whereas DisplayAllFCTargetLinkSpeedsAllHBAs keeps
    // them.
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return morix::storage::show_all_ports(view, true, morix::storage::pause_for_enter); });
}

int DisplayHBATargetInfoByDevWWPN(const uint8_t* wwpn, int view) {
    if (wwpn == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        SDMDevice* device = FindDeviceInDeviceListByDeviceWWPN(wwpn);
        if (device == nullptr) {
            morix::storage::show_message(morix::storage::adapter_wwpn_message(wwpn));
            return 0;
        }
        return morix::storage::show_device_targets(device, view);
    });
}

int DisplayHBATargetInfoByDevNum(uint32_t instance, int view) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        SDMDevice* device = FindDeviceInDeviceListByDeviceNumber(instance);
        if (device == nullptr) {
            morix::storage::show_message(morix::storage::instance_message(instance));
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        return morix::storage::show_device_targets(device, view);
    });
}

int DisplayAllFCTargetLinkSpeedsAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([]() -> int {
        return morix::storage::show_all_ports(TARGET_VIEW_LINK_SPEED, false, morix::storage::pause_for_console_enter);
    });
}

int DisplaySingleTargetInformationByDevNumAndTargetPortID(uint32_t instance, const uint8_t* portId) {
    if (portId == nullptr) return MORIX_TOOL_NO_TARGETS;
    // The false marks the key as a port ID; the variants that take a target WWPN pass true.
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return morix::storage::select_by_instance(instance, portId, false); });
}

int DisplaySingleTargetInformationByDevNumAndTargetWWPN(uint32_t instance, const uint8_t* wwpn) {
    if (wwpn == nullptr) return MORIX_TOOL_NO_TARGETS;
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return morix::storage::select_by_instance(instance, wwpn, true); });
}

int DisplaySingleTargetInformationByDevWWPNAndTargetPortID(const uint8_t* deviceWwpn, const uint8_t* portId) {
    // The adapter's name is checked first, so two null arguments give
    // MORIX_TOOL_ADAPTER_NOT_FOUND.
    if (deviceWwpn == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (portId == nullptr) return MORIX_TOOL_NO_TARGETS;
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return morix::storage::select_by_wwpn(deviceWwpn, portId, false); });
}

int DisplaySingleTargetInformationByDevWWPNAndTargetWWPN(const uint8_t* deviceWwpn, const uint8_t* wwpn) {
    if (deviceWwpn == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (wwpn == nullptr) return MORIX_TOOL_NO_TARGETS;
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return morix::storage::select_by_wwpn(deviceWwpn, wwpn, true); });
}

int DisplaySpecificTargetInfo(SDMDevice* device, const uint8_t* target, int byName, int view) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Checked ahead of the target key, so a null device is reported with a message even when
        // the key is null too. A null key alone returns silently.
        if (device == nullptr) {
            morix::storage::show_message(morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (target == nullptr) return MORIX_TOOL_NO_TARGETS;
        // The search by name refreshes records from the driver up to the match; the search by port
        // ID compares and returns the record as stored.
        SDMTarget* found = byName != 0 ? FindTargetInTargetListByWWPN(device, target)
                                       : FindTargetInTargetListByPortID(device, target);
        if (found == nullptr) {
            morix::storage::show_message(morix::storage::target_not_found_message(target, byName != 0));
            return MORIX_TOOL_NO_TARGETS;
        }
        return PrintATarget(device, found, view);
    });
}

int ListNvmeDevicesAllHBAs(void) { return 0; }

}  // extern "C"

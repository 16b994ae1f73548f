// The targets an adapter port's driver reports as congested, and one
// target's congestion view.
#include "morix/targetviews.h"

#include "adapterviews_internal.h"
#include "congestion_internal.h"
#include "field_text.h"
#include "morix_boundary.h"
#include "targetrefresh.h"
#include "targetviews_internal.h"
#include "utils_internal.h"
#include "xml_writer.h"

#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/xml_monitor.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morix::storage {
namespace {

// Lists the congested targets behind one adapter port and prints the congestion details of a
// single target, as text or as XML depending on the global bXmlOutPut. The list command first runs
// a chain of refusal checks, then reads the driver's discovery table once, refreshes each target
// it walks from that table and shows those that test as congested. In text mode it shows them
// through the exported single-target function, which picks an online or an offline layout. Whether
// the driver has version-2 support decides which field marks congestion and which lines an online
// target gets.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// An inclusive limit: type 24 is still refused by the list command and 25 is the first to pass.
constexpr CoreYdqType kLastChipWithoutCongestion = 24;
// Compared with the whole TargetMultipathControl value, not tested as a bit, so 0x41 would not
// count as unconfigured.
constexpr std::uint8_t kUnconfigured = 0x40;
constexpr std::uint8_t kCongestedSelection = 1;
constexpr std::uint32_t kPauseEvery = 5;

// The first refusal of the list command, in the order they are tested; 0
// and no message when the list may run.
struct Refusal {
    int result = 0;
    std::string message;
};

// Tests run from the adapter itself to its target list, and the first failure wins. The null test
// must stay first because the later ones use the device. v2 is written only once the chip, feature
// and fabric tests have passed; on an earlier refusal it keeps the caller's value.
Refusal refusal_of(SDMDevice* device, bool& v2) {
    if (device == nullptr) return {MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText};
    if (CoreGetYDQType(device) <= kLastChipWithoutCongestion)
        return {MORIX_TOOL_UNSUPPORTED, adapter_message("Operation is not supported with current HBA %u (%s)!", *device)};
    if (CoreIsKPLMFeatureEnabled(device) == 0)
        return {MORIX_SCM_FEATURE_DISABLED, adapter_message("KPLM feature is currently disabled with HBA %u (%s)!", *device)};
    if (CoreGetSanCongMgmtFabricConnectionMode(device) == 0)
        return {MORIX_SCM_FABRIC_NOT_AVAILABLE, "Congestion Management not available on connected fabric"};
    v2 = CoreIsDriverWithSanCongMgmtV2Support(device) != 0;
    // Version-1 support is asked for only when version 2 is absent; either one is enough to go on.
    if (!v2 && CoreIsDriverWithSanCongMgmtSupport(device) == 0) {
        // The std::string guarantees the terminating null that %s relies on.
        const std::string version(xml::field_text(device->DeviceNodeProperty.DriverVersion));
        return {MORIX_TOOL_DRIVER_UNSUPPORTED,
                inventory::format_message("Command aborted! Please update existing driver(%s) and try again.",
                                          version.c_str())};
    }
    if (device->DeviceTargetList.Count == 0) return {MORIX_TOOL_NO_TARGETS, no_targets_message(*device)};
    return {};
}

// A version-2 driver reports a state, a version-1 driver only events.
bool is_congested(const SDMTarget& target, std::uint8_t selection, bool v2) {
    if (selection != kCongestedSelection) return false;
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    return v2 ? p.ScmCurrentState != 0 : p.ScmCurrentEvents != 0;
}

// Both branches return the callee's result, which the list loop keeps. The text branch goes
// through the exported function, which asks the driver for version-2 support again instead of
// taking it from the list.
int show_congested_target(SDMDevice* device, SDMTarget* target, std::uint8_t selection) {
    if (bXmlOutPut != 0) return XML_EmitSANCongestionTargetInfo(device, target, selection);
    return SANCongestionTargetInfo(device, target, selection);
}

// In XML mode this relies on list_congested having already emitted the main header and opened the
// adapter element: it adds an empty Congestion element, closes the adapter and ends with a status
// of 0.
void report_nothing_congested(const SDMDevice& device) {
    if (bXmlOutPut != 0) {
        xml::line("\t\t<Congestion>");
        xml::line("\t\t</Congestion>");
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(0, "Congestion not detected", 0, 0, 1);
        return;
    }
    zefxPrint("%s\n", adapter_message("Congestion not detected with HBA %u (%s)", device).c_str());
}

// Expects a device that refusal_of has accepted, so the target count is above zero.
int list_congested(SDMDevice& device, std::uint8_t selection, bool v2) {
    if (bXmlOutPut != 0) {
        XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(&device, 1, 0);
    }
    // One read of the driver's table; each record takes its own entry.
    const std::vector<DISCTARGETPROPERTY> table = inventory::read_discovered_targets(device);
    const std::uint32_t count = device.DeviceTargetList.Count;
    int result = 0;
    bool shown = false;
    std::uint32_t walked_since_pause = 0;
    std::uint32_t position = 0;
    // The walk stops at the end of the chain or after count targets, whichever comes first, so a
    // chain longer than its recorded count is not followed further.
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr && position < count;
         target = target->Next) {
        // Must come before is_congested, which reads the congestion fields of this same record.
        inventory::refresh_from_table(*target, table);
        ++position;
        ++walked_since_pause;
        if (!is_congested(*target, selection, v2)) continue;
        // Each shown target overwrites the result, so the last one decides the return value. In
        // text mode, an online target followed by an offline one gives MORIX_TOOL_NO_TARGETS.
        result = show_congested_target(&device, target, selection);
        shown = true;
        // Comparing position with count avoids a pause after the final target: with five targets,
        // position is 5 at the fifth and no pause follows.
        if (bMenu != 0 && walked_since_pause == kPauseEvery && position < count) {
            pause_for_enter();
            walked_since_pause = 0;
        }
    }
    if (!shown) {
        report_nothing_congested(device);
        return 0;
    }
    // Closes the adapter element opened before the walk; the status message comes last.
    if (bXmlOutPut != 0) {
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    }
    return result;
}

void print_identity(const SDMTarget& target) {
    print_line("Product Vendor", vendor_text(target));
    print_line("Product ID", product_text(target));
}

// Product Revision and Storage NQN depend on whether the target is NVMe; the state and link
// integrity lines appear only with a version-2 driver.
int print_online(SDMDevice& device, const SDMTarget& target, bool v2) {
    const DISCTARGETPROPERTY& p = target.DiscTargetProperty;
    const bool nvme = online_target_is_nvme(target);
    print_identity(target);
    if (nvme) {
        print_line("Product Revision", nvme_revision_text(target));
        print_line("Storage NQN", nvme_nqn_text(target));
        log_nvme_identity("SANCongestionTargetInfo", target);
    } else {
        print_line("Product Revision", inquiry_revision_text(target));
        print_line("Storage NQN", kNotApplicable);
    }
    // Zero-padded to at least four hex digits, so controller 26 prints as 0x001a. This line is
    // printed for targets that are not NVMe as well.
    print_line("Storage Controller ID", inventory::format_message("0x%04x", target.NvmeTargetInfo.ControllerNumber));
    print_line("Serial Number", serial_number_text(target));
    print_names(target);
    print_port_id(target);
    print_line("Product Type", device_type_text(target));
    if (v2) {
        print_line("Congestion Current State", congestion_current_state_text(p.ScmCurrentState));
        print_line("Link Integrity Events", p.ScmTgtLinkIntegrityEvents > 1 ? "Yes" : "No");
    }
    print_line("Seconds Since Last Event", std::to_string(p.ScmSecsSinceLastEvent));
    print_line("I/O Throttling", io_throttling_text(device, target));
    print_line("Virtual Lane", virtual_lane_text(device, target));
    print_line("Status", "Online");
    print_rule();
    return 0;
}

// Returns MORIX_TOOL_NO_TARGETS even though the target's details were printed, so callers can tell
// it from the 0 of the online layout.
int print_offline(const SDMDevice& device, const SDMTarget& target) {
    const bool nvme = has_nvme_flag(target);
    print_line("Path", "0");
    print_line("Device ID", kNotApplicable);
    print_identity(target);
    print_line("Product Revision", nvme ? nvme_revision_text(target) : inquiry_revision_text(target));
    print_names(target);
    print_port_id(target);
    print_line("Product Type", "Device");
    print_line(nvme ? "Namespace Count(s)" : "LUN Count(s)", std::to_string(target.TargetLunList.Count));
    print_line("Congestion Current State", "Unknown");
    print_line("Link Integrity Events", "");
    print_line("Seconds Since Last Event", std::to_string(target.DiscTargetProperty.ScmSecsSinceLastEvent));
    // "None" means the adapter supports throttling; without that support the line reads as not
    // applicable.
    print_line("I/O Throttling", CheckFeatureSupport(&device, FEATURE_IO_THROTTLING) != 0 ? "None" : kNotApplicable);
    print_line("Virtual Lane", virtual_lane_text(device, target));
    const bool unconfigured = target.TargetMultipathControl == kUnconfigured;
    print_line("Congestion Current State", unconfigured ? "Normal" : "Offline");
    print_line("Status", unconfigured ? "Unconfigured" : "Offline");
    print_rule();
    return MORIX_TOOL_NO_TARGETS;
}

}  // namespace
}  // namespace morix::storage

extern "C" {

int ListAdapterSanCongMgmtSlowDevices(SDMDevice* device, uint8_t selection) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        bool v2 = false;
        const morix::storage::Refusal refusal = morix::storage::refusal_of(device, v2);
        // Past this point the device is known to be non-null, which the dereference below depends
        // on.
        if (refusal.result != 0) {
            morix::storage::show_message(refusal.message);
            return refusal.result;
        }
        return morix::storage::list_congested(*device, selection, v2);
    });
}

// The selection is ignored: the target is printed whether or not it is congested. Its congestion
// fields are not refreshed here, so a caller wanting current values must do that first, as the
// list loop does. A null device or target prints nothing and returns 0.
int SANCongestionTargetInfo(SDMDevice* device, SDMTarget* target, int /*selection*/) {
    if (device == nullptr || target == nullptr) return 0;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const bool v2 = CoreIsDriverWithSanCongMgmtV2Support(device) != 0;
        const CoreYdqType chip = CoreGetYDQType(device);
        TUVOLogMessage(morix::storage::kDebug, "SANCongestionTargetInfo: chip type %u, second interface %d", chip,
                       v2 ? 1 : 0);
        // The virtual lane setting is queried just for this log line, and only on chip types above
        // the limit.
        if (chip > morix::storage::kLastChipWithoutCongestion)
            TUVOLogMessage(morix::storage::kDebug, "SANCongestionTargetInfo: NVRAM virtual lane %d",
                           CoreIsAdapterVirtualLaneEnabled(device));
        if (morix::storage::target_is_online(*target)) return morix::storage::print_online(*device, *target, v2);
        return morix::storage::print_offline(*device, *target);
    });
}

}  // extern "C"

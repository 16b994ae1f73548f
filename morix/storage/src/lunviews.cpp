// Console views of the LUNs and NVMe namespaces of a port's discovered
// targets, and the commands that select an adapter port, a target and a
// LUN. In XML mode the commands hand the records to the report's LUN
// emitters; their messages become the report's status.
#include "morix/lunviews.h"

#include "field_text.h"
#include "lunviews_internal.h"
#include "morix_boundary.h"
#include "targetviews_internal.h"
#include "utils_internal.h"

#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/coreutil.h"
#include "morix/devicetypes.h"
#include "morix/discovery.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/targetlookup.h"
#include "morix/xml_report.h"
#include "morix/xml_target.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morix::storage {
namespace {

using inventory::field_text;
using inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// Tells an NVMe namespace from a SCSI LUN, which decides the ID label and the revision shown by
// DisplayLunInfo.
constexpr std::uint8_t kNamespaceFlag = 0x1;  // LunFlags
constexpr int kArrayControllerType = 12;
// The switch to GB comes at 1000 MB, but the divisor is 1024, so sizes from 1000 to 1023 MB print
// as slightly less than 1 GB.
constexpr float kLargestSizeInMb = 1000.0f;
constexpr float kMbPerGb = 1024.0f;
constexpr std::size_t kTargetListRuleWidth = 80;
constexpr int kPeripheralQualifierShift = 5;
constexpr int kPeripheralQualifierMask = 0x7;

constexpr const char* kUnknown = "Unknown";

// Labels of the LUN lines.
namespace label {
constexpr const char* kVendor = "Product Vendor";
constexpr const char* kProduct = "Product ID";
constexpr const char* kRevision = "Product Revision";
constexpr const char* kNamespaceId = "Namespace ID";
constexpr const char* kLunId = "LUN ID";
constexpr const char* kSize = "Size";
constexpr const char* kType = "Type";
constexpr const char* kWwuln = "WWULN";
constexpr const char* kOsName = "OS LUN Name";
constexpr const char* kQos = "LUN QOS";
}  // namespace label

bool is_namespace(const SDMLun& lun) { return (lun.LunFlags & kNamespaceFlag) != 0; }

// The device type sits in the first byte of the inquiry data, next to the peripheral qualifier
// that getPerQualType extracts.
int device_type(const SDMLun& lun) { return getDeviceType(lun.LunInquiryHeader[0]); }

// Vendor, product and revision (the namespace's own revision when asked),
// each within its field.
void identity_lines(const SDMLun& lun, bool namespace_revision) {
    // The inventory fields have a fixed size and need not be terminated, so they are printed
    // through field_text and not as C strings.
    print_line(label::kVendor, field_text(lun.LunVendorId));
    print_line(label::kProduct, field_text(lun.LunProductId));
    print_line(label::kRevision, namespace_revision ? field_text(lun.NvmeLunRevision) : field_text(lun.LunRevision));
}

// What no line shows: the path flags, the block figures and the
// peripheral type. The two path flags follow the failover bytes.
void log_lun_details(const char* caller, const SDMLun& lun) {
    TUVOLogMessage(kDebug, "%s: LUN Has Physical Path=%u LUN Physical Path=%u LUN is Current Path=%u", caller,
                   unsigned{lun.LunSpare[0]}, unsigned{lun.LunSpare[1]}, unsigned{lun.LunCurrentPath});
    TUVOLogMessage(kDebug, "%s: Last Block=%llu Block Size=%u", caller,
                   static_cast<unsigned long long>(lun.LunLastBlock), unsigned{lun.LunBlockLength});
    TUVOLogMessage(kDebug, "%s: Peripheral Type=%s", caller, GetSCSIPeripheralType(device_type(lun)));
}

// The size in MB, or GB from 1000 MB on, in single precision; "Unknown"
// for a storage array controller, a block size of 0 or below as a signed
// number (the inventory's unread marker is such), or a size of 0 MB.
std::string size_text(const SDMLun& lun) {
    // The signed cast catches markers in the upper half of the range: 0xFFFFFFFF becomes -1 and
    // reads as unknown instead of as a huge block. Testing this first also keeps such a value out
    // of the size calculation.
    if (device_type(lun) == kArrayControllerType || static_cast<std::int32_t>(lun.LunBlockLength) <= 0) return kUnknown;
    const std::uint32_t megabytes = CoreCalcLunSize(lun.LunLastBlock, lun.LunBlockLength);
    // A LUN smaller than one whole megabyte can end up here too, and shows as unknown rather than
    // as "0.00 MB".
    if (megabytes == 0) return kUnknown;
    const auto size = static_cast<float>(megabytes);
    // 999 MB gives "999.00 MB", while 1000 MB takes the next line and gives 1000 / 1024 = "0.98
    // GB"; 2048 MB gives "2.00 GB".
    if (size < kLargestSizeInMb) return format_message("%.2f MB", static_cast<double>(size));
    return format_message("%.2f GB", static_cast<double>(size / kMbPerGb));
}

void wwuln_line(const SDMLun& lun) {
    // An identifier of length 0 yields an empty text, and the line then shows the not-applicable
    // text instead of a bare label.
    const std::string name = wwuln_text(lun);
    print_line(label::kWwuln, name.empty() ? kNotApplicable : name);
}

void os_name_line(const SDMLun& lun) {
    // On a 2.4 kernel the whole line is left out, label included.
    if (isLinux24Kernel() == 0) print_line(label::kOsName, field_text(lun.LunOSDeviceName));
}

// The text goes in as an argument, not as the format, so a percent sign in a name read from a
// device is printed as it is.
void print_text(const std::string& text) { zefxPrint("%s\n", text.c_str()); }

// The parentheses matter: with braces the string would hold two characters, the width taken as a
// character and a dash.
void print_dashes(std::size_t width) { print_text(std::string(width, '-')); }

// The target names itself in its secure-port entry: that entry describes a
// session with it.
// ---- selection ----

// An adapter port named by its port name or its instance number.
struct AdapterChoice {
    const std::uint8_t* wwpn;
    std::uint32_t instance;
    bool by_port_name;
};
AdapterChoice adapter_by_port_name(const std::uint8_t* wwpn) { return {wwpn, 0, true}; }
AdapterChoice adapter_by_instance(std::uint32_t instance) { return {nullptr, instance, false}; }

// A target named by its port name or its 3-byte port ID.
struct TargetChoice {
    // Points at 8 bytes for a port name or 3 for a port ID. The length is not stored, so the flag
    // has to match the key; the two builders below set both together.
    const std::uint8_t* key;
    bool by_port_name;
};
TargetChoice target_by_port_name(const std::uint8_t* wwpn) { return {wwpn, true}; }
TargetChoice target_by_port_id(const std::uint8_t* port_id) { return {port_id, false}; }

// Some one-target commands close their text with a line of 80 '-'.
enum class ClosingRule { none, dashes };

// A name that was not given reads as zeros in the messages.
constexpr std::array<std::uint8_t, 8> kNoName{};
const std::uint8_t* shown(const std::uint8_t* bytes) { return bytes != nullptr ? bytes : kNoName.data(); }

SDMDevice* find_adapter(const AdapterChoice& choice) {
    if (!choice.by_port_name) return FindDeviceInDeviceListByDeviceNumber(choice.instance);
    // A port name that was not given skips the lookup and counts as not found, so the caller's
    // usual message appears.
    return choice.wwpn != nullptr ? FindDeviceInDeviceListByDeviceWWPN(choice.wwpn) : nullptr;
}

// Names the port the way the user did, by instance or by port name, to match what was typed.
std::string adapter_missing(const AdapterChoice& choice) {
    if (!choice.by_port_name)
        return format_message("Unable to locate the specified HBA (Instance %u)!", choice.instance);
    return format_message("Adapter not found (WWPN=%s)!", colon_wwn(shown(choice.wwpn)).data());
}

SDMTarget* find_target(SDMDevice& device, const TargetChoice& choice) {
    // A key that was not given is a miss for both kinds of lookup, which then never see a null
    // pointer.
    if (choice.key == nullptr) return nullptr;
    return choice.by_port_name ? FindTargetInTargetListByWWPN(&device, choice.key)
                               : FindTargetInTargetListByPortID(&device, choice.key);
}

std::string target_missing(const TargetChoice& choice) {
    const std::uint8_t* key = shown(choice.key);
    return format_message("Specified device not found (%s)!",
                          choice.by_port_name ? colon_wwn(key).data() : colon_port_id(key).data());
}

// The first LUN of the list with that number; the number is signed, so a
// LUN numbered 32768 or higher is never found.
const SDMLun* lun_numbered(const SDMTarget& target, std::int16_t lun_id) {
    // Both numbers are compared as int. A LUN numbered 40000 would be asked for as -25536, which
    // no LUN ID equals.
    for (const SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next)
        if (int{lun->LunID} == int{lun_id}) return lun;
    return nullptr;
}

// The adapter port and target a command names; on a miss, its message is
// shown and `result` carries the command's result.
struct Selection {
    // A result of 0 promises that the device is set and, from select_target, the target too; any
    // other result means the user has already been told. The pointers are borrowed from the device
    // list.
    SDMDevice* device = nullptr;
    SDMTarget* target = nullptr;
    int result = 0;
};

// Leaves the target null even on success. Callers that need a target go through select_target.
Selection select_adapter(const AdapterChoice& adapter) {
    Selection selection;
    selection.device = find_adapter(adapter);
    if (selection.device == nullptr) {
        show_message(adapter_missing(adapter));
        selection.result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return selection;
}

Selection select_target(const AdapterChoice& adapter, const TargetChoice& target) {
    Selection selection = select_adapter(adapter);
    // Ends here so that an unknown adapter port yields one message, and so that the null device is
    // not used below.
    if (selection.result != 0) return selection;
    // The target is searched on the selected port alone, so one seen by another port is reported
    // as not found.
    selection.target = find_target(*selection.device, target);
    if (selection.target == nullptr) {
        show_message(target_missing(target));
        selection.result = MORIX_TOOL_NO_TARGETS;
    }
    return selection;
}

int show_one_lun(const AdapterChoice& adapter, const TargetChoice& target, std::int16_t lun_id) {
    const Selection selection = select_target(adapter, target);
    if (selection.result != 0) return selection.result;
    // The ID is matched within the selected target's own list; the same number on another target
    // does not count.
    const SDMLun* lun = lun_numbered(*selection.target, lun_id);
    if (lun == nullptr) {
        show_message(format_message("Unable to find the specified LUN (ID=%d)!", int{lun_id}));
        return MORIX_LUN_NOT_FOUND;
    }
    // In XML mode the emitter's result becomes the command's result, while the console view
    // returns 0 once the LUN has been found.
    if (bXmlOutPut != 0) return XML_EmitSpecificLunInfo(selection.device, selection.target, lun, 1, 1, 1);
    DisplayLunList(selection.device, selection.target, lun);
    return 0;
}

int show_target_luns(const AdapterChoice& adapter, const TargetChoice& target, ClosingRule closing_rule) {
    const Selection selection = select_target(adapter, target);
    if (selection.result != 0) return selection.result;
    if (bXmlOutPut != 0) {
        // The null in the LUN's place stands where show_one_lun passes its one LUN; here the
        // emitter gets just the port and the target.
        XML_EmitLunInfo(selection.device, selection.target, nullptr, 1, 1, 1);
        return 0;
    }
    DisplayTargetLunList(selection.device, selection.target);
    // The line belongs to the console text; the XML path has returned before it.
    if (closing_rule == ClosingRule::dashes) print_dashes(kTargetListRuleWidth);
    return 0;
}

// The adapter header and each target's LUN list, without pauses between
// targets: the last list's result.
int show_adapter_luns(const SDMDevice& device) {
    // Takes both null target and null LUN, since the report covers the whole port. This is also
    // where a port without targets arrives from the by-instance command in XML mode.
    if (bXmlOutPut != 0) return XML_EmitLunInfo(&device, nullptr, nullptr, 1, 1, 1);
    PrintHBAHeader(&device);
    // Remains 0 when the port has no targets, as the loop then does not run.
    int result = 0;
    for (const SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next)
        result = DisplayTargetLunList(&device, target);
    return result;
}

}  // namespace

std::string wwuln_text(const SDMLun& lun) {
    // The stored length comes with the inventory data and is capped at the size of the array, so
    // an oversized value cannot read past it.
    const std::size_t size = std::min<std::size_t>(lun.LunWWULNSize, sizeof lun.LunWWULN);
    std::string text;
    for (const std::uint8_t byte : std::span<const std::uint8_t>(lun.LunWWULN, size)) {
        // The colon goes before each byte but the first, so bytes 0x60 and 0x05 give "60:05"
        // without one at the end.
        if (!text.empty()) text += ':';
        text += format_message("%02x", unsigned{byte});
    }
    return text;
}

}  // namespace morix::storage

using namespace morix::storage;

extern "C" {

// Does nothing for a null LUN. A non-zero short form drops the size and type lines, as the
// persistent name display asks for. The body builds strings, which can throw, so it runs inside
// at_c_boundary like the other exported functions that do so.
void DisplayLunInfo(const SDMLun* lun, int shortForm) {
    if (lun == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // Decides two things together: which revision field is read, and whether the ID appears as
        // a namespace ID or as a LUN ID.
        const bool ns = is_namespace(*lun);
        identity_lines(*lun, ns);
        if (ns)
            print_line(label::kNamespaceId, format_message("%u", unsigned{lun->LunID}));
        else
            print_line(label::kLunId, format_message("%d", int{lun->LunID}));
        log_lun_details("DisplayLunInfo", *lun);
        if (shortForm == 0) {
            print_line(label::kSize, size_text(*lun));
            print_line(label::kType, getLUNTypeString(device_type(*lun)));
        }
        wwuln_line(*lun);
        os_name_line(*lun);
    });
}

// One record of a list: the full form of the LUN's lines, then a rule that parts it from the next.
// The device and target are part of the signature but do not affect the output.
void DisplayLunList(const SDMDevice* /*device*/, const SDMTarget* /*target*/, const SDMLun* lun) {
    if (lun == nullptr) return;
    DisplayLunInfo(lun, 0);
    morix::at_c_boundary<morix::NoStatusOutcomes>([] { print_rule(); });
}

// Printed once above a target's LUN records; its closing rule parts it from the first of them.
void DisplayTargetLUNHeader(const SDMTarget* target) {
    if (target == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const DISCTARGETPROPERTY& property = target->DiscTargetProperty;
        TUVOLogMessage(kDebug, "DisplayTargetLUNHeader: TargetFlags=0x%x PortType=%u", unsigned{target->TargetFlags},
                       unsigned{property.PortType});
        print_text(format_message("Target WWPN %s PortID %s", morix::colon_wwn(property.PortWWN).data(),
                                  morix::colon_port_id(property.PortID).data()));
        print_text(
            format_message("Storage Type %s", (target->TargetFlags & SDM_TARGET_FLAG_NVME) != 0 ? "NVME" : "FCP"));
        // The mode is derived from the target's secure-port entry: enabled if that entry describes
        // this target, disabled otherwise.
        print_text(format_message("Secure Mode %s", secure_entry_describes_target(*target) ? "Enabled" : "Disabled"));
        print_rule();
    });
}

// Checks the device before the target, because the message for a missing target is built from the
// device. The explicit return type lets the status constants and the plain 0 share one lambda
// whatever their own types are.
int DisplayTargetLunList(const SDMDevice* device, const SDMTarget* target) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            print_text(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (target == nullptr) {
            print_text(no_targets_message(*device));
            return MORIX_TOOL_NO_TARGETS;
        }
        const std::uint32_t count = target->TargetLunList.Count;
        // A count of 0 decides that the target is empty, before the header is printed. After that
        // the loop follows the links and uses the count for the pauses alone.
        if (count == 0) {
            print_text(format_message("Current target (%s) has no LUN(s)!",
                                      morix::colon_wwn(target->DiscTargetProperty.PortWWN).data()));
            return MORIX_LUN_NOT_FOUND;
        }
        DisplayTargetLUNHeader(target);
        // Counts from 1 after each printed LUN, so pause_after is asked about LUNs already on the
        // screen.
        std::uint32_t shown = 0;
        for (const SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next) {
            DisplayLunList(device, target, lun);
            ++shown;
            // The count may disagree with the list: never pause after the last LUN.
            if (bMenu != 0 && lun->Next != nullptr && pause_after(shown, count)) pause_for_enter();
        }
        return 0;
    });
}

// A shorter record than DisplayLunInfo gives: no size, type or OS name. The ID is labelled as a
// LUN ID and the general revision is used, for a namespace as well. The level comes from the
// caller and is printed as it is.
void DisplayLunQoSInfo(const SDMLun* lun, int qosLevel) {
    if (lun == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        identity_lines(*lun, false);
        log_lun_details("DisplayLunQoSInfo", *lun);
        print_line(label::kLunId, format_message("%d", int{lun->LunID}));
        wwuln_line(*lun);
        print_line(label::kQos, format_message("%d", qosLevel));
    });
}

// On success the result is the LUN number itself, so 0 means LUN 0 and not an empty target.
int RetrieveFirstLUNOfTarget(const SDMTarget* target) {
    if (target == nullptr) return MORIX_TOOL_NO_TARGETS;
    const SDMLun* first = target->TargetLunList.Head;
    // Count and head are both tested, since the count may disagree with the list and the head is
    // dereferenced next.
    if (target->TargetLunList.Count == 0 || first == nullptr) return MORIX_LUN_NOT_FOUND;
    return first->LunID;
}

// The upper three bits of the byte are the qualifier and the lower five the device type. For 0x7F
// the shift gives 3, while a plain disk, 0x00, gives 0.
int getPerQualType(uint8_t peripheral) { return (peripheral >> kPeripheralQualifierShift) & kPeripheralQualifierMask; }

// The eight one-target commands differ just in how the port and target are named. Each builds its
// two choices and leaves lookup, messages and XML handling to show_one_lun or show_target_luns.
int DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetWWPN(const uint8_t* deviceWwpn, const uint8_t* targetWwpn,
                                                                 int16_t lunId) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return show_one_lun(adapter_by_port_name(deviceWwpn), target_by_port_name(targetWwpn), lunId); });
}

// The target key must point at the 3 bytes of a port ID here, not at an 8-byte port name.
int DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetPortID(const uint8_t* deviceWwpn,
                                                                   const uint8_t* targetPortId, int16_t lunId) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return show_one_lun(adapter_by_port_name(deviceWwpn), target_by_port_id(targetPortId), lunId); });
}

// The instance is looked up as a device number, so no port name is needed.
int DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetPortID(uint32_t instance, const uint8_t* targetPortId,
                                                                  int16_t lunId) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return show_one_lun(adapter_by_instance(instance), target_by_port_id(targetPortId), lunId); });
}

int DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetWWPN(uint32_t instance, const uint8_t* targetWwpn,
                                                                int16_t lunId) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return show_one_lun(adapter_by_instance(instance), target_by_port_name(targetWwpn), lunId); });
}

// Ends without the line of dashes, unlike the next command, which names the target by port name.
int DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetPortID(const uint8_t* deviceWwpn, const uint8_t* targetPortId) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        return show_target_luns(adapter_by_port_name(deviceWwpn), target_by_port_id(targetPortId), ClosingRule::none);
    });
}

int DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetWWPN(const uint8_t* deviceWwpn, const uint8_t* targetWwpn) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        return show_target_luns(adapter_by_port_name(deviceWwpn), target_by_port_name(targetWwpn), ClosingRule::dashes);
    });
}

// By instance it is the other way round: the port ID form closes with dashes and the port name
// form does not.
int DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetPortID(uint32_t instance, const uint8_t* targetPortId) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        return show_target_luns(adapter_by_instance(instance), target_by_port_id(targetPortId), ClosingRule::dashes);
    });
}

int DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetWWPN(uint32_t instance, const uint8_t* targetWwpn) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        return show_target_luns(adapter_by_instance(instance), target_by_port_name(targetWwpn), ClosingRule::none);
    });
}

// A null port name ends in the adapter-not-found message, with zeros in place of the name.
int DisplaySingleHBAAllLunsByWWPN(const uint8_t* deviceWwpn) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const Selection selection = select_adapter(adapter_by_port_name(deviceWwpn));
        if (selection.result != 0) return selection.result;
        // Applies in XML mode too, so a port without targets gives a status message here and does
        // not reach the LUN emitter.
        if (selection.device->DeviceTargetList.Head == nullptr) {
            show_message(format_message("LUN(s) not available or offline (HBA WWPN=%s)!",
                                        morix::colon_wwn(selection.device->DevicePortProperty.WWN).data()));
            return MORIX_LUN_NOT_FOUND;
        }
        return show_adapter_luns(*selection.device);
    });
}

int DisplaySingleHBAAllLunsByDevNum(uint32_t instance) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const Selection selection = select_adapter(adapter_by_instance(instance));
        if (selection.result != 0) return selection.result;
        // Applies to the console alone. In XML mode a port without targets goes on to the emitter,
        // which differs from the command that takes a port name.
        if (bXmlOutPut == 0 && selection.device->DeviceTargetList.Count == 0) {
            show_message(no_targets_message(*selection.device));
            return MORIX_LUN_NOT_FOUND;
        }
        return show_adapter_luns(*selection.device);
    });
}

// Goes through the device list and runs the by-instance command for each port that is not FCoE.
// Their separate results are not collected: a port without LUNs shows its own message and the loop
// goes on.
int DisplayALLHBAsAllTargetsAllLuns(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([] {
        TUVOLogMessage(kDebug, "HBA_LUN_LIST_Display_SelectedALLHBAsLuns: <entry>\n");
        for (const SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
            // Skipped before the pause as well, so an FCoE port does not cost the user a
            // keystroke.
            if (isFCOeHBA(device) != 0) continue;
            // Passes the number and not the device, so the port is looked up again in the list and
            // handled just as if the user had named it.
            DisplaySingleHBAAllLunsByDevNum(device->DeviceNumber);
            // Each port's list is followed by a pause, in menu mode or not.
            pause_for_enter();
        }
        TUVOLogMessage(kDebug, "HBA_LUN_LIST_Display_SelectedALLHBAsLuns: <exit>\n");
    });
    // A fixed value, returned whatever the ports gave, so a caller cannot read from it whether any
    // LUN was shown.
    return MORIX_LUN_ALL_ADAPTERS_RESULT;
}

}  // extern "C"

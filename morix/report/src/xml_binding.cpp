// XML reports of persistent bindings, the driver's binding features, the
// selective-LUN state and the boot-from-SAN settings of a port.
#include "morix/xml_binding.h"

#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/corefeature.h"
#include "coreutil_internal.h"
#include "devicetypes_internal.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix_boundary.h"
#include "morix/targetitems.h"
#include "targetitems_internal.h"
#include "targetmatch.h"
#include "morix/toolstart.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"
#include "adapter_texts.h"

#include "bksdm/sd_scsi.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace xml = morix::xml;
using morix::colon_wwn;
using morix::inventory::lun_numbered;

using xml::Format;
using xml::frame_of;

// The adapter opening of the feature and boot reports: the wrapper with the
// adapter's element, or (without the adapter flag) nothing.
void adapter_opening(Format f, const SDMDevice* device, int adapter) {
    // The numbers after the device are an opening and a closing flag. The 1, 0 written here is
    // answered by the 0, 1 (or 0, adapter) that the reports pass after their content; both calls
    // have to depend on the same adapter argument.
    if (adapter != 0)
        frame_of(f).hba_header_footer(device, 1, 0);
    else
        frame_of(f).hba_header_footer(nullptr, 0, 0);
}

// Returns a copy, because the text belongs to a temporary. Callers use c_str() inside the call to
// xml::line, where the string lives until that call returns.
std::string wwn(const std::uint8_t* name) { return colon_wwn(name).data(); }
std::string port_id(const std::uint8_t* id) { return xml::port_id_text(id); }

// Inquiry vendor and product joined by a blank, blanks and tabs trimmed.
std::string target_text(const SDMTarget& target) {
    // Both fields have a fixed width, so field_text limits them before they are joined.
    const std::string joined = std::string(xml::field_text(target.TargetVendorId)) + " " +
                               std::string(xml::field_text(target.TargetProductId));
    // Room for both fields in full, the blank between them and a terminator: fields of 8 and 16
    // bytes would join to at most 25 characters in 26 bytes. As the array starts zeroed and the
    // copy leaves out the terminator, the last byte has to stay free.
    std::array<char, sizeof target.TargetVendorId + sizeof target.TargetProductId + 2> text{};
    std::memcpy(text.data(), joined.data(), joined.size());
    // Works in place on a plain character buffer, which is why the joined string is copied out
    // first.
    Trim(text.data());
    return text.data();
}

// --- Persistent bindings ------------------------------------------------------

// Loads the port's binding list afresh and hands each target of the port,
// in list order, to `visit` with its binding item (null when unbound); an
// empty binding list visits nothing. The list is freed afterwards.
template <class Visit>
void for_each_binding(SDMDevice& device, Visit visit) {
    const std::uint32_t mode = morix::storage::binding_mode(device);
    // The target item functions share one list that is not passed as an argument. Freeing it first
    // keeps the bindings of the port reported before out of this one.
    FreeTargetItemList();
    GetTargetItemBindingListfromHBA(&device, mode);
    // Without a single binding the unbound targets are not reported either; with at least one,
    // they are visited with a null item.
    if (GetTotalTargetInTargetItemList() != 0) {
        // The walk is over the targets the port sees now, so a binding whose target is not in this
        // list is not reported.
        for (const SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next) {
            const DISCTARGETPROPERTY& p = t->DiscTargetProperty;
            // The same mode that loaded the list is used for the search, along with the target's
            // names, port ID and target ID.
            visit(*t, SearchTargetInTargetItemList(p.NodeWWN, p.PortWWN, p.PortID, p.TargetID, mode));
        }
    }
    // The items end here, so visit has to use its item during the call and must not keep the
    // pointer.
    FreeTargetItemList();
}

// Writes the first format's binding lines of one port; a null device writes nothing.
void binding_one(SDMDevice* device, int adapter) {
    if (device == nullptr) return;
    if (adapter != 0) XML_EmitHBAHeader(device);
    for_each_binding(*device, [](const SDMTarget& t, const TargetItem* item) {
        const DISCTARGETPROPERTY& p = t.DiscTargetProperty;
        // A bound target is described by its binding item, an unbound one by its own properties
        // and with a blank instead of a target ID.
        if (item != nullptr)
            xml::line("<TargetBinding TargetWWNN=\"%s\" TargetWWPN=\"%s\" TargetPortID=\"%s\" TargetID=\"%u\" />",
                      wwn(item->NodeName).c_str(), wwn(item->PortName).c_str(), port_id(item->PortId).c_str(),
                      static_cast<unsigned>(item->TargetId));
        else
            xml::line("<TargetBinding TargetWWNN=\"%s\" TargetWWPN=\"%s\" TargetPortID=\"%s\" TargetID=\" \" />",
                      wwn(p.NodeWWN).c_str(), wwn(p.PortWWN).c_str(), port_id(p.PortID).c_str());
    });
    if (adapter != 0) XML_EmitHBAFooter(device);
}

// The second format's version. It differs in three ways: a null device is answered with a status
// message, the lines stand in a PersistentBinding element, and bound and unbound targets are told
// apart by Bind as well.
void binding_one_2(SDMDevice* device, int adapter) {
    if (device == nullptr) {
        XML_2_EmitStatusMessage(1, morix::kAdapterNotFoundText, 0, 1, 1);
        return;
    }
    if (adapter != 0) XML_2_EmitHBAHeader(device);
    xml::line("<PersistentBinding>");
    for_each_binding(*device, [](const SDMTarget& t, const TargetItem* item) {
        const DISCTARGETPROPERTY& p = t.DiscTargetProperty;
        // Type and description come from the target in both cases, since the binding item supplies
        // names and IDs alone here. They are kept in strings so that they outlive the arguments
        // built from them.
        const std::string type = morix::device_type_text(t);
        const std::string info = target_text(t);
        // As in the first format, the item's port name, port ID and target ID take precedence when
        // the target is bound.
        if (item != nullptr)
            xml::line(
                "<BindingInfo Bind=\"%s\" Type=\"%s\" TargetInfo=\"%s\" TargetWWPN=\"%s\" "
                "TargetPortID=\"%s\" TargetID=\"%u\" />",
                "Yes", type.c_str(), info.c_str(), wwn(item->PortName).c_str(), port_id(item->PortId).c_str(),
                static_cast<unsigned>(item->TargetId));
        else
            xml::line(
                "<BindingInfo Bind=\"%s\" Type=\"%s\" TargetInfo=\"%s\" TargetWWPN=\"%s\" "
                "TargetPortID=\"%s\" TargetID=\" \" />",
                "No", type.c_str(), info.c_str(), wwn(p.PortWWN).c_str(), port_id(p.PortID).c_str());
    });
    // Written even if there was no binding to visit, which gives an empty element.
    xml::line("</PersistentBinding>");
    if (adapter != 0) XML_2_EmitHBAFooter(device);
}

// Reports one port, or each port of the adapter list when the device is null, and returns 0 in
// both cases.
int persist_binding(Format f, SDMDevice* device, int document, int adapter) {
    if (document != 0) frame_of(f).main_header();
    // Picks the format's one-port report once, so that both branches below can call it alike.
    const auto one = [f](SDMDevice* d, int a) { f == Format::second ? binding_one_2(d, a) : binding_one(d, a); };
    if (device != nullptr) {
        one(device, adapter);
    } else {
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) one(d, adapter);
    }
    if (document != 0) {
        // The status leaves the document open (last argument 0); the footer is written by the next
        // call.
        frame_of(f).status(0, nullptr, 0, 0, 0);
        frame_of(f).main_footer();
    }
    return 0;
}

// --- Driver binding features ----------------------------------------------------

// The feature lines in the order they are written.
struct FeatureLine {
    // Compared with the FeatureId of the driver's results; the format takes "Enable" or "Disable"
    // as its one argument.
    std::uint32_t id;
    const char* format;
};
// The lines form a single Info element: the first entry opens it, the last closes it with "/>". An
// entry added at either end would break the element; new ones belong in between.
constexpr FeatureLine kFeatureLines[] = {
    {2, "\t\t<Info PersistentPlusNew=\"%s\""},
    {1, "\t\tPersistentOnly=\"%s\""},
    {16, "\t\tNewOnly=\"%s\""},
    {4, "\t\tBindbyWWPN=\"%s\""},
    {8, "\t\tBindbyPortID=\"%s\"/>"},
};
// These repeat IDs of the table above for the lines that need special treatment, so a change there
// has to be made here as well.
constexpr std::uint32_t kPersistentPlusNew = 2;
constexpr std::uint32_t kNewOnly = 16;
constexpr std::uint32_t kBindByPortId = 8;

int feature_list(Format f, SDMDevice* device, GetFeatureResultList** list, int document, int adapter) {
    // Both checks come before the first output, so a refused call leaves no partial document.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (list == nullptr || *list == nullptr) return 101;
    if (document != 0) frame_of(f).main_header();
    adapter_opening(f, device, adapter);

    // One text per table entry, filled in whatever order the driver lists its features. An empty
    // text marks a feature the driver did not report.
    std::array<std::string, std::size(kFeatureLines)> lines;
    for (const GetFeatureResultList* r = *list; r != nullptr; r = r->Next) {
        // IDs that are not in the table are passed over, and if an ID comes twice the later result
        // replaces the earlier one. A value of exactly 1 counts as enabled, all others as
        // disabled.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (kFeatureLines[i].id == r->FeatureId)
                lines[i] = xml::format_line(kFeatureLines[i].format, r->CurrentValue == 1 ? "Enable" : "Disable");
    }
    // Looks a feature up by its ID rather than its position, so that the conditions below do not
    // depend on the order of the table.
    const auto present = [&](std::uint32_t id) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (kFeatureLines[i].id == id) return !lines[i].empty();
        return false;
    };
    // The element that the PersistentPlusNew line opens closes on the
    // BindbyPortID line; without that feature it is closed all the same.
    const bool close_info = present(kPersistentPlusNew) && !present(kBindByPortId);
    // The second format takes the NewOnly line in any case, the first just for drivers of the
    // "-fo" type.
    const bool new_only = f == Format::second || isCurrDriverType(device, "-fo") != 0;

    xml::line("<DriverSettings>");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Leaving this line out does no harm to the element, as it neither opens nor closes it.
        if (kFeatureLines[i].id == kNewOnly && !new_only) continue;
        // With features 2, 1 and 4 but not 8, the last place gets a bare "/>" instead of the
        // BindbyPortID line, which closes the element the first line opened.
        if (kFeatureLines[i].id == kBindByPortId && close_info)
            xml::line("\t\t/>");
        else
            xml::write_line(lines[i]);
    }
    xml::line("</DriverSettings>");
    if (adapter != 0) frame_of(f).hba_header_footer(nullptr, 0, 1);
    // The last argument is 1 and no main_footer call follows, unlike in persist_binding.
    if (document != 0) frame_of(f).status(0, nullptr, 0, 0, 1);
    return 0;
}

// --- Selective LUNs ----------------------------------------------------------------

// The entries of the LUN data that belong to the target (by its names).
template <class Visit>
void for_target_entries(const morix::storage::PersistentLuns& luns, const SDMTarget& target, Visit visit) {
    // Both the node and the port name have to agree: two ports of one storage device may share a
    // node name. The entries passed to visit are references into luns, which must outlive the
    // walk.
    for (const TGT_LUN_DATA_ENTRY& e : luns.entries())
        if (morix::inventory::same_wwn(e.NodeName, target.DiscTargetProperty.NodeWWN) &&
            morix::inventory::same_wwn(e.PortName, target.DiscTargetProperty.PortWWN))
            visit(e);
}

// The reports look at LUNs 0 to 255; a higher number is not listed even if the target has it. It
// also bounds the index into an entry's Data.
constexpr unsigned kListedLuns = 256;

// Writes the first format's lines for the LUNs of one target that are enabled. The stored data is
// read afresh on each call, so a report on several targets reads it once per target.
void luns_one_target(SDMDevice* device, SDMTarget* target) {
    if (device == nullptr || target == nullptr) return;
    const morix::storage::PersistentLuns luns = morix::storage::read_persistent_luns(*device);
    // A failed read is not reported: the target just has no LUN lines.
    if (luns.status != 0) return;
    for_target_entries(luns, *target, [&](const TGT_LUN_DATA_ENTRY& e) {
        for (unsigned lun = 0; lun < kListedLuns; ++lun) {
            // A line needs both: the LUN is in the target's current list and its enabled bit is
            // set. LUN 3 with the bit set but gone from the target is skipped.
            if (lun_numbered(*target, static_cast<std::uint16_t>(lun)) == nullptr ||
                (e.Data[lun] & FO_LUN_ENABLED) == 0)
                continue;
            // The runs of blanks and the line feed at the end belong to the format and appear in
            // the output.
            xml::line("                <EnabledLUN ID=\"%u\"  LUNWWNN=\"%s\"                 LUNWWPN=\"%s\" />\n", lun,
                      wwn(e.NodeName).c_str(), wwn(e.PortName).c_str());
        }
    });
}

// The second format also lists the LUNs that are not enabled, with Enable="No"; the first leaves
// them out.
void luns_one_target_2(SDMDevice* device, SDMTarget* target, int wrapper) {
    if (device == nullptr || target == nullptr) return;
    const morix::storage::PersistentLuns luns = morix::storage::read_persistent_luns(*device);
    if (luns.status != 0) return;
    // Type and description are the target's, the same for all its LUNs, and are therefore made
    // once before the loops.
    const std::string type = morix::device_type_text(*target);
    const std::string info = target_text(*target);
    for_target_entries(luns, *target, [&](const TGT_LUN_DATA_ENTRY& e) {
        for (unsigned lun = 0; lun < kListedLuns; ++lun) {
            // Here the target's list alone decides whether there is a line; the enabled bit just
            // sets the value of Enable.
            if (lun_numbered(*target, static_cast<std::uint16_t>(lun)) == nullptr) continue;
            // The wrapper goes around the single line, not the target: three LUNs give three
            // headers and three footers, and a target without lines gives none.
            if (wrapper != 0) XML_2_EmitTargetHeader(target);
            xml::line("\t\t<SelectiveLunInfo Enable=\"%s\" Type=\"%s\" LUNInfo=\"%s\" LUNWWPN=\"%s\" LUNID=\"%u\" />\n",
                      (e.Data[lun] & FO_LUN_ENABLED) != 0 ? "Yes" : "No", type.c_str(), info.c_str(),
                      wwn(e.PortName).c_str(), lun);
            if (wrapper != 0) XML_2_EmitTargetFooter();
        }
    });
}

// The LUN lines of one target in either format, wrapped in the first
// format's target wrapper when asked (the second format wraps per line).
void luns_of_target(Format f, SDMDevice* device, SDMTarget* target, int wrapper) {
    // The flag is handed down, since in this format the wrapper is written with the line; writing
    // it here as well would nest two wrappers.
    if (f == Format::second) {
        luns_one_target_2(device, target, wrapper);
        return;
    }
    if (wrapper != 0) frame_of(f).target_header(target);
    luns_one_target(device, target);
    if (wrapper != 0) frame_of(f).target_footer();
}

// Chooses its scope by which pointers are null: a device and a target give that target, a device
// alone all its targets, neither gives every port. A target without a device is refused.
void selective_luns(Format f, SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper) {
    if (document != 0) frame_of(f).main_header();
    // The refusal shows up in the document's status alone; without the document flag the call ends
    // silently.
    if (device == nullptr && target != nullptr) {
        if (document != 0) frame_of(f).status(1, "Invalid Target/Device Combination", 0, 0, 1);
        return;
    }
    // All targets of one port. The first format wraps each target whatever targetWrapper says, the
    // second follows the flag.
    if (device != nullptr && target == nullptr) {
        if (adapter != 0) frame_of(f).hba_header(device);
        if (f == Format::second) xml::line("<SelectiveLUN>");
        for (SDMTarget* t = device->DeviceTargetList.Head; t != nullptr; t = t->Next)
            luns_of_target(f, device, t, f == Format::second ? targetWrapper : 1);
        if (f == Format::second) xml::line("</SelectiveLUN>");
        if (adapter != 0) frame_of(f).hba_footer(device);
    } else if (device != nullptr) {
        // For a single target both formats follow targetWrapper, and the second writes no
        // SelectiveLUN element around the lines.
        if (adapter != 0) frame_of(f).hba_header(device);
        luns_of_target(f, device, target, targetWrapper);
        if (adapter != 0) frame_of(f).hba_footer(device);
    } else {
        // Across several ports the adapter wrapper is written regardless of the adapter flag, as
        // the lines would not show which port they belong to.
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            frame_of(f).hba_header(d);
            for (SDMTarget* t = d->DeviceTargetList.Head; t != nullptr; t = t->Next)
                luns_of_target(f, d, t, f == Format::second ? targetWrapper : 1);
            frame_of(f).hba_footer(d);
        }
    }
    if (document != 0) frame_of(f).status(0, nullptr, 0, 0, 1);
}

// The second format's LUN line of the one-LUN reports.
void single_lun_line_2(const char* enable, const SDMTarget* target, const TGT_LUN_DATA_ENTRY* entry, uint16_t lun) {
    // The line takes its port name from the entry, so without one there is nothing to write.
    if (entry == nullptr) return;
    // The target may be null, for example when the entry names one that is not at hand; the fixed
    // texts then stand in for what would be read from it.
    const std::string type = target != nullptr ? morix::device_type_text(*target) : "Device";
    const std::string info = target != nullptr ? target_text(*target) : "N/A";
    xml::line("\t\t<SelectiveLunInfo Enable=\"%s\" Type=\"%s\" LUNInfo=\"%s\" LUNWWPN=\"%s\" LUNID=\"%u\" />\n", enable,
              type.c_str(), info.c_str(), wwn(entry->PortName).c_str(), static_cast<unsigned>(lun));
}

// Reports one LUN as enabled. Wrappers open in the order document, adapter, target and close in
// reverse; each has its own flag, tested again at the closing, so the pairs stay matched.
void single_lun(Format f, SDMDevice* device, SDMTarget* target, const TGT_LUN_DATA_ENTRY* entry, uint16_t lun,
                int document, int adapter, int targetWrapper, int status) {
    if (document != 0) frame_of(f).main_header();
    if (adapter != 0) frame_of(f).hba_header_footer(device, 1, 0);
    if (targetWrapper != 0) frame_of(f).target_header(target);
    // The second format's line function tests the entry itself, which is why the check for null is
    // made just in the other branch.
    if (f == Format::second) {
        single_lun_line_2("Yes", target, entry, lun);
    } else if (entry != nullptr) {
        xml::line("<EnabledLUN ID=\"%u\"  LUNWWNN=\"%s\" LUNWWPN=\"%s\" />\n", static_cast<unsigned>(lun),
                  wwn(entry->NodeName).c_str(), wwn(entry->PortName).c_str());
    }
    if (targetWrapper != 0) frame_of(f).target_footer();
    if (adapter != 0) frame_of(f).hba_header_footer(nullptr, 0, 1);
    // status is a switch here, not a result: nonzero asks for a status message, whose code is 0.
    if (status != 0) frame_of(f).status(0, nullptr, 0, 0, 0);
    if (document != 0) frame_of(f).main_footer();
}

// The counterpart for a LUN that is not enabled. In the first format it writes the frame, wrapper
// and status but no LUN line, since that format lists enabled LUNs alone.
void single_lun_off(Format f, SDMDevice* device, SDMTarget* target, const TGT_LUN_DATA_ENTRY* entry, uint16_t lun,
                    int document, int adapter, int status) {
    if (document != 0) frame_of(f).main_header();
    if (adapter != 0) frame_of(f).hba_header_footer(device, 1, 0);
    if (f == Format::second) single_lun_line_2("No", target, entry, lun);
    if (adapter != 0) frame_of(f).hba_header_footer(nullptr, 0, 1);
    if (status != 0) frame_of(f).status(0, nullptr, 0, 0, 0);
    if (document != 0) frame_of(f).main_footer();
}

// --- Boot settings ---------------------------------------------------------------------

// The primary boot node name as reported: zero when no port name is set.
std::array<std::uint8_t, 8> boot_node_name(const HBAParamsInfo& r) {
    // Starts as zeros and is copied over just when a port name is set, so that the caller can
    // print it without a further test.
    std::array<std::uint8_t, 8> node{};
    if (!morix::inventory::is_zero_wwn(r.BootPortName)) std::memcpy(node.data(), r.BootNodeName, node.size());
    return node;
}

void boot_device_info(SDMDevice* device, const HBAParamsInfo* record, int document, int adapter) {
    // Without a device or a record nothing is written, not even the frame.
    if (device == nullptr || record == nullptr) return;
    if (document != 0) XML_EmitMainHeader();
    adapter_opening(Format::first, device, adapter);
    const auto node = boot_node_name(*record);
    // IA64 hosts report the two selective settings, other hosts the single selectable-boot
    // setting. The boot device line after it is common to both.
    if (g_bIsIA64Host != 0)
        xml::line("\t\t<BootParam EnableSelectiveLogin=\"%d\" EnableSelectiveLUN=\"%d\" />",
                  static_cast<int>(record->SelectiveLogin), static_cast<int>(record->SelectiveLun));
    else
        xml::line("\t\t<BootParam EnableSelectableBoot=\"%d\" />", static_cast<int>(record->EnableSelectableBoot));
    xml::line("\t\t<BootDevice TargetWWNN=\"%s\" TargetWWPN=\"%s\" LUNID=\"%u\" />", wwn(node.data()).c_str(),
              wwn(record->BootPortName).c_str(), static_cast<unsigned>(record->BootLunNumber));
    // The adapter flag itself serves as the closing flag, so with 0 the call neither opens nor
    // closes, just like adapter_opening.
    XML_EmitHBAHeaderFooter(nullptr, 0, adapter);
    if (document != 0) XML_EmitMainFooter();
}

void boot_device_info_2(SDMDevice* device, const HBAParamsInfo* record, int document, int adapter) {
    if (device == nullptr || record == nullptr) return;
    if (document != 0) XML_2_EmitMainHeader();
    adapter_opening(Format::second, device, adapter);
    xml::line("<BootDeviceInfo>");
    // Decides nothing but the spacing of the primary line: one blank before "/>" when the port
    // name is zero, two when it is set.
    const bool no_port = morix::inventory::is_zero_wwn(record->BootPortName);
    const char* primary = no_port ? "\t\t<BootDevice TargetWWPN=\"%s\" LUNID=\"%u\" />"
                                  : "\t\t<BootDevice TargetWWPN=\"%s\" LUNID=\"%u\"  />";
    // IA64 hosts get the primary boot device alone; the others get three alternates as well, which
    // are written even when their port names are zero.
    if (g_bIsIA64Host != 0) {
        xml::line("\t\t<BootParam EnableSelectiveLogin=\"%d\" EnableSelectiveLUN=\"%d\" />",
                  static_cast<int>(record->SelectiveLogin), static_cast<int>(record->SelectiveLun));
        xml::line(primary, wwn(record->BootPortName).c_str(), static_cast<unsigned>(record->BootLunNumber));
    } else {
        xml::line("\t\t<BootParam EnableSelectableBoot=\"%d\" />", static_cast<int>(record->EnableSelectableBoot));
        xml::line(primary, wwn(record->BootPortName).c_str(), static_cast<unsigned>(record->BootLunNumber));
        xml::line("\t\t<Alt1BootDevice TargetWWPN=\"%s\" LUNID=\"%u\"  />", wwn(record->AltBootPortName1).c_str(),
                  static_cast<unsigned>(record->AltBootLunNumber1));
        xml::line("\t\t<Alt2BootDevice TargetWWPN=\"%s\" LUNID=\"%u\"  />", wwn(record->AltBootPortName2).c_str(),
                  static_cast<unsigned>(record->AltBootLunNumber2));
        xml::line("\t\t<Alt3BootDevice TargetWWPN=\"%s\" LUNID=\"%u\"  />", wwn(record->AltBootPortName3).c_str(),
                  static_cast<unsigned>(record->AltBootLunNumber3));
    }
    xml::line("</BootDeviceInfo>");
    XML_2_EmitHBAHeaderFooter(nullptr, 0, adapter);
    if (document != 0) XML_2_EmitMainFooter();
}

// Writes placeholders where the boot settings would stand. A null device writes nothing; message
// is used just when status asks for a status message.
void boot_unsupported(Format f, SDMDevice* device, int document, int adapter, const char* message, int status) {
    if (device == nullptr) return;
    if (document != 0) frame_of(f).main_header();
    adapter_opening(f, device, adapter);
    // The element has a different name in each format, so the closing tag below has to make the
    // same choice.
    xml::line(f == Format::second ? "<BootDeviceInfo>" : "<BootDevice>");
    xml::line("\t\t<Param EnableSelectableBoot=\"Unsupported\" />");
    xml::line("\t\t<BootDevice TargetWWPN=\"Unsupported\" LUNID=\"Unsupported\" />");
    xml::line(f == Format::second ? "</BootDeviceInfo>" : "</BootDevice>");
    frame_of(f).hba_header_footer(nullptr, 0, adapter);
    if (status != 0) {
        // The caller's text as the report's message buffer holds it.
        constexpr std::size_t kMessageRoom = 255;
        // Cut to 255 characters: of a text of 300 the last 45 are dropped. The string is a local
        // of this block because the status call reads its pointer, and a null message is passed on
        // as null, not as an empty text.
        const std::string text = message != nullptr ? std::string(message).substr(0, kMessageRoom) : std::string();
        frame_of(f).status(0, message != nullptr ? text.c_str() : nullptr, 0, 0, 0);
    }
    if (document != 0) frame_of(f).main_footer();
}

// The UEFI boot parameters block, shared by the UEFI and NVMe reports.
void uefi_parameters(const HBAParamsInfo& r) {
    xml::line("\t<UEFIBootParameters>");
    xml::line("\t\t<BootParam SelectiveLogin=\"%d\" />", static_cast<int>(r.SelectiveLogin));
    xml::line("\t\t<BootParam SelectiveLUNLogin=\"%d\" />", static_cast<int>(r.SelectiveLun));
    xml::line("\t\t<BootParam WorldLogin=\"%d\" />", static_cast<int>(r.ForceWorldLogin));
    // The stored setting has the opposite sense and is turned round: DisableBIOS 0 gives
    // AdapterDriver 1, anything else gives 0.
    xml::line("\t\t<BootParam AdapterDriver=\"%d\" />", r.DisableBIOS == 0 ? 1 : 0);
    xml::line("\t\t<BootParam FabricAssignBootLUN=\"%d\" />", static_cast<int>(r.EnableFabricAssignBootLun));
    xml::line("\t</UEFIBootParameters>");
}

void uefi_drive_mapping(const HBAParamsInfo& r) {
    // Borrows the port name from the record, so a Drive must not outlive it.
    struct Drive {
        const std::uint8_t* port;
        std::uint16_t lun;
    };
    // The position makes the element's name: the primary device becomes Drive0, the alternates
    // Drive1 to Drive7. Reordering the table would rename the drives in the report.
    const Drive drives[] = {
        {r.BootPortName, r.BootLunNumber},         {r.AltBootPortName1, r.AltBootLunNumber1},
        {r.AltBootPortName2, r.AltBootLunNumber2}, {r.AltBootPortName3, r.AltBootLunNumber3},
        {r.AltBootPortName4, r.AltBootLunNumber4}, {r.AltBootPortName5, r.AltBootLunNumber5},
        {r.AltBootPortName6, r.AltBootLunNumber6}, {r.AltBootPortName7, r.AltBootLunNumber7},
    };
    xml::line("\t<UEFIBootDriveMapping>");
    // Drives without a port name are written too, so the block has the same eight elements for
    // each record.
    for (std::size_t n = 0; n < std::size(drives); ++n)
        xml::line("\t\t<Drive%u WWPN=\"%s\" LUNID=\"%u\"  />", static_cast<unsigned>(n), wwn(drives[n].port).c_str(),
                  static_cast<unsigned>(drives[n].lun));
    xml::line("\t</UEFIBootDriveMapping>");
}

// Gives 32 lowercase hex digits without separators; the bytes 0a ff at the start become "0aff".
// Taking the array by reference lets the compiler refuse an ID of another length.
std::string hex_id(const std::uint8_t (&id)[16]) {
    std::string text;
    // Two digits and the terminator that snprintf adds.
    char pair[3];
    for (std::uint8_t b : id) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

}  // namespace

extern "C" {

int XML_EmitTargetPersistBinding(SDMDevice* device, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut2 != 0) return XML_2_EmitTargetPersistBinding(device, document, adapter);
        return persist_binding(Format::first, device, document, adapter);
    });
}

int XML_2_EmitTargetPersistBinding(SDMDevice* device, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return persist_binding(Format::second, device, document, adapter); });
}

void XML_EmitJustOneHBATargetPersistBinding(SDMDevice* device, int adapter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // The switch is tested in the entry point, before the first format has written anything,
        // so one report does not mix the two.
        if (bXmlOutPut2 != 0) {
            XML_2_EmitJustOneHBATargetPersistBinding(device, adapter);
            return;
        }
        binding_one(device, adapter);
    });
}

void XML_2_EmitJustOneHBATargetPersistBinding(SDMDevice* device, int adapter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { binding_one_2(device, adapter); });
}

// Works from the stored bindings, not from the port's targets as the other binding reports do, and
// so also lists a binding whose target is absent. The adapter wrapper is the second format's, the
// lines have the shape of the first.
void XML_3_EmitJustOneHBATargetPersistBinding(SDMDevice* device, int adapter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (device == nullptr) return;
        if (adapter != 0) XML_2_EmitHBAHeader(device);
        const morix::storage::PersistentTargets targets = morix::storage::read_persistent_targets(*device);
        // If the stored bindings cannot be read, the adapter wrapper is still written and closed,
        // with nothing in it.
        if (targets.status == 0) {
            for (const FoPortSummaryEntry& e : targets.entries()) {
                // The stored port ID is the fallback. If a target with both names is present now,
                // its current port ID is reported instead, because a port ID can change while the
                // names stay.
                const std::uint8_t* id = e.PortId;
                if (const SDMTarget* t = FindTargetByWWNNAndWWPNInTargetList(device, e.NodeName, e.PortName))
                    id = t->DiscTargetProperty.PortID;
                xml::line("<TargetBinding TargetWWNN=\"%s\" TargetWWPN=\"%s\" TargetPortID=\"%s\" TargetID=\"%u\" />",
                          wwn(e.NodeName).c_str(), wwn(e.PortName).c_str(), port_id(id).c_str(),
                          static_cast<unsigned>(e.TargetId));
            }
        }
        if (adapter != 0) XML_2_EmitHBAFooter(device);
    });
}

int XML_EmitHBAFeatureList(SDMDevice* device, GetFeatureResultList** list, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut2 != 0) return XML_2_EmitHBAFeatureList(device, list, document, adapter);
        return feature_list(Format::first, device, list, document, adapter);
    });
}

int XML_2_EmitHBAFeatureList(SDMDevice* device, GetFeatureResultList** list, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return feature_list(Format::second, device, list, document, adapter); });
}

void XML_EmitSelectiveLuns(SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) {
            XML_2_EmitSelectiveLuns(device, target, document, adapter, targetWrapper);
            return;
        }
        selective_luns(Format::first, device, target, document, adapter, targetWrapper);
    });
}

void XML_2_EmitSelectiveLuns(SDMDevice* device, SDMTarget* target, int document, int adapter, int targetWrapper) {
    morix::at_c_boundary<morix::NoStatusOutcomes>(
        [&] { selective_luns(Format::second, device, target, document, adapter, targetWrapper); });
}

void XML_EmitSelectiveLunsThisOneTarget(SDMDevice* device, SDMTarget* target) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) {
            // This signature has no wrapper flag, so the call asks for the target wrapper around
            // each line. The all-information report calls the twin itself and passes 0.
            XML_2_EmitSelectiveLunsThisOneTarget(device, target, 1);
            return;
        }
        luns_one_target(device, target);
    });
}

void XML_2_EmitSelectiveLunsThisOneTarget(SDMDevice* device, SDMTarget* target, int targetWrapper) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { luns_one_target_2(device, target, targetWrapper); });
}

void XML_EmitSelectiveSingleLunInfo(SDMDevice* device, SDMTarget* target, const TGT_LUN_DATA_ENTRY* entry, uint16_t lun,
                                    int document, int adapter, int targetWrapper, int status) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) {
            XML_2_EmitSelectiveSingleLunInfo(device, target, entry, lun, document, adapter, targetWrapper, status);
            return;
        }
        single_lun(Format::first, device, target, entry, lun, document, adapter, targetWrapper, status);
    });
}

void XML_2_EmitSelectiveSingleLunInfo(SDMDevice* device, SDMTarget* target, const TGT_LUN_DATA_ENTRY* entry,
                                      uint16_t lun, int document, int adapter, int targetWrapper, int status) {
    morix::at_c_boundary<morix::NoStatusOutcomes>(
        [&] { single_lun(Format::second, device, target, entry, lun, document, adapter, targetWrapper, status); });
}

// targetWrapper has no effect on this report: single_lun_off takes no such flag, and the twin
// ignores the one it is handed.
void XML_EmitUnSelectiveSingleLunInfo(SDMDevice* device, SDMTarget* target, const TGT_LUN_DATA_ENTRY* entry,
                                      uint16_t lun, int document, int adapter, int targetWrapper, int status) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) {
            XML_2_EmitUnSelectiveSingleLunInfo(device, target, entry, lun, document, adapter, targetWrapper, status);
            return;
        }
        single_lun_off(Format::first, device, target, entry, lun, document, adapter, status);
    });
}

void XML_2_EmitUnSelectiveSingleLunInfo(SDMDevice* device, SDMTarget* target, const TGT_LUN_DATA_ENTRY* entry,
                                        uint16_t lun, int document, int adapter, int /*targetWrapper*/, int status) {
    morix::at_c_boundary<morix::NoStatusOutcomes>(
        [&] { single_lun_off(Format::second, device, target, entry, lun, document, adapter, status); });
}

void XML_PrintBootDeviceInfo(SDMDevice* device, const HBAParamsInfo* record, int unused, int document, int adapter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) {
            // unused is passed along so that the arguments keep their places; neither format reads
            // it.
            XML_2_PrintBootDeviceInfo(device, record, unused, document, adapter);
            return;
        }
        boot_device_info(device, record, document, adapter);
    });
}

void XML_2_PrintBootDeviceInfo(SDMDevice* device, const HBAParamsInfo* record, int /*unused*/, int document,
                               int adapter) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { boot_device_info_2(device, record, document, adapter); });
}

void XML_PrintBootDeviceUnsupport(SDMDevice* device, int document, int adapter, const char* message, int status) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (bXmlOutPut2 != 0) {
            XML_2_PrintBootDeviceUnsupport(device, document, adapter, message, status);
            return;
        }
        boot_unsupported(Format::first, device, document, adapter, message, status);
    });
}

void XML_2_PrintBootDeviceUnsupport(SDMDevice* device, int document, int adapter, const char* message, int status) {
    morix::at_c_boundary<morix::NoStatusOutcomes>(
        [&] { boot_unsupported(Format::second, device, document, adapter, message, status); });
}

int XML_PrintBootFromSANParametersAndDriveMapping(SDMDevice* device, const HBAParamsInfo* record, int document,
                                                  int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Tested before the frame is opened, so the caller gets a code and no output.
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const Format f = Format::first;  // the frame operations dispatch by the switch
        const std::uint8_t mode = GetBfsConfigMode();
        // The BIOS query serves this log line alone and does not steer the report.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "XML_PrintBootFromSANParametersAndDriveMapping: boot mode %u, BIOS %s",
                       static_cast<unsigned>(mode), CoreIsBiosAvailableWithAdapter(device) != 0 ? "present" : "absent");
        if (document != 0) frame_of(f).main_header();
        adapter_opening(f, device, adapter);
        // The mode is a set of bits, so UEFI may be set together with others. Without the bit, or
        // without a record, the report consists of the frame and the adapter wrapper and still
        // returns 0.
        if ((mode & BFS_MODE_UEFI) != 0 && record != nullptr) {
            uefi_parameters(*record);
            uefi_drive_mapping(*record);
        }
        frame_of(f).hba_header_footer(nullptr, 0, adapter);
        if (document != 0) frame_of(f).main_footer();
        return 0;
    });
}

// Writes the NVMe counterpart: the shared UEFI parameters, the host's identity and the NVMe boot
// drives. Failures on the way do not end the report early; they are kept in result, so that the
// opened elements are still closed.
int XML_PrintNVMeBootFromSANParametersAndDriveMapping(SDMDevice* device, const HBAParamsInfo* record, int document,
                                                      int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const Format f = Format::first;  // the frame operations dispatch by the switch
        int result = 0;
        const std::uint8_t mode = GetBfsConfigMode();
        // Besides the log line, this decides whether the drives are listed below.
        const bool efi = CoreIsEfiAvailableWithAdapter(device) != 0;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "XML_PrintNVMeBootFromSANParametersAndDriveMapping: boot mode %u, EFI %s",
                       static_cast<unsigned>(mode), efi ? "present" : "absent");
        if (document != 0) frame_of(f).main_header();
        adapter_opening(f, device, adapter);
        if ((mode & BFS_MODE_NVME) != 0 && record != nullptr) {
            uefi_parameters(*record);
            xml::line("\t<NVMESettings>");
            // The host's identity has two sources, tried in turn: the driver's host information
            // first, then the adapter's boot entries, which replace it when they are valid. If
            // both fail, the NQN and ID are written empty.
            std::string host_nqn;
            std::string host_id;
            NVMEHOSTINFO host{};
            if (SDGetNVMeHostInfo(device->DeviceHandle, 0, &host) == SD_ERR_NONE) {
                // Assigning to a string copies the text, which is needed because host goes out of
                // use while the name is written later.
                host_nqn = xml::field_text(host.HostNQN);
                host_id = hex_id(host.HostId);
            }
            // Owned by the guard, so the block is released on leaving this scope; the views taken
            // from it below must not be used after that.
            morix::CoreBlock<FcNVMeBootParams> block(
                static_cast<FcNVMeBootParams*>(CoreZMalloc(sizeof(FcNVMeBootParams))));
            if (block == nullptr) {
                // No return here: the settings element and the wrappers still have to be written
                // and closed, and the drives are skipped by the test on block further down.
                result = MORIX_TOOL_OUT_OF_MEMORY;
            } else {
                result = GetNVMeBootDeviceEntries(device, block.get());
                // A successful read is not enough. The signature has to be valid too, otherwise
                // the identity from the driver's host information stays. A failed read leaves its
                // code in result as the function's answer.
                if (result == 0 && isValidNVMeParamsSignature(block->Signature) != 0) {
                    host_nqn = xml::field_text(block->HostNQN);
                    host_id = hex_id(block->HostId);
                }
            }
            xml::line("\t\t<FC NVME=\"%u\" />", static_cast<unsigned>(record->NVMeEnable));
            // By now the strings hold whichever source won, so this has to come after both
            // attempts.
            xml::line("\t\t<Host NQN=\"%.*s\" />", static_cast<int>(host_nqn.size()), host_nqn.data());
            xml::line("\t\t<Host ID=\"%s\" />", host_id.c_str());
            xml::line("\t</NVMESettings>");
            xml::line("\t<UEFIBootDriveMapping>");
            // The mapping element around the list is written in any case and is empty without EFI
            // or without the block.
            if (efi && block != nullptr) {
                for (int n = 0; n < NVME_BOOT_DRIVES; ++n) {
                    const FcNVMeBootDriveEntry& d = block->Drives[n];
                    // A view into the block, limited to the field's width, which is why the format
                    // below takes its length along with the pointer.
                    const std::string_view nqn = xml::field_text(d.SubsystemNQN);
                    // The index and the flags are written in decimal, the controller and namespace
                    // IDs in hex without a prefix: namespace 16 appears as "10".
                    xml::line(
                        "\t\t<Storage ID=\"%d\" Enabled=\"%d\" WWPN=\"%s\" WWNN=\"%s\"  NQN=\"%.*s\" "
                        "ControllerID=\"%x\" NamespaceID=\"%x\" />",
                        n, static_cast<int>(d.Flags), wwn(d.PortName).c_str(), wwn(d.NodeName).c_str(),
                        static_cast<int>(nqn.size()), nqn.data(), static_cast<unsigned>(d.ControllerId),
                        static_cast<unsigned>(d.NamespaceId));
                }
            }
            xml::line("\t</UEFIBootDriveMapping>");
        }
        // Outside the mode test, so that the wrapper opened above is closed whether or not the
        // NVMe part was written.
        frame_of(f).hba_header_footer(nullptr, 0, adapter);
        if (document != 0) frame_of(f).main_footer();
        return result;
    });
}
}

// The DCBX and ETS displays of converged FCoE ports: one reader per family,
// then either the report's DCBX and ETS elements or the console screen.
#include "morix/mpiparams.h"

#include "morix_boundary.h"
#include "tablecommands.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corestruc.h"
#include "mpiutils_internal.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/xml_converged.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "adapter_texts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mt = morix::tables;
using morix::inventory::format_message;

namespace {

// The same number as kStatusNotSupported in the reader; display_family returns it when
// mt::supported turns the adapter down.
constexpr int kNotSupported = 7;
constexpr char kDashes[] = "--------------------------------------------------------------------------------";
// wenna_cna goes by the chip's DeviceID alone, so a further adapter of this family needs its id in
// this list before DisplayWennaEPortParameters will read it.
constexpr std::uint16_t kWennaCnaIds[] = {0x8031, 0x8044};

std::string not_converged_text(const SDMDevice& device) {
    return format_message("Selected HBA %u - %s is not a Converged Network adapter!", device.DeviceNumber,
                          mt::model_of(device).c_str());
}

// Reads eight bytes from w with no length to check against, so the caller must pass a full WWN.
// Each byte becomes two lower-case digits: 0x0A gives 0a.
std::string wwn_text(const std::uint8_t* w) {
    return format_message("%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// The record as the report's elements or as the screen.
int show(SDMDevice* device, const MORIX_DataCenterBridgingParams& record, std::uint32_t port, int with_header) {
    // The XML path answers 0 whatever was emitted, while the screen path hands back the status of
    // PrintNicMpiParams. The port number goes into the XML call but is not printed on the screen.
    if (bXmlOutPut != 0) {
        XML_EmitNicMpiParams(device, &record, static_cast<int>(port), with_header, with_header != 0 ? 1 : 0);
        return 0;
    }
    return PrintNicMpiParams(device, &record, port);
}

using Reader = std::uint32_t (*)(SDMDevice*, MORIX_DataCenterBridgingParams*);

bool wenna_cna(const SDMDevice& device) {
    for (const std::uint16_t id : kWennaCnaIds)
        if (device.DeviceChipProperty.DeviceID == id) return true;
    return false;
}

// The common path of the two E-port displays. The order matters: support first, then the family
// test, then the read, so an adapter of another family never reaches the reader. The Reader
// signature carries no port, and show is given 0.
int display_family(SDMDevice* device, int with_header, int with_footer, bool converged, Reader read) {
    const SDMDevice& d = *device;
    if (!mt::supported(d)) {
        mt::report_failure(format_message("Operation is not supported with current HBA %u (%s)!", d.DeviceNumber,
                                          mt::model_of(d).c_str()),
                           with_header, with_footer);
        return kNotSupported;
    }
    if (!converged) {
        mt::report_failure(not_converged_text(d), with_header, with_footer);
        return static_cast<int>(MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
    // Zeroed because a reader stores just the settings its template names. On chip type 17, for
    // example, no step stores iSCSIPriorityCoS or the eight group percentages, and they stay 0.
    MORIX_DataCenterBridgingParams record{};
    // A failed read may leave the record partly filled, so none of it is shown; the reader's own
    // status goes back to the caller.
    if (const std::uint32_t st = read(device, &record); st != 0) {
        mt::report_failure(
            format_message("Error getting DCBX parameters for CNA %u (%s)!", d.DeviceNumber, mt::model_of(d).c_str()),
            with_header, with_footer);
        return static_cast<int>(st);
    }
    return show(device, record, 0, with_header);
}

// A value other than 0 and 1 gives an empty text, which leaves the label on the screen with no
// value after its colon.
const char* true_false(std::uint32_t v) { return v == 0 ? "False" : v == 1 ? "True" : ""; }
// Unlike true_false, a value above 1 is shown here as N/A instead of as an empty text.
const char* unused_bw(std::uint32_t v) { return v == 0 ? "False" : v == 1 ? "True" : "N/A"; }
const char* pause_type(std::uint32_t v) {
    return v == 0 ? "Disabled" : v == 1 ? "Standard" : v == 2 ? "Per Priority Pause" : "";
}
const char* tx_mode(std::uint32_t v) { return v == 0 ? "Bandwidth" : v == 1 ? "Strict" : ""; }

// One line of the screen: a title or note alone, or a label of 31 columns
// with its value.
struct Row {
    std::string label;
    std::string value;
    // False for titles, notes and dashes: their text sits in label, and value is ignored when the
    // row is printed.
    bool labelled;
};

Row text(std::string line) { return {std::move(line), {}, false}; }
Row field(const char* label, std::string value) { return {label, std::move(value), true}; }
Row dashes() { return text(kDashes); }

}  // namespace

extern "C" {

// Null and virtual ports are refused before the chip type is asked for. Types 17, 21 and 26 go on
// to entry points that take no port number; type 15 is read here, and port selects the section of
// its settings.
int DisplayNicMpiParameters(SDMDevice* device, uint32_t port, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            mt::report_failure(morix::kAdapterNotFoundText, withHeader, withFooter);
            return static_cast<int>(MORIX_TOOL_ADAPTER_NOT_FOUND);
        }
        if (isVirtualPortHBA(device) != 0) {
            mt::report_failure(morix::flash::virtual_port_text(*device), withHeader, withFooter);
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        const int chip = static_cast<int>(CoreGetYDQType(device));
        if (chip == 17) return DisplayNicK4XMpiParameters(device, withHeader, withFooter);
        if (chip == 21 || chip == 26) return DisplayWennaEPortParameters(device, withHeader, withFooter);
        if (chip != 15) {
            mt::report_failure(not_converged_text(*device), withHeader, withFooter);
            return 0;
        }
        // The pass for chip type 15 never stores Willing, so the zero set here shows as False
        // unless the switch preference sets the field to 1.
        MORIX_DataCenterBridgingParams record{};
        if (const std::uint32_t st = GetMpiConfigTableParams(device, &record, port); st != 0) {
            mt::report_failure(format_message("Unable to retrieve current MPI config settings of HBA %u (%s)!",
                                              device->DeviceNumber, mt::model_of(*device).c_str()),
                               withHeader, withFooter);
            return static_cast<int>(st);
        }
        return show(device, record, port, withHeader);
    });
}

int DisplayNicK4XMpiParameters(SDMDevice* device, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            mt::report_failure(morix::kAdapterNotFoundText, withHeader, withFooter);
            return static_cast<int>(MORIX_TOOL_ADAPTER_NOT_FOUND);
        }
        // The family test is isFCoECNA here and the list of device ids in the Wenna display. The
        // virtual-port test sits in DisplayNicMpiParameters, so a direct caller has to make its
        // own.
        return display_family(device, withHeader, withFooter, isFCoECNA(device) != 0, GetK4XMpiConfigTableParams);
    });
}

int DisplayWennaEPortParameters(SDMDevice* device, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            mt::report_failure(morix::kAdapterNotFoundText, withHeader, withFooter);
            return static_cast<int>(MORIX_TOOL_ADAPTER_NOT_FOUND);
        }
        return display_family(device, withHeader, withFooter, wenna_cna(*device), GetWennaEPortConfigTableParams);
    });
}

// Works in two steps: all rows are collected first and printed afterwards. An exception while a
// text is being built therefore leaves through the boundary before the first line has reached the
// screen.
int PrintNicMpiParams(SDMDevice* device, const MORIX_DataCenterBridgingParams* record, uint32_t /*port*/) {
    if (device == nullptr || record == nullptr) return static_cast<int>(MORIX_TOOL_ADAPTER_NOT_FOUND);
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        int status = 0;
        std::string host_name;
        {
            // The block lets the host structure go once the name is copied out. A failing lookup
            // does not stop the display: its status is kept and returned after the last row.
            HostInformation host{};
            status = GetHostInformation(&host);
            host_name = morix::inventory::field_text(host.HostName);
        }
        // Zero-filled, so it is an empty string even if the call below writes nothing.
        char description[256] = {};
        GetAdapterDescription(device, description, sizeof description);
        const int chip = static_cast<int>(CoreGetYDQType(device));
        // For chip types 15 and 17 the record holds one SAN priority and one SAN percentage. For
        // the others the same SANPriorityCoS is shown as the FCoE value, next to the iSCSI
        // priority and the eight group percentages.
        const bool one_priority = chip == 15 || chip == 17;
        const MORIX_DataCenterBridgingParams& r = *record;

        std::vector<Row> rows = {
            dashes(),
            text("Data Center Bridging"),
            dashes(),
            field("Host Name", host_name),
            field("HBA Instance", std::to_string(device->DeviceNumber)),
            field("HBA Model", mt::model_of(*device)),
            field("Node Name", wwn_text(device->DeviceNodeProperty.WWN)),
            field("Port Name", wwn_text(device->DevicePortProperty.WWN)),
            field("HBA Description", description),
            dashes(),
            text("DCBX"),
            text("These DCBX values are the default card/local settings.\n"
                 "To see the running/current settings, use the TLV option."),
            field("DCBX Enable", true_false(r.DCBXEnable)),
            field("Willing", true_false(r.Willing)),
            field("Port Pause Type", pause_type(r.PortPauseType)),
        };
        if (one_priority) {
            rows.push_back(field("SAN Priority COS", std::to_string(r.SANPriorityCoS)));
        } else {
            rows.push_back(field("FCOE Priority COS", std::to_string(r.SANPriorityCoS)));
            rows.push_back(field("iSCSI Priority COS", std::to_string(r.iSCSIPriorityCoS)));
        }
        rows.push_back(dashes());
        rows.push_back(text("ETS"));
        rows.push_back(
            text("These ETS values are the default/local settings.\n"
                 "To see the running/current settings, use the TLV option.\n"
                 "Unused bandwidth are excluded."));
        rows.push_back(field("Priority Tx Mode", tx_mode(r.PriorityTxtMode)));
        if (one_priority) {
            rows.push_back(field("SAN Bandwidth Percent", std::to_string(r.SANBandwidthPerc)));
        } else {
            const std::uint8_t groups[8] = {r.BwPercDcbxGroup0, r.BwPercDcbxGroup1, r.BwPercDcbxGroup2,
                                            r.BwPercDcbxGroup3, r.BwPercDcbxGroup4, r.BwPercDcbxGroup5,
                                            r.BwPercDcbxGroup6, r.BwPercDcbxGroup7};
            // The label is made at run time, so the row is filled directly; field takes a fixed
            // text.
            for (int g = 0; g < 8; ++g)
                rows.push_back({format_message("Priority Group %d", g), std::to_string(int{groups[g]}), true});
        }
        rows.push_back(field("SAN Unused Bw To LAN", unused_bw(r.SANUnusedBwToLAN)));
        rows.push_back(field("LAN Unused Bw To SAN", unused_bw(r.LANUnusedBwToSAN)));
        rows.push_back(dashes());

        // Padding keeps the colons in one column: "Willing" has 7 characters and gets 24 blanks
        // before its colon. Notes carry their own line breaks and are printed unpadded.
        for (const Row& row : rows) {
            if (row.labelled)
                zefxPrint("%-31s: %s\n", row.label.c_str(), row.value.c_str());
            else
                zefxPrint("%s\n", row.label.c_str());
        }
        return status;
    });
}

}  // extern "C"

// Version, exit-code and transceiver reports. None has a second-format
// twin: the element lines are the same in both formats, and the frame
// pieces they call (header, adapter wrapper, status footer) follow the
// format selected.
#include "morix/xml_version.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/chiptype.h"
#include "flashversions_internal.h"
#include "morix_boundary.h"
#include "morix/multiport.h"
#include "morix/prefs.h"
#include "sfpcheck_internal.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "exit_code_lines.h"
#include "xml_report_internal.h"
#include "xml_writer.h"
#include "adapter_texts.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace xml = morix::xml;

// Writes XML reports for the exit-code list, single version strings, flash component versions and
// SFP modules. The extern "C" functions frame a report with document header, adapter wrapper and
// status, and the helpers above them write the lines between. Where a function takes them,
// document and adapter switch those outer frames on. The two all-adapter loops call the
// one-adapter function with document 0, so header and final status come once, and they return the
// last nonzero result. Elements are built across several calls, opening tag, attributes and
// closing mark on separate lines, so the call order is part of the output.
constexpr const char* kAllComponentsFailed = "Unable to get flash components version of all HBAs!";
constexpr const char* kSfpProblem = "Optics SFP module not detected or compatible with HBA!";
// Counts the terminating zero, so one fgets call takes at most 255 characters.
constexpr std::size_t kExitCodeLineSize = 256;
// GetAdapterSerialNo is passed no size, so this must stay at least as long as the text it writes,
// ending zero included.
constexpr std::size_t kSerialSize = 32;

// ---- exit codes ---------------------------------------------------------------

bool is_comment(std::string_view line) { return line.empty() || line.front() == '#' || line.front() == '-'; }

// Reads from the file's current position to its end and leaves it open; the caller closes it. A
// file without entries still gives an opened and closed AppReturnCodes element.
void write_exit_codes(FILE* file) {
    xml::line("\t<AppReturnCodes>");
    std::array<char, kExitCodeLineSize> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), file) != nullptr) {
        const std::string_view line(buffer.data(), std::strlen(buffer.data()));
        // The result of parse_exit_code is written without a test, so lines that hold no code have
        // to be dropped before it.
        if (is_comment(line)) continue;
        const morix::report::ExitCode code = morix::report::parse_exit_code(line);
        xml::line("\t\t<ReturnCode Number=\"%d\" Name=\"%s\"  Description=\"%s\"/>", code.number, code.name.c_str(),
                  code.description.c_str());
    }
    xml::line("\t</AppReturnCodes>");
}

// ---- single versions ----------------------------------------------------------

int single_version(const SDMDevice* device, const char* version_line, const char* version, int document, int adapter) {
    if (device == nullptr) {
        // No main header is out yet, so the last two arguments are 1, 1. The closing status below
        // passes 0, 1, and reports that call XML_EmitMainFooter themselves pass 0, 0.
        XML_EmitStatusMessage(1, morix::kAdapterNotFoundText, 0, 1, 1);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (document != 0) XML_EmitMainHeader();
    if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
    xml::line("<Info>");
    // The text is handled as a view with a length, so printing it does not rely on a zero byte at
    // its end; "%.*s" wants that length as an int.
    const std::string_view model = xml::field_text(device->DeviceNodeProperty.Model);
    xml::line("\t\t<Model>%.*s</Model>", static_cast<int>(model.size()), model.data());
    // version_line is itself the format string, so it must hold exactly one %s and no other
    // conversion. The four callers each pass such a literal.
    xml::line(version_line, version);
    xml::line("</Info>");
    if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    return 0;
}

// ---- flash components -----------------------------------------------------------

void version_attribute(const char* name, const std::uint8_t* bytes) {
    // Reads three bytes from the pointer. The last two are padded to two digits, so 2, 5, 14 gives
    // 2.05.14. The line is an attribute and belongs inside a start tag the caller has left open.
    xml::line("\t\t%s=\"%d.%02d.%02d\"", name, bytes[0], bytes[1], bytes[2]);
}

// The memo block's versions on newer chips, the firmware region's
// multi-boot version on older ones; a failed read writes nothing.
void write_multiboot_lines(SDMDevice& device, int chip) {
    // Type 13 is the first to use the memo block. MBI and FFV come from one read there, so they
    // appear together or not at all; type 12 and below get MBI without FFV.
    if (chip > 12) {
        SFlashMemoBlock block{};
        if (GetAdapterFlashMemoBlock(&device, &block) != 0) return;
        version_attribute("MBI", block.MbiVersion);
        version_attribute("FFV", block.FamilyFwVersion);
        return;
    }
    SCnaFlashImageVersions versions{};
    if (getMBImageVersionInFirmwareFromAdapter(&device, &versions) != 0) return;
    version_attribute("MBI", versions.MbiVersion.Existing);
}

// Which component lines a chip type has, in the order they are written.
struct ComponentRow {
    // Becomes the attribute name. XML allows a name once per start tag, so rows shown for the same
    // chip type must not share one.
    const char* name;
    // Returns a pointer into the struct it is given, to the first of the three bytes
    // version_attribute reads, so that struct must outlive the use.
    const std::uint8_t* (*field)(const SFlashComponentsVersion&);
    bool (*shown)(int chip);
};

// Gives unconditional rows a real function, so the loop can call shown without a null test.
constexpr bool always(int) { return true; }

// For chip type 25 the tests pass Bios, FCode, EFI, RiscFirmware, MpiFirmware, DuvFirmware,
// DuvBrdCfg, PreloadFWArea and FCBrdCfg, while the rows needing more than 26 stay out. Two rows
// read FwPreloadVersion under different names; their tests, 12 and above 23, cannot both hold, so
// the value appears once at most.
const ComponentRow kComponentRows[] = {
    {"Bios", [](const SFlashComponentsVersion& v) { return &v.BiosVersion[0]; }, always},
    {"FCode", [](const SFlashComponentsVersion& v) { return &v.FCodeVersion[0]; }, always},
    {"EFI", [](const SFlashComponentsVersion& v) { return &v.UefiVersion[0]; }, always},
    {"RiscFirmware", [](const SFlashComponentsVersion& v) { return &v.RiscFwVersion[0]; }, always},
    {"MpiFirmware", [](const SFlashComponentsVersion& v) { return &v.MpiFwVersion[0]; },
     [](int chip) { return chip > 23; }},
    {"MpiSoftROM", [](const SFlashComponentsVersion& v) { return &v.MpiSoftRomVersion[0]; },
     [](int chip) { return chip > 26; }},
    {"DuvFirmware", [](const SFlashComponentsVersion& v) { return &v.DuvFwVersion[0]; },
     [](int chip) { return chip > 24; }},
    {"DuvSoftROM", [](const SFlashComponentsVersion& v) { return &v.DuvSoftRomVersion[0]; },
     [](int chip) { return chip > 26; }},
    {"DuvBrdCfg", [](const SFlashComponentsVersion& v) { return &v.DuvBrdCfgVersion[0]; },
     [](int chip) { return chip > 24; }},
    {"PreloadFwWrea", [](const SFlashComponentsVersion& v) { return &v.FwPreloadVersion[0]; },
     [](int chip) { return chip == 12; }},
    {"PreloadFWArea", [](const SFlashComponentsVersion& v) { return &v.FwPreloadVersion[0]; },
     [](int chip) { return chip > 23; }},
    {"FCBrdCfg", [](const SFlashComponentsVersion& v) { return &v.FcBrdCfgVersion[0]; },
     [](int chip) { return chip > 23; }},
    {"PCIeSerdes", [](const SFlashComponentsVersion& v) { return &v.PcieSerdesVersion[0]; },
     [](int chip) { return chip > 26; }},
};

std::string serial_of(const SDMDevice& device) {
    // Zeroed because the call's result is not looked at: if nothing is written, the serial is an
    // empty string.
    char serial[kSerialSize] = {};
    GetAdapterSerialNo(&device, serial);
    return std::string(xml::field_text(serial));
}

// ---- SFP module -----------------------------------------------------------------

void write_sfp_identity(const SDMDevice& device) {
    // Opens the element and leaves it open for the attributes; write_sfp_status must follow, as it
    // writes the closing mark on both of its paths.
    xml::line("\t\t<SFPModuleInfo HBASerialNo=\"%s\"", morix::adapter_serial_text(device).c_str());
    xml::line("\t\tNumberOfPorts=\"%d\"", static_cast<int>(GetNumberOfPortsOnThisHBA(&device)));
    // Written before write_sfp_status refreshes the port property, so this shows the value the
    // device held on entry.
    xml::line("\t\tPortID=\"%s\"", xml::port_id_text(device.DevicePortProperty.PortID).c_str());
    // Padded to four hex digits: 0x2A is written as 0x002A.
    xml::line("\t\tPCIDeviceID=\"0x%04X\"", device.DeviceChipProperty.DeviceID);
    xml::line("\t\tSSDID=\"0x%04X\"", device.DeviceChipProperty.SubSystemID);
    xml::line("\t\tSSVID=\"0x%04X\"", device.DeviceChipProperty.SubVendorID);
}

struct SfpOutcome {
    // The value returned when the port property could not be read.
    int result = static_cast<int>(SFP_CHECK_NO_DEVICE);
    // Kept apart from result because the one-adapter report takes its status from this flag, not
    // from the result.
    bool property_read = false;
};

// The transceiver and link attributes from a fresh port property, which
// close the element; without a property the element is closed bare.
SfpOutcome write_sfp_status(SDMDevice& device) {
    SfpOutcome outcome;
    // The refresh has to come before the port fields are used below, or the status would be worked
    // out from old link and port states.
    if (!morix::refresh_sfp_port_property(device, "XML_EmitCheckAdapterSFPModule")) {
        xml::line(" />");
        return outcome;
    }
    outcome.property_read = true;
    const DEVICEPORTPROPERTY& port = device.DevicePortProperty;
    const morix::SfpStatus status = morix::sfp_status(port.LinkState2, port.LinkState3, port.PortState,
                                                      device.DeviceStatusFlags, CoreGetYDQType(&device));
    // An empty transceiver text leaves the attribute out altogether. The Status line below is
    // written regardless, since it also ends the element.
    if (!status.transceiver.empty())
        xml::line("\t\tOpticsSFPTransceiverStatus=\"%.*s\"", static_cast<int>(status.transceiver.size()),
                  status.transceiver.data());
    xml::line("\t\tStatus=\"%.*s\"/>", static_cast<int>(status.link.size()), status.link.data());
    outcome.result = static_cast<int>(status.result);
    return outcome;
}

}  // namespace

extern "C" {

int XML_DisplayAppExitCodes(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        XML_EmitMainHeader();
        XML_EmitAppBuildInfo(0);
        const char* path = TUVOGetExitCodesFileName();
        int result = 0;
        std::string message;
        if (FILE* file = TUVOOpenPreferenceFile(path, 0); file != nullptr) {
            write_exit_codes(file);
            PrefClosePreferenceFile(file);
        } else {
            // Header and build info are already written, so a failed open does not return early:
            // the status and footer still follow and complete the document.
            result = 1;
            // A std::string cannot be built from a null pointer, so a null path is shown as empty
            // quotes.
            message = "Unable to open file '" + std::string(path != nullptr ? path : "") + "' for reading!";
        }
        if (result == 1) {
            XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0);
        } else {
            XML_EmitStatusMessage(0, nullptr, 0, 0, 0);
        }
        XML_EmitMainFooter();
        return result;
    });
}

// This and the next three reports differ just in the format line they pass; single_version does
// the null test, the framing and the result.
int XML_EmitDisplayHbaMultibootVersion(const SDMDevice* device, const char* version, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return single_version(device, "\t\t<MBIVersion>%s</MBIVersion>", version, document, adapter); });
}

int XML_EmitDisplayHbaCRBInitVersion(const SDMDevice* device, const char* version, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return single_version(device, "\t\t<CRBInitVersion>%s</CRBInitVersion>", version, document, adapter);
    });
}

int XML_EmitDisplayHbaFFVVersion(const SDMDevice* device, const char* version, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return single_version(device, "\t\t<FFV>%s</FFV>", version, document, adapter); });
}

int XML_EmitDisplayHbaVarnickVersion(const SDMDevice* device, const char* version, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return single_version(device, "\t\t<VarnickVersion>%s</VarnickVersion>", version, document, adapter);
    });
}

int XML_EmitDisplayImageMultibootVersion(const char* file, const char* version, int document) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (document != 0) XML_EmitMainHeader();
        xml::line("<Info>");
        xml::line("\t\t<MBIFile>%s</MBIFile>", file != nullptr ? file : "N/A");
        // Without a file name the version argument is not read, and the fixed 0.00.00 goes with
        // the N/A above.
        xml::line("\t\t<MBIVersion>%s</MBIVersion>", file != nullptr ? version : "0.00.00");
        xml::line("</Info>");
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

int XML_EmitHbaFlashComponentsVersion(SDMDevice* device, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kAdapterNotFoundText, 0, 1, 1);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Asked once, after the null test; the same number picks the multi-boot source and the
        // component rows.
        const int chip = CoreGetYDQType(device);
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        xml::line("<Flash>");
        // The start tag stays open: the multi-boot and component lines are its attributes, and "
        // />" ends it.
        xml::line("<Info ");
        // A failed read here leaves attributes out but does not affect the returned result, which
        // comes from the components read alone.
        write_multiboot_lines(*device, chip);
        // Zeroed because the rows are written even when the read fails; fields it left untouched
        // then show as 0.00.00.
        SFlashComponentsVersion versions{};
        const int result = static_cast<int>(GetAdapterFlashComponentsVersion(device, &versions));
        for (const ComponentRow& row : kComponentRows)
            if (row.shown(chip)) version_attribute(row.name, row.field(versions));
        xml::line(" />");
        xml::line("</Flash>");
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        // Versions that could not be read are not reported as a success.
        if (document != 0) XML_EmitStatusMessage(result == 0 ? 0 : 1, nullptr, 0, 0, 1);
        return result;
    });
}

int XML_EmitAllHbasFlashComponentsVersion(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        SDMDevice* device = GetMyDeviceList()->Head;
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, 1, 1);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        XML_EmitMainHeader();
        int kept = 0;
        // Needed because previous starts empty: without it, a first adapter with an empty serial
        // would match and be left out.
        bool first = true;
        std::string previous;
        for (; device != nullptr; device = device->Next) {
            // Skipped before first and previous are touched, so a virtual port between two ports
            // of one adapter does not break the serial comparison.
            if (isVirtualPortHBA(device) != 0) continue;
            const std::string serial = serial_of(*device);
            // Ports of one adapter share a serial, and just the first of a run is reported. Only
            // neighbours are compared: serials A, A, B give two reports, but A, B, A give three,
            // so this relies on the list keeping an adapter's ports together.
            if (first || striscmp(serial.c_str(), previous.c_str()) != 0) {
                // A later good adapter does not hide an earlier failure.
                if (const int result = XML_EmitHbaFlashComponentsVersion(device, 0, 1); result != 0) kept = result;
            }
            first = false;
            previous = serial;
        }
        if (kept != 0) {
            XML_EmitStatusMessage(1, kAllComponentsFailed, 0, 0, 0);
        } else {
            XML_EmitStatusMessage(0, nullptr, 0, 0, 0);
        }
        XML_EmitMainFooter();
        return kept;
    });
}

int XML_EmitCheckAdapterSFPModule(SDMDevice* device, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, 1, 1);
            // Answers in the SFP check's own result codes, unlike the version reports, which
            // return MORIX_TOOL_ADAPTER_NOT_FOUND.
            return static_cast<int>(SFP_CHECK_NO_DEVICE);
        }
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        write_sfp_identity(*device);
        const SfpOutcome outcome = write_sfp_status(*device);
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        // A module state never read is not reported as a success; the
        // transceiver problems keep status 0, their result names them.
        if (document != 0) XML_EmitStatusMessage(outcome.property_read ? 0 : 1, nullptr, 0, 0, 1);
        return outcome.result;
    });
}

int XML_EmitCheckAllAdaptersSFPModule(int document, int adapter) {
    SDMDevice* device = GetMyDeviceList()->Head;
    if (device == nullptr) {
        // With document 0 the last two arguments are 0 as well, in line with the header and footer
        // this function then leaves to its caller.
        XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, document, document);
        return static_cast<int>(SFP_CHECK_NO_DEVICE);
    }
    if (document != 0) XML_EmitMainHeader();
    int kept = 0;
    for (; device != nullptr; device = device->Next) {
        if (isVirtualPortHBA(device) != 0) continue;
        // Passes document 0, so the inner call writes no status of its own and its result is the
        // one sign of failure.
        if (const int result = XML_EmitCheckAdapterSFPModule(device, 0, adapter); result != 0) kept = result;
    }
    if (document != 0) {
        // Any nonzero result gives status 1 here, including a transceiver problem for which the
        // one-adapter report keeps status 0.
        XML_EmitStatusMessage(kept != 0 ? 1 : 0, kept != 0 ? kSfpProblem : nullptr, 0, 0, 0);
        XML_EmitMainFooter();
    }
    return kept;
}

}  // extern "C"

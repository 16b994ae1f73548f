// XML reports of the converged side of the FC functions: virtual ports and
// fabrics, the management processor's DCBX and ETS settings, general FCoE
// information and link counters, the primary FCF VLAN and the Glenwick
// feature state. They have no second-format form: the element lines are
// the same in both formats and only the frame pieces follow the selected
// one (the virtual port element names its instance by format).
#include "morix/xml_converged.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/orvellogs.h"
#include "morix/orvelparams.h"
#include "morix/tuvoprefs.h"
#include "adapterviews_internal.h"
#include "morix_boundary.h"
#include "orvelfirmware_internal.h"
#include "orvelinfo_internal.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morix::xml::line;

// Result of the primary VLAN report for a null device, where the other reports here return
// MORIX_TOOL_ADAPTER_NOT_FOUND. Callers have to test for it separately.
constexpr int kFcfNoAdapter = 9;
// Compared as a whole value, not as a bit: 0x8000 gives "FPMA", while 0x8001 would give "SPMA".
constexpr std::uint32_t kFpmaMode = 0x8000;
constexpr unsigned kMaxFrameSize = 2500;
// Tested with "greater than", so chip 14 itself prints no EDC version and 15 is the first number
// that can.
constexpr CoreYdqType kLastChipWithoutEdc = 14;

// The format must hold a single %.*s, which takes an int length followed by the pointer. Passing
// the length lets a view into a fixed record field be printed without a terminating zero.
void field_line(const char* format, std::string_view text) { line(format, static_cast<int>(text.size()), text.data()); }

// DCBX enable, willing and the unused-bandwidth flags.
const char* enabled_text(std::uint32_t value) {
    switch (value) {
    case 0: return "Disabled";
    case 1: return "Enabled";
    default: return "Unknown";
    }
}

// A null result tells emit_dcbx to print the raw number, so a value of 3 appears as
// PortPauseType="3" instead of being hidden behind a general word.
const char* port_pause_text(std::uint32_t value) {
    switch (value) {
    case 0: return "Disabled";
    case 1: return "Standard";
    case 2: return "Per Priority Pause";
    default: return nullptr;
    }
}

// The first converged family's two chips carry one SAN class of service.
bool has_san_cos_only(CoreYdqType chip) { return chip == 15 || chip == 17; }
// Wider than has_san_cos_only by chip 26. That chip therefore gets the separate FCoE and iSCSI
// priorities in the DCBX part but the single SAN percentage in the ETS part.
bool has_san_bandwidth(CoreYdqType chip) { return chip == 15 || chip == 17 || chip == 26; }

// The Parameters tag is written one attribute per line and stays open until a line ends in "/>". A
// new attribute has to go before the class of service lines.
void emit_dcbx(const MORIX_DataCenterBridgingParams& p, CoreYdqType chip) {
    line("<DCBX>");
    line("<Parameters ");
    line("DCBXEnable=\"%s\"", enabled_text(p.DCBXEnable));
    line("Willing=\"%s\"", enabled_text(p.Willing));
    if (const char* pause = port_pause_text(p.PortPauseType))
        line("PortPauseType=\"%s\"", pause);
    else
        line("PortPauseType=\"%u\"", p.PortPauseType);
    if (has_san_cos_only(chip)) {
        line("SANPriorityCoS=\"%u\"/>", p.SANPriorityCoS);
    } else {
        // Both lines end the element: the second stays character data.
        line("FCoEPriorityCoS=\"%u\"/>", p.SANPriorityCoS);
        line("iSCSIPriorityCoS=\"%u\"/>", static_cast<unsigned>(p.iSCSIPriorityCoS));
    }
    line("</DCBX>");
}

void emit_ets(const MORIX_DataCenterBridgingParams& p, CoreYdqType chip) {
    line("<ETS>");
    line("<Parameters ");
    // Only 1 means strict; every other value is shown as "Bandwidth", with no "Unknown" as in the
    // enable flags.
    line("PriorityTxMode=\"%s\"", p.PriorityTxtMode == 1 ? "Strict" : "Bandwidth");
    if (has_san_bandwidth(chip)) {
        line("SANBandwidthPercent=\"%u\"", p.SANBandwidthPerc);
    } else {
        // Collects the eight separate record fields so that the loop index can supply the
        // attribute name, from PriorityGroup0 to PriorityGroup7. The order here fixes which
        // percentage gets which number.
        const std::array<std::uint8_t, 8> groups = {p.BwPercDcbxGroup0, p.BwPercDcbxGroup1, p.BwPercDcbxGroup2,
                                                    p.BwPercDcbxGroup3, p.BwPercDcbxGroup4, p.BwPercDcbxGroup5,
                                                    p.BwPercDcbxGroup6, p.BwPercDcbxGroup7};
        for (std::size_t i = 0; i < groups.size(); ++i) line("PriorityGroup%zu=\"%d\"", i, static_cast<int>(groups[i]));
    }
    line("SANUnusedBwToLAN=\"%s\"", enabled_text(p.SANUnusedBwToLAN));
    // Carries the "/>" of the Parameters tag and so has to remain the last attribute.
    line("LANUnusedBwToSAN=\"%s\"/>", enabled_text(p.LANUnusedBwToSAN));
    line("</ETS>");
}

// The format must take three integers. Values of 1, 48 and 5 print as 01.48.05 with the formats
// used here, and a null pointer prints as 00.00.00. A pointer that is not null must lead to at
// least three values.
void emit_version(const char* format, const std::uint16_t* version) {
    const std::uint16_t zero[3] = {};
    const std::uint16_t* v = version != nullptr ? version : zero;
    line(format, v[0], v[1], v[2]);
}

// Writes one LinkStatus element. The device type selects the attribute names, and the time stamp
// line closes the tag for both forms.
void emit_link_status(const MORIX_LinkStatus& entry) {
    const std::string_view type = morix::xml::field_text(entry.acDevType);
    line("\t\t<LinkStatus PortName=\"%.*s(%s)\"", static_cast<int>(type.size()), type.data(),
         morix::colon_wwn(entry.acPortWWN).data());
    // The view need not end in a zero, which the C string comparison requires, hence the copy.
    const std::string type_text(type);
    // Port entries print some of the same record fields under other names: lLossOfSyncCount
    // becomes VirtLinkFailure, lInvalidCRCCount becomes SymbolError and
    // lPrimitiveSeqProtocolErrorCount becomes FrameCheck. Signal loss is printed only in the other
    // form.
    if (striscmp(type_text.c_str(), "Port") == 0) {
        line("\t\tLinkFailure=\"%u\"", entry.lLinkFailureCount);
        line("\t\tVirtLinkFailure=\"%u\"", entry.lLossOfSyncCount);
        line("\t\tSymbolError=\"%u\"", entry.lInvalidCRCCount);
        line("\t\tFrameCheck=\"%u\"", entry.lPrimitiveSeqProtocolErrorCount);
    } else {
        line("\t\tLinkFailure=\"%u\"", entry.lLinkFailureCount);
        line("\t\tSyncLoss=\"%u\"", entry.lLossOfSyncCount);
        line("\t\tSignalLoss=\"%u\"", entry.lLossOfSignalCount);
        line("\t\tInvalidCRC=\"%u\"", entry.lInvalidCRCCount);
    }
    // The time stamp text is taken from acReservedStatus, so that field has to be filled before
    // the list is reported.
    field_line("\t\tTimeStamp=\"%.*s\"/>", morix::xml::field_text(entry.acReservedStatus));
}

}  // namespace

extern "C" {

int XML_EmitVirtualPortInfo(const AdapterListEntry* vport, int document, int adapter) {
    // The body builds std::string values, which can throw, and the function has C linkage. It
    // therefore runs as a lambda inside the boundary helper, as do the other entry points here.
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // The lookup only establishes that the instance is in the device list. The values printed
        // below come from the list entry, not from the device found.
        const SDMDevice* device = vport != nullptr ? FindDeviceInDeviceListByDeviceNumber(vport->Instance) : nullptr;
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, document, document);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (document != 0) XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(nullptr, adapter, 0);
        // Only the attribute name depends on the format: both branches print the same instance
        // number.
        if (bXmlOutPut2 != 0)
            line("\t\t<GeneralInfo Instance=\"%u\"", vport->Instance);
        else
            line("\t\t<GeneralInfo Port=\"%u\"", vport->Instance);
        field_line("\t\tModel=\"%.*s\"", morix::xml::field_text(vport->Model));
        field_line("\t\tDescription=\"%.*s\"", morix::xml::field_text(vport->Description));
        line("\t\tVirtualPort=\"%d\"", static_cast<int>(vport->vPortId));
        line("\t\tWWNN=\"%s\"", morix::colon_wwn(vport->WWNN).data());
        line("\t\tWWPN=\"%s\"", morix::colon_wwn(vport->WWPN).data());
        line("\t\tPortID=\"%s\"", morix::xml::port_id_text(vport->PortID).c_str());
        field_line("\t\tSerialNumber=\"%.*s\"", morix::xml::field_text(vport->SerialNumber));
        // The cast makes the value signed, so a stored 0xFFFF is shown as -1 instead of 65535.
        line("\t\tBoundVF=\"%d\"/>", static_cast<int>(static_cast<std::int16_t>(vport->BoundvSANId)));
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        // No main footer call follows. The last argument is 1 here, where the congestion report
        // passes 0 and writes the footer itself.
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

// Each call writes one VF line, and the flags place the surrounding element. Fabrics 1, 2 and 3
// make one list when called as (1, 1, 0), (2, 0, 0) and (3, 0, 1).
void XML_EmitVirtualFabricHeaderFooter(int id, int open, int close) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (open != 0) line("\t<VirtualFabric>");
        line("\t<VF Id=\"%d\"/>", id);
        if (close != 0) line("\t</VirtualFabric>");
    });
}

int XML_EmitNicMpiParams(const SDMDevice* device, const MORIX_DataCenterBridgingParams* params, int /*unused*/,
                         int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Without a record there is nothing to show: reported as no adapter.
        if (device == nullptr || params == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, document, adapter);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Read once and handed to both parts, which choose their attributes from the same chip
        // number.
        const CoreYdqType chip = CoreGetYDQType(device);
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        emit_dcbx(*params, chip);
        emit_ets(*params, chip);
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

// Only the device is required. A null MAC or version pointer is replaced by zeros, so the
// attribute is still printed.
int XML_EmitPrintFCoEGenInfo(const SDMDevice* device, uint32_t vlan, uint32_t mode, const uint8_t* mac,
                             const uint16_t* mpiVersion, const uint16_t* edcVersion, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, document, adapter);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        line("<FCoE>");
        line("<GenenalInfo ");
        // Virtual ports and K4X adapters skip both version attributes. For the rest the MPI
        // version is printed regardless, and the EDC version only if the chip is above 14 and the
        // device supports the EDC update.
        if (isVirtualPortHBA(device) == 0 && isK4XHBA(device) == 0) {
            emit_version("MPIFwVersion=\"%02d.%02d.%02d\"", mpiVersion);
            if (CoreGetYDQType(device) > kLastChipWithoutEdc && isEDCUpdateSupported(device) != 0)
                emit_version("EDCFWVersion=\"%02d.%02d.%02d\"", edcVersion);
        }
        const std::uint8_t zero_mac[6] = {};
        // The substitute array is declared outside the condition so that it outlives the pointer
        // to it. A null address prints as 00:00:00:00:00:00.
        const std::uint8_t* m = mac != nullptr ? mac : zero_mac;
        line("VNPortMacAddress=\"%02x:%02x:%02x:%02x:%02x:%02x\"", m[0], m[1], m[2], m[3], m[4], m[5]);
        line("VLANId=\"%u\"", vlan);
        line("MaxFrameSize=\"%u %s\"", kMaxFrameSize, "Baby Jumbo");
        // This line also closes the tag, so further attributes belong above it.
        line("AddressingMode=\"%s\"/>", mode == kFpmaMode ? "FPMA" : "SPMA");
        line("</FCoE>");
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

int XML_EmitFCoELinkStatusResult(const SDMDevice* device, const MORIX_LinkStatus* list, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Returns without printing a status message, unlike the other reports that test the
        // device. The caller has only the result to go by.
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        // Follows the Next links until null. A null list is valid and leaves the frame without
        // LinkStatus elements; the entries are only read and stay with the caller.
        for (const MORIX_LinkStatus* entry = list; entry != nullptr; entry = entry->Next) emit_link_status(*entry);
        // Called even without an adapter frame: the flag itself is passed as the closing argument,
        // so zero requests neither opening nor closing.
        XML_EmitHBAHeaderFooter(nullptr, 0, adapter);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

int XML_DisplayFCFPrimaryVLanIdSettings(const SDMDevice* device, int vlan, int enable, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // With document at zero a null device prints nothing at all, and the result 9 is the only
        // sign of it.
        if (device == nullptr) {
            // No wrapper was opened: the document is the status footer alone.
            if (document != 0) XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, 1, 1);
            return kFcfNoAdapter;
        }
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        line("<FCF>");
        line("<PrimaryVLANId>%d</PrimaryVLANId>", vlan);
        line("<PrimaryVLANIdSelectionEnable>%d</PrimaryVLANIdSelectionEnable>", enable);
        line("</FCF>");
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

int XML_EmitGetGlenwickFCStatus(const SDMDevice* device, int state, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        line("<GlenwickInfo>");
        // Only a state of 1 counts as enabled; a negative or otherwise unexpected state is shown
        // as "Disabled".
        line("<Glenwick>%s</Glenwick>", state == 1 ? "Enabled" : "Disabled");
        line("</GlenwickInfo>");
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

int XML_EmitOrvelParametersSettingInfo(const SDMDevice* device, const OrvelParamsRecord* record, int /*unused*/,
                                       int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // Without a record there is nothing to show: reported as no adapter.
        if (device == nullptr || record == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, document, adapter);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // A preference key switches its attribute on when its value is not zero. The key decides
        // only whether the attribute appears; the value printed comes from the record.
        const auto key_on = [](const char* key) { return TUVOPreferenceGetKeyValue(key, 0) != 0; };
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        line("<Orvel>");
        line("<Parameters ");
        line("PortSelection=\"%u\"", record->PortSelection);
        line("PortType=\"%s\"", record->PortType == 0 ? "Access" : record->PortType == 1 ? "Trunk" : "Unknown");
        line("PauseType=\"%s\"", record->PauseType == 1   ? "Standard Pause"
                                 : record->PauseType == 2 ? "Prioriry Flow Control"
                                                          : "Unknown");
        // The priority mask is printed only for pause type 2, first as a hexadecimal number and
        // then as text made from the result of setBitMask.
        if (record->PauseType == 2) {
            line("PriorityPauseMask=\"0x%x\"", record->PriorityPauseMask);
            const std::string bits = morix::monitoring::priority_pause_mask_text(setBitMask(record->PriorityPauseMask));
            line("PriorityPauseBitMask=\"%s\"", bits.c_str());
        }
        // All three fields take part. Minimum 0, maximum 1 and a setting of 1 give the T11 format;
        // a setting of 0, or a maximum of 2, gives the Pre-T11 text.
        const bool t11 = record->FCoEConfigMin == 0 && record->FCoEConfigMax == 1 && record->FCoEConfig != 0;
        line("FCoEConfig=\"%s\"", t11 ? "T11 Rev 0 Frame Format" : "Pre-T11 Frame Format");
        if (key_on(ORVEL_KEY_FC_MAP))
            line("FC_MAP=\"%02x:%02x:%02x\"", record->FCMap[0], record->FCMap[1], record->FCMap[2]);
        if (key_on(ORVEL_KEY_RETRY_COUNT)) line("RetryCount=\"%u\"", record->RetryCount);
        if (key_on(ORVEL_KEY_FW_UPDATE_TIMEOUT)) line("FirmwareUpdateTimeout=\"%u\"", record->FwUpdateTimeOut);
        // The last attribute has to carry the "/>", and which one is last depends on this key.
        // With it on, FCoECOS leaves the tag open and OrvelTimeout closes it; with it off, FCoECOS
        // closes it.
        if (key_on(ORVEL_KEY_ENGINE_TIMEOUT)) {
            line("FCoECOS=\"%u\"", record->COS);
            line("OrvelTimeout=\"%u\"/>", record->OrvelTimeOut);
        } else {
            line("FCoECOS=\"%u\"/>", record->COS);
        }
        line("</Orvel>");
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

int XML_EmitOrvelGenInfo(SDMDevice* device, int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, adapter, adapter);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 1, 0);
        line("<Orvel>");
        line("\t\t<GeneralInfo HostName=\"%s\"", morix::monitoring::engine_host_name().c_str());
        line("\t\tModel=\"%s\"", morix::view_model_text(*device).c_str());
        line("\t\tDescription=\"%s\"", morix::adapter_description_text(*device).c_str());
        // Asked for while the GeneralInfo tag is still open, so both outcomes have to finish that
        // tag: the failure with a bare "/>", the success with the version attribute.
        const std::optional<std::string> firmware = morix::monitoring::running_engine_firmware(*device);
        if (!firmware) {
            // The open elements are closed, so the failure ends a well-formed report.
            line("\t\t/>");
            line("</Orvel>");
            if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
            // Printed even when document is zero, in contrast to the success status. The main
            // header, if requested, has already been written, so only the last argument follows
            // the flag.
            XML_EmitStatusMessage(1, "Unable to allocate memory for temporary buffer!", 0, 0, document);
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        line("\t\tFirmwareVersion=\"%s\" />", firmware->c_str());
        line("</Orvel>");
        if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

// Splits the reply into fixed-size entries as laid out by the log table. The frame is opened
// before the data is examined, which is why every failure has to go through the closing helper.
int XML_EmitPrintSpecificLogData(const SDMDevice* device, const uint8_t* data, uint32_t length, int logID,
                                 int document, int adapter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        constexpr std::size_t kEntriesAt = 4;  // behind the head
        if (document != 0) XML_EmitMainHeader();
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        // A failure closes what was opened, so the document stays balanced.
        const auto fail = [&](const std::string& text, int result) {
            if (adapter != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
            XML_EmitStatusMessage(1, text.c_str(), 0, 0, document);
            return result;
        };
        if (data == nullptr) return fail("No Data!", MORIX_ORVEL_NO_LOG_DATA);
        const OrvelLogTableEntry* layout = FindLogEntryInOrvelLogTableList(static_cast<std::uint32_t>(logID));
        if (layout == nullptr)
            return fail(morix::xml::format_line("Unable to find matching Log ID (Log id=%d) in database!", logID),
                        MORIX_ORVEL_LOG_NOT_FOUND);
        const std::size_t size = layout->EntrySize;
        line("<FCoELogs>");
        line("\t\t<LogID ID=\"%d\"", logID);
        field_line("\t\tLogName=\"%.*s\"/>", morix::xml::field_text(layout->Name));
        std::uint32_t outside = 0;
        // The number of entries comes from the log table and not from the reply, so each one has
        // to be checked against the length received.
        for (std::uint32_t n = 0; n < layout->NumEntries; ++n) {
            // The index is widened before the multiplication, so the product is formed in size_t.
            // With entries of 64 bytes, entry 2 starts at 4 + 2 * 64 = 132.
            const std::size_t at = kEntriesAt + std::size_t{n} * size;
            // The whole entry has to fit: one that starts at 132 and takes 64 bytes needs a length
            // of at least 196. A partial entry is counted and left out, never read.
            if (at + size > length) {
                ++outside;
                continue;
            }
            // The view covers one entry inside the caller's buffer without copying it, so the data
            // must stay valid during the call.
            const std::string text = morix::monitoring::engine_entry_text({data + at, size});
            line("\t\t<Entry  No=\"%d\"", static_cast<int>(n));
            // An entry that yields no text keeps its element and number and says "No Data", which
            // sets it apart from an entry beyond the reply, for which nothing is written.
            line("\t\tInfo=\"%s\"/>", text.empty() ? "No Data" : text.c_str());
        }
        // A short reply is not a failure: the entries that fit are reported, the status stays 0,
        // and the number left out goes only to the debug log.
        if (outside != 0)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "XML_EmitPrintSpecificLogData: %u entries of log %d lie beyond the reply",
                           outside, logID);
        line("</FCoELogs>");
        if (adapter != 0) XML_EmitHBAHeaderFooter(device, 0, 1);
        if (document != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

}  // extern "C"

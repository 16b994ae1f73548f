// The FEC settings of the FC ports of chip types 24, 25 and 27: reading and
// changing them in the FC board configuration region, and the engine's
// display and configure commands for one adapter and for all of them. Where
// the FEC bits lie only the adapter's template knows (AccessAdapterFECSettings);
// the copies, the lock and the write are the shared change sequence's.
#include "fcbrdcfg_internal.h"

#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/fcsettings.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "tablecommands.h"
#include "xml_writer.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using morix::fcbrdcfg::adapter_ports;
using morix::fcbrdcfg::fec_chip;
using morix::fcbrdcfg::kDisabledText;
using morix::fcbrdcfg::kRebootText;
using morix::fcbrdcfg::kRuleWidth;
using morix::fcbrdcfg::Operation;
using morix::fcbrdcfg::port_speed_text;
using morix::fcbrdcfg::port_text;
using morix::inventory::field_text;
using morix::inventory::format_message;
using morix::inventory::trace_both;

// What the engine commands preset before a read or write: a port that keeps
// it was not read.
constexpr std::uint8_t kUnread = 0xFE;
// With kUnread these make up the states of a port field: 1 and 0 are real settings, while 0xFE
// keeps a port that was not read distinct from a disabled one.
constexpr std::uint8_t kEnabled = 1;
constexpr std::uint8_t kDisabled = 0;
// Compared with <=, so chip types from 24 upwards pass the two region functions. The display and
// configure commands apply fec_chip before they call them.
constexpr CoreYdqType kLastUnsupportedChip = 23;
// The link speeds at which the host FEC setting may be changed (0: none
// negotiated).
constexpr std::uint32_t kSpeed16G = 0x16;
constexpr std::uint32_t kNoSpeed = 0;
constexpr char kPortRule[] = "=======";

// Used for a refused link speed as well as for a change that failed; both cases also return
// MORIX_FEC_UPDATE_FAILED.
constexpr char kAbortedText[] = "Command aborted. Enabling or disabling FEC setting is not allowed with HBA %u (%s)";
constexpr char kNoFecAdapterText[] = "Unable to find HBA that supports this feature.";

// FECPort1-FECPort4 of the record.
constexpr std::array<std::uint8_t FecDataInfo::*, 4> kFecPorts = {&FecDataInfo::FECPort1, &FecDataInfo::FECPort2,
                                                                  &FecDataInfo::FECPort3, &FecDataInfo::FECPort4};

// Port 0 is not a known port: in a record it stands for all ports, and callers handle that case
// separately.
bool known_port(int port) { return port >= 1 && port <= static_cast<int>(kFecPorts.size()); }

// A port's setting; a port number the record has no field for reads as
// not read.
std::uint8_t fec_value(const FecDataInfo& record, int port) {
    // Ports count from 1 and the array from 0, so port 3 reads kFecPorts[2], which is FECPort3,
    // while 0 and 5 give 0xFE. The check must come first: port 0 would otherwise turn into a huge
    // unsigned index.
    return known_port(port) ? record.*kFecPorts[static_cast<std::size_t>(port - 1)] : kUnread;
}

int port_number(const SDMDevice& device) { return device.DeviceChipProperty.PortNumber; }

std::string model_of(const SDMDevice& device) { return morix::tables::model_of(device); }

// The record of a display or a change: every port unread, the rest names
// the port.
FecDataInfo record_for(const SDMDevice& device, bool all_ports) {
    // Value initialisation leaves CmdType at 0. The display command keeps it so, and the configure
    // command sets it to 1 afterwards.
    FecDataInfo record{};
    for (const auto field : kFecPorts) record.*field = kUnread;
    morix::fcbrdcfg::fill_identity(record, device, all_ports);
    return record;
}

// "FEC: Enabled" / "FEC: Disabled" for a port that was read.
const char* fec_line(std::uint8_t value) {
    // Any other value, kUnread included, gives nullptr, so the result has to be tested before it
    // is printed with %s.
    if (value == kEnabled) return "FEC: Enabled";
    if (value == kDisabled) return "FEC: Disabled";
    return nullptr;
}

void print_adapter_ports(const SDMDevice& device, const FecDataInfo& record) {
    const std::string rule(kRuleWidth, '-');
    const std::string model = model_of(device);
    const std::string serial(field_text(record.SerialNumber));
    // The record holds the settings of the whole adapter, so one read serves this loop; only speed
    // and port number come from the port itself. A port that was not read gets its heading without
    // a FEC line.
    for (const SDMDevice* port : adapter_ports(device)) {
        zefxPrint("%s\n", rule.c_str());
        zefxPrint("%s (SN %s) Link Speed: %s\n", model.c_str(), serial.c_str(),
                  port_speed_text(port->DevicePortProperty.PortSpeed));
        zefxPrint("%s\n", rule.c_str());
        zefxPrint("%s\n", kPortRule);
        zefxPrint("Port %d: \n", port_number(*port));
        zefxPrint("%s\n", kPortRule);
        if (const char* line = fec_line(fec_value(record, port_number(*port))); line != nullptr)
            zefxPrint("%s\n", line);
    }
}

void print_one_port(const SDMDevice& device, const FecDataInfo& record) {
    const std::uint8_t value = fec_value(record, record.PortNumber);
    // A port without a valid setting gets an empty line instead of a setting; the command's status
    // is not affected.
    if (value != kEnabled && value != kDisabled) {
        zefxPrint("\n");
        return;
    }
    zefxPrint("HBA %u %s Port %d %s FEC setting: %s\n", device.DeviceNumber, model_of(device).c_str(),
              static_cast<int>(record.PortNumber), std::string(field_text(record.SerialNumber)).c_str(),
              value == kEnabled ? "Enabled" : "Disabled");
}

// `number` selects the setting within the record, and `speed_of` is used for the data rate alone,
// so it matters only when `with_rate` is set.
void emit_port(int number, const std::string& model, const FecDataInfo& record, const SDMDevice& speed_of,
               bool with_rate) {
    morix::xml::write_line("<Port>");
    morix::xml::line("<PortNumber>%d</PortNumber>", number);
    morix::xml::line("<Model>%s</Model>", model.c_str());
    morix::xml::line("<SerialNumber>%s</SerialNumber>", std::string(field_text(record.SerialNumber)).c_str());
    if (with_rate)
        morix::xml::line("<ActualDataRate>%s</ActualDataRate>", port_speed_text(speed_of.DevicePortProperty.PortSpeed));
    morix::xml::line("<FEC>%s</FEC>", fec_value(record, number) == kEnabled ? "Enabled" : "Disabled");
    morix::xml::write_line("</Port>");
}

}  // namespace

extern "C" {

uint32_t GetAdapterFECSupportInfo(SDMDevice* device, FecDataInfo* record) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (CoreGetYDQType(device) <= kLastUnsupportedChip) {
        trace_both("GetAdapterFECSupportInfo: Unsupported adapter.");
        return MORIX_TOOL_UNSUPPORTED;
    }
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The callback works on the image that read_region hands it and takes the caller's record
        // along for the result. `record` is not tested for null here.
        return morix::fcbrdcfg::read_region(*device, Operation::fec_read, [&](std::span<std::uint8_t> image) {
            return AccessAdapterFECSettings(device, record, image.data(), static_cast<std::uint32_t>(image.size()),
                                            FCBRDCFG_PRIMARY_REGION);
        });
    });
}

// Neither the link speed nor isMezzHBA is checked at this level. ConfigureAdapterHostFECSupport
// does both first, so a direct caller bypasses those refusals.
uint32_t ConfigureAdapterFECSupport(SDMDevice* device, FecDataInfo* record) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (CoreGetYDQType(device) <= kLastUnsupportedChip) {
        trace_both("ConfigureAdapterFECSupport: Unsupported adapter.");
        return MORIX_TOOL_UNSUPPORTED;
    }
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return morix::fcbrdcfg::change_region(
            *device, Operation::fec_change,
            [&](std::span<std::uint8_t> image) {
                // The same call as in the read. What differs between the records the two commands
                // pass in is CmdType, 0 for a display and 1 for a change.
                return AccessAdapterFECSettings(device, record, image.data(), static_cast<std::uint32_t>(image.size()),
                                                FCBRDCFG_PRIMARY_REGION);
            },
            {"ConfigureAdapterFECSupport", MORIX_FEC_UPDATE_FAILED});
    });
}

uint32_t XML_EmitDisplayAdapterFECInfo(SDMDevice* device, FecDataInfo* record, uint32_t mainHeader,
                                       uint32_t adapterHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Shared ending of every path: the adapter footer first, then the closing status, each
        // under the flag that governs its header. The footer is given no device because one path
        // ends here without having one.
        const auto close = [&](int status, const char* message) {
            if (adapterHeader != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
            if (mainHeader != 0) XML_EmitStatusMessage(status, message, 0, 0, 1);
        };
        if (device == nullptr) {
            close(1, nullptr);
            return MORIX_TOOL_XML_NO_DATA;
        }
        if (record == nullptr) {
            close(1, "Unable to query adapter FEC status info!");
            return MORIX_TOOL_XML_NO_DATA;
        }
        if (mainHeader != 0) XML_EmitMainHeader();
        if (adapterHeader != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        const std::string model = model_of(*device);
        // PortNumber 0 means one FECInfo element with all ports of the adapter, and 1 to 4 means
        // that port alone. A higher number writes no FECInfo, but the headers and the closing
        // status still appear.
        if (record->PortNumber == 0) {
            morix::xml::write_line("<FECInfo>");
            for (const SDMDevice* port : adapter_ports(*device))
                emit_port(port_number(*port), model, *record, *port, true);
            morix::xml::write_line("</FECInfo>");
        } else if (record->PortNumber <= 4) {
            // Only port 1's element carries the data rate.
            morix::xml::write_line("<FECInfo>");
            emit_port(record->PortNumber, model, *record, *device, record->PortNumber == 1);
            morix::xml::write_line("</FECInfo>");
        }
        close(0, nullptr);
        return 0;
    });
}

uint32_t DisplayAdapterHostFECSupportInfo(SDMDevice* device, uint32_t allPorts, uint32_t mainHeader,
                                          uint32_t adapterHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return 0;
        // The chip is checked before the region is read, so an adapter without FEC settings gets
        // the "disabled" text and not a read failure.
        if (!fec_chip(CoreGetYDQType(device))) {
            morix::tables::report_failure(port_text(kDisabledText, *device));
            return MORIX_TOOL_PORT_NOT_SUPPORTED;
        }
        FecDataInfo record = record_for(*device, allPorts != 0);
        // The record is shown only after a successful read. On a failure the read's own status is
        // returned, not a code of this command.
        if (const uint32_t status = GetAdapterFECSupportInfo(device, &record); status != 0) {
            morix::tables::report_failure(format_message("Unable to read current FEC settings of HBA %u %s",
                                                         device->DeviceNumber, model_of(*device).c_str()));
            return status;
        }
        if (bXmlOutPut != 0) return XML_EmitDisplayAdapterFECInfo(device, &record, mainHeader, adapterHeader);
        if (record.PortNumber == 0)
            print_adapter_ports(*device, record);
        else
            print_one_port(*device, record);
        return 0;
    });
}

uint32_t DisplayAllAdaptersHostFECSupportInfo(uint32_t allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const bool xml = bXmlOutPut != 0;
        // The main header is written once here, so each adapter's display below is called with a
        // main header flag of 0 and an adapter header flag of 1.
        if (xml) XML_EmitMainHeader();
        morix::fcbrdcfg::LoopResult result(MORIX_TOOL_PORT_NOT_SUPPORTED);
        // Separates two failures in the closing XML status: with no matching adapter it carries
        // kNoFecAdapterText, and with one that failed an empty text, as that display has already
        // reported its own.
        bool found = false;
        morix::fcbrdcfg::for_each_adapter(
            allPorts != 0, [](const SDMDevice& port) { return fec_chip(CoreGetYDQType(&port)); },
            [&](SDMDevice& port) {
                found = true;
                result.add(DisplayAdapterHostFECSupportInfo(&port, allPorts, 0, 1));
            });
        if (xml) {
            if (result.status() == 0)
                XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
            else
                XML_EmitStatusMessage(1, found ? "" : kNoFecAdapterText, 0, 0, 1);
        }
        return result.status();
    });
}

uint32_t ConfigureAdapterHostFECSupport(SDMDevice* device, int32_t fec, uint32_t allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return 0;
        // Stricter than the display command: adapters for which isMezzHBA answers nonzero can be
        // shown but not changed.
        if (!fec_chip(CoreGetYDQType(device)) || isMezzHBA(device) != 0) {
            morix::tables::report_failure(port_text(kDisabledText, *device));
            return MORIX_TOOL_PORT_NOT_SUPPORTED;
        }
        const std::uint32_t speed = device->DevicePortProperty.PortSpeed;
        // The speed codes are hexadecimal, so 0x16 is 22 and a plain 16 would be refused. Only the
        // given port's speed is looked at, even when all ports are to be changed.
        if (speed != kSpeed16G && speed != kNoSpeed) {
            morix::tables::report_failure(port_text(kAbortedText, *device));
            return MORIX_FEC_UPDATE_FAILED;
        }
        FecDataInfo record = record_for(*device, allPorts != 0);
        record.CmdType = 1;
        // Any nonzero `fec` enables, so 2 or -1 is stored as 1.
        const std::uint8_t value = fec != 0 ? kEnabled : kDisabled;
        // For all ports the four fields are set whatever number of ports the adapter has. For a
        // single port just its own field changes: enabling port 2 gives FECPort2 = 1 and leaves
        // the other three at 0xFE.
        if (record.PortNumber == 0) {
            for (const auto field : kFecPorts) record.*field = value;
        } else if (known_port(record.PortNumber)) {
            record.*kFecPorts[record.PortNumber - 1u] = value;
        }
        const uint32_t status = ConfigureAdapterFECSupport(device, &record);
        // MORIX_TOOL_REBOOT_REQUIRED counts as a success here and is returned unchanged, so
        // callers must not treat every nonzero status as a failed change. Other nonzero codes are
        // replaced by MORIX_FEC_UPDATE_FAILED.
        if (status != 0 && status != MORIX_TOOL_REBOOT_REQUIRED) {
            morix::tables::report_failure(port_text(kAbortedText, *device));
            return MORIX_FEC_UPDATE_FAILED;
        }
        // The reboot notice goes to the console in either output mode.
        zefxPrint("%s\n", kRebootText);
        return status;
    });
}

// Unlike the display of all adapters, this writes no XML header or closing status of its own; the
// output comes from the command run for each adapter.
uint32_t ConfigureAllAdaptersHostFECSupport(int32_t fec, uint32_t allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        morix::fcbrdcfg::LoopResult result(0);
        // `allPorts` serves twice: it is handed to the loop over the adapters and to each
        // adapter's command, where it decides whether one FEC field or all four are set.
        morix::fcbrdcfg::for_each_adapter(
            allPorts != 0, [](const SDMDevice& port) { return fec_chip(CoreGetYDQType(&port)); },
            [&](SDMDevice& port) { result.add(ConfigureAdapterHostFECSupport(&port, fec, allPorts)); });
        return result.status();
    });
}

}  // extern "C"

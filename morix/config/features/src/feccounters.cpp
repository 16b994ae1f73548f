// The FEC error counters of the FC ports of chip types 24, 25 and 27: words
// of the firmware's private statistics, shown for one port or every port of
// an adapter and reset through the statistics reset of the FEC group.
#include "fcbrdcfg_internal.h"

#include "morix_boundary.h"

#include "morix/adaptersubsystemid.h"
#include "morix/fwprivstats.h"
#include "morix/linkstatus.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "tablecommands.h"
#include "xml_writer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using morix::fcbrdcfg::adapter_ports;
using morix::fcbrdcfg::adapter_serial;
using morix::fcbrdcfg::fec_chip;
using morix::fcbrdcfg::kDisabledText;
using morix::fcbrdcfg::kRuleWidth;
using morix::fcbrdcfg::kUnsupportedFirmwareText;
using morix::fcbrdcfg::port_speed_text;
using morix::fcbrdcfg::port_text;
using morix::inventory::format_message;

// Success of the statistics calls. The two one-adapter commands also return it for a null device
// and for an all-ports run that finds no port to work on, so 0 does not prove that a port was
// touched.
constexpr std::uint32_t kDone = 0;

constexpr char kResetText[] = "FEC counters of HBA %u (%s) have been reset successfully";
constexpr char kResetFailedText[] = "Unable to reset FEC counters of HBA %u (%s)!";
constexpr char kReadFailedText[] = "Unable to read FEC counters of port %u of HBA %u (%s)!";

bool xml_mode() { return bXmlOutPut != 0; }

bool firmware_counts_fec(const SDMDevice& device) {
    return isFirmwareWithFECSupport(morix::fcbrdcfg::firmware_text(device).c_str()) != 0;
}

// A refusal in XML (status 1, no reboot) or on the console.
void refuse(const std::string& message, uint32_t with_header, uint32_t with_footer) {
    morix::tables::report_failure(message, static_cast<int>(with_header), static_cast<int>(with_footer));
}

// The firmware gate of both commands: whether the port's firmware has no
// FEC counters (then reported).
bool firmware_refused(const SDMDevice& device, uint32_t mainHeader, uint32_t adapterHeader) {
    // Only the given device's firmware is asked, also when the command goes on to further ports.
    // The gate has to run before a command emits XML headers, because the refusal is handed both
    // header flags.
    if (firmware_counts_fec(device)) return false;
    refuse(port_text(kUnsupportedFirmwareText, device), mainHeader, adapterHeader);
    return true;
}

bool is_virtual(const SDMDevice& device) { return isVirtualPortHBA(&device) != 0; }

bool counts_fec(const SDMDevice& device) { return fec_chip(CoreGetYDQType(&device)); }

unsigned port_number(const SDMDevice& device) { return device.DeviceChipProperty.PortNumber; }

// The ports of the device's adapter that count FEC errors, in list order.
std::vector<SDMDevice*> counting_ports(const SDMDevice& device) {
    std::vector<SDMDevice*> ports = adapter_ports(device);
    // This drops pointers from the local list and leaves the devices alone. Virtual ports may
    // remain; the reset skips them itself. An adapter without a counting port gives an empty list,
    // over which the callers' loops do nothing.
    std::erase_if(ports, [](const SDMDevice* port) { return !counts_fec(*port); });
    return ports;
}

// One port's reset and its report, named by the given device's instance and
// model: in XML the port's element and a status after it, on the console the
// failure text, and the success text when `say_success`.
uint32_t reset_port(SDMDevice& port, const SDMDevice& named, uint32_t adapterHeader, bool say_success) {
    // `port` is reset and framed in the XML, while `named` supplies just the instance and model of
    // the text. In an all-ports reset `named` is the command's device, so two failing ports report
    // the same instance number.
    const bool xml = xml_mode();
    if (xml && adapterHeader != 0) XML_EmitHBAHeader(&port);
    const uint32_t status = ResetFECCounters(&port);
    const bool reset = status == kDone;
    const std::string text = port_text(reset ? kResetText : kResetFailedText, named);
    if (xml) {
        if (adapterHeader != 0) XML_EmitHBAFooter(&port);
        // XML gets a status for a success too, without a text. On the console a success stays
        // silent unless `say_success` is set, so an all-ports reset prints failures only.
        XML_EmitStatusMessage(reset ? 0 : 1, reset ? nullptr : text.c_str(), 0, 0, 0);
    } else if (!reset || say_success) {
        zefxPrint("%s\n", text.c_str());
    }
    return status;
}

// A counter of 0 means "no errors" only while `status` is kDone, which is why the two travel
// together. The values are doubles because both outputs print them with %E.
struct Counters {
    uint32_t status;
    double corrected;
    double uncorrected;
};

// The two counters of a port; both 0 when the statistics could not be read.
Counters read_counters(SDMDevice& port) {
    std::array<std::uint8_t, FW_PRIV_STATS_SIZE> record{};
    const uint32_t status = GetAdapterFwPrivateStatsData(&port, record.data(), FW_PRIV_STATS_SIZE);
    // The record is decoded only after a successful read; on a failure the zeroed buffer is
    // ignored and the call's own status is passed on.
    if (status != kDone) return {status, 0.0, 0.0};
    return {status, static_cast<double>(FwPrivStatsWord(record.data(), FW_PRIV_STATS_FEC_CORR_ERR)),
            static_cast<double>(FwPrivStatsWord(record.data(), FW_PRIV_STATS_FEC_UNCORR_ERR))};
}

// Model, serial number and instance describe `named`, port number and link speed describe `port`,
// so the headings of one adapter's ports differ only in the latter two.
void print_port_heading(const SDMDevice& port, const SDMDevice& named, const std::string& serial) {
    const std::string rule(kRuleWidth, '-');
    zefxPrint("%s\n", rule.c_str());
    zefxPrint("%s (SN %s) Port %u Instance %u\n", morix::tables::model_of(named).c_str(), serial.c_str(),
              port_number(port), named.DeviceNumber);
    zefxPrint("Link Speed: %s\n", port_speed_text(port.DevicePortProperty.PortSpeed));
    zefxPrint("%s\n", rule.c_str());
}

void print_counters(const SDMDevice& port, const SDMDevice& named, const std::string& serial,
                    const Counters& counters) {
    print_port_heading(port, named, serial);
    // %E prints one digit before the point and six after it: 1234 shows as 1.234000E+03 and 0 as
    // 0.000000E+00. Counts of more than seven digits are therefore shown rounded.
    zefxPrint("Received Correctable FEC Errors  : %E\n", counters.corrected);
    zefxPrint("Received Uncorrectable FEC Errors: %E\n", counters.uncorrected);
}

// A port of the all-ports display whose statistics could not be read: its
// heading and the failure, not counters of 0 that would pass for a clean
// link.
void report_unread_port(const SDMDevice& port, const SDMDevice& named, const std::string& serial) {
    const std::string text = format_message(kReadFailedText, port_number(port), named.DeviceNumber,
                                            morix::tables::model_of(named).c_str());
    // In XML a status with the text takes the place of the port's FECStats element. The console
    // keeps the usual heading, so that the failure can be matched to its port.
    if (xml_mode()) {
        XML_EmitStatusMessage(1, text.c_str(), 0, 0, 0);
        return;
    }
    print_port_heading(port, named, serial);
    zefxPrint("%s\n", text.c_str());
}

}  // namespace

extern "C" {

// Chip type, firmware and virtual ports are not tested here. ResetAdapterFECErrorCounters does
// that before it gets here, and another caller has to do it itself.
uint32_t ResetFECCounters(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return ResetFwPrivStatsCounters(device, FW_PRIV_STATS_RESET_FEC);
}

uint32_t ResetAdapterFECErrorCounters(SDMDevice* device, uint32_t allPorts, uint32_t mainHeader,
                                      uint32_t adapterHeader) {
    if (device == nullptr) return kDone;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (firmware_refused(*device, mainHeader, adapterHeader)) return MORIX_FEC_FIRMWARE_UNSUPPORTED;
        const bool xml = xml_mode();
        // The main footer at the end depends on the same condition, so the branches in between set
        // `status` and fall through; an early return would leave the document open.
        if (xml && mainHeader != 0) XML_EmitMainHeader();
        uint32_t status = kDone;
        if (allPorts != 0) {
            // `status` is overwritten by each port, so the flag remembers a failure: results of 0,
            // 5 and 0 leave `status` at 0, yet the command answers MORIX_FEC_COUNTER_RESET_FAILED.
            bool failed = false;
            for (SDMDevice* port : counting_ports(*device)) {
                // A virtual port is passed over without a message here, whereas the one-port
                // branch refuses it with a text and a status.
                if (is_virtual(*port)) continue;
                status = reset_port(*port, *device, adapterHeader, false);
                failed = failed || status != kDone;
            }
            if (failed) status = MORIX_FEC_COUNTER_RESET_FAILED;
        } else if (!counts_fec(*device) || is_virtual(*device)) {
            // Both flags are 0 because the main header is already out at this point; handing on
            // `mainHeader` would ask for it a second time.
            refuse(port_text(kDisabledText, *device), 0, 0);
            status = MORIX_TOOL_PORT_NOT_SUPPORTED;
        } else {
            // The port's own status is replaced by the command's failure code; reset_port has
            // already reported the text.
            if (reset_port(*device, *device, adapterHeader, true) != kDone) status = MORIX_FEC_COUNTER_RESET_FAILED;
        }
        if (xml && mainHeader != 0) XML_EmitMainFooter();
        return status;
    });
}

uint32_t ResetAllAdaptersFECErrorCounters(SDMDevice* /*unused*/, uint32_t allPorts, uint32_t mainHeader,
                                          uint32_t adapterHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const bool xml = xml_mode();
        if (xml) XML_EmitMainHeader();
        // Every counting port is visited, also the further ports of an
        // adapter already reset with all its ports.
        morix::fcbrdcfg::LoopResult result(kDone);
        // With `allPorts` set, an adapter with two counting ports is gone through twice: the visit
        // to port 1 resets ports 1 and 2, and so does the visit to port 2.
        morix::fcbrdcfg::for_each_adapter(false, counts_fec, [&](SDMDevice& port) {
            result.add(ResetAdapterFECErrorCounters(&port, allPorts, mainHeader, adapterHeader));
        });
        if (xml) XML_EmitMainFooter();
        return result.status();
    });
}

uint32_t DisplayAdapterFECErrorCounters(SDMDevice* device, uint32_t allPorts, uint32_t mainHeader,
                                        uint32_t adapterHeader) {
    if (device == nullptr) return kDone;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (firmware_refused(*device, mainHeader, adapterHeader)) return MORIX_FEC_FIRMWARE_UNSUPPORTED;
        const bool xml = xml_mode();
        const std::string serial = adapter_serial(*device);
        if (allPorts == 0) {
            // Nothing has been emitted on this path yet, so the refusal receives the caller's
            // header flags, unlike the one in the reset command.
            if (!counts_fec(*device)) {
                refuse(port_text(kDisabledText, *device), mainHeader, adapterHeader);
                return MORIX_TOOL_PORT_NOT_SUPPORTED;
            }
            const Counters counters = read_counters(*device);
            if (xml)
                XML_EmitDisplayAdapterRcvdFECErrorCounters(device, 0, mainHeader, adapterHeader, counters.corrected,
                                                           counters.uncorrected);
            else
                print_counters(*device, *device, serial, counters);
            return counters.status;
        }
        // The main header is written once here, so the emitter is called for each port with a main
        // header flag of 0, and with an adapter header flag of 1 whatever the caller passed.
        if (xml && mainHeader != 0) XML_EmitMainHeader();
        // The first port's failure is the command's, though every port is shown.
        uint32_t status = kDone;
        for (SDMDevice* port : counting_ports(*device)) {
            const Counters counters = read_counters(*port);
            // A stored failure is not replaced by later results: 0, 7 and 9 give 7. The read's own
            // code is returned, not a common failure code as in the reset.
            if (status == kDone) status = counters.status;
            if (counters.status != kDone)
                report_unread_port(*port, *device, serial);
            else if (xml)
                XML_EmitDisplayAdapterRcvdFECErrorCounters(port, allPorts, 0, 1, counters.corrected,
                                                           counters.uncorrected);
            else
                print_counters(*port, *device, serial, counters);
        }
        // A failure is closed without a text, since report_unread_port has already emitted one for
        // the port concerned.
        if (xml) XML_EmitStatusMessage(status == kDone ? 0 : 1, nullptr, 0, 0, 1);
        return status;
    });
}

uint32_t XML_EmitDisplayAdapterRcvdFECErrorCounters(SDMDevice* device, uint32_t allPorts, uint32_t mainHeader,
                                                    uint32_t adapterHeader, double corrected, double uncorrected) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (mainHeader != 0) XML_EmitMainHeader();
        if (adapterHeader != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        const std::string model = morix::tables::model_of(*device);
        const std::string serial = adapter_serial(*device);
        const char* rate = port_speed_text(device->DevicePortProperty.PortSpeed);
        const int number = static_cast<int>(port_number(*device));
        morix::xml::write_line("<FECStats>");
        morix::xml::write_line("<Port>");
        morix::xml::line("<PortNumber>%d</PortNumber>", number);
        // Both branches write the same three elements, but the model comes first for all ports and
        // last for a single one. A consumer that reads by position depends on this order.
        if (allPorts != 0) {
            morix::xml::line("<Model>%s</Model>", model.c_str());
            morix::xml::line("<SerialNumber>%s</SerialNumber>", serial.c_str());
            morix::xml::line("<ActualDataRate>%s</ActualDataRate>", rate);
        } else {
            morix::xml::line("<SerialNumber>%s</SerialNumber>", serial.c_str());
            morix::xml::line("<ActualDataRate>%s</ActualDataRate>", rate);
            morix::xml::line("<Model>%s</Model>", model.c_str());
        }
        morix::xml::line("<RcvdCorrFECErrors>%E</RcvdCorrFECErrors>", corrected);
        morix::xml::line("<RcvdUncorrFECErrors>%E</RcvdUncorrFECErrors>", uncorrected);
        morix::xml::write_line("</Port>");
        morix::xml::write_line("</FECStats>");
        if (adapterHeader != 0) XML_EmitHBAHeaderFooter(device, 0, 1);
        // For all ports the closing status is left to the caller, which emits it after its last
        // port; written here it would follow every port.
        if (allPorts == 0 && mainHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return kDone;
    });
}

}  // extern "C"

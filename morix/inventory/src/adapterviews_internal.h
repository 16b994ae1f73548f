/* The C++ side of "morix/adapterviews.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_ADAPTERVIEWS_INTERNAL_H
#define MORIX_ADAPTERVIEWS_INTERNAL_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "morix/adapterviews.h"

namespace morix {

// The port-speed code's text (the hex digits spell the speed in Gb/s).
// `report` selects the XML report's reading, which knows neither "Auto"
// nor the speeds above 64 Gb/s; unknown codes give "Unknown".
const char *port_speed_text(uint32_t code, bool report);
// A three-part version (major, minor, sub-minor) as "M.mm.ss"; "N/A" when
// all three parts are zero.
std::string version_or_na_text(const uint8_t *version);
// The port type (topology) of the port property's connection mode: "NPort",
// "NLPort" or "Unidentified".
const char *port_type_text(uint8_t connectionMode);
// "1 2 4 Gbps"-like text of the port property's supported-speed bits.
std::string supported_speed_bits_text(uint8_t bits);
// The supported speeds the general information shows for the port: the
// driver's bits, the data-rate settings or the chip type's table.
std::string supported_speeds_text(const SDMDevice &device);
// The model as the views show it: trailing blanks stripped, "-S" appended
// for the server maker's adapters whose model lacks it. Bounded by the
// field.
std::string view_model_text(const SDMDevice &device);
// `format` (one %u, then one %s) filled with the adapter's instance number and view model text.
std::string adapter_message(const char *format, const SDMDevice &device);
// A driver text of the record cleaned for display, bounded by its field.
std::string cleaned_field_text(const char *field, std::size_t size);
// The adapter serial number the views show: the adapter entry's, else the
// node property's.
std::string adapter_serial_text(const SDMDevice &device);
// The host's name, bounded by its field; nothing when the host information
// cannot be had or read.
std::optional<std::string> host_name_text();
// The adapter description as GetAdapterDescription gives it (at most 127
// characters).
std::string adapter_description_text(const SDMDevice &device);
// The adapter (kind 0) or port (kind 1) alias; empty when there is none.
std::string alias_text(const SDMDevice &device, int kind);
// The record's FC-NVMe host NQN (bounded by its field) and host id (32
// lower-case hex digits).
std::string host_nqn_text(const NVMEHOSTINFO &host);
std::string host_id_text(const NVMEHOSTINFO &host);
// Whether the general information reads the adapter's temperature (chip
// type 21, 24 and above, and the Ferrow adapters of chip type 12).
bool temperature_is_read(const SDMDevice &device);

// What the general information shows besides the device record: the
// answers of the queries it runs.
struct GeneralInfoFacts {
    std::string host_name;
    std::string description;
    std::string adapter_alias;
    std::string port_alias;
    std::string serial_number;
    std::string status;  // the adapter status text
    bool ia64_host = false;
    bool subsystem_display = false;        // preference "node.hba.subsystem.display.enable"
    int temperature_result = 0;            // GetAdapterAsicBoardTemperature's result
    int16_t temperature = 0;               // degrees Celsius when the result is 0
    std::array<int, 3> lockdown_result{};  // kinds 0 config, 1 firmware update, 2 MPI
    std::array<uint8_t, 3> lockdown_enabled{};
};

// The general information's lines of one port (each without newline), split
// where the congestion block goes. Reads only the record and the facts.
struct GeneralInfoLines {
    std::vector<std::string> before_congestion;
    std::vector<std::string> after_congestion;
};
GeneralInfoLines general_info_lines(const SDMDevice &device, const GeneralInfoFacts &facts);
// The lines after the congestion block alone (lockdown lines and status),
// for the display that asks those queries after the block.
std::vector<std::string> general_info_closing_lines(const GeneralInfoFacts &facts);

}  // namespace morix

#endif

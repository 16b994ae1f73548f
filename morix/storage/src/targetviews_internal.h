// What the target views and the congestion view share: the value tables of
// a target's session, lane and throttling state, and the console helpers.
#pragma once

#include "morix/sdmdevice.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace morix::storage {

inline constexpr const char* kNotApplicable = "N/A";
inline constexpr const char* kPrompt = "\n\t\tPress <Enter> to continue: ";

// Online: the agent took the target in (0x2) and it answered ready (0x1).
bool target_is_online(const SDMTarget& target);
bool has_nvme_flag(const SDMTarget& target);
// The online displays also take a target of discovered type 2 as NVMe.
bool online_target_is_nvme(const SDMTarget& target);
// The target's secure-port entry is its own: the entry's remote port name
// and port ID are the target's.
bool secure_entry_describes_target(const SDMTarget& target);

// Fixed-width texts of the record, never read past their fields.
std::string_view vendor_text(const SDMTarget& target);
std::string_view product_text(const SDMTarget& target);
std::string_view inquiry_revision_text(const SDMTarget& target);
std::string_view nvme_revision_text(const SDMTarget& target);
std::string_view nvme_nqn_text(const SDMTarget& target);
// Serial number: the NVMe serial when the NVMe identity was read, else the
// inquiry serial for its stored length.
std::string_view serial_number_text(const SDMTarget& target);

// The "Virtual Lane" text of an online target: the port's lane mode and the
// target's lane state when the adapter and its driver support lanes, else
// "N/A".
const char* virtual_lane_text(const SDMDevice& device, const SDMTarget& target);
// The "I/O Throttling" text of an online target.
const char* io_throttling_text(const SDMDevice& device, const SDMTarget& target);

// The short device-type text of the target.
std::string device_type_text(const SDMTarget& target);
// The "Node Name" and "Port Name" lines, the "Port ID" line.
void print_names(const SDMTarget& target);
void print_port_id(const SDMTarget& target);
// "No fabric attached devices on selected HBA %u!"
std::string no_targets_message(const SDMDevice& device);

// One display line, the 60-dash rule.
void print_line(std::string_view label, std::string_view value);
void print_rule();
// Whether menu mode pauses after the shown-th of `count` items: after the
// sixth, then after every fifth, never after the last.
bool pause_after(std::uint32_t shown, std::uint32_t count);
// Menu mode's pause: the prompt, then the wait for Enter.
void pause_for_enter();
// A command's message: the report's status 1 in XML mode, else a line.
void show_message(const std::string& message);
// Logs the NVMe GUID and IEEE OUI, which no line shows.
void log_nvme_identity(const char* caller, const SDMTarget& target);

}  // namespace morix::storage

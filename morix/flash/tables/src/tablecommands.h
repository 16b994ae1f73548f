// What the table commands share: their report on the print sink or as the
// XML status element, the console-only progress lines, the data file's size
// check and its messages, the adapter facts every command asks for, the
// texts several commands show, and the chip type 15 preload table's bytes
// that stay the adapter's over an update.
#pragma once

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include "field_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morix::tables {

inline constexpr char kUpdatedText[] = "Successful, please reboot for the changes to take effect.";

// Written, but the driver kept the adapter from resetting.
inline constexpr SDStatusCode kResetRefused = 0x20000100;
// A subsystem device id filter that takes every port.
inline constexpr std::uint16_t kAnySubsystem = 0xFFFF;

// The data file's size check statuses.
inline constexpr std::uint32_t kFileNotOpened = 1;
inline constexpr std::uint32_t kFileCorrupted = 13;

// Bytes of the chip type 15 preload table that belong to the adapter, not
// the file.
inline constexpr std::size_t kKeptFrom = 148;
inline constexpr std::size_t kKeptBytes = 16;

// A command's report: in XML mode its status element (a failure with its
// message, a success without one), else the message on the print sink.
void report(bool failed, const std::string& message, bool reboot);
// A failure's report; a walk over several ports leaves out the XML header
// and footer of the documents it puts together.
void report_failure(const std::string& message, int with_header = 1, int with_footer = 1);

// Progress lines appear on the console only.
void progress(const std::string& line);

// The data file's size check: 0, or kFileNotOpened / kFileCorrupted (the
// size itself is not used).
std::uint32_t file_status(const char* file);

// The same, with the failure's message handed to `say`.
template <typename Say>
std::uint32_t check_file(const char* file, Say&& say) {
    const std::uint32_t status = file_status(file);
    if (status == 0) return 0;
    const char* shown = file != nullptr ? file : "";
    if (status == kFileNotOpened)
        say(morix::inventory::format_message("Unable to open file '%s' for reading!", shown));
    else
        say(morix::inventory::format_message("Selected file (%s) appears to be corrupted!", shown));
    return status;
}

// The same, with the failure reported.
std::uint32_t check_file(const char* file);

struct SubsystemIds {
    std::uint16_t vendor;
    std::uint16_t device;
};

// The subsystem ids of the adapter's current NVRAM image.
SubsystemIds nvram_ids(const SDMDevice& device);

std::string model_of(const SDMDevice& device);
// "Operation is not supported with current HBA %u (%s)!" with the model as
// the driver gave it.
std::string not_supported_text(const SDMDevice& device);

bool supported(const SDMDevice& device);

// "Ignored virtual HBA (<WWPN>)!"
std::string ignored_virtual_text(const SDMDevice& device);

// The factory commands' family codes of the later FC chip types: 3 for
// chip types 21 and 24, 7 for 25, 9 for 27.
bool family_selects(std::uint32_t family, int chip);

// Whether a factory walk over all ports updates `port`: of the chosen
// subsystem device id (kAnySubsystem takes all; a port left out is logged
// with `walk` before the text) and let through by its flash update check.
bool factory_port_chosen(const SDMDevice& port, std::uint16_t subsystemDeviceId, const char* walk);

inline std::uint32_t size_of(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(bytes.size());
}

// The texts of the statuses the saves and the updates share; none for a
// status without one.
std::optional<std::string> common_text(std::uint32_t status, const SDMDevice& device, const std::string& model,
                                       const char* file);

// Chip type 15: the adapter's bytes 148-163 replace the file's in `image`
// and the checksum word takes up the difference, so the table still sums to
// 0. The checksum is where the builder puts it: the file check leaves its
// four bytes 0 in its image of the file (`checked`), and the same file built
// over that image changes nothing else. Without `checked` the check runs
// here, only when the kept bytes change anything, and a check's or a build's
// refusal returns its status; with it, a build that fails finds no field.
// 15 when no checksum field can be corrected; `caller` prefixes the log.
std::uint32_t keep_adapter_bytes(SDMDevice& device, const char* file, std::vector<std::uint8_t>& image,
                                 const std::vector<std::uint8_t>& current, std::uint32_t region,
                                 const std::vector<std::uint8_t>* checked, const char* caller);

}  // namespace morix::tables

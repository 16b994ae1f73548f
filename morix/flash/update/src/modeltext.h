// The adapter texts the flash update messages show: its model, the virtual
// port an operation refuses, and a region write the FC library refused; and
// the per-adapter file names the factory "save all" loops compose from them.
#pragma once

#include "morix/sdmdevice.h"

#include "bksdm/sd_types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morix::flash {

// Characters of the cleaned model text (a 32-byte buffer with its terminator).
inline constexpr std::size_t kModelTextCharacters = 31;

// The node property's model cleaned of white space and control characters,
// at most 31 characters; an OEM adapter (isULMOHBA) whose text lacks "-S"
// gets it appended, its text cut to 29 characters first when it would not
// fit otherwise.
std::string update_model_text(const SDMDevice &device);

// `format` with its eight "%02x" filled by the port's WWPN.
std::string wwpn_message(const char *format, const SDMDevice &device);

// The refusal of a flash operation on a virtual port, naming its WWPN.
std::string virtual_port_text(const SDMDevice &device);

// "Flash update failed on this HBA %u with error (0x%x) (%s)!": the FC
// library's answer and its text.
std::string write_failed_text(const SDMDevice &device, SDStatusCode answer);

// The longest file name (folder included) a factory loop composes.
inline constexpr std::size_t kLongestFileName = 255;

// An adapter's text (model, serial number) as part of a file name: letters,
// digits, '.', '_' and '-' kept, every other character '_', so that no
// separator, ".." or control character of what an adapter reports reaches
// the path.
std::string file_name_text(std::string_view text);

// `prefix` put before the last component of `given`, in the folder of
// `given`; none when the result is longer than kLongestFileName characters
// (the caller fails that adapter rather than write under a cut name).
std::optional<std::string> prefixed_file_name(std::string_view given, std::string_view prefix);

}  // namespace morix::flash

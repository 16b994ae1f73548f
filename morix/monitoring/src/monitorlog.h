// The CSV logs of the port monitors: the file names their LogToFile option
// asks for and the lines every log starts with.
#pragma once

#include "morix/sdmdevice.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morix::monitoring {

// The longest log file name, folder included, a monitor writes to.
inline constexpr std::size_t kLongestLogName = 259;

// What a LogToFile value asks for: no file ("N/A"), or the name of one.
struct LogName {
    bool wanted = false;
    std::optional<std::string> path;  // none when it cannot be formed
};

// Where every log file name starts: no file for "N/A" (any case), else
// `text` without its extension as the path, which may not be formed.
LogName log_base(std::string_view text);

// "<base>_<model>_<serial>_<what>_<stamp>.csv", the base being the value's
// first word without its extension. The adapter's texts keep only file name
// characters, so that what an adapter reports cannot choose the folder; a
// name longer than kLongestLogName is not cut but refused.
LogName log_name(std::string_view option_value, std::string_view model, std::string_view serial,
                 std::string_view what, std::string_view stamp);

// The same with the port's model and its adapter's serial number.
LogName adapter_log_name(std::string_view option_value, const SDMDevice& device, std::string_view what,
                         std::string_view stamp);

// Opens the log for appending (creating it) and writes the host and adapter
// lines, then `header` as a line. A file that cannot be opened is skipped:
// the exports that follow report it.
void write_log_header(const SDMDevice& device, const std::string& path, std::string_view header);

}  // namespace morix::monitoring

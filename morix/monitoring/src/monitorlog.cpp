// The CSV logs of the port monitors: their names and first lines.
#include "monitorlog.h"

#include "adapterviews_internal.h"
#include "field_text.h"
#include "log_file.h"
#include "modeltext.h"
#include "utils_internal.h"

#include "morix/fabricmgmt.h"
#include "morix/utils.h"

#include <strings.h>

#include <cstdio>
#include <vector>

namespace morix::monitoring {

LogName log_base(std::string_view text) {
    // The length is tested as well, so "N/A" switches logging off while "N/A1" is taken as a file
    // name.
    if (text.size() == 3 && ::strncasecmp(text.data(), "N/A", 3) == 0) return {};
    // GetFileNameNoExtension works in place on a C string, so it gets a writable, terminated copy
    // whose size includes the terminator.
    std::vector<char> base(text.begin(), text.end());
    base.push_back('\0');
    if (GetFileNameNoExtension(base.data(), static_cast<int>(base.size())) != 0) return {true, std::nullopt};
    return {true, std::string(base.data())};
}

LogName log_name(std::string_view option_value, std::string_view model, std::string_view serial,
                 std::string_view what, std::string_view stamp) {
    LogName name = log_base(morix::first_word(option_value));
    // Covers both outcomes without a path: no log wanted, and a base that could not be formed.
    // `wanted` still tells the caller which.
    if (!name.path) return name;
    std::string& path = *name.path;
    path += '_' + morix::flash::file_name_text(model);
    path += '_' + morix::flash::file_name_text(serial);
    path += '_';
    path += what;
    path += '_';
    path += stamp;
    path += ".csv";
    // The length counts everything, ".csv" included: 259 characters pass, 260 are refused with
    // `wanted` left true.
    if (path.size() > kLongestLogName) name.path.reset();
    return name;
}

LogName adapter_log_name(std::string_view option_value, const SDMDevice& device, std::string_view what,
                         std::string_view stamp) {
    return log_name(option_value, morix::inventory::field_text(device.DeviceNodeProperty.Model),
                    morix::adapter_serial_text(device), what, stamp);
}

void write_log_header(const SDMDevice& device, const std::string& path, std::string_view header) {
    // Appending keeps the lines of an existing file of the same name; the host lines and the
    // header are then added after them.
    const morix::logfile::FilePtr file(std::fopen(path.c_str(), "a+"));
    if (!file) return;
    DisplayAdapterHostInfo(&device, file.get());
    std::fprintf(file.get(), "%.*s\n", static_cast<int>(header.size()), header.data());
}

}  // namespace morix::monitoring

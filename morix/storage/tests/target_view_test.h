// What the target-view and congestion-view tests share: the display line
// they expect, the console capture as lines or as one text, and a driver
// table that lists a null entry after the first of three targets.
#pragma once

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tvtest {

using Lines = std::vector<std::string>;

// A display line: the label padded to 31 characters, ": ", the value.
inline std::string line(const char* label, const std::string& value) {
    std::string text(label);
    text.resize(31, ' ');
    return text + ": " + value;
}

// What zefxPrint wrote while `call` ran, one entry per line.
inline Lines printed(const std::function<void()>& call) {
    return vhtest::console_of(call, vhtest::Sinks::print, vhtest::Pieces::split);
}

// What the console hook received as one text (an XML report's lines).
inline std::string written(const std::function<void()>& call) {
    std::string all;
    for (const std::string& piece : vhtest::console_of(call, vhtest::Sinks::print)) all += piece;
    return all;
}

inline std::size_t count_of(const Lines& lines, const std::string& what) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), what));
}

// The driver's discovered-target table of targets 1 to 3 with a null entry
// (port name 0x52/9) after the first: discovery leaves it out, so list
// position and table index differ from the second record on.
inline nlohmann::json table_with_null_entry() {
    const nlohmann::json dropped = {
        {"wwpn", bktest::wwn(0x52, 9)}, {"wwnn", "00:11:22:33:00:55:66:77"}, {"port_id", 0x200199}};
    return nlohmann::json::array({bktest::wwn(0x51, 1), dropped, bktest::wwn(0x51, 2), bktest::wwn(0x51, 3)});
}

}  // namespace tvtest

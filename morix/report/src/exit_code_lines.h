// One line of the exit-codes file ("kelvo-exitcodes.txt"): the number, the
// name and the description of one of the tool's results. The XML report
// and the command line's table read it alike.
#pragma once

#include <string>
#include <string_view>

namespace morix::report {

struct ExitCode {
    int number = 0;
    std::string name;
    std::string description;
};

// A line cut at "=", ",", carriage returns and line feeds: the number (0
// when it is none, or does not fit 32 bits), the name and the description,
// which is the last piece when there are more; leading blanks and tabs of
// the last two removed.
ExitCode parse_exit_code(std::string_view line);

}  // namespace morix::report

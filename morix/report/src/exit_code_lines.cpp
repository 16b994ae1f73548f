/*
 * Parses one line of the exit-codes file by cutting it into non-empty pieces and reading them by
 * position.
 */
#include "exit_code_lines.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace morix::report {

namespace {

// A code number read like atoi; one outside the signed 32-bit range reads
// 0, as any other text that is no number.
int code_number(std::string_view token) {
    // strtoll needs a terminated string, which a view does not promise.
    const std::string text(token);
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // ERANGE catches what overflows 64 bits, the comparisons what fits there but not in 32:
    // 4294967296 reads 0.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int>(value);
}

std::string without_leading_blanks(std::string_view token) {
    const std::size_t first = token.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string() : std::string(token.substr(first));
}

}  // namespace

ExitCode parse_exit_code(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find_first_of("=,\r\n", start);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        // Empty pieces are dropped, so in "5==OK" the name is still the second piece.
        if (stop > start) tokens.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    ExitCode code;
    if (!tokens.empty()) code.number = code_number(tokens[0]);
    if (tokens.size() > 1) code.name = without_leading_blanks(tokens[1]);
    // From "3=BAD,one,two" the description is "two"; with two pieces it stays empty.
    if (tokens.size() > 2) code.description = without_leading_blanks(tokens.back());
    return code;
}

}  // namespace morix::report

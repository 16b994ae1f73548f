// The statistics and temperature option pairs: one set of steps, with each
// command's name and value checks.
#include "morix/statsoptions.h"

#include "parser_status.h"

#include "morix/cnamonitoring.h"
#include "morix/hba.h"
#include "morix/hbatemperature.h"
#include "morix/optionstate.h"

#include <cstdio>

namespace {

constexpr int kRefused = MORIX_TOOL_INVALID_OPTION_VALUE;
constexpr int kLogToFileRow = 2;
// Upper bound for the text written through message, so a caller must pass a buffer of at least
// this many bytes.
constexpr std::size_t kMessageSize = morix::cli::kStatusMessageSize;

struct OptionChecks {
    int (*name_check)(const char* name);
    int (*value_check)(int index, uint32_t value, char* message);
};

// Returns the given status unchanged, so callers can refuse in one statement. With a null text
// only bParseErr is raised and the buffer keeps what it held.
int refuse(char* message, const char* text, int status) {
    bParseErr = 1;
    if (message != nullptr && text != nullptr) std::snprintf(message, kMessageSize, "%s", text);
    return status;
}

// The name check turns the option name into a row index, negative when unknown, and the value
// check then judges the number for that row. Nothing is stored here; 0 only means that the pair is
// acceptable.
int parse_option(const OptionChecks& checks, const char* name, const char* valueText, char* message) {
    if (morix::cli::empty_text(name) || morix::cli::empty_text(valueText) || message == nullptr)
        return refuse(message, nullptr, kRefused);
    const int index = checks.name_check(name);
    if (index < 0) return refuse(message, "Invalid/unsupported option!", kRefused);
    // This row skips the number steps, so its value may be text that is not decimal, though it
    // still has to be non-empty.
    if (index == kLogToFileRow) return 0;
    const auto value = morix::cli::decimal_value(valueText);
    if (!value) return refuse(message, "Invalid/unsupported input!", kRefused);
    // The check's own status is returned, but anything it wrote to message is replaced by the
    // general text.
    if (const int status = checks.value_check(index, *value, message); status != 0)
        return refuse(message, "Invalid/unsupported input!", status);
    return 0;
}

constexpr OptionChecks kHbaStatistics{ValidateHBAStatisticsParamName, ValidateHBAStatisticsParamValue};
constexpr OptionChecks kCnaStatistics{ValidateCNAStatisticsParamName, ValidateCNAStatisticsParamValue};
constexpr OptionChecks kBoardTemperature{ValidateGetTemperatureParamName, ValidateGetTemperatureParamValue};

}  // namespace

extern "C" {

int ParseHBAStatisticsParameters(const char* name, const char* valueText, char* message) {
    return parse_option(kHbaStatistics, name, valueText, message);
}

int ParseCNAStatisticsParameters(const char* name, const char* valueText, char* message) {
    return parse_option(kCnaStatistics, name, valueText, message);
}

int ParseHBAGetBoardTempParameters(const char* name, const char* valueText, char* message) {
    return parse_option(kBoardTemperature, name, valueText, message);
}

}  // extern "C"

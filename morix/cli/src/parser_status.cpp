/*
 * Records why a command line was refused and reads the parser's words and numbers. The refuse
 * functions write g_statusMsg, set bParseErr and hand back the caller's status, so a handler can
 * refuse in one return statement; set_status writes the text alone. The text is shown later, and
 * only if bParseErr is set.
 */
#include "parser_status.h"

#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include <cstdarg>
#include <cstdio>

namespace morix::cli {

char g_statusMsg[kStatusMessageSize] = "";

void set_status(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_statusMsg, sizeof g_statusMsg, format, args);
    va_end(args);
}

int refuse(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted here again because variable arguments cannot be passed on to set_status.
    std::vsnprintf(g_statusMsg, sizeof g_statusMsg, format, args);
    va_end(args);
    bParseErr = 1;
    return status;
}

int refuse_naming(int status, const char* argument) {
    return refuse(status, "Unsupported command line option '%s'!", argument != nullptr ? argument : "");
}

int refuse_unsupported(int status) { return refuse(status, "%s", "Unsupported command line option!"); }

int refuse_unrecognised() { return refuse_unsupported(MORIX_CLI_UNRECOGNISED); }

int refuse_without_text(int status) {
    // Emptied so that an earlier text is not shown for this refusal.
    g_statusMsg[0] = '\0';
    bParseErr = 1;
    return status;
}

int refuse_missing_input() { return refuse(MORIX_CLI_MISSING_INPUT, "%s", "Option requires additional input(s)!"); }

int refuse_all_adapters() {
    return refuse(MORIX_TOOL_BAD_WWN_TEXT, "%s", "Please specify the HBA instance or WWPN number!");
}

void show_refusal(const char* text) {
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(1, text, 0, 1, 1);
    else
        zefxPrint("%s\n", text);
}

void show_status_if_refused() {
    if (bParseErr != 0) show_refusal(g_statusMsg);
}

bool same_word(const char* a, const char* b) { return striscmp(a, b) == 0; }

bool empty_text(const char* text) { return text == nullptr || *text == '\0'; }

std::optional<std::uint32_t> decimal_value(const char* text) {
    const int value = CheckNumber(text);
    // CheckNumber signals a refused text by a negative result, so 0 stays a valid number.
    if (value < 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint16_t> decimal_at_most(const char* text, std::uint32_t limit) {
    const std::optional<std::uint32_t> value = decimal_value(text);
    // The limit must not exceed 65535, or the cast would cut the value. For a LUN, "65534" passes
    // and "65535" gives none.
    if (!value || *value > limit) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace morix::cli

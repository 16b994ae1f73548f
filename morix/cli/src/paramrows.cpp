/*
 * Judges numbers against a table of parameter rules and runs the shared parse of a name and value
 * pair. The parse calls the functions held in its PairParser in a fixed order: the name check
 * yields an index, the value check judges the number for that index, and the store runs only when
 * both passed.
 */
#include "paramrows.h"

#include "morix/logmessage.h"
#include "morix/optionstate.h"

#include <string>

namespace morix::cli {

namespace {

int refused() {
    bParseErr = 1;
    return -1;
}

}  // namespace

int check_value(std::span<const ParamRule> rules, int index, std::uint32_t value, const char* other) {
    const ParamRule* rule = rule_at(rules, index);
    if (rule == nullptr) {
        set_status("%s", other);
        return -1;
    }
    if (rule->rule.accepts(value)) return 0;
    // Without a refusal text the status message keeps its earlier content.
    if (rule->refusal != nullptr) set_status("%s", rule->refusal);
    return -1;
}

int parse_pair(const PairParser& parser, const char* name, const char* valueText) {
    // Tested before the first log line, which prints the name with "%s".
    if (empty_text(name) || empty_text(valueText)) return refused();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s=%s", parser.routine, parser.name_label, name);
    const int index = parser.name_check(name);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s - paramIndex=%d", parser.routine, parser.name_check_label, index);
    if (index < 0) return refused();
    // The checks work on a copy; the caller's text stays as typed.
    const std::string copy(valueText);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: paramValue=%s", parser.routine, copy.c_str());
    const std::optional<std::uint32_t> value = decimal_value(copy.c_str());
    if (!value) return refused();
    const int result = parser.value_check(index, *value);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s returned %d", parser.routine, parser.value_check_label, result);
    // The value check need not set bParseErr itself; check_value, for one, does not.
    if (result != 0)
        bParseErr = 1;
    else
        parser.store(name, static_cast<std::int32_t>(*value));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %d", parser.routine, result);
    return result;
}

}  // namespace morix::cli

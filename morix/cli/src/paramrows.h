// What the command line's parameter tables share: a row is named by its
// long name or its alias, and a value rule accepts a range or a list of
// numbers.
#pragma once

#include "parser_status.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace morix::cli {

// Rows of the parameter tables: an Alias and a Name text, and a Value.
template <class Row>
bool names_row(const Row& row, const char* name) {
    return same_word(row.Name, name) || same_word(row.Alias, name);
}

// The first row (in table order) that the name names, or null.
template <class Row>
Row* first_named(std::span<Row> rows, const char* name) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return names_row(row, name); });
    return found == rows.end() ? nullptr : &*found;
}

// The values a parameter accepts: every number from `low` to `high`, or,
// when `listed` is not empty, exactly those.
struct ValueRule {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::span<const std::uint32_t> listed{};

    constexpr bool accepts(std::uint32_t value) const {
        if (!listed.empty()) return std::find(listed.begin(), listed.end(), value) != listed.end();
        return value >= low && value <= high;
    }
};

constexpr ValueRule up_to(std::uint32_t high) { return ValueRule{0, high, {}}; }
constexpr ValueRule from_to(std::uint32_t low, std::uint32_t high) { return ValueRule{low, high, {}}; }
constexpr ValueRule one_of(std::span<const std::uint32_t> values) { return ValueRule{0, 0, values}; }
inline constexpr ValueRule kBinary = up_to(1);
// A parameter that no value passes.
inline constexpr ValueRule kNoValue = from_to(1, 0);

// A parameter's rule and the text its refusal writes (null: none).
struct ParamRule {
    ValueRule rule;
    const char* refusal;
};

// The parameter at `index` of a rule table, or null outside it.
inline const ParamRule* rule_at(std::span<const ParamRule> rules, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= rules.size()) return nullptr;
    return &rules[static_cast<std::size_t>(index)];
}

// Checks a value against a rule table: 0, or -1 with the rule's refusal
// text, or with `other` for an index outside the table.
int check_value(std::span<const ParamRule> rules, int index, std::uint32_t value, const char* other);

}  // namespace morix::cli

namespace morix::cli {

// The shared steps of the converged tables' pair parsers: the name check,
// a decimal value, the value check and the store, each logged under the
// parser's own name.
struct PairParser {
    const char* routine;           // the parser's name, heading its log lines
    const char* name_label;        // how its log lines call the name
    const char* name_check_label;  // how they call the name check
    const char* value_check_label; // how they call the value check
    int (*name_check)(const char* name);
    int (*value_check)(int index, std::uint32_t value);
    void (*store)(const char* name, std::int32_t value);
};

// 0, or -1 with bParseErr set.
int parse_pair(const PairParser& parser, const char* name, const char* valueText);

}  // namespace morix::cli

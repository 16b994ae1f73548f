// The test broker's values: what a client sends and what the broker keeps
// of what a provider gave, independent of any CMPI object (a path or an
// instance inside a value is a deep copy). Text forms for the query tool:
// a value parsed from its CIM type and text, and printed back.
#pragma once

#include "cmpi/cmpift.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmpitest {

struct Path;
struct Instance;

struct DateTime {
    std::uint64_t microseconds = 0;  // since 1970-01-01 UTC, or of the interval
    bool interval = false;
    bool operator==(const DateTime&) const = default;
};

struct Value {
    CMPIType type = CMPI_null;
    bool null = true;
    std::uint64_t bits = 0;  // integers (two's complement), boolean, char16
    double real = 0;         // real32 and real64
    std::string text;        // string (given as string or chars)
    DateTime date_time;
    std::vector<Value> elements;  // arrays: each of the element type
    std::shared_ptr<const Path> path;
    std::shared_ptr<const Instance> instance;

    static Value null_of(CMPIType type);
    static Value boolean(bool value);
    static Value char16(std::uint16_t value);
    // An unsigned or signed integer of one of the integer types, cut to its width.
    static Value integer(CMPIType type, std::uint64_t bits);
    static Value uint32(std::uint32_t value) { return integer(CMPI_uint32, value); }
    static Value real_of(CMPIType type, double value);
    static Value string(std::string value);
    static Value date_time_of(DateTime value);
    static Value reference(Path path);
    static Value embedded(Instance instance);
    static Value array(CMPIType element_type, std::vector<Value> elements);

    bool is_array() const { return (type & CMPI_ARRAY) != 0; }
    CMPIType element_type() const { return static_cast<CMPIType>(type & ~CMPI_ARRAY); }
    // The integer as signed (sign-extended from its width) or unsigned.
    std::int64_t as_signed() const;
    std::uint64_t as_unsigned() const { return bits; }
    bool operator==(const Value& other) const;
};

// CIM names (of classes, properties, keys, methods) compare ignoring case.
bool same_name(std::string_view a, std::string_view b);

struct NamedValue {
    std::string name;
    Value value;
};

// Case-insensitive lookup in a list of named values.
const Value* find_value(const std::vector<NamedValue>& values, std::string_view name);
// Replaces the value of that name, or appends it.
void put_value(std::vector<NamedValue>& values, std::string_view name, Value value);

struct Path {
    std::string name_space;
    std::string host;
    std::string class_name;
    std::vector<NamedValue> keys;
    const Value* key(std::string_view name) const { return find_value(keys, name); }
    bool operator==(const Path& other) const;
};

struct Instance {
    Path path;
    std::vector<NamedValue> properties;
    const Value* property(std::string_view name) const { return find_value(properties, name); }
};

// ---- Types and texts ----

// The MOF name of a type ("uint32", "string", "datetime", "uint16[]",
// "ref"), or "" for codes that have none.
std::string type_name(CMPIType type);
// The type of a MOF name, arrays written "type[]"; nullopt when unknown.
std::optional<CMPIType> type_of(std::string_view name);

// A value of `type` from its text: integers in decimal (or 0x hex),
// booleans "true"/"false", reals, strings as they are, date-times in the CIM
// form, arrays as comma-separated elements. nullopt when the text does not
// fit the type.
std::optional<Value> parse_value(CMPIType type, std::string_view text);
// The text of a value: strings in double quotes, null as "NULL", arrays in
// braces, paths in their CIM form.
std::string format_value(const Value& value);
// A path in its CIM form: //host/namespace:Class.key="value",...
std::string format_path(const Path& path);

// CIM date-time texts: "yyyymmddhhmmss.mmmmmmsutc" (s is + or -, utc the
// minutes east of UTC) and "ddddddddhhmmss.mmmmmm:000" for intervals.
std::optional<DateTime> parse_date_time(std::string_view text);
std::string format_date_time(const DateTime& value);

}  // namespace cmpitest

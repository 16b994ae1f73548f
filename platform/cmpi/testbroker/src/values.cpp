/*
 * Builds, compares, parses and prints typed CIM values, and does the same for the object paths and
 * date-times they can hold. A table of types steers both directions: parsing and printing look up
 * a row by type code, and a non-zero width there sends the value down the integer path. Integers
 * of either sign are kept as unsigned bit patterns cut to their width, and the sign is restored
 * when they are read. Printing is mutually recursive, because a path's keys are values and a value
 * can be a reference to another path. Date-times are held as microseconds, either a length of time
 * or a UTC moment since 1970, and are converted from and to 25-character text.
 */
#include "cmpitest/values.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace cmpitest {
namespace {

// One row per CIM type with a MOF name: its code and, for integers, its
// width and sign.
struct TypeRow {
    const char* name;
    CMPIType code;
    unsigned bits;  // integer width; 0 for the others
    bool is_signed;
};

constexpr std::array<TypeRow, 17> kTypes{{
    {"boolean", CMPI_boolean, 0, false},
    {"char16", CMPI_char16, 0, false},
    {"real32", CMPI_real32, 0, false},
    {"real64", CMPI_real64, 0, false},
    {"uint8", CMPI_uint8, 8, false},
    {"uint16", CMPI_uint16, 16, false},
    {"uint32", CMPI_uint32, 32, false},
    {"uint64", CMPI_uint64, 64, false},
    {"sint8", CMPI_sint8, 8, true},
    {"sint16", CMPI_sint16, 16, true},
    {"sint32", CMPI_sint32, 32, true},
    {"sint64", CMPI_sint64, 64, true},
    {"string", CMPI_string, 0, false},
    {"datetime", CMPI_dateTime, 0, false},
    {"ref", CMPI_ref, 0, false},
    {"instance", CMPI_instance, 0, false},
    {"chars", CMPI_chars, 0, false},
}};

// Matches scalar codes only: a code with the CMPI_ARRAY bit set finds no row, so callers strip
// that bit first when they want the element type. The result points into the static table and
// stays valid for the whole run.
const TypeRow* row_of(CMPIType code) {
    for (const TypeRow& row : kTypes)
        if (row.code == code) return &row;
    return nullptr;
}

// Shifting a 64-bit number by 64 is undefined in C++, so full width gets its own branch. For 8
// bits the result is 0xFF.
std::uint64_t width_mask(unsigned bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

// ---- Civil dates (proleptic Gregorian), days since 1970-01-01 ----

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, which puts the leap day last in
    // the year, so the day-of-year sum needs no leap test.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero; taking off 399 first makes it round down for negative years,
    // which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March to July and August to December each span 153 days, so this gives the days before a
    // month counted from March. For 1970-01-01, m + 9 is 10 and doy is 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 is the day number of 1970-01-01 on this scale.
    // That date gives era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of days_from_civil, with the same eras and years that start in March. Day 0 gives era 4,
// doe 135080, yoe 369, doy 306 and mp 10, which becomes 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days passed so far before dividing by 365; without these corrections the
    // last days of long cycles would spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted in the previous year, so the year moves up by one again.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month must already be known to lie in 1 to 12, since it indexes the table.
    // parse_date_time checks that earlier in the same condition.
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The digits of text[at, at + count) as a number, or nullopt.
std::optional<std::uint64_t> digits(std::string_view text, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    // There is no bounds check here: the caller must make sure that at + count lies within text.
    // Signs, blanks and the asterisks of wildcard date-times are refused like any other non-digit.
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

constexpr std::uint64_t kMicrosPerSecond = 1'000'000;
constexpr std::size_t kDateTimeLength = 25;

// Accepts an optional sign, then decimal or 0x hexadecimal digits, and returns the bit pattern cut
// to the given width. The number is read as a magnitude and range-checked before the sign is
// applied, so "0xFF" is 255 and does not fit a sint8.
std::optional<std::uint64_t> parse_integer(std::string_view text, bool is_signed, unsigned bits) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars stops at the first character it cannot use, so the end must be compared to refuse
    // "12abc". A bare "0x" fails here too: it is too short for the prefix test, and decimal
    // reading stops at the x.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!is_signed) {
        if (negative || (magnitude & ~width_mask(bits)) != 0) return std::nullopt;
        return magnitude;
    }
    // The negative side reaches one further than the positive. For 8 bits the limit is 128: "-128"
    // passes and is stored as 0x80, while "128" is refused.
    const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // |min|; max is limit - 1
    if (magnitude > (negative ? limit : limit - 1)) return std::nullopt;
    const std::uint64_t value = negative ? ~magnitude + 1 : magnitude;
    return value & width_mask(bits);
}

// Reads one element. Array types find no row and are refused, as are references and instances,
// which have no text form here.
std::optional<Value> parse_scalar(CMPIType type, std::string_view text) {
    const TypeRow* row = row_of(type);
    if (row == nullptr) return std::nullopt;
    if (row->bits != 0) {
        const auto bits = parse_integer(text, row->is_signed, row->bits);
        if (!bits) return std::nullopt;
        return Value::integer(type, *bits);
    }
    switch (type) {
    case CMPI_boolean:
        if (same_name(text, "true")) return Value::boolean(true);
        if (same_name(text, "false")) return Value::boolean(false);
        return std::nullopt;
    case CMPI_char16: {
        // The number form is tried first, so "7" means code 7 and not the digit character. A
        // single character that is no number, such as "A", stands for its own byte value.
        const auto bits = parse_integer(text, false, 16);
        if (bits) return Value::char16(static_cast<std::uint16_t>(*bits));
        if (text.size() == 1) return Value::char16(static_cast<unsigned char>(text[0]));
        return std::nullopt;
    }
    case CMPI_real32:
    case CMPI_real64: {
        // strtod needs a terminating NUL, which a string_view does not promise. Empty text is
        // tested separately because strtod would stop at its start, which is also its end, and
        // yield 0.
        const std::string copy(text);
        char* end = nullptr;
        const double value = std::strtod(copy.c_str(), &end);
        if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
        return Value::real_of(type, value);
    }
    case CMPI_string:
    // Both string types produce a value whose type is CMPI_string.
    case CMPI_chars: return Value::string(std::string(text));
    case CMPI_dateTime: {
        const auto value = parse_date_time(text);
        if (!value) return std::nullopt;
        return Value::date_time_of(*value);
    }
    default: return std::nullopt;
    }
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Quotes and backslashes are escaped so that the closing quote stays unambiguous, also
        // when a quoted path is itself quoted inside another path.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string format_keys(const std::vector<NamedValue>& keys) {
    std::string out;
    for (const NamedValue& key : keys) {
        if (!out.empty()) out += ",";
        out += key.name + "=" + format_value(key.value);
    }
    return out;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
    // Equal lengths are required first, which keeps the bounded comparison inside both views, as
    // neither has to end in NUL.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ---- Values ----

Value Value::null_of(CMPIType type) {
    Value v;
    v.type = type;
    return v;
}

Value Value::boolean(bool value) {
    Value v = null_of(CMPI_boolean);
    v.null = false;
    v.bits = value ? 1 : 0;
    return v;
}

Value Value::char16(std::uint16_t value) {
    Value v = null_of(CMPI_char16);
    v.null = false;
    v.bits = value;
    return v;
}

Value Value::integer(CMPIType type, std::uint64_t bits) {
    Value v = null_of(type);
    v.null = false;
    const TypeRow* row = row_of(type);
    // Cutting to the type's width keeps the high bits zero, which as_signed and the bitwise
    // comparison in operator== rely on.
    v.bits = row == nullptr ? bits : bits & width_mask(row->bits);
    return v;
}

Value Value::real_of(CMPIType type, double value) {
    Value v = null_of(type);
    v.null = false;
    // Rounding through float makes a real32 hold just what 32 bits can, so 0.1 becomes about
    // 0.10000000149 and equals the same number received as a float.
    v.real = type == CMPI_real32 ? static_cast<double>(static_cast<float>(value)) : value;
    return v;
}

Value Value::string(std::string value) {
    Value v = null_of(CMPI_string);
    v.null = false;
    v.text = std::move(value);
    return v;
}

Value Value::date_time_of(DateTime value) {
    Value v = null_of(CMPI_dateTime);
    v.null = false;
    v.date_time = value;
    return v;
}

Value Value::reference(Path path) {
    Value v = null_of(CMPI_ref);
    v.null = false;
    // Paths contain values and values contain paths, so the path sits behind a pointer. Copies of
    // the value share it, and const keeps one holder from changing it for the others.
    v.path = std::make_shared<const Path>(std::move(path));
    return v;
}

Value Value::embedded(Instance instance) {
    Value v = null_of(CMPI_instance);
    v.null = false;
    v.instance = std::make_shared<const Instance>(std::move(instance));
    return v;
}

Value Value::array(CMPIType element_type, std::vector<Value> elements) {
    Value v = null_of(static_cast<CMPIType>(element_type | CMPI_ARRAY));
    v.null = false;
    v.elements = std::move(elements);
    return v;
}

// Types without an integer width are read as full 64-bit numbers.
std::int64_t Value::as_signed() const {
    const TypeRow* row = row_of(type);
    const unsigned width = row == nullptr || row->bits == 0 ? 64 : row->bits;
    if (width == 64) return static_cast<std::int64_t>(bits);
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    // Flipping the sign bit and then subtracting it extends the sign to 64 bits. For sint8, 0xFF
    // becomes 0x7F, and 0x7F - 0x80 is -1; 0x05 becomes 0x85 and returns to 5. This holds only if
    // no bits above the width are set.
    return static_cast<std::int64_t>((bits ^ sign) - sign);
}

// There is no conversion between types: a uint8 5 differs from a uint16 5. Two nulls of the same
// type are equal.
bool Value::operator==(const Value& other) const {
    if (type != other.type || null != other.null) return false;
    if (null) return true;
    if (is_array()) return elements == other.elements;
    switch (type) {
    case CMPI_real32:
    case CMPI_real64: return real == other.real;
    case CMPI_string: return text == other.text;
    case CMPI_dateTime: return date_time == other.date_time;
    case CMPI_ref: return path && other.path && *path == *other.path;
    // Instances are compared by their paths alone, so differing properties do not make them
    // unequal.
    case CMPI_instance: return instance && other.instance && instance->path == other.instance->path;
    default: return bits == other.bits;
    }
}

const Value* find_value(const std::vector<NamedValue>& values, std::string_view name) {
    for (const NamedValue& entry : values)
        if (same_name(entry.name, name)) return &entry.value;
    return nullptr;
}

// An existing entry keeps its position and the spelling of its name; only its value is replaced. A
// new name goes to the end.
void put_value(std::vector<NamedValue>& values, std::string_view name, Value value) {
    for (NamedValue& entry : values) {
        if (same_name(entry.name, name)) {
            entry.value = std::move(value);
            return;
        }
    }
    values.push_back({std::string(name), std::move(value)});
}

bool Path::operator==(const Path& other) const {
    // The host takes no part in the comparison. Class names ignore case, whereas namespaces must
    // match exactly.
    if (!same_name(class_name, other.class_name) || name_space != other.name_space || keys.size() != other.keys.size())
        return false;
    for (const NamedValue& key : keys) {
        // Keys are looked up by name, so their order does not matter.
        const Value* theirs = other.key(key.name);
        if (theirs == nullptr || !(*theirs == key.value)) return false;
    }
    return true;
}

// ---- Types and texts ----

std::string type_name(CMPIType type) {
    const TypeRow* row = row_of(static_cast<CMPIType>(type & ~CMPI_ARRAY));
    if (row == nullptr) return "";
    return std::string(row->name) + ((type & CMPI_ARRAY) != 0 ? "[]" : "");
}

std::optional<CMPIType> type_of(std::string_view name) {
    CMPIType array = 0;
    if (name.size() > 2 && name.substr(name.size() - 2) == "[]") {
        array = CMPI_ARRAY;
        name.remove_suffix(2);
    }
    for (const TypeRow& row : kTypes)
        if (same_name(row.name, name) && row.code != CMPI_chars) return static_cast<CMPIType>(row.code | array);
    return std::nullopt;
}

// An array is read as comma-separated elements, with no escape for a comma inside a string and no
// trimming of blanks. One bad element fails the whole array.
std::optional<Value> parse_value(CMPIType type, std::string_view text) {
    if ((type & CMPI_ARRAY) == 0) return parse_scalar(type, text);
    const auto element = static_cast<CMPIType>(type & ~CMPI_ARRAY);
    std::vector<Value> elements;
    // Empty text gives an empty array, and a single trailing comma adds no element: "1,2," yields
    // two.
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        auto value = parse_scalar(element, text.substr(0, comma));
        if (!value) return std::nullopt;
        elements.push_back(std::move(*value));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return Value::array(element, std::move(elements));
}

// Meant for reading rather than for feeding back to parse_value: strings gain quotes, and arrays
// gain braces.
std::string format_value(const Value& value) {
    if (value.null) return "NULL";
    if (value.is_array()) {
        std::string out = "{";
        for (std::size_t i = 0; i < value.elements.size(); ++i)
            out += (i == 0 ? "" : ", ") + format_value(value.elements[i]);
        return out + "}";
    }
    const TypeRow* row = row_of(value.type);
    if (row != nullptr && row->bits != 0)
        return row->is_signed ? std::to_string(value.as_signed()) : std::to_string(value.bits);
    switch (value.type) {
    case CMPI_boolean: return value.bits != 0 ? "true" : "false";
    case CMPI_char16: return std::to_string(value.bits);
    case CMPI_real32:
    case CMPI_real64: {
        char text[40];
        // Seventeen significant digits are enough to tell any two doubles apart.
        std::snprintf(text, sizeof text, "%.17g", value.real);
        return text;
    }
    case CMPI_string: return quoted(value.text);
    case CMPI_dateTime: return format_date_time(value.date_time);
    case CMPI_ref: return value.path ? quoted(format_path(*value.path)) : "NULL";
    case CMPI_instance: return value.instance ? "instance of " + value.instance->path.class_name : "NULL";
    default: return "<type " + std::to_string(value.type) + ">";
    }
}

std::string format_path(const Path& path) {
    std::string out;
    if (!path.host.empty()) out.append("//").append(path.host).append("/");
    if (!path.name_space.empty()) out.append(path.name_space).append(":");
    out.append(path.class_name);
    // Keys appear in stored order, so two equal paths can print differently. A key that is a
    // reference prints as a quoted path, with its inner quotes escaped.
    if (!path.keys.empty()) out.append(".").append(format_keys(path.keys));
    return out;
}

// ---- Date-times ----

std::optional<DateTime> parse_date_time(std::string_view text) {
    // The exact length is checked before anything is indexed, which makes the fixed positions
    // below valid, including those passed to digits.
    if (text.size() != kDateTimeLength || text[14] != '.') return std::nullopt;
    const auto micros = digits(text, 15, 6);
    if (!micros) return std::nullopt;
    // The character at 21 selects the form: a colon marks an interval of days, hours, minutes and
    // seconds, a sign marks a moment with a UTC offset.
    if (text[21] == ':') {
        const auto days = digits(text, 0, 8);
        const auto hours = digits(text, 8, 2);
        const auto minutes = digits(text, 10, 2);
        const auto seconds = digits(text, 12, 2);
        if (!days || !hours || !minutes || !seconds || text.substr(22) != "000" || *hours > 23 || *minutes > 59 ||
            *seconds > 59)
            return std::nullopt;
        // Eight digits of days come to about 8.64e18 microseconds at most, which fits in 64 bits.
        const std::uint64_t total = ((*days * 24 + *hours) * 60 + *minutes) * 60 + *seconds;
        return DateTime{total * kMicrosPerSecond + *micros, true};
    }
    if (text[21] != '+' && text[21] != '-') return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 4, 2);
    const auto day = digits(text, 6, 2);
    const auto hour = digits(text, 8, 2);
    const auto minute = digits(text, 10, 2);
    const auto second = digits(text, 12, 2);
    const auto offset = digits(text, 22, 3);
    if (!year || !month || !day || !hour || !minute || !second || !offset || *month < 1 || *month > 12 || *day < 1 ||
        *day > days_in_month(static_cast<std::int64_t>(*year), static_cast<unsigned>(*month)) || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    const std::int64_t days =
        days_from_civil(static_cast<std::int64_t>(*year), static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // The offset is in minutes east of UTC and is subtracted to reach UTC: 12:00 with +060 becomes
    // 11:00. A second of 60 is accepted above and simply carries into the next minute.
    const std::int64_t east = (text[21] == '+' ? 1 : -1) * static_cast<std::int64_t>(*offset) * 60;
    const std::int64_t seconds =
        ((days * 24 + static_cast<std::int64_t>(*hour)) * 60 + static_cast<std::int64_t>(*minute)) * 60 +
        static_cast<std::int64_t>(*second) - east;
    // The count is unsigned, so moments before 1970 in UTC are refused. 1970-01-01 00:30 with +060
    // gives 1800 - 3600 and fails.
    if (seconds < 0) return std::nullopt;
    return DateTime{static_cast<std::uint64_t>(seconds) * kMicrosPerSecond + *micros, false};
}

std::string format_date_time(const DateTime& value) {
    char text[64];
    std::uint64_t micros = value.microseconds % kMicrosPerSecond;
    std::uint64_t seconds = value.microseconds / kMicrosPerSecond;
    if (value.interval) {
        const std::uint64_t s = seconds % 60, m = seconds / 60 % 60, h = seconds / 3600 % 24;
        // Keeps the day field to eight digits so the text stays 25 characters long; a larger count
        // wraps around.
        const std::uint64_t d = seconds / 86400 % 100000000;
        std::snprintf(text, sizeof text, "%08llu%02llu%02llu%02llu.%06llu:000", static_cast<unsigned long long>(d),
                      static_cast<unsigned long long>(h), static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s), static_cast<unsigned long long>(micros));
        return text;
    }
    // Years beyond 9999 do not fit the form: the latest it can show.
    constexpr std::uint64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z
    if (seconds > kLastSecond) {
        seconds = kLastSecond;
        micros = kMicrosPerSecond - 1;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(static_cast<std::int64_t>(seconds / 86400), y, m, d);
    const std::uint64_t rest = seconds % 86400;
    // Moments are written in UTC, so the offset they were parsed with does not come back: 12:00
    // with +060 prints as 11:00 with +000.
    std::snprintf(text, sizeof text, "%04lld%02u%02u%02llu%02llu%02llu.%06llu+000", static_cast<long long>(y), m, d,
                  static_cast<unsigned long long>(rest / 3600), static_cast<unsigned long long>(rest / 60 % 60),
                  static_cast<unsigned long long>(rest % 60), static_cast<unsigned long long>(micros));
    return text;
}

}  // namespace cmpitest

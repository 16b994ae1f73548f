// The line writer every XML report of the engine goes through. A line is
// formatted from its printf-style text, with each text argument (%s, %c)
// escaped so that no value can close a tag, open an element or forge an
// attribute, and handed to the console sink as finished text: one
// zefxPrint("%s\n", line) call per line, never re-read as a format. Lines
// are written whole; values are bounded by the fields they come from.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morix::xml {

// `text` as XML character data or attribute value: & < > " as entities,
// tab, line feed and carriage return as character references, other bytes
// below 0x20 as '?' (XML 1.0 has no form for them), everything else (the
// apostrophe and the ISO-8859-1 bytes 0x7F-0xFF included) as it is.
std::string escaped(std::string_view text);

// The text of a fixed-width field: up to its first zero byte, at most
// `width` bytes (a full field has no terminator).
std::string_view field_text(const char* field, std::size_t width);
inline std::string_view field_text(const std::uint8_t* field, std::size_t width) {
    return field_text(reinterpret_cast<const char*>(field), width);
}
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
    return field_text(field, N);
}
template <std::size_t N>
std::string_view field_text(const std::uint8_t (&field)[N]) {
    return field_text(field, N);
}

// One line formatted from `format`: numbers keep their printf conversions;
// every %s and %c argument is escaped (a %s argument is read no further
// than its precision, and a null one reads "(null)"). %n is refused.
std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_line(const char* format, va_list args);

// Formats one line as format_line does and writes it to the sink.
void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes an already formatted line (markup whose values were escaped).
void write_line(std::string_view text);

// World-wide names: morix::colon_wwn (morix/utils.h). A 24-bit FC port
// identifier (3 bytes) as "%02x:%02x:%02x".
std::string port_id_text(const std::uint8_t* port_id);

// The lines of one element whose attributes stand one per line. XML takes
// an attribute once per element, so an attribute given again is written
// once, at its first place, with the values of all its occurrences joined
// by ", " in the order given. Lines without attribute keep their places.
class AttributeLines {
public:
    // `format` holds one "%s", where the (unescaped) value goes.
    void attribute(std::string_view name, std::string_view format, std::string_view value);
    // A finished line (format it with format_line).
    void text(std::string line);
    bool has(std::string_view name) const;
    void write() const;

private:
    struct Entry {
        std::string name;  // empty: a finished line in `prefix`
        std::string prefix;
        std::string suffix;
        std::string values;
    };
    std::vector<Entry> entries_;
};

}  // namespace morix::xml

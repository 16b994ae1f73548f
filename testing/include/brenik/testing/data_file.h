// Data files in the template line syntax, written by tests: numeric fields
// ("[0-FFh] Name = 12"), character fields ("[\"8\"] Name = \"text\""),
// comments and any other line, laid from byte 0 in order. A test builds one
// good file and each case changes one line of it (a value, a whole line, a
// line removed or put before another), so that a case shows what it is
// about and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brenik::testing {

class DataFile {
public:
    // How numeric fields write their range maximum and their value:
    // hexadecimal (the maximum with a trailing "h", the value in hexadecimal
    // digits, as the flash tables' and configuration areas' files do) or
    // decimal (as the NVRAM definition files do).
    enum class Radix { hexadecimal, decimal };

    explicit DataFile(Radix radix = Radix::hexadecimal, std::string line_end = "\n");

    // A numeric field of `width` bits (0-64), its range 0 to 2^width - 1.
    DataFile& num(unsigned width, const std::string& name, std::uint64_t value);
    // A numeric field whose range and value are written as given ("0-FFh",
    // "5 - 100", "1234h"); it counts `width` bits for the offsets below.
    DataFile& num(const std::string& range, unsigned width, const std::string& name, const std::string& value);
    // A character field of `size` bytes holding `text` (any length: a text
    // of another length is what some cases are about), or `size` letters.
    DataFile& chars(unsigned size, const std::string& name, const std::string& text);
    DataFile& chars(unsigned size, const std::string& name);
    // "; " and the text.
    DataFile& comment(std::string_view text);
    // A line exactly as given (it may hold NUL bytes); it counts no bytes.
    DataFile& line(std::string text);
    // A line of `length` characters (its end not counted) that begins with
    // `start` and goes on with 'x'.
    DataFile& long_line(std::size_t length, std::string_view start = "; ");
    // One-byte fields "Reserved (byte n)" holding 0 up to `byte`.
    DataFile& to(std::size_t byte);
    // The last line without its line end.
    DataFile& without_final_line_end();

    // One line changed, found by its field name (the first field so named);
    // a name no field has throws std::invalid_argument.
    DataFile& set(std::string_view name, std::uint64_t value);
    DataFile& set_value(std::string_view name, const std::string& value);  // written as given
    DataFile& set_text(std::string_view name, const std::string& text);    // a character field's text
    DataFile& replace(std::string_view name, std::string line);            // the whole line, as given
    DataFile& remove(std::string_view name);
    DataFile& insert_before(std::string_view name, std::string line);

    bool has(std::string_view name) const;
    // Where a field begins, counting the widths and sizes of the fields
    // before it (exact where fields begin on byte boundaries).
    std::size_t offset_of(std::string_view name) const;
    std::size_t bit_offset_of(std::string_view name) const;
    // The bytes the fields cover, a partly used last byte counted.
    std::size_t bytes() const;

    std::string text() const;
    // The text written to `path` (its folder made); returns the path.
    std::string write(const std::string& path) const;

private:
    enum class Kind { numeric, character, other };
    struct Line {
        Kind kind;
        std::string name;
        std::string range;  // numeric: inside the brackets
        std::uint64_t bits;
        std::string value;  // numeric: the value text; character: the text
        std::string raw;    // other: the line
    };

    std::string render(const Line& line) const;
    std::string number(std::uint64_t value) const;
    std::vector<Line>::iterator find(std::string_view name);
    std::vector<Line>::const_iterator find(std::string_view name) const;
    std::uint64_t total_bits() const;

    Radix radix_;
    std::string line_end_;
    bool final_line_end_ = true;
    std::vector<Line> lines_;
};

}  // namespace brenik::testing

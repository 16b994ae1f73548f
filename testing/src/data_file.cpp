/*
 * Builds the text of a data file for tests as a list of lines, each of which keeps its width in
 * bits. The adding methods append lines in file order, the editing methods find a field by its
 * name, and text() or write() renders the result. Offsets and sizes are summed from the widths on
 * each call, so they follow every edit. Comments and raw lines have width 0 and move nothing.
 */
#include "brenik/testing/data_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace brenik::testing {

DataFile::DataFile(Radix radix, std::string line_end) : radix_(radix), line_end_(std::move(line_end)) {}

std::string DataFile::number(std::uint64_t value) const {
    char text[32];
    std::snprintf(text, sizeof text, radix_ == Radix::hexadecimal ? "%llX" : "%llu",
                  static_cast<unsigned long long>(value));
    return text;
}

DataFile& DataFile::num(unsigned width, const std::string& name, std::uint64_t value) {
    if (width > 64) throw std::invalid_argument("a numeric field of more than 64 bits");
    // A shift by 64 would be undefined, so the full width has its own case. Width 8 gives 255, and
    // so the range 0-255, or 0-FFh in hexadecimal.
    const std::uint64_t max = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    const std::string range = "0-" + number(max) + (radix_ == Radix::hexadecimal ? "h" : "");
    return num(range, width, name, number(value));
}

DataFile& DataFile::num(const std::string& range, unsigned width, const std::string& name, const std::string& value) {
    // Range, width and value are stored as given and not compared, so a test can write a line that
    // contradicts itself.
    lines_.push_back({Kind::numeric, name, range, width, value, {}});
    return *this;
}

DataFile& DataFile::chars(unsigned size, const std::string& name, const std::string& text) {
    // The size comes in bytes and is kept in bits. The text is neither padded nor cut to that
    // size.
    lines_.push_back({Kind::character, name, {}, std::uint64_t{8} * size, text, {}});
    return *this;
}

DataFile& DataFile::chars(unsigned size, const std::string& name) { return chars(size, name, std::string(size, 'c')); }

DataFile& DataFile::comment(std::string_view text) { return line("; " + std::string(text)); }

DataFile& DataFile::line(std::string text) {
    lines_.push_back({Kind::other, {}, {}, 0, {}, std::move(text)});
    return *this;
}

DataFile& DataFile::long_line(std::size_t length, std::string_view start) {
    std::string text(start.substr(0, length));
    // Pads with x up to the length, which does not count the line end: length 5 and start "ab"
    // give "abxxx". A longer start was already cut above.
    text.resize(length, 'x');
    return line(std::move(text));
}

DataFile& DataFile::to(std::size_t byte) {
    // With 3 bytes so far, to(5) adds the reserved bytes 3 and 4. A file already that long gets
    // nothing.
    for (std::uint64_t bits = total_bits(); bits / 8 < byte; bits += 8)
        num(8, "Reserved (byte " + std::to_string(bits / 8) + ")", 0);
    return *this;
}

DataFile& DataFile::without_final_line_end() {
    final_line_end_ = false;
    return *this;
}

namespace {

// The first field so named; a name no field has is the test's own mistake.
template <class Lines>
auto field_named(Lines& lines, std::string_view name) {
    // Lines without a name are skipped, so looking up an empty name throws instead of finding a
    // comment.
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (!it->name.empty() && it->name == name) return it;
    throw std::invalid_argument("the data file has no field \"" + std::string(name) + "\"");
}

}  // namespace

std::vector<DataFile::Line>::iterator DataFile::find(std::string_view name) { return field_named(lines_, name); }

std::vector<DataFile::Line>::const_iterator DataFile::find(std::string_view name) const {
    return field_named(lines_, name);
}

DataFile& DataFile::set(std::string_view name, std::uint64_t value) { return set_value(name, number(value)); }

DataFile& DataFile::set_value(std::string_view name, const std::string& value) {
    // Only the value changes; the range stays, so the new value may lie outside it.
    const auto it = find(name);
    if (it->kind != Kind::numeric) throw std::invalid_argument("\"" + std::string(name) + "\" is not numeric");
    it->value = value;
    return *this;
}

DataFile& DataFile::set_text(std::string_view name, const std::string& text) {
    const auto it = find(name);
    if (it->kind != Kind::character)
        throw std::invalid_argument("\"" + std::string(name) + "\" is not a character field");
    it->value = text;
    return *this;
}

// The new line has no name and no width: the fields after it move forward by the old field's bits,
// and the old name can no longer be found.
DataFile& DataFile::replace(std::string_view name, std::string line) {
    *find(name) = {Kind::other, {}, {}, 0, {}, std::move(line)};
    return *this;
}

DataFile& DataFile::remove(std::string_view name) {
    lines_.erase(find(name));
    return *this;
}

// The inserted line is raw text of width 0, so no offset changes.
DataFile& DataFile::insert_before(std::string_view name, std::string line) {
    lines_.insert(find(name), {Kind::other, {}, {}, 0, {}, std::move(line)});
    return *this;
}

bool DataFile::has(std::string_view name) const {
    for (const Line& l : lines_)
        if (!l.name.empty() && l.name == name) return true;
    return false;
}

std::size_t DataFile::bit_offset_of(std::string_view name) const {
    const auto field = find(name);
    std::uint64_t bits = 0;
    for (auto it = lines_.begin(); it != field; ++it) bits += it->bits;
    return static_cast<std::size_t>(bits);
}

// Rounds down to the byte that holds the field's first bit: bit offset 12 gives byte 1.
std::size_t DataFile::offset_of(std::string_view name) const { return bit_offset_of(name) / 8; }

std::uint64_t DataFile::total_bits() const {
    std::uint64_t bits = 0;
    for (const Line& l : lines_) bits += l.bits;
    return bits;
}

// Rounds up, so a last byte that is only partly filled counts: 12 bits are 2 bytes.
std::size_t DataFile::bytes() const { return static_cast<std::size_t>((total_bits() + 7) / 8); }

std::string DataFile::render(const Line& line) const {
    switch (line.kind) {
    case Kind::numeric: return "[" + line.range + "] " + line.name + " = " + line.value;
    case Kind::character:
        return "[\"" + std::to_string(line.bits / 8) + "\"] " + line.name + " = \"" + line.value + "\"";
    case Kind::other: break;
    }
    return line.raw;
}

std::string DataFile::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += render(lines_[i]);
        if (final_line_end_ || i + 1 < lines_.size()) out += line_end_;
    }
    return out;
}

std::string DataFile::write(const std::string& path) const {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, so there is no folder to create.
    if (!folder.empty()) std::filesystem::create_directories(folder);
    const std::string body = text();
    // Binary mode keeps the chosen line end as it is on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    // A file that did not open shows here too, since its stream stays failed through the write.
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace brenik::testing

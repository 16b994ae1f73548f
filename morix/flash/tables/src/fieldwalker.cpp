// The field walker shared by every reader and writer of the table text form.
#include "fieldwalker.h"

#include "brenik/byteorder.h"

#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morix::tables {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit_of(char c, unsigned base) {
    if (c >= '0' && c <= '9') return true;
    if (base != 16) return false;
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Leading decimal digits, wrapping at 32 bits as the hexadecimal reading
// does.
std::uint32_t leading_decimal(const char* text, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    return value;
}

// A decimal value read the way hexToDec reads a hexadecimal one: blanks
// inside skipped, any other character makes it 0.
std::uint32_t whole_decimal(const std::string& text) {
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c < '0' || c > '9') return 0;
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

// Each thread has its own set of slots, so two threads converting at once do not disturb each
// other. Within a thread, the next type_line or convert_value call on the same slot overwrites the
// result. A reader that still needs the bytes must copy them out first, as access_settings does.
SlotState& state_of(Slot slot) {
    thread_local std::array<SlotState, static_cast<std::size_t>(Slot::count)> states{};
    return states[static_cast<std::size_t>(slot)];
}

// The newline stays in `line`. A last line without one is still returned as a line, and `end`
// comes only when nothing at all was read.
LineRead read_line(std::FILE* file, std::string& line) {
    line.clear();
    if (file == nullptr) return LineRead::error;
    bool too_long = false;
    for (int c; (c = std::getc(file)) != EOF;) {
        if (!too_long) {
            line.push_back(static_cast<char>(c));
            // Storing stops here but reading goes on to the newline, so the next call starts at a
            // fresh line rather than in the middle of this one.
            if (line.size() > kMaxLineLen) too_long = true;
        }
        if (c == '\n') break;
    }
    if (std::ferror(file)) return LineRead::error;
    if (too_long) return LineRead::too_long;
    return line.empty() ? LineRead::end : LineRead::line;
}

// The number goes up before the read, so after a failed read `at.number` names the line that
// failed. `at.read` keeps the text as read, while `at.line` is the copy type_line strips in place;
// `at.index` therefore counts in `at.line` only.
LineRead next_typed_line(std::FILE* file, const Dialect& dialect, TypedLine& at,
                         const std::function<void(unsigned)>& on_untyped) {
    for (;;) {
        ++at.number;
        const LineRead read = read_line(file, at.read);
        if (read != LineRead::line) return read;
        at.line.assign(at.read.begin(), at.read.end());
        at.line.push_back('\0');
        at.index = type_line(dialect, at.line.data());
        at.type = state_of(dialect.slot).type_word;
        if ((at.type & kTypeUnknown) == 0 && (at.type & (kTypeChar | kTypeNum)) != 0) return LineRead::line;
        // Comment lines and lines that are too short are skipped silently. The callback hears only
        // of lines long enough to be a field but without a '['.
        if ((at.type & kTypeUnknown) == 0 && on_untyped) on_untyped(at.number);
    }
}

char* strip_indent(char* line) {
    if (line == nullptr) return nullptr;
    std::size_t skip = 0;
    while (is_blank(line[skip])) ++skip;
    // The extra byte moves the terminator along with the text.
    if (skip > 0) std::memmove(line, line + skip, std::strlen(line + skip) + 1);
    return line;
}

char* strip_indent_cut(char* line) {
    if (strip_indent(line) == nullptr) return nullptr;
    if (std::strlen(line) > kExportedLineChars) line[kExportedLineChars] = '\0';
    return line;
}

int index_of(const char* line, char ch, int start) {
    if (line == nullptr || start < 0) return -1;
    const std::size_t length = std::strlen(line);
    // Refusing a start at or past the terminator keeps strchr inside the string.
    if (static_cast<std::size_t>(start) >= length) return -1;
    const char* found = std::strchr(line + start, ch);
    return found == nullptr ? -1 : static_cast<int>(found - line);
}

// Leaves the keyword bit and the value kind in the slot's type word, and returns the index of the
// first non-blank after '[', where num_width and char_size begin. The line is changed: its indent
// is removed. A return of 0 means no field was found, though a keyword bit may still be set.
int type_line(const Dialect& dialect, char* line) {
    SlotState& st = state_of(dialect.slot);
    st.type_word = 0;
    if (line == nullptr) {
        st.type_word = kTypeUnknown;
        return 0;
    }
    strip_indent(line);
    if (line[0] == ';' || std::strlen(line) < kMinLineLen) {
        st.type_word = kTypeUnknown;
        return 0;
    }
    for (std::size_t i = 0; i < dialect.keyword_count; ++i) {
        const Keyword& kw = dialect.keywords[i];
        const bool found =
            dialect.keywords_any_case ? strnistr(line, kw.text, 0) != nullptr : std::strstr(line, kw.text) != nullptr;
        if (found) {
            st.type_word |= kw.bit;
            // The first match in table order wins, so a keyword whose text contains another's must
            // stand before it in the dialect's table.
            break;
        }
    }
    const int open = index_of(line, '[', 0);
    if (open < 0) return 0;
    int at = open + 1;
    while (is_blank(line[at])) ++at;
    st.type_word |= line[at] == '"' ? kTypeChar : kTypeNum;
    return at;
}

std::uint32_t prefix_number(const char* text, std::size_t length) {
    if (text == nullptr) return 0;
    if (std::memchr(text, 'h', length) != nullptr) {
        // The 'h' is taken to be the last of the `length` characters: "FFh" with length 3 hands
        // "FF" to hexToDec and gives 255.
        const std::string digits(text, length - 1);
        return hexToDec(digits.c_str());
    }
    return leading_decimal(text, length);
}

// The width is the number of bits the range's maximum needs, not a size written in the line: "[0 -
// 255]" gives 8 and "[0 - FFFh]" gives 12. A maximum of 0, or no '-', gives 0, which
// access_settings treats as a field that takes no place.
int num_width(const char* line, int index) {
    if (line == nullptr) return 0;
    const int minus = index_of(line, '-', index < 0 ? 0 : index);
    if (minus < 0) return 0;
    int from = minus + 1;
    while (is_blank(line[from])) ++from;
    const int close = index_of(line, ']', from);
    const std::size_t length = close < 0 ? std::strlen(line + from) : static_cast<std::size_t>(close - from);
    std::uint32_t maximum = prefix_number(line + from, length);
    int width = 0;
    for (; maximum != 0; maximum >>= 1) ++width;
    return width;
}

int char_size(const char* line, int index) {
    if (line == nullptr || index < 0 || static_cast<std::size_t>(index) >= std::strlen(line)) return 0;
    int at = index + (line[index] == '"' ? 1 : 0);
    while (is_blank(line[at])) ++at;
    // Far larger sizes than any reader takes are held at a value still
    // refused, not wrapped into an accepted one.
    long size = 0;
    // Clamping at each digit rather than at the end also keeps the multiplication from
    // overflowing, however many digits follow.
    for (; line[at] >= '0' && line[at] <= '9'; ++at) size = std::min<long>(size * 10 + (line[at] - '0'), 1L << 24);
    return static_cast<int>(size);
}

// The text starts after the third quote, the first two being those around the size: in ["4"] =
// "ABCD" the four letters are copied. If the length differs from `size`, `out` stays untouched,
// and no terminator is ever written, so the caller must clear the buffer first.
void char_text(const char* line, int size, char* out) {
    if (line == nullptr || out == nullptr || size < 0) return;
    const char* quote = line;
    for (int n = 0; n < 3; ++n) {
        quote = std::strchr(quote, '"');
        if (quote == nullptr) return;
        ++quote;
    }
    const char* end = std::strchr(quote, '"');
    if (end == nullptr) return;
    if (end - quote == size) std::memcpy(out, quote, static_cast<std::size_t>(size));
}

std::string value_text(const char* line, unsigned base) {
    if (line == nullptr) return {};
    const char* eq = std::strchr(line, '=');
    if (eq == nullptr) return {};
    ++eq;
    while (is_blank(*eq)) ++eq;
    std::string text(eq);
    while (!text.empty() && !is_digit_of(text.back(), base)) text.pop_back();
    return text;
}

// Packs fields narrower than a byte together, lowest bits first. A 4-bit value 5 gives one byte
// 0x05 with bits_used 4; the caller keeps its offset and passes that byte back as `pending`. A
// following 4-bit value 0xA then gives (0xA << 4) | 5 = 0xA5 with bits_used 0, and the byte is
// complete.
std::uint32_t convert_value(const Dialect& dialect, const char* line, int width, std::uint8_t pending,
                            std::uint32_t bits_used) {
    SlotState& st = state_of(dialect.slot);
    st.value_size = 0;
    st.bits_used = bits_used;
    if (width < 0) width = 0;
    // A carry is what one byte holds, and the bytes must fit the slot: the
    // exported converters take both from their callers.
    if (bits_used >= 8 || static_cast<std::uint32_t>(width) >= (kMaxCharField - 1) * 8u) return kConversionError;
    std::uint32_t whole = static_cast<std::uint32_t>(width) / 8u;
    std::uint32_t rest = static_cast<std::uint32_t>(width) % 8u;
    const std::string text = value_text(line, dialect.value_base);
    if (text.empty()) return kConversionError;
    std::uint32_t value = dialect.value_base == 16 ? hexToDec(text.c_str()) : whole_decimal(text);
    if (bits_used > 0) {
        value = (value << bits_used) | pending;
        rest += bits_used;
        if (rest >= 8) {
            rest -= 8;
            ++whole;
        }
    }
    // A partly filled last byte is counted too, which is why callers advance by count - 1 while
    // bits_used is above 0. The width limit above allows at most kMaxCharField - 2 whole bytes, so
    // with the carry and a partial byte the count never passes kMaxCharField.
    const std::uint32_t count = whole + (rest > 0 ? 1u : 0u);
    // Lowest byte first; bytes past the fourth come out as 0.
    for (std::uint32_t i = 0; i < count; ++i) {
        st.value[i] = static_cast<std::uint8_t>(value & 0xFFu);
        value >>= 8;
    }
    st.value_size = count;
    st.bits_used = rest;
    return count;
}

// Keeps `bit` within 0 to 7 for non-negative steps: from bit 6, a step of 1 byte and 5 bits makes
// 11 bits, so the byte moves by 2 and the bit becomes 3.
void advance(Cursor& cursor, std::int32_t bytes, std::int32_t bits) {
    const std::int32_t total = cursor.bit + bits;
    cursor.byte += bytes + total / 8;
    cursor.bit = total % 8;
}

std::int32_t byte_at(const Cursor& cursor, std::int32_t k) { return cursor.byte + (k + cursor.bit) / 8; }

std::int32_t bit_in_byte(const Cursor& cursor, std::int32_t k) { return (cursor.bit + k) % 8; }

int field_bit(const std::uint8_t* image, const Cursor& cursor, std::int32_t k, int order) {
    const std::uint8_t byte = image[byte_at(cursor, k)];
    const std::int32_t pos = bit_in_byte(cursor, k);
    // Order 1 counts from the lowest bit, any other order from the highest: position 0 is mask
    // 0x01 or 0x80.
    return order == 1 ? (byte >> pos) & 1 : (byte >> (7 - pos)) & 1;
}

// Reads lowest bits first and returns at most the low 32 bits of the field. With the cursor at bit
// 4 and the bytes 0x50 0x0A, a one-byte field takes 5 from the first byte and 0xA from the second,
// giving 0xA5. The bounds are the caller's to check, for instance with field_end.
std::uint32_t read_field(const std::uint8_t* image, const Cursor& cursor, std::int32_t bytes, std::int32_t bits) {
    std::uint32_t value = 0;
    if (bits == 0 && cursor.bit == 0) {
        for (std::int32_t i = std::min<std::int32_t>(bytes, 4); i-- > 0;) value = (value << 8) | image[cursor.byte + i];
        return value;
    }
    const std::int32_t top = std::min<std::int32_t>(bytes * 8 + bits, 32);
    for (std::int32_t k = top; k-- > 0;)
        value = (value << 1) | static_cast<std::uint32_t>(field_bit(image, cursor, k, 1));
    return value;
}

void write_field(std::uint8_t* image, std::uint32_t value, const Cursor& cursor, std::int32_t bytes,
                 std::int32_t bits) {
    for (std::int32_t k = bytes * 8 + bits; k-- > 0;) {
        // Only the low eight bits of `value` are stored and the field's higher bits are cleared;
        // bits outside the field keep their state. The test on k also keeps the shift below the
        // width of `value`.
        const bool set = k < 8 && ((value >> k) & 1u) != 0;
        std::uint8_t& byte = image[byte_at(cursor, k)];
        const auto mask = static_cast<std::uint8_t>(1u << bit_in_byte(cursor, k));
        byte = set ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
    }
}

// Gives the index one past the last byte the field touches: byte 10, bit 6 and a size of 1 byte
// and 3 bits end at 10 + 24 / 8 = 13. The 64-bit sum lets a caller compare a huge size with the
// image size without wrapping.
std::int64_t field_end(const Cursor& cursor, std::int32_t bytes, std::int32_t bits) {
    return static_cast<std::int64_t>(cursor.byte) +
           (static_cast<std::int64_t>(cursor.bit) + static_cast<std::int64_t>(bytes) * 8 + bits + 7) / 8;
}

std::uint32_t refuse(std::uint32_t status, const char* fn, const char* path, unsigned line, const char* reason,
                     RefusalLog how) {
    const char* shown = path == nullptr ? "(null)" : path;
    if (how == RefusalLog::debug)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s line %u: %s (status %u)", fn, shown, line, reason, status);
    else
        LogError(__FILE__, __LINE__, "%s: %s line %u: %s (status %u)", fn, shown, line, reason, status);
    return status;
}

// Any result other than too_long is reported as a read error, so callers must deal with `end`
// before coming here.
std::uint32_t refuse_unread_line(LineRead read, const char* fn, const char* path, unsigned line, RefusalLog how) {
    return read == LineRead::too_long ? refuse(15, fn, path, line, "line longer than 4096 bytes", how)
                                      : refuse(2, fn, path, line, "read error", how);
}

// The result added to the summed words gives 0 in `width` bytes: a single 16-bit word 0x1234 gives
// 0xEDCC. Words are little-endian, and bytes past the image count as 0. The last word is taken
// whole even where it crosses `end`.
std::uint32_t word_sum_complement(const std::uint8_t* image, std::uint32_t image_size, std::uint32_t from,
                                  std::uint32_t end, unsigned width) {
    std::uint32_t sum = 0;
    for (std::uint32_t at = from; at < end; at += width) {
        std::uint32_t word = 0;
        for (unsigned i = width; i-- > 0;)
            word = (word << 8) | (static_cast<std::uint64_t>(at) + i < image_size ? image[at + i] : 0u);
        sum += word;
    }
    return width == 2 ? static_cast<std::uint16_t>(0u - sum) : 0u - sum;
}

void store_combined_checksums(std::uint8_t* image, std::uint32_t image_size, std::uint32_t board_at,
                              std::uint32_t serdes_at, std::uint32_t serdes_start, std::uint32_t end) {
    // Each checksum place is zeroed before its part is summed, so that the old checksum does not
    // enter the new one. The board part runs from 0 to serdes_start and the serdes part from there
    // to `end`. The caller must have checked that four bytes fit at both places, as
    // access_settings does.
    std::memset(image + board_at, 0, 4);
    brenik::le::store32(image + board_at, word_sum_complement(image, image_size, 0, serdes_start, 4));
    std::memset(image + serdes_at, 0, 4);
    brenik::le::store32(image + serdes_at, word_sum_complement(image, image_size, serdes_start, end, 4));
}

}  // namespace morix::tables

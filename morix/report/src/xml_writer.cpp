// The XML line writer: a printf-style formatter that escapes its text
// arguments, the sink hand-over and the attribute-line assembly.
#include "xml_writer.h"

#include "morix/print.h"
#include "utils_internal.h"

#include <cstdio>
#include <cstring>

namespace morix::xml {
namespace {

// Stands between the values of a repeated attribute. It holds no character that escaped() changes,
// so joining before escaping in write() leaves it as it is.
constexpr std::string_view kJoin = ", ";

// The printf length modifiers a conversion may carry.
enum class Length { none, hh, h, l, ll, j, z, t, L };

// One parsed conversion. vformat_line fills it from the format and from any '*' arguments, and
// single_format turns it back into text. An absent width or precision stays -1, because 0 is a
// real value: "%.0f" differs from "%f".
struct Spec {
    std::string flags;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    Length length = Length::none;
    char conversion = 0;
};

// A leading '0' counts as a flag, so "%08x" gives the flag "0" and the width 8. The terminating
// zero byte is no flag, which stops the caller's loop at the end of the format.
bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Moves `p` past the digits it reads and returns 0 when there are none, so the precision of "%.f"
// becomes 0, as in printf.
int read_number(const char*& p) {
    int n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    return n;
}

// Moves `p` past the modifier and leaves it on the conversion letter. A second 'h' or 'l' is
// looked for before settling on the short form, so "%lld" gives ll and not l followed by a stray
// 'l'.
Length read_length(const char*& p) {
    switch (*p) {
    case 'h':
        ++p;
        if (*p == 'h') {
            ++p;
            return Length::hh;
        }
        return Length::h;
    case 'l':
        ++p;
        if (*p == 'l') {
            ++p;
            return Length::ll;
        }
        return Length::l;
    case 'j': ++p; return Length::j;
    case 'z': ++p; return Length::z;
    case 't': ++p; return Length::t;
    case 'L': ++p; return Length::L;
    default: return Length::none;
    }
}

// The reverse of read_length. The rebuilt format must name the same length as the argument type
// that vformat_line fetched, or snprintf would misread the value.
const char* length_text(Length l) {
    switch (l) {
    case Length::hh: return "hh";
    case Length::h: return "h";
    case Length::l: return "l";
    case Length::ll: return "ll";
    case Length::j: return "j";
    case Length::z: return "z";
    case Length::t: return "t";
    case Length::L: return "L";
    case Length::none: break;
    }
    return "";
}

// The conversion alone, widths and precisions as numbers, for snprintf.
std::string single_format(const Spec& s) {
    // Example: "%*.*f" with the arguments -8 and -1 was parsed to the flag "-", width 8 and
    // precision -1, which gives "%-8f". A negative precision is left out, since printf treats it
    // as not given.
    std::string f = "%" + s.flags;
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) f.append(1, '.').append(std::to_string(s.precision));
    f += length_text(s.length);
    f += s.conversion;
    return f;
}

// T must be the promoted type that the conversion and length in `s` expect, because snprintf takes
// the value through its own variable arguments.
template <class T>
void append_number(std::string& out, const Spec& s, T value) {
    const std::string f = single_format(s);
    char buffer[128];
    // snprintf returns the full length without the terminator, even when the buffer is too small.
    // A result of 127 bytes still fits; one of 128 is formatted again into a string of 129, whose
    // last byte is then cut off.
    const int n = std::snprintf(buffer, sizeof buffer, f.c_str(), value);
    // A failed conversion adds nothing to the line.
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    out += big;
}

// A text argument, escaped, then padded to the width on the asked side.
void append_text(std::string& out, const Spec& s, std::string_view text) {
    const std::string value = escaped(text);
    // The width counts escaped bytes: "a<b" becomes "a&lt;b", six bytes, so "%6s" adds no space.
    // The comparison before the subtraction keeps the unsigned difference from wrapping. Of the
    // flags only '-' matters here.
    const std::size_t width = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
    const std::size_t pad = value.size() < width ? width - value.size() : 0;
    const bool left = s.flags.find('-') != std::string::npos;
    if (!left) out.append(pad, ' ');
    out += value;
    if (left) out.append(pad, ' ');
}

// The result points into the caller's text and is still unescaped. A null text with a precision
// from 0 to 5 gives nothing rather than a cut "(null)".
std::string_view string_argument(const char* text, int precision) {
    if (text == nullptr) return precision >= 0 && precision < 6 ? std::string_view{} : std::string_view{"(null)"};
    // With a precision, strnlen reads no more than that many bytes, so a text of that length needs
    // no terminator.
    const std::size_t n = precision >= 0 ? strnlen(text, static_cast<std::size_t>(precision)) : std::strlen(text);
    return {text, n};
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the source, so the '&' of an entity just written is not escaped again. A
    // second call on the result would turn "&lt;" into "&amp;lt;", so a value must be escaped once
    // only.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // A parser turns a raw tab or line break inside an attribute value into a space; the
        // character reference keeps it.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        // Without the cast, bytes from 0x80 on would be negative where char is signed, and each
        // would become '?'.
        default: out += static_cast<unsigned char>(c) < 0x20 ? '?' : c; break;
        }
    }
    return out;
}

// The view refers to the field itself, so the field must outlive it. The text is not escaped yet.
std::string_view field_text(const char* field, std::size_t width) {
    if (field == nullptr) return {};
    return {field, strnlen(field, width)};
}

// Literal text of the format is copied unescaped, since it is the markup. Arguments are taken from
// `args` in printf order: width, precision, value. The caller still has to call va_end.
std::string vformat_line(const char* format, va_list args) {
    std::string out;
    if (format == nullptr) return out;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        Spec s;
        while (is_flag(*p)) s.flags += *p++;
        if (*p == '*') {
            ++p;
            s.width = va_arg(args, int);
            // A negative width argument means left-justified in printf: -8 becomes the flag '-'
            // and the width 8.
            if (s.width < 0) {
                s.flags += '-';
                s.width = -s.width;
            }
        } else if (*p >= '0' && *p <= '9') {
            s.width = read_number(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                s.precision = va_arg(args, int);
            } else {
                s.precision = read_number(p);
            }
        }
        s.length = read_length(p);
        s.conversion = *p;
        // If the format ends inside a conversion, `p` stays on the terminator so that the loop
        // ends there.
        if (*p != '\0') ++p;
        switch (s.conversion) {
        // The precision limits the source bytes before escaping: "%.3s" with "a<bc" gives
        // "a&lt;b".
        case 's': append_text(out, s, string_argument(va_arg(args, const char*), s.precision)); break;
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            append_text(out, s, std::string_view(&c, 1));
            break;
        }
        case 'd':
        case 'i':
            // hh and h fall to the default because such arguments arrive promoted to int; the
            // rebuilt format keeps the modifier, so snprintf narrows the value.
            switch (s.length) {
            case Length::l: append_number(out, s, va_arg(args, long)); break;
            case Length::ll: append_number(out, s, va_arg(args, long long)); break;
            case Length::j: append_number(out, s, va_arg(args, intmax_t)); break;
            case Length::z: append_number(out, s, va_arg(args, std::size_t)); break;
            case Length::t: append_number(out, s, va_arg(args, std::ptrdiff_t)); break;
            default: append_number(out, s, va_arg(args, int)); break;
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            switch (s.length) {
            case Length::l: append_number(out, s, va_arg(args, unsigned long)); break;
            case Length::ll: append_number(out, s, va_arg(args, unsigned long long)); break;
            case Length::j: append_number(out, s, va_arg(args, uintmax_t)); break;
            case Length::z: append_number(out, s, va_arg(args, std::size_t)); break;
            case Length::t: append_number(out, s, va_arg(args, std::ptrdiff_t)); break;
            default: append_number(out, s, va_arg(args, unsigned)); break;
            }
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A float argument arrives as double, so only L needs another type.
            if (s.length == Length::L)
                append_number(out, s, va_arg(args, long double));
            else
                append_number(out, s, va_arg(args, double));
            break;
        case 'p': append_number(out, s, va_arg(args, void*)); break;
        default:
            // %n and unknown conversions write nothing and take no argument.
            break;
        }
    }
    return out;
}

std::string format_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_line(format, args);
    va_end(args);
    return text;
}

// The copy supplies the zero terminator that "%s" needs and a string_view need not have.
void write_line(std::string_view text) {
    const std::string whole(text);
    zefxPrint("%s\n", whole.c_str());
}

void line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat_line(format, args);
    va_end(args);
    write_line(text);
}

// The characters are copied into the returned string within this statement, so it does not depend
// on the life of what colon_port_id returned.
std::string port_id_text(const std::uint8_t* port_id) { return morix::colon_port_id(port_id).data(); }

// The name must not be empty, since write() takes an empty name as the mark of a finished line.
// For a repeated name the first format stays in force and the later one is ignored.
void AttributeLines::attribute(std::string_view name, std::string_view format, std::string_view value) {
    for (Entry& e : entries_) {
        if (!e.name.empty() && e.name == name) {
            e.values.append(kJoin);
            e.values.append(value);
            return;
        }
    }
    // The format is split around "%s": `Speed="%s" />` gives the prefix `Speed="` and the suffix
    // `" />`. Values are kept raw until write() escapes them.
    const std::size_t at = format.find("%s");
    Entry e{std::string(name), std::string(format.substr(0, at)), {}, std::string(value)};
    if (at != std::string_view::npos) e.suffix = std::string(format.substr(at + 2));
    entries_.push_back(std::move(e));
}

void AttributeLines::text(std::string line) { entries_.push_back(Entry{{}, std::move(line), {}, {}}); }

bool AttributeLines::has(std::string_view name) const {
    for (const Entry& e : entries_)
        if (!e.name.empty() && e.name == name) return true;
    return false;
}

// Escapes the joined values once and leaves prefix and suffix as markup. The entries are kept, so
// a second call writes the same lines again.
void AttributeLines::write() const {
    for (const Entry& e : entries_) {
        if (e.name.empty())
            write_line(e.prefix);
        else
            write_line(e.prefix + escaped(e.values) + e.suffix);
    }
}

}  // namespace morix::xml

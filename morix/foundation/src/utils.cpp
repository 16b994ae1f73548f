// Text and number helpers of the tool engine.
#include "utils_internal.h"

#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "coreutil_internal.h"
#include "morix/logmessage.h"

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Model texts of one OEM's blade adapters that carry the 2 Gb chip
// designation, and that designation. Cleaned model texts live in 32-byte
// fields, so the suffix is only added when the result still fits one.
struct OemModelSuffix {
    std::string_view model;
    std::string_view suffix;
};
constexpr std::array kOemBladeModels{
    OemModelSuffix{"BKB2340", "-2312"},
    OemModelSuffix{"BKB2342", "-2312"},
    OemModelSuffix{"BKB2344", "-2312"},
};
constexpr std::size_t kModelFieldSize = 32;

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Gives -1 for a character that is no hex digit, the terminator included; the parsing loops below
// rely on this to stop at the end of the text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint8_t pair_value(const char* p) { return static_cast<std::uint8_t>(hex_value(p[0]) * 16 + hex_value(p[1])); }

// atoi without undefined behaviour on out-of-range texts (same result as the
// C library's: strtol, then narrowed).
int c_atoi(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// Parses `pairs` hexadecimal pairs, with one-character separators between
// them when `separated`. Returns 0, or the position of the bad separator
// (>0), or -1 for a bad digit.
struct PairParse {
    int bad_separator = -1;  // index of a bad separator character, or -1
    bool bad_digit = false;
};

// Pair i starts at i * stride, and its separator is the character before it, at index i * 3 - 1.
// The callers check the text length first, which keeps the reads inside the text: 8 pairs need 16
// characters, or 23 with separators. On a failure the bytes parsed so far are already in out.
PairParse parse_pairs(const char* text, unsigned char* out, int pairs, bool separated, std::string_view separators) {
    PairParse result;
    const int stride = separated ? 3 : 2;
    for (int i = 0; i < pairs; ++i) {
        const char* pair = text + i * stride;
        if (separated && i > 0 && separators.find(pair[-1]) == std::string_view::npos) {
            result.bad_separator = i * stride - 1;
            return result;
        }
        if (!is_hex(pair[0]) || !is_hex(pair[1])) {
            result.bad_digit = true;
            return result;
        }
        out[i] = pair_value(pair);
    }
    return result;
}

// Writes never overtake reads, so output may be the same buffer as input; it needs as many bytes
// as input with its terminator. Null or empty input gives -1 and leaves output unwritten.
template <typename Keep>
int clean_copy(const char* input, char* output, Keep keep) {
    if (input == nullptr || output == nullptr || *input == '\0') return -1;
    char* out = output;
    for (const char* p = input; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Only the very first character is dropped for being white space; later white space is up
        // to keep. With keep_text, two leading blanks become one.
        if (p == input && std::isspace(c)) continue;
        if (keep(c)) *out++ = static_cast<char>(c);
    }
    *out = '\0';
    return 0;
}

bool keep_text(unsigned char c) { return std::isalnum(c) || std::isspace(c) || std::ispunct(c); }

// Computes in an unsigned type, where overflow wraps instead of being undefined; the callers turn
// the result into a signed number. "-1F" gives 31, then 0 - 31, which hexToDec2 returns as -31.
// Parsing ends at the first character that is no hex digit, so "0x10" gives 0.
template <typename Accumulator>
Accumulator signed_hex(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    Accumulator value = 0;
    for (int digit; (digit = hex_value(*p)) >= 0; ++p)
        value = static_cast<Accumulator>(value * 16u + static_cast<unsigned>(digit));
    return negative ? static_cast<Accumulator>(0u - value) : value;
}

// Copies `count` characters from `text + start` into `buffer` when they exist.
char* take_into(char* buffer, const char* text, long start, long count) {
    // A count too big for the static buffers of left, right and mid gives nullptr. A range outside
    // the text returns the buffer as the previous call left it.
    if (count < 0 || count >= MORIX_SUBSTRING_BUFFER_SIZE) return nullptr;
    if (text == nullptr || start < 0) return buffer;
    const auto length = static_cast<long>(std::strlen(text));
    if (start > length || count > length - start) return buffer;
    std::memcpy(buffer, text + start, static_cast<std::size_t>(count));
    buffer[count] = '\0';
    return buffer;
}

}  // namespace

extern "C" {

int WWNatoi(const char* text, unsigned char* wwn) {
    if (text == nullptr || wwn == nullptr) return -1;
    const std::size_t length = std::strlen(text);
    // 23 characters are eight pairs with seven separators, 16 are eight pairs alone. wwn needs 8
    // bytes and may be partly written when parsing fails.
    if (length != 23 && length != 16) {
        TUVOLogMessage(kDebug, "WWNatoi: %s is missing characters.", text);
        return MORIX_TOOL_BAD_WWN_TEXT;
    }
    const PairParse parsed = parse_pairs(text, wwn, 8, length == 23, "-:.");
    if (parsed.bad_separator >= 0) {
        TUVOLogMessage(kDebug, "WWNatoi: %s character position %d is not a hyphen.", text, parsed.bad_separator + 1);
        return MORIX_TOOL_BAD_WWN_TEXT;
    }
    if (parsed.bad_digit) {
        TUVOLogMessage(kDebug, "WWNatoi: %s is not in valid hex format.", text);
        return MORIX_TOOL_BAD_WWN_TEXT;
    }
    return 0;
}

int PortIDatoi(const char* text, unsigned char* portId) {
    if (text == nullptr || portId == nullptr) return -1;
    const std::size_t length = std::strlen(text);
    // Three pairs with two separators take 8 characters, six digits alone take 6. Unlike in
    // WWNatoi, a dot is not accepted as separator.
    if (length != 8 && length != 6) {
        TUVOLogMessage(kDebug, "PortIDatoi: %s is invalid!", text);
        return MORIX_TOOL_BAD_PORT_ID_TEXT;
    }
    const PairParse parsed = parse_pairs(text, portId, 3, length == 8, "-:");
    if (parsed.bad_separator >= 0) {
        TUVOLogMessage(kDebug, "PortIDatoi: %s character position %d is not a hyphen.", text, parsed.bad_separator);
        return MORIX_TOOL_BAD_PORT_ID_TEXT;
    }
    if (parsed.bad_digit) {
        TUVOLogMessage(kDebug, "PortIDatoi: %s is not in valid hex format.", text);
        return MORIX_TOOL_BAD_PORT_ID_TEXT;
    }
    return 0;
}

// Accepts decimal digits without sign or blanks, so -1 cannot be a parsed value. Empty text gives
// 0.
int CheckNumber(const char* text) {
    if (text == nullptr) return -1;
    // The whole value or none: a number that does not fit is no number, so
    // that a caller never acts on the wrapped value the user did not type.
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
        const int digit = *p - '0';
        // Tests before multiplying, because signed overflow is undefined. With value 214748364,
        // the digit 7 still passes and gives 2147483647; the digit 8 lowers the limit to 214748363
        // and is refused.
        if (value > (INT32_MAX - digit) / 10) return -1;
        value = value * 10 + digit;
    }
    return value;
}

int CheckLunID(const char* text) { return CheckNumber(text); }

int ValidateBinaryString(const char* text) {
    if (text == nullptr) return -1;
    return std::strspn(text, "01") == std::strlen(text) ? 0 : -1;
}

int bin2dec(const char* text) {
    if (ValidateBinaryString(text) != 0) {
        TUVOLogMessage(kDebug, "Binary should has only 1 and 0!");
        return -1;
    }
    const std::size_t length = std::strlen(text);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t shift = length - 1 - i;
        // Digits beyond the lowest 32 get weight 0, as shifting a 32-bit number by 32 or more is
        // undefined. "101" adds 4 + 0 + 1 = 5. Thirty-two ones give -1, the same as the error
        // result.
        const std::uint32_t weight = shift < 32 ? (1u << shift) : 0u;
        const int digit = text[i] - '0';
        TUVOLogMessage(kDebug, "%d*%d + ", digit, static_cast<int>(weight));
        if (digit != 0) value += weight;
    }
    return static_cast<int>(value);
}

int CheckHexNumber(const char* text) {
    if (text == nullptr) return -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!is_hex(*p)) return -1;
    }
    return 0;
}

// Writes exactly maxLength bytes: the text, then zeros. A text of full length leaves no
// terminator, so output is a fixed-size field and not necessarily a C string.
int ValidateHexInput(const char* text, char* output, int maxLength) {
    if (text == nullptr || output == nullptr || maxLength < 0) return MORIX_UTIL_BAD_HEX;
    if (std::strlen(text) > static_cast<std::size_t>(maxLength)) return MORIX_UTIL_BAD_HEX;
    if (CheckHexNumber(text) != 0) return MORIX_UTIL_BAD_HEX;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        std::string work(static_cast<std::size_t>(maxLength), '\0');
        std::memcpy(work.data(), text, std::strlen(text));
        std::memcpy(output, work.data(), work.size());
        return 0;
    });
}

int FillDataPattern(const char* text, unsigned char* bytes) {
    if (text == nullptr || bytes == nullptr) return -1;
    const std::size_t length = std::strlen(text);
    TUVOLogMessage(kDebug, "User hex string=%s", text);
    TUVOLogMessage(kDebug, "User hex string len=%d", static_cast<int>(length));
    // One '-' anywhere switches to groups of three: "0A-1B" is read at positions 0 and 3 and gives
    // the bytes 0x0A and 0x1B. The character between the pairs is not checked. bytes must hold one
    // byte for each pair.
    const std::size_t step = std::strchr(text, '-') != nullptr ? 3 : 2;
    for (std::size_t i = 0; i < length; i += step) {
        // text[i + 1] is at worst the terminator, which fails the test below.
        if (!is_hex(text[i]) || !is_hex(text[i + 1])) {
            TUVOLogMessage(kDebug, "*** %s is not in valid hex format.", text);
            return -1;
        }
        *bytes++ = pair_value(text + i);
    }
    return 0;
}

int BuildHexStr(const char* text, unsigned char* bytes, int size) {
    if (text == nullptr || bytes == nullptr || size < 0) return -1;
    // Pairwise from the first digit; a last single digit is a byte by itself.
    const char* p = text;
    // "ABC" gives 0xAB and 0x0C. The loop stops at size bytes or at the first character that is no
    // hex digit; bytes after that keep their old content, and the return value does not tell how
    // many were set.
    for (int k = 0; k < size && is_hex(p[0]); ++k) {
        if (is_hex(p[1])) {
            bytes[k] = pair_value(p);
            p += 2;
        } else {
            bytes[k] = static_cast<unsigned char>(hex_value(p[0]));
            break;
        }
    }
    return 0;
}

// Works from the last digit to the first and skips white space: "1 F" gives 15 + 16 = 31. Another
// character makes the whole result 0, unlike in hexToDec2, which keeps what came before it. After
// eight digits the weight wraps to 0, so only the last eight count.
uint32_t hexToDec(const char* text) {
    if (text == nullptr) return 0;
    std::uint32_t value = 0;
    std::uint32_t weight = 1;
    for (std::size_t i = std::strlen(text); i-- > 0;) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        const int digit = hex_value(c);
        if (digit < 0) return 0;
        value += static_cast<std::uint32_t>(digit) * weight;
        weight *= 16;
    }
    return value;
}

int64_t HexToLong(const char* text) { return static_cast<std::int64_t>(signed_hex<std::uint64_t>(text)); }

int32_t hexToDec2(const char* text) { return static_cast<std::int32_t>(signed_hex<std::uint32_t>(text)); }

uint64_t HexToULong(const char* text) {
    if (text == nullptr) {
        TUVOLogMessage(kDebug, "NULL parameter input!");
        return 0;
    }
    std::uint64_t value = 0;
    for (int digit; (digit = hex_value(*text)) >= 0; ++text) value = value * 16 + static_cast<std::uint64_t>(digit);
    return value;
}

uint64_t HexToULong64(const char* text) { return HexToULong(text); }

// A lower-case 'x' anywhere decides the base: "0x10" becomes "010" and is read as hex, 16, while
// "10" is read as decimal, 10. A text of nothing but 'x' gives 0, as does an empty one; null gives
// 0xFFFFFFFF.
uint32_t TrimHexString(const char* text) {
    if (text == nullptr) return static_cast<std::uint32_t>(-1);
    return morix::at_c_boundary<brenik::StatusOutcomes<std::uint32_t, 0xFFFFFFFFu>>([&]() -> std::uint32_t {
        std::string copy;
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p != 'x') copy.push_back(*p);
        }
        const bool had_x = copy.size() != std::strlen(text);
        TUVOLogMessage(kDebug, "TrimHexString: pTemp=%s", copy.c_str());
        TUVOLogMessage(kDebug, "TrimHexString: len=%d maxLen=%d", static_cast<int>(copy.size()),
                       static_cast<int>(std::strlen(text)));
        if (copy.empty()) return 0;
        if (had_x) {
            TUVOLogMessage(kDebug, "TrimHexString: hex");
            return static_cast<std::uint32_t>(HexToLong(copy.c_str()));
        }
        return static_cast<std::uint32_t>(c_atoi(copy.c_str()));
    });
}

int int2hex(uint32_t value, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return -1;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%X", value);
    // strlen counts what was stored, where snprintf would report the length before cutting. 0x1234
    // with size 3 stores "12" and returns 2.
    return static_cast<int>(std::strlen(buffer));
}

// Keeps the low byte only: 300 is 0x12C and gives "2C". buffer needs 3 bytes.
char* DecToHex(int value, char* buffer) {
    if (buffer == nullptr) return nullptr;
    std::snprintf(buffer, 3, "%02X", static_cast<unsigned>(value) & 0xFFu);
    return buffer;
}

char* itoa(int value, char* buffer, int base) {
    if (buffer == nullptr) return nullptr;
    buffer[0] = '\0';
    if (value < 0 || !((base >= 2 && base <= 10) || base == 16)) return buffer;
    constexpr std::string_view digits = "0123456789abcdef";
    char reversed[40];
    std::size_t n = 0;
    auto rest = static_cast<unsigned>(value);
    // The remainders come lowest digit first, so 6 in base 2 gives "011", which the loop below
    // turns into "110". The body runs before the test, so that 0 still yields one digit.
    do {
        reversed[n++] = digits[rest % static_cast<unsigned>(base)];
        rest /= static_cast<unsigned>(base);
    } while (rest != 0);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
    buffer[n] = '\0';
    return buffer;
}

// Returns the address of the terminator, not the start of output, so a further call can append
// there. output needs two bytes for each character plus one: "Az" gives "417A".
char* ConvertAsciiStrToHexStr(char* output, const char* text, int /*length*/, int /*flag*/) {
    if (output == nullptr || text == nullptr) return nullptr;
    constexpr std::string_view digits = "0123456789ABCDEF";
    char* out = output;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        *out++ = digits[c >> 4];
        *out++ = digits[c & 0xF];
    }
    *out = '\0';
    return out;
}

int GetStringWWN(const unsigned char* bytes, char* output, int size) {
    if (bytes == nullptr || output == nullptr || size < 17) return -1;
    for (int i = 0; i < 8; ++i) std::snprintf(output + 2 * i, 3, "%02x", bytes[i]);
    return 16;
}

int GetStringPortID(const unsigned char* bytes, char* output, int size) {
    if (bytes == nullptr || output == nullptr || size < 7) return -1;
    for (int i = 0; i < 3; ++i) std::snprintf(output + 2 * i, 3, "%02x", bytes[i]);
    return 6;
}

float intBitsToFloat(int32_t bits) {
    const auto pattern = static_cast<std::uint32_t>(bits);
    const bool negative = (pattern >> 31) != 0;
    const int exponent = static_cast<int>((pattern >> 23) & 0xFFu);
    const std::uint32_t mantissa = pattern & 0x7FFFFFu;
    if (exponent == 255) return negative ? -3.4028235e38f : 3.4028235e38f;
    // 150 is the exponent bias 127 plus the 23 mantissa bits, since the significand is taken as a
    // whole number. For 0x3FC00000 the exponent is 127 and the significand 12582912, and 12582912
    // * 2^-23 = 1.5.
    float scale = static_cast<float>(std::ldexp(1.0, exponent - 150));
    float significand = static_cast<float>(mantissa + 0x800000u);
    if (exponent == 0) {
        scale *= 2.0f;
        significand = static_cast<float>(mantissa);
    }
    const float value = significand * scale;
    return negative ? -value : value;
}

// Tells equal from different and nothing more: the negative codes give a reason, not a sort order.
// Two empty texts count as different (-2), so CheckFileExtension reports a mismatch for two empty
// extensions.
int striscmp(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return -1;
    if (*a == '\0') return -2;
    if (*b == '\0') return -3;
    if (std::strlen(a) != std::strlen(b)) return -4;
    for (; *a != '\0'; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return -1;
    }
    return 0;
}

char* strnistr(const char* haystack, const char* needle, int n) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    // n is a switch, not a length: nonzero searches case-sensitively through the full texts, zero
    // takes the limited case-blind search.
    if (n != 0) return const_cast<char*>(std::strstr(haystack, needle));
    // The first 255 characters of each, compared without regard to case; an
    // empty needle is found at the start.
    const std::size_t hay_length = ::strnlen(haystack, 255);
    const std::size_t needle_length = ::strnlen(needle, 255);
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    for (std::size_t at = 0; at + needle_length <= hay_length; ++at) {
        std::size_t i = 0;
        while (i < needle_length && lower(haystack[at + i]) == lower(needle[i])) ++i;
        if (i == needle_length) return const_cast<char*>(haystack + at);
    }
    return nullptr;
}

char* strtolower(char* text) {
    if (text == nullptr) return nullptr;
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

char* strtoupper(char* text) {
    if (text == nullptr) return nullptr;
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

char* strtolwr(char* text) {
    if (text == nullptr) return nullptr;
    for (char* p = text; *p != '\0'; ++p) {
        if (std::isupper(static_cast<unsigned char>(*p)))
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return text;
}

void RTrim(char* text) {
    if (text == nullptr) return;
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    text[length] = '\0';
}

void LTrim(char* text) {
    if (text == nullptr) return;
    const std::size_t skip = std::strspn(text, " \t");
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void Trim(char* text) {
    RTrim(text);
    if (text != nullptr && *text != '\0') LTrim(text);
}

char* RTrimBuf(char* text, char c) {
    if (text == nullptr || c == '\0') return text;
    // Trimming stops at one character, so "000" trimmed of '0' becomes "0" and not an empty text.
    std::size_t length = std::strlen(text);
    while (length > 1 && text[length - 1] == c) --length;
    text[length] = '\0';
    return text;
}

// Removes c wherever it occurs, not just at the start: "a-b-c" without '-' becomes "abc". TrimBuf
// therefore leaves no c in the text.
char* LTrimBuf(char* text, char c) {
    if (text == nullptr || c == '\0') return text;
    char* out = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != c) *out++ = *p;
    }
    *out = '\0';
    return text;
}

char* TrimBuf(char* text, char c) { return LTrimBuf(RTrimBuf(text, c), c); }

int CleanStr(const char* input, char* output) { return clean_copy(input, output, keep_text); }

int CleanStr2(const char* input, char* output) { return clean_copy(input, output, keep_text); }

int CleanStr3(const char* input, char* output) {
    return clean_copy(input, output, [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

int CleanDeviceStr(const char* input, char* output) {
    if (input == nullptr || output == nullptr || *input == '\0') return -1;
    // Clears output before input is copied, so unlike with CleanStr the two must be different
    // buffers.
    std::memset(output, 0, std::strlen(input));
    return clean_copy(input, output, [](unsigned char c) {
        return (c < 0x80 && std::isalnum(c)) || std::strchr("./-()", c) != nullptr;
    });
}

// Drops white space everywhere, not only at the end. Then a listed OEM model gets its suffix:
// "BKB2340 " becomes "BKB2340-2312", unless the suffix is already there or the result with its
// terminator would not fit kModelFieldSize.
int StripEndWhiteSpace(const char* input, char* output) {
    const int result = clean_copy(input, output, [](unsigned char c) { return std::isalnum(c) || std::ispunct(c); });
    if (result != 0) return result;
    const std::string_view cleaned(output);
    for (const auto& entry : kOemBladeModels) {
        if (cleaned.find(entry.model) == std::string_view::npos) continue;
        if (cleaned.find(entry.suffix) != std::string_view::npos) break;
        if (cleaned.size() + entry.suffix.size() < kModelFieldSize) {
            std::memcpy(output + cleaned.size(), entry.suffix.data(), entry.suffix.size());
            output[cleaned.size() + entry.suffix.size()] = '\0';
        }
        break;
    }
    return 0;
}

// Takes what follows the last dot: "a.tar.gz" gives "gz". Without a dot the result is nullptr and
// extension an empty string. extension must have room for the rest of the name and must not be the
// same buffer, as it is cleared first.
char* GetFileExtension(const char* name, char* extension) {
    if (extension != nullptr) extension[0] = '\0';
    if (name == nullptr || extension == nullptr) return nullptr;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return nullptr;
    std::strcpy(extension, dot + 1);
    return extension;
}

int CheckFileExtension(const char* a, const char* b) {
    return (a != nullptr && b != nullptr && striscmp(a, b) == 0) ? 0 : MORIX_UTIL_EXT_MISMATCH;
}

int GetFileNameNoExtension(char* name, int size) {
    if (name == nullptr || size < 1) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&] {
        // Reads at most size - 1 characters, so a longer name is cut as well. Only the last
        // extension goes: "fw.v2.bin" becomes "fw.v2".
        std::string work(name, ::strnlen(name, static_cast<std::size_t>(size - 1)));
        const std::size_t dot = work.rfind('.');
        if (dot != std::string::npos) work.resize(dot);
        std::memcpy(name, work.c_str(), work.size() + 1);
        return 0;
    });
}

char* substring(const char* text, int start, int count) {
    if (text == nullptr || start < 0 || count < 0) return nullptr;
    const auto length = static_cast<long>(std::strlen(text));
    if (start > length || count > length - start) return nullptr;
    // The extra byte is not written here, so the terminator depends on CoreZMalloc returning
    // zeroed memory. The caller owns the result.
    auto* copy = static_cast<char*>(CoreZMalloc(static_cast<std::size_t>(count) + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text + start, static_cast<std::size_t>(count));
    return copy;
}

// right, left and mid each have a static buffer of their own: a result lasts until the next call
// of the same function, and two threads must not call it at once. "abcdef" with n = 2 starts at 4
// and gives "ef".
char* right(const char* text, int n) {
    static char buffer[MORIX_SUBSTRING_BUFFER_SIZE];
    const long start = text == nullptr ? -1 : static_cast<long>(std::strlen(text)) - n;
    return take_into(buffer, text, start, n);
}

char* left(const char* text, int n) {
    static char buffer[MORIX_SUBSTRING_BUFFER_SIZE];
    return take_into(buffer, text, 0, n);
}

char* mid(const char* text, int start, int n) {
    static char buffer[MORIX_SUBSTRING_BUFFER_SIZE];
    return take_into(buffer, text, start, n);
}

int StrSafeCat(char* destination, int size, const char* text) {
    if (destination == nullptr || text == nullptr || size <= 0) return -1;
    const auto capacity = static_cast<std::size_t>(size);
    // size is the whole buffer, not the room left. With size 8, "abcde" plus "xyz" holds 5, adds 2
    // and gives "abcdexy"; the cut is not reported. The rest of the buffer is zeroed, which also
    // sets the terminator.
    const std::size_t held = ::strnlen(destination, capacity - 1);
    const std::size_t added = std::min(std::strlen(text), capacity - 1 - held);
    std::memmove(destination + held, text, added);
    std::memset(destination + held + added, 0, capacity - held - added);
    return 0;
}

// Copies only if the text has exactly the given length, and adds no terminator. Otherwise bytes
// keeps its content; the result is 0 in both cases.
int StringToArray(const char* text, int length, unsigned char* bytes) {
    if (text == nullptr || bytes == nullptr) return -1;
    if (length >= 0 && std::strlen(text) == static_cast<std::size_t>(length))
        std::memcpy(bytes, text, static_cast<std::size_t>(length));
    return 0;
}

}  // extern "C"

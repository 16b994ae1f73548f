// The IP address text parser: IPv4 dotted texts (four or sixteen numbers)
// and IPv6 texts into 16 address bytes and a family code, with a validator
// for IPv6 text that explains every refusal in one message. The message
// buffer is per thread, so conversions on two threads keep their own.
#include "ipv6addr.h"

#include "morix/coreutil.h"
#include "morix/logmessage2.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morix::api {
namespace {

// Parses address text in two stages, checking the whole text before converting it.
// cnaIPaddStrToUintWithProtType tries IPv4addStrToUint unless the family is 6, then
// ipv6addr_IsIPv6Address unless it is 4. The latter screens characters, token counts and separator
// patterns, then lets tokenize_ipv6_addr write into bytes it has already zeroed. A refused IPv6
// text yields a code and leaves its message in this buffer, where the next message or conversion
// on the same thread replaces it.
thread_local char error_msg[kIpErrorMessageSize];

// Used both to decide which non-hex characters are allowed and to cut tokens, so a prefix length
// after the slash counts as a token too.
constexpr std::string_view kSeparators = ":./";
constexpr std::size_t kMaxIPv6Text = 127;
// The text must be shorter than this: 255 characters pass, 256 are refused.
constexpr std::size_t kMaxIPv4Text = 256;

constexpr const char* kHeadTokenMessage =
    "Suspected token \"%s\" for IPv6 address string; Maybe problem with mixed notation";
constexpr const char* kTailTokenMessage = "Suspected token \"%s\" for IPv6 address string";
constexpr const char* kExpecting8 = "Suspected number of tokens %d for IPv6 address string; Expecting 8";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Keeps empty pieces, so n separators always give n + 1 pieces and "1..2" gives "1", "" and "2".
// The number parsers then refuse the empty piece. The views point into the text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// The bytes one side of "::" fills: its groups (two bytes each) and, as
// its last piece, a dotted quad (four bytes).
struct Side {
    // Values as numbers; put_groups decides the byte order when they are written.
    std::vector<std::uint16_t> groups;
    std::optional<std::array<std::uint8_t, 4>> quad;
    std::size_t bytes() const { return groups.size() * 2 + (quad ? 4 : 0); }
};

// The side's pieces; false (code and message set) for a bad one.
bool convert_side(std::string_view text, bool head, bool last, Side& side, std::uint32_t& code) {
    // An empty side is valid, as before the "::" in "::1". Without this line, split would return
    // one empty piece and hex_to_bin would refuse it.
    if (text.empty()) return true;
    const std::vector<std::string_view> pieces = split(text, ':');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string piece(pieces[i]);
        if (piece.find('.') != std::string::npos) {
            // A dotted quad ends the text; anywhere else the dots' place is wrong.
            if (!last || i + 1 != pieces.size()) {
                code = 8;
                cna_mksprintf("Suspected location of dots for IPv6 address string");
                return false;
            }
            std::array<std::uint8_t, 4> quad{};
            const std::vector<std::string_view> numbers = split(pieces[i], '.');
            // The bound keeps a piece with more than four numbers from writing past the quad.
            for (std::size_t n = 0; n < numbers.size() && n < quad.size(); ++n) {
                int error = 0;
                quad[n] = dec_to_bin(std::string(numbers[n]).c_str(), &error);
                if (error != 0) {
                    code = error == 2 ? 102 : 101;
                    cna_mksprintf(kTailTokenMessage, std::string(numbers[n]).c_str());
                    return false;
                }
            }
            side.quad = quad;
            continue;
        }
        int error = 0;
        const std::uint16_t group = hex_to_bin(piece.c_str(), &error);
        if (error != 0) {
            code = 101;
            cna_mksprintf(head ? kHeadTokenMessage : kTailTokenMessage, piece.c_str());
            return false;
        }
        side.groups.push_back(group);
    }
    return true;
}

// Writes the high byte first, so 0x2001 becomes 0x20, 0x01. There is no bound here: the caller
// must have made sure the groups fit.
void put_groups(const std::vector<std::uint16_t>& groups, std::uint8_t* at) {
    for (const std::uint16_t g : groups) {
        *at++ = static_cast<std::uint8_t>(g >> 8);
        *at++ = static_cast<std::uint8_t>(g & 0xFF);
    }
}

}  // namespace

// ---- Messages ----

void ipv6addr_init_error_msg() { std::memset(error_msg, 0, sizeof error_msg); }

// The pointer leads to the calling thread's buffer. Its text changes with the next message on that
// thread, so copy it if it must last.
const char* ipv6addr_get_error_msg() { return error_msg; }

// Replaces the message, cutting it if it is too long. The buffer is cleared before formatting, so
// no argument may point into the current message.
void cna_mksprintf(const char* format, ...) {
    ipv6addr_init_error_msg();
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error_msg, sizeof error_msg - 1, format, arguments);
    va_end(arguments);
}

// ---- Text routines ----

std::string get_str_before_or_after(std::string_view text, int which, std::string_view pattern) {
    // An empty pattern is treated as not found, since find would match it at position 0. With
    // "::", "fe80::1/64" gives "fe80" for which 0 and "1/64" for other values. If the pattern is
    // missing, the results are the whole text and an empty one.
    const std::size_t at = pattern.empty() ? std::string_view::npos : text.find(pattern);
    if (which == 0) return std::string(at == std::string_view::npos ? text : text.substr(0, at));
    if (at == std::string_view::npos) return {};
    return std::string(text.substr(at + pattern.size()));
}

// Searches from the end, so with "/" the text "a/b/c" gives "c", where get_str_before_or_after
// would give "b/c".
std::string get_str_after_chars(std::string_view text, std::string_view pattern) {
    const std::size_t at = pattern.empty() ? std::string_view::npos : text.rfind(pattern);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + pattern.size()));
}

int contains_pat_in_str_cnt(std::string_view text, std::string_view pattern) {
    // An empty pattern would be found at the same place again and again, and the loop would not
    // end.
    if (pattern.empty()) return 0;
    int count = 0;
    // Matches do not overlap: ":::" holds "::" once, which is why the IPv6 check looks for ":::"
    // separately.
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size()))
        ++count;
    return count;
}

// Counts the non-empty runs between separators, unlike split: "fe80::1/64" with ":./" gives 3. A
// count of 0 with error 0 means the text held separators alone; error 1 means a null or empty text
// or a failed allocation.
int get_tokens_cnt(const char* text, std::string_view separators, int* error) {
    *error = 0;
    if (text == nullptr || *text == '\0') {
        *error = 1;
        return 0;
    }
    const std::size_t size = std::strlen(text) + 1;
    // The working copy comes from the library's allocator; without it the
    // text cannot be counted and is refused.
    const std::unique_ptr<char, decltype(&CoreFree)> copy(static_cast<char*>(CoreZMalloc(size)), CoreFree);
    if (!copy) {
        LogDebug(__FILE__, __LINE__, "Unable to allocate memory for size %u in fn get_tokens_cnt\n",
                 static_cast<unsigned>(size));
        *error = 1;
        return 0;
    }
    std::memcpy(copy.get(), text, size);
    int count = 0;
    std::string_view rest(copy.get());
    while (!rest.empty()) {
        const std::size_t at = rest.find_first_of(separators);
        // Position 0 means a separator with nothing before it. When no separator is left, the
        // position is npos, which also differs from 0, so the last token is counted.
        if (at != 0) ++count;
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    return count;
}

// Takes the separators of an address in order, without its digits. The three dots must be the last
// ones: "::..." passes, ".:.." does not.
bool is_dot_loc_ok(std::string_view pattern) {
    return std::ranges::count(pattern, '.') == 3 && pattern.size() >= 3 && pattern.substr(pattern.size() - 3) == "...";
}

// Returns 0 when the text is all digits and 1 otherwise, null and empty included, so the result
// reads the opposite way to a bool.
int ipv6_CORE_verifyNumStr(const char* text) {
    if (text == nullptr || *text == '\0') return 1;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return 1;
    return 0;
}

// Accepts one to four hex digits in either case. A zero result is ambiguous, as "0" is valid, so
// callers have to look at error.
std::uint16_t hex_to_bin(const char* group, int* error) {
    *error = 0;
    // Null gets length 0 and is refused by the first test below, before the pointer is used.
    const std::size_t length = group == nullptr ? 0 : std::strlen(group);
    if (length == 0 || length > 4 || !std::all_of(group, group + length, is_hex)) {
        *error = 1;
        return 0;
    }
    std::uint16_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = group[i];
        // Needs the is_hex check above. Digits sort before letters in ASCII, and setting bit 0x20
        // turns an upper-case letter into lower case, so 'F' and 'f' both give 15.
        const int nibble = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = static_cast<std::uint16_t>((value << 4) | nibble);
    }
    return value;
}

// Sets error 1 for a text that is not all digits and 2 for a value above 255. Leading zeros do not
// mean octal: "010" is 10.
std::uint8_t dec_to_bin(const char* number, int* error) {
    *error = 0;
    if (ipv6_CORE_verifyNumStr(number) != 0) {
        *error = 1;
        return 0;
    }
    unsigned value = 0;
    for (const char* c = number; *c != '\0'; ++c) {
        value = value * 10 + static_cast<unsigned>(*c - '0');
        // Tested after each digit, so a long row of digits stops here before the value can
        // overflow.
        if (value > 255) {
            *error = 2;
            return 0;
        }
    }
    return static_cast<std::uint8_t>(value);
}

// ---- Conversions ----

int IPv4addStrToUint(const char* text, std::uint8_t* bytes) {
    // Returns 0 for success and 1 for a refusal. Bytes beyond the last number are not touched, so
    // a four-number address relies on the caller having zeroed the rest.
    if (text == nullptr || bytes == nullptr) return 1;
    if (strnlen(text, kMaxIPv4Text) >= kMaxIPv4Text) return 1;
    const std::string copy(text);
    const int dots = contains_pat_in_str_cnt(copy, ".");
    // Three dots mean four numbers and fifteen mean sixteen, one byte each.
    if (dots != 3 && dots != 15) return 1;
    const std::vector<std::string_view> pieces = split(copy, '.');
    for (std::size_t i = 0; i < pieces.size() && i < kIpAddressBytes; ++i) {
        int error = 0;
        const std::uint8_t value = dec_to_bin(std::string(pieces[i]).c_str(), &error);
        // Numbers before the bad one are already stored, so the bytes mean nothing after a
        // refusal.
        if (error != 0) return 1;
        bytes[i] = value;
    }
    return 0;
}

// Expects text that ipv6addr_IsIPv6Address has screened and sixteen zeroed bytes: the gap that
// "::" stands for is simply not written. On a refusal it sets code and message and writes no
// bytes.
void tokenize_ipv6_addr(std::uint8_t* bytes, const char* text, std::uint32_t* code) {
    *code = 0;
    // The prefix length is cut off here and does not reach the result.
    const std::string address = get_str_before_or_after(text, 0, "/");
    const bool compressed = address.find("::") != std::string::npos;
    const std::string head_text = get_str_before_or_after(address, 0, "::");
    const std::string tail_text = compressed ? get_str_before_or_after(address, 1, "::") : std::string();
    Side head, tail;
    // The head may end in a dotted quad only if there is no "::", because otherwise the tail ends
    // the text.
    if (!convert_side(head_text, true, !compressed, head, *code)) return;
    if (!convert_side(tail_text, false, true, tail, *code)) return;
    // Must come before any write. "1:2:3:4:5:6:7:8::9" passes the limit of nine tokens but needs
    // 18 bytes, so it is refused here and reported as 9 groups.
    if (head.bytes() + tail.bytes() > kIpAddressBytes) {
        *code = 15;
        cna_mksprintf(kExpecting8, static_cast<int>((head.bytes() + tail.bytes()) / 2));
        return;
    }
    put_groups(head.groups, bytes);
    // The dotted quad is the last four bytes; the tail's groups end where it
    // begins.
    const Side& quad_side = head.quad ? head : tail;
    std::size_t end = kIpAddressBytes;
    if (quad_side.quad) {
        end -= 4;
        std::copy(quad_side.quad->begin(), quad_side.quad->end(), bytes + end);
    }
    put_groups(tail.groups, bytes + end - tail.groups.size() * 2);
}

// Returns 1 for a valid address and 0 for a refusal, the reverse of the IPv4 parser. The first
// failing check sets the code. The code and bytes pointers must not be null; refused texts leave
// zeroed bytes.
int ipv6addr_IsIPv6Address(const char* text, std::uint32_t* code, std::uint8_t* bytes) {
    std::memset(bytes, 0, kIpAddressBytes);
    *code = 0;
    // Sets the code alone, so each check writes its message before calling this.
    auto refuse = [&](std::uint32_t c) {
        *code = c;
        return 0;
    };
    if (text == nullptr || *text == '\0') {
        cna_mksprintf("String NULL of IPv6 address string");
        return refuse(1);
    }
    const std::size_t length = strnlen(text, kMaxIPv6Text + 1);
    if (length > kMaxIPv6Text) {
        cna_mksprintf("String of IPv6 address string is too long (%ld>%ld", static_cast<long>(std::strlen(text)),
                      static_cast<long>(kMaxIPv6Text));
        return refuse(1);
    }
    const std::string_view view(text, length);
    std::string pattern;
    for (const char c : view) {
        if (kSeparators.find(c) != std::string_view::npos) {
            pattern += c;
        } else if (!is_hex(c)) {
            cna_mksprintf("Unexpected char %c (0x%02x) as part of IPv6 address string", c,
                          static_cast<unsigned>(static_cast<unsigned char>(c)));
            return refuse(2);
        }
    }
    int error = 0;
    const int tokens = get_tokens_cnt(text, kSeparators, &error);
    if (error != 0) return refuse(1);
    // Nine is the most a full address can have: eight groups and a prefix length.
    if (tokens > 9) {
        cna_mksprintf("Suspected number %d of tokens of IPv6 address string; expecting 0-9", tokens);
        return refuse(4);
    }
    const bool compressed = view.find("::") != std::string_view::npos;
    if (tokens == 0) {
        // "::" has no tokens but is the all-zero address, and the bytes are already zero. A lone
        // ":" goes on to the refusal.
        if (compressed) return 1;
        cna_mksprintf("Suspected number %d of tokens of IPv6 address string; expecting 1-9", tokens);
        return refuse(5);
    }
    if (view.find(':') == std::string_view::npos) {
        cna_mksprintf("Unable to find : in IPv6 address string");
        return refuse(15);
    }
    const int slashes = contains_pat_in_str_cnt(view, "/");
    // With two "::" it would be unclear how many zero groups each stands for, and
    // tokenize_ipv6_addr splits at the first one only.
    if (contains_pat_in_str_cnt(view, "::") > 1 || slashes > 1 ||
        std::ranges::any_of(std::initializer_list<std::string_view>{"..", ":::", ":.", ".:"},
                            [&](std::string_view p) { return view.find(p) != std::string_view::npos; })) {
        cna_mksprintf("Suspected IPv6 address string; Unexpected pattern of tokenizing characters");
        return refuse(6);
    }
    // Without "::" no group may be left out, so the count must be exact: 8, or 9 with a prefix
    // length.
    if (!compressed && tokens != (slashes == 0 ? 8 : 9)) {
        cna_mksprintf(slashes == 0 ? kExpecting8 : "Suspected number of tokens %d for IPv6 address string; Expecting 9",
                      tokens);
        return refuse(15);
    }
    const int dots = contains_pat_in_str_cnt(view, ".");
    if (dots != 0 && dots != 3) {
        cna_mksprintf("Suspected number of dots %d IPv6 address string; Expecting 0 or 3", dots);
        return refuse(7);
    }
    std::uint32_t converted = 0;
    tokenize_ipv6_addr(bytes, text, &converted);
    if (converted != 0) {
        std::memset(bytes, 0, kIpAddressBytes);
        return refuse(converted);
    }
    // This check follows the conversion, which has already filled the bytes, so they are zeroed
    // again on a refusal.
    if (dots == 3 && !is_dot_loc_ok(pattern)) {
        std::memset(bytes, 0, kIpAddressBytes);
        cna_mksprintf("Suspected location of dots for IPv6 address string");
        return refuse(8);
    }
    return 1;
}

// Returns 0 with kind 1 for IPv4 or 2 for IPv6, and 1 with kind 0 if the text is refused. Family 4
// or 6 limits the search to that form; other values try IPv4 first, then IPv6.
int cnaIPaddStrToUintWithProtType(const char* text, std::uint8_t* bytes, std::uint32_t family,
                                  std::uint32_t* kind) {
    if (bytes == nullptr || kind == nullptr) return 1;
    *kind = 0;
    std::memset(bytes, 0, kIpAddressBytes);
    // Clears what an earlier call on this thread left, so that an old message is not taken for
    // this text's.
    ipv6addr_init_error_msg();
    if (family != 6 && IPv4addStrToUint(text, bytes) == 0) {
        *kind = 1;
        return 0;
    }
    // An IPv4 refusal ends here without a message or a log entry; the explanations come from the
    // IPv6 check alone.
    if (family == 4) return 1;
    std::uint32_t code = 0;
    if (ipv6addr_IsIPv6Address(text, &code, bytes) == 1) {
        *kind = 2;
        return 0;
    }
    if (code != 0 && error_msg[0] != '\0') LogError(__FILE__, __LINE__, "%s", error_msg);
    return 1;
}

}  // namespace morix::api

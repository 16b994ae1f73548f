// Reading of IPv4 address texts by the classic dotted-part rules.
#include "morix/netutils.h"

#include "morix/logmessage.h"

#include <arpa/inet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

constexpr uint64_t kAddressMax = 0xFFFFFFFFu;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<unsigned> hex_value(char c) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads one part from `pos`; nullopt when its value leaves 32 bits, which
// would otherwise wrap into a different, valid-looking address.
std::optional<uint64_t> read_part(std::string_view text, std::size_t& pos) {
    // The prefix picks the base: "0x1F" reads as 31, "010" as 8, and a lone "0" as 0 because the
    // octal branch finds no more digits.
    unsigned base = 10;
    if (pos < text.size() && text[pos] == '0') {
        ++pos;
        if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
            base = 16;
            ++pos;
        } else {
            base = 8;
        }
    }
    uint64_t value = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        unsigned digit = 0;
        if (is_digit(c)) {
            digit = static_cast<unsigned>(c - '0');  // 8 and 9 count in octal too
        } else if (base == 16 && hex_value(c)) {
            digit = *hex_value(c);
        } else {
            break;
        }
        value = value * base + digit;
        // Checking after each digit keeps the value below 2^32 before the next multiplication, so
        // the 64-bit arithmetic cannot overflow.
        if (value > kAddressMax) return std::nullopt;
        // Reading stops at the first character that is no digit of the base and leaves pos there
        // for the caller to judge.
        ++pos;
    }
    return value;
}

std::optional<uint32_t> read_address(std::string_view text) {
    // Holds the parts before the last one, which is kept apart because its permitted size depends
    // on how many came before.
    std::array<uint64_t, 3> parts{};
    std::size_t count = 0;
    std::size_t pos = 0;
    uint64_t last = 0;
    for (;;) {
        const auto value = read_part(text, pos);
        if (!value) return std::nullopt;
        last = *value;
        if (pos < text.size() && text[pos] == '.') {
            // Each part followed by a dot is one byte, and a dot after the fourth part is refused.
            if (count >= parts.size() || last > 0xFF) return std::nullopt;
            parts[count++] = last;
            ++pos;
            continue;
        }
        break;
    }
    if (pos < text.size() && !is_space(text[pos])) return std::nullopt;
    static constexpr std::array<uint64_t, 4> kLastMax{0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    if (last > kLastMax[count]) return std::nullopt;
    uint64_t address = last;
    for (std::size_t i = 0; i < count; ++i) address |= parts[i] << (24 - 8 * i);
    return static_cast<uint32_t>(address);
}

}  // namespace

extern "C" {

// Returns 1 for a readable text and 0 otherwise, storing the address in network byte order. A null
// address pointer just checks the text.
int inet_aton1(const char* text, struct in_addr* address) {
    if (text == nullptr) return 0;
    const auto value = read_address(text);
    if (!value) return 0;
    if (address != nullptr) address->s_addr = htonl(*value);
    return 1;
}

// Judges by dots and does not read the parts' values: exactly two dots pass, as does a third one
// followed by a digit.
int validate_ip(const char* text) {
    if (text == nullptr) return MORIX_INVALID_IP_ADDRESS;
    int dots = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '.') continue;
        if (++dots == 3) return is_digit(p[1]) ? 0 : MORIX_INVALID_IP_ADDRESS;
    }
    return dots == 2 ? 0 : MORIX_INVALID_IP_ADDRESS;
}

// A null text is refused by inet_aton1 and logged like an unreadable one.
in_addr_t parse_inetaddr(const char* text) {
    struct in_addr address {};
    if (inet_aton1(text, &address) == 1) return address.s_addr;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Invalid IP address `%s'.", text != nullptr ? text : "(null)");
    return MORIX_INVALID_IP_ADDRESS;
}

}  // extern "C"

/*
 * Turns numbers and IP addresses into text and back. The number and address writers build a
 * std::string first and hand it to copy_text for the output buffer; the number readers share scan,
 * and strToMORIX_IPADDR passes its parsed address through sockaddrToMORIX_IPADDR, so that records
 * are filled in one place. The two IPv6 writers differ: compact_ipv6 shortens the longest run of
 * zero groups, first_run_ipv6 the first. iscsiadapter_IPToStr and MORIX_IPADDRToStr each return a
 * static buffer, so a text to be kept must be copied.
 */
#include "text_functions.h"

#include "fc_chip_types.h"
#include "provider_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace provider {
namespace {

constexpr std::size_t kGroups = 8;
constexpr std::size_t kIscsiTextSize = 128;
constexpr std::size_t kRecordTextSize = 256;

template <class... Args>
std::string format(const char* pattern, Args... args) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, pattern, args...);
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative value on
    // error; the clamp to 0..63 keeps the string within the bytes written.
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

template <class T>
int scan(const char* text, const char* pattern, T& out) {
    // Null gets the same -1 that sscanf gives for an empty text. Trailing characters go unnoticed:
    // "12ab" with %d reads 12 and returns 1.
    if (text == nullptr) return -1;
    T value{};
    const int fields = std::sscanf(text, pattern, &value);
    if (fields == 1) out = value;
    return fields;
}

using Groups = std::array<std::uint16_t, kGroups>;

Groups groups_of(std::span<const std::uint8_t, 16> address) {
    Groups groups{};
    for (std::size_t i = 0; i < kGroups; ++i)
        groups[i] = static_cast<std::uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);
    return groups;
}

// The longest run of zero groups, the first of equal ones: start and
// length (0 when no group is zero).
std::pair<std::size_t, std::size_t> longest_zero_run(const Groups& groups) {
    std::size_t best_start = 0, best_length = 0;
    for (std::size_t i = 0; i < kGroups;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < kGroups && groups[end] == 0) ++end;
        if (end - i > best_length) best_start = i, best_length = end - i;
        i = end;
    }
    return {best_start, best_length};
}

// A lone zero group counts as a run, so 1:2:3:0:5:6:7:8 becomes 1:2:3::5:6:7:8.
std::string compact_ipv6(std::span<const std::uint8_t, 16> address, bool zero_padding) {
    const Groups groups = groups_of(address);
    const auto [run_start, run_length] = longest_zero_run(groups);
    const bool has_run = run_length != 0;
    std::string text;
    for (std::size_t i = 0; i < kGroups; ++i) {
        if (has_run && i == run_start) {
            text += "::";
            // The loop's own increment skips the last group of the run. For 2001:db8::1 the run
            // starts at 2 with length 5: i goes to 6, then 7, and the final 1 follows.
            i += run_length - 1;
            continue;
        }
        text += format(zero_padding ? "%04x" : "%x", static_cast<unsigned>(groups[i]));
        // The "::" brings both of its colons, so the group before it must add none.
        const bool next_starts_run = has_run && i + 1 == run_start;
        if (!next_starts_run && i != kGroups - 1) text += ':';
    }
    return text;
}

// The first run of zero groups shortened, whatever runs follow.
std::string first_run_ipv6(std::span<const std::uint8_t, 16> address) {
    enum class State { before, in, after };
    const Groups groups = groups_of(address);
    State state = State::before;
    bool any_set = false;
    std::string text;
    // fe80:0:0:1:0:0:0:2 gives fe80::1:0:0:0:2 here, where compact_ipv6 gives fe80:0:0:1::2. Each
    // written group leaves a colon behind it, and the second colon of the shortened run is added
    // only when the next set group arrives.
    for (std::size_t i = 0; i < kGroups; ++i) {
        const unsigned group = groups[i];
        if (group != 0) {
            any_set = true;
            if (state == State::in) {
                text += ':';
                state = State::after;
            }
            text += format("%x", group);
            text += ':';
        } else if (state == State::before) {
            state = State::in;
            // A run at the very start has no group before it to supply the first colon of "::".
            if (i == 0) text += ':';
        } else if (state == State::after) {
            text += "0:";
        }
    }
    if (!any_set) return "::";
    // A run that reaches the end still lacks its second colon, "fe80:" becoming "fe80::", and must
    // return before pop_back strips it.
    if (state == State::in) {
        text += ':';
        return text;
    }
    text.pop_back();
    return text;
}

std::string ipv4_text(const std::uint8_t* address) {
    return format("%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
}

}  // namespace

int itoa(std::int32_t value, std::span<char> out) { return copy_text(out, format("%d", value)); }
int utoa(std::uint32_t value, std::span<char> out) { return copy_text(out, format("%u", value)); }
int llutoa(std::uint64_t value, std::span<char> out) {
    return copy_text(out, format("%llu", static_cast<unsigned long long>(value)));
}

int atoi(const char* text, std::int32_t& out) { return scan(text, "%d", out); }
int atou(const char* text, std::uint32_t& out) { return scan(text, "%u", out); }
int atollu(const char* text, std::uint64_t& out) {
    // std::uint64_t may be another type than unsigned long long, which %llu requires, so the scan
    // goes through a local.
    unsigned long long value = out;
    const int fields = scan(text, "%llu", value);
    if (fields == 1) out = value;
    return fields;
}

void IPv4addToStr(std::span<const std::uint8_t, 4> address, std::span<char> out) {
    (void)copy_text(out, ipv4_text(address.data()));
}

void ipv6addr_build_ipv6_str_compact(std::span<const std::uint8_t, 16> address, bool zero_padding,
                                     std::span<char> out) {
    (void)copy_text(out, compact_ipv6(address, zero_padding));
}

void nicadapter_IPaddToStr(const std::uint8_t* address, std::span<char> out, int kind) {
    if (address == nullptr || out.empty()) return;
    const std::span<const std::uint8_t, 16> bytes(address, 16);
    const bool ipv6 = kind == 6 || (kind != 4 && std::any_of(bytes.begin() + 4, bytes.end(), [](auto b) { return b; }));
    // At most 16 or 40 bytes are cleared and written; the rest of a larger buffer keeps its
    // content.
    const std::size_t cleared = std::min(out.size(), ipv6 ? kIPv6Text : kIPv4Text);
    std::fill_n(out.begin(), cleared, '\0');
    (void)copy_text(out.first(cleared), ipv6 ? compact_ipv6(bytes, false) : ipv4_text(address));
}

// The family word as the unified API writes it into an iSCSI address
// record, and the writer's kind for each; any other word prints nothing.
constexpr std::array<std::pair<std::uint16_t, int>, 2> kIscsiAddressFamilies{{{0, 4}, {1, 6}}};

const char* iscsiadapter_IPToStr(const MORIX_ISCSIIPADDR* address) {
    static char text[kIscsiTextSize];
    std::fill(std::begin(text), std::end(text), '\0');
    if (address == nullptr) return text;
    const auto* family = std::find_if(kIscsiAddressFamilies.begin(), kIscsiAddressFamilies.end(),
                                      [&](const auto& row) { return row.first == address->Type; });
    if (family == kIscsiAddressFamilies.end()) return text;
    nicadapter_IPaddToStr(address->IPAddress, text, family->second);
    return text;
}

std::uint32_t sockaddrToMORIX_IPADDR(_morix_ipaddr* record, const sockaddr* address) {
    if (record == nullptr) return kAddressFailed;
    *record = {};
    if (address != nullptr && address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        record->Family = kFamilyIPv4;
        std::memcpy(record->Address, &in->sin_addr, 4);
        return 0;
    }
    if (address != nullptr && address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        record->Family = kFamilyIPv6;
        std::memcpy(record->Address, &in6->sin6_addr, 16);
        return 0;
    }
    Brenik_NIC_Utils::DebugPrint("sockaddrToMORIX_IPADDR() error");
    return kAddressFailed;
}

std::uint32_t strToMORIX_IPADDR(_morix_ipaddr* record, const char* text) {
    if (record == nullptr) return kAddressFailed;
    *record = {};
    if (text == nullptr) {
        Brenik_NIC_Utils::DebugPrint("strToMORIX_IPADDR() error - NULL str param");
        return kAddressFailed;
    }
    sockaddr_in in{};
    if (::inet_pton(AF_INET, text, &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        return sockaddrToMORIX_IPADDR(record, reinterpret_cast<const sockaddr*>(&in));
    }
    sockaddr_in6 in6{};
    if (::inet_pton(AF_INET6, text, &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        return sockaddrToMORIX_IPADDR(record, reinterpret_cast<const sockaddr*>(&in6));
    }
    // Zero is returned here as well, so a caller learns that nothing was parsed from Family being
    // 0.
    return 0;
}

const char* MORIX_IPADDRToStr(_morix_ipaddr record) {
    static char text[kRecordTextSize];
    std::string built;
    if (record.Family == kFamilyIPv4) {
        built = ipv4_text(record.Address);
    } else if (record.Family == kFamilyIPv6) {
        built = first_run_ipv6(record.Address);
        if (record.PrefixLength != 0) built += format("/%d", record.PrefixLength);
    }
    (void)copy_text(text, built);
    return text;
}

unsigned safeStrCpy(char* destination, const char* source, unsigned size) {
    if (destination == nullptr || source == nullptr || size == 0) return 0;
    // The bounded scan reads no further than size - 1 characters, so source needs no terminator
    // within them: "abcdef" with size 4 copies "abc" and returns 3.
    const std::size_t n = ::strnlen(source, size - 1);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return static_cast<unsigned>(n);
}

std::vector<std::string> SplitString(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(delimiter, start), text.size());
        pieces.emplace_back(text.substr(start, end - start));
        std::printf("%s\n", pieces.back().c_str());
        // "a,,b," split at a comma gives "a", "" and "b": the last delimiter puts start at the end
        // of the text, which stops the loop.
        start = end + 1;
    }
    return pieces;
}

}  // namespace provider

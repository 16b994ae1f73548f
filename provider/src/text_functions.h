// Conversions between numbers, IP addresses and their texts, a bounded
// string copy and the splitting of a text at a delimiter: what the job
// file, the eSwitch save file and the NIC, iSCSI and ping classes show and
// store. Every writer stays within the buffer it is given.
#pragma once

#include "morix/iscsi_records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

// The unified API's IP-address record: the address in network byte order
// (an IPv4 address in the first 4 bytes), the family (1 IPv4, 2 IPv6) and
// the prefix length (0: none).
extern "C" {
typedef struct _morix_ipaddr {
    std::uint8_t Address[16];
    std::uint8_t Family;
    std::uint8_t PrefixLength;
    std::uint8_t Reserved[6];
} _morix_ipaddr;
}
static_assert(sizeof(_morix_ipaddr) == 24, "IP-address record");
static_assert(offsetof(_morix_ipaddr, Family) == 16 && offsetof(_morix_ipaddr, PrefixLength) == 17,
              "IP-address record fields");

namespace provider {

inline constexpr std::uint8_t kFamilyIPv4 = 1;
inline constexpr std::uint8_t kFamilyIPv6 = 2;
// The buffers the texts need: a 32-bit number, a 64-bit number, an IPv4
// address, a compact IPv6 address (each with its terminator).
inline constexpr std::size_t kNumberText = 12;
inline constexpr std::size_t kNumber64Text = 21;
inline constexpr std::size_t kIPv4Text = 16;
inline constexpr std::size_t kIPv6Text = 40;
inline constexpr std::uint32_t kAddressFailed = 0xFFFFFFFF;

// Decimal texts; each returns the characters written (without the
// terminator), at most the buffer's size less one.
int itoa(std::int32_t value, std::span<char> out);
int utoa(std::uint32_t value, std::span<char> out);
int llutoa(std::uint64_t value, std::span<char> out);
// Scans a decimal number: 1 when read, 0 when the text holds none (the
// output unchanged), -1 at the end of the text.
int atoi(const char* text, std::int32_t& out);
int atou(const char* text, std::uint32_t& out);
int atollu(const char* text, std::uint64_t& out);

// Dotted IPv4 text of four address bytes.
void IPv4addToStr(std::span<const std::uint8_t, 4> address, std::span<char> out);
// IPv6 text with the longest run of zero groups (the first of equal ones)
// shortened to "::"; with `zero_padding` every other group has four digits.
void ipv6addr_build_ipv6_str_compact(std::span<const std::uint8_t, 16> address, bool zero_padding,
                                     std::span<char> out);
// Kind 4: IPv4 text; kind 6: IPv6 text; any other kind: IPv6 when any of
// bytes 4 to 15 is set, else IPv4. Nothing without an address.
void nicadapter_IPaddToStr(const std::uint8_t* address, std::span<char> out, int kind);
// The text of an iSCSI address record (type 0 IPv4, 1 IPv6, as the unified
// API writes it; empty for any other type or no record), in one shared buffer the next call overwrites.
const char* iscsiadapter_IPToStr(const MORIX_ISCSIIPADDR* address);

// Fills the record from a socket address: 0, or kAddressFailed for a family
// that is neither IPv4 nor IPv6 (the record zero).
std::uint32_t sockaddrToMORIX_IPADDR(_morix_ipaddr* record, const sockaddr* address);
// Parses IPv4 text, else IPv6 text: 0 (the record zero when the text is
// empty or neither), kAddressFailed without a text.
std::uint32_t strToMORIX_IPADDR(_morix_ipaddr* record, const char* text);
// The record's text (IPv6 with its first run of zero groups shortened, and
// "/prefix" when it has one), in one shared buffer the next call overwrites.
const char* MORIX_IPADDRToStr(_morix_ipaddr record);

// Copies at most size - 1 characters and terminates them: the count, 0
// when anything is missing.
unsigned safeStrCpy(char* destination, const char* source, unsigned size);
// The pieces between delimiters (an empty piece between two adjacent ones;
// no empty piece after a final one); each is also written to standard
// output on a line of its own.
std::vector<std::string> SplitString(std::string_view text, char delimiter);

}  // namespace provider

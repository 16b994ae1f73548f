// The IP address text parser behind MORIX_ConvertIPAddressFromString: IPv4
// dotted texts and IPv6 texts into 16 address bytes and a family code. The
// IPv6 validator's message of its last refusal is kept per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morix::api {

inline constexpr std::size_t kIpAddressBytes = 16;
inline constexpr std::size_t kIpErrorMessageSize = 256;

// Requested family 4 converts IPv4 only, 6 IPv6 only, another value IPv4
// first, then IPv6. 0 with the family code (1 IPv4, 2 IPv6), or 1 with
// code 0 (the IPv6 refusal's message logged).
int cnaIPaddStrToUintWithProtType(const char* text, std::uint8_t* bytes, std::uint32_t family, std::uint32_t* kind);
// Four or sixteen decimal numbers of 0 to 255 joined by dots: 0, else 1.
int IPv4addStrToUint(const char* text, std::uint8_t* bytes);
// 1 accepted and converted; 0 refused with the code and its message.
int ipv6addr_IsIPv6Address(const char* text, std::uint32_t* code, std::uint8_t* bytes);
// The conversion the validator runs; a code other than 0 refuses.
void tokenize_ipv6_addr(std::uint8_t* bytes, const char* text, std::uint32_t* code);

const char* ipv6addr_get_error_msg();
void ipv6addr_init_error_msg();
// Formats the message (at most 254 characters).
void cna_mksprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The part before the first `pattern` (which 0; all of it without one) or
// after it (which 1; empty without one).
std::string get_str_before_or_after(std::string_view text, int which, std::string_view pattern);
// What follows the last `pattern`; empty without one.
std::string get_str_after_chars(std::string_view text, std::string_view pattern);
// Non-overlapping occurrences, from the left.
int contains_pat_in_str_cnt(std::string_view text, std::string_view pattern);
// The non-empty pieces between any of the separators; error 1 for a null
// or empty text, or when the working copy cannot be allocated.
int get_tokens_cnt(const char* text, std::string_view separators, int* error);
// The three dots are the last three separators, and no other is a dot.
bool is_dot_loc_ok(std::string_view pattern);
// 0 for a non-empty run of decimal digits, else 1.
int ipv6_CORE_verifyNumStr(const char* text);
// 1 to 4 hex digits (error 1 otherwise); 0 to 255 in decimal (error 1 not
// decimal, 2 above 255).
std::uint16_t hex_to_bin(const char* group, int* error);
std::uint8_t dec_to_bin(const char* number, int* error);

}  // namespace morix::api

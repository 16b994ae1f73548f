// What every routine of the command-line parser shares: the status text of
// the last refusal, how a refusal text reaches the user, word comparison
// and the reading of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morix::cli {

inline constexpr std::size_t kStatusMessageSize = 256;

// The parser's status text: a refusal writes it from its start, cut at 255
// characters; a failed pass prints it once at its end.
extern char g_statusMsg[kStatusMessageSize];

void set_status(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A refusal: the status text, bParseErr set, and `status` returned.
int refuse(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The refusals every command shares: "Unsupported command line option '%s'!"
// naming the argument (an absent one shows empty), "Unsupported command line
// option!", "Option requires additional input(s)!" (134) and "Please
// specify the HBA instance or WWPN number!" (130).
int refuse_naming(int status, const char* argument);
int refuse_unsupported(int status);
// The unsupported-option refusal of an unrecognised command.
int refuse_unrecognised();
// A refusal without a text: g_statusMsg emptied, bParseErr set, `status`
// returned.
int refuse_without_text(int status);
int refuse_missing_input();
int refuse_all_adapters();

// Shows a refusal text: as the XML status message with XML output, else as
// a console line.
void show_refusal(const char* text);
// The end of a failed pass: shows g_statusMsg when bParseErr is set.
void show_status_if_refused();

// Whole texts equal without regard to case; a missing or empty text equals
// nothing.
bool same_word(const char* a, const char* b);
// A missing or empty text.
bool empty_text(const char* text);

// The value of a text of decimal digits only, the whole value: none for a
// missing text, any other character, or a value beyond 2,147,483,647. An
// empty text reads 0.
std::optional<std::uint32_t> decimal_value(const char* text);
// A 16-bit number: the decimal value when it is at most `limit`.
std::optional<std::uint16_t> decimal_at_most(const char* text, std::uint32_t limit);
// A LUN number: below 65535, which stands for no LUN.
inline constexpr std::uint32_t kLargestLun = 65534;
inline std::optional<std::uint16_t> lun_number(const char* text) { return decimal_at_most(text, kLargestLun); }

}  // namespace morix::cli

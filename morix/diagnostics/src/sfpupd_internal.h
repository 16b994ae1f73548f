// The EDC firmware converter as the library's own code and its tests reach
// it: the HEX line converter over a text view, the image check over a span,
// the converter's reset, and the file-to-file converter with its record dump.
#pragma once

#include "morix/sfpupd.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

namespace morix::diag::edc {

inline constexpr std::size_t kRecordSize = EDC_RECORD_SIZE;

using Record = std::span<std::uint8_t, kRecordSize>;

// Converts one line (its line feed included) into `record`; see parseline.
std::uint32_t parse_line(std::string_view line, Record record, std::uint32_t& byte_count, bool& repeat);

// See ValidateSFPBuffer.
std::uint32_t validate_image(std::span<const std::uint8_t> image);

// Forgets the converter's remembered load address and running checksum, as
// at the start of the process.
void reset_converter();

// Converts `in` record by record, ignoring refused lines: each finished
// record is shown with display() and written with writebin(); "-" ends the
// dump. 0, or 1 without an input file.
int parsefile(std::FILE* out, std::FILE* in);
// Writes the record to `out` (nothing without a file); a short write is
// reported on the console.
void writebin(std::FILE* out, const std::uint8_t* record, std::uint32_t length);
// Dumps the record in hexadecimal: its first three bytes, "-> " and the
// first half of the data, the second half on an indented line ("* " when an
// address gap closed the record), "+= " and the checksum byte.
void display(const std::uint8_t* record, std::uint32_t length, bool repeat);

}  // namespace morix::diag::edc

/* The C++ side of "morix/cnaversions.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_CNAVERSIONS_INTERNAL_H
#define MORIX_CNAVERSIONS_INTERNAL_H

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "morix/cnaversions.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"

namespace morix {

/* Pure steps over texts and bytes already read, shared with the fuzzer. A
 * text is taken at its length: it needs no terminator. A number is read
 * from the digits at its start (none gives 0) and kept modulo 256. */

// "V1", "V4", "V5": characters 1-2 major, 4-5 minor.
std::array<uint8_t, 2> vpd_two_part_version(std::string_view text);

// "V3": 8 characters as 1-2, 4-5, 7-8; 11 characters as 1-3, 5-7, 9-11;
// otherwise the first three pieces between "." characters (missing ones 0).
std::array<uint8_t, 3> vpd_firmware_version(std::string_view text);

// "VV", "RM", "V9", "VA": the text's decimal digits in order; digits 1-2,
// 3-4, 5-6 as the three parts.
std::array<uint8_t, 3> vpd_digit_version(std::string_view text);

// The new multi-boot version and the build date of an image file's bytes:
// any PLDM package header skipped, then the image layout table header. 0,
// or 450 (nothing stored) without a header of the table inside the bytes.
uint32_t image_file_new_versions(std::span<const uint8_t> file, SCnaFlashImageVersions &versions);

}  // namespace morix

#endif

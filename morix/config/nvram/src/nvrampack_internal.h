/* The C++ side of "morix/nvrampack.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_NVRAMPACK_INTERNAL_H
#define MORIX_NVRAMPACK_INTERNAL_H

#include "morix/nvrampack.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace morix::nvram {

// The saved-file writer's line under construction and whether its current
// field is a character field (1) or numeric (0): one per thread, as the
// parser's type word and value are.
struct WriterLineState {
    std::string currBuildStr;
    uint8_t strFlag = 0;
};
WriterLineState& writer_line_state();

// Whether an open definition file holds at least `size` bytes, the file
// rewound: 0, 2 on a read error, 6 for a shorter file (refusals logged
// under `fn`).
uint32_t check_definition_size(std::FILE* file, uint32_t size, const char* fn, const char* path);

// The subsystem ids an NVRAM image of the port holds, as the FC library
// reads them (the image must be a full one: the library is given no size).
struct SubsystemIds {
    uint16_t vendor;
    uint16_t device;
};
SubsystemIds subsystem_ids(const SDMDevice& device, const uint8_t* image);

// A serial value: a letter a-u (or, where accepted, the letter's index
// byte itself) weighted 100000, plus five decimal digits; it must fit the
// 21 bits the three packed serial bytes hold.
inline constexpr uint32_t kSerialLetterWeight = 100000;
inline constexpr uint32_t kSerialMax = 0x1FFFFF;
// The packed serial bytes: the last three of a longer serial area.
inline constexpr uint32_t kSerialBytes = 3;
// The serial text programming takes: six characters, read from position 7
// of the VPD "SN" when the caller has none.
inline constexpr std::size_t kSerialTextChars = 6;
inline constexpr std::size_t kVpdSerialFrom = 7;

// The six serial characters programming takes: the last six of the
// caller's text, or six from position 7 of the VPD "SN" (read whole into
// the caller's text when it is empty). 0 or the VPD read's status.
uint32_t serial_text(SDMDevice* device, char* callerText, std::string& six);

// The serial value of six characters, the first lower-cased: a letter a-u
// counts as its index; with `indexLead` any other first character counts as
// its byte value, else it is refused. False when a digit is missing or the
// value does not fit 21 bits.
bool serial_value(const std::string& six, uint32_t& value, bool indexLead);

}  // namespace morix::nvram

#endif

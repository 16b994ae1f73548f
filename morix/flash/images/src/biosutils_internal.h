/* The C++ side of "morix/biosutils.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BIOSUTILS_INTERNAL_H
#define MORIX_BIOSUTILS_INTERNAL_H

#include "morix/biosutils.h"
#include "imageprofile.h"

namespace morix {

/* The three sums above with their log line going to `log`: one body serves
 * the tool engine (the exported functions pass tool_log_sink) and the
 * flash-update library, whose twins differ only in where they log. */
uint32_t sum32(const void *buffer, uint32_t count, const LogSink &log);
uint16_t sum16(const void *buffer, uint32_t count, const LogSink &log);
uint16_t word_sum16(const void *buffer, uint32_t count, const LogSink &log);

}  // namespace morix

#endif

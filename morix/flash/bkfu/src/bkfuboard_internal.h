/* The C++ side of "morix/bkfuboard.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BKFUBOARD_INTERNAL_H
#define MORIX_BKFUBOARD_INTERNAL_H

#include "morix/bkfuboard.h"
#include "bkflashupdate_internal.h"

namespace morix::bkfu {

/* The parser the two editors share: one entry per line that is not empty,
 * blank or a comment, in `*entries` (allocated with bkfuZMalloc, released
 * by the caller with free()) and their number in `*count`. 27 null text or
 * out-argument, 4 no memory, 9 a malformed line or a text of size 0 (the
 * list then null and the count 0). Sets byte textSize-1 to zero, and every
 * line feed, the blanks before each "[" and each line's "]" of the lines it
 * read. */
BkfuStatus parseBoardConfigBuffer(uint32_t textSize, char *text, SBkfuBoardConfigEntry **entries, uint32_t *count);

}  // namespace morix::bkfu

#endif

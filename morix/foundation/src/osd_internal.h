// The masked key reading behind the prompts, for the library's own prompts.
#pragma once

#include <cstddef>
#include <string>

namespace morix::osd {

// A line of keys read without echo, a "*" shown for each character held
// (Backspace erases one, Enter ends); at most `size` - 1 characters are
// held. `used` tells whether any position was typed.
struct MaskedLine {
    std::string text;
    bool used = false;
};
MaskedLine read_masked(std::size_t size);
// The same over a terminal put once into key-by-key mode for the whole
// line, so that keys typed ahead or pasted are kept, not flushed.
MaskedLine read_masked_line(std::size_t size);

}  // namespace morix::osd

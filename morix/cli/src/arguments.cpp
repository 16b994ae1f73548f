/*
 * Keeps heap copies of arguments in one global array, filled from the front and released together.
 */
#include "arguments.h"

#include "morix/coreutil.h"

#include <cstring>

namespace morix::cli {

char* argumentList[kArgumentSlots] = {};
uint16_t argumentCount = 0;

Append append_argument(std::string_view text) {
    // Stopping at 255 leaves the last of the 256 slots null.
    if (argumentCount >= kMaxArguments) return Append::full;
    auto* copy = static_cast<char*>(CoreZMalloc(text.size() + 1));
    if (copy == nullptr) return Append::no_memory;
    // Copies no terminator: the extra byte must already be zero from CoreZMalloc.
    std::memcpy(copy, text.data(), text.size());
    argumentList[argumentCount++] = copy;
    return Append::added;
}

void CleanUpArgumentList() {
    for (char*& argument : argumentList) {
        if (argument != nullptr) CoreFree(argument);
        argument = nullptr;
    }
    argumentCount = 0;
}

}  // namespace morix::cli

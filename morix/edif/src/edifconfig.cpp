// Text helpers of the EDif configuration reader.
#include "morix/edifconfig.h"

#include "coreutil_internal.h"

#include <algorithm>
#include <cstring>

char *RightTrim(const char *text, size_t n) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    const std::size_t tail = std::min(n, length);
    // Zero-filled, so the copy below ends terminated.
    auto *copy = static_cast<char *>(CoreZMalloc(tail + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text + (length - tail), tail);
    return copy;
}

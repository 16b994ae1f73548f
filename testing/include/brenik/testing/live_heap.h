// The bytes a test process holds on the heap now, for tests that check a
// long run does not grow: under AddressSanitizer or ThreadSanitizer the
// sanitizer's own count of allocated bytes (its allocator replaces
// malloc's), otherwise what malloc reports in use (mallinfo2: every arena's chunks and the mapped
// blocks). Compare values of one process and one build only; freed blocks
// malloc keeps in its per-thread caches still count as in use.
#pragma once

#include <cstddef>

namespace brenik::testing {

std::size_t live_heap_bytes();

}  // namespace brenik::testing

#include "brenik/testing/live_heap.h"

#include "brenik/testing/sanitizers.h"

// Under AddressSanitizer and ThreadSanitizer the sanitizer's allocator
// replaces malloc's, and mallinfo2 answers zeros.
#ifdef BRENIK_TESTING_SANITIZED
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// The sanitizer runtime's own interface, where the compiler ships no header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#else
#include <malloc.h>
#endif

namespace brenik::testing {

std::size_t live_heap_bytes() {
#ifdef BRENIK_TESTING_SANITIZED
    // The sanitizer's own count is exact.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace brenik::testing

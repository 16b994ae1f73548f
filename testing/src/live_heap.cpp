#include "brenik/testing/live_heap.h"

// Under AddressSanitizer and ThreadSanitizer the sanitizer's allocator
// replaces malloc's, and mallinfo2 answers zeros.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRENIK_LIVE_HEAP_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRENIK_LIVE_HEAP_SANITIZER 1
#endif

#ifdef BRENIK_LIVE_HEAP_SANITIZER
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
#ifdef BRENIK_LIVE_HEAP_SANITIZER
    // The sanitizer's own count is exact.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace brenik::testing

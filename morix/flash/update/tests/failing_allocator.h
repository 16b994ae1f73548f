// A host out of memory, on demand: while `failalloc::fail_size` is set, the
// next allocation of exactly that many bytes fails (once). The library's
// allocations come here too, as the program's operator new serves them.
// Address-sanitized builds keep the sanitizer's own allocator: there
// FAILING_ALLOCATOR is 0 and the cases that need it are skipped.
//
// The header replaces the program's operator new: include it in exactly one
// source file of a test executable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "brenik/testing/sanitizers.h"

#ifdef BRENIK_TESTING_ASAN
#define FAILING_ALLOCATOR 0
#else
#define FAILING_ALLOCATOR 1
#endif

namespace failalloc {

inline std::atomic<std::size_t> fail_size{0};

}  // namespace failalloc

#if FAILING_ALLOCATOR
// The blocks come from malloc, so free is their match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    std::size_t armed = size;
    if (size != 0 && failalloc::fail_size.compare_exchange_strong(armed, 0)) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#endif

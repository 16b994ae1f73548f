// Heap bytes in use and their peak, counted by the program's operator new
// and delete (libmorix's containers allocate through them). The header
// replaces the program's operator new and delete: include it in exactly one
// source file of a benchmark program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};
// Every byte ever allocated.
std::atomic<std::size_t> g_allocated{0};

void* counted_alloc(std::size_t n) {
    auto* block = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *block = n;
    g_allocated.fetch_add(n);
    const std::size_t now = g_in_use.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
    return reinterpret_cast<std::uint8_t*>(block) + sizeof(std::max_align_t);
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<std::uint8_t*>(p) - sizeof(std::max_align_t));
    g_in_use.fetch_sub(*block);
    std::free(block);
}

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
// The library's temporary buffers (std::stable_sort's) come from the
// non-throwing forms: they must carry the same header as every block the
// deletes above free.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

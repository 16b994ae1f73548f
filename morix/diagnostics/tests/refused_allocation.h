// The engine's allocations through the linker (--wrap), for a test program
// that includes this header and is linked with morix_wrap(<test>
// CoreZMalloc): while g_refused_size is set, every allocation of that many
// bytes fails; __real_CoreZMalloc is the engine's own.
#pragma once

#include <atomic>
#include <cstddef>

namespace refusal {

inline std::atomic<std::size_t> g_refused_size{0};  // 0: none refused

}  // namespace refusal

extern "C" void* __real_CoreZMalloc(size_t size);
extern "C" void* __wrap_CoreZMalloc(size_t size) {
    if (size != 0 && size == refusal::g_refused_size.load()) return nullptr;
    return __real_CoreZMalloc(size);
}

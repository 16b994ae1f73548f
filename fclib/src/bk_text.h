// Texts of the driver in fixed-size fields, and the library's version text.
#pragma once

#include <cstddef>

namespace bk {

// "v1.03 build66": the library's version text.
inline constexpr char kApiVersionText[] = "v1.03 build66";

// Copies a fixed-size text of the driver, which need not be terminated, into
// a field of the same or smaller size; `terminate` forces a zero in the last
// byte of the destination.
template <std::size_t N, std::size_t M>
void copy_text(char (&dst)[N], const char (&src)[M], bool terminate) {
    static_assert(N <= M);
    for (std::size_t i = 0; i < N; ++i) dst[i] = src[i];
    if (terminate) dst[N - 1] = '\0';
}

// Length of a driver text of `N` bytes read as ending at its last byte at the
// latest.
template <std::size_t N>
std::size_t text_length(const char (&src)[N]) {
    std::size_t n = 0;
    while (n + 1 < N && src[n] != '\0') ++n;
    return n;
}
}  // namespace bk

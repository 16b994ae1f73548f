// Whether the test program runs under a sanitizer: its allocator replaces
// malloc's, and the code under test runs several times slower.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define BRENIK_TESTING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENIK_TESTING_ASAN 1
#endif
#endif

#if defined(BRENIK_TESTING_ASAN) || defined(__SANITIZE_THREAD__)
#define BRENIK_TESTING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRENIK_TESTING_SANITIZED 1
#endif
#endif

namespace brenik::testing {

#ifdef BRENIK_TESTING_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace brenik::testing

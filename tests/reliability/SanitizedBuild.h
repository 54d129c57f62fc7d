// Whether this test executable is built with AddressSanitizer or
// ThreadSanitizer, so that long loops can run fewer rounds where every memory
// access costs many times more. VELK_TEST_SANITIZED is defined then.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELK_TEST_SANITIZED 1
#endif
#endif

namespace velk_test {

#ifdef VELK_TEST_SANITIZED
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// `full` rounds in a plain build, `sanitized` under a sanitizer.
inline constexpr int sanitizerScaled(int full, int sanitized)
{
    return kSanitizedBuild ? sanitized : full;
}

} // namespace velk_test

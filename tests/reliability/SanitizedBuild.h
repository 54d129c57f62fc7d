// Whether this test executable is built with a sanitizer, so that long loops
// can run fewer rounds where every memory access costs many times more.
#pragma once

namespace velk_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// `full` rounds in a plain build, `sanitized` under a sanitizer.
inline constexpr int sanitizerScaled(int full, int sanitized)
{
    return kSanitizedBuild ? sanitized : full;
}

} // namespace velk_test

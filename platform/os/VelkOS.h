// Small operating-system utilities on wide strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Velk::OS {

struct FileStatus; // Env.h

// Compares without regard to case by Unicode simple case folding, the same
// whatever the process locale: 0 when equal, else the sign of the order of
// the folded strings. A null string compares as the empty string. With
// 16-bit wchar_t a surrogate pair is one code point; a lone surrogate, on
// either platform, is a code point of its own value, equal only to itself.
int wcsicmp(const wchar_t* a, const wchar_t* b);

// A hash of the string's case folding: equal for any two strings for which
// wcsicmp gives 0. A null string hashes as the empty string.
std::size_t foldedHash(const wchar_t* s);

// Bounded copies and append: they never write past `capacity` characters,
// the terminating zero included. They give 0 on success; on a request that
// does not fit they leave an empty string (when capacity allows) and give a
// nonzero error number.
int wcsncpy_s(wchar_t* dest, std::size_t capacity, const wchar_t* src, std::size_t count);
int wcscpy_s(wchar_t* dest, std::size_t capacity, const wchar_t* src);
int wcscat_s(wchar_t* dest, std::size_t capacity, const wchar_t* src);

// File status of a wide path, through the platform's own environment: 0 when it
// exists, else -1.
int wstat(const wchar_t* path, FileStatus* status);

// UTF-8 conversions. Wide strings are UTF-32 on Linux and UTF-16 on Windows.
std::string toUtf8(std::wstring_view text);
// False for bytes that are not valid UTF-8 (overlongs, surrogates, values
// past U+10FFFF, truncated sequences); `out` is then unspecified.
bool fromUtf8(std::string_view bytes, std::wstring& out);

} // namespace Velk::OS

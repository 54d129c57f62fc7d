// Text on wide strings: comparison and folding without regard to case,
// bounded copies, and UTF-8 conversions. Pure functions over memory, the
// same on every platform and whatever the process locale. Wide strings are
// UTF-32 where wchar_t has 32 bits (Linux) and UTF-16 where it has 16
// (Windows).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Velk::OS {

// Compares without regard to case by Unicode simple case folding, the same
// whatever the process locale: 0 when equal, else the sign of the order of
// the folded strings. A null string compares as the empty string. With
// 16-bit wchar_t a surrogate pair is one code point; a lone surrogate, on
// either platform, is a code point of its own value, equal only to itself.
int wcsicmp(const wchar_t* a, const wchar_t* b);
// As wcsicmp, over two views.
int compareIgnoringCase(std::wstring_view a, std::wstring_view b);

// A hash of the string's case folding: equal for any two strings for which
// wcsicmp gives 0. A null string hashes as the empty string.
std::size_t foldedHash(const wchar_t* s);

// The simple case folding of one code point (itself when it has none).
char32_t foldCase(char32_t c);
// `text` with each code point replaced by its simple case folding: two
// texts that wcsicmp calls equal fold to the same text.
std::wstring foldCase(std::wstring_view text);

// Bounded copies and append: they never write past `capacity` characters,
// the terminating zero included. They give 0 on success; on a request that
// does not fit they leave an empty string (when capacity allows) and give a
// nonzero error number.
int wcsncpy_s(wchar_t* dest, std::size_t capacity, const wchar_t* src, std::size_t count);
int wcscpy_s(wchar_t* dest, std::size_t capacity, const wchar_t* src);
int wcscat_s(wchar_t* dest, std::size_t capacity, const wchar_t* src);

// UTF-8 conversions. Lone surrogates and values past U+10FFFF become U+FFFD.
std::string toUtf8(std::wstring_view text);
// False for bytes that are not valid UTF-8 (overlongs, surrogates, values
// past U+10FFFF, truncated sequences); `out` is then unspecified.
bool fromUtf8(std::string_view bytes, std::wstring& out);
// Appends the code point `c` to `out`, as a surrogate pair where wchar_t
// has 16 bits and `c` is past U+FFFF.
void appendCodePoint(std::wstring& out, char32_t c);

} // namespace Velk::OS

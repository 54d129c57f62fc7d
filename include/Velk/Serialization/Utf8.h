// Our addition: the library's conversions between UTF-8 and the wide strings
// of names and paths, for hosts that read or show them as UTF-8. Wide strings
// are UTF-32 where wchar_t has 32 bits (Linux) and UTF-16 where it has 16
// (Windows); the functions take and give whichever the platform has.
// A save writes entry names through the lenient fromWide: a lone surrogate
// in a name (a UTF-16 unit without its partner, or a surrogate value in
// UTF-32) is written as U+FFFD, on both platforms.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <string>
#include <string_view>

namespace Velk::Serialization {

/// Our addition: the library's conversions between UTF-8 and the wide
/// strings of names and paths (UTF-32 on Linux, UTF-16 on Windows).
class VELK_ARCHIVE_API Utf8
{
public:
    Utf8() = delete;

    /// The UTF-8 of `text`. A lone surrogate or a value past U+10FFFF, which
    /// UTF-8 cannot encode, becomes U+FFFD.
    static std::string fromWide(std::wstring_view text);
    /// The UTF-8 of `text` in `out`; false, with `out` unspecified, when the
    /// text holds a lone surrogate or a value past U+10FFFF.
    static bool fromWide(std::wstring_view text, std::string& out);

    /// The wide text of `bytes` in `out`; false, with `out` unspecified, for
    /// bytes that are not valid UTF-8 (overlong forms, surrogates, values
    /// past U+10FFFF, truncated sequences).
    static bool toWide(std::string_view bytes, std::wstring& out);
};

} // namespace Velk::Serialization

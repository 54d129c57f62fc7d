// UTF-8 paths to wide Win32 paths, with the long-path prefix where needed.
#include "platform/win32/WindowsPath.h"

#include "platform/win32/WindowsError.h"
#include "text/VelkText.h"

#include <windows.h>

namespace Velk::OS {

namespace {

// The longest path that CreateDirectoryW takes without the prefix:
// MAX_PATH less room for an 8.3 file name. Files and directories share the
// limit so that a path works the same for both.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 12;

// Paths that the system already passes on unparsed: `\\?\`, `\??\` and
// device paths (`\\.\`).
bool isVerbatim(const std::wstring& path)
{
    return path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\??\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0;
}

// A full path: from a drive's root (C:\x, C:/x) or a network path
// (\\server\share). \x and C:x depend on the current drive or folder.
bool isAbsolute(const std::wstring& path)
{
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && path[1] == L':' && separator(path[2]))
        return true;
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// The absolute, normalised form of `wide` (separators, "." and "..").
std::error_code fullPathOf(const std::wstring& wide, std::wstring& full)
{
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return lastWindowsError();
    full.assign(needed, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed)
        return written == 0 ? lastWindowsError() : std::error_code(ERROR_FILENAME_EXCED_RANGE, windowsCategory());
    full.resize(written);
    return {};
}

// The wide form of the UTF-8 `path`; ERROR_INVALID_NAME for an empty path
// and for bytes that are not UTF-8.
std::error_code wideOf(const std::string& path, std::wstring& wide)
{
    if (path.empty() || !fromUtf8(path, wide))
        return {ERROR_INVALID_NAME, windowsCategory()};
    return {};
}

// The full path `full` with the long-path prefix.
std::wstring prefixed(const std::wstring& full)
{
    return full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

} // namespace

std::error_code windowsPath(const std::string& path, std::wstring& wide)
{
    if (const std::error_code error = wideOf(path, wide))
        return error;
    if (isVerbatim(wide) || (wide.size() < kClassicPathLimit && isAbsolute(wide)))
        return {};
    // The prefix turns off the system's parsing of the path, so the path is
    // made absolute and normalised first.
    std::wstring full;
    if (const std::error_code error = fullPathOf(wide, full))
        return error;
    // A relative path that stays short once the current folder is put
    // before it is passed on as it is.
    if (full.size() >= kClassicPathLimit)
        wide = prefixed(full);
    return {};
}

std::error_code prefixedWindowsPath(const std::string& path, std::wstring& wide)
{
    if (const std::error_code error = wideOf(path, wide))
        return error;
    if (isVerbatim(wide))
        return {};
    std::wstring full;
    if (const std::error_code error = fullPathOf(wide, full))
        return error;
    // Without its trailing separators, but for a drive's root ("C:\").
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    wide = prefixed(full);
    return {};
}

} // namespace Velk::OS

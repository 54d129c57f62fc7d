// UTF-8 paths to wide Win32 paths, with the long-path prefix where needed.
#include "WindowsPath.h"

#include "VelkOS.h"
#include "WindowsError.h"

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

} // namespace

std::error_code windowsPath(const std::string& path, std::wstring& wide)
{
    if (path.empty() || !fromUtf8(path, wide))
        return {ERROR_INVALID_NAME, windowsCategory()};
    if (isVerbatim(wide) || (wide.size() < kClassicPathLimit && isAbsolute(wide)))
        return {};
    // The prefix turns off the system's parsing of the path, so the path is
    // made absolute and normalised (separators, "." and "..") first.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return lastWindowsError();
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed)
        return written == 0 ? lastWindowsError() : std::error_code(ERROR_FILENAME_EXCED_RANGE, windowsCategory());
    full.resize(written);
    // A relative path that stays short once the current folder is put
    // before it is passed on as it is.
    if (full.size() < kClassicPathLimit)
        return {};
    if (full.rfind(L"\\\\", 0) == 0)
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    else
        wide = L"\\\\?\\" + full;
    return {};
}

} // namespace Velk::OS

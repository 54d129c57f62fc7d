// UTF-8 paths in the form the wide Win32 file functions take.
#pragma once

#include <string>
#include <system_error>

namespace Velk::OS {

// The wide form of the UTF-8 `path` in `wide`. A path too long for the
// classic limit (MAX_PATH, less room for a file name in a directory), once a
// relative one is made absolute, is made absolute and given the `\\?\` prefix (`\\?\UNC\` for a network path), which
// lifts the limit to 32767 characters. Fails with ERROR_INVALID_NAME for
// bytes that are not UTF-8 and for an empty path.
std::error_code windowsPath(const std::string& path, std::wstring& wide);

// The wide form of the UTF-8 `path`, made absolute and normalised, without
// trailing separators (a drive's root keeps its own) and always with the
// long-path prefix, for a directory below which longer paths are made by
// appending names. A path that has the prefix already is taken as it is.
// Fails as windowsPath does.
std::error_code prefixedWindowsPath(const std::string& path, std::wstring& wide);

} // namespace Velk::OS

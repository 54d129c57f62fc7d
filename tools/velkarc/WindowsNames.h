// The rules a file name must follow on Windows beyond those of POSIX, as a
// pure function so that they are tested on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkarc {

// Why `name` (one component of a path) cannot be a file name on Windows, or
// would name something else than a file of that name in its directory:
// a ':' (a drive-relative path such as "C:x", an alternate data stream
// "name:stream"), a '\' (UNC and device paths), a character Windows
// forbids in names (control characters and < > " | ? *), a trailing dot
// or space (which Windows drops), or a reserved device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, also with an extension or trailing spaces, in
// any case). Nothing for a name that is fine.
std::optional<std::string> windowsNameProblem(std::wstring_view name);

} // namespace velkarc

// Errors of the Win32 API as std::error_code values.
#pragma once

#include <system_error>

namespace Velk::OS {

// The category of GetLastError() codes: message() is the system's text,
// and the codes compare equal to the std::errc conditions they mean
// (ERROR_FILE_NOT_FOUND == std::errc::no_such_file_or_directory), so that
// callers test them as they test POSIX errors.
const std::error_category& windowsCategory() noexcept;

// The calling thread's last Win32 error.
std::error_code lastWindowsError();

} // namespace Velk::OS

// Win32 error codes, their messages and their portable meaning.
#include "platform/win32/WindowsError.h"

#include "text/VelkText.h"

#include <windows.h>

#include <cerrno>
#include <string>

namespace Velk::OS {

namespace {

// Several Win32 codes share one errno, so the mapping can't be reversed; a code not listed here
// becomes EIO.
int errnoOf(int code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK:
        return EINVAL;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        return EIO;
    }
}

class WindowsCategory final : public std::error_category
{
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override
    {
        wchar_t* text = nullptr;
        // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
        // fifth argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves
        // placeholders such as %1 as they are, since no arguments are passed.
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length == 0 || text == nullptr)
            return "Windows error " + std::to_string(code);
        // Only a view into the system's buffer, so that must outlive the conversion below.
        std::wstring_view view(text, length);
        // The system's messages end with a line break and often a full stop.
        while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
            view.remove_suffix(1);
        std::string message;
        // The buffer belongs to this function and must go back through LocalFree, also when the
        // conversion throws.
        try {
            message = toUtf8(view);
        } catch (...) {
            LocalFree(text);
            throw;
        }
        LocalFree(text);
        return message;
    }

    // Comparing a code with a std::errc value comes through here: ERROR_PATH_NOT_FOUND gives
    // ENOENT and so equals no_such_file_or_directory.
    std::error_condition default_error_condition(int code) const noexcept override
    {
        return {errnoOf(code), std::generic_category()};
    }
};

} // namespace

const std::error_category& windowsCategory() noexcept
{
    // Categories compare by address, so all codes must share this one instance.
    static const WindowsCategory category;
    return category;
}

// Call it straight after the failed call, since another API call in between may overwrite the
// thread's error.
std::error_code lastWindowsError()
{
    return {static_cast<int>(GetLastError()), windowsCategory()};
}

} // namespace Velk::OS

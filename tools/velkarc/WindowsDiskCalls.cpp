// The file-system calls of extraction on Windows, which has no openat():
// a directory descriptor stands for the directory's absolute path (with the
// long-path prefix) and a handle held open on it without delete sharing,
// so that the directory cannot be renamed or replaced while names are made
// inside it. Reparse points (symbolic links, junctions) are never followed
// below the user's directory.
#include "tools/velkarc/DiskCalls.h"

#include <Velk/Serialization/Utf8.h>

#include "platform/win32/WindowsError.h"
#include "platform/win32/WindowsPath.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <optional>
#include <vector>

namespace velkarc::disk {

namespace {

// Directory descriptors start far above the C runtime's file descriptors.
constexpr int kFirstDirectory = 1 << 24;

struct OpenDirectory
{
    std::wstring path;
    HANDLE handle;
};

std::mutex g_mutex;
std::vector<std::optional<OpenDirectory>> g_directories;

int failWith(int error)
{
    errno = error;
    return -1;
}

using Velk::Serialization::Utf8;

// The errno value that the last Win32 error means.
int errnoOfLastError()
{
    return Velk::OS::lastWindowsError().default_error_condition().value();
}

// The wide form of a whole path, with the long-path prefix where it is
// long; nullopt, with errno set, for an empty path or one that is not UTF-8.
std::optional<std::wstring> wide(const std::string& path)
{
    std::wstring out;
    if (const std::error_code error = Velk::OS::windowsPath(path, out)) {
        errno = error.default_error_condition().value();
        return std::nullopt;
    }
    return out;
}

const OpenDirectory* directoryOf(int descriptor)
{
    const std::size_t index = static_cast<std::size_t>(descriptor - kFirstDirectory);
    if (descriptor < kFirstDirectory || index >= g_directories.size() || !g_directories[index])
        return nullptr;
    return &*g_directories[index];
}

// The path of the directory that `descriptor` stands for; nullopt when it
// stands for none.
std::optional<std::wstring> directoryPathOf(int descriptor)
{
    const std::lock_guard lock(g_mutex);
    const OpenDirectory* directory = directoryOf(descriptor);
    if (directory == nullptr)
        return std::nullopt;
    return directory->path;
}

// The path of `name` in the directory `parent`; nullopt, with errno set,
// when either is unusable.
std::optional<std::wstring> childPath(int parent, const std::string& name)
{
    const std::lock_guard lock(g_mutex);
    const OpenDirectory* directory = directoryOf(parent);
    std::wstring wideName;
    if (directory == nullptr || name.empty() || !Utf8::toWide(name, wideName)) {
        errno = directory == nullptr ? EBADF : EINVAL;
        return std::nullopt;
    }
    return directory->path + L"\\" + wideName;
}

// Opens the directory at the absolute `path` as a descriptor; a reparse
// point there is refused unless `followLink`.
int openDirectoryPath(const std::wstring& path, bool followLink)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWith(errnoOfLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    int error = 0;
    if (!GetFileInformationByHandle(handle, &information))
        error = errnoOfLastError();
    else if (!followLink && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        error = ELOOP;
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        error = ENOTDIR;
    if (error != 0) {
        CloseHandle(handle);
        return failWith(error);
    }
    const std::lock_guard lock(g_mutex);
    for (std::size_t i = 0; i < g_directories.size(); ++i) {
        if (!g_directories[i]) {
            g_directories[i] = OpenDirectory{path, handle};
            return kFirstDirectory + static_cast<int>(i);
        }
    }
    g_directories.push_back(OpenDirectory{path, handle});
    return kFirstDirectory + static_cast<int>(g_directories.size() - 1);
}

} // namespace

int openDirectory(const std::string& path)
{
    // The prefix lifts MAX_PATH for everything made inside.
    std::wstring full;
    if (const std::error_code error = Velk::OS::prefixedWindowsPath(path, full))
        return failWith(error.default_error_condition().value());
    return openDirectoryPath(full, true);
}

int openDirectoryAt(int parent, const std::string& name)
{
    const std::optional<std::wstring> path = childPath(parent, name);
    return path ? openDirectoryPath(*path, false) : -1;
}

int makeDirectoryAt(int parent, const std::string& name)
{
    const std::optional<std::wstring> path = childPath(parent, name);
    if (!path)
        return -1;
    return CreateDirectoryW(path->c_str(), nullptr) ? 0 : failWith(errnoOfLastError());
}

int createFileAt(int parent, const std::string& name)
{
    const std::optional<std::wstring> path = childPath(parent, name);
    if (!path)
        return -1;
    const HANDLE handle = CreateFileW(path->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWith(errnoOfLastError());
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return failWith(EMFILE);
    }
    return descriptor;
}

int removeFileAt(int parent, const std::string& name)
{
    const std::optional<std::wstring> path = childPath(parent, name);
    if (!path)
        return -1;
    return DeleteFileW(path->c_str()) ? 0 : failWith(errnoOfLastError());
}

int moveFileAt(int parent, const std::string& from, const std::string& to, bool replace)
{
    const std::optional<std::wstring> fromPath = childPath(parent, from);
    const std::optional<std::wstring> toPath = childPath(parent, to);
    if (!fromPath || !toPath)
        return -1;
    // MoveFileExW replaces a reparse point itself, never what it names.
    return MoveFileExW(fromPath->c_str(), toPath->c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)
               ? 0
               : failWith(errnoOfLastError());
}

int openParentDirectory(int directory)
{
    const std::optional<std::wstring> found = directoryPathOf(directory);
    if (!found)
        return failWith(EBADF);
    const std::wstring& path = *found;
    // Paths here are absolute and hold no "." or "..": the parent is the
    // path without its last name, a drive's root keeping its '\'. A root
    // has none.
    const std::size_t separator = path.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator == 0 || separator + 1 == path.size())
        return failWith(ENOENT);
    std::wstring parent = path.substr(0, separator);
    if (parent.back() == L':')
        parent += L'\\';
    return openDirectoryPath(parent, true);
}

bool isSymbolicLinkAt(int parent, const std::string& name)
{
    const std::optional<std::wstring> path = childPath(parent, name);
    if (!path)
        return false;
    const DWORD attributes = GetFileAttributesW(path->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int duplicate(int descriptor)
{
    const std::optional<std::wstring> path = directoryPathOf(descriptor);
    return path ? openDirectoryPath(*path, true) : _dup(descriptor);
}

bool writeAll(int descriptor, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const unsigned int chunk = count < (1u << 30) ? static_cast<unsigned int>(count) : (1u << 30);
        const int written = _write(descriptor, bytes, chunk);
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

int close(int descriptor)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        const std::lock_guard lock(g_mutex);
        if (directoryOf(descriptor) == nullptr)
            return _close(descriptor);
        std::optional<OpenDirectory>& slot = g_directories[static_cast<std::size_t>(descriptor - kFirstDirectory)];
        handle = slot->handle;
        slot.reset();
    }
    return CloseHandle(handle) ? 0 : failWith(EIO);
}

int pathStatus(const std::string& path, PathStatus& status)
{
    const std::optional<std::wstring> widePath = wide(path);
    if (!widePath)
        return -1;
    const HANDLE handle = CreateFileW(widePath->c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWith(errnoOfLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    const DWORD type = GetFileType(handle);
    const int error = known ? 0 : errnoOfLastError();
    CloseHandle(handle);
    if (!known)
        return failWith(error);
    status.kind = type != FILE_TYPE_DISK                                         ? PathKind::other
                  : (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory
                                                                                  : PathKind::regular;
    status.id = {information.dwVolumeSerialNumber,
                 (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    return 0;
}

bool isSymbolicLink(const std::string& path)
{
    const std::optional<std::wstring> widePath = wide(path);
    if (!widePath)
        return false;
    const DWORD attributes = GetFileAttributesW(widePath->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int linkStatus(const std::string& path, PathStatus& status)
{
    return pathStatus(path, status);
}

int readLink(const std::string& /*path*/, std::string& /*target*/)
{
    return failWith(ENOSYS);
}

int linkStatusAt(int parent, const std::string& name, PathStatus& status)
{
    const std::optional<std::wstring> path = childPath(parent, name);
    if (!path)
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path->c_str(), GetFileExInfoStandard, &data))
        return failWith(errnoOfLastError());
    status.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::link
                  : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0  ? PathKind::directory
                                                                             : PathKind::regular;
    status.id = {};
    status.mode = 0;
    // 100-nanosecond steps since 1601, to POSIX seconds.
    const std::uint64_t ticks =
        (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    status.modificationTime = static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
    return 0;
}

int readLinkAt(int /*parent*/, const std::string& /*name*/, std::string& /*target*/)
{
    return failWith(ENOSYS);
}

int restoreTimeAndPermissions(int /*descriptor*/, std::int64_t /*posixSeconds*/, bool /*setPermissions*/,
                              std::uint32_t /*permissions*/)
{
    return 0;
}

int makeSymbolicLinkAt(int /*parent*/, const std::string& /*target*/, const std::string& /*name*/)
{
    return failWith(ENOSYS);
}

int directoryNames(const std::string& path, std::vector<std::string>& names)
{
    const std::optional<std::wstring> widePath = wide(path);
    if (!widePath)
        return -1;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((*widePath + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return failWith(errnoOfLastError());
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8::fromWide(name));
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : failWith(EIO);
}

int checkWritableDirectory(const std::string& path)
{
    const std::optional<std::wstring> widePath = wide(path);
    if (!widePath)
        return -1;
    return _waccess(widePath->c_str(), 2) == 0 ? 0 : -1;
}

int checkReadable(const std::string& path)
{
    const std::optional<std::wstring> widePath = wide(path);
    if (!widePath)
        return -1;
    const HANDLE handle = CreateFileW(widePath->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWith(errnoOfLastError());
    CloseHandle(handle);
    return 0;
}

const char* pathSeparators()
{
    return "/\\";
}

std::size_t longestPath()
{
    // With the long-path prefix; UTF-8 takes at least as many bytes as
    // UTF-16 takes units, so a path within this many bytes fits.
    return 32767;
}

bool namesFollowWindowsRules()
{
    return true;
}

std::string caseFoldedKey(int parent, const std::string& name)
{
    const std::optional<std::wstring> path = childPath(parent, name);
    if (!path)
        return {};
    // NTFS compares names by upper-casing them with its own table, which
    // the invariant locale's simple upper-casing matches.
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path->c_str(),
                                     static_cast<int>(path->size()), nullptr, 0, nullptr, nullptr, 0);
    std::wstring folded(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path->c_str(), static_cast<int>(path->size()),
                  folded.data(), length, nullptr, nullptr, 0);
    return Utf8::fromWide(folded);
}

} // namespace velkarc::disk

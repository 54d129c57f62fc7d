// The file-system calls of extraction on POSIX systems.
#include "DiskCalls.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velkarc::disk {

int openDirectory(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openDirectoryAt(int parent, const std::string& name)
{
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int makeDirectoryAt(int parent, const std::string& name)
{
    return ::mkdirat(parent, name.c_str(), 0755);
}

int createFileAt(int parent, const std::string& name)
{
    return ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int removeFileAt(int parent, const std::string& name)
{
    return ::unlinkat(parent, name.c_str(), 0);
}

bool isSymbolicLinkAt(int parent, const std::string& name)
{
    struct stat info;
    return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

int duplicate(int descriptor)
{
    return ::dup(descriptor);
}

bool writeAll(int descriptor, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

int close(int descriptor)
{
    return ::close(descriptor);
}

int pathStatus(const std::string& path, PathStatus& status)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    status.kind = S_ISREG(info.st_mode) ? PathKind::regular : S_ISDIR(info.st_mode) ? PathKind::directory : PathKind::other;
    status.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return 0;
}

bool isSymbolicLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

int directoryNames(const std::string& path, std::vector<std::string>& names)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), ::closedir);
    if (!directory)
        return -1;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    return errno == 0 ? 0 : -1;
}

int checkWritableDirectory(const std::string& path)
{
    return ::access(path.c_str(), W_OK);
}

int checkReadable(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    ::close(descriptor);
    return 0;
}

const char* pathSeparators()
{
    return "/";
}

std::size_t longestPath()
{
    return PATH_MAX;
}

bool namesFollowWindowsRules()
{
    return false;
}

std::string caseFoldedKey(int /*parent*/, const std::string& /*name*/)
{
    return {};
}

} // namespace velkarc::disk

// The file-system calls of extraction on POSIX systems.
#include "tools/velkarc/DiskCalls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velkarc::disk {

// Symbolic links along `path` are followed, the last name included, unlike in openDirectoryAt().
// O_DIRECTORY makes the call fail for anything but a directory.
int openDirectory(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openDirectoryAt(int parent, const std::string& name)
{
    // O_NOFOLLOW refuses a link only as the last component, so `name` has to be a single name for
    // the result to stay directly below `parent`.
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int makeDirectoryAt(int parent, const std::string& name)
{
    // The process's umask may take bits away from 0755. A name that exists already, even as a
    // directory, fails with EEXIST.
    return ::mkdirat(parent, name.c_str(), 0755);
}

int createFileAt(int parent, const std::string& name)
{
    // O_CREAT with O_EXCL fails when the name exists in any form, a dangling link included, so an
    // existing file is neither truncated nor written through.
    return ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int removeFileAt(int parent, const std::string& name)
{
    // With no flags a directory is refused, and a symbolic link is removed itself, not the file it
    // points to.
    return ::unlinkat(parent, name.c_str(), 0);
}

bool isSymbolicLinkAt(int parent, const std::string& name)
{
    struct stat info;
    return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

int moveFileAt(int parent, const std::string& from, const std::string& to, bool replace)
{
    if (replace)
        return ::renameat(parent, from.c_str(), parent, to.c_str());
    // The kernel tests for `to` and renames in one step, so no file made in between can be
    // overwritten.
    if (::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors lead to the fallback; others, such as EEXIST for a name already taken,
    // are the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the no-replace rename: a second name for the
    // file, which link() makes only where none is, then the first goes.
    if (::linkat(parent, from.c_str(), parent, to.c_str(), 0) != 0)
        return -1;
    ::unlinkat(parent, from.c_str(), 0);
    return 0;
}

int openParentDirectory(int directory)
{
    return ::openat(directory, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int duplicate(int descriptor)
{
    // Both descriptors share one file offset, and each has to be closed on its own.
    return ::dup(descriptor);
}

// write() may take fewer bytes than asked. If it takes 4096 of 10000, the next call starts at byte
// 4096 with 5904 left. A call interrupted by a signal before writing anything is repeated, and a
// count of zero succeeds without a call.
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
    // The leading :: picks the system call; without it the function would call itself.
    return ::close(descriptor);
}

namespace {

// Returns 0 so that callers can use it directly as the success branch of their result.
int statusOf(const struct stat& info, PathStatus& status)
{
    status.kind = S_ISREG(info.st_mode)   ? PathKind::regular
                  : S_ISDIR(info.st_mode) ? PathKind::directory
                  : S_ISLNK(info.st_mode) ? PathKind::link
                                          : PathKind::other;
    // An inode number is unique only within its device, so the two identify a file together.
    status.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    // Holds the file type bits as well as the permissions.
    status.mode = static_cast<std::uint32_t>(info.st_mode);
    status.modificationTime = static_cast<std::int64_t>(info.st_mtime);
    return 0;
}

// Cuts `target`, read into one byte more than the link's size, to the
// `length` that readlink() gave.
int sizedLinkTarget(ssize_t length, std::string& target)
{
    if (length < 0)
        return -1;
    // A link that grew between the two calls is read again by no one.
    if (static_cast<std::size_t>(length) == target.size()) {
        // readlink() itself succeeded, so the reason has to be put into errno here.
        errno = EAGAIN;
        return -1;
    }
    target.resize(static_cast<std::size_t>(length));
    return 0;
}

} // namespace

int pathStatus(const std::string& path, PathStatus& status)
{
    // stat() follows links: the status is that of the final target, and a dangling link fails.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? statusOf(info, status) : -1;
}

int linkStatus(const std::string& path, PathStatus& status)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? statusOf(info, status) : -1;
}

int readLink(const std::string& path, std::string& target)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return -1;
    // readlink() does not report a cut target, so the spare byte reveals it. For a size of 5 the
    // buffer has 6 bytes: a length of 5 is whole, while 6 may have been cut.
    target.assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    return sizedLinkTarget(length, target);
}

int linkStatusAt(int parent, const std::string& name, PathStatus& status)
{
    struct stat info;
    return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? statusOf(info, status) : -1;
}

int readLinkAt(int parent, const std::string& name, std::string& target)
{
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    target.assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlinkat(parent, name.c_str(), target.data(), target.size());
    return sizedLinkTarget(length, target);
}

// Call this after the content is written, since a later write would set a new modification time.
// fchmod() applies the permissions without regard to the umask.
int restoreTimeAndPermissions(int descriptor, std::int64_t posixSeconds, bool setPermissions, std::uint32_t permissions)
{
    if (setPermissions && ::fchmod(descriptor, static_cast<mode_t>(permissions)) != 0)
        return -1;
    // The first element is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time, in whole seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(posixSeconds), 0}};
    return ::futimens(descriptor, times);
}

// `target` is stored as text and not looked up, so it may name nothing. An existing `name` is an
// error, not replaced.
int makeSymbolicLinkAt(int parent, const std::string& target, const std::string& name)
{
    return ::symlinkat(target.c_str(), parent, name.c_str());
}

bool isSymbolicLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Names are appended in the order readdir() gives them, unsorted. On failure `names` may already
// hold some of them.
int directoryNames(const std::string& path, std::vector<std::string>& names)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), ::closedir);
    if (!directory)
        return -1;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is zeroed again after each entry because the string and vector work in between may change
    // it.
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
    // access() judges by the real user and group ids, not the effective ones.
    return ::access(path.c_str(), W_OK);
}

int checkReadable(const std::string& path)
{
    // Opening the file tests with the effective ids, as a later read would.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    ::close(descriptor);
    return 0;
}

const char* pathSeparators()
{
    // A backslash is an ordinary character in a POSIX file name, so it is not listed.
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

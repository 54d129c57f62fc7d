// The file-system calls that extraction and import make, relative to an open
// directory as POSIX's *at() functions are: one implementation for POSIX
// systems, one for Windows. Names are UTF-8. Failures give -1 (or false)
// with errno set, as the POSIX calls do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velkarc::disk {

// Opens the directory at `path`, following a symbolic link there.
int openDirectory(const std::string& path);
// Opens the directory `name` in `parent`; a symbolic link is not followed.
int openDirectoryAt(int parent, const std::string& name);
// Makes the directory `name` in `parent`; 0 on success.
int makeDirectoryAt(int parent, const std::string& name);
// Creates the new file `name` in `parent` for writing; fails with EEXIST
// when the name is taken, by a symbolic link too.
int createFileAt(int parent, const std::string& name);
// Removes the file (or symbolic link) `name` in `parent`; 0 on success.
int removeFileAt(int parent, const std::string& name);
bool isSymbolicLinkAt(int parent, const std::string& name);
// Renames `from` in `parent` to `to` in `parent`, in one step. With
// `replace`, over what `to` names (a file, or a link itself, which is not
// followed); without, it fails with EEXIST when `to` is taken. 0 on success.
int moveFileAt(int parent, const std::string& from, const std::string& to, bool replace);
// Opens the directory that holds the directory `directory`.
int openParentDirectory(int directory);
// A second descriptor for what `descriptor` has open.
int duplicate(int descriptor);
// Writes all `count` bytes; false on failure.
bool writeAll(int descriptor, const char* bytes, std::size_t count);
// Closes either kind of descriptor; 0 on success.
int close(int descriptor);

// Paths named by the user (import, the archive itself).
enum class PathKind
{
    regular,
    directory,
    link, // only from linkStatus()
    other
};

struct PathStatus
{
    PathKind kind = PathKind::other;
    // What the file is, whatever path leads to it: device and inode
    // numbers, or volume and file index.
    std::pair<std::uint64_t, std::uint64_t> id;
    // The UNIX mode (file type and permissions), or 0 where the system has
    // none (Windows); the modification time in POSIX seconds, or -1.
    std::uint32_t mode = 0;
    std::int64_t modificationTime = -1;
};

// The status of what `path` names, following symbolic links; 0 on success.
int pathStatus(const std::string& path, PathStatus& status);
// Whether `path` is a symbolic link, followed or not.
bool isSymbolicLink(const std::string& path);
// The status of `path` itself: a symbolic link is not followed (on Windows,
// where links are not stored, as pathStatus()); 0 on success.
int linkStatus(const std::string& path, PathStatus& status);
// The target of the symbolic link at `path`; 0 on success (never on Windows).
int readLink(const std::string& path, std::string& target);
// The status of `name` in `parent` itself, as linkStatus() gives it (on
// Windows a reparse point is a link, and the time is the file's); 0 on
// success.
int linkStatusAt(int parent, const std::string& name, PathStatus& status);
// The target of the symbolic link `name` in `parent`; 0 on success (never
// on Windows).
int readLinkAt(int parent, const std::string& name, std::string& target);

// Gives the open file or directory `descriptor` the modification time and,
// when `setPermissions`, the permission bits; 0 on success. (Windows: times
// and permissions are left as they are.)
int restoreTimeAndPermissions(int descriptor, std::int64_t posixSeconds, bool setPermissions, std::uint32_t permissions);
// Makes the symbolic link `name` in `parent` pointing to `target`; 0 on
// success, EEXIST when the name is taken (never on Windows: ENOSYS).
int makeSymbolicLinkAt(int parent, const std::string& target, const std::string& name);
// The names in the directory at `path`, "." and ".." left out, in the
// order the file system lists them; 0 on success.
int directoryNames(const std::string& path, std::vector<std::string>& names);
// 0 when the directory at `path` may be written in, else -1 with errno.
int checkWritableDirectory(const std::string& path);
// 0 when the file at `path` opens for reading, else -1 with errno.
int checkReadable(const std::string& path);

// The characters that separate a path's components: "/", and on Windows
// "\\" as well.
const char* pathSeparators();

// The longest path, in bytes, that the system lets a path have.
std::size_t longestPath();

// Whether names must also pass Windows' rules (see WindowsNames.h).
bool namesFollowWindowsRules();

// What the file `name` in `parent` is called once the file system has
// ignored case, where it does (Windows): two names with one key land on one
// file. Empty where the file system keeps case apart.
std::string caseFoldedKey(int parent, const std::string& name);

} // namespace velkarc::disk

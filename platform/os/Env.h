// The environment: every operating-system service the library uses (files,
// the atomic replace of a saved file, file status, time, memory for
// in-memory file buffers), behind one interface with one implementation per
// platform. The library's public calls take the platform's own and hand it
// to the objects that do the work, which keep it; tests hand those objects
// another (usually a wrapper around it that injects faults).
//
// Paths are UTF-8. Operations that can fail give a std::error_code: empty on
// success, else the system's own error, whose message() is the system's text
// ("No space left on device"). None of them throws, except std::bad_alloc
// when memory runs out.
#pragma once

#include "platform/os/GatheredWrite.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>

namespace Velk::OS {

enum class FileKind
{
    regular,
    directory,
    other // a device, a pipe, a socket...
};

struct FileStatus
{
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
};

enum class FileAccess
{
    read,
    write,
    readWrite
};

enum class FileCreation
{
    existing,         // the file must exist
    createOrTruncate, // created when missing, emptied when present
    createExclusive   // created, readable and writable by its owner only; fails when the path exists
};

enum class SeekOrigin
{
    begin,
    current,
    end
};

// An open file. Lengths and offsets are 64-bit; transfers move the whole
// amount, repeating short and interrupted system calls. Destroying an open
// file closes it, reporting nothing.
class File
{
public:
    virtual ~File() = default;

    // Reads up to `count` bytes at the position, stopping early only at the
    // end of the file; `moved` gets the number of bytes read.
    virtual std::error_code read(void* buffer, std::uint64_t count, std::uint64_t& moved) = 0;
    // As read, at `offset`, without touching the position. Safe to call from
    // several threads at once as long as nobody writes.
    virtual std::error_code readAt(std::uint64_t offset, void* buffer, std::uint64_t count,
                                   std::uint64_t& moved) const = 0;
    // Writes all `count` bytes at the position. A system call that writes
    // nothing and reports nothing counts as a full device.
    virtual std::error_code write(const void* buffer, std::uint64_t count) = 0;
    virtual std::error_code seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) = 0;
    virtual std::error_code position(std::uint64_t& position) const = 0;
    virtual std::error_code size(std::uint64_t& size) const = 0;
    // Sets the length; bytes added read as zeros.
    virtual std::error_code truncate(std::uint64_t length) = 0;
    // Writes `count` bytes of `source`, read from `offset` on, at the
    // position, in bounded memory; fewer bytes there is an error. Where the
    // system copies between two of its files itself (copy_file_range), the
    // bytes do not pass through the process. Nobody may write `source`
    // meanwhile.
    virtual std::error_code copyFrom(const File& source, std::uint64_t offset, std::uint64_t count);
    // Writes all bytes of the `count` runs at `runs`, one after another, at
    // the position. Where the system takes several buffers in one call
    // (writev), they go out without being copied together; here, runs below
    // 1 MiB are copied together into writes of up to 1 MiB, larger ones
    // written as they are.
    virtual std::error_code writeGathered(const ByteRun* runs, std::size_t count);
    // Writes the file's data through to the storage device.
    virtual std::error_code sync() = 0;
    // Closes the file, which is closed afterwards whatever this gives; an
    // error may still mean that written data was lost. Nothing else may be
    // called after it.
    virtual std::error_code close() = 0;
};

// The steps of committing a replacement (Replacement::commit), in their
// order.
enum class CommitStep
{
    sync,
    permissions,
    close,
    rename,
    folderSync
};

// The step in words, as a phrase that follows "could not": "sync the
// temporary file", "set the temporary file's permissions", "close the
// temporary file", "rename over the target", "sync the folder".
const char* commitStepName(CommitStep step);

// A new file written beside the file it is to replace, so that the target
// is replaced as a whole or not at all.
class Replacement
{
public:
    // Unless committed: closes the new file and removes it. Allocates
    // nothing, so that it works when memory has run out.
    virtual ~Replacement() = default;

    // The new file, open for writing.
    virtual File& file() = 0;
    // The new file's path, the target's, and the folder that holds both.
    virtual const std::string& temporaryPath() const = 0;
    virtual const std::string& targetPath() const = 0;
    virtual const std::string& folderPath() const = 0;

    // Puts the new file in the target's place, one step after the other:
    // file().sync() writes it through to the device, applyPermissions gives
    // it the target's permissions, file().close() closes it,
    // renameOverTarget puts it in the target's place and syncFolder makes
    // the rename durable. Stops at the first step that fails; `failedPath`
    // gets that step's path (the new file's for the first three, the
    // target's for the rename, the folder's for the folder sync) and
    // `failedStep` the step. Before the
    // rename a failure leaves the target as it was; after it (a failed
    // folder sync) the target holds the new file, which a crash may still
    // undo. Nothing is allocated after the rename.
    std::error_code commit(std::string& failedPath, CommitStep& failedStep);

    // The steps of commit that are the replacement's own, for commit and
    // for environments that wrap one.

    // Gives the new file the target's permissions, or without a target
    // those of a file newly created by the process.
    virtual std::error_code applyPermissions() = 0;
    // Renames the closed new file over the target, in one step; refuses a
    // target that may not be replaced.
    virtual std::error_code renameOverTarget() = 0;
    // Makes the rename durable (nothing where the rename itself is).
    virtual std::error_code syncFolder() = 0;
};

// A time of day in the local time zone.
struct LocalTime
{
    int year = 0;   // e.g. 1980
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;   // 0-23
    int minute = 0; // 0-59
    int second = 0; // 0-60

    bool operator==(const LocalTime&) const = default;
};

// The C library's broken-down time and LocalTime, both ways; the std::tm
// asks the C library to work out daylight saving time itself.
LocalTime localTimeOf(const std::tm& parts);
std::tm brokenDownTimeOf(const LocalTime& local);

// A name for a new file beside `target`, whose last path separator is at
// `separator` (npos when it has none): hidden, derived from the target's
// name, with a random part.
std::string temporaryNameBeside(const std::string& target, std::size_t separator);

class Env
{
public:
    virtual ~Env() = default;

    // Files; `file` is set only on success. A directory does not open as
    // a file.
    virtual std::error_code openFile(const std::string& path, FileAccess access, FileCreation creation,
                                     std::unique_ptr<File>& file) = 0;
    virtual std::error_code fileStatus(const std::string& path, FileStatus& status) = 0;

    // The atomic replace of a saved file. The file that saving over `path`
    // replaces: the one a symbolic link names, else `path` itself.
    virtual std::string replacedFileOf(const std::string& path) = 0;
    // Creates the new file for replacing `target` (a path replacedFileOf
    // gave), under a unique name beside it; `replacement` is set only on
    // success. On failure `failedPath` gets the path that could not be
    // created.
    virtual std::error_code beginReplacement(const std::string& target, std::unique_ptr<Replacement>& replacement,
                                             std::string& failedPath) = 0;

    // Time: now in POSIX seconds, and conversions to and from local time.
    // localTime gives false for a time it cannot represent;
    // posixSecondsOfLocal gives -1 for one it cannot convert.
    virtual std::int64_t currentTime() = 0;
    virtual bool localTime(std::int64_t posixSeconds, LocalTime& local) = 0;
    virtual std::int64_t posixSecondsOfLocal(const LocalTime& local) = 0;

    // Memory for in-memory file buffers, with the semantics of malloc,
    // realloc and free (null when no memory is left) and from the same
    // heap: buffers handed to hosts are released with free(). Every
    // platform's environment takes them from the C library as they are.
    virtual void* allocate(std::size_t size);
    virtual void* reallocate(void* block, std::size_t size);
    virtual void release(void* block);

    // Memory straight from the system for many in-memory files' contents
    // at once: `size` bytes, zeroed, in whole pages that are faulted in
    // when first touched (by the thread that fills them), on huge pages
    // where the system offers them for a block this large; null when no
    // memory is left. unmapMemory gives back a block that mapMemory gave,
    // with the same size. Defined by each platform's source beside its
    // environment (POSIX: mmap and madvise; Windows: VirtualAlloc).
    virtual void* mapMemory(std::size_t size);
    virtual void unmapMemory(void* block, std::size_t size);

    // The machine's physical memory in bytes, 0 when it cannot be told.
    // Defined by each platform's source beside its environment.
    virtual std::uint64_t physicalMemory();
};

// The platform's own environment. It lives until the process ends.
Env& defaultEnv();

} // namespace Velk::OS

// The environment on POSIX systems.
#include "platform/os/Env.h"

#include "platform/os/EarlySyncFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Velk::OS {

namespace {

// Largest amount passed to one read or write call; the kernel moves at most
// about 2 GiB per call anyway.
constexpr std::uint64_t kMaxTransfer = std::uint64_t{1} << 30;

constexpr auto kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// A file that is to be synced has the system start writing its data to the
// device each time this many more bytes were written, and a thread of its
// own syncs it (EarlySyncFile), so that the device writes, and empties the
// caches below the file system, while the rest is still being made and the
// final sync waits for little more than the last step. A step below the
// 4 MiB pieces a save writes starts both at every piece. The same step
// bounds one kernel copy.
constexpr std::uint64_t kWriteBackStep = std::uint64_t{2} << 20;

std::error_code systemError(int error)
{
    return {error, std::generic_category()};
}

std::error_code lastError()
{
    return systemError(errno);
}

// Moves `count` bytes by repeated calls of `call(done, chunk)`, a read or
// write of at most `chunk` bytes after the first `done`, retrying short and
// interrupted calls. Stops early only at a call that moves nothing (the end
// of the file for reads); `moved` gets the number of bytes moved.
template <typename Call>
std::error_code transferAll(std::uint64_t count, std::uint64_t& moved, Call call)
{
    moved = 0;
    while (moved < count) {
        const std::uint64_t chunk = count - moved < kMaxTransfer ? count - moved : kMaxTransfer;
        const ssize_t step = call(moved, static_cast<std::size_t>(chunk));
        if (step < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (step == 0)
            break;
        moved += static_cast<std::uint64_t>(step);
    }
    return {};
}

int openFlagsFor(FileAccess access, FileCreation creation)
{
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::read:
        flags |= O_RDONLY;
        break;
    case FileAccess::write:
        flags |= O_WRONLY;
        break;
    case FileAccess::readWrite:
        flags |= O_RDWR;
        break;
    }
    switch (creation) {
    case FileCreation::existing:
        break;
    case FileCreation::createOrTruncate:
        flags |= O_CREAT | O_TRUNC;
        break;
    case FileCreation::createExclusive:
        flags |= O_CREAT | O_EXCL;
        break;
    }
    return flags;
}

// How a file's written data reaches the device: when the system chooses,
// or, for a file that will be synced, begun as it is written.
enum class WriteBack
{
    whenTheSystemChooses,
    early
};

class PosixFile final : public File
{
public:
    explicit PosixFile(int descriptor, WriteBack writeBack = WriteBack::whenTheSystemChooses) noexcept
        : m_descriptor(descriptor), m_writeBack(writeBack)
    {
    }
    ~PosixFile() override
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    std::error_code read(void* buffer, std::uint64_t count, std::uint64_t& moved) override
    {
        auto* out = static_cast<unsigned char*>(buffer);
        return transferAll(count, moved, [&](std::uint64_t done, std::size_t chunk) {
            return ::read(m_descriptor, out + done, chunk);
        });
    }

    std::error_code readAt(std::uint64_t offset, void* buffer, std::uint64_t count,
                           std::uint64_t& moved) const override
    {
        moved = 0;
        if (offset > kLargestOffset || count > kLargestOffset - offset)
            return systemError(EOVERFLOW);
        auto* out = static_cast<unsigned char*>(buffer);
        return transferAll(count, moved, [&](std::uint64_t done, std::size_t chunk) {
            return ::pread(m_descriptor, out + done, chunk, static_cast<off_t>(offset + done));
        });
    }

    std::error_code write(const void* buffer, std::uint64_t count) override
    {
        const auto* in = static_cast<const unsigned char*>(buffer);
        std::uint64_t moved = 0;
        const std::error_code error = transferAll(count, moved, [&](std::uint64_t done, std::size_t chunk) {
            return ::write(m_descriptor, in + done, chunk);
        });
        if (error)
            return error;
        if (moved != count)
            return systemError(ENOSPC);
        noteWritten(count);
        return {};
    }

    std::error_code seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) override
    {
        const int whence = origin == SeekOrigin::begin ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
        const off_t reached = ::lseek(m_descriptor, static_cast<off_t>(offset), whence);
        if (reached < 0)
            return lastError();
        position = static_cast<std::uint64_t>(reached);
        return {};
    }

    std::error_code position(std::uint64_t& position) const override
    {
        const off_t reached = ::lseek(m_descriptor, 0, SEEK_CUR);
        if (reached < 0)
            return lastError();
        position = static_cast<std::uint64_t>(reached);
        return {};
    }

    std::error_code size(std::uint64_t& size) const override
    {
        struct stat status {};
        if (::fstat(m_descriptor, &status) != 0)
            return lastError();
        size = static_cast<std::uint64_t>(status.st_size);
        return {};
    }

    std::error_code truncate(std::uint64_t length) override
    {
        if (length > kLargestOffset)
            return systemError(EFBIG);
        int result = 0;
        do {
            result = ::ftruncate(m_descriptor, static_cast<off_t>(length));
        } while (result != 0 && errno == EINTR);
        return result == 0 ? std::error_code() : lastError();
    }

    std::error_code sync() override
    {
        return ::fsync(m_descriptor) == 0 ? std::error_code() : lastError();
    }

    std::error_code close() override
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        // The descriptor is gone after close() whatever it reports, so it is
        // not retried.
        if (::close(descriptor) != 0 && errno != EINTR)
            return lastError();
        return {};
    }

    std::error_code copyFrom(const File& source, std::uint64_t offset, std::uint64_t count) override
    {
#ifdef __linux__
        // The kernel copies between two descriptors of its own, sharing
        // extents where the file system can; where it cannot copy between
        // these two files at all, the bytes go through memory.
        if (const auto* from = dynamic_cast<const PosixFile*>(&source)) {
            if (offset > kLargestOffset || count > kLargestOffset - offset)
                return systemError(EOVERFLOW);
            auto at = static_cast<off_t>(offset);
            while (count > 0) {
                const std::size_t chunk = count < kWriteBackStep ? static_cast<std::size_t>(count) : kWriteBackStep;
                const ssize_t step = ::copy_file_range(from->m_descriptor, &at, m_descriptor, nullptr, chunk, 0);
                if (step < 0 && errno == EINTR)
                    continue;
                if (step < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
                                 errno == EPERM || errno == EBADF))
                    break;
                if (step < 0)
                    return lastError();
                if (step == 0)
                    return systemError(EIO); // the source ends early
                count -= static_cast<std::uint64_t>(step);
                noteWritten(static_cast<std::uint64_t>(step));
            }
            offset = static_cast<std::uint64_t>(at);
        }
#endif
        return File::copyFrom(source, offset, count);
    }

    std::error_code writeGathered(const ByteRun* runs, std::size_t count) override
    {
        // At most IOV_MAX buffers per call, and at most kMaxTransfer bytes
        // of each.
        std::vector<iovec> buffers;
        const std::size_t maxRuns = IOV_MAX;
        buffers.reserve(std::min(count, maxRuns));
        return writeAllGathered(runs, count, maxRuns,
                                [&](const ByteRun* window, std::size_t length, std::uint64_t& written) {
                                    buffers.clear();
                                    for (std::size_t i = 0; i < length; ++i)
                                        buffers.push_back({const_cast<void*>(window[i].data),
                                                           static_cast<std::size_t>(
                                                               std::min(window[i].size, kMaxTransfer))});
                                    ssize_t step = 0;
                                    do {
                                        step = ::writev(m_descriptor, buffers.data(),
                                                        static_cast<int>(buffers.size()));
                                    } while (step < 0 && errno == EINTR);
                                    if (step < 0)
                                        return lastError();
                                    written = static_cast<std::uint64_t>(step);
                                    noteWritten(written);
                                    return std::error_code();
                                });
    }

    // Sets the permission bits.
    std::error_code changeMode(mode_t permissions)
    {
        return ::fchmod(m_descriptor, permissions) == 0 ? std::error_code() : lastError();
    }

private:
    // Counts `count` bytes written and, for early write-back, starts the
    // device writing every dirty page of the file once another step's worth
    // was written. Only a hint: the sync that follows waits for all of it
    // and reports any failure, so a failed start is of no concern here.
    void noteWritten(std::uint64_t count)
    {
        if (m_writeBack != WriteBack::early)
            return;
        m_writtenSinceWriteBack += count;
        if (m_writtenSinceWriteBack < kWriteBackStep)
            return;
        m_writtenSinceWriteBack = 0;
#ifdef __linux__
        (void)::sync_file_range(m_descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }

    int m_descriptor;
    WriteBack m_writeBack;
    std::uint64_t m_writtenSinceWriteBack = 0;
};

std::error_code openDescriptor(const std::string& path, int flags, mode_t permissions, int& descriptor)
{
    do {
        descriptor = ::open(path.c_str(), flags, permissions);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor < 0 ? lastError() : std::error_code();
}

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which would race with other threads).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

// The directory holding `path`.
std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a completed rename in `directory` durable.
std::error_code syncDirectory(const std::string& directory)
{
    int descriptor = -1;
    if (const std::error_code error = openDescriptor(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, descriptor))
        return error;
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    // Some file systems cannot sync directories; that is no failure.
    if (result != 0 && error != EINVAL && error != EROFS)
        return systemError(error);
    return {};
}

class PosixReplacement final : public Replacement
{
public:
    PosixReplacement(int descriptor, std::string&& temporaryPath, std::string&& target,
                     std::string&& directory) noexcept
        : m_file(descriptor, WriteBack::early), m_synced(m_file, kWriteBackStep),
          m_temporaryPath(std::move(temporaryPath)), m_target(std::move(target)), m_directory(std::move(directory))
    {
    }

    ~PosixReplacement() override
    {
        if (!m_committed)
            ::unlink(m_temporaryPath.c_str());
    }

    PosixReplacement(const PosixReplacement&) = delete;
    PosixReplacement& operator=(const PosixReplacement&) = delete;

    File& file() override { return m_synced; }
    const std::string& temporaryPath() const override { return m_temporaryPath; }
    const std::string& targetPath() const override { return m_target; }
    const std::string& folderPath() const override { return m_directory; }

    std::error_code applyPermissions() override
    {
        struct stat status {};
        const mode_t permissions =
            ::stat(m_target.c_str(), &status) == 0 ? (status.st_mode & 07777) : (0666 & ~currentUmask());
        return m_file.changeMode(permissions);
    }

    std::error_code renameOverTarget() override
    {
        if (::rename(m_temporaryPath.c_str(), m_target.c_str()) != 0)
            return lastError();
        m_committed = true;
        return {};
    }

    std::error_code syncFolder() override { return syncDirectory(m_directory); }

private:
    // Declared first: the file is closed before the destructor removes it.
    PosixFile m_file;
    // What the save writes to; destroyed before the file, so that an early
    // sync under way ends before the file is closed.
    EarlySyncFile m_synced;
    // In the system's form, so that removing it allocates nothing.
    std::string m_temporaryPath;
    std::string m_target;
    std::string m_directory;
    bool m_committed = false;
};

class PosixEnv final : public Env
{
public:
    std::error_code openFile(const std::string& path, FileAccess access, FileCreation creation,
                             std::unique_ptr<File>& file) override
    {
        const mode_t permissions = creation == FileCreation::createExclusive ? 0600 : 0666;
        int descriptor = -1;
        if (const std::error_code error = openDescriptor(path, openFlagsFor(access, creation), permissions, descriptor))
            return error;
        // A directory opens read-only but is no file to read.
        struct stat status {};
        const std::error_code error = ::fstat(descriptor, &status) != 0 ? lastError()
                                      : S_ISDIR(status.st_mode)        ? systemError(EISDIR)
                                                                       : std::error_code();
        if (error) {
            ::close(descriptor);
            return error;
        }
        try {
            file = std::make_unique<PosixFile>(descriptor);
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        return {};
    }

    std::error_code fileStatus(const std::string& path, FileStatus& status) override
    {
        struct stat system {};
        if (::stat(path.c_str(), &system) != 0)
            return lastError();
        status.kind = S_ISREG(system.st_mode)   ? FileKind::regular
                      : S_ISDIR(system.st_mode) ? FileKind::directory
                                                : FileKind::other;
        status.size = static_cast<std::uint64_t>(system.st_size);
        return {};
    }

    std::string replacedFileOf(const std::string& path) override
    {
        // Through symbolic links to the file they name, so that saving over
        // a link updates the linked file and keeps the link.
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char resolved[PATH_MAX];
        return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    }

    std::error_code beginReplacement(const std::string& target, std::unique_ptr<Replacement>& replacement,
                                     std::string& failedPath) override
    {
        // Everything the replacement keeps is allocated before the file exists.
        std::string kept = target;
        std::string directory = directoryOf(target);
        // Unique beside the target; a name taken by someone else is retried.
        for (int attempt = 0;; ++attempt) {
            std::string candidate = temporaryNameBeside(target, target.rfind('/'));
            int descriptor = -1;
            const std::error_code error = openDescriptor(
                candidate, openFlagsFor(FileAccess::write, FileCreation::createExclusive), 0600, descriptor);
            if (!error) {
                try {
                    replacement = std::make_unique<PosixReplacement>(descriptor, std::move(candidate), std::move(kept),
                                                                     std::move(directory));
                } catch (...) {
                    ::close(descriptor);
                    ::unlink(candidate.c_str());
                    throw;
                }
                return {};
            }
            if (error != std::errc::file_exists || attempt == 99) {
                failedPath = std::move(candidate);
                return error;
            }
        }
    }

    std::int64_t currentTime() override { return static_cast<std::int64_t>(std::time(nullptr)); }

    bool localTime(std::int64_t posixSeconds, LocalTime& local) override
    {
        const auto t = static_cast<std::time_t>(posixSeconds);
        std::tm parts{};
        if (::localtime_r(&t, &parts) == nullptr)
            return false;
        local = localTimeOf(parts);
        return true;
    }

    std::int64_t posixSecondsOfLocal(const LocalTime& local) override
    {
        // mktime reads the zone's rules anew on every call (a stat of the
        // zone file at least), which costs more than the rest of reading a
        // small entry's record. So the offset from universal time that the
        // last conversion on this thread found is tried first: when the
        // local time it gives back is exactly `local`, that is the time
        // mktime finds too (for an hour that occurs twice, the one of the
        // same offset, as mktime's own search from its last offset does).
        // Anything else (another offset, fields out of range, a changed TZ)
        // goes to mktime.
        struct Remembered
        {
            std::int64_t offset = 0;
            bool known = false;
            std::string zone; // TZ as it was then
        };
        thread_local Remembered remembered;
        const char* zone = std::getenv("TZ");
        std::tm universalParts = brokenDownTimeOf(local);
        const std::time_t universal = ::timegm(&universalParts);
        const bool usable = universal != -1 && remembered.known && remembered.zone == (zone ? zone : "");
        if (usable) {
            const std::time_t guess = universal - static_cast<std::time_t>(remembered.offset);
            std::tm back{};
            if (::localtime_r(&guess, &back) != nullptr && localTimeOf(back) == local)
                return static_cast<std::int64_t>(guess);
        }
        std::tm parts = brokenDownTimeOf(local);
        const std::time_t converted = std::mktime(&parts);
        if (converted != -1 && universal != -1) {
            remembered.offset = static_cast<std::int64_t>(universal) - static_cast<std::int64_t>(converted);
            remembered.zone = zone ? zone : "";
            remembered.known = true;
        }
        return static_cast<std::int64_t>(converted);
    }
};

} // namespace

std::uint64_t Env::physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void* Env::mapMemory(std::size_t size)
{
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // A hint only: a system without transparent huge pages refuses it and
    // the block stays on small pages.
    constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
    if (size >= kHugePageBytes)
        madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

void Env::unmapMemory(void* block, std::size_t size)
{
    if (block != nullptr)
        munmap(block, size);
}

Env& defaultEnv()
{
    // Never destroyed: it may still be needed while other statics go away.
    alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
    static Env* const env = new (storage) PosixEnv();
    return *env;
}

} // namespace Velk::OS

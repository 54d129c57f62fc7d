#include "ZipFile.h"

#include "VelkOS.h"

#include <ZipEngine/ZipException.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Largest amount passed to one read or write call; the kernel moves at most
// about 2 GiB per call anyway.
constexpr std::uint64_t kMaxTransfer = std::uint64_t{1} << 30;

// Calls left before an armed write failure fires; negative when disarmed.
std::atomic<std::int64_t> g_writesBeforeFailure{-1};

[[noreturn]] void raiseError(const std::string& path, int error)
{
    throw CZipException(CZipException::eFileError, path + ": " + std::generic_category().message(error));
}

[[noreturn]] void raiseMessage(const std::string& path, const char* message)
{
    throw CZipException(CZipException::eFileError, path + ": " + message);
}

// True when an armed failure is due now; counts the call otherwise.
bool injectedWriteFailureDue()
{
    std::int64_t left = g_writesBeforeFailure.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (g_writesBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 0;
    }
    return false;
}

// Moves `count` bytes by repeated calls of `call(done, chunk)`, a read or
// write of at most `chunk` bytes after the first `done`, retrying short and
// interrupted calls. Stops early only at a call that moves nothing (the end
// of the file for reads) and gives the number of bytes moved.
template <typename Call>
std::uint64_t transferAll(const std::string& path, std::uint64_t count, Call call)
{
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t chunk = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        const ssize_t moved = call(done, static_cast<std::size_t>(chunk));
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            raiseError(path, errno);
        }
        if (moved == 0)
            break;
        done += static_cast<std::uint64_t>(moved);
    }
    return done;
}

int openFlagsFor(unsigned int openFlags)
{
    int flags = O_CLOEXEC;
    if (openFlags & CZipFile::modeReadWrite)
        flags |= O_RDWR;
    else if (openFlags & CZipFile::modeWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (openFlags & CZipFile::modeCreateExclusive)
        flags |= O_CREAT | O_EXCL;
    else if (openFlags & CZipFile::modeCreate)
        flags |= (openFlags & CZipFile::modeNoTruncate) ? O_CREAT : O_CREAT | O_TRUNC;
    return flags;
}

} // namespace

CZipFile::CZipFile() = default;

CZipFile::CZipFile(const wchar_t* path, unsigned int openFlags)
{
    Open(path, openFlags, true);
}

CZipFile::~CZipFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // nothing can be reported from here
}

void CZipFile::ArmWriteFailure(std::uint64_t writesBefore)
{
    const std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    g_writesBeforeFailure.store(static_cast<std::int64_t>(writesBefore < largest ? writesBefore : largest));
}

void CZipFile::DisarmWriteFailure()
{
    g_writesBeforeFailure.store(-1);
}

bool CZipFile::Open(const wchar_t* path, unsigned int openFlags, bool throwOnFailure)
{
    if (m_fd >= 0)
        Close();
    m_path = Velk::OS::toUtf8(path ? path : L"");
    const mode_t permissions = (openFlags & modeCreateExclusive) ? 0600 : 0666;
    int fd = -1;
    int error = 0;
    do {
        fd = ::open(m_path.c_str(), openFlagsFor(openFlags), permissions);
        error = fd < 0 ? errno : 0;
    } while (fd < 0 && error == EINTR);

    if (fd >= 0) {
        // A directory opens read-only but is no file to read.
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            error = errno;
        else if (S_ISDIR(status.st_mode))
            error = EISDIR;
        if (error != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        if (throwOnFailure)
            raiseError(m_path, error);
        return false;
    }
    m_fd = fd;
    return true;
}

void CZipFile::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    // The descriptor is gone after close() whatever it reports, so it is not
    // retried; a failure may still mean that written data was lost.
    if (::close(fd) != 0 && errno != EINTR)
        raiseError(m_path, errno);
}

void CZipFile::Sync()
{
    if (::fsync(m_fd) != 0)
        raiseError(m_path, errno);
}

std::uint64_t CZipFile::Read(void* buffer, std::uint64_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    return transferAll(m_path, count, [&](std::uint64_t done, std::size_t chunk) {
        return ::read(m_fd, out + done, chunk);
    });
}

void CZipFile::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const
{
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > largest || count > largest - offset)
        raiseMessage(m_path, "read beyond the largest file offset");
    auto* out = static_cast<unsigned char*>(buffer);
    const std::uint64_t got = transferAll(m_path, count, [&](std::uint64_t done, std::size_t chunk) {
        return ::pread(m_fd, out + done, chunk, static_cast<off_t>(offset + done));
    });
    if (got != count)
        raiseMessage(m_path, "unexpected end of file");
}

void CZipFile::Write(const void* buffer, std::uint64_t count)
{
    if (injectedWriteFailureDue())
        throw CZipException(CZipException::eInjectedFault, m_path + ": injected write failure");
    const auto* in = static_cast<const unsigned char*>(buffer);
    const std::uint64_t put = transferAll(m_path, count, [&](std::uint64_t done, std::size_t chunk) {
        return ::write(m_fd, in + done, chunk);
    });
    if (put != count)
        raiseError(m_path, ENOSPC); // no progress and no error: treat as a full device
}

std::uint64_t CZipFile::Seek(std::int64_t offset, int origin)
{
    int whence = SEEK_SET;
    switch (origin) {
    case begin:
        whence = SEEK_SET;
        break;
    case current:
        whence = SEEK_CUR;
        break;
    case end:
        whence = SEEK_END;
        break;
    default:
        throw CZipException(CZipException::eInvalidArgument, m_path + ": unknown seek origin");
    }
    const off_t position = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        raiseError(m_path, errno);
    return static_cast<std::uint64_t>(position);
}

std::uint64_t CZipFile::GetPosition() const
{
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0)
        raiseError(m_path, errno);
    return static_cast<std::uint64_t>(position);
}

std::uint64_t CZipFile::GetLength() const
{
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        raiseError(m_path, errno);
    return static_cast<std::uint64_t>(status.st_size);
}

void CZipFile::SetLength(std::uint64_t length)
{
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        raiseError(m_path, EFBIG);
    int result = 0;
    do {
        result = ::ftruncate(m_fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        raiseError(m_path, errno);
}

void CZipFile::Flush()
{
    // Writes go straight to the system; there is no buffer of our own.
}

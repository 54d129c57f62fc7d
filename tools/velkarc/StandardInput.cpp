/*
 * Gives random access to standard input, whatever kind of stream it is. open() settles the source
 * and the size once: stdin itself when it can seek, else a temporary copy filled before the object
 * exists. After that readAt() serves each request from the chosen stream, one caller at a time.
 */
#include "tools/velkarc/StandardInput.h"

#include "tools/velkarc/Interruption.h"
#include "tools/velkarc/ToolError.h"

#include <cerrno>

namespace velkarc {

namespace {

// 64-bit offsets in the C library of either system.
int seekTo(std::FILE* file, std::uint64_t offset, int origin)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

std::uint64_t positionOf(std::FILE* file)
{
#ifdef _WIN32
    return static_cast<std::uint64_t>(_ftelli64(file));
#else
    return static_cast<std::uint64_t>(ftello(file));
#endif
}

constexpr std::size_t kPieceBytes = 1 << 16;

void requireNotEmpty(std::uint64_t size)
{
    if (size == 0)
        throw OperationError("standard input: empty, not an archive");
}

} // namespace

// m_spool is declared before m_file, so it is already set when m_file is chosen from it. With a
// null spool nothing is closed on destruction, and stdin stays open.
StandardInputFile::StandardInputFile(std::unique_ptr<std::FILE, CloseFile> spool, std::uint64_t size)
    : m_spool(std::move(spool))
    , m_file(m_spool ? m_spool.get() : stdin)
    , m_size(size)
{
}

std::shared_ptr<StandardInputFile> StandardInputFile::open()
{
    // A file redirected to standard input is read where it is.
    if (seekTo(stdin, 0, SEEK_END) == 0) {
        // The seek above left the stream at its end, so its position is the size. No rewind is
        // needed, because readAt() seeks from the start each time.
        const std::uint64_t size = positionOf(stdin);
        requireNotEmpty(size);
        return std::shared_ptr<StandardInputFile>(new StandardInputFile(nullptr, size));
    }
    std::unique_ptr<std::FILE, CloseFile> spool(std::tmpfile());
    if (!spool)
        throw OperationError(describeSystemError("standard input: cannot make a temporary file to hold it", errno));
    std::uint64_t size = 0;
    unsigned char piece[kPieceBytes];
    for (;;) {
        // A short read means end of input or an error, and ends the loop either way; ferror()
        // below tells them apart. For example, 70000 bytes arrive as 65536 and then 4464.
        const std::size_t read = std::fread(piece, 1, sizeof piece, stdin);
        if (read > 0 && std::fwrite(piece, 1, read, spool.get()) != read)
            throw OperationError(describeSystemError("standard input: the temporary file that holds it", errno));
        size += read;
        if (read < sizeof piece)
            break;
        // A long pipe can be stopped while it is spooled.
        stopIfInterrupted("standard input");
    }
    if (std::ferror(stdin))
        throw OperationError(describeSystemError("standard input", errno));
    // Pushes out bytes still buffered, so a failed write shows here and not as a bad read later.
    if (std::fflush(spool.get()) != 0)
        throw OperationError(describeSystemError("standard input: the temporary file that holds it", errno));
    requireNotEmpty(size);
    return std::shared_ptr<StandardInputFile>(new StandardInputFile(std::move(spool), size));
}

bool StandardInputFile::readAt(std::uint64_t offset, unsigned char* buffer, std::size_t count, std::string& fault)
{
    // Seeking and reading share one file position, so the lock has to cover both.
    const std::lock_guard<std::mutex> hold(m_lock);
    if (seekTo(m_file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, count, m_file) == count)
        return true;
    // A read that merely runs past the end sets no stream error and may leave an old errno, so EIO
    // stands in.
    fault = describeSystemError(m_spool ? "the temporary file holding standard input" : "standard input",
                                std::ferror(m_file) ? errno : EIO);
    // The error flag would otherwise stay set and make a later short read report a stale errno.
    std::clearerr(m_file);
    return false;
}

} // namespace velkarc

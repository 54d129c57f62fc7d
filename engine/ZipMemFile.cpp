/*
 * Keeps a file's content in one memory block, with a length, a capacity and a position that may
 * lie past the length. Own blocks come from the C allocator and grow through Reserve(), which
 * changes the capacity alone; attached foreign bytes are neither freed nor grown. FreeBuffer()
 * turns the object back into an empty file that owns its buffer, the state from which Attach() and
 * Copy() take on new content.
 */
#include "ZipMemFile.h"

#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

[[noreturn]] void raise(CZipException::ECause cause, const char* message)
{
    throw CZipException(cause, std::string("memory file: ") + message);
}

// The allocation that holds at least `needed` bytes when a buffer of
// `current` bytes has to grow: the largest of the need, one growth step more
// than now and half as much again as now, rounded up to a whole number of
// steps. The last keeps a file that is written in many small pieces from
// being copied over and over (saving an archive into memory is one). A step
// of 0 allocates exactly what is needed.
std::uint64_t grownSize(std::uint64_t current, std::uint64_t needed, std::uint64_t growBy)
{
    if (growBy == 0)
        return needed;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // With 1000 bytes held, 1100 needed and a step of 1024, the candidates are 1100, 2024 and
    // 1500; 2024 is then rounded up to 2048. A candidate or rounding that would overflow is
    // skipped, so the result is never below the need.
    std::uint64_t target = needed;
    if (current <= max - growBy)
        target = std::max(target, current + growBy);
    if (current <= max - current / 2)
        target = std::max(target, current + current / 2);
    const std::uint64_t remainder = target % growBy;
    if (remainder != 0 && target <= max - (growBy - remainder))
        target += growBy - remainder;
    return target;
}

std::atomic<CZipMemFile::AllocationHook> g_allocationHook{nullptr};

void announceAllocation(std::uint64_t size)
{
    if (CZipMemFile::AllocationHook hook = g_allocationHook.load(std::memory_order_relaxed))
        hook(size);
}

} // namespace

void CZipMemFile::SetAllocationHook(AllocationHook hook)
{
    g_allocationHook.store(hook);
}

CZipMemFile::CZipMemFile(std::uint64_t growBy) : m_nGrowBy(growBy) {}

CZipMemFile::CZipMemFile(unsigned char* data, std::uint64_t length, std::uint64_t growBy)
{
    Attach(data, length, growBy);
}

CZipMemFile::~CZipMemFile()
{
    FreeBuffer();
}

void CZipMemFile::FreeBuffer()
{
    if (m_bAutoDelete)
        std::free(m_lpBuf);
    m_lpBuf = nullptr;
    m_nBufSize = 0;
    m_nDataSize = 0;
    m_nPos = 0;
    // An emptied file owns its null buffer, so Reserve() can grow it again.
    m_bAutoDelete = true;
}

void CZipMemFile::Attach(unsigned char* data, std::uint64_t length, std::uint64_t growBy)
{
    FreeBuffer();
    m_nGrowBy = growBy;
    if (data == nullptr)
        return; // nothing foreign to read: an empty file of its own
    m_lpBuf = data;
    m_nBufSize = length;
    m_nDataSize = length;
    // Writes within the length now change the caller's bytes in place; a need beyond it raises in
    // Reserve().
    m_bAutoDelete = false;
}

// Empties the file and hands over a block that the caller releases with std::free, or null when
// there is no content. An own buffer goes out as it is, perhaps larger than the content; foreign
// bytes are copied. The length is 0 afterwards, so it has to be read beforehand.
unsigned char* CZipMemFile::Detach()
{
    unsigned char* handed = nullptr;
    if (m_nDataSize != 0) {
        if (m_bAutoDelete) {
            handed = m_lpBuf;
            m_lpBuf = nullptr;
        } else {
            if (m_nDataSize > std::numeric_limits<std::size_t>::max())
                raise(CZipException::eTooLarge, "content too large to copy");
            announceAllocation(m_nDataSize);
            handed = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(m_nDataSize)));
            if (handed == nullptr)
                throw std::bad_alloc();
            std::memcpy(handed, m_lpBuf, static_cast<std::size_t>(m_nDataSize));
        }
    }
    FreeBuffer();
    return handed;
}

void CZipMemFile::Reserve(std::uint64_t size, bool exact)
{
    if (size <= m_nBufSize)
        return;
    if (!m_bAutoDelete)
        raise(CZipException::eMemoryFileError, "foreign bytes cannot grow");
    const std::uint64_t newSize = exact ? size : grownSize(m_nBufSize, size, m_nGrowBy);
    // No allocation can exceed the largest object size.
    if (newSize > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        raise(CZipException::eTooLarge, "size beyond the address space");
    announceAllocation(newSize);
    // A failed realloc leaves the old block as it was, so the file keeps its content. The added
    // bytes have no defined values until a caller fills them.
    void* grown = std::realloc(m_lpBuf, static_cast<std::size_t>(newSize));
    if (grown == nullptr)
        throw std::bad_alloc();
    m_lpBuf = static_cast<unsigned char*>(grown);
    m_nBufSize = newSize;
}

// Takes the source from its position on: length 10 at position 4 gives 6 bytes. This file's
// position becomes 0, and its old content stays until the source has been read without failure.
void CZipMemFile::Copy(CZipAbstractFile& source)
{
    const std::uint64_t length = source.GetLength();
    const std::uint64_t from = source.GetPosition();
    const std::uint64_t count = length > from ? length - from : 0;

    // Build the new content apart first: the source may be this very file.
    CZipMemFile copy(m_nGrowBy);
    copy.Reserve(count);
    if (count != 0)
        source.ReadAt(from, copy.m_lpBuf, count);
    copy.m_nDataSize = count;
    source.Seek(0, end);

    FreeBuffer();
    m_lpBuf = copy.m_lpBuf;
    m_nBufSize = copy.m_nBufSize;
    m_nDataSize = count;
    // Ownership has moved: without this the destructor of `copy` would free the block now in use
    // here.
    copy.m_lpBuf = nullptr;
}

std::uint64_t CZipMemFile::Read(void* buffer, std::uint64_t count)
{
    if (m_nPos >= m_nDataSize || count == 0)
        return 0;
    const std::uint64_t available = m_nDataSize - m_nPos;
    const std::uint64_t delivered = count < available ? count : available;
    std::memcpy(buffer, m_lpBuf + m_nPos, static_cast<std::size_t>(delivered));
    m_nPos += delivered;
    return delivered;
}

// Delivers all the bytes or raises, and leaves the position alone. The count is held against what
// remains, since offset + count could wrap.
void CZipMemFile::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const
{
    if (offset > m_nDataSize || count > m_nDataSize - offset)
        raise(CZipException::eMemoryFileError, "read past the end");
    if (count != 0)
        std::memcpy(buffer, m_lpBuf + offset, static_cast<std::size_t>(count));
}

void CZipMemFile::Write(const void* buffer, std::uint64_t count)
{
    if (count == 0)
        return;
    if (count > std::numeric_limits<std::uint64_t>::max() - m_nPos)
        raise(CZipException::eTooLarge, "write beyond the largest length");
    const std::uint64_t stop = m_nPos + count;
    // With length 10 and position 15, writing 5 bytes makes the length 20 and zeroes bytes 10 to
    // 14.
    if (stop > m_nDataSize) {
        Reserve(stop);
        if (m_nPos > m_nDataSize) // after a seek past the end
            std::memset(m_lpBuf + m_nDataSize, 0, static_cast<std::size_t>(m_nPos - m_nDataSize));
        m_nDataSize = stop;
    }
    // The source may overlap the range written, but a pointer into this file's own buffer stays
    // valid only if Reserve() did not have to grow it.
    std::memmove(m_lpBuf + m_nPos, buffer, static_cast<std::size_t>(count));
    m_nPos = stop;
}

std::uint64_t CZipMemFile::Seek(std::int64_t offset, int origin)
{
    std::uint64_t base = 0;
    switch (origin) {
    case begin:
        base = 0;
        break;
    case current:
        base = m_nPos;
        break;
    case end:
        base = m_nDataSize;
        break;
    default:
        raise(CZipException::eInvalidArgument, "unknown seek origin");
    }
    std::uint64_t target = 0;
    if (offset < 0) {
        // The magnitude of a negative 64-bit value, INT64_MIN included.
        const std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
        if (back > base)
            raise(CZipException::eMemoryFileError, "seek before the first byte");
        target = base - back;
    } else {
        const std::uint64_t forward = static_cast<std::uint64_t>(offset);
        if (forward > std::numeric_limits<std::uint64_t>::max() - base)
            raise(CZipException::eTooLarge, "seek beyond the largest position");
        target = base + forward;
    }
    // A position past the length is accepted and leaves the length as it is until something is
    // written there.
    m_nPos = target;
    return m_nPos;
}

void CZipMemFile::SetLength(std::uint64_t length)
{
    // Shrinking keeps the old bytes in the buffer, so growing again within the capacity would
    // bring them back without the zeroing below.
    const std::uint64_t old = m_nDataSize;
    SetLengthForOverwrite(length);
    if (length > old)
        std::memset(m_lpBuf + old, 0, static_cast<std::size_t>(length - old));
}

void CZipMemFile::SetLengthForOverwrite(std::uint64_t length)
{
    // The buffer gets exactly the new length, without a growth step.
    if (length > m_nDataSize)
        Reserve(length, true);
    m_nDataSize = length;
    if (m_nPos > length)
        m_nPos = length;
}

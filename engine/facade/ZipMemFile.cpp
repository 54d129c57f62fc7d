#include "engine/facade/ZipMemFile.h"

#include "engine/core/ZipMemBlock.h"
#include "engine/core/ZipRaise.h"
#include "platform/os/Env.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace {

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

// The last content version drawn by any memory file.
std::atomic<std::uint64_t> lastContentVersion{0};

} // namespace

std::uint64_t CZipMemFile::GetContentVersion() const
{
    std::uint64_t version = m_contentVersion.load(std::memory_order_relaxed);
    if (version != kUnnumbered)
        return version;
    const std::uint64_t drawn = lastContentVersion.fetch_add(1, std::memory_order_relaxed) + 1;
    // A reader asking at the same time may have drawn first: its number stands.
    if (m_contentVersion.compare_exchange_strong(version, drawn, std::memory_order_relaxed))
        return drawn;
    return version;
}

CZipMemFile::CZipMemFile(Velk::OS::Env& env, std::uint64_t growBy) : m_env(env), m_growBy(growBy) {}

CZipMemFile::CZipMemFile(Velk::OS::Env& env, unsigned char* data, std::uint64_t length, std::uint64_t growBy)
    : m_env(env)
{
    Attach(data, length, growBy);
}

CZipMemFile::~CZipMemFile()
{
    freeBuffer();
}

// Attach, Detach and Copy all come through here.
void CZipMemFile::freeBuffer()
{
    contentChanged();
    if (m_block != nullptr)
        m_block->release();
    else if (m_ownsBuffer)
        m_env.release(m_buffer);
    m_block = nullptr;
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_length = 0;
    m_position = 0;
    m_ownsBuffer = true;
}

void CZipMemFile::Attach(unsigned char* data, std::uint64_t length, std::uint64_t growBy)
{
    freeBuffer();
    m_growBy = growBy;
    if (data == nullptr)
        return; // nothing foreign to read: an empty file of its own
    m_buffer = data;
    m_bufferSize = length;
    m_length = length;
    m_ownsBuffer = false;
}

unsigned char* CZipMemFile::Detach()
{
    unsigned char* handed = nullptr;
    if (m_length != 0) {
        if (m_ownsBuffer && m_block == nullptr) {
            handed = m_buffer;
            m_buffer = nullptr;
        } else {
            if (m_length > std::numeric_limits<std::size_t>::max())
                ZipEngine::raise(CZipException::eTooLarge, "memory file: content too large to copy");
            handed = static_cast<unsigned char*>(m_env.allocate(static_cast<std::size_t>(m_length)));
            if (handed == nullptr)
                throw std::bad_alloc();
            std::memcpy(handed, m_buffer, static_cast<std::size_t>(m_length));
        }
    }
    freeBuffer();
    return handed;
}

void CZipMemFile::shareBlock(ZipEngine::ZipMemBlock& block, unsigned char* start, std::uint64_t capacity)
{
    freeBuffer();
    block.hold();
    m_block = &block;
    m_buffer = start;
    m_bufferSize = capacity;
    m_ownsBuffer = false;
}

void CZipMemFile::leaveBlock(std::uint64_t capacity)
{
    const std::uint64_t kept = std::min(m_length, capacity);
    unsigned char* own = nullptr;
    if (capacity != 0) {
        if (capacity > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
            ZipEngine::raise(CZipException::eTooLarge, "memory file: size beyond the address space");
        own = static_cast<unsigned char*>(m_env.allocate(static_cast<std::size_t>(capacity)));
        if (own == nullptr)
            throw std::bad_alloc();
        if (kept != 0)
            std::memcpy(own, m_buffer, static_cast<std::size_t>(kept));
    }
    m_block->release();
    m_block = nullptr;
    m_buffer = own;
    m_bufferSize = capacity;
    m_length = kept;
    m_ownsBuffer = true;
}

void CZipMemFile::reserve(std::uint64_t size, bool exact)
{
    if (size <= m_bufferSize)
        return;
    if (m_block != nullptr) {
        leaveBlock(exact ? size : grownSize(m_bufferSize, size, m_growBy));
        return;
    }
    if (!m_ownsBuffer)
        ZipEngine::raise(CZipException::eMemoryFileError, "memory file: foreign bytes cannot grow");
    const std::uint64_t newSize = exact ? size : grownSize(m_bufferSize, size, m_growBy);
    // No allocation can exceed the largest object size.
    if (newSize > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        ZipEngine::raise(CZipException::eTooLarge, "memory file: size beyond the address space");
    void* grown = m_env.reallocate(m_buffer, static_cast<std::size_t>(newSize));
    if (grown == nullptr)
        throw std::bad_alloc();
    m_buffer = static_cast<unsigned char*>(grown);
    m_bufferSize = newSize;
}

void CZipMemFile::Copy(CZipAbstractFile& source)
{
    const std::uint64_t length = source.GetLength();
    const std::uint64_t from = source.GetPosition();
    const std::uint64_t count = length > from ? length - from : 0;

    // The block's bytes never change, so a copy can read them where they
    // are as long as it holds the block too.
    auto* memSource = dynamic_cast<CZipMemFile*>(&source);
    if (memSource != nullptr && memSource->m_block != nullptr && count != 0) {
        ZipEngine::ZipMemBlock& block = *memSource->m_block;
        unsigned char* start = memSource->m_buffer + from;
        source.Seek(0, end);
        block.hold(); // the source may be this very file
        shareBlock(block, start, count);
        block.release();
        m_length = count;
        return;
    }

    // Build the new content apart first: the source may be this very file.
    // It comes from this file's environment, which frees it later.
    CZipMemFile copy(m_env, m_growBy);
    copy.reserve(count);
    if (count != 0)
        source.ReadAt(from, copy.m_buffer, count);
    copy.m_length = count;
    source.Seek(0, end);

    freeBuffer();
    m_buffer = copy.m_buffer;
    m_bufferSize = copy.m_bufferSize;
    m_length = count;
    copy.m_buffer = nullptr;
}

std::uint64_t CZipMemFile::Read(void* buffer, std::uint64_t count)
{
    if (m_position >= m_length || count == 0)
        return 0;
    const std::uint64_t available = m_length - m_position;
    const std::uint64_t delivered = count < available ? count : available;
    std::memcpy(buffer, m_buffer + m_position, static_cast<std::size_t>(delivered));
    m_position += delivered;
    return delivered;
}

void CZipMemFile::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const
{
    if (offset > m_length || count > m_length - offset)
        ZipEngine::raise(CZipException::eMemoryFileError, "memory file: read past the end");
    if (count != 0)
        std::memcpy(buffer, m_buffer + offset, static_cast<std::size_t>(count));
}

void CZipMemFile::Write(const void* buffer, std::uint64_t count)
{
    contentChanged();
    if (count == 0)
        return;
    if (count > std::numeric_limits<std::uint64_t>::max() - m_position)
        ZipEngine::raise(CZipException::eTooLarge, "memory file: write beyond the largest length");
    const std::uint64_t stop = m_position + count;
    // A write leaves the block even within its share: the other files'
    // contents stay as they were loaded, and a content that changes gets
    // the growth of a buffer of its own.
    if (m_block != nullptr)
        leaveBlock(std::max(m_length, stop));
    if (stop > m_length) {
        reserve(stop);
        if (m_position > m_length) // after a seek past the end
            std::memset(m_buffer + m_length, 0, static_cast<std::size_t>(m_position - m_length));
        m_length = stop;
    }
    std::memmove(m_buffer + m_position, buffer, static_cast<std::size_t>(count));
    m_position = stop;
}

std::uint64_t CZipMemFile::Seek(std::int64_t offset, int origin)
{
    std::uint64_t base = 0;
    switch (origin) {
    case begin:
        base = 0;
        break;
    case current:
        base = m_position;
        break;
    case end:
        base = m_length;
        break;
    default:
        ZipEngine::raise(CZipException::eInvalidArgument, "memory file: unknown seek origin");
    }
    std::uint64_t target = 0;
    if (offset < 0) {
        // The magnitude of a negative 64-bit value, INT64_MIN included.
        const std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
        if (back > base)
            ZipEngine::raise(CZipException::eMemoryFileError, "memory file: seek before the first byte");
        target = base - back;
    } else {
        const std::uint64_t forward = static_cast<std::uint64_t>(offset);
        if (forward > std::numeric_limits<std::uint64_t>::max() - base)
            ZipEngine::raise(CZipException::eTooLarge, "memory file: seek beyond the largest position");
        target = base + forward;
    }
    m_position = target;
    return m_position;
}

void CZipMemFile::SetLength(std::uint64_t length)
{
    if (m_block != nullptr)
        leaveBlock(length);
    const std::uint64_t old = m_length;
    SetLengthForOverwrite(length);
    if (length > old)
        std::memset(m_buffer + old, 0, static_cast<std::size_t>(length - old));
}

void CZipMemFile::SetLengthForOverwrite(std::uint64_t length)
{
    contentChanged();
    if (length > m_length)
        reserve(length, true);
    m_length = length;
    if (m_position > length)
        m_position = length;
}

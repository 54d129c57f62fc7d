/*
 * Checks reads and seeks against the size given at construction and passes valid reads to the
 * host's callback; refusals and failed reads are raised as eFileError.
 */
#include "src/catalog/HostFile.h"

#include "engine/core/ZipRaise.h"

#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <string>
#include <utility>

namespace Velk::Serialization {

namespace {

[[noreturn]] void refuseChange()
{
    ZipEngine::raise(CZipException::eFileError, "the archive is read-only");
}

} // namespace

HostFile::HostFile(ZipCatalog::ReadAt readAt, std::uint64_t size) : m_readAt(std::move(readAt)), m_size(size)
{
}

std::uint64_t HostFile::Read(void* buffer, std::uint64_t count)
{
    // Seek() keeps m_position within m_size, so this cannot underflow; at the end the length is 0
    // and the host is not called.
    const std::uint64_t length = std::min(count, m_size - m_position);
    ReadAt(m_position, buffer, length);
    m_position += length;
    return length;
}

void HostFile::Write(const void*, std::uint64_t)
{
    refuseChange();
}

std::uint64_t HostFile::Seek(std::int64_t offset, int origin)
{
    const std::uint64_t base = origin == begin ? 0 : origin == current ? m_position : m_size;
    const std::uint64_t target = base + static_cast<std::uint64_t>(offset);
    // From position 10, an offset of -20 is refused because 20 exceeds 10.
    if ((offset < 0 && static_cast<std::uint64_t>(-offset) > base) || target > m_size)
        ZipEngine::raise(CZipException::eFileError, "seek outside the archive");
    m_position = target;
    return m_position;
}

void HostFile::SetLength(std::uint64_t)
{
    refuseChange();
}

void HostFile::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const
{
    // Compared by subtraction, as offset + count could overflow: with size 100, offset 90 allows a
    // count up to 10.
    if (offset > m_size || count > m_size - offset)
        ZipEngine::raise(CZipException::eFileError, "read past the end of the archive");
    std::string fault;
    if (count != 0 && !m_readAt(offset, static_cast<unsigned char*>(buffer), static_cast<std::size_t>(count), fault))
        ZipEngine::raise(CZipException::eFileError, fault.empty() ? "the archive does not read" : fault);
}

} // namespace Velk::Serialization
